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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "stream/reader_internal.h"
#include "stream/reader_validation_support.h"
#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

using readertest::collectPlain;
using readertest::Reader;
using readertest::readToEnd;
using readertest::Relayed;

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
        return readertest::fromMemory(doc, options);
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

// The relays: plain (severity 2, no locator) or structured records that
// name the instance's file and the line of the offending element, with the
// handler set before or after the switch; NULL takes them away again.
TEST_F(ReaderXsd, RelaysWithTheirPlaces) {
    const std::string instance = write("in.xml",
                                       "<r>\n"
                                       "<a>1</a>\n"
                                       "<a>one</a>\n"
                                       "<b/>\n"
                                       "<b/>\n"
                                       "</r>\n");
    const std::vector<std::string> expected = {
        "Element 'a': 'one' is not a valid value of the atomic type 'xs:int'.\n",
        "Element 'b': This element is not expected.\n"};
    const std::vector<int> lines = {3, 5};
    for (bool structured : {false, true}) {
        for (bool handlerFirst : {false, true}) {
            SCOPED_TRACE(std::string(structured ? "structured" : "plain") +
                         (handlerFirst ? ", handler set first" : ", handler set after"));
            Reader r(xmlReaderForFile(instance.c_str(), nullptr, 0));
            ASSERT_NE(r, nullptr);
            std::vector<Relayed> plain;
            std::vector<testsupport::Report> records;
            auto setHandler = [&] {
                if (structured)
                    xmlTextReaderSetStructuredErrorHandler(r.get(), collectRecord, &records);
                else
                    xmlTextReaderSetErrorHandler(r.get(), collectPlain, &plain);
            };
            if (handlerFirst) setHandler();
            ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
            if (!handlerFirst) setHandler();
            EXPECT_EQ(readToEnd(r.get()), 0);
            EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
            if (structured) {
                ASSERT_EQ(records.size(), expected.size());
                for (size_t i = 0; i < records.size(); i++) {
                    EXPECT_EQ(records[i].domain, XML_FROM_SCHEMASV);
                    EXPECT_EQ(records[i].level, XML_ERR_ERROR);
                    EXPECT_EQ(records[i].message, expected[i]);
                    EXPECT_EQ(records[i].file, instance);
                    EXPECT_EQ(records[i].line, lines[i]);
                }
                EXPECT_TRUE(plain.empty());
            } else {
                ASSERT_EQ(plain.size(), expected.size());
                for (size_t i = 0; i < plain.size(); i++) {
                    EXPECT_EQ(plain[i].text, expected[i]);
                    EXPECT_EQ(plain[i].severity, XML_PARSER_SEVERITY_VALIDITY_ERROR);
                    EXPECT_FALSE(plain[i].located);
                }
                EXPECT_TRUE(records.empty());
            }
        }
    }
    // NULL takes the relays away: the reports go to the generic channel.
    Reader r(xmlReaderForFile(instance.c_str(), nullptr, 0));
    std::vector<Relayed> plain;
    xmlTextReaderSetErrorHandler(r.get(), collectPlain, &plain);
    ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
    xmlTextReaderSetErrorHandler(r.get(), nullptr, nullptr);
    testsupport::GenericCapture generic;
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    EXPECT_TRUE(plain.empty());
    EXPECT_NE(generic.text.find("'one' is not a valid value"), std::string::npos)
        << generic.text;
}

