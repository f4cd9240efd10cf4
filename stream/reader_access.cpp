// What a caller asks the pull reader about its position: the node's kind,
// names, value, depth and properties, moves among the attributes of the
// current element (namespace declarations first, shown as attributes in
// the XML-namespaces namespace), serialisation of the current subtree, and
// the parser settings behind the reader. None of them moves the reader on.
#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

#include "stream/reader_internal.h"
#include "tree/tree_internal.h"

namespace {

using namespace ostrel2;
using namespace ostrel2::reader;

// Reported as the namespace of a selected declaration, and recognised by the two lookups that take
// a namespace URI, which then search the declarations instead of the attributes.
constexpr const char *kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// The node the accessors look at: the attribute-side node when one is
// selected.
xmlNodePtr examined(const xmlTextReader *r) noexcept {
    return r->curnode != nullptr ? r->curnode : r->node;
}

// Interns the string in the reader's dictionary, so the result belongs to the dictionary and the
// caller must not free it. Equal strings give the same pointer. A reader without a dictionary gets
// NULL, like a NULL string.
const xmlChar *constStr(const xmlTextReader *r, const xmlChar *s) noexcept {
    if (s == nullptr || r->dict == nullptr) return nullptr;
    return xmlDictLookup(r->dict, s, -1);
}
const xmlChar *constStr(const xmlTextReader *r, const char *s) noexcept {
    return constStr(r, asXml(s));
}
const xmlChar *constQStr(const xmlTextReader *r, const xmlChar *prefix,
                         const xmlChar *name) noexcept {
    if (r->dict == nullptr) return nullptr;
    // xmlDictQLookup only finds: the qualified name is built (on the stack
    // when it fits, names are asked on every node) and interned.
    xmlChar room[128];
    // xmlBuildQName answers in one of three ways: the name itself when there is no prefix, the
    // stack array when the result fits, or a fresh allocation. "xs" and "element" need 11 bytes
    // with the colon and terminator, so they stay on the stack.
    xmlChar *q = xmlBuildQName(name, prefix, room, static_cast<int>(sizeof room));
    if (q == nullptr) return nullptr;
    const xmlChar *ret = xmlDictLookup(r->dict, q, -1);
    // Just the allocated form is ours to free; the other two are the stack array and the caller's
    // own string. The interned copy no longer depends on any of them.
    if (q != room && q != name) xmlFree(q);
    return ret;
}

// Heap counterpart of constQStr that needs no dictionary: "xs" and "element" give "xs:element",
// owned by the caller. xmlStrcat may move the string it extends, hence the pointer is replaced at
// every step.
xmlChar *qualified(const xmlChar *prefix, const xmlChar *name) noexcept {
    xmlChar *ret = xmlStrdup(prefix);
    ret = xmlStrcat(ret, asXml(":"));
    return xmlStrcat(ret, name);
}

// A namespace declaration travels through curnode disguised as a node. Its type field can be read
// through either pointer type, but the other fields differ, so the type must be tested before
// anything else is touched and XML_NAMESPACE_DECL cast back with this function.
xmlNsPtr asNs(xmlNodePtr n) noexcept { return reinterpret_cast<xmlNsPtr>(n); }
xmlNodePtr asNode(void *p) noexcept { return static_cast<xmlNodePtr>(p); }

// The document behind the reader: the walker's, else the parser's.
xmlDocPtr readerDoc(const xmlTextReader *r) noexcept {
    if (r->doc != nullptr) return r->doc;
    return r->ctxt != nullptr ? r->ctxt->myDoc : nullptr;
}

// The declaration of the prefix (NULL: the default one) made on the element.
xmlNsPtr declaredOn(xmlNodePtr elem, const xmlChar *prefix) noexcept {
    // Ancestors are not searched: a prefix that is in scope but declared higher up gives NULL
    // here. Callers that want the scope use xmlSearchNs instead.
    for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next) {
        // The default declaration has a NULL prefix, so the two cases are kept apart: a NULL
        // request matches just that one, and a named request skips it.
        if (prefix == nullptr ? ns->prefix == nullptr
                              : ns->prefix != nullptr && xmlStrEqual(ns->prefix, prefix))
            return ns;
    }
    return nullptr;
}

// The value at an attribute index (declarations first), or NULL.
xmlNodePtr attributeAt(xmlNodePtr elem, int no) noexcept {
    if (no < 0) return nullptr;
    // The counter runs on from the first loop into the second. With two declarations and three
    // attributes, 0 and 1 are declarations, 2 to 4 are attributes and 5 gives NULL. The result may
    // be a disguised xmlNs, so check its type.
    int i = 0;
    for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next, i++)
        if (i == no) return asNode(ns);
    for (xmlAttrPtr a = elem->properties; a != nullptr; a = a->next, i++)
        if (i == no) return asNode(a);
    return nullptr;
}

