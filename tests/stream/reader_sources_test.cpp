// Readers over descriptors and callbacks, re-targeting an existing reader,
// and the walker over a caller's tree: skipping and sibling moves from
// every position, under an XML and an HTML document, and the accessors on
// walked nodes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "fuzz/reader_walk.h"
#include "stream/reader_internal.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

using testsupport::S;
using testsupport::X;

namespace {

// Ties a reader to a scope. The tests put readers in inner blocks so that the free has happened
// before they look at the descriptor, the close counter or the caller's tree.
struct ReaderDeleter {
    void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

// For library calls that hand over an allocated string: the text is copied first, then released
// with xmlFree. The Const accessors return borrowed strings and go through S alone.
std::string own(xmlChar *s) {
    std::string out = S(s);
    xmlFree(s);
    return out;
}

// "type depth name" per node, to the end; "| end <result>" closes it.
std::string rest(xmlTextReaderPtr r) {
    std::string out;
    int ret;
    // Any result other than 1 stops the loop, and it is printed, so a clean end (0) and a parse
    // error (-1) give different strings. The node the reader stands on beforehand is not listed,
    // as the loop starts by moving. For "<m>1</m>" it gives "1 0 m, 3 1 #text, 15 0 m, | end 0".
    while ((ret = xmlTextReaderRead(r)) == 1)
        out += std::to_string(xmlTextReaderNodeType(r)) + " " +
               std::to_string(xmlTextReaderDepth(r)) + " " + S(xmlTextReaderConstName(r)) + ", ";
    return out + "| end " + std::to_string(ret);
}

// Same form as one entry of rest, without the comma and without moving the reader.
std::string here(xmlTextReaderPtr r) {
    return std::to_string(xmlTextReaderNodeType(r)) + " " + std::to_string(xmlTextReaderDepth(r)) +
           " " + S(xmlTextReaderConstName(r));
}

// ---- descriptors, callbacks and re-targeting -------------------------------

class ReaderSources : public testsupport::MemoryCheckedNoCatalogs {
protected:
    testsupport::ScratchFolder folder_{"reader-src"};
    std::string write(const std::string &name, const std::string &text) {
        const std::string path = folder_.file(name);
        testsupport::writeFile(path, text);
        return path;
    }
};

// State behind the two callbacks. The text is borrowed and must end in a NUL, and the object has
// to outlive the reader, because the close callback still writes to it when the reader is freed.
struct Source {
    const char *text;
    size_t at = 0;
    int closes = 0;
};

int readSource(void *ctx, char *buf, int len) {
    auto *s = static_cast<Source *>(ctx);
    // Cannot wrap below zero: at grows by n, which is at most left.
    const size_t left = std::strlen(s->text) - s->at;
    // A few bytes at a time, so that the reader has to come back.
    size_t n = left < 7 ? left : 7;
    // The caller's buffer may be smaller than the seven-byte step, and writing past len would
    // overrun it.
    if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
    std::memcpy(buf, s->text + s->at, n);
    s->at += n;
    // Zero once the text is used up, which the reader takes as end of input. "<t/>" gives 4 and
    // then 0, if the buffer holds at least 4 bytes.
    return static_cast<int>(n);
}

int closeSource(void *ctx) {
    // A counter and not a flag, so that a second close shows up as 2.
    static_cast<Source *>(ctx)->closes++;
    return 0;
}

// F_GETFD fails on a closed descriptor and leaves the file offset alone, so the check does not
// disturb a later read.
bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST_F(ReaderSources, DescriptorIsNeverClosed) {
    const std::string path = write("d.xml", "<r><a>t</a></r>");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        Reader r(xmlReaderForFd(fd, "d.xml", nullptr, 0));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rest(r.get()), "1 0 r, 1 1 a, 3 2 #text, 15 1 a, 15 0 r, | end 0");
    }
    // The reader is gone by now, yet the descriptor must still be open. Its offset is at the end
    // of the file after the full read, hence the rewind before it is used again.
    EXPECT_TRUE(descriptorOpen(fd));
    // Re-targeted on the same descriptor from its start.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    {
        // Starts out on a string, so the descriptor has to replace an input of another kind. The
        // expected walk contains nothing of x.
        Reader r(xmlReaderForDoc(X("<x/>"), nullptr, nullptr, 0));
        ASSERT_EQ(xmlReaderNewFd(r.get(), fd, nullptr, nullptr, 0), 0);
        EXPECT_EQ(rest(r.get()), "1 0 r, 1 1 a, 3 2 #text, 15 1 a, 15 0 r, | end 0");
        // A negative descriptor is refused with -1, and the check below shows that this does not
        // cost the caller the earlier descriptor.
        EXPECT_EQ(xmlReaderNewFd(r.get(), -1, nullptr, nullptr, 0), -1);
    }
    EXPECT_TRUE(descriptorOpen(fd));
    close(fd);
    EXPECT_EQ(xmlReaderForFd(-1, nullptr, nullptr, 0), nullptr);
}

