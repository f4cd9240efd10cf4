// XLink detection on the XLink namespace of 1999, and the two process-wide
// hook words kept for callers.
#include <cstdio>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/xlink.h>

#include "core/prelude_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;

const xmlChar kXlinkNamespace[] = "http://www.w3.org/1999/xlink/namespace/";

xlinkHandlerPtr defaultHandler = nullptr;
xlinkNodeDetectFunc defaultDetect = nullptr;

}  // namespace

extern "C" {

xlinkHandlerPtr xlinkGetDefaultHandler(void) { return defaultHandler; }

void xlinkSetDefaultHandler(xlinkHandlerPtr handler) { defaultHandler = handler; }

xlinkNodeDetectFunc xlinkGetDefaultDetect(void) { return defaultDetect; }

void xlinkSetDefaultDetect(xlinkNodeDetectFunc func) { defaultDetect = func; }

xlinkType xlinkIsLink(xmlDocPtr doc, xmlNodePtr node) {
    if (node == nullptr) return XLINK_TYPE_NONE;
    if (doc == nullptr) doc = node->doc;
    xmlChar *type = xmlGetNsProp(node, asXml("type"), kXlinkNamespace);
    if (type == nullptr) return XLINK_TYPE_NONE;
    xlinkType ret = XLINK_TYPE_NONE;
    if (xmlStrEqual(type, asXml("simple"))) {
        ret = XLINK_TYPE_SIMPLE;
    } else if (xmlStrEqual(type, asXml("extended"))) {
        // A role naming an external link set is recognised but gives no
        // type of its own: the link stays an extended one.
        xmlChar *role = xmlGetNsProp(node, asXml("role"), kXlinkNamespace);
        if (role != nullptr) {
            xmlNsPtr xlink = xmlSearchNs(doc, node, kXlinkNamespace);
            char name[200];
            if (xlink != nullptr && xlink->prefix != nullptr)
                std::snprintf(name, sizeof(name), "%s:external-linkset", asChars(xlink->prefix));
            else
                std::snprintf(name, sizeof(name), "xlink:external-linkset");
            (void)xmlStrEqual(role, asXml(name));
            xmlFree(role);
        }
        ret = XLINK_TYPE_EXTENDED;
    }
    xmlFree(type);
    return ret;
}

}  // extern "C"
