// Library-private parts of the debug family: the state of one dump or
// check, the indentation, the fault reports and the per-node checks shared
// by the dumps and the checker; the output of a shell.
#ifndef OSTREL2_DEBUG_DEBUG_INTERNAL_H
#define OSTREL2_DEBUG_DEBUG_INTERNAL_H

#include <cstdio>

#include <ostrel2/debug.h>
#include <ostrel2/tree.h>

// The state of one dump or check, on the caller's stack.
struct xmlDumpCtxt {
    FILE *output;      // where text goes
    char shift[101];   // 100 spaces and a NUL
    int depth;         // current indentation level
    xmlDocPtr doc;     // the document met first (set by the node checks)
    xmlNodePtr node;   // the node being processed: the location of reports
    xmlDictPtr dict;   // the dictionary of that document
    int check;         // 1: checking only, only the marked lines print
    int errors;        // faults reported
    int nodict;        // set once a document without dictionary was met
    int options;       // kTextType: text nodes tell how their content is stored
};

namespace ostrel2::debug {

// Bit of xmlDumpCtxt::options: text node lines tell whether the content is
// stored in the node itself or interned.
inline constexpr int kTextType = 1;
// Levels of indentation printed at most.
inline constexpr int kMaxIndent = 50;

// A fresh context over output at depth.
void initCtxt(xmlDumpCtxt *ctxt, FILE *output, int depth);
// The indentation of depth (not in checking mode).
void indent(xmlDumpCtxt *ctxt, int depth);
// The string dump (not in checking mode).
void dumpString(xmlDumpCtxt *ctxt, const xmlChar *str);

// Fault reports: counted, raised in the check domain at error level with
// the context's current node as location. report takes a text without
// conversions; the others one argument for the conversion in format.
void report(xmlDumpCtxt *ctxt, int code, const char *text);
void reportString(xmlDumpCtxt *ctxt, int code, const char *format, const xmlChar *arg);
void reportInt(xmlDumpCtxt *ctxt, int code, const char *format, int arg);

// The checks made after each node in both modes (links, document,
// namespace scope; content encoding and names in checking mode).
void checkNode(xmlDumpCtxt *ctxt, xmlNodePtr node);
// The name check (checking mode only).
void checkName(xmlDumpCtxt *ctxt, const xmlChar *name);

// Where a shell's listings go: its output, standard output when it has none.
inline FILE *shellOutput(const xmlShellCtxt *ctxt) {
    return ctxt->output != nullptr ? ctxt->output : stdout;
}

}  // namespace ostrel2::debug

#endif  // OSTREL2_DEBUG_DEBUG_INTERNAL_H
