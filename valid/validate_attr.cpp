// Attribute values, namespace declarations and single declarations checked
// against the DTD; attribute-value normalisation.
#include <cstdint>
#include <cstring>

#include <ostrel2/entities.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/chars_internal.h"
#include "core/hash_internal.h"
#include "core/prelude_internal.h"
#include "tree/valid_internal.h"
#include "valid/validate_internal.h"

namespace {

using ostrel2::validHasSubset;
using ostrel2::validRaise;

using ostrel2::asChars;
using ostrel2::asXml;


// Checks attribute values, namespace declarations and single DTD declarations against a document's
// internal and external subsets. A value check first finds the declaration, trying the element's
// prefixed name before its plain one and the internal subset before the external, then tests
// syntax, fixed value, enumeration and references. A failed test sets the result to 0 but the
// later tests still run, so one call can raise several reports through validRaise. Validating an
// attribute also changes state: it stamps the attribute's type and enters IDs and references in
// the document. Normalisation makes a similar lookup and returns a collapsed copy.
bool old10(const xmlDoc *doc) { return doc != nullptr && (doc->properties & XML_DOC_OLD10) != 0; }

// ---- Value syntax, ASCII first ------------------------------------------------

// Name classes of the ASCII characters under each edition's rules: kStart
// may begin a name, kPart may continue one. NUL is neither, so every scan
// stops there.
constexpr unsigned char kStart = 1, kPart = 2;
// One table per edition, indexed by the byte itself. There are only 128 entries, so a byte of 0x80
// or more must never be used as an index; valueSyntaxOk runs allAscii first for that reason.
struct AsciiNameClasses {
    unsigned char fifth[128];
    unsigned char fourth[128];
};
// Evaluated at compile time from the same character predicates for each edition. A letter such as
// 'a' gets kStart | kPart = 3, while a digit or '-' gets kPart = 2, since it may continue a name
// but not begin one.
constexpr AsciiNameClasses makeAsciiNameClasses() {
    AsciiNameClasses t{};
    // Starting at 1 leaves entry 0 as the zero set by the initialiser, which is what makes the
    // scans end at the terminator without a separate test.
    for (std::uint32_t c = 1; c < 128; c++) {
        t.fifth[c] = static_cast<unsigned char>((ostrel2::chars::isNameStart(c) ? kStart : 0) |
                                                (ostrel2::chars::isNameChar(c) ? kPart : 0));
        t.fourth[c] =
            static_cast<unsigned char>((ostrel2::chars::isOldNameStart(c) ? kStart : 0) |
                                       (ostrel2::chars::isOldNameChar(c) ? kPart : 0));
    }
    return t;
}
constexpr AsciiNameClasses kAsciiNames = makeAsciiNameClasses();

// Reads up to the first byte with the high bit set. An empty string counts as ASCII, so it goes
// through the table scans and is refused there by the types that need at least one name or token.
bool allAscii(const xmlChar *s) {
    for (; *s != 0; s++)
        if (*s >= 0x80) return false;
    return true;
}

// The value scans of ostrel2::validAttributeValue over a value of ASCII
// characters only, where each byte is one character.
struct AsciiScan {
    // One of the two tables in kAsciiNames, chosen by the caller for the document's edition.
    const unsigned char *cls;
    // The cursor shared by the scans. name and nmtoken leave it on the first byte they did not
    // take, so a caller that wants a single name must also check that it stands on the terminator.
    const xmlChar *p;
    bool name() {
        // On failure the cursor has not moved. This also refuses the empty string, because the
        // terminator has class 0.
        if ((cls[*p] & kStart) == 0) return false;
        for (p++; (cls[*p] & kPart) != 0; p++) {}
        return true;
    }
    bool nmtoken() {
        // Unlike name, any name character may come first, so "1a" is accepted here and refused by
        // name.
        if ((cls[*p] & kPart) == 0) return false;
        while ((cls[*p] & kPart) != 0) p++;
        return true;
    }
    // Names separated by one or more 0x20 characters, with no space at either end. For "a b " the
    // scan takes a, then b, skips the last space and calls name on the terminator, which fails.
    bool names() {
        if (!name()) return false;
        while (*p == 0x20) {
            while (*p == 0x20) p++;
            if (!name()) return false;
        }
        // A name can also end at a byte that is neither a space nor a name character, such as a
        // tab or a comma; this refuses the value then.
        return *p == 0;
    }
    // More lenient than names: blanks before the first token and spaces after the last one are
    // accepted. " a b " passes, while "a\tb" fails, because only 0x20 separates tokens once the
    // first has been read.
    bool nmtokens() {
        while (ostrel2::validIsBlank(*p)) p++;
        if (!nmtoken()) return false;
        while (*p == 0x20) {
            while (*p == 0x20) p++;
            // Trailing spaces end the list here instead of asking for another token, which would
            // fail on the terminator.
            if (*p == 0) break;
            if (!nmtoken()) return false;
        }
        return *p == 0;
    }
};

// ostrel2::validAttributeValue's verdict; ASCII values skip the decoding.
bool valueSyntaxOk(xmlAttributeType type, const xmlChar *value, bool old10) {
    // A null value or one with a byte of 0x80 or more goes to the general check, which gets the
    // same type and edition flag. Both paths must give the same verdict, so a change in the rules
    // of one has to be made in the other.
    if (value == nullptr || !allAscii(value))
        return ostrel2::validAttributeValue(type, value, old10) != 0;
    AsciiScan s{old10 ? kAsciiNames.fourth : kAsciiNames.fifth, value};
    switch (ostrel2::rawValue(type)) {
        case XML_ATTRIBUTE_ENTITIES:
        case XML_ATTRIBUTE_IDREFS:
            return s.names();
        // Exactly one name: the scan must succeed and also have reached the end, so "a b" is
        // refused for these types.
        case XML_ATTRIBUTE_ENTITY:
        case XML_ATTRIBUTE_IDREF:
        case XML_ATTRIBUTE_ID:
        case XML_ATTRIBUTE_NOTATION:
            return s.name() && *s.p == 0;
        // An enumeration gets only a token list check here, so "a b" passes. Whether the value is
        // one of the listed ones is decided by inEnumeration in the callers.
        case XML_ATTRIBUTE_NMTOKENS:
        case XML_ATTRIBUTE_ENUMERATION:
            return s.nmtokens();
        case XML_ATTRIBUTE_NMTOKEN:
            return s.nmtoken() && *s.p == 0;
        // The remaining types, CDATA among them, put no limit on the characters at this stage.
        default:
            return true;
    }
}

// Under namespace processing (every tree but one parsed with the older
// element callbacks, which keep names as written) the names an ID, IDREF,
// ENTITY or NOTATION value gives are NCNames: true when value has a colon
// there.
bool namesNeedNoColon(const xmlDoc *doc, xmlAttributeType type, const xmlChar *value) {
    switch (type) {
        case XML_ATTRIBUTE_ID:
        case XML_ATTRIBUTE_IDREF:
        case XML_ATTRIBUTE_IDREFS:
        case XML_ATTRIBUTE_ENTITY:
        case XML_ATTRIBUTE_ENTITIES:
        case XML_ATTRIBUTE_NOTATION:
            break;
        // Token and enumeration values are not names in this sense, so a colon in them is left
        // alone.
        default:
            return false;
    }
    // Trees built with the older callbacks and HTML trees are exempt. A null document is not, so
    // its values are still searched for a colon.
    if (doc != nullptr && ((doc->parseFlags & XML_PARSE_SAX1) != 0 ||
                           (doc->properties & XML_DOC_HTML) != 0 ||
                           doc->type == XML_HTML_DOCUMENT_NODE))
        return false;
    // One search over the whole value is enough for the list types too, since a colon in any of
    // the names makes the value wrong. The syntax scan cannot find this, because a colon is an
    // ordinary name character in XML.
    return xmlStrchr(value, ':') != nullptr;
}

// The strings are handed over twice, once as separate values and once as the arguments of msg.
// Their order must therefore match the %s order in msg, and msg may take no other kind of
// argument; reports with a %d call validRaise directly.
void err(xmlValidCtxtPtr ctxt, void *node, int code, const char *msg, const xmlChar *s1,
         const xmlChar *s2 = nullptr, const xmlChar *s3 = nullptr) {
    validRaise(ctxt, node, code, XML_ERR_ERROR, asChars(s1), asChars(s2), asChars(s3), 0, msg, asChars(s1), asChars(s2), asChars(s3));
}

// Compares whole strings exactly, so spaces or case differences make a value miss. An empty list
// holds nothing and gives false.
bool inEnumeration(const xmlEnumeration *e, const xmlChar *value) {
    for (; e != nullptr; e = e->next)
        if (xmlStrEqual(e->name, value)) return true;
    return false;
}

// The internal subset wins when both declare the name; the external one is asked only after a
// miss.
xmlNotationPtr findNotation(xmlDocPtr doc, const xmlChar *name) {
    xmlNotationPtr n = xmlGetDtdNotationDesc(doc->intSubset, name);
    if (n == nullptr && doc->extSubset != nullptr) n = xmlGetDtdNotationDesc(doc->extSubset, name);
    return n;
}

// The declaration of an attribute of elem for normalisation: under the
// qualified element name first, then the plain one; internal subset first.
xmlAttributePtr normDecl(xmlDocPtr doc, xmlNodePtr elem, const xmlChar *name, bool *ext) {
    *ext = false;
    xmlAttributePtr decl = nullptr;
    if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
        xmlChar local[50];
        // The buffer holds prefix, colon, name and terminator up to 50 bytes. A longer name is
        // allocated, which is why validFreeQName must follow before the buffer goes out of scope.
        xmlChar *full = ostrel2::validQName(elem->name, elem->ns->prefix, local, sizeof(local));
        if (full == nullptr) return nullptr;
        decl = xmlGetDtdAttrDesc(doc->intSubset, full, name);
        if (decl == nullptr && doc->extSubset != nullptr) {
            decl = xmlGetDtdAttrDesc(doc->extSubset, full, name);
            *ext = decl != nullptr;
        }
        ostrel2::validFreeQName(full, elem->name, local);
    }
    // Also reached when the prefixed name had no declaration in either subset, so a DTD that
    // declares the element without its prefix still applies. The ext flag is still false here and
    // becomes true only if the external subset supplies the answer.
    if (decl == nullptr) {
        decl = xmlGetDtdAttrDesc(doc->intSubset, elem->name, name);
        if (decl == nullptr && doc->extSubset != nullptr) {
            decl = xmlGetDtdAttrDesc(doc->extSubset, elem->name, name);
            *ext = decl != nullptr;
        }
    }
    return decl;
}

