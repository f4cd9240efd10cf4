// The cleanup of a RELAX NG schema document before it is read: annotations
// and blank text go, attributes are checked, included and external
// documents are loaded (and cleaned in turn), name attributes become name
// elements, namespaces and QNames are resolved and div elements dissolve.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// A null pointer and an empty string both count as blank, as the loop then meets no character that
// could refuse them. The four accepted characters are those XML itself treats as white space, so a
// no-break space keeps its text node in the tree.
bool isBlankText(const xmlChar *s) noexcept {
    if (s == nullptr) return true;
    for (; *s != 0; s++)
        if (*s != 0x20 && *s != 0x09 && *s != 0x0A && *s != 0x0D) return false;
    return true;
}

// Compares the local name without the namespace, unlike the isRng tests elsewhere. cleanupTree
// uses it on the parent of the node it visits and does not descend into foreign elements, so the
// parent of a node below the root has passed the namespace test already. A null node gives false,
// which lets callers pass a missing parent.
bool isNamed(const xmlNode *node, const char *name) noexcept {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, asXml(name));
}

void dropNode(xmlNodePtr node) noexcept {
    // Unlinking has to come first: xmlFreeNode releases the node and its subtree but does not
    // detach it, so the parent and siblings would be left pointing at freed memory.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// The ns attribute of the node or of its nearest element ancestor that has
// one (a new string), or NULL.
xmlChar *inheritedNs(xmlNodePtr node) noexcept {
    // The climb begins with the node itself and ends at the document node, which is not an
    // element. The first ns found wins, even when an outer element has another. The string belongs
    // to the caller, who frees it.
    for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
        xmlChar *ns = xmlGetProp(node, asXml("ns"));
        if (ns != nullptr) return ns;
    }
    return nullptr;
}

// A loaded document's URL, resolved against the element's base; "-" names a
// file here, never the standard input.
xmlChar *resolveHref(xmlNodePtr node, const xmlChar *href) noexcept {
    // xmlNodeGetBase takes xml:base attributes into account, so two elements of one document can
    // resolve the same href differently. The result is a new string for the caller to free, or
    // null when no URL could be built.
    xmlChar *base = xmlNodeGetBase(node->doc, node);
    xmlChar *url = xmlBuildURI(href, base);
    xmlFree(base);
    if (url != nullptr && xmlStrEqual(url, asXml("-"))) {
        xmlFree(url);
        url = xmlStrdup(asXml("./-"));
    }
    return url;
}

// Reads one more schema document, within the bounds of one parse.
xmlDocPtr readBounded(ParserCtxt *ctxt, const xmlChar *url) noexcept {
    // Two bounds apply: loads counts what has been read during the whole parse, while docNr +
    // incNr counts the documents open at this moment. With 3 external documents and 2 includes
    // being cleaned, the nesting is 5. Both callers report a refusal here in the same way as a
    // file that could not be read.
    if (ctxt->loads >= kMaxLoads || ctxt->docNr + ctxt->incNr >= kMaxLoadNesting) return nullptr;
    // Counted before the read, so failed attempts use up the budget too.
    ctxt->loads++;
    return xmlReadFile(asChars(url), nullptr, 0);
}

// Pushes onto the stack of documents being cleaned, either docTab or incTab. The capacity goes 0,
// 4, 8, 16 and so on. If growing fails, the old table and its count stay as they were, so the
// entries already on the stack remain valid, and the caller must not pop.
template <typename T>
bool pushRecord(ParserCtxt *ctxt, T ***tab, int *nr, int *max, T *rec) noexcept {
    if (*nr >= *max) {
        int cap = *max == 0 ? 4 : *max * 2;
        auto *grown = static_cast<T **>(xmlRealloc(*tab, static_cast<size_t>(cap) * sizeof(T *)));
        if (grown == nullptr) {
            parserMemoryError(ctxt, "adding document\n");
            return false;
        }
        *tab = grown;
        *max = cap;
    }
    (*tab)[(*nr)++] = rec;
    return true;
}

