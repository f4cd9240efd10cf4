// Save entry points: the save contexts and the older one-call save and dump
// functions. Each builds a context and hands it to the writers.
#include <climits>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "save/save_internal.h"
#include "tree/tree_internal.h"
#include "core/init_internal.h"

using namespace ostrel2;
using namespace ostrel2::save;

namespace {

// A context filled on the caller's stack as the older entry points do:
// borrowed encoding name, prepared, and HTML documents written as XML.
void prepareStackContext(xmlSaveCtxt *ctxt, xmlOutputBufferPtr out, const char *encoding,
                         int format) noexcept {
    // Zeroing comes first: it leaves pendingLen at 0 and both escape callbacks NULL, and it would
    // wipe any field set before it.
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->output = out;
    // In a created context this field is owned, but a stack context is never passed to
    // destroyContext, so the caller's string is not freed through it.
    ctxt->encoding = const_cast<char *>(encoding);
    // Any nonzero format counts as 1, so format mode 2, the breaks inside tags, cannot be asked
    // for through the older functions.
    ctxt->format = format != 0 ? 1 : 0;
    prepareContext(ctxt);
    ctxt->options |= XML_SAVE_AS_XML;
}

// The four creators: a context, then an output buffer with its encoder.
template <typename Make>
xmlSaveCtxtPtr createWith(const char *encoding, int options, Make make) noexcept {
    xmlSaveCtxtPtr ctxt = createContext(encoding, options);
    if (ctxt == nullptr) return nullptr;
    // The output buffer needs the encoder when it is built, so the context, which looks the
    // encoder up, has to exist first.
    ctxt->output = make(ctxt->encoder);
    if (ctxt->output == nullptr) {
        // Only an existing output buffer would own the encoder. Without one it is still held here
        // and must be closed before the context goes.
        if (ctxt->encoder != nullptr) xmlCharEncCloseFunc(ctxt->encoder);
        destroyContext(ctxt);
        return nullptr;
    }
    return ctxt;
}

// Reads the type at once, so callers check for NULL first.
bool isDocument(const xmlDoc *doc) noexcept {
    return doc->type == XML_DOCUMENT_NODE || doc->type == XML_HTML_DOCUMENT_NODE;
}

// Writes a document to out through a stack context and closes out: the close
// result, or -1 when the writer refused or any write failed.
int saveDocAndClose(xmlOutputBufferPtr out, xmlDocPtr doc, const char *encoding, int format) noexcept {
    xmlSaveCtxt ctxt;
    prepareStackContext(&ctxt, out, encoding, format);
    // The writer empties the context's gathered text before it returns, so the close that follows
    // sees the whole document and the context can simply go out of scope.
    int ret = writeDocument(&ctxt, doc);
    // Closed even when the writer refused: out belongs to this function on every path, and its
    // callers never touch it again.
    int closed = xmlOutputBufferClose(out);
    return ret < 0 ? -1 : closed;
}

// The text of a buffer about to be freed, as a string of its own: the
// buffer's block itself, cut to size, rather than a copy of it, which would
// hold the document twice at the end of the run.
xmlChar *handOver(xmlBufPtr src, size_t use) noexcept {
    // Detaching leaves src without the block, so closing the output buffer later does not free the
    // text now held by the caller. When no block is given up, the content is copied instead; the
    // int cast relies on the caller having checked use against INT_MAX.
    xmlChar *block = xmlBufDetach(src);
    if (block == nullptr) return xmlStrndup(xmlBufContent(src), static_cast<int>(use));
    // A smaller block that cannot be had leaves the larger one in use.
    if (void *fit = xmlRealloc(block, use + 1); fit != nullptr) block = static_cast<xmlChar *>(fit);
    // One byte beyond use is kept for the terminating NUL: a text of 10 bytes ends in a block of
    // 11.
    return block;
}

}  // namespace

