// Parser contexts: creation, initialisation, reset, clean-up and freeing,
// the handler copy rule and the option bits.
#include <cstddef>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>

#include "parser/parser_internal.h"
#include "core/hooks_internal.h"
#include "core/init_internal.h"
#include "valid/validate_internal.h"
#include <ostrel2/tree.h>

namespace ostrel2::parser {

// The older layout ends with the marker; a version-1 record may be only
// that long, so nothing past it is read from one.
static_assert(offsetof(xmlSAXHandlerV1, initialized) == offsetof(xmlSAXHandler, initialized));
inline constexpr size_t kV1Bytes = offsetof(xmlSAXHandler, initialized) + sizeof(unsigned int);
static_assert(kV1Bytes <= sizeof(xmlSAXHandlerV1));
static_assert(kV1Bytes <= offsetof(xmlSAXHandler, _private));

// The target must have room for a full xmlSAXHandler. Only the magic marker allows reading a full
// record from the source; with any other value the copy stops after the marker.
void copyHandler(xmlSAXHandler *to, const xmlSAXHandler *from) noexcept {
    if (from->initialized == XML_SAX2_MAGIC) {
        std::memcpy(to, from, sizeof(xmlSAXHandler));
        return;
    }
    // Cleared first, so that the fields past the marker are null callbacks and not leftovers of an
    // earlier handler.
    std::memset(to, 0, sizeof(xmlSAXHandler));
    std::memcpy(to, from, kV1Bytes);
}

// Must run while ctxt->dict still exists, since a string interned there is part of the
// dictionary's memory and must not go to xmlFree.
void freeUnlessDict(xmlParserCtxt *ctxt, const xmlChar *str) noexcept {
    if (str == nullptr) return;
    if (ctxt->dict != nullptr && xmlDictOwns(ctxt->dict, str) == 1) return;
    xmlFree(const_cast<xmlChar *>(str));
}

namespace {

constexpr int kInputSlots = 5;
constexpr int kNodeSlots = 10;
constexpr int kNameSlots = 10;
constexpr int kSpaceSlots = 10;

template <class T>
T *allocSlots(int count) noexcept {
    return static_cast<T *>(xmlMalloc(static_cast<size_t>(count) * sizeof(T)));
}

// Gives a stack its first slots unless a reused context has them already;
// false when they cannot be allocated.
template <class T>
bool ensureSlots(T *&tab, int &max, int count) noexcept {
    if (tab == nullptr) {
        tab = allocSlots<T>(count);
        // Set even if the allocation failed; the callers then run initFailed, which puts the
        // capacity back to 0.
        max = count;
    }
    return tab != nullptr;
}

// Pops and frees every stacked input.
void freeAllInputs(xmlParserCtxt *ctxt) noexcept {
    xmlParserInput *input;
    while ((input = inputPop(ctxt)) != nullptr) xmlFreeInputStream(input);
}

// Leaves empty stacks with no current entry, so a following xmlFreeParserCtxt pops no input.
// Tables, dictionary and handler already allocated stay attached for it to free.
void initFailed(xmlParserCtxt *ctxt) noexcept {
    xmlErrMemory(nullptr, "cannot initialize parser context\n");
    ctxt->inputNr = ctxt->inputMax = 0;
    ctxt->input = nullptr;
    ctxt->nodeNr = ctxt->nodeMax = 0;
    ctxt->node = nullptr;
    ctxt->nameNr = ctxt->nameMax = 0;
    ctxt->name = nullptr;
    ctxt->spaceNr = ctxt->spaceMax = 0;
    ctxt->space = nullptr;
}

// Fields the thread's defaults decide, and the embedded validation context.
void applyThreadDefaults(xmlParserCtxt *ctxt) noexcept {
    ctxt->loadsubset = xmlLoadExtDtdDefaultValue;
    if (ctxt->loadsubset != 0) ctxt->options |= XML_PARSE_DTDLOAD;
    ctxt->validate = xmlDoValidityCheckingDefaultValue;
    ctxt->pedantic = xmlPedanticParserDefaultValue;
    if (ctxt->pedantic != 0) ctxt->options |= XML_PARSE_PEDANTIC;
    ctxt->linenumbers = xmlLineNumbersDefaultValue;
    ctxt->keepBlanks = xmlKeepBlanksDefaultValue;
    if (ctxt->keepBlanks == 0) {
        // Writes through ctxt->sax, which therefore has to be allocated and filled before this
        // function is called.
        ctxt->sax->ignorableWhitespace = ostrel2::core::hooks().saxIgnorableWhitespace;
        ctxt->options |= XML_PARSE_NOBLANKS;
    }

    ctxt->vctxt.userData = ctxt;
    ctxt->vctxt.flags = XML_VCTXT_USE_PCTXT;
    ctxt->vctxt.error = xmlParserValidityError;
    ctxt->vctxt.warning = xmlParserValidityWarning;
    if (ctxt->validate != 0) {
        ctxt->vctxt.nodeMax = 0;
        ctxt->options |= XML_PARSE_DTDVALID;
        if (xmlGetWarningsDefaultValue == 0) ctxt->vctxt.warning = nullptr;
    }
    ctxt->replaceEntities = xmlSubstituteEntitiesDefaultValue;
    if (ctxt->replaceEntities != 0) ctxt->options |= XML_PARSE_NOENT;
}

}  // namespace

}  // namespace ostrel2::parser

