// XInclude over files of a scratch folder: XML and text inclusions,
// XPointer selections, fallbacks, loops and limits, base fix-up, markers,
// entity merging, streaming mode and the entry points.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/xinclude.h>
#include <ostrel2/xpath.h>

#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"
#include "xpath/xinclude_internal.h"

namespace {

// inc() binds the xi prefix to this URI, so it is the one in use unless a test writes its own
// xmlns:xi declaration.
const std::string kNs = "http://www.w3.org/2003/XInclude";
const std::string kOldNs = "http://www.w3.org/2001/XInclude";
// Keeps xml:base attributes off copied elements, so expected trees stay short. The fix-up has its
// own test, which passes its flags without this constant.
constexpr int kPlain = XML_PARSE_NOBASEFIX;

// A null pointer becomes the empty string, so absent names and contents can be appended and
// compared directly; building a std::string from null would be undefined.
std::string text(const xmlChar *s) { return s == nullptr ? "" : reinterpret_cast<const char *>(s); }

std::string qname(xmlNsPtr ns, const xmlChar *name) {
    if (ns != nullptr && ns->prefix != nullptr) return text(ns->prefix) + ":" + text(name);
    return text(name);
}

// A compact picture of a tree: elements with their attributes, texts,
// comments, and the markers as {S name attrs} and {E}.
void dump(xmlNodePtr n, std::string &out) {
    // Siblings are walked in this loop and only children recurse, all appending to the same
    // string. Adjacent text nodes therefore run together in the picture: two nodes "t" and "t"
    // show as "tt".
    for (; n != nullptr; n = n->next) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
            case XML_XINCLUDE_START: {
                out += n->type == XML_ELEMENT_NODE ? "<" : "{S ";
                out += qname(n->ns, n->name);
                // Namespace declarations are not in the properties list, so the xmlns:xi that
                // inc() writes does not appear in a picture.
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                    // xmlNodeGetContent hands back a string the caller owns. text() copies it, so
                    // it can be freed at the end of each round.
                    xmlChar *v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                    out += " " + qname(a->ns, a->name) + "='" + text(v) + "'";
                    xmlFree(v);
                }
                // A start marker has no content of its own to show: the included nodes follow it
                // as siblings up to the end marker. Leaving here skips the child walk and the
                // closing tag.
                if (n->type == XML_XINCLUDE_START) {
                    out += "}";
                    break;
                }
                out += ">";
                dump(n->children, out);
                // An end tag is written even for an empty element, so a source <c/> is expected as
                // <c></c>.
                out += "</" + qname(n->ns, n->name) + ">";
                break;
            }
            case XML_XINCLUDE_END:
                out += "{E}";
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                out += text(n->content);
                break;
            case XML_COMMENT_NODE:
                out += "<!--" + text(n->content) + "-->";
                break;
            case XML_PI_NODE:
                out += "<?" + text(n->name) + "?>";
                break;
            case XML_ENTITY_REF_NODE:
                out += "&" + text(n->name) + ";";
                break;
            // Other node types leave no trace. The DTD node is one of them, which is why the
            // expected tree of a document with a DOCTYPE starts at its root element.
            default:
                break;
        }
    }
}

std::string dumpDoc(xmlDocPtr doc) {
    std::string out;
    dump(doc->children, out);
    return out;
}

// An include element of the 2003 namespace with the given attributes and
// content.
std::string inc(const std::string &attrs, const std::string &body = "") {
    // Each include carries its own xmlns:xi, so it can be set anywhere without help from its
    // parent. Values in attrs need single quotes only by habit of these tests, but dump() prints
    // them with single quotes.
    return "<xi:include xmlns:xi='" + kNs + "' " + attrs + ">" + body + "</xi:include>";
}
// Declares no namespace itself: the xi prefix is resolved by the include around it, so the result
// belongs in the body argument of inc().
std::string fallback(const std::string &body) { return "<xi:fallback>" + body + "</xi:fallback>"; }

// GoogleTest builds a new fixture object for each test, so folder_ is made anew for each one.
// Tests can reuse names such as a.xml and b.xml without meeting each other's files.
class XIncludeTest : public testsupport::MemoryCheckedNoCatalogs {
protected:
    std::string write(const std::string &name, const std::string &data) {
        std::string path = folder_.file(name);
        testsupport::writeFile(path, data);
        return path;
    }
    // Only builds the name and creates nothing. That makes it fit for mkdir and mkfifo calls and
    // for the paths expected inside error messages.
    std::string path(const std::string &name) const { return folder_.file(name); }

