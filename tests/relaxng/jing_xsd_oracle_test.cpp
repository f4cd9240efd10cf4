// Agreement with jing on schemas typed with the XML Schema datatypes
// library: small (schema, instance) pairs over facets, typed values, lists
// and IDs, and DocBook 5 (Debian's docbook5-xml) with documents of a
// generator of this test, valid and broken (sections, tables, links, IDs
// and references, dates, numbers). Skipped without jing or Java; the
// DocBook part also without the DocBook schemas.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/xmlreader.h>

#include "relaxng/jing_support.h"
#include "relaxng/relaxng_test_support.h"
#include "support/temp_folder.h"

namespace {

// The DocBook tests look for this first path only when deciding whether to skip.
const char *kDocbookRng = "/usr/share/xml/docbook/schema/rng/5.0/docbook.rng";
const char *kDocbookXiRng = "/usr/share/xml/docbook/schema/rng/5.0/docbookxi.rng";

// The tree validator's verdict on a file: "valid", "invalid", or "reject"
// when the schema does not load.
std::string treeVerdict(xmlRelaxNGPtr schema, const std::string &instance) {
    // The same word jing's driver uses, so a schema that both sides refuse counts as agreement.
    if (schema == nullptr) return "reject";
    // The parser itself reports a repeated xml:id.
    testsupport::GenericCapture quiet;
    xmlDocPtr doc = xmlReadFile(instance.c_str(), nullptr, 0);
    // Matches none of the driver's words, so a document that cannot be parsed always shows up as a
    // disagreement.
    if (doc == nullptr) return "not well-formed";
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    // Set before validating, to keep the reports of the deliberately broken documents out of the
    // test output.
    xmlRelaxNGSetValidStructuredErrors(v, [](void *, xmlError *) {}, nullptr);
    int ret = xmlRelaxNGValidateDoc(v, doc);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    // Any result but 0, an internal error included, counts as invalid.
    return ret == 0 ? "valid" : "invalid";
}

// The reader's verdict, or "" when the reader does not validate with a
// RELAX NG schema.
std::string readerVerdict(xmlRelaxNGPtr schema, const std::string &instance) {
    xmlTextReaderPtr r = xmlReaderForFile(instance.c_str(), nullptr, 0);
    if (r == nullptr) return "not well-formed";
    xmlTextReaderSetStructuredErrorHandler(r, [](void *, xmlError *) {}, nullptr);
    testsupport::GenericCapture quiet;
    std::string out;
    // When the schema cannot be attached, out stays empty and the callers leave the reader out of
    // the comparison.
    if (xmlTextReaderRelaxNGSetSchema(r, schema) == 0) {
        int ret;
        while ((ret = xmlTextReaderRead(r)) == 1) {
        }
        // Both conditions are needed: the reader must reach the end (0, not a negative value) and
        // have found the document valid. A document that turns out to be malformed halfway is
        // therefore "invalid" here, while treeVerdict calls it "not well-formed".
        out = ret == 0 && xmlTextReaderIsValid(r) == 1 ? "valid" : "invalid";
    }
    // Only the reader is released; the schema stays with the caller, who uses it for further
    // documents.
    xmlFreeTextReader(r);
    return out;
}

// Returns null when the schema does not load, with the generic messages held back. The caller owns
// the result and frees it.
xmlRelaxNGPtr loadSchema(const std::string &file) {
    testsupport::GenericCapture quiet;
    return rngtest::parseWith(xmlRelaxNGNewParserCtxt(file.c_str()));
}

// gtest builds a new fixture object for each test, so each has its own dir_, made before SetUp
// runs and kept until the test body is done. The files written there are read several times, by
// jing and by both validators.
class JingXsdOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rngtest::haveJing()) GTEST_SKIP() << "skipped: jing is not installed";
        if (!peertest::haveJava()) GTEST_SKIP() << "skipped: no Java";
        ASSERT_FALSE(dir_.path().empty());
    }
    testsupport::ScratchFolder dir_{"rng-xsd-oracle"};
};

// ---- Small pairs --------------------------------------------------------------

