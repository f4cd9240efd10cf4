// Where a reader's messages go: the parser's error and warning channels and
// its DTD validity channels are relayed to the caller's handler with a
// severity and the parser context as locator, or error records to a
// structured handler. The locator answers line and base of the place a
// message is about. Messages of RELAX NG and XML Schema validation come
// through relays of their own, without parser context; while the XML
// Schema validator is plugged into the parser's handler, the parser's own
// messages reach the plug's channels, which the reader relays as well.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/schemas.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "stream/reader_internal.h"

namespace ostrel2::reader {

namespace {

// Longest message handed on, terminator included.
constexpr int kMessageCap = 64000;

// The message in an allocation of its own, or NULL when it cannot be
// built. Each formatting attempt reads its own copy of the arguments.
char *buildMessage(const char *fmt, va_list ap) noexcept {
    va_list probe;
    va_copy(probe, ap);
    int needed = std::vsnprintf(nullptr, 0, fmt, probe);
    va_end(probe);
    char *str = nullptr;
    int size = 0;
    for (;;) {
        if (needed < 0) {
            reportGeneric("vsnprintf failed !\n");
            xmlFree(str);
            return nullptr;
        }
        if (needed < size) return str;
        if (size >= kMessageCap) return str;  // truncated at the cap
        size = needed + 1 < kMessageCap ? needed + 1 : kMessageCap;
        auto *grown = static_cast<char *>(xmlRealloc(str, static_cast<std::size_t>(size)));
        if (grown == nullptr) {
            reportGeneric("xmlRealloc failed !\n");
            xmlFree(str);
            return nullptr;
        }
        str = grown;
        va_list attempt;
        va_copy(attempt, ap);
        needed = std::vsnprintf(str, static_cast<std::size_t>(size), fmt, attempt);
        va_end(attempt);
    }
}

void relay(void *ctx, xmlParserSeverities severity, const char *fmt, va_list ap) noexcept {
    xmlTextReader *r = fromParser(ctx);
    if (r == nullptr || fmt == nullptr) return;
    char *msg = buildMessage(fmt, ap);
    if (msg == nullptr) return;
    if (r->errorFunc != nullptr) r->errorFunc(r->errorFuncArg, msg, severity, ctx);
    xmlFree(msg);
}

void onError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    relay(ctx, XML_PARSER_SEVERITY_ERROR, msg, ap);
    va_end(ap);
}

void onWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    relay(ctx, XML_PARSER_SEVERITY_WARNING, msg, ap);
    va_end(ap);
}

// Validity messages that only carry a location prefix are not passed on.
void onValidityError(void *ctx, const char *msg, ...) {
    const std::size_t len = msg != nullptr ? std::strlen(msg) : 0;
    if (len < 2 || msg[len - 2] == ':') return;
    va_list ap;
    va_start(ap, msg);
    relay(ctx, XML_PARSER_SEVERITY_VALIDITY_ERROR, msg, ap);
    va_end(ap);
}

void onValidityWarning(void *ctx, const char *msg, ...) {
    const std::size_t len = msg != nullptr ? std::strlen(msg) : 0;
    if (len == 0 || msg[len - 1] == ':') return;
    va_list ap;
    va_start(ap, msg);
    relay(ctx, XML_PARSER_SEVERITY_VALIDITY_WARNING, msg, ap);
    va_end(ap);
}

void onStructured(void *ctx, xmlErrorPtr error) {
    xmlTextReader *r = fromParser(ctx);
    if (r != nullptr && r->sErrorFunc != nullptr) r->sErrorFunc(r->errorFuncArg, error);
}

// Relays of the schema languages' messages: their context is the reader,
// and there is no parser context to locate them.
void relayValidity(void *ctx, xmlParserSeverities severity, const char *fmt,
                   va_list ap) noexcept {
    auto *r = static_cast<xmlTextReader *>(ctx);
    if (r == nullptr || fmt == nullptr || r->errorFunc == nullptr) return;
    char *msg = buildMessage(fmt, ap);
    if (msg == nullptr) return;
    r->errorFunc(r->errorFuncArg, msg, severity, nullptr);
    xmlFree(msg);
}

void onSchemaError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    relayValidity(ctx, XML_PARSER_SEVERITY_VALIDITY_ERROR, msg, ap);
    va_end(ap);
}

void onSchemaWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    relayValidity(ctx, XML_PARSER_SEVERITY_VALIDITY_WARNING, msg, ap);
    va_end(ap);
}

void onSchemaStructured(void *ctx, xmlErrorPtr error) {
    auto *r = static_cast<xmlTextReader *>(ctx);
    if (r != nullptr && r->sErrorFunc != nullptr) r->sErrorFunc(r->errorFuncArg, error);
}

