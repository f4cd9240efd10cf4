// The HTML serializer's internals shared by its writers and the HTML route
// of the XML save functions.
#ifndef OSTREL2_SAVE_HTML_SAVE_INTERNAL_H
#define OSTREL2_SAVE_HTML_SAVE_INTERNAL_H

#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

namespace ostrel2 {

// Writes root and its subtree through ctxt's gathering buffer (ctxt->output
// set); the caller flushes.
void htmlWriteTree(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root, int format) noexcept;

// The meta declaration's charset cut at its end (';', blanks, quotes), as a
// new string for encoder lookup (*name NULL when the document declares
// none). False, reported, when the copy cannot be made.
bool htmlMetaEncodingName(xmlDocPtr doc, xmlChar **name) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_SAVE_HTML_SAVE_INTERNAL_H
