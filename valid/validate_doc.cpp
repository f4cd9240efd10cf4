// Element, subtree and document validation, the final checks that need the
// whole DTD or the whole document, and the editing helpers. Trees and
// content models are walked without recursion.
#include <cstdint>
#include <cstring>

#include <ostrel2/entities.h>
#include <ostrel2/hash.h>
#include <ostrel2/list.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>

#include "core/hash_internal.h"
#include "core/prelude_internal.h"
#include "regexp/model_internal.h"
#include "tree/valid_internal.h"
#include "valid/validate_internal.h"

namespace {

using ostrel2::validHasSubset;
using ostrel2::validRaise;

using ostrel2::asChars;
using ostrel2::asXml;


// Each string travels twice: once in the structured fields of the report and once as an argument
// of the format. A msg may therefore use at most three %s, in the order s1, s2, s3; strings left
// at null must not be named by it.
void err(xmlValidCtxtPtr ctxt, void *node, int code, const char *msg,
         const xmlChar *s1 = nullptr, const xmlChar *s2 = nullptr, const xmlChar *s3 = nullptr) {
    validRaise(ctxt, node, code, XML_ERR_ERROR, asChars(s1), asChars(s2), asChars(s3), 0, msg, asChars(s1), asChars(s2), asChars(s3));
}

// Same layout as err at warning level. The callers leave their result alone after a warning, so a
// document that only draws warnings still validates.
void warn(xmlValidCtxtPtr ctxt, void *node, int code, const char *msg, const xmlChar *s1,
          const xmlChar *s2, const xmlChar *s3) {
    validRaise(ctxt, node, code, XML_ERR_WARNING, asChars(s1), asChars(s2), asChars(s3), 0, msg, asChars(s1), asChars(s2),
               asChars(s3));
}

// ---- The stack of entity references entered while walking content ----------

// Entity nesting deeper than this is not entered (its content is judged as
// an entity reference without content): a tree can link entities into a
// cycle, which must not make a walk endless.
constexpr int kMaxEntityNesting = 40;

// Keeps ctxt->node equal to the top of the stack. On failure the stack is unchanged and false is
// returned; settle then hands out the reference itself, as if it had no content, instead of losing
// it.
bool pushNode(xmlValidCtxtPtr ctxt, xmlNodePtr ref) {
    if (ctxt->nodeNr >= ctxt->nodeMax || ctxt->nodeTab == nullptr) {
        // Starting from no table the capacity goes 4, 8, 16, 32, 64. As enterable refuses a push
        // once 40 references are open, a table begun here does not grow beyond 64.
        int cap = ctxt->nodeTab == nullptr || ctxt->nodeMax <= 0 ? 4 : ctxt->nodeMax * 2;
        void *p = xmlRealloc(ctxt->nodeTab, static_cast<size_t>(cap) * sizeof(xmlNodePtr));
        if (p == nullptr) {
            ostrel2::validMemory(ctxt, ctxt->nodeTab == nullptr ? "malloc failed"
                                                                : "realloc failed");
            return false;
        }
        ctxt->nodeTab = static_cast<xmlNodePtr *>(p);
        ctxt->nodeMax = cap;
    }
    ctxt->nodeTab[ctxt->nodeNr++] = ref;
    ctxt->node = ref;
    return true;
}

// The stack must not be empty: the index is decremented without a test, and settle checks nodeNr
// before it calls. The reference comes back so that the walk can go on at its next sibling.
xmlNodePtr popNode(xmlValidCtxtPtr ctxt) {
    xmlNodePtr ref = ctxt->nodeTab[--ctxt->nodeNr];
    ctxt->node = ctxt->nodeNr > 0 ? ctxt->nodeTab[ctxt->nodeNr - 1] : nullptr;
    return ref;
}

// Each content walk ends here, also when it breaks off inside an entity. References left on the
// stack would make the next walk resume in the middle of this one's content. The maximum is zeroed
// with the table so that pushNode allocates afresh.
void endNodes(xmlValidCtxtPtr ctxt) {
    if (ctxt->nodeTab != nullptr) xmlFree(ctxt->nodeTab);
    ctxt->nodeTab = nullptr;
    ctxt->nodeNr = 0;
    ctxt->nodeMax = 0;
    ctxt->node = nullptr;
}

// An entity reference whose entity has parsed content, not already being
// walked.
bool enterable(xmlValidCtxtPtr ctxt, xmlNodePtr ref) {
    // The child of a reference is the entity, and the children of the entity are its parsed
    // content; both levels must exist before settle may step down two of them.
    if (ref->children == nullptr || ref->children->children == nullptr) return false;
    if (ctxt->nodeNr >= kMaxEntityNesting) return false;
    // Entities are compared, not reference nodes: a cycle comes back to the same entity through a
    // different reference. Two sibling references to one entity are both entered, because the
    // first has been popped by the time the second is reached.
    for (int i = 0; i < ctxt->nodeNr; i++)
        if (ctxt->nodeTab[i]->children == ref->children) return false;
    return true;
}

// The node to judge at cur: entity references with content are entered, and
// the end of an entity's content resumes after its reference.
xmlNodePtr settle(xmlValidCtxtPtr ctxt, xmlNodePtr cur) {
    // Makes entity content look like part of the sibling list. For children a, &e;, b where e
    // holds c and d, the callers see a, c, d, b: after d the next sibling is null, the reference
    // is popped and its own next sibling b follows. The inner loop pops several levels when nested
    // entities end together, and null is returned only when the stack is empty too.
    for (;;) {
        while (cur == nullptr && ctxt->nodeNr > 0) cur = popNode(ctxt)->next;
        if (cur == nullptr) return nullptr;
        // The order of the tests matters: the push happens only for a reference that may be
        // entered, and a failed push falls through to return the reference as an ordinary node.
        if (cur->type == XML_ENTITY_REF_NODE && enterable(ctxt, cur) && pushNode(ctxt, cur)) {
            cur = cur->children->children;
            continue;
        }
        return cur;
    }
}

// ---- Texts of reports ---------------------------------------------------------

// Appends to a NUL-terminated buffer of fixed size; every write checks the
// room left, so nothing is ever written past the end.
class Bounded {
public:
    // The size must be at least 1, since the terminator is written at once and the text stays
    // terminated after every later call.
    Bounded(char *buf, size_t size) : buf_(buf), size_(size) {
        buf_[0] = 0;
    }
    // Counts the byte of the terminator: an empty buffer of 10 has room 10 and takes at most 9
    // characters.
    size_t room() const { return size_ - len_; }
    void put(const char *s) {
        size_t n = strlen(s);
        // A string that does not fit is dropped whole, never cut in the middle. With room 10, nine
        // characters and their terminator fit and ten do not.
        if (n >= room()) return;
        memcpy(buf_ + len_, s, n + 1);
        len_ += n;
    }
    void dots() {
        // The mark is four characters and a terminator, hence 5. A text that already ends in a dot
        // gets no second mark.
        if (room() >= 5 && (len_ == 0 || buf_[len_ - 1] != '.')) put(" ...");
    }

private:
    char *buf_;
    size_t size_;
    size_t len_ = 0;
};

// The children list of a content report: "(a b CDATA)", cut with " ..."
// when it does not fit.
void childrenText(char *buf, size_t size, const xmlNode *first) {
    // Lists the direct siblings only. Unlike the content walks it does not enter entities, so a
    // reference shows as one CDATA even if its content was judged element by element. A list that
    // was cut ends in the dots and has no closing parenthesis.
    Bounded out(buf, size);
    out.put("(");
    for (const xmlNode *cur = first; cur != nullptr; cur = cur->next) {
        // Keeps a reserve for the fixed words, the separator and the ending. Only names can be
        // longer than that, so prefix and name have their own checks below.
        if (out.room() < 50) {
            out.dots();
            return;
        }
        bool written = true;
        switch (cur->type) {
            case XML_ELEMENT_NODE: {
                const xmlChar *prefix = cur->ns != nullptr ? cur->ns->prefix : nullptr;
                if (prefix != nullptr) {
                    // The 10 spare bytes cover the colon and the " ..." that may still follow:
                    // after a prefix that just fits and its colon, 9 bytes remain and the mark
                    // needs 5.
                    if (out.room() < strlen(asChars(prefix)) + 10) {
                        out.dots();
                        return;
                    }
                    out.put(asChars(prefix));
                    out.put(":");
                }
                const char *name = cur->name != nullptr ? asChars(cur->name) : "";
                if (out.room() < strlen(name) + 10) {
                    out.dots();
                    return;
                }
                out.put(name);
                break;
            }
            case XML_TEXT_NODE:
                // Blank text is ignored in element content, so it is left out of the list as well
                // and brings no separator with it.
                if (xmlIsBlankNode(cur)) {
                    written = false;
                    break;
                }
                out.put("CDATA");
                break;
            case XML_CDATA_SECTION_NODE:
            case XML_ENTITY_REF_NODE:
                out.put("CDATA");
                break;
            case XML_ATTRIBUTE_NODE:
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE:
            case XML_DOCUMENT_TYPE_NODE:
            case XML_DOCUMENT_FRAG_NODE:
            case XML_NOTATION_NODE:
            case XML_NAMESPACE_DECL:
                out.put("???");
                break;
            default:
                written = false;
                break;
        }
        // The separator depends on there being a next sibling, not on that sibling being printed:
        // an element a followed by blank text alone gives "(a )".
        if (written && cur->next != nullptr) out.put(" ");
    }
    out.put(")");
}

// ---- Content ----------------------------------------------------------------

// The children of elem against a declaration of element content: 1 valid,
// 0 not (reported), -1 when there is no usable model.
int validateChildren(xmlValidCtxtPtr ctxt, xmlNodePtr first, xmlElementPtr decl,
                     xmlNodePtr elem) {
    // Runs the children through the automaton of the declaration. The result -1 covers a missing
    // argument, a model that cannot be built or is not deterministic, and lack of memory;
    // xmlValidateOneElement passes it on, and xmlValidateElement counts everything but 1 as a
    // failure.
    if (ctxt == nullptr || decl == nullptr || elem == nullptr) return -1;
    // The model is built on the first element that needs it and found again by later ones. It is
    // read anew after the build, as the build may not have produced one.
    if (ostrel2::validPublishedModel(decl) == nullptr) xmlValidBuildContentModel(ctxt, decl);
    xmlRegexpPtr model = ostrel2::validPublishedModel(decl);
    if (model == nullptr || xmlRegexpIsDeterminist(model) != 1) return -1;
    // From here to giveBackModelRun there must be no return: the run and the entity stack both
    // have to be released. The loop therefore leaves by break and notes its verdict in ret and
    // judged.
    xmlRegExecCtxtPtr exec = ostrel2::regexp::takeModelRun(model);
    if (exec == nullptr) return -1;
    int ret = 1;
    // Set when the loop has settled ret by itself. The end of input is then not pushed, which
    // would overwrite that verdict.
    bool judged = false;
    for (xmlNodePtr cur = settle(ctxt, first); cur != nullptr; cur = settle(ctxt, cur->next)) {
        // A large element's children have left the cache by its end: the
        // next one loads while this one is pushed.
        if (cur->next != nullptr) __builtin_prefetch(cur->next);
        if (cur->type == XML_ELEMENT_NODE) {
            const xmlChar *prefix = cur->ns != nullptr ? cur->ns->prefix : nullptr;
            // The result of a push is not looked at here. A child that does not fit leaves the run
            // in error, and the push that ends the input reports it.
            if (prefix == nullptr && cur->name != nullptr) {
                // The tree's own name stays put for the whole walk, so the
                // run may remember where it found it (children repeat).
                ostrel2::regexp::pushRunPair(exec, cur->name, nullptr, nullptr);
                continue;
            }
            // A prefixed child is matched by its whole name, p:a for prefix p and name a. Short
            // names are joined in this buffer without an allocation, so the result goes back
            // through validFreeQName, which is given the name and the buffer, and not straight to
            // xmlFree.
            xmlChar local[50];
            xmlChar *qname = ostrel2::validQName(cur->name, prefix, local, sizeof(local));
            if (qname == nullptr) {
                ostrel2::validMemory(ctxt, "Validating content");
                ret = -1;
                judged = true;
                break;
            }
            xmlRegExecPushString(exec, qname, nullptr);
            ostrel2::validFreeQName(qname, cur->name, local);
        } else if ((cur->type == XML_TEXT_NODE && !xmlIsBlankNode(cur)) ||
                   cur->type == XML_CDATA_SECTION_NODE) {
            // Non-blank text and any CDATA section, even a blank one, break element content. Blank
            // text, comments, processing instructions and references that were not entered match
            // no branch and are skipped.
            ret = 0;
            judged = true;
            break;
        }
    }
    if (!judged) {
        // A null string marks the end of the input and asks whether the run may stop here. For the
        // model (a, b) and the single child a, the push of a succeeds and only this one finds that
        // b is missing.
        int r = xmlRegExecPushString(exec, nullptr, nullptr);
        ret = r == 1 || r == -3 ? 1 : 0;
    }
    ostrel2::regexp::giveBackModelRun(model, exec);
    endNodes(ctxt);
    // Only a real mismatch is reported here. Lack of memory was reported where it happened, and
    // ret is -1 then. The list is built from the first child again, since the walk has moved on.
    if (ret == 0) {
        // Both texts are bounded to the report's buffers.
        char expr[5000];
        char list[5000];
        expr[0] = 0;
        xmlSnprintfElementContent(expr, sizeof(expr), decl->content, 1);
        childrenText(list, sizeof(list), first);
        if (decl->name != nullptr)
            validRaise(ctxt, elem, XML_DTD_CONTENT_MODEL, XML_ERR_ERROR, asChars(decl->name), expr,
                       list, 0,
                       "Element %s content does not follow the DTD, expecting %s, got %s\n",
                       asChars(decl->name), expr, list);
        else
            validRaise(ctxt, elem, XML_DTD_CONTENT_MODEL, XML_ERR_ERROR, expr, list, nullptr, 0,
                       "Element content does not follow the DTD, expecting %s, got %s\n", expr,
                       list);
    }
    return ret;
}

// Mixed content declared (#PCDATA) alone: only character data and markup
// that is not an element.
int validatePcdataOnly(xmlValidCtxtPtr ctxt, xmlNodePtr elem) {
    // Settles one node after another until the first that is not allowed. Entity content counts as
    // if written in place, so an element inside an entity is found too.
    int ret = 1;
    for (xmlNodePtr cur = settle(ctxt, elem->children); cur != nullptr;
         cur = settle(ctxt, cur->next)) {
        switch (cur->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_PI_NODE:
            case XML_COMMENT_NODE:
            // Only references that settle did not enter arrive here; they stand for character
            // data.
            case XML_ENTITY_REF_NODE:
                continue;
            default:
                err(ctxt, elem, XML_DTD_NOT_PCDATA,
                    "Element %s was declared #PCDATA but contains non text nodes\n", elem->name);
                ret = 0;
                break;
        }
        // Reached only from the default case, as the allowed types continue the loop inside the
        // switch. An element thus draws one report however many wrong nodes it has.
        break;
    }
    endNodes(ctxt);
    return ret;
}

// Mixed content with names: every element child must be listed. Children
// are named by their whole qualified name, as in element content and in
// push validation.
int validateMixedNames(xmlValidCtxtPtr ctxt, xmlNodePtr elem, const xmlElementContent *model) {
    // Unlike the walk for (#PCDATA) alone, this one goes on after a wrong child, so each of them
    // is reported by name. The reports are attached to the parent, elem.
    int ret = 1;
    for (xmlNodePtr cur = settle(ctxt, elem->children); cur != nullptr;
         cur = settle(ctxt, cur->next)) {
        // Mixed content allows character data, comments and processing instructions anywhere, so
        // only elements have to be looked up.
        if (cur->type != XML_ELEMENT_NODE) continue;
        xmlChar local[50];
        xmlChar *qname = ostrel2::validQName(
            cur->name, cur->ns != nullptr ? cur->ns->prefix : nullptr, local, sizeof(local));
        if (qname == nullptr) {
            ostrel2::validMemory(ctxt, "Validating content");
            ret = 0;
            break;
        }
        if (!ostrel2::validMixedAllows(ctxt, model, qname)) {
            err(ctxt, elem, XML_DTD_INVALID_CHILD,
                "Element %s is not declared in %s list of possible children\n", qname,
                elem->name);
            ret = 0;
        }
        ostrel2::validFreeQName(qname, cur->name, local);
    }
    endNodes(ctxt);
    return ret;
}

// A default that elem takes because it does not carry the attribute: the
// entities and notations it names must be declared. An unused default only
// needs the syntax of its type (checked with the declaration).
bool usedDefaultResolves(xmlValidCtxtPtr ctxt, xmlNodePtr elem, xmlAttributePtr a) {
    // Only a plain default or a fixed value can be taken over by an element that lacks the
    // attribute; required and implied attributes supply none.
    if (a->defaultValue == nullptr ||
        (a->def != XML_ATTRIBUTE_NONE && a->def != XML_ATTRIBUTE_FIXED))
        return true;
    // Values of the other types name no declaration, so there is nothing to resolve.
    if (a->atype != XML_ATTRIBUTE_ENTITY && a->atype != XML_ATTRIBUTE_ENTITIES &&
        a->atype != XML_ATTRIBUTE_NOTATION)
        return true;
    for (xmlAttrPtr p = elem->properties; p != nullptr; p = p->next) {
        // A declaration without prefix counts as present with any attribute of that local name.
        // One with a prefix needs the same prefix: if a:ref is declared and the element carries
        // only b:ref, the default of a:ref is in use and is judged.
        if (!xmlStrEqual(p->name, a->name)) continue;
        const xmlChar *prefix = p->ns != nullptr ? p->ns->prefix : nullptr;
        if (a->prefix == nullptr || xmlStrEqual(prefix, a->prefix)) return true;
    }
    return ostrel2::validReferences(ctxt, elem->doc, a->name, a->atype, a->defaultValue) == 1;
}

// The required and fixed attributes and namespace declarations of elem.
// Names of one dictionary are mostly the same string when equal.
inline bool sameName(const xmlChar *a, const xmlChar *b) {
    return a == b || xmlStrEqual(a, b) != 0;
}

inline bool isXmlns(const xmlChar *s) {
    // The test of the first letter spares the string comparison for nearly all names, as this runs
    // twice for every declaration that is not skipped.
    return s != nullptr && s[0] == 'x' && xmlStrEqual(s, asXml("xmlns")) != 0;
}

// Walks the declarations, not the attributes present, since the point is to find what is missing.
// Namespace declarations are looked for in nsDef, because the tree does not keep them among the
// properties. A missing attribute or a wrong namespace name fails the element; a differing prefix
// only warns.
int validateDeclaredAttributes(xmlValidCtxtPtr ctxt, xmlNodePtr elem, xmlElementPtr decl) {
    int ret = 1;
    for (xmlAttributePtr a = decl->attributes; a != nullptr; a = a->nexth) {
        // An optional attribute without default asks nothing of the
        // element (large vocabularies declare dozens of them).
        if (a->def == XML_ATTRIBUTE_IMPLIED && a->defaultValue == nullptr) continue;
        // For a declared xmlns the name itself is xmlns and there is no prefix. For xmlns:p the
        // prefix is xmlns and the name is p, so the name is what gets compared with the prefixes
        // in nsDef.
        const bool defaultNs = a->prefix == nullptr && isXmlns(a->name);
        const bool prefixedNs = isXmlns(a->prefix);
        if (a->def == XML_ATTRIBUTE_REQUIRED) {
            // -1 missing, 0 present where no namespace gives a prefix, 1
            // present with another prefix, 2 found.
            int qualified = -1;
            if (defaultNs) {
                for (xmlNsPtr ns = elem->nsDef; ns != nullptr && qualified < 2; ns = ns->next)
                    if (ns->prefix == nullptr) qualified = 2;
            } else if (prefixedNs) {
                for (xmlNsPtr ns = elem->nsDef; ns != nullptr && qualified < 2; ns = ns->next)
                    if (xmlStrEqual(a->name, ns->prefix)) qualified = 2;
            } else {
                for (xmlAttrPtr p = elem->properties; p != nullptr && qualified < 2; p = p->next) {
                    if (!sameName(p->name, a->name)) continue;
                    // Without a prefix in the declaration the local name alone decides. Setting 2
                    // also ends the loop through its condition.
                    if (a->prefix == nullptr) {
                        qualified = 2;
                        continue;
                    }
                    // An attribute without a namespace borrows that of its element: with a:id
                    // required, an element a:e carrying a plain id counts as found. If the element
                    // has no namespace either, the state becomes 0 and a warning follows.
                    const xmlNs *ns = p->ns != nullptr ? p->ns : elem->ns;
                    if (ns == nullptr) {
                        if (qualified < 0) qualified = 0;
                    } else if (!xmlStrEqual(ns->prefix, a->prefix)) {
                        // The state only ever rises, so the best match wins whatever the order of
                        // the attributes. With a:id required, b:id gives 1; if a:id follows, it
                        // gives 2 and no warning is raised.
                        if (qualified < 1) qualified = 1;
                    } else {
                        qualified = 2;
                    }
                }
            }
            // Only the complete absence of the local name is an error; states 0 and 1 below leave
            // ret untouched.
            if (qualified == -1) {
                if (a->prefix == nullptr)
                    err(ctxt, elem, XML_DTD_MISSING_ATTRIBUTE,
                        "Element %s does not carry attribute %s\n", elem->name, a->name);
                else
                    err(ctxt, elem, XML_DTD_MISSING_ATTRIBUTE,
                        "Element %s does not carry attribute %s:%s\n", elem->name, a->prefix,
                        a->name);
                ret = 0;
            } else if (qualified == 0) {
                warn(ctxt, elem, XML_DTD_NO_PREFIX,
                     "Element %s required attribute %s:%s has no prefix\n", elem->name,
                     a->prefix, a->name);
            } else if (qualified == 1) {
                warn(ctxt, elem, XML_DTD_DIFFERENT_PREFIX,
                     "Element %s required attribute %s:%s has different prefix\n", elem->name,
                     a->prefix, a->name);
            }
        } else if (a->def == XML_ATTRIBUTE_FIXED) {
            // Of the fixed attributes only namespace declarations are compared here. A declaration
            // that the element does not carry passes; one that is present must give exactly the
            // declared namespace name.
            if (defaultNs) {
                for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next) {
                    if (ns->prefix != nullptr) continue;
                    if (!xmlStrEqual(a->defaultValue, ns->href)) {
                        err(ctxt, elem, XML_DTD_ELEM_DEFAULT_NAMESPACE,
                            "Element %s namespace name for default namespace does not match "
                            "the DTD\n",
                            elem->name);
                        ret = 0;
                    }
                    // An element has at most one default namespace declaration, so the search ends
                    // with the first, matching or not.
                    break;
                }
            } else if (prefixedNs) {
                for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next) {
                    if (!xmlStrEqual(a->name, ns->prefix)) continue;
                    if (!xmlStrEqual(a->defaultValue, ns->href)) {
                        err(ctxt, elem, XML_DTD_ELEM_NAMESPACE,
                            "Element %s namespace name for %s does not match the DTD\n",
                            elem->name, ns->prefix);
                        ret = 0;
                    }
                    break;
                }
            }
        }
        // Namespace declarations are left out because this check searches the properties, where
        // they do not appear.
        if (!defaultNs && !prefixedNs && !usedDefaultResolves(ctxt, elem, a)) ret = 0;
    }
    return ret;
}

