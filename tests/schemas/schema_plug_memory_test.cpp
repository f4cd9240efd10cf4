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

}  // namespace
