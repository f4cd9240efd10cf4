// Schema documents: locating, loading and cleaning them, deciding whether a
// bucket is reused, skipped or created, and parsing the <schema> element
// with its <import>, <include>, <redefine>, <notation> and <annotation>
// children. Also the attribute readers every component parser uses.
#include <cstring>
#include <initializer_list>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>

#include "core/error_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Stands in for the location of a document that has no URL of its own. It is interned like a real
// location, so buckets and messages can use it without a special case.
constexpr const char *kInMemory = "in_memory_buffer";

bool isXsd(xmlNodePtr node, const char *name) noexcept { return isXsdElement(node, name); }

// The four white space characters of XML. The list and number readers and the cleaning of
// documents share this test, so they agree on what separates or surrounds a value.
bool isBlank(xmlChar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The code of a document relation by its kind: include, redefine, import.
int relationCode(int kind) noexcept {
    // Kind 2 is an include and 3 a redefine; the remaining kinds, 1 for an import and 0 for the
    // main document, fall through to the import code.
    return kind == 2 ? XML_SCHEMAP_SRC_INCLUDE
           : kind == 3 ? XML_SCHEMAP_SRC_REDEFINE
                       : XML_SCHEMAP_SRC_IMPORT;
}

// A sentence of our own: "<description of node>: <sentence>.\n", or the
// sentence alone without a node; a sentence ending in a period only gets
// its line feed.
void report(xmlSchemaParserCtxtPtr ctxt, int level, int code, xmlNodePtr node,
            const char *sentence, const xmlChar *s1, const xmlChar *s2 = nullptr,
            const xmlChar *s3 = nullptr) noexcept {
    // The format is put together at run time because the number of arguments depends on the node.
    // With a node, "%s: " is put in front and the description becomes the first argument, so s1 to
    // s3 move back by one place. The sentence is itself a format: its "%s" marks take s1, s2 and
    // s3 in that order, and text from a document must come in through those arguments, not as part
    // of the sentence.
    xmlChar *des = nullptr;
    xmlChar *format = nullptr;
    if (node != nullptr) {
        describeItem(&des, nullptr, node);
        format = xmlStrdup(asXml("%s: "));
    }
    format = xmlStrcat(format, asXml(sentence));
    size_t len = std::strlen(sentence);
    // "cannot include itself." gains just a line feed, while "has no document element" gains a
    // period and a line feed. The length test keeps an empty sentence from reading the byte before
    // its start.
    format = xmlStrcat(format, asXml(len > 0 && sentence[len - 1] == '.' ? "\n" : ".\n"));
    if (node != nullptr)
        reportError(ctxt, level, code, node, 0, asChars(format), des, s1, s2, s3);
    else
        reportError(ctxt, level, code, nullptr, 0, asChars(format), s1, s2, s3, nullptr);
    if (des != nullptr) xmlFree(des);
    if (format != nullptr) xmlFree(format);
}

}  // namespace

// ---- Small utilities ----------------------------------------------------------

xmlSchemaTypePtr builtIn(const char *name) noexcept {
    // Looks the name up in the XML Schema namespace, so callers pass the bare local name, such as
    // "anyURI", without a prefix.
    return xmlSchemaGetPredefinedType(asXml(name), kXsdNamespace);
}

// Returns the node itself when it is an element already, otherwise the next sibling that is one,
// or null at the end of the siblings. To move on from an element, use nextElement, since calling
// this again would return the same node.
xmlNodePtr firstElement(xmlNodePtr node) noexcept {
    while (node != nullptr && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

xmlNodePtr nextElement(xmlNodePtr node) noexcept {
    return node != nullptr ? firstElement(node->next) : nullptr;
}

// Null stands for two cases here: the attribute is absent, or its content could not be stored. The
// string belongs to the dictionary and must not be freed.
const xmlChar *attrValue(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    return attr != nullptr ? nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr)) : nullptr;
}

// Compares the namespace name and not the prefix, so <xs:element> and <xsd:element> are the same
// to it when both prefixes are bound to the schema namespace. A null node gives false, which lets
// the child loops test their cursor without a null check of their own.
bool isXsdElement(xmlNodePtr node, const char *name) noexcept {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           xmlStrEqual(node->ns->href, kXsdNamespace) && xmlStrEqual(node->name, asXml(name));
}

// Reports the attributes that a schema element may not carry. Unqualified ones must be in the
// allowed list, those in the schema namespace are refused whatever their name, and those of other
// namespaces pass, since schema elements may carry foreign attributes. With {"id"}, for example,
// id and my:note pass, while name and xs:id are reported. The loop goes on after an error, so one
// call can report several attributes.
void checkAttributes(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                     std::initializer_list<const char *> allowed) noexcept {
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns == nullptr) {
            bool ok = false;
            for (const char *name : allowed)
                if (xmlStrEqual(attr->name, asXml(name))) ok = true;
            if (!ok) illegalAttrError(ctxt, attr);
        } else if (xmlStrEqual(attr->ns->href, kXsdNamespace)) {
            illegalAttrError(ctxt, attr);
        }
    }
}

// Matches attributes without a namespace only, so my:name is not taken for name. Returns null for
// a null node as well as for a missing attribute.
xmlAttrPtr getUnqualifiedAttr(xmlNodePtr node, const char *name) noexcept {
    if (node == nullptr) return nullptr;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next)
        if (attr->ns == nullptr && xmlStrEqual(attr->name, asXml(name))) return attr;
    return nullptr;
}

