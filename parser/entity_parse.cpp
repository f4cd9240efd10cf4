// Entity content parsed as element content: the text of an internal entity
// in the setting of the context that meets the reference, an external
// parsed entity in the setting of a context or of a document alone, and an
// external parsed entity read as a document of its own.
#include <climits>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"
#include "parser/doc_start_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"
#include "parser/subparse_internal.h"
#include "tree/tree_internal.h"

using namespace ostrel2::grammar;
using namespace ostrel2::subparse;
using ostrel2::parser::saturatingAdd;

namespace {

using ostrel2::asXml;

// The result when no sub-context can be made.
constexpr int kNoSubContext = 27;

// Bytes of the sub-context's input read so far.
unsigned long bytesRead(const xmlParserCtxt *sub) noexcept {
    const xmlParserInput *in = sub->input;
    if (in == nullptr) return 0;
    return saturatingAdd(in->consumed, static_cast<unsigned long>(in->cur - in->base));
}

// The parent's copied size grows by what the sub-parse read and copied.
void addCopied(xmlParserCtxt *parent, const xmlParserCtxt *sub) noexcept {
    parent->sizeentcopy = saturatingAdd(parent->sizeentcopy, bytesRead(sub));
    parent->sizeentcopy = saturatingAdd(parent->sizeentcopy, sub->sizeentcopy);
}

// Switches to the character set the first four bytes show, if any.
void detectEncoding(xmlParserCtxt *ctxt) noexcept {
    if (ctxt->input->end - ctxt->input->cur < 4) return;
    xmlCharEncoding enc = xmlDetectCharEncoding(ctxt->input->cur, 4);
    if (enc != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, enc);
}

// A copy of node for doc, carrying node's user word when it has none.
xmlNode *copyForDoc(xmlNode *node, xmlDoc *doc) noexcept {
    xmlNode *copy = xmlDocCopyNode(node, doc, 1);
    if (copy != nullptr && copy->_private == nullptr) copy->_private = node->_private;
    return copy;
}

// The entity-chunk sub-context's borrowings, given back in one place
// whatever way the parse ends.
struct ChunkBorrow {
    xmlParserCtxt *parent;
    xmlParserCtxt *sub = nullptr;
    HandlerLoan loan;
    xmlDoc *doc = nullptr;  // the parent's document, when it holds the parse
    xmlNode *docChildren = nullptr;
    xmlNode *docLast = nullptr;
    xmlDoc *tmp = nullptr;

    explicit ChunkBorrow(xmlParserCtxt *p) noexcept : parent(p) {}
    ChunkBorrow(const ChunkBorrow &) = delete;
    ChunkBorrow &operator=(const ChunkBorrow &) = delete;

    ~ChunkBorrow() {
        if (doc != nullptr) {
            doc->children = docChildren;
            doc->last = docLast;
        }
        if (sub == nullptr) return;
        parent->nbErrors = sub->nbErrors;
        parent->nbWarnings = sub->nbWarnings;
        loan.restore();
        sub->attsDefault = nullptr;
        sub->attsSpecial = nullptr;
        returnDict(sub, parent->dict);
        sub->myDoc = nullptr;
        xmlFreeParserCtxt(sub);
        releaseTempDoc(tmp);
    }
};

// ANDs the validity of each element of list into the parent's flag.
void validateList(xmlParserCtxt *parent, xmlDoc *doc, xmlNode *list) noexcept {
    for (xmlNode *n = list; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            parent->valid &= xmlValidateElement(&parent->vctxt, doc, n);
}


// ---- references in content ------------------------------------------------

int maxDepth(const xmlParserCtxt *ctxt) noexcept {
    return (ctxt->options & XML_PARSE_HUGE) ? kMaxFragmentDepthHuge : kMaxFragmentDepth;
}

xmlNode *asNode(xmlEntity *ent) noexcept { return reinterpret_cast<xmlNode *>(ent); }

// Parses the entity's content one level deeper; list may be NULL.
int parseEntityContent(xmlParserCtxt *ctxt, xmlEntity *ent, void *userData,
                       xmlNode **list) noexcept {
    int ret;
    if (ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
        ctxt->depth++;
        if (ctxt->depth > maxDepth(ctxt)) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_ENTITY_LOOP,
                                            "Maximum entity nesting depth exceeded");
            ret = XML_ERR_ENTITY_LOOP;
        } else {
            ret = ostrel2::subparse::parseEntityChunk(ctxt, ent->content, userData, list);
        }
        ctxt->depth--;
    } else if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
        ctxt->depth++;
        const xmlChar *url = ent->URI != nullptr ? ent->URI : ent->SystemID;
        ret = ostrel2::subparse::parseExternalContent(ctxt->myDoc, ctxt, ctxt->sax, userData,
                                                      ctxt->depth, url,
                                                      ent->ExternalID, list);
        ctxt->depth--;
    } else {
        ostrel2::parser::reportErrorStr(ctxt, XML_ERR_INTERNAL_ERROR, "invalid entity type found\n",
                                        nullptr);
        ret = XML_ERR_INTERNAL_ERROR;
    }
    return ret;
}

