// The generated document of the SAX benchmarks: deterministic, about the
// size asked for, a namespaced catalogue of records with attributes, mixed
// content, references, CDATA, comments and non-ASCII text.
#ifndef OSTREL2_BENCH_SAX_DOCUMENT_H
#define OSTREL2_BENCH_SAX_DOCUMENT_H

#include <cstdint>
#include <string>

namespace benchdoc {

// Builds the XML text that the parsers are fed and hands out one shared copy of it. The builder
// opens the root, appends numbered records until the target is reached, then closes the root, so a
// large target is passed by at most one record and the closing tag. Word and number choices come
// from a fixed-seed generator local to each call, so equal targets give equal bytes.
inline std::string makeDocument(size_t target) {
    // The ninth word is a split literal so that its final e is not read as another hex digit of
    // the escape before it.
    static const char *const words[] = {"lorem",   "ipsum", "dolor", "sit",    "amet",
                                        "caf\xC3\xA9", "na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC",
                                        "stra\xC3\x9F" "e", "\xCE\xB1\xCE\xB2\xCE\xB3"};
    std::string doc;
    doc.reserve(target + 4096);
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    doc += "<cat:catalogue xmlns:cat=\"urn:example:catalogue\" xmlns=\"urn:example:default\"\n"
           "    xmlns:xl=\"http://www.w3.org/1999/xlink\" version=\"2\">\n";
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Unsigned wrap-around is the modulus here. The first draw is 21468, so record 0 gets kind
        // k6 (21468 % 7).
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (unsigned i = 0; doc.size() < target; i++) {
        doc += "  <cat:record id=\"r" + std::to_string(i) + "\" cat:kind=\"k" +
               std::to_string(next() % 7) + "\" xl:href=\"http://example.org/items/" +
               std::to_string(i) + "?a=1&amp;b=2\" lang=\"en\">\n";
        doc += "    <title>";
        for (int w = 0; w < 6; w++) {
            doc += words[next() % 10];
            doc += ' ';
        }
        doc += "&amp; more</title>\n    <para>Some <em>mixed</em> content with a ";
        doc += words[next() % 10];
        doc += " and a reference &#x263A; &lt;tag&gt; ";
        for (int w = 0; w < 12; w++) {
            doc += words[next() % 10];
            doc += (w % 5 == 4) ? "\n      " : " ";
        }
        doc += "</para>\n";
        // The ]] inside the quotes has no > after it, so the section must run on to its real end.
        if (i % 4 == 0) doc += "    <code><![CDATA[if (a < b && c > d) { x = \"]]\"; }]]></code>\n";
        if (i % 8 == 0) doc += "    <!-- record " + std::to_string(i) + " reviewed -->\n";
        doc += "    <price currency=\"EUR\" cat:tax=\"0.2\">" + std::to_string(next() % 1000) +
               ".99</price>\n    <empty/>\n  </cat:record>\n";
    }
    doc += "</cat:catalogue>\n";
    return doc;
}

// The document of about 20 MB that the SAX benchmarks parse, made once.
inline const std::string &saxDocument() {
    // 20,971,520 bytes plus the overrun; the static of an inline function is one object for the
    // whole program.
    static const std::string doc = makeDocument(20u << 20);
    return doc;
}

}  // namespace benchdoc

#endif  // OSTREL2_BENCH_SAX_DOCUMENT_H
