// Fuzzes the string dictionaries with operation scripts over three of
// them: a root, a sub-dictionary of it and one on its own. The harness keeps
// what each lookup gave and checks that an interned string keeps its
// pointer for the life of the dictionary (through every growth of the
// table, whatever qualified names were interned beside it), holds exactly
// the bytes asked for, is owned by its dictionary (and the sub-dictionary
// owns its parent's strings), that a name the parent holds comes back from
// the sub-dictionary as the parent's string, that xmlDictExists finds what
// was interned and adds nothing, that qualified lookups give the joined
// text, that a set limit refuses names at least as long, and that the
// usage never shrinks.
//
// Input: one operation a byte (bits 0-2 the operation, bits 3-4 the
// dictionary), then a length byte (0xFF: the name's whole length, else at
// most the bytes given, NUL bytes included), then the text up to the next
// newline; a qualified lookup splits the text at its first ':'.
#include <map>
#include <string>

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

struct Tracked {
    xmlDictPtr dict = nullptr;
    Tracked *parent = nullptr;
    std::map<std::string, const xmlChar *> names;   // plain lookups
    std::map<std::string, const xmlChar *> qnames;  // qualified lookups, by prefix "\0" name
    size_t limit = 0;
    size_t usage = 0;
};

bool sameBytes(const xmlChar *s, const std::string &want) {
    return std::memcmp(s, want.data(), want.size()) == 0 && s[want.size()] == 0;
}

// The string the dictionary (or its parent) gave for these bytes, if any.
const xmlChar *known(const Tracked &t, const std::string &key) {
    auto it = t.names.find(key);
    if (it != t.names.end()) return it->second;
    if (t.parent != nullptr) return known(*t.parent, key);
    return nullptr;
}

bool limited(const Tracked &t, const std::string &key) {
    return t.limit > 0 && key.size() >= t.limit;
}

void lookup(Tracked &t, const std::string &text, uint8_t lenByte) {
    int len = lenByte == 0xFF ? -1 : static_cast<int>(std::min<size_t>(lenByte, text.size()));
    // The bytes the dictionary is to hold: the whole string up to its NUL,
    // or the first len bytes.
    std::string key = len < 0 ? std::string(text.c_str()) : text.substr(0, static_cast<size_t>(len));
    const xmlChar *before = known(t, key);
    const xmlChar *exists = xmlDictExists(t.dict, fuzzutil::X(text), len);
    if (limited(t, key)) {
        FUZZ_CHECK("dict", exists == nullptr);
        FUZZ_CHECK("dict", xmlDictLookup(t.dict, fuzzutil::X(text), len) == nullptr);
        return;
    }
    FUZZ_CHECK("dict", exists == before || before == nullptr);
    const xmlChar *s = xmlDictLookup(t.dict, fuzzutil::X(text), len);
    if (s == nullptr) {
        // Refused: only past a limit (or when storing fails).
        FUZZ_CHECK("dict", t.limit > 0);
        return;
    }
    FUZZ_CHECK("dict", sameBytes(s, key));
    if (before != nullptr) FUZZ_CHECK("dict", s == before);
    if (exists != nullptr) FUZZ_CHECK("dict", s == exists);
    FUZZ_CHECK("dict", xmlDictOwns(t.dict, s) == 1);
    // A name the parent holds is the parent's string.
    if (t.parent != nullptr) {
        const xmlChar *inParent = known(*t.parent, key);
        if (inParent != nullptr && t.names.find(key) == t.names.end())
            FUZZ_CHECK("dict", s == inParent);
    }
    FUZZ_CHECK("dict", xmlDictExists(t.dict, fuzzutil::X(key), static_cast<int>(key.size())) == s);
    if (before == nullptr) t.names[key] = s;
}

void qlookup(Tracked &t, const std::string &text) {
    std::string name = std::string(text.c_str());
    size_t colon = name.find(':');
    std::string prefix;
    bool hasPrefix = colon != std::string::npos;
    if (hasPrefix) {
        prefix = name.substr(0, colon);
        name = name.substr(colon + 1);
    }
    // "P" and the prefix, or "N" for none; then a NUL and the name.
    std::string key = (hasPrefix ? "P" + prefix : std::string("N")) + std::string(1, '\0') + name;
    const xmlChar *s = xmlDictQLookup(t.dict, hasPrefix ? fuzzutil::X(prefix) : nullptr, fuzzutil::X(name));
    if (s == nullptr) {
        FUZZ_CHECK("dict", t.limit > 0);
        return;
    }
    FUZZ_CHECK("dict", sameBytes(s, hasPrefix ? prefix + ":" + name : name));
    FUZZ_CHECK("dict", xmlDictOwns(t.dict, s) == 1);
    auto it = t.qnames.find(key);
    if (it != t.qnames.end())
        FUZZ_CHECK("dict", s == it->second);
    else
        t.qnames[key] = s;
    // Without a prefix it is a plain lookup of the name.
    if (!hasPrefix) {
        const xmlChar *plain = known(t, name);
        if (plain != nullptr)
            FUZZ_CHECK("dict", s == plain);
        else
            t.names[name] = s;
    }
}

