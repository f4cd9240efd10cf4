// Saving into an encoding that cannot hold a character: text and attribute
// values carry it as a character reference, a CDATA section is split so
// that the reference stands between two sections, and where no form can
// carry it (a name, a comment, a processing instruction, a DOCTYPE literal)
// the save fails with an encoding error instead of writing a document that
// reads back differently or not at all.
#include <unistd.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "save/save_test_support.h"

namespace {

using savetest::S;
using savetest::X;
using testsupport::ErrorCapture;

// The tree as a string: each node's kind, name and content, with adjacent
// text and CDATA merged into one run, so that a section split around a
// reference reads as the text it holds.
void signatureOf(xmlNodePtr first, std::string &out) {
    std::string text;
    auto flushText = [&]() {
        if (!text.empty()) out += "T(" + text + ")";
        text.clear();
    };
    for (xmlNodePtr n = first; n != nullptr; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            text += S(n->content, "");
            continue;
        }
        // Has to come before the node's own entry, or text standing before an element would be
        // listed after it.
        flushText();
        switch (n->type) {
        case XML_ELEMENT_NODE:
            out += "E(";
            // The prefix counts but the namespace URI does not.
            if (n->ns != nullptr && n->ns->prefix != nullptr) out += S(n->ns->prefix) + ":";
            out += S(n->name);
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                // Joins the child nodes of the value with entity references replaced, so a
                // character reads the same whether it was written directly or as a reference. The
                // string belongs to the caller.
                xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
                out += " " + S(a->name) + "=" + S(v);
                xmlFree(v);
            }
            out += "|";
            signatureOf(n->children, out);
            out += ")";
            break;
        case XML_COMMENT_NODE: out += "C(" + S(n->content) + ")"; break;
        case XML_PI_NODE: out += "P(" + S(n->name) + " " + S(n->content, "") + ")"; break;
        case XML_DTD_NODE: {
            // A DTD node shares the leading fields of xmlNode, which is what lets it stand in the
            // sibling list and be cast back by its type.
            auto *dtd = reinterpret_cast<xmlDtdPtr>(n);
            out += "D(" + S(dtd->name) + " " + S(dtd->SystemID) + ")";
            break;
        }
        // Other kinds, such as entity references, leave no entry, yet they have already ended the
        // text run before them.
        default: break;
        }
    }
    flushText();
}

// Starts at the document's children rather than the root, so comments and a DOCTYPE at the top
// take part.
std::string signature(xmlDocPtr doc) {
    std::string out;
    signatureOf(doc->children, out);
    return out;
}



// One document, a target encoding and the outcome expected by all three routes. In the texts a
// literal is broken after "\x9C" where a b follows, because b is a hex digit and would be taken
// into the escape.
struct Case {
    const char *what;
    const char *doc;       // UTF-8
    const char *encoding;
    bool saves;            // false: an encoding error and no document
    // NULL in a case that saves skips the search only; the bytes must still read back to the same
    // tree.
    const char *written;   // a piece of the saved bytes, or NULL
    // Needed when saves is false, as check builds a string from it. It is four bytes long, the
    // character's own and then zeros: U+0101 gives "0xC4 0x81 0x00 0x00", and U+201C followed by b
    // still ends in 0x00.
    const char *shown;     // the bytes the error shows
};

