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
enum ByteClass : unsigned char { kCopy = 0, kEnd = 1, kCall = 2, kReplace = 3 };

// A fixed reference, padded so that a sink with room to spare can copy it
// in one fixed-size move.
struct Replacement {
    char text[8];
    unsigned char len;
};

// The class of each byte; a byte of class kReplace + i becomes reps[i].
struct EscapeForm {
    unsigned char cls[256];
    Replacement reps[7];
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

constexpr Replacement makeReplacement(const char *s) noexcept {
    Replacement r{};
    unsigned char n = 0;
    while (s[n] != 0 && n < 7) {
        r.text[n] = s[n];
        ++n;
    }
    r.len = n;
    return r;
}

constexpr EscapeForm makeForm(FormSpec s) noexcept {
    EscapeForm f{};
    const char *refs[7] = {"&lt;", "&gt;", "&amp;", "&quot;", "&#9;", "&#10;", s.crRef};
    for (int i = 0; i < 7; ++i) f.reps[i] = makeReplacement(refs[i]);
    auto replace = [](int i) { return static_cast<unsigned char>(kReplace + i); };
    auto cls = [](ByteClass b) { return static_cast<unsigned char>(b); };
    for (int c = 0; c < 256; ++c) {
        unsigned char k = kCopy;
        if (c == 0)
            k = kEnd;
        else if (c == '<')
            k = s.callLtAmp ? cls(kCall) : replace(0);
        else if (c == '>')
            k = replace(1);
        else if (c == '&')
            k = s.callLtAmp ? cls(kCall) : replace(2);
        else if (c == '"')
            k = s.quote ? replace(3) : cls(kCopy);
        else if (c == '\t')
            k = s.tabLf ? replace(4) : cls(kCopy);
        else if (c == '\n')
            k = s.tabLf ? replace(5) : cls(kCopy);
        else if (c == '\r')
            k = s.crClass == kReplace ? replace(6) : cls(s.crClass);
        else if (c < 0x20)
            k = s.controls;
        else if (c >= 0x80)
            k = s.nonAscii;
        f.cls[c] = k;
    }
    return f;
}

// The reference for a byte of a class from kReplace on.
inline const Replacement &replacement(const EscapeForm &form, unsigned char c) noexcept {
    return form.reps[form.cls[c] - kReplace];
}

// "&#x", upper-case hexadecimal digits, ";" (at most 12 bytes): the
// position after it.
unsigned char *writeCharRefHex(unsigned char *out, unsigned int value) noexcept;

// The one escaping loop. Sink gives copyRun(table, p) (copies the bytes of
// class kCopy from p on, leaves p at the byte that stopped the run and
// returns it) and putRep(replacement) (false when it could not be kept);
// Rule(sink, p) deals with a byte of class kCall at p, moves p past what it
// took, and returns 0 to go on or the non-zero status to stop with.
template <class Sink, class Rule>
int escapeString(const EscapeForm &form, const unsigned char *p, Sink &sink, Rule &&rule) noexcept {
    for (;;) {
        const unsigned char k = form.cls[sink.copyRun(form.cls, p)];
        if (k >= kReplace) {
            if (!sink.putRep(form.reps[k - kReplace])) return -1;
            ++p;
        } else if (k == kEnd) {
            return 0;
        } else if (int r = rule(sink, p); r != 0) {
            return r;
        }
    }
}

}  // namespace entities

}  // namespace ostrel2

#endif  // OSTREL2_TREE_ENTITIES_INTERNAL_H