// Gets the reader's one value buffer ready for writing, creating it on first use. Since it is
// shared between calls, a string handed out from it earlier is overwritten by the next value built
// here.
bool ensureValueBuffer(xmlTextReader *r) noexcept {
    if (r->buffer == nullptr) {
        r->buffer = xmlBufCreateSize(100);
        if (r->buffer == nullptr) {
            reportGeneric("xmlTextReaderSetup : malloc failed\n");
            return false;
        }
        xmlBufSetAllocationScheme(r->buffer, XML_BUFFER_ALLOC_DOUBLEIT);
    } else {
        xmlBufEmpty(r->buffer);
    }
    return true;
}

// Serialises a copy of the node (made for its document, so that namespaces
// declared above it come along) onto the buffer; the copy is freed at once.
bool dumpCopy(xmlBufferPtr out, xmlDocPtr doc, xmlNodePtr node) noexcept {
    xmlNodePtr copy;
    // A DTD has its own copy and free functions, so the same choice is made again when the copy is
    // released.
    if (node->type == XML_DTD_NODE)
        copy = asNode(xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(node)));
    else
        copy = xmlDocCopyNode(node, doc, 1);
    if (copy == nullptr) return false;
    // Level 0 and format 0 write the markup without added indentation, so the text keeps the
    // whitespace of the tree.
    const bool ok = xmlNodeDump(out, doc, copy, 0, 0) != -1;
    if (copy->type == XML_DTD_NODE)
        xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(copy));
    else
        xmlFreeNode(copy);
    return ok;
}

// The doubling scheme keeps the number of reallocations low while a long subtree is appended piece
// by piece.
xmlBufferPtr newResultBuffer() noexcept {
    xmlBufferPtr b = xmlBufferCreate();
    if (b != nullptr) xmlBufferSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT);
    return b;
}

// Detaching first moves the text out of the buffer, so that freeing the buffer releases its
// structure and not the string. The caller then owns the string.
xmlChar *takeResult(xmlBufferPtr b) noexcept {
    xmlChar *ret = xmlBufferDetach(b);
    xmlBufferFree(b);
    return ret;
}

}  // namespace

extern "C" {

// ---- node identity -----------------------------------------------------------

int xmlTextReaderNodeType(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    // No current node is a valid position, for instance before the first read, and is told apart
    // from the -1 of a missing reader.
    if (r->node == nullptr) return XML_READER_TYPE_NONE;
    xmlNodePtr node = examined(r);
    switch (node->type) {
    case XML_ELEMENT_NODE:
        // An element is visited twice through the same node pointer, at its start and at its end.
        // The reader's state alone tells which visit this is.
        if (r->state == kEnd || r->state == kBacktrack) return XML_READER_TYPE_END_ELEMENT;
        return XML_READER_TYPE_ELEMENT;
    case XML_NAMESPACE_DECL:
    case XML_ATTRIBUTE_NODE:
        return XML_READER_TYPE_ATTRIBUTE;
    case XML_TEXT_NODE:
        if (xmlIsBlankNode(r->node)) {
            // The xml:space in scope is the enclosing element's; asked of
            // the text node itself, the tree's lookup never finds one.
            if (xmlNodeGetSpacePreserve(r->node->parent) == 0) return XML_READER_TYPE_WHITESPACE;
            // The lookup gives 0 when xml:space is "default", 1 for "preserve" and -1 when no such
            // attribute is in scope. The last two both land here, so blank text without any
            // xml:space counts as significant.
            return XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
        }
        return XML_READER_TYPE_TEXT;
    case XML_CDATA_SECTION_NODE:
        return XML_READER_TYPE_CDATA;
    case XML_ENTITY_REF_NODE:
        return XML_READER_TYPE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
        return XML_READER_TYPE_ENTITY;
    case XML_PI_NODE:
        return XML_READER_TYPE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
        return XML_READER_TYPE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return XML_READER_TYPE_DOCUMENT;
    case XML_DOCUMENT_FRAG_NODE:
        return XML_READER_TYPE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE:
        return XML_READER_TYPE_NOTATION;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
        return XML_READER_TYPE_DOCUMENT_TYPE;
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return XML_READER_TYPE_NONE;
    }
    return -1;
}

// Returns a borrowed string, either the node's own name or a dictionary entry, so the caller must
// not free it. The node's own name stays valid just as long as the node.
const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        // Without a prefix the qualified name equals the local one, so nothing has to be built or
        // interned.
        if (node->ns == nullptr || node->ns->prefix == nullptr) return node->name;
        return constQStr(r, node->ns->prefix, node->name);
    case XML_TEXT_NODE:
        return constStr(r, "#text");
    case XML_CDATA_SECTION_NODE:
        return constStr(r, "#cdata-section");
    case XML_ENTITY_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
        return constStr(r, node->name);
    case XML_COMMENT_NODE:
        return constStr(r, "#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return constStr(r, "#document");
    case XML_DOCUMENT_FRAG_NODE:
        return constStr(r, "#document-fragment");
    case XML_NAMESPACE_DECL: {
        xmlNsPtr ns = asNs(node);
        // Declarations are named as they are written: xmlns="..." is "xmlns", and xmlns:a="..." is
        // "xmlns:a".
        if (ns->prefix == nullptr) return constStr(r, "xmlns");
        return constQStr(r, asXml("xmlns"), ns->prefix);
    }
    default:
        return nullptr;
    }
}

