// The pull reader: node sequences of a table of documents, the accessors at
// chosen positions, the read loop's ends, skipping, expansion and
// serialisation, the parser properties, and memory that stays bounded on
// long and deep documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "fuzz/reader_walk.h"
#include "stream/reader_internal.h"
#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

using testsupport::GenericCapture;
using testsupport::S;
using testsupport::X;

namespace {

// unique_ptr skips the deleter for a null pointer, so a constructor that failed simply gives an
// empty Reader, and the tests can compare it with nullptr.
struct ReaderDeleter {
    void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

// The explicit length means the document needs no terminating zero. The null encoding leaves
// detection to the parser, and url, when given, is the base that relative xml:base values resolve
// against.
Reader fromMemory(const std::string &doc, int options = 0, const char *url = nullptr) {
    return Reader(xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), url, nullptr,
                                     options));
}

// For strings that the reader keeps: nothing is freed here. A null pointer comes out as "(null)",
// which is why that text stands in the expected values below.
std::string str(const xmlChar *s) { return S(s); }

// Takes a string the caller owns.
std::string own(xmlChar *s) {
    // The copy has to be made before the string is freed. A null result, such as the prefix of an
    // attribute without one, becomes "(null)".
    std::string out = S(s);
    xmlFree(s);
    return out;
}

// One line per node: type, depth, name, value, and "/" for an empty element.
std::string trace(xmlTextReaderPtr r, int *last = nullptr) {
    // Reads the reader to its end, so a caller can only look at the state after the last node. The
    // format is what the expected strings of the sequence table are written in: "3 1 #text [t]" is
    // a text node (type 3) at depth 1 with the value t.
    std::string out;
    int ret;
    // Read gives 1 for a node, 0 at the end and -1 on an error. The loop stops at either of the
    // last two, and ret keeps which one it was.
    while ((ret = xmlTextReaderRead(r)) == 1) {
        out += std::to_string(xmlTextReaderNodeType(r)) + " " +
               std::to_string(xmlTextReaderDepth(r)) + " " + S(xmlTextReaderConstName(r));
        // A processing instruction without data still counts as having a value, but the value is
        // null. That is how <?after?> comes to be traced as "7 0 after [(null)]".
        if (xmlTextReaderHasValue(r) == 1) out += " [" + S(xmlTextReaderConstValue(r)) + "]";
        if (xmlTextReaderIsEmptyElement(r) == 1) out += " /";
        out += "\n";
    }
    if (last != nullptr) *last = ret;
    return out;
}

// Reads until the node of that name and type is current; false at the end.
bool readTo(xmlTextReaderPtr r, const char *name, int type = XML_READER_TYPE_ELEMENT) {
    // The search starts with the node after the current one and only goes forward, so tests have
    // to look for names in document order. On success the reader stays on the node found.
    while (xmlTextReaderRead(r) == 1)
        if (xmlTextReaderNodeType(r) == type && S(xmlTextReaderConstName(r)) == name) return true;
    return false;
}

// One document with its parse options and the exact text that trace() must give for it. The name
// also becomes part of the test's name.
struct SequenceCase {
    const char *name;
    const char *doc;
    int options;
    const char *expected;
};

// The first number on a line is the node type: 1 element, 15 end of element, 3 text, 4 CDATA, 5
// entity reference, 7 processing instruction, 8 comment, 10 doctype, 13 whitespace, 14 significant
// whitespace. <a/> gives one line with a slash and no end line, while <a></a> gives a start and an
// end line without a slash.
const SequenceCase kSequences[] = {
    {"EmptyTag", "<a/>", 0, "1 0 a /\n"},
    {"StartAndEndTag", "<a></a>", 0, "1 0 a\n15 0 a\n"},
    {"MixedContent", "<a>t<b/>u<![CDATA[c]]><!--m--><?p d?></a>", 0,
     "1 0 a\n3 1 #text [t]\n1 1 b /\n3 1 #text [u]\n4 1 #cdata-section [c]\n"
     "8 1 #comment [m]\n7 1 p [d]\n15 0 a\n"},
    {"NestedDepths", "<a><b><c>x</c></b></a>", 0,
     "1 0 a\n1 1 b\n1 2 c\n3 3 #text [x]\n15 2 c\n15 1 b\n15 0 a\n"},
    {"PrologAndEpilog", "<?xml version='1.0'?><!--before--><a/><?after?>", 0,
     "8 0 #comment [before]\n1 0 a /\n7 0 after [(null)]\n"},
    {"DoctypeNode", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 0, "10 0 a\n1 0 a /\n"},
    {"BlankWithoutXmlSpace", "<a> <b/>\n</a>", 0,
     "1 0 a\n14 1 #text [ ]\n1 1 b /\n14 1 #text [\n]\n15 0 a\n"},
    {"BlankUnderXmlSpaceDefault", "<a xml:space='default'> <b xml:space='preserve'> </b></a>",
     0, "1 0 a\n13 1 #text [ ]\n1 1 b\n14 2 #text [ ]\n15 1 b\n15 0 a\n"},
    {"EntityReferenceKept", "<!DOCTYPE a [<!ENTITY e 'v'>]><a>x&e;y</a>", 0,
     "10 0 a\n1 0 a\n3 1 #text [x]\n5 1 e\n3 1 #text [y]\n15 0 a\n"},
    {"EntityReferenceSubstituted", "<!DOCTYPE a [<!ENTITY e '<i>v</i>'>]><a>x&e;y</a>",
     XML_PARSE_NOENT,
     "10 0 a\n1 0 a\n3 1 #text [x]\n1 1 i\n3 2 #text [v]\n15 1 i\n3 1 #text [y]\n15 0 a\n"},
    {"CharacterReferencesMerge", "<a>&#65;&amp;&#x42;</a>", 0, "1 0 a\n3 1 #text [A&B]\n15 0 a\n"},
    {"NamespacedNames", "<p:a xmlns:p='u'><p:b/><c xmlns='v'/></p:a>", 0,
     "1 0 p:a\n1 1 p:b /\n1 1 c /\n15 0 p:a\n"},
    {"UndeclaredPrefix", "<p:a><b/></p:a>", 0, "1 0 p:a\n1 1 b /\n15 0 p:a\n"},
};

