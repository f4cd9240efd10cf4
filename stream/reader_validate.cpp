// Validation while reading. Against the DTD, the parser's embedded
// validation context is fed element by element as the reader reaches and
// leaves them (the content model is checked when an element is left), text
// as it is reached, and the content of entity references the parser keeps
// unsubstituted is walked, unreported, through the same checks. Against a
// RELAX NG schema the push interface is fed the same way; an element whose
// pattern has no compiled model is completed in memory and validated whole,
// and then neither its descendants nor its end reach the validator again.
// XML Schema validation runs inside the parser: the validator is plugged
// into the parser's SAX handler and sees every event the tree builder
// sees; the reader only samples its verdict. One kind of schema at a time:
// switching to one drops the other.
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/pattern.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/schemas.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "relaxng/relaxng_internal.h"
#include "schemas/schemas_internal.h"
#include "stream/reader_internal.h"

namespace ostrel2::reader {

namespace {

// Entity content nodes the walks of one document may visit: nested
// references multiply, and reading must stay bounded on hostile
// declarations. Past the budget no reference is entered any more, and
// since the content left unchecked cannot be called valid, the document
// is not either.
constexpr long kEntityWalkBudget = 1000000;

bool dtdActive(const xmlTextReader *r) noexcept {
    return r->validate == 1 && r->ctxt != nullptr && r->ctxt->validate == 1;
}

bool rngActive(const xmlTextReader *r) noexcept {
    return r->validate == 2 && r->rngValidCtxt != nullptr;
}

// Takes a validation context for the reader's RELAX NG checks, starting
// the count afresh.
void useRelaxNG(xmlTextReader *r, xmlRelaxNGValidCtxtPtr v) noexcept {
    r->rngValidCtxt = v;
    if (r->errorFunc != nullptr || r->sErrorFunc != nullptr) wireValidationRelays(r);
    r->rngValidErrors = 0;
    r->rngFullNode = nullptr;
    r->validate = 2;
}

int relaxNGSwitch(xmlTextReader *r, const char *rng, xmlRelaxNGValidCtxtPtr ctxt) noexcept {
    if (r == nullptr) return -1;
    if (rng != nullptr && ctxt != nullptr) return -1;
    if ((rng != nullptr || ctxt != nullptr) &&
        (r->mode != XML_TEXTREADER_MODE_INITIAL || r->ctxt == nullptr))
        return -1;
    dropRelaxNG(r);
    if (rng == nullptr && ctxt == nullptr) return 0;
    dropSchema(r);
    if (ctxt != nullptr) {
        // The caller's context: used, never freed, and started from an
        // empty stack whatever an earlier stream left in it.
        ostrel2::relaxng::resetPushStack(ctxt);
        r->rngSavedError = ctxt->error;
        r->rngSavedWarning = ctxt->warning;
        r->rngSavedSerror = ctxt->serror;
        r->rngSavedUserData = ctxt->userData;
        r->rngChannelsTaken = 0;
        r->rngPreserveCtxt = 1;
        useRelaxNG(r, ctxt);
        return 0;
    }
    xmlRelaxNGParserCtxtPtr pctxt = xmlRelaxNGNewParserCtxt(rng);
    if (pctxt == nullptr) return -1;
    wireSchemaParserRelays(r, pctxt);
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pctxt);
    xmlRelaxNGFreeParserCtxt(pctxt);
    if (schema == nullptr) return -1;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    if (v == nullptr) {
        xmlRelaxNGFree(schema);
        return -1;
    }
    r->rngSchema = schema;
    useRelaxNG(r, v);
    return 0;
}

// Validates with the element's qualified name.
template <typename Step>
void withQName(xmlNodePtr elem, Step step) noexcept {
    if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
        xmlChar local[50];
        xmlChar *qname = xmlBuildQName(elem->name, elem->ns->prefix, local, sizeof(local));
        if (qname == nullptr) {
            step(elem->name);
            return;
        }
        step(qname);
        if (qname != local) xmlFree(qname);
    } else {
        step(elem->name);
    }
}

// Takes a caller's context: its channels and locator are kept to be put
// back when the reader lets it go.
void takeCallerSchemaCtxt(xmlTextReader *r, xmlSchemaValidCtxtPtr v) noexcept {
    r->xsdSavedError = v->error;
    r->xsdSavedWarning = v->warning;
    r->xsdSavedSerror = v->serror;
    r->xsdSavedErrCtxt = v->errCtxt;
    r->xsdSavedLocFunc = v->locFunc;
    r->xsdSavedLocCtxt = v->locCtxt;
    r->xsdChannelsTaken = 0;
    r->xsdPreserveCtxt = 1;
    r->xsdValidCtxt = v;
}

