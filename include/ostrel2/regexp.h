/* XML Schema regular expressions and automaton execution. */
#ifndef OSTREL2_REGEXP_H
#define OSTREL2_REGEXP_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Called by an execution context each time it takes a transition: the data
 * given at creation, the token, the transition's data, the data pushed with
 * the token. */
typedef void (*xmlRegExecCallbacks)(xmlRegExecCtxtPtr exec,
                                    const xmlChar *token,
                                    void *transdata,
                                    void *inputdata);

OSTREL2_BEGIN_DECLS

/* Compiles an XML Schema regular expression; NULL on error (reported). */
OSTREL2_API xmlRegexpPtr xmlRegexpCompile(const xmlChar *regexp);
OSTREL2_API void xmlRegFreeRegexp(xmlRegexpPtr regexp);
/* 1 when the whole string matches, 0 when not, negative on error. */
OSTREL2_API int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar *value);
OSTREL2_API void xmlRegexpPrint(FILE *output, xmlRegexpPtr regexp);
/* 1 deterministic, 0 not, -1 on error. */
OSTREL2_API int xmlRegexpIsDeterminist(xmlRegexpPtr comp);

/* Push execution over token strings. */
OSTREL2_API xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp,
                                                xmlRegExecCallbacks callback,
                                                void *data);
OSTREL2_API void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec);
OSTREL2_API int xmlRegExecPushString(xmlRegExecCtxtPtr exec,
                                     const xmlChar *value, void *data);
OSTREL2_API int xmlRegExecPushString2(xmlRegExecCtxtPtr exec,
                                      const xmlChar *value,
                                      const xmlChar *value2, void *data);
OSTREL2_API int xmlRegExecNextValues(xmlRegExecCtxtPtr exec, int *nbval,
                                     int *nbneg, xmlChar **values,
                                     int *terminal);
OSTREL2_API int xmlRegExecErrInfo(xmlRegExecCtxtPtr exec,
                                  const xmlChar **string, int *nbval,
                                  int *nbneg, xmlChar **values, int *terminal);

OSTREL2_END_DECLS

#endif /* OSTREL2_REGEXP_H */
