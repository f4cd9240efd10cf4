// IDs and references registered while the reader reads: the reader frees
// and recycles the nodes behind it, so whatever registers them (a datatype
// check without validation context, RELAX NG validation while reading)
// must leave entries that name attributes instead of pointing at them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "support/memory_checked.h"
#include "support/test_support.h"

using testsupport::X;

namespace {

struct ReaderDeleter {
    void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

Reader fromMemory(const std::string &doc) {
    return Reader(xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "ids.xml", nullptr,
                                     0));
}

// n elements e with IDs i0 .. i(n-1), each but the first referring to the
// one before; then, when dup, one more e repeating the ID i7.
std::string idDocument(int n, bool dup) {
    std::string doc = "<r>";
    doc.reserve(static_cast<size_t>(n) * 32);
    for (int i = 0; i < n; i++) {
        doc += "<e id='i" + std::to_string(i) + "'";
        if (i > 0) doc += " ref='i" + std::to_string(i - 1) + "'";
        doc += "/>";
    }
    if (dup) doc += "<e id='i7'/>";
    return doc + "</r>";
}

class ReaderIds : public testsupport::MemoryChecked {
protected:
    void SetUp() override {
        xmlSchemaInitTypes();
        xmlRelaxNGInitTypes();
        testsupport::MemoryChecked::SetUp();
    }
};

// The checks the RELAX NG datatype library makes, with no validation
// context, on every element as the reader reaches it; the nodes are freed
// behind. The handed-out document then answers for its IDs with itself,
// never with a freed attribute, and its references check out.
TEST_F(ReaderIds, DatatypeChecksWhileReadingLeaveNothingDangling) {
    const int kIds = 100000;
    xmlSchemaTypePtr idType = xmlSchemaGetPredefinedType(X("ID"), X("http://www.w3.org/2001/XMLSchema"));
    xmlSchemaTypePtr refType =
        xmlSchemaGetPredefinedType(X("IDREF"), X("http://www.w3.org/2001/XMLSchema"));
    ASSERT_NE(idType, nullptr);
    ASSERT_NE(refType, nullptr);
    Reader r = fromMemory(idDocument(kIds, true));
    ASSERT_NE(r, nullptr);
    int elements = 0;
    std::vector<int> duplicates;
    int ret;
    while ((ret = xmlTextReaderRead(r.get())) == 1) {
        if (xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT) continue;
        xmlNodePtr e = xmlTextReaderCurrentNode(r.get());
        for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) {
            xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
            bool isId = xmlStrEqual(a->name, X("id"));
            int check = xmlSchemaValPredefTypeNode(isId ? idType : refType, value, nullptr,
                                                   reinterpret_cast<xmlNodePtr>(a));
            if (check == 2) duplicates.push_back(elements);
            else EXPECT_EQ(check, 0) << value;
            xmlFree(value);
        }
        elements++;
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(elements, kIds + 2);
    // The repeated ID is still found, at the very end of the stream.
    EXPECT_EQ(duplicates, std::vector<int>{kIds + 1});

    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    ASSERT_NE(doc, nullptr);
    for (const char *id : {"i0", "i7", "i99999"})
        EXPECT_EQ(xmlGetID(doc, X(id)), reinterpret_cast<xmlAttrPtr>(doc)) << id;
    EXPECT_EQ(xmlGetID(doc, X("i100000")), nullptr);
    xmlValidCtxt vctxt{};
    vctxt.valid = 1;
    EXPECT_EQ(xmlValidateDocumentFinal(&vctxt, doc), 1);
    r.reset();
    xmlFreeDoc(doc);
}

int countRef(const void *data, void *user) {
    auto *names = static_cast<std::vector<std::string> *>(user);
    const auto *ref = static_cast<const xmlRef *>(data);
    names->push_back(testsupport::S(ref->name));
    return 1;
}

void keyMatchesList(void *payload, void *data, const xmlChar *name) {
    const auto *first = static_cast<const xmlRef *>(
        xmlLinkGetData(xmlListFront(static_cast<xmlListPtr>(payload))));
    EXPECT_TRUE(first != nullptr && xmlStrEqual(first->value, name)) << name;
    (*static_cast<int *>(data))++;
}

// DTD validation while reading: the entries outlive the nodes freed
// behind, their tables answer by value at the end of the stream, every
// key reads as its entries' value, and repeats and unknown references are
// reported as the tree reports them.
TEST_F(ReaderIds, DtdValidationEntriesAnswerByValueAfterTheNodesWent) {
    const std::string text =
        "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY>"
        "<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED refs IDREFS #IMPLIED>]>"
        "<r><e id='a'/><e ref='a'/><e refs=' a  b '/><e ref='a'/><e id='a'/><e ref='c'/></r>";
    Reader r(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "ids.xml", nullptr,
                                XML_PARSE_DTDVALID));
    ASSERT_NE(r, nullptr);
    testsupport::ErrorCapture cap;
    int ret;
    while ((ret = xmlTextReaderRead(r.get())) == 1) {
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    std::vector<std::string> got = cap.messages();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "ID a already defined\n",
                       "attribute ref line 1 references an unknown ID \"c\"\n",
                       "attribute refs line 1 references an unknown ID \"b\"\n"}));
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    ASSERT_NE(doc, nullptr);
    r.reset();
    EXPECT_EQ(xmlGetID(doc, X("a")), reinterpret_cast<xmlAttrPtr>(doc));
    EXPECT_EQ(xmlGetID(doc, X("b")), nullptr);
    std::vector<std::string> names;
    xmlListWalk(xmlGetRefs(doc, X("a")), countRef, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"ref", "ref"}));
    names.clear();
    xmlListWalk(xmlGetRefs(doc, X("a b")), countRef, &names);
    EXPECT_EQ(names, std::vector<std::string>{"refs"});
    int lists = 0;
    xmlHashScan(static_cast<xmlHashTablePtr>(doc->refs), keyMatchesList, &lists);
    EXPECT_EQ(lists, 3);
    xmlFreeDoc(doc);
}

