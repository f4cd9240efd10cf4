// Keeping nodes the reader would free: a preserved node and its element
// ancestors stay in the document, which the caller can take over with
// xmlTextReaderCurrentDoc.
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/pattern.h>
#include <ostrel2/tree.h>

#include "stream/reader_internal.h"

using namespace ostrel2::reader;

namespace {

// Records without the flags word (attributes, declarations, the
// document and its subsets) are never flagged.
bool hasFlagsWord(const xmlNode *n) noexcept {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

xmlNodePtr xmlTextReaderPreserve(xmlTextReaderPtr r) {
    if (r == nullptr) return nullptr;
    xmlNodePtr cur = r->curnode != nullptr ? r->curnode : r->node;
    if (cur == nullptr) return nullptr;
    if (cur->type != XML_DOCUMENT_NODE && cur->type != XML_DTD_NODE && hasFlagsWord(cur))
        cur->extra |= NODE_IS_PRESERVED | NODE_IS_SPRESERVED;
    r->preserves++;
    // A namespace declaration has no parent link: its element is the
    // reader's node.
    xmlNodePtr up = cur->type == XML_NAMESPACE_DECL ? r->node : cur->parent;
    for (xmlNodePtr parent = up; parent != nullptr; parent = parent->parent)
        if (parent->type == XML_ELEMENT_NODE) parent->extra |= NODE_IS_PRESERVED;
    return cur;
}

int xmlTextReaderPreservePattern(xmlTextReaderPtr r, const xmlChar *pattern,
                                 const xmlChar **namespaces) {
    if (r == nullptr || pattern == nullptr) return -1;
    xmlPatternPtr comp = xmlPatterncompile(pattern, r->dict, 0, namespaces);
    if (comp == nullptr) return -1;
    if (r->patternMax <= 0 || r->patternTab == nullptr) {
        r->patternMax = 4;
        auto *tab = static_cast<xmlPatternPtr *>(
            xmlMalloc(static_cast<std::size_t>(r->patternMax) * sizeof(xmlPatternPtr)));
        if (tab == nullptr) {
            reportGeneric("xmlMalloc failed !\n");
            r->patternMax = 0;
            xmlFreePattern(comp);
            return -1;
        }
        r->patternTab = tab;
    }
    if (r->patternNr >= r->patternMax) {
        auto *tab = static_cast<xmlPatternPtr *>(xmlRealloc(
            r->patternTab, static_cast<std::size_t>(r->patternMax) * 2 * sizeof(xmlPatternPtr)));
        if (tab == nullptr) {
            reportGeneric("xmlRealloc failed !\n");
            xmlFreePattern(comp);
            return -1;
        }
        r->patternTab = tab;
        r->patternMax *= 2;
    }
    r->patternTab[r->patternNr] = comp;
    return r->patternNr++;
}

xmlDocPtr xmlTextReaderCurrentDoc(xmlTextReaderPtr r) {
    if (r == nullptr) return nullptr;
    if (r->doc != nullptr) return r->doc;
    if (r->ctxt == nullptr || r->ctxt->myDoc == nullptr) return nullptr;
    r->preserve = 1;
    return r->ctxt->myDoc;
}

}  // extern "C"
