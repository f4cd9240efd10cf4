// XPath value records: constructors, copy and free.
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "xpath/xpath_internal.h"

namespace {

using ostrel2::xpath::memoryError;

// Builds, copies and frees the tagged records that hold XPath values. Constructors start from a
// zeroed record, set the type tag and fill the matching member, so a null return means that an
// allocation or set creation failed. Functions that wrap a node set or string take over the
// caller's pointer, while the others duplicate their input or, for trees and external values,
// store the pointer itself. In node-set records boolValue is an ownership flag: construction and
// copying set it, and xmlXPathFreeObject reads it to decide whether the trees go with the set.
xmlXPathObjectPtr newObject(const char *failure) {
    auto *obj = static_cast<xmlXPathObjectPtr>(xmlMalloc(sizeof(xmlXPathObject)));
    if (obj == nullptr) {
        memoryError(nullptr, failure);
        return nullptr;
    }
    std::memset(obj, 0, sizeof(xmlXPathObject));
    return obj;
}

}  // namespace

extern "C" {

xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr val) {
    xmlXPathObjectPtr obj = newObject("creating nodeset\n");
    if (obj == nullptr) return nullptr;
    obj->type = XPATH_NODESET;
    obj->nodeSet = xmlXPathNodeSetCreate(val);
    if (obj->nodeSet == nullptr) {
        xmlFree(obj);
        return nullptr;
    }
    return obj;
}

xmlXPathObjectPtr xmlXPathNewValueTree(xmlNodePtr val) {
    xmlXPathObjectPtr obj = newObject("creating result value tree\n");
    if (obj == nullptr) return nullptr;
    obj->type = XPATH_XSLT_TREE;
    // Marks the tree as owned, so xmlXPathFreeObject takes the freeValueTreeSet path. If the set
    // cannot be created, only the record is freed and val stays with the caller.
    obj->boolValue = 1;
    obj->payload = val;
    obj->nodeSet = xmlXPathNodeSetCreate(val);
    if (obj->nodeSet == nullptr) {
        xmlFree(obj);
        return nullptr;
    }
    return obj;
}

// A copy that lost members would be a wrong answer that looks like a right
// one, so a failed addition gives no object at all.
xmlXPathObjectPtr xmlXPathNewNodeSetList(xmlNodeSetPtr val) {
    if (val == nullptr) return nullptr;
    if (val->nodes == nullptr || val->count == 0) return xmlXPathNewNodeSet(nullptr);
    xmlXPathObjectPtr ret = xmlXPathNewNodeSet(val->nodes[0]);
    if (ret == nullptr) return nullptr;
    // Starts at 1 because nodes[0] went in when the set was created; with count 3, only nodes[1]
    // and nodes[2] are added here. val is only read and remains the caller's.
    for (int i = 1; i < val->count; i++) {
        if (xmlXPathNodeSetAddUnique(ret->nodeSet, val->nodes[i]) < 0) {
            xmlXPathFreeObject(ret);
            return nullptr;
        }
    }
    return ret;
}

// Takes over val even on failure: the set is freed when no record can be allocated, so the caller
// must not use or free it after a null return.
xmlXPathObjectPtr xmlXPathWrapNodeSet(xmlNodeSetPtr val) {
    xmlXPathObjectPtr obj = newObject("creating node set object\n");
    if (obj == nullptr) {
        xmlXPathFreeNodeSet(val);
        return nullptr;
    }
    obj->type = XPATH_NODESET;
    obj->nodeSet = val;
    return obj;
}

xmlXPathObjectPtr xmlXPathNewFloat(double val) {
    xmlXPathObjectPtr obj = newObject("creating float object\n");
    if (obj == nullptr) return nullptr;
    obj->type = XPATH_NUMBER;
    obj->numberValue = val;
    return obj;
}

xmlXPathObjectPtr xmlXPathNewBoolean(int val) {
    xmlXPathObjectPtr obj = newObject("creating boolean object\n");
    if (obj == nullptr) return nullptr;
    obj->type = XPATH_BOOLEAN;
    // Reduces any nonzero input to 1, so 5 is stored as 1 and 0 stays 0.
    obj->boolValue = val != 0;
    return obj;
}