// The entity takes the nodes of its first parse as its own: they hang
// under the entity, in the entity's document.
void ownNodes(xmlEntity *ent, xmlNode *list) noexcept {
    xmlNode *last = list;
    for (xmlNode *n = list; n != nullptr; n = n->next) {
        n->parent = asNode(ent);
        if (ent->doc != nullptr && n->doc != ent->doc) xmlSetTreeDoc(n, ent->doc);
        last = n;
    }
    ent->children = list;
    ent->last = last;
    ent->owner = 1;
}

// Adds node under parent, or frees it; false when the node was refused.
bool appendOrFree(xmlNode *parent, xmlNode *node) noexcept {
    if (xmlAddChild(parent, node) != nullptr) return true;
    xmlFreeNode(node);
    return false;
}



bool samePrefix(const xmlChar *a, const xmlChar *b) noexcept {
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

// The next node of the subtree under top in document order (attributes
// aside), or NULL after its last.
xmlNode *nextInSubtree(xmlNode *node, const xmlNode *top) noexcept {
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) return node->children;
    while (node != top && node->next == nullptr) node = node->parent;
    return node == top ? nullptr : node->next;
}

// Points every reference of the subtree under top to the declaration from
// at the declaration to instead.
void repointNamespace(xmlNode *top, const xmlNs *from, xmlNs *to) noexcept {
    for (xmlNode *n = top; n != nullptr; n = nextInSubtree(n, top)) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns == from) n->ns = to;
        for (xmlAttr *a = n->properties; a != nullptr; a = a->next)
            if (a->ns == from) a->ns = to;
    }
}

// A copy that went into the document under an element where its own
// default namespace is already the default in scope uses that declaration
// and drops its own, which would only repeat it.
void useDefaultInScope(xmlDoc *doc, xmlNode *copy) noexcept {
    if (copy->type != XML_ELEMENT_NODE || copy->parent == nullptr) return;
    xmlNs **link = &copy->nsDef;
    while (*link != nullptr && (*link)->prefix != nullptr) link = &(*link)->next;
    xmlNs *own = *link;
    if (own == nullptr) return;
    xmlNs *inScope = xmlSearchNs(doc, copy->parent, nullptr);
    if (inScope == nullptr || !xmlStrEqual(inScope->href, own->href)) return;
    *link = own->next;
    own->next = nullptr;
    repointNamespace(copy, own, inScope);
    xmlFreeNs(own);
}

// Whether ns is declared on node or on one of its ancestors up to top.
bool declaredWithin(const xmlNode *node, const xmlNode *top, const xmlNs *ns) noexcept {
    for (const xmlNode *n = node; n != nullptr; n = n->parent) {
        if (n->type == XML_ELEMENT_NODE)
            for (const xmlNs *d = n->nsDef; d != nullptr; d = d->next)
                if (d == ns) return true;
        if (n == top) break;
    }
    return false;
}

// The declaration on top, with ns's prefix and URI, that stands for the
// declaration ns outside the subtree; made when top has none. NULL when it
// cannot be made.
xmlNs *ownDeclaration(xmlNode *top, const xmlNs *ns) noexcept {
    for (xmlNs *d = top->nsDef; d != nullptr; d = d->next)
        if (samePrefix(d->prefix, ns->prefix) && xmlStrEqual(d->href, ns->href)) return d;
    return xmlNewNs(top, ns->href, ns->prefix);
}

// Declares on top, for the subtree under it, the namespace ns that node
// uses, when ns is declared outside the subtree; false when the
// declaration could not be made. The xml prefix is bound without one.
bool declareIfOutside(xmlNode *top, const xmlNode *node, const xmlNs *ns) noexcept {
    if (ns == nullptr || declaredWithin(node, top, ns) || samePrefix(ns->prefix, asXml("xml")))
        return true;
    xmlNs *own = ownDeclaration(top, ns);
    if (own == nullptr) return false;
    repointNamespace(top, ns, own);
    return true;
}

// Gives the subtree under top declarations of its own, under the same
// prefixes (the default namespace as a default declaration), for every
// namespace it uses from outside; false when one could not be made.
bool declareUsedNamespaces(xmlNode *top) noexcept {
    for (xmlNode *n = top; n != nullptr; n = nextInSubtree(n, top)) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (!declareIfOutside(top, n, n->ns)) return false;
        for (xmlAttr *a = n->properties; a != nullptr; a = a->next)
            if (!declareIfOutside(top, n, a->ns)) return false;
    }
    return true;
}

