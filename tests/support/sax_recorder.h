// The one recording SAX handler of the tests and the fuzz harnesses: every
// event and every report of one parse, in order, as one line of text each,
// so that a test compares the whole log with what the document must
// produce, or two parses compare their logs with each other.
//
// The users compare logs of different forms, chosen by the recorder's style:
//
//   Grammar       the grammar and push tests: a null string reads as "",
//                 control characters escaped (\n \r \t), namespace names and
//                 the defaulted count only where there are some, blanks
//                 apart from text, err(domain,code,level,message)
//   Declarations  the DTD tests: declarations with their content models and
//                 enumerations, a null string reads as NULL,
//                 err(domain,code,message); the entities declared are kept
//                 as the tree builder would keep them and served back
//                 through getEntity and getParameterEntity
//   Compare       the push/pull comparison: every field as it came, NULL for
//                 a null string, text of one kind arriving in several calls
//                 joined into one line (how text is cut into calls depends
//                 on the buffer, not on the document), blanks as text,
//                 err(domain,code,level,line); may stop the parser at an
//                 event
//   Html          the HTML tests: compact marks ([ ] <a x=1> </a> 'text'
//                 _'blank' C'cdata' #comment <?pi data> <!name|pub|sys>)
//                 joined into one string (joined()), text of one kind joined
//
// Header-only and independent of the test framework: the fuzz harnesses
// include it through fuzz/fuzz_common.h (with tests/ on their include path).
#ifndef OSTREL2_TESTS_SUPPORT_SAX_RECORDER_H
#define OSTREL2_TESTS_SUPPORT_SAX_RECORDER_H

#include <ostrel2/ostrel2.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace saxrec {

enum class Style { Grammar, Declarations, Compare, Html };

// The text of a library string; a null one reads as `ifNull`.
inline std::string str(const xmlChar *s, const char *ifNull = "") {
    return s == nullptr ? ifNull : reinterpret_cast<const char *>(s);
}

