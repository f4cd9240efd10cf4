// ATTLIST and ELEMENT declarations: the events with their attribute types,
// enumerations, defaults and content models, the tables that give start
// tags their defaults and normalisation, and the content-model depth limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/dtd_recorder.h"

using dtdtest::DtdRun;

namespace {

using Log = std::vector<std::string>;

// The events of one internal subset "<!DOCTYPE d [ ... ]>", without the
// internalSubset event itself.
Log subsetLog(const std::string &decls, int options = 0) {
    // The declarations sit on the same line as the DOCTYPE, straight after the bracket, and
    // options reach the parser unchanged, so a case can be run with and without XML_PARSE_HUGE.
    DtdRun run("<!DOCTYPE d [" + decls + "]>", options);
    run.doctype();
    Log log = run.rec.log;
    // rfind with position 0 is a prefix test. Only the leading entry is dropped, and the empty
    // check comes first because front() on an empty vector is undefined.
    if (!log.empty() && log.front().rfind("internalSubset(", 0) == 0) log.erase(log.begin());
    return log;
}

// Shared by the ELEMENT tables and the ATTLIST error table. The event text is compared with a
// whole log entry, so it has to match character for character.
struct ModelCase {
    const char *decl;
    const char *event;  // the elementDecl event, or the report
};

TEST(DtdElementDecl, ContentModelsAndOccurrenceNormalisation) {
    // The number after the element name is the content type: 1 for EMPTY, 2 for ANY, 3 for mixed,
    // 4 for element content. Models are binary trees nested to the right, so (b, c?, d+, e*)
    // prints as (b,(c?,(d+,e*))), and a group of one item collapses into that item. A '*' on a
    // choice absorbs its operands' marks, turning (b | c*| d?)* into (b|(c|d))*. With '+', an
    // optional operand in the last node makes the whole group '*', while b? in (b? | c | d)+ lies
    // outside that node and keeps its mark.
    const ModelCase cases[] = {
        {"<!ELEMENT a EMPTY>", "elementDecl(a,1,NULL)"},
        {"<!ELEMENT a ANY>", "elementDecl(a,2,NULL)"},
        {"<!ELEMENT a (#PCDATA)>", "elementDecl(a,3,#PCDATA)"},
        {"<!ELEMENT a ( #PCDATA )*>", "elementDecl(a,3,#PCDATA*)"},
        {"<!ELEMENT a (#PCDATA | b | c)*>", "elementDecl(a,3,(#PCDATA|(b|c))*)"},
        {"<!ELEMENT a (b)>", "elementDecl(a,4,b)"},
        {"<!ELEMENT a (p:b)>", "elementDecl(a,4,p:b)"},
        {"<!ELEMENT a (b, c?, d+, e*)>", "elementDecl(a,4,(b,(c?,(d+,e*))))"},
        {"<!ELEMENT a (b | c*| d?)*>", "elementDecl(a,4,(b|(c|d))*)"},
        {"<!ELEMENT a (b, c)+>", "elementDecl(a,4,(b,c)+)"},
        // '+' clears the marks of the last choice node's operands only.
        {"<!ELEMENT a (b | c?)+>", "elementDecl(a,4,(b|c)*)"},
        {"<!ELEMENT a (b? | c | d)+>", "elementDecl(a,4,(b?|(c|d))+)"},
        {"<!ELEMENT a (b*)?>", "elementDecl(a,4,b*)"},
        {"<!ELEMENT a (b?)?>", "elementDecl(a,4,b?)"},
        {"<!ELEMENT a (b+)*>", "elementDecl(a,4,b*)"},
        {"<!ELEMENT a ((b | c), d)*>", "elementDecl(a,4,((b|c),d)*)"},
        {"<!ELEMENT a (b, (c | d)+)>", "elementDecl(a,4,(b,(c|d)+))"},
    };
    // Comparing with a one-entry log also proves that a valid declaration gives exactly one event
    // and no reports.
    for (const ModelCase &c : cases)
        EXPECT_EQ(subsetLog(c.decl), Log{c.event}) << c.decl;
}

TEST(DtdElementDecl, MalformedModelsReportAndDeliverNothing) {
    const ModelCase cases[] = {
        {"<!ELEMENT a (b, c | d)>",
         "err(1,66,xmlParseElementChildrenContentDecl : ',' expected)"},
        {"<!ELEMENT a (b | c, d)>",
         "err(1,66,xmlParseElementChildrenContentDecl : '|' expected)"},
        {"<!ELEMENT a (b c)>", "err(1,55,ContentDecl : ',' '|' or ')' expected)"},
        {"<!ELEMENT a (b,)>", "err(1,54,ContentDecl : Name or '(' expected)"},
        {"<!ELEMENT a (#PCDATA | b)>", "err(1,52,MixedContentDecl : '|' or ')*' expected)"},
        {"<!ELEMENT a (#PCDATA |)*>", "err(1,68,xmlParseElementMixedContentDecl : Name expected)"},
        {"<!ELEMENT a foo>", "err(1,54,xmlParseElementDecl: 'EMPTY', 'ANY' or '(' expected)"},
        {"<!ELEMENT a>", "err(1,65,Space required after the element name)"},
    };
    // Only the first entry is matched against the table, so further reports after it do not fail
    // the case. The inner loop then goes through the whole log to show that no elementDecl was
    // delivered.
    for (const ModelCase &c : cases) {
        Log log = subsetLog(c.decl);
        // This has to be an ASSERT, since the next check calls front().
        ASSERT_FALSE(log.empty()) << c.decl;
        EXPECT_EQ(log.front(), c.event) << c.decl;
        for (const std::string &line : log)
            EXPECT_EQ(line.rfind("elementDecl(", 0), std::string::npos) << c.decl;
    }
}

// Builds a single name wrapped in depth pairs of parentheses: nested(2) gives <!ELEMENT a ((b))>.
// The depth must not be negative, because the cast would turn it into a huge length.
std::string nested(int depth) {
    return "<!ELEMENT a " + std::string(static_cast<size_t>(depth), '(') + "b" +
           std::string(static_cast<size_t>(depth), ')') + ">";
}

TEST(DtdElementDecl, NestingDepthLimit) {
    // Each limit is tested at its last accepted depth and one past it: 128 and 129 by default,
    // 2048 and 2049 with XML_PARSE_HUGE. The accepted models still print as plain b because the
    // redundant groups collapse.
    EXPECT_EQ(subsetLog(nested(128)), Log{"elementDecl(a,4,b)"});
    EXPECT_EQ(subsetLog(nested(129)).front(),
              "err(1,55,xmlParseElementChildrenContentDecl : depth 129 too deep, use "
              "XML_PARSE_HUGE)");
    EXPECT_EQ(subsetLog(nested(2048), XML_PARSE_HUGE), Log{"elementDecl(a,4,b)"});
    // The message names XML_PARSE_HUGE even when that option is already set; only the depth in the
    // text changes.
    EXPECT_EQ(subsetLog(nested(2049), XML_PARSE_HUGE).front(),
              "err(1,55,xmlParseElementChildrenContentDecl : depth 2049 too deep, use "
              "XML_PARSE_HUGE)");
}

// A tree the callback keeps (marked through its parent link) is not freed
// by the parser; one it does not keep is (the sanitizer build sees both).
TEST(DtdElementDecl, TreeOwnershipFollowsTheParentMark) {
    DtdRun run("<!DOCTYPE d [<!ELEMENT a (b|c)*><!ELEMENT e (#PCDATA|f)*>]>");
    // Must be set before doctype(), since the callback decides whether to keep a tree while the
    // declarations are being parsed.
    run.rec.keepModels = true;
    run.doctype();
    // Stops the test before indexing if either tree was not kept. The trees are read only after
    // parsing has ended, so one freed by the parser would be a use after free here.
    ASSERT_EQ(run.rec.kept.size(), 2u);
    EXPECT_EQ(dtdtest::model(run.rec.kept[0]), "(b|c)*");
    EXPECT_EQ(dtdtest::model(run.rec.kept[1]), "(#PCDATA|f)*");
}

TEST(DtdAttlistDecl, TypesDefaultsAndEnumerations) {
    // The fields after the attribute name are type, default kind, default value and token list.
    // Types run from 1 for CDATA to 10 for NOTATION in the order used here; kind 1 is a plain
    // default, 2 #REQUIRED, 3 #IMPLIED and 4 #FIXED. The defaults of i and l show the
    // normalisation: NMTOKENS '  x   y  z ' becomes "x y z", while CDATA keeps its outer spaces.
    Log log = subsetLog(
        "<!ATTLIST e a CDATA #IMPLIED b ID #REQUIRED c IDREF #IMPLIED d IDREFS #IMPLIED\n"
        "  f ENTITY #IMPLIED g ENTITIES #IMPLIED h NMTOKEN 'x' i NMTOKENS '  x   y  z '\n"
        "  j (p|q) 'q' k NOTATION (n1 | n2) #FIXED 'n1' l CDATA '  keep  '>");
    // The extra parentheses around Log are needed because the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(log, (Log{
                       "attributeDecl(e,a,1,3,NULL,[])",
                       "attributeDecl(e,b,2,2,NULL,[])",
                       "attributeDecl(e,c,3,3,NULL,[])",
                       "attributeDecl(e,d,4,3,NULL,[])",
                       "attributeDecl(e,f,5,3,NULL,[])",
                       "attributeDecl(e,g,6,3,NULL,[])",
                       "attributeDecl(e,h,7,1,x,[])",
                       "attributeDecl(e,i,8,1,x y z,[])",
                       "attributeDecl(e,j,9,1,q,[p|q])",
                       "attributeDecl(e,k,10,4,n1,[n1|n2])",
                       "attributeDecl(e,l,1,1,  keep  ,[])",
                   }));
}

