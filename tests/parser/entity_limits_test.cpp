// The defences of entity expansion in content, with the entities
// substituted into the tree and without: amplification (billion laughs,
// quadratic blow-up) stops the parse with 89 before the output grows, and a
// handler that builds no tree sees no more text than the bound allows.
// Judged by bytes (live heap bytes of the library, text delivered), never
// by time.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// Far above what a bounded expansion of the documents below needs, far
// below what an unbounded one asks for.
constexpr long kByteCap = 64L * 1024 * 1024;

// While alive, the library allocates through hooks that track its live
// heap bytes, record the peak and refuse to go past kByteCap.
class ByteMeter {
public:
    ByteMeter() {
        live_ = 0;
        peak_ = 0;
        refused_ = 0;
        // The thread's last-error record holds copies made under the previous
        // hooks: emptied first, so that these hooks never free them.
        xmlResetLastError();
        xmlGcMemSetup(&ByteMeter::release, &ByteMeter::take, &ByteMeter::take, &ByteMeter::resize,
                      &ByteMeter::dup);
    }
    // Copies made under these hooks are freed under them.
    ~ByteMeter() { xmlResetLastError(); }
    long peak() const { return peak_.load(); }
    bool refused() const { return refused_.load() != 0; }

private:
    static bool admit(long add) {
        const long now = live_.fetch_add(add) + add;
        if (now > kByteCap) {
            live_.fetch_sub(add);
            refused_++;
            return false;
        }
        long p = peak_.load();
        while (now > p && !peak_.compare_exchange_weak(p, now)) {
        }
        return true;
    }
    static void *take(size_t n) {
        if (!admit(static_cast<long>(n))) return nullptr;
        void *p = std::malloc(n);
        // Count what the block really holds.
        live_.fetch_add(static_cast<long>(malloc_usable_size(p)) - static_cast<long>(n));
        return p;
    }
    static void release(void *p) {
        if (p == nullptr) return;
        live_.fetch_sub(static_cast<long>(malloc_usable_size(p)));
        std::free(p);
    }
    static void *resize(void *p, size_t n) {
        const long old = p != nullptr ? static_cast<long>(malloc_usable_size(p)) : 0;
        if (!admit(static_cast<long>(n) - old)) return nullptr;
        void *q = std::realloc(p, n);
        if (q == nullptr) {
            live_.fetch_sub(static_cast<long>(n) - old);
            return nullptr;
        }
        live_.fetch_add(static_cast<long>(malloc_usable_size(q)) - static_cast<long>(n));
        return q;
    }
    static char *dup(const char *s) {
        const size_t n = std::strlen(s) + 1;
        auto *p = static_cast<char *>(take(n));
        if (p != nullptr) std::memcpy(p, s, n);
        return p;
    }

    testsupport::SavedHooks saved_;
    static inline std::atomic<long> live_{0}, peak_{0}, refused_{0};
};

// Ten levels of entities, each naming the previous one ten times.
std::string laughs(const std::string &base) {
    std::string dtd = "<!ENTITY l0 '" + base + "'>";
    for (int i = 1; i <= 9; i++) {
        dtd += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; j++) dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "'>";
    }
    return "<!DOCTYPE r [" + dtd + "]><r>&l9;</r>";
}

std::string quadratic(int uses) {
    std::string text = "<!DOCTYPE r [<!ENTITY big '" + std::string(100000, 'b') + "'>]><r>";
    for (int i = 0; i < uses; i++) text += "&big;";
    return text + "</r>";
}

// The same, each level declaring another default namespace, so that
// every later use stands under other bindings than the first one and its
// content is read again there.
std::string laughsUnderOtherBindings() {
    std::string dtd = "<!ENTITY l0 '<a>lol</a><b x=\"1\"/>'>";
    for (int i = 1; i <= 9; i++) {
        const std::string prev = "&l" + std::to_string(i - 1) + ";";
        dtd += "<!ENTITY l" + std::to_string(i) + " '<w xmlns=\"urn:" + std::to_string(i) +
               "\">" + prev + "</w><v>";
        for (int j = 0; j < 9; j++) dtd += prev;
        dtd += "</v>'>";
    }
    return "<!DOCTYPE r [" + dtd + "]><r>&l9;</r>";
}

struct BlowUp {
    const char *name;
    std::string text;
};

