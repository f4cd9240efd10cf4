// Input buffers: byte sources (files, gzip files, HTTP, descriptors, FILE
// streams, memory, caller callbacks) decoded to UTF-8 for the parser, and
// the table of input back-ends.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/http.h>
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

// Reads ask for at least this much, so that the parser refills in large steps.
constexpr int kMinRead = 4000;

// The input back-ends; process-wide, changed only while no other thread
// opens URIs.
ostrel2::io::BackendTable<xmlInputReadCallback> inputTable;

// With code 0 the reporter takes the code from errno, so such a call must follow the failed system
// call directly, before another call can change errno. A code like XML_IO_ENCODER is used as
// given.
void ioErr(int code, const char *extra = nullptr) { ostrel2::io::ioError(XML_FROM_IO, code,
                                                                         extra); }

// Takes the place of a read callback once it reported the end of input.
int endOfInputRead(void *, char *, int) { return 0; }

// Opens name, then, when that fails, name with its %XX escapes decoded
// (but those that would change which directory it names).
template <class Open>
void *openTwice(const char *name, Open open) {
    // The name as written goes first, so a file really called "a%20b" is found before one called
    // "a b".
    void *ctx = open(name);
    if (ctx != nullptr) return ctx;
    char *unescaped = ostrel2::io::unescapeLocalName(name);
    // When the decoded copy could not be made, ctx is still NULL from the first attempt and the
    // open simply fails.
    if (unescaped != nullptr) {
        ctx = open(unescaped);
        xmlFree(unescaped);
    }
    return ctx;
}

// The name "-" yields the process's own stdin, not a new stream, which is why xmlFileClose leaves
// stdin open.
void *fileOpenReal(const char *filename) {
    if (filename == nullptr) return nullptr;
    if (std::strcmp(filename, "-") == 0) return stdin;
    const char *path = ostrel2::io::localPath(filename);
    // A missing path fails without a report, which keeps the first attempt of openTwice silent. A
    // path that exists but cannot be opened is reported below.
    if (!ostrel2::io::pathExists(path)) return nullptr;
    FILE *fd = std::fopen(path, "rb");
    if (fd == nullptr) ioErr(0, path);
    return fd;
}

void *gzipFileOpenReal(const char *filename) {
    if (filename == nullptr) return nullptr;
    if (std::strcmp(filename, "-") == 0) {
        // Reading through a duplicate lets gzclose close its own descriptor while standard input
        // stays open for the process.
        int duped = dup(STDIN_FILENO);
        if (duped < 0) return nullptr;
        gzFile gz = gzdopen(duped, "rb");
        // gzdopen takes over the descriptor only when it succeeds, so after a failure the
        // duplicate has to be closed here.
        if (gz == nullptr) close(duped);
        return gz;
    }
    const char *path = ostrel2::io::localPath(filename);
    if (!ostrel2::io::pathExists(path)) return nullptr;
    return gzopen(path, "rb");
}

// Accepts every name: whether a file can be read this way is settled by the open, not by the
// match.
int xmlGzipFileMatch(const char *) { return 1; }

void *xmlGzipFileOpen(const char *filename) { return openTwice(filename, gzipFileOpenReal); }

int xmlGzipFileRead(void *context, char *buffer, int len) {
    // Stops zero and negative lengths before the cast below, which would turn -1 into a huge
    // unsigned count.
    if (len <= 0) return 0;
    int ret = gzread(static_cast<gzFile>(context), buffer, static_cast<unsigned>(len));
    if (ret < 0) ioErr(0, "gzread()");
    return ret;
}

int xmlGzipFileClose(void *context) {
    if (gzclose(static_cast<gzFile>(context)) != Z_OK) {
        ioErr(0, "gzclose()");
        return -1;
    }
    return 0;
}

// The context is the descriptor number itself, not an address. Descriptor 0 therefore arrives as a
// NULL context, and a NULL check here would shut out standard input.
int xmlDescriptorRead(void *context, char *buffer, int len) {
    if (len <= 0) return 0;
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
    ssize_t ret;
    // A signal that interrupts the read before data arrives is no failure; without the retry it
    // would end the parse early.
    do {
        ret = read(fd, buffer, static_cast<size_t>(len));
    } while (ret < 0 && errno == EINTR);
    if (ret < 0) ioErr(0, "read()");
    return static_cast<int>(ret);
}