// Adds a delivered node under the current node as xmlAddChild does, a text
// node joining the text before it (and then freed). That text is extended
// through the length and room the context keeps for the text being built,
// never measured again, so that many references in one text cost linear
// time; afterwards the context describes the current node's last child,
// so that the character data and references that follow extend it the
// same way. The node added or merged into, or NULL when refused (the node
// then stays the caller's).
xmlNode *addDelivered(xmlParserCtxt *ctxt, xmlNode *node) noexcept {
    xmlNode *parent = ctxt->node;
    xmlNode *last = parent->last;
    if (node->type == XML_TEXT_NODE && parent->type != XML_TEXT_NODE && last != nullptr &&
        last != node && last->type == XML_TEXT_NODE && last->name == node->name &&
        last->content != nullptr) {
        const bool tracked = ctxt->nodemem > 0 && ctxt->nodelen >= 0;
        int size = tracked ? ctxt->nodelen : xmlStrlen(last->content);
        int room = tracked ? ctxt->nodemem : size + 1;
        if (!ostrel2::textAppendTracked(last, &size, &room, node->content,
                                        xmlStrlen(node->content)))
            return nullptr;
        ctxt->nodelen = size;
        ctxt->nodemem = room;
        xmlFreeNode(node);
        return last;
    }
    xmlNode *added = xmlAddChild(parent, node);
    if (added != nullptr && added == parent->last && added->type == XML_TEXT_NODE &&
        added->content != nullptr) {
        ctxt->nodelen = xmlStrlen(added->content);
        ctxt->nodemem = ctxt->nodelen + 1;
    } else if (added != nullptr) {
        // The next characters event starts a text node of its own.
        ctxt->nodelen = 0;
        ctxt->nodemem = 0;
    }
    return added;
}

