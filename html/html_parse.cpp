// The tolerant HTML parser's productions: names, attributes and start tags
// with the implied elements and auto-close steps, end tags, character data
// with the blank test, references, raw script and style text, comments,
// processing instructions and the DOCTYPE.
#include <cstdint>
#include <cstring>
#include <new>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/chars_internal.h"
#include "core/name_index_internal.h"
#include "core/prelude_internal.h"
#include "html/html_cursor_internal.h"
#include "htmltables/htmltables_internal.h"
#include "html/html_parse_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::html {

namespace {

using namespace cursor;

// A negative value is refused before the cast, since as an unsigned number it would turn into a
// huge code point. The text, comment and processing instruction loops use this test to drop a
// character, and htmlParseCharRef uses it to reject a reference.
bool isXmlCharValue(int c) noexcept {
    return c >= 0 && chars::isXmlChar(static_cast<std::uint32_t>(c));
}

// Steps over n ASCII bytes that hold no line feed.
void skip(xmlParserCtxt *ctxt, int n) {
    xmlParserInput *in = ctxt->input;
    // n is cut to the bytes left in the window, so a caller that asks for more than is there stops
    // at end instead of running past it. The column moves by the same shortened n.
    if (in->end - in->cur < n) n = static_cast<int>(in->end - in->cur);
    in->cur += n;
    parser::advanceCol(in, n);
    grow(ctxt);
}

// The event goes out under the saxOn gate and only if a handler is set, while the name stack is
// kept by the callers. Auto-close and implied elements therefore work the same with events
// switched off.
void startElement(xmlParserCtxt *ctxt, const xmlChar *name, const xmlChar **atts) {
    if (saxOn(ctxt) && ctxt->sax->startElement != nullptr)
        ctxt->sax->startElement(ctxt->userData, name, atts);
}
void endElement(xmlParserCtxt *ctxt, const xmlChar *name) {
    if (saxOn(ctxt) && ctxt->sax->endElement != nullptr)
        ctxt->sax->endElement(ctxt->userData, name);
}
void characters(xmlParserCtxt *ctxt, const xmlChar *text, int len) {
    if (saxOn(ctxt) && ctxt->sax->characters != nullptr)
        ctxt->sax->characters(ctxt->userData, text, len);
}

// The string returned belongs to the context's dictionary, so names on the stack or in the
// attribute array are not freed by this code. NULL means the memory error has been reported
// already.
const xmlChar *intern(xmlParserCtxt *ctxt, const xmlChar *s, int len) {
    const xmlChar *ret = xmlDictLookup(ctxt->dict, s, len);
    if (ret == nullptr) xmlErrMemory(ctxt, nullptr);
    return ret;
}

namespace {

// How many times each name is on the open-element stack, for a context
// whose stack grew past kNameIndexLinearLimit and met an end tag: an end tag
// whose name is not open is then refused without a scan of the stack, so n
// unmatched end tags under n open elements cost linear time. The counts
// follow htmlNamePush and popName; they record the depth they describe, and
// a stack changed behind their back (another depth) is counted again.
// Names compare by their bytes, as the scan does.
class OpenNames : public parser::ContextState {
public:
    // The address of destroy picks out this state among those of the context. attach stores the
    // same address in release, and the cast is right only while the two agree.
    static OpenNames *of(const xmlParserCtxt *ctxt) noexcept {
        return static_cast<OpenNames *>(parser::contextState(ctxt, &OpenNames::destroy));
    }

    // A failed allocation is not reported: parseEndTag then falls back to the plain scan of the
    // stack. depth_ starts at -1, which matches no stack, so the first question counts the whole
    // stack.
    static OpenNames *attach(xmlParserCtxt *ctxt) noexcept {
        void *mem = xmlMalloc(sizeof(OpenNames));
        if (mem == nullptr) return nullptr;
        auto *names = new (mem) OpenNames();
        names->ctxt = ctxt;
        names->release = &OpenNames::destroy;
        parser::attachContextState(names);
        return names;
    }

    // Whether name may be open: false only when the counts are sure it is not.
    bool mayBeOpen(const xmlParserCtxt *c, const xmlChar *name) noexcept {
        // When the counts cannot serve, the answer is true, which costs the caller a scan but
        // cannot make it refuse an end tag that is really open.
        if (!sync(c)) return true;
        const Slot *s = table_.find(hashOf(name), [&](const Slot &t) {
            return xmlStrEqual(t.name, name);
        });
        // A name whose elements have all been closed keeps its slot with a count of zero, so
        // finding the slot is not enough.
        return s != nullptr && s->count > 0;
    }

    void pushed(const xmlParserCtxt *c, const xmlChar *name) noexcept {
        if (broken_) return;
        // htmlNamePush has raised nameNr by the time it calls this, so counts for 7 names expect
        // to find 8. With any other number a change was missed, and depth_ becomes -1 to force a
        // recount.
        if (depth_ + 1 != c->nameNr) {
            depth_ = -1;  // counted again at the next question
            return;
        }
        if (add(name, 1)) depth_ = c->nameNr;
    }

    void popped(const xmlParserCtxt *c, const xmlChar *name) noexcept {
        if (broken_) return;
        // popName has lowered nameNr already, hence the comparison with depth_ - 1. Once depth_ is
        // -1 this gives -2, which no stack depth equals, so the counts stay marked stale until
        // sync rebuilds them.
        if (depth_ - 1 != c->nameNr) {
            depth_ = -1;
            return;
        }
        if (add(name, -1)) depth_ = c->nameNr;
    }

private:
    struct Slot {
        const xmlChar *name;  // nullptr: empty
        size_t hash;
        int count;
    };
    struct Traits {
        using Slot = OpenNames::Slot;
        static Slot emptySlot() { return Slot{nullptr, 0, 0}; }
        static bool isEmpty(const Slot &s) { return s.name == nullptr; }
        static size_t hashOf(const Slot &s) { return s.hash; }
    };

