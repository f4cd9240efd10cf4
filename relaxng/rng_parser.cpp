// RELAX NG parser contexts, reports, the define table, the schema record
// and the parse pipeline.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/init_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

constexpr const char *kMemoryBase = "in_memory_buffer";

xmlRelaxNGParserCtxt *newContext() noexcept {
    auto *ctxt = static_cast<xmlRelaxNGParserCtxt *>(xmlMalloc(sizeof(xmlRelaxNGParserCtxt)));
    if (ctxt == nullptr) {
        parserMemoryError(nullptr, "building parser\n");
        return nullptr;
    }
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->error = xmlGenericError;
    ctxt->userData = xmlGenericErrorContext;
    return ctxt;
}

void freeDocumentRecord(Document *docu) noexcept {
    xmlFree(docu->href);
    if (docu->doc != nullptr) xmlFreeDoc(docu->doc);
    if (docu->schema != nullptr) xmlRelaxNGFree(docu->schema);
    xmlFree(docu);
}

void freeIncludeRecord(Include *inc) noexcept {
    xmlFree(inc->href);
    if (inc->doc != nullptr) xmlFreeDoc(inc->doc);
    if (inc->schema != nullptr) xmlRelaxNGFree(inc->schema);
    xmlFree(inc);
}

void freeDefineTable(Define **tab, int count) noexcept {
    if (tab == nullptr) return;
    for (int i = 0; i < count; i++) freeDefine(tab[i]);
    xmlFree(tab);
}

// Frees the context's schema document after a failure, once.
void dropDocument(xmlRelaxNGParserCtxt *ctxt) noexcept {
    if (ctxt->document != nullptr) xmlFreeDoc(ctxt->document);
    ctxt->document = nullptr;
    ctxt->freedoc = 0;
}

}  // namespace

void parserError(ParserCtxt *ctxt, xmlNodePtr node, int code, const char *msg,
                 const xmlChar *str1, const xmlChar *str2) noexcept {
    xmlStructuredErrorFunc schannel = nullptr;
    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    if (ctxt != nullptr) {
        ctxt->nbErrors++;
        if (ctxt->serror != nullptr)
            schannel = ctxt->serror;
        else
            channel = ctxt->error;
        data = ctxt->userData;
    }
    __xmlRaiseError(schannel, channel, data, nullptr, node, XML_FROM_RELAXNGP, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(str1), asChars(str2), nullptr, 0, 0,
                    msg, asChars(str1), asChars(str2));
}

// The shared memory reporter cannot carry the context's own handlers, which
// a schema load must honour, so this one raises the same report itself.
void parserMemoryError(ParserCtxt *ctxt, const char *what) noexcept {
    xmlStructuredErrorFunc schannel = nullptr;
    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    if (ctxt != nullptr) {
        ctxt->nbErrors++;
        if (ctxt->serror != nullptr)
            schannel = ctxt->serror;
        else
            channel = ctxt->error;
        data = ctxt->userData;
    }
    if (what != nullptr)
        __xmlRaiseError(schannel, channel, data, nullptr, nullptr, XML_FROM_RELAXNGP,
                        XML_ERR_NO_MEMORY, XML_ERR_FATAL, nullptr, 0, what, nullptr, nullptr,
                        0, 0, "Memory allocation failed : %s\n", what);
    else
        __xmlRaiseError(schannel, channel, data, nullptr, nullptr, XML_FROM_RELAXNGP,
                        XML_ERR_NO_MEMORY, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                        nullptr, 0, 0, "Memory allocation failed\n");
}

void depthError(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    xmlChar limit[16];
    xmlStrPrintf(limit, sizeof(limit), "%d", kMaxDepth);
    parserError(ctxt, node, XML_ERR_INTERNAL_ERROR,
                "Schema nesting or reference chain deeper than %s\n", limit);
}

void unimplemented(int line) noexcept {
    xmlGenericError(xmlGenericErrorContext, "Unimplemented block at %s:%d\n", "relaxng", line);
}

bool isRng(const xmlNode *node, const char *name) noexcept {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           xmlStrEqual(node->name, asXml(name)) &&
           xmlStrEqual(node->ns->href, asXml(kStructureNs));
}