// Gives the caller an allocated copy to free. Prefixed names are built directly on the heap, and
// so they work for a reader that has no dictionary.
xmlChar *xmlTextReaderName(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        if (node->ns == nullptr || node->ns->prefix == nullptr) return xmlStrdup(node->name);
        return qualified(node->ns->prefix, node->name);
    case XML_NAMESPACE_DECL: {
        xmlNsPtr ns = asNs(node);
        if (ns->prefix == nullptr) return xmlStrdup(asXml("xmlns"));
        return qualified(asXml("xmlns"), ns->prefix);
    }
    default:
        // The other names are constants or the node's own name.
        return xmlStrdup(xmlTextReaderConstName(r));
    }
}

const xmlChar *xmlTextReaderConstLocalName(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    if (node->type == XML_NAMESPACE_DECL) {
        xmlNsPtr ns = asNs(node);
        // The part after the colon for xmlns:a, which is "a". The default declaration has no such
        // part and is called "xmlns".
        return ns->prefix == nullptr ? constStr(r, "xmlns") : ns->prefix;
    }
    // Other kinds of node have no prefix to strip, so their local name is the full name.
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)
        return xmlTextReaderConstName(r);
    return node->name;
}

// Follows the same rules as the Const variant but copies straight from the tree, so the result is
// the caller's to free.
xmlChar *xmlTextReaderLocalName(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    if (node->type == XML_NAMESPACE_DECL) {
        xmlNsPtr ns = asNs(node);
        return xmlStrdup(ns->prefix == nullptr ? asXml("xmlns") : ns->prefix);
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)
        return xmlTextReaderName(r);
    return xmlStrdup(node->name);
}

const xmlChar *xmlTextReaderConstPrefix(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    // xmlns:a splits into the prefix "xmlns" and the local name "a". A plain xmlns has no colon
    // and so no prefix, which agrees with the local name "xmlns" given for it.
    if (node->type == XML_NAMESPACE_DECL)
        return asNs(node)->prefix == nullptr ? nullptr : constStr(r, "xmlns");
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) return nullptr;
    if (node->ns != nullptr && node->ns->prefix != nullptr) return constStr(r, node->ns->prefix);
    return nullptr;
}

// The Const variant already handles a missing reader or node, and a NULL from it comes through
// xmlStrdup unchanged.
xmlChar *xmlTextReaderPrefix(xmlTextReaderPtr r) {
    return xmlStrdup(xmlTextReaderConstPrefix(r));
}

const xmlChar *xmlTextReaderConstNamespaceUri(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    // This is the namespace the declaration itself belongs to. The URI it binds is its value and
    // comes from xmlTextReaderValue.
    if (node->type == XML_NAMESPACE_DECL) return constStr(r, kXmlnsNamespace);
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) return nullptr;
    if (node->ns != nullptr) return constStr(r, node->ns->href);
    return nullptr;
}

xmlChar *xmlTextReaderNamespaceUri(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    if (node->type == XML_NAMESPACE_DECL) return xmlStrdup(asXml(kXmlnsNamespace));
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) return nullptr;
    if (node->ns != nullptr) return xmlStrdup(node->ns->href);
    return nullptr;
}

xmlChar *xmlTextReaderBaseUri(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    // Uses the current node even when an attribute is selected, so moving among the attributes
    // does not change the base. The caller frees the result.
    return xmlNodeGetBase(nullptr, r->node);
}

const xmlChar *xmlTextReaderConstBaseUri(xmlTextReaderPtr r) {
    xmlChar *tmp = xmlTextReaderBaseUri(r);
    if (tmp == nullptr) return nullptr;
    // The computed string is interned and then freed, so the caller gets a pointer that needs no
    // release. The checks for a missing reader or node are made in xmlTextReaderBaseUri.
    const xmlChar *ret = constStr(r, tmp);
    xmlFree(tmp);
    return ret;
}

xmlChar *xmlTextReaderXmlLang(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    // The lookup starts at the current node and climbs to its ancestors, whatever attribute is
    // selected. The caller frees the result.
    return xmlNodeGetLang(r->node);
}

// Interned like the base URI: the computed copy is not kept.
const xmlChar *xmlTextReaderConstXmlLang(xmlTextReaderPtr r) {
    xmlChar *tmp = xmlTextReaderXmlLang(r);
    if (tmp == nullptr) return nullptr;
    const xmlChar *ret = constStr(r, tmp);
    xmlFree(tmp);
    return ret;
}