// Hands the ns in force at the referring element to the root of the loaded document, unless that
// root has its own. Callers do this before cleanupTree, because the cleanup of the loaded document
// looks up inherited ns values and its climb cannot leave that document.
void transmitNs(xmlDocPtr doc, const xmlChar *ns) noexcept {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (ns == nullptr || root == nullptr) return;
    if (!xmlHasProp(root, asXml("ns"))) xmlSetProp(root, asXml("ns"), ns);
}

// Loads, records and cleans a referenced document. docTab holds the documents whose cleanup is
// still running, so a match there means the URL refers back to itself through some chain. A
// document whose cleanup has finished is off the stack, so a second reference to it elsewhere is
// no recursion and loads it again.
Document *loadExternalRef(ParserCtxt *ctxt, const xmlChar *url, const xmlChar *ns) noexcept {
    for (int i = 0; i < ctxt->docNr; i++) {
        if (xmlStrEqual(ctxt->docTab[i]->href, url)) {
            parserError(ctxt, nullptr, XML_RNGP_EXTERNALREF_RECURSE,
                        "Detected an externalRef recursion for %s\n", url);
            return nullptr;
        }
    }
    xmlDocPtr doc = readBounded(ctxt, url);
    if (doc == nullptr) {
        parserError(ctxt, nullptr, XML_RNGP_PARSE_ERROR, "xmlRelaxNG: could not load %s\n", url);
        return nullptr;
    }
    auto *ret = static_cast<Document *>(xmlMalloc(sizeof(Document)));
    xmlChar *href = ret != nullptr ? xmlStrdup(url) : nullptr;
    // One test covers both allocations: href is also null when ret could not be allocated. The
    // error is raised before the document is freed because it takes the document as its node.
    if (href == nullptr) {
        xmlFree(ret);
        parserError(ctxt, reinterpret_cast<xmlNodePtr>(doc), XML_ERR_NO_MEMORY,
                    "xmlRelaxNG: allocate memory for doc %s\n", url);
        xmlFreeDoc(doc);
        return nullptr;
    }
    std::memset(ret, 0, sizeof(*ret));
    ret->doc = doc;
    ret->href = href;
    ret->externalRef = 1;
    ret->next = ctxt->documents;
    // The record joins the documents list before anything later can fail. From here on that list
    // holds the document, so the failure returns below free nothing.
    ctxt->documents = ret;
    transmitNs(doc, ns);
    if (!pushRecord(ctxt, &ctxt->docTab, &ctxt->docNr, &ctxt->docMax, ret)) return nullptr;
    // Saved and put back after the cleanup, because cleanupTree can come back into this function
    // for a reference inside the loaded document.
    Document *outer = ctxt->doc;
    ctxt->doc = ret;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    bool ok = true;
    if (root == nullptr) {
        parserError(ctxt, reinterpret_cast<xmlNodePtr>(doc), XML_RNGP_EMPTY,
                    "xmlRelaxNGParse: %s is empty\n", ctxt->URL);
        ok = false;
    } else {
        cleanupTree(ctxt, root);
    }
    ctxt->docNr--;
    ctxt->doc = outer;
    return ok ? ret : nullptr;
}

// What the overrides of one include replace: the names of its defines (the
// payload says whether the included grammar had one) and whether it has a
// start.
struct Overrides {
    // Created when the first named define is met. It stays null for an include without any, and
    // removeRedefined then does not look at the names of defines at all.
    xmlHashTablePtr names = nullptr;
    bool start = false;
    bool startFound = false;
};

// Marker payloads that are compared but not dereferenced. Both differ from null, so a lookup can
// tell a name that is not overridden (null) from one not yet matched and one matched. The table is
// freed without a deallocator for the same reason.
void *const kNotFound = reinterpret_cast<void *>(1);
void *const kFound = reinterpret_cast<void *>(2);