    struct Run {
        int ret = 0;
        std::string tree;
    };
    // Reads the file, processes it with flags and pictures the result.
    Run run(const std::string &name, int flags = kPlain) {
        // The defaults are what a caller gets when the file cannot be parsed: ret 0 and an empty
        // tree.
        Run r;
        xmlDocPtr doc = xmlReadFile(path(name).c_str(), nullptr, 0);
        // ASSERT_NE cannot be used here, because it returns without a value and this function
        // returns a Run. Hence the expectation followed by a check by hand.
        EXPECT_NE(doc, nullptr) << name;
        if (doc == nullptr) return r;
        // The file was parsed with options 0, so includes are still plain elements at this point
        // and any expansion comes from this call.
        r.ret = xmlXIncludeProcessFlags(doc, flags);
        // The picture is taken before the document is freed; the Run holds a string of its own and
        // no pointers into the tree.
        r.tree = dumpDoc(doc);
        xmlFreeDoc(doc);
        return r;
    }

    testsupport::ScratchFolder folder_{"ostrel2-xinclude"};
};

TEST_F(XIncludeTest, XmlInclusionWithAndWithoutMarkers) {
    write("b.xml", "<?xml version='1.0'?><!--top--><b x='1'>text<c/></b>");
    write("a.xml", "<a>" + inc("href='b.xml'") + "<z/></a>");
    Run r = run("a.xml");
    EXPECT_EQ(r.ret, 1);
    // The comment ahead of the root of b.xml is not expected here: an include without xpointer
    // brings in the root element alone.
    EXPECT_EQ(r.tree, "<a>{S xi:include href='b.xml'}<b x='1'>text<c></c></b>{E}<z></z></a>");
    r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.tree, "<a><b x='1'>text<c></c></b><z></z></a>");

    // Nested: the markers of the included document come along in the copy.
    write("c.xml", "<c/>");
    write("n.xml", "<n>" + inc("href='c.xml'") + "</n>");
    write("m.xml", "<m>" + inc("href='n.xml'") + "</m>");
    r = run("m.xml");
    // The result is 1 although two files came in: the include inside n.xml was expanded while
    // n.xml was loaded and is not added to the count of m.xml.
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.tree, "<m>{S xi:include href='n.xml'}<n>{S xi:include href='c.xml'}<c></c>{E}</n>{E}</m>");
}

TEST_F(XIncludeTest, EntryPointsRefuseBadArgumentsAndCountInclusions) {
    write("b.xml", "<b/>");
    write("a.xml", "<a>" + inc("href='b.xml'") + inc("href='b.xml'") + "</a>");
    EXPECT_EQ(xmlXIncludeProcess(nullptr), -1);
    EXPECT_EQ(xmlXIncludeProcessFlags(nullptr, 0), -1);
    EXPECT_EQ(xmlXIncludeProcessTree(nullptr), -1);
    EXPECT_EQ(xmlXIncludeProcessTreeFlagsData(nullptr, 0, nullptr), -1);
    EXPECT_EQ(xmlXIncludeProcessNode(nullptr, nullptr), -1);
    EXPECT_EQ(xmlXIncludeNewContext(nullptr), nullptr);
    EXPECT_EQ(xmlXIncludeSetFlags(nullptr, 0), -1);
    EXPECT_EQ(xmlXIncludeSetStreamingMode(nullptr, 1), -1);
    // There is no result to compare; the call only has to return.
    xmlXIncludeFreeContext(nullptr);

    // A document without a root element has nothing to process, which counts as an error and not
    // as zero inclusions.
    xmlDocPtr empty = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    EXPECT_EQ(xmlXIncludeProcess(empty), -1);
    xmlFreeDoc(empty);

    xmlDocPtr doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // This entry point takes no flags, so the markers are expected in the tree. No xml:base is
    // expected either, as b.xml lies in the same folder as a.xml; compare sub/b.xml in the base
    // fix-up test.
    EXPECT_EQ(xmlXIncludeProcessTree(xmlDocGetRootElement(doc)), 2);
    EXPECT_EQ(dumpDoc(doc),
              "<a>{S xi:include href='b.xml'}<b></b>{E}{S xi:include href='b.xml'}<b></b>{E}</a>");
    xmlFreeDoc(doc);

    // A context kept over several calls.
    doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
    xmlXIncludeCtxtPtr ctxt = xmlXIncludeNewContext(doc);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlXIncludeSetFlags(ctxt, kPlain | XML_PARSE_NOXINCNODE), 0);
    // Both pointers are fetched before any processing. Without markers the first include is
    // replaced by its copy, so its next link could not be followed afterwards.
    xmlNodePtr first = xmlDocGetRootElement(doc)->children;
    xmlNodePtr second = first->next;
    EXPECT_EQ(xmlXIncludeProcessNode(ctxt, first), 1);
    // The count is that of the single call, so the second call gives 1 again and not a running
    // total of 2.
    EXPECT_EQ(xmlXIncludeProcessNode(ctxt, second), 1);
    EXPECT_EQ(dumpDoc(doc), "<a><b></b><b></b></a>");
    xmlXIncludeFreeContext(ctxt);
    xmlFreeDoc(doc);
}