    // Mixes in one byte at a time, so the order of the bytes matters, and the last step folds high
    // bits into the low ones. Equal names held at different addresses get the same hash, as the
    // byte comparison in the lookups requires.
    static size_t hashOf(const xmlChar *name) noexcept {
        size_t h = 1469598103934665603ull;
        for (; *name != 0; name++) h = (h ^ *name) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    static void destroy(parser::ContextState *state) noexcept {
        auto *names = static_cast<OpenNames *>(state);
        // The object was built by placement new in memory from xmlMalloc, so its destructor is
        // called by hand and the block goes back through xmlFree; delete would use the wrong
        // allocator.
        names->~OpenNames();
        xmlFree(names);
    }

    bool add(const xmlChar *name, int delta) noexcept {
        // A NULL name marks an empty slot in the table and cannot be counted. It makes the depth
        // stale, which a later recount can mend, whereas a failed place sets broken_ for good.
        if (name == nullptr) {
            depth_ = -1;
            return false;
        }
        const size_t h = hashOf(name);
        bool added = false;
        Slot *s = table_.place(h, [&](const Slot &t) { return xmlStrEqual(t.name, name); }, &added);
        if (s == nullptr) {
            broken_ = true;
            return false;
        }
        // A fresh slot is given its key and a count of zero first, so the line after it serves new
        // and known names alike.
        if (added) *s = Slot{name, h, 0};
        s->count += delta;
        return true;
    }

    // Brings the counts to the context's stack; false when they cannot serve.
    bool sync(const xmlParserCtxt *c) noexcept {
        if (broken_) return false;
        if (depth_ == c->nameNr) return true;
        // The table is emptied by destroying it and building a new one in the same storage. Both
        // steps belong together, because the destructor of OpenNames will destroy table_ once
        // more.
        table_.~OpenTable<Traits>();
        new (&table_) OpenTable<Traits>();
        depth_ = 0;
        for (int i = 0; i < c->nameNr; i++) {
            if (!add(c->nameTab[i], 1)) return false;
            // depth_ follows the loop, so if a name cannot be added the counts do not claim a
            // depth they have not reached.
            depth_ = i + 1;
        }
        return !broken_ && depth_ == c->nameNr;
    }

    OpenTable<Traits> table_;
    int depth_ = -1;
    bool broken_ = false;
};

}  // namespace

// Returns the index of the new entry, or -1 after a memory report, and callers send a start event
// only when it succeeded. The html field is raised to 3 for head and to 10 for body and not
// lowered here, so checkImplied can tell that either was opened even after it was closed.
int htmlNamePush(xmlParserCtxt *ctxt, const xmlChar *value) {
    if (ctxt->html < 3 && xmlStrEqual(value, asXml("head"))) ctxt->html = 3;
    if (ctxt->html < 10 && xmlStrEqual(value, asXml("body"))) ctxt->html = 10;
    if (ctxt->nameNr >= ctxt->nameMax || ctxt->nameTab == nullptr) {
        // The stack grows 10, 20, 40 and so on. The check that follows catches a doubling that
        // wrapped round as well as a byte size that would not fit in size_t.
        int newMax = ctxt->nameMax > 0 ? ctxt->nameMax * 2 : 10;
        if (newMax < ctxt->nameMax || static_cast<size_t>(newMax) > SIZE_MAX / sizeof(xmlChar *)) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        auto *tab = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nameTab, static_cast<size_t>(newMax) * sizeof(xmlChar *)));
        if (tab == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
        ctxt->nameTab = tab;
        ctxt->nameMax = newMax;
    }
    ctxt->nameTab[ctxt->nameNr] = value;
    ctxt->name = value;
    const int at = ctxt->nameNr++;
    // This has to come after nameNr was raised, because pushed compares its own depth with the new
    // one. Without an attached index there is nothing to update.
    if (OpenNames *names = OpenNames::of(ctxt)) names->pushed(ctxt, value);
    return at;
}

// The HTML name rules: letters folded to lower case, at most 100 bytes.
const xmlChar *parseHTMLName(xmlParserCtxt *ctxt) {
    xmlChar buf[100];
    int c = CUR(ctxt);
    // A digit or '-' may continue a name but not start one. On NULL nothing has been consumed, so
    // the caller decides how to get past the text.
    if (!isLetter(c) && c != '_' && c != ':' && c != '.') return nullptr;
    int i = 0;
    // A name of 130 letters yields its first 100, and the other 30 stay unread for the caller.
    while (i < 100) {
        c = CUR(ctxt);
        if (!(isLetter(c) || isDigit(c) || c == ':' || c == '-' || c == '_' || c == '.')) break;
        buf[i++] = static_cast<xmlChar>((c >= 'A' && c <= 'Z') ? c + 32 : c);
        ctxt->input->cur++;
        parser::advanceCol(ctxt->input);
    }
    return intern(ctxt, buf, i);
}

// The XML Name production; keeps case; fails at the end of the input.
const xmlChar *parseName(xmlParserCtxt *ctxt) {
    grow(ctxt);
    xmlParserInput *in = ctxt->input;
    const xmlChar *p = in->cur;
    int maxLength = (ctxt->options & XML_PARSE_HUGE) ? 10000000 : 50000;
    // Fast path for plain ASCII names, scanned without moving the cursor. It is taken only if the
    // byte that ends the name lies inside the window and is itself ASCII and not NUL; otherwise
    // the name may go on, and the slow path starts again from its first byte.
    if (isLetter(*p) || *p == '_' || *p == ':') {
        p++;
        while (isLetter(*p) || isDigit(*p) || *p == '_' || *p == '-' || *p == ':' || *p == '.')
            p++;
        if (p < in->end && *p > 0 && *p < 0x80) {
            int count = static_cast<int>(p - in->cur);
            if (count > maxLength) {
                parseErr(ctxt, XML_ERR_NAME_TOO_LONG, "name too long", nullptr, nullptr);
                return nullptr;
            }
            const xmlChar *ret = intern(ctxt, in->cur, count);
            in->cur = p;
            parser::advanceCol(in, count);
            return ret;
        }
    }
    // Slow path: the full character classes, decoded one by one.
    const xmlChar *startBase = in->base;
    std::ptrdiff_t startOffset = in->cur - in->base;
    int len = 0;
    int l = 0;
    int c = currentChar(ctxt, &l);
    if (c == 0 || c == ' ' || c == '>' || c == '/' ||
        !(xmlIsLetter(c) || c == '_' || c == ':'))
        return nullptr;
    while (c != ' ' && c != '>' && c != '/' &&
           (xmlIsLetter(c) || isDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' ||
            grammar::nameCharTest(XML_PARSE_OLD10, c))) {
        // len counts bytes, not characters: l is the encoded length of the character just
        // accepted. The name is later taken as the len bytes before the cursor.
        len += l;
        if (len > maxLength) {
            parseErr(ctxt, XML_ERR_NAME_TOO_LONG, "name too long", nullptr, nullptr);
            return nullptr;
        }
        nextChar(ctxt);
        in = ctxt->input;
        c = currentChar(ctxt, &l);
        if (ctxt->instate == XML_PARSER_EOF) return nullptr;
    }
    in = ctxt->input;
    if (in->cur >= in->end) return nullptr;
    // If the base changed and fewer than len bytes lie before the cursor, cur - len would point in
    // front of the buffer.
    if (in->base != startBase && in->cur - in->base < len) {
        // The input buffer moved under the name (an encoding switch).
        parseErr(ctxt, XML_ERR_INTERNAL_ERROR, "unexpected change of input buffer", nullptr,
                 nullptr);
        return nullptr;
    }
    (void)startOffset;
    return intern(ctxt, in->cur - len, len);
}

// A growable scratch buffer over the allocator hooks.
struct Scratch {
    // Owns data until take hands it over, so the early returns in the parsing functions need no
    // cleanup of their own.
    xmlChar *data = nullptr;
    size_t size = 0;
    size_t len = 0;
    ~Scratch() { xmlFree(data); }
    bool init(size_t n) {
        data = static_cast<xmlChar *>(xmlMallocAtomic(n));
        size = data != nullptr ? n : 0;
        return data != nullptr;
    }
    // Room for extra more bytes and a NUL.
    bool reserve(size_t extra) {
        // Needs a successful init first: the loop doubles size, and from zero it would not end.
        // With size 100, len 95 and extra 20, 116 bytes are needed and the buffer grows to 200.
        if (len + extra + 1 <= size) return true;
        size_t n = size;
        while (n < len + extra + 1) {
            if (n > SIZE_MAX / 2) return false;
            n *= 2;
        }
        auto *p = static_cast<xmlChar *>(xmlRealloc(data, n));
        if (p == nullptr) return false;
        data = p;
        size = n;
        return true;
    }
    // Writes without checking for room, so a reserve must come before it. A character outside
    // ASCII is stored as several UTF-8 bytes, four at most for a Unicode code point.
    void putChar(int c) {
        if (c < 0x80)
            data[len++] = static_cast<xmlChar>(c);
        else
            len += static_cast<size_t>(xmlCopyCharMultiByte(data + len, c));
    }
    // The NUL goes into the byte that reserve keeps free beyond the requested room. The caller
    // then owns the string and releases it with xmlFree, and the cleared pointer keeps the
    // destructor from freeing it too.
    xmlChar *take() {
        data[len] = 0;
        xmlChar *ret = data;
        data = nullptr;
        return ret;
    }
};

// Value of an attribute up to stop (0: up to a blank or '>'), references
// decoded; a new string, or NULL after a report.
xmlChar *parseHTMLAttribute(xmlParserCtxt *ctxt, xmlChar stop) {
    Scratch buf;
    if (!buf.init(100)) {
        xmlErrMemory(ctxt, "buffer allocation failed\n");
        return nullptr;
    }
    size_t maxLength = (ctxt->options & XML_PARSE_HUGE) ? 1000000000u : 10000000u;
    // The stop character is left unread, so parseAttValue can tell a closed value from one cut off
    // by the end of the input.
    while (!atEnd(ctxt) && CUR(ctxt) != stop && ctxt->instate != XML_PARSER_EOF) {
        if (stop == 0 && (CUR(ctxt) == '>' || isBlank(CUR(ctxt)))) break;
        // Twenty bytes cover whatever a single pass adds, apart from an unknown entity name, which
        // reserves its own room below.
        if (!buf.reserve(20)) {
            xmlErrMemory(ctxt, "growing buffer\n");
            return nullptr;
        }
        if (CUR(ctxt) == '&') {
            if (NXT(ctxt, 1) == '#') {
                int c = htmlParseCharRef(ctxt);
                // Zero means the reference was invalid and has been reported, so it adds nothing
                // to the value.
                if (c != 0) buf.putChar(c);
            } else {
                const xmlChar *name = nullptr;
                const htmlEntityInfo *ent = htmlParseEntityRef(ctxt, &name);
                if (name == nullptr) {
                    // htmlParseEntityRef has consumed the '&' even though no name followed, so it
                    // is put back as text: "a & b" keeps its ampersand.
                    buf.putChar('&');
                } else if (ent == nullptr) {
                    // The name is unknown or lacks its semicolon, and the reference stays as
                    // written. A query such as "?a=1&copy=2" thus keeps "&copy", since no ';'
                    // follows; for an unknown "&foo;" the ';' is still unread and is copied by the
                    // next pass.
                    size_t n = static_cast<size_t>(xmlStrlen(name));
                    if (!buf.reserve(n + 1)) {
                        xmlErrMemory(ctxt, "growing buffer\n");
                        return nullptr;
                    }
                    buf.putChar('&');
                    std::memcpy(buf.data + buf.len, name, n);
                    buf.len += n;
                } else {
                    buf.putChar(static_cast<int>(ent->value));
                }
            }
        } else {
            int l = 0;
            int c = currentChar(ctxt, &l);
            // Nothing could be decoded, so going on would loop without moving the cursor.
            if (l == 0) break;
            buf.putChar(c);
            nextChar(ctxt);
        }
        // Checked after the append, so the buffer can pass the limit by one addition at most. The
        // whole value is then dropped rather than cut.
        if (buf.len > maxLength) {
            parseErr(ctxt, XML_ERR_ATTRIBUTE_NOT_FINISHED, "attribute value too long\n", nullptr,
                     nullptr);
            return nullptr;
        }
    }
    return buf.take();
}

xmlChar *parseAttValue(xmlParserCtxt *ctxt) {
    xmlChar q = CUR(ctxt);
    if (q == '"' || q == '\'') {
        nextChar(ctxt);
        xmlChar *ret = parseHTMLAttribute(ctxt, q);
        // A quoted value may hold blanks and '>', so a missing closing quote lets it run on to the
        // end of the input. Such a value is freed and not passed on in part.
        if (CUR(ctxt) != q || atEnd(ctxt)) {
            parseErr(ctxt, XML_ERR_ATTRIBUTE_NOT_FINISHED,
                     q == '"' ? "AttValue: \" expected\n" : "AttValue: ' expected\n", nullptr,
                     nullptr);
            xmlFree(ret);
            return nullptr;
        }
        nextChar(ctxt);
        return ret;
    }
    // An empty unquoted value, as in <a x=>, comes back as an empty string. NULL here means that
    // parseHTMLAttribute itself gave up.
    xmlChar *ret = parseHTMLAttribute(ctxt, 0);
    if (ret == nullptr)
        parseErr(ctxt, XML_ERR_ATTRIBUTE_WITHOUT_VALUE, "AttValue: no value found\n", nullptr,
                 nullptr);
    return ret;
}

const xmlChar *parseAttribute(xmlParserCtxt *ctxt, xmlChar **value) {
    *value = nullptr;
    // NULL is returned only when no name could be read. A bare attribute, or one whose value
    // failed, returns its name with *value left NULL.
    const xmlChar *name = parseHTMLName(ctxt);
    if (name == nullptr) {
        parseErr(ctxt, XML_ERR_NAME_REQUIRED, "error parsing attribute name\n", nullptr, nullptr);
        return nullptr;
    }
    skipBlanks(ctxt);
    if (CUR(ctxt) == '=') {
        nextChar(ctxt);
        skipBlanks(ctxt);
        *value = parseAttValue(ctxt);
    }
    return name;
}

void checkMeta(xmlParserCtxt *ctxt, const xmlChar **atts) {
    if (atts == nullptr) return;
    bool http = false;
    const xmlChar *content = nullptr;
    // The array holds name and value pairs and ends at a NULL name, while a NULL value marks an
    // attribute without one. The content value is only remembered in the loop because http-equiv
    // may come after it; charset needs no partner and is applied at once.
    for (int i = 0; atts[i] != nullptr; i += 2) {
        const xmlChar *value = atts[i + 1];
        if (value == nullptr) continue;
        if (!xmlStrcasecmp(atts[i], asXml("http-equiv")) &&
            !xmlStrcasecmp(value, asXml("Content-Type"))) {
            http = true;
        } else if (!xmlStrcasecmp(atts[i], asXml("charset"))) {
            // charset="name" is handled as the value "charset=name".
            xmlChar *text = xmlStrncatNew(asXml("charset="), value, -1);
            if (text != nullptr) {
                checkEncoding(ctxt, text);
                xmlFree(text);
            }
        } else if (!xmlStrcasecmp(atts[i], asXml("content"))) {
            content = value;
        }
    }
    if (http && content != nullptr) checkEncoding(ctxt, content);
}

// Opens what the author of the page left out, outermost first. With nothing open, a <p> yields
// html and then body, while a <title> yields html and then head. The new tag itself is pushed by
// the caller, so this has to run before that push.
void checkImplied(xmlParserCtxt *ctxt, const xmlChar *newtag) {
    if (ctxt->options & HTML_PARSE_NOIMPLIED) return;
    if (!htmltables::omittedElements()) return;
    if (xmlStrEqual(newtag, asXml("html"))) return;
    if (ctxt->nameNr <= 0) {
        const xmlChar *html = intern(ctxt, asXml("html"), 4);
        if (html == nullptr || htmlNamePush(ctxt, html) < 0) return;
        startElement(ctxt, html, nullptr);
    }
    if (xmlStrEqual(newtag, asXml("body")) || xmlStrEqual(newtag, asXml("head"))) return;
    // With at most the html element open, these tags belong in a head. Deeper in the tree they
    // take the other branch, where an open head or body ends the matter.
    if (ctxt->nameNr <= 1 &&
        (xmlStrEqual(newtag, asXml("script")) || xmlStrEqual(newtag, asXml("style")) ||
         xmlStrEqual(newtag, asXml("meta")) || xmlStrEqual(newtag, asXml("link")) ||
         xmlStrEqual(newtag, asXml("title")) || xmlStrEqual(newtag, asXml("base")))) {
        // A head was opened earlier, perhaps closed since, and a second one is not implied.
        if (ctxt->html >= 3) return;
        const xmlChar *head = intern(ctxt, asXml("head"), 4);
        if (head == nullptr || htmlNamePush(ctxt, head) < 0) return;
        startElement(ctxt, head, nullptr);
    } else if (!xmlStrEqual(newtag, asXml("noframes")) && !xmlStrEqual(newtag, asXml("frame")) &&
               !xmlStrEqual(newtag, asXml("frameset"))) {
        if (ctxt->html >= 10) return;
        // Elements that autoClose left inside an open head stay there, so no body is opened
        // beneath it.
        for (int i = 0; i < ctxt->nameNr; i++)
            if (xmlStrEqual(ctxt->nameTab[i], asXml("body")) ||
                xmlStrEqual(ctxt->nameTab[i], asXml("head")))
                return;
        const xmlChar *body = intern(ctxt, asXml("body"), 4);
        if (body == nullptr || htmlNamePush(ctxt, body) < 0) return;
        startElement(ctxt, body, nullptr);
    }
}

void autoCloseOnClose(xmlParserCtxt *ctxt, const xmlChar *newtag) {
    // The first loop only decides, and the second closes. Nothing is closed until the matching
    // element is found with no element of higher priority above it, so an end tag that is kept out
    // leaves the stack untouched.
    int priority = htmltables::endPriorityOf(newtag);
    int i;
    for (i = ctxt->nameNr - 1; i >= 0; i--) {
        if (xmlStrEqual(newtag, ctxt->nameTab[i])) break;
        // A more important open element keeps the end tag out.
        if (htmltables::endPriorityOf(ctxt->nameTab[i]) > priority) return;
    }
    if (i < 0) return;
    // The first loop found newtag on the stack, which is what makes this loop end. The event goes
    // out before the pop, because ctxt->name changes with the pop.
    while (!xmlStrEqual(newtag, ctxt->name)) {
        const htmlElementInfo *info = htmlTagLookup(ctxt->name);
        if (info != nullptr && info->endTag == 3)
            parseErr(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s and %s\n",
                     newtag, ctxt->name);
        endElement(ctxt, ctxt->name);
        popName(ctxt);
    }
}

// Is the blank run text the tree should drop?
bool areBlanks(xmlParserCtxt *ctxt, const xmlChar *str, int len) {
    // True lets deliverText treat the run as ignorable. After the check for blanks the answer
    // depends on what follows the run, on the open element, and then on the last child already in
    // the tree.
    for (int j = 0; j < len; j++)
        if (!isBlank(str[j])) return false;
    if (atEnd(ctxt) || CUR(ctxt) == 0) return true;
    // When something other than a tag follows, the blanks belong to running text: in "a &amp; b"
    // the space before the reference is kept.
    if (CUR(ctxt) != '<') return false;
    if (ctxt->name == nullptr) return true;
    if (xmlStrEqual(ctxt->name, asXml("html")) || xmlStrEqual(ctxt->name, asXml("head"))) return true;
    if (xmlStrEqual(ctxt->name, asXml("body")) && ctxt->myDoc != nullptr) {
        // Under these two public identifiers, blanks directly inside body are dropped without
        // looking at its children.
        xmlDtd *dtd = xmlGetIntSubset(ctxt->myDoc);
        if (dtd != nullptr && dtd->ExternalID != nullptr &&
            (!xmlStrcasecmp(dtd->ExternalID, asXml("-//W3C//DTD HTML 4.01//EN")) ||
             !xmlStrcasecmp(dtd->ExternalID, asXml("-//W3C//DTD HTML 4//EN"))))
            return true;
    }
    // With no tree node to inspect, the blanks count as text.
    if (ctxt->node == nullptr) return false;
    xmlNode *last = xmlGetLastChild(ctxt->node);
    while (last != nullptr && last->type == XML_COMMENT_NODE) last = last->prev;
    // For a node with no children besides comments the open element decides whether blanks matter.
    // Otherwise the last child does: after text they are kept, and after an element it depends on
    // that element's name.
    if (last == nullptr) {
        if (ctxt->node->type != XML_ELEMENT_NODE && ctxt->node->content != nullptr) return false;
        if (htmltables::keepsBlanks(ctxt->name)) return false;
    } else if (xmlNodeIsText(last)) {
        return false;
    } else if (htmltables::keepsBlanks(last->name)) {
        return false;
    }
    return true;
}

// A literal quoted with ' or "; bad reports the first invalid byte.
xmlChar *parseLiteral(xmlParserCtxt *ctxt, bool pubid) {
    xmlChar q = CUR(ctxt);
    if (q != '"' && q != '\'') {
        parseErr(ctxt, XML_ERR_LITERAL_NOT_STARTED,
                 pubid ? "PubidLiteral \" or ' expected\n" : "SystemLiteral \" or ' expected\n",
                 nullptr, nullptr);
        return nullptr;
    }
    // From here on the cursor moves through the literal even if it turns out invalid. NULL can
    // therefore mean that no quote was found, that the literal was unfinished, too long or
    // invalid, or that memory ran out, each with a report.
    nextChar(ctxt);
    // Copied as read: the window may move under the literal (a character-set
    // switch at its first non-ASCII byte).
    Scratch buf;
    if (!buf.init(100)) {
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    size_t maxLength = (ctxt->options & XML_PARSE_HUGE) ? 10000000u : 50000u;
    bool bad = false;
    while (!atEnd(ctxt) && CUR(ctxt) != q && ctxt->instate != XML_PARSER_EOF) {
        int l = 0;
        int c = currentChar(ctxt, &l);
        if (l == 0) break;
        if (pubid ? !(c < 0x80 && (isLetter(c) || isDigit(c) ||
                                   std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr))
                  : (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)) {
            if (!bad)
                parseErrInt(ctxt, XML_ERR_INVALID_CHAR,
                            pubid ? "Invalid char in PubidLiteral 0x%X\n"
                                  : "Invalid char in SystemLiteral 0x%X\n",
                            c);
            bad = true;
        }
        if (!buf.reserve(5)) {
            xmlErrMemory(ctxt, nullptr);
            return nullptr;
        }
        buf.putChar(c);
        nextChar(ctxt);
        if (buf.len > maxLength) {
            parseErr(ctxt, XML_ERR_NAME_TOO_LONG, "name too long", nullptr, nullptr);
            return nullptr;
        }
    }
    if (atEnd(ctxt) || CUR(ctxt) != q) {
        parseErr(ctxt, XML_ERR_LITERAL_NOT_FINISHED,
                 pubid ? "Unfinished PubidLiteral\n" : "Unfinished SystemLiteral\n", nullptr,
                 nullptr);
        return nullptr;
    }
    nextChar(ctxt);
    // Tested after the closing quote has been stepped over, so the DOCTYPE goes on behind an
    // invalid literal instead of in its middle.
    if (bad) return nullptr;
    return buf.take();
}

xmlChar *parseExternalID(xmlParserCtxt *ctxt, xmlChar **publicID) {
    *publicID = nullptr;
    xmlChar *URI = nullptr;
    // The system identifier is returned and the public one comes back through publicID; the caller
    // frees both. With neither keyword, as in <!DOCTYPE html>, both stay NULL and nothing is
    // reported.
    if (upperIs(ctxt, "SYSTEM")) {
        skip(ctxt, 6);
        if (!isBlank(CUR(ctxt)))
            parseErr(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'SYSTEM'\n", nullptr,
                     nullptr);
        skipBlanks(ctxt);
        URI = parseLiteral(ctxt, false);
        if (URI == nullptr)
            parseErr(ctxt, XML_ERR_URI_REQUIRED, "htmlParseExternalID: SYSTEM, no URI\n", nullptr,
                     nullptr);
    } else if (upperIs(ctxt, "PUBLIC")) {
        skip(ctxt, 6);
        if (!isBlank(CUR(ctxt)))
            parseErr(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'PUBLIC'\n", nullptr,
                     nullptr);
        skipBlanks(ctxt);
        *publicID = parseLiteral(ctxt, true);
        if (*publicID == nullptr)
            parseErr(ctxt, XML_ERR_PUBID_REQUIRED,
                     "htmlParseExternalID: PUBLIC, no Public Identifier\n", nullptr, nullptr);
        skipBlanks(ctxt);
        // After PUBLIC the system identifier is optional, so it is tried only when a quote is in
        // sight and its absence is not reported. After SYSTEM it is required.
        if (CUR(ctxt) == '"' || CUR(ctxt) == '\'') URI = parseLiteral(ctxt, false);
    }
    return URI;
}

}  // namespace

void skipBlanks(xmlParserCtxt *ctxt) noexcept {
    while (!atEnd(ctxt) && isBlank(CUR(ctxt))) {
        xmlParserInput *in = ctxt->input;
        // The byte has to be looked at before cur moves, since a line feed advances the line and
        // any other blank the column.
        if (*in->cur == '\n')
            parser::advanceLine(in);
        else
            parser::advanceCol(in);
        in->cur++;
        // Refills as soon as the window is used up, so that the loop test sees further input and a
        // run of blanks may cross the end of a window.
        if (in->cur >= in->end) grow(ctxt);
    }
}

// Returns NULL on an empty stack, so callers need no check. ctxt->name follows the top of the
// stack, and the freed slot is cleared. The index is told last because popped expects the lowered
// nameNr.
const xmlChar *popName(xmlParserCtxt *ctxt) noexcept {
    if (ctxt->nameNr <= 0) return nullptr;
    ctxt->nameNr--;
    const xmlChar *ret = ctxt->nameTab[ctxt->nameNr];
    ctxt->nameTab[ctxt->nameNr] = nullptr;
    ctxt->name = ctxt->nameNr > 0 ? ctxt->nameTab[ctxt->nameNr - 1] : nullptr;
    if (OpenNames *names = OpenNames::of(ctxt)) names->popped(ctxt, ret);
    return ret;
}

int nodeInfoPush(xmlParserCtxt *ctxt, const xmlParserNodeInfo *value) noexcept {
    if (ctxt->nodeInfoNr >= ctxt->nodeInfoMax) {
        int newMax = ctxt->nodeInfoMax > 0 ? ctxt->nodeInfoMax * 2 : 10;
        if (newMax < ctxt->nodeInfoMax) {
            xmlErrMemory(ctxt, nullptr);
            return 0;
        }
        auto *tab = static_cast<xmlParserNodeInfo *>(xmlRealloc(
            ctxt->nodeInfoTab, static_cast<size_t>(newMax) * sizeof(xmlParserNodeInfo)));
        if (tab == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return 0;
        }
        ctxt->nodeInfoTab = tab;
        ctxt->nodeInfoMax = newMax;
    }
    ctxt->nodeInfoTab[ctxt->nodeInfoNr] = *value;
    // nodeInfo points into the table, which the reallocation above may have moved, so it is taken
    // afresh after the entry is stored.
    ctxt->nodeInfo = &ctxt->nodeInfoTab[ctxt->nodeInfoNr];
    return ctxt->nodeInfoNr++;
}

void nodeInfoPop(xmlParserCtxt *ctxt) noexcept {
    // An empty stack is left as it is, which lets parseEndTag call this without knowing whether
    // anything was pushed.
    if (ctxt->nodeInfoNr <= 0) return;
    ctxt->nodeInfoNr--;
    ctxt->nodeInfo = ctxt->nodeInfoNr > 0 ? &ctxt->nodeInfoTab[ctxt->nodeInfoNr - 1] : nullptr;
}

unsigned long cursorOffset(const xmlParserCtxt *ctxt) noexcept {
    const xmlParserInput *in = ctxt->input;
    // Adds the count kept in consumed to the place within the window: with consumed at 4096 and
    // the cursor 10 bytes past base the offset is 4106.
    return in->consumed + static_cast<unsigned long>(in->cur - in->base);
}

void autoCloseOnEnd(xmlParserCtxt *ctxt) noexcept {
    // Ends the open elements from the innermost outwards, so the events stay nested.
    while (ctxt->nameNr > 0) {
        endElement(ctxt, ctxt->name);
        popName(ctxt);
    }
}

void autoClose(xmlParserCtxt *ctxt, const xmlChar *newtag) noexcept {
    if (newtag == nullptr) {
        autoCloseOnEnd(ctxt);
        return;
    }
    // Only the top of the stack is tested, so the first element that the new tag does not close
    // also protects those beneath it.
    while (ctxt->name != nullptr && htmltables::startCloses(ctxt->name, newtag)) {
        endElement(ctxt, ctxt->name);
        popName(ctxt);
    }
}

void checkParagraph(xmlParserCtxt *ctxt) noexcept {
    const xmlChar *tag = ctxt->name;
    // Text with nothing open, or directly under html or head, is given a p. By default a document
    // that starts with "hello" gets html, body and p. Text directly in body passes unchanged.
    if (tag == nullptr ||
        (htmltables::omittedElements() &&
         (xmlStrEqual(tag, asXml("html")) || xmlStrEqual(tag, asXml("head"))))) {
        const xmlChar *p = intern(ctxt, asXml("p"), 1);
        if (p == nullptr) return;
        // The order matters: autoClose may end an open head, checkImplied then opens the body, and
        // the p goes on top of both.
        autoClose(ctxt, p);
        checkImplied(ctxt, p);
        if (htmlNamePush(ctxt, p) < 0) return;
        startElement(ctxt, p, nullptr);
    }
}

void deliverText(xmlParserCtxt *ctxt, const xmlChar *text, int len) noexcept {
    if (len <= 0) return;
    if (areBlanks(ctxt, text, len)) {
        // Blank runs skip checkParagraph, so line breaks between <html> and <head> do not open a
        // paragraph. keepBlanks merely chooses which event reports them.
        if (ctxt->keepBlanks) {
            characters(ctxt, text, len);
        } else if (saxOn(ctxt) && ctxt->sax->ignorableWhitespace != nullptr) {
            ctxt->sax->ignorableWhitespace(ctxt->userData, text, len);
        }
    } else {
        checkParagraph(ctxt);
        characters(ctxt, text, len);
    }
}

// A misplaced html or body tag lends the open element of its name the
// attributes that element lacks, as browsers do; what is set stays. Only a
// tree being built (its nodes on the node stack) receives them: an event
// consumer has seen the element start already, and a second start event
// would break the nesting.
void addMissingAttributes(xmlParserCtxt *ctxt, const xmlChar *name,
                          const xmlChar *const *atts) noexcept {
    xmlNode *target = nullptr;
    // Searches from the outermost node, so the first element of that name takes the attributes.
    for (int i = 0; i < ctxt->nodeNr && target == nullptr; i++) {
        xmlNode *node = ctxt->nodeTab[i];
        if (node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, name))
            target = node;
    }
    if (target == nullptr) return;
    for (int i = 0; atts[i] != nullptr; i += 2) {
        // An attribute already present wins: with <body class="a"> open, a later <body class="b"
        // id="x"> adds the id and leaves the class.
        if (xmlHasProp(target, atts[i]) != nullptr) continue;
        const xmlChar *value = atts[i + 1];
        // As the tree builder stores a boolean attribute written bare.
        if (value == nullptr && htmlIsBooleanAttr(atts[i])) value = atts[i];
        if (xmlNewProp(target, atts[i], value) == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
    }
}

// Returns 0 for an ordinary tag, 1 for a misplaced one that was discarded, and -1 when no tag
// could be read. The closing '>' or '/>' is left for the caller.
int parseStartTag(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || ctxt->input == nullptr) {
        parseErr(ctxt, XML_ERR_INTERNAL_ERROR, "htmlParseStartTag: context error\n", nullptr,
                 nullptr);
        return -1;
    }
    if (ctxt->instate == XML_PARSER_EOF) return -1;
    if (CUR(ctxt) != '<') return -1;
    skip(ctxt, 1);
    const xmlChar *name = parseHTMLName(ctxt);
    if (name == nullptr) {
        parseErr(ctxt, XML_ERR_NAME_REQUIRED, "htmlParseStartTag: invalid element name\n",
                 nullptr, nullptr);
        // The rest of the broken tag is dropped, but its '>' stays unread as it does after a good
        // tag.
        while (!atEnd(ctxt) && CUR(ctxt) != '>' && ctxt->instate != XML_PARSER_EOF)
            nextChar(ctxt);
        return -1;
    }
    bool meta = xmlStrEqual(name, asXml("meta"));
    // Elements that the new tag ends are closed first, so that checkImplied and the tests for
    // misplaced tags see the stack the tag will really stand on.
    autoClose(ctxt, name);
    checkImplied(ctxt, name);

