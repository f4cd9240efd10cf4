// HTML parser contexts (creation, reset, options), the context creators for
// memory, strings and files, and the one-call read and parse entry points.
#include <cstring>
#include <initializer_list>

#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "html/html_parse_internal.h"
#include "parser/create_internal.h"
#include "parser/parser_internal.h"
#include "core/init_internal.h"

namespace ostrel2::html {

// Turns zeroed memory into an HTML context: the setup shared with the XML parser runs first, and
// the HTML values are then written over its results, so the order can't be swapped. A failure
// returns -1 and leaves the context for the caller to free, as htmlNewSAXParserCtxt does.
int initParserCtxt(xmlParserCtxt *ctxt, const xmlSAXHandler *sax, void *userData) noexcept {
    if (parser::setupParserCtxt(ctxt, sax, userData) < 0) {
        xmlErrMemory(nullptr, "htmlInitParserCtxt: out of memory\n");
        return -1;
    }
    // With no handler from the caller, the HTML defaults replace what the setup installed. They
    // build the tree through the context, so userData must be the context itself. A caller's own
    // handler and user data stay as the setup left them.
    if (sax == nullptr) {
        // Cleared first so that no callback from the shared setup survives in a slot the HTML
        // initialiser doesn't fill.
        std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
        xmlSAX2InitHtmlDefaultSAXHandler(ctxt->sax);
        ctxt->userData = ctxt;
    }
    ctxt->html = 1;
    ctxt->charset = XML_CHAR_ENCODING_NONE;
    // Entity replacement and validation are each held twice, as a field and as an option bit. Both
    // forms are cleared, here and in options, because the shared setup may have turned them on
    // from the global defaults.
    ctxt->replaceEntities = 0;
    ctxt->validate = 0;
    ctxt->options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDVALID);
    ctxt->record_info = 0;
    ctxt->checkIndex = 0;
    ctxt->endCheckState = 0;
    // Validity messages are reported through this context. htmlCtxtReset writes the same four
    // fields again, so a change here belongs there too.
    ctxt->vctxt.userData = ctxt;
    ctxt->vctxt.flags = 2;
    ctxt->vctxt.error = xmlParserValidityError;
    ctxt->vctxt.warning = xmlParserValidityWarning;
    return 0;
}

namespace {

// A new HTML context reading size bytes at buffer; NULL when there are none.
xmlParserCtxt *memoryContext(const char *buffer, int size) {
    // Size 0 is refused, so htmlReadMemory and htmlReadDoc return null for empty input without
    // starting a parse. htmlCtxtReadMemory differs: it turns away negative sizes but lets 0
    // through.
    if (buffer == nullptr || size <= 0) return nullptr;
    xmlParserCtxt *ctxt = htmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputBuffer *buf = xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    // The context and the buffer are both given up to contextReading, and its result is the
    // answer. Callers that get null have nothing left to free.
    return parser::contextReading(ctxt, buf);
}

// Takes bit out of options and, unless record is false, into the context's
// options; true when it was set.
bool takeOption(xmlParserCtxt *ctxt, int &options, int bit, bool record = true) {
    // Example: with options holding NOERROR (32) and NOWARNING (64), that is 96, taking NOWARNING
    // returns true and leaves 32. Bits that nobody takes remain, and they become the result of
    // htmlCtxtUseOptions. A bit in the context's own options is set here but never cleared, so it
    // outlasts a later call that omits it.
    if ((options & bit) == 0) return false;
    options &= ~bit;
    if (record) ctxt->options |= bit;
    return true;
}

// A new HTML context reading a NUL-terminated string; NULL when it is empty.
xmlParserCtxt *stringContext(const xmlChar *cur) {
    if (cur == nullptr) return nullptr;
    return memoryContext(reinterpret_cast<const char *>(cur), xmlStrlen(cur));
}

// Switches to the named encoding when a converter exists for it.
void applyEncoding(xmlParserCtxt *ctxt, const char *encoding) {
    // A null name leaves the encoding to be detected from the document.
    if (encoding == nullptr || ctxt->input == nullptr) return;
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
    // An unknown name is ignored without an error and the parse goes on as if none had been given,
    // whereas htmlSAXParseDoc reports it.
    if (handler == nullptr) return;
    xmlSwitchToEncoding(ctxt, handler);
    // After the switch the parser sees converted bytes, so the context's charset is UTF-8 whatever
    // the source was. The input keeps the source's name, and it owns that string: the old one is
    // freed and the new one is a copy.
    ctxt->charset = XML_CHAR_ENCODING_UTF8;
    xmlFree(const_cast<xmlChar *>(ctxt->input->encoding));
    ctxt->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar *>(encoding));
}

// The last step shared by the htmlRead and htmlCtxtRead functions, which differ in how they attach
// the input. Options and encoding must be in place before the parse starts. With reuse false the
// context is freed here, so the caller must not touch it again; with reuse true it stays the
// caller's.
htmlDocPtr readDriver(xmlParserCtxt *ctxt, const char *URL, const char *encoding, int options,
                      bool reuse) {
    htmlCtxtUseOptions(ctxt, options);
    ctxt->html = 1;
    applyEncoding(ctxt, encoding);
    // Fills in a name only where the input has none, so one set by a file loader wins over URL.
    // The copy leaves the caller's string independent of the input.
    if (URL != nullptr && ctxt->input != nullptr && ctxt->input->filename == nullptr)
        ctxt->input->filename =
            reinterpret_cast<const char *>(xmlStrdup(reinterpret_cast<const xmlChar *>(URL)));
    // The parse's own result is dropped: whatever document it left is returned, even after errors
    // in the markup.
    htmlParseDocument(ctxt);
    htmlDocPtr ret = ctxt->myDoc;
    // Ownership moves to the caller. If the pointer stayed in a reused context, the next reset
    // would work on a document the caller may already have freed.
    ctxt->myDoc = nullptr;
    // The dictionary is reference-counted: a document that shares it holds
    // its own reference, so the context simply lets go of its own.
    if (!reuse) xmlFreeParserCtxt(ctxt);
    return ret;
}

}  // namespace

}  // namespace ostrel2::html

using namespace ostrel2::html;
using namespace ostrel2::parser;

namespace {

// Parses the document of a new context with the caller's handler, when one
// is given, swapped in for the context's own copy (which the context still
// frees), and hands back the document the parse left.
htmlDocPtr parseWithHandler(xmlParserCtxt *ctxt, htmlSAXHandlerPtr sax, void *userData) {
    xmlSAXHandler *own = ctxt->sax;
    void *ownData = ctxt->userData;
    // Without a handler the context keeps its own user data too, and the userData argument is
    // ignored.
    if (sax != nullptr) {
        ctxt->sax = sax;
        ctxt->userData = userData;
    }
    htmlParseDocument(ctxt);
    // This is null when the caller's handler builds no tree, which is normal for a caller that
    // wants just the events.
    htmlDocPtr ret = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    // The swap must be undone before the context is freed. Otherwise the caller's handler would be
    // freed with it and the context's own copy would leak.
    if (sax != nullptr) {
        ctxt->sax = own;
        ctxt->userData = ownData;
    }
    xmlFreeParserCtxt(ctxt);
    return ret;
}

}  // namespace

