// The comparison of a push parse with the pull parse of the same bytes, and
// of push parses of one document cut into different chunks: what each parse
// reported, as one log line per event or report, and the tree it built.
// Shared by the push fuzz harness and the differential test.
//
// The events are recorded by the shared recorder (tests/support/
// sax_recorder.h, Compare style). Uses only what fuzz_common.h has included
// (the public headers, the recorder, <string>, <vector>, <cstring>,
// <cstdint>, <cstdlib>), so that a replay test may include it inside a
// namespace.
#ifndef OSTREL2_FUZZ_PUSH_COMPARE_H
#define OSTREL2_FUZZ_PUSH_COMPARE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>
#include <ostrel2/parserinternals.h>

#include "support/sax_recorder.h"

namespace pushcmp {

using saxrec::Recorder;
using saxrec::ReportTo;

struct Outcome {
    std::vector<std::string> log;
    int wellFormed = 0;
    int errNo = 0;
    int result = 0;  // xmlParseDocument's, or the terminating xmlParseChunk's
};

struct Setup {
    int options = 0;
    bool sax1 = false;
    long stopAt = -1;
};

inline Outcome pullEvents(const std::string &doc, const Setup &setup) {
    Outcome out;
    xmlParserCtxt *ctxt;
    if (doc.empty()) {
        // Memory contexts refuse an empty buffer; a string stream takes it.
        ctxt = xmlNewParserCtxt();
        if (ctxt == nullptr) return out;
        xmlParserInput *input = xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar *>(""));
        if (input == nullptr || inputPush(ctxt, input) < 0) {
            xmlFreeInputStream(input);
            xmlFreeParserCtxt(ctxt);
            return out;
        }
    } else {
        ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
        if (ctxt == nullptr) return out;
    }
    Recorder rec(saxrec::Style::Compare);
    rec.ctxt = ctxt;
    rec.stopAt = setup.stopAt;
    *ctxt->sax = rec.handler(setup.sax1);
    ctxt->userData = &rec;
    xmlCtxtUseOptions(ctxt, setup.options);
    {
        ReportTo guard(&rec);
        out.result = xmlParseDocument(ctxt);
    }
    out.wellFormed = ctxt->wellFormed;
    out.errNo = ctxt->errNo;
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    out.log = std::move(rec.log);
    return out;
}

// Feeds the document cut before each offset of cuts (ascending), then a
// terminating call without bytes.
inline int feed(xmlParserCtxt *ctxt, const std::string &doc, const std::vector<size_t> &cuts) {
    size_t pos = 0;
    for (size_t cut : cuts) {
        if (cut <= pos || cut >= doc.size()) continue;
        xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(cut - pos), 0);
        pos = cut;
    }
    if (pos < doc.size()) xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(doc.size() - pos), 0);
    return xmlParseChunk(ctxt, nullptr, 0, 1);
}

inline Outcome pushEvents(const std::string &doc, const std::vector<size_t> &cuts,
                          const Setup &setup) {
    Outcome out;
    Recorder rec(saxrec::Style::Compare);
    xmlSAXHandler h = rec.handler(setup.sax1);
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(&h, &rec, nullptr, 0, nullptr);
    if (ctxt == nullptr) return out;
    rec.ctxt = ctxt;
    rec.stopAt = setup.stopAt;
    xmlCtxtUseOptions(ctxt, setup.options);
    {
        ReportTo guard(&rec);
        out.result = feed(ctxt, doc, cuts);
    }
    out.wellFormed = ctxt->wellFormed;
    out.errNo = ctxt->errNo;
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    out.log = std::move(rec.log);
    return out;
}

inline std::string dump(xmlDoc *doc) {
    if (doc == nullptr) return "";
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string text = mem != nullptr ? std::string(reinterpret_cast<const char *>(mem),
                                                    static_cast<size_t>(size))
                                      : std::string("(no dump)");
    xmlFree(mem);
    return text;
}

// The serialized tree of a well-formed document, "" otherwise.
inline std::string pullTree(const std::string &doc, int options) {
    xmlDoc *d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, options);
    std::string text = dump(d);
    xmlFreeDoc(d);
    return text;
}

inline std::string pushTree(const std::string &doc, const std::vector<size_t> &cuts, int options) {
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr) return "";
    xmlCtxtUseOptions(ctxt, options);
    feed(ctxt, doc, cuts);
    std::string text = ctxt->wellFormed ? dump(ctxt->myDoc) : "";
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    return text;
}

inline bool isFatal(const std::string &line) {
    // Parser domain (1), fatal level (3).
    return line.compare(0, 6, "err(1,") == 0 && line.find(",3,", 6) != std::string::npos;
}

inline int codeOf(const std::string &line) {
    size_t a = line.find(',');
    return std::atoi(line.c_str() + a + 1);
}