int xmlTextReaderDepth(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->node == nullptr) return 0;
    // Selected items count as nested below the element. For an element at depth 2, its attributes
    // and declarations are at 3 and the text inside an attribute value is at 4.
    if (r->curnode != nullptr) {
        if (r->curnode->type == XML_ATTRIBUTE_NODE || r->curnode->type == XML_NAMESPACE_DECL)
            return r->depth + 1;
        return r->depth + 2;
    }
    return r->depth;
}

int xmlTextReaderIsEmptyElement(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return -1;
    // The end visit and a selected attribute both answer 0, even if the element was written as an
    // empty tag.
    if (r->node->type != XML_ELEMENT_NODE || r->curnode != nullptr ||
        r->node->children != nullptr || r->state == kEnd)
        return 0;
    // For a walked document or content inside an XInclude, having no children is taken as enough
    // and the parser's flag is not consulted.
    if (r->doc != nullptr || r->inXinclude > 0) return 1;
    // While streaming, an element that has just been opened has no children yet either, so the
    // missing children prove nothing. The parser's flag separates <a/> from <a> and <a></a>.
    return (r->node->extra & NODE_IS_EMPTY) != 0 ? 1 : 0;
}

int xmlTextReaderIsNamespaceDecl(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return -1;
    return examined(r)->type == XML_NAMESPACE_DECL ? 1 : 0;
}

int xmlTextReaderHasAttributes(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->node == nullptr) return 0;
    // The examined node is tested, so the answer is 0 while an attribute is selected, although the
    // element around it has some.
    xmlNodePtr node = examined(r);
    if (node->type == XML_ELEMENT_NODE && (node->properties != nullptr || node->nsDef != nullptr))
        return 1;
    return 0;
}

int xmlTextReaderAttributeCount(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->node == nullptr) return 0;
    xmlNodePtr node = examined(r);
    if (node->type != XML_ELEMENT_NODE) return 0;
    // On the end visit the count is 0, although the attributes are still attached to the node.
    if (r->state == kEnd || r->state == kBacktrack) return 0;
    int n = 0;
    // Declarations are counted with the attributes, so that 0 to n-1 are exactly the indexes
    // accepted by xmlTextReaderMoveToAttributeNo.
    for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) n++;
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) n++;
    return n;
}

int xmlTextReaderHasValue(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->node == nullptr) return 0;
    // These are the kinds for which xmlTextReaderValue looks up a value, so the two switches must
    // be changed together. The test is by kind alone: content may still be NULL when this answers
    // 1.
    switch (examined(r)->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_NAMESPACE_DECL:
        return 1;
    default:
        return 0;
    }
}

// This answer and the next two are the same at every position; only a missing reader changes them,
// to -1.
int xmlTextReaderIsDefault(xmlTextReaderPtr r) { return r == nullptr ? -1 : 0; }
int xmlTextReaderQuoteChar(xmlTextReaderPtr r) { return r == nullptr ? -1 : '"'; }
int xmlTextReaderNormalization(xmlTextReaderPtr r) { return r == nullptr ? -1 : 1; }

xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr r) {
    if (r == nullptr) return nullptr;
    // When a declaration is selected, the pointer really refers to an xmlNs. Callers have to test
    // the type before they use other node fields.
    return examined(r);
}

const xmlChar *xmlTextReaderConstString(xmlTextReaderPtr r, const xmlChar *str) {
    if (r == nullptr) return nullptr;
    // A caller can intern its own names once and then compare them by pointer with other strings
    // from the same dictionary.
    return constStr(r, str);
}

// ---- values -----------------------------------------------------------------

xmlChar *xmlTextReaderValue(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    switch (node->type) {
    case XML_NAMESPACE_DECL:
        return xmlStrdup(asNs(node)->href);
    case XML_ATTRIBUTE_NODE:
        // The last argument asks for entity references to be replaced by their text, so the value
        // comes out as one string.
        return xmlNodeListGetString(node->doc, node->children, 1);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return node->content != nullptr ? xmlStrdup(node->content) : nullptr;
    default:
        return nullptr;
    }
}

// Returns a borrowed string: it points into the tree or into the reader's value buffer. One taken
// from the buffer lasts until the next call that has to build a value there.
const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    switch (node->type) {
    case XML_NAMESPACE_DECL:
        return asNs(node)->href;
    case XML_ATTRIBUTE_NODE: {
        xmlNodePtr c = node->children;
        // The common case of a value held in one text node needs no copy. Anything else, such as
        // text around an entity reference, has to be joined in the buffer.
        if (c != nullptr && c->type == XML_TEXT_NODE && c->next == nullptr) return c->content;
        if (!ensureValueBuffer(r)) return nullptr;
        xmlBufGetNodeContent(r->buffer, node);
        const xmlChar *ret = xmlBufContent(r->buffer);
        if (ret == nullptr) {
            // A buffer left in error gives way to a fresh one.
            xmlBufFree(r->buffer);
            // If this allocation fails too, the buffer stays NULL and ensureValueBuffer tries
            // again next time. The caller gets a constant empty string either way.
            r->buffer = xmlBufCreateSize(100);
            if (r->buffer != nullptr)
                xmlBufSetAllocationScheme(r->buffer, XML_BUFFER_ALLOC_DOUBLEIT);
            return asXml("");
        }
        return ret;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return node->content;
    default:
        return nullptr;
    }
}

