/* Parser internals: input streams and their stacks, character decoding,
 * window growth and shrinking, encoding switches and the reporters shared
 * by the scanners. */
#ifndef OSTREL2_PARSERINTERNALS_H
#define OSTREL2_PARSERINTERNALS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/encoding.h>
#include <ostrel2/parser.h>

/* Look-ahead the parser keeps ahead of the cursor before it reads more. */
#define INPUT_CHUNK 250
/* Largest name, literal or encoding name without XML_PARSE_HUGE. */
#define XML_MAX_NAME_LENGTH 50000
/* Largest look-ahead or consumed window of one input without XML_PARSE_HUGE. */
#define XML_MAX_LOOKUP_LIMIT 10000000

OSTREL2_BEGIN_DECLS

/* ---- characters -------------------------------------------------------- */

/* Decodes the character at cur (UTF-8 unless the context reads another
 * character set) and stores its byte length in *len; ctxt may be NULL.
 * Malformed input without a context gives 0 with *len 0. */
OSTREL2_API int xmlStringCurrentChar(xmlParserCtxtPtr ctxt,
                                     const xmlChar *cur, int *len);
/* The character at the cursor of the current input, 0 at the end; *len
 * receives its byte length. A CR of a CR LF pair is stepped over. */
OSTREL2_API int xmlCurrentChar(xmlParserCtxtPtr ctxt, int *len);
/* Moves the cursor over one character, counting lines and columns. */
OSTREL2_API void xmlNextChar(xmlParserCtxtPtr ctxt);
/* Writes val as UTF-8; the bytes written, 0 when val is out of range. */
OSTREL2_API int xmlCopyCharMultiByte(xmlChar *out, int val);
/* As xmlCopyCharMultiByte; len is not used. */
OSTREL2_API int xmlCopyChar(int len, xmlChar *out, int val);
/* 1 for an XML 1.0 Letter (base character or ideographic), else 0. */
OSTREL2_API int xmlIsLetter(int c);

/* ---- the window of the current input -------------------------------------- */

/* Reads more of the current input when fewer than INPUT_CHUNK bytes lie
 * ahead; the bytes read, 0, or negative after halting the parser. */
OSTREL2_API int xmlParserGrow(xmlParserCtxtPtr ctxt);
/* Drops consumed bytes of the current input but the last 80. */
OSTREL2_API void xmlParserShrink(xmlParserCtxtPtr ctxt);
OSTREL2_API int xmlParserInputGrow(xmlParserInputPtr in, int len);
OSTREL2_API void xmlParserInputShrink(xmlParserInputPtr in);
/* Does nothing; -1. */
OSTREL2_API int xmlParserInputRead(xmlParserInputPtr in, int len);

/* ---- encodings --------------------------------------------------------- */

OSTREL2_API int xmlSwitchEncoding(xmlParserCtxtPtr ctxt, xmlCharEncoding enc);
/* Attaches handler to input and takes ownership of it; 0 or -1. */
OSTREL2_API int xmlSwitchInputEncoding(xmlParserCtxtPtr ctxt, xmlParserInputPtr input,
                                       xmlCharEncodingHandlerPtr handler);
OSTREL2_API int xmlSwitchToEncoding(xmlParserCtxtPtr ctxt,
                                    xmlCharEncodingHandlerPtr handler);

/* ---- halting and reports ----------------------------------------------- */

/* State end, SAX disabled, every input but the first released. */
OSTREL2_API void xmlHaltParser(xmlParserCtxtPtr ctxt);
/* Memory failure: error number 2, state end, SAX disabled. */
OSTREL2_API void xmlErrMemory(xmlParserCtxtPtr ctxt, const char *extra);
/* Fatal encoding error with msg formatted with str1 and str2. */
OSTREL2_API void __xmlErrEncoding(xmlParserCtxtPtr ctxt, xmlParserErrors xmlerr,
                                  const char *msg, const xmlChar *str1,
                                  const xmlChar *str2);

/* ---- input streams ----------------------------------------------------- */

/* A zeroed stream with line and column 1 and the context's next id. */
OSTREL2_API xmlParserInputPtr xmlNewInputStream(xmlParserCtxtPtr ctxt);
/* A stream reading the entity's content, or its external resource. */
OSTREL2_API xmlParserInputPtr xmlNewEntityInputStream(xmlParserCtxtPtr ctxt,
                                                      xmlEntityPtr entity);
/* A stream over a copy of the string. */
OSTREL2_API xmlParserInputPtr xmlNewStringInputStream(xmlParserCtxtPtr ctxt,
                                                      const xmlChar *buffer);
/* A stream over the file or URL, with its directory and canonical name. */
OSTREL2_API xmlParserInputPtr xmlNewInputFromFile(xmlParserCtxtPtr ctxt,
                                                  const char *filename);
OSTREL2_API void xmlFreeInputStream(xmlParserInputPtr input);

/* ---- stacks ------------------------------------------------------------ */

OSTREL2_API int inputPush(xmlParserCtxtPtr ctxt, xmlParserInputPtr value);
OSTREL2_API xmlParserInputPtr inputPop(xmlParserCtxtPtr ctxt);
OSTREL2_API int nodePush(xmlParserCtxtPtr ctxt, xmlNodePtr value);
OSTREL2_API xmlNodePtr nodePop(xmlParserCtxtPtr ctxt);
OSTREL2_API int namePush(xmlParserCtxtPtr ctxt, const xmlChar *value);
OSTREL2_API const xmlChar *namePop(xmlParserCtxtPtr ctxt);
/* Pushes an entity's stream within the nesting limit; -1 when refused, and
 * then the stream is still the caller's to free. */
OSTREL2_API int xmlPushInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr input);
/* Pops and frees the current input; the byte at the new cursor, or 0. */
OSTREL2_API xmlChar xmlPopInput(xmlParserCtxtPtr ctxt);

/* grammar: productions at the cursor of the context's current input.
 * Names come back interned in the context's dictionary; literals, tokens
 * and values are new strings the caller frees. */
