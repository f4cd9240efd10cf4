// XML Schema validation while reading: verdicts equal to those of tree
// validation (also when the last chunk raises the error and when the input
// comes one byte at a time), the relays to plain and structured handlers
// with the place of each report, parser messages under the plug, the
// switches and their mode rules, caller-supplied contexts handed back as
// they were given, one schema kind at a time, re-targeting, the location
// callback, and refused allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "stream/reader_internal.h"
#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

struct ReaderDeleter {
    void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

struct SchemaDeleter {
    void operator()(xmlSchema *s) const { xmlSchemaFree(s); }
};
using Schema = std::unique_ptr<xmlSchema, SchemaDeleter>;

struct ValidCtxtDeleter {
    void operator()(xmlSchemaValidCtxt *v) const { xmlSchemaFreeValidCtxt(v); }
};
using ValidCtxt = std::unique_ptr<xmlSchemaValidCtxt, ValidCtxtDeleter>;

const char *const kSchema =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
    " <xs:element name='r'><xs:complexType><xs:sequence>\n"
    "  <xs:element name='a' type='xs:int' maxOccurs='unbounded'/>\n"
    "  <xs:element name='b' type='xs:string'/>\n"
    " </xs:sequence><xs:attribute name='x' type='xs:boolean'/></xs:complexType></xs:element>\n"
    "</xs:schema>\n";

// A RELAX NG schema that refuses every instance kSchema accepts.
const char *const kRelaxNG =
    "<element name='z' xmlns='http://relaxng.org/ns/structure/1.0'><empty/></element>";

// Many valid <a> elements, so that the instance spans many chunks.
std::string longInstance(int count, const std::string &tail) {
    std::string s = "<r x='true'>\n";
    for (int i = 0; i < count; i++) s += "<a>" + std::to_string(i) + "</a>\n";
    return s + tail + "</r>\n";
}

int readToEnd(xmlTextReaderPtr r) {
    int ret;
    while ((ret = xmlTextReaderRead(r)) == 1) {
    }
    return ret;
}

struct Relayed {
    std::string text;
    int severity;
    bool located;
};

void collectPlain(void *arg, const char *msg, xmlParserSeverities severity,
                  xmlTextReaderLocatorPtr locator) {
    static_cast<std::vector<Relayed> *>(arg)->push_back({msg, severity, locator != nullptr});
}

void collectRecord(void *arg, xmlErrorPtr err) {
    static_cast<std::vector<testsupport::Report> *>(arg)->emplace_back(*err);
}

// A caller's own channels, told apart from the reader's relays.
void callerError(void *, const char *, ...) {}
void callerWarning(void *, const char *, ...) {}
void callerStructured(void *, xmlErrorPtr) {}

// One byte per call: the reader's input pump meets the end of input only
// after the last node.
struct ByteSource {
    std::string data;
    size_t pos = 0;
};

int readOneByte(void *ctx, char *buf, int len) {
    auto *src = static_cast<ByteSource *>(ctx);
    if (len <= 0 || src->pos >= src->data.size()) return 0;
    buf[0] = src->data[src->pos++];
    return 1;
}

class ReaderXsd : public testsupport::TempFolder {
protected:
    ReaderXsd() : TempFolder("reader-xsd") {}

    void SetUp() override {
        ASSERT_EQ(xmlSchemaInitTypes(), 0);
        xmlRelaxNGInitTypes();
        static const bool ready = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            xmlFreeDoc(xmlReadMemory("<a/>", 4, "warm.xml", nullptr, 0));
            return true;
        }();
        (void)ready;
        TempFolder::SetUp();
        schemaPath_ = write("s.xsd", kSchema);
        xmlResetLastError();
        blocks_ = xmlMemBlocks();
    }

    void TearDown() override {
        xmlResetLastError();
        EXPECT_EQ(xmlMemBlocks(), blocks_) << "blocks leaked";
        TempFolder::TearDown();
    }

    Schema parse(const std::string &path) {
        xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(path.c_str());
        xmlSchemaPtr s = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
        return Schema(s);
    }

    // The tree's verdict: 0 valid, positive invalid.
    int treeVerdict(xmlSchemaPtr schema, const std::string &instance) {
        xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()),
                                      "in.xml", nullptr, 0);
        if (doc == nullptr) return -2;
        ValidCtxt v(xmlSchemaNewValidCtxt(schema));
        xmlSchemaSetValidStructuredErrors(v.get(), [](void *, xmlErrorPtr) {}, nullptr);
        int ret = xmlSchemaValidateDoc(v.get(), doc);
        xmlFreeDoc(doc);
        return ret;
    }

    Reader fromMemory(const std::string &doc, int options = 0) {
        return Reader(xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "in.xml",
                                         nullptr, options));
    }

    std::string schemaPath_;

private:
    int blocks_ = 0;
};