// Copies the content into the dictionary and frees the library's copy, so callers get a string
// that lives as long as the dictionary and must not be freed. Missing content becomes the empty
// string. A null result therefore means that memory ran out, which has been reported by then, and
// callers treat it as a failure and not as an absent value.
const xmlChar *nodeContent(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept {
    xmlChar *content = xmlNodeGetContent(node);
    const xmlChar *res = xmlDictLookup(ctxt->dict, content != nullptr ? content : asXml(""), -1);
    if (content != nullptr) xmlFree(content);
    if (res == nullptr) parserErrMemory(ctxt, "getting node content");
    return res;
}

// Turns a schemaLocation into a URI relative to the node that holds it: "types.xsd" in a document
// at "dir/main.xsd" becomes "dir/types.xsd". The result is interned, which findBucketByLocation
// relies on, as it compares pointers. Without a node the location comes back as it was passed, not
// interned here. Null means that there was no location or that no URI could be built or stored.
const xmlChar *resolveLocation(xmlDictPtr dict, const xmlChar *location,
                               xmlNodePtr ctxtNode) noexcept {
    if (location == nullptr) return nullptr;
    if (ctxtNode == nullptr) return location;
    // The base takes xml:base attributes on the node and its ancestors into account. The
    // document's URL is the fallback when no base is found.
    xmlChar *base = xmlNodeGetBase(ctxtNode->doc, ctxtNode);
    xmlChar *uri;
    if (base != nullptr) {
        uri = xmlBuildURI(location, base);
        xmlFree(base);
    } else {
        uri = xmlBuildURI(location, ctxtNode->doc != nullptr ? ctxtNode->doc->URL : nullptr);
    }
    if (uri == nullptr) return nullptr;
    const xmlChar *res = xmlDictLookup(dict, uri, -1);
    xmlFree(uri);
    return res;
}

// ---- Attribute readers --------------------------------------------------------

int pValAttrNodeValue(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr, const xmlChar *value,
                      xmlSchemaTypePtr type) noexcept {
    if (ctxt == nullptr || attr == nullptr || type == nullptr) return -1;
    if (type->kind != XML_SCHEMA_TYPE_BASIC) {
        internalError(ctxt, "xmlSchemaPValAttrNodeValue", "the given type is not a built-in type");
        return -1;
    }
    // Just these types are supported for schema attributes. A caller that needs another one has to
    // add it here first, or it gets an internal error and -1.
    switch (type->builtInNumber) {
    case XML_SCHEMAS_TOKEN:
    case XML_SCHEMAS_LANGUAGE:
    case XML_SCHEMAS_QNAME:
    case XML_SCHEMAS_NCNAME:
    case XML_SCHEMAS_ANYURI:
        break;
    default:
        internalError(ctxt, "xmlSchemaPValAttrNodeValue",
                      "validation using the given type is not supported while parsing a schema");
        return -1;
    }
    // The null argument asks for no computed value; this call is made for its verdict alone.
    int ret = xmlSchemaValPredefTypeNode(type, value, nullptr, reinterpret_cast<xmlNodePtr>(attr));
    if (ret < 0) {
        internalError(ctxt, "xmlSchemaPValAttrNodeValue",
                      "failed to validate a schema attribute value");
        return -1;
    }
    if (ret == 0) return 0;
    int code = (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) ? XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2
                                                             : XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
    valueError(ctxt, code, reinterpret_cast<xmlNodePtr>(attr), type, nullptr, value, nullptr,
               nullptr);
    return code;
}

// Finds the attribute by name, reads it and hands it to pValAttrNodeValue. An absent attribute
// returns 0, just as a valid one does, so callers tell them apart by *value, which is null when
// the attribute is absent. After a validity error *value still holds the refused text, for use in
// messages.
int pValAttr(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr owner, const char *name,
             xmlSchemaTypePtr type, const xmlChar **value) noexcept {
    *value = nullptr;
    if (type == nullptr || type->kind != XML_SCHEMA_TYPE_BASIC) {
        parserError(ctxt, nullptr, XML_SCHEMAP_INTERNAL,
                    "Internal error: xmlSchemaPValAttr, the given type '%s' is not a built-in "
                    "type.\n",
                    type != nullptr ? type->name : nullptr, nullptr);
        return -1;
    }
    xmlAttrPtr attr = getUnqualifiedAttr(owner, name);
    if (attr == nullptr) return 0;
    *value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
    return pValAttrNodeValue(ctxt, attr, *value, type);
}

// Checks that the value is an NCName and registers it as an ID of the document, so that a second
// element with the same ID is found. Returns 0, a positive code after a reported error, or a
// negative number on failure. Callers compare with -1 to decide whether to give up.
int checkID(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    const xmlChar *value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
    if (value == nullptr) return -1;
    // The second argument lets blanks surround the name; they are taken off further down before
    // the ID is registered.
    int r = xmlValidateNCName(value, 1);
    if (r < 0) return r;
    if (r > 0) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(attr),
                   builtIn("ID"), nullptr, value,
                   "The value '%s' of simple type 'xs:ID' is not a valid 'xs:NCName'", value);
        return XML_SCHEMAP_S4S_ATTR_INVALID_VALUE;
    }
    // An attribute that was registered earlier must not be added again, or it would be reported as
    // a duplicate of itself.
    if (attr->atype == XML_ATTRIBUTE_ID) return 0;
    // The collapsed copy is null when there is nothing to collapse, and then the value itself is
    // used. So " a " and "a" are registered as the same ID and count as duplicates.
    xmlChar *collapsed = xmlSchemaCollapseString(value);
    const xmlChar *id = collapsed != nullptr ? collapsed : value;
    int ret = 0;
    if (xmlAddID(nullptr, attr->doc, id, attr) == nullptr) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(attr),
                   builtIn("ID"), nullptr, value, "Duplicate value '%s' of simple type 'xs:ID'",
                   value);
        ret = XML_SCHEMAP_S4S_ATTR_INVALID_VALUE;
    } else {
        // Marks the attribute as registered, which is what the early return above looks for.
        attr->atype = XML_ATTRIBUTE_ID;
    }
    if (collapsed != nullptr) xmlFree(collapsed);
    return ret;
}

// The id attribute is optional, so its absence is a success.
int checkElementID(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept {
    xmlAttrPtr attr = getUnqualifiedAttr(node, "id");
    if (attr == nullptr) return 0;
    return checkID(ctxt, attr);
}

// Reads a value such as "extension restriction" into flag bits. Each word has its own parameter
// for the bit to set, and -1 there means that the word is not allowed for this attribute. Returns
// 0 on success, 1 for an unknown or disallowed word and -1 for a null value. Bits are added to
// *flags and none are cleared, so the caller must start from a clean set.
int readBlockFinal(const xmlChar *value, int *flags, int ext, int restr, int subst, int list,
                   int uni) noexcept {
    if (value == nullptr) return -1;
    if (*value == 0) return 0;
    // "#all" sets the bits of the words that this attribute allows and leaves out those passed as
    // -1. It must be the whole value; as one word in a list it is refused like an unknown word.
    if (xmlStrEqual(value, asXml("#all"))) {
        for (int f : {ext, restr, subst, list, uni})
            if (f != -1) *flags |= f;
        return 0;
    }
    const xmlChar *cur = value;
    while (*cur != 0) {
        while (isBlank(*cur)) cur++;
        if (*cur == 0) break;
        const xmlChar *end = cur;
        while (*end != 0 && !isBlank(*end)) end++;
        int len = static_cast<int>(end - cur);
        // An unknown word keeps -2 and a disallowed one gets -1, so the single test for a negative
        // flag below catches both. Words read before the bad one have set their bits by then:
        // "extension list" with list passed as -1 sets the extension bit and returns 1.
        int flag = -2;
        // The word is a slice of the value without a terminator, so the lengths are compared
        // first. Otherwise "list" would match the start of a longer word such as "listing".
        auto is = [&](const char *word) {
            return len == static_cast<int>(std::strlen(word)) &&
                   std::memcmp(cur, word, static_cast<size_t>(len)) == 0;
        };
        if (is("extension"))
            flag = ext;
        else if (is("restriction"))
            flag = restr;
        else if (is("substitution"))
            flag = subst;
        else if (is("list"))
            flag = list;
        else if (is("union"))
            flag = uni;
        if (flag < 0) return 1;
        *flags |= flag;
        cur = end;
    }
    return 0;
}

namespace {

// Reads a decimal run with saturation; false when the text is not blanks,
// digits, blanks.
bool readCount(const xmlChar *value, int *out) noexcept {
    const xmlChar *cur = value;
    while (isBlank(*cur)) cur++;
    if (*cur < '0' || *cur > '9') return false;
    int n = 0;
    while (*cur >= '0' && *cur <= '9') {
        int digit = *cur - '0';
        // 2147483647 is 214748364 * 10 + 7, so the next digit would overflow when n is greater
        // than 214748364, or equal to it with a digit above 7. "2147483648" reaches n = 214748364
        // with digit 8 and becomes 2147483647. That number is itself above the limit, so more
        // digits leave it where it is, and a very long number still reads as a large one.
        if (n > 214748364 || (n == 214748364 && digit > 7))
            n = 0x7fffffff;
        else
            n = n * 10 + digit;
        cur++;
    }
    while (isBlank(*cur)) cur++;
    if (*cur != 0) return false;
    *out = n;
    return true;
}

}  // namespace

// An absent attribute means 1. A max of -1 stands for no upper limit. After a bad value the error
// is reported and 1 is returned too, so the caller can go on with a usable count; the expected
// text tells the user what would have been accepted.
int readMinOccurs(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int max,
                  const char *expected) noexcept {
    xmlAttrPtr attr = getUnqualifiedAttr(node, "minOccurs");
    if (attr == nullptr) return 1;
    const xmlChar *value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
    int n = 0;
    // The order matters: readCount needs a non-null value, and n is meaningful only after it has
    // succeeded.
    if (value == nullptr || !readCount(value, &n) || (max != -1 && n > max)) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(attr),
                   nullptr, expected, value, nullptr, nullptr);
        return 1;
    }
    return n;
}

// Works like readMinOccurs, but both ends of the range are checked and "unbounded" is understood.
// With min 0 and max 1, for example, "1" is returned as it is, while "2" and "unbounded" are
// reported and give 1.
int readMaxOccurs(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int min, int max,
                  const char *expected) noexcept {
    xmlAttrPtr attr = getUnqualifiedAttr(node, "maxOccurs");
    if (attr == nullptr) return 1;
    const xmlChar *value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
    if (value != nullptr && xmlStrEqual(value, asXml("unbounded"))) {
        // "unbounded" is accepted only where the caller's own limit is unbounded. Otherwise
        // control falls through to the shared error below, as it does for a number that is
        // malformed or out of range.
        if (max == XML_SCHEMAS_MAX_OCCURS_UNBOUNDED) return XML_SCHEMAS_MAX_OCCURS_UNBOUNDED;
    } else {
        int n = 0;
        if (value != nullptr && readCount(value, &n) && n >= min && n <= max) return n;
    }
    valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(attr),
               nullptr, expected, value, nullptr, nullptr);
    return 1;
}