// The declaration of an attribute (or, with nsPrefix "xmlns" or a NULL
// attribute namespace, a namespace declaration) of an element named name.
xmlAttributePtr attrDeclUnder(xmlDocPtr doc, const xmlChar *elemName, const xmlChar *attrName,
                              const xmlNs *attrNs) {
    xmlAttributePtr decl;
    // With a namespace, name and prefix are looked up as two separate keys. Without one, the
    // attribute name may itself hold a colon, and validAttrDesc deals with splitting it.
    if (attrNs != nullptr) {
        decl = ostrel2::validAttrDescQ(doc->intSubset, elemName, attrName, attrNs->prefix);
        if (decl == nullptr && doc->extSubset != nullptr)
            decl = ostrel2::validAttrDescQ(doc->extSubset, elemName, attrName, attrNs->prefix);
    } else {
        decl = ostrel2::validAttrDesc(doc->intSubset, elemName, attrName);
        if (decl == nullptr && doc->extSubset != nullptr)
            decl = ostrel2::validAttrDesc(doc->extSubset, elemName, attrName);
    }
    return decl;
}

// The check of one reference of an ENTITY or ENTITIES value.
int entityReference(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *name,
                    const xmlChar *token, bool plural) {
    xmlEntityPtr ent = xmlGetDocEntity(doc, token);
    // A standalone document may still name an entity of its external
    // subset; from here on the external subset is consulted.
    if (ent == nullptr && doc->standalone == 1) {
        doc->standalone = 0;
        ent = xmlGetDocEntity(doc, token);
    }
    if (ent == nullptr) {
        err(ctxt, doc, XML_DTD_UNKNOWN_ENTITY,
            plural ? "ENTITIES attribute %s reference an unknown entity \"%s\"\n"
                   : "ENTITY attribute %s reference an unknown entity \"%s\"\n",
            name, token);
        return 0;
    }
    // Only unparsed entities may be named by these attribute types; a parsed or internal entity
    // that exists is still an error, with its own code.
    if (ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
        err(ctxt, doc, XML_DTD_ENTITY_TYPE,
            plural ? "ENTITIES attribute %s reference an entity \"%s\" of wrong type\n"
                   : "ENTITY attribute %s reference an entity \"%s\" of wrong type\n",
            name, token);
        return 0;
    }
    return 1;
}