// Removes, in one pass over the included grammar's content (nested
// includes entered), every start and every define that an override
// replaces.
void removeRedefined(Overrides *ov, xmlNodePtr list, int depth) noexcept {
    // Bounds the recursion through nested includes. The walk itself follows siblings and has no
    // case for div, relying on cleanupTree having dissolved those in the included document. A
    // nested grammar element matches none of the tests, so its own starts and defines are left in
    // place.
    if (depth > kMaxDepth) return;
    for (xmlNodePtr cur = list; cur != nullptr;) {
        // Fetched before the tests, since dropNode may free cur.
        xmlNodePtr next = cur->next;
        if (isRng(cur, "start")) {
            if (ov->start) {
                dropNode(cur);
                ov->startFound = true;
            }
        } else if (isRng(cur, "define")) {
            xmlChar *own = ov->names != nullptr ? xmlGetProp(cur, asXml("name")) : nullptr;
            if (own != nullptr) {
                normalizeName(own);
                // A hit on either marker means the define is overridden, so several defines of one
                // name in the included grammar are all removed, not just the first. The payload
                // changes to kFound for the report made later by applyOverrides.
                if (xmlHashLookup(ov->names, own) != nullptr) {
                    xmlHashUpdateEntry(ov->names, own, kFound, nullptr);
                    dropNode(cur);
                }
                xmlFree(own);
            }
        } else if (isRng(cur, "include")) {
            // psvi is either null or the record set by prepareInclude, because cleanupTree clears
            // it on an element before preparing it. Both the nested document and the overrides
            // written inside the nested include are searched, as a definition may sit in either.
            auto *inc = static_cast<Include *>(cur->psvi);
            if (inc != nullptr && inc->doc != nullptr) {
                xmlNodePtr root = xmlDocGetRootElement(inc->doc);
                if (isRng(root, "grammar")) removeRedefined(ov, root->children, depth + 1);
            }
            removeRedefined(ov, cur->children, depth + 1);
        }
        cur = next;
    }
}

// Visits the overrides written inside an include element, div entered.
template <typename Visit>
void forEachOverride(xmlNodePtr include, Visit visit) noexcept {
    // prepareInclude runs before cleanupTree reaches the children of the include, so div elements
    // are still present here and have to be entered. After the last child of a div the walk climbs
    // until an ancestor has a next sibling, and it ends on arriving back at the include. For a div
    // holding a define, followed by a start, the visits are define, then start.
    xmlNodePtr cur = include->children;
    while (cur != nullptr) {
        if (isRng(cur, "start") || isRng(cur, "define")) {
            visit(cur);
        } else if (isRng(cur, "div") && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != include && cur->next == nullptr) cur = cur->parent;
        cur = cur == include ? nullptr : cur->next;
    }
}

// The overrides of an include remove what they replace from the included
// grammar; those that replace nothing are reported.
void applyOverrides(ParserCtxt *ctxt, xmlNodePtr include, xmlNodePtr grammar,
                    const xmlChar *url) noexcept {
    // Works in three steps: collect what the include overrides, remove it from the included
    // grammar, then go over the overrides again to report those that matched nothing. The report
    // has to wait for the removal, which is what sets startFound and the kFound markers.
    Overrides ov;
    forEachOverride(include, [&](xmlNodePtr cur) {
        if (isRng(cur, "start")) {
            ov.start = true;
            return;
        }
        xmlChar *name = xmlGetProp(cur, asXml("name"));
        if (name == nullptr) return;
        normalizeName(name);
        if (ov.names == nullptr) {
            ov.names = xmlHashCreate(10);
            if (ov.names == nullptr) parserMemoryError(ctxt, nullptr);
        }
        // Adding a name that is already there leaves the first entry alone. Two defines of one
        // name in the include thus share one marker, and a single match in the included grammar
        // satisfies both.
        if (ov.names != nullptr) xmlHashAddEntry(ov.names, name, kNotFound);
        xmlFree(name);
    });
    // With neither a start nor a named define there is nothing to remove, and the walk over the
    // included grammar is skipped.
    if (ov.start || ov.names != nullptr) removeRedefined(&ov, grammar->children, 0);
    forEachOverride(include, [&](xmlNodePtr cur) {
        if (isRng(cur, "start")) {
            if (!ov.startFound)
                parserError(ctxt, include, XML_RNGP_START_MISSING,
                            "xmlRelaxNG: include %s has a start but not the included grammar\n",
                            url);
            return;
        }
        xmlChar *name = xmlGetProp(cur, asXml("name"));
        if (name == nullptr) {
            parserError(ctxt, include, XML_RNGP_NAME_MISSING,
                        "xmlRelaxNG: include %s has define without name\n", url);
            return;
        }
        normalizeName(name);
        if (ov.names == nullptr || xmlHashLookup(ov.names, name) != kFound)
            parserError(ctxt, include, XML_RNGP_DEFINE_MISSING,
                        "xmlRelaxNG: include %s has a define %s but not the included grammar\n",
                        url, name);
        xmlFree(name);
    });
    if (ov.names != nullptr) xmlHashFree(ov.names, nullptr);
}

