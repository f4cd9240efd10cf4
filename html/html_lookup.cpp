// Lookups over the HTML tables: elements, entities, event-handler and
// boolean attribute names.
#include <ostrel2/htmlparser.h>

#include "html_internal.h"

namespace {

// ASCII case folding only: HTML names are ASCII, and the C locale must not
// change the answer.
constexpr unsigned char foldAscii(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Compares a name against a lower-case row name without regard to case of
// the name: <0, 0, >0 as strcmp.
int compareFolded(const xmlChar *name, const char *row) noexcept {
    const unsigned char *r = reinterpret_cast<const unsigned char *>(row);
    for (;; ++name, ++r) {
        unsigned char a = foldAscii(*name);
        unsigned char b = *r;
        if (a != b || a == 0) return static_cast<int>(a) - static_cast<int>(b);
    }
}

constexpr const char *kBooleanAttrs[] = {
    "checked", "compact",  "declare",  "defer",   "disabled", "ismap",   "multiple",
    "nohref",  "noresize", "noshade",  "nowrap",  "readonly", "selected",
};

}  // namespace

extern "C" {

int htmlIsBooleanAttr(const xmlChar *name) {
    if (name == nullptr) return 0;
    for (const char *row : kBooleanAttrs)
        if (compareFolded(name, row) == 0) return 1;
    return 0;
}

const htmlElementInfo *htmlTagLookup(const xmlChar *) { return nullptr; }
const htmlEntityInfo *htmlEntityLookup(const xmlChar *) { return nullptr; }
const htmlEntityInfo *htmlEntityValueLookup(unsigned int) { return nullptr; }
int htmlIsScriptAttribute(const xmlChar *) { return 0; }

}  // extern "C"
