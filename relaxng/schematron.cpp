// Schematron: schemas read into compiled rule contexts (XPath-subset
// patterns) and XPath tests, and documents validated by walking every node
// and running the tests of each rule whose context matches it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/pattern.h>
#include <ostrel2/schematron.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/xpath.h>
#include <ostrel2/xpathinternals.h>

#include "core/init_internal.h"
#include "core/memory_internal.h"
#include "core/prelude_internal.h"

using ostrel2::asChars;
using ostrel2::asXml;

namespace {

// isSchematron and schematronElement accept an element in either of these two namespaces, so a
// schema may use the ISO or the older one, or even mix them.
const xmlChar kIsoNs[] = "http://purl.oclc.org/dsdl/schematron";
const xmlChar kOldNs[] = "http://www.ascc.net/xml/schematron";
const char kInMemory[] = "in_memory_buffer";
const char kSourceName[] = "schematron";

// Report lines are formatted into buffers of this size.
constexpr size_t kLineSize = 1000;

// An assert is broken when its test is false, a report fires when its test is true. runTests and
// reportTest both turn on that difference.
enum TestKind { kAssert = 1, kReport = 2 };

// One compiled assert or report. The record owns its text and its compiled expression, but node
// points into the schema's document, which buildMessage reads again for each message, so that
// document must stay alive as long as the schema is used.
struct Test {
    Test *next;
    int kind;
    xmlNodePtr node;      // the assert or report element
    xmlChar *test;        // its test text
    xmlXPathCompExprPtr comp;
};

// One variable of a rule. It is evaluated anew at each node the rule matches, and its name is
// registered just for the tests run there.
struct Let {
    Let *next;
    xmlChar *name;
    xmlXPathCompExprPtr comp;
};

struct Pattern;

// A rule sits in two chains at once. With rules A and B in a first pattern and C in a second, next
// links A, B, C, while patnext links A to B and leaves C alone. The next list owns the records;
// patnext only borrows them.
struct Rule {
    Rule *next;           // in the schema's list
    Rule *patnext;        // in its pattern's chain
    xmlNodePtr node;
    xmlChar *context;
    Test *tests;
    xmlPatternPtr pattern;
    Let *lets;            // most recently read first
};

// The rules pointer is the head of a patnext chain, so freeing a pattern must leave its rules
// alone: they go with the schema's own list.
struct Pattern {
    Pattern *next;
    Rule *rules;
    xmlChar *name;        // id, else name; NULL when it has neither
};

}  // namespace

// The result of a parse, which outlives the parser context. It holds its own reference to the
// dictionary because the title and the namespace strings are interned there and are not freed one
// by one.
struct xmlSchematron {
    int preserve;         // the document belongs to the caller
    xmlDocPtr doc;
    xmlDictPtr dict;
    const xmlChar *title;
    int nbNs;
    int nbPattern;
    Pattern *patterns;
    Rule *rules;
    int nbNamespaces;
    const xmlChar **namespaces;  // (URI, prefix) pairs, ended by a NULL pair
};

// The source is one of URL, buffer or doc, tried in that order by acquireDocument. The namespaces
// array is filled while reading and handed over to the schema when the parse succeeds.
struct xmlSchematronParserCtxt {
    const xmlChar *URL;
    xmlDocPtr doc;
    int preserve;
    // Borrowed from the caller and not copied, so it must stay valid until the parse has read it.
    const char *buffer;
    int size;
    xmlDictPtr dict;
    // Any value above zero at the end makes xmlSchematronParse return NULL, however much of the
    // schema was read.
    int nberrors;
    xmlXPathContextPtr xctxt;
    // Set just while a parse is running, so that readPattern can reach the schema being built.
    xmlSchematronPtr schema;
    int nbNamespaces;
    int maxNamespaces;   // in pairs
    const xmlChar **namespaces;
    void *userData;
    xmlGenericErrorFunc error;
    xmlGenericErrorFunc warning;
    xmlStructuredErrorFunc serror;
};

// The schema is borrowed and must outlive this context. The one XPath context is shared by
// variables, tests and message parts, so its document and node are set again before each
// evaluation.
struct xmlSchematronValidCtxt {
    int options;
    int nberrors;
    xmlSchematronPtr schema;
    xmlXPathContextPtr xctxt;
    void *userData;
    xmlGenericErrorFunc error;
    xmlGenericErrorFunc warning;
    xmlStructuredErrorFunc serror;
};

