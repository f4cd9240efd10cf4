// The central error raiser, the text report, the parser-style printers, the
// handler setters and the last-error records.
#include "core/error_internal.h"
#include "core/hooks_internal.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

namespace {

// Reports stop, per parser context and per kind, after this many.
constexpr unsigned short kMaxReportsPerKind = 100;
// Bytes of an input line shown in a report (and the caret line's bound).
constexpr int kContextWidth = 80;
// The message buffer starts at this size and never grows to this limit.
constexpr std::size_t kFirstMessageSize = 150;
constexpr std::size_t kMessageSizeLimit = 64000;

// Set after xmlParserValidityError printed a head line, so that the next
// report continues it without a second location. Shared by every thread;
// atomic only to keep the unlocked access well defined.
std::atomic<bool> validityHeadLine{false};

// The calling thread's handlers and settings.
xmlGenericErrorFunc &threadGeneric() { return *__xmlGenericError(); }
void *&threadGenericContext() { return *__xmlGenericErrorContext(); }

char *dupString(const char *s) {
    if (s == nullptr)
        return nullptr;
    return reinterpret_cast<char *>(xmlStrdup(reinterpret_cast<const xmlChar *>(s)));
}

// Formats into a buffer from xmlMalloc, starting at 150 bytes and growing by
// what the formatter asks for until two attempts agree on the length. A
// message that needs 64,000 bytes or more keeps the last size tried; the
// buffer is never grown past that point, since the result would be the same.
char *formatMessage(const char *fmt, va_list ap) {
    if (fmt == nullptr)
        return dupString("No error message provided");
    std::size_t size = kFirstMessageSize;
    char *str = static_cast<char *>(xmlMalloc(size));
    if (str == nullptr)
        return nullptr;
    long previous = -1;
    for (;;) {
        va_list attempt;
        va_copy(attempt, ap);
        int chars = std::vsnprintf(str, size, fmt, attempt);
        va_end(attempt);
        if (chars > -1 && static_cast<std::size_t>(chars) < size) {
            if (previous == chars)
                break;
            previous = chars;
        }
        std::size_t grown = size + (chars > -1 ? static_cast<std::size_t>(chars) + 1 : 100);
        if (grown >= kMessageSizeLimit)
            break;
        char *larger = static_cast<char *>(xmlRealloc(str, grown));
        if (larger == nullptr)
            break;
        str = larger;
        size = grown;
    }
    return str;
}

// The input a parser report is located in: the current one, or the one
// below it when the current input is an unnamed entity. The unnamed input
// is returned through `entity` so that its lines can be shown as well.
xmlParserInput *reportInput(const xmlParserCtxt *ctxt, xmlParserInput **entity) {
    if (entity != nullptr)
        *entity = nullptr;
    if (ctxt == nullptr)
        return nullptr;
    xmlParserInput *input = ctxt->input;
    if (input != nullptr && input->filename == nullptr && ctxt->inputNr > 1 &&
        ctxt->inputTab != nullptr) {
        if (entity != nullptr)
            *entity = input;
        input = ctxt->inputTab[ctxt->inputNr - 2];
    }
    return input;
}

constexpr bool isEndOfLine(xmlChar c) { return c == '\n' || c == '\r'; }

// Prints the input line around the cursor, then a line with a caret under
// the cursor's column.
void printContextLines(const xmlParserInput *input, xmlGenericErrorFunc channel,
                       void *data) {
    if (input == nullptr || input->cur == nullptr || channel == nullptr)
        return;
    const xmlChar *cursor = input->cur;
    // A hand-made input may lack base or end; never step outside what we
    // can see.
    const xmlChar *base = input->base;
    if (base == nullptr || base > cursor)
        base = cursor;
    const xmlChar *end = input->end;
    if (end == nullptr || end < cursor)
        end = cursor + std::strlen(reinterpret_cast<const char *>(cursor));

    const xmlChar *cur = cursor;
    while (cur > base && isEndOfLine(*cur))
        cur--;
    int n = 0;
    while (n < kContextWidth && cur > base && !isEndOfLine(*cur)) {
        cur--;
        n++;
    }
    if (n > 0 && isEndOfLine(*cur)) {
        cur++;
    } else {
        while (cur < cursor && (*cur & 0xC0) == 0x80)
            cur++;
    }
    const std::ptrdiff_t col = cursor - cur;

    char content[kContextWidth + 1];
    int used = 0;
    while (cur < end && *cur != 0 && !isEndOfLine(*cur)) {
        int len = static_cast<int>(end - cur);
        if (xmlGetUTF8Char(cur, &len) < 0 || used + len > kContextWidth)
            break;
        std::memcpy(content + used, cur, static_cast<std::size_t>(len));
        cur += len;
        used += len;
    }
    content[used] = 0;
    channel(data, "%s\n", content);

    // The caret line: the line's bytes before the column become blanks,
    // keeping tabs so that the caret lines up.
    int i = 0;
    while (i < col && i < kContextWidth - 1 && content[i] != 0) {
        if (content[i] != '\t')
            content[i] = ' ';
        i++;
    }
    content[i++] = '^';
    content[i] = 0;
    channel(data, "%s\n", content);
}

// The word a text report prints for a domain, or "" for none.
const char *domainWord(int domain) {
    switch (domain) {
    case XML_FROM_PARSER: return "parser ";
    case XML_FROM_NAMESPACE: return "namespace ";
    case XML_FROM_DTD:
    case XML_FROM_VALID: return "validity ";
    case XML_FROM_HTML: return "HTML parser ";
    case XML_FROM_MEMORY: return "memory ";
    case XML_FROM_OUTPUT: return "output ";
    case XML_FROM_IO: return "I/O ";
    case XML_FROM_XINCLUDE: return "XInclude ";
    case XML_FROM_XPATH: return "XPath ";
    case XML_FROM_XPOINTER: return "parser ";
    case XML_FROM_REGEXP: return "regexp ";
    case XML_FROM_MODULE: return "module ";
    case XML_FROM_SCHEMASV: return "Schemas validity ";
    case XML_FROM_SCHEMASP: return "Schemas parser ";
    case XML_FROM_RELAXNGP: return "Relax-NG parser ";
    case XML_FROM_RELAXNGV: return "Relax-NG validity ";
    case XML_FROM_CATALOG: return "Catalog ";
    case XML_FROM_C14N: return "C14N ";
    case XML_FROM_XSLT: return "XSLT ";
    case XML_FROM_I18N: return "encoding ";
    case XML_FROM_SCHEMATRONV: return "schematron ";
    case XML_FROM_BUFFER: return "internal buffer ";
    case XML_FROM_URI: return "URI ";
    default: return "";
    }
}

const char *levelWord(int level) {
    switch (level) {
    case XML_ERR_NONE: return ": ";
    case XML_ERR_WARNING: return "warning : ";
    case XML_ERR_ERROR:
    case XML_ERR_FATAL: return "error : ";
    default: return "";
    }
}

// Domains whose records may be located as "Entity: line %d: " without a
// parser context at hand.
constexpr bool locatesEntityLines(int domain) {
    return domain == XML_FROM_PARSER || domain == XML_FROM_DTD ||
           domain == XML_FROM_SCHEMASP || domain == XML_FROM_SCHEMASV ||
           domain == XML_FROM_RELAXNGP || domain == XML_FROM_RELAXNGV;
}

// Writes the text report of a record through one channel, piece by piece.
// ctxt is only given for parser-related domains.
void reportText(const xmlError *err, const xmlParserCtxt *ctxt,
                xmlGenericErrorFunc channel, void *data) {
    if (err == nullptr || err->code == XML_ERR_OK)
        return;
    if (channel == nullptr) {
        channel = threadGeneric();
        data = threadGenericContext();
    }
    if (channel == nullptr)
        return;
    const int domain = err->domain;
    const int line = err->line;

    xmlParserInput *entity = nullptr;
    xmlParserInput *input = nullptr;
    if (ctxt != nullptr) {
        input = reportInput(ctxt, &entity);
        if (input != nullptr) {
            if (input->filename != nullptr)
                channel(data, "%s:%d: ", input->filename, input->line);
            else if (line != 0 && domain == XML_FROM_PARSER)
                channel(data, "Entity: line %d: ", input->line);
        }
    } else {
        if (err->file != nullptr)
            channel(data, "%s:%d: ", err->file, line);
        else if (line != 0 && locatesEntityLines(domain))
            channel(data, "Entity: line %d: ", line);
    }

    const xmlNode *node = static_cast<const xmlNode *>(err->node);
    if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr)
        channel(data, "element %s: ", node->name);

