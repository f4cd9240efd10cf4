// ID and IDREF values in instance validation: unique IDs and IDREFs that
// name an ID, for attributes and element content, the built-in types, types
// derived from them, lists and unions of them; one table of cases run as a
// tree walk, through the SAX plug and as a stream, which must agree; the
// tables emptied between runs of one context; the validation root of one
// element; where a dangling reference is reported; invalid values binding
// nothing; the document left as it was; refused allocations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_modes.h"
#include "schemas/xsd_test_support.h"
#include "support/alloc_sweep.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::X;

using xsdtest::compile;
using xsdtest::Mode;
using xsdtest::modeName;
using xsdtest::Outcome;
using xsdtest::OwnedSchema;
using xsdtest::RunSettings;
using xsdtest::runMode;
using xsdtest::runOn;
using xsdtest::trimmed;

class SchemaIds : public xsdtest::Xsd {};

// Every kind of carrier under one root: attributes of the built-in types,
// of types derived from them and of lists and unions of them, and elements
// whose content is of such a type.
const std::string kIds = xsdtest::xsd(
    "",
    "<xs:simpleType name='code'><xs:restriction base='xs:ID'>"
    "<xs:pattern value='c[0-9]+'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='link'><xs:restriction base='xs:IDREF'>"
    "<xs:minLength value='2'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='idList'><xs:list itemType='xs:ID'/></xs:simpleType>"
    "<xs:simpleType name='oneId'><xs:restriction base='idList'><xs:maxLength value='1'/>"
    "</xs:restriction></xs:simpleType>"
    "<xs:simpleType name='twoRefs'><xs:restriction base='xs:IDREFS'>"
    "<xs:length value='2'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='refOrInt'><xs:union memberTypes='xs:int xs:IDREF'/></xs:simpleType>"
    "<xs:complexType name='listed'><xs:attribute name='ids' type='idList'/>"
    "<xs:attribute name='one' type='oneId'/></xs:complexType>"
    "<xs:element name='r'><xs:complexType><xs:choice minOccurs='0' maxOccurs='unbounded'>"
    "<xs:element name='e'><xs:complexType>"
    "<xs:attribute name='id' type='xs:ID'/>"
    "<xs:attribute name='ref' type='xs:IDREF'/>"
    "<xs:attribute name='refs' type='xs:IDREFS'/>"
    "<xs:attribute name='link' type='link'/>"
    "<xs:attribute name='two' type='twoRefs'/>"
    "<xs:attribute name='u' type='refOrInt'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='c'><xs:complexType><xs:attribute name='code' type='code'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='l' type='listed'/>"
    "<xs:element name='i' type='xs:ID'/>"
    "<xs:element name='k' type='xs:IDREF'/>"
    "<xs:element name='d' type='xs:IDREF' default='dflt'/>"
    "<xs:element name='da'><xs:complexType>"
    "<xs:attribute name='dref' type='xs:IDREF' default='dflt'/>"
    "<xs:attribute name='uref' type='refOrInt' default='w2'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='fa'><xs:complexType>"
    "<xs:attribute name='frefs' type='twoRefs' fixed='p q'/>"
    "</xs:complexType></xs:element>"
    "</xs:choice></xs:complexType></xs:element>");

std::string dupId(const std::string &where, const std::string &value,
                  const std::string &type = "xs:ID") {
    return "1824|Element '" + where + "': '" + value + "' is not a valid value of the atomic type '" +
           type + "'.";
}

std::string dangling(const std::string &where, const std::string &value) {
    return "1877|Element '" + where + "': The value '" + value +
           "' does not match any ID value within the validation root.";
}

struct Case {
    const char *name;
    std::string instance;
    std::vector<std::string> reports;  // "code|message", in order
};