extern "C" {

// ---- save contexts ----

xmlSaveCtxtPtr xmlSaveToFd(int fd, const char *encoding, int options) {
    return createWith(encoding, options,
                      [fd](xmlCharEncodingHandlerPtr enc) { return xmlOutputBufferCreateFd(fd, enc); });
}

xmlSaveCtxtPtr xmlSaveToFilename(const char *filename, const char *encoding, int options) {
    return createWith(encoding, options, [filename](xmlCharEncodingHandlerPtr enc) {
        // Compression level 0 is fixed here, while xmlSaveFormatFileEnc takes the level from the
        // document.
        return xmlOutputBufferCreateFilename(filename, enc, 0);
    });
}

xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char *encoding, int options) {
    return createWith(encoding, options, [buffer](xmlCharEncodingHandlerPtr enc) {
        return xmlOutputBufferCreateBuffer(buffer, enc);
    });
}

xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose, void *ioctx,
                           const char *encoding, int options) {
    // The callbacks and ioctx are captured by value; createWith runs the lambda before it returns
    // and does not keep it.
    return createWith(encoding, options, [=](xmlCharEncodingHandlerPtr enc) {
        return xmlOutputBufferCreateIO(iowrite, ioclose, ioctx, enc);
    });
}

int xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr || ctxt->output == nullptr) return -1;
    if (writeDocument(ctxt, doc) < 0) return -1;
    // The writer can finish although a write failed on the way, so the buffer's error field
    // decides too. Success is 0, not a byte count, and text may still be waiting for a flush.
    return ctxt->output->error != 0 ? -1 : 0;
}

int xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) {
    if (ctxt == nullptr || node == nullptr || ctxt->output == nullptr) return -1;
    // The order of the tests sets the precedence. XHTML wins over everything; then a node of an
    // HTML document goes to the HTML writer unless XML_SAVE_AS_XML is set, and XML_SAVE_AS_HTML
    // forces that writer even when both bits are set. A namespace declaration is excluded before
    // node->doc is read, because xmlNs is laid out differently from a node and has no such field
    // there.
    if (ctxt->options & XML_SAVE_XHTML) {
        writeXhtmlNodeTree(ctxt, node);
    } else if ((node->type != XML_NAMESPACE_DECL && node->doc != nullptr &&
                node->doc->type == XML_HTML_DOCUMENT_NODE && (ctxt->options & XML_SAVE_AS_XML) == 0) ||
               (ctxt->options & XML_SAVE_AS_HTML) != 0) {
        ostrel2::ensureInitialised();
        if (saveAsHtml(ctxt, node, false) < 0) return -1;
    } else {
        writeNodeTree(ctxt, node);
    }
    // An append refused by the staging buffer shows in the error field only after this call, so it
    // must precede the return.
    checkStaging(ctxt->output);
    return ctxt->output->error != 0 ? -1 : 0;
}

int xmlSaveFlush(xmlSaveCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->output == nullptr) return -1;
    return xmlOutputBufferFlush(ctxt->output);
}

int xmlSaveClose(xmlSaveCtxtPtr ctxt) {
    if (ctxt == nullptr) return -1;
    // Flushed before the close so that its result can be returned. A context without an output
    // gives -1 here but is still destroyed below.
    int ret = xmlSaveFlush(ctxt);
    // The close may be where the destination fails (an upload is sent then):
    // its failure must not hide behind a flush that went well.
    int closed = 0;
    if (ctxt->output != nullptr) {
        closed = xmlOutputBufferClose(ctxt->output);
        // Cleared because destroying a context closes the output it still holds, which would close
        // this one twice.
        ctxt->output = nullptr;
    }
    destroyContext(ctxt);
    // A failed flush keeps its own code; a failed close replaces only a good result. With a flush
    // of 120 and a close of -1, the caller gets -1.
    if (ret >= 0 && closed < 0) ret = closed;
    return ret;
}

