// XInclude: the context, the entry points, the tree walk with its node
// test, the items and the replacement of include elements.
#include <cstdint>
#include <cstring>
#include <new>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/error_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"
#include "xpath/xinclude_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;
using namespace ostrel2::xinclude;

// Sets *legacy only to true and never clears it, so the caller must initialise the flag. The 2001
// namespace counts as a match just like the 2003 one, and an element without a namespace never
// matches.
bool inXIncludeNs(xmlNodePtr node, bool *legacy) {
    if (node->ns == nullptr || node->ns->href == nullptr) return false;
    if (xmlStrEqual(node->ns->href, XINCLUDE_NS)) return true;
    if (xmlStrEqual(node->ns->href, XINCLUDE_OLD_NS)) {
        if (legacy != nullptr) *legacy = true;
        return true;
    }
    return false;
}

// Whether node is an include element to expand; reports misplaced
// include and fallback elements.
bool testNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node) {
    if (node->type != XML_ELEMENT_NODE) return false;
    bool legacy = false;
    if (!inXIncludeNs(node, &legacy)) return false;
    // Stays set for the rest of the context's life. From here on getAttr also looks in the 2001
    // namespace and addItem accepts a fragment in href, even for elements of the 2003 namespace.
    if (legacy) ctxt->legacy = 1;
    if (xmlStrEqual(node->name, XINCLUDE_NODE)) {
        int fallbacks = 0;
        // Only direct element children in either namespace count. One include child rejects node
        // at once; none or one fallback is fine, two are an error. A rejected include is not
        // skipped by walk, which then descends into it and tests the inner include by itself.
        for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || !inXIncludeNs(c, nullptr)) continue;
            if (xmlStrEqual(c->name, XINCLUDE_NODE)) {
                report(ctxt, node, XML_XINCLUDE_INCLUDE_IN_INCLUDE, "%s has an 'include' child\n",
                       XINCLUDE_NODE);
                return false;
            }
            if (xmlStrEqual(c->name, XINCLUDE_FALLBACK)) fallbacks++;
        }
        if (fallbacks > 1) {
            report(ctxt, node, XML_XINCLUDE_FALLBACKS_IN_INCLUDE,
                   "%s has multiple fallback children\n", XINCLUDE_NODE);
            return false;
        }
        return true;
    }
    if (xmlStrEqual(node->name, XINCLUDE_FALLBACK)) {
        xmlNodePtr parent = node->parent;
        // The misplaced fallback is only reported. The result is false either way, as a fallback
        // is never expanded by itself.
        if (parent == nullptr || parent->type != XML_ELEMENT_NODE ||
            !inXIncludeNs(parent, nullptr) || !xmlStrEqual(parent->name, XINCLUDE_NODE)) {
            report(ctxt, node, XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE,
                   "%s is not the child of an 'include'\n", XINCLUDE_FALLBACK);
        }
    }
    return false;
}

// The item made for element in the current list, or NULL.
Item *findItem(xmlXIncludeCtxtPtr ctxt, xmlNodePtr element) {
    ItemList &list = ctxt->items;
    if (list.index != nullptr && list.index->ok()) {
        int i = list.index->find(element, nullptr);
        // The range check turns the not-found result, and a number past the end of the list, into
        // NULL. Without a usable index the loop below compares every item instead.
        return i >= 0 && i < list.count ? list.items[i] : nullptr;
    }
    for (int i = 0; i < list.count; i++)
        if (list.items[i]->element == element) return list.items[i];
    return nullptr;
}

