// The output context of every writer: the gathered text and its hand-over
// to the output buffer, indentation, the context's set-up and the encoder a
// run installs for itself.
#include <climits>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>

#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "save/save_internal.h"

namespace ostrel2::save {

// Gathers small writes in the context's pending array and hands them to the output buffer in
// larger pieces, and manages the context and the output's encoder around that. Text must reach the
// output in order, so whatever is gathered goes out before anything is written directly. The
// indentation writers draw on a block of repeated units that is filled once, when the context is
// prepared. An encoder can also be put on an output for a single run and taken off again,
// separately from the context's own encoding.
void flushPending(xmlSaveCtxtPtr ctxt) noexcept {
    if (ctxt->pendingLen == 0) return;
    size_t n = ctxt->pendingLen;
    ctxt->pendingLen = 0;
    xmlOutputBufferWrite(ctxt->output, static_cast<int>(n), ctxt->pending);
}

// Text that fits the emptied array is gathered again; longer text bypasses it and goes out in
// pieces of at most INT_MAX bytes, since the output buffer takes an int length.
void writeSlow(xmlSaveCtxtPtr ctxt, const char *s, size_t len) noexcept {
    flushPending(ctxt);
    if (len <= sizeof(ctxt->pending)) {
        std::memcpy(ctxt->pending, s, len);
        ctxt->pendingLen = len;
        return;
    }
    while (len > 0) {
        int chunk = len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
        xmlOutputBufferWrite(ctxt->output, chunk, s);
        s += chunk;
        len -= static_cast<size_t>(chunk);
    }
}

// Stops at the indent_nr units the block holds, so deeper levels all get the same indentation.
void writeIndent(xmlSaveCtxtPtr ctxt, int n) noexcept {
    if (n <= 0 || ctxt->indent_nr <= 0) return;
    int k = n < ctxt->indent_nr ? n : ctxt->indent_nr;
    write(ctxt, ctxt->indent, static_cast<size_t>(k) * static_cast<size_t>(ctxt->indent_size));
}

void writeNewlineIndent(xmlSaveCtxtPtr ctxt, int extra) noexcept {
    write(ctxt, "\n", 1);
    long long n = static_cast<long long>(ctxt->level) + extra;
    if (n <= 0 || ctxt->indent_nr <= 0) return;
    // Repeats the block for depths beyond it: with 30 units in the block, depth 70 is written as
    // 30, 30 and 10.
    while (n > 0) {
        int k = n < ctxt->indent_nr ? static_cast<int>(n) : ctxt->indent_nr;
        write(ctxt, ctxt->indent, static_cast<size_t>(k) * static_cast<size_t>(ctxt->indent_size));
        n -= k;
    }
}

// An error already set on the output is kept.
void checkStaging(xmlOutputBufferPtr out) noexcept {
    // A staging buffer that refused an append (it keeps its failure and then
    // reads as empty) has lost text.
    if (out != nullptr && out->error == 0 && (out->buffer == nullptr || xmlBufContent(out->buffer) == nullptr))
        out->error = XML_ERR_NO_MEMORY;
}

void prepareContext(xmlSaveCtxtPtr ctxt) noexcept {
    // Without a declared encoding, non-ASCII text has to become character references, which this
    // escaper does.
    if (ctxt->encoding == nullptr && ctxt->escape == nullptr) ctxt->escape = escapeEntities;
    const char *unit = xmlTreeIndentString;
    size_t len = unit != nullptr ? std::strlen(unit) : 0;
    std::memset(ctxt->indent, 0, sizeof(ctxt->indent));
    if (len > 0) {
        ctxt->indent_size = len > 60 ? 60 : static_cast<int>(len);
        // Only whole units go in: a 2-byte unit gives 30 copies, a 7-byte one 8 copies in 56
        // bytes. A unit over 60 bytes gives 0, and the writers then add no indentation.
        ctxt->indent_nr = static_cast<int>(60 / len);
        for (int i = 0; i < ctxt->indent_nr; ++i)
            std::memcpy(ctxt->indent + i * len, unit, len);
    }
    if (xmlSaveNoEmptyTags) ctxt->options |= XML_SAVE_NO_EMPTY;
}

xmlSaveCtxtPtr createContext(const char *encoding, int options) noexcept {
    auto *ctxt = static_cast<xmlSaveCtxtPtr>(xmlMalloc(sizeof(xmlSaveCtxt)));
    if (ctxt == nullptr) {
        errMemory(XML_FROM_OUTPUT, "creating saving context");
        return nullptr;
    }
    std::memset(ctxt, 0, sizeof(*ctxt));
    if (encoding != nullptr) {
        ctxt->encoder = xmlFindCharEncodingHandler(encoding);
        if (ctxt->encoder == nullptr) {
            reportError(XML_SAVE_UNKNOWN_ENCODING, nullptr, encoding);
            xmlFree(ctxt);
            return nullptr;
        }
        ctxt->encoding = xmlMemStrdup(encoding);
        if (ctxt->encoding == nullptr) {
            xmlCharEncCloseFunc(ctxt->encoder);
            xmlFree(ctxt);
            errMemory(XML_FROM_OUTPUT, "creating saving context");
            return nullptr;
        }
    }
    prepareContext(ctxt);
    // prepareContext may have set the no-empty-tags bit from the global setting, so it is carried
    // over when the caller's options replace the field.
    ctxt->options = options | (ctxt->options & XML_SAVE_NO_EMPTY);
    if (options & XML_SAVE_FORMAT)
        ctxt->format = 1;
    else if (options & XML_SAVE_WSNONSIG)
        ctxt->format = 2;
    return ctxt;
}

void destroyContext(xmlSaveCtxtPtr ctxt) noexcept {
    if (ctxt == nullptr) return;
    if (ctxt->encoding != nullptr) xmlFree(ctxt->encoding);
    // Text still in the pending array is not handed over here, so flushPending has to come first.
    if (ctxt->output != nullptr) xmlOutputBufferClose(ctxt->output);
    xmlFree(ctxt);
}

int useEncoding(xmlOutputBufferPtr out, const char *name) noexcept {
    // Returns 0 both when nothing needs installing and on success, so a caller that later drops
    // the encoder can't tell from the result whether this call installed it.
    if (name == nullptr || out->encoder != nullptr || out->conv != nullptr) return 0;
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name);
    if (handler == nullptr) {
        reportError(XML_SAVE_UNKNOWN_ENCODING, nullptr, name);
        return -1;
    }
    out->conv = xmlBufCreate();
    if (out->conv == nullptr) {
        xmlCharEncCloseFunc(handler);
        out->encoder = nullptr;
        errMemory(XML_FROM_OUTPUT, "creating encoding buffer");
        return -1;
    }
    out->encoder = handler;
    encoding::charEncOutput(out, 1);
    return 0;
}

void dropEncoding(xmlOutputBufferPtr out) noexcept {
    // Text still waiting in the output needs the encoder, so the flush precedes its closing.
    xmlOutputBufferFlush(out);
    if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
    if (out->conv != nullptr) xmlBufFree(out->conv);
    // Both fields must be null again before useEncoding will install another encoder.
    out->encoder = nullptr;
    out->conv = nullptr;
}

}  // namespace ostrel2::save
