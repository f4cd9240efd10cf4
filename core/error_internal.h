// Error helpers shared by every family of the library.
#ifndef OSTREL2_CORE_ERROR_INTERNAL_H
#define OSTREL2_CORE_ERROR_INTERNAL_H

#include <ostrel2/error.h>
#include <ostrel2/parser.h>

namespace ostrel2 {

// The library's one out-of-memory reporter: reports an allocation failure
// in the caller's own domain with code 2, "Memory allocation failed :
// <what>\n" (what also becomes str1), or "Memory allocation failed\n" when
// what is NULL. The default level is fatal, as every family but the catalogs
// reports it; node locates the report, ctxt is the report's context (a
// parser context for the parser domains) and str2 its second string. A
// family wraps it only to record the failure in its own state as well.
// Inline over the exported raiser, so that tests can call it as well.
inline void errMemory(int domain, const char *what = nullptr,
                      xmlNodePtr node = nullptr,
                      xmlErrorLevel level = XML_ERR_FATAL, void *ctxt = nullptr,
                      const char *str2 = nullptr) noexcept {
    if (what != nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, node, domain,
                        XML_ERR_NO_MEMORY, level, nullptr, 0, what, str2,
                        nullptr, 0, 0, "Memory allocation failed : %s\n", what);
    } else {
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, node, domain,
                        XML_ERR_NO_MEMORY, level, nullptr, 0, nullptr, str2,
                        nullptr, 0, 0, "Memory allocation failed\n");
    }
}

// The number of out-of-memory reports raised on the calling thread so far:
// an operation that must not hand out a result missing what an allocation
// refused (wherever that was reported) compares it before and after.
unsigned long memoryReportCount() noexcept;

// The state a parser context takes after an allocation failure, whoever
// reports it: the parse ends and loses what the failed step would have
// built, so the result is not the document.
inline void stopParseOnNoMemory(xmlParserCtxt *ctxt) noexcept {
    ctxt->errNo = XML_ERR_NO_MEMORY;
    ctxt->wellFormed = 0;
    ctxt->instate = XML_PARSER_EOF;
    ctxt->disableSAX = 1;
}

// True for the domains whose reports carry a parser context as ctx.
constexpr bool isParserDomain(int domain) noexcept {
    return domain == XML_FROM_PARSER || domain == XML_FROM_NAMESPACE ||
           domain == XML_FROM_DTD || domain == XML_FROM_HTML ||
           domain == XML_FROM_IO || domain == XML_FROM_VALID;
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_ERROR_INTERNAL_H