const char *kindName(int kind) noexcept {
    static const char *const names[] = {
        "noop",     "empty",       "notAllowed", "except",    "text",       "element",
        "data",     "param",       "value",      "list",      "attribute",  "def",
        "ref",      "externalRef", "parentRef",  "optional",  "zeroOrMore", "oneOrMore",
        "choice",   "group",       "interleave", "start"};
    if (kind < kNoop || kind > kStart) return "unknown";
    return names[kind + 1];
}

Define *newDefine(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    if (ctxt->defNr >= ctxt->defMax) {
        int max = ctxt->defMax == 0 ? 16 : ctxt->defMax * 2;
        if (max < ctxt->defMax || static_cast<size_t>(max) > SIZE_MAX / sizeof(Define *)) {
            parserMemoryError(ctxt, "allocating define\n");
            return nullptr;
        }
        auto *tab = static_cast<Define **>(
            xmlRealloc(ctxt->defTab, static_cast<size_t>(max) * sizeof(Define *)));
        if (tab == nullptr) {
            parserMemoryError(ctxt, "allocating define\n");
            return nullptr;
        }
        ctxt->defTab = tab;
        ctxt->defMax = max;
    }
    auto *def = static_cast<Define *>(xmlMalloc(sizeof(Define)));
    if (def == nullptr) {
        parserMemoryError(ctxt, "allocating define\n");
        return nullptr;
    }
    std::memset(def, 0, sizeof(*def));
    def->depth = -1;
    def->node = node;
    ctxt->defTab[ctxt->defNr++] = def;
    return def;
}

void freeDefine(Define *def) noexcept {
    if (def == nullptr) return;
    if (def->type == kValue && def->attrs != nullptr) {
        auto *lib = static_cast<TypeLibrary *>(def->data);
        if (lib != nullptr && lib->freef != nullptr) lib->freef(lib->data, def->attrs);
    }
    // A triable choice's hash and an interleave's partition are owned here.
    if (def->type == kChoice && (def->dflags & kFlagTriable) && def->data != nullptr)
        xmlHashFree(static_cast<xmlHashTablePtr>(def->data), nullptr);
    if (def->type == kInterleave && def->data != nullptr) freePartition(def->data);
    xmlFree(def->failNames);
    if (!(def->dflags & kFlagAttrBorrowed)) xmlFree(def->attrNames);
    xmlFree(def->failEffects[0]);
    xmlFree(def->failEffects[1]);
    xmlFree(def->failEffects[2]);
    xmlFree(def->name);
    xmlFree(def->ns);
    xmlFree(def->value);
    if (def->contModel != nullptr) xmlRegFreeRegexp(def->contModel);
    xmlFree(def);
}

// Grammars nest no deeper than the schema (the reader's depth bound), but
// siblings may be many: they are freed in a loop.
void freeGrammar(Grammar *grammar) noexcept {
    while (grammar != nullptr) {
        Grammar *next = grammar->next;
        freeGrammar(grammar->children);
        if (grammar->refs != nullptr) xmlHashFree(grammar->refs, nullptr);
        if (grammar->defs != nullptr) xmlHashFree(grammar->defs, nullptr);
        xmlFree(grammar);
        grammar = next;
    }
}

void freeDocumentList(Document *docu) noexcept {
    while (docu != nullptr) {
        Document *next = docu->next;
        freeDocumentRecord(docu);
        docu = next;
    }
}

void freeIncludeList(Include *inc) noexcept {
    while (inc != nullptr) {
        Include *next = inc->next;
        freeIncludeRecord(inc);
        inc = next;
    }
}

void normalizeName(xmlChar *str) noexcept {
    if (str == nullptr) return;
    auto blank = [](xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; };
    xmlChar *out = str;
    const xmlChar *in = str;
    if (blank(*in)) {
        for (; *in != 0; in++)
            if (!blank(*in)) *out++ = *in;
        *out = 0;
        return;
    }
    xmlChar *end = str + xmlStrlen(str);
    while (end > str && blank(end[-1])) end--;
    *end = 0;
}

}  // namespace ostrel2::relaxng

