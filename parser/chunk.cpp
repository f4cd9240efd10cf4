// Fragments parsed on their own: a balanced chunk of element content in the
// setting of a document, and a chunk parsed as the content of an existing
// node with the namespaces in scope there. Either runs the content driver
// on a context of its own and hands the top-level nodes over as a list.
#include <climits>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/hash.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "parser/grammar_internal.h"
#include "parser/subparse_internal.h"
#include "tree/tree_internal.h"
#include "core/hooks_internal.h"
#include "core/prelude_internal.h"

using namespace ostrel2::grammar;

namespace {

namespace sub = ostrel2::subparse;

using ostrel2::asXml;

// Entities of the shared subsets whose children the chunk built (an
// attribute value's first reference builds them in the context's document,
// the chunk's own) are handed to the real document before the chunk's
// document goes, so that no entity keeps nodes of a freed document.
struct Adoption {
    xmlDoc *from;
    xmlDoc *to;
};

void adoptChildren(void *payload, void *data, const xmlChar *) {
    auto *ent = static_cast<xmlEntity *>(payload);
    const auto *a = static_cast<const Adoption *>(data);
    for (xmlNode *c = ent != nullptr ? ent->children : nullptr; c != nullptr; c = c->next)
        if (c->doc == a->from) xmlSetTreeDoc(c, a->to);
}

void adoptEntityChildren(xmlDoc *doc, xmlDoc *tmp) noexcept {
    Adoption a{tmp, doc};
    for (xmlDtd *dtd : {doc->intSubset, doc->extSubset})
        if (dtd != nullptr && dtd->entities != nullptr)
            xmlHashScan(static_cast<xmlHashTable *>(dtd->entities), adoptChildren, &a);
}

// What a balanced chunk borrows and hides, given back when it ends: the
// caller's document's children and the context's handler; then the
// context and the chunk's document are freed.
struct ChunkSetting {
    xmlParserCtxt *ctxt = nullptr;
    sub::HandlerLoan loan;
    xmlDoc *doc = nullptr;
    xmlNode *hiddenChildren = nullptr;
    xmlNode *hiddenLast = nullptr;
    bool hidden = false;
    xmlDoc *tmp = nullptr;

