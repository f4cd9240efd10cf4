// Characters that character references put into an entity's replacement
// text keep their value where the entity is used: a carriage return stays a
// carriage return in content (line ends are normalized on input, never in
// replacement text), and in attribute values white space written in the
// replacement text becomes a space while a reference's character stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include <ostrel2/entities.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;
using Doc = testsupport::OwnedDoc;

Doc parse(const std::string &text, int options) {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                             options));
}

// The same document through the push parser, in chunks of `step` bytes.
Doc parsePushed(const std::string &text, int options, size_t step) {
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "t.xml");
    if (ctxt == nullptr) return nullptr;
    xmlCtxtUseOptions(ctxt, options);
    for (size_t at = 0; at < text.size(); at += step) {
        const size_t n = std::min(step, text.size() - at);
        xmlParseChunk(ctxt, text.data() + at, static_cast<int>(n), 0);
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    Doc doc(ctxt->myDoc);
    if (!ctxt->wellFormed) doc.reset();
    xmlFreeParserCtxt(ctxt);
    return doc;
}

// Control characters written as \xNN, so that a failure shows them.
std::string visible(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string content(xmlNode *node) {
    xmlChar *text = xmlNodeGetContent(node);
    std::string out = S(text, "");
    xmlFree(text);
    return out;
}

std::string rootText(xmlDoc *doc) { return visible(content(xmlDocGetRootElement(doc))); }

// The text of the nodes of the given type under node, in document order.
void gather(xmlNode *node, xmlElementType type, std::string *out) {
    for (xmlNode *n = node; n != nullptr; n = n->next) {
        if (n->type == type && n->content != nullptr) *out += S(n->content) + "|";
        if (n->type == XML_ELEMENT_NODE) gather(n->children, type, out);
    }
}

struct ContentCase {
    const char *name;
    const char *doc;
    const char *text;  // the root's text content, controls written \xNN
};

const ContentCase kContentCases[] = {
    {"LoneCarriageReturn", "<!DOCTYPE d [<!ENTITY e '&#13;'>]><d>&e;</d>", "\\x0D"},
    {"CarriageReturnLineFeed", "<!DOCTYPE d [<!ENTITY e '&#13;&#10;'>]><d>&e;</d>",
     "\\x0D\\x0A"},
    {"HexReference", "<!DOCTYPE d [<!ENTITY e 'a&#xD;b'>]><d>&e;</d>", "a\\x0Db"},
    {"TabAndLineFeedToo", "<!DOCTYPE d [<!ENTITY e 'x&#9;y&#10;z&#13;w'>]><d>&e;</d>",
     "x\\x09y\\x0Az\\x0Dw"},
    {"EveryUse", "<!DOCTYPE d [<!ENTITY e '&#13;'>]><d>&e;-&e;<i>&e;</i></d>",
     "\\x0D-\\x0D\\x0D"},
    {"NestedEntity", "<!DOCTYPE d [<!ENTITY in '&#13;'><!ENTITY out 'a&in;b'>]><d>&out;</d>",
     "a\\x0Db"},
    {"BesideMarkup", "<!DOCTYPE d [<!ENTITY e '<i>&#13;</i>&#13;&#10;<i/>'>]><d>&e;</d>",
     "\\x0D\\x0D\\x0A"},
    // An internal parameter entity's text keeps the character as well: the
    // literal of the general entity it declares holds the carriage return.
    {"DeclaredThroughAParameterEntity",
     "<!DOCTYPE d [<!ENTITY % p \"<!ENTITY e 'a&#13;b'>\">%p;]><d>&e;</d>", "a\\x0Db"},
    // A reference to the character in the document itself was always kept.
    {"DirectReference", "<d>&#13;</d>", "\\x0D"},
    // Line ends written in the document are normalized, the entity value
    // literal's included.
    {"WrittenInTheDocument", "<d>a\r\nb\rc</d>", "a\\x0Ab\\x0Ac"},
    {"WrittenInTheLiteral", "<!DOCTYPE d [<!ENTITY e 'a\r\nb\rc'>]><d>&e;</d>",
     "a\\x0Ab\\x0Ac"},
};

void PrintTo(const ContentCase &c, std::ostream *os) { *os << c.name; }

class ReplacementTextInContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ReplacementTextInContent, KeepsTheCharactersOfReferences) {
    const ContentCase &c = GetParam();
    Doc doc = parse(c.doc, XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rootText(doc.get()), c.text);
}