    channel(data, "%s", domainWord(domain));
    channel(data, "%s", levelWord(err->level));

    if (err->message != nullptr) {
        std::size_t len = std::strlen(err->message);
        if (len > 0 && err->message[len - 1] == '\n')
            channel(data, "%s", err->message);
        else
            channel(data, "%s\n", err->message);
    } else {
        channel(data, "%s\n", "out of memory error");
    }

    if (ctxt != nullptr) {
        printContextLines(input, channel, data);
        if (entity != nullptr) {
            if (entity->filename != nullptr)
                channel(data, "%s:%d: \n", entity->filename, entity->line);
            else if (line != 0 && domain == XML_FROM_PARSER)
                channel(data, "Entity: line %d: \n", entity->line);
            printContextLines(entity, channel, data);
        }
    }

    // A negative position is below any length, even that of an empty
    // expression; the caret then stands in the first column.
    if (domain == XML_FROM_XPATH && err->str1 != nullptr && err->int1 < 100 &&
        (err->int1 < 0 ||
         static_cast<std::size_t>(err->int1) < std::strlen(err->str1))) {
        char caret[101];
        int i = 0;
        channel(data, "%s\n", err->str1);
        for (; i < err->int1; i++)
            caret[i] = ' ';
        caret[i++] = '^';
        caret[i] = 0;
        channel(data, "%s\n", caret);
    }
}

