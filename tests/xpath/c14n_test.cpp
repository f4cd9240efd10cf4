// Canonical XML output: the three modes over whole documents and over
// subsets chosen by XPath node sets and by callbacks, byte for byte; the
// reports; the entry points; deep trees on a small stack; and failures
// forced through the allocator hooks.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ostrel2/c14n.h>
#include <ostrel2/encoding.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/xpath.h>

#include "support/alloc_sweep.h"
#include "support/temp_folder.h"
#include "support/test_support.h"
#include "xpath/c14n_internal.h"
#include "xpath/xpath_test_support.h"

namespace {

using testsupport::ErrorCapture;
using xpathtest::Doc;
using xpathtest::X;

// References have to be replaced by their content at parse time, because a reference node left in
// content makes the canonical run fail, as NodeKindsRefused checks. With this option the table row
// whose entity stands for x&y yields plain text, written back as x&amp;y.
constexpr int kParseOptions = XML_PARSE_NOENT;

// The node set an expression selects, with the prefixes p, q and d bound;
// NULL for an empty expression.
struct Selection {
    // The result outlives the context it was evaluated in, so the context goes at once and the
    // object is freed by the destructor. The node set points at nodes of doc, so a Selection has
    // to be destroyed before that document is freed.
    Selection(xmlDocPtr doc, const std::string &expr) {
        // An empty expression leaves result null, so set() hands the entry points no set at all,
        // which they take as the whole document.
        if (expr.empty()) return;
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        xmlXPathRegisterNs(ctxt, X("p"), X("urn:p"));
        xmlXPathRegisterNs(ctxt, X("q"), X("urn:q"));
        xmlXPathRegisterNs(ctxt, X("d"), X("urn:d"));
        result = xmlXPathEval(X(expr.c_str()), ctxt);
        xmlXPathFreeContext(ctxt);
    }
    ~Selection() { xmlXPathFreeObject(result); }
    // The set stays owned by this object. Null also comes back when the evaluation itself gave no
    // object, and the run would then cover the whole document, so a test that depends on a subset
    // should check the pointer first, as AllocationFailuresFailTheRun does.
    xmlNodeSetPtr set() const { return result != nullptr ? result->nodeSet : nullptr; }
    xmlXPathObjectPtr result = nullptr;
};

// The prefixes of a space-separated list as the entry points take them.
struct Prefixes {
    // Splits at single spaces: for "p q" the first pass takes offsets 0 to 1, start moves to 2,
    // and the second pass finds no further space and takes the rest. Two spaces in a row would add
    // an empty word.
    explicit Prefixes(const std::string &list) {
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(' ', start);
            if (end == std::string::npos) end = list.size();
            words.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        // Pointers are collected after the last word is stored. Taken inside the loop above, they
        // could dangle, since growing the vector moves the strings, and short ones keep their
        // characters inside the string object itself.
        for (std::string &w : words) pointers.push_back(reinterpret_cast<xmlChar *>(w.data()));
        // The entry points take the list as an array ended by a null pointer.
        pointers.push_back(nullptr);
    }
    // An empty list becomes a null array, not an array holding just the terminator. The pointers
    // lead into words, so the result is good no longer than this object lives.
    xmlChar **get() { return words.empty() ? nullptr : pointers.data(); }
    std::vector<std::string> words;
    std::vector<xmlChar *> pointers;
};

// The canonical form through xmlC14NDocDumpMemory, or "(failed)".
std::string canon(xmlDocPtr doc, int mode, int comments, xmlNodeSetPtr set = nullptr,
                  xmlChar **prefixes = nullptr) {
    // Starts as null so that the check on the failure path means something: a failed run has to
    // leave no buffer behind, since the caller would have no reason to free one.
    xmlChar *out = nullptr;
    int len = xmlC14NDocDumpMemory(doc, set, mode, prefixes, comments, &out);
    if (len < 0) {
        EXPECT_EQ(out, nullptr);
        return "(failed)";
    }
    EXPECT_NE(out, nullptr);
    std::string s(reinterpret_cast<const char *>(out));
    // The returned length leaves out the terminating zero. Comparing it with the size found by
    // scanning for that zero catches both a wrong count and a zero byte inside the output.
    EXPECT_EQ(static_cast<size_t>(len), s.size());
    xmlFree(out);
    return s;
}

class C14N : public testsupport::MemoryChecked {};

// Case::mode for the same output in modes 0 and 2.
constexpr int kInclusive = -2;

// One row of the table test. The text is parsed, narrowed by select, and run in each mode the row
// admits, and the output must equal expected exactly. Mode 0 is inclusive Canonical XML 1.0, 1 is
// exclusive, and 2 is inclusive 1.1, so a row marked -1 is checked three times.
struct Case {
    const char *name;
    const char *xml;
    int mode;  // -1: the same for every mode; kInclusive: modes 0 and 2
    int comments;
    const char *select;  // XPath of the subset, "" for the whole document
    const char *prefixes;
    const char *expected;
};

// Two kinds of row need working out. Attributes sort by namespace URI and then local name, while
// declarations sort by prefix: in attr_order_by_uri, b:y (urn:a) precedes a:x (urn:b), yet xmlns:a
// precedes xmlns:b. In base_resolved_upwards both ancestors are left out, so mode 2 folds their
// bases into the child's: c against a/ gives a/c, and that against b/ gives b/a/c. With the parent
// visible, as in base_visible_parent, the value stays c.
const Case kCases[] = {
    // Outside the document element.
    {"comments_around_root", "<!--a--><r/><!--b-->", -1, 1, "", "", "<!--a-->\n<r></r>\n<!--b-->"},
    {"comments_dropped", "<!--a--><r><!--i--></r><!--b-->", -1, 0, "", "", "<r></r>"},
    {"comment_inside", "<r><!--i--></r>", -1, 1, "", "", "<r><!--i--></r>"},
    {"pi_before_and_after", "<?a x?><r><?b  y?></r><?c?>", -1, 0, "", "",
     "<?a x?>\n<r><?b y?></r>\n<?c?>"},
    {"doctype_dropped", "<?xml version='1.0'?><!DOCTYPE r [<!ELEMENT r ANY>]><r/>", -1, 0, "", "",
     "<r></r>"},
    // Escaping.
    {"empty_element", "<r><e/></r>", -1, 0, "", "", "<r><e></e></r>"},
    {"attr_whitespace", "<e a='&#9;&#10;&#13;x'/>", -1, 0, "", "",
     "<e a=\"&#x9;&#xA;&#xD;x\"></e>"},
    {"attr_markup", "<e a='&lt;&gt;&amp;&quot;&apos;'/>", -1, 0, "", "",
     "<e a=\"&lt;>&amp;&quot;'\"></e>"},
    {"text_markup", "<r>a&gt;b&amp;c&lt;\"'&#13;\t</r>", -1, 0, "", "",
     "<r>a&gt;b&amp;c&lt;\"'&#xD;\t</r>"},
    {"cdata_as_text", "<r><![CDATA[<&>]]></r>", -1, 0, "", "", "<r>&lt;&amp;&gt;</r>"},
    {"comment_and_pi_raw", "<r><!--<&>&#13;--><?p <&>?></r>", -1, 1, "", "",
     "<r><!--<&>&#13;--><?p <&>?></r>"},
    {"entities_replaced", "<!DOCTYPE r [<!ENTITY e 'x&#38;#38;y'>]><r a='&e;'>&e;</r>", -1, 0, "", "",
     "<r a=\"x&amp;y\">x&amp;y</r>"},
    {"utf8_passes", "<r a='\xC3\xA9'>\xE2\x82\xAC</r>", -1, 0, "", "",
     "<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>"},
    // Namespace URIs are escaped as attribute values: the output parses.
    {"ns_uri_ampersand", "<r xmlns:b='http://h/?a&amp;b' xmlns='urn:x&amp;y'><b:e/></r>", kInclusive, 0,
     "", "", "<r xmlns=\"urn:x&amp;y\" xmlns:b=\"http://h/?a&amp;b\"><b:e></b:e></r>"},
    // Order of attributes and declarations.
    {"attr_order", "<e b='1' a='2' x:c='3' xmlns:x='urn:z'/>", -1, 0, "", "",
     "<e xmlns:x=\"urn:z\" a=\"2\" b=\"1\" x:c=\"3\"></e>"},
    {"attr_order_by_uri", "<e xmlns:a='urn:b' xmlns:b='urn:a' a:x='1' b:y='2'/>", -1, 0, "", "",
     "<e xmlns:a=\"urn:b\" xmlns:b=\"urn:a\" b:y=\"2\" a:x=\"1\"></e>"},
    {"ns_order", "<e xmlns:z='urn:1' xmlns='urn:0' xmlns:a='urn:2'/>", kInclusive, 0, "", "",
     "<e xmlns=\"urn:0\" xmlns:a=\"urn:2\" xmlns:z=\"urn:1\"></e>"},
    // Namespaces, inclusive modes.
    {"redeclared_once", "<r xmlns:p='urn:p'><c xmlns:p='urn:p'/></r>", 0, 0, "", "",
     "<r xmlns:p=\"urn:p\"><c></c></r>"},
    {"redeclared_once_11", "<r xmlns:p='urn:p'><c xmlns:p='urn:p'/></r>", 2, 0, "", "",
     "<r xmlns:p=\"urn:p\"><c></c></r>"},
    {"rebound", "<r xmlns:p='urn:p'><c xmlns:p='urn:q'/></r>", kInclusive, 0, "", "",
     "<r xmlns:p=\"urn:p\"><c xmlns:p=\"urn:q\"></c></r>"},
    {"rebound_unused_exc", "<r xmlns:p='urn:p'><c xmlns:p='urn:q'/></r>", 1, 0, "", "",
     "<r><c></c></r>"},
    {"rebound_used_exc", "<p:r xmlns:p='urn:p'><p:c xmlns:p='urn:q'/></p:r>", 1, 0, "", "",
     "<p:r xmlns:p=\"urn:p\"><p:c xmlns:p=\"urn:q\"></p:c></p:r>"},
    {"unused_inclusive", "<r xmlns:p='urn:p'><c><p:g/></c></r>", 0, 0, "", "",
     "<r xmlns:p=\"urn:p\"><c><p:g></p:g></c></r>"},
    {"empty_default", "<r xmlns='urn:d'><c xmlns=''><g/></c></r>", -1, 0, "", "",
     "<r xmlns=\"urn:d\"><c xmlns=\"\"><g></g></c></r>"},
    {"empty_default_superfluous", "<r xmlns=''><c/></r>", -1, 0, "", "", "<r><c></c></r>"},
    {"xml_prefix_never_declared", "<r xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='en'/>",
     -1, 0, "", "", "<r xml:lang=\"en\"></r>"},
    // Namespaces, exclusive mode.
    {"exc_used_only", "<r xmlns:p='urn:p'><c><p:g/></c></r>", 1, 0, "", "",
     "<r><c><p:g xmlns:p=\"urn:p\"></p:g></c></r>"},
    {"exc_attr_ns", "<r xmlns:p='urn:p' xmlns:q='urn:q'><c q:a='1'/></r>", 1, 0, "", "",
     "<r><c xmlns:q=\"urn:q\" q:a=\"1\"></c></r>"},
    {"exc_no_default", "<p:r xmlns='urn:d' xmlns:p='urn:p'><p:c/></p:r>", 1, 0, "", "",
     "<p:r xmlns:p=\"urn:p\"><p:c></p:c></p:r>"},
    {"exc_default_inclusive", "<p:r xmlns='urn:d' xmlns:p='urn:p'><p:c/></p:r>", 1, 0, "",
     "#default", "<p:r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:c></p:c></p:r>"},
    {"exc_prefix_inclusive", "<r xmlns:p='urn:p' xmlns:q='urn:q'><c/></r>", 1, 0, "", "q",
     "<r xmlns:q=\"urn:q\"><c></c></r>"},
    {"exc_empty_default", "<r xmlns='urn:d'><c xmlns=''/></r>", 1, 0, "", "",
     "<r xmlns=\"urn:d\"><c xmlns=\"\"></c></r>"},
    {"exc_empty_default_unneeded", "<p:r xmlns='urn:d' xmlns:p='urn:p'><c xmlns=''/></p:r>", 1, 0,
     "", "", "<p:r xmlns:p=\"urn:p\"><c></c></p:r>"},
    {"exc_redeclared_deeper", "<p:r xmlns:p='urn:p'><c><p:g/></c></p:r>", 1, 0, "", "",
     "<p:r xmlns:p=\"urn:p\"><c><p:g></p:g></c></p:r>"},
    // Subsets chosen by XPath.
    {"subset_element_only", "<r><a x='1'>t<b/></a></r>", -1, 0, "//a", "", "<a></a>"},
    {"subset_subtree", "<r xmlns:p='urn:p'><a x='1'>t<b/></a></r>", 0, 0,
     "//a/descendant-or-self::node() | //a//@* | //a//namespace::*", "",
     "<a xmlns:p=\"urn:p\" x=\"1\">t<b></b></a>"},
    {"subset_subtree_exc", "<r xmlns:p='urn:p'><a x='1'>t<b/></a></r>", 1, 0,
     "//a/descendant-or-self::node() | //a//@* | //a//namespace::*", "",
     "<a x=\"1\">t<b></b></a>"},
    {"subset_text_only", "<r><a>t</a>u</r>", -1, 0, "//text()", "", "tu"},
    {"subset_skips_middle", "<r><a><b>t</b></a></r>", -1, 0, "//r | //b | //b/text()", "",
     "<r><b>t</b></r>"},
    {"subset_ns_dropped", "<r xmlns:p='urn:p'><a/></r>", 0, 0, "//a", "", "<a></a>"},
    {"subset_ns_selected", "<r xmlns:p='urn:p' xmlns:q='urn:q'><a/></r>", 0, 0,
     "//a | //a/namespace::q", "", "<a xmlns:q=\"urn:q\"></a>"},
    {"subset_comment", "<!--c--><r><!--i--></r>", -1, 1, "//comment()", "",
     "<!--c-->\n<!--i-->\n"},
    // An element left out puts nothing in force: the child still declares
    // the prefix its left-out parent's attribute used.
    {"exc_left_out_parent_declares_nothing", "<r xmlns:p='urn:p'><e p:a='1'><p:c/></e></r>", 1, 0,
     "//e/@* | //namespace::* | //p:c", "", " p:a=\"1\"<p:c xmlns:p=\"urn:p\"></p:c>"},
    // xml:* attributes carried down from ancestors left out.
    {"inherit_lang_10", "<r xml:lang='en'><e a='1'/></r>", 0, 0, "//e", "",
     "<e xml:lang=\"en\"></e>"},
    {"inherit_lang_exc", "<r xml:lang='en'><e a='1'/></r>", 1, 0, "//e", "", "<e></e>"},
    {"inherit_lang_11", "<r xml:lang='en'><e a='1'/></r>", 2, 0, "//e", "",
     "<e xml:lang=\"en\"></e>"},
    {"inherit_nearest_10", "<r xml:lang='en' xml:space='preserve'><m xml:lang='fr'><e/></m></r>", 0,
     0, "//e", "", "<e xml:lang=\"fr\" xml:space=\"preserve\"></e>"},
    {"inherit_own_wins_10", "<r xml:lang='en'><e xml:lang='de'/></r>", 0, 0, "//e | //e/@*", "",
     "<e xml:lang=\"de\"></e>"},
    {"inherit_base_10", "<r xml:base='http://h/a/'><e/></r>", 0, 0, "//e", "",
     "<e xml:base=\"http://h/a/\"></e>"},
    {"inherit_nothing_whole_doc_11", "<r xml:lang='en'><e/></r>", 2, 0, "", "",
     "<r xml:lang=\"en\"><e></e></r>"},
    // The xml:base fix-up of Canonical XML 1.1.
    {"base_resolved_upwards", "<a xml:base='b/'><m xml:base='a/'><e xml:base='c'/></m></a>", 2, 0,
     "//e | //e/@*", "", "<e xml:base=\"b/a/c\"></e>"},
    {"base_inherited", "<a xml:base='http://h/x/'><e/></a>", 2, 0, "//e", "",
     "<e xml:base=\"http://h/x/\"></e>"},
    {"base_file_name_with_dot", "<a xml:base='http://h/x/a.b'><e xml:base='c'/></a>", 2, 0,
     "//e | //e/@*", "", "<e xml:base=\"http://h/x/c\"></e>"},
    {"base_dot_dot_segment", "<a xml:base='http://h/x/y/..'><e xml:base='c'/></a>", 2, 0,
     "//e | //e/@*", "", "<e xml:base=\"http://h/x/c\"></e>"},
    {"base_dot_segment", "<a xml:base='http://h/x/.'><e xml:base='c'/></a>", 2, 0, "//e | //e/@*",
     "", "<e xml:base=\"http://h/x/c\"></e>"},
    {"base_visible_parent", "<a xml:base='http://h/x/'><e xml:base='c'/></a>", 2, 0, "", "",
     "<a xml:base=\"http://h/x/\"><e xml:base=\"c\"></e></a>"},
    {"base_not_fixed_in_10", "<a xml:base='http://h/x/'><e xml:base='c'/></a>", 0, 0,
     "//e | //e/@*", "", "<e xml:base=\"c\"></e>"},
};

TEST_F(C14N, Table) {
    for (const Case &c : kCases) {
        for (int mode = 0; mode <= 2; mode++) {
            // A row naming one mode skips the other two. Both -1 and kInclusive are negative and
            // pass this test; the next line then takes mode 1 away from kInclusive rows.
            if (c.mode >= 0 && c.mode != mode) continue;
            if (c.mode == kInclusive && mode == 1) continue;
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            // Parsed anew for each mode, so no run sees a tree that an earlier one has worked on.
            xmlDocPtr doc = xmlReadMemory(c.xml, static_cast<int>(strlen(c.xml)), "c.xml", nullptr,
                                          kParseOptions);
            ASSERT_NE(doc, nullptr);
            {
                // The inner block ends the selection before the document is freed; its node set
                // refers to nodes of that tree, and releasing it later would touch freed memory.
                Selection sel(doc, c.select);
                Prefixes prefixes(c.prefixes);
                EXPECT_EQ(canon(doc, mode, c.comments, sel.set(), prefixes.get()), c.expected);
            }
            xmlFreeDoc(doc);
        }
    }
}

// "a.b" names a file: resolving against a base ending in it drops it,
// where ".." and "." are directories.
TEST_F(C14N, BaseFixupKeepsDotSegmentsOnly) {
    const struct {
        const char *in, *out;
    } kBases[] = {{"a.b", "a.b"},   {"x/a.b", "x/a.b"}, {".", "./"},       {"..", "../"},
                  {"x/.", "x/./"},  {"x/..", "x/../"},  {"x/...", "x/..."}, {"x.", "x."},
                  {"", ""},         {"x/", "x/"}};
    for (const auto &b : kBases) {
        xmlChar *fixed = ostrel2::c14n::fixupBase(X(b.in));
        EXPECT_EQ(xpathtest::str(fixed), b.out) << b.in;
    }
}

// A callback sees every kind of node with the parent the header names.
struct Hidden {
    // Holds one entry per attribute or namespace asked about, in the order of the calls, written
    // like "attr:hide@k" or "ns:p@r" with the owning element after the @.
    std::vector<std::string> seen;
};

// Visibility callback for xmlC14NExecute: 1 keeps a node and 0 leaves it out. It hides elements
// named h and attributes named hide, and lets everything else through. Hiding h says nothing about
// what is inside it, since the callback is asked again for its attributes and children.
int hideNamedH(void *data, xmlNodePtr node, xmlNodePtr parent) {
    auto *h = static_cast<Hidden *>(data);
    std::string kind = std::to_string(node->type);
    // The type may be read before the kind is known, because xmlNs and xmlNode both hold it in the
    // same place. Other fields differ, so a namespace must be cast back to xmlNs before its prefix
    // is read.
    if (node->type == XML_NAMESPACE_DECL) {
        const xmlNs *ns = reinterpret_cast<const xmlNs *>(node);
        // A default namespace has a null prefix, which is recorded as an empty name. The owner
        // comes from the parent argument, since an xmlNs has no link to its element.
        h->seen.push_back("ns:" + std::string(ns->prefix ? (const char *)ns->prefix : "") + "@" +
                          (const char *)parent->name);
        return 1;
    }
    if (node->type == XML_ATTRIBUTE_NODE) {
        h->seen.push_back(std::string("attr:") + (const char *)node->name + "@" +
                          (const char *)parent->name);
        return std::string((const char *)node->name) != "hide";
    }
    if (node->type == XML_ELEMENT_NODE) return std::string((const char *)node->name) != "h";
    return 1;
}

// The same tree gives different results by mode. The tags of h vanish, but its attributes a and
// xml:lang are visible and still written, sorted. In modes 0 and 2, k then takes xml:lang="fr"
// from h, its nearest left-out ancestor, not "en" from r. Mode 1 carries nothing down, and
// declares p on k, where the prefix is first used, instead of on r.
TEST_F(C14N, CallbackSelects) {
    Doc d("<r xmlns:p='urn:p' xml:lang='en'><h xml:lang='fr' a='1'><p:k hide='1' s='2'>t</p:k></h></r>");
    for (int mode = 0; mode <= 2; mode++) {
        SCOPED_TRACE(mode);
        Hidden h;
        xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
        ASSERT_EQ(xmlC14NExecute(d.doc, hideNamedH, &h, mode, nullptr, 0, buf), 0);
        // The bytes are copied out before the buffer is closed, because closing frees them.
        std::string out(reinterpret_cast<const char *>(xmlOutputBufferGetContent(buf)),
                        xmlOutputBufferGetSize(buf));
        xmlOutputBufferClose(buf);
        // The invisible h writes its visible attribute where it stands.
        const char *expected[] = {
            "<r xmlns:p=\"urn:p\" xml:lang=\"en\"> a=\"1\" xml:lang=\"fr\"<p:k s=\"2\" "
            "xml:lang=\"fr\">t</p:k></r>",
            "<r xml:lang=\"en\"> a=\"1\" xml:lang=\"fr\"<p:k xmlns:p=\"urn:p\" s=\"2\">t</p:k></r>",
            "<r xmlns:p=\"urn:p\" xml:lang=\"en\"> a=\"1\" xml:lang=\"fr\"<p:k s=\"2\" "
            "xml:lang=\"fr\">t</p:k></r>",
        };
        EXPECT_EQ(out, expected[mode]);
        // The output alone can't show that the callback was asked about the hidden attribute or
        // about the namespace, so the record is searched as well. For p, either k or r is accepted
        // as the owner.
        bool sawAttr = false, sawNs = false;
        for (const std::string &s : h.seen) {
            sawAttr |= s == "attr:hide@k";
            sawNs |= s == "ns:p@k" || s == "ns:p@r";
        }
        EXPECT_TRUE(sawAttr);
        EXPECT_TRUE(sawNs);
    }
}

// One document goes through memory, a caller's buffer and a file, and the bytes must match. The
// return values differ: the memory call gives the length, the buffer call gives 0 for a buffer
// with nowhere to flush to, and the file call gives the number of bytes saved.
TEST_F(C14N, EntryPointsAgree) {
    Doc d("<?p?><r b='2' a='1'>x<!--c--></r>");
    const std::string expected = "<?p?>\n<r a=\"1\" b=\"2\">x<!--c--></r>";
    EXPECT_EQ(canon(d.doc, 0, 1), expected);

    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    EXPECT_EQ(xmlC14NDocSaveTo(d.doc, nullptr, 0, nullptr, 1, buf), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(buf)),
                          xmlOutputBufferGetSize(buf)),
              expected);
    xmlOutputBufferClose(buf);

    testsupport::ScratchFolder dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir.file("out.xml");
    // The last argument is the compression level; 0 keeps the file plain, so both its size and its
    // bytes can be compared with the expected text.
    EXPECT_EQ(xmlC14NDocSave(d.doc, nullptr, 0, nullptr, 1, path.c_str(), 0),
              static_cast<int>(expected.size()));
    // Binary mode keeps the stream from translating line ends, which would spoil a byte
    // comparison.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

