// Output buffers: UTF-8 text collected, encoded and handed in large pieces to
// a sink (file, gzip file, descriptor, FILE stream, xmlBuffer, caller
// callbacks, HTTP upload), and the table of output back-ends.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>
#include <zlib.h>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "core/globals_internal.h"
#include "io/backend_table.h"
#include "io/io_internal.h"

namespace {

// Pending data below this size waits for more; larger writes are cut into
// chunks of four times it, so that encoding needs bounded room.
constexpr int kMinLen = 4000;
constexpr int kChunkLen = 4 * kMinLen;

// The output back-ends; process-wide, changed only while no other thread
// opens URIs.
ostrel2::io::BackendTable<xmlOutputWriteCallback> outputTable;
using OutputSlot = decltype(outputTable)::Slot;

void ioErr(int code, const char *extra = nullptr) { ostrel2::io::ioError(XML_FROM_IO, code,
                                                                         extra); }

// Saturates instead of overflowing, and the test subtracts first so that it cannot overflow
// itself. With written at INT_MAX - 10 and n = 100, 100 > 10 holds and the count sticks at
// INT_MAX.
void addWritten(xmlOutputBufferPtr out, int n) {
    if (n <= 0) return;
    out->written = n > INT_MAX - out->written ? INT_MAX : out->written + n;
}

// ---- sinks --------------------------------------------------------------

void *xmlFileOpenWrite(const char *filename) {
    if (filename == nullptr) return nullptr;
    if (std::strcmp(filename, "-") == 0) return stdout;
    const char *path = ostrel2::io::localPath(filename);
    FILE *fd = std::fopen(path, "wb");
    if (fd == nullptr) ioErr(0, path);
    return fd;
}

// Hands the whole piece to fwrite() as one item, so the result is 1 or 0, never a byte count. It
// is mapped to len for success, -1 when the stream has its error flag set, and 0 otherwise.
int xmlFileWrite(void *context, const char *buffer, int len) {
    if (context == nullptr || buffer == nullptr) return -1;
    if (len <= 0) return 0;
    auto *file = static_cast<FILE *>(context);
    size_t items = std::fwrite(buffer, static_cast<size_t>(len), 1, file);
    if (items == 0 && std::ferror(file)) {
        ioErr(0, "fwrite()");
        return -1;
    }
    return items == 0 ? 0 : len;
}

// The level becomes part of the zlib mode string, so compression 6 opens with "wb6". The caller
// admits only levels 1 to 9.
void *xmlGzipFileOpenWrite(const char *filename, int compression) {
    char mode[16];
    std::snprintf(mode, sizeof(mode), "wb%d", compression);
    if (std::strcmp(filename, "-") == 0) {
        // gzclose() closes the descriptor it was given, so compressed output to "-" works on a
        // duplicate and the process keeps its standard output.
        int duped = dup(STDOUT_FILENO);
        if (duped < 0) return nullptr;
        gzFile gz = gzdopen(duped, mode);
        // gzdopen() takes over the descriptor only when it succeeds; on failure the duplicate
        // still has to be closed here.
        if (gz == nullptr) close(duped);
        return gz;
    }
    return gzopen(ostrel2::io::localPath(filename), mode);
}

int xmlGzipFileWrite(void *context, const char *buffer, int len) {
    if (len <= 0) return 0;
    int ret = gzwrite(static_cast<gzFile>(context), buffer, static_cast<unsigned>(len));
    if (ret < 0) ioErr(0, "gzwrite()");
    return ret;
}

int xmlGzipFileCloseW(void *context) {
    if (gzclose(static_cast<gzFile>(context)) != Z_OK) {
        ioErr(0, "gzclose()");
        return -1;
    }
    return 0;
}

// The context is the descriptor number itself cast to a pointer, not an address. Descriptor 0
// therefore arrives as a null context, which is why null is not rejected here as it is in
// xmlFileWrite.
int xmlDescriptorWrite(void *context, const char *buffer, int len) {
    if (len <= 0) return 0;
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
    ssize_t ret;
    // A signal can interrupt write() before a byte has moved; that is no failure, so the same call
    // is repeated. A short write is returned as it is, and the caller keeps the rest pending.
    do {
        ret = write(fd, buffer, static_cast<size_t>(len));
    } while (ret < 0 && errno == EINTR);
    if (ret < 0) ioErr(0, "write()");
    return static_cast<int>(ret);
}

int xmlBufferWriteCallback(void *context, const char *buffer, int len) {
    // xmlBufferAdd reports a status, with 0 for success, while a sink must report how many bytes
    // it took, so success is turned into len.
    int ret = xmlBufferAdd(static_cast<xmlBufferPtr>(context),
                           reinterpret_cast<const xmlChar *>(buffer), len);
    return ret != 0 ? -1 : len;
}

// ---- writing ------------------------------------------------------------

xmlBufPtr pendingOf(xmlOutputBufferPtr out) { return out->encoder != nullptr ? out->conv : out->buffer; }

// A buffer that could not take the text has lost part of it: the failure
// sticks, so that no later flush or close passes the output off as whole.
int failNoMemory(xmlOutputBufferPtr out) {
    // The first error wins: a code that is already recorded is kept, since it names the original
    // cause.
    if (out->error == 0) out->error = XML_ERR_NO_MEMORY;
    return -1;
}

// allocOutput creates conv only when it is given an encoder. A buffer whose encoder was set
// afterwards gets its conversion buffer here, on its first write.
bool ensureConv(xmlOutputBufferPtr out) {
    if (out->conv == nullptr) out->conv = xmlBufCreateSize(kMinLen);
    return out->conv != nullptr;
}

// The output buffer does not remember which table slot it came from, so an upload is recognised by
// its close callback.
bool isHttpUpload(xmlOutputCloseCallback close) {
    return close == ostrel2::io::httpClosePut || close == ostrel2::io::httpClosePost;
}

// Whether a byte buffer of out lost its storage to a failed allocation
// (which it reported itself).
bool lostStorage(xmlOutputBufferPtr out) {
    return xmlBufContent(out->buffer) == nullptr ||
           (out->conv != nullptr && xmlBufContent(out->conv) == nullptr);
}

// Encodes the UTF-8 pending in out->buffer into out->conv once; false after
// the failure has been recorded. With partialFails, a pass that could not
// encode everything (the rest waits for more input) fails too. Room that
// could not be allocated is a memory failure, already reported by the
// buffer: it is recorded as such, never reported again as an encoder error.
bool encodeOnce(xmlOutputBufferPtr out, int *result, bool partialFails) {
    // The last argument is false because the encoder's prologue was already requested in
    // allocOutput. Converted bytes collect in out->conv, and input that could not be converted yet
    // stays in out->buffer.
    int ret = ostrel2::charEncOutputBuf(out->encoder, out->buffer, out->conv, false);
    // This test has to come before the encoder test below: a failed allocation also shows up as a
    // negative result and would otherwise be recorded as XML_IO_ENCODER.
    if (ret < 0 && lostStorage(out)) {
        failNoMemory(out);
        return false;
    }
    // kEncPartial is tolerated during writes because a chunk may end in the middle of a multi-byte
    // character whose remaining bytes come with the next chunk. A flush passes partialFails, since
    // nothing more will arrive to complete it.
    if (ret < 0 && (partialFails || ret != ostrel2::kEncPartial)) {
        ioErr(XML_IO_ENCODER);
        out->error = XML_IO_ENCODER;
        return false;
    }
    *result = ret;
    // A tolerated partial pass still returns true with a negative *result, so callers that count
    // bytes must treat negative values as 0.
    return true;
}

bool encodePending(xmlOutputBufferPtr out, int *result) { return encodeOnce(out, result, false); }

// One call of the sink with everything pending; the sink's negative result
// (after the write error is recorded) or what it took.
int writePendingOnce(xmlOutputBufferPtr out) {
    xmlBufPtr pending = pendingOf(out);
    size_t use = xmlBufUse(pending);
    // Sinks take an int length, so at most INT_MAX bytes are offered in one call; anything beyond
    // stays pending.
    int n = use > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(use);
    int ret = out->writecallback(out->context, reinterpret_cast<const char *>(xmlBufContent(pending)), n);
    if (ret < 0) {
        ioErr(XML_IO_WRITE);
        out->error = XML_IO_WRITE;
        return ret;
    }
    // A callback may claim more than it was offered. The claim is cut to n so that neither the
    // shrink nor the written count goes past the real data.
    if (ret > n) ret = n;
    // Only what the sink took is removed. If 5000 bytes were offered and 3000 taken, the other
    // 2000 stay at the front and go out first next time.
    xmlBufShrink(pending, static_cast<size_t>(ret));
    addWritten(out, ret);
    return ret;
}

// Searches the back-end table, newest first, for a slot that opens name.
const OutputSlot *openThroughTable(const char *name, int compression, void **context) {
    // The HTTP slots take the compression level the caller asked for.
    auto open = [compression](const OutputSlot &slot, const char *n) {
        // An open callback has no parameter for the compression level, so httpOpenWDefault serves
        // as a marker: its slot is opened through xmlIOHTTPOpenW with the level, other slots
        // through their own callback.
        return slot.open == ostrel2::io::httpOpenWDefault ? xmlIOHTTPOpenW(n, compression)
                                                          : slot.open(n);
    };
    return outputTable.open(name, open, context);
}

// A new buffer for encoder over a sink; NULL (reported) on failure, the
// sink then still the caller's.
xmlOutputBufferPtr newSinkBuffer(xmlCharEncodingHandlerPtr encoder, void *context,
                                 xmlOutputWriteCallback write, xmlOutputCloseCallback close) {
    xmlOutputBufferPtr ret = ostrel2::io::allocOutputBufferInternal(encoder);
    if (ret == nullptr) return nullptr;
    ret->context = context;
    ret->writecallback = write;
    ret->closecallback = close;
    return ret;
}

// Takes ownership of gz. On success the buffer closes it through xmlGzipFileCloseW; if no buffer
// can be made it is closed here, so the caller must not touch it afterwards.
xmlOutputBufferPtr wrapGzip(gzFile gz, xmlCharEncodingHandlerPtr encoder) {
    xmlOutputBufferPtr ret = newSinkBuffer(encoder, gz, xmlGzipFileWrite, xmlGzipFileCloseW);
    if (ret == nullptr) gzclose(gz);
    return ret;
}

// Builds a buffer without a sink; newSinkBuffer fills in the callbacks afterwards. On failure the
// pieces allocated so far are released, but the encoder is left alone.
xmlOutputBufferPtr allocOutput(xmlCharEncodingHandlerPtr encoder, xmlBufferAllocationScheme scheme) {
    auto *out = static_cast<xmlOutputBufferPtr>(xmlMalloc(sizeof(xmlOutputBuffer)));
    if (out == nullptr) {
        ostrel2::errMemory(XML_FROM_IO, "creating output buffer");
        return nullptr;
    }
    // Zeroing gives the state the rest of the code relies on: no callbacks, no conv, error 0
    // (writes allowed) and written 0.
    std::memset(out, 0, sizeof(*out));
    out->buffer = xmlBufCreate();
    if (out->buffer == nullptr) {
        xmlFree(out);
        return nullptr;
    }
    xmlBufSetAllocationScheme(out->buffer, scheme);
    out->encoder = encoder;
    if (encoder != nullptr) {
        out->conv = xmlBufCreateSize(kMinLen);
        if (out->conv == nullptr) {
            xmlBufFree(out->buffer);
            xmlFree(out);
            return nullptr;
        }
        // The prologue (a byte-order mark) goes out before any text.
        ostrel2::charEncOutputBuf(encoder, out->buffer, out->conv, true);
    }
    return out;
}

}  // namespace