// A parse halted because bytes could not be decoded: where that shows
// depends on when the bytes arrive (at an append, at a conversion, while
// the encoding is switched), so such parses are compared by their events.
inline bool decoderHalt(const Outcome &o) {
    return !o.wellFormed && (o.errNo == -1 || o.errNo == XML_ERR_INVALID_ENCODING ||
                             o.errNo == XML_I18N_CONV_FAILED);
}

// A decoder refused bytes (a report of the encoding layer): how much of the
// input it decodes first depends on how the bytes reach it, so the parse
// depends on the chunks.
inline bool decoderRefused(const Outcome &o) {
    for (const auto &l : o.log)
        if (l.compare(0, 7, "err(27,") == 0) return true;
    return false;
}

// The document ends in a character cut short (half a UTF-16 unit, a lone
// surrogate), reported as the first fatal error just before the end event.
// Nothing else went wrong, and the whole input was there: both parsers must
// give the very same log.
// (Error 81 also judges a declaration that names an encoding the bytes
// contradict; that one comes before the document starts.)
inline bool truncatedAtTheEnd(const Outcome &o) {
    const size_t n = o.log.size();
    if (n < 2 || o.log[n - 1] != "endDocument" || o.log[n - 2].compare(0, 11, "err(1,81,3,") != 0)
        return false;
    bool started = false;
    for (size_t i = 0; i + 2 < n; i++) {
        if (isFatal(o.log[i])) return false;
        if (o.log[i] == "startDocument") started = true;
    }
    return started;
}

inline std::vector<std::string> eventsOf(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const auto &l : log)
        if (l.compare(0, 4, "err(") != 0) out.push_back(l);
    return out;
}

inline bool isPrefix(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    if (a.size() > b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The log without the text that a fatal error cut: text (or CDATA) read
// just before the error reaches the handler or not depending on whether an
// earlier chunk ended inside it.
inline std::vector<std::string> trimCutText(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const auto &l : log) {
        if (isFatal(l)) {
            while (!out.empty() && (out.back().compare(0, 5, "text(") == 0 ||
                                    out.back().compare(0, 6, "cdata(") == 0))
                out.pop_back();
        }
        out.push_back(l);
    }
    return out;
}

inline std::string show(const std::vector<std::string> &log) {
    std::string s;
    for (const auto &l : log) s += "  " + l + "\n";
    return s;
}

// "" when the push parse agrees with the pull parse of the same bytes, else
// what differs. A well-formed document gives the same log. An ill-formed
// one is ill-formed both ways, and up to the first fatal error the push
// parse reports what the pull parse reports; the push parser judges some
// faults by its own rules: the end of the data (5, where the pull parser
// may name the construct left open), markup it cannot start in content (1)
// and bytes in CDATA sections that are not UTF-8 (9). Before such an error
// the push parse may have delivered less. A last character cut short is
// judged at the end of the input by both alike.
inline std::string comparePull(const Outcome &pull, const Outcome &push) {
    if (pull.wellFormed != push.wellFormed)
        return "well-formed flags differ: pull " + std::to_string(pull.wellFormed) + ", push " +
               std::to_string(push.wellFormed) + "\npull:\n" + show(pull.log) + "push:\n" +
               show(push.log);
    if ((push.result == 0) != (push.wellFormed != 0))
        return "push result " + std::to_string(push.result) + " and well-formed flag disagree";
    if (pull.wellFormed) {
        if (pull.log != push.log) return "logs differ\npull:\n" + show(pull.log) + "push:\n" + show(push.log);
        return "";
    }
    if (decoderRefused(pull) || decoderRefused(push)) return "";
    if (truncatedAtTheEnd(pull) || truncatedAtTheEnd(push)) {
        if (pull.log != push.log)
            return "a truncated last character is judged differently\npull:\n" + show(pull.log) +
                   "push:\n" + show(push.log);
        return "";
    }
    if (decoderHalt(push)) {
        // Up to its first fatal error: after one, a recovering parse goes
        // on by each parser's own rules.
        std::vector<std::string> before;
        for (const auto &l : push.log) {
            if (isFatal(l)) break;
            before.push_back(l);
        }
        if (!isPrefix(eventsOf(before), eventsOf(pull.log)))
            return "events before the decoder failure differ\npull:\n" + show(pull.log) +
                   "push:\n" + show(push.log);
        return "";
    }
    auto head = [](const std::vector<std::string> &log, std::string *fatal) {
        std::vector<std::string> out;
        for (const auto &l : log) {
            if (isFatal(l)) {
                *fatal = l;
                break;
            }
            out.push_back(l);
        }
        return out;
    };
    std::string pullFatal, pushFatal;
    std::vector<std::string> a = head(pull.log, &pullFatal);
    std::vector<std::string> b = head(push.log, &pushFatal);
    if (pullFatal.empty() || pushFatal.empty()) {
        // Ill-formed without a fatal parser report: a memory failure or a
        // stop; the logs must agree as far as both go.
        if (pullFatal != pushFatal) return "one parse has no fatal report\npull:\n" + show(pull.log) + "push:\n" + show(push.log);
    }
    if (pullFatal == pushFatal) {
        a.push_back(pullFatal);
        b.push_back(pushFatal);
        if (trimCutText(a) != trimCutText(b)) return "logs before the first fatal error differ\npull:\n" + show(pull.log) + "push:\n" + show(push.log);
        return "";
    }
    int code = codeOf(pushFatal);
    if (code != XML_ERR_DOCUMENT_END && code != XML_ERR_INTERNAL_ERROR && code != XML_ERR_INVALID_CHAR &&
        codeOf(pullFatal) != code)
        return "first fatal errors differ: pull " + pullFatal + ", push " + pushFatal + "\npull:\n" +
               show(pull.log) + "push:\n" + show(push.log);
    // The push parser delivers the blocks of a CDATA section as they come
    // (and at the end of the data what is left of one), where the pull
    // parser drops the section with its error.
    size_t common = b.size();
    // (as characters when CDATA goes to the text handler)
    auto isText = [](const std::string &l) {
        return l.compare(0, 6, "cdata(") == 0 || l.compare(0, 5, "text(") == 0;
    };
    if ((code == XML_ERR_DOCUMENT_END || code == XML_ERR_INVALID_CHAR) && common > 0 &&
        isText(b.back()) && (a.size() < common || !isText(a[common - 1])))
        common--;
    if (common > a.size()) return "push delivered more before its fatal error\npull:\n" + show(pull.log) + "push:\n" + show(push.log);
    for (size_t i = 0; i < common; i++) {
        if (a[i] == b[i]) continue;
        // The last text of the push parse may stop short, or run on with
        // the blocks of a CDATA section the pull parser dropped with its
        // error (adjacent text joins into one entry).
        bool last = i + 1 == common;
        size_t open = b[i].find('(');
        auto startsWithBody = [](const std::string &longer, const std::string &shorter) {
            return longer.compare(0, shorter.size() - 1, shorter, 0, shorter.size() - 1) == 0;
        };
        if (last && open != std::string::npos && a[i].compare(0, open, b[i], 0, open) == 0 &&
            (startsWithBody(a[i], b[i]) ||
             ((code == XML_ERR_DOCUMENT_END || code == XML_ERR_INVALID_CHAR) &&
              startsWithBody(b[i], a[i]))))
            continue;
        return "push log is not a prefix of the pull log\npull:\n" + show(pull.log) + "push:\n" + show(push.log);
    }
    return "";
}

// The log up to its first fatal error. After one, the handler hears only
// reports, and which ones depends on the chunks: a call stops at the first
// fatal error, and the production that raised it may raise more on the
// bytes it already has.
inline std::vector<std::string> upToFatal(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const auto &l : log) {
        out.push_back(l);
        if (isFatal(l)) break;
    }
    return out;
}

