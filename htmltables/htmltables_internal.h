// Internal view of the HTML tables, for the HTML parser and serializer:
// the generated rows and the small queries over them that have no public
// name.
#ifndef OSTREL2_HTMLTABLES_INTERNAL_H
#define OSTREL2_HTMLTABLES_INTERNAL_H

#include <cstring>

#include <ostrel2/htmlparser.h>

namespace ostrel2 {

// (open element, new tag): a start tag named `next` closes an open element
// named `open`.
struct HtmlNamePair {
    const char *open;
    const char *next;
};

// Priority of an end tag: an end tag does not close elements of a higher
// priority than its own. The last row has no name and gives the default.
struct HtmlEndPriority {
    const char *name;
    int priority;
};

constexpr int kHtmlElementCount = 92;
constexpr int kHtmlEntityCount = 253;
constexpr int kHtmlStartCloseCount = 249;
constexpr int kHtmlEndPriorityCount = 12;
constexpr int kHtmlKeepBlanksCount = 53;
constexpr int kHtmlScriptAttrsCount = 18;
constexpr int kHtmlNoContentCount = 2;
constexpr int kHtmlBooleanAttrsCount = 13;

// The generated tables (html_tables.inc).
extern const htmlElementInfo kHtmlElements[kHtmlElementCount];
extern const htmlEntityInfo kHtmlEntities[kHtmlEntityCount];
extern const HtmlNamePair kHtmlStartClose[kHtmlStartCloseCount];
extern const HtmlEndPriority kHtmlEndPriority[kHtmlEndPriorityCount];
extern const char *const kHtmlKeepBlanks[kHtmlKeepBlanksCount];
extern const char *const kHtmlScriptAttrs[kHtmlScriptAttrsCount];
extern const char *const kHtmlNoContent[kHtmlNoContentCount];
extern const char *const kHtmlBooleanAttrs[kHtmlBooleanAttrsCount];

}  // namespace ostrel2

namespace ostrel2::htmltables {

// Compares a name with a row name byte for byte: <0, 0, >0 as strcmp.
inline int nameCompare(const xmlChar *name, const char *row) noexcept {
    return std::strcmp(reinterpret_cast<const char *>(name), row);
}

// True when name is one of the rows exactly; false for NULL.
template <int N>
bool nameInList(const char *const (&list)[N], const xmlChar *name) noexcept {
    if (name == nullptr) return false;
    for (const char *row : list)
        if (nameCompare(name, row) == 0) return true;
    return false;
}

// True when a start tag `next` closes an open element `open`; both names
// must match a pair exactly (lower case). False when either is NULL.
bool startCloses(const xmlChar *open, const xmlChar *next) noexcept;
// The end-tag priority of a name (exact match), 100 for any other name.
int endPriorityOf(const xmlChar *name) noexcept;
// True for the 53 elements whose blank-only text stays in the tree.
bool keepsBlanks(const xmlChar *name) noexcept;
// True for html and head, which take no character content directly.
bool takesNoText(const xmlChar *name) noexcept;
// The library-wide omitted-elements flag (htmlHandleOmittedElem); non-zero
// lets the parser imply omitted elements.
int omittedElements() noexcept;

}  // namespace ostrel2::htmltables

#endif  // OSTREL2_HTMLTABLES_INTERNAL_H
