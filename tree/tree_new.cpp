// Tree records and their constructors, the node-name constants and the
// helpers every tree family shares (string rule, hooks, memory reports).
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/entities.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/chars_internal.h"
#include "core/error_internal.h"
#include "tree/tree_internal.h"

extern "C" {
// Nodes made by newTextNode point their name straight at one of these static arrays, without a
// copy. Code that frees node names must therefore recognise them and leave them alone.
const xmlChar xmlStringText[] = {'t', 'e', 'x', 't', 0};
const xmlChar xmlStringTextNoenc[] = {'t', 'e', 'x', 't', 'n', 'o', 'e', 'n', 'c', 0};
const xmlChar xmlStringComment[] = {'c', 'o', 'm', 'm', 'e', 'n', 't', 0};
}

namespace ostrel2 {

// The detail is a short phrase such as "building node" that tells what was being made. Callers
// release whatever they had already allocated and return null themselves.
void treeReportNoMemory(const char *detail) noexcept {
    errMemory(XML_FROM_TREE, detail);
}

// The result belongs to the dictionary when there is one and to the heap otherwise, so it has to
// be released against the same dictionary. Null comes back both for null input and for a failed
// copy; constructors that read null as out of memory must rule out a null name first.
const xmlChar *dictCopy(xmlDictPtr dict, const xmlChar *s) noexcept {
    if (s == nullptr)
        return nullptr;
    if (dict != nullptr)
        return xmlDictLookup(dict, s, -1);
    return xmlStrdup(s);
}

// The cast to xmlNodePtr is made whatever kind of record comes in, documents and attributes
// included, so a hook should look at the type field before it touches fields that only real nodes
// have.
void callRegisterHook(void *node) noexcept {
    if (__xmlRegisterCallbacks != 0 && xmlRegisterNodeDefaultValue != nullptr)
        xmlRegisterNodeDefaultValue(static_cast<xmlNodePtr>(node));
}

// One flag guards both hooks and does not tell which of them is set, hence the separate test of
// the pointer.
void callDeregisterHook(void *node) noexcept {
    if (__xmlRegisterCallbacks != 0 && xmlDeregisterNodeDefaultValue != nullptr)
        xmlDeregisterNodeDefaultValue(static_cast<xmlNodePtr>(node));
}

int utf8Encode(unsigned int c, xmlChar *out) noexcept {
    // Zero would end a C string early and surrogates are not characters, so both are refused with
    // out untouched: 0xD800 and 0xDFFF give 0, while 0xE000 goes on to the encoder.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return chars::encodeUtf8(c, out);  // 0 above U+10FFFF
}

const xmlChar *reinternString(xmlDictPtr oldDict, xmlDictPtr newDict,
                              const xmlChar *s) noexcept {
    // A string the old dictionary does not own, such as a heap copy or a static node name, does
    // not depend on that dictionary and keeps its pointer, even when a new dictionary is given.
    if (s == nullptr || oldDict == nullptr || !xmlDictOwns(oldDict, s))
        return s;
    // An owned string would dangle once the old dictionary is gone, so it is copied into the new
    // one or, without one, onto the heap. Null for a non-null s means the copy failed.
    if (newDict != nullptr)
        return xmlDictLookup(newDict, s, -1);
    return xmlStrdup(s);
}

}  // namespace ostrel2

namespace {

using namespace ostrel2;

// Node and attribute records: each of its own, freed by releaseNodeRecord.
template <typename T>
T *allocNodeRecord() noexcept {
    // The constructors set few fields beyond those they are given, so they count on the record
    // arriving zeroed.
    return static_cast<T *>(tree::takeNodeRecord(nullptr, sizeof(T)));
}

// For documents, DTDs and namespaces. The zero fill matters to the failure paths: newDtdRecord
// hands all three of its strings to xmlFree, including those whose copy failed or was never asked
// for.
template <typename T>
T *allocRecord() noexcept {
    T *r = static_cast<T *>(xmlMalloc(sizeof(T)));
    if (r != nullptr)
        std::memset(static_cast<void *>(r), 0, sizeof(T));
    return r;
}

// Parses an attribute-style content string into node's children.
void setParsedChildren(xmlNodePtr node, const xmlDoc *doc, const xmlChar *content) noexcept {
    // The old children pointer is overwritten without being freed, so node must be freshly made.
    // An attribute may be passed cast to a node, as xmlNewDocProp does.
    node->children = xmlStringGetNodeList(doc, content);
    // Stays null when the parse yields no list, which leaves children and last both null; the
    // caller gets no sign of a failed parse.
    xmlNodePtr last = nullptr;
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
        c->parent = node;
        last = c;
    }
    node->last = last;
}

