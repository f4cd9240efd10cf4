// Built-in datatypes: a million lexical values of a realistic mix (decimal,
// integer, dateTime, duration, double, boolean, token, anyURI,
// base64Binary) from a generator of our own, each parsed into a typed
// value, turned into its canonical form and compared with the value before
// it; in the same run Xerces-C's built-in datatype validators validate,
// canonicalise and compare the same values. Values per second per type and
// for the whole mix, and the ratio.
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"

#ifdef OSTREL2_HAVE_XERCES
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/datatype/DatatypeValidator.hpp>
#include <xercesc/validators/datatype/DatatypeValidatorFactory.hpp>
#include <xercesc/validators/datatype/InvalidDatatypeValueException.hpp>
#include <xercesc/validators/schema/SchemaSymbols.hpp>
#endif

namespace {

// A type is an index from 0 to 8 throughout. kTypeNames, kShare, the cases in generate and the
// name table in XercesSide share that order, so a change to one has to be made in all of them.
constexpr int kTypes = 9;
constexpr int kValues = 1000000;
const char *const kTypeNames[kTypes] = {"decimal", "integer", "dateTime", "duration", "double",
                                        "boolean", "token",   "anyURI",   "base64Binary"};
// How often each type appears in the mix, out of 100.
constexpr int kShare[kTypes] = {16, 20, 14, 6, 12, 8, 12, 7, 5};

// Makes one valid lexical value of the given type, drawing all randomness from rng. Calls to num
// inside one argument list run in an unspecified order, so the same seed may give other values
// under another compiler.
std::string generate(int type, std::mt19937_64 &rng) {
    auto num = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    char buf[128];
    switch (type) {
    case 0:
        // The fraction is padded with zeros to a width of 1 to 4 but not cut: 7 at width 3 gives
        // 007, 1234 at width 1 stays 1234.
        std::snprintf(buf, sizeof buf, "%s%ld.%0*ld", num(0, 3) == 0 ? "-" : "", num(0, 99999999),
                      static_cast<int>(num(1, 4)), num(0, 9999));
        return buf;
    case 1:
        // The product reaches 2 * 10^12 in size, so this relies on a 64-bit long.
        std::snprintf(buf, sizeof buf, "%ld", num(-2000000000L, 2000000000L) * num(1, 1000));
        return buf;
    case 2: {
        static const char *zones[] = {"", "Z", "+01:00", "-05:30"};
        // Days stop at 28, which exists in every month, so no combination gives an invalid date.
        // One value in four has a fraction of a second, and one in four has no time zone.
        std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld%s%s", num(1970, 2030),
                      num(1, 12), num(1, 28), num(0, 23), num(0, 59), num(0, 59),
                      num(0, 3) == 0 ? ".5" : "", zones[num(0, 3)]);
        return buf;
    }
    case 3:
        // Every component is written even when it is zero, so the required minimum of one
        // component after P and after T is met.
        std::snprintf(buf, sizeof buf, "P%ldY%ldM%ldDT%ldH%ldM%ldS", num(0, 10), num(0, 11),
                      num(0, 30), num(0, 23), num(0, 59), num(0, 59));
        return buf;
    case 4:
        // Draws of -7, 42 and 5 give -7.0042e5.
        std::snprintf(buf, sizeof buf, "%ld.%04lde%ld", num(-999, 999), num(0, 9999), num(-30, 30));
        return buf;
    case 5: {
        // Four spellings of two values, so 1 and 0 have to change in the canonical form.
        static const char *b[] = {"true", "false", "1", "0"};
        return b[num(0, 3)];
    }
    case 6: {
        std::string s;
        long words = num(1, 4);
        for (long w = 0; w < words; w++) {
            // Spaces go only between words, so the token is already whitespace-collapsed.
            if (w) s += ' ';
            long len = num(3, 9);
            for (long i = 0; i < len; i++) s += static_cast<char>('a' + num(0, 25));
        }
        return s;
    }
    case 7:
        std::snprintf(buf, sizeof buf, "http://example%ld.org/path/%ld/item?id=%ld#s%ld",
                      num(0, 99), num(0, 9999), num(0, 99999), num(0, 9));
        return buf;
    default: {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        long groups = num(2, 12);
        std::string s;
        // Whole groups of four characters need no padding: 2 to 12 groups decode to 6 to 36 bytes.
        for (long i = 0; i < groups * 4; i++) s += alphabet[num(0, 63)];
        return s;
    }
    }
}