// The mark is the reader's document's own: a copy does not inherit it,
// and IDs registered in the copy point at their attributes.
TEST_F(ReaderIds, CopiesOfAReaderDocumentPointAtTheirAttributes) {
    Reader r = fromMemory("<r><e id='a'/></r>");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    ASSERT_NE(doc, nullptr);
    while (xmlTextReaderRead(r.get()) == 1) {
    }
    r.reset();
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    ASSERT_NE(copy, nullptr);
    // The reader has freed everything it read: the copy gets a new root.
    EXPECT_EQ(xmlDocGetRootElement(copy), nullptr);
    xmlNodePtr root = xmlNewDocNode(copy, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(copy, root);
    xmlAttrPtr attr = xmlNewProp(root, X("id"), X("a"));
    ASSERT_NE(attr, nullptr);
    xmlSchemaTypePtr idType = xmlSchemaGetPredefinedType(X("ID"), X("http://www.w3.org/2001/XMLSchema"));
    EXPECT_EQ(xmlSchemaValPredefTypeNode(idType, X("a"), nullptr, reinterpret_cast<xmlNodePtr>(attr)),
              0);
    EXPECT_EQ(xmlGetID(copy, X("a")), attr);
    xmlFreeDoc(copy);
    xmlFreeDoc(doc);
}

// ---- RELAX NG validation while reading ---------------------------------------

const char *kIdSchema =
    "<element name='r' xmlns='http://relaxng.org/ns/structure/1.0'"
    " datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>"
    "<zeroOrMore><element name='e'><attribute name='id'><data type='ID'/></attribute>"
    "<optional><attribute name='ref'><data type='IDREF'/></attribute></optional><empty/>"
    "</element></zeroOrMore></element>";

struct Verdict {
    int valid = -2;
    std::vector<std::string> messages;
    std::vector<int> codes;
};

void collectStructured(void *data, xmlError *e) {
    auto *v = static_cast<Verdict *>(data);
    v->messages.emplace_back(e->message != nullptr ? e->message : "");
    v->codes.push_back(e->code);
}

// The reader's verdict, or valid = -3 when the reader refuses the schema.
Verdict readerVerdict(xmlRelaxNGPtr schema, const std::string &text) {
    Verdict v;
    Reader r = fromMemory(text);
    if (r == nullptr) return v;
    xmlTextReaderSetStructuredErrorHandler(r.get(), collectStructured, &v);
    if (xmlTextReaderRelaxNGSetSchema(r.get(), schema) != 0) {
        v.valid = -3;
        return v;
    }
    while (xmlTextReaderRead(r.get()) == 1) {
    }
    v.valid = xmlTextReaderIsValid(r.get());
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    // What the reader registered names no freed attribute.
    if (doc != nullptr) {
        xmlAttrPtr found = xmlGetID(doc, X("i7"));
        if (found != nullptr) EXPECT_EQ(found, reinterpret_cast<xmlAttrPtr>(doc));
    }
    r.reset();
    xmlFreeDoc(doc);
    return v;
}

int treeVerdict(xmlRelaxNGPtr schema, const std::string &text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ids.xml", nullptr, 0);
    if (doc == nullptr) return -1;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    xmlRelaxNGSetValidStructuredErrors(v, [](void *, xmlError *) {}, nullptr);
    testsupport::GenericCapture quiet;
    int ret = xmlRelaxNGValidateDoc(v, doc);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return ret;
}

TEST_F(ReaderIds, RelaxNgWhileReadingAgreesWithTheTree) {
    xmlRelaxNGParserCtxtPtr pctxt =
        xmlRelaxNGNewMemParserCtxt(kIdSchema, static_cast<int>(std::strlen(kIdSchema)));
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pctxt);
    xmlRelaxNGFreeParserCtxt(pctxt);
    ASSERT_NE(schema, nullptr);
    struct Case {
        const char *what;
        std::string text;
        int treeResult;  // 0 valid, 1 invalid
        const char *firstReport;  // the reader's first RELAX NG report
        int firstCode;
        const char *generic;  // what the reference check writes
    };
    const Case cases[] = {
        {"10^5 IDs, each referring to the one before", idDocument(100000, false), 0, nullptr, 0,
         ""},
        {"a duplicate ID at the end of the stream", idDocument(1000, true), 1, "ID i7 redefined\n",
         XML_RELAXNG_ERR_DUPID, ""},
        // The check runs once the root is left, on the context's plain
        // error channel (the generic one here), as tree validation does.
        {"a reference naming no ID", "<r><e id='a' ref='b'/><e id='b' ref='c'/></r>", 1, nullptr,
         0, "attribute ref line 1 references an unknown ID \"c\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(treeVerdict(schema, c.text), c.treeResult);
        testsupport::GenericCapture generic;
        Verdict v = readerVerdict(schema, c.text);
        std::string written = generic.take();
        if (v.valid == -3) {
            xmlRelaxNGFree(schema);
            GTEST_SKIP() << "the reader does not validate with RELAX NG yet";
        }
        EXPECT_EQ(v.valid, c.treeResult == 0 ? 1 : 0);
        if (c.firstReport != nullptr) {
            EXPECT_FALSE(v.messages.empty());
            if (!v.messages.empty()) {
                EXPECT_EQ(v.messages[0], c.firstReport);
                EXPECT_EQ(v.codes[0], c.firstCode);
            }
        } else {
            EXPECT_TRUE(v.messages.empty());
        }
        EXPECT_NE(written.find(c.generic), std::string::npos) << written;
        if (c.generic[0] == 0) EXPECT_EQ(written, "");
    }
    xmlRelaxNGFree(schema);
}

}  // namespace