// Counts the ID attributes declared for the element named elem in dtd:
// through its declaration's list when it is declared there, else by a scan
// of the DTD's attribute table.
struct IdCount {
    // Borrowed from the caller for the length of the scan; nothing here frees it.
    const xmlChar *elem;
    int count;
};

// Called by the hash scan for each entry of the DTD's attribute table. That table covers all
// elements of the DTD, hence the comparison of the element name next to the type test.
void countIdEntry(void *payload, void *data, const xmlChar *, const xmlChar *,
                  const xmlChar *) {
    auto *a = static_cast<xmlAttributePtr>(payload);
    auto *c = static_cast<IdCount *>(data);
    if (a->atype == XML_ATTRIBUTE_ID && xmlStrEqual(a->elem, c->elem)) c->count++;
}

// Gives the number of ID attributes of one element in one subset. With scanTable false, an element
// that has no declaration in this subset counts as 0 even if attributes are declared for it there.
int countIds(xmlDtdPtr dtd, const xmlChar *elem, bool scanTable) {
    xmlElementPtr decl = xmlGetDtdElementDesc(dtd, elem);
    if (decl != nullptr) {
        int n = 0;
        // The nexth links chain the attributes of one element, so no name comparison is needed on
        // this path.
        for (xmlAttributePtr a = decl->attributes; a != nullptr; a = a->nexth)
            if (a->atype == XML_ATTRIBUTE_ID) n++;
        return n;
    }
    if (!scanTable || dtd->attributes == nullptr) return 0;
    IdCount c{elem, 0};
    xmlHashScanFull(static_cast<xmlHashTablePtr>(dtd->attributes), countIdEntry, &c);
    return c.count;
}