// Accepts the four spellings of an XML Schema boolean. Other text is reported and read as false,
// so the result alone does not show that there was an error.
int readBooleanNode(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept {
    const xmlChar *value = nodeContent(ctxt, node);
    if (value == nullptr) return 0;
    if (xmlStrEqual(value, asXml("true")) || xmlStrEqual(value, asXml("1"))) return 1;
    if (xmlStrEqual(value, asXml("false")) || xmlStrEqual(value, asXml("0"))) return 0;
    valueError(ctxt, XML_SCHEMAP_INVALID_BOOLEAN, node, builtIn("boolean"), nullptr, value, nullptr,
               nullptr);
    return 0;
}

// Absent and false both give 0. A caller that must tell them apart has to look for the attribute
// itself.
int readBoolean(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr owner, const char *name) noexcept {
    xmlAttrPtr attr = getUnqualifiedAttr(owner, name);
    if (attr == nullptr) return 0;
    return readBooleanNode(ctxt, reinterpret_cast<xmlNodePtr>(attr));
}

// Splits a QName and resolves its prefix with the namespace declarations in scope at the
// attribute's element. Returns 0 on success, the code of the reported error for a malformed name
// or an undeclared prefix, and -1 on failure. *ns and *local are set to null first, so they are
// defined on each path.
int readQNameAttr(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlAttrPtr attr,
                  const xmlChar *value, const xmlChar **ns, const xmlChar **local) noexcept {
    *ns = nullptr;
    *local = nullptr;
    int r = xmlValidateQName(value, 1);
    if (r < 0) return -1;
    // The malformed text is still handed out as the local name, without a namespace, so that the
    // caller has something to show.
    if (r > 0) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(attr),
                   builtIn("QName"), nullptr, value, nullptr, nullptr);
        *local = value;
        return ctxt->lastError;
    }
    const xmlChar *colon = xmlStrchr(value, ':');
    if (colon == nullptr) {
        *local = xmlDictLookup(ctxt->dict, value, -1);
        // An unprefixed name takes the default namespace. xmlns="" declares an empty one, which
        // counts as having no default. If the document is included without a target namespace of
        // its own, such a name then belongs to the includer: type="T" read on behalf of "urn:a"
        // means T in "urn:a". In other documents *ns stays null.
        xmlNsPtr def = xmlSearchNs(attr->doc, attr->parent, nullptr);
        if (def != nullptr && def->href != nullptr && def->href[0] != 0)
            *ns = xmlDictLookup(ctxt->dict, def->href, -1);
        else if (schema != nullptr && (schema->flags & XML_SCHEMAS_INCLUDING_CONVERT_NS))
            *ns = ctxt->targetNamespace;
        return *local == nullptr ? -1 : 0;
    }
    // For "xs:string" the colon is at offset 2, so the prefix is the first 2 characters, "xs", and
    // the local name starts just after the colon.
    const xmlChar *prefix = xmlDictLookup(ctxt->dict, value, static_cast<int>(colon - value));
    xmlNsPtr decl = prefix != nullptr ? xmlSearchNs(attr->doc, attr->parent, prefix) : nullptr;
    *local = xmlDictLookup(ctxt->dict, colon + 1, -1);
    if (decl == nullptr) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(attr),
                   builtIn("QName"), nullptr, value,
                   "The value '%s' of simple type 'xs:QName' has no corresponding namespace "
                   "declaration in scope",
                   value);
        return ctxt->lastError;
    }
    *ns = xmlDictLookup(ctxt->dict, decl->href, -1);
    return 0;
}

// Decides whether components of a namespace may be referred to from the current document. Its own
// target namespace and the schema namespace need no import; others must be named by an import of
// this very document. An import made by the including document or by an imported one does not
// count, because only the outgoing relations of the current bucket are searched.
int checkReference(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr owner, xmlAttrPtr attr,
                   const xmlChar *ns) noexcept {
    if (xmlStrEqual(ns, ctxt->targetNamespace)) return 0;
    if (xmlStrEqual(ns, kXsdNamespace)) return 0;
    xmlSchemaBucket *bucket = ctxt->construction != nullptr ? ctxt->construction->currentBucket
                                                            : nullptr;
    if (bucket != nullptr) {
        // The kind test is needed because includes and redefines leave importedNamespace null.
        // Without it, a single include would allow references to components in no namespace. An
        // import without a namespace attribute also has null there, and matches a null ns as it
        // should. The import does not have to have been loaded, since its namespace is recorded
        // before loading starts.
        for (xmlSchemaSchemaRelation *rel = bucket->outgoing; rel != nullptr; rel = rel->next)
            if ((rel->kind == 0 || rel->kind == 1) && xmlStrEqual(ns, rel->importedNamespace))
                return 0;
    }
    // The attribute is the more exact place to point at; the owner is used when there is none.
    xmlNodePtr at = attr != nullptr ? reinterpret_cast<xmlNodePtr>(attr) : owner;
    if (ns != nullptr)
        report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_RESOLVE, at,
               "References from this schema to components in the namespace '%s' are not "
               "allowed, since not indicated by an import statement",
               ns);
    else
        report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_RESOLVE, at,
               "References from this schema to components in no namespace are not allowed, "
               "since not indicated by an import statement",
               nullptr);
    return XML_SCHEMAP_SRC_RESOLVE;
}

// ---- Annotations ------------------------------------------------------------

xmlSchemaAnnotPtr parseAnnotation(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                                  int needed) noexcept {
    xmlSchemaAnnotPtr annot = nullptr;
    if (needed) {
        annot = static_cast<xmlSchemaAnnotPtr>(xmlMalloc(sizeof(xmlSchemaAnnot)));
        if (annot == nullptr) {
            parserErrMemory(ctxt, "allocating annotation");
            return nullptr;
        }
        annot->next = nullptr;
        // The record points into the document tree and copies nothing, so the document has to
        // outlive it.
        annot->content = node;
    }
    checkAttributes(ctxt, node, {"id"});
    checkElementID(ctxt, node);
    // Foreign children are reported once per annotation, by the first one found. The loop still
    // goes on, so that later appinfo and documentation elements get their checks.
    bool reported = false;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (isXsd(child, "appinfo")) {
            checkAttributes(ctxt, child, {"source"});
            const xmlChar *v;
            pValAttr(ctxt, child, "source", builtIn("anyURI"), &v);
        } else if (isXsd(child, "documentation")) {
            // Done by hand because of xml:lang. checkAttributes lets foreign namespaces pass,
            // while here an attribute named lang is accepted only from the XML namespace, so
            // my:lang is reported.
            for (xmlAttrPtr attr = child->properties; attr != nullptr; attr = attr->next) {
                if (attr->ns == nullptr) {
                    if (!xmlStrEqual(attr->name, asXml("source"))) illegalAttrError(ctxt, attr);
                } else if (xmlStrEqual(attr->ns->href, kXsdNamespace) ||
                           (xmlStrEqual(attr->name, asXml("lang")) &&
                            !xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE))) {
                    illegalAttrError(ctxt, attr);
                }
            }
            const xmlChar *v;
            pValAttr(ctxt, child, "source", builtIn("anyURI"), &v);
            // pValAttr finds unqualified attributes only, so xml:lang is looked up by its
            // namespace and passed to pValAttrNodeValue directly.
            xmlAttrPtr lang = xmlHasNsProp(child, asXml("lang"), XML_XML_NAMESPACE);
            if (lang != nullptr)
                pValAttrNodeValue(ctxt, lang, nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(lang)),
                                  builtIn("language"));
        } else if (!reported) {
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(appinfo | documentation)*");
            reported = true;
        }
    }
    return annot;
}

// ---- Loading documents --------------------------------------------------------

