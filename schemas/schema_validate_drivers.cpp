// The sources that drive the validator: a document tree (or one element
// of it), a parser into whose SAX2 handler the validator is spliced, and a
// byte stream or file parsed on the fly through that splice.
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>
#include <ostrel2/entities.h>
#include <ostrel2/schemas.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/io.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/valid.h>

#include "core/init_internal.h"
#include "schemas/schemas_internal.h"


using namespace ostrel2;
using namespace ostrel2::schemas;

namespace {

constexpr unsigned int kPlugMagic = 0xDC43BA21;

const char *const kEntityMessage =
    "there is at least one entity reference in the node-tree currently being validated. "
    "Processing of entities with this XML Schema processor is not supported (yet). Please "
    "substitute entities before validation.";

// ---- Tree walk -------------------------------------------------------------------

// Pushes the element and its attributes, then runs the element steps: 0, a
// validity code, or -1.
int startTreeElement(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr node) noexcept {
    vctxt->depth++;
    xmlSchemaNodeInfo *ielem = freshElemInfo(vctxt);
    if (ielem == nullptr) {
        internalError(vctxt, "xmlSchemaVDocWalk", "calling xmlSchemaGetFreshElemInfo()");
        return -1;
    }
    vctxt->inode = ielem;
    ielem->node = node;
    ielem->nodeLine = static_cast<int>(node->line);
    ielem->localName = node->name;
    ielem->nsName = node->ns != nullptr ? node->ns->href : nullptr;
    ielem->flags |= kInfoEmpty;
    vctxt->nbAttrInfos = 0;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        // A value of one text node is read where it is; others are joined.
        xmlNodePtr only = attr->children;
        bool single = only != nullptr && only->next == nullptr && only->type == XML_TEXT_NODE &&
                      only->content != nullptr;
        xmlChar *value = single ? only->content : xmlNodeListGetString(attr->doc, attr->children, 1);
        if (pushAttribute(vctxt, reinterpret_cast<xmlNodePtr>(attr), ielem->nodeLine, attr->name,
                          attr->ns != nullptr ? attr->ns->href : nullptr, value, !single) < 0) {
            internalError(vctxt, "xmlSchemaVDocWalk", "calling xmlSchemaValidatorPushAttribute()");
            return -1;
        }
    }
    int ret = validateElem(vctxt);
    if (ret < 0) {
        internalError(vctxt, "xmlSchemaVDocWalk", "calling xmlSchemaValidateElem()");
        return -1;
    }
    return ret;
}

int leaveTreeElement(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr node) noexcept {
    if (vctxt->inode == nullptr || vctxt->inode->node != node) {
        internalError(vctxt, "xmlSchemaVDocWalk", "element position mismatch");
        return -1;
    }
    if (validatorPopElem(vctxt) < 0) {
        internalError(vctxt, "xmlSchemaVDocWalk", "calling xmlSchemaValidatorPopElem()");
        return -1;
    }
    return 0;
}

// Document order without recursion: the tree's own links are the stack.
int docWalk(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlNodePtr root = vctxt->validationRoot;
    if (root == nullptr && vctxt->doc != nullptr) root = xmlDocGetRootElement(vctxt->doc);
    if (root == nullptr) {
        validityError(vctxt, XML_ERR_ERROR, 1, nullptr, "The document has no document element");
        return 1;
    }
    vctxt->depth = -1;
    vctxt->validationRoot = root;
    xmlNodePtr node = root;
    while (node != nullptr) {
        bool enter = false;
        if (vctxt->skipDepth != -1 && vctxt->depth >= vctxt->skipDepth) {
            // passed over with its subtree
        } else if (node->type == XML_ELEMENT_NODE) {
            int ret = startTreeElement(vctxt, node);
            if (ret < 0) return -1;
            if (ret == 0 && !(vctxt->skipDepth != -1 && vctxt->depth >= vctxt->skipDepth) &&
                node->children != nullptr) {
                enter = true;
            } else {
                if (leaveTreeElement(vctxt, node) < 0) return -1;
                if (node == root) break;
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (vctxt->inode != nullptr) {
                vctxt->inode->flags &= ~kInfoEmpty;
                if (pushText(vctxt, node->type, node->content, -1, false) < 0) {
                    internalError(vctxt, "xmlSchemaVDocWalk", "calling xmlSchemaVPushText()");
                    return -1;
                }
            }
        } else if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_NODE) {
            internalError(vctxt, "xmlSchemaVDocWalk", kEntityMessage);
            return -1;
        }
        if (enter) {
            node = node->children;
            continue;
        }
        // Next sibling, or leave the parents that have none.
        while (node->next == nullptr) {
            node = node->parent;
            if (node == nullptr) return -1;
            if (node->type == XML_ELEMENT_NODE) {
                if (leaveTreeElement(vctxt, node) < 0) return -1;
            }
            if (node == root) return 0;
        }
        if (node == root) break;
        node = node->next;
    }
    return 0;
}

