// Tree records and their constructors, the node-name constants and the
// helpers every tree family shares (string rule, hooks, memory reports).
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "../core/error_internal.h"
#include "tree_internal.h"

extern "C" {
OSTREL2_API const xmlChar xmlStringText[] = {'t', 'e', 'x', 't', 0};
OSTREL2_API const xmlChar xmlStringTextNoenc[] = {'t', 'e', 'x', 't', 'n', 'o', 'e', 'n', 'c', 0};
OSTREL2_API const xmlChar xmlStringComment[] = {'c', 'o', 'm', 'm', 'e', 'n', 't', 0};
}

namespace ostrel2 {

void treeReportNoMemory(const char *detail) noexcept {
    errMemory(XML_FROM_TREE, detail);
}

const xmlChar *dictCopy(xmlDictPtr dict, const xmlChar *s) noexcept {
    if (s == nullptr)
        return nullptr;
    if (dict != nullptr)
        return xmlDictLookup(dict, s, -1);
    return xmlStrdup(s);
}

void registerNode(void *node) noexcept {
    if (__xmlRegisterCallbacks != 0 && xmlRegisterNodeDefaultValue != nullptr)
        xmlRegisterNodeDefaultValue(static_cast<xmlNodePtr>(node));
}

void deregisterNode(void *node) noexcept {
    if (__xmlRegisterCallbacks != 0 && xmlDeregisterNodeDefaultValue != nullptr)
        xmlDeregisterNodeDefaultValue(static_cast<xmlNodePtr>(node));
}

int utf8Encode(unsigned int c, xmlChar *out) noexcept {
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    if (c < 0x80) {
        out[0] = static_cast<xmlChar>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<xmlChar>(0xC0 | (c >> 6));
        out[1] = static_cast<xmlChar>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<xmlChar>(0xE0 | (c >> 12));
        out[1] = static_cast<xmlChar>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<xmlChar>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<xmlChar>(0xF0 | (c >> 18));
    out[1] = static_cast<xmlChar>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<xmlChar>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<xmlChar>(0x80 | (c & 0x3F));
    return 4;
}

const xmlChar *reinternString(xmlDictPtr oldDict, xmlDictPtr newDict,
                              const xmlChar *s) noexcept {
    if (s == nullptr || oldDict == nullptr || !xmlDictOwns(oldDict, s))
        return s;
    if (newDict != nullptr)
        return xmlDictLookup(newDict, s, -1);
    return xmlStrdup(s);
}

xmlChar *attrValueString(const xmlNode *) noexcept { return nullptr; }

}  // namespace ostrel2