// The parser's own messages while the validator sits in its handler reach
// the reader's handler (severity 4, the parser context as locator) or the
// structured one, as without validation; none is turned into a line of the
// plug's on the generic channel.
TEST_F(ReaderXsd, ParserMessagesUnderThePlug) {
    const std::string malformed = "<r>\n<a>1</a>\n<b/>\n</q>\n";
    for (int handler = 0; handler < 3; handler++) {
      for (bool handlerFirst : {false, true}) {
        SCOPED_TRACE(std::string(handler == 0 ? "plain" : handler == 1 ? "structured" : "none") +
                     (handlerFirst ? ", handler set first" : ", handler set after"));
        testsupport::GenericCapture generic;
        Reader r = fromMemory(malformed);
        ASSERT_NE(r, nullptr);
        std::vector<Relayed> plain;
        std::vector<testsupport::Report> records;
        auto setHandler = [&] {
            if (handler == 0) xmlTextReaderSetErrorHandler(r.get(), collectPlain, &plain);
            if (handler == 1)
                xmlTextReaderSetStructuredErrorHandler(r.get(), collectRecord, &records);
            if (handler == 2) xmlTextReaderSetErrorHandler(r.get(), nullptr, nullptr);
        };
        if (handlerFirst) setHandler();
        ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
        if (!handlerFirst) setHandler();
        EXPECT_EQ(readToEnd(r.get()), -1);
        EXPECT_EQ(generic.text.find("Unimplemented block"), std::string::npos) << generic.text;
        if (handler == 0) {
            ASSERT_FALSE(plain.empty());
            EXPECT_EQ(plain[0].severity, XML_PARSER_SEVERITY_ERROR);
            EXPECT_TRUE(plain[0].located);
            EXPECT_NE(plain[0].text.find("Opening and ending tag mismatch"), std::string::npos)
                << plain[0].text;
        } else if (handler == 1) {
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].domain, XML_FROM_PARSER);
            EXPECT_EQ(records[0].line, 4);
        } else {
            EXPECT_NE(generic.text.find("Opening and ending tag mismatch"), std::string::npos)
                << generic.text;
        }
      }
    }
}

// The switches: a schema only before the first read and only on a parsing
// reader; NULL at any time; a schema that does not load is refused and the
// reader reads on unvalidated.
TEST_F(ReaderXsd, SwitchesAndModes) {
    Schema schema = parse(schemaPath_);
    ASSERT_NE(schema, nullptr);
    const std::string invalid = "<r><a>one</a><b/></r>";
    ValidCtxt mine(xmlSchemaNewValidCtxt(schema.get()));
    struct Step {
        const char *what;
        std::function<int(xmlTextReaderPtr)> call;
    };
    const std::vector<Step> switches = {
        {"by name", [&](xmlTextReaderPtr r) {
             return xmlTextReaderSchemaValidate(r, schemaPath_.c_str());
         }},
        {"compiled", [&](xmlTextReaderPtr r) { return xmlTextReaderSetSchema(r, schema.get()); }},
        {"caller's", [&](xmlTextReaderPtr r) {
             return xmlTextReaderSchemaValidateCtxt(r, mine.get(), 0);
         }},
    };
    for (const Step &on : switches) {
        SCOPED_TRACE(on.what);
        EXPECT_EQ(on.call(nullptr), -1);
        // After the first read: refused, the reader unchanged.
        Reader late = fromMemory(invalid);
        ASSERT_EQ(xmlTextReaderRead(late.get()), 1);
        EXPECT_EQ(on.call(late.get()), -1);
        EXPECT_EQ(xmlTextReaderGetParserProp(late.get(), XML_PARSER_VALIDATE), 0);
        EXPECT_EQ(late->xsdPlug, nullptr);
        // A walker has no parser to plug into.
        xmlDocPtr doc = xmlReadMemory(invalid.data(), static_cast<int>(invalid.size()), "w.xml",
                                      nullptr, 0);
        Reader walker(xmlReaderWalker(doc));
        EXPECT_EQ(on.call(walker.get()), -1);
        walker.reset();
        xmlFreeDoc(doc);
        // Switched on, then off (NULL) in the middle: the rest is not
        // validated, and the reader's verdict is what was seen so far.
        for (bool offByName : {false, true}) {
            Reader r = fromMemory("<r><a>1</a>" + std::string(2000, ' ') + "<a>one</a><b/></r>");
            std::vector<Relayed> got;
            xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
            ASSERT_EQ(on.call(r.get()), 0);
            ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
            EXPECT_EQ(offByName ? xmlTextReaderSchemaValidate(r.get(), nullptr)
                                : xmlTextReaderSetSchema(r.get(), nullptr),
                      0);
            EXPECT_EQ(r->xsdPlug, nullptr);
            EXPECT_EQ(r->ctxt->userData, r->ctxt);
            EXPECT_EQ(readToEnd(r.get()), 0);
            EXPECT_TRUE(got.empty()) << got[0].text;
            EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);
        }
    }
    EXPECT_EQ(xmlTextReaderSchemaValidateCtxt(nullptr, nullptr, 0), -1);
    EXPECT_EQ(xmlTextReaderSetSchema(nullptr, nullptr), -1);
    // NULL on a reader that never validated: nothing to do.
    Reader idle = fromMemory(invalid);
    EXPECT_EQ(xmlTextReaderSetSchema(idle.get(), nullptr), 0);
    EXPECT_EQ(xmlTextReaderSchemaValidateCtxt(idle.get(), nullptr, 0), 0);
    // A schema that does not load.
    const std::string broken = write("broken.xsd", "<xs:schema xmlns:xs='nope'/>");
    for (const std::string &path : {broken, dir_ + "/missing.xsd"}) {
        SCOPED_TRACE(path);
        std::vector<testsupport::Report> got;
        Reader r = fromMemory(invalid);
        xmlTextReaderSetStructuredErrorHandler(r.get(), collectRecord, &got);
        EXPECT_EQ(xmlTextReaderSchemaValidate(r.get(), path.c_str()), -1);
        EXPECT_FALSE(got.empty()) << "the schema parser's reports reach the reader's handler";
        for (const auto &rep : got) EXPECT_NE(rep.domain, XML_FROM_SCHEMASV);
        got.clear();
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 0);
    }
}