// The file and stream sinks' flush, used as close callback of buffers over a
// caller's FILE stream.
int ostrel2::io::fileFlush(void *context) {
    // As a close callback this only flushes. The FILE stream belongs to the caller and stays open
    // after the output buffer is closed.
    if (context == nullptr) return -1;
    if (std::fflush(static_cast<FILE *>(context)) != 0) {
        ioErr(0, "fflush()");
        return -1;
    }
    return 0;
}

extern "C" {

// Default escaper: &lt; &gt; &amp; and &#13; for a carriage return.
int xmlEscapeTextContent(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    // On entry *outlen is the room and *inlen the input length; on return they hold the bytes
    // produced and consumed. Stopping early is not an error: the result is still 0, and the caller
    // goes on from the consumed position.
    unsigned char *o = out;
    unsigned char *oend = out + *outlen;
    const unsigned char *i = in;
    const unsigned char *iend = in + *inlen;
    while (i < iend && o < oend) {
        const char *rep = nullptr;
        size_t replen = 0;
        switch (*i) {
        case '<': rep = "&lt;"; replen = 4; break;
        case '>': rep = "&gt;"; replen = 4; break;
        case '&': rep = "&amp;"; replen = 5; break;
        case '\r': rep = "&#13;"; replen = 5; break;
        default: break;
        }
        if (rep == nullptr) {
            *o++ = *i++;
            continue;
        }
        // A replacement is written whole or not at all. For "a<b" with room for 4 bytes, 'a' is
        // copied, "&lt;" does not fit in the remaining 3, and the call ends with *outlen = 1 and
        // *inlen = 1.
        if (static_cast<size_t>(oend - o) < replen) break;
        std::memcpy(o, rep, replen);
        o += replen;
        ++i;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(i - in);
    return 0;
}

// ---- table --------------------------------------------------------------

int xmlRegisterOutputCallbacks(xmlOutputMatchCallback matchFunc, xmlOutputOpenCallback openFunc,
                               xmlOutputWriteCallback writeFunc, xmlOutputCloseCallback closeFunc) {
    return outputTable.add({matchFunc, openFunc, writeFunc, closeFunc});
}

void xmlRegisterDefaultOutputCallbacks(void) {
    outputTable.addDefaults({
        {xmlFileMatch, xmlFileOpenWrite, xmlFileWrite, xmlFileClose},
        {xmlIOHTTPMatch, ostrel2::io::httpOpenWDefault, ostrel2::io::httpWrite,
         ostrel2::io::httpClosePut},
    });
}

void xmlRegisterHTTPPostCallbacks(void) {
    // The defaults go in first so that the POST slot is newer than the PUT slot. Both match
    // through xmlIOHTTPMatch and the search runs newest first, so HTTP uploads use POST from here
    // on.
    if (!outputTable.initialised()) xmlRegisterDefaultOutputCallbacks();
    outputTable.add({xmlIOHTTPMatch, ostrel2::io::httpOpenWDefault, ostrel2::io::httpWrite,
                     ostrel2::io::httpClosePost});
}

int xmlPopOutputCallbacks(void) { return outputTable.pop(); }

void xmlCleanupOutputCallbacks(void) { outputTable.clear(); }

// ---- buffers ------------------------------------------------------------

xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder) {
    return allocOutput(encoder, XML_BUFFER_ALLOC_DOUBLEIT);
}

}  // extern "C"