namespace {

// Removes blank text, comments, processing instructions and the like from
// the root's subtree. Iterative: schema documents may nest deeply.
void cleanDocument(xmlNodePtr root) noexcept {
    xmlNodePtr cur = root;
    xmlNodePtr doomed = nullptr;
    while (cur != nullptr) {
        // The node marked in the previous round can go now, because the cursor has moved off it.
        // Freeing it at once would lose the next and parent links needed to move on.
        if (doomed != nullptr) {
            xmlUnlinkNode(doomed);
            xmlFreeNode(doomed);
            doomed = nullptr;
        }
        bool descend = true;
        if (cur->type == XML_TEXT_NODE) {
            const xmlChar *t = cur->content;
            bool blank = true;
            for (; t != nullptr && *t != 0; t++)
                if (!isBlank(*t)) {
                    blank = false;
                    break;
                }
            // Blank text stays where xml:space="preserve" is in force. Text with other characters
            // stays too, so that the parsers can still meet it; that is why they skip nodes that
            // are not elements.
            if (blank && xmlNodeGetSpacePreserve(cur) != 1) doomed = cur;
            descend = false;
        } else if (cur->type != XML_ELEMENT_NODE && cur->type != XML_CDATA_SECTION_NODE) {
            if (cur != root) doomed = cur;
            descend = false;
        }
        // An element whose first child is an entity node is not entered, so its content is left as
        // it is.
        if (descend && cur->children != nullptr && cur->children->type != XML_ENTITY_REF_NODE &&
            cur->children->type != XML_ENTITY_NODE && cur->children->type != XML_ENTITY_DECL) {
            cur = cur->children;
            continue;
        }
        if (cur == root) break;
        if (cur->next != nullptr) {
            cur = cur->next;
            continue;
        }
        // With no sibling left, climb until an ancestor has one. Reaching the root, or running out
        // of parents, ends the walk.
        for (;;) {
            cur = cur->parent;
            if (cur == nullptr || cur == root) {
                cur = nullptr;
                break;
            }
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
        }
    }
    // The last node visited may have been marked just before the walk ended, when no further round
    // was left to free it.
    if (doomed != nullptr) {
        xmlUnlinkNode(doomed);
        xmlFreeNode(doomed);
    }
}

// Compares pointers, not text, so the location has to come from the dictionary that also holds the
// buckets' locations. Equal text at another address would not be found. The first match wins,
// although a document without a target namespace can have several buckets with the same location.
xmlSchemaBucket *findBucketByLocation(xmlSchemaConstructionCtxt *con,
                                      const xmlChar *location) noexcept {
    for (int i = 0; i < con->allBuckets->nbItems; i++) {
        auto *b = static_cast<xmlSchemaBucket *>(con->allBuckets->items[i]);
        if (b->location == location) return b;
    }
    return nullptr;
}

// For messages, which need a string even when the document has no location.
const xmlChar *locationOrNone(const xmlChar *loc) noexcept {
    return loc != nullptr ? loc : asXml(kInMemory);
}

// Releases a document that could not be used, unless it belongs to the caller, and returns the
// last error. The error must be reported before this call, or the result would be that of an
// earlier one.
int failDoc(xmlDocPtr doc, bool preserved, xmlSchemaParserCtxtPtr ctxt) noexcept {
    if (doc != nullptr && !preserved) xmlFreeDoc(doc);
    return ctxt->lastError;
}

}  // namespace