    bool discard = false;
    if (ctxt->nameNr > 0 && xmlStrEqual(name, asXml("html"))) {
        parseErr(ctxt, XML_HTML_STRUCURE_ERROR, "htmlParseStartTag: misplaced <html> tag\n",
                 name, nullptr);
        discard = true;
        // depth counts discarded tags whose end tags are still expected. In
        // <html><body><html></html> the inner tag raises it to 1, and parseEndTag spends that on
        // the first </html> instead of closing the document.
        ctxt->depth++;
    }
    // A head is accepted when exactly one element is open, normally the html that checkImplied
    // adds when there was none.
    if (ctxt->nameNr != 1 && xmlStrEqual(name, asXml("head"))) {
        parseErr(ctxt, XML_HTML_STRUCURE_ERROR, "htmlParseStartTag: misplaced <head> tag\n",
                 name, nullptr);
        discard = true;
        ctxt->depth++;
    }
    if (xmlStrEqual(name, asXml("body"))) {
        for (int i = 0; i < ctxt->nameNr; i++) {
            if (xmlStrEqual(ctxt->nameTab[i], asXml("body"))) {
                parseErr(ctxt, XML_HTML_STRUCURE_ERROR,
                         "htmlParseStartTag: misplaced <body> tag\n", name, nullptr);
                discard = true;
                ctxt->depth++;
                break;
            }
        }
    }

