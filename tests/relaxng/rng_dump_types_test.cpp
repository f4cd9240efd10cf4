// The two dumps byte for byte, the datatype library registry and the
// built-in library, and name normalisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <ostrel2/globals.h>
#include <ostrel2/relaxng.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"

namespace {

// Compares the output of the two schema dumps with exact text, then exercises the datatype library
// registry and the in-place name normaliser. The dump tests parse a schema from memory, capture
// what a dump writes and release the schema. xmlRelaxNGDump shows the simplified pattern graph,
// whereas xmlRelaxNGDumpTree shows the schema document after clean-up. The registry is state
// shared by the whole process: one test fills it explicitly, and another empties it and relies on
// the next parse to fill it again.
const std::string NS = " xmlns='http://relaxng.org/ns/structure/1.0'";
// Common start of the graph dumps, up to and including the newline after the grammar tag, so each
// expectation continues directly with the start pattern.
const char *kHead = "RelaxNG: in_memory_buffer\n<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\">\n";

class Dumps : public rngtest::RngMemoryChecked {};

TEST_F(Dumps, EveryPatternKind) {
    const std::string text =
        "<element name='r' ns='urn:r'" + NS + "><attribute name='a'><list><oneOrMore><data type='token'/></oneOrMore></list></attribute>"
        "<choice><empty/><notAllowed/></choice><optional><element name='o'><text/></element></optional>"
        "<zeroOrMore><element name='z'><text/></element></zeroOrMore>"
        "<interleave><element name='i'><text/></element><text/></interleave></element>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    ASSERT_NE(schema, nullptr);
    // The graph as simplified: the notAllowed alternative is gone, and the
    // data (which this dump does not show) writes its generic report.
    testsupport::GenericCapture generic;
    // The ns of r reaches the nested elements o, z and i, so their names carry urn:r as well. The
    // attribute is written without its name, and oneOrMore looks empty because its only content is
    // the data pattern.
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDump, schema),
              std::string(kHead) +
                  "<start>\n<element>\n<name ns=\"urn:r\">r</name>\n<attribute>\n<list>\n<oneOrMore>\n"
                  "</oneOrMore>\n</list>\n</attribute>\n<choice>\n<empty/>\n"
                  "</choice>\n<optional>\n<element>\n<name ns=\"urn:r\">o</name>\n<text/>\n</element>\n"
                  "</optional>\n<zeroOrMore>\n<element>\n<name ns=\"urn:r\">z</name>\n<text/>\n</element>\n"
                  "</zeroOrMore>\n<interleave>\n<element>\n<name ns=\"urn:r\">i</name>\n<text/>\n"
                  "</element>\n<text/>\n</interleave>\n</element>\n</start>\n</grammar>\n");
    xmlRelaxNGFree(schema);
}

// A define is written out under every reference to it, so s appears twice in full. While t is
// being written, the reference to t inside it gets only its tags; expanding it again would never
// end. The recursion itself is legal because it passes through an element.
TEST_F(Dumps, SharedDefineUnderEachReferenceAndRecursionTagsOnly) {
    const std::string text =
        "<grammar" + NS + "><start><element name='r'><ref name='s'/><ref name='s'/><ref name='t'/></element></start>"
        "<define name='s'><empty/></define>"
        "<define name='t'><element name='t'><optional><ref name='t'/></optional></element></define></grammar>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDump, schema),
              std::string(kHead) +
                  "<start>\n<element>\n<name ns=\"\">r</name>\n"
                  "<ref name=\"s\">\n<define name=\"s\">\n<empty/>\n</define>\n</ref>\n"
                  "<ref name=\"s\">\n<define name=\"s\">\n<empty/>\n</define>\n</ref>\n"
                  "<ref name=\"t\">\n<define name=\"t\">\n<element>\n<name ns=\"\">t</name>\n<optional>\n"
                  "<ref name=\"t\">\n</ref>\n</optional>\n</element>\n</define>\n</ref>\n"
                  "</element>\n</start>\n</grammar>\n");
    xmlRelaxNGFree(schema);
}

TEST_F(Dumps, UnimplementedKindsWriteAReportInstead) {
    const std::string text = "<element name='r'" + NS + "><data type='string'/></element>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    ASSERT_NE(schema, nullptr);
    // Has to be in place before the dump runs, since the report goes through the generic error
    // handler and not into the dumped text.
    testsupport::GenericCapture generic;
    std::string out = rngtest::captureDump(xmlRelaxNGDump, schema);
    EXPECT_EQ(out, std::string(kHead) +
                       "<start>\n<element>\n<name ns=\"\">r</name>\n</element>\n</start>\n</grammar>\n");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; the remainder of the message is left unchecked.
    EXPECT_EQ(generic.take().rfind("Unimplemented block at relaxng:", 0), 0u);
    xmlRelaxNGFree(schema);
}

// With neither output nor schema, both dumps must simply return. With an output but no schema,
// both write the same one-line message.
TEST_F(Dumps, NullArguments) {
    xmlRelaxNGDump(nullptr, nullptr);
    xmlRelaxNGDumpTree(nullptr, nullptr);
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDump, nullptr), "RelaxNG empty or failed to compile\n");
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDumpTree, nullptr), "RelaxNG empty or failed to compile\n");
}

