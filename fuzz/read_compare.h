// The comparison of a document read from memory with the same bytes read
// through a callback that hands them over a few at a time: the tree each
// parse built (serialized) and every report it raised, with its position.
// A source that cuts its reads short must change nothing. Shared by the
// parse fuzz harness and the short-read differential test.
//
// Uses only the public headers and the standard library, so that a test may
// include it inside a namespace.
#ifndef OSTREL2_FUZZ_READ_COMPARE_H
#define OSTREL2_FUZZ_READ_COMPARE_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

namespace readcmp {

// Hands the bytes over in reads of the given sizes, used in turn (a size of
// 0 counts as 1); never more than the reader asks for.
struct Source {
    const std::string *data = nullptr;
    std::vector<size_t> sizes;
    size_t pos = 0;
    size_t next = 0;

    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<Source *>(ctx);
        size_t n = s->data->size() - s->pos;
        size_t want = s->sizes.empty() ? n : s->sizes[s->next++ % s->sizes.size()];
        if (want == 0) want = 1;
        if (n > want) n = want;
        if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
        std::memcpy(buf, s->data->data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
    static int close(void *) { return 0; }
};

// One line per report: domain, code, level, line, column, message.
class Reports {
public:
    Reports()
        : oldFunc_(xmlStructuredError), oldCtx_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, note);
    }
    ~Reports() { xmlSetStructuredErrorFunc(oldCtx_, oldFunc_); }
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;
    std::string text;

private:
    static void note(void *self, xmlError *e) {
        if (e == nullptr) return;
        auto *r = static_cast<Reports *>(self);
        std::string line = "err(" + std::to_string(e->domain) + "," + std::to_string(e->code) +
                           "," + std::to_string(e->level) + ") at " + std::to_string(e->line) +
                           ":" + std::to_string(e->int2) + " " +
                           (e->message != nullptr ? e->message : "") + "\n";
        // A decoder reports bytes it cannot convert when a conversion meets
        // them (its own I/O layer as well): how far ahead of the parse the
        // input is decoded depends on how the reads brought it, so these
        // reports come earlier or later, more or less often, or not at all
        // when the parse ends first. Where the parse stops on such bytes
        // is the parser's own report, and that is compared.
        if (e->domain == XML_FROM_I18N || (e->domain == XML_FROM_IO && e->code == XML_IO_ENCODER))
            return;
        r->text += line;
    }
    xmlStructuredErrorFunc oldFunc_;
    void *oldCtx_;
};

inline std::string dump(xmlDoc *doc) {
    if (doc == nullptr) return "(no document)\n";
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string text = mem != nullptr ? std::string(reinterpret_cast<const char *>(mem),
                                                    static_cast<size_t>(size))
                                      : std::string("(no dump)\n");
    xmlFree(mem);
    return text;
}

// What the parse built and reported. Without sizes the bytes are read from
// memory, else through a Source with those read sizes.
inline std::string outcome(const std::string &doc, int options, const std::vector<size_t> &sizes) {
    Reports reports;
    xmlDoc *tree;
    if (sizes.empty()) {
        tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, options);
    } else {
        Source src;
        src.data = &doc;
        src.sizes = sizes;
        tree = xmlReadIO(Source::read, Source::close, &src, nullptr, nullptr, options);
    }
    std::string text = dump(tree);
    xmlFreeDoc(tree);
    return text + reports.text;
}

}  // namespace readcmp

#endif  // OSTREL2_FUZZ_READ_COMPARE_H