TEST_F(ReaderSources, CallbacksAreClosedOnce) {
    Source s{"<r><a x='1'/>text that spans reads</r>"};
    {
        Reader r(xmlReaderForIO(readSource, closeSource, &s, nullptr, nullptr, 0));
        ASSERT_NE(r, nullptr);
        // The 38 bytes arrive as five pieces of 7 and one of 3 when the buffer has room for them,
        // yet the text must come out as a single node. The empty element a has no closing entry.
        EXPECT_EQ(rest(r.get()), "1 0 r, 1 1 a, 3 1 #text, 15 0 r, | end 0");
        // Reaching the end of the document does not close the source; freeing the reader does.
        EXPECT_EQ(s.closes, 0);
    }
    EXPECT_EQ(s.closes, 1);

    Source t{"<t/>"};
    Source u{"<u>v</u>"};
    {
        Reader r(xmlReaderForIO(readSource, closeSource, &t, nullptr, nullptr, 0));
        ASSERT_EQ(xmlReaderNewIO(r.get(), readSource, closeSource, &u, nullptr, nullptr, 0), 0);
        EXPECT_EQ(t.closes, 1);  // the previous input goes with the re-targeting
        EXPECT_EQ(rest(r.get()), "1 0 u, 3 1 #text, 15 0 u, | end 0");
        // A missing read callback is refused. As u is passed here again, the count of 1 after the
        // block also shows that the refusal adds no second close.
        EXPECT_EQ(xmlReaderNewIO(r.get(), nullptr, closeSource, &u, nullptr, nullptr, 0), -1);
    }
    EXPECT_EQ(u.closes, 1);
    EXPECT_EQ(xmlReaderForIO(nullptr, closeSource, &u, nullptr, nullptr, 0), nullptr);
}

// Whichever allocation is refused (the input's, the reader's), the
// callbacks' context is closed exactly once.
TEST_F(ReaderSources, CallbacksClosedWhenTheInputFails) {
    // Each round refuses a later allocation. The first round in which none was refused ends the
    // loop, since higher numbers could not be reached either; 40 is just the upper bound.
    for (int fail = 0; fail < 40; fail++) {
        Source s{"<r/>"};
        xmlTextReaderPtr r = nullptr;
        bool triggered;
        {
            testsupport::ErrorCapture quiet;
            testsupport::GenericCapture generic;
            testsupport::FailPolicy policy;
            policy.failAt = fail;
            // Declared last, so it is destroyed first: the failing allocator is gone before the
            // captures are, and before the reader is freed below. Its triggered state has to be
            // read inside the block for the same reason.
            testsupport::FailingAllocator failing(policy);
            r = xmlReaderForIO(readSource, closeSource, &s, nullptr, nullptr, 0);
            triggered = failing.triggered();
        }
        // With a reader, the close comes from this free. Without one, xmlReaderForIO must already
        // have closed the context itself, so the count is 1 on both paths.
        if (r != nullptr) xmlFreeTextReader(r);
        EXPECT_EQ(s.closes, 1) << "refused allocation " << fail;
        if (!triggered) break;
    }
}

