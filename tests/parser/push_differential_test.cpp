// The push parser against the pull parser: documents of the grammar, tree
// builder and DTD families (and the parse fuzz corpus) are pushed whole, a
// byte at a time, cut at every single offset and cut at random, and every
// way must report the same events and errors and build the same tree as the
// pull parse of the same bytes (see fuzz/push_compare.h for what "the same"
// allows where the push parser has rules of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/push_compare.h"
#include "support/test_support.h"

namespace {

using pushcmp::Setup;

struct Doc {
    const char *name;
    std::string bytes;
    int options = 0;
    bool sax1 = false;
};

using testsupport::utf16be;
using testsupport::utf16le;

// Text that leaves the ASCII fast path: mixed characters over several
// pieces, with CR LF, a lone CR, a misplaced "]]>" and a control character.
std::string decodedText() {
    std::string t;
    for (int i = 0; i < 60; i++) {
        t += "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 ]x";
        if (i % 7 == 3) t += "\r\n";
        if (i % 11 == 5) t += "\r";
        if (i == 20) t += "]]>";
        if (i == 40) t += "\x01";
    }
    return t;
}

std::vector<Doc> documents() {
    std::vector<Doc> docs = {
        // grammar
        {"minimal", "<a/>"},
        {"decl", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<root>x</root>\n"},
        {"text and refs",
         "<doc>a &amp; b &lt;c&gt; &#65;&#x42; &quot;&apos; text\n  more text</doc>"},
        {"attributes", "<a x='1' y=\"two &amp; three\" z='&#x3C;&#60;' w='a\tb\nc'/>"},
        {"quoted gt in attribute", "<a b='x>y' c=\"1>2\"><b d='>'/></a>"},
        {"comments and pis",
         "<!-- head --><?pi data?><a><!-- in --><?target x y ?>t<!---->u<?e?></a><!-- tail --><?end?>"},
        {"cdata",
         "<a><![CDATA[<not markup> & ]] ]> x]]><![CDATA[]]><![CDATA[second]]>after</a>"},
        // Empty sections go to the text handler when CDATA does not: the
        // pull parse gives an empty text node, so must the push parse.
        {"empty cdata as text", "<a><![CDATA[]]><b/><![CDATA[]]>\r\n<![CDATA[]]></a>",
         XML_PARSE_NOCDATA},
        {"namespaces",
         "<r xmlns='urn:d' xmlns:p='urn:p'><p:a p:x='1' y='2'><b xmlns=''/></p:a><c xmlns:q='urn:q' q:z='3'/></r>"},
        {"blanks", "<a>\n  <b> </b>\n  <c/>\n</a>\n\n"},
        {"crlf", "<a>line1\r\nline2\rline3\r\n</a>\r\n"},
        {"crlf in attribute", "<a b='x\r\ny'>\r\n</a>"},
        {"non-ascii", "<a t='\xC3\xA9t\xC3\xA9'>\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 caf\xC3\xA9</a>"},
        {"nested", "<a><b><c><d><e>deep</e></d></c></b><b2/></a>"},
        {"long text", "<a>" + std::string(700, 'x') + "<b/>" + std::string(650, 'y') + "</a>"},
        {"long cdata", "<a><![CDATA[" + std::string(1000, 'c') + "]]></a>"},
        {"long cdata with lines",
         "<a><![CDATA[" + std::string(299, 'c') + "\r\n" + std::string(300, 'd') + "\r" +
             std::string(10, 'e') + "\xC3\xA9" + std::string(400, 'f') + "]]></a>"},
        {"long attribute", "<a v='" + std::string(900, 'v') + "'/>"},
        {"long comment", "<a><!--" + std::string(800, '-') + "x-->t</a>"},
        {"text brackets", "<a>x]y]]z] ]]</a>"},
        {"pi in prolog and epilog", "<?a?>\n<?b c?>\n<r/>\n<?d?>\n<!--e-->\n"},
        {"utf-16 with bom", utf16le("<?xml version='1.0' encoding='UTF-16'?><a b='c'>text \xE9</a>")},
        {"latin-1 declared",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'>caf\xE9 \xFF\xC0</a>"},
        {"utf-8 bom", "\xEF\xBB\xBF<a>bom</a>"},
        {"sax1", "<r xmlns:p='urn:p'><p:a x='1'>t</p:a></r>", 0, true},
        {"noblanks", "<a>\n <b/>\n <c> x </c>\n</a>", XML_PARSE_NOBLANKS},
        {"nocdata", "<a><![CDATA[x<y]]>z</a>", XML_PARSE_NOCDATA},
        // DTD and tree builder
        {"internal subset",
         "<!DOCTYPE r [\n<!ELEMENT r (a*)>\n<!ELEMENT a (#PCDATA)>\n<!ATTLIST a id ID #IMPLIED "
         "k CDATA 'def'>\n<!ENTITY e 'ent&#38;ity'>\n<!NOTATION n SYSTEM 'x'>\n]>\n"
         "<r><a id='i1'>&e;</a><a>x</a></r>"},
        {"subset with tricky markup",
         "<!DOCTYPE r [ <!-- ]> --> <?pi ]>?> <!ENTITY q \"]>\"> <!ENTITY s ']>'> "
         "<!ATTLIST r a CDATA \"]>\"> ]  >\n<r a='1'>&q;&s;</r>"},
        {"pi with bracket in subset", "<!DOCTYPE r [<?pi ]>?><!ELEMENT r EMPTY>]><r/>"},
        {"stray subset after doctype", "<!DOCTYPE r>[<!ELEMENT r EMPTY>]><r/>"},
        {"doctype system", "<!DOCTYPE r SYSTEM \"nowhere.dtd\"><r/>"},
        {"doctype public", "<!DOCTYPE r PUBLIC \"-//X//Y\" 'sys>x.dtd'><r/>"},
        {"defaults and namespaces",
         "<!DOCTYPE r [<!ATTLIST r xmlns:d CDATA #FIXED 'urn:d' d:x CDATA 'dx'>]><r/>"},
        {"entities in attributes",
         "<!DOCTYPE r [<!ENTITY a 'A'><!ENTITY b '&a;&a;'>]><r v='&b;-&a;'>&b;</r>"},
        {"parameter entities",
         "<!DOCTYPE r [<!ENTITY % p '<!ENTITY x \"px\">'> %p; <!ELEMENT r ANY>]><r>&x;</r>"},
        {"valid document",
         "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY><!ATTLIST a t (x|y) 'x'>]><r><a/></r>",
         XML_PARSE_DTDVALID},
        {"invalid document",
         "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><b/></r>", XML_PARSE_DTDVALID},
        {"standalone", "<?xml version='1.0' standalone='no'?><!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>"},
        // ill-formed
        {"empty", ""},
        {"one byte", "<"},
        {"blank only", "   \n"},
        {"text only", "hello"},
        {"truncated in element", "<a><b>text"},
        {"truncated in tag", "<a><b c='1'"},
        {"truncated in comment", "<a><!-- x"},
        {"truncated in cdata", "<a><![CDATA[abc"},
        {"truncated in subset", "<!DOCTYPE r [<!ENTITY e 'x'>"},
        {"epilog text", "<a/>tail"},
        {"two roots", "<a/><b/>"},
        {"mismatch", "<a><b></a></b>"},
        {"duplicate attribute", "<a x='1' x='2'/>"},
        {"undefined entity", "<a>&nope;</a>"},
        {"bad char", "<a>x\x01y</a>"},
        {"bad utf-8", "<a>ok \xC3\x28 bad</a>"},
        {"lt in attribute", "<a b='<'/>"},
        {"missing gt", "<a b='1' <c/></a>"},
        {"bad name", "<1a/>"},
        {"cdata end in text", "<a>x]]>y</a>"},
        {"cdata end in long text", "<a>" + std::string(200, 'x') + "\r\n" + std::string(200, 'y') +
                                       "\n" + std::string(200, 'z') + "]]>"},
        {"unbound prefix", "<p:a/>"},
        {"xml decl late", "<a/><?xml version='1.0'?>"},
        {"nul first", std::string("\0<a/>", 5)},
        {"nul in epilog", std::string("<a/>\0<b/>", 9)},
        {"nul then text in epilog", std::string("<a/>\0x", 6)},
        {"nul then blanks in epilog", std::string("<a/>\0 \n", 7)},
        {"nul at the end", std::string("<a/>\0", 5)},
        {"nul after an epilog comment", std::string("<a/><!--c-->\0<!--d-->", 22)},
        {"utf-16 odd byte at the end", utf16le("<a>t</a>") + "\x20"},
        {"utf-16 lone high surrogate at the end", utf16le("<a>t</a>") + std::string("\x3D\xD8", 2)},
        {"utf-16 surrogate and a half at the end",
         utf16le("<a>t</a>") + std::string("\x3D\xD8\x00", 3)},
        {"utf-16 be odd byte at the end", utf16be("<a>t</a>") + std::string("\x00", 1)},
        {"utf-16 be lone high surrogate at the end", utf16be("<a>t</a>") + std::string("\xD8\x3D", 2)},
        {"utf-16 truncated in content", utf16le("<a>t") + std::string("\x3D\xD8", 2)},
        {"markup in content", "<a><!ELEMENT x ANY></a>"},
        {"recover mismatch", "<a><b>x</a>", XML_PARSE_RECOVER},
        // Faults inside tags and references with more markup after them,
        // which the push parser reads without looking for their ends first.
        {"faults before later markup",
         "<a><b c='x<y'>t</b><c d='1' <e/>u</c><f g=\"h\" / ><i j='&amp k'/>&amp x<l/>"
         "&#x41 <m/>&nope <n/></o p>q<r></r ></a>"},
        {"faults before later markup, recovering",
         "<a><b c='x<y'>t</b><c d='1' <e/>u</c><f g=\"h\" / ><i j='&amp k'/>&amp x<l/>"
         "&#x41 <m/>&nope <n/></o p>q<r></r ></a>",
         XML_PARSE_RECOVER},
        {"decoded text with line ends and faults, recovering",
         "<a>" + decodedText() + "</a>", XML_PARSE_RECOVER},
    };
    return docs;
}

// The parse fuzz corpus: an option byte and a mode byte (bit 0: the older
// handler), then the document; options as that harness maps them, but for
// the entity substitution this parser does not yet share with the pull one.
std::vector<Doc> corpus() {
    static const int kOptionBits[8] = {XML_PARSE_RECOVER, 0,
                                       XML_PARSE_PEDANTIC, XML_PARSE_NSCLEAN,
                                       XML_PARSE_OLD10,   XML_PARSE_IGNORE_ENC,
                                       XML_PARSE_NOCDATA, XML_PARSE_HUGE};
    std::vector<Doc> docs;
    std::filesystem::path dir = std::filesystem::path(OSTREL2_SOURCE_DIR) / "fuzz/corpus/parse";
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    static std::vector<std::string> names;
    names.clear();
    names.reserve(files.size());
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 2) continue;
        int options = 0;
        for (int i = 0; i < 8; i++)
            if (static_cast<unsigned char>(bytes[0]) & (1 << i)) options |= kOptionBits[i];
        bool sax1 = (bytes[1] & 1) != 0;
        names.push_back(file.filename().string());
        docs.push_back({names.back().c_str(), bytes.substr(2), options, sax1});
    }
    return docs;
}

// Every way of cutting a document worth trying, by its size.
std::vector<std::vector<size_t>> cutsFor(size_t n) {
    std::vector<std::vector<size_t>> all;
    all.push_back(pushcmp::everyByte(n));
    if (n < 2048)
        for (size_t i = 1; i < n; i++) all.push_back({i});
    for (uint32_t seed = 1; seed <= 4; seed++) all.push_back(pushcmp::randomCuts(n, seed, 37));
    all.push_back(pushcmp::randomCuts(n, 5, 600));
    return all;
}

std::string describe(const std::vector<size_t> &cuts) {
    if (cuts.size() == 1) return "cut at " + std::to_string(cuts[0]);
    std::string s = "cuts";
    for (size_t i = 0; i < cuts.size() && i < 12; i++) s += " " + std::to_string(cuts[i]);
    if (cuts.size() > 12) s += " ...";
    return s;
}

void checkDocument(const Doc &doc) {
    SCOPED_TRACE(doc.name);
    Setup setup;
    setup.options = doc.options;
    setup.sax1 = doc.sax1;
    pushcmp::Outcome pull = pushcmp::pullEvents(doc.bytes, setup);
    pushcmp::Outcome whole = pushcmp::pushEvents(doc.bytes, {}, setup);
    EXPECT_EQ(pushcmp::comparePull(pull, whole), "");

    // Trees only of well-formed documents: a recovered one depends on how
    // each parser goes on after the error.
    const bool trees = pull.wellFormed != 0;
    std::string tree = trees ? pushcmp::pullTree(doc.bytes, doc.options) : "";
    if (trees) {
        EXPECT_EQ(pushcmp::pushTree(doc.bytes, {}, doc.options), tree);
    }

    for (const auto &cuts : cutsFor(doc.bytes.size())) {
        pushcmp::Outcome split = pushcmp::pushEvents(doc.bytes, cuts, setup);
        std::string diff = pushcmp::compareSplits(whole, split);
        EXPECT_EQ(diff, "") << describe(cuts);
        if (!diff.empty()) break;
        // Trees of every cut for small documents, else of a few.
        if (trees && (doc.bytes.size() < 512 || cuts.size() != 1)) {
            EXPECT_EQ(pushcmp::pushTree(doc.bytes, cuts, doc.options), tree) << describe(cuts);
        }
    }
}

TEST(PushDifferential, DocumentsOfTheGrammarTreeAndDtdFamilies) {
    fuzzutil::QuietErrors quiet;
    for (const Doc &doc : documents()) checkDocument(doc);
}

TEST(PushDifferential, ParseFuzzCorpus) {
    fuzzutil::QuietErrors quiet;
    for (const Doc &doc : corpus()) checkDocument(doc);
}

}  // namespace
