// Reading schema documents: parser contexts, locating and loading the
// main document and the ones it imports, includes and redefines, the
// <schema> element and its child order, registration of globals, the
// dump, and the bounds that keep hostile document sets finite.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_test_support.h"
#include "support/alloc_sweep.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::X;
using xsdtest::xsd;
using xsdtest::schemaReports;
using xsdtest::OwnedSchema;
using testsupport::writeFile;

constexpr const char *kXs = "http://www.w3.org/2001/XMLSchema";

// The schema parser's reports of a capture: "code|level|message".
int schemaErrors(const ErrorCapture &cap) {
    // Counts only level 2 reports that come from the schema parser, so level 1 warnings such as a
    // skipped import do not raise it. The comparison yields a bool, which adds 0 or 1 per report.
    int n = 0;
    for (const auto &r : cap.reports) n += r.domain == XML_FROM_SCHEMASP && r.level == 2;
    return n;
}

// Files are opened through the entity loader, whose first use sets up the
// catalogs: that state stays, so it is made before counting.
class SchemaDocs : public xsdtest::Xsd {
protected:
    void SetUp() override {
        // A function-local static runs its initialiser once per process, so the first test of this
        // fixture pays for the catalog set-up and later tests skip it.
        static const bool catalogsReady = [] {
            // The variable has to be set before xmlInitializeCatalog, because the catalog set-up
            // reads it at that moment. A later setenv would come too late for the process.
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        // The base set-up comes last so that the lasting catalog allocations lie outside whatever
        // it starts to count.
        xsdtest::Xsd::SetUp();
    }

    // All documents of a test sit side by side in one folder. A schemaLocation that is a bare file
    // name therefore resolves against the folder of the document naming it, and the expected
    // messages can be built from folder_.file().
    testsupport::ScratchFolder folder_{"xsddocs"};

    // Returns the full path, not the name, because reports quote the path that was opened. Writing
    // the same name again replaces the earlier text, which RedefineLoadAndChildren relies on.
    std::string put(const std::string &name, const std::string &text) {
        std::string path = folder_.file(name);
        writeFile(path, text);
        return path;
    }

    // Parses a file and hands the schema to an owning pointer, which is null if the parse failed.
    // The context is freed before the return, so each test using this helper also shows that a
    // schema outlives its parser context.
    OwnedSchema parseFile(const std::string &path) {
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(path.c_str());
        // This check is not fatal. With a null context the helper goes on, and
        // xmlSchemaParse(nullptr) gives a null schema, as NullAndEmptyArguments checks.
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }

    // Same as parseFile, but from a buffer. The context is given a pointer into text, and it is
    // freed inside this call, while text is still alive. Reports about such a document name it
    // 'in_memory_buffer'.
    OwnedSchema parseMemory(const std::string &text) {
        xmlSchemaParserCtxtPtr ctxt =
            xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }

    // xmlSchemaDump writes to a FILE, so the text takes a detour through a temporary file. A null
    // schema is allowed and yields a single line saying so.
    std::string dumpOf(xmlSchemaPtr schema) {
        FILE *f = tmpfile();
        xmlSchemaDump(f, schema);
        std::string out;
        // After the dump the file position is at the end. Without the rewind the first fgetc would
        // return EOF and the result would be empty.
        rewind(f);
        // The variable is an int because fgetc returns EOF outside the range of a byte. In a char,
        // the byte 0xFF could be taken for the end of the file.
        int c;
        while ((c = fgetc(f)) != EOF) out.push_back(static_cast<char>(c));
        fclose(f);
        return out;
    }
};

// Pins the answers to null and empty arguments: constructors and the parse return null, the free
// functions and the dump accept null, and the getter returns -1.
TEST_F(SchemaDocs, NullAndEmptyArguments) {
    EXPECT_EQ(xmlSchemaNewParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlSchemaNewMemParserCtxt(nullptr, 3), nullptr);
    // The size must be positive. A good pointer with size 0 or -1 is refused just like a null
    // pointer with size 3.
    EXPECT_EQ(xmlSchemaNewMemParserCtxt("<a/>", 0), nullptr);
    EXPECT_EQ(xmlSchemaNewMemParserCtxt("<a/>", -1), nullptr);
    EXPECT_EQ(xmlSchemaNewDocParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlSchemaParse(nullptr), nullptr);
    xmlSchemaFree(nullptr);
    xmlSchemaFreeParserCtxt(nullptr);
    EXPECT_EQ(xmlSchemaGetParserErrors(nullptr, nullptr, nullptr, nullptr), -1);
    xmlSchemaDump(nullptr, nullptr);
    EXPECT_EQ(dumpOf(nullptr), "Schemas: NULL\n");

    // This context is never parsed. It exists to carry the error settings, and freeing it
    // afterwards covers a context that produced no schema.
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewMemParserCtxt("<a/>", 4);
    int data = 0;
    // Both handlers are null but the user data is not. The getter must still hand back the data
    // pointer, and it must accept a null slot for an output the caller does not want, here the
    // warning handler.
    xmlSchemaSetParserErrors(ctxt, nullptr, nullptr, &data);
    void *got = nullptr;
    xmlSchemaValidityErrorFunc err = nullptr;
    EXPECT_EQ(xmlSchemaGetParserErrors(ctxt, &err, nullptr, &got), 0);
    EXPECT_EQ(got, &data);
    EXPECT_EQ(err, nullptr);
    xmlSchemaFreeParserCtxt(ctxt);
}

// An absent main document gives one error that names the location. The whole list is compared, so
// an additional parse or I/O report from the schema parser would fail the test too.
TEST_F(SchemaDocs, MissingMainFileReportsOnlyTheLocation) {
    std::string path = folder_.file("absent.xsd");
    ErrorCapture cap;
    EXPECT_EQ(parseFile(path), nullptr);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{"1757|2|Failed to locate the main schema resource at '" +
                                       path + "'.\n"});
}

// Separates two failures. Well-formed XML whose root is not xs:schema gives 1772, while text that
// is not well-formed gives 3067. Each is tried from a file and from memory, and 1772 also from a
// parsed document, to pin the name used in the message.
TEST_F(SchemaDocs, NonSchemaAndMalformedDocuments) {
    std::string notSchema = "<xs:element xmlns:xs='http://www.w3.org/2001/XMLSchema'/>";
    std::string path = put("el.xsd", notSchema);
    {
        ErrorCapture cap;
        EXPECT_EQ(parseFile(path), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{"1772|2|The XML document '" + path +
                                           "' is not a schema document.\n"});
    }
    {
        ErrorCapture cap;
        EXPECT_EQ(parseMemory(notSchema), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "1772|2|The XML document 'in_memory_buffer' is not a schema document.\n"});
    }
    {
        // The document is read without a URL, so the report falls back to the same
        // 'in_memory_buffer' name that a memory parse uses.
        xmlDocPtr doc = xmlReadMemory(notSchema.data(), static_cast<int>(notSchema.size()),
                                      nullptr, nullptr, 0);
        ASSERT_NE(doc, nullptr);
        ErrorCapture cap;
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewDocParserCtxt(doc);
        EXPECT_EQ(xmlSchemaParse(ctxt), nullptr);
        xmlSchemaFreeParserCtxt(ctxt);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "1772|2|The XML document 'in_memory_buffer' is not a schema document.\n"});
        xmlFreeDoc(doc);  // the caller's document stays the caller's
    }
    {
        ErrorCapture cap;
        // The start tag is never closed, so no root element can be judged and the report is the
        // one about parsing, not the one about the document type.
        EXPECT_EQ(parseMemory("<xs:schema"), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3067|2|Failed to parse the XML resource 'in_memory_buffer'.\n"});
    }
    {
        std::string bad = put("bad.xsd", "<xs:schema xmlns:xs='x'><");
        ErrorCapture cap;
        EXPECT_EQ(parseFile(bad), nullptr);
        EXPECT_EQ(schemaReports(cap), std::vector<std::string>{
                                          "3067|2|Failed to parse the XML resource '" + bad +
                                          "'.\n"});
    }
}

