// The shell loop driven by a scripted reader: prompts, the cutting of
// command lines, leaving, the three output places, the content
// replacement of "set", ownership of documents, and walks over a tree a
// million levels deep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "debug/debug_test_support.h"
#include "debug/shell_test_support.h"
#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"

namespace {

using debugtest::parse;
using shelltest::ScriptedShell;
using shelltest::Turn;
using testsupport::OwnedDoc;
using testsupport::X;

// The datatype registry of RELAX NG is made on first use and kept: made
// before the blocks are counted.
class ShellLoop : public testsupport::MemoryCheckedNoCatalogs {
protected:
    // The base SetUp comes last because the type registry has to exist before it starts counting;
    // made later, the registry would be charged to the first test that uses RELAX NG. The static
    // makes the call happen once per process.
    void SetUp() override {
        static const bool typesReady = xmlRelaxNGInitTypes() == 0;
        ASSERT_TRUE(typesReady);
        MemoryCheckedNoCatalogs::SetUp();
    }
};

// The turn in which the reader reports the end of input carries a prompt too, so a run of n lines
// that is not left early gives n + 1 prompts.
std::vector<std::string> prompts(const std::vector<Turn> &turns) {
    std::vector<std::string> out;
    for (const Turn &t : turns) out.push_back(t.prompt);
    return out;
}

constexpr const char *kDoc =
    "<r xmlns:p='urn:p'><p:e>one</p:e><b>two</b><b>three</b></r>";

// A command's effect on the current node shows in the prompt of the turn after it: "cd //p:e" is
// turn 1, and "p:e > " is the prompt of turn 2. The first command, setrootns, makes the prefix p
// known to XPath from the declarations on the root.
TEST_F(ShellLoop, PromptNamesTheCurrentNode) {
    OwnedDoc doc = parse(kDoc);
    auto turns = ScriptedShell::run(doc.get(), "doc.xml",
                                    {"setrootns", "cd //p:e", "cd text()", "cd /r/b[1]/",
                                     "cd /r/namespace::p", "ls", "cd", "cd /r/", "cd /r",
                                     "cd /r/@none"});
    // Ten lines give eleven prompts. The refused namespace node leaves "? > " until a bare cd
    // returns to the document, while the empty node set of the last cd leaves r current.
    EXPECT_EQ(prompts(turns),
              (std::vector<std::string>{"/ > ", "/ > ", "p:e > ", "text > ", "b > ", "? > ",
                                        "? > ", "/ > ", "r > ", "r > ", "r > "}));
    EXPECT_EQ(turns[4].generic, "cannot cd to namespace\n");
    EXPECT_EQ(turns[5].out, "NULL\n") << "no current node after a refused cd";
    EXPECT_EQ(turns[9].generic, "/r/@none is a 0 Node Set\n");
    EXPECT_TRUE(turns.back().ended);
}

// The second cd starts from the attribute itself: ".." leads from p:a to its element r, and "@b"
// from there to the other attribute.
TEST_F(ShellLoop, PromptOfAPrefixedAttribute) {
    OwnedDoc doc = parse("<r xmlns:p='urn:p' p:a='1' b='2'/>");
    auto turns =
        ScriptedShell::run(doc.get(), "doc.xml", {"setns p=urn:p", "cd //@p:a", "cd ../@b"});
    EXPECT_EQ(prompts(turns), (std::vector<std::string>{"/ > ", "/ > ", "p:a > ", "b > "}));
}

TEST_F(ShellLoop, NamesLongerThanThePromptAreCut) {
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    std::string name(700, 'n');
    xmlDocSetRootElement(doc.get(), xmlNewDocNode(doc.get(), nullptr, X(name), nullptr));
    auto turns = ScriptedShell::run(doc.get(), "doc.xml", {"cd /*"});
    ASSERT_EQ(turns.size(), 2u);
    // The cut applies to the whole prompt, not to the name alone: 700 bytes of name fill all 499
    // places, and the closing " > " is lost.
    EXPECT_EQ(turns[1].prompt, name.substr(0, 499));
}

TEST_F(ShellLoop, CommandLinesAreCutIntoWordAndArgument) {
    OwnedDoc doc = parse(kDoc);
    std::string sum;
    for (int i = 0; i < 250; i++) sum += "1+";
    // The ones stand at the even offsets 0, 2, ... 398, so a cut after 399 bytes ends on a digit
    // and the rest is still a valid sum. A cut of even length would end on "+" and give a syntax
    // error instead of 200.
    sum += "1";  // 501 bytes: the first 399 hold 200 ones
    std::string longWord(120, 'w');
    auto turns = ScriptedShell::run(doc.get(), "doc.xml",
                                    {"", "  \t ", " \t xpath \t count(//b) \r\n", "xpath " + sum,
                                     longWord + " arg", "xpath\tcount(//b)\n  trailing",
                                     "grep  two", "grep wo  "});
    ASSERT_EQ(turns.size(), 9u);
    EXPECT_EQ(turns[0].out + turns[1].out + turns[0].generic + turns[1].generic, "")
        << "blank lines do nothing";
    EXPECT_EQ(turns[2].out, "Object is a number : 2\n");
    EXPECT_EQ(turns[3].out, "Object is a number : 200\n");
    // The command word has its own, shorter limit: 99 of the 120 bytes are kept, and what is left
    // over is not run as a second command.
    EXPECT_EQ(turns[4].generic, "Unknown command " + longWord.substr(0, 99) + "\n");
    EXPECT_EQ(turns[5].out, "Object is a number : 2\n") << "the argument ends at a line feed";
    // For a text node grep prints the path of the element that holds it, here the first b, and not
    // a path ending in text().
    EXPECT_EQ(turns[6].out, "/r/b[1] : t--        3 two\n") << "blanks before the argument go";
    EXPECT_EQ(turns[7].out, "") << "blanks after it stay: \"wo  \" is not found";
}

// "exitnow" and "Exit" show that the word must match whole and in its exact case. Leaving does not
// call the reader again, so there is no closing turn: three turns although four lines were given.
TEST_F(ShellLoop, LeavingAndUnknownWords) {
    OwnedDoc doc = parse(kDoc);
    for (const char *word : {"exit", "quit", "bye"}) {
        SCOPED_TRACE(word);
        auto turns = ScriptedShell::run(doc.get(), "doc.xml", {"exitnow", "Exit", word, "pwd"});
        ASSERT_EQ(turns.size(), 3u) << "nothing is read after leaving";
        EXPECT_EQ(turns[0].generic, "Unknown command exitnow\n");
        EXPECT_EQ(turns[1].generic, "Unknown command Exit\n");
        EXPECT_EQ(turns[2].out + turns[2].generic, "");
    }
}

// Empty turns prove that the reader was not called even once, since a call at the end of input
// would be recorded too. The last call goes to xmlShell directly because ScriptedShell::run passes
// its own reader each time; it only has to return.
TEST_F(ShellLoop, NothingRunsWithoutDocumentNameOrReader) {
    OwnedDoc doc = parse(kDoc);
    auto turns = ScriptedShell::run(nullptr, "doc.xml", {"pwd"});
    EXPECT_TRUE(turns.empty());
    turns = ScriptedShell::run(doc.get(), nullptr, {"pwd"});
    EXPECT_TRUE(turns.empty());
    xmlShell(doc.get(), "doc.xml", nullptr, nullptr);
}

TEST_F(ShellLoop, NoOutputStreamMeansStandardOutput) {
    OwnedDoc doc = parse(kDoc);
    // The last argument gives the shell a NULL stream, and Turn::out is then filled from the
    // captured standard output. Messages about a refused cd still go through the generic channel.
    auto turns = ScriptedShell::run(doc.get(), "doc.xml", {"pwd", "cd //b"}, true);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].out, "/\n");
    EXPECT_EQ(turns[1].generic, "//b is a 2 Node Set\n");
}

