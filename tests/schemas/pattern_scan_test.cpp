// Pattern facets made of counted single-character atoms are matched by a
// scan instead of the backtracking executor: which patterns get the scan,
// and for many subjects its answers against the executor's on the same
// expression, including characters the scan must leave to the executor.
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "regexp/regexp_internal.h"
#include "support/test_support.h"

namespace {

using testsupport::X;

struct Compiled {
    xmlRegexpPtr re = nullptr;
    explicit Compiled(const std::string &pattern) : re(xmlRegexpCompile(X(pattern.c_str()))) {}
    ~Compiled() { xmlRegFreeRegexp(re); }
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;
};

struct FormCase {
    const char *pattern;
    bool scanned;
};

TEST(PatternScan, WhichPatternsAreScanned) {
    const FormCase cases[] = {
        {"[A-Z]{2}[0-9]{3}", true},
        {"abc", true},
        {"\\d{4}-\\d{2}-\\d{2}", true},
        {"[a-z]+@[a-z]+\\.[a-z]{2,3}", true},
        {"a?b*c+d{0,}e{2,5}", true},
        {".{3}x", true},
        {"[^0-9]{2}[0-9]", true},
        {"\\p{Lu}{2}\\p{Nd}{2}", true},
        {"[a-z-[aeiou]]{3}", true},
        {"\\s\\S\\i\\c\\w\\W", true},
        {"[\\-\\[\\]]{2}", true},
        {"", false},                  // no atom
        {"[a-z]*[a-z]", false},       // the run shares characters with what follows
        {"a*a", false},
        {"\\d+[0-9]", false},
        {"a*b?a", false},             // an optional atom between does not separate
        {"a*b?c", true},
        {".*x", false},
        {"(ab)+", false},             // groups
        {"a|b", false},
        {"\\u0041{2}", false},        // code unit escapes
        {"\u00e9{2}", false},         // non-ASCII text
        {"a{2000}", false},           // counts past the bound
        {"a{1,2000}", false},
    };
    for (const FormCase &c : cases) {
        Compiled m(c.pattern);
        ASSERT_NE(m.re, nullptr) << c.pattern;
        EXPECT_EQ(m.re->charSeq != nullptr, c.scanned) << c.pattern;
    }
}

// The characters the subjects are made of: each pattern's own ASCII text,
// a few of every class, and characters the scan leaves to the executor (a
// non-ASCII letter and digit, a control character).
std::vector<std::string> alphabetFor(const std::string &pattern) {
    std::set<std::string> chars = {"A", "z", "0", "9", "-", " ", ".", "_", "\t",
                                   "\xc3\xa9", "\xd9\xa3", "\x01"};
    for (char c : pattern)
        if (c > 0x20 && c < 0x7f && c != '\\') chars.insert(std::string(1, c));
    return {chars.begin(), chars.end()};
}

// Every subject up to a length over the alphabet, every one-character edit
// of a matching example (each character replaced, removed, doubled), then
// random subjects built mostly from the alphabet.
std::vector<std::string> subjectsFor(const std::string &pattern, const std::string &example) {
    std::vector<std::string> alphabet = alphabetFor(pattern);
    std::vector<std::string> out = {"", example};
    std::vector<std::string> layer = {""};
    for (int len = 1; len <= 3; len++) {
        std::vector<std::string> next;
        for (const std::string &s : layer)
            for (const std::string &c : alphabet) next.push_back(s + c);
        out.insert(out.end(), next.begin(), next.end());
        layer.swap(next);
    }
    for (size_t i = 0; i < example.size(); i++) {
        for (const std::string &c : alphabet) out.push_back(example.substr(0, i) + c + example.substr(i + 1));
        out.push_back(example.substr(0, i) + example.substr(i + 1));
        out.push_back(example.substr(0, i + 1) + example.substr(i));
    }
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(pattern)));
    for (int i = 0; i < 1500; i++) {
        std::string s;
        int len = static_cast<int>(rng() % 14);
        for (int k = 0; k < len; k++) s += alphabet[rng() % alphabet.size()];
        out.push_back(s);
    }
    return out;
}