const BlowUp kBlowUps[] = {
    {"LaughsOfText", laughs(std::string(1000, 'l'))},
    {"LaughsOfElements", laughs("<a>lol</a><b x=\"1\"/>")},
    {"Quadratic", quadratic(2000)},
    {"LaughsUnderOtherBindings", laughsUnderOtherBindings()},
};

struct Case {
    size_t blowUp;
    int options;
};

class ContentAmplification : public ::testing::TestWithParam<Case> {};

TEST_P(ContentAmplification, StopsWith89BeforeTheOutputGrows) {
    const BlowUp &b = kBlowUps[GetParam().blowUp];
    ErrorCapture errors;
    long peak = 0;
    bool refused = false;
    {
        ByteMeter meter;
        xmlDoc *doc = xmlReadMemory(b.text.data(), static_cast<int>(b.text.size()), "t.xml",
                                    nullptr, GetParam().options);
        EXPECT_EQ(doc, nullptr) << b.name;
        xmlFreeDoc(doc);
        peak = meter.peak();
        refused = meter.refused();
    }
    EXPECT_FALSE(refused) << b.name;
    EXPECT_LT(peak, kByteCap) << b.name;
    const testsupport::Report *rep = errors.find(XML_FROM_PARSER, XML_ERR_ENTITY_LOOP);
    ASSERT_NE(rep, nullptr) << b.name;
    EXPECT_EQ(rep->message, "Maximum entity amplification factor exceeded");
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    return std::string(kBlowUps[info.param.blowUp].name) +
           (info.param.options & XML_PARSE_NOENT ? "Substituted" : "References");
}

INSTANTIATE_TEST_SUITE_P(Entities, ContentAmplification,
                         ::testing::Values(Case{0, XML_PARSE_NOENT}, Case{1, XML_PARSE_NOENT},
                                           Case{2, XML_PARSE_NOENT}, Case{3, XML_PARSE_NOENT},
                                           Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 0}),
                         caseName);

// Below the bound everything is substituted.
TEST(ContentAmplificationBound, ModestExpansionIsWhole) {
    const std::string text = quadratic(9);
    xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                                XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlChar *content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_EQ(xmlStrlen(content), 9 * 100000);
    xmlFree(content);
    xmlFreeDoc(doc);
}

// Many entities, each used once: the nodes read from each one's content
// cost what they hold, not a block of records apiece.
TEST(ContentAmplificationBound, ManyEntitiesUsedOnceCostTheirNodes) {
    std::string dtd;
    std::string body;
    for (int i = 0; i < 20000; i++) {
        dtd += "<!ENTITY e" + std::to_string(i) + " '<a/>'>";
        body += "&e" + std::to_string(i) + ";";
    }
    const std::string text = "<!DOCTYPE r [" + dtd + "]><r>" + body + "</r>";
    for (int options : {0, int(XML_PARSE_NOENT)}) {
        long peak = 0;
        bool refused = false;
        {
            ByteMeter meter;
            xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml",
                                        nullptr, options);
            EXPECT_NE(doc, nullptr) << options;
            xmlFreeDoc(doc);
            peak = meter.peak();
            refused = meter.refused();
        }
        EXPECT_FALSE(refused) << options;
        EXPECT_LT(peak, 40L * static_cast<long>(text.size())) << options;
    }
}

// A handler that builds no tree gets the content of every use by reading
// it again; the bound still holds on the text it is sent.
TEST(ContentAmplificationBound, HandlerWithoutTreeSeesBoundedText) {
    struct State {
        long delivered = 0;
        xmlParserCtxt *ctxt = nullptr;
    };
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.characters = [](void *ud, const xmlChar *, int len) {
        static_cast<State *>(ud)->delivered += len;
    };
    // The declarations live in the parser's own document.
    sax.getEntity = [](void *ud, const xmlChar *name) {
        return xmlSAX2GetEntity(static_cast<State *>(ud)->ctxt, name);
    };
    for (const BlowUp &b : kBlowUps) {
        State state;
        ErrorCapture errors;
        state.ctxt = xmlNewSAXParserCtxt(&sax, &state);
        ASSERT_NE(state.ctxt, nullptr);
        xmlDoc *doc = xmlCtxtReadMemory(state.ctxt, b.text.data(), static_cast<int>(b.text.size()),
                                        "t.xml", nullptr, XML_PARSE_NOENT);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(state.ctxt);
        EXPECT_GT(state.delivered, 0) << b.name;
        EXPECT_LT(state.delivered, 16L * 1024 * 1024) << b.name;
        EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_ENTITY_LOOP)) << b.name;
    }
}

}  // namespace