// The href of an XInclude start marker, in any namespace, as a new string.
// The property getters only serve elements, so the marker's attributes are
// scanned here and the value read by the tree's own getter.
char *markerHref(const xmlNode *marker) {
    for (const xmlAttr *a = marker->properties; a != nullptr; a = a->next) {
        if (xmlStrEqual(a->name, reinterpret_cast<const xmlChar *>("href")))
            if (auto content = ostrel2::core::hooks().nodeContent)
                return reinterpret_cast<char *>(content(reinterpret_cast<const xmlNode *>(a)));
    }
    return nullptr;
}

// The file a node-located report names: the href of the innermost XInclude
// start marker that encloses the node, else the document's URL.
char *nodeFile(const xmlNode *base, const xmlNode *stopped) {
    char *href = nullptr;
    int pendingEnds = 0;
    for (const xmlNode *prev = base; prev != nullptr;) {
        if (prev->prev == nullptr) {
            prev = prev->parent;
            continue;
        }
        prev = prev->prev;
        if (prev->type == XML_XINCLUDE_START) {
            if (pendingEnds > 0) {
                pendingEnds--;
            } else {
                href = markerHref(prev);
                if (href != nullptr)
                    break;
            }
        } else if (prev->type == XML_XINCLUDE_END) {
            pendingEnds++;
        }
    }
    if (href != nullptr)
        return href;
    char *file = dupString(reinterpret_cast<const char *>(base->doc->URL));
    if (file == nullptr && stopped != nullptr && stopped->doc != nullptr)
        file = dupString(reinterpret_cast<const char *>(stopped->doc->URL));
    return file;
}

bool hasURL(const xmlNode *n) {
    return n != nullptr && n->doc != nullptr && n->doc->URL != nullptr;
}

bool isLibraryPrinter(xmlGenericErrorFunc channel) {
    return channel == xmlParserError || channel == xmlParserWarning ||
           channel == xmlParserValidityError || channel == xmlParserValidityWarning;
}

