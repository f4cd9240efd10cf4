// Save entry points (placeholder bodies until the serializer lands).
#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

extern "C" {
// The openers here ignore their arguments and return null, so a caller has to test the result
// before relying on it. The functions that take a context answer -1 without looking at it, so null
// is accepted there too.
xmlSaveCtxtPtr xmlSaveToFd(int, const char *, int) { return nullptr; }
xmlSaveCtxtPtr xmlSaveToFilename(const char *, const char *, int) { return nullptr; }
xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr, const char *, int) { return nullptr; }
xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback, xmlOutputCloseCallback, void *, const char *, int) {
    return nullptr;
}
int xmlSaveDoc(xmlSaveCtxtPtr, xmlDocPtr) { return -1; }
int xmlSaveTree(xmlSaveCtxtPtr, xmlNodePtr) { return -1; }
int xmlSaveFlush(xmlSaveCtxtPtr) { return -1; }
int xmlSaveClose(xmlSaveCtxtPtr) { return -1; }
int xmlSaveSetEscape(xmlSaveCtxtPtr, xmlSaveCharEscapeFunc) { return -1; }
int xmlSaveSetAttrEscape(xmlSaveCtxtPtr, xmlSaveCharEscapeFunc) { return -1; }
void xmlNsListDumpOutput(xmlOutputBufferPtr, xmlNsPtr) {}
void xmlBufAttrSerializeTxtContent(xmlBufPtr, xmlDocPtr, xmlAttrPtr, const xmlChar *) {}
void xmlNodeDumpOutput(xmlOutputBufferPtr, xmlDocPtr, xmlNodePtr, int, int, const char *) {}
// The result type is unsigned, so -1 comes out as the largest size_t; a caller has to compare with
// that value, not test for a negative number.
size_t xmlBufNodeDump(xmlBufPtr, xmlDocPtr, xmlNodePtr, int, int) { return static_cast<size_t>(-1); }
int xmlNodeDump(xmlBufferPtr, xmlDocPtr, xmlNodePtr, int, int) { return -1; }
void xmlElemDump(FILE *, xmlDocPtr, xmlNodePtr) {}
// Either out parameter may be null; those given are set to null and 0, so a caller that reads them
// finds defined values. The three wrappers below fill in a null encoding or a format of 0, and
// their results come from here.
void xmlDocDumpFormatMemoryEnc(xmlDocPtr, xmlChar **s, int *n, const char *, int) {
    if (s) *s = nullptr;
    if (n) *n = 0;
}
void xmlDocDumpMemory(xmlDocPtr d, xmlChar **s, int *n) { xmlDocDumpFormatMemoryEnc(d, s, n, nullptr, 0); }
void xmlDocDumpFormatMemory(xmlDocPtr d, xmlChar **s, int *n, int f) { xmlDocDumpFormatMemoryEnc(d, s, n, nullptr, f); }
void xmlDocDumpMemoryEnc(xmlDocPtr d, xmlChar **s, int *n, const char *e) { xmlDocDumpFormatMemoryEnc(d, s, n, e, 0); }
int xmlDocFormatDump(FILE *, xmlDocPtr, int) { return -1; }
int xmlDocDump(FILE *, xmlDocPtr) { return -1; }
int xmlSaveFileTo(xmlOutputBufferPtr, xmlDocPtr, const char *) { return -1; }
int xmlSaveFormatFileTo(xmlOutputBufferPtr, xmlDocPtr, const char *, int) { return -1; }
int xmlSaveFormatFileEnc(const char *, xmlDocPtr, const char *, int) { return -1; }
int xmlSaveFileEnc(const char *, xmlDocPtr, const char *) { return -1; }
int xmlSaveFormatFile(const char *, xmlDocPtr, int) { return -1; }
int xmlSaveFile(const char *, xmlDocPtr) { return -1; }
void xmlAttrSerializeTxtContent(xmlBufferPtr, xmlDocPtr, xmlAttrPtr, const xmlChar *) {}
}