TEST_F(C14N, ParameterReports) {
    Doc d("<r/>");
    // A non-null value that is neither read nor freed in this test; what counts here is the return
    // value and the first report.
    xmlChar *out = reinterpret_cast<xmlChar *>(1);
    const struct {
        const char *text;
        // The lambdas capture nothing and so convert to plain function pointers. Each breaks one
        // argument and keeps the others valid, so the report can be tied to that argument; modes 3
        // and -1 lie just outside the accepted range 0 to 2.
        int (*run)(xmlDocPtr, xmlChar **);
    } kRuns[] = {
        {"Invalid parameter : executing c14n\n",
         [](xmlDocPtr, xmlChar **o) { return xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, o); }},
        {"Invalid parameter : invalid mode for executing c14n\n",
         [](xmlDocPtr doc, xmlChar **o) { return xmlC14NDocDumpMemory(doc, nullptr, 3, nullptr, 0, o); }},
        {"Invalid parameter : invalid mode for executing c14n\n",
         [](xmlDocPtr doc, xmlChar **o) { return xmlC14NDocDumpMemory(doc, nullptr, -1, nullptr, 0, o); }},
        {"Invalid parameter : dumping doc to memory\n",
         [](xmlDocPtr doc, xmlChar **) { return xmlC14NDocDumpMemory(doc, nullptr, 0, nullptr, 0, nullptr); }},
        {"Invalid parameter : saving doc\n",
         [](xmlDocPtr doc, xmlChar **) { return xmlC14NDocSave(doc, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"Invalid parameter : executing c14n\n",
         [](xmlDocPtr doc, xmlChar **) { return xmlC14NExecute(doc, nullptr, nullptr, 0, nullptr, 0, nullptr); }},
    };
    for (const auto &r : kRuns) {
        SCOPED_TRACE(r.text);
        // A new capture for each call makes reports[0] the first report of that call and not one
        // left from the call before.
        ErrorCapture errors;
        EXPECT_EQ(r.run(d.doc, &out), -1);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_C14N);
        EXPECT_EQ(errors.reports[0].code, 1);
        EXPECT_EQ(errors.reports[0].level, XML_ERR_ERROR);
        EXPECT_EQ(errors.reports[0].message, r.text);
    }
}

