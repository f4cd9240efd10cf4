// The pull reader's internals: the record, its position states, and the
// steps the reader's files share (the input pump, expansion, the free
// routines that recycle nodes into the parser's free lists).
#ifndef OSTREL2_STREAM_READER_INTERNAL_H
#define OSTREL2_STREAM_READER_INTERNAL_H

#include <cstddef>

#include <ostrel2/buf.h>
#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/pattern.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/sax.h>
#include <ostrel2/schemas.h>
#include <ostrel2/xmlreader.h>

#include "core/prelude_internal.h"

// Opaque outside the reader: the words have native sizes; only the nodes'
// flags word (NODE_IS_*) is shared with the parser.
struct xmlTextReader {
    int mode;                       // xmlReaderMode
    xmlDocPtr doc;                  // the tree a walker reads; NULL when parsing
    int validate;                   // 0 none, 1 DTD, 2 RELAX NG, 4 XML Schema
    int allocs;                     // ostrel2::reader::kOwns* bits
    int state;                      // ostrel2::reader::Position
    xmlParserCtxtPtr ctxt;          // push parser
    xmlSAXHandlerPtr sax;           // the reader's handler, copied by the parser
    xmlParserInputBufferPtr input;  // the bytes being read
    startElementSAXFunc startElement;  // saved callbacks the interposed ones call
    endElementSAXFunc endElement;
    startElementNsSAX2Func startElementNs;
    endElementNsSAX2Func endElementNs;
    charactersSAXFunc characters;
    cdataBlockSAXFunc cdataBlock;
    std::size_t base;               // always 0
    std::size_t cur;                // next byte of the input to push
    xmlNodePtr node;                // current node
    xmlNodePtr curnode;             // attribute, declaration or value node, or NULL
    int depth;                      // of the current node; -1 after the end
    xmlNodePtr faketext;            // exposes a namespace declaration's value
    int preserve;                   // the document was handed to the caller
    xmlBufPtr buffer;               // value built by xmlTextReaderConstValue
    xmlDictPtr dict;                // the parser's: names and Const strings
    xmlNodePtr ent;                 // entity stack: current reference,
    int entNr;                      //   depth,
    int entMax;                     //   capacity,
    xmlNodePtr *entTab;             //   references entered
    xmlTextReaderErrorFunc errorFunc;
    void *errorFuncArg;
    xmlRelaxNGPtr rngSchema;        // RELAX NG validation
    xmlRelaxNGValidCtxtPtr rngValidCtxt;
    int rngPreserveCtxt;
    int rngValidErrors;
    xmlNodePtr rngFullNode;
    xmlSchemaPtr xsdSchema;         // XML Schema validation
    xmlSchemaValidCtxtPtr xsdValidCtxt;
    int xsdPreserveCtxt;
    int xsdValidErrors;
    xmlSchemaSAXPlugPtr xsdPlug;
    int xinclude;                   // XInclude requested
    const xmlChar *xincludeName;    // "include" in the dictionary
    xmlXIncludeCtxtPtr xincctxt;
    int inXinclude;                 // start markers open
    int patternNr;                  // preserve patterns
    int patternMax;
    xmlPatternPtr *patternTab;
    int preserves;                  // subtrees currently preserved
    int parserFlags;                // options given at setup
    xmlStructuredErrorFunc sErrorFunc;
    long entWalked;                 // entity content nodes walked for validation
    // A caller's XML Schema context is handed back as it was given: its
    // channels and locator are kept here while the reader's are on it.
    xmlSchemaValidityErrorFunc xsdSavedError;
    xmlSchemaValidityWarningFunc xsdSavedWarning;
    xmlStructuredErrorFunc xsdSavedSerror;
    void *xsdSavedErrCtxt;
    xmlSchemaValidityLocatorFunc xsdSavedLocFunc;
    void *xsdSavedLocCtxt;
    int xsdChannelsTaken;           // the reader changed the caller's channels
    // The same for a caller's RELAX NG context.
    xmlRelaxNGValidityErrorFunc rngSavedError;
    xmlRelaxNGValidityWarningFunc rngSavedWarning;
    xmlStructuredErrorFunc rngSavedSerror;
    void *rngSavedUserData;
    int rngChannelsTaken;
};