// How a reader is given the schema.
enum class Switch { ByName, Compiled, CallerContext };

const char *switchName(Switch how) {
    return how == Switch::ByName ? "by name" : how == Switch::Compiled ? "compiled" : "caller's";
}

struct Case {
    const char *what;
    std::string instance;
    bool valid;
};

std::vector<Case> verdictCases() {
    return {
        {"valid", "<r x='1'><a>1</a><a>2</a><b>t</b></r>", true},
        {"bad value", "<r><a>one</a><b/></r>", false},
        {"bad attribute", "<r x='maybe'><a>1</a><b/></r>", false},
        {"unexpected element", "<r><a>1</a><c/><b/></r>", false},
        {"missing last child", "<r><a>1</a></r>", false},
        {"wrong root", "<q/>", false},
        {"long valid", longInstance(3000, "<b>end</b>"), true},
        {"long, bad value at the end", longInstance(3000, "<a>x</a><b/>"), false},
        {"long, missing last child", longInstance(3000, ""), false},
    };
}

// Every way in gives the tree's verdict, read from memory and one byte per
// read call.
TEST_F(ReaderXsd, VerdictsAreTheTrees) {
    Schema schema = parse(schemaPath_);
    ASSERT_NE(schema, nullptr);
    for (const Case &c : verdictCases()) {
        ASSERT_EQ(treeVerdict(schema.get(), c.instance) == 0, c.valid) << c.what;
        for (Switch how : {Switch::ByName, Switch::Compiled, Switch::CallerContext}) {
            for (bool byteWise : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + switchName(how) +
                             (byteWise ? ", one byte per read" : ""));
                // The caller's context outlives the reader that uses it.
                ValidCtxt mine;
                ByteSource src{c.instance};
                Reader r = byteWise ? Reader(xmlReaderForIO(readOneByte, nullptr, &src,
                                                            "in.xml", nullptr, 0))
                                    : fromMemory(c.instance);
                ASSERT_NE(r, nullptr);
                std::vector<testsupport::Report> got;
                xmlTextReaderSetStructuredErrorHandler(r.get(), collectRecord, &got);
                int set = -2;
                if (how == Switch::ByName) {
                    set = xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str());
                } else if (how == Switch::Compiled) {
                    set = xmlTextReaderSetSchema(r.get(), schema.get());
                } else {
                    mine.reset(xmlSchemaNewValidCtxt(schema.get()));
                    set = xmlTextReaderSchemaValidateCtxt(r.get(), mine.get(), 0);
                }
                ASSERT_EQ(set, 0);
                EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 4);
                EXPECT_EQ(readToEnd(r.get()), 0);
                EXPECT_EQ(xmlTextReaderIsValid(r.get()), c.valid ? 1 : 0);
                EXPECT_EQ(got.empty(), c.valid);
                for (const auto &rep : got) EXPECT_EQ(rep.domain, XML_FROM_SCHEMASV);
            }
        }
    }
}

// An error raised while the final chunk is parsed, after the last node was
// reported, is the reader's verdict too: it is sampled when the read
// answers 0 or fails and by the verdict itself. Each instance is read from
// memory (parsed whole by the first read), behind a padding that spans
// chunks, and one byte per read call.
TEST_F(ReaderXsd, AnErrorOfTheLastChunkCounts) {
    struct Late {
        const char *instance;
        int end;  // what the last read answers
        const char *report;
    };
    const Late cases[] = {
        {"<r><a>1</a></r>", 0, "Missing child element(s)"},
        {"<r><a>1</a></r><x/>", -1, "Missing child element(s)"},
        {"<r><a>one</a><b/></r><", -1, "is not a valid value"},
        {"<r><a>one</a><b/><</r>", -1, "is not a valid value"},
    };
    const std::string padding = std::string(600, ' ') + "<!--" + std::string(1000, 'x') + "-->";
    for (const Late &c : cases) {
        for (int source = 0; source < 3; source++) {
            SCOPED_TRACE(std::string(c.instance) +
                         (source == 0 ? "" : source == 1 ? ", padded" : ", one byte per read"));
            ByteSource src{c.instance};
            Reader r = source == 0   ? fromMemory(c.instance)
                       : source == 1 ? fromMemory(padding + c.instance)
                                     : Reader(xmlReaderForIO(readOneByte, nullptr, &src, "in.xml",
                                                             nullptr, 0));
            ASSERT_NE(r, nullptr);
            std::vector<testsupport::Report> got;
            xmlTextReaderSetStructuredErrorHandler(r.get(), collectRecord, &got);
            ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
            EXPECT_EQ(readToEnd(r.get()), c.end);
            EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0].domain, XML_FROM_SCHEMASV);
            EXPECT_NE(got[0].message.find(c.report), std::string::npos) << got[0].message;
        }
    }
}

}  // namespace
