// Schematron: 20 patterns of one rule each, with asserts and reports, over
// a generated document of about 10 MB. Ours parses the document, validates
// it (quiet: failures counted, not written) and frees it, in nodes per
// second and peak heap; the same pair goes through jing (Debian's jing jar,
// driven by bench/java/SchematronBench.java in one warm JVM, which times
// its own validation, parse included), interleaved run by run, and the
// ratio ours/jing is printed. Without Java or the jar only ours runs.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/contender.h"
#include "bench/peak_bytes.h"

namespace {

// Times a parse, validate and free cycle against the same work in a child Java process. The
// fixture generates one document, keeps it in memory for our side and writes it with the schema to
// a scratch directory for the child. The Jing class compiles the driver into that directory,
// starts it, then trades one request line for one reply per run. The benchmark alternates the two
// sides, so drift in machine speed touches both alike. The fixture must exist before the child
// starts and outlive it, since the child is given paths into its directory.
const char kSchema[] =
    "<s:schema xmlns:s='http://purl.oclc.org/dsdl/schematron'>"
    "<s:pattern id='p1'><s:rule context='rec'><s:assert test='@id'>rec needs id</s:assert>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p2'><s:rule context='rec/name'><s:assert test='string-length(.) &gt; 0'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p3'><s:rule context='qty'><s:assert test='number(.) &gt;= 0'/></s:rule>"
    "</s:pattern>"
    "<s:pattern id='p4'><s:rule context='price'><s:report test='number(.) &gt; 990'>"
    "expensive <s:value-of select='.'/></s:report></s:rule></s:pattern>"
    "<s:pattern id='p5'><s:rule context='tag'><s:assert test='@k'/></s:rule></s:pattern>"
    "<s:pattern id='p6'><s:rule context='tags'><s:assert test='count(tag) &lt; 5'/></s:rule>"
    "</s:pattern>"
    "<s:pattern id='p7'><s:rule context='rec'><s:report test='@kind = \"c\" and not(note)'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p8'><s:rule context='note'><s:assert test='contains(., \"n\")'/></s:rule>"
    "</s:pattern>"
    "<s:pattern id='p9'><s:rule context='rec'><s:assert test='name and qty and price'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p10'><s:rule context='name'><s:report test='starts-with(., \"zz\")'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p11'><s:rule context='qty'><s:report test='. = 13'/></s:rule></s:pattern>"
    "<s:pattern id='p12'><s:rule context='tag'><s:assert test='string-length(@k) &lt; 8'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p13'><s:rule context='rec'><s:assert test='@kind = \"a\" or @kind = \"b\" "
    "or @kind = \"c\"'/></s:rule></s:pattern>"
    "<s:pattern id='p14'><s:rule context='price'><s:assert test='floor(.) = .' /></s:rule>"
    "</s:pattern>"
    "<s:pattern id='p15'><s:rule context='doc'><s:assert test='rec'/></s:rule></s:pattern>"
    "<s:pattern id='p16'><s:rule context='name'><s:assert test='normalize-space(.) = .'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p17'><s:rule context='tags/tag'><s:report test='@k = \"k3\"'/></s:rule>"
    "</s:pattern>"
    "<s:pattern id='p18'><s:rule context='note'><s:report test='string-length(.) &gt; 40'/>"
    "</s:rule></s:pattern>"
    "<s:pattern id='p19'><s:rule context='qty'><s:assert test='../price'/></s:rule></s:pattern>"
    "<s:pattern id='p20'><s:rule context='rec'><s:report test='translate(@id, \"0123456789\", "
    "\"\") != \"r\"'/></s:rule></s:pattern>"
    "</s:schema>";

// Every value derives from the record index, and the cycle lengths decide which patterns fire: p6
// on records with five tags, p17 on those with four or five, p11 when i % 31 is 13, p4 first at
// record 27 (27 * 37 = 999), and p7 on each kind c record, since notes go only to kind a.
std::string makeDocument(size_t target, long &nodes) {
    std::string s = "<doc>\n";
    nodes = 1;
    for (long i = 0; s.size() < target; i++) {
        const char kinds[] = {'a', 'b', 'c'};
        s += "<rec id='r" + std::to_string(i) + "' kind='" + kinds[i % 3] + "'><name>name" +
             std::to_string(i % 977) + "</name><qty>" + std::to_string(i % 31) +
             "</qty><price>" + std::to_string((i * 37) % 1000) + "</price><tags>";
        int tags = static_cast<int>(i % 6);
        for (int t = 0; t < tags; t++) s += "<tag k='k" + std::to_string(t) + "'/>";
        s += "</tags>";
        // With the 2 added at the end of the loop this makes 11 fixed nodes: five elements, three
        // texts, two attributes and the newline after the record. Each tag adds itself and its k
        // attribute. Record 5 has five tags and no note: 9 + 10 + 2 = 21.
        nodes += 9 + 2 * tags;  // elements and their text
        if (i % 3 == 0) {
            s += "<note>note number " + std::to_string(i) + "</note>";
            nodes += 2;
        }
        s += "</rec>\n";
        nodes += 2;
    }
    s += "</doc>\n";
    return s;
}

struct Fixture {
    std::string doc;
    long nodes = 0;
    std::filesystem::path dir;
    xmlSchematronPtr schema = nullptr;
    Fixture() {
        doc = makeDocument(10u << 20, nodes);
        dir = std::filesystem::temp_directory_path() / ("ostrel2-bench-sch-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // Each temporary stream is flushed and closed at the end of its statement, so both files
        // are complete before a child opens them.
        std::ofstream(dir / "schema.sch") << kSchema;
        std::ofstream(dir / "doc.xml", std::ios::binary) << doc;
        // sizeof counts the terminating zero, which is not part of the XML text.
        xmlSchematronParserCtxtPtr p = xmlSchematronNewMemParserCtxt(kSchema, sizeof(kSchema) - 1);
        // A refused schema leaves null here, which the benchmark checks before validating.
        schema = xmlSchematronParse(p);
        xmlSchematronFreeParserCtxt(p);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// jing in one JVM, spoken to over two pipes.
class Jing {
public:
    // Each early return leaves both streams null, so ready() is false and our side runs alone. The
    // scratch directory leads the class path because javac puts the compiled driver there.
    explicit Jing(const Fixture &f) {
        const char *jars[] = {"/usr/share/java/jing.jar", "/usr/share/java/xercesImpl.jar",
                              "/usr/share/java/Saxon-HE.jar"};
        std::string cp = (f.dir).string();
        for (const char *jar : jars) {
            if (!std::filesystem::exists(jar)) return;
            cp += ":";
            cp += jar;
        }
        if (std::system("command -v javac >/dev/null 2>&1") != 0) return;
        std::filesystem::path src =
            std::filesystem::path(OSTREL2_BENCH_SOURCE_DIR) / "java" / "SchematronBench.java";
        std::string compile = "javac -cp '" + cp + "' -d '" + f.dir.string() + "' '" +
                              src.string() + "' >/dev/null 2>&1";
        if (std::system(compile.c_str()) != 0) return;
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            // A write end left open in the child would keep it from seeing end of input when the
            // parent closes its own.
            close(toChild[1]);
            close(fromChild[0]);
            std::string schema = (f.dir / "schema.sch").string();
            std::string doc = (f.dir / "doc.xml").string();
            execlp("java", "java", "-Xss16m", "-cp", cp.c_str(), "SchematronBench",
                   schema.c_str(), doc.c_str(), static_cast<char *>(nullptr));
            // Reached only when exec fails. A plain exit would run the static destructors in the
            // child, and the fixture's would delete the directory the parent still uses.
            _exit(127);
        }
        close(toChild[0]);
        // With the parent's copy closed, the read in run() meets end of file if the child dies,
        // instead of blocking.
        close(fromChild[1]);
        to_ = fdopen(toChild[1], "w");
        from_ = fdopen(fromChild[0], "r");
    }
    // The request pipe is closed before the wait, since a child still waiting for input would make
    // waitpid block.
    ~Jing() {
        if (to_ != nullptr) {
            std::fputs("quit\n", to_);
            std::fclose(to_);
        }
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return to_ != nullptr && from_ != nullptr; }
    // One validation: its own time in seconds and its failure count; false
    // when the driver is gone.
    bool run(double &seconds, long &failures) {
        if (!ready()) return false;
        std::fputs("run\n", to_);
        // A stream on a pipe is fully buffered, so without the flush the request would stay here
        // while both sides wait.
        std::fflush(to_);
        long long ns = 0;
        // The first conversion skips the line end left by the previous reply. On a short read
        // neither output is changed.
        if (std::fscanf(from_, "%lld %ld", &ns, &failures) != 2) return false;
        seconds = static_cast<double>(ns) / 1e9;
        return true;
    }

private:
    pid_t pid_ = -1;
    FILE *to_ = nullptr;
    FILE *from_ = nullptr;
};

void BM_Schematron(benchmark::State &state) {
    Fixture &f = fixture();
    if (f.schema == nullptr) {
        state.SkipWithError("schema refused");
        return;
    }
    static peakbytes::CountingHooks hooks;
    // Local, so the child has been waited for on return, before the static fixture removes its
    // directory.
    Jing jing(f);
    double jingSeconds = 0;
    long jingRuns = 0, jingFailures = -1;
    if (jing.ready()) {
        // Warm the JVM before timing.
        for (int i = 0; i < 3; i++) {
            double s;
            // Warm-up times are dropped: only runs in the main loop add to jingSeconds.
            if (!jing.run(s, jingFailures)) break;
        }
    }
    benchrun::Contender ours;
    // Taken after the schema is compiled and the peak reset to match, so peak_MB covers only what
    // the runs add.
    long long base = peakbytes::liveBytes;
    peakbytes::peakBytes = peakbytes::liveBytes;
    int ourFailures = -1;
    for (auto _ : state) {
        ours.start();
        xmlDocPtr doc = xmlReadMemory(f.doc.data(), static_cast<int>(f.doc.size()), "doc.xml",
                                      nullptr, 0);
        xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(f.schema, XML_SCHEMATRON_OUT_QUIET);
        ourFailures = xmlSchematronValidateDoc(v, doc);
        xmlSchematronFreeValidCtxt(v);
        xmlFreeDoc(doc);
        ours.stop();
        double s;
        // This run lies outside start and stop but inside the iteration, so the framework's wall
        // time covers both sides while our counters do not.
        if (jing.ready() && jing.run(s, jingFailures)) {
            jingSeconds += s;
            jingRuns++;
        }
    }
    state.counters["doc_MB"] = static_cast<double>(f.doc.size()) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peakbytes::peakBytes - base) / 1e6;
    state.counters["failures"] = ourFailures;
    double ourPerRun = ours.seconds() / static_cast<double>(ours.runs());
    state.counters["ours_Mnodes/s"] = static_cast<double>(f.nodes) / ourPerRun / 1e6;
    ours.report(state, "ours", static_cast<double>(f.doc.size()));
    if (jingRuns > 0) {
        double jingPerRun = jingSeconds / static_cast<double>(jingRuns);
        state.counters["jing_Mnodes/s"] = static_cast<double>(f.nodes) / jingPerRun / 1e6;
        state.counters["jing_failures"] = static_cast<double>(jingFailures);
        // Times are inverted to give speed: 0.4 s for jing against 0.1 s for ours gives 4, so
        // above 1 ours is faster.
        state.counters["speed_ours/jing"] = jingPerRun / ourPerRun;
    }
}
// A fixed count keeps the framework from calling the function repeatedly to find one, where each
// call would start a new JVM.
BENCHMARK(BM_Schematron)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
