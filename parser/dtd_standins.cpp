// Minimal stand-ins for the DTD tables' constructors of enumeration cells
// and content-model particles, which the declaration parsers build before
// the tree family is part of the library. The tree's definitions replace
// this file.
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "parser/dtd_standins.h"

extern "C" {

xmlEnumeration *xmlCreateEnumeration(const xmlChar *name) {
    auto *ret = static_cast<xmlEnumeration *>(xmlMalloc(sizeof(xmlEnumeration)));
    if (ret == nullptr) return nullptr;
    std::memset(ret, 0, sizeof(*ret));
    if (name != nullptr) {
        ret->name = xmlStrdup(name);
        if (ret->name == nullptr) {
            xmlFree(ret);
            return nullptr;
        }
    }
    return ret;
}

void xmlFreeEnumeration(xmlEnumeration *cur) {
    while (cur != nullptr) {
        xmlEnumeration *next = cur->next;
        xmlFree(const_cast<xmlChar *>(cur->name));
        xmlFree(cur);
        cur = next;
    }
}

xmlElementContent *xmlNewDocElementContent(xmlDoc * /*doc*/, const xmlChar *name,
                                           xmlElementContentType type) {
    auto *ret = static_cast<xmlElementContent *>(xmlMalloc(sizeof(xmlElementContent)));
    if (ret == nullptr) return nullptr;
    std::memset(ret, 0, sizeof(*ret));
    ret->type = type;
    ret->ocur = XML_ELEMENT_CONTENT_ONCE;
    if (name != nullptr) {
        const xmlChar *colon = xmlStrchr(name, ':');
        if (colon != nullptr && colon != name && colon[1] != 0) {
            ret->prefix = xmlStrndup(name, static_cast<int>(colon - name));
            ret->name = xmlStrdup(colon + 1);
        } else {
            ret->name = xmlStrdup(name);
        }
        if (ret->name == nullptr) {
            xmlFreeDocElementContent(nullptr, ret);
            return nullptr;
        }
    }
    return ret;
}

// Frees a particle tree without recursion: deep models come from input.
void xmlFreeDocElementContent(xmlDoc * /*doc*/, xmlElementContent *cur) {
    while (cur != nullptr) {
        if (cur->c1 != nullptr) {
            xmlElementContent *child = cur->c1;
            cur->c1 = nullptr;
            child->parent = cur;
            cur = child;
            continue;
        }
        if (cur->c2 != nullptr) {
            xmlElementContent *child = cur->c2;
            cur->c2 = nullptr;
            child->parent = cur;
            cur = child;
            continue;
        }
        xmlElementContent *parent = cur->parent;
        xmlFree(const_cast<xmlChar *>(cur->name));
        xmlFree(const_cast<xmlChar *>(cur->prefix));
        xmlFree(cur);
        cur = parent;
    }
}

}  // extern "C"
