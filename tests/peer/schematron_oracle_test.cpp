// Schematron against jing (Debian's jing jar, run through a small Java
// driver): for (schema, instance) pairs in both Schematron namespaces whose
// tests use XPath 1.0 core functions only, unnamed patterns included, both
// accept the schema and count the same failed tests. Skipped without Java
// or without the jar.
//
// Deliberate difference, kept out of the shared pairs and checked apart:
// jing applies at most the first matching rule of a pattern to a node (the
// rules of a pattern are alternatives, as XSLT templates), while this
// library tries every rule of the schema at every node.
//
// Left out of the corpus: rule contexts with predicates, which the XPath
// subset of this library's patterns does not have (the schema is refused),
// and position() or last() in tests, which take their meaning from XSLT's
// current node list (no such list exists here: the context has no size).
#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "peer/java_runner.h"

namespace {

const char kIso[] = "http://purl.oclc.org/dsdl/schematron";
const char kOld[] = "http://www.ascc.net/xml/schematron";

std::string base64(const std::string &in) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 |
                     (unsigned char)in[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string jingClassPath() {
    const char *jars[] = {"/usr/share/java/jing.jar", "/usr/share/java/xercesImpl.jar",
                          "/usr/share/java/Saxon-HE.jar"};
    std::string cp;
    for (const char *jar : jars) {
        if (!std::filesystem::exists(jar)) return "";
        if (!cp.empty()) cp += ':';
        cp += jar;
    }
    return cp;
}

// Our count of failed tests, or -100 when the schema is refused.
int ourCount(const std::string &schemaText, const std::string &instance) {
    xmlSchematronParserCtxtPtr p =
        xmlSchematronNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size()));
    xmlSchematronPtr schema = xmlSchematronParse(p);
    xmlSchematronFreeParserCtxt(p);
    if (schema == nullptr) return -100;
    xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), nullptr,
                                  nullptr, 0);
    xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_QUIET);
    int r = xmlSchematronValidateDoc(v, doc);
    xmlSchematronFreeValidCtxt(v);
    xmlFreeDoc(doc);
    xmlSchematronFree(schema);
    return r;
}

struct Pair {
    std::string schema;
    std::string instance;
};

// A schema in the given namespace (ISO uses a prefix, the older one the
// default namespace) with the given patterns, written with prefix "s".
std::string schema(const char *ns, const std::string &patterns) {
    std::string text = patterns;
    if (ns == kOld) {
        // Drop the prefix: <s:x> becomes <x> in the default namespace.
        std::string out;
        for (size_t i = 0; i < text.size(); i++) {
            if ((text.compare(i, 3, "<s:") == 0) || (text.compare(i, 4, "</s:") == 0)) {
                bool close = text[i + 1] == '/';
                out += close ? "</" : "<";
                i += close ? 3 : 2;
                continue;
            }
            out += text[i];
        }
        // Its patterns are named by a name attribute, which jing requires.
        for (size_t at; (at = out.find("<pattern id=")) != std::string::npos;)
            out.replace(at, 12, "<pattern name=");
        for (size_t at; (at = out.find("<pattern>")) != std::string::npos;)
            out.replace(at, 9, "<pattern name='u'>");
        return std::string("<schema xmlns='") + ns + "'>" + out + "</schema>";
    }
    return std::string("<s:schema xmlns:s='") + ns + "'>" + text + "</s:schema>";
}

std::vector<Pair> corpus() {
    const char *patterns[] = {
        "<s:pattern id='p'><s:rule context='item'><s:assert test='@id'>id</s:assert>"
        "</s:rule></s:pattern>",
        "<s:pattern><s:rule context='item'><s:assert test='count(part) &gt;= 1'/>"
        "</s:rule></s:pattern>",
        "<s:pattern id='n'><s:rule context='part'><s:report test='string-length(.) &gt; 3'/>"
        "</s:rule></s:pattern>",
        "<s:pattern><s:rule context='list/item'><s:assert test='not(preceding-sibling::item) "
        "or preceding-sibling::item/@id'/></s:rule></s:pattern>",
        "<s:pattern><s:rule context='item'><s:assert test='not(@id) or not(@id = "
        "preceding::item/@id)'/></s:rule></s:pattern>",
        "<s:pattern><s:rule context='part'><s:assert test='number(@w) &lt; 10'/></s:rule>"
        "</s:pattern><s:pattern><s:rule context='item'><s:report test='@id = \"b\"'/>"
        "</s:rule></s:pattern>",
        "<s:pattern><s:rule context='/list'><s:assert test='sum(item/part/@w) = 12'/>"
        "<s:report test='contains(., \"xyz\")'/></s:rule></s:pattern>",
        "<s:pattern><s:rule context='*'><s:report test='starts-with(name(), \"pa\")'/>"
        "</s:rule></s:pattern>",
        "<s:pattern><s:rule context='item'><s:assert test='normalize-space(translate(@id, "
        "\"abc\", \"ABC\")) != \"B\"'/></s:rule></s:pattern>",
    };
    const char *instances[] = {
        "<list><item id='a'><part w='3'>abc</part></item><item id='b'><part w='9'>abcd</part>"
        "</item></list>",
        "<list><item><part w='12'>x</part></item><item id='a'/><item id='a'><part/></item>"
        "</list>",
        "<list>xyz<item id='c'><part w='1'>abcdef</part><part w='11'>q</part></item></list>",
    };
    std::vector<Pair> out;
    for (const char *ns : {kIso, kOld})
        for (const char *p : patterns)
            for (const char *i : instances) out.push_back({schema(ns, p), i});
    return out;
}

TEST(PeerSchematron, JingCountsTheSameFailures) {
    std::string cp = jingClassPath();
    if (!peertest::haveJava() || cp.empty()) GTEST_SKIP() << "no Java or no jing jar";
    std::vector<Pair> pairs = corpus();
    // The first-matching-rule difference, checked apart below.
    const std::string twoRules =
        schema(kIso, "<s:pattern><s:rule context='item'><s:assert test='0'/></s:rule>"
                     "<s:rule context='*'><s:assert test='0'/></s:rule></s:pattern>");
    pairs.push_back({twoRules, "<list><item/></list>"});

    std::string input;
    for (const Pair &p : pairs) input += base64(p.schema) + "\n" + base64(p.instance) + "\n";
    peertest::JavaRun run = peertest::runJava("SchematronOracle", input, "tests/peer/java", cp);
    ASSERT_EQ(run.status, 0) << run.reason;
    std::istringstream lines(run.output);
    std::vector<std::string> theirs;
    for (std::string line; std::getline(lines, line);) theirs.push_back(line);
    ASSERT_EQ(theirs.size(), pairs.size()) << run.output;

    for (size_t k = 0; k + 1 < pairs.size(); k++) {
        SCOPED_TRACE(pairs[k].schema + "\n" + pairs[k].instance);
        EXPECT_NE(theirs[k], "schema");
        EXPECT_EQ(std::to_string(ourCount(pairs[k].schema, pairs[k].instance)), theirs[k]);
    }
    // jing: list by the second rule, item by the first only (2); here item
    // meets both rules (3).
    EXPECT_EQ(theirs.back(), "2");
    EXPECT_EQ(ourCount(pairs.back().schema, pairs.back().instance), 3);
}

}  // namespace