// A caller's context is used, never freed, and handed back with its own
// channels and locator: after the reader lets it go (switched off, another
// schema, freed) and also when the plug is refused.
TEST_F(ReaderXsd, CallerContextsAreHandedBack) {
    Schema schema = parse(schemaPath_);
    ASSERT_NE(schema, nullptr);
    const std::string invalid = "<r><a>one</a><b/></r>";
    int callerArg = 0;
    struct Own {
        const char *what;
        bool plain, structured;
    };
    const Own owns[] = {{"no channels", false, false},
                        {"plain", true, false},
                        {"structured", false, true},
                        {"both", true, true}};
    enum Release { kFreed, kSwitchedOff, kOtherSchema, kRefused };
    for (const Own &own : owns) {
        for (Release how : {kFreed, kSwitchedOff, kOtherSchema, kRefused}) {
            SCOPED_TRACE(std::string(own.what) + ", release " + std::to_string(how));
            ValidCtxt mine(xmlSchemaNewValidCtxt(schema.get()));
            if (own.structured)
                xmlSchemaSetValidStructuredErrors(mine.get(), callerStructured, &callerArg);
            if (own.plain) xmlSchemaSetValidErrors(mine.get(), callerError, callerWarning, &callerArg);
            auto callerLocator = [](void *, const char **, unsigned long *) { return -1; };
            xmlSchemaValidateSetLocator(mine.get(), callerLocator, &callerArg);
            xmlSchemaValidCtxt before = *mine;

            std::vector<Relayed> got;
            Reader r = fromMemory(invalid, how == kRefused ? XML_PARSE_SAX1 : 0);
            ASSERT_NE(r, nullptr);
            xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
            if (how == kRefused) {
                // An old-style handler cannot take the plug.
                EXPECT_EQ(xmlTextReaderSchemaValidateCtxt(r.get(), mine.get(), 0), -1);
                EXPECT_EQ(r->xsdValidCtxt, nullptr);
                EXPECT_EQ(readToEnd(r.get()), 0);
            } else {
                ASSERT_EQ(xmlTextReaderSchemaValidateCtxt(r.get(), mine.get(), 0), 0);
                EXPECT_NE(mine->locFunc, before.locFunc) << "the reader locates the reports";
                EXPECT_EQ(readToEnd(r.get()), 0);
                EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
                EXPECT_EQ(got.size(), 1u) << "the reader's relays took the report";
                if (how == kSwitchedOff) EXPECT_EQ(xmlTextReaderSetSchema(r.get(), nullptr), 0);
                if (how == kOtherSchema) {
                    ASSERT_EQ(xmlReaderNewMemory(r.get(), invalid.data(),
                                                 static_cast<int>(invalid.size()), "in.xml",
                                                 nullptr, 0),
                              0);
                    EXPECT_EQ(xmlTextReaderSetSchema(r.get(), schema.get()), 0);
                }
            }
            if (how == kFreed || how == kRefused) r.reset();
            EXPECT_EQ(mine->error, before.error);
            EXPECT_EQ(mine->warning, before.warning);
            EXPECT_EQ(mine->serror, before.serror);
            EXPECT_EQ(mine->errCtxt, before.errCtxt);
            EXPECT_EQ(mine->locFunc, before.locFunc);
            EXPECT_EQ(mine->locCtxt, before.locCtxt);
            r.reset();
            // Still the caller's and whole: it validates a tree.
            xmlDocPtr doc = xmlReadMemory(invalid.data(), static_cast<int>(invalid.size()),
                                          nullptr, nullptr, 0);
            xmlSchemaSetValidStructuredErrors(mine.get(), callerStructured, nullptr);
            EXPECT_GT(xmlSchemaValidateDoc(mine.get(), doc), 0);
            xmlFreeDoc(doc);
        }
    }
}