// One run: prepare, walk or parse, finish; the run's verdict.
int runValidation(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (prepareRun(vctxt) < 0) {
        finishRun(vctxt);
        return -1;
    }
    int ret;
    if (vctxt->doc != nullptr) {
        ret = docWalk(vctxt) < 0 ? -1 : vctxt->err;
    } else if (vctxt->reader != nullptr) {
        // the reader validates node by node
        ret = vctxt->err;
    } else if (vctxt->sax != nullptr && vctxt->parserCtxt != nullptr) {
        xmlParserCtxtPtr pctxt = vctxt->parserCtxt;
        int r = xmlParseDocument(pctxt);
        if (vctxt->err == -1)
            ret = -1;
        else if (r != 0 && !pctxt->wellFormed)
            ret = pctxt->errNo != 0 ? pctxt->errNo : 1;
        else
            ret = vctxt->err;
    } else {
        internalError(vctxt, "xmlSchemaVStart", "no instance to validate");
        ret = -1;
    }
    finishRun(vctxt);
    return ret;
}

// ---- The validator's SAX handlers --------------------------------------------------------

bool skipping(xmlSchemaValidCtxtPtr vctxt) noexcept {
    return vctxt->skipDepth != -1 && vctxt->depth >= vctxt->skipDepth;
}

// After an internal failure the run is over: the validator's records may
// be half pushed, and a caller's own parser, which the validator cannot
// stop, goes on sending the document's events.
bool outOfRun(xmlSchemaValidCtxtPtr vctxt) noexcept { return vctxt->err == -1; }

void saxInternal(xmlSchemaValidCtxtPtr vctxt, const char *function, const char *step) noexcept {
    internalError(vctxt, function, step);
    vctxt->err = -1;
    if (vctxt->parserCtxt != nullptr) xmlStopParser(vctxt->parserCtxt);
}

// Copies value to out replacing every "&#38;" by "&", then a NUL: at most
// the raw length plus one bytes. Returns the end of the copy (its NUL).
// A parser that does not substitute entities hands a character reference
// to '&' over as "&#38;", so any other '&' starts a reference it left in
// the value: *reference tells.
xmlChar *decodeAmpersands(const xmlChar *value, const xmlChar *end, xmlChar *out,
                          bool *reference) noexcept {
    const xmlChar *p = value;
    while (p < end) {
        const void *amp = std::memchr(p, '&', static_cast<size_t>(end - p));
        const xmlChar *stop = amp != nullptr ? static_cast<const xmlChar *>(amp) : end;
        std::memcpy(out, p, static_cast<size_t>(stop - p));
        out += stop - p;
        p = stop;
        if (p == end) break;
        if (end - p >= 5 && std::memcmp(p, "&#38;", 5) == 0) {
            *out++ = '&';
            p += 5;
        } else {
            *reference = true;
            *out++ = *p++;
        }
    }
    *out = 0;
    return out;
}

// Room for the decoded values of one element's attributes: the context's
// buffer, grown when needed; NULL when out of memory.
xmlChar *attributeText(xmlSchemaValidCtxtPtr vctxt, int nbAttributes,
                       const xmlChar **attributes) noexcept {
    size_t need = 0;
    for (int i = 0; i < nbAttributes; i++) {
        const xmlChar **a = attributes + 5 * i;
        need += static_cast<size_t>(a[4] - a[3]) + 1;
    }
    if (need <= vctxt->attrTextSize) return vctxt->attrText;
    size_t size = vctxt->attrTextSize > 0 ? vctxt->attrTextSize : 256;
    while (size < need) size *= 2;
    auto *grown = static_cast<xmlChar *>(xmlRealloc(vctxt->attrText, size));
    if (grown == nullptr) return nullptr;
    vctxt->attrText = grown;
    vctxt->attrTextSize = size;
    return grown;
}

// The name the validator knows a node by. A prefix bound to no namespace
// stays part of the name, as the tree builder keeps it: such a node is in
// no namespace and named "prefix:local", never taken for the unprefixed
// local name. NULL when out of memory.
const xmlChar *nameOf(xmlSchemaValidCtxtPtr vctxt, const xmlChar *localname,
                      const xmlChar *prefix, const xmlChar *URI) noexcept {
    if (prefix == nullptr || URI != nullptr) return localname;
    return xmlDictQLookup(vctxt->dict, prefix, localname);
}

// Without substitution the entity's content never reaches the validator,
// so the document must not pass: an internal error, once per run.
void reportUnseenEntity(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->err == XML_SCHEMAV_INTERNAL) return;
    internalError(vctxt, "xmlSchemaSAXHandleReference", kEntityMessage);
}

