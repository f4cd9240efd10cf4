// Making pull readers over an input buffer, a file, a memory area or a
// string, and re-targeting an existing reader on new input and options.
// The reader always asks the parser for compact text nodes, shares the
// parser's dictionary for every name it hands out, and drives the parser
// in reader mode, so that the tree builder recycles the records the
// reader frees.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/pattern.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/init_internal.h"
#include "stream/reader_internal.h"

namespace {

using namespace ostrel2;
using namespace ostrel2::reader;

// Returns null when the buffer cannot be made, which both callers test for. The doubling scheme
// keeps reallocations few when a long value is put together piece by piece.
xmlBufPtr newValueBuffer() noexcept {
    xmlBufPtr b = xmlBufCreateSize(100);
    if (b != nullptr) xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT);
    return b;
}

// The reader's handler: the tree builder's callbacks with the reader's
// interposed. false when the record cannot be made.
bool resetHandler(xmlTextReader *r) noexcept {
    // The record is allocated once and refilled on later setups, so a second call changes the
    // handler in place and cannot fail.
    if (r->sax == nullptr) {
        r->sax = static_cast<xmlSAXHandlerPtr>(xmlMalloc(sizeof(xmlSAXHandler)));
        if (r->sax == nullptr) return false;
    }
    // The order matters: the zeroing removes whatever the previous input left in the record,
    // xmlSAXVersion fills in the SAX2 callbacks, and only then can interposeCallbacks put the
    // reader's own over them.
    std::memset(r->sax, 0, sizeof(xmlSAXHandler));
    xmlSAXVersion(r->sax, 2);
    interposeCallbacks(r);
    return true;
}

// A push parser primed with the first 4 bytes of the input when there are
// 4 (the parser detects the encoding from them).
xmlParserCtxtPtr newPushParser(xmlTextReader *r, const char *URL) noexcept {
    // Needs r->input and r->sax in place, so callers set the input and run resetHandler first.
    xmlBufPtr inbuf = r->input->buffer;
    // The read may bring fewer than 4 bytes, or fail, so the count is taken again below instead of
    // relying on its result.
    if (xmlBufUse(inbuf) < 4) xmlParserInputBufferRead(r->input, 4);
    xmlParserCtxtPtr ctxt;
    if (xmlBufUse(inbuf) >= 4) {
        ctxt = xmlCreatePushParserCtxt(r->sax, nullptr,
                                       reinterpret_cast<const char *>(xmlBufContent(inbuf)), 4,
                                       URL);
        // cur records how much of the input buffer the parser already has. With 10 bytes buffered,
        // 4 go in here and feeding goes on at offset 4. With only 3 buffered, none go in and cur
        // stays 0, so the 3 bytes are still to be fed.
        r->cur = 4;
    } else {
        ctxt = xmlCreatePushParserCtxt(r->sax, nullptr, nullptr, 0, URL);
        r->cur = 0;
    }
    r->base = 0;
    return ctxt;
}

// Run when a reader is made and again on each successful setup, after the parser's reset, so that
// the parser points back to this reader and keeps line numbers and dictionary names for the new
// input too.
void markReaderMode(xmlTextReader *r) noexcept {
    xmlParserCtxtPtr ctxt = r->ctxt;
    ctxt->_private = r;
    ctxt->linenumbers = 1;
    ctxt->dictNames = 1;
    ctxt->docdict = 1;
    ctxt->parseMode = XML_PARSE_READER;
}

}  // namespace