// Takes ownership of item only when it returns true; after false the caller must still free it.
// The array holds pointers, so growing it moves no Item, and an Item pointer held by an outer
// expand stays valid.
bool appendItem(xmlXIncludeCtxtPtr ctxt, Item *item) {
    ItemList &list = ctxt->items;
    if (list.count >= list.capacity) {
        int capacity = list.capacity == 0 ? 4 : list.capacity * 2;
        // Capacities run 4, 8, 16 and so on. 2^29 is the largest accepted, since 2^30 is one more
        // than INT32_MAX / 2, so the doubling above can never overflow an int.
        if (capacity > INT32_MAX / 2) return false;
        auto *items = static_cast<Item **>(
            xmlRealloc(list.items, static_cast<size_t>(capacity) * sizeof(Item *)));
        if (items == nullptr) return false;
        list.items = items;
        list.capacity = capacity;
    }
    if (list.index == nullptr) {
        void *mem = xmlMalloc(sizeof(ostrel2::NameIndex));
        // Without an index the lookup scans.
        if (mem != nullptr) list.index = new (mem) ostrel2::NameIndex();
    }
    // Must run before count is raised: the number stored in the index is the slot that item gets
    // on the next line.
    if (list.index != nullptr) list.index->addFirst(item->element, nullptr, list.count);
    list.items[list.count++] = item;
    return true;
}

// Attribute lookup: the 2003 namespace, the 2001 one once it was met, then
// the name alone.
xmlChar *getAttr(xmlXIncludeCtxtPtr ctxt, xmlNodePtr element, const xmlChar *name) {
    // The caller owns the returned string and must free it. NULL means that none of the lookups
    // found the attribute.
    xmlChar *v = xmlGetNsProp(element, name, XINCLUDE_NS);
    if (v == nullptr && ctxt->legacy) v = xmlGetNsProp(element, name, XINCLUDE_OLD_NS);
    if (v == nullptr) v = xmlGetProp(element, name);
    return v;
}

// The URI that href names from element, or NULL after error 1605.
xmlChar *buildUri(xmlXIncludeCtxtPtr ctxt, xmlNodePtr element, const xmlChar *href) {
    // The base in force at element, xml:base included, comes before the document's URL.
    xmlChar *base = xmlNodeGetBase(element->doc, element);
    xmlChar *uri = xmlBuildURI(href, base != nullptr ? base : ctxt->doc->URL);
    if (uri == nullptr) {
        // A first failure may come from characters that a URI can't hold as they are, such as a
        // space, so both parts are escaped and joined once more before the error is reported.
        xmlChar *escBase = xmlURIEscape(base != nullptr ? base : ctxt->doc->URL);
        xmlChar *escHref = xmlURIEscape(href);
        if (escHref != nullptr) uri = xmlBuildURI(escHref, escBase);
        xmlFree(escBase);
        xmlFree(escHref);
    }
    xmlFree(base);
    if (uri == nullptr) report(ctxt, element, XML_XINCLUDE_HREF_URI, "failed build URL\n", nullptr);
    return uri;
}

