// XPath compilation of a generated corpus of typical expressions (paths
// with predicates, unions, function calls, literals, namespaced names),
// compiled one after another and freed. pugixml, when present, compiles the
// same corpus into pugi::xpath_query objects in the same run, the two sides
// interleaved round by round; reported in expressions per second with the
// ratio (ours / pugixml, above 1 means faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// A fixed pseudo-random sequence, so that every run compiles the same text.
struct Rng {
    unsigned long long state = 0x9E3779B97F4A7C15ull;
    unsigned next(unsigned n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 31 bits and reduces them to 0 .. n-1; n must not be zero.
        return static_cast<unsigned>((state >> 33) % n);
    }
};

// Builds the expressions from small lambdas that share one generator. Every draw advances it, so
// adding or removing one changes all the text that follows. Nothing is evaluated, so the names
// need not exist in a document, nor the prefixes be bound.
std::vector<std::string> makeCorpus(size_t count) {
    static const char *const kNames[] = {"item", "title", "p:entry", "section", "q:author",
                                         "price", "para", "p:id", "chapter", "name"};
    // Three of the nine entries are empty, so about a third of the steps use the implicit child
    // axis. The bounds passed to next() must match the array lengths.
    static const char *const kAxes[] = {"", "", "", "child::", "descendant::", "ancestor::",
                                        "following-sibling::", "self::", "parent::"};
    static const char *const kFunctions[] = {"count", "sum", "string-length", "normalize-space",
                                             "contains", "starts-with", "concat"};
    Rng rng;
    auto name = [&] { return std::string(kNames[rng.next(10)]); };
    auto step = [&] {
        std::string s = kAxes[rng.next(9)];
        // Values 2 to 5 all reach the default, so about two steps in three carry a name.
        switch (rng.next(6)) {
        case 0: s += "*"; break;
        case 1: s += "text()"; break;
        default: s += name(); break;
        }
        return s;
    };
    auto literal = [&] {
        // Gives either a number such as 417.5 or a quoted string such as 'price value'; no name
        // contains a quote that would end the string early.
        return rng.next(2) ? std::to_string(rng.next(1000)) + "." + std::to_string(rng.next(100))
                           : "'" + name() + " value'";
    };
    auto path = [&] {
        // The three beginnings are about equally likely: a third take "//", and the rest split
        // evenly between "/" and a relative path.
        std::string p = rng.next(3) == 0 ? "//" : rng.next(2) ? "/" : "";
        int steps = 1 + static_cast<int>(rng.next(4));
        for (int i = 0; i < steps; i++) {
            if (i > 0) p += rng.next(4) == 0 ? "//" : "/";
            p += step();
            switch (rng.next(5)) {
            // XPath positions start at 1, hence the 1 added to the draw.
            case 0: p += "[" + std::to_string(1 + rng.next(9)) + "]"; break;
            case 1: p += "[@" + name() + "=" + literal() + "]"; break;
            case 2: p += "[position() < last()]"; break;
            default: break;
            }
        }
        return p;
    };
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; i++) {
        std::string e;
        switch (rng.next(5)) {
        case 0: e = path() + " | " + path(); break;
        case 1: {
            const char *f = kFunctions[rng.next(7)];
            std::string fn = f;
            // These three need at least two arguments, while the others accept a single path. An
            // argument count that doesn't fit would make pugixml reject the expression.
            if (fn == "contains" || fn == "starts-with" || fn == "concat")
                e = fn + "(" + path() + ", " + literal() + ")";
            else
                e = fn + "(" + path() + ")";
            // Also valid after contains and starts-with, since XPath converts a boolean operand
            // for the comparison.
            if (rng.next(2)) e += " > " + literal();
            break;
        }
        case 2: e = path() + "[" + path() + " != " + literal() + " and @" + name() + "]"; break;
        // The parentheses make the position count over the whole node set; without them it would
        // apply to the last step only, once per parent context.
        case 3: e = "(" + path() + ")[" + std::to_string(1 + rng.next(5)) + "]/@" + name(); break;
        default: e = path(); break;
        }
        out.push_back(e);
    }
    return out;
}

const std::vector<std::string> &corpus() {
    static const std::vector<std::string> c = makeCorpus(2000);
    return c;
}

// glibc tidies freed small blocks at the next large allocation; pay for it
// inside the run that freed them.
void settle() {
    void *p = std::malloc(64 * 1024);
    // Keeps the compiler from removing the malloc and free as a pair without effect.
    benchmark::DoNotOptimize(p);
    std::free(p);
}

using Clock = std::chrono::steady_clock;

// Returns the seconds for one pass over the corpus, with the freeing and settle() inside the
// measured span.
double compileOurs(const std::vector<std::string> &c) {
    auto start = Clock::now();
    for (const std::string &e : c) {
        xmlXPathCompExprPtr comp = xmlXPathCompile(reinterpret_cast<const xmlChar *>(e.c_str()));
        // A rejected expression stops the run, because a failed compilation would still be counted
        // in the rate.
        if (comp == nullptr) std::abort();
        xmlXPathFreeCompExpr(comp);
    }
    settle();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

#ifdef OSTREL2_HAVE_PUGIXML
double compilePugi(const std::vector<std::string> &c) {
    auto start = Clock::now();
    for (const std::string &e : c) {
        // Destroyed at the end of each round of the loop, which matches the explicit free on our
        // side.
        pugi::xpath_query q(e.c_str());
        benchmark::DoNotOptimize(q);
    }
    settle();
    return std::chrono::duration<double>(Clock::now() - start).count();
}
#endif

void XPathCompile(benchmark::State &state) {
    const std::vector<std::string> &c = corpus();
    // Global setup is done here so that it doesn't fall into the first timed pass.
    xmlInitParser();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        double t = compileOurs(c);
        ours += t;
#ifdef OSTREL2_HAVE_PUGIXML
        peer += compilePugi(c);
#endif
        // The framework sees only our pass; the peer's time is kept for the counters.
        state.SetIterationTime(t);
    }
    // Expressions compiled per side: 2000 in the corpus over 10 iterations make 20,000, and with
    // 0.05 s in total the rate is 400,000 per second.
    double n = static_cast<double>(c.size()) * static_cast<double>(state.iterations());
    state.counters["ours_expr_per_s"] = n / ours;
#ifdef OSTREL2_HAVE_PUGIXML
    state.counters["pugixml_expr_per_s"] = n / peer;
    // The expression count is the same on both sides and cancels out, so dividing the times equals
    // dividing the rates.
    state.counters["ratio"] = peer / ours;
#endif
    state.SetItemsProcessed(static_cast<int64_t>(n));
}

BENCHMARK(XPathCompile)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