// Shared by text, comment, CDATA and PI nodes. It sets no document and does not register the node,
// so a caller such as xmlNewDocPI can still fail and undo everything before a hook has seen the
// node.
xmlNodePtr newTextNode(const xmlChar *content, int len, const char *what,
                       const xmlChar *name, xmlElementType type) noexcept {
    xmlNodePtr cur = allocNodeRecord<xmlNode>();
    if (cur == nullptr) {
        treeReportNoMemory(what);
        return nullptr;
    }
    cur->type = type;
    // Stored as given, not copied: a static name or null.
    cur->name = name;
    if (content != nullptr) {
        // A negative len takes the whole string, otherwise at most len bytes are copied: "hello"
        // with 3 gives "hel". Null content is no error and leaves the node without content.
        cur->content = len < 0 ? xmlStrdup(content) : xmlStrndup(content, len);
        if (cur->content == nullptr) {
            tree::releaseNodeRecord(cur);
            treeReportNoMemory(what);
            return nullptr;
        }
    }
    return cur;
}

// The name of a reference node made from text such as "&amp;" or "amp".
const xmlChar *referenceName(const xmlDoc *doc, const xmlChar *text) noexcept {
    // Without a leading ampersand the text is the name as it stands, and a trailing semicolon is
    // kept.
    if (text[0] != '&')
        return dictCopy(docDict(doc), text);
    text++;
    // For "&amp;" the text is now "amp;" with length 4, and dropping the semicolon leaves 3, so
    // the name is "amp". The len > 0 test keeps a lone "&" from reading before the start of the
    // text.
    int len = xmlStrlen(text);
    if (len > 0 && text[len - 1] == ';')
        len--;
    // dictCopy cannot serve here because it takes the whole string, and the semicolon still stands
    // behind the first len bytes.
    if (doc != nullptr && doc->dict != nullptr)
        return xmlDictLookup(doc->dict, text, len);
    return xmlStrndup(text, len);
}

// Makes an entity reference node for both public makers; resolve decides whether the name is
// looked up among the document's entities. The node gets its document but no parent.
xmlNodePtr newReference(const xmlDoc *doc, const xmlChar *text, const char *what,
                        bool resolve) noexcept {
    if (text == nullptr)
        return nullptr;
    xmlNodePtr cur = allocNodeRecord<xmlNode>();
    if (cur == nullptr) {
        treeReportNoMemory(what);
        return nullptr;
    }
    cur->type = XML_ENTITY_REF_NODE;
    cur->doc = const_cast<xmlDocPtr>(doc);
    cur->name = referenceName(doc, text);
    if (cur->name == nullptr) {
        tree::releaseNodeRecord(cur);
        treeReportNoMemory(what);
        return nullptr;
    }
    if (resolve) {
        // An undeclared entity is not a failure: the node is returned with its name alone.
        xmlEntityPtr ent = xmlGetDocEntity(doc, cur->name);
        if (ent != nullptr) {
            // Content and children are borrowed from the entity, and several reference nodes may
            // share it. Whatever frees or walks a reference node must not treat them as its own.
            cur->content = ent->content;
            cur->children = reinterpret_cast<xmlNodePtr>(ent);
            cur->last = reinterpret_cast<xmlNodePtr>(ent);
        }
    }
    registerNode(cur);
    return cur;
}

// Frees a taken-over name unless the document's dictionary owns it.
void dropEatenName(const xmlNode *node, xmlChar *name) noexcept {
    if (name == nullptr)
        return;
    // The dictionary has to be the one the name would have been stored under, that of the node's
    // document; without a node the name is taken as a heap string.
    dictFree(node != nullptr ? docDict(node->doc) : nullptr, name);
}