bool isStreamPrinter(xmlGenericErrorFunc channel) {
    // Compared as untyped code addresses: fprintf has another signature.
    using Code = void (*)();
    return channel == xmlGenericErrorDefaultFunc ||
           reinterpret_cast<Code>(channel) == reinterpret_cast<Code>(&std::fprintf);
}

// The body of the four parser-style printers that share one layout.
// Formats a caller's message and hands the text to the thread's generic
// handler (nothing when the message cannot be built).
void printFormatted(const char *fmt, va_list ap) {
    char *str = formatMessage(fmt, ap);
    if (str != nullptr) {
        threadGeneric()(threadGenericContext(), "%s", str);
        xmlFree(str);
    }
}

void printParserReport(xmlParserCtxt *ctxt, const char *word, const char *fmt,
                       va_list ap) {
    xmlParserInput *entity = nullptr;
    xmlParserInput *input = nullptr;
    if (ctxt != nullptr) {
        input = reportInput(ctxt, &entity);
        xmlParserPrintFileInfo(input);
    }
    threadGeneric()(threadGenericContext(), "%s", word);
    printFormatted(fmt, ap);
    if (ctxt != nullptr) {
        xmlParserPrintFileContext(input);
        if (entity != nullptr) {
            xmlParserPrintFileInfo(entity);
            threadGeneric()(threadGenericContext(), "\n");
            xmlParserPrintFileContext(entity);
        }
    }
}

// Out-of-memory reports raised on this thread (see memoryReportCount).
thread_local unsigned long memoryReports = 0;

}  // namespace

unsigned long ostrel2::memoryReportCount() noexcept { return memoryReports; }

extern "C" {

// ---- Handlers ---------------------------------------------------------------

void xmlGenericErrorDefaultFunc(void *, const char *msg, ...) {
    void *&stream = threadGenericContext();
    if (stream == nullptr)
        stream = stderr;
    va_list ap;
    va_start(ap, msg);
    std::vfprintf(static_cast<FILE *>(stream), msg, ap);
    va_end(ap);
}

void xmlSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler) {
    threadGenericContext() = ctx;
    threadGeneric() = handler != nullptr ? handler : xmlGenericErrorDefaultFunc;
}

void initGenericErrorDefaultFunc(xmlGenericErrorFunc *handler) {
    threadGeneric() = handler != nullptr ? *handler : xmlGenericErrorDefaultFunc;
}

void xmlSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler) {
    *__xmlStructuredErrorContext() = ctx;
    *__xmlStructuredError() = handler;
}

// ---- Parser-style printers --------------------------------------------------

void xmlParserPrintFileInfo(xmlParserInputPtr input) {
    if (input == nullptr)
        return;
    if (input->filename != nullptr)
        threadGeneric()(threadGenericContext(), "%s:%d: ", input->filename, input->line);
    else
        threadGeneric()(threadGenericContext(), "Entity: line %d: ", input->line);
}

void xmlParserPrintFileContext(xmlParserInputPtr input) {
    printContextLines(input, threadGeneric(), threadGenericContext());
}

void xmlParserError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    printParserReport(static_cast<xmlParserCtxt *>(ctx), "error: ", msg, ap);
    va_end(ap);
}

void xmlParserWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    printParserReport(static_cast<xmlParserCtxt *>(ctx), "warning: ", msg, ap);
    va_end(ap);
}

void xmlParserValidityError(void *ctx, const char *msg, ...) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlParserInput *input = nullptr;
    const std::size_t len = msg != nullptr ? std::strlen(msg) : 0;
    // A format ending in ':' (before its newline) introduces the lines of
    // the reports that follow; those then carry no location of their own.
    const bool headLine = len < 2 || msg[len - 2] == ':';
    if (!headLine) {
        if (ctxt != nullptr) {
            input = reportInput(ctxt, nullptr);
            if (!validityHeadLine.load(std::memory_order_relaxed))
                xmlParserPrintFileInfo(input);
        }
        threadGeneric()(threadGenericContext(), "validity error: ");
        validityHeadLine.store(false, std::memory_order_relaxed);
    } else {
        validityHeadLine.store(true, std::memory_order_relaxed);
    }
    va_list ap;
    va_start(ap, msg);
    printFormatted(msg, ap);
    va_end(ap);
    if (ctxt != nullptr && input != nullptr)
        xmlParserPrintFileContext(input);
}