std::vector<Case> cases() {
    return {
        {"unique IDs, references before and after", "<r><e ref='b'/><e id='a'/><e id='b' ref='a'/></r>",
         {}},
        {"duplicate ID attribute", "<r><e id='a'/><e id='a'/></r>", {dupId("e', attribute 'id", "a")}},
        {"IDREF naming no ID", "<r><e id='a'/><e ref='b'/></r>",
         {dangling("e', attribute 'ref", "b")}},
        {"surrounding whitespace is not part of the value",
         "<r><e id=' a '/><e ref='a\t'/><i>\n a </i><k> a</k></r>",
         {dupId("i", "\n a ")}},
        {"IDREFS items each name an ID", "<r><e id='a' refs=' a  b a'/><e id='b'/></r>", {}},
        {"IDREFS item naming no ID", "<r><e id='a' refs='a x a y'/></r>",
         {dangling("e', attribute 'refs", "x"), dangling("e', attribute 'refs", "y")}},
        {"derived ID duplicates a built-in one", "<r><e id='c1'/><c code='c1'/></r>",
         {dupId("c', attribute 'code", "c1", "code")}},
        {"derived IDREF naming no ID", "<r><e link='zz'/></r>",
         {dangling("e', attribute 'link", "zz")}},
        {"list of IDs binds each item", "<r><l ids='a b'/><e ref='b' refs='a b'/></r>", {}},
        {"list item repeating an earlier item", "<r><l ids='a b a'/></r>",
         {dupId("l', attribute 'ids", "a"),
          "1825|Element 'l', attribute 'ids': 'a b a' is not a valid value of the list type "
          "'idList'."}},
        {"restricted IDREFS", "<r><e id='a' two='a q'/></r>", {dangling("e', attribute 'two", "q")}},
        {"union member IDREF", "<r><e u='12'/><e u='w'/></r>", {dangling("e', attribute 'u", "w")}},
        {"element content", "<r><i>p</i><k>p</k><k>q</k><i>p</i></r>",
         {dupId("i", "p"), dangling("k", "q")}},
        {"attribute and element IDs share one table", "<r><e id='m'/><i>m</i></r>",
         {dupId("i", "m")}},
        {"an element default is an IDREF value", "<r><e id='x'/><d/></r>", {dangling("d", "dflt")}},
        {"an element default naming an ID", "<r><e id='dflt'/><d/></r>", {}},
        // A defaulted attribute is the element's as if written: its
        // references must name IDs too.
        {"attribute defaults are IDREF values", "<r><da/></r>",
         {dangling("da', attribute 'dref", "dflt"), dangling("da', attribute 'uref", "w2")}},
        {"attribute defaults naming IDs", "<r><e id='dflt'/><da/><e id='w2'/></r>", {}},
        {"a fixed IDREFS attribute left out", "<r><e id='p'/><fa/></r>",
         {dangling("fa', attribute 'frefs", "q")}},
        {"written attributes replace the defaults", "<r><e id='a'/><da dref='a' uref='3'/></r>",
         {}},
        // An invalid value binds nothing: the list of two IDs refused by
        // its length facet does not make 'g' an ID, and a refused IDREF
        // is not reported once more at the end.
        {"invalid values bind nothing", "<r><l one='f g'/><e ref='g' link='h'/></r>",
         {"1832|Element 'l', attribute 'one': [facet 'maxLength'] The value 'f g' has a length of "
          "'2'; this exceeds the allowed maximum length of '1'.",
          "1825|Element 'l', attribute 'one': 'f g' is not a valid value of the list type 'oneId'.",
          "1831|Element 'e', attribute 'link': [facet 'minLength'] The value 'h' has a length of "
          "'1'; this underruns the allowed minimum length of '2'.",
          dangling("e', attribute 'ref", "g")}},
        {"a percent sign in the prefix and the value",
         "<r xmlns:p='urn:%s'><e id='a'/><k>b</k></r>", {dangling("k", "b")}},
    };
}

