// Auto-close and element/attribute status queries, HTML documents.
#include <ostrel2/htmlparser.h>

#include "html_internal.h"

extern "C" {

// Answers each query with a constant, without looking at its arguments: 0 for the auto-close and
// allowed-here questions, HTML_INVALID for the status ones. No state is kept between calls.
int htmlAutoCloseTag(htmlDocPtr, const xmlChar *, htmlNodePtr) { return 0; }
int htmlIsAutoClosed(htmlDocPtr, htmlNodePtr) { return 0; }
void htmlInitAutoClose(void) {}
int htmlHandleOmittedElem(int) { return 0; }
int htmlElementAllowedHere(const htmlElementInfo *, const xmlChar *) { return 0; }
htmlElementStatus htmlElementStatusHere(const htmlElementInfo *, const htmlElementInfo *) {
    return HTML_INVALID;
}
htmlElementStatus htmlAttrAllowed(const htmlElementInfo *, const xmlChar *, int) {
    return HTML_INVALID;
}
htmlElementStatus htmlNodeStatus(const htmlNodePtr, int) { return HTML_INVALID; }
// Both document constructors return null, so a caller has to test the result before using it.
htmlDocPtr htmlNewDoc(const xmlChar *, const xmlChar *) { return nullptr; }
htmlDocPtr htmlNewDocNoDtD(const xmlChar *, const xmlChar *) { return nullptr; }

}  // extern "C"
