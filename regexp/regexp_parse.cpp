// The XML Schema regular-expression language: a recursive-descent parser
// that builds the automaton directly, generating transitions for each atom
// as soon as its quantifier is known. Also the record's free and dump.
#include "regexp/regexp_internal.h"

#include <climits>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/strings.h>

namespace ostrel2 {

namespace {

// Parsing state lives mostly in the shared automaton: cur is the cursor, atom the atom being
// built, state the point where the next transition starts, end the exit of the current group, and
// neg the negation of the current class group. The methods therefore talk to each other through
// am_ more than through return values. Errors are reported with error() and noticed later through
// failed(), so a method may return normally after a fault.
class Parser {
public:
    explicit Parser(xmlAutomata *am) : am_(am) {}

    void parseRegExp(bool top);

private:
    xmlAutomata *am_;
    int classLevel_ = 0;   // subtraction depth of the class being parsed

    // Gives the raw byte under the cursor, not a decoded character: a multi-byte UTF-8 character
    // shows only its lead byte here. Syntax characters are all ASCII, so comparing bytes is
    // enough; decode() is for literals.
    int cur() const { return *am_->cur; }
    int nxt(int n) const {
        // Never looks past the terminating NUL.
        for (int i = 0; i < n; i++)
            if (am_->cur[i] == 0) return 0;
        return am_->cur[n];
    }
    // Moves one byte and stays put on the NUL, so stepping past the end of a truncated pattern
    // does nothing.
    void next() {
        if (*am_->cur != 0) am_->cur++;
    }
    // Every detail text given here is fixed output: callers see it as the
    // report's message and str1, and several name the parse step that found
    // the fault (xmlFAParseAtom, xmlFAParseCharClass, charClassExpr), as
    // this interface has always reported them. Keep them byte for byte.
    void error(const char *msg) { regErrCompile(am_, msg); }
    bool failed() const { return am_->error != 0; }

    // Decodes the character at the cursor; 0 with *len 0 on malformed UTF-8
    // (reported here, so that no caller can loop on it).
    int decode(int *len) {
        // The cursor is not moved; the caller adds *len once it has accepted the character.
        int c = regCurrentChar(am_->cur, len);
        if (*len == 0) {
            *len = 0;
            // Reaching the end of the text is not an encoding fault, so the NUL yields length 0
            // without a report.
            if (*am_->cur != 0) error("Invalid UTF-8 sequence");
        }
        return c;
    }