TEST_F(JingXsdOracle, SmallSchemasAgree) {
    // The opening tag shared by all the small schemas; the closing tag is added when the file is
    // written. The datatypeLibrary attribute is inherited, so the patterns inside can name types
    // such as integer directly.
    const std::string head =
        "<element name='r' xmlns='http://relaxng.org/ns/structure/1.0'"
        " datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>";
    struct Pair {
        std::string content;
        std::vector<std::string> instances;
        // Why jing refuses a schema this library reads, when it does.
        const char *jingRefuses = nullptr;
    };
    // The instances sit on both sides of a limit. With totalDigits 3 and fractionDigits 1, 12.3
    // fits, 1.23 has two fraction digits and 1234 has four digits. Typed values are compared by
    // value and not by spelling: 05 and +5 equal 5, and 12:00:00-05:00 is the same moment as
    // 17:00:00Z, but not as 12:00:00Z.
    const std::vector<Pair> pairs = {
        {"<data type='integer'><param name='minInclusive'>5</param></data>",
         {"<r>5</r>", "<r>4</r>", "<r> 7 </r>", "<r>x</r>"}},
        {"<data type='integer'><param name='maxExclusive'>5</param></data>", {"<r>4</r>", "<r>5</r>"}},
        {"<data type='decimal'><param name='totalDigits'>3</param>"
         "<param name='fractionDigits'>1</param></data>",
         {"<r>12.3</r>", "<r>1.23</r>", "<r>1234</r>"}},
        {"<data type='string'><param name='pattern'>[a-c]+</param></data>",
         {"<r>abc</r>", "<r>abd</r>"}},
        {"<data type='token'><param name='enumeration'>red</param></data>",
         {"<r> red </r>", "<r>blue</r>"},
         "jing allows no enumeration and no whiteSpace param; this library takes all twelve "
         "facet names"},
        {"<data type='string'><param name='whiteSpace'>collapse</param></data>",
         {"<r>a</r>"},
         "jing allows no enumeration and no whiteSpace param; this library takes all twelve "
         "facet names"},
        {"<data type='string'><param name='length'>3</param></data>", {"<r>abc</r>", "<r>ab</r>"}},
        {"<data type='string'><param name='minLength'>2</param><param name='maxLength'>3</param>"
         "</data>",
         {"<r>a</r>", "<r>ab</r>", "<r>abcd</r>"}},
        {"<data type='date'><param name='minInclusive'>2020-01-01</param></data>",
         {"<r>2020-01-01</r>", "<r>2019-12-31</r>", "<r>2020-02-30</r>"}},
        {"<value type='integer'>5</value>", {"<r>05</r>", "<r>+5</r>", "<r>6</r>", "<r>five</r>"}},
        {"<value type='dateTime'>2002-10-10T12:00:00-05:00</value>",
         {"<r>2002-10-10T17:00:00Z</r>", "<r>2002-10-10T12:00:00Z</r>"}},
        {"<value type='boolean'>true</value>", {"<r>1</r>", "<r>0</r>"}},
        {"<list><oneOrMore><data type='integer'/></oneOrMore></list>",
         {"<r>1 2 3</r>", "<r>1 x</r>", "<r/>"}},
        {"<list><data type='integer'/></list>", {"<r> 1 </r>", "<r>1 2</r>"}},
        {"<data type='integer'><except><value>0</value></except></data>", {"<r>1</r>", "<r>0</r>"}},
        {"<choice><data type='date'/><data type='decimal'/></choice>",
         {"<r>2001-01-01</r>", "<r>1.5</r>", "<r>x</r>"}},
        {"<zeroOrMore><element name='e'><attribute name='id'><data type='ID'/></attribute>"
         "<optional><attribute name='ref'><data type='IDREF'/></attribute></optional><empty/>"
         "</element></zeroOrMore>",
         {"<r><e id='a'/><e id='b' ref='a'/></r>", "<r><e id='a'/><e id='a'/></r>",
          "<r><e id='a' ref='b'/></r>", "<r><e id='1'/></r>"}},
        {"<zeroOrMore><element name='e'><attribute name='id'><data type='ID'/></attribute>"
         "<optional><attribute name='refs'><data type='IDREFS'/></attribute></optional><empty/>"
         "</element></zeroOrMore>",
         {"<r><e id='a' refs='a'/><e id='b' refs='a b'/></r>", "<r><e id='a' refs='a c'/></r>"}},
        {"<attribute name='n'><data type='positiveInteger'/></attribute><empty/>",
         {"<r n='3'/>", "<r n='0'/>", "<r n='-1'/>"}},
    };
    std::vector<std::pair<std::string, std::string>> files;
    // Parallel to files: the reason is repeated for each instance of a schema, so that index k
    // serves both lists.
    std::vector<const char *> refusals;
    for (size_t i = 0; i < pairs.size(); i++) {
        std::string schemaFile = dir_.file("s" + std::to_string(i) + ".rng");
        testsupport::writeFile(schemaFile, head + pairs[i].content + "</element>");
        for (size_t j = 0; j < pairs[i].instances.size(); j++) {
            std::string instFile =
                dir_.file("s" + std::to_string(i) + "-" + std::to_string(j) + ".xml");
            testsupport::writeFile(instFile, pairs[i].instances[j]);
            files.emplace_back(schemaFile, instFile);
            refusals.push_back(pairs[i].jingRefuses);
        }
    }
    std::string why;
    std::vector<std::string> verdicts = rngtest::jingInstanceVerdicts(files, &why);
    // Guards the indexing below, and reports through why a driver that could not run.
    ASSERT_EQ(verdicts.size(), files.size()) << why;
    for (size_t k = 0; k < files.size(); k++) {
        SCOPED_TRACE(testsupport::readFile(files[k].first) + " / " +
                     testsupport::readFile(files[k].second));
        xmlRelaxNGPtr schema = loadSchema(files[k].first);
        // A known difference over the schema itself. It is pinned from both sides: jing must still
        // refuse and this library must still load it, so a change in either makes the test fail.
        // The instances are not compared, as jing has no verdict on them.
        if (refusals[k] != nullptr) {
            SCOPED_TRACE(refusals[k]);
            EXPECT_EQ(verdicts[k], "reject");
            EXPECT_NE(schema, nullptr);
            xmlRelaxNGFree(schema);
            continue;
        }
        // A null schema becomes "reject" here, so a schema that fails to load only on this side is
        // caught without a separate check.
        EXPECT_EQ(treeVerdict(schema, files[k].second), verdicts[k]);
        std::string reader = readerVerdict(schema, files[k].second);
        if (!reader.empty()) EXPECT_EQ(reader, verdicts[k]);
        xmlRelaxNGFree(schema);
    }
}