// MemoryChecked supplies the fixture with its memory check, WithParamInterface supplies
// GetParam(). Each TEST_P below runs once for each row of the table.
class ReaderSequence : public testsupport::MemoryChecked,
                       public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ReaderSequence, NodesInDocumentOrder) {
    const SequenceCase &c = GetParam();
    // Takes the parser's reports during the test. UndeclaredPrefix, for one, causes a namespace
    // error, which does not end the read.
    testsupport::ErrorCapture quiet;
    Reader r = fromMemory(c.doc, c.options);
    ASSERT_NE(r, nullptr);
    // 9 is none of the values Read returns, so the check for 0 below cannot pass unless trace()
    // has stored a result.
    int last = 9;
    EXPECT_EQ(trace(r.get(), &last), c.expected);
    // The node lines alone would not tell a normal end from an error after the last node, so the
    // final result is checked as well.
    EXPECT_EQ(last, 0);
    EXPECT_EQ(xmlTextReaderReadState(r.get()), XML_TEXTREADER_MODE_EOF);
}

// The same bytes give the same nodes as a walk of the tree that the parser
// builds from them, elements without content counted once.
TEST_P(ReaderSequence, MatchesTheTreeWalk) {
    const SequenceCase &c = GetParam();
    testsupport::ErrorCapture quiet;
    xmlDocPtr doc = xmlReadMemory(c.doc, static_cast<int>(std::strlen(c.doc)), nullptr, nullptr,
                                  c.options);
    ASSERT_NE(doc, nullptr);
    // The steps are collected while the tree exists and compared after it is freed, so a Step must
    // not point into the document.
    const std::vector<readerwalk::Step> tree = readerwalk::walkTree(doc);
    xmlFreeDoc(doc);
    Reader r = fromMemory(c.doc, c.options);
    std::vector<readerwalk::Step> read;
    EXPECT_EQ(readerwalk::readAll(r.get(), read), 0);
    // The tree does not record whether an element was written <a/> or <a></a>. The reader gives
    // one step for the first and two for the second, so its steps are collapsed before the
    // comparison.
    EXPECT_EQ(readerwalk::format(readerwalk::collapsed(read)), readerwalk::format(tree));
}

// The walker over that tree gives the same nodes, and reports an element
// without content as empty however it was written.
TEST_P(ReaderSequence, WalkerGivesTheTreeWalk) {
    const SequenceCase &c = GetParam();
    testsupport::ErrorCapture quiet;
    xmlDocPtr doc = xmlReadMemory(c.doc, static_cast<int>(std::strlen(c.doc)), nullptr, nullptr,
                                  c.options);
    ASSERT_NE(doc, nullptr);
    {
        // The walker moves over doc without owning it. The inner block destroys the walker before
        // xmlFreeDoc runs below.
        Reader w(xmlReaderWalker(doc));
        ASSERT_NE(w, nullptr);
        std::vector<readerwalk::Step> walked;
        int ret;
        while ((ret = xmlTextReaderRead(w.get())) == 1) {
            walked.push_back(readerwalk::current(w.get()));
            if (xmlTextReaderNodeType(w.get()) == XML_READER_TYPE_ELEMENT) {
                // The walker has no source text to look at, so emptiness comes down to having no
                // children. The StartAndEndTag document therefore counts as empty here, though the
                // parsing reader says otherwise.
                EXPECT_EQ(xmlTextReaderIsEmptyElement(w.get()),
                          xmlTextReaderCurrentNode(w.get())->children == nullptr ? 1 : 0);
            }
        }
        EXPECT_EQ(ret, 0);
        // A further read past the end gives 0 again and not an error.
        EXPECT_EQ(xmlTextReaderRead(w.get()), 0);
        EXPECT_EQ(readerwalk::format(walked), readerwalk::format(readerwalk::walkTree(doc)));
        // The walker hands back the very document it was given, not a copy.
        EXPECT_EQ(xmlTextReaderCurrentDoc(w.get()), doc);
    }
    xmlFreeDoc(doc);
}

// The generator turns the row's name into the test name suffix. GoogleTest wants these unique and
// made of letters, digits and underscores, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Documents, ReaderSequence, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

// Fixture for the tests that are not driven by the table. The memory check applies here too, so
// strings and inputs that a test owns must be freed before it ends.
class ReaderAccess : public testsupport::MemoryChecked {};