// Copies of the entity's nodes go to the current node; the entity keeps
// what it has.
void deliverCopies(xmlParserCtxt *ctxt, xmlEntity *ent) noexcept {
    const bool reader = ctxt->parseMode == XML_PARSE_READER;
    for (xmlNode *c = ent->children; c != nullptr; c = c->next) {
        xmlNode *copy = copyForDoc(c, ctxt->myDoc);
        if (copy == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        // Text may merge into the previous node (and the copy be freed):
        // the element test comes first.
        const bool element = copy->type == XML_ELEMENT_NODE;
        const bool emptyLast = c->next == nullptr && element && copy->children == nullptr;
        if (addDelivered(ctxt, copy) == nullptr) {
            const bool lost = copy->type == XML_TEXT_NODE;
            xmlFreeNode(copy);
            if (lost) {
                xmlErrMemory(ctxt, nullptr);
                return;
            }
            continue;
        }
        if (reader && emptyLast) copy->extra = NODE_IS_EMPTY;
        if (element) useDefaultInScope(ctxt->myDoc, copy);
    }
}

// The entity's own nodes go to the current node and the entity keeps
// copies of them, so that each side owns exactly the nodes it points at:
// the document's nodes are the ones the parse made, and the entity never
// points into the document.
void deliverOwnNodes(xmlParserCtxt *ctxt, xmlEntity *ent) noexcept {
    xmlNode *c = ent->children;
    ent->children = nullptr;
    ent->last = nullptr;
    while (c != nullptr) {
        xmlNode *next = c->next;
        c->next = nullptr;
        c->prev = nullptr;
        c->parent = nullptr;
        // An element is copied where it stands in the document, so that the
        // copy declares the namespaces in scope there as they are declared
        // (the default one as a default); text may merge into its neighbour
        // there, and is copied first.
        const bool element = c->type == XML_ELEMENT_NODE;
        const bool text = c->type == XML_TEXT_NODE;
        xmlNode *copy = nullptr;
        if (!element) {
            copy = copyForDoc(c, ctxt->myDoc);
            if (copy == nullptr) xmlErrMemory(ctxt, nullptr);
        }
        const bool placed = addDelivered(ctxt, c) != nullptr;
        if (!placed) xmlFreeNode(c);
        if (!placed && text) xmlErrMemory(ctxt, nullptr);
        if (element && placed) {
            useDefaultInScope(ctxt->myDoc, c);
            copy = copyForDoc(c, ctxt->myDoc);
            if (copy == nullptr) xmlErrMemory(ctxt, nullptr);
        }
        if (copy != nullptr) appendOrFree(asNode(ent), copy);
        c = next;
    }
    ent->owner = 1;
}

// Whether delivery hands the entity's own nodes to the document (and the
// entity keeps copies of them).
bool movesOwnNodes(const xmlParserCtxt *ctxt, const xmlEntity *ent) noexcept {
    return ctxt->replaceEntities && ctxt->node != nullptr && ent->children != nullptr &&
           !ctxt->disableSAX && ent->owner != 0 && ctxt->parseMode != XML_PARSE_READER;
}

// Delivers the reference or the entity's nodes.
void deliver(xmlParserCtxt *ctxt, xmlEntity *ent) noexcept {
    if (!ctxt->replaceEntities) {
        if (ctxt->sax != nullptr && ctxt->sax->reference != nullptr && !ctxt->disableSAX)
            ctxt->sax->reference(ctxt->userData, ent->name);
        return;
    }
    if (ctxt->node == nullptr || ent->children == nullptr || ctxt->disableSAX) return;
    // Nodes the entity does not own (made by someone else) are only ever
    // copied.
    if (movesOwnNodes(ctxt, ent))
        deliverOwnNodes(ctxt, ent);
    else
        deliverCopies(ctxt, ent);
}

// Nodes parsed where the reference stood may use namespace declarations of
// the document's elements; nodes the entity keeps get declarations of their
// own, so that they never point into the document.
void declareOwnNamespaces(xmlEntity *ent) noexcept {
    for (xmlNode *n = ent->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE && !declareUsedNamespaces(n))
            xmlReconciliateNs(ent->doc, n);
}

// The declaration of prefix nearest to node within the kept subtree under
// top, with the node carrying it; NULL when none. steps counts the nodes
// looked at.
const xmlNs *nearestDeclaration(const xmlNode *node, const xmlNode *top, const xmlChar *prefix,
                                const xmlNode **owner, size_t *steps) noexcept {
    for (const xmlNode *m = node; m != nullptr; m = m->parent) {
        ++*steps;
        for (const xmlNs *d = m->nsDef; d != nullptr; d = d->next)
            if (samePrefix(d->prefix, prefix)) {
                *owner = m;
                return d;
            }
        if (m == top) break;
    }
    return nullptr;
}

bool sameHref(const xmlChar *a, const xmlChar *b) noexcept {
    if (a != nullptr && a[0] == 0) a = nullptr;
    if (b != nullptr && b[0] == 0) b = nullptr;
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

// The bindings in scope at the reference, each prefix looked up once per
// check (a few prefixes serve a whole entity; past them every lookup is
// made again).
struct ScopeAtReference {
    xmlParserCtxt *ctxt;
    struct Seen {
        const xmlChar *prefix;
        const xmlNs *ns;
    } seen[8] = {};
    int nbSeen = 0;

    const xmlNs *lookup(const xmlChar *prefix) noexcept {
        for (int i = 0; i < nbSeen; i++)
            if (samePrefix(seen[i].prefix, prefix)) return seen[i].ns;
        const xmlNs *ns = xmlSearchNs(ctxt->myDoc, ctxt->node, prefix);
        if (nbSeen < 8) seen[nbSeen++] = {prefix, ns};
        return ns;
    }
};

// Whether the name of node (an element, or one of its attributes when
// forElement is false) in namespace ns would be bound otherwise if it were
// read under the current node: its binding came from outside the kept
// subtree (or from the subtree's top, where the first use put the bindings
// it took from outside) and the current scope binds its prefix to another
// URI.
bool boundOtherwiseHere(ScopeAtReference &scope, const xmlNode *node, const xmlNode *top,
                        const xmlNs *ns, bool forElement, size_t *steps) noexcept {
    if (ns == nullptr && !forElement) return false;
    const xmlChar *prefix = ns != nullptr ? ns->prefix : nullptr;
    if (prefix != nullptr && xmlStrEqual(prefix, asXml("xml"))) return false;
    const xmlNode *owner = nullptr;
    const xmlNs *decl = nearestDeclaration(node, top, prefix, &owner, steps);
    if (decl != nullptr && owner != top) return false;
    const xmlNs *here = scope.lookup(prefix);
    return !sameHref(ns != nullptr ? ns->href : nullptr, here != nullptr ? here->href : nullptr);
}

// Whether a later use must parse the content again where it stands instead
// of copying the kept nodes: the elements of an entity take their
// namespaces from the place of each reference, and the kept nodes carry
// the bindings of the first use. Where a name would be bound otherwise
// here, or the kept subtree is too awkward to check cheaply, the content
// is read again.
bool parsesAgainInPlace(xmlParserCtxt *ctxt, const xmlEntity *ent) noexcept {
    if (!ctxt->replaceEntities || ctxt->node == nullptr || ctxt->disableSAX ||
        ctxt->myDoc == nullptr)
        return false;
    ScopeAtReference scope{ctxt};
    size_t nodes = 0;
    size_t steps = 0;
    for (xmlNode *c = ent->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        for (xmlNode *n = c; n != nullptr; n = nextInSubtree(n, c)) {
            if (n->type != XML_ELEMENT_NODE) continue;
            ++nodes;
            if (boundOtherwiseHere(scope, n, c, n->ns, true, &steps)) return true;
            for (const xmlAttr *a = n->properties; a != nullptr; a = a->next)
                if (boundOtherwiseHere(scope, n, c, a->ns, false, &steps)) return true;
            if (steps > 64 + 16 * nodes) return true;
        }
    }
    return false;
}

void reportLoop(xmlParserCtxt *ctxt) noexcept {
    ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_LOOP, nullptr);
    xmlHaltParser(ctxt);
}

// The first use: the content is parsed once, measured and kept. false when
// the reference ends here.
bool firstUse(xmlParserCtxt *ctxt, xmlEntity *ent, void *userData, bool *kept) noexcept {
    if (ent->flags & XML_ENT_EXPANDING) {
        reportLoop(ctxt);
        return false;
    }
    const unsigned long saved = ctxt->sizeentcopy;
    ctxt->sizeentcopy = 0;
    ent->flags |= XML_ENT_EXPANDING;
    xmlNode *list = nullptr;
    const int ret = parseEntityContent(ctxt, ent, userData, &list);
    if (ret == XML_ERR_NO_MEMORY || ctxt->errNo == XML_ERR_NO_MEMORY) {
        // The content could not be read for want of memory: that says
        // nothing about the entity, which stays unparsed (a later use reads
        // it again), and the reference's content is lost, which is a
        // memory error of this parse.
        ent->flags &= ~XML_ENT_EXPANDING;
        ctxt->sizeentcopy = saved;
        xmlFreeNodeList(list);
        xmlErrMemory(ctxt, nullptr);
        return false;
    }
    ent->flags = (ent->flags | XML_ENT_PARSED | XML_ENT_CHECKED) & ~XML_ENT_EXPANDING;
    ent->expandedSize = ctxt->sizeentcopy;
    if (ret == XML_ERR_ENTITY_LOOP) {
        xmlHaltParser(ctxt);
        xmlFreeNodeList(list);
        return false;
    }
    if (ostrel2::grammar::checkEntityAmplification(ctxt, saved)) {
        xmlFreeNodeList(list);
        return false;
    }
    if (ret == 0) {
        if (list != nullptr) {
            ownNodes(ent, list);
            *kept = true;
        }
    } else {
        xmlFreeNodeList(list);
        if (ret != kNoSubContext) {
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNDECLARED_ENTITY,
                                            "Entity '%s' failed to parse\n",
                                            ent->name);
            // Later uses deliver nothing and report nothing again.
            if (ent->content != nullptr) ent->content[0] = 0;
            ent->length = 0;
        }
    }
    return true;
}

