/* Per-thread global state and defaults.
 *
 * The library's process-wide settings are exported variables; they belong to
 * the main thread (the one that initialised the library). Every other thread
 * works on its own copy, an xmlGlobalState record made on first use from the
 * defaults for new threads. Each setting is reached through an `__xml`
 * accessor that returns the address of the calling thread's copy, and code
 * that includes this header reads the names below through those accessors:
 * `xmlGenericError` means `(*__xmlGenericError())`, and so on. Define
 * OSTREL2_NO_GLOBAL_MACROS before including it to name the exported (main
 * thread) variables themselves. */
#ifndef OSTREL2_GLOBALS_H
#define OSTREL2_GLOBALS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/io.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>

/* Called with every node a tree constructor or copy makes. */
typedef void (*xmlRegisterNodeFunc)(xmlNodePtr node);
/* Called with every node before it is freed. */
typedef void (*xmlDeregisterNodeFunc)(xmlNodePtr node);

/* One thread's copy of the settings. Allocated by the threads layer from the
 * runtime library (not through the allocator hooks). */
struct xmlGlobalState {
    const char *xmlParserVersion;
    xmlSAXLocator xmlDefaultSAXLocator;
    /* The two handler copies stay all zero: only their addresses matter. */
    xmlSAXHandler xmlDefaultSAXHandler;
    xmlSAXHandler htmlDefaultSAXHandler;
    xmlGenericErrorFunc xmlGenericError;
    xmlStructuredErrorFunc xmlStructuredError;
    void *xmlGenericErrorContext;
    int oldXMLWDcompatibility;
    xmlBufferAllocationScheme xmlBufferAllocScheme;
    int xmlDefaultBufferSize;
    int xmlSubstituteEntitiesDefaultValue;
    int xmlDoValidityCheckingDefaultValue;
    int xmlGetWarningsDefaultValue;
    int xmlKeepBlanksDefaultValue;
    int xmlLineNumbersDefaultValue;
    int xmlLoadExtDtdDefaultValue;
    int xmlParserDebugEntities;
    int xmlPedanticParserDefaultValue;
    int xmlSaveNoEmptyTags;
    int xmlIndentTreeOutput;
    const char *xmlTreeIndentString;
    xmlRegisterNodeFunc xmlRegisterNodeDefaultValue;
    xmlDeregisterNodeFunc xmlDeregisterNodeDefaultValue;
    /* Owns the strings of the record. */
    xmlError xmlLastError;
    xmlParserInputBufferCreateFilenameFunc xmlParserInputBufferCreateFilenameValue;
    xmlOutputBufferCreateFilenameFunc xmlOutputBufferCreateFilenameValue;
    void *xmlStructuredErrorContext;
};

OSTREL2_BEGIN_DECLS

/* Life cycle (kept for older programs: xmlInitGlobals runs xmlInitParser,
 * xmlCleanupGlobals does nothing). */
OSTREL2_API void xmlInitGlobals(void);
OSTREL2_API void xmlCleanupGlobals(void);

/* Fills a zeroed record from the defaults for new threads. */
OSTREL2_API void xmlInitializeGlobalState(xmlGlobalStatePtr gs);

/* Process-wide words without per-thread copies. */
OSTREL2_VAR unsigned int xmlParserMaxDepth;
/* Goes from 0 to 1, for good, when any node callback is installed. */
OSTREL2_VAR int __xmlRegisterCallbacks;

/* Replace the main thread's node callbacks, whichever thread calls; return
 * the previous one. */
OSTREL2_API xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func);
OSTREL2_API xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func);

/* Defaults for threads whose record is made later; each setter but the two
 * error-handler ones returns the previous default. */