TEST_F(C14N, EncoderRefused) {
    Doc d("<r/>");
    xmlCharEncodingHandlerPtr enc = xmlFindCharEncodingHandler("ISO-8859-1");
    ASSERT_NE(enc, nullptr);
    // It is the encoder on the buffer that gets refused, even though "<r/>" is plain ASCII and
    // would come out the same in either encoding.
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(enc);
    ASSERT_NE(buf, nullptr);
    ErrorCapture errors;
    EXPECT_EQ(xmlC14NDocSaveTo(d.doc, nullptr, 0, nullptr, 0, buf), -1);
    const testsupport::Report *r = errors.find(XML_FROM_C14N, XML_C14N_REQUIRES_UTF8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message,
              "xmlC14NExecute: output buffer encoder != NULL but C14N requires UTF8 output\n");
    // The report is located at the document.
    EXPECT_EQ(r->file, "test.xml");
    // The refusal comes before any output. A failed call also leaves the buffer with the caller,
    // so it is still closed here.
    EXPECT_EQ(xmlOutputBufferGetSize(buf), 0u);
    xmlOutputBufferClose(buf);
}

TEST_F(C14N, RelativeNamespaceRefused) {
    // One URI is bound to a prefix on the root and the other is a default namespace on a child, so
    // both forms and a deeper element are covered. Neither foo nor a/b has a scheme, which makes
    // them relative.
    for (const char *xml : {"<r xmlns:p='foo'/>", "<r><c xmlns='a/b'/></r>"}) {
        Doc d(xml);
        ErrorCapture errors;
        EXPECT_EQ(canon(d.doc, 0, 0), "(failed)");
        const testsupport::Report *r = errors.find(XML_FROM_C14N, XML_C14N_RELATIVE_NAMESPACE);
        ASSERT_NE(r, nullptr) << xml;
        // Searching backwards from position 0 matches only at the very start, so this compares the
        // fixed opening of the message and leaves its ending open.
        EXPECT_EQ(r->message.rfind("Relative namespace UR is invalid here : ", 0), 0u);
        // Besides the specific code, the failed run must also leave at least one report under code
        // 1 as the error passes up.
        EXPECT_TRUE(errors.count(XML_FROM_C14N, 1) >= 1);
    }
    // Absolute URIs and the empty one pass.
    Doc ok("<r xmlns:p='urn:x' xmlns:q='http://h/' xmlns=''/>");
    // The empty default declaration is accepted but not written, because no outer default
    // namespace needs to be cancelled.
    EXPECT_EQ(canon(ok.doc, 0, 0), "<r xmlns:p=\"urn:x\" xmlns:q=\"http://h/\"></r>");
}