// A later use of an entity that kept no nodes (its content is empty, or the
// handler builds no tree): the content is read again so that the events and
// the checks happen again. false when the reference ends here.
bool reread(xmlParserCtxt *ctxt, xmlEntity *ent, void *userData) noexcept {
    if (ent->flags & XML_ENT_EXPANDING) {
        reportLoop(ctxt);
        return false;
    }
    const unsigned long entities = ctxt->sizeentities;
    ent->flags |= XML_ENT_EXPANDING;
    const int ret = parseEntityContent(ctxt, ent, userData, nullptr);
    ent->flags &= ~XML_ENT_EXPANDING;
    // The bytes of an external entity were counted as input at its first
    // read.
    if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) ctxt->sizeentities = entities;
    if (ret == XML_ERR_NO_MEMORY) {
        // Events of the content were lost.
        xmlErrMemory(ctxt, nullptr);
        return false;
    }
    if (ret == XML_ERR_ENTITY_LOOP) ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_LOOP,
                                                                 nullptr);
    return ostrel2::grammar::checkEntityAmplification(ctxt, 0) == 0;
}

// A later use of an entity whose kept nodes hold elements: the content is
// parsed again under the current node and the new nodes go to the
// document. Its size was charged already, and its validity was checked at
// the first use; both stay as they were.
void deliverParsedAgain(xmlParserCtxt *ctxt, xmlEntity *ent, void *userData) noexcept {
    if (ent->flags & XML_ENT_EXPANDING) {
        reportLoop(ctxt);
        return;
    }
    const unsigned long copied = ctxt->sizeentcopy;
    const unsigned long entities = ctxt->sizeentities;
    const int validate = ctxt->validate;
    ctxt->validate = 0;
    ent->flags |= XML_ENT_EXPANDING;
    xmlNode *list = nullptr;
    const int ret = parseEntityContent(ctxt, ent, userData, &list);
    ent->flags &= ~XML_ENT_EXPANDING;
    ctxt->validate = validate;
    ctxt->sizeentcopy = copied;
    ctxt->sizeentities = entities;
    if (ret == XML_ERR_NO_MEMORY || ctxt->errNo == XML_ERR_NO_MEMORY) {
        xmlFreeNodeList(list);
        xmlErrMemory(ctxt, nullptr);
        return;
    }
    if (ret == XML_ERR_ENTITY_LOOP) {
        xmlFreeNodeList(list);
        xmlHaltParser(ctxt);
        return;
    }
    if (ret != 0 || ctxt->disableSAX) {
        xmlFreeNodeList(list);
        return;
    }
    const bool reader = ctxt->parseMode == XML_PARSE_READER;
    while (list != nullptr) {
        xmlNode *c = list;
        list = c->next;
        c->next = nullptr;
        c->prev = nullptr;
        c->parent = nullptr;
        if (list != nullptr) list->prev = nullptr;
        const bool element = c->type == XML_ELEMENT_NODE;
        const bool emptyLast = list == nullptr && element && c->children == nullptr;
        if (addDelivered(ctxt, c) == nullptr) {
            const bool lost = c->type == XML_TEXT_NODE;
            xmlFreeNode(c);
            if (lost) {
                xmlFreeNodeList(list);
                xmlErrMemory(ctxt, nullptr);
                return;
            }
            continue;
        }
        if (reader && emptyLast) c->extra = NODE_IS_EMPTY;
    }
}

}  // namespace

