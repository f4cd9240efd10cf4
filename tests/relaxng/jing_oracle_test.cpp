// Agreement with jing (Debian's jing jar, through a driver of this test run
// in one JVM): every schema of the corpus of correct schemas that jing
// accepts is accepted here too, and every schema of the corpus of incorrect
// ones (forbidden patterns, content types, attribute and interleave
// conflicts) that jing rejects is refused here too. The corpora keep to the
// built-in datatype library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/xmlreader.h>

#include "peer/java_runner.h"
#include "relaxng/jing_support.h"
#include "relaxng/relaxng_test_support.h"
#include "support/temp_folder.h"

namespace {

using rngtest::jingClasspath;

// Only files ending in .rng are taken, other files in the folder are passed over. Directory
// iteration has no set order, so the paths are sorted to give the same sequence on every run. A
// folder that does not exist makes the iterator throw, while one without schemas gives an empty
// list, which the callers have to refuse.
std::vector<std::string> corpus(const char *name) {
    std::filesystem::path dir = std::filesystem::path(OSTREL2_SOURCE_DIR) / "tests" / "relaxng" / "data" / name;
    std::vector<std::string> schemas;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".rng") schemas.push_back(entry.path().string());
    std::sort(schemas.begin(), schemas.end());
    return schemas;
}

// jing's verdicts ("accept" or "reject"), one per schema, in order.
std::vector<std::string> jingVerdicts(const std::vector<std::string> &schemas, std::string *why) {
    std::string input;
    // One path per line: the driver's answers are matched to the schemas by position alone.
    for (const auto &s : schemas) input += s + "\n";
    peertest::JavaRun run = peertest::runJava("JingOracle", input, "tests/relaxng/java", jingClasspath());
    std::vector<std::string> out;
    // A failed run gives an empty list and its reason in *why, which must not be null. The callers
    // notice it by comparing sizes, as their list of schemas is known to be non-empty.
    if (run.status != 0) {
        *why = run.reason;
        return out;
    }
    std::istringstream verdicts(run.output);
    std::string verdict;
    while (std::getline(verdicts, verdict)) out.push_back(verdict);
    return out;
}

// GTEST_SKIP in SetUp leaves the test body unrun, so the tests below can take jing and Java as
// present. It also returns from SetUp, so only the first missing tool is named.
class JingOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rngtest::haveJing()) GTEST_SKIP() << "skipped: jing is not installed";
        if (!peertest::haveJava()) GTEST_SKIP() << "skipped: no Java";
    }
};

TEST_F(JingOracle, CorrectSchemasAreAccepted) {
    std::vector<std::string> schemas = corpus("correct");
    // With no schemas both the size check and the final count would compare 0 with 0 and pass
    // without testing anything.
    ASSERT_FALSE(schemas.empty());
    std::string why;
    std::vector<std::string> verdicts = jingVerdicts(schemas, &why);
    // Has to come before the loop, which indexes verdicts by the position of the schema. A driver
    // that failed shows up here too, with its reason in the message.
    ASSERT_EQ(verdicts.size(), schemas.size()) << why;
    size_t accepted = 0;
    for (size_t i = 0; i < schemas.size(); i++) {
        SCOPED_TRACE(schemas[i]);
        // A schema jing does not accept is not tried here, but it is not forgotten: with 10
        // schemas and one of them rejected, accepted ends at 9 and the expectation after the loop
        // fails.
        if (verdicts[i] != "accept") continue;
        accepted++;
        // Made anew for each schema and before the parse, so that a report is charged to the
        // schema that caused it.
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewParserCtxt(schemas[i].c_str()));
        EXPECT_NE(schema, nullptr);
        // Loading is not enough: a schema that is built but comes with a parser report fails as
        // well.
        EXPECT_TRUE(rngtest::parserReports(errors).empty())
            << (errors.reports.empty() ? "" : errors.reports[0].message);
        // The checks above are EXPECT and not ASSERT, so that a failure still reaches this call
        // and the remaining schemas are tried.
        xmlRelaxNGFree(schema);
    }
    EXPECT_EQ(accepted, schemas.size()) << "the corpus holds correct schemas only";
}

