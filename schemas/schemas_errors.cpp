// The schema parser context (the part a datatype check needs), the error
// core every schema report goes through, and the reporters and naming
// helpers that build the texts.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/error_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// The fields every schema context starts with.
struct AbstractCtxt {
    // Both xmlSchemaParserCtxt and xmlSchemaValidCtxt begin with an int holding their kind, so a
    // void pointer to either can be read through this struct. Putting another field first in one
    // of them would break the dispatch in reportError, internalError and simpleTypeError.
    int contextKind;
};

// Dereferences without a check, so callers test the context for null first.
int kindOf(void *ctxt) noexcept { return static_cast<AbstractCtxt *>(ctxt)->contextKind; }

// The text is passed on as the format of a report: a "%" in a name must
// print as itself.
xmlChar *escaped(xmlChar *msg) noexcept { return xmlEscapeFormatString(&msg); }

// The result may be the caller's own local string rather than a new one. Free what is left in
// *out, not the returned pointer.
const xmlChar *xsdNameOf(xmlChar **out, const xmlChar *ns, const xmlChar *local) noexcept {
    return qnameForReport(out, ns, local);
}

// "Element '{ns}local'" for an element, or its owner for an attribute,
// followed for an attribute by ", attribute '...'" (when with is true).
void appendNodePart(xmlChar **text, xmlNodePtr node, bool elementPart) noexcept {
    // Leaves *text as it was, possibly null, when there is no node to name.
    if (node == nullptr) return;
    xmlNodePtr elem = node;
    if (node->type == XML_ATTRIBUTE_NODE) elem = node->parent;
    xmlChar *name = nullptr;
    // With elementPart false the text already names an item, so an element node adds nothing and
    // an attribute node adds just its ", attribute '...'" part.
    if (elementPart && elem != nullptr && elem->type == XML_ELEMENT_NODE) {
        *text = xmlStrcat(*text, asXml("Element '"));
        const xmlChar *ns = elem->ns != nullptr ? elem->ns->href : nullptr;
        *text = xmlStrcat(*text, qnameForReport(&name, ns, elem->name));
        *text = xmlStrcat(*text, asXml("'"));
    }
    if (node->type == XML_ATTRIBUTE_NODE) {
        const xmlChar *ns = node->ns != nullptr ? node->ns->href : nullptr;
        *text = xmlStrcat(*text, asXml(", attribute '"));
        *text = xmlStrcat(*text, qnameForReport(&name, ns, node->name));
        *text = xmlStrcat(*text, asXml("'"));
    }
    // Both parts share this buffer. qnameForReport frees the earlier string on its second call, so
    // at most one string is left to release here.
    if (name != nullptr) xmlFree(name);
}

// Tests the flags in the order list, union, atomic. A type with none of the three set gets the
// neutral "simple type", unlike appendTypeName, which falls back to "atomic type".
const char *varietyText(const xmlSchemaType *type) noexcept {
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) return "list type";
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) return "union type";
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) return "atomic type";
    return "simple type";
}

}  // namespace

// Writes straight to the generic error channel. No context is involved, so no error is counted and
// no code is recorded.
void unimplemented(const char *file, int line) noexcept {
    xmlGenericError(xmlGenericErrorContext, "Unimplemented block at %s:%d\n", file, line);
}

namespace {

// The facet names in the order of their kinds, 1000 to 1011.
const char *const kFacetNames[] = {
    "minInclusive", "minExclusive", "maxInclusive", "maxExclusive",
    "totalDigits",  "fractionDigits", "pattern",    "enumeration",
    "whiteSpace",   "length",       "maxLength",    "minLength",
};

}  // namespace

// The range test guards the table index. Kind 1000 gives entry 0, "minInclusive", kind 1005 gives
// entry 5, "fractionDigits", and kind 1011 gives the last entry, "minLength". The result is static
// text and must not be freed.
const char *facetKindName(int kind) noexcept {
    if (kind < 1000 || kind > 1011) return "Internal Error";
    return kFacetNames[kind - 1000];
}

