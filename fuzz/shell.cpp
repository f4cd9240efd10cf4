// Fuzzes the shell: xmlShell reading fuzzed command lines over a small
// document, with every command of its table (navigation and listings
// through XPath, grep, du, set, setns, setrootns, xpath, base and setbase,
// load, save, write, DTD and RELAX NG validation, free, help).
//
// Input: a mode byte (bit 0: the document is HTML), then the command
// lines, one a line (at most 64 of them). The document, a DTD and a RELAX
// NG schema lie in a scratch folder made afresh for each input, and only
// that folder's files are ever named: the lines that load, save, write or
// validate are refused unless their argument is a plain file name
// (letters, digits, ".", "-", "_"), which the harness then places in the
// folder; an entity loader in front of the default one refuses every
// other file for what those files refer to in turn (external subsets,
// entities, RELAX NG includes), and missing ones before the catalogs are
// consulted.
//
// After the shell has ended, the caller's document is still there and the
// tree checker finds it sound.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 8192;
constexpr size_t kMaxLines = 64;

constexpr const char *kDocument =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [\n"
    "<!ELEMENT r ANY>\n"
    "<!ATTLIST b id ID #IMPLIED>\n"
    "<!ENTITY e 'ent'>\n"
    "]>\n"
    "<r xmlns:p='urn:p' xmlns='urn:d' a='1'><p:e p:x='2'>foo<!--c foo--></p:e>"
    "<b id='i1'>x&e;y<![CDATA[cd]]></b><?pi data?><b xml:base='sub/'>foo <i/></b></r>\n";
constexpr const char *kPage =
    "<html><head><title>t</title></head><body><p>one<br>two</p><!--c--></body></html>\n";
constexpr const char *kDtd = "<!ELEMENT r ANY>\n<!ELEMENT b ANY>\n<!ATTLIST b id ID #IMPLIED>\n";
constexpr const char *kSchema =
    "<element name='r' ns='urn:d' xmlns='http://relaxng.org/ns/structure/1.0'>"
    "<zeroOrMore><choice><attribute><anyName/></attribute><element><anyName/>"
    "<zeroOrMore><choice><text/><attribute><anyName/></attribute></choice></zeroOrMore>"
    "</element><text/></choice></zeroOrMore></element>\n";

struct Scratch {
    std::string dir;
    Scratch() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ostrel2-fuzz-shell-XXXXXX").string();
        char *made = mkdtemp(tmpl.data());
        if (made != nullptr) dir = made;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Empties the folder and writes the starting files; false on failure.
    bool reset(bool html) const {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            std::filesystem::remove_all(entry.path(), ec);
        return put("doc.xml", html ? kPage : kDocument) && put("doc.dtd", kDtd) &&
               put("doc.rng", kSchema);
    }
    bool put(const char *name, const char *text) const {
        FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
        if (f == nullptr) return false;
        std::fputs(text, f);
        return std::fclose(f) == 0;
    }
};

Scratch &scratch() {
    static Scratch s;
    return s;
}

xmlExternalEntityLoader &defaultLoader() {
    static xmlExternalEntityLoader loader = nullptr;
    return loader;
}

// A plain name: what the folder may hold.
bool plainName(const std::string &name) {
    if (name.empty() || name.size() > 32 || name == "." || name == "..") return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

// Loads files of the scratch folder only.
xmlParserInputPtr scratchLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt) {
    if (url == nullptr) return nullptr;
    const std::string &dir = scratch().dir;
    std::string name = url;
    if (name.rfind("file://", 0) == 0) name = name.substr(7);
    if (name.size() <= dir.size() + 1 || name.compare(0, dir.size() + 1, dir + "/") != 0)
        return nullptr;
    if (!plainName(name.substr(dir.size() + 1))) return nullptr;
    // A missing file would send the default loader on to the catalogs.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return nullptr;
    return defaultLoader()(name.c_str(), id, ctxt);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The line the shell is given for one input line, cut as the shell cuts
// it; false for a line refused because it would name a file outside the
// folder.
bool confine(const std::string &line, std::string *out) {
    size_t end = line.find_first_of(std::string("\r\n\0", 3));
    std::string text = line.substr(0, end);
    size_t p = 0;
    while (p < text.size() && isBlank(text[p])) p++;
    size_t wordEnd = p;
    while (wordEnd < text.size() && !isBlank(text[wordEnd])) wordEnd++;
    std::string word = text.substr(p, wordEnd - p);
    size_t a = wordEnd;
    while (a < text.size() && isBlank(text[a])) a++;
    std::string arg = text.substr(a, 399);
    bool names = word == "load" || word == "save" || word == "write" || word == "validate" ||
                 word == "relaxng";
    if (!names) {
        *out = text;
        return true;
    }
    // Without argument: save writes over the document in the folder,
    // validate uses the document's own DTD, write only complains.
    bool emptyFine = word == "save" || word == "validate" || word == "write";
    if (arg.empty()) {
        if (!emptyFine) return false;
        *out = word;
        return true;
    }
    if (!plainName(arg)) return false;
    *out = word + " " + scratch().dir + "/" + arg;
    return true;
}

struct Script {
    std::vector<std::string> lines;
    size_t next = 0;
};

Script &script() {
    static Script s;
    return s;
}

char *readLine(char *) {
    Script &s = script();
    if (s.next >= s.lines.size()) return nullptr;
    return strdup(s.lines[s.next++].c_str());
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput || scratch().dir.empty()) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    bool html = (in.byte() & 1) != 0;
    Script &s = script();
    s.lines.clear();
    s.next = 0;
    while (in.left() > 0 && s.lines.size() < kMaxLines) {
        std::string line;
        if (confine(in.until('\n'), &line)) s.lines.push_back(line);
    }
    if (!scratch().reset(html)) return 0;

    if (defaultLoader() == nullptr) defaultLoader() = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(scratchLoader);
    std::string path = scratch().dir + "/doc.xml";
    xmlDocPtr doc = html ? htmlReadFile(path.c_str(), nullptr, HTML_PARSE_NONET)
                         : xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (doc != nullptr) {
        xmlShell(doc, path.c_str(), readLine, fuzzutil::devNull());
        // The caller's document outlives the shell, sound whatever was done
        // to it.
        std::string said;
        int faults = fuzzutil::dumpAndCheck(doc, &said);
        if (faults != 0) fuzzutil::note("%s", said.c_str());
        FUZZ_CHECK("shell", faults == 0);
        xmlFreeDoc(doc);
    }
    xmlSetExternalEntityLoader(defaultLoader());
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