// The event after a reference to an external parsed entity tells whether
// the parser read it: its content is being delivered, or was, or never
// will be.
void settlePendingEntity(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlEntity *ent = vctxt->pendingEntity;
    if (ent == nullptr) return;
    vctxt->pendingEntity = nullptr;
    if ((ent->flags & (XML_ENT_PARSED | XML_ENT_EXPANDING)) == 0 && !skipping(vctxt))
        reportUnseenEntity(vctxt);
}

void saxStartElement(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                     const xmlChar *URI, int nbNamespaces, const xmlChar **namespaces,
                     int nbAttributes, int nbDefaulted, const xmlChar **attributes) {
    auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctx);
    if (outOfRun(vctxt)) return;
    settlePendingEntity(vctxt);
    vctxt->depth++;
    if (skipping(vctxt)) return;
    localname = nameOf(vctxt, localname, prefix, URI);
    if (localname == nullptr) {
        validityErrMemory(vctxt, "allocating an element name");
        saxInternal(vctxt, "xmlSchemaSAXHandleStartElementNs",
                    "calling xmlSchemaValidatorPushElem()");
        return;
    }
    xmlSchemaNodeInfo *ielem = freshElemInfo(vctxt);
    if (ielem == nullptr) {
        saxInternal(vctxt, "xmlSchemaSAXHandleStartElementNs",
                    "calling xmlSchemaValidatorPushElem()");
        return;
    }
    vctxt->inode = ielem;
    vctxt->nbAttrInfos = 0;
    ielem->nodeLine = vctxt->parserCtxt != nullptr && vctxt->parserCtxt->input != nullptr
                          ? vctxt->parserCtxt->input->line
                          : 0;
    ielem->localName = localname;
    ielem->nsName = URI;
    ielem->flags |= kInfoEmpty;
    if (nbNamespaces > 0) {
        if (ielem->sizeNsBindings < nbNamespaces) {
            int size = ielem->sizeNsBindings == 0 ? 5 : ielem->sizeNsBindings;
            while (size < nbNamespaces) size *= 2;
            auto *grown = static_cast<const xmlChar **>(
                xmlRealloc(ielem->nsBindings, static_cast<size_t>(size) * 2 * sizeof(void *)));
            if (grown == nullptr) {
                validityErrMemory(vctxt, ielem->nsBindings == nullptr
                                             ? "allocating namespace bindings for SAX validation"
                                             : "re-allocating namespace bindings for SAX "
                                               "validation");
                saxInternal(vctxt, "xmlSchemaSAXHandleStartElementNs",
                            "calling xmlSchemaValidatorPushElem()");
                return;
            }
            ielem->nsBindings = grown;
            ielem->sizeNsBindings = size;
        }
        for (int i = 0; i < nbNamespaces; i++) {
            const xmlChar *ns = namespaces[2 * i + 1];
            ielem->nsBindings[2 * i] = namespaces[2 * i];
            ielem->nsBindings[2 * i + 1] = ns != nullptr && ns[0] == 0 ? nullptr : ns;
        }
        ielem->nbNsBindings = nbNamespaces;
    }
    // The values live in the context's buffer until the element's
    // attributes are cleared, at the end of its start.
    xmlChar *text = nbAttributes > 0 ? attributeText(vctxt, nbAttributes, attributes) : nullptr;
    if (nbAttributes > 0 && text == nullptr) {
        validityErrMemory(vctxt, "allocating string for decoded attribute");
        saxInternal(vctxt, "xmlSchemaSAXHandleStartElementNs",
                    "calling xmlSchemaValidatorPushAttribute()");
        return;
    }
    // Values come unsubstituted from a parser that does not substitute,
    // and defaults of the document type declaration from the validator's
    // own parser, which substitutes only after it. A caller's parser the
    // validator does not know: its values are decoded as from one that does
    // not substitute, but a '&' in them may be a character of the value.
    xmlParserCtxtPtr parser = vctxt->parserCtxt;
    const bool known = parser != nullptr;
    const bool specifiedRaw = !known || !parser->replaceEntities;
    const bool defaultedRaw = specifiedRaw || (vctxt->flags & kValidOwnParser);
    for (int i = 0; i < nbAttributes; i++) {
        const xmlChar **a = attributes + 5 * i;
        xmlChar *value = text;
        if (i < nbAttributes - nbDefaulted ? specifiedRaw : defaultedRaw) {
            bool reference = false;
            text = decodeAmpersands(a[3], a[4], text, &reference) + 1;
            // The value the reference stands for is not known here.
            if (reference && known) reportUnseenEntity(vctxt);
        } else {
            size_t n = static_cast<size_t>(a[4] - a[3]);
            std::memcpy(text, a[3], n);
            text[n] = 0;
            text += n + 1;
        }
        const xmlChar *name = nameOf(vctxt, a[0], a[1], a[2]);
        if (name == nullptr) validityErrMemory(vctxt, "allocating an attribute name");
        if (name == nullptr ||
            pushAttribute(vctxt, nullptr, ielem->nodeLine, name, a[2], value, false) < 0) {
            saxInternal(vctxt, "xmlSchemaSAXHandleStartElementNs",
                        "calling xmlSchemaValidatorPushAttribute()");
            return;
        }
    }
    if (validateElem(vctxt) < 0)
        saxInternal(vctxt, "xmlSchemaSAXHandleStartElementNs", "calling xmlSchemaValidateElem()");
    // Once the attributes are cleared, an outsized buffer goes.
    if (vctxt->nbAttrInfos == 0 && vctxt->attrTextSize > static_cast<size_t>(kKeptBufferSize)) {
        xmlFree(vctxt->attrText);
        vctxt->attrText = nullptr;
        vctxt->attrTextSize = 0;
    }
}

