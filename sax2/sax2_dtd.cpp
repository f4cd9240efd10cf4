// The tree builder's declaration callbacks: entities, notations, elements
// and attributes go into the DTD tables of the subset being read, and are
// checked as they arrive when the parse validates.
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>
#include <ostrel2/strings.h>

#include "core/prelude_internal.h"
#include "parser/parser_internal.h"
#include "sax2/sax2_internal.h"

using namespace ostrel2::sax2;

namespace {

using ostrel2::asChars;

// A parser-domain warning through the raiser; silent once the parse has
// halted at end of input.
void reportWarning(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1) noexcept {
    if (ostrel2::parser::isHalted(ctxt)) return;
    ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_WARNING, nullptr, 0, asChars(s1), nullptr, nullptr, 0, 0, msg, s1);
}

// The handler's own warning callback, called directly.
void handlerWarning(xmlParserCtxt *ctxt, const char *msg, const xmlChar *name) noexcept {
    if (ctxt->sax != nullptr && ctxt->sax->warning != nullptr)
        ctxt->sax->warning(ctxt->userData, msg, name);
}

// Whether the input reads an internal entity's replacement text.
bool readsInternalEntity(const xmlParserInput *in) noexcept {
    return in->entity != nullptr && (in->entity->etype == XML_INTERNAL_PARAMETER_ENTITY ||
                                     in->entity->etype == XML_INTERNAL_GENERAL_ENTITY);
}

// The base system identifiers are resolved against: the file of the
// external entity the declaration is read from (an internal entity's text
// is read in the entity that referenced it, the nearest input below it on
// the stack that is not one), else the context's directory.
const xmlChar *resolutionBase(const xmlParserCtxt *ctxt) noexcept {
    const xmlParserInput *in = ctxt->input;
    for (int i = ctxt->inputNr - 1; in != nullptr && readsInternalEntity(in) && i > 0; i--)
        in = ctxt->inputTab != nullptr ? ctxt->inputTab[i - 1] : nullptr;
    if (in != nullptr && in->filename != nullptr)
        return reinterpret_cast<const xmlChar *>(in->filename);
    return reinterpret_cast<const xmlChar *>(ctxt->directory);
}

// A new external entity remembers where its system identifier points.
void setEntityURI(xmlParserCtxt *ctxt, xmlEntity *ent, const xmlChar *systemId) noexcept {
    if (ent == nullptr || ent->URI != nullptr || systemId == nullptr) return;
    ent->URI = xmlBuildURI(systemId, resolutionBase(ctxt));
}

// Declaration checks run on arrival when the parse validates a well-formed
// document that has an internal subset.
bool checksDeclarations(const xmlParserCtxt *ctxt) noexcept {
    return ctxt->validate && ctxt->wellFormed && ctxt->myDoc->intSubset != nullptr;
}

// The subset a declaration goes to, or NULL outside both.
xmlDtd *currentSubset(const xmlParserCtxt *ctxt) noexcept {
    if (ctxt->inSubset == 1) return ctxt->myDoc->intSubset;
    if (ctxt->inSubset == 2) return ctxt->myDoc->extSubset;
    return nullptr;
}

}  // namespace

extern "C" {

void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                       const xmlChar *systemId, xmlChar *content) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    xmlEntity *ent = nullptr;
    if (ctxt->inSubset == 1) {
        ent = xmlAddDocEntity(ctxt->myDoc, name, type, publicId, systemId, content);
        if (ent == nullptr && ctxt->pedantic)
            reportWarning(ctxt, XML_WAR_ENTITY_REDEFINED,
                          "Entity(%s) already defined in the internal subset\n", name);
    } else if (ctxt->inSubset == 2) {
        ent = xmlAddDtdEntity(ctxt->myDoc, name, type, publicId, systemId, content);
        if (ent == nullptr && ctxt->pedantic)
            handlerWarning(ctxt, "Entity(%s) already defined in the external subset\n", name);
    } else {
        reportFatal(ctxt, XML_ERR_ENTITY_PROCESSING,
                    "SAX.xmlSAX2EntityDecl(%s) called while not in subset\n", name);
        return;
    }
    setEntityURI(ctxt, ent, systemId);
}