    ~ChunkSetting() {
        if (hidden) {
            doc->children = hiddenChildren;
            doc->last = hiddenLast;
        }
        loan.restore();
        if (ctxt != nullptr) {
            ctxt->myDoc = nullptr;
            xmlFreeParserCtxt(ctxt);
        }
        if (tmp == nullptr) return;
        if (doc != nullptr) adoptEntityChildren(doc, tmp);
        // An XML namespace record the chunk's document made for itself (it
        // shares the real document's otherwise) goes to the real document,
        // whose nodes use it; without one it is freed after the nodes.
        xmlNs *made = tmp->oldNs;
        if (doc != nullptr) {
            if (doc->oldNs == nullptr) doc->oldNs = made;
            made = nullptr;
        }
        sub::releaseTempDoc(tmp);
        xmlFreeNsList(made);
    }
};

// Nodes of no document hold the XML namespace in a declaration of their own
// (as the tree does for such nodes): every reference to the chunk
// document's record under a top-level element moves to a copy declared on
// that element. False when a copy cannot be made.
bool rehomeXmlNamespace(xmlNode *list, const xmlNs *record) noexcept {
    for (xmlNode *top = list; top != nullptr; top = top->next) {
        if (top->type != XML_ELEMENT_NODE) continue;
        xmlNs *own = nullptr;
        auto use = [&](xmlNs **ref) {
            if (*ref != record) return true;
            if (own == nullptr) {
                own = xmlSearchNs(nullptr, top, asXml("xml"));  // declares one on top
                if (own == nullptr) return false;
            }
            *ref = own;
            return true;
        };
        // Pre-order walk of the subtree, without recursion.
        xmlNode *n = top;
        while (n != nullptr) {
            if (n->type == XML_ELEMENT_NODE) {
                if (!use(&n->ns)) return false;
                for (xmlAttr *a = n->properties; a != nullptr; a = a->next)
                    if (!use(&a->ns)) return false;
                if (n->children != nullptr) {
                    n = n->children;
                    continue;
                }
            }
            while (n != top && n->next == nullptr) n = n->parent;
            n = n == top ? nullptr : n->next;
        }
    }
    return true;
}

// Whether a binding for prefix is on the context's namespace stack (an
// undeclared default namespace counts as bound).
bool prefixBound(const xmlParserCtxt *ctxt, const xmlChar *prefix) noexcept {
    return ostrel2::grammar::nsInnermost(ctxt, prefix, ctxt->nsNr) >= 0;
}

// Pushes the namespace declarations in scope at elem, nearest first, each
// prefix once; the number of stack words pushed, or -1.
int pushScope(xmlParserCtxt *ctxt, const xmlNode *elem) noexcept {
    const int start = ctxt->nsNr;
    for (const xmlNode *e = elem; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (const xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next) {
            const xmlChar *prefix = nullptr;
            if (ns->prefix != nullptr) {
                prefix = xmlDictLookup(ctxt->dict, ns->prefix, -1);
                if (prefix == nullptr) return -1;
            }
            if (prefixBound(ctxt, prefix)) continue;
            const xmlChar *href = xmlDictLookup(ctxt->dict, ns->href != nullptr ? ns->href : asXml(""), -1);
            if (href == nullptr || ostrel2::grammar::pushNsBinding(ctxt, prefix,
                                                                   href) == -1) return -1;
        }
    }
    return ctxt->nsNr - start;
}

bool nodeKindTakesContext(xmlElementType type) noexcept {
    return ostrel2::isContentKind(type) || type == XML_DOCUMENT_NODE ||
           type == XML_HTML_DOCUMENT_NODE;
}

// The context over the data for doc's kind, with doc's dictionary (not
// referenced: detached again before the context is freed) and character
// set. *code is set when there is none.
xmlParserCtxt *inNodeContext(xmlDoc *doc, const char *data, int len, int *options,
                             int *code) noexcept {
    xmlParserCtxt *ctxt;
    if (doc->type == XML_HTML_DOCUMENT_NODE) {
        auto create = ostrel2::core::hooks().htmlCreateMemoryParserCtxt;
        ctxt = create != nullptr ? create(data, len) : nullptr;
        *options |= HTML_PARSE_NOIMPLIED;
    } else {
        ctxt = xmlCreateMemoryParserCtxt(data, len);
    }
    if (ctxt == nullptr) {
        *code = XML_ERR_NO_MEMORY;
        return nullptr;
    }
    if (doc->dict != nullptr)
        sub::useDict(ctxt, doc->dict, false);
    else
        *options |= XML_PARSE_NODICT;
    if (doc->encoding != nullptr) {
        ostrel2::parser::freeUnlessDict(ctxt, ctxt->encoding);
        ctxt->encoding = xmlStrdup(doc->encoding);
        xmlCharEncodingHandler *handler =
            xmlFindCharEncodingHandler(reinterpret_cast<const char *>(doc->encoding));
        if (handler == nullptr) {
            sub::returnDict(ctxt, doc->dict);
            xmlFreeParserCtxt(ctxt);
            *code = XML_ERR_UNSUPPORTED_ENCODING;
            return nullptr;
        }
        xmlSwitchToEncoding(ctxt, handler);
    }
    return ctxt;
}

}  // namespace

