// Internals of the DTD reader shared by its files and called by the
// grammar: parameter-entity expansion, the external-subset loader and the
// tables the ATTLIST declarations fill for the start tags.
#ifndef OSTREL2_PARSER_DTD_INTERNAL_H
#define OSTREL2_PARSER_DTD_INTERNAL_H

#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

#include "parser/parser_internal.h"

namespace ostrel2::dtd {

// The cursor is on '%': parses the reference and pushes the entity's text
// as a new input (or reports why it cannot).
void parsePEReferenceWorker(xmlParserCtxt *ctxt);

// Reads an external subset from `input` (which the caller gives up) on an
// input stack of its own, then restores the context's inputs; what the
// SAX2 builder's external-subset event does once it has resolved the
// identifiers.
void loadExternalSubsetWorker(xmlParserCtxt *ctxt, xmlParserInput *input,
                              const xmlChar *ExternalID,
                              const xmlChar *SystemID);

// Adds an attribute default to the context's defaulted-attributes table.
void recordDefaultAttr(xmlParserCtxt *ctxt, const xmlChar *fullname,
                       const xmlChar *fullattr, const xmlChar *value);

// The decoding worker of strings with a bound on its output (0: none):
// past it, fatal error 89 and a halt. The amplification guard runs when
// `check` is set.
xmlChar *decodeEntitiesLimited(xmlParserCtxt *ctxt, const xmlChar *str,
                               int len, int what, xmlChar end, xmlChar end2,
                               xmlChar end3, int check, size_t limit);

// The compatibility document of a parse without a tree: declares a general
// entity in the document the parser keeps for it (made when the context has
// no document; nothing when the context's document is a real one).
void compatDocDeclare(xmlParserCtxt *ctxt, const xmlChar *name, int type,
                      const xmlChar *publicId, const xmlChar *systemId,
                      xmlChar *content);
// Frees the context's document when it is the compatibility document.
void dropCompatDoc(xmlParserCtxt *ctxt);

}  // namespace ostrel2::dtd

namespace ostrel2::dtd {

// A namespace-aware parse wants QNames where a declaration names an
// element or an attribute (the DOCTYPE, ELEMENT and ATTLIST names, the
// names in content models): one
// NCName, or two joined by a single colon. Anything else is a namespace
// error, which leaves the document well-formed.
inline void checkDeclaredQName(xmlParserCtxt *ctxt, const xmlChar *name) {
    if (!ctxt->sax2 || name == nullptr) return;
    const xmlChar *colon = nullptr;
    for (const xmlChar *p = name; *p != 0; p++) {
        if (*p != ':') continue;
        if (colon != nullptr || p == name || p[1] == 0) {
            parser::reportNsError(ctxt, XML_NS_ERR_QNAME, "Failed to parse QName '%s'\n", name,
                                  nullptr,
                                  nullptr);
            return;
        }
        colon = p;
    }
}

}  // namespace ostrel2::dtd

#endif  // OSTREL2_PARSER_DTD_INTERNAL_H