TEST_F(XIncludeTest, XPointerSelectsPartsOfTheIncludedDocument) {
    // The ATTLIST is what gives the id attributes the type ID. Without it the pointers 'two' and
    // 'element(two/1)' would find no element.
    write("b.xml",
          "<!DOCTYPE b [<!ATTLIST p id ID #IMPLIED>]>"
          "<b><p id='one'>1</p><p id='two'>2<q/></p><!--c--></b>");
    struct Case {
        const char *attrs;
        const char *tree;
        int ret;
    };
    // Child sequences count elements from 1: element(/1/1) goes to the root b and then to its
    // first child, p 'one', while element(two/1) starts at the element with ID two and takes q. A
    // pointer to the document node, xpointer(/), brings in the root element.
    const Case cases[] = {
        {"xpointer='two'", "<a><p id='two'>2<q></q></p></a>", 1},
        {"xpointer='element(/1/1)'", "<a><p id='one'>1</p></a>", 1},
        {"xpointer='element(two/1)'", "<a><q></q></a>", 1},
        {"xpointer='xpointer(//p/text())'", "<a>12</a>", 1},
        {"xpointer='xpointer(/b/comment())'", "<a><!--c--></a>", 1},
        {"xpointer='xpointer(/)'",
         "<a><b><p id='one'>1</p><p id='two'>2<q></q></p><!--c--></b></a>", 1},
        // Attributes are refused, the rest still comes.
        {"xpointer='xpointer(//p/@id | //q)'", "<a><q></q></a>", -1},
        // Nothing selected fails the load.
        {"xpointer='nothere'", "<a>" /* include kept */, -1},
        {"xpointer='xpointer(1+1)'", "<a>", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attrs);
        write("a.xml", "<a>" + inc(std::string("href='b.xml' ") + c.attrs) + "</a>");
        testsupport::ErrorCapture errors;
        Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
        EXPECT_EQ(r.ret, c.ret);
        // Only the beginning is compared. Successful cases spell out the whole tree; failing ones
        // stop early where the include element stays, so there the return value carries the check.
        EXPECT_EQ(r.tree.substr(0, std::string(c.tree).size()), c.tree);
    }
    // Here the attribute is the whole selection, unlike in the table, where an element came along
    // with it.
    write("a.xml", "<a>" + inc("href='b.xml' xpointer='xpointer(//p/@id)'") + "</a>");
    testsupport::ErrorCapture errors;
    run("a.xml");
    const testsupport::Report *r = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_XPTR_RESULT);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "XPointer selects an attribute: #xpointer(//p/@id)\n");
    EXPECT_EQ(r->level, XML_ERR_ERROR);
    // The selection was not empty: the load went through with nothing to
    // put in place, and the include element stays.
    EXPECT_FALSE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_NO_FALLBACK));
}

TEST_F(XIncludeTest, SameDocumentPointersAndLocalRecursion) {
    write("a.xml",
          "<!DOCTYPE a [<!ATTLIST s id ID #IMPLIED>]>"
          "<a><s id='s'>shared</s>" + inc("xpointer='s'") + "</a>");
    // An include without href points into the document that holds it. The target stays where it is
    // and its copy is added, so the same id value shows up twice.
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.tree, "<a><s id='s'>shared</s><s id='s'>shared</s></a>");

    // An empty href without an xpointer would put the whole document inside itself, so it is
    // refused before anything is copied and the element is left unchanged.
    write("self.xml", "<a>" + inc("href=''") + "</a>");
    testsupport::ErrorCapture errors;
    r = run("self.xml");
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.tree, "<a><xi:include href=''></xi:include></a>");
    const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "detected a local recursion with no xpointer in " + path("self.xml") +
                                "\n");

    // A pointer to an ancestor of the include element meets it again.
    write("up.xml", "<a><w>" + inc("xpointer='xpointer(/a/w)'") + "</w></a>");
    // Drops the reports of self.xml, so that the searches below can only find those of up.xml.
    errors.clear();
    r = run("up.xml");
    EXPECT_EQ(r.ret, -1);
    ASSERT_NE(errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION), nullptr);
    EXPECT_EQ(errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION)->message,
              "inclusion loop detected\n");
}