// ---- Final checks -------------------------------------------------------------

void finalAttribute(void *payload, void *data, const xmlChar *) {
    // Called by xmlHashScan for each attribute declaration of a subset. A scan callback returns
    // nothing, so failures are left in ctxt->valid, which xmlValidateDtdFinal sets to 1 before the
    // scan.
    auto *a = static_cast<xmlAttributePtr>(payload);
    auto *ctxt = static_cast<xmlValidCtxtPtr>(data);
    if (a == nullptr) return;
    switch (a->atype) {
        // A default is judged where it is used (the element check); unused it
        // only needs the syntax of its type. The notations a declaration
        // enumerates must all be declared.
        case XML_ATTRIBUTE_NOTATION:
                for (xmlEnumerationPtr e = a->tree; e != nullptr; e = e->next)
                    if (!ostrel2::validReferences(ctxt, ctxt->doc, a->name, a->atype, e->name))
                        ctxt->valid = 0;
            break;
        default:
            break;
    }
    // The rest concerns one rule of XML: an attribute of type NOTATION may not be declared for an
    // element that is declared EMPTY. It waits until now because the element may be declared after
    // the attribute.
    if (a->atype != XML_ATTRIBUTE_NOTATION) return;
    if (a->elem == nullptr) {
        err(ctxt, a, XML_ERR_INTERNAL_ERROR, "xmlValidateAttributeCallback(%s): internal error\n",
            a->name);
        return;
    }
    xmlDocPtr doc = a->doc;
    xmlElementPtr elem = nullptr;
    if (doc != nullptr) {
        // The internal subset takes precedence over the external one.
        elem = xmlGetDtdElementDesc(doc->intSubset, a->elem);
        if (elem == nullptr) elem = xmlGetDtdElementDesc(doc->extSubset, a->elem);
    }
    // Last resort for a declaration whose document is not set or does not list its subset: the DTD
    // that holds the attribute itself.
    if (elem == nullptr && a->parent != nullptr && a->parent->type == XML_DTD_NODE)
        elem = xmlGetDtdElementDesc(a->parent, a->elem);
    if (elem == nullptr) {
        err(ctxt, a, XML_DTD_UNKNOWN_ELEM, "attribute %s: could not find decl for element %s\n",
            a->name, a->elem);
        return;
    }
    if (elem->etype == XML_ELEMENT_TYPE_EMPTY) {
        err(ctxt, a, XML_DTD_EMPTY_NOTATION, "NOTATION attribute %s declared for EMPTY element %s\n",
            a->name, a->elem);
        ctxt->valid = 0;
    }
}

