// Fuzzes encoding detection, the conversion drivers over xmlBuffer records
// for a set of handlers (built-in and iconv), and the exported Latin-1
// converters with small output areas.
//
// Input: a handler choice byte, two size bytes, then the bytes to convert.
// With bit 6 of the choice byte set, the bytes up to the first newline are
// also taken as an encoding name and looked up.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

const char *const kHandlerNames[] = {
    "UTF-8",      "UTF-16LE",  "UTF-16BE", "UTF-16", "ISO-8859-1", "ASCII",
    "US-ASCII",   "HTML",      "ISO-8859-2", "EBCDIC", "SHIFT_JIS", "UCS-4",
    "ISO-2022-JP", "EUC-JP",   "UCS-2",
};
constexpr size_t kHandlerCount = sizeof(kHandlerNames) / sizeof(kHandlerNames[0]);

// An xmlBuffer keeps a NUL behind its used bytes, within its size.
void checkBuffer(const xmlBuffer *buf) {
    FUZZ_CHECK("encoding", buf->use < buf->size || (buf->size == 0 && buf->use == 0));
    if (buf->content != nullptr) FUZZ_CHECK("encoding", buf->content[buf->use] == 0);
}

// Built-in handlers whose two directions are inverse on what they accept.
bool exactRoundTrip(xmlCharEncodingHandlerPtr handler) {
    static const char *const names[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "ISO-8859-1",
                                        "ASCII", "US-ASCII"};
    if (handler->name == nullptr || handler->iconv_in != nullptr || handler->iconv_out != nullptr)
        return false;
    for (const char *name : names)
        if (std::strcmp(handler->name, name) == 0) return true;
    return false;
}

xmlBufferPtr bufferOf(const uint8_t *bytes, size_t len) {
    xmlBufferPtr buf = xmlBufferCreate();
    if (buf != nullptr && len > 0) xmlBufferAdd(buf, bytes, static_cast<int>(len));
    return buf;
}

void throughHandler(xmlCharEncodingHandlerPtr handler, const uint8_t *bytes, size_t len,
                    bool firstLine) {
    xmlBufferPtr raw = bufferOf(bytes, len);
    xmlBufferPtr utf8 = xmlBufferCreate();
    if (raw != nullptr && utf8 != nullptr) {
        int ret = firstLine ? xmlCharEncFirstLine(handler, utf8, raw)
                            : xmlCharEncInFunc(handler, utf8, raw);
        FUZZ_CHECK("encoding", ret >= -2);
        checkBuffer(utf8);
        checkBuffer(raw);
        // The built-in decoders from other encodings write well-formed UTF-8
        // (up to a decoded NUL, where the check stops).
        if (exactRoundTrip(handler) && std::strcmp(handler->name, "UTF-8") != 0 &&
            utf8->content != nullptr)
            FUZZ_CHECK("encoding", xmlCheckUTF8(utf8->content) == 1);

        // And back: the prologue, then the decoded text.
        xmlBufferPtr pending = bufferOf(utf8->content, utf8->use);
        xmlBufferPtr encoded = xmlBufferCreate();
        if (pending != nullptr && encoded != nullptr) {
            xmlCharEncOutFunc(handler, encoded, nullptr);
            ret = xmlCharEncOutFunc(handler, encoded, pending);
            FUZZ_CHECK("encoding", ret >= -4);
            checkBuffer(encoded);
            checkBuffer(pending);
            // The built-in converters without a prologue give the bytes back
            // unchanged when both directions took everything.
            if (exactRoundTrip(handler) && raw->use == 0 && pending->use == 0) {
                FUZZ_CHECK("encoding", encoded->use == len);
                FUZZ_CHECK("encoding", len == 0 || std::memcmp(encoded->content, bytes, len) == 0);
            }
        }
        if (pending != nullptr) xmlBufferFree(pending);
        if (encoded != nullptr) xmlBufferFree(encoded);
    }
    if (raw != nullptr) xmlBufferFree(raw);
    if (utf8 != nullptr) xmlBufferFree(utf8);
}

// One chunk into an output area of exactly room bytes.
void chunk(xmlCharEncodingHandlerPtr handler, const uint8_t *bytes, size_t len, int room) {
    std::vector<unsigned char> out(static_cast<size_t>(room) + 1);
    int outlen = room, inlen = static_cast<int>(len);
    int ret = xmlEncInputChunk(handler, out.data(), &outlen, bytes, &inlen);
    FUZZ_CHECK("encoding", ret >= -3 && ret <= 0);
    FUZZ_CHECK("encoding", outlen >= 0 && outlen <= room);
    FUZZ_CHECK("encoding", inlen >= 0 && inlen <= static_cast<int>(len));
}

