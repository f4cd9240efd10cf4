// The attribute side of canonical output: which attributes an element
// writes in each mode, the xml:* attributes carried down from ancestors
// left out of the output, the xml:base fix-up of Canonical XML 1.1, and the
// sorted writing of the list.
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/prelude_internal.h"
#include "xpath/c14n_internal.h"

namespace ostrel2::c14n {

namespace {

bool hasEmptyPrefix(const xmlNs *ns) { return ns->prefix == nullptr || ns->prefix[0] == 0; }

// Attributes without namespace first, by name; then by namespace URI and
// name, an unprefixed namespace before prefixed ones.
int compareAttrs(const AttrItem &x, const AttrItem &y) {
    const xmlAttr *a = x.attr;
    const xmlAttr *b = y.attr;
    if (a == b) return 0;
    // The same pointer also covers two attributes without a namespace, so at most one of the two
    // can be null below.
    if (a->ns == b->ns) return xmlStrcmp(a->name, b->name);
    if (a->ns == nullptr) return -1;
    if (b->ns == nullptr) return 1;
    bool ea = hasEmptyPrefix(a->ns), eb = hasEmptyPrefix(b->ns);
    if (ea != eb) return ea ? -1 : 1;
    // Prefixes themselves do not count. Given an unqualified b, x:a in urn:1 and y:c in urn:0, the
    // order is b, y:c, x:a.
    int r = xmlStrcmp(a->ns->href, b->ns->href);
    return r != 0 ? r : xmlStrcmp(a->name, b->name);
}

bool isXmlAttr(const xmlAttr *attr) { return isXmlNs(attr->ns); }

bool isXmlAttr(const xmlAttr *attr, const char *name) {
    return isXmlAttr(attr) && xmlStrEqual(attr->name, asXml(name));
}

// Compares by local name and namespace URI, so differing prefixes still match. An attribute
// without a namespace matches only another without one.
bool sameAttrName(const xmlAttr *a, const xmlAttr *b) {
    if (!xmlStrEqual(a->name, b->name)) return false;
    if (a->ns == nullptr || b->ns == nullptr) return a->ns == b->ns;
    return xmlStrEqual(a->ns->href, b->ns->href) != 0;
}

// Frees what the list owns and empties it.
void clearList(Context &ctx) {
    Scratch<AttrItem> &list = ctx.attrList;
    // value is set only where a string was built for the entry; the others read theirs from the
    // tree. The array itself is kept for the next element.
    for (int i = 0; i < list.count; i++) xmlFree(list.items[i].value);
    list.count = 0;
}

// Takes over value in both outcomes: it is freed here when the list cannot grow, so callers must
// not free it after a failure.
bool add(Context &ctx, xmlAttrPtr attr, xmlChar *value = nullptr) {
    if (!reserveOne(ctx.attrList, "creating attributes list")) {
        xmlFree(value);
        return false;
    }
    ctx.attrList.items[ctx.attrList.count++] = AttrItem{attr, value};
    return true;
}

bool inList(const Context &ctx, const xmlAttr *attr) {
    const Scratch<AttrItem> &list = ctx.attrList;
    for (int i = 0; i < list.count; i++)
        if (sameAttrName(list.items[i].attr, attr)) return true;
    return false;
}

// The value of an attribute with entity references replaced, into *owned
// when it had to be built; NULL after a memory failure.
const xmlChar *valueOf(const Context &ctx, const xmlAttr *attr, xmlChar **owned) {
    *owned = nullptr;
    const xmlNode *first = attr->children;
    // A missing child list is an empty value, not a failure, so null stays free to mean an error.
    if (first == nullptr) return asXml("");
    // A single text node is the common case, and its content is lent without a copy.
    if (first->next == nullptr && first->type == XML_TEXT_NODE)
        return first->content != nullptr ? first->content : asXml("");
    *owned = xmlNodeListGetString(ctx.doc, first, 1);
    return *owned;
}

bool writeAttr(Context &ctx, const AttrItem &item) {
    const xmlAttr *attr = item.attr;
    if (!put(ctx, " ")) return false;
    // An attribute whose namespace has no prefix is written by its local name alone.
    if (attr->ns != nullptr && !hasEmptyPrefix(attr->ns)) {
        if (!putXml(ctx, attr->ns->prefix) || !put(ctx, ":")) return false;
    }
    if (!putXml(ctx, attr->name) || !put(ctx, "=\"")) return false;
    xmlChar *owned = nullptr;
    const xmlChar *value = item.value;
    // A value stored with the item wins over the tree; this is how the corrected xml:base gets
    // out.
    if (value == nullptr) {
        value = valueOf(ctx, attr, &owned);
        if (value == nullptr) {
            errInternal("normalizing attributes axis");
            return false;
        }
    }
    bool ok = writeEscaped(ctx, value, Escape::Attribute) && put(ctx, "\"");
    // Freed whether or not the write succeeded; it stays null when the value was borrowed.
    xmlFree(owned);
    return ok;
}

bool writeList(Context &ctx) {
    Scratch<AttrItem> &list = ctx.attrList;
    // Sorting waits until collection is complete, so that attributes taken from ancestors find
    // their place among the element's own.
    mergeSort(list.items, list.spare, list.count, compareAttrs);
    for (int i = 0; i < list.count; i++) {
        if (!writeAttr(ctx, list.items[i])) return false;
    }
    return true;
}

bool elementVisibleIn(const Context &ctx, xmlNodePtr node) {
    return visible(ctx, node, node->parent) != 0;
}

// Mode 0: the xml:* attributes of every ancestor, nearest first, unless
// one of that name is already in the list.
bool inheritAll(Context &ctx, xmlNodePtr element) {
    // Going upwards with the inList test lets the nearest one win: xml:lang de on the parent keeps
    // out en on the grandparent. The element's own attributes are already in the list and come
    // before both.
    for (xmlNodePtr cur = element->parent; cur != nullptr && cur->type == XML_ELEMENT_NODE;
         cur = cur->parent) {
        for (xmlAttrPtr attr = cur->properties; attr != nullptr; attr = attr->next) {
            if (isXmlAttr(attr) && !inList(ctx, attr) && !add(ctx, attr)) return false;
        }
    }
    return true;
}

// Mode 2: the first xml:<name> of the nearest invisible ancestor that has
// one; the search stops at the first visible ancestor.
xmlAttrPtr findUpwards(const Context &ctx, xmlNodePtr element, const char *name) {
    // Without a callback no ancestor is left out, so there is nothing to look for.
    if (ctx.isVisible == nullptr) return nullptr;
    for (xmlNodePtr cur = element->parent; cur != nullptr && cur->type == XML_ELEMENT_NODE;
         cur = cur->parent) {
        // Tested before the attributes are read, so nothing is taken from a visible ancestor,
        // which stands in the output itself.
        if (elementVisibleIn(ctx, cur)) return nullptr;
        for (xmlAttrPtr attr = cur->properties; attr != nullptr; attr = attr->next)
            if (isXmlAttr(attr, name)) return attr;
    }
    return nullptr;
}

// Resolves the value of base against the xml:base of every invisible
// ancestor of its owner, nearest first. A new string (maybe empty), or NULL
// after a failure.
xmlChar *fixedUpBase(const Context &ctx, xmlAttrPtr base) {
    xmlChar *owned = nullptr;
    const xmlChar *own = valueOf(ctx, base, &owned);
    if (own == nullptr) {
        errInternal("processing xml:base attribute - can't get attr value");
        return nullptr;
    }
    // From here current is a heap string that this function owns, so each later exit either frees
    // it or returns it.
    xmlChar *current = owned != nullptr ? owned : xmlStrdup(own);
    if (current == nullptr) {
        errMemory("processing xml:base attribute");
        return nullptr;
    }
    if (ctx.isVisible == nullptr || base->parent == nullptr) return current;
    // Starts above the owner of base, which may be an ancestor of the element being written when
    // findUpwards supplied the attribute.
    for (xmlNodePtr cur = base->parent->parent; cur != nullptr && cur->type == XML_ELEMENT_NODE;
         cur = cur->parent) {
        if (elementVisibleIn(ctx, cur)) break;
        xmlAttrPtr attr = nullptr;
        for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
            if (isXmlAttr(a, "base")) {
                attr = a;
                break;
            }
        }
        // An ancestor without xml:base changes nothing, but the walk goes on above it.
        if (attr == nullptr) continue;
        xmlChar *ancestorOwned = nullptr;
        const xmlChar *ancestor = valueOf(ctx, attr, &ancestorOwned);
        if (ancestor == nullptr) {
            errInternal("processing xml:base attribute - can't get attr value");
            xmlFree(current);
            return nullptr;
        }
        // Resolving drops whatever follows the last slash of the base, so a final dot segment
        // needs a slash after it to count as a directory.
        xmlChar *fixed = fixupBase(ancestor);
        xmlFree(ancestorOwned);
        if (fixed == nullptr) {
            errInternal("processing xml:base attribute - can't modify uri");
            xmlFree(current);
            return nullptr;
        }
        // With c as the value and /a/b/ on the ancestor this gives /a/b/c, which is then resolved
        // against the next ancestor up. Both inputs are freed before the result is checked.
        xmlChar *resolved = xmlBuildURI(current, fixed);
        xmlFree(fixed);
        xmlFree(current);
        if (resolved == nullptr) {
            errInternal("processing xml:base attribute - can't construct uri");
            return nullptr;
        }
        current = resolved;
    }
    return current;
}

bool collectMode2(Context &ctx, xmlNodePtr element, bool elementVisible) {
    // An element left out inherits nothing; only those of its attributes that are visible
    // themselves are listed.
    if (!elementVisible) {
        for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next)
            if (visible(ctx, attr, element) && !add(ctx, attr)) return false;
        return true;
    }
    xmlAttrPtr lang = nullptr, space = nullptr, base = nullptr;
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        // xml:lang, xml:space and xml:base are set aside without asking for their visibility.
        // Everything else must pass the test.
        if (lang == nullptr && isXmlAttr(attr, "lang")) {
            lang = attr;
        } else if (space == nullptr && isXmlAttr(attr, "space")) {
            space = attr;
        } else if (base == nullptr && isXmlAttr(attr, "base")) {
            base = attr;
        } else if (visible(ctx, attr, element) && !add(ctx, attr)) {
            return false;
        }
    }
    // Ancestors are searched only for what the element lacks. These three names are the only ones
    // taken over, so an xml:id above stays out, unlike in mode 0.
    if (lang == nullptr) lang = findUpwards(ctx, element, "lang");
    if (lang != nullptr && !add(ctx, lang)) return false;
    if (space == nullptr) space = findUpwards(ctx, element, "space");
    if (space != nullptr && !add(ctx, space)) return false;
    if (base == nullptr) base = findUpwards(ctx, element, "base");
    if (base != nullptr) {
        xmlChar *value = fixedUpBase(ctx, base);
        if (value == nullptr) {
            errInternal("processing xml:base attribute");
            return false;
        }
        // A base that resolves to nothing is left out entirely instead of being written as an
        // empty attribute.
        if (value[0] == 0) {
            xmlFree(value);
        } else if (!add(ctx, base, value)) {
            return false;
        }
    }
    return true;
}

