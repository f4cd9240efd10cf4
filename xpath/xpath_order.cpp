// Document order: the comparison of two nodes, the numbering of a
// document's elements and the stable sort of node arrays.
//
// Element order numbers live in the content word of elements, which the
// tree never uses for elements: element n (from 0, in document order)
// holds -(n + 1). Nothing else may read that word of an element as text.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "xpath/xpath_internal.h"

namespace {

using ostrel2::xpath::kNamespaceKind;

intptr_t orderWord(const xmlNode *n) { return reinterpret_cast<intptr_t>(n->content); }

bool isNumbered(const xmlNode *n) { return n->type == XML_ELEMENT_NODE && orderWord(n) < 0; }

// 1 when a comes first, -1 when after, 0 when the numbers are equal.
int compareNumbers(const xmlNode *a, const xmlNode *b) {
    intptr_t l1 = -orderWord(a);
    intptr_t l2 = -orderWord(b);
    if (l1 < l2) return 1;
    if (l1 > l2) return -1;
    return 0;
}

// Steps 4 and 6 to 8 of the document-order comparison, on two nodes that
// are neither the same nor namespace nodes.
int compareByTree(xmlNodePtr node1, xmlNodePtr node2) {
    if (node1 == node2->prev) return 1;
    if (node1 == node2->next) return -1;
    int depth2 = 0;
    xmlNodePtr cur = node2;
    for (; cur->parent != nullptr; cur = cur->parent) {
        if (cur->parent == node1) return 1;
        depth2++;
    }
    xmlNodePtr root = cur;
    int depth1 = 0;
    for (cur = node1; cur->parent != nullptr; cur = cur->parent) {
        if (cur->parent == node2) return -1;
        depth1++;
    }
    if (root != cur) return -2;
    while (depth1 > depth2) {
        depth1--;
        node1 = node1->parent;
    }
    while (depth2 > depth1) {
        depth2--;
        node2 = node2->parent;
    }
    while (node1->parent != node2->parent) {
        node1 = node1->parent;
        node2 = node2->parent;
        if (node1 == nullptr || node2 == nullptr) return -2;
    }
    if (node1 == node2->prev) return 1;
    if (node1 == node2->next) return -1;
    if (isNumbered(node1) && isNumbered(node2) && node1->doc == node2->doc) {
        int c = compareNumbers(node1, node2);
        if (c != 0) return c;
    }
    for (cur = node1->next; cur != nullptr; cur = cur->next)
        if (cur == node2) return 1;
    return -1;
}

// Replaces a non-element node by its representative element for the sort
// comparison; precedence says where the node stands relative to it (1 an
// attribute of it, 2 before its first element child, 3 after it), 0 when
// the node stands for itself.
xmlNodePtr representative(xmlNodePtr node, int *precedence) {
    xmlNodePtr rep = nullptr;
    *precedence = 0;
    switch (node->type) {
    case XML_ATTRIBUTE_NODE:
        // An attribute always stands with its owner, numbered or not: by
        // itself it would compare as a sibling of the owner's children.
        if (node->parent == nullptr) return node;
        *precedence = 1;
        return node->parent;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        for (xmlNodePtr cur = node->prev; cur != nullptr; cur = cur->prev) {
            if (cur->type == XML_ELEMENT_NODE) {
                rep = cur;
                *precedence = 3;
                break;
            }
        }
        if (rep == nullptr) {
            rep = node->parent;
            *precedence = 2;
        }
        break;
    default: return node;
    }
    if (rep == nullptr || !isNumbered(rep)) {
        *precedence = 0;
        return node;
    }
    return rep;
}

bool isAncestor(const xmlNode *ancestor, const xmlNode *node) {
    for (const xmlNode *cur = node->parent; cur != nullptr; cur = cur->parent)
        if (cur == ancestor) return true;
    return false;
}

// The three-way test of the sort: -1 when a sorts before b (comparison 1,
// or -2 for unrelated nodes), 0 when equal, 1 when after.
int sortOrder(xmlNodePtr a, xmlNodePtr b) {
    int c = ostrel2::xpath::cmpNodesForSort(a, b);
    if (c == 1 || c == -2) return -1;
    return c == 0 ? 0 : 1;
}

// Insertion of dst[start..size) into the sorted prefix. Every bound comes
// from the indexes, never from a comparison, so a comparator that is no
// strict ordering cannot move the search out of the array.
void insertionSortFrom(xmlNodePtr *dst, size_t start, size_t size) {
    for (size_t i = start < 1 ? 1 : start; i < size; i++) {
        xmlNodePtr x = dst[i];
        if (sortOrder(dst[i - 1], x) <= 0) continue;
        size_t pos;
        if (sortOrder(x, dst[0]) < 0) {
            pos = 0;
        } else {
            // The first place in [1, i] whose element x sorts before, so
            // that x lands after every element equal to it.
            size_t lo = 1, hi = i;
            while (lo < hi) {
                size_t mid = lo + (hi - lo) / 2;
                if (sortOrder(x, dst[mid]) < 0)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            pos = lo;
        }
        if (pos == i) continue;
        std::memmove(dst + pos + 1, dst + pos, (i - pos) * sizeof(xmlNodePtr));
        dst[pos] = x;
    }
}

struct Run {
    size_t start;
    size_t length;
};

constexpr int kMaxRuns = 128;

class TimSort {
public:
    TimSort(xmlNodePtr *dst, size_t size) : dst_(dst), size_(size) {}
    ~TimSort() { xmlFree(buffer_); }

    void run() {
        size_t minrun = minimumRun(size_);
        // Three runs before the first check of the stack.
        for (int i = 0; i < 3; i++)
            if (!pushNext(minrun)) return finish();
        while (!failed_) {
            if (!invariantHolds()) {
                collapse();
                continue;
            }
            if (!pushNext(minrun)) break;
        }
        finish();
    }

private:
    static size_t minimumRun(size_t size) {
        int bits = 0;
        for (size_t s = size; s != 0; s >>= 1) bits++;
        int shift = bits > 6 ? bits - 6 : 0;
        size_t minrun = size >> shift;
        if (size & ((size_t{1} << shift) - 1)) minrun++;
        return minrun;
    }

    // The length of the run at start, reversed in place when descending.
    size_t countRun(size_t start) {
        size_t end = start + 1;
        if (end >= size_) return 1;
        if (sortOrder(dst_[start], dst_[end]) <= 0) {
            while (end + 1 < size_ && sortOrder(dst_[end], dst_[end + 1]) <= 0) end++;
        } else {
            while (end + 1 < size_ && sortOrder(dst_[end], dst_[end + 1]) > 0) end++;
            for (size_t lo = start, hi = end; lo < hi; lo++, hi--) {
                xmlNodePtr t = dst_[lo];
                dst_[lo] = dst_[hi];
                dst_[hi] = t;
            }
        }
        return end + 1 - start;
    }

    // Pushes the next run; false when the input is exhausted.
    bool pushNext(size_t minrun) {
        if (failed_ || curr_ >= size_) return false;
        if (top_ == kMaxRuns) {
            // Cannot happen while the collapse keeps its invariant; merging
            // keeps the stack in bounds all the same.
            if (!mergeAt(top_ - 2)) return false;
        }
        size_t len = countRun(curr_);
        size_t run = minrun;
        if (run > size_ - curr_) run = size_ - curr_;
        if (run > len) {
            insertionSortFrom(dst_ + curr_, len, run);
            len = run;
        }
        stack_[top_++] = Run{curr_, len};
        curr_ += len;
        return curr_ < size_;
    }

    bool invariantHolds() const {
        if (top_ < 2) return true;
        size_t t1 = stack_[top_ - 1].length, t2 = stack_[top_ - 2].length;
        if (top_ == 2) return t2 > t1;
        size_t t3 = stack_[top_ - 3].length;
        return t3 > t2 + t1 && t2 > t1;
    }

    void collapse() {
        while (!failed_ && top_ > 1) {
            size_t t1 = stack_[top_ - 1].length, t2 = stack_[top_ - 2].length;
            if (top_ == 2) {
                if (t1 + t2 == size_ || t2 <= t1) mergeAt(top_ - 2);
                return;
            }
            size_t t3 = stack_[top_ - 3].length;
            bool deep = t3 <= t2 + t1 || (top_ >= 4 && stack_[top_ - 4].length <= t3 + t2);
            bool topTest = t2 <= t1;
            if (!deep && !topTest) return;
            if (deep && !topTest)
                mergeAt(top_ - 3);
            else
                mergeAt(top_ - 2);
        }
    }

    void finish() {
        while (!failed_ && top_ > 1) mergeAt(top_ - 2);
        if (failed_) {
            // Without a merge buffer the runs are finished by insertion over
            // the whole array, which needs no memory.
            insertionSortFrom(dst_, 1, size_);
        }
    }

    bool reserve(size_t count) {
        if (count <= capacity_) return true;
        if (count > SIZE_MAX / sizeof(xmlNodePtr)) return refuse(SIZE_MAX);
        size_t bytes = count * sizeof(xmlNodePtr);
        auto *grown = static_cast<xmlNodePtr *>(xmlRealloc(buffer_, bytes));
        if (grown == nullptr) return refuse(bytes);
        buffer_ = grown;
        capacity_ = count;
        return true;
    }

    bool refuse(size_t bytes) {
        std::fprintf(stderr, "Error allocating temporary storage for tim sort: need %lu bytes",
                     static_cast<unsigned long>(bytes));
        failed_ = true;
        return false;
    }

    // Merges the runs at stack positions i and i + 1 into one.
    bool mergeAt(int i) {
        if (i < 0 || i + 1 >= top_ || top_ > kMaxRuns) return false;
        Run a = stack_[i], b = stack_[i + 1];
        if (!merge(a, b)) return false;
        stack_[i].length = a.length + b.length;
        if (i + 2 < top_ && i + 2 < kMaxRuns) stack_[i + 1] = stack_[i + 2];
        top_--;
        return true;
    }

    // The shorter run (the upper one when both are as long) goes to the
    // buffer; merging back from the matching end keeps equal elements in
    // order. All bounds are counts of the two runs.
    bool merge(Run a, Run b) {
        if (a.length < b.length) {
            if (!reserve(a.length)) return false;
            std::memcpy(buffer_, dst_ + a.start, a.length * sizeof(xmlNodePtr));
            size_t i = 0, j = b.start, k = a.start, end = b.start + b.length;
            while (i < a.length && j < end) {
                if (sortOrder(dst_[j], buffer_[i]) < 0)
                    dst_[k++] = dst_[j++];
                else
                    dst_[k++] = buffer_[i++];
            }
            while (i < a.length) dst_[k++] = buffer_[i++];
        } else {
            if (!reserve(b.length)) return false;
            std::memcpy(buffer_, dst_ + b.start, b.length * sizeof(xmlNodePtr));
            size_t i = b.length, j = a.start + a.length, k = b.start + b.length;
            while (i > 0 && j > a.start) {
                if (sortOrder(buffer_[i - 1], dst_[j - 1]) < 0)
                    dst_[--k] = dst_[--j];
                else
                    dst_[--k] = buffer_[--i];
            }
            while (i > 0) dst_[--k] = buffer_[--i];
        }
        return true;
    }

    xmlNodePtr *dst_;
    size_t size_;
    size_t curr_ = 0;
    Run stack_[kMaxRuns] = {};
    int top_ = 0;
    xmlNodePtr *buffer_ = nullptr;
    size_t capacity_ = 0;
    bool failed_ = false;
};

}  // namespace

namespace ostrel2::xpath {

int cmpNodesForSort(xmlNodePtr node1, xmlNodePtr node2) {
    if (node1 == nullptr || node2 == nullptr) return -2;
    if (node1 == node2) return 0;
    xmlNodePtr given1 = node1, given2 = node2;
    int precedence1 = 0, precedence2 = 0;
    if (node1->type == XML_ELEMENT_NODE) {
        if (node2->type == XML_ELEMENT_NODE) {
            if (isNumbered(node1) && isNumbered(node2) && node1->doc == node2->doc) {
                int c = compareNumbers(node1, node2);
                if (c != 0) return c;
            } else {
                return compareByTree(node1, node2);
            }
        }
    } else if (node1->type == kNamespaceKind) {
        return 1;
    } else {
        node1 = representative(node1, &precedence1);
    }
    if (node2->type == kNamespaceKind) return 1;
    if (node2->type != XML_ELEMENT_NODE) node2 = representative(node2, &precedence2);
    if (precedence1 != 0 || precedence2 != 0) {
        if (node1 == node2) {
            if (precedence1 == precedence2) {
                for (xmlNodePtr cur = given2->prev; cur != nullptr; cur = cur->prev) {
                    if (cur == given1) return 1;
                    if (cur->type == XML_ELEMENT_NODE) return -1;
                }
                return -1;
            }
            return precedence1 < precedence2 ? 1 : -1;
        }
        if (precedence2 == 3 && precedence1 > 1 && isAncestor(node2, node1)) return 1;
        if (precedence1 == 3 && precedence2 > 1 && isAncestor(node1, node2)) return -1;
    }
    if (node1 == node2) return 0;
    if (isNumbered(node1) && isNumbered(node2) && node1->doc == node2->doc) {
        int c = compareNumbers(node1, node2);
        if (c != 0) return c;
    }
    return compareByTree(node1, node2);
}

}  // namespace ostrel2::xpath

extern "C" {

int xmlXPathCmpNodes(xmlNodePtr node1, xmlNodePtr node2) {
    if (node1 == nullptr || node2 == nullptr) return -2;
    if (node1 == node2) return 0;
    xmlNodePtr attr1 = nullptr, attr2 = nullptr;
    if (node1->type == XML_ATTRIBUTE_NODE) {
        attr1 = node1;
        node1 = node1->parent;
    }
    if (node2->type == XML_ATTRIBUTE_NODE) {
        attr2 = node2;
        node2 = node2->parent;
    }
    if (node1 == nullptr || node2 == nullptr) return -2;
    if (node1 == node2) {
        if (attr1 != nullptr && attr2 != nullptr) {
            // Two attributes of one element follow the attribute list.
            for (xmlNodePtr cur = attr2->prev; cur != nullptr; cur = cur->prev)
                if (cur == attr1) return 1;
            return -1;
        }
        // An element comes before its own attributes.
        return attr2 != nullptr ? 1 : -1;
    }
    if (node1->type == kNamespaceKind || node2->type == kNamespaceKind) return 1;
    if (node1 == node2->prev) return 1;
    if (node1 == node2->next) return -1;
    if (isNumbered(node1) && isNumbered(node2) && node1->doc == node2->doc) {
        int c = compareNumbers(node1, node2);
        if (c != 0) return c;
    }
    return compareByTree(node1, node2);
}

long xmlXPathOrderDocElems(xmlDocPtr doc) {
    if (doc == nullptr) return -1;
    long count = 0;
    xmlNodePtr cur = doc->children;
    while (cur != nullptr) {
        if (cur->type == XML_ELEMENT_NODE) {
            count++;
            cur->content = reinterpret_cast<xmlChar *>(static_cast<intptr_t>(-count));
            if (cur->children != nullptr) {
                cur = cur->children;
                continue;
            }
        }
        if (cur->next != nullptr) {
            cur = cur->next;
            continue;
        }
        do {
            cur = cur->parent;
            if (cur == nullptr || cur == reinterpret_cast<xmlNodePtr>(doc)) {
                cur = nullptr;
                break;
            }
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
        } while (cur != nullptr);
    }
    return count;
}

void ostrel_domnode_binary_insertion_sort(xmlNodePtr *dst, size_t size) {
    if (dst == nullptr || size < 2) return;
    insertionSortFrom(dst, 1, size);
}

void ostrel_domnode_tim_sort(xmlNodePtr *dst, size_t size) {
    if (dst == nullptr || size < 2) return;
    if (size < 64) {
        insertionSortFrom(dst, 1, size);
        return;
    }
    TimSort(dst, size).run();
}

}  // extern "C"