using namespace ostrel2::parser;

// ctxt must be zeroed or have been set up before: the dictionary, handler and stack tables are
// tested for null and kept when present, so random bytes would be taken for pointers.
int ostrel2::parser::setupParserCtxt(xmlParserCtxt *ctxt, const xmlSAXHandler *sax,
                                     void *userData) {
    if (ctxt == nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER,
                        XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                        nullptr, 0, 0, "Got NULL parser context\n");
        return -1;
    }
    ostrel2::ensureInitialised();

    if (ctxt->dict == nullptr) ctxt->dict = xmlDictCreate();
    if (ctxt->dict == nullptr) {
        initFailed(ctxt);
        return -1;
    }
    // This cap holds until applyOptions meets XML_PARSE_HUGE, which sets the limit to 0.
    xmlDictSetLimit(ctxt->dict, kMaxDictBytes);

    if (ctxt->sax == nullptr)
        ctxt->sax = static_cast<xmlSAXHandler *>(xmlMalloc(sizeof(xmlSAXHandler)));
    if (ctxt->sax == nullptr) {
        initFailed(ctxt);
        return -1;
    }
    if (sax == nullptr) {
        std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
        // Without a registered hook this call does nothing and the zeroed handler stays, with
        // every callback null.
        ostrel2::parser::defaultSaxVersion(ctxt->sax, 2);
        ctxt->userData = ctxt;
    } else {
        // A caller's handler is copied, not kept, so later changes made through ctxt->sax do not
        // reach it. Callbacks receive the context itself when no userData is given.
        copyHandler(ctxt->sax, sax);
        ctxt->userData = userData != nullptr ? userData : ctxt;
    }

    ctxt->maxatts = 0;
    ctxt->atts = nullptr;

    if (!ensureSlots(ctxt->inputTab, ctxt->inputMax, kInputSlots)) {
        initFailed(ctxt);
        return -1;
    }
    // Pops by the old inputNr, so it has to come before the counter is cleared. On a new, zeroed
    // context it finds nothing.
    freeAllInputs(ctxt);
    ctxt->inputNr = 0;
    ctxt->input = nullptr;
    ctxt->version = nullptr;
    ctxt->encoding = nullptr;
    ctxt->standalone = -1;
    ctxt->hasExternalSubset = 0;
    ctxt->hasPErefs = 0;
    ctxt->html = 0;
    ctxt->external = 0;
    ctxt->instate = XML_PARSER_START;
    ctxt->directory = nullptr;

    if (!ensureSlots(ctxt->nodeTab, ctxt->nodeMax, kNodeSlots)) {
        initFailed(ctxt);
        return -1;
    }
    ctxt->nodeNr = 0;
    ctxt->node = nullptr;

    if (!ensureSlots(ctxt->nameTab, ctxt->nameMax, kNameSlots)) {
        initFailed(ctxt);
        return -1;
    }
    ctxt->nameNr = 0;
    ctxt->name = nullptr;

    if (!ensureSlots(ctxt->spaceTab, ctxt->spaceMax, kSpaceSlots)) {
        initFailed(ctxt);
        return -1;
    }
    // This stack starts with one entry, unlike the node and name stacks, so that space points at a
    // real value, -1, before the first element is opened.
    ctxt->spaceNr = 1;
    ctxt->spaceTab[0] = -1;
    ctxt->space = &ctxt->spaceTab[0];

    ctxt->myDoc = nullptr;
    ctxt->wellFormed = 1;
    ctxt->nsWellFormed = 1;
    ctxt->valid = 1;

    // Has to follow the handler set-up: with blanks dropped it replaces ignorableWhitespace, and a
    // later memset or copyHandler would undo that.
    applyThreadDefaults(ctxt);

    ctxt->record_info = 0;
    ctxt->checkIndex = 0;
    ctxt->inSubset = 0;
    ctxt->errNo = XML_ERR_OK;
    ctxt->depth = 0;
    ctxt->charset = XML_CHAR_ENCODING_UTF8;
    ctxt->catalogs = nullptr;
    ctxt->sizeentities = 0;
    ctxt->sizeentcopy = 0;
    ctxt->input_id = 1;
    xmlInitNodeInfoSeq(&ctxt->node_seq);
    return 0;
}