extern "C" {

// The input stays the caller's: allocs gets kOwnsParser only, and no failure path here frees the
// input. That is why the functions below free it themselves when this returns null, and set
// kOwnsInput only once it has succeeded.
xmlTextReaderPtr xmlNewTextReader(xmlParserInputBufferPtr input, const char *URI) {
    if (input == nullptr || input->buffer == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    auto *r = static_cast<xmlTextReader *>(xmlMalloc(sizeof(xmlTextReader)));
    if (r == nullptr) {
        reportGeneric("xmlNewTextReader : malloc failed\n");
        return nullptr;
    }
    // Zeroing comes before anything that can fail, so the cleanup below finds a null sax if the
    // value buffer could not be made and resetHandler never ran.
    std::memset(r, 0, sizeof(*r));
    r->input = input;
    r->buffer = newValueBuffer();
    if (r->buffer == nullptr || !resetHandler(r)) {
        reportGeneric("xmlNewTextReader : malloc failed\n");
        if (r->buffer != nullptr) xmlBufFree(r->buffer);
        xmlFree(r->sax);
        xmlFree(r);
        return nullptr;
    }
    r->mode = XML_TEXTREADER_MODE_INITIAL;
    r->ctxt = newPushParser(r, URI);
    if (r->ctxt == nullptr) {
        reportGeneric("xmlNewTextReader : malloc failed\n");
        xmlBufFree(r->buffer);
        xmlFree(r->sax);
        xmlFree(r);
        return nullptr;
    }
    markReaderMode(r);
    r->allocs = kOwnsParser;
    // The reader's dictionary is the parser's own pointer; no reference is added here.
    r->dict = r->ctxt->dict;
    return r;
}

xmlTextReaderPtr xmlNewTextReaderFilename(const char *URI) {
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateFilename(URI, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return nullptr;
    xmlTextReaderPtr r = xmlNewTextReader(input, URI);
    if (r == nullptr) {
        xmlFreeParserInputBuffer(input);
        return nullptr;
    }
    // From here the input goes with the reader, and a later setup with new input frees it.
    r->allocs |= kOwnsInput;
    if (r->ctxt->directory == nullptr) {
        char *directory = xmlParserGetDirectory(URI);
        if (directory != nullptr) r->ctxt->directory = asChars(xmlStrdup(asXml(directory)));
        xmlFree(directory);
    }
    return r;
}

xmlTextReaderPtr xmlReaderForFile(const char *filename, const char *encoding, int options) {
    xmlTextReaderPtr r = xmlNewTextReaderFilename(filename);
    if (r == nullptr) return nullptr;
    // A null input tells the setup to keep the one just installed and apply only encoding and
    // options. The URL can be null because the file name already went to the parser when it was
    // made.
    xmlTextReaderSetup(r, nullptr, nullptr, encoding, options);
    return r;
}

xmlTextReaderPtr xmlReaderForMemory(const char *buffer, int size, const char *URL,
                                    const char *encoding, int options) {
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return nullptr;
    xmlTextReaderPtr r = xmlNewTextReader(input, URL);
    if (r == nullptr) {
        xmlFreeParserInputBuffer(input);
        return nullptr;
    }
    r->allocs |= kOwnsInput;
    xmlTextReaderSetup(r, nullptr, URL, encoding, options);
    return r;
}

xmlTextReaderPtr xmlReaderForDoc(const xmlChar *cur, const char *URL, const char *encoding,
                                 int options) {
    if (cur == nullptr) return nullptr;
    // The length comes from xmlStrlen, so the string must be zero-terminated and reading stops at
    // its first zero byte.
    return xmlReaderForMemory(asChars(cur), xmlStrlen(cur), URL, encoding, options);
}

xmlTextReaderPtr xmlReaderForFd(int fd, const char *URL, const char *encoding, int options) {
    // Descriptor 0 is accepted; only negative values are refused.
    if (fd < 0) return nullptr;
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return nullptr;
    // The descriptor stays the caller's.
    input->closecallback = nullptr;
    xmlTextReaderPtr r = xmlNewTextReader(input, URL);
    if (r == nullptr) {
        xmlFreeParserInputBuffer(input);
        return nullptr;
    }
    r->allocs |= kOwnsInput;
    xmlTextReaderSetup(r, nullptr, URL, encoding, options);
    return r;
}

xmlTextReaderPtr xmlReaderForIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                void *ioctx, const char *URL, const char *encoding,
                                int options) {
    if (ioread == nullptr) return nullptr;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
        // No input buffer exists yet to carry the close callback, so it is called directly here.
        // Once the buffer is made, the callback belongs to it.
        if (ioclose != nullptr) ioclose(ioctx);
        return nullptr;
    }
    xmlTextReaderPtr r = xmlNewTextReader(input, URL);
    if (r == nullptr) {
        xmlFreeParserInputBuffer(input);
        return nullptr;
    }
    r->allocs |= kOwnsInput;
    xmlTextReaderSetup(r, nullptr, URL, encoding, options);
    return r;
}

int xmlReaderNewMemory(xmlTextReaderPtr r, const char *buffer, int size, const char *URL,
                       const char *encoding, int options) {
    if (r == nullptr || buffer == nullptr) return -1;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    // Failing here leaves the reader as it was, still on its previous input.
    if (input == nullptr) return -1;
    // The setup takes the new input over whatever it returns: it frees it for a null reader and
    // otherwise stores it in the reader as owned. The input must therefore not be freed here after
    // a -1.
    return xmlTextReaderSetup(r, input, URL, encoding, options);
}

int xmlReaderNewDoc(xmlTextReaderPtr r, const xmlChar *cur, const char *URL,
                    const char *encoding, int options) {
    if (r == nullptr || cur == nullptr) return -1;
    return xmlReaderNewMemory(r, asChars(cur), xmlStrlen(cur), URL, encoding, options);
}

int xmlReaderNewFile(xmlTextReaderPtr r, const char *filename, const char *encoding,
                     int options) {
    if (r == nullptr || filename == nullptr) return -1;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateFilename(filename, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return -1;
    return xmlTextReaderSetup(r, input, filename, encoding, options);
}

int xmlReaderNewFd(xmlTextReaderPtr r, int fd, const char *URL, const char *encoding,
                   int options) {
    if (r == nullptr || fd < 0) return -1;
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return -1;
    // Cleared before the setup takes ownership, so that freeing the input later does not close the
    // caller's descriptor.
    input->closecallback = nullptr;
    return xmlTextReaderSetup(r, input, URL, encoding, options);
}

int xmlReaderNewIO(xmlTextReaderPtr r, xmlInputReadCallback ioread,
                   xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                   const char *encoding, int options) {
    if (r == nullptr || ioread == nullptr) return -1;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
        if (ioclose != nullptr) ioclose(ioctx);
        return -1;
    }
    return xmlTextReaderSetup(r, input, URL, encoding, options);
}

// Serves both new readers (null input: keep the current one, apply options) and re-targeting (new
// input: swap it in and reset the parser). Returns 0, or -1 on failure; after a failure past the
// null check, a new input already belongs to the reader.
int xmlTextReaderSetup(xmlTextReaderPtr r, xmlParserInputBufferPtr input, const char *URL,
                       const char *encoding, int options) {
    if (r == nullptr) {
        if (input != nullptr) xmlFreeParserInputBuffer(input);
        return -1;
    }
    // The XML Schema plug does not survive the handler's reset below: out
    // of the parser first, so that nothing later puts back a handler of the
    // previous input. Its context stays until the next switch, validation
    // is off until then.
    unplugSchema(r);
    // Small text nodes live in their own records.
    options |= XML_PARSE_COMPACT;
    r->doc = nullptr;
    r->entNr = 0;
    r->ent = nullptr;
    // Stored before the XInclude bit is masked out below, so parserFlags keeps that option as the
    // caller gave it, with the compact bit added.
    r->parserFlags = options;
    // Turns off every kind of validation, including a RELAX NG or XML Schema one chosen earlier
    // (modes 2 and 4). A schema therefore has to be set after the setup, not before it.
    r->validate = 0;
    r->entWalked = 0;
    if (input != nullptr) {
        // Only an owned input is freed. A reader from xmlNewTextReader does not own its first
        // input, so the first swap merely lets go of it; the replacement is marked as owned, and
        // the next swap frees that one.
        if (r->input != nullptr && (r->allocs & kOwnsInput) != 0) {
            xmlFreeParserInputBuffer(r->input);
            r->input = nullptr;
            r->allocs &= ~kOwnsInput;
        }
        r->input = input;
        r->allocs |= kOwnsInput;
    }
    if (r->buffer == nullptr) r->buffer = newValueBuffer();
    if (r->buffer == nullptr || !resetHandler(r)) {
        reportGeneric("xmlTextReaderSetup : malloc failed\n");
        return -1;
    }
    xmlBufSetAllocationScheme(r->buffer, XML_BUFFER_ALLOC_DOUBLEIT);
    // The schema switches accept a new schema only in this mode, so a setup also reopens the
    // reader to them.
    r->mode = XML_TEXTREADER_MODE_INITIAL;
    r->node = nullptr;
    r->curnode = nullptr;

    if (input != nullptr) {
        // A reader made by xmlReaderWalker has no parser, and gets one at its first setup with an
        // input.
        if (r->ctxt == nullptr) {
            r->ctxt = newPushParser(r, URL);
            if (r->ctxt != nullptr) r->allocs |= kOwnsParser;
        } else {
            // The fake text node belongs to the document about to go; a
            // document handed to the caller is not the reset's to free, and
            // the next one is the reader's again.
            if (r->faketext != nullptr) {
                freeNode(r, r->faketext);
                r->faketext = nullptr;
            }
            if (r->preserve != 0) {
                r->ctxt->myDoc = nullptr;
                r->preserve = 0;
            }
            xmlParserCtxtPtr ctxt = r->ctxt;
            xmlCtxtReset(ctxt);
            // The reset parser needs an input stream to receive chunks, so it is given an empty
            // one. Nothing is primed on this path, unlike in newPushParser: cur goes back to 0 and
            // the new input is fed from its first byte.
            xmlParserInputBufferPtr buf = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_NONE);
            if (buf == nullptr) return -1;
            xmlParserInputPtr stream = xmlNewInputStream(ctxt);
            if (stream == nullptr) {
                xmlFreeParserInputBuffer(buf);
                return -1;
            }
            stream->filename =
                URL != nullptr ? asChars(xmlCanonicPath(asXml(URL))) : nullptr;
            // The stream holds buf from here on, so the failure below releases the stream alone.
            stream->buf = buf;
            xmlBufResetInput(buf->buffer, stream);
            if (inputPush(ctxt, stream) < 0) {
                xmlFreeInputStream(stream);
                return -1;
            }
            r->cur = 0;
            r->base = 0;
        }
    }
    if (r->ctxt == nullptr) {
        reportGeneric("xmlTextReaderSetup : malloc failed\n");
        return -1;
    }
    xmlParserCtxtPtr ctxt = r->ctxt;

    // Leaves reader and parser on one dictionary. If the parser has none, it takes the reader's;
    // if the two differ, the reader's is freed and the parser's wins; if neither has one, a new
    // one is made. This must come before the "include" lookup below, which uses r->dict.
    if (r->dict != nullptr) {
        if (ctxt->dict == nullptr) {
            ctxt->dict = r->dict;
        } else if (ctxt->dict != r->dict) {
            xmlDictFree(r->dict);
            r->dict = ctxt->dict;
        }
    } else {
        if (ctxt->dict == nullptr) ctxt->dict = xmlDictCreate();
        r->dict = ctxt->dict;
    }
    markReaderMode(r);

    dropInclude(r);
    // XInclude is the reader's business: the parser never sees the option.
    if ((options & XML_PARSE_XINCLUDE) != 0) {
        r->xinclude = 1;
        r->xincludeName = xmlDictLookup(r->dict, asXml("include"), -1);
        options &= ~XML_PARSE_XINCLUDE;
    } else {
        r->xinclude = 0;
    }
    r->inXinclude = 0;

    // The patterns belong to the previous input. They are freed but the table and its patternMax
    // stay for reuse; patternNr must drop to 0, as onNodeReached matches that many entries.
    if (r->patternTab != nullptr) {
        for (int i = 0; i < r->patternNr; i++) {
            xmlFreePattern(r->patternTab[i]);
            r->patternTab[i] = nullptr;
        }
        r->patternNr = 0;
    } else {
        r->patternNr = 0;
        r->patternMax = 0;
    }

    if ((options & XML_PARSE_DTDVALID) != 0) r->validate = 1;

    // Comes after the masking above, so the parser gets the compact option but not the XInclude
    // one.
    xmlCtxtUseOptions(ctxt, options);
    if (encoding != nullptr) {
        xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding);
        // An encoding name without a handler is passed over: no switch is made and the setup still
        // returns 0.
        if (handler != nullptr) xmlSwitchToEncoding(ctxt, handler);
    }
    // Fills in the name only where the stream has none; a name set when the stream was made is
    // kept.
    if (URL != nullptr && ctxt->input != nullptr && ctxt->input->filename == nullptr)
        ctxt->input->filename = asChars(xmlStrdup(asXml(URL)));
    r->doc = nullptr;
    return 0;
}

}  // extern "C"