TEST_F(C14N, NodeKindsRefused) {
    // An attribute node hung directly under the document.
    {
        Doc d("<r/>");
        xmlAttrPtr attr = xmlNewDocProp(d.doc, X("a"), X("v"));
        xmlNodePtr node = reinterpret_cast<xmlNodePtr>(attr);
        xmlNodePtr root = d.root();
        // The attribute is made the document's first child by setting the links directly. The cast
        // works for this because xmlAttr and xmlNode share their leading fields, the type and the
        // links among them.
        root->prev = node;
        node->next = root;
        node->parent = reinterpret_cast<xmlNodePtr>(d.doc);
        d.doc->children = node;
        ErrorCapture errors;
        EXPECT_EQ(canon(d.doc, 0, 0), "(failed)");
        const testsupport::Report *r = errors.find(XML_FROM_C14N, XML_C14N_INVALID_NODE);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "Node XML_ATTRIBUTE_NODE is invalid here : processing node\n");
        // The root has to be head of the list again before the attribute is freed; otherwise the
        // document's child list would lead into freed memory when the tree is torn down.
        d.doc->children = root;
        root->prev = nullptr;
        node->next = nullptr;
        node->parent = nullptr;
        xmlFreeProp(attr);
    }
    // An entity reference left in content.
    {
        const char xml[] = "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>";
        // Parsed with no options, unlike the table rows, so that the reference stays in the tree
        // as a node of its own.
        xmlDocPtr doc = xmlReadMemory(xml, sizeof xml - 1, "e.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        ErrorCapture errors;
        EXPECT_EQ(canon(doc, 1, 0), "(failed)");
        const testsupport::Report *r = errors.find(XML_FROM_C14N, XML_C14N_INVALID_NODE);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "Node XML_ENTITY_REF_NODE is invalid here : processing node\n");
        xmlFreeDoc(doc);
    }
    // A kind the walk does not know.
    {
        Doc d("<r><c/></r>");
        xmlNodePtr c = d.root()->children;
        // The values of xmlElementType start at 1, so 0 matches no kind of node.
        c->type = static_cast<xmlElementType>(0);
        ErrorCapture errors;
        EXPECT_EQ(canon(d.doc, 2, 0), "(failed)");
        // Restored right after the run and ahead of the assertion below, which may leave the test
        // early; the tree must have its true type back before it is freed.
        c->type = XML_ELEMENT_NODE;
        const testsupport::Report *r = errors.find(XML_FROM_C14N, XML_C14N_UNKNOW_NODE);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "Unknown node type 0 found : processing node\n");
        EXPECT_EQ(r->int1, 0);
    }
}

