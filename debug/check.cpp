// The checks made after each node of a dump or check walk: links between
// parent, children and siblings, the document of each node, the scope of
// the namespaces a node uses, the encoding of content and the names of
// nodes; and the fault reports they raise.

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>

#include "core/chars_internal.h"
#include "core/prelude_internal.h"
#include "debug/debug_internal.h"

namespace ostrel2::debug {

namespace {

// Whether name is an XML Name under one edition's rules.
template <chars::NameRules R>
bool isNameBy(const xmlChar *name) {
    bool first = true;
    for (const xmlChar *cur = name; *cur != 0; first = false) {
        const chars::Utf8Decoded d =
            chars::decodeUtf8<chars::kUtf8Unicode>(cur, chars::kUtf8NulTerminated);
        if (d.status != chars::Utf8Status::Ok) return false;
        const auto c = static_cast<std::uint32_t>(d.value);
        if (first ? !chars::isNameStartBy<R>(c) : !chars::isNameCharBy<R>(c)) return false;
        cur += d.length;
    }
    return !first;
}

// Names are judged by the rules the document was read with: those of the
// fifth edition, the parser's default, or those of the fourth under the
// old-1.0 option. (The fourth edition's letters alone would refuse names
// that the parser rightly took, as those of Glagolitic or of the planes
// above the first.)
bool isName(const xmlDumpCtxt *ctxt, const xmlChar *name) {
    const xmlDoc *doc = ctxt->doc;
    if (doc != nullptr && ((doc->parseFlags & XML_PARSE_OLD10) != 0 ||
                           (doc->properties & XML_DOC_OLD10) != 0))
        return isNameBy<chars::NameRules::Fourth>(name);
    return isNameBy<chars::NameRules::Fifth>(name);
}

}  // namespace

void report(xmlDumpCtxt *ctxt, int code, const char *text) {
    ctxt->errors++;
    // The text goes as the argument of "%s": a "%" in it stays literal.
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, ctxt->node, XML_FROM_CHECK, code,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", text);
}

void reportString(xmlDumpCtxt *ctxt, int code, const char *format, const xmlChar *arg) {
    ctxt->errors++;
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, ctxt->node, XML_FROM_CHECK, code,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, format,
                    arg != nullptr ? asChars(arg) : "(null)");
}

void reportInt(xmlDumpCtxt *ctxt, int code, const char *format, int arg) {
    ctxt->errors++;
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, ctxt->node, XML_FROM_CHECK, code,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, format, arg);
}

void checkName(xmlDumpCtxt *ctxt, const xmlChar *name) {
    if (!ctxt->check) return;
    if (name == nullptr) {
        report(ctxt, XML_CHECK_NO_NAME, "Name is NULL");
        return;
    }
    if (!isName(ctxt, name))
        reportString(ctxt, XML_CHECK_NOT_NCNAME, "Name is not an NCName '%s'", name);
    // Documents built without a dictionary, or through the older element
    // callbacks, keep names of their own.
    if (ctxt->dict != nullptr && xmlDictOwns(ctxt->dict, name) != 1 &&
        (ctxt->doc == nullptr ||
         (ctxt->doc->parseFlags & (XML_PARSE_SAX1 | XML_PARSE_NODICT)) == 0))
        reportString(ctxt, XML_CHECK_OUTSIDE_DICT,
                     "Name is not from the document dictionary '%s'", name);
}

namespace {

// The namespace ns, used by node, is declared on node or an ancestor and
// not hidden on the way by another declaration of its prefix.
void checkScope(xmlDumpCtxt *ctxt, xmlNodePtr node, xmlNsPtr ns) {
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->parent) {
        switch (cur->type) {
        case XML_ELEMENT_NODE:
        case XML_XINCLUDE_START:
            for (xmlNsPtr decl = cur->nsDef; decl != nullptr; decl = decl->next) {
                if (decl == ns) return;
                if (xmlStrEqual(decl->prefix, ns->prefix)) {
                    if (ns->prefix == nullptr)
                        report(ctxt, XML_CHECK_NS_SCOPE,
                               "Reference to default namespace not in scope\n");
                    else
                        reportString(ctxt, XML_CHECK_NS_SCOPE,
                                     "Reference to namespace '%s' not in scope\n", ns->prefix);
                    return;
                }
            }
            break;
        case XML_ATTRIBUTE_NODE:
        case XML_TEXT_NODE:
            break;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            if (reinterpret_cast<xmlDocPtr>(cur)->oldNs == ns) return;
            break;
        default:
            if (ns->prefix == nullptr)
                report(ctxt, XML_CHECK_NS_SCOPE, "Reference to default namespace not in scope\n");
            else
                reportString(ctxt, XML_CHECK_NS_SCOPE,
                             "Reference to namespace '%s' not in scope\n", ns->prefix);
            return;
        }
    }
    if (ns->prefix == nullptr)
        report(ctxt, XML_CHECK_NS_ANCESTOR, "Reference to default namespace not on ancestor\n");
    else
        reportString(ctxt, XML_CHECK_NS_ANCESTOR, "Reference to namespace '%s' not on ancestor\n",
                     ns->prefix);
}