// "" when two push parses of one document, cut differently, agree.
inline std::string compareSplits(const Outcome &whole, const Outcome &split) {
    if (decoderRefused(whole) || decoderRefused(split)) return "";
    if (decoderHalt(whole) && decoderHalt(split)) {
        std::vector<std::string> a = eventsOf(whole.log), b = eventsOf(split.log);
        if (isPrefix(a, b) || isPrefix(b, a)) return "";
    }
    const bool exact = whole.wellFormed && split.wellFormed;
    if (trimCutText(upToFatal(whole.log)) != trimCutText(upToFatal(split.log)) ||
        whole.wellFormed != split.wellFormed || (exact && whole.log != split.log) ||
        (exact && whole.errNo != split.errNo) || (whole.result == 0) != (split.result == 0))
        return "the cut changed the parse (errNo " + std::to_string(whole.errNo) + " / " +
               std::to_string(split.errNo) + ")\nwhole:\n" + show(whole.log) + "cut:\n" + show(split.log);
    return "";
}

// Cuts at every offset: one-byte chunks.
inline std::vector<size_t> everyByte(size_t n) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i < n; i++) cuts.push_back(i);
    return cuts;
}

// Random cuts from a fixed seed, chunks of 1 to maxChunk bytes.
inline std::vector<size_t> randomCuts(size_t n, uint32_t seed, size_t maxChunk) {
    std::vector<size_t> cuts;
    uint32_t state = seed * 2654435761u + 1;
    size_t pos = 0;
    for (;;) {
        state = state * 1664525u + 1013904223u;
        pos += 1 + (state >> 8) % maxChunk;
        if (pos >= n) break;
        cuts.push_back(pos);
    }
    return cuts;
}

}  // namespace pushcmp

#endif  // OSTREL2_FUZZ_PUSH_COMPARE_H