// Follows the pattern of loadExternalRef with a stack of its own, incTab. It also demands a
// grammar as the root and applies the overrides found in node. When it returns null after the
// record was linked into ctxt->includes, the document stays with that list.
Include *loadInclude(ParserCtxt *ctxt, const xmlChar *url, xmlNodePtr node,
                     const xmlChar *ns) noexcept {
    for (int i = 0; i < ctxt->incNr; i++) {
        if (xmlStrEqual(ctxt->incTab[i]->href, url)) {
            parserError(ctxt, nullptr, XML_RNGP_INCLUDE_RECURSE,
                        "Detected an Include recursion for %s\n", url);
            return nullptr;
        }
    }
    xmlDocPtr doc = readBounded(ctxt, url);
    if (doc == nullptr) {
        parserError(ctxt, node, XML_RNGP_PARSE_ERROR, "xmlRelaxNG: could not load %s\n", url);
        return nullptr;
    }
    auto *ret = static_cast<Include *>(xmlMalloc(sizeof(Include)));
    xmlChar *href = ret != nullptr ? xmlStrdup(url) : nullptr;
    if (href == nullptr) {
        xmlFree(ret);
        parserMemoryError(ctxt, "allocating include\n");
        xmlFreeDoc(doc);
        return nullptr;
    }
    std::memset(ret, 0, sizeof(*ret));
    ret->doc = doc;
    ret->href = href;
    ret->next = ctxt->includes;
    ctxt->includes = ret;
    transmitNs(doc, ns);
    if (!pushRecord(ctxt, &ctxt->incTab, &ctxt->incNr, &ctxt->incMax, ret)) return nullptr;
    Include *outer = ctxt->inc;
    ctxt->inc = ret;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root != nullptr) cleanupTree(ctxt, root);
    ctxt->incNr--;
    ctxt->inc = outer;

    // The root is fetched again because cleanupTree drops a root outside the RELAX NG namespace.
    // The earlier pointer would then refer to freed memory.
    root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        parserError(ctxt, node, XML_RNGP_EMPTY, "xmlRelaxNG: included document is empty %s\n",
                    url);
        return nullptr;
    }
    if (!isRng(root, "grammar")) {
        parserError(ctxt, node, XML_RNGP_GRAMMAR_MISSING,
                    "xmlRelaxNG: included document %s root is not a grammar\n", url);
        return nullptr;
    }
    // Has to follow the cleanup of the included document: only then are its div elements dissolved
    // and its own includes loaded and reachable through psvi.
    applyOverrides(ctxt, node, root, url);
    return ret;
}

