// The read entry points (option bits, a new or reused context) and the
// older entry points that take a handler, user data or a recovery flag.
// Each builds or reuses a context, pushes one input, runs the document
// driver and decides which document to keep.
#define OSTREL2_NO_GLOBAL_MACROS 1

#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "parser/create_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"
#include "core/init_internal.h"

using namespace ostrel2::parser;

namespace {

// Lends a caller's handler to a context for one parse: the context's own
// copy is freed, and the handler is detached again before the context is.
void lendHandler(xmlParserCtxt *ctxt, xmlSAXHandler *sax) {
    // The shared default handler does not belong to the context, so it is left alone; any other
    // handler is the context's own and would leak once the pointer is overwritten.
    if (ctxt->sax != nullptr && ctxt->sax != ostrel2::parser::defaultSaxHandler()) xmlFree(ctxt->sax);
    // From here the context points at memory the caller owns, so each user of this helper must set
    // ctxt->sax to null before xmlFreeParserCtxt.
    ctxt->sax = sax;
}

// The document of an older entry point: kept when well-formed or
// recovering, else freed.
xmlDoc *keepOrFree(xmlParserCtxt *ctxt, int recovery) {
    xmlDoc *ret = ctxt->myDoc;
    // The tree now belongs to this function and then to the caller; clearing the field keeps the
    // context from holding a pointer that may be freed below.
    ctxt->myDoc = nullptr;
    // With wellFormed 0 and recovery 0 the tree is freed and null returned; with recovery 1 the
    // same broken parse returns whatever was built, which may still be null.
    if (ctxt->wellFormed || recovery) return ret;
    if (ret != nullptr) xmlFreeDoc(ret);
    return nullptr;
}

// Runs one parse for the file and memory entry points and consumes ctxt on every path. A null ctxt
// means that creating it failed, so callers pass the result of the create call unchecked. A null
// sax keeps the context's own handler, and a null filename skips the directory and compression
// steps.
xmlDoc *saxParseWithData(xmlParserCtxt *ctxt, xmlSAXHandler *sax, int recovery, void *data,
                         const char *filename) {
    if (ctxt == nullptr) return nullptr;
    if (sax != nullptr) lendHandler(ctxt, sax);
    // Runs after the handler has been swapped, so the mode is set up with the handler that the
    // parse will use.
    ostrel2::grammar::setupSAX2Mode(ctxt);
    // The data goes to _private here, while saxUserParse puts its data in userData, the pointer
    // handed to callbacks.
    if (data != nullptr) ctxt->_private = data;
    if (filename != nullptr && ctxt->directory == nullptr)
        ctxt->directory = xmlParserGetDirectory(filename);
    // Must be set before the parse: the fatal reporters read it to decide whether callbacks go on
    // after an error.
    ctxt->recovery = recovery;
    xmlParseDocument(ctxt);
    xmlDoc *ret = keepOrFree(ctxt, recovery);
    // Read while the context is still alive, since the input and its buffer hang off it. A memory
    // parse passes no filename and leaves the document's compression alone.
    if (ret != nullptr && filename != nullptr && ctxt->input != nullptr &&
        ctxt->input->buf != nullptr) {
        const int c = ctxt->input->buf->compressed;
        // A compressed source is recorded as level 9, whatever positive value the buffer holds: 1
        // becomes 9, while 0 and negative values are copied as they are.
        ret->compression = c > 0 ? 9 : c;
    }
    // Detaches the caller's handler so that freeing the context does not free it too.
    if (sax != nullptr) ctxt->sax = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ret;
}

// Parses for the callbacks alone and returns a status instead of a tree: 0 when well-formed, else
// the context's error number, or -1 if none was recorded. A null ctxt also gives -1. The context
// is consumed.
int saxUserParse(xmlParserCtxt *ctxt, xmlSAXHandler *sax, void *data) {
    if (ctxt == nullptr) return -1;
    if (ctxt->sax != ostrel2::parser::defaultSaxHandler()) xmlFree(ctxt->sax);
    ctxt->sax = sax;
    ostrel2::grammar::setupSAX2Mode(ctxt);
    if (data != nullptr) ctxt->userData = data;
    xmlParseDocument(ctxt);
    int ret = 0;
    // A failed parse must never look like success, so an errNo of 0 with wellFormed 0 becomes -1;
    // an errNo of 73 is returned as 73.
    if (!ctxt->wellFormed) ret = ctxt->errNo != 0 ? ctxt->errNo : -1;
    // The handler may still have built a tree; no caller receives it, so it is freed here.
    if (ctxt->myDoc != nullptr) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    // The handler stays the caller's property, so it is taken off before the context is freed.
    ctxt->sax = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ret;
}

}  // namespace