    // The array belongs to the context and is reused from tag to tag. The locals mirror it and
    // must be written back whenever it is reallocated.
    const xmlChar **atts = ctxt->atts;
    int maxatts = ctxt->maxatts;
    int nbatts = 0;
    ostrel2::PairNameSet seen;
    skipBlanks(ctxt);
    while (!atEnd(ctxt) && CUR(ctxt) != '>' && !(CUR(ctxt) == '/' && NXT(ctxt, 1) == '>') &&
           ctxt->instate != XML_PARSER_EOF) {
        grow(ctxt);
        xmlChar *attvalue = nullptr;
        const xmlChar *attname = parseAttribute(ctxt, &attvalue);
        if (attname != nullptr) {
            // The first value of a repeated attribute stands; the later one is reported and freed
            // here because it never enters the array.
            if (seen.contains(atts, nbatts, attname)) {
                parseErr(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s redefined\n", attname,
                         nullptr);
                xmlFree(attvalue);
            } else {
                // Room is needed for the new pair and for two closing NULLs. The first 22 slots
                // hold ten attributes: with nbatts at 20 the sum is 24, so the eleventh doubles
                // the array to 44.
                if (atts == nullptr || nbatts + 4 > maxatts) {
                    int newMax = atts == nullptr ? 22 : maxatts * 2;
                    const xmlChar **n = nullptr;
                    if (newMax > maxatts &&
                        static_cast<size_t>(newMax) < SIZE_MAX / sizeof(xmlChar *))
                        n = static_cast<const xmlChar **>(xmlRealloc(
                            const_cast<xmlChar **>(atts),
                            static_cast<size_t>(newMax) * sizeof(xmlChar *)));
                    // A failed reallocation leaves the old array valid, so the tag goes on with
                    // the pairs gathered so far; the value in hand has no slot and is freed.
                    if (n == nullptr) {
                        xmlErrMemory(ctxt, nullptr);
                        xmlFree(attvalue);
                        break;
                    }
                    atts = n;
                    maxatts = newMax;
                    ctxt->atts = atts;
                    ctxt->maxatts = maxatts;
                }
                atts[nbatts++] = attname;
                atts[nbatts++] = attvalue;
                atts[nbatts] = nullptr;
                atts[nbatts + 1] = nullptr;
            }
        } else {
            xmlFree(attvalue);
            // Skip the bogus attribute up to the next blank or the tag end.
            while (!atEnd(ctxt) && !isBlank(CUR(ctxt)) && CUR(ctxt) != '>' &&
                   !(CUR(ctxt) == '/' && NXT(ctxt, 1) == '>') && ctxt->instate != XML_PARSER_EOF)
                nextChar(ctxt);
        }
        skipBlanks(ctxt);
    }