void saxEndElement(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                   const xmlChar *URI) {
    auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctx);
    if (outOfRun(vctxt)) return;
    settlePendingEntity(vctxt);
    if (vctxt->skipDepth != -1) {
        if (vctxt->depth > vctxt->skipDepth) {
            vctxt->depth--;
            return;
        }
        vctxt->skipDepth = -1;
    }
    // The start interned the same name: found, not added.
    if (prefix != nullptr && URI == nullptr) {
        const xmlChar *joined = xmlDictQLookup(vctxt->dict, prefix, localname);
        if (joined != nullptr) localname = joined;
    }
    if (vctxt->inode == nullptr || !xmlStrEqual(vctxt->inode->localName, localname) ||
        !xmlStrEqual(vctxt->inode->nsName, URI)) {
        internalError(vctxt, "xmlSchemaSAXHandleEndElementNs", "elem pop mismatch");
        if (vctxt->inode == nullptr) return;
    }
    if (validatorPopElem(vctxt) < 0)
        saxInternal(vctxt, "xmlSchemaSAXHandleEndElementNs", "calling xmlSchemaValidatorPopElem()");
}

void saxTextKind(xmlSchemaValidCtxtPtr vctxt, int kind, const xmlChar *ch, int len) {
    if (outOfRun(vctxt)) return;
    settlePendingEntity(vctxt);
    if (vctxt->depth < 0 || skipping(vctxt) || vctxt->inode == nullptr) return;
    vctxt->inode->flags &= ~kInfoEmpty;
    if (pushText(vctxt, kind, ch, len, true) < 0)
        saxInternal(vctxt, "xmlSchemaSAXHandleText", "calling xmlSchemaVPushText()");
}

void saxText(void *ctx, const xmlChar *ch, int len) {
    saxTextKind(static_cast<xmlSchemaValidCtxtPtr>(ctx), XML_TEXT_NODE, ch, len);
}

void saxCData(void *ctx, const xmlChar *ch, int len) {
    saxTextKind(static_cast<xmlSchemaValidCtxtPtr>(ctx), XML_CDATA_SECTION_NODE, ch, len);
}

// A reference the parser left unsubstituted.
void saxReference(void *ctx, const xmlChar *) {
    auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctx);
    if (outOfRun(vctxt)) return;
    settlePendingEntity(vctxt);
    if (skipping(vctxt)) return;
    reportUnseenEntity(vctxt);
}

// ---- Declarations for the validator's own parser ---------------------------------------
//
// A stream validated without a handler of the caller's is parsed by a
// parser of the validator's own, which must still read the document type
// declaration as any parse would: entities and attribute defaults of the
// internal subset are part of the document. The declarations go to the
// tree builder's declaration callbacks (they build a document holding the
// DTD alone), and the parser loads external entities and the external
// subset only where its options ask, through the entity loader, as it
// would for a plain parse.

xmlParserCtxtPtr ownParser(void *ctx) noexcept {
    return static_cast<xmlSchemaValidCtxtPtr>(ctx)->parserCtxt;
}