// U+201C is E2 80 9C in UTF-8 and 0x93 in windows-1252; U+0101 is C4 81,
// 0xE0 in ISO-8859-4.
const Case kCases[] = {
    {"text in Latin-1", "<r>a\xE2\x80\x9C" "b</r>", "ISO-8859-1", true, "<r>a&#8220;b</r>", nullptr},
    {"text in ASCII", "<r>a\xE2\x80\x9C" "b</r>", "US-ASCII", true, "<r>a&#8220;b</r>", nullptr},
    {"attribute in Latin-1", "<r a=\"a\xE2\x80\x9C" "b\"/>", "ISO-8859-1", true, "a=\"a&#8220;b\"", nullptr},
    {"CDATA in Latin-1", "<r><![CDATA[a\xE2\x80\x9C" "b]]></r>", "ISO-8859-1", true,
     "<r><![CDATA[a]]>&#8220;<![CDATA[b]]></r>", nullptr},
    {"CDATA in ASCII, at both ends and beside ]]>", "<r><![CDATA[\xE2\x80\x9C]]]]><![CDATA[>\xE2\x80\x9C]]></r>",
     "US-ASCII", true, "<r>&#8220;<![CDATA[]]]]><![CDATA[>]]>&#8220;</r>", nullptr},
    {"CDATA in windows-1252, which holds it", "<r><![CDATA[a\xE2\x80\x9C" "b]]></r>", "windows-1252", true,
     "<![CDATA[a\x93" "b]]>", nullptr},
    {"CDATA in UTF-8", "<r><![CDATA[a\xE2\x80\x9C" "b]]></r>", "UTF-8", true, "<![CDATA[a\xE2\x80\x9C" "b]]>",
     nullptr},
    {"comment in Latin-1", "<r><!--a\xE2\x80\x9C" "b--></r>", "ISO-8859-1", false, nullptr,
     "0xE2 0x80 0x9C 0x00"},
    {"comment in ASCII", "<r><!--a\xE2\x80\x9C" "b--></r>", "US-ASCII", false, nullptr, "0xE2 0x80 0x9C 0x00"},
    {"comment in windows-1252", "<r><!--a\xE2\x80\x9C" "b--></r>", "windows-1252", true, "<!--a\x93" "b-->",
     nullptr},
    {"comment in UTF-16", "<r><!--a\xE2\x80\x9C" "b--></r>", "UTF-16", true, nullptr, nullptr},
    {"comment at the top in Latin-1", "<!--\xE2\x80\x9C--><r/>", "ISO-8859-1", false, nullptr,
     "0xE2 0x80 0x9C 0x00"},
    {"PI content in Latin-1", "<r><?pi a\xE2\x80\x9C" "b?></r>", "ISO-8859-1", false, nullptr,
     "0xE2 0x80 0x9C 0x00"},
    {"PI target in ASCII", "<r><?p\xC4\x81 x?></r>", "US-ASCII", false, nullptr, "0xC4 0x81 0x00 0x00"},
    {"element name in Latin-1", "<r\xC4\x81x/>", "ISO-8859-1", false, nullptr, "0xC4 0x81 0x00 0x00"},
    {"element name in ISO-8859-4, which holds it", "<r\xC4\x81x/>", "ISO-8859-4", true, "<r\xE0x/>", nullptr},
    {"attribute name in ASCII", "<r b\xC4\x81=\"1\"/>", "US-ASCII", false, nullptr, "0xC4 0x81 0x00 0x00"},
    {"namespace prefix in ASCII", "<p\xC4\x81:r xmlns:p\xC4\x81=\"urn:x\"/>", "US-ASCII", false, nullptr,
     "0xC4 0x81 0x00 0x00"},
    {"DOCTYPE system literal in ASCII", "<!DOCTYPE r SYSTEM \"\xC4\x81.dtd\"><r/>", "US-ASCII", false, nullptr,
     "0xC4 0x81 0x00 0x00"},
};

// Runs each case through a save context, to memory and to a file. SetUp reads the document and
// notes its signature, each test saves it by its route, and check judges the result, so the three
// routes are held to the same outcome and the same error report.
class Unencodable : public savetest::SaveTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        savetest::SaveTest::SetUp();
        const Case &c = GetParam();
        doc_ = xmlReadMemory(c.doc, static_cast<int>(std::strlen(c.doc)), nullptr, nullptr, 0);
        // A fatal failure here skips the test body but not TearDown, which then passes the null
        // pointer to xmlFreeDoc.
        ASSERT_NE(doc_, nullptr);
        expected_ = signature(doc_);
    }
    void TearDown() override {
        xmlFreeDoc(doc_);
        savetest::SaveTest::TearDown();
    }

    // What a save of the case gave: the bytes (ok) or the refusal, and the
    // reports it raised.
    void check(bool ok, const std::string &bytes, const ErrorCapture &errors) {
        const Case &c = GetParam();
        if (!c.saves) {
            EXPECT_FALSE(ok) << bytes;
            // Exactly one report: a save that goes on after the failure must not raise it again.
            // Being fatal, the check also guards the pointer that find returns.
            ASSERT_EQ(errors.count(XML_FROM_I18N, XML_I18N_CONV_FAILED), 1u);
            const testsupport::Report *r = errors.find(XML_FROM_I18N, XML_I18N_CONV_FAILED);
            EXPECT_EQ(r->message, "output conversion failed due to conv error, bytes " + std::string(c.shown) + "\n");
            EXPECT_EQ(r->str1, c.shown);
            return;
        }
        ASSERT_TRUE(ok);
        // The message is evaluated only when the check fails, so index 0 is read only when a
        // report exists.
        EXPECT_TRUE(errors.empty()) << errors.messages()[0];
        if (c.written != nullptr) {
            EXPECT_NE(bytes.find(c.written), std::string::npos) << bytes;
        }
        // No encoding is named, so the parser has to learn it from the saved bytes, by their
        // declaration or byte-order mark. A wrong declaration would show up here.
        xmlDocPtr back = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, 0);
        ASSERT_NE(back, nullptr) << bytes;
        EXPECT_EQ(signature(back), expected_) << bytes;
        xmlFreeDoc(back);
    }

    xmlDocPtr doc_ = nullptr;
    std::string expected_;
};