// Both parts must agree: "a:x" and "b:x" are different names, and so are "x" and "a:x".
bool sameName(const xmlElementContent *a, const xmlChar *name, const xmlChar *prefix) {
    return xmlStrEqual(a->name, name) && xmlStrEqual(a->prefix, prefix);
}

// The last flag only picks the wording: "references of" for a match with the final name of the
// chain, "references to" for a match with an earlier one. Code and result are the same for both.
void reportDuplicate(xmlValidCtxtPtr ctxt, xmlElementPtr elem, const xmlChar *name,
                     const xmlChar *prefix, bool last) {
    if (prefix == nullptr)
        err(ctxt, elem, XML_DTD_CONTENT_ERROR,
            last ? "Definition of %s has duplicate references of %s\n"
                 : "Definition of %s has duplicate references to %s\n",
            elem->name, name);
    else
        err(ctxt, elem, XML_DTD_CONTENT_ERROR,
            last ? "Definition of %s has duplicate references of %s:%s\n"
                 : "Definition of %s has duplicate references to %s:%s\n",
            elem->name, prefix, name);
}

}  // namespace

namespace ostrel2 {

// The declaration lookup of xmlValidateOneAttribute without its reports. Null can mean missing
// input, no declaration or a failed allocation of the qualified name, and the caller cannot tell
// these apart.
xmlAttributePtr validAttrDecl(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) noexcept {
    if (doc == nullptr || elem == nullptr || elem->name == nullptr || attr == nullptr ||
        attr->name == nullptr)
        return nullptr;
    xmlAttributePtr decl = nullptr;
    if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
        xmlChar local[50];
        xmlChar *full = validQName(elem->name, elem->ns->prefix, local, sizeof(local));
        if (full == nullptr) return nullptr;
        decl = attrDeclUnder(doc, full, attr->name, attr->ns);
        validFreeQName(full, elem->name, local);
    }
    // The plain element name is tried only when the prefixed one gave nothing, so a declaration
    // under the prefixed name takes precedence over both subsets' plain ones.
    if (decl == nullptr) decl = attrDeclUnder(doc, elem->name, attr->name, attr->ns);
    return decl;
}

// Checks only what can be settled from the declarations: entity and notation names. Other types
// give 1; ID references in particular are recorded by xmlAddRef in xmlValidateOneAttribute and not
// resolved here.
int validReferences(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *name,
                    xmlAttributeType type, const xmlChar *value) noexcept {
    if (doc == nullptr || name == nullptr || value == nullptr) return 0;
    switch (type) {
        case XML_ATTRIBUTE_ENTITY:
            return entityReference(ctxt, doc, name, value, false);
        case XML_ATTRIBUTE_ENTITIES: {
            // The split writes terminators into the string, so it works on a private copy and
            // leaves the caller's value untouched.
            xmlChar *copy = xmlStrdup(value);
            if (copy == nullptr) {
                validMemory(ctxt, "ENTITIES split");
                return 0;
            }
            int ret = 1;
            xmlChar *cur = copy;
            // For "a b" the first pass ends the token at index 1, checks "a", puts the space back
            // and continues from it; the second checks "b" and stops at the terminator. A value of
            // blanks alone has no token and gives 1.
            while (*cur != 0) {
                while (validIsBlank(*cur)) cur++;
                if (*cur == 0) break;
                xmlChar *end = cur;
                while (*end != 0 && !validIsBlank(*end)) end++;
                xmlChar save = *end;
                *end = 0;
                // A bad token does not end the loop, so each unknown or wrongly typed entity in
                // the list gets its own report.
                if (!entityReference(ctxt, doc, name, cur, true)) ret = 0;
                *end = save;
                // This works because the byte at end has been put back: it is either a blank,
                // skipped on the next pass, or the real terminator, which ends the loop.
                cur = end;
            }
            xmlFree(copy);
            return ret;
        }
        case XML_ATTRIBUTE_NOTATION:
            if (findNotation(doc, value) == nullptr) {
                err(ctxt, doc, XML_DTD_UNKNOWN_NOTATION,
                    "NOTATION attribute %s reference an unknown notation \"%s\"\n", name, value);
                return 0;
            }
            return 1;
        default:
            return 1;
    }
}