using namespace ostrel2;
using namespace ostrel2::relaxng;

extern "C" {

xmlRelaxNGParserCtxtPtr xmlRelaxNGNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    ensureInitialised();
    xmlRelaxNGParserCtxt *ctxt = newContext();
    if (ctxt == nullptr) return nullptr;
    ctxt->URL = xmlStrdup(asXml(URL));
    if (ctxt->URL == nullptr) {
        parserMemoryError(nullptr, "building parser\n");
        xmlFree(ctxt);
        return nullptr;
    }
    return ctxt;
}

xmlRelaxNGParserCtxtPtr xmlRelaxNGNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size <= 0) return nullptr;
    ensureInitialised();
    xmlRelaxNGParserCtxt *ctxt = newContext();
    if (ctxt == nullptr) return nullptr;
    ctxt->buffer = buffer;
    ctxt->size = size;
    return ctxt;
}

xmlRelaxNGParserCtxtPtr xmlRelaxNGNewDocParserCtxt(xmlDocPtr doc) {
    if (doc == nullptr) return nullptr;
    ensureInitialised();
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    if (copy == nullptr) return nullptr;
    xmlRelaxNGParserCtxt *ctxt = newContext();
    if (ctxt == nullptr) {
        xmlFreeDoc(copy);
        return nullptr;
    }
    ctxt->document = copy;
    ctxt->freedoc = 1;
    return ctxt;
}

void xmlRelaxNGFreeParserCtxt(xmlRelaxNGParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    xmlFree(ctxt->URL);
    // The document being loaded, when there is one, is also on the list of
    // loaded documents, which frees it.
    if (ctxt->interleaves != nullptr) xmlHashFree(ctxt->interleaves, nullptr);
    freeDocumentList(ctxt->documents);
    freeIncludeList(ctxt->includes);
    xmlFree(ctxt->docTab);
    xmlFree(ctxt->incTab);
    freeDefineTable(ctxt->defTab, ctxt->defNr);
    if (ctxt->document != nullptr && ctxt->freedoc) xmlFreeDoc(ctxt->document);
    xmlFree(ctxt);
}

void xmlRelaxNGSetParserErrors(xmlRelaxNGParserCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                               xmlRelaxNGValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->error = err;
    ctxt->warning = warn;
    ctxt->serror = nullptr;
    ctxt->userData = ctx;
}

int xmlRelaxNGGetParserErrors(xmlRelaxNGParserCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc *err,
                              xmlRelaxNGValidityWarningFunc *warn, void **ctx) {
    if (ctxt == nullptr) return -1;
    if (err != nullptr) *err = ctxt->error;
    if (warn != nullptr) *warn = ctxt->warning;
    if (ctx != nullptr) *ctx = ctxt->userData;
    return 0;
}

void xmlRelaxNGSetParserStructuredErrors(xmlRelaxNGParserCtxtPtr ctxt,
                                         xmlStructuredErrorFunc serror, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->serror = serror;
    ctxt->error = nullptr;
    ctxt->warning = nullptr;
    ctxt->userData = ctx;
}

int xmlRelaxParserSetFlag(xmlRelaxNGParserCtxtPtr ctxt, int flags) {
    if (ctxt == nullptr) return -1;
    if (flags & XML_RELAXNGP_FREE_DOC) {
        ctxt->crng |= XML_RELAXNGP_FREE_DOC;
        flags &= ~XML_RELAXNGP_FREE_DOC;
    }
    if (flags & XML_RELAXNGP_CRNG) {
        ctxt->crng |= XML_RELAXNGP_CRNG;
        flags &= ~XML_RELAXNGP_CRNG;
    }
    return flags != 0 ? -1 : 0;
}

void xmlRelaxNGFree(xmlRelaxNGPtr schema) {
    if (schema == nullptr) return;
    freeGrammar(schema->topgrammar);
    if (schema->doc != nullptr) xmlFreeDoc(schema->doc);
    freeDocumentList(schema->documents);
    freeIncludeList(schema->includes);
    freeDefineTable(schema->defTab, schema->defNr);
    xmlFree(schema);
}