// The inverse of facetKindName, by a search through the same table, so that the two cannot
// disagree. For example "length" is entry 9 and gives 1009.
int facetKindFromName(const xmlChar *name) noexcept {
    if (name == nullptr) return -1;
    // The bound must equal the number of table entries, and the range test in facetKindName
    // depends on the same count.
    for (int i = 0; i < 12; i++)
        if (xmlStrEqual(name, asXml(kFacetNames[i]))) return 1000 + i;
    return -1;
}

// Returns static text for every kind, unknown ones included, so callers can copy or print the
// result without a null check.
const char *componentKindName(int kind) noexcept {
    switch (kind) {
    case 1: return "simple type definition";
    case 2: return "wildcard (any)";
    // Kinds 1 and 4 deliberately share one text, so the kind cannot be recovered from the name.
    case 4: return "simple type definition";
    case 5: return "complex type definition";
    case 6: return "model group (sequence)";
    case 7: return "model group (choice)";
    case 8: return "model group (all)";
    case 14: return "element declaration";
    case 15: return "attribute declaration";
    case 16: return "attribute group definition";
    case 17: return "model group definition";
    case 18: return "notation declaration";
    case 22: return "unique identity-constraint";
    case 23: return "key identity-constraint";
    case 24: return "keyref identity-constraint";
    case 25: return "particle";
    case 26: return "attribute use";
    case 2000: return "[helper component] QName reference";
    case 2001: return "[helper component] attribute use prohibition";
    default: return "Not a schema component";
    }
}

// Builds the printed form of a qualified name. With ns "urn:a" and local "item" the result is
// "{urn:a}item", stored in *out. The caller must start with *out null or owning a heap string, and
// frees *out when done.
const xmlChar *qnameForReport(xmlChar **out, const xmlChar *ns, const xmlChar *local) noexcept {
    // The old string goes first, so one variable can serve several calls. For the same reason
    // neither ns nor local may point into the string *out holds on entry.
    if (*out != nullptr) {
        xmlFree(*out);
        *out = nullptr;
    }
    if (ns != nullptr) {
        xmlChar *text = xmlStrdup(asXml("{"));
        text = xmlStrcat(text, ns);
        text = xmlStrcat(text, asXml("}"));
        text = xmlStrcat(text, local != nullptr ? local : asXml("(NULL)"));
        *out = text;
        return text;
    }
    // Here *out stays null and the result belongs to the caller's data. It is valid only as long
    // as that data is.
    if (local != nullptr) return local;
    *out = xmlStrdup(asXml("(NULL)"));
    return *out;
}

