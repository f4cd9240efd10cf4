// The generated rows themselves, checked against the table design: element
// flags, child and attribute lists, entities, start-close pairs, end-tag
// priorities and the helper lists. This program links the library's objects,
// so the rows and the unexported queries are in reach.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "htmltables/htmltables_internal.h"
#include "html/html_test_support.h"

namespace {

using namespace ostrel2;
using Names = std::vector<std::string>;

// The library's queries take xmlChar strings. The cast changes only the pointer type and copies
// nothing, so the result is valid just as long as s is.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// Splits on white space and keeps order and repeats, so a whole-list comparison also checks order.
// Adjacent literals in a caller need a blank between them: without it the last word of one and the
// first of the next would fuse into one name.
Names split(const char *words) {
    Names out;
    std::istringstream in(words);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// NULL stays distinguishable from an empty list.
bool isNull(const char **list) { return list == nullptr; }
// Copies entries up to the closing NULL pointer. A NULL list and a list with no entries both come
// out empty, so a test that cares about the difference has to ask isNull as well.
Names names(const char **list) {
    Names out;
    for (; list != nullptr && *list != nullptr; ++list) out.push_back(*list);
    return out;
}

// Exact, case-sensitive search from the first row on; the result points into the table itself. An
// unknown name gives nullptr, and calls such as row("td")->endTag follow the result unchecked, so
// the names there must be in the table.
const htmlElementInfo *row(const char *name) {
    for (const htmlElementInfo &r : kHtmlElements)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

// The order counts: the child lists of span and body are compared with these 39 names entry by
// entry.
const Names kInline = split(
    "tt i b u s strike big small em strong dfn code samp kbd var cite abbr acronym a img "
    "applet embed object font basefont br script map q sub sup span bdo iframe input select "
    "textarea label button");
// These 24 names open the child list of body, followed by the 39 inline ones and then ins and del.
const Names kBlock = split(
    "h1 h2 h3 h4 h5 h6 ul ol dir menu pre p dl div center noscript noframes blockquote form "
    "isindex hr table fieldset address");
// Fifteen attributes, nine of them event handlers. The optional list of body is these and then
// onload and onunload.
const Names kCommon = split(
    "id class style title lang dir onclick ondblclick onmousedown onmouseup onmouseover "
    "onmouseout onkeypress onkeydown onkeyup");

// Takes a by value, so appending never touches the shared constants. The result is a followed by
// b, and nested calls keep that order.
Names join(Names a, const Names &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds nothing of its own; whatever runs around each test comes from the base class.
class HtmlTables : public htmltest::MemoryChecked {};

// One comparison of whole lists settles spelling, number and order of the rows; the loop after it
// then checks the sort order by strcmp, independently of the list written here.
TEST_F(HtmlTables, ElementRowsAreSortedLowerCaseAndComplete) {
    const Names expected = split(
        "a abbr acronym address applet area b base basefont bdo big blockquote body br button "
        "caption center cite code col colgroup dd del dfn dir div dl dt em embed fieldset font "
        "form frame frameset h1 h2 h3 h4 h5 h6 head hr html i iframe img input ins isindex kbd "
        "label legend li link map menu meta noframes noscript object ol optgroup option p param "
        "pre q s samp script select small span strike strong style sub sup table tbody td "
        "textarea tfoot th thead title tr tt u ul var");
    // Collected in table order and left unsorted, or a misplaced row would go unnoticed.
    Names have;
    for (const htmlElementInfo &r : kHtmlElements) have.push_back(r.name);
    EXPECT_EQ(have, expected);
    // Strictly less, so a repeated name fails too. The index printed is that of the later row of
    // the pair.
    for (int i = 1; i < kHtmlElementCount; ++i)
        EXPECT_LT(std::strcmp(kHtmlElements[i - 1].name, kHtmlElements[i].name), 0) << i;
}

// Each pattern packs seven row fields into seven digits, in the order given below. "0221000" for
// hr reads: start 0, end rule 2, save 2, empty 1, and 0 for deprecated, DTD level and inline.
TEST_F(HtmlTables, FlagsFollowTheDesign) {
    // start, end rule, save, empty, deprecated, DTD level, inline
    const std::vector<std::pair<const char *, const char *>> patterns = {
        {"0000001", "a abbr acronym bdo cite code dfn kbd label q samp select span textarea var"},
        {"0000000", "address blockquote caption div dl fieldset form h1 h2 h3 h4 h5 h6 legend "
                    "noscript ol optgroup pre style table td title tr ul"},
        {"0000112", "applet"},
        {"0221000", "area base col hr link meta param"},
        {"0300001", "b big em i small strong sub sup tt"},
        {"0221111", "basefont"},
        {"1100000", "body head html"},
        {"0221001", "br img input"},
        {"0000002", "button del ins map object script"},
        {"0300110", "center"},
        {"0100000", "colgroup dd dt option p tfoot th thead"},
        {"0000110", "dir menu"},
        {"0100111", "embed"},
        {"0300111", "font s strike u"},
        {"0221020", "frame"},
        {"0000020", "frameset noframes"},
        {"0000012", "iframe"},
        {"0221110", "isindex"},
        {"0110000", "li"},
        {"1000000", "tbody"},
    };
    // Counts the names checked, so that a row added to the table but to no pattern shows up as a
    // difference at the end.
    int seen = 0;
    for (const auto &[flags, elements] : patterns) {
        for (const std::string &name : split(elements)) {
            SCOPED_TRACE(name);
            const htmlElementInfo *r = row(name.c_str());
            ASSERT_NE(r, nullptr);
            // Adding a field to '0' gives its digit, which works for values 0 to 9 only. The order
            // must match the patterns, and the closing 0 makes the array a string for the
            // comparison.
            const char have[] = {char('0' + r->startTag), char('0' + r->endTag),
                                 char('0' + r->saveEndTag), char('0' + r->empty),
                                 char('0' + r->depr), char('0' + r->dtd),
                                 char('0' + r->isinline), 0};
            EXPECT_STREQ(have, flags);
            // Empty elements have no child list; the others have one.
            EXPECT_EQ(isNull(r->subelts), r->empty != 0);
            ++seen;
        }
    }
    EXPECT_EQ(seen, kHtmlElementCount);
    // The end-tag rules of the two cells differ.
    EXPECT_EQ(row("td")->endTag, 0);
    // Pinned apart from the patterns above, where td stands under "0000000" and th under
    // "0100000", so that moving one of them into the other's group still fails.
    EXPECT_EQ(row("th")->endTag, 1);
}

TEST_F(HtmlTables, DefaultChildrenAndTextOnlyElements) {
    // Complete by intent of the loop below: a row whose name is no key here must have no default
    // child at all.
    const std::map<std::string, std::string> defaults = {
        {"body", "div"},   {"colgroup", "col"},      {"dir", "li"},     {"dl", "dd"},
        {"form", "fieldset"}, {"frameset", "noframes"}, {"noframes", "body"},
        {"noscript", "div"}, {"object", "div"},      {"ol", "li"},      {"optgroup", "option"},
        {"table", "tr"},   {"tbody", "tr"},          {"tfoot", "tr"},   {"thead", "tr"},
        {"tr", "td"},      {"ul", "li"}};
    for (const htmlElementInfo &r : kHtmlElements) {
        SCOPED_TRACE(r.name);
        auto it = defaults.find(r.name);
        if (it == defaults.end()) {
            EXPECT_EQ(r.defaultsubelt, nullptr);
            continue;
        }
        ASSERT_NE(r.defaultsubelt, nullptr);
        // The right side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(r.defaultsubelt, it->second);
        // The implied child is one the element may hold.
        Names kids = names(r.subelts);
        EXPECT_NE(std::find(kids.begin(), kids.end(), it->second), kids.end());
    }
    // These five have a child list without entries, unlike br or img, whose list is NULL. Both
    // conditions are checked because names() returns the same empty result for either.
    for (const char *name : {"option", "script", "style", "textarea", "title"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(isNull(row(name)->subelts));
        EXPECT_TRUE(names(row(name)->subelts).empty());
    }
}

// The rows the design spells out in full.
TEST_F(HtmlTables, TellingChildAndAttributeLists) {
    // One row of the table written out: its children, then the optional, deprecated and required
    // attributes. An empty field stands for no names.
    struct Case {
        const char *name;
        Names children, opt, depr, req;
    };
    const Case cases[] = {
        {"html", split("head body frameset"), split("lang dir"), split("version"), {}},
        {"head", split("title isindex base script style meta link object"),
         split("lang dir profile"), {}, {}},
        {"body", join(join(kBlock, kInline), split("ins del")),
         join(kCommon, split("onload onunload")),
         split("background bgcolor text link vlink alink"), {}},
        {"script", {}, split("charset src defer event for"), split("language"), split("type")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const htmlElementInfo *r = row(c.name);
        ASSERT_NE(r, nullptr);
        // Vector equality, so the order within each list must match as well as the names.
        EXPECT_EQ(names(r->subelts), c.children);
        EXPECT_EQ(names(r->attrs_opt), c.opt);
        EXPECT_EQ(names(r->attrs_depr), c.depr);
        EXPECT_EQ(names(r->attrs_req), c.req);
        // An absent list is NULL, not an empty one.
        EXPECT_EQ(isNull(r->attrs_depr), c.depr.empty());
        // Only attribute lists follow this rule. The child list of script is empty yet present, so
        // an empty children field says nothing about NULL.
        EXPECT_EQ(isNull(r->attrs_req), c.req.empty());
    }
    // 24 block names, 39 inline names, ins and del: 24 + 39 + 2 = 65. The number also catches a
    // name lost from the constants, which the comparison above would miss if the table had lost it
    // too.
    EXPECT_EQ(names(row("body")->subelts).size(), 65u);
    EXPECT_EQ(names(row("table")->subelts),
              split("caption col colgroup thead tfoot tbody tr"));
    EXPECT_EQ(names(row("table")->attrs_depr), split("align bgcolor"));
    EXPECT_EQ(names(row("img")->attrs_req), split("src alt"));
    EXPECT_EQ(names(row("img")->subelts), Names());
    // The line above passes for an empty list as well; this one settles that img, an empty
    // element, has none.
    EXPECT_TRUE(isNull(row("img")->subelts));
    // Lists built on the inline set carry it in the design's order.
    EXPECT_EQ(names(row("span")->subelts), kInline);
}

TEST_F(HtmlTables, ListsAreConsistent) {
    // Needs a pass of its own before the checks, since a row may name children that come later in
    // the table, as body does with tt.
    std::set<std::string> elements;
    for (const htmlElementInfo &r : kHtmlElements) elements.insert(r.name);
    for (const htmlElementInfo &r : kHtmlElements) {
        SCOPED_TRACE(r.name);
        // Every child is an element of the table, named once.
        Names kids = names(r.subelts);
        std::set<std::string> unique(kids.begin(), kids.end());
        // The set drops repeats, so it is smaller than the vector as soon as one child is listed
        // twice.
        EXPECT_EQ(unique.size(), kids.size());
        for (const std::string &k : kids) EXPECT_TRUE(elements.count(k)) << k;
        // An attribute has one status.
        std::multiset<std::string> attrs;
        // All three lists go into one multiset, so an attribute counts twice both when one list
        // repeats it and when two lists share it.
        for (const char **list : {r.attrs_opt, r.attrs_depr, r.attrs_req})
            for (const std::string &a : names(list)) attrs.insert(a);
        for (const std::string &a : attrs) EXPECT_EQ(attrs.count(a), 1u) << a;
        // Lists are NULL or hold something; a child list may be empty.
        for (const char **list : {r.attrs_opt, r.attrs_depr, r.attrs_req})
            if (list != nullptr) {
                // A list that exists must have a first entry; an attribute list holding just its
                // closing NULL fails here.
                EXPECT_NE(list[0], nullptr);
            }
    }
}

TEST_F(HtmlTables, EntityRows) {
    // Strictly ascending values also mean that no two rows share a code.
    for (int i = 1; i < kHtmlEntityCount; ++i)
        EXPECT_LT(kHtmlEntities[i - 1].value, kHtmlEntities[i].value) << i;
    const std::vector<std::pair<const char *, unsigned>> first = {
        {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62}};
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_STREQ(kHtmlEntities[i].name, first[i].first);
        EXPECT_EQ(kHtmlEntities[i].value, first[i].second);
    }
    // Rows pinned by index near the end of the table: an entity added or lost before them shifts
    // the names and fails here, even with the order still intact.
    EXPECT_STREQ(kHtmlEntities[250].name, "clubs");
    EXPECT_STREQ(kHtmlEntities[251].name, "hearts");
    EXPECT_STREQ(kHtmlEntities[252].name, "diams");
    EXPECT_EQ(kHtmlEntities[252].value, 9830u);
    EXPECT_STREQ(kHtmlEntities[2].desc, "single quote");
    EXPECT_STREQ(kHtmlEntities[3].desc, "less-than sign, U+003C ISOnum");
    std::set<std::string> seen;
    for (const htmlEntityInfo &e : kHtmlEntities) {
        // insert() reports false in second when the name is already there, so a repeated name
        // fails at its second row.
        EXPECT_TRUE(seen.insert(e.name).second) << e.name;
        EXPECT_GT(std::strlen(e.desc), 0u) << e.name;
    }
}

// The design's table of start-close pairs, row by row.
const std::vector<std::pair<const char *, const char *>> kCloseRows = {
    {"a", "a fieldset table td th"},
    {"address", "dd dl dt form li ul"},
    {"b i", "center p td th"},
    {"big s small strike tt", "p"},
    {"caption col", "col colgroup tbody tfoot thead tr"},
    {"colgroup", "colgroup tbody tfoot thead tr"},
    {"dd", "dt"},
    {"dir", "dd dl dt form ul"},
    {"dl", "form li"},
    {"dt", "dd dl"},
    {"font", "center td th"},
    {"form", "form"},
    {"h1 h2 h3 h4 h5 h6", "fieldset form li p table"},
    {"head", "a abbr acronym address b bdo big blockquote body br center cite code dd dfn dir "
             "div dl dt em fieldset font form frameset h1 h2 h3 h4 h5 h6 hr i iframe img kbd li "
             "listing map menu ol p pre q s samp small span strike strong sub sup table tt u ul "
             "var xmp"},
    {"hr ol", "form"},
    {"legend", "fieldset"},
    {"li", "li"},
    {"link style title", "body frameset"},
    {"listing pre xmp", "dd dl dt fieldset form li table ul"},
    {"menu", "dd dl dt form ul"},
    {"option", "optgroup option"},
    {"p", "address blockquote body caption center col colgroup dd dir div dl dt fieldset form "
          "frameset h1 h2 h3 h4 h5 h6 head hr li listing menu ol p pre table tbody td tfoot th "
          "title tr ul xmp"},
    {"script", "noscript"},
    {"span", "td th"},
    {"tbody thead", "tbody tfoot"},
    {"td th", "tbody td tfoot th tr"},
    {"tfoot", "tbody"},
    {"tr", "tbody tfoot tr"},
    {"u", "p td th"},
    {"ul", "address form menu pre"},
};

TEST_F(HtmlTables, StartClosePairs) {
    // Holds (open, next) pairs: the first element is closed when the start tag of the second
    // arrives.
    std::set<std::pair<std::string, std::string>> pairs;
    // Collects the names from both sides, so every pair is also asked the other way round: div
    // closes an open p, but p must not close an open div.
    std::set<std::string> vocabulary;
    // A row stands for all combinations of its two sides: "b i" with "center p td th" gives 2 x 4
    // = 8 pairs.
    for (const auto &[olds, news] : kCloseRows)
        for (const std::string &o : split(olds))
            for (const std::string &n : split(news)) {
                pairs.insert({o, n});
                vocabulary.insert(o);
                vocabulary.insert(n);
            }
    // Checks the rows above before they are used as the standard. The set merges repeats, so a
    // pair written twice leaves the count short just as a lost one does.
    ASSERT_EQ(pairs.size(), 249u);
    for (int i = 1; i < kHtmlStartCloseCount; ++i) {
        // The pairs must ascend by open and, where that is equal, by next: (a, table) comes before
        // (a, td), and both before (address, dd). Equal neighbours fail, so there are no
        // duplicates.
        const HtmlNamePair &a = kHtmlStartClose[i - 1], &b = kHtmlStartClose[i];
        int c = std::strcmp(a.open, b.open);
        EXPECT_TRUE(c < 0 || (c == 0 && std::strcmp(a.next, b.next) < 0)) << i;
    }
    // Every combination of the names involved: exactly the pairs close.
    for (const std::string &o : vocabulary)
        for (const std::string &n : vocabulary)
            EXPECT_EQ(ostrel2::htmltables::startCloses(X(o.c_str()), X(n.c_str())),
                      pairs.count({o, n}) == 1)
                << o << " / " << n;
    // Exact names only; no NULL.
    EXPECT_FALSE(ostrel2::htmltables::startCloses(X("P"), X("div")));
    // The line above varies the case of the open element, this one that of the new tag; in lower
    // case p and div are a pair.
    EXPECT_FALSE(ostrel2::htmltables::startCloses(X("p"), X("DIV")));
    EXPECT_FALSE(ostrel2::htmltables::startCloses(nullptr, X("p")));
    EXPECT_FALSE(ostrel2::htmltables::startCloses(X("p"), nullptr));
    // Two empty names are equal to each other but are no pair, so nothing closes.
    EXPECT_FALSE(ostrel2::htmltables::startCloses(X(""), X("")));
}

TEST_F(HtmlTables, EndPriorities) {
    // The inner table parts rank below the outer ones: td 160, tr 170, tbody 180, table 190. Names
    // outside the list get 100, and "DIV" and "divx" show that neither another case nor a mere
    // prefix counts as div.
    const std::vector<std::pair<const char *, int>> cases = {
        {"div", 150}, {"td", 160}, {"th", 160}, {"tr", 170}, {"thead", 180}, {"tbody", 180},
        {"tfoot", 180}, {"table", 190}, {"head", 200}, {"body", 200}, {"html", 220},
        {"p", 100}, {"span", 100}, {"DIV", 100}, {"", 100}, {"divx", 100}};
    for (const auto &[name, priority] : cases)
        EXPECT_EQ(ostrel2::htmltables::endPriorityOf(X(name)), priority) << name;
    // NULL is answered with the same default as an unknown name.
    EXPECT_EQ(ostrel2::htmltables::endPriorityOf(nullptr), 100);
}

TEST_F(HtmlTables, BlankKeepingAndTextlessElements) {
    const Names keep = split(
        "a abbr acronym address applet b bdo big blockquote body button caption center cite "
        "code dd del dfn div dt em font form h1 h2 h3 h4 h5 h6 i iframe ins kbd label legend li "
        "noframes noscript object p pre q s samp small span strike strong td th tt u var");
    // Guards the list typed above, where a missing blank between two literals would fuse two names
    // and leave 52.
    ASSERT_EQ(keep.size(), 53u);
    for (const std::string &n : keep)
        EXPECT_TRUE(ostrel2::htmltables::keepsBlanks(X(n.c_str()))) << n;
    // Chosen close to names that do keep blanks: "PRE" differs from pre only in case, and dl is
    // out although dt and dd are in.
    for (const char *n : {"html", "head", "table", "tr", "ul", "ol", "select", "PRE", "", "dl"})
        EXPECT_FALSE(ostrel2::htmltables::keepsBlanks(X(n))) << n;
    EXPECT_FALSE(ostrel2::htmltables::keepsBlanks(nullptr));
    EXPECT_TRUE(ostrel2::htmltables::takesNoText(X("html")));
    EXPECT_TRUE(ostrel2::htmltables::takesNoText(X("head")));
    for (const char *n : {"body", "HTML", "title", ""})
        EXPECT_FALSE(ostrel2::htmltables::takesNoText(X(n))) << n;
    // NULL gets the answer of an unknown name here too, as with keepsBlanks above.
    EXPECT_FALSE(ostrel2::htmltables::takesNoText(nullptr));
}

}  // namespace