void ownStartDocument(void *ctx) {
    if (xmlParserCtxtPtr p = ownParser(ctx)) xmlSAX2StartDocument(p);
}
void ownInternalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *s) {
    if (xmlParserCtxtPtr p = ownParser(ctx)) xmlSAX2InternalSubset(p, n, e, s);
}
// The end of the document type declaration. From here on the parser
// substitutes entities: the validator checks the document as its
// references stand for, in content and attribute values alike. (Set any
// earlier, substitution would make the parser read external parameter
// entities of the internal subset that a plain parse leaves alone.)
void ownExternalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *s) {
    xmlParserCtxtPtr p = ownParser(ctx);
    if (p == nullptr) return;
    xmlSAX2ExternalSubset(p, n, e, s);
    p->replaceEntities = 1;
}
xmlParserInputPtr ownResolveEntity(void *ctx, const xmlChar *pub, const xmlChar *sys) {
    xmlParserCtxtPtr p = ownParser(ctx);
    return p != nullptr ? xmlSAX2ResolveEntity(p, pub, sys) : nullptr;
}
xmlEntityPtr ownGetEntity(void *ctx, const xmlChar *name) {
    auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctx);
    xmlParserCtxtPtr p = vctxt->parserCtxt;
    if (p == nullptr) return nullptr;
    xmlEntityPtr ent = xmlSAX2GetEntity(p, name);
    if (ent != nullptr && ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY && p->inSubset == 0 &&
        p->instate != XML_PARSER_ATTRIBUTE_VALUE && !outOfRun(vctxt)) {
        settlePendingEntity(vctxt);
        vctxt->pendingEntity = ent;
    }
    return ent;
}
xmlEntityPtr ownGetParameterEntity(void *ctx, const xmlChar *name) {
    xmlParserCtxtPtr p = ownParser(ctx);
    return p != nullptr ? xmlSAX2GetParameterEntity(p, name) : nullptr;
}
void ownEntityDecl(void *ctx, const xmlChar *n, int t, const xmlChar *pub, const xmlChar *sys,
                   xmlChar *c) {
    if (xmlParserCtxtPtr p = ownParser(ctx)) xmlSAX2EntityDecl(p, n, t, pub, sys, c);
}
void ownUnparsedEntityDecl(void *ctx, const xmlChar *n, const xmlChar *pub, const xmlChar *sys,
                           const xmlChar *notation) {
    if (xmlParserCtxtPtr p = ownParser(ctx)) xmlSAX2UnparsedEntityDecl(p, n, pub, sys, notation);
}
void ownNotationDecl(void *ctx, const xmlChar *n, const xmlChar *pub, const xmlChar *sys) {
    if (xmlParserCtxtPtr p = ownParser(ctx)) xmlSAX2NotationDecl(p, n, pub, sys);
}
void ownAttributeDecl(void *ctx, const xmlChar *e, const xmlChar *f, int t, int d,
                      const xmlChar *v, xmlEnumerationPtr tree) {
    if (xmlParserCtxtPtr p = ownParser(ctx))
        xmlSAX2AttributeDecl(p, e, f, t, d, v, tree);
    else
        xmlFreeEnumeration(tree);
}
void ownElementDecl(void *ctx, const xmlChar *n, int t, xmlElementContentPtr c) {
    if (xmlParserCtxtPtr p = ownParser(ctx)) xmlSAX2ElementDecl(p, n, t, c);
}

void addDeclarationHandlers(xmlSAXHandler *h) noexcept {
    h->startDocument = ownStartDocument;
    h->internalSubset = ownInternalSubset;
    h->externalSubset = ownExternalSubset;
    h->resolveEntity = ownResolveEntity;
    h->getEntity = ownGetEntity;
    h->getParameterEntity = ownGetParameterEntity;
    h->entityDecl = ownEntityDecl;
    h->unparsedEntityDecl = ownUnparsedEntityDecl;
    h->notationDecl = ownNotationDecl;
    h->attributeDecl = ownAttributeDecl;
    h->elementDecl = ownElementDecl;
}

// ---- Forwarding callbacks of the plug ------------------------------------------------------

xmlSchemaSAXPlugPtr plugOf(void *ctx) noexcept { return static_cast<xmlSchemaSAXPlugPtr>(ctx); }

#define OLD(name) (plugOf(ctx)->user_sax != nullptr ? plugOf(ctx)->user_sax->name : nullptr)
#define UDATA (plugOf(ctx)->user_data)

void fwInternalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *s) {
    if (OLD(internalSubset)) OLD(internalSubset)(UDATA, n, e, s);
}
void fwExternalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *s) {
    if (OLD(externalSubset)) OLD(externalSubset)(UDATA, n, e, s);
}
int fwIsStandalone(void *ctx) { return OLD(isStandalone) ? OLD(isStandalone)(UDATA) : 0; }
int fwHasInternalSubset(void *ctx) {
    return OLD(hasInternalSubset) ? OLD(hasInternalSubset)(UDATA) : 0;
}
int fwHasExternalSubset(void *ctx) {
    return OLD(hasExternalSubset) ? OLD(hasExternalSubset)(UDATA) : 0;
}
xmlParserInputPtr fwResolveEntity(void *ctx, const xmlChar *p, const xmlChar *s) {
    return OLD(resolveEntity) ? OLD(resolveEntity)(UDATA, p, s) : nullptr;
}
xmlEntityPtr fwGetEntity(void *ctx, const xmlChar *n) {
    return OLD(getEntity) ? OLD(getEntity)(UDATA, n) : nullptr;
}
xmlEntityPtr fwGetParameterEntity(void *ctx, const xmlChar *n) {
    return OLD(getParameterEntity) ? OLD(getParameterEntity)(UDATA, n) : nullptr;
}
void fwEntityDecl(void *ctx, const xmlChar *n, int t, const xmlChar *p, const xmlChar *s,
                  xmlChar *c) {
    if (OLD(entityDecl)) OLD(entityDecl)(UDATA, n, t, p, s, c);
}
void fwNotationDecl(void *ctx, const xmlChar *n, const xmlChar *p, const xmlChar *s) {
    if (OLD(notationDecl)) OLD(notationDecl)(UDATA, n, p, s);
}
void fwAttributeDecl(void *ctx, const xmlChar *e, const xmlChar *f, int t, int d,
                     const xmlChar *v, xmlEnumerationPtr tree) {
    if (OLD(attributeDecl))
        OLD(attributeDecl)(UDATA, e, f, t, d, v, tree);
    else
        xmlFreeEnumeration(tree);
}
void fwElementDecl(void *ctx, const xmlChar *n, int t, xmlElementContentPtr c) {
    if (OLD(elementDecl)) OLD(elementDecl)(UDATA, n, t, c);
}
void fwUnparsedEntityDecl(void *ctx, const xmlChar *n, const xmlChar *p, const xmlChar *s,
                          const xmlChar *nn) {
    if (OLD(unparsedEntityDecl)) OLD(unparsedEntityDecl)(UDATA, n, p, s, nn);
}
void fwSetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc) {
    if (OLD(setDocumentLocator)) OLD(setDocumentLocator)(UDATA, loc);
}
void fwStartDocument(void *ctx) {
    if (OLD(startDocument)) OLD(startDocument)(UDATA);
}
void fwEndDocument(void *ctx) {
    if (OLD(endDocument)) OLD(endDocument)(UDATA);
}
void fwProcessingInstruction(void *ctx, const xmlChar *t, const xmlChar *d) {
    if (OLD(processingInstruction)) OLD(processingInstruction)(UDATA, t, d);
}
void fwComment(void *ctx, const xmlChar *v) {
    if (OLD(comment)) OLD(comment)(UDATA, v);
}
// The parser's warnings and errors do not reach the application's
// callbacks under the plug.
void fwWarning(void *ctx, const char *, ...) {
    if (OLD(warning)) unimplemented("xmlschemas", __LINE__);
}
void fwError(void *ctx, const char *, ...) {
    if (OLD(error)) unimplemented("xmlschemas", __LINE__);
}
void fwFatalError(void *ctx, const char *, ...) {
    if (OLD(fatalError)) unimplemented("xmlschemas", __LINE__);
}
void fwCharacters(void *ctx, const xmlChar *ch, int len) {
    if (OLD(characters)) OLD(characters)(UDATA, ch, len);
    if (plugOf(ctx)->ctxt != nullptr) saxText(plugOf(ctx)->ctxt, ch, len);
}
void fwIgnorableWhitespace(void *ctx, const xmlChar *ch, int len) {
    if (OLD(ignorableWhitespace)) OLD(ignorableWhitespace)(UDATA, ch, len);
    if (plugOf(ctx)->ctxt != nullptr) saxText(plugOf(ctx)->ctxt, ch, len);
}
void fwCData(void *ctx, const xmlChar *ch, int len) {
    if (OLD(cdataBlock)) OLD(cdataBlock)(UDATA, ch, len);
    if (plugOf(ctx)->ctxt != nullptr) saxCData(plugOf(ctx)->ctxt, ch, len);
}
void fwReference(void *ctx, const xmlChar *name) {
    if (OLD(reference)) OLD(reference)(UDATA, name);
    if (plugOf(ctx)->ctxt != nullptr) saxReference(plugOf(ctx)->ctxt, name);
}
void fwStartElementNs(void *ctx, const xmlChar *l, const xmlChar *p, const xmlChar *u, int nn,
                      const xmlChar **ns, int na, int nd, const xmlChar **a) {
    if (OLD(startElementNs)) OLD(startElementNs)(UDATA, l, p, u, nn, ns, na, nd, a);
    if (plugOf(ctx)->ctxt != nullptr) saxStartElement(plugOf(ctx)->ctxt, l, p, u, nn, ns, na, nd, a);
}
void fwEndElementNs(void *ctx, const xmlChar *l, const xmlChar *p, const xmlChar *u) {
    if (OLD(endElementNs)) OLD(endElementNs)(UDATA, l, p, u);
    if (plugOf(ctx)->ctxt != nullptr) saxEndElement(plugOf(ctx)->ctxt, l, p, u);
}

#undef OLD
#undef UDATA

// The stream locator: the parser's current input.
int streamLocator(void *ctx, const char **file, unsigned long *line) {
    if (file == nullptr && line == nullptr) return -1;
    if (file != nullptr) *file = nullptr;
    if (line != nullptr) *line = 0;
    auto *pctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (pctxt == nullptr || pctxt->input == nullptr) return -1;
    if (file != nullptr) *file = pctxt->input->filename;
    if (line != nullptr) *line = static_cast<unsigned long>(pctxt->input->line);
    return 0;
}