// ---- DocBook 5 ------------------------------------------------------------------

// The flaws a generated document may carry; kNone makes a valid one.
enum Flaw {
    // Must stay first: it is the 0 that gets the larger number of documents and the only value
    // whose documents are expected to be valid.
    kNone,
    kSectionWithoutTitle,
    kDanglingLinkend,
    kDuplicateId,
    kIdNotAName,
    kColsNotANumber,
    kColsZero,
    kMorerowsNotANumber,
    kFractionalStartingNumber,
    kUnknownElement,
    kElementWithoutNamespace,
    kElementInPubdate,
    kTitleAfterSections,
    kDanglingZoneItem,
    // Not a flaw but the number of values before it, used as the loop bound. A new flaw goes above
    // it, with its name at the same position in flawName.
    kFlawCount
};

const char *flawName(int f) {
    static const char *const names[] = {
        "none", "section without title", "linkend naming no ID", "duplicate xml:id",
        "xml:id not an NCName", "tgroup cols not a number", "tgroup cols 0",
        "entry morerows not a number", "orderedlist startingnumber 3.5", "unknown element",
        "element without namespace", "element inside pubdate", "title after the sections",
        "indexterm zone item naming no ID"};
    // Indexed without a range check: f must be at least 0 and below kFlawCount.
    return names[f];
}

// A small deterministic generator (the same documents on every run).
class DocbookGenerator {
public:
    // The product wraps modulo 2^32. As the multiplier is odd, different seeds give different
    // starting states, even when they are neighbours such as 100 and 101; seed 0 starts from 1.
    DocbookGenerator(uint32_t seed, Flaw flaw) : state_(seed * 2654435761u + 1), flaw_(flaw) {}