xmlRelaxNGPtr xmlRelaxNGParse(xmlRelaxNGParserCtxtPtr ctxt) {
    xmlRelaxNGInitTypes();
    if (ctxt == nullptr) return nullptr;

    xmlDocPtr doc = nullptr;
    if (ctxt->URL != nullptr) {
        doc = xmlReadFile(asChars(ctxt->URL), nullptr, 0);
        if (doc == nullptr) {
            parserError(ctxt, nullptr, XML_RNGP_PARSE_ERROR,
                        "xmlRelaxNGParse: could not load %s\n", ctxt->URL);
            return nullptr;
        }
    } else if (ctxt->buffer != nullptr) {
        doc = xmlReadMemory(ctxt->buffer, ctxt->size, nullptr, nullptr, 0);
        if (doc == nullptr) {
            parserError(ctxt, nullptr, XML_RNGP_PARSE_ERROR,
                        "xmlRelaxNGParse: could not parse schemas\n");
            return nullptr;
        }
        xmlChar *docUrl = xmlStrdup(asXml(kMemoryBase));
        xmlChar *url = xmlStrdup(asXml(kMemoryBase));
        if (docUrl == nullptr || url == nullptr) {
            xmlFree(docUrl);
            xmlFree(url);
            xmlFreeDoc(doc);
            parserMemoryError(ctxt, "building parser\n");
            return nullptr;
        }
        xmlFree(const_cast<xmlChar *>(doc->URL));
        doc->URL = docUrl;
        xmlFree(ctxt->URL);
        ctxt->URL = url;
    } else if (ctxt->document != nullptr) {
        doc = ctxt->document;
    } else {
        parserError(ctxt, nullptr, XML_RNGP_EMPTY, "xmlRelaxNGParse: nothing to parse\n");
        return nullptr;
    }
    ctxt->document = doc;

    const xmlChar *shown = ctxt->URL != nullptr ? ctxt->URL : asXml("schemas");
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        parserError(ctxt, reinterpret_cast<xmlNodePtr>(doc), XML_RNGP_EMPTY,
                    "xmlRelaxNGParse: %s is empty\n", shown);
        dropDocument(ctxt);
        return nullptr;
    }
    cleanupTree(ctxt, root);
    root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        parserError(ctxt, reinterpret_cast<xmlNodePtr>(doc), XML_RNGP_EMPTY,
                    "xmlRelaxNGParse: %s is empty\n", shown);
        dropDocument(ctxt);
        return nullptr;
    }
    xmlRelaxNG *schema = readDocument(ctxt, root);
    if (schema == nullptr) {
        dropDocument(ctxt);
        return nullptr;
    }
    if (ctxt->interleaves != nullptr) computePartitions(ctxt);
    if (ctxt->nbErrors > 0) {
        xmlRelaxNGFree(schema);
        dropDocument(ctxt);
        return nullptr;
    }
    Grammar *top = schema->topgrammar;
    if (top != nullptr && top->start != nullptr) {
        if (top->start->type != kStart) {
            Define *start = newDefine(ctxt, top->start->node);
            if (start != nullptr) {
                start->type = kStart;
                start->content = top->start;
                top->start = start;
            }
        }
        compileStart(ctxt, top->start);
    }

    schema->doc = doc;
    ctxt->document = nullptr;
    ctxt->freedoc = 0;
    schema->documents = ctxt->documents;
    ctxt->documents = nullptr;
    schema->includes = ctxt->includes;
    ctxt->includes = nullptr;
    // The schema read by readDocument holds no defines of its own: every
    // define of the load is in the context's table, handed over here.
    freeDefineTable(schema->defTab, schema->defNr);
    schema->defNr = ctxt->defNr;
    schema->defTab = ctxt->defTab;
    schema->attrSlots = ctxt->attrSlots;
    ctxt->defNr = 0;
    ctxt->defMax = 0;
    ctxt->defTab = nullptr;
    if (ctxt->idref == 1) schema->idref = 1;
    return schema;
}

}  // extern "C"