TEST_F(XIncludeTest, TextInclusionInSeveralEncodings) {
    // C3 A9 is the UTF-8 form of the accented e. The ampersand and <x> check that the file comes
    // in as characters and not as markup.
    write("u.txt", "caf\xC3\xA9 & <x>\n");
    write("l.txt", "caf\xE9\n");
    // The length is given because the data holds NUL bytes, at which the plain constructor would
    // stop. The 8 bytes are four little-endian units with no byte order mark: c, a, f and E9.
    write("w.txt", std::string("c\0a\0f\0\xE9\0", 8));
    // The bars keep neighbouring texts apart in the picture, so a character lost or added can be
    // traced to its include. The last target, bom.txt, may be written later because files are read
    // only when run() is called.
    write("a.xml", "<a>" + inc("href='u.txt' parse='text'") + "|" +
                       inc("href='l.txt' parse='text' encoding='ISO-8859-1'") + "|" +
                       inc("href='w.txt' parse='text' encoding='UTF-16'") + "|" +
                       inc("href='u.txt' parse='text'") + "|" +
                       inc("href='bom.txt' parse='text' encoding='UTF-16'") + "</a>");
    // The byte order mark is not part of the text.
    write("bom.txt", std::string("\xFF\xFE" "o\0k\0", 6));
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, 5);
    // Three encodings of the same word all have to end up as the same UTF-8 bytes in the tree.
    // Only w.txt has no line feed at its end.
    EXPECT_EQ(r.tree, "<a>caf\xC3\xA9 & <x>\n|caf\xC3\xA9\n|caf\xC3\xA9|caf\xC3\xA9 & <x>\n|ok</a>");

    testsupport::ErrorCapture errors;
    write("b.xml", "<a>" + inc("href='u.txt' parse='text' encoding='no-such'") + "</a>");
    r = run("b.xml");
    EXPECT_EQ(r.ret, -1);
    ASSERT_TRUE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_UNKNOWN_ENCODING));
    EXPECT_EQ(errors.find(XML_XINCLUDE_UNKNOWN_ENCODING)->message,
              "encoding no-such not supported\n");
}

TEST_F(XIncludeTest, InvalidCharactersFailTheTextAndFallBack) {
    // One kind of bad input per entry: ED A0 80 decodes to D800, C0 AF is a two-byte form of 2F,
    // and EF BF BF decodes to FFFF. The first literal is split because the letters of "feed" are
    // hex digits and would be taken into the escape; the second needs its length, 3 + 1 + 4 = 8,
    // to get past the NUL.
    const std::string bad[] = {
        std::string("form\x0C" "feed"),
        std::string("nul\0byte", 8),
        std::string("cut \xC3"),
        std::string("bad \xC3\x28 continuation"),
        std::string("surrogate \xED\xA0\x80"),
        std::string("over-long \xC0\xAF"),
        std::string("not a char \xEF\xBF\xBF"),
    };
    for (const std::string &t : bad) {
        SCOPED_TRACE(t);
        write("t.txt", t);
        write("a.xml", "<a>" + inc("href='t.txt' parse='text'", fallback("fb")) + "</a>");
        // Made anew in each round, so a report found below comes from the current text.
        testsupport::ErrorCapture errors;
        Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
        // The fallback replaces the include, the result still tells of the
        // error.
        EXPECT_EQ(r.ret, -1);
        EXPECT_EQ(r.tree, "<a>fb</a>");
        ASSERT_TRUE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_INVALID_CHAR));
        EXPECT_EQ(errors.find(XML_XINCLUDE_INVALID_CHAR)->message,
                  path("t.txt") + " contains invalid char\n");
    }
}

TEST_F(XIncludeTest, OversizedTextIsRefusedUnlessHuge) {
    // One byte over the limit, the smallest size that has to be refused.
    std::string big(ostrel2::xinclude::kMaxTextLength + 1, 'a');
    write("big.txt", big);
    big.clear();
    write("a.xml", "<a>" + inc("href='big.txt' parse='text'") + "</a>");
    {
        testsupport::ErrorCapture errors;
        Run r = run("a.xml");
        EXPECT_EQ(r.ret, -1);
        // The 15 characters are "<a>" and "<xi:include ", enough to show that the element was not
        // replaced.
        EXPECT_EQ(r.tree.substr(0, 15), "<a><xi:include ");
        EXPECT_TRUE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_NO_FALLBACK));
    }
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE | XML_PARSE_HUGE);
    EXPECT_EQ(r.ret, 1);
    // The 7 is the length of "<a>" plus "</a>", so every byte of the file has to be in the tree.
    EXPECT_EQ(r.tree.size(), ostrel2::xinclude::kMaxTextLength + 1 + 7);
}

TEST_F(XIncludeTest, EndlessPipeStopsAtTheLimit) {
    std::string fifo = path("endless");
    // A named pipe has no length to ask for in advance, so the limit can only take effect by
    // counting what has been read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Once the reader closes its end, a further write raises SIGPIPE, which by default ends the
    // process. Ignored, it makes write() return -1 and the writer loop ends. This has to be set
    // before the thread starts.
    signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Opening a pipe for writing blocks until someone opens it for reading, so the writer
        // needs a thread of its own while run() acts as the reader.
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::string chunk(65536, 'z');
        while (!stop && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        close(fd);
    });
    write("a.xml", "<a>" + inc("href='endless' parse='text'", fallback("stopped")) + "</a>");
    testsupport::ErrorCapture errors;
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    // Set before the pipe is opened below, so that a writer released by that open sees the flag
    // and leaves without filling a pipe that nobody empties.
    stop = true;
    // Unblocks a writer still waiting for a reader.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // The read end stays open until the writer is done. O_NONBLOCK lets that open return at once
    // even if the writer has already gone.
    writer.join();
    if (fd >= 0) close(fd);
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.tree, "<a>stopped</a>");
}

