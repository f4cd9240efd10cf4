/* Error records, domains, codes and reporting. */
#ifndef OSTREL2_ERROR_H
#define OSTREL2_ERROR_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Severity of a report. */
typedef enum {
    /* Levels rise with severity, so they can be compared by size. They share the XML_ERR_ prefix
       with the error codes but not their meaning: XML_ERR_ERROR and XML_ERR_NO_MEMORY are both 2.
       __xmlRaiseError takes the code before the level, and C accepts the two swapped without a
       conversion error. */
    XML_ERR_NONE = 0,
    XML_ERR_WARNING = 1,
    XML_ERR_ERROR = 2,
    XML_ERR_FATAL = 3
} xmlErrorLevel;

/* The module that reports. */
typedef enum {
    XML_FROM_NONE = 0,
    /* From here each value is the previous one plus one, so the trailing numbers hold only while
       the order stays. A new domain goes after the last entry; inserted in the middle, it would
       renumber what follows for programs already compiled against these constants. */
    XML_FROM_PARSER,     /* 1 */
    XML_FROM_TREE,       /* 2 */
    XML_FROM_NAMESPACE,  /* 3 */
    /* Validity reports use two domains: this one and XML_FROM_VALID (23). A handler that filters
       on validity has to accept both 4 and 23. */
    XML_FROM_DTD,        /* 4: validity reported with a parser context */
    XML_FROM_HTML,       /* 5 */
    XML_FROM_MEMORY,     /* 6 */
    XML_FROM_OUTPUT,     /* 7 */
    XML_FROM_IO,         /* 8 */
    /* The unused slot must stay, because without it XML_FROM_HTTP would become 9 and the later
       domains would shift too. */
    XML_FROM_FTP,        /* 9: reserved */
    XML_FROM_HTTP,       /* 10 */
    XML_FROM_XINCLUDE,   /* 11 */
    XML_FROM_XPATH,      /* 12 */
    XML_FROM_XPOINTER,   /* 13 */
    XML_FROM_REGEXP,     /* 14 */
    XML_FROM_DATATYPE,   /* 15 */
    XML_FROM_SCHEMASP,   /* 16 */
    XML_FROM_SCHEMASV,   /* 17 */
    XML_FROM_RELAXNGP,   /* 18 */
    XML_FROM_RELAXNGV,   /* 19 */
    XML_FROM_CATALOG,    /* 20 */
    XML_FROM_C14N,       /* 21 */
    XML_FROM_XSLT,       /* 22: reserved */
    XML_FROM_VALID,      /* 23: DTD validity through a validation context */
    XML_FROM_CHECK,      /* 24 */
    XML_FROM_WRITER,     /* 25 */
    XML_FROM_MODULE,     /* 26 */
    XML_FROM_I18N,       /* 27: encodings */
    XML_FROM_SCHEMATRONV,/* 28 */
    XML_FROM_BUFFER,     /* 29 */
    XML_FROM_URI         /* 30 */
} xmlErrorDomain;

/* A structured report. Records are embedded in the per-thread state and in
 * the contexts that keep a last error; they are never allocated alone. */
struct xmlError {
    /* Stored as plain int, like code and level, so a value outside the enum can still be
       represented. */
    int domain;        /* xmlErrorDomain */
    /* This field alone decides whether the record counts as empty: at 0 the Get functions return
       NULL, whatever the other fields hold. */
    int code;          /* shared code numbering; 0: the record holds no error */
    /* Because the record owns its strings, plain struct assignment would leave two records
       pointing at the same memory, and resetting both would free it twice. xmlCopyError makes
       separate copies. */
    char *message;     /* formatted message, owned */
    int level;         /* xmlErrorLevel */
    char *file;        /* file name or URI, owned, may be NULL */
    int line;          /* 0 when unknown */
    char *str1;        /* extra strings, owned copies */
    char *str2;
    char *str3;
    /* Meaning depends on the reporter, so read it only after looking at domain. The column does
       not go here but in int2, which __xmlRaiseError fills from its col argument. */
    int int1;          /* extra number (position in an XPath expression) */
    int int2;          /* column, when known */
    /* The type behind this pointer varies with the reporter, so a handler must know which module
       reported before it casts. The record owns its strings but not this object, so the pointer is
       of no use once the context is gone. */
    void *ctxt;        /* the reporter's context */
    void *node;        /* the node concerned, or NULL */
};