namespace {

// The value of a declared, non-CDATA attribute with its spaces normalized,
// or NULL. With standalone, a standalone document whose value changed by an
// external declaration is reported.
xmlChar *normalizeDeclaredValue(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                const xmlChar *name, const xmlChar *value, bool standalone) {
    if (doc == nullptr || elem == nullptr || elem->name == nullptr || name == nullptr ||
        value == nullptr)
        return nullptr;
    bool ext = false;
    xmlAttributePtr decl = normDecl(doc, elem, name, &ext);
    // Null here means that the value stands as it is, since CDATA and undeclared attributes are
    // not collapsed. The same null is returned for missing input and failed allocation.
    if (decl == nullptr || decl->atype == XML_ATTRIBUTE_CDATA) return nullptr;
    // The result belongs to the caller, who must free it. It is returned even when collapsing
    // changed nothing.
    xmlChar *copy = xmlStrdup(value);
    if (copy == nullptr) {
        validMemory(ctxt, "normalizing attribute value");
        return nullptr;
    }
    ostrel2::collapseAttrSpaces(copy);
    // All four conditions are needed: a standalone document may take its type from the external
    // subset as long as the value comes out the same. "a  b" collapses to "a b" and is reported,
    // "a b" is not.
    if (standalone && doc->standalone == 1 && ext && !xmlStrEqual(value, copy)) {
        err(ctxt, elem, XML_DTD_NOT_STANDALONE,
            "standalone: %s on %s value had to be normalized based on external subset "
            "declaration\n",
            name, elem->name);
        if (ctxt != nullptr) ctxt->valid = 0;
    }
    return copy;
}

}  // namespace

}  // namespace ostrel2

extern "C" {

// Reports a standalone violation through the context, and clears the context's valid flag when
// there is one.
xmlChar *xmlValidCtxtNormalizeAttributeValue(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                             xmlNodePtr elem, const xmlChar *name,
                                             const xmlChar *value) {
    return ostrel2::normalizeDeclaredValue(ctxt, doc, elem, name, value, true);
}

// With no context and the standalone test switched off, this gives the same collapsed value but
// never reports a standalone violation.
xmlChar *xmlValidNormalizeAttributeValue(xmlDocPtr doc, xmlNodePtr elem, const xmlChar *name,
                                         const xmlChar *value) {
    return ostrel2::normalizeDeclaredValue(nullptr, doc, elem, name, value, false);
}

// Returns 0 for a document without a subset but 1 for a null declaration, so a caller must not
// read 1 as proof that something was checked.
int xmlValidateAttributeDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlAttributePtr attr) {
    if (!validHasSubset(doc)) return 0;
    if (attr == nullptr) return 1;
    int ret = 1;
    if (attr->defaultValue != nullptr &&
        !ostrel2::validAttributeValue(attr->atype, attr->defaultValue, old10(doc))) {
        err(ctxt, attr, XML_DTD_ATTRIBUTE_DEFAULT,
            "Syntax of default value for attribute %s of %s is not valid\n", attr->name,
            attr->elem);
        ret = 0;
    }
    if (attr->atype == XML_ATTRIBUTE_ID) {
        // An ID has to be unique in the document, so a default or fixed value, which would repeat
        // on each element, makes the declaration invalid.
        if (attr->def != XML_ATTRIBUTE_IMPLIED && attr->def != XML_ATTRIBUTE_REQUIRED) {
            err(ctxt, attr, XML_DTD_ID_FIXED,
                "ID attribute %s of %s is not valid must be #IMPLIED or #REQUIRED\n",
                attr->name, attr->elem);
            ret = 0;
        }
        // Several ID attributes for one element are reported, but do not
        // make the declaration itself invalid.
        int internal = doc->intSubset != nullptr ? countIds(doc->intSubset, attr->elem, true) : 0;
        if (internal > 1) {
            validRaise(ctxt, attr, XML_DTD_ID_SUBSET, XML_ERR_ERROR, asChars(attr->elem),
                       asChars(attr->name), nullptr, internal,
                       "Element %s has %d ID attribute defined in the internal subset : %s\n",
                       asChars(attr->elem), internal, asChars(attr->name));
        } else if (doc->extSubset != nullptr) {
            // Without the table scan, external attributes count only if the element itself is
            // declared in the external subset.
            int external = countIds(doc->extSubset, attr->elem, false);
            if (external > 1)
                validRaise(ctxt, attr, XML_DTD_ID_SUBSET, XML_ERR_ERROR, asChars(attr->elem),
                           asChars(attr->name), nullptr, external,
                           "Element %s has %d ID attribute defined in the external subset : %s\n",
                           asChars(attr->elem), external, asChars(attr->name));
            else if (internal + external > 1)
                err(ctxt, attr, XML_DTD_ID_SUBSET,
                    "Element %s has ID attributes defined in the internal and external subset "
                    ": %s\n",
                    attr->elem, attr->name);
        }
    }
    // The list is present for enumerated types; a default outside it fails even if its syntax
    // passed above.
    if (attr->defaultValue != nullptr && attr->tree != nullptr &&
        !inEnumeration(attr->tree, attr->defaultValue)) {
        err(ctxt, attr, XML_DTD_ATTRIBUTE_VALUE,
            "Default value \"%s\" for attribute %s of %s is not among the enumerated set\n",
            attr->defaultValue, attr->name, attr->elem);
        ret = 0;
    }
    return ret;
}