// What failed writes stays in the caller's buffer; the run says -1.
TEST_F(C14N, FailedRunKeepsOutput) {
    // The relative URI sits on the second child, so the run has already written the start of r and
    // the whole of a when it fails. Nothing of b appears, not even the start of its tag.
    Doc d("<r><a/><b xmlns:p='rel'/></r>");
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    {
        ErrorCapture errors;
        EXPECT_EQ(xmlC14NDocSaveTo(d.doc, nullptr, 0, nullptr, 0, buf), -1);
        EXPECT_TRUE(errors.has(XML_FROM_C14N, XML_C14N_RELATIVE_NAMESPACE));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(buf))),
              "<r><a></a>");
    xmlOutputBufferClose(buf);
}

// Many attributes and declarations on one element come out sorted.
TEST_F(C14N, ManyAttributesSorted) {
    const int n = 100000;
    Doc d("<r/>");
    xmlNodePtr root = d.root();
    xmlNsPtr ns = xmlNewNs(root, X("urn:n"), X("n"));
    char name[32];
    // Linked by hand: appending one by one walks the list each time.
    xmlAttrPtr last = xmlNewNsProp(root, ns, X("z"), X("1"));
    for (int i = 0; i < n; i++) {
        // Multiplying by 7919 modulo 100000 shuffles the numbers without repeats, since the two
        // share no factor: i = 1 gives 7919 and i = 13 gives 2947. Every name from a000000 to
        // a099999 is therefore made once, far from sorted order.
        std::snprintf(name, sizeof name, "a%06d", static_cast<int>((i * 7919L) % n));
        // xmlNewDocProp ties the attribute to the document but to no element, so the parent and
        // both sibling links are set by hand.
        xmlAttrPtr a = xmlNewDocProp(d.doc, X(name), X("v"));
        a->parent = root;
        a->prev = last;
        last->next = a;
        last = a;
    }
    xmlAttrPtr b = xmlNewDocProp(d.doc, X("b"), X("2"));
    b->ns = ns;
    b->parent = root;
    b->prev = last;
    last->next = b;
    std::string expected = "<r xmlns:n=\"urn:n\"";
    for (int i = 0; i < n; i++) {
        std::snprintf(name, sizeof name, " a%06d=\"v\"", i);
        expected += name;
    }
    // Attributes without a namespace sort ahead of those with one, so b and z end the list,
    // ordered by local name. They also put the prefix n to use, which is why exclusive mode writes
    // its declaration too and one expected string serves for the three modes.
    expected += " n:b=\"2\" n:z=\"1\"></r>";
    // Compared as a bool so that a mismatch doesn't print two strings of over a million
    // characters.
    for (int mode = 0; mode <= 2; mode++) EXPECT_EQ(canon(d.doc, mode, 0) == expected, true) << mode;
}

