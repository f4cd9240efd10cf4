// External subsets and entities read over HTTP: however long the stream,
// what the parser has consumed of it is released as it goes, so the live
// heap stays bounded; a reply that is no HTTP reply at all (nothing, or a
// garbage status line) is a failed load, not empty content.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>

#include "io/http_test_server.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// While alive, serves the library's allocations from the C heap and keeps
// the live and peak byte counts of the blocks it handed out.
class LiveBytes {
public:
    LiveBytes() {
        live_ = 0;
        peak_ = 0;
        xmlGcMemSetup(release, allocate, allocate, reallocate, duplicate);
    }
    ~LiveBytes() { saved_.install(); }
    LiveBytes(const LiveBytes &) = delete;
    LiveBytes &operator=(const LiveBytes &) = delete;
    static long peak() { return peak_.load(); }

private:
    static void grew(long n) {
        long now = live_ += n;
        long seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }
    static void *allocate(size_t n) {
        void *p = std::malloc(n);
        if (p != nullptr) grew(static_cast<long>(malloc_usable_size(p)));
        return p;
    }
    static void *reallocate(void *p, size_t n) {
        long before = p != nullptr ? static_cast<long>(malloc_usable_size(p)) : 0;
        void *q = std::realloc(p, n);
        if (q == nullptr) return nullptr;
        grew(static_cast<long>(malloc_usable_size(q)) - before);
        return q;
    }
    static void release(void *p) {
        if (p != nullptr) live_ -= static_cast<long>(malloc_usable_size(p));
        std::free(p);
    }
    static char *duplicate(const char *s) {
        size_t n = std::strlen(s) + 1;
        auto *p = static_cast<char *>(allocate(n));
        if (p != nullptr) std::memcpy(p, s, n);
        return p;
    }

    const testsupport::AllocatorHooks saved_ = testsupport::AllocatorHooks::current();
    static inline std::atomic<long> live_{0};
    static inline std::atomic<long> peak_{0};
};

// A reply of `total` bytes of comments in parts of 64 KB, then `tail`.
iotest::HttpReply streamOfComments(size_t total, const std::string &tail) {
    iotest::HttpReply reply;
    reply.bytes = "HTTP/1.0 200 OK\r\nContent-Type: application/xml-dtd\r\n\r\n";
    std::string comment = "<!-- " + std::string(994, 'c') + " -->\n";  // 1000 bytes
    std::string part;
    while (part.size() < 65536) part += comment;
    auto sent = std::make_shared<size_t>(0);
    auto tailSent = std::make_shared<bool>(false);
    reply.more = [=](std::string &out) {
        if (*sent < total) {
            out = part;
            *sent += part.size();
            return true;
        }
        if (*tailSent) return false;
        *tailSent = true;
        out = tail;
        return true;
    };
    return reply;
}

constexpr size_t kStreamBytes = 200u * 1024 * 1024;
constexpr long kHeapBound = 16L * 1024 * 1024;

// The tree builder without its comment callback: the subset's comments
// are not kept as nodes, so what stays live is the parser's own.
xmlSAXHandler builderWithoutComments() {
    xmlSAXHandler h;
    xmlSAXVersion(&h, 2);
    h.comment = nullptr;
    return h;
}

TEST(ExternalStream, LongExternalSubsetKeepsTheHeapBounded) {
    iotest::TestHttpServer server([](const iotest::HttpRequest &) {
        return streamOfComments(kStreamBytes, "<!ELEMENT doc (#PCDATA)>\n");
    });
    const std::string doc =
        "<!DOCTYPE doc SYSTEM '" + server.url("/long.dtd") + "'><doc>x</doc>";
    xmlSAXHandler h = builderWithoutComments();
    ErrorCapture errors;
    long peak = 0;
    {
        LiveBytes heap;
        xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(&h, nullptr);
        ASSERT_NE(ctxt, nullptr);
        xmlDoc *parsed = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()),
                                           nullptr, nullptr, XML_PARSE_DTDLOAD);
        ASSERT_NE(parsed, nullptr);
        // The whole subset was read: its one declaration comes last.
        ASSERT_NE(parsed->extSubset, nullptr);
        EXPECT_NE(xmlGetDtdElementDesc(parsed->extSubset, testsupport::X("doc")), nullptr);
        xmlFreeDoc(parsed);
        xmlFreeParserCtxt(ctxt);
        peak = LiveBytes::peak();
    }
    EXPECT_LT(peak, kHeapBound);
    EXPECT_TRUE(errors.empty()) << errors.reports.front().message;
}