// Looks for repeated names in a mixed model and for a second declaration of the element. Neither
// test ends the function early, so both kinds of error can come from one call.
int xmlValidateElementDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlElementPtr elem) {
    if (!validHasSubset(doc)) return 0;
    if (elem == nullptr) return 1;
    int ret = 1;
    if (elem->etype == XML_ELEMENT_TYPE_MIXED) {
        // Each name of the choice chain against every later one.
        for (const xmlElementContent *cur = elem->content;
             cur != nullptr && cur->type == XML_ELEMENT_CONTENT_OR; cur = cur->c2) {
            const xmlElementContent *first = cur->c1;
            if (first == nullptr) break;
            // This passes over the leading #PCDATA entry; the loop still moves on to c2.
            if (first->type != XML_ELEMENT_CONTENT_ELEMENT) continue;
            // The chain leans to the right, with a bare element as its last link. In
            // (#PCDATA|a|a|a) the first a matches the second and the third, and the second matches
            // the third, which gives three reports.
            for (const xmlElementContent *next = cur->c2; next != nullptr; next = next->c2) {
                if (next->type == XML_ELEMENT_CONTENT_ELEMENT) {
                    if (sameName(next, first->name, first->prefix)) {
                        reportDuplicate(ctxt, elem, first->name, first->prefix, true);
                        ret = 0;
                    }
                    // A bare element is the end of the chain, so there is nothing further to
                    // compare.
                    break;
                }
                if (next->type != XML_ELEMENT_CONTENT_OR || next->c1 == nullptr ||
                    next->c1->type != XML_ELEMENT_CONTENT_ELEMENT)
                    break;
                if (sameName(next->c1, first->name, first->prefix)) {
                    reportDuplicate(ctxt, elem, first->name, first->prefix, false);
                    ret = 0;
                }
            }
        }
    }
    // The same name declared again in either subset.
    xmlDtdPtr subsets[2] = {doc->intSubset, doc->extSubset};
    for (xmlDtdPtr dtd : subsets) {
        if (dtd == nullptr) continue;
        // The lookup can return elem itself, which is no redefinition, hence the pointer
        // comparison. An entry of undefined type is only a placeholder and does not count either.
        xmlElementPtr other = xmlGetDtdQElementDesc(dtd, elem->name, elem->prefix);
        if (other != nullptr && other != elem && other->etype != XML_ELEMENT_TYPE_UNDEFINED) {
            err(ctxt, elem, XML_DTD_ELEM_REDEFINED, "Redefinition of element %s\n", elem->name);
            ret = 0;
        }
    }
    return ret;
}

int xmlValidateNotationDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNotationPtr nota) {
    (void)ctxt;
    (void)doc;
    (void)nota;
    // Notation declarations have nothing checked here, and the answer does not depend on the
    // arguments.
    return 1;
}

// Answers -1 for missing arguments, 1 for a declared notation and 0 for an undeclared one. The 0
// needs a context: without one, an undeclared name also gives 1.
int xmlValidateNotationUse(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *notationName) {
    if (doc == nullptr || notationName == nullptr) return -1;
    if (findNotation(doc, notationName) != nullptr) return 1;
    if (ctxt == nullptr) return 1;
    err(ctxt, doc, XML_DTD_UNKNOWN_NOTATION, "NOTATION %s is not declared\n", notationName);
    return 0;
}