// One kind of schema at a time: the later switch before the first read
// wins, and the validator not chosen neither runs nor reports.
TEST_F(ReaderXsd, OneSchemaKindAtATime) {
    const std::string rng = write("s.rng", kRelaxNG);
    // Valid for the XML Schema, invalid for the RELAX NG schema, and the
    // other way round.
    const std::string xsdOnly = "<r><a>1</a><b/></r>";
    const std::string rngOnly = "<z/>";
    for (bool xsdLast : {false, true}) {
        SCOPED_TRACE(xsdLast ? "RELAX NG, then XML Schema" : "XML Schema, then RELAX NG");
        for (const std::string &instance : {xsdOnly, rngOnly}) {
            SCOPED_TRACE(instance);
            Reader r = fromMemory(instance);
            std::vector<Relayed> got;
            xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
            if (xsdLast) {
                ASSERT_EQ(xmlTextReaderRelaxNGValidate(r.get(), rng.c_str()), 0);
                ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
                EXPECT_EQ(r->rngValidCtxt, nullptr);
                EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 4);
            } else {
                ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
                ASSERT_EQ(xmlTextReaderRelaxNGValidate(r.get(), rng.c_str()), 0);
                EXPECT_EQ(r->xsdPlug, nullptr);
                EXPECT_EQ(r->xsdValidCtxt, nullptr);
                EXPECT_EQ(r->ctxt->userData, r->ctxt);
                EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 2);
            }
            EXPECT_EQ(readToEnd(r.get()), 0);
            const bool valid = (instance == xsdOnly) == xsdLast;
            EXPECT_EQ(xmlTextReaderIsValid(r.get()), valid ? 1 : 0);
            EXPECT_EQ(got.empty(), valid);
        }
    }
    // A compiled RELAX NG schema after the XML Schema drops it too.
    xmlRelaxNGParserCtxtPtr p = xmlRelaxNGNewMemParserCtxt(kRelaxNG, std::strlen(kRelaxNG));
    xmlRelaxNGPtr compiled = xmlRelaxNGParse(p);
    xmlRelaxNGFreeParserCtxt(p);
    ASSERT_NE(compiled, nullptr);
    Reader r = fromMemory(xsdOnly);
    ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
    ASSERT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), compiled), 0);
    EXPECT_EQ(r->xsdPlug, nullptr);
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    r.reset();
    xmlRelaxNGFree(compiled);
}