TEST_F(ShellLoop, XPathResultsThatAreNotNodeSets) {
    OwnedDoc doc = parse(kDoc);
    // An empty node set is treated differently by command: cat has nothing to print and stays
    // silent, but cd needs a single node to go to and so reports the size 0.
    auto turns = ScriptedShell::run(doc.get(), "doc.xml",
                                    {"cd 1=1", "ls 3", "dir 'x'", "cat //nothing", "cd //nothing",
                                     "cd ][", "du count(/)", "whereis true()"});
    ASSERT_EQ(turns.size(), 9u);
    EXPECT_EQ(turns[0].generic, "1=1 is a Boolean\n");
    EXPECT_EQ(turns[1].generic, "3 is a number\n");
    EXPECT_EQ(turns[2].generic, "'x' is a string\n");
    EXPECT_EQ(turns[3].out + turns[3].generic, "") << "an empty node set: nothing to show";
    EXPECT_EQ(turns[4].generic, "//nothing is a 0 Node Set\n");
    // The evaluator reports the syntax error, then the shell its message.
    EXPECT_NE(turns[5].generic.find("][: no such node\n"), std::string::npos) << turns[5].generic;
    EXPECT_EQ(turns[6].generic, "count(/) is a number\n");
    EXPECT_EQ(turns[7].generic, "true() is a Boolean\n");
    for (const Turn &t : turns) EXPECT_EQ(t.out, "") << t.command;
}

