// Error helpers shared by every family of the library.
#ifndef OSTREL2_CORE_ERROR_INTERNAL_H
#define OSTREL2_CORE_ERROR_INTERNAL_H

#include <ostrel2/error.h>

namespace ostrel2 {

// Reports an allocation failure in the caller's own domain with code 2:
// "Memory allocation failed : <what>\n" (what also becomes str1), or
// "Memory allocation failed\n" when what is NULL. The default level is fatal,
// as every family but the catalogs reports it; node locates the report.
// Inline over the exported raisers, so that tests can call it as well.
inline void errMemory(int domain, const char *what = nullptr,
                      xmlNodePtr node = nullptr,
                      xmlErrorLevel level = XML_ERR_FATAL) noexcept {
    if (level == XML_ERR_FATAL) {
        __xmlSimpleError(domain, XML_ERR_NO_MEMORY, node, nullptr, what);
    } else if (what != nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, domain,
                        XML_ERR_NO_MEMORY, level, nullptr, 0, what, nullptr,
                        nullptr, 0, 0, "Memory allocation failed : %s\n", what);
    } else {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, domain,
                        XML_ERR_NO_MEMORY, level, nullptr, 0, nullptr, nullptr,
                        nullptr, 0, 0, "Memory allocation failed\n");
    }
}

// True for the domains whose reports carry a parser context as ctx.
constexpr bool isParserDomain(int domain) noexcept {
    return domain == XML_FROM_PARSER || domain == XML_FROM_NAMESPACE ||
           domain == XML_FROM_DTD || domain == XML_FROM_HTML ||
           domain == XML_FROM_IO || domain == XML_FROM_VALID;
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_ERROR_INTERNAL_H
