// What the tree builder's files share: its five reporters and the text-node
// maker that attribute values use too.
#ifndef OSTREL2_SAX2_SAX2_INTERNAL_H
#define OSTREL2_SAX2_SAX2_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>

#include "parser/parser_internal.h"
#include "tree/tree_internal.h"

namespace ostrel2::sax2 {

// A failed allocation while building: the parse stops (error 2, end of
// input, no further events). op names what failed.
void reportNoMemory(xmlParserCtxt *ctxt, const char *op) noexcept;
// DTD-validity error; clears the context's valid flag.
void reportValidity(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1,
                    const xmlChar *s2) noexcept;
// Namespace warning and error (the error clears the namespace flag).
void reportNsWarning(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1,
                     const xmlChar *s2) noexcept;
void reportNsError(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1,
                   const xmlChar *s2) noexcept;
// Fatal error: well-formed and valid cleared, events stop unless recovering.
void reportFatal(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1) noexcept;

// One text node over len bytes of str, interned, inline or copied as the
// context's settings ask; NULL after a memory report.
xmlNode *textNode(xmlParserCtxt *ctxt, const xmlChar *str, int len) noexcept;

// settleText past its common case (a text that doubling left larger than
// its bytes).
void settleTextSlow(xmlParserCtxt *ctxt) noexcept;

// The text being extended under the current node is finished (an element
// starts or ends): its buffer gives back the room that doubling left. Every
// element asks twice; almost every text is exactly as large as its bytes.
inline void settleText(xmlParserCtxt *ctxt) noexcept {
    if (ctxt->node == nullptr || ctxt->nodemem <= ctxt->nodelen + 1 || ctxt->nodelen < 0) return;
    settleTextSlow(ctxt);
}

// Takes the first recycled element record of the context, cleared, or NULL
// (almost always: only a caller that hands records back has any).
inline xmlNode *takeRecycledNode(xmlParserCtxt *ctxt) noexcept {
    xmlNode *ret = ctxt->freeElems;
    if (__builtin_expect(ret == nullptr, 1)) return nullptr;
    ctxt->freeElems = ret->next;
    ctxt->freeElemsNr--;
    tree::clearNodeRecord(ret, sizeof(*ret));
    return ret;
}

// Whether prefix is exactly "xml", the one prefix the document binds
// itself (its record may have to be made first): prefixes that merely
// start with an x ("xs", "xsi", "xlink") are ordinary ones.
inline bool isXmlPrefix(const xmlChar *prefix) noexcept {
    return prefix[0] == 'x' && prefix[1] == 'm' && prefix[2] == 'l' && prefix[3] == 0;
}

// Answers of the namespace searches of one parse (searchNsFrom), kept while
// the declarations that the searches can see stay as they are: most
// documents declare their namespaces on a few outer elements, and every
// element and prefixed attribute below asks again for the same few
// prefixes. The prefixes are the parser's interned names, compared by
// address.
class NsAnswers {
public:
    // The answer kept for prefix (NULL: the default namespace), if any.
    bool find(const xmlChar *prefix, bool startNs, xmlNs **ns) const noexcept {
        const Entry *pair = &entries_[2 * setOf(prefix, startNs)];
        for (int i = 0; i < 2; i++) {
            if (pair[i].round == round_ && pair[i].prefix == prefix && pair[i].startNs == startNs) {
                *ns = pair[i].ns;
                return true;
            }
        }
        return false;
    }

    // Two answers whose prefixes meet in one set both stay: the second way
    // takes the new one unless it is free.
    void keep(const xmlChar *prefix, bool startNs, xmlNs *ns) noexcept {
        Entry *pair = &entries_[2 * setOf(prefix, startNs)];
        Entry &e = pair[0].round != round_ ? pair[0] : pair[1];
        e = Entry{prefix, ns, round_, startNs};
    }

    // Every answer kept so far is forgotten.
    void clear() noexcept {
        if (++round_ != 0) return;
        // After 2^32 rounds, entries of round 0 could look current again.
        for (Entry &e : entries_) e = Entry{};
        round_ = 1;
    }

private:
    static constexpr unsigned kSets = 8;  // of two entries each
    static unsigned setOf(const xmlChar *prefix, bool startNs) noexcept {
        // Interned names lie a few bytes apart: the address is mixed whole.
        const std::uint64_t at = reinterpret_cast<std::uintptr_t>(prefix) * 2 + (startNs ? 1 : 0);
        return static_cast<unsigned>((at * 0x9E3779B97F4A7C15ull) >> 61);
    }
    struct Entry {
        const xmlChar *prefix = nullptr;
        xmlNs *ns = nullptr;
        unsigned round = 0;  // the round the answer was kept in
        bool startNs = false;
    };
    Entry entries_[2 * kSets];
    unsigned round_ = 1;
};

// What a parse's builder keeps beside its context (sax2_records.cpp): the
// open blocks of records and the kept namespace answers.
// The short texts of one parse interned last (indentation, tiny values):
// the same few come back all along a document, and finding one here costs
// less than a dictionary lookup. Entries name strings of the parse's
// dictionary, which outlives the parse.
class InternedTexts {
public:
    static constexpr int kLongest = 64;

