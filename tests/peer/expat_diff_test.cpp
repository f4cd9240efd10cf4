// Differential test of the XML parser against expat, an independent
// implementation of the same standards. Both parse the same documents (the
// parser fuzz corpus, fixture documents, and a generated set with one-byte
// mutations of each); they must agree on well-formedness and, for documents
// both accept, on the stream of content events. Where the two may rightly
// differ, the table of known differences below says so, one reason a line.
#include <gtest/gtest.h>

#include "peer/doc_generator.h"
#include "peer/event_streams.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

#ifdef OSTREL2_HAVE_EXPAT

using peertest::Outcome;

// A document, where it comes from, and how both sides judged it.
struct Case {
    std::string origin;
    std::string doc;
    bool substitute = false;  // ours with XML_PARSE_NOENT, expat expanding
    Outcome ours;
    Outcome theirs;
};

bool contains(const std::string &s, const char *what) { return s.find(what) != std::string::npos; }

// The text with control and non-ASCII bytes escaped, cut to a readable size.
std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char ch : s.substr(0, 600)) {
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\t')
            out += "\\t";
        else if (ch < 0x20 || ch >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else
            out += static_cast<char>(ch);
    }
    if (s.size() > 600) out += "... (" + std::to_string(s.size()) + " bytes)";
    return out;
}

std::string describe(const Case &c) {
    std::ostringstream os;
    os << c.origin << (c.substitute ? " (substituting)" : " (default options)")
       << "\n  doc: " << printable(c.doc)
       << "\n  ours:  " << (c.ours.accepted ? "accepted" : "rejected: " + printable(c.ours.error))
       << "\n  expat: "
       << (c.theirs.accepted ? "accepted" : "rejected: " + printable(c.theirs.error));
    if (c.ours.wellFormed && c.theirs.accepted) {
        // Without substitution the stream with decoded values is the one
        // that should match.
        const auto &mine = c.substitute ? c.ours.events : c.ours.decodedNames;
        size_t n = std::max(mine.size(), c.theirs.events.size());
        for (size_t i = 0; i < n; i++) {
            std::string a = i < mine.size() ? mine[i] : "(none)";
            std::string b = i < c.theirs.events.size() ? c.theirs.events[i] : "(none)";
            if (a != b) {
                os << "\n  first difference at event " << i << "\n    ours:  " << printable(a)
                   << "\n    expat: " << printable(b);
                break;
            }
        }
    }
    return os.str();
}

bool rejectedWith(const Outcome &o, int code) {
    return !o.accepted && o.error.rfind(std::to_string(code) + " ", 0) == 0;
}

bool bothAccept(const Case &c) { return c.ours.accepted && c.theirs.accepted; }

bool referencesLeftAsIs(const Case &c);

// The events of a document that both sides parse to the end agree, up to
// the differences of the stream that the tables below explain: decoded
// attribute values and namespace names without substitution, and the
// references that we do not yet expand with it.
bool eventsAgreeAsExplained(const Case &c) {
    if (c.substitute) return c.ours.events == c.theirs.events || referencesLeftAsIs(c);
    return c.ours.decodedNames == c.theirs.events;
}

// The version in the XML declaration is not '1.' followed by digits.
bool badVersionNumber(std::string doc) {
    if (doc.rfind("\xEF\xBB\xBF", 0) == 0) doc.erase(0, 3);
    if (doc.rfind("<?xml", 0) != 0) return false;
    size_t at = doc.find("version");
    size_t end = doc.find("?>");
    if (at == std::string::npos || at > end) return false;
    at = doc.find_first_of("'\"", at);
    if (at == std::string::npos || at > end) return false;
    size_t close = doc.find(doc[at], at + 1);
    std::string v =
        doc.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    if (v.size() < 3 || v.compare(0, 2, "1.") != 0) return true;
    for (size_t i = 2; i < v.size(); i++)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return true;
    return false;
}

// A general entity reference event ("&name;") in the stream.
bool hasReference(const std::vector<std::string> &events) {
    for (const auto &e : events)
        if (e.size() > 2 && e[0] == '&' && e.back() == ';') return true;
    return false;
}

// With substitution our stream is expat's with references passed through:
// no reference in content was expanded.
bool referencesLeftAsIs(const Case &c) {
    return hasReference(c.ours.events) &&
           c.ours.events == peertest::ExpatParser::parse(c.doc, false).events;
}

// Expat agrees with us once it parses parameter entities.
bool agreesReadingParameterEntities(const Case &c) {
    Outcome pe = peertest::ExpatParser::parse(c.doc, c.substitute, true);
    if (pe.accepted != c.ours.accepted) return false;
    if (!pe.accepted) return true;
    if (!c.substitute) {
        Outcome refs = peertest::ExpatParser::parse(c.doc, false, true);
        return c.ours.decodedNames == refs.events;
    }
    return c.ours.events == pe.events ||
           (hasReference(c.ours.events) &&
            c.ours.events == peertest::ExpatParser::parse(c.doc, false, true).events);
}