// The parser's messages under the plug: its channels are called with the
// plug, which keeps the parser's own handler and the parser context it
// replaced as user data; they are passed on to those.
void forwardPlugged(void *ctx, bool warning, const char *fmt, va_list ap) noexcept {
    auto *plug = static_cast<xmlSchemaSAXPlugPtr>(ctx);
    if (plug == nullptr || plug->user_sax == nullptr || fmt == nullptr) return;
    xmlSAXHandlerPtr own = plug->user_sax;
    auto channel = warning ? own->warning : own->error;
    if (channel == nullptr) return;
    char *msg = buildMessage(fmt, ap);
    if (msg == nullptr) return;
    channel(plug->user_data, "%s", msg);
    xmlFree(msg);
}

void onPluggedError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    forwardPlugged(ctx, false, msg, ap);
    va_end(ap);
}

void onPluggedWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    forwardPlugged(ctx, true, msg, ap);
    va_end(ap);
}

void onPluggedStructured(void *ctx, xmlErrorPtr error) {
    auto *plug = static_cast<xmlSchemaSAXPlugPtr>(ctx);
    if (plug != nullptr && plug->user_sax != nullptr && plug->user_sax->serror != nullptr)
        plug->user_sax->serror(plug->user_data, error);
}

// Points the parser's and the validity context's channels at the reader's
// relays for a plain or a structured handler (never both), or back at the
// parser's own reporters when there is neither.
void installChannels(xmlTextReader *r, xmlTextReaderErrorFunc plain,
                     xmlStructuredErrorFunc structured, void *arg) noexcept {
    const bool relayed = plain != nullptr || structured != nullptr;
    if (r->ctxt != nullptr) {
        xmlSAXHandlerPtr sax = parserHandler(r);
        sax->error = !relayed ? xmlParserError : plain != nullptr ? onError : nullptr;
        sax->serror = structured != nullptr ? onStructured : nullptr;
        r->ctxt->vctxt.error = relayed ? onValidityError : xmlParserValidityError;
        sax->warning = relayed ? onWarning : xmlParserWarning;
        r->ctxt->vctxt.warning = relayed ? onValidityWarning : xmlParserValidityWarning;
    }
    r->errorFunc = plain;
    r->sErrorFunc = structured;
    r->errorFuncArg = arg;
    wirePluggedChannels(r);
    wireValidationRelays(r);
}

// The input a location is taken from: an input without file name (a
// string pushed by an entity) stands for the one below it.
xmlParserInputPtr locatedInput(xmlParserCtxtPtr ctxt) noexcept {
    xmlParserInputPtr input = ctxt->input;
    if (input == nullptr) return nullptr;
    if (input->filename == nullptr && ctxt->inputNr >= 2)
        input = ctxt->inputTab[ctxt->inputNr - 2];
    return input;
}

}  // namespace

void wireValidationRelays(xmlTextReader *r) noexcept {
    if (xmlRelaxNGValidCtxtPtr v = r->rngValidCtxt; v != nullptr) {
        if (r->errorFunc != nullptr)
            xmlRelaxNGSetValidErrors(v, onSchemaError, onSchemaWarning, r);
        else if (r->sErrorFunc != nullptr)
            xmlRelaxNGSetValidStructuredErrors(v, onSchemaStructured, r);
        else
            xmlRelaxNGSetValidErrors(v, nullptr, nullptr, nullptr);
        if (r->rngPreserveCtxt != 0) r->rngChannelsTaken = 1;
    }
    if (xmlSchemaValidCtxtPtr v = r->xsdValidCtxt; v != nullptr) {
        // Setting plain channels keeps a structured one: it goes first.
        if (r->sErrorFunc != nullptr) {
            xmlSchemaSetValidStructuredErrors(v, onSchemaStructured, r);
        } else {
            xmlSchemaSetValidStructuredErrors(v, nullptr, nullptr);
            if (r->errorFunc != nullptr)
                xmlSchemaSetValidErrors(v, onSchemaError, onSchemaWarning, r);
            else
                xmlSchemaSetValidErrors(v, nullptr, nullptr, nullptr);
        }
        if (r->xsdPreserveCtxt != 0) r->xsdChannelsTaken = 1;
    }
}

void wireSchemaParserRelays(xmlTextReader *r, xmlRelaxNGParserCtxtPtr pctxt) noexcept {
    if (r->errorFunc != nullptr)
        xmlRelaxNGSetParserErrors(pctxt, onSchemaError, onSchemaWarning, r);
    else if (r->sErrorFunc != nullptr)
        xmlRelaxNGSetParserStructuredErrors(pctxt, onSchemaStructured, r);
}