OSTREL2_API const xmlChar *xmlParseName(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParseNmtoken(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlSplitQName(xmlParserCtxtPtr ctxt, const xmlChar *name,
                                   xmlChar **prefix);
OSTREL2_API int xmlSkipBlankChars(xmlParserCtxtPtr ctxt);
OSTREL2_API int xmlCheckLanguageID(const xmlChar *lang);
OSTREL2_API void xmlParseCharData(xmlParserCtxtPtr ctxt, int cdata);
OSTREL2_API int xmlParseCharRef(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlEntityPtr xmlParseEntityRef(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParseSystemLiteral(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParsePubidLiteral(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseComment(xmlParserCtxtPtr ctxt);
OSTREL2_API const xmlChar *xmlParsePITarget(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParsePI(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseCDSect(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParseVersionNum(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParseVersionInfo(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParseEncName(xmlParserCtxtPtr ctxt);
OSTREL2_API const xmlChar *xmlParseEncodingDecl(xmlParserCtxtPtr ctxt);
OSTREL2_API int xmlParseSDDecl(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseXMLDecl(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseTextDecl(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlChar *xmlParseAttValue(xmlParserCtxtPtr ctxt);
OSTREL2_API const xmlChar *xmlParseStartTag(xmlParserCtxtPtr ctxt);
OSTREL2_API const xmlChar *xmlParseAttribute(xmlParserCtxtPtr ctxt, xmlChar **value);
OSTREL2_API void xmlParseEndTag(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseMisc(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseElement(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseContent(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseReference(xmlParserCtxtPtr ctxt);
/* end grammar */

/* dtd: document type declarations, parameter entities, entity values */
/* The cursor is on "<!DOCTYPE"; stops on '[' when an internal subset follows. */
OSTREL2_API void xmlParseDocTypeDecl(xmlParserCtxtPtr ctxt);
/* From '[' up to and including the closing '>' of the DOCTYPE. */
OSTREL2_API void xmlParseInternalSubset(xmlParserCtxtPtr ctxt);
/* A whole external subset from the current input. */
OSTREL2_API void xmlParseExternalSubset(xmlParserCtxtPtr ctxt, const xmlChar *ExternalID,
                                        const xmlChar *SystemID);
/* One markup declaration, comment or processing instruction. */
OSTREL2_API void xmlParseMarkupDecl(xmlParserCtxtPtr ctxt);
/* The cursor is on "<![": a conditional section with everything nested in it. */
OSTREL2_API void xmlParseConditionalSections(xmlParserCtxtPtr ctxt);
/* At '%': the reference's entity text becomes a new input. */
OSTREL2_API void xmlParsePEReference(xmlParserCtxtPtr ctxt);
/* Expands a '%' at the cursor when the parser state allows it. */
OSTREL2_API void xmlParserHandlePEReference(xmlParserCtxtPtr ctxt);
/* The system identifier (caller frees) or NULL; *publicID the public one. */
OSTREL2_API xmlChar *xmlParseExternalID(xmlParserCtxtPtr ctxt, xmlChar **publicID, int strict);
OSTREL2_API void xmlParseNotationDecl(xmlParserCtxtPtr ctxt);
OSTREL2_API void xmlParseEntityDecl(xmlParserCtxtPtr ctxt);
/* The value with parameter-entity and character references replaced (caller
 * frees); *orig, when given, the literal as written (caller frees). */
OSTREL2_API xmlChar *xmlParseEntityValue(xmlParserCtxtPtr ctxt, xmlChar **orig);
OSTREL2_API void xmlParseAttributeListDecl(xmlParserCtxtPtr ctxt);
/* Attribute type 1 to 10, 0 on error; *tree the values of types 9 and 10. */
OSTREL2_API int xmlParseAttributeType(xmlParserCtxtPtr ctxt, xmlEnumerationPtr *tree);
OSTREL2_API int xmlParseEnumeratedType(xmlParserCtxtPtr ctxt, xmlEnumerationPtr *tree);
OSTREL2_API xmlEnumerationPtr xmlParseNotationType(xmlParserCtxtPtr ctxt);
OSTREL2_API xmlEnumerationPtr xmlParseEnumerationType(xmlParserCtxtPtr ctxt);
/* Default kind 1 to 4; *value the default value (caller frees) or NULL. */
OSTREL2_API int xmlParseDefaultDecl(xmlParserCtxtPtr ctxt, xmlChar **value);
/* Element declaration type 1 to 4, or -1. */
OSTREL2_API int xmlParseElementDecl(xmlParserCtxtPtr ctxt);
OSTREL2_API int xmlParseElementContentDecl(xmlParserCtxtPtr ctxt, const xmlChar *name,
                                           xmlElementContentPtr *result);
OSTREL2_API xmlElementContentPtr xmlParseElementMixedContentDecl(xmlParserCtxtPtr ctxt,
                                                                 int inputid);
OSTREL2_API xmlElementContentPtr xmlParseElementChildrenContentDecl(xmlParserCtxtPtr ctxt,
                                                                    int inputid);
/* Reads an external entity's text into its record: 0 or -1. */
OSTREL2_API int xmlLoadEntityContent(xmlParserCtxtPtr ctxt, xmlEntityPtr entity);
/* The substitution mask of the string decoders. */
#define XML_SUBSTITUTE_NONE 0
#define XML_SUBSTITUTE_REF 1
#define XML_SUBSTITUTE_PEREF 2
#define XML_SUBSTITUTE_BOTH 3
/* References in a string decoded (what: 1 general, 2 parameter entities, 3
 * both), stopping at any of the end bytes; new string or NULL. The output is
 * bounded by the attribute-value length limit. */
OSTREL2_API xmlChar *xmlStringDecodeEntities(xmlParserCtxtPtr ctxt, const xmlChar *str,
                                             int what, xmlChar end, xmlChar end2,
                                             xmlChar end3);
OSTREL2_API xmlChar *xmlStringLenDecodeEntities(xmlParserCtxtPtr ctxt, const xmlChar *str,
                                                int len, int what, xmlChar end, xmlChar end2,
                                                xmlChar end3);
/* end dtd */

/* push parser: the UTF-8 test of CDATA text. The length when every byte is
 * valid; -i for an invalid sequence at offset i; for a sequence cut by the
 * length, -i when complete is nonzero, else the valid prefix's length i. */
OSTREL2_API int xmlCheckCDataChunk(const xmlChar *utf, int len, int complete);

/* Reports that loading an external resource failed, for the parser context
 * ctx (an xmlParserCtxt, or NULL): at level error through the SAX error
 * callback of a validating context, else at level warning through its
 * warning callback; msg is formatted with filename. */
OSTREL2_API void __xmlLoaderErr(void *ctx, const char *msg, const char *filename)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 0)))
#endif
    ;

OSTREL2_END_DECLS

#endif /* OSTREL2_PARSERINTERNALS_H */
