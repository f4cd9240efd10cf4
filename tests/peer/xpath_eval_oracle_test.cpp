// XPath evaluation against the JDK's javax.xml.xpath: a shared corpus of
// (document, expression) pairs is evaluated on both sides and the answers
// compared: node sets as document-order positions, numbers numerically
// (NaN equal to NaN), booleans, and strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "peer/java_runner.h"

namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

const char *const kDocs[] = {
    "<r xmlns:p='urn:p'><e id='a' x='1'>12</e><e x='2'>x</e><p:f p:at='v' at='w'>3</p:f>"
    "<g><a>1</a><a x='y'>2</a><a x='z'>3</a></g><g><a>4</a><a x='q'>5.5</a></g>"
    "<?pi data?><!--c--><t>a<![CDATA[bc]]></t><s> 2 </s><l xml:lang='en-US'><m/></l>"
    "<u>caf\xc3\xa9</u><w>  a  b </w></r>",
    "<!DOCTYPE d [<!ATTLIST i k ID #IMPLIED><!--in the subset--><?in subset?>]><d><i k='k1' v='1'/><i k='k2' v='2'/>"
    "<i v='x'/><j>2</j><j>3</j><j>-1</j>text<k><j>9</j></k></d>",
    // A prolog comment before the DTD, and an epilog.
    "<!--before--><!DOCTYPE r [<!--in the subset--><?in subset?>]><r><e>1</e><!--x--></r><!--after-->",
};