    int parseBranch(xmlAutomataState *to);
    int parseAtom();
    void parseQuantifier();
    int parseNumber();
    void parseCharClassEsc();
    void parseCharProp(bool negate);
    void parseCharClass();
    void parsePosCharGroup();
    void parseCharRange();
    int parseCodeUnit();
    void addToAtom(int type, int codepoint, xmlChar *blockName, bool invert);
    xmlAutomataCharRange *addRange(int type, int start, int end,
                                   xmlChar *blockName);
};

// Appends to the atom in am_->atom, passing the negation of the group being parsed, and stamps the
// range with its subtraction depth. A null result means nothing was added, and blockName is then
// still the caller's to free.
xmlAutomataCharRange *Parser::addRange(int type, int start, int end,
                                       xmlChar *blockName) {
    xmlAutomataCharRange *r =
        regAtomAddRange(am_, am_->atom, am_->neg, type, start, end, blockName);
    if (r != nullptr) r->level = classLevel_;
    return r;
}

// Parses alternatives separated by "|". The first branch is free to end in whatever state it
// reaches; that state then becomes the common end, and each later branch is parsed from the same
// start towards it. For "ab|c", the state reached after "b" is passed as the target for "c".
void Parser::parseRegExp(bool top) {
    am_->end = nullptr;
    xmlAutomataState *start = am_->state;
    parseBranch(nullptr);
    if (top) am_->state->type = StateKind::final;
    if (cur() != '|') {
        am_->end = am_->state;
        return;
    }
    xmlAutomataState *end = am_->state;
    while (cur() == '|' && !failed()) {
        next();
        // Without this reset the next alternative would continue from the end of the previous one
        // and act as a concatenation.
        am_->state = start;
        am_->end = nullptr;
        parseBranch(end);
    }
    // A group has to leave am_->state on its shared exit, because parseAtom reads it as the stop
    // state of the subexpression.
    if (!top) {
        am_->state = end;
        am_->end = end;
    }
}

// Parses a sequence of quantified atoms and links each to the one before, with previous as the
// running source state. Only the last atom is directed at "to"; a null "to" leaves the final state
// to be chosen during generation. A syntax fault can still return 0, so callers rely on failed().
int Parser::parseBranch(xmlAutomataState *to) {
    xmlAutomataState *previous = am_->state;
    am_->atom = nullptr;
    int ret = parseAtom();
    if (ret == 0) {
        // Empty branch.
        regGenEpsilon(am_, previous, to);
        return 0;
    }
    for (;;) {
        // parseAtom returns 1 for any backslash sequence, even when the escape was rejected and no
        // atom was made, so the pointer has to be checked here.
        if (am_->atom == nullptr) error("internal: no atom generated");
        parseQuantifier();
        int c = cur();
        // This must follow the quantifier, since the character after it tells whether the atom is
        // the last one. In "ab*|c" the "a" is followed by "b" and gets no target, while "b*" is
        // followed by "|" and is sent to "to".
        xmlAutomataState *target = (c == '|' || c == ')' || c == 0) ? to : nullptr;
        xmlAutomataAtom *atom = am_->atom;
        // The slot must be empty before the next atom is parsed: addToAtom only creates an atom
        // when it finds none. With a leftover "a" in place, the "\d" of "a\d" would be dropped.
        am_->atom = nullptr;
        if (regGenerateTransitions(am_, previous, target, atom) < 0) return -1;
        previous = am_->state;
        if (failed()) break;
        // A quantifier with no atom before it also yields 0 and stops the branch. In "a**" the
        // second "*" is left under the cursor, and xmlRegexpCompile then reports extra characters.
        if (parseAtom() == 0) break;
    }
    return 0;
}

// Returns 1 after consuming an atom, 0 with the cursor unmoved when the character cannot begin
// one, and -1 on failure. The quantifier is left to parseBranch.
int Parser::parseAtom() {
    int c = cur();
    if (c == '(') {
        next();
        // Groups recurse through parseRegExp, parseBranch and back here, so this limit bounds the
        // native stack used by a pattern such as a long run of "(".
        if (am_->depth >= kMaxGroupDepth) {
            // Fixed output: the detail names the parse step, byte for byte.
            error("xmlFAParseAtom: maximum nesting depth exceeded");
            return -1;
        }
        // Two epsilon moves come before the content, and am_->state is read after each, so the
        // atom records two entry states, start0 and start. The content itself is parsed from
        // start.
        if (regGenEpsilon(am_, am_->state, nullptr) < 0) return -1;
        xmlAutomataState *start0 = am_->state;
        if (regGenEpsilon(am_, am_->state, nullptr) < 0) return -1;
        xmlAutomataState *start = am_->state;
        // parseRegExp overwrites am_->end for its own alternatives, so the enclosing group's value
        // is kept here and put back once this group is complete.
        xmlAutomataState *oldend = am_->end;
        am_->end = nullptr;
        am_->atom = nullptr;
        am_->depth++;
        parseRegExp(false);
        am_->depth--;
        if (cur() == ')') {
            next();
        } else {
            error("xmlFAParseAtom: expecting ')'");  // fixed output
        }
        // The subexpression atom is created only now because the nested parse uses am_->atom for
        // its own atoms. At this point am_->state is the group's exit, which becomes stop.
        am_->atom = regNewAtom(am_, rk::subexpr);
        if (am_->atom == nullptr) return -1;
        am_->atom->start = start;
        am_->atom->start0 = start0;
        am_->atom->stop = am_->state;
        am_->atom->startNo = start->no;
        am_->atom->stopNo = am_->state->no;
        am_->end = oldend;
        return 1;
    }
    if (c == '[') {
        next();
        // The atom has to exist before the class body is read: ranges are appended to it, and
        // escapes check its type to know that they are inside a class.
        am_->atom = regNewAtom(am_, rk::ranges);
        if (am_->atom == nullptr) return -1;
        parseCharClass();
        if (cur() == ']') {
            next();
        } else {
            error("xmlFAParseCharClass: ']' expected");  // fixed output
        }
        return 1;
    }
    if (c == '.' || c == '\\') {
        parseCharClassEsc();
        return 1;
    }
    // These characters end a branch or belong to the caller. A "{" is not among them, so at the
    // start of an atom it is an ordinary literal: in "a{2}{3}" the second brace begins a new atom.
    if (c == 0 || c == '|' || c == ')' || c == '?' || c == '*' || c == '+' ||
        c == ']')
        return 0;
    int len;
    int cp = decode(&len);
    if (len == 0) return -1;
    am_->atom = regNewAtom(am_, rk::charval);
    if (am_->atom == nullptr) return -1;
    am_->atom->codepoint = cp;
    am_->cur += len;
    return 1;
}

// Reads a run of decimal digits and returns -1 when there is none or the value exceeds INT_MAX.
// Digits are still consumed after an overflow, so the caller finds the cursor just past the number
// either way.
int Parser::parseNumber() {
    int ret = 0;
    bool any = false;
    bool overflow = false;
    while (cur() >= '0' && cur() <= '9') {
        int d = cur() - '0';
        any = true;
        if (!overflow) {
            // Tests before multiplying, as signed overflow is undefined. With a 32-bit int and ret
            // at 214748364, the digit 7 passes and gives 2147483647, while for 8 the limit becomes
            // 214748363 and overflow is set.
            if (ret > (INT_MAX - d) / 10)
                overflow = true;
            else
                ret = ret * 10 + d;
        }
        next();
    }
    return (!any || overflow) ? -1 : ret;
}

// The quantifier is optional: with none present, the atom keeps the setting it was created with.
// Text is consumed even when there is no atom to apply it to, which happens after a rejected atom.
void Parser::parseQuantifier() {
    int c = cur();
    if (c == '?' || c == '*' || c == '+') {
        if (am_->atom != nullptr)
            am_->atom->quant = c == '?' ? Quant::opt
                               : c == '*' ? Quant::mult
                                          : Quant::plus;
        next();
        return;
    }
    if (c != '{') return;
    next();
    int min = parseNumber();
    // The minimum is mandatory, so "{,3}" is an error. Zero stands in for it so that the rest of
    // the braces can still be read with a usable value.
    if (min < 0) {
        error("Improper quantifier");
        min = 0;
    }
    int max;
    if (cur() == '}') {
        next();
        max = min;
    } else if (cur() == ',') {
        // An open range such as "{2,}" is stored with INT_MAX as its upper bound, whereas "{2}"
        // above stores 2 for both bounds.
        if (nxt(1) == '}') {
            next();
            next();
            max = INT_MAX;
        } else {
            next();
            max = parseNumber();
            if (max < 0) error("Improper quantifier");
            if (cur() == '}')
                next();
            else
                error("Unterminated quantifier");
            // An explicit maximum below the minimum asks for the
            // impossible, which the schema grammar rejects: a{1,0} used to
            // be read as a{1} and match "a", a{3,2} to match nothing.
            if (max >= 0 && max < min) error("Improper quantifier");
            // After a missing or oversized maximum this replaces -1 with the minimum, so no
            // negative bound is stored. For "{0,0}" it changes nothing, since both are 0.
            if (max <= 0) max = min;
        }
    } else {
        error("Unterminated quantifier");
        max = min;
    }
    if (am_->atom != nullptr) {
        am_->atom->quant = Quant::range;
        am_->atom->min = min;
        am_->atom->max = max;
    }
}

// Adds one escape's meaning to the atom being parsed: a new atom when there
// is none, a range of the class being parsed, nothing otherwise.
void Parser::addToAtom(int type, int codepoint, xmlChar *blockName,
                       bool invert) {
    // Takes ownership of blockName on every path: it goes to the new atom or the new range, or is
    // freed when neither takes it. Callers must not use it afterwards.
    xmlAutomataAtom *atom = am_->atom;
    if (atom == nullptr) {
        atom = regNewAtom(am_, type);
        if (atom == nullptr) {
            xmlFree(blockName);
            return;
        }
        atom->codepoint = codepoint;
        atom->valuep = blockName;
        atom->neg = invert ? 1 : 0;
        regResolveKind(type, blockName, atom->catMask, atom->blockFn);
        am_->atom = atom;
    } else if (atom->type == rk::ranges) {
        // A single character is stored as a range whose two ends are equal; for the other kinds
        // the bounds carry no meaning and are 0. The inversion from "\P" is kept apart from the
        // group's negation, so "[^\P{L}]" has both.
        int start = type == rk::charval ? codepoint : 0;
        xmlAutomataCharRange *r = addRange(type, start, start, blockName);
        if (r == nullptr)
            xmlFree(blockName);
        else
            r->invert = invert ? 1 : 0;
    } else {
        xmlFree(blockName);
    }
}

// Reads exactly four hex digits, so the result is at most 0xFFFF. It steps before each read: the
// cursor must enter on the character before the first digit and is left on the last one, which the
// caller has to step over. For "00e9" the value goes 0, 0, 14, 233.
int Parser::parseCodeUnit() {
    int val = 0;
    for (int i = 0; i < 4; i++) {
        next();
        int c = cur();
        val *= 16;
        if (c >= '0' && c <= '9')
            val += c - '0';
        else if (c >= 'A' && c <= 'F')
            val += c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            val += c - 'a' + 10;
        else {
            error("Expecting hex digit");
            return -1;
        }
    }
    return val;
}

// Serves both contexts. From parseAtom there is no current atom and the escape becomes one; from
// parsePosCharGroup the current atom is the class and the escape becomes one of its ranges. The
// "." case is reached only from parseAtom, so inside a class a dot is a plain character.
void Parser::parseCharClassEsc() {
    if (cur() == '.') {
        addToAtom(rk::anychar, 0, nullptr, false);
        next();
        return;
    }
    if (cur() != '\\') {
        error("Escaped sequence: expecting \\");
        return;
    }
    next();
    int c = cur();
    if (c == 'p' || c == 'P') {
        next();
        if (cur() != '{') {
            error("Expecting '{'");
            return;
        }
        next();
        parseCharProp(c == 'P');
        if (cur() != '}') {
            error("Expecting '}'");
            return;
        }
        next();
        return;
    }
    int type = 0;
    switch (c) {
    case 's': type = rk::anyspace; break;
    case 'S': type = rk::notspace; break;
    case 'i': type = rk::initname; break;
    case 'I': type = rk::notinitname; break;
    case 'c': type = rk::namechar; break;
    case 'C': type = rk::notnamechar; break;
    case 'd': type = rk::decimal; break;
    case 'D': type = rk::notdecimal; break;
    case 'w': type = rk::realchar; break;
    case 'W': type = rk::notrealchar; break;
    default: break;
    }
    if (type != 0) {
        next();
        addToAtom(type, 0, nullptr, false);
        return;
    }
    bool inClass = am_->atom != nullptr && am_->atom->type == rk::ranges;
    int value = -1;
    switch (c) {
    case 'n': value = 0x0A; break;
    case 'r': value = 0x0D; break;
    case 't': value = 0x09; break;
    case '\\': case '|': case '.': case '-': case '^': case '?': case '*':
    case '+': case '{': case '}': case '(': case ')': case '[': case ']':
    case '!': case '#': case '$': case '%': case ',': case '/': case ':':
    case ';': case '=': case '>': case '@': case '`': case '~': case '"':
        value = c;
        break;
    case 'u':
        if (inClass) value = 'u';
        break;
    default: break;
    }
    if (value >= 0) {
        next();
        addToAtom(rk::charval, value, nullptr, false);
        return;
    }
    if (c == 'u') {
        // The cursor is on the 'u'; each code unit parse steps first.
        int val = parseCodeUnit();
        if (val < 0) return;
        if (val >= 0xD800 && val <= 0xDBFF) {
            next();
            int low = -1;
            if (cur() == '\\') {
                next();
                if (cur() == 'u') low = parseCodeUnit();
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                error("Invalid low surrogate pair code unit");
                return;
            }
            val = 0x10000 + (val - 0xD800) * 0x400 + (low - 0xDC00);
        }
        // parseCodeUnit stopped on the last digit, so one more step is needed to leave the escape.
        next();
        addToAtom(rk::charval, val, nullptr, false);
        return;
    }
    error("Wrong escape sequence, misuse of character '\\'");
}

// Reads the property name between the braces, either a category such as "Lu" or "Is" with a block
// name. The closing brace is left for parseCharClassEsc to check.
void Parser::parseCharProp(bool negate) {
    int type = 0;
    xmlChar *blockName = nullptr;
    int c = cur();
    // Group letter, then the second letters that form a category name.
    struct Group {
        char letter;
        int kind;
        const char *seconds;   // second letters, in kind order after the group
    };
    // The order of the second letters is tied to the numbering of the kinds: a letter at index i
    // stands for the group's kind plus 1 plus i. For "Lt", "t" is at index 2 and gives letter + 3.
    // Reordering a string changes which category is selected.
    static constexpr Group kGroups[] = {
        {'L', rk::letter, "ultmo"}, {'M', rk::mark, "nce"},
        {'N', rk::number, "dlo"},   {'P', rk::punct, "cdseifo"},
        {'Z', rk::separ, "slp"},    {'S', rk::symbol, "mcko"},
        {'C', rk::other, "cfon"},
    };
    for (const Group &g : kGroups) {
        if (c != g.letter) continue;
        next();
        type = g.kind;
        int second = cur();
        // With no matching second letter the type stays that of the whole group and the cursor
        // does not move. That is right for "\p{L}", and for "\p{Lx}" the caller then finds "x"
        // where it expects the brace.
        for (int i = 0; second != 0 && g.seconds[i] != 0; i++) {
            if (g.seconds[i] == second) {
                type = g.kind + 1 + i;
                next();
                break;
            }
        }
        break;
    }
    if (type == 0) {
        if (c != 'I') {
            error("Unknown char property");
            return;
        }
        next();
        if (cur() != 's') {
            error("IsXXXX expected");
            return;
        }
        next();
        const xmlChar *start = am_->cur;
        int k = cur();
        while ((k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') ||
               (k >= '0' && k <= '9') || k == '-') {
            next();
            k = cur();
        }
        // The name is only copied here, without checking that such a block exists; the copy is
        // handed to addToAtom below.
        blockName = xmlStrndup(start, static_cast<int>(am_->cur - start));
        if (blockName == nullptr) {
            regErrMemory(am_, "allocating atom");
            return;
        }
        type = rk::block;
    }
    addToAtom(type, 0, blockName, negate);
}

// Character class body, after "[": a group, plain or negated ("^"), then
// optionally "-[" and the class subtracted from it. A subtraction is always
// the last item of its class, so nested subtractions are parsed in a loop,
// one level deeper each time, and their closing brackets checked
// afterwards, innermost first. Every group holds at least one item.
void Parser::parseCharClass() {
    // Both values are changed for each group and put back at the end, so nothing parsed after the
    // class inherits its negation or depth.
    int entryNeg = am_->neg;
    int entryLevel = classLevel_;
    int pending = 0;
    for (;;) {
        // The group's neg value is 1 when it begins with "^", 2 for a plain group that is being
        // subtracted, and 0 for a plain outermost one. In "[a-z-[aeiou]]" the range a-z is added
        // with 0 at level 0, and the vowels with 2 at level 1.
        bool negated = false;
        if (cur() == '^') {
            next();
            negated = true;
        }
        // The whole group shares its negation, a trailing "-" included:
        // [^a-] excludes the "-" as well.
        am_->neg = negated ? 1 : classLevel_ > 0 ? 2 : 0;
        if (cur() == ']' || (cur() == '-' && nxt(1) == '[')) {
            error("Expecting a char range");
            break;
        }
        bool descended = false;
        while (cur() != ']' && !failed()) {
            // parsePosCharGroup returns whenever it reaches a "-", which gives this test the
            // chance to recognise a subtraction before the dash is read as an ordinary item.
            if (cur() == '-' && nxt(1) == '[') {
                next();
                next();
                classLevel_++;
                pending++;
                descended = true;
                break;
            }
            parsePosCharGroup();
        }
        if (!descended || failed()) break;
    }
    // Closes only the subtracted classes. In "[a-z-[aeiou]]" pending is 1 and the first "]" is
    // consumed here; the outermost one is left for parseAtom.
    for (; pending > 0; pending--) {
        if (cur() == ']')
            next();
        else
            error("charClassExpr: ']' expected");  // fixed output
    }
    am_->neg = entryNeg;
    classLevel_ = entryLevel;
}

// Consumes at least one item before testing for a stop, so a "-" that the caller did not take as a
// subtraction is still handled by parseCharRange and the outer loop makes progress.
void Parser::parsePosCharGroup() {
    do {
        if (cur() == '\\')
            parseCharClassEsc();
        else
            parseCharRange();
    } while (cur() != ']' && cur() != '-' && cur() != 0 && !failed());
}

// Adds a single character or a range such as "a-z" to the current class. Escapes come here only as
// the upper end of a range, since a leading backslash goes to parseCharClassEsc.
void Parser::parseCharRange() {
    int c = cur();
    if (c == 0) {
        error("Expecting ']'");
        return;
    }
    if (c == '[' || c == ']') {
        error("Expecting a char range");
        return;
    }
    int len;
    int start = decode(&len);
    if (len == 0) return;
    // A dash is literal when the byte before it is "[" or "^", or when "]" follows, as in "[-a]",
    // "[^-a]" and "[a-]". Otherwise it is skipped and adds nothing. Reading cur[-1] is within the
    // text because the class's opening bracket always lies before the cursor.
    if (start == '-' && nxt(1) != ']' && am_->cur[-1] != '[' &&
        am_->cur[-1] != '^') {
        next();
        return;
    }
    am_->cur += len;
    // The dash forms a range only if an end character follows it. Before "[" it starts a
    // subtraction and before "]" it is a literal, so in both cases only the first character is
    // added and the dash stays unread.
    if (cur() != '-' || nxt(1) == '[' || nxt(1) == ']') {
        addRange(rk::charval, start, start, nullptr);
        return;
    }
    next();
    c = cur();
    int end;
    if (c == '\\') {
        next();
        c = cur();
        // Only escapes that stand for one character can end a range; a set such as "\d" has no
        // position in the order and is rejected.
        switch (c) {
        case 'n': end = 0x0A; break;
        case 'r': end = 0x0D; break;
        case 't': end = 0x09; break;
        case '\\': case '|': case '.': case '-': case '^': case '?': case '*':
        case '+': case '{': case '}': case '(': case ')': case '[': case ']':
            end = c;
            break;
        default:
            error("Invalid escape value");
            return;
        }
        // The cursor is on the escaped character, always one byte here, so the common advance
        // below works for this path too.
        len = 1;
    } else if (c == 0 || c == '[' || c == ']') {
        error("Expecting the end of a char range");
        return;
    } else {
        end = decode(&len);
        if (len == 0) return;
    }
    // Equal ends are accepted, so "a-a" is the single character, while "z-a" is an error.
    if (end < start) {
        error("End of range is before start of range");
        return;
    }
    am_->cur += len;
    addRange(rk::charval, start, end, nullptr);
}

// --- dump ------------------------------------------------------------------

constexpr const char *kCategoryNames[36] = {
    "LETTER", "LETTER_UPPERCASE", "LETTER_LOWERCASE", "LETTER_TITLECASE",
    "LETTER_MODIFIER", "LETTER_OTHERS", "MARK", "MARK_NONSPACING",
    "MARK_SPACECOMBINING", "MARK_ENCLOSING", "NUMBER", "NUMBER_DECIMAL",
    "NUMBER_LETTER", "NUMBER_OTHERS", "PUNCT", "PUNCT_CONNECTOR",
    "PUNCT_DASH", "PUNCT_OPEN", "PUNCT_CLOSE", "PUNCT_INITQUOTE",
    "PUNCT_FINQUOTE", "PUNCT_OTHERS", "SEPAR", "SEPAR_SPACE", "SEPAR_LINE",
    "SEPAR_PARA", "SYMBOL", "SYMBOL_MATH", "SYMBOL_CURRENCY",
    "SYMBOL_MODIFIER", "SYMBOL_OTHERS", "OTHER", "OTHER_CONTROL",
    "OTHER_FORMAT", "OTHER_PRIVATE", "OTHER_NA",
};

// Indexed directly by kind number, so the entries must stay in the order of the kinds; 0 is not a
// kind and has no name.
constexpr const char *kKindNames[17] = {
    nullptr, "epsilon", "charval", "ranges", "subexpr", "string", "anychar",
    "anyspace", "notspace", "initname", "notinitname", "namechar",
    "notnamechar", "decimal", "notdecimal", "realchar", "notrealchar",
};

// Category kinds are looked up by their distance from rk::letter, which requires the name table to
// follow the same order as the kinds. A kind without a name prints nothing.
void printKind(FILE *out, int type) {
    const char *name = nullptr;
    if (type >= 1 && type <= 16)
        name = kKindNames[type];
    else if (rk::isCategory(type))
        name = kCategoryNames[type - rk::letter];
    else if (type == rk::block)
        name = "BLOCK";
    if (name != nullptr) regPrintf(out, "%s ", name);
}

// The table is indexed by the numeric value of the quantifier, so it has to follow the order of
// that enumeration. Only the range form prints bounds as well; an upper bound left open shows as
// INT_MAX.
void printQuant(FILE *out, const xmlAutomataAtom *atom) {
    static constexpr const char *kNames[9] = {
        nullptr, "epsilon ", "once ", "? ", "* ", "+ ", "onceonly ", "all ",
        "range "};
    int q = static_cast<int>(atom->quant);
    if (q >= 1 && q <= 8) regPrintf(out, "%s", kNames[q]);
    if (atom->quant == Quant::range)
        regPrintf(out, "%d-%d ", atom->min, atom->max);
}

void printAtom(FILE *out, const xmlAutomataAtom *atom) {
    regPrintf(out, " atom: ");
    if (atom == nullptr) {
        regPrintf(out, "NULL\n");
        return;
    }
    if (atom->neg) regPrintf(out, "not ");
    printKind(out, atom->type);
    printQuant(out, atom);
    switch (atom->type) {
    case rk::string:
        regPrintf(out, "'%s' \n",
                  atom->valuep ? reinterpret_cast<const char *>(atom->valuep)
                               : "(null)");
        break;
    case rk::charval: regPrintf(out, "char %c\n", atom->codepoint); break;
    case rk::ranges:
        regPrintf(out, "%d entries\n", atom->nbRanges);
        for (int i = 0; i < atom->nbRanges; i++) {
            const xmlAutomataCharRange *r = atom->ranges[i];
            regPrintf(out, "  range: ");
            if (r->neg) regPrintf(out, "negative ");
            printKind(out, r->type);
            regPrintf(out, "%c - %c\n", r->start, r->end);
        }
        break;
    case rk::subexpr:
        regPrintf(out, "start %d end %d\n", atom->startNo, atom->stopNo);
        break;
    default: regPrintf(out, "\n"); break;
    }
}

// Lists the state and its transitions, including removed ones, which keep their slot in the array
// and are marked by a negative target.
void printState(FILE *out, const xmlAutomataState *state) {
    regPrintf(out, " state: ");
    if (state == nullptr) {
        regPrintf(out, "NULL\n");
        return;
    }
    if (state->type == StateKind::start) regPrintf(out, "START ");
    if (state->type == StateKind::final) regPrintf(out, "FINAL ");
    regPrintf(out, "%d, %d transitions:\n", state->no, state->nbTrans);
    for (int i = 0; i < state->nbTrans; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        regPrintf(out, "  trans: ");
        if (t.to < 0) {
            regPrintf(out, "removed\n");
            continue;
        }
        if (t.nd == 2)
            regPrintf(out, "last not determinist, ");
        else if (t.nd == 1)
            regPrintf(out, "not determinist, ");
        if (t.counter >= 0) regPrintf(out, "counted %d, ", t.counter);
        // The special guard value is tested first so that it is not printed as an ordinary counter
        // number.
        if (t.guard == kAllGuard)
            regPrintf(out, "all transition, ");
        else if (t.guard >= 0)
            regPrintf(out, "count based %d, ", t.guard);
        // A transition without an atom consumes no input, and the atom fields below must not be
        // read for it.
        if (t.atom == nullptr) {
            regPrintf(out, "epsilon to %d\n", t.to);
            continue;
        }
        if (t.atom->type == rk::charval)
            regPrintf(out, "char %c ", t.atom->codepoint);
        regPrintf(out, "atom %d, to %d\n", t.atom->no, t.to);
    }
}

}  // namespace

}  // namespace ostrel2

using namespace ostrel2;

extern "C" {

// Parses into a temporary automaton, removes its epsilon moves and turns it into the finished
// record. Returns null on any failure, after freeing the automaton; on success the caller owns the
// record and releases it with xmlRegFreeRegexp.
xmlRegexpPtr xmlRegexpCompile(const xmlChar *regexp) {
    // A NULL text has no meaning; refusing it avoids parsing from NULL.
    if (regexp == nullptr) return nullptr;
    xmlAutomata *am = regNewAutomata(regexp, true);
    if (am == nullptr) return nullptr;
    xmlAutomataState *start = regNewState(am);
    if (start == nullptr) {
        xmlFreeAutomata(am);
        return nullptr;
    }
    // The parser takes am->state as the starting point of the pattern, so it must be set before
    // parsing begins.
    am->start = am->state = start;
    Parser parser(am);
    // Parsing stops quietly at a character it cannot use, so the whole text has been accepted only
    // if the cursor is on the NUL. For "a)b" it stops at the ")".
    parser.parseRegExp(true);
    // Fixed output: the detail names the parse step, byte for byte.
    if (*am->cur != 0) regErrCompile(am, "xmlFAParseRegExp: extra characters");
    if (am->error != 0) {
        xmlFreeAutomata(am);
        return nullptr;
    }
    am->end = am->state;
    am->start->type = StateKind::start;
    am->end->type = StateKind::final;
    // Groups and empty branches leave epsilon moves behind. Their removal can fail as well, hence
    // the second look at the error before the record is built.
    regEliminateEpsilon(am);
    if (am->error != 0) {
        xmlFreeAutomata(am);
        return nullptr;
    }
    xmlRegexp *ret = regFinish(am);
    // The automaton is released whether or not regFinish produced a record, so it must not be used
    // past this point.
    xmlFreeAutomata(am);
    if (ret != nullptr) ret->charSeq = regBuildCharSequence(ret);
    return ret;
}

// Releases the record with everything it owns, and accepts null. For the states, atoms and string
// map, the elements go before the array that holds them.
void xmlRegFreeRegexp(xmlRegexpPtr regexp) {
    if (regexp == nullptr) return;
    regFreeCharSequence(regexp->charSeq);
    if (regexp->pending != nullptr) xmlFreeAutomata(regexp->pending);
    xmlRegFreeExecCtxt(regexp->spareRun);
    regFreeLazyModel(regexp->lazy);
    xmlFree(regexp->string);
    if (regexp->states != nullptr) {
        for (int i = 0; i < regexp->nbStates; i++)
            regFreeState(regexp->states[i]);
        xmlFree(regexp->states);
    }
    if (regexp->atoms != nullptr) {
        for (int i = 0; i < regexp->nbAtoms; i++) regFreeAtom(regexp->atoms[i]);
        xmlFree(regexp->atoms);
    }
    xmlFree(regexp->counters);
    xmlFree(regexp->compact);
    xmlFree(regexp->transdata);
    xmlFree(regexp->rowStart);
    xmlFree(regexp->rowEntries);
    xmlFree(regexp->stringHash);
    xmlFree(regexp->rowWild);
    if (regexp->stringMap != nullptr) {
        for (int i = 0; i < regexp->nbstrings; i++)
            xmlFree(regexp->stringMap[i]);
        xmlFree(regexp->stringMap);
    }
    xmlFree(regexp);
}

void xmlRegexpPrint(FILE *output, xmlRegexpPtr regexp) {
    if (output == nullptr) return;
    regPrintf(output, " regexp: ");
    if (regexp == nullptr) {
        regPrintf(output, "NULL\n");
        return;
    }
    // Has to run before the counts and arrays below are read, as they are printed from the
    // finished record.
    regEnsureFinished(regexp);
    // Automata built through the builder have no source text.
    regPrintf(output, "'%s' ",
              regexp->string ? reinterpret_cast<const char *>(regexp->string)
                             : "(null)");
    regPrintf(output, "\n");
    regPrintf(output, "%d atoms:\n", regexp->nbAtoms);
    for (int i = 0; i < regexp->nbAtoms; i++) {
        regPrintf(output, " %02d ", i);
        printAtom(output, regexp->atoms[i]);
    }
    regPrintf(output, "%d states:", regexp->nbStates);
    regPrintf(output, "\n");
    for (int i = 0; i < regexp->nbStates; i++)
        printState(output, regexp->states[i]);
    regPrintf(output, "%d counters:\n", regexp->nbCounters);
    for (int i = 0; i < regexp->nbCounters; i++)
        regPrintf(output, " %d: min %d max %d\n", i, regexp->counters[i].min,
                  regexp->counters[i].max);
}

}  // extern "C"