// The attributes of a structure element: where each may appear, and the
// form of datatypeLibrary.
void checkAttributes(ParserCtxt *ctxt, xmlNodePtr cur) noexcept {
    // Problems are reported but the attributes stay, and the scan goes on, so one element can
    // yield several errors. Attributes of a foreign namespace are passed over; those with no
    // namespace or with the RELAX NG one are checked.
    for (xmlAttrPtr attr = cur->properties; attr != nullptr;) {
        xmlAttrPtr next = attr->next;
        if (attr->ns != nullptr && !xmlStrEqual(attr->ns->href, asXml(kStructureNs))) {
            attr = next;
            continue;
        }
        const xmlChar *an = attr->name;
        auto on = [&](std::initializer_list<const char *> names) {
            for (const char *n : names)
                if (xmlStrEqual(cur->name, asXml(n))) return true;
            return false;
        };
        auto refuse = [&] {
            parserError(ctxt, cur, XML_RNGP_FORBIDDEN_ATTRIBUTE, "Attribute %s is not allowed on %s\n",
                        an, cur->name);
        };
        if (xmlStrEqual(an, asXml("name"))) {
            if (!on({"element", "attribute", "ref", "parentRef", "param", "define"})) refuse();
        } else if (xmlStrEqual(an, asXml("type"))) {
            if (!on({"value", "data"})) refuse();
        } else if (xmlStrEqual(an, asXml("href"))) {
            if (!on({"externalRef", "include"})) refuse();
        } else if (xmlStrEqual(an, asXml("combine"))) {
            if (!on({"start", "define"})) refuse();
        } else if (xmlStrEqual(an, asXml("datatypeLibrary"))) {
            xmlChar *val = xmlNodeListGetString(cur->doc, attr->children, 1);
            // An empty value is accepted without parsing. Otherwise the value must parse as a URI
            // with a scheme and without a fragment. For example, "types/base" parses but has no
            // scheme and is reported as not absolute, while "urn:types#a" has a scheme and is
            // reported for its fragment.
            if (val != nullptr && val[0] != 0) {
                xmlURIPtr uri = xmlParseURI(asChars(val));
                if (uri == nullptr) {
                    parserError(ctxt, cur, XML_RNGP_INVALID_URI,
                                "Attribute %s contains invalid URI %s\n", an, val);
                } else {
                    if (uri->scheme == nullptr)
                        parserError(ctxt, cur, XML_RNGP_URI_NOT_ABSOLUTE,
                                    "Attribute %s URI %s is not absolute\n", an, val);
                    if (uri->fragment != nullptr)
                        parserError(ctxt, cur, XML_RNGP_URI_FRAGMENT,
                                    "Attribute %s URI %s has a fragment ID\n", an, val);
                    xmlFreeURI(uri);
                }
            }
            xmlFree(val);
        } else if (!xmlStrEqual(an, asXml("ns"))) {
            parserError(ctxt, cur, XML_RNGP_UNKNOWN_ATTRIBUTE, "Unknown attribute %s on %s\n", an,
                        cur->name);
        }
        attr = next;
    }
}

// externalRef: the referenced document is loaded and attached to the
// element; false when the element must go.
bool prepareExternalRef(ParserCtxt *ctxt, xmlNodePtr cur) noexcept {
    xmlChar *href = xmlGetProp(cur, asXml("href"));
    if (href == nullptr) {
        parserError(ctxt, cur, XML_RNGP_MISSING_HREF,
                    "xmlRelaxNGParse: externalRef has no href attribute\n");
        return false;
    }
    xmlURIPtr uri = xmlParseURI(asChars(href));
    if (uri == nullptr) {
        parserError(ctxt, cur, XML_RNGP_HREF_ERROR, "Incorrect URI for externalRef %s\n", href);
        xmlFree(href);
        return false;
    }
    // Copied out so that the parsed URI can be freed once, before the paths divide.
    bool fragment = uri->fragment != nullptr;
    xmlFreeURI(uri);
    if (fragment) {
        parserError(ctxt, cur, XML_RNGP_HREF_ERROR, "Fragment forbidden in URI for externalRef %s\n",
                    href);
        xmlFree(href);
        return false;
    }
    xmlChar *url = resolveHref(cur, href);
    if (url == nullptr) {
        parserError(ctxt, cur, XML_RNGP_HREF_ERROR, "Failed to compute URL for externalRef %s\n",
                    href);
        xmlFree(href);
        return false;
    }
    xmlFree(href);
    xmlChar *ns = inheritedNs(cur);
    Document *docu = loadExternalRef(ctxt, url, ns);
    xmlFree(ns);
    if (docu == nullptr) {
        parserError(ctxt, cur, XML_RNGP_EXTERNAL_REF_FAILURE, "Failed to load externalRef %s\n",
                    url);
        xmlFree(url);
        return false;
    }
    xmlFree(url);
    // psvi borrows the record, which ctxt->documents holds. Dropping the element later does not
    // release the document.
    cur->psvi = docu;
    return true;
}