int xmlDescriptorClose(void *context) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
    if (close(fd) < 0) {
        ioErr(0, "close()");
        return -1;
    }
    return 0;
}

// Decodes what is pending in the raw buffer; the UTF-8 bytes added or -1.
int decodePending(xmlParserInputBufferPtr in) {
    // The fill of the raw buffer before and after the decoder runs shows how much input it took.
    // With 4000 bytes before and 3 left after, rawconsumed grows by 3997, and the 3 bytes stay for
    // the next call.
    size_t before = xmlBufUse(in->raw);
    int nbchars = ostrel2::charEncInputBuf(in->encoder, in->raw, in->buffer, true);
    if (nbchars == -1) {
        // The decoded buffer could not grow: a memory failure, which the
        // buffer has reported; it is no fault of the encoder.
        in->error = XML_ERR_NO_MEMORY;
        return -1;
    }
    // Other negative results come from the conversion. The stored error makes later grows and
    // pushes return -1, so nothing is decoded past the bad input.
    if (nbchars < 0) {
        ioErr(XML_IO_ENCODER);
        in->error = XML_IO_ENCODER;
        return -1;
    }
    size_t after = xmlBufUse(in->raw);
    if (before > after) in->rawconsumed = ostrel2::io::saturatingAdd(in->rawconsumed, before - after);
    return nbchars;
}

// A buffer gets its raw part at allocation only if it had an encoder then; one that is given an
// encoder later gets it here, on first use.
bool ensureRaw(xmlParserInputBufferPtr in) {
    if (in->raw != nullptr) return true;
    in->raw = xmlBufCreate();
    if (in->raw == nullptr) return false;
    xmlBufSetAllocationScheme(in->raw, XML_BUFFER_ALLOC_DOUBLEIT);
    return true;
}

}  // namespace