// Checks the attributes of element and records an item for it without loading anything; expand
// does the load. Each failure is reported here, and each early return frees the strings gathered
// so far.
Item *addItem(xmlXIncludeCtxtPtr ctxt, xmlNodePtr element) {
    xmlChar *href = getAttr(ctxt, element, XINCLUDE_HREF);
    if (href == nullptr) {
        // A missing href is not an error. It becomes a heap copy, so that the one xmlFree after
        // buildUri serves both cases.
        href = xmlStrdup(asXml(""));
        if (href == nullptr) {
            memoryError(ctxt, element, "growing XInclude context");
            return nullptr;
        }
    }
    // XML is the default when there is no parse attribute. Any value other than the two known ones
    // drops the include.
    bool xml = true;
    xmlChar *parse = getAttr(ctxt, element, XINCLUDE_PARSE);
    if (parse != nullptr) {
        if (xmlStrEqual(parse, XINCLUDE_PARSE_TEXT)) {
            xml = false;
        } else if (!xmlStrEqual(parse, XINCLUDE_PARSE_XML)) {
            report(ctxt, element, XML_XINCLUDE_PARSE_VALUE, "invalid value %s for 'parse'\n",
                   parse);
            xmlFree(parse);
            xmlFree(href);
            return nullptr;
        }
        xmlFree(parse);
    }
    xmlChar *uriText = buildUri(ctxt, element, href);
    xmlFree(href);
    if (uriText == nullptr) return nullptr;
    xmlChar *xpointer = getAttr(ctxt, element, XINCLUDE_PARSE_XPOINTER);
    xmlURIPtr uri = xmlParseURI(asChars(uriText));
    if (uri == nullptr) {
        report(ctxt, element, XML_XINCLUDE_HREF_URI, "invalid value URI %s\n", uriText);
        xmlFree(xpointer);
        xmlFree(uriText);
        return nullptr;
    }
    if (uri->fragment != nullptr) {
        if (!ctxt->legacy) {
            report(ctxt, element, XML_XINCLUDE_FRAGMENT_ID,
                   "Invalid fragment identifier in URI %s use the xpointer attribute\n", uriText);
            xmlFreeURI(uri);
            xmlFree(xpointer);
            xmlFree(uriText);
            return nullptr;
        }
        // An xpointer attribute wins over the fragment. Otherwise the fragment string itself is
        // taken over, not copied.
        if (xpointer == nullptr) {
            xpointer = asXml(uri->fragment);
        } else {
            xmlFree(uri->fragment);
        }
        // Cleared for two reasons: xmlFreeURI must not free a string that xpointer now owns, and
        // xmlSaveUri must leave the fragment out. In legacy mode "a.xml#p" thus gives the URL
        // "a.xml" and the XPointer "p".
        uri->fragment = nullptr;
    }
    xmlChar *url = xmlSaveUri(uri);
    xmlFreeURI(uri);
    if (url == nullptr) {
        memoryError(ctxt, element, "growing XInclude context");
        xmlFree(xpointer);
        xmlFree(uriText);
        return nullptr;
    }
    // A document can't include the whole of itself as XML. Including itself as text, or a part of
    // itself through an XPointer, passes here; loops among such parts are caught by the expanding
    // flag in expand.
    if (xml && xmlStrEqual(url, ctxt->doc->URL) && (xpointer == nullptr || xpointer[0] == 0)) {
        report(ctxt, element, XML_XINCLUDE_RECURSION,
               "detected a local recursion with no xpointer in %s\n", url);
        xmlFree(url);
        xmlFree(xpointer);
        xmlFree(uriText);
        return nullptr;
    }
    xmlFree(uriText);
    auto *item = static_cast<Item *>(xmlMalloc(sizeof(Item)));
    if (item != nullptr) {
        // Zeroing leaves copy NULL and all flags false, which freeItem and walk rely on when
        // nothing gets loaded.
        std::memset(item, 0, sizeof(Item));
        item->uri = url;
        item->fragment = xpointer;
        item->element = element;
        item->xml = xml;
        if (appendItem(ctxt, item)) return item;
        // The item owns url and xpointer by now, so freeItem releases them; the branch below has
        // no item and frees them itself.
        freeItem(item);
    } else {
        xmlFree(url);
        xmlFree(xpointer);
    }
    memoryError(ctxt, element, "growing XInclude context");
    return nullptr;
}