OSTREL2_API void xmlThrDefSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler);
OSTREL2_API void xmlThrDefSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler);
OSTREL2_API xmlBufferAllocationScheme xmlThrDefBufferAllocScheme(xmlBufferAllocationScheme v);
OSTREL2_API int xmlThrDefDefaultBufferSize(int v);
OSTREL2_API int xmlThrDefSubstituteEntitiesDefaultValue(int v);
OSTREL2_API int xmlThrDefDoValidityCheckingDefaultValue(int v);
OSTREL2_API int xmlThrDefGetWarningsDefaultValue(int v);
OSTREL2_API int xmlThrDefKeepBlanksDefaultValue(int v);
OSTREL2_API int xmlThrDefLineNumbersDefaultValue(int v);
OSTREL2_API int xmlThrDefLoadExtDtdDefaultValue(int v);
OSTREL2_API int xmlThrDefParserDebugEntities(int v);
OSTREL2_API int xmlThrDefPedanticParserDefaultValue(int v);
OSTREL2_API int xmlThrDefSaveNoEmptyTags(int v);
OSTREL2_API int xmlThrDefIndentTreeOutput(int v);
OSTREL2_API const char *xmlThrDefTreeIndentString(const char *v);
OSTREL2_API xmlRegisterNodeFunc xmlThrDefRegisterNodeDefault(xmlRegisterNodeFunc func);
OSTREL2_API xmlDeregisterNodeFunc xmlThrDefDeregisterNodeDefault(xmlDeregisterNodeFunc func);
/* These two return the built-in opener when the previous default was NULL. */
OSTREL2_API xmlParserInputBufferCreateFilenameFunc
xmlThrDefParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func);
OSTREL2_API xmlOutputBufferCreateFilenameFunc
xmlThrDefOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func);

/* The main thread's settings, and the accessors that return the calling
 * thread's copy of each. */
OSTREL2_VAR const char *xmlParserVersion;
OSTREL2_API const char *const *__xmlParserVersion(void);
OSTREL2_VAR xmlSAXLocator xmlDefaultSAXLocator;
OSTREL2_API xmlSAXLocator *__xmlDefaultSAXLocator(void);
OSTREL2_VAR xmlSAXHandler xmlDefaultSAXHandler;
OSTREL2_API xmlSAXHandler *__xmlDefaultSAXHandler(void);
OSTREL2_VAR xmlSAXHandler htmlDefaultSAXHandler;
OSTREL2_API xmlSAXHandler *__htmlDefaultSAXHandler(void);
OSTREL2_VAR xmlGenericErrorFunc xmlGenericError;
OSTREL2_API xmlGenericErrorFunc *__xmlGenericError(void);
OSTREL2_VAR void *xmlGenericErrorContext;
OSTREL2_API void **__xmlGenericErrorContext(void);
OSTREL2_VAR xmlStructuredErrorFunc xmlStructuredError;
OSTREL2_API xmlStructuredErrorFunc *__xmlStructuredError(void);
OSTREL2_VAR void *xmlStructuredErrorContext;
OSTREL2_API void **__xmlStructuredErrorContext(void);
OSTREL2_VAR int oldXMLWDcompatibility;
OSTREL2_API int *__oldXMLWDcompatibility(void);
OSTREL2_VAR xmlBufferAllocationScheme xmlBufferAllocScheme;
OSTREL2_API xmlBufferAllocationScheme *__xmlBufferAllocScheme(void);
OSTREL2_VAR int xmlDefaultBufferSize;
OSTREL2_API int *__xmlDefaultBufferSize(void);
OSTREL2_VAR int xmlSubstituteEntitiesDefaultValue;
OSTREL2_API int *__xmlSubstituteEntitiesDefaultValue(void);
OSTREL2_VAR int xmlDoValidityCheckingDefaultValue;
OSTREL2_API int *__xmlDoValidityCheckingDefaultValue(void);
OSTREL2_VAR int xmlGetWarningsDefaultValue;
OSTREL2_API int *__xmlGetWarningsDefaultValue(void);
OSTREL2_VAR int xmlKeepBlanksDefaultValue;
OSTREL2_API int *__xmlKeepBlanksDefaultValue(void);
OSTREL2_VAR int xmlLineNumbersDefaultValue;
OSTREL2_API int *__xmlLineNumbersDefaultValue(void);
OSTREL2_VAR int xmlLoadExtDtdDefaultValue;
OSTREL2_API int *__xmlLoadExtDtdDefaultValue(void);
OSTREL2_VAR int xmlParserDebugEntities;
OSTREL2_API int *__xmlParserDebugEntities(void);
OSTREL2_VAR int xmlPedanticParserDefaultValue;
OSTREL2_API int *__xmlPedanticParserDefaultValue(void);
OSTREL2_VAR int xmlSaveNoEmptyTags;
OSTREL2_API int *__xmlSaveNoEmptyTags(void);
OSTREL2_VAR int xmlIndentTreeOutput;
OSTREL2_API int *__xmlIndentTreeOutput(void);
OSTREL2_VAR const char *xmlTreeIndentString;
OSTREL2_API const char **__xmlTreeIndentString(void);
OSTREL2_VAR xmlRegisterNodeFunc xmlRegisterNodeDefaultValue;
OSTREL2_API xmlRegisterNodeFunc *__xmlRegisterNodeDefaultValue(void);
OSTREL2_VAR xmlDeregisterNodeFunc xmlDeregisterNodeDefaultValue;
OSTREL2_API xmlDeregisterNodeFunc *__xmlDeregisterNodeDefaultValue(void);
OSTREL2_VAR xmlParserInputBufferCreateFilenameFunc xmlParserInputBufferCreateFilenameValue;
OSTREL2_API xmlParserInputBufferCreateFilenameFunc *__xmlParserInputBufferCreateFilenameValue(void);
OSTREL2_VAR xmlOutputBufferCreateFilenameFunc xmlOutputBufferCreateFilenameValue;
OSTREL2_API xmlOutputBufferCreateFilenameFunc *__xmlOutputBufferCreateFilenameValue(void);
OSTREL2_VAR xmlError xmlLastError;
OSTREL2_API xmlError *__xmlLastError(void);

