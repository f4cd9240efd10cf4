// Fuzzes XInclude processing over documents that include each other.
//
// Input: an option byte choosing parser options (bit 0: no marker nodes,
// bit 1: no base fix-up, bit 2: entity substitution, bit 3: DTD loading,
// bit 4: the older namespace 2001 is written for "xi2", bit 5: a tree
// entry point in place of the document one, bit 6: streaming mode through
// a context, bit 7: recovery), then up to six files separated by NUL
// bytes, written into a scratch folder as d0.xml ... d4.xml and t.txt.
// d0.xml is parsed and processed; the others are reached through href
// attributes. A prefix "xi" (and "xi2") is bound on every document that
// starts with "<" by the harness, so short inputs name include elements.
//
// Only files of the scratch folder are loaded: an entity loader in front
// of the default one refuses everything else (devices, pipes, the
// network). The result is -1 or the number of inclusions; the tree stays
// well formed (every start marker has its end marker among its following
// siblings).
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <ostrel2/xinclude.h>

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 16384;

const int kOptionBits[8] = {XML_PARSE_NOXINCNODE, XML_PARSE_NOBASEFIX, XML_PARSE_NOENT,
                            XML_PARSE_DTDLOAD,    0,                   0,
                            0,                    XML_PARSE_RECOVER};

const char *const kNames[] = {"d0.xml", "d1.xml", "d2.xml", "d3.xml", "d4.xml", "t.txt"};

// The scratch folder, made once and removed when the process ends.
struct Scratch {
    std::string dir;
    Scratch() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ostrel2-fuzz-xinclude-XXXXXX").string();
        char *made = mkdtemp(tmpl.data());
        if (made != nullptr) dir = made;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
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

// Loads files of the scratch folder only.
xmlParserInputPtr scratchLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt) {
    const std::string &dir = scratch().dir;
    if (url == nullptr) return nullptr;
    std::string name = url;
    if (name.rfind("file://", 0) == 0) name = name.substr(7);
    if (name.size() <= dir.size() + 1 || name.compare(0, dir.size() + 1, dir + "/") != 0)
        return nullptr;
    std::string rest = name.substr(dir.size() + 1);
    bool known = false;
    for (const char *k : kNames) known = known || rest == k;
    if (!known) return nullptr;
    return defaultLoader()(name.c_str(), id, ctxt);
}

// Binds the include prefixes on the first element of a document.
std::string withPrefixes(const std::string &doc, bool oldNs) {
    if (doc.empty() || doc[0] != '<' || doc.size() < 2 || doc[1] == '?' || doc[1] == '!')
        return doc;
    size_t end = 1;
    while (end < doc.size() && doc[end] != ' ' && doc[end] != '>' && doc[end] != '/') end++;
    std::string ns2 = oldNs ? "http://www.w3.org/2001/XInclude" : "http://www.w3.org/2003/XInclude";
    return doc.substr(0, end) + " xmlns:xi='http://www.w3.org/2003/XInclude' xmlns:xi2='" + ns2 +
           "'" + doc.substr(end);
}

void checkMarkers(xmlNodePtr first) {
    // Iterative: each start marker is closed by an end marker later in its
    // sibling chain.
    xmlNodePtr cur = first;
    while (cur != nullptr) {
        if (cur->type == XML_XINCLUDE_START) {
            bool closed = false;
            for (xmlNodePtr n = cur->next; n != nullptr && !closed; n = n->next)
                closed = n->type == XML_XINCLUDE_END;
            FUZZ_CHECK("xinclude", closed);
            FUZZ_CHECK("xinclude", cur->children == nullptr && cur->content == nullptr);
        }
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur->next == nullptr) cur = cur->parent;
        if (cur != nullptr) cur = cur->next;
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput || scratch().dir.empty()) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t options = in.byte();
    int flags = fuzzutil::optionsFromByte(options, kOptionBits) | XML_PARSE_NONET;
    for (const char *name : kNames) {
        std::string body = in.until('\0');
        if (name[0] == 'd') body = withPrefixes(body, (options & 16) != 0);
        std::string path = scratch().dir + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 0;
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    if (defaultLoader() == nullptr) defaultLoader() = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(scratchLoader);
    std::string first = scratch().dir + "/d0.xml";
    xmlDocPtr doc = xmlReadFile(first.c_str(), nullptr, flags & ~XML_PARSE_NOXINCNODE);
    if (doc != nullptr) {
        int ret;
        if (options & 64) {
            xmlXIncludeCtxtPtr ctxt = xmlXIncludeNewContext(doc);
            ret = -1;
            if (ctxt != nullptr) {
                xmlXIncludeSetFlags(ctxt, flags);
                xmlXIncludeSetStreamingMode(ctxt, 1);
                xmlNodePtr root = xmlDocGetRootElement(doc);
                ret = root != nullptr ? xmlXIncludeProcessNode(ctxt, root) : -1;
                xmlXIncludeFreeContext(ctxt);
            }
        } else if (options & 32) {
            xmlNodePtr root = xmlDocGetRootElement(doc);
            ret = root != nullptr ? xmlXIncludeProcessTreeFlags(root, flags) : -1;
        } else {
            ret = xmlXIncludeProcessFlags(doc, flags);
        }
        FUZZ_CHECK("xinclude", ret >= -1);
        checkMarkers(doc->children);
        xmlFreeDoc(doc);
    }
    xmlSetExternalEntityLoader(defaultLoader());
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