    // Runs before the start event and before the content after the tag is parsed, so a declared
    // encoding is acted on as early as possible.
    if (meta && nbatts != 0) checkMeta(ctxt, atts);
    if (discard && nbatts != 0 && ctxt->myDoc != nullptr &&
        (xmlStrEqual(name, asXml("html")) || xmlStrEqual(name, asXml("body"))))
        addMissingAttributes(ctxt, name, atts);
    if (!discard) {
        // No start event goes out unless the name is on the stack, since a later end event is
        // drawn from that stack. An element without attributes gets NULL instead of an empty list.
        if (htmlNamePush(ctxt, name) >= 0) startElement(ctxt, name, nbatts > 0 ? atts : nullptr);
    }
    // The values live only until here, so a SAX handler has to copy what it keeps. Names sit at
    // even places and belong to the dictionary. Clearing the slots leaves no stale pointers in the
    // reused array.
    if (atts != nullptr)
        for (int i = 1; i < nbatts; i += 2) {
            xmlFree(const_cast<xmlChar *>(atts[i]));
            atts[i] = nullptr;
        }
    return discard ? 1 : 0;
}

// Returns 1 only when the element named by the tag was closed. A stray, swallowed or blocked end
// tag gives 0.
int parseEndTag(xmlParserCtxt *ctxt) noexcept {
    if (CUR(ctxt) != '<' || NXT(ctxt, 1) != '/') {
        parseErr(ctxt, XML_ERR_LTSLASH_REQUIRED, "htmlParseEndTag: '</' not found\n", nullptr,
                 nullptr);
        return 0;
    }
    skip(ctxt, 2);
    const xmlChar *name = parseHTMLName(ctxt);
    if (name == nullptr) return 0;
    skipBlanks(ctxt);
    // Anything between the name and '>' is reported and skipped, so </p foo> still closes the p.
    if (atEnd(ctxt) || CUR(ctxt) != '>') {
        parseErr(ctxt, XML_ERR_GT_REQUIRED, "End tag : expected '>'\n", nullptr, nullptr);
        while (!atEnd(ctxt) && CUR(ctxt) != '>' && ctxt->instate != XML_PARSER_EOF)
            nextChar(ctxt);
    }
    if (!atEnd(ctxt) && CUR(ctxt) == '>') skip(ctxt, 1);

    // This is the end tag of a discarded start tag, so it is counted off and the stack is left
    // alone.
    if (ctxt->depth > 0 && (xmlStrEqual(name, asXml("html")) || xmlStrEqual(name, asXml("body")) ||
                            xmlStrEqual(name, asXml("head")))) {
        ctxt->depth--;
        return 0;
    }
    int i = ctxt->nameNr - 1;
    // On a deep stack the counts are asked first. They can only rule a name out: if they say it
    // may be open, or could not be set up, the scan below decides.
    if (ctxt->nameNr > kNameIndexLinearLimit) {
        OpenNames *names = OpenNames::of(ctxt);
        if (names == nullptr) names = OpenNames::attach(ctxt);
        if (names != nullptr && !names->mayBeOpen(ctxt, name)) i = -1;
    }
    for (; i >= 0; i--)
        if (xmlStrEqual(name, ctxt->nameTab[i])) break;
    if (i < 0) {
        parseErr(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Unexpected end tag : %s\n", name, nullptr);
        return 0;
    }
    autoCloseOnClose(ctxt, name);
    // A different name on top means autoCloseOnClose met an element of higher priority and closed
    // nothing. The mismatch is reported and the end tag has no further effect.
    if (ctxt->name != nullptr && !xmlStrEqual(ctxt->name, name)) {
        parseErr(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s and %s\n",
                 name, ctxt->name);
    }
    if (ctxt->name != nullptr && xmlStrEqual(ctxt->name, name)) {
        endElement(ctxt, name);
        nodeInfoPop(ctxt);
        popName(ctxt);
        return 1;
    }
    return 0;
}

namespace {

// Text is delivered in pieces of this many bytes (and one character more).
constexpr int kTextChunk = 1000;

// Appends c to a text buffer of kTextChunk bytes and a spare character, or
// reports it when it is no XML character, and steps over it; true when the
// buffer is full.
bool appendTextChar(xmlParserCtxt *ctxt, xmlChar *buf, int &nbchar, int c) {
    // There are fewer than kTextChunk bytes in the buffer on entry, so at most 999 plus the four
    // bytes of a UTF-8 character gives 1003, within the 1006 that both callers provide.
    if (isXmlCharValue(c)) {
        if (c < 0x80)
            buf[nbchar++] = static_cast<xmlChar>(c);
        else
            nbchar += xmlCopyCharMultiByte(buf + nbchar, c);
    } else {
        parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "Invalid char in CDATA 0x%X\n", c);
    }
    // An invalid character is stepped over as well, since otherwise the caller's loop would meet
    // it again.
    nextChar(ctxt);
    return nbchar >= kTextChunk;
}

}  // namespace