// `len` bytes (all up to the NUL when negative), line breaks and tabs
// escaped; a null string reads as NULL.
inline std::string escape(const xmlChar *s, int len = -1) {
    std::string out;
    if (s == nullptr) return "NULL";
    for (int i = 0; len < 0 ? s[i] != 0 : i < len; i++) {
        char c = static_cast<char>(s[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

inline std::string qname(const xmlChar *prefix, const xmlChar *local) {
    return prefix == nullptr ? str(local) : str(prefix) + ":" + str(local);
}

// A content model in a binary form that shows the chain: (c1|c2), (c1,c2).
inline std::string model(const xmlElementContent *c) {
    if (c == nullptr) return "NULL";
    std::string s;
    switch (c->type) {
    case XML_ELEMENT_CONTENT_PCDATA:
        s = "#PCDATA";
        break;
    case XML_ELEMENT_CONTENT_ELEMENT:
        s = qname(c->prefix, c->name);
        break;
    case XML_ELEMENT_CONTENT_SEQ:
        s = "(" + model(c->c1) + "," + model(c->c2) + ")";
        break;
    case XML_ELEMENT_CONTENT_OR:
        s = "(" + model(c->c1) + "|" + model(c->c2) + ")";
        break;
    }
    switch (c->ocur) {
    case XML_ELEMENT_CONTENT_OPT:
        return s + "?";
    case XML_ELEMENT_CONTENT_MULT:
        return s + "*";
    case XML_ELEMENT_CONTENT_PLUS:
        return s + "+";
    default:
        return s;
    }
}

// An entity record built by hand, owning its strings through the library's
// allocator (the parser may replace or empty the content).
struct Entity {
    xmlEntity rec{};
    std::string name, pub, sys;
    Entity(const std::string &n, xmlEntityType type, const xmlChar *content, const xmlChar *p,
           const xmlChar *s)
        : name(n), pub(p ? str(p) : ""), sys(s ? str(s) : "") {
        rec.type = XML_ENTITY_DECL;
        rec.name = reinterpret_cast<const xmlChar *>(name.c_str());
        rec.etype = type;
        if (content != nullptr) {
            rec.content = xmlStrdup(content);
            rec.length = xmlStrlen(content);
        }
        if (p != nullptr) rec.ExternalID = reinterpret_cast<const xmlChar *>(pub.c_str());
        if (s != nullptr) {
            rec.SystemID = reinterpret_cast<const xmlChar *>(sys.c_str());
            rec.URI = rec.SystemID;
        }
    }
    ~Entity() {
        xmlFree(rec.content);
        xmlFree(rec.orig);
    }
    Entity(const Entity &) = delete;
    Entity &operator=(const Entity &) = delete;
};

struct Recorder {
    explicit Recorder(Style s = Style::Grammar) : style(s) {}
    ~Recorder() {
        for (xmlElementContent *c : kept) {
            c->parent = nullptr;  // the mark, not a node
            xmlFreeDocElementContent(nullptr, c);
        }
    }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    Style style;
    std::vector<std::string> log;
    xmlParserCtxt *ctxt = nullptr;

    // Stops the parser at the event with this number (-1: never); text never
    // stops it, as where a run is cut into calls depends on the chunks, so
    // the stop falls on the next other event.
    long stopAt = -1;
    long events = 0;
    bool stopped = false;

    // Builds a minimal tree of element and text nodes in ctxt->node (for
    // blank text whose judgement depends on what the element holds).
    bool fakeTree = false;
    std::deque<xmlNode> nodes;
    xmlNode root{};

    // The entities declared (the first declaration is binding), and the
    // content models kept as the tables would keep them (keepModels).
    std::map<std::string, std::unique_ptr<Entity>> general, params;
    bool keepModels = false;
    std::vector<xmlElementContent *> kept;

    static Recorder *of(void *ctx) { return static_cast<Recorder *>(ctx); }

    // The log as one string (the Html form).
    std::string joined() const {
        std::string out;
        for (const auto &l : log) out += l;
        return out;
    }

    // Declares an entity for getEntity and getParameterEntity.
    Entity *add(const std::string &name, xmlEntityType type, const char *content,
                const char *pub = nullptr, const char *sys = nullptr) {
        auto &table = (type == XML_INTERNAL_PARAMETER_ENTITY ||
                       type == XML_EXTERNAL_PARAMETER_ENTITY)
                          ? params
                          : general;
        auto &slot = table[name];
        if (slot == nullptr)
            slot = std::make_unique<Entity>(name, type, X(content), X(pub), X(sys));
        return slot.get();
    }

    // The handler of the style; sax1: the older layout with its element
    // slots; separateBlanks (Grammar): blank runs logged apart from text.
    xmlSAXHandler handler(bool sax1 = false, bool separateBlanks = true) const {
        return handlerFor(style, sax1, separateBlanks);
    }
    static xmlSAXHandler handlerFor(Style style, bool sax1 = false, bool separateBlanks = true) {
        xmlSAXHandler h;
        std::memset(&h, 0, sizeof h);
        h.initialized = XML_SAX2_MAGIC;
        if (style == Style::Declarations) {
            h.internalSubset = internalSubset;
            h.entityDecl = entityDecl;
            h.unparsedEntityDecl = unparsedEntityDecl;
            h.notationDecl = notationDecl;
            h.attributeDecl = attributeDecl;
            h.elementDecl = elementDecl;
            h.comment = comment;
            h.processingInstruction = pi;
            h.getEntity = getEntity;
            h.startElementNs = startElementNs;
            h.getParameterEntity = getParameterEntity;
            return h;
        }
        h.startDocument = startDocument;
        h.endDocument = endDocument;
        h.characters = characters;
        h.cdataBlock = cdata;
        h.comment = comment;
        h.processingInstruction = pi;
        if (style == Style::Html) {
            h.startElement = startElement;
            h.endElement = endElement;
            h.ignorableWhitespace = ignorable;
            h.internalSubset = internalSubset;
            return h;
        }
        // Whether a blank run is ignorable may depend on the byte after it,
        // which a chunk may not hold yet: Compare sends both to one function.
        h.ignorableWhitespace = style == Style::Grammar && separateBlanks ? ignorable : characters;
        h.reference = reference;
        if (style == Style::Compare) {
            h.internalSubset = internalSubset;
            h.externalSubset = externalSubset;
            h.entityDecl = entityDecl;
            h.elementDecl = elementDecl;
            h.attributeDecl = attributeDecl;
            h.notationDecl = notationDecl;
        }
        if (sax1) {
            h.initialized = 1;
            h.startElement = startElement;
            h.endElement = endElement;
        } else {
            h.startElementNs = startElementNs;
            h.endElementNs = endElementNs;
        }
        return h;
    }

    // ---- callbacks ----------------------------------------------------------

    static void startDocument(void *ctx) {
        Recorder *r = of(ctx);
        r->add(r->style == Style::Html ? "[" : "startDocument");
    }
    static void endDocument(void *ctx) {
        Recorder *r = of(ctx);
        r->add(r->style == Style::Html ? "]" : "endDocument");
    }
    static void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                               const xmlChar *URI, int nbNs, const xmlChar **ns, int nbAtts,
                               int nbDefaulted, const xmlChar **atts) {
        Recorder *r = of(ctx);
        std::string e;
        switch (r->style) {
        case Style::Grammar:
            e = "start(" + qname(prefix, localname);
            if (URI != nullptr) e += "{" + str(URI) + "}";
            for (int i = 0; i < nbNs; i++) {
                e += " xmlns";
                if (ns[2 * i] != nullptr) e += ":" + str(ns[2 * i]);
                e += "=" + str(ns[2 * i + 1]);
            }
            for (int i = 0; i < nbAtts; i++) {
                const xmlChar **a = atts + 5 * i;
                e += " " + qname(a[1], a[0]);
                if (a[2] != nullptr) e += "{" + str(a[2]) + "}";
                e += "=" + escape(a[3], static_cast<int>(a[4] - a[3]));
            }
            if (nbDefaulted > 0) e += " defaulted=" + std::to_string(nbDefaulted);
            e += ")";
            break;
        case Style::Declarations:
            e = "start(" + qname(prefix, localname);
            for (int i = 0; i < nbAtts; i++) {
                const xmlChar **a = atts + 5 * i;
                e += " " + qname(a[1], a[0]) + "='" + bytes(a[3], a[4]) + "'";
            }
            e += " defaulted=" + std::to_string(nbDefaulted) + ")";
            break;
        default:
            e = "start(" + str(prefix, "NULL") + ":" + str(localname, "NULL") + "{" +
                str(URI, "NULL") + "}";
            for (int i = 0; i < nbNs; i++)
                e += " xmlns:" + str(ns[2 * i], "NULL") + "=" + str(ns[2 * i + 1], "NULL");
            for (int i = 0; i < nbAtts; i++) {
                const xmlChar **a = atts + 5 * i;
                e += " " + str(a[1], "NULL") + ":" + str(a[0], "NULL") + "{" +
                     str(a[2], "NULL") + "}=" + bytes(a[3], a[4]);
            }
            e += " defaulted=" + std::to_string(nbDefaulted) + ")";
            break;
        }
        r->add(e);
        if (r->fakeTree) r->openNode(localname);
    }
    static void endElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                             const xmlChar *URI) {
        Recorder *r = of(ctx);
        if (r->style == Style::Grammar) {
            std::string e = "end(" + qname(prefix, localname);
            if (URI != nullptr) e += "{" + str(URI) + "}";
            r->add(e + ")");
        } else {
            r->add("end(" + str(prefix, "NULL") + ":" + str(localname, "NULL") + "{" +
                   str(URI, "NULL") + "})");
        }
        if (r->fakeTree) r->closeNode();
    }
    static void startElement(void *ctx, const xmlChar *name, const xmlChar **atts) {
        Recorder *r = of(ctx);
        const bool html = r->style == Style::Html;
        const char *ifNull = r->nullText();
        std::string e = (html ? "<" : "start1(") + str(name, ifNull);
        for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
            e += " " + str(atts[i], ifNull);
            if (r->style == Style::Grammar)
                e += "=" + escape(atts[i + 1]);
            else if (!html || atts[i + 1] != nullptr)
                e += "=" + str(atts[i + 1], ifNull);
        }
        r->add(e + (html ? ">" : ")"));
    }
    static void endElement(void *ctx, const xmlChar *name) {
        Recorder *r = of(ctx);
        if (r->style == Style::Html)
            r->add("</" + str(name, "-") + ">");
        else
            r->add("end1(" + str(name, r->nullText()) + ")");
    }
    static void characters(void *ctx, const xmlChar *ch, int len) {
        Recorder *r = of(ctx);
        r->text('T', ch, len);
        r->textNode();
    }
    static void ignorable(void *ctx, const xmlChar *ch, int len) { of(ctx)->text('W', ch, len); }
    static void cdata(void *ctx, const xmlChar *ch, int len) { of(ctx)->text('C', ch, len); }
    static void comment(void *ctx, const xmlChar *value) {
        Recorder *r = of(ctx);
        switch (r->style) {
        case Style::Grammar: r->add("comment(" + escape(value) + ")"); break;
        case Style::Html: r->add("#" + str(value, "-")); break;
        default: r->add("comment(" + str(value, "NULL") + ")"); break;
        }
    }
    static void pi(void *ctx, const xmlChar *target, const xmlChar *data) {
        Recorder *r = of(ctx);
        switch (r->style) {
        case Style::Grammar:
            r->add("pi(" + str(target) + (data ? "," + escape(data) : "") + ")");
            break;
        case Style::Html: r->add("<?" + str(target, "-") + " " + str(data, "-") + ">"); break;
        default: r->add("pi(" + str(target, "NULL") + "," + str(data, "NULL") + ")"); break;
        }
    }
    static void reference(void *ctx, const xmlChar *name) {
        Recorder *r = of(ctx);
        r->add("ref(" + str(name, r->nullText()) + ")");
    }
    static void internalSubset(void *ctx, const xmlChar *name, const xmlChar *ext,
                               const xmlChar *sys) {
        Recorder *r = of(ctx);
        if (r->style == Style::Html)
            r->add("<!" + str(name, "-") + "|" + str(ext, "-") + "|" + str(sys, "-") + ">");
        else
            r->add("internalSubset(" + str(name, "NULL") + "," + str(ext, "NULL") + "," +
                   str(sys, "NULL") + ")");
    }
    static void externalSubset(void *ctx, const xmlChar *name, const xmlChar *ext,
                               const xmlChar *sys) {
        of(ctx)->add("externalSubset(" + str(name, "NULL") + "," + str(ext, "NULL") + "," +
                     str(sys, "NULL") + ")");
    }
    static void entityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                           const xmlChar *systemId, xmlChar *content) {
        Recorder *r = of(ctx);
        const bool decl = r->style == Style::Declarations;
        r->add((decl ? "entityDecl(" : "entity(") + str(name, "NULL") + "," +
               std::to_string(type) + "," + str(publicId, "NULL") + "," +
               str(systemId, "NULL") + "," + str(content, "NULL") + ")");
        if (decl)
            r->add(str(name, "NULL"), static_cast<xmlEntityType>(type),
                   reinterpret_cast<const char *>(content),
                   reinterpret_cast<const char *>(publicId),
                   reinterpret_cast<const char *>(systemId));
    }
    static void unparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *pub,
                                   const xmlChar *sys, const xmlChar *notation) {
        of(ctx)->add("unparsedEntityDecl(" + str(name, "NULL") + "," + str(pub, "NULL") + "," +
                     str(sys, "NULL") + "," + str(notation, "NULL") + ")");
    }
    static void notationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                             const xmlChar *systemId) {
        Recorder *r = of(ctx);
        r->add((r->style == Style::Declarations ? "notationDecl(" : "notation(") +
               str(name, "NULL") + "," + str(publicId, "NULL") + "," + str(systemId, "NULL") +
               ")");
    }
    static void attributeDecl(void *ctx, const xmlChar *elem, const xmlChar *name, int type,
                              int def, const xmlChar *value, xmlEnumeration *tree) {
        Recorder *r = of(ctx);
        std::string e = str(elem, "NULL") + "," + str(name, "NULL") + "," +
                        std::to_string(type) + "," + std::to_string(def) + "," +
                        str(value, "NULL");
        if (r->style == Style::Declarations) {
            std::string names;
            for (xmlEnumeration *t = tree; t != nullptr; t = t->next)
                names += (names.empty() ? "" : "|") + str(t->name, "NULL");
            r->add("attributeDecl(" + e + ",[" + names + "])");
        } else {
            r->add("attribute(" + e + ")");
        }
        xmlFreeEnumeration(tree);
    }
    static void elementDecl(void *ctx, const xmlChar *name, int type, xmlElementContent *c) {
        Recorder *r = of(ctx);
        if (r->style != Style::Declarations) {
            r->add("element(" + str(name, "NULL") + "," + std::to_string(type) + ")");
            return;
        }
        r->add("elementDecl(" + str(name, "NULL") + "," + std::to_string(type) + "," +
               model(c) + ")");
        if (r->keepModels && c != nullptr) {
            c->parent = reinterpret_cast<xmlElementContent *>(1);
            r->kept.push_back(c);
        }
    }
    static xmlEntity *getEntity(void *ctx, const xmlChar *name) {
        auto it = of(ctx)->general.find(str(name, "NULL"));
        return it == of(ctx)->general.end() ? nullptr : &it->second->rec;
    }
    static xmlEntity *getParameterEntity(void *ctx, const xmlChar *name) {
        auto it = of(ctx)->params.find(str(name, "NULL"));
        return it == of(ctx)->params.end() ? nullptr : &it->second->rec;
    }
    // A structured handler: the report as a line of the log (not an event:
    // it neither counts nor stops).
    static void report(void *ctx, xmlError *err) {
        Recorder *r = of(ctx);
        if (err == nullptr) return;
        std::string e = "err(" + std::to_string(err->domain) + "," + std::to_string(err->code) + ",";
        switch (r->style) {
        case Style::Grammar:
            e += std::to_string(err->level) + "," +
                 escape(reinterpret_cast<const xmlChar *>(err->message));
            break;
        case Style::Declarations: {
            std::string m = err->message != nullptr ? err->message : "";
            if (!m.empty() && m.back() == '\n') m.pop_back();
            e += m;
            break;
        }
        default:
            e += std::to_string(err->level) + "," + std::to_string(err->line);
            break;
        }
        r->log.push_back(e + ")");
        r->lastText_ = 0;
    }