extern "C" {

htmlParserCtxtPtr htmlNewSAXParserCtxt(const htmlSAXHandler *sax, void *userData) {
    ostrel2::ensureInitialised();
    auto *ctxt = static_cast<xmlParserCtxt *>(xmlMalloc(sizeof(xmlParserCtxt)));
    if (ctxt == nullptr) {
        xmlErrMemory(nullptr, "NewParserCtxt: out of memory\n");
        return nullptr;
    }
    // Zeroed before the setup, so that if it fails partway, xmlFreeParserCtxt finds null in the
    // fields not reached yet and not stray pointers.
    std::memset(ctxt, 0, sizeof(xmlParserCtxt));
    if (initParserCtxt(ctxt, sax, userData) < 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

htmlParserCtxtPtr htmlNewParserCtxt(void) { return htmlNewSAXParserCtxt(nullptr, nullptr); }

void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt) { xmlFreeParserCtxt(ctxt); }

htmlParserCtxtPtr htmlCreateMemoryParserCtxt(const char *buffer, int size) {
    return memoryContext(buffer, size);
}

// Opens the file through the entity loader and returns a context ready to parse. The encoding is
// dealt with here, which is why htmlReadFile passes none on to readDriver.
htmlParserCtxtPtr htmlCreateFileParserCtxt(const char *filename, const char *encoding) {
    if (filename == nullptr) return nullptr;
    xmlParserCtxt *ctxt = htmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlChar *canonic = xmlCanonicPath(reinterpret_cast<const xmlChar *>(filename));
    if (canonic == nullptr) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlParserInput *input =
        xmlLoadExternalEntity(reinterpret_cast<const char *>(canonic), nullptr, ctxt);
    xmlFree(canonic);
    // The context is handed over with the input and replaced by the result, so on null there is
    // nothing here to free.
    ctxt = contextWithInput(ctxt, input);
    if (ctxt == nullptr) return nullptr;
    // A name of 1000 bytes or more is skipped without an error, and the file is then read as if no
    // encoding had been given.
    if (encoding != nullptr && std::strlen(encoding) < 1000) {
        // Builds the text a meta element would carry, so iso-8859-1 becomes "charset=iso-8859-1"
        // and goes through the same check as a declaration in the page. The length -1 means the
        // whole of the second string.
        xmlChar *content =
            xmlStrncatNew(reinterpret_cast<const xmlChar *>("charset="),
                          reinterpret_cast<const xmlChar *>(encoding), -1);
        if (content != nullptr) {
            checkEncoding(ctxt, content);
            xmlFree(content);
        }
    }
    return ctxt;
}

// Readies a context for another document. The shared reset knows nothing of HTML, so the values
// set by initParserCtxt are written again after it. The htmlCtxtRead functions call this before
// they attach new input, since the reset discards the input the context had.
void htmlCtxtReset(htmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    xmlCtxtReset(ctxt);
    ctxt->html = 1;
    ctxt->charset = XML_CHAR_ENCODING_NONE;
    ctxt->vctxt.userData = ctxt;
    ctxt->vctxt.flags = 2;
    ctxt->vctxt.error = xmlParserValidityError;
    ctxt->vctxt.warning = xmlParserValidityWarning;
    ctxt->record_info = 0;
    ctxt->checkIndex = 0;
    ctxt->endCheckState = 0;
    ctxt->depth = 0;
    ctxt->nodeInfoNr = 0;
    ctxt->nodeInfo = nullptr;
}

// Returns the bits it didn't recognise, so 0 means that every option was taken; a null context
// gives -1. The pedantic, blank and recovery fields are worked out afresh on each call, while
// option bits and silenced callbacks carry over from earlier calls.
int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options) {
    if (ctxt == nullptr) return -1;
    xmlSAXHandler *sax = ctxt->sax;
    // Silencing clears the callbacks themselves, both in the handler and in the validity context.
    // Nothing in this function puts them back, so a later call without the bit does not bring the
    // messages back.
    if (takeOption(ctxt, options, HTML_PARSE_NOWARNING)) {
        if (sax != nullptr) sax->warning = nullptr;
        ctxt->vctxt.warning = nullptr;
    }
    if (takeOption(ctxt, options, HTML_PARSE_NOERROR)) {
        if (sax != nullptr) {
            sax->error = nullptr;
            sax->fatalError = nullptr;
        }
        ctxt->vctxt.error = nullptr;
    }
    ctxt->pedantic = takeOption(ctxt, options, HTML_PARSE_PEDANTIC) ? 1 : 0;
    // The sense is reversed: the option says to drop blanks, the field says to keep them. When
    // they are dropped, the handler below receives the ignorable whitespace in place of the one
    // that would add it to the tree.
    ctxt->keepBlanks = takeOption(ctxt, options, HTML_PARSE_NOBLANKS) ? 0 : 1;
    if (ctxt->keepBlanks == 0 && sax != nullptr)
        sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
    // Recovery is a field of its own, not kept among the options.
    ctxt->recovery = takeOption(ctxt, options, HTML_PARSE_RECOVER, false) ? 1 : 0;
    // These need no action here beyond being recorded in the context's options.
    for (int bit : {HTML_PARSE_COMPACT, HTML_PARSE_HUGE, HTML_PARSE_NODEFDTD,
                    HTML_PARSE_IGNORE_ENC, HTML_PARSE_NOIMPLIED})
        takeOption(ctxt, options, bit);
    // Tests the context's options because takeOption has already removed the bit from the local
    // copy. A limit of 0 lifts the cap on the dictionary's size.
    if ((ctxt->options & HTML_PARSE_HUGE) && ctxt->dict != nullptr) xmlDictSetLimit(ctxt->dict, 0);
    ctxt->dictNames = 0;
    ctxt->linenumbers = 1;
    return options;
}

htmlDocPtr htmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding, int options) {
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = stringContext(cur);
    if (ctxt == nullptr) return nullptr;
    return readDriver(ctxt, URL, encoding, options, false);
}