void ostrel2::subparse::handleEntityInContent(xmlParserCtxt *ctxt, xmlEntity *ent) {
    void *userData = ctxt->userData == ctxt ? nullptr : ctxt->userData;
    bool kept = false;
    if ((ent->flags & XML_ENT_PARSED) == 0) {
        // External parsed entities are read only when their content is
        // wanted: substituted into the tree or validated.
        const bool wanted = ent->etype != XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
                            (ctxt->options & (XML_PARSE_NOENT | XML_PARSE_DTDVALID)) != 0;
        if (wanted && !firstUse(ctxt, ent, userData, &kept)) return;
    } else if (ent->children != nullptr) {
        if (grammar::checkEntityAmplification(ctxt, ent->expandedSize)) return;
        if (parsesAgainInPlace(ctxt, ent)) {
            ostrel2::parser::validateEntityInContent(ctxt, ent);
            deliverParsedAgain(ctxt, ent, userData);
            return;
        }
    } else if (!reread(ctxt, ent, userData)) {
        return;
    }
    ostrel2::parser::validateEntityInContent(ctxt, ent);
    // Nodes the entity keeps declare their namespaces before any copy is
    // made of them.
    if (kept && !movesOwnNodes(ctxt, ent)) declareOwnNamespaces(ent);
    deliver(ctxt, ent);
}

int ostrel2::subparse::parseEntityChunk(xmlParserCtxt *parent, const xmlChar *text, void *userData,
                                        xmlNode **list) {
    if (list != nullptr) *list = nullptr;
    if (parent == nullptr || text == nullptr) return 1;
    const size_t size = std::strlen(reinterpret_cast<const char *>(text));
    // Empty content is balanced and has no nodes; there is nothing to read.
    if (size == 0) return 0;
    if (size > static_cast<size_t>(INT_MAX)) return kNoSubContext;

    ChunkBorrow b(parent);
    b.sub = xmlCreateMemoryParserCtxt(reinterpret_cast<const char *>(text),
                                      static_cast<int>(size));
    if (b.sub == nullptr) {
        // The content is not read at all: what it holds is lost.
        xmlErrMemory(parent, nullptr);
        return XML_ERR_NO_MEMORY;
    }
    xmlParserCtxt *sub = b.sub;
    sub->nbErrors = parent->nbErrors;
    sub->nbWarnings = parent->nbWarnings;
    sub->input_id = parent->input_id;
    sub->userData = userData != nullptr ? userData : sub;
    useDict(sub, parent->dict, false);
    // The namespaces in scope at the reference are in scope in the entity.
    for (int i = 0; i + 1 < parent->nsNr; i += 2) {
        if (grammar::pushNsBinding(sub, parent->nsTab[i], parent->nsTab[i + 1]) < 0) {
            xmlErrMemory(parent, nullptr);
            return XML_ERR_NO_MEMORY;
        }
    }
    b.loan.lend(sub, parent->sax);
    grammar::setupSAX2Mode(sub);
    sub->replaceEntities = parent->replaceEntities;
    sub->options = parent->options;
    sub->_private = parent->_private;
    // Blank handling and line numbers follow the document's settings.
    sub->keepBlanks = parent->keepBlanks;
    sub->linenumbers = parent->linenumbers;

    xmlDoc *holder = parent->myDoc;
    if (holder != nullptr) {
        b.doc = holder;
        b.docChildren = holder->children;
        b.docLast = holder->last;
    } else {
        b.tmp = newTempDoc(nullptr, parent->dict, false);
        if (b.tmp == nullptr) {
            xmlErrMemory(parent, nullptr);
            return XML_ERR_NO_MEMORY;
        }
        holder = b.tmp;
    }
    sub->myDoc = holder;
    holder->children = nullptr;
    holder->last = nullptr;
    xmlNode *root = addPseudoRoot(sub, holder, nullptr);
    if (root == nullptr) {
        xmlErrMemory(parent, nullptr);
        return XML_ERR_NO_MEMORY;
    }
    // Seen from the fragment's nodes, the pseudo-root stands where the
    // reference is: the builder finds the namespace declarations in scope
    // there. It is not among that element's children.
    if (parent->node != nullptr) root->parent = parent->node;

    sub->validate = 0;
    sub->instate = XML_PARSER_CONTENT;
    sub->depth = parent->depth;
    sub->loadsubset = parent->loadsubset;
    // Nodes of an entity may be copied into the document many times: their
    // IDs are not the document's.
    if (parent->validate || parent->replaceEntities) sub->loadsubset |= XML_SKIP_IDS;
    sub->dictNames = parent->dictNames;
    sub->attsDefault = parent->attsDefault;
    sub->attsSpecial = parent->attsSpecial;

    {
        // The text is an internal entity's replacement text: its carriage
        // returns came from character references.
        ostrel2::parser::ReplacementTextScope verbatim(sub->input);
        xmlParseContent(sub);
    }
    checkFragmentEnd(sub, root);

    const int ret = fragmentResult(sub);
    if (ret != 0) {
        passFailure(parent, sub);
    } else if (list != nullptr) {
        if (parent->validate && parent->wellFormed && b.doc != nullptr &&
            b.doc->intSubset != nullptr)
            validateList(parent, b.doc, root->children);
        *list = takeFragment(root);
    }
    root->parent = reinterpret_cast<xmlNode *>(holder);
    dropPseudoRoot(root);

    addCopied(parent, sub);
    return ret;
}