private:
    static const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
    static std::string bytes(const xmlChar *from, const xmlChar *to) {
        return from == nullptr || to < from
                   ? "NULL"
                   : std::string(reinterpret_cast<const char *>(from),
                                 static_cast<size_t>(to - from));
    }
    static std::string bytes(const xmlChar *s, int len) {
        return s == nullptr ? "NULL" : std::string(reinterpret_cast<const char *>(s),
                                                   static_cast<size_t>(len < 0 ? 0 : len));
    }
    const char *nullText() const {
        return style == Style::Grammar ? "" : style == Style::Html ? "-" : "NULL";
    }

    void add(std::string line, bool canStop = true) {
        log.push_back(std::move(line));
        lastText_ = 0;
        events++;
        if (canStop && !stopped && stopAt >= 0 && events >= stopAt && ctxt != nullptr) {
            stopped = true;
            xmlStopParser(ctxt);
        }
    }
    // A text run of a kind: T text, W blanks, C CDATA.
    void text(char kind, const xmlChar *ch, int len) {
        if (style == Style::Grammar) {
            const char *head = kind == 'T' ? "text(" : kind == 'W' ? "blank(" : "cdata(";
            add(head + escape(ch, len) + ")");
            return;
        }
        if (style == Style::Compare && kind == 'W') kind = 'T';
        std::string body = bytes(ch, len);
        if (kind == lastText_ && !log.empty()) {
            log.back().insert(log.back().size() - 1, body);  // before the closing mark
            return;
        }
        if (style == Style::Html)
            add((kind == 'T' ? "'" : kind == 'W' ? "_'" : "C'") + body + "'", false);
        else
            add((kind == 'T' ? "text(" : "cdata(") + body + ")", false);
        lastText_ = kind;
    }

    void openNode(const xmlChar *name) {
        nodes.emplace_back();
        xmlNode *n = &nodes.back();
        n->type = XML_ELEMENT_NODE;
        n->name = name;
        appendChild(n);
        ctxt->node = n;
    }
    void appendChild(xmlNode *n) {
        xmlNode *parent = ctxt->node != nullptr ? ctxt->node : &root;
        n->parent = parent;
        if (parent->children == nullptr) parent->children = n;
        if (parent->last != nullptr) parent->last->next = n;
        n->prev = parent->last;
        parent->last = n;
    }
    void closeNode() {
        if (ctxt->node != nullptr)
            ctxt->node = ctxt->node->parent == &root ? nullptr : ctxt->node->parent;
    }
    void textNode() {
        if (!fakeTree || ctxt->node == nullptr) return;
        if (ctxt->node->last != nullptr && ctxt->node->last->type == XML_TEXT_NODE) return;
        nodes.emplace_back();
        xmlNode *n = &nodes.back();
        n->type = XML_TEXT_NODE;
        appendChild(n);
    }

    char lastText_ = 0;  // the kind of the text run the log ends in, 0: none
};

// Routes the calling thread's structured reports to a recorder for the life
// of the guard, and puts the previous handler back.
class ReportTo {
public:
    explicit ReportTo(Recorder *rec)
        : old_(xmlStructuredError), oldCtx_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(rec, Recorder::report);
    }
    ~ReportTo() { xmlSetStructuredErrorFunc(oldCtx_, old_); }
    ReportTo(const ReportTo &) = delete;
    ReportTo &operator=(const ReportTo &) = delete;

private:
    xmlStructuredErrorFunc old_;
    void *oldCtx_;
};

// Error lines of a log, for tests that check only the reports.
inline std::vector<std::string> errorsOf(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const auto &l : log)
        if (l.rfind("err(", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace saxrec

#endif  // OSTREL2_TESTS_SUPPORT_SAX_RECORDER_H
