// Pattern compilation: the text is cut into alternatives at '|', each is
// parsed into a flat list of steps (the path grammar, or the restricted
// grammar of identity constraints), compiled to its stream form while the
// chain stays streamable, then reversed for tree matching. Everything here
// is a loop over the text: no recursion, whatever the pattern's length.
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/chars_internal.h"
#include "xpath/pattern_internal.h"

namespace {

using namespace ostrel2::pattern;

// Must stay above zero: both places that grow the step array double maxStep, so a capacity of 0
// would never grow.
constexpr int kInitialSteps = 10;

bool isBlank(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// The fourth edition's letters, and what may follow the first character.
bool isLetter(int c) {
    auto u = static_cast<std::uint32_t>(c);
    return ostrel2::chars::isBaseChar(u) || ostrel2::chars::isIdeographic(u);
}
bool isFollowing(int c) {
    auto u = static_cast<std::uint32_t>(c);
    return isLetter(c) || ostrel2::chars::isDigit(u) || c == '.' || c == '-' || c == '_' ||
           ostrel2::chars::isCombining(u) || ostrel2::chars::isExtender(u);
}

// A borrowed view into the pattern text, not NUL-terminated, so it has to be compared by length
// and copied by keep() before the text goes away.
struct Span {
    const xmlChar *start = nullptr;
    int len = 0;
    bool empty() const { return len == 0; }
};

// Parses one alternative and appends its steps to comp_ in source order. It borrows all three
// pointers and frees none of them. After a failure the steps already pushed stay in comp_, and
// whoever owns the pattern releases them with it.
class Parser {
public:
    Parser(xmlPattern *comp, const xmlChar *text, const xmlChar **namespaces)
        : comp_(comp), cur_(text), namespaces_(namespaces) {}

    bool parsePath();
    bool parseIdentity();

private:
    void skipBlanks() {
        while (isBlank(*cur_)) cur_++;
    }
    // Skips leading blanks, then scans a name; colonFirst also accepts ':'
    // as the first character. An empty span when there is none.
    Span scanName(bool colonFirst);

    // The step's strings: interned in the dictionary, else private copies.
    const xmlChar *keep(const xmlChar *s, int len);
    bool push(xmlPatternStepKind kind, const xmlChar *value, const xmlChar *value2);
    bool pushNamed(xmlPatternStepKind kind, Span name, const xmlChar *uri);
    // The URI bound to prefix, or NULL when it is unbound.
    const xmlChar *resolve(Span prefix) const;

    bool step();
    bool attributeTest();
    // After "prefix:" (the cursor on the local part): the local name or '*'.
    bool prefixed(Span prefix, xmlPatternStepKind named, xmlPatternStepKind wildcard);

    xmlPattern *comp_;
    const xmlChar *cur_;
    const xmlChar **namespaces_;
};

// ':' does not continue a name, so "p:a" yields "p" with the cursor on ':', and the caller splits
// prefix from local part. When no name is found the leading blanks are still consumed, which lets
// callers test *cur_ for '*' directly.
Span Parser::scanName(bool colonFirst) {
    skipBlanks();
    Span s;
    s.start = cur_;
    const xmlChar *p = cur_;
    int len = 0;
    int c = xmlStringCurrentChar(nullptr, p, &len);
    if (len <= 0) return s;
    if (!(isLetter(c) || c == '_' || (colonFirst && c == ':'))) return s;
    p += len;
    for (;;) {
        c = xmlStringCurrentChar(nullptr, p, &len);
        if (len <= 0 || !isFollowing(c)) break;
        p += len;
    }
    if (p - cur_ > INT32_MAX) return s;
    s.len = static_cast<int>(p - cur_);
    cur_ = p;
    return s;
}

// The choice made here decides ownership: with a dictionary the string belongs to it, without one
// the step owns the copy. pushNamed() and freeOne() test the same dict field before freeing, so
// the three must stay in agreement.
const xmlChar *Parser::keep(const xmlChar *s, int len) {
    if (comp_->dict != nullptr) return xmlDictLookup(comp_->dict, s, len);
    return xmlStrndup(s, len);
}

bool Parser::push(xmlPatternStepKind kind, const xmlChar *value, const xmlChar *value2) {
    if (comp_->nbStep >= comp_->maxStep) {
        // Checks the doubled capacity first as an int, then as a byte count, before either is
        // computed for real.
        if (comp_->maxStep > INT32_MAX / 2 ||
            static_cast<size_t>(comp_->maxStep) * 2 > SIZE_MAX / sizeof(xmlPatternStep))
            return false;
        int cap = comp_->maxStep * 2;
        auto *steps = static_cast<xmlPatternStep *>(
            xmlRealloc(comp_->steps, static_cast<size_t>(cap) * sizeof(xmlPatternStep)));
        // A failed xmlRealloc leaves the old array valid and still held by comp_, so freeOne() can
        // release the steps gathered so far.
        if (steps == nullptr) return false;
        comp_->steps = steps;
        comp_->maxStep = cap;
    }
    comp_->steps[comp_->nbStep++] = xmlPatternStep{kind, value, value2};
    return true;
}

// Takes the strings into a new step; on failure they are released here.
bool Parser::pushNamed(xmlPatternStepKind kind, Span name, const xmlChar *uri) {
    const xmlChar *value = nullptr;
    const xmlChar *value2 = nullptr;
    bool ok = true;
    if (!name.empty()) {
        value = keep(name.start, name.len);
        ok = value != nullptr;
    }
    if (ok && uri != nullptr) {
        value2 = keep(uri, xmlStrlen(uri));
        ok = value2 != nullptr;
    }
    if (ok && kind == XML_PAT_NS) {
        value = value2;  // a namespace step keeps its URI in value
        value2 = nullptr;
    }
    if (ok && push(kind, value, value2)) return true;
    // push() never takes ownership when it fails, so private copies are freed here. Interned
    // strings are left to the dictionary.
    if (comp_->dict == nullptr) {
        xmlFree(const_cast<xmlChar *>(value));
        xmlFree(const_cast<xmlChar *>(value2));
    }
    return false;
}

// The table holds pairs of URI then prefix and ends at the first NULL URI. With {"u", "p", NULL},
// prefix "p" gives "u". If a prefix is listed twice the first pair wins, and "xml" is answered
// before the table is consulted, so no entry can rebind it.
const xmlChar *Parser::resolve(Span prefix) const {
    if (prefix.len == 3 && std::memcmp(prefix.start, "xml", 3) == 0) return XML_XML_NAMESPACE;
    if (namespaces_ == nullptr) return nullptr;
    for (int i = 0; namespaces_[2 * i] != nullptr; i++) {
        const xmlChar *p = namespaces_[2 * i + 1];
        if (p != nullptr && xmlStrlen(p) == prefix.len &&
            std::memcmp(p, prefix.start, static_cast<size_t>(prefix.len)) == 0)
            return namespaces_[2 * i];
    }
    return nullptr;
}

bool Parser::prefixed(Span prefix, xmlPatternStepKind named, xmlPatternStepKind wildcard) {
    // This test has to come before scanName(), which skips leading blanks and would otherwise let
    // "p: a" through.
    if (isBlank(*cur_)) return false;
    Span local = scanName(true);
    const xmlChar *uri = resolve(prefix);
    if (uri == nullptr) return false;
    if (local.empty()) {
        if (*cur_ != '*') return false;
        cur_++;
        return pushNamed(wildcard, Span{}, uri);
    }
    return pushNamed(named, local, uri);
}

// The cursor is on the text of an attribute test ('@' and 'attribute::'
// are behind it).
bool Parser::attributeTest() {
    // Blanks after '@' or the axis are skipped by scanName(), so "@ a" and "@ *" both parse. A
    // bare '*' becomes an attribute step with neither name nor URI.
    Span name = scanName(false);
    if (name.empty()) {
        if (*cur_ != '*') return false;
        cur_++;
        return push(XML_PAT_ATTR, nullptr, nullptr);
    }
    if (*cur_ == ':') {
        cur_++;
        if (isBlank(*cur_)) return false;
        Span local = scanName(true);
        const xmlChar *uri = resolve(name);
        if (uri == nullptr) return false;
        if (local.empty()) {
            if (*cur_ != '*') return false;
            cur_++;
            return pushNamed(XML_PAT_ATTR, Span{}, uri);
        }
        return pushNamed(XML_PAT_ATTR, local, uri);
    }
    return pushNamed(XML_PAT_ATTR, name, nullptr);
}

// Appends exactly one step on success and leaves separators to the caller. A name can turn out to
// be an element name, a prefix or an axis, and this is known only from what follows it, so the
// step is pushed after looking at the colons.
bool Parser::step() {
    skipBlanks();
    if (*cur_ == '.') {
        cur_++;
        return push(XML_PAT_ELEM, nullptr, nullptr);
    }
    if (*cur_ == '@') {
        if (comp_->flags & 2) return false;
        cur_++;
        return attributeTest();
    }
    Span name = scanName(false);
    if (name.empty()) {
        if (*cur_ != '*') return false;
        cur_++;
        return push(XML_PAT_ALL, nullptr, nullptr);
    }
    const xmlChar *afterName = cur_;
    skipBlanks();
    // Blanks may stand before "::" but not before a single ':'. So "child ::a" is accepted, while
    // "p :a" is refused.
    bool blankBefore = cur_ != afterName;
    if (*cur_ == '*') return false;
    if (*cur_ != ':') return pushNamed(XML_PAT_ELEM, name, nullptr);
    // Reading cur_[1] stays inside the text because cur_[0] is ':', so the next byte is at worst
    // the terminating NUL.
    if (cur_[1] != ':') {
        if (blankBefore) return false;
        cur_++;
        return prefixed(name, XML_PAT_ELEM, XML_PAT_NS);
    }
    // An axis.
    cur_ += 2;
    if (name.len == 9 && std::memcmp(name.start, "attribute", 9) == 0) {
        if (comp_->flags & 2) return false;
        return attributeTest();
    }
    // Only the attribute and child axes exist in this grammar; another name before "::" fails the
    // pattern.
    if (!(name.len == 5 && std::memcmp(name.start, "child", 5) == 0)) return false;
    Span child = scanName(false);
    if (child.empty()) {
        if (*cur_ != '*') return false;
        cur_++;
        return push(XML_PAT_ALL, nullptr, nullptr);
    }
    if (*cur_ == ':') {
        cur_++;
        return prefixed(child, XML_PAT_CHILD, XML_PAT_NS);
    }
    return pushNamed(XML_PAT_CHILD, child, nullptr);
}

// Steps and separators alternate in the list: "a//b/c" gives ELEM a, ANCESTOR, ELEM b, PARENT,
// ELEM c. A leading "/" adds a ROOT step, and a leading "//" or ".//" an ANCESTOR step. A "//" at
// the start also sets kFromRoot, since the flag is taken from the first character before the
// separator is consumed.
bool Parser::parsePath() {
    skipBlanks();
    if (*cur_ == '/')
        comp_->flags |= kFromRoot;
    else if (*cur_ == '.' || (comp_->flags & kModeMask) != 0)
        comp_->flags |= kFromCurrent;
    if (cur_[0] == '/' && cur_[1] == '/') {
        if (!push(XML_PAT_ANCESTOR, nullptr, nullptr)) return false;
        cur_ += 2;
    } else if (cur_[0] == '.' && cur_[1] == '/' && cur_[2] == '/') {
        if (!push(XML_PAT_ANCESTOR, nullptr, nullptr)) return false;
        cur_ += 3;
        skipBlanks();
        if (*cur_ == 0) return false;
    }
    if (*cur_ == '@') {
        cur_++;
        if (!attributeTest()) return false;
        skipBlanks();
        if (*cur_ != 0 && !step()) return false;
        return *cur_ == 0;
    }
    if (*cur_ == '/') {
        if (!push(XML_PAT_ROOT, nullptr, nullptr)) return false;
        cur_++;
        skipBlanks();
        if (*cur_ == 0) return false;
    }
    if (!step()) return false;
    skipBlanks();
    while (*cur_ == '/') {
        // "//" must be tested before "/", or its second slash would be left for step() to reject.
        if (cur_[1] == '/') {
            if (!push(XML_PAT_ANCESTOR, nullptr, nullptr)) return false;
            cur_ += 2;
            skipBlanks();
        } else {
            if (!push(XML_PAT_PARENT, nullptr, nullptr)) return false;
            cur_++;
            skipBlanks();
            if (*cur_ == 0) return false;
        }
        if (!step()) return false;
        skipBlanks();
    }
    // Text left over after the last step, as in "a b", fails the whole alternative.
    return *cur_ == 0;
}

// "//" is accepted only right after a leading '.', so ".//a/b" parses while "a//b" and "//a" fail.
// A leading "./" adds no step: "./a" and "a" give the same list. A lone "." becomes an element
// step without a name.
bool Parser::parseIdentity() {
    skipBlanks();
    if (*cur_ == '/') return false;
    comp_->flags |= kFromCurrent;
    if (*cur_ == '.') {
        cur_++;
        skipBlanks();
        if (*cur_ == 0) return push(XML_PAT_ELEM, nullptr, nullptr);
        if (*cur_ != '/') return false;
        cur_++;
        skipBlanks();
        if (*cur_ == '/') {
            // skipBlanks() has already run, so the byte behind the cursor tells whether the two
            // slashes were adjacent.
            if (isBlank(cur_[-1])) return false;  // './ /'
            if (!push(XML_PAT_ANCESTOR, nullptr, nullptr)) return false;
            cur_++;
            skipBlanks();
        }
        if (*cur_ == 0) return false;
    }
    for (;;) {
        if (!step()) return false;
        skipBlanks();
        if (*cur_ != '/') break;
        if (!push(XML_PAT_PARENT, nullptr, nullptr)) return false;
        cur_++;
        skipBlanks();
        if (*cur_ == '/' || *cur_ == 0) return false;
    }
    return *cur_ == 0;
}

// The pattern takes its own reference on the dictionary, because its steps point at strings
// interned there. freeOne() gives that reference back.
xmlPattern *newPattern(xmlDictPtr dict, int flags) {
    auto *comp = static_cast<xmlPattern *>(xmlMalloc(sizeof(xmlPattern)));
    if (comp == nullptr) return nullptr;
    std::memset(comp, 0, sizeof(*comp));
    comp->steps =
        static_cast<xmlPatternStep *>(xmlMalloc(kInitialSteps * sizeof(xmlPatternStep)));
    if (comp->steps == nullptr) {
        xmlFree(comp);
        return nullptr;
    }
    comp->maxStep = kInitialSteps;
    comp->flags = flags;
    if (dict != nullptr) {
        comp->dict = dict;
        xmlDictReference(dict);
    }
    return comp;
}

// Releases one alternative and ignores its next pointer; xmlFreePattern() walks the list.
void freeOne(xmlPattern *comp) {
    if (comp->stream != nullptr) freeStreamForm(comp->stream);
    if (comp->steps != nullptr) {
        if (comp->dict == nullptr) {
            for (int i = 0; i < comp->nbStep; i++) {
                xmlFree(const_cast<xmlChar *>(comp->steps[i].value));
                xmlFree(const_cast<xmlChar *>(comp->steps[i].value2));
            }
        }
        xmlFree(comp->steps);
    }
    if (comp->dict != nullptr) xmlDictFree(comp->dict);
    // A stale handle then reads as garbage rather than as a valid pattern.
    std::memset(static_cast<void *>(comp), 0xFF, sizeof(*comp));
    xmlFree(comp);
}

// Drops a leading ancestor step (the pattern then matches at any depth),
// reverses the steps and appends the end step.
bool reverse(xmlPattern *comp) {
    // The dropped step carries no strings, so overwriting it loses nothing that needs freeing.
    // "//a" ends up as ELEM a, END, the same steps as "a".
    if (comp->nbStep > 0 && comp->steps[0].kind == XML_PAT_ANCESTOR) {
        std::memmove(comp->steps, comp->steps + 1,
                     static_cast<size_t>(comp->nbStep - 1) * sizeof(xmlPatternStep));
        comp->nbStep--;
    }
    // The end step needs a slot of its own: with 10 steps in an array of 10, the capacity grows to
    // 20 first.
    if (comp->nbStep >= comp->maxStep) {
        if (comp->maxStep > INT32_MAX / 2 ||
            static_cast<size_t>(comp->maxStep) * 2 > SIZE_MAX / sizeof(xmlPatternStep))
            return false;
        int cap = comp->maxStep * 2;
        auto *steps = static_cast<xmlPatternStep *>(
            xmlRealloc(comp->steps, static_cast<size_t>(cap) * sizeof(xmlPatternStep)));
        if (steps == nullptr) return false;
        comp->steps = steps;
        comp->maxStep = cap;
    }
    // Swapping whole steps moves their string pointers along, so ownership is unchanged. ELEM a,
    // PARENT, ELEM b becomes ELEM b, PARENT, ELEM a, which puts the step for the matched node
    // first.
    for (int i = 0, j = comp->nbStep - 1; i < j; i++, j--) {
        xmlPatternStep t = comp->steps[i];
        comp->steps[i] = comp->steps[j];
        comp->steps[j] = t;
    }
    comp->steps[comp->nbStep++] = xmlPatternStep{XML_PAT_END, nullptr, nullptr};
    return true;
}

}  // namespace

// Returns a list with one pattern per alternative, owned by the caller and released with
// xmlFreePattern(). The result is all or nothing: if one alternative fails, those already compiled
// are freed and NULL is returned.
xmlPatternPtr xmlPatterncompile(const xmlChar *pattern, xmlDictPtr dict, int flags,
                                const xmlChar **namespaces) {
    if (pattern == nullptr || *pattern == 0) return nullptr;
    xmlPattern *head = nullptr;
    int anchoring = 0;           // the first alternative's anchoring bit
    bool streamable = true;
    bool failed = false;
    const xmlChar *or_ = pattern;
    while (*or_ != 0) {
        const xmlChar *start = or_;
        while (*or_ != 0 && *or_ != '|') or_++;
        xmlChar *piece = nullptr;
        const xmlChar *text = start;
        if (*or_ == '|') {
            if (or_ - start > INT32_MAX) {
                failed = true;
                break;
            }
            // The parser reads up to a NUL, so an alternative followed by '|' needs its own
            // terminated copy. The last one already ends at the pattern's NUL and is parsed in
            // place.
            piece = xmlStrndup(start, static_cast<int>(or_ - start));
            if (piece == nullptr) {
                failed = true;
                break;
            }
            text = piece;
            or_++;
        }
        xmlPattern *comp = newPattern(dict, flags);
        if (comp == nullptr) {
            xmlFree(piece);
            failed = true;
            break;
        }
        // The head stays first; each later alternative goes right after it.
        if (head == nullptr) {
            head = comp;
        } else {
            // "a|b|c" is therefore linked as a, c, b. Linking happens before parsing so that a
            // failed alternative is already reachable from head and gets freed with the rest.
            comp->next = head->next;
            head->next = comp;
        }
        Parser parser(comp, text, namespaces);
        bool ok = (flags & kIdentityModes) ? parser.parseIdentity() : parser.parsePath();
        // The copy can go now, since the steps hold strings made by keep() and none that point
        // into the text.
        xmlFree(piece);
        if (!ok) {
            failed = true;
            break;
        }
        if (streamable) {
            // Alternatives anchored differently cannot share streaming: "/a|./b" turns it off for
            // the entire pattern. An alternative with neither bit conflicts with nothing and
            // leaves anchoring as it was.
            int bits = comp->flags & (kFromRoot | kFromCurrent);
            if (anchoring == 0)
                anchoring = bits;
            else if ((anchoring == kFromRoot && (bits & kFromCurrent)) ||
                     (anchoring == kFromCurrent && (bits & kFromRoot)))
                streamable = false;
        }
        // Has to run before reverse(), while the steps are still in source order. A NULL result is
        // not treated as a failure; the steps remain for tree matching.
        if (streamable) comp->stream = compileStream(comp);
        if (!reverse(comp)) {
            failed = true;
            break;
        }
    }
    if (failed || head == nullptr) {
        xmlFreePattern(head);
        return nullptr;
    }
    // Alternatives handled before the conflict showed up may already have a stream form, so these
    // are removed to leave the list uniform.
    if (!streamable) {
        for (xmlPattern *p = head; p != nullptr; p = p->next) {
            if (p->stream != nullptr) freeStreamForm(p->stream);
            p->stream = nullptr;
        }
    }
    return head;
}

void xmlFreePattern(xmlPatternPtr comp) {
    while (comp != nullptr) {
        // The link is read first because freeOne() overwrites and frees the node. A NULL list is
        // accepted and does nothing, which the failure path of xmlPatterncompile() relies on when
        // no alternative was created.
        xmlPattern *next = comp->next;
        freeOne(comp);
        comp = next;
    }
}

void xmlFreePatternList(xmlPatternPtr comp) { xmlFreePattern(comp); }