/* The error codes: one numbering shared by every domain. 0 means no error. */
typedef enum {
    /* Well-formedness and parser errors (XML_FROM_PARSER and friends). */
    XML_ERR_OK = 0,
    XML_ERR_INTERNAL_ERROR = 1,
    /* __xmlSimpleError treats this value specially: it reports a fatal allocation failure about
       extra and does not use the msg it was given. That holds for any domain, as the numbering is
       shared. */
    XML_ERR_NO_MEMORY = 2,
    XML_ERR_DOCUMENT_START = 3,
    XML_ERR_DOCUMENT_EMPTY = 4,
    XML_ERR_DOCUMENT_END = 5,
    XML_ERR_INVALID_HEX_CHARREF = 6,
    XML_ERR_INVALID_DEC_CHARREF = 7,
    XML_ERR_INVALID_CHARREF = 8,
    XML_ERR_INVALID_CHAR = 9,
    /* Three groups of four follow, one each for character, entity and parameter entity references,
       with the same position four apart: at end of input they are 10, 14 and 18. The fourth slot
       differs for parameter entities, where 21 concerns the internal subset and not the whole DTD. */
    XML_ERR_CHARREF_AT_EOF = 10,
    XML_ERR_CHARREF_IN_PROLOG = 11,
    XML_ERR_CHARREF_IN_EPILOG = 12,
    XML_ERR_CHARREF_IN_DTD = 13,
    XML_ERR_ENTITYREF_AT_EOF = 14,
    XML_ERR_ENTITYREF_IN_PROLOG = 15,
    XML_ERR_ENTITYREF_IN_EPILOG = 16,
    XML_ERR_ENTITYREF_IN_DTD = 17,
    XML_ERR_PEREF_AT_EOF = 18,
    XML_ERR_PEREF_IN_PROLOG = 19,
    XML_ERR_PEREF_IN_EPILOG = 20,
    XML_ERR_PEREF_IN_INT_SUBSET = 21,
    XML_ERR_ENTITYREF_NO_NAME = 22,
    XML_ERR_ENTITYREF_SEMICOL_MISSING = 23,
    XML_ERR_PEREF_NO_NAME = 24,
    XML_ERR_PEREF_SEMICOL_MISSING = 25,
    XML_ERR_UNDECLARED_ENTITY = 26,
    /* Warnings are numbered among the errors, here right after the error for the same condition
       (26). The number therefore says nothing about severity; read the level field of the record. */
    XML_WAR_UNDECLARED_ENTITY = 27,
    XML_ERR_UNPARSED_ENTITY = 28,
    XML_ERR_ENTITY_IS_EXTERNAL = 29,
    XML_ERR_ENTITY_IS_PARAMETER = 30,
    XML_ERR_UNKNOWN_ENCODING = 31,
    XML_ERR_UNSUPPORTED_ENCODING = 32,
    XML_ERR_STRING_NOT_STARTED = 33,
    XML_ERR_STRING_NOT_CLOSED = 34,
    XML_ERR_NS_DECL_ERROR = 35,
    XML_ERR_ENTITY_NOT_STARTED = 36,
    XML_ERR_ENTITY_NOT_FINISHED = 37,
    /* XML forbids a literal less-than sign in an attribute value, and also one that arrives
       through the text of a referenced entity. The XML_ENT_CHECKED_LT and XML_ENT_CONTAINS_LT bits
       let an entity remember the result of that search. */
    XML_ERR_LT_IN_ATTRIBUTE = 38,
    XML_ERR_ATTRIBUTE_NOT_STARTED = 39,
    XML_ERR_ATTRIBUTE_NOT_FINISHED = 40,
    XML_ERR_ATTRIBUTE_WITHOUT_VALUE = 41,
    XML_ERR_ATTRIBUTE_REDEFINED = 42,
    XML_ERR_LITERAL_NOT_STARTED = 43,
    XML_ERR_LITERAL_NOT_FINISHED = 44,
    XML_ERR_COMMENT_NOT_FINISHED = 45,
    XML_ERR_PI_NOT_STARTED = 46,
    XML_ERR_PI_NOT_FINISHED = 47,
    XML_ERR_NOTATION_NOT_STARTED = 48,
    XML_ERR_NOTATION_NOT_FINISHED = 49,
    XML_ERR_ATTLIST_NOT_STARTED = 50,
    XML_ERR_ATTLIST_NOT_FINISHED = 51,
    XML_ERR_MIXED_NOT_STARTED = 52,
    XML_ERR_MIXED_NOT_FINISHED = 53,
    XML_ERR_ELEMCONTENT_NOT_STARTED = 54,
    XML_ERR_ELEMCONTENT_NOT_FINISHED = 55,
    XML_ERR_XMLDECL_NOT_STARTED = 56,
    XML_ERR_XMLDECL_NOT_FINISHED = 57,
    XML_ERR_CONDSEC_NOT_STARTED = 58,
    XML_ERR_CONDSEC_NOT_FINISHED = 59,
    XML_ERR_EXT_SUBSET_NOT_FINISHED = 60,
    XML_ERR_DOCTYPE_NOT_FINISHED = 61,
    /* XML does not allow the sequence ]]> in ordinary character data; it has to be written with
       the greater-than sign escaped. */
    XML_ERR_MISPLACED_CDATA_END = 62,
    XML_ERR_CDATA_NOT_FINISHED = 63,
    XML_ERR_RESERVED_XML_NAME = 64,
    XML_ERR_SPACE_REQUIRED = 65,
    XML_ERR_SEPARATOR_REQUIRED = 66,
    XML_ERR_NMTOKEN_REQUIRED = 67,
    XML_ERR_NAME_REQUIRED = 68,
    XML_ERR_PCDATA_REQUIRED = 69,
    XML_ERR_URI_REQUIRED = 70,
    XML_ERR_PUBID_REQUIRED = 71,
    XML_ERR_LT_REQUIRED = 72,
    XML_ERR_GT_REQUIRED = 73,
    XML_ERR_LTSLASH_REQUIRED = 74,
    XML_ERR_EQUAL_REQUIRED = 75,
    XML_ERR_TAG_NAME_MISMATCH = 76,
    XML_ERR_TAG_NOT_FINISHED = 77,
    XML_ERR_STANDALONE_VALUE = 78,
    XML_ERR_ENCODING_NAME = 79,
    /* XML does not allow two hyphens in a row inside a comment, so <!-- a -- b --> is not well
       formed. */
    XML_ERR_HYPHEN_IN_COMMENT = 80,
    XML_ERR_INVALID_ENCODING = 81,
    XML_ERR_EXT_ENTITY_STANDALONE = 82,
    XML_ERR_CONDSEC_INVALID = 83,
    XML_ERR_VALUE_REQUIRED = 84,
    XML_ERR_NOT_WELL_BALANCED = 85,
    XML_ERR_EXTRA_CONTENT = 86,
    XML_ERR_ENTITY_CHAR_ERROR = 87,
    XML_ERR_ENTITY_PE_INTERNAL = 88,
    XML_ERR_ENTITY_LOOP = 89,
    XML_ERR_ENTITY_BOUNDARY = 90,
    XML_ERR_INVALID_URI = 91,
    XML_ERR_URI_FRAGMENT = 92,
    XML_WAR_CATALOG_PI = 93,
    XML_ERR_NO_DTD = 94,
    XML_ERR_CONDSEC_INVALID_KEYWORD = 95,
    XML_ERR_VERSION_MISSING = 96,
    XML_WAR_UNKNOWN_VERSION = 97,
    XML_WAR_LANG_VALUE = 98,
    XML_WAR_NS_URI = 99,
    XML_WAR_NS_URI_RELATIVE = 100,
    XML_ERR_MISSING_ENCODING = 101,
    XML_WAR_SPACE_VALUE = 102,
    XML_ERR_NOT_STANDALONE = 103,
    XML_ERR_ENTITY_PROCESSING = 104,
    XML_ERR_NOTATION_PROCESSING = 105,
    XML_WAR_NS_COLUMN = 106,
    XML_WAR_ENTITY_REDEFINED = 107,
    XML_ERR_UNKNOWN_VERSION = 108,
    XML_ERR_VERSION_MISMATCH = 109,
    XML_ERR_NAME_TOO_LONG = 110,
    XML_ERR_USER_STOP = 111,
    /* Last code of the parser block. Numbers 113 to 199 are unused before the namespace block
       starts at 200. */
    XML_ERR_COMMENT_ABRUPTLY_ENDED = 112,

    /* Namespace errors. */
    XML_NS_ERR_XML_NAMESPACE = 200,
    XML_NS_ERR_UNDEFINED_NAMESPACE = 201,
    XML_NS_ERR_QNAME = 202,
    /* Differs from XML_ERR_ATTRIBUTE_REDEFINED (42), which compares names as written. With
       prefixes a and b bound to one URI, a:x and b:x are different written names but the same
       attribute once the prefixes are resolved. */
    XML_NS_ERR_ATTRIBUTE_REDEFINED = 203,
    XML_NS_ERR_EMPTY = 204,
    XML_NS_ERR_COLON = 205,

    /* DTD validity errors. */
    XML_DTD_ATTRIBUTE_DEFAULT = 500,
    /* The codes of this block do not tell how the check was run; the domain does, being 4 with a
       parser context and 23 with a validation context. */
    XML_DTD_ATTRIBUTE_REDEFINED = 501,
    XML_DTD_ATTRIBUTE_VALUE = 502,
    XML_DTD_CONTENT_ERROR = 503,
    XML_DTD_CONTENT_MODEL = 504,
    /* XML wants a content model in which one element of lookahead picks the branch. In
       ((a,b)|(a,c)) an a fits both branches; (a,(b|c)) accepts the same children and is
       deterministic. */
    XML_DTD_CONTENT_NOT_DETERMINIST = 505,
    XML_DTD_DIFFERENT_PREFIX = 506,
    XML_DTD_ELEM_DEFAULT_NAMESPACE = 507,
    XML_DTD_ELEM_NAMESPACE = 508,
    XML_DTD_ELEM_REDEFINED = 509,
    XML_DTD_EMPTY_NOTATION = 510,
    XML_DTD_ENTITY_TYPE = 511,
    /* An ID must be unique in the document, so XML lets an ID attribute be only #IMPLIED or
       #REQUIRED; a fixed value would repeat on the second element. */
    XML_DTD_ID_FIXED = 512,
    XML_DTD_ID_REDEFINED = 513,
    XML_DTD_ID_SUBSET = 514,
    XML_DTD_INVALID_CHILD = 515,
    XML_DTD_INVALID_DEFAULT = 516,
    XML_DTD_LOAD_ERROR = 517,
    XML_DTD_MISSING_ATTRIBUTE = 518,
    XML_DTD_MIXED_CORRUPT = 519,
    XML_DTD_MULTIPLE_ID = 520,
    XML_DTD_NO_DOC = 521,
    XML_DTD_NO_DTD = 522,
    XML_DTD_NO_ELEM_NAME = 523,
    XML_DTD_NO_PREFIX = 524,
    XML_DTD_NO_ROOT = 525,
    XML_DTD_NOTATION_REDEFINED = 526,
    XML_DTD_NOTATION_VALUE = 527,
    XML_DTD_NOT_EMPTY = 528,
    XML_DTD_NOT_PCDATA = 529,
    XML_DTD_NOT_STANDALONE = 530,
    XML_DTD_ROOT_NAME = 531,
    XML_DTD_STANDALONE_WHITE_SPACE = 532,
    XML_DTD_UNKNOWN_ATTRIBUTE = 533,
    XML_DTD_UNKNOWN_ELEM = 534,
    XML_DTD_UNKNOWN_ENTITY = 535,
    XML_DTD_UNKNOWN_ID = 536,
    XML_DTD_UNKNOWN_NOTATION = 537,
    /* From here the codes leave the roughly alphabetical order of the ones above. Adding at the
       end keeps the numbers 500 to 537 unchanged. */
    XML_DTD_STANDALONE_DEFINED = 538,
    XML_DTD_XMLID_VALUE = 539,
    XML_DTD_XMLID_TYPE = 540,
    XML_DTD_DUP_TOKEN = 541,

    /* HTML parser errors. */
    XML_HTML_STRUCURE_ERROR = 800,
    XML_HTML_UNKNOWN_TAG = 801,
    XML_HTML_INCORRECTLY_OPENED_COMMENT = 802,

    /* XPath and XPointer expression errors. */
    XML_XPATH_EXPRESSION_OK = 1200,
    /* The success value just above is 1200, not 0, so a test for zero does not recognise it. Only
       code 0 marks an empty error record. */
    XML_XPATH_NUMBER_ERROR = 1201,
    XML_XPATH_UNFINISHED_LITERAL_ERROR = 1202,
    XML_XPATH_START_LITERAL_ERROR = 1203,
    XML_XPATH_VARIABLE_REF_ERROR = 1204,
    XML_XPATH_UNDEF_VARIABLE_ERROR = 1205,
    XML_XPATH_INVALID_PREDICATE_ERROR = 1206,
    XML_XPATH_EXPR_ERROR = 1207,
    XML_XPATH_UNCLOSED_ERROR = 1208,
    XML_XPATH_UNKNOWN_FUNC_ERROR = 1209,
    XML_XPATH_INVALID_OPERAND = 1210,
    XML_XPATH_INVALID_TYPE = 1211,
    XML_XPATH_INVALID_ARITY = 1212,
    XML_XPATH_INVALID_CTXT_SIZE = 1213,
    XML_XPATH_INVALID_CTXT_POSITION = 1214,
    XML_XPATH_MEMORY_ERROR = 1215,
    /* Three XPointer codes, 1216 to 1218, sit inside the XPath range, and XPath resumes at 1219. A
       range test on 1200 to 1221 therefore catches both, while the XPointer scheme errors are
       apart, from 1900. */
    XML_XPTR_SYNTAX_ERROR = 1216,
    XML_XPTR_RESOURCE_ERROR = 1217,
    XML_XPTR_SUB_RESOURCE_ERROR = 1218,
    XML_XPATH_UNDEF_PREFIX_ERROR = 1219,
    XML_XPATH_ENCODING_ERROR = 1220,
    XML_XPATH_INVALID_CHAR_ERROR = 1221,

    /* Tree building from attribute values. */
    XML_TREE_INVALID_HEX = 1300,
    XML_TREE_INVALID_DEC = 1301,
    XML_TREE_UNTERMINATED_ENTITY = 1302,
    XML_TREE_NOT_UTF8 = 1303,

    /* Serialization. */
    XML_SAVE_NOT_UTF8 = 1400,
    XML_SAVE_CHAR_INVALID = 1401,
    XML_SAVE_NO_DOCTYPE = 1402,
    XML_SAVE_UNKNOWN_ENCODING = 1403,

    /* Regular expressions. */
    XML_REGEXP_COMPILE_ERROR = 1450,

    /* I/O: the 1501..1542 and 1550..1556 codes map errno values. */
    XML_IO_UNKNOWN = 1500,
    /* The order follows the errno names, not their values, so a code cannot be computed by adding
       errno to 1500: on Linux EACCES is 13, yet its code is 1501. Mapping takes a lookup by name. */
    XML_IO_EACCES = 1501,
    XML_IO_EAGAIN = 1502,
    XML_IO_EBADF = 1503,
    XML_IO_EBADMSG = 1504,
    XML_IO_EBUSY = 1505,
    XML_IO_ECANCELED = 1506,
    XML_IO_ECHILD = 1507,
    XML_IO_EDEADLK = 1508,
    XML_IO_EDOM = 1509,
    XML_IO_EEXIST = 1510,
    XML_IO_EFAULT = 1511,
    XML_IO_EFBIG = 1512,
    XML_IO_EINPROGRESS = 1513,
    XML_IO_EINTR = 1514,
    XML_IO_EINVAL = 1515,
    XML_IO_EIO = 1516,
    XML_IO_EISDIR = 1517,
    XML_IO_EMFILE = 1518,
    XML_IO_EMLINK = 1519,
    XML_IO_EMSGSIZE = 1520,
    XML_IO_ENAMETOOLONG = 1521,
    XML_IO_ENFILE = 1522,
    XML_IO_ENODEV = 1523,
    XML_IO_ENOENT = 1524,
    XML_IO_ENOEXEC = 1525,
    XML_IO_ENOLCK = 1526,
    XML_IO_ENOMEM = 1527,
    XML_IO_ENOSPC = 1528,
    XML_IO_ENOSYS = 1529,
    XML_IO_ENOTDIR = 1530,
    XML_IO_ENOTEMPTY = 1531,
    XML_IO_ENOTSUP = 1532,
    XML_IO_ENOTTY = 1533,
    XML_IO_ENXIO = 1534,
    XML_IO_EPERM = 1535,
    XML_IO_EPIPE = 1536,
    XML_IO_ERANGE = 1537,
    XML_IO_EROFS = 1538,
    XML_IO_ESPIPE = 1539,
    XML_IO_ESRCH = 1540,
    XML_IO_ETIMEDOUT = 1541,
    XML_IO_EXDEV = 1542,
    /* Codes 1543 to 1549 have no errno value behind them and split the errno codes into two
       ranges. A test for system errors must leave these seven out. */
    XML_IO_NETWORK_ATTEMPT = 1543,
    XML_IO_ENCODER = 1544,
    XML_IO_FLUSH = 1545,
    XML_IO_WRITE = 1546,
    XML_IO_NO_INPUT = 1547,
    XML_IO_BUFFER_FULL = 1548,
    XML_IO_LOAD_ERROR = 1549,
    /* The errno codes resume here with socket conditions. They are not the only ones that sockets
       produce: XML_IO_EINPROGRESS is 1513 and XML_IO_ETIMEDOUT 1541. */
    XML_IO_ENOTSOCK = 1550,
    XML_IO_EISCONN = 1551,
    XML_IO_ECONNREFUSED = 1552,
    XML_IO_ENETUNREACH = 1553,
    XML_IO_EADDRINUSE = 1554,
    XML_IO_EALREADY = 1555,
    XML_IO_EAFNOSUPPORT = 1556,

    /* XInclude. */
    XML_XINCLUDE_RECURSION = 1600,
    XML_XINCLUDE_PARSE_VALUE = 1601,
    XML_XINCLUDE_ENTITY_DEF_MISMATCH = 1602,
    XML_XINCLUDE_NO_HREF = 1603,
    XML_XINCLUDE_NO_FALLBACK = 1604,
    XML_XINCLUDE_HREF_URI = 1605,
    XML_XINCLUDE_TEXT_FRAGMENT = 1606,
    XML_XINCLUDE_TEXT_DOCUMENT = 1607,
    XML_XINCLUDE_INVALID_CHAR = 1608,
    XML_XINCLUDE_BUILD_FAILED = 1609,
    XML_XINCLUDE_UNKNOWN_ENCODING = 1610,
    XML_XINCLUDE_MULTIPLE_ROOT = 1611,
    XML_XINCLUDE_XPTR_FAILED = 1612,
    XML_XINCLUDE_XPTR_RESULT = 1613,
    XML_XINCLUDE_INCLUDE_IN_INCLUDE = 1614,
    /* XInclude allows at most one fallback child in an include element, and a fallback anywhere
       else is an error too, which has the next code. */
    XML_XINCLUDE_FALLBACKS_IN_INCLUDE = 1615,
    XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE = 1616,
    XML_XINCLUDE_DEPRECATED_NS = 1617,
    XML_XINCLUDE_FRAGMENT_ID = 1618,

    /* Catalogs. */
    XML_CATALOG_MISSING_ATTR = 1650,
    XML_CATALOG_ENTRY_BROKEN = 1651,
    XML_CATALOG_PREFER_VALUE = 1652,
    XML_CATALOG_NOT_CATALOG = 1653,
    XML_CATALOG_RECURSION = 1654,

    /* XML Schemas: schema parser. */
    XML_SCHEMAP_INVALID_FACET_VALUE = 1717,
    /* The schema codes are sparse, with nothing between 1717 and 1756. A new code needs an
       explicit unused number; C accepts two enumerators of equal value, so a clash shows up only
       where both appear as cases of one switch. */
    XML_SCHEMAP_REGEXP_INVALID = 1756,

    /* XML Schemas: validity. */
    XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1 = 1824,
    /* The digits follow the clauses of the XML Schema rule: 1.2.1 concerns atomic types and 1.2.2
       list types. The union clause, 1.2.3, has no code in this enum. */
    XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2 = 1825,
    /* Facet failures occupy 1830 to 1840 without a gap, so that range identifies them. What the
       length facets count depends on the type: characters for strings, octets for binary types,
       items for lists. */
    XML_SCHEMAV_CVC_LENGTH_VALID = 1830,
    XML_SCHEMAV_CVC_MINLENGTH_VALID = 1831,
    XML_SCHEMAV_CVC_MAXLENGTH_VALID = 1832,
    /* With a bound of 5, the value 5 satisfies minInclusive and fails minExclusive; the same holds
       for the two upper bounds. */
    XML_SCHEMAV_CVC_MININCLUSIVE_VALID = 1833,
    XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID = 1834,
    XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID = 1835,
    XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID = 1836,
    /* XML Schema applies the digit facets to the value, not the spelling: 12.50 equals 12.5 and so
       has three total digits and one fraction digit. */
    XML_SCHEMAV_CVC_TOTALDIGITS_VALID = 1837,
    XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID = 1838,
    XML_SCHEMAV_CVC_PATTERN_VALID = 1839,
    XML_SCHEMAV_CVC_ENUMERATION_VALID = 1840,

    /* XML Schemas: internal error of the schema parser. */
    XML_SCHEMAP_INTERNAL = 3069,

    /* XPointer schemes. */
    XML_XPTR_UNKNOWN_SCHEME = 1900,
    /* This block returns to 1900 after the 3069 above, so the enum is not in ascending order. An
       enumerator added without a value takes its neighbour's plus one, which may already be in
       use. */
    XML_XPTR_CHILDSEQ_START = 1901,
    XML_XPTR_EVAL_FAILED = 1902,
    XML_XPTR_EXTRA_OBJECTS = 1903,

    /* Canonicalization. */
    XML_C14N_CREATE_CTXT = 1950,
    XML_C14N_REQUIRES_UTF8 = 1951,
    XML_C14N_CREATE_STACK = 1952,
    XML_C14N_INVALID_NODE = 1953,
    XML_C14N_UNKNOW_NODE = 1954,
    /* Canonical XML requires an implementation to fail on a document whose namespace declarations
       use relative URIs. */
    XML_C14N_RELATIVE_NAMESPACE = 1955,

    /* FTP (reserved). */
    XML_FTP_PASV_ANSWER = 2000,
    XML_FTP_EPSV_ANSWER = 2001,
    XML_FTP_ACCNT = 2002,
    XML_FTP_URL_SYNTAX = 2003,

    /* HTTP. */
    XML_HTTP_URL_SYNTAX = 2020,
    XML_HTTP_USE_IP = 2021,
    XML_HTTP_UNKNOWN_HOST = 2022,

    /* Schematron. */
    XML_SCHEMATRONV_ASSERT = 4000,
    /* The two Schematron tests work in opposite directions: an assert is reported when its
       expression is false, a report when its expression is true. */
    XML_SCHEMATRONV_REPORT = 4001,

    /* Dynamic modules. */
    XML_MODULE_OPEN = 4900,
    XML_MODULE_CLOSE = 4901,

    /* Tree checks. */
    XML_CHECK_FOUND_ELEMENT = 5000,
    XML_CHECK_FOUND_ATTRIBUTE = 5001,
    XML_CHECK_FOUND_TEXT = 5002,
    XML_CHECK_FOUND_CDATA = 5003,
    XML_CHECK_FOUND_ENTITYREF = 5004,
    XML_CHECK_FOUND_ENTITY = 5005,
    XML_CHECK_FOUND_PI = 5006,
    XML_CHECK_FOUND_COMMENT = 5007,
    XML_CHECK_FOUND_DOCTYPE = 5008,
    XML_CHECK_FOUND_FRAGMENT = 5009,
    XML_CHECK_FOUND_NOTATION = 5010,
    /* The codes 5000 to 5010 above name the kind of node that was met. From here on most codes
       name an inconsistency in the tree, such as a missing link or a wrong owner. */
    XML_CHECK_UNKNOWN_NODE = 5011,
    XML_CHECK_ENTITY_TYPE = 5012,
    XML_CHECK_NO_PARENT = 5013,
    XML_CHECK_NO_DOC = 5014,
    XML_CHECK_NO_NAME = 5015,
    XML_CHECK_NO_ELEM = 5016,
    XML_CHECK_WRONG_DOC = 5017,
    XML_CHECK_NO_PREV = 5018,
    /* In a consistent sibling list, the next pointer of a node's prev leads back to that node.
       Code that relinks nodes has to update both directions. */
    XML_CHECK_WRONG_PREV = 5019,
    XML_CHECK_NO_NEXT = 5020,
    XML_CHECK_WRONG_NEXT = 5021,
    XML_CHECK_NOT_DTD = 5022,
    XML_CHECK_NOT_ATTR = 5023,
    XML_CHECK_NOT_ATTR_DECL = 5024,
    XML_CHECK_NOT_ELEM_DECL = 5025,
    XML_CHECK_NOT_ENTITY_DECL = 5026,
    XML_CHECK_NOT_NS_DECL = 5027,
    XML_CHECK_NO_HREF = 5028,
    XML_CHECK_WRONG_PARENT = 5029,
    XML_CHECK_NS_SCOPE = 5030,
    XML_CHECK_NS_ANCESTOR = 5031,
    XML_CHECK_NOT_UTF8 = 5032,
    XML_CHECK_NO_DICT = 5033,
    XML_CHECK_NOT_NCNAME = 5034,
    /* Equal strings interned in one dictionary share a pointer, which permits comparing names by
       address. A name stored elsewhere defeats that comparison; xmlDictOwns tells whether a string
       lies in the dictionary or an ancestor. */
    XML_CHECK_OUTSIDE_DICT = 5035,
    XML_CHECK_WRONG_NAME = 5036,
    XML_CHECK_NAME_NOT_NULL = 5037,

    /* Encodings. */
    XML_I18N_NO_NAME = 6000,
    XML_I18N_NO_HANDLER = 6001,
    XML_I18N_EXCESS_HANDLER = 6002,
    XML_I18N_CONV_FAILED = 6003,
    XML_I18N_NO_OUTPUT = 6004,

    /* Buffers. */
    XML_BUF_OVERFLOW = 7000
} xmlParserErrors;

/* The same numbering under its generic name. */
typedef xmlParserErrors xmlErrorCode;

/* Printf-like channel that receives text. */
typedef void (*xmlGenericErrorFunc)(void *ctx, const char *msg, ...);
/* Structured channel that receives the record. */
typedef void (*xmlStructuredErrorFunc)(void *userData, xmlError *error);

OSTREL2_BEGIN_DECLS

/* Handlers of the calling thread. A NULL generic handler selects
 * xmlGenericErrorDefaultFunc; a NULL structured handler clears it. */
OSTREL2_API void xmlSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler);
/* Takes the address of a handler variable, not a handler, so a function name cannot be passed here
   directly. */
OSTREL2_API void initGenericErrorDefaultFunc(xmlGenericErrorFunc *handler);
/* The context comes before the handler, as in xmlSetGenericErrorFunc. The handler gets the whole
   record instead of formatted text, and must copy it with xmlCopyError to keep it, since the
   record is embedded in state that later reports reuse. */
OSTREL2_API void xmlSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler);

/* Prints to the stream held in the thread's generic context (standard error
 * when none is set); its own ctx argument is ignored. */
OSTREL2_API void xmlGenericErrorDefaultFunc(void *ctx, const char *msg, ...)
    OSTREL2_PRINTF(2, 3);