// A code-built tree far deeper than the parser would accept, on a thread
// with a 1 MB stack: the walk keeps its frames on the heap.
struct DeepRun {
    // The document stays owned by the test. The thread fills out, one string per mode, and the
    // test reads it after the join, so no lock is needed.
    xmlDocPtr doc;
    std::string out[3];
};

// Makes no assertions on the thread. A failed run leaves its string empty, which the comparisons
// after the join then show as a mismatch.
void *canonDeep(void *arg) {
    auto *run = static_cast<DeepRun *>(arg);
    for (int mode = 0; mode <= 2; mode++) {
        xmlChar *text = nullptr;
        int len = xmlC14NDocDumpMemory(run->doc, nullptr, mode, nullptr, 0, &text);
        if (len >= 0) run->out[mode].assign(reinterpret_cast<char *>(text), len);
        xmlFree(text);
    }
    return nullptr;
}

TEST_F(C14N, DeepTreeOnSmallStack) {
    const int depth = 30000;
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr cur = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, cur);
    xmlNsPtr ns = xmlNewNs(cur, X("urn:p"), X("p"));
    // Each new child becomes the parent of the next. A null namespace means the child takes its
    // parent's, and the parents have none, so just the innermost element, at i = 29999, ends up in
    // p.
    for (int i = 1; i < depth; i++) cur = xmlNewChild(cur, i == depth - 1 ? ns : nullptr, X("a"), nullptr);
    xmlNodeAddContent(cur, X("x"));
    DeepRun run{doc, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 1 << 20 is 1048576 bytes, about 35 for each of the 30000 levels, which is too little for a
    // walk that calls itself once per level.
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, canonDeep, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    std::string open, close;
    for (int i = 0; i < depth - 1; i++) open += "<a>", close += "</a>";
    // open holds 29999 start tags. Dropping its first three characters removes one "<a>", replaced
    // by the root tag with the declaration, so the count is 1 + 29998 + 1 = 30000. Exclusive mode
    // instead declares p on the innermost element, the one that uses it.
    const std::string inclusive = "<a xmlns:p=\"urn:p\">" + open.substr(3) + "<p:a>x</p:a>" + close;
    const std::string exclusive = open + "<p:a xmlns:p=\"urn:p\">x</p:a>" + close;
    EXPECT_TRUE(run.out[0] == inclusive) << run.out[0].size();
    EXPECT_TRUE(run.out[1] == exclusive) << run.out[1].size();
    EXPECT_TRUE(run.out[2] == inclusive) << run.out[2].size();
    xmlFreeDoc(doc);
}

