// Placeholders of tree functions not built yet: each returns its failure
// value and does nothing.
#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

// The parameters are unnamed because no body reads them. Their types still count: functions with C
// linkage cannot be overloaded, so a list that differs from a header's declaration does not
// compile.
xmlDocPtr xmlNewDoc(const xmlChar *) { return nullptr; }
xmlDtdPtr xmlNewDtd(xmlDocPtr, const xmlChar *, const xmlChar *, const xmlChar *) { return nullptr; }
xmlDtdPtr xmlGetIntSubset(const xmlDoc *) { return nullptr; }
xmlDtdPtr xmlCreateIntSubset(xmlDocPtr, const xmlChar *, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNsPtr xmlNewNs(xmlNodePtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewNode(xmlNsPtr, const xmlChar *) { return nullptr; }
// The name handed over is neither stored nor freed here.
xmlNodePtr xmlNewNodeEatName(xmlNsPtr, xmlChar *) { return nullptr; }
xmlNodePtr xmlNewDocNode(xmlDocPtr, xmlNsPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr, xmlNsPtr, xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewDocRawNode(xmlDocPtr, xmlNsPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewChild(xmlNodePtr, xmlNsPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewTextChild(xmlNodePtr, xmlNsPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewDocFragment(xmlDocPtr) { return nullptr; }
xmlNodePtr xmlNewText(const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewTextLen(const xmlChar *, int) { return nullptr; }
xmlNodePtr xmlNewDocText(const xmlDoc *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewDocTextLen(xmlDocPtr, const xmlChar *, int) { return nullptr; }
xmlNodePtr xmlNewComment(const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewDocComment(xmlDocPtr, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewCDataBlock(xmlDocPtr, const xmlChar *, int) { return nullptr; }
xmlNodePtr xmlNewDocPI(xmlDocPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewPI(const xmlChar *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewCharRef(xmlDocPtr, const xmlChar *) { return nullptr; }
xmlNodePtr xmlNewReference(const xmlDoc *, const xmlChar *) { return nullptr; }
xmlAttrPtr xmlNewProp(xmlNodePtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlAttrPtr xmlNewNsProp(xmlNodePtr, xmlNsPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr, xmlNsPtr, xmlChar *, const xmlChar *) { return nullptr; }
xmlAttrPtr xmlNewDocProp(xmlDocPtr, const xmlChar *, const xmlChar *) { return nullptr; }
// The linking stubs return null and change neither argument, so the node stays where it was and
// still belongs to whoever held it.
xmlNodePtr xmlAddChild(xmlNodePtr, xmlNodePtr) { return nullptr; }
xmlNodePtr xmlAddChildList(xmlNodePtr, xmlNodePtr) { return nullptr; }
xmlNodePtr xmlAddNextSibling(xmlNodePtr, xmlNodePtr) { return nullptr; }
xmlNodePtr xmlAddPrevSibling(xmlNodePtr, xmlNodePtr) { return nullptr; }
xmlNodePtr xmlAddSibling(xmlNodePtr, xmlNodePtr) { return nullptr; }
xmlNodePtr xmlDocSetRootElement(xmlDocPtr, xmlNodePtr) { return nullptr; }
xmlNodePtr xmlReplaceNode(xmlNodePtr, xmlNodePtr) { return nullptr; }
// Parent and sibling pointers stay as they are; a caller cannot take the node to be detached
// afterwards.
void xmlUnlinkNode(xmlNodePtr) { }
void xmlSetNs(xmlNodePtr, xmlNsPtr) { }
void xmlSetTreeDoc(xmlNodePtr, xmlDocPtr) { }
void xmlSetListDoc(xmlNodePtr, xmlDocPtr) { }
// The freeing stubs leave the record and everything below it allocated, and the pointer stays
// usable after the call.
void xmlFreeDoc(xmlDocPtr) { }
void xmlFreeDtd(xmlDtdPtr) { }
void xmlFreeNode(xmlNodePtr) { }
void xmlFreeNodeList(xmlNodePtr) { }
void xmlFreeProp(xmlAttrPtr) { }
void xmlFreePropList(xmlAttrPtr) { }
void xmlFreeNs(xmlNsPtr) { }
void xmlFreeNsList(xmlNsPtr) { }
int xmlRemoveProp(xmlAttrPtr) { return 0; }
// Null here says nothing about the node: one with text and one without give the same answer.
xmlChar * xmlNodeGetContent(const xmlNode *) { return nullptr; }
// Nothing is appended to the buffer, which keeps whatever it held before.
int xmlBufGetNodeContent(xmlBufPtr, const xmlNode *) { return 0; }
int xmlNodeBufGetContent(xmlBufferPtr, const xmlNode *) { return 0; }
xmlChar * xmlNodeListGetString(xmlDocPtr, const xmlNode *, int) { return nullptr; }
xmlChar * xmlNodeListGetRawString(const xmlDoc *, const xmlNode *, int) { return nullptr; }
// setParsedChildren in tree_new.cpp builds children from this list. A null list makes it set
// children and last to null, so xmlNewDocNode would still return an element, only without its
// content.
xmlNodePtr xmlStringGetNodeList(const xmlDoc *, const xmlChar *) { return nullptr; }
xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *, const xmlChar *, int) { return nullptr; }
// The setters and adders of content return nothing, so a caller cannot tell from the call that the
// node kept its old content.
void xmlNodeSetContent(xmlNodePtr, const xmlChar *) { }
void xmlNodeSetContentLen(xmlNodePtr, const xmlChar *, int) { }
void xmlNodeAddContent(xmlNodePtr, const xmlChar *) { }
void xmlNodeAddContentLen(xmlNodePtr, const xmlChar *, int) { }
// The 0 is returned without looking at the node or adding any text.
int xmlTextConcat(xmlNodePtr, const xmlChar *, int) { return 0; }
xmlNodePtr xmlTextMerge(xmlNodePtr, xmlNodePtr) { return nullptr; }
void xmlNodeSetName(xmlNodePtr, const xmlChar *) { }
// Answers no for each node, even one whose type is XML_TEXT_NODE.
int xmlNodeIsText(const xmlNode *) { return 0; }
int xmlIsBlankNode(const xmlNode *) { return 0; }
// The caller's buffer is not written, whatever its size, so it must not be read as a name after
// null.
xmlChar * xmlBuildQName(const xmlChar *, const xmlChar *, xmlChar *, int) { return nullptr; }
// The prefix pointer is not written either, so a caller that reads it after the call needs to have
// set it beforehand.
xmlChar * xmlSplitQName2(const xmlChar *, xmlChar **) { return nullptr; }
// The same holds for the length behind the int pointer.
const xmlChar * xmlSplitQName3(const xmlChar *, int *) { return nullptr; }
// The four name checks give 0 for any string, null and empty included, so their result does not
// depend on the name.
int xmlValidateNCName(const xmlChar *, int) { return 0; }
int xmlValidateQName(const xmlChar *, int) { return 0; }
int xmlValidateName(const xmlChar *, int) { return 0; }
int xmlValidateNMToken(const xmlChar *, int) { return 0; }
// Does not read the document, so it gives 0 even where xmlNewDoc has set compression to -1.
int xmlGetDocCompressMode(const xmlDoc *) { return 0; }
void xmlSetDocCompressMode(xmlDocPtr, int) { }
int xmlGetCompressMode(void) { return 0; }
// The mode is not kept anywhere: after setting 5, xmlGetCompressMode still returns 0.
void xmlSetCompressMode(int) { }
// Null is also the natural answer for a document without a root, so a caller cannot tell the two
// apart; the same goes for the child and sibling lookups below.
xmlNodePtr xmlDocGetRootElement(const xmlDoc *) { return nullptr; }
xmlNodePtr xmlGetLastChild(const xmlNode *) { return nullptr; }
// The count is 0 even for a parent that has element children.
unsigned long xmlChildElementCount(xmlNodePtr) { return 0; }
xmlNodePtr xmlFirstElementChild(xmlNodePtr) { return nullptr; }
xmlNodePtr xmlLastElementChild(xmlNodePtr) { return nullptr; }
xmlNodePtr xmlNextElementSibling(xmlNodePtr) { return nullptr; }
xmlNodePtr xmlPreviousElementSibling(xmlNodePtr) { return nullptr; }
long xmlGetLineNo(const xmlNode *) { return 0; }
xmlChar * xmlGetNodePath(const xmlNode *) { return nullptr; }
// The DTD lookups report no declaration for any name, whatever the DTD holds.
xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr, const xmlChar *) { return nullptr; }
xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr, const xmlChar *, const xmlChar *) { return nullptr; }
xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr, const xmlChar *, const xmlChar *, const xmlChar *) { return nullptr; }
xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr, const xmlChar *) { return nullptr; }

}  // extern "C"