void wireSchemaParserRelays(xmlTextReader *r, xmlSchemaParserCtxtPtr pctxt) noexcept {
    if (r->errorFunc != nullptr)
        xmlSchemaSetParserErrors(pctxt, onSchemaError, onSchemaWarning, r);
    else if (r->sErrorFunc != nullptr)
        xmlSchemaSetParserStructuredErrors(pctxt, onSchemaStructured, r);
}

xmlSAXHandlerPtr parserHandler(xmlTextReader *r) noexcept {
    if (r->xsdPlug != nullptr && r->xsdPlug->user_sax != nullptr) return r->xsdPlug->user_sax;
    return r->ctxt->sax;
}

void wirePluggedChannels(xmlTextReader *r) noexcept {
    xmlSchemaSAXPlugPtr plug = r->xsdPlug;
    if (plug == nullptr || plug->user_sax == nullptr) return;
    const xmlSAXHandler *own = plug->user_sax;
    xmlSAXHandler *h = &plug->schemas_sax;
    h->error = own->error != nullptr ? onPluggedError : nullptr;
    h->warning = own->warning != nullptr ? onPluggedWarning : nullptr;
    // A structured channel takes every report: only where the parser's
    // own handler has one.
    h->serror = own->serror != nullptr ? onPluggedStructured : nullptr;
}

int schemaLocation(void *reader, const char **file, unsigned long *line) {
    auto *r = static_cast<xmlTextReader *>(reader);
    if (r == nullptr || (file == nullptr && line == nullptr)) return -1;
    if (file != nullptr) *file = nullptr;
    if (line != nullptr) *line = 0;
    if (r->ctxt != nullptr && r->ctxt->input != nullptr) {
        if (file != nullptr) *file = r->ctxt->input->filename;
        if (line != nullptr) *line = static_cast<unsigned long>(r->ctxt->input->line);
        return 0;
    }
    if (r->node == nullptr) return -1;
    if (line != nullptr) {
        const long l = xmlGetLineNo(r->node);
        if (l <= 0) return -1;
        *line = static_cast<unsigned long>(l);
    }
    if (file != nullptr) {
        if (r->node->doc == nullptr || r->node->doc->URL == nullptr) return -1;
        *file = asChars(r->node->doc->URL);
    }
    return 0;
}

}  // namespace ostrel2::reader

using namespace ostrel2;
using namespace ostrel2::reader;

extern "C" {

void xmlTextReaderSetErrorHandler(xmlTextReaderPtr r, xmlTextReaderErrorFunc f, void *arg) {
    if (r == nullptr) return;
    // No handler: the parser's own reporters again, and no argument kept.
    installChannels(r, f, nullptr, f != nullptr ? arg : nullptr);
}

void xmlTextReaderSetStructuredErrorHandler(xmlTextReaderPtr r, xmlStructuredErrorFunc f,
                                            void *arg) {
    if (r == nullptr) return;
    installChannels(r, nullptr, f, f != nullptr ? arg : nullptr);
}

void xmlTextReaderGetErrorHandler(xmlTextReaderPtr r, xmlTextReaderErrorFunc *f, void **arg) {
    if (f != nullptr) *f = r != nullptr ? r->errorFunc : nullptr;
    if (arg != nullptr) *arg = r != nullptr ? r->errorFuncArg : nullptr;
}

int xmlTextReaderLocatorLineNumber(xmlTextReaderLocatorPtr locator) {
    if (locator == nullptr) return -1;
    auto *ctxt = static_cast<xmlParserCtxtPtr>(locator);
    if (ctxt->node != nullptr) return static_cast<int>(xmlGetLineNo(ctxt->node));
    xmlParserInputPtr input = locatedInput(ctxt);
    return input != nullptr ? input->line : -1;
}

xmlChar *xmlTextReaderLocatorBaseURI(xmlTextReaderLocatorPtr locator) {
    if (locator == nullptr) return nullptr;
    auto *ctxt = static_cast<xmlParserCtxtPtr>(locator);
    if (ctxt->node != nullptr) return xmlNodeGetBase(nullptr, ctxt->node);
    xmlParserInputPtr input = locatedInput(ctxt);
    if (input == nullptr || input->filename == nullptr) return nullptr;
    return xmlStrdup(asXml(input->filename));
}

long xmlTextReaderByteConsumed(xmlTextReaderPtr r) {
    if (r == nullptr || r->ctxt == nullptr) return -1;
    return xmlByteConsumed(r->ctxt);
}

}  // extern "C"
