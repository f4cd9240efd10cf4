/* UTF-8 string utilities. */
#ifndef OSTREL2_STRINGS_H
#define OSTREL2_STRINGS_H

#include <stdarg.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Declares helpers for xmlChar strings in two families: the first counts bytes, the second whole
   UTF-8 characters. Lengths and positions from one family do not fit the other once text leaves
   ASCII: "é" is the two bytes C3 A9, so xmlStrlen gives 2 and xmlUTF8Strlen gives 1. */
OSTREL2_BEGIN_DECLS

/* Byte strings. Every function accepts NULL where a string is expected;
 * new strings are freed with xmlFree. */
OSTREL2_API xmlChar *xmlStrdup(const xmlChar *cur);
OSTREL2_API xmlChar *xmlStrndup(const xmlChar *cur, int len);
OSTREL2_API xmlChar *xmlCharStrndup(const char *cur, int len);
OSTREL2_API xmlChar *xmlCharStrdup(const char *cur);
OSTREL2_API xmlChar *xmlStrsub(const xmlChar *str, int start, int len);
/* The searches return a const pointer into str, not a new string, so it must not go to xmlFree. */
OSTREL2_API const xmlChar *xmlStrchr(const xmlChar *str, xmlChar val);
OSTREL2_API const xmlChar *xmlStrstr(const xmlChar *str, const xmlChar *val);
OSTREL2_API const xmlChar *xmlStrcasestr(const xmlChar *str, const xmlChar *val);
OSTREL2_API int xmlStrcmp(const xmlChar *str1, const xmlChar *str2);
OSTREL2_API int xmlStrncmp(const xmlChar *str1, const xmlChar *str2, int len);
OSTREL2_API int xmlStrcasecmp(const xmlChar *str1, const xmlChar *str2);
OSTREL2_API int xmlStrncasecmp(const xmlChar *str1, const xmlChar *str2, int len);
OSTREL2_API int xmlStrEqual(const xmlChar *str1, const xmlChar *str2);
OSTREL2_API int xmlStrQEqual(const xmlChar *pref, const xmlChar *name, const xmlChar *str);
OSTREL2_API int xmlStrlen(const xmlChar *str);
/* cur is writable here, unlike in xmlStrncatNew; continue with the returned pointer, since growing
   a string can move it. */
OSTREL2_API xmlChar *xmlStrcat(xmlChar *cur, const xmlChar *add);
OSTREL2_API xmlChar *xmlStrncat(xmlChar *cur, const xmlChar *add, int len);
OSTREL2_API xmlChar *xmlStrncatNew(const xmlChar *str1, const xmlChar *str2, int len);
OSTREL2_API int xmlStrPrintf(xmlChar *buf, int len, const char *msg, ...) OSTREL2_PRINTF(3, 4);
/* The 0 marks a va_list: the compiler can check msg itself but not the values, as it does for
   xmlStrPrintf. */
OSTREL2_API int xmlStrVPrintf(xmlChar *buf, int len, const char *msg, va_list ap)
    OSTREL2_PRINTF(3, 0);
OSTREL2_API xmlChar *xmlEscapeFormatString(xmlChar **msg);

/* UTF-8 strings: a character is a lead byte and its continuation bytes. */
OSTREL2_API int xmlGetUTF8Char(const unsigned char *utf, int *len);
OSTREL2_API int xmlCheckUTF8(const unsigned char *utf);
/* Converts a count of characters to bytes: for "éa", len 1 gives 2. */
OSTREL2_API int xmlUTF8Strsize(const xmlChar *utf, int len);
OSTREL2_API xmlChar *xmlUTF8Strndup(const xmlChar *utf, int len);
OSTREL2_API const xmlChar *xmlUTF8Strpos(const xmlChar *utf, int pos);
OSTREL2_API int xmlUTF8Strloc(const xmlChar *utf, const xmlChar *utfchar);
OSTREL2_API xmlChar *xmlUTF8Strsub(const xmlChar *utf, int start, int len);
OSTREL2_API int xmlUTF8Strlen(const xmlChar *utf);
OSTREL2_API int xmlUTF8Size(const xmlChar *utf);
OSTREL2_API int xmlUTF8Charcmp(const xmlChar *utf1, const xmlChar *utf2);

OSTREL2_END_DECLS

#endif /* OSTREL2_STRINGS_H */