// Namespace declarations come first and look like attributes in the
// XML-namespaces namespace.
TEST_F(ReaderAccess, DeclarationsAsAttributes) {
    testsupport::ErrorCapture quiet;  // "d" is no absolute URI
    Reader r = fromMemory("<r><e xmlns:p='u' xmlns='d' p:b='1' c='2'/></r>");
    ASSERT_TRUE(readTo(r.get(), "e"));
    EXPECT_EQ(xmlTextReaderAttributeCount(r.get()), 4);
    EXPECT_EQ(xmlTextReaderHasAttributes(r.get()), 1);
    // What the accessors must report at one attribute position, with "(null)" for an accessor that
    // gives no string. nsDecl is 1 for a namespace declaration.
    struct Want {
        const char *name, *local, *prefix, *uri, *value;
        int nsDecl;
    };
    // The order is the one the reader moves in: the two declarations at index 0 and 1, then the
    // attributes at 2 and 3. The unprefixed c has no namespace although xmlns='d' is in scope,
    // because a default namespace does not apply to attributes.
    const Want want[] = {
        {"xmlns:p", "p", "xmlns", "http://www.w3.org/2000/xmlns/", "u", 1},
        {"xmlns", "xmlns", "(null)", "http://www.w3.org/2000/xmlns/", "d", 1},
        {"p:b", "b", "p", "u", "1", 0},
        {"c", "c", "(null)", "(null)", "2", 0},
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.name);
        // On the element itself, the first of these calls moves to the first position, so no
        // separate MoveToFirstAttribute is needed.
        ASSERT_EQ(xmlTextReaderMoveToNextAttribute(r.get()), 1);
        EXPECT_EQ(xmlTextReaderNodeType(r.get()), XML_READER_TYPE_ATTRIBUTE);
        // Accessors with Const in their name lend a string the reader keeps, and their
        // counterparts return a copy the caller must free. Both forms are checked at each
        // position.
        EXPECT_EQ(str(xmlTextReaderConstName(r.get())), w.name);
        EXPECT_EQ(own(xmlTextReaderName(r.get())), w.name);
        EXPECT_EQ(str(xmlTextReaderConstLocalName(r.get())), w.local);
        EXPECT_EQ(own(xmlTextReaderLocalName(r.get())), w.local);
        EXPECT_EQ(str(xmlTextReaderConstPrefix(r.get())), w.prefix);
        EXPECT_EQ(own(xmlTextReaderPrefix(r.get())), w.prefix);
        EXPECT_EQ(str(xmlTextReaderConstNamespaceUri(r.get())), w.uri);
        EXPECT_EQ(own(xmlTextReaderNamespaceUri(r.get())), w.uri);
        EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), w.value);
        EXPECT_EQ(own(xmlTextReaderValue(r.get())), w.value);
        EXPECT_EQ(xmlTextReaderIsNamespaceDecl(r.get()), w.nsDecl);
        // The element e stands at depth 1 below r, and an attribute counts as one level deeper
        // than its element.
        EXPECT_EQ(xmlTextReaderDepth(r.get()), 2);
        EXPECT_EQ(xmlTextReaderHasValue(r.get()), 1);
    }
    // Running out of attributes leaves the position on the last one. That is why the first
    // MoveToElement reports a move with 1 and the second, already on the element, gives 0.
    EXPECT_EQ(xmlTextReaderMoveToNextAttribute(r.get()), 0);
    EXPECT_EQ(xmlTextReaderMoveToElement(r.get()), 1);
    EXPECT_EQ(xmlTextReaderMoveToElement(r.get()), 0);
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "e");

    // By index, by qualified name, by namespace.
    EXPECT_EQ(xmlTextReaderMoveToAttributeNo(r.get(), 2), 1);
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "p:b");
    // Indexes run from 0 to 3 here, declarations included, so 4 is the first one out of range. An
    // index outside the range gives 0, not -1.
    EXPECT_EQ(xmlTextReaderMoveToAttributeNo(r.get(), 4), 0);
    EXPECT_EQ(xmlTextReaderMoveToAttributeNo(r.get(), -1), 0);
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("xmlns")), 1);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "d");
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("xmlns:p")), 1);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "u");
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("p:b")), 1);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "1");
    // A lookup by name without a prefix finds only attributes in no namespace, so p:b is not found
    // as b.
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("b")), 0);
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("c")), 1);
    EXPECT_EQ(xmlTextReaderMoveToAttributeNs(r.get(), X("b"), X("u")), 1);
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "p:b");
    // In the xmlns namespace a declaration is found by the prefix it declares, used as the local
    // name: p stands for xmlns:p.
    EXPECT_EQ(xmlTextReaderMoveToAttributeNs(r.get(), X("p"), X("http://www.w3.org/2000/xmlns/")), 1);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "u");
    EXPECT_EQ(xmlTextReaderMoveToAttributeNs(r.get(), X("b"), X("other")), 0);
    // A missing name is an error, -1, as opposed to the 0 for a name that is not there.
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r.get(), nullptr), -1);

    // Getting values needs the element itself.
    EXPECT_EQ(xmlTextReaderGetAttribute(r.get(), X("c")), nullptr);
    // The failed lookups above left the position on the xmlns:p declaration. Without this move the
    // calls below would return null as the last one did.
    xmlTextReaderMoveToElement(r.get());
    EXPECT_EQ(own(xmlTextReaderGetAttribute(r.get(), X("c"))), "2");
    EXPECT_EQ(own(xmlTextReaderGetAttribute(r.get(), X("p:b"))), "1");
    EXPECT_EQ(own(xmlTextReaderGetAttribute(r.get(), X("xmlns"))), "d");
    EXPECT_EQ(own(xmlTextReaderGetAttribute(r.get(), X("xmlns:p"))), "u");
    EXPECT_EQ(xmlTextReaderGetAttribute(r.get(), X("q:b")), nullptr);  // undeclared prefix
    EXPECT_EQ(own(xmlTextReaderGetAttributeNs(r.get(), X("b"), X("u"))), "1");
    EXPECT_EQ(own(xmlTextReaderGetAttributeNs(r.get(), X("xmlns"),
                                              X("http://www.w3.org/2000/xmlns/"))),
              "d");
    // The indexes count as in MoveToAttributeNo: 0 is the declaration xmlns:p and 3 is c.
    EXPECT_EQ(own(xmlTextReaderGetAttributeNo(r.get(), 0)), "u");
    EXPECT_EQ(own(xmlTextReaderGetAttributeNo(r.get(), 3)), "2");
    EXPECT_EQ(xmlTextReaderGetAttributeNo(r.get(), 4), nullptr);
    // Resolves a prefix at the current element. A null prefix asks for the default namespace, and
    // an undeclared one gives null.
    EXPECT_EQ(own(xmlTextReaderLookupNamespace(r.get(), X("p"))), "u");
    EXPECT_EQ(own(xmlTextReaderLookupNamespace(r.get(), nullptr)), "d");
    EXPECT_EQ(xmlTextReaderLookupNamespace(r.get(), X("q")), nullptr);
}

