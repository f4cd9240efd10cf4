// Entity declarations, the predefined entities, entity tables and the text
// escapers.
#include <ostrel2/buffer.h>
#include <ostrel2/entities.h>
#include <ostrel2/hash.h>

extern "C" {

xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *) { return nullptr; }
xmlEntityPtr xmlAddDocEntity(xmlDocPtr, const xmlChar *, int, const xmlChar *, const xmlChar *,
                             const xmlChar *) { return nullptr; }
xmlEntityPtr xmlAddDtdEntity(xmlDocPtr, const xmlChar *, int, const xmlChar *, const xmlChar *,
                             const xmlChar *) { return nullptr; }
xmlEntityPtr xmlNewEntity(xmlDocPtr, const xmlChar *, int, const xmlChar *, const xmlChar *,
                          const xmlChar *) { return nullptr; }
void xmlFreeEntity(xmlEntityPtr) {}
xmlEntityPtr xmlGetDocEntity(const xmlDoc *, const xmlChar *) { return nullptr; }
xmlEntityPtr xmlGetDtdEntity(xmlDocPtr, const xmlChar *) { return nullptr; }
xmlEntityPtr xmlGetParameterEntity(xmlDocPtr, const xmlChar *) { return nullptr; }
xmlChar *xmlEncodeEntitiesReentrant(xmlDocPtr, const xmlChar *) { return nullptr; }
xmlChar *xmlEncodeAttributeEntities(xmlDocPtr, const xmlChar *) { return nullptr; }
xmlChar *xmlEncodeSpecialChars(const xmlDoc *, const xmlChar *) { return nullptr; }
xmlHashTablePtr xmlCreateEntitiesTable(void) { return nullptr; }
xmlHashTablePtr xmlCopyEntitiesTable(xmlHashTablePtr) { return nullptr; }
void xmlFreeEntitiesTable(xmlHashTablePtr) {}
void xmlDumpEntitiesTable(xmlBufferPtr, xmlHashTablePtr) {}
void xmlDumpEntityDecl(xmlBufferPtr, xmlEntityPtr) {}

}  // extern "C"