    std::string document() {
        // Text and IDs start afresh but state_ runs on, so a second call on the same generator
        // gives a different document.
        out_.clear();
        ids_.clear();
        out_ += "<?xml version='1.0'?>\n<article xmlns='http://docbook.org/ns/docbook'"
                " xmlns:xlink='http://www.w3.org/1999/xlink' version='5.0' xml:id='top'>";
        // Listed before any section is written, so that someId always has an ID to choose from.
        ids_.push_back("top");
        out_ += "<info><title>Generated " + std::to_string(next() % 1000) + "</title>";
        out_ += "<pubdate>";
        // The flawed branch draws no random number, so what follows differs from the sound
        // document of the same seed.
        if (flaw_ == kElementInPubdate) out_ += "<date>2020</date>";
        else out_ += pick({"2020-01-31", "2021-07", "1999", "2001-02-03T04:05:06Z", "Spring 2020"});
        out_ += "</pubdate></info>";
        // Two to four top-level sections.
        int sections = 2 + static_cast<int>(next() % 3);
        // Only the first section is told to carry the flaw, so a document has it in one place and
        // nothing else is there to make it invalid.
        for (int i = 0; i < sections; i++) section(1, i == 0);
        if (flaw_ == kTitleAfterSections) out_ += "<title>late</title>";
        out_ += "</article>\n";
        return out_;
    }

private:
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly: multiplier and increment are odd, so
        // the lowest bit merely alternates. They are dropped because the callers take small
        // remainders, where they would show.
        return state_ >> 8;
    }
    std::string pick(std::initializer_list<const char *> choices) {
        auto it = choices.begin();
        // The list must not be empty, or this would be a remainder by zero.
        std::advance(it, next() % choices.size());
        return *it;
    }
    std::string newId() {
        // The number is the count of IDs so far: after "top" comes id1, then id2. The list only
        // grows within a document, so no ID is given out twice.
        std::string id = "id" + std::to_string(ids_.size());
        ids_.push_back(id);
        return id;
    }
    // Picks among IDs already given out, so links point backwards or to the enclosing section and
    // need no look ahead.
    std::string someId() { return ids_[next() % ids_.size()]; }

    void section(int depth, bool flawed) {
        // The ID is listed before a flaw may replace it. With a duplicate or malformed ID, later
        // links can thus name id1 although no element carries it; the document is invalid either
        // way.
        std::string id = newId();
        if (flawed && flaw_ == kDuplicateId) id = "top";
        if (flawed && flaw_ == kIdNotAName) id = "1st";
        out_ += "<section xml:id='" + id + "'>";
        if (!(flawed && flaw_ == kSectionWithoutTitle))
            out_ += "<title>Section " + id + "</title>";
        para(flawed);
        table(flawed);
        list(flawed);
        // Sections nest at most three deep, and at depth 3 no number is drawn. Inner sections are
        // never flawed, which keeps the flaw single.
        if (depth < 3 && next() % 2 == 0) section(depth + 1, false);
        out_ += "</section>";
    }

    void para(bool flawed) {
        out_ += "<para>Some <emphasis>text</emphasis> with a <link linkend='";
        // "nowhere" cannot be an ID of the document, as those are "top" or "id" and a number.
        out_ += flawed && flaw_ == kDanglingLinkend ? "nowhere" : someId();
        out_ += "'>link</link>, a <link xlink:href='http://example.org/a?b=c'>web link</link>"
                " and <xref linkend='" + someId() + "'/>.";
        if (flawed && flaw_ == kUnknownElement) out_ += "<frobnicate>x</frobnicate>";
        // The empty xmlns cancels the default namespace, which leaves the element in no namespace
        // at all.
        if (flawed && flaw_ == kElementWithoutNamespace) out_ += "<b xmlns=''>x</b>";
        out_ += "</para>";
        // Half of the paragraphs get an index term, but the zone flaw needs one to sit in and
        // forces it. The number is drawn first in either case.
        if (next() % 2 == 0 || (flawed && flaw_ == kDanglingZoneItem)) {
            out_ += "<para>An index term<indexterm zone='" + someId() + " ";
            // The zone lists two IDs, and in the flawed case the first of them is real: "id1
            // nothere" must fail for its second name alone.
            out_ += flawed && flaw_ == kDanglingZoneItem ? "nothere" : someId();
            out_ += "'><primary>term</primary></indexterm>.</para>";
        }
    }

    void table(bool flawed) {
        int cols = 1 + static_cast<int>(next() % 3);
        // Kept apart from cols, so that "two" or "0" changes the attribute only. Column
        // specifications and cells still follow the real count of 1 to 3, and the attribute is the
        // one thing wrong.
        std::string colsText = std::to_string(cols);
        if (flawed && flaw_ == kColsNotANumber) colsText = "two";
        if (flawed && flaw_ == kColsZero) colsText = "0";
        out_ += "<table xml:id='" + newId() + "'><title>Table</title><tgroup cols='" + colsText + "'>";
        for (int c = 1; c <= cols; c++)
            out_ += "<colspec colnum='" + std::to_string(c) + "' colname='c" + std::to_string(c) + "'/>";
        out_ += "<thead><row>";
        for (int c = 0; c < cols; c++) out_ += "<entry>H" + std::to_string(c) + "</entry>";
        out_ += "</row></thead><tbody>";
        int rows = 1 + static_cast<int>(next() % 3);
        for (int r = 0; r < rows; r++) {
            out_ += "<row>";
            for (int c = 0; c < cols; c++) {
                out_ += "<entry";
                // The first cell of the body has the attribute in sound documents too, with 0, so
                // that its accepted form is tested beside 'one'.
                if (r == 0 && c == 0)
                    out_ += flawed && flaw_ == kMorerowsNotANumber ? " morerows='one'" : " morerows='0'";
                out_ += ">" + std::to_string(next() % 100) + "</entry>";
            }
            out_ += "</row>";
        }
        out_ += "</tbody></tgroup></table>";
    }

    void list(bool flawed) {
        out_ += "<orderedlist startingnumber='";
        // Sound lists start at 0 to 9; 3.5 is a number but not an integer.
        out_ += flawed && flaw_ == kFractionalStartingNumber ? "3.5" : std::to_string(next() % 10);
        out_ += "'><listitem><para>one</para></listitem><listitem><para>two</para></listitem>"
                "</orderedlist>";
    }

    uint32_t state_;
    Flaw flaw_;
    std::string out_;
    // The IDs given out so far in this document, in order, with "top" first.
    std::vector<std::string> ids_;
};