TEST_F(SchemaIds, TableAgreesInEveryMode) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    for (const Case &c : cases()) {
        for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream}) {
            Outcome out = runMode(schema.get(), "<?xml version='1.0'?>\n" + std::string(c.instance), m);
            EXPECT_EQ(out.reports, c.reports) << c.name << " in " << modeName(m);
            int expected = 0;
            if (!c.reports.empty()) {
                const std::string &last = c.reports.back();
                expected = std::stoi(last.substr(0, last.find('|')));
            }
            EXPECT_EQ(out.result, expected) << c.name << " in " << modeName(m);
        }
    }
}

// Namespaced carriers are named as the other reports name them.
TEST_F(SchemaIds, NamespacedCarriersInReports) {
    OwnedSchema schema = compile(xsdtest::xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' elementFormDefault='qualified' "
        "attributeFormDefault='qualified'",
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='k' type='xs:IDREF' minOccurs='0'/></xs:sequence>"
        "<xs:attribute name='ref' type='xs:IDREF'/></xs:complexType></xs:element>"));
    ASSERT_TRUE(schema);
    const std::string doc = "<t:r xmlns:t='urn:t' t:ref='a'><t:k>b</t:k></t:r>";
    for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream}) {
        Outcome out = runMode(schema.get(), doc, m);
        EXPECT_EQ(out.reports,
                  (std::vector<std::string>{dangling("{urn:t}r', attribute '{urn:t}ref", "a"),
                                            dangling("{urn:t}k", "b")}))
            << modeName(m);
    }
}

// A dangling reference is reported at the line of its element (where its
// start tag ends), not where the validation root ends; under a plug, where
// the caller's locator was when the value was met.
TEST_F(SchemaIds, DanglingReferenceCarriesItsLine) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    const std::string doc = "<r>\n<e id='a'/>\n<e\n ref='z'/>\n<k>y</k>\n\n</r>\n";
    for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream}) {
        Outcome out = runMode(schema.get(), doc, m, RunSettings{0, false, true});
        ASSERT_EQ(out.reports.size(), 2u) << modeName(m);
        EXPECT_EQ(out.lines[0], 4) << modeName(m);
        EXPECT_EQ(out.lines[1], 5) << modeName(m);
    }
}

// One context, several runs: nothing of one run's IDs or references is
// left for the next, whichever drivers follow each other.
TEST_F(SchemaIds, TablesAreEmptiedBetweenRuns) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    const std::string binds = "<r><e id='a'/></r>", refers = "<r><e ref='a'/></r>",
                      dangles = "<r><e ref='q'/><i>a</i></r>";
    for (Mode first : {Mode::Tree, Mode::Plug, Mode::Stream}) {
        for (Mode second : {Mode::Tree, Mode::Plug, Mode::Stream}) {
            SCOPED_TRACE(std::string(modeName(first)) + " then " + modeName(second));
            EXPECT_EQ(runOn(v, binds, first).result, 0);
            // The ID of the first run is gone: the reference dangles.
            EXPECT_EQ(runOn(v, refers, second).result, XML_SCHEMAV_CVC_IDC);
            // The same ID again is no duplicate; the dangling reference
            // of the failed run is not reported again.
            EXPECT_EQ(runOn(v, binds, second).reports, std::vector<std::string>{});
            EXPECT_EQ(runOn(v, dangles, first).reports,
                      std::vector<std::string>{dangling("e', attribute 'ref", "q")});
            EXPECT_EQ(runOn(v, binds, second).result, 0);
        }
    }
    xmlSchemaFreeValidCtxt(v);
}