// Returns false when the element must go. On success psvi points to the record, which
// removeRedefined uses to enter nested includes. By then the overrides have been applied, though
// the children of the include have yet to be cleaned; cleanupTree goes on to them next.
bool prepareInclude(ParserCtxt *ctxt, xmlNodePtr cur) noexcept {
    xmlChar *href = xmlGetProp(cur, asXml("href"));
    if (href == nullptr) {
        parserError(ctxt, cur, XML_RNGP_MISSING_HREF,
                    "xmlRelaxNGParse: include has no href attribute\n");
        return false;
    }
    xmlChar *url = resolveHref(cur, href);
    if (url == nullptr) {
        parserError(ctxt, cur, XML_RNGP_HREF_ERROR, "Failed to compute URL for include %s\n", href);
        xmlFree(href);
        return false;
    }
    xmlFree(href);
    xmlChar *ns = inheritedNs(cur);
    Include *inc = loadInclude(ctxt, url, cur, ns);
    xmlFree(ns);
    if (inc == nullptr) {
        parserError(ctxt, cur, XML_RNGP_INCLUDE_FAILURE, "Failed to load include %s\n", url);
        xmlFree(url);
        return false;
    }
    xmlFree(url);
    cur->psvi = inc;
    return true;
}

// element and attribute: the name attribute becomes a first name child.
void nameAttributeToElement(ParserCtxt *ctxt, xmlNodePtr cur) noexcept {
    xmlChar *name = xmlGetProp(cur, asXml("name"));
    if (name == nullptr) return;
    // The new element takes the namespace of cur, which is the RELAX NG one at this point. Without
    // it cleanupTree would discard the element as foreign.
    xmlNodePtr node = xmlNewDocNode(cur->doc, cur->ns, asXml("name"), nullptr);
    xmlNodePtr text = node != nullptr ? xmlNewDocText(cur->doc, name) : nullptr;
    // Catches a failure of either allocation. The name attribute is removed further down, so on
    // this path the element keeps it.
    if (text == nullptr) {
        if (node != nullptr) xmlFreeNode(node);
        parserError(ctxt, cur, XML_RNGP_CREATE_FAILURE, "Failed to create a name %s element\n",
                    name);
        xmlFree(name);
        return;
    }
    xmlAddChild(node, text);
    // cleanupTree reads the children of cur after this function returns, so the new first child is
    // the next node it visits and resolveNames treats it like a written name element. For
    // instance, name="p:item" becomes a name element holding p:item, which then ends up as item
    // with the namespace bound to p.
    if (cur->children != nullptr)
        xmlAddPrevSibling(cur->children, node);
    else
        xmlAddChild(cur, node);
    xmlUnsetProp(cur, asXml("name"));
    // An ns on the element itself is copied to the name. An attribute element without one sets an
    // ns on the name here, so resolveNames finds it present and does not take one from an
    // ancestor. An element without one sets nothing and so leaves the name to inherit.
    xmlChar *ns = xmlGetProp(cur, asXml("ns"));
    if (ns != nullptr) {
        xmlSetProp(node, asXml("ns"), ns);
        xmlFree(ns);
    } else if (xmlStrEqual(cur->name, asXml("attribute"))) {
        xmlSetProp(node, asXml("ns"), asXml(""));
    }
    xmlFree(name);
}

// name, nsName, value: the inherited ns; a QName in a name resolved.
void resolveNames(ParserCtxt *ctxt, xmlNodePtr cur) noexcept {
    // Gives the element an ns of its own, so that its namespace no longer depends on its
    // ancestors. The climb starts at the parent since cur has just been found to lack the
    // attribute.
    if (!xmlHasProp(cur, asXml("ns"))) {
        xmlChar *ns = inheritedNs(cur->parent);
        xmlSetProp(cur, asXml("ns"), ns != nullptr ? ns : asXml(""));
        xmlFree(ns);
    }
    if (xmlStrEqual(cur->name, asXml("name"))) {
        xmlChar *content = xmlNodeGetContent(cur);
        xmlChar *prefix = nullptr;
        // xmlSplitQName2 returns null for a name without a prefix, so such a name keeps the ns
        // settled above. With p:item it gives item and the prefix p, and the namespace declared
        // for p then replaces that ns, even one written on the element.
        xmlChar *local = content != nullptr ? xmlSplitQName2(content, &prefix) : nullptr;
        if (local != nullptr) {
            xmlNsPtr ns = xmlSearchNs(cur->doc, cur, prefix);
            if (ns == nullptr) {
                parserError(ctxt, cur, XML_RNGP_PREFIX_UNDEFINED,
                            "xmlRelaxNGParse: no namespace for prefix %s\n", prefix);
            } else {
                xmlSetProp(cur, asXml("ns"), ns->href);
                xmlNodeSetContent(cur, local);
            }
            xmlFree(local);
            xmlFree(prefix);
        }
        xmlFree(content);
    } else if (xmlStrEqual(cur->name, asXml("nsName")) && (ctxt->flags & kInNsExcept)) {
        parserError(ctxt, cur, XML_RNGP_PAT_NSNAME_EXCEPT_NSNAME,
                    "Found nsName/except//nsName forbidden construct\n");
    }
}

