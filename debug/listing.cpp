// One-line node listings, and the printing of nodes and XPath results that
// the shell shares with callers of its building blocks.
#include <cstdio>
#include <cstring>

#include <ostrel2/debug.h>
#include <ostrel2/globals.h>
#include <ostrel2/tree.h>
#include <ostrel2/xpath.h>

#include "core/prelude_internal.h"
#include "debug/debug_internal.h"

namespace {

using ostrel2::asChars;

// The first word of a namespace declaration is its link, not a kind: the
// record is read through the kind shared by every record's second word only.
bool isNamespace(const xmlNode *node) { return node->type == XML_NAMESPACE_DECL; }

// Counts direct children only, by following the next links from the first child; grandchildren
// don't add to the figure, and a node with no children gives 0.
int countChildren(const xmlNode *node) {
    int count = 0;
    for (const xmlNode *child = node->children; child != nullptr; child = child->next) count++;
    return count;
}

// Case matters in these letters: 'e' is an entity reference and 'E' an entity, 'c' a comment and
// 'C' a CDATA section. A kind with no case here, such as a DTD node, shows as '?'.
char kindLetter(xmlElementType type) {
    switch (type) {
    case XML_ELEMENT_NODE: return '-';
    case XML_ATTRIBUTE_NODE: return 'a';
    case XML_TEXT_NODE: return 't';
    case XML_CDATA_SECTION_NODE: return 'C';
    case XML_ENTITY_REF_NODE: return 'e';
    case XML_ENTITY_NODE: return 'E';
    case XML_PI_NODE: return 'p';
    case XML_COMMENT_NODE: return 'c';
    case XML_DOCUMENT_NODE: return 'd';
    case XML_DOCUMENT_TYPE_NODE: return 'T';
    case XML_DOCUMENT_FRAG_NODE: return 'F';
    case XML_NOTATION_NODE: return 'N';
    case XML_HTML_DOCUMENT_NODE: return 'h';
    case XML_NAMESPACE_DECL: return 'n';
    default: return '?';
    }
}

// Stands in for a missing string, since handing a null pointer to fputs or to a %s conversion is
// undefined.
const char *text(const xmlChar *s) { return s != nullptr ? asChars(s) : "(null)"; }

}  // namespace

extern "C" {

// The figure means different things by kind: the number of direct children for elements,
// attributes and documents, the length of the content for text-like nodes, and a fixed 1 for the
// other listed kinds. A null node, or a type value outside the cases, gives 0.
int xmlLsCountNode(xmlNodePtr node) {
    if (node == nullptr) return 0;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return countChildren(node);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        // strlen counts bytes, not characters, so the text "abc" gives 3 while a single accented
        // letter stored as two UTF-8 bytes gives 2.
        return node->content != nullptr ? static_cast<int>(std::strlen(asChars(node->content))) : 0;
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_NAMESPACE_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return 1;
    }
    return 0;
}

// Builds the line from left to right: kind letter, two flags, count, then a name or content. An
// element p with attributes, no declarations and two children starts with "-a-", then has 2
// right-aligned in eight columns, then "p".
void xmlLsOneNode(FILE *output, xmlNodePtr node) {
    if (output == nullptr) return;
    if (node == nullptr) {
        std::fputs("NULL\n", output);
        return;
    }
    std::fputc(kindLetter(node->type), output);
    // A namespace record has no properties or nsDef to read, so it gets no flag columns and its
    // line is two characters shorter before the count.
    if (!isNamespace(node)) {
        // Only elements carry attributes and declarations.
        bool element = node->type == XML_ELEMENT_NODE;
        std::fputc(element && node->properties != nullptr ? 'a' : '-', output);
        std::fputc(element && node->nsDef != nullptr ? 'n' : '-', output);
    }
    std::fprintf(output, " %8d ", xmlLsCountNode(node));
    switch (node->type) {
    case XML_ELEMENT_NODE:
        if (node->ns != nullptr && node->ns->prefix != nullptr)
            std::fprintf(output, "%s:", asChars(node->ns->prefix));
        std::fputs(text(node->name), output);
        break;
    case XML_TEXT_NODE:
        if (node->content != nullptr) xmlDebugDumpString(output, node->content);
        break;
    case XML_NAMESPACE_DECL: {
        // The prefix and href are reachable only through the record's real type; read as an
        // xmlNode, the same memory would be taken for other fields.
        const auto *ns = reinterpret_cast<const xmlNs *>(node);
        if (ns->prefix != nullptr)
            std::fprintf(output, "%s -> %s", asChars(ns->prefix), text(ns->href));
        else
            std::fprintf(output, "default -> %s", text(ns->href));
        break;
    }
    // For these kinds the line ends after the count, even if the node has a name or content.
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_NOTATION_NODE:
    case XML_HTML_DOCUMENT_NODE:
        break;
    // Attributes, processing instructions, entities and entity references come here and show their
    // name if they have one.
    default:
        if (node->name != nullptr) std::fputs(asChars(node->name), output);
        break;
    }
    std::fputc('\n', output);
}

const char *xmlBoolToText(int boolval) { return boolval != 0 ? "True" : "False"; }

// Reports an XPath result that isn't a node set; selectedNodes in the shell calls it with the
// expression as arg. With a null arg the message reads, for instance, "Result is a number".
void xmlShellPrintXPathError(int errorType, const char *arg) {
    const char *what = arg != nullptr ? arg : "Result";
    const char *format = nullptr;
    switch (errorType) {
    case XPATH_UNDEFINED: format = "%s: no such node\n"; break;
    case XPATH_BOOLEAN: format = "%s is a Boolean\n"; break;
    case XPATH_NUMBER: format = "%s is a number\n"; break;
    case XPATH_STRING: format = "%s is a string\n"; break;
    case XPATH_USERS: format = "%s is user-defined\n"; break;
    case XPATH_XSLT_TREE: format = "%s is an XSLT value tree\n"; break;
    // Other types, a node set among them, print nothing; returning here also keeps a null format
    // from reaching the call below.
    default: return;
    }
    // The format is one of the literals above and the expression is passed as its argument, so a
    // '%' typed in an expression is printed as it stands.
    xmlGenericError(xmlGenericErrorContext, format, what);
}

void xmlShellPrintXPathResult(xmlXPathObjectPtr) {}

// Picks the writer by kind, as documents and attributes are separate record types that need their
// own cast. For a namespace declaration no writer runs, but the closing line feed is still
// printed.
void xmlShellPrintNode(xmlNodePtr node) {
    if (node == nullptr) return;
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
        xmlDocDump(stdout, reinterpret_cast<xmlDocPtr>(node));
    else if (node->type == XML_ATTRIBUTE_NODE)
        xmlDebugDumpAttrList(stdout, reinterpret_cast<xmlAttrPtr>(node), 0);
    else if (!isNamespace(node))  // a declaration has no document to write it with
        xmlElemDump(stdout, node->doc, node);
    std::fputc('\n', stdout);
}

}  // extern "C"
