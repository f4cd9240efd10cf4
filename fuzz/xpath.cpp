// Fuzzes the XPath compiler and evaluator, and the string-to-number scanner with the
// number formatter.
//
// Input: a first byte 0x01 selects the compile mode: an option byte (bit 0:
// a context, bit 1: namespace entries in it, bit 2: the prefix check flag,
// bit 3: the no-variable flag, bit 4: a dictionary), then the expression.
// The context's depth word is back where it was after each compilation;
// the flags only add errors, so an expression that compiles with them
// compiles without them, and compiling is deterministic. Bits 5-7 of the
// option byte start the depth word at 700 times their value.
//
// A first byte 0x02 selects the evaluation mode: an option byte (bit 0: the
// object cache, bit 1: an operation limit of 5000 units, bits 2-3: the
// entry point: xmlXPathEval, xmlXPathCompiledEval,
// xmlXPathCompiledEvalToBoolean, xmlXPathNodeEval), a byte choosing the
// context node among the document's nodes, then the expression, evaluated
// over a small document with namespaces, IDs and a DTD. The context's
// node, size, position and depth word are back where they were after each
// evaluation; a boolean evaluation agrees with the object evaluation's
// value where both succeed; a node set comes back the same when the
// expression is evaluated in parentheses (which rules out the streaming
// form).
//
// Any other input is number text: scanned as a string up to the first NUL;
// the first eight bytes also make a double, formatted directly. A formatted
// number must scan back to a value that formats to the same text (within
// 1e-290 to 1e290 in magnitude).
#include <cmath>
#include <cstring>

#include <ostrel2/xpathinternals.h>

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

// Formats x, scans the text back and formats the result again.
void roundTrip(double x) {
    xmlChar *text = xmlXPathCastNumberToString(x);
    if (text == nullptr) return;  // refused allocation
    FUZZ_CHECK("xpath", std::strlen(reinterpret_cast<char *>(text)) < 100);
    double back = xmlXPathStringEvalNumber(text);
    if (std::isinf(x)) {
        // "Infinity" is not a number literal.
        FUZZ_CHECK("xpath", std::isnan(back));
    } else if (x == 0 || std::isnan(x) ||
               (std::fabs(x) >= 1e-290 && std::fabs(x) <= 1e290)) {
        // Near the ends of the double range the scanner's power of ten
        // leaves the range (or the normal numbers), so the text cannot
        // come back exactly; everywhere else it must.
        FUZZ_CHECK("xpath", std::isnan(back) == std::isnan(x));
        xmlChar *again = xmlXPathCastNumberToString(back);
        if (again != nullptr) {
            FUZZ_CHECK("xpath", std::strcmp(reinterpret_cast<char *>(text),
                                            reinterpret_cast<char *>(again)) == 0);
            xmlFree(again);
        }
    }
    xmlFree(text);
}

constexpr uint8_t kCompileMode = 0x01;
constexpr uint8_t kEvalMode = 0x02;

const char kEvalDocument[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED><!ENTITY ent 'text'>]>"
    "<r xmlns='urn:d' xmlns:p='urn:p' xml:lang='en'><e id='a' x='1'>12</e>"
    "<e id='b' p:y='2'>x&ent;</e><p:f at='w'>3<![CDATA[4]]></p:f>"
    "<g><a>1</a><a x='y'>2</a></g><?pi data?><!--c--><s> 2 </s></r>";

void collectNodes(xmlNodePtr n, std::vector<xmlNodePtr> &out) {
    for (; n != nullptr; n = n->next) {
        out.push_back(n);
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                out.push_back(reinterpret_cast<xmlNodePtr>(a));
            collectNodes(n->children, out);
        }
    }
}

// The same node; namespace nodes are copies made for each result, the same
// when they stand for one declaration on one element.
bool sameNode(xmlNodePtr a, xmlNodePtr b) {
    if (a == b) return true;
    if (a->type != XML_NAMESPACE_DECL || b->type != XML_NAMESPACE_DECL) return false;
    auto *x = reinterpret_cast<xmlNsPtr>(a);
    auto *y = reinterpret_cast<xmlNsPtr>(b);
    return x->next == y->next && xmlStrEqual(x->prefix, y->prefix) && xmlStrEqual(x->href, y->href);
}