namespace {

// ---- reports ----------------------------------------------------------------

void memoryError(int domain, const char *what) {
    __xmlSimpleError(domain, XML_ERR_NO_MEMORY, nullptr, nullptr, what);
}

void parseError(xmlSchematronParserCtxtPtr ctxt, xmlNodePtr node, int code, const char *msg,
                const xmlChar *str1) {
    // Counting here is what fails the parse. Callers can therefore report a problem and go on
    // reading, so that one run shows as many errors as possible.
    ctxt->nberrors++;
    __xmlRaiseError(ctxt->serror, ctxt->error, ctxt->userData, ctxt, node, XML_FROM_SCHEMASP, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(str1), nullptr, nullptr, 0, 0, msg,
                    asChars(str1));
}

void parseMemory(xmlSchematronParserCtxtPtr ctxt, const char *what) {
    // A memory failure is counted like a schema error, so a schema with a record left out is
    // discarded and not returned as if complete.
    if (ctxt != nullptr) ctxt->nberrors++;
    memoryError(XML_FROM_SCHEMASP, what);
}

// The not-implemented XML output, on the generic error channel.
void unimplemented(int line) {
    xmlGenericError(xmlGenericErrorContext, "Unimplemented block at %s:%d\n", kSourceName, line);
}

// ---- records ----------------------------------------------------------------

void freeTests(Test *t) {
    while (t != nullptr) {
        Test *next = t->next;
        // The text and the compiled expression belong to the record; the node does not and is left
        // to its document.
        xmlFree(t->test);
        xmlXPathFreeCompExpr(t->comp);
        xmlFree(t);
        t = next;
    }
}

void freeLets(Let *v) {
    while (v != nullptr) {
        Let *next = v->next;
        xmlFree(v->name);
        xmlXPathFreeCompExpr(v->comp);
        xmlFree(v);
        v = next;
    }
}

void freeRules(Rule *r) {
    while (r != nullptr) {
        // Follows next, which holds the rules of all patterns. Following patnext as well would
        // free the same records twice.
        Rule *next = r->next;
        freeTests(r->tests);
        xmlFree(r->context);
        if (r->pattern != nullptr) xmlFreePattern(r->pattern);
        freeLets(r->lets);
        xmlFree(r);
        r = next;
    }
}

void freePatterns(Pattern *p) {
    while (p != nullptr) {
        Pattern *next = p->next;
        xmlFree(p->name);
        xmlFree(p);
        p = next;
    }
}

// ---- schema reading -----------------------------------------------------------

bool inSchematronNs(const xmlNode *node) {
    return node->ns != nullptr &&
           (xmlStrEqual(node->ns->href, kIsoNs) || xmlStrEqual(node->ns->href, kOldNs));
}

// Accepts NULL, so callers can test the result of schematronElement or a child pointer without
// checking it first.
bool isSchematron(const xmlNode *node, const char *name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && inSchematronNs(node) &&
           xmlStrEqual(node->name, asXml(name));
}

// The first element at or after node in one of the Schematron namespaces.
xmlNodePtr schematronElement(xmlNodePtr node) {
    // Text, comments and elements of foreign namespaces are passed over without a report. Unknown
    // elements inside a Schematron namespace are still returned, and it is the callers that reject
    // them.
    while (node != nullptr && !(node->type == XML_ELEMENT_NODE && inSchematronNs(node)))
        node = node->next;
    return node;
}

xmlNodePtr nextSchematron(xmlNodePtr node) {
    return node == nullptr ? nullptr : schematronElement(node->next);
}

// Appends (uri, prefix), interned, keeping a NULL pair at the end.
bool addNamespace(xmlSchematronParserCtxtPtr ctxt, const xmlChar *prefix, const xmlChar *uri) {
    // Room is needed for the new pair and for the closing NULL pair, hence the 2. The first block
    // holds 10 pairs, so nine fit beside the terminator; adding the tenth finds 10 - 9 = 1 and
    // doubles the capacity to 20.
    if (ctxt->namespaces == nullptr || ctxt->maxNamespaces - ctxt->nbNamespaces < 2) {
        int cap = ctxt->namespaces == nullptr ? 10 : ctxt->maxNamespaces * 2;
        // The capacity counts pairs, so it is multiplied by two pointers: 10 pairs take 20 slots.
        void *p = xmlRealloc(ctxt->namespaces, static_cast<size_t>(cap) * 2 * sizeof(xmlChar *));
        if (p == nullptr) {
            parseMemory(ctxt, "allocating parser namespaces");
            return false;
        }
        // The new block is stored before the lookups that may still fail, because the old one is
        // gone once the reallocation has succeeded.
        ctxt->namespaces = static_cast<const xmlChar **>(p);
        ctxt->maxNamespaces = cap;
    }
    // Interned strings let the caller free its attribute values at once, and they live as long as
    // the dictionary, which the schema also references.
    const xmlChar *u = xmlDictLookup(ctxt->dict, uri, -1);
    const xmlChar *pf = xmlDictLookup(ctxt->dict, prefix, -1);
    if (u == nullptr || pf == nullptr) {
        parseMemory(ctxt, "allocating parser namespaces");
        return false;
    }
    ctxt->namespaces[2 * ctxt->nbNamespaces] = u;
    ctxt->namespaces[2 * ctxt->nbNamespaces + 1] = pf;
    ctxt->nbNamespaces++;
    // The pair after the last is what ends the array for the pattern compiler and for
    // xmlSchematronNewValidCtxt, neither of which is given a count.
    ctxt->namespaces[2 * ctxt->nbNamespaces] = nullptr;
    ctxt->namespaces[2 * ctxt->nbNamespaces + 1] = nullptr;
    return true;
}

// A required attribute: NULL after reporting it missing or empty.
xmlChar *requiredAttr(xmlSchematronParserCtxtPtr ctxt, xmlNodePtr node, const char *attr,
                      int code, const char *missing, const char *empty) {
    // The value is a fresh copy that the caller must free. An empty one is freed here, so a NULL
    // result leaves nothing to release.
    xmlChar *v = xmlGetNoNsProp(node, asXml(attr));
    if (v == nullptr) {
        parseError(ctxt, node, code, missing, nullptr);
        return nullptr;
    }
    if (v[0] == 0) {
        parseError(ctxt, node, code, empty, nullptr);
        xmlFree(v);
        return nullptr;
    }
    return v;
}

// The value-of children of a test element must select something that compiles.
void checkMessage(xmlSchematronParserCtxtPtr ctxt, xmlNodePtr test) {
    // This is an early check: the compiled form is thrown away and addValueOf compiles the
    // expression again when a message is built. A bad select fails the parse now and would
    // otherwise just leave a gap in the message.
    for (xmlNodePtr c = test->children; c != nullptr; c = c->next) {
        if (!isSchematron(c, "value-of")) continue;
        xmlChar *select = xmlGetNoNsProp(c, asXml("select"));
        if (select == nullptr) {
            parseError(ctxt, c, XML_SCHEMAP_SCHEMATRON_VALUE_OF,
                       "value-of has no select attribute", nullptr);
            continue;
        }
        xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt->xctxt, select);
        if (comp == nullptr)
            parseError(ctxt, c, XML_SCHEMAP_SCHEMATRON_VALUE_OF,
                       "Failed to compile select expression %s", select);
        xmlXPathFreeCompExpr(comp);
        xmlFree(select);
    }
}

