// Parsed HTML saved by the HTML serializer (unformatted) and parsed again
// gives the same tree, for documents whose markup the parser had to
// mend (implied elements, unclosed paragraphs and list items, entities,
// scripts, boolean attributes, non-ASCII text with a meta charset).
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/htmltree.h>
#include <ostrel2/memory.h>

#include "html/html_parse_test_util.h"

namespace {

const char *const kDocuments[] = {
    "<title>t</title><p>one<p>two &amp; three",
    "<ul><li>a<li>b &eacute;</ul><table><tr><td>1<td>2</table>",
    "<html><head><script>if (a < b && c) x = '</p>';</script></head><body><p>x</body></html>",
    "<form action='/a?x=1&y=2'><input type=checkbox checked name=c><select><option selected>o"
    "</select></form>",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
    "\"http://www.w3.org/TR/html4/strict.dtd\"><p class=x>caf\xC3\xA9 <b>bold <i>both</i></b>",
    "<html><head><meta http-equiv='Content-Type' content='text/html; charset=ISO-8859-1'>"
    "</head><body><p>caf\xE9<br>next<!-- note --></body></html>",
};

xmlDoc *parse(const std::string &text, const char *encoding) {
    return htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, encoding,
                          HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
}

TEST(HtmlRoundTrip, SavedDocumentsParseToTheSameTree) {
    for (const char *source : kDocuments) {
        SCOPED_TRACE(source);
        xmlDoc *first = parse(source, nullptr);
        ASSERT_NE(first, nullptr);
        xmlChar *saved = nullptr;
        int size = 0;
        htmlDocDumpMemoryFormat(first, &saved, &size, 0);
        ASSERT_NE(saved, nullptr);
        std::string text(reinterpret_cast<const char *>(saved), static_cast<size_t>(size));
        xmlFree(saved);
        // The saved text names its encoding in a meta element when the
        // document has one; otherwise the bytes are UTF-8.
        xmlDoc *second = parse(text, htmlGetMetaEncoding(first) ? nullptr : "UTF-8");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(htmlparsetest::dumpDoc(second), htmlparsetest::dumpDoc(first)) << text;
        xmlFreeDoc(second);
        xmlFreeDoc(first);
    }
}

}  // namespace
