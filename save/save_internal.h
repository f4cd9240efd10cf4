// The serializer family: one output context, one escape module and one node
// walker serving the XML, XHTML and HTML writers, and the save entry points.
// Uses the tree, the HTML tables and the output buffers; nothing above it.
// The one header of the family that other folders may include.
#ifndef OSTREL2_SAVE_SAVE_INTERNAL_H
#define OSTREL2_SAVE_SAVE_INTERNAL_H

#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

// ---- the output context (save/context.cpp) --------------------------------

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

namespace ostrel2::save {

// Reports an allocation failure in the output domain (node locates it) and
// marks the output as failed: a piece that could not be built is a piece
// lost, so no later flush or close passes the output off as whole.
void failNoMemory(xmlOutputBufferPtr out, xmlNodePtr node, const char *what) noexcept;

// Hands the gathered text to the output buffer. Every writer below may
// leave text gathered; the node and document writers call this before they
// return, and a caller of the smaller writers calls it when done.
void flushPending(xmlSaveCtxtPtr ctxt) noexcept;
void writeSlow(xmlSaveCtxtPtr ctxt, const char *s, size_t len) noexcept;
inline void write(xmlSaveCtxtPtr ctxt, const char *s, size_t len) noexcept {
    if (len <= sizeof(ctxt->pending) - ctxt->pendingLen) {
        __builtin_memcpy(ctxt->pending + ctxt->pendingLen, s, len);
        ctxt->pendingLen += len;
        return;
    }
    writeSlow(ctxt, s, len);
}
inline void write(xmlSaveCtxtPtr ctxt, const char *s) noexcept {
    if (s != nullptr) write(ctxt, s, __builtin_strlen(s));
}
inline void write(xmlSaveCtxtPtr ctxt, const xmlChar *s) noexcept {
    write(ctxt, reinterpret_cast<const char *>(s));
}
// False, with an encoding error raised and the output in error, when the
// output's encoding cannot hold one of the n bytes' characters as they are:
// in a name, a comment, a processing instruction or a literal no reference
// can stand for it.
bool checkEncodable(xmlSaveCtxtPtr ctxt, const xmlChar *s, size_t n) noexcept;
// The first character of the n bytes that encoder h cannot write as it is
// (*len gets its length), or NULL when all fit or h is NULL; nothing is
// raised. The streaming writer asks this of comments, PIs and CDATA.
const xmlChar *firstUnencodable(xmlCharEncodingHandlerPtr h, const xmlChar *s, size_t n,
                                int *len) noexcept;
// checkEncodable over a whole name.
void checkName(xmlSaveCtxtPtr ctxt, const xmlChar *name) noexcept;
// checkEncodable over a DOCTYPE's public and system literals, where a
// reference would be read as it is written.
void checkLiterals(xmlSaveCtxtPtr ctxt, const xmlDtd *dtd) noexcept;
// Writes s when checkEncodable allows it (a comment's or a processing
// instruction's content, raw HTML text); nothing for NULL.
void writeChecked(xmlSaveCtxtPtr ctxt, const xmlChar *s) noexcept;
// A short NUL-terminated string (a name, a prefix): copied byte by byte
// while the gathered text has room, which costs less than measuring it first
// and copying it after.
inline void writeName(xmlSaveCtxtPtr ctxt, const xmlChar *name) noexcept {
    if (name == nullptr) return;
    const char *s = reinterpret_cast<const char *>(name);
    char *o = ctxt->pending + ctxt->pendingLen;
    char *const end = ctxt->pending + sizeof(ctxt->pending);
    unsigned char seen = 0;  // the high bit tells a name with non-ASCII characters
    while (o < end) {
        const char c = *s;
        if (c == 0) {
            ctxt->pendingLen = static_cast<size_t>(o - ctxt->pending);
            if (seen & 0x80) checkName(ctxt, name);
            return;
        }
        seen |= static_cast<unsigned char>(c);
        *o++ = c;
        ++s;
    }
    ctxt->pendingLen = sizeof(ctxt->pending);
    write(ctxt, s);
    checkName(ctxt, name);
}
// The prefix of the namespace and ":" when it has one, then the name.
inline void writeQName(xmlSaveCtxtPtr ctxt, const xmlNs *ns, const xmlChar *name) noexcept {
    if (ns != nullptr && ns->prefix != nullptr) {
        writeName(ctxt, ns->prefix);
        write(ctxt, ":", 1);
    }
    writeName(ctxt, name);
}

xmlSaveCtxtPtr createContext(const char *encoding, int options) noexcept;
void destroyContext(xmlSaveCtxtPtr ctxt) noexcept;
void prepareContext(xmlSaveCtxtPtr ctxt) noexcept;
// 0, or -1 when the name has no handler or the conversion buffer cannot be made.
int useEncoding(xmlOutputBufferPtr out, const char *name) noexcept;
// Removes an encoder that useEncoding installed for one run.
void dropEncoding(xmlOutputBufferPtr out) noexcept;
// Marks the output in error when its staging buffer refused an append.
void checkStaging(xmlOutputBufferPtr out) noexcept;
// A newline, then the context's level plus extra in indent units.
void writeNewlineIndent(xmlSaveCtxtPtr ctxt, int extra) noexcept;
// Writes min(n, units) indent units (nothing for n <= 0).
void writeIndent(xmlSaveCtxtPtr ctxt, int n) noexcept;

// ---- the escape module (save/escape.cpp) ----------------------------------

// Raises a report of the output domain: code 1400, 1401 or 1403 (extra: the
// encoding name).
void reportError(int code, xmlNodePtr node, const char *extra = nullptr) noexcept;
// The default text escaper (xmlSaveCharEscapeFunc contract).
int escapeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept;
// Appends str escaped as an attribute value.
void escapeAttrValue(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *str) noexcept;
// An attribute value's text, escaped into the gathered text.
void writeAttrText(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *text) noexcept;
// Text through the context's escaping; a text that cannot be escaped leaves
// the output buffer in error (1400/1401 reported), so that no flush or close
// passes the output off as whole.
void writeText(xmlSaveCtxtPtr ctxt, const xmlChar *text) noexcept;
// Text of an HTML text node, escaped as the HTML entity encoder does it; a
// text that cannot be escaped for want of memory leaves the output in error.
void writeHtmlText(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node) noexcept;
// "<![CDATA[", the content, "]]>", split where the content holds "]]>",
// and around each character the output's encoding cannot hold, which goes
// between the sections as text.
void writeCdata(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept;
// A value in quotes: double quotes, single ones when it holds a double
// quote and no single one, else double quotes with &quot;; NULL as "".
void writeQuoted(xmlSaveCtxtPtr ctxt, const xmlChar *value) noexcept;

// ---- the XML and XHTML writers (save/xml_write.cpp, save/xhtml_write.cpp) -

void writeNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
void writeXhtmlNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
// 0, or -1 for a node that is not a document or an encoding that cannot be used.
int writeDocument(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) noexcept;
void writeAttr(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
void writeAttrValue(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
// Without a context the declaration goes to out at once.
void writeNsDecl(xmlOutputBufferPtr out, xmlNsPtr ns, xmlSaveCtxtPtr ctxt) noexcept;
// "&name;" of an entity reference.
void writeEntityRef(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept;
// "<!--", the content, "-->"; nothing for NULL content.
void writeComment(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept;
// Any node that the node writers neither descend into nor indent: a
// document, a DTD, a declaration, a namespace declaration, an attribute, a
// text, CDATA or entity-reference node; nothing for other kinds.
void writeFlatNode(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept;

// The indentation state that the XML and XHTML writers share: one walk's.
class IndentingWriter {
protected:
    explicit IndentingWriter(xmlSaveCtxtPtr ctxt) noexcept
        : ctxt_(ctxt), indentTree_(xmlIndentTreeOutput != 0), formatAtEntry_(ctxt->format) {}
    // The indent before a node that starts a line of its own.
    void indentBefore(bool isRoot) noexcept {
        if (!isRoot && ctxt_->format == 1 && indentTree_) writeIndent(ctxt_, ctxt_->level);
    }
    // An element whose children hold text is written without formatting.
    void unformat(xmlNodePtr element) noexcept {
        ctxt_->format = 0;
        unformatted_ = element;
    }
    // The end tag after an element's children; breakInTag: the line break
    // of format mode 2 before its ">".
    void leaveElement(xmlNodePtr cur, bool breakInTag) noexcept {
        if (ctxt_->level > 0) ctxt_->level--;
        if (ctxt_->format == 1 && indentTree_) writeIndent(ctxt_, ctxt_->level);
        write(ctxt_, "</", 2);
        writeQName(ctxt_, cur->ns, cur->name);
        if (breakInTag && ctxt_->format == 2) writeNewlineIndent(ctxt_, 0);
        write(ctxt_, ">", 1);
        if (cur == unformatted_) {
            ctxt_->format = formatAtEntry_;
            unformatted_ = nullptr;
        }
    }

    xmlSaveCtxtPtr ctxt_;
    // Read once: the setting is per thread and each read looks the thread up.
    const bool indentTree_;
    const int formatAtEntry_;
    xmlNodePtr unformatted_ = nullptr;
};

// ---- the HTML writer (save/html_save.cpp, save/html_save_entry.cpp) -------

// Writes root and its subtree through ctxt's gathering buffer (ctxt->output
// set); the caller flushes.
void writeHtmlTree(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root, int format) noexcept;
// The meta declaration's charset cut at its end (';', blanks, quotes), as a
// new string for encoder lookup (*name NULL when the document declares
// none). False, reported, when the copy cannot be made.
bool metaEncodingName(xmlDocPtr doc, xmlChar **name) noexcept;
// The XML save functions' route for HTML.
int saveAsHtml(xmlSaveCtxtPtr ctxt, xmlNodePtr node, bool wholeDocument) noexcept;

// ---- the node walker ------------------------------------------------------

// What a writer does with a node it has entered.
enum class Step {
    Leaf,     // written whole: go on with the next node
    Descend,  // its start is written: its children follow, then leave()
    Apart,    // a subtree whose links disagree with the walk: a walk of its own
};

// The one walk over a subtree, for every writer: no recursion, so depth
// costs no stack. Writer gives
//   Writer(ctxt, args...)                  per walk (the state of one walk),
//   Step enter(xmlNodePtr node, bool linked, bool isRoot)
//       linked: the node's parent link leads to where the walk came from,
//   void after(xmlNodePtr node)            after a node that is not the root,
//       before its next sibling or its parent's end,
//   void leave(xmlNodePtr node)            after the children of a node it
//       descended into,
//   bool stopped()                         true ends the walk at once.
// A subtree whose parent links do not lead back to where the walk came from
// is written by a walk of its own, so that climbing out of it cannot leave
// the subtree.
template <class Writer, class... Args>
void walkTree(xmlSaveCtxtPtr ctxt, xmlNodePtr root, const Args &...args) noexcept {
    Writer w(ctxt, args...);
    xmlNodePtr cur = root;
    xmlNodePtr parent = root->parent;
    for (;;) {
        const Step step = w.enter(cur, cur->parent == parent, cur == root);
        if (w.stopped()) return;
        if (step == Step::Descend && cur->children != nullptr) {
            parent = cur;
            cur = cur->children;
            continue;
        }
        if (step == Step::Apart) {
            walkTree<Writer>(ctxt, cur, args...);
            if (w.stopped()) return;
        }
        // After a node: its next sibling, or up through the closed parents.
        for (;;) {
            if (cur == root) return;
            w.after(cur);
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            cur = parent;
            if (cur == nullptr) return;
            parent = cur->parent;
            w.leave(cur);
        }
    }
}

}  // namespace ostrel2::save

#endif  // OSTREL2_SAVE_SAVE_INTERNAL_H
