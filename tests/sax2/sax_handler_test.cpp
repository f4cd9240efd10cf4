// The handler initialisers, the default version and the static records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>

namespace {

// Serves as a recognisable address. The tests compare the slot with it to see whether an
// initialiser wrote there, and do not call it.
void sentinelStartNs(void *, const xmlChar *, const xmlChar *, const xmlChar *, int,
                     const xmlChar **, int, int, const xmlChar **) {}
void sentinelError(void *, xmlErrorPtr) {}

// The older layout's 28 slots of two handlers are equal.
bool sameOlderSlots(const xmlSAXHandler &a, const xmlSAXHandler &b) {
    // Compares bytes from the start of the structure through the initialized member and stops
    // there, so the members laid out after it do not take part. Both handlers must be zeroed
    // before they are filled, or a slot an initialiser skips would hold stray bytes.
    return std::memcmp(&a, &b, offsetof(xmlSAXHandler, initialized) + sizeof(unsigned int)) == 0;
}

// Starts from a handler with two members already set, to tell what the version 2 setup overwrites
// from what it keeps: serror is reset to null, while _private still points at the caller's object.
TEST(SaxHandler, VersionTwoIsNamespaceAware) {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    int owner = 0;
    h._private = &owner;
    h.serror = sentinelError;
    ASSERT_EQ(xmlSAXVersion(&h, 2), 0);
    EXPECT_EQ(h.initialized, XML_SAX2_MAGIC);
    EXPECT_EQ(h.startElement, nullptr);
    EXPECT_EQ(h.endElement, nullptr);
    EXPECT_NE(h.startElementNs, nullptr);
    EXPECT_NE(h.endElementNs, nullptr);
    EXPECT_EQ(h.serror, nullptr);
    EXPECT_EQ(h._private, &owner);
    EXPECT_EQ(h.ignorableWhitespace, h.characters);
    EXPECT_EQ(h.warning, xmlParserWarning);
    EXPECT_EQ(h.error, xmlParserError);
    EXPECT_EQ(h.fatalError, xmlParserError);
    // The slots have different function pointer types, so they are cast to one type to share a
    // list.
    for (auto slot : {(void *)h.internalSubset, (void *)h.externalSubset, (void *)h.resolveEntity,
                      (void *)h.getEntity, (void *)h.getParameterEntity, (void *)h.entityDecl,
                      (void *)h.attributeDecl, (void *)h.elementDecl, (void *)h.notationDecl,
                      (void *)h.unparsedEntityDecl, (void *)h.setDocumentLocator,
                      (void *)h.startDocument, (void *)h.endDocument, (void *)h.reference,
                      (void *)h.cdataBlock, (void *)h.processingInstruction, (void *)h.comment,
                      (void *)h.isStandalone, (void *)h.hasInternalSubset,
                      (void *)h.hasExternalSubset})
        EXPECT_NE(slot, nullptr);
}

// The sentinels must survive, which means a caller asking for version 1 has to clear the newer
// slots itself if it wants them empty.
TEST(SaxHandler, VersionOneLeavesTheNewerSlotsAlone) {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    h.startElementNs = sentinelStartNs;
    h.serror = sentinelError;
    ASSERT_EQ(xmlSAXVersion(&h, 1), 0);
    EXPECT_EQ(h.initialized, 1u);
    EXPECT_NE(h.startElement, nullptr);
    EXPECT_NE(h.endElement, nullptr);
    EXPECT_EQ(h.startElementNs, sentinelStartNs);
    EXPECT_EQ(h.serror, sentinelError);
    // An unknown version and a null handler are refused with -1.
    EXPECT_EQ(xmlSAXVersion(&h, 3), -1);
    EXPECT_EQ(xmlSAXVersion(nullptr, 2), -1);
}

// The default version is shared state, and setting it returns the previous value. The test
// therefore relies on finding 2 and puts 2 back before it ends. The refused 3 must leave the value
// alone, as the next call shows by returning 2.
TEST(SaxHandler, DefaultVersionDrivesTheDefaultInitialiser) {
    EXPECT_EQ(xmlSAXDefaultVersion(3), -1);
    EXPECT_EQ(xmlSAXDefaultVersion(1), 2);
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    // The second argument chooses whether the warning slot is filled: 0 leaves it null here, 1
    // sets it below.
    xmlSAX2InitDefaultSAXHandler(&h, 0);
    EXPECT_EQ(h.initialized, 1u);
    EXPECT_EQ(h.warning, nullptr);
    EXPECT_EQ(xmlSAXDefaultVersion(2), 1);

    // Clearing the handler also clears its initialized mark; without that the next call would
    // leave the version 1 contents in place.
    std::memset(&h, 0, sizeof(h));
    xmlSAX2InitDefaultSAXHandler(&h, 1);
    EXPECT_EQ(h.initialized, XML_SAX2_MAGIC);
    EXPECT_EQ(h.warning, xmlParserWarning);
    // A marked handler is left as it is.
    h.warning = nullptr;
    xmlSAX2InitDefaultSAXHandler(&h, 1);
    EXPECT_EQ(h.warning, nullptr);
    // Has no result to check; returning at all is the expectation.
    xmlSAX2InitDefaultSAXHandler(nullptr, 1);
}

TEST(SaxHandler, HtmlHandlerDropsBlanksAndDeclarations) {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    h.startElementNs = sentinelStartNs;
    xmlSAX2InitHtmlDefaultSAXHandler(&h);
    EXPECT_EQ(h.initialized, 1u);
    EXPECT_NE(h.ignorableWhitespace, h.characters);
    EXPECT_NE(h.ignorableWhitespace, nullptr);
    EXPECT_NE(h.startElement, nullptr);
    EXPECT_NE(h.internalSubset, nullptr);
    EXPECT_NE(h.getEntity, nullptr);
    EXPECT_EQ(h.entityDecl, nullptr);
    EXPECT_EQ(h.externalSubset, nullptr);
    EXPECT_EQ(h.resolveEntity, nullptr);
    EXPECT_EQ(h.reference, nullptr);
    EXPECT_EQ(h.startElementNs, sentinelStartNs);
    // The handler is already marked by the first call, so the second must not refill the emptied
    // slot.
    h.characters = nullptr;
    xmlSAX2InitHtmlDefaultSAXHandler(&h);
    EXPECT_EQ(h.characters, nullptr);
}

// Builds each set afresh in zeroed memory and compares it with the static record.
TEST(SaxHandler, StaticRecordsAreTheVersionOneSets) {
    xmlSAXHandler v1;
    std::memset(&v1, 0, sizeof(v1));
    xmlSAXVersion(&v1, 1);
    EXPECT_TRUE(sameOlderSlots(xmlDefaultSAXHandler, v1));
    EXPECT_EQ(xmlDefaultSAXHandler.startElementNs, nullptr);
    EXPECT_EQ(xmlDefaultSAXHandler.serror, nullptr);

    xmlSAXHandler html;
    std::memset(&html, 0, sizeof(html));
    xmlSAX2InitHtmlDefaultSAXHandler(&html);
    EXPECT_TRUE(sameOlderSlots(htmlDefaultSAXHandler, html));
    EXPECT_EQ(htmlDefaultSAXHandler.initialized, 1u);
    // Nothing to do: the records are static.
    xmlDefaultSAXHandlerInit();
    // The comparison that follows shows the XML record still equal to the version 1 set after both
    // calls.
    htmlDefaultSAXHandlerInit();
    EXPECT_TRUE(sameOlderSlots(xmlDefaultSAXHandler, v1));
}

}  // namespace