TEST_F(JingOracle, IncorrectSchemasAreRefused) {
    std::vector<std::string> schemas = corpus("incorrect");
    ASSERT_FALSE(schemas.empty());
    std::string why;
    std::vector<std::string> verdicts = jingVerdicts(schemas, &why);
    ASSERT_EQ(verdicts.size(), schemas.size()) << why;
    size_t rejected = 0;
    for (size_t i = 0; i < schemas.size(); i++) {
        SCOPED_TRACE(schemas[i]);
        // The mirror of the test above: a schema jing lets through is skipped here and makes the
        // count after the loop fall short.
        if (verdicts[i] != "reject") continue;
        rejected++;
        testsupport::ErrorCapture errors;
        testsupport::GenericCapture generic;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewParserCtxt(schemas[i].c_str()));
        EXPECT_EQ(schema, nullptr);
        // A refusal must also be explained: a null schema without any parser report fails.
        EXPECT_FALSE(rngtest::parserReports(errors).empty());
        // Matters when the schema was accepted against expectation; the failed check above does
        // not leave the loop.
        xmlRelaxNGFree(schema);
    }
    EXPECT_EQ(rejected, schemas.size()) << "the corpus holds incorrect schemas only";
}

// Instance verdicts: jing, the tree validator and validation in the pull
// reader agree on valid and invalid documents over the common pattern
// kinds.
TEST_F(JingOracle, InstanceVerdictsAgree) {
    // Starts with a space because it is appended straight after a tag name or an attribute, as in
    // <element name='r' xmlns='...'>.
    const std::string ns = " xmlns='http://relaxng.org/ns/structure/1.0'";
    struct Pair {
        std::string schema;
        std::vector<std::string> instances;
    };
    // No expected verdicts are written down, jing supplies them. The instances probe both sides of
    // each pattern: with a and b interleaved, <b/><a/> fits as well as <a/><b/>, but <a/> alone
    // lacks b. In the list schema a comment splits the text into "1 1" and " 1", which still has
    // to read as three tokens.
    const std::vector<Pair> pairs = {
        {"<element name='r'" + ns +
             "><oneOrMore><element name='a'><empty/></element></oneOrMore></element>",
         {"<r><a/></r>", "<r/>", "<r><a/><a><x/></a></r>", "<r>t<a/></r>"}},
        {"<element name='r'" + ns +
             "><interleave><element name='a'><empty/></element><element name='b'><empty/>"
             "</element></interleave></element>",
         {"<r><b/><a/></r>", "<r><a/><b/></r>", "<r><b/><c/><a/></r>", "<r><a/></r>"}},
        {"<element name='r'" + ns +
             "><interleave><attribute name='x'><text/></attribute><element name='a'><empty/>"
             "</element></interleave></element>",
         {"<r x='1'><a/></r>", "<r><a/></r>", "<r x='1'/>"}},
        {"<element name='r'" + ns +
             "><choice><element name='a'><empty/></element><group><element name='b'><empty/>"
             "</element><element name='c'><empty/></element></group></choice></element>",
         {"<r><a/></r>", "<r><b/><c/></r>", "<r><b/></r>", "<r><d/></r>"}},
        {"<element name='r'" + ns + "><list><oneOrMore><value>1</value></oneOrMore></list></element>",
         {"<r>1 1<!-- c --> 1</r>", "<r>1 2</r>", "<r/>"}},
        {"<element name='r'" + ns + "><value>a b</value></element>",
         {"<r> a  b </r>", "<r>ab</r>"}},
        {"<element name='r'" + ns +
             "><optional><attribute name='x'/></optional><mixed><zeroOrMore><element name='a'>"
             "<text/></element></zeroOrMore></mixed></element>",
         {"<r x='1'>t<a>u</a>v</r>", "<r y='1'/>", "<r><a><b/></a></r>"}},
        {"<element name='r'" + ns +
             "><element name='a'><choice><attribute name='q'/><element name='b'><empty/>"
             "</element></choice></element></element>",
         {"<r><a q='1'/></r>", "<r><a><b/></a></r>", "<r><a/></r>", "<r><a q='1'><b/></a></r>"}},
        {"<element name='r'" + ns +
             "><element name='a'><attribute name='x'><data type='token'/></attribute><empty/>"
             "</element><element name='b'><empty/></element></element>",
         {"<r><a x='1'/><b/></r>", "<r><a/><b/></r>", "<r><a x='1'/>t<b/></r>",
          "<r><a x='1' y='2'/><b/></r>", "<r><a x='1'/></r>"}},
        {"<element name='r'" + ns +
             "><zeroOrMore><element name='a'><interleave><text/><element name='b'><empty/>"
             "</element><optional><element name='c'><text/></element></optional></interleave>"
             "</element></zeroOrMore></element>",
         {"<r><a>t<c>u</c>v<b/></a><a><b/></a></r>", "<r><a><c/></a></r>",
          "<r><a><b/><b/></a></r>", "<r><a><b><c/></b></a></r>"}},
        {"<grammar" + ns +
             "><start><element name='r'><ref name='e'/></element></start><define name='e'>"
             "<zeroOrMore><element name='e'><ref name='e'/></element></zeroOrMore></define>"
             "</grammar>",
         {"<r><e><e/><e><e/></e></e></r>", "<r><e><f/></e></r>"}},
    };
    testsupport::ScratchFolder dir("rng-oracle");
    ASSERT_FALSE(dir.path().empty());
    std::string input;
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pairs.size(); i++) {
        std::string schemaFile = dir.file("s" + std::to_string(i) + ".rng");
        testsupport::writeFile(schemaFile, pairs[i].schema);
        for (size_t j = 0; j < pairs[i].instances.size(); j++) {
            std::string instFile = dir.file("s" + std::to_string(i) + "-" + std::to_string(j) + ".xml");
            testsupport::writeFile(instFile, pairs[i].instances[j]);
            // Grows in step with the input lines, so verdict k belongs to files[k].
            files.emplace_back(schemaFile, instFile);
            // A tab and an instance path after the schema ask the same driver for a verdict on the
            // document, where the tests above send the schema path alone.
            input += schemaFile + "\t" + instFile + "\n";
        }
    }
    peertest::JavaRun run = peertest::runJava("JingOracle", input, "tests/relaxng/java", jingClasspath());
    ASSERT_EQ(run.status, 0) << run.reason;
    std::istringstream lines(run.output);
    std::vector<std::string> verdicts;
    std::string line;
    while (std::getline(lines, line)) verdicts.push_back(line);
    ASSERT_EQ(verdicts.size(), files.size());
    for (size_t k = 0; k < files.size(); k++) {
        SCOPED_TRACE(testsupport::readFile(files[k].first) + " / " +
                     testsupport::readFile(files[k].second));
        // If jing refused the schema there would be no instance verdict to compare with.
        ASSERT_NE(verdicts[k], "reject");
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewParserCtxt(files[k].first.c_str()));
        ASSERT_NE(schema, nullptr);
        xmlDocPtr doc = xmlReadFile(files[k].second.c_str(), nullptr, 0);
        ASSERT_NE(doc, nullptr);
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
        // Zero means valid; anything else, an internal error included, counts as invalid.
        EXPECT_EQ(xmlRelaxNGValidateDoc(v, doc) == 0 ? "valid" : "invalid", verdicts[k]);
        xmlRelaxNGFreeValidCtxt(v);
        xmlTextReaderPtr reader = xmlReaderForFile(files[k].second.c_str(), nullptr, 0);
        ASSERT_NE(reader, nullptr);
        // Invalid instances are expected here, so their reports are swallowed.
        xmlTextReaderSetStructuredErrorHandler(reader, [](void *, xmlErrorPtr) {}, nullptr);
        // The schema has to be attached before the first read, or the start of the document would
        // go unchecked.
        ASSERT_EQ(xmlTextReaderRelaxNGSetSchema(reader, schema), 0);
        int ret;
        // Read gives 1 for each node, 0 at the end and a negative value on failure. The nodes
        // themselves are of no interest, the loop only drives the validation.
        while ((ret = xmlTextReaderRead(reader)) == 1) {
        }
        // A document that breaks the schema must still be read to its end; only a parse failure
        // may stop the reader.
        EXPECT_EQ(ret, 0);
        // Asked after the whole document, since missing content is known only at an end tag:
        // <r><a/></r> lacks its b no sooner than at </r>.
        EXPECT_EQ(xmlTextReaderIsValid(reader) == 1 ? "valid" : "invalid", verdicts[k]) << "reader";
        xmlFreeTextReader(reader);
        xmlFreeDoc(doc);
        // Freed last, as the validation context and the reader both worked with this schema.
        xmlRelaxNGFree(schema);
    }
}

}  // namespace
