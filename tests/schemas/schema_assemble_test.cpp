// Schemas assembled from the instance's hints by a validation context made
// without a schema: documents named by xsi:schemaLocation and
// xsi:noNamespaceSchemaLocation, relative to the instance in every mode,
// odd hints and missing documents, reuse of the context, and identity
// constraints of hinted documents added once per run.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_modes.h"
#include "schemas/xsd_test_support.h"
#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::X;

const char *const kXsi = "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

using xsdtest::trimmed;

// The validity reports as "code|level|message".
std::vector<std::string> reports(const ErrorCapture &cap) {
    std::vector<std::string> out;
    for (const auto &r : cap.reports)
        if (r.domain == XML_FROM_SCHEMASV)
            out.push_back(std::to_string(r.code) + "|" + std::to_string(r.level) + "|" +
                          trimmed(r.message));
    return out;
}

// A schema for namespace urn:a (or none) with root <r> holding <c> (a key
// over its <i id=..> children) and <ref to=..> (a keyref on <r> to that
// key), and optionally an open slot for an element of urn:b.
std::string schemaA(bool withNamespace) {
    std::string tns = withNamespace ? " targetNamespace='urn:a' xmlns:a='urn:a'"
                                      " elementFormDefault='qualified'"
                                    : "";
    std::string p = withNamespace ? "a:" : "";
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'" + tns +
           "><xs:element name='r'><xs:complexType><xs:sequence>"
           "<xs:element name='c'><xs:complexType><xs:sequence>"
           "<xs:element name='i' maxOccurs='unbounded'><xs:complexType>"
           "<xs:attribute name='id' type='xs:string'/></xs:complexType></xs:element>"
           "</xs:sequence></xs:complexType>"
           "<xs:key name='ck'><xs:selector xpath='" + p + "i'/><xs:field xpath='@id'/></xs:key>"
           "</xs:element>"
           "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
           "<xs:attribute name='to' type='xs:string'/></xs:complexType></xs:element>"
           "<xs:any namespace='##other' processContents='strict' minOccurs='0' "
           "maxOccurs='unbounded'/>"
           "</xs:sequence></xs:complexType>"
           "<xs:keyref name='rk' refer='" + p + "ck'><xs:selector xpath='" + p +
           "ref'/><xs:field xpath='@to'/></xs:keyref></xs:element></xs:schema>";
}

const std::string kSchemaB =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:b'>"
    "<xs:element name='b' type='xs:int'/></xs:schema>";

std::string instanceA(const std::string &hint, const std::string &body) {
    return std::string("<r xmlns='urn:a' ") + kXsi + " xsi:schemaLocation='" + hint + "'>" +
           body + "</r>";
}

const std::string kBodyValid = "<c><i id='x'/><i id='y'/></c><ref to='y'/><ref to='x'/>";
const std::string kBodyBadRef = "<c><i id='x'/></c><ref to='q'/>";

class SchemaAssemble : public testsupport::TempFolder {
protected:
    SchemaAssemble() : TempFolder("xsd-assemble") {}
    void SetUp() override {
        ASSERT_EQ(xmlSchemaInitTypes(), 0);
        static const bool ready = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            xmlFreeDoc(xmlReadMemory("<a/>", 4, "warm.xml", nullptr, 0));
            return true;
        }();
        (void)ready;
        TempFolder::SetUp();
        xmlResetLastError();
        blocks_ = xmlMemBlocks();
    }
    void TearDown() override {
        xmlResetLastError();
        EXPECT_EQ(xmlMemBlocks(), blocks_) << "blocks leaked";
        TempFolder::TearDown();
    }

    // Validates the file at path in tree mode (read from the file) or
    // stream mode with context v.
    int validateFile(xmlSchemaValidCtxtPtr v, const std::string &path, bool tree) {
        if (!tree) return xmlSchemaValidateFile(v, path.c_str(), 0);
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
        if (doc == nullptr) return -1;
        int r = xmlSchemaValidateDoc(v, doc);
        xmlFreeDoc(doc);
        return r;
    }

private:
    int blocks_ = 0;
};