// Puts item's copy in place of its include element.
void replaceItem(xmlXIncludeCtxtPtr ctxt, Item *item) {
    xmlNodePtr inc = item->element;
    xmlNodePtr list = item->copy;
    // The nodes leave the item before anything else happens, so freeItem can't free them again
    // once they are in the tree. The list may be NULL for an empty fallback, and then nothing is
    // inserted.
    item->copy = nullptr;
    if (inc->parent == nullptr) {
        // An unlinked include element has no siblings to take the nodes:
        // they would be lost with it.
        xmlFreeNodeList(list);
        return;
    }
    // Under a document, only one element may result. A comment and one element pass; two elements
    // are reported, the copy is freed and the include element stays as it was.
    if (inc->parent->type != XML_ELEMENT_NODE) {
        int elements = 0;
        for (xmlNodePtr n = list; n != nullptr; n = n->next)
            if (n->type == XML_ELEMENT_NODE) elements++;
        if (elements > 1) {
            report(ctxt, inc, XML_XINCLUDE_MULTIPLE_ROOT,
                   "XInclude error: would result in multiple root nodes\n", nullptr);
            xmlFreeNodeList(list);
            return;
        }
    }
    xmlNodePtr before = inc;
    if (ctxt->parseFlags & XML_PARSE_NOXINCNODE) {
        // Unlinked from the copy first, since adding a text node next to
        // another may merge and free it.
        while (list != nullptr) {
            xmlNodePtr next = list->next;
            list->next = nullptr;
            list->prev = nullptr;
            list->parent = nullptr;
            // Each node goes directly before inc, so a list of a and b ends up as a, b, inc, and
            // removing inc leaves the copies in order.
            xmlAddPrevSibling(inc, list);
            list = next;
        }
        xmlUnlinkNode(inc);
        xmlFreeNode(inc);
        item->element = nullptr;
        return;
    }
    // A marker whose content came from the fallback carries no href. This is done while inc is
    // still an element.
    if (item->fallback) xmlUnsetProp(inc, XINCLUDE_HREF);
    inc->type = XML_XINCLUDE_START;
    // An element may carry a document-order number in this word; a marker
    // keeps nothing there.
    inc->content = nullptr;
    xmlNodePtr child = inc->children;
    // The old children, fallback included, are cut off first, then freed one by one with their
    // links cleared, so that each xmlFreeNode call takes just one subtree and touches no sibling.
    inc->children = nullptr;
    inc->last = nullptr;
    while (child != nullptr) {
        xmlNodePtr next = child->next;
        child->parent = nullptr;
        child->next = nullptr;
        child->prev = nullptr;
        xmlFreeNode(child);
        child = next;
    }
    xmlNodePtr end = xmlNewDocNode(inc->doc, inc->ns, inc->name, nullptr);
    if (end == nullptr) {
        report(ctxt, inc, XML_XINCLUDE_BUILD_FAILED, "failed to build node\n", nullptr);
        xmlFreeNodeList(list);
        return;
    }
    // The end marker is linked by hand right after inc. When inc was the last child, the parent's
    // last pointer has to move to the marker. The copies then go in before it, giving start, a, b,
    // end and then the old siblings.
    end->type = XML_XINCLUDE_END;
    end->parent = inc->parent;
    end->prev = inc;
    end->next = inc->next;
    if (inc->next != nullptr)
        inc->next->prev = end;
    else if (inc->parent != nullptr)
        inc->parent->last = end;
    inc->next = end;
    before = end;
    while (list != nullptr) {
        xmlNodePtr next = list->next;
        list->next = nullptr;
        list->prev = nullptr;
        list->parent = nullptr;
        xmlAddPrevSibling(before, list);
        list = next;
    }
}

void destroyIndex(ItemList *list) {
    if (list->index != nullptr) {
        // The index was built with placement new in xmlMalloc memory, so its destructor has to be
        // called explicitly before the memory is freed.
        list->index->~NameIndex();
        xmlFree(list->index);
        list->index = nullptr;
    }
}

}  // namespace

namespace ostrel2::xinclude {

// The count raised here is what makes the entry points return -1. msg may hold at most one %s,
// filled from extra, or from an empty string when extra is NULL.
void report(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, int code, const char *msg,
            const xmlChar *extra) {
    if (ctxt != nullptr) ctxt->errorCount++;
    const char *arg = extra != nullptr ? asChars(extra) : nullptr;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, node, XML_FROM_XINCLUDE, code, XML_ERR_ERROR,
                    nullptr, 0, arg, nullptr, nullptr, 0, 0, msg, arg != nullptr ? arg : "");
}

// Counted like any other error, but fatal is not set, so the run goes on with the next include.
void memoryError(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, const char *what) {
    if (ctxt != nullptr) ctxt->errorCount++;
    ostrel2::errMemory(XML_FROM_XINCLUDE, what, node, XML_ERR_ERROR, ctxt);
}

bool isXIncludeElement(xmlNodePtr node, const xmlChar *name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && inXIncludeNs(node, nullptr) &&
           xmlStrEqual(node->name, name);
}

// The element belongs to the tree and is left alone. The copy is freed only if it was never
// inserted, because replaceItem clears the pointer first.
void freeItem(Item *item) {
    if (item == nullptr) return;
    xmlFreeNodeList(item->copy);
    xmlFree(item->uri);
    xmlFree(item->fragment);
    xmlFree(item);
}

// Drops the items numbered from and up. The array and the index go only when from is 0.
void freeItems(ItemList *list, int from) {
    for (int i = from; i < list->count; i++) freeItem(list->items[i]);
    if (from == 0) {
        xmlFree(list->items);
        list->items = nullptr;
        list->capacity = 0;
        destroyIndex(list);
    }
    list->count = from;
}