TEST(ExternalStream, LongExternalEntityKeepsTheHeapBounded) {
    iotest::TestHttpServer server([](const iotest::HttpRequest &) {
        iotest::HttpReply reply = streamOfComments(kStreamBytes, "<end/>");
        return reply;
    });
    const std::string doc = "<!DOCTYPE doc [<!ENTITY e SYSTEM '" + server.url("/long.ent") +
                            "'>]><doc>&e;</doc>";
    xmlSAXHandler h = builderWithoutComments();
    ErrorCapture errors;
    long peak = 0;
    {
        LiveBytes heap;
        xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(&h, nullptr);
        ASSERT_NE(ctxt, nullptr);
        xmlDoc *parsed = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()),
                                           nullptr, nullptr, XML_PARSE_NOENT);
        ASSERT_NE(parsed, nullptr);
        // The whole entity was read: its element comes last.
        xmlNode *root = xmlDocGetRootElement(parsed);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->last, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char *>(root->last->name), "end");
        xmlFreeDoc(parsed);
        xmlFreeParserCtxt(ctxt);
        peak = LiveBytes::peak();
    }
    EXPECT_LT(peak, kHeapBound);
    EXPECT_TRUE(errors.empty()) << errors.reports.front().message;
}

// Replies that carry no HTTP status: the subset or entity fails to load
// with the loader's report.
struct BadReply {
    const char *name;
    const char *bytes;
};

const BadReply kBadReplies[] = {
    {"Nothing", ""},
    {"GarbageStatusLine", "garbage\r\n\r\n<!ELEMENT doc ANY>"},
    {"StatusWithoutCode", "HTTP/1.0 OK\r\n\r\n<!ELEMENT doc ANY>"},
};

class ExternalStreamBadReply : public ::testing::TestWithParam<BadReply> {};

TEST_P(ExternalStreamBadReply, IsAFailedLoad) {
    const std::string bytes = GetParam().bytes;
    iotest::TestHttpServer server([&](const iotest::HttpRequest &) {
        return iotest::HttpReply{bytes, false};
    });
    const std::string url = server.url("/bad.dtd");
    const std::string doc = "<!DOCTYPE doc SYSTEM '" + url + "'><doc>x</doc>";
    ErrorCapture errors;
    xmlDoc *parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                   XML_PARSE_DTDLOAD);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->extSubset, nullptr);
    const testsupport::Report *r = errors.find(XML_FROM_IO, XML_IO_LOAD_ERROR);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "failed to load HTTP resource \"" + url + "\"\n");
    xmlFreeDoc(parsed);
}

TEST_P(ExternalStreamBadReply, IsAFailedEntityLoad) {
    const std::string bytes = GetParam().bytes;
    iotest::TestHttpServer server([&](const iotest::HttpRequest &) {
        return iotest::HttpReply{bytes, false};
    });
    const std::string url = server.url("/bad.ent");
    const std::string doc =
        "<!DOCTYPE doc [<!ENTITY e SYSTEM '" + url + "'>]><doc>&e;</doc>";
    ErrorCapture errors;
    xmlDoc *parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                   XML_PARSE_NOENT);
    const testsupport::Report *r = errors.find(XML_FROM_IO, XML_IO_LOAD_ERROR);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "failed to load HTTP resource \"" + url + "\"\n");
    xmlFreeDoc(parsed);
}

INSTANTIATE_TEST_SUITE_P(Replies, ExternalStreamBadReply, ::testing::ValuesIn(kBadReplies),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
