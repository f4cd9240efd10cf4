// Regular expressions and automata: compiling and matching typical schema
// patterns, and pushing tokens through content-model automata.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <ostrel2/automata.h>
#include <ostrel2/regexp.h>

namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

struct PatternCase {
    const char *pattern;
    const char *subject;
};

// Pattern facets as schemas write them.
const PatternCase kPatterns[] = {
    {"[0-9]{5}(-[0-9]{4})?", "12345-6789"},
    {"[A-Z]{2}\\d{6}", "AB123456"},
    {"\\p{Lu}\\p{Ll}+( \\p{Lu}\\p{Ll}+)*", "Grace Brewster Murray Hopper"},
    {"[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}", "someone.else@example.org"},
    {"(\\d{1,3}\\.){3}\\d{1,3}", "192.168.100.254"},
    {"\\i\\c*", "xsd:complexType"},
    {"[\\p{IsBasicLatin}-[\\d]]*", "no digits here, only letters and marks"},
};

void BM_Compile(benchmark::State &state) {
    const PatternCase &c = kPatterns[state.range(0)];
    for (auto _ : state) {
        xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
        benchmark::DoNotOptimize(re);
        xmlRegFreeRegexp(re);
    }
    state.SetLabel(c.pattern);
}
BENCHMARK(BM_Compile)->DenseRange(0, 6);

void BM_Match(benchmark::State &state) {
    const PatternCase &c = kPatterns[state.range(0)];
    xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
    size_t bytes = std::string(c.subject).size();
    for (auto _ : state) benchmark::DoNotOptimize(xmlRegexpExec(re, X(c.subject)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetLabel(c.pattern);
    xmlRegFreeRegexp(re);
}
BENCHMARK(BM_Match)->DenseRange(0, 6);

// A content model like (head, (p | ul | table | div)*, foot): one choice of
// `width` element names repeated, built as a DTD validator builds it.
// `counted` adds a counter, which keeps the expression in the regular form.
xmlRegexpPtr buildContentModel(int width, bool counted) {
    xmlAutomataPtr am = xmlNewAutomata();
    if (counted) xmlAutomataNewCounter(am, 0, 1);
    xmlAutomataStatePtr start = xmlAutomataGetInitState(am);
    xmlAutomataStatePtr loop = xmlAutomataNewTransition(am, start, nullptr, X("head"), nullptr);
    for (int i = 0; i < width; i++) {
        std::string name = "elem" + std::to_string(i);
        xmlAutomataNewTransition(am, loop, loop, X(name.c_str()), nullptr);
    }
    xmlAutomataStatePtr end = xmlAutomataNewTransition(am, loop, nullptr, X("foot"), nullptr);
    xmlAutomataSetFinalState(am, end);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
    return re;
}

void BM_PushContentModel(benchmark::State &state) {
    int width = static_cast<int>(state.range(0));
    bool counted = state.range(1) != 0;
    xmlRegexpPtr re = buildContentModel(width, counted);
    std::vector<std::string> tokens;
    for (int i = 0; i < 1000; i++) tokens.push_back("elem" + std::to_string((i * 7) % width));
    for (auto _ : state) {
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
        xmlRegExecPushString(exec, X("head"), nullptr);
        for (const std::string &t : tokens)
            xmlRegExecPushString(exec, X(t.c_str()), nullptr);
        xmlRegExecPushString(exec, X("foot"), nullptr);
        benchmark::DoNotOptimize(xmlRegExecPushString(exec, nullptr, nullptr));
        xmlRegFreeExecCtxt(exec);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (tokens.size() + 3)));
    state.SetLabel(counted ? "regular form" : "compact form");
    xmlRegFreeRegexp(re);
}
BENCHMARK(BM_PushContentModel)->ArgsProduct({{4, 32, 256}, {0, 1}});

void BM_CompileContentModel(benchmark::State &state) {
    int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        xmlRegexpPtr re = buildContentModel(width, false);
        benchmark::DoNotOptimize(re);
        xmlRegFreeRegexp(re);
    }
}
BENCHMARK(BM_CompileContentModel)->Arg(32)->Arg(256);

}  // namespace