TEST(DtdAttlistDecl, DuplicatedTokensAreReportedAndDropped) {
    // The report comes before the attributeDecl event, as the token list is read in full before
    // the attribute is delivered. The first x stays in its place and only the repeat goes.
    EXPECT_EQ(subsetLog("<!ATTLIST e a (x|y|x) #IMPLIED>"),
              (Log{"err(4,541,standalone: attribute enumeration value token x duplicated)",
                   "attributeDecl(e,a,9,3,NULL,[x|y])"}));
    EXPECT_EQ(subsetLog("<!ATTLIST e a NOTATION (n|n) #IMPLIED>"),
              (Log{"err(4,541,standalone: attribute notation value token n duplicated)",
                   "attributeDecl(e,a,10,3,NULL,[n])"}));
}

// Long lists (past the point where the duplicate check switches from a
// scan to a table): every repeated value is still reported once, in order,
// and dropped, whether it repeats the first value, one near the switch or
// the last one seen.
TEST(DtdAttlistDecl, DuplicatedTokensInLongListsAreReportedAndDropped) {
    // Both token list forms get the same names; they differ only in the word used in the report
    // and in the type number, 10 for notations and 9 for enumerations.
    for (const char *kind : {"", "NOTATION "}) {
        const bool notation = kind[0] != 0;
        std::string list;
        std::string kept;
        for (int i = 0; i < 10000; i++) {
            if (i > 0) list += "|";
            list += "v" + std::to_string(i);
            if (i > 0) kept += "|";
            kept += "v" + std::to_string(i);
            // Repeats go into list but never into kept. Here v0 is the first value and v31 the one
            // just added; the next lines repeat v32 at once, then v17 and v4999 after v5000.
            if (i == 31) list += "|v0|v31";
            if (i == 32) list += "|v32";
            if (i == 5000) list += "|v17|v4999";
        }
        // The tail repeats the very last value, v9999, and v33, an early one that lies just past
        // the other low repeats.
        list += "|v9999|v33";
        const Log log = subsetLog(std::string("<!ATTLIST e a ") + kind + "(" + list + ") #IMPLIED>");
        Log expected;
        // The names stand in the order their repeats occur in the list, not in numeric order, so
        // v17 comes after v32 and v33 comes last.
        for (const char *dup : {"v0", "v31", "v32", "v17", "v4999", "v9999", "v33"})
            expected.push_back(std::string("err(4,541,standalone: attribute ") +
                               (notation ? "notation" : "enumeration") + " value token " + dup +
                               " duplicated)");
        // The single attributeDecl follows all seven reports and carries v0 to v9999 once each.
        expected.push_back(std::string("attributeDecl(e,a,") + (notation ? "10" : "9") +
                           ",3,NULL,[" + kept + "])");
        EXPECT_EQ(log, expected) << kind;
    }
}