// Reads one assert or report into the rule's tests.
void readTest(xmlSchematronParserCtxtPtr ctxt, Rule *rule, xmlNodePtr node, int kind) {
    const bool isAssert = kind == kAssert;
    xmlChar *text = requiredAttr(ctxt, node, "test", XML_SCHEMAP_NOROOT,
                                 isAssert ? "assert has no test attribute"
                                          : "report has no test attribute",
                                 isAssert ? "assert has an empty test attribute"
                                          : "report has an empty test attribute");
    if (text == nullptr) return;
    // Done before the test itself is compiled, so errors in the message are reported even when the
    // test expression is bad too.
    checkMessage(ctxt, node);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt->xctxt, text);
    if (comp == nullptr) {
        parseError(ctxt, node, XML_SCHEMAP_NOROOT, "Failed to compile test expression %s", text);
        xmlFree(text);
        return;
    }
    Test *t = ostrel2::newZeroed<Test>();
    if (t == nullptr) {
        parseMemory(ctxt, "allocating schema test");
        xmlXPathFreeCompExpr(comp);
        xmlFree(text);
        return;
    }
    // From here the record owns text and comp, and freeTests releases them. Each earlier return
    // had to free them itself.
    t->kind = kind;
    t->node = node;
    t->test = text;
    t->comp = comp;
    // Appending at the end keeps the tests in document order, which is the order in which runTests
    // evaluates and reports them.
    Test **tail = &rule->tests;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = t;
}

// Reads one let; false ends the reading of its rule.
bool readLet(xmlSchematronParserCtxtPtr ctxt, Rule *rule, xmlNodePtr node) {
    xmlChar *name = requiredAttr(ctxt, node, "name", XML_SCHEMAP_NOROOT,
                                 "let has no name attribute", "let has an empty name attribute");
    if (name == nullptr) return false;
    xmlChar *value = requiredAttr(ctxt, node, "value", XML_SCHEMAP_NOROOT,
                                  "let has no value attribute",
                                  "let has an empty value attribute");
    if (value == nullptr) {
        xmlFree(name);
        return false;
    }
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt->xctxt, value);
    if (comp == nullptr) {
        parseError(ctxt, node, XML_SCHEMAP_NOROOT, "Failed to compile let expression %s", value);
        xmlFree(value);
        xmlFree(name);
        return false;
    }
    // Unlike a test's text, the value is not kept: once compiled, nothing but the error message
    // above would need it.
    xmlFree(value);
    Let *v = ostrel2::newZeroed<Let>();
    if (v == nullptr) {
        // Reported like the other records, so the parse fails.
        parseMemory(ctxt, "allocating schema variable");
        xmlXPathFreeCompExpr(comp);
        xmlFree(name);
        return false;
    }
    // The name moves into the record without a copy and is freed by freeLets.
    v->name = name;
    v->comp = comp;
    v->next = rule->lets;
    rule->lets = v;
    return true;
}

// Reads one rule; when its record is made it fills both tail slots.
void readRule(xmlSchematronParserCtxtPtr ctxt, Rule **ruleTail, Rule **patTail,
              xmlNodePtr node) {
    xmlChar *context = requiredAttr(ctxt, node, "context", XML_SCHEMAP_NOROOT,
                                    "rule has no context attribute",
                                    "rule has an empty context attribute");
    if (context == nullptr) return;
    // Prefixes in the context are resolved from the namespaces array during this call, so the ns
    // elements must have been read before any rule.
    xmlPatternPtr compiled = xmlPatterncompile(context, ctxt->dict, XML_PATTERN_XPATH,
                                               ctxt->namespaces);
    // A bad context does not stop the reading: the rule is still recorded so that errors in its
    // children are found as well. The counted error keeps such a schema from being returned, so
    // applyRule does not meet a rule without a pattern.
    if (compiled == nullptr)
        parseError(ctxt, node, XML_SCHEMAP_NOROOT, "Failed to compile context expression %s",
                   context);
    Rule *rule = ostrel2::newZeroed<Rule>();
    if (rule == nullptr) {
        parseMemory(ctxt, "allocating schema rule");
        if (compiled != nullptr) xmlFreePattern(compiled);
        xmlFree(context);
        return;
    }
    // The record is filled and linked before its children are read. If a bad let then ends the
    // reading early, the rule and the tests read so far are already in the schema's list and get
    // freed with it.
    rule->node = node;
    rule->context = context;
    rule->pattern = compiled;
    *ruleTail = rule;
    *patTail = rule;

    // Variables and tests may be mixed in any order; applyRule sets all the variables before it
    // runs the first test.
    for (xmlNodePtr c = schematronElement(node->children); c != nullptr; c = nextSchematron(c)) {
        if (xmlStrEqual(c->name, asXml("let"))) {
            if (!readLet(ctxt, rule, c)) return;
        } else if (xmlStrEqual(c->name, asXml("assert"))) {
            readTest(ctxt, rule, c, kAssert);
        } else if (xmlStrEqual(c->name, asXml("report"))) {
            readTest(ctxt, rule, c, kReport);
        } else {
            // The error is counted and the loop goes on, so later children are still checked.
            parseError(ctxt, c, XML_SCHEMAP_NOROOT,
                       "Expecting an assert or a report element instead of %s", c->name);
        }
    }
    if (rule->tests == nullptr)
        parseError(ctxt, node, XML_SCHEMAP_NOROOT, "rule has no assert nor report element",
                   nullptr);
}

// Reads one pattern and its rules. A pattern with neither id nor name is
// read like any other (most ISO schemas name none).
void readPattern(xmlSchematronParserCtxtPtr ctxt, Pattern **patternTail, Rule **&ruleTail,
                 xmlNodePtr node) {
    xmlSchematronPtr schema = ctxt->schema;
    // Counted before the record is allocated, so a memory failure here does not also lead to the
    // message that the document has no pattern.
    schema->nbPattern++;
    xmlChar *name = xmlGetNoNsProp(node, asXml("id"));
    if (name == nullptr) name = xmlGetNoNsProp(node, asXml("name"));
    Pattern *pattern = ostrel2::newZeroed<Pattern>();
    if (pattern == nullptr) {
        parseMemory(ctxt, "allocating schema pattern");
        xmlFree(name);
        return;
    }
    pattern->name = name;
    *patternTail = pattern;

    // This chain starts afresh for each pattern, while ruleTail is a reference to the caller's
    // pointer and carries on from the last rule of the pattern before.
    Rule **patTail = &pattern->rules;
    xmlNodePtr c = schematronElement(node->children);
    if (c == nullptr)
        parseError(ctxt, node, XML_SCHEMAP_NOROOT, "Pattern has no rule element", nullptr);
    for (; c != nullptr; c = nextSchematron(c)) {
        if (!xmlStrEqual(c->name, asXml("rule"))) {
            parseError(ctxt, c, XML_SCHEMAP_NOROOT, "Expecting a rule element instead of %s",
                       c->name);
            continue;
        }
        readRule(ctxt, ruleTail, patTail, c);
        // The slot was NULL before the call and is filled only if a rule was recorded. When it is
        // still NULL both tails stay put, and the next rule goes into the same place.
        if (*ruleTail != nullptr) {
            Rule *rule = *ruleTail;
            ruleTail = &rule->next;
            patTail = &rule->patnext;
        }
    }
}