// Hands a caller's context back as it was given.
void releaseCallerSchemaCtxt(xmlTextReader *r, xmlSchemaValidCtxtPtr v) noexcept {
    if (r->xsdChannelsTaken != 0) {
        xmlSchemaSetValidStructuredErrors(v, r->xsdSavedSerror, r->xsdSavedErrCtxt);
        if (r->xsdSavedError != nullptr || r->xsdSavedWarning != nullptr ||
            r->xsdSavedSerror == nullptr)
            xmlSchemaSetValidErrors(v, r->xsdSavedError, r->xsdSavedWarning,
                                    r->xsdSavedErrCtxt);
    }
    // The reader's locator must not outlive the reader's hold.
    if (v->locFunc == schemaLocation && v->locCtxt == r)
        xmlSchemaValidateSetLocator(v, r->xsdSavedLocFunc, r->xsdSavedLocCtxt);
    r->xsdChannelsTaken = 0;
}

// Plugs the context the reader holds into the parser and makes the reader
// its location source; false (nothing plugged) when the plug is refused.
bool plugSchema(xmlTextReader *r) noexcept {
    xmlParserCtxtPtr ctxt = r->ctxt;
    xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(r->xsdValidCtxt, &ctxt->sax, &ctxt->userData);
    if (plug == nullptr) return false;
    r->xsdPlug = plug;
    // The validator's parser: an internal error of the validator stops it
    // (the validator cannot go on after one), and reports without node are
    // placed on its input.
    r->xsdValidCtxt->parserCtxt = ctxt;
    wirePluggedChannels(r);
    xmlSchemaValidateSetLocator(r->xsdValidCtxt, schemaLocation, r);
    if (r->errorFunc != nullptr || r->sErrorFunc != nullptr) wireValidationRelays(r);
    r->xsdValidErrors = 0;
    r->validate = 4;
    return true;
}

int schemaSwitch(xmlTextReader *r, const char *xsd, xmlSchemaValidCtxtPtr ctxt) noexcept {
    if (r == nullptr) return -1;
    if (xsd != nullptr && ctxt != nullptr) return -1;
    if ((xsd != nullptr || ctxt != nullptr) &&
        (r->mode != XML_TEXTREADER_MODE_INITIAL || r->ctxt == nullptr))
        return -1;
    dropSchema(r);
    if (xsd == nullptr && ctxt == nullptr) return 0;
    dropRelaxNG(r);
    if (ctxt != nullptr) {
        takeCallerSchemaCtxt(r, ctxt);
        if (!plugSchema(r)) {
            releaseCallerSchemaCtxt(r, ctxt);
            r->xsdValidCtxt = nullptr;
            r->xsdPreserveCtxt = 0;
            return -1;
        }
        return 0;
    }
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(xsd);
    if (pctxt == nullptr) return -1;
    wireSchemaParserRelays(r, pctxt);
    xmlSchemaPtr schema = xmlSchemaParse(pctxt);
    xmlSchemaFreeParserCtxt(pctxt);
    if (schema == nullptr) return -1;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    if (v == nullptr) {
        xmlSchemaFree(schema);
        return -1;
    }
    r->xsdValidCtxt = v;
    r->xsdPreserveCtxt = 0;
    if (!plugSchema(r)) {
        xmlSchemaFreeValidCtxt(v);
        xmlSchemaFree(schema);
        r->xsdValidCtxt = nullptr;
        return -1;
    }
    r->xsdSchema = schema;
    return 0;
}

}  // namespace

void unplugSchema(xmlTextReader *r) noexcept {
    if (r->xsdPlug == nullptr) return;
    xmlSchemaSAXUnplug(r->xsdPlug);
    r->xsdPlug = nullptr;
}

void dropSchema(xmlTextReader *r) noexcept {
    unplugSchema(r);
    if (xmlSchemaValidCtxtPtr v = r->xsdValidCtxt; v != nullptr) {
        if (r->xsdPreserveCtxt != 0)
            releaseCallerSchemaCtxt(r, v);
        else
            xmlSchemaFreeValidCtxt(v);
    }
    r->xsdValidCtxt = nullptr;
    r->xsdPreserveCtxt = 0;
    if (r->xsdSchema != nullptr) xmlSchemaFree(r->xsdSchema);
    r->xsdSchema = nullptr;
}

void sampleSchemaVerdict(xmlTextReader *r) noexcept {
    if (r->validate == 4 && r->xsdValidErrors == 0 && r->xsdValidCtxt != nullptr &&
        xmlSchemaIsValid(r->xsdValidCtxt) == 0)
        r->xsdValidErrors = 1;
}