void evalOne(uint8_t options, uint8_t nodeChoice, const std::string &expr) {
    xmlDocPtr doc = xmlReadMemory(kEvalDocument, static_cast<int>(sizeof(kEvalDocument) - 1),
                                  "fuzz.xml", nullptr, 0);
    if (doc == nullptr) return;  // refused allocation
    auto *text = static_cast<xmlChar *>(std::malloc(expr.size() + 1));
    xmlXPathContextPtr ctxt = text != nullptr ? xmlXPathNewContext(doc) : nullptr;
    if (ctxt == nullptr) {
        std::free(text);
        xmlFreeDoc(doc);
        return;
    }
    std::memcpy(text, expr.data(), expr.size());
    text[expr.size()] = 0;
    xmlXPathRegisterNs(ctxt, fuzzutil::X("p"), fuzzutil::X("urn:p"));
    xmlXPathRegisterNs(ctxt, fuzzutil::X("d"), fuzzutil::X("urn:d"));
    xmlXPathRegisterNs(ctxt, fuzzutil::X("fn"),
                       fuzzutil::X("http://www.w3.org/2002/08/xquery-functions"));
    // A registration that fails leaves the value with the caller.
    xmlXPathObjectPtr v = xmlXPathNewFloat(2);
    if (xmlXPathRegisterVariable(ctxt, fuzzutil::X("v"), v) < 0) xmlXPathFreeObject(v);
    v = xmlXPathNewCString("a b");
    if (xmlXPathRegisterVariable(ctxt, fuzzutil::X("s"), v) < 0) xmlXPathFreeObject(v);
    if (options & 1) xmlXPathContextSetCache(ctxt, 1, -1, 0);
    if (options & 2) ctxt->operationLimit = 5000;
    std::vector<xmlNodePtr> nodes{reinterpret_cast<xmlNodePtr>(doc)};
    collectNodes(doc->children, nodes);
    xmlNodePtr node = nodes[nodeChoice % nodes.size()];
    ctxt->node = node;
    ctxt->contextSize = 3;
    ctxt->contextPosition = 2;
    int entry = (options >> 2) & 3;
    xmlXPathObjectPtr res = nullptr;
    if (entry == 0) {
        res = xmlXPathEval(text, ctxt);
        // In parentheses a location path is evaluated step by step, never
        // through the streaming form: both must give the same nodes.
        if (res != nullptr && res->type == XPATH_NODESET && fuzzutil::checking() &&
            ctxt->operationLimit == 0) {
            std::string wrapped = "(" + std::string(reinterpret_cast<char *>(text)) + ")";
            xmlXPathObjectPtr again = xmlXPathEval(fuzzutil::X(wrapped), ctxt);
            ctxt->node = node;
            ctxt->contextSize = 3;
            ctxt->contextPosition = 2;
            if (again != nullptr) {
                FUZZ_CHECK("xpath", again->type == XPATH_NODESET);
                int n1 = res->nodeSet != nullptr ? res->nodeSet->count : 0;
                int n2 = again->nodeSet != nullptr ? again->nodeSet->count : 0;
                FUZZ_CHECK("xpath", n1 == n2);
                for (int i = 0; i < n1 && i < n2; i++)
                    FUZZ_CHECK("xpath", sameNode(res->nodeSet->nodes[i], again->nodeSet->nodes[i]));
                xmlXPathFreeObject(again);
            }
        }
    } else if (entry == 3) {
        res = xmlXPathNodeEval(node, text, ctxt);
    } else {
        xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, text);
        if (comp != nullptr) {
            if (entry == 1) {
                res = xmlXPathCompiledEval(comp, ctxt);
            } else {
                int b = xmlXPathCompiledEvalToBoolean(comp, ctxt);
                FUZZ_CHECK("xpath", b >= -1 && b <= 1);
                if (b >= 0 && ctxt->operationLimit == 0) {
                    res = xmlXPathCompiledEval(comp, ctxt);
                    // A refused allocation may fail the second run only.
                    if (res != nullptr && res->type != XPATH_USERS)
                        FUZZ_CHECK("xpath", xmlXPathCastToBoolean(res) == b);
                }
            }
            xmlXPathFreeCompExpr(comp);
        }
    }
    FUZZ_CHECK("xpath", ctxt->recursionDepth == 0);
    FUZZ_CHECK("xpath", ctxt->node == node);
    FUZZ_CHECK("xpath", ctxt->contextSize == 3 && ctxt->contextPosition == 2);
    FUZZ_CHECK("xpath", ctxt->operationLimit == 0 || ctxt->operationCount <= ctxt->operationLimit);
    if (res != nullptr && res->type == XPATH_NODESET && res->nodeSet != nullptr) {
        for (int i = 1; i < res->nodeSet->count; i++)
            FUZZ_CHECK("xpath", res->nodeSet->nodes[i - 1] != res->nodeSet->nodes[i]);
    }
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctxt);
    xmlFreeDoc(doc);
    std::free(text);
}

