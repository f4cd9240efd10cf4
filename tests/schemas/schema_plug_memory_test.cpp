// The validator plugged into a caller's own parser under refused
// allocations: the caller's parser is not the validator's to stop, so after
// an internal failure the rest of the document's events must find the
// validator out of the run, never half-pushed records; and a run that
// failed never reads as valid.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/parser.h>
#include <ostrel2/schemas.h>
#include <ostrel2/tree.h>

#include "schemas/xsd_test_support.h"
#include "support/temp_folder.h"

namespace {

using testsupport::SweepRun;

const char kSchema[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='a' type='xs:int' maxOccurs='unbounded'/>"
    "<xs:element name='b' minOccurs='0'><xs:complexType>"
    "<xs:attribute name='x' type='xs:token'/></xs:complexType></xs:element>"
    "</xs:sequence><xs:attribute name='k' type='xs:string'/></xs:complexType></xs:element>"
    "</xs:schema>";

const char kInstance[] =
    "<r k='v&#38;w' xmlns:p='urn:p'><a>1</a><a>2</a><a>3</a><b x=' t '/></r>";

class SchemaPlugMemory : public xsdtest::Xsd {};

TEST_F(SchemaPlugMemory, RefusedAllocationsInsideTheCallersParse) {
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewMemParserCtxt(kSchema, sizeof kSchema - 1);
    ASSERT_NE(pc, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    ASSERT_NE(schema, nullptr);
    const std::string doc = kInstance;
    int valid = -2;
    bool finished = testsupport::sweepAllocationFailures(
        4000,
        [&] {
            valid = -2;
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
            if (v == nullptr) return;
            xmlParserCtxtPtr p =
                xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
            if (p != nullptr) {
                xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
                if (plug != nullptr) {
                    xmlParseDocument(p);
                    valid = xmlSchemaIsValid(v);
                    xmlSchemaSAXUnplug(plug);
                }
                if (p->myDoc != nullptr) xmlFreeDoc(p->myDoc);
                xmlFreeParserCtxt(p);
            }
            xmlSchemaFreeValidCtxt(v);
        },
        [&](const SweepRun &run, const testsupport::ErrorCapture &errors) {
            EXPECT_EQ(run.live, 0);
            // The document is valid, but a validator that lost memory on the
            // way never says so (the parser's own failures are the caller's
            // to see in the parse's result).
            if (valid == 1 && run.triggered) {
                for (const auto &r : errors.reports)
                    EXPECT_FALSE(r.domain == XML_FROM_SCHEMASV && r.code == XML_ERR_NO_MEMORY)
                        << r.message;
            }
        });
    EXPECT_TRUE(finished);
    EXPECT_EQ(valid, 1);
    xmlSchemaFree(schema);
}

// The run a plug starts is prepared before the first event: a plug whose
// run could not be (its identity constraints not all set up) is refused,
// and the caller's parser keeps its own handler. Otherwise a duplicate key
// would pass unseen.
TEST_F(SchemaPlugMemory, RunThatCannotBePreparedRefusesThePlug) {
    const char schemaText[] =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='a' type='xs:int' maxOccurs='unbounded'/></xs:sequence>"
        "</xs:complexType>"
        "<xs:unique name='u'><xs:selector xpath='a'/><xs:field xpath='.'/></xs:unique>"
        "<xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='.'/></xs:key>"
        "</xs:element></xs:schema>";
    // Without a schema of its own the run makes one from the instance's
    // hints, and preparing it allocates.
    testsupport::ScratchFolder dir("xsdplugprep");
    const std::string schemaPath = dir.file("s.xsd");
    testsupport::writeFile(schemaPath, schemaText);
    xmlSchemaPtr schema = nullptr;
    const std::string doc =
        "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
        "xsi:noNamespaceSchemaLocation='" + schemaPath + "'><a>1</a><a>1</a></r>";
    int valid = -2;
    bool parsed = false;
    bool refusedIntact = true;
    bool finished = testsupport::sweepAllocationFailures(
        4000,
        [&] {
            valid = -2;
            parsed = false;
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
            if (v == nullptr) return;
            xmlParserCtxtPtr p =
                xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
            if (p != nullptr) {
                xmlSAXHandlerPtr sax = p->sax;
                void *userData = p->userData;
                xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
                if (plug != nullptr) {
                    parsed = xmlParseDocument(p) == 0 && p->wellFormed;
                    valid = xmlSchemaIsValid(v);
                    xmlSchemaSAXUnplug(plug);
                } else if (p->sax != sax || p->userData != userData) {
                    refusedIntact = false;
                }
                if (p->myDoc != nullptr) xmlFreeDoc(p->myDoc);
                xmlFreeParserCtxt(p);
            }
            xmlSchemaFreeValidCtxt(v);
        },
        [&](const SweepRun &run, const testsupport::ErrorCapture &) {
            EXPECT_EQ(run.live, 0);
            // Whenever the parser read the whole document, the duplicate
            // is found or the run failed: never valid.
            if (parsed) {
                EXPECT_NE(valid, 1) << "allocation " << run.n;
            }
        });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(refusedIntact);
    EXPECT_EQ(valid, 0);
}

// Stream validation through the validator's own parser, which keeps the
// internal subset in a document of its own, under refused allocations:
// everything it made goes, and an invalid instance never reads as valid.
TEST_F(SchemaPlugMemory, StreamWithAnInternalSubset) {
    const char schemaText[] =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='a' type='xs:int' maxOccurs='unbounded'/></xs:sequence>"
        "<xs:attribute name='k' type='xs:int'/><xs:attribute name='d' type='xs:int'/>"
        "</xs:complexType></xs:element></xs:schema>";
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewMemParserCtxt(schemaText, sizeof schemaText - 1);
    ASSERT_NE(pc, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    ASSERT_NE(schema, nullptr);
    // The entity makes the last item "1x": invalid.
    const std::string doc =
        "<!DOCTYPE r [<!ENTITY n '1'><!ENTITY m '&n;x'><!ATTLIST r d CDATA '7'>"
        "<!ENTITY ext SYSTEM 'nowhere.txt'>]>"
        "<r k='&n;'><a>&n;</a><a>&n;2</a><a>&m;</a></r>";
    int ret = -2;
    bool finished = testsupport::sweepAllocationFailures(
        4000,
        [&] {
            ret = -2;
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
            if (v == nullptr) return;
            xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
                doc.data(), static_cast<int>(doc.size()), XML_CHAR_ENCODING_NONE);
            if (in != nullptr)
                ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
            xmlSchemaFreeValidCtxt(v);
        },
        [&](const SweepRun &run, const testsupport::ErrorCapture &) {
            EXPECT_EQ(run.live, 0);
            EXPECT_NE(ret, 0) << "allocation " << run.n;
        });
    EXPECT_TRUE(finished);
    EXPECT_EQ(ret, XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
    xmlSchemaFree(schema);
}

}  // namespace
