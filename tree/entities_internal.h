// What the rest of the tree needs of the entity records, and the escaping
// core shared by the entity encoders here and the serializer's escapers.
#ifndef OSTREL2_TREE_ENTITIES_INTERNAL_H
#define OSTREL2_TREE_ENTITIES_INTERNAL_H

#include <cstddef>

#include <ostrel2/entities.h>

namespace ostrel2 {

// Frees an entity record: its children when it owns them, its strings (the
// name by the dictionary rule of its document) and the record. Predefined
// records are never freed; NULL is ignored.
void destroyEntity(xmlEntityPtr ent) noexcept;

// True for one of the five shared, read-only predefined records.
bool isPredefinedEntity(const xmlEntity *ent) noexcept;

namespace entities {

// ---- the escaping core --------------------------------------------------
//
// Every escaper of the library reads a NUL-terminated string through a
// table of byte classes: a run of bytes that are copied, a byte replaced by
// a fixed reference, a byte handed to the escaper's own rule (non-ASCII
// characters, control bytes, HTML's verbatim runs), and the end.
enum ByteClass : unsigned char { kCopy = 0, kReplace = 1, kCall = 2, kEnd = 3 };

struct EscapeForm {
    unsigned char cls[256];
    const char *cr;  // what a carriage return of class kReplace becomes
};

// What the form escapes: the markup bytes < > & always; beside them the
// double quote, tab and line feed (attribute values), the carriage return.
// Non-ASCII bytes and the other control bytes are copied or handed over.
struct FormSpec {
    bool quote = false;
    bool tabLf = false;
    ByteClass crClass = kReplace;
    const char *crRef = "&#13;";
    ByteClass nonAscii = kCopy;
    ByteClass controls = kCopy;  // bytes 1 to 0x1F other than tab, LF, CR
    bool callLtAmp = false;      // < and & go to the escaper's rule
};

constexpr EscapeForm makeForm(FormSpec s) noexcept {
    EscapeForm f{};
    f.cr = s.crRef;
    for (int c = 0; c < 256; ++c) {
        ByteClass k = kCopy;
        if (c == 0)
            k = kEnd;
        else if (c == '<' || c == '&')
            k = s.callLtAmp ? kCall : kReplace;
        else if (c == '>')
            k = kReplace;
        else if (c == '"')
            k = s.quote ? kReplace : kCopy;
        else if (c == '\t' || c == '\n')
            k = s.tabLf ? kReplace : kCopy;
        else if (c == '\r')
            k = s.crClass;
        else if (c < 0x20)
            k = s.controls;
        else if (c >= 0x80)
            k = s.nonAscii;
        f.cls[c] = k;
    }
    return f;
}

// The reference for a byte of class kReplace; *n gets its length.
inline const char *replacement(const EscapeForm &form, unsigned char c, std::size_t *n) noexcept {
    const char *r;
    switch (c) {
    case '<': *n = 4; return "&lt;";
    case '>': *n = 4; return "&gt;";
    case '&': *n = 5; return "&amp;";
    case '"': *n = 6; return "&quot;";
    case '\t': *n = 4; return "&#9;";
    case '\n': *n = 5; return "&#10;";
    default:
        r = form.cr;
        *n = __builtin_strlen(r);
        return r;
    }
}

// "&#x", upper-case hexadecimal digits, ";" (at most 12 bytes): the
// position after it.
unsigned char *writeCharRefHex(unsigned char *out, unsigned int value) noexcept;

// The one escaping loop. Sink gives copyRun(table, p) (copies the bytes of
// class kCopy from p on, leaves p at the byte that stopped the run and
// returns it) and put(bytes, n) (false when the bytes could not be kept);
// Rule(sink, p) deals with a byte of class kCall at p, moves p past what it
// took, and returns 0 to go on or the non-zero status to stop with.
template <class Sink, class Rule>
int escapeString(const EscapeForm &form, const unsigned char *p, Sink &sink, Rule &&rule) noexcept {
    for (;;) {
        const unsigned char c = sink.copyRun(form.cls, p);
        switch (form.cls[c]) {
        case kEnd:
            return 0;
        case kReplace: {
            std::size_t n = 0;
            const char *rep = replacement(form, c, &n);
            if (!sink.put(rep, n)) return -1;
            ++p;
            break;
        }
        default:
            if (int r = rule(sink, p); r != 0) return r;
            break;
        }
    }
}

}  // namespace entities

}  // namespace ostrel2

#endif  // OSTREL2_TREE_ENTITIES_INTERNAL_H
