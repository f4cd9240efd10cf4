// The committed table file is what tools/gen_html.py writes from the DTDs,
// and the generator refuses DTDs that contradict the table design. Runs
// only where python3 and the DTD set are installed.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// The build supplies the source directory, so the tests do not depend on the directory they are
// started from.
const std::string kSource = OSTREL2_SOURCE_DIR;
const std::string kDtdDir = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224";

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool havePython() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

// Gives the generator's exit code, or -1 when the command did not exit normally, a value no exit
// code can take.
int runGenerator(const std::string &args) {
    std::string cmd = "python3 '" + kSource + "/tools/gen_html.py' " + args + " 2>/dev/null";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A skip in SetUp keeps the test body from running. loose.dtd stands for the whole DTD set.
class HtmlGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePython()) GTEST_SKIP() << "python3 is not installed";
        if (!exists(kDtdDir + "/loose.dtd")) GTEST_SKIP() << "the HTML 4.01 DTDs are not installed";
    }
};

TEST_F(HtmlGenerator, CommittedTablesAreReproduced) {
    EXPECT_EQ(runGenerator("--dtd-dir '" + kDtdDir + "' --check '" + kSource +
                           "/htmltables/html_tables.inc'"),
              0);
}

// A copy of the DTD set with one edit: the generator must stop and write
// nothing.
TEST_F(HtmlGenerator, RefusesDtdsThatContradictTheDesign) {
    // Each row replaces the text from by the text to in one file.
    const struct {
        const char *what, *file, *from, *to;
    } cases[] = {
        {"body loses onload", "strict.dtd", "onload          %Script;", "onlode          %Script;"},
        {"img becomes non-empty", "loose.dtd", "<!ELEMENT IMG - O EMPTY", "<!ELEMENT IMG - O (%inline;)*"},
        {"an entity goes", "HTMLspecial.ent", "<!ENTITY lt ", "<!ENTITY lx "},
        {"a block element goes", "loose.dtd", "| ADDRESS\">", "\">"},
    };
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/html-gen-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Copying the whole set again undoes the edit of the round before.
        ASSERT_EQ(std::system(("cp '" + kDtdDir + "'/* '" + dir + "'").c_str()), 0);
        std::ifstream in(kDtdDir + "/" + c.file);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        size_t at = s.find(c.from);
        // Without this check an installed DTD worded differently would be tested unedited.
        ASSERT_NE(at, std::string::npos);
        s.replace(at, std::strlen(c.from), c.to);
        // The temporary stream closes at the end of the statement, so the edit is on disk before
        // the generator reads it.
        std::ofstream(dir + "/" + c.file) << s;
        const std::string out = dir + "/out.inc";
        EXPECT_EQ(runGenerator("--dtd-dir '" + dir + "' --output '" + out + "'"), 2);
        EXPECT_FALSE(exists(out));
        // The unedited set is accepted.
        ASSERT_EQ(std::system(("cp '" + kDtdDir + "'/* '" + dir + "'").c_str()), 0);
        // Success on the unedited copy shows that the edit caused the refusal.
        EXPECT_EQ(runGenerator("--dtd-dir '" + dir + "' --output '" + out + "'"), 0);
        // The next round expects that no output file exists.
        std::remove(out.c_str());
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