extern "C" {

int xmlParseBalancedChunkMemoryRecover(xmlDoc *doc, xmlSAXHandler *sax, void *data, int depth,
                                       const xmlChar *string, xmlNode **list, int flag) {
    // The out list is cleared first, so that no failure leaves the caller's
    // variable as it was.
    if (list != nullptr) *list = nullptr;
    if (depth > sub::kMaxFragmentDepth) return XML_ERR_ENTITY_LOOP;
    if (string == nullptr) return -1;
    // Empty content is balanced: no nodes (a context over no bytes cannot
    // be made).
    const size_t size = std::strlen(reinterpret_cast<const char *>(string));
    if (size == 0) return 0;
    if (size > static_cast<size_t>(INT_MAX)) return -1;

    ChunkSetting s;
    s.ctxt = xmlCreateMemoryParserCtxt(reinterpret_cast<const char *>(string),
                                       static_cast<int>(size));
    if (s.ctxt == nullptr) return -1;
    xmlParserCtxt *ctxt = s.ctxt;
    s.doc = doc;
    ctxt->userData = ctxt;
    if (sax != nullptr) {
        s.loan.lend(ctxt, sax);
        if (data != nullptr) ctxt->userData = data;
    }

    if (doc != nullptr && doc->dict != nullptr) {
        sub::useDict(ctxt, doc->dict, true);
        ctxt->dictNames = 1;
    } else {
        xmlCtxtUseOptions(ctxt, XML_PARSE_NODICT);
    }
    // Nodes made in the chunk's document before they reach the real one
    // hold strings of the context's dictionary.
    s.tmp = sub::newTempDoc(doc, ctxt->dictNames ? ctxt->dict : nullptr, true);
    if (s.tmp == nullptr) return -1;
    // The nodes are made for the real document.
    xmlNode *root = sub::addPseudoRoot(ctxt, s.tmp, doc);
    if (root == nullptr) return -1;
    ctxt->myDoc = s.tmp;
    if (doc != nullptr) {
        // Its XML namespace declaration exists before any xml: attribute
        // needs it.
        xmlSearchNsByHref(doc, reinterpret_cast<xmlNode *>(doc), XML_XML_NAMESPACE);
        s.tmp->oldNs = doc->oldNs;
        s.hiddenChildren = doc->children;
        s.hiddenLast = doc->last;
        s.hidden = true;
        doc->children = nullptr;
        doc->last = nullptr;
    }
    ctxt->instate = XML_PARSER_CONTENT;
    ctxt->depth = depth;
    ctxt->input_id = 2;
    ctxt->validate = 0;
    ctxt->loadsubset = 0;
    ostrel2::grammar::setupSAX2Mode(ctxt);

    xmlParseContent(ctxt);
    sub::checkFragmentEnd(ctxt, root);

    const int ret = sub::fragmentResult(ctxt);
    if (list != nullptr && (ret == 0 || flag == 1)) {
        xmlNode *first = sub::takeFragment(root);
        for (xmlNode *n = first; n != nullptr; n = n->next) xmlSetTreeDoc(n, doc);
        if (doc == nullptr && s.tmp->oldNs != nullptr &&
            !rehomeXmlNamespace(first, s.tmp->oldNs)) {
            xmlFreeNodeList(first);
            return -1;
        }
        *list = first;
    }
    return ret;
}

int xmlParseBalancedChunkMemory(xmlDoc *doc, xmlSAXHandler *sax, void *data, int depth,
                                const xmlChar *string, xmlNode **list) {
    return xmlParseBalancedChunkMemoryRecover(doc, sax, data, depth, string, list, 0);
}

int xmlParseInNodeContext(xmlNode *node, const char *data, int len, int options,
                          xmlNode **list) {
    if (list == nullptr) return XML_ERR_INTERNAL_ERROR;
    *list = nullptr;
    if (node == nullptr || data == nullptr || len < 0 || !nodeKindTakesContext(node->type))
        return XML_ERR_INTERNAL_ERROR;
    while (node != nullptr && node->type != XML_ELEMENT_NODE &&
           node->type != XML_DOCUMENT_NODE && node->type != XML_HTML_DOCUMENT_NODE)
        node = node->parent;
    if (node == nullptr) return XML_ERR_INTERNAL_ERROR;
    xmlDoc *doc = node->type == XML_ELEMENT_NODE ? node->doc : reinterpret_cast<xmlDoc *>(node);
    if (doc == nullptr) return XML_ERR_INTERNAL_ERROR;
    // Empty content is well-formed: no nodes (a context over no bytes
    // cannot be made).
    if (len == 0) return 0;

    int code = 0;
    xmlParserCtxt *ctxt = inNodeContext(doc, data, len, &options, &code);
    if (ctxt == nullptr) return code;
    auto release = [&]() {
        sub::returnDict(ctxt, doc->dict);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    };
    ostrel2::parser::applyOptions(ctxt, options, nullptr);
    ostrel2::grammar::setupSAX2Mode(ctxt);
    ctxt->myDoc = doc;
    ctxt->input_id = 2;
    ctxt->instate = XML_PARSER_CONTENT;

    // The marker: everything after it is new.
    xmlNode *marker = xmlNewDocComment(doc, nullptr);
    if (marker == nullptr) {
        release();
        return XML_ERR_NO_MEMORY;
    }
    xmlAddChild(node, marker);
    int pushed = 0;
    if (node->type == XML_ELEMENT_NODE) {
        if (nodePush(ctxt, node) < 0 || (pushed = pushScope(ctxt, node)) < 0) {
            xmlUnlinkNode(marker);
            xmlFreeNode(marker);
            release();
            return XML_ERR_NO_MEMORY;
        }
    }
    if (ctxt->validate || ctxt->replaceEntities) ctxt->loadsubset |= XML_SKIP_IDS;

    if (doc->type == XML_HTML_DOCUMENT_NODE)
        ostrel2::core::hooks().htmlParseContent(ctxt);
    else
        xmlParseContent(ctxt);
    if (pushed > 0) ostrel2::grammar::popNsBindings(ctxt, pushed);
    sub::checkFragmentEnd(ctxt, node);
    const int ret = sub::fragmentResult(ctxt);

    xmlNode *first = marker->next;
    marker->next = nullptr;
    node->last = marker;
    if (first != nullptr) first->prev = nullptr;
    for (xmlNode *n = first; n != nullptr; n = n->next) n->parent = nullptr;
    xmlUnlinkNode(marker);
    xmlFreeNode(marker);
    release();
    if (ret != 0) {
        xmlFreeNodeList(first);
        return ret;
    }
    *list = first;
    return 0;
}

}  // extern "C"
