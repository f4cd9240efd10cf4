/* Dynamic modules: shared libraries loaded at run time. */
#ifndef OSTREL2_MODULE_H
#define OSTREL2_MODULE_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Options of xmlModuleOpen (accepted and ignored). */
typedef enum {
    XML_MODULE_LAZY = 1,  /* lazy binding */
    XML_MODULE_LOCAL = 2  /* local symbols */
} xmlModuleOption;

OSTREL2_BEGIN_DECLS

OSTREL2_API xmlModulePtr xmlModuleOpen(const char *filename, int options);
/* Stores the symbol's address in *result; 0, or -1 on failure. */
OSTREL2_API int xmlModuleSymbol(xmlModulePtr module, const char *name, void **result);
/* Unloads the library and frees the record; 0, -2 when unloading fails. */
OSTREL2_API int xmlModuleClose(xmlModulePtr module);
/* Frees the record without unloading the library. */
OSTREL2_API int xmlModuleFree(xmlModulePtr module);

OSTREL2_END_DECLS

#endif /* OSTREL2_MODULE_H */