// Validates one attribute and has lasting effects even when it returns 0: the declared type is
// written to the attribute, and its ID or references may have been entered in the document. A
// missing declaration is reported and returns before any of this happens.
int xmlValidateOneAttribute(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                            xmlAttrPtr attr, const xmlChar *value) {
    if (!validHasSubset(doc) || elem == nullptr || elem->name == nullptr || attr == nullptr ||
        attr->name == nullptr)
        return 0;
    xmlAttributePtr decl = nullptr;
    if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
        xmlChar local[50];
        xmlChar *full = ostrel2::validQName(elem->name, elem->ns->prefix, local, sizeof(local));
        if (full == nullptr) {
            ostrel2::validMemory(ctxt, "Validating attribute");
            return 0;
        }
        decl = attrDeclUnder(doc, full, attr->name, attr->ns);
        ostrel2::validFreeQName(full, elem->name, local);
    }
    if (decl == nullptr) decl = attrDeclUnder(doc, elem->name, attr->name, attr->ns);
    if (decl == nullptr) {
        err(ctxt, elem, XML_DTD_UNKNOWN_ATTRIBUTE, "No declaration for attribute %s of element %s\n",
            attr->name, elem->name);
        return 0;
    }
    // Only an attribute marked ID can be in the ID table already.
    const bool markedId = attr->atype == XML_ATTRIBUTE_ID;
    attr->atype = decl->atype;
    // From here on a missing value is treated as empty, so the comparisons and lookups below need
    // no null test.
    if (value == nullptr) value = asXml("");
    // The ID and reference tables of a large document are read at random:
    // their bucket for this value loads while the value's syntax is checked.
    if (decl->atype == XML_ATTRIBUTE_ID && doc->ids != nullptr)
        ostrel2::hash::prefetch(static_cast<xmlHashTablePtr>(doc->ids), value, nullptr, nullptr);
    else if ((decl->atype == XML_ATTRIBUTE_IDREF || decl->atype == XML_ATTRIBUTE_IDREFS) &&
             doc->refs != nullptr)
        ostrel2::hash::prefetch(static_cast<xmlHashTablePtr>(doc->refs), value, nullptr, nullptr);

    int ret = 1;
    // The colon search runs only if the syntax passed, so a value wrong in both ways raises a
    // single report.
    if (!valueSyntaxOk(decl->atype, value, old10(doc)) ||
        namesNeedNoColon(doc, decl->atype, value)) {
        err(ctxt, elem, XML_DTD_ATTRIBUTE_VALUE, "Syntax of value for attribute %s of %s is not valid\n",
            attr->name, elem->name);
        ret = 0;
    }
    if (decl->def == XML_ATTRIBUTE_FIXED && !xmlStrEqual(value, decl->defaultValue)) {
        err(ctxt, elem, XML_DTD_ATTRIBUTE_DEFAULT,
            "Value for attribute %s of %s is different from default \"%s\"\n", attr->name,
            elem->name, decl->defaultValue);
        ret = 0;
    }
    // An attribute that already carries its ID (the tree registers declared
    // IDs as attributes are made) is no duplicate of itself. The table may
    // also answer with the document for entries of the streaming reader,
    // which are never this attribute.
    if (decl->atype == XML_ATTRIBUTE_ID && (!markedId || xmlGetID(doc, value) != attr) &&
        xmlAddID(ctxt, doc, value, attr) == nullptr)
        ret = 0;
    // References are recorded even when the syntax test failed. An IDREFS value is handed over
    // whole, not split into names here.
    if ((decl->atype == XML_ATTRIBUTE_IDREF || decl->atype == XML_ATTRIBUTE_IDREFS) &&
        xmlAddRef(ctxt, doc, value, attr) == nullptr)
        ret = 0;
    // Being declared and being listed for this attribute are separate demands. A value that fails
    // both is reported twice, under different codes.
    if (decl->atype == XML_ATTRIBUTE_NOTATION) {
        if (findNotation(doc, value) == nullptr) {
            err(ctxt, elem, XML_DTD_UNKNOWN_NOTATION,
                "Value \"%s\" for attribute %s of %s is not a declared Notation\n", value,
                attr->name, elem->name);
            ret = 0;
        }
        if (!inEnumeration(decl->tree, value)) {
            err(ctxt, elem, XML_DTD_NOTATION_VALUE,
                "Value \"%s\" for attribute %s of %s is not among the enumerated notations\n",
                value, attr->name, elem->name);
            ret = 0;
        }
    }
    if (decl->atype == XML_ATTRIBUTE_ENUMERATION && !inEnumeration(decl->tree, value)) {
        err(ctxt, elem, XML_DTD_ATTRIBUTE_VALUE,
            "Value \"%s\" for attribute %s of %s is not among the enumerated set\n", value,
            attr->name, elem->name);
        ret = 0;
    }
    // The same comparison as the earlier fixed-value test, reported under another code and text,
    // so a wrong fixed value raises both reports.
    if (decl->def == XML_ATTRIBUTE_FIXED && !xmlStrEqual(decl->defaultValue, value)) {
        err(ctxt, elem, XML_DTD_ATTRIBUTE_VALUE, "Value for attribute %s of %s must be \"%s\"\n",
            attr->name, elem->name, decl->defaultValue);
        ret = 0;
    }
    // For a NOTATION value this looks the notation up once more and raises its own report, placed
    // on the document instead of the element.
    if (!ostrel2::validReferences(ctxt, doc, attr->name, decl->atype, value)) ret = 0;
    return ret;
}