// The document named by the context; NULL after a report. owned says
// whether it was read here.
xmlDocPtr acquireDocument(xmlSchematronParserCtxtPtr ctxt, bool &owned) {
    owned = false;
    if (ctxt->URL != nullptr) {
        // Entities are substituted so that message text written through an entity becomes ordinary
        // text nodes. buildMessage passes over entity references and would lose it otherwise. The
        // buffer below is parsed the same way.
        xmlDocPtr doc = xmlReadFile(asChars(ctxt->URL), nullptr, XML_PARSE_NOENT);
        if (doc == nullptr) {
            parseError(ctxt, nullptr, XML_SCHEMAP_FAILED_LOAD,
                       "xmlSchematronParse: could not load '%s'.\n", ctxt->URL);
            return nullptr;
        }
        owned = true;
        ctxt->preserve = 0;
        return doc;
    }
    if (ctxt->buffer != nullptr) {
        xmlDocPtr doc = xmlReadMemory(ctxt->buffer, ctxt->size, nullptr, nullptr, XML_PARSE_NOENT);
        if (doc == nullptr) {
            parseError(ctxt, nullptr, XML_SCHEMAP_FAILED_PARSE,
                       "xmlSchematronParse: could not parse.\n", nullptr);
            return nullptr;
        }
        // The document was read without a name, so both it and the context are given one for error
        // messages. The document gets its own allocated copy, since freeing the document frees its
        // URL, while the context's copy belongs to the dictionary.
        xmlFree(const_cast<xmlChar *>(doc->URL));
        doc->URL = xmlStrdup(asXml(kInMemory));
        ctxt->URL = xmlDictLookup(ctxt->dict, asXml(kInMemory), -1);
        owned = true;
        ctxt->preserve = 0;
        return doc;
    }
    if (ctxt->doc == nullptr) {
        parseError(ctxt, nullptr, XML_SCHEMAP_NOTHING_TO_PARSE,
                   "xmlSchematronParse: could not parse.\n", nullptr);
        return nullptr;
    }
    // The caller's document is used in place. owned stays false, so no failure path in
    // xmlSchematronParse frees it.
    ctxt->preserve = 1;
    return ctxt->doc;
}

// ---- validation -------------------------------------------------------------

bool skipped(const xmlNode *n) {
    // These node types are stepped over among siblings, so no rule is tried on a DTD or an entity
    // declaration.
    return n->type == XML_ENTITY_DECL || n->type == XML_DTD_NODE;
}

// The next node of the walk: children first (not an entity's content),
// then siblings, then the siblings of the ancestors; NULL at the document.
xmlNodePtr nextNode(xmlNodePtr cur) {
    // For a document holding a with children b and c, the walk started at a gives b, then c. From
    // c there is no sibling, a has none either, and the document above ends it.
    xmlNodePtr c = cur->children;
    if (c != nullptr && c->type != XML_ENTITY_DECL && cur->type != XML_ENTITY_REF_NODE) {
        if (c->type == XML_DTD_NODE) c = c->next;
        if (c != nullptr) return c;
    }
    // The first turn looks at the siblings of cur itself, the later ones at those of its
    // ancestors. Since the climb reaches the top level, comments and processing instructions after
    // the root element are visited too, but not those before it.
    for (xmlNodePtr n = cur; n != nullptr; n = n->parent) {
        if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) return nullptr;
        xmlNodePtr s = n->next;
        while (s != nullptr && skipped(s)) s = s->next;
        if (s != nullptr) return s;
    }
    return nullptr;
}

// Follows the XPath idea of a boolean: a node set is true when it is not empty, a number when it
// is neither zero nor NaN, a string when it has a character. A failed evaluation arrives as NULL
// and is false, so it breaks an assert but does not fire a report.
bool truth(const xmlXPathObject *v) {
    if (v == nullptr) return false;
    switch (v->type) {
        case XPATH_UNDEFINED:
        case XPATH_USERS:
            return false;
        case XPATH_NODESET:
        case XPATH_XSLT_TREE:
            return v->nodeSet != nullptr && v->nodeSet->count > 0;
        case XPATH_BOOLEAN:
            return v->boolValue != 0;
        case XPATH_NUMBER:
            return !std::isnan(v->numberValue) && v->numberValue != 0;
        case XPATH_STRING:
            return v->stringValue != nullptr && v->stringValue[0] != 0;
        default:
            return true;
    }
}

bool isBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A growing message; a memory failure leaves it short, never broken.
class Text {
public:
    // The object owns its buffer and has no copy operations of its own, so it is passed by
    // reference; a copy would free the buffer a second time.
    ~Text() { xmlFree(buf_); }
    void add(const xmlChar *s) {
        if (s != nullptr) add(s, std::strlen(asChars(s)));
    }
    void add(const xmlChar *s, size_t n) {
        if (n == 0) return;
        // The extra byte is for the closing zero, which len_ does not count. Capacity starts at 64
        // and doubles until it fits: 100 characters in an empty text need 101 bytes and get 128.
        if (len_ + n + 1 > cap_) {
            size_t cap = cap_ == 0 ? 64 : cap_;
            while (cap < len_ + n + 1) cap *= 2;
            void *p = xmlRealloc(buf_, cap);
            // The old buffer, its length and its closing zero are untouched when the reallocation
            // fails, so the piece is dropped and later ones may still be added.
            if (p == nullptr) {
                memoryError(XML_FROM_SCHEMATRONV, "building message");
                return;
            }
            buf_ = static_cast<xmlChar *>(p);
            cap_ = cap;
        }
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
        buf_[len_] = 0;
    }
    // A trailing run of blanks becomes one space.
    void foldTrailingBlanks() {
        size_t end = len_;
        while (end > 0 && isBlank(buf_[end - 1])) end--;
        // Reached with no trailing blank, and also when nothing was added and buf_ is still NULL.
        // Past this point at least one blank exists, so the single space and the closing zero fit
        // in place: five characters, two letters and three blanks, become three.
        if (end == len_) return;
        buf_[end] = ' ';
        len_ = end + 1;
        buf_[len_] = 0;
    }
    const char *str() const { return buf_ == nullptr ? "" : asChars(buf_); }
    bool empty() const { return len_ == 0; }

private:
    xmlChar *buf_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

void addNodeName(Text &out, const xmlNode *node) {
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        out.add(node->ns->prefix);
        out.add(asXml(":"), 1);
    }
    out.add(node->name);
}

