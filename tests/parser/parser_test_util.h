// Helpers of the parser-context tests: contexts over exact bytes, read
// through memory or through a callback that hands out a few bytes per call
// (so that the window has to grow), and owning pointers for them.
#ifndef OSTREL2_TESTS_PARSER_PARSER_TEST_UTIL_H
#define OSTREL2_TESTS_PARSER_PARSER_TEST_UTIL_H

#include <cstring>
#include <memory>
#include <string>

#include <ostrel2/io.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

namespace ptest {

struct CtxtDeleter {
    void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};
using Ctxt = std::unique_ptr<xmlParserCtxt, CtxtDeleter>;

struct InputDeleter {
    void operator()(xmlParserInput *in) const { xmlFreeInputStream(in); }
};
using Input = std::unique_ptr<xmlParserInput, InputDeleter>;

// A context reading a copy of the bytes from memory.
inline Ctxt memoryCtxt(const std::string &bytes) {
    return Ctxt(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
}

// Bytes handed out chunk bytes per read call.
struct ChunkSource {
    std::string data;
    size_t pos = 0;
    size_t chunk = 7;
    int closed = 0;
    bool failNext = false;

    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<ChunkSource *>(ctx);
        if (s->failNext) return -1;
        size_t n = s->data.size() - s->pos;
        if (n > s->chunk) n = s->chunk;
        if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
        std::memcpy(buf, s->data.data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
    static int close(void *ctx) {
        static_cast<ChunkSource *>(ctx)->closed++;
        return 0;
    }
};

// A context reading the source through the callbacks.
inline Ctxt chunkCtxt(ChunkSource *src, xmlCharEncoding enc = XML_CHAR_ENCODING_NONE) {
    return Ctxt(xmlCreateIOParserCtxt(nullptr, nullptr, ChunkSource::read, ChunkSource::close,
                                      src, enc));
}

// Every character the cursor reads until the end, as code points.
inline std::u32string readAll(xmlParserCtxt *ctxt) {
    std::u32string out;
    for (int guard = 0; guard < 1000000; guard++) {
        int len = 0;
        int c = xmlCurrentChar(ctxt, &len);
        if (c == 0 || len == 0) break;
        out.push_back(static_cast<char32_t>(c));
        xmlNextChar(ctxt);
    }
    return out;
}

}  // namespace ptest

#endif  // OSTREL2_TESTS_PARSER_PARSER_TEST_UTIL_H