// Expressions evaluated on every document.
const char *const kExprs[] = {
    // Location paths and predicates.
    "/", "/*", "//*", "//node()", "//text()", "//@*", "//comment()", "//processing-instruction()",
    "//processing-instruction('pi')", "//a", "//a[2]", "(//a)[2]", "(//a)[last()]", "//a[last()]",
    "//a[1]", "(//a)[1]", "//a[0]", "//a[-1]", "//a[2.5]", "//a[@x]", "//a[@x][2]",
    "//a[@x][1]", "//a[. > 1][. < 5][2]", "//a[position() > 1]", "//a[position() = last() - 1]",
    "//*[@x]", "//*[@x = '2']", "//e[@x > 1]", "//e/@x", "//p:f/@p:at", "//p:f/@*", "//p:*",
    "//*/@at", "/r/e/following-sibling::*[1]", "//a/ancestor::*", "//a/ancestor-or-self::g",
    "//a[3]/preceding::*", "(//a[3]/preceding::*)[1]", "//a[3]/preceding::*[1]",
    "//g[2]/preceding-sibling::*[2]", "//e[1]/following::a[2]", "//a/..", "//@x/..",
    "//g/@*/following::*", "//p:f/@at/following::text()[1]", "//a[@x]/@x/following::a[1]", "/node()[1]/following::node()", "/comment()/following::comment()",
    "//@*/preceding::*", "//i/@v/following::j",
    "//g/a | //e", "(//g/a | //e)[1]", "(//e | //g/a)[last()]", "//a | //a", "//t/node()",
    "//t/text()", "//m/ancestor::*[1]", "//j", "//j[. > 2]", "//i[@v]", "//i[@v > 1]",
    "//k/j | //j[1]", "(//j | //i)[3]", "//d/node()[last()]", "//*[self::j or self::i][2]",
    "//*[not(*)]", "//*[count(*) = 2]", "//*[string-length(name()) = 1][3]",
    "/descendant::*[3]", "/descendant-or-self::node()[2]", "//*[local-name() = 'f']",
    "//*[namespace-uri() = 'urn:p']", "//*[lang('en')]", "//*[starts-with(., '1')]",
    "//*[contains(., 'b')]", "//text()[contains(., 'caf')]", "//*[. = 2]", "//*[. = '2']",
    "//*[@x != 1]", "//*[@x = 1 or @x = 'y']", "//*[@x and . > 1]",
    // Numbers.
    "count(//*)", "count(//a)", "count(//@*)", "count(//node())", "sum(//a)", "sum(//j)",
    "sum(//e)", "sum(//i/@v)", "1 + 2 * 3", "7 div 2", "7 mod 3", "-7 mod 3", "7 mod -3",
    "5.5 mod 2", "1 div 0", "-1 div 0", "0 div 0", "5 mod 0", "1 div 0 - 1 div 0", "--2",
    "-(1 - 3)", "'3' + '4'", "'x' * 2", "number('  12 ')", "number('1e3')", "number('.5')",
    "number('-.5')", "number('+1')", "number(true())", "number(//e[1])", "number(//s)",
    "floor(2.5)", "floor(-2.5)", "ceiling(2.1)", "ceiling(-2.5)", "round(2.5)", "round(-2.5)",
    "round(2.4999)", "round(0 div 0)", "round(1 div 0)", "round(-0.4) * 0", "string-length('')",
    "string-length(//u)", "string-length(//w)", "string-length(normalize-space(//w))",
    "count(//a[@x]) * 10 + count(//e)", "last()", "position()", "count(/)", "sum(/)",
    "count(//*[. < 3])", "count(//*[. >= 3])", "count(//a[. > //e])", "count(//*[@x < //a])",
    // Strings.
    "string(//e)", "string(//t)", "string(/)", "concat('a', 'b', 'c')",
    "concat(//e[1], '-', //e[2])", "substring('12345', 1.5, 2.6)", "substring('12345', 0, 3)",
    "substring('12345', 0 div 0, 3)", "substring('12345', 1, 0 div 0)",
    "substring('12345', -42, 1 div 0)", "substring('12345', -1 div 0, 1 div 0)",
    "substring('12345', 2)", "substring('12345', 2, 0)", "substring(//u, 4, 1)",
    "substring-before('1999/04/01', '/')", "substring-after('1999/04/01', '/')",
    "substring-before('abc', '')", "substring-after('abc', '')", "substring-after('abc', 'x')",
    "normalize-space(//w)", "normalize-space('  ')", "translate('bar', 'abc', 'ABC')",
    "translate('--aaa--', 'abc-', 'ABC')", "translate(//u, '\xc3\xa9', 'E')", "name(//p:f)",
    "local-name(//p:f)", "namespace-uri(//p:f)", "name(//p:f/@p:at)", "local-name(//@p:at)",
    "namespace-uri(//p:f/@at)", "name(//processing-instruction())", "name(//text())",
    "name(/)", "name(//comment())", "local-name(/*)", "string(//@x)", "string(//nothing)",
    "string(true())", "string(1 = 1)", "string(//e[1] = 12)",
    // Booleans.
    "true()", "false()", "not(1)", "not('')", "boolean(//a)", "boolean(//nothing)",
    "boolean('0')", "boolean(0)", "boolean(0 div 0)", "//nothing = 'a'", "//nothing != 'a'",
    "//e = 'x'", "//e != 'x'", "//e = 12", "//e != 12", "//a = //e", "//a != //a",
    "//a = //a", "//a < //e", "//e > //a", "//a > 4", "//a >= 6", "4 < //a", "5.5 <= //a",
    "//a < true()", "//a <= true()", "//nothing = false()", "//e = true()",
    "//s = 2", "//s = ' 2 '", "//s <= '2'", "0 div 0 = 0 div 0", "0 div 0 != 0 div 0",
    "1 < 0 div 0", "1 >= 0 div 0", "1 div 0 = 1 div 0", "-1 div 0 < 1 div 0", "true() = 1",
    "false() = 0 div 0", "true() = 'x'", "false() = ''", "'1' = 1", "'2' < '10'", "'a' < 'b'",
    "true() > false()", "1 and 0", "1 or 0", "//nothing or 'x'", "lang('en')",
    "starts-with('abc', '')", "contains('abc', '')", "contains(//t, 'ab')",
    "//j = //i/@v", "//j != //i/@v", "//j < //i/@v", "//i/@v > //j",
    // IDs (declared by the second document's DTD).
    "id('k1 k2')", "id('k2 k1 k2')/@v", "count(id('k1 zz k2'))", "id(//i/@k)", "id('a')",
};