xmlOutputBufferPtr ostrel2::io::allocOutputBufferInternal(xmlCharEncodingHandlerPtr encoder) {
    return allocOutput(encoder, XML_BUFFER_ALLOC_IO);
}

extern "C" {

// Flushes, ends the sink, then frees the buffer, its conversion buffer and its encoder; out is
// gone whatever the result. A recorded error gives -1, otherwise a nonzero close result is
// returned, otherwise the number of bytes the sink took.
int xmlOutputBufferClose(xmlOutputBufferPtr out) {
    if (out == nullptr) return -1;
    // This must run before the sink is closed, as up to a few thousand bytes may still be waiting.
    // Its result can be ignored because a failure is left in out->error, which is tested next.
    if (out->writecallback != nullptr) xmlOutputBufferFlush(out);
    int closeResult = 0;
    // Closing an upload normally completes the request. After an error the document is incomplete,
    // so the upload is discarded instead of being closed.
    if (out->error != 0 && isHttpUpload(out->closecallback))
        ostrel2::io::httpDiscard(out->context);
    else if (out->closecallback != nullptr)
        closeResult = out->closecallback(out->context);
    int written = out->written;
    int result = out->error != 0 ? -1 : (closeResult != 0 ? closeResult : written);
    if (out->conv != nullptr) xmlBufFree(out->conv);
    if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
    if (out->buffer != nullptr) xmlBufFree(out->buffer);
    xmlFree(out);
    return result;
}

// Tries the unescaped form of a local name first, then the URI as given. For each form gzip is
// tried first if wanted, then the back-end table. A URI that does not parse counts as a local file
// and is used only as given.
xmlOutputBufferPtr __xmlOutputBufferCreateFilename(const char *URI, xmlCharEncodingHandlerPtr encoder,
                                                   int compression) {
    if (!outputTable.initialised()) xmlRegisterDefaultOutputCallbacks();
    if (URI == nullptr) return nullptr;

    bool isFile = true;
    char *unescaped = nullptr;
    if (xmlURIPtr puri = xmlParseURI(URI); puri != nullptr) {
        // A name without a scheme is a local path just like one with "file". Any other scheme
        // rules out both unescaping and the gzip file sink.
        if (puri->scheme != nullptr &&
            !xmlStrEqual(reinterpret_cast<const xmlChar *>(puri->scheme),
                         reinterpret_cast<const xmlChar *>("file")))
            isFile = false;
        else
            unescaped = ostrel2::io::unescapeLocalName(URI);
        xmlFreeURI(puri);
    }
    // Levels outside 1 to 9 mean a plain file. For other schemes the level is not lost: it is
    // passed on to openThroughTable.
    bool wantGzip = compression > 0 && compression <= 9 && isFile;

    void *context = nullptr;
    const OutputSlot *slot = nullptr;
    if (unescaped != nullptr) {
        if (wantGzip) {
            if (void *gz = xmlGzipFileOpenWrite(unescaped, compression); gz != nullptr) {
                xmlFree(unescaped);
                return wrapGzip(static_cast<gzFile>(gz), encoder);
            }
        }
        // Reached also when the gzip open failed, so a name that cannot be opened for compression
        // still gets a chance with the ordinary back-ends.
        slot = openThroughTable(unescaped, compression, &context);
        xmlFree(unescaped);
    }
    // The second round uses the original spelling, so a file whose real name contains percent
    // sequences can still be reached.
    if (slot == nullptr) {
        if (wantGzip) {
            if (void *gz = xmlGzipFileOpenWrite(URI, compression); gz != nullptr)
                return wrapGzip(static_cast<gzFile>(gz), encoder);
        }
        slot = openThroughTable(URI, compression, &context);
    }
    if (slot == nullptr) return nullptr;

    // From here the open context must end up either in the buffer or closed, since the caller
    // never sees it.
    xmlOutputBufferPtr ret = newSinkBuffer(encoder, context, slot->transfer, slot->close);
    if (ret == nullptr) {
        // Nobody else would ever close the sink; an upload that never got a
        // buffer must not send an empty document.
        if (slot->open == ostrel2::io::httpOpenWDefault)
            ostrel2::io::httpDiscard(context);
        else if (slot->close != nullptr)
            slot->close(context);
    }
    return ret;
}

// An installed hook replaces the whole opening procedure. It can still call
// __xmlOutputBufferCreateFilename itself, which does not consult the hook, so there is no
// recursion.
xmlOutputBufferPtr xmlOutputBufferCreateFilename(const char *URI, xmlCharEncodingHandlerPtr encoder,
                                                 int compression) {
    xmlOutputBufferCreateFilenameFunc func = xmlOutputBufferCreateFilenameValue;
    if (func != nullptr) return func(URI, encoder, compression);
    return __xmlOutputBufferCreateFilename(URI, encoder, compression);
}

xmlOutputBufferCreateFilenameFunc xmlOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func) {
    xmlOutputBufferCreateFilenameFunc old = xmlOutputBufferCreateFilenameValue;
    xmlOutputBufferCreateFilenameValue = func;
    // A null hook means the built-in opener, and that is what is returned then, so the caller gets
    // a callable function that can be passed back later to restore the behaviour.
    return old != nullptr ? old : __xmlOutputBufferCreateFilename;
}

