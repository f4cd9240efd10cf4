// The serializer family: its state and writers, shared by the XML, XHTML and
// HTML node writers and the save entry points. Uses the tree, the HTML tables
// and the output buffers; nothing above it.
#ifndef OSTREL2_SAVE_SAVE_INTERNAL_H
#define OSTREL2_SAVE_SAVE_INTERNAL_H

#include <ostrel2/encoding.h>
#include <ostrel2/io.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

// One serialization run's state: made by xmlSaveCtxtCreate for the save
// contexts, zero-filled on the stack by the older entry points.
struct xmlSaveCtxt {
    char *encoding;                      // requested encoding, owned; NULL: as declared
    xmlCharEncodingHandlerPtr encoder;   // handed to the output buffer, which owns it
    xmlOutputBufferPtr output;           // closed when the context is destroyed
    int options;                         // xmlSaveOption bits
    int level;                           // nesting depth for indentation; -1: off
    int format;                          // 0 none, 1 indented, 2 breaks inside tags
    char indent[60 + 1];                 // the indent unit repeated
    int indent_nr;                       // copies of the unit in indent
    int indent_size;                     // bytes of one unit
    xmlSaveCharEscapeFunc escape;        // text escaping; NULL: the output buffer's
    xmlSaveCharEscapeFunc escapeAttr;    // stored only: attributes use the built-in escaper
    // Text gathered for the output buffer and handed to it in large writes;
    // the node and document writers empty it before they return.
    size_t pendingLen;
    char pending[8192];
};

namespace ostrel2 {

// Hands the gathered text to the output buffer. Every writer below may
// leave text gathered; the node and document writers call this before they
// return, and a caller of the smaller writers calls it when done.
void xmlSaveFlushPending(xmlSaveCtxtPtr ctxt) noexcept;
void saveWriteSlow(xmlSaveCtxtPtr ctxt, const char *s, size_t len) noexcept;
inline void saveWrite(xmlSaveCtxtPtr ctxt, const char *s, size_t len) noexcept {
    if (len <= sizeof(ctxt->pending) - ctxt->pendingLen) {
        __builtin_memcpy(ctxt->pending + ctxt->pendingLen, s, len);
        ctxt->pendingLen += len;
        return;
    }
    saveWriteSlow(ctxt, s, len);
}
inline void saveWrite(xmlSaveCtxtPtr ctxt, const char *s) noexcept {
    if (s != nullptr) saveWrite(ctxt, s, __builtin_strlen(s));
}
inline void saveWrite(xmlSaveCtxtPtr ctxt, const xmlChar *s) noexcept {
    saveWrite(ctxt, reinterpret_cast<const char *>(s));
}
// A short NUL-terminated string (a name, a prefix): copied byte by byte
// while the gathered text has room, which costs less than measuring it first
// and copying it after.
inline void saveWriteName(xmlSaveCtxtPtr ctxt, const xmlChar *name) noexcept {
    if (name == nullptr) return;
    const char *s = reinterpret_cast<const char *>(name);
    char *o = ctxt->pending + ctxt->pendingLen;
    char *const end = ctxt->pending + sizeof(ctxt->pending);
    while (o < end) {
        const char c = *s;
        if (c == 0) {
            ctxt->pendingLen = static_cast<size_t>(o - ctxt->pending);
            return;
        }
        *o++ = c;
        ++s;
    }
    ctxt->pendingLen = sizeof(ctxt->pending);
    saveWrite(ctxt, s);
}

xmlSaveCtxtPtr xmlSaveCtxtCreate(const char *encoding, int options) noexcept;
void xmlSaveCtxtDestroy(xmlSaveCtxtPtr ctxt) noexcept;
void xmlSaveCtxtPrepare(xmlSaveCtxtPtr ctxt) noexcept;
// 0, or -1 when the name has no handler or the conversion buffer cannot be made.
int xmlSaveUseEncoding(xmlOutputBufferPtr out, const char *name) noexcept;
// Removes an encoder that xmlSaveUseEncoding installed for one run.
void xmlSaveDropEncoding(xmlOutputBufferPtr out) noexcept;

void xmlSaveNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
void xmlSaveXhtmlNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
// 0, or -1 for a node that is not a document or an encoding that cannot be used.
int xmlSaveDocument(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) noexcept;
void xmlSaveDtdNode(xmlSaveCtxtPtr ctxt, xmlDtdPtr dtd) noexcept;
void xmlSaveAttr(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
void xmlSaveAttrValue(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
// Without a context the declaration goes to out at once.
void xmlSaveNsDecl(xmlOutputBufferPtr out, xmlNsPtr ns, xmlSaveCtxtPtr ctxt) noexcept;
void xmlSaveWriteNewlineIndent(xmlSaveCtxtPtr ctxt, int extra) noexcept;
// Writes min(n, units) indent units (nothing for n <= 0).
void xmlSaveIndent(xmlSaveCtxtPtr ctxt, int n) noexcept;
// The declaration dumps of DTD children, appended to the staging buffer.
void xmlSaveDeclNode(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
// Marks the output in error when its staging buffer refused an append.
void xmlSaveCheckStaging(xmlOutputBufferPtr out) noexcept;
// "&name;" of an entity reference.
void xmlSaveEntityRef(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
// An attribute, text, CDATA or entity-reference node, written alike by the
// XML and the XHTML node writers.
void xmlSaveLeaf(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept;
// Any node that the node writers neither descend into nor indent: a
// document, a DTD, a declaration, a namespace declaration or a leaf; nothing
// for other kinds.
void xmlSaveFlatNode(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept;
// "<!--", the content, "-->"; nothing for NULL content.
void xmlSaveComment(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept;
// Text through the context's escaping; a text that cannot be escaped leaves
// the output buffer in error (1400/1401 reported), so that no flush or close
// passes the output off as whole.
void xmlSaveText(xmlSaveCtxtPtr ctxt, const xmlChar *text) noexcept;
void xmlSaveCdata(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept;
// A value in quotes: double quotes, single ones when it holds a double
// quote and no single one, else double quotes with &quot;; NULL as "".
void xmlSaveQuoted(xmlSaveCtxtPtr ctxt, const xmlChar *value) noexcept;

// The default text escaper (xmlSaveCharEscapeFunc contract).
int xmlEscapeEntities(unsigned char *out, int *outlen, const unsigned char *in,
                      int *inlen) noexcept;
// Appends str escaped as an attribute value.
void xmlAttrValueEscape(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr,
                        const xmlChar *str) noexcept;
// "&#x", upper-case hexadecimal digits, ";": the position after it.
unsigned char *xmlWriteCharRefHex(unsigned char *out, int val) noexcept;

// The HTML serializer's route (html/html_save_entry.cpp).
int saveAsHtml(xmlSaveCtxtPtr ctxt, xmlNodePtr node, bool wholeDocument) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_SAVE_SAVE_INTERNAL_H
