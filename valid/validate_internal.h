// Helpers shared by the validation files: the element-state record of push
// validation, declaration lookups, qualified names and the loader of
// external subsets.
#ifndef OSTREL2_VALID_VALIDATE_INTERNAL_H
#define OSTREL2_VALID_VALIDATE_INTERNAL_H

#include <cstddef>

#include <ostrel2/regexp.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

// One open element of push validation (the array behind xmlValidCtxt's
// vstateTab).
struct xmlValidState {
    xmlElement *elemDecl;    // NULL when the element is not declared
    xmlNode *node;           // the element the caller pushed
    xmlRegExecCtxt *exec;    // running content model, ELEMENT declarations only
};

namespace ostrel2 {

// The compiled content model of an element declaration, as published by
// xmlValidBuildContentModel (an acquire load, so that a model built by
// another thread is seen whole); NULL when none was built yet.
inline xmlRegexpPtr validPublishedModel(const xmlElement *decl) noexcept {
    return __atomic_load_n(&decl->contModel, __ATOMIC_ACQUIRE);
}

// Attribute-value normalisation for the non-CDATA types, in place: leading
// and trailing spaces dropped, runs of spaces folded into one. The parser
// applies it to values and defaults as it reads them, validation to values
// in the tree.
void collapseAttrSpaces(xmlChar *s) noexcept;

// The declaration of elem: (name, prefix) in the internal then the external
// subset when the element's namespace has a prefix, then by its plain name in
// the internal then the external subset. *extsubset tells whether it came
// from the external subset. None: error 534 and NULL.
xmlElementPtr validElemDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                            bool *extsubset) noexcept;

// Declaration lookups answering as xmlGetDtdQElementDesc,
// xmlGetDtdElementDesc, xmlGetDtdQAttrDesc and xmlGetDtdAttrDesc do. The
// tables remember entries asked for by their own (interned) key strings:
// an element's name and the names of its attributes are then found again
// without hashing.
xmlElementPtr validElementDescQ(xmlDtdPtr dtd, const xmlChar *name,
                                const xmlChar *prefix) noexcept;
xmlElementPtr validElementDesc(xmlDtdPtr dtd, const xmlChar *name) noexcept;
xmlAttributePtr validAttrDescQ(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name,
                               const xmlChar *prefix) noexcept;
xmlAttributePtr validAttrDesc(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name) noexcept;

// "prefix:name" (or name alone without prefix) in buf when it fits in room
// bytes, else in a new allocation; NULL when that fails. The caller frees a
// result that is neither name nor buf.
xmlChar *validQName(const xmlChar *name, const xmlChar *prefix, xmlChar *buf,
                    size_t room) noexcept;
void validFreeQName(xmlChar *q, const xmlChar *name, const xmlChar *buf) noexcept;

// True when the qualified name written as qname (prefix ":" local, or local)
// is the name prefix ":" name (or name alone). The whole prefix takes part:
// "p:x" is not "pq:x".
bool validQNameIs(const xmlChar *qname, const xmlChar *prefix, const xmlChar *name) noexcept;

// Searches the choice chain of a mixed content model for the element named
// qname; reports a broken chain (519). 1 found, 0 not.
int validMixedAllows(xmlValidCtxtPtr ctxt, const xmlElementContent *model,
                     const xmlChar *qname) noexcept;

// The entity, ENTITIES and notation references of a value of the given
// type; 1 when they resolve, else 0 (reported, node: the document).
int validReferences(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *name,
                    xmlAttributeType type, const xmlChar *value) noexcept;

// The declaration of attr on elem, looked up as attribute validation does
// (qualified element name first, internal subset first); NULL when none.
xmlAttributePtr validAttrDecl(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) noexcept;

// Frees the executions of element states still open (a caller that did not
// pop every element) and empties the stack.
void validFreeStates(xmlValidCtxtPtr ctxt) noexcept;

// Ends push validation of a stream stopped part-way: the elements still
// open are popped as xmlValidatePopElement pops them (content that stops
// short is reported), and the state array is freed, so the context can
// start another stream.
void validCloseStates(xmlValidCtxtPtr ctxt) noexcept;

// Loads the external subset named by a DOCTYPE (public identifier, resolved
// system identifier); NULL when it cannot be loaded.
xmlDtdPtr validLoadExternalSubset(const xmlChar *publicId, const xmlChar *systemId) noexcept;



// Space, tab, line feed or carriage return.
inline bool validIsBlank(xmlChar c) noexcept {
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

// The document has an internal or an external subset.
inline bool validHasSubset(const xmlDoc *doc) noexcept {
    return doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr);
}

}  // namespace ostrel2

#endif  // OSTREL2_VALID_VALIDATE_INTERNAL_H
