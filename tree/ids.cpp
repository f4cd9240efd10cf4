// ID and IDREF tables of a document.
#include <ostrel2/hash.h>
#include <ostrel2/list.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "tree/ids_internal.h"

namespace ostrel2 {

void idsForgetAttr(xmlDocPtr, xmlAttrPtr) noexcept {}

}  // namespace ostrel2

extern "C" {

xmlIDPtr xmlAddID(xmlValidCtxtPtr, xmlDocPtr, const xmlChar *, xmlAttrPtr) { return nullptr; }
void xmlFreeIDTable(xmlHashTablePtr) {}
xmlAttrPtr xmlGetID(xmlDocPtr, const xmlChar *) { return nullptr; }
int xmlIsID(xmlDocPtr, xmlNodePtr, xmlAttrPtr) { return 0; }
int xmlRemoveID(xmlDocPtr, xmlAttrPtr) { return -1; }
xmlRefPtr xmlAddRef(xmlValidCtxtPtr, xmlDocPtr, const xmlChar *, xmlAttrPtr) { return nullptr; }
void xmlFreeRefTable(xmlHashTablePtr) {}
int xmlIsRef(xmlDocPtr, xmlNodePtr, xmlAttrPtr) { return 0; }
int xmlRemoveRef(xmlDocPtr, xmlAttrPtr) { return -1; }
xmlListPtr xmlGetRefs(xmlDocPtr, const xmlChar *) { return nullptr; }

}  // extern "C"