extern "C" {

xmlParserCtxt *xmlNewSAXParserCtxt(const xmlSAXHandler *sax, void *data) {
    auto *ctxt = static_cast<xmlParserCtxt *>(xmlMalloc(sizeof(xmlParserCtxt)));
    if (ctxt == nullptr) {
        xmlErrMemory(nullptr, "cannot allocate parser context\n");
        return nullptr;
    }
    // setupParserCtxt takes any non-null table pointer in the context as one it may keep, and the
    // failure path frees what it finds; both depend on this clearing.
    std::memset(ctxt, 0, sizeof(xmlParserCtxt));
    if (ostrel2::parser::setupParserCtxt(ctxt, sax, data) < 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

xmlParserCtxt *xmlNewParserCtxt(void) { return xmlNewSAXParserCtxt(nullptr, nullptr); }

// Sets up the caller's memory in place, with default handlers, and returns 0 or -1. The storage of
// ctxt stays with the caller, also on failure.
int xmlInitParserCtxt(xmlParserCtxt *ctxt) { return ostrel2::parser::setupParserCtxt(ctxt, nullptr,
                                                                                     nullptr); }

// ctxt->myDoc is not freed here, unlike in xmlCtxtReset: whoever ran the parse has to take the
// tree or free it.
void xmlFreeParserCtxt(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr) return;
    // Comes first, while the context is whole for the release callbacks. The records are keyed by
    // its address, so they must be gone before that memory can be handed out again.
    ostrel2::parser::releaseContextState(ctxt);
    freeAllInputs(ctxt);
    xmlFree(ctxt->spaceTab);
    xmlFree(ctxt->nameTab);
    xmlFree(ctxt->nodeTab);
    xmlFree(ctxt->nodeInfoTab);
    xmlFree(ctxt->inputTab);
    // These four strings may be interned, so they are settled before the dictionary is let go of
    // further down.
    freeUnlessDict(ctxt, ctxt->version);
    freeUnlessDict(ctxt, ctxt->encoding);
    freeUnlessDict(ctxt, ctxt->extSubURI);
    freeUnlessDict(ctxt, ctxt->extSubSystem);
    if (ctxt->sax != nullptr && ctxt->sax != ostrel2::parser::defaultSaxHandler()) xmlFree(ctxt->sax);
    xmlFree(ctxt->directory);
    xmlFree(ctxt->vctxt.nodeTab);
    // Elements pushed through the context's own validation context and
    // never popped still own their content-model runs.
    ostrel2::validFreeStates(&ctxt->vctxt);
    xmlFree(ctxt->vctxt.vstateTab);
    xmlFree(const_cast<xmlChar **>(ctxt->atts));
    if (ctxt->dict != nullptr) xmlDictFree(ctxt->dict);
    xmlFree(const_cast<xmlChar **>(ctxt->nsTab));
    xmlFree(ctxt->pushTab);
    xmlFree(ctxt->attallocs);
    // The two tables differ in ownership: the defaults table holds allocated values that need a
    // deallocator, the other one holds values that are not freed.
    if (ctxt->attsDefault != nullptr) xmlHashFree(ctxt->attsDefault, xmlHashDefaultDeallocator);
    if (ctxt->attsSpecial != nullptr) xmlHashFree(ctxt->attsSpecial, nullptr);
    for (xmlNode *cur = ctxt->freeElems; cur != nullptr;) {
        xmlNode *next = cur->next;
        xmlFreeNode(cur);
        cur = next;
    }
    for (xmlAttr *cur = ctxt->freeAttrs; cur != nullptr;) {
        xmlAttr *next = cur->next;
        xmlFreeProp(cur);
        cur = next;
    }
    xmlResetError(&ctxt->lastError);
    freeLocalCatalogs(ctxt->catalogs);
    // Not in the classic list of what a context frees, but the records
    // would otherwise be lost with the context.
    xmlFree(ctxt->node_seq.buffer);
    xmlFree(ctxt);
}

// Makes a used context ready for another parse. The dictionary, handler, options word and stack
// tables are kept, so settings from an earlier applyOptions carry over.
void xmlCtxtReset(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr) return;
    ostrel2::parser::releaseContextState(ctxt);
    freeAllInputs(ctxt);
    ctxt->inputNr = 0;
    ctxt->input = nullptr;

    ctxt->spaceNr = 0;
    if (ctxt->spaceTab != nullptr) {
        ctxt->spaceTab[0] = -1;
        ctxt->space = &ctxt->spaceTab[0];
    } else {
        ctxt->space = nullptr;
    }
    ctxt->nodeNr = 0;
    ctxt->node = nullptr;
    ctxt->nameNr = 0;
    ctxt->name = nullptr;
    ctxt->nsNr = 0;

    // Each pointer is nulled right after its string is freed, so a second reset or the final
    // xmlFreeParserCtxt does not free it twice.
    freeUnlessDict(ctxt, ctxt->version);
    ctxt->version = nullptr;
    freeUnlessDict(ctxt, ctxt->encoding);
    ctxt->encoding = nullptr;
    freeUnlessDict(ctxt, reinterpret_cast<const xmlChar *>(ctxt->directory));
    ctxt->directory = nullptr;
    freeUnlessDict(ctxt, ctxt->extSubURI);
    ctxt->extSubURI = nullptr;
    freeUnlessDict(ctxt, ctxt->extSubSystem);
    ctxt->extSubSystem = nullptr;
    // A tree the caller wants to keep must be taken out first, by setting myDoc to null; otherwise
    // it is freed here.
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;

    ctxt->standalone = -1;
    ctxt->hasExternalSubset = 0;
    ctxt->hasPErefs = 0;
    ctxt->html = 0;
    ctxt->external = 0;
    ctxt->instate = XML_PARSER_START;
    ctxt->wellFormed = 1;
    ctxt->nsWellFormed = 1;
    ctxt->disableSAX = 0;
    ctxt->valid = 1;
    ctxt->record_info = 0;
    ctxt->checkIndex = 0;
    ctxt->endCheckState = 0;
    ctxt->inSubset = 0;
    ctxt->errNo = XML_ERR_OK;
    ctxt->depth = 0;
    ctxt->charset = XML_CHAR_ENCODING_UTF8;
    freeLocalCatalogs(ctxt->catalogs);
    ctxt->catalogs = nullptr;
    ctxt->sizeentities = 0;
    ctxt->sizeentcopy = 0;
    ctxt->nbErrors = 0;
    ctxt->nbWarnings = 0;
    // The records are dropped but their array is kept for the next parse;
    // xmlClearParserCtxt and xmlFreeParserCtxt release it.
    ctxt->node_seq.length = 0;

    if (ctxt->attsDefault != nullptr) {
        xmlHashFree(ctxt->attsDefault, xmlHashDefaultDeallocator);
        ctxt->attsDefault = nullptr;
    }
    if (ctxt->attsSpecial != nullptr) {
        xmlHashFree(ctxt->attsSpecial, nullptr);
        ctxt->attsSpecial = nullptr;
    }
    if (ctxt->lastError.code != XML_ERR_OK) xmlResetError(&ctxt->lastError);
}

void xmlClearParserCtxt(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr) return;
    xmlClearNodeInfoSeq(&ctxt->node_seq);
    xmlCtxtReset(ctxt);
}

}  // extern "C"