TEST_P(Unencodable, ThroughASaveContext) {
    // Set up before the context is made, so that reports from creating it count too.
    ErrorCapture errors;
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, GetParam().encoding, 0);
    ASSERT_NE(ctxt, nullptr);
    int saved = xmlSaveDoc(ctxt, doc_);
    // Comes before the buffer is read, since closing flushes the remaining output.
    int closed = xmlSaveClose(ctxt);
    std::string bytes(reinterpret_cast<const char *>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    if (!GetParam().saves) {
        // The save call itself must report the failure, not just the close after it.
        EXPECT_EQ(saved, -1);
    }
    check(saved == 0 && closed >= 0, bytes, errors);
}

TEST_P(Unencodable, ToMemory) {
    ErrorCapture errors;
    xmlChar *mem = nullptr;
    // A start value no save leaves behind: the check for 0 below shows that a refused dump has set
    // the size.
    int size = -7;
    xmlDocDumpMemoryEnc(doc_, &mem, &size, GetParam().encoding);
    std::string bytes = mem != nullptr ? std::string(reinterpret_cast<const char *>(mem), static_cast<size_t>(size)) : "";
    if (mem == nullptr) {
        EXPECT_EQ(size, 0);
    }
    xmlFree(mem);
    check(mem != nullptr, bytes, errors);
}