// ---- attribute navigation -----------------------------------------------------

int xmlTextReaderMoveToFirstAttribute(xmlTextReaderPtr r) {
    // Results are 1 for a move, 0 for nothing to move to and -1 for no reader or node. When it
    // gives 0 the earlier selection is left as it was.
    if (r == nullptr || r->node == nullptr) return -1;
    if (r->node->type != XML_ELEMENT_NODE) return 0;
    if (r->node->nsDef != nullptr) {
        r->curnode = asNode(r->node->nsDef);
        return 1;
    }
    if (r->node->properties != nullptr) {
        r->curnode = asNode(r->node->properties);
        return 1;
    }
    return 0;
}

int xmlTextReaderMoveToNextAttribute(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return -1;
    if (r->node->type != XML_ELEMENT_NODE) return 0;
    if (r->curnode == nullptr) return xmlTextReaderMoveToFirstAttribute(r);
    if (r->curnode->type == XML_NAMESPACE_DECL) {
        xmlNsPtr ns = asNs(r->curnode);
        if (ns->next != nullptr) {
            r->curnode = asNode(ns->next);
            return 1;
        }
        // The last declaration is followed by the first real attribute, which joins the two lists
        // into the one order that attributeAt also uses.
        if (r->node->properties != nullptr) {
            r->curnode = asNode(r->node->properties);
            return 1;
        }
        return 0;
    }
    // From inside an attribute value the type test fails and the answer is 0: the caller has to
    // select an attribute or return to the element first. On the last attribute the selection
    // stays put, so repeated calls keep answering 0.
    if (r->curnode->type == XML_ATTRIBUTE_NODE && r->curnode->next != nullptr) {
        r->curnode = r->curnode->next;
        return 1;
    }
    return 0;
}

int xmlTextReaderMoveToAttributeNo(xmlTextReaderPtr r, int no) {
    if (r == nullptr || r->node == nullptr) return -1;
    if (r->node->type != XML_ELEMENT_NODE) return -1;
    // The selection is dropped before the search, so an index out of range leaves the reader on
    // the element. The lookups by name keep the old selection when they find nothing.
    r->curnode = nullptr;
    xmlNodePtr found = attributeAt(r->node, no);
    if (found == nullptr) return 0;
    r->curnode = found;
    return 1;
}

int xmlTextReaderMoveToAttribute(xmlTextReaderPtr r, const xmlChar *name) {
    if (r == nullptr || name == nullptr || r->node == nullptr) return -1;
    xmlNodePtr elem = r->node;
    if (elem->type != XML_ELEMENT_NODE) return 0;
    xmlChar *prefix = nullptr;
    // A name without a prefix gives NULL and leaves prefix NULL. Otherwise both parts are fresh
    // allocations, freed below before either outcome is returned.
    xmlChar *local = xmlSplitQName2(name, &prefix);
    xmlNodePtr found = nullptr;
    if (local == nullptr) {
        if (xmlStrEqual(name, asXml("xmlns"))) {
            found = asNode(declaredOn(elem, nullptr));
        } else {
            // An unprefixed request must not hit a prefixed attribute: "id" does not match x:id,
            // although both have the local name "id".
            for (xmlAttrPtr a = elem->properties; a != nullptr && found == nullptr; a = a->next)
                if (xmlStrEqual(a->name, name) && (a->ns == nullptr || a->ns->prefix == nullptr))
                    found = asNode(a);
        }
    } else if (xmlStrEqual(prefix, asXml("xmlns"))) {
        found = asNode(declaredOn(elem, local));
    } else {
        // Prefixes are compared as written, without resolving them to a URI. An attribute in the
        // same namespace under another prefix is not found here, unlike in
        // xmlTextReaderGetAttribute.
        for (xmlAttrPtr a = elem->properties; a != nullptr && found == nullptr; a = a->next)
            if (xmlStrEqual(a->name, local) && a->ns != nullptr && xmlStrEqual(a->ns->prefix, prefix))
                found = asNode(a);
    }
    xmlFree(local);
    xmlFree(prefix);
    if (found == nullptr) return 0;
    r->curnode = found;
    return 1;
}