TEST_F(JingXsdOracle, DocbookSchemasLoad) {
    if (!std::filesystem::exists(kDocbookRng)) GTEST_SKIP() << "skipped: docbook5-xml is not installed";
    for (const char *file : {kDocbookRng, kDocbookXiRng}) {
        SCOPED_TRACE(file);
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = loadSchema(file);
        EXPECT_NE(schema, nullptr);
        // A schema that loads but leaves a parser report fails as well.
        EXPECT_TRUE(rngtest::parserReports(errors).empty())
            << (errors.reports.empty() ? "" : errors.reports[0].message);
        xmlRelaxNGFree(schema);
    }
}

TEST_F(JingXsdOracle, DocbookDocumentsAgree) {
    if (!std::filesystem::exists(kDocbookRng)) GTEST_SKIP() << "skipped: docbook5-xml is not installed";
    const int kPerFlaw = 3;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<int> flaws;
    for (const char *schemaFile : {kDocbookRng, kDocbookXiRng}) {
        for (int flaw = 0; flaw < kFlawCount; flaw++) {
            // Four times as many sound documents as there are for a single flaw. For each schema
            // that makes 12 + 13 * 3 = 51 documents, and 102 for both.
            int count = flaw == kNone ? 4 * kPerFlaw : kPerFlaw;
            for (int k = 0; k < count; k++) {
                // The seed leaves the schema out, so both schemas see the same documents. The step
                // of 100 keeps the seeds of different flaws apart as long as count stays below it.
                DocbookGenerator gen(static_cast<uint32_t>(flaw * 100 + k), static_cast<Flaw>(flaw));
                // Numbered over both schemas, so no file is overwritten before jing reads them all
                // in one run.
                std::string file = dir_.file("db" + std::to_string(files.size()) + ".xml");
                testsupport::writeFile(file, gen.document());
                files.emplace_back(schemaFile, file);
                flaws.push_back(flaw);
            }
        }
    }
    std::string why;
    std::vector<std::string> verdicts = rngtest::jingInstanceVerdicts(files, &why);
    ASSERT_EQ(verdicts.size(), files.size()) << why;
    // Loaded once and shared by all the documents; each verdict makes its own validation context
    // or reader.
    xmlRelaxNGPtr schemas[2] = {loadSchema(kDocbookRng), loadSchema(kDocbookXiRng)};
    ASSERT_NE(schemas[0], nullptr);
    ASSERT_NE(schemas[1], nullptr);
    for (size_t k = 0; k < files.size(); k++) {
        const std::string &schemaFile = files[k].first;
        SCOPED_TRACE(schemaFile + " / " + flawName(flaws[k]) + " / " + files[k].second);
        // Compares the text of the paths, since schemaFile is a std::string.
        xmlRelaxNGPtr schema = schemaFile == kDocbookRng ? schemas[0] : schemas[1];
        // The generator's own view: only flawless documents are valid.
        EXPECT_EQ(verdicts[k], flaws[k] == kNone ? "valid" : "invalid");
        // No disagreement is known on these documents.
        EXPECT_EQ(treeVerdict(schema, files[k].second), verdicts[k]);
        std::string reader = readerVerdict(schema, files[k].second);
        if (!reader.empty()) EXPECT_EQ(reader, verdicts[k]);
    }
    // By now the helpers have released each context and reader that used the schemas.
    xmlRelaxNGFree(schemas[0]);
    xmlRelaxNGFree(schemas[1]);
}

}  // namespace