int xmlSaveSetEscape(xmlSaveCtxtPtr ctxt, xmlSaveCharEscapeFunc escape) {
    if (ctxt == nullptr) return -1;
    // Passing NULL goes back to the output buffer's own escaping.
    ctxt->escape = escape;
    return 0;
}

int xmlSaveSetAttrEscape(xmlSaveCtxtPtr ctxt, xmlSaveCharEscapeFunc escape) {
    if (ctxt == nullptr) return -1;
    ctxt->escapeAttr = escape;
    return 0;
}

void xmlNsListDumpOutput(xmlOutputBufferPtr buf, xmlNsPtr cur) {
    // Follows the next links, so the whole list from cur on is written in order; a NULL list
    // writes nothing.
    for (; cur != nullptr; cur = cur->next) writeNsDecl(buf, cur, nullptr);
}

void xmlBufAttrSerializeTxtContent(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *string) {
    if (buf == nullptr || string == nullptr) return;
    escapeAttrValue(buf, doc, attr, string);
}

void xmlAttrSerializeTxtContent(xmlBufferPtr buf, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *string) {
    if (buf == nullptr || string == nullptr) return;
    // The escaper works on an xmlBuf, so the public buffer is wrapped for the call.
    // xmlBufBackToBuffer must follow on every path after this one, since it carries the grown
    // content back to buf and disposes of the wrapper.
    xmlBufPtr view = xmlBufFromBuffer(buf);
    if (view == nullptr) return;
    escapeAttrValue(view, doc, attr, string);
    xmlBufBackToBuffer(view);
}

// ---- node dumps ----

void xmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format,
                       const char *encoding) {
    ostrel2::ensureInitialised();
    if (buf == nullptr || cur == nullptr) return;
    xmlSaveCtxt ctxt;
    // The name only tells the context what the output is in; no encoder is installed here. buf
    // stays the caller's and is neither flushed nor closed.
    prepareStackContext(&ctxt, buf, encoding != nullptr ? encoding : "UTF-8", format);
    // Set after the context is prepared, because the zero fill would reset it.
    ctxt.level = level;
    xmlDtdPtr dtd = xmlGetIntSubset(doc);
    // The DOCTYPE's identifiers choose the XHTML writer, not the name of the node being dumped.
    if (dtd != nullptr && xmlIsXHTML(dtd->SystemID, dtd->ExternalID) > 0)
        writeXhtmlNodeTree(&ctxt, cur);
    else
        writeNodeTree(&ctxt, cur);
    // This function returns nothing, so buf->error is where a caller such as xmlBufNodeDump learns
    // of a failure.
    checkStaging(buf);
}

size_t xmlBufNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format) {
    ostrel2::ensureInitialised();
    if (cur == nullptr || buf == nullptr) return static_cast<size_t>(-1);
    // Existing content is kept and appended to, so the result is the difference: 10 bytes before
    // and 52 after give 42.
    size_t before = xmlBufUse(buf);
    auto *out = static_cast<xmlOutputBufferPtr>(xmlMalloc(sizeof(xmlOutputBuffer)));
    if (out == nullptr) {
        errMemory(XML_FROM_OUTPUT, "creating buffer");
        return static_cast<size_t>(-1);
    }
    // Without a write callback or encoder, the text simply collects in buf.
    std::memset(out, 0, sizeof(*out));
    out->buffer = buf;
    int scheme = xmlBufGetAllocationScheme(buf);
    // Doubling keeps the many small appends of a large subtree from reallocating each time; the
    // buffer's own scheme is put back after the dump.
    xmlBufSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
    xmlNodeDumpOutput(out, doc, cur, level, format, nullptr);
    xmlBufSetAllocationScheme(buf, static_cast<xmlBufferAllocationScheme>(scheme));
    int error = out->error;
    // Only the wrapper is freed. xmlOutputBufferClose would free buf as well, which belongs to the
    // caller.
    xmlFree(out);
    size_t after = xmlBufUse(buf);
    if (error != 0 || after < before) return static_cast<size_t>(-1);
    return after - before;
}

int xmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format) {
    if (buf == nullptr || cur == nullptr) return -1;
    xmlBufPtr view = xmlBufFromBuffer(buf);
    if (view == nullptr) return -1;
    size_t ret = xmlBufNodeDump(view, doc, cur, level, format);
    // Done before the result is judged, so that buf is valid again after a failed dump too.
    xmlBufBackToBuffer(view);
    // One test covers two cases: a length that does not fit an int, and the failure value, which
    // as a size_t is the largest number there is.
    if (ret > static_cast<size_t>(INT_MAX)) return -1;
    return static_cast<int>(ret);
}

void xmlElemDump(FILE *f, xmlDocPtr doc, xmlNodePtr cur) {
    ostrel2::ensureInitialised();
    if (cur == nullptr) return;
    xmlOutputBufferPtr out = xmlOutputBufferCreateFile(f, nullptr);
    if (out == nullptr) return;
    if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE) {
        // Straight to the HTML writer: no encoder, and the document's meta
        // element is left as it is.
        htmlNodeDumpOutput(out, doc, cur, nullptr);
    } else {
        // Starts at level 0 with indentation on, and without an encoder.
        xmlNodeDumpOutput(out, doc, cur, 0, 1, nullptr);
    }
    xmlOutputBufferClose(out);
}

// ---- documents to memory ----

void xmlDocDumpFormatMemoryEnc(xmlDocPtr doc, xmlChar **text, int *size, const char *encoding,
                               int format) {
    int dummy = 0;
    // Lets the rest write *size without asking whether the caller wanted it.
    if (size == nullptr) size = &dummy;
    if (text == nullptr) {
        *size = 0;
        return;
    }
    *text = nullptr;
    *size = 0;
    if (doc == nullptr) return;
    // The document's declared encoding stands in for a missing one; when both are missing, no
    // encoder is used.
    if (encoding == nullptr) encoding = reinterpret_cast<const char *>(doc->encoding);
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (encoding != nullptr) {
        handler = xmlFindCharEncodingHandler(encoding);
        if (handler == nullptr) {
            __xmlSimpleError(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING, reinterpret_cast<xmlNodePtr>(doc),
                             "unknown encoding %s\n", encoding);
            // Both results were cleared above, so the caller sees NULL and 0.
            return;
        }
    }
    if (handler != nullptr && handler->output == UTF8ToUTF8) {
        // The built-in UTF-8 handler copies bytes as they are: without it the
        // text is the same and is not copied once more into a second buffer.
        xmlCharEncCloseFunc(handler);
        // Cleared so that neither the output buffer nor the failure path below uses the closed
        // handler.
        handler = nullptr;
    }
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(handler);
    if (out == nullptr) {
        errMemory(XML_FROM_OUTPUT, "creating buffer");
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return;
    }
    xmlSaveCtxt ctxt;
    prepareStackContext(&ctxt, out, encoding, format);
    int ret = writeDocument(&ctxt, doc);
    // With an encoder, the flush is what moves the remaining text through the conversion, so it
    // must come before the result is measured.
    xmlOutputBufferFlush(out);
    // A text that lost part of its content is not handed out as the document.
    if (ret >= 0 && out->error == 0) {
        // The converted bytes collect in conv; without an encoder there is no conv and the staging
        // buffer itself is the result.
        xmlBufPtr src = out->conv != nullptr ? out->conv : out->buffer;
        size_t use = xmlBufUse(src);
        // The length is returned as an int, so a longer text is not handed out and the results
        // stay NULL and 0.
        if (use <= static_cast<size_t>(INT_MAX)) {
            *size = static_cast<int>(use);
            *text = handOver(src, use);
            // NULL for an empty text is no failure; only a lost nonempty one is reported, with the
            // size reset to match.
            if (*text == nullptr && *size > 0) {
                *size = 0;
                errMemory(XML_FROM_OUTPUT, "creating output");
            }
        }
    }
    // Runs on success and failure alike, and releases the encoder along with the buffers; a
    // detached text is no longer among them.
    xmlOutputBufferClose(out);
}

void xmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size) {
    xmlDocDumpFormatMemoryEnc(cur, mem, size, nullptr, 0);
}

void xmlDocDumpFormatMemory(xmlDocPtr cur, xmlChar **mem, int *size, int format) {
    xmlDocDumpFormatMemoryEnc(cur, mem, size, nullptr, format);
}

void xmlDocDumpMemoryEnc(xmlDocPtr doc, xmlChar **text, int *size, const char *encoding) {
    xmlDocDumpFormatMemoryEnc(doc, text, size, encoding, 0);
}

// ---- documents to streams, files and output buffers ----

int xmlDocFormatDump(FILE *f, xmlDocPtr cur, int format) {
    if (cur == nullptr) return -1;
    const char *encoding = reinterpret_cast<const char *>(cur->encoding);
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (encoding != nullptr) {
        handler = xmlFindCharEncodingHandler(encoding);
        if (handler == nullptr) {
            // Written without the declaration it cannot honour; the document
            // forgets it too.
            dictFree(docDict(cur), cur->encoding);
            cur->encoding = nullptr;
            // This pointed at the string just released, so it must be dropped before the writer
            // gets it.
            encoding = nullptr;
        }
    }
    xmlOutputBufferPtr out = xmlOutputBufferCreateFile(f, handler);
    if (out == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return -1;
    }
    return saveDocAndClose(out, cur, encoding, format);
}

int xmlDocDump(FILE *f, xmlDocPtr cur) { return xmlDocFormatDump(f, cur, 0); }

int xmlSaveFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding) {
    if (buf == nullptr) return -1;
    if (cur == nullptr) {
        // buf is consumed on this path as well: whenever it is not NULL, the caller must not close
        // it again.
        xmlOutputBufferClose(buf);
        return -1;
    }
    return saveDocAndClose(buf, cur, encoding, 0);
}

int xmlSaveFormatFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding, int format) {
    if (buf == nullptr) return -1;
    // Refuses a node of another kind before writing; xmlSaveFileTo leaves that check to
    // writeDocument. Either way the result is -1 and buf is closed.
    if (cur == nullptr || !isDocument(cur)) {
        xmlOutputBufferClose(buf);
        return -1;
    }
    return saveDocAndClose(buf, cur, encoding, format);
}

int xmlSaveFormatFileEnc(const char *filename, xmlDocPtr cur, const char *encoding, int format) {
    if (cur == nullptr) return -1;
    if (encoding == nullptr) encoding = reinterpret_cast<const char *>(cur->encoding);
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (encoding != nullptr) {
        handler = xmlFindCharEncodingHandler(encoding);
        // Unlike xmlDocFormatDump, an unknown encoding is a failure here. It is found before the
        // output is created, so the target file has not been opened yet.
        if (handler == nullptr) return -1;
    }
    // A negative level means the document has none of its own. The global default is stored in the
    // document, so later saves keep it even if the default changes.
    if (cur->compression < 0) cur->compression = xmlGetCompressMode();
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(filename, handler, cur->compression);
    if (out == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return -1;
    }
    return saveDocAndClose(out, cur, encoding, format);
}

int xmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding) {
    return xmlSaveFormatFileEnc(filename, cur, encoding, 0);
}

int xmlSaveFormatFile(const char *filename, xmlDocPtr cur, int format) {
    return xmlSaveFormatFileEnc(filename, cur, nullptr, format);
}

int xmlSaveFile(const char *filename, xmlDocPtr cur) {
    return xmlSaveFormatFileEnc(filename, cur, nullptr, 0);
}

}  // extern "C"