TEST_F(SchemaAssemble, HintedSchemaValidatesTwiceOnOneContext) {
    write("a.xsd", schemaA(true));
    std::string inst = write("i.xml", instanceA("urn:a a.xsd", kBodyValid));
    for (bool tree : {true, false}) {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
        for (int run = 0; run < 2; run++) {
            ErrorCapture cap;
            EXPECT_EQ(validateFile(v, inst, tree), 0) << (tree ? "tree" : "stream") << run;
            EXPECT_TRUE(reports(cap).empty()) << reports(cap)[0];
            EXPECT_EQ(v->schema, nullptr) << "the run's schema goes with the run";
        }
        xmlSchemaFreeValidCtxt(v);
    }
}

// The key of the keyref on <r> is declared on its child: with the
// constraints of the hinted document added once, the valid document
// passes and the invalid one gives one report, in every mode.
TEST_F(SchemaAssemble, KeyrefOnRootFindsKeyOfChild) {
    write("a.xsd", schemaA(false));
    std::string noNs = std::string("<r ") + kXsi + " xsi:noNamespaceSchemaLocation='a.xsd'>";
    std::string good = write("good.xml", noNs + kBodyValid + "</r>");
    std::string bad = write("bad.xml", noNs + kBodyBadRef + "</r>");
    for (bool tree : {true, false}) {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
        {
            ErrorCapture cap;
            EXPECT_EQ(validateFile(v, good, tree), 0);
            EXPECT_TRUE(reports(cap).empty());
        }
        {
            ErrorCapture cap;
            EXPECT_NE(validateFile(v, bad, tree), 0);
            std::vector<std::string> expected = {
                "1877|2|Element 'ref': No match found for key-sequence ['q'] of keyref 'rk'."};
            EXPECT_EQ(reports(cap), expected) << (tree ? "tree" : "stream");
        }
        // Reused after the invalid run.
        {
            ErrorCapture cap;
            EXPECT_EQ(validateFile(v, good, tree), 0);
            EXPECT_TRUE(reports(cap).empty());
        }
        xmlSchemaFreeValidCtxt(v);
    }
}

TEST_F(SchemaAssemble, OddHintsAndMissingDocuments) {
    struct {
        const char *name;
        std::string hint;
        std::vector<std::string> expected;
    } rows[] = {
        {"namespace without location", "urn:a",
         {"1879|1|Element '{urn:a}r', attribute "
          "'{http://www.w3.org/2001/XMLSchema-instance}schemaLocation': The value must consist "
          "of tuples: the target namespace name and the document's URI.",
          "1845|2|Element '{urn:a}r': No matching global declaration available for the "
          "validation root."}},
        {"missing document", "urn:a missing.xsd",
         {"1879|1|Element '{urn:a}r', attribute "
          "'{http://www.w3.org/2001/XMLSchema-instance}schemaLocation': The document at location "
          "'" + dir_ + "/missing.xsd' could not be acquired.",
          "1845|2|Element '{urn:a}r': No matching global declaration available for the "
          "validation root."}},
    };
    for (const auto &row : rows) {
        std::string inst = write("odd.xml", instanceA(row.hint, kBodyValid));
        for (bool tree : {true, false}) {
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
            ErrorCapture cap;
            EXPECT_NE(validateFile(v, inst, tree), 0) << row.name;
            EXPECT_EQ(reports(cap), row.expected) << row.name << (tree ? " tree" : " stream");
            xmlSchemaFreeValidCtxt(v);
        }
    }
}