// Finds or loads the document that a main schema (kind 0), import (1), include (2) or redefine (3)
// asks for. Returns 0 with a bucket, 0 with a null bucket when there was nothing to load or no
// file was found, the code of a reported error, or -1 on failure. The bucket may be an older one
// that is parsed already, so callers check its parsed and doc fields first. Nothing is parsed into
// components here.
int addSchemaDoc(xmlSchemaParserCtxtPtr ctxt, int kind, const xmlChar *location,
                 xmlDocPtr doc, const char *buffer, int size, xmlNodePtr invokingNode,
                 const xmlChar *sourceTargetNamespace, const xmlChar *importNamespace,
                 xmlSchemaBucket **bucketOut) noexcept {
    *bucketOut = nullptr;
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    int code = relationCode(kind);
    xmlSchemaSchemaRelation *relation = nullptr;
    xmlSchemaBucket *reuse = nullptr;

    // The main document, and a first document of another kind, have no bucket to relate to. They
    // go straight to loading, and relation stays null for them.
    if (kind != 0 && con->allBuckets->nbItems > 0) {
        xmlSchemaBucket *found = nullptr;
        if (location != nullptr) {
            found = findBucketByLocation(con, location);
            // Reported, yet the result is 0. The caller learns of the error from the error count,
            // which parseSchemaDoc compares before and after each import or include.
            if (found != nullptr && found == con->currentBucket) {
                report(ctxt, XML_ERR_ERROR, code, invokingNode,
                       "The schema must not import/include/redefine itself", nullptr);
                *bucketOut = found;
                return 0;
            }
        }
        relation = static_cast<xmlSchemaSchemaRelation *>(xmlMalloc(sizeof(*relation)));
        if (relation == nullptr) {
            parserErrMemory(ctxt, "allocating schema relation");
            return -1;
        }
        std::memset(relation, 0, sizeof(*relation));
        relation->kind = kind;
        // Appended at the end, so the relations keep document order. From here on the bucket's
        // list holds the relation, and the later error paths must not free it.
        if (con->currentBucket != nullptr) {
            xmlSchemaSchemaRelation **tail = &con->currentBucket->outgoing;
            while (*tail != nullptr) tail = &(*tail)->next;
            *tail = relation;
        } else {
            xmlFree(relation);
            internalError(ctxt, "xmlSchemaAddSchemaDoc", "no current bucket");
            return -1;
        }
        // The namespace is recorded before it is known whether a document exists. An import
        // without schemaLocation, or one whose file is missing, thus still lets checkReference
        // accept references to the namespace.
        if (kind == 1) {
            relation->importedNamespace = importNamespace;
            if (location == nullptr) return 0;
            if (found != nullptr) {
                if (found->importCount == 0 &&
                    !xmlStrEqual(location, locationOrNone(found->location))) {
                    report(ctxt, XML_ERR_ERROR, code, invokingNode,
                           "The schema document '%s' cannot be imported, since it was already "
                           "included or redefined",
                           location);
                } else {
                    relation->target = found;
                }
                *bucketOut = found;
                return 0;
            }
            // No bucket has this location, but the namespace may have been imported from
            // elsewhere. Included buckets are passed over, and so are those with a location but no
            // document. If "urn:a" was read from a1.xsd and is now imported from a2.xsd, the
            // second import gets a warning and the bucket of a1.xsd, and a2.xsd is not read.
            for (int i = 0; i < con->allBuckets->nbItems; i++) {
                auto *b = static_cast<xmlSchemaBucket *>(con->allBuckets->items[i]);
                if (b->kind > 1 || b->importCount == 0) continue;
                if (b->doc == nullptr && b->location != nullptr) continue;
                if (!xmlStrEqual(b->declaredNamespace, importNamespace)) continue;
                relation->target = b;
                if (b->location != nullptr && b->location != location) {
                    report(ctxt, XML_ERR_WARNING, XML_SCHEMAP_WARN_SKIP_SCHEMA, invokingNode,
                           "Skipping import of schema located at '%s' for the namespace '%s', "
                           "since this namespace was already imported with the schema located "
                           "at '%s'",
                           location, importNamespace, b->location);
                    *bucketOut = b;
                    return 0;
                }
                b->location = location;
                if (b->doc != nullptr) {
                    internalError(ctxt, "xmlSchemaAddSchemaDoc",
                                  "trying to load a schema doc, but a doc is already assigned to "
                                  "the schema bucket");
                    return -1;
                }
                reuse = b;
                break;
            }
        } else if (found != nullptr) {
            if (found->importCount > 0 &&
                !xmlStrEqual(location, locationOrNone(found->location))) {
                report(ctxt, XML_ERR_ERROR, code, invokingNode,
                       "The schema document '%s' cannot be included or redefined, since it was "
                       "already imported",
                       location);
                *bucketOut = found;
                return 0;
            }
            // A document with a target namespace of its own means the same wherever it is
            // included, so its bucket can be shared; whether the namespace fits is checked by
            // parseIncludeOrRedefine. A document without one takes its includer's, so the bucket
            // can be shared for the same namespace only. Included from "urn:a" and then from
            // "urn:b", it is loaded a second time and has two buckets with one location.
            if (found->declaredNamespace != nullptr ||
                xmlStrEqual(found->targetNamespace, sourceTargetNamespace)) {
                relation->target = found;
                *bucketOut = found;
                return 0;
            }
            // A chameleon already read for another namespace: the bucket of
            // this namespace, when there is one, is the one to use.
            for (int i = 0; i < con->allBuckets->nbItems; i++) {
                auto *b = static_cast<xmlSchemaBucket *>(con->allBuckets->items[i]);
                if (b->declaredNamespace == nullptr && b->location == location &&
                    xmlStrEqual(b->targetNamespace, sourceTargetNamespace)) {
                    relation->target = b;
                    *bucketOut = b;
                    return 0;
                }
            }
        }
    }

    // Load the document.
    bool preserved = false;
    const xmlChar *docLocation = location;
    // The document came from the caller, who keeps ownership. preserved makes the error paths
    // leave it alone, and ends up in the bucket as callerDocument.
    if (doc != nullptr) {
        preserved = true;
        docLocation = xmlDictLookup(ctxt->dict, doc->URL != nullptr ? doc->URL : asXml(kInMemory), -1);
        if (docLocation == nullptr) {
            parserErrMemory(ctxt, "allocating schema bucket");
            return -1;
        }
    } else if (location != nullptr || buffer != nullptr) {
        xmlParserCtxtPtr parser = xmlNewParserCtxt();
        if (parser == nullptr) {
            parserErrMemory(ctxt, "xmlSchemaGetDoc, allocating a parser context");
            return -1;
        }
        // Parser and schema context share one dictionary, so names in the tree and strings made
        // here are interned in the same place. The extra reference is needed because the parser
        // context releases its dictionary when it is freed.
        if (parser->dict != ctxt->dict) {
            if (parser->dict != nullptr) xmlDictFree(parser->dict);
            parser->dict = ctxt->dict;
            xmlDictReference(parser->dict);
        }
        // The failure check below reads the library's last error, so an error left over from
        // earlier work must be cleared first.
        xmlResetLastError();
        if (location != nullptr) {
            // Only the main location may mean standard input.
            const char *path = asChars(location);
            if (kind != 0 && xmlStrEqual(location, asXml("-"))) path = "./-";
            doc = xmlCtxtReadFile(parser, path, nullptr, XML_PARSE_NOENT);
        } else {
            doc = xmlCtxtReadMemory(parser, buffer, size, nullptr, nullptr, XML_PARSE_NOENT);
            if (doc != nullptr) {
                if (doc->URL != nullptr) xmlFree(const_cast<xmlChar *>(doc->URL));
                doc->URL = xmlStrdup(asXml(kInMemory));
                docLocation = xmlDictLookup(ctxt->dict, asXml(kInMemory), -1);
            }
        }
        xmlFreeParserCtxt(parser);
        if (doc == nullptr) {
            const xmlError *err = xmlGetLastError();
            // A document that was read but is malformed is an error here. One that could not be
            // opened is not: the result is 0 without a bucket, and the caller decides. parseImport
            // gives a warning, parseIncludeOrRedefine an error.
            if (err != nullptr && err->code != 0 && err->domain != XML_FROM_IO) {
                report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_FAILED_PARSE_RESOURCE, invokingNode,
                       "Failed to parse the XML resource '%s'", locationOrNone(location));
                return ctxt->lastError;
            }
            if (reuse != nullptr) {
                reuse->importCount++;
                relation->target = reuse;
                *bucketOut = reuse;
            }
            return 0;
        }
    } else {
        parserError(ctxt, nullptr, XML_SCHEMAP_NOTHING_TO_PARSE,
                    "No information for parsing was provided with the given schema parser "
                    "context.\n",
                    nullptr, nullptr);
        return -1;
    }

    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_NOROOT, invokingNode,
               "The document '%s' has no document element", locationOrNone(docLocation));
        if (reuse != nullptr) reuse->doc = nullptr;
        return failDoc(doc, preserved, ctxt);
    }
    // Runs before the tree is looked at by the component parsers. It changes a document passed in
    // by the caller as well, which loses its comments and blank text.
    cleanDocument(root);
    if (!isXsd(root, "schema")) {
        report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_NOT_SCHEMA, invokingNode,
               "The XML document '%s' is not a schema document", locationOrNone(docLocation));
        if (reuse != nullptr) reuse->doc = nullptr;
        return failDoc(doc, preserved, ctxt);
    }
    // The target namespace is read here, ahead of the real parse, because it decides where the
    // bucket is registered. Its value is checked against anyURI later, in parseSchemaDoc. Null
    // means that the attribute is absent.
    const xmlChar *declared = nullptr;
    if (xmlAttrPtr tns = getUnqualifiedAttr(root, "targetNamespace"); tns != nullptr) {
        declared = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(tns));
        if (declared == nullptr) {
            failDoc(doc, preserved, ctxt);
            return -1;
        }
    }

    xmlSchemaBucket *bucket = reuse;
    if (bucket == nullptr) {
        // Limits the number of documents in one construction, whatever their nesting; parseNested
        // limits the depth.
        if (con->allBuckets->nbItems >= kMaxBuckets) {
            report(ctxt, XML_ERR_ERROR, code, invokingNode,
                   "Schema document nesting too deep at '%s'", locationOrNone(docLocation));
            return failDoc(doc, preserved, ctxt);
        }
        xmlSchemaPtr mainSchema = con->schema;
        // The shared way out while the bucket is being set up: frees the document unless the
        // caller owns it. Pass null when the problem has been reported already. The bucket is not
        // touched, so it has to be freed first where it exists.
        auto fail = [&](const char *message) {
            if (message != nullptr) internalError(ctxt, "xmlSchemaBucketCreate", message);
            if (!preserved) xmlFreeDoc(doc);
            return -1;
        };
        if (mainSchema == nullptr) return fail("no main schema on constructor");
        bucket = static_cast<xmlSchemaBucket *>(xmlMalloc(sizeof(xmlSchemaBucket)));
        if (bucket == nullptr) {
            parserErrMemory(ctxt, "allocating schema bucket");
            return fail(nullptr);
        }
        std::memset(bucket, 0, sizeof(*bucket));
        bucket->kind = kind;
        bucket->globalComponents = itemListCreate();
        bucket->localComponents = itemListCreate();
        if (bucket->globalComponents == nullptr || bucket->localComponents == nullptr) {
            parserErrMemory(ctxt, "allocating schema bucket");
            freeBucket(bucket);
            return fail(nullptr);
        }
        // The first bucket becomes the root, so it must be able to stand alone: a main document or
        // an import. Later on, a second main document is refused.
        const char *refusal = nullptr;
        if (con->rootBucket == nullptr) {
            if (kind == 2 || kind == 3) refusal = "first bucket but it's an include or redefine";
        } else if (kind == 0) {
            refusal = "main bucket but it's not the first one";
        }
        if (refusal != nullptr) {
            freeBucket(bucket);
            return fail(refusal);
        }
        // The main document fills the constructor's own schema, and an import gets a new one. An
        // include or redefine leaves bucket->schema null, because its components go into the
        // schema of the including document, which parseIncludeOrRedefine passes along.
        if (kind == 0) {
            bucket->schema = mainSchema;
            mainSchema->targetNamespace = declared;
        } else if (kind == 1) {
            bucket->schema = newSchema(ctxt);
            if (bucket->schema == nullptr) {
                freeBucket(bucket);
                return fail(nullptr);
            }
            bucket->schema->targetNamespace = declared;
        }
        // Main and imported buckets are registered by target namespace. A hash key cannot be null,
        // so "##" stands for no namespace.
        if (kind <= 1) {
            if (mainSchema->importTable == nullptr)
                mainSchema->importTable = xmlHashCreateDict(5, con->dict);
            if (mainSchema->importTable == nullptr ||
                xmlHashAddEntry(mainSchema->importTable,
                                declared != nullptr ? declared : asXml("##"), bucket) != 0) {
                freeBucket(bucket);
                return fail("failed to add the schema bucket to the hash");
            }
        } else {
            xmlSchemaBucket *cur = con->currentBucket;
            // The owner is the main or imported bucket at the top of a chain of includes. If M
            // includes A and A includes B, then A gets M, since M is not an include itself, and B
            // gets A's owner, again M.
            bucket->owner = cur->kind <= 1 ? cur : cur->owner;
            if (mainSchema->includedBuckets == nullptr)
                mainSchema->includedBuckets = itemListCreate();
            if (mainSchema->includedBuckets == nullptr ||
                itemListAdd(mainSchema->includedBuckets, bucket) != 0) {
                parserErrMemory(ctxt, "allocating schema bucket");
                freeBucket(bucket);
                return fail(nullptr);
            }
        }
        if (itemListAdd(con->allBuckets, bucket) != 0) {
            // The bucket now belongs to the schema, which frees it.
            if (!preserved) xmlFreeDoc(doc);
            return -1;
        }
        // The root is set last, after the bucket has been accepted everywhere. The checks above
        // use a null root to recognize the first bucket.
        if (con->rootBucket == nullptr) con->rootBucket = bucket;
    }
    // Both namespaces start out equal. For a document without a target namespace, the includer
    // later changes targetNamespace, while declaredNamespace goes on telling what the document
    // itself says.
    bucket->targetNamespace = declared;
    bucket->declaredNamespace = declared;
    bucket->location = docLocation;
    bucket->doc = doc;
    bucket->callerDocument = preserved ? 1 : 0;
    // Counts the main document as well as imports. A count of 0 thus marks a bucket that has been
    // included or redefined only.
    if (kind <= 1) bucket->importCount++;
    // Set at the very end, so a relation whose document failed to load keeps a null target.
    if (relation != nullptr) relation->target = bucket;
    *bucketOut = bucket;
    return 0;
}