TEST(DtdAttlistDecl, ErrorsStopTheAttributeLoop) {
    // An unknown type word and a missing type both end in the same report, because whatever is not
    // a known type is taken as the start of an enumeration: FOO and #FIXED'v' each fail on the
    // missing '('.
    const ModelCase cases[] = {
        {"<!ATTLIST e a CDATA #IMPLIED b>", "err(1,65,Space required after the attribute name)"},
        {"<!ATTLIST e a CDATA>", "err(1,65,Space required after the attribute type)"},
        {"<!ATTLIST e a CDATA 'v'b CDATA #IMPLIED>",
         "err(1,65,Space required after the attribute default value)"},
        {"<!ATTLIST e a FOO #IMPLIED>", "err(1,50,'(' required to start ATTLIST enumeration)"},
        {"<!ATTLIST e a #FIXED'v'>", "err(1,50,'(' required to start ATTLIST enumeration)"},
        {"<!ATTLIST e a NOTATION(x) #IMPLIED>", "err(1,65,Space required after 'NOTATION')"},
        {"<!ATTLIST>", "err(1,65,Space required after '<!ATTLIST')"},
    };
    for (const ModelCase &c : cases) {
        Log log = subsetLog(c.decl);
        // Attributes declared before the fault have been delivered.
        size_t i = 0;
        while (i < log.size() && log[i].rfind("attributeDecl(", 0) == 0) i++;
        // Guards the index below: if the log is empty or holds nothing but attributeDecl events, i
        // equals its size.
        ASSERT_LT(i, log.size()) << c.decl;
        EXPECT_EQ(log[i], c.event) << c.decl;
    }
}

