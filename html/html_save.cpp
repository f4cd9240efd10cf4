// HTML serializer: placeholder bodies until the writers are in.
#include <ostrel2/htmltree.h>

extern "C" {
// Answers each serializer call with a fixed result and ignores its arguments: nothing is written
// to a buffer, file or output. The functions share no state, so their order does not matter.
const xmlChar *htmlGetMetaEncoding(htmlDocPtr) { return nullptr; }
int htmlSetMetaEncoding(htmlDocPtr, const xmlChar *) { return -1; }
void htmlNodeDumpFormatOutput(xmlOutputBufferPtr, xmlDocPtr, xmlNodePtr, const char *, int) {}
void htmlNodeDumpOutput(xmlOutputBufferPtr, xmlDocPtr, xmlNodePtr, const char *) {}
void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr, xmlDocPtr, const char *, int) {}
void htmlDocContentDumpOutput(xmlOutputBufferPtr, xmlDocPtr, const char *) {}
int htmlNodeDump(xmlBufferPtr, xmlDocPtr, xmlNodePtr) { return -1; }
// Returns 0, unlike the other int functions here, which return -1.
int htmlNodeDumpFileFormat(FILE *, xmlDocPtr, xmlNodePtr, const char *, int) { return 0; }
void htmlNodeDumpFile(FILE *, xmlDocPtr, xmlNodePtr) {}
int htmlDocDump(FILE *, xmlDocPtr) { return -1; }
// The pointer and size are left as they were, so callers must initialise both.
void htmlDocDumpMemoryFormat(xmlDocPtr, xmlChar **, int *, int) {}
void htmlDocDumpMemory(xmlDocPtr, xmlChar **, int *) {}
int htmlSaveFile(const char *, xmlDocPtr) { return -1; }
int htmlSaveFileFormat(const char *, xmlDocPtr, const char *, int) { return -1; }
int htmlSaveFileEnc(const char *, xmlDocPtr, const char *) { return -1; }
}