// Only unparsed entities name a notation; their content field holds that name and not a text. All
// other entities are left alone, and the result again goes to ctxt->valid.
void finalEntity(void *payload, void *data, const xmlChar *) {
    auto *ent = static_cast<xmlEntityPtr>(payload);
    auto *ctxt = static_cast<xmlValidCtxtPtr>(data);
    if (ent == nullptr || ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
        ent->content == nullptr)
        return;
    if (xmlValidateNotationUse(ctxt, ctxt->doc, ent->content) != 1) ctxt->valid = 0;
}

// An ID of the document. Every entry of its table is an xmlID naming an
// attribute or, made by the streaming reader, none (xmlGetID then answers
// with the document): an entry is enough, and neither its record nor its
// attribute need a visit (the table is large and read at random here).
bool idExists(xmlDocPtr doc, const xmlChar *value) {
    return doc->ids != nullptr &&
           xmlHashLookup(static_cast<xmlHashTablePtr>(doc->ids), value) != nullptr;
}

// Whether an IDREF or IDREFS declaration is behind an attribute, by the
// names that select the declaration (pointer equality is enough: the scan
// changes none of them). A small direct-mapped memory: a document's
// references come from a few attribute declarations.
class DeclMemo {
public:
    bool isIdrefs(xmlDocPtr doc, xmlAttrPtr attr) {
        // The type stored with the attribute settles the matter when it is IDREFS. Otherwise the
        // declaration is asked, so that a value of several tokens is split if the declaration says
        // IDREFS.
        if (attr->atype == XML_ATTRIBUTE_IDREFS) return true;
        const xmlNode *elem = attr->parent;
        if (elem == nullptr) return false;
        const void *k[4] = {elem->name, elem->ns, attr->name, attr->ns};
        uint64_t h = 0;
        // Mixes the four pointers in order, so that swapping two of them gives another value. The
        // slot is taken from the bits above 40 of the product, which depend on more of the input
        // than the low ones do; modulo 64 leaves six bits.
        for (const void *p : k) h = (h ^ reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        Entry &e = entries_[(h >> 40) % kSize];
        // All four names are compared, so two keys that share a slot cannot be taken for one
        // another. The used mark keeps a zeroed slot from matching.
        if (e.used && e.key[0] == k[0] && e.key[1] == k[1] && e.key[2] == k[2] && e.key[3] == k[3])
            return e.idrefs;
        xmlAttributePtr decl = ostrel2::validAttrDecl(doc, attr->parent, attr);
        // A newcomer replaces what the slot held. A clash therefore costs a repeated lookup and
        // never a wrong answer.
        e.used = true;
        for (int i = 0; i < 4; i++) e.key[i] = k[i];
        e.idrefs = decl != nullptr && decl->atype == XML_ATTRIBUTE_IDREFS;
        return e.idrefs;
    }

private:
    static constexpr size_t kSize = 64;
    struct Entry {
        const void *key[4];
        bool used;
        bool idrefs;
    };
    Entry entries_[kSize] = {};
};

// One of these serves one list. The memory of declarations is shared by all lists of a scan, while
// value and keyExists belong to this list only.
struct RefScan {
    xmlValidCtxtPtr ctxt;
    const xmlChar *value;   // the list's key: the value of its references
    DeclMemo *decls;
    int keyExists;          // whether the key itself is an ID: -1 not known yet
};

// Calls f on each blank-separated token of value (a NUL-terminated copy);
// false when the copy of a long token fails.
template <class F>
bool eachToken(const xmlChar *value, F f) {
    // Tokens of up to 63 characters are copied here and longer ones to the heap. The copy is
    // overwritten or freed after the call, so f must not keep the pointer. A value that is empty
    // or all blank calls f not once and counts as success.
    xmlChar small[64];
    const xmlChar *cur = value;
    while (*cur != 0) {
        while (ostrel2::validIsBlank(*cur)) cur++;
        if (*cur == 0) break;
        const xmlChar *end = cur;
        while (*end != 0 && !ostrel2::validIsBlank(*end)) end++;
        size_t len = static_cast<size_t>(end - cur);
        xmlChar *token =
            len < sizeof(small) ? small : static_cast<xmlChar *>(xmlMallocAtomic(len + 1));
        if (token == nullptr) return false;
        memcpy(token, cur, len);
        token[len] = 0;
        f(token);
        if (token != small) xmlFree(token);
        cur = end;
    }
    return true;
}

// Walks one reference list for checkRefList. Every path returns 1, because 0 would make
// xmlListWalk stop before the remaining references are checked.
int checkRef(const void *data, void *user) {
    const auto *ref = static_cast<const xmlRef *>(data);
    auto *scan = static_cast<RefScan *>(user);
    xmlValidCtxtPtr ctxt = scan->ctxt;
    xmlDocPtr doc = ctxt->doc;
    if (ref == nullptr) return 1;
    // The entry's own value comes first; the key of the list stands in when the entry holds none.
    const xmlChar *value = ref->value != nullptr ? ref->value : scan->value;
    if (value == nullptr) return 1;
    xmlAttrPtr attr = ref->attr;
    // Without an attribute there is no type to consult, so the value is always split: a single
    // IDREF is simply one token. Name and line of the report come from the record, and without a
    // name the entry is passed over.
    if (attr == nullptr) {
        if (ref->name == nullptr) return 1;
        bool ok = eachToken(value, [&](const xmlChar *token) {
            if (idExists(doc, token)) return;
            validRaise(ctxt, nullptr, XML_DTD_UNKNOWN_ID, XML_ERR_ERROR, asChars(ref->name), asChars(token),
                       nullptr, ref->lineno,
                       "attribute %s line %d references an unknown ID \"%s\"\n", asChars(ref->name),
                       ref->lineno, asChars(token));
            ctxt->valid = 0;
        });
        if (!ok) ostrel2::validMemory(ctxt, "IDREFS split");
        return 1;
    }
    // A reference whose attribute no longer has a reference type is not judged.
    if (attr->atype != XML_ATTRIBUTE_IDREF && attr->atype != XML_ATTRIBUTE_IDREFS) return 1;
    if (!scan->decls->isIdrefs(doc, attr)) {
        // The references of one list share their value: one lookup for all.
        bool exists;
        // The remembered answer holds for the key only, so a differing value gets its own lookup.
        // keyExists goes from -1 to 0 or 1 once and serves the rest of the list.
        if (scan->value != nullptr && xmlStrEqual(value, scan->value)) {
            if (scan->keyExists < 0) scan->keyExists = idExists(doc, value) ? 1 : 0;
            exists = scan->keyExists == 1;
        } else {
            exists = idExists(doc, value);
        }
        if (!exists) {
            err(ctxt, attr->parent, XML_DTD_UNKNOWN_ID,
                "IDREF attribute %s references an unknown ID \"%s\"\n", attr->name, value);
            ctxt->valid = 0;
        }
        return 1;
    }
    bool ok = eachToken(value, [&](const xmlChar *token) {
        if (idExists(doc, token)) return;
        err(ctxt, attr->parent, XML_DTD_UNKNOWN_ID,
            "IDREFS attribute %s references an unknown ID \"%s\"\n", attr->name, token);
        ctxt->valid = 0;
    });
    if (!ok) ostrel2::validMemory(ctxt, "IDREFS split");
    return 1;
}

// The scan of the reference table, with what its lists share.
struct FinalScan {
    xmlValidCtxtPtr ctxt;
    DeclMemo decls;
};

// Takes a shortcut for the common case. With the key "a1" and an ID a1 in the document the whole
// list is accepted after one lookup; a key such as "a1 b2" contains a blank and goes to the walk,
// where each token is looked up.
void checkRefList(FinalScan *final, const xmlChar *name, xmlListPtr list) {
    RefScan scan{final->ctxt, name, &final->decls, -1};
    // Every entry of a list holds the list's key. A key of one token that
    // names an ID satisfies each of them, IDREF or IDREFS: no entry needs a
    // visit (nor its attribute and declaration a look).
    if (name != nullptr && name[0] != 0) {
        const xmlChar *p = name;
        while (*p != 0 && !ostrel2::validIsBlank(*p)) p++;
        if (*p == 0) {
            if (idExists(final->ctxt->doc, name)) return;
            // The lookup has just failed, so the walk reports each entry without asking again.
            scan.keyExists = 0;
        }
    }
    xmlListWalk(list, checkRef, &scan);
}

// The lists are checked a few behind the scan that hands them over, and
// what each check will read starts loading in steps while it waits: when
// the scan reaches a list, the ID table's bucket for its key and the list
// itself; a few lists later the key string in that bucket, or (a key of
// several tokens, whose entries each get a visit) the list's first link;
// later still that entry's attribute. The misses of neighbouring lists
// then overlap instead of following one another: both tables are large
// and read at random here. Lists are checked in the scan's order.
class FinalPipeline {
public:
    explicit FinalPipeline(FinalScan *final)
        : final_(final), ids_(static_cast<const xmlHashTable *>(final->ctxt->doc->ids)) {}
    // Bridges the C callback of xmlHashScan to the object: data is the pipeline, name the key of
    // the list, payload the list.
    static void take(void *payload, void *data, const xmlChar *name) {
        static_cast<FinalPipeline *>(data)->push(name, static_cast<xmlListPtr>(payload));
    }
    // Adds a list at the end of a ring of kAhead slots, after checking the oldest if the ring is
    // full. Each list then passes the stages at fixed distances from its own arrival. The stages
    // only load memory; the verdict comes from checkRefList alone.
    void push(const xmlChar *name, xmlListPtr list) {
        if (count_ == kAhead) pop();
        Pending &p = pending_[(first_ + count_) % kAhead];
        p.name = name;
        p.list = list;
        // Slots are reused, so the link of the previous list must be cleared: third takes null to
        // mean that there is nothing to load.
        p.link = nullptr;
        p.oneToken = oneToken(name);
        p.tokens = 0;
        if (ids_ != nullptr) {
            if (p.oneToken) {
                ostrel2::hash::prefetch(ids_, name, nullptr, nullptr);
            } else {
                // Each entry of the list looks the key's tokens up: a short
                // key's tokens are split now and their buckets loaded too.
                splitTokens(p);
                eachPendingToken(p, [this](const xmlChar *t) {
                    ostrel2::hash::prefetch(ids_, t, nullptr, nullptr);
                });
            }
        }
        __builtin_prefetch(list);
        count_++;
        // Addresses the list that arrived kSecond pushes ago. After the fourth push count_ is 4
        // and the offset is 4 - 1 - 3 = 0, the first list; the third stage reaches that list after
        // the seventh push, and the ninth push checks it.
        if (count_ > kSecond) second(pending_[(first_ + count_ - 1 - kSecond) % kAhead]);
        if (count_ > kThird) third(pending_[(first_ + count_ - 1 - kThird) % kAhead]);
    }
    // Has to be called when the scan is over: up to eight lists are still waiting then and would
    // otherwise go unchecked. The last ones may skip their later stages, which costs time only.
    void flush() {
        while (count_ > 0) pop();
    }

private:
    // The distances must rise in this order: the third stage reads the link that the second one
    // stored, and both have to come before the check.
    static constexpr unsigned kAhead = 8;
    static constexpr unsigned kSecond = 3;
    static constexpr unsigned kThird = 6;
    static constexpr unsigned kTokenRoom = 48;
    struct Pending {
        const xmlChar *name;
        xmlListPtr list;
        xmlLinkPtr link;  // the first link, once asked for
        bool oneToken;
        unsigned tokens;               // tokens split into text, NUL after each
        xmlChar text[kTokenRoom];
    };
    // The tokens of a key of several that fits in the room; none else.
    static void splitTokens(Pending &p) {
        if (p.name == nullptr) return;
        unsigned n = 0, count = 0;
        const xmlChar *cur = p.name;
        while (*cur != 0) {
            while (ostrel2::validIsBlank(*cur)) cur++;
            if (*cur == 0) break;
            const xmlChar *end = cur;
            while (*end != 0 && !ostrel2::validIsBlank(*end)) end++;
            const auto len = static_cast<unsigned>(end - cur);
            // Each token takes its length and one NUL, and n never exceeds the room, so the
            // subtraction cannot wrap. Two tokens of 20 use 42 bytes; a third of 5 fills the 48
            // exactly, one of 6 does not fit. The count is then 0 and nothing is loaded early,
            // while the check itself still reads the whole key.
            if (len + 1 > kTokenRoom - n) {
                p.tokens = 0;
                return;
            }
            memcpy(p.text + n, cur, len);
            p.text[n + len] = 0;
            n += len + 1;
            count++;
            cur = end;
        }
        p.tokens = count;
    }
    template <class F>
    static void eachPendingToken(const Pending &p, F f) {
        const xmlChar *t = p.text;
        for (unsigned i = 0; i < p.tokens; i++) {
            f(t);
            t += strlen(reinterpret_cast<const char *>(t)) + 1;
        }
    }
    static bool oneToken(const xmlChar *name) {
        // A null or empty key counts as not single, as does one with a blank at either end. This
        // agrees with the test in checkRefList that decides whether the entries are visited.
        if (name == nullptr || name[0] == 0) return false;
        for (const xmlChar *p = name; *p != 0; p++)
            if (ostrel2::validIsBlank(*p)) return false;
        return true;
    }
    void second(Pending &p) {
        // A single token usually needs no visit to its entries, so only the key string in the
        // bucket is loaded. The link stays null and the third stage does nothing for this list.
        if (p.oneToken) {
            if (ids_ != nullptr) ostrel2::hash::prefetchKey(ids_, p.name, nullptr, nullptr);
            return;
        }
        if (ids_ != nullptr)
            eachPendingToken(p, [this](const xmlChar *t) {
                ostrel2::hash::prefetchKey(ids_, t, nullptr, nullptr);
            });
        // Reads the list header, which push has begun to load; asking for the link at that point
        // would have had to wait for it.
        p.link = xmlListFront(p.list);
        if (p.link != nullptr) __builtin_prefetch(p.link);
    }
    void third(const Pending &p) {
        if (p.link == nullptr) return;
        const auto *ref = static_cast<const xmlRef *>(xmlLinkGetData(p.link));
        if (ref != nullptr && ref->attr != nullptr) __builtin_prefetch(ref->attr);
    }
    // The ring must not be empty. Taking from the front keeps the checks, and with them the
    // reports, in the order of the scan.
    void pop() {
        const Pending &p = pending_[first_];
        const xmlChar *name = p.name;
        xmlListPtr list = p.list;
        first_ = (first_ + 1) % kAhead;
        count_--;
        checkRefList(final_, name, list);
    }
    FinalScan *final_;
    const xmlHashTable *ids_;
    Pending pending_[kAhead] = {};
    unsigned first_ = 0;
    unsigned count_ = 0;
};

// Both tables are dropped before a new pass over the elements, so that the final check sees only
// what this pass records. The pointers are cleared because the tables are rebuilt from null.
void freeIdTables(xmlDocPtr doc) {
    if (doc->ids != nullptr) xmlFreeIDTable(static_cast<xmlHashTablePtr>(doc->ids));
    doc->ids = nullptr;
    if (doc->refs != nullptr) xmlFreeRefTable(static_cast<xmlHashTablePtr>(doc->refs));
    doc->refs = nullptr;
}

// Comments, processing instructions and the DTD node can stand before the root, so the first child
// is not enough.
xmlNodePtr rootElement(xmlDocPtr doc) {
    for (xmlNodePtr cur = doc->children; cur != nullptr; cur = cur->next)
        if (cur->type == XML_ELEMENT_NODE) return cur;
    return nullptr;
}

// ---- Names a content model offers ----------------------------------------------

bool holds(const xmlChar **names, int count, const xmlChar *name) {
    for (int i = 0; i < count; i++)
        if (xmlStrEqual(names[i], name)) return true;
    return false;
}

// Swallows the reports of the trial validations in xmlValidGetValidElements, where a failure is an
// expected answer.
void noError(void *, const char *, ...) {}

}  // namespace

extern "C" {

// Judges a single node without descending into child elements. Nodes that are not elements are
// answered in the switch: text must be well-formed as a node, the other content nodes pass, and
// types that do not belong in content are refused. For elements the content is judged first and
// the declared attributes after it.
int xmlValidateOneElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    if (!validHasSubset(doc) || elem == nullptr) return 0;
    switch (elem->type) {
        case XML_ATTRIBUTE_NODE:
            err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Attribute element not expected\n");
            return 0;
        case XML_TEXT_NODE:
            if (elem->children != nullptr) {
                err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Text element has children !\n");
                return 0;
            }
            if (elem->ns != nullptr) {
                err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Text element has namespace !\n");
                return 0;
            }
            if (elem->content == nullptr) {
                err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Text element has no content !\n");
                return 0;
            }
            return 1;
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return 1;
        case XML_ENTITY_NODE:
            err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Entity element not expected\n");
            return 0;
        case XML_NOTATION_NODE:
            err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Notation element not expected\n");
            return 0;
        case XML_DOCUMENT_NODE:
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "Document element not expected\n");
            return 0;
        case XML_HTML_DOCUMENT_NODE:
            err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "HTML Document not expected\n");
            return 0;
        case XML_ELEMENT_NODE:
            break;
        default:
            err(ctxt, elem, XML_ERR_INTERNAL_ERROR, "unknown element type\n");
            return 0;
    }

    bool ext = false;
    // Besides the declaration this tells, through ext, whether it came from the external subset,
    // which the standalone check below needs.
    xmlElementPtr decl = ostrel2::validElemDecl(ctxt, doc, elem, &ext);
    if (decl == nullptr) return 0;

    int ret = 1;
    // Open element states mean push validation has judged the content.
    if (ctxt->vstateNr == 0) {
        switch (decl->etype) {
            case XML_ELEMENT_TYPE_UNDEFINED:
                err(ctxt, elem, XML_DTD_UNKNOWN_ELEM, "No declaration for element %s\n",
                    elem->name);
                return 0;
            case XML_ELEMENT_TYPE_EMPTY:
                // Any child at all violates EMPTY, a comment or blank text included.
                if (elem->children != nullptr) {
                    err(ctxt, elem, XML_DTD_NOT_EMPTY,
                        "Element %s was declared EMPTY this one has content\n", elem->name);
                    ret = 0;
                }
                break;
            case XML_ELEMENT_TYPE_ANY:
                break;
            case XML_ELEMENT_TYPE_MIXED:
                // A model that is the single #PCDATA leaf allows no elements; any other mixed
                // model is a tree of names to search.
                if (decl->content != nullptr &&
                    decl->content->type == XML_ELEMENT_CONTENT_PCDATA)
                    ret = validatePcdataOnly(ctxt, elem);
                else
                    ret = validateMixedNames(ctxt, elem, decl->content);
                break;
            case XML_ELEMENT_TYPE_ELEMENT: {
                // In a document that declares itself standalone, white space in element content is
                // an error if the declaration is external, since a reader without that subset
                // could not tell that it is ignorable. One report per element is enough, hence the
                // break.
                if (doc->standalone == 1 && ext) {
                    for (xmlNodePtr c = elem->children; c != nullptr; c = c->next) {
                        if (c->type != XML_TEXT_NODE) continue;
                        const xmlChar *p = c->content;
                        while (p != nullptr && ostrel2::validIsBlank(*p)) p++;
                        if (p == nullptr || *p == 0) {
                            err(ctxt, elem, XML_DTD_STANDALONE_WHITE_SPACE,
                                "standalone: %s declared in the external subset contains white "
                                "spaces nodes\n",
                                elem->name);
                            ret = 0;
                            break;
                        }
                    }
                }
                int tmp = validateChildren(ctxt, elem->children, decl, elem);
                // A valid content leaves ret as it is, so that a standalone error found just
                // before is not erased.
                if (tmp <= 0) ret = tmp;
                break;
            }
        }
    }
    // Attributes are checked even when the content has failed, so both kinds of error appear in
    // one run. A failure here also turns a -1 into 0.
    if (!validateDeclaredAttributes(ctxt, elem, decl)) ret = 0;
    return ret;
}

// Visits the subtree in document order by following the links of the tree. It goes on after a
// failure, so one call reports every invalid node. For a root with children a and c, where a holds
// b, the order is root, a, b, c.
int xmlValidateElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root) {
    if (!validHasSubset(doc) || root == nullptr) return 0;
    int ret = 1;
    xmlNodePtr cur = root;
    while (cur != nullptr) {
        if (xmlValidateOneElement(ctxt, doc, cur) != 1) ret = 0;
        if (cur->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
                // The value as the document means it: entity references
                // replaced, characters such as & and < as they are.
                xmlChar *value = xmlNodeListGetString(doc, a->children, 1);
                if (xmlValidateOneAttribute(ctxt, doc, cur, a,
                                            value != nullptr ? value : asXml("")) != 1)
                    ret = 0;
                // The string was allocated for this call, while the empty text used in place of
                // null is a constant and must not be freed.
                if (value != nullptr) xmlFree(value);
            }
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
                // The prefix passed is that of the element; the one being declared is in ns
                // itself.
                const xmlChar *prefix = cur->ns != nullptr ? cur->ns->prefix : nullptr;
                if (xmlValidateOneNamespace(ctxt, doc, cur, prefix, ns, ns->href) != 1) ret = 0;
            }
            // Only elements are descended into. The children of an entity reference belong to the
            // entity, and their parent links would lead the climb below out of this subtree.
            if (cur->children != nullptr) {
                cur = cur->children;
                continue;
            }
        }
        while (cur != root && cur->next == nullptr) cur = cur->parent;
        // The climb stops at the starting node, whose own siblings are not part of the job. A root
        // without children ends here too.
        if (cur == root) break;
        cur = cur->next;
    }
    return ret;
}

int xmlValidateRoot(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (doc == nullptr) return 0;
    xmlNodePtr root = rootElement(doc);
    if (root == nullptr || root->name == nullptr) {
        err(ctxt, doc, XML_DTD_NO_ROOT, "no root element\n");
        return 0;
    }
    // Only the internal subset carries the document type name. When xmlValidateDtd has set it
    // aside, any named root is accepted at this point.
    xmlDtdPtr dtd = doc->intSubset;
    if (dtd == nullptr || dtd->name == nullptr || xmlStrEqual(dtd->name, root->name)) return 1;
    // The document type may name the root by its qualified form, so p:doc is tried after the bare
    // doc did not match.
    if (root->ns != nullptr && root->ns->prefix != nullptr) {
        xmlChar local[50];
        xmlChar *full = ostrel2::validQName(root->name, root->ns->prefix, local, sizeof(local));
        if (full == nullptr) {
            ostrel2::validMemory(ctxt, nullptr);
            return 0;
        }
        bool same = xmlStrEqual(dtd->name, full);
        ostrel2::validFreeQName(full, root->name, local);
        if (same) return 1;
    }
    // Accepts this one difference of case for HTML documents; all other names are compared
    // exactly.
    if (xmlStrEqual(dtd->name, asXml("HTML")) && xmlStrEqual(root->name, asXml("html"))) return 1;
    err(ctxt, root, XML_DTD_ROOT_NAME, "root and DTD name do not match '%s' and '%s'\n",
        root->name, dtd->name);
    return 0;
}

int xmlValidateDtdFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || !validHasSubset(doc)) return 0;
    // The scan callbacks see only the context, so document and verdict are placed there first.
    // Resetting valid makes the result speak for this check alone.
    ctxt->doc = doc;
    ctxt->valid = 1;
    xmlDtdPtr subsets[2] = {doc->intSubset, doc->extSubset};
    for (xmlDtdPtr dtd : subsets) {
        if (dtd == nullptr) continue;
        if (dtd->attributes != nullptr)
            xmlHashScan(static_cast<xmlHashTablePtr>(dtd->attributes), finalAttribute, ctxt);
        if (dtd->entities != nullptr)
            xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), finalEntity, ctxt);
    }
    return ctxt->valid;
}

int xmlValidateDocumentFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr) return 0;
    if (doc == nullptr) {
        err(ctxt, nullptr, XML_DTD_NO_DOC, "xmlValidateDocumentFinal: doc == NULL\n");
        return 0;
    }
    // These reports concern the finished document, not a parse position.
    unsigned int saved = ctxt->flags;
    ctxt->flags &= ~XML_VCTXT_USE_PCTXT;
    // The document must be set before the pipeline is made, as its constructor takes the ID table
    // from ctxt->doc.
    ctxt->doc = doc;
    ctxt->valid = 1;
    // No table means that no reference was recorded, and the document passes.
    if (doc->refs != nullptr) {
        FinalScan final{ctxt, {}};
        FinalPipeline pipeline(&final);
        xmlHashScan(static_cast<xmlHashTablePtr>(doc->refs), FinalPipeline::take, &pipeline);
        pipeline.flush();
    }
    ctxt->flags = saved;
    return ctxt->valid;
}

// Puts dtd in place of both subsets for the duration of the call, so that the shared checks see it
// alone. There is one way out after the exchange, which keeps the document's own subsets from
// being lost. The caller keeps dtd.
int xmlValidateDtd(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd) {
    if (doc == nullptr || dtd == nullptr) return 0;
    xmlDtdPtr oldExt = doc->extSubset;
    xmlDtdPtr oldInt = doc->intSubset;
    doc->extSubset = dtd;
    doc->intSubset = nullptr;
    int ret = xmlValidateRoot(ctxt, doc);
    if (ret != 0) {
        freeIdTables(doc);
        ret = xmlValidateElement(ctxt, doc, rootElement(doc));
        // The ID and IDREF check needs a context for its verdict; without one the result cannot be
        // valid.
        if (ctxt != nullptr) {
            if (xmlValidateDocumentFinal(ctxt, doc) != 1) ret = 0;
        } else {
            ret = 0;
        }
    }
    doc->extSubset = oldExt;
    doc->intSubset = oldInt;
    return ret;
}

int xmlValidateDocument(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (doc == nullptr) return 0;
    if (!validHasSubset(doc)) {
        err(ctxt, doc, XML_DTD_NO_DTD, "no DTD found!\n");
        return 0;
    }
    xmlDtdPtr internal = doc->intSubset;
    // An external subset is loaded only if the internal one names it and none is attached yet.
    if (internal != nullptr && doc->extSubset == nullptr &&
        (internal->SystemID != nullptr || internal->ExternalID != nullptr)) {
        xmlDtdPtr loaded = nullptr;
        if (internal->SystemID != nullptr) {
            // A relative system identifier is resolved against the address of the document, not
            // the working directory.
            xmlChar *uri = xmlBuildURI(internal->SystemID, doc->URL);
            if (uri == nullptr) {
                err(ctxt, doc, XML_DTD_LOAD_ERROR,
                    "Could not build URI for external subset \"%s\"\n", internal->SystemID);
                return 0;
            }
            loaded = ostrel2::validLoadExternalSubset(internal->ExternalID, uri);
            xmlFree(uri);
        } else {
            loaded = ostrel2::validLoadExternalSubset(internal->ExternalID, nullptr);
        }
        if (loaded == nullptr) {
            err(ctxt, doc, XML_DTD_LOAD_ERROR, "Could not load the external subset \"%s\"\n",
                internal->SystemID != nullptr ? internal->SystemID : internal->ExternalID);
            return 0;
        }
        // Attached to the document, which frees it with itself; a later validation finds it and
        // does not load again.
        doc->extSubset = loaded;
    }
    // The order matters from here on: clear the tables, check the DTD, let the element walk record
    // IDs and references, and only then resolve them, since a reference may point forward.
    freeIdTables(doc);
    int r1 = xmlValidateDtdFinal(ctxt, doc);
    // A wrong root ends the validation, whereas a faulty DTD in r1 does not stop the later checks
    // from reporting. Success also means that rootElement will not be null.
    if (!xmlValidateRoot(ctxt, doc)) return 0;
    int r2 = xmlValidateElement(ctxt, doc, rootElement(doc));
    if (ctxt == nullptr) return 0;
    int r3 = xmlValidateDocumentFinal(ctxt, doc);
    return r1 == 1 && r2 == 1 && r3 == 1 ? 1 : 0;
}

// Appends to names from position *len, so the caller must set *len, usually to 0. Names already
// present are not repeated. The entries point into the content model and live as long as it does.
int xmlValidGetPotentialChildren(xmlElementContent *ctree, const xmlChar **names, int *len,
                                 int max) {
    if (ctree == nullptr || names == nullptr || len == nullptr) return -1;
    if (*len >= max) return *len;
    // Depth-first, first child before second, with an explicit stack.
    const xmlElementContent *small[64];
    const xmlElementContent **stack = small;
    size_t cap = 64;
    size_t count = 0;
    stack[count++] = ctree;
    bool failed = false;
    while (count > 0 && *len < max) {
        const xmlElementContent *c = stack[--count];
        switch (c->type) {
            case XML_ELEMENT_CONTENT_PCDATA:
                if (!holds(names, *len, asXml("#PCDATA"))) names[(*len)++] = asXml("#PCDATA");
                break;
            case XML_ELEMENT_CONTENT_ELEMENT:
                if (c->name != nullptr && !holds(names, *len, c->name)) names[(*len)++] = c->name;
                break;
            case XML_ELEMENT_CONTENT_SEQ:
            case XML_ELEMENT_CONTENT_OR:
                // Both children are pushed below, so two places must be free. The first stack is a
                // local array and cannot be reallocated, hence the copy into a new block that
                // doubles to 128, 256 and so on.
                if (count + 2 > cap) {
                    size_t ncap = cap * 2;
                    auto *p = static_cast<const xmlElementContent **>(
                        xmlMalloc(ncap * sizeof(*stack)));
                    if (p == nullptr) {
                        ostrel2::validMemory(nullptr, "malloc failed");
                        failed = true;
                        // Leaves only the switch; the test of failed after it ends the loop. The
                        // names collected so far are still returned.
                        break;
                    }
                    memcpy(p, stack, count * sizeof(*stack));
                    if (stack != small) xmlFree(stack);
                    stack = p;
                    cap = ncap;
                }
                // The second child goes in first so that the first comes out first: a choice of a
                // and a nested choice of b and c yields a, b, c.
                if (c->c2 != nullptr) stack[count++] = c->c2;
                if (c->c1 != nullptr) stack[count++] = c->c1;
                break;
        }
        if (failed) break;
    }
    if (stack != small) xmlFree(stack);
    return *len;
}

// Finds by trial which elements may stand between prev and next: a temporary element is linked in,
// takes each name of the parent's model in turn, and the parent is validated each time. The tree
// is put back before returning. The names returned belong to the DTD.
int xmlValidGetValidElements(xmlNode *prev, xmlNode *next, const xmlChar **names, int max) {
    if (names == nullptr || max <= 0 || (prev == nullptr && next == nullptr)) return -1;
    // The same node given as both siblings names an element without
    // children: the trial element becomes its only child.
    xmlNodePtr parent;
    xmlNodePtr ref = prev != nullptr ? prev : next;
    if (prev != nullptr && prev == next) {
        if (prev->type != XML_ELEMENT_NODE || prev->children != nullptr) return -1;
        parent = prev;
        prev = nullptr;
        next = nullptr;
    } else {
        parent = ref->parent;
    }
    if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return -1;
    xmlDocPtr doc = ref->doc;
    if (doc == nullptr) return -1;
    xmlElementPtr decl = xmlGetDtdElementDesc(doc->intSubset, parent->name);
    if (decl == nullptr && doc->extSubset != nullptr)
        decl = xmlGetDtdElementDesc(doc->extSubset, parent->name);
    if (decl == nullptr) return -1;

    // The placeholder cannot be an element name; it is replaced by a candidate before every trial.
    xmlNodePtr trial = xmlNewDocNode(doc, nullptr, asXml("<!dummy?>"), nullptr);
    if (trial == nullptr) return -1;
    xmlNodePtr savedChildren = parent->children;
    xmlNodePtr savedLast = parent->last;
    // Both links are remembered because prev and next need not be neighbours. Whatever lies
    // between them is outside the list during the trials and returns when the links are restored.
    xmlNodePtr savedPrevNext = prev != nullptr ? prev->next : nullptr;
    xmlNodePtr savedNextPrev = next != nullptr ? next->prev : nullptr;
    const xmlChar *trialName = trial->name;
    trial->parent = parent;
    trial->prev = prev;
    trial->next = next;
    if (prev != nullptr) prev->next = trial;
    else parent->children = trial;
    if (next != nullptr) next->prev = trial;
    else parent->last = trial;

    const xmlChar *candidates[256];
    int nbCandidates = 0;
    xmlValidGetPotentialChildren(decl->content, candidates, &nbCandidates, 256);

    xmlValidCtxt vctxt;
    // A zeroed context has no open element states, which makes xmlValidateOneElement judge the
    // content and not skip it.
    memset(&vctxt, 0, sizeof(vctxt));
    vctxt.error = noError;
    int found = 0;
    for (int i = 0; i < nbCandidates && found < max; i++) {
        trial->name = candidates[i];
        // The whole parent is judged, its other children and its declared attributes as well as
        // the trial element.
        if (xmlValidateOneElement(&vctxt, parent->doc, parent) == 1) names[found++] = candidates[i];
    }
    ostrel2::validFreeStates(&vctxt);
    if (vctxt.vstateTab != nullptr) xmlFree(vctxt.vstateTab);
    if (vctxt.nodeTab != nullptr) xmlFree(vctxt.nodeTab);

    if (prev != nullptr) prev->next = savedPrevNext;
    if (next != nullptr) next->prev = savedNextPrev;
    parent->children = savedChildren;
    parent->last = savedLast;
    // The node must get its own name back before it is freed: the last candidate belongs to the
    // content model and must not be released with it.
    trial->name = trialName;
    trial->parent = nullptr;
    trial->prev = nullptr;
    trial->next = nullptr;
    xmlFreeNode(trial);
    return found;
}

}  // extern "C"
