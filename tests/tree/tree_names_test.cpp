// Qualified names, the name-production checks and the compression settings.
#include "tree/tree_fixture.h"

#include <string>

namespace {

using namespace treetest;

// Checks the helpers that build, split and validate qualified names, and the setters for
// compression and buffer growth. The name tests are mostly tables of inputs with their expected
// results. They also pin down who owns a returned string, since it can be the caller's buffer, one
// of the arguments or a new heap block. The settings tests save a global value, change it and put
// it back, so that later tests see what was there before.
class TreeNames : public TreeTest {};

TEST_F(TreeNames, BuildQNameUsesTheCallersAreaOnlyWhenItFits) {
    // "ab:cdefgh" needs 2 + 1 + 6 + 1 = 10 bytes and just fits; with "abc" it is 11 and goes to
    // the heap.
    xmlChar area[10];
    xmlChar *q = xmlBuildQName(X("cdefgh"), X("ab"), area, sizeof area);
    EXPECT_EQ(q, area);
    EXPECT_EQ(S(q), "ab:cdefgh");
    q = xmlBuildQName(X("cdefgh"), X("abc"), area, sizeof area);
    EXPECT_NE(q, area);
    EXPECT_EQ(S(q), "abc:cdefgh");
    xmlFree(q);
    const xmlChar *local = X("local");
    // Without a prefix the local name itself comes back, so the caller must not free it as a new
    // string.
    EXPECT_EQ(xmlBuildQName(local, nullptr, area, sizeof area), local);
    EXPECT_EQ(xmlBuildQName(nullptr, X("p"), area, sizeof area), nullptr);
    q = xmlBuildQName(X("n"), X("p"), nullptr, 0);
    EXPECT_EQ(S(q), "p:n");
    xmlFree(q);
}

TEST_F(TreeNames, SplitQName) {
    struct Case {
        const char *name;
        const char *prefix;  // nullptr: no split
        const char *local;
    } cases[] = {
        {"a:b:c", "a", "b:c"}, {":a", nullptr, nullptr}, {"abc", nullptr, nullptr},
        {"p:", "p", ""},       {"x:y", "x", "y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null start value shows that the call resets prefix even when there is no split.
        // The block stays reachable through junk, which is freed separately.
        xmlChar *junk = xmlStrdup(X("junk"));
        xmlChar *prefix = junk;  // overwritten in every case
        xmlChar *local = xmlSplitQName2(X(c.name), &prefix);
        if (c.prefix == nullptr) {
            EXPECT_EQ(local, nullptr);
            EXPECT_EQ(prefix, nullptr);
        } else {
            EXPECT_EQ(S(prefix), c.prefix);
            EXPECT_EQ(S(local), c.local);
        }
        xmlFree(prefix);
        xmlFree(local);
        xmlFree(junk);
    }
    EXPECT_EQ(xmlSplitQName2(X("a:b"), nullptr), nullptr);

    int len = -1;
    const xmlChar *name = X("abc:d");
    // Allocates nothing: the result points into name, behind the 3 bytes of prefix and the colon.
    EXPECT_EQ(xmlSplitQName3(name, &len), name + 4);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(xmlSplitQName3(X(":d"), &len), nullptr);
    EXPECT_EQ(xmlSplitQName3(X("d"), &len), nullptr);
    EXPECT_EQ(xmlSplitQName3(name, nullptr), nullptr);
}

TEST_F(TreeNames, ProductionChecks) {
    struct Case {
        const char *value;
        int space;
        // The expected results: 0 for a valid value and 1 for an invalid one.
        int ncname, qname, name, nmtoken;
    } cases[] = {
        {"a", 0, 0, 0, 0, 0},
        {"a:b", 0, 1, 0, 0, 0},
        {"a:1b", 0, 1, 1, 0, 0},
        {":a", 0, 1, 1, 0, 0},
        {"1a", 0, 1, 1, 1, 0},
        {"", 0, 1, 1, 1, 1},
        {"_x.y-z", 0, 0, 0, 0, 0},
        {"a::b", 0, 1, 1, 0, 0},
        {"a:b:c", 0, 1, 1, 0, 0},
        {"p:", 0, 1, 1, 0, 0},
        {":", 0, 1, 1, 0, 0},
        {".5-", 0, 1, 1, 1, 0},                    // name characters, none a start
        {" a:b ", 1, 1, 0, 0, 0},
        {" a ", 1, 0, 0, 0, 0},
        {" a ", 0, 1, 1, 1, 1},
        {"\t\na\r ", 1, 0, 0, 0, 0},
        {"a b", 1, 1, 1, 1, 1},
        {"ab\xC3\xA9", 0, 0, 0, 0, 0},             // U+00E9 is a letter
        {"a\xC3\x97", 0, 1, 1, 1, 1},              // U+00D7 is not
        {"\xC3\xA9t\xC3\xA9:\xC3\xA9", 0, 1, 0, 0, 0},
        {"a:\xC3\x97", 0, 1, 1, 1, 1},
        {"\xE4\xB8\x80", 0, 0, 0, 0, 0},           // U+4E00 ideographic
        {"a\xCC\x80", 0, 0, 0, 0, 0},              // combining grave accent
        {"\xCC\x80", 0, 1, 1, 1, 0},               // ... but not as first
        {"a\xC2\xB7", 0, 0, 0, 0, 0},              // extender
        {"a\xFF", 0, 1, 1, 1, 1},                  // malformed UTF-8
        {" \xC3\xA9 ", 1, 0, 0, 0, 0},
    };
    // With space set, blanks around the value are skipped, but one inside still fails, as "a b"
    // shows.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.value + "' space " + std::to_string(c.space));
        EXPECT_EQ(xmlValidateNCName(X(c.value), c.space), c.ncname);
        EXPECT_EQ(xmlValidateQName(X(c.value), c.space), c.qname);
        EXPECT_EQ(xmlValidateName(X(c.value), c.space), c.name);
        EXPECT_EQ(xmlValidateNMToken(X(c.value), c.space), c.nmtoken);
    }
    // Null is an error of its own, -1, and not an invalid name.
    EXPECT_EQ(xmlValidateNCName(nullptr, 0), -1);
    EXPECT_EQ(xmlValidateQName(nullptr, 0), -1);
    EXPECT_EQ(xmlValidateName(nullptr, 0), -1);
    EXPECT_EQ(xmlValidateNMToken(nullptr, 0), -1);
}

TEST_F(TreeNames, CompressionLevelsAreClamped) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    // A new document has no level of its own, reported as -1.
    EXPECT_EQ(xmlGetDocCompressMode(doc), -1);
    xmlSetDocCompressMode(doc, 12);
    // Levels run from 0 to 9, so 12 becomes 9 and -4 becomes 0.
    EXPECT_EQ(xmlGetDocCompressMode(doc), 9);
    xmlSetDocCompressMode(doc, -4);
    EXPECT_EQ(xmlGetDocCompressMode(doc), 0);
    EXPECT_EQ(xmlGetDocCompressMode(nullptr), -1);
    xmlSetDocCompressMode(nullptr, 3);
    xmlFreeDoc(doc);