// div: its children move up after it, each taking the div's ns; its
// namespace declarations move to the parent, which keeps what the children
// refer to alive.
void dissolveDiv(xmlNodePtr div) noexcept {
    xmlChar *ns = xmlGetProp(div, asXml("ns"));
    xmlNodePtr after = div;
    for (xmlNodePtr child = div->children; child != nullptr;) {
        xmlNodePtr next = child->next;
        // inheritedNs climbs parent links, and once moved the child no longer has the div among
        // its ancestors, so the value would be lost without this copy. An ns already on the child
        // wins. A nested div receives it as well and passes it on when it is dissolved in turn.
        if (ns != nullptr && child->type == XML_ELEMENT_NODE && !xmlHasProp(child, asXml("ns")))
            xmlSetProp(child, asXml("ns"), ns);
        xmlUnlinkNode(child);
        xmlAddNextSibling(after, child);
        // Moving the insertion point along keeps document order. Children a and b come out as div,
        // a, b; inserting right after the div each time would reverse them.
        after = child;
        child = next;
    }
    xmlFree(ns);
    if (div->nsDef != nullptr) {
        xmlNodePtr parent = div->parent;
        if (parent->nsDef == nullptr) {
            parent->nsDef = div->nsDef;
        } else {
            xmlNsPtr last = parent->nsDef;
            while (last->next != nullptr) last = last->next;
            last->next = div->nsDef;
        }
        // The declarations now belong to the parent. Left here as well, they would be freed with
        // the div when cleanupTree drops it.
        div->nsDef = nullptr;
    }
}

}  // namespace