// Must come before each evaluation, as the shared context may have been left on another node by
// the one before. The node is what relative paths start from.
void setContext(xmlSchematronValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node) {
    ctxt->xctxt->doc = doc;
    ctxt->xctxt->node = node;
}

// Adds the value of a select expression evaluated at the tested node. A missing or uncompilable
// select adds nothing. The rule's variables can be used here because messages are built before
// applyRule clears them.
void addValueOf(xmlSchematronValidCtxtPtr ctxt, Text &out, xmlNodePtr child, xmlDocPtr doc,
                xmlNodePtr node) {
    xmlChar *select = xmlGetNoNsProp(child, asXml("select"));
    if (select == nullptr) return;
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt->xctxt, select);
    xmlFree(select);
    if (comp == nullptr) return;
    setContext(ctxt, doc, node);
    xmlXPathObjectPtr v = xmlXPathCompiledEval(comp, ctxt->xctxt);
    if (v != nullptr) {
        switch (v->type) {
            case XPATH_NUMBER: {
                char num[64];
                // This format keeps six significant digits: 3 gives 3, 0.5 gives 0.5 and 1234567
                // gives 1.23457e+06.
                std::snprintf(num, sizeof(num), "%0g", v->numberValue);
                out.add(asXml(num));
                break;
            }
            case XPATH_STRING:
                out.add(v->stringValue);
                break;
            case XPATH_NODESET:
                if (v->nodeSet == nullptr) {
                    xmlGenericError(xmlGenericErrorContext, "Empty node set\n");
                } else {
                    // A node set contributes the names of its nodes, not their content: an item
                    // and a price give the two words item price.
                    for (int i = 0; i < v->nodeSet->count; i++) {
                        if (i > 0) out.add(asXml(" "), 1);
                        xmlNodePtr m = v->nodeSet->nodes[i];
                        if (m != nullptr) out.add(m->name);
                    }
                }
                break;
            case XPATH_BOOLEAN:
                out.add(asXml(v->boolValue ? "True" : "False"));
                break;
            default:
                xmlGenericError(xmlGenericErrorContext, "Unsupported XPATH Type: %d\n", v->type);
                break;
        }
        xmlXPathFreeObject(v);
    }
    xmlXPathFreeCompExpr(comp);
}

void addName(xmlSchematronValidCtxtPtr ctxt, Text &out, xmlNodePtr child, xmlDocPtr doc,
             xmlNodePtr node) {
    // The tested node is the default. It is kept when there is no path, or when the path fails,
    // selects nothing or gives something other than a node set.
    xmlNodePtr named = node;
    xmlXPathObjectPtr v = nullptr;
    xmlChar *path = xmlGetNoNsProp(child, asXml("path"));
    if (path != nullptr) {
        setContext(ctxt, doc, node);
        v = xmlXPathEval(path, ctxt->xctxt);
        if (v != nullptr && v->type == XPATH_NODESET && v->nodeSet != nullptr &&
            v->nodeSet->count > 0 && v->nodeSet->nodes[0] != nullptr)
            named = v->nodeSet->nodes[0];
        xmlFree(path);
    }
    // The result is freed only after the name has been copied out, because named may come from its
    // node set.
    addNodeName(out, named);
    xmlXPathFreeObject(v);
}

void buildMessage(xmlSchematronValidCtxtPtr ctxt, Text &out, const Test *test, xmlDocPtr doc,
                  xmlNodePtr node) {
    // Walks the children of the assert or report in the schema, not in the instance. Other
    // elements, comments and processing instructions are left out together with whatever they
    // contain.
    for (xmlNodePtr c = test->node->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            out.add(c->content);
        } else if (isSchematron(c, "name")) {
            addName(ctxt, out, c, doc, node);
        } else if (isSchematron(c, "value-of")) {
            addValueOf(ctxt, out, c, doc, node);
        } else {
            continue;
        }
        // Folding after each piece shrinks the line breaks and indentation that end it. Blanks at
        // the start or in the middle of a piece are kept.
        out.foldTrailingBlanks();
    }
}

void reportTest(xmlSchematronValidCtxtPtr ctxt, const Test *test, xmlDocPtr doc, xmlNodePtr node,
                const Pattern *pattern, bool held) {
    const int options = ctxt->options;
    if ((options & XML_SCHEMATRON_OUT_QUIET) && !(options & XML_SCHEMATRON_OUT_XML)) return;
    if (options & XML_SCHEMATRON_OUT_XML) {
        unimplemented(__LINE__);
        return;
    }
    // Nothing is said when an assert held or a report did not. With kAssert and held true both
    // sides are true; with kReport and held false both are false.
    if ((test->kind == kAssert) == held) return;

    long line = xmlGetLineNo(node);
    xmlChar *path = xmlGetNodePath(node);
    // where may point into path, so path is freed at the very end. The node's name stands in when
    // no path could be built.
    const char *where = path != nullptr ? asChars(path) : asChars(node->name);
    if (where == nullptr) where = "";
    Text message;
    buildMessage(ctxt, message, test, doc, node);
    const char *text = message.empty()
                           ? (test->kind == kAssert ? "node failed assert" : "node failed report")
                           : message.str();
    char buf[kLineSize];
    std::snprintf(buf, sizeof(buf), "%s line %ld: %s\n", where, line, text);

    if (options & XML_SCHEMATRON_OUT_ERROR) {
        // A structured handler takes the place of the generic one, so a failure is not delivered
        // to both.
        xmlStructuredErrorFunc schannel = ctxt->serror;
        xmlGenericErrorFunc channel = schannel == nullptr ? ctxt->error : nullptr;
        // The pattern name, the location and the message go along as separate strings. The line is
        // passed as an argument to a plain format because schema or document text may contain
        // percent signs.
        __xmlRaiseError(schannel, channel, ctxt->userData, nullptr, node, XML_FROM_SCHEMATRONV,
                        test->kind == kAssert ? XML_SCHEMATRONV_ASSERT : XML_SCHEMATRONV_REPORT,
                        XML_ERR_ERROR, nullptr, static_cast<int>(line),
                        pattern != nullptr ? asChars(pattern->name) : nullptr, where, text, 0, 0,
                        "%s", buf);
    } else {
        std::fputs(buf, stderr);
    }
    xmlFree(path);
}