TEST_F(XIncludeTest, NoNetworkHoldsForTexts) {
    write("a.xml", "<a>" + inc("href='http://127.0.0.1:1/x.txt' parse='text'") + "</a>");
    testsupport::ErrorCapture errors;
    // Two reports are expected: the I/O layer names the forbidden network access, and XInclude
    // then finds no fallback to use in place of the text.
    Run r = run("a.xml", kPlain | XML_PARSE_NONET);
    EXPECT_EQ(r.ret, -1);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT));
    EXPECT_TRUE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_NO_FALLBACK));
}

TEST_F(XIncludeTest, FallbacksEmptyFailingAndNested) {
    // flags are added to kPlain, and tree is compared as a prefix, so failing cases may give only
    // the start of the element that stays.
    struct Case {
        std::string body;
        int flags;
        std::string tree;
        int ret;
    };
    // An empty fallback is a success that yields nothing and still counts as 1. When the markers
    // stay, the start marker of a fallback is expected without its href, unlike the marker of an
    // include that was loaded.
    const Case cases[] = {
        {inc("href='missing.xml'", fallback("<f/>")), XML_PARSE_NOXINCNODE, "<a><f></f></a>", 1},
        {inc("href='missing.xml'", fallback("")), XML_PARSE_NOXINCNODE, "<a></a>", 1},
        {inc("href='missing.xml'", fallback("")), 0, "<a>{S xi:include}{E}</a>", 1},
        {inc("href='missing.xml'", fallback("t<f/>")), 0, "<a>{S xi:include}t<f></f>{E}</a>", 1},
        // The include copied out of the fallback counts as well.
        {inc("href='missing.xml'", fallback(inc("href='b.xml'"))), XML_PARSE_NOXINCNODE,
         "<a><b></b></a>", 2},
        // A fallback whose own include fails fails as well.
        {inc("href='missing.xml'", fallback(inc("href='gone.xml'"))), XML_PARSE_NOXINCNODE,
         "<a><xi:include href='missing.xml'>", -1},
        {inc("href='missing.xml'"), 0, "<a><xi:include href='missing.xml'></xi:include></a>", -1},
    };
    // This is the one target that exists; missing.xml and gone.xml are never written, which is
    // what makes their includes fail.
    write("b.xml", "<b/>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        write("a.xml", "<a>" + c.body + "</a>");
        testsupport::ErrorCapture errors;
        Run r = run("a.xml", kPlain | c.flags);
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(r.tree.substr(0, c.tree.size()), c.tree);
        if (c.ret < 0) {
            const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_NO_FALLBACK);
            ASSERT_NE(rep, nullptr);
            // The first 12 characters are enough to tell the message; the rest of its wording is
            // left open.
            EXPECT_EQ(rep->message.substr(0, 12), "could not lo");
        }
    }
}

TEST_F(XIncludeTest, MisplacedElementsAndBadAttributes) {
    struct Case {
        std::string body;
        int code;
        std::string message;
    };
    // An empty message means that only the error code is checked. The two fragment cases use the
    // 2003 namespace, in which a '#' in href is an error; the older namespace accepts it for XML,
    // as the next test shows.
    const Case cases[] = {
        {inc("href='b.xml'", "<xi:include href='b.xml'/>"), XML_XINCLUDE_INCLUDE_IN_INCLUDE,
         "include has an 'include' child\n"},
        {inc("href='b.xml'", fallback("") + fallback("")), XML_XINCLUDE_FALLBACKS_IN_INCLUDE,
         "include has multiple fallback children\n"},
        {"<xi:fallback xmlns:xi='" + kNs + "'/>", XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE,
         "fallback is not the child of an 'include'\n"},
        {inc("href='b.xml' parse='foo'"), XML_XINCLUDE_PARSE_VALUE,
         "invalid value foo for 'parse'\n"},
        {inc("href='b.xml#x'"), XML_XINCLUDE_FRAGMENT_ID, ""},
        {inc("href='b.xml#x' parse='text'"), XML_XINCLUDE_FRAGMENT_ID, ""},
    };
    // The target exists, so a failure cannot be put down to a file that was not found.
    write("b.xml", "<b/>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        write("a.xml", "<a>" + c.body + "</a>");
        testsupport::ErrorCapture errors;
        Run r = run("a.xml");
        EXPECT_EQ(r.ret, -1);
        const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, c.code);
        ASSERT_NE(rep, nullptr);
        if (!c.message.empty()) {
            EXPECT_EQ(rep->message, c.message);
        }
    }
}

TEST_F(XIncludeTest, OlderNamespaceTakesFragmentsFromHref) {
    write("b.xml", "<b><c/><d/></b>");
    // Written out by hand because inc() declares the 2003 namespace. The part after '#' acts as
    // the pointer: the root b, then its second child element, d.
    write("a.xml", "<a xmlns:xi='" + kOldNs +
                       "'><xi:include href='b.xml#element(/1/2)'/></a>");
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.tree, "<a><d></d></a>");

    // Once an element of the older namespace was met, a text with a
    // fragment is refused for that reason.
    write("t.txt", "t");
    write("c.xml", "<a xmlns:xi='" + kOldNs + "'><xi:include href='t.txt#x' parse='text'/></a>");
    testsupport::ErrorCapture errors;
    r = run("c.xml");
    EXPECT_EQ(r.ret, -1);
    // The same mistake under the 2003 namespace gives XML_XINCLUDE_FRAGMENT_ID, so both codes are
    // checked to keep the two paths apart.
    EXPECT_TRUE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_TEXT_FRAGMENT));
    EXPECT_FALSE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_FRAGMENT_ID));
}

