// The counting handlers of the SAX benchmarks: what a parse saw (elements,
// attributes, text bytes), through our namespace-aware callbacks and, where
// expat runs beside us, through its callbacks, so that both parsers do the
// same work per event and their counts can be compared.
#ifndef OSTREL2_BENCH_SAX_COUNTS_H
#define OSTREL2_BENCH_SAX_COUNTS_H

#include <cstring>

#include <ostrel2/ostrel2.h>

#ifdef OSTREL2_HAVE_EXPAT
#include <expat.h>
#endif

namespace benchsax {

struct Counts {
    long elements = 0;
    long attributes = 0;
    long textBytes = 0;
};

inline void countStartNs(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *, int,
                         const xmlChar **, int nbAttributes, int, const xmlChar **) {
    auto *c = static_cast<Counts *>(ctx);
    c->elements++;
    c->attributes += nbAttributes;
}
inline void countEndNs(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
inline void countText(void *ctx, const xmlChar *, int len) {
    static_cast<Counts *>(ctx)->textBytes += len;
}

// A namespace-aware handler with no callbacks.
inline xmlSAXHandler emptyHandler() {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = XML_SAX2_MAGIC;
    return h;
}

// A namespace-aware handler that counts into the Counts given as user data.
inline xmlSAXHandler countingHandler() {
    xmlSAXHandler h = emptyHandler();
    h.startElementNs = countStartNs;
    h.endElementNs = countEndNs;
    h.characters = countText;
    h.cdataBlock = countText;
    return h;
}

#ifdef OSTREL2_HAVE_EXPAT
inline void XMLCALL expatStart(void *ctx, const XML_Char *, const XML_Char **atts) {
    auto *c = static_cast<Counts *>(ctx);
    c->elements++;
    for (int i = 0; atts[i] != nullptr; i += 2) c->attributes++;
}
inline void XMLCALL expatEnd(void *, const XML_Char *) {}
inline void XMLCALL expatText(void *ctx, const XML_Char *, int len) {
    static_cast<Counts *>(ctx)->textBytes += len;
}
#endif

}  // namespace benchsax

#endif  // OSTREL2_BENCH_SAX_COUNTS_H