xmlOutputBufferCreateFilenameFunc
xmlThrDefOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func) {
    xmlOutputBufferCreateFilenameFunc old = ostrel2::globals::swapOutputOpener(func);
    return old != nullptr ? old : __xmlOutputBufferCreateFilename;
}

xmlOutputBufferPtr xmlOutputBufferCreateFile(FILE *file, xmlCharEncodingHandlerPtr encoder) {
    if (!outputTable.initialised()) xmlRegisterDefaultOutputCallbacks();
    if (file == nullptr) return nullptr;
    // With fileFlush as the close callback, closing the buffer pushes the stream's data out but
    // leaves the FILE open for its owner.
    return newSinkBuffer(encoder, file, xmlFileWrite, ostrel2::io::fileFlush);
}

xmlOutputBufferPtr xmlOutputBufferCreateBuffer(xmlBufferPtr buffer, xmlCharEncodingHandlerPtr encoder) {
    if (buffer == nullptr) return nullptr;
    // There is no close callback: the xmlBuffer stays the caller's and holds the output after the
    // output buffer is closed.
    return xmlOutputBufferCreateIO(xmlBufferWriteCallback, nullptr, buffer, encoder);
}

xmlOutputBufferPtr xmlOutputBufferCreateFd(int fd, xmlCharEncodingHandlerPtr encoder) {
    if (fd < 0) return nullptr;
    // Without a close callback the descriptor stays open, and closing it remains the caller's job.
    return newSinkBuffer(encoder, reinterpret_cast<void *>(static_cast<intptr_t>(fd)),
                         xmlDescriptorWrite, nullptr);
}

xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose,
                                           void *ioctx, xmlCharEncodingHandlerPtr encoder) {
    // A write callback is required because a buffer without one is treated as memory-only and
    // would never pass its data on. The close callback may be null.
    if (iowrite == nullptr) return nullptr;
    return newSinkBuffer(encoder, ioctx, iowrite, ioclose);
}

// Returns the UTF-8 side of the buffer. With an encoder, converted text has already moved to
// out->conv and does not show here. The pointer belongs to the buffer, and a later write may move
// or remove the text.
const xmlChar *xmlOutputBufferGetContent(xmlOutputBufferPtr out) {
    if (out == nullptr || out->buffer == nullptr) return nullptr;
    return xmlBufContent(out->buffer);
}

size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out) {
    if (out == nullptr || out->buffer == nullptr) return 0;
    return xmlBufUse(out->buffer);
}

// Adds the text chunk by chunk, encodes it if needed and calls the sink once enough is pending.
// The result counts bytes offered to the sink, not len: 100 bytes into an empty buffer return 0
// and wait, and 3950 more then return 4050.
int xmlOutputBufferWrite(xmlOutputBufferPtr out, int len, const char *buf) {
    if (out == nullptr || out->error != 0) return -1;
    if (len < 0) return 0;
    if (len > 0 && buf == nullptr) return -1;
    int total = 0;
    do {
        // A write of 40000 bytes is handled as 16000, 16000 and 8000, and each piece is encoded
        // and offered before the next is added.
        int chunk = len > kChunkLen ? kChunkLen : len;
        int nbchars = 0;
        if (out->encoder != nullptr) {
            if (!ensureConv(out)) return failNoMemory(out);
            if (xmlBufAdd(out->buffer, reinterpret_cast<const xmlChar *>(buf), chunk) != 0)
                return failNoMemory(out);
            // Small amounts are left unencoded until more arrives. The text is already stored, so
            // returning here loses nothing; a later write or a flush encodes it.
            if (xmlBufUse(out->buffer) < static_cast<size_t>(kMinLen) && chunk == len) return total;
            int ret = 0;
            if (!encodePending(out, &ret)) return -1;
            // With a sink, everything waiting in conv counts, including leftovers from earlier
            // calls. Without one, conv only grows, so just this pass's result is counted, with a
            // partial pass as 0.
            nbchars = out->writecallback != nullptr ? static_cast<int>(xmlBufUse(out->conv))
                                                    : (ret >= 0 ? ret : 0);
        } else {
            if (xmlBufAdd(out->buffer, reinterpret_cast<const xmlChar *>(buf), chunk) != 0)
                return failNoMemory(out);
            nbchars = out->writecallback != nullptr ? static_cast<int>(xmlBufUse(out->buffer)) : chunk;
        }
        buf += chunk;
        len -= chunk;
        if (out->writecallback != nullptr) {
            // len has already been reduced, so this holds only after the last chunk. Between
            // chunks the sink is called even for a small amount, which keeps the pending data from
            // piling up.
            if (nbchars < kMinLen && len <= 0) return total;
            int ret = writePendingOnce(out);
            if (ret < 0) return ret;
        }
        total = nbchars > INT_MAX - total ? INT_MAX : total + nbchars;
    } while (len > 0);
    return total;
}

