/* Debug dumps and the tree checker: a document, a DTD, a node or the
 * entities of a document printed to a standard I/O stream in an indented,
 * line-oriented form for people, and the same walk in a silent mode that
 * reports structural faults of a tree in the check domain and counts them.
 *
 * A NULL output stands for standard output in xmlDebugDumpString,
 * xmlDebugDumpNode, xmlDebugDumpNodeList, xmlDebugDumpDocumentHead,
 * xmlDebugDumpDocument, xmlDebugDumpDTD and xmlDebugCheckDocument; the other
 * dumps do nothing with a NULL output. Indentation is two spaces a level,
 * capped at 50 levels.
 *
 * Node listings and a small command shell over one document: a prompt
 * naming the current node, commands read through the caller's line reader
 * that list, dump, search, navigate with XPath, edit, validate and save.
 * The shell reads no terminal itself and needs no line-editing library. */
#ifndef OSTREL2_DEBUG_H
#define OSTREL2_DEBUG_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>

OSTREL2_BEGIN_DECLS

/* At most 40 bytes: blanks as one space, bytes from 0x80 as "#%X", then
 * "..." when the string is longer; "(NULL)" for NULL. */
OSTREL2_API void xmlDebugDumpString(FILE *output, const xmlChar *str);
OSTREL2_API void xmlDebugDumpAttr(FILE *output, xmlAttrPtr attr, int depth);
OSTREL2_API void xmlDebugDumpAttrList(FILE *output, xmlAttrPtr attr, int depth);
/* One node with its namespaces, attributes and content, no children. */
OSTREL2_API void xmlDebugDumpOneNode(FILE *output, xmlNodePtr node, int depth);
OSTREL2_API void xmlDebugDumpNode(FILE *output, xmlNodePtr node, int depth);
OSTREL2_API void xmlDebugDumpNodeList(FILE *output, xmlNodePtr node, int depth);
OSTREL2_API void xmlDebugDumpDocumentHead(FILE *output, xmlDocPtr doc);
OSTREL2_API void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc);
OSTREL2_API void xmlDebugDumpDTD(FILE *output, xmlDtdPtr dtd);
/* The general entities of the internal and the external subset. */
OSTREL2_API void xmlDebugDumpEntities(FILE *output, xmlDocPtr doc);
/* Walks the document as xmlDebugDumpDocument does, printing nothing, and
 * reports every fault found (domain XML_FROM_CHECK, level error); the
 * number of faults. */
OSTREL2_API int xmlDebugCheckDocument(FILE *output, xmlDocPtr doc);

/* ---- Node listings ---- */

/* The number a listing shows for node: the children of elements,
 * attributes and documents, the content length of text, CDATA, PI and
 * comment nodes, 1 for the other kinds with a fixed meaning, 0 for NULL. */
OSTREL2_API int xmlLsCountNode(xmlNodePtr node);
/* One line for node: kind letter, attribute and namespace letters, the
 * count in a field of width 8, then the name, the text or the namespace
 * mapping; "NULL" for a NULL node; nothing for a NULL output. */
OSTREL2_API void xmlLsOneNode(FILE *output, xmlNodePtr node);
/* "True" or "False". */
OSTREL2_API const char *xmlBoolToText(int boolval);

/* ---- XPath results for the shell ---- */

/* The message for a result of the given XPath object type that is not a node
 * set, through the generic error channel; arg is the expression (NULL:
 * "Result"). */
OSTREL2_API void xmlShellPrintXPathError(int errorType, const char *arg);
/* Kept for compatibility: does nothing. */
OSTREL2_API void xmlShellPrintXPathResult(xmlXPathObjectPtr list);
/* The node serialized on standard output (an attribute with the attributes
 * after it in dump form), then a line feed. */
OSTREL2_API void xmlShellPrintNode(xmlNodePtr node);

/* ---- The shell ---- */

/* The line reader of the shell: shown the prompt, returns a new line
 * allocated with the C runtime's malloc (the shell releases it with free),
 * or NULL at the end of input. */
