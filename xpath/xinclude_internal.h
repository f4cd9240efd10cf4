// Library-private parts of XInclude: the context and item records shared
// by the walk (xinclude.cpp), the loads (xinclude_load.cpp) and the copies
// (xinclude_copy.cpp).
#ifndef OSTREL2_XPATH_XINCLUDE_INTERNAL_H
#define OSTREL2_XPATH_XINCLUDE_INTERNAL_H

#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/tree.h>
#include <ostrel2/xinclude.h>

#include "core/name_index_internal.h"

namespace ostrel2::xinclude {

struct Item {
    xmlChar *uri;        // without fragment
    xmlChar *fragment;   // the XPointer, or NULL
    xmlNodePtr element;  // the include element
    xmlNodePtr copy;     // node list owned until inserted or freed
    bool xml;            // parse="xml"
    bool fallback;       // the fallback was used
    bool emptyFallback;  // the fallback had no content
    bool expanding;      // its resource is being loaded
    bool replace;        // found by the tree walk itself
};

struct TextEntry {
    xmlChar *text;
    xmlChar *url;
};

struct DocEntry {
    xmlDocPtr doc;  // NULL when the load failed
    xmlChar *url;
    bool expanding;  // its own includes are being processed
};

// The items of one walk over one document, with an index from include
// element to item number ("an item for this element exists").
struct ItemList {
    int count;
    int capacity;
    Item **items;
    NameIndex *index;  // NULL until the first item, or after it failed
};

// Nodes a run may copy before it stops: an include that doubles at every
// level would otherwise grow without bound within the depth limit.
inline constexpr long kCopyBudget = 10000000;
// Nested include elements being expanded at once.
inline constexpr int kMaxDepth = 40;
// Bytes of text one text inclusion may hold: the parser's limits of one
// text, without and with XML_PARSE_HUGE.
inline constexpr size_t kMaxTextLength = 10000000;
inline constexpr size_t kMaxHugeTextLength = 1000000000;

}  // namespace ostrel2::xinclude

struct xmlXIncludeCtxt {
    xmlDocPtr doc;
    ostrel2::xinclude::ItemList items;
    int textCount;
    int textCapacity;
    ostrel2::xinclude::TextEntry *texts;
    int docCount;
    int docCapacity;
    ostrel2::xinclude::DocEntry *docs;
    int errorCount;
    int fatal;
    int legacy;
    int parseFlags;
    xmlChar *base;
    void *userData;
    int depth;
    int streaming;
    long copyBudget;  // nodes still allowed to be copied in this run
    xmlHashTablePtr textIndex;  // URL to text entry number + 1
    xmlHashTablePtr docIndex;   // URL to document entry number + 1
};

namespace ostrel2::xinclude {

// Reports an error of the context (counted), about node.
void report(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, int code, const char *msg,
            const xmlChar *extra);
void memoryError(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, const char *what);

// True for an element in either XInclude namespace named name.
bool isXIncludeElement(xmlNodePtr node, const xmlChar *name);

// The tree walk over tree: the number of items finished, -1 on failure.
int walk(xmlXIncludeCtxtPtr ctxt, xmlNodePtr tree);
// Expands an include element: its item, or NULL.
Item *expand(xmlXIncludeCtxtPtr ctxt, xmlNodePtr element);
void freeItem(Item *item);
void freeItems(ItemList *list, int from);

// Loads the resource of item (XML or text, then the fallback); false when
// it failed.
bool loadItem(xmlXIncludeCtxtPtr ctxt, Item *item);
// Copies of node (or of its children only) into the including document,
// include elements expanded; NULL when nothing was copied or on failure
// (*failed tells).
xmlNodePtr copyNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, bool childrenOnly, bool *failed);
// Charges the nodes of the subtrees of list (or of node alone when single)
// to the run's copy budget; false (error 1600 reported, the run stopped)
// when they do not fit.
bool chargeCopy(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, bool single, xmlNodePtr where);

// The node after cur's subtree in document order, without leaving top's
// subtree: NULL once the walk is back at top.
inline xmlNodePtr nextPastSubtree(xmlNodePtr cur, xmlNodePtr top) noexcept {
    while (cur != nullptr && cur != top) {
        if (cur->next != nullptr) return cur->next;
        cur = cur->parent;
    }
    return nullptr;
}

}  // namespace ostrel2::xinclude

#endif  // OSTREL2_XPATH_XINCLUDE_INTERNAL_H