int xmlTextReaderMoveToAttributeNs(xmlTextReaderPtr r, const xmlChar *localName,
                                   const xmlChar *namespaceURI) {
    if (r == nullptr || localName == nullptr || namespaceURI == nullptr || r->node == nullptr)
        return -1;
    xmlNodePtr elem = r->node;
    if (elem->type != XML_ELEMENT_NODE) return 0;
    xmlNodePtr found = nullptr;
    if (xmlStrEqual(namespaceURI, asXml(kXmlnsNamespace))) {
        // In this namespace the local name is the declared prefix, and "xmlns" stands for the
        // default declaration, matching what xmlTextReaderConstLocalName reports.
        const xmlChar *prefix = xmlStrEqual(localName, asXml("xmlns")) ? nullptr : localName;
        found = asNode(declaredOn(elem, prefix));
    } else {
        // The match is on the URI, so the prefix used in the document does not matter. Attributes
        // without a namespace are skipped.
        for (xmlAttrPtr a = elem->properties; a != nullptr && found == nullptr; a = a->next)
            if (xmlStrEqual(a->name, localName) && a->ns != nullptr &&
                xmlStrEqual(a->ns->href, namespaceURI))
                found = asNode(a);
    }
    if (found == nullptr) return 0;
    r->curnode = found;
    return 1;
}

int xmlTextReaderMoveToElement(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return -1;
    if (r->node->type != XML_ELEMENT_NODE) return 0;
    // Answers 0 when the element is already selected, so 1 means that the selection was really
    // undone.
    if (r->curnode == nullptr) return 0;
    r->curnode = nullptr;
    return 1;
}

int xmlTextReaderReadAttributeValue(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return -1;
    if (r->curnode == nullptr) return 0;
    // Steps through the pieces of a value, one per call. For a="x&e;y" with the entity kept as a
    // reference, three calls select "x", the reference and "y", and the fourth answers 0 and stays
    // on "y".
    if (r->curnode->type == XML_ATTRIBUTE_NODE) {
        if (r->curnode->children == nullptr) return 0;
        r->curnode = r->curnode->children;
        return 1;
    }
    if (r->curnode->type == XML_NAMESPACE_DECL) {
        xmlNsPtr ns = asNs(r->curnode);
        // A declaration has no child nodes, so one text node owned by the reader stands in for its
        // value. It is created on first use and refilled for later declarations.
        if (r->faketext == nullptr) {
            r->faketext = xmlNewDocText(r->node->doc, ns->href);
            if (r->faketext == nullptr) return -1;
        } else {
            xmlNodePtr t = r->faketext;
            // The copy is made before the old text is released, so a failed allocation leaves the
            // node with its earlier content intact.
            xmlChar *copy = xmlStrdup(ns->href);
            if (copy == nullptr && ns->href != nullptr) return -1;
            // The old content may lie inside the node itself or belong to the document's
            // dictionary. Neither was allocated on its own, and freeing it would corrupt memory.
            if (t->content != nullptr && !isCompactText(t) &&
                (t->doc == nullptr || t->doc->dict == nullptr ||
                 !xmlDictOwns(t->doc->dict, t->content)))
                xmlFree(t->content);
            t->content = copy;
        }
        r->curnode = r->faketext;
        return 1;
    }
    if (r->curnode->next == nullptr) return 0;
    r->curnode = r->curnode->next;
    return 1;
}

xmlChar *xmlTextReaderGetAttributeNo(xmlTextReaderPtr r, int no) {
    // Values by index are given only while the element itself is selected. After a move to an
    // attribute, xmlTextReaderMoveToElement has to come first.
    if (r == nullptr || r->node == nullptr || r->curnode != nullptr) return nullptr;
    if (r->node->type != XML_ELEMENT_NODE) return nullptr;
    xmlNodePtr found = attributeAt(r->node, no);
    if (found == nullptr) return nullptr;
    if (found->type == XML_NAMESPACE_DECL) return xmlStrdup(asNs(found)->href);
    xmlChar *ret = xmlNodeListGetString(r->node->doc, found->children, 1);
    // An attribute that exists but has no text yields an empty string, which keeps it apart from
    // the NULL of an index out of range.
    if (ret == nullptr) ret = xmlStrdup(asXml(""));
    return ret;
}