// ---- Document parse ---------------------------------------------------------

namespace {

// Parses a further document unless the nesting is too deep.
int parseNested(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlSchemaBucket *bucket,
                xmlNodePtr node, int kind) noexcept {
    // Parsing a document calls back into this function for its own imports and includes, so a long
    // chain of documents uses up the stack. The depth counter lives in the construction, which the
    // contexts of all nested documents share, and is lowered again whatever the result.
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    if (con != nullptr && con->nestingDepth >= kMaxDocumentNesting) {
        // Marked as parsed although it was not read, so that another reference to the same bucket
        // does not try again.
        bucket->parsed = 1;
        report(ctxt, XML_ERR_ERROR, relationCode(kind), node,
               "Schema document nesting too deep at '%s'", bucket->location);
        return ctxt->lastError;
    }
    if (con != nullptr) con->nestingDepth++;
    int ret = parseNewDoc(ctxt, schema, bucket);
    if (con != nullptr) con->nestingDepth--;
    return ret;
}

// Checks an <import>, gets its bucket from addSchemaDoc and parses the document on first use.
// Returns 0, the code of an error or -1. A missing document gives a warning and no error code,
// since an import is merely a hint where to look.
int parseImport(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node) noexcept {
    checkAttributes(ctxt, node, {"id", "namespace", "schemaLocation"});
    xmlSchemaTypePtr anyURI = builtIn("anyURI");
    const xmlChar *ns = nullptr;
    const xmlChar *location = nullptr;
    if (pValAttr(ctxt, node, "namespace", anyURI, &ns) != 0) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                   reinterpret_cast<xmlNodePtr>(getUnqualifiedAttr(node, "namespace")), anyURI,
                   nullptr, ns, nullptr, nullptr);
        return ctxt->lastError;
    }
    if (pValAttr(ctxt, node, "schemaLocation", anyURI, &location) != 0) {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                   reinterpret_cast<xmlNodePtr>(getUnqualifiedAttr(node, "schemaLocation")),
                   anyURI, nullptr, location, nullptr, nullptr);
        return ctxt->lastError;
    }
    xmlNodePtr child = node->children;
    while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
    if (isXsd(child, "annotation")) {
        parseAnnotation(ctxt, child, 0);
        child = child->next;
        while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
    // The declared namespace is used, not the target namespace. An included document that takes
    // over its includer's namespace still counts as having none in the two checks that follow.
    xmlSchemaBucket *current = ctxt->construction->currentBucket;
    const xmlChar *importing = current != nullptr ? current->declaredNamespace : nullptr;
    // The null test leaves the case where both are absent to the next check, which has its own
    // error code. Together they make sure that an import names a namespace other than the
    // importing document's.
    if (ns != nullptr && xmlStrEqual(ns, importing)) {
        report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_IMPORT_1_1, node,
               "The value of the attribute 'namespace' must not match the target namespace "
               "'%s' of the importing schema",
               importing);
        return ctxt->lastError;
    }
    if (ns == nullptr && importing == nullptr) {
        report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_IMPORT_1_2, node,
               "The attribute 'namespace' must be existent if the importing schema has no "
               "target namespace",
               nullptr);
        return ctxt->lastError;
    }
    // From here on the location is an interned URI, as addSchemaDoc needs for its pointer
    // comparison. If no URI can be built it becomes null, and the import goes on like one without
    // a schemaLocation.
    if (location != nullptr) location = resolveLocation(ctxt->dict, location, node);
    xmlSchemaBucket *bucket = nullptr;
    int ret = addSchemaDoc(ctxt, 1, location, nullptr, nullptr, 0, node, importing, ns, &bucket);
    if (ret != 0) return ret;
    if (bucket == nullptr && location != nullptr) {
        report(ctxt, XML_ERR_WARNING, XML_SCHEMAP_WARN_UNLOCATED_SCHEMA, node,
               "Failed to locate a schema at location '%s'. Skipping the import", location);
    }
    // The parsed flag is what ends circular imports. If A imports B and B imports A, A was marked
    // before its children were read, so the inner import finds it marked and returns. The imported
    // document is parsed into its bucket's schema, not into the one of the importing document.
    if (bucket != nullptr && bucket->doc != nullptr && !bucket->parsed)
        ret = parseNested(ctxt, bucket->schema, bucket, node, 1);
    return ret;
}