// Attribute values with and without references; depths of attributes and
// of the nodes inside their values; the fake text of a declaration.
TEST_F(ReaderAccess, AttributeValuesAndDepths) {
    // Without XML_PARSE_NOENT the reference &e; stays a node of its own inside the attribute
    // value, which the checks on refs depend on.
    Reader r = fromMemory("<!DOCTYPE r [<!ENTITY e 'E'>]>"
                          "<r><s><t xmlns:q='urn:q' plain='p' refs='a&e;b&amp;c'/></s></r>");
    ASSERT_TRUE(readTo(r.get(), "t"));
    EXPECT_EQ(xmlTextReaderDepth(r.get()), 2);

    ASSERT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("plain")), 1);
    // t is at depth 2, so its attribute is at 3, and the text inside the attribute's value below
    // is at 4.
    EXPECT_EQ(xmlTextReaderDepth(r.get()), 3);
    // A single text child: its own content, no copy into the value buffer.
    xmlNodePtr attr = xmlTextReaderCurrentNode(r.get());
    // Both sides are xmlChar pointers, so EXPECT_EQ compares addresses. A copy with the same
    // characters would fail.
    EXPECT_EQ(xmlTextReaderConstValue(r.get()), attr->children->content);
    ASSERT_EQ(xmlTextReaderReadAttributeValue(r.get()), 1);
    EXPECT_EQ(xmlTextReaderNodeType(r.get()), XML_READER_TYPE_TEXT);
    EXPECT_EQ(xmlTextReaderDepth(r.get()), 4);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "p");
    // The value held a single text node, so there is no further one to move to.
    EXPECT_EQ(xmlTextReaderReadAttributeValue(r.get()), 0);

    ASSERT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("refs")), 1);
    // The value as a whole has the entity replaced: a, then E for &e;, then b&c.
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "aEb&c");
    EXPECT_EQ(own(xmlTextReaderValue(r.get())), "aEb&c");
    // The value's nodes: text, the reference, text.
    std::string parts;
    while (xmlTextReaderReadAttributeValue(r.get()) == 1)
        parts += std::to_string(xmlTextReaderNodeType(r.get())) + ":" +
                 S(xmlTextReaderConstName(r.get())) + " ";
    // &amp; makes no node of its own but becomes a character of the text after the reference. That
    // leaves three nodes: "a", the reference e, and "b&c".
    EXPECT_EQ(parts, "3:#text 5:e 3:#text ");

    // A namespace declaration is not an attribute node with children, so the reader has to supply
    // a text node to stand for its value.
    ASSERT_EQ(xmlTextReaderMoveToAttribute(r.get(), X("xmlns:q")), 1);
    ASSERT_EQ(xmlTextReaderReadAttributeValue(r.get()), 1);
    EXPECT_EQ(xmlTextReaderNodeType(r.get()), XML_READER_TYPE_TEXT);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "urn:q");
    EXPECT_EQ(xmlTextReaderDepth(r.get()), 4);
    EXPECT_EQ(xmlTextReaderReadAttributeValue(r.get()), 0);
    // Used again, the fake text takes the new value.
    ASSERT_EQ(xmlTextReaderMoveToFirstAttribute(r.get()), 1);
    // xmlns:q is the only declaration and declarations come first, so the first attribute is the
    // same one again.
    ASSERT_EQ(xmlTextReaderReadAttributeValue(r.get()), 1);
    EXPECT_EQ(str(xmlTextReaderConstValue(r.get())), "urn:q");
}

