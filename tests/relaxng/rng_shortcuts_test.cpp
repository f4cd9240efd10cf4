// The interpreter's shortcuts against the walks they stand for: attribute
// patterns none of whose attributes is left (their walk summarised once
// per context), reference chains crossed at once, alternatives settled at
// a text node, triage answers remembered while a tree is validated. Each
// case runs on a context that takes them and on one that walks every
// pattern: verdicts, reports (code, message, line) and the interpreter
// calls counted must be the same, on a first run and on a second run of
// the same context (summaries made by the first), in tree validation and
// through the pull reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlreader.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"

namespace {

struct Outcome {
    int result = -2;
    long steps = -1;
    std::vector<std::string> messages;
    std::vector<int> codes;
    std::vector<int> lines;
    bool operator==(const Outcome &o) const {
        return result == o.result && steps == o.steps && messages == o.messages &&
               codes == o.codes && lines == o.lines;
    }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    os << "result " << o.result << ", " << o.steps << " steps";
    for (size_t i = 0; i < o.messages.size(); i++)
        os << "\n  " << o.codes[i] << " line " << o.lines[i] << ": " << o.messages[i];
    return os;
}

void collect(void *data, xmlError *e) {
    auto *out = static_cast<Outcome *>(data);
    out->messages.emplace_back(e->message != nullptr ? e->message : "");
    out->codes.push_back(e->code);
    out->lines.push_back(e->line);
}

// Two runs of one context over the parsed instance.
std::vector<Outcome> treeRuns(xmlRelaxNGPtr schema, const std::string &instance, bool walkAll) {
    std::vector<Outcome> runs(2);
    xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), "in.xml",
                                  nullptr, 0);
    EXPECT_NE(doc, nullptr) << instance;
    if (doc == nullptr) return runs;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    v->walkAll = walkAll;
    for (Outcome &out : runs) {
        xmlRelaxNGSetValidStructuredErrors(v, collect, &out);
        out.result = xmlRelaxNGValidateDoc(v, doc);
        out.steps = v->steps;
    }
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return runs;
}

// The instance streamed through the reader validating with a caller's
// context (the push interface).
Outcome readerRun(xmlRelaxNGPtr schema, const std::string &instance, bool walkAll) {
    Outcome out;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    v->walkAll = walkAll;
    xmlRelaxNGSetValidStructuredErrors(v, collect, &out);
    xmlTextReaderPtr r = xmlReaderForMemory(instance.data(), static_cast<int>(instance.size()),
                                            "in.xml", nullptr, 0);
    EXPECT_NE(r, nullptr);
    if (r != nullptr) {
        xmlTextReaderSetStructuredErrorHandler(r, collect, &out);
        EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(r, v, 0), 0);
        int ret;
        while ((ret = xmlTextReaderRead(r)) == 1) {
        }
        out.result = ret == 0 ? xmlTextReaderIsValid(r) : -1;
        out.steps = v->steps;
        xmlFreeTextReader(r);
    }
    xmlRelaxNGFreeValidCtxt(v);
    return out;
}

class RngShortcuts : public rngtest::RngMemoryChecked {
protected:
    // Compares both ways over every instance; returns how many were valid
    // and invalid (so that a table shows it reaches both).
    void compare(xmlRelaxNGPtr schema, const std::vector<std::string> &instances, int *valid,
                 int *invalid) {
        for (const std::string &instance : instances) {
            SCOPED_TRACE(instance);
            std::vector<Outcome> taken = treeRuns(schema, instance, false);
            std::vector<Outcome> walked = treeRuns(schema, instance, true);
            EXPECT_EQ(taken[0], walked[0]);
            EXPECT_EQ(taken[1], walked[1]);
            EXPECT_EQ(readerRun(schema, instance, false), readerRun(schema, instance, true));
            (walked[0].result == 0 ? *valid : *invalid)++;
        }
    }
};

