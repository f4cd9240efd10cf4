// Records of compiled patterns and stream contexts, shared by the three
// files of the pattern family (compilation, tree matching, streaming).
#ifndef OSTREL2_XPATH_PATTERN_INTERNAL_H
#define OSTREL2_XPATH_PATTERN_INTERNAL_H

#include <ostrel2/forward.h>
#include <ostrel2/pattern.h>

// Internal bits added to the caller's flags.
namespace ostrel2::pattern {
inline constexpr int kModeMask = 7;          // XPath, selector, field
inline constexpr int kIdentityModes = 2 | 4;  // selector, field
inline constexpr int kFromRoot = 0x100;      // starts with '/' or '//'
inline constexpr int kFromCurrent = 0x200;   // starts with '.', or not a plain pattern

// Stream form flags.
inline constexpr int kFormFinalAnyNode = 0x4000;
inline constexpr int kFormFromRoot = 0x8000;
inline constexpr int kFormHasDescendant = 0x10000;

// Stream step flags.
inline constexpr int kStepDescendant = 1;
inline constexpr int kStepFinal = 2;
inline constexpr int kStepRoot = 4;
inline constexpr int kStepAttribute = 8;
inline constexpr int kStepAnyNode = 16;
inline constexpr int kStepInSet = 32;

// Node types of stream steps.
inline constexpr int kNodeElement = 1;
inline constexpr int kNodeAttribute = 2;
inline constexpr int kNodeAny = 100;
}  // namespace ostrel2::pattern

enum xmlPatternStepKind : int {
    XML_PAT_END = 0,
    XML_PAT_ROOT = 1,
    XML_PAT_ELEM = 2,
    XML_PAT_CHILD = 3,
    XML_PAT_ATTR = 4,
    XML_PAT_PARENT = 5,
    XML_PAT_ANCESTOR = 6,
    XML_PAT_NS = 7,
    XML_PAT_ALL = 8,
};

struct xmlPatternStep {
    xmlPatternStepKind kind;
    const xmlChar *value;   // local name, or the URI of a namespace step
    const xmlChar *value2;  // namespace URI
};

struct xmlStreamFormStep {
    int flags;
    const xmlChar *name;  // NULL: any
    const xmlChar *ns;    // NULL: no namespace
    int nodeType;
};

struct xmlStreamForm {
    xmlDictPtr dict;
    int nbStep;
    int maxStep;
    xmlStreamFormStep *steps;
    int flags;
};

struct xmlPattern {
    xmlDictPtr dict;
    xmlPattern *next;
    int flags;
    int nbStep;
    int maxStep;
    xmlPatternStep *steps;
    xmlStreamForm *stream;
};

// Per step of a context's form: the push that last added a state for it
// (so one push never adds a state twice) and whether a state for it lives
// (a descendant step needs only its lowest live state).
struct xmlStreamStepMark {
    unsigned stamp;
    int live;   // live states of the step
    int level;  // the level of the lowest of them
};

struct xmlStreamCtxt {
    xmlStreamCtxt *next;
    xmlStreamForm *comp;
    int nbState;
    int maxState;
    int level;
    int *states;  // pairs (step index, level)
    int flags;
    int blockLevel;
    // Beyond the record proper: the marks above, one per form step, and the
    // serial number of the current push.
    xmlStreamStepMark *marks;
    unsigned serial;
};

namespace ostrel2::pattern {

// Frees one alternative's stream form (not its borrowed strings).
void freeStreamForm(xmlStreamForm *form);

// Builds the stream form of one alternative from its steps in source order;
// NULL when it has none (the alternative is then not streamable).
xmlStreamForm *compileStream(const xmlPattern *comp);

}  // namespace ostrel2::pattern

#endif  // OSTREL2_XPATH_PATTERN_INTERNAL_H