// The walk goes no deeper than the readers' bound: what lies below could
// not be read anyway, and the climbs of namespace and base lookups stay
// short however deep the tree.
void cleanupTree(ParserCtxt *ctxt, xmlNodePtr root) noexcept {
    // A walk in document order that uses parent and sibling links instead of recursion; it calls
    // itself just for an except in a name class and, through the loaders, for other documents.
    // level is the distance from root, which itself is 0. An element is handled before its
    // children, so what a handler adds or moves is still visited.
    xmlNodePtr cur = root;
    int level = 0;
    bool tooDeep = false;
    while (cur != nullptr) {
        bool drop = false;
        bool descend = true;
        if (cur->type == XML_ELEMENT_NODE) {
            if (cur->ns == nullptr || !xmlStrEqual(cur->ns->href, asXml(kStructureNs))) {
                // A foreign element goes with its whole subtree wherever it stands. It is an error
                // only inside name, value and param, whose content is text; elsewhere it counts as
                // an annotation.
                xmlNodePtr parent = cur->parent;
                if (isNamed(parent, "name") || isNamed(parent, "value") || isNamed(parent, "param"))
                    parserError(ctxt, cur, XML_RNGP_FOREIGN_ELEMENT,
                                "element %s doesn't allow foreign elements\n", parent->name);
                drop = true;
            } else if (cur != root && isRng(cur, "except") &&
                       (isRng(cur->parent, "anyName") || isRng(cur->parent, "nsName"))) {
                // An except of a name class is cleaned on its own, with the
                // flag that forbids what may not nest in it.
                descend = false;
                // The nested call starts with the except as its own root, and the test against
                // root above then fails, so it is handled as an ordinary element instead of
                // recursing for ever. level starts again from 0 in that call, which is why
                // ctxt->depth limits how far these calls nest.
                if (ctxt->depth >= kMaxDepth) {
                    depthError(ctxt, cur);
                } else {
                    int saved = ctxt->flags;
                    // The flag is added to those already set, so a restriction from an outer
                    // except still holds in an inner one. Restoring the saved flags lifts it for
                    // the siblings that follow.
                    ctxt->flags |= isRng(cur->parent, "anyName") ? kInAnyExcept : kInNsExcept;
                    ctxt->depth++;
                    cleanupTree(ctxt, cur);
                    ctxt->depth--;
                    ctxt->flags = saved;
                }
            } else {
                // Cleared so that code which later casts psvi to a record finds either null or
                // what the preparation below stored.
                cur->psvi = nullptr;
                checkAttributes(ctxt, cur);
                if (isRng(cur, "externalRef")) {
                    drop = !prepareExternalRef(ctxt, cur);
                } else if (isRng(cur, "include")) {
                    drop = !prepareInclude(ctxt, cur);
                } else if (isRng(cur, "element") || isRng(cur, "attribute")) {
                    nameAttributeToElement(ctxt, cur);
                } else if (isRng(cur, "name") || isRng(cur, "nsName") || isRng(cur, "value")) {
                    resolveNames(ctxt, cur);
                } else if (isRng(cur, "anyName")) {
                    if (ctxt->flags & kInAnyExcept)
                        parserError(ctxt, cur, XML_RNGP_PAT_ANYNAME_EXCEPT_ANYNAME,
                                    "Found anyName/except//anyName forbidden construct\n");
                    else if (ctxt->flags & kInNsExcept)
                        parserError(ctxt, cur, XML_RNGP_PAT_NSNAME_EXCEPT_ANYNAME,
                                    "Found nsName/except//anyName forbidden construct\n");
                } else if (isRng(cur, "div") && cur != root && cur->parent != nullptr &&
                           cur->parent->type == XML_ELEMENT_NODE) {
                    // The former children now follow the div as siblings, and the step below goes
                    // to the next sibling of a dropped node. They are therefore visited next, at
                    // the level the div had, and nested div elements dissolve one after another
                    // without the level rising.
                    dissolveDiv(cur);
                    drop = true;
                }
            }
        } else if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
            // White space inside value and param may be part of the data, so it is kept there.
            if (isBlankText(cur->content) && !isNamed(cur->parent, "value") &&
                !isNamed(cur->parent, "param"))
                drop = true;
        } else {
            drop = true;
        }

        xmlNodePtr next = nullptr;
        xmlNodePtr first = cur->children;
        if (!drop && descend && first != nullptr && cur->type == XML_ELEMENT_NODE &&
            first->type != XML_ENTITY_REF_NODE && first->type != XML_ENTITY_NODE &&
            first->type != XML_ENTITY_DECL && level >= kMaxDepth) {
            // Reported once per call, however many elements reach the bound. Their children stay
            // in the tree uncleaned, and the walk carries on with what follows.
            if (!tooDeep) depthError(ctxt, cur);
            tooDeep = true;
            descend = false;
        }
        if (!drop && descend && first != nullptr && cur->type == XML_ELEMENT_NODE &&
            first->type != XML_ENTITY_REF_NODE && first->type != XML_ENTITY_NODE &&
            first->type != XML_ENTITY_DECL) {
            next = first;
            level++;
        } else {
            // Looks for the next node in document order: the sibling of cur, or of its nearest
            // ancestor that has one. Each step up lowers level by one; from a last child at level
            // 2 whose parent has a sibling, the walk resumes at level 1. Reaching root leaves next
            // null and ends the loop.
            for (xmlNodePtr n = cur; n != root; n = n->parent, level--) {
                if (n->next != nullptr) {
                    next = n->next;
                    break;
                }
            }
        }
        // Freed only now, because finding next needed the links of cur. A dropped node is not
        // descended into, so next lies outside the subtree being freed.
        if (drop) dropNode(cur);
        cur = next;
    }
}

}  // namespace ostrel2::relaxng