typedef char *(*xmlShellInputFunc)(char *prompt);

/* The state of one shell; also handed to the command functions. */
struct xmlShellCtxt {
    char *filename;                   /* the document's name (owned) */
    xmlDocPtr doc;                    /* the document */
    xmlNodePtr node;                  /* the current node, or NULL */
    xmlXPathContextPtr xpathContext;  /* made on the document (owned) */
    int loaded;                       /* 1: the shell loaded doc and frees it */
    FILE *output;                     /* listings and dumps (NULL: stdout) */
    xmlShellInputFunc input;          /* the line reader */
};

/* A command function: the shell, the command's argument, the node it acts
 * on and a second node (unused by the commands here). */
typedef int (*xmlShellCmd)(xmlShellCtxtPtr ctxt, char *arg, xmlNodePtr node, xmlNodePtr node2);

/* Listings of node (its children, or the node itself when it has none). */
OSTREL2_API int xmlShellList(xmlShellCtxtPtr ctxt, char *arg, xmlNodePtr node, xmlNodePtr node2);
/* The base URI of node. */
OSTREL2_API int xmlShellBase(xmlShellCtxtPtr ctxt, char *arg, xmlNodePtr node, xmlNodePtr node2);
/* The debug dump of node alone (the header of a document). */
OSTREL2_API int xmlShellDir(xmlShellCtxtPtr ctxt, char *arg, xmlNodePtr node, xmlNodePtr node2);
/* node serialized, as HTML when the shell's document is HTML. */
OSTREL2_API int xmlShellCat(xmlShellCtxtPtr ctxt, char *arg, xmlNodePtr node, xmlNodePtr node2);
/* Reads the file arg as the shell's new document (as HTML when the current
 * one is HTML); a document the shell loaded itself is freed; 0, or -1 with
 * the shell unchanged. */
OSTREL2_API int xmlShellLoad(xmlShellCtxtPtr ctxt, char *filename, xmlNodePtr node,
                             xmlNodePtr node2);
/* Writes node (a document node: the whole document) to the file named, which
 * may be any path or an output URL the output back-ends take: the shell
 * writes wherever its user says. */
OSTREL2_API int xmlShellWrite(xmlShellCtxtPtr ctxt, char *filename, xmlNodePtr node,
                              xmlNodePtr node2);
/* Saves the whole document to the name given or, for an empty or NULL one,
 * over the shell's own file. */
OSTREL2_API int xmlShellSave(xmlShellCtxtPtr ctxt, char *filename, xmlNodePtr node,
                             xmlNodePtr node2);
/* DTD validation of the document, against the DTD at dtd when one is named;
 * 1 valid, 0 invalid, -1 when it cannot be run. Reports go to the generic
 * error channel. */
OSTREL2_API int xmlShellValidate(xmlShellCtxtPtr ctxt, char *dtd, xmlNodePtr node,
                                 xmlNodePtr node2);
/* The element structure of the subtree under tree, one name a line. */
OSTREL2_API int xmlShellDu(xmlShellCtxtPtr ctxt, char *arg, xmlNodePtr tree, xmlNodePtr node2);
/* The path of node into buffer (at least 500 bytes; the path is cut to
 * 498). */
OSTREL2_API int xmlShellPwd(xmlShellCtxtPtr ctxt, char *buffer, xmlNodePtr node,
                            xmlNodePtr node2);

/* Runs the shell over doc, named filename, reading commands through input
 * and printing on output (NULL: standard output) until the end of input or
 * one of exit, quit and bye. doc stays the caller's; a document loaded by
 * the shell is freed. Messages go to the generic error channel, the verdicts
 * of "relaxng" to standard error. */
OSTREL2_API void xmlShell(xmlDocPtr doc, const char *filename, xmlShellInputFunc input,
                          FILE *output);

OSTREL2_END_DECLS

#endif /* OSTREL2_DEBUG_H */