void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                               const xmlChar *systemId, const xmlChar *notationName) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    xmlEntity *ent = nullptr;
    if (ctxt->inSubset == 1) {
        ent = xmlAddDocEntity(ctxt->myDoc, name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY,
                              publicId, systemId, notationName);
        if (ent == nullptr && ctxt->pedantic)
            handlerWarning(ctxt, "Entity(%s) already defined in the internal subset\n", name);
    } else if (ctxt->inSubset == 2) {
        ent = xmlAddDtdEntity(ctxt->myDoc, name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY,
                              publicId, systemId, notationName);
        if (ent == nullptr && ctxt->pedantic)
            handlerWarning(ctxt, "Entity(%s) already defined in the external subset\n", name);
    } else {
        reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                    "SAX.xmlSAX2UnparsedEntityDecl(%s) called while not in subset\n", name);
        return;
    }
    setEntityURI(ctxt, ent, systemId);
}

void xmlSAX2NotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                         const xmlChar *systemId) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return;
    if (publicId == nullptr && systemId == nullptr) {
        reportFatal(ctxt, XML_ERR_NOTATION_PROCESSING,
                    "SAX.xmlSAX2NotationDecl(%s) externalID or PublicID missing\n", name);
        return;
    }
    xmlDtd *dtd = currentSubset(ctxt);
    if (ctxt->inSubset != 1 && ctxt->inSubset != 2) {
        reportFatal(ctxt, XML_ERR_NOTATION_PROCESSING,
                    "SAX.xmlSAX2NotationDecl(%s) called while not in subset\n", name);
        return;
    }
    xmlNotation *nota = xmlAddNotationDecl(&ctxt->vctxt, dtd, name, publicId, systemId);
    if (nota == nullptr) {
        ctxt->valid = 0;
    } else if (checksDeclarations(ctxt)) {
        ctxt->valid &= xmlValidateNotationDecl(&ctxt->vctxt, ctxt->myDoc, nota);
    }
}

void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type,
                        xmlElementContentPtr content) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return;
    if (ctxt->inSubset != 1 && ctxt->inSubset != 2) {
        reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                    "SAX.xmlSAX2ElementDecl(%s) called while not in subset\n", name);
        return;
    }
    xmlElement *elem = xmlAddElementDecl(&ctxt->vctxt, currentSubset(ctxt), name,
                                         static_cast<xmlElementTypeVal>(type), content);
    if (elem == nullptr) {
        ctxt->valid = 0;
    } else if (checksDeclarations(ctxt)) {
        ctxt->valid &= xmlValidateElementDecl(&ctxt->vctxt, ctxt->myDoc, elem);
    }
}

void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *fullname, int type,
                          int def, const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) {
        // The enumeration is the callee's in every case.
        if (tree != nullptr) xmlFreeEnumeration(tree);
        return;
    }
    if (xmlStrEqual(fullname, reinterpret_cast<const xmlChar *>("xml:id")) &&
        type != XML_ATTRIBUTE_ID) {
        // Reported, but the document's validity is not judged by it.
        const int savedValid = ctxt->valid;
        reportValidity(ctxt, XML_DTD_XMLID_TYPE, "xml:id : attribute type should be ID\n",
                       nullptr, nullptr);
        ctxt->valid = savedValid;
    }
    xmlChar *prefix = nullptr;
    xmlChar *name = xmlSplitQName(ctxt, fullname, &prefix);
    ctxt->vctxt.valid = 1;
    if (ctxt->inSubset != 1 && ctxt->inSubset != 2) {
        reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                    "SAX.xmlSAX2AttributeDecl(%s) called while not in subset\n", name);
        xmlFree(name);
        xmlFree(prefix);
        if (tree != nullptr) xmlFreeEnumeration(tree);
        return;
    }
    xmlAttribute *attr = xmlAddAttributeDecl(
        &ctxt->vctxt, currentSubset(ctxt), elem, name, prefix,
        static_cast<xmlAttributeType>(type), static_cast<xmlAttributeDefault>(def),
        defaultValue, tree);
    if (ctxt->vctxt.valid == 0) ctxt->valid = 0;
    if (attr != nullptr && checksDeclarations(ctxt))
        ctxt->valid &= xmlValidateAttributeDecl(&ctxt->vctxt, ctxt->myDoc, attr);
    xmlFree(prefix);
    xmlFree(name);
}

}  // extern "C"