// tail, when given, is an attribute of node from which the walk to the end
// of its list starts.
xmlAttrPtr newPropCommon(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                         const xmlChar *value, bool eatName, xmlAttrPtr tail = nullptr) noexcept {
    // Only elements carry attributes, but a null node is allowed and gives a loose one. With
    // eatName the name is used up whatever the outcome: it ends in the attribute or is released on
    // the failing path.
    if (node != nullptr && node->type != XML_ELEMENT_NODE) {
        if (eatName)
            dropEatenName(node, const_cast<xmlChar *>(name));
        return nullptr;
    }
    xmlAttrPtr cur = allocNodeRecord<xmlAttr>();
    if (cur == nullptr) {
        if (eatName)
            dropEatenName(node, const_cast<xmlChar *>(name));
        treeReportNoMemory("building attribute");
        return nullptr;
    }
    cur->type = XML_ATTRIBUTE_NODE;
    cur->parent = node;
    cur->ns = ns;
    xmlDocPtr doc = node != nullptr ? node->doc : nullptr;
    cur->doc = doc;
    // A taken-over name is stored without a copy, so it must come from the heap or from this
    // document's dictionary.
    if (eatName)
        cur->name = name;
    else
        cur->name = dictCopy(docDict(doc), name);
    if (cur->name == nullptr) {
        tree::releaseNodeRecord(cur);
        treeReportNoMemory("building attribute");
        return nullptr;
    }
    // The value becomes one text node, character for character: "a&amp;b" stays seven characters,
    // whereas xmlNewDocProp would parse the reference.
    if (value != nullptr) {
        xmlNodePtr text = xmlNewText(value);
        if (text == nullptr) {
            // The name goes first, because the record holds the pointer to it.
            dictFree(docDict(doc), cur->name);
            tree::releaseNodeRecord(cur);
            treeReportNoMemory("building attribute");
            return nullptr;
        }
        // xmlNewText knows neither document nor parent, so both are filled in here.
        text->doc = doc;
        text->parent = reinterpret_cast<xmlNodePtr>(cur);
        cur->children = text;
        cur->last = text;
    }
    if (node != nullptr) {
        if (node->properties == nullptr) {
            node->properties = cur;
        } else {
            // Starting at a tail near the end spares the walk over the whole list when many
            // attributes are added in a row. Names are not compared, so a second attribute of the
            // same name is appended as well.
            xmlAttrPtr prev = tail != nullptr ? tail : node->properties;
            while (prev->next != nullptr)
                prev = prev->next;
            prev->next = cur;
            cur->prev = prev;
        }
        // Runs once the attribute is linked and has its value, and is skipped without a value, so
        // attributes from newPropAfter are not entered as IDs here.
        if (value != nullptr && xmlIsID(doc, node, cur) == 1)
            xmlAddID(nullptr, doc, value, cur);
    }
    // Comes last so that a hook meets the attribute complete and already in its element's list.
    registerNode(cur);
    return cur;
}

// A DTD record with copies of its three names, not linked anywhere; NULL
// (reported as building `what`) when any allocation fails.
xmlDtdPtr newDtdRecord(const xmlChar *name, const xmlChar *ExternalID, const xmlChar *SystemID,
                       const char *what) noexcept {
    xmlDtdPtr cur = allocRecord<xmlDtd>();
    if (cur == nullptr) {
        treeReportNoMemory(what);
        return nullptr;
    }
    cur->type = XML_DTD_NODE;
    // Each copy is tried even after one has failed, which leaves a single report and a single
    // clean-up for all three.
    bool ok = true;
    if (name != nullptr && (cur->name = xmlStrdup(name)) == nullptr)
        ok = false;
    if (ExternalID != nullptr && (cur->ExternalID = xmlStrdup(ExternalID)) == nullptr)
        ok = false;
    if (SystemID != nullptr && (cur->SystemID = xmlStrdup(SystemID)) == nullptr)
        ok = false;
    if (!ok) {
        treeReportNoMemory(what);
        xmlFree(const_cast<xmlChar *>(cur->name));
        xmlFree(const_cast<xmlChar *>(cur->ExternalID));
        xmlFree(const_cast<xmlChar *>(cur->SystemID));
        xmlFree(cur);
        return nullptr;
    }
    return cur;
}