void xmlParserValidityWarning(void *ctx, const char *msg, ...) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlParserInput *input = nullptr;
    const std::size_t len = msg != nullptr ? std::strlen(msg) : 0;
    if (ctxt != nullptr && len != 0 && msg[len - 1] != ':') {
        input = reportInput(ctxt, nullptr);
        xmlParserPrintFileInfo(input);
    }
    threadGeneric()(threadGenericContext(), "validity warning: ");
    va_list ap;
    va_start(ap, msg);
    printFormatted(msg, ap);
    va_end(ap);
    if (ctxt != nullptr)
        xmlParserPrintFileContext(input);
}

// ---- Records ----------------------------------------------------------------

void xmlResetError(xmlErrorPtr err) {
    if (err == nullptr || err->code == XML_ERR_OK)
        return;
    xmlFree(err->message);
    xmlFree(err->file);
    xmlFree(err->str1);
    xmlFree(err->str2);
    xmlFree(err->str3);
    std::memset(err, 0, sizeof(*err));
}

void xmlResetLastError(void) {
    xmlError *last = __xmlLastError();
    if (last->code != XML_ERR_OK)
        xmlResetError(last);
}

xmlErrorPtr xmlGetLastError(void) {
    xmlError *last = __xmlLastError();
    return last->code == XML_ERR_OK ? nullptr : last;
}

xmlErrorPtr xmlCtxtGetLastError(void *ctx) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->lastError.code == XML_ERR_OK)
        return nullptr;
    return &ctxt->lastError;
}

void xmlCtxtResetLastError(void *ctx) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr)
        return;
    ctxt->errNo = XML_ERR_OK;
    if (ctxt->lastError.code != XML_ERR_OK)
        xmlResetError(&ctxt->lastError);
}

int xmlCopyError(xmlErrorPtr from, xmlErrorPtr to) {
    if (from == nullptr || to == nullptr)
        return -1;
    // Duplicate first: from and to may be the same record.
    char *message = dupString(from->message);
    char *file = dupString(from->file);
    char *str1 = dupString(from->str1);
    char *str2 = dupString(from->str2);
    char *str3 = dupString(from->str3);
    xmlFree(to->message);
    xmlFree(to->file);
    xmlFree(to->str1);
    xmlFree(to->str2);
    xmlFree(to->str3);
    to->domain = from->domain;
    to->code = from->code;
    to->level = from->level;
    to->line = from->line;
    to->node = from->node;
    to->int1 = from->int1;
    to->int2 = from->int2;
    to->ctxt = from->ctxt;
    to->message = message;
    to->file = file;
    to->str1 = str1;
    to->str2 = str2;
    to->str3 = str3;
    return 0;
}

// ---- The raiser ---------------------------------------------------------------