// Returns the bits it did not recognise, 0 when all were handled, or -1 for a null context. Fields
// such as validate and pedantic follow this call alone, so a bit left out switches its feature off
// even if an earlier call had set it.
int ostrel2::parser::applyOptions(xmlParserCtxt *ctxt, int options, const char *encoding) {
    if (ctxt == nullptr) return -1;
    if (encoding != nullptr) {
        freeUnlessDict(ctxt, ctxt->encoding);
        ctxt->encoding = xmlStrdup(reinterpret_cast<const xmlChar *>(encoding));
    }
    xmlSAXHandler *sax = ctxt->sax;
    // Each handled bit is recorded in the options word and dropped from the
    // result; the word itself never loses a bit.
    auto take = [&](int bit) {
        // Works on the function's own copy of options: with XML_PARSE_NOENT plus one unknown bit,
        // taking XML_PARSE_NOENT records and removes it, and the unknown bit is what the function
        // returns in the end.
        bool set = (options & bit) != 0;
        if (set) {
            ctxt->options |= bit;
            options &= ~bit;
        }
        return set;
    };

    ctxt->recovery = take(XML_PARSE_RECOVER) ? 1 : 0;
    // loadsubset is itself a set of flags: XML_PARSE_DTDLOAD gives XML_DETECT_IDS,
    // XML_PARSE_DTDATTR adds XML_COMPLETE_ATTRS, and either alone makes it non-zero.
    ctxt->loadsubset = take(XML_PARSE_DTDLOAD) ? XML_DETECT_IDS : 0;
    if (take(XML_PARSE_DTDATTR)) ctxt->loadsubset |= XML_COMPLETE_ATTRS;
    ctxt->replaceEntities = take(XML_PARSE_NOENT) ? 1 : 0;
    ctxt->pedantic = take(XML_PARSE_PEDANTIC) ? 1 : 0;
    if (take(XML_PARSE_NOBLANKS)) {
        ctxt->keepBlanks = 0;
        if (sax != nullptr) sax->ignorableWhitespace = ostrel2::core::hooks().saxIgnorableWhitespace;
    } else {
        ctxt->keepBlanks = 1;
    }
    // The validation callbacks follow the report bits, which are read
    // before they are taken below.
    if (take(XML_PARSE_DTDVALID)) {
        ctxt->validate = 1;
        if (options & XML_PARSE_NOWARNING) ctxt->vctxt.warning = nullptr;
        if (options & XML_PARSE_NOERROR) ctxt->vctxt.error = nullptr;
    } else {
        ctxt->validate = 0;
    }
    // This edits the context's own handler, so callbacks silenced here stay null in later calls
    // that omit the bit.
    if (take(XML_PARSE_NOWARNING) && sax != nullptr) sax->warning = nullptr;
    if (take(XML_PARSE_NOERROR) && sax != nullptr) {
        sax->error = nullptr;
        sax->fatalError = nullptr;
    }
    if (take(XML_PARSE_SAX1) && sax != nullptr) {
        sax->startElement = ostrel2::core::hooks().saxStartElement;
        sax->endElement = ostrel2::core::hooks().saxEndElement;
        sax->startElementNs = nullptr;
        sax->endElementNs = nullptr;
        // Any value but XML_SAX2_MAGIC marks the older layout, so copyHandler would copy this
        // handler just as far as the marker.
        sax->initialized = 1;
    }
    ctxt->dictNames = take(XML_PARSE_NODICT) ? 0 : 1;
    if (take(XML_PARSE_NOCDATA) && sax != nullptr) sax->cdataBlock = nullptr;
    take(XML_PARSE_NSCLEAN);
    take(XML_PARSE_NONET);
    take(XML_PARSE_COMPACT);
    take(XML_PARSE_OLD10);
    take(XML_PARSE_NOBASEFIX);
    if (take(XML_PARSE_HUGE) && ctxt->dict != nullptr) xmlDictSetLimit(ctxt->dict, 0);
    take(XML_PARSE_OLDSAX);
    take(XML_PARSE_IGNORE_ENC);
    take(XML_PARSE_BIG_LINES);
    ctxt->linenumbers = 1;
    return options;
}

