// Random trees built through the tree functions, saved plain and indented,
// against a small recursive writer of the same rules: the iterative walk
// must agree on every shape (siblings, empty elements, mixed content at any
// depth, every leaf kind).
#include <cstdint>
#include <string>

#include "save/save_test_support.h"

namespace savetest {
namespace {

// Grows pseudo-random trees and compares the library's output with that of a small recursive
// writer. Each round builds one tree with grow, then saves it plain and formatted, and reference
// derives the expected text from the finished tree. The first element child is also dumped on its
// own at level 3. The generator's state runs on from round to round, so a failing round can only
// be reached again by running the ones before it.
class SaveRandomTest : public SaveTest {};

struct Rng {
    uint32_t state;
    uint32_t next(uint32_t n) {
        // The arithmetic wraps at 32 bits by the rules of unsigned types. The low 8 bits are
        // dropped before the remainder, and n must not be 0.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

void grow(xmlDocPtr doc, xmlNodePtr parent, Rng &rng, int depth) {
    static const char *names[] = {"a", "b", "c"};
    static const char *texts[] = {"t", "x<y", "p&q", " "};
    // The top two depths get 2 to 4 children and depths 2 to 7 get 0 to 3. From depth 8 on next(1)
    // gives 0, which ends the recursion.
    unsigned count = depth < 2 ? 2 + rng.next(3) : rng.next(depth > 7 ? 1 : 4);
    for (unsigned i = 0; i < count; ++i) {
        switch (rng.next(10)) {
        case 0:
        case 1:
        case 2:
        case 8:
        case 9: {
            xmlNodePtr e = xmlNewDocNode(doc, nullptr, X(names[rng.next(3)]), nullptr);
            xmlAddChild(parent, e);
            if (rng.next(3) == 0) xmlNewProp(e, X("k"), X(texts[rng.next(4)]));
            grow(doc, e, rng, depth + 1);
            break;
        }
        case 3: xmlAddChild(parent, xmlNewDocText(doc, X(texts[rng.next(4)]))); break;
        case 4: xmlAddChild(parent, xmlNewDocComment(doc, X("c"))); break;
        case 5: xmlAddChild(parent, xmlNewDocPI(doc, X("pi"), rng.next(2) ? X("d") : nullptr)); break;
        case 6: xmlAddChild(parent, xmlNewCDataBlock(doc, X("]]>"), 3)); break;
        default: xmlAddChild(parent, xmlNewReference(doc, X("amp"))); break;
        }
    }
}

// Only the two special characters that occur in grow's texts are replaced; a new text with '>' or
// a quote would need more rules here.
std::string escapeText(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

std::string indentOf(int level) { return std::string(2 * static_cast<size_t>(level < 30 ? level : 30), ' '); }

// The rules for one node, by recursion.
void reference(const xmlNode *n, int level, bool formatted, bool isRoot, std::string &out) {
    switch (n->type) {
    case XML_ELEMENT_NODE: {
        if (!isRoot && formatted) out += indentOf(level);
        out += "<" + S(n->name);
        // Reads the first child of the attribute without a null check, which holds because grow
        // gives attributes non-empty values only.
        for (const xmlAttr *a = n->properties; a != nullptr; a = a->next)
            out += " " + S(a->name) + "=\"" + escapeText(S(a->children->content)) + "\"";
        if (n->children == nullptr) {
            out += "/>";
            return;
        }
        // One text, CDATA or reference child turns formatting off for the whole subtree, since
        // inner is handed down as formatted. Comments and processing instructions leave it on.
        bool inner = formatted;
        for (const xmlNode *c = n->children; c != nullptr; c = c->next)
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE)
                inner = false;
        out += ">";
        if (inner) out += "\n";
        for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
            reference(c, level + 1, inner, false, out);
            if (inner) out += "\n";
        }
        // The end tag is indented even for the node the dump starts at: at level 3 the start tag
        // has no spaces before it, the end tag 6.
        if (inner) out += indentOf(level);
        out += "</" + S(n->name) + ">";
        return;
    }
    case XML_TEXT_NODE: out += escapeText(S(n->content)); return;
    // A fixed string is enough because grow makes sections of "]]>" only: the first section holds
    // "]]", the second ">".
    case XML_CDATA_SECTION_NODE: out += "<![CDATA[]]]]><![CDATA[>]]>"; return;
    case XML_ENTITY_REF_NODE: out += "&" + S(n->name) + ";"; return;
    case XML_COMMENT_NODE:
        if (!isRoot && formatted) out += indentOf(level);
        out += "<!--" + S(n->content) + "-->";
        return;
    case XML_PI_NODE:
        if (!isRoot && formatted) out += indentOf(level);
        out += "<?" + S(n->name) + (n->content != nullptr ? " " + S(n->content) : "") + "?>";
        return;
    default: return;
    }
}

TEST_F(SaveRandomTest, IterativeWalkAgreesWithTheRules) {
    // Both globals must match indentOf, two spaces a level; the fixture's TearDown puts the old
    // values back.
    xmlTreeIndentString = "  ";
    xmlIndentTreeOutput = 1;
    Rng rng{7};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        xmlDocPtr doc = xmlNewDoc(X("1.0"));
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
        xmlDocSetRootElement(doc, root);
        grow(doc, root, rng, 0);
        for (bool formatted : {false, true}) {
            std::string expected;
            reference(root, 0, formatted, true, expected);
            std::string got = saveTree(root, formatted ? XML_SAVE_FORMAT : 0);
            ASSERT_EQ(got, expected);
            // A node dump at a deeper level starts its indentation there.
            xmlNodePtr first = xmlFirstElementChild(root);
            // The root has at least two children, but they may all be leaves.
            if (first != nullptr) {
                std::string sub;
                reference(first, 3, formatted, true, sub);
                ASSERT_EQ(nodeDump(doc, first, 3, formatted), sub);
            }
        }
        xmlFreeDoc(doc);
    }
}

}  // namespace
}  // namespace savetest