TEST_F(XIncludeTest, LoopsAreDetected) {
    write("a.xml", "<a>" + inc("href='b.xml'") + "</a>");
    write("b.xml", "<b>" + inc("href='a.xml'") + "</b>");
    testsupport::ErrorCapture errors;
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, -1);
    const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "inclusion loop detected\n");
    // A is parsed once more as an included document; its include of B
    // stays in the copy.
    EXPECT_EQ(r.tree.substr(0, 10), "<a><b><a><");
}

TEST_F(XIncludeTest, DepthLimitStopsTheWholeRun) {
    // f0 includes f1 ... each a new file: the 41st nested level is refused.
    for (int i = 0; i <= 45; i++) {
        std::string next = "f" + std::to_string(i + 1) + ".xml";
        write("f" + std::to_string(i) + ".xml", "<l" + std::to_string(i) + ">" +
                                                    inc("href='" + next + "'") + "</l" +
                                                    std::to_string(i) + ">");
    }
    // The second include is shallow: f44, f45 and then a file that does not exist. Depth alone
    // would not hold it back, so finding it unexpanded shows that the limit ended the run as a
    // whole.
    write("top.xml", "<t>" + inc("href='f0.xml'") + inc("href='f44.xml'") + "</t>");
    testsupport::ErrorCapture errors;
    Run r = run("top.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, -1);
    // Exactly one report: includes skipped after the limit do not add their own.
    EXPECT_EQ(errors.count(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION), 1u);
    EXPECT_EQ(errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION)->message,
              "maximum recursion depth exceeded\n");
    // After the limit no include of the run is expanded, not even the
    // second one of the top document.
    EXPECT_NE(r.tree.find("<xi:include href='f44.xml'>"), std::string::npos);
    // Forty levels came in.
    EXPECT_NE(r.tree.find("<l38>"), std::string::npos);
}

TEST_F(XIncludeTest, DoublingIncludesStopAtTheCopyBudget) {
    // Each level includes the next one twice: without a bound the copies
    // double at every level (2^24 leaves here).
    const int levels = 24;
    // d0 to d23 hold two includes each and d24 is the leaf. The depth stays under the nesting
    // limit, so only the number of copied nodes can stop this run.
    for (int i = 0; i < levels; i++) {
        std::string next = "d" + std::to_string(i + 1) + ".xml";
        write("d" + std::to_string(i) + ".xml",
              "<d>" + inc("href='" + next + "'") + inc("href='" + next + "'") + "</d>");
    }
    write("d" + std::to_string(levels) + ".xml", "<leaf/>");
    xmlDocPtr doc = xmlReadFile(path("d0.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlXIncludeCtxtPtr ctxt = xmlXIncludeNewContext(doc);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->copyBudget, ostrel2::xinclude::kCopyBudget);
    // The value is pinned on purpose: a change of the constant has to be made here as well.
    EXPECT_EQ(ostrel2::xinclude::kCopyBudget, 10000000);
    // A smaller budget shows the bound at a test's size.
    ctxt->copyBudget = 20000;
    xmlXIncludeSetFlags(ctxt, kPlain);
    testsupport::ErrorCapture errors;
    EXPECT_EQ(xmlXIncludeProcessNode(ctxt, xmlDocGetRootElement(doc)), -1);
    const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_RECURSION);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "maximum number of copied nodes exceeded\n");
    // However much was spent, the budget may not end above the value set by the test.
    EXPECT_LE(ctxt->copyBudget, 20000);
    xmlXIncludeFreeContext(ctxt);
    xmlFreeDoc(doc);
}

TEST_F(XIncludeTest, BaseFixUpOnAndOff) {
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    // The inner xml:base is relative. It is expected unchanged, because it resolves against the
    // base now given to b: sub/b.xml and deeper/ make sub/deeper/.
    write("sub/b.xml", "<b><c xml:base='deeper/'/></b>");
    write("a.xml", "<a>" + inc("href='sub/b.xml'") + "</a>");
    Run r = run("a.xml", XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.tree, "<a><b xml:base='sub/b.xml'><c xml:base='deeper/'></c></b></a>");
    r = run("a.xml", XML_PARSE_NOXINCNODE | XML_PARSE_NOBASEFIX);
    EXPECT_EQ(r.tree, "<a><b><c xml:base='deeper/'></c></b></a>");
    // An xml:base on the include element wins.
    write("x.xml", "<a>" + inc("href='../sub/b.xml' xml:base='other/'") + "</a>");
    r = run("x.xml", XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.tree, "<a><b xml:base='other/'><c xml:base='deeper/'></c></b></a>");
}