// The document refers to a parameter entity in its internal subset.
bool usesParameterEntity(const std::string &doc) {
    size_t decl = doc.find("<!ENTITY %");
    if (decl == std::string::npos) return false;
    for (size_t at = doc.find('%', decl + 10); at != std::string::npos;
         at = doc.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < doc.size() &&
               (std::isalnum(static_cast<unsigned char>(doc[end])) || doc[end] == '_' ||
                doc[end] == '-' || doc[end] == '.' || doc[end] == ':'))
            end++;
        if (end > at + 1 && end < doc.size() && doc[end] == ';') return true;
    }
    return false;
}

// A general entity reference whose name holds a colon ("&a:b;").
bool hasColonReference(const std::string &doc) {
    for (size_t at = doc.find('&'); at != std::string::npos; at = doc.find('&', at + 1)) {
        size_t end = doc.find_first_of(";<>\"' ", at + 1);
        if (end != std::string::npos && doc[end] == ';' &&
            doc.substr(at, end - at).find(':') != std::string::npos)
            return true;
    }
    return false;
}

// A disagreement that is not a fault of either side, or a fault of ours in
// code that is being rewritten elsewhere: each entry recognises one
// situation and says why the two disagree there.
struct KnownDifference {
    const char *name;
    const char *reason;
    bool (*applies)(const Case &);
};

// Faults of ours, known and described, to be removed from this table as
// the code they are in is finished. They come first, so that a document
// that shows one of them is never excused by a permitted difference.
const std::vector<KnownDifference> kPendingFaults = {};

const KnownDifference kKnownDifferences[] = {
    {"attribute-values-undecoded",
     "without XML_PARSE_NOENT our SAX2 attribute values keep '&' as &#38; and general entity "
     "references as written, for the tree builder to decode; expat delivers decoded values",
     [](const Case &c) {
         return !c.substitute && bothAccept(c) && c.ours.decodedValues == c.theirs.events;
     }},
    {"namespace-name-not-a-uri",
     "we report a namespace name that does not parse as a URI reference (non-fatal namespace error "
     "99, as Namespaces in XML says it must be one); expat does not check, and the events agree",
     [](const Case &c) {
         return c.ours.wellFormed && rejectedWith(c.ours, 99) && c.theirs.accepted &&
                eventsAgreeAsExplained(c);
     }},
    {"expat-version-number",
     "expat takes any version in the XML declaration; XML 1.0 requires '1.' and digits "
     "(VersionNum), and we reject the rest",
     [](const Case &c) {
         return c.theirs.accepted && !c.ours.accepted && badVersionNumber(c.doc);
     }},
    {"expat-colon-in-reference",
     "in namespace mode expat refuses a colon in an entity reference name even inside an entity "
     "value never used; Namespaces constrains the declared names, which we check (error 205)",
     [](const Case &c) {
         return c.ours.accepted && rejectedWith(c.theirs, 4) && hasColonReference(c.doc);
     }},
    {"expat-name-characters",
     "expat classifies name characters by the tables of XML 1.0 before the fifth edition; the "
     "fifth edition allows many more (U+2D00, U+3A00, ...), as we do, and our parse with the older "
     "rules (XML_PARSE_OLD10) rejects the document too",
     [](const Case &c) {
         return c.ours.accepted && rejectedWith(c.theirs, 4) &&
                !peertest::OurParser::parse(c.doc, c.substitute, XML_PARSE_OLD10).accepted;
     }},
    {"element-depth-limit",
     "our parser bounds open elements at 256 without XML_PARSE_HUGE (hostile-input limit); expat "
     "has no such bound",
     [](const Case &c) {
         return c.theirs.accepted && rejectedWith(c.ours, 1) && contains(c.ours.error, "depth");
     }},
    {"content-model-depth-limit",
     "our parser bounds content-model parentheses at 128 without XML_PARSE_HUGE; expat has no such "
     "bound",
     [](const Case &c) { return c.theirs.accepted && rejectedWith(c.ours, 55); }},
    {"expat-parameter-entities-off",
     "with parameter-entity parsing NEVER, expat does not expand even internal parameter entities "
     "and skips the declarations after the first reference; XML requires internal ones to be "
     "expanded",
     [](const Case &c) { return usesParameterEntity(c.doc) && agreesReadingParameterEntities(c); }},
    {"expat-amplification-limit",
     "expat refuses documents whose entity expansion exceeds its own amplification factor (error "
     "43)",
     [](const Case &c) { return c.ours.accepted && rejectedWith(c.theirs, 43); }},
    {"expat-encodings",
     "expat without an unknown-encoding handler reads only UTF-8, UTF-16, ISO-8859-1 and US-ASCII; "
     "we convert others through iconv",
     [](const Case &c) { return c.ours.accepted && rejectedWith(c.theirs, 18); }},
};

// The first entry that explains the disagreement, pending faults first.
const KnownDifference *explain(const Case &c) {
    for (const auto &k : kPendingFaults)
        if (k.applies(c)) return &k;
    for (const auto &k : kKnownDifferences)
        if (k.applies(c)) return &k;
    return nullptr;
}

Outcome ours(const std::string &doc, bool substitute) {
    return peertest::OurParser::parse(doc, substitute);
}