// The stream locator reads the parser context, which dies with the run: a
// report made after it (a later tree run on the same context) must not ask
// it.
void forgetStreamLocator(xmlSchemaValidCtxtPtr vctxt, xmlParserCtxtPtr pctxt) noexcept {
    if (vctxt->locFunc == streamLocator && vctxt->locCtxt == pctxt) {
        vctxt->locFunc = nullptr;
        vctxt->locCtxt = nullptr;
    }
}

}  // namespace

extern "C" {

int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr) return -1;
    ctxt->doc = doc;
    ctxt->node = xmlDocGetRootElement(doc);
    if (ctxt->node == nullptr) {
        prepareRun(ctxt);
        validityError(ctxt, XML_ERR_ERROR, XML_SCHEMAV_DOCUMENT_ELEMENT_MISSING,
                      reinterpret_cast<xmlNodePtr>(doc), "The document has no document element");
        int ret = ctxt->err;
        // A schema the run made for itself goes with it.
        finishRun(ctxt);
        return ret;
    }
    ctxt->validationRoot = ctxt->node;
    return runValidation(ctxt);
}

int xmlSchemaValidateOneElement(xmlSchemaValidCtxtPtr ctxt, xmlNodePtr elem) {
    if (ctxt == nullptr || elem == nullptr || elem->type != XML_ELEMENT_NODE) return -1;
    if (ctxt->schema == nullptr) return -1;
    ctxt->doc = elem->doc;
    ctxt->node = elem;
    ctxt->validationRoot = elem;
    return runValidation(ctxt);
}

xmlSchemaSAXPlugPtr xmlSchemaSAXPlug(xmlSchemaValidCtxtPtr ctxt, xmlSAXHandlerPtr *sax,
                                     void **user_data) {
    if (ctxt == nullptr || sax == nullptr || user_data == nullptr) return nullptr;
    xmlSAXHandlerPtr old = *sax;
    void *oldUserData = *user_data;
    if (old != nullptr && old->initialized != XML_SAX2_MAGIC) return nullptr;
    if (old != nullptr && old->startElementNs == nullptr && old->endElementNs == nullptr &&
        (old->startElement != nullptr || old->endElement != nullptr))
        return nullptr;
    auto *plug = static_cast<xmlSchemaSAXPlugPtr>(xmlMalloc(sizeof(xmlSchemaSAXPlugStruct)));
    if (plug == nullptr) {
        validityErrMemory(ctxt, "allocating the SAX plug");
        return nullptr;
    }
    std::memset(plug, 0, sizeof(*plug));
    plug->magic = kPlugMagic;
    plug->schemas_sax.initialized = XML_SAX2_MAGIC;
    plug->ctxt = ctxt;
    plug->user_sax_ptr = sax;
    plug->user_sax = old;
    xmlSAXHandler *h = &plug->schemas_sax;
    if (old == nullptr) {
        h->startElementNs = saxStartElement;
        h->endElementNs = saxEndElement;
        h->characters = saxText;
        h->ignorableWhitespace = saxText;
        h->cdataBlock = saxCData;
        h->reference = saxReference;
        *user_data = ctxt;
    } else {
#define FW(slot, fn) \
    if (old->slot != nullptr) h->slot = fn
        FW(internalSubset, fwInternalSubset);
        FW(isStandalone, fwIsStandalone);
        FW(hasInternalSubset, fwHasInternalSubset);
        FW(hasExternalSubset, fwHasExternalSubset);
        FW(resolveEntity, fwResolveEntity);
        FW(getEntity, fwGetEntity);
        FW(entityDecl, fwEntityDecl);
        FW(notationDecl, fwNotationDecl);
        FW(attributeDecl, fwAttributeDecl);
        FW(elementDecl, fwElementDecl);
        FW(unparsedEntityDecl, fwUnparsedEntityDecl);
        FW(setDocumentLocator, fwSetDocumentLocator);
        FW(startDocument, fwStartDocument);
        FW(endDocument, fwEndDocument);
        FW(processingInstruction, fwProcessingInstruction);
        FW(comment, fwComment);
        FW(warning, fwWarning);
        FW(error, fwError);
        FW(fatalError, fwFatalError);
        FW(getParameterEntity, fwGetParameterEntity);
        FW(externalSubset, fwExternalSubset);
#undef FW
        h->characters = fwCharacters;
        h->cdataBlock = fwCData;
        h->reference = fwReference;
        h->startElementNs = fwStartElementNs;
        h->endElementNs = fwEndElementNs;
        if (old->ignorableWhitespace != nullptr && old->ignorableWhitespace != old->characters)
            h->ignorableWhitespace = fwIgnorableWhitespace;
        else
            h->ignorableWhitespace = fwCharacters;
        plug->user_data_ptr = user_data;
        plug->user_data = *user_data;
        *user_data = plug;
    }
    *sax = h;
    ctxt->sax = h;
    ctxt->flags |= kValidStreaming;
    // A run that could not be prepared (no schema of its own, identity
    // constraints not all set up) would let the document through
    // unchecked: the parser gets its handler back and there is no plug.
    if (prepareRun(ctxt) < 0) {
        finishRun(ctxt);
        *sax = old;
        *user_data = oldUserData;
        xmlFree(plug);
        return nullptr;
    }
    return plug;
}

