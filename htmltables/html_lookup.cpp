// The public lookups over the HTML tables: elements, entities, and the
// event-handler and boolean attribute names.
#include <ostrel2/htmlparser.h>

#include "htmltables/htmltables_internal.h"

namespace {

// ASCII case folding only: HTML names are ASCII, and the C locale must not
// change the answer.
constexpr unsigned char foldAscii(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Compares a name, folded to lower case, with a lower-case row name: <0, 0,
// >0 as strcmp.
int compareFolded(const xmlChar *name, const char *row) noexcept {
    const unsigned char *r = reinterpret_cast<const unsigned char *>(row);
    for (;; ++name, ++r) {
        unsigned char a = foldAscii(*name);
        unsigned char b = *r;
        if (a != b || a == 0) return static_cast<int>(a) - static_cast<int>(b);
    }
}

}  // namespace

using namespace ostrel2;

extern "C" {

const htmlElementInfo *htmlTagLookup(const xmlChar *tag) {
    if (tag == nullptr) return nullptr;
    int lo = 0;
    int hi = kHtmlElementCount - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compareFolded(tag, kHtmlElements[mid].name);
        if (c == 0) return &kHtmlElements[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

const htmlEntityInfo *htmlEntityLookup(const xmlChar *name) {
    if (name == nullptr) return nullptr;
    for (const htmlEntityInfo &row : kHtmlEntities)
        if (ostrel2::htmltables::nameCompare(name, row.name) == 0) return &row;
    return nullptr;
}

const htmlEntityInfo *htmlEntityValueLookup(unsigned int value) {
    for (const htmlEntityInfo &row : kHtmlEntities) {
        if (row.value >= value) return row.value == value ? &row : nullptr;
    }
    return nullptr;
}

int htmlIsScriptAttribute(const xmlChar *name) {
    if (name == nullptr || name[0] != 'o' || name[1] != 'n') return 0;
    return ostrel2::htmltables::nameInList(kHtmlScriptAttrs, name) ? 1 : 0;
}

int htmlIsBooleanAttr(const xmlChar *name) {
    if (name == nullptr) return 0;
    for (const char *row : kHtmlBooleanAttrs)
        if (compareFolded(name, row) == 0) return 1;
    return 0;
}

}  // extern "C"