// One row of the start tag table. The name becomes part of the test's name, so it must be unique
// and use only letters, digits and underscores.
struct StartCase {
    const char *name;
    const char *doc;
    Log log;
};

// Empty on purpose: TEST_P needs a fixture class derived from TestWithParam to hand each row to
// the test body.
class DtdDefaultsTable : public ::testing::TestWithParam<StartCase> {};

// The start tag after the DTD applies the defaults and the normalisation
// the declarations recorded.
TEST_P(DtdDefaultsTable, StartTag) {
    const StartCase &c = GetParam();
    DtdRun run(c.doc);
    // SAX2 has to be chosen before doctype(), because defaults are recorded while the ATTLIST is
    // parsed and only for SAX2 parsers.
    run.sax2();
    run.doctype();
    // Drops the declaration events so that the comparison covers the start tag alone. Parsing then
    // goes on with the same context, which holds the recorded defaults.
    run.rec.log.clear();
    xmlParseElement(run.ctxt);
    EXPECT_EQ(run.rec.log, c.log);
}

// The defaulted count covers attributes supplied by the DTD, so an explicit a='y' gives 0. An
// #IMPLIED attribute adds nothing, which is why three declarations give defaulted=2 in the first
// row. A defaulted xmlns:p binds the prefix but is neither listed nor counted, leaving only p:a.
const StartCase kDefaults[] = {
    {"DefaultsAdded", "<!DOCTYPE e [<!ATTLIST e a CDATA 'x' b CDATA #IMPLIED c CDATA #FIXED 'f'>]><e/>",
     {"start(e a='x' c='f' defaulted=2)"}},
    {"ExplicitValueWins", "<!DOCTYPE e [<!ATTLIST e a CDATA 'x'>]><e a='y'/>",
     {"start(e a='y' defaulted=0)"}},
    {"FirstDeclarationWins",
     "<!DOCTYPE e [<!ATTLIST e a CDATA 'first'><!ATTLIST e a CDATA 'second'>]><e/>",
     {"start(e a='first' defaulted=1)"}},
    {"PrefixedElementAndAttribute",
     "<!DOCTYPE p:e [<!ATTLIST p:e xmlns:p CDATA 'urn:p' p:a CDATA 'v'>]><p:e/>",
     {"start(p:e p:a='v' defaulted=1)"}},
    {"TokenTypesNormalise",
     "<!DOCTYPE e [<!ATTLIST e t NMTOKENS #IMPLIED i ID #IMPLIED>]><e t='  a   b ' i=' x '/>",
     {"start(e t='a b' i='x' defaulted=0)"}},
    {"ManyDefaultsGrowTheRecord",
     "<!DOCTYPE e [<!ATTLIST e a1 CDATA '1' a2 CDATA '2' a3 CDATA '3' a4 CDATA '4' a5 CDATA '5' "
     "a6 CDATA '6'>]><e/>",
     {"start(e a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' defaulted=6)"}},
};