// Attribute lists in the way large schemas write them: interleaves of
// optional attributes nested through references, an optional choice
// between a single attribute and a group with a required one, required
// attributes next to optional groups, a choice whose alternatives both
// succeed without attributes (one through an interleave, which moves the
// sequence past ignorable nodes: two states where comments come first),
// plain-named attributes next to a name class, and mixed-in text through
// choices (not mixed content: text is a node there).
const char kAttributeLists[] =
    "<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
    "<start><element name='doc'><ref name='attlist'/><zeroOrMore><ref name='block'/>"
    "</zeroOrMore></element></start>"
    "<define name='block'><choice><ref name='p'/><ref name='w'/><ref name='n'/><ref name='v'/>"
    "<text/></choice></define>"
    "<define name='v'><element name='v'><choice><optional><attribute name='x'/></optional>"
    "<interleave><optional><attribute name='y'/></optional><optional><attribute name='z'/>"
    "</optional></interleave></choice><zeroOrMore>"
    "<choice><text/><element name='k'><empty/></element><group><element name='k'><empty/>"
    "</element><element name='m'><empty/></element></group></choice></zeroOrMore></element>"
    "</define>"
    "<define name='effect'><interleave><optional><attribute name='os'/></optional><optional>"
    "<attribute name='arch'><choice><value>x86</value><value>arm</value></choice></attribute>"
    "</optional></interleave></define>"
    "<define name='common'><interleave><optional><attribute name='id'/></optional><optional>"
    "<attribute name='lang'/></optional><ref name='effect'/></interleave></define>"
    "<define name='href'><interleave><attribute name='href'/><optional><attribute name='type'/>"
    "</optional><optional><attribute name='show'><choice><value>new</value><value>embed</value>"
    "</choice></attribute></optional></interleave></define>"
    "<define name='linking'><optional><choice><attribute name='linkend'/><ref name='href'/>"
    "</choice></optional></define>"
    "<define name='attlist'><interleave><ref name='common'/><ref name='linking'/></interleave>"
    "</define>"
    "<define name='p'><element name='p'><ref name='attlist'/><zeroOrMore><ref name='inline'/>"
    "</zeroOrMore></element></define>"
    "<define name='inline'><choice><text/><ref name='em'/><ref name='code'/><ref name='anchor'/>"
    "</choice></define>"
    "<define name='em'><element name='em'><ref name='attlist'/><zeroOrMore><ref name='inline'/>"
    "</zeroOrMore></element></define>"
    "<define name='code'><element name='code'><ref name='common'/><attribute name='kind'/>"
    "<text/></element></define>"
    "<define name='anchor'><element name='anchor'><attribute name='id'/><ref name='effect'/>"
    "<empty/></element></define>"
    "<define name='w'><element name='w'><choice><optional><attribute name='x'/></optional>"
    "<interleave><optional><attribute name='y'/></optional><optional><attribute name='z'/>"
    "</optional></interleave></choice><zeroOrMore><ref name='inline'/></zeroOrMore></element>"
    "</define>"
    "<define name='n'><element name='n'><ref name='common'/><zeroOrMore><attribute>"
    "<nsName ns='urn:x'/></attribute></zeroOrMore><text/></element></define>"
    "</grammar>";

TEST_F(RngShortcuts, AttributeListsReportAsWalks) {
    xmlRelaxNGPtr schema = rngtest::parseMemory(kAttributeLists);
    ASSERT_NE(schema, nullptr);
    const std::vector<std::string> instances = {
        "<doc/>",
        "<doc id='d' os='l'>text<p>hi <em>x</em> <code kind='k'>c</code></p></doc>",
        "<doc>\n  <!-- c --><p><?pi x?><em/><!--c--></p>\n  <p linkend='d'>t<em href='h' "
        "show='new'>e</em></p></doc>",
        "<doc><p><em><em><em lang='en'>deep</em></em></em></p></doc>",
        "<doc><p><anchor id='a'/><anchor id='b' arch='arm'/></p></doc>",
        "<doc><w/><w>\n<!--c-->t</w><w x='1'/><w y='1' z='2'><!--c--><em/></w></doc>",
        "<doc><v><!--c--><k/>t<k/><m/></v><v>\n<?pi?><k/></v><v y='1'><!--c--><k/></v></doc>",
        "<doc><n xmlns:x='urn:x' x:a='1' x:b='2' id='i'>t</n><n>\n<!--c-->t</n></doc>",
        "<doc><p>a<!--c-->b<?pi?>c<em>d</em>e</p>text<p/></doc>",
        // Failures: a required attribute missing, one not allowed, a bad
        // value, an attribute that needs another, two alternatives at
        // once, a name in another namespace, text and elements out of
        // place.
        "<doc><code>c</code></doc>",
        "<doc bogus='1'/>",
        "<doc><p arch='ppc'/></doc>",
        "<doc><p><em type='t'/></p></doc>",
        "<doc><p href='h' show='bad'/></doc>",
        "<doc linkend='a' href='h'/>",
        "<doc><anchor/></doc>",
        "<doc><w x='1' y='2'/></doc>",
        "<doc><n xmlns:y='urn:y' y:a='1'/></doc>",
        "<doc><p><code kind='k'><em/></code></p></doc>",
        "<doc><p><!--c--><q/></p></doc>",
        "<doc><p>t<em>u</em>v<wrong/>w</p></doc>",
    };
    int valid = 0;
    int invalid = 0;
    compare(schema, instances, &valid, &invalid);
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
    xmlRelaxNGFree(schema);
}