extern "C" {

// ---- read entry points -----------------------------------------------------

xmlDoc *xmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding, int options) {
    if (cur == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = xmlCreateDocParserCtxt(cur);
    if (ctxt == nullptr) return nullptr;
    // The last argument is 0 for a context made by the entry point and 1 for one the caller passed
    // in. No entry point touches ctxt after this call.
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 0);
}

xmlDoc *xmlReadFile(const char *filename, const char *encoding, int options) {
    ostrel2::ensureInitialised();
    // The options are needed already here, because the input is opened while the context is
    // created; readWithContext receives them again for the parse.
    xmlParserCtxt *ctxt = xmlCreateURLParserCtxt(filename, options);
    if (ctxt == nullptr) return nullptr;
    // No separate URL is passed, as the input was opened by name.
    return ostrel2::grammar::readWithContext(ctxt, nullptr, encoding, options, 0);
}

xmlDoc *xmlReadMemory(const char *buffer, int size, const char *URL, const char *encoding,
                      int options) {
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(buffer, size);
    if (ctxt == nullptr) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 0);
}

xmlDoc *xmlReadFd(int fd, const char *URL, const char *encoding, int options) {
    // A negative descriptor is refused before anything is allocated.
    if (fd < 0) return nullptr;
    ostrel2::ensureInitialised();
    xmlParserInputBuffer *buf = callerFdBuffer(fd);
    if (buf == nullptr) return nullptr;
    // The new context goes straight into contextReading without a check, so the single null test
    // below covers both a failed allocation and a failed push.
    xmlParserCtxt *ctxt = contextReading(xmlNewParserCtxt(), buf);
    if (ctxt == nullptr) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 0);
}

xmlDoc *xmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose, void *ioctx,
                  const char *URL, const char *encoding, int options) {
    // Without a read callback there is no input at all; ioclose and ioctx are passed on unchecked.
    if (ioread == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    xmlParserInputBuffer *buf = callerIOBuffer(ioread, ioclose, ioctx);
    if (buf == nullptr) return nullptr;
    xmlParserCtxt *ctxt = contextReading(xmlNewParserCtxt(), buf);
    if (ctxt == nullptr) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 0);
}

xmlDoc *xmlCtxtReadMemory(xmlParserCtxt *ctxt, const char *buffer, int size, const char *URL,
                          const char *encoding, int options) {
    // The arguments are checked before the reset, so a bad call leaves the caller's context as it
    // was.
    if (ctxt == nullptr || buffer == nullptr || size < 0) return nullptr;
    ostrel2::ensureInitialised();
    // Drops the state of the previous parse. It has to come before the push, or the new input
    // would be reset away with the old ones.
    xmlCtxtReset(ctxt);
    xmlParserInputBuffer *buf = xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    // On failure the context is not freed: it belongs to the caller, who can use it again.
    if (buf == nullptr || !pushBufferInput(ctxt, buf)) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 1);
}

xmlDoc *xmlCtxtReadDoc(xmlParserCtxt *ctxt, const xmlChar *cur, const char *URL,
                       const char *encoding, int options) {
    if (cur == nullptr) return nullptr;
    // The string is measured up to its terminating zero and parsed as a memory block; the null
    // check of ctxt is left to xmlCtxtReadMemory.
    return xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(cur), xmlStrlen(cur), URL,
                             encoding, options);
}

xmlDoc *xmlCtxtReadFile(xmlParserCtxt *ctxt, const char *filename, const char *encoding,
                        int options) {
    if (ctxt == nullptr || filename == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    xmlCtxtReset(ctxt);
    // The loader's result is passed on unchecked, so a failed load and a failed push end in the
    // same null return.
    if (!pushOrFree(ctxt, xmlLoadExternalEntity(filename, nullptr, ctxt))) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, nullptr, encoding, options, 1);
}

xmlDoc *xmlCtxtReadFd(xmlParserCtxt *ctxt, int fd, const char *URL, const char *encoding,
                      int options) {
    if (fd < 0 || ctxt == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    // Same order as the other reusing readers: check, reset, build the buffer, push, parse.
    xmlCtxtReset(ctxt);
    xmlParserInputBuffer *buf = callerFdBuffer(fd);
    if (buf == nullptr || !pushBufferInput(ctxt, buf)) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 1);
}