// Relative hints follow the instance, not the working directory: an
// instance in one folder names schemas in a sibling folder, and a second
// document of another namespace is hinted further down.
TEST_F(SchemaAssemble, HintsRelativeToTheInstanceInAnotherFolder) {
    ASSERT_EQ(mkdir((dir_ + "/schemas").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/docs").c_str(), 0700), 0);
    write("schemas/a.xsd", schemaA(true));
    write("schemas/b.xsd", kSchemaB);
    std::string body = kBodyValid + "<b xmlns='urn:b' xsi:schemaLocation='urn:b ../schemas/b.xsd'>"
                                    "12</b>";
    std::string inst = write("docs/i.xml", instanceA("urn:a ../schemas/a.xsd", body));
    std::string badInst = write("docs/bad.xml", instanceA("urn:a ../schemas/a.xsd",
                                                          kBodyValid +
                                                              "<b xmlns='urn:b' "
                                                              "xsi:schemaLocation='urn:b "
                                                              "../schemas/b.xsd'>x</b>"));
    std::string text = testsupport::readFile(inst);
    for (int mode = 0; mode < 4; mode++) {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
        ErrorCapture cap;
        int r;
        if (mode < 2) {
            r = validateFile(v, inst, mode == 0);
        } else if (mode == 3) {
            // The plug on a parser of the caller's: the context's file name
            // is the base.
            xmlSchemaValidateSetFilename(v, inst.c_str());
            xmlParserCtxtPtr p =
                xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
            xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
            ASSERT_NE(plug, nullptr);
            xmlParseDocument(p);
            r = xmlSchemaIsValid(v) == 1 ? 0 : 1;
            xmlSchemaSAXUnplug(plug);
            if (p->myDoc != nullptr) xmlFreeDoc(p->myDoc);
            xmlFreeParserCtxt(p);
        } else {
            // A stream from memory: the context's file name is the base.
            xmlSchemaValidateSetFilename(v, inst.c_str());
            r = xmlSchemaValidateStream(
                v, xmlParserInputBufferCreateMem(text.data(), static_cast<int>(text.size()),
                                                 XML_CHAR_ENCODING_NONE),
                XML_CHAR_ENCODING_NONE, nullptr, nullptr);
        }
        EXPECT_EQ(r, 0) << "mode " << mode;
        EXPECT_TRUE(reports(cap).empty()) << "mode " << mode << ": " << reports(cap)[0];
        ErrorCapture cap2;
        EXPECT_NE(validateFile(v, badInst, mode == 0), 0);
        std::vector<std::string> expected = {
            "1824|2|Element '{urn:b}b': 'x' is not a valid value of the atomic type 'xs:int'."};
        EXPECT_EQ(reports(cap2), expected) << "mode " << mode;
        xmlSchemaFreeValidCtxt(v);
    }
}

// "-" names a file beside the instance (or in the working directory), never
// standard input.
TEST_F(SchemaAssemble, DashIsNeverStandardInput) {
    std::string doc = std::string("<r ") + kXsi + " xsi:noNamespaceSchemaLocation='-'/>";
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
    ErrorCapture cap;
    int r = xmlSchemaValidateStream(
        v, xmlParserInputBufferCreateMem(doc.data(), static_cast<int>(doc.size()),
                                         XML_CHAR_ENCODING_NONE),
        XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    EXPECT_NE(r, 0);
    std::vector<std::string> got = reports(cap);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0],
              "1879|1|Element 'r', attribute "
              "'{http://www.w3.org/2001/XMLSchema-instance}noNamespaceSchemaLocation': The "
              "document at location './-' could not be acquired.");
    xmlSchemaFreeValidCtxt(v);
}

// A document that does not compile stops the run: nothing is validated
// against a half-built schema.
TEST_F(SchemaAssemble, BrokenHintedDocumentStopsTheRun) {
    write("bad.xsd",
          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
          "<xs:element name='r' type='nosuch'/></xs:schema>");
    std::string inst = write("i.xml", std::string("<r ") + kXsi +
                                          " xsi:noNamespaceSchemaLocation='bad.xsd'><x/></r>");
    for (bool tree : {true, false}) {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
        ErrorCapture cap;
        EXPECT_NE(validateFile(v, inst, tree), 0);
        EXPECT_TRUE(reports(cap).empty()) << reports(cap)[0];
        EXPECT_NE(xmlSchemaIsValid(v), 1);
        xmlSchemaFreeValidCtxt(v);
    }
}

// Each assembly step adds only the constraints of the documents it read:
// the list of augmented constraints and the allocator's block count stay
// flat while the instance repeats its hint on many elements.
TEST_F(SchemaAssemble, ConstraintsAddedOncePerRun) {
    // A keyref on <r> refers to a key of its child <c>; <x> elements follow
    // that no constraint selects.
    write("a.xsd",
          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
          "<xs:element name='r'><xs:complexType><xs:sequence>"
          "<xs:element name='c'><xs:complexType><xs:sequence>"
          "<xs:element name='i' maxOccurs='unbounded'><xs:complexType>"
          "<xs:attribute name='id' type='xs:string'/></xs:complexType></xs:element>"
          "</xs:sequence></xs:complexType>"
          "<xs:key name='ck'><xs:selector xpath='i'/><xs:field xpath='@id'/></xs:key>"
          "</xs:element>"
          "<xs:element name='ref'><xs:complexType>"
          "<xs:attribute name='to' type='xs:string'/></xs:complexType></xs:element>"
          "<xs:element name='x' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
          "<xs:anyAttribute namespace='##other' processContents='lax'/>"
          "</xs:complexType></xs:element>"
          "</xs:sequence></xs:complexType>"
          "<xs:keyref name='rk' refer='ck'><xs:selector xpath='ref'/><xs:field xpath='@to'/>"
          "</xs:keyref></xs:element></xs:schema>");
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
    // No tree is built: only the validator keeps anything.
    xmlSAXHandler none;
    std::memset(&none, 0, sizeof(none));
    none.initialized = XML_SAX2_MAGIC;
    xmlParserCtxtPtr p = xmlCreatePushParserCtxt(&none, nullptr, nullptr, 0,
                                                 (dir_ + "/i.xml").c_str());
    ASSERT_NE(p, nullptr);
    xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
    ASSERT_NE(plug, nullptr);
    auto push = [&](const std::string &s) {
        EXPECT_EQ(xmlParseChunk(p, s.data(), static_cast<int>(s.size()), 0), 0);
    };
    ErrorCapture cap;
    std::string hint = std::string(" ") + kXsi + " xsi:noNamespaceSchemaLocation='" + dir_ +
                       "/a.xsd'";
    push("<r" + hint + "><c><i id='k'/></c><ref to='k'/>");
    std::string chunk;
    for (int i = 0; i < 1000; i++) chunk += "<x" + hint + "/>";
    push(chunk);
    int count = ostrel2::schemas::idcAugmentedCount(v);
    EXPECT_EQ(count, 2);
    int blocks = xmlMemBlocks();
    for (int round = 0; round < 100; round++) push(chunk);
    EXPECT_EQ(ostrel2::schemas::idcAugmentedCount(v), count);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    push("</r>");
    EXPECT_EQ(xmlParseChunk(p, nullptr, 0, 1), 0);
    EXPECT_EQ(xmlSchemaIsValid(v), 1);
    EXPECT_TRUE(reports(cap).empty()) << reports(cap)[0];
    EXPECT_EQ(xmlSchemaSAXUnplug(plug), 0);
    if (p->myDoc != nullptr) xmlFreeDoc(p->myDoc);
    xmlFreeParserCtxt(p);
    xmlSchemaFreeValidCtxt(v);
}

// A document without element on a context without schema, and every
// allocation of an assembling run refused in turn: the run's schema never
// outlives it.
TEST_F(SchemaAssemble, RunSchemaGoesWithEveryRun) {
    {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
        xmlDocPtr empty = xmlNewDoc(X("1.0"));
        ErrorCapture cap;
        EXPECT_NE(xmlSchemaValidateDoc(v, empty), 0);
        EXPECT_EQ(v->schema, nullptr);
        xmlFreeDoc(empty);
        xmlSchemaFreeValidCtxt(v);
    }
    write("a.xsd", schemaA(true));
    write("b.xsd", kSchemaB);
    std::string inst = write(
        "i.xml", instanceA("urn:a a.xsd", kBodyValid + "<b xmlns='urn:b' "
                                                       "xsi:schemaLocation='urn:b b.xsd'>1</b>"));
    for (bool tree : {true, false}) {
        bool done = testsupport::sweepAllocationFailures(
            20000,
            [&] {
                xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
                if (v == nullptr) return;
                xmlSchemaSetValidStructuredErrors(v, [](void *, xmlError *) {}, nullptr);
                validateFile(v, inst, tree);
                xmlSchemaFreeValidCtxt(v);
            },
            [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
                EXPECT_EQ(run.live, 0) << "blocks left, refusal " << run.n
                                       << (tree ? " (tree)" : " (stream)");
            });
        EXPECT_TRUE(done);
    }
}

}  // namespace