// DocBook 5's attribute lists and inline choices are what the shortcuts
// were made for: small articles, valid and flawed.
TEST_F(RngShortcuts, DocbookReportsAsWalks) {
    const char *file = "/usr/share/xml/docbook/schema/rng/5.0/docbook.rng";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "skipped: docbook5-xml is not installed";
    xmlRelaxNGParserCtxtPtr p = xmlRelaxNGNewParserCtxt(file);
    xmlRelaxNGPtr schema = rngtest::parseWith(p);
    ASSERT_NE(schema, nullptr);
    const std::string head =
        "<?xml version='1.0'?>\n<article xmlns='http://docbook.org/ns/docbook'"
        " xmlns:xlink='http://www.w3.org/1999/xlink' version='5.0' xml:id='top'>"
        "<info><title>T</title></info>\n";
    const std::string tail = "</article>\n";
    const std::vector<std::string> bodies = {
        "<section><title>S</title><para>x</para></section>",
        "<section xml:id='s1' xml:lang='en' revisionflag='added'><title>S <emphasis>e"
        "</emphasis></title>\n<!-- c --><para>Text <link linkend='top'>l</link>, <link "
        "xlink:href='http://e/' xlink:show='new'>w</link> <xref linkend='s1'/>.<?pi?></para>"
        "<orderedlist startingnumber='2'><listitem><para>one</para></listitem></orderedlist>"
        "</section>",
        "<section><title>S</title><table><title>T</title><tgroup cols='2'><colspec "
        "colname='c1'/><tbody><row><entry>a</entry><entry morerows='1'>b</entry></row></tbody>"
        "</tgroup></table><para><indexterm zone='top'><primary>p</primary></indexterm>x</para>"
        "</section>",
        // Flawed: a bad enumerated value, a linking attribute that needs
        // xlink:href, an attribute of no one, a required one missing,
        // text where none may be, an unknown inline.
        "<section revisionflag='bogus'><title>S</title><para>x</para></section>",
        "<section><title xlink:show='new'>S</title><para>x</para></section>",
        "<section><title>S</title><para os='l' bogus='1'>x</para></section>",
        "<section><title>S</title><para><xref/></para></section>",
        "<section><title>S</title>stray<para>x</para></section>",
        "<section><title>S</title><para>x <frob>y</frob></para></section>",
    };
    std::vector<std::string> instances;
    for (const std::string &b : bodies) instances.push_back(head + b + tail);
    int valid = 0;
    int invalid = 0;
    compare(schema, instances, &valid, &invalid);
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
    xmlRelaxNGFree(schema);
}

// Reference chains crossed at once and attribute summaries reach as deep
// as the walks they stand for: chains of references to an attribute group
// that end short of the interpreter's depth bound, at it and past it.
TEST_F(RngShortcuts, ChainsNearTheDepthBound) {
    for (int links : {10, 240, 480, 497, 498, 499, 520}) {
        SCOPED_TRACE(links);
        std::string s = "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element "
                        "name='r'><zeroOrMore><element name='e'><ref name='c0'/><text/></element>"
                        "</zeroOrMore></element></start>";
        for (int i = 0; i < links; i++)
            s += "<define name='c" + std::to_string(i) + "'><ref name='c" + std::to_string(i + 1) +
                 "'/></define>";
        s += "<define name='c" + std::to_string(links) +
             "'><interleave><optional><attribute name='a'/></optional><optional><attribute "
             "name='b'/></optional></interleave></define></grammar>";
        xmlRelaxNGPtr schema = rngtest::parseMemory(s);
        ASSERT_NE(schema, nullptr);
        int valid = 0;
        int invalid = 0;
        compare(schema, {"<r><e/><e a='1'>t</e><e b='2'/><e c='3'/></r>", "<r><e/></r>"}, &valid,
                &invalid);
        xmlRelaxNGFree(schema);
    }
}

}  // namespace