TEST_F(ShellLoop, ExpressionsAreEvaluatedAtTheCurrentNode) {
    OwnedDoc doc = parse(kDoc);
    // From b[2] the preceding elements are p:e and b[1], hence the 2. After the move to b[1],
    // following-sibling gives b[2], so the XPath context has to follow each cd.
    auto turns = ScriptedShell::run(doc.get(), "doc.xml",
                                    {"cd /r/b[2]", "whereis .", "ls ..", "xpath count(preceding::*)",
                                     "cd /r/b[1]", "whereis following-sibling::*"});
    ASSERT_EQ(turns.size(), 7u);
    EXPECT_EQ(turns[1].out, "/r/b[2]\n");
    EXPECT_EQ(turns[2].out, "---        1 p:e\n---        1 b\n---        1 b\n");
    EXPECT_EQ(turns[3].out, "Object is a number : 2\n");
    EXPECT_EQ(turns[5].out, "/r/b[2]\n");
}

// A verdict takes two channels: the line with the document's name goes to standard error, the
// details to the generic channel. A schema that does not compile gives no verdict at all, so
// standard error stays empty.
TEST_F(ShellLoop, RelaxngVerdictsGoToStandardError) {
    testsupport::ScratchFolder folder("ostrel2-shell");
    ASSERT_FALSE(folder.path().empty());
    std::string rng = folder.file("r.rng");
    testsupport::writeFile(rng,
                           "<element name='r' xmlns='http://relaxng.org/ns/structure/1.0'>"
                           "<zeroOrMore><element name='b'><text/></element></zeroOrMore></element>");
    std::string broken = folder.file("broken.rng");
    testsupport::writeFile(broken, "<element xmlns='http://relaxng.org/ns/structure/1.0'/>");
    OwnedDoc good = parse("<r><b>x</b></r>");
    OwnedDoc bad = parse("<r><c/></r>");
    auto turns = ScriptedShell::run(good.get(), "good.xml", {"relaxng " + rng});
    EXPECT_EQ(turns[0].err, "good.xml validates\n");
    EXPECT_EQ(turns[0].out + turns[0].generic, "");
    turns = ScriptedShell::run(bad.get(), "bad.xml", {"relaxng " + rng, "relaxng " + broken});
    EXPECT_EQ(turns[0].err, "bad.xml fails to validate\n");
    EXPECT_NE(turns[0].generic, "") << "the validation errors";
    EXPECT_EQ(turns[0].out, "");
    EXPECT_EQ(turns[1].err, "");
    const std::string compile = "Relax-NG schema " + broken + " failed to compile\n";
    // Errors of the schema parser come before the shell's own message, so only the tail is
    // compared. The size is asserted first because the subtraction below is unsigned and would
    // wrap on a shorter text.
    ASSERT_GE(turns[1].generic.size(), compile.size());
    EXPECT_EQ(turns[1].generic.substr(turns[1].generic.size() - compile.size()), compile);
}