TEST_F(ReaderSources, RetargetingKeepsTheReaderParts) {
    const std::string path = write("f.xml", "<f><g/></f>");
    Reader r(xmlReaderForDoc(X("<a><b/></a>"), nullptr, nullptr, XML_PARSE_XINCLUDE));
    ASSERT_NE(r, nullptr);
    // Registers a pattern so that there is something for the re-targeting to drop; patternNr is
    // expected to be 0 afterwards.
    ASSERT_EQ(xmlTextReaderPreservePattern(r.get(), X("b"), nullptr), 0);
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    // Kept to compare addresses later: equal pointers mean that the parts were reused and not
    // built anew.
    xmlDictPtr dict = r->dict;
    xmlSAXHandlerPtr sax = r->sax;
    xmlBufPtr buffer = r->buffer;
    EXPECT_EQ(r->xinclude, 1);
    // The compact flag was not passed in, so the reader adds it by itself.
    EXPECT_EQ(r->parserFlags & (XML_PARSE_COMPACT | XML_PARSE_XINCLUDE),
              XML_PARSE_COMPACT | XML_PARSE_XINCLUDE);
    // The XInclude flag stays with the reader and is withheld from the parser context, as the
    // reader does the inclusion while it walks.
    EXPECT_EQ(r->ctxt->options & XML_PARSE_XINCLUDE, 0);

    // The options given here replace the earlier ones instead of adding to them: XInclude goes off
    // and validation goes on.
    ASSERT_EQ(xmlReaderNewFile(r.get(), path.c_str(), nullptr, XML_PARSE_DTDVALID), 0);
    EXPECT_EQ(r->dict, dict);
    EXPECT_EQ(r->sax, sax);
    EXPECT_EQ(r->buffer, buffer);
    EXPECT_EQ(r->xinclude, 0);
    EXPECT_EQ(r->patternNr, 0);
    EXPECT_EQ(r->validate, 1);
    // One node had been read before, so the state must have been reset and not carried over.
    EXPECT_EQ(xmlTextReaderReadState(r.get()), XML_TEXTREADER_MODE_INITIAL);
    {
        testsupport::ErrorCapture quiet;  // no DTD to validate against
        EXPECT_EQ(rest(r.get()), "1 0 f, 1 1 g, 15 0 f, | end 0");
    }
    EXPECT_NE(own(xmlTextReaderBaseUri(r.get())), "");

    const char mem[] = "<m>1</m>";
    // The size leaves out the terminating NUL, which would otherwise be parsed as content after
    // the root element.
    ASSERT_EQ(xmlReaderNewMemory(r.get(), mem, static_cast<int>(sizeof mem - 1), "m.xml",
                                 nullptr, 0),
              0);
    EXPECT_EQ(r->validate, 0);
    EXPECT_EQ(r->dict, dict);
    EXPECT_EQ(rest(r.get()), "1 0 m, 3 1 #text, 15 0 m, | end 0");

    ASSERT_EQ(xmlReaderNewDoc(r.get(), X("<n/>"), nullptr, nullptr, 0), 0);
    EXPECT_EQ(rest(r.get()), "1 0 n, | end 0");

    // Refusals: a null document, a file that does not exist, and then a null reader, each giving
    // -1.
    EXPECT_EQ(xmlReaderNewDoc(r.get(), nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(xmlReaderNewFile(r.get(), folder_.file("missing.xml").c_str(), nullptr, 0), -1);
    EXPECT_EQ(xmlReaderNewDoc(nullptr, X("<n/>"), nullptr, nullptr, 0), -1);
    EXPECT_EQ(xmlReaderNewMemory(nullptr, mem, 3, nullptr, nullptr, 0), -1);
}

// A parsing reader turned walker, and back again.
TEST_F(ReaderSources, RetargetedAsWalkerAndBack) {
    xmlDocPtr doc = xmlReadDoc(X("<w><v/></w>"), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    Reader r(xmlReaderForDoc(X("<a><b/></a>"), nullptr, nullptr, 0));
    // Moves into the first document, so that the switch to the walker happens in the middle of a
    // parse.
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    xmlDictPtr dict = r->dict;
    ASSERT_EQ(xmlReaderNewWalker(r.get(), doc), 0);
    EXPECT_EQ(r->dict, dict);
    EXPECT_EQ(rest(r.get()), "1 0 w, 1 1 v, 15 0 w, | end 0");
    ASSERT_EQ(xmlReaderNewDoc(r.get(), X("<c>t</c>"), nullptr, nullptr, 0), 0);
    EXPECT_EQ(rest(r.get()), "1 0 c, 3 1 #text, 15 0 c, | end 0");
    EXPECT_EQ(xmlReaderNewWalker(r.get(), nullptr), -1);
    EXPECT_EQ(xmlReaderNewWalker(nullptr, doc), -1);
    // Freed before the dump, so that damage to the tree from the walk, the re-targeting or the
    // free would show in it.
    r.reset();
    // The walked tree is the caller's, untouched.
    EXPECT_EQ(testsupport::dump(doc, xmlDocGetRootElement(doc)), "<w><v/></w>");
    xmlFreeDoc(doc);
}

TEST_F(ReaderSources, ByteConsumedFollowsTheParser) {
    std::string doc = "<r>";
    // Makes 3897 bytes in all, long enough for the parser to take the input in several steps.
    for (int i = 0; i < 400; i++) doc += "<e>" + std::to_string(i) + "</e>";
    doc += "</r>";
    Reader r(xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0));
    EXPECT_EQ(xmlTextReaderByteConsumed(nullptr), -1);
    long last = xmlTextReaderByteConsumed(r.get());
    long grew = 0;
    while (xmlTextReaderRead(r.get()) == 1) {
        const long now = xmlTextReaderByteConsumed(r.get());
        // Equal positions are allowed, because several nodes can come out of one parsed piece;
        // going backwards is not.
        EXPECT_GE(now, last);
        if (now > last) grew++;
        last = now;
    }
    // At least three increases, so a position that jumps to the end in a single step would fail.
    EXPECT_GT(grew, 2);
    EXPECT_LE(last, static_cast<long>(doc.size()));
}

// ---- the walker --------------------------------------------------------------

const char kSmallTree[] = "<r><a><b><x/></b></a><c/></r>";

// The read positions of the small tree, as (type depth name).
const char *const kPositions[] = {"1 0 r",  "1 1 a",  "1 2 b",  "1 3 x",
                                  "15 2 b", "15 1 a", "1 1 c",  "15 0 r"};

// Both strings have the form "landing > rest" made by WalkerSkip::after. At position 4 the walker
// is on x, which has no sibling, nor has its parent b. Next climbs on to a and lands on c, giving
// "1 1 c > 15 0 r, | end 0". NextSibling does not climb: it returns 0 and stays on x, so the rest
// starts with "15 2 b".
struct SkipCase {
    int position;  // reads before the skip; 0: none
    const char *next;
    const char *sibling;
};

// What Next and NextSibling do from each position: the node they land on
// (or "-" with the result) and the rest of the walk.
const SkipCase kSkips[] = {
    {0, "1 0 r > 1 1 a, 1 2 b, 1 3 x, 15 2 b, 15 1 a, 1 1 c, 15 0 r, | end 0",
     "1 0 r > 1 1 a, 1 2 b, 1 3 x, 15 2 b, 15 1 a, 1 1 c, 15 0 r, | end 0"},
    {1, "- 0 > | end 0", "- 0 > 1 1 a, 1 2 b, 1 3 x, 15 2 b, 15 1 a, 1 1 c, 15 0 r, | end 0"},
    {2, "1 1 c > 15 0 r, | end 0", "1 1 c > 15 0 r, | end 0"},
    {3, "1 1 c > 15 0 r, | end 0", "- 0 > 1 3 x, 15 2 b, 15 1 a, 1 1 c, 15 0 r, | end 0"},
    {4, "1 1 c > 15 0 r, | end 0", "- 0 > 15 2 b, 15 1 a, 1 1 c, 15 0 r, | end 0"},
    {5, "1 1 c > 15 0 r, | end 0", "- 0 > 15 1 a, 1 1 c, 15 0 r, | end 0"},
    {6, "1 1 c > 15 0 r, | end 0", "1 1 c > 15 0 r, | end 0"},
    {7, "- 0 > | end 0", "- 0 > 15 0 r, | end 0"},
    {8, "- 0 > | end 0", "- 0 > | end 0"},
};

enum class DocKind { Xml, Html };

// The small tree under an XML document, or moved under an HTML document.
xmlDocPtr smallTree(DocKind kind) {
    xmlDocPtr doc = xmlReadDoc(X(kSmallTree), nullptr, nullptr, 0);
    // A failed parse is passed on as null here, before the tree is used.
    if (kind == DocKind::Xml || doc == nullptr) return doc;
    xmlDocPtr html = htmlNewDocNoDtD(nullptr, nullptr);
    // A deep copy owned by html, because doc and its own nodes are freed just below.
    xmlNodePtr copy = xmlDocCopyNode(xmlDocGetRootElement(doc), html, 1);
    xmlDocSetRootElement(html, copy);
    xmlFreeDoc(doc);
    return html;
}

class WalkerSkip : public testsupport::MemoryChecked,
                   public ::testing::WithParamInterface<DocKind> {
protected:
    // The result and landing of op after `position` reads, then the rest.
    template <class Op>
    std::string after(int position, Op op) {
        xmlDocPtr doc = smallTree(GetParam());
        // ASSERT_NE cannot be used in a function that returns a value, so a failure is recorded
        // and the function goes on.
        EXPECT_NE(doc, nullptr);
        std::string out;
        {
            // The walker borrows the tree, so this block ends, and frees it, before the document
            // is freed.
            Reader w(xmlReaderWalker(doc));
            for (int i = 0; i < position; i++) EXPECT_EQ(xmlTextReaderRead(w.get()), 1);
            if (position > 0) {
                // Confirms the starting point, so that a wrong read is not mistaken for a wrong
                // skip. Position 0 is before the first node and has no entry to compare with.
                EXPECT_EQ(here(w.get()), kPositions[position - 1]);
            }
            const int ret = op(w.get());
            // Without a landing the result itself is recorded, which keeps 0 and -1 apart.
            out = ret == 1 ? here(w.get()) : "- " + std::to_string(ret);
            out += " > " + rest(w.get());
        }
        xmlFreeDoc(doc);
        return out;
    }
};

// Next lands on the node after the current subtree and the walk goes on
// from there; it ends (0) only when the climb reaches the document.
TEST_P(WalkerSkip, NextFromEveryPosition) {
    for (const SkipCase &c : kSkips) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        EXPECT_EQ(after(c.position, xmlTextReaderNext), c.next);
    }
}

// A sibling move that finds nothing returns 0 and leaves the walker in place. From position 7, on
// c, the rest is therefore still "15 0 r", whereas Next from there has already ended the walk.
TEST_P(WalkerSkip, NextSiblingFromEveryPosition) {
    for (const SkipCase &c : kSkips) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        EXPECT_EQ(after(c.position, xmlTextReaderNextSibling), c.sibling);
    }
}

