// Validation while reading. Against the DTD, the parser's embedded
// validation context is fed element by element as the reader reaches and
// leaves them (the content model is checked when an element is left), text
// as it is reached, and the content of entity references the parser keeps
// unsubstituted is walked, unreported, through the same checks. Schema
// languages other than the DTD are not wired to the reader yet: their
// switches refuse a schema.
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/pattern.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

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

}  // namespace

void validatePush(xmlTextReader *r, xmlNodePtr elem) noexcept {
    if (!dtdActive(r)) return;
    xmlParserCtxtPtr ctxt = r->ctxt;
    withQName(elem, [&](const xmlChar *qname) {
        ctxt->valid &= xmlValidatePushElement(&ctxt->vctxt, ctxt->myDoc, elem, qname);
    });
}

void validatePop(xmlTextReader *r, xmlNodePtr elem) noexcept {
    if (!dtdActive(r)) return;
    xmlParserCtxtPtr ctxt = r->ctxt;
    withQName(elem, [&](const xmlChar *qname) {
        ctxt->valid &= xmlValidatePopElement(&ctxt->vctxt, ctxt->myDoc, elem, qname);
    });
}

void validateText(xmlTextReader *r, xmlNodePtr text) noexcept {
    if (!dtdActive(r)) return;
    const xmlChar *content = text->content;
    const int len = content != nullptr ? xmlStrlen(content) : 0;
    r->ctxt->valid &= xmlValidatePushCData(&r->ctxt->vctxt, content, len);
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
}

}  // namespace ostrel2::reader

using namespace ostrel2::reader;

extern "C" {

int xmlTextReaderIsValid(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->validate == 2) return r->rngValidErrors == 0 ? 1 : 0;
    if (r->validate == 4) return r->xsdValidErrors == 0 ? 1 : 0;
    if (r->ctxt != nullptr && r->ctxt->validate == 1) return r->ctxt->valid;
    return 0;
}

// RELAX NG and XML Schema validation while reading are not available: a
// schema is refused, and switching off (NULL) succeeds.
int xmlTextReaderRelaxNGSetSchema(xmlTextReaderPtr r, xmlRelaxNGPtr schema) {
    if (r == nullptr) return -1;
    return schema == nullptr ? 0 : -1;
}

int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr r, const char *rng) {
    if (r == nullptr) return -1;
    return rng == nullptr ? 0 : -1;
}

int xmlTextReaderRelaxNGValidateCtxt(xmlTextReaderPtr r, xmlRelaxNGValidCtxtPtr ctxt,
                                     int options) {
    (void)options;
    if (r == nullptr) return -1;
    return ctxt == nullptr ? 0 : -1;
}

int xmlTextReaderSetSchema(xmlTextReaderPtr r, xmlSchemaPtr schema) {
    if (r == nullptr) return -1;
    return schema == nullptr ? 0 : -1;
}

int xmlTextReaderSchemaValidate(xmlTextReaderPtr r, const char *xsd) {
    if (r == nullptr) return -1;
    return xsd == nullptr ? 0 : -1;
}

int xmlTextReaderSchemaValidateCtxt(xmlTextReaderPtr r, xmlSchemaValidCtxtPtr ctxt,
                                    int options) {
    (void)options;
    if (r == nullptr) return -1;
    return ctxt == nullptr ? 0 : -1;
}

}  // extern "C"