// Every refused allocation fails the run: the output is never short or
// declared wrongly with a success. The document needs every allocation
// the run makes: built attribute values, the namespace stack, the lists,
// the xml:base fix-up and the output buffer.
TEST_F(C14N, AllocationFailuresFailTheRun) {
    const char xml[] =
        "<!DOCTYPE r [<!ENTITY e 'ent'>]>"
        "<r xmlns='urn:d' xmlns:p='urn:p' xml:base='http://h/x/' xml:lang='en'>"
        "<p:a p:x='1&e;2' b='2'>t<!--c--><?pi d?></p:a>"
        "<m xml:base='y/'><e xml:base='z' q='&e;'/></m></r>";
    // With no options the references stay inside the attribute values. That is allowed, whereas
    // one in element content would fail the run, so the document has none there.
    xmlDocPtr doc = xmlReadMemory(xml, sizeof xml - 1, "a.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // Entity references stay in the attribute values: building them allocates.
    for (int mode = 0; mode <= 2; mode++) {
        SCOPED_TRACE(mode);
        Selection sel(doc, "//e | //e/@* | //p:a/descendant-or-self::node() | //p:a//@* | "
                           "//p:a//namespace::*");
        ASSERT_NE(sel.set(), nullptr);
        for (xmlNodeSetPtr set : {static_cast<xmlNodeSetPtr>(nullptr), sel.set()}) {
            // The reference output is made before any allocation is refused; each run of the sweep
            // that succeeds must reproduce it.
            std::string good = canon(doc, mode, 1, set);
            ASSERT_NE(good, "(failed)");
            int results = 0;
            int runs = 0;
            bool done = testsupport::sweepAllocationFailures(
                2000,
                [&] {
                    xmlChar *out = nullptr;
                    // results is shared with the second lambda, which checks it after the run
                    // against whether an allocation was in fact refused.
                    results = xmlC14NDocDumpMemory(doc, set, mode, nullptr, 1, &out);
                    if (results >= 0) {
                        EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), good);
                        xmlFree(out);
                    } else {
                        EXPECT_EQ(out, nullptr);
                    }
                },
                [&](const testsupport::SweepRun &r, const ErrorCapture &) {
                    runs++;
                    if (r.triggered) {
                        // A run that met a refused allocation may not return success, even with
                        // the right text, and by the next check no run may leave a block behind.
                        EXPECT_EQ(results, -1);
                    }
                    EXPECT_EQ(r.live, 0);
                });
            EXPECT_TRUE(done);
            // Guards against a sweep that ends almost at once and so proves little.
            EXPECT_GT(runs, 10);
        }
    }
    xmlFreeDoc(doc);
}