// Both halves must match: the prefix "xml" with another address is not caught here, nor is the XML
// namespace under another prefix.
bool isXmlBinding(const xmlChar *href, const xmlChar *prefix) noexcept {
    return prefix != nullptr && xmlStrEqual(prefix, reinterpret_cast<const xmlChar *>("xml")) &&
           xmlStrEqual(href, XML_XML_NAMESPACE);
}

}  // namespace

namespace ostrel2 {

// Adds an attribute without a value. tail must be null or belong to node's own list, or the new
// attribute would be hung on another element; it is ignored while node has no attributes.
xmlAttrPtr newPropAfter(xmlNodePtr node, xmlAttrPtr tail, xmlNsPtr ns, xmlChar *name,
                        bool eatName) noexcept {
    if (name == nullptr) return nullptr;
    return newPropCommon(node, ns, name, nullptr, eatName, tail);
}

}  // namespace ostrel2

extern "C" {

xmlDocPtr xmlNewDoc(const xmlChar *version) {
    if (version == nullptr)
        version = reinterpret_cast<const xmlChar *>("1.0");
    xmlDocPtr cur = allocRecord<xmlDoc>();
    if (cur == nullptr) {
        treeReportNoMemory("building doc");
        return nullptr;
    }
    cur->type = XML_DOCUMENT_NODE;
    // The version is a heap copy even though names may live in a dictionary; a new document has
    // none yet.
    cur->version = xmlStrdup(version);
    if (cur->version == nullptr) {
        treeReportNoMemory("building doc");
        xmlFree(cur);
        return nullptr;
    }
    // The record was zeroed, so fields whose starting value is not 0 have to be set by hand.
    cur->standalone = -1;
    cur->compression = -1;
    // A document is its own document, so code that reads doc from any node also works when given
    // the document itself.
    cur->doc = cur;
    cur->parseFlags = 0;
    cur->properties = XML_DOC_USERBUILT;
    cur->charset = 1;
    registerNode(cur);
    return cur;
}

// The DTD is reached through extSubset alone and is not put among the document's children, unlike
// the one from xmlCreateIntSubset. A document that already has an external subset is refused;
// without a document the DTD stays loose.
xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                    const xmlChar *SystemID) {
    if (doc != nullptr && doc->extSubset != nullptr)
        return nullptr;
    xmlDtdPtr cur = newDtdRecord(name, ExternalID, SystemID, "building DTD");
    if (cur == nullptr)
        return nullptr;
    if (doc != nullptr)
        doc->extSubset = cur;
    cur->doc = doc;
    registerNode(cur);
    return cur;
}

xmlDtdPtr xmlGetIntSubset(const xmlDoc *doc) {
    if (doc == nullptr)
        return nullptr;
    // A DTD found among the children wins over the intSubset field, which is the fallback when
    // none is linked there.
    for (xmlNodePtr c = doc->children; c != nullptr; c = c->next) {
        if (c->type == XML_DTD_NODE)
            return reinterpret_cast<xmlDtdPtr>(c);
    }
    return doc->intSubset;
}

xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                             const xmlChar *SystemID) {
    // One internal subset per document; the existing one is neither replaced nor returned.
    if (doc != nullptr && xmlGetIntSubset(doc) != nullptr)
        return nullptr;
    xmlDtdPtr cur = newDtdRecord(name, ExternalID, SystemID, "building internal subset");
    if (cur == nullptr)
        return nullptr;
    if (doc != nullptr) {
        doc->intSubset = cur;
        cur->parent = doc;
        cur->doc = doc;
        xmlNodePtr node = reinterpret_cast<xmlNodePtr>(cur);
        if (doc->children == nullptr) {
            doc->children = node;
            doc->last = node;
        } else if (doc->type == XML_HTML_DOCUMENT_NODE) {
            // In an HTML document the DTD goes before everything else.
            node->next = doc->children;
            doc->children->prev = node;
            doc->children = node;
        } else {
            // In other documents it goes right before the first element, behind leading comments
            // and PIs: comment, root becomes comment, DTD, root. With no element yet it goes last.
            xmlNodePtr prev = doc->children;
            while (prev != nullptr && prev->type != XML_ELEMENT_NODE)
                prev = prev->next;
            if (prev == nullptr) {
                node->prev = doc->last;
                doc->last->next = node;
                doc->last = node;
            } else {
                node->next = prev;
                node->prev = prev->prev;
                // Without a previous sibling the element was the first child, so the document's
                // own pointer has to move to the DTD.
                if (prev->prev == nullptr)
                    doc->children = node;
                else
                    prev->prev->next = node;
                prev->prev = node;
            }
        }
    }
    registerNode(cur);
    return cur;
}

