// The prelude of the library's own code: the conventions every folder
// follows, and the few helpers that all of them share.
//
// Names say where they live. Exported names (xml..., html..., __xml...) are
// declared only in include/ostrel2/, with C linkage and OSTREL2_API.
// Library-private names are ostrel2::<family>::camelCase (ostrel2::dict::random,
// ostrel2::parser::reportFatal), declared in that family's ..._internal.h, the
// only headers another folder may include; they have C++ linkage and stay
// hidden. Everything else is private to its file: static or in an anonymous
// namespace. A .cpp file declares no function defined elsewhere: it includes
// the header that declares it. Includes are spelled from the source root
// ("core/dict_internal.h"), never with "../".
//
// Shared helpers, used instead of a file's own copy:
// - casts between xmlChar and char text: ostrel2::asXml and ostrel2::asChars
//   (below);
// - invariants: OSTREL2_ASSERT (core/assert_internal.h), never plain assert();
// - out-of-memory reports: ostrel2::errMemory (core/error_internal.h), the one
//   reporter; a family wraps it only to add something of its own (the parser
//   context's xmlErrMemory also stops the parse);
// - a stopped parser context: ostrel2::parser::isHalted (parser/parser_internal.h).
#ifndef OSTREL2_CORE_PRELUDE_INTERNAL_H
#define OSTREL2_CORE_PRELUDE_INTERNAL_H

#include <ostrel2/forward.h>

#include "core/assert_internal.h"

namespace ostrel2 {

// The same bytes seen as XML text or as C text.
inline const xmlChar *asXml(const char *s) noexcept { return reinterpret_cast<const xmlChar *>(s); }
inline xmlChar *asXml(char *s) noexcept { return reinterpret_cast<xmlChar *>(s); }
inline const char *asChars(const xmlChar *s) noexcept { return reinterpret_cast<const char *>(s); }
inline char *asChars(xmlChar *s) noexcept { return reinterpret_cast<char *>(s); }

}  // namespace ostrel2

#endif  // OSTREL2_CORE_PRELUDE_INTERNAL_H