TEST_F(ReaderAccess, AccessorsWithoutNode) {
    // Each of these calls answers a null reader with -1.
    EXPECT_EQ(xmlTextReaderRead(nullptr), -1);
    EXPECT_EQ(xmlTextReaderNodeType(nullptr), -1);
    EXPECT_EQ(xmlTextReaderDepth(nullptr), -1);
    EXPECT_EQ(xmlTextReaderIsEmptyElement(nullptr), -1);
    EXPECT_EQ(xmlTextReaderQuoteChar(nullptr), -1);
    EXPECT_EQ(xmlTextReaderReadState(nullptr), -1);
    EXPECT_EQ(xmlTextReaderClose(nullptr), -1);
    EXPECT_EQ(xmlTextReaderGetParserProp(nullptr, XML_PARSER_LOADDTD), -1);
    // Before the first read the reader exists but has no current node. The answers differ by call:
    // type NONE and depth 0, but -1 or null from calls that need a node.
    Reader r = fromMemory("<a/>");
    EXPECT_EQ(xmlTextReaderNodeType(r.get()), XML_READER_TYPE_NONE);
    EXPECT_EQ(xmlTextReaderDepth(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsEmptyElement(r.get()), -1);
    EXPECT_EQ(xmlTextReaderConstName(r.get()), nullptr);
    EXPECT_EQ(xmlTextReaderMoveToFirstAttribute(r.get()), -1);
    EXPECT_EQ(xmlTextReaderExpand(r.get()), nullptr);
    // These three do not depend on a node and give the same kind of answer before the first read
    // as on it.
    EXPECT_EQ(xmlTextReaderQuoteChar(r.get()), '"');
    EXPECT_EQ(xmlTextReaderNormalization(r.get()), 1);
    EXPECT_EQ(xmlTextReaderIsDefault(r.get()), 0);
    EXPECT_EQ(xmlTextReaderReadState(r.get()), XML_TEXTREADER_MODE_INITIAL);
}

TEST_F(ReaderAccess, BaseLangAndDocumentInformation) {
    Reader r = fromMemory("<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>\n"
                          "<a xml:lang='en' xml:base='http://h/d/'>\n<b xml:base='s/'/></a>",
                          0, "http://h/x.xml");
    ASSERT_TRUE(readTo(r.get(), "b"));
    EXPECT_EQ(own(xmlTextReaderBaseUri(r.get())), "http://h/d/s/");
    const xmlChar *base = xmlTextReaderConstBaseUri(r.get());
    // ConstString gives the dictionary's pointer for a string, so equal addresses show that the
    // base was interned too.
    EXPECT_EQ(base, xmlTextReaderConstString(r.get(), X("http://h/d/s/")));
    // b has no xml:lang itself and takes the value from its parent a.
    EXPECT_EQ(own(xmlTextReaderXmlLang(r.get())), "en");
    // Interned: the same pointer as the dictionary's, nothing left to free.
    EXPECT_EQ(xmlTextReaderConstXmlLang(r.get()), xmlTextReaderConstString(r.get(), X("en")));
    EXPECT_EQ(str(xmlTextReaderConstEncoding(r.get())), "ISO-8859-1");
    EXPECT_EQ(str(xmlTextReaderConstXmlVersion(r.get())), "1.0");
    EXPECT_EQ(xmlTextReaderStandalone(r.get()), 1);
    EXPECT_EQ(xmlTextReaderGetParserLineNumber(r.get()), 3);
    EXPECT_GT(xmlTextReaderGetParserColumnNumber(r.get()), 0);
}

TEST_F(ReaderAccess, InnerOuterXmlAndString) {
    // p is declared on r, outside the element that is serialised, so its outer XML has to gain the
    // declaration to stand alone.
    Reader r = fromMemory("<r xmlns:p='u'><p:a x='1'><b/>t<![CDATA[c]]><d>e<f>g</f></d><!--m-->"
                          "</p:a><z/></r>");
    ASSERT_TRUE(readTo(r.get(), "p:a"));
    // The copies carry the declarations in scope; nothing but the result
    // stays allocated (the fixture checks the blocks).
    EXPECT_EQ(own(xmlTextReaderReadOuterXml(r.get())),
              "<p:a xmlns:p=\"u\" x=\"1\"><b/>t<![CDATA[c]]><d>e<f>g</f></d><!--m--></p:a>");
    // Serialising did not move the reader, so the three calls can follow each other on the same
    // element.
    EXPECT_EQ(own(xmlTextReaderReadInnerXml(r.get())),
              "<b/>t<![CDATA[c]]><d>e<f>g</f></d><!--m-->");
    // Joins the text and CDATA of all levels in document order: t, c, e, g. The comment's m is
    // left out.
    EXPECT_EQ(own(xmlTextReaderReadString(r.get())), "tceg");
    ASSERT_EQ(xmlTextReaderMoveToFirstAttribute(r.get()), 1);
    {
        // The message about the unsupported node type goes to the generic error channel. The
        // capture is limited to this block.
        GenericCapture generic;
        EXPECT_EQ(xmlTextReaderReadString(r.get()), nullptr);
        // rfind with position 0 tests only for a prefix, so the rest of the message may vary.
        EXPECT_EQ(generic.text.rfind("Unimplemented block at xmlreader:", 0), 0u) << generic.text;
    }
    ASSERT_TRUE(readTo(r.get(), "z"));
    EXPECT_EQ(xmlTextReaderReadString(r.get()), nullptr);  // no children
    // An element without content gives an empty string here, unlike ReadString just above, which
    // gives null.
    EXPECT_EQ(own(xmlTextReaderReadInnerXml(r.get())), "");
}

// Next skips the current element's subtree; on an empty element, an end
// or a non-element it is one read.
TEST_F(ReaderAccess, NextSkipsSubtrees) {
    Reader r = fromMemory("<r><a><b>x</b><c/></a><e/>t<f></f><g/></r>");
    ASSERT_TRUE(readTo(r.get(), "a"));
    // Passes over b, its text, c and the end of a in one call, and stops at the sibling e.
    ASSERT_EQ(xmlTextReaderNext(r.get()), 1);
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "e");
    ASSERT_EQ(xmlTextReaderNext(r.get()), 1);  // empty element
    EXPECT_EQ(xmlTextReaderNodeType(r.get()), XML_READER_TYPE_TEXT);
    ASSERT_EQ(xmlTextReaderNext(r.get()), 1);  // text
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "f");
    ASSERT_EQ(xmlTextReaderNext(r.get()), 1);  // <f></f>: over its end
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "g");
    // g is the last child, so the next node is the end of r. After that the document is exhausted
    // and further calls give 0.
    ASSERT_EQ(xmlTextReaderNext(r.get()), 1);
    EXPECT_EQ(xmlTextReaderNodeType(r.get()), XML_READER_TYPE_END_ELEMENT);
    EXPECT_EQ(xmlTextReaderNext(r.get()), 0);
    EXPECT_EQ(xmlTextReaderNext(r.get()), 0);
}

// Expansion completes the current subtree however many chunks it spans;
// the nodes after it are still to come.
TEST_F(ReaderAccess, ExpandCompletesTheSubtree) {
    // The 3000 elements come to about 50 KB, so most of the subtree has not been parsed yet when
    // the start of big is current.
    std::string doc = "<r><big>";
    for (int i = 0; i < 3000; i++) doc += "<i n='" + std::to_string(i) + "'>v</i>";
    doc += "</big><after/></r>";
    Reader r = fromMemory(doc);
    ASSERT_TRUE(readTo(r.get(), "big"));
    // The node returned belongs to the reader and must not be freed here.
    xmlNodePtr big = xmlTextReaderExpand(r.get());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(xmlChildElementCount(big), 3000u);
    // The elements are numbered from 0, so 2999 on the last one shows that the subtree was built
    // to its end.
    EXPECT_EQ(S(big->last->properties->children->content), "2999");
    // The reader is still on big after the expansion. Next has to skip a subtree that is already
    // parsed and arrive at the node behind it.
    ASSERT_EQ(xmlTextReaderNext(r.get()), 1);
    EXPECT_EQ(str(xmlTextReaderConstName(r.get())), "after");
}

