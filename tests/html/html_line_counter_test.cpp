// The HTML parser's line and column counters stop at INT_MAX instead of
// overflowing, pulled and pushed: the context's input starts near the cap
// (its counters are public fields) and the document carries more line
// feeds, or more characters on one line, than the room left; the input's
// counters and the location of the report raised after them read INT_MAX.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include <ostrel2/htmlparser.h>
#include <ostrel2/parserinternals.h>

#include "html/html_test_support.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// '%' marks where the counted characters go; the closing "</x>" is a
// report raised once they are read.
const char *const kDocuments[] = {
    "<p>a%b%c%d%e%f%g%h%</x>",
    "<p>%%%%%%%%<b>%%%%</b></x>",
    "<p>caf\xC3\xA9%caf\xC3\xA9%caf\xC3\xA9%caf\xC3\xA9%</x>",
    "<p><!--a%b%c%d%e%f%g%h%--></x>",
    "<p><! a%b%c%d%e%f%g%h%></x>",
    "<p><?pi a%b%c%d%e%f%g%h%></x>",
    "<p title='a%b%c%d%e%f%g%h%'></x>",
    "<p%%%%title=t%%%%class=c%%%%></x>",
    "<script>a%b%c%d%e%f%g%h%</script></x>",
    "<!DOCTYPE%html%%%%PUBLIC%%%%'-//x'><p></x>",
    "%%%%%%%%<p></x>",
};

constexpr int kRoom = 3;  // fewer than the marks of any document

std::string fill(const char *text, char with) {
    std::string out = text;
    for (char &c : out)
        if (c == '%') c = with;
    return out;
}

struct Variant {
    std::string doc;
    bool columns;
};

void start(xmlParserCtxt *ctxt, bool columns) {
    if (columns)
        ctxt->input->col = INT_MAX - kRoom;
    else
        ctxt->input->line = INT_MAX - kRoom;
}

void check(xmlParserCtxt *ctxt, const ErrorCapture &errors, bool columns) {
    ASSERT_NE(ctxt->input, nullptr);
    EXPECT_EQ(columns ? ctxt->input->col : ctxt->input->line, INT_MAX);
    const testsupport::Report *r = errors.find(XML_FROM_HTML, XML_ERR_TAG_NAME_MISMATCH);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(columns ? r->int2 : r->line, INT_MAX);
}

class HtmlCounterSaturation : public htmltest::MemoryChecked,
                              public ::testing::WithParamInterface<const char *> {
protected:
    std::vector<Variant> variants() const {
        return {{fill(GetParam(), '\n'), false}, {fill(GetParam(), ' '), true}};
    }
};

TEST_P(HtmlCounterSaturation, Pulled) {
    for (const Variant &v : variants()) {
        SCOPED_TRACE(v.columns ? "columns" : "lines");
        ErrorCapture errors;
        xmlParserCtxt *ctxt =
            htmlCreateMemoryParserCtxt(v.doc.data(), static_cast<int>(v.doc.size()));
        ASSERT_NE(ctxt, nullptr);
        start(ctxt, v.columns);
        htmlParseDocument(ctxt);
        check(ctxt, errors, v.columns);
        xmlFreeDoc(ctxt->myDoc);
        htmlFreeParserCtxt(ctxt);
    }
}

TEST_P(HtmlCounterSaturation, Pushed) {
    for (const Variant &v : variants()) {
        for (size_t chunk : {size_t{1}, size_t{5}, v.doc.size()}) {
            SCOPED_TRACE(std::string(v.columns ? "columns" : "lines") + ", chunk " +
                         std::to_string(chunk));
            ErrorCapture errors;
            xmlParserCtxt *ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr,
                                                           XML_CHAR_ENCODING_NONE);
            ASSERT_NE(ctxt, nullptr);
            start(ctxt, v.columns);
            for (size_t pos = 0; pos < v.doc.size(); pos += chunk) {
                size_t n = std::min(chunk, v.doc.size() - pos);
                htmlParseChunk(ctxt, v.doc.data() + pos, static_cast<int>(n), 0);
            }
            htmlParseChunk(ctxt, nullptr, 0, 1);
            check(ctxt, errors, v.columns);
            xmlFreeDoc(ctxt->myDoc);
            htmlFreeParserCtxt(ctxt);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Constructs, HtmlCounterSaturation, ::testing::ValuesIn(kDocuments));

}  // namespace
