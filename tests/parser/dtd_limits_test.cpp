// The defences of entity expansion: the output bound of the exported
// decoders, the amplification guard, loop detection and the nesting limit.
// Each test fails if its limit is missing by the bytes the expansion asks
// for (an allocator that refuses requests past a bound the limits keep
// far below), never by time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parser/dtd_recorder.h"
#include "support/test_support.h"

using dtdtest::DtdRun;
using dtdtest::X;

namespace {

// Every buffer a bounded expansion needs stays below this; an unbounded
// one asks for gigabytes.
constexpr size_t kMaxRequest = 48u * 1024 * 1024;

// Compares whole lines, so a report with the right code but another message does not count.
bool logHas(const std::vector<std::string> &log, const std::string &line) {
    for (const std::string &l : log)
        if (l == line) return true;
    return false;
}

const char *const kAmplified = "err(1,89,Maximum entity amplification factor exceeded)";

// Ten levels of entities, each naming the previous one ten times, over a
// text long enough that the bound is reached after few expansions.
void addLaughs(dtdtest::Recorder &rec, xmlEntityType type, char ref) {
    // The sizes grow from 1,000 bytes in l0 to 10,000 in l1 and 1,000,000,000,000 in l9, though
    // each record from l1 up holds just ten short references.
    rec.add("l0", type, std::string(1000, 'l').c_str());
    for (int i = 1; i <= 9; i++) {
        std::string content;
        // ref picks the kind of reference, '&' or '%', and has to agree with type, or the names
        // would be looked up among the wrong entities.
        for (int j = 0; j < 10; j++) content += std::string(1, ref) + "l" + std::to_string(i - 1) + ";";
        rec.add("l" + std::to_string(i), type, content.c_str());
    }
}

// The name becomes the suffix of the test's name, and the options go to the parser context of each
// run.
struct DecoderCase {
    const char *name;
    int options;
};

class DtdDecoderBound : public ::testing::TestWithParam<DecoderCase> {};

// A null result alone could also come from a refused allocation. The test therefore asks for three
// things together: no request went past kMaxRequest, the amplification report was logged, and the
// parser was halted.
TEST_P(DtdDecoderBound, BillionLaughsStopsAtTheValueLimit) {
    DtdRun run("<x/>", GetParam().options);
    addLaughs(run.rec, XML_INTERNAL_GENERAL_ENTITY, '&');
    testsupport::FailPolicy policy;
    policy.failAbove = kMaxRequest;
    testsupport::FailingAllocator alloc(policy);
    xmlChar *out = xmlStringDecodeEntities(run.ctxt, X("&l9;"), XML_SUBSTITUTE_REF, 0, 0, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(alloc.triggered());
    EXPECT_TRUE(logHas(run.rec.log, kAmplified));
    EXPECT_TRUE(run.halted());
    // Does nothing on the expected null, and releases the text if the decoder did return one.
    xmlFree(out);
}

// The same chain through parameter entities and the variant that takes a length: the 4 covers
// exactly "%l9;", and XML_SUBSTITUTE_PEREF is what makes the decoder expand it.
TEST_P(DtdDecoderBound, ParameterEntityLaughsStopToo) {
    DtdRun run("<x/>", GetParam().options);
    addLaughs(run.rec, XML_INTERNAL_PARAMETER_ENTITY, '%');
    testsupport::FailPolicy policy;
    policy.failAbove = kMaxRequest;
    testsupport::FailingAllocator alloc(policy);
    xmlChar *out = xmlStringLenDecodeEntities(run.ctxt, X("%l9;"), 4, XML_SUBSTITUTE_PEREF, 0, 0, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(alloc.triggered());
    EXPECT_TRUE(logHas(run.rec.log, kAmplified));
}

// Depth is one here, so neither the nesting limit nor loop detection can step in. 2000 references
// of 5 bytes each ask for 200,000,000 bytes out of a 10,000-byte text, and only a count of the
// output can stop that.
TEST_P(DtdDecoderBound, QuadraticBlowUpStops) {
    DtdRun run("<x/>", GetParam().options);
    const std::string big(100000, 'b');
    run.rec.add("big", XML_INTERNAL_GENERAL_ENTITY, big.c_str());
    std::string text;
    for (int i = 0; i < 2000; i++) text += "&big;";
    testsupport::FailPolicy policy;
    policy.failAbove = kMaxRequest;
    testsupport::FailingAllocator alloc(policy);
    xmlChar *out = xmlStringDecodeEntities(run.ctxt, X(text.c_str()), XML_SUBSTITUTE_REF, 0, 0, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(alloc.triggered());
    EXPECT_TRUE(logHas(run.rec.log, kAmplified));
}

// Below the bound the decoders expand everything.
TEST_P(DtdDecoderBound, OutputBelowTheBoundIsWhole) {
    // 50 references give 5,000,000 bytes, which must pass with or without XML_PARSE_NOENT.
    // Checking the exact length catches an output cut short without a report, and the last check
    // that no limit halted the parser on the way.
    DtdRun run("<x/>", GetParam().options);
    const std::string big(100000, 'b');
    run.rec.add("big", XML_INTERNAL_GENERAL_ENTITY, big.c_str());
    std::string text;
    for (int i = 0; i < 50; i++) text += "&big;";
    xmlChar *out = xmlStringDecodeEntities(run.ctxt, X(text.c_str()), XML_SUBSTITUTE_REF, 0, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(xmlStrlen(out), 50 * 100000);
    xmlFree(out);
    EXPECT_FALSE(run.halted());
}

// The loop runs through two records: e names f, and f names e again while e is still being
// expanded. The decoder has to notice the second entry into e, since neither text names its own
// entity.
TEST_P(DtdDecoderBound, SelfReferenceIsALoop) {
    DtdRun run("<x/>", GetParam().options);
    dtdtest::Entity *e = run.rec.add("e", XML_INTERNAL_GENERAL_ENTITY, "a&f;");
    run.rec.add("f", XML_INTERNAL_GENERAL_ENTITY, "b&e;");
    xmlChar *out = xmlStringDecodeEntities(run.ctxt, X("&e;"), XML_SUBSTITUTE_REF, 0, 0, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(logHas(run.rec.log, "err(1,89,Detected an entity reference loop)"));
    EXPECT_TRUE(run.halted());
    // The declaration keeps its value: a later use meets the loop again.
    EXPECT_EQ(dtdtest::str(e->rec.content), "a&f;");
    // The mark that finds loops must be taken off on the failing path too. Left set, it would make
    // a later use of e look like a loop before its text was even read.
    EXPECT_EQ(e->rec.flags & XML_ENT_EXPANDING, 0);
}

// Every bound is tried with and without XML_PARSE_NOENT, because the decoders expand what the
// argument `what` asks for and the limits may not depend on the option.
const DecoderCase kDecoderCases[] = {{"Plain", 0}, {"Noent", XML_PARSE_NOENT}};

// The lambda names the instances Plain and Noent in place of their indexes, so a failure tells
// which options were in force.
INSTANTIATE_TEST_SUITE_P(Dtd, DtdDecoderBound, ::testing::ValuesIn(kDecoderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Three times the output of OutputBelowTheBoundIsWhole, and it must come back whole when
// XML_PARSE_HUGE is set.
TEST(DtdDecoder, HugeOptionRaisesTheBound) {
    DtdRun run("<x/>", XML_PARSE_HUGE);
    const std::string big(100000, 'b');
    run.rec.add("big", XML_INTERNAL_GENERAL_ENTITY, big.c_str());
    std::string text;
    for (int i = 0; i < 150; i++) text += "&big;";  // 15,000,000 bytes
    xmlChar *out = xmlStringDecodeEntities(run.ctxt, X(text.c_str()), XML_SUBSTITUTE_REF, 0, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(xmlStrlen(out), 150 * 100000);
    xmlFree(out);
}

// A chain of n entities, each naming the next; the last holds text.
void addChain(dtdtest::Recorder &rec, int n) {
    // For n = 3 the records are c0 "&c1;", c1 "&c2;" and c2 "end", so decoding "&c0;" enters n
    // entities, one inside the other. The output is three bytes whatever n is, which keeps the
    // amplification guard out of the depth test.
    for (int i = 0; i < n; i++) {
        std::string content =
            i + 1 < n ? "&c" + std::to_string(i + 1) + ";" : std::string("end");
        rec.add("c" + std::to_string(i), XML_INTERNAL_GENERAL_ENTITY, content.c_str());
    }
}

// Pins both sides of each limit: 40 nested entities pass and 41 fail by default, 100 pass and 101
// fail with XML_PARSE_HUGE. A change that moves a limit by one shows up here.
TEST(DtdDecoder, NestingDepthLimit) {
    const struct {
        int options;
        int chain;
        bool ok;
    } cases[] = {{0, 40, true}, {0, 41, false}, {XML_PARSE_HUGE, 100, true},
                 {XML_PARSE_HUGE, 101, false}};
    for (const auto &c : cases) {
        // A fresh context for each chain, so that a parser stopped by one case cannot spoil the
        // next.
        DtdRun run("<x/>", c.options);
        addChain(run.rec, c.chain);
        xmlChar *out = xmlStringDecodeEntities(run.ctxt, X("&c0;"), XML_SUBSTITUTE_REF, 0, 0, 0);
        if (c.ok) {
            EXPECT_EQ(dtdtest::str(out), "end") << c.chain;
        } else {
            EXPECT_EQ(out, nullptr) << c.chain;
            EXPECT_TRUE(logHas(run.rec.log, "err(1,89,Maximum entity nesting depth exceeded)"))
                << c.chain;
        }
        xmlFree(out);
    }
}

// Covers the mask of what to substitute, the end byte, and the length. With XML_SUBSTITUTE_REF a
// "%p;" stays as written, and with XML_SUBSTITUTE_PEREF the "&e;" does. An end byte of '<' stops
// "ab<cd" before the '<', giving "ab".
TEST(DtdDecoder, ReferencesEndBytesAndArguments) {
    DtdRun run("<x/>");
    run.rec.add("e", XML_INTERNAL_GENERAL_ENTITY, "E");
    run.rec.add("p", XML_INTERNAL_PARAMETER_ENTITY, "P");
    run.rec.add("ext", XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, nullptr, "ext.xml");
    // In the last row the literal is split before "E" because E is a hexadecimal digit and would
    // otherwise be taken into the \xA9 escape.
    const struct {
        const char *in;
        int what;
        xmlChar end;
        const char *out;
    } cases[] = {
        {"a&e;%p;&#x41;&#66;&lt;", XML_SUBSTITUTE_BOTH, 0, "aEPAB<"},
        {"a&e;%p;", XML_SUBSTITUTE_REF, 0, "aE%p;"},
        {"a&e;%p;", XML_SUBSTITUTE_PEREF, 0, "a&e;P"},
        {"a&e;%p;", XML_SUBSTITUTE_NONE, 0, "a&e;%p;"},
        {"x&ext;y", XML_SUBSTITUTE_REF, 0, "x&ext;y"},  // not loaded: kept as written
        {"ab<cd", XML_SUBSTITUTE_REF, '<', "ab"},
        {"\xC3\xA9&e;", XML_SUBSTITUTE_REF, 0, "\xC3\xA9" "E"},
    };
    for (const auto &c : cases) {
        xmlChar *out = xmlStringDecodeEntities(run.ctxt, X(c.in), c.what, c.end, 0, 0);
        EXPECT_EQ(dtdtest::str(out), c.out) << c.in;
        xmlFree(out);
    }
    // The length 5 ends right after "&e;", so "cd" is left out though the string goes on.
    xmlChar *part = xmlStringLenDecodeEntities(run.ctxt, X("ab&e;cd"), 5, XML_SUBSTITUTE_REF, 0, 0, 0);
    EXPECT_EQ(dtdtest::str(part), "abE");
    xmlFree(part);
    // A negative length, a null string and a null context each give null, with no text to free.
    EXPECT_EQ(xmlStringLenDecodeEntities(run.ctxt, X("a"), -1, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(xmlStringDecodeEntities(run.ctxt, nullptr, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(xmlStringDecodeEntities(nullptr, X("a"), 1, 0, 0, 0), nullptr);
}

// Each row breaks one rule of a reference. 0 is no XML character, 0x110000 is one past the last
// code point 0x10FFFF, and the 'a' in "&#12a;" is no decimal digit. In "&e" the entity exists, so
// the missing ';' is the sole fault.
TEST(DtdDecoder, FaultsOfReferences) {
    const struct {
        const char *in;
        const char *report;
    } cases[] = {
        {"&#0;", "err(1,9,xmlParseStringCharRef: invalid xmlChar value 0)"},
        {"&#x110000;", "err(1,9,xmlParseStringCharRef: character reference out of bounds)"},
        {"&#12a;", "err(1,7,CharRef: invalid decimal value)"},
        {"&undefined;", "err(1,26,Entity 'undefined' not defined)"},
        {"&;", "err(1,68,xmlParseStringEntityRef: no name)"},
        {"&e", "err(1,23,EntityRef: expecting ';')"},
    };
    for (const auto &c : cases) {
        DtdRun run("<x/>");
        run.rec.add("e", XML_INTERNAL_GENERAL_ENTITY, "E");
        xmlChar *out = xmlStringDecodeEntities(run.ctxt, X(c.in), XML_SUBSTITUTE_REF, 0, 0, 0);
        // Must be an ASSERT: front() on an empty vector is undefined. Only the first report is
        // compared, which leaves room for others that follow from it.
        ASSERT_FALSE(run.rec.log.empty()) << c.in;
        EXPECT_EQ(run.rec.log.front(), c.report) << c.in;
        xmlFree(out);
    }
}

// Entity values decoded while a DTD is read run the amplification guard:
// parameter entities that multiply their text stop the parser with 89.
TEST(DtdEntityValues, AmplificationGuardStopsTheSubset) {
    // Parameter entities are replaced as each value is declared, so the text grows one declaration
    // at a time: l1 holds 30 bytes, l2 300, and l8 would need 300,000,000, past kMaxRequest. The
    // guard has to stop the subset before that.
    std::string dtd = "<!ENTITY % l0 'lol'>\n";
    for (int i = 1; i <= 9; i++) {
        dtd += "<!ENTITY % l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; j++) dtd += "%l" + std::to_string(i - 1) + ";";
        dtd += "'>\n";
    }
    // A marker behind the chain: if its declaration were logged, the parser would have gone on
    // after the report.
    dtd += "<!ENTITY after 'x'>\n";
    // The cast gives both elements the type int. A braced list in a range-for needs one common
    // type, and XML_PARSE_NOENT is an enumerator.
    for (int options : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        DtdRun run(dtd, options);
        testsupport::FailPolicy policy;
        policy.failAbove = kMaxRequest;
        testsupport::FailingAllocator alloc(policy);
        // Read as an external subset because XML allows parameter entity references inside a
        // declaration there, but not in the internal subset.
        run.externalSubset();
        EXPECT_FALSE(alloc.triggered());
        EXPECT_TRUE(logHas(run.rec.log, kAmplified));
        EXPECT_TRUE(run.halted());
        EXPECT_FALSE(logHas(run.rec.log, "entityDecl(after,1,NULL,NULL,x)"));
    }
}

// One value of 3000 references to 20,000 bytes each would grow to 60,000,000 bytes, above the
// 50,331,648 of kMaxRequest, with no nesting at all.
TEST(DtdEntityValues, QuadraticBlowUpStopsTheSubset) {
    std::string dtd = "<!ENTITY % big '" + std::string(20000, 'b') + "'>\n<!ENTITY e '";
    for (int i = 0; i < 3000; i++) dtd += "%big;";
    dtd += "'>\n";
    DtdRun run(dtd);
    testsupport::FailPolicy policy;
    policy.failAbove = kMaxRequest;
    testsupport::FailingAllocator alloc(policy);
    run.externalSubset();
    EXPECT_FALSE(alloc.triggered());
    EXPECT_TRUE(logHas(run.rec.log, kAmplified));
    EXPECT_TRUE(run.halted());
}

// A parameter entity whose text names itself is caught when its input is
// pushed again.
TEST(DtdEntityValues, SelfReferencingParameterEntity) {
    // &#37; is the character reference for '%'. It is resolved when the value is stored, so p
    // holds "%p;", as the log shows, and names itself only once %p; is read as input. Comparing
    // the whole log also proves that `after` was not declared.
    DtdRun run("<!DOCTYPE d [<!ENTITY % p '&#37;p;'> %p; <!ENTITY after 'x'>]>");
    run.doctype();
    EXPECT_EQ(run.rec.log,
              (std::vector<std::string>{"internalSubset(d,NULL,NULL)", "entityDecl(p,4,NULL,NULL,%p;)",
                                        "err(1,89,Detected an entity reference loop)"}));
    EXPECT_TRUE(run.halted());
}

class TempFile {
public:
    explicit TempFile(const std::string &content) {
        char tmpl[] = "/tmp/dtdp-entity-XXXXXX";
        // mkstemp creates the file and writes its final name over the X's, so the template has to
        // be a writable array and path can be set only afterwards.
        int fd = mkstemp(tmpl);
        path = tmpl;
        FILE *f = fdopen(fd, "wb");
        fwrite(content.data(), 1, content.size(), f);
        // Closes the descriptor too, since fdopen handed it to the stream, and flushes the text
        // before a test opens the file by name.
        fclose(f);
    }
    // The file lasts as long as the object, so a TempFile has to be declared in the scope of the
    // parses that read it.
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// The length counts bytes, not characters: 7 for "loaded ", 2 for the accented letter and 5 for "
// text" make 14. inputNr back at 1 shows that the input opened for the file was popped again, and
// sizeentities must grow so that loaded text is counted.
TEST(DtdLoadEntityContent, ReadsTheTextIntoTheRecord) {
    TempFile file("loaded \xC3\xA9 text");
    DtdRun run("<x/>");
    dtdtest::Entity *ent =
        run.rec.add("ext", XML_EXTERNAL_PARAMETER_ENTITY, nullptr, nullptr, file.path.c_str());
    const unsigned long before = run.ctxt->sizeentities;
    ASSERT_EQ(xmlLoadEntityContent(run.ctxt, &ent->rec), 0);
    EXPECT_EQ(dtdtest::str(ent->rec.content), "loaded \xC3\xA9 text");
    EXPECT_EQ(ent->rec.length, 14);
    EXPECT_EQ(run.ctxt->inputNr, 1);
    EXPECT_GT(run.ctxt->sizeentities, before);

    // A value naming it, with loading asked for, gets its text.
    DtdRun noent("<!ENTITY e 'a%ext;b'>", XML_PARSE_NOENT);
    // This record belongs to another run and starts without content, so the text in the value can
    // only come from a load made while the value is decoded.
    noent.rec.add("ext", XML_EXTERNAL_PARAMETER_ENTITY, nullptr, nullptr, file.path.c_str());
    noent.externalSubset();
    EXPECT_TRUE(logHas(noent.rec.log, "entityDecl(e,1,NULL,NULL,aloaded \xC3\xA9 textb)"));
}

// An internal entity has no file to load and is refused as a wrong argument. For the external one,
// the forbidden byte 1 makes the load fail, and the record must stay without content instead of
// keeping the "ab" before it.
TEST(DtdLoadEntityContent, Faults) {
    DtdRun run("<x/>");
    dtdtest::Entity *internal = run.rec.add("i", XML_INTERNAL_GENERAL_ENTITY, "v");
    EXPECT_EQ(xmlLoadEntityContent(run.ctxt, &internal->rec), -1);
    EXPECT_EQ(run.rec.log.front(), "err(1,1,xmlLoadEntityContent parameter error)");

    // The literal is split so that "cd", being hexadecimal digits, does not become part of the
    // \x01 escape.
    TempFile bad(std::string("ab\x01" "cd", 5));
    DtdRun run2("<x/>");
    dtdtest::Entity *ent =
        run2.rec.add("ext", XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, nullptr, bad.path.c_str());
    EXPECT_EQ(xmlLoadEntityContent(run2.ctxt, &ent->rec), -1);
    EXPECT_TRUE(logHas(run2.rec.log, "err(1,9,xmlLoadEntityContent: invalid char value 1)"));
    EXPECT_EQ(ent->rec.content, nullptr);
}

}  // namespace

namespace {

// An undefined entity is fatal where nothing else could declare it: in a
// standalone document, or without an external subset and parameter
// entities; elsewhere it is a plain error (general) or a warning that
// clears the valid flag (parameter).
TEST(DtdDecoder, UndefinedEntitiesAndStandalone) {
    // The second and third rows show that either flag, hasExternal or hasPErefs, is enough to
    // soften the report. The rows with standalone 1 show that it outweighs both. Only the softened
    // parameter entity row clears valid.
    const struct {
        int standalone, hasExternal, hasPErefs;
        const char *in;
        int what;
        int level;  // of the report
        int code;
        int valid;  // the valid flag afterwards
    } cases[] = {
        {-1, 0, 0, "&u;", XML_SUBSTITUTE_REF, XML_ERR_FATAL, 26, 1},
        {-1, 1, 0, "&u;", XML_SUBSTITUTE_REF, XML_ERR_ERROR, 27, 1},
        {-1, 0, 1, "&u;", XML_SUBSTITUTE_REF, XML_ERR_ERROR, 27, 1},
        {1, 1, 1, "&u;", XML_SUBSTITUTE_REF, XML_ERR_FATAL, 26, 1},
        {-1, 0, 0, "%u;", XML_SUBSTITUTE_PEREF, XML_ERR_FATAL, 26, 1},
        {-1, 1, 0, "%u;", XML_SUBSTITUTE_PEREF, XML_ERR_WARNING, 27, 0},
        {1, 1, 0, "%u;", XML_SUBSTITUTE_PEREF, XML_ERR_FATAL, 26, 1},
    };
    for (const auto &c : cases) {
        DtdRun run("<x/>");
        int seen[2] = {-1, -1};  // level and code of the last report
        // Takes the recorder's place for one call to get the level as a number. The lambda
        // captures nothing, as it has to convert to a plain function pointer, and reaches seen
        // through the context argument.
        xmlSetStructuredErrorFunc(seen, [](void *ctx, xmlError *e) {
            auto *out = static_cast<int *>(ctx);
            out[0] = e->level;
            out[1] = e->code;
        });
        // Set by hand, because the context only holds "<x/>" and no DOCTYPE is parsed that would
        // set them.
        run.ctxt->standalone = c.standalone;
        run.ctxt->hasExternalSubset = c.hasExternal;
        run.ctxt->hasPErefs = c.hasPErefs;
        xmlChar *out = xmlStringDecodeEntities(run.ctxt, X(c.in), c.what, 0, 0, 0);
        // The recorder goes back in before seen leaves scope, so no later report is written
        // through a dead pointer.
        xmlSetStructuredErrorFunc(&run.rec, dtdtest::Recorder::report);
        const int level = seen[0];
        const int code = seen[1];
        EXPECT_EQ(level, c.level) << c.in << " standalone " << c.standalone;
        EXPECT_EQ(code, c.code) << c.in << " standalone " << c.standalone;
        EXPECT_EQ(run.ctxt->valid, c.valid) << c.in;
        // Only a fatal report makes the document not well-formed, whereas the ones with code 27
        // leave the flag at 1.
        EXPECT_EQ(run.ctxt->wellFormed, c.level == XML_ERR_FATAL ? 0 : 1) << c.in;
        // Nothing is substituted for the unknown reference.
        EXPECT_EQ(dtdtest::str(out), "") << c.in;
        xmlFree(out);
    }
}

}  // namespace

namespace {

// The length bounds every reference: one cut by it is not completed from
// the bytes after it (the sanitizer build sees any read past them).
TEST(DtdDecoder, LengthBoundsReferences) {
    DtdRun run("<x/>");
    run.rec.add("e", XML_INTERNAL_GENERAL_ENTITY, "E");
    const std::string text = "ab&#x41;&e;";
    // The cuts leave "ab&", "ab&#x", "ab&#x41;&" and "ab&#x41;&e": a reference broken after its
    // first byte, inside the number, at the start of the second one, and just before its ';'.
    for (size_t cut : {size_t{3}, size_t{5}, size_t{9}, size_t{10}}) {
        // A copy of exactly cut bytes with no terminator, so that reading even one byte more
        // leaves the allocation. The results are only freed, as the reads are what matters here.
        std::vector<xmlChar> exact(text.begin(), text.begin() + static_cast<long>(cut));
        xmlChar *out = xmlStringLenDecodeEntities(run.ctxt, exact.data(), static_cast<int>(cut),
                                                  XML_SUBSTITUTE_REF, 0, 0, 0);
        xmlFree(out);
    }
    xmlChar *whole = xmlStringLenDecodeEntities(run.ctxt, X(text.c_str()),
                                                static_cast<int>(text.size()), XML_SUBSTITUTE_REF,
                                                0, 0, 0);
    EXPECT_EQ(dtdtest::str(whole), "abAE");
    xmlFree(whole);
}

}  // namespace
