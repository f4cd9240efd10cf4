// Encoding names and detection, the alias table, the built-in handlers,
// the registry of added handlers and the fall-back to iconv.
#include <ostrel2/encoding.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include "core/init_internal.h"

#include "core/encoding_internal.h"
#include "core/error_internal.h"

using namespace ostrel2;

namespace {

// ---------------------------------------------------------------------------
// Names

// Upper-cases with ASCII rules (never the C locale) into a fixed buffer of
// N bytes; longer names are cut at N - 1 characters.
template <std::size_t N>
struct UpperName {
    // Two names that agree in their first N - 1 characters compare equal once they are in this
    // form; for LookupName that is the first 99.
    char text[N];
    explicit UpperName(const char *name) noexcept {
        std::size_t i = 0;
        // A null name skips the loop and gives the empty string, so constructors need no check
        // first. Stopping at N - 1 leaves a place for the terminator: with N = 100, i ends at 99
        // at the latest and the 0 goes to text[99].
        for (; name != nullptr && name[i] != 0 && i < N - 1; ++i) {
            char c = name[i];
            text[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        text[i] = 0;
    }
};
using LookupName = UpperName<100>;  // alias and handler lookups
using LongName = UpperName<500>;    // xmlParseCharEncoding, new handlers

bool equals(const char *a, const char *b) noexcept { return std::strcmp(a, b) == 0; }

// The copy is the caller's to release with xmlFree. s must not be null, since its length is taken
// at once; a null result means that memory ran out, and no error is raised for it here.
char *copyString(const char *s) noexcept {
    std::size_t n = std::strlen(s);
    char *ret = static_cast<char *>(xmlMallocAtomic(n + 1));
    if (ret != nullptr) std::memcpy(ret, s, n + 1);
    return ret;
}

// arg goes in twice: as the string stored with the error and as the argument of the format msg. A
// msg may therefore hold one %s at most, and then arg must not be null; a msg without %s ignores
// it.
void encodingError(int code, const char *msg, const char *arg) noexcept {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_I18N, code,
                    XML_ERR_FATAL, nullptr, 0, arg, nullptr, nullptr, 0, 0, msg, arg);
}

// ---------------------------------------------------------------------------
// Aliases

struct Alias {
    // Both strings are heap copies owned by the table entry. This one keeps the case it was given,
    // because it is what a lookup hands on, possibly to iconv.
    char *name;
    char *alias;  // upper case
};

// Null until the first alias is added. After that, entries 0 to gAliasCount - 1 are filled, and
// gAliasCount does not exceed gAliasMax, the number of entries allocated.
Alias *gAliases = nullptr;
int gAliasCount = 0;
int gAliasMax = 0;

// ---------------------------------------------------------------------------
// Handlers

constexpr int kMaxHandlers = 50;

// Each row gives the name, the decoder to UTF-8, the encoder from UTF-8 and two null iconv
// descriptors. Names must be upper case, as findHandler compares them with an upper-cased name.
// They are string literals in static storage, so a row must not reach freeHandler. Plain "UTF-16"
// decodes as little-endian, and its encoder differs from the "UTF-16LE" one by writing a
// byte-order mark when called with null input.
xmlCharEncodingHandler gBuiltins[] = {
    {const_cast<char *>("UTF-8"), UTF8ToUTF8, UTF8ToUTF8, nullptr, nullptr},
    {const_cast<char *>("UTF-16LE"), UTF16LEToUTF8, UTF8ToUTF16LE, nullptr, nullptr},
    {const_cast<char *>("UTF-16BE"), UTF16BEToUTF8, UTF8ToUTF16BE, nullptr, nullptr},
    {const_cast<char *>("UTF-16"), UTF16LEToUTF8, UTF8ToUTF16, nullptr, nullptr},
    {const_cast<char *>("ISO-8859-1"), isolat1ToUTF8, UTF8Toisolat1, nullptr, nullptr},
    {const_cast<char *>("ASCII"), asciiToUTF8, UTF8Toascii, nullptr, nullptr},
    {const_cast<char *>("US-ASCII"), asciiToUTF8, UTF8Toascii, nullptr, nullptr},
    // Output only: non-ASCII characters become HTML entity references.
    {const_cast<char *>("HTML"), nullptr, UTF8ToHtmlOutput, nullptr, nullptr},
};
constexpr int kBuiltinCount = sizeof(gBuiltins) / sizeof(gBuiltins[0]);
// These are positions in gBuiltins that xmlGetCharEncodingHandler uses directly, so inserting or
// moving rows above them means changing these numbers too.
constexpr int kUtf16LeRow = 1;
constexpr int kUtf16BeRow = 2;

// The registry owns the handlers it points to. The array is allocated at the first registration
// with its full kMaxHandlers slots and is not resized.
xmlCharEncodingHandler **gHandlers = nullptr;
int gHandlerCount = 0;

// Tells by address whether the handler lies inside the static table, which is how
// xmlCharEncCloseFunc avoids freeing a row.
bool isBuiltin(const xmlCharEncodingHandler *h) noexcept {
    return h >= gBuiltins && h < gBuiltins + kBuiltinCount;
}

// Compares pointers, not names: a handler made by iconv for the same name as a registered one does
// not count as registered.
bool isRegistered(const xmlCharEncodingHandler *h) noexcept {
    for (int i = 0; i < gHandlerCount; ++i)
        if (gHandlers[i] == h) return true;
    return false;
}

// Leaves the iconv descriptors alone, so a caller that holds open ones has to close them first, as
// xmlCharEncCloseFunc does. The name must come from the library's allocator.
void freeHandler(xmlCharEncodingHandler *h) noexcept {
    if (h->name != nullptr) xmlFree(h->name);
    xmlFree(h);
}

// Adds a handler to the registry; on refusal the handler is freed.
bool registerHandler(xmlCharEncodingHandler *handler) noexcept {
    if (handler == nullptr) {
        encodingError(XML_I18N_NO_HANDLER, "xmlRegisterCharEncodingHandler: NULL handler\n",
                      nullptr);
        return false;
    }
    if (gHandlers == nullptr) {
        gHandlers = static_cast<xmlCharEncodingHandler **>(
            xmlMalloc(kMaxHandlers * sizeof(xmlCharEncodingHandler *)));
        if (gHandlers == nullptr) {
            errMemory(XML_FROM_I18N, "allocating handler table");
            // The registry takes the handler over as soon as it is called, even when it fails, so
            // callers must not touch the handler after a false result.
            freeHandler(handler);
            return false;
        }
    }
    // The fiftieth handler goes into slot 49 and raises the count to 50; the next one is refused
    // here, before anything is written past the array.
    if (gHandlerCount >= kMaxHandlers) {
        encodingError(XML_I18N_EXCESS_HANDLER,
                      "xmlRegisterCharEncodingHandler: Too many handler registered, see %s\n",
                      "MAX_ENCODING_HANDLERS");
        freeHandler(handler);
        return false;
    }
    // Names are not checked for duplicates. findHandler searches from slot 0, so the handler added
    // first wins over a later one of the same name.
    gHandlers[gHandlerCount++] = handler;
    return true;
}

// ---------------------------------------------------------------------------
// iconv

// Names that glibc spells differently from the names the library uses.
struct IconvSpelling {
    const char *name;  // upper case
    const char *glibc;
};
constexpr IconvSpelling kIconvSpellings[] = {
    {"ISO-10646-UCS-4", "UCS-4"},
    {"ISO-10646-UCS-2", "UCS-2"},
    {"EBCDIC", "EBCDIC-US"},
    {"IBM-037", "IBM037"},
};

// Only plain names reach iconv, so that suffixes such as "//IGNORE" or
// "//TRANSLIT" cannot change what a conversion does.
bool isPlainName(const char *name) noexcept {
    // Some iconv implementations take an empty name to mean the charset of the locale, which would
    // make the result depend on the environment.
    if (*name == 0) return false;
    for (const char *p = name; *p != 0; ++p) {
        char c = *p;
        // A space is refused as well as a slash, so "ISO LATIN 2" does not go to iconv as it
        // stands; findHandler reaches it through its canonical name instead.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// The name to hand to iconv for a name the caller used.
const char *iconvSpelling(const char *name) noexcept {
    // The upper-cased copy serves the comparison alone and dies with this call. The result is
    // either a static string or the caller's own pointer, in the caller's case.
    LookupName upper(name);
    for (const auto &s : kIconvSpellings)
        if (equals(upper.text, s.name)) return s.glibc;
    return name;
}

iconv_t openIconv(const char *to, const char *from) noexcept {
    return iconv_open(to, from);
}

// iconv_open reports failure with the value -1 cast to iconv_t, not with null, so this is what an
// unopened direction holds.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// Opens the pair of descriptors for an encoding; forced, when given, is
// the glibc name to use whatever the lookup name.
void openIconvPair(const char *lookup, const char *upper, const char *forced, iconv_t &in,
                   iconv_t &out) noexcept {
    in = out = kNoIconv;
    // A forced name skips the spelling table. Either direction may fail by itself, so the caller
    // has to test both descriptors and close whichever is open.
    const char *first = forced != nullptr ? forced : iconvSpelling(lookup);
    if (isPlainName(first)) {
        in = openIconv("UTF-8", first);
        out = openIconv(first, "UTF-8");
    }
    // The second attempt uses the upper-cased name and fills in just the direction that is still
    // closed. It is left out for a forced name: if "UCS-4LE" failed, retrying with the general
    // UCS-4 name could open a converter of another byte order.
    if (forced == nullptr && isPlainName(upper)) {
        if (in == kNoIconv) in = openIconv("UTF-8", upper);
        if (out == kNoIconv) out = openIconv(upper, "UTF-8");
    }
}

// Resolves an alias once, without following chains, then tries the built-in rows, the registered
// handlers, iconv and finally the canonical name of the encoding. The first two sources return
// shared handlers; the iconv step allocates a new one at each call, which the caller gives back
// through xmlCharEncCloseFunc.
xmlCharEncodingHandler *findHandler(const char *name, const char *forcedIconv,
                                    bool allowFallback) noexcept {
    if (name == nullptr || *name == 0) return nullptr;
    const char *alias = xmlGetEncodingAlias(name);
    const char *lookup = alias != nullptr ? alias : name;
    LookupName upper(lookup);

    // The row is taken by reference so that the address returned lies in gBuiltins; a loop copy
    // would dangle and fail the test in isBuiltin. Being searched first, a built-in row hides a
    // registered handler of the same name.
    for (auto &row : gBuiltins)
        if (equals(upper.text, row.name)) return &row;
    // The registered name is compared as stored, so it must be upper case to be found.
    // xmlNewCharEncodingHandler sees to that; a handler passed straight to
    // xmlRegisterCharEncodingHandler has to bring such a name.
    for (int i = 0; i < gHandlerCount; ++i)
        if (gHandlers[i]->name != nullptr && equals(upper.text, gHandlers[i]->name))
            return gHandlers[i];

    iconv_t in, out;
    openIconvPair(lookup, upper.text, forcedIconv, in, out);
    if (in != kNoIconv && out != kNoIconv) {
        auto *h = static_cast<xmlCharEncodingHandler *>(xmlMalloc(sizeof(xmlCharEncodingHandler)));
        char *copy = h != nullptr ? copyString(lookup) : nullptr;
        // Both descriptors are open here and no handler owns them yet, so each failure has to
        // close them before returning.
        if (h == nullptr || copy == nullptr) {
            iconv_close(in);
            iconv_close(out);
            if (h != nullptr) xmlFree(h);
            return nullptr;
        }
        // Zeroing leaves input and output null, which is what makes xmlEncInputChunk and
        // encOutputChunk turn to the iconv descriptors instead of a converter function.
        std::memset(h, 0, sizeof(*h));
        h->name = copy;
        h->iconv_in = in;
        h->iconv_out = out;
        return h;
    }
    // One direction alone does not make a handler. The open descriptor is closed, and the search
    // still goes on to the canonical name below.
    if (in != kNoIconv || out != kNoIconv) {
        encodingError(XML_ERR_INTERNAL_ERROR, "iconv : problems with filters for '%s'\n", lookup);
        if (in != kNoIconv) iconv_close(in);
        if (out != kNoIconv) iconv_close(out);
    }

    if (!allowFallback) return nullptr;
    xmlCharEncoding enc = xmlParseCharEncoding(name);
    if (enc >= XML_CHAR_ENCODING_UTF8 && enc <= XML_CHAR_ENCODING_EUC_JP) {
        const char *canon = xmlGetCharEncodingName(enc);
        // For "iso latin 1" no row matches and iconv is not asked because of the spaces;
        // xmlParseCharEncoding gives the Latin-1 value, whose canonical name "ISO-8859-1" then
        // finds the built-in row. Passing false limits this to one further round, and the
        // comparison avoids repeating a lookup that has just failed.
        if (canon != nullptr && !equals(lookup, canon)) return findHandler(canon, nullptr, false);
    }
    return nullptr;
}

// The first of names that a lookup finds.
xmlCharEncodingHandler *findFirst(std::initializer_list<const char *> names,
                                  const char *forcedIconv = nullptr) noexcept {
    // The order of the names is the order of preference, and the same forced iconv name is applied
    // to each of them.
    for (const char *n : names) {
        xmlCharEncodingHandler *h = findHandler(n, forcedIconv, true);
        if (h != nullptr) return h;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection and names

extern "C" xmlCharEncoding xmlDetectCharEncoding(const unsigned char *in, int len) {
    if (in == nullptr) return XML_CHAR_ENCODING_NONE;
    struct Signature {
        int len;
        unsigned char bytes[4];
        xmlCharEncoding enc;
    };
    // The first matching row wins, so the longer patterns stand before the two- and three-byte
    // ones. The zeros that fill up a short row are not compared.
    static constexpr Signature kSignatures[] = {
        {4, {0x00, 0x00, 0x00, 0x3C}, XML_CHAR_ENCODING_UCS4BE},
        {4, {0x3C, 0x00, 0x00, 0x00}, XML_CHAR_ENCODING_UCS4LE},
        {4, {0x00, 0x00, 0x3C, 0x00}, XML_CHAR_ENCODING_UCS4_2143},
        {4, {0x00, 0x3C, 0x00, 0x00}, XML_CHAR_ENCODING_UCS4_3412},
        {4, {0x3C, 0x3F, 0x78, 0x6D}, XML_CHAR_ENCODING_UTF8},
        {4, {0x4C, 0x6F, 0xA7, 0x94}, XML_CHAR_ENCODING_EBCDIC},
        {4, {0x3C, 0x00, 0x3F, 0x00}, XML_CHAR_ENCODING_UTF16LE},
        {4, {0x00, 0x3C, 0x00, 0x3F}, XML_CHAR_ENCODING_UTF16BE},
        {3, {0xEF, 0xBB, 0xBF, 0}, XML_CHAR_ENCODING_UTF8},
        {2, {0xFE, 0xFF, 0, 0}, XML_CHAR_ENCODING_UTF16BE},
        {2, {0xFF, 0xFE, 0, 0}, XML_CHAR_ENCODING_UTF16LE},
    };
    // The length test comes first so that memcmp does not read past the input. With len 3, the
    // bytes EF BB BF pass over the four-byte rows and match the UTF-8 one; a zero or negative len
    // matches nothing.
    for (const auto &s : kSignatures)
        if (len >= s.len && std::memcmp(in, s.bytes, static_cast<std::size_t>(s.len)) == 0)
            return s.enc;
    return XML_CHAR_ENCODING_NONE;
}

// Maps a name to its enum value by exact comparison after alias lookup and upper-casing. An absent
// or empty name gives NONE, an unknown one gives ERROR. Being unknown here does not mean there is
// no handler: "ASCII" and "UTF-16LE" have built-in rows but no row in this table.
extern "C" xmlCharEncoding xmlParseCharEncoding(const char *name) {
    if (name == nullptr) return XML_CHAR_ENCODING_NONE;
    const char *alias = xmlGetEncodingAlias(name);
    if (alias != nullptr) name = alias;
    LongName upper(name);
    const char *u = upper.text;
    if (*u == 0) return XML_CHAR_ENCODING_NONE;

    struct Row {
        const char *name;
        xmlCharEncoding enc;
    };
    static constexpr Row kRows[] = {
        {"UTF-8", XML_CHAR_ENCODING_UTF8},
        {"UTF8", XML_CHAR_ENCODING_UTF8},
        {"UTF-16", XML_CHAR_ENCODING_UTF16LE},
        {"UTF16", XML_CHAR_ENCODING_UTF16LE},
        {"ISO-10646-UCS-2", XML_CHAR_ENCODING_UCS2},
        {"UCS-2", XML_CHAR_ENCODING_UCS2},
        {"UCS2", XML_CHAR_ENCODING_UCS2},
        {"ISO-10646-UCS-4", XML_CHAR_ENCODING_UCS4LE},
        {"UCS-4", XML_CHAR_ENCODING_UCS4LE},
        {"UCS4", XML_CHAR_ENCODING_UCS4LE},
        {"ISO-8859-1", XML_CHAR_ENCODING_8859_1},
        {"ISO-LATIN-1", XML_CHAR_ENCODING_8859_1},
        {"ISO LATIN 1", XML_CHAR_ENCODING_8859_1},
        {"ISO-8859-2", XML_CHAR_ENCODING_8859_2},
        {"ISO-LATIN-2", XML_CHAR_ENCODING_8859_2},
        {"ISO LATIN 2", XML_CHAR_ENCODING_8859_2},
        {"ISO-8859-3", XML_CHAR_ENCODING_8859_3},
        {"ISO-8859-4", XML_CHAR_ENCODING_8859_4},
        {"ISO-8859-5", XML_CHAR_ENCODING_8859_5},
        {"ISO-8859-6", XML_CHAR_ENCODING_8859_6},
        {"ISO-8859-7", XML_CHAR_ENCODING_8859_7},
        {"ISO-8859-8", XML_CHAR_ENCODING_8859_8},
        {"ISO-8859-9", XML_CHAR_ENCODING_8859_9},
        {"ISO-2022-JP", XML_CHAR_ENCODING_2022_JP},
        {"SHIFT_JIS", XML_CHAR_ENCODING_SHIFT_JIS},
        {"EUC-JP", XML_CHAR_ENCODING_EUC_JP},
    };
    for (const auto &row : kRows)
        if (equals(u, row.name)) return row.enc;
    return XML_CHAR_ENCODING_ERROR;
}

extern "C" const char *xmlGetCharEncodingName(xmlCharEncoding enc) {
    // Indexed by the numeric value of the enum, so the order must follow the declaration of
    // xmlCharEncoding. Several values share a name, which loses the byte order: the big-endian
    // UTF-16 value gives "UTF-16", and xmlParseCharEncoding reads that as little-endian.
    static constexpr const char *kNames[] = {
        nullptr,           "UTF-8",           "UTF-16",      "UTF-16",
        "ISO-10646-UCS-4", "ISO-10646-UCS-4", "EBCDIC",      "ISO-10646-UCS-4",
        "ISO-10646-UCS-4", "ISO-10646-UCS-2", "ISO-8859-1",  "ISO-8859-2",
        "ISO-8859-3",      "ISO-8859-4",      "ISO-8859-5",  "ISO-8859-6",
        "ISO-8859-7",      "ISO-8859-8",      "ISO-8859-9",  "ISO-2022-JP",
        "Shift-JIS",       "EUC-JP",
    };
    int i = static_cast<int>(enc);
    // Values from 1 to 21 have a name; anything outside, negative values included, gives null. The
    // strings are static and must not be freed.
    if (i < 1 || i >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return nullptr;
    return kNames[i];
}

// ---------------------------------------------------------------------------
// Aliases

extern "C" int xmlAddEncodingAlias(const char *name, const char *alias) {
    // Returns 0 when the alias is added or redefined and -1 on a null argument or lack of memory;
    // in the failing cases the existing aliases stay as they were.
    if (name == nullptr || alias == nullptr) return -1;
    LookupName upper(alias);
    if (gAliases == nullptr) {
        gAliases = static_cast<Alias *>(xmlMalloc(20 * sizeof(Alias)));
        if (gAliases == nullptr) return -1;
        gAliasCount = 0;
        gAliasMax = 20;
    } else if (gAliasCount >= gAliasMax) {
        // Checks both the doubled count as an int and the byte size as a size_t before either is
        // computed. In the usual case a full table of 20 entries grows to 40.
        if (gAliasMax > INT_MAX / 2 ||
            static_cast<std::size_t>(gAliasMax) * 2 > SIZE_MAX / sizeof(Alias))
            return -1;
        auto *grown = static_cast<Alias *>(
            xmlRealloc(gAliases, static_cast<std::size_t>(gAliasMax) * 2 * sizeof(Alias)));
        // A failed realloc leaves the old block valid, so gAliases and gAliasMax change only after
        // success.
        if (grown == nullptr) return -1;
        gAliases = grown;
        gAliasMax *= 2;
    }
    for (int i = 0; i < gAliasCount; ++i) {
        if (equals(gAliases[i].alias, upper.text)) {
            // Copied before the old name is freed, so a failure keeps the old mapping. It also
            // allows name to be a pointer that xmlGetEncodingAlias returned for this same entry.
            char *copy = copyString(name);
            if (copy == nullptr) return -1;
            xmlFree(gAliases[i].name);
            gAliases[i].name = copy;
            return 0;
        }
    }
    char *nameCopy = copyString(name);
    char *aliasCopy = nameCopy != nullptr ? copyString(upper.text) : nullptr;
    // Covers both failures, since the second copy is not attempted when the first is null. The
    // count rises only once both strings are in place, so searches do not meet a half-filled
    // entry.
    if (aliasCopy == nullptr) {
        if (nameCopy != nullptr) xmlFree(nameCopy);
        return -1;
    }
    gAliases[gAliasCount].name = nameCopy;
    gAliases[gAliasCount].alias = aliasCopy;
    ++gAliasCount;
    return 0;
}

extern "C" int xmlDelEncodingAlias(const char *alias) {
    if (alias == nullptr || gAliases == nullptr) return -1;
    // Compared as given: the stored aliases are upper case.
    for (int i = 0; i < gAliasCount; ++i) {
        if (equals(gAliases[i].alias, alias)) {
            xmlFree(gAliases[i].name);
            xmlFree(gAliases[i].alias);
            // Closes the gap and keeps the order of the rest. With 5 entries and i = 1, the 3
            // entries behind it move down; for the last entry the size is 0.
            std::memmove(gAliases + i, gAliases + i + 1,
                         static_cast<std::size_t>(gAliasCount - i - 1) * sizeof(Alias));
            --gAliasCount;
            return 0;
        }
    }
    return -1;
}

// The result points into the table: it is not the caller's to free, and it lasts until the alias
// is redefined, deleted or cleaned up. A null argument is allowed and gives null.
extern "C" const char *xmlGetEncodingAlias(const char *alias) {
    if (alias == nullptr || gAliases == nullptr) return nullptr;
    LookupName upper(alias);
    for (int i = 0; i < gAliasCount; ++i)
        if (equals(gAliases[i].alias, upper.text)) return gAliases[i].name;
    return nullptr;
}

extern "C" void xmlCleanupEncodingAliases(void) {
    if (gAliases == nullptr) return;
    for (int i = 0; i < gAliasCount; ++i) {
        if (gAliases[i].name != nullptr) xmlFree(gAliases[i].name);
        if (gAliases[i].alias != nullptr) xmlFree(gAliases[i].alias);
    }
    xmlFree(gAliases);
    // Resetting the table lets a later xmlAddEncodingAlias start afresh and makes a second cleanup
    // return at once.
    gAliases = nullptr;
    gAliasCount = 0;
    gAliasMax = 0;
}

// ---------------------------------------------------------------------------
// Handlers

extern "C" xmlCharEncodingHandlerPtr xmlNewCharEncodingHandler(const char *name,
                                                               xmlCharEncodingFunc input,
                                                               xmlCharEncodingFunc output) {
    // Runs before the null check because the alias lookup accepts null. An alias therefore
    // redirects the registration: the handler is stored under the name the alias stands for.
    const char *alias = xmlGetEncodingAlias(name);
    if (alias != nullptr) name = alias;
    if (name == nullptr) {
        encodingError(XML_I18N_NO_NAME, "xmlNewCharEncodingHandler : no name !\n", nullptr);
        return nullptr;
    }
    LongName upper(name);
    char *copy = copyString(upper.text);
    if (copy == nullptr) {
        errMemory(XML_FROM_I18N, "xmlNewCharEncodingHandler : out of memory !\n");
        return nullptr;
    }
    auto *h = static_cast<xmlCharEncodingHandler *>(xmlMalloc(sizeof(xmlCharEncodingHandler)));
    if (h == nullptr) {
        xmlFree(copy);
        errMemory(XML_FROM_I18N, "xmlNewCharEncodingHandler : out of memory !\n");
        return nullptr;
    }
    std::memset(h, 0, sizeof(*h));
    h->name = copy;
    h->input = input;
    h->output = output;
    // On refusal registerHandler has already freed h, so the pointer must not be returned or freed
    // again.
    return registerHandler(h) ? h : nullptr;
}

// Ownership passes to the registry, which frees both the structure and its name with xmlFree, so
// neither may be static or on the stack.
extern "C" void xmlRegisterCharEncodingHandler(xmlCharEncodingHandlerPtr handler) {
    registerHandler(handler);
}

// The caller need not know whether the result is shared or newly made, as xmlCharEncCloseFunc
// tells the two apart.
extern "C" xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char *name) {
    return findHandler(name, nullptr, true);
}

extern "C" xmlCharEncodingHandlerPtr xmlGetCharEncodingHandler(xmlCharEncoding enc) {
    switch (enc) {
    // Both UTF-16 orders return their rows directly, so neither an alias nor a registered handler
    // can replace them here. The cases that go through findFirst do honour aliases and the
    // registry.
    case XML_CHAR_ENCODING_UTF16LE:
        return &gBuiltins[kUtf16LeRow];
    case XML_CHAR_ENCODING_UTF16BE:
        return &gBuiltins[kUtf16BeRow];
    // The UCS-4 names say nothing of the byte order, which detection knows:
    // iconv is asked for that order explicitly.
    case XML_CHAR_ENCODING_UCS4LE:
        // The forced name matters only when the search gets as far as iconv: a handler registered
        // under one of these names is still returned first. A handler opened this way keeps the
        // looked-up name, such as "ISO-10646-UCS-4", while its descriptors use "UCS-4LE".
        return findFirst({"ISO-10646-UCS-4", "UCS-4", "UCS4"}, "UCS-4LE");
    case XML_CHAR_ENCODING_UCS4BE:
        return findFirst({"ISO-10646-UCS-4", "UCS-4", "UCS4"}, "UCS-4BE");
    case XML_CHAR_ENCODING_EBCDIC:
        return findFirst({"EBCDIC", "ebcdic", "EBCDIC-US", "IBM-037"});
    case XML_CHAR_ENCODING_UCS2:
        return findFirst({"ISO-10646-UCS-2", "UCS-2", "UCS2"});
    case XML_CHAR_ENCODING_8859_1:
        return findFirst({"ISO-8859-1"});
    case XML_CHAR_ENCODING_8859_2:
        return findFirst({"ISO-8859-2"});
    case XML_CHAR_ENCODING_8859_3:
        return findFirst({"ISO-8859-3"});
    case XML_CHAR_ENCODING_8859_4:
        return findFirst({"ISO-8859-4"});
    case XML_CHAR_ENCODING_8859_5:
        return findFirst({"ISO-8859-5"});
    case XML_CHAR_ENCODING_8859_6:
        return findFirst({"ISO-8859-6"});
    case XML_CHAR_ENCODING_8859_7:
        return findFirst({"ISO-8859-7"});
    case XML_CHAR_ENCODING_8859_8:
        return findFirst({"ISO-8859-8"});
    case XML_CHAR_ENCODING_8859_9:
        return findFirst({"ISO-8859-9"});
    case XML_CHAR_ENCODING_2022_JP:
        return findFirst({"ISO-2022-JP"});
    case XML_CHAR_ENCODING_SHIFT_JIS:
        return findFirst({"SHIFT-JIS", "SHIFT_JIS", "Shift_JIS"});
    case XML_CHAR_ENCODING_EUC_JP:
        return findFirst({"EUC-JP"});
    // A null result is thus not proof of an error: a caller that must tell UTF-8 from a failed
    // lookup has to look at enc itself.
    default:
        // UTF-8 needs no decoder; the other values have none.
        return nullptr;
    }
}

extern "C" int xmlCharEncCloseFunc(xmlCharEncodingHandler *handler) {
    if (handler == nullptr) return -1;
    // Shared handlers count as closed successfully and stay usable by others. This test must come
    // before anything below that closes or frees.
    if (isBuiltin(handler) || isRegistered(handler)) return 0;
    // An unregistered handler without an open descriptor is left alone, not freed, and still
    // belongs to whoever made it.
    if (!iconvOpen(handler->iconv_in) && !iconvOpen(handler->iconv_out)) return 0;
    int ret = 0;
    if (iconvOpen(handler->iconv_out)) {
        // A failed close is remembered in the result but does not stop the rest: the other
        // descriptor is still closed and the handler freed, so the pointer is dead even when -1 is
        // returned.
        if (iconv_close(handler->iconv_out) != 0) ret = -1;
        handler->iconv_out = nullptr;
    }
    if (iconvOpen(handler->iconv_in)) {
        if (iconv_close(handler->iconv_in) != 0) ret = -1;
        handler->iconv_in = nullptr;
    }
    freeHandler(handler);
    return ret;
}

extern "C" void xmlInitCharEncodingHandlers(void) { ostrel2::ensureInitialised(); }

// The converters fix their byte order themselves: nothing to record.
void ostrel2::encoding::initInternal(void) {}

// Frees the alias table, then the registered handlers, newest first.
extern "C" void xmlCleanupCharEncodingHandlers(void) {
    // Stands before the early return so that aliases are freed even when no handler was ever
    // registered.
    xmlCleanupEncodingAliases();
    if (gHandlers == nullptr) return;
    for (int i = gHandlerCount - 1; i >= 0; --i) {
        if (gHandlers[i] != nullptr) freeHandler(gHandlers[i]);
        gHandlers[i] = nullptr;
    }
    xmlFree(gHandlers);
    // Clearing the pointer and the count lets the next registration build a new table. Pointers to
    // registered handlers obtained earlier are invalid from here on, while handlers made by iconv
    // are not in the registry and still need xmlCharEncCloseFunc.
    gHandlers = nullptr;
    gHandlerCount = 0;
}