// Describes the item by its kind, then adds what the node contributes. Both item and node may be
// null. If neither yields any text, the result and *out are null. Otherwise the caller frees *out.
const xmlChar *describeItem(xmlChar **out, void *item, xmlNodePtr node) noexcept {
    if (*out != nullptr) {
        xmlFree(*out);
        *out = nullptr;
    }
    xmlChar *text = nullptr;
    xmlChar *name = nullptr;
    if (item != nullptr) {
        // Relies on every component record starting with its int kind. The value decides which
        // record type the pointer is cast to below.
        int kind = *static_cast<int *>(item);
        // Built-in types get the fixed "xs:" prefix, giving for instance "atomic type 'xs:int'",
        // instead of the namespace in braces that other types get.
        if (kind == XML_SCHEMA_TYPE_BASIC) {
            auto *type = static_cast<xmlSchemaType *>(item);
            text = xmlStrdup(asXml(varietyText(type)));
            text = xmlStrcat(text, asXml(" 'xs:"));
            text = xmlStrcat(text, type->name);
            text = xmlStrcat(text, asXml("'"));
        } else if (kind == XML_SCHEMA_TYPE_SIMPLE || kind == XML_SCHEMA_TYPE_COMPLEX) {
            auto *type = static_cast<xmlSchemaType *>(item);
            // An anonymous type has no name to show, so it becomes "local complex type" or the
            // like. A global one becomes, for example, "complex type '{urn:a}T'". For a global
            // type text is still null at the next xmlStrcat, which then starts the string.
            bool global = (type->flags & XML_SCHEMAS_TYPE_GLOBAL) != 0;
            if (!global) text = xmlStrdup(asXml("local "));
            text = xmlStrcat(text, asXml(kind == XML_SCHEMA_TYPE_COMPLEX ? "complex type"
                                                                         : varietyText(type)));
            if (global) {
                text = xmlStrcat(text, asXml(" '"));
                text = xmlStrcat(text, xsdNameOf(&name, type->targetNamespace, type->name));
                text = xmlStrcat(text, asXml("'"));
            }
        } else if (kind == XML_SCHEMA_TYPE_ANY || kind == XML_SCHEMA_TYPE_ANY_ATTRIBUTE) {
            auto *w = static_cast<xmlSchemaWildcard *>(item);
            const char *pc = w->processContents == 1   ? "skip"
                             : w->processContents == 2 ? "lax"
                             : w->processContents == 3 ? "strict"
                                                       : "invalid process contents";
            text = xmlStrdup(asXml(pc));
            text = xmlStrcat(text, asXml(" wildcard"));
        } else if (kind == XML_SCHEMA_TYPE_ELEMENT) {
            auto *e = static_cast<xmlSchemaElement *>(item);
            text = xmlStrdup(asXml("element decl. '"));
            text = xmlStrcat(text, xsdNameOf(&name, e->targetNamespace, e->name));
            text = xmlStrcat(text, asXml("'"));
        } else if (kind == XML_SCHEMA_TYPE_ATTRIBUTE) {
            auto *a = static_cast<xmlSchemaAttribute *>(item);
            text = xmlStrdup(asXml("attribute decl. '"));
            text = xmlStrcat(text, xsdNameOf(&name, a->targetNamespace, a->name));
            text = xmlStrcat(text, asXml("'"));
        } else if (kind == XML_SCHEMA_TYPE_ATTRIBUTEGROUP) {
            auto *g = static_cast<xmlSchemaAttributeGroup *>(item);
            text = xmlStrdup(asXml(componentKindName(kind)));
            text = xmlStrcat(text, asXml(" '"));
            text = xmlStrcat(text, xsdNameOf(&name, g->targetNamespace, g->name));
            text = xmlStrcat(text, asXml("'"));
        } else if (kind == XML_SCHEMA_TYPE_GROUP) {
            auto *g = static_cast<xmlSchemaModelGroupDef *>(item);
            text = xmlStrdup(asXml("model group def. '"));
            text = xmlStrcat(text, xsdNameOf(&name, g->targetNamespace, g->name));
            text = xmlStrcat(text, asXml("'"));
        } else if (kind == XML_SCHEMA_TYPE_NOTATION) {
            // With a node the notation itself is not described. The text stays null, so the node's
            // element is named instead.
            if (node == nullptr) {
                auto *n = static_cast<xmlSchemaNotation *>(item);
                text = xmlStrdup(asXml(componentKindName(kind)));
                text = xmlStrcat(text, asXml(" '"));
                text = xmlStrcat(text, xsdNameOf(&name, n->targetNamespace, n->name));
                text = xmlStrcat(text, asXml("'"));
            }
        } else if (kind >= XML_SCHEMA_TYPE_IDC_UNIQUE && kind <= XML_SCHEMA_TYPE_IDC_KEYREF) {
            auto *c = static_cast<xmlSchemaIDC *>(item);
            text = xmlStrdup(asXml(kind == XML_SCHEMA_TYPE_IDC_UNIQUE ? "unique '"
                                   : kind == XML_SCHEMA_TYPE_IDC_KEY  ? "key '"
                                                                      : "keyRef '"));
            text = xmlStrcat(text, c->name);
            text = xmlStrcat(text, asXml("'"));
        } else if (kind == XML_SCHEMA_TYPE_ATTRIBUTE_USE) {
            auto *u = static_cast<xmlSchemaAttributeUse *>(item);
            text = xmlStrdup(asXml("attribute use "));
            // A use whose declaration has not been set has no name to borrow, so a placeholder is
            // printed instead of following the null pointer.
            if (u->declaration != nullptr) {
                text = xmlStrcat(text, asXml("'"));
                text = xmlStrcat(text, xsdNameOf(&name, u->declaration->targetNamespace,
                                                 u->declaration->name));
                text = xmlStrcat(text, asXml("'"));
            } else {
                text = xmlStrcat(text, asXml("(unknown)"));
            }
        } else if (kind == 6 || kind == 7 || kind == 8 || kind == 25) {
            text = xmlStrdup(asXml(componentKindName(kind)));
        } else if (kind >= XML_SCHEMA_FACET_MININCLUSIVE && kind <= XML_SCHEMA_FACET_MINLENGTH) {
            text = xmlStrdup(asXml("facet '"));
            text = xmlStrcat(text, asXml(facetKindName(kind)));
            text = xmlStrcat(text, asXml("'"));
        }
    }
    // The element is named only when the item gave no text. An item with an attribute node reads
    // "element decl. 'e', attribute 'a'", while no item gives "Element 'e', attribute 'a'".
    appendNodePart(&text, node, text == nullptr);
    if (name != nullptr) xmlFree(name);
    *out = text;
    return text;
}