// The result of loadItem is not passed on: an item comes back even when its load failed, so
// callers must look at copy and emptyFallback.
Item *expand(xmlXIncludeCtxtPtr ctxt, xmlNodePtr element) {
    if (ctxt->fatal) return nullptr;
    // Depths 0 to 39 may load; an include nested below 40 open ones is refused. Setting fatal
    // makes each later expand return at once, which ends the run instead of repeating the error.
    if (ctxt->depth >= kMaxDepth) {
        report(ctxt, element, XML_XINCLUDE_RECURSION, "maximum recursion depth exceeded\n",
               nullptr);
        ctxt->fatal = 1;
        return nullptr;
    }
    Item *item = findItem(ctxt, element);
    if (item != nullptr) {
        // Meeting an item again while its own load is still running means that its content leads
        // back to it. Once finished, the same item is handed out again without a second load.
        if (item->expanding) {
            report(ctxt, element, XML_XINCLUDE_RECURSION, "inclusion loop detected\n", nullptr);
            return nullptr;
        }
        return item;
    }
    item = addItem(ctxt, element);
    if (item == nullptr) return nullptr;
    // The flag and the depth must enclose the load exactly, since copyNode calls expand again for
    // include elements inside the copied content.
    item->expanding = true;
    ctxt->depth++;
    loadItem(ctxt, item);
    ctxt->depth--;
    item->expanding = false;
    return item;
}

// Works in two passes: the first finds and expands includes, the second changes the tree.
// Replacing during the first pass would free or relink the nodes the walk stands on. Items already
// in the list before start are not processed again.
int walk(xmlXIncludeCtxtPtr ctxt, xmlNodePtr tree) {
    int start = ctxt->items.count;
    xmlNodePtr cur = tree;
    while (cur != nullptr) {
        if (testNode(ctxt, cur)) {
            Item *item = expand(ctxt, cur);
            // Marks items met in this tree. Those that expand added for includes inside copied
            // content stay unmarked, and the second pass only frees their copies.
            if (item != nullptr) item->replace = true;
        } else if ((cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_NODE) &&
                   cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        // An include's own children are skipped this way, and the walk ends at tree without going
        // on to its siblings.
        cur = nextPastSubtree(cur, tree);
    }
    int finished = 0;
    for (int i = start; i < ctxt->items.count; i++) {
        Item *item = ctxt->items.items[i];
        if (item->replace) {
            // With neither a copy nor an empty fallback the include failed, and its element stays
            // in the tree. It still counts as finished.
            if (item->copy != nullptr || item->emptyFallback) replaceItem(ctxt, item);
            item->replace = false;
        } else {
            xmlFreeNodeList(item->copy);
            item->copy = nullptr;
        }
        finished++;
    }
    // Empties the whole list, items from before start included. Without streaming, items live on
    // until the context is freed.
    if (ctxt->streaming) freeItems(&ctxt->items, 0);
    return finished;
}

}  // namespace ostrel2::xinclude