// Every string given so far still holds its bytes and keeps its pointer.
void recheck(const Tracked &t) {
    for (const auto &[key, s] : t.names) {
        // A name at or past the limit is refused even when interned.
        const xmlChar *want = limited(t, key) ? nullptr : s;
        FUZZ_CHECK("dict", sameBytes(s, key));
        FUZZ_CHECK("dict", xmlDictExists(t.dict, fuzzutil::X(key), static_cast<int>(key.size())) == want);
        FUZZ_CHECK("dict", xmlDictLookup(t.dict, fuzzutil::X(key), static_cast<int>(key.size())) == want);
        FUZZ_CHECK("dict", xmlDictOwns(t.dict, s) == 1);
    }
    for (const auto &[key, s] : t.qnames) {
        size_t nul = key.find('\0');
        bool hasPrefix = key[0] == 'P';
        std::string prefix = key.substr(1, nul - 1), name = key.substr(nul + 1);
        // Without a prefix it is a plain lookup, which the limit applies to.
        const xmlChar *want = !hasPrefix && limited(t, name) ? nullptr : s;
        FUZZ_CHECK("dict", xmlDictQLookup(t.dict, hasPrefix ? fuzzutil::X(prefix) : nullptr,
                                          fuzzutil::X(name)) == want);
    }
    if (t.parent != nullptr)
        for (const auto &entry : t.parent->names)
            FUZZ_CHECK("dict", xmlDictOwns(t.dict, entry.second) == 1);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    Tracked dicts[3];
    dicts[0].dict = xmlDictCreate();
    dicts[1].dict = xmlDictCreateSub(dicts[0].dict);
    dicts[1].parent = &dicts[0];
    dicts[2].dict = xmlDictCreate();
    if (dicts[0].dict == nullptr || dicts[1].dict == nullptr || dicts[2].dict == nullptr) {
        for (Tracked &t : dicts) xmlDictFree(t.dict);
        return 0;
    }
    fuzzutil::Cursor in(data, size);
    // The parent's reference may go early: the sub-dictionary keeps it.
    bool parentHeld = true;
    while (in.left() > 0) {
        uint8_t op = in.byte();
        Tracked &t = dicts[((op >> 3) & 3) % 3];
        uint8_t lenByte = in.byte();
        std::string text = in.until('\n');
        switch (op & 7) {
        case 0:
        case 1:
            // Many names at once, so that the tables grow.
            for (int i = 0; i <= (op & 1) * (lenByte % 64); i++)
                lookup(t, i == 0 ? text : text + std::to_string(i), 0xFF);
            if ((op & 1) == 0) lookup(t, text, lenByte);
            break;
        case 2: qlookup(t, text); break;
        case 3: {
            std::string key(text.c_str());
            const xmlChar *s = xmlDictExists(t.dict, fuzzutil::X(text), -1);
            // What was interned is found; what was not may only be the
            // joined text of a qualified lookup.
            const xmlChar *want = known(t, key);
            if (limited(t, key))
                FUZZ_CHECK("dict", s == nullptr);
            else if (want != nullptr)
                FUZZ_CHECK("dict", s == want);
            else if (s != nullptr)
                FUZZ_CHECK("dict", sameBytes(s, key) && xmlDictOwns(t.dict, s) == 1);
            // A copy of the text is not the dictionary's.
            FUZZ_CHECK("dict", xmlDictOwns(t.dict, fuzzutil::X(text)) == 0);
            break;
        }
        case 4:
            t.limit = lenByte % 32;
            xmlDictSetLimit(t.dict, t.limit);
            break;
        case 5: {
            size_t usage = xmlDictGetUsage(t.dict);
            FUZZ_CHECK("dict", usage >= t.usage);
            t.usage = usage;
            FUZZ_CHECK("dict", xmlDictSize(t.dict) >= static_cast<int>(t.names.size()));
            break;
        }
        case 6:
            // Dropping the caller's reference to the parent leaves it to the
            // sub-dictionary, which keeps it alive (and usable) until it
            // goes itself.
            if (parentHeld && (lenByte & 1)) {
                xmlDictFree(dicts[0].dict);
                parentHeld = false;
            } else if (xmlDictReference(t.dict) == 0) {
                xmlDictFree(t.dict);
            }
            break;
        default: recheck(t); break;
        }
    }
    for (Tracked &t : dicts) recheck(t);
    if (parentHeld) xmlDictFree(dicts[0].dict);
    xmlDictFree(dicts[1].dict);
    xmlDictFree(dicts[2].dict);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