// Parsing a caller's document edits it in place: comments, processing instructions and blank text
// between the schema's children are removed. The tree itself stays with the caller, who frees it
// after the schema.
TEST_F(SchemaDocs, CallerDocumentIsCleanedAndKept) {
    std::string text = xsd("targetNamespace='urn:a'",
                           "<!-- c --><?pi x?>\n  <xs:annotation><xs:documentation>hi "
                           "there</xs:documentation></xs:annotation>\n");
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "mem.xsd", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewDocParserCtxt(doc);
    xmlSchemaPtr schema = xmlSchemaParse(ctxt);
    xmlSchemaFreeParserCtxt(ctxt);
    ASSERT_NE(schema, nullptr);
    // The tree is inspected after the parser context is gone, which shows that freeing the context
    // did not take the document with it.
    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root->children, nullptr);
    EXPECT_EQ(root->children->type, XML_ELEMENT_NODE);  // comment, PI, blanks gone
    EXPECT_EQ(root->children->next, nullptr);
    // The text node inside xs:documentation is content and survives the clean-up, so the dump
    // still finds it. The two literals in the source join to 'hi there'.
    EXPECT_EQ(dumpOf(schema), "Schemas: no name, urn:a\n  Annot: hi there\n");
    // An annotation record holds a pointer to a document node, so the schema is freed before the
    // document it points into.
    xmlSchemaFree(schema);
    xmlFreeDoc(doc);
}

// The dump header has a fixed shape: a line with name and target namespace, then one annotation
// line. Of two annotations the first is printed, and a schema with none prints 'empty'.
TEST_F(SchemaDocs, DumpHeaderAndFirstAnnotationOnly) {
    auto schema = parseMemory(
        xsd("", "<xs:annotation><xs:appinfo>one</xs:appinfo></xs:annotation>"
                "<xs:annotation><xs:appinfo>two</xs:appinfo></xs:annotation>"));
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(dumpOf(schema.get()), "Schemas: no name, no target namespace\n  Annot: one\n");
    auto plain = parseMemory(xsd("targetNamespace='urn:x'", ""));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dumpOf(plain.get()), "Schemas: no name, urn:x\n  Annot: empty\n");
}

// Checks the four defaulting attributes of xs:schema. Matching is case-sensitive, so 'Qualified'
// fails. Lists may be split by several blanks. '#all' has to stand alone, so 'extension #all'
// fails, and blockDefault and finalDefault each accept their own set of words: 'list' is refused
// by the first, 'substitution' by the second.
TEST_F(SchemaDocs, SchemaAttributeDefaults) {
    struct Case {
        const char *attrs;
        const char *report;  // expected report, "" for none
    } cases[] = {
        {"elementFormDefault='qualified' attributeFormDefault='unqualified'", ""},
        {"blockDefault='#all' finalDefault='#all'", ""},
        {"blockDefault='extension restriction  extension'", ""},
        {"elementFormDefault='Qualified'",
         "1705|2|Element '{http://www.w3.org/2001/XMLSchema}schema', attribute "
         "'elementFormDefault': The value 'Qualified' is not valid. Expected is '(qualified | "
         "unqualified)'.\n"},
        {"attributeFormDefault='x'",
         "1701|2|Element '{http://www.w3.org/2001/XMLSchema}schema', attribute "
         "'attributeFormDefault': The value 'x' is not valid. Expected is '(qualified | "
         "unqualified)'.\n"},
        {"blockDefault='list'",
         "3037|2|Element '{http://www.w3.org/2001/XMLSchema}schema', attribute 'blockDefault': "
         "The value 'list' is not valid. Expected is '(#all | List of (extension | restriction "
         "| substitution))'.\n"},
        {"finalDefault='substitution'",
         "3037|2|Element '{http://www.w3.org/2001/XMLSchema}schema', attribute 'finalDefault': "
         "The value 'substitution' is not valid. Expected is '(#all | List of (extension | "
         "restriction | list | union))'.\n"},
        {"finalDefault='extension #all'",
         "3037|2|Element '{http://www.w3.org/2001/XMLSchema}schema', attribute 'finalDefault': "
         "The value 'extension #all' is not valid. Expected is '(#all | List of (extension | "
         "restriction | list | union))'.\n"},
    };
    // The schema is null in each case because xs:bogus is not allowed, so the report tells the
    // cases apart. A good attribute leads on to the children and gives 3033. A bad one gives its
    // own report alone, which shows that reading stopped before the children.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attrs);
        ErrorCapture cap;
        // The bad child shows whether the children were read.
        auto schema = parseMemory(xsd(c.attrs, "<xs:bogus/>"));
        EXPECT_EQ(schema, nullptr);
        std::vector<std::string> got = schemaReports(cap);
        if (*c.report == 0) {
            // The size is asserted first because the next line indexes the vector. An empty list
            // would otherwise be read out of bounds.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].substr(0, 5), "3033|");
        } else {
            EXPECT_EQ(got, std::vector<std::string>{c.report});
        }
    }
}

// Four documents in turn: children in the wrong order, attributes that do not belong, a notation
// without a name, and an ID used twice.
TEST_F(SchemaDocs, ChildOrderAndAttributes) {
    ErrorCapture cap;
    // Imports belong before the first declaration, so an import after xs:element breaks the order.
    // The notation behind it is fine in itself, and the single report shows that the order is
    // complained about once.
    auto schema = parseMemory(xsd("", "<xs:element name='e'/><xs:import namespace='urn:b'/>"
                                      "<xs:notation name='n' public='p'/>"));
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3033|2|Element '{http://www.w3.org/2001/XMLSchema}schema': The content is not "
                  "valid. Expected is ((include | import | redefine | annotation)*, "
                  "(((simpleType | complexType | group | attributeGroup) | element | attribute | "
                  "notation), annotation*)*).\n"});

    // The capture collects across parses. Without clearing it, the next comparison would still see
    // the report of the previous document.
    cap.clear();
    // An unknown attribute without a namespace and one in the schema namespace are both refused,
    // each with its own report in document order. 'o:ok' comes from a foreign namespace and is let
    // through.
    schema = parseMemory(xsd("", "<xs:import namespace='urn:b' foo='1' xs:bar='2' "
                                 "xmlns:o='urn:o' o:ok='3'/>"));
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{
                  "3035|2|Element '{http://www.w3.org/2001/XMLSchema}import': "
                  "The attribute 'foo' is not allowed.\n",
                  "3035|2|Element '{http://www.w3.org/2001/XMLSchema}import': The attribute "
                  "'{http://www.w3.org/2001/XMLSchema}bar' is not allowed.\n"}));

    cap.clear();
    schema = parseMemory(xsd("", "<xs:notation/>"));
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(schemaReports(cap), std::vector<std::string>{"1723|2|Notation has no name\n"});

    cap.clear();
    // Two notations with different names are no clash of globals. What collides is the value 'a'
    // of their id attributes, which must be unique within the document.
    schema = parseMemory(xsd("", "<xs:notation name='n' id='a'/><xs:notation name='m' id='a'/>"));
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3037|2|Element '{http://www.w3.org/2001/XMLSchema}notation', attribute 'id': "
                  "Duplicate value 'a' of simple type 'xs:ID'.\n"});
}

// The second notation of the same name makes the parse fail with one report. Both the component
// and its rival are written as '{namespace}name', so the message repeats '{urn:a}n'.
TEST_F(SchemaDocs, DuplicateGlobalIsReportedOnce) {
    ErrorCapture cap;
    auto schema = parseMemory(xsd("targetNamespace='urn:a'",
                                  "<xs:notation name='n'/><xs:notation name='n'/>"));
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{"1761|2|notation declaration '{urn:a}n': A global notation "
                                       "declaration '{urn:a}n' does already exist.\n"});
}

