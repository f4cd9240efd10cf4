// Syntax checks of names, name tokens and typed attribute values; validation
// contexts; the mixed-content question.
#include <string>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::X;

// Tables of strings run through the syntax functions, which answer 1 or 0 without needing a
// document or a DTD. The other tests read a new validation context field by field, and ask a
// document whether an element is mixed, where -1 means that no usable declaration was found. No
// reports are captured here; the tests look at return values and fields only.
class ValueCheckTest : public treetest::TreeTest {};

TEST_F(ValueCheckTest, NamesAndTokens) {
    struct Case {
        const char *value;
        // Expected answers of the four functions. The lists differ at their edges: names refuse
        // leading and trailing spaces, while name tokens allow them, so " a" gives 0 for names and
        // 1 for nmtokens.
        int name, names, nmtoken, nmtokens;
    } cases[] = {
        {"a", 1, 1, 1, 1},
        {"_x:y.z-1", 1, 1, 1, 1},
        {"1abc", 0, 0, 1, 1},
        {"-x", 0, 0, 1, 1},
        {"a   b", 0, 1, 0, 1},      // three spaces between names
        {" a", 0, 0, 0, 1},         // leading space
        {"a ", 0, 0, 0, 1},         // trailing space
        {"a\tb", 0, 0, 0, 0},       // a tab is no separator
        {"\ta b  ", 0, 0, 0, 1},    // leading blank and trailing spaces for tokens
        {"", 0, 0, 0, 0},
        {"a!", 0, 0, 0, 0},
        {"\xC3\xA9t\xC3\xA9", 1, 1, 1, 1},      // U+00E9 is a name start character
        {"\xCC\x80x", 0, 0, 1, 1},              // U+0300 only continues a name
        {"\xE2\x80\xBFx", 0, 0, 1, 1},          // U+203F likewise
        {"a\xC3", 0, 0, 0, 0},                  // truncated UTF-8
        {"\xF0\x90\x80\x80", 1, 1, 1, 1},       // U+10000
    };
    for (const Case &k : cases) {
        // Names the value in a failure message, since the four checks look alike for every case.
        SCOPED_TRACE(k.value);
        EXPECT_EQ(xmlValidateNameValue(X(k.value)), k.name);
        EXPECT_EQ(xmlValidateNamesValue(X(k.value)), k.names);
        EXPECT_EQ(xmlValidateNmtokenValue(X(k.value)), k.nmtoken);
        EXPECT_EQ(xmlValidateNmtokensValue(X(k.value)), k.nmtokens);
    }
    // Null counts as not matching, just like the empty string in the table.
    EXPECT_EQ(xmlValidateNameValue(nullptr), 0);
    EXPECT_EQ(xmlValidateNamesValue(nullptr), 0);
    EXPECT_EQ(xmlValidateNmtokenValue(nullptr), 0);
    EXPECT_EQ(xmlValidateNmtokensValue(nullptr), 0);
}

TEST_F(ValueCheckTest, AttributeValuesByType) {
    // Only the syntax for the type is judged, as no list of allowed values is passed. ENUMERATION
    // therefore accepts " 1 2 " as tokens, while NOTATION wants a single name and refuses "g if".
    struct Case {
        xmlAttributeType type;
        const char *value;
        int ok;
    } cases[] = {
        {XML_ATTRIBUTE_CDATA, " anything <&> ", 1}, {XML_ATTRIBUTE_ID, "a1", 1},
        {XML_ATTRIBUTE_ID, "1a", 0},                {XML_ATTRIBUTE_IDREF, "a b", 0},
        {XML_ATTRIBUTE_IDREFS, "a b", 1},           {XML_ATTRIBUTE_ENTITY, "e", 1},
        {XML_ATTRIBUTE_ENTITIES, "e f", 1},         {XML_ATTRIBUTE_ENTITIES, "e  ", 0},
        {XML_ATTRIBUTE_NMTOKEN, "1.2", 1},          {XML_ATTRIBUTE_NMTOKEN, "1 2", 0},
        {XML_ATTRIBUTE_NMTOKENS, "1 2", 1},         {XML_ATTRIBUTE_ENUMERATION, " 1 2 ", 1},
        {XML_ATTRIBUTE_NOTATION, "gif", 1},         {XML_ATTRIBUTE_NOTATION, "g if", 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(xmlValidateAttributeValue(k.type, X(k.value)), k.ok)
            << k.type << " '" << k.value << "'";
}

TEST_F(ValueCheckTest, ContextsStartZeroedAndFreeTheirStacks) {
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->userData, nullptr);
    EXPECT_EQ(v->error, nullptr);
    EXPECT_EQ(v->flags, 0u);
    EXPECT_EQ(v->valid, 0);
    EXPECT_EQ(v->nodeTab, nullptr);
    // Stacks grown by the validator are the context's to free.
    v->nodeTab = static_cast<xmlNodePtr *>(xmlMalloc(4 * sizeof(xmlNodePtr)));
    // The block is only freed and never read, so its size does not matter. It must come from
    // xmlMalloc to match the library's own release.
    v->vstateTab = static_cast<xmlValidState *>(xmlMalloc(64));
    xmlFreeValidCtxt(v);
    // Freeing a null context is allowed and does nothing.
    xmlFreeValidCtxt(nullptr);
}

TEST_F(ValueCheckTest, MixedElementsByDeclaration) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    EXPECT_EQ(xmlIsMixedElement(nullptr, X("a")), -1);
    // The document has no subset yet, so there is nothing to ask.
    EXPECT_EQ(xmlIsMixedElement(doc, X("a")), -1);
    // Only an external subset: it answers by itself.
    xmlDtdPtr ext = xmlNewDtd(doc, X("r"), nullptr, X("r.dtd"));
    xmlElementContentPtr c = xmlNewElementContent(X("x"), XML_ELEMENT_CONTENT_ELEMENT);
    xmlElementContentPtr pc = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_PCDATA);
    xmlAddElementDecl(nullptr, ext, X("kids"), XML_ELEMENT_TYPE_ELEMENT, c);
    xmlAddElementDecl(nullptr, ext, X("text"), XML_ELEMENT_TYPE_MIXED, pc);
    xmlAddElementDecl(nullptr, ext, X("none"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    // Declaring an attribute for the undeclared ph makes a placeholder, which must not count as a
    // declaration.
    xmlAddAttributeDecl(nullptr, ext, X("ph"), X("a"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    EXPECT_EQ(xmlIsMixedElement(doc, X("kids")), 0);
    EXPECT_EQ(xmlIsMixedElement(doc, X("text")), 1);
    // EMPTY answers 1 like MIXED; of the types declared here, only element content gives 0.
    EXPECT_EQ(xmlIsMixedElement(doc, X("none")), 1);
    EXPECT_EQ(xmlIsMixedElement(doc, X("ph")), -1);  // a placeholder
    EXPECT_EQ(xmlIsMixedElement(doc, X("other")), -1);
    // The internal subset is asked first.
    xmlDtdPtr in = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    // The same name is now ANY in the internal subset and element content in the external one. The
    // answer changes from 0 to 1, so the internal declaration wins.
    xmlAddElementDecl(nullptr, in, X("kids"), XML_ELEMENT_TYPE_ANY, nullptr);
    EXPECT_EQ(xmlIsMixedElement(doc, X("kids")), 1);
    // The declarations made copies, so both models are still the test's to free.
    xmlFreeElementContent(c);
    xmlFreeElementContent(pc);
    xmlFreeDoc(doc);
}

}  // namespace