bool collect(Context &ctx, xmlNodePtr element, bool elementVisible) {
    if (ctx.mode == XML_C14N_1_1) return collectMode2(ctx, element, elementVisible);
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next)
        if (visible(ctx, attr, element) && !add(ctx, attr)) return false;
    // Mode 0 looks upwards only where a visible element sits directly below an invisible parent.
    // Exclusive mode does not inherit at all.
    if (ctx.mode == XML_C14N_1_0 && elementVisible && ctx.isVisible != nullptr &&
        element->parent != nullptr && !elementVisibleIn(ctx, element->parent))
        return inheritAll(ctx, element);
    return true;
}

}  // namespace

// Returns a new string for the caller to free, with a slash added if the value ends in a dot
// segment.
xmlChar *fixupBase(const xmlChar *base) {
    int len = xmlStrlen(base);
    // The last path segment is "." or "..": the value is one of them, or
    // ends in "/." or "/..".
    bool dotSegment = false;
    if (len >= 1 && base[len - 1] == '.') {
        // For a/.. there are two dots with a slash before them, giving a/../ as the result. In a.
        // the character before the dot is a letter, so the value is copied unchanged.
        int dots = len >= 2 && base[len - 2] == '.' ? 2 : 1;
        dotSegment = len == dots || base[len - dots - 1] == '/';
    }
    // A null base has length 0 and comes back as an empty string, so null from this function means
    // that memory ran out.
    if (!dotSegment) return xmlStrdup(base != nullptr ? base : asXml(""));
    return xmlStrncatNew(base, asXml("/"), 1);
}

// Collects the attributes for one element and writes them sorted, after its namespaces and before
// the tag is closed.
bool processAttributes(Context &ctx, xmlNodePtr element, bool elementVisible) {
    ctx.attrList.count = 0;
    bool ok = collect(ctx, element, elementVisible);
    if (!ok) errInternal("processing attributes axis");
    else ok = writeList(ctx);
    // Runs after success and failure alike, because the list may own built values and the next
    // element starts from an empty one.
    clearList(ctx);
    return ok;
}

}  // namespace ostrel2::c14n
