// A compact form for the commonest kind of pattern facet: a sequence of
// single-character atoms, each with a count ("[A-Z]{2}[0-9]{3}",
// "\d{4}-\d{2}", "[a-z]+\.[a-z]{2,3}"). Such an expression is matched by
// one left-to-right scan instead of the counter-driven backtracking run.
//
// The character sets are read from the compiled expression's own atoms, so
// they mean exactly what the full executor means; this file only finds
// where atoms and their counts begin and end in the text. It reads the
// ASCII answers of each atom into a bitmap and takes a value only while it
// stays within ASCII characters the atoms can judge: any other character
// (non-ASCII, or a control character no atom judges) sends the value to the
// full executor.
//
// A greedy scan is exact when an atom with a variable count shares no ASCII
// character with the atoms that can take the character after its run (the
// next one, and those after it while the ones between may take nothing): a
// character its run stops short of taking could then be taken by no later
// atom, so every match gives that atom exactly the run the scan gives it.
// Expressions where that fails get no compact form.
#include "regexp/regexp_internal.h"

#include <cstring>

namespace ostrel2 {

struct CharSeqItem {
    std::uint32_t bits[4];   // accepted ASCII characters
    int min;
    int max;                 // -1: unbounded
};

struct CharSequence {
    int count;
    CharSeqItem items[1];
};

namespace {

// Counts above this are left to the full executor, which bounds its work.
constexpr int kMaxCount = 1000;
// Atoms per expression.
constexpr int kMaxItems = 64;

bool isAscii(int c) { return c > 0 && c < 0x80; }

// Characters the compact form never judges: the full executor answers for
// them (or reports that it cannot).
bool undecided(int c) {
    return c >= 0x80 || (c > 0 && c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D);
}

// The end of a character class that starts at p ('['), or NULL when it is
// not a plain class of ASCII text. A nested '[' is taken only as a
// subtraction ("-[").
const xmlChar *classEnd(const xmlChar *p) {
    int depth = 0;
    bool afterHyphen = false;   // an unescaped '-' just before
    while (true) {
        int c = *p;
        if (!isAscii(c)) return nullptr;
        bool hyphen = afterHyphen;
        afterHyphen = c == '-';
        if (c == '\\') {
            p++;
            if (!isAscii(*p)) return nullptr;
            if (*p == 'p' || *p == 'P') {
                p++;
                if (*p != '{') return nullptr;
                while (*p != '}') {
                    if (!isAscii(*p)) return nullptr;
                    p++;
                }
            }
            p++;
            continue;
        }
        if (c == '[') {
            if (depth > 0 && !hyphen) return nullptr;
            depth++;
        } else if (c == ']') {
            if (--depth == 0) return p + 1;
        }
        p++;
    }
}

// The end of the single-character atom at p, or NULL when there is none of
// the plain kind there.
const xmlChar *atomEnd(const xmlChar *p) {
    int c = *p;
    if (c == '[') return classEnd(p);
    if (c == '.') return p + 1;
    if (c == '\\') {
        int e = p[1];
        if (!isAscii(e) || e == 'u') return nullptr;
        if (e == 'p' || e == 'P') {
            if (p[2] != '{') return nullptr;
            const xmlChar *q = p + 3;
            while (*q != '}') {
                if (!isAscii(*q)) return nullptr;
                q++;
            }
            return q + 1;
        }
        return p + 2;
    }
    if (!isAscii(c) || c < 0x20) return nullptr;
    if (std::strchr("()|?*+{}[]^$", c) != nullptr) return nullptr;
    return p + 1;
}

// A count of at most kMaxCount at p; -1 otherwise.
int readCount(const xmlChar *&p) {
    if (*p < '0' || *p > '9') return -1;
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        if (n > kMaxCount) return -1;
        p++;
    }
    return n;
}

// The quantifier at p into min and max (1 and 1 without one); false when
// it is not of a plain form.
bool readQuantifier(const xmlChar *&p, int &min, int &max) {
    min = max = 1;
    switch (*p) {
    case '?': min = 0; p++; break;
    case '*': min = 0; max = -1; p++; break;
    case '+': max = -1; p++; break;
    case '{':
        p++;
        min = readCount(p);
        if (min < 0) return false;
        if (*p == '}') {
            max = min;
        } else {
            if (*p != ',') return false;
            p++;
            if (*p == '}') {
                max = -1;
            } else {
                max = readCount(p);
                if (max < min) return false;
            }
        }
        if (*p != '}') return false;
        p++;
        break;
    default: return true;
    }
    return std::strchr("?*+{", *p) == nullptr || *p == 0;
}

bool inBits(const std::uint32_t *bits, int c) { return (bits[c >> 5] >> (c & 31) & 1) != 0; }

}  // namespace

