// Entity declarations, the predefined entities, entity tables and the text
// escapers.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/buffer.h>
#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/chars_internal.h"
#include "core/prelude_internal.h"
#include "tree/entities_internal.h"
#include "tree/tree_internal.h"

namespace chars = ostrel2::chars;

namespace {

// ---- Predefined entities ----------------------------------------------------

// The five records are process-wide and never freed. Their strings live in
// static arrays so the records can hand out the non-const pointers the
// public layout asks for; nothing in the library writes through them.
xmlChar ltChar[] = "<";
xmlChar gtChar[] = ">";
xmlChar ampChar[] = "&";
xmlChar aposChar[] = "'";
xmlChar quotChar[] = "\"";

const xmlChar ltName[] = "lt";
const xmlChar gtName[] = "gt";
const xmlChar ampName[] = "amp";
const xmlChar aposName[] = "apos";
const xmlChar quotName[] = "quot";

// Builds a record whose remaining fields, among them doc, parent and the list links, are zero.
// Being constexpr with static arrays as arguments, it lets the five records be initialized at
// compile time, so they are ready before any dynamic initializer runs.
constexpr xmlEntity predefined(const xmlChar *name, xmlChar *text) {
    xmlEntity e{};
    e.type = XML_ENTITY_DECL;
    e.name = name;
    e.orig = text;
    e.content = text;
    e.length = 1;
    e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    return e;
}

xmlEntity entityLt = predefined(ltName, ltChar);
xmlEntity entityGt = predefined(gtName, gtChar);
xmlEntity entityAmp = predefined(ampName, ampChar);
xmlEntity entityApos = predefined(aposName, aposChar);
xmlEntity entityQuot = predefined(quotName, quotChar);

// Identity is decided by address, not by name or etype: a user's own declaration of "lt" in a DTD
// is an ordinary heap record and has to be freed like any other.
bool isPredefinedRecord(const xmlEntity *e) noexcept {
    return e == &entityLt || e == &entityGt || e == &entityAmp || e == &entityApos ||
           e == &entityQuot;
}

using ostrel2::asChars;

// ---- Errors -----------------------------------------------------------------

void entityError(int code, const char *msg) noexcept {
    __xmlSimpleError(XML_FROM_TREE, code, nullptr, msg, nullptr);
}

// ---- Records ----------------------------------------------------------------

xmlChar *copyOrNull(const xmlChar *s, bool &failed) noexcept {
    // A NULL source is a legitimate absent value and leaves failed alone. The flag is only ever
    // set here, so a caller can make several copies in a row and test it once at the end.
    if (s == nullptr) return nullptr;
    xmlChar *c = xmlStrdup(s);
    if (c == nullptr) failed = true;
    return c;
}

// Length of an entity's content for its int field; the value of a string
// longer than INT_MAX is recorded as INT_MAX (no such entity comes from the
// parser, whose limits are far lower).
int contentLength(const xmlChar *s) noexcept {
    if (s == nullptr) return 0;
    size_t n = std::strlen(asChars(s));
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Allocates and fills a record; the name is interned in dict when one is
// given. NULL (after a report) on allocation failure.
xmlEntityPtr createEntity(xmlDictPtr dict, const xmlChar *name, int type,
                          const xmlChar *ExternalID, const xmlChar *SystemID,
                          const xmlChar *content) noexcept {
    auto *ent = static_cast<xmlEntityPtr>(xmlMalloc(sizeof(xmlEntity)));
    if (ent == nullptr) {
        ostrel2::treeReportNoMemory("xmlCreateEntity: malloc failed");
        return nullptr;
    }
    // Zeroing gives the record no document, no parent and no children, so fields not set below can
    // be tested by the teardown code.
    std::memset(ent, 0, sizeof(*ent));
    ent->type = XML_ENTITY_DECL;
    ent->etype = static_cast<xmlEntityType>(type);
    bool failed = false;
    // An interned name belongs to the dictionary, a duplicated one to the record. Whoever frees
    // the record must tell the two apart, which destroyEntity does through ent->doc; the caller
    // therefore has to set doc to the document whose dictionary was passed here.
    if (dict != nullptr)
        ent->name = xmlDictLookup(dict, name, -1);
    else
        ent->name = xmlStrdup(name);
    if (ent->name == nullptr) failed = true;
    ent->ExternalID = copyOrNull(ExternalID, failed);
    ent->SystemID = copyOrNull(SystemID, failed);
    ent->content = copyOrNull(content, failed);
    ent->length = ent->content != nullptr ? contentLength(ent->content) : 0;
    if (failed) {
        // The record holds no document yet: the dictionary decides alone.
        if (ent->name != nullptr && (dict == nullptr || !xmlDictOwns(dict, ent->name)))
            xmlFree(const_cast<xmlChar *>(ent->name));
        xmlFree(const_cast<xmlChar *>(ent->ExternalID));
        xmlFree(const_cast<xmlChar *>(ent->SystemID));
        xmlFree(ent->content);
        xmlFree(ent);
        ostrel2::treeReportNoMemory("xmlCreateEntity: malloc failed");
        return nullptr;
    }
    return ent;
}

// Adapter for the hash table's callback signature; the key is ignored, as the record carries its
// own name.
void entityTableDeallocator(void *payload, const xmlChar *) {
    ostrel2::destroyEntity(static_cast<xmlEntityPtr>(payload));
}

// The name of a predefined entity with the character it stands for, or 0.
int predefinedChar(const xmlChar *name) noexcept {
    // For "lt" this gives '<', that is 60. The result 0 is free to mean "not predefined" because
    // no predefined entity stands for a NUL.
    const xmlEntity *e = xmlGetPredefinedEntity(name);
    return e != nullptr ? e->content[0] : 0;
}

bool isHexDigit(xmlChar c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a byte that isHexDigit accepted; anything else would fall into the upper-case branch and
// give a meaningless number. 'C' gives 12.
int hexValue(xmlChar c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A redeclaration of a predefined entity is accepted only when it stands
// for the same character: the character itself (for the three that may
// appear literally in an entity value) or a two-digit character reference.
bool validPredefinedRedeclaration(int c, int type, const xmlChar *content) noexcept {
    // The external kinds are refused outright, since their replacement text is not in the
    // declaration.
    if (type != XML_INTERNAL_GENERAL_ENTITY || content == nullptr) return false;
    if ((c == '"' || c == '\'' || c == '>') && content[0] == c && content[1] == 0) return true;
    // The tests run left to right and stop at the first mismatch, so a short string is never read
    // past its NUL. The literal "<" and "&" fail here, as only the three characters above may
    // stand bare.
    if (content[0] != '&' || content[1] != '#') return false;
    if (content[2] == 'x') {
        // For '<' (60), "&#x3C;" passes as 3 * 16 + 12 = 60. The digit count is fixed at two, so
        // "&#x03C;" is refused although it names the same character.
        return isHexDigit(content[3]) && isHexDigit(content[4]) && content[5] == ';' &&
               content[6] == 0 && hexValue(content[3]) * 16 + hexValue(content[4]) == c;
    }
    // The decimal form works the same way: "&#60;" gives 6 * 10 + 0 = 60, while "&#060;" fails
    // because content[4] is '0' and not ';'.
    return content[2] >= '0' && content[2] <= '9' && content[3] >= '0' && content[3] <= '9' &&
           content[4] == ';' && content[5] == 0 &&
           (content[2] - '0') * 10 + (content[3] - '0') == c;
}

// Declares an entity in one of the DTD's tables; NULL on any refusal.
xmlEntityPtr addEntity(xmlDtdPtr dtd, const xmlChar *name, int type, const xmlChar *ExternalID,
                       const xmlChar *SystemID, const xmlChar *content) noexcept {
    if (dtd == nullptr || name == nullptr) return nullptr;
    void **slot;
    switch (type) {
    case XML_INTERNAL_GENERAL_ENTITY:
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY: {
        // Only general entities are checked against the predefined names. Parameter entities live
        // in a table of their own and are referenced with '%', so one called "lt" hides nothing.
        int c = predefinedChar(name);
        if (c != 0 && !validPredefinedRedeclaration(c, type, content)) {
            __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_TREE,
                            XML_ERR_ENTITY_PROCESSING, XML_ERR_WARNING, nullptr, 0, asChars(name),
                            nullptr, nullptr, 0, 0,
                            "xmlAddEntity: invalid redeclaration of predefined entity '%s'",
                            asChars(name));
            return nullptr;
        }
        slot = &dtd->entities;
        break;
    }
    case XML_INTERNAL_PARAMETER_ENTITY:
    case XML_EXTERNAL_PARAMETER_ENTITY:
        slot = &dtd->pentities;
        break;
    default:
        return nullptr;
    }
    xmlDictPtr dict = dtd->doc != nullptr ? dtd->doc->dict : nullptr;
    // Tables are created on the first declaration, which is why the lookups accept a NULL table.
    // It shares the document's dictionary, and it stays on the DTD even if the record below cannot
    // be made.
    if (*slot == nullptr) {
        *slot = xmlHashCreateDict(0, dict);
        if (*slot == nullptr) return nullptr;
    }
    xmlEntityPtr ent = createEntity(dict, name, type, ExternalID, SystemID, content);
    if (ent == nullptr) return nullptr;
    // This has to come before the insertion: if the name is already taken, destroyEntity reads the
    // dictionary from ent->doc to decide whether the name may be freed. Without it an interned
    // name would be passed to xmlFree.
    ent->doc = dtd->doc;
    if (xmlHashAddEntry(static_cast<xmlHashTablePtr>(*slot), name, ent) != 0) {
        // The first declaration wins, silently.
        ostrel2::destroyEntity(ent);
        return nullptr;
    }
    return ent;
}

// Links a declared entity as the last child of its DTD.
void appendToDtd(xmlDtdPtr dtd, xmlEntityPtr ent) noexcept {
    // Expects a record that is in no list yet, since its old links are overwritten. The casts work
    // because an entity begins with the same linking fields as a node, so it can sit among the
    // DTD's other declarations.
    ent->parent = dtd;
    ent->doc = dtd->doc;
    ent->next = nullptr;
    ent->prev = dtd->last;
    // An empty list has no last child, so the new record also becomes the first. The last pointer
    // is moved only afterwards, because the old one is still needed to hook the record on.
    if (dtd->last == nullptr) {
        dtd->children = reinterpret_cast<xmlNodePtr>(ent);
    } else {
        dtd->last->next = reinterpret_cast<xmlNodePtr>(ent);
    }
    dtd->last = reinterpret_cast<xmlNodePtr>(ent);
}

// Common path of xmlAddDocEntity and xmlAddDtdEntity. A missing document or subset is reported as
// an error; the subset is not created on demand.
xmlEntityPtr addToSubset(xmlDocPtr doc, bool internal, const xmlChar *name, int type,
                         const xmlChar *ExternalID, const xmlChar *SystemID,
                         const xmlChar *content) noexcept {
    if (doc == nullptr) {
        entityError(XML_DTD_NO_DOC, internal ? "xmlAddDocEntity: document is NULL"
                                             : "xmlAddDtdEntity: document is NULL");
        return nullptr;
    }
    xmlDtdPtr dtd = internal ? doc->intSubset : doc->extSubset;
    if (dtd == nullptr) {
        entityError(XML_DTD_NO_DTD, internal
                                        ? "xmlAddDocEntity: document without internal subset"
                                        : "xmlAddDtdEntity: document without external subset");
        return nullptr;
    }
    xmlEntityPtr ent = addEntity(dtd, name, type, ExternalID, SystemID, content);
    // Only a record that made it into the table is linked as a child. From here on the DTD refers
    // to it twice, by table and by list, and xmlFreeEntity has to undo both.
    if (ent != nullptr) appendToDtd(dtd, ent);
    return ent;
}

xmlEntityPtr lookup(void *table, const xmlChar *name) noexcept {
    // Covers a DTD that has not declared any entity of this kind, whose table pointer is still
    // NULL.
    if (table == nullptr || name == nullptr) return nullptr;
    return static_cast<xmlEntityPtr>(xmlHashLookup(static_cast<xmlHashTablePtr>(table), name));
}

// ---- Copies -----------------------------------------------------------------

xmlEntityPtr copyEntity(const xmlEntity *src) noexcept {
    // Makes a detached copy: document, parent, siblings and children are not carried over. The
    // name is duplicated even if the source's was interned, which fits a record without a
    // document, whose name destroyEntity frees directly.
    auto *ent = static_cast<xmlEntityPtr>(xmlMalloc(sizeof(xmlEntity)));
    if (ent == nullptr) {
        ostrel2::treeReportNoMemory("xmlCopyEntity:: malloc failed");
        return nullptr;
    }
    std::memset(ent, 0, sizeof(*ent));
    ent->type = XML_ENTITY_DECL;
    ent->etype = src->etype;
    bool failed = false;
    ent->name = copyOrNull(src->name, failed);
    ent->ExternalID = copyOrNull(src->ExternalID, failed);
    ent->SystemID = copyOrNull(src->SystemID, failed);
    ent->content = copyOrNull(src->content, failed);
    ent->orig = copyOrNull(src->orig, failed);
    ent->URI = copyOrNull(src->URI, failed);
    ent->length = contentLength(ent->content);
    if (failed) {
        // Every field was zeroed or copied by now, so the ordinary teardown can release a
        // half-filled record.
        ostrel2::destroyEntity(ent);
        ostrel2::treeReportNoMemory("xmlCopyEntity:: malloc failed");
        return nullptr;
    }
    return ent;
}

// What copyOne needs from one scan call to the next: the table being filled and whether an entry
// was lost.
struct CopyState {
    xmlHashTablePtr copy;
    bool failed;
};

void copyOne(void *payload, void *data, const xmlChar *name) {
    auto *st = static_cast<CopyState *>(data);
    // The scan goes on over the remaining entries after a failure, so each later call returns at
    // once instead of allocating more.
    if (st->failed) return;
    xmlEntityPtr c = copyEntity(static_cast<const xmlEntity *>(payload));
    if (c == nullptr) {
        st->failed = true;
        return;
    }
    // The new table takes the copy over only on success; a refused copy still belongs to this
    // function.
    if (xmlHashAddEntry(st->copy, name, c) != 0) {
        ostrel2::destroyEntity(c);
        st->failed = true;
    }
}

// ---- Declarations as DTD text -----------------------------------------------

void writeExternalId(xmlBufferPtr buf, const xmlEntity *ent) noexcept {
    // With a public identifier the result is ' PUBLIC "p" "s"', without one ' SYSTEM "s"'. The
    // system identifier is written in both cases.
    if (ent->ExternalID != nullptr) {
        xmlBufferWriteChar(buf, " PUBLIC ");
        xmlBufferWriteQuotedString(buf, ent->ExternalID);
        xmlBufferWriteChar(buf, " ");
    } else {
        xmlBufferWriteChar(buf, " SYSTEM ");
    }
    xmlBufferWriteQuotedString(buf, ent->SystemID);
}

// An entity value: quoted as is, except that a value holding '%' is written
// with its percent signs (and double quotes) as references, since a bare
// '%' would start a parameter-entity reference when read back.
void dumpEntityValue(xmlBufferPtr buf, const xmlChar *content) noexcept {
    if (content == nullptr || std::strchr(asChars(content), '%') == nullptr) {
        xmlBufferWriteQuotedString(buf, content);
        return;
    }
    xmlBufferCCat(buf, "\"");
    // run marks the first byte not written yet and cur the one being examined; plain bytes gather
    // between them and go out in one piece. The value a%b"c comes out as "a&#x25;b&quot;c", with
    // the surrounding quotes. Double quotes must be escaped because this branch fixes the
    // delimiter as a double quote.
    const xmlChar *run = content;
    const xmlChar *cur = content;
    for (; *cur != 0; ++cur) {
        const char *ref = *cur == '"' ? "&quot;" : *cur == '%' ? "&#x25;" : nullptr;
        if (ref == nullptr) continue;
        if (cur > run) xmlBufferAdd(buf, run, static_cast<int>(cur - run));
        xmlBufferCCat(buf, ref);
        run = cur + 1;
    }
    // Writes the tail after the last reference; it is skipped when the value ends in an escaped
    // character.
    if (cur > run) xmlBufferAdd(buf, run, static_cast<int>(cur - run));
    xmlBufferCCat(buf, "\"");
}

void writeValue(xmlBufferPtr buf, const xmlEntity *ent) noexcept {
    // orig takes precedence over content and is quoted as it stands, without the percent handling
    // of dumpEntityValue.
    if (ent->orig != nullptr)
        xmlBufferWriteQuotedString(buf, ent->orig);
    else
        dumpEntityValue(buf, ent->content);
}

void dumpOne(void *payload, void *data, const xmlChar *) {
    xmlDumpEntityDecl(static_cast<xmlBufferPtr>(data), static_cast<xmlEntityPtr>(payload));
}

// ---- Escapers ---------------------------------------------------------------

// The growing result of an escaper. Every write checks its room first, so a
// run of any length (an HTML comment, a script macro) cannot overrun it.
class Output {
public:
    // On a failed allocation size_ stays 0 and ok() is false; the failure has been reported by
    // then, so the caller only has to return.
    Output(size_t initial, const char *mallocMsg, const char *reallocMsg) noexcept
        : reallocMsg_(reallocMsg) {
        buf_ = static_cast<xmlChar *>(xmlMallocAtomic(initial));
        if (buf_ == nullptr)
            ostrel2::treeReportNoMemory(mallocMsg);
        else
            size_ = initial;
    }
    ~Output() { xmlFree(buf_); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    bool ok() const noexcept { return buf_ != nullptr; }

    // Makes room for n more bytes plus the final NUL, keeping slack bytes
    // free beyond them, by doubling. False (after a report, with the buffer
    // released) when the size would overflow or the reallocation fails.
    bool reserve(size_t n, size_t slack) noexcept {
        // A buffer lost to an earlier failure makes every later write fail quietly, so one failure
        // gives one report.
        if (buf_ == nullptr) return false;
        // The subtraction form tests for overflow without overflowing itself; used_ + n + slack +
        // 1 could wrap around and look small.
        if (n > SIZE_MAX - used_ - slack - 1) return fail();
        size_t need = used_ + n + slack + 1;
        if (need <= size_) return true;
        size_t size = size_;
        // With 950 bytes used of 1000, a write of 10 with slack 100 needs 950 + 10 + 100 + 1 =
        // 1061, so the buffer grows to 2000. A very long run simply doubles several times before
        // the single reallocation.
        while (size < need) {
            if (size > SIZE_MAX / 2) return fail();
            size *= 2;
        }
        auto *grown = static_cast<xmlChar *>(xmlRealloc(buf_, size));
        if (grown == nullptr) return fail();
        buf_ = grown;
        size_ = size;
        return true;
    }

    bool put(const void *bytes, size_t n, size_t slack = 0) noexcept {
        if (!reserve(n, slack)) return false;
        std::memcpy(buf_ + used_, bytes, n);
        used_ += n;
        return true;
    }
    bool put(const char *s) noexcept { return put(s, std::strlen(s)); }

    // The NUL-terminated result, handed to the caller.
    xmlChar *finish() noexcept {
        // Fails if the buffer was lost before; otherwise it makes sure of the byte for the NUL,
        // which used_ does not count.
        if (!reserve(0, 0)) return nullptr;
        buf_[used_] = 0;
        xmlChar *out = buf_;
        // Ownership passes to the caller. Clearing the member keeps the destructor from freeing
        // the string just returned.
        buf_ = nullptr;
        return out;
    }

private:
    bool fail() noexcept {
        // A failed xmlRealloc leaves the old block allocated, so it is released here, and the
        // pointer is cleared so that neither the destructor nor a later write touches it.
        xmlFree(buf_);
        buf_ = nullptr;
        ostrel2::treeReportNoMemory(reallocMsg_);
        return false;
    }

    const char *reallocMsg_;
    xmlChar *buf_ = nullptr;
    size_t used_ = 0;
    size_t size_ = 0;
};

// The bytes of a run that is copied unchanged (an HTML comment or a
// "&{...}" script macro in an HTML attribute), or 0 when there is none.
size_t htmlVerbatimRun(const xmlChar *cur) noexcept {
    // The comparisons stop at the first mismatch, so a string ending in "<!" is not read past its
    // NUL. An unterminated comment or macro yields 0 and its first byte is then escaped like any
    // other.
    if (cur[0] == '<' && cur[1] == '!' && cur[2] == '-' && cur[3] == '-') {
        // Searched from the '<' on, so "<!-->" closes itself.
        const char *end = std::strstr(asChars(cur), "-->");
        if (end != nullptr) return static_cast<size_t>(end - asChars(cur)) + 3;
    } else if (cur[0] == '&' && cur[1] == '{') {
        const char *end = std::strchr(asChars(cur), '}');
        // The count includes the terminator: for "&{ab}c" the brace is at offset 4, giving 5
        // bytes.
        if (end != nullptr) return static_cast<size_t>(end - asChars(cur)) + 1;
    }
    return 0;
}

namespace ent = ostrel2::entities;

// The escapers' results as a sink of the escaping core.
struct OutputSink {
    Output &out;
    size_t slack;
    // p is a reference, so the escaping loop resumes at the byte that ended the run. That byte is
    // returned even after a failed write, because this function has no other way to signal an
    // error than the failed flag.
    unsigned char copyRun(const unsigned char *cls, const unsigned char *&p) noexcept {
        const unsigned char *run = p;
        while (cls[*p] == ent::kCopy) ++p;
        // A refused run is remembered; the escaper then gives no result.
        if (p > run && !out.put(run, static_cast<size_t>(p - run), slack)) failed = true;
        return *p;
    }
    bool put(const void *bytes, size_t n) noexcept { return !failed && out.put(bytes, n, slack); }
    bool putRep(const ent::Replacement &r) noexcept { return put(r.text, r.len); }
    bool failed = false;
};

// Non-ASCII bytes are copied, a carriage return becomes a reference, and the other control bytes
// go to the rule, which drops them.
constexpr ent::EscapeForm kXmlText = ent::makeForm({.controls = ent::kCall});
// Differs only in handing non-ASCII bytes to the rule, which turns them into character references.
constexpr ent::EscapeForm kXmlTextRefs = ent::makeForm({.nonAscii = ent::kCall, .controls = ent::kCall});
constexpr ent::EscapeForm kHtmlText = ent::makeForm({.crClass = ent::kCopy, .controls = ent::kCall});
// '<' and '&' go to the rule here because they may begin a comment or script macro that must stay
// unescaped. Carriage returns are copied in both HTML forms.
constexpr ent::EscapeForm kHtmlAttr =
    ent::makeForm({.crClass = ent::kCopy, .controls = ent::kCall, .callLtAmp = true});
// No byte of this form has the class kCall, so it needs no rule. It is also the only one of these
// forms that replaces the double quote.
constexpr ent::EscapeForm kSpecial = ent::makeForm({.quote = true});

// The escaper behind xmlEncodeEntitiesReentrant (attribute 0) and
// xmlEncodeAttributeEntities (attribute 1).
xmlChar *encodeEntities(xmlDocPtr doc, const xmlChar *input, bool attribute) noexcept {
    if (input == nullptr) return nullptr;
    const bool html = doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE;
    Output out(1000, "xmlEncodeEntities: malloc failed", "xmlEncodeEntities: realloc failed");
    if (!out.ok()) return nullptr;
    // Every write keeps 100 bytes of slack, as the single writes below
    // (at most ten bytes) expect; long verbatim runs are sized exactly.
    OutputSink sink{out, 100};
    // Without a declared encoding, or without a document, XML output is kept to ASCII by writing
    // other characters as references. The form is chosen once, before the loop, and does not
    // follow a later change of doc->encoding.
    const ent::EscapeForm &form = html ? (attribute ? kHtmlAttr : kHtmlText)
                                       : (doc != nullptr && doc->encoding != nullptr ? kXmlText : kXmlTextRefs);
    // Must move cur past at least one byte whenever it returns 0, or escapeString would call it
    // again for the same byte forever. A return of -1 ends the escaping without a result.
    auto rule = [doc](OutputSink &o, const unsigned char *&cur) noexcept -> int {
        const xmlChar c = *cur;
        if (c == '<' || c == '&') {
            // HTML attributes: comments and script macros stay as they are.
            size_t run = htmlVerbatimRun(cur);
            if (run == 0) {
                // The replacement is read from kHtmlText, not from the form in use: only kHtmlAttr
                // sends these two bytes here, and its class for them is kCall, which has no entry
                // in the replacement table.
                const ent::Replacement &rep = ent::replacement(kHtmlText, c);
                if (!o.putRep(rep)) return -1;
                ++cur;
                return 0;
            }
            if (!o.put(cur, run)) return -1;
            cur += run;
            return 0;
        }
        if (c < 0x80) {
            // Other control bytes are dropped.
            ++cur;
            return 0;
        }
        // A document that gained an encoding below keeps its bytes from now on.
        if (doc != nullptr && doc->encoding != nullptr) {
            // Goes byte by byte because the form chosen at the start still sends each non-ASCII
            // byte to this rule.
            if (!o.put(cur, 1)) return -1;
            ++cur;
            return 0;
        }
        // Over-long forms are read; a NUL ends a sequence.
        const chars::Utf8Decoded d = chars::decodeUtf8<chars::kUtf8XmlCharOnly>(cur, chars::kUtf8NulTerminated);
        // The whole sequence becomes one reference: the bytes E2 82 AC decode to U+20AC and are
        // written as "&#x20AC;", and cur moves on by 3.
        if (d.status == chars::Utf8Status::Ok) {
            unsigned char ref[16];
            unsigned char *end = ent::writeCharRefHex(ref, static_cast<unsigned>(d.value));
            if (!o.put(ref, static_cast<size_t>(end - ref))) return -1;
            cur += d.length;
            return 0;
        }
        if (d.status == chars::Utf8Status::NotXmlChar)
            entityError(XML_ERR_INVALID_CHAR, "xmlEncodeEntities: char out of range\n");
        else
            entityError(XML_CHECK_NOT_UTF8, "xmlEncodeEntities: input not UTF-8");
        // Read the rest of this document's text as Latin-1 from now on.
        if (doc != nullptr && doc->encoding == nullptr)
            doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar *>("ISO-8859-1"));
        // Only the offending byte is consumed and written as a decimal reference, so a stray E9
        // becomes "&#233;". The encoding set above stays on the document after this call and
        // affects later ones; without a document nothing is remembered and each bad byte is
        // reported again.
        char ref[16];
        int n = std::snprintf(ref, sizeof ref, "&#%d;", c);
        if (!o.put(ref, static_cast<size_t>(n))) return -1;
        ++cur;
        return 0;
    };
    // Both tests are needed: if the last run before the end of the string could not be stored,
    // escapeString still returns 0 and only sink.failed tells of the loss.
    if (ent::escapeString(form, input, sink, rule) != 0 || sink.failed) return nullptr;
    return out.finish();
}

}  // namespace

namespace ostrel2 {

void destroyEntity(xmlEntityPtr ent) noexcept {
    if (ent == nullptr || isPredefinedRecord(ent)) return;
    // Children are freed only if the entity owns them and the first one still names it as parent;
    // a list that belongs to another node is left alone.
    if (ent->children != nullptr && ent->owner == 1 &&
        ent->children->parent == reinterpret_cast<xmlNodePtr>(ent))
        xmlFreeNodeList(ent->children);
    // The document and its dictionary must still be alive here, so entities have to be destroyed
    // before them.
    xmlDictPtr dict = ent->doc != nullptr ? ent->doc->dict : nullptr;
    if (ent->name != nullptr && (dict == nullptr || !xmlDictOwns(dict, ent->name)))
        xmlFree(const_cast<xmlChar *>(ent->name));
    xmlFree(const_cast<xmlChar *>(ent->ExternalID));
    xmlFree(const_cast<xmlChar *>(ent->SystemID));
    xmlFree(const_cast<xmlChar *>(ent->URI));
    xmlFree(ent->content);
    xmlFree(ent->orig);
    xmlFree(ent);
}

bool isPredefinedEntity(const xmlEntity *ent) noexcept { return isPredefinedRecord(ent); }

// Writes no terminating NUL; the length is the returned position minus out. The caller provides
// the room.
unsigned char *entities::writeCharRefHex(unsigned char *out, unsigned int value) noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out++ = '&';
    *out++ = '#';
    *out++ = 'x';
    char digits[8];
    int n = 0;
    // Digits come out lowest first and are then written in reverse: 0xE9 yields '9', 'E' and so
    // "&#xE9;". The loop body runs before its test, so that 0 still gives one digit.
    do {
        digits[n++] = kHex[value & 0xF];
        value >>= 4;
    } while (value != 0 && n < 8);
    while (n > 0) *out++ = static_cast<unsigned char>(digits[--n]);
    *out++ = ';';
    return out;
}

}  // namespace ostrel2

extern "C" {

xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *name) {
    if (name == nullptr) return nullptr;
    // The first letter leaves at most two names to compare. An empty name falls to the default.
    switch (name[0]) {
    case 'l':
        return xmlStrEqual(name, entityLt.name) ? &entityLt : nullptr;
    case 'g':
        return xmlStrEqual(name, entityGt.name) ? &entityGt : nullptr;
    case 'a':
        // The returned pointer is to a shared record, not a copy, so callers must neither modify
        // nor count on owning it.
        if (xmlStrEqual(name, entityAmp.name)) return &entityAmp;
        return xmlStrEqual(name, entityApos.name) ? &entityApos : nullptr;
    case 'q':
        return xmlStrEqual(name, entityQuot.name) ? &entityQuot : nullptr;
    default:
        return nullptr;
    }
}

xmlEntityPtr xmlAddDocEntity(xmlDocPtr doc, const xmlChar *name, int type,
                             const xmlChar *ExternalID, const xmlChar *SystemID,
                             const xmlChar *content) {
    return addToSubset(doc, true, name, type, ExternalID, SystemID, content);
}

xmlEntityPtr xmlAddDtdEntity(xmlDocPtr doc, const xmlChar *name, int type,
                             const xmlChar *ExternalID, const xmlChar *SystemID,
                             const xmlChar *content) {
    return addToSubset(doc, false, name, type, ExternalID, SystemID, content);
}

// Has two outcomes. With an internal subset the entity is declared there, with the duplicate and
// predefined-name checks, and NULL can mean a refusal. Otherwise the record stands alone in no
// table, without those checks, and the caller must release it.
xmlEntityPtr xmlNewEntity(xmlDocPtr doc, const xmlChar *name, int type,
                          const xmlChar *ExternalID, const xmlChar *SystemID,
                          const xmlChar *content) {
    if (doc != nullptr && doc->intSubset != nullptr)
        return xmlAddDocEntity(doc, name, type, ExternalID, SystemID, content);
    if (name == nullptr) return nullptr;
    xmlEntityPtr ent = createEntity(doc != nullptr ? doc->dict : nullptr, name, type, ExternalID,
                                    SystemID, content);
    // Needed for the later teardown, which finds out through the document whether the name is
    // interned.
    if (ent != nullptr) ent->doc = doc;
    return ent;
}

void xmlFreeEntity(xmlEntityPtr entity) {
    if (entity == nullptr || isPredefinedRecord(entity)) return;
    // A declaration freed while still declared would leave its DTD's table
    // and child list pointing at freed memory: take it out of both first.
    xmlDtdPtr dtd = entity->parent;
    if (dtd != nullptr && dtd->type == XML_DTD_NODE) {
        // Both tables are tried instead of trusting etype. A general and a parameter entity may
        // share a name, so the entry is removed only if it is this very record.
        void *tables[2] = {dtd->entities, dtd->pentities};
        for (void *table : tables) {
            if (lookup(table, entity->name) == entity)
                xmlHashRemoveEntry(static_cast<xmlHashTablePtr>(table), entity->name, nullptr);
        }
        auto *self = reinterpret_cast<xmlNodePtr>(entity);
        // The links are changed only once the record has been found in the list. First and last
        // have no neighbour on one side, so there the DTD's own pointer is moved instead.
        for (xmlNodePtr c = dtd->children; c != nullptr; c = c->next) {
            if (c != self) continue;
            if (self->prev != nullptr)
                self->prev->next = self->next;
            else
                dtd->children = self->next;
            if (self->next != nullptr)
                self->next->prev = self->prev;
            else
                dtd->last = self->prev;
            break;
        }
        // The record is now out of the table, whose removal call was given no deallocator, and out
        // of the list, so the call below is the only one that frees it.
        entity->parent = nullptr;
        entity->next = entity->prev = nullptr;
    }
    ostrel2::destroyEntity(entity);
}

xmlEntityPtr xmlGetDocEntity(const xmlDoc *doc, const xmlChar *name) {
    if (doc != nullptr) {
        // The internal subset is asked first, so its declaration overrides an external one of the
        // same name.
        if (doc->intSubset != nullptr) {
            xmlEntityPtr e = lookup(doc->intSubset->entities, name);
            if (e != nullptr) return e;
        }
        // A document marked standalone does not see external declarations. The predefined entities
        // come last, so an accepted redeclaration of "lt" is found before the built-in record.
        if (doc->standalone != 1 && doc->extSubset != nullptr) {
            xmlEntityPtr e = lookup(doc->extSubset->entities, name);
            if (e != nullptr) return e;
        }
    }
    return xmlGetPredefinedEntity(name);
}

// Looks in the external subset alone, without falling back to the internal subset or the
// predefined entities.
xmlEntityPtr xmlGetDtdEntity(xmlDocPtr doc, const xmlChar *name) {
    if (doc == nullptr || doc->extSubset == nullptr) return nullptr;
    return lookup(doc->extSubset->entities, name);
}

xmlEntityPtr xmlGetParameterEntity(xmlDocPtr doc, const xmlChar *name) {
    if (doc == nullptr) return nullptr;
    if (doc->intSubset != nullptr) {
        xmlEntityPtr e = lookup(doc->intSubset->pentities, name);
        if (e != nullptr) return e;
    }
    // Unlike xmlGetDocEntity, this does not consult the standalone flag, and there are no
    // predefined parameter entities to fall back on.
    if (doc->extSubset != nullptr) return lookup(doc->extSubset->pentities, name);
    return nullptr;
}

xmlChar *xmlEncodeEntitiesReentrant(xmlDocPtr doc, const xmlChar *input) {
    return encodeEntities(doc, input, false);
}

xmlChar *xmlEncodeAttributeEntities(xmlDocPtr doc, const xmlChar *input) {
    return encodeEntities(doc, input, true);
}

// The document plays no part. For example, a<"b" becomes a&lt;&quot;b&quot;, while non-ASCII and
// control bytes other than the carriage return pass unchanged. The caller owns the result.
xmlChar *xmlEncodeSpecialChars(const xmlDoc *, const xmlChar *input) {
    if (input == nullptr) return nullptr;
    Output out(1000, "xmlEncodeSpecialChars: malloc failed",
               "xmlEncodeSpecialChars: realloc failed");
    if (!out.ok()) return nullptr;
    OutputSink sink{out, 10};
    // Only fills the rule parameter of escapeString, as kSpecial classes no byte as kCall;
    // reaching it would stop with an error.
    auto none = [](OutputSink &, const unsigned char *&) noexcept { return -1; };
    if (ostrel2::entities::escapeString(kSpecial, input, sink, none) != 0 || sink.failed) return nullptr;
    return out.finish();
}

xmlHashTablePtr xmlCreateEntitiesTable(void) { return xmlHashCreate(0); }

xmlHashTablePtr xmlCopyEntitiesTable(xmlHashTablePtr table) {
    if (table == nullptr) return nullptr;
    // The new table has no dictionary, in keeping with the copies, which own their names.
    CopyState st{xmlHashCreate(0), false};
    if (st.copy == nullptr) return nullptr;
    xmlHashScan(table, copyOne, &st);
    if (st.failed) {
        // A partial copy must not pass for a complete one.
        xmlHashFree(st.copy, entityTableDeallocator);
        return nullptr;
    }
    return st.copy;
}

void xmlFreeEntitiesTable(xmlHashTablePtr table) {
    // Frees the records along with the table, without unlinking them from a DTD's child list as
    // xmlFreeEntity does, so that list must not be walked afterwards.
    xmlHashFree(table, entityTableDeallocator);
}

void xmlDumpEntitiesTable(xmlBufferPtr buf, xmlHashTablePtr table) {
    if (buf == nullptr || table == nullptr) return;
    // Declarations appear in the order the hash scan visits them.
    xmlHashScan(table, dumpOne, buf);
}

void xmlDumpEntityDecl(xmlBufferPtr buf, xmlEntityPtr ent) {
    if (buf == nullptr || ent == nullptr) return;
    // The text is written piecemeal and the closing ">" is shared after the switch. An unknown
    // kind, which includes the predefined records, returns from the default case before anything
    // has been written.
    switch (ent->etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
        xmlBufferWriteChar(buf, "<!ENTITY ");
        xmlBufferWriteCHAR(buf, ent->name);
        xmlBufferWriteChar(buf, " ");
        writeValue(buf, ent);
        break;
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        xmlBufferWriteChar(buf, "<!ENTITY ");
        xmlBufferWriteCHAR(buf, ent->name);
        writeExternalId(buf, ent);
        break;
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
        xmlBufferWriteChar(buf, "<!ENTITY ");
        xmlBufferWriteCHAR(buf, ent->name);
        writeExternalId(buf, ent);
        // For an unparsed entity content holds the notation name, giving for example <!ENTITY pic
        // SYSTEM "p" NDATA gif>.
        if (ent->content != nullptr) {
            xmlBufferWriteChar(buf, " NDATA ");
            xmlBufferWriteCHAR(buf, ent->orig != nullptr ? ent->orig : ent->content);
        }
        break;
    case XML_INTERNAL_PARAMETER_ENTITY:
        xmlBufferWriteChar(buf, "<!ENTITY % ");
        xmlBufferWriteCHAR(buf, ent->name);
        xmlBufferWriteChar(buf, " ");
        writeValue(buf, ent);
        break;
    case XML_EXTERNAL_PARAMETER_ENTITY:
        xmlBufferWriteChar(buf, "<!ENTITY % ");
        xmlBufferWriteCHAR(buf, ent->name);
        writeExternalId(buf, ent);
        break;
    default:
        entityError(XML_DTD_UNKNOWN_ENTITY,
                    "xmlDumpEntitiesDecl: internal: unknown type entity type");
        return;
    }
    xmlBufferWriteChar(buf, ">\n");
}

}  // extern "C"