int xmlSchemaSAXUnplug(xmlSchemaSAXPlugPtr plug) {
    if (plug == nullptr || plug->magic != kPlugMagic) return -1;
    plug->magic = 0;
    finishRun(plug->ctxt);
    *plug->user_sax_ptr = plug->user_sax;
    if (plug->user_sax != nullptr) *plug->user_data_ptr = plug->user_data;
    xmlFree(plug);
    return 0;
}

namespace {

// Stream validation; a file name given names the input in reports.
int validateStream(xmlSchemaValidCtxtPtr ctxt, xmlParserInputBufferPtr input,
                   xmlCharEncoding enc, xmlSAXHandlerPtr sax, void *user_data,
                   const char *filename) noexcept {
    // The buffer is ours from here on, whatever the outcome.
    if (ctxt == nullptr) {
        if (input != nullptr) xmlFreeParserInputBuffer(input);
        return -1;
    }
    if (input == nullptr) return -1;
    xmlParserCtxtPtr pctxt;
    if (sax != nullptr) {
        pctxt = xmlNewSAXParserCtxt(sax, user_data);
    } else {
        pctxt = xmlNewParserCtxt();
        if (pctxt != nullptr) {
            xmlFree(pctxt->sax);
            pctxt->sax = nullptr;
        }
    }
    if (pctxt == nullptr) {
        xmlFreeParserInputBuffer(input);
        return -1;
    }
    pctxt->linenumbers = 1;
    xmlSchemaValidateSetLocator(ctxt, streamLocator, pctxt);
    xmlParserInputPtr stream = xmlNewIOInputStream(pctxt, input, enc);
    if (stream == nullptr) {
        // The input stream was not made, so the buffer is still ours.
        xmlFreeParserInputBuffer(input);
        forgetStreamLocator(ctxt, pctxt);
        xmlFreeParserCtxt(pctxt);
        return -1;
    }
    if (filename != nullptr && stream->filename == nullptr) {
        stream->filename = asChars(xmlStrdup(asXml(filename)));
    }
    if (inputPush(pctxt, stream) < 0) {
        xmlFreeInputStream(stream);
        forgetStreamLocator(ctxt, pctxt);
        xmlFreeParserCtxt(pctxt);
        return -1;
    }
    ctxt->parserCtxt = pctxt;
    ctxt->input = input;
    xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(ctxt, &pctxt->sax, &pctxt->userData);
    if (plug == nullptr) {
        ctxt->parserCtxt = nullptr;
        ctxt->input = nullptr;
        forgetStreamLocator(ctxt, pctxt);
        xmlFreeParserCtxt(pctxt);
        return -1;
    }
    if (sax == nullptr) {
        addDeclarationHandlers(&plug->schemas_sax);
        ctxt->flags |= kValidOwnParser;
    }
    ctxt->input = input;
    ctxt->enc = enc;
    ctxt->sax = pctxt->sax;
    ctxt->flags |= kValidStreaming;
    ctxt->parserCtxt = pctxt;
    int ret = runValidation(ctxt);
    if (ret == 0 && !pctxt->wellFormed) {
        ret = pctxt->errNo;
        if (ret == 0) ret = 1;
    }
    ctxt->parserCtxt = nullptr;
    ctxt->sax = nullptr;
    ctxt->input = nullptr;
    ctxt->pendingEntity = nullptr;
    xmlSchemaSAXUnplug(plug);
    forgetStreamLocator(ctxt, pctxt);
    // The document of the declarations (a caller's handler keeps what it
    // made).
    if (sax == nullptr && pctxt->myDoc != nullptr) {
        xmlFreeDoc(pctxt->myDoc);
        pctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(pctxt);
    return ret;
}

}  // namespace

int xmlSchemaValidateStream(xmlSchemaValidCtxtPtr ctxt, xmlParserInputBufferPtr input,
                            xmlCharEncoding enc, xmlSAXHandlerPtr sax, void *user_data) {
    return validateStream(ctxt, input, enc, sax, user_data, nullptr);
}

int xmlSchemaValidateFile(xmlSchemaValidCtxtPtr ctxt, const char *filename, int options) {
    (void)options;
    if (ctxt == nullptr || filename == nullptr) return -1;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateFilename(filename, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return -1;
    return validateStream(ctxt, input, XML_CHAR_ENCODING_NONE, nullptr, nullptr, filename);
}

void xmlSchemaValidateSetLocator(xmlSchemaValidCtxtPtr vctxt, xmlSchemaValidityLocatorFunc f,
                                 void *ctxt) {
    if (vctxt == nullptr) return;
    vctxt->locFunc = f;
    vctxt->locCtxt = ctxt;
}


}  // extern "C"
