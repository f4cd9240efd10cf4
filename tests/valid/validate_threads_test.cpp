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

// A model that is not deterministic is published before its closure is
// built; threads that stream content through it at the same time finish it
// once and all see the whole expression.
TEST(ValidateThreads, ModelNotDeterministicFinishedOnceUnderManyThreads) {
    OwnedDoc holder = parse(
        "<!DOCTYPE r [<!ELEMENT r ((a | b)?, (a | b)?, a?, c)><!ELEMENT a EMPTY>"
        "<!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><r><a/><b/><a/><c/></r>");
    ASSERT_NE(holder, nullptr);
    xmlElementPtr r =
        xmlGetDtdElementDesc(holder->intSubset, reinterpret_cast<const xmlChar *>("r"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->contModel, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(holder.get());
    ASSERT_NE(root, nullptr);
    {
        // Compiled and judged first (reported once), not yet run.
        xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
        ctxt->error = quiet;
        EXPECT_EQ(xmlValidBuildContentModel(ctxt, r), 0);
        xmlFreeValidCtxt(ctxt);
    }
    ASSERT_NE(r->contModel, nullptr);
    constexpr int kThreads = 16;
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
            ctxt->error = quiet;
            ctxt->warning = quiet;
            ready++;
            while (ready.load() < kThreads) std::this_thread::yield();
            // Odd threads give the last child twice: refused at its end.
            int ok = xmlValidatePushElement(ctxt, holder.get(), root, root->name);
            xmlNodePtr last = nullptr;
            for (xmlNodePtr c = root->children; c != nullptr; c = c->next) {
                ok &= xmlValidatePushElement(ctxt, holder.get(), c, c->name);
                ok &= xmlValidatePopElement(ctxt, holder.get(), c, c->name);
                last = c;
            }
            if (t % 2 == 1 && last != nullptr) {
                ok &= xmlValidatePushElement(ctxt, holder.get(), last, last->name);
                ok &= xmlValidatePopElement(ctxt, holder.get(), last, last->name);
            }
            ok &= xmlValidatePopElement(ctxt, holder.get(), root, root->name);
            if (ok != (t % 2 == 0 ? 1 : 0)) wrong++;
            xmlFreeValidCtxt(ctxt);
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(xmlRegexpIsDeterminist(r->contModel), 0);
}

}  // namespace
