// The byte cursor of the HTML pull parser's files: the current and next
// bytes of the input window, the ASCII classes its productions test, and
// the handler check before every event.
#ifndef OSTREL2_HTML_HTML_CURSOR_INTERNAL_H
#define OSTREL2_HTML_HTML_CURSOR_INTERNAL_H

#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

#include "core/prelude_internal.h"

namespace ostrel2::html::cursor {

using ostrel2::asXml;

inline xmlChar CUR(const xmlParserCtxt *ctxt) { return *ctxt->input->cur; }
inline xmlChar NXT(const xmlParserCtxt *ctxt, int i) {
    // The window ends with a NUL, so reading past a NUL never happens.
    const xmlChar *p = ctxt->input->cur;
    for (int k = 0; k < i; k++)
        if (p[k] == 0) return 0;
    return p[i];
}
inline bool atEnd(const xmlParserCtxt *ctxt) { return ctxt->input->cur >= ctxt->input->end; }
inline bool isBlank(int c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
inline bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The input at the cursor spells word (upper case) in either case.
inline bool upperIs(const xmlParserCtxt *ctxt, const char *word) {
    for (int i = 0; word[i] != 0; i++)
        if (upper(NXT(ctxt, i)) != word[i]) return false;
    return true;
}

inline bool saxOn(const xmlParserCtxt *ctxt) {
    return ctxt->sax != nullptr && !ctxt->disableSAX;
}

// Reads more of a pulled input when little is left ahead of the cursor.
inline void grow(xmlParserCtxt *ctxt) {
    if (!ctxt->progressive && ctxt->input->end - ctxt->input->cur < INPUT_CHUNK)
        xmlParserGrow(ctxt);
}

}  // namespace ostrel2::html::cursor

#endif  // OSTREL2_HTML_HTML_CURSOR_INTERNAL_H