// After the end: 0 while the input is exhausted, -1 once closed or after
// an error.
TEST_F(ReaderAccess, ReadsAfterTheEnd) {
    // trace() is called only to bring the reader to its end.
    Reader done = fromMemory("<a><b/></a>");
    trace(done.get());
    EXPECT_EQ(xmlTextReaderRead(done.get()), 0);
    EXPECT_EQ(xmlTextReaderReadState(done.get()), XML_TEXTREADER_MODE_EOF);
    EXPECT_EQ(xmlTextReaderDepth(done.get()), 0);
    EXPECT_EQ(xmlTextReaderClose(done.get()), 0);
    EXPECT_EQ(xmlTextReaderReadState(done.get()), XML_TEXTREADER_MODE_CLOSED);
    EXPECT_EQ(xmlTextReaderRead(done.get()), -1);

    // Set up only now, so what it holds comes from the malformed document below and not from the
    // reader above.
    testsupport::ErrorCapture errors;
    // </a> arrives while b is still open, so the document is not well-formed.
    Reader bad = fromMemory("<a><b></a>");
    int last = 9;
    trace(bad.get(), &last);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(xmlTextReaderReadState(bad.get()), XML_TEXTREADER_MODE_ERROR);
    EXPECT_EQ(xmlTextReaderRead(bad.get()), -1);
    EXPECT_FALSE(errors.reports.empty());
}

// "<a/>" fits the 4 bytes given to the parser at creation; 3 bytes start it
// without any and end in an error, "<a>" being unfinished.
TEST_F(ReaderAccess, TinyInputs) {
    Reader four = fromMemory("<a/>");
    EXPECT_EQ(trace(four.get()), "1 0 a /\n");
    testsupport::ErrorCapture errors;
    Reader three = fromMemory("<a>");
    int last = 9;
    trace(three.get(), &last);
    EXPECT_EQ(last, -1);
    // With no bytes at all the very first read gives -1.
    Reader none = fromMemory("");
    EXPECT_EQ(xmlTextReaderRead(none.get()), -1);
}

TEST_F(ReaderAccess, RemainderOfOwnedAndCallerInputs) {
    // About 20 KB, so that a good part of the document is still waiting when the first i is
    // reached.
    std::string doc = "<r>";
    for (int i = 0; i < 2000; i++) doc += "<i>" + std::to_string(i) + "</i>";
    doc += "</r>";
    Reader owned = fromMemory(doc);
    ASSERT_TRUE(readTo(owned.get(), "i"));
    // Gives the unread input away. It belongs to the caller from here on, hence the
    // xmlFreeParserInputBuffer below.
    xmlParserInputBufferPtr rest = xmlTextReaderGetRemainder(owned.get());
    ASSERT_NE(rest, nullptr);
    // What was not given to the parser yet: the document's tail.
    const std::string tail(reinterpret_cast<const char *>(xmlBufContent(rest->buffer)),
                           xmlBufUse(rest->buffer));
    EXPECT_LT(tail.size(), doc.size());
    EXPECT_GT(tail.size(), 0u);
    // Compares the last tail.size() bytes of the document with the remainder, which shows that
    // nothing was lost or handed out twice at the cut.
    EXPECT_EQ(doc.compare(doc.size() - tail.size(), tail.size(), tail), 0);
    xmlFreeParserInputBuffer(rest);
    // Without its input the reader behaves as at the end of a document.
    EXPECT_EQ(xmlTextReaderReadState(owned.get()), XML_TEXTREADER_MODE_EOF);
    EXPECT_EQ(xmlTextReaderRead(owned.get()), 0);
    EXPECT_EQ(xmlTextReaderGetRemainder(owned.get()), nullptr);  // no current node

    // This input is created by the test and stays the test's, so the reader may not give it away
    // and returns null.
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateMem(doc.data(), static_cast<int>(doc.size()),
                                      XML_CHAR_ENCODING_NONE);
    Reader borrowed(xmlNewTextReader(input, nullptr));
    ASSERT_TRUE(readTo(borrowed.get(), "i"));
    {
        GenericCapture generic;
        EXPECT_EQ(xmlTextReaderGetRemainder(borrowed.get()), nullptr);
        EXPECT_EQ(generic.text.rfind("Unimplemented block at xmlreader:", 0), 0u) << generic.text;
    }
    // The order matters: the reader uses the input until it is destroyed, and does not free it.
    borrowed.reset();
    xmlFreeParserInputBuffer(input);
}

TEST_F(ReaderAccess, ParserPropertiesBeforeAndAfterTheFirstRead) {
    Reader r = fromMemory("<a><b/></a>");
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_LOADDTD), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_SUBST_ENTITIES), 0);
    // The setter returns 0 for success, not the old value. The getter has to be asked for the
    // setting.
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_DEFAULTATTRS, 1), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_DEFAULTATTRS), 1);
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_DEFAULTATTRS, 0), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_DEFAULTATTRS), 0);
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_SUBST_ENTITIES, 1), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_SUBST_ENTITIES), 1);
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_VALIDATE, 1), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 1);
    // Validation needs the DTD, so LOADDTD reads as 1 though it was not set itself.
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_LOADDTD), 1);  // validating
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_VALIDATE, 0), 0);
    // Switched off, the reader keeps its validation kind.
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 1);
    // 99 is not a property, which both getter and setter answer with -1.
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), 99), -1);
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), 99, 1), -1);

    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    // Loading the DTD cannot start once reading has.
    EXPECT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_LOADDTD, 1), -1);
    // The refused call changed nothing, and with validation off LOADDTD no longer reads as 1.
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_LOADDTD), 0);

    // With DTD loading on before the first read, setting it again later is accepted, and so is
    // switching it off. Only switching it on late is refused.
    Reader early = fromMemory("<a/>");
    EXPECT_EQ(xmlTextReaderSetParserProp(early.get(), XML_PARSER_LOADDTD, 1), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(early.get(), XML_PARSER_LOADDTD), 1);
    ASSERT_EQ(xmlTextReaderRead(early.get()), 1);
    EXPECT_EQ(xmlTextReaderSetParserProp(early.get(), XML_PARSER_LOADDTD, 1), 0);  // already on
    EXPECT_EQ(xmlTextReaderSetParserProp(early.get(), XML_PARSER_LOADDTD, 0), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(early.get(), XML_PARSER_LOADDTD), 0);

    // A parse option given at creation shows up in the matching property.
    Reader noent = fromMemory("<a/>", XML_PARSE_NOENT);
    EXPECT_EQ(xmlTextReaderGetParserProp(noent.get(), XML_PARSER_SUBST_ENTITIES), 1);
}