// Every reporter below ends here. The format is interpreted as a printf format with at most four
// string arguments, so names pasted into it must have been escaped, while names passed as str1 to
// str4 need no escaping.
void reportError(void *ctxt, int level, int code, xmlNodePtr node, int line, const char *format,
                 const xmlChar *str1, const xmlChar *str2, const xmlChar *str3,
                 const xmlChar *str4) noexcept {
    if (ctxt == nullptr) return;
    // Validation contexts have a different layout after the shared first fields, so they must be
    // handed over before the cast to a parser context below.
    if (kindOf(ctxt) == kValidationContext) {
        reportValidationError(static_cast<xmlSchemaValidCtxtPtr>(ctxt), level, code, node, line,
                              format, str1, str2, str3, str4);
        return;
    }
    // An unknown kind offers no known callbacks, so just a note goes to the generic channel and
    // the report itself is dropped.
    if (kindOf(ctxt) != kParserContext) {
        unimplemented("xmlschemas", __LINE__);
        return;
    }
    auto *pctxt = static_cast<xmlSchemaParserCtxtPtr>(ctxt);
    xmlGenericErrorFunc channel;
    // A warning leaves errorCount and lastError alone, so code that reads them does not take a
    // warning for a failure.
    if (level == XML_ERR_WARNING) {
        channel = pctxt->warningFunc;
    } else {
        pctxt->errorCount++;
        pctxt->lastError = code;
        channel = pctxt->errorFunc;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The first three strings are passed twice, once as fields of the error record and once as
    // arguments for the format. The fourth serves the format alone.
    __xmlRaiseError(pctxt->structuredErrorFunc, channel, pctxt->errorData, ctxt, node,
                    XML_FROM_SCHEMASP, code, static_cast<xmlErrorLevel>(level), nullptr, line,
                    asChars(str1), asChars(str2), asChars(str3), 0, 0, format, asChars(str1),
                    asChars(str2), asChars(str3), asChars(str4));
#pragma GCC diagnostic pop
}

// Accepts a null context, which newTemporaryParserCtxt needs when the context itself could not be
// made. It bypasses reportError, so lastError is not changed here.
void parserErrMemory(xmlSchemaParserCtxtPtr ctxt, const char *what) noexcept {
    if (ctxt != nullptr) ctxt->errorCount++;
    errMemory(XML_FROM_SCHEMASP, what);
}

// Datatype code has no schema context at hand, so nothing is counted. The node is passed along for
// the report.
void typeErrMemory(xmlNodePtr node, const char *what) noexcept {
    errMemory(XML_FROM_DATATYPE, what, node);
}

// The message becomes part of the format and may hold one "%s" for str. Function "f", message "bad
// kind '%s'" and str "x" print "Internal error: f, bad kind 'x'.". A context of unknown kind is
// ignored silently.
void internalError(void *ctxt, const char *function, const char *message,
                   const xmlChar *str) noexcept {
    if (ctxt == nullptr) return;
    int code;
    if (kindOf(ctxt) == kParserContext)
        code = XML_SCHEMAP_INTERNAL;
    else if (kindOf(ctxt) == kValidationContext)
        code = XML_SCHEMAV_INTERNAL;
    else
        return;
    xmlChar *format = xmlStrdup(asXml("Internal error: %s, "));
    format = xmlStrcat(format, asXml(message));
    format = xmlStrcat(format, asXml(".\n"));
    reportError(ctxt, XML_ERR_ERROR, code, nullptr, 0, asChars(format),
                asXml(function), str, nullptr, nullptr);
    if (format != nullptr) xmlFree(format);
}

// The message is joined into the format and may use up to three "%s" for str1 to str3. Any other
// percent sign in it must be doubled by the caller.
void parserCustomError(xmlSchemaParserCtxtPtr ctxt, int code, void *item, xmlNodePtr node,
                       const char *message, const xmlChar *str1, const xmlChar *str2,
                       const xmlChar *str3) noexcept {
    if (ctxt == nullptr) return;
    // A simple or complex type brings its own node, so the report still has a position. Items of
    // other kinds are reported without a node.
    if (node == nullptr && item != nullptr) {
        int kind = *static_cast<int *>(item);
        if (kind == XML_SCHEMA_TYPE_SIMPLE || kind == XML_SCHEMA_TYPE_COMPLEX)
            node = static_cast<xmlSchemaType *>(item)->node;
    }
    xmlChar *des = nullptr;
    describeItem(&des, item, node);
    // The description goes in as an argument and not as format text, which is why it is not
    // escaped here.
    xmlChar *format = xmlStrdup(asXml("%s: "));
    format = xmlStrcat(format, asXml(message));
    format = xmlStrcat(format, asXml(".\n"));
    // The description fills the first conversion; the caller's strings the
    // rest.
    reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(format), des, str1, str2, str3);
    if (des != nullptr) xmlFree(des);
    if (format != nullptr) xmlFree(format);
}

