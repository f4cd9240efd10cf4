// A recording SAX handler for the DTD tests: every declaration event and
// every report of one run as a line of text, and entity records kept the
// way the tree builder would keep them, served back through getEntity and
// getParameterEntity so that references resolve.
#ifndef OSTREL2_TESTS_PARSER_DTD_RECORDER_H
#define OSTREL2_TESTS_PARSER_DTD_RECORDER_H

#include <ostrel2/ostrel2.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Declared by the DTD tables' header once the tree family is merged; the
// library exports them already.
extern "C" {
xmlEnumeration *xmlCreateEnumeration(const xmlChar *name);
void xmlFreeEnumeration(xmlEnumeration *cur);
void xmlFreeDocElementContent(xmlDoc *doc, xmlElementContent *cur);
}

namespace dtdtest {

inline std::string str(const xmlChar *s) {
    return s == nullptr ? "NULL" : reinterpret_cast<const char *>(s);
}
inline const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
inline xmlChar *dup(const std::string &s) {
    return xmlStrndup(X(s.c_str()), static_cast<int>(s.size()));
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
        rec.name = X(name.c_str());
        rec.etype = type;
        if (content != nullptr) {
            rec.content = xmlStrdup(content);
            rec.length = xmlStrlen(content);
        }
        if (p != nullptr) rec.ExternalID = X(pub.c_str());
        if (s != nullptr) {
            rec.SystemID = X(sys.c_str());
            rec.URI = X(sys.c_str());
        }
    }
    ~Entity() {
        xmlFree(rec.content);
        xmlFree(rec.orig);
    }
    Entity(const Entity &) = delete;
    Entity &operator=(const Entity &) = delete;
};

// The model in a binary form that shows the chain: (c1|c2) and (c1,c2).
inline std::string model(const xmlElementContent *c) {
    if (c == nullptr) return "NULL";
    std::string s;
    switch (c->type) {
    case XML_ELEMENT_CONTENT_PCDATA:
        s = "#PCDATA";
        break;
    case XML_ELEMENT_CONTENT_ELEMENT:
        s = c->prefix != nullptr ? str(c->prefix) + ":" + str(c->name) : str(c->name);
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

struct Recorder {
    std::vector<std::string> log;
    std::map<std::string, std::unique_ptr<Entity>> general, params;
    xmlParserCtxt *ctxt = nullptr;
    bool keepModels = false;  // act like the tables: keep the trees given
    std::vector<xmlElementContent *> kept;

    ~Recorder() {
        for (xmlElementContent *c : kept) {
            c->parent = nullptr;  // the mark, not a node
            xmlFreeDocElementContent(nullptr, c);
        }
    }

    static Recorder *of(void *ctx) { return static_cast<Recorder *>(ctx); }

    Entity *add(const std::string &name, xmlEntityType type, const char *content,
                const char *pub = nullptr, const char *sys = nullptr) {
        auto &table = (type == XML_INTERNAL_PARAMETER_ENTITY ||
                       type == XML_EXTERNAL_PARAMETER_ENTITY)
                          ? params
                          : general;
        auto &slot = table[name];
        if (slot == nullptr)  // the first declaration is binding
            slot = std::make_unique<Entity>(name, type, X(content), X(pub), X(sys));
        return slot.get();
    }

    static void internalSubset(void *ctx, const xmlChar *name, const xmlChar *pub,
                               const xmlChar *sys) {
        of(ctx)->log.push_back("internalSubset(" + str(name) + "," + str(pub) + "," + str(sys) +
                               ")");
    }
    static void entityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *pub,
                           const xmlChar *sys, xmlChar *content) {
        of(ctx)->log.push_back("entityDecl(" + str(name) + "," + std::to_string(type) + "," +
                               str(pub) + "," + str(sys) + "," + str(content) + ")");
        of(ctx)->add(str(name), static_cast<xmlEntityType>(type),
                     reinterpret_cast<const char *>(content),
                     reinterpret_cast<const char *>(pub), reinterpret_cast<const char *>(sys));
    }
    static void unparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *pub,
                                   const xmlChar *sys, const xmlChar *notation) {
        of(ctx)->log.push_back("unparsedEntityDecl(" + str(name) + "," + str(pub) + "," +
                               str(sys) + "," + str(notation) + ")");
    }
    static void notationDecl(void *ctx, const xmlChar *name, const xmlChar *pub,
                             const xmlChar *sys) {
        of(ctx)->log.push_back("notationDecl(" + str(name) + "," + str(pub) + "," + str(sys) +
                               ")");
    }
    static void attributeDecl(void *ctx, const xmlChar *elem, const xmlChar *name, int type,
                              int def, const xmlChar *value, xmlEnumeration *tree) {
        std::string e;
        for (xmlEnumeration *t = tree; t != nullptr; t = t->next)
            e += (e.empty() ? "" : "|") + str(t->name);
        of(ctx)->log.push_back("attributeDecl(" + str(elem) + "," + str(name) + "," +
                               std::to_string(type) + "," + std::to_string(def) + "," +
                               str(value) + ",[" + e + "])");
        xmlFreeEnumeration(tree);
    }
    static void elementDecl(void *ctx, const xmlChar *name, int type, xmlElementContent *c) {
        of(ctx)->log.push_back("elementDecl(" + str(name) + "," + std::to_string(type) + "," +
                               model(c) + ")");
        if (of(ctx)->keepModels && c != nullptr) {
            c->parent = reinterpret_cast<xmlElementContent *>(1);
            of(ctx)->kept.push_back(c);
        }
    }
    static void comment(void *ctx, const xmlChar *value) {
        of(ctx)->log.push_back("comment(" + str(value) + ")");
    }
    static void pi(void *ctx, const xmlChar *target, const xmlChar *data) {
        of(ctx)->log.push_back("pi(" + str(target) + "," + str(data) + ")");
    }
    static void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                               const xmlChar * /*URI*/, int /*nbNs*/, const xmlChar ** /*ns*/,
                               int nbAttrs, int nbDefaulted, const xmlChar **attrs) {
        std::string e = "start(" + (prefix ? str(prefix) + ":" : "") + str(localname);
        for (int i = 0; i < nbAttrs; i++) {
            const xmlChar **a = attrs + 5 * i;
            e += " " + (a[1] ? str(a[1]) + ":" : "") + str(a[0]) + "='" +
                 std::string(reinterpret_cast<const char *>(a[3]),
                             static_cast<size_t>(a[4] - a[3])) +
                 "'";
        }
        of(ctx)->log.push_back(e + " defaulted=" + std::to_string(nbDefaulted) + ")");
    }
    static xmlEntity *getEntity(void *ctx, const xmlChar *name) {
        auto it = of(ctx)->general.find(str(name));
        return it == of(ctx)->general.end() ? nullptr : &it->second->rec;
    }
    static xmlEntity *getParameterEntity(void *ctx, const xmlChar *name) {
        auto it = of(ctx)->params.find(str(name));
        return it == of(ctx)->params.end() ? nullptr : &it->second->rec;
    }
    static void report(void *ctx, xmlError *err) {
        std::string m = err->message != nullptr ? err->message : "";
        if (!m.empty() && m.back() == '\n') m.pop_back();
        of(ctx)->log.push_back("err(" + std::to_string(err->domain) + "," +
                               std::to_string(err->code) + "," + m + ")");
    }

    static xmlSAXHandler handler() {
        xmlSAXHandler h;
        std::memset(&h, 0, sizeof h);
        h.initialized = XML_SAX2_MAGIC;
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
};

