// Fuzzes the namespace work of copies and DOM wrappers over parsed,
// namespace-heavy documents: xmlDocCopyNode and xmlCopyNode (deep and
// shallow), xmlDocCopyNodeList, xmlCopyDoc, xmlDOMWrapCloneNode,
// xmlDOMWrapAdoptNode, xmlDOMWrapRemoveNode, xmlDOMWrapReconcileNamespaces
// and xmlReconciliateNs, moving subtrees between a parsed document and a
// second one (parsed with its own dictionary or built without one). After
// every operation both documents are dumped and checked with the debug
// dumps and serialized; the sanitizers judge (the scripts make trees whose
// namespaces a parser would not, so the checker's reports are not faults).
// A copy handed back must belong to the document it was made for, and a
// node adopted or cloned into the second document must have it as its
// document all the way down.
//
// Input: a mode byte (bit 0: the second document is built without a
// dictionary; bit 1: the DOM wrapper context keeps its namespace map
// between operations, no effect otherwise), the script up to the first
// newline (one operation a byte: bits 0-3 the operation, bits 4-7 with the
// next byte choose the node), the first document (the rest).
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 16384;
constexpr size_t kMaxSteps = 48;

const char kSecond[] =
    "<s:root xmlns:s='urn:s' xmlns='urn:d' xmlns:p='urn:other'>"
    "<s:slot a='1' s:b='2'/><p:x><y xmlns=''/></p:x></s:root>";

void collect(xmlNodePtr top, std::vector<xmlNodePtr> &out) {
    std::vector<xmlNodePtr> stack{top};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE ||
            n->type == XML_TEXT_NODE)
            out.push_back(n);
        if (n->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                stack.push_back(reinterpret_cast<xmlNodePtr>(a));
        if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE)
            for (xmlNodePtr c = n->children; c != nullptr; c = c->next) stack.push_back(c);
    }
}

// Every node under top (attributes included) names doc as its document.
bool belongs(xmlNodePtr top, xmlDocPtr doc) {
    std::vector<xmlNodePtr> all;
    collect(top, all);
    for (xmlNodePtr n : all)
        if (n->doc != doc) return false;
    return true;
}

void look(xmlDocPtr doc) {
    if (doc == nullptr) return;
    FILE *out = fuzzutil::devNull();
    xmlDebugDumpDocument(out, doc);
    xmlDebugCheckDocument(out, doc);
    xmlChar *mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &mem, &len);
    if (mem != nullptr) xmlFree(mem);
}

// Links a node made for doc under doc's root (or as its root), or frees it
// when it cannot be linked.
void place(xmlDocPtr doc, xmlNodePtr node) {
    if (node == nullptr) return;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (node->type == XML_ATTRIBUTE_NODE) {
        if (root != nullptr && xmlAddChild(root, node) != nullptr) return;
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
        return;
    }
    if (root == nullptr && node->type == XML_ELEMENT_NODE) {
        xmlDocSetRootElement(doc, node);
        return;
    }
    if (root == nullptr || xmlAddChild(root, node) == nullptr) xmlFreeNode(node);
}

