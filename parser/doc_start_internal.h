// The opening steps a document and an external parsed entity share: the
// XML declaration (or the default version without one) and the
// start-of-document callback.
#ifndef OSTREL2_PARSER_DOC_START_INTERNAL_H
#define OSTREL2_PARSER_DOC_START_INTERNAL_H

#include <ostrel2/parser.h>

namespace ostrel2::grammar {

// Reads the XML declaration when the input opens with one, then the blanks
// after it; without one the version is "1.0". Then the handler hears that
// the document starts. 0 to go on; -1 after an unsupported character set,
// a failed allocation or a halt once the document has started. A document
// also stops at a halt within the declaration and takes the declaration's
// standalone value.
int parseDocumentStart(xmlParserCtxt *ctxt, bool document) noexcept;

}  // namespace ostrel2::grammar

#endif  // OSTREL2_PARSER_DOC_START_INTERNAL_H