extern "C" {

// ---- built-in back-ends ---------------------------------------------------

int xmlFileMatch(const char *) { return 1; }

void *xmlFileOpen(const char *filename) { return openTwice(filename, fileOpenReal); }

// Returns the bytes read, 0 at the end of the file and -1 on failure.
int xmlFileRead(void *context, char *buffer, int len) {
    if (context == nullptr || buffer == nullptr) return -1;
    if (len <= 0) return 0;
    auto *file = static_cast<FILE *>(context);
    size_t ret = std::fread(buffer, 1, static_cast<size_t>(len), file);
    // fread gives 0 both at the end and on an error, and ferror tells them apart. Bytes read
    // before an error are returned as data first.
    if (ret == 0 && std::ferror(file)) {
        ioErr(0, "fread()");
        return -1;
    }
    return static_cast<int>(ret);
}

// Closes what xmlFileOpen returned, but not the process's standard streams: stdout and stderr are
// flushed and stay open, stdin is left as it is.
int xmlFileClose(void *context) {
    if (context == nullptr) return -1;
    auto *file = static_cast<FILE *>(context);
    if (file == stdout || file == stderr) {
        if (std::fflush(file) != 0) {
            ioErr(0, "fflush()");
            return -1;
        }
        return 0;
    }
    if (file == stdin) return 0;
    if (std::fclose(file) == EOF) {
        ioErr(0, "fclose()");
        return -1;
    }
    return 0;
}

int xmlIOHTTPMatch(const char *filename) {
    return xmlStrncasecmp(reinterpret_cast<const xmlChar *>(filename),
                          reinterpret_cast<const xmlChar *>("http://"), 7) == 0
               ? 1
               : 0;
}

void *xmlIOHTTPOpen(const char *filename) { return xmlNanoHTTPOpen(filename, nullptr); }

int xmlIOHTTPRead(void *context, char *buffer, int len) {
    // A length of 0 passes on to xmlNanoHTTPRead, which answers 0 for a valid context; a negative
    // one is refused here as an error.
    if (buffer == nullptr || len < 0) return -1;
    return xmlNanoHTTPRead(context, buffer, len);
}

int xmlIOHTTPClose(void *context) {
    xmlNanoHTTPClose(context);
    return 0;
}

// Gives 0 when the path is NULL or cannot be examined, 2 for a directory and 1 for whatever else
// exists, devices and pipes included.
int xmlCheckFilename(const char *path) {
    if (path == nullptr) return 0;
    struct stat st;
    if (stat(path, &st) == -1) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// ---- table --------------------------------------------------------------

int xmlRegisterInputCallbacks(xmlInputMatchCallback matchFunc, xmlInputOpenCallback openFunc,
                              xmlInputReadCallback readFunc, xmlInputCloseCallback closeFunc) {
    return inputTable.add({matchFunc, openFunc, readFunc, closeFunc});
}

void xmlRegisterDefaultInputCallbacks(void) {
    // Searched newest first: HTTP, then gzip (which also reads plain
    // files), then plain files.
    inputTable.addDefaults({
        {xmlFileMatch, xmlFileOpen, xmlFileRead, xmlFileClose},
        {xmlGzipFileMatch, xmlGzipFileOpen, xmlGzipFileRead, xmlGzipFileClose},
        {xmlIOHTTPMatch, xmlIOHTTPOpen, xmlIOHTTPRead, xmlIOHTTPClose},
    });
}

int xmlPopInputCallbacks(void) { return inputTable.pop(); }

void xmlCleanupInputCallbacks(void) { inputTable.clear(); }

// ---- buffers ------------------------------------------------------------

xmlParserInputBufferPtr xmlAllocParserInputBuffer(xmlCharEncoding enc) {
    auto *ret = static_cast<xmlParserInputBufferPtr>(xmlMalloc(sizeof(xmlParserInputBuffer)));
    if (ret == nullptr) {
        ostrel2::errMemory(XML_FROM_IO, "creating input buffer");
        return nullptr;
    }
    // Callbacks, context, error and raw all start as zero, so a half-built buffer can be freed and
    // a buffer without a source is recognised by its NULL readcallback.
    std::memset(ret, 0, sizeof(*ret));
    int base = xmlDefaultBufferSize;
    // Twice the default size: 4096 gives 8192. A default that is not positive, or too large to
    // double within an int, falls back to 8192.
    size_t size = base > 0 && base <= INT_MAX / 2 ? static_cast<size_t>(base) * 2 : 8192;
    ret->buffer = xmlBufCreateSize(size);
    if (ret->buffer == nullptr) {
        xmlFree(ret);
        return nullptr;
    }
    xmlBufSetAllocationScheme(ret->buffer, XML_BUFFER_ALLOC_DOUBLEIT);
    // Without a handler the source's bytes go straight into the UTF-8 buffer, and no raw buffer is
    // needed.
    ret->encoder = xmlGetCharEncodingHandler(enc);
    if (ret->encoder != nullptr) {
        ret->raw = xmlBufCreateSize(size);
        if (ret->raw == nullptr) {
            xmlCharEncCloseFunc(ret->encoder);
            xmlBufFree(ret->buffer);
            xmlFree(ret);
            return nullptr;
        }
        xmlBufSetAllocationScheme(ret->raw, XML_BUFFER_ALLOC_DOUBLEIT);
    }
    // -1 means that compression is not known; opening by name replaces it with 0 or 1 for files
    // read through zlib.
    ret->compressed = -1;
    ret->rawconsumed = 0;
    return ret;
}

// Releases the source through its close callback, whose result is dropped. A buffer without that
// callback, such as one over memory, leaves its context alone.
void xmlFreeParserInputBuffer(xmlParserInputBufferPtr in) {
    if (in == nullptr) return;
    if (in->raw != nullptr) xmlBufFree(in->raw);
    if (in->encoder != nullptr) xmlCharEncCloseFunc(in->encoder);
    if (in->closecallback != nullptr) in->closecallback(in->context);
    if (in->buffer != nullptr) xmlBufFree(in->buffer);
    xmlFree(in);
}

namespace {

// A new buffer for enc over a source; NULL (reported) on failure, the
// source then still the caller's.
xmlParserInputBufferPtr newSourceBuffer(xmlCharEncoding enc, void *context,
                                        xmlInputReadCallback read, xmlInputCloseCallback close) {
    // The source is attached after the allocation has succeeded, so a failure here never runs the
    // close callback.
    xmlParserInputBufferPtr ret = xmlAllocParserInputBuffer(enc);
    if (ret == nullptr) return nullptr;
    ret->context = context;
    ret->readcallback = read;
    ret->closecallback = close;
    return ret;
}

}  // namespace

xmlParserInputBufferPtr __xmlParserInputBufferCreateFilename(const char *URI, xmlCharEncoding enc) {
    if (!inputTable.initialised()) xmlRegisterDefaultInputCallbacks();
    if (URI == nullptr) return nullptr;
    void *context = nullptr;
    // The slot found tells which back-end opened the name, and its read and close functions are
    // the ones that fit this context.
    const auto *slot = inputTable.open(URI, &context);
    if (slot == nullptr) return nullptr;
    xmlParserInputBufferPtr ret = newSourceBuffer(enc, context, slot->transfer, slot->close);
    if (ret == nullptr) {
        // No buffer took over the open source, so it must be closed here or it would leak.
        if (slot->close != nullptr) slot->close(context);
        return nullptr;
    }
    // Comparing the open function proves that the context is a gzFile before the cast. "-" is left
    // out because gzdirect may have to read the first bytes to decide, which could block on
    // standard input.
    if (slot->open == xmlGzipFileOpen && std::strcmp(URI, "-") != 0)
        ret->compressed = gzdirect(static_cast<gzFile>(context)) ? 0 : 1;
    return ret;
}

xmlParserInputBufferPtr xmlParserInputBufferCreateFilename(const char *URI, xmlCharEncoding enc) {
    xmlParserInputBufferCreateFilenameFunc func = xmlParserInputBufferCreateFilenameValue;
    if (func != nullptr) return func(URI, enc);
    return __xmlParserInputBufferCreateFilename(URI, enc);
}

// Installs func and returns the opener that was in force. An unset hook is returned as the
// built-in opener, so the caller can call or reinstall the result without a NULL check.
xmlParserInputBufferCreateFilenameFunc
xmlParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func) {
    xmlParserInputBufferCreateFilenameFunc old = xmlParserInputBufferCreateFilenameValue;
    xmlParserInputBufferCreateFilenameValue = func;
    return old != nullptr ? old : __xmlParserInputBufferCreateFilename;
}

xmlParserInputBufferCreateFilenameFunc
xmlThrDefParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func) {
    xmlParserInputBufferCreateFilenameFunc old = ostrel2::globals::swapInputOpener(func);
    return old != nullptr ? old : __xmlParserInputBufferCreateFilename;
}