void freeDetached(xmlNodePtr node) {
    if (node == nullptr) return;
    if (node->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    else
        xmlFreeNode(node);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t mode = in.byte();
    std::string script = in.until('\n');
    std::string text = in.rest();
    if (script.size() > 2 * kMaxSteps) script.resize(2 * kMaxSteps);

    xmlDocPtr docs[2] = {nullptr, nullptr};
    docs[0] = xmlReadMemory(text.data(), static_cast<int>(text.size()), "in.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOENT);
    if (docs[0] == nullptr) return 0;
    if (mode & 1) {
        docs[1] = xmlNewDoc(fuzzutil::X("1.0"));
        if (docs[1] != nullptr) {
            xmlNodePtr root = xmlNewDocNode(docs[1], nullptr, fuzzutil::X("root"), nullptr);
            if (root != nullptr) {
                xmlNsPtr ns = xmlNewNs(root, fuzzutil::X("urn:s"), fuzzutil::X("s"));
                xmlSetNs(root, ns);
                xmlDocSetRootElement(docs[1], root);
            }
        }
    } else {
        docs[1] = xmlReadMemory(kSecond, static_cast<int>(sizeof(kSecond) - 1), "second.xml",
                                nullptr, 0);
    }
    if (docs[1] == nullptr) {
        xmlFreeDoc(docs[0]);
        return 0;
    }
    xmlDOMWrapCtxtPtr wrap = xmlDOMWrapNewCtxt();

    for (size_t i = 0; i < script.size(); i += 2) {
        uint8_t op = static_cast<uint8_t>(script[i]);
        unsigned choice = op >> 4;
        if (i + 1 < script.size())
            choice |= static_cast<unsigned>(static_cast<uint8_t>(script[i + 1])) << 4;
        int from = static_cast<int>(choice & 1);
        int to = 1 - from;
        std::vector<xmlNodePtr> nodes;
        collect(reinterpret_cast<xmlNodePtr>(docs[from]), nodes);
        if (nodes.empty()) break;
        xmlNodePtr node = nodes[(choice >> 1) % nodes.size()];
        xmlNodePtr destRoot = xmlDocGetRootElement(docs[to]);
        switch (op & 7) {
        case 0: {  // a copy for the other document, linked there
            xmlNodePtr copy = xmlDocCopyNode(node, docs[to], (op & 8) ? 2 : 1);
            if (copy != nullptr) FUZZ_CHECK("nscopy", belongs(copy, docs[to]));
            place(docs[to], copy);
            break;
        }
        case 1: {  // a copy with no document, freed
            xmlNodePtr copy = xmlCopyNode(node, (op & 8) ? 1 : 2);
            freeDetached(copy);
            break;
        }
        case 2: {  // adoption: unlinked here, linked there
            if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) break;
            xmlUnlinkNode(node);
            int r = xmlDOMWrapAdoptNode(wrap, docs[from], node, docs[to], destRoot, 0);
            if (r == 0) {
                FUZZ_CHECK("nscopy", belongs(node, docs[to]));
                place(docs[to], node);
            } else {
                freeDetached(node);
            }
            break;
        }
        case 3: {  // a clone for the other document
            xmlNodePtr clone = nullptr;
            int r = xmlDOMWrapCloneNode(wrap, docs[from], node, &clone, docs[to], destRoot,
                                        (op & 8) ? 0 : 1, 0);
            if (r == 0 && clone != nullptr) {
                FUZZ_CHECK("nscopy", belongs(clone, docs[to]));
                place(docs[to], clone);
            } else if (clone != nullptr) {
                freeDetached(clone);
            }
            break;
        }
        case 4:  // namespaces reconciled in place
            if (node->type == XML_ELEMENT_NODE)
                xmlDOMWrapReconcileNamespaces(wrap, node, (op & 8) ? 1 : 0);
            break;
        case 5:  // removal through the wrapper, then freed
            if (node->type == XML_ELEMENT_NODE || node->type == XML_TEXT_NODE) {
                if (xmlDocGetRootElement(docs[from]) == node) break;
                // The node leaves its tree first, so a failure later on
                // still hands it over.
                xmlDOMWrapRemoveNode(wrap, docs[from], node, 0);
                if (node->parent == nullptr) xmlFreeNode(node);
            }
            break;
        case 6:  // the old reconciliation
            if (node->type == XML_ELEMENT_NODE) xmlReconciliateNs(docs[from], node);
            break;
        case 7: {  // a whole copy, or a list copy of the node's children
            if (op & 8) {
                xmlDocPtr copy = xmlCopyDoc(docs[from], 1);
                look(copy);
                if (copy != nullptr) xmlFreeDoc(copy);
            } else if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
                xmlNodePtr list = xmlDocCopyNodeList(docs[to], node->children);
                for (xmlNodePtr c = list; c != nullptr; c = c->next)
                    FUZZ_CHECK("nscopy", belongs(c, docs[to]));
                while (list != nullptr) {
                    xmlNodePtr next = list->next;
                    list->next = nullptr;
                    if (next != nullptr) next->prev = nullptr;
                    place(docs[to], list);
                    list = next;
                }
            }
            break;
        }
        }
        if ((mode & 2) == 0 && wrap != nullptr) {
            xmlDOMWrapFreeCtxt(wrap);
            wrap = xmlDOMWrapNewCtxt();
        }
        look(docs[0]);
        look(docs[1]);
    }
    if (wrap != nullptr) xmlDOMWrapFreeCtxt(wrap);
    xmlFreeDoc(docs[1]);
    xmlFreeDoc(docs[0]);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