void validatePush(xmlTextReader *r, xmlNodePtr elem) noexcept {
    if (dtdActive(r)) {
        xmlParserCtxtPtr ctxt = r->ctxt;
        withQName(elem, [&](const xmlChar *qname) {
            ctxt->valid &= xmlValidatePushElement(&ctxt->vctxt, ctxt->myDoc, elem, qname);
        });
    }
    if (rngActive(r) && r->rngFullNode == nullptr) {
        xmlRelaxNGValidCtxtPtr v = r->rngValidCtxt;
        xmlDocPtr doc = r->ctxt != nullptr ? r->ctxt->myDoc : elem->doc;
        const int open = ostrel2::relaxng::openExecutions(v);
        int ret = xmlRelaxNGValidatePushElement(v, doc, elem);
        if (ret == 0) {
            // The pattern needs the whole element: complete it in memory.
            xmlNodePtr oldnode = r->node;
            r->node = elem;
            ret = doExpand(r) < 0 ? -1 : xmlRelaxNGValidateFullElement(v, doc, elem);
            r->node = oldnode;
            r->rngFullNode = elem;
        } else if (ostrel2::relaxng::openExecutions(v) <= open) {
            // Refused before its content could start: nothing below it
            // or at its end may reach the executions of its ancestors.
            r->rngFullNode = elem;
        }
        if (ret != 1) r->rngValidErrors++;
    }
}

void validatePop(xmlTextReader *r, xmlNodePtr elem) noexcept {
    if (dtdActive(r)) {
        xmlParserCtxtPtr ctxt = r->ctxt;
        withQName(elem, [&](const xmlChar *qname) {
            ctxt->valid &= xmlValidatePopElement(&ctxt->vctxt, ctxt->myDoc, elem, qname);
        });
    }
    if (rngActive(r)) {
        xmlDocPtr doc = r->ctxt != nullptr ? r->ctxt->myDoc : elem->doc;
        if (r->rngFullNode != nullptr) {
            if (r->rngFullNode == elem) r->rngFullNode = nullptr;
        } else {
            if (xmlRelaxNGValidatePopElement(r->rngValidCtxt, doc, elem) != 1) r->rngValidErrors++;
        }
        // Leaving the root: every ID is known, the references can be
        // checked as tree validation does at its end.
        if (elem->parent != nullptr && elem->parent->type == XML_DOCUMENT_NODE &&
            ostrel2::relaxng::checkReferences(r->rngValidCtxt, doc) != 0)
            r->rngValidErrors++;
    }
}

void validateText(xmlTextReader *r, xmlNodePtr text) noexcept {
    const xmlChar *content = text->content;
    if (dtdActive(r)) {
        const int len = content != nullptr ? xmlStrlen(content) : 0;
        r->ctxt->valid &= xmlValidatePushCData(&r->ctxt->vctxt, content, len);
    }
    if (rngActive(r) && r->rngFullNode == nullptr) {
        if (content == nullptr) content = asXml("");
        if (xmlRelaxNGValidatePushCData(r->rngValidCtxt, content, xmlStrlen(content)) != 1)
            r->rngValidErrors++;
    }
}

void dropRelaxNG(xmlTextReader *r) noexcept {
    if (r->rngValidCtxt != nullptr) {
        if (r->rngPreserveCtxt == 0) {
            xmlRelaxNGFreeValidCtxt(r->rngValidCtxt);
        } else {
            ostrel2::relaxng::resetPushStack(r->rngValidCtxt);
            // Handed back with its own channels: the reader's relays must
            // not outlive the reader's hold.
            if (r->rngChannelsTaken != 0) {
                xmlRelaxNGValidCtxtPtr v = r->rngValidCtxt;
                v->error = r->rngSavedError;
                v->warning = r->rngSavedWarning;
                v->serror = r->rngSavedSerror;
                v->userData = r->rngSavedUserData;
            }
            r->rngChannelsTaken = 0;
        }
    }
    r->rngValidCtxt = nullptr;
    r->rngPreserveCtxt = 0;
    if (r->rngSchema != nullptr) xmlRelaxNGFree(r->rngSchema);
    r->rngSchema = nullptr;
    r->rngFullNode = nullptr;
}

