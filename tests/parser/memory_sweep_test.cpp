// Failed allocations never lose content silently: with the n-th allocation
// refused, for every n, a parse gives no document, or a document flagged
// not well-formed with a memory error, or exactly the document an unfailed
// parse gives.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

#include "support/memory_checked.h"
#include "support/test_support.h"

namespace {

// The dump allocates memory of its own, so call this where no failing allocator is in force, as
// both uses in the sweep do.
std::string serialized(xmlDoc *doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string out = testsupport::S(mem);
    xmlFree(mem);
    return out;
}

// What one parse left: its document (kept only when it came back), the
// context's flags.
struct Outcome {
    // Whoever receives the Outcome owns this document: parse() frees the context and leaves the
    // document to its caller.
    xmlDoc *doc = nullptr;
    // These defaults are what comes back when the context itself could not be created. A
    // wellFormed of 1 therefore means something only when doc is not null.
    int wellFormed = 1;
    int errNo = 0;
    // Stays 0 in Read mode. In Push mode it holds the first nonzero code that xmlParseChunk
    // returned.
    int result = 0;
};

enum class Mode { Read, Push };

Outcome parse(Mode mode, const std::string &text, int options) {
    Outcome out;
    xmlParserCtxt *ctxt = nullptr;
    if (mode == Mode::Read) {
        ctxt = xmlNewParserCtxt();
        if (ctxt == nullptr) return out;
        out.doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                    nullptr, options);
    } else {
        ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "t.xml");
        if (ctxt == nullptr) return out;
        xmlCtxtUseOptions(ctxt, options);
        // Several chunks, so that text arrives in pieces.
        const int size = static_cast<int>(text.size());
        int at = 0;
        // Feeding stops at the first chunk that returns an error. The 76-byte entity text, for
        // example, goes in as four chunks of 17 bytes and one of 8, and the cut at byte 51
        // separates the blank after the first reference from "after".
        while (at < size && out.result == 0) {
            const int n = size - at < 17 ? size - at : 17;
            out.result = xmlParseChunk(ctxt, text.data() + at, n, 0);
            at += n;
        }
        // The terminating call is made even after a failed chunk, but its code is kept only if no
        // earlier chunk failed, so the first error is the one reported.
        const int last = xmlParseChunk(ctxt, nullptr, 0, 1);
        if (out.result == 0) out.result = last;
        out.doc = ctxt->myDoc;
        // Detaching the document leaves the Outcome as its one holder before the context goes
        // away.
        ctxt->myDoc = nullptr;
    }
    // The flags live in the context, so they have to be copied before it is freed.
    out.wellFormed = ctxt->wellFormed;
    out.errNo = ctxt->errNo;
    xmlFreeParserCtxt(ctxt);
    return out;
}

struct SweepCase {
    // Becomes part of the generated test name, so keep to letters, digits and underscores, and
    // keep it unique.
    const char *name;
    const char *text;
    int options;
};

const SweepCase kCases[] = {
    {"entity_text_merges",
     "<!DOCTYPE r [<!ENTITY e \"-entity-\">]><r>before &e; after<x/>tail &e; end</r>",
     XML_PARSE_NOENT},
    {"entity_refs_kept",
     "<!DOCTYPE r [<!ENTITY e \"-entity-\">]><r>before &e; after<x/>tail &e; end</r>", 0},
    {"namespaces_dtd_entities",
     "<?xml version='1.0' encoding='ISO-8859-1'?>\n"
     "<!DOCTYPE r [\n"
     "<!ELEMENT r ANY>\n"
     "<!ATTLIST r xmlns:p CDATA #FIXED 'urn:p' d CDATA 'dflt'>\n"
     "<!ENTITY t 'text &#38;amp; more'>\n"
     "<!ENTITY el '<p:em a=\"1\">in &t; side</p:em>tail'>\n"
     "]>\n"
     "<r xmlns='urn:d'>lead &t;&el; mid &el;<p:x p:y='v'>&#65;&#x42;<![CDATA[c]]>"
     "<!--c--><?pi d?></p:x>trail &t;</r>\n",
     XML_PARSE_NOENT | XML_PARSE_DTDATTR},
};

