// XInclude while reading: an include element reached is completed, then
// replaced in place by the included content between a start and an end
// marker, which the read loop steps over without reporting them. Content
// that was included is not searched for includes again.
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/xinclude.h>

#include "stream/reader_internal.h"

namespace ostrel2::reader {

namespace {

bool isIncludeElement(const xmlTextReader *r, const xmlNode *node) noexcept {
    if (node->type != XML_ELEMENT_NODE || node->ns == nullptr) return false;
    if (!xmlStrEqual(node->ns->href, XINCLUDE_NS) && !xmlStrEqual(node->ns->href, XINCLUDE_OLD_NS))
        return false;
    return node->name == r->xincludeName || xmlStrEqual(node->name, r->xincludeName);
}

}  // namespace

int processInclude(xmlTextReader *r) noexcept {
    xmlNodePtr node = r->node;
    if (node == nullptr || r->ctxt == nullptr || !isIncludeElement(r, node)) return 0;
    if (r->xincctxt == nullptr) {
        r->xincctxt = xmlXIncludeNewContext(r->ctxt->myDoc);
        if (r->xincctxt == nullptr) return 0;
        // Markers are what the read loop counts: they are always made.
        xmlXIncludeSetFlags(r->xincctxt, r->parserFlags & ~XML_PARSE_NOXINCNODE);
        xmlXIncludeSetStreamingMode(r->xincctxt, 1);
    }
    if (doExpand(r) < 0) return -1;
    xmlXIncludeProcessNode(r->xincctxt, node);
    return 0;
}

void dropInclude(xmlTextReader *r) noexcept {
    if (r->xincctxt != nullptr) {
        xmlXIncludeFreeContext(r->xincctxt);
        r->xincctxt = nullptr;
    }
}

}  // namespace ostrel2::reader