TEST_P(ReplacementTextInContent, PushedInSmallChunks) {
    const ContentCase &c = GetParam();
    for (size_t step : {size_t(1), size_t(7), std::strlen(c.doc)}) {
        Doc doc = parsePushed(c.doc, XML_PARSE_NOENT, step);
        ASSERT_NE(doc, nullptr) << step;
        EXPECT_EQ(rootText(doc.get()), c.text) << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacementTextInContent, ::testing::ValuesIn(kContentCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every kind of text in an entity's markup keeps the character.
TEST(ReplacementText, TextCDataCommentAndInstructionKeepTheCharacter) {
    Doc doc = parse(
        "<!DOCTYPE d [<!ENTITY e \"<x>A&#13;&#10;B<![CDATA[C&#13;D]]><!--E&#13;F-->"
        "<?pi G&#13;H?>&#13;</x>\">]><d>&e;</d>",
        XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    std::string text, cdata, comment, pi;
    gather(root, XML_TEXT_NODE, &text);
    gather(root, XML_CDATA_SECTION_NODE, &cdata);
    gather(root, XML_COMMENT_NODE, &comment);
    gather(root, XML_PI_NODE, &pi);
    EXPECT_EQ(visible(text), "A\\x0D\\x0AB|\\x0D|");
    EXPECT_EQ(visible(cdata), "C\\x0DD|");
    EXPECT_EQ(visible(comment), "E\\x0DF|");
    EXPECT_EQ(visible(pi), "G\\x0DH|");
}

// A carriage return the replacement text holds is white space in markup.
TEST(ReplacementText, CarriageReturnSeparatesAttributes) {
    Doc doc = parse("<!DOCTYPE d [<!ENTITY e '<x&#13;a=\"1\"&#13;&#10;b=\"2\"/>'>]><d>&e;</d>",
                    XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *x = xmlDocGetRootElement(doc.get())->children;
    ASSERT_NE(x, nullptr);
    xmlChar *a = xmlGetProp(x, X("a"));
    xmlChar *b = xmlGetProp(x, X("b"));
    EXPECT_EQ(S(a), "1");
    EXPECT_EQ(S(b), "2");
    xmlFree(a);
    xmlFree(b);
}

// Without substitution the entity still keeps the nodes of its first parse,
// with the character.
TEST(ReplacementText, KeptNodesWithoutSubstitution) {
    Doc doc = parse("<!DOCTYPE d [<!ENTITY e 'a&#13;b'>]><d>&e;</d>", 0);
    ASSERT_NE(doc, nullptr);
    xmlEntity *e = xmlGetDocEntity(doc.get(), X("e"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->children, nullptr);
    EXPECT_EQ(visible(S(e->children->content)), "a\\x0Db");
}

// An external parsed entity is input: its line ends are normalized, and a
// reference in it to an internal entity still gives the character.
class ExternalLineEnds : public testsupport::TempFolder {
protected:
    ExternalLineEnds() : TempFolder("ostrel2-crref") {}
};

TEST_F(ExternalLineEnds, ExternalTextIsNormalizedReplacementTextIsNot) {
    write("ext.ent", "a\r\nb\rc&cr;d");
    const std::string doc = write(
        "doc.xml",
        "<!DOCTYPE d [<!ENTITY cr '&#13;'><!ENTITY x SYSTEM 'ext.ent'>]><d>&x;</d>");
    Doc parsed(xmlReadFile(doc.c_str(), nullptr, XML_PARSE_NOENT));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(rootText(parsed.get()), "a\\x0Ab\\x0Ac\\x0Dd");
}

// ---- attribute values ------------------------------------------------------

struct AttrCase {
    const char *name;
    const char *entities;  // declarations in the internal subset
    const char *value;     // as written in the start tag, inside quotes
    const char *cdata;     // normalized value of a CDATA attribute
    const char *tokens;    // normalized value of an NMTOKENS attribute
};

// The first three are the worked example of attribute-value normalization.
const AttrCase kAttrCases[] = {
    {"LiteralLineEnd", "", "\nxyz", " xyz", "xyz"},
    {"EntitiesOfBlanks",
     "<!ENTITY d '&#xD;'><!ENTITY a '&#xA;'><!ENTITY da '&#xD;&#xA;'>",
     "&d;&d;A&a;&#x20;&a;B&da;", "  A   B  ", "A B"},
    {"ReferencesToBlanks", "", "&#xd;&#xd;A&#xa;&#xa;B&#xd;&#xa;",
     "\\x0D\\x0DA\\x0A\\x0AB\\x0D\\x0A", "\\x0D\\x0DA\\x0A\\x0AB\\x0D\\x0A"},
    {"WrittenBlanks", "", "\tx\r\ny\rz", " x y z", "x y z"},
    // A reference in the replacement text (written escaped in the literal)
    // is a reference when the value is normalized: its character stays.
    {"ReferenceInTheReplacementText", "<!ENTITY b 'p&#38;#9;q'>", "&b;", "p\\x09q",
     "p\\x09q"},
    {"NestedEntities", "<!ENTITY in '&#38;#10;&#10;'><!ENTITY out '&in;&#38;#13;&#9;z'>",
     " &out; ", " \\x0A \\x0D z ", "\\x0A \\x0D z"},
    {"MixedInOneEntity", "<!ENTITY n '&#38;#9;x&#38;#9; y&#9;z '>", " &n; ",
     " \\x09x\\x09 y z  ", "\\x09x\\x09 y z"},
    {"EscapedAmpersandIsNotReadAgain", "<!ENTITY b 'p&#38;#38;#9;q'>", "&b;", "p&#9;q",
     "p&#9;q"},
};

std::string attrDoc(const AttrCase &c) {
    return std::string("<!DOCTYPE d [<!ATTLIST d c CDATA #IMPLIED t NMTOKENS #IMPLIED>") +
           c.entities + "]><d c=\"" + c.value + "\" t=\"" + c.value + "\"/>";
}

void PrintTo(const AttrCase &c, std::ostream *os) { *os << c.name; }

class AttributeNormalization : public ::testing::TestWithParam<AttrCase> {};

TEST_P(AttributeNormalization, BlanksWrittenBecomeSpacesReferencesStay) {
    const AttrCase &c = GetParam();
    Doc doc = parse(attrDoc(c), XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    xmlChar *cv = xmlGetProp(root, X("c"));
    xmlChar *tv = xmlGetProp(root, X("t"));
    EXPECT_EQ(visible(S(cv)), c.cdata);
    EXPECT_EQ(visible(S(tv)), c.tokens);
    xmlFree(cv);
    xmlFree(tv);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeNormalization, ::testing::ValuesIn(kAttrCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Validation without substitution reads the value with its entities
// expanded, normalized alike: blanks written in an entity are spaces, which
// an NMTOKEN value may have around it, while a referenced tab is not.
TEST(AttributeNormalization, ValidationSeesTheNormalizedValue) {
    const char *decls =
        "<!DOCTYPE d [<!ELEMENT d EMPTY><!ATTLIST d n NMTOKEN #IMPLIED>"
        "<!ENTITY t '&#9;'><!ENTITY rt '&#38;#9;'>]>";
    struct {
        const char *tag;
        int valid;
    } cases[] = {
        {"<d n='&t;a&t;'/>", 1},
        {"<d n='&rt;a'/>", 0},
        {"<d n='a'/>", 1},
    };
    for (const auto &c : cases) {
        const std::string text = std::string(decls) + c.tag;
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        xmlDoc *doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                        nullptr, XML_PARSE_DTDVALID | XML_PARSE_NOERROR);
        EXPECT_NE(doc, nullptr) << c.tag;
        EXPECT_EQ(ctxt->valid, c.valid) << c.tag;
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace
