// Schemas spread over files: include with overrides (through div and
// nested includes), externalRef with namespace inheritance, recursion,
// failed loads, the bound on loaded documents, standard input never read,
// and allocation failures over a load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <ostrel2/io.h>
#include <ostrel2/relaxng.h>

#include "relaxng/relaxng_test_support.h"
#include "support/alloc_sweep.h"
#include "support/temp_folder.h"

using rngtest::Seen;

namespace {

// The leading blank lets this be spliced straight after a tag name or an attribute, as in
// "<grammar" + NS + ">". As a default namespace it also covers the unprefixed children, so one use
// on the root is enough for each document.
const std::string NS = " xmlns='http://relaxng.org/ns/structure/1.0'";

// The folder is a member, so each test gets its own and file names such as main.rng can be reused
// between tests without clashing.
class Files : public rngtest::RngMemoryChecked {
protected:
    void SetUp() override {
        // The base set-up has to run first, since overriding SetUp would otherwise drop it. A
        // fatal failure on the folder check keeps the test body from running, so no test writes to
        // a path built from an empty folder name.
        rngtest::RngMemoryChecked::SetUp();
        ASSERT_FALSE(folder_.path().empty());
    }
    // Writes one schema into the test's folder and returns its full path, the form the reports
    // quote. Files put here can name each other by bare file name, because an href is resolved
    // against the file that holds it.
    std::string put(const std::string &name, const std::string &text) {
        std::string path = folder_.file(name);
        testsupport::writeFile(path, text);
        return path;
    }
    // The schema belongs to the caller, who passes it to xmlRelaxNGFree; it is null when the parse
    // failed.
    xmlRelaxNGPtr parseFile(const std::string &path) {
        return rngtest::parseWith(xmlRelaxNGNewParserCtxt(path.c_str()));
    }
    testsupport::ScratchFolder folder_{"ostrel2-rng"};
};

// The schema file sits in a scratch folder, so its path can't be part of a fixed expected text.
// With "RelaxNG: x\n<grammar>" the newline is at index 10 and the result starts at index 11,
// "<grammar>".
std::string dump(xmlRelaxNGPtr schema) {
    std::string out = rngtest::captureDump(xmlRelaxNGDump, schema);
    // Drop the first line, which names the schema file.
    size_t nl = out.find('\n');
    // A dump without any newline is returned whole, so a comparison that fails still shows what
    // was written.
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

// The define to replace is two includes away: main.rng overrides a, middle.rng only passes the
// include on, and inner.rng holds the original a along with the start that refers to it.
TEST_F(Files, OverridesInsideDivReachNestedIncludes) {
    put("inner.rng", "<grammar" + NS + "><start><ref name='a'/></start>"
        "<define name='a'><element name='orig'><empty/></element></define></grammar>");
    put("middle.rng", "<grammar" + NS + "><include href='inner.rng'/>"
        "<define name='b'><element name='b'><empty/></element></define></grammar>");
    // The override has no combine attribute, and the test expects no report. That shows the
    // original a is replaced: two defines of a kept side by side would need a combine. The
    // override refers to b from middle.rng, so names must also resolve across the files.
    std::string main = put("main.rng", "<grammar" + NS + "><include href='middle.rng'><div>"
        "<define name='a'><element name='over'><ref name='b'/></element></define></div></include>"
        "</grammar>");
    testsupport::ErrorCapture errors;
    xmlRelaxNGPtr schema = parseFile(main);
    EXPECT_TRUE(rngtest::parserReports(errors).empty());
    ASSERT_NE(schema, nullptr);
    // The element orig must not appear. Each ref is printed with the define it resolved to, so the
    // text proves both that start reaches the new a and that a reaches b.
    EXPECT_EQ(dump(schema),
              "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\">\n<start>\n"
              "<ref name=\"a\">\n<define name=\"a\">\n<element>\n<name ns=\"\">over</name>\n"
              "<ref name=\"b\">\n<define name=\"b\">\n<element>\n<name ns=\"\">b</name>\n<empty/>\n"
              "</element>\n</define>\n</ref>\n</element>\n</define>\n</ref>\n</start>\n</grammar>\n");
    xmlRelaxNGFree(schema);
}

TEST_F(Files, IncludeReports) {
    // Has a define a but no start, so overriding either z or start finds nothing to replace.
    put("plain.rng", "<grammar" + NS + "><define name='a'><empty/></define></grammar>");
    put("notgrammar.rng", "<element name='x'" + NS + "><empty/></element>");
    // The reports carry the resolved path and not the href as written, so the expected texts are
    // built from the folder at run time.
    std::string dir = folder_.path() + "/";
    struct IncludeCase {
        const char *label;
        std::string include;
        std::vector<Seen> reports;
    };
    // Reports are compared in order. A load failure gives the cause first and then the failed
    // include. An override without a counterpart is reported but still read as grammar content: in
    // start_missing the extra start meets the one in the main file, and neither has a combine,
    // hence the second report.
    const IncludeCase cases[] = {
        {"define_missing", "<include href='plain.rng'><define name='z'><empty/></define></include>",
         {{XML_RNGP_DEFINE_MISSING, "xmlRelaxNG: include " + dir +
                                        "plain.rng has a define z but not the included grammar\n"}}},
        {"start_missing", "<include href='plain.rng'><start><empty/></start></include>",
         {{XML_RNGP_START_MISSING,
           "xmlRelaxNG: include " + dir + "plain.rng has a start but not the included grammar\n"},
          {XML_RNGP_NEED_COMBINE, "Some <start> element miss the combine attribute\n"}}},
        {"define_without_name", "<include href='plain.rng'><define><empty/></define></include>",
         {{XML_RNGP_NAME_MISSING, "xmlRelaxNG: include " + dir + "plain.rng has define without name\n"},
          {XML_RNGP_DEFINE_NAME_MISSING, "define has no name\n"}}},
        {"root_not_grammar", "<include href='notgrammar.rng'/>",
         {{XML_RNGP_GRAMMAR_MISSING,
           "xmlRelaxNG: included document " + dir + "notgrammar.rng root is not a grammar\n"},
          {XML_RNGP_INCLUDE_FAILURE, "Failed to load include " + dir + "notgrammar.rng\n"}}},
        {"missing_file", "<include href='absent.rng'/>",
         {{XML_RNGP_PARSE_ERROR, "xmlRelaxNG: could not load " + dir + "absent.rng\n"},
          {XML_RNGP_INCLUDE_FAILURE, "Failed to load include " + dir + "absent.rng\n"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The main file has a valid start of its own, so the include is the sole source of
        // reports. The label doubles as the file name, so labels must stay unique and differ from
        // plain and notgrammar.
        std::string main = put(std::string(c.label) + ".rng",
                               "<grammar" + NS + "><start><element name='r'><empty/></element></start>" +
                                   c.include + "</grammar>");
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = parseFile(main);
        EXPECT_EQ(schema, nullptr);
        EXPECT_EQ(rngtest::parserReports(errors), c.reports);
        // The null check above doesn't stop the test, so a schema returned by mistake is still
        // freed here and doesn't add a leak to the failure.
        xmlRelaxNGFree(schema);
    }
}

// The file is found again while it is still being included, so the load is refused instead of
// descending forever.
TEST_F(Files, SelfIncludeIsARecursion) {
    std::string self = put("self.rng", "<grammar" + NS + "><include href='self.rng'/>"
                                          "<start><element name='r'><empty/></element></start></grammar>");
    testsupport::ErrorCapture errors;
    xmlRelaxNGPtr schema = parseFile(self);
    EXPECT_EQ(schema, nullptr);
    std::vector<Seen> seen = rngtest::parserReports(errors);
    // Further reports may follow the first two, so only a minimum is asked for. The check is fatal
    // because the next lines index the vector.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Seen{XML_RNGP_INCLUDE_RECURSE, "Detected an Include recursion for " + self + "\n"}));
    EXPECT_EQ(seen[1], (Seen{XML_RNGP_INCLUDE_FAILURE, "Failed to load include " + self + "\n"}));
}

TEST_F(Files, ExternalRefInheritsNsAndKeepsItsOwnDefines) {
    // The external grammar's define a is its own: the referencing grammar's
    // define of the same name does not capture its references.
    put("ext.rng", "<grammar" + NS + "><start><ref name='a'/></start>"
        "<define name='a'><element name='inner'><empty/></element></define></grammar>");
    // This is the only ns attribute in the two files. The names r, outer and inner must all come
    // out with urn:m, inner because the external file sets no ns that would take its place.
    std::string main = put("main.rng", "<grammar" + NS + " ns='urn:m'><start><element name='r'>"
        "<ref name='a'/><externalRef href='ext.rng'/></element></start>"
        "<define name='a'><element name='outer'><empty/></element></define></grammar>");
    testsupport::ErrorCapture errors;
    xmlRelaxNGPtr schema = parseFile(main);
    EXPECT_TRUE(rngtest::parserReports(errors).empty());
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(dump(schema),
              "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\">\n<start>\n<element>\n"
              "<name ns=\"urn:m\">r</name>\n<ref name=\"a\">\n<define name=\"a\">\n"
              "<element>\n<name ns=\"urn:m\">outer</name>\n<empty/>\n</element>\n</define>\n</ref>\n"
              "<externalRef><ref name=\"a\">\n<define name=\"a\">\n<element>\n"
              "<name ns=\"urn:m\">inner</name>\n<empty/>\n</element>\n</define>\n</ref>\n"
              "</externalRef>\n</element>\n</start>\n</grammar>\n");
    xmlRelaxNGFree(schema);
}

TEST_F(Files, ExternalRefRecursionAndFailures) {
    // The first load of loop.rng from main.rng is legitimate; the reference inside it to itself is
    // the one that must be refused.
    std::string loop = put("loop.rng", "<element name='l'" + NS + "><externalRef href='loop.rng'/></element>");
    std::string main = put("main.rng", "<element name='r'" + NS + "><externalRef href='loop.rng'/></element>");
    testsupport::ErrorCapture errors;
    EXPECT_EQ(parseFile(main), nullptr);
    std::vector<Seen> seen = rngtest::parserReports(errors);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Seen{XML_RNGP_EXTERNALREF_RECURSE, "Detected an externalRef recursion for " + loop + "\n"}));
    EXPECT_EQ(seen[1], (Seen{XML_RNGP_EXTERNAL_REF_FAILURE, "Failed to load externalRef " + loop + "\n"}));

    // Without this the recursion reports above would still be in the list, and the exact
    // comparison below would fail.
    errors.clear();
    std::string absent = folder_.path() + "/absent.rng";
    std::string bad = put("bad.rng", "<element name='r'" + NS + "><externalRef href='absent.rng'/><empty/></element>");
    EXPECT_EQ(parseFile(bad), nullptr);
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<Seen>{{XML_RNGP_PARSE_ERROR, "xmlRelaxNG: could not load " + absent + "\n"},
                                 {XML_RNGP_EXTERNAL_REF_FAILURE, "Failed to load externalRef " + absent + "\n"}}));
}

// A schema that can't be opened at the top level gives a single report with the xmlRelaxNGParse
// prefix. The missing include and externalRef targets in the tests above give two, the first with
// the xmlRelaxNG prefix.
TEST_F(Files, MissingSchemaFile) {
    std::string absent = folder_.path() + "/none.rng";
    testsupport::ErrorCapture errors;
    EXPECT_EQ(parseFile(absent), nullptr);
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<Seen>{{XML_RNGP_PARSE_ERROR, "xmlRelaxNGParse: could not load " + absent + "\n"}}));
}

// Counts the documents opened from the test's folder; matches nothing, so
// the usual back-ends serve them.
int opened = 0;
// The match callback receives only a file name and no user data, so its prefix and counter have to
// live outside the test. Set the prefix before registering: an empty one would count every name.
std::string openedPrefix;
int countOpens(const char *filename) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. With the prefix "/d/x", "/d/x/f0.rng" counts and "/e/d/x" doesn't.
    if (filename != nullptr && std::string(filename).rfind(openedPrefix, 0) == 0) opened++;
    return 0;
}

TEST_F(Files, LoadsAreBoundedPerParse) {
    // Twenty files, each referring twice to the next: without a bound the
    // parse would open about 2^20 documents.
    const int n = 20;
    for (int i = 0; i < n; i++) {
        std::string next = "f" + std::to_string(i + 1) + ".rng";
        put("f" + std::to_string(i) + ".rng",
            "<element name='e" + std::to_string(i) + "'" + NS + "><externalRef href='" + next +
                "'/><externalRef href='" + next + "'/></element>");
    }
    // The loop writes f0 to f19, and f19 refers to f20. This last file ends the chain, so no
    // reference is left dangling and a missing file can't be what stops the parse.
    put("f" + std::to_string(n) + ".rng", "<element name='last'" + NS + "><empty/></element>");
    openedPrefix = folder_.path();
    opened = 0;
    // The other three callbacks can be null because countOpens returns 0 for each name, so this
    // entry is never chosen to open anything.
    ASSERT_GE(xmlRegisterInputCallbacks(countOpens, nullptr, nullptr, nullptr), 0);
    testsupport::ErrorCapture errors;
    xmlRelaxNGPtr schema = parseFile(folder_.file("f0.rng"));
    // Popped right after the parse, before any check, so the counter is gone whatever the checks
    // find. It takes off the newest entry, so nothing else may be registered in between.
    xmlPopInputCallbacks();
    EXPECT_EQ(schema, nullptr);
    // Allows ten opens beyond 1001. The lower limit on the next line rules out a parse that gave
    // up on the first few files and so passed for the wrong reason.
    EXPECT_LE(opened, 1001 + 10);
    EXPECT_GT(opened, 100);
    EXPECT_TRUE(errors.has(XML_FROM_RELAXNGP, XML_RNGP_PARSE_ERROR));
    xmlRelaxNGFree(schema);
}

TEST_F(Files, DashNeverMeansStandardInput) {
    // Standard input becomes a pipe that nobody writes: reading it would
    // block the parse for good.
    int fds[2];
    // The write end stays open until the parse is over. If it were closed, a read would return end
    // of file at once and a parse that did read standard input would go unnoticed.
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    const std::string text = "<grammar" + NS + "><start><element name='r'><empty/></element></start>"
                             "<include href='-'/></grammar>";
    testsupport::ErrorCapture errors;
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    // Standard input is put back before the checks, so later tests in the process get the real one
    // even if this test fails.
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<Seen>{{XML_RNGP_PARSE_ERROR, "xmlRelaxNG: could not load ./-\n"},
                                 {XML_RNGP_INCLUDE_FAILURE, "Failed to load include ./-\n"}}));
}

TEST_F(Files, IncludeTransmitsNs) {
    put("inc.rng", "<grammar" + NS + "><start><element name='i'><empty/></element></start></grammar>");
    // The ns stands on the include element, not on either grammar, and must still reach the
    // element name i in the included file.
    std::string main = put("main.rng", "<grammar" + NS + "><include href='inc.rng' ns='urn:i'/></grammar>");
    xmlRelaxNGPtr schema = parseFile(main);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(dump(schema),
              "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\">\n<start>\n<element>\n"
              "<name ns=\"urn:i\">i</name>\n<empty/>\n</element>\n</start>\n</grammar>\n");
    xmlRelaxNGFree(schema);
}