htmlDocPtr htmlReadMemory(const char *buffer, int size, const char *URL, const char *encoding,
                          int options) {
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = memoryContext(buffer, size);
    if (ctxt == nullptr) return nullptr;
    return readDriver(ctxt, URL, encoding, options, false);
}

// No URL is passed because the loader names the input, and no encoding because
// htmlCreateFileParserCtxt has already applied it.
htmlDocPtr htmlReadFile(const char *filename, const char *encoding, int options) {
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = htmlCreateFileParserCtxt(filename, encoding);
    if (ctxt == nullptr) return nullptr;
    return readDriver(ctxt, nullptr, nullptr, options, false);
}

htmlDocPtr htmlReadFd(int fd, const char *URL, const char *encoding, int options) {
    ostrel2::ensureInitialised();
    if (fd < 0) return nullptr;
    xmlParserInputBuffer *buf = callerFdBuffer(fd);
    if (buf == nullptr) return nullptr;
    xmlParserCtxt *ctxt = contextReading(htmlNewParserCtxt(), buf);
    if (ctxt == nullptr) return nullptr;
    return readDriver(ctxt, URL, encoding, options, false);
}

htmlDocPtr htmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose, void *ioctx,
                      const char *URL, const char *encoding, int options) {
    ostrel2::ensureInitialised();
    // Returns before ioclose and ioctx are handed on, so in this case the caller still has to
    // close its own source.
    if (ioread == nullptr) return nullptr;
    xmlParserInputBuffer *buf = callerIOBuffer(ioread, ioclose, ioctx);
    if (buf == nullptr) return nullptr;
    xmlParserCtxt *ctxt = contextReading(htmlNewParserCtxt(), buf);
    if (ctxt == nullptr) return nullptr;
    return readDriver(ctxt, URL, encoding, options, false);
}

// An empty string has length 0, which htmlCtxtReadMemory accepts, whereas htmlReadDoc returns null
// for it at once.
htmlDocPtr htmlCtxtReadDoc(htmlParserCtxtPtr ctxt, const xmlChar *cur, const char *URL,
                           const char *encoding, int options) {
    if (ctxt == nullptr || cur == nullptr) return nullptr;
    return htmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(cur), xmlStrlen(cur), URL,
                              encoding, options);
}