// Runs both tests under each kind of document against the same table, so the two must behave
// alike.
INSTANTIATE_TEST_SUITE_P(Documents, WalkerSkip, ::testing::Values(DocKind::Xml, DocKind::Html),
                         [](const auto &info) {
                             return std::string(info.param == DocKind::Xml ? "Xml" : "Html");
                         });

class Walker : public testsupport::MemoryChecked {};

TEST_F(Walker, NextSiblingOnAParsingReader) {
    Reader r(xmlReaderForDoc(X("<a><b/><c/></a>"), nullptr, nullptr, 0));
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    // Sibling moves are for walkers: a parsing reader answers -1, not the 0 that a walker on a
    // lone root gives.
    EXPECT_EQ(xmlTextReaderNextSibling(r.get()), -1);
    EXPECT_EQ(xmlTextReaderNextSibling(nullptr), -1);
    EXPECT_EQ(xmlReaderWalker(nullptr), nullptr);
}

// The accessors answer on walked nodes as on read ones.
TEST_F(Walker, AccessorsOnWalkedNodes) {
    const char *text =
        "<!DOCTYPE p:r [<!ATTLIST p:r d CDATA 'dv'>]>"
        "<p:r xmlns:p='urn:p' a='1' xml:lang='en' xml:base='http://h/'>"
        "<q>x&amp;y</q><!--c--></p:r>";
    // XML_PARSE_DTDATTR puts the attribute d, declared with a default in the DTD, into the tree;
    // without it the count and the lookups of d below would fail.
    xmlDocPtr doc = xmlReadDoc(X(text), "in.xml", nullptr, XML_PARSE_DTDATTR);
    ASSERT_NE(doc, nullptr);
    {
        Reader w(xmlReaderWalker(doc));
        ASSERT_EQ(xmlTextReaderRead(w.get()), 1);
        // The internal subset is a node of the document and is visited ahead of the root, so it
        // takes one more read to reach p:r.
        EXPECT_EQ(xmlTextReaderNodeType(w.get()), XML_READER_TYPE_DOCUMENT_TYPE);
        ASSERT_EQ(xmlTextReaderRead(w.get()), 1);
        EXPECT_EQ(S(xmlTextReaderConstName(w.get())), "p:r");
        EXPECT_EQ(S(xmlTextReaderConstLocalName(w.get())), "r");
        EXPECT_EQ(S(xmlTextReaderConstPrefix(w.get())), "p");
        EXPECT_EQ(S(xmlTextReaderConstNamespaceUri(w.get())), "urn:p");
        EXPECT_EQ(S(xmlTextReaderConstXmlLang(w.get())), "en");
        EXPECT_EQ(S(xmlTextReaderConstBaseUri(w.get())), "http://h/");
        // Counts the namespace declaration as well: xmlns:p, a, xml:lang, xml:base and the
        // defaulted d.
        EXPECT_EQ(xmlTextReaderAttributeCount(w.get()), 5);
        EXPECT_EQ(own(xmlTextReaderGetAttribute(w.get(), X("a"))), "1");
        EXPECT_EQ(own(xmlTextReaderGetAttribute(w.get(), X("d"))), "dv");
        EXPECT_EQ(own(xmlTextReaderLookupNamespace(w.get(), X("p"))), "urn:p");
        // Namespace declarations come before ordinary attributes, so the first stop is xmlns:p.
        ASSERT_EQ(xmlTextReaderMoveToFirstAttribute(w.get()), 1);
        EXPECT_EQ(xmlTextReaderIsNamespaceDecl(w.get()), 1);
        EXPECT_EQ(S(xmlTextReaderConstValue(w.get())), "urn:p");
        ASSERT_EQ(xmlTextReaderMoveToAttribute(w.get(), X("d")), 1);
        // Steps from the attribute to the text inside it.
        ASSERT_EQ(xmlTextReaderReadAttributeValue(w.get()), 1);
        EXPECT_EQ(S(xmlTextReaderConstValue(w.get())), "dv");
        // Returns from the attribute to p:r, whose content the next calls are about.
        ASSERT_EQ(xmlTextReaderMoveToElement(w.get()), 1);
        // Serialised markup keeps the entity and the comment, while ReadString below gives the
        // bare text with the entity resolved and no comment.
        EXPECT_EQ(own(xmlTextReaderReadInnerXml(w.get())), "<q>x&amp;y</q><!--c-->");
        EXPECT_EQ(own(xmlTextReaderReadString(w.get())), "x&y");
        // The very node of the caller's tree, not a copy, so it belongs to the document.
        EXPECT_EQ(xmlTextReaderExpand(w.get()), xmlDocGetRootElement(doc));
        // The content calls above did not move the walker, so this read enters p:r and lands on q.
        ASSERT_EQ(xmlTextReaderRead(w.get()), 1);
        EXPECT_EQ(own(xmlTextReaderReadOuterXml(w.get())), "<q>x&amp;y</q>");
        ASSERT_EQ(xmlTextReaderRead(w.get()), 1);
        EXPECT_EQ(S(xmlTextReaderConstValue(w.get())), "x&y");
        EXPECT_EQ(xmlTextReaderDepth(w.get()), 2);
        // Walkers parse nothing: the parser's answers are absent.
        EXPECT_EQ(xmlTextReaderByteConsumed(w.get()), -1);
        EXPECT_EQ(xmlTextReaderGetParserProp(w.get(), XML_PARSER_VALIDATE), -1);
        // Validity is answered with 0 and not with -1 as the two calls above.
        EXPECT_EQ(xmlTextReaderIsValid(w.get()), 0);
    }
    xmlFreeDoc(doc);
}

