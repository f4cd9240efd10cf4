/* Allocator hooks and the debugging allocator. */
#ifndef OSTREL2_MEMORY_H
#define OSTREL2_MEMORY_H

#include <stddef.h>
#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Shapes of the five allocator hooks. */
typedef void (*xmlFreeFunc)(void *mem);
typedef void *(*xmlMallocFunc)(size_t size);
typedef void *(*xmlReallocFunc)(void *mem, size_t size);
typedef char *(*xmlStrdupFunc)(const char *str);

/* The process-wide hooks, read at every allocation the library makes. Set
 * them (through xmlMemSetup or xmlGcMemSetup) before any thread uses the
 * library; no lock guards them. */
OSTREL2_VAR xmlFreeFunc xmlFree;
OSTREL2_VAR xmlMallocFunc xmlMalloc;
/* Used for buffers that hold no pointers. */
OSTREL2_VAR xmlMallocFunc xmlMallocAtomic;
OSTREL2_VAR xmlReallocFunc xmlRealloc;
OSTREL2_VAR xmlStrdupFunc xmlMemStrdup;

/* Hook management. */
OSTREL2_API int xmlMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc,
                            xmlReallocFunc reallocFunc, xmlStrdupFunc strdupFunc);
OSTREL2_API int xmlMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc,
                          xmlReallocFunc *reallocFunc, xmlStrdupFunc *strdupFunc);
OSTREL2_API int xmlGcMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc,
                              xmlMallocFunc mallocAtomicFunc, xmlReallocFunc reallocFunc,
                              xmlStrdupFunc strdupFunc);
OSTREL2_API int xmlGcMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc,
                            xmlMallocFunc *mallocAtomicFunc, xmlReallocFunc *reallocFunc,
                            xmlStrdupFunc *strdupFunc);

/* Initialisation (kept for older programs). */
OSTREL2_API int xmlInitMemory(void);
OSTREL2_API void xmlCleanupMemory(void);

/* The debugging allocator: every block carries a header with its size,
 * origin and a tag that is checked when the block is freed. */
OSTREL2_API void *xmlMallocLoc(size_t size, const char *file, int line);
OSTREL2_API void *xmlMallocAtomicLoc(size_t size, const char *file, int line);
OSTREL2_API void *xmlReallocLoc(void *ptr, size_t size, const char *file, int line);
OSTREL2_API char *xmlMemStrdupLoc(const char *str, const char *file, int line);
/* Hook-shaped forms, suitable for xmlMemSetup. */
OSTREL2_API void *xmlMemMalloc(size_t size);
OSTREL2_API void *xmlMemRealloc(void *ptr, size_t size);
OSTREL2_API void xmlMemFree(void *ptr);
OSTREL2_API char *xmlMemoryStrdup(const char *str);

/* Statistics and reports of the debugging allocator. */
OSTREL2_API size_t xmlMemSize(void *ptr);
OSTREL2_API int xmlMemUsed(void);
OSTREL2_API int xmlMemBlocks(void);
OSTREL2_API void xmlMemShow(FILE *fp, int nr);
OSTREL2_API void xmlMemDisplay(FILE *fp);
OSTREL2_API void xmlMemDisplayLast(FILE *fp, long nbBytes);
OSTREL2_API void xmlMemoryDump(void);
/* Called on the watched block; a place for a debugger to stop. */
OSTREL2_API void xmlMallocBreakpoint(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_MEMORY_H */