void __xmlRaiseError(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel,
                     void *data, void *ctx, void *nod, int domain, int code,
                     xmlErrorLevel level, const char *file, int line,
                     const char *str1, const char *str2, const char *str3,
                     int int1, int col, const char *msg, ...) {
    if (code == XML_ERR_OK)
        return;
    // Counted before any report is silenced.
    if (code == XML_ERR_NO_MEMORY) memoryReports++;
    if (level == XML_ERR_WARNING && *__xmlGetWarningsDefaultValue() == 0)
        return;

    xmlParserCtxt *ctxt = nullptr;
    if (ostrel2::isParserDomain(domain) && ctx != nullptr) {
        ctxt = static_cast<xmlParserCtxt *>(ctx);
        // The counters saturate: once a kind is silenced it stays silenced
        // for the life of the context (until a reset), however many more
        // reports come.
        unsigned short &count = level == XML_ERR_WARNING ? ctxt->nbWarnings : ctxt->nbErrors;
        if (count >= kMaxReportsPerKind)
            return;
        count++;
        if (schannel == nullptr && ctxt->sax != nullptr &&
            ctxt->sax->initialized == XML_SAX2_MAGIC && ctxt->sax->serror != nullptr) {
            schannel = ctxt->sax->serror;
            data = ctxt->userData;
        }
    }
    if (schannel == nullptr && *__xmlStructuredError() != nullptr) {
        schannel = *__xmlStructuredError();
        data = *__xmlStructuredErrorContext();
    }

    // Everything the record will own is built before the record is reset,
    // so that arguments pointing into the previous report stay valid.
    va_list ap;
    va_start(ap, msg);
    char *message = formatMessage(msg, ap);
    va_end(ap);

    xmlNode *node = static_cast<xmlNode *>(nod);
    char *ownFile = nullptr;
    if (ctxt != nullptr) {
        if (file == nullptr && ctxt->input != nullptr) {
            xmlParserInput *input = reportInput(ctxt, nullptr);
            file = input->filename;
            line = input->line;
            col = input->col;
        }
        ownFile = dupString(file);
    } else if (node != nullptr && file == nullptr) {
        const xmlNode *base = hasURL(node) ? node : nullptr;
        for (int i = 0; i < 10 && node != nullptr && node->type != XML_ELEMENT_NODE; i++)
            node = node->parent;
        if (base == nullptr && hasURL(node))
            base = node;
        if (node != nullptr && node->type == XML_ELEMENT_NODE)
            line = node->line;
        if (line == 0 || line == 65535)
            if (auto nodeLine = ostrel2::core::hooks().nodeLine)
                line = static_cast<int>(nodeLine(node));
        if (base != nullptr)
            ownFile = nodeFile(base, node);
    } else {
        ownFile = dupString(file);
    }
    char *own1 = dupString(str1);
    char *own2 = dupString(str2);
    char *own3 = dupString(str3);

    xmlError *to = ctxt != nullptr ? &ctxt->lastError : __xmlLastError();
    xmlResetError(to);
    to->domain = domain;
    to->code = code;
    to->message = message;
    to->level = level;
    to->file = ownFile;
    to->line = line;
    to->str1 = own1;
    to->str2 = own2;
    to->str3 = own3;
    to->int1 = int1;
    to->int2 = col;
    to->node = node;
    to->ctxt = ctx;

    if (to != __xmlLastError())
        xmlCopyError(to, __xmlLastError());

    if (schannel != nullptr) {
        schannel(data, to);
        return;
    }

    if (channel == nullptr) {
        if (ctxt != nullptr) {
            if (ctxt->sax == nullptr) {
                channel = threadGeneric();
                data = ctxt;
            } else {
                channel = level == XML_ERR_WARNING ? ctxt->sax->warning : ctxt->sax->error;
                data = ctxt->userData;
            }
        } else {
            channel = threadGeneric();
            data = threadGenericContext();
        }
    }
    if (channel == nullptr)
        return;

    if (isLibraryPrinter(channel))
        reportText(to, ctxt, threadGeneric(), threadGenericContext());
    else if (isStreamPrinter(channel))
        reportText(to, ctxt, channel, data);
    else
        channel(data, "%s", message != nullptr ? message : "out of memory error\n");
}

void __xmlSimpleError(int domain, int code, xmlNodePtr node, const char *msg,
                      const char *extra) {
    if (code == XML_ERR_NO_MEMORY) {
        ostrel2::errMemory(domain, extra, node);
        return;
    }
    // The caller's format takes exactly one string argument, extra.
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, domain, code,
                    XML_ERR_ERROR, nullptr, 0, extra, nullptr, nullptr, 0, 0, msg,
                    extra);
}

}  // extern "C"