// An import may not name the importing schema's own target namespace, may leave out the namespace
// only if the importing schema has a target namespace, and may contain nothing but an annotation.
// Each broken rule gives one error and no schema.
TEST_F(SchemaDocs, ImportNamespaceRules) {
    struct Case {
        const char *attrs;
        const char *import;
        const char *report;
    } cases[] = {
        {"targetNamespace='urn:a'", "<xs:import namespace='urn:a'/>",
         "3064|2|Element '{http://www.w3.org/2001/XMLSchema}import': The value of the attribute "
         "'namespace' must not match the target namespace 'urn:a' of the importing schema.\n"},
        {"", "<xs:import/>",
         "3065|2|Element '{http://www.w3.org/2001/XMLSchema}import': The attribute 'namespace' "
         "must be existent if the importing schema has no target namespace.\n"},
        {"", "<xs:import namespace='urn:b'><xs:element name='x'/></xs:import>",
         "3033|2|Element '{http://www.w3.org/2001/XMLSchema}import': The content is not valid. "
         "Expected is (annotation?).\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.import);
        ErrorCapture cap;
        EXPECT_EQ(parseMemory(xsd(c.attrs, c.import)), nullptr);
        EXPECT_EQ(schemaReports(cap), std::vector<std::string>{c.report});
    }
    // A namespace without location loads nothing and is fine.
    ErrorCapture cap;
    EXPECT_NE(parseMemory(xsd("", "<xs:import namespace='urn:b'/>")), nullptr);
    EXPECT_TRUE(schemaReports(cap).empty());
}

// An import that cannot be located is a level 1 warning and the schema is still returned, while an
// include that cannot be loaded is a level 2 error and gives no schema. The later blocks cover
// documents that name themselves and an include with another namespace.
TEST_F(SchemaDocs, FailedImportWarnsFailedIncludeFails) {
    std::string main = put("main.xsd", xsd("targetNamespace='urn:a'",
                                           "<xs:import namespace='urn:b' schemaLocation='nob.xsd'/>"));
    {
        ErrorCapture cap;
        auto schema = parseFile(main);
        EXPECT_NE(schema, nullptr);
        // The attribute says just 'nob.xsd', but the report carries the full path, so the location
        // was resolved against main.xsd before loading was tried.
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3084|1|Element '{http://www.w3.org/2001/XMLSchema}import': Failed to "
                      "locate a schema at location '" +
                      folder_.file("nob.xsd") + "'. Skipping the import.\n"});
    }
    std::string inc = put("inc.xsd", xsd("targetNamespace='urn:a'",
                                         "<xs:include schemaLocation='noc.xsd'/>"));
    {
        ErrorCapture cap;
        EXPECT_EQ(parseFile(inc), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3050|2|Element '{http://www.w3.org/2001/XMLSchema}include': Failed to load "
                      "the document '" +
                      folder_.file("noc.xsd") + "' for inclusion.\n"});
    }
    // The document would include itself, which is caught by its resolved location. The wording
    // differs from a failed load, although both share the code 3050.
    std::string self = put("self.xsd", xsd("", "<xs:include schemaLocation='self.xsd'/>"));
    {
        ErrorCapture cap;
        EXPECT_EQ(parseFile(self), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3050|2|Element '{http://www.w3.org/2001/XMLSchema}include': The schema "
                      "document '" +
                      self + "' cannot include itself.\n"});
    }
    // The import claims 'urn:b' although the file's own target is 'urn:a'. With 'urn:a' here the
    // rule against importing one's own namespace (3064) would apply, and the self-reference check
    // would not be what is tested.
    std::string selfImport = put("selfimp.xsd", xsd("targetNamespace='urn:a'",
                                                    "<xs:import namespace='urn:b' "
                                                    "schemaLocation='selfimp.xsd'/>"));
    {
        ErrorCapture cap;
        EXPECT_EQ(parseFile(selfImport), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3082|2|Element '{http://www.w3.org/2001/XMLSchema}import': The schema must "
                      "not import/include/redefine itself.\n"});
    }
    // An included document must have the includer's target namespace or none at all. 'urn:z'
    // against 'urn:a' is refused; the case with none is in the chameleon test below.
    std::string other = put("other.xsd", xsd("targetNamespace='urn:z'", ""));
    std::string wrongNs = put("wrongns.xsd", xsd("targetNamespace='urn:a'",
                                                 "<xs:include schemaLocation='other.xsd'/>"));
    {
        ErrorCapture cap;
        EXPECT_EQ(parseFile(wrongNs), nullptr);
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3050|2|Element '{http://www.w3.org/2001/XMLSchema}include': The target "
                      "namespace 'urn:z' of the included/redefined schema '" +
                      other +
                      "' differs from 'urn:a' of the including/redefining schema.\n"});
    }
}

// A document without a target namespace takes on that of its includer. cham.xsd is reached three
// times, twice for 'urn:a' and once for 'urn:b', and must be built once per namespace: the
// notation 'c' exists as '{urn:a}c' and as '{urn:b}c'.
TEST_F(SchemaDocs, ChameleonIncludeMakesSecondBucketAndRepeatsReuse) {
    put("cham.xsd", xsd("", "<xs:notation name='c'/>"));
    put("b.xsd", xsd("targetNamespace='urn:b'", "<xs:include schemaLocation='cham.xsd'/>"));
    std::string main =
        put("main.xsd", xsd("targetNamespace='urn:a'",
                             "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
                             "<xs:include schemaLocation='cham.xsd'/>"
                             "<xs:include schemaLocation='cham.xsd'/>"));
    ErrorCapture cap;
    auto schema = parseFile(main);
    ASSERT_NE(schema, nullptr);
    EXPECT_TRUE(schemaReports(cap).empty());
    ASSERT_NE(schema->includedBuckets, nullptr);
    // Three includes leave two buckets. The second include of cham.xsd from main.xsd finds the
    // bucket already made for 'urn:a' and reuses it, which also avoids a report about a duplicate
    // notation.
    EXPECT_EQ(schema->includedBuckets->nbItems, 2);  // one per namespace
    ASSERT_NE(schema->notationTable, nullptr);
    auto *mine = static_cast<xmlSchemaNotation *>(xmlHashLookup(schema->notationTable, X("c")));
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(mine->targetNamespace), "urn:a");
    // Components of an imported namespace are not merged into the main tables. The import table
    // leads from the namespace to a bucket, and the bucket's schema has its own notation table.
    auto *bBucket = static_cast<xmlSchemaBucket *>(xmlHashLookup(schema->importTable, X("urn:b")));
    ASSERT_NE(bBucket, nullptr);
    auto *theirs =
        static_cast<xmlSchemaNotation *>(xmlHashLookup(bBucket->schema->notationTable, X("c")));
    ASSERT_NE(theirs, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(theirs->targetNamespace), "urn:b");
}