namespace {

// Appends "the [local] <variety> type" and, for a built-in or global type,
// its quoted name (escaped for use in a format).
xmlChar *appendTypeName(xmlChar *msg, xmlSchemaTypePtr type) noexcept {
    // Built-in types count as named whatever their flags say. Any other type without the global
    // flag is called local and gets no name.
    bool named = type->kind == XML_SCHEMA_TYPE_BASIC || (type->flags & XML_SCHEMAS_TYPE_GLOBAL);
    msg = xmlStrcat(msg, asXml(named ? "the " : "the local "));
    const char *variety = (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST)    ? "list type"
                          : (type->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) ? "union type"
                                                                           : "atomic type";
    msg = xmlStrcat(msg, asXml(variety));
    if (!named) return msg;
    xmlChar *qname = nullptr;
    xmlChar *part = xmlStrdup(asXml(" '"));
    if (type->kind == XML_SCHEMA_TYPE_BASIC) {
        part = xmlStrcat(part, asXml("xs:"));
        part = xmlStrcat(part, type->name);
    } else {
        part = xmlStrcat(part, qnameForReport(&qname, type->targetNamespace, type->name));
    }
    part = xmlStrcat(part, asXml("'"));
    // Only the name part is escaped. The message so far already holds conversions such as "'%s'"
    // that must survive, and escaping it whole would turn them into "'%%s'", which prints a
    // literal "%s".
    part = escaped(part);
    msg = xmlStrcat(msg, part);
    if (part != nullptr) xmlFree(part);
    if (qname != nullptr) xmlFree(qname);
    return msg;
}

}  // namespace

