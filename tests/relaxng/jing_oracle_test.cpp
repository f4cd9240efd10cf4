// Agreement with jing (Debian's jing jar, through a driver of this test run
// in one JVM): every schema of the corpus of correct schemas that jing
// accepts is accepted here too. The corpus keeps to the built-in datatype
// library; the rejecting direction waits for the restriction checks.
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

TEST(JingOracle, CorrectSchemasAreAccepted) {
    std::string classpath;
    for (const char *jar : kJingJars) {
        if (!std::filesystem::exists(jar)) continue;
        if (!classpath.empty()) classpath += ":";
        classpath += jar;
    }
    if (!std::filesystem::exists(kJingJars[0])) GTEST_SKIP() << "skipped: jing is not installed";
    if (!peertest::haveJava()) GTEST_SKIP() << "skipped: no Java";

    std::filesystem::path dir = std::filesystem::path(OSTREL2_SOURCE_DIR) / "tests" / "relaxng" / "data" / "correct";
    std::vector<std::string> schemas;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".rng") schemas.push_back(entry.path().string());
    std::sort(schemas.begin(), schemas.end());
    ASSERT_FALSE(schemas.empty());
    std::string input;
    for (const auto &s : schemas) input += s + "\n";

    peertest::JavaRun run = peertest::runJava("JingOracle", input, "tests/relaxng/java", classpath);
    ASSERT_EQ(run.status, 0) << run.reason;
    std::istringstream verdicts(run.output);
    std::string verdict;
    size_t accepted = 0;
    for (const auto &path : schemas) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::getline(verdicts, verdict));
        if (verdict != "accept") continue;
        accepted++;
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewParserCtxt(path.c_str()));
        EXPECT_NE(schema, nullptr);
        EXPECT_TRUE(rngtest::parserReports(errors).empty())
            << (errors.reports.empty() ? "" : errors.reports[0].message);
        xmlRelaxNGFree(schema);
    }
    EXPECT_EQ(accepted, schemas.size()) << "the corpus holds correct schemas only";
}

}  // namespace