TEST_F(ShellLoop, LoadedDocumentsAreFreedTheCallersIsNot) {
    testsupport::ScratchFolder folder("ostrel2-shell");
    std::string other = folder.file("other.xml");
    testsupport::writeFile(other, "<other><x/></other>");
    OwnedDoc doc = parse(kDoc);
    // Two loads: the first loaded document goes with the second load, the
    // second at the end (the memory check counts the blocks).
    auto turns = ScriptedShell::run(doc.get(), "doc.xml",
                                    {"load " + other, "cd //x", "load " + other, "du"});
    ASSERT_EQ(turns.size(), 5u);
    EXPECT_EQ(turns[2].prompt, "x > ");
    // The current node was x in the document that the second load frees; the prompt shows that
    // load moves it to the new document node.
    EXPECT_EQ(turns[3].prompt, "/ > ");
    EXPECT_EQ(turns[3].out, "/\nother\n  x\n");
    // Reading the caller's tree after the session shows that neither load released it, although
    // the shell stopped using it at the first one.
    EXPECT_NE(xmlDocGetRootElement(doc.get()), nullptr);
    EXPECT_EQ(xmlDocGetRootElement(doc.get())->children->type, XML_ELEMENT_NODE);
}

TEST_F(ShellLoop, FreeShowsTheMemoryReport) {
    OwnedDoc doc = parse(kDoc);
    auto turns = ScriptedShell::run(doc.get(), "doc.xml", {"free", "free 3", "free x"});
    ASSERT_EQ(turns.size(), 4u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // The figures differ from run to run, so only the start of the report is checked; rfind
        // with position 0 is a test for a prefix.
        EXPECT_EQ(turns[i].out.rfind("      MEMORY ALLOCATED : ", 0), 0u) << turns[i].out;
        EXPECT_EQ(turns[i].generic, "");
    }
}

// Every allocation of a session refused in turn: the shell goes on or ends,
// and leaves no block behind.
TEST_F(ShellLoop, RefusedAllocationsLeakNothing) {
    testsupport::ScratchFolder folder("ostrel2-shell");
    std::string other = folder.file("other.xml");
    testsupport::writeFile(other, "<other><x>foo</x></other>");
    // The order gives each command something to work on: set changes the tree at p:e, and the
    // commands after load run on a document the shell owns, so a failure there also exercises its
    // release.
    const std::vector<std::string> lines = {
        "setrootns", "cd //p:e", "ls", "dir", "xpath count(//*)", "grep o", "set <n>x</n>",
        "cd /", "du", "whereis //b", "cat //b", "setns q=urn:q", "load " + other, "pwd", "cat"};
    long runs = 0;
    bool finished = testsupport::sweepAllocationFailures(
        20000,
        [&] {
            // A fresh document each time: what set and the dictionary took in
            // one run is not freed in the next.
            OwnedDoc doc = parse(kDoc);
            // The parse runs under the sweep as well, so a refused allocation can leave no
            // document; the shell is then not started.
            if (doc != nullptr) ScriptedShell::run(doc.get(), "doc.xml", lines);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            runs++;
            EXPECT_EQ(run.live, 0);
        });
    EXPECT_TRUE(finished);
    // Guards against a sweep that ends after a few refusals and would pass without having reached
    // the shell's commands.
    EXPECT_GT(runs, 100);
}

// ---- set ----

struct SetCase {
    const char *what;
    const char *doc;
    const char *cd;        // where the fragment goes
    const char *fragment;  // the argument of set
    const char *out;       // what set prints
    // When this is empty in the table, setCases() puts in the text of the unchanged document.
    const char *after;     // the document serialized afterwards
};

class ShellSet : public ShellLoop, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ShellSet, ReplacesContentOnlyWhereItCanStand) {
    const SetCase &c = GetParam();
    OwnedDoc doc = parse(c.doc);
    ASSERT_NE(doc, nullptr);
    auto turns = ScriptedShell::run(doc.get(), "doc.xml",
                                    {std::string("cd ") + c.cd, std::string("set ") + c.fragment});
    ASSERT_EQ(turns.size(), 3u);
    // A cd that failed would leave the document node current, and set would then replace the root
    // instead of the intended target.
    EXPECT_EQ(turns[0].generic, "");
    EXPECT_EQ(turns[1].out, c.out);
    // Besides the text, the links between the nodes must be consistent after the replacement; the
    // return value is the number of errors found.
    EXPECT_EQ(xmlDebugCheckDocument(nullptr, doc.get()), 0);
    xmlChar *mem = nullptr;
    int size = 0;
    // The dump allocates the buffer and hands it to the caller, so it is released below; otherwise
    // the memory check would count it.
    xmlDocDumpMemory(doc.get(), &mem, &size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(mem), size), c.after);
    xmlFree(mem);
}

// Holds one node of each kind the cases aim at, so each path selects exactly one node and cd
// accepts it. The DTD declares e for the fragment that refers to it.
constexpr const char *kSetDoc =
    "<!DOCTYPE r [<!ENTITY e 'ent'>]><r a='1'><b>old<i/></b><!--c--><?pi x?>text</r>";
constexpr const char *kHead = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"ent\">\n]>\n";

// Not the bytes of kSetDoc: the serializer adds the XML declaration, breaks the DTD into lines and
// writes double quotes.
std::string unchanged() { return std::string(kHead) + "<r a=\"1\"><b>old<i/></b><!--c--><?pi x?>text</r>\n"; }

// The first three cases replace content: at //b, "old<i/>" gives way to the fragment or to
// nothing, and at the document node the root is exchanged. The others print the same message, for
// a broken fragment as for a node that cannot hold elements, and must leave the document as it
// was.
const SetCase kSetCases[] = {
    {"element", kSetDoc, "//b", "<n>&e;</n>new", "",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"ent\">\n]>\n"
     "<r a=\"1\"><b><n>&e;</n>new</b><!--c--><?pi x?>text</r>\n"},
    {"element emptied", kSetDoc, "//b", "", "",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"ent\">\n]>\n"
     "<r a=\"1\"><b/><!--c--><?pi x?>text</r>\n"},
    {"document: the DTD stays", kSetDoc, "/", "<top/>", "",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"ent\">\n]>\n<top/>\n"},
    {"element, fragment not well-formed", kSetDoc, "//b", "<n>", "failed to parse content\n", ""},
    {"attribute", kSetDoc, "//@a", "<x/>", "failed to parse content\n", ""},
    {"text", kSetDoc, "/r/text()", "<x/>", "failed to parse content\n", ""},
    {"comment", kSetDoc, "//comment()", "<x/>", "failed to parse content\n", ""},
    {"PI", kSetDoc, "//processing-instruction()", "<x/>", "failed to parse content\n", ""},
};

