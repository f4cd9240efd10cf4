// The SAX handler record's initialisers, the default version, and the two
// static version-1 records the library exports.
#define OSTREL2_NO_GLOBAL_MACROS 1

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>

#include "core/globals_internal.h"

namespace {

// Library-wide, read by xmlSAX2InitDefaultSAXHandler; like the other
// process-wide settings it is meant to be set before threads parse.
int defaultSAXVersion = 2;

// The slots both versions share.
void fillCommonSlots(xmlSAXHandler *hdlr) {
    // Each slot named here is overwritten without looking at its old value, so callbacks of a
    // caller's own must be installed afterwards. The element callbacks, serror and the version
    // marker are left to xmlSAXVersion, since they depend on the version.
    hdlr->internalSubset = xmlSAX2InternalSubset;
    hdlr->externalSubset = xmlSAX2ExternalSubset;
    hdlr->isStandalone = xmlSAX2IsStandalone;
    hdlr->hasInternalSubset = xmlSAX2HasInternalSubset;
    hdlr->hasExternalSubset = xmlSAX2HasExternalSubset;
    hdlr->resolveEntity = xmlSAX2ResolveEntity;
    hdlr->getEntity = xmlSAX2GetEntity;
    hdlr->getParameterEntity = xmlSAX2GetParameterEntity;
    hdlr->entityDecl = xmlSAX2EntityDecl;
    hdlr->attributeDecl = xmlSAX2AttributeDecl;
    hdlr->elementDecl = xmlSAX2ElementDecl;
    hdlr->notationDecl = xmlSAX2NotationDecl;
    hdlr->unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
    hdlr->setDocumentLocator = xmlSAX2SetDocumentLocator;
    hdlr->startDocument = xmlSAX2StartDocument;
    hdlr->endDocument = xmlSAX2EndDocument;
    hdlr->reference = xmlSAX2Reference;
    hdlr->characters = xmlSAX2Characters;
    // CDATA has its own slot so that it becomes a CDATA section node; through the characters slot
    // it would become a text node.
    hdlr->cdataBlock = xmlSAX2CDataBlock;
    // The XML builder keeps blank text in the tree.
    hdlr->ignorableWhitespace = xmlSAX2Characters;
    hdlr->processingInstruction = xmlSAX2ProcessingInstruction;
    hdlr->comment = xmlSAX2Comment;
    hdlr->warning = xmlParserWarning;
    hdlr->error = xmlParserError;
    // Errors and fatal errors share one function, so the slot alone does not tell it which kind it
    // was given.
    hdlr->fatalError = xmlParserError;
}

}  // namespace