void parseScript(xmlParserCtxt *ctxt, bool partial) noexcept {
    xmlChar buf[kTextChunk + 6];
    int nbchar = 0;
    // Raw text goes out as CDATA if a handler for that is set and as characters otherwise. The
    // count is not reset here, so the loop has to do it after a flush.
    auto flush = [&]() {
        if (nbchar == 0 || !saxOn(ctxt)) return;
        if (ctxt->sax->cdataBlock != nullptr)
            ctxt->sax->cdataBlock(ctxt->userData, buf, nbchar);
        else if (ctxt->sax->characters != nullptr)
            ctxt->sax->characters(ctxt->userData, buf, nbchar);
    };
    int l = 0;
    int c = currentChar(ctxt, &l);
    while (l > 0 && ctxt->instate != XML_PARSER_EOF) {
        // With more input still to come, '<' and fewer than two bytes after it cannot be told from
        // an end tag. They stay unread for the next call.
        if (partial && c == '<' && ctxt->input->end - ctxt->input->cur < 3) break;
        if (c == '<' && NXT(ctxt, 1) == '/') {
            // In recovery the content ends only at "</" followed by the open element's name in any
            // case, so "</b>" inside a script is reported and kept as text. Otherwise "</" and any
            // letter ends it.
            if (ctxt->recovery) {
                int n = xmlStrlen(ctxt->name);
                // The whole name must be in the window before it is compared; a partial one waits
                // for more input.
                if (partial && ctxt->input->end - ctxt->input->cur < n + 2) break;
                if (xmlStrncasecmp(ctxt->name, ctxt->input->cur + 2, n) == 0) break;
                parseErr(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Element %s embeds close tag\n",
                         ctxt->name, nullptr);
            } else if (isLetter(NXT(ctxt, 2))) {
                break;
            }
        }
        if (appendTextChar(ctxt, buf, nbchar, c)) {
            flush();
            nbchar = 0;
        }
        c = currentChar(ctxt, &l);
    }
    flush();
}