xmlChar *xmlTextReaderGetAttribute(xmlTextReaderPtr r, const xmlChar *name) {
    if (r == nullptr || name == nullptr || r->node == nullptr || r->curnode != nullptr)
        return nullptr;
    xmlNodePtr elem = r->node;
    if (elem->type != XML_ELEMENT_NODE) return nullptr;
    xmlChar *prefix = nullptr;
    xmlChar *local = xmlSplitQName2(name, &prefix);
    if (local == nullptr) {
        if (xmlStrEqual(name, asXml("xmlns"))) {
            xmlNsPtr ns = declaredOn(elem, nullptr);
            return ns != nullptr ? xmlStrdup(ns->href) : nullptr;
        }
        // Without a prefix, only an attribute in no namespace qualifies.
        return xmlGetNoNsProp(elem, name);
    }
    xmlChar *ret = nullptr;
    if (xmlStrEqual(prefix, asXml("xmlns"))) {
        xmlNsPtr ns = declaredOn(elem, local);
        if (ns != nullptr) ret = xmlStrdup(ns->href);
    } else {
        // The prefix is resolved through the declarations in scope, ancestors included, and the
        // attribute is then sought by URI. With p and q bound to the same URI, asking for p:a also
        // finds q:a. An undeclared prefix gives NULL.
        xmlNsPtr ns = xmlSearchNs(elem->doc, elem, prefix);
        if (ns != nullptr) ret = xmlGetNsProp(elem, local, ns->href);
    }
    xmlFree(local);
    xmlFree(prefix);
    return ret;
}

xmlChar *xmlTextReaderGetAttributeNs(xmlTextReaderPtr r, const xmlChar *localName,
                                     const xmlChar *namespaceURI) {
    // A NULL URI is allowed here, unlike in xmlTextReaderMoveToAttributeNs, and asks for an
    // attribute in no namespace.
    if (r == nullptr || localName == nullptr || r->node == nullptr || r->curnode != nullptr)
        return nullptr;
    xmlNodePtr elem = r->node;
    if (elem->type != XML_ELEMENT_NODE) return nullptr;
    if (xmlStrEqual(namespaceURI, asXml(kXmlnsNamespace))) {
        const xmlChar *prefix = xmlStrEqual(localName, asXml("xmlns")) ? nullptr : localName;
        xmlNsPtr ns = declaredOn(elem, prefix);
        return ns != nullptr ? xmlStrdup(ns->href) : nullptr;
    }
    return xmlGetNsProp(elem, localName, namespaceURI);
}

xmlChar *xmlTextReaderLookupNamespace(xmlTextReaderPtr r, const xmlChar *prefix) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    // Searches from the current element outwards through its ancestors. A NULL prefix asks for the
    // default namespace.
    xmlNsPtr ns = xmlSearchNs(r->node->doc, r->node, prefix);
    return ns != nullptr ? xmlStrdup(ns->href) : nullptr;
}

// ---- subtree text -------------------------------------------------------------

xmlChar *xmlTextReaderReadInnerXml(xmlTextReaderPtr r) {
    // The expansion must come first: while streaming, the children may not have been parsed yet,
    // and the loop below would see an incomplete tree. It also answers for a missing reader.
    if (xmlTextReaderExpand(r) == nullptr) return nullptr;
    xmlNodePtr node = r->node;
    xmlBufferPtr out = newResultBuffer();
    if (out == nullptr) return nullptr;
    // The children are written one after another without the element's own tags: <a><b/>x</a>
    // gives <b/>x. If one of them fails, the partial text is dropped and the result is NULL.
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
        if (!dumpCopy(out, node->doc, c)) {
            xmlBufferFree(out);
            return nullptr;
        }
    }
    return takeResult(out);
}

xmlChar *xmlTextReaderReadOuterXml(xmlTextReaderPtr r) {
    if (xmlTextReaderExpand(r) == nullptr) return nullptr;
    xmlNodePtr node = r->node;
    xmlBufferPtr out = newResultBuffer();
    if (out == nullptr) return nullptr;
    // Works on the current node even if an attribute is selected, and writes its own tags along
    // with the content.
    if (!dumpCopy(out, node->doc, node)) {
        xmlBufferFree(out);
        return nullptr;
    }
    return takeResult(out);
}

xmlChar *xmlTextReaderReadString(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    xmlNodePtr node = examined(r);
    switch (node->type) {
    case XML_TEXT_NODE:
        return node->content != nullptr ? xmlStrdup(node->content) : nullptr;
    case XML_ELEMENT_NODE: {
        // A walked document is already complete in memory. While streaming, the rest of the
        // subtree has to be parsed before the walk.
        if (r->doc == nullptr && doExpand(r) < 0) return nullptr;
        if (node->children == nullptr) return nullptr;
        xmlBufPtr buf = xmlBufCreateSize(30);
        if (buf == nullptr) return nullptr;
        // Document order without recursion: however deep the subtree, the
        // stack does not grow.
        xmlNodePtr cur = node->children;
        while (cur != nullptr) {
            // Text and CDATA contribute their content, and elements just lead further down.
            // Comments, processing instructions and entity references add nothing.
            if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
                if (cur->content != nullptr) xmlBufCat(buf, cur->content);
            } else if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
                cur = cur->children;
                continue;
            }
            // Climbs until some ancestor has a next sibling, and stops at the starting element so
            // that text after it is not included. For <a>x<b>y</b>z</a>, "y" is last in b, the
            // climb reaches b, whose sibling is "z", and the next climb reaches a and ends with
            // "xyz".
            while (cur != nullptr && cur->next == nullptr) {
                cur = cur->parent;
                if (cur == node) cur = nullptr;
            }
            if (cur != nullptr) cur = cur->next;
        }
        // Detaching hands the string to the caller, so the buffer can be freed without it.
        xmlChar *ret = xmlBufDetach(buf);
        xmlBufFree(buf);
        return ret;
    }
    case XML_ATTRIBUTE_NODE:
        xmlGenericError(xmlGenericErrorContext, "Unimplemented block at %s:%d\n", "xmlreader",
                        __LINE__);
        return nullptr;
    default:
        return nullptr;
    }
}