void patternHeader(xmlSchematronValidCtxtPtr ctxt, const Pattern *pattern) {
    const int options = ctxt->options;
    // Headers belong to the plain text output on stderr. They are left out when the caller wants
    // silence or receives failures through an error handler.
    if (options & (XML_SCHEMATRON_OUT_QUIET | XML_SCHEMATRON_OUT_ERROR)) return;
    if (options & XML_SCHEMATRON_OUT_XML) {
        unimplemented(__LINE__);
        return;
    }
    if (pattern->name == nullptr) return;
    char buf[kLineSize];
    std::snprintf(buf, sizeof(buf), "Pattern: %s\n", asChars(pattern->name));
    std::fputs(buf, stderr);
}

// Evaluates and registers the rule's variables; false on a failure.
bool setVariables(xmlSchematronValidCtxtPtr ctxt, const Rule *rule, xmlDocPtr doc,
                  xmlNodePtr node) {
    for (const Let *v = rule->lets; v != nullptr; v = v->next) {
        // Set again for each variable, so every value is computed at the matched node.
        setContext(ctxt, doc, node);
        xmlXPathObjectPtr value = xmlXPathCompiledEval(v->comp, ctxt->xctxt);
        if (value == nullptr) {
            xmlGenericError(xmlGenericErrorContext, "Evaluation of compiled expression failed\n");
            return false;
        }
        // On success the XPath context takes over the value, and it is released when the variable
        // is removed or replaced. On failure it still belongs here and must be freed.
        if (xmlXPathRegisterVariableNS(ctxt->xctxt, v->name, nullptr, value) != 0) {
            xmlXPathFreeObject(value);
            xmlGenericError(xmlGenericErrorContext, "Registering a let variable failed\n");
            return false;
        }
    }
    return true;
}

bool clearVariables(xmlSchematronValidCtxtPtr ctxt, const Rule *rule) {
    bool ok = true;
    for (const Let *v = rule->lets; v != nullptr; v = v->next) {
        // Registering a NULL value removes the variable. The loop goes on after a failure so that
        // the remaining names are still removed.
        if (xmlXPathRegisterVariableNS(ctxt->xctxt, v->name, nullptr, nullptr) != 0) {
            xmlGenericError(xmlGenericErrorContext, "Unregistering a let variable failed\n");
            ok = false;
        }
    }
    return ok;
}

void runTests(xmlSchematronValidCtxtPtr ctxt, const Rule *rule, xmlDocPtr doc, xmlNodePtr node,
              const Pattern *pattern) {
    for (const Test *t = rule->tests; t != nullptr; t = t->next) {
        setContext(ctxt, doc, node);
        xmlXPathObjectPtr v = xmlXPathCompiledEval(t->comp, ctxt->xctxt);
        bool held = truth(v);
        xmlXPathFreeObject(v);
        // Counted before and apart from reporting, so a quiet run still returns the right number.
        // A false assert and a true report each add one.
        if ((t->kind == kAssert) != held) ctxt->nberrors++;
        reportTest(ctxt, t, doc, node, pattern, held);
    }
}

// Tries a rule at a node; false when its variables could not be handled.
bool applyRule(xmlSchematronValidCtxtPtr ctxt, const Rule *rule, xmlDocPtr doc, xmlNodePtr node,
               const Pattern *pattern) {
    // A match gives 1. Both no match and a matching error are treated as nothing to do here, which
    // counts as success.
    if (xmlPatternMatch(rule->pattern, node) != 1) return true;
    bool ok = setVariables(ctxt, rule, doc, node);
    if (ok) runTests(ctxt, rule, doc, node, pattern);
    // Runs even when setting the variables failed, since some may have been registered by then and
    // would be visible to the next rule or node.
    if (!clearVariables(ctxt, rule)) ok = false;
    return ok;
}

xmlXPathContextPtr newXPathContext(xmlDocPtr doc, int flags) {
    xmlXPathContextPtr x = xmlXPathNewContext(doc);
    // The flags must be in place before anything is compiled, as they act on later compilations
    // with this context.
    if (x != nullptr) x->compileFlags = flags;
    return x;
}

xmlSchematronParserCtxtPtr newParserCtxt() {
    ostrel2::ensureInitialised();
    xmlSchematronParserCtxtPtr ctxt = ostrel2::newZeroed<xmlSchematronParserCtxt>();
    if (ctxt == nullptr) {
        memoryError(XML_FROM_SCHEMASP, "allocating schema parser context");
        return nullptr;
    }
    // The dictionary comes first because URLs, namespaces and the title are interned in it, and
    // the functions that use the context expect it to exist.
    ctxt->dict = xmlDictCreate();
    if (ctxt->dict == nullptr) {
        memoryError(XML_FROM_SCHEMASP, "allocating schema parser context");
        xmlFree(ctxt);
        return nullptr;
    }
    return ctxt;
}

// On failure the whole context is freed here, so the callers just return NULL and must not touch
// it again.
bool attachXPath(xmlSchematronParserCtxtPtr ctxt, xmlDocPtr doc, int flags) {
    ctxt->xctxt = newXPathContext(doc, flags);
    if (ctxt->xctxt != nullptr) return true;
    memoryError(XML_FROM_SCHEMASP, "allocating schema parser XPath context");
    ctxt->doc = nullptr;  // the caller's, never freed here
    xmlSchematronFreeParserCtxt(ctxt);
    return false;
}

}  // namespace