int ostrel2::subparse::parseExternalContent(
    xmlDoc *doc, xmlParserCtxt *parent, xmlSAXHandler *sax, void *userData, int depth,
    const xmlChar *URL, const xmlChar *ID, xmlNode **list) {
    const bool huge = parent != nullptr && (parent->options & XML_PARSE_HUGE);
    if (depth > (huge ? kMaxFragmentDepthHuge : kMaxFragmentDepth)) {
        parser::reportFatalMsg(parent, XML_ERR_ENTITY_LOOP,
                               "Maximum entity nesting depth exceeded");
        return XML_ERR_ENTITY_LOOP;
    }
    if (list != nullptr) *list = nullptr;
    if ((URL == nullptr && ID == nullptr) || doc == nullptr) return 1;

    xmlParserCtxt *sub = parser::createEntityParserCtxtWorker(sax, userData, URL, ID, nullptr,
                                                              parent);
    if (sub == nullptr) return kNoSubContext;
    if (parent != nullptr) {
        sub->nbErrors = parent->nbErrors;
        sub->nbWarnings = parent->nbWarnings;
    }
    grammar::setupSAX2Mode(sub);

    xmlDoc *tmp = newTempDoc(doc, doc->dict, false);
    xmlNode *root = nullptr;
    if (tmp != nullptr) {
        if (doc->URL != nullptr) tmp->URL = xmlStrdup(doc->URL);
        root = addPseudoRoot(sub, tmp, doc);
    }
    if (root == nullptr) {
        xmlFreeParserCtxt(sub);
        releaseTempDoc(tmp);
        return 1;
    }
    sub->myDoc = doc;

    grow(sub);
    detectEncoding(sub);
    if (startsWith(sub, "<?xml") && isBlankByte(nxt(sub, 5))) {
        xmlParseTextDecl(sub);
        if (parent != nullptr && xmlStrEqual(parent->version, asXml("1.0")) &&
            !xmlStrEqual(sub->input->version, asXml("1.0")))
            parser::reportFatalMsg(sub, XML_ERR_VERSION_MISMATCH,
                                   "Version mismatch between document and entity\n");
    }
    sub->instate = XML_PARSER_CONTENT;
    sub->depth = depth;

    if (parent != nullptr) {
        sub->_private = parent->_private;
        sub->loadsubset = parent->loadsubset;
        sub->valid = parent->valid;
        sub->validate = parent->validate;
        if (sub->validate) {
            sub->vctxt.error = parent->vctxt.error;
            sub->vctxt.warning = parent->vctxt.warning;
            sub->vctxt.userData = parent->vctxt.userData;
            sub->vctxt.flags = parent->vctxt.flags;
        }
        sub->replaceEntities = parent->replaceEntities;
        sub->external = parent->external;
        useDict(sub, parent->dict, false);
        sub->dictNames = parent->dictNames;
        sub->attsDefault = parent->attsDefault;
        sub->attsSpecial = parent->attsSpecial;
        sub->linenumbers = parent->linenumbers;
        sub->record_info = parent->record_info;
        sub->node_seq = parent->node_seq;
    } else {
        sub->_private = nullptr;
        sub->validate = 0;
        sub->external = 2;
        sub->loadsubset = 0;
        // The nodes belong to doc: names interned anywhere but in its own
        // dictionary would outlive the sub-context's.
        if (doc->dict != nullptr) {
            useDict(sub, doc->dict, true);
            sub->dictNames = 1;
        } else {
            sub->dictNames = 0;
        }
    }

    xmlParseContent(sub);
    checkFragmentEnd(sub, root);

    const int ret = fragmentResult(sub);
    if (ret == 0) {
        if (list != nullptr) *list = takeFragment(root);
    } else if (parent != nullptr) {
        passFailure(parent, sub);
    }

    if (parent != nullptr) {
        // The entity's bytes were read from outside the document.
        parent->sizeentities = saturatingAdd(parent->sizeentities, bytesRead(sub));
        parent->sizeentities = saturatingAdd(parent->sizeentities, sub->sizeentities);
        addCopied(parent, sub);
        parent->nbErrors = sub->nbErrors;
        parent->nbWarnings = sub->nbWarnings;
        parent->valid = sub->valid;
        parent->validate = sub->validate;
        parent->node_seq = sub->node_seq;
        sub->attsDefault = nullptr;
        sub->attsSpecial = nullptr;
        returnDict(sub, parent->dict);
        sub->node_seq.buffer = nullptr;
        sub->node_seq.length = 0;
        sub->node_seq.maximum = 0;
    }
    sub->myDoc = nullptr;
    xmlFreeParserCtxt(sub);
    // What was not handed over goes with the pseudo-root.
    releaseTempDoc(tmp);
    return ret;
}

