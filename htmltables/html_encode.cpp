// The entity encoders: UTF-8 in, ASCII out, every other character written
// as an HTML entity reference.
#include <cstddef>
#include <cstring>

#include <ostrel2/htmlparser.h>

#include "core/chars_internal.h"
#include "htmltables/htmltables_internal.h"

namespace {

enum class Step { Ok, End, Cut, BadLead, BadTrail };

// Decodes one character at in (in < end). Cut: the sequence runs past the
// end; BadLead: a continuation byte or 0xF8 and above in lead position;
// BadTrail: a following byte that is not a continuation byte.
Step decode(const unsigned char *in, const unsigned char *end, unsigned &value,
            int &len) noexcept {
    const auto d = ostrel2::chars::decodeUtf8<ostrel2::chars::kUtf8WholeSequenceFirst>(
        in, static_cast<std::size_t>(end - in));
    switch (d.status) {
        case ostrel2::chars::Utf8Status::Ok:
            value = static_cast<unsigned>(d.value);
            len = d.length;
            return Step::Ok;
        case ostrel2::chars::Utf8Status::Truncated:
            return Step::Cut;
        case ostrel2::chars::Utf8Status::BadContinuation:
            return Step::BadTrail;
        default:
            return Step::BadLead;
    }
}

// The reference text of a character without '&' and ';': an entity name, or
// '#' and the decimal value. Returns its length.
std::size_t referenceName(unsigned value, char (&buf)[16], const char *&name) noexcept {
    if (const htmlEntityInfo *ent = htmlEntityValueLookup(value)) {
        name = ent->name;
        return std::strlen(name);
    }
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    buf[0] = '#';
    for (int i = 0; i < n; ++i) buf[1 + i] = digits[n - 1 - i];
    buf[1 + n] = 0;
    name = buf;
    return static_cast<std::size_t>(n + 1);
}

unsigned char *putReference(unsigned char *out, const char *name, std::size_t len) noexcept {
    *out++ = '&';
    std::memcpy(out, name, len);
    out += len;
    *out++ = ';';
    return out;
}

// The shared loop. Html: the UTF8ToHtml rules (every write keeps one spare
// byte; a bad continuation byte ends the run without error). Otherwise the
// htmlEncodeEntities rules (ASCII needs one byte of room, a reference its
// own length; a bad continuation byte is an error; '&', '<', '>' and the
// quote character are escaped).
int encode(bool html, unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
           int quoteChar) noexcept {
    const unsigned char *p = in;
    const unsigned char *end = in + *inlen;
    unsigned char *o = out;
    unsigned char *oend = out + *outlen;
    int result = 0;
    while (p < end) {
        unsigned value = 0;
        int len = 0;
        Step st = decode(p, end, value, len);
        if (st == Step::Cut) break;
        if (st == Step::BadLead || (st == Step::BadTrail && !html)) {
            result = -2;
            break;
        }
        if (st == Step::BadTrail) break;  // stop before the character, no error
        bool plain = value < 0x80;
        if (!html && plain)
            plain = value != '&' && value != '<' && value != '>' &&
                    !(quoteChar != 0 && value == static_cast<unsigned>(quoteChar));
        std::ptrdiff_t room = oend - o;
        if (plain) {
            if (room < (html ? 2 : 1)) break;
            *o++ = static_cast<unsigned char>(value);
        } else {
            char buf[16];
            const char *name = nullptr;
            std::size_t n = referenceName(value, buf, name);
            std::ptrdiff_t need = static_cast<std::ptrdiff_t>(n) + 2 + (html ? 1 : 0);
            if (room < need) break;
            o = putReference(o, name, n);
        }
        p += len;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return result;
}

}  // namespace

extern "C" {

int UTF8ToHtml(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
    if (in == nullptr) {
        *outlen = 0;
        *inlen = 0;
        return 0;
    }
    if (*outlen < 0 || *inlen < 0) return -1;
    return encode(true, out, outlen, in, inlen, 0);
}

int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
                       int quoteChar) {
    if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr) return -1;
    if (*outlen < 0 || *inlen < 0) return -1;
    return encode(false, out, outlen, in, inlen, quoteChar);
}

}  // extern "C"