extern "C" {

// Version-1 records (marker 1): the XML tree builder with the older element
// pair, and the HTML tree builder. Slots 28 to 31 stay empty.
OSTREL2_API xmlSAXHandler xmlDefaultSAXHandler = {
    xmlSAX2InternalSubset,
    xmlSAX2IsStandalone,
    xmlSAX2HasInternalSubset,
    xmlSAX2HasExternalSubset,
    xmlSAX2ResolveEntity,
    xmlSAX2GetEntity,
    xmlSAX2EntityDecl,
    xmlSAX2NotationDecl,
    xmlSAX2AttributeDecl,
    xmlSAX2ElementDecl,
    xmlSAX2UnparsedEntityDecl,
    xmlSAX2SetDocumentLocator,
    xmlSAX2StartDocument,
    xmlSAX2EndDocument,
    xmlSAX2StartElement,
    xmlSAX2EndElement,
    xmlSAX2Reference,
    xmlSAX2Characters,
    xmlSAX2Characters,
    xmlSAX2ProcessingInstruction,
    xmlSAX2Comment,
    xmlParserWarning,
    xmlParserError,
    xmlParserError,
    xmlSAX2GetParameterEntity,
    xmlSAX2CDataBlock,
    xmlSAX2ExternalSubset,
    1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The initialiser is positional: each null holds the place of a callback the HTML builder does not
// use, and dropping one would shift all later functions into the wrong slots. The callbacks match
// those set by xmlSAX2InitHtmlDefaultSAXHandler, so a change to one belongs in the other too.
OSTREL2_API xmlSAXHandler htmlDefaultSAXHandler = {
    xmlSAX2InternalSubset,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    xmlSAX2GetEntity,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    xmlSAX2SetDocumentLocator,
    xmlSAX2StartDocument,
    xmlSAX2EndDocument,
    xmlSAX2StartElement,
    xmlSAX2EndElement,
    nullptr,
    xmlSAX2Characters,
    xmlSAX2IgnorableWhitespace,
    xmlSAX2ProcessingInstruction,
    xmlSAX2Comment,
    xmlParserWarning,
    xmlParserError,
    xmlParserError,
    nullptr,
    xmlSAX2CDataBlock,
    nullptr,
    1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Sets the version's element callbacks and marker first, then the shared slots. Returns 0, or -1
// for a null record or a version other than 1 and 2.
int xmlSAXVersion(xmlSAXHandler *hdlr, int version) {
    if (hdlr == nullptr) return -1;
    if (version == 2) {
        // The older pair is cleared so that a record switched from version 1 keeps only the
        // namespace-aware callbacks.
        hdlr->startElement = nullptr;
        hdlr->endElement = nullptr;
        hdlr->startElementNs = xmlSAX2StartElementNs;
        hdlr->endElementNs = xmlSAX2EndElementNs;
        hdlr->serror = nullptr;
        hdlr->initialized = XML_SAX2_MAGIC;
    } else if (version == 1) {
        // The namespace-aware pair and serror are not touched here, so a record switched from
        // version 2 still holds their old values; the marker 1 is what tells it apart.
        hdlr->startElement = xmlSAX2StartElement;
        hdlr->endElement = xmlSAX2EndElement;
        hdlr->initialized = 1;
    } else {
        // Leaving here, before the shared slots are filled, keeps the record unchanged for an
        // unknown version.
        return -1;
    }
    fillCommonSlots(hdlr);
    return 0;
}

// Returns the version that was in force, so a caller can restore it later: starting from 2, a call
// with 1 returns 2, and a following call with 2 returns 1. Other values return -1 and change
// nothing.
int xmlSAXDefaultVersion(int version) {
    if (version != 1 && version != 2) return -1;
    int previous = defaultSAXVersion;
    defaultSAXVersion = version;
    return previous;
}

void xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning) {
    // A nonzero marker means the record is already set up, and its callbacks are kept. A new
    // record must therefore have initialized zeroed before the call, or it may be skipped.
    if (hdlr == nullptr || hdlr->initialized != 0) return;
    xmlSAXVersion(hdlr, defaultSAXVersion);
    // This has to follow xmlSAXVersion, whose shared slots install xmlParserWarning regardless.
    // With warning 0 only this slot is emptied; both error slots stay set.
    hdlr->warning = warning != 0 ? xmlParserWarning : nullptr;
}

// Fills the record once, under the same zero-marker rule as the XML version. The unused callbacks
// are nulled explicitly, but the namespace-aware pair and serror are not written.
void xmlSAX2InitHtmlDefaultSAXHandler(xmlSAXHandler *hdlr) {
    if (hdlr == nullptr || hdlr->initialized != 0) return;
    hdlr->internalSubset = xmlSAX2InternalSubset;
    hdlr->externalSubset = nullptr;
    hdlr->isStandalone = nullptr;
    hdlr->hasInternalSubset = nullptr;
    hdlr->hasExternalSubset = nullptr;
    hdlr->resolveEntity = nullptr;
    hdlr->getEntity = xmlSAX2GetEntity;
    hdlr->getParameterEntity = nullptr;
    hdlr->entityDecl = nullptr;
    hdlr->attributeDecl = nullptr;
    hdlr->elementDecl = nullptr;
    hdlr->notationDecl = nullptr;
    hdlr->unparsedEntityDecl = nullptr;
    hdlr->setDocumentLocator = xmlSAX2SetDocumentLocator;
    hdlr->startDocument = xmlSAX2StartDocument;
    hdlr->endDocument = xmlSAX2EndDocument;
    hdlr->startElement = xmlSAX2StartElement;
    hdlr->endElement = xmlSAX2EndElement;
    hdlr->reference = nullptr;
    hdlr->characters = xmlSAX2Characters;
    hdlr->cdataBlock = xmlSAX2CDataBlock;
    // The HTML builder drops blank text.
    hdlr->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
    hdlr->processingInstruction = xmlSAX2ProcessingInstruction;
    hdlr->comment = xmlSAX2Comment;
    hdlr->warning = xmlParserWarning;
    hdlr->error = xmlParserError;
    hdlr->fatalError = xmlParserError;
    // The marker makes a second call return at the guard, so callbacks changed in between survive
    // it.
    hdlr->initialized = 1;
}

// The calling thread's copies (the exported records on the main thread).
xmlSAXHandler *__xmlDefaultSAXHandler(void) {
    xmlGlobalState *gs = ostrel2::globals::callingThreadState();
    // The result is the address of the live record, so writes through it change the defaults
    // themselves.
    return gs != nullptr ? &gs->xmlDefaultSAXHandler : &xmlDefaultSAXHandler;
}

xmlSAXHandler *__htmlDefaultSAXHandler(void) {
    xmlGlobalState *gs = ostrel2::globals::callingThreadState();
    return gs != nullptr ? &gs->htmlDefaultSAXHandler : &htmlDefaultSAXHandler;
}

// Nothing is left to do at run time, because the exported record is filled by its static
// initialiser.
void xmlDefaultSAXHandlerInit(void) {}

void htmlDefaultSAXHandlerInit(void) {}

}  // extern "C"
