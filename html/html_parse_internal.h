// Internals of the HTML parser shared by its files: the reporters, the
// character reader, the productions the pull and push drivers both run, and
// the stacks of names and position records.
#ifndef OSTREL2_HTML_HTML_PARSE_INTERNAL_H
#define OSTREL2_HTML_HTML_PARSE_INTERNAL_H

#include <ostrel2/htmlparser.h>
#include <ostrel2/parser.h>

namespace ostrel2::html {

// The DOCTYPE a document without one receives.
inline constexpr const char kDefaultPublicId[] = "-//W3C//DTD HTML 4.0 Transitional//EN";
inline constexpr const char kDefaultSystemId[] = "http://www.w3.org/TR/REC-html40/loose.dtd";

// HTML-domain report (level error): sets the error number and clears
// well-formed; silent once SAX is disabled at end of input.
void parseErr(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *str1,
              const xmlChar *str2) noexcept;
void parseErrInt(xmlParserCtxt *ctxt, int code, const char *msg, int val) noexcept;

// The character at the cursor (meta sniffing, UTF-8 decoding with the
// Latin-1 fall-back); *len receives its byte length. 0 at the end.
int currentChar(xmlParserCtxt *ctxt, int *len) noexcept;
// Steps over the character at the cursor.
void nextChar(xmlParserCtxt *ctxt) noexcept;

// Productions at the cursor.
int parseStartTag(xmlParserCtxt *ctxt) noexcept;
int parseEndTag(xmlParserCtxt *ctxt) noexcept;
void parseDocTypeDecl(xmlParserCtxt *ctxt) noexcept;
void parseComment(xmlParserCtxt *ctxt) noexcept;
void parsePI(xmlParserCtxt *ctxt) noexcept;
// partial: more input may follow, so a "</" whose name cannot be compared
// yet ends the text for now.
void parseScript(xmlParserCtxt *ctxt, bool partial = false) noexcept;
void parseCharData(xmlParserCtxt *ctxt) noexcept;
void parseReference(xmlParserCtxt *ctxt) noexcept;
// Reports text, blank or not, the way character data is reported (used by
// the push parser for a single trailing character).
void deliverText(xmlParserCtxt *ctxt, const xmlChar *text, int len) noexcept;
void checkParagraph(xmlParserCtxt *ctxt) noexcept;
void skipBlanks(xmlParserCtxt *ctxt) noexcept;

// Auto-close at end: pops every open element, calling endElement.
void autoCloseOnEnd(xmlParserCtxt *ctxt) noexcept;
void autoClose(xmlParserCtxt *ctxt, const xmlChar *newtag) noexcept;
const xmlChar *popName(xmlParserCtxt *ctxt) noexcept;
// Position records of open elements.
int nodeInfoPush(xmlParserCtxt *ctxt, const xmlParserNodeInfo *value) noexcept;
void nodeInfoPop(xmlParserCtxt *ctxt) noexcept;
// The input offset of the cursor (for position records).
unsigned long cursorOffset(const xmlParserCtxt *ctxt) noexcept;

// Calls endDocument and gives a document without internal subset the
// default DOCTYPE unless the option says otherwise.
void addDefaultDoctype(xmlParserCtxt *ctxt) noexcept;

// Applies a "charset=" content value to an input without an encoding.
void checkEncoding(xmlParserCtxt *ctxt, const xmlChar *content) noexcept;

// Sets up a zero-filled context for HTML; 0 or -1.
int initParserCtxt(xmlParserCtxt *ctxt, const xmlSAXHandler *sax, void *userData) noexcept;

}  // namespace ostrel2::html

#endif  // OSTREL2_HTML_HTML_PARSE_INTERNAL_H
