// The two sides of the differential test: one document parsed by our
// library and by expat, each reduced to the same stream of events so that
// the streams can be compared line by line.
//
// Event lines:
//   <{uri}local {uri}att=value ...>   start tag, attributes sorted
//   </{uri}local>                     end tag
//   T:text                            character data (CDATA included),
//                                     concatenated between other events
//   ?target data                      processing instruction
//   !comment                          comment
//   &name;                            entity reference left unexpanded
#ifndef OSTREL2_TESTS_PEER_EVENT_STREAMS_H
#define OSTREL2_TESTS_PEER_EVENT_STREAMS_H

#include <ostrel2/ostrel2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef OSTREL2_HAVE_EXPAT
#include <expat.h>
#endif

namespace peertest {

struct Outcome {
    bool accepted = false;
    bool wellFormed = false;  // ours: well-formed, namespace errors aside
    std::string error;        // the first report, for the failure message
    std::vector<std::string> events;
    // Ours without substitution only: the same stream with every attribute
    // value decoded as the tree builder decodes it (the parser leaves '&'
    // as &#38; and general entity references as written), and that stream
    // with the namespace names decoded as well.
    std::vector<std::string> decodedValues;
    std::vector<std::string> decodedNames;
};

// Appends character data to the stream, joining it with text just before.
inline void addText(std::vector<std::string> &events, const char *s, size_t len) {
    if (len == 0) return;
    if (!events.empty() && events.back().rfind("T:", 0) == 0)
        events.back().append(s, len);
    else
        events.push_back("T:" + std::string(s, len));
}

inline std::string braced(const char *uri, const char *local) {
    std::string out;
    if (uri != nullptr && *uri != 0) out += std::string("{") + uri + "}";
    return out + local;
}

inline void addEvent(Outcome &out, const std::string &line) {
    out.events.push_back(line);
    out.decodedValues.push_back(line);
    out.decodedNames.push_back(line);
}

inline void addTextEvent(Outcome &out, const char *s, size_t len) {
    addText(out.events, s, len);
    addText(out.decodedValues, s, len);
    addText(out.decodedNames, s, len);
}

inline void appendUtf8(std::string &out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes references in an attribute value by the rules of XML 1.0
// section 3.3.3, taking general entities from the document: a character
// reference gives its character, an entity its replacement text decoded
// in turn, with literal blanks of that text turned into spaces.
inline std::string decodeValue(const xmlDoc *doc, const std::string &v, bool replacement,
                               int depth = 0) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++) {
        char ch = v[i];
        size_t semi = ch == '&' ? v.find(';', i) : std::string::npos;
        if (semi == std::string::npos) {
            out += replacement && (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
            continue;
        }
        std::string ref = v.substr(i + 1, semi - i - 1);
        i = semi;
        if (!ref.empty() && ref[0] == '#') {
            bool hex = ref.size() > 1 && ref[1] == 'x';
            appendUtf8(out, std::strtoul(ref.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
            continue;
        }
        const xmlEntity *ent =
            xmlGetPredefinedEntity(reinterpret_cast<const xmlChar *>(ref.c_str()));
        if (ent == nullptr && doc != nullptr)
            ent = xmlGetDocEntity(doc, reinterpret_cast<const xmlChar *>(ref.c_str()));
        if (ent == nullptr) {
            // Undeclared (allowed with an external subset): the parser
            // drops it from a value.
        } else if (ent->content == nullptr || depth > 8) {
            out += "&" + ref + ";";
        } else if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
            out += reinterpret_cast<const char *>(ent->content);
        } else {
            out += decodeValue(doc, reinterpret_cast<const char *>(ent->content), true, depth + 1);
        }
    }
    return out;
}

inline std::string startLine(const std::string &name, std::vector<std::string> atts) {
    std::sort(atts.begin(), atts.end());
    std::string line = "<" + name;
    for (const auto &a : atts) line += " " + a;
    return line + ">";
}

// ---- ours -------------------------------------------------------------------

// The tree builder's handler keeps the DTD (entities, attribute defaults)
// while the content events are recorded instead of building nodes. The user
// data is the parser context, as the tree builder's callbacks need; an
// entity's content parsed in a sub-context arrives with that context.
class OurParser {
public:
    // substitute: XML_PARSE_NOENT, else default options; more options
    // may be added.
    static Outcome parse(const std::string &doc, bool substitute, int moreOptions = 0) {
        OurParser self;
        self.substitute_ = substitute;
        xmlSAXHandler h;
        std::memset(&h, 0, sizeof h);
        xmlSAXVersion(&h, 2);
        h.startElementNs = startElementNs;
        h.endElementNs = endElementNs;
        h.characters = characters;
        h.ignorableWhitespace = characters;
        h.cdataBlock = characters;
        h.comment = comment;
        h.processingInstruction = pi;
        h.reference = reference;
        h.serror = report;
        h.warning = nullptr;
        h.error = nullptr;
        h.fatalError = nullptr;
        xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(&h, nullptr);
        if (ctxt == nullptr) {
            self.out_.error = "no context";
            return self.out_;
        }
        current() = &self;
        self.main_ = ctxt;
        // Reports that bypass the handler (input decoding, I/O) stay quiet.
        xmlSetStructuredErrorFunc(nullptr, quiet);
        xmlSetGenericErrorFunc(nullptr, quietText);
        xmlDoc *d = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "peer.xml",
                                      nullptr, (substitute ? XML_PARSE_NOENT : 0) | moreOptions);
        self.out_.wellFormed = ctxt->wellFormed != 0;
        self.out_.accepted = self.out_.wellFormed && ctxt->nsWellFormed != 0;
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xmlSetGenericErrorFunc(nullptr, nullptr);
        if (d != nullptr) xmlFreeDoc(d);
        if (ctxt->myDoc != nullptr && ctxt->myDoc != d) xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
        current() = nullptr;
        return self.out_;
    }

private:
    // The parse under way on this thread; a sub-context that parses an
    // entity's content need not carry anything of ours.
    static OurParser *&current() {
        static thread_local OurParser *parser = nullptr;
        return parser;
    }
    static OurParser *of(void *) { return current(); }
    // Without substitution the first use of an entity parses its content
    // through the handler in a sub-context (to check it and measure it);
    // those events are not part of the document's stream, which carries the
    // reference event instead.
    static bool hidden(void *ctx) {
        OurParser *self = of(ctx);
        return !self->substitute_ && ctx != self->main_;
    }
    static const char *c(const xmlChar *s) {
        return s == nullptr ? "" : reinterpret_cast<const char *>(s);
    }

    static void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *,
                               const xmlChar *URI, int, const xmlChar **, int nbAtts, int,
                               const xmlChar **atts) {
        if (hidden(ctx)) return;
        const xmlDoc *doc = static_cast<xmlParserCtxt *>(ctx)->myDoc;
        std::vector<std::string> raw, values, names;
        for (int i = 0; i < nbAtts; i++) {
            const xmlChar **a = atts + 5 * i;
            std::string v(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
            std::string dv = decodeValue(doc, v, false);
            raw.push_back(braced(c(a[2]), c(a[0])) + "=" + v);
            values.push_back(braced(c(a[2]), c(a[0])) + "=" + dv);
            names.push_back(braced(decodeValue(doc, c(a[2]), false).c_str(), c(a[0])) + "=" + dv);
        }
        Outcome &out = of(ctx)->out_;
        out.events.push_back(startLine(braced(c(URI), c(localname)), raw));
        out.decodedValues.push_back(startLine(braced(c(URI), c(localname)), values));
        out.decodedNames.push_back(
            startLine(braced(decodeValue(doc, c(URI), false).c_str(), c(localname)), names));
    }
    static void endElementNs(void *ctx, const xmlChar *localname, const xmlChar *,
                             const xmlChar *URI) {
        if (hidden(ctx)) return;
        const xmlDoc *doc = static_cast<xmlParserCtxt *>(ctx)->myDoc;
        Outcome &out = of(ctx)->out_;
        out.events.push_back("</" + braced(c(URI), c(localname)) + ">");
        out.decodedValues.push_back(out.events.back());
        out.decodedNames.push_back(
            "</" + braced(decodeValue(doc, c(URI), false).c_str(), c(localname)) + ">");
    }
    static void characters(void *ctx, const xmlChar *ch, int len) {
        if (hidden(ctx)) return;
        addTextEvent(of(ctx)->out_, reinterpret_cast<const char *>(ch), static_cast<size_t>(len));
    }
    static void comment(void *ctx, const xmlChar *value) {
        if (hidden(ctx)) return;
        addEvent(of(ctx)->out_, std::string("!") + c(value));
    }
    static void pi(void *ctx, const xmlChar *target, const xmlChar *data) {
        if (hidden(ctx)) return;
        addEvent(of(ctx)->out_, std::string("?") + c(target) + " " + c(data));
    }
    static void reference(void *ctx, const xmlChar *name) {
        if (hidden(ctx)) return;
        addEvent(of(ctx)->out_, std::string("&") + c(name) + ";");
    }
    static void quiet(void *, xmlError *) {}
    static void quietText(void *, const char *, ...) {}
    static void report(void *ctx, xmlError *err) {
        // The report kept is the first that decides the verdict: a fatal
        // error, else a namespace error.
        OurParser *self = of(ctx);
        if (self == nullptr || err == nullptr) return;
        int rank = 0;
        if (err->level == XML_ERR_FATAL)
            rank = 2;
        else if (err->domain == XML_FROM_NAMESPACE && err->level == XML_ERR_ERROR)
            rank = 1;
        if (rank <= self->errorRank_) return;
        self->errorRank_ = rank;
        self->out_.error = std::to_string(err->code) + " " + (err->message ? err->message : "");
    }

    Outcome out_;
    int errorRank_ = 0;
    xmlParserCtxt *main_ = nullptr;
    bool substitute_ = false;
};

// ---- expat ------------------------------------------------------------------

#ifdef OSTREL2_HAVE_EXPAT
// Namespace processing on, parameter entities never parsed, so that neither
// side reads an external subset. expand: internal entities are expanded
// (expat's default); otherwise a default handler is set, which makes expat
// pass references to internal entities through unexpanded, as our parser
// reports them without substitution.
class ExpatParser {
public:
    // readParameterEntities: parse internal parameter entities as XML
    // requires (expat then also asks for the external subset, which no
    // handler here reads).
    // skipSubsetMarkup: comments and PIs of the document type declaration
    // are left out, as a reader of the document's nodes does not see them.
    static Outcome parse(const std::string &doc, bool expand, bool readParameterEntities = false,
                         bool skipSubsetMarkup = false) {
        ExpatParser self;
        self.skipSubsetMarkup_ = skipSubsetMarkup;
        XML_Parser p = XML_ParserCreateNS(nullptr, kSep);
        if (p == nullptr) {
            self.out_.error = "no parser";
            return self.out_;
        }
        XML_SetUserData(p, &self);
        XML_SetParamEntityParsing(p, readParameterEntities
                                         ? XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE
                                         : XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(p, start, end);
        XML_SetCharacterDataHandler(p, text);
        XML_SetProcessingInstructionHandler(p, pi);
        XML_SetCommentHandler(p, comment);
        if (skipSubsetMarkup) XML_SetDoctypeDeclHandler(p, doctypeStart, doctypeEnd);
        XML_SetSkippedEntityHandler(p, skipped);
        if (!expand) XML_SetDefaultHandler(p, passThrough);
        XML_Status st = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
        self.out_.accepted = self.out_.wellFormed = st == XML_STATUS_OK;
        if (!self.out_.accepted)
            self.out_.error =
                std::to_string(XML_GetErrorCode(p)) + " " + XML_ErrorString(XML_GetErrorCode(p));
        XML_ParserFree(p);
        return self.out_;
    }

private:
    static constexpr char kSep = '\x01';
    static ExpatParser *of(void *ud) { return static_cast<ExpatParser *>(ud); }
    static std::string name(const XML_Char *n) {
        const char *sep = std::strchr(n, kSep);
        if (sep == nullptr) return n;
        return "{" + std::string(n, static_cast<size_t>(sep - n)) + "}" + (sep + 1);
    }
    static void start(void *ud, const XML_Char *n, const XML_Char **atts) {
        std::vector<std::string> list;
        for (int i = 0; atts[i] != nullptr; i += 2)
            list.push_back(name(atts[i]) + "=" + atts[i + 1]);
        of(ud)->out_.events.push_back(startLine(name(n), list));
    }
    static void end(void *ud, const XML_Char *n) {
        of(ud)->out_.events.push_back("</" + name(n) + ">");
    }
    static void text(void *ud, const XML_Char *s, int len) {
        addText(of(ud)->out_.events, s, static_cast<size_t>(len));
    }
    static void pi(void *ud, const XML_Char *target, const XML_Char *data) {
        if (of(ud)->inSubset_) return;
        of(ud)->out_.events.push_back(std::string("?") + target + " " + data);
    }
    static void comment(void *ud, const XML_Char *data) {
        if (of(ud)->inSubset_) return;
        of(ud)->out_.events.push_back(std::string("!") + data);
    }
    static void doctypeStart(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        of(ud)->inSubset_ = of(ud)->skipSubsetMarkup_;
    }
    static void doctypeEnd(void *ud) { of(ud)->inSubset_ = false; }
    static void skipped(void *ud, const XML_Char *entity, int isParameter) {
        if (!isParameter) of(ud)->out_.events.push_back(std::string("&") + entity + ";");
    }
    // Only an unexpanded general entity reference in content matters here;
    // the default handler also sees the prolog, the DTD and markup that has
    // its own handler.
    static void passThrough(void *ud, const XML_Char *s, int len) {
        if (len >= 3 && s[0] == '&' && s[1] != '#' && s[len - 1] == ';')
            of(ud)->out_.events.push_back(std::string(s, static_cast<size_t>(len)));
    }

    Outcome out_;
    bool skipSubsetMarkup_ = false;
    bool inSubset_ = false;
};
#endif

}  // namespace peertest

#endif