// WithParamInterface adds only the parameter; the test base class that GoogleTest requires has to
// come through MemoryChecked.
class ParserMemorySweep : public testsupport::MemoryChecked,
                          public ::testing::WithParamInterface<std::tuple<SweepCase, Mode>> {};

TEST_P(ParserMemorySweep, EveryRefusedAllocationFailsLoudlyOrChangesNothing) {
    const SweepCase &c = std::get<0>(GetParam());
    const Mode mode = std::get<1>(GetParam());
    std::string expected;
    {
        // The reference text comes from the same mode and options as the swept parses, so any
        // difference later is due to the refusal.
        Outcome clean = parse(mode, c.text, c.options);
        ASSERT_NE(clean.doc, nullptr);
        ASSERT_EQ(clean.wellFormed, 1);
        expected = serialized(clean.doc);
        xmlFreeDoc(clean.doc);
    }
    // No count of allocations is needed: n rises until a parse finishes without reaching the
    // refused one. That last, unrefused run goes through the same checks before the loop ends.
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        testsupport::ErrorCapture errors;
        Outcome out;
        bool triggered = false;
        {
            // The allocator is confined to this block so that the checks below can allocate
            // freely. Its triggered state has to be read before it is destroyed.
            testsupport::FailPolicy policy;
            policy.failAt = n;
            testsupport::FailingAllocator failing(policy);
            out = parse(mode, c.text, c.options);
            triggered = failing.triggered();
        }
        // Getting no document is an accepted outcome and needs no further check.
        if (out.doc != nullptr) {
            if (out.wellFormed) {
                // A document that claims to be well-formed must match to the byte, which is how a
                // silently dropped piece of text shows up.
                EXPECT_EQ(serialized(out.doc), expected);
            } else {
                EXPECT_NE(out.errNo, 0);
                EXPECT_FALSE(errors.reports.empty());
            }
            // The flag and the result agree in push mode.
            if (mode == Mode::Push && out.result != 0) {
                EXPECT_EQ(out.wellFormed, 0);
            }
            xmlFreeDoc(out.doc);
        }
        xmlResetLastError();
        if (!triggered) break;
        // Stops at the first n that breaks a rule, since the following ones would likely repeat
        // the same failure.
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserMemorySweep,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Mode::Read, Mode::Push)),
    [](const ::testing::TestParamInfo<std::tuple<SweepCase, Mode>> &info) {
        // Three cases by two modes give six tests, with endings such as entity_refs_kept_push.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Mode::Read ? "_read" : "_push");
    });

// The example that showed the fault: the second reallocation refused used to
// give a well-formed document whose text missed the entity's.
TEST(ParserMemoryLoss, RefusedTextGrowthIsAMemoryErrorNotAShorterText) {
    const char *text =
        "<!DOCTYPE r [<!ENTITY e \"-entity-\">]><r>before &e; after<x/>tail &e; end</r>";
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        testsupport::ErrorCapture errors;
        Outcome out;
        bool triggered = false;
        {
            testsupport::FailPolicy policy;
            policy.failAt = n;
            // Narrows the refusals to the reallocation hook, aiming the sweep at buffers that have
            // to grow.
            policy.hooks = testsupport::kReallocHook;
            testsupport::FailingAllocator failing(policy);
            out = parse(Mode::Push, text, XML_PARSE_NOENT);
            triggered = failing.triggered();
        }
        if (out.doc != nullptr) {
            if (out.wellFormed) {
                xmlNode *r = xmlDocGetRootElement(out.doc);
                ASSERT_NE(r, nullptr);
                xmlChar *content = xmlNodeGetContent(r);
                // The empty x element adds nothing to the content, so " after" and "tail " meet as
                // "aftertail".
                EXPECT_EQ(testsupport::S(content), "before -entity- aftertail -entity- end");
                xmlFree(content);
            } else {
                // Stricter than the sweep above, which accepts any nonzero code here.
                EXPECT_EQ(out.errNo, XML_ERR_NO_MEMORY);
            }
            xmlFreeDoc(out.doc);
        }
        // Placed outside the document check so that it also covers parses that gave no document.
        if (out.errNo == XML_ERR_NO_MEMORY) {
            EXPECT_EQ(out.wellFormed, 0);
        }
        xmlResetLastError();
        if (!triggered) break;
    }
}

}  // namespace