// The namespace counterpart of xmlValidateOneAttribute. The prefix argument is that of the
// element, not of the declaration, and the text tested is value, not ns->href, which only has to
// be present. No ID or reference is registered here.
int xmlValidateOneNamespace(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                            const xmlChar *prefix, xmlNsPtr ns, const xmlChar *value) {
    if (!validHasSubset(doc) || elem == nullptr || elem->name == nullptr || ns == nullptr ||
        ns->href == nullptr)
        return 0;
    // "xmlns" for the default namespace, else the prefix under "xmlns".
    xmlNs xmlnsPrefix{};
    xmlnsPrefix.prefix = asXml("xmlns");
    const xmlChar *attrName = ns->prefix != nullptr ? ns->prefix : asXml("xmlns");
    const xmlNs *attrNs = ns->prefix != nullptr ? &xmlnsPrefix : nullptr;
    xmlAttributePtr decl = nullptr;
    if (prefix != nullptr) {
        xmlChar local[50];
        xmlChar *full = ostrel2::validQName(elem->name, prefix, local, sizeof(local));
        if (full == nullptr) {
            ostrel2::validMemory(ctxt, "Validating namespace");
            return 0;
        }
        decl = attrDeclUnder(doc, full, attrName, attrNs);
        ostrel2::validFreeQName(full, elem->name, local);
    }
    if (decl == nullptr) decl = attrDeclUnder(doc, elem->name, attrName, attrNs);
    const xmlChar *p = ns->prefix;
    if (decl == nullptr) {
        if (p != nullptr)
            err(ctxt, elem, XML_DTD_UNKNOWN_ATTRIBUTE,
                "No declaration for attribute xmlns:%s of element %s\n", p, elem->name);
        else
            err(ctxt, elem, XML_DTD_UNKNOWN_ATTRIBUTE,
                "No declaration for attribute xmlns of element %s\n", elem->name);
        return 0;
    }
    if (value == nullptr) value = asXml("");

    // Each report in its two forms: with the declared prefix first, or for
    // the default namespace without it.
    auto report = [&](int code, const char *withPrefix, const char *withoutPrefix,
                      const xmlChar *a, const xmlChar *b) {
        // The two texts differ by one %s, so p must be left out of the arguments altogether in the
        // second form; passing it as null would shift the others.
        if (p != nullptr)
            err(ctxt, elem, code, withPrefix, p, a, b);
        else
            err(ctxt, elem, code, withoutPrefix, a, b);
    };
    auto reportValue = [&](int code, const char *withPrefix, const char *withoutPrefix) {
        // The value comes first in these texts.
        if (p != nullptr)
            err(ctxt, elem, code, withPrefix, value, p, elem->name);
        else
            err(ctxt, elem, code, withoutPrefix, value, elem->name);
    };

    int ret = 1;
    // Calls the general check directly, so the colon rule that attributes get does not apply to
    // these values.
    if (!ostrel2::validAttributeValue(decl->atype, value, old10(doc))) {
        report(XML_DTD_INVALID_DEFAULT, "Syntax of value for attribute xmlns:%s of %s is not valid\n",
               "Syntax of value for attribute xmlns of %s is not valid\n", elem->name, nullptr);
        ret = 0;
    }
    if (decl->def == XML_ATTRIBUTE_FIXED && !xmlStrEqual(value, decl->defaultValue)) {
        report(XML_DTD_ATTRIBUTE_DEFAULT,
               "Value for attribute xmlns:%s of %s is different from default \"%s\"\n",
               "Value for attribute xmlns of %s is different from default \"%s\"\n", elem->name,
               decl->defaultValue);
        ret = 0;
    }
    if (decl->atype == XML_ATTRIBUTE_NOTATION) {
        if (findNotation(doc, value) == nullptr) {
            reportValue(XML_DTD_UNKNOWN_NOTATION,
                        "Value \"%s\" for attribute xmlns:%s of %s is not a declared Notation\n",
                        "Value \"%s\" for attribute xmlns of %s is not a declared Notation\n");
            ret = 0;
        }
        if (!inEnumeration(decl->tree, value)) {
            reportValue(
                XML_DTD_NOTATION_VALUE,
                "Value \"%s\" for attribute xmlns:%s of %s is not among the enumerated notations\n",
                "Value \"%s\" for attribute xmlns of %s is not among the enumerated notations\n");
            ret = 0;
        }
    }
    if (decl->atype == XML_ATTRIBUTE_ENUMERATION && !inEnumeration(decl->tree, value)) {
        reportValue(XML_DTD_ATTRIBUTE_VALUE,
                    "Value \"%s\" for attribute xmlns:%s of %s is not among the enumerated set\n",
                    "Value \"%s\" for attribute xmlns of %s is not among the enumerated set\n");
        ret = 0;
    }
    if (decl->def == XML_ATTRIBUTE_FIXED && !xmlStrEqual(decl->defaultValue, value)) {
        report(XML_DTD_ELEM_NAMESPACE, "Value for attribute xmlns:%s of %s must be \"%s\"\n",
               "Value for attribute xmlns of %s must be \"%s\"\n", elem->name, decl->defaultValue);
        ret = 0;
    }
    // Names the attribute by its prefix alone, or "xmlns" for the default namespace, so the report
    // for xmlns:a speaks of "a".
    if (!ostrel2::validReferences(ctxt, doc, p != nullptr ? p : asXml("xmlns"), decl->atype, value))
        ret = 0;
    return ret;
}

}  // extern "C"

// Strips spaces at both ends and reduces inner runs to one, in place. Only 0x20 counts; tabs and
// line breaks are copied. The write position never passes the read position, so no second buffer
// is needed. "  a   b " becomes "a b".
void ostrel2::collapseAttrSpaces(xmlChar *s) noexcept {
    if (s == nullptr) return;
    xmlChar *src = s;
    xmlChar *dst = s;
    while (*src == 0x20) src++;
    while (*src != 0) {
        if (*src == 0x20) {
            while (*src == 0x20) src++;
            // The space is written only when something follows the run, which is how trailing
            // spaces disappear.
            if (*src != 0) *dst++ = 0x20;
        } else {
            *dst++ = *src++;
        }
    }
    *dst = 0;
}