extern "C" {

int xmlParseCtxtExternalEntity(xmlParserCtxt *ctx, const xmlChar *URL, const xmlChar *ID,
                               xmlNode **list) {
    if (ctx == nullptr) return -1;
    void *userData = ctx->userData == ctx ? nullptr : ctx->userData;
    return ostrel2::subparse::parseExternalContent(ctx->myDoc, ctx, ctx->sax, userData,
                                                   ctx->depth + 1, URL, ID,
                                                   list);
}

int xmlParseExternalEntity(xmlDoc *doc, xmlSAXHandler *sax, void *data, int depth,
                           const xmlChar *URL, const xmlChar *ID, xmlNode **list) {
    return ostrel2::subparse::parseExternalContent(doc, nullptr, sax, data, depth, URL, ID, list);
}

int xmlParseExtParsedEnt(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return -1;
    ostrel2::grammar::setupSAX2Mode(ctxt);
    grow(ctxt);
    if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
        ctxt->sax->setDocumentLocator(ctxt->userData, ostrel2::parser::defaultSaxLocator());
    detectEncoding(ctxt);
    if (cur(ctxt) == 0) ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCUMENT_EMPTY, nullptr);
    if (parseDocumentStart(ctxt, false) != 0) return -1;

    ctxt->instate = XML_PARSER_CONTENT;
    ctxt->validate = 0;
    ctxt->loadsubset = 0;
    ctxt->depth = 0;
    xmlParseContent(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return -1;
    checkFragmentEnd(ctxt, nullptr);
    if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
        ctxt->sax->endDocument(ctxt->userData);
    return ctxt->wellFormed && ctxt->errNo != XML_ERR_NO_MEMORY ? 0 : -1;
}

xmlDoc *xmlSAXParseEntity(xmlSAXHandler *sax, const char *filename) {
    xmlParserCtxt *ctxt = xmlCreateURLParserCtxt(filename, 0);
    if (ctxt == nullptr) return nullptr;
    HandlerLoan loan;
    if (sax != nullptr) {
        // The caller's handler serves this parse; the context's copy goes.
        xmlFree(ctxt->sax);
        ctxt->sax = nullptr;
        loan.lend(ctxt, sax);
        ctxt->userData = nullptr;
    }
    xmlParseExtParsedEnt(ctxt);
    xmlDoc *ret = ctxt->myDoc;
    if (!ctxt->wellFormed || ctxt->errNo == XML_ERR_NO_MEMORY) {
        xmlFreeDoc(ret);
        ret = nullptr;
    }
    ctxt->myDoc = nullptr;
    loan.restore();
    xmlFreeParserCtxt(ctxt);
    return ret;
}

xmlDoc *xmlParseEntity(const char *filename) { return xmlSAXParseEntity(nullptr, filename); }

}  // extern "C"