// Setup always adds compact text and keeps the options it was given.
TEST_F(ReaderAccess, SetupOptionsAndRetargeting) {
    testsupport::ErrorCapture quiet;  // validation without a DTD
    Reader r = fromMemory("<a>1</a>", XML_PARSE_DTDVALID);
    // The comparison is exact, so a further option added by the setup would fail here.
    EXPECT_EQ(r->parserFlags, XML_PARSE_DTDVALID | XML_PARSE_COMPACT);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 1);
    // Leaves the reader in the middle of the first document, so the new input below has to replace
    // a parse under way.
    ASSERT_TRUE(readTo(r.get(), "#text", XML_READER_TYPE_TEXT));

    // A new input on the same reader: read from its start, the dictionary
    // kept.
    const xmlDict *dict = r->dict;
    const std::string next = "<b><c/></b>";
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateMem(
        next.data(), static_cast<int>(next.size()), XML_CHAR_ENCODING_NONE);
    // Setup takes the input over, so the test does not free it.
    ASSERT_EQ(xmlTextReaderSetup(r.get(), input, "u.xml", nullptr, XML_PARSE_XINCLUDE), 0);
    EXPECT_EQ(r->dict, dict);
    // XInclude is handled by the reader and not by the parser, so the option is kept in the
    // reader's own field.
    EXPECT_EQ(r->xinclude, 1);
    EXPECT_EQ(r->ctxt->options & XML_PARSE_XINCLUDE, 0);  // the parser never sees it
    // The options of the first document do not carry over: XML_PARSE_DTDVALID was not given this
    // time.
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 0);
    EXPECT_EQ(xmlTextReaderReadState(r.get()), XML_TEXTREADER_MODE_INITIAL);
    EXPECT_EQ(trace(r.get()), "1 0 b\n1 1 c /\n15 0 b\n");

    EXPECT_EQ(xmlTextReaderSetup(nullptr, nullptr, nullptr, nullptr, 0), -1);
    xmlParserInputBufferPtr lost = xmlParserInputBufferCreateMem("<x/>", 4, XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(xmlTextReaderSetup(nullptr, lost, nullptr, nullptr, 0), -1);  // freed
}