TEST_F(Dumps, TreeShowsTheCleanedDocument) {
    const std::string text =
        "<grammar" + NS + " xmlns:a='urn:a'><a:note>x</a:note><div ns='urn:d'><start>\n  "
        "<element name='r'><attribute name='t'/><value> v </value></element></start></div></grammar>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    ASSERT_NE(schema, nullptr);
    // The foreign a:note and the blanks before the element are gone, and the div has dissolved,
    // leaving its ns on start. Each name attribute has become a name child: the element's takes
    // urn:d, but the attribute's gets an empty ns, as the inherited one does not apply to it. The
    // blanks inside value survive, because they are content.
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDumpTree, schema),
              "<?xml version=\"1.0\"?>\n<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\" "
              "xmlns:a=\"urn:a\"><start ns=\"urn:d\"><element><name ns=\"urn:d\">r</name>"
              "<attribute><name ns=\"\">t</name></attribute><value ns=\"urn:d\"> v </value>"
              "</element></start></grammar>\n");
    xmlRelaxNGFree(schema);
}

class Registry : public rngtest::RngMemoryChecked {};

using namespace ostrel2::relaxng;

TEST_F(Registry, BuiltinLibraryAndDoubleRegistration) {
    EXPECT_EQ(xmlRelaxNGInitTypes(), 0);
    // A repeated call reports success as well, so callers need not track whether the types are
    // already set up.
    EXPECT_EQ(xmlRelaxNGInitTypes(), 0);
    TypeLibrary *lib = findTypeLibrary(reinterpret_cast<const xmlChar *>(kStructureNs));
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(findTypeLibrary(reinterpret_cast<const xmlChar *>(kXsdDatatypesNs)), nullptr);
    auto X = [](const char *s) { return reinterpret_cast<const xmlChar *>(s); };
    // The answers have three values: 1 for a known type, 0 for an unknown one and -1 when no type
    // name is given.
    EXPECT_EQ(lib->have(nullptr, X("string")), 1);
    EXPECT_EQ(lib->have(nullptr, X("token")), 1);
    EXPECT_EQ(lib->have(nullptr, X("int")), 0);
    EXPECT_EQ(lib->have(nullptr, nullptr), -1);
    EXPECT_EQ(lib->check(nullptr, X("token"), X("x"), nullptr, nullptr), 1);
    // An unknown type counts as a plain mismatch here, whereas comp below answers -1 for it. A
    // missing value gives -1 in check.
    EXPECT_EQ(lib->check(nullptr, X("int"), X("x"), nullptr, nullptr), 0);
    EXPECT_EQ(lib->check(nullptr, X("token"), nullptr, nullptr, nullptr), -1);
    // Tokens are compared after their blanks are normalised: the outer ones go and the inner
    // space, tab, space shrinks to one space, so both sides read "a b". The string type compares
    // exactly, which is why " a" and "a" differ below.
    EXPECT_EQ(lib->comp(nullptr, X("token"), X(" a \t b "), nullptr, nullptr, X("a b"), nullptr), 1);
    EXPECT_EQ(lib->comp(nullptr, X("token"), X("a b"), nullptr, nullptr, X("a c"), nullptr), 0);
    EXPECT_EQ(lib->comp(nullptr, X("string"), X(" a"), nullptr, nullptr, X("a"), nullptr), 0);
    EXPECT_EQ(lib->comp(nullptr, X("string"), X("a"), nullptr, nullptr, X("a"), nullptr), 1);
    EXPECT_EQ(lib->comp(nullptr, X("int"), X("a"), nullptr, nullptr, X("a"), nullptr), -1);
    // The built-in library leaves these two callbacks null, so code that uses a library has to
    // test them before calling.
    EXPECT_EQ(lib->facet, nullptr);
    EXPECT_EQ(lib->freef, nullptr);

    testsupport::GenericCapture generic;
    // The namespace alone decides the clash: the call fails although it brings no callbacks at
    // all.
    EXPECT_EQ(registerTypeLibrary(X(kStructureNs), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
              -1);
    EXPECT_EQ(generic.take(),
              "Relax-NG types library 'http://relaxng.org/ns/structure/1.0' already registered\n");
}

TEST(RegistryLifecycle, CleanupThenParseAgain) {
    xmlRelaxNGCleanupTypes();
    // Cleaning up an already empty registry has to be harmless.
    xmlRelaxNGCleanupTypes();
    // The lookup does not set up the registry by itself, so it finds nothing until something
    // initialises the types.
    EXPECT_EQ(findTypeLibrary(reinterpret_cast<const xmlChar *>(kStructureNs)), nullptr);
    const std::string text = "<element name='r'" + NS + "><data type='token'/></element>";
    // No explicit xmlRelaxNGInitTypes call precedes this; the parse has to restore the registry
    // itself, or the token type could not be resolved.
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    EXPECT_NE(schema, nullptr);
    EXPECT_NE(findTypeLibrary(reinterpret_cast<const xmlChar *>(kStructureNs)), nullptr);
    xmlRelaxNGFree(schema);
}

// The first character decides the result. With a leading blank, all blanks go, so " a b " becomes
// "ab"; without one, only the trailing blanks are cut, so "a b " becomes "a b". Tabs, newlines and
// carriage returns count as blanks, and a name of blanks alone ends up empty.
TEST(Names, NormalisedBothWays) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {{" a b ", "ab"}, {"\ta\nb\r", "ab"}, {"a b ", "a b"}, {"a b\t\n", "a b"},
                 {"ab", "ab"},     {"", ""},          {"  ", ""}};
    for (const auto &c : cases) {
        // The function edits its argument in place and string literals must not be written to,
        // hence the copy. A new case has to fit in 31 characters plus the terminator.
        char buf[32];
        std::strcpy(buf, c.in);
        normalizeName(reinterpret_cast<xmlChar *>(buf));
        EXPECT_STREQ(buf, c.out) << "'" << c.in << "'";
    }
}

}  // namespace