// Skips and sibling moves leave an attribute the walker stood on.
TEST_F(Walker, MovesLeaveTheAttribute) {
    xmlDocPtr doc = xmlReadDoc(X("<s><t k='v'/><u/></s>"), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    {
        Reader w(xmlReaderWalker(doc));
        for (auto move : {xmlTextReaderNextSibling, xmlTextReaderNext}) {
            // Starts over from the document, so that the second move does not begin where the
            // first one ended.
            ASSERT_EQ(xmlReaderNewWalker(w.get(), doc), 0);
            ASSERT_EQ(xmlTextReaderRead(w.get()), 1);
            ASSERT_EQ(xmlTextReaderRead(w.get()), 1);
            ASSERT_EQ(xmlTextReaderMoveToFirstAttribute(w.get()), 1);
            // The move counts from the element t that owns k, so both functions land on its
            // sibling u.
            ASSERT_EQ(move(w.get()), 1);
            EXPECT_EQ(S(xmlTextReaderConstName(w.get())), "u");
            EXPECT_EQ(xmlTextReaderNodeType(w.get()), XML_READER_TYPE_ELEMENT);
        }
    }
    xmlFreeDoc(doc);
}

// Included content is walked; its markers are not.
TEST_F(Walker, MarkersArePassedOver) {
    testsupport::ScratchFolder folder("walker-xi");
    testsupport::writeFile(folder.file("in.xml"), "<i>t</i>");
    // The href is relative, so both files have to lie in the same folder.
    const std::string main = folder.file("main.xml");
    testsupport::writeFile(main,
                           "<r xmlns:xi='http://www.w3.org/2001/XInclude'>"
                           "<xi:include href='in.xml'/><z/></r>");
    xmlDocPtr doc = xmlReadFile(main.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    // The result is the number of inclusions made, here one.
    ASSERT_EQ(xmlXIncludeProcessFlags(doc, XML_PARSE_NONET), 1);
    {
        // The included i takes the place of the include element, at depth 1 like its sibling z.
        // The marker nodes around it stay in the tree but add no entries.
        Reader w(xmlReaderWalker(doc));
        // (the inclusion gave the document an internal subset)
        EXPECT_EQ(rest(w.get()), "10 0 r, 1 0 r, 1 1 i, 3 2 #text, 15 1 i, 1 1 z, 15 0 r, | end 0");
    }
    xmlFreeDoc(doc);
}

}  // namespace