// The arguments are checked before the reset, so a bad call leaves the context as it was. A later
// failure returns null with the context already reset, but never frees it.
htmlDocPtr htmlCtxtReadMemory(htmlParserCtxtPtr ctxt, const char *buffer, int size,
                              const char *URL, const char *encoding, int options) {
    ostrel2::ensureInitialised();
    if (ctxt == nullptr || buffer == nullptr || size < 0) return nullptr;
    htmlCtxtReset(ctxt);
    xmlParserInputBuffer *buf = xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr || !pushBufferInput(ctxt, buf)) return nullptr;
    return readDriver(ctxt, URL, encoding, options, true);
}

// Unlike htmlCreateFileParserCtxt, this gives the file name to the loader as it stands, without
// making it canonical, and applies the encoding through readDriver.
htmlDocPtr htmlCtxtReadFile(htmlParserCtxtPtr ctxt, const char *filename, const char *encoding,
                            int options) {
    ostrel2::ensureInitialised();
    if (ctxt == nullptr || filename == nullptr) return nullptr;
    htmlCtxtReset(ctxt);
    if (!pushOrFree(ctxt, xmlLoadExternalEntity(filename, nullptr, ctxt))) return nullptr;
    return readDriver(ctxt, nullptr, encoding, options, true);
}

htmlDocPtr htmlCtxtReadFd(htmlParserCtxtPtr ctxt, int fd, const char *URL, const char *encoding,
                          int options) {
    ostrel2::ensureInitialised();
    if (ctxt == nullptr || fd < 0) return nullptr;
    htmlCtxtReset(ctxt);
    xmlParserInputBuffer *buf = callerFdBuffer(fd);
    if (buf == nullptr || !pushBufferInput(ctxt, buf)) return nullptr;
    return readDriver(ctxt, URL, encoding, options, true);
}

htmlDocPtr htmlCtxtReadIO(htmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                          xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                          const char *encoding, int options) {
    ostrel2::ensureInitialised();
    if (ctxt == nullptr || ioread == nullptr) return nullptr;
    htmlCtxtReset(ctxt);
    xmlParserInputBuffer *buf = callerIOBuffer(ioread, ioclose, ioctx);
    if (buf == nullptr || !pushBufferInput(ctxt, buf)) return nullptr;
    return readDriver(ctxt, URL, encoding, options, true);
}

htmlDocPtr htmlSAXParseDoc(const xmlChar *cur, const char *encoding, htmlSAXHandlerPtr sax,
                           void *userData) {
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = stringContext(cur);
    if (ctxt == nullptr) return nullptr;
    if (encoding != nullptr) {
        // The name is recorded before the lookup, so the input carries it even when no converter
        // is found.
        ctxt->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar *>(encoding));
        xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
        if (handler != nullptr) {
            xmlSwitchToEncoding(ctxt, handler);
            ctxt->charset = XML_CHAR_ENCODING_UTF8;
        } else {
            // An unsupported encoding is reported and the parse still goes ahead. The caller's
            // handler is swapped in later, by parseWithHandler, so this error goes to the
            // context's default handler.
            parseErr(ctxt, XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding %s\n",
                     reinterpret_cast<const xmlChar *>(encoding), nullptr);
        }
    }
    return parseWithHandler(ctxt, sax, userData);
}

htmlDocPtr htmlParseDoc(const xmlChar *cur, const char *encoding) {
    return htmlSAXParseDoc(cur, encoding, nullptr, nullptr);
}

htmlDocPtr htmlSAXParseFile(const char *filename, const char *encoding, htmlSAXHandlerPtr sax,
                            void *userData) {
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = htmlCreateFileParserCtxt(filename, encoding);
    if (ctxt == nullptr) return nullptr;
    return parseWithHandler(ctxt, sax, userData);
}

htmlDocPtr htmlParseFile(const char *filename, const char *encoding) {
    return htmlSAXParseFile(filename, encoding, nullptr, nullptr);
}

}  // extern "C"