// The validation root of one element is the scope: IDs outside it are not
// seen, so neither a reference to them nor a duplicate of them counts.
TEST_F(SchemaIds, OneElementIsItsOwnValidationRoot) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    const std::string text = "<top><r><e id='a'/><e ref='b'/></r><r><e id='b'/><e id='a'/>"
                             "<e ref='a'/></r></top>";
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr first = xmlDocGetRootElement(doc)->children;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    {
        ErrorCapture cap;
        EXPECT_EQ(xmlSchemaValidateOneElement(v, first), XML_SCHEMAV_CVC_IDC);
        ASSERT_EQ(cap.reports.size(), 1u);
        EXPECT_EQ(cap.reports[0].message,
                  dangling("e', attribute 'ref", "b").substr(5) + "\n");
        EXPECT_EQ(cap.reports[0].line, 1);
    }
    EXPECT_EQ(xmlSchemaValidateOneElement(v, first->next), 0);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

// The validator keeps its own tables: a tree run leaves the attribute types
// and the document's ID table as the parser made them.
TEST_F(SchemaIds, TreeRunLeavesTheDocumentAsItWas) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    const std::string text = "<r><e id='a' ref='a' refs='a'/><i>b</i></r>";
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    EXPECT_EQ(xmlSchemaValidateDoc(v, doc), 0);
    xmlNodePtr e = xmlDocGetRootElement(doc)->children;
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next)
        EXPECT_EQ(a->atype, 0) << a->name;
    EXPECT_EQ(xmlGetID(doc, X("a")), nullptr);
    EXPECT_EQ(doc->ids, nullptr);
    EXPECT_EQ(doc->refs, nullptr);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

// Many IDs and references in one list value and across elements: each
// item is bound and found once, without the cost growing with the square
// of the count.
TEST_F(SchemaIds, LongListsAndManyCarriers) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    std::string ids, refs, elems;
    for (int i = 0; i < 20000; i++) {
        ids += " n" + std::to_string(i);
        refs += " n" + std::to_string(19999 - i);
        elems += "<k>n" + std::to_string(i) + "</k>";
    }
    const std::string good = "<r><l ids='" + ids + "'/><e refs='" + refs + "'/>" + elems + "</r>";
    const std::string bad = "<r><l ids='" + ids + " n7'/></r>";
    for (Mode m : {Mode::Tree, Mode::Stream}) {
        EXPECT_EQ(runMode(schema.get(), good, m).result, 0) << modeName(m);
        Outcome out = runMode(schema.get(), bad, m);
        EXPECT_EQ(out.result, XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2) << modeName(m);
        ASSERT_FALSE(out.reports.empty());
        EXPECT_EQ(out.reports[0], dupId("l', attribute 'ids", "n7"));
    }
}

// Refused allocations while IDs and references are noted, kept and
// checked: each run fails cleanly, never passes the invalid instance, and
// gives every block back.
TEST_F(SchemaIds, RefusedAllocations) {
    OwnedSchema schema = compile(kIds);
    ASSERT_TRUE(schema);
    const std::string doc = "<r><e id='a' refs='a b'/><l ids='c d'/><e ref='c'/><k>z</k></r>";
    for (Mode m : {Mode::Tree, Mode::Stream}) {
        SCOPED_TRACE(modeName(m));
        int last = 0;
        bool done = testsupport::sweepAllocationFailures(
            20000,
            [&] {
                xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
                if (v == nullptr) {
                    last = -1;
                    return;
                }
                if (m == Mode::Tree) {
                    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()),
                                                "inst.xml", nullptr, 0);
                    last = d != nullptr ? xmlSchemaValidateDoc(v, d) : -1;
                    xmlFreeDoc(d);
                } else {
                    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
                        doc.data(), static_cast<int>(doc.size()), XML_CHAR_ENCODING_NONE);
                    last = in != nullptr ? xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE,
                                                                   nullptr, nullptr)
                                         : -1;
                }
                xmlSchemaFreeValidCtxt(v);
            },
            [&](const testsupport::SweepRun &run, const ErrorCapture &) {
                EXPECT_EQ(run.live, 0);
                if (!run.triggered)
                    EXPECT_EQ(last, XML_SCHEMAV_CVC_IDC);
                else
                    EXPECT_NE(last, 0);
            });
        EXPECT_TRUE(done);
    }
}

}  // namespace
