// Shared helpers of the datatype tests: a memory-checked fixture whose
// table of built-in types is built before counting, and short forms for
// parsing values and reading canonical forms.
#ifndef OSTREL2_TESTS_SCHEMAS_XSD_TEST_SUPPORT_H
#define OSTREL2_TESTS_SCHEMAS_XSD_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>
#include <ostrel2/parser.h>

#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/test_support.h"

namespace xsdtest {

using testsupport::S;
using testsupport::X;

// The table is process-wide: it is built before each test starts counting
// blocks, so that only what a test makes itself must be given back.
class Xsd : public testsupport::MemoryChecked {
protected:
    void SetUp() override {
        ASSERT_EQ(xmlSchemaInitTypes(), 0);
        // The first parse of the process makes state that stays.
        static const bool parsedOnce = [] {
            xmlFreeDoc(xmlReadMemory("<a/>", 4, "warm.xml", nullptr, 0));
            return true;
        }();
        (void)parsedOnce;
        MemoryChecked::SetUp();
    }
};

// A schema document in the XML Schema namespace: the schema element's extra
// attributes, then its children.
inline std::string xsd(const std::string &attrs, const std::string &body) {
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'" +
           (attrs.empty() ? std::string() : " " + attrs) + ">" + body + "</xs:schema>";
}

// The schema parser's reports as "code|level|message".
inline std::vector<std::string> schemaReports(const testsupport::ErrorCapture &cap) {
    std::vector<std::string> out;
    for (const auto &r : cap.reports)
        if (r.domain == XML_FROM_SCHEMASP)
            out.push_back(std::to_string(r.code) + "|" + std::to_string(r.level) + "|" +
                          r.message);
    return out;
}

struct SchemaDeleter {
    void operator()(xmlSchema *s) const { xmlSchemaFree(s); }
};
using OwnedSchema = std::unique_ptr<xmlSchema, SchemaDeleter>;

// Parses text as a schema with each allocation refused in turn (up to limit
// runs), checking that no run leaves a block behind; whether the sweep
// reached a run without refusals.
inline bool sweepSchemaParse(const std::string &text, int limit) {
    bool parsed = false;
    return testsupport::sweepAllocationFailures(
        limit,
        [&] {
            xmlSchemaParserCtxtPtr ctxt =
                xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
            xmlSchemaPtr schema = ctxt != nullptr ? xmlSchemaParse(ctxt) : nullptr;
            parsed = schema != nullptr;
            xmlSchemaFreeParserCtxt(ctxt);
            xmlSchemaFree(schema);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &errors) {
            EXPECT_EQ(run.live, 0) << "blocks left";
            // A schema missing what memory refused would accept or refuse
            // instances wrongly: a parse that lost memory gives none.
            if (!parsed) return;
            for (const auto &r : errors.reports) {
                EXPECT_NE(r.code, XML_ERR_NO_MEMORY) << "a schema despite: " << r.message;
            }
        });
}

struct ValDeleter {
    void operator()(xmlSchemaVal *v) const { xmlSchemaFreeValue(v); }
};
using OwnedVal = std::unique_ptr<xmlSchemaVal, ValDeleter>;

inline xmlSchemaTypePtr type(const char *name) {
    return xmlSchemaGetPredefinedType(X(name), X("http://www.w3.org/2001/XMLSchema"));
}

// The value of a lexical form (normalised first); null when not valid.
inline OwnedVal value(const char *typeName, const char *lexical) {
    xmlSchemaValPtr v = nullptr;
    int ret = xmlSchemaValidatePredefinedType(type(typeName), X(lexical), &v);
    if (ret != 0) {
        EXPECT_EQ(v, nullptr);
        return OwnedVal();
    }
    return OwnedVal(v);
}

// The canonical form of a value, "<error>" on failure.
inline std::string canon(xmlSchemaVal *v) {
    const xmlChar *out = nullptr;
    int ret = xmlSchemaGetCanonValue(v, &out);
    std::string text = ret < 0 ? "<error>" : S(out);
    if (out != nullptr) xmlFree(const_cast<xmlChar *>(out));
    return text;
}

inline std::string canonOf(const char *typeName, const char *lexical) {
    OwnedVal v = value(typeName, lexical);
    if (!v) return "<invalid>";
    return canon(v.get());
}

inline int compare(const char *t1, const char *v1, const char *t2, const char *v2) {
    OwnedVal a = value(t1, v1), b = value(t2, v2);
    EXPECT_TRUE(a) << t1 << " " << v1;
    EXPECT_TRUE(b) << t2 << " " << v2;
    return xmlSchemaCompareValues(a.get(), b.get());
}

}  // namespace xsdtest

#endif  // OSTREL2_TESTS_SCHEMAS_XSD_TEST_SUPPORT_H
