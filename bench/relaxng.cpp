// RELAX NG validation against jing (Debian's jing jar, driven by
// bench/java/RelaxngBench.java in one warm JVM that times its own work),
// interleaved run by run on the same files, with the ratio ours/jing
// printed (speed_ours/jing above 1: ours is faster).
//
// - A generated schema (choices, interleave, optional attributes, lists,
//   nested references) over a generated ~20 MB instance: validated as a
//   tree with parsing (against jing's parse and validation), as a tree
//   already parsed (the same jing figure), and through the reader.
// - The same shape typed with the XML Schema datatypes library (integers,
//   decimals, dates, IDs and IDREFs, which both sides check).
// - A large generated grammar loaded (parse, simplification, compilation).
// - DocBook 5 (docbook5-xml): the schema loaded, and a generated ~20 MB
//   DocBook document validated as a tree and through the reader.
// Without Java or the jar only ours runs; without docbook5-xml the DocBook
// benchmarks skip; the reader benchmarks skip while the reader refuses a
// RELAX NG schema.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/contender.h"

namespace {

namespace fs = std::filesystem;

// Times RELAX NG schema loading and validation and sets the figures beside those of a jing process
// driven over pipes. Schemas and instances are generated once into a temporary directory, so both
// sides work from the same content. Each benchmark loads its schema, lets jing load and warm up,
// then alternates one timed run of ours with one command to jing. The shared files, and the one
// jing process, are function-local statics created on first use. Where jing cannot be started, its
// counters are simply absent.
const char *kDocbookRng = "/usr/share/xml/docbook/schema/rng/5.0/docbook.rng";
// Lower bound for the size of each generated instance, 20 MiB. The loops test it between records,
// so a document ends a little above it.
const size_t kTarget = 20u << 20;

// ---- Schemas and documents ------------------------------------------------------

// The plain shape, over the built-in library.
const char kPlainSchema[] =
    "<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
    "<start><element name='doc'><zeroOrMore><ref name='rec'/></zeroOrMore></element></start>"
    "<define name='rec'><element name='rec'><attribute name='id'/>"
    "<optional><attribute name='kind'><choice><value>a</value><value>b</value><value>c</value>"
    "</choice></attribute></optional><optional><attribute name='flag'/></optional>"
    "<interleave><ref name='name'/><ref name='qty'/><optional><ref name='note'/></optional>"
    "</interleave><ref name='tags'/>"
    "<choice><element name='price'><text/></element><element name='free'><empty/></element>"
    "</choice></element></define>"
    "<define name='name'><element name='name'><text/></element></define>"
    "<define name='qty'><element name='qty'><list><oneOrMore><data type='token'/></oneOrMore>"
    "</list></element></define>"
    "<define name='note'><element name='note'><text/></element></define>"
    "<define name='tags'><element name='tags'><zeroOrMore><ref name='tag'/></zeroOrMore>"
    "</element></define>"
    "<define name='tag'><element name='tag'><attribute name='k'/><optional><attribute name='v'/>"
    "</optional><empty/></element></define>"
    "</grammar>";

// The same shape with typed values.
const char kXsdSchema[] =
    "<grammar xmlns='http://relaxng.org/ns/structure/1.0'"
    " datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>"
    "<start><element name='doc'><zeroOrMore><ref name='rec'/></zeroOrMore></element></start>"
    "<define name='rec'><element name='rec'><attribute name='id'><data type='ID'/></attribute>"
    "<optional><attribute name='ref'><data type='IDREF'/></attribute></optional>"
    "<optional><attribute name='kind'><choice><value type='token'>a</value>"
    "<value type='token'>b</value><value type='token'>c</value></choice></attribute></optional>"
    "<attribute name='date'><data type='date'/></attribute>"
    "<interleave><ref name='name'/><ref name='qty'/><optional><ref name='note'/></optional>"
    "</interleave><ref name='tags'/>"
    "<choice><element name='price'><data type='decimal'><param name='minInclusive'>0</param>"
    "</data></element><element name='free'><empty/></element></choice></element></define>"
    "<define name='name'><element name='name'><data type='token'/></element></define>"
    "<define name='qty'><element name='qty'><list><oneOrMore><data type='integer'/></oneOrMore>"
    "</list></element></define>"
    "<define name='note'><element name='note'><text/></element></define>"
    "<define name='tags'><element name='tags'><zeroOrMore><ref name='tag'/></zeroOrMore>"
    "</element></define>"
    "<define name='tag'><element name='tag'><attribute name='k'><data type='NCName'/></attribute>"
    "<optional><attribute name='v'><data type='int'/></attribute></optional><empty/></element>"
    "</define>"
    "</grammar>";

// An instance of either shape (typed values are valid for both).
std::string recordDocument(bool withRefs) {
    std::string s = "<doc>\n";
    // The margin of 4096 leaves room for the last record, which may start just below the target,
    // and for the closing tag, so the string need not grow again.
    s.reserve(kTarget + 4096);
    for (long i = 0; s.size() < kTarget; i++) {
        const char kinds[] = {'a', 'b', 'c'};
        s += "<rec id='r" + std::to_string(i) + "'";
        // Points at record i / 2, which is always an earlier one, so every IDREF has its ID:
        // record 8 refers to r4.
        if (withRefs && i > 0 && i % 4 == 0) s += " ref='r" + std::to_string(i / 2) + "'";
        if (i % 2 == 0) s += std::string(" kind='") + kinds[i % 3] + "'";
        // Only the plain schema declares `flag`, and only the typed one declares `ref` and `date`,
        // so each attribute is written for its own shape.
        if (i % 5 == 0 && !withRefs) s += " flag='y'";
        // Builds real dates without calendar logic: years 2010 to 2024, months 01 to 09, days 10
        // to 19. Record 4 gets 2014-05-14.
        if (withRefs)
            s += " date='20" + std::to_string(10 + i % 15) + "-0" + std::to_string(1 + i % 9) +
                 "-1" + std::to_string(i % 10) + "'";
        s += ">";
        // Even records put name before qty and odd ones the reverse, so the validator meets both
        // orders of the interleave. Even records also give the qty list two items instead of one.
        if (i % 2 == 0) {
            s += "<name>name " + std::to_string(i % 977) + "</name><qty>" +
                 std::to_string(i % 31) + " " + std::to_string(i % 7) + "</qty>";
        } else {
            s += "<qty>" + std::to_string(i % 13) + "</qty><name>n" + std::to_string(i) + "</name>";
        }
        if (i % 3 == 0) s += "<note>note number " + std::to_string(i) + "</note>";
        s += "<tags>";
        // Zero to three tags, so the empty case of zeroOrMore occurs too; `v` appears only on the
        // odd-numbered tag.
        for (int t = 0; t < static_cast<int>(i % 4); t++)
            s += "<tag k='k" + std::to_string(t) + "'" + (t % 2 ? " v='" + std::to_string(t) + "'" : "") +
                 "/>";
        s += "</tags>";
        // Exactly one of free and price is written, as the schema's choice demands. Record 8 gives
        // 37 * 8 = 296 and the price 296.8.
        if (i % 7 == 0) s += "<free/>";
        else s += "<price>" + std::to_string((i * 37) % 1000) + "." + std::to_string(i % 10) + "</price>";
        s += "</rec>\n";
    }
    return s + "</doc>\n";
}

// A grammar of n defines, each an element with optional attributes and a
// choice of references to later defines, lists and text.
std::string largeGrammar(int n) {
    std::string s = "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><ref name='d0'/>"
                    "</start>";
    for (int i = 0; i < n; i++) {
        std::string name = "d" + std::to_string(i);
        s += "<define name='" + name + "'><element name='e" + std::to_string(i) + "'>";
        s += "<optional><attribute name='a" + std::to_string(i % 17) + "'/></optional>";
        s += "<zeroOrMore><choice>";
        for (int k = 1; k <= 3; k++) {
            // Lays the defines out as a three-way tree: d0 refers to d1, d2 and d3, and d1 to d4,
            // d5 and d6. Each define but d0 is referred to once, so all are reachable from the
            // start and there is no recursion.
            int j = 3 * i + k;
            // References past the last define are dropped; with n = 3000, d999 keeps d2998 and
            // d2999 but not d3000. Later defines have no references, and the text below keeps
            // their choice from being empty.
            if (j < n) s += "<ref name='d" + std::to_string(j) + "'/>";
        }
        s += "<text/></choice></zeroOrMore>";
        if (i % 5 == 0) s += "<optional><element name='l" + std::to_string(i) + "'><list><zeroOrMore>"
                             "<value>x</value></zeroOrMore></list></element></optional>";
        s += "</element></define>";
    }
    return s + "</grammar>";
}

// A DocBook 5 article of about the target size: sections of 100
// subsections each, with titles, paragraphs with links to earlier IDs,
// tables and lists. (Far more than 10000 sibling sections in one element
// whose content has no compiled model outgrow the validator's bound on
// alternative states.)
std::string docbookDocument() {
    std::string s =
        "<?xml version='1.0'?>\n<article xmlns='http://docbook.org/ns/docbook'"
        " xmlns:xlink='http://www.w3.org/1999/xlink' version='5.0' xml:id='top'>"
        "<info><title>Benchmark</title><pubdate>2020-01-31</pubdate></info>\n<section><title>Part"
        "</title>";
    s.reserve(kTarget + 4096);
    for (long i = 0; s.size() < kTarget; i++) {
        // Closes the open Part section and starts the next after every 100 subsections. The test i
        // > 0 is needed because the opening text has already started the first Part.
        if (i > 0 && i % 100 == 0) s += "</section>\n<section><title>Part</title>";
        std::string id = "s" + std::to_string(i);
        s += "<section xml:id='" + id + "'><title>Section " + std::to_string(i) + "</title>";
        // Links go to section i / 2, which already exists; section 0 has no predecessor and links
        // to the article's own ID, "top".
        s += "<para>Text with <emphasis>emphasis</emphasis>, a <link linkend='" +
             (i > 0 ? "s" + std::to_string(i / 2) : std::string("top")) +
             "'>link</link>, <xref linkend='top'/> and a <link xlink:href='http://example.org/" +
             std::to_string(i) + "'>web link</link>.</para>";
        // Alternates a table with an ordered list, so the two kinds of content get about equal
        // shares.
        if (i % 2 == 0) {
            s += "<table xml:id='t" + std::to_string(i) + "'><title>Table</title><tgroup cols='3'>"
                 "<colspec colnum='1' colname='c1'/><thead><row><entry>A</entry><entry>B</entry>"
                 "<entry>C</entry></row></thead><tbody>";
            for (int r = 0; r < 3; r++)
                s += "<row><entry morerows='0'>" + std::to_string(r) + "</entry><entry>" +
                     std::to_string(i % 100) + "</entry><entry>x</entry></row>";
            s += "</tbody></tgroup></table>";
        } else {
            s += "<orderedlist startingnumber='" + std::to_string(i % 9) +
                 "'><listitem><para>one</para></listitem><listitem><para>two</para></listitem>"
                 "</orderedlist>";
        }
        // The zone names the ID of the enclosing section, so this reference resolves as well.
        s += "<section><title>Sub</title><para>More text <indexterm zone='" + id +
             "'><primary>term</primary></indexterm>here.</para></section></section>\n";
    }
    // One Part section is still open when the loop ends, whatever the count, so it is closed here
    // before the article.
    return s + "</section></article>\n";
}

struct Files {
    // The strings are kept beside the files: our runs parse from memory, while jing is given
    // paths.
    fs::path dir;
    std::string plainDoc, xsdDoc, docbookDoc, grammar;
    Files() {
        // The process ID in the name keeps two benchmark processes running at once from
        // overwriting each other's files or deleting them at exit.
        dir = fs::temp_directory_path() / ("ostrel2-bench-rng-" + std::to_string(getpid()));
        fs::create_directories(dir);
        plainDoc = recordDocument(false);
        xsdDoc = recordDocument(true);
        grammar = largeGrammar(3000);
        write("plain.rng", kPlainSchema);
        write("xsd.rng", kXsdSchema);
        write("plain.xml", plainDoc);
        write("xsd.xml", xsdDoc);
        write("large.rng", grammar);
        // Without the installed schema the DocBook text stays empty and no file is written;
        // docbookRun makes the same test before it uses either.
        if (fs::exists(kDocbookRng)) {
            docbookDoc = docbookDocument();
            write("docbook.xml", docbookDoc);
        }
    }
    ~Files() { fs::remove_all(dir); }
    std::string path(const char *name) const { return (dir / name).string(); }
    void write(const char *name, const std::string &text) const {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before jing is asked to open it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

Files &files() {
    static Files f;
    return f;
}

// ---- jing ------------------------------------------------------------------------

class Jing {
public:
    Jing() {
        // Calling files() here completes that static before this one. Statics are destroyed in
        // reverse order, so the JVM is told to quit and waited for before the directory with its
        // class file and inputs is removed.
        const Files &f = files();
        const char *jars[] = {"/usr/share/java/jing.jar", "/usr/share/java/xercesImpl.jar"};
        // The temporary directory leads the class path because javac writes the driver's class
        // there.
        std::string cp = f.dir.string();
        for (const char *jar : jars) {
            // Every early return leaves both streams null, which ready() reports as no jing; the
            // benchmarks then run ours alone.
            if (!fs::exists(jar)) return;
            cp += ":";
            cp += jar;
        }
        if (std::system("command -v javac >/dev/null 2>&1") != 0) return;
        fs::path src = fs::path(OSTREL2_BENCH_SOURCE_DIR) / "java" / "RelaxngBench.java";
        std::string compile = "javac -cp '" + cp + "' -d '" + f.dir.string() + "' '" +
                              src.string() + "' >/dev/null 2>&1";
        if (std::system(compile.c_str()) != 0) return;
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child's standard input and output become the two pipes: commands arrive on
            // descriptor 0 and answers leave on descriptor 1.
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            // If the child kept its copy of the write end, it would never see end of input when
            // the parent closes the pipe.
            close(toChild[1]);
            close(fromChild[0]);
            execlp("java", "java", "-Xss16m", "-Xmx2g", "-cp", cp.c_str(), "RelaxngBench",
                   static_cast<char *>(nullptr));
            // Reached only if java could not be started. _exit skips static destructors and stdio
            // flushing; a plain exit in the child would run ~Files and delete the directory the
            // parent still uses.
            _exit(127);
        }
        // The parent drops the child's ends. While it held the write end of the answer pipe, a
        // read in ask() could not see end of file after the child died.
        close(toChild[0]);
        close(fromChild[1]);
        to_ = fdopen(toChild[1], "w");
        from_ = fdopen(fromChild[0], "r");
    }
    ~Jing() {
        if (to_ != nullptr) {
            // Asks the driver to stop, and closing the stream also gives it end of input. Both
            // come before waitpid, which would otherwise block on a process still waiting for
            // commands.
            std::fputs("quit\n", to_);
            std::fclose(to_);
        }
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return to_ != nullptr && from_ != nullptr; }
    // One command; its own time in seconds and its answer (1 loaded or
    // valid); false when the driver is gone.
    bool ask(const char *command, const std::string &file, double &seconds, int &ok) {
        if (!ready()) return false;
        std::fprintf(to_, "%s %s\n", command, file.c_str());
        // Without the flush the command would stay in the stdio buffer while the parent waits
        // below for an answer to it.
        std::fflush(to_);
        long long ns = 0;
        // Anything but two numbers, end of file included, counts as the driver being gone.
        // Clearing to_ makes ready() false, so later calls return at once, and the destructor does
        // not close the stream a second time.
        if (std::fscanf(from_, "%lld %d", &ns, &ok) != 2) {
            std::fclose(to_);
            to_ = nullptr;
            return false;
        }
        // The time is the driver's own measurement in nanoseconds, so the pipe traffic is not
        // counted.
        seconds = static_cast<double>(ns) / 1e9;
        return true;
    }

private:
    pid_t pid_ = -1;
    FILE *to_ = nullptr;
    FILE *from_ = nullptr;
};

Jing &jing() {
    static Jing j;
    return j;
}

// jing's share of one benchmark: the schema loaded (and the JVM warmed on
// the instance) before the timed runs.
struct JingShare {
    bool usable = false;
    double seconds = 0;
    long runs = 0;
    // Holds the latest verdict from a run or load; -1 means none has been given.
    int answer = -1;
    JingShare(const std::string &schema, const std::string *instance) {
        double s;
        int ok = 0;
        // A schema that jing refuses leaves `usable` false, which turns once() into a no-op and
        // report() into silence.
        if (!jing().ask("load", schema, s, ok) || ok != 1) return;
        usable = true;
        // Two untimed runs over the instance warm the JVM. They go through ask() directly, so
        // neither `seconds` nor `runs` includes them. With no instance, as for schema loading, the
        // loop is skipped.
        for (int i = 0; instance != nullptr && i < 2; i++)
            if (!jing().ask("run", *instance, s, answer)) usable = false;
    }
    void once(const char *command, const std::string &file) {
        double s;
        // Time and count grow together and only for answered commands, so the average stays right
        // if the driver stops partway.
        if (usable && jing().ask(command, file, s, answer)) {
            seconds += s;
            runs++;
        }
    }
    void report(benchmark::State &state, const benchrun::Contender &ours, double bytes) const {
        // Avoids dividing by zero and leaves the jing counters out when there was no timed run.
        if (runs == 0) return;
        double jingPerRun = seconds / static_cast<double>(runs);
        double oursPerRun = ours.seconds() / static_cast<double>(ours.runs());
        // Callers pass 0 bytes when throughput means nothing, as for loading a schema.
        if (bytes > 0) state.counters["jing_MB/s"] = bytes / jingPerRun / (1024.0 * 1024.0);
        state.counters["jing_ms"] = jingPerRun * 1e3;
        state.counters["jing_verdict"] = answer;
        // Time per run of jing over ours, so larger is better for us: 800 ms against 400 ms gives
        // 2.
        state.counters["speed_ours/jing"] = jingPerRun / oursPerRun;
    }
};

// ---- Ours --------------------------------------------------------------------------

struct SchemaDeleter {
    void operator()(xmlRelaxNG *s) const { xmlRelaxNGFree(s); }
};
using Schema = std::unique_ptr<xmlRelaxNG, SchemaDeleter>;

Schema loadFile(const std::string &file) {
    xmlRelaxNGParserCtxtPtr p = xmlRelaxNGNewParserCtxt(file.c_str());
    // The empty handler keeps messages off the terminal, where they would cost time; failure still
    // shows as a null schema.
    xmlRelaxNGSetParserStructuredErrors(p, [](void *, xmlError *) {}, nullptr);
    Schema s(xmlRelaxNGParse(p));
    // The schema does not depend on the parser context, which can go before the schema is
    // returned.
    xmlRelaxNGFreeParserCtxt(p);
    return s;
}

void quiet(void *, xmlError *) {}

int validateTree(xmlRelaxNGPtr schema, xmlDocPtr doc) {
    // A context per call means its creation and release are part of each timed validation. The
    // schema is only borrowed and can serve many calls.
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    xmlRelaxNGSetValidStructuredErrors(v, quiet, nullptr);
    // 0 means valid, the reverse of jing's 1; the callers convert it before reporting.
    int ret = xmlRelaxNGValidateDoc(v, doc);
    xmlRelaxNGFreeValidCtxt(v);
    return ret;
}

// Parse and validate, as jing does.
void treeWithParse(benchmark::State &state, const char *schemaName, const std::string &text,
                   const char *docName) {
    const Files &f = files();
    Schema schema = loadFile(f.path(schemaName));
    if (!schema) {
        state.SkipWithError("schema refused");
        return;
    }
    std::string docFile = f.path(docName);
    // Made before the loop, so jing's load and warm-up runs stay out of the measurements.
    JingShare peer(f.path(schemaName), &docFile);
    benchrun::Contender ours;
    int verdict = -1;
    for (auto _ : state) {
        // The timed span covers parsing, validating and freeing the tree. jing's run comes after
        // stop(), so the two never overlap.
        ours.start();
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), docName,
                                      nullptr, 0);
        verdict = validateTree(schema.get(), doc);
        xmlFreeDoc(doc);
        ours.stop();
        peer.once("run", docFile);
    }
    state.counters["doc_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    // Turned into 1 for valid so that it reads like jing_verdict; the two counters should agree.
    state.counters["ours_verdict"] = verdict == 0 ? 1 : 0;
    ours.report(state, "ours", static_cast<double>(text.size()));
    peer.report(state, ours, static_cast<double>(text.size()));
}

// Validation of a tree parsed beforehand; jing's figure still includes its
// parse (it has no other).
void treeNoParse(benchmark::State &state, const char *schemaName, const std::string &text,
                 const char *docName) {
    const Files &f = files();
    Schema schema = loadFile(f.path(schemaName));
    if (!schema) {
        state.SkipWithError("schema refused");
        return;
    }
    // Parsed once and shared by all iterations; it must stay alive until the loop ends and is
    // freed right after it.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), docName, nullptr, 0);
    std::string docFile = f.path(docName);
    JingShare peer(f.path(schemaName), &docFile);
    benchrun::Contender ours;
    int verdict = -1;
    for (auto _ : state) {
        ours.start();
        verdict = validateTree(schema.get(), doc);
        ours.stop(false);
        peer.once("run", docFile);
    }
    xmlFreeDoc(doc);
    state.counters["ours_verdict"] = verdict == 0 ? 1 : 0;
    ours.report(state, "ours", static_cast<double>(text.size()));
    peer.report(state, ours, static_cast<double>(text.size()));
}

// Through the pull reader with the schema set on it.
void throughReader(benchmark::State &state, const char *schemaName, const std::string &text,
                   const char *docName) {
    const Files &f = files();
    Schema schema = loadFile(f.path(schemaName));
    if (!schema) {
        state.SkipWithError("schema refused");
        return;
    }
    {
        // Tries the schema on a throwaway reader over a tiny document; 6 is the byte length of
        // "<doc/>". If it is refused, the benchmark skips before any work on the large instance.
        xmlTextReaderPtr probe = xmlReaderForMemory("<doc/>", 6, "probe.xml", nullptr, 0);
        int accepted = xmlTextReaderRelaxNGSetSchema(probe, schema.get());
        xmlFreeTextReader(probe);
        if (accepted != 0) {
            state.SkipWithError("the reader does not validate with RELAX NG");
            return;
        }
    }
    std::string docFile = f.path(docName);
    JingShare peer(f.path(schemaName), &docFile);
    benchrun::Contender ours;
    int verdict = -1;
    for (auto _ : state) {
        ours.start();
        xmlTextReaderPtr r = xmlReaderForMemory(text.data(), static_cast<int>(text.size()),
                                                docName, nullptr, 0);
        xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
        // Has to come before the first read, since validation follows the nodes as they are
        // pulled.
        xmlTextReaderRelaxNGSetSchema(r, schema.get());
        int ret;
        // The empty body is intended: reading to the end is what drives the validation.
        while ((ret = xmlTextReaderRead(r)) == 1) {
        }
        // The verdict is asked for only after a clean end of document (0); a read error is
        // reported as -1.
        verdict = ret == 0 ? xmlTextReaderIsValid(r) : -1;
        // The reader uses the schema without owning it, so it is released first; the schema goes
        // when the function returns.
        xmlFreeTextReader(r);
        ours.stop();
        peer.once("run", docFile);
    }
    state.counters["ours_verdict"] = verdict;
    ours.report(state, "ours", static_cast<double>(text.size()));
    peer.report(state, ours, static_cast<double>(text.size()));
}

// Loading a schema file: parse, simplification, checks and compilation.
void schemaLoad(benchmark::State &state, const std::string &file) {
    // The null instance means jing only loads the schema here and runs no document.
    JingShare peer(file, nullptr);
    // Warm jing's loading too.
    for (int i = 0; i < 2; i++) peer.once("load", file);
    // The warm-up loads went through once(), which added them to the totals, so both are cleared
    // before the timed loop.
    peer.seconds = 0;
    peer.runs = 0;
    benchrun::Contender ours;
    bool loaded = false;
    for (auto _ : state) {
        ours.start();
        Schema s = loadFile(file);
        loaded = s != nullptr;
        // Releases the schema before the clock stops, so our figure covers loading and freeing.
        s.reset();
        ours.stop();
        peer.once("load", file);
    }
    state.counters["ours_loaded"] = loaded ? 1 : 0;
    state.counters["ours_ms"] = ours.seconds() / static_cast<double>(ours.runs()) * 1e3;
    peer.report(state, ours, 0);
}

void BM_PlainTree(benchmark::State &state) {
    treeWithParse(state, "plain.rng", files().plainDoc, "plain.xml");
}
void BM_PlainTreeNoParse(benchmark::State &state) {
    treeNoParse(state, "plain.rng", files().plainDoc, "plain.xml");
}
void BM_PlainReader(benchmark::State &state) {
    throughReader(state, "plain.rng", files().plainDoc, "plain.xml");
}
void BM_LargeGrammarLoad(benchmark::State &state) { schemaLoad(state, files().path("large.rng")); }
void BM_XsdTree(benchmark::State &state) {
    treeWithParse(state, "xsd.rng", files().xsdDoc, "xsd.xml");
}
void BM_XsdTreeNoParse(benchmark::State &state) {
    treeNoParse(state, "xsd.rng", files().xsdDoc, "xsd.xml");
}
void BM_XsdReader(benchmark::State &state) {
    throughReader(state, "xsd.rng", files().xsdDoc, "xsd.xml");
}
void BM_DocbookLoad(benchmark::State &state) {
    // Tested before files() is touched, so a skipped run does not generate the large documents.
    if (!fs::exists(kDocbookRng)) {
        state.SkipWithError("docbook5-xml is not installed");
        return;
    }
    schemaLoad(state, kDocbookRng);
}

// DocBook is read from its installed file (it includes nothing), the
// document from the bench folder.
void docbookRun(benchmark::State &state, void (*run)(benchmark::State &, const char *,
                                                     const std::string &, const char *)) {
    if (!fs::exists(kDocbookRng)) {
        state.SkipWithError("docbook5-xml is not installed");
        return;
    }
    const Files &f = files();
    fs::path link = f.dir / "docbook.rng";
    // The run functions take names relative to the temporary directory, so the schema is copied
    // into it. The first DocBook benchmark makes the copy and later ones find it.
    if (!fs::exists(link)) fs::copy_file(kDocbookRng, link);
    run(state, "docbook.rng", f.docbookDoc, "docbook.xml");
}
void BM_DocbookTree(benchmark::State &state) { docbookRun(state, treeWithParse); }
void BM_DocbookTreeNoParse(benchmark::State &state) { docbookRun(state, treeNoParse); }
void BM_DocbookReader(benchmark::State &state) { docbookRun(state, throughReader); }

// Fixed iteration counts keep the library from calling the function repeatedly to find one; each
// call would load the schema and warm jing again.
BENCHMARK(BM_PlainTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainTreeNoParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeGrammarLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XsdTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XsdTreeNoParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XsdReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocbookLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DocbookTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocbookTreeNoParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocbookReader)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
