// The pull reader against expat: for every document of the peer corpus
// that both accept, the reader's nodes turned into the event lines of
// event_streams.h (element starts with their attributes, ends, text merged
// between other events, comments, processing instructions, references left
// unexpanded) equal expat's event stream, with and without entity
// substitution.
#include <gtest/gtest.h>

#include "peer/doc_generator.h"
#include "peer/event_streams.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

#ifdef OSTREL2_HAVE_EXPAT

using peertest::Outcome;

// Turns a document into event lines twice, once by walking the reader and once through expat, and
// compares the two lists without and then with entity substitution. Documents refused by either
// side are passed over, and a difference is let through when explain finds a known cause that
// accounts for all of it. Because so much can be passed over, each test also demands a minimum
// number of documents accepted by both. Null strings from the reader become empty ones through c.
std::string c(const xmlChar *s) { return s != nullptr ? reinterpret_cast<const char *>(s) : ""; }

void quietText(void *, const char *, ...) {}
void quietRecord(void *, xmlError *) {}

// The reader's stream. Attribute defaults of the internal subset are asked
// for, as expat reports them.
Outcome readerStream(const std::string &doc, bool substitute) {
    Outcome out;
    // These handlers are not tied to one reader, so they are set for this read and reset to null
    // before returning.
    xmlSetGenericErrorFunc(nullptr, quietText);
    xmlSetStructuredErrorFunc(nullptr, quietRecord);
    xmlTextReaderPtr r =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "peer.xml", nullptr,
                           XML_PARSE_DTDATTR | XML_PARSE_NONET |
                               (substitute ? XML_PARSE_NOENT : 0));
    // Stays -1 when no reader could be made, so the document then counts as refused.
    int ret = -1;
    if (r != nullptr) {
        while ((ret = xmlTextReaderRead(r)) == 1) {
            const int type = xmlTextReaderNodeType(r);
            // Taken before the attribute loop, because the name calls follow the cursor and would
            // give an attribute's name afterwards.
            const std::string name = peertest::braced(
                c(xmlTextReaderConstNamespaceUri(r)).c_str(), c(xmlTextReaderConstLocalName(r)).c_str());
            switch (type) {
            case XML_READER_TYPE_ELEMENT: {
                std::vector<std::string> atts;
                while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                    // Declarations are left out because the namespace names already appear in the
                    // braced names.
                    if (xmlTextReaderIsNamespaceDecl(r) == 1) continue;
                    atts.push_back(peertest::braced(c(xmlTextReaderConstNamespaceUri(r)).c_str(),
                                                    c(xmlTextReaderConstLocalName(r)).c_str()) +
                                   "=" + c(xmlTextReaderConstValue(r)));
                }
                // The cursor must be back on the element before the emptiness test: on an
                // attribute that test answers 0, and <a x='1'/> would lose its end line.
                xmlTextReaderMoveToElement(r);
                out.events.push_back(peertest::startLine(name, atts));
                // The reader gives no end node for <a/>, while it does for <a></a>, so the end
                // line is added here.
                if (xmlTextReaderIsEmptyElement(r) == 1) out.events.push_back("</" + name + ">");
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                out.events.push_back("</" + name + ">");
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
                const std::string v = c(xmlTextReaderConstValue(r));
                // Text and CDATA beside each other arrive as separate nodes, so they go through
                // addText to be merged.
                peertest::addText(out.events, v.data(), v.size());
                break;
            }
            case XML_READER_TYPE_COMMENT:
                out.events.push_back("!" + c(xmlTextReaderConstValue(r)));
                break;
            case XML_READER_TYPE_PROCESSING_INSTRUCTION:
                out.events.push_back("?" + c(xmlTextReaderConstName(r)) + " " +
                                     c(xmlTextReaderConstValue(r)));
                break;
            case XML_READER_TYPE_ENTITY_REFERENCE:
                out.events.push_back("&" + c(xmlTextReaderConstName(r)) + ";");
                break;
            default:
                break;
            }
        }
        xmlFreeTextReader(r);
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // Only 0 means the end was reached; after an error the events so far are kept but the outcome
    // is marked as refused.
    out.accepted = ret == 0;
    return out;
}

// Internal parameter entities are read, as the parser reads them.
Outcome expatStream(const std::string &doc, bool substitute) {
    // The expanding parse decides acceptance in both modes, so trouble that appears only when
    // entities are expanded also rules out the unexpanded comparison.
    Outcome verdict = peertest::ExpatParser::parse(doc, true, true, true);
    if (substitute || !verdict.accepted) return verdict;
    Outcome stream = peertest::ExpatParser::parse(doc, false, true, true);
    stream.accepted = verdict.accepted;
    return stream;
}

