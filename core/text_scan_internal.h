// Bulk scanners of the grammar's hot loops: they step over the bytes that
// need no attention (a byte class of kScanClass) sixteen at a time where
// the processor has SSE2, and over runs of well-formed UTF-8 characters,
// so that the byte-by-byte and character-by-character loops only run at the
// bytes that matter. Each gives exactly the position the plain loop it
// replaces would reach.
#ifndef OSTREL2_CORE_TEXT_SCAN_INTERNAL_H
#define OSTREL2_CORE_TEXT_SCAN_INTERNAL_H

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/chars_internal.h"

namespace ostrel2::chars {

namespace detail {

#if defined(__SSE2__)
// The mask of the lanes of v that hold a byte outside 0x20-0x7F or one of
// the three bytes a, b and c.
[[gnu::always_inline]] inline unsigned scanStops(__m128i v, __m128i a, __m128i b,
                                                 __m128i c) noexcept {
    // Signed: the bytes from 0x80 are negative, so one compare keeps
    // 0x20-0x7F.
    const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));
    const __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                        _mm_cmpeq_epi8(v, c));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(marked, printable))) ^
           0xFFFFu;
}
#endif

// Steps from p over bytes of 0x20-0x7F other than a, b and c, reading
// whole vectors only before end; returns where a vector met another byte,
// or the last position where a whole vector did not fit.
[[gnu::always_inline]] inline const xmlChar *skipPrintableExcept(const xmlChar *p,
                                                                 const xmlChar *end, xmlChar a,
                                                                 xmlChar b, xmlChar c) noexcept {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned stops = scanStops(v, va, vb, vc);
        if (stops != 0) return p + __builtin_ctz(stops);
        p += 16;
    }
#else
    (void)end;
    (void)a;
    (void)b;
    (void)c;
#endif
    return p;
}

}  // namespace detail

// `while (kScanClass[*p] & kScanCharData) p++;` on a NUL-terminated buffer
// whose terminator is at or after end.
inline const xmlChar *skipCharDataBytes(const xmlChar *p, const xmlChar *end) noexcept {
    for (;;) {
        p = detail::skipPrintableExcept(p, end, '<', '&', ']');
        if (end - p < 16) break;
        // A vector met this byte: a tab is character data too.
        if (*p != 0x09) return p;
        p++;
    }
    while ((kScanClass[*p] & kScanCharData) != 0) p++;
    return p;
}

// `while (kScanClass[*p] & cls) p++;` for cls kScanAttrFast (quote 0),
// kScanAttrFastApos (quote '\'') or kScanAttrFastQuot (quote '"'), on a
// NUL-terminated buffer whose terminator is at or after end.
inline const xmlChar *skipAttrFastBytes(const xmlChar *p, const xmlChar *end, xmlChar quote,
                                        std::uint16_t cls) noexcept {
    p = detail::skipPrintableExcept(p, end, '<', '&', quote == 0 ? '<' : quote);
    while ((kScanClass[*p] & cls) != 0) p++;
    return p;
}

// Steps from p over characters of text that start before stop: bytes of
// the class kScanCharData and multi-byte sequences of well-formed UTF-8
// (no over-long form) of XML Char values, each wholly before end. Adds the
// characters passed to *count. Every other byte, and a sequence that does
// not fit, ends the run.
inline const xmlChar *skipUtf8CharData(const xmlChar *p, const xmlChar *stop, const xmlChar *end,
                                       std::ptrdiff_t *count) noexcept {
    // Text mixes short ASCII runs with other characters: one byte-class
    // test per ASCII byte beats starting a vector for each run.
    std::ptrdiff_t n = 0;
    while (p < stop) {
        const xmlChar b = *p;
        if ((kScanClass[b] & kScanCharData) != 0) {
            p++;
            n++;
            continue;
        }
        if (b < 0x80 || end - p < 4) break;
        const int l = utf8XmlCharLength(p);
        if (l == 0) break;
        p += l;
        n++;
    }
    *count += n;
    return p;
}

// The first byte from p, before end, that is a, b or c; end when there is
// none.
inline const xmlChar *findFirstOf(const xmlChar *p, const xmlChar *end, xmlChar a, xmlChar b,
                                  xmlChar c) noexcept {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, vc));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    for (; p < end; p++)
        if (*p == a || *p == b || *p == c) return p;
    return end;
}

// The first byte `first` (neither quote) from p, before end, outside
// quoted runs: *quote is the quote open at p (0: none). Returns its
// position, or end with *quote set to the quote still open there. A run
// opens at a quote and closes at the next one of the same kind.
inline const xmlChar *findOutsideQuotes(const xmlChar *p, const xmlChar *end, xmlChar first,
                                        int *quote) noexcept {
    unsigned open = static_cast<unsigned>(*quote);
#if defined(__SSE2__)
    const __m128i vf = _mm_set1_epi8(static_cast<char>(first));
    const __m128i vq = _mm_set1_epi8('"');
    const __m128i va = _mm_set1_epi8('\'');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned mf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vf)));
        const unsigned mq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vq)));
        const unsigned ma = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, va)));
        // The lanes not yet read in this block.
        unsigned live = 0xFFFFu;
        for (;;) {
            const unsigned m =
                (open == 0 ? (mf | mq | ma) : open == '"' ? mq : ma) & live;
            if (m == 0) break;
            const unsigned b = static_cast<unsigned>(__builtin_ctz(m));
            if (open == 0) {
                if ((mf >> b) & 1u) {
                    *quote = 0;
                    return p + b;
                }
                open = ((mq >> b) & 1u) ? '"' : '\'';
            } else {
                open = 0;
            }
            live &= ~((2u << b) - 1u);
        }
        p += 16;
    }
#endif
    for (; p < end; p++) {
        const xmlChar c = *p;
        if (open != 0) {
            if (c == open) open = 0;
            continue;
        }
        if (c == first) {
            *quote = 0;
            return p;
        }
        if (c == '"' || c == '\'') open = c;
    }
    *quote = static_cast<int>(open);
    return end;
}

}  // namespace ostrel2::chars

#endif  // OSTREL2_CORE_TEXT_SCAN_INTERNAL_H