xmlXPathObjectPtr xmlXPathNewString(const xmlChar *val) {
    xmlXPathObjectPtr obj = newObject("creating string object\n");
    if (obj == nullptr) return nullptr;
    obj->type = XPATH_STRING;
    // A null val is swapped for a literal, so xmlStrdup is never handed null here.
    obj->stringValue = xmlStrdup(val != nullptr ? val : reinterpret_cast<const xmlChar *>(""));
    if (obj->stringValue == nullptr) {
        xmlFree(obj);
        return nullptr;
    }
    return obj;
}

xmlXPathObjectPtr xmlXPathNewCString(const char *val) {
    return xmlXPathNewString(reinterpret_cast<const xmlChar *>(val));
}

// Stores val without duplicating it, so it must come from an allocator that xmlFree can release.
// It is freed here when the record cannot be allocated.
xmlXPathObjectPtr xmlXPathWrapString(xmlChar *val) {
    xmlXPathObjectPtr obj = newObject("creating string object\n");
    if (obj == nullptr) {
        xmlFree(val);
        return nullptr;
    }
    obj->type = XPATH_STRING;
    obj->stringValue = val;
    return obj;
}

xmlXPathObjectPtr xmlXPathWrapCString(char *val) {
    return xmlXPathWrapString(reinterpret_cast<xmlChar *>(val));
}

// The payload stays the caller's, since xmlXPathFreeObject does not release it; it must outlive
// the object and its copies.
xmlXPathObjectPtr xmlXPathWrapExternal(void *val) {
    xmlXPathObjectPtr obj = newObject("creating user object\n");
    if (obj == nullptr) return nullptr;
    obj->type = XPATH_USERS;
    obj->payload = val;
    return obj;
}

xmlXPathObjectPtr xmlXPathObjectCopy(xmlXPathObjectPtr val) {
    if (val == nullptr) return nullptr;
    xmlXPathObjectPtr ret = newObject("copying object\n");
    if (ret == nullptr) return nullptr;
    // Copies scalars and pointers alike. The switch must then replace the node set or string, or
    // both objects would free the same memory.
    std::memcpy(ret, val, sizeof(xmlXPathObject));
    switch (val->type) {
    case XPATH_NODESET:
    case XPATH_XSLT_TREE:
        // The copy shares no namespace copies and owns no trees.
        ret->nodeSet = xmlXPathNodeSetMerge(nullptr, val->nodeSet);
        // The type may still say XPATH_XSLT_TREE, but with the flag cleared xmlXPathFreeObject
        // frees just the copy's set, and the trees are not freed twice.
        ret->boolValue = 0;
        if (ret->nodeSet == nullptr) {
            xmlFree(ret);
            return nullptr;
        }
        break;
    case XPATH_STRING:
        if (val->stringValue == nullptr) break;
        ret->stringValue = xmlStrdup(val->stringValue);
        if (ret->stringValue == nullptr) {
            xmlFree(ret);
            return nullptr;
        }
        break;
    case XPATH_UNDEFINED:
        xmlGenericError(xmlGenericErrorContext, "xmlXPathObjectCopy: unsupported type %d",
                        val->type);
        break;
    default:
        // Numbers and booleans are complete after the memcpy, and an external value shares its
        // payload pointer with the original.
        break;
    }
    return ret;
}

void xmlXPathFreeObject(xmlXPathObjectPtr obj) {
    if (obj == nullptr) return;
    if (obj->type == XPATH_NODESET || obj->type == XPATH_XSLT_TREE) {
        // The flag decides here, not the type: a set with a nonzero flag is freed as a value tree
        // whichever of the two types it carries.
        if (obj->boolValue) {
            obj->type = XPATH_XSLT_TREE;
            ostrel2::xpath::freeValueTreeSet(obj->nodeSet);
        } else {
            xmlXPathFreeNodeSet(obj->nodeSet);
        }
    } else if (obj->type == XPATH_STRING) {
        xmlFree(obj->stringValue);
    }
    xmlFree(obj);
}

// Frees the record alone, for when its node set or string lives on elsewhere; anything it points
// to is lost unless the caller has kept the pointer.
void xmlXPathFreeNodeSetList(xmlXPathObjectPtr obj) {
    if (obj == nullptr) return;
    xmlFree(obj);
}

}  // extern "C"
