// Fuzzes fragment parsing: the input as a balanced chunk (with and without
// a document, in recover mode or not) and as the content of a node of a
// small fixed document (XML, or HTML), then hands the nodes to the tree.
//
// Input: an option byte, a mode byte, then the chunk.
//   option bits: 0 recover, 1 substitute entities, 2 no blanks, 3 pedantic,
//   4 namespace clean, 5 no CDATA, 6 old 1.0 names, 7 huge.
//   mode bits: 0 recover flag of the balanced chunk, 1 context node: the
//   element or a text node inside it, 2 the document as context, 3 an HTML
//   document, 4 link the lists into the tree instead of freeing them,
//   5 entity depth 40 for the balanced chunk (0 otherwise).
// Properties: a nonzero result hands over no list (but the recover flag's);
// listed nodes have no parent, belong to the document, and are linked both
// ways; the context node's own children and the document's are unchanged.
#include "fuzz_common.h"

namespace {

using fuzzutil::X;

constexpr size_t kMaxInput = 16384;

const char kContextXml[] =
    "<!DOCTYPE r [<!ENTITY e '<i>ent</i>'><!ENTITY t 'text'>"
    "<!ATTLIST k id ID #IMPLIED>]>"
    "<r xmlns='urn:d' xmlns:p='urn:p'><c xmlns:q='urn:q'>before<k id='k1'/></c></r>";
const char kContextHtml[] = "<html><body><div id='d'>before<span>s</span></div></body></html>";

void checkList(const char *what, xmlNode *list, xmlDoc *doc) {
    xmlNode *prev = nullptr;
    for (xmlNode *n = list; n != nullptr; n = n->next) {
        if (n->parent != nullptr) fuzzutil::fail("chunk", what);
        if (n->doc != doc) fuzzutil::fail("chunk", "a listed node of another document");
        if (n->prev != prev) fuzzutil::fail("chunk", "a broken back link in the list");
        prev = n;
    }
}

// The children of a node, to compare before and after.
std::vector<xmlNode *> childrenOf(xmlNode *node) {
    std::vector<xmlNode *> out;
    for (xmlNode *c = node->children; c != nullptr; c = c->next) out.push_back(c);
    out.push_back(node->last);
    return out;
}

// Gives the list to the tree (under parent) or frees it.
void dispose(xmlNode *list, xmlNode *parent, bool link) {
    if (list == nullptr) return;
    if (link && parent != nullptr && xmlAddChildList(parent, list) != nullptr) return;
    xmlFreeNodeList(list);
}

void balanced(const std::string &chunk, uint8_t mode, xmlDoc *doc) {
    const bool flag = mode & 1;
    const int depth = (mode & 32) ? 40 : 0;
    xmlNode *root = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
    std::vector<xmlNode *> before;
    if (doc != nullptr) before = childrenOf(reinterpret_cast<xmlNode *>(doc));
    xmlNode *list = nullptr;
    int ret = xmlParseBalancedChunkMemoryRecover(doc, nullptr, nullptr, depth, X(chunk), &list,
                                                 flag ? 1 : 0);
    if (ret != 0 && !flag && list != nullptr)
        fuzzutil::fail("chunk", "a failed balanced chunk handed over a list");
    checkList("a balanced chunk's node has a parent", list, doc);
    if (doc != nullptr && childrenOf(reinterpret_cast<xmlNode *>(doc)) != before)
        fuzzutil::fail("chunk", "the document's children changed");
    dispose(list, root, (mode & 16) != 0);
}

void inContext(const std::string &chunk, int options, uint8_t mode, xmlDoc *doc, bool html) {
    xmlNode *node = xmlDocGetRootElement(doc);
    if (node == nullptr) return;
    // The element that holds "before" and another element.
    if (html) {
        for (xmlNode *c = node->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X("body"))) node = c->children;
    } else {
        node = node->children;
    }
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return;
    xmlNode *context = node;
    if (mode & 4)
        context = reinterpret_cast<xmlNode *>(doc);
    else if ((mode & 2) && node->children != nullptr)
        context = node->children;  // the text node: the element is used
    xmlNode *holder = context->type == XML_TEXT_NODE ? node : context;
    std::vector<xmlNode *> before = childrenOf(holder);
    std::vector<xmlNode *> docBefore = childrenOf(reinterpret_cast<xmlNode *>(doc));
    xmlNode *list = nullptr;
    int ret = xmlParseInNodeContext(context, chunk.data(), static_cast<int>(chunk.size()), options,
                                    &list);
    if (ret != 0 && list != nullptr) fuzzutil::fail("chunk", "a failed parse handed over a list");
    checkList("an in-context node has a parent", list, doc);
    if (childrenOf(holder) != before) fuzzutil::fail("chunk", "the context node's children changed");
    if (childrenOf(reinterpret_cast<xmlNode *>(doc)) != docBefore)
        fuzzutil::fail("chunk", "the document's children changed");
    dispose(list, holder, (mode & 16) != 0);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    const uint8_t optionBits = in.byte();
    const uint8_t mode = in.byte();
    const std::string chunk = in.rest();
    static const int kOptions[8] = {XML_PARSE_RECOVER, XML_PARSE_NOENT,  XML_PARSE_NOBLANKS,
                                    XML_PARSE_PEDANTIC, XML_PARSE_NSCLEAN, XML_PARSE_NOCDATA,
                                    XML_PARSE_OLD10,   XML_PARSE_HUGE};
    int options = XML_PARSE_NONET | fuzzutil::optionsFromByte(optionBits, kOptions);

    xmlDoc *doc = xmlReadMemory(kContextXml, sizeof(kContextXml) - 1, "context.xml", nullptr,
                                XML_PARSE_NONET);
    if (doc == nullptr) return 0;  // only while allocations fail
    // The chunk is a C string for the balanced forms: up to its first NUL.
    const std::string cstr(chunk.c_str());
    balanced(cstr, mode, doc);
    balanced(cstr, mode, nullptr);
    const bool html = (mode & 8) != 0;
    if (html) {
        xmlDoc *hdoc = htmlReadMemory(kContextHtml, sizeof(kContextHtml) - 1, "context.html",
                                      nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                   HTML_PARSE_NONET);
        if (hdoc != nullptr) {
            inContext(chunk, options, mode, hdoc, true);
            xmlFreeDoc(hdoc);
        }
    } else {
        inContext(chunk, options, mode, doc, false);
    }
    // The tree must still be sound enough to serialize and free.
    xmlChar *text = nullptr;
    int textLen = 0;
    xmlDocDumpMemory(doc, &text, &textLen);
    xmlFree(text);
    xmlFreeDoc(doc);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
