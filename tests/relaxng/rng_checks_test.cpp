// Simplification and the restriction checks of schemas: each forbidden
// pattern and content-type error with its exact report, attribute and
// interleave conflicts, choice determinism and interleave partitions, and
// schemas whose shared defines would cost exponential work if each
// reference were followed anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/relaxng.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"
#include "support/alloc_sweep.h"

namespace {

using rngtest::Seen;
using testsupport::X;
namespace rng = ostrel2::relaxng;

// The leading blank lets the text follow an element name directly. The constant has to stay above
// kCases: objects of one file are initialised in the order they are defined, and elem() and
// grammar() read it while that table is being built.
const std::string NS = " xmlns='http://relaxng.org/ns/structure/1.0'";
// The beginning shared by all the expected dumps. The dump puts a grammar and a start around the
// pattern even when the schema text has an element as its root, so this head also fits schemas
// made with elem().
const char *kHead = "RelaxNG: in_memory_buffer\n<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\">\n";

// Makes a whole schema whose root is the element r. Several patterns in content stand side by side
// as the content of r, which RELAX NG reads as a group; the attribute conflict cases rely on that.
std::string elem(const std::string &content) {
    return "<element name='r'" + NS + ">" + content + "</element>";
}
// For schemas that need defines or their own start: content has to contain the start element
// itself.
std::string grammar(const std::string &content) {
    return "<grammar" + NS + ">" + content + "</grammar>";
}

// One schema together with the complete list of parser reports it must produce.
struct Case {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char *label;
    std::string schema;
    std::vector<Seen> reports;  // empty: the schema is accepted
};

// The fixture class already brings the test base class with it, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class Restrictions : public rngtest::RngMemoryChecked, public ::testing::WithParamInterface<Case> {};

// Parses one schema and compares the reports of the parser domain as a whole list, so a missing,
// additional or reordered report fails as well as a wrong text.
TEST_P(Restrictions, ReportsExactly) {
    const Case &c = GetParam();
    testsupport::ErrorCapture errors;
    testsupport::GenericCapture generic;
    xmlRelaxNGPtr schema = rngtest::parseMemory(c.schema);
    EXPECT_EQ(rngtest::parserReports(errors), c.reports) << c.schema;
    // Ties the verdict to the reports: a schema with an expected report must be refused, and one
    // without must be returned. A schema that is reported but still handed back would fail here.
    EXPECT_EQ(schema == nullptr, !c.reports.empty());
    xmlRelaxNGFree(schema);
}

// A small element used wherever a case needs just some element. It declares no namespace and takes
// the one of the root it is placed in.
const std::string kE = "<element name='e'><empty/></element>";
// Only the start tag, so that a case can put an except inside; every use has to add the end tag
// itself.
const std::string kData = "<data type='string'>";

// The rejected schemas provoke one report each, apart from start_list, where the value inside the
// list is reported after the list. The accepted ones are near neighbours that mark the limit of a
// rule. An anyName attribute that excludes b still covers a and clashes with the attribute a,
// while one that excludes a does not. Data beside an element is a content type error, but data as
// an alternative to it is fine. Repeated data is refused directly under oneOrMore and accepted
// inside a list.
const Case kCases[] = {
    {"attribute_in_attribute", elem("<attribute name='a'><attribute name='b'/></attribute>"),
     {{XML_RNGP_PAT_ATTR_ATTR, "Found forbidden pattern attribute//attribute\n"}}},
    {"element_in_attribute_once", elem("<attribute name='a'>" + kE + "</attribute>"),
     {{XML_RNGP_PAT_ATTR_ELEM, "Found forbidden pattern attribute//element(ref)\n"}}},
    {"except_attribute", elem(kData + "<except><attribute name='a'/></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_ATTR, "Found forbidden pattern data/except//attribute\n"}}},
    {"except_element", elem(kData + "<except>" + kE + "</except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_ELEM, "Found forbidden pattern data/except//element(ref)\n"}}},
    {"except_empty", elem(kData + "<except><empty/></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_EMPTY, "Found forbidden pattern data/except//empty\n"}}},
    {"except_group", elem(kData + "<except><group><value>a</value><value>b</value></group></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_GROUP, "Found forbidden pattern data/except//group\n"}}},
    {"except_interleave",
     elem(kData + "<except><interleave><value>a</value><value>b</value></interleave></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_INTERLEAVE, "Found forbidden pattern data/except//interleave\n"}}},
    {"except_list", elem(kData + "<except><list><value>a</value></list></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_LIST, "Found forbidden pattern data/except//list\n"}}},
    {"except_oneOrMore", elem(kData + "<except><oneOrMore><value>a</value></oneOrMore></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_ONEMORE, "Found forbidden pattern data/except//oneOrMore\n"}}},
    {"except_ref",
     grammar("<start><element name='r'>" + kData + "<except><ref name='v'/></except></data></element></start>"
             "<define name='v'><value>a</value></define>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_REF, "Found forbidden pattern data/except//ref\n"}}},
    {"except_text", elem(kData + "<except><text/></except></data>"),
     {{XML_RNGP_PAT_DATA_EXCEPT_TEXT, "Found forbidden pattern data/except//text\n"}}},
    {"list_attribute", elem("<list><attribute name='a'/></list>"),
     {{XML_RNGP_PAT_LIST_ATTR, "Found forbidden pattern list//attribute\n"}}},
    {"list_element", elem("<list>" + kE + "</list>"),
     {{XML_RNGP_PAT_LIST_ELEM, "Found forbidden pattern list//element(ref)\n"}}},
    {"list_interleave", elem("<list><interleave><value>a</value><data type='token'/></interleave></list>"),
     {{XML_RNGP_PAT_LIST_INTERLEAVE, "Found forbidden pattern list//interleave\n"}}},
    {"list_list", elem("<list><list><value>a</value></list></list>"),
     {{XML_RNGP_PAT_LIST_LIST, "Found forbidden pattern list//list\n"}}},
    {"list_text", elem("<list><text/></list>"),
     {{XML_RNGP_PAT_LIST_TEXT, "Found forbidden pattern list//text\n"}}},
    {"oneOrMore_group_attribute",
     elem("<oneOrMore><group><attribute name='a'/>" + kE + "</group></oneOrMore>"),
     {{XML_RNGP_PAT_ONEMORE_GROUP_ATTR, "Found forbidden pattern oneOrMore//group//attribute\n"}}},
    {"oneOrMore_interleave_attribute",
     elem("<oneOrMore><interleave><attribute name='a'/>" + kE + "</interleave></oneOrMore>"),
     {{XML_RNGP_PAT_ONEMORE_INTERLEAVE_ATTR,
       "Found forbidden pattern oneOrMore//interleave//attribute\n"}}},
    {"start_attribute", grammar("<start><attribute name='a'/></start>"),
     {{XML_RNGP_PAT_START_ATTR, "Found forbidden pattern start//attribute\n"}}},
    {"start_data", grammar("<start><data type='string'/></start>"),
     {{XML_RNGP_PAT_START_DATA, "Found forbidden pattern start//data\n"}}},
    {"start_empty", grammar("<start><empty/></start>"),
     {{XML_RNGP_PAT_START_EMPTY, "Found forbidden pattern start//empty\n"}}},
    {"start_group", grammar("<start><group>" + kE + kE + "</group></start>"),
     {{XML_RNGP_PAT_START_GROUP, "Found forbidden pattern start//group\n"}}},
    {"start_interleave",
     grammar("<start><interleave>" + kE + "<element name='f'><empty/></element></interleave></start>"),
     {{XML_RNGP_PAT_START_INTERLEAVE, "Found forbidden pattern start//interleave\n"}}},
    {"start_list", grammar("<start><list><value>a</value></list></start>"),
     {{XML_RNGP_PAT_START_LIST, "Found forbidden pattern start//list\n"},
      {XML_RNGP_PAT_START_VALUE, "Found forbidden pattern start//value\n"}}},
    {"start_oneOrMore", grammar("<start><oneOrMore>" + kE + "</oneOrMore></start>"),
     {{XML_RNGP_PAT_START_ONEMORE, "Found forbidden pattern start//oneOrMore\n"}}},
    {"start_text", grammar("<start><text/></start>"),
     {{XML_RNGP_PAT_START_TEXT, "Found forbidden pattern start//text\n"}}},
    {"start_value", grammar("<start><value>a</value></start>"),
     {{XML_RNGP_PAT_START_VALUE, "Found forbidden pattern start//value\n"}}},
    {"anyName_attribute_alone", elem("<attribute><anyName/></attribute>"),
     {{XML_RNGP_ANYNAME_ATTR_ANCESTOR, "Found anyName attribute without oneOrMore ancestor\n"}}},
    {"nsName_attribute_alone", elem("<attribute><nsName ns='urn:a'/></attribute>"),
     {{XML_RNGP_NSNAME_ATTR_ANCESTOR, "Found nsName attribute without oneOrMore ancestor\n"}}},
    {"anyName_attribute_repeated", elem("<zeroOrMore><attribute><anyName/></attribute></zeroOrMore>"), {}},

    // Content types.
    {"data_beside_element", elem(kData + "</data>" + kE),
     {{XML_RNGP_ELEM_CONTENT_ERROR, "Element r has a content type error\n"}}},
    {"repeated_data", elem("<oneOrMore><data type='token'/></oneOrMore>"),
     {{XML_RNGP_ELEM_CONTENT_ERROR, "Element r has a content type error\n"}}},
    {"choice_of_data_and_element", elem("<choice>" + kData + "</data>" + kE + "</choice>"), {}},
    {"list_of_tokens", elem("<list><oneOrMore><data type='token'/></oneOrMore></list>"), {}},
    {"text_beside_element", elem("<text/>" + kE), {}},

    // Attribute conflicts.
    {"same_attribute_twice", elem("<attribute name='a'/><attribute name='a'/>"),
     {{XML_RNGP_GROUP_ATTR_CONFLICT, "Attributes conflicts in group\n"}}},
    {"same_attribute_in_group",
     elem(kE + "<group><optional><attribute name='a'/></optional><element name='f'><empty/></element>"
          "<attribute name='a'/></group>"),
     {{XML_RNGP_GROUP_ATTR_CONFLICT, "Attributes conflicts in group\n"}}},
    {"attribute_names_differ_by_namespace",
     elem("<attribute name='a'/><attribute name='a' ns='urn:a'/>"), {}},
    {"anyName_attribute_against_named",
     elem("<attribute name='a'/><zeroOrMore><attribute><anyName><except><name>b</name></except></anyName>"
          "</attribute></zeroOrMore>"),
     {{XML_RNGP_GROUP_ATTR_CONFLICT, "Attributes conflicts in group\n"}}},
    {"anyName_attribute_except_the_named",
     elem("<attribute name='a'/><zeroOrMore><attribute><anyName><except><name>a</name></except></anyName>"
          "</attribute></zeroOrMore>"),
     {}},

    // Interleave conflicts.
    {"interleave_same_element", elem("<interleave>" + kE + kE + "</interleave>"),
     {{XML_RNGP_ELEM_TEXT_CONFLICT, "Element or text conflicts in interleave\n"}}},
    {"interleave_text_twice",
     elem("<interleave><text/><group>" + kE + "<text/></group></interleave>"),
     {{XML_RNGP_ELEM_TEXT_CONFLICT, "Element or text conflicts in interleave\n"}}},
    {"interleave_same_attribute",
     elem("<interleave><attribute name='a'/><group><attribute name='a'/>" + kE + "</group></interleave>"),
     {{XML_RNGP_ATTR_CONFLICT, "Attributes conflicts in interleave\n"}}},
    // A reference cycle is reported once; the passes after it end on the
    // cycle instead of following it forever.
    {"cycle_under_choice_and_group",
     grammar("<start><element name='r'><ref name='a'/></element></start><define name='a'><choice><group>"
             "<ref name='a'/><attribute name='x'/></group>" + kE + "</choice></define>"),
     {{XML_RNGP_REF_CYCLE, "Detected a cycle in a references\n"}}},
    {"cycle_of_attribute_only_content",
     grammar("<start><element name='r'><ref name='a'/></element></start><define name='a'><group>"
             "<ref name='a'/><attribute name='x'/></group></define>"),
     {{XML_RNGP_REF_CYCLE, "Detected a cycle in a references\n"}}},
    {"interleave_distinct_elements",
     elem("<interleave>" + kE + "<element name='f'><empty/></element><text/></interleave>"), {}},
};

// The label replaces the running index in the name, giving for example
// Checks/Restrictions.ReportsExactly/start_list, so one case can be picked with a filter and stays
// findable when the table is reordered.
INSTANTIATE_TEST_SUITE_P(Checks, Restrictions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.label; });

// The fixture of the tests that look into the parsed schema record instead of only at its reports.
// Blocks are counted around each test, so each has to free the schemas it parses.
class Simplified : public rngtest::RngMemoryChecked {};

// The dump shows the graph after simplification.
TEST_F(Simplified, DumpShowsTheSimplifiedGraph) {
    // Each case isolates one rewriting. Dropping the empty from a group of two leaves a single
    // member, which takes the place of the group. A group with a notAllowed member vanishes from
    // its choice, and the choice remains with text as its only alternative. In the last case the
    // optional attribute is written between text and e, but the dump shows it ahead of both.
    struct {
        const char *label;
        std::string schema;
        std::string body;  // the dump between the head and the closing grammar
    } cases[] = {
        {"group_of_empty_and_ref_is_the_ref",
         grammar("<start><element name='r'><group><empty/><ref name='d'/></group></element></start>"
                 "<define name='d'><element name='d'><empty/></element></define>"),
         "<start>\n<element>\n<name ns=\"\">r</name>\n<ref name=\"d\">\n<define name=\"d\">\n<element>\n"
         "<name ns=\"\">d</name>\n<empty/>\n</element>\n</define>\n</ref>\n</element>\n</start>\n"},
        {"oneOrMore_of_empty_is_empty",
         elem("<oneOrMore><empty/></oneOrMore>"),
         "<start>\n<element>\n<name ns=\"\">r</name>\n<empty/>\n</element>\n</start>\n"},
        {"notAllowed_alternative_dropped",
         elem("<choice><notAllowed/>" + kE + "<empty/></choice>"),
         "<start>\n<element>\n<name ns=\"\">r</name>\n<choice>\n<element>\n<name ns=\"\">e</name>\n"
         "<empty/>\n</element>\n<empty/>\n</choice>\n</element>\n</start>\n"},
        {"notAllowed_member_makes_the_group_notAllowed",
         elem("<choice><group>" + kE + "<notAllowed/></group><text/></choice>"),
         "<start>\n<element>\n<name ns=\"\">r</name>\n<choice>\n<text/>\n</choice>\n</element>\n</start>\n"},
        {"attribute_content_moves_to_the_attributes",
         elem("<text/><optional><attribute name='a'/></optional>" + kE),
         "<start>\n<element>\n<name ns=\"\">r</name>\n<optional>\n<attribute>\n</attribute>\n</optional>\n"
         "<text/>\n<element>\n<name ns=\"\">e</name>\n<empty/>\n</element>\n</element>\n</start>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseMemory(c.schema);
        EXPECT_TRUE(rngtest::parserReports(errors).empty());
        // The dump and the comparison below need a schema, so the test stops here if there is
        // none.
        ASSERT_NE(schema, nullptr);
        // The whole dump is compared, head and tail included, so a node left over anywhere in the
        // graph shows up.
        EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDump, schema), kHead + c.body + "</grammar>\n");
        xmlRelaxNGFree(schema);
    }
}

// The defines of a schema read, as the schema record keeps them.
std::vector<rng::Define *> definesOf(xmlRelaxNGPtr schema, int type) {
    // Collects the defines of one type in the order of the schema's table. The pointers still
    // belong to the schema and are usable only until it is freed.
    std::vector<rng::Define *> out;
    for (int i = 0; i < schema->defNr; i++)
        if (schema->defTab[i]->type == type) out.push_back(schema->defTab[i]);
    return out;
}

// Parses an element r whose content is one choice and checks what the parser recorded on it. The
// two flags are independent: e beside anyName is both triable and indeterminist, e beside empty is
// neither, and two alternatives that both start with e are indeterminist but not triable.
TEST_F(Simplified, ChoiceDeterminismAndTriage) {
    struct {
        const char *label;
        std::string choice;
        // Whether the choice gets a hash that leads from the name of an element to the alternative
        // to try.
        bool triable;
        // Whether one element name can begin more than one alternative. Elements of the same local
        // name in different namespaces do not count as the same.
        bool indeterminist;
    } cases[] = {
        {"distinct_names", "<choice>" + kE + "<element name='f'><empty/></element></choice>", true, false},
        {"same_name", "<choice>" + kE + "<group>" + kE + "<text/></group></choice>", false, true},
        {"same_name_other_namespace", "<choice>" + kE + "<element name='e' ns='urn:e'><empty/></element></choice>",
         true, false},
        {"nullable_choice", "<choice>" + kE + "<empty/></choice>", false, false},
        {"text_and_element", "<choice><text/>" + kE + "</choice>", false, false},
        // Filed under "e" and "#any": the triage finds the named one first.
        {"anyName_against_named",
         "<choice>" + kE + "<element><anyName/><empty/></element></choice>", true, true},
        {"anyName_except_the_named",
         "<choice>" + kE + "<element><anyName><except><name>e</name></except></anyName><empty/></element></choice>",
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseMemory(elem(c.choice));
        ASSERT_NE(schema, nullptr);
        auto choices = definesOf(schema, rng::kChoice);
        // Each case contains a single choice; more than one here would leave it open which of them
        // the flags below belong to.
        ASSERT_EQ(choices.size(), 1u);
        rng::Define *ch = choices[0];
        // Expected in all cases, also where neither of the other flags is set, so "examined
        // without a result" can be told from "not examined".
        EXPECT_TRUE(ch->dflags & rng::kFlagProcessed);
        EXPECT_EQ((ch->dflags & rng::kFlagTriable) != 0, c.triable);
        // The hash hangs on data exactly when the flag is set, so code that reads data as a hash
        // has to check the flag first.
        EXPECT_EQ(ch->data != nullptr, c.triable);
        EXPECT_EQ((ch->dflags & rng::kFlagIndeterminist) != 0, c.indeterminist);
        xmlRelaxNGFree(schema);
    }
}

// Checks the keys and the values of the hash for three alternatives: a name without namespace, the
// same name in a namespace, and a whole namespace.
TEST_F(Simplified, TriageHashKeysOfAChoice) {
    xmlRelaxNGPtr schema = rngtest::parseMemory(
        elem("<choice>" + kE + "<element name='e' ns='urn:e'><empty/></element>"
             "<element><nsName ns='urn:n'/><empty/></element></choice>"));
    ASSERT_NE(schema, nullptr);
    rng::Define *ch = definesOf(schema, rng::kChoice)[0];
    // Must hold before data is read as a hash table in the next step.
    ASSERT_TRUE(ch->dflags & rng::kFlagTriable);
    auto *hash = static_cast<xmlHashTablePtr>(ch->data);
    // The alternatives are a linked list in schema order, so alt, alt->next and alt->next->next
    // are the three elements as written above.
    rng::Define *alt = ch->content;
    // No namespace is filed as a null second key, which keeps this entry apart from the e of
    // urn:e.
    EXPECT_EQ(xmlHashLookup2(hash, X("e"), nullptr), alt);
    EXPECT_EQ(xmlHashLookup2(hash, X("e"), X("urn:e")), alt->next);
    // An nsName has no local name to file, so the name "#any" stands in for it and the namespace
    // is the second key.
    EXPECT_EQ(xmlHashLookup2(hash, X("#any"), X("urn:n")), alt->next->next);
    xmlRelaxNGFree(schema);
}

// Parses an interleave as the only content of r and checks the partition kept on its define: how
// many groups it has, its flags, and the group number filed for an element name.
TEST_F(Simplified, InterleavePartitions) {
    struct {
        const char *label;
        std::string interleave;
        // Compared with the flags of the partition as a whole, so an additional bit fails the case
        // too.
        int mode;
        bool mixed;
        // Filed one higher than the group number because a lookup that finds nothing returns null,
        // which would look the same as group 0. With text first and e second, e is in group 1 and
        // filed as 2; in the other cases e comes first and is filed as 1.
        intptr_t groupOfE;  // the group number plus one filed under "e"
    } cases[] = {
        {"text_and_element", "<interleave><text/>" + kE + "</interleave>", 1, true, 2},
        {"anyName_with_except",
         "<interleave>" + kE + "<element><anyName><except><name>e</name></except></anyName><empty/></element>"
         "</interleave>",
         3, false, 1},
        {"member_without_elements",
         "<interleave>" + kE + "<attribute name='a'/></interleave>", 0, false, 1},
        {"data_member", "<interleave>" + kE + "<optional><attribute name='b'><text/></attribute></optional>"
                        "<element name='g'><data type='string'/></element></interleave>",
         0, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseMemory(elem(c.interleave));
        EXPECT_TRUE(rngtest::parserReports(errors).empty());
        ASSERT_NE(schema, nullptr);
        auto found = definesOf(schema, rng::kInterleave);
        // The partition is read from the first entry found, so there must be exactly one
        // interleave.
        ASSERT_EQ(found.size(), 1u);
        auto *part = static_cast<rng::Partition *>(found[0]->data);
        ASSERT_NE(part, nullptr);
        int members = 0;
        // Members are counted from the content list after simplification. Each gets a group of its
        // own, also one that holds only an attribute, so e beside an attribute makes two groups.
        for (rng::Define *m = found[0]->content; m != nullptr; m = m->next) members++;
        EXPECT_EQ(part->nbgroups, members);
        EXPECT_EQ(part->flags, c.mode);
        EXPECT_EQ((found[0]->dflags & rng::kFlagMixed) != 0, c.mixed);
        // The table stores the small number itself in place of a pointer, so the expected number
        // is cast to one and nothing is dereferenced.
        EXPECT_EQ(xmlHashLookup2(part->triage, X("e"), nullptr), reinterpret_cast<void *>(c.groupOfE));
        // The text is filed under "#text". The number 1 is right because the one mixed case has
        // its text as the first member, in group 0; a mixed case with the text elsewhere would
        // need its own number.
        if (c.mixed) {
            EXPECT_EQ(xmlHashLookup2(part->triage, X("#text"), nullptr), reinterpret_cast<void *>(1));
        }
        xmlRelaxNGFree(schema);
    }
}

// Once one interleave reports a conflict the others are not examined, so
// which one is examined first decides the reports: the first in the
// schema, on every parse (the table of interleaves is hashed with a seed of
// its own each time).
TEST_F(Simplified, InterleaveConflictsReportTheFirstInterleaveOnEveryParse) {
    // The percent sign marks the place of the element name. The attribute b is the same in every
    // copy, so all the copies clash with each other while their elements do not.
    const std::string member = "<group><attribute name='b'/><element name='%'><empty/></element></group>";
    std::string second;
    // Makes three members with the elements f, g and h.
    for (const char *name : {"f", "g", "h"}) {
        std::string m = member;
        m.replace(m.find('%'), 1, name);
        second += m;
    }
    // The interleave in x has one clashing pair, the two attributes a. The one in y has three
    // members that all carry b, so three pairs. The unequal numbers are what can make a wrong
    // order visible in the reports.
    const std::string schema =
        elem("<group><element name='x'><interleave><attribute name='a'/><group><attribute name='a'/>" +
             kE + "</group></interleave></element><element name='y'><interleave>" + second +
             "</interleave></element></group>");
    // An order that followed the seed of the table could still come out right in a single parse;
    // over many parses a wrong one is very likely to appear.
    for (int i = 0; i < 24; i++) {
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr parsed = rngtest::parseMemory(schema);
        EXPECT_EQ(parsed, nullptr);
        EXPECT_EQ(rngtest::parserReports(errors),
                  (std::vector<Seen>{{XML_RNGP_ATTR_CONFLICT, "Attributes conflicts in interleave\n"}}))
            << "parse " << i;
        xmlRelaxNGFree(parsed);
    }
}

// d0 = group(ref d1, ref d1), d1 = group(ref d2, ref d2) ... : a DAG that
// unfolds into 2^levels leaves.
std::string dag(int levels, const std::string &leaf) {
    // The text has levels + 1 defines and so grows only linearly, while the pattern it describes
    // doubles with every level. With two levels, d0 refers twice to d1 and d1 twice to d2, which
    // makes three defines and four leaves.
    std::string s = "<grammar" + NS + "><start><element name='r'><ref name='d0'/></element></start>";
    for (int i = 0; i < levels; i++) {
        // The same reference is placed twice in the group below, and that is where the sharing
        // comes from.
        std::string next = "<ref name='d" + std::to_string(i + 1) + "'/>";
        s += "<define name='d" + std::to_string(i) + "'><group>" + next + next + "</group></define>";
    }
    s += "<define name='d" + std::to_string(levels) + "'>" + leaf + "</define></grammar>";
    return s;
}

// No time is measured. A pass that followed each reference anew would visit over a billion leaves
// and not finish in any useful time, so coming to an end is the main part of the check. Three
// variants are used because elements, attributes and choices are examined in different ways.
TEST_F(Simplified, SharedDefinesCostLinearWork) {
    // 2^30 is about 1.07 billion leaves, from a schema of only 31 defines.
    const int levels = 30;
    {
        SCOPED_TRACE("elements at the leaves");
        testsupport::ErrorCapture errors;
        // The same element may occur repeatedly in a group, so this schema is accepted, unlike the
        // one with attributes.
        xmlRelaxNGPtr schema = rngtest::parseMemory(dag(levels, "<element name='x'><empty/></element>"));
        EXPECT_TRUE(rngtest::parserReports(errors).empty());
        EXPECT_NE(schema, nullptr);
        xmlRelaxNGFree(schema);
    }
    {
        SCOPED_TRACE("attributes at the leaves");
        testsupport::ErrorCapture errors;
        // The lowest group refers twice to the attribute x, which is already a conflict, and the
        // groups above it would repeat it. The schema is refused with one report.
        xmlRelaxNGPtr schema = rngtest::parseMemory(dag(levels, "<attribute name='x'/>"));
        EXPECT_EQ(schema, nullptr);
        // The first conflict stops the attribute checks of the others.
        EXPECT_EQ(rngtest::parserReports(errors),
                  (std::vector<Seen>{{XML_RNGP_GROUP_ATTR_CONFLICT, "Attributes conflicts in group\n"}}));
    }
    {
        SCOPED_TRACE("choices over the DAG");
        std::string s = dag(levels, "<element name='x'><empty/></element>");
        // Turns every group of the generated text into a choice, start tags first and end tags
        // after. The search goes on from the place just replaced; the new text does not contain
        // the one searched for, so the loop ends. The 7 and the 8 are the lengths of the two tags.
        for (size_t at = s.find("<group>"); at != std::string::npos; at = s.find("<group>", at))
            s.replace(at, 7, "<choice>");
        for (size_t at = s.find("</group>"); at != std::string::npos; at = s.find("</group>", at))
            s.replace(at, 8, "</choice>");
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseMemory(s);
        EXPECT_TRUE(rngtest::parserReports(errors).empty());
        ASSERT_NE(schema, nullptr);
        // Both alternatives of each choice refer to the same define and so begin with the same x.
        // That makes every choice indeterminist and leaves none of them triable.
        for (rng::Define *ch : definesOf(schema, rng::kChoice)) {
            EXPECT_TRUE(ch->dflags & rng::kFlagIndeterminist);
            EXPECT_FALSE(ch->dflags & rng::kFlagTriable);
        }
        xmlRelaxNGFree(schema);
    }
}

// A choice whose alternative is a reference chain as long as the schema:
// nullability and the first-element lists follow it without deep
// recursion.
TEST_F(Simplified, LongChainUnderAChoice) {
    // Long enough that one stack frame or more for each link would be likely to exhaust the stack.
    const int n = 100000;
    // The first alternative is the head of the chain and the second is the plain element e, so the
    // hash must hold one name that is reached through all the links and one that is reached
    // directly.
    std::string s = "<grammar" + NS + "><start><element name='r'><choice><ref name='d0'/>" + kE +
                    "</choice></element></start>";
    for (int i = 0; i < n; i++)
        s += "<define name='d" + std::to_string(i) + "'><ref name='d" + std::to_string(i + 1) + "'/></define>";
    // The chain ends in an optional, not in a bare element, so the question of nullability too has
    // to be carried from the far end back to the choice.
    s += "<define name='d" + std::to_string(n) + "'><optional><element name='z'><empty/></element></optional>"
         "</define></grammar>";
    testsupport::ErrorCapture errors;
    xmlRelaxNGPtr schema = rngtest::parseMemory(s);
    EXPECT_TRUE(rngtest::parserReports(errors).empty());
    ASSERT_NE(schema, nullptr);
    rng::Define *ch = definesOf(schema, rng::kChoice)[0];
    // The optional at the end is undecided, so the choice is not known to
    // be nullable and gets its triage hash: z through the chain, and e.
    EXPECT_EQ(rng::isNullable(ch), -1);
    ASSERT_TRUE(ch->dflags & rng::kFlagTriable);
    auto *hash = static_cast<xmlHashTablePtr>(ch->data);
    // The entry for z is the alternative of the choice, the first one in its content, and not the
    // element found at the end of the chain: the hash tells which alternative to try.
    EXPECT_EQ(xmlHashLookup2(hash, X("z"), nullptr), ch->content);
    EXPECT_EQ(xmlHashLookup2(hash, X("e"), nullptr), ch->content->next);
    xmlRelaxNGFree(schema);
}

// The answers are 1 for nullable, 0 for not nullable and -1 for undecided. The test also checks
// which of them are remembered in the flags of the define.
TEST_F(Simplified, NullabilityAndItsCache) {
    xmlRelaxNGPtr schema = rngtest::parseMemory(elem(
        "<choice>" + kE + "<group><empty/><text/></group></choice><zeroOrMore>" + kE + "</zeroOrMore>"));
    ASSERT_NE(schema, nullptr);
    rng::Define *ch = definesOf(schema, rng::kChoice)[0];
    // The parse may already have stored an answer here. Clearing both flags makes the next call
    // work it out from the content.
    ch->dflags &= ~(rng::kFlagNullable | rng::kFlagNotNullable);
    // One nullable alternative is enough for a choice: e is not nullable, but the group of empty
    // and text is.
    EXPECT_EQ(rng::isNullable(ch), 1);
    EXPECT_TRUE(ch->dflags & rng::kFlagNullable);
    rng::Define *zom = definesOf(schema, rng::kZeroOrMore)[0];
    // A zeroOrMore comes back as undecided, although it matches nothing at all as well. Callers
    // must therefore not read -1 as "not nullable".
    EXPECT_EQ(rng::isNullable(zom), -1);
    // An undecided answer sets neither flag, so it isn't taken for a settled one later.
    EXPECT_FALSE(zom->dflags & (rng::kFlagNullable | rng::kFlagNotNullable));
    EXPECT_EQ(rng::isNullable(nullptr), -1);
    rng::Define *e = definesOf(schema, rng::kElement)[0];
    // An element pattern needs an element in the instance, whatever its own content is, so the
    // empty content of e does not make it nullable.
    EXPECT_EQ(rng::isNullable(e), 0);
    xmlRelaxNGFree(schema);
}

// Every allocation of the checks refused in turn: the parse fails cleanly
// and leaves nothing behind; with none refused the schema comes back.
TEST_F(Simplified, EveryFailedAllocationFailsCleanly) {
    // Brings the checks together in one valid schema: a choice between two names, an interleave
    // with text, a named element and an anyName, and a reference to a group of optional
    // attributes. The anyName has to exclude g, another member of the same interleave, and the
    // attribute names are all different; otherwise the parse would be refused even with every
    // allocation granted.
    const std::string text = grammar(
        "<start><element name='r'><choice>" + kE + "<element name='f'><attribute name='a'/>"
        "<attribute name='b'/></element></choice><interleave><text/><element name='g'><empty/></element>"
        "<optional><attribute name='c'/></optional><zeroOrMore><element><anyName><except><name>g</name>"
        "<name>e</name><name>f</name></except></anyName><empty/></element></zeroOrMore></interleave>"
        "<ref name='d'/></element></start><define name='d'><group><optional><attribute name='x'/></optional>"
        "<optional><attribute name='y'/></optional></group></define>");
    // Declared outside the two functions below because the first one sets it and the second one
    // looks at it after the run.
    xmlRelaxNGPtr schema = nullptr;
    bool done = testsupport::sweepAllocationFailures(
        3000,
        [&] {
            testsupport::GenericCapture generic;
            schema = rngtest::parseMemory(text);
            // The context is created inside the run, so its allocations are refused in turn as
            // well. When the parse has failed, schema is null and the context is requested with
            // that null.
            xmlRelaxNGValidCtxtPtr vctxt = xmlRelaxNGNewValidCtxt(schema);
            xmlRelaxNGFreeValidCtxt(vctxt);
            xmlRelaxNGFree(schema);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            // Only a run in which nothing was refused has to give a schema. By now it has been
            // freed, so the pointer is merely compared with null.
            if (!run.triggered) {
                EXPECT_NE(schema, nullptr);
            }
            // Checked after every run, whichever allocation was refused: no block of the parse or
            // of the context may remain.
            EXPECT_EQ(run.live, 0);
        });
    // Without this the test could pass although the sweep had not come to its end.
    EXPECT_TRUE(done);
}

}  // namespace