TEST(PatternScan, AnswersAsTheExecutor) {
    const struct {
        const char *pattern;
        const char *example;   // a subject it matches
    } cases[] = {
        {"[A-Z]{2}[0-9]{3}", "AB123"},
        {"abc", "abc"},
        {"\\d{4}-\\d{2}", "2024-07"},
        {"[a-z]+@[a-z]+\\.[a-z]{2,3}", "ab@cd.org"},
        {"a?b*c+d{0,}e{2,5}", "abbcddeee"},
        {".{3}x", "a.-x"},
        {"[^0-9]{2}[0-9]", "ab1"},
        {"\\p{Lu}{2}\\p{Nd}{0,2}", "AZ19"},
        {"[a-z-[aeiou]]{1,3}", "bcd"},
        {"\\s?\\S", " x"},
        {"\\i\\c*", "_a.1-"},
        {"\\w{2}\\W?", "a1-"},
        {"x{0,1}[A-Z]?", "xA"},
        {"x{3,}", "xxxx"},
        {"[\\-\\[\\]]{2}", "-]"},
        {"\\.\\*\\+", ".*+"},
        {"[Aa][Bb]?[0-9]*_", "ab12_"},
        {"a*b?c", "aabc"},
    };
    for (const auto &c : cases) {
        Compiled scanned(c.pattern);
        Compiled plain(c.pattern);
        ASSERT_NE(scanned.re, nullptr) << c.pattern;
        ASSERT_NE(scanned.re->charSeq, nullptr) << c.pattern;
        // The same expression without its scan form runs the executor.
        regFreeCharSequence(plain.re->charSeq);
        plain.re->charSeq = nullptr;
        EXPECT_EQ(xmlRegexpExec(plain.re, X(c.example)), 1) << c.pattern;
        for (const std::string &s : subjectsFor(c.pattern, c.example)) {
            EXPECT_EQ(xmlRegexpExec(scanned.re, X(s.c_str())), xmlRegexpExec(plain.re, X(s.c_str())))
                << c.pattern << " on '" << s << "'";
        }
    }
}

// Values of a pattern facet in a schema: verdicts and the report unchanged
// whether the scan or the executor answers (a non-ASCII value goes to the
// executor).
TEST(PatternScan, FacetReports) {
    const char *schema =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='c'><xs:simpleType><xs:restriction base='xs:token'>"
        "<xs:pattern value='[A-Z]{2}\\d{3}'/></xs:restriction></xs:simpleType></xs:element>"
        "</xs:schema>";
    struct Case {
        const char *value;
        bool valid;
    } cases[] = {
        {"AB123", true}, {"  AB123 ", true}, {"AB12", false}, {"ab123", false},
        {"AB1234", false}, {"AB\xd9\xa3\xd9\xa4\xd9\xa5", true}, {"\xc3\x89" "B123", false},
    };
    xmlSchemaParserCtxtPtr p = xmlSchemaNewMemParserCtxt(schema, static_cast<int>(strlen(schema)));
    xmlSchemaPtr s = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    ASSERT_NE(s, nullptr);
    for (const Case &c : cases) {
        std::string doc = std::string("<c>") + c.value + "</c>";
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "t.xml", nullptr, 0);
        ASSERT_NE(d, nullptr) << c.value;
        std::vector<std::string> messages;
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
        xmlSchemaSetValidStructuredErrors(
            v,
            [](void *data, xmlError *e) {
                static_cast<std::vector<std::string> *>(data)->push_back(
                    std::to_string(e->code) + ":" + std::to_string(e->line) + ":" + e->message);
            },
            &messages);
        int r = xmlSchemaValidateDoc(v, d);
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(d);
        EXPECT_EQ(r == 0, c.valid) << c.value;
        if (c.valid) {
            EXPECT_TRUE(messages.empty()) << c.value;
        } else {
            ASSERT_FALSE(messages.empty()) << c.value;
            EXPECT_NE(messages[0].find("[facet 'pattern']"), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find("is not accepted by the pattern '[A-Z]{2}\\d{3}'"),
                      std::string::npos)
                << messages[0];
        }
    }
    xmlSchemaFree(s);
}

}  // namespace