// Null can mean a node that is no element, the built-in xml binding, no memory or a prefix already
// declared on this node. With a null node the declaration is returned unlinked and the caller has
// to keep it.
xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix) {
    if (node != nullptr && node->type != XML_ELEMENT_NODE)
        return nullptr;
    if (isXmlBinding(href, prefix))
        return nullptr;
    xmlNsPtr cur = allocRecord<xmlNs>();
    if (cur == nullptr) {
        treeReportNoMemory("building namespace");
        return nullptr;
    }
    cur->type = XML_NAMESPACE_DECL;
    bool ok = true;
    if (href != nullptr && (cur->href = xmlStrdup(href)) == nullptr)
        ok = false;
    if (prefix != nullptr && (cur->prefix = xmlStrdup(prefix)) == nullptr)
        ok = false;
    if (!ok) {
        treeReportNoMemory("building namespace");
        xmlFreeNs(cur);
        return nullptr;
    }
    if (node != nullptr) {
        if (node->nsDef == nullptr) {
            node->nsDef = cur;
        } else {
            xmlNsPtr prev = node->nsDef;
            for (;;) {
                // Two null prefixes are two default declarations. The address is not compared, so
                // a second "a" is refused even for another namespace. The walk checks each entry
                // and stops on the last one, where the new record is linked.
                if ((prev->prefix == nullptr && cur->prefix == nullptr) ||
                    xmlStrEqual(prev->prefix, cur->prefix)) {
                    xmlFreeNs(cur);
                    return nullptr;
                }
                if (prev->next == nullptr)
                    break;
                prev = prev->next;
            }
            prev->next = cur;
        }
    }
    return cur;
}

xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar *name) {
    if (name == nullptr)
        return nullptr;
    xmlChar *copy = xmlStrdup(name);
    if (copy == nullptr) {
        treeReportNoMemory("building node");
        return nullptr;
    }
    // The copy passes to the node on success. On failure xmlNewNodeEatName leaves it alone, so it
    // is freed here.
    xmlNodePtr cur = xmlNewNodeEatName(ns, copy);
    if (cur == nullptr)
        xmlFree(copy);
    return cur;
}

// Takes over name only when it succeeds; after null the caller still owns it. The document is not
// set, and ns is stored as given.
xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar *name) {
    if (name == nullptr)
        return nullptr;
    xmlNodePtr cur = allocNodeRecord<xmlNode>();
    if (cur == nullptr) {
        treeReportNoMemory("building node");
        return nullptr;
    }
    cur->type = XML_ELEMENT_NODE;
    cur->name = name;
    cur->ns = ns;
    registerNode(cur);
    return cur;
}

xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                         const xmlChar *content) {
    if (name == nullptr)
        return nullptr;
    xmlNodePtr cur;
    if (doc != nullptr && doc->dict != nullptr) {
        // Names of nodes in a document with a dictionary belong in that dictionary. It owns the
        // string, so nothing has to be freed if the node cannot be made.
        const xmlChar *interned = xmlDictLookup(doc->dict, name, -1);
        if (interned == nullptr) {
            treeReportNoMemory("building node");
            return nullptr;
        }
        cur = xmlNewNodeEatName(ns, const_cast<xmlChar *>(interned));
    } else {
        cur = xmlNewNode(ns, name);
    }
    if (cur != nullptr) {
        cur->doc = doc;
        // Content is parsed for references, so a literal ampersand must come in escaped;
        // xmlNewDocRawNode takes it as it is.
        if (content != nullptr)
            setParsedChildren(cur, doc, content);
    }
    return cur;
}

xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar *name,
                                const xmlChar *content) {
    // Unlike xmlNewNodeEatName, this also disposes of name when it fails, so the caller must not
    // use it again either way.
    xmlNodePtr cur = xmlNewNodeEatName(ns, name);
    if (cur == nullptr) {
        if (name != nullptr)
            dictFree(docDict(doc), name);
        return nullptr;
    }
    cur->doc = doc;
    if (content != nullptr)
        setParsedChildren(cur, doc, content);
    return cur;
}

xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                            const xmlChar *content) {
    // Null content keeps the parser out; the text is added below unchanged. If the text node
    // cannot be made, the element is still returned, just without children.
    xmlNodePtr cur = xmlNewDocNode(doc, ns, name, nullptr);
    if (cur != nullptr && content != nullptr) {
        xmlNodePtr text = xmlNewDocText(doc, content);
        if (text != nullptr) {
            text->parent = cur;
            cur->children = text;
            cur->last = text;
        }
    }
    return cur;
}

}  // extern "C"

namespace {

// The document a new child of parent belongs to, or false when parent
// cannot take children made by xmlNewChild.
bool childDoc(xmlNodePtr parent, xmlNsPtr &ns, xmlDocPtr &doc) noexcept {
    switch (parent->type) {
    case XML_ELEMENT_NODE:
        // A child without a namespace of its own inherits that of its parent element. Under a
        // document or a fragment ns stays as passed.
        if (ns == nullptr)
            ns = parent->ns;
        doc = parent->doc;
        return true;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        // Here the parent is itself the document, so it is cast instead of reading its doc field.
        doc = reinterpret_cast<xmlDocPtr>(parent);
        return true;
    case XML_DOCUMENT_FRAG_NODE:
        doc = parent->doc;
        return true;
    default:
        return false;
    }
}

// cur must not be linked anywhere yet: its next pointer is not touched, and neighbouring text
// nodes are not merged.
void appendChild(xmlNodePtr parent, xmlNodePtr cur) noexcept {
    cur->parent = parent;
    if (parent->children == nullptr) {
        parent->children = cur;
    } else {
        cur->prev = parent->last;
        parent->last->next = cur;
    }
    parent->last = cur;
}

// The child makers: make builds the element (content parsed, or taken as
// text) in the parent's document, appended last.
xmlNodePtr newChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name, const xmlChar *content,
                    xmlNodePtr (*make)(xmlDocPtr, xmlNsPtr, const xmlChar *,
                                       const xmlChar *)) noexcept {
    if (parent == nullptr || name == nullptr)
        return nullptr;
    xmlDocPtr doc = nullptr;
    // Checked before anything is built, so an unsuitable parent such as a text node leaves nothing
    // to undo.
    if (!childDoc(parent, ns, doc))
        return nullptr;
    xmlNodePtr cur = make(doc, ns, name, content);
    if (cur != nullptr)
        appendChild(parent, cur);
    return cur;
}

}  // namespace

extern "C" {

xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                       const xmlChar *content) {
    // Content is parsed, so "&amp;" in it is read as a reference.
    return newChild(parent, ns, name, content, xmlNewDocNode);
}

xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                           const xmlChar *content) {
    // Content is stored literally, which suits text from outside such as "R&D" that has not been
    // escaped.
    return newChild(parent, ns, name, content, xmlNewDocRawNode);
}

// A nameless container; childDoc accepts it as a parent and gives new children the fragment's
// document.
xmlNodePtr xmlNewDocFragment(xmlDocPtr doc) {
    xmlNodePtr cur = allocNodeRecord<xmlNode>();
    if (cur == nullptr) {
        treeReportNoMemory("building fragment");
        return nullptr;
    }
    cur->type = XML_DOCUMENT_FRAG_NODE;
    cur->doc = doc;
    registerNode(cur);
    return cur;
}

xmlNodePtr xmlNewText(const xmlChar *content) {
    xmlNodePtr cur = newTextNode(content, -1, "building text", xmlStringText, XML_TEXT_NODE);
    if (cur != nullptr)
        registerNode(cur);
    return cur;
}

xmlNodePtr xmlNewTextLen(const xmlChar *content, int len) {
    // newTextNode reads a negative length as "whole string", so it is raised to 0 here and copies
    // no characters.
    xmlNodePtr cur = newTextNode(content, len < 0 ? 0 : len, "building text", xmlStringText,
                                 XML_TEXT_NODE);
    if (cur != nullptr)
        registerNode(cur);
    return cur;
}