TEST_F(ReaderAccess, ConstructorsOverFilesAndStrings) {
    testsupport::ScratchFolder dir("reader");
    const std::string path = dir.file("doc.xml");
    testsupport::writeFile(path, "<?xml version='1.0'?>\n<a><b>t</b></a>\n");
    Reader f(xmlReaderForFile(path.c_str(), nullptr, 0));
    ASSERT_NE(f, nullptr);
    // The line breaks before and after the root element give no nodes.
    EXPECT_EQ(trace(f.get()), "1 0 a\n1 1 b\n3 2 #text [t]\n15 1 b\n15 0 a\n");
    EXPECT_EQ(xmlReaderForFile((path + ".missing").c_str(), nullptr, 0), nullptr);

    // The byte E9 alone is not valid UTF-8. With the encoding given it is read as U+00E9, and the
    // value comes back in UTF-8 as the two bytes C3 A9.
    Reader d(xmlReaderForDoc(X("<a>\xE9</a>"), nullptr, "ISO-8859-1", 0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(trace(d.get()), "1 0 a\n3 1 #text [\xC3\xA9]\n15 0 a\n");
    EXPECT_EQ(xmlReaderForDoc(nullptr, nullptr, nullptr, 0), nullptr);

    // An encoding name nobody knows is ignored.
    Reader u(xmlReaderForDoc(X("<a/>"), "mem.xml", "no-such-encoding", 0));
    EXPECT_EQ(trace(u.get()), "1 0 a /\n");
    EXPECT_EQ(xmlNewTextReader(nullptr, nullptr), nullptr);
}

// Text nodes reach the caller whole, however the chunks cut them.
TEST_F(ReaderAccess, LongTextArrivesWhole) {
    // Lengths just below, at and above 512, and on both sides of 4096, plus one far longer.
    for (int len : {511, 512, 513, 4095, 4097, 100000}) {
        // Blanks before t move the start of the text, so that it is cut at other places for the
        // same length.
        for (int shift : {0, 1, 300}) {
            SCOPED_TRACE(std::to_string(len) + " bytes after " + std::to_string(shift));
            std::string text;
            // The running alphabet makes a lost, repeated or swapped piece visible, which a single
            // repeated letter would not.
            for (int i = 0; i < len; i++) text += static_cast<char>('a' + i % 26);
            const std::string doc =
                "<r>" + std::string(static_cast<size_t>(shift), ' ') + "<t>" + text + "</t></r>";
            // With blanks in front, NOBLANKS drops the whitespace node they would make in r.
            Reader r = fromMemory(doc, shift == 0 ? 0 : XML_PARSE_NOBLANKS);
            ASSERT_TRUE(readTo(r.get(), "#text", XML_READER_TYPE_TEXT));
            EXPECT_EQ(S(xmlTextReaderConstValue(r.get())), text);
        }
    }
}

// Each allocation of a whole read fails in turn: the reader gives up with
// NULL or -1 (or reads on where the failure was absorbed), the generic
// channel says why when the reader itself failed, and nothing is leaked.
TEST(ReaderAllocations, EveryFailedAllocationFailsCleanly) {
    // Combines a DTD with an entity, a namespace declaration, references in an attribute and in
    // text, CDATA, a comment and an empty element, so that many kinds of allocation are reached.
    const std::string doc =
        "<!DOCTYPE r [<!ENTITY e 'E'>]><r xmlns:p='u' a='1&e;'><p:b c='2'>text &e;</p:b>"
        "<![CDATA[c]]><!--m--><e/></r>";
    std::string complete;
    {
        Reader r = fromMemory(doc);
        complete = trace(r.get());
    }
    long runs = 0;
    // The first function is the work done with an allocation failing, the second looks at each run
    // after it.
    const bool finished = testsupport::sweepAllocationFailures(
        2000,
        [&] {
            GenericCapture quiet;
            Reader r = fromMemory(doc);
            // The failure may already have hit the construction, and then there is nothing to
            // read.
            if (r == nullptr) return;
            while (xmlTextReaderRead(r.get()) == 1) {
                // The results are thrown away: these calls are here for the allocations they may
                // make.
                xmlTextReaderConstName(r.get());
                xmlTextReaderConstValue(r.get());
                while (xmlTextReaderMoveToNextAttribute(r.get()) == 1)
                    xmlTextReaderReadAttributeValue(r.get());
                // The inner XML is a copy owned by the caller, or null if making it failed.
                xmlFree(xmlTextReaderReadInnerXml(r.get()));
            }
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            runs++;
            EXPECT_EQ(run.live, 0);
        });
    EXPECT_TRUE(finished);
    // Guards against a sweep that ends after a few runs and so would have tested next to nothing.
    EXPECT_GT(runs, 50);
    EXPECT_FALSE(complete.empty());
}

// ---- bounded memory ----------------------------------------------------------

// An input that hands out a string in pieces, as a file would.
struct Source {
    // Not owned: the string and the Source itself must outlive the input that reads from them.
    const std::string *doc;
    size_t pos = 0;
    // Read callback of the parser input: returns the number of bytes copied, and 0 once the string
    // is used up, which the parser takes as the end. With 10 bytes left and len 4000 it copies 10,
    // and the next call returns 0.
    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<Source *>(ctx);
        size_t n = std::min(static_cast<size_t>(len), s->doc->size() - s->pos);
        std::memcpy(buf, s->doc->data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
};

TEST_F(ReaderAccess, FlatDocumentStaysSmall) {
    std::string doc = "<list>\n";
    // 10u << 20 is 10,485,760 bytes. An item with a six-digit number takes 47 bytes and earlier
    // ones less, which makes about 228,000 items.
    for (int i = 0; doc.size() < (10u << 20); i++)
        doc += "  <item n=\"" + std::to_string(i) + "\" kind=\"k\">text " + std::to_string(i) +
               "</item>\n";
    doc += "</list>\n";
    Source src{&doc};
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(Source::read, nullptr, &src, XML_CHAR_ENCODING_NONE);
    Reader r(xmlNewTextReader(input, nullptr));
    // The null input keeps the one given at construction.
    ASSERT_EQ(xmlTextReaderSetup(r.get(), nullptr, nullptr, nullptr, 0), 0);
    // Taken after the setup, so that maxBlocks counts only what reading adds.
    const int startBlocks = xmlMemBlocks();
    int maxBlocks = 0;
    size_t maxInput = 0;
    int maxFreeElems = 0, maxFreeAttrs = 0, maxSiblings = 0;
    long items = 0;
    int ret;
    while ((ret = xmlTextReaderRead(r.get())) == 1) {
        maxBlocks = std::max(maxBlocks, xmlMemBlocks() - startBlocks);
        maxInput = std::max(maxInput, xmlBufUse(r->input->buffer));
        // The parser context keeps freed elements and attributes in lists for reuse. These lists
        // must stay short as well, or memory would grow there instead.
        maxFreeElems = std::max(maxFreeElems, r->ctxt->freeElemsNr);
        maxFreeAttrs = std::max(maxFreeAttrs, r->ctxt->freeAttrsNr);
        // Type 1 is the start of an element, so each item is counted once, without its end or the
        // blank text between items.
        if (xmlTextReaderDepth(r.get()) == 1 && xmlTextReaderNodeType(r.get()) == 1) {
            items++;
            int siblings = 0;
            // Counts what is still linked before the item, blank text included. If passed nodes
            // were kept, this would grow with each item.
            for (xmlNodePtr c = r->node->prev; c != nullptr; c = c->prev) siblings++;
            maxSiblings = std::max(maxSiblings, siblings);
        }
    }
    EXPECT_EQ(ret, 0);
    // Shows that the whole document was read, since the limits below would hold easily for a short
    // one.
    EXPECT_GT(items, 200000);
    EXPECT_EQ(maxSiblings, 0);  // passed siblings are gone
    EXPECT_LE(maxFreeElems, 100);
    EXPECT_LE(maxFreeAttrs, 100);
    // Less than 8 KB of a 10 MB document may wait in the input buffer at a time.
    EXPECT_LT(maxInput, 8192u);
    EXPECT_LT(maxBlocks, 1000);
    // The reader goes first because the input belongs to the test and the reader still refers to
    // it.
    r.reset();
    xmlFreeParserInputBuffer(input);
}

// A document as deep as the huge option allows: expanded, serialised,
// read as a string and freed without deep recursion anywhere.
TEST_F(ReaderAccess, MillionLevelsDeep) {
    constexpr int kDepth = 1000000;
    std::string doc;
    // Each level takes 7 bytes, 3 for <a> and 4 for </a>, so the document is 7,000,001 bytes with
    // the x. Reserving avoids repeated regrowing.
    doc.reserve(kDepth * 7 + 8);
    for (int i = 0; i < kDepth; i++) doc += "<a>";
    doc += "x";
    for (int i = 0; i < kDepth; i++) doc += "</a>";
    // Without XML_PARSE_HUGE the parser's depth limit would stop the document long before this
    // depth.
    Reader r = fromMemory(doc, XML_PARSE_HUGE);
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    ASSERT_NE(xmlTextReaderExpand(r.get()), nullptr);
    xmlChar *outer = xmlTextReaderReadOuterXml(r.get());
    ASSERT_NE(outer, nullptr);
    // The elements have no attributes and none is empty, so serialising gives back the input byte
    // for byte, and the length is enough of a check.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(outer)), doc.size());
    xmlFree(outer);
    EXPECT_EQ(own(xmlTextReaderReadString(r.get())), "x");
}

}  // namespace
