/* Export and linkage macros shared by every public header. */
#ifndef OSTREL2_EXPORTS_H
#define OSTREL2_EXPORTS_H

/* Marks a function or variable that the shared library exports. The library
 * is built with hidden visibility, so only what carries this mark is seen. */
#if defined(__GNUC__)
#define OSTREL2_API __attribute__((visibility("default")))
#else
#define OSTREL2_API
#endif

/* Exported data: declared `extern` in headers, defined once in the library. */
#define OSTREL2_VAR extern OSTREL2_API

#if defined(__GNUC__)
#define OSTREL2_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define OSTREL2_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
#define OSTREL2_BEGIN_DECLS extern "C" {
#define OSTREL2_END_DECLS }
#else
#define OSTREL2_BEGIN_DECLS
#define OSTREL2_END_DECLS
#endif

#endif /* OSTREL2_EXPORTS_H */