// Parallel vectors: types[i] is the type index of values[i].
struct Sample {
    std::vector<int> types;
    std::vector<std::string> values;
};

// The mix (type -1) or the values of one type out of it.
const Sample &sample(int only) {
    // Slots 0 to 8 hold one type each and the last slot holds the mix, so each value is stored
    // twice. Everything is filled on the first call and not changed afterwards, so returned
    // references stay valid.
    static std::array<Sample, kTypes + 1> samples;
    static bool made = false;
    if (!made) {
        std::mt19937_64 rng(0x5eed);
        std::uniform_int_distribution<int> pick(0, 99);
        for (int i = 0; i < kValues; i++) {
            // Walks the shares until p falls inside one. With p = 40, taking off 16 and then 20
            // leaves 4, below 14, so t is 2, dateTime. The shares must add up to 100, or large
            // draws would run past the table.
            int p = pick(rng), t = 0;
            while (p >= kShare[t]) p -= kShare[t++];
            std::string v = generate(t, rng);
            samples[kTypes].types.push_back(t);
            samples[kTypes].values.push_back(v);
            samples[t].types.push_back(t);
            samples[t].values.push_back(v);
        }
        made = true;
    }
    return samples[only < 0 ? kTypes : only];
}

xmlSchemaTypePtr ourType(int t) {
    return xmlSchemaGetPredefinedType(reinterpret_cast<const xmlChar *>(kTypeNames[t]),
                                      reinterpret_cast<const xmlChar *>(
                                          "http://www.w3.org/2001/XMLSchema"));
}

// Parses, canonicalises and compares with the previous value of the same
// type; the number of values that failed.
long runOurs(const Sample &s) {
    std::array<xmlSchemaTypePtr, kTypes> types;
    for (int t = 0; t < kTypes; t++) types[t] = ourType(t);
    // Owns the last good value of each type. Null means there is nothing to compare with yet.
    std::array<xmlSchemaValPtr, kTypes> previous{};
    long failed = 0, order = 0;
    for (size_t i = 0; i < s.values.size(); i++) {
        int t = s.types[i];
        xmlSchemaValPtr v = nullptr;
        // A rejected value is counted and skipped, leaving the previous one in place for the next
        // comparison.
        if (xmlSchemaValPredefTypeNode(types[t], reinterpret_cast<const xmlChar *>(s.values[i].c_str()),
                                       &v, nullptr) != 0) {
            failed++;
            continue;
        }
        const xmlChar *canon = nullptr;
        if (v != nullptr) {
            if (xmlSchemaGetCanonValue(v, &canon) < 0) failed++;
            xmlFree(const_cast<xmlChar *>(canon));
            if (previous[t] != nullptr) order += xmlSchemaCompareValues(v, previous[t]);
        }
        // The old value can go only after the comparison above; v then passes to the array, which
        // is freed after the loop.
        xmlSchemaFreeValue(previous[t]);
        previous[t] = v;
    }
    for (xmlSchemaValPtr v : previous) xmlSchemaFreeValue(v);
    benchmark::DoNotOptimize(order);
    return failed;
}

#ifdef OSTREL2_HAVE_XERCES
struct XercesSide {
    // The validators below are obtained from this factory, so it has to live as long as they are
    // used.
    xercesc::DatatypeValidatorFactory factory;
    std::array<xercesc::DatatypeValidator *, kTypes> validators{};
    std::array<std::vector<XMLCh *>, kTypes + 1> texts;