TEST_F(Files, EveryFailedAllocationFailsCleanly) {
    put("inc.rng", "<grammar" + NS + "><define name='a'><element name='a'><text/></element></define>"
        "<start><ref name='a'/></start></grammar>");
    put("ext.rng", "<element name='x'" + NS + "><data type='token'/></element>");
    std::string main = put("main.rng", "<grammar" + NS + "><include href='inc.rng'>"
        "<define name='a'><element name='b'><interleave><externalRef href='ext.rng'/>"
        "<attribute name='t'><value type='string'>v</value></attribute></interleave></element></define>"
        "</include></grammar>");
    xmlRelaxNGPtr schema = nullptr;
    bool done = testsupport::sweepAllocationFailures(
        4000,
        [&] {
            schema = parseFile(main);
            // Freed inside the run, so that the live count checked afterwards takes in the
            // schema's own memory.
            xmlRelaxNGFree(schema);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            // A run in which no allocation failed must yield a schema. The pointer is already
            // freed by then and may only be compared with null. When a failure was triggered the
            // result is left open, but nothing may remain allocated.
            if (!run.triggered) {
                EXPECT_NE(schema, nullptr);
            }
            EXPECT_EQ(run.live, 0);
        });
    EXPECT_TRUE(done);
}

}  // namespace
