// The plumbing of every fragment parse (entity content, external parsed
// entities, balanced chunks, chunks in the context of a node): a
// sub-context that borrows a parent's dictionary, tables and handler and
// gives them back before it is freed, the temporary document that shares a
// real document's subsets, the "pseudoroot" element that collects the
// fragment's nodes, and the checks and result once the content is read.
#ifndef OSTREL2_PARSER_SUBPARSE_INTERNAL_H
#define OSTREL2_PARSER_SUBPARSE_INTERNAL_H

#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

namespace ostrel2::subparse {

// Deepest entity nesting a fragment parse accepts (without and with the
// huge option).
inline constexpr int kMaxFragmentDepth = 40;
inline constexpr int kMaxFragmentDepthHuge = 100;

// 0 when the sub-context stayed well-formed, else its error number (1 when
// none was recorded). A memory failure counts as a failure even where the
// well-formed flag did not hear of it.
int fragmentResult(const xmlParserCtxt *sub) noexcept;

// After the content driver returns: "</" at the cursor is fatal error 85,
// anything else left is fatal error 86, and a current node other than
// expected (an element the fragment left open) is fatal error 85.
void checkFragmentEnd(xmlParserCtxt *sub, const xmlNode *expected) noexcept;

// The sub-context uses dict in place of its own (freed), with a reference
// when reference is true (otherwise detach it with returnDict before the
// sub-context is freed), and interns "xml", "xmlns" and the XML namespace
// name in it.
void useDict(xmlParserCtxt *sub, xmlDict *dict, bool reference) noexcept;
// Clears a dictionary borrowed without a reference.
void returnDict(xmlParserCtxt *sub, const xmlDict *dict) noexcept;

// A document made by the parser (version "1.0", property 64) that shares
// real's subsets (and namespace list when shareNs) and holds dict with a
// reference (dict may be NULL, real too). NULL on allocation failure.
xmlDoc *newTempDoc(xmlDoc *real, xmlDict *dict, bool shareNs) noexcept;
// Clears what newTempDoc shared, then frees the document.
void releaseTempDoc(xmlDoc *tmp) noexcept;

// Makes the "pseudoroot" element in holder, appends it to holder's
// children and pushes it on the sub-context's node stack; its document
// link then names owner (when not NULL). NULL after a failure, with
// nothing left behind.
xmlNode *addPseudoRoot(xmlParserCtxt *sub, xmlDoc *holder, xmlDoc *owner) noexcept;

// Detaches the pseudo-root's children as a list whose parent links are
// cleared; the pseudo-root is left empty.
xmlNode *takeFragment(xmlNode *root) noexcept;

// Unlinks the pseudo-root and frees it with whatever it still holds.
void dropPseudoRoot(xmlNode *root) noexcept;

// The parent hears of the sub-context's failure: not well-formed, its
// error number and a copy of its last error.
void passFailure(xmlParserCtxt *parent, xmlParserCtxt *sub) noexcept;

// Lends a handler to a context for the length of a parse: the context's
// own copy is set aside and put back by restore (or at scope exit), so
// the context never frees a handler it does not own.
class HandlerLoan {
public:
    HandlerLoan() = default;
    HandlerLoan(const HandlerLoan &) = delete;
    HandlerLoan &operator=(const HandlerLoan &) = delete;
    ~HandlerLoan() { restore(); }

    void lend(xmlParserCtxt *ctxt, xmlSAXHandler *sax) noexcept {
        restore();
        ctxt_ = ctxt;
        own_ = ctxt->sax;
        ctxt->sax = sax;
    }
    void restore() noexcept {
        if (ctxt_ != nullptr) ctxt_->sax = own_;
        ctxt_ = nullptr;
    }

private:
    xmlParserCtxt *ctxt_ = nullptr;
    xmlSAXHandler *own_ = nullptr;
};

// Parses an internal entity's text as content in the setting of parent
// (its document, dictionary, namespaces in scope, handler and tables);
// userData goes to the callbacks (NULL: the sub-context itself). *list,
// when given, receives the top-level nodes with no parent. 0 when
// well-formed, else the sub-context's error number; 1 for a NULL text or
// a failed set-up; 27 when no sub-context can be made.
int parseEntityChunk(xmlParserCtxt *parent, const xmlChar *text,
                     void *userData, xmlNode **list);

// Parses the external parsed entity named by URL and ID as content of doc,
// in the setting of parent when given, at entity depth depth. Results as
// above, and 89 past the nesting limit.
int parseExternalContent(xmlDoc *doc, xmlParserCtxt *parent,
                         xmlSAXHandler *sax, void *userData,
                         int depth, const xmlChar *URL,
                         const xmlChar *ID, xmlNode **list);

// Steps after a general entity reference in content was read: the first
// use parses the entity's content (and keeps its nodes), every use runs the
// amplification check, then the reference or the nodes are delivered.
void handleEntityInContent(xmlParserCtxt *ctxt, xmlEntity *ent);

}  // namespace ostrel2::subparse

#endif  // OSTREL2_PARSER_SUBPARSE_INTERNAL_H