extern "C" {

xmlXIncludeCtxtPtr xmlXIncludeNewContext(xmlDocPtr doc) {
    ostrel2::ensureInitialised();
    if (doc == nullptr) return nullptr;
    auto *ctxt = static_cast<xmlXIncludeCtxtPtr>(xmlMalloc(sizeof(xmlXIncludeCtxt)));
    if (ctxt == nullptr) {
        ostrel2::errMemory(XML_FROM_XINCLUDE, "creating XInclude context",
                           reinterpret_cast<xmlNodePtr>(doc), XML_ERR_ERROR);
        return nullptr;
    }
    std::memset(ctxt, 0, sizeof(xmlXIncludeCtxt));
    ctxt->doc = doc;
    // Needs a real value, unlike the zeroed fields: a budget of 0 would refuse the first copied
    // node.
    ctxt->copyBudget = kCopyBudget;
    return ctxt;
}

// Frees the loaded documents and texts the context holds, but not ctxt->doc, which belongs to the
// caller. The hash tables need no deallocator because their values are entry numbers, not
// pointers.
void xmlXIncludeFreeContext(xmlXIncludeCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    for (int i = 0; i < ctxt->docCount; i++) {
        xmlFreeDoc(ctxt->docs[i].doc);
        xmlFree(ctxt->docs[i].url);
    }
    xmlFree(ctxt->docs);
    freeItems(&ctxt->items, 0);
    for (int i = 0; i < ctxt->textCount; i++) {
        xmlFree(ctxt->texts[i].text);
        xmlFree(ctxt->texts[i].url);
    }
    xmlFree(ctxt->texts);
    xmlHashFree(ctxt->textIndex, nullptr);
    xmlHashFree(ctxt->docIndex, nullptr);
    xmlFree(ctxt->base);
    xmlFree(ctxt);
}

int xmlXIncludeSetFlags(xmlXIncludeCtxtPtr ctxt, int flags) {
    if (ctxt == nullptr) return -1;
    // Replaces all earlier flags. XML_PARSE_NOXINCNODE among them makes replaceItem leave no
    // marker nodes.
    ctxt->parseFlags = flags;
    return 0;
}

int xmlXIncludeSetStreamingMode(xmlXIncludeCtxtPtr ctxt, int mode) {
    if (ctxt == nullptr) return -1;
    ctxt->streaming = mode != 0 ? 1 : 0;
    return 0;
}

int xmlXIncludeProcessNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node) {
    if (ctxt == nullptr || node == nullptr || node->type == XML_NAMESPACE_DECL ||
        node->doc == nullptr)
        return -1;
    int ret = ostrel2::xinclude::walk(ctxt, node);
    // The error count is not reset between calls, so after one error later calls on the same
    // context return -1 too, even if their own nodes are fine.
    if (ret >= 0 && ctxt->errorCount > 0) ret = -1;
    return ret;
}

}  // extern "C"

namespace {

// Runs one walk in a context of its own. baseOfTree selects the base kept in the context: the one
// in force at tree, or the document's URL. A document without a URL is accepted; a failed copy of
// the URL is not.
int processTree(xmlNodePtr tree, int flags, void *data, bool baseOfTree) {
    if (tree == nullptr || tree->type == XML_NAMESPACE_DECL || tree->doc == nullptr) return -1;
    xmlXIncludeCtxtPtr ctxt = xmlXIncludeNewContext(tree->doc);
    if (ctxt == nullptr) return -1;
    ctxt->userData = data;
    if (baseOfTree) {
        ctxt->base = xmlNodeGetBase(tree->doc, tree);
    } else if (tree->doc->URL != nullptr) {
        ctxt->base = xmlStrdup(tree->doc->URL);
        if (ctxt->base == nullptr) {
            xmlXIncludeFreeContext(ctxt);
            return -1;
        }
    }
    xmlXIncludeSetFlags(ctxt, flags);
    int ret = ostrel2::xinclude::walk(ctxt, tree);
    // -1 does not mean that the tree is unchanged: includes that worked have already been
    // replaced.
    if (ret >= 0 && ctxt->errorCount > 0) ret = -1;
    xmlXIncludeFreeContext(ctxt);
    return ret;
}

}  // namespace

extern "C" {

int xmlXIncludeProcessTreeFlagsData(xmlNodePtr tree, int flags, void *data) {
    return processTree(tree, flags, data, false);
}

int xmlXIncludeProcessTreeFlags(xmlNodePtr tree, int flags) {
    return processTree(tree, flags, nullptr, true);
}

int xmlXIncludeProcessTree(xmlNodePtr tree) { return xmlXIncludeProcessTreeFlags(tree, 0); }

int xmlXIncludeProcessFlagsData(xmlDocPtr doc, int flags, void *data) {
    if (doc == nullptr) return -1;
    // Only the root element is walked, and a document without one gives -1 rather than 0.
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) return -1;
    return xmlXIncludeProcessTreeFlagsData(root, flags, data);
}

int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags) {
    return xmlXIncludeProcessFlagsData(doc, flags, nullptr);
}

int xmlXIncludeProcess(xmlDocPtr doc) { return xmlXIncludeProcessFlags(doc, 0); }

}  // extern "C"