// Handles <include> (kind 2) and <redefine> (kind 3). The order is fixed: find the document, check
// its namespace, parse it, and only then read the children, because a redefinition needs the
// components it changes to exist. Unlike an import, the schemaLocation is required and a missing
// document is an error.
int parseIncludeOrRedefine(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                           int kind) noexcept {
    checkAttributes(ctxt, node, {"id", "schemaLocation"});
    if (checkElementID(ctxt, node) == -1) return -1;
    xmlAttrPtr attr = getUnqualifiedAttr(node, "schemaLocation");
    if (attr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "schemaLocation");
        return ctxt->lastError;
    }
    const xmlChar *location = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
    if (location == nullptr) return -1;
    int r = pValAttrNodeValue(ctxt, attr, location, builtIn("anyURI"));
    if (r == -1) return -1;
    if (r != 0) return ctxt->lastError;
    const xmlChar *resolved = resolveLocation(ctxt->dict, location, node);
    if (resolved == nullptr) {
        internalError(ctxt, "xmlSchemaParseIncludeOrRedefine",
                      "could not build an URI from the schemaLocation");
        return -1;
    }
    // Catches a document that names itself before addSchemaDoc makes a relation for it.
    if (resolved == ctxt->location || xmlStrEqual(resolved, ctxt->location)) {
        report(ctxt, XML_ERR_ERROR, relationCode(kind), node,
               kind == 3 ? "The schema document '%s' cannot redefine itself."
                         : "The schema document '%s' cannot include itself.",
               resolved);
        return ctxt->lastError;
    }
    xmlSchemaBucket *bucket = nullptr;
    int ret = addSchemaDoc(ctxt, kind, resolved, nullptr, nullptr, 0, node,
                           ctxt->targetNamespace, nullptr, &bucket);
    if (ret != 0) return ret;
    int result = 0;
    // The children are still checked after a failed load, so the error code is kept in result and
    // returned at the end.
    if (bucket == nullptr || bucket->doc == nullptr) {
        report(ctxt, XML_ERR_ERROR, relationCode(kind), node,
               kind == 3 ? "Failed to load the document '%s' for redefinition"
                         : "Failed to load the document '%s' for inclusion",
               resolved);
        result = ctxt->lastError;
    } else {
        // A document with a target namespace can be included only by one with the same namespace.
        // This runs for reused buckets too, since addSchemaDoc hands them out without comparing.
        if (bucket->declaredNamespace != nullptr) {
            if (ctxt->targetNamespace == nullptr) {
                report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_INCLUDE, node,
                       "The target namespace of the included/redefined schema '%s' has to be "
                       "absent, since the including/redefining schema has no target namespace",
                       resolved);
                return ctxt->lastError;
            }
            if (!xmlStrEqual(bucket->declaredNamespace, ctxt->targetNamespace)) {
                report(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_INCLUDE, node,
                       "The target namespace '%s' of the included/redefined schema '%s' differs "
                       "from '%s' of the including/redefining schema",
                       bucket->declaredNamespace, resolved, ctxt->targetNamespace);
                return ctxt->lastError;
            }
        }
        if (!bucket->parsed) {
            bool converted = false;
            // The included document has no namespace of its own and takes over the includer's. The
            // flag makes readQNameAttr give its unprefixed references the same namespace.
            if (bucket->declaredNamespace == nullptr && ctxt->targetNamespace != nullptr) {
                bucket->targetNamespace = ctxt->targetNamespace;
                // Only the level that set the flag clears it. If A in "urn:a" includes B and B
                // includes C, both without a namespace, A sets the flag for B. B finds it set when
                // it includes C and leaves it on, so the rest of B is still read with it, and A
                // clears it in the end.
                if (!(schema->flags & XML_SCHEMAS_INCLUDING_CONVERT_NS)) {
                    schema->flags |= XML_SCHEMAS_INCLUDING_CONVERT_NS;
                    converted = true;
                }
            }
            ret = parseNested(ctxt, schema, bucket, node, kind);
            if (converted) schema->flags &= ~XML_SCHEMAS_INCLUDING_CONVERT_NS;
            // An ordinary error in the included document is not returned here. parseNewDoc has
            // added it to the error count, which parseSchemaDoc checks after this call.
            if (ret == -1) return -1;
        }
    }
    xmlNodePtr child = node->children;
    auto skipNonElements = [&]() {
        while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
    };
    skipNonElements();
    if (kind == 2) {
        if (isXsd(child, "annotation")) {
            parseAnnotation(ctxt, child, 0);
            child = child->next;
            skipNonElements();
        }
        if (child != nullptr) {
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(annotation?)");
            result = XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED;
        }
    } else {
        // These two fields mark the time in which the children of a <redefine> are parsed, and
        // tell which bucket they redefine. They have to be reset on each way out of the loop, so
        // leave it with break and not with return.
        ctxt->redefinedBucket = bucket;
        ctxt->redefining = 1;
        for (; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            if (isXsd(child, "annotation")) continue;
            if (isXsd(child, "group")) {
                parseModelGroupDef(ctxt, schema, child);
                continue;
            }
            if (isXsd(child, "attributeGroup")) {
                parseAttributeGroupDef(ctxt, schema, child);
                continue;
            }
            if (isXsd(child, "simpleType")) {
                parseSimpleType(ctxt, schema, child, 1);
                continue;
            }
            if (isXsd(child, "complexType")) {
                parseComplexType(ctxt, schema, child, 1);
                continue;
            }
            // The first child that does not belong here ends the loop; the ones after it are not
            // parsed.
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(annotation | (simpleType | complexType | group | attributeGroup))*");
            result = XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED;
            break;
        }
        ctxt->redefinedBucket = nullptr;
        ctxt->redefining = 0;
    }
    return result;
}

void parseNotation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node) noexcept {
    xmlAttrPtr nameAttr = getUnqualifiedAttr(node, "name");
    const xmlChar *name =
        nameAttr != nullptr ? nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(nameAttr)) : nullptr;
    // A missing and an empty name are treated alike, and no notation is created.
    if (name == nullptr || *name == 0) {
        parserError(ctxt, node, XML_SCHEMAP_NOTATION_NO_NAME, "Notation has no name\n", nullptr,
                    nullptr);
        return;
    }
    xmlSchemaNotationPtr notation = addNotation(ctxt, schema, name, ctxt->targetNamespace, node);
    if (notation == nullptr) return;
    checkElementID(ctxt, node);
    xmlNodePtr child = node->children;
    while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
    if (isXsd(child, "annotation")) {
        // The annotation is kept with the notation, so a record is asked for here, unlike in an
        // import or include, where the annotation is just checked.
        notation->annotations = parseAnnotation(ctxt, child, 1);
        child = child->next;
        while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
}

void schemaAnnotation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node) noexcept {
    // The schema keeps its first annotation, and later ones are checked and dropped. Included
    // documents share the schema of their includer, so the first one counts across all of them.
    if (schema->annotations == nullptr)
        schema->annotations = parseAnnotation(ctxt, node, 1);
    else
        parseAnnotation(ctxt, node, 0);
}

// Must name the same elements as the chain of calls in parseSchemaDoc. An element listed here
// without a branch there would be skipped without a message.
bool isTopLevelComponent(xmlNodePtr node) noexcept {
    return isXsd(node, "complexType") || isXsd(node, "simpleType") || isXsd(node, "element") ||
           isXsd(node, "attribute") || isXsd(node, "attributeGroup") || isXsd(node, "group") ||
           isXsd(node, "notation");
}

}  // namespace