TEST_F(XIncludeTest, EntitiesAreMergedAndMismatchesReported) {
    // Three situations against a.xml: e is defined differently in both, n exists only here, and
    // pic is an unparsed entity with another system identifier.
    write("b.xml",
          "<!DOCTYPE b [<!ENTITY e 'from b'><!ENTITY n 'new'>"
          "<!NOTATION gif SYSTEM 'gif'><!ENTITY pic SYSTEM 'b.gif' NDATA gif>]><b>&n;</b>");
    write("a.xml",
          "<!DOCTYPE a [<!ENTITY e 'from a'>"
          "<!NOTATION gif SYSTEM 'gif'><!ENTITY pic SYSTEM 'a.gif' NDATA gif>]>"
          "<a>&e;" + inc("href='b.xml'") + "</a>");
    xmlDocPtr doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    testsupport::ErrorCapture errors;
    // The include itself is expanded, but the reported mismatch turns the result into -1.
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, kPlain), -1);
    const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_ENTITY_DEF_MISMATCH);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "mismatch in redefinition of entity pic\n");
    // Only pic is reported. The differing text of e passes in silence, and the lookups below show
    // that the including document keeps its own definition while n is added.
    EXPECT_EQ(errors.count(XML_FROM_XINCLUDE, XML_XINCLUDE_ENTITY_DEF_MISMATCH), 1u);
    xmlEntityPtr n = xmlGetDocEntity(doc, reinterpret_cast<const xmlChar *>("n"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(text(n->content), "new");
    xmlEntityPtr e = xmlGetDocEntity(doc, reinterpret_cast<const xmlChar *>("e"));
    EXPECT_EQ(text(e->content), "from a");
    xmlFreeDoc(doc);

    // A document without subset gets one named after its root.
    write("c.xml", "<c>" + inc("href='b.xml'") + "</c>");
    // With no entities of its own, c.xml has nothing to clash with, so the same b.xml now gives 1
    // and pic is taken over too.
    doc = xmlReadFile(path("c.xml").c_str(), nullptr, 0);
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, kPlain), 1);
    ASSERT_NE(doc->intSubset, nullptr);
    EXPECT_EQ(text(doc->intSubset->name), "c");
    EXPECT_NE(xmlGetDocEntity(doc, reinterpret_cast<const xmlChar *>("pic")), nullptr);
    xmlFreeDoc(doc);
}

TEST_F(XIncludeTest, RootIncludeYieldingTwoElementsStays) {
    write("b.xml", "<b><c/><d/></b>");
    write("a.xml", inc("href='b.xml' xpointer='xpointer(/b/*)'"));
    testsupport::ErrorCapture errors;
    Run r = run("a.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.tree.substr(0, 11), "<xi:include");
    ASSERT_TRUE(errors.has(XML_FROM_XINCLUDE, XML_XINCLUDE_MULTIPLE_ROOT));
    EXPECT_EQ(errors.find(XML_XINCLUDE_MULTIPLE_ROOT)->message,
              "XInclude error: would result in multiple root nodes\n");
    // The same place with a pointer to a single element is fine: d becomes the new root.
    write("one.xml", inc("href='b.xml' xpointer='element(/1/2)'"));
    r = run("one.xml", kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.tree, "<d></d>");
}

TEST_F(XIncludeTest, StreamingModeRefusesPointersIntoItsOwnDocument) {
    write("b.xml", "<b><c/></b>");
    write("a.xml",
          "<a><s/>" + inc("xpointer='xpointer(/a/s)'") + inc("href='b.xml' xpointer='element(/1/1)'") +
              "</a>");
    xmlDocPtr doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlXIncludeCtxtPtr ctxt = xmlXIncludeNewContext(doc);
    xmlXIncludeSetFlags(ctxt, kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(xmlXIncludeSetStreamingMode(ctxt, 1), 0);
    testsupport::ErrorCapture errors;
    // The first child is s, so its next sibling is the include that points into a.xml itself. Both
    // includes are fetched before processing may replace either.
    xmlNodePtr local = xmlDocGetRootElement(doc)->children->next;
    xmlNodePtr other = local->next;
    EXPECT_EQ(xmlXIncludeProcessNode(ctxt, local), -1);
    const testsupport::Report *rep = errors.find(XML_FROM_XINCLUDE, XML_XINCLUDE_XPTR_FAILED);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "XPointer expressions not allowed in streaming mode\n");
    // Other documents may still be pointed into; the items went away.
    EXPECT_EQ(xmlXIncludeProcessNode(ctxt, other), -1);  // the context met an error
    // In streaming mode the context keeps no items between calls, and the picture below shows that
    // the second include was replaced despite the -1.
    EXPECT_EQ(ctxt->items.count, 0);
    EXPECT_EQ(dumpDoc(doc), "<a><s></s><xi:include xpointer='xpointer(/a/s)'></xi:include><c></c></a>");
    xmlXIncludeFreeContext(ctxt);
    xmlFreeDoc(doc);
}

TEST_F(XIncludeTest, MarkerFromNumberedElementKeepsNoNumber) {
    write("b.xml", "<b/>");
    write("a.xml", "<a><x/>" + inc("href='b.xml'") + "</a>");
    xmlDocPtr doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // Numbers the elements in document order and keeps each number in the content field of the
    // element. Such a value is no pointer to text.
    ASSERT_GT(xmlXPathOrderDocElems(doc), 0);
    xmlNodePtr include = xmlDocGetRootElement(doc)->children->next;
    // Makes sure the element really has a number; otherwise the later check for null would prove
    // nothing.
    ASSERT_NE(include->content, nullptr);
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, kPlain), 1);
    // With markers kept, the include element itself is turned into the start marker, so the
    // pointer taken earlier is still good. Its number has to be gone, as content would otherwise
    // hold a value that is no string.
    ASSERT_EQ(include->type, XML_XINCLUDE_START);
    EXPECT_EQ(include->content, nullptr);
    xmlFreeDoc(doc);
}