int xmlOutputBufferWriteString(xmlOutputBufferPtr out, const char *str) {
    if (out == nullptr || out->error != 0 || str == nullptr) return -1;
    size_t len = std::strlen(str);
    // An empty string is a success that touches neither the encoder nor the sink.
    if (len == 0) return 0;
    if (len > static_cast<size_t>(INT_MAX)) return -1;
    return xmlOutputBufferWrite(out, static_cast<int>(len), str);
}

// Works like xmlOutputBufferWrite, but the escaper writes straight into the free tail of
// out->buffer, so no temporary copy is needed. "a<b" adds the 6 bytes "a&lt;b" and, with little
// else pending, returns 0.
int xmlOutputBufferWriteEscape(xmlOutputBufferPtr out, const xmlChar *str,
                               xmlCharEncodingOutputFunc escaping) {
    if (out == nullptr || out->error != 0 || str == nullptr || out->buffer == nullptr) return -1;
    if (escaping == nullptr) escaping = xmlEscapeTextContent;
    size_t slen = std::strlen(reinterpret_cast<const char *>(str));
    if (slen > static_cast<size_t>(INT_MAX)) return -1;
    int len = static_cast<int>(slen);
    int total = 0;
    while (len > 0) {
        int before = len;
        size_t avail = xmlBufAvail(out->buffer);
        // At least 40 free bytes are ensured before escaping. The longest replacement of the
        // default escaper takes 5, so it can always make progress; with less room it could produce
        // nothing, which is treated as a failure below.
        if (avail <= 39) {
            if (xmlBufGrow(out->buffer, 100) < 0) return failNoMemory(out);
            continue;
        }
        int room = avail > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(avail);
        int cons = len;
        int chunk = room;
        // chunk goes in as the free room and comes back as bytes produced; cons goes in as the
        // input left and comes back as bytes consumed. The two differ as soon as something is
        // escaped.
        int ret = escaping(xmlBufEnd(out->buffer), &chunk, str, &cons);
        if (ret < 0 || chunk == 0) return -1;
        // The escaper wrote behind the buffer's back; this makes the new bytes part of its
        // content. Until then xmlBufUse does not count them.
        if (xmlBufAddLen(out->buffer, static_cast<size_t>(chunk)) != 0) return failNoMemory(out);
        int nbchars = 0;
        if (out->encoder != nullptr) {
            if (!ensureConv(out)) return failNoMemory(out);
            // cons == len means the input is finished. If the escaper stopped early for lack of
            // room, the loop must go on even when little is pending.
            if (xmlBufUse(out->buffer) < static_cast<size_t>(kMinLen) && cons == len) return total;
            int enc = 0;
            if (!encodePending(out, &enc)) return -1;
            nbchars = out->writecallback != nullptr ? static_cast<int>(xmlBufUse(out->conv))
                                                    : (enc >= 0 ? enc : 0);
        } else {
            nbchars = out->writecallback != nullptr ? static_cast<int>(xmlBufUse(out->buffer)) : chunk;
        }
        str += cons;
        len -= cons;
        if (out->writecallback != nullptr) {
            if (nbchars < kMinLen && len <= 0) return total;
            int wret = writePendingOnce(out);
            if (wret < 0) return wret;
        } else if (xmlBufAvail(out->buffer) < static_cast<size_t>(kMinLen)) {
            // Without a sink nothing ever drains this buffer, so room for the next round is made
            // ahead of time.
            if (xmlBufGrow(out->buffer, kMinLen) < 0) return failNoMemory(out);
        }
        total = nbchars > INT_MAX - total ? INT_MAX : total + nbchars;
        // An escaper that produces output but consumes no input would otherwise repeat forever on
        // the same text.
        if (len == before) break;
    }
    return total;
}