extern "C" {

xmlSchematronParserCtxtPtr xmlSchematronNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    xmlSchematronParserCtxtPtr ctxt = newParserCtxt();
    if (ctxt == nullptr) return nullptr;
    // Interning copies the name, so the caller's string need not outlive this call.
    ctxt->URL = xmlDictLookup(ctxt->dict, asXml(URL), -1);
    if (ctxt->URL == nullptr) {
        memoryError(XML_FROM_SCHEMASP, "allocating schema parser context");
        xmlSchematronFreeParserCtxt(ctxt);
        return nullptr;
    }
    // With XML_XPATH_CHECKNS an undeclared prefix is an error when an expression is compiled. It
    // works because xmlSchematronParse registers the ns elements before it reads any pattern.
    if (!attachXPath(ctxt, nullptr, XML_XPATH_CHECKNS)) return nullptr;
    return ctxt;
}

xmlSchematronParserCtxtPtr xmlSchematronNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size <= 0) return nullptr;
    xmlSchematronParserCtxtPtr ctxt = newParserCtxt();
    if (ctxt == nullptr) return nullptr;
    // The pointer alone is stored, and the text is parsed later by xmlSchematronParse.
    ctxt->buffer = buffer;
    ctxt->size = size;
    if (!attachXPath(ctxt, nullptr, 0)) return nullptr;
    return ctxt;
}

xmlSchematronParserCtxtPtr xmlSchematronNewDocParserCtxt(xmlDocPtr doc) {
    if (doc == nullptr) return nullptr;
    xmlSchematronParserCtxtPtr ctxt = newParserCtxt();
    if (ctxt == nullptr) return nullptr;
    ctxt->doc = doc;
    // Marks the document as the caller's. The schema made from it keeps pointers to its nodes, so
    // the caller must not free it before the schema.
    ctxt->preserve = 1;
    if (!attachXPath(ctxt, doc, 0)) return nullptr;
    return ctxt;
}

void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    if (ctxt->doc != nullptr && !ctxt->preserve) xmlFreeDoc(ctxt->doc);
    if (ctxt->xctxt != nullptr) xmlXPathFreeContext(ctxt->xctxt);
    // NULL after a successful parse, since the array has moved to the schema. After a failed one
    // it is still owned here.
    xmlFree(ctxt->namespaces);
    // Drops one reference. A schema made by this context holds another and keeps its strings.
    xmlDictFree(ctxt->dict);
    xmlFree(ctxt);
}

// Reads a title, then the ns elements, then the patterns, counting errors along the way. A schema
// comes back only when the count is zero at the end; otherwise all that was built is freed.
xmlSchematronPtr xmlSchematronParse(xmlSchematronParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    ctxt->nberrors = 0;
    bool owned = false;
    xmlDocPtr doc = acquireDocument(ctxt, owned);
    if (doc == nullptr) return nullptr;
    // Until the document is stored in the schema, each early return has to release it, and then
    // only if it was read here.
    auto dropDoc = [&]() {
        if (owned) xmlFreeDoc(doc);
    };

    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        // There is no element to blame, so the document itself is passed as the node of the error.
        parseError(ctxt, reinterpret_cast<xmlNodePtr>(doc), XML_SCHEMAP_NOROOT,
                   "The schema has no document element.\n", nullptr);
        dropDoc();
        return nullptr;
    }
    if (!isSchematron(root, "schema")) {
        const xmlChar *url = ctxt->URL;
        if (url == nullptr) url = doc->URL != nullptr ? doc->URL : asXml("");
        parseError(ctxt, root, XML_SCHEMAP_NOROOT,
                   "The XML document '%s' is not a XML schematron document", url);
        dropDoc();
        return nullptr;
    }

    xmlSchematronPtr schema = ostrel2::newZeroed<xmlSchematron>();
    if (schema == nullptr) {
        parseMemory(ctxt, "allocating schema");
        dropDoc();
        return nullptr;
    }
    schema->dict = ctxt->dict;
    // The extra reference is dropped by xmlSchematronFree, which allows the parser context and the
    // schema to be freed in either order.
    xmlDictReference(schema->dict);
    ctxt->schema = schema;

    xmlNodePtr cur = schematronElement(root->children);
    if (isSchematron(cur, "title")) {
        xmlChar *title = xmlNodeGetContent(cur);
        if (title != nullptr) {
            schema->title = xmlDictLookup(ctxt->dict, title, -1);
            xmlFree(title);
        }
        cur = nextSchematron(cur);
    }
    // Namespaces are taken only from the run of ns elements before the first other Schematron
    // element. One that comes later reaches the loop below and is reported as not being a pattern.
    while (isSchematron(cur, "ns")) {
        xmlChar *prefix = xmlGetNoNsProp(cur, asXml("prefix"));
        xmlChar *uri = xmlGetNoNsProp(cur, asXml("uri"));
        if (uri == nullptr || uri[0] == 0)
            parseError(ctxt, cur, XML_SCHEMAP_NOROOT, "ns element has no uri", nullptr);
        if (prefix == nullptr || prefix[0] == 0)
            parseError(ctxt, cur, XML_SCHEMAP_NOROOT, "ns element has no prefix", nullptr);
        if (prefix != nullptr && uri != nullptr) {
            // Two tables are filled: the XPath context serves the tests, variables and value-of
            // expressions, the array serves the rule contexts and is later copied into validation
            // contexts. An empty value was reported above, so the parse fails in the end.
            xmlXPathRegisterNs(ctxt->xctxt, prefix, uri);
            if (addNamespace(ctxt, prefix, uri)) schema->nbNs++;
        }
        xmlFree(prefix);
        xmlFree(uri);
        cur = nextSchematron(cur);
    }

    Pattern **patternTail = &schema->patterns;
    // Points at the slot for the next rule of the whole schema. readPattern moves it on, so rules
    // of all patterns form one list in document order.
    Rule **ruleTail = &schema->rules;
    for (; cur != nullptr; cur = nextSchematron(cur)) {
        if (!xmlStrEqual(cur->name, asXml("pattern"))) {
            parseError(ctxt, cur, XML_SCHEMAP_NOROOT, "Expecting a pattern element instead of %s",
                       cur->name);
            continue;
        }
        readPattern(ctxt, patternTail, ruleTail, cur);
        // Stays on the same slot when no record could be made for the pattern.
        if (*patternTail != nullptr) patternTail = &(*patternTail)->next;
    }

    if (schema->nbPattern == 0) {
        parseError(ctxt, root, XML_SCHEMAP_NOROOT, "The schematron document '%s' has no pattern",
                   ctxt->URL);
        // The document is not stored in the schema on this path, so freeing the schema below does
        // not free it again.
        dropDoc();
    } else {
        // From here the schema is responsible for the document. The test records point to its
        // elements, so it cannot be freed after reading.
        schema->doc = doc;
        schema->preserve = owned ? 0 : 1;
    }

    ctxt->schema = nullptr;
    if (ctxt->nberrors != 0) {
        xmlSchematronFree(schema);
        return nullptr;
    }
    // Ownership moves, so the context's pointer and counts are cleared; otherwise both would free
    // the array. It is NULL when the schema declares no namespace.
    schema->namespaces = ctxt->namespaces;
    schema->nbNamespaces = ctxt->nbNamespaces;
    ctxt->namespaces = nullptr;
    ctxt->nbNamespaces = 0;
    ctxt->maxNamespaces = 0;
    return schema;
}