// The stream is read with xmlFileRead but not handed to xmlFileClose, so freeing the buffer does
// not go through the fclose there.
xmlParserInputBufferPtr xmlParserInputBufferCreateFile(FILE *file, xmlCharEncoding enc) {
    if (!inputTable.initialised()) xmlRegisterDefaultInputCallbacks();
    if (file == nullptr) return nullptr;
    return newSourceBuffer(enc, file, xmlFileRead, ostrel2::io::fileFlush);
}

// On success the buffer owns the descriptor and closes it when freed; on failure it is still the
// caller's.
xmlParserInputBufferPtr xmlParserInputBufferCreateFd(int fd, xmlCharEncoding enc) {
    if (fd < 0) return nullptr;
    return newSourceBuffer(enc, reinterpret_cast<void *>(static_cast<intptr_t>(fd)),
                           xmlDescriptorRead, xmlDescriptorClose);
}

// No read callback is set: the whole text is put in here, and a later grow without an encoder
// returns 0. A size of 0 gives an empty buffer, not a failure.
xmlParserInputBufferPtr xmlParserInputBufferCreateMem(const char *mem, int size, xmlCharEncoding enc) {
    if (mem == nullptr || size < 0) return nullptr;
    xmlParserInputBufferPtr ret = xmlAllocParserInputBuffer(enc);
    if (ret == nullptr) return nullptr;
    ret->context = const_cast<char *>(mem);
    // With an encoder the bytes go through the decoder like any other input;
    // copied straight into the UTF-8 buffer they would be misread.
    int rc = 0;
    if (ret->encoder != nullptr) {
        rc = xmlParserInputBufferPush(ret, size, mem);
    } else {
        // The whole text is known: a block of its size, where doubling up to
        // it would hold up to twice the text for the whole parse.
        xmlBufSetAllocationScheme(ret->buffer, XML_BUFFER_ALLOC_EXACT);
        rc = xmlBufAdd(ret->buffer, reinterpret_cast<const xmlChar *>(mem), size) == 0 ? 0 : -1;
        // Back to doubling, so that text pushed later does not reallocate the block for each small
        // addition.
        xmlBufSetAllocationScheme(ret->buffer, XML_BUFFER_ALLOC_DOUBLEIT);
    }
    if (rc < 0) {
        xmlFreeParserInputBuffer(ret);
        return nullptr;
    }
    return ret;
}

