// Regular expressions and automata: compiling and matching typical schema
// patterns, and pushing tokens through content-model automata.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <ostrel2/automata.h>
#include <ostrel2/regexp.h>

#include "bench/contender.h"

#if OSTREL2_HAVE_PCRE2
// Has to be defined before pcre2.h is included: the header uses it to map generic names such as
// pcre2_match to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace {

// Measures the regular expression engine in three settings: compiling and running single patterns,
// stepping content-model automata token by token, and matching generated subjects in turn with
// PCRE2. Each benchmark picks its case by an index or size argument. What is not being measured,
// such as subjects and token lists, is prepared before the timed loop. In the PCRE2 comparison
// both engines see the same subjects, and their match totals must agree or the run is marked as an
// error.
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
        // Freeing inside the loop keeps memory flat over many iterations, so the reported time is
        // compile plus free.
        xmlRegFreeRegexp(re);
    }
    state.SetLabel(c.pattern);
}
// The range is inclusive: 0 to 6 covers the seven rows of kPatterns. A new row needs a higher
// upper bound to be run.
BENCHMARK(BM_Compile)->DenseRange(0, 6);

void BM_Match(benchmark::State &state) {
    const PatternCase &c = kPatterns[state.range(0)];
    xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
    // Length in bytes, not characters, since the rate below is given in bytes per second.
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
    // The shape is start -head-> loop -foot-> end, with `width` transitions from loop back to
    // itself. Only end is final, so a sequence without "foot" is not accepted.
    xmlAutomataPtr am = xmlNewAutomata();
    if (counted) xmlAutomataNewCounter(am, 0, 1);
    xmlAutomataStatePtr start = xmlAutomataGetInitState(am);
    // A null target asks for a new state, which is returned; the choice below passes `loop` as
    // both ends to stay in place.
    xmlAutomataStatePtr loop = xmlAutomataNewTransition(am, start, nullptr, X("head"), nullptr);
    for (int i = 0; i < width; i++) {
        std::string name = "elem" + std::to_string(i);
        xmlAutomataNewTransition(am, loop, loop, X(name.c_str()), nullptr);
    }
    xmlAutomataStatePtr end = xmlAutomataNewTransition(am, loop, nullptr, X("foot"), nullptr);
    xmlAutomataSetFinalState(am, end);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    // The compiled expression outlives the automaton it was built from, so the builder is released
    // here and the caller frees only the result.
    xmlFreeAutomata(am);
    return re;
}

void BM_PushContentModel(benchmark::State &state) {
    int width = static_cast<int>(state.range(0));
    bool counted = state.range(1) != 0;
    xmlRegexpPtr re = buildContentModel(width, counted);
    std::vector<std::string> tokens;
    // Steps of 7 through the names: for width 4 the order is elem0, elem3, elem2, elem1, then
    // again. As 7 shares no factor with 4, 32 or 256, every name gets used; a width divisible by 7
    // would leave some out.
    for (int i = 0; i < 1000; i++) tokens.push_back("elem" + std::to_string((i * 7) % width));
    for (auto _ : state) {
        // An execution context holds the state of one run, so each iteration needs a fresh one,
        // while the compiled expression is reused.
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
        xmlRegExecPushString(exec, X("head"), nullptr);
        for (const std::string &t : tokens)
            xmlRegExecPushString(exec, X(t.c_str()), nullptr);
        xmlRegExecPushString(exec, X("foot"), nullptr);
        // A null token marks the end of the input and yields the final verdict on the whole
        // sequence.
        benchmark::DoNotOptimize(xmlRegExecPushString(exec, nullptr, nullptr));
        xmlRegFreeExecCtxt(exec);
    }
    // The 3 extra pushes are "head", "foot" and the closing null, giving 1003 items per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (tokens.size() + 3)));
    state.SetLabel(counted ? "regular form" : "compact form");
    xmlRegFreeRegexp(re);
}
// Runs the full product of three widths and both forms, six benchmarks in all.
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

// --- side by side with PCRE2 ---------------------------------------------
//
// Whole-string matching of typical schema patterns over the same generated
// subjects, ours and PCRE2's (non-JIT pcre2_match on the pattern anchored at
// both ends, UTF and Unicode properties on) timed in turn within each
// iteration. The counters give each engine's throughput and the ratio of
// our time to PCRE2's (below 1: faster).

struct PeerCase {
    const char *name;
    const char *pattern;
    // Takes the seed by reference and advances it, so successive calls give different subjects.
    std::string (*subject)(std::uint32_t &seed);
};