// The document is set after xmlNewText has registered the node, so a hook run at that point does
// not see it yet.
xmlNodePtr xmlNewDocText(const xmlDoc *doc, const xmlChar *content) {
    xmlNodePtr cur = xmlNewText(content);
    if (cur != nullptr)
        cur->doc = const_cast<xmlDocPtr>(doc);
    return cur;
}

xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar *content, int len) {
    xmlNodePtr cur = xmlNewTextLen(content, len);
    if (cur != nullptr)
        cur->doc = doc;
    return cur;
}

xmlNodePtr xmlNewComment(const xmlChar *content) {
    xmlNodePtr cur = newTextNode(content, -1, "building comment", xmlStringComment,
                                 XML_COMMENT_NODE);
    if (cur != nullptr)
        registerNode(cur);
    return cur;
}

xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar *content) {
    xmlNodePtr cur = xmlNewComment(content);
    if (cur != nullptr)
        cur->doc = doc;
    return cur;
}

xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len) {
    // CDATA sections carry no name. A negative length counts as 0, as in xmlNewTextLen.
    xmlNodePtr cur = newTextNode(content, len < 0 ? 0 : len, "building CDATA", nullptr,
                                 XML_CDATA_SECTION_NODE);
    if (cur == nullptr)
        return nullptr;
    cur->doc = doc;
    registerNode(cur);
    return cur;
}

xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar *name, const xmlChar *content) {
    if (name == nullptr)
        return nullptr;
    xmlNodePtr cur = newTextNode(content, -1, "building PI", nullptr, XML_PI_NODE);
    if (cur == nullptr)
        return nullptr;
    // The name needs the document's dictionary, so it is filled in after the shared maker has run;
    // if that fails, the content copied there must be freed before the record.
    cur->name = dictCopy(docDict(doc), name);
    if (cur->name == nullptr) {
        xmlFree(cur->content);
        tree::releaseNodeRecord(cur);
        treeReportNoMemory("building PI");
        return nullptr;
    }
    cur->doc = doc;
    registerNode(cur);
    return cur;
}

xmlNodePtr xmlNewPI(const xmlChar *name, const xmlChar *content) {
    // With no document there is no dictionary, so the name is a heap copy.
    return xmlNewDocPI(nullptr, name, content);
}

xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar *name) {
    // The name is not looked up, so the node never gets content or children from an entity.
    return newReference(doc, name, "building character reference", false);
}

xmlNodePtr xmlNewReference(const xmlDoc *doc, const xmlChar *name) {
    return newReference(doc, name, "building reference", true);
}

xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value) {
    if (name == nullptr)
        return nullptr;
    return newPropCommon(node, nullptr, name, value, false);
}

xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                        const xmlChar *value) {
    if (name == nullptr)
        return nullptr;
    return newPropCommon(node, ns, name, value, false);
}

xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar *name,
                               const xmlChar *value) {
    if (name == nullptr)
        return nullptr;
    // A non-null name is used up even when null is returned, so the caller must not free it
    // afterwards.
    return newPropCommon(node, ns, name, value, true);
}

// Makes an attribute that has a document but no element. Its value is parsed into text and
// reference nodes, unlike in xmlNewProp, and no ID is entered since there is no element to judge
// it by.
xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar *name, const xmlChar *value) {
    if (name == nullptr)
        return nullptr;
    xmlAttrPtr cur = allocNodeRecord<xmlAttr>();
    if (cur == nullptr) {
        treeReportNoMemory("building attribute");
        return nullptr;
    }
    cur->type = XML_ATTRIBUTE_NODE;
    cur->name = dictCopy(docDict(doc), name);
    if (cur->name == nullptr) {
        tree::releaseNodeRecord(cur);
        treeReportNoMemory("building attribute");
        return nullptr;
    }
    cur->doc = doc;
    if (value != nullptr)
        setParsedChildren(reinterpret_cast<xmlNodePtr>(cur), doc, value);
    registerNode(cur);
    return cur;
}

}  // extern "C"
