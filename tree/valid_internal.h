// Helpers of the DTD declaration, content-model and validation families.
#ifndef OSTREL2_TREE_VALID_INTERNAL_H
#define OSTREL2_TREE_VALID_INTERNAL_H

#include <ostrel2/error.h>
#include <ostrel2/valid.h>

namespace ostrel2 {

// The stored value of an enumeration field or argument, read as the int
// that C code may have put there (any value, not only the enumerators).
template <class E>
inline int rawValue(const E &field) noexcept {
    static_assert(sizeof(E) == sizeof(int), "enumerations are int-sized");
    int v;
    __builtin_memcpy(&v, &field, sizeof(v));
    return v;
}

// The mark a content particle's occurrence writes after it: "?", "*", "+",
// or "" for once (and for any value outside the enumeration).
inline const char *occurrenceSuffix(const xmlElementContent *c) noexcept {
    switch (rawValue(c->ocur)) {
        case XML_ELEMENT_CONTENT_OPT:
            return "?";
        case XML_ELEMENT_CONTENT_MULT:
            return "*";
        case XML_ELEMENT_CONTENT_PLUS:
            return "+";
        default:
            return "";
    }
}

// A sequence or choice particle.
inline bool isContentGroup(const xmlElementContent *c) noexcept {
    return rawValue(c->type) == XML_ELEMENT_CONTENT_SEQ ||
           rawValue(c->type) == XML_ELEMENT_CONTENT_OR;
}

// Raises a report in the DTD-validity domain. With a context the report goes
// to its error callback (warnings to its warning callback) with its user
// data; the raiser receives the embedding parser context only when the
// context lives inside one (XML_VCTXT_USE_PCTXT), NULL otherwise. Without a
// context the thread's global handlers receive it.
void validRaise(xmlValidCtxtPtr ctxt, void *node, int code, xmlErrorLevel level,
                const char *str1, const char *str2, const char *str3, int int1,
                const char *msg, ...) noexcept OSTREL2_PRINTF(9, 10);

// A fatal allocation report of the DTD-validity domain (code 2):
// "Memory allocation failed : <what>\n", or without detail when what is NULL.
void validMemory(xmlValidCtxtPtr ctxt, const char *what) noexcept;

// Name syntax checks shared by the declarations and the validator; old10
// selects the XML 1.0 fourth-edition character classes.
int validNameValue(const xmlChar *value, bool old10) noexcept;
int validNamesValue(const xmlChar *value, bool old10) noexcept;
int validNmtokenValue(const xmlChar *value, bool old10) noexcept;
int validNmtokensValue(const xmlChar *value, bool old10) noexcept;
int validAttributeValue(xmlAttributeType type, const xmlChar *value, bool old10) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_TREE_VALID_INTERNAL_H