// Re-targeting after a schema run: the plug is out before the handler is
// reset, the next document is read unvalidated, and switching off later
// leaves the handler that setup made.
TEST_F(ReaderXsd, RetargetingEndsValidation) {
    const std::string invalid = "<r><a>one</a><b/></r>";
    for (bool byteWise : {false, true}) {
        SCOPED_TRACE(byteWise ? "one byte per read" : "from memory");
        ByteSource src{invalid};
        Reader r = byteWise ? Reader(xmlReaderForIO(readOneByte, nullptr, &src, "in.xml",
                                                    nullptr, 0))
                            : fromMemory(invalid);
        std::vector<Relayed> got;
        xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
        ASSERT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
        EXPECT_EQ(got.size(), 1u);
        got.clear();

        ASSERT_EQ(xmlReaderNewMemory(r.get(), invalid.data(), static_cast<int>(invalid.size()),
                                     "next.xml", nullptr, 0),
                  0);
        EXPECT_EQ(r->xsdPlug, nullptr);
        EXPECT_NE(r->xsdValidCtxt, nullptr) << "the context stays until the next switch";
        xmlSAXHandlerPtr made = r->ctxt->sax;
        EXPECT_EQ(r->ctxt->userData, r->ctxt);
        EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_TRUE(got.empty()) << got[0].text;
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0) << "no validation, no verdict";

        EXPECT_EQ(xmlTextReaderSetSchema(r.get(), nullptr), 0);
        EXPECT_EQ(r->xsdValidCtxt, nullptr);
        EXPECT_EQ(r->ctxt->sax, made);
        EXPECT_EQ(r->ctxt->userData, r->ctxt);
        // Reading goes on through that handler: a third document, and a
        // fresh switch validates again.
        ASSERT_EQ(xmlReaderNewMemory(r.get(), invalid.data(), static_cast<int>(invalid.size()),
                                     "third.xml", nullptr, 0),
                  0);
        EXPECT_EQ(xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str()), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
        EXPECT_EQ(got.size(), 1u);
    }
}

// Teardown at any point: before reading, in the middle, after closing,
// after the end; the reader frees what it made (context, parsed schema)
// and never what the caller gave, which still validates afterwards.
TEST_F(ReaderXsd, TeardownAtAnyPoint) {
    Schema schema = parse(schemaPath_);
    ASSERT_NE(schema, nullptr);
    const std::string instance = longInstance(500, "<a>x</a><b/>");
    for (Switch how : {Switch::ByName, Switch::Compiled, Switch::CallerContext}) {
        for (int stop = 0; stop < 4; stop++) {
            SCOPED_TRACE(std::string(switchName(how)) + ", stop " + std::to_string(stop));
            ValidCtxt mine(xmlSchemaNewValidCtxt(schema.get()));
            xmlSchemaSetValidStructuredErrors(mine.get(), callerStructured, nullptr);
            Reader r = fromMemory(instance);
            xmlTextReaderSetStructuredErrorHandler(r.get(), callerStructured, nullptr);
            const int set = how == Switch::ByName
                                ? xmlTextReaderSchemaValidate(r.get(), schemaPath_.c_str())
                            : how == Switch::Compiled
                                ? xmlTextReaderSetSchema(r.get(), schema.get())
                                : xmlTextReaderSchemaValidateCtxt(r.get(), mine.get(), 0);
            ASSERT_EQ(set, 0);
            if (stop >= 1)
                for (int i = 0; i < 50; i++) ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
            if (stop == 2) EXPECT_EQ(xmlTextReaderClose(r.get()), 0);
            if (stop == 3) EXPECT_EQ(readToEnd(r.get()), 0);
            r.reset();
            xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()),
                                          "in.xml", nullptr, 0);
            EXPECT_GT(xmlSchemaValidateDoc(mine.get(), doc), 0);
            xmlFreeDoc(doc);
        }
    }
}