Outcome theirs(const std::string &doc, bool substitute) {
    // Expat decides well-formedness with its entities expanded: without a
    // default handler it checks every entity's replacement text, as XML
    // requires of any processor. The stream without expansion comes from a
    // second parse in which references pass through.
    Outcome verdict = peertest::ExpatParser::parse(doc, true);
    if (substitute || !verdict.accepted) return verdict;
    Outcome stream = peertest::ExpatParser::parse(doc, false);
    stream.accepted = verdict.accepted;
    return stream;
}

// Compares both sides on one document in both modes; returns the
// unexplained disagreements.
std::vector<std::string> compare(const std::string &origin, const std::string &doc) {
    std::vector<std::string> faults;
    for (bool substitute : {false, true}) {
        Case c;
        c.origin = origin;
        c.doc = doc;
        c.substitute = substitute;
        c.ours = ours(doc, substitute);
        c.theirs = theirs(doc, substitute);
        bool agree = c.ours.accepted == c.theirs.accepted &&
                     (!c.ours.accepted || c.ours.events == c.theirs.events);
        if (agree) continue;
        const KnownDifference *known = explain(c);
        // OSTREL2_PEER_DUMP=1 prints the unexplained disagreements as they
        // come, =2 every disagreement with the entry that explains it.
        if (const char *dump = std::getenv("OSTREL2_PEER_DUMP");
            dump != nullptr && (known == nullptr || *dump == '2'))
            std::fprintf(stderr, "[%s] %s\n", known ? known->name : "UNEXPLAINED",
                         describe(c).c_str());
        if (known == nullptr) faults.push_back(describe(c));
    }
    return faults;
}

std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectNoFaults(const std::vector<std::string> &faults) {
    for (const auto &f : faults) ADD_FAILURE() << f;
}

TEST(PeerExpat, FuzzCorpusDocuments) {
    // Each corpus entry starts with the harness's option and mode bytes.
    std::filesystem::path dir = std::filesystem::path(OSTREL2_SOURCE_DIR) / "fuzz/corpus/parse";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::vector<std::string> faults;
    for (const auto &f : files) {
        std::string bytes = readFile(f);
        if (bytes.size() < 2) continue;
        auto found = compare("corpus " + f.filename().string(), bytes.substr(2));
        faults.insert(faults.end(), found.begin(), found.end());
    }
    expectNoFaults(faults);
}

// Hand-written documents (tests/data/peer/): namespaces, references in
// attribute values, CDATA, comments, PIs, an internal subset with entities,
// text in UTF-8, UTF-16 and ISO-8859-1, character references, white space
// variants, and one ill-formed on purpose (its name starts with
// "illformed_").
TEST(PeerExpat, FixtureDocuments) {
    std::filesystem::path dir = std::filesystem::path(OSTREL2_TEST_DATA) / "peer";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".xml") files.push_back(e.path());
    ASSERT_FALSE(files.empty()) << "no fixture documents in " << dir;
    std::sort(files.begin(), files.end());
    std::vector<std::string> faults;
    for (const auto &f : files) {
        std::string doc = readFile(f);
        // A fixture is well-formed unless its name says otherwise, so that
        // a slip in one cannot turn it into a document both sides reject.
        const bool illFormed = f.filename().string().rfind("illformed_", 0) == 0;
        EXPECT_EQ(peertest::ExpatParser::parse(doc, true).accepted, !illFormed) << f;
        auto found = compare("fixture " + f.filename().string(), doc);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    expectNoFaults(faults);
}

constexpr int kGeneratedDocuments = 400;
constexpr int kMutationsPerDocument = 8;

TEST(PeerExpat, GeneratedDocuments) {
    peertest::DocGenerator gen(0x05717E12ull);
    int plain = 0, accepted = 0;
    std::vector<std::string> faults;
    for (int i = 0; i < kGeneratedDocuments; i++) {
        std::string doc = gen.document();
        auto found = compare("generated #" + std::to_string(i), doc);
        faults.insert(faults.end(), found.begin(), found.end());
        if (gen.plain()) {
            plain++;
            if (peertest::ExpatParser::parse(doc, true).accepted) accepted++;
        }
    }
    // Documents without edge constructs are meant to be well-formed: if
    // many are not, the generator has broken and compares little.
    EXPECT_GT(accepted, plain * 9 / 10);
    expectNoFaults(faults);
}

TEST(PeerExpat, MutatedDocuments) {
    peertest::DocGenerator gen(0x05717E12ull);
    peertest::Rng rng(0xBADC0DEull);
    std::vector<std::string> faults;
    for (int i = 0; i < kGeneratedDocuments; i++) {
        std::string doc = gen.document();
        for (int m = 0; m < kMutationsPerDocument; m++) {
            auto found =
                compare("mutation " + std::to_string(m) + " of generated #" + std::to_string(i),
                        peertest::mutate(doc, rng));
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    expectNoFaults(faults);
}

#else

TEST(PeerExpat, NeedsExpat) { GTEST_SKIP() << "expat was not found by pkg-config"; }

#endif

}  // namespace
