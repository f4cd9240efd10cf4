// Lookups and name helpers shared by the validation files.
#include <cstdint>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/hash_internal.h"
#include "core/prelude_internal.h"
#include "tree/valid_internal.h"
#include "valid/validate_internal.h"

namespace ostrel2 {

namespace {
using ostrel2::asChars;

// Names are short: a plain loop beats a library search here.
bool hasColon(const xmlChar *s) noexcept {
    // Reads s without a null test; the callers in this file check the name first.
    for (; *s != 0; s++)
        if (*s == ':') return true;
    return false;
}

}  // namespace

// Takes the name already split, so a colon inside name would be treated as part of the local name.
// Gives null for a missing DTD, a missing element table or a missing name, which lets callers pass
// an absent subset.
xmlElementPtr validElementDescQ(xmlDtdPtr dtd, const xmlChar *name,
                                const xmlChar *prefix) noexcept {
    if (dtd == nullptr || dtd->elements == nullptr || name == nullptr) return nullptr;
    return static_cast<xmlElementPtr>(ostrel2::hash::lookupRemembered(
        static_cast<xmlHashTable *>(dtd->elements), name, prefix, nullptr));
}

// Takes the name as written. One with a colon goes to the library call, one without is looked up
// directly with a null prefix.
xmlElementPtr validElementDesc(xmlDtdPtr dtd, const xmlChar *name) noexcept {
    if (dtd == nullptr || dtd->elements == nullptr || name == nullptr) return nullptr;
    // A name without a colon has no prefix to split off.
    if (hasColon(name)) return xmlGetDtdElementDesc(dtd, name);
    return validElementDescQ(dtd, name, nullptr);
}

// The key order in the table is attribute name, attribute prefix, element name. The element is
// given as one string, with any prefix still in it, which is why callers build it with validQName.
xmlAttributePtr validAttrDescQ(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name,
                               const xmlChar *prefix) noexcept {
    if (dtd == nullptr || dtd->attributes == nullptr || name == nullptr) return nullptr;
    return static_cast<xmlAttributePtr>(ostrel2::hash::lookupRemembered(
        static_cast<xmlHashTable *>(dtd->attributes), name, prefix, elem));
}

// Only the attribute name is examined for a colon; the element name is passed on whole either way.
xmlAttributePtr validAttrDesc(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name) noexcept {
    if (dtd == nullptr || dtd->attributes == nullptr || name == nullptr) return nullptr;
    if (hasColon(name)) return xmlGetDtdAttrDesc(dtd, elem, name);
    return validAttrDescQ(dtd, elem, name, nullptr);
}

// Tries four lookups in order: prefixed name in the internal then the external subset, then the
// plain name in both. The flag behind extsubset is cleared at the start, so it is true only when
// the returned declaration came from the external subset.
xmlElementPtr validElemDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                            bool *extsubset) noexcept {
    if (extsubset != nullptr) *extsubset = false;
    if (ctxt == nullptr || doc == nullptr || elem == nullptr || elem->name == nullptr)
        return nullptr;
    xmlElementPtr decl = nullptr;
    bool ext = false;
    if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
        decl = validElementDescQ(doc->intSubset, elem->name, elem->ns->prefix);
        if (decl == nullptr && doc->extSubset != nullptr) {
            decl = validElementDescQ(doc->extSubset, elem->name, elem->ns->prefix);
            ext = decl != nullptr;
        }
    }
    if (decl == nullptr) {
        decl = validElementDesc(doc->intSubset, elem->name);
        if (decl == nullptr && doc->extSubset != nullptr) {
            decl = validElementDesc(doc->extSubset, elem->name);
            ext = decl != nullptr;
        }
    }
    // A placeholder left in the internal subset by an attribute list gives
    // way to a real declaration of the external subset.
    if (decl != nullptr && !ext && decl->etype == XML_ELEMENT_TYPE_UNDEFINED &&
        doc->extSubset != nullptr) {
        // The external search again prefers the prefixed name. If it finds nothing, or only
        // another placeholder, the internal placeholder is returned as the declaration.
        xmlElementPtr other = elem->ns != nullptr && elem->ns->prefix != nullptr
                                  ? validElementDescQ(doc->extSubset, elem->name,
                                                          elem->ns->prefix)
                                  : nullptr;
        if (other == nullptr) other = validElementDesc(doc->extSubset, elem->name);
        if (other != nullptr && other->etype != XML_ELEMENT_TYPE_UNDEFINED) {
            decl = other;
            ext = true;
        }
    }
    if (decl == nullptr) {
        validRaise(ctxt, elem, XML_DTD_UNKNOWN_ELEM, XML_ERR_ERROR, asChars(elem->name), nullptr,
                   nullptr, 0, "No declaration for element %s\n", asChars(elem->name));
        return nullptr;
    }
    if (extsubset != nullptr) *extsubset = ext;
    return decl;
}