std::vector<SetCase> setCases() {
    std::vector<SetCase> out(std::begin(kSetCases), std::end(kSetCases));
    // Static because the cases keep only the pointer from c_str(), which is read when the tests
    // run, long after this function has returned.
    static const std::string same = unchanged();
    for (SetCase &c : out)
        if (c.after[0] == 0) c.after = same.c_str();
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellSet, ::testing::ValuesIn(setCases()),
                         [](const ::testing::TestParamInfo<SetCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "element emptied" becomes
                             // "elementemptied", so two descriptions that differ only in blanks or
                             // punctuation would collide.
                             std::string name;
                             for (const char *p = info.param.what; *p != 0; p++)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// The refused cd to a namespace node leaves the shell without a current node; set has to notice
// this before it touches any content, and says so on the output stream.
TEST_F(ShellLoop, SetWithoutCurrentNode) {
    OwnedDoc doc = parse(kDoc);
    auto turns = ScriptedShell::run(doc.get(), "doc.xml", {"cd /r/namespace::p", "set <x/>"});
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[1].out, "NULL\n");
}

// ---- a tree a million levels deep ----

// Counts what is written to it, keeping nothing.
struct Tally {
    size_t bytes = 0;
    size_t lines = 0;
    // Write callback of a fopencookie stream. Chunks end wherever stdio's buffer does, so line
    // feeds are counted byte by byte. Returning the full size tells stdio that everything was
    // taken; less would count as a write error.
    static ssize_t write(void *cookie, const char *buf, size_t size) {
        auto *t = static_cast<Tally *>(cookie);
        t->bytes += size;
        for (size_t i = 0; i < size; i++) t->lines += buf[i] == '\n';
        return static_cast<ssize_t>(size);
    }
};

// One tree for the whole suite, built before any test counts its blocks.
class ShellDeepTree : public ShellLoop {
protected:
    static constexpr int kLevels = 1000000;
    // Runs once, before the SetUp of the first test, so the tree is not part of any test's count.
    // The tests share it and must leave it unchanged.
    static void SetUpTestSuite() {
        doc_ = xmlNewDoc(X("1.0"));
        xmlNodePtr node = xmlNewDocNode(doc_, nullptr, X("a"), nullptr);
        xmlDocSetRootElement(doc_, node);
        // Starts at 1 because the root is the first level. Each new child becomes the next parent,
        // so no step has to search the tree.
        for (int i = 1; i < kLevels; i++) node = xmlNewChild(node, nullptr, X("a"), nullptr);
        xmlNodeAddContent(node, X("the needle"));
        // The comment follows the root at document level, so a walk reaches it only after climbing
        // back from the deepest text.
        xmlAddNextSibling(xmlDocGetRootElement(doc_), xmlNewDocComment(doc_, X("needle too")));
    }
    static void TearDownTestSuite() {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    static xmlDocPtr doc_;
};

xmlDocPtr ShellDeepTree::doc_ = nullptr;

TEST_F(ShellDeepTree, DuWalksEveryLevel) {
    Tally tally;
    cookie_io_functions_t io{nullptr, Tally::write, nullptr, nullptr};
    FILE *out = fopencookie(&tally, "w", io);
    ASSERT_NE(out, nullptr);
    auto turns = ScriptedShell::run(doc_, "deep.xml", {"du"}, false, out);
    // Closing flushes what stdio still holds, so the tally is complete only from here on.
    std::fclose(out);
    ASSERT_EQ(turns.size(), 2u);
    // Only the document and the elements get a line; the text at the bottom and the comment after
    // the root add none.
    EXPECT_EQ(tally.lines, static_cast<size_t>(kLevels) + 1);
    // "/", then "a" at each level indented two spaces a level up to 50.
    size_t expected = 2;
    // Level 0 adds 2 bytes ("a" and the line feed), level 1 adds 4, and from level 50 on each adds
    // 102. With the 2 bytes of "/" that makes 101,997,452.
    for (size_t level = 0; level < static_cast<size_t>(kLevels); level++)
        expected += 2 * std::min<size_t>(level, 50) + 2;
    EXPECT_EQ(tally.bytes, expected);
}

TEST_F(ShellDeepTree, GrepWalksEveryLevel) {
    auto turns = ScriptedShell::run(doc_, "deep.xml", {"grep needle"});
    ASSERT_EQ(turns.size(), 2u);
    // The full path would be two million bytes long; the shell prints its first 498, which are 249
    // steps of "/a".
    std::string path(498, '/');
    for (size_t i = 1; i < path.size(); i += 2) path[i] = 'a';
    EXPECT_EQ(turns[0].out, path + " : t--       10 the needle\n" + "/comment() : c--       10 \n");
}

// The deep text "the needle" does not contain "needle too", so the single match lies outside the
// subtree of /a/a/a. It is found only if the search goes on past the node it started from, up to
// the end of the document.
TEST_F(ShellDeepTree, GrepFromTheMiddleGoesOnAfterTheSubtree) {
    auto turns = ScriptedShell::run(doc_, "deep.xml", {"cd /a/a/a", "grep needle too"});
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[1].out, "/comment() : c--       10 \n");
}

}  // namespace