// The attribute-types table keeps the first declared type of each pair,
// keyed by the names as written; defaults come only from SAX2 parsers.
TEST(DtdAttlistDecl, AttributeTypesTable) {
    DtdRun run(
        "<!DOCTYPE e [<!ATTLIST e t NMTOKENS #IMPLIED p:a ID #IMPLIED>"
        "<!ATTLIST e t CDATA 'v' c CDATA #IMPLIED>]>");
    run.sax2();
    run.doctype();
    ASSERT_NE(run.ctxt->attsSpecial, nullptr);
    // The table stores the type number in the pointer value itself, so the result is converted to
    // an integer and never dereferenced. A pair that is not in the table yields null, hence 0,
    // which equals none of the expected types.
    auto type = [&](const char *elem, const char *attr) {
        return reinterpret_cast<intptr_t>(
            xmlHashLookup2(run.ctxt->attsSpecial, dtdtest::X(elem), dtdtest::X(attr)));
    };
    EXPECT_EQ(type("e", "t"), XML_ATTRIBUTE_NMTOKENS);
    // The prefixed name is looked up as one string, not split into prefix and local part.
    EXPECT_EQ(type("e", "p:a"), XML_ATTRIBUTE_ID);
    EXPECT_EQ(type("e", "c"), XML_ATTRIBUTE_CDATA);
    // The later default of t lost to the first declaration, which had none.
    EXPECT_EQ(run.ctxt->attsDefault, nullptr);

    // Without the sax2() call neither table is created, even though this declaration has a default
    // value.
    DtdRun sax1("<!DOCTYPE e [<!ATTLIST e a CDATA 'x'>]>");
    sax1.doctype();
    EXPECT_EQ(sax1.ctxt->attsDefault, nullptr);
    EXPECT_EQ(sax1.ctxt->attsSpecial, nullptr);
}

// The generator takes each test's suffix from the row's name, giving names such as
// Dtd/DtdDefaultsTable.StartTag/DefaultsAdded instead of numbered ones.
INSTANTIATE_TEST_SUITE_P(Dtd, DtdDefaultsTable, ::testing::ValuesIn(kDefaults),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