void parseCharData(xmlParserCtxt *ctxt) noexcept {
    xmlChar buf[kTextChunk + 6];
    int nbchar = 0;
    int l = 0;
    int c = currentChar(ctxt, &l);
    while (l > 0 && c != '<' && c != '&' && ctxt->instate != XML_PARSER_EOF) {
        if (appendTextChar(ctxt, buf, nbchar, c)) {
            // A long run is delivered in pieces, and the test for blanks is made on each piece by
            // itself.
            deliverText(ctxt, buf, nbchar);
            nbchar = 0;
        }
        c = currentChar(ctxt, &l);
    }
    // Whatever is left goes out here; with nothing gathered deliverText returns at once.
    deliverText(ctxt, buf, nbchar);
}

void parseReference(xmlParserCtxt *ctxt) noexcept {
    if (CUR(ctxt) != '&') return;
    xmlChar out[8];
    if (NXT(ctxt, 1) == '#') {
        int c = htmlParseCharRef(ctxt);
        // An invalid reference has been reported and yields no text, not even an implied
        // paragraph.
        if (c == 0) return;
        int n = xmlCopyCharMultiByte(out, c);
        // Decoded characters bypass the blank test in deliverText, so a space written as &#32;
        // counts as text and opens a paragraph where one is needed.
        checkParagraph(ctxt);
        characters(ctxt, out, n);
        return;
    }
    const xmlChar *name = nullptr;
    const htmlEntityInfo *ent = htmlParseEntityRef(ctxt, &name);
    if (name == nullptr) {
        checkParagraph(ctxt);
        characters(ctxt, asXml("&"), 1);
        return;
    }
    // The reference is passed on as written. For "&foo;" the events carry "&" and "foo", and the
    // ';' still in the input follows as ordinary text.
    if (ent == nullptr || ent->value == 0) {
        checkParagraph(ctxt);
        characters(ctxt, asXml("&"), 1);
        characters(ctxt, name, xmlStrlen(name));
        return;
    }
    int n = xmlCopyCharMultiByte(out, static_cast<int>(ent->value));
    checkParagraph(ctxt);
    characters(ctxt, out, n);
}

void parseComment(xmlParserCtxt *ctxt) noexcept {
    if (CUR(ctxt) != '<' || NXT(ctxt, 1) != '!' || NXT(ctxt, 2) != '-' || NXT(ctxt, 3) != '-')
        return;
    // The state is put back on the ways out below, but only if it is still XML_PARSER_COMMENT, so
    // that a stop signalled meanwhile by XML_PARSER_EOF is not undone.
    xmlParserInputState state = ctxt->instate;
    ctxt->instate = XML_PARSER_COMMENT;
    skip(ctxt, 4);
    Scratch buf;
    if (!buf.init(100)) {
        xmlErrMemory(ctxt, "buffer allocation failed\n");
        if (ctxt->instate == XML_PARSER_COMMENT) ctxt->instate = state;
        return;
    }
    size_t maxLength = (ctxt->options & XML_PARSE_HUGE) ? 1000000000u : 10000000u;
    bool done = false;
    // <!--> and <!---> are reported but count as complete, and an empty comment is delivered.
    if (CUR(ctxt) == '>') {
        parseErr(ctxt, XML_ERR_COMMENT_ABRUPTLY_ENDED, "Comment abruptly ended", nullptr, nullptr);
        skip(ctxt, 1);
        done = true;
    } else if (CUR(ctxt) == '-' && NXT(ctxt, 1) == '>') {
        parseErr(ctxt, XML_ERR_COMMENT_ABRUPTLY_ENDED, "Comment abruptly ended", nullptr, nullptr);
        skip(ctxt, 2);
        done = true;
    }
    while (!done) {
        int l = 0;
        int q = currentChar(ctxt, &l);
        if (l == 0 || ctxt->instate == XML_PARSER_EOF) break;
        // Two hyphens end the comment only before '>' or "!>". Elsewhere they are content, and
        // just one is consumed per pass, so "--->" ends correctly with one hyphen kept.
        if (q == '-' && NXT(ctxt, 1) == '-') {
            if (NXT(ctxt, 2) == '>') {
                skip(ctxt, 3);
                done = true;
                break;
            }
            if (NXT(ctxt, 2) == '!' && NXT(ctxt, 3) == '>') {
                parseErr(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment incorrectly closed by '--!>'",
                         nullptr, nullptr);
                skip(ctxt, 4);
                done = true;
                break;
            }
        }
        if (!buf.reserve(5)) {
            xmlErrMemory(ctxt, "growing buffer failed\n");
            if (ctxt->instate == XML_PARSER_COMMENT) ctxt->instate = state;
            return;
        }
        if (isXmlCharValue(q))
            buf.putChar(q);
        else
            parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "Invalid char in comment 0x%X\n", q);
        nextChar(ctxt);
        // An overlong comment is given up without an event, with the cursor left inside it.
        if (buf.len > maxLength) {
            parseErr(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "comment too long", nullptr, nullptr);
            if (ctxt->instate == XML_PARSER_COMMENT) ctxt->instate = state;
            return;
        }
    }
    // Terminated before the outcome is checked, because the report on an unfinished comment prints
    // the start of the text too.
    buf.data[buf.len] = 0;
    if (ctxt->instate == XML_PARSER_COMMENT) ctxt->instate = state;
    if (!done) {
        parseErr(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment not terminated \n<!--%.50s\n",
                 buf.data, nullptr);
        return;
    }
    if (saxOn(ctxt) && ctxt->sax->comment != nullptr) ctxt->sax->comment(ctxt->userData, buf.data);
}