    // This level is global, unlike the one of a document, so it is restored at the end.
    int old = xmlGetCompressMode();
    xmlSetCompressMode(-3);
    EXPECT_EQ(xmlGetCompressMode(), 0);
    xmlSetCompressMode(7);
    EXPECT_EQ(xmlGetCompressMode(), 7);
    xmlSetCompressMode(10);
    EXPECT_EQ(xmlGetCompressMode(), 9);
    xmlSetCompressMode(old);
}

TEST_F(TreeNames, BufferSchemeTakesOnlyTheDocumentedValues) {
    xmlBufferAllocationScheme old = xmlGetBufferAllocationScheme();
    xmlSetBufferAllocationScheme(XML_BUFFER_ALLOC_DOUBLEIT);
    EXPECT_EQ(xmlGetBufferAllocationScheme(), XML_BUFFER_ALLOC_DOUBLEIT);
    // The value 3 is ignored rather than clamped, so the scheme set before stays.
    xmlSetBufferAllocationScheme(static_cast<xmlBufferAllocationScheme>(3));
    EXPECT_EQ(xmlGetBufferAllocationScheme(), XML_BUFFER_ALLOC_DOUBLEIT);
    xmlSetBufferAllocationScheme(XML_BUFFER_ALLOC_HYBRID);
    EXPECT_EQ(xmlGetBufferAllocationScheme(), XML_BUFFER_ALLOC_HYBRID);
    xmlSetBufferAllocationScheme(old);
}

}  // namespace
