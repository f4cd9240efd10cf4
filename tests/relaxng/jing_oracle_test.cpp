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

#include <ostrel2/relaxng.h>

#include "peer/java_runner.h"
#include "relaxng/relaxng_test_support.h"

namespace {

const char *kJingJars[] = {"/usr/share/java/jing.jar", "/usr/share/java/xercesImpl.jar",
                           "/usr/share/java/isorelax.jar"};

std::string jingClasspath() {
    std::string classpath;
    for (const char *jar : kJingJars) {
        if (!std::filesystem::exists(jar)) continue;
        if (!classpath.empty()) classpath += ":";
        classpath += jar;
    }
    return classpath;
}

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
    for (const auto &s : schemas) input += s + "\n";
    peertest::JavaRun run = peertest::runJava("JingOracle", input, "tests/relaxng/java", jingClasspath());
    std::vector<std::string> out;
    if (run.status != 0) {
        *why = run.reason;
        return out;
    }
    std::istringstream verdicts(run.output);
    std::string verdict;
    while (std::getline(verdicts, verdict)) out.push_back(verdict);
    return out;
}

class JingOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kJingJars[0])) GTEST_SKIP() << "skipped: jing is not installed";
        if (!peertest::haveJava()) GTEST_SKIP() << "skipped: no Java";
    }
};

TEST_F(JingOracle, CorrectSchemasAreAccepted) {
    std::vector<std::string> schemas = corpus("correct");
    ASSERT_FALSE(schemas.empty());
    std::string why;
    std::vector<std::string> verdicts = jingVerdicts(schemas, &why);
    ASSERT_EQ(verdicts.size(), schemas.size()) << why;
    size_t accepted = 0;
    for (size_t i = 0; i < schemas.size(); i++) {
        SCOPED_TRACE(schemas[i]);
        if (verdicts[i] != "accept") continue;
        accepted++;
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewParserCtxt(schemas[i].c_str()));
        EXPECT_NE(schema, nullptr);
        EXPECT_TRUE(rngtest::parserReports(errors).empty())
            << (errors.reports.empty() ? "" : errors.reports[0].message);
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
        if (verdicts[i] != "reject") continue;
        rejected++;
        testsupport::ErrorCapture errors;
        testsupport::GenericCapture generic;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewParserCtxt(schemas[i].c_str()));
        EXPECT_EQ(schema, nullptr);
        EXPECT_FALSE(rngtest::parserReports(errors).empty());
        xmlRelaxNGFree(schema);
    }
    EXPECT_EQ(rejected, schemas.size()) << "the corpus holds incorrect schemas only";
}

}  // namespace