// The namespace stack refusing to grow fails the run where the push would
// have been skipped and the declarations written on.
TEST_F(C14N, NamespaceStackFailureFailsTheRun) {
    Doc d("<r xmlns:p='urn:p'><p:c/></r>");
    testsupport::FailPolicy policy;
    // The failure is picked by size and hook instead of by position: a reallocation of 16
    // pointers, 128 bytes where a pointer takes 8. The message searched for at the end confirms
    // that the namespace stack was hit.
    policy.failSize = 16 * sizeof(void *);
    policy.hooks = testsupport::kReallocHook;
    ErrorCapture errors;
    int ret;
    xmlChar *out = nullptr;
    {
        testsupport::FailingAllocator failing(policy);
        // The failing allocator lives just for this call, so the checks that follow allocate
        // normally.
        ret = xmlC14NDocDumpMemory(d.doc, nullptr, 0, nullptr, 0, &out);
    }
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(out, nullptr);
    bool reported = false;
    for (const auto &r : errors.reports)
        reported |= r.message == "Memory allocation failed : adding node to stack\n";
    EXPECT_TRUE(reported);
}

}  // namespace

namespace {

// The context or its namespace stack cannot be made: the coded reports
// follow the memory report, and nothing is written.
TEST_F(C14N, ContextFailuresReported) {
    // failAt counts from 0: refusing the first allocation stops the context, refusing the second
    // stops its namespace stack. The second case has one more report, since the stack's failure is
    // passed up through the context's creation before the run gives up.
    const struct {
        long failAt;
        std::vector<std::string> messages;
    } kRuns[] = {
        {0,
         {"Memory allocation failed : creating context\n",
          "xmlC14NExecute: unable to create C14N context\n"}},
        {1,
         {"Memory allocation failed : creating namespaces stack\n",
          "xmlC14NNewCtx: xmlC14NVisibleNsStackCreate failed\n",
          "xmlC14NExecute: unable to create C14N context\n"}},
    };
    Doc d("<r/>");
    for (const auto &run : kRuns) {
        SCOPED_TRACE(run.failAt);
        // Made before the failing allocator is in place, so that its own allocations neither fail
        // nor shift the count.
        xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
        ASSERT_NE(buf, nullptr);
        ErrorCapture errors;
        int ret;
        {
            testsupport::FailPolicy policy;
            policy.failAt = run.failAt;
            testsupport::FailingAllocator failing(policy);
            ret = xmlC14NExecute(d.doc, nullptr, nullptr, 0, nullptr, 0, buf);
        }
        EXPECT_EQ(ret, -1);
        // The whole list is compared, which fixes the order as well: the memory report first, then
        // each caller's report from the inside out.
        EXPECT_EQ(errors.messages(), run.messages);
        for (const auto &r : errors.reports) {
            EXPECT_EQ(r.domain, XML_FROM_C14N);
            EXPECT_EQ(r.level, XML_ERR_ERROR);
        }
        EXPECT_EQ(xmlOutputBufferGetSize(buf), 0u);
        xmlOutputBufferClose(buf);
    }
}

}  // namespace

namespace {

// Answers every write with -1, the sign of failure for an output callback.
int refuseWrite(void *, const char *, int) { return -1; }

// Adds each write to the long behind ctx and returns the full length, which tells the buffer that
// every byte was taken.
int countWrite(void *ctx, const char *, int len) {
    *static_cast<long *>(ctx) += len;
    return len;
}

// A sink that refuses the bytes fails the run; one that takes them gets
// the count of the final flush as the result.
TEST_F(C14N, SinkResults) {
    Doc d("<r a='1'>text</r>");
    {
        xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(refuseWrite, nullptr, nullptr, nullptr);
        ASSERT_NE(buf, nullptr);
        ErrorCapture errors;
        // The text is small, and the failure is expected to come up in the final flush, as the
        // message looked for below shows.
        EXPECT_EQ(xmlC14NExecute(d.doc, nullptr, nullptr, 2, nullptr, 0, buf), -1);
        bool reported = false;
        for (const auto &r : errors.reports)
            reported |= r.domain == XML_FROM_C14N &&
                        r.message == "Internal error : flushing output buffer\n";
        EXPECT_TRUE(reported);
        xmlOutputBufferClose(buf);
    }
    {
        long written = 0;
        xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(countWrite, nullptr, &written, nullptr);
        ASSERT_NE(buf, nullptr);
        // The output is <r a="1">text</r>: 9 characters for the start tag, 4 of text and 4 for the
        // end tag, 17 in all. The sink's own count must agree, so the whole output arrived in that
        // one flush.
        EXPECT_EQ(xmlC14NExecute(d.doc, nullptr, nullptr, 2, nullptr, 0, buf), 17);
        EXPECT_EQ(written, 17);
        xmlOutputBufferClose(buf);
    }
}

}  // namespace