// A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. The low bits of
// such a generator repeat quickly, so the lowest 8 are dropped; results lie between 0 and 2^24 -
// 1.
std::uint32_t nextRandom(std::uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

std::string digits(std::uint32_t &seed, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>('0' + nextRandom(seed) % 10);
    return s;
}

std::string letters(std::uint32_t &seed, int n, const char *set) {
    std::string s;
    size_t len = std::char_traits<char>::length(set);
    for (int i = 0; i < n; i++) s += set[nextRandom(seed) % len];
    return s;
}

// One subject in eight does not match, as a validator meets them.
bool spoilt(std::uint32_t &seed) { return nextRandom(seed) % 8 == 0; }

std::string codeSubject(std::uint32_t &seed) {
    std::string s = letters(seed, 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") + digits(seed, 4);
    // A lowercase 'x' fits neither [A-Z] nor [0-9], so the match fails wherever it lands. The
    // length stays 6.
    if (spoilt(seed)) s[nextRandom(seed) % s.size()] = 'x';
    return s;
}

std::string dateSubject(std::uint32_t &seed) {
    std::string s = digits(seed, 4) + "-" + digits(seed, 2) + "-" + digits(seed, 2);
    // Replaces the first hyphen, at index 4 after the four digits. The digits are not held to real
    // months or days, as the pattern checks only the shape.
    if (spoilt(seed)) s[4] = '/';
    return s;
}

std::string mailSubject(std::uint32_t &seed) {
    const char *local = "abcdefghijklmnopqrstuvwxyz0123456789._";
    // Gives 3 to 14 characters before the '@', then 4 to 11 letters, a dot and 2 to 4 letters.
    std::string s = letters(seed, 3 + static_cast<int>(nextRandom(seed) % 12), local) + "@" +
                    letters(seed, 4 + static_cast<int>(nextRandom(seed) % 8),
                            "abcdefghijklmnopqrstuvwxyz") +
                    "." + letters(seed, 2 + static_cast<int>(nextRandom(seed) % 3), "abcdefghij");
    // The pattern must end in letters, so a trailing "!" makes the whole-string match fail only at
    // the very end.
    if (spoilt(seed)) s += "!";
    return s;
}

// Words of Latin, accented Latin, Greek, Cyrillic, CJK and Hangul letters.
std::string wordSubject(std::uint32_t &seed) {
    static const char *const kPieces[] = {
        "a", "b", "e", "z", "\xC3\xA9", "\xC3\xB1", "\xCE\xB1", "\xCE\xA9",
        "\xD0\x96", "\xD0\xB4", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xED\x95\x9C",
        "\xEA\xB5\xAD",
    };
    std::string s;
    // Picks 8 to 31 pieces. They differ in byte length, so the byte size of a subject is not its
    // letter count.
    int n = 8 + static_cast<int>(nextRandom(seed) % 24);
    for (int i = 0; i < n; i++) s += kPieces[nextRandom(seed) % (sizeof kPieces / sizeof kPieces[0])];
    // A digit is not in \p{L}, so the subject fails at its last character.
    if (spoilt(seed)) s += "1";
    return s;
}

const PeerCase kPeerCases[] = {
    {"code", "[A-Z]{2}[0-9]{4}", codeSubject},
    {"date", "\\d{4}-\\d{2}-\\d{2}", dateSubject},
    {"email", "[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}", mailSubject},
    {"letters", "\\p{L}+", wordSubject},
};

void BM_MatchBesidePcre2(benchmark::State &state) {
    const PeerCase &c = kPeerCases[state.range(0)];
    // A fixed start value, so repeated runs of the same build work on the same 256 subjects.
    std::uint32_t seed = 20261226;
    std::vector<std::string> subjects;
    size_t bytes = 0;
    for (int i = 0; i < 256; i++) {
        subjects.push_back(c.subject(seed));
        bytes += subjects.back().size();
    }
    xmlRegexpPtr re = xmlRegexpCompile(X(c.pattern));
    if (re == nullptr) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    benchrun::Contender ours, peer;
    long oursMatches = 0;
#if OSTREL2_HAVE_PCRE2
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    // xmlRegexpExec matches the whole string while pcre2_match searches, hence the anchors. The
    // (?:...) group makes them apply to the entire pattern even if it has a top-level choice. `$`
    // would also match before a final newline, but no generator emits one.
    std::string anchored = std::string("^(?:") + c.pattern + ")$";
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(anchored.c_str()),
                                     PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                                     &err, &errOffset, nullptr);
    // Sized for this pattern and reused for every subject, so no match data is allocated in the
    // timed part.
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(code, nullptr);
    long peerMatches = 0;
#endif
    for (auto _ : state) {
        ours.start();
        for (const std::string &s : subjects)
            oursMatches += xmlRegexpExec(re, X(s.c_str())) == 1;
        ours.stop();
#if OSTREL2_HAVE_PCRE2
        peer.start();
        for (const std::string &s : subjects)
            peerMatches += pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(),
                                       0, 0, md, nullptr) >= 0;
        peer.stop();
#endif
    }
    // Bytes of one pass over the subjects times the passes made; every rate and per-byte figure
    // below divides by or into this.
    double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.counters["ours_MB/s"] = total / ours.seconds() / 1e6;
    const bool counted = benchrun::InstructionCounter::instance().available();
    if (counted) state.counters["ours_instr/B"] = static_cast<double>(ours.instructions()) / total;
#if OSTREL2_HAVE_PCRE2
    state.counters["pcre2_MB/s"] = total / peer.seconds() / 1e6;
    // Both engines handled the same bytes, so the ratio of times needs no scaling: 2 s against 4 s
    // gives 0.5.
    state.counters["ratio"] = ours.seconds() / peer.seconds();
    if (counted) state.counters["pcre2_instr/B"] = static_cast<double>(peer.instructions()) / total;
    benchrun::reportCountRatios(state, ours, peer);
    // Both engines must give the same answers for the figures to compare.
    if (oursMatches != peerMatches) state.SkipWithError("the engines disagree");
    pcre2_match_data_free(md);
    pcre2_code_free(code);
#endif
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.SetLabel(std::string(c.name) + " " + c.pattern);
    benchmark::DoNotOptimize(oursMatches);
    xmlRegFreeRegexp(re);
}
BENCHMARK(BM_MatchBesidePcre2)->DenseRange(0, 3);

}  // namespace