OSTREL2_END_DECLS

#ifndef OSTREL2_NO_GLOBAL_MACROS
#define xmlParserVersion (*__xmlParserVersion())
#define xmlDefaultSAXLocator (*__xmlDefaultSAXLocator())
#define xmlDefaultSAXHandler (*__xmlDefaultSAXHandler())
#define htmlDefaultSAXHandler (*__htmlDefaultSAXHandler())
#define xmlGenericError (*__xmlGenericError())
#define xmlGenericErrorContext (*__xmlGenericErrorContext())
#define xmlStructuredError (*__xmlStructuredError())
#define xmlStructuredErrorContext (*__xmlStructuredErrorContext())
#define oldXMLWDcompatibility (*__oldXMLWDcompatibility())
#define xmlBufferAllocScheme (*__xmlBufferAllocScheme())
#define xmlDefaultBufferSize (*__xmlDefaultBufferSize())
#define xmlSubstituteEntitiesDefaultValue (*__xmlSubstituteEntitiesDefaultValue())
#define xmlDoValidityCheckingDefaultValue (*__xmlDoValidityCheckingDefaultValue())
#define xmlGetWarningsDefaultValue (*__xmlGetWarningsDefaultValue())
#define xmlKeepBlanksDefaultValue (*__xmlKeepBlanksDefaultValue())
#define xmlLineNumbersDefaultValue (*__xmlLineNumbersDefaultValue())
#define xmlLoadExtDtdDefaultValue (*__xmlLoadExtDtdDefaultValue())
#define xmlParserDebugEntities (*__xmlParserDebugEntities())
#define xmlPedanticParserDefaultValue (*__xmlPedanticParserDefaultValue())
#define xmlSaveNoEmptyTags (*__xmlSaveNoEmptyTags())
#define xmlIndentTreeOutput (*__xmlIndentTreeOutput())
#define xmlTreeIndentString (*__xmlTreeIndentString())
#define xmlRegisterNodeDefaultValue (*__xmlRegisterNodeDefaultValue())
#define xmlDeregisterNodeDefaultValue (*__xmlDeregisterNodeDefaultValue())
#define xmlParserInputBufferCreateFilenameValue (*__xmlParserInputBufferCreateFilenameValue())
#define xmlOutputBufferCreateFilenameValue (*__xmlOutputBufferCreateFilenameValue())
#define xmlLastError (*__xmlLastError())
#endif

#endif /* OSTREL2_GLOBALS_H */