// Returns one of three things: name itself when there is no prefix, buf when the result fits, or a
// new allocation. The result must be released through validFreeQName and not written to, since it
// may be the caller's own name. Null means a missing name or a failed allocation.
xmlChar *validQName(const xmlChar *name, const xmlChar *prefix, xmlChar *buf,
                    size_t room) noexcept {
    if (name == nullptr) return nullptr;
    if (prefix == nullptr) return const_cast<xmlChar *>(name);
    size_t lp = strlen(asChars(prefix));
    size_t ln = strlen(asChars(name));
    // Tests the sum before it is made, so that the length cannot wrap round to a small number and
    // pass the room test.
    if (lp > SIZE_MAX - ln - 2) return nullptr;
    // The 2 is for the colon and the terminator. "xs" and "int" need 2 + 3 + 2 = 7 bytes; with a
    // 50-byte buffer, up to 48 bytes of prefix and name avoid an allocation.
    size_t need = lp + ln + 2;
    xmlChar *out = buf;
    if (need > room) {
        out = static_cast<xmlChar *>(xmlMallocAtomic(need));
        if (out == nullptr) return nullptr;
    }
    memcpy(out, prefix, lp);
    out[lp] = ':';
    // Copies one byte more than the name's length to bring its terminator along.
    memcpy(out + lp + 1, name, ln + 1);
    return out;
}

void validFreeQName(xmlChar *q, const xmlChar *name, const xmlChar *buf) noexcept {
    // Must get the same name and buf as the validQName call, since comparing pointers is the only
    // way to tell an allocated result from a borrowed one.
    if (q != nullptr && q != name && q != buf) xmlFree(q);
}

// Compares a joined name with a split one without building a string. For "xs:int" against "xs" and
// "int", the first two bytes match, index 2 is the colon, and the rest is compared from index 3.
bool validQNameIs(const xmlChar *qname, const xmlChar *prefix, const xmlChar *name) noexcept {
    if (qname == nullptr || name == nullptr) return false;
    // Mixed models list many names: most differ from the first byte on.
    if (prefix == nullptr)
        return qname == name ||
               (qname[0] == name[0] && strcmp(asChars(qname), asChars(name)) == 0);
    // An empty prefix has no first byte to compare, so it skips this shortcut; the name must then
    // begin with the colon.
    if (prefix[0] != 0 && qname[0] != prefix[0]) return false;
    const size_t lp = strlen(asChars(prefix));
    // Reading qname[lp] stays inside the string, because the prefix comparison has shown that it
    // has at least lp bytes. The colon test keeps prefix "x" from matching "xs:int".
    if (strncmp(asChars(qname), asChars(prefix), lp) != 0 || qname[lp] != ':') return false;
    return strcmp(asChars(qname + lp + 1), asChars(name)) == 0;
}

namespace {

// Whether a listed name can be qname: an unprefixed one that differs in its
// first byte cannot, and most of a long list is passed over so.
inline bool mayBe(const xmlElementContent *c, const xmlChar *qname) noexcept {
    // May only rule out, never confirm. A prefixed entry or one without a name is let through, and
    // validQNameIs gives the final answer.
    return qname != nullptr &&
           (c->prefix != nullptr || c->name == nullptr || c->name[0] == qname[0]);
}

}  // namespace

// Walks the right-leaning choice chain. For (#PCDATA|a|b) and "b", the first link holds #PCDATA
// and is passed, the second holds a and does not match, and the bare b at the end decides with 1.
int validMixedAllows(xmlValidCtxtPtr ctxt, const xmlElementContent *model,
                     const xmlChar *qname) noexcept {
    const xmlElementContent *cur = model;
    while (cur != nullptr) {
        switch (cur->type) {
            case XML_ELEMENT_CONTENT_ELEMENT:
                return validQNameIs(qname, cur->prefix, cur->name) ? 1 : 0;
            case XML_ELEMENT_CONTENT_PCDATA:
                // A model of #PCDATA alone, or a chain that ends in it, allows no further element.
                return 0;
            case XML_ELEMENT_CONTENT_OR: {
                const xmlElementContent *first = cur->c1;
                if (first != nullptr && first->type == XML_ELEMENT_CONTENT_ELEMENT) {
                    if (mayBe(first, qname) && validQNameIs(qname, first->prefix, first->name))
                        return 1;
                } else if (first == nullptr || first->type != XML_ELEMENT_CONTENT_PCDATA) {
                    // A choice whose first branch is neither an element nor #PCDATA is no mixed
                    // model; it is reported as an internal error and allows nothing.
                    validRaise(ctxt, nullptr, XML_DTD_MIXED_CORRUPT, XML_ERR_ERROR, nullptr,
                               nullptr, nullptr, 0, "Internal: MIXED struct corrupted\n");
                    return 0;
                }
                cur = cur->c2;
                break;
            }
            default:
                validRaise(ctxt, nullptr, XML_DTD_MIXED_CORRUPT, XML_ERR_ERROR, nullptr, nullptr,
                           nullptr, 0, "Internal: MIXED struct corrupted\n");
                return 0;
        }
    }
    return 0;
}

}  // namespace ostrel2