// Encodes all waiting text, then empties the pending buffer into the sink. Returns the bytes taken
// during this call, while out->written keeps the running total. Once an error is recorded it does
// nothing and returns -1.
int xmlOutputBufferFlush(xmlOutputBufferPtr out) {
    if (out == nullptr || out->error != 0) return -1;
    if (out->encoder != nullptr && out->conv != nullptr) {
        for (;;) {
            int ret = 0;
            // One pass may convert only part of the input, so passes repeat until one yields 0. An
            // incomplete character at the end is an error here, because no further bytes will
            // complete it.
            if (!encodeOnce(out, &ret, true)) return -1;
            if (ret == 0) break;
        }
    }
    // A memory-only buffer is finished at this point: its encoded text stays in out->conv.
    if (out->writecallback == nullptr) return 0;
    // A sink may take fewer bytes than offered: keep offering the rest, so
    // that a flush (and the close that relies on it) never drops output.
    xmlBufPtr pending = pendingOf(out);
    int total = 0;
    // With 10000 bytes pending and a sink that takes at most 4096 per call, the rounds move 4096,
    // 4096 and 1808 bytes.
    while (xmlBufUse(pending) > 0) {
        size_t use = xmlBufUse(pending);
        int n = use > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(use);
        int ret = out->writecallback(out->context, reinterpret_cast<const char *>(xmlBufContent(pending)), n);
        // Zero is acceptable in writePendingOnce, where the data just waits for the next call, but
        // here it ends the flush. It is returned as -1 so that it cannot be mistaken for a flush
        // with nothing to do.
        if (ret <= 0) {
            // A sink that takes nothing would be offered the same bytes forever.
            ioErr(XML_IO_FLUSH);
            out->error = XML_IO_FLUSH;
            return ret < 0 ? ret : -1;
        }
        if (ret > n) ret = n;
        xmlBufShrink(pending, static_cast<size_t>(ret));
        addWritten(out, ret);
        total = ret > INT_MAX - total ? INT_MAX : total + ret;
    }
    return total;
}

}  // extern "C"