// A context over the bytes whose handler is the recorder; reports go to
// the recorder's log while it is alive.
class DtdRun {
public:
    explicit DtdRun(const std::string &bytes, int options = 0) {
        ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
        if (ctxt == nullptr) return;
        rec.ctxt = ctxt;
        *ctxt->sax = Recorder::handler();
        ctxt->userData = &rec;
        if (options != 0) xmlCtxtUseOptions(ctxt, options);
        xmlSetStructuredErrorFunc(&rec, Recorder::report);
    }
    ~DtdRun() {
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        if (ctxt == nullptr) return;
        // Entity declarations read without a tree go to the parser's
        // compatibility document, which the document driver would free at
        // its end; scanners driven directly leave it to the run.
        if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
    }
    DtdRun(const DtdRun &) = delete;
    DtdRun &operator=(const DtdRun &) = delete;

    // The DOCTYPE with its internal subset, as the document driver reads it.
    void doctype() {
        ctxt->inSubset = 1;
        xmlParseDocTypeDecl(ctxt);
        if (ctxt->input->cur[0] == '[') {
            ctxt->instate = XML_PARSER_DTD;
            xmlParseInternalSubset(ctxt);
        }
        ctxt->inSubset = 0;
    }
    // The whole input as an external subset.
    void externalSubset() {
        ctxt->inSubset = 2;
        xmlParseExternalSubset(ctxt, nullptr, X("ext.dtd"));
        ctxt->inSubset = 0;
    }
    // The namespace-aware set-up that the document driver makes first.
    void sax2() {
        ctxt->sax2 = 1;
        ctxt->str_xml = xmlDictLookup(ctxt->dict, X("xml"), 3);
        ctxt->str_xmlns = xmlDictLookup(ctxt->dict, X("xmlns"), 5);
        ctxt->str_xml_ns = xmlDictLookup(ctxt->dict, XML_XML_NAMESPACE, 36);
    }
    std::string rest() const {
        return ctxt->input != nullptr && ctxt->input->cur != nullptr ? str(ctxt->input->cur) : "";
    }
    bool halted() const { return ctxt->instate == XML_PARSER_EOF; }

    xmlParserCtxt *ctxt = nullptr;
    Recorder rec;
};

}  // namespace dtdtest

#endif  // OSTREL2_TESTS_PARSER_DTD_RECORDER_H