// The first case is the good one: a redefined type must restrict itself, so its base is 'a:t', the
// very name being redefined. The others cover a child that is not allowed, a target that cannot be
// loaded, a document redefining itself, and an include without a location.
TEST_F(SchemaDocs, RedefineLoadAndChildren) {
    put("r.xsd", xsd("targetNamespace='urn:a'",
                     "<xs:simpleType name='t'><xs:restriction base='xs:int'/></xs:simpleType>"
                     "<xs:group name='g'><xs:sequence/></xs:group>"));
    // The report is a std::string, not a char pointer, because two of the expected texts are put
    // together at run time from the folder path.
    struct Case {
        const char *body;
        std::string report;
    } cases[] = {
        {"<xs:redefine schemaLocation='r.xsd'><xs:annotation/><xs:simpleType name='t'>"
         "<xs:restriction base='a:t'/></xs:simpleType><xs:group name='g'/></xs:redefine>",
         ""},
        {"<xs:redefine schemaLocation='r.xsd'><xs:element name='e'/></xs:redefine>",
         "3033|2|Element '{http://www.w3.org/2001/XMLSchema}redefine': The content is not valid. "
         "Expected is (annotation | (simpleType | complexType | group | attributeGroup))*.\n"},
        {"<xs:redefine schemaLocation='none.xsd'/>",
         "3081|2|Element '{http://www.w3.org/2001/XMLSchema}redefine': Failed to load the "
         "document '" + folder_.file("none.xsd") + "' for redefinition.\n"},
        {"<xs:redefine schemaLocation='main.xsd'/>",
         "3081|2|Element '{http://www.w3.org/2001/XMLSchema}redefine': The schema document '" +
             folder_.file("main.xsd") + "' cannot redefine itself.\n"},
        {"<xs:include/>",
         "3036|2|Element '{http://www.w3.org/2001/XMLSchema}include': The attribute "
         "'schemaLocation' is required but missing.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // main.xsd is written afresh for each case under the same name. The case that redefines
        // 'main.xsd' depends on that, since it must name the very file being parsed.
        std::string main =
            put("main.xsd", xsd("targetNamespace='urn:a' xmlns:a='urn:a'", c.body));
        ErrorCapture cap;
        auto schema = parseFile(main);
        // A schema is expected exactly when no report is, so a failure without a report and a
        // report with a schema both fail here.
        EXPECT_EQ(schema == nullptr, !c.report.empty());
        if (c.report.empty())
            EXPECT_TRUE(schemaReports(cap).empty());
        else
            EXPECT_EQ(schemaReports(cap), std::vector<std::string>{c.report});
    }
}

// Builds one complex type and one global element on the stack and compares the whole dump text, so
// spacing, order and trailing blanks are pinned as well.
TEST_F(SchemaDocs, DumpOfGlobals) {
    // No component parser fills the tables yet: a schema is assembled by
    // hand, one global of each kind.
    xmlSchema schema{};
    schema.targetNamespace = X("urn:x");
    schema.typeTable = xmlHashCreate(4);
    schema.elementTable = xmlHashCreate(4);
    // The leaf has no target namespace and therefore prints as plain 'c'. A component with one
    // prints in braces, as the prohibition '{urn:p}p' below does.
    xmlSchemaElement leaf{};
    leaf.kind = XML_SCHEMA_TYPE_ELEMENT;
    leaf.name = X("c");
    xmlSchemaParticle inner{};
    inner.kind = XML_SCHEMA_TYPE_PARTICLE;
    inner.term = &leaf;
    // Occurrence bounds of 1 and 1 are the default and leave no trace in the dump.
    // ParticleDumpIndentsAndStops covers bounds that do print.
    inner.minOccurs = 1;
    inner.maxOccurs = 1;
    xmlSchemaModelGroup seq{};
    seq.kind = XML_SCHEMA_TYPE_SEQUENCE;
    seq.firstParticle = &inner;
    xmlSchemaParticle outer{};
    outer.kind = XML_SCHEMA_TYPE_PARTICLE;
    outer.term = &seq;
    outer.minOccurs = 1;
    outer.maxOccurs = 1;
    xmlSchemaAttribute decl{};
    decl.kind = XML_SCHEMA_TYPE_ATTRIBUTE;
    decl.name = X("a");
    xmlSchemaAttributeUse use{};
    use.kind = XML_SCHEMA_TYPE_ATTRIBUTE_USE;
    use.declaration = &decl;
    xmlSchemaAttributeUseProhib prohib{};
    prohib.kind = XML_SCHEMA_EXTRA_ATTR_USE_PROHIB;
    prohib.name = X("p");
    prohib.targetNamespace = X("urn:p");
    // The list mixes two record types behind void pointers. The dump tells them apart by the kind
    // field, printing '[use]' for one and '[prohibition]' for the other, so kind must be set in
    // both.
    void *uses[] = {&use, &prohib};
    // The list borrows the array on the stack with a count and a capacity of 2. It is not released
    // through the list functions, which would try to free that array.
    xmlSchemaItemList list{uses, 2, 2};
    xmlSchemaType type{};
    type.kind = XML_SCHEMA_TYPE_COMPLEX;
    type.name = X("t");
    type.targetNamespace = X("urn:x");
    type.contentType = XML_SCHEMA_CONTENT_ELEMENTS;
    type.baseName = X("b");
    type.baseNamespace = X("urn:y");
    type.attributeUses = &list;
    type.content = &outer;
    xmlSchemaElement elem{};
    elem.kind = XML_SCHEMA_TYPE_ELEMENT;
    elem.name = X("e");
    // The global flag selects the 'Element (global)' heading, while the other two flags appear as
    // '[fixed] [nillable]' on the props line. The fixed value itself comes from valueConstraint.
    elem.flags = XML_SCHEMAS_ELEM_GLOBAL | XML_SCHEMAS_ELEM_FIXED | XML_SCHEMAS_ELEM_NILLABLE;
    elem.valueConstraint = X("v");
    elem.typeName = X("t");
    elem.typeNamespace = X("urn:x");
    elem.substGroupName = X("h");
    xmlHashAddEntry(schema.typeTable, X("t"), &type);
    xmlHashAddEntry(schema.elementTable, X("e"), &elem);
    EXPECT_EQ(dumpOf(&schema),
              "Schemas: no name, urn:x\n"
              "  Annot: empty\n"
              "Type: 't' ns 'urn:x' [complex] content: [element] \n"
              "  base type: 'b' ns 'urn:y'\n"
              "  attributes:\n"
              "  [use] 'a'\n"
              "  [prohibition] '{urn:p}p'\n"
              "  SEQUENCE\n"
              "    ELEM 'c'\n"
              "Element (global): 'e' \n"
              "  props: [fixed] [nillable] \n"
              "  value: 'v'\n"
              "  type: 't' ns 'urn:x'\n"
              "  substitutionGroup: 'h' \n");
    // The tables are freed with a null deallocator because their entries live on the stack. Only
    // the tables themselves were allocated.
    xmlHashFree(schema.typeTable, nullptr);
    xmlHashFree(schema.elementTable, nullptr);
}

// A content model made of shared group definitions, each referring twice to
// the one before, is exponentially long in full: one dump prints a bounded
// number of particles and says where it stopped. Short models print whole.
TEST_F(SchemaDocs, DumpOfDoublingGroupsIsCutShort) {
    // 18 levels: 2^17 particles, past the dump's bound while the content
    // model still compiles (deeper models fail to compile, and the schema
    // with them).
    for (int levels : {4, 18}) {
        SCOPED_TRACE(levels);
        // g0 holds one element and each further group refers twice to the one before. With 4
        // levels, g1, g2 and g3 contain 2, 4 and 8 elements, although the document grows by a
        // single group per level.
        std::string body =
            "<xs:group name='g0'><xs:sequence><xs:element name='x'/></xs:sequence></xs:group>";
        for (int i = 1; i < levels; i++)
            body += "<xs:group name='g" + std::to_string(i) + "'><xs:sequence><xs:group ref='g" +
                    std::to_string(i - 1) + "'/><xs:group ref='g" + std::to_string(i - 1) +
                    "'/></xs:sequence></xs:group>";
        // The element r uses the topmost group, so its content model is what spreads out into the
        // full tree in the dump.
        body += "<xs:element name='r'><xs:complexType><xs:group ref='g" +
                std::to_string(levels - 1) + "'/></xs:complexType></xs:element>";
        OwnedSchema s = parseMemory(
            "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>" + body + "</xs:schema>");
        ASSERT_TRUE(s);
        std::string out = dumpOf(s.get());
        long elems = 0;
        // Counts the printed elements. Each search starts one character behind the last hit,
        // otherwise it would find the same place again and the loop would not end.
        for (size_t at = out.find("ELEM 'x'"); at != std::string::npos;
             at = out.find("ELEM 'x'", at + 1))
            elems++;
        const std::string cut = "particle dump cut short\n";
        if (levels == 4) {
            EXPECT_EQ(elems, 8);  // the three doublings in full
            EXPECT_EQ(out.find(cut), std::string::npos);
        } else {
            ASSERT_GE(out.size(), cut.size());
            // The notice must be the very end of the output, not just occur in it: once the bound
            // is reached, nothing more is printed. The size check above keeps the subtraction from
            // wrapping around.
            EXPECT_EQ(out.compare(out.size() - cut.size(), cut.size(), cut), 0);
            EXPECT_LT(elems, ostrel2::schemas::kDumpedParticles);
        }
    }
}

// Global types and elements are dumped in the order of their names, not in
// the order the tables' hash seeds give: one schema dumps alike every time.
TEST_F(SchemaDocs, DumpListsGlobalsByName) {
    // The names are listed out of alphabetical order, so neither the order of declaration nor a
    // lucky table order is likely to pass for the sorted one.
    const std::vector<std::string> names = {"kilo", "alfa", "zulu", "echo", "mike", "bravo",
                                            "yankee", "delta", "oscar", "golf", "papa", "lima"};
    std::string body;
    for (const std::string &n : names)
        body += "<xs:simpleType name='t" + n + "'><xs:restriction base='xs:int'/></xs:simpleType>"
                "<xs:element name='" + n + "' type='t" + n + "'/>";
    OwnedSchema s = parseMemory("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>" +
                                body + "</xs:schema>");
    ASSERT_TRUE(s);
    const std::string out = dumpOf(s.get());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // The position is carried across both kinds and not reset. Each search starts at the previous
    // hit, so a name printed too early is not found, and all elements must come after the last
    // type.
    size_t at = 0;
    for (const char *kind : {"Type: 't", "Element (global): '"}) {
        for (const std::string &n : sorted) {
            size_t next = out.find(kind + n + "'", at);
            ASSERT_NE(next, std::string::npos) << kind << n << " after " << at << "\n" << out;
            at = next;
        }
    }
    // Dumping the same schema again must give identical text, so the dump leaves the schema
    // unchanged and its order does not depend on the call.
    EXPECT_EQ(dumpOf(s.get()), out);
}

// A namespace is loaded from the first location given for it. A second import with another
// location is skipped with a warning that names both files, and the parse succeeds.
TEST_F(SchemaDocs, SecondImportOfANamespaceIsSkipped) {
    put("b1.xsd", xsd("targetNamespace='urn:b'", ""));
    put("b2.xsd", xsd("targetNamespace='urn:b'", ""));
    std::string main =
        put("main.xsd", xsd("targetNamespace='urn:a'",
                             "<xs:import namespace='urn:b' schemaLocation='b1.xsd'/>"
                             "<xs:import namespace='urn:b' schemaLocation='b2.xsd'/>"));
    ErrorCapture cap;
    auto schema = parseFile(main);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3083|1|Element '{http://www.w3.org/2001/XMLSchema}import': Skipping import of "
                  "schema located at '" +
                  folder_.file("b2.xsd") +
                  "' for the namespace 'urn:b', since this namespace was already imported with "
                  "the schema located at '" +
                  folder_.file("b1.xsd") + "'.\n"});
    // The import table also holds the main schema under its own namespace, hence 2 and not 1. A
    // bucket for b2.xsd would show up in this count.
    EXPECT_EQ(xmlHashSize(schema->importTable), 2);  // main and one bucket for urn:b
}