// Known differences, each with its reason; these pairs are not compared.
const struct {
    int doc;
    const char *expr;
    const char *reason;
} kKnownDifferences[] = {
    // The JDK's DOM mapping joins a text node and the CDATA section after
    // it into one XPath text node; our tree keeps them as two nodes.
    {0, "//node()", "adjacent text and CDATA joined by the JDK"},
    {0, "//text()", "adjacent text and CDATA joined by the JDK"},
    {0, "//t/node()", "adjacent text and CDATA joined by the JDK"},
    {0, "//t/text()", "adjacent text and CDATA joined by the JDK"},
    {0, "count(//node())", "adjacent text and CDATA joined by the JDK"},
    // A predicate number is compared with the position: [2.5] selects
    // nothing; the JDK rounds it and selects the second node.
    {0, "//a[2.5]", "the JDK rounds a non-integral position"},
    {1, "//a[2.5]", "the JDK rounds a non-integral position"},
    // UnaryExpr is "-" UnaryExpr: the JDK refuses a doubled minus.
    {0, "--2", "the JDK refuses a doubled unary minus"},
    {1, "--2", "the JDK refuses a doubled unary minus"},
    {2, "--2", "the JDK refuses a doubled unary minus"},
    // The string-to-number conversion here takes an exponent; XPath 1.0
    // and the JDK do not.
    {0, "number('1e3')", "our number scanner takes exponents"},
    {1, "number('1e3')", "our number scanner takes exponents"},
    {2, "number('1e3')", "our number scanner takes exponents"},
    // At the top the JDK answers a context size of 0 and a position of -1.
    {0, "last()", "the JDK's top-level context size"},
    {1, "last()", "the JDK's top-level context size"},
    {2, "last()", "the JDK's top-level context size"},
    {0, "position()", "the JDK's top-level context position"},
    {1, "position()", "the JDK's top-level context position"},
    {2, "position()", "the JDK's top-level context position"},
    // The JDK gives name() of processing-instruction() steps the name of
    // the document element.
    {0, "name(//processing-instruction())", "the JDK names the root element"},
    {1, "name(//processing-instruction())", "the JDK names the root element"},
    // Kept out of the corpus: number-to-string texts, where the JDK writes
    // numbers as Java does (e.g. "1.0E10"); the order of namespace nodes,
    // which XPath leaves to the implementation; escape-uri, which the JDK
    // does not know; id() without a DTD, where the JDK's DOM may take
    // attributes named "id" as IDs and we take none.
};

bool isKnownDifference(int doc, const std::string &expr) {
    for (const auto &k : kKnownDifferences)
        if (k.doc == doc && expr == k.expr) return true;
    return false;
}

void collect(xmlNodePtr n, std::vector<xmlNodePtr> &out) {
    for (; n != nullptr; n = n->next) {
        if (n->type == XML_DTD_NODE) continue;
        out.push_back(n);
        if (n->type == XML_ELEMENT_NODE) {
            // The JDK's DOM keeps attributes sorted by qualified name, and
            // the oracle numbers them in that order.
            std::map<std::string, xmlNodePtr> attrs;
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                std::string q = reinterpret_cast<const char *>(a->name);
                if (a->ns != nullptr && a->ns->prefix != nullptr)
                    q = std::string(reinterpret_cast<const char *>(a->ns->prefix)) + ":" + q;
                attrs[q] = reinterpret_cast<xmlNodePtr>(a);
            }
            for (auto &entry : attrs) out.push_back(entry.second);
            collect(n->children, out);
        }
    }
}

std::string kindOf(xmlXPathObjectPtr r) {
    switch (r->type) {
    case XPATH_NODESET: return "nodeset";
    case XPATH_NUMBER: return "number";
    case XPATH_STRING: return "string";
    default: return "boolean";
    }
}

struct Ours {
    int doc;
    std::string expr;
    std::string kind;
    std::string answer;  // in the oracle's format
    double number = 0;
};