// For value "abc", type xs:int and element item in a parser context, this prints "Element 'item':
// 'abc' is not a valid value of the atomic type 'xs:int'.". The type must not be null.
void simpleTypeError(void *ctxt, int code, xmlNodePtr node, const xmlChar *value,
                     xmlSchemaTypePtr type) noexcept {
    if (ctxt == nullptr) return;
    xmlChar *msg = nullptr;
    if (kindOf(ctxt) == kValidationContext) {
        // This prefix arrives already escaped for use in a format, so it must not be escaped a
        // second time.
        msg = validityPrefix(static_cast<xmlSchemaValidCtxtPtr>(ctxt), node);
    } else if (kindOf(ctxt) != kParserContext) {
        unimplemented("xmlschemas", __LINE__);
        return;
    } else if (node != nullptr &&
        (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
        appendNodePart(&msg, node, true);
        msg = xmlStrcat(msg, asXml(": "));
        // Must come before the "'%s'" is appended, since escaping afterwards would disable that
        // conversion. A namespace such as "urn:a%20b" becomes "urn:a%%20b" here and prints
        // correctly.
        msg = escaped(msg);
    }
    msg = xmlStrcat(msg, asXml("'%s' is not a valid value of "));
    msg = appendTypeName(msg, type);
    msg = xmlStrcat(msg, asXml(".\n"));
    // The value is an argument and not part of the format, so percent signs in the input print as
    // they are.
    reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), value, nullptr, nullptr,
                nullptr);
    if (msg != nullptr) xmlFree(msg);
}

void parserError(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int code, const char *format,
                 const xmlChar *str1, const xmlChar *str2, const xmlChar *str3,
                 const xmlChar *str4, const xmlChar *str5) noexcept {
    (void)str5;  // the record holds four strings; no format of ours uses a fifth
    // A null context needs no test here because reportError returns at once for it.
    reportError(ctxt, XML_ERR_ERROR, code, node, 0, format, str1, str2, str3, str4);
}

// Built like parserCustomError, with two differences: a missing node is not taken from a type
// item, and the warning level leaves the context's error count unchanged.
void parserCustomWarning(xmlSchemaParserCtxtPtr ctxt, int code, void *item, xmlNodePtr node,
                         const char *message, const xmlChar *str1, const xmlChar *str2,
                         const xmlChar *str3) noexcept {
    if (ctxt == nullptr) return;
    xmlChar *des = nullptr;
    describeItem(&des, item, node);
    xmlChar *format = xmlStrdup(asXml("%s: "));
    format = xmlStrcat(format, asXml(message));
    format = xmlStrcat(format, asXml(".\n"));
    reportError(ctxt, XML_ERR_WARNING, code, node, 0, asChars(format), des, str1, str2, str3);
    if (des != nullptr) xmlFree(des);
    if (format != nullptr) xmlFree(format);
}

// Works without a context test of its own: describeItem does not use the context, reportError
// ignores a null one, and the description is freed either way.
void requiredAttrError(xmlSchemaParserCtxtPtr ctxt, void *item, xmlNodePtr owner,
                       const char *name) noexcept {
    xmlChar *des = nullptr;
    describeItem(&des, item, owner);
    reportError(ctxt, XML_ERR_ERROR, XML_SCHEMAP_S4S_ATTR_MISSING, owner, 0,
                "%s: The attribute '%s' is required but missing.\n", des, asXml(name),
                nullptr, nullptr);
    if (des != nullptr) xmlFree(des);
}