// Two documents importing each other and two including each other must both load to the end and
// give a schema. The capture spans both parses, and only errors are counted, so a warning would
// not fail the test.
TEST_F(SchemaDocs, CyclesEnd) {
    put("a.xsd", xsd("targetNamespace='urn:a'",
                     "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"));
    put("b.xsd", xsd("targetNamespace='urn:b'",
                     "<xs:import namespace='urn:a' schemaLocation='a.xsd'/>"));
    put("i1.xsd", xsd("targetNamespace='urn:a'", "<xs:include schemaLocation='i2.xsd'/>"));
    put("i2.xsd", xsd("targetNamespace='urn:a'", "<xs:include schemaLocation='i1.xsd'/>"));
    ErrorCapture cap;
    EXPECT_NE(parseFile(folder_.file("a.xsd")), nullptr);
    EXPECT_NE(parseFile(folder_.file("i1.xsd")), nullptr);
    EXPECT_EQ(schemaErrors(cap), 0);
}

// Each document imports the next under a namespace not seen before, so no reuse of a known
// namespace can end the chain. The depth of nesting is the sole thing that can stop it before the
// last file.
TEST_F(SchemaDocs, ChainOfNewNamesStopsAtTheNestingBound) {
    // 200 files reach well past the bound. The last one gets no import, so without a bound the
    // chain would simply load and the test would fail on a schema that is not null.
    const int files = 200;
    for (int i = 0; i < files; i++) {
        std::string next = i + 1 < files ? "<xs:import namespace='urn:n" + std::to_string(i + 1) +
                                               "' schemaLocation='f" + std::to_string(i + 1) +
                                               ".xsd'/>"
                                         : "";
        put("f" + std::to_string(i) + ".xsd",
            xsd("targetNamespace='urn:n" + std::to_string(i) + "'", next));
    }
    ErrorCapture cap;
    EXPECT_EQ(parseFile(folder_.file("f0.xsd")), nullptr);
    std::vector<std::string> got = schemaReports(cap);
    // One report, not a hundred: the outer imports that fail because of the inner one add nothing
    // of their own.
    ASSERT_EQ(got.size(), 1u);
    // f0.xsd is the main document, so f1.xsd to f100.xsd are the 100 nested imports that were let
    // through and f101.xsd is the first one refused.
    EXPECT_EQ(got[0], "3082|2|Element '{http://www.w3.org/2001/XMLSchema}import': Schema document "
                      "nesting too deep at '" +
                          folder_.file("f101.xsd") + "'.\n");
}

// Using one parser context repeatedly follows a pattern: the first parse gives a schema, the
// second fails with two internal errors, and the third gives a schema again. The errors are
// compared before the third call.
TEST_F(SchemaDocs, TwoParsesRule) {
    std::string text = xsd("", "");
    xmlSchemaParserCtxtPtr ctxt =
        xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
    ErrorCapture cap;
    xmlSchemaPtr first = xmlSchemaParse(ctxt);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(xmlSchemaParse(ctxt), nullptr);
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{
                  "3069|2|Internal error: xmlSchemaBucketCreate, main bucket but it's not the "
                  "first one.\n",
                  "3069|2|Internal error: xmlSchemaParse, An internal error occurred.\n"}));
    xmlSchemaPtr third = xmlSchemaParse(ctxt);
    EXPECT_NE(third, nullptr);
    // The first and third results are separate schemas and each belongs to the caller. Here they
    // are freed before the context, whereas the fixture's helpers free the context first, so both
    // orders are exercised.
    xmlSchemaFree(first);
    xmlSchemaFree(third);
    xmlSchemaFreeParserCtxt(ctxt);
}

// A file name of '-' is commonly taken to mean standard input. As a schemaLocation it must be
// treated as an ordinary location that cannot be loaded, even if the including schema came from
// memory and has no folder of its own.
TEST_F(SchemaDocs, DashFromAMemorySchemaIsNotStandardInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // Standard input becomes the read end of an empty pipe whose write end is still open. A read
    // from it would block instead of returning end of file, so reading '-' as standard input could
    // not pass unnoticed.
    ASSERT_EQ(dup2(fds[0], 0), 0);
    ErrorCapture cap;
    auto schema = parseMemory(xsd("", "<xs:include schemaLocation='-'/>"));
    // Standard input is put back before the results are checked, so a failing check cannot leave
    // later tests with the pipe in its place.
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(schema, nullptr);
    std::vector<std::string> got = schemaReports(cap);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(0, 5), "3050|");
}