using Converter = int (*)(unsigned char *, int *, const unsigned char *, int *);

// Runs a converter to the end of its input with an output area of room bytes
// (exact size, so that the sanitizer sees any write past it).
void convertAll(Converter conv, const uint8_t *bytes, size_t len, int room) {
    std::vector<unsigned char> out(static_cast<size_t>(room));
    size_t done = 0;
    while (done < len) {
        int outlen = room, inlen = static_cast<int>(len - done);
        int ret = conv(room > 0 ? out.data() : nullptr, &outlen, bytes + done, &inlen);
        if (room == 0 && ret == -1) break;
        FUZZ_CHECK("encoding", outlen >= 0 && outlen <= room);
        FUZZ_CHECK("encoding", inlen >= 0 && inlen <= static_cast<int>(len - done));
        if (ret >= 0) FUZZ_CHECK("encoding", ret == outlen);
        done += static_cast<size_t>(inlen);
        if (ret < 0 || inlen == 0) break;
    }
}

// Names: the enumeration, the alias table (added and removed again so that
// no state outlives the input) and the handler lookup, iconv included.
void names(const uint8_t *bytes, size_t len) {
    fuzzutil::Cursor in(bytes, len);
    std::string name = in.until('\n');
    if (name.size() > 600) name.resize(600);
    const char *n = name.c_str();
    xmlCharEncoding enc = xmlParseCharEncoding(n);
    FUZZ_CHECK("encoding", enc >= XML_CHAR_ENCODING_ERROR && enc <= XML_CHAR_ENCODING_ASCII);
    (void)xmlGetEncodingAlias(n);
    // The alias is stored upper-cased and removed by that spelling; short
    // ASCII-upper-cased names only, so that removal finds what was added.
    std::string alias = name.substr(0, 90);
    for (char &ch : alias)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (std::strlen(alias.c_str()) > 0 && xmlGetEncodingAlias(alias.c_str()) == nullptr &&
        xmlAddEncodingAlias("UTF-8", alias.c_str()) == 0) {
        const char *target = xmlGetEncodingAlias(alias.c_str());
        FUZZ_CHECK("encoding", target != nullptr && std::strcmp(target, "UTF-8") == 0);
        FUZZ_CHECK("encoding", xmlParseCharEncoding(alias.c_str()) == XML_CHAR_ENCODING_UTF8);
        xmlCharEncodingHandlerPtr viaAlias = xmlFindCharEncodingHandler(alias.c_str());
        if (viaAlias != nullptr) xmlCharEncCloseFunc(viaAlias);
        int removed = xmlDelEncodingAlias(alias.c_str());
        FUZZ_CHECK("encoding", removed == 0);
    }
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(n);
    if (handler != nullptr) {
        FUZZ_CHECK("encoding", handler->name != nullptr);
        throughHandler(handler, bytes, len, false);
        xmlCharEncCloseFunc(handler);
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    uint8_t choice = size > 0 ? data[0] : 0;
    int room1 = size > 1 ? data[1] : 0;
    int room2 = size > 2 ? data[2] : 0;
    const uint8_t *bytes = size > 3 ? data + 3 : data + size;
    size_t len = size > 3 ? size - 3 : 0;

    xmlCharEncoding detected = xmlDetectCharEncoding(data, static_cast<int>(size));
    FUZZ_CHECK("encoding", detected >= XML_CHAR_ENCODING_ERROR &&
                               detected <= XML_CHAR_ENCODING_ASCII);

    xmlCharEncodingHandlerPtr handler =
        xmlFindCharEncodingHandler(kHandlerNames[choice % kHandlerCount]);
    if (handler != nullptr) {
        throughHandler(handler, bytes, len, (choice & 0x80) != 0);
        chunk(handler, bytes, len, room1);
        xmlCharEncCloseFunc(handler);
    }
    // The handler of an enumerated encoding; its name decides the release.
    handler = xmlGetCharEncodingHandler(static_cast<xmlCharEncoding>(choice % 23));
    if (handler != nullptr) {
        throughHandler(handler, bytes, len, false);
        xmlCharEncCloseFunc(handler);
    }

    if ((choice & 0x40) != 0) names(bytes, len);
    convertAll(UTF8Toisolat1, bytes, len, room1);
    convertAll(isolat1ToUTF8, bytes, len, room2);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
