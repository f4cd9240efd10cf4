// Threads validating their own documents against one shared DTD: the
// content models the declarations compile on first use are built once and
// seen whole by every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"

namespace {

using testsupport::OwnedDoc;

OwnedDoc parse(const std::string &text) {
    return OwnedDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

void quiet(void *, const char *, ...) {}

TEST(ValidateThreads, OneDtdSharedByManyThreads) {
    // Several element-content models, none compiled before the threads start.
    OwnedDoc holder = parse(
        "<!DOCTYPE r [<!ELEMENT r (a, (b | c)*, d?)><!ELEMENT a (b+, c?)>"
        "<!ELEMENT b EMPTY><!ELEMENT c (#PCDATA)><!ELEMENT d ((a | b), c)*>]><r><a><b/></a></r>");
    ASSERT_NE(holder, nullptr);
    xmlDtdPtr dtd = holder->intSubset;
    ASSERT_NE(dtd, nullptr);
    xmlElementPtr r = xmlGetDtdElementDesc(dtd, reinterpret_cast<const xmlChar *>("r"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->contModel, nullptr);

    const std::string valid = "<r><a><b/><b/><c>x</c></a><c/><b/><d><a><b/></a><c/></d></r>";
    const std::string invalid = "<r><a><c/></a><d><b/></d></r>";
    constexpr int kThreads = 16;
    constexpr int kRounds = 20;
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const bool expectValid = t % 2 == 0;
            OwnedDoc doc = parse(expectValid ? valid : invalid);
            if (doc == nullptr) {
                wrong++;
                return;
            }
            xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
            ctxt->error = quiet;
            ctxt->warning = quiet;
            // Start together, so that first uses meet.
            ready++;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
                if (xmlValidateDtd(ctxt, doc.get(), dtd) != (expectValid ? 1 : 0)) wrong++;
            xmlFreeValidCtxt(ctxt);
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(r->contModel, nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(r->contModel), 1);
}

}  // namespace