    // The interned copy of str (len bytes, 0 < len <= kLongest) if kept.
    const xmlChar *find(const xmlDict *dict, const xmlChar *str, int len) const noexcept {
        const Entry &e = entries_[slotOf(str, len)];
        if (e.text == nullptr || e.len != len || e.dict != dict || !same(e.text, str, len))
            return nullptr;
        return e.text;
    }

    void keep(const xmlDict *dict, const xmlChar *text, int len) noexcept {
        entries_[slotOf(text, len)] = Entry{text, dict, len};
    }

private:
    static constexpr unsigned kSlots = 32;
    static unsigned slotOf(const xmlChar *s, int len) noexcept {
        return (static_cast<unsigned>(len) * 7u + s[0] * 3u + s[len - 1]) % kSlots;
    }
    static std::uint64_t load64(const xmlChar *p) noexcept {
        std::uint64_t v = 0;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }
    static std::uint32_t load32(const xmlChar *p) noexcept {
        std::uint32_t v = 0;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }
    // Whether the len bytes of a and b agree, reading no byte past either.
    static bool same(const xmlChar *a, const xmlChar *b, int len) noexcept {
        if (len >= 8) {
            int i = 0;
            for (; i + 8 <= len; i += 8)
                if (load64(a + i) != load64(b + i)) return false;
            return i == len || load64(a + len - 8) == load64(b + len - 8);
        }
        if (len >= 4) return load32(a) == load32(b) && load32(a + len - 4) == load32(b + len - 4);
        return a[0] == b[0] && a[len / 2] == b[len / 2] && a[len - 1] == b[len - 1];
    }
    struct Entry {
        const xmlChar *text = nullptr;
        const xmlDict *dict = nullptr;
        int len = 0;
    };
    Entry entries_[kSlots];
};

struct ParseRecords {
    tree::RecordCursor nodes;  // element, text and other node records
    tree::RecordCursor attrs;  // attribute records, which are smaller
    NsAnswers answers;
    InternedTexts texts;
};

// The records of the last context this thread built for, while the
// registry of context states has not changed: every node of a parse asks
// for them. (Initial-exec keeps the look-up to one load off the thread
// pointer.)
struct LastRecords {
    const xmlParserCtxt *ctxt;
    ParseRecords *records;
    unsigned long generation;
};
extern thread_local LastRecords lastRecords __attribute__((tls_model("initial-exec")));

// The records of ctxt when they are the ones this thread used last, else
// NULL: the builder's common case without a call. Never for the pull
// reader or entity content (see parseRecords).
inline ParseRecords *lastParseRecords(const xmlParserCtxt *ctxt) noexcept {
    const LastRecords &last = lastRecords;
    if (last.ctxt == ctxt && ctxt != nullptr && last.records != nullptr &&
        ctxt->parseMode != XML_PARSE_READER && ctxt->depth <= 0 &&
        last.generation == parser::contextStateGeneration())
        return last.records;
    return nullptr;
}

// newRecord past its common case.
void *newRecordSlow(xmlParserCtxt *ctxt, std::size_t size) noexcept;

// A zeroed node or attribute record (size bytes) for the tree being built:
// from the parse's open block of records, or one of its own for the pull
// reader; NULL when the memory is not there (nothing reported).
// With records, what lastParseRecords(ctxt) gave earlier in the same
// callback (or NULL): a start tag looks them up once for its element, its
// attributes and their values.
inline void *newRecordIn(ParseRecords *records, xmlParserCtxt *ctxt, std::size_t size) noexcept {
    if (records != nullptr) {
        void *slot = size == sizeof(xmlNode)   ? tree::takeOpenSlot<sizeof(xmlNode)>(&records->nodes)
                     : size == sizeof(xmlAttr) ? tree::takeOpenSlot<sizeof(xmlAttr)>(&records->attrs)
                                               : nullptr;
        if (slot != nullptr) return slot;
    }
    return newRecordSlow(ctxt, size);
}
inline void *newRecord(xmlParserCtxt *ctxt, std::size_t size) noexcept {
    return newRecordIn(lastParseRecords(ctxt), ctxt, size);
}
// textNode with its record from records (as for newRecordIn).
xmlNode *textNodeIn(xmlParserCtxt *ctxt, ParseRecords *records, const xmlChar *str,
                    int len) noexcept;
// The document is built: the parse's block of records is closed.
void closeRecords(xmlParserCtxt *ctxt) noexcept;

// nsAnswers past its common case.
NsAnswers *nsAnswersSlow(xmlParserCtxt *ctxt) noexcept;

// The parse's kept answers, or NULL where none may be kept: outside a
// document's own content (entity content, the pull reader) or when the
// element callbacks are not the builder's own, so that the names might not
// be the parser's interned ones.
// With records as for newRecordIn.
inline NsAnswers *nsAnswersIn(xmlParserCtxt *ctxt, ParseRecords *records) noexcept {
    if (ctxt == nullptr || ctxt->sax == nullptr || ctxt->dict == nullptr ||
        ctxt->sax->startElementNs != &xmlSAX2StartElementNs ||
        ctxt->sax->endElementNs != &xmlSAX2EndElementNs)
        return nullptr;
    if (records != nullptr) return &records->answers;
    return nsAnswersSlow(ctxt);
}
inline NsAnswers *nsAnswers(xmlParserCtxt *ctxt) noexcept {
    return nsAnswersIn(ctxt, lastParseRecords(ctxt));
}
// The declarations a search can see change: an element that declares
// namespaces starts (once its own searches are done) or ends, at any
// entity depth.
void bindingsChanged(xmlParserCtxt *ctxt) noexcept;

// What xmlSearchNs(doc, parent, prefix) gives (with startNs, what the
// search from a new child of parent gives past the child itself: parent's
// own namespace counts too). Past a few declarations visited, a table kept
// for the parse answers in constant time (sax2_nsscope.cpp).
// searchNsFrom past the kept answers: the search itself, its answer kept
// in answers when that is not NULL.
xmlNs *searchAndKeep(xmlParserCtxt *ctxt, xmlNode *parent, const xmlChar *prefix, bool startNs,
                     NsAnswers *answers) noexcept;
// (Every element and prefixed attribute asks: the kept answer is found
// without a call.)
// With records as for newRecordIn.
inline xmlNs *searchNsIn(xmlParserCtxt *ctxt, ParseRecords *records, xmlNode *parent,
                         const xmlChar *prefix, bool startNs) noexcept {
    if (parent == nullptr) return nullptr;
    // The xml prefix is bound by the document, which may have to make its
    // record first: never kept.
    NsAnswers *answers =
        prefix == nullptr || !isXmlPrefix(prefix) ? nsAnswersIn(ctxt, records) : nullptr;
    xmlNs *ns = nullptr;
    if (answers != nullptr && answers->find(prefix, startNs, &ns)) return ns;
    return searchAndKeep(ctxt, parent, prefix, startNs, answers);
}
inline xmlNs *searchNsFrom(xmlParserCtxt *ctxt, xmlNode *parent, const xmlChar *prefix,
                           bool startNs) noexcept {
    if (parent == nullptr) return nullptr;
    return searchNsIn(ctxt, lastParseRecords(ctxt), parent, prefix, startNs);
}
// The table of the last context this thread asked about (NULL: it has
// none), while the registry of context states has not changed: every
// element's end asks. (Initial-exec: one load off the thread pointer.)
struct LastNsScope {
    const xmlParserCtxt *ctxt;
    void *scope;
    unsigned long generation;
};
extern thread_local LastNsScope lastNsScope __attribute__((tls_model("initial-exec")));

// endNsScope past its common case.
void endNsScopeSlow(xmlParserCtxt *ctxt) noexcept;

// The current node is ending: the table forgets its declarations. Most
// parses have no table, which is known without a call.
inline void endNsScope(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || ctxt->node == nullptr) return;
    const LastNsScope &last = lastNsScope;
    if (last.ctxt == ctxt && last.scope == nullptr &&
        last.generation == parser::contextStateGeneration())
        return;
    endNsScopeSlow(ctxt);
}
// The parse is over: the table goes.
void dropNsScope(xmlParserCtxt *ctxt) noexcept;

// The line a new node records: the input's, capped at 65535.
inline unsigned short nodeLine(const xmlParserCtxt *ctxt) noexcept {
    int line = ctxt->input->line;
    return line < 65535 ? static_cast<unsigned short>(line) : 65535;
}

}  // namespace ostrel2::sax2

#endif  // OSTREL2_SAX2_SAX2_INTERNAL_H