void attrValueError(xmlSchemaParserCtxtPtr ctxt, int code, xmlNodePtr owner, xmlAttrPtr attr,
                    const char *name, const char *message) noexcept {
    if (ctxt == nullptr) return;
    xmlChar *des = nullptr;
    // Describes the owner and not the attribute, because the format adds ", attribute '...'"
    // itself. That also lets an absent attribute be named.
    describeItem(&des, nullptr, owner);
    // The description and the attribute name use up the arguments, so the message must not contain
    // conversions of its own.
    xmlChar *format = xmlStrdup(asXml("%s, attribute '%s': "));
    format = xmlStrcat(format, asXml(message));
    format = xmlStrcat(format, asXml(".\n"));
    // The report points at the attribute when there is one, else at the element that should have
    // carried it. The cast relies on attribute and element nodes sharing their leading fields.
    reportError(ctxt, XML_ERR_ERROR, code,
                attr != nullptr ? reinterpret_cast<xmlNodePtr>(attr) : owner, 0, asChars(format),
                des, asXml(name), nullptr, nullptr);
    if (des != nullptr) xmlFree(des);
    if (format != nullptr) xmlFree(format);
}

void exclusiveAttrsError(xmlSchemaParserCtxtPtr ctxt, int code, void *item, xmlAttrPtr attr,
                         const char *name1, const char *name2) noexcept {
    // The attribute supplies both the owner to describe and the position of the report, so without
    // it there is nothing to report on.
    if (ctxt == nullptr || attr == nullptr) return;
    xmlChar *des = nullptr;
    describeItem(&des, item, attr->parent);
    reportError(ctxt, XML_ERR_ERROR, code, reinterpret_cast<xmlNodePtr>(attr), 0,
                "%s: The attributes '%s' and '%s' are mutually exclusive.\n", des, asXml(name1),
                asXml(name2), nullptr);
    if (des != nullptr) xmlFree(des);
}

// A given message wins over content, and with neither the plain sentence is used. Both texts are
// passed as arguments, so unlike the message of parserCustomError they cannot contain conversions.
void contentError(xmlSchemaParserCtxtPtr ctxt, int code, xmlNodePtr owner, xmlNodePtr child,
                  const char *message, const char *content) noexcept {
    xmlChar *des = nullptr;
    describeItem(&des, nullptr, owner);
    // The report is placed at the offending child if known, while the description names the owner
    // in either case.
    xmlNodePtr at = child != nullptr ? child : owner;
    if (message != nullptr) {
        reportError(ctxt, XML_ERR_ERROR, code, at, 0, "%s: %s.\n", des, asXml(message), nullptr,
                    nullptr);
    } else if (content != nullptr) {
        reportError(ctxt, XML_ERR_ERROR, code, at, 0,
                    "%s: The content is not valid. Expected is %s.\n", des, asXml(content),
                    nullptr, nullptr);
    } else {
        reportError(ctxt, XML_ERR_ERROR, code, at, 0, "%s: The content is not valid.\n", des,
                    nullptr, nullptr, nullptr);
    }
    if (des != nullptr) xmlFree(des);
}

void illegalAttrError(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    xmlChar *des = nullptr;
    xmlChar *name = nullptr;
    describeItem(&des, nullptr, attr->parent);
    // The separator joins the description here, which is why the format below starts with "%s"
    // directly followed by "The". Adding a colon there would print it twice.
    des = xmlStrcat(des, asXml(": "));
    const xmlChar *text;
    if (attr->ns != nullptr)
        text = qnameForReport(&name, attr->ns->href, attr->name);
    else
        text = attr->name != nullptr ? attr->name : asXml("(NULL)");
    reportError(ctxt, XML_ERR_ERROR, XML_SCHEMAP_S4S_ATTR_NOT_ALLOWED,
                reinterpret_cast<xmlNodePtr>(attr), 0, "%sThe attribute '%s' is not allowed.\n",
                des, text, nullptr, nullptr);
    if (des != nullptr) xmlFree(des);
    // Only a namespaced attribute fills this buffer. Otherwise text points at the attribute's own
    // name or at a literal, so text itself must not be freed.
    if (name != nullptr) xmlFree(name);
}

