// The streaming writer's internals: the record, the stack items and the
// common steps every operation of the writer shares.
#ifndef OSTREL2_STREAM_WRITER_INTERNAL_H
#define OSTREL2_STREAM_WRITER_INTERNAL_H

#include <cstdarg>
#include <cstddef>

#include <ostrel2/list.h>
#include <ostrel2/memory.h>
#include <ostrel2/xmlwriter.h>

#include "core/prelude_internal.h"

struct xmlTextWriter {
    xmlOutputBufferPtr output;  // owned: closed by xmlFreeTextWriter
    xmlListPtr stack;           // of ostrel2::writer::StackItem, newest first
    xmlListPtr nsStack;         // of ostrel2::writer::NsItem, newest first
    int indent;
    int doIndent;               // the next end tag in content is indented
    xmlChar *indentString;      // owned
    xmlChar quoteChar;          // '"' or '\''
    xmlParserCtxtPtr parser;    // owned, or NULL
    int keepDocument;           // the parser's document is the caller's
    xmlDocPtr scratchDoc;       // its encoding steers the attribute escaper
};

namespace ostrel2::writer {

enum State : int {
    kNone = 0,
    kName = 1,         // start tag open
    kAttribute = 2,    // attribute value open
    kText = 3,         // element content
    kPI = 4,
    kPIText = 5,
    kCData = 6,
    kDTD = 7,
    kDTDText = 8,
    kDTDElem = 9,
    kDTDElemText = 10,
    kDTDAttl = 11,
    kDTDAttlText = 12,
    kDTDEnty = 13,
    kDTDEntyText = 14,
    kDTDPEnt = 15,
    kComment = 16,
};

struct StackItem {
    xmlChar *name;  // owned; NULL for comments and CDATA sections
    int state;
    // In a comment, PI or CDATA section: how many characters at the end of
    // the text written so far begin its closing sequence ("-" of "--", "?"
    // of "?>", "]" or "]]" of "]]>"), so that text written in pieces is
    // checked across the pieces.
    int tail;
};

struct NsItem {
    xmlChar *attrName;  // owned: "xmlns" or "xmlns:prefix"
    xmlChar *uri;       // owned
    xmlLinkPtr owner;   // the stack's front link at declaration; not owned
};

// Raises a writer report (domain 25, level 3) with the message as is.
void report(xmlTextWriterPtr w, int code, const char *msg) noexcept;

// Sums the counts of successive writes; the first failed write sticks.
class Out {
public:
    explicit Out(xmlTextWriterPtr w) noexcept : w_(w) {}
    bool bytes(const char *s, int len) noexcept;
    bool str(const char *s) noexcept;
    bool str(const xmlChar *s) noexcept { return str(asChars(s)); }
    bool quote() noexcept;
    // Adds the result of a step that returns a count or -1.
    bool add(int n) noexcept {
        if (n < 0) return false;
        sum_ += n;
        return true;
    }
    int sum() const noexcept { return sum_; }

private:
    xmlTextWriterPtr w_;
    int sum_ = 0;
};

// The front link and its item; NULL when nothing is open.
xmlLinkPtr frontLink(xmlTextWriterPtr w) noexcept;
StackItem *front(xmlTextWriterPtr w) noexcept;
inline int frontState(xmlTextWriterPtr w) noexcept {
    StackItem *p = front(w);
    return p == nullptr ? kNone : p->state;
}
// Pushes {copy of name (may be NULL), state}; false when allocation fails.
bool push(xmlTextWriterPtr w, const xmlChar *name, int state) noexcept;
void pop(xmlTextWriterPtr w) noexcept;

// The pending declarations written as attributes; -1 discards them all.
int nsFlush(xmlTextWriterPtr w) noexcept;
// In state 2 ends the attribute; then the flush, ">" and state 3.
int closeStartTag(xmlTextWriterPtr w, StackItem *p) noexcept;
// The indent string once per stack item but one.
int writeIndent(xmlTextWriterPtr w) noexcept;
// What must precede content by front state.
int contentPrelude(xmlTextWriterPtr w) noexcept;
// Text escaped for an attribute value (apostrophes too under '\'').
int writeAttrText(xmlTextWriterPtr w, const xmlChar *text) noexcept;
// True when the text is printable ASCII that neither escaper changes (in
// an attribute value under '\'' the apostrophe is escaped); *len its length.
bool plainAscii(const xmlChar *text, bool attr, xmlChar quote, std::size_t *len) noexcept;
// True when a literal holds the quote character in use.
bool holdsQuote(xmlTextWriterPtr w, const xmlChar *s) noexcept;
// An opening quote, the literal, a closing quote.
bool literal(Out &o, const xmlChar *s) noexcept;

// Text for the body of a comment, PI or CDATA section (item p): a "]]>"
// in a CDATA section ends it and opens another between the "]]" and the
// ">", which keeps the characters, and so does a character the output's
// encoding lacks, written between two sections as a reference; text that
// would put "--" into a comment or "?>" into a PI, or a character the
// encoding lacks into either, cannot be written at all and gives -1,
// writing nothing.
int writeMarkupText(xmlTextWriterPtr w, StackItem *p, const xmlChar *content) noexcept;
// Whether a whole comment or PI body can be written (see above); a comment
// may not end with "-" either, and neither may hold a character that the
// output's encoding lacks (a reference there would be read as written).
bool commentTextFits(xmlTextWriterPtr w, const xmlChar *content) noexcept;
// Whether the output's encoding holds every character of a name (NULL
// fits): a reference inside a name would break the markup.
bool nameFits(xmlTextWriterPtr w, const xmlChar *name) noexcept;
bool piTextFits(xmlTextWriterPtr w, const xmlChar *content) noexcept;

// Ends the current construct of each kind (the public end operations).
int endTag(xmlTextWriterPtr w, bool full) noexcept;

}  // namespace ostrel2::writer

#endif  // OSTREL2_STREAM_WRITER_INTERNAL_H

namespace ostrel2::writer {

// The formatted variants: the text made by xmlTextWriterVSprintf handed to
// the plain operation, then freed.
template <class Call>
int formatted(xmlTextWriterPtr w, const char *format, va_list ap, Call call) noexcept {
    if (w == nullptr || format == nullptr) return -1;
    xmlChar *text = xmlTextWriterVSprintf(format, ap);
    if (text == nullptr) return -1;
    int rc = call(text);
    xmlFree(text);
    return rc;
}

}  // namespace ostrel2::writer