std::string joined(const std::vector<std::string> &events) {
    std::string out;
    for (const auto &e : events) out += e + "\n";
    return out;
}

// The events with every start line passed through f.
template <class F>
std::vector<std::string> mapStarts(std::vector<std::string> events, F f) {
    // End lines begin with '<' too and so also pass through f. withoutNamespaceNames needs that:
    // changing the start line alone would leave the matching end line different.
    for (auto &e : events)
        if (e.rfind("<", 0) == 0) e = f(e);
    return events;
}

// Makes a tab in one stream equal to a space in the other, as in "a\tb" and "a b".
std::string blanksAsSpaces(std::string line) {
    for (char &ch : line)
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    return line;
}

// Drops everything from '{' through '}', so "<{urn:a}b>" becomes "<b>". Braces inside attribute
// values are dropped in the same way.
std::string withoutNamespaceNames(const std::string &line) {
    std::string out;
    bool inUri = false;
    for (char ch : line) {
        if (ch == '{') inUri = true;
        if (!inUri) out += ch;
        if (ch == '}') inUri = false;
    }
    return out;
}

// Differences that come from the tree under the reader, not from the
// reader, one reason each.
const char *explain(const std::string &doc, bool substitute, const Outcome &ours,
                    const Outcome &theirs) {
    // Only start and end lines are loosened; a difference in text, comments or the number of
    // events still fails the comparison.
    if (!substitute && mapStarts(ours.events, blanksAsSpaces) ==
                           mapStarts(theirs.events, blanksAsSpaces))
        return "without substitution an attribute value keeps its entity references as nodes, "
               "and the tree's value joins their replacement text without turning its literal "
               "blanks into spaces";
    // Applies only when the document declares an entity, so a wrong namespace in any other
    // document is still reported.
    if (substitute && doc.find("<!ENTITY") != std::string::npos &&
        mapStarts(ours.events, withoutNamespaceNames) ==
            mapStarts(theirs.events, withoutNamespaceNames))
        return "the parser builds an entity's elements once and copies them at later uses, with "
               "the namespaces of the first use (same in a tree from xmlReadMemory)";
    return nullptr;
}

// Compares one document both ways; counts the documents both accepted.
void compare(const std::string &origin, const std::string &doc, int *agreed) {
    for (bool substitute : {false, true}) {
        const Outcome ours = readerStream(doc, substitute);
        // Expat is run only for documents the reader accepted, and disagreement about acceptance
        // itself is not a failure here.
        if (!ours.accepted) continue;
        const Outcome theirs = expatStream(doc, substitute);
        if (!theirs.accepted) continue;
        (*agreed)++;
        if (ours.events == theirs.events || explain(doc, substitute, ours, theirs) != nullptr)
            continue;
        EXPECT_EQ(joined(ours.events), joined(theirs.events))
            << origin << (substitute ? " (substituting)" : "");
    }
}

std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> filesOf(const std::filesystem::path &dir, const char *ext) {
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && (ext == nullptr || e.path().extension() == ext))
            files.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PeerReaderExpat, CorpusAndFixtures) {
    int agreed = 0;
    for (const auto &f : filesOf(std::filesystem::path(OSTREL2_SOURCE_DIR) / "fuzz/corpus/parse",
                                 nullptr)) {
        const std::string bytes = readFile(f);
        // The first two bytes of a corpus file are not part of the document. Shorter files are
        // skipped because substr(2) would throw on them.
        if (bytes.size() >= 2) compare("corpus " + f.filename().string(), bytes.substr(2), &agreed);
    }
    for (const auto &f : filesOf(std::filesystem::path(OSTREL2_TEST_DATA) / "peer", ".xml"))
        compare("fixture " + f.filename().string(), readFile(f), &agreed);
    // Both modes are counted, so one document can add two.
    EXPECT_GT(agreed, 20);
}

TEST(PeerReaderExpat, GeneratedDocuments) {
    // The fixed seed makes a failing "generated #n" reproducible.
    peertest::DocGenerator gen(0x0EADE12ull);
    int agreed = 0;
    for (int i = 0; i < 300; i++) compare("generated #" + std::to_string(i), gen.document(), &agreed);
    // 300 documents in two modes give at most 600, so more than half of the comparisons must take
    // place.
    EXPECT_GT(agreed, 300);
}

#else

TEST(PeerReaderExpat, NeedsExpat) { GTEST_SKIP() << "expat was not found by pkg-config"; }

#endif

}  // namespace
