// Library-private parts of canonical XML output: the run's context, the
// stack of namespace declarations in force in the output, and the steps
// that the four source files share.
#ifndef OSTREL2_XPATH_C14N_INTERNAL_H
#define OSTREL2_XPATH_C14N_INTERNAL_H

#include <ostrel2/c14n.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

namespace ostrel2::c14n {

// Namespace declarations in force in the output, with the element each was
// pushed for. [prevStart, prevEnd) holds what the output parent put in
// force, [prevEnd, curEnd) what the element being written adds.
struct NsStack {
    int curEnd = 0;
    int prevStart = 0;
    int prevEnd = 0;
    int capacity = 0;
    xmlNsPtr *namespaces = nullptr;
    xmlNodePtr *owners = nullptr;
    // For each entry, the index of the newest entry at or below it that
    // binds the empty prefix (-1: none), so that the default namespace in
    // force is found without a walk down the whole stack.
    int *defaults = nullptr;
};

struct NsState {
    int curEnd;
    int prevStart;
    int prevEnd;
};

// An attribute to write; value, when set, replaces the attribute's own
// (the fixed-up xml:base) and is owned by the list.
struct AttrItem {
    xmlAttrPtr attr;
    xmlChar *value;
};

// A growable array over the allocator hooks, reused from element to element.
template <class T>
struct Scratch {
    T *items = nullptr;
    T *spare = nullptr;  // merge space of the sort
    int count = 0;
    int capacity = 0;
};

struct Context {
    xmlDocPtr doc;
    xmlC14NIsVisibleCallback isVisible;
    void *userData;
    int withComments;
    xmlOutputBufferPtr output;
    int position;  // 0 before the document element, 1 inside, 2 after
    int parentIsDocument;
    NsStack *nsRendered;
    int mode;
    xmlChar **inclusivePrefixes;
    // Writes into the output failed: the run fails.
    bool writeFailed;
    // Small writes gather here and go to the output together.
    int staged;
    char stage[4096];
    Scratch<xmlNsPtr> nsList;
    Scratch<xmlNsPtr> nsSeen;  // declarations met on the way up from an element
    // The declarations of the elements being walked, outermost first and
    // each element's in reverse order; those from scopeBase on belong to
    // the element ancestors of the current element.
    Scratch<xmlNsPtr> scope;
    int scopeBase;
    Scratch<AttrItem> attrList;
};

// ---- reports (c14n.cpp)
void errParam(const char *extra);
void errMemory(const char *extra);
void errInternal(const char *extra);

// Whether node (a namespace declaration: its xmlNs record) is in the output
// when written on parent.
int visible(const Context &ctx, const void *node, xmlNodePtr parent);

// Appends bytes to the output; false (and writeFailed set) on failure.
bool put(Context &ctx, const char *bytes, int len);
bool put(Context &ctx, const char *text);
bool putXml(Context &ctx, const xmlChar *text);
// Hands the gathered bytes to the output; false on failure.
bool flushStage(Context &ctx);

// ---- escaping (c14n_escape.cpp)
enum class Escape { Attribute, Text, Comment, PI };
// Writes text escaped for its place; false on a write failure.
bool writeEscaped(Context &ctx, const xmlChar *text, Escape mode);

// ---- namespaces (c14n_ns.cpp)
NsStack *nsStackCreate();
void nsStackFree(NsStack *stack);
void nsStackSave(const NsStack &stack, NsState &state);
void nsStackRestore(NsStack &stack, const NsState &state);
void nsStackShift(NsStack &stack);
// Frees the scratch arrays of the context.
void freeScratch(Context &ctx);
// Makes room for one more item; false after the report failure names.
template <class T>
bool reserveOne(Scratch<T> &list, const char *failure);
// True for the declaration of the prefix xml to the XML namespace.
bool isXmlNs(const xmlNs *ns);
// Adds the declarations of element to the scope; false after a memory
// failure.
bool enterScope(Context &ctx, xmlNodePtr element);
// Writes the namespace axis of element for the context's mode; false fails
// the run.
bool processNamespaces(Context &ctx, xmlNodePtr element, bool elementVisible);

// ---- attributes (c14n_attr.cpp)
bool processAttributes(Context &ctx, xmlNodePtr element, bool elementVisible);
// The base with "/" appended when its last path segment is "." or "..",
// so that resolving against it keeps that segment as a directory. A new
// string, or NULL on memory failure.
xmlChar *fixupBase(const xmlChar *base);

template <class T>
bool reserveOne(Scratch<T> &list, const char *failure) {
    if (list.count < list.capacity) return true;
    int capacity = list.capacity == 0 ? 32 : list.capacity;
    if (list.capacity != 0) {
        if (capacity > (1 << 29)) {
            errInternal(failure);
            return false;
        }
        capacity *= 2;
    }
    size_t bytes = static_cast<size_t>(capacity) * sizeof(T);
    T *items = static_cast<T *>(xmlRealloc(list.items, bytes));
    if (items == nullptr) {
        errInternal(failure);
        return false;
    }
    list.items = items;
    T *spare = static_cast<T *>(xmlRealloc(list.spare, bytes));
    if (spare == nullptr) {
        errInternal(failure);
        return false;
    }
    list.spare = spare;
    list.capacity = capacity;
    return true;
}

template <class T>
void freeList(Scratch<T> &list) {
    xmlFree(list.items);
    xmlFree(list.spare);
    list = Scratch<T>();
}

// Sorts items stably in O(n log n) with the order less; spare has room for
// count items.
template <class T, class Cmp>
void mergeSort(T *items, T *spare, int count, Cmp cmp) {
    T *src = items;
    T *dst = spare;
    for (int width = 1; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            int mid = count - lo > width ? lo + width : count;
            int hi = count - mid > width ? mid + width : count;
            int i = lo, j = mid, k = lo;
            // Ties take the left run first: the sort is stable.
            while (i < mid && j < hi) dst[k++] = cmp(src[j], src[i]) < 0 ? src[j++] : src[i++];
            while (i < mid) dst[k++] = src[i++];
            while (j < hi) dst[k++] = src[j++];
        }
        T *t = src;
        src = dst;
        dst = t;
    }
    if (src != items)
        for (int n = 0; n < count; n++) items[n] = src[n];
}

}  // namespace ostrel2::c14n

#endif  // OSTREL2_XPATH_C14N_INTERNAL_H