xmlDoc *xmlCtxtReadIO(xmlParserCtxt *ctxt, xmlInputReadCallback ioread,
                      xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                      const char *encoding, int options) {
    if (ioread == nullptr || ctxt == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    // The reset precedes the buffer, so if building the buffer fails the context has already lost
    // its earlier state.
    xmlCtxtReset(ctxt);
    xmlParserInputBuffer *buf = callerIOBuffer(ioread, ioclose, ioctx);
    if (buf == nullptr || !pushBufferInput(ctxt, buf)) return nullptr;
    return ostrel2::grammar::readWithContext(ctxt, URL, encoding, options, 1);
}

// ---- older entry points ----------------------------------------------------

xmlDoc *xmlSAXParseFileWithData(xmlSAXHandler *sax, const char *filename, int recovery,
                                void *data) {
    ostrel2::ensureInitialised();
    // The filename is used twice: to open the input, and in saxParseWithData for the directory and
    // the compression level.
    return saxParseWithData(xmlCreateURLParserCtxt(filename, 0), sax, recovery, data, filename);
}

xmlDoc *xmlSAXParseFile(xmlSAXHandler *sax, const char *filename, int recovery) {
    return xmlSAXParseFileWithData(sax, filename, recovery, nullptr);
}

xmlDoc *xmlParseFile(const char *filename) {
    // With no handler and recovery 0, a document that is not well-formed gives null.
    return xmlSAXParseFileWithData(nullptr, filename, 0, nullptr);
}

xmlDoc *xmlRecoverFile(const char *filename) {
    // Recovery 1 returns the tree built in spite of errors, so a non-null result does not prove
    // the document well-formed.
    return xmlSAXParseFileWithData(nullptr, filename, 1, nullptr);
}

xmlDoc *xmlSAXParseMemoryWithData(xmlSAXHandler *sax, const char *buffer, int size,
                                  int recovery, void *data) {
    ostrel2::ensureInitialised();
    return saxParseWithData(xmlCreateMemoryParserCtxt(buffer, size), sax, recovery, data,
                            nullptr);
}

xmlDoc *xmlSAXParseMemory(xmlSAXHandler *sax, const char *buffer, int size, int recovery) {
    return xmlSAXParseMemoryWithData(sax, buffer, size, recovery, nullptr);
}

xmlDoc *xmlParseMemory(const char *buffer, int size) {
    return xmlSAXParseMemoryWithData(nullptr, buffer, size, 0, nullptr);
}

xmlDoc *xmlRecoverMemory(const char *buffer, int size) {
    return xmlSAXParseMemoryWithData(nullptr, buffer, size, 1, nullptr);
}

// Follows the steps of saxParseWithData, but recovery reaches only keepOrFree and does not set the
// context's own field.
xmlDoc *xmlSAXParseDoc(xmlSAXHandler *sax, const xmlChar *cur, int recovery) {
    if (cur == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    xmlParserCtxt *ctxt = xmlCreateDocParserCtxt(cur);
    if (ctxt == nullptr) return nullptr;
    if (sax != nullptr) {
        lendHandler(ctxt, sax);
        // Callbacks of a caller's handler receive null as their user data here, not the context.
        ctxt->userData = nullptr;
    }
    ostrel2::grammar::setupSAX2Mode(ctxt);
    xmlParseDocument(ctxt);
    xmlDoc *ret = keepOrFree(ctxt, recovery);
    if (sax != nullptr) ctxt->sax = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ret;
}

xmlDoc *xmlParseDoc(const xmlChar *cur) { return xmlSAXParseDoc(nullptr, cur, 0); }

xmlDoc *xmlRecoverDoc(const xmlChar *cur) { return xmlSAXParseDoc(nullptr, cur, 1); }

int xmlSAXUserParseFile(xmlSAXHandler *sax, void *user_data, const char *filename) {
    ostrel2::ensureInitialised();
    // A file that cannot be opened yields no context, which saxUserParse turns into -1.
    return saxUserParse(xmlCreateURLParserCtxt(filename, 0), sax, user_data);
}

int xmlSAXUserParseMemory(xmlSAXHandler *sax, void *user_data, const char *buffer, int size) {
    ostrel2::ensureInitialised();
    return saxUserParse(xmlCreateMemoryParserCtxt(buffer, size), sax, user_data);
}

// ---- old default setters ---------------------------------------------------

int xmlKeepBlanksDefault(int val) {
    // The accessor returns the address of the setting, so the old value is read and the new one
    // written through the same pointer.
    int *cur = __xmlKeepBlanksDefaultValue();
    const int old = *cur;
    *cur = val;
    // Dropping blanks also switches indented output on. The reverse does not hold: a call with 0
    // and then one with 1 leaves indentation on.
    if (val == 0) *__xmlIndentTreeOutput() = 1;
    return old;
}

int xmlLineNumbersDefault(int val) {
    int *cur = __xmlLineNumbersDefaultValue();
    const int old = *cur;
    *cur = val;
    // As with the other setters here, returning the old value lets a caller restore it later with
    // a second call.
    return old;
}

int xmlPedanticParserDefault(int val) {
    int *cur = __xmlPedanticParserDefaultValue();
    const int old = *cur;
    *cur = val;
    return old;
}

int xmlSubstituteEntitiesDefault(int val) {
    int *cur = __xmlSubstituteEntitiesDefaultValue();
    const int old = *cur;
    *cur = val;
    return old;
}

}  // extern "C"