    XercesSide() {
        using xercesc::SchemaSymbols;
        const XMLCh *names[kTypes] = {SchemaSymbols::fgDT_DECIMAL,  SchemaSymbols::fgDT_INTEGER,
                                      SchemaSymbols::fgDT_DATETIME, SchemaSymbols::fgDT_DURATION,
                                      SchemaSymbols::fgDT_DOUBLE,   SchemaSymbols::fgDT_BOOLEAN,
                                      SchemaSymbols::fgDT_TOKEN,    SchemaSymbols::fgDT_ANYURI,
                                      SchemaSymbols::fgDT_BASE64BINARY};
        for (int t = 0; t < kTypes; t++) validators[t] = factory.getDatatypeValidator(names[t]);
    }
    ~XercesSide() {
        for (auto &list : texts)
            for (XMLCh *x : list) xercesc::XMLString::release(&x);
    }
    // The sample as UTF-16, converted once, outside the timed runs.
    const std::vector<XMLCh *> &utf16(int only, const Sample &s) {
        // The converted strings belong to this object and are released by its destructor. runs
        // only borrow them.
        auto &list = texts[only < 0 ? kTypes : only];
        if (list.empty())
            for (const std::string &v : s.values) list.push_back(xercesc::XMLString::transcode(v.c_str()));
        return list;
    }
    long run(const Sample &s, const std::vector<XMLCh *> &values) {
        // Borrowed pointers into values: compare takes lexical text here, not a parsed value, so
        // there is nothing to free per type.
        std::array<const XMLCh *, kTypes> previous{};
        long failed = 0, order = 0;
        xercesc::MemoryManager *mm = xercesc::XMLPlatformUtils::fgMemoryManager;
        for (size_t i = 0; i < values.size(); i++) {
            int t = s.types[i];
            xercesc::DatatypeValidator *dv = validators[t];
            try {
                // Throws for an invalid value, which the catch below counts as one failure without
                // updating previous.
                dv->validate(values[i], nullptr, mm);
                // The last argument turns off a second validation, as the line above has just done
                // it. The result comes from mm and is returned to it.
                const XMLCh *canon = dv->getCanonicalRepresentation(values[i], mm, false);
                if (canon != nullptr) mm->deallocate(const_cast<XMLCh *>(canon));
                else failed++;
                if (previous[t] != nullptr) order += dv->compare(values[i], previous[t], mm);
                previous[t] = values[i];
            } catch (const xercesc::XMLException &) {
                failed++;
            }
        }
        benchmark::DoNotOptimize(order);
        return failed;
    }
};
#endif

void quiet(void *, const char *, ...) {}

void BM_Datatypes(benchmark::State &state) {
    const int only = static_cast<int>(state.range(0));
    const Sample &s = sample(only);
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, quiet);
    xmlSchemaInitTypes();
#ifdef OSTREL2_HAVE_XERCES
    xercesc::XMLPlatformUtils::Initialize();
    // On the heap so that it can be deleted before Terminate; a local object would be destroyed
    // after it.
    auto *xerces = new XercesSide();
    for (auto *dv : xerces->validators)
        if (dv == nullptr) state.SkipWithError("xerces: a built-in validator is missing");
    const std::vector<XMLCh *> &utf16 = xerces->utf16(only, s);
#endif
    benchrun::Contender ours, peer;
    for (auto _ : state) {
        ours.start();
        long bad = runOurs(s);
        ours.stop();
        if (bad != 0) state.SkipWithError("ours: a generated value failed");
#ifdef OSTREL2_HAVE_XERCES
        peer.start();
        long peerBad = xerces->run(s, utf16);
        peer.stop();
        if (peerBad != 0) state.SkipWithError("xerces: a generated value failed");
#endif
    }
    const double n = static_cast<double>(s.values.size());
    state.SetLabel(only < 0 ? "mix" : kTypeNames[only]);
    state.counters["values"] = n;
    state.counters["ours_values/s"] = ours.seconds() > 0 ? n * ours.runs() / ours.seconds() : 0;
#ifdef OSTREL2_HAVE_XERCES
    state.counters["xerces_values/s"] = peer.seconds() > 0 ? n * peer.runs() / peer.seconds() : 0;
    // Total peer time over our time, both sides having run once per iteration: 1.0 s against 0.5 s
    // gives 2, so above 1 means ours is faster.
    state.counters["ratio_ours/xerces"] = ours.seconds() > 0 ? peer.seconds() / ours.seconds() : 0;
    delete xerces;
    xercesc::XMLPlatformUtils::Terminate();
#endif
}
// Argument -1 is the mix and 0 to 8 are the single types, which gives ten benchmarks.
BENCHMARK(BM_Datatypes)->DenseRange(-1, kTypes - 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