// ---- document and parser -------------------------------------------------------

const xmlChar *xmlTextReaderConstEncoding(xmlTextReaderPtr r) {
    if (r == nullptr) return nullptr;
    xmlDocPtr doc = readerDoc(r);
    // NULL covers both a missing document and a document that records no encoding.
    if (doc == nullptr || doc->encoding == nullptr) return nullptr;
    return constStr(r, doc->encoding);
}

const xmlChar *xmlTextReaderConstXmlVersion(xmlTextReaderPtr r) {
    if (r == nullptr) return nullptr;
    xmlDocPtr doc = readerDoc(r);
    if (doc == nullptr || doc->version == nullptr) return nullptr;
    return constStr(r, doc->version);
}

int xmlTextReaderStandalone(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    xmlDocPtr doc = readerDoc(r);
    // The document's field is passed on as it stands; without a document the answer is -1.
    return doc != nullptr ? doc->standalone : -1;
}

int xmlTextReaderGetParserLineNumber(xmlTextReaderPtr r) {
    // This is the position of the parser's input, which can already be past the current node. A
    // reader without a parser or an input gets 0.
    if (r == nullptr || r->ctxt == nullptr || r->ctxt->input == nullptr) return 0;
    return r->ctxt->input->line;
}

int xmlTextReaderGetParserColumnNumber(xmlTextReaderPtr r) {
    if (r == nullptr || r->ctxt == nullptr || r->ctxt->input == nullptr) return 0;
    return r->ctxt->input->col;
}

int xmlTextReaderSetParserProp(xmlTextReaderPtr r, int prop, int value) {
    if (r == nullptr || r->ctxt == nullptr) return -1;
    xmlParserCtxtPtr ctxt = r->ctxt;
    switch (prop) {
    case XML_PARSER_LOADDTD:
        if (value != 0) {
            // Loading can be switched on only before reading has begun. If some loading flag is
            // already set, the request succeeds at any time and changes nothing.
            if (ctxt->loadsubset == 0) {
                if (r->mode != XML_TEXTREADER_MODE_INITIAL) return -1;
                ctxt->loadsubset = XML_DETECT_IDS;
            }
        } else {
            // Clears the whole field, so the request for default attributes stored in the same
            // flags is lost as well.
            ctxt->loadsubset = 0;
        }
        return 0;
    case XML_PARSER_DEFAULTATTRS:
        // Touches one bit and leaves the others alone. Setting it makes the field nonzero, so
        // XML_PARSER_LOADDTD then reads as on too.
        if (value != 0)
            ctxt->loadsubset |= XML_COMPLETE_ATTRS;
        else
            ctxt->loadsubset &= ~XML_COMPLETE_ATTRS;
        return 0;
    case XML_PARSER_VALIDATE:
        if (value != 0) {
            ctxt->options |= XML_PARSE_DTDVALID;
            ctxt->validate = 1;
            r->validate = 1;
        } else {
            ctxt->options &= ~XML_PARSE_DTDVALID;
            ctxt->validate = 0;
        }
        return 0;
    case XML_PARSER_SUBST_ENTITIES:
        if (value != 0) {
            // The option bit and the separate field hold the same setting, so both branches change
            // the two together.
            ctxt->options |= XML_PARSE_NOENT;
            ctxt->replaceEntities = 1;
        } else {
            ctxt->options &= ~XML_PARSE_NOENT;
            ctxt->replaceEntities = 0;
        }
        return 0;
    default:
        return -1;
    }
}

int xmlTextReaderGetParserProp(xmlTextReaderPtr r, int prop) {
    if (r == nullptr || r->ctxt == nullptr) return -1;
    xmlParserCtxtPtr ctxt = r->ctxt;
    switch (prop) {
    case XML_PARSER_LOADDTD:
        // Validation needs the DTD, so this reads as on while validating even if no loading flag
        // is set.
        return ctxt->loadsubset != 0 || ctxt->validate != 0 ? 1 : 0;
    case XML_PARSER_DEFAULTATTRS:
        return (ctxt->loadsubset & XML_COMPLETE_ATTRS) != 0 ? 1 : 0;
    case XML_PARSER_VALIDATE:
        return r->validate;
    case XML_PARSER_SUBST_ENTITIES:
        return ctxt->replaceEntities;
    default:
        return -1;
    }
}

}  // extern "C"