xmlParserInputBufferPtr xmlParserInputBufferCreateStatic(const char *mem, int size, xmlCharEncoding enc) {
    return xmlParserInputBufferCreateMem(mem, size, enc);
}

// ioclose may be NULL, and then nothing is called for ioctx when the buffer is freed; a read
// callback is required.
xmlParserInputBufferPtr xmlParserInputBufferCreateIO(xmlInputReadCallback ioread,
                                                     xmlInputCloseCallback ioclose, void *ioctx,
                                                     xmlCharEncoding enc) {
    if (ioread == nullptr) return nullptr;
    return newSourceBuffer(enc, ioctx, ioread, ioclose);
}

// Reads one block from the source and, with an encoder, decodes it. Returns the bytes added to the
// UTF-8 buffer, 0 when there are none, or -1.
int xmlParserInputBufferGrow(xmlParserInputBufferPtr in, int len) {
    if (in == nullptr || in->error != 0) return -1;
    // Small requests are raised: 100 becomes 4000, as do 0 and negative lengths, while exactly 4
    // stays 4 and 5000 stays 5000.
    if (len <= kMinRead && len != 4) len = kMinRead;
    // Leaves room for the extra byte asked for below; len + 1 would overflow at INT_MAX.
    if (len > INT_MAX - 1) len = INT_MAX - 1;
    if (in->encoder != nullptr) {
        if (!ensureRaw(in)) return -1;
        // A buffer fed by pushes has no source to read, but undecoded bytes may still wait in raw.
        if (in->readcallback == nullptr) return decodePending(in);
    } else if (in->readcallback == nullptr) {
        return 0;
    }
    xmlBufPtr target = in->encoder != nullptr ? in->raw : in->buffer;
    if (xmlBufGrow(target, len + 1) < 0) {
        // Reported by the buffer; a second report would count one failure
        // twice.
        in->error = XML_ERR_NO_MEMORY;
        return -1;
    }
    // The source writes directly behind the used part of the buffer. The end is fetched after the
    // grow, which may have moved the block, and the bytes count only once xmlBufAddLen has run.
    int res = in->readcallback(in->context, reinterpret_cast<char *>(xmlBufEnd(target)), len);
    // After an end or a failure the source is not asked again; later calls get 0 from the
    // replacement, while the callback stays non-NULL.
    if (res <= 0) in->readcallback = endOfInputRead;
    if (res < 0) return -1;
    // A callback that claims more than it was offered must not push the fill past the room
    // reserved above.
    if (res > len) res = len;
    if (xmlBufAddLen(target, static_cast<size_t>(res)) != 0) {
        ostrel2::errMemory(XML_FROM_IO, "growing input buffer");
        in->error = XML_ERR_NO_MEMORY;
        return -1;
    }
    if (in->encoder == nullptr) return res;
    return decodePending(in);
}

int xmlParserInputBufferRead(xmlParserInputBufferPtr in, int len) {
    return xmlParserInputBufferGrow(in, len);
}

// Appends bytes supplied by the caller. With an encoder the result counts the decoded UTF-8 bytes
// and can differ from len; without one it is len. A negative len is ignored, even for a NULL
// buffer.
int xmlParserInputBufferPush(xmlParserInputBufferPtr in, int len, const char *buf) {
    if (len < 0) return 0;
    if (in == nullptr || in->error != 0) return -1;
    if (len > 0 && buf == nullptr) return -1;
    // Bytes that could not be taken are lost to the parse: like a failed
    // grow, the failure sticks.
    if (in->encoder != nullptr) {
        if (!ensureRaw(in) || xmlBufAdd(in->raw, reinterpret_cast<const xmlChar *>(buf), len) != 0) {
            in->error = XML_ERR_NO_MEMORY;
            return -1;
        }
        return decodePending(in);
    }
    if (xmlBufAdd(in->buffer, reinterpret_cast<const xmlChar *>(buf), len) != 0) {
        in->error = XML_ERR_NO_MEMORY;
        return -1;
    }
    return len;
}

}  // extern "C"