// Kinds whose content word is not text of the node.
bool holdsNoText(xmlElementType type) {
    switch (type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_DTD_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return true;
    default:
        return false;
    }
}

}  // namespace

void checkNode(xmlDumpCtxt *ctxt, xmlNodePtr node) {
    ctxt->node = node;
    xmlNodePtr parent = node->parent;
    if (parent == nullptr) report(ctxt, XML_CHECK_NO_PARENT, "Node has no parent\n");
    if (node->doc == nullptr) {
        report(ctxt, XML_CHECK_NO_DOC, "Node has no doc\n");
    } else if (ctxt->doc == nullptr) {
        ctxt->doc = node->doc;
        ctxt->dict = node->doc->dict;
        if (ctxt->dict == nullptr) ctxt->nodict = 1;
    }
    if (parent != nullptr && parent->doc != node->doc &&
        !xmlStrEqual(node->name, asXml("pseudoroot")))
        report(ctxt, XML_CHECK_WRONG_DOC, "Node doc differs from parent's one\n");

    const bool isAttr = node->type == XML_ATTRIBUTE_NODE;
    if (node->prev == nullptr) {
        if (isAttr) {
            if (parent != nullptr && reinterpret_cast<xmlAttrPtr>(node) != parent->properties)
                report(ctxt, XML_CHECK_NO_PREV, "Attr has no prev and not first of attr list\n");
        } else if (parent != nullptr && parent->children != node) {
            report(ctxt, XML_CHECK_NO_PREV, "Node has no prev and not first of parent list\n");
        }
    } else if (node->prev->next != node) {
        report(ctxt, XML_CHECK_WRONG_PREV, "Node prev->next : back link wrong\n");
    }
    if (node->next == nullptr) {
        if (!isAttr && parent != nullptr && parent->type == XML_ELEMENT_NODE &&
            parent->last != node)
            report(ctxt, XML_CHECK_NO_NEXT, "Node has no next and not last of parent list\n");
    } else {
        if (node->next->prev != node)
            report(ctxt, XML_CHECK_WRONG_NEXT, "Node next->prev : forward link wrong\n");
        if (node->next->parent != parent) report(ctxt, XML_CHECK_WRONG_PARENT, "");
    }

    if (node->type == XML_ELEMENT_NODE) {
        for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) checkScope(ctxt, node, ns);
        if (node->ns != nullptr) checkScope(ctxt, node, node->ns);
    } else if (isAttr && node->ns != nullptr) {
        checkScope(ctxt, node, node->ns);
    }

    if (ctxt->check && !holdsNoText(node->type) && node->content != nullptr &&
        xmlCheckUTF8(node->content) == 0)
        reportString(ctxt, XML_CHECK_NOT_UTF8, "String is not UTF-8 %s", node->content);

    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
        checkName(ctxt, node->name);
        break;
    case XML_TEXT_NODE: {
        if (node->name == xmlStringText || node->name == xmlStringTextNoenc) break;
        const xmlChar *unbreakable =
            ctxt->dict != nullptr ? xmlDictExists(ctxt->dict, asXml("nbktext"), 7) : nullptr;
        if (unbreakable == nullptr || node->name != unbreakable)
            reportString(ctxt, XML_CHECK_WRONG_NAME, "Text node has wrong name '%s'", node->name);
        break;
    }
    case XML_COMMENT_NODE:
        if (node->name != xmlStringComment)
            reportString(ctxt, XML_CHECK_WRONG_NAME, "Comment node has wrong name '%s'",
                         node->name);
        break;
    case XML_CDATA_SECTION_NODE:
        if (node->name != nullptr)
            reportString(ctxt, XML_CHECK_NAME_NOT_NULL, "CData section has non NULL name '%s'",
                         node->name);
        break;
    default:
        break;
    }
}

}  // namespace ostrel2::debug