TEST_P(Unencodable, ToAFile) {
    char path[] = "/tmp/ostrel2-unencodable-XXXXXX";
    // Replaces the X's in place and creates the file, so path must be a writable array. The
    // descriptor is closed at once because the save opens the file by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int ret;
    ErrorCapture errors;
    ret = xmlSaveFileEnc(path, doc_, GetParam().encoding);
    // Binary mode keeps the bytes as written, which the search and the UTF-16 case depend on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Removed before the checks, so that a failing case leaves no file behind.
    std::remove(path);
    if (!GetParam().saves) {
        EXPECT_EQ(ret, -1);
    }
    check(ret >= 0, content.str(), errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unencodable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores: "text in
                             // Latin-1" becomes "text_in_Latin_1". Two descriptions that differ
                             // only in punctuation would give the same name, which the framework
                             // rejects.
                             for (const char *p = info.param.what; *p != 0; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---- HTML ------------------------------------------------------------------

struct HtmlCase {
    // Both HTML tests use the same rows, one writing ISO-8859-1 and the other US-ASCII, so a
    // character placed here must be missing from both encodings for saves to hold.
    const char *what;
    const char *body;  // inside <body>, UTF-8
    bool saves;
    // Must be set in each row that saves, because the memory test searches for it without a null
    // check.
    const char *written;
    const char *rename = nullptr;  // a new name for the body's first element
};

// U+201C is 8220 in decimal, the number in the expected references. Script content is not read for
// references in HTML, so the character has no other form there and the save must fail.
const HtmlCase kHtmlCases[] = {
    {"text", "<p>a\xE2\x80\x9C" "b</p>", true, "<p>a&#8220;b</p>"},
    {"attribute", "<p title=\"a\xE2\x80\x9C" "b\">x</p>", true, "title=\"a&#8220;b\""},
    {"comment", "<!--a\xE2\x80\x9C" "b-->", false, nullptr},
    {"script", "<script>var a = '\xE2\x80\x9C';</script>", false, nullptr},
    {"processing instruction", "<?pi a\xE2\x80\x9C" "b>", false, nullptr},
    {"element name", "<p>y</p>", false, nullptr, "r\xC4\x81x"},
};

class HtmlUnencodable : public savetest::SaveTest, public ::testing::WithParamInterface<HtmlCase> {};

// The meta element names ISO-8859-1 although the bytes are UTF-8. The readers pass "UTF-8"
// themselves, so the meta matters for the dump, which is given no encoding.
std::string htmlPage(const char *body) {
    return std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                       "</head><body>") +
           body + "</body></html>";
}

// The case's page, read as HTML.
htmlDocPtr htmlCaseDoc(const HtmlCase &c) {
    const std::string page = htmlPage(c.body);
    htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    // The name is changed in the tree after the read, so it reaches the writer without passing
    // through the parser. A null document is handed on for the caller to assert.
    if (doc != nullptr && c.rename != nullptr) {
        // The page has a head and then a body, which makes the body the last child of the root.
        xmlNodePtr body = xmlDocGetRootElement(doc)->last;
        xmlNodeSetName(xmlFirstElementChild(body), X(c.rename));
    }
    return doc;
}

// Reads the dump as UTF-8 although it was written as ISO-8859-1. That works because the saved rows
// contain ASCII only, the special character having become "&#8220;"; a row with other Latin-1
// bytes would be misread.
std::string htmlSignature(const std::string &text) {
    htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc == nullptr) return "<not read>";
    std::string sig = signature(doc);
    xmlFreeDoc(doc);
    return sig;
}

TEST_P(HtmlUnencodable, ToMemoryThroughTheMetaEncoding) {
    const HtmlCase &c = GetParam();
    htmlDocPtr doc = htmlCaseDoc(c);
    ASSERT_NE(doc, nullptr);
    // Taken before the dump and before the document is freed, as the string is all that is left to
    // compare with.
    const std::string expected = signature(doc);
    // Starts after the page has been read, so reports of the HTML parser do not count against the
    // save.
    ErrorCapture errors;
    xmlChar *mem = nullptr;
    int size = -7;
    htmlDocDumpMemoryFormat(doc, &mem, &size, 0);
    xmlFreeDoc(doc);
    if (!c.saves) {
        EXPECT_EQ(mem, nullptr) << S(mem);
        EXPECT_EQ(size, 0);
        xmlFree(mem);
        EXPECT_EQ(errors.count(XML_FROM_I18N, XML_I18N_CONV_FAILED), 1u);
        // A refused dump has no bytes to search or read back.
        return;
    }
    ASSERT_NE(mem, nullptr);
    std::string bytes(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    EXPECT_TRUE(errors.empty());
    EXPECT_NE(bytes.find(c.written), std::string::npos) << bytes;
    EXPECT_EQ(htmlSignature(bytes), expected) << bytes;
}

// Names US-ASCII on the context, unlike the memory test, which leaves the choice to the page's
// meta element. Only results and reports are checked, and the written bytes are dropped.
TEST_P(HtmlUnencodable, ThroughASaveContextAsHtml) {
    const HtmlCase &c = GetParam();
    htmlDocPtr doc = htmlCaseDoc(c);
    ASSERT_NE(doc, nullptr);
    ErrorCapture errors;
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, "US-ASCII", XML_SAVE_AS_HTML);
    ASSERT_NE(ctxt, nullptr);
    int saved = xmlSaveDoc(ctxt, doc);
    // The context writes into buf, so it has to be closed before the buffer is freed.
    int closed = xmlSaveClose(ctxt);
    xmlBufferFree(buf);
    xmlFreeDoc(doc);
    if (c.saves) {
        EXPECT_EQ(saved, 0);
        EXPECT_GE(closed, 0);
        EXPECT_TRUE(errors.empty());
    } else {
        EXPECT_EQ(saved, -1);
        // One report must be left even after the close, so closing a failed context must not
        // repeat the error.
        EXPECT_EQ(errors.count(XML_FROM_I18N, XML_I18N_CONV_FAILED), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlUnencodable, ::testing::ValuesIn(kHtmlCases),
                         [](const ::testing::TestParamInfo<HtmlCase> &info) {
                             // Same rule as for the XML cases: "processing instruction" becomes
                             // "processing_instruction", and the names must stay distinct.
                             std::string name;
                             for (const char *p = info.param.what; *p != 0; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