void xmlSchematronFree(xmlSchematronPtr schema) {
    if (schema == nullptr) return;
    // Rules and tests hold pointers into the document, but the functions called below do not
    // follow them, so it can go first.
    if (schema->doc != nullptr && !schema->preserve) xmlFreeDoc(schema->doc);
    xmlFree(schema->namespaces);
    freeRules(schema->rules);
    freePatterns(schema->patterns);
    xmlDictFree(schema->dict);
    xmlFree(schema);
}

// A NULL schema is accepted here, and validation with such a context then returns -1. The schema
// is not copied.
xmlSchematronValidCtxtPtr xmlSchematronNewValidCtxt(xmlSchematronPtr schema, int options) {
    ostrel2::ensureInitialised();
    xmlSchematronValidCtxtPtr ctxt = ostrel2::newZeroed<xmlSchematronValidCtxt>();
    if (ctxt == nullptr) {
        memoryError(XML_FROM_SCHEMASV, "allocating validation context");
        return nullptr;
    }
    ctxt->schema = schema;
    ctxt->options = options;
    ctxt->xctxt = newXPathContext(nullptr, 0);
    if (ctxt->xctxt == nullptr) {
        memoryError(XML_FROM_SCHEMASP, "allocating schema parser XPath context");
        xmlFree(ctxt);
        return nullptr;
    }
    // Every test of every matching rule is an evaluation: the context keeps
    // freed values for the next one instead of allocating them again.
    xmlXPathContextSetCache(ctxt->xctxt, 1, -1, 0);
    // Prefixes in the compiled tests are looked up when they are evaluated, so this context needs
    // the same declarations as the parser's. The array holds the URI before the prefix, while the
    // register call takes the prefix first.
    if (schema != nullptr && schema->namespaces != nullptr) {
        for (int i = 0; schema->namespaces[2 * i] != nullptr &&
                        schema->namespaces[2 * i + 1] != nullptr;
             i++)
            xmlXPathRegisterNs(ctxt->xctxt, schema->namespaces[2 * i + 1],
                               schema->namespaces[2 * i]);
    }
    return ctxt;
}

void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    // Variables and cached values go with the XPath context. The schema is left to its owner and
    // can serve other contexts.
    if (ctxt->xctxt != nullptr) xmlXPathFreeContext(ctxt->xctxt);
    xmlFree(ctxt);
}

void xmlSchematronSetValidStructuredErrors(xmlSchematronValidCtxtPtr ctxt,
                                           xmlStructuredErrorFunc serror, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->serror = serror;
    ctxt->userData = ctx;
    // The generic handlers are cleared because all of them share userData, which now belongs to
    // the structured one. reportTest uses the handler only with XML_SCHEMATRON_OUT_ERROR.
    ctxt->error = nullptr;
    ctxt->warning = nullptr;
}

// Returns the number of broken asserts and fired reports, so 0 means the document passed, and -1
// when validation could not be done. The count starts again at zero, so a context can be used for
// several documents.
int xmlSchematronValidateDoc(xmlSchematronValidCtxtPtr ctxt, xmlDocPtr instance) {
    if (ctxt == nullptr || ctxt->schema == nullptr || ctxt->schema->rules == nullptr ||
        instance == nullptr)
        return -1;
    ctxt->nberrors = 0;
    xmlNodePtr root = xmlDocGetRootElement(instance);
    if (root == nullptr) {
        unimplemented(__LINE__);
        ctxt->nberrors = 1;
        return 1;
    }
    const int options = ctxt->options;
    // Without pattern headers to group by, one walk is enough: each node is tried against the
    // rules of all patterns through the next list. Failures come out in document order and carry
    // no pattern name.
    if (options == 0 || (options & XML_SCHEMATRON_OUT_QUIET)) {
        for (xmlNodePtr cur = root; cur != nullptr; cur = nextNode(cur)) {
            for (const Rule *rule = ctxt->schema->rules; rule != nullptr; rule = rule->next) {
                // A variable that cannot be set or cleared ends the whole run, and the count so
                // far is not returned.
                if (!applyRule(ctxt, rule, instance, cur, nullptr)) return -1;
            }
        }
    } else {
        // Here the document is walked once per pattern, so failures are grouped under their
        // header. With patterns P and Q and nodes a and b, the order is P at a, P at b, Q at a, Q
        // at b.
        for (const Pattern *p = ctxt->schema->patterns; p != nullptr; p = p->next) {
            patternHeader(ctxt, p);
            for (xmlNodePtr cur = root; cur != nullptr; cur = nextNode(cur)) {
                // Uses the patnext chain, which stops at the end of this pattern; next would run
                // on into the rules of the following ones.
                for (const Rule *rule = p->rules; rule != nullptr; rule = rule->patnext)
                    applyRule(ctxt, rule, instance, cur, p);
            }
        }
    }
    return ctxt->nberrors;
}

}  // extern "C"