void compileOne(uint8_t options, const std::string &expr) {
    auto *text = static_cast<xmlChar *>(std::malloc(expr.size() + 1));
    if (text == nullptr) return;
    std::memcpy(text, expr.data(), expr.size());
    text[expr.size()] = 0;
    xmlXPathContextPtr ctxt = nullptr;
    xmlDictPtr dict = nullptr;
    xmlNsPtr ns[2] = {nullptr, nullptr};
    if (options & 1) {
        ctxt = xmlXPathNewContext(nullptr);
        if (ctxt != nullptr) {
            if (options & 2) {
                ns[0] = xmlNewNs(nullptr, fuzzutil::X("urn:p"), fuzzutil::X("p"));
                ns[1] = xmlNewNs(nullptr, fuzzutil::X("urn:q"), fuzzutil::X("q"));
                if (ns[0] != nullptr && ns[1] != nullptr) {
                    ctxt->namespaceList = ns;
                    ctxt->namespaceCount = 2;
                }
            }
            xmlXPathRegisterNs(ctxt, fuzzutil::X("p"), fuzzutil::X("urn:p"));
            if (options & 4) ctxt->compileFlags |= XML_XPATH_CHECKNS;
            if (options & 8) ctxt->compileFlags |= XML_XPATH_NOVAR;
            if (options & 16) {
                dict = xmlDictCreate();
                ctxt->dictionary = dict;
            }
            ctxt->recursionDepth = (options >> 5) * 700;
        }
    }
    int depth = ctxt != nullptr ? ctxt->recursionDepth : 0;
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, text);
    if (ctxt != nullptr) FUZZ_CHECK("xpath", ctxt->recursionDepth == depth);
    xmlXPathCompExprPtr again = xmlXPathCtxtCompile(ctxt, text);
    FUZZ_CHECK("xpath", (comp != nullptr) == (again != nullptr));
    xmlXPathFreeCompExpr(again);
    if (comp != nullptr && ctxt != nullptr) {
        int flags = ctxt->compileFlags;
        ctxt->compileFlags = 0;
        xmlXPathCompExprPtr plain = xmlXPathCtxtCompile(ctxt, text);
        FUZZ_CHECK("xpath", plain != nullptr);
        xmlXPathFreeCompExpr(plain);
        ctxt->compileFlags = flags;
    }
    xmlXPathFreeCompExpr(comp);
    if (ctxt != nullptr) {
        ctxt->namespaceList = nullptr;
        xmlXPathFreeContext(ctxt);
    }
    xmlFreeNs(ns[0]);
    xmlFreeNs(ns[1]);
    xmlDictFree(dict);
    std::free(text);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size >= 1 && data[0] == kCompileMode) {
        fuzzutil::QuietErrors quiet;
        fuzzutil::Cursor in(data + 1, size - 1);
        uint8_t options = in.byte();
        compileOne(options, in.rest());
        return 0;
    }
    if (size >= 1 && data[0] == kEvalMode) {
        fuzzutil::QuietErrors quiet;
        fuzzutil::Cursor in(data + 1, size - 1);
        uint8_t options = in.byte();
        uint8_t nodeChoice = in.byte();
        evalOne(options, nodeChoice, in.rest());
        return 0;
    }
    fuzzutil::QuietErrors quiet;
    // A heap copy with exactly one terminator, so that a read past it is
    // caught.
    auto *bytes = static_cast<xmlChar *>(std::malloc(size + 1));
    if (bytes == nullptr) return 0;
    std::memcpy(bytes, data, size);
    bytes[size] = 0;
    double scanned = xmlXPathStringEvalNumber(bytes);
    std::free(bytes);
    roundTrip(scanned);
    if (size >= 8) {
        double raw;
        std::memcpy(&raw, data, sizeof(raw));
        roundTrip(raw);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