std::string escapeNewlines(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string sortedAnswer(std::vector<int> positions) {
    std::sort(positions.begin(), positions.end());
    std::string out = "ns";
    for (int k : positions) out += " " + std::to_string(k);
    return out;
}

TEST(XPathEvalOracle, EvaluationAgreesWithJavaXPath) {
    std::string input;
    std::vector<Ours> ours;
    for (int d = 0; d < static_cast<int>(std::size(kDocs)); d++) {
        const char *text = kDocs[d];
        input += std::string("doc ") + text + "\n";
        xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), "doc.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        std::vector<xmlNodePtr> nodes{reinterpret_cast<xmlNodePtr>(doc)};
        collect(doc->children, nodes);
        std::map<xmlNodePtr, int> index;
        for (size_t i = 0; i < nodes.size(); i++) index[nodes[i]] = static_cast<int>(i);
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        xmlXPathRegisterNs(ctxt, X("p"), X("urn:p"));
        ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
        for (const char *expr : kExprs) {
            // The JDK evaluates at the top with a context of size 1.
            ctxt->contextSize = 1;
            ctxt->contextPosition = 1;
            xmlXPathObjectPtr r = xmlXPathEval(X(expr), ctxt);
            ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
            ASSERT_NE(r, nullptr) << expr;
            Ours o{d, expr, kindOf(r), ""};
            switch (r->type) {
            case XPATH_NODESET: {
                // In document order here; compared as sorted positions, as
                // the order of attributes is the implementation's.
                std::vector<int> positions;
                for (int i = 0; r->nodeSet != nullptr && i < r->nodeSet->count; i++) {
                    auto it = index.find(r->nodeSet->nodes[i]);
                    positions.push_back(it == index.end() ? -1 : it->second);
                    if (i > 0) {
                        EXPECT_EQ(xmlXPathCmpNodes(r->nodeSet->nodes[i - 1], r->nodeSet->nodes[i]), 1)
                            << expr;
                    }
                }
                o.answer = sortedAnswer(positions);
                break;
            }
            case XPATH_NUMBER: o.number = r->numberValue; break;
            case XPATH_STRING:
                o.answer = "s " + escapeNewlines(reinterpret_cast<char *>(r->stringValue));
                break;
            default: o.answer = std::string("b ") + (r->boolValue ? "true" : "false"); break;
            }
            input += "expr " + o.kind + " " + expr + "\n";
            ours.push_back(o);
            xmlXPathFreeObject(r);
        }
        xmlXPathFreeContext(ctxt);
        xmlFreeDoc(doc);
    }
    peertest::JavaRun run = peertest::runJava("XPathEvalOracle", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;
    std::stringstream out(run.output);
    size_t i = 0;
    for (std::string got; std::getline(out, got); i++) {
        ASSERT_LT(i, ours.size());
        const Ours &o = ours[i];
        if (isKnownDifference(o.doc, o.expr)) continue;
        if (o.kind == "number") {
            if (got.rfind("n ", 0) != 0) {
                ADD_FAILURE() << "doc " << o.doc << ": " << o.expr << ": " << got;
                continue;
            }
            double theirs = std::strtod(got.c_str() + 2, nullptr);
            if (std::isnan(o.number))
                EXPECT_TRUE(std::isnan(theirs)) << "doc " << o.doc << ": " << o.expr << " " << got;
            else
                EXPECT_EQ(o.number, theirs) << "doc " << o.doc << ": " << o.expr << " " << got;
        } else if (o.kind == "nodeset" && got.rfind("ns", 0) == 0) {
            std::vector<int> positions;
            std::stringstream words(got.substr(2));
            for (int k; words >> k;) positions.push_back(k);
            EXPECT_EQ(o.answer, sortedAnswer(positions)) << "doc " << o.doc << ": " << o.expr;
        } else {
            EXPECT_EQ(o.answer, got) << "doc " << o.doc << ": " << o.expr;
        }
    }
    EXPECT_EQ(i, ours.size());
}

}  // namespace
