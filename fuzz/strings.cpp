// Fuzzes the byte-string and UTF-8 string functions and the decoding of one
// character without a parser context.
//
// Input: three choice bytes (positions and lengths), then three strings
// separated by newlines; each string ends at its first NUL as C text.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 8192;

// A heap copy of exactly the string's bytes and its NUL, so that reading
// past the terminator is caught by the sanitizer.
struct Text {
    explicit Text(const std::string &s) {
        len = std::strlen(s.c_str());
        bytes = static_cast<xmlChar *>(std::malloc(len + 1));
        std::memcpy(bytes, s.c_str(), len + 1);
    }
    ~Text() { std::free(bytes); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    xmlChar *bytes;
    size_t len;
};

void freeString(xmlChar *s) {
    if (s != nullptr) xmlFree(s);
}

void utf8Functions(const Text &t, const Text &other, int pos, int count) {
    const xmlChar *s = t.bytes;
    int chars = xmlUTF8Strlen(s);
    int valid = xmlCheckUTF8(s);
    FUZZ_CHECK("strings", valid == 0 || valid == 1);
    if (valid) FUZZ_CHECK("strings", chars >= 0);

    // Walking with xmlGetUTF8Char never leaves the string; a valid string
    // is walked to its end in as many steps as it has characters.
    int steps = 0;
    size_t at = 0;
    while (at < t.len) {
        int len = static_cast<int>(t.len - at);
        int c = xmlGetUTF8Char(s + at, &len);
        if (c < 0) {
            FUZZ_CHECK("strings", len == 0);
            break;
        }
        FUZZ_CHECK("strings", len >= 1 && len <= 4 && static_cast<size_t>(len) <= t.len - at);
        at += static_cast<size_t>(len);
        steps++;
    }
    if (valid) FUZZ_CHECK("strings", at == t.len && steps == chars);

    // A length below the character's size is an error, never a read past it.
    if (t.len > 0) {
        int avail = count % 5;
        if (static_cast<size_t>(avail) > t.len) avail = static_cast<int>(t.len);
        int len = avail;
        int c = xmlGetUTF8Char(s, &len);
        if (c < 0) FUZZ_CHECK("strings", len == 0);
        else FUZZ_CHECK("strings", len >= 1 && len <= avail);
    }

    int size = xmlUTF8Strsize(s, count);
    FUZZ_CHECK("strings", size >= 0 && static_cast<size_t>(size) <= t.len);
    if (valid && chars >= 0)
        FUZZ_CHECK("strings", xmlUTF8Strsize(s, chars) == static_cast<int>(t.len));

    const xmlChar *p = xmlUTF8Strpos(s, pos);
    if (p != nullptr) FUZZ_CHECK("strings", p >= s && p <= s + t.len);
    if (valid && chars >= 0) {
        p = xmlUTF8Strpos(s, chars);
        FUZZ_CHECK("strings", p == s + t.len);
    }

    xmlChar *sub = xmlUTF8Strsub(s, pos, count);
    if (sub != nullptr) {
        FUZZ_CHECK("strings", std::strlen(reinterpret_cast<char *>(sub)) <= t.len);
        xmlFree(sub);
    }
    xmlChar *dup = xmlUTF8Strndup(s, count);
    if (dup != nullptr) {
        FUZZ_CHECK("strings", std::strlen(reinterpret_cast<char *>(dup)) <= t.len);
        xmlFree(dup);
    }
    int loc = xmlUTF8Strloc(s, other.bytes);
    FUZZ_CHECK("strings", loc >= -1 && (chars < 0 || loc < chars || loc == -1));
    int charSize = xmlUTF8Size(s);
    FUZZ_CHECK("strings", charSize == -1 || (charSize >= 1 && charSize <= 7));
    (void)xmlUTF8Charcmp(s, other.bytes);
}

void currentChar(const Text &t) {
    // Without a context malformed input gives 0 with a length of 0.
    size_t at = 0;
    while (at < t.len) {
        int len = -1;
        int c = xmlStringCurrentChar(nullptr, t.bytes + at, &len);
        if (len <= 0) {
            FUZZ_CHECK("strings", len == 0 && c == 0);
            break;
        }
        FUZZ_CHECK("strings", len <= 4 && static_cast<size_t>(len) <= t.len - at);
        at += static_cast<size_t>(len);
    }
}

void byteFunctions(const Text &a, const Text &b, const Text &c, int start, int len) {
    const xmlChar *s = a.bytes;

    // A sub-string never reads past the terminator, whatever the length.
    xmlChar *sub = xmlStrsub(s, start, len);
    if (sub != nullptr) {
        FUZZ_CHECK("strings", static_cast<size_t>(start) < a.len);
        xmlFree(sub);
    }

    sub = xmlStrsub(s, -start, len);
    FUZZ_CHECK("strings", start == 0 || sub == nullptr);
    freeString(sub);
    sub = xmlStrsub(s, start, -len);
    FUZZ_CHECK("strings", len == 0 || sub == nullptr);
    freeString(sub);
    int prefix = a.len == 0 ? 0 : static_cast<int>(static_cast<size_t>(start) % (a.len + 1));
    xmlChar *copy = xmlStrndup(s, prefix);
    FUZZ_CHECK("strings", copy != nullptr && xmlStrlen(copy) <= prefix);
    xmlFree(copy);
    xmlChar *ccopy = xmlCharStrndup(reinterpret_cast<const char *>(s), len);
    if (ccopy != nullptr) {
        FUZZ_CHECK("strings", static_cast<size_t>(xmlStrlen(ccopy)) <= a.len);
        xmlFree(ccopy);
    }

    // Appending a prefix of b to a copy of a.
    int addLen = b.len == 0 ? 0 : static_cast<int>(static_cast<size_t>(len) % (b.len + 1));
    xmlChar *cat = xmlStrncat(xmlStrdup(s), b.bytes, addLen);
    if (cat != nullptr) {
        FUZZ_CHECK("strings", std::memcmp(cat, s, a.len) == 0);
        FUZZ_CHECK("strings", std::memcmp(cat + a.len, b.bytes, static_cast<size_t>(addLen)) == 0);
        FUZZ_CHECK("strings", cat[a.len + static_cast<size_t>(addLen)] == 0);
        xmlFree(cat);
    }
    xmlChar *joined = xmlStrncatNew(s, b.bytes, addLen);
    if (joined != nullptr) {
        FUZZ_CHECK("strings", xmlStrlen(joined) == static_cast<int>(a.len) + addLen);
        xmlFree(joined);
    }
    freeString(xmlStrcat(xmlStrdup(s), b.bytes));

    // pref ":" name against str, compared with the plain join.
    std::string qname = std::string(reinterpret_cast<char *>(a.bytes)) + ":" +
                        reinterpret_cast<char *>(b.bytes);
    int q = xmlStrQEqual(a.bytes, b.bytes, c.bytes);
    FUZZ_CHECK("strings", q == (qname == reinterpret_cast<char *>(c.bytes) ? 1 : 0));
    q = xmlStrQEqual(nullptr, b.bytes, c.bytes);
    FUZZ_CHECK("strings", q == xmlStrEqual(b.bytes, c.bytes));

    const xmlChar *found = xmlStrstr(s, b.bytes);
    if (found != nullptr) FUZZ_CHECK("strings", found >= s && found <= s + a.len);
    found = xmlStrcasestr(s, b.bytes);
    if (found != nullptr) FUZZ_CHECK("strings", found >= s && found <= s + a.len);
    found = xmlStrchr(s, b.len > 0 ? b.bytes[0] : 'x');
    if (found != nullptr) FUZZ_CHECK("strings", found >= s && found < s + a.len);
    (void)xmlStrncmp(s, b.bytes, len);
    (void)xmlStrncasecmp(s, b.bytes, len);
    (void)xmlStrcasecmp(s, b.bytes);
    FUZZ_CHECK("strings", (xmlStrcmp(s, b.bytes) == 0) == (xmlStrEqual(s, b.bytes) == 1));

    // Doubling '%' keeps the text usable as a format.
    xmlChar *msg = xmlStrdup(s);
    if (msg != nullptr) {
        xmlChar *escaped = xmlEscapeFormatString(&msg);
        if (escaped != nullptr) {
            char small[64];
            xmlStrPrintf(reinterpret_cast<xmlChar *>(small), start % 64 + 1, "%s",
                         reinterpret_cast<const char *>(escaped));
            FUZZ_CHECK("strings", std::strlen(small) <= static_cast<size_t>(start % 64));
        }
        freeString(msg);
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    int start = in.byte();
    int count = in.byte();
    int pos = static_cast<int8_t>(in.byte());  // negative positions too
    Text a(in.until('\n'));
    Text b(in.until('\n'));
    Text c(in.rest());

    utf8Functions(a, b, pos, count);
    utf8Functions(b, c, start, pos);
    currentChar(a);
    byteFunctions(a, b, c, start, count);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