/* Parser-style printers: location, severity word, message and the offending
 * input line with a caret, all through the thread's generic handler. ctx is
 * an xmlParserCtxt or NULL. */
OSTREL2_API void xmlParserError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
/* The four printers have the shape of xmlGenericErrorFunc, yet must not be installed as the
   thread's generic handler: they print through that handler and would call themselves without end. */
OSTREL2_API void xmlParserWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
/* The format is argument 2 and its values start at 3. Text that may contain a percent sign goes in
   as a value for %s, not as the format itself. */
OSTREL2_API void xmlParserValidityError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
OSTREL2_API void xmlParserValidityWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
/* This function and the next take an input record directly, not a context, so they can be used for
   an input other than the parser's current one. */
OSTREL2_API void xmlParserPrintFileInfo(xmlParserInputPtr input);
OSTREL2_API void xmlParserPrintFileContext(xmlParserInputPtr input);

/* Last-error records. The Get functions return NULL when the record is empty. */
OSTREL2_API xmlErrorPtr xmlGetLastError(void);
/* Call this before an operation whose outcome is judged by xmlGetLastError; otherwise an older
   report may be taken for a new one. A pointer obtained earlier still refers to the thread's
   record, which is now empty. */
OSTREL2_API void xmlResetLastError(void);
OSTREL2_API xmlErrorPtr xmlCtxtGetLastError(void *ctx);
OSTREL2_API void xmlCtxtResetLastError(void *ctx);
/* Works on a record in place and does not free the struct, which is embedded in something larger
   or belongs to the caller. A caller's own record filled by xmlCopyError is released this way, as
   its strings are separate copies. */
OSTREL2_API void xmlResetError(xmlErrorPtr err);
/* Deep copy; -1 when either record is NULL. Copying a record onto itself is safe. */
OSTREL2_API int xmlCopyError(xmlErrorPtr from, xmlErrorPtr to);

/* The central raiser every module reports through. col is the column (int2). */
OSTREL2_API void __xmlRaiseError(xmlStructuredErrorFunc schannel,
                                 xmlGenericErrorFunc channel, void *data,
                                 void *ctx, void *node, int domain, int code,
                                 xmlErrorLevel level, const char *file, int line,
                                 const char *str1, const char *str2,
                                 const char *str3, int int1, int col,
                                 const char *msg, ...) OSTREL2_PRINTF(16, 17);
/* Short form: code 2 gives the fatal "Memory allocation failed" report about
 * extra; any other code an error with msg formatted with extra. */
OSTREL2_API void __xmlSimpleError(int domain, int code, xmlNodePtr node,
                                  const char *msg, const char *extra);

OSTREL2_END_DECLS

#endif /* OSTREL2_ERROR_H */
