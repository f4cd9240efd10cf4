// The regular-expression language: matching, compile errors, determinism,
// the debugging dump and hostile patterns.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel2/automata.h>
#include <ostrel2/error.h>
#include <ostrel2/regexp.h>

#include "support/test_support.h"

namespace {

using testsupport::X;

using testsupport::ErrorCapture;

std::string printed(xmlRegexpPtr re) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    xmlRegexpPrint(f, re);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

struct MatchCase {
    const char *pattern;
    const char *subject;
    int expected;
};

// Compiles each pattern and runs it over its subject; reports are kept
// from the output.
template <size_t N>
void expectMatches(const MatchCase (&cases)[N]) {
    for (const MatchCase &c : cases) {
        ErrorCapture quiet;
        xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
        ASSERT_NE(re, nullptr) << c.pattern;
        EXPECT_EQ(xmlRegexpExec(re, X(c.subject)), c.expected)
            << "pattern '" << c.pattern << "' subject '" << c.subject << "'";
        xmlRegFreeRegexp(re);
    }
}

// Quantifiers, classes, subtraction, escapes, properties, blocks, anchors
// (every match is of the whole subject).
const MatchCase kMatches[] = {
    {"", "", 1},
    {"", "a", 0},
    {"abc", "abc", 1},
    {"abc", "ab", 0},
    {"abc", "abcd", 0},
    {"a?", "", 1},
    {"a?", "a", 1},
    {"a?", "aa", 0},
    {"a*", "", 1},
    {"a*", "aaaa", 1},
    {"a+", "", 0},
    {"a+b*", "aaab", 1},
    {"a+b*", "b", 0},
    {"a{2,3}", "a", 0},
    {"a{2,3}", "aa", 1},
    {"a{2,3}", "aaa", 1},
    {"a{2,3}", "aaaa", 0},
    {"a{0,1}", "", 1},
    {"a{2,}", "a", 0},
    {"a{2,}", "aaaaaaa", 1},
    {"a{0}", "", 1},
    {"a{0}", "a", 0},
    {"a{0,0}", "", 1},
    {"a{1,3}ab", "aab", 1},
    {"a{1,3}ab", "aaaab", 1},
    {"a{1,3}ab", "aaaaab", 0},
    {"(ab){2}", "ab", 0},
    {"(ab){2}", "abab", 1},
    {"(ab){2}", "ababab", 0},
    {"(ab){0,2}", "", 1},
    {"(a){0}", "", 1},
    {"(a){0}", "a", 0},
    {"(a|b){2,3}", "ab", 1},
    {"(a|b){2,3}", "abab", 0},
    {"(a{2}){2}", "aaaa", 1},
    {"(a{2}){2}", "aaa", 0},
    {"(a|b)*c", "ababc", 1},
    {"(a|b)*c", "abab", 0},
    {"x(ab|ac)*y", "xabacy", 1},
    {"x(ab|ac)*y", "xabay", 0},
    {"a|b|c", "b", 1},
    {"a|b|c", "d", 0},
    {"(a|)", "", 1},
    {"(a|)", "a", 1},
    {"((((a))))", "a", 1},
    {"{a}", "{a}", 1},
    {".", "x", 1},
    {".", "\n", 0},
    {".", "\r", 0},
    {"[a-]", "a", 1},
    {"[a-]", "-", 1},
    {"[a-]", "b", 0},
    {"[a-c-e]", "b", 1},
    {"[a-c-e]", "e", 1},
    {"[a-c-e]", "d", 0},
    {"[a-c-e]", "-", 0},
    {"[a-z-[aeiou]]", "b", 1},
    {"[a-z-[aeiou]]", "e", 0},
    // A subtraction nests: e is taken out of what is taken out.
    {"[a-z-[aeiou-[e]]]", "e", 1},
    {"[a-z-[aeiou-[e]]]", "a", 0},
    {"[a-c-[b-c-[c]]]", "c", 1},
    {"[a-c-[b-c-[c]]]", "b", 0},
    // A negated subtrahend removes its complement.
    {"[a-z-[^b]]", "b", 1},
    {"[a-z-[^b]]", "a", 0},
    {"[a-z-[^b]]", "-", 0},
    {"[^a-c-[^b]]", "b", 0},
    {"[^a-c-[^b]]", "x", 0},
    // A "-" that ends a negated group belongs to the excluded set.
    {"[^a-]", "-", 0},
    {"[^a-]", "a", 0},
    {"[^a-]", "b", 1},
    {"[^abc]", "d", 1},
    {"[^abc]", "a", 0},
    {"[^\\d]", "x", 1},
    {"[^\\d]", "7", 0},
    {"[\\d-[5]]", "4", 1},
    {"[\\d-[5]]", "5", 0},
    {"[\\n\\t]", "\t", 1},
    {"[.]", ".", 1},
    {"[.]", "x", 0},
    {"\\^\\.\\*\\?\\|\\{\\}", "^.*?|{}", 1},
    {"\\!\\#\\$\\%\\,\\/\\:\\;\\=\\>\\@\\`\\~\\\"", "!#$%,/:;=>@`~\"", 1},
    {"\\n\\r\\t", "\n\r\t", 1},
    {"\\s\\S", " x", 1},
    {"\\s", "x", 0},
    {"\\i\\c*", "_a1.-", 1},
    {"\\i\\c*", "1a", 0},
    {"\\I", "1", 1},
    {"\\C", " ", 1},
    {"\\d+", "0123", 1},
    {"\\d+", "12a", 0},
    {"\\D", "a", 1},
    {"\\w", "a", 1},
    {"\\w", "!", 0},
    {"\\W", "!", 1},
    {"\\u0041", "A", 1},
    {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80", 1},
    {"[\\u]", "u", 1},
    {"\\p{Lu}", "A", 1},
    {"\\p{Lu}", "a", 0},
    {"\\p{L}+", "abc\xC3\xA9", 1},
    {"\\p{Nd}", "5", 1},
    {"\\p{Cn}", "a", 0},
    // Unassigned in the tables' Unicode version: U+0378, U+0237, U+2FFFF.
    {"\\p{Cn}", "\xCD\xB8", 1},
    {"\\p{Cn}", "\xC8\xB7", 1},
    {"\\p{Cn}+", "\xF0\xAF\xBF\xBF\xCD\xB8", 1},
    {"\\p{Cn}", "\xE4\xB8\xAD", 0},
    {"[\\p{Cn}]", "\xCD\xB8", 1},
    {"\\P{Cn}", "\xCD\xB8", 0},
    {"\\p{C}", "\xCD\xB8", 1},
    {"\\w", "\xCD\xB8", 0},
    // Runs that the character data gives by their two ends are whole.
    {"\\p{L}+", "\xE4\xB8\xAD\xE6\x96\x87", 1},
    {"\\p{L}+", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", 1},
    {"\\p{Lo}", "\xE4\xB8\xAD", 1},
    {"\\p{Co}", "\xEE\x80\x81", 1},
    {"[\\p{Lo}-[\\p{IsCJKUnifiedIdeographs}]]", "\xE4\xB8\xAD", 0},
    {"\\P{Lu}", "a", 1},
    {"\\P{Lu}", "A", 0},
    {"\\P{Cn}", "a", 1},
    {"[\\P{Lu}]", "a", 1},
    {"[\\P{Lu}]", "A", 0},
    {"[\\p{Lu}\\d]", "7", 1},
    {"\\p{IsBasicLatin}+", "abc", 1},
    {"\\p{IsBasicLatin}", "\xC3\xA9", 0},
    {"\\p{IsGreek}", "\xCE\xB1", 1},
    {"\\p{IsLatin-1Supplement}", "\xC3\xA9", 1},
    {"\xC3\xA9+", "\xC3\xA9\xC3\xA9", 1},
    {"[\xC3\xA9-\xC3\xAB]", "\xC3\xAA", 1},
    {"[\xC3\xA9-\xC3\xAB]", "e", 0},
    {"\\dx|\\wy", "1y", 1},
    {"\\dx|\\wy", "1x", 1},
    // Another branch joining a group that loops must not enter the loop.
    {"(a)+|b", "ba", 0},
    {"(a)+|b", "aa", 1},
    {"(a)*|b", "ba", 0},
    {"((a)+|b)c", "bc", 1},
    {"((a)+|b)c", "bac", 0},
    // A group that can match nothing fills its minimum with empty rounds.
    {"(a?){2}b", "b", 1},
    {"(a?){2}b", "aab", 1},
    {"(a?){2}b", "aaab", 0},
    {"(.{0,2}){2}b", "b", 1},
    // A repetition kept on an atom tells it apart from the plain atom.
    {"c{2,}|c", "cc", 1},
    {"a|a{2}", "a", 1},
    {"a|a{2}", "aa", 1},
    // The other branch starts where a repetition started, not inside it.
    {"[a-c]{2}|c+", "acc", 0},
    {"[a-c]{2}|c+", "cc", 1},
    // Nested counted groups whose bodies can match nothing: the closure
    // keeps every counter change along an epsilon path.
    {"(.|(b?){0,2}){0,2}", "aba", 0},
    {"(.|(b?){0,2}){0,2}", "ab", 1},
    {"(.|(b?){0,2}){0,2}", "bbbb", 1},
    {"(.|(b?){0,2}){0,2}", "bbbbb", 0},
    {"((a?){2}b){2}", "bab", 1},
    {"((a?){2}b){2}", "aaabb", 0},
    // Counted groups in sequence keep every match.
    {"(a){1}(b{1,}){1}b", "abb", 1},
    {"(a){1}(b{1,}){1}b", "ab", 0},
    {"((a){1}b?){1}b", "ab", 1},
    {"((a){1}b?){1}b", "abb", 1},
    {"((a){2}b?){1}b", "aab", 1},
    {"((a){1}(a{1,}){1}a)", "aaa", 1},
    {"((a){1}(a{1,}){1}a)", "aa", 0},
    {"(a){1}(b+){1}b", "abb", 1},
    // A group repeated at most zero times is only skipped.
    {"(a*a*|a){0}", "", 1},
    {"(a*a*|a){0}", "a", 0},
    {"(a*a*|a){0}b", "b", 1},
    // Leaving a counted group is a choice even after the last marked one.
    {"(a*){0,}(a|b)a", "aaa", 1},
    // Runs that nothing after them can shorten are taken whole; runs that
    // something after them can shorten still give characters back.
    {"[a-c]{2,}d", "abcd", 1},
    {"[a-c]{2,}d", "ad", 0},
    {"[a-c]{2,}d", "abca", 0},
    {"[a-c]{2,}c", "abcc", 1},
    {"[a-c]{2,}c", "cc", 0},
    {"[a-c]{2,4}(c|d)", "aaac", 1},
    {"\\d{2,}-?\\d", "1234", 1},
    {"x{1,}\\p{Lu}", "xxxX", 1},
    {"[a-z]+\\.[a-z]{2,}", "ab.cd.ef", 0},
    {"[a-z.]+\\.[a-z]{2,}", "ab.cd.ef", 1},
    {"[a-z.]+\\.[a-z]{2,}", "ab.c.de", 1},
    {"[a-z.]+\\.[a-z]{2,}", "ab.cd.e", 0},
    {"[a-z.]+\\.[a-z]{2,}", "abcde", 0},
    // A loop that nothing else in its state competes with is taken whole.
    {"[a-z]+@[a-z]+", "abc@def", 1},
    {"[a-z]+@[a-z]+", "abc@", 0},
    {"[a-z]+@[a-z]+", "abc@d@e", 0},
    {"(x*y)*z", "xxyxyz", 1},
    {"(x*y)*z", "xxyxz", 0},
    {"\\p{L}+\\d", "\xE4\xB8\xAD" "ab7", 1},
    // A character that no atom can judge.
    {"a", "\xEF\xBF\xBE", -4},
    {"\\p{IsNoSuchBlock}", "a", -4},
};

TEST(RegexpMatch, TableOfPatterns) {
    expectMatches(kMatches);
}

// A character that is not allowed in XML is reported where it is decoded,
// once, however many transitions and runs look at it.
TEST(RegexpMatch, DisallowedCharacterReportedOnce) {
    const char *patterns[] = {"a+", "(a|b|c)*", "a{1,3}b", "\\p{L}*", "(a|aa)*b"};
    for (const char *p : patterns) {
        xmlRegexpPtr re = xmlRegexpCompile(X(p));
        ASSERT_NE(re, nullptr) << p;
        ErrorCapture cap;
        EXPECT_LE(xmlRegexpExec(re, X("aa\xEF\xBF\xBE")), 0) << p;
        EXPECT_EQ(cap.count(), 1u) << p;
        xmlRegFreeRegexp(re);
    }
}

TEST(RegexpMatch, NullArguments) {
    xmlRegexpPtr re = xmlRegexpCompile(X("a"));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(xmlRegexpExec(nullptr, X("a")), -1);
    EXPECT_EQ(xmlRegexpExec(re, nullptr), -1);
    xmlRegFreeRegexp(re);
    EXPECT_EQ(xmlRegexpCompile(nullptr), nullptr);
    xmlRegFreeRegexp(nullptr);
}

TEST(RegexpMatch, CompiledExpressionIsReusable) {
    xmlRegexpPtr re = xmlRegexpCompile(X("(a|b){2,4}c"));
    ASSERT_NE(re, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(xmlRegexpExec(re, X("abac")), 1);
        EXPECT_EQ(xmlRegexpExec(re, X("ac")), 0);
        EXPECT_EQ(xmlRegexpExec(re, X("ababac")), 0);
    }
    xmlRegFreeRegexp(re);
}

struct CompileErrorCase {
    const char *pattern;
    const char *detail;   // text of the first report
};

const CompileErrorCase kCompileErrors[] = {
    {"a)", "xmlFAParseRegExp: extra characters"},
    {"a**", "xmlFAParseRegExp: extra characters"},
    {"+a", "xmlFAParseRegExp: extra characters"},
    {"(a", "xmlFAParseAtom: expecting ')'"},
    {"a{2147483648}", "Improper quantifier"},
    {"x{,2}", "Improper quantifier"},
    {"a{2", "Unterminated quantifier"},
    {"a{2,3", "Unterminated quantifier"},
    {"[z-a]", "End of range is before start of range"},
    {"[a", "Expecting ']'"},
    {"[a-", "Expecting the end of a char range"},
    {"[a-\\q]", "Invalid escape value"},
    // Empty groups, and a maximum of 0 below the minimum.
    {"[]", "Expecting a char range"},
    {"[^]", "Expecting a char range"},
    {"[a-[]]", "Expecting a char range"},
    {"[-[a]]", "Expecting a char range"},
    {"a{1,0}", "Improper quantifier"},
    {"a{3,2}", "Improper quantifier"},
    {"(ab){2,0}", "Improper quantifier"},
    {"\\x", "Wrong escape sequence, misuse of character '\\'"},
    {"a\\", "Wrong escape sequence, misuse of character '\\'"},
    {"\\uD83D", "Invalid low surrogate pair code unit"},
    {"\\uD83D\\u0041", "Invalid low surrogate pair code unit"},
    {"\\u12G4", "Expecting hex digit"},
    {"\\pL", "Expecting '{'"},
    {"\\p{Lx}", "Expecting '}'"},
    {"\\p{Q}", "Unknown char property"},
    {"\\p{Ix}", "IsXXXX expected"},
    // Malformed UTF-8 stops the compile instead of looping on it.
    {"a\xC3(", "Invalid UTF-8 sequence"},
    {"[\x80]", "Invalid UTF-8 sequence"},
    {"[a-\xE2\x82]", "Invalid UTF-8 sequence"},
};

TEST(RegexpCompile, EveryErrorText) {
    for (const CompileErrorCase &c : kCompileErrors) {
        ErrorCapture cap;
        xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
        EXPECT_EQ(re, nullptr) << c.pattern;
        xmlRegFreeRegexp(re);
        ASSERT_FALSE(cap.reports.empty()) << c.pattern;
        const testsupport::Report &e = cap.reports[0];
        EXPECT_EQ(e.str1, c.detail) << c.pattern;
        EXPECT_EQ(e.domain, XML_FROM_REGEXP);
        EXPECT_EQ(e.code, XML_REGEXP_COMPILE_ERROR);
        EXPECT_EQ(e.level, XML_ERR_FATAL);
        EXPECT_EQ(e.message, std::string("failed to compile: ") + c.detail + "\n");
        EXPECT_EQ(e.str2, c.pattern);
    }
}

TEST(RegexpCompile, ErrorCarriesCursorOffset) {
    ErrorCapture cap;
    EXPECT_EQ(xmlRegexpCompile(X("ab)")), nullptr);
    ASSERT_EQ(cap.reports.size(), 1u);
    EXPECT_EQ(cap.reports[0].int1, 2);
}

TEST(RegexpCompile, UnclosedClassReportsTwice) {
    ErrorCapture cap;
    EXPECT_EQ(xmlRegexpCompile(X("[ab")), nullptr);
    ASSERT_EQ(cap.reports.size(), 2u);
    EXPECT_EQ(cap.reports[0].str1, "Expecting ']'");
    EXPECT_EQ(cap.reports[1].str1, "xmlFAParseCharClass: ']' expected");

    // An unclosed subtraction reports at each level it leaves open.
    cap.reports.clear();
    EXPECT_EQ(xmlRegexpCompile(X("[a-[b")), nullptr);
    ASSERT_EQ(cap.reports.size(), 3u);
    EXPECT_EQ(cap.reports[0].str1, "Expecting ']'");
    EXPECT_EQ(cap.reports[1].str1, "charClassExpr: ']' expected");
    EXPECT_EQ(cap.reports[2].str1, "xmlFAParseCharClass: ']' expected");
}

std::string nested(int depth, const char *inner) {
    return std::string(depth, '(') + inner + std::string(depth, ')');
}

TEST(RegexpCompile, GroupNestingLimit) {
    xmlRegexpPtr re = xmlRegexpCompile(X(nested(50, "a").c_str()));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(xmlRegexpExec(re, X("a")), 1);
    xmlRegFreeRegexp(re);

    ErrorCapture cap;
    EXPECT_EQ(xmlRegexpCompile(X(nested(51, "a").c_str())), nullptr);
    ASSERT_FALSE(cap.reports.empty());
    EXPECT_EQ(cap.reports[0].str1, "xmlFAParseAtom: maximum nesting depth exceeded");
}

// Inputs that once ran to the save-point limit (-1) where the answer is 0;
// the fuzz corpus keeps them too, but the harness cannot know the answers.
TEST(RegexpMatch, AmbiguousEmptyRoundsAnswerAtOnce) {
    const MatchCase cases[] = {
        {"(|(\\S||(|(\\S|\\S||\\S){1}i)\\S){1}){1}", "ab", 0},
        {"(|(\\S||(|(\\S|\\S||\\S){1}i)\\S){1}){1}", "", 1},
        {"(|(\\S||(|(\\S|\\S||\\S){1}i)\\S){1}){1}", "a", 1},
        {"(/*(|L)|L*L*(L+|L*L*L+|L*L*((L+|L@)|L*L|L+|L@)|L*L*(L)|L*L*)){0}",
         "L", 0},
        {"((c{0}\\I*){3}(\\i*){3}\\I*){3}(\\c{0,}){4}c",
         "3\xCD\x83\\:", 0},
        {"((c{0}\\I*){3}(\\i*){3}\\I*){3}(\\c{0,}){4}c", "3xc", 1},
        // Many ways to split a run among nullable pieces.
        {"(a?){20}(a*){20}(a|aa){0,20}b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
        {"((a|aa|aaa)*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    expectMatches(cases);
}

// Counted groups nested in counted groups, with bodies that can match
// nothing: every way of spreading a subject over their rounds is a distinct
// configuration, and rounds that consume nothing multiply them further.
const MatchCase kNestedNullableCounted[] = {
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "3\xE0\x8D\x83\\:", 0},
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "3\xCD\x83\\:", 0},
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "3\xCD\x83\\:c", 1},
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "=(\\[}(\\c\\", 0},
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "=(\\[*)3&&&", 0},
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "=(\\[}(\\c\\\\c15}){4}c", 1},
    {"((c{0}\\I*\\i*){3}\\I*){34}c", "c", 1},
    {"((c{0}\\I*){3}(\\i*){3}\\I*){4}(\\c{0,}){4}c", "3\xE0\x8D\x83\\L+|L*:", 0},
    {"((c{0}\\I*){3}(\\i*){3}\\I*){4}(\\c{0,}){4}c", "3\xCD\x83\\L+|L*:", 0},
    {"((c{0}\\I*){3}(\\i*){3}\\I*){4}(\\c{0,}){4}c", "3\xCD\x83\\L+|L*c", 1},
    {"((c{0}\\I*){3}(\\i*){3}\\I*){4}(\\c{0,}){4}c", "3xc", 1},
    {"(((c{0}\\I*\\i*){3}\\I*){34}){20}c", "abcdefghi:", 0},
    // Each level's maximum still counts: 2 x 2 rounds of at most one a.
    {"((a?){2}){2}b", "aaaab", 1},
    {"((a?){2}){2}b", "aaaaab", 0},
    {"((a?){2}b?){2}c", "aabaac", 1},
    {"((a?){2}b?){2}c", "aabaabac", 0},
    {"((a?){2}b?){2}c", "abaabc", 1},
    {"((((((x?){9}){9}){9}){9}){9}){9}y", "xxxxxxxxxx", 0},
    {"((((((x?){9}){9}){9}){9}){9}){9}y", "xxxxxxxxxxy", 1},
    {"((((((x?){9}){9}){9}){9}){9}){9}", "xxxxxxxxxx", 1},
    {"((((x*){2,9}){2,9}){2,9}){2,9}y", "xxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
    {"((x{0,3}){0,3}){1,100}y", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
};

TEST(RegexpMatch, NestedNullableCountedGroups) {
    expectMatches(kNestedNullableCounted);
}

// Where the configurations a search must remember exceed what one run may
// hold, the run stops with the save-point failure status: it neither
// answers wrongly nor searches on without its memory.
TEST(RegexpMatch, ConfigurationBoundStopsTheRun) {
    xmlRegexpPtr re = xmlRegexpCompile(X("((((((x?){9}){9}){9}){9}){9}){9}y"));
    ASSERT_NE(re, nullptr);
    int r = xmlRegexpExec(re, X(std::string(45, 'x').c_str()));
    EXPECT_TRUE(r == 0 || r == -5) << r;
    EXPECT_EQ(xmlRegexpExec(re, X((std::string(45, 'x') + "y").c_str())), 1);
    xmlRegFreeRegexp(re);
}

// A long subject whose plain walk passes many configurations while an early
// choice stays open is not taken for a hostile one.
TEST(RegexpMatch, LongSubjectKeepsItsMemory) {
    std::string subject;
    for (int i = 0; i < 80000; i++) subject += "ab";
    xmlRegexpPtr re = xmlRegexpCompile(X("(a|ab)*c|(a|ab)*d"));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(xmlRegexpExec(re, X((subject + "d").c_str())), 1);
    EXPECT_EQ(xmlRegexpExec(re, X((subject + "e").c_str())), 0);
    xmlRegFreeRegexp(re);
}

TEST(RegexpCompile, LargestCountCompiles) {
    xmlRegexpPtr re = xmlRegexpCompile(X("a{2147483647}"));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(xmlRegexpExec(re, X("aaa")), 0);
    xmlRegFreeRegexp(re);
}

// Patterns built to exhaust a naive parser or compiler. Each must finish
// quickly and cleanly (the sanitizer build checks the cleanly).
TEST(RegexpCompile, HostilePatterns) {
    std::vector<std::string> patterns;
    patterns.push_back(nested(100000, "a"));
    std::string sub = "[a-z";
    for (int i = 0; i < 100000; i++) sub += "-[b-y";
    sub += std::string(100001, ']');
    patterns.push_back(sub);
    patterns.push_back(std::string(100000, '[') + "a");
    patterns.push_back(std::string(200000, 'a'));
    patterns.push_back("(a?|b?){1000}");
    std::string diamonds;
    for (int i = 0; i < 40; i++) diamonds += "(a?|b?)";
    patterns.push_back(diamonds);
    patterns.push_back("a{99999999999999999999}");
    patterns.push_back("\xC3");
    patterns.push_back("\xF0\x9F\x98");
    patterns.push_back("[\xFF-\xFF]");
    patterns.push_back("(\xC0");
    patterns.push_back("\\p{Is" + std::string(10000, 'x') + "}");
    // Wide classes against a property that none of their code points has,
    // pairwise in one choice.
    std::string wide = "(";
    for (int i = 0; i < 200; i++)
        wide += std::string(i ? "|" : "") +
                (i % 2 ? "[\\p{Cn}]y" : "[\xF0\x90\x80\x80-\xF4\x8F\xBF\xBF]x");
    patterns.push_back(wide + ")");
    for (const std::string &p : patterns) {
        ErrorCapture quiet;
        xmlRegexpPtr re = xmlRegexpCompile(X(p.c_str()));
        if (re != nullptr) {
            int r = xmlRegexpExec(re, X("abababab"));
            EXPECT_TRUE(r >= -4 && r <= 1) << p.substr(0, 40);
            xmlRegFreeRegexp(re);
        }
    }
}

// Random patterns over the language's metacharacters and some multi-byte
// (and broken) UTF-8: nothing may crash, hang or leak, and a compiled
// expression must answer every subject with a defined result.
TEST(RegexpCompile, RandomPatterns) {
    static const char *const kPieces[] = {
        "a", "b", "(", ")", "|", "?", "*", "+", "{", "}", ",", "1", "2", "0",
        "[", "]", "^", "-", "\\", "\\d", "\\p{L}", "\\P{Nd}", "\\p{IsGreek}",
        "\\u00e9", ".", "\xC3\xA9", "\xC3", "\x80", "-[", "\\s", "\\i", "\\c",
    };
    const char *subjects[] = {"", "a", "ab", "aab", "ba1", "\xC3\xA9\xC3\xA9", "--"};
    unsigned int seed = 12345;
    auto rnd = [&seed](unsigned int n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    ErrorCapture quiet;
    FILE *sink = fopen("/dev/null", "w");
    int compiled = 0;
    for (int iter = 0; iter < 20000; iter++) {
        std::string p;
        unsigned int len = rnd(12);
        for (unsigned int i = 0; i < len; i++)
            p += kPieces[rnd(sizeof kPieces / sizeof kPieces[0])];
        xmlRegexpPtr re = xmlRegexpCompile(X(p.c_str()));
        if (re == nullptr) continue;
        compiled++;
        for (const char *subj : subjects) {
            int r = xmlRegexpExec(re, X(subj));
            EXPECT_TRUE(r == 0 || r == 1 || r == -4) << p << " / " << subj;
        }
        xmlRegexpPrint(sink, re);
        xmlRegexpIsDeterminist(re);
        xmlRegFreeRegexp(re);
    }
    fclose(sink);
    // Enough of them are valid for the matcher to be exercised too.
    EXPECT_GT(compiled, 1000);
}

TEST(RegexpCompile, DeepSubtractionNests) {
    // [a-z-[b-z-[c-z]]] : a-z less (b-z less c-z), that is a-z less b.
    xmlRegexpPtr re = xmlRegexpCompile(X("[a-z-[b-z-[c-z]]]"));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(xmlRegexpExec(re, X("a")), 1);
    EXPECT_EQ(xmlRegexpExec(re, X("b")), 0);
    EXPECT_EQ(xmlRegexpExec(re, X("c")), 1);
    xmlRegFreeRegexp(re);

    // Each level takes back what the one below it took out.
    std::string p = "[a-z";
    for (char c = 'b'; c <= 'y'; c++) p += std::string("-[") + c + "-z";
    p += std::string(25, ']');
    re = xmlRegexpCompile(X(p.c_str()));
    ASSERT_NE(re, nullptr) << p;
    for (char c = 'a'; c <= 'z'; c++) {
        // c lies in levels 0 to `depth` (the deepest is [y-z]); it is in
        // the class when that depth is even.
        int depth = c == 'z' ? 24 : c - 'a';
        EXPECT_EQ(xmlRegexpExec(re, X(std::string(1, c).c_str())), depth % 2 == 0 ? 1 : 0)
            << c;
    }
    xmlRegFreeRegexp(re);
}

struct DeterminismCase {
    const char *pattern;
    int expected;
};

TEST(RegexpDeterminism, Answers) {
    const DeterminismCase cases[] = {
        {"a|a", 1},
        {"ab|ac", 0},
        {"\\dx|\\wy", 0},
        {"[a-c]x|[b-z]y", 0},
        {"[a-c]x|[d-z]y", 1},
        {"[a-c]x|[\\p{Lu}]y", 1},
        {"[a-c]x|\\p{Lu}y", 0},
        {"\\dx|\\p{Lu}y", 1},
        {"\\sx|\\p{L}y", 1},
        {"\\p{Lu}x|\\p{IsBasicLatin}y", 0},
        {"\\p{L}x|\\p{Lu}y", 0},
        {"\\p{Lu}x|\\p{Ll}y", 1},
        {".x|ay", 0},
        {"[^a]x|by", 0},
        {"[^a]x|ay", 1},
        {"\\P{L}x|ay", 1},
        {"\\P{L}x|1y", 0},
        // Unassigned code points lie in blocks and in Other.
        {"\\p{Cn}x|\\p{IsGreek}y", 0},
        {"[\\p{Cn}]x|[\\p{C}]y", 0},
        {"\\p{Cn}x|\\p{Lu}y", 1},
    };
    for (const DeterminismCase &c : cases) {
        xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
        ASSERT_NE(re, nullptr) << c.pattern;
        EXPECT_EQ(xmlRegexpIsDeterminist(re), c.expected) << c.pattern;
        EXPECT_EQ(xmlRegexpIsDeterminist(re), c.expected) << c.pattern;
        xmlRegFreeRegexp(re);
    }
    EXPECT_EQ(xmlRegexpIsDeterminist(nullptr), -1);
}

TEST(RegexpDeterminism, NonDeterministicStillMatches) {
    // The conflicting choices are the ones the executor saves.
    xmlRegexpPtr re = xmlRegexpCompile(X("(ab|ac)(ab|ac)d|abacx"));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(re), 0);
    EXPECT_EQ(xmlRegexpExec(re, X("acabd")), 1);
    EXPECT_EQ(xmlRegexpExec(re, X("abacx")), 1);
    EXPECT_EQ(xmlRegexpExec(re, X("abac")), 0);
    xmlRegFreeRegexp(re);
}

TEST(RegexpPrint, DumpOfAlternatives) {
    xmlRegexpPtr re = xmlRegexpCompile(X("ab|ac"));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(printed(re),
              " regexp: 'ab|ac' \n"
              "4 atoms:\n"
              " 00  atom: charval once char a\n"
              " 01  atom: charval once char b\n"
              " 02  atom: charval once char a\n"
              " 03  atom: charval once char c\n"
              "4 states:\n"
              " state: START 0, 2 transitions:\n"
              "  trans: not determinist, char a atom 0, to 1\n"
              "  trans: last not determinist, char a atom 2, to 3\n"
              " state: 1, 1 transitions:\n"
              "  trans: char b atom 1, to 2\n"
              " state: FINAL 2, 0 transitions:\n"
              " state: 3, 1 transitions:\n"
              "  trans: char c atom 3, to 2\n"
              "0 counters:\n");
    xmlRegFreeRegexp(re);
}

TEST(RegexpPrint, ClassesCountersAndQuantifiers) {
    xmlRegexpPtr re = xmlRegexpCompile(X("[^a-c\\d](xy){2,3}\\P{Lu}"));
    ASSERT_NE(re, nullptr);
    std::string out = printed(re);
    EXPECT_NE(out.find(" atom: ranges once 2 entries\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  range: negative charval a - c\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  range: negative decimal "), std::string::npos) << out;
    EXPECT_NE(out.find(" atom: not LETTER_UPPERCASE once \n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 counters:\n 0: min 1 max 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("count based 0, "), std::string::npos) << out;
    xmlRegFreeRegexp(re);
}

TEST(RegexpPrint, GroupsAndRemovedStates) {
    xmlRegexpPtr re = xmlRegexpCompile(X("(ab)*c"));
    ASSERT_NE(re, nullptr);
    std::string out = printed(re);
    // The group's states are gone after epsilon removal; its numbers stay.
    EXPECT_NE(out.find(" 02  atom: subexpr once start 2 end 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" state: NULL\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  trans: removed\n"), std::string::npos) << out;
    xmlRegFreeRegexp(re);
}

TEST(RegexpPrint, NullAndSourceless) {
    EXPECT_EQ(printed(nullptr), " regexp: NULL\n");
    xmlRegexpPrint(nullptr, nullptr);

    // An automaton built through the API has no source text.
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s = xmlAutomataNewTransition(
        am, xmlAutomataGetInitState(am), nullptr, X("a"), nullptr);
    xmlAutomataSetFinalState(am, s);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
    ASSERT_NE(re, nullptr);
    // The compact form shows neither atoms nor states.
    EXPECT_EQ(printed(re),
              " regexp: '(null)' \n0 atoms:\n0 states:\n0 counters:\n");
    xmlRegFreeRegexp(re);
}

TEST(RegexpPrint, CountedAndAllGroupTransitions) {
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s = xmlAutomataGetInitState(am);
    xmlAutomataStatePtr f = xmlAutomataNewState(am);
    xmlAutomataNewOnceTrans(am, s, s, X("a"), 1, 1, nullptr);
    xmlAutomataNewAllTrans(am, s, f, 0);
    xmlAutomataSetFinalState(am, f);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(printed(re),
              " regexp: '(null)' \n"
              "1 atoms:\n"
              " 00  atom: string onceonly 'a' \n"
              "2 states:\n"
              " state: START 0, 2 transitions:\n"
              "  trans: counted 0, atom 0, to 0\n"
              "  trans: all transition, epsilon to 1\n"
              " state: FINAL 1, 0 transitions:\n"
              "1 counters:\n"
              " 0: min 1 max 1\n");
    xmlRegFreeRegexp(re);
}

}  // namespace

// --- differential check -----------------------------------------------------
//
// Random expressions over the letters a, b and c are matched four ways and
// compared with a plain set-of-positions matcher: as pattern text through
// xmlRegexpExec, and as hand-built automata over one-letter tokens through a
// push context - repetitions expanded (the compact form when deterministic),
// the same automaton kept in the regular form by an unused counter, and
// repetitions built on counters the way the compiler builds them.
namespace {

struct Node {
    enum Kind { kChar, kSet, kSeq, kAlt, kRep } kind;
    unsigned set = 0;          // letters accepted (bit 0 a, 1 b, 2 c)
    std::string text;          // kSet: how the class is written
    std::vector<Node> kids;
    int min = 0, max = 0;      // kRep; max -1 unbounded
};

class Gen {
public:
    // `nestedSets` adds classes built with nested and negated subtraction.
    explicit Gen(unsigned seed, bool nestedSets = false)
        : seed_(seed), nestedSets_(nestedSets) {}
    unsigned rnd(unsigned n) {
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 8) % n;
    }
    Node make(int depth) {
        unsigned pick = depth <= 0 ? rnd(2) : rnd(7);
        Node n;
        if (pick == 0) {
            n.kind = Node::kChar;
            int c = rnd(3);
            n.set = 1u << c;
            n.text = std::string(1, static_cast<char>('a' + c));
        } else if (pick == 1) {
            struct SetCase { const char *text; unsigned set; };
            static const SetCase kSets[] = {
                {"[ab]", 3}, {"[^a]", 6}, {".", 7}, {"[a-b]", 3}, {"[a-c-[b]]", 5},
                {"[^ab]", 4}, {"\\p{Ll}", 7}, {"[\\P{Ll}b]", 2},
            };
            static const SetCase kNested[] = {
                {"[a-c-[^b]]", 2},        {"[^a-[b]]", 4},       {"[a-c-[b-c-[c]]]", 5},
                {"[^a-]", 6},             {"[a-c-[^a-b-[a]]]", 3}, {"[^c-[^a]]", 1},
                {"[\\p{Ll}-[ac]]", 2},
            };
            unsigned total = sizeof kSets / sizeof kSets[0];
            unsigned pickSet = rnd(nestedSets_ ? total + sizeof kNested / sizeof kNested[0] : total);
            const auto &s = pickSet < total ? kSets[pickSet] : kNested[pickSet - total];
            n.kind = Node::kSet;
            n.set = s.set;
            n.text = s.text;
        } else if (pick <= 3) {
            n.kind = Node::kSeq;
            for (unsigned i = 0, k = 1 + rnd(3); i < k; i++) n.kids.push_back(make(depth - 1));
        } else if (pick <= 4) {
            n.kind = Node::kAlt;
            for (unsigned i = 0, k = 2 + rnd(2); i < k; i++) n.kids.push_back(make(depth - 1));
        } else {
            n.kind = Node::kRep;
            n.kids.push_back(make(depth - 1));
            static const int kBounds[][2] = {{0, 1}, {0, -1}, {1, -1}, {2, 2},
                                             {0, 0}, {1, 3}, {0, 2}, {2, -1}, {3, 3}};
            const auto &b = kBounds[rnd(sizeof kBounds / sizeof kBounds[0])];
            n.min = b[0];
            n.max = b[1];
        }
        return n;
    }

private:
    unsigned seed_;
    bool nestedSets_;
};

std::string patternOf(const Node &n) {
    switch (n.kind) {
    case Node::kChar:
    case Node::kSet: return n.text;
    case Node::kSeq: {
        std::string s;
        for (const Node &k : n.kids)
            s += k.kind == Node::kAlt ? "(" + patternOf(k) + ")" : patternOf(k);
        return s;
    }
    case Node::kAlt: {
        std::string s;
        for (size_t i = 0; i < n.kids.size(); i++) s += (i ? "|" : "") + patternOf(n.kids[i]);
        return s;
    }
    case Node::kRep: {
        const Node &k = n.kids[0];
        std::string s = k.kind == Node::kChar || k.kind == Node::kSet
                            ? patternOf(k)
                            : "(" + patternOf(k) + ")";
        if (n.min == 0 && n.max == 1) return s + "?";
        if (n.min == 0 && n.max == -1) return s + "*";
        if (n.min == 1 && n.max == -1) return s + "+";
        if (n.max == -1) return s + "{" + std::to_string(n.min) + ",}";
        if (n.min == n.max) return s + "{" + std::to_string(n.min) + "}";
        return s + "{" + std::to_string(n.min) + "," + std::to_string(n.max) + "}";
    }
    }
    return "";
}

// End positions (bit i: position i) reachable from the positions in `from`.
unsigned ends(const Node &n, const std::string &s, unsigned from) {
    switch (n.kind) {
    case Node::kChar:
    case Node::kSet: {
        unsigned out = 0;
        for (size_t i = 0; i < s.size(); i++)
            if ((from >> i & 1) && (n.set >> (s[i] - 'a') & 1)) out |= 1u << (i + 1);
        return out;
    }
    case Node::kSeq:
        for (const Node &k : n.kids) from = ends(k, s, from);
        return from;
    case Node::kAlt: {
        unsigned out = 0;
        for (const Node &k : n.kids) out |= ends(k, s, from);
        return out;
    }
    case Node::kRep: {
        if (n.max >= 0 && n.min > n.max) return 0;
        unsigned cur = from;
        for (int i = 0; i < n.min; i++) cur = ends(n.kids[0], s, cur);
        unsigned out = cur;
        if (n.max < 0) {
            for (unsigned prev = 0; prev != out;) {
                prev = out;
                out |= ends(n.kids[0], s, out);
            }
        } else {
            for (int i = n.min; i < n.max; i++) {
                cur = ends(n.kids[0], s, cur);
                out |= cur;
            }
        }
        return out;
    }
    }
    return 0;
}

const xmlChar *kTokens[3] = {X("a"), X("b"), X("c")};

// Builds n from `from`; returns the state after it.
xmlAutomataStatePtr build(xmlAutomataPtr am, const Node &n, xmlAutomataStatePtr from,
                          bool counters) {
    switch (n.kind) {
    case Node::kChar:
    case Node::kSet: {
        xmlAutomataStatePtr to = xmlAutomataNewState(am);
        for (int c = 0; c < 3; c++)
            if (n.set >> c & 1) xmlAutomataNewTransition(am, from, to, kTokens[c], nullptr);
        return to;
    }
    case Node::kSeq:
        for (const Node &k : n.kids) from = build(am, k, from, counters);
        return from;
    case Node::kAlt: {
        xmlAutomataStatePtr to = xmlAutomataNewState(am);
        for (const Node &k : n.kids) {
            xmlAutomataStatePtr branch = xmlAutomataNewEpsilon(am, from, nullptr);
            xmlAutomataNewEpsilon(am, build(am, k, branch, counters), to);
        }
        return to;
    }
    case Node::kRep: {
        const Node &k = n.kids[0];
        xmlAutomataStatePtr to = xmlAutomataNewState(am);
        if (n.max >= 0 && n.min > n.max) return to;   // matches nothing
        if (counters && !(n.min == 0 && n.max == 0)) {
            // As the compiler builds a counted group: a body that can match
            // nothing has no minimum (empty rounds are not counted).
            int min = ends(k, "", 1) & 1 ? 0 : n.min;
            xmlAutomataStatePtr entry = xmlAutomataNewEpsilon(am, from, nullptr);
            xmlAutomataStatePtr start = xmlAutomataNewEpsilon(am, entry, nullptr);
            xmlAutomataStatePtr stop = build(am, k, start, counters);
            int max = n.max < 0 ? 2147483646 : n.max - 1;
            int counter = xmlAutomataNewCounter(am, min - 1, max);
            xmlAutomataNewCounterTrans(am, stop, to, counter);
            xmlAutomataNewCountedTrans(am, stop, start, counter);
            if (min == 0) xmlAutomataNewEpsilon(am, entry, to);
            return to;
        }
        xmlAutomataStatePtr cur = from;
        for (int i = 0; i < n.min; i++) cur = build(am, k, cur, counters);
        if (n.max < 0) {
            xmlAutomataStatePtr loop = xmlAutomataNewEpsilon(am, cur, nullptr);
            xmlAutomataNewEpsilon(am, build(am, k, loop, counters), loop);
            xmlAutomataNewEpsilon(am, loop, to);
        } else {
            xmlAutomataNewEpsilon(am, cur, to);
            for (int i = n.min; i < n.max; i++) {
                cur = build(am, k, cur, counters);
                xmlAutomataNewEpsilon(am, cur, to);
            }
        }
        return to;
    }
    }
    return from;
}

enum class Shape { expanded, expandedRegular, counted };

xmlRegexpPtr compileAutomaton(const Node &n, Shape shape) {
    xmlAutomataPtr am = xmlNewAutomata();
    if (shape == Shape::expandedRegular) xmlAutomataNewCounter(am, 0, 0);
    xmlAutomataStatePtr end =
        build(am, n, xmlAutomataGetInitState(am), shape == Shape::counted);
    xmlAutomataSetFinalState(am, end);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
    return re;
}

// 1 accepted, 0 rejected, other values an error of the engine.
int pushAll(xmlRegexpPtr re, const std::string &s) {
    xmlRegExecCtxtPtr ex = xmlRegNewExecCtxt(re, nullptr, nullptr);
    if (ex == nullptr) return -100;
    int r = 0;
    for (char ch : s) {
        r = xmlRegExecPushString(ex, kTokens[ch - 'a'], nullptr);
        if (r < 0) break;
    }
    if (r >= 0) r = xmlRegExecPushString(ex, nullptr, nullptr);
    xmlRegFreeExecCtxt(ex);
    return r == -1 ? 0 : r;
}

// Every subject of up to five letters.
std::vector<std::string> everySubject() {
    std::vector<std::string> subjects;
    for (int len = 0, total = 1; len <= 5; len++, total *= 3)
        for (int code = 0; code < total; code++) {
            std::string s;
            for (int i = 0, c = code; i < len; i++, c /= 3) s += static_cast<char>('a' + c % 3);
            subjects.push_back(s);
        }
    return subjects;
}

}  // namespace

TEST(RegexpDifferential, EnginesAgreeWithReference) {
    Gen gen(20261221);
    const std::vector<std::string> subjects = everySubject();
    int compact = 0;
    for (int iter = 0; iter < 400; iter++) {
        Node n = gen.make(1 + gen.rnd(3));
        std::string p = patternOf(n);
        xmlRegexpPtr re = xmlRegexpCompile(X(p.c_str()));
        ASSERT_NE(re, nullptr) << p;
        xmlRegexpPtr forms[3] = {compileAutomaton(n, Shape::expanded),
                                 compileAutomaton(n, Shape::expandedRegular),
                                 compileAutomaton(n, Shape::counted)};
        for (xmlRegexpPtr f : forms) ASSERT_NE(f, nullptr) << p;
        // The compact form shows no states in the dump.
        if (printed(forms[0]).find("0 states:") != std::string::npos) compact++;
        for (const std::string &s : subjects) {
            int want = ends(n, s, 1) >> s.size() & 1;
            ASSERT_EQ(xmlRegexpExec(re, X(s.c_str())), want) << p << " / " << s;
            ASSERT_EQ(pushAll(forms[0], s), want) << "expanded " << p << " / " << s;
            ASSERT_EQ(pushAll(forms[1], s), want) << "regular " << p << " / " << s;
            ASSERT_EQ(pushAll(forms[2], s), want) << "counted " << p << " / " << s;
        }
        xmlRegFreeRegexp(re);
        for (xmlRegexpPtr f : forms) xmlRegFreeRegexp(f);
    }
    // Both forms were exercised.
    EXPECT_GT(compact, 20);
}

// Deeper expressions: nested counted groups whose bodies may match nothing,
// sequences of counted groups, alternatives inside repetitions. The faults
// this catches lived in the epsilon closure (a path that changes two
// counters) and in the executor's memory of epsilon steps after a backtrack.
TEST(RegexpDifferential, DeepExpressionsAgreeWithReference) {
    const std::vector<std::string> subjects = everySubject();
    for (unsigned seed : {7u, 20261226u, 424242u}) {
        Gen gen(seed, true);
        for (int iter = 0; iter < 150; iter++) {
            Node n = gen.make(5);
            std::string p = patternOf(n);
            xmlRegexpPtr re = xmlRegexpCompile(X(p.c_str()));
            ASSERT_NE(re, nullptr) << p;
            xmlRegexpPtr counted = compileAutomaton(n, Shape::counted);
            ASSERT_NE(counted, nullptr) << p;
            for (const std::string &s : subjects) {
                int want = ends(n, s, 1) >> s.size() & 1;
                ASSERT_EQ(xmlRegexpExec(re, X(s.c_str())), want) << p << " / " << s;
                ASSERT_EQ(pushAll(counted, s), want) << "counted " << p << " / " << s;
            }
            xmlRegFreeRegexp(re);
            xmlRegFreeRegexp(counted);
        }
    }
}

// A member of n's language (rounds of unbounded repetitions capped).
void sample(const Node &n, Gen &gen, std::string &out) {
    switch (n.kind) {
    case Node::kChar:
    case Node::kSet: {
        unsigned pick = gen.rnd(3);
        while (n.set != 0 && !(n.set >> pick & 1)) pick = (pick + 1) % 3;
        out += static_cast<char>('a' + pick);
        return;
    }
    case Node::kSeq:
        for (const Node &k : n.kids) sample(k, gen, out);
        return;
    case Node::kAlt: sample(n.kids[gen.rnd(n.kids.size())], gen, out); return;
    case Node::kRep: {
        int max = n.max < 0 ? n.min + 4 : n.max;
        int rounds = n.min + static_cast<int>(gen.rnd(max - n.min + 1));
        for (int i = 0; i < rounds && out.size() < 40; i++) sample(n.kids[0], gen, out);
        return;
    }
    }
}

// Subjects long enough for the search to backtrack often: from then on the
// executors remember configurations and turn back those met before, or
// dominated by one met before, so what this catches is a configuration
// turned back that could still have led to a match. Members of the
// language and near misses (one letter changed, added or dropped).
TEST(RegexpDifferential, LongSubjectsAgreeWithReference) {
    for (unsigned seed : {11u, 20261227u, 99u}) {
        Gen gen(seed, true);
        for (int iter = 0; iter < 150; iter++) {
            Node n = gen.make(5);
            std::string p = patternOf(n);
            xmlRegexpPtr re = xmlRegexpCompile(X(p.c_str()));
            ASSERT_NE(re, nullptr) << p;
            xmlRegexpPtr counted = compileAutomaton(n, Shape::counted);
            ASSERT_NE(counted, nullptr) << p;
            for (int k = 0; k < 16; k++) {
                std::string s;
                for (int tries = 0; tries < 8 && s.size() < 8; tries++) {
                    s.clear();
                    sample(n, gen, s);
                }
                if (s.size() > 30) s.resize(30);
                if (!s.empty() && k % 4 != 0) {
                    size_t at = gen.rnd(static_cast<unsigned>(s.size()));
                    switch (k % 4) {
                    case 1: s[at] = static_cast<char>('a' + gen.rnd(3)); break;
                    case 2: if (s.size() < 30) s.insert(at, 1, static_cast<char>('a' + gen.rnd(3))); break;
                    default: s.erase(at, 1); break;
                    }
                }
                int want = ends(n, s, 1) >> s.size() & 1;
                ASSERT_EQ(xmlRegexpExec(re, X(s.c_str())), want) << p << " / " << s;
                ASSERT_EQ(pushAll(counted, s), want) << "counted " << p << " / " << s;
            }
            xmlRegFreeRegexp(re);
            xmlRegFreeRegexp(counted);
        }
    }
}

namespace {

// Each failing allocation is reported once at most, as a memory report of
// the regexp domain, and never followed by a report of some other fault that
// the failure only seemed to cause.
// The executor remembers the configurations it has searched; when that
// memory cannot grow, the run stops with the save-point failure status. It
// used to search on without it, for time exponential in the subject, and
// end with -1 at the save-point limit.
TEST(RegexpAllocation, LostConfigurationMemoryStopsTheRun) {
    const MatchCase cases[] = {
        {"((c{0}\\I*\\i*){3}\\I*){34}c", "3\xE0\x8D\x83\\:", 0},
        {"((c{0}\\I*){3}(\\i*){3}\\I*){4}(\\c{0,}){4}c", "3\xE0\x8D\x83\\L+|L*:", 0},
        {"((c{0}\\I*){3}(\\i*){3}\\I*){4}(\\c{0,}){4}c", "3\xCD\x83\\L+|L*c", 1},
    };
    for (const MatchCase &c : cases) {
        xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
        ASSERT_NE(re, nullptr) << c.pattern;
        bool reachedEnd = false;
        int stopped = 0;
        for (long n = 0; n < 500 && !reachedEnd; n++) {
            testsupport::FailPolicy policy;
            policy.failAt = n;
            ErrorCapture cap;
            int r;
            {
                testsupport::FailingAllocator fail(policy);
                r = xmlRegexpExec(re, X(c.subject));
                reachedEnd = !fail.triggered();
            }
            ASSERT_LE(cap.reports.size(), 1u) << c.pattern << " from allocation " << n;
            // Scratch that only speeds the search up fails silently.
            if (reachedEnd || cap.reports.empty()) {
                EXPECT_EQ(r, c.expected) << c.pattern << " from allocation " << n;
            } else if (cap.reports[0].str1 == "running regexp") {
                EXPECT_EQ(r, -1) << c.pattern << " from allocation " << n;
            } else {
                EXPECT_EQ(cap.reports[0].str1, "saving regexp");
                EXPECT_EQ(r, -5) << c.pattern << " from allocation " << n;
                stopped++;
            }
        }
        EXPECT_TRUE(reachedEnd) << c.pattern;
        EXPECT_GT(stopped, 0) << c.pattern;
        xmlRegFreeRegexp(re);
    }
}

TEST(RegexpAllocation, OneReportPerFailure) {
    struct Work {
        const char *pattern;
        const char *subject;
    };
    const Work work[] = {
        {"(a|b){2,5}[c-x-[q]]\\p{L}", "abac\xC3\xA9"},
        {"((a?){2}b)+c{1,3}", "abbcc"},
        {"[^a-[\\p{IsGreek}]]*\\d{2,}", "xy12"},
    };
    for (const Work &w : work) {
        bool reachedEnd = false;
        for (long n = 0; n < 2000 && !reachedEnd; n++) {
            testsupport::FailPolicy policy;
            policy.failAt = n;
            testsupport::ErrorCapture cap;
            {
                testsupport::FailingAllocator fail(policy);
                xmlRegexpPtr re = xmlRegexpCompile(X(w.pattern));
                if (re != nullptr) {
                    xmlRegexpExec(re, X(w.subject));
                    xmlRegFreeRegexp(re);
                }
                reachedEnd = !fail.triggered();
            }
            EXPECT_LE(cap.count(XML_FROM_REGEXP, XML_ERR_NO_MEMORY), 1u)
                << w.pattern << " failing allocation " << n;
            for (const testsupport::Report &r : cap.reports)
                EXPECT_EQ(r.code, XML_ERR_NO_MEMORY)
                    << w.pattern << " failing allocation " << n << ": " << r.message;
        }
        EXPECT_TRUE(reachedEnd) << w.pattern;
    }
}

}  // namespace