void validateEntity(xmlTextReader *r) noexcept {
    xmlNodePtr oldnode = r->node;
    xmlNodePtr node = oldnode;
    const int baseDepth = r->entNr;
    while (node != nullptr) {
        bool descend = true;
        if (node->type == XML_ENTITY_REF_NODE) {
            xmlNodePtr decl = node->children;
            if (decl != nullptr && decl->type == XML_ENTITY_DECL && decl->children != nullptr) {
                if (r->entWalked >= kEntityWalkBudget) {
                    if (r->ctxt != nullptr) r->ctxt->valid = 0;
                } else if (entPush(r, node)) {
                    node = decl->children;
                    continue;
                }
            }
            if (node == oldnode) break;
            descend = false;
        } else if (node->type == XML_ELEMENT_NODE) {
            r->node = node;
            validatePush(r, node);
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            validateText(r, node);
        }
        r->entWalked++;
        if (descend && node->children != nullptr) {
            node = node->children;
            continue;
        }
        if (descend && node->type == XML_ELEMENT_NODE) validatePop(r, node);
        // On to the next sibling, or up until a node has one.
        for (;;) {
            if (node->next != nullptr) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node == nullptr) break;
            if (node->type == XML_ELEMENT_NODE) {
                r->node = node;
                validatePop(r, node);
            }
            if (node->type == XML_ENTITY_DECL) {
                // Only through the reference it was entered from: never on
                // into the declarations around it.
                if (r->entNr <= baseDepth || r->ent == nullptr || r->ent->children != node) {
                    node = nullptr;
                    break;
                }
                node = entPop(r);
            }
            if (node == nullptr || node == oldnode) {
                node = nullptr;
                break;
            }
        }
    }
    // A walk stopped early leaves no reference of its own on the stack.
    while (r->entNr > baseDepth) entPop(r);
    r->node = oldnode;
}

void onNodeReached(xmlTextReader *r) noexcept {
    xmlNodePtr node = r->node;
    if (node == nullptr) return;
    const bool atStart = r->state != kEnd && r->state != kBacktrack;
    if (r->validate != 0 && atStart) {
        if (node->type == XML_ELEMENT_NODE)
            validatePush(r, node);
        else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            validateText(r, node);
    }
    if (r->patternNr > 0 && atStart) {
        for (int i = 0; i < r->patternNr; i++) {
            if (xmlPatternMatch(r->patternTab[i], node) == 1) {
                xmlTextReaderPreserve(r);
                break;
            }
        }
    }
    sampleSchemaVerdict(r);
}

}  // namespace ostrel2::reader

using namespace ostrel2::reader;

extern "C" {

int xmlTextReaderIsValid(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->validate == 2) return r->rngValidErrors == 0 ? 1 : 0;
    if (r->validate == 4) {
        // An error raised after the last node was reached (by the final
        // chunk, say) counts as well.
        sampleSchemaVerdict(r);
        return r->xsdValidErrors == 0 ? 1 : 0;
    }
    if (r->ctxt != nullptr && r->ctxt->validate == 1) return r->ctxt->valid;
    return 0;
}

int xmlTextReaderRelaxNGSetSchema(xmlTextReaderPtr r, xmlRelaxNGPtr schema) {
    if (r == nullptr) return -1;
    if (schema == nullptr) {
        dropRelaxNG(r);
        return 0;
    }
    if (r->mode != XML_TEXTREADER_MODE_INITIAL) return -1;
    dropRelaxNG(r);
    dropSchema(r);
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    if (v == nullptr) return -1;
    useRelaxNG(r, v);
    return 0;
}

int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr r, const char *rng) {
    return relaxNGSwitch(r, rng, nullptr);
}

int xmlTextReaderRelaxNGValidateCtxt(xmlTextReaderPtr r, xmlRelaxNGValidCtxtPtr ctxt,
                                     int options) {
    (void)options;
    return relaxNGSwitch(r, nullptr, ctxt);
}

int xmlTextReaderSetSchema(xmlTextReaderPtr r, xmlSchemaPtr schema) {
    if (r == nullptr) return -1;
    if (schema == nullptr) {
        dropSchema(r);
        return 0;
    }
    if (r->mode != XML_TEXTREADER_MODE_INITIAL || r->ctxt == nullptr) return -1;
    dropSchema(r);
    dropRelaxNG(r);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    if (v == nullptr) return -1;
    r->xsdValidCtxt = v;
    r->xsdPreserveCtxt = 0;
    if (!plugSchema(r)) {
        xmlSchemaFreeValidCtxt(v);
        r->xsdValidCtxt = nullptr;
        return -1;
    }
    return 0;
}

int xmlTextReaderSchemaValidate(xmlTextReaderPtr r, const char *xsd) {
    return schemaSwitch(r, xsd, nullptr);
}

int xmlTextReaderSchemaValidateCtxt(xmlTextReaderPtr r, xmlSchemaValidCtxtPtr ctxt,
                                    int options) {
    (void)options;
    return schemaSwitch(r, nullptr, ctxt);
}

}  // extern "C"