TEST_F(XIncludeTest, UnlinkedIncludeElementLosesNothing) {
    write("b.xml", "<b/>");
    write("a.xml", "<a>" + inc("href='b.xml'") + "</a>");
    // Both ways of putting a copy in place are tried: between markers and instead of the element.
    for (int flags : {kPlain, kPlain | XML_PARSE_NOXINCNODE}) {
        xmlDocPtr doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
        ASSERT_NE(doc, nullptr);
        xmlNodePtr include = xmlDocGetRootElement(doc)->children;
        xmlUnlinkNode(include);
        // The copy has no place to go: it is dropped, the element stays
        // as it was (and the blocks come back, checked by the fixture).
        EXPECT_EQ(xmlXIncludeProcessTreeFlags(include, flags), 1);
        // The 1 above counts the include as processed, yet the node must be neither a marker nor
        // linked to anything new.
        EXPECT_EQ(include->type, XML_ELEMENT_NODE);
        EXPECT_EQ(include->next, nullptr);
        EXPECT_EQ(include->prev, nullptr);
        // An unlinked node is no longer reached by xmlFreeDoc and has to be freed by hand. It goes
        // first because it still refers to the document.
        xmlFreeNode(include);
        xmlFreeDoc(doc);
    }
}

TEST_F(XIncludeTest, DocumentsAndTextsAreLoadedOnce) {
    write("b.xml", "<b/>");
    write("t.txt", "t");
    write("a.xml", "<a>" + inc("href='b.xml'") + inc("href='b.xml'") +
                       inc("href='t.txt' parse='text'") + inc("href='t.txt' parse='text'") + "</a>");
    xmlDocPtr doc = xmlReadFile(path("a.xml").c_str(), nullptr, 0);
    xmlXIncludeCtxtPtr ctxt = xmlXIncludeNewContext(doc);
    xmlXIncludeSetFlags(ctxt, kPlain | XML_PARSE_NOXINCNODE);
    EXPECT_EQ(xmlXIncludeProcessNode(ctxt, xmlDocGetRootElement(doc)), 4);
    // Four includes name two targets, each twice. The context keeps one entry per target and
    // serves the second include from it.
    EXPECT_EQ(ctxt->docCount, 1);
    EXPECT_EQ(ctxt->textCount, 1);
    EXPECT_EQ(dumpDoc(doc), "<a><b></b><b></b>tt</a>");
    xmlXIncludeFreeContext(ctxt);
    xmlFreeDoc(doc);
}

TEST_F(XIncludeTest, AllocationFailuresLeakNothing) {
    // The includes together lead through loading and copying with entity merging, an XPointer
    // selection, a text and a fallback, so that failing allocations can strike in each of these.
    write("b.xml", "<!DOCTYPE b [<!ENTITY e 'v'>]><b>&e;<c/></b>");
    write("t.txt", "text");
    write("a.xml", "<a>" + inc("href='b.xml'") + inc("href='b.xml' xpointer='element(/1/1)'") +
                       inc("href='t.txt' parse='text'") +
                       inc("href='missing.xml'", fallback("<f/>")) + "</a>");
    std::string file = path("a.xml");
    bool finished = testsupport::sweepAllocationFailures(
        20000,
        [&] {
            xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, 0);
            // The parse itself may be what runs out of memory, so null is an ordinary outcome here
            // and not a test failure.
            if (doc == nullptr) return;
            // Flags 0 leaves base fix-up and markers on, which brings their allocations into the
            // sweep. The result is ignored, since either outcome is right as long as nothing is
            // left behind.
            xmlXIncludeProcessFlags(doc, 0);
            xmlFreeDoc(doc);
        },
        [](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            EXPECT_EQ(run.live, 0);
        });
    EXPECT_TRUE(finished);
}

}  // namespace
