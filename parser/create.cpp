// Context creators for files and URLs, memory, strings, caller I/O and
// external entities, and the set-up of a context over a caller's buffer.
#include <ostrel2/buf.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "parser/create_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::parser {

bool pushOrFree(xmlParserCtxt *ctxt, xmlParserInput *input) noexcept {
    // Takes over input: after a false result it is already freed, or was null, and the caller must
    // not touch it.
    if (input == nullptr) return false;
    if (inputPush(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        return false;
    }
    return true;
}

bool pushBufferInput(xmlParserCtxt *ctxt, xmlParserInputBuffer *buf,
                     xmlCharEncoding enc) noexcept {
    xmlParserInput *input = xmlNewIOInputStream(ctxt, buf, enc);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buf);
        return false;
    }
    return pushOrFree(ctxt, input);
}

// Takes over both arguments. If either is null or the push fails, the other is freed too and null
// returned, so callers can pass fresh results in unchecked.
xmlParserCtxt *contextReading(xmlParserCtxt *ctxt, xmlParserInputBuffer *buf,
                              xmlCharEncoding enc) noexcept {
    if (ctxt == nullptr) {
        if (buf != nullptr) xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    if (buf == nullptr || !pushBufferInput(ctxt, buf, enc)) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

xmlParserCtxt *contextWithInput(xmlParserCtxt *ctxt, xmlParserInput *input) noexcept {
    if (!pushOrFree(ctxt, input)) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

xmlParserInputBuffer *callerFdBuffer(int fd) noexcept {
    xmlParserInputBuffer *buf = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
    // With the close callback removed, freeing the buffer leaves the descriptor open; closing fd
    // stays with the caller.
    if (buf != nullptr) buf->closecallback = nullptr;
    return buf;
}

xmlParserInputBuffer *callerIOBuffer(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                     void *ioctx, xmlCharEncoding enc) noexcept {
    xmlParserInputBuffer *buf = xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, enc);
    // The caller counts on ioclose being run once the I/O context was handed over, so it is called
    // here when no buffer exists to do it later.
    if (buf == nullptr && ioclose != nullptr) ioclose(ioctx);
    return buf;
}

}  // namespace ostrel2::parser

using namespace ostrel2::parser;

extern "C" {

// With options 0 the thread's defaults stay in force, because applyOptions is skipped; calling it
// with 0 would instead switch features such as validation off.
xmlParserCtxt *xmlCreateURLParserCtxt(const char *filename, int options) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    // Before the load: the loader reads the options (no network, ...).
    if (options != 0) ostrel2::parser::applyOptions(ctxt, options, nullptr);
    ctxt->linenumbers = 1;
    ctxt = contextWithInput(ctxt, xmlLoadExternalEntity(filename, nullptr, ctxt));
    if (ctxt == nullptr) return nullptr;
    if (ctxt->directory == nullptr) ctxt->directory = xmlParserGetDirectory(filename);
    return ctxt;
}

xmlParserCtxt *xmlCreateFileParserCtxt(const char *filename) {
    return xmlCreateURLParserCtxt(filename, 0);
}

xmlParserCtxt *xmlCreateMemoryParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size <= 0) return nullptr;
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputBuffer *buf =
        xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buf);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // From here on the input carries buf, so a failed push needs no separate release of it, unlike
    // the null check above.
    input->buf = buf;
    xmlBufResetInput(buf->buffer, input);
    return contextWithInput(ctxt, input);
}

xmlParserCtxt *xmlCreateDocParserCtxt(const xmlChar *cur) {
    if (cur == nullptr) return nullptr;
    // An empty string has length 0 and gives null, as xmlCreateMemoryParserCtxt refuses it.
    return xmlCreateMemoryParserCtxt(reinterpret_cast<const char *>(cur), xmlStrlen(cur));
}

xmlParserCtxt *xmlCreateIOParserCtxt(xmlSAXHandler *sax, void *user_data,
                                     xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                     void *ioctx, xmlCharEncoding enc) {
    // Refused before ioctx is taken over, so ioclose is not run in this case.
    if (ioread == nullptr) return nullptr;
    xmlParserInputBuffer *buf = callerIOBuffer(ioread, ioclose, ioctx, enc);
    if (buf == nullptr) return nullptr;
    return contextReading(xmlNewSAXParserCtxt(sax, user_data), buf, enc);
}

xmlParserCtxt *xmlCreateEntityParserCtxt(const xmlChar *URL, const xmlChar *ID,
                                         const xmlChar *base) {
    return ostrel2::parser::createEntityParserCtxtWorker(nullptr, nullptr, URL, ID, base, nullptr);
}

void xmlSetupParserForBuffer(xmlParserCtxt *ctxt, const xmlChar *buffer, const char *filename) {
    if (ctxt == nullptr || buffer == nullptr) return;
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) {
        xmlErrMemory(nullptr, "parsing new buffer: out of memory\n");
        xmlClearParserCtxt(ctxt);
        return;
    }
    // The new input was made beforehand and is not yet on the context's stack, so this clearing
    // does not free it.
    xmlClearParserCtxt(ctxt);
    if (filename != nullptr)
        input->filename = reinterpret_cast<const char *>(
            xmlCanonicPath(reinterpret_cast<const xmlChar *>(filename)));
    // The text is not copied, so buffer must stay alive and unchanged while the context reads from
    // it. It has to be NUL-terminated, as the end is found with xmlStrlen.
    input->base = buffer;
    input->cur = buffer;
    input->end = buffer + xmlStrlen(buffer);
    // There is no return value: after a failed push the caller is left with a cleared context that
    // has no input.
    if (inputPush(ctxt, input) < 0) xmlFreeInputStream(input);
}

}  // extern "C"