// The location callback: the parser's input, else the current node's line
// and its document's URL, -1 without either.
TEST_F(ReaderXsd, LocationCallback) {
    const char *file = "x";
    unsigned long line = 7;
    EXPECT_EQ(ostrel2::reader::schemaLocation(nullptr, &file, &line), -1);

    Reader parsing = fromMemory("<r>\n<a>1</a></r>");
    EXPECT_EQ(ostrel2::reader::schemaLocation(parsing.get(), nullptr, nullptr), -1);
    ASSERT_EQ(xmlTextReaderRead(parsing.get()), 1);
    ASSERT_EQ(xmlTextReaderRead(parsing.get()), 1);
    EXPECT_EQ(ostrel2::reader::schemaLocation(parsing.get(), &file, &line), 0);
    EXPECT_STREQ(file, "in.xml");
    EXPECT_GE(line, 1u);
    line = 0;
    EXPECT_EQ(ostrel2::reader::schemaLocation(parsing.get(), nullptr, &line), 0);
    EXPECT_GE(line, 1u);

    // A walker reads without parser: its node and document answer.
    const std::string text = "<r>\n<a>1</a></r>";
    for (const char *url : {"w.xml", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(url != nullptr ? url : "no URL");
        xmlDocPtr doc =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), url, nullptr, 0);
        Reader walker(xmlReaderWalker(doc));
        file = "x";
        line = 7;
        EXPECT_EQ(ostrel2::reader::schemaLocation(walker.get(), &file, &line), -1)
            << "no current node";
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(line, 0u);
        ASSERT_EQ(xmlTextReaderRead(walker.get()), 1);
        ASSERT_EQ(xmlTextReaderRead(walker.get()), 1);
        ASSERT_EQ(xmlTextReaderRead(walker.get()), 1);
        ASSERT_STREQ(reinterpret_cast<const char *>(xmlTextReaderConstLocalName(walker.get())),
                     "a");
        const int got = ostrel2::reader::schemaLocation(walker.get(), &file, &line);
        EXPECT_EQ(line, 2u);
        if (url != nullptr) {
            EXPECT_EQ(got, 0);
            EXPECT_STREQ(file, url);
        } else {
            EXPECT_EQ(got, -1);
        }
        EXPECT_EQ(ostrel2::reader::schemaLocation(walker.get(), nullptr, &line), 0);
        walker.reset();
        xmlFreeDoc(doc);
    }
}

// Refused allocations while a reader validates: nothing leaks, a read that
// completes never calls an invalid instance valid, and a valid instance is
// called invalid only with a report.
TEST_F(ReaderXsd, RefusedAllocations) {
    Schema schema = parse(schemaPath_);
    ASSERT_NE(schema, nullptr);
    const char *instances[] = {"<r x='1'><a>1</a><a>2</a><b>t</b></r>",
                               "<r x='2'><a>one</a><b/><b/></r>"};
    for (int valid = 1; valid >= 0; valid--) {
        for (bool byName : {false, true}) {
            SCOPED_TRACE(std::string(valid ? "valid" : "invalid") + (byName ? ", by name" : ""));
            readertest::sweepValidatingReads(
                instances[valid ? 0 : 1], valid, 6000, [&](xmlTextReaderPtr r) {
                    return byName ? xmlTextReaderSchemaValidate(r, schemaPath_.c_str())
                                  : xmlTextReaderSetSchema(r, schema.get());
                });
        }
    }
}

}  // namespace
