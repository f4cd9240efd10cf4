// The tree builder's data callbacks read only the bytes they are given: a
// handler that forwards every (ch, len) event to the builder through an
// exact-size heap copy must build the same tree as the parser's own calls,
// and the address sanitizer sees any read past the copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using Doc = testsupport::OwnedDoc;

// The builder's own slots, and how often each forwarded slot was used.
struct Forwarding {
    charactersSAXFunc characters = nullptr;
    ignorableWhitespaceSAXFunc blanks = nullptr;
    cdataBlockSAXFunc cdata = nullptr;
    int charactersCalls = 0;
    int blanksCalls = 0;
    int cdataCalls = 0;
};

Forwarding forwarding;

// A heap block of exactly len bytes holding ch (one byte for len 0, so the
// block exists, none of it readable as text).
xmlChar *exactCopy(const xmlChar *ch, int len) {
    auto *copy = static_cast<xmlChar *>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (len > 0) std::memcpy(copy, ch, static_cast<size_t>(len));
    return copy;
}

void forwardCharacters(void *ctx, const xmlChar *ch, int len) {
    forwarding.charactersCalls++;
    xmlChar *copy = exactCopy(ch, len);
    forwarding.characters(ctx, copy, len);
    std::free(copy);
}

void forwardBlanks(void *ctx, const xmlChar *ch, int len) {
    forwarding.blanksCalls++;
    xmlChar *copy = exactCopy(ch, len);
    forwarding.blanks(ctx, copy, len);
    std::free(copy);
}

void forwardCData(void *ctx, const xmlChar *ch, int len) {
    forwarding.cdataCalls++;
    xmlChar *copy = exactCopy(ch, len);
    forwarding.cdata(ctx, copy, len);
    std::free(copy);
}

// Text of every length class (tiny, blank runs before tags and quotes,
// compact-sized, long), CDATA, character and entity references, comments,
// PIs, and blanks in element-only content.
const char kDocument[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [\n"
    "<!ELEMENT r (a|b|c)*>\n"
    "<!ELEMENT a (#PCDATA|em)*>\n"
    "<!ELEMENT b (a)*>\n"
    "<!ELEMENT c (#PCDATA)>\n"
    "<!ELEMENT em (#PCDATA)>\n"
    "<!ATTLIST a v CDATA #IMPLIED>\n"
    "<!ENTITY e 'ent'>\n"
    "<!ENTITY mdash '&#8212;'>\n"
    "<!ENTITY el '<em>x</em>'>\n"
    "]>\n"
    "<r>\n"
    "  <a>&#65;</a>\n"
    "  <a v='1'>ab</a>\n"
    "  <a>t&#66;u&#x43;v</a>\n"
    "  <a>x&mdash;y&mdash;</a>\n"
    "  <a>&e;&e;</a>\n"
    "  <a>p&el;q</a>\n"
    "  <a>&amp;&lt;&gt;&quot;&apos;</a>\n"
    "  <b>\n    <a>  </a>\n    <a>seven77</a>\n  </b>\n"
    "  <c><![CDATA[ <raw> ]]></c>\n"
    "  <c><![CDATA[]]></c>\n"
    "  <a>a long text that is well past the sixty bytes the builder interns at most, "
    "and more</a>\n"
    "  <!-- note -->\n"
    "  <?pi data?>\n"
    "  <a>tail</a>\n"
    "</r>\n";

std::string serialized(xmlDoc *doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string out = testsupport::S(mem);
    xmlFree(mem);
    return out;
}

Doc parseDirect(int options) {
    return Doc(xmlReadMemory(kDocument, static_cast<int>(sizeof kDocument - 1), "t.xml", nullptr,
                             options));
}

Doc parseForwarded(int options) {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    forwarding = Forwarding{};
    forwarding.characters = handler.characters;
    forwarding.blanks = handler.ignorableWhitespace;
    forwarding.cdata = handler.cdataBlock;
    handler.characters = forwardCharacters;
    handler.ignorableWhitespace = forwardBlanks;
    handler.cdataBlock = forwardCData;
    xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(&handler, nullptr);
    if (ctxt == nullptr) return Doc(nullptr);
    Doc d(xmlCtxtReadMemory(ctxt, kDocument, static_cast<int>(sizeof kDocument - 1), "t.xml",
                            nullptr, options));
    xmlFreeParserCtxt(ctxt);
    return d;
}

struct OptionCase {
    const char *name;
    int options;
};

class Sax2ExactBuffers : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Sax2ExactBuffers, ForwardedExactCopiesBuildTheSameTree) {
    const int options = GetParam().options;
    Doc direct = parseDirect(options);
    ASSERT_NE(direct, nullptr);
    Doc forwarded = parseForwarded(options);
    ASSERT_NE(forwarded, nullptr);
    EXPECT_EQ(serialized(forwarded.get()), serialized(direct.get()));
    // Every forwarded slot was exercised.
    EXPECT_GT(forwarding.charactersCalls, 0);
    EXPECT_GT(forwarding.blanksCalls, 0);
    EXPECT_GT(forwarding.cdataCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Sax2ExactBuffers,
    ::testing::Values(OptionCase{"plain", 0}, OptionCase{"noent", XML_PARSE_NOENT},
                      OptionCase{"compact", XML_PARSE_COMPACT},
                      OptionCase{"noent_compact", XML_PARSE_NOENT | XML_PARSE_COMPACT},
                      OptionCase{"nodict", XML_PARSE_NODICT},
                      OptionCase{"noent_nodict", XML_PARSE_NOENT | XML_PARSE_NODICT}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

// The builder's own text callback called directly with an exact-size copy:
// every length the interning rules look at.
TEST(Sax2ExactBuffersDirect, CharactersReadOnlyTheGivenBytes) {
    const char *texts[] = {"a", "ab", "abc", " ", "\n  ", "seven77", "a text of some length"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        xmlSAX2StartDocument(ctxt);
        ASSERT_NE(ctxt->myDoc, nullptr);
        xmlSAX2StartElementNs(ctxt, testsupport::X("r"), nullptr, nullptr, 0, nullptr, 0, 0,
                              nullptr);
        const int len = static_cast<int>(std::strlen(t));
        xmlChar *copy = exactCopy(testsupport::X(t), len);
        xmlSAX2Characters(ctxt, copy, len);
        xmlSAX2Characters(ctxt, copy, len);
        std::free(copy);
        xmlNode *r = xmlDocGetRootElement(ctxt->myDoc);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->children, nullptr);
        EXPECT_EQ(testsupport::S(r->children->content), std::string(t) + t);
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace
