// Validity checks of references in content made while parsing: the tree
// built from them cannot tell a character reference from the character, nor
// an empty substituted entity from nothing.
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"
#include "parser/parser_internal.h"
#include "tree/valid_internal.h"

namespace {

using ostrel2::asChars;

// The declaration of the element being built, looked up without reporting
// (the element's own check reports a missing one).
xmlElement *currentDecl(xmlParserCtxt *ctxt) noexcept {
    // Yields null unless the current node is a named element in a document, so a non-null result
    // also guarantees callers that ctxt->node and its name can be read.
    xmlNode *node = ctxt->node;
    xmlDoc *doc = ctxt->myDoc;
    if (node == nullptr || node->type != XML_ELEMENT_NODE || node->name == nullptr ||
        doc == nullptr)
        return nullptr;
    xmlDtd *subsets[] = {doc->intSubset, doc->extSubset};
    // A prefixed element is first looked up under its prefix in both subsets, the internal one
    // before the external. For p:item a declaration of p:item in the external subset thus wins
    // over one of item in the internal subset.
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        for (xmlDtd *dtd : subsets) {
            if (dtd == nullptr) continue;
            xmlElement *e = xmlGetDtdQElementDesc(dtd, node->name, node->ns->prefix);
            if (e != nullptr) return e;
        }
    }
    for (xmlDtd *dtd : subsets) {
        if (dtd == nullptr) continue;
        xmlElement *e = xmlGetDtdElementDesc(dtd, node->name);
        if (e != nullptr) return e;
    }
    return nullptr;
}

// False for an undeclared element as well as for EMPTY, ANY and mixed declarations, so a missing
// declaration never leads to a text error here.
bool inElementContent(xmlParserCtxt *ctxt) noexcept {
    xmlElement *decl = currentDecl(ctxt);
    return decl != nullptr && decl->etype == XML_ELEMENT_TYPE_ELEMENT;
}

// The four characters XML counts as white space. The -1 that charRefValue gives for a malformed
// reference matches none of them.
bool isWhiteSpace(long c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

// Needs a current element with a name; both callers have had a declaration from currentDecl first,
// which ensures it.
void reportTextNotAllowed(xmlParserCtxt *ctxt) noexcept {
    ostrel2::validRaise(&ctxt->vctxt, ctxt->node, XML_DTD_CONTENT_MODEL, XML_ERR_ERROR,
                        asChars(ctxt->node->name), nullptr, nullptr, 0,
                        "Element %s content does not follow the DTD, Text not allowed\n",
                        asChars(ctxt->node->name));
    ctxt->vctxt.valid = 0;
    ctxt->valid = 0;
}

// The text from p up to the terminator (or the end).
const xmlChar *skipPast(const xmlChar *p, const char *end) noexcept {
    // The result is the position just after the terminator: for "a-->b" and "-->" it points at b.
    // Without a terminator it is the closing NUL, which ends the caller's scan.
    const xmlChar *hit = xmlStrstr(p, reinterpret_cast<const xmlChar *>(end));
    return hit != nullptr ? hit + xmlStrlen(reinterpret_cast<const xmlChar *>(end))
                          : p + xmlStrlen(p);
}

// The value of the character reference at p ("&#" seen), -1 when malformed.
long charRefValue(const xmlChar *p) noexcept {
    p += 2;
    const bool hex = *p == 'x';
    if (hex) p++;
    long v = 0;
    bool digits = false;
    // A NUL is no digit, so text that ends before the semicolon returns -1 instead of running past
    // the end. For "&#x20;" v goes 0, 2, 32, which is 0x20.
    for (; *p != ';'; p++) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else return -1;
        v = v * (hex ? 16 : 10) + d;
        // Tested after each digit, which keeps v small enough that a long run of digits cannot
        // overflow it.
        if (v > 0x10FFFF) return -1;
        digits = true;
    }
    return digits ? v : -1;
}

// True when the replacement text puts a character reference to white space
// directly into the content it is referenced from (outside child elements,
// comments, processing instructions and CDATA sections); internal entities
// referenced there are followed, a few levels deep.
bool holdsWhiteSpaceCharRef(xmlDoc *doc, const xmlChar *text, int nesting) noexcept {
    // The nesting limit ends the recursion when entities refer to themselves or to each other:
    // levels 0 to 8 are scanned, and level 9 gives false.
    if (text == nullptr || nesting > 8) return false;
    // Number of child elements open at p. In "<a>&#32;</a>&#10;" the first reference is met at
    // depth 1 and passed over, the second at depth 0 and makes the result true.
    int depth = 0;
    const xmlChar *p = text;
    while (*p != 0) {
        if (p[0] == '<') {
            if (xmlStrncmp(p, reinterpret_cast<const xmlChar *>("<!--"), 4) == 0) {
                p = skipPast(p + 4, "-->");
            } else if (xmlStrncmp(p, reinterpret_cast<const xmlChar *>("<![CDATA["), 9) == 0) {
                p = skipPast(p + 9, "]]>");
            } else if (p[1] == '?') {
                p = skipPast(p + 2, "?>");
            } else {
                const bool closing = p[1] == '/';
                // A tag: quoted values may hold '>'.
                p++;
                xmlChar quote = 0;
                while (*p != 0 && (quote != 0 || *p != '>')) {
                    if (quote != 0) {
                        if (*p == quote) quote = 0;
                    } else if (*p == '"' || *p == '\'') {
                        quote = *p;
                    }
                    p++;
                }
                // p is at the closing '>' here, so "<a/>" leaves depth alone, while in <a b="x/">
                // the character before '>' is the quote and the element counts as opened.
                const bool selfClosing = p > text && p[-1] == '/';
                if (*p == '>') p++;
                if (closing) depth--;
                else if (!selfClosing) depth++;
            }
            continue;
        }
        if (p[0] == '&' && depth == 0) {
            if (p[1] == '#') {
                if (isWhiteSpace(charRefValue(p))) return true;
            } else {
                const xmlChar *end = xmlStrchr(p, ';');
                if (end != nullptr && doc != nullptr) {
                    xmlChar *name = xmlStrndup(p + 1, static_cast<int>(end - p - 1));
                    xmlEntity *ent = name != nullptr ? xmlGetDocEntity(doc, name) : nullptr;
                    xmlFree(name);
                    // Predefined and external entities are not followed. A match inside the nested
                    // text counts as one here, because that text stands directly in this content.
                    if (ent != nullptr && ent->etype == XML_INTERNAL_GENERAL_ENTITY &&
                        holdsWhiteSpaceCharRef(doc, ent->content, nesting + 1))
                        return true;
                }
            }
        }
        p++;
    }
    return false;
}

}  // namespace

namespace ostrel2::parser {

void reportStandaloneNormalization(xmlParserCtxt *ctxt, const xmlChar *attname,
                                   const xmlChar *localname) noexcept {
    ostrel2::validRaise(&ctxt->vctxt, nullptr, XML_DTD_NOT_STANDALONE, XML_ERR_ERROR, asChars(attname),
                        asChars(localname), nullptr, 0,
                        "standalone: %s on %s value had to be normalized based on external "
                        "subset declaration\n",
                        asChars(attname), asChars(localname));
    ctxt->vctxt.valid = 0;
    ctxt->valid = 0;
}

// Chooses the severity for a construct that began in the input numbered startId. With inputs 1 and
// 4 stacked, 4 on top, and group false, startId 1 is still open and gives at most a validity
// error; startId 4 after input 4 was popped gives a fatal one.
void reportEntityBoundary(xmlParserCtxt *ctxt, int startId, bool group,
                          const char *msg) noexcept {
    // Still open below the current input: the construct holds the reference.
    bool holdsReference = group;
    for (int i = 0; i + 1 < ctxt->inputNr && !holdsReference; i++)
        holdsReference = ctxt->inputTab[i] != nullptr && ctxt->inputTab[i]->id == startId;
    if (!holdsReference)
        reportFatalMsg(ctxt, XML_ERR_ENTITY_BOUNDARY, msg);
    else if (ctxt->validate)
        reportValidity(ctxt, XML_ERR_ENTITY_BOUNDARY, msg, nullptr, nullptr);
}

bool inExternalMarkup(const xmlParserCtxt *ctxt) noexcept {
    if (ctxt->external != 0) return true;
    // The whole stack is searched, not just its top: an internal entity expanded within an
    // external parameter entity also counts as external markup.
    for (int i = ctxt->inputNr - 1; i >= 0; i--) {
        const xmlParserInput *in = ctxt->inputTab[i];
        if (in != nullptr && in->entity != nullptr &&
            in->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY)
            return true;
    }
    return false;
}

void validateCharRefInContent(xmlParserCtxt *ctxt, int value) noexcept {
    // Other characters are left out because the tree shows them as text, whereas blanks in element
    // content look like allowed formatting once the reference is gone.
    if (ctxt == nullptr || !ctxt->validate || !ctxt->wellFormed || !isWhiteSpace(value)) return;
    if (inElementContent(ctxt)) reportTextNotAllowed(ctxt);
}

void validateEntityInContent(xmlParserCtxt *ctxt, xmlEntity *ent) noexcept {
    if (ctxt == nullptr || ent == nullptr || !ctxt->validate || !ctxt->wellFormed) return;
    xmlElement *decl = currentDecl(ctxt);
    if (decl == nullptr) return;
    if (decl->etype == XML_ELEMENT_TYPE_ELEMENT) {
        if (ent->etype == XML_INTERNAL_GENERAL_ENTITY &&
            holdsWhiteSpaceCharRef(ctxt->myDoc, ent->content, 0))
            reportTextNotAllowed(ctxt);
    } else if (decl->etype == XML_ELEMENT_TYPE_EMPTY && ctxt->replaceEntities &&
               ent->children == nullptr && ctxt->node->children == nullptr) {
        // Substituted and empty: the element's own check sees no content.
        ostrel2::validRaise(&ctxt->vctxt, ctxt->node, XML_DTD_NOT_EMPTY, XML_ERR_ERROR,
                            asChars(ctxt->node->name), nullptr, nullptr, 0,
                            "Element %s was declared EMPTY this one has content\n",
                            asChars(ctxt->node->name));
        ctxt->vctxt.valid = 0;
        ctxt->valid = 0;
    }
}

void validateXmlPrefixDecl(xmlParserCtxt *ctxt, const xmlChar *prefix,
                           const xmlChar *localname) noexcept {
    if (ctxt == nullptr || localname == nullptr || !ctxt->validate || ctxt->myDoc == nullptr)
        return;
    xmlDoc *doc = ctxt->myDoc;
    xmlDtd *subsets[] = {doc->intSubset, doc->extSubset};
    if (subsets[0] == nullptr && subsets[1] == nullptr) return;
    const xmlChar *xml = reinterpret_cast<const xmlChar *>("xml");
    const xmlChar *xmlns = reinterpret_cast<const xmlChar *>("xmlns");
    if (prefix != nullptr) {
        // Declarations may be written for p:item or for item, so both names are tried, the
        // qualified one first. What is looked up is the attribute xml with prefix xmlns.
        xmlChar *qname = xmlBuildQName(localname, prefix, nullptr, 0);
        if (qname == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        bool found = false;
        for (xmlDtd *dtd : subsets)
            if (!found && dtd != nullptr && xmlGetDtdQAttrDesc(dtd, qname, xml, xmlns) != nullptr)
                found = true;
        // xmlBuildQName may hand back its first argument instead of a new string, and that one
        // belongs to the caller.
        if (qname != localname) xmlFree(qname);
        if (found) return;
    }
    for (xmlDtd *dtd : subsets)
        if (dtd != nullptr && xmlGetDtdQAttrDesc(dtd, localname, xml, xmlns) != nullptr) return;
    ostrel2::validRaise(&ctxt->vctxt, nullptr, XML_DTD_UNKNOWN_ATTRIBUTE, XML_ERR_ERROR, "xml",
                        asChars(localname), nullptr, 0,
                        "No declaration for attribute xmlns:%s of element %s\n", "xml",
                        asChars(localname));
    ctxt->vctxt.valid = 0;
    ctxt->valid = 0;
}

}  // namespace ostrel2::parser
