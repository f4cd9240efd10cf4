// DTD validation while reading against the JDK's validating
// DocumentBuilder: over the table of valid and invalid documents, a reader
// with DTD validation read to the end gives the JDK's verdict.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "peer/java_runner.h"
#include "support/dtd_cases.h"
#include "support/temp_folder.h"

namespace {

// Writes every document of the table to a scratch folder, has the Java program judge the files by
// path, then reads the same files with the validating reader. Verdicts are matched to the table by
// position, one output line per case.
void quiet(void *, const char *, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// 1 valid, 0 invalid, -1 when the read failed.
int readerVerdict(const std::string &path) {
    xmlTextReaderPtr r = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_DTDVALID);
    if (r == nullptr) return -1;
    xmlTextReaderSetErrorHandler(r, quiet, nullptr);
    int ret;
    // Validity is asked for only after the whole document is read, since some checks, such as
    // IDREF targets, are settled at its end.
    while ((ret = xmlTextReaderRead(r)) == 1) {
    }
    const int valid = ret == 0 ? xmlTextReaderIsValid(r) : -1;
    xmlFreeTextReader(r);
    return valid;
}

TEST(ReaderDtdOracle, VerdictsMatchTheJdk) {
    testsupport::ScratchFolder folder("ostrel2-reader-dtd-oracle");
    ASSERT_FALSE(folder.path().empty());
    std::string input;
    for (const testsupport::DtdCase &c : testsupport::kDtdCases) {
        const std::string path = folder.file(std::string(c.name) + ".xml");
        testsupport::writeFile(path, c.doc);
        input += path + "\n";
    }
    peertest::JavaRun run = peertest::runJava("DtdVerdictOracle", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;
    std::vector<std::string> verdicts;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) verdicts.push_back(line);
    // Keeps verdicts[i++] below within range.
    ASSERT_EQ(verdicts.size(), std::size(testsupport::kDtdCases));
    size_t i = 0;
    for (const testsupport::DtdCase &c : testsupport::kDtdCases) {
        SCOPED_TRACE(c.name);
        const std::string &jdk = verdicts[i++];
        const int ours = readerVerdict(folder.file(std::string(c.name) + ".xml"));
        // The table's own expectation is checked against the JDK first, so a wrong entry shows up
        // apart from a wrong reader.
        EXPECT_EQ(jdk, c.valid ? "valid" : "invalid");
        // A failed read becomes "error", which matches neither word of the table.
        EXPECT_EQ(ours == 1 ? "valid" : ours == 0 ? "invalid" : "error", jdk);
    }
}

}  // namespace