// Has two shapes. With a message, that text follows the node description and str1 fills its
// conversion, while type, expected and value are ignored. Without one, the sentence is built from
// the type, if given, and the expected form.
void valueError(xmlSchemaParserCtxtPtr ctxt, int code, xmlNodePtr node, xmlSchemaTypePtr type,
                const char *expected, const xmlChar *value, const char *message,
                const xmlChar *str1) noexcept {
    if (ctxt == nullptr) return;
    xmlChar *msg = nullptr;
    describeItem(&msg, nullptr, node);
    msg = xmlStrcat(msg, asXml(": "));
    // Escapes the node description while it is still alone in the buffer. Everything appended
    // after this either carries wanted conversions or is escaped by itself.
    msg = escaped(msg);
    bool isAttr = node != nullptr && node->type == XML_ATTRIBUTE_NODE;
    if (message != nullptr) {
        msg = xmlStrcat(msg, asXml(message));
        msg = xmlStrcat(msg, asXml(".\n"));
        reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), str1, nullptr, nullptr,
                    nullptr);
        if (msg != nullptr) xmlFree(msg);
        return;
    }
    // Attribute values are quoted through "'%s'", but element content is not repeated in the text.
    // The choice made by isAttr here must match the argument passed at the end.
    if (type != nullptr) {
        msg = xmlStrcat(msg, asXml(isAttr ? "'%s' is not a valid value of "
                                          : "The character content is not a valid value of "));
        msg = appendTypeName(msg, type);
        msg = xmlStrcat(msg, asXml("."));
    } else {
        msg = xmlStrcat(msg, asXml(isAttr ? "The value '%s' is not valid."
                                          : "The character content is not valid."));
    }
    // The sentence before already ends in a full stop, so this adds a second sentence or just the
    // newline. For attribute value "-1" without a type and expected "0 or 1", the end reads "The
    // value '-1' is not valid. Expected is '0 or 1'.".
    if (expected != nullptr) {
        xmlChar *exp = xmlStrdup(asXml(" Expected is '"));
        exp = xmlStrcat(exp, asXml(expected));
        exp = xmlStrcat(exp, asXml("'.\n"));
        exp = escaped(exp);
        msg = xmlStrcat(msg, exp);
        if (exp != nullptr) xmlFree(exp);
    } else {
        msg = xmlStrcat(msg, asXml("\n"));
    }
    // Null is passed for element content because its format has no conversion to fill.
    reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), isAttr ? value : nullptr,
                nullptr, nullptr, nullptr);
    if (msg != nullptr) xmlFree(msg);
}

// The caller owns the returned context and releases it with xmlSchemaFreeParserCtxt. Its callbacks
// stay null until the caller sets them.
xmlSchemaParserCtxtPtr newTemporaryParserCtxt() noexcept {
    auto *ctxt = static_cast<xmlSchemaParserCtxtPtr>(xmlMalloc(sizeof(xmlSchemaParserCtxt)));
    if (ctxt == nullptr) {
        parserErrMemory(nullptr, "allocating schema parser context");
        return nullptr;
    }
    // Clearing comes before the first step that can fail, so that the cleanup below meets null
    // pointers and not garbage in the fields not yet set.
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->contextKind = kParserContext;
    ctxt->prohibitions = itemListCreate();
    ctxt->dict = xmlDictCreate();
    // The string belongs to the dictionary and lives as long as it does. If the dictionary could
    // not be made, location stays null from the clearing, so the one test below covers both
    // failures.
    if (ctxt->dict != nullptr) ctxt->location = xmlDictLookup(ctxt->dict, asXml("*"), -1);
    if (ctxt->prohibitions == nullptr || ctxt->location == nullptr) {
        // Passes no context because this one is about to be freed, so a count on it would be lost.
        parserErrMemory(nullptr, "allocating schema parser context");
        xmlSchemaFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

}  // namespace ostrel2::schemas