extern "C" {

int xmlCtxtUseOptions(xmlParserCtxt *ctxt, int options) {
    return ostrel2::parser::applyOptions(ctxt, options, nullptr);
}

}  // extern "C"

namespace ostrel2::parser {

xmlEntityPtr defaultGetEntity(xmlParserCtxtPtr ctxt, const xmlChar *name) noexcept {
    // The entity lookup is reached through a hook; when none is registered the answer is null, the
    // same as for an unknown name.
    auto getEntity = core::hooks().saxGetEntity;
    return getEntity != nullptr ? getEntity(ctxt, name) : nullptr;
}

void defaultSaxVersion(xmlSAXHandler *handler, int version) noexcept {
    if (auto saxVersion = core::hooks().saxVersion) saxVersion(handler, version);
}

const xmlSAXHandler *defaultSaxHandler() noexcept {
    // Gives null when no hook is registered; xmlFreeParserCtxt then frees whatever handler it
    // finds.
    auto handler = core::hooks().threadSaxHandler;
    return handler != nullptr ? handler() : nullptr;
}

xmlSAXLocator *defaultSaxLocator() noexcept {
    auto locator = core::hooks().threadSaxLocator;
    return locator != nullptr ? locator() : nullptr;
}

}  // namespace ostrel2::parser