// With the no-network loader installed, an http location must not lead to a connection. A real
// listening socket on the loopback address serves as the witness: any attempt to connect would be
// waiting in its queue.
TEST_F(SchemaDocs, NoNetworkLoaderRefusesHttpImport) {
    int srv = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(srv, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which avoids clashes with other processes.
    // getsockname below reads back the number that was chosen, and the URL is built from it.
    addr.sin_port = 0;
    ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    // Once the socket listens, the kernel completes connections without an accept call. An attempt
    // made during the parse is therefore still queued when the test looks for it at the end.
    ASSERT_EQ(listen(srv, 4), 0);
    socklen_t len = sizeof(addr);
    getsockname(srv, reinterpret_cast<sockaddr *>(&addr), &len);
    // Non-blocking mode lets accept return at once if nobody connected. Without it, the successful
    // outcome would hang the test.
    fcntl(srv, F_SETFL, O_NONBLOCK);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/b.xsd";

    // The entity loader is a setting of the whole process. The old one is kept here and put back
    // before any check, so a failed assertion cannot leave the no-network loader to later tests.
    xmlExternalEntityLoader old = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    ErrorCapture cap;
    auto schema = parseMemory(
        xsd("", "<xs:import namespace='urn:b' schemaLocation='" + url + "'/>"));
    // An external entity inside a schema document goes through the same
    // loader.
    std::string withEntity = "<!DOCTYPE xs:schema [<!ENTITY e SYSTEM '" + url + "'>]>" +
                             xsd("", "<xs:annotation><xs:documentation>&e;</xs:documentation>"
                                     "</xs:annotation>");
    // Only the loading matters here, so the result is not checked. The schema is released from its
    // owner and freed at once; xmlSchemaFree accepts null if the parse gave none.
    xmlSchemaFree(parseMemory(withEntity).release());
    xmlSetExternalEntityLoader(old);
    EXPECT_NE(schema, nullptr);
    // Guards the index on the next line. Only the first report is compared, because the parse with
    // the entity may have added reports of its own.
    ASSERT_FALSE(schemaReports(cap).empty());
    EXPECT_EQ(schemaReports(cap)[0],
              "3084|1|Element '{http://www.w3.org/2001/XMLSchema}import': Failed to locate a "
              "schema at location '" +
                  url + "'. Skipping the import.\n");
    // No pending connection makes accept return -1. A descriptor of 0 or more means that one of
    // the two parses reached the server, and it is then closed so that it does not leak.
    int conn = accept(srv, nullptr, nullptr);
    EXPECT_LT(conn, 0) << "a connection reached the server";
    if (conn >= 0) close(conn);
    close(srv);
}

// Repeats a whole load while allocations are made to fail, and demands that no block is left over
// in any run. The documents cover an import, an include that takes on two namespaces, annotations,
// global notations and attribute defaults, so that many clean-up paths are taken.
TEST_F(SchemaDocs, AllocationFailuresLeaveNothingBehind) {
    put("b.xsd", xsd("targetNamespace='urn:b'", "<xs:include schemaLocation='cham.xsd'/>"));
    put("cham.xsd", xsd("", "<xs:notation name='c'/><xs:annotation/>"));
    std::string main = put(
        "main.xsd", xsd("targetNamespace='urn:a' blockDefault='#all'",
                        "<xs:annotation id='x'><xs:appinfo>a</xs:appinfo></xs:annotation>"
                        "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
                        "<xs:include schemaLocation='cham.xsd'/><xs:notation name='n'/>"));
    bool done = testsupport::sweepAllocationFailures(
        4000,
        [&] {
            xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(main.c_str());
            // The body must cope with failure at each step. A null context skips the parse, and
            // both free functions accept null, so the calls below need no conditions.
            xmlSchemaPtr schema = ctxt != nullptr ? xmlSchemaParse(ctxt) : nullptr;
            xmlSchemaFreeParserCtxt(ctxt);
            if (schema != nullptr) {
                // The dump is part of the body so that allocations made while dumping are swept as
                // well. Its text is of no interest and goes to /dev/null.
                FILE *f = fopen("/dev/null", "w");
                xmlSchemaDump(f, schema);
                fclose(f);
            }
            xmlSchemaFree(schema);
        },
        [](const testsupport::SweepRun &run, const ErrorCapture &) {
            EXPECT_EQ(run.live, 0) << "blocks left";
        });
    // The sweep has to report that it finished within the limit of 4000 passed above. If loading
    // needs more allocations after a change, that number may have to grow.
    EXPECT_TRUE(done);
}

// ---- Internals: lists, readers, the particle dump ---------------------------

class SchemaInternals : public xsdtest::Xsd {};

// Shows how the array behind an item list grows and shrinks. Two ways of adding are used, since
// they start with different capacities.
TEST_F(SchemaInternals, ItemListRemove) {
    using namespace ostrel2::schemas;
    xmlSchemaItemListPtr list = itemListCreate();
    // Only the addresses of these two variables are used, as items. The list stores plain
    // pointers, and itemListFree below must not free what they point to.
    int a = 0, b = 0;
    ErrorCapture cap;
    EXPECT_EQ(itemListRemove(list, 0), -1);  // no array yet
    ASSERT_EQ(itemListAdd(list, &a), 0);
    // The first plain add allocates room for 20 items at once.
    EXPECT_EQ(list->sizeItems, 20);
    // One item means that 0 is the sole valid index. Index 1 is refused with -1 and the list stays
    // as it was.
    EXPECT_EQ(itemListRemove(list, 1), -1);
    EXPECT_EQ(list->nbItems, 1);
    // Removing the last item also gives up the array and resets the capacity, so the list is back
    // in its initial state and the next add allocates anew.
    EXPECT_EQ(itemListRemove(list, 0), 0);
    EXPECT_EQ(list->items, nullptr);
    EXPECT_EQ(list->sizeItems, 0);
    // The initial capacity is given as 1, so the second add finds the array full and has to
    // enlarge it, giving a capacity of 2.
    ASSERT_EQ(itemListAddSize(list, 1, &a), 0);
    ASSERT_EQ(itemListAddSize(list, 1, &b), 0);
    EXPECT_EQ(list->sizeItems, 2);
    EXPECT_EQ(itemListRemove(list, 0), 0);
    // Items behind the removed one move down a place, so their order is kept and the indexes stay
    // without gaps.
    EXPECT_EQ(list->items[0], &b);
    itemListFree(list);
    // The two reports belong to the two refused removals, index 0 on the list without an array and
    // index 1 on the list with one item.
    ASSERT_EQ(cap.count(XML_FROM_SCHEMASP, XML_ERR_NO_MEMORY), 2u);
    EXPECT_EQ(cap.reports[0].str1, "Internal error: xmlSchemaItemListRemove, index error.");
}

// Calls the attribute readers directly on one element that carries a value for each case, and
// checks both the result and the number of errors they add to the context.
TEST_F(SchemaInternals, AttributeReaders) {
    using namespace ostrel2::schemas;
    const char *text =
        "<e xmlns:p='urn:p' a=' 2 ' b='2a' c='' d='99999999999' m='unbounded' n='1073741824' "
        "o='1073741825' z='0' t='true' f='0' x='yes' q='p:n' r='u:n' s='n'/>";
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr e = xmlDocGetRootElement(doc);
    xmlSchemaParserCtxtPtr ctxt = newTemporaryParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    ErrorCapture cap;
    // The occurrence readers look for attributes called minOccurs and maxOccurs. Renaming lets
    // each value take that role in turn without parsing a document per case. The cast works
    // because attribute and element records begin with the same fields.
    auto withName = [&](const char *from, const char *to) {
        xmlAttrPtr at = xmlHasProp(e, X(from));
        xmlNodeSetName(reinterpret_cast<xmlNodePtr>(at), X(to));
    };
    // Blanks around ' 2 ' are ignored. '2a' and the empty value are errors and give the default 1.
    // The eleven-digit value is held at 0x7fffffff for minOccurs without an error. For maxOccurs
    // 'unbounded' is 0x40000000, which is 1073741824, so that number is still accepted and
    // 1073741825 is an error.
    struct Occ {
        const char *attr;
        bool max;
        int expect;
        bool error;
    } occs[] = {
        {"a", false, 2, false},         {"b", false, 1, true},
        {"c", false, 1, true},          {"d", false, 0x7fffffff, false},
        {"m", true, 0x40000000, false}, {"n", true, 0x40000000, false},
        {"o", true, 1, true},           {"z", true, 0, false},
    };
    for (const Occ &o : occs) {
        SCOPED_TRACE(o.attr);
        const char *name = o.max ? "maxOccurs" : "minOccurs";
        withName(o.attr, name);
        // The context's error count keeps rising over the test, so each case looks at the
        // difference it makes, not at the total.
        int before = ctxt->errorCount;
        int got = o.max ? readMaxOccurs(ctxt, e, 0, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED,
                                        "(xs:nonNegativeInteger | unbounded)")
                        : readMinOccurs(ctxt, e, -1, "xs:nonNegativeInteger");
        EXPECT_EQ(got, o.expect);
        EXPECT_EQ(ctxt->errorCount - before, o.error ? 1 : 0);
        // The attribute is moved out of the way under a name of its own, such as 'donea'. If it
        // kept the name minOccurs, the next case would find the old value first.
        withName(name, (std::string("done") + o.attr).c_str());
    }
    EXPECT_EQ(readBoolean(ctxt, e, "t"), 1);
    EXPECT_EQ(readBoolean(ctxt, e, "f"), 0);
    // An attribute that is not there gives the default passed or built in, here 0, and the count
    // taken on the next line starts after this call.
    EXPECT_EQ(readBoolean(ctxt, e, "absent"), 0);
    int before = ctxt->errorCount;
    // 'yes' is not a value of xs:boolean. The reader returns 0, just as for 'false' or an absent
    // attribute, so the error count is the way to tell them apart.
    EXPECT_EQ(readBoolean(ctxt, e, "x"), 0);
    EXPECT_EQ(ctxt->errorCount, before + 1);
    EXPECT_EQ(ctxt->lastError, XML_SCHEMAP_INVALID_BOOLEAN);

    const xmlChar *ns = nullptr, *local = nullptr;
    // The prefix is resolved through the declarations in scope at the attribute's element: 'p' is
    // bound to 'urn:p' there, so 'p:n' splits into that namespace and the local name 'n'.
    EXPECT_EQ(readQNameAttr(ctxt, nullptr, xmlHasProp(e, X("q")), X("p:n"), &ns, &local), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(ns), "urn:p");
    EXPECT_STREQ(reinterpret_cast<const char *>(local), "n");
    // No declaration binds the prefix 'u', so the value cannot be resolved and the reader returns
    // an error code, not a name without a namespace.
    EXPECT_EQ(readQNameAttr(ctxt, nullptr, xmlHasProp(e, X("r")), X("u:n"), &ns, &local),
              XML_SCHEMAP_S4S_ATTR_INVALID_VALUE);
    // A name without a prefix takes the default namespace. The element declares none, so the call
    // succeeds with a null namespace.
    EXPECT_EQ(readQNameAttr(ctxt, nullptr, xmlHasProp(e, X("s")), X("n"), &ns, &local), 0);
    EXPECT_EQ(ns, nullptr);

    int flags = 0;
    // Each number is the flag for one word, and -1 marks a word that is not allowed. '#all' sets
    // the allowed ones: 1 | 2 | 4 = 7, with the two -1 entries left out.
    EXPECT_EQ(readBlockFinal(X("#all"), &flags, 1, 2, 4, -1, -1), 0);
    EXPECT_EQ(flags, 7);
    flags = 0;
    // 'restriction' is allowed and sets 2. 'list' has -1 as its flag here, so the call returns 1
    // for a bad value.
    EXPECT_EQ(readBlockFinal(X("restriction list"), &flags, 1, 2, 4, -1, -1), 1);
    EXPECT_EQ(flags, 2);  // flags set before the bad token stay
    // A null value is told apart from an empty one: null returns -1, while the empty string is a
    // valid list of no words that returns 0 and sets no flag.
    EXPECT_EQ(readBlockFinal(nullptr, &flags, 1, 2, 4, -1, -1), -1);
    flags = 0;
    EXPECT_EQ(readBlockFinal(X(""), &flags, 1, 2, 4, -1, -1), 0);
    EXPECT_EQ(flags, 0);

    xmlSchemaFreeParserCtxt(ctxt);
    xmlFreeDoc(doc);
}

// A parser context with a construction context and one main bucket, as a
// load has them while a document is read.
struct Building {
    xmlSchemaParserCtxtPtr ctxt = nullptr;
    xmlSchemaPtr schema = nullptr;
    // Holds the component records made by the add functions, in a global and a local list. Freeing
    // the bucket frees those records, so tests must not free them one by one.
    xmlSchemaBucket *bucket = nullptr;

    Building() {
        using namespace ostrel2::schemas;
        // The text is a placeholder to get a context; it is never parsed. The construction context
        // is then attached by hand and shares the parser context's dictionary.
        ctxt = xmlSchemaNewMemParserCtxt("<a/>", 4);
        ctxt->construction = newConstructionCtxt(ctxt->dict);
        // With this mark the parser context frees the construction context along with itself, so
        // the destructor has no separate call for it.
        ctxt->ownsConstruction = 1;
        schema = newSchema(ctxt);
        // The bucket comes from xmlMalloc because freeBucket gives it back to the same allocator.
        // It is zeroed so that its component lists start as null and are made on first use.
        bucket = static_cast<xmlSchemaBucket *>(xmlMalloc(sizeof(xmlSchemaBucket)));
        memset(bucket, 0, sizeof(*bucket));
        bucket->schema = schema;
        // The add functions put new records into the lists of the current bucket. It must be set
        // before the first of them is called.
        ctxt->construction->currentBucket = bucket;
        ctxt->construction->schema = schema;
    }
    ~Building() {
        // The bucket goes first and takes the component records with it, but not the schema, which
        // is freed next. The parser context goes last, since it holds the construction context and
        // the dictionary the others were built with.
        ostrel2::schemas::freeBucket(bucket);
        xmlSchemaFree(schema);
        xmlSchemaFreeParserCtxt(ctxt);
    }
};

// Components are freed by walking the bucket's flat lists, not by following pointers from one to
// another. The test ties them into loops; a free that followed those links would release a record
// twice or not end.
TEST_F(SchemaInternals, ListWiseFreeHandlesCyclesAndCountsPending) {
    using namespace ostrel2::schemas;
    Building b;
    xmlSchemaTypePtr type = addType(b.ctxt, b.schema, XML_SCHEMA_TYPE_COMPLEX, X("t"), nullptr,
                                    nullptr, 1);
    xmlSchemaParticlePtr outer = addParticle(b.ctxt, nullptr, 1, 1);
    xmlSchemaModelGroupPtr seq = addModelGroup(b.ctxt, b.schema, XML_SCHEMA_TYPE_SEQUENCE, nullptr);
    xmlSchemaModelGroupPtr all = addModelGroup(b.ctxt, b.schema, XML_SCHEMA_TYPE_ALL, nullptr);
    xmlSchemaParticlePtr inner = addParticle(b.ctxt, nullptr, 0, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED);
    xmlSchemaAttributePtr attr = addAttribute(b.ctxt, b.schema, X("a"), nullptr, nullptr, 0);
    xmlSchemaAttributeUsePtr use = addAttributeUse(b.ctxt, nullptr);
    xmlSchemaWildcardPtr any = addWildcard(b.ctxt, b.schema, XML_SCHEMA_TYPE_ANY, nullptr);
    xmlSchemaQNameRefPtr ref = newQNameRef(b.ctxt, XML_SCHEMA_TYPE_GROUP, X("g"), nullptr);
    ASSERT_TRUE(type && outer && seq && all && inner && attr && use && any && ref);
    // A content model pointing back at its own type through the term.
    type->content = outer;
    // The links form a ring: type, outer, sequence, inner and back to type. Below, inner also gets
    // outer as its next sibling, which closes a second ring.
    outer->term = seq;
    seq->firstParticle = inner;
    inner->term = type;
    inner->next = outer;
    use->declaration = attr;
    for (int i = 0; i < 3; i++) {
        auto *annot = static_cast<xmlSchemaAnnotPtr>(xmlMalloc(sizeof(xmlSchemaAnnot)));
        annot->next = nullptr;
        // The numbers 1 to 3 stand in for node addresses and mark the order of adding. They point
        // to nothing, so freeing an annotation must not touch its content.
        annot->content = reinterpret_cast<xmlNodePtr>(static_cast<intptr_t>(i + 1));
        // New annotations go to the end of the chain, so after three calls the third link holds
        // the value 3.
        addAnnotation(type, annot);
    }
    ASSERT_NE(type->annotations->next->next, nullptr);
    EXPECT_EQ(type->annotations->next->next->content, reinterpret_cast<xmlNodePtr>(3));
    type->attributeUses = itemListCreate();
    itemListAdd(type->attributeUses, use);
    // The type is listed among its own attribute uses, one more loop. The list belongs to the
    // type, while the records in it are left to the bucket.
    itemListAdd(type->attributeUses, type);
    EXPECT_EQ(b.bucket->globalComponents->nbItems, 1);
    // Nine records were made. The type was added as a top-level component and is the one global;
    // the other eight are local. The capacities 10 and 5 are the first allocations of the two
    // lists.
    EXPECT_EQ(b.bucket->localComponents->nbItems, 8);
    EXPECT_EQ(b.bucket->localComponents->sizeItems, 10);
    EXPECT_EQ(b.bucket->globalComponents->sizeItems, 5);
    // Pending: the type, the sequence (not the all group), the attribute.
    EXPECT_EQ(b.ctxt->construction->pendingComponents->nbItems, 3);
    // The fixture frees the bucket: each record once, whatever points where.
}

TEST_F(SchemaInternals, RedefinitionRecordsAndGroupLookup) {
    using namespace ostrel2::schemas;
    Building b;
    // While this flag is set, a top-level type is also recorded as a redefinition. The record goes
    // into the construction context's chain, and currentRedef points to it.
    b.ctxt->redefining = 1;
    xmlSchemaTypePtr t = addType(b.ctxt, b.schema, XML_SCHEMA_TYPE_SIMPLE, X("t"), X("urn:a"),
                                 nullptr, 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(b.ctxt->construction->firstRedefinition, nullptr);
    EXPECT_EQ(b.ctxt->construction->firstRedefinition->redefining, t);
    EXPECT_EQ(b.ctxt->currentRedef, b.ctxt->construction->firstRedefinition);
    b.ctxt->redefining = 0;
    // With the flag cleared, adding a type must not extend the chain, so the first record still
    // has no successor.
    xmlSchemaTypePtr local = addType(b.ctxt, b.schema, XML_SCHEMA_TYPE_SIMPLE, nullptr, nullptr,
                                     nullptr, 0);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(b.ctxt->construction->firstRedefinition->next, nullptr);

    // Group lookup: own namespace, then another namespace only through an
    // import table of two entries or more.
    xmlSchemaModelGroupDef own{};
    own.kind = XML_SCHEMA_TYPE_GROUP;
    xmlSchemaModelGroupDef foreign{};
    foreign.kind = XML_SCHEMA_TYPE_GROUP;
    b.schema->targetNamespace = X("urn:a");
    b.schema->groupTable = xmlHashCreate(2);
    xmlHashAddEntry(b.schema->groupTable, X("g"), &own);
    xmlSchema other{};
    other.groupTable = xmlHashCreate(2);
    xmlHashAddEntry(other.groupTable, X("g"), &foreign);
    xmlSchemaBucket otherBucket{};
    otherBucket.schema = &other;
    xmlSchemaBucket mainBucket{};
    b.schema->importTable = xmlHashCreate(2);
    xmlHashAddEntry(b.schema->importTable, X("urn:b"), &otherBucket);
    EXPECT_EQ(getGroup(b.schema, X("g"), X("urn:a")), &own);
    EXPECT_EQ(getGroup(b.schema, X("g"), X("urn:b")), nullptr);  // one entry only
    // The bucket is empty and its schema is null. It merely brings the import table to two
    // entries, and the lookup for 'urn:b' does not go through it.
    xmlHashAddEntry(b.schema->importTable, X("urn:a"), &mainBucket);
    EXPECT_EQ(getGroup(b.schema, X("g"), X("urn:b")), &foreign);
    EXPECT_EQ(getGroup(b.schema, nullptr, X("urn:b")), nullptr);
    EXPECT_EQ(getGroup(nullptr, X("g"), X("urn:b")), nullptr);
    xmlHashFree(b.schema->importTable, nullptr);
    // The pointer is cleared after the table is freed, because the destructor of Building frees
    // the schema and would otherwise free the table a second time.
    b.schema->importTable = nullptr;
    xmlHashFree(other.groupTable, nullptr);
}

// Checks the text for one small content model: two blanks per level, bounds printed only where
// they differ from 1, and a particle without a term.
TEST_F(SchemaInternals, ParticleDumpIndentsAndStops) {
    using namespace ostrel2::schemas;
    xmlSchemaElement e1{};
    e1.kind = XML_SCHEMA_TYPE_ELEMENT;
    e1.name = X("a");
    e1.targetNamespace = X("urn:x");
    xmlSchemaParticle inner{};
    inner.kind = XML_SCHEMA_TYPE_PARTICLE;
    inner.term = &e1;
    inner.minOccurs = 0;
    inner.maxOccurs = XML_SCHEMAS_MAX_OCCURS_UNBOUNDED;
    // This particle has no term. The dump must write a notice in its place and not follow the null
    // pointer.
    xmlSchemaParticle missing{};
    missing.kind = XML_SCHEMA_TYPE_PARTICLE;
    missing.minOccurs = 1;
    missing.maxOccurs = 1;
    inner.next = &missing;
    xmlSchemaModelGroup seq{};
    seq.kind = XML_SCHEMA_TYPE_SEQUENCE;
    seq.firstParticle = &inner;
    xmlSchemaParticle outer{};
    outer.kind = XML_SCHEMA_TYPE_PARTICLE;
    outer.term = &seq;
    outer.minOccurs = 1;
    outer.maxOccurs = 3;
    FILE *f = tmpfile();
    // Depth 1 gives two blanks before SEQUENCE, and its particles, one level deeper, get four. For
    // the outer particle minOccurs is 1 and is left out, while maxOccurs 3 appears as 'max: 3'.
    dumpParticle(&outer, f, 1);
    rewind(f);
    std::string out;
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(static_cast<char>(c));
    fclose(f);
    EXPECT_EQ(out, "  SEQUENCE max: 3\n    ELEM '{urn:x}a' min: 0 max: unbounded\n    MISSING "
                   "particle term\n");
}

}  // namespace
