// Hostile inputs at growing sizes, each parsed once per iteration: long
// ATTLIST enumerations and NOTATION lists, content models that are long
// sequences of optional particles or wide choices (with validation, so the
// model is compiled and its determinism checked), and HTML with deep
// nesting followed by as many unmatched end tags. Reports the input size
// and the time and user-space instructions per input byte: linear work
// keeps both flat as n grows.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <string>

#include "bench/contender.h"

namespace {

enum Case : int {
    kEnumeration,     // <!ATTLIST r a (v0|v1|...) #IMPLIED>
    kNotation,        // <!ATTLIST r a NOTATION (n0|n1|...) #IMPLIED>
    kOptionalSeq,     // <!ELEMENT r (a?,a?,...)>, validating
    kOptionalChoice,  // <!ELEMENT r ((a|b)?,(a|b)?,...,c)>, validating
    kWideChoice,      // <!ELEMENT r (e0|e1|...)*>, validating
    kHtmlUnmatched,   // n <div>, then n </span>, HTML_PARSE_HUGE
    kDistinctSeq,     // <!ELEMENT r (a0?,a1?,...)>, validating: deterministic,
                      // its closed automaton would hold n * n / 2 transitions
};

const char *const kNames[] = {"enumeration", "notation", "optional_seq",
                              "optional_choice", "wide_choice", "html_unmatched",
                              "distinct_seq"};

std::string makeInput(Case c, int n) {
    std::string s;
    auto list = [&](const char *prefix, const char *sep, const char *item) {
        for (int i = 0; i < n; i++) {
            if (i > 0) s += sep;
            s += prefix;
            if (item == nullptr) s += std::to_string(i);
            else s += item;
        }
    };
    switch (c) {
    case kEnumeration:
        s = "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a (";
        list("v", "|", nullptr);
        s += ") #IMPLIED>]><r a='v1'/>";
        break;
    case kNotation:
        s = "<!DOCTYPE r [<!ELEMENT r EMPTY><!NOTATION n1 SYSTEM 'n'><!ATTLIST r a NOTATION (";
        list("n", "|", nullptr);
        s += ") #IMPLIED>]><r a='n1'/>";
        break;
    case kOptionalSeq:
        s = "<!DOCTYPE r [<!ELEMENT a EMPTY><!ELEMENT r (";
        list("", ",", "a?");
        s += ")>]><r><a/></r>";
        break;
    case kOptionalChoice:
        s = "<!DOCTYPE r [<!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT c EMPTY><!ELEMENT r (";
        list("", ",", "(a|b)?");
        s += ",c)>]><r><a/><c/></r>";
        break;
    case kWideChoice:
        s = "<!DOCTYPE r [<!ELEMENT e1 EMPTY><!ELEMENT r (";
        list("e", "|", nullptr);
        s += ")*>]><r><e1/><e1/></r>";
        break;
    case kDistinctSeq:
        s = "<!DOCTYPE r [<!ELEMENT a1 EMPTY><!ELEMENT r (";
        for (int i = 0; i < n; i++) s += (i > 0 ? ",a" : "a") + std::to_string(i) + "?";
        s += ")>]><r><a1/></r>";
        break;
    case kHtmlUnmatched:
        s = "<html><body>";
        for (int i = 0; i < n; i++) s += "<div>";
        for (int i = 0; i < n; i++) s += "</span>";
        s += "</body></html>";
        break;
    }
    return s;
}

void quiet(void *, xmlError *) {}

void BM_Hostile(benchmark::State &state) {
    const auto c = static_cast<Case>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::string doc = makeInput(c, n);
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, quiet);
    benchrun::Contender ours;
    for (auto _ : state) {
        ours.start();
        xmlDoc *tree = nullptr;
        if (c == kHtmlUnmatched)
            tree = htmlReadMemory(doc.data(), static_cast<int>(doc.size()), "h.html", nullptr,
                                  HTML_PARSE_HUGE);
        else
            tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "h.xml", nullptr,
                                 c >= kOptionalSeq ? XML_PARSE_DTDVALID : 0);
        if (tree == nullptr) state.SkipWithError("no tree");
        xmlFreeDoc(tree);
        ours.stop();
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    const double bytes = static_cast<double>(doc.size());
    const double runs = static_cast<double>(ours.runs());
    state.counters["n"] = n;
    state.counters["bytes"] = bytes;
    state.counters["ns/B"] = ours.seconds() * 1e9 / (bytes * runs);
    if (benchrun::InstructionCounter::instance().available())
        state.counters["instr/B"] = static_cast<double>(ours.instructions()) / (bytes * runs);
    state.SetLabel(kNames[c]);
}

BENCHMARK(BM_Hostile)
    ->ArgNames({"case", "n"})
    ->ArgsProduct({{kEnumeration, kNotation, kOptionalSeq, kOptionalChoice, kWideChoice,
                    kHtmlUnmatched, kDistinctSeq},
                   {1000, 3000, 10000, 30000, 100000, 300000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