void parsePI(xmlParserCtxt *ctxt) noexcept {
    if (CUR(ctxt) != '<' || NXT(ctxt, 1) != '?') return;
    skip(ctxt, 2);
    const xmlChar *target = parseName(ctxt);
    if (target == nullptr) {
        parseErr(ctxt, XML_ERR_PI_NOT_STARTED, "PI is not started correctly", nullptr, nullptr);
        return;
    }
    auto deliver = [&](const xmlChar *data) {
        if (saxOn(ctxt) && ctxt->sax->processingInstruction != nullptr)
            ctxt->sax->processingInstruction(ctxt->userData, target, data);
    };
    // A target directly followed by '>' has no data, which the handler sees as NULL rather than an
    // empty string.
    if (CUR(ctxt) == '>') {
        skip(ctxt, 1);
        deliver(nullptr);
        return;
    }
    Scratch buf;
    if (!buf.init(100)) {
        xmlErrMemory(ctxt, nullptr);
        return;
    }
    if (!isBlank(CUR(ctxt)))
        parseErr(ctxt, XML_ERR_SPACE_REQUIRED, "ParsePI: PI %s space expected\n", target, nullptr);
    skipBlanks(ctxt);
    size_t maxLength = (ctxt->options & XML_PARSE_HUGE) ? 1000000000u : 10000000u;
    int l = 0;
    int c = currentChar(ctxt, &l);
    // The instruction ends at the first '>', as HTML has it, and a '?' before that is data: <?php
    // x ?> gives the target "php" and the data "x ?".
    while (l > 0 && c != '>' && ctxt->instate != XML_PARSER_EOF) {
        if (!buf.reserve(5)) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        if (isXmlCharValue(c))
            buf.putChar(c);
        else
            parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "Invalid char in processing instruction 0x%X\n",
                        c);
        nextChar(ctxt);
        if (buf.len > maxLength) {
            parseErr(ctxt, XML_ERR_PI_NOT_FINISHED, "PI %s too long", target, nullptr);
            return;
        }
        c = currentChar(ctxt, &l);
    }
    if (l == 0 || c != '>') {
        parseErr(ctxt, XML_ERR_PI_NOT_FINISHED, "ParsePI: PI %s never end ...\n", target, nullptr);
        return;
    }
    skip(ctxt, 1);
    buf.data[buf.len] = 0;
    deliver(buf.data);
}

void parseDocTypeDecl(xmlParserCtxt *ctxt) noexcept {
    // Steps over the nine bytes of "<!DOCTYPE" unchecked, so the caller must have recognised them.
    skip(ctxt, 9);
    skipBlanks(ctxt);
    const xmlChar *name = parseName(ctxt);
    if (name == nullptr)
        parseErr(ctxt, XML_ERR_NAME_REQUIRED, "htmlParseDocTypeDecl : no DOCTYPE name !\n",
                 nullptr, nullptr);
    skipBlanks(ctxt);
    xmlChar *externalID = nullptr;
    xmlChar *URI = parseExternalID(ctxt, &externalID);
    skipBlanks(ctxt);
    // Whatever follows the identifiers, including an internal subset in brackets, is skipped up to
    // the first '>'.
    if (atEnd(ctxt) || CUR(ctxt) != '>') {
        parseErr(ctxt, XML_ERR_DOCTYPE_NOT_FINISHED, "DOCTYPE improperly terminated\n", nullptr,
                 nullptr);
        while (!atEnd(ctxt) && CUR(ctxt) != '>' && ctxt->instate != XML_PARSER_EOF)
            nextChar(ctxt);
    }
    if (!atEnd(ctxt) && CUR(ctxt) == '>') skip(ctxt, 1);
    // The event is sent even after errors, so the name and both identifiers may be NULL. The
    // identifiers are freed right after it, and a handler must copy them to keep them.
    if (saxOn(ctxt) && ctxt->sax->internalSubset != nullptr)
        ctxt->sax->internalSubset(ctxt->userData, name, externalID, URI);
    xmlFree(URI);
    xmlFree(externalID);
}

void addDefaultDoctype(xmlParserCtxt *ctxt) noexcept {
    // A document type the page declared is kept; the default is added only to an existing document
    // without one, and not when the option forbids it.
    if (ctxt->options & HTML_PARSE_NODEFDTD) return;
    if (ctxt->myDoc == nullptr) return;
    if (xmlGetIntSubset(ctxt->myDoc) != nullptr) return;
    ctxt->myDoc->intSubset =
        xmlCreateIntSubset(ctxt->myDoc, asXml("html"), asXml(kDefaultPublicId), asXml(kDefaultSystemId));
}

}  // namespace ostrel2::html

using namespace ostrel2::html;

extern "C" {

// Returns the code point, or 0 after a report. For "&#x41;" val goes from 4 to 4 * 16 + 1 = 65,
// the letter A. A reference without digits leaves val at 0, which is no XML character and is
// rejected at the end.
int htmlParseCharRef(htmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) {
        parseErr(ctxt, XML_ERR_INTERNAL_ERROR, "htmlParseCharRef: context error\n", nullptr,
                 nullptr);
        return 0;
    }
    int val = 0;
    if (CUR(ctxt) == '&' && NXT(ctxt, 1) == '#' && (NXT(ctxt, 2) == 'x' || NXT(ctxt, 2) == 'X')) {
        skip(ctxt, 3);
        while (CUR(ctxt) != ';') {
            int c = CUR(ctxt);
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else {
                // The offending character stays unread and the digits so far still count, so "&#65
                // b" gives A after the report.
                parseErr(ctxt, XML_ERR_INVALID_HEX_CHARREF, "htmlParseCharRef: missing semicolon\n",
                         nullptr, nullptr);
                break;
            }
            // Once val has passed 0x10FFFF it stops growing, so a long run of digits cannot
            // overflow the int. The digits are still consumed, and the value is later refused as
            // too large.
            if (val <= 0x10FFFF) val = val * 16 + d;
            skip(ctxt, 1);
        }
        if (CUR(ctxt) == ';') skip(ctxt, 1);
    } else if (CUR(ctxt) == '&' && NXT(ctxt, 1) == '#') {
        skip(ctxt, 2);
        while (CUR(ctxt) != ';') {
            int c = CUR(ctxt);
            if (!isDigit(c)) {
                parseErr(ctxt, XML_ERR_INVALID_DEC_CHARREF, "htmlParseCharRef: missing semicolon\n",
                         nullptr, nullptr);
                break;
            }
            if (val <= 0x10FFFF) val = val * 10 + (c - '0');
            skip(ctxt, 1);
        }
        if (CUR(ctxt) == ';') skip(ctxt, 1);
    } else {
        parseErr(ctxt, XML_ERR_INVALID_CHARREF, "htmlParseCharRef: invalid value\n", nullptr,
                 nullptr);
    }
    if (isXmlCharValue(val)) return val;
    if (val >= 0x110000)
        parseErr(ctxt, XML_ERR_INVALID_CHAR, "htmlParseCharRef: value too large\n", nullptr,
                 nullptr);
    else
        parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "htmlParseCharRef: invalid xmlChar value %d\n",
                    val);
    return 0;
}

// The name comes back through str even when the result is NULL, so callers can write an unknown
// reference out again. If that is NULL too, no name was read, though the '&' has been consumed.
const htmlEntityInfo *htmlParseEntityRef(htmlParserCtxtPtr ctxt, const xmlChar **str) {
    if (str != nullptr) *str = nullptr;
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    if (CUR(ctxt) != '&') return nullptr;
    skip(ctxt, 1);
    const xmlChar *name = parseName(ctxt);
    if (name == nullptr) {
        parseErr(ctxt, XML_ERR_NAME_REQUIRED, "htmlParseEntityRef: no name\n", nullptr, nullptr);
        return nullptr;
    }
    grow(ctxt);
    if (str != nullptr) *str = name;
    // Without its semicolon even a known name is not decoded.
    if (CUR(ctxt) != ';') {
        parseErr(ctxt, XML_ERR_ENTITYREF_SEMICOL_MISSING, "htmlParseEntityRef: expecting ';'\n",
                 name, nullptr);
        return nullptr;
    }
    const htmlEntityInfo *ent = htmlEntityLookup(name);
    // The ';' is consumed only for a known entity; otherwise it stays in the input as text.
    if (ent != nullptr) skip(ctxt, 1);
    return ent;
}

}  // extern "C"