namespace ostrel2::reader {

// Where the reader stands.
enum Position : int {
    kPumping = -1,   // the input pump is running
    kStart = 0,      // walker: node entered
    kElement = 1,    // at a node's start
    kEnd = 2,        // at an element's end (walker: finished)
    kBacktrack = 4,  // back on a parent after its last child
    kDone = 5,       // the whole input has been parsed
    kError = 6,
};

enum : int {
    kOwnsInput = 1,
    kOwnsParser = 2,
};

// Bytes pushed into the parser at once, and asked of the input at once.
constexpr int kChunkSize = 512;
constexpr int kRefillSize = 4096;
// Recycled records kept on each of the parser's free lists.
constexpr int kMaxFree = 100;

// The reader behind a parser context driven by it.
inline xmlTextReader *fromParser(void *ctx) noexcept {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return ctxt != nullptr ? static_cast<xmlTextReader *>(ctxt->_private) : nullptr;
}

// Feeds the parser what the reader has not pushed yet, at most until the
// next element start; 0, or -1 when input or parse failed.
int pump(xmlTextReader *r) noexcept;
// Pumps until the current node's subtree is complete in memory; 1 or -1.
int doExpand(xmlTextReader *r) noexcept;

// The reader's free routines: element and text records go back to the
// parser's free lists (up to kMaxFree), strings of the dictionary and
// compact text are never freed, ID tables are not touched.
void freeNode(xmlTextReader *r, xmlNodePtr cur) noexcept;
void freeNodeList(xmlTextReader *r, xmlNodePtr cur) noexcept;
void freeProp(xmlTextReader *r, xmlAttrPtr cur) noexcept;
void freeDoc(xmlTextReader *r, xmlDocPtr doc) noexcept;

// Installs the interposed callbacks into the reader's handler, saving the
// tree builder's.
void interposeCallbacks(xmlTextReader *r) noexcept;

// Reports a failure of the reader on the generic error channel.
void reportGeneric(const char *msg) noexcept;

// The entity stack: references whose content is being read.
bool entPush(xmlTextReader *r, xmlNodePtr value) noexcept;
xmlNodePtr entPop(xmlTextReader *r) noexcept;

// Whether the node carries the flags word and has that bit in it.
bool flagged(const xmlNode *n, unsigned short bit) noexcept;

// The walker's steps over a caller's tree (results as xmlTextReaderRead).
int walkerRead(xmlTextReader *r) noexcept;
int walkerNext(xmlTextReader *r) noexcept;

// Validation while reading: an element reached at its start, an element
// left, a text or CDATA node reached, and the content of an entity
// reference the parser did not substitute (walked without being reported).
void validatePush(xmlTextReader *r, xmlNodePtr elem) noexcept;
void validatePop(xmlTextReader *r, xmlNodePtr elem) noexcept;
void validateText(xmlTextReader *r, xmlNodePtr text) noexcept;
void validateEntity(xmlTextReader *r) noexcept;
// Ends RELAX NG validation: the context goes (unless the caller's), and
// the schema the reader parsed.
void dropRelaxNG(xmlTextReader *r) noexcept;

// Ends XML Schema validation: the plug comes out of the parser's handler,
// the context goes (a caller's is handed back with its own channels and
// locator), and the schema the reader parsed.
void dropSchema(xmlTextReader *r) noexcept;
// Takes the plug out of the parser's handler, keeping the context.
void unplugSchema(xmlTextReader *r) noexcept;
// Records the XML Schema validator's verdict once it has found an error.
void sampleSchemaVerdict(xmlTextReader *r) noexcept;

// Gives the validation contexts the reader's relays for the handler now
// set (or no channels when none is), and a schema parser context the
// relays when a handler is set.
void wireValidationRelays(xmlTextReader *r) noexcept;
void wireSchemaParserRelays(xmlTextReader *r, xmlRelaxNGParserCtxtPtr pctxt) noexcept;
void wireSchemaParserRelays(xmlTextReader *r, xmlSchemaParserCtxtPtr pctxt) noexcept;
// The parser's messages while the XML Schema plug sits in its handler: the
// plug's channels pass them on to the parser's own handler, with the
// parser context, as if the plug were not there.
void wirePluggedChannels(xmlTextReader *r) noexcept;
// The handler that holds the parser's own callbacks: the parser's, or the
// one the plug keeps while it is in.
xmlSAXHandlerPtr parserHandler(xmlTextReader *r) noexcept;
// Where an XML Schema report is: the parser's input, else the current
// node's line and its document's URL; 0, or -1 when nothing is known.
int schemaLocation(void *reader, const char **file, unsigned long *line);

// The checks every reached node meets once the reader stands on it:
// validation and the preserve patterns.
void onNodeReached(xmlTextReader *r) noexcept;

// The include element the reader stands on is expanded and replaced by
// the included content between markers; 0, or -1 when the element could
// not be completed. Nothing is done for other nodes.
int processInclude(xmlTextReader *r) noexcept;

// Frees the XInclude context (re-targeting, end of life).
void dropInclude(xmlTextReader *r) noexcept;

}  // namespace ostrel2::reader

#endif  // OSTREL2_STREAM_READER_INTERNAL_H