CharSequence *regBuildCharSequence(const xmlRegexp *comp) {
    if (comp == nullptr || comp->string == nullptr || comp->nbAtoms <= 0 ||
        comp->nbAtoms > kMaxItems || comp->atoms == nullptr)
        return nullptr;
    CharSeqItem items[kMaxItems];
    int count = 0;
    for (const xmlChar *p = comp->string; *p != 0;) {
        if (count == comp->nbAtoms) return nullptr;
        const xmlChar *end = atomEnd(p);
        if (end == nullptr) return nullptr;
        p = end;
        CharSeqItem &item = items[count];
        if (!readQuantifier(p, item.min, item.max)) return nullptr;
        const xmlAutomataAtom *atom = comp->atoms[count];
        if (atom == nullptr || atom->type == rk::subexpr || atom->type == rk::string ||
            atom->type == rk::epsilon)
            return nullptr;
        std::memset(item.bits, 0, sizeof item.bits);
        for (int c = 1; c < 0x80; c++) {
            if (undecided(c)) continue;
            int r = regCheckCharacter(atom, c);
            if (r < 0) return nullptr;
            if (r == 1) item.bits[c >> 5] |= std::uint32_t{1} << (c & 31);
        }
        count++;
    }
    if (count != comp->nbAtoms) return nullptr;
    // Greedy runs must be exact (see the top of this file): what follows
    // a run starts with a character of the next item that takes one, or
    // of an optional item before it.
    std::uint32_t next[4] = {0, 0, 0, 0};
    for (int i = count - 1; i >= 0; i--) {
        const CharSeqItem &item = items[i];
        if (item.min != item.max) {
            for (int w = 0; w < 4; w++)
                if ((item.bits[w] & next[w]) != 0) return nullptr;
        }
        for (int w = 0; w < 4; w++) next[w] = item.bits[w] | (item.min == 0 ? next[w] : 0);
    }
    size_t bytes = sizeof(CharSequence) + sizeof(CharSeqItem) * static_cast<size_t>(count - 1);
    auto *seq = static_cast<CharSequence *>(xmlMalloc(bytes));
    // Without it the full executor runs; nothing is lost.
    if (seq == nullptr) return nullptr;
    seq->count = count;
    std::memcpy(seq->items, items, sizeof(CharSeqItem) * static_cast<size_t>(count));
    return seq;
}

void regFreeCharSequence(CharSequence *seq) {
    if (seq != nullptr) xmlFree(seq);
}

int regMatchCharSequence(const CharSequence *seq, const xmlChar *value) {
    // Characters the scan does not judge are in no item's bitmap, so a run
    // stops at the first one it meets: the answer is then the executor's.
    // A run that stops short on a character it judges fails whatever
    // follows.
    const xmlChar *p = value;
    for (int i = 0; i < seq->count; i++) {
        const CharSeqItem &item = seq->items[i];
        int n = 0;
        while ((item.max < 0 || n < item.max) && *p < 0x80 && inBits(item.bits, *p)) {
            p++;
            n++;
        }
        if (n < item.min) return undecided(*p) ? -1 : 0;
    }
    if (*p == 0) return 1;
    return undecided(*p) ? -1 : 0;
}

}  // namespace ostrel2