// Parses one document into the given schema. Several documents can share a schema, and they nest,
// so the bucket, document and flags are saved on entry and put back at the end. Returns 0 if no
// error was added, -1 on failure and otherwise the last error. parseNewDoc is the caller that
// provides a fresh context.
int parseSchemaDoc(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                   xmlSchemaBucket *bucket) noexcept {
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    xmlSchemaBucket *savedBucket = con->currentBucket;
    xmlDocPtr savedDoc = schema->doc;
    int savedFlags = schema->flags;
    int startErrors = ctxt->errorCount;
    // The defaults are per document; the flag telling that an included
    // document takes its includer's namespace is set by the includer for
    // this very document and must survive.
    schema->flags &= XML_SCHEMAS_INCLUDING_CONVERT_NS;
    // While this document is parsed, the schema points to it. An included document changes this
    // for its own time and puts it back, so the includer goes on with the right one.
    schema->doc = bucket->doc;
    ctxt->schema = schema;
    // Taken from the bucket and not from the attribute, because an includer may have lent its
    // namespace to this document.
    ctxt->targetNamespace = bucket->targetNamespace;
    con->currentBucket = bucket;
    if (xmlStrEqual(bucket->targetNamespace, kXsdNamespace)) ctxt->parsingSchemaForSchemas = 1;
    // Set before any child is read. Documents that include or import each other come back to this
    // bucket while it is still in work, and must find it marked.
    bucket->parsed = 1;

    int ret = 0;
    xmlNodePtr root = xmlDocGetRootElement(bucket->doc);
    if (root != nullptr) {
        // The loop runs once. It is there so that break leads to the code below that restores the
        // saved state; a return from inside would leave the construction pointing at this bucket.
        do {
            if (xmlAttrPtr attr = getUnqualifiedAttr(root, "id"); attr != nullptr) {
                if (checkID(ctxt, attr) == -1) {
                    ret = -1;
                    break;
                }
            }
            const xmlChar *value = nullptr;
            int r = pValAttr(ctxt, root, "targetNamespace", builtIn("anyURI"), &value);
            if (r == -1) {
                ret = -1;
                break;
            }
            // The value was invalid and has been reported. stop also ends the loop over the
            // includes further down.
            if (r != 0) ctxt->stop = XML_SCHEMAP_S4S_ATTR_INVALID_VALUE;
            // Only "qualified" sets a flag. "unqualified" is the default and shows in the flag
            // being absent, as it was cleared on entry.
            if (xmlAttrPtr attr = getUnqualifiedAttr(root, "elementFormDefault"); attr != nullptr) {
                value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
                if (xmlStrEqual(value, asXml("qualified")))
                    schema->flags |= XML_SCHEMAS_QUALIF_ELEM;
                else if (!xmlStrEqual(value, asXml("unqualified")))
                    valueError(ctxt, XML_SCHEMAP_ELEMFORMDEFAULT_VALUE,
                               reinterpret_cast<xmlNodePtr>(attr), nullptr,
                               "(qualified | unqualified)", value, nullptr, nullptr);
            }
            if (xmlAttrPtr attr = getUnqualifiedAttr(root, "attributeFormDefault");
                attr != nullptr) {
                value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
                if (xmlStrEqual(value, asXml("qualified")))
                    schema->flags |= XML_SCHEMAS_QUALIF_ATTR;
                else if (!xmlStrEqual(value, asXml("unqualified")))
                    valueError(ctxt, XML_SCHEMAP_ATTRFORMDEFAULT_VALUE,
                               reinterpret_cast<xmlNodePtr>(attr), nullptr,
                               "(qualified | unqualified)", value, nullptr, nullptr);
            }
            if (xmlAttrPtr attr = getUnqualifiedAttr(root, "finalDefault"); attr != nullptr) {
                value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
                // Substitution is passed as -1 because finalDefault does not allow it. The flags
                // were cleared of the defaults on entry, as readBlockFinal only adds bits.
                if (readBlockFinal(value, &schema->flags, XML_SCHEMAS_FINAL_DEFAULT_EXTENSION,
                                   XML_SCHEMAS_FINAL_DEFAULT_RESTRICTION, -1,
                                   XML_SCHEMAS_FINAL_DEFAULT_LIST,
                                   XML_SCHEMAS_FINAL_DEFAULT_UNION) != 0)
                    valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                               reinterpret_cast<xmlNodePtr>(attr), nullptr,
                               "(#all | List of (extension | restriction | list | union))", value,
                               nullptr, nullptr);
            }
            if (xmlAttrPtr attr = getUnqualifiedAttr(root, "blockDefault"); attr != nullptr) {
                value = nodeContent(ctxt, reinterpret_cast<xmlNodePtr>(attr));
                // blockDefault allows substitution, but neither list nor union.
                if (readBlockFinal(value, &schema->flags, XML_SCHEMAS_BLOCK_DEFAULT_EXTENSION,
                                   XML_SCHEMAS_BLOCK_DEFAULT_RESTRICTION,
                                   XML_SCHEMAS_BLOCK_DEFAULT_SUBSTITUTION, -1, -1) != 0)
                    valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                               reinterpret_cast<xmlNodePtr>(attr), nullptr,
                               "(#all | List of (extension | restriction | substitution))",
                               value, nullptr, nullptr);
            }
            // Errors on the root element end the document here, before further documents are
            // loaded or components are read with wrong defaults.
            if (ctxt->errorCount != startErrors && ctxt->lastError != 0) {
                ret = ctxt->lastError;
                break;
            }
            xmlNodePtr child = root->children;
            auto skipNonElements = [&]() {
                while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
            };
            skipNonElements();
            bool ended = false;
            // First part of the content: includes, imports, redefines and annotations. It ends at
            // the first other element. An include that comes after a component is met by the
            // second loop, which reports it as misplaced.
            while (child != nullptr &&
                   (isXsd(child, "include") || isXsd(child, "import") ||
                    isXsd(child, "redefine") || isXsd(child, "annotation"))) {
                if (isXsd(child, "annotation")) {
                    schemaAnnotation(ctxt, schema, child);
                } else {
                    // The count shows errors that the return value does not carry, such as those
                    // inside an included document or a document that imports itself.
                    int before = ctxt->errorCount;
                    int r2 = isXsd(child, "import")
                                 ? parseImport(ctxt, schema, child)
                                 : parseIncludeOrRedefine(ctxt, schema, child,
                                                          isXsd(child, "include") ? 2 : 3);
                    if (r2 == -1) {
                        ret = -1;
                        ended = true;
                        break;
                    }
                    // An error in a referenced document ends this one too, since its components
                    // could refer to things that are missing and cause further errors.
                    if (ctxt->stop != 0 || ctxt->errorCount != before) {
                        ret = ctxt->lastError;
                        ended = true;
                        break;
                    }
                }
                child = child->next;
                skipNonElements();
            }
            if (ended) break;
            // Second part: components, each with the annotations that follow it. Errors in one
            // component do not stop the loop, so a single run can report problems in several.
            while (child != nullptr) {
                if (isTopLevelComponent(child)) {
                    if (isXsd(child, "simpleType"))
                        parseSimpleType(ctxt, schema, child, 1);
                    else if (isXsd(child, "complexType"))
                        parseComplexType(ctxt, schema, child, 1);
                    else if (isXsd(child, "notation"))
                        parseNotation(ctxt, schema, child);
                    else if (isXsd(child, "element"))
                        parseElement(ctxt, schema, child, 1, nullptr);
                    else if (isXsd(child, "attribute"))
                        parseGlobalAttribute(ctxt, schema, child);
                    else if (isXsd(child, "group"))
                        parseModelGroupDef(ctxt, schema, child);
                    else if (isXsd(child, "attributeGroup"))
                        parseAttributeGroupDef(ctxt, schema, child);
                    child = child->next;
                    skipNonElements();
                    // Annotations after a component belong to the schema and not to the component.
                    // They are used up here, because the outer loop does not accept an annotation.
                    while (isXsd(child, "annotation")) {
                        schemaAnnotation(ctxt, schema, child);
                        child = child->next;
                        skipNonElements();
                    }
                } else {
                    // A misplaced element is reported and passed over, and parsing goes on with
                    // the next one.
                    contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, root, child, nullptr,
                                 "((include | import | redefine | annotation)*, (((simpleType | "
                                 "complexType | group | attributeGroup) | element | attribute | "
                                 "notation), annotation*)*)");
                    child = child->next;
                    skipNonElements();
                }
            }
        } while (false);
    }
    ctxt->currentType = nullptr;
    // Reached from each break above and also when the document has no root. The namespace in ctxt
    // is not put back, because each nested document has a context of its own.
    con->currentBucket = savedBucket;
    schema->doc = savedDoc;
    schema->flags = savedFlags;
    if (ret == -1) return -1;
    // The error count decides, not ret, because the component parsers above are called without
    // looking at their results.
    return ctxt->errorCount == startErrors ? 0 : ctxt->lastError;
}

// Parses a bucket's document in a context of its own, so that its target namespace, location and
// current type do not overwrite those of the document that refers to it. A null bucket is no
// error, but one that is parsed already or has no document is, so callers check both fields first.
// Just the error count and the last error flow back.
int parseNewDoc(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                xmlSchemaBucket *bucket) noexcept {
    if (bucket == nullptr) return 0;
    if (bucket->parsed) {
        internalError(ctxt, "xmlSchemaParseNewDoc", "reparsing a schema doc");
        return -1;
    }
    if (bucket->doc == nullptr) {
        internalError(ctxt, "xmlSchemaParseNewDoc", "parsing a schema doc, but there's no doc");
        return -1;
    }
    if (ctxt->construction == nullptr) {
        internalError(ctxt, "xmlSchemaParseNewDoc", "no constructor");
        return -1;
    }
    auto *tmp = static_cast<xmlSchemaParserCtxtPtr>(xmlMalloc(sizeof(xmlSchemaParserCtxt)));
    if (tmp == nullptr) {
        parserErrMemory(ctxt, "allocating schema parser context");
        return -1;
    }
    // Zeroed first, so that the context can be freed at any point while it is still being filled.
    std::memset(tmp, 0, sizeof(*tmp));
    tmp->contextKind = kParserContext;
    tmp->dict = ctxt->dict;
    // The context releases its dictionary when it is freed, so it needs a reference of its own.
    xmlDictReference(tmp->dict);
    tmp->prohibitions = itemListCreate();
    if (tmp->prohibitions == nullptr) {
        parserErrMemory(ctxt, "allocating schema parser context");
        xmlSchemaFreeParserCtxt(tmp);
        return -1;
    }
    // Shared, not copied: buckets, current bucket and nesting depth are common to all documents of
    // a construction.
    tmp->construction = ctxt->construction;
    tmp->location = bucket->location;
    tmp->schema = schema;
    // The same handlers are set, so errors in nested documents reach the user in the same way as
    // those in the main one.
    tmp->errorFunc = ctxt->errorFunc;
    tmp->warningFunc = ctxt->warningFunc;
    tmp->structuredErrorFunc = ctxt->structuredErrorFunc;
    tmp->errorData = ctxt->errorData;
    int ret = parseSchemaDoc(tmp, schema, bucket);
    ctxt->errorCount += tmp->errorCount;
    // Written only after an error, so a nested document without errors does not wipe out an
    // earlier error of the caller.
    if (ret != 0) ctxt->lastError = ret;
    // The construction still belongs to the outer context. It is detached first, so that freeing
    // this context cannot touch it.
    tmp->construction = nullptr;
    xmlSchemaFreeParserCtxt(tmp);
    return ret;
}

}  // namespace ostrel2::schemas
