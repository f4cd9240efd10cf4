// Fuzzes the tree core with operation scripts: building, linking,
// unlinking, moving between documents (with and without dictionaries),
// setting and reading content, renaming, entity references, IDs and
// references, and freeing.
//
// Input: one operation a byte, each followed by the bytes it needs (node
// choices are taken modulo the number of live nodes); texts are the bytes
// up to the next newline. After every operation the harness checks that
// every link of both documents and of every detached subtree is
// consistent, that every node belongs to the document of its tree, and that
// the ID and reference tables name only live attributes of their document;
// and after every eighth operation and the last it dumps and checks both
// documents and every detached subtree with the debug dumps (their faults are not judged: the scripts make trees the
// parser never would, namespaces out of scope among them).
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr size_t kMaxNodes = 400;

struct Script {
    xmlDocPtr docs[2] = {nullptr, nullptr};
    std::vector<xmlNodePtr> tops;  // detached subtrees owned by the script
    std::vector<xmlNodePtr> nodes; // every live node, refreshed per step

    static bool entersChildren(const xmlNode *n) {
        return n->type != XML_ENTITY_REF_NODE && n->type != XML_DTD_NODE;
    }

    // Lists every node under top (attributes and their children included),
    // without recursion.
    void collect(xmlNodePtr top) {
        std::vector<xmlNodePtr> stack{top};
        while (!stack.empty()) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            if (n->type != XML_DOCUMENT_NODE && n->type != XML_DTD_NODE)
                nodes.push_back(n);
            if (n->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                    stack.push_back(reinterpret_cast<xmlNodePtr>(a));
            if (entersChildren(n))
                for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
                    stack.push_back(c);
        }
    }

    void refresh() {
        nodes.clear();
        for (xmlDocPtr d : docs)
            if (d != nullptr)
                collect(reinterpret_cast<xmlNodePtr>(d));
        for (xmlNodePtr t : tops)
            collect(t);
    }

    xmlNodePtr pick(fuzzutil::Cursor &in) {
        if (nodes.empty())
            return nullptr;
        return nodes[in.byte() % nodes.size()];
    }

    bool isTop(xmlNodePtr n) const {
        for (xmlNodePtr t : tops)
            if (t == n)
                return true;
        return false;
    }
    void dropTop(xmlNodePtr n) {
        for (size_t i = 0; i < tops.size(); i++)
            if (tops[i] == n) {
                tops.erase(tops.begin() + static_cast<long>(i));
                return;
            }
    }
    void addTop(xmlNodePtr n) {
        if (n != nullptr && !isTop(n))
            tops.push_back(n);
    }

    // Whether a lies in the subtree of b (b itself included).
    static bool inside(const xmlNode *a, const xmlNode *b) {
        for (; a != nullptr; a = a->parent)
            if (a == b)
                return true;
        return false;
    }

    // A node that may be moved: no document node, no DTD, not a
    // namespace record.
    static bool movable(const xmlNode *n) {
        return n != nullptr && n->type != XML_DOCUMENT_NODE && n->type != XML_DTD_NODE;
    }

    // Detaches n (tracking it as a top) so it can be freed or moved.
    void detach(xmlNodePtr n) {
        if (!isTop(n)) {
            xmlUnlinkNode(n);
            addTop(n);
        } else {
            xmlUnlinkNode(n);
        }
    }

    // After a linking call that may have consumed `moved`: it stops being a
    // top when it now hangs in a tree or was merged (then freed).
    void linked(xmlNodePtr moved, xmlNodePtr result) {
        if (result == nullptr) {
            // Refused: still ours; clear a parent an attribute may keep.
            if (isTop(moved) || moved->parent == nullptr)
                addTop(moved);
            if (moved->type == XML_ATTRIBUTE_NODE && moved->parent != nullptr &&
                moved->parent->type != XML_ELEMENT_NODE) {
                moved->parent = nullptr;
            } else if (moved->type == XML_ATTRIBUTE_NODE && moved->parent != nullptr) {
                xmlNodePtr p = moved->parent;
                bool listed = false;
                for (xmlAttrPtr a = p->properties; a != nullptr; a = a->next)
                    if (a == reinterpret_cast<xmlAttrPtr>(moved))
                        listed = true;
                if (!listed)
                    moved->parent = nullptr;
            }
            return;
        }
        dropTop(moved);
    }

    void checkTree(const xmlNode *top, const xmlDoc *doc) {
        std::vector<const xmlNode *> stack{top};
        while (!stack.empty()) {
            const xmlNode *n = stack.back();
            stack.pop_back();
            if (n->type != XML_DOCUMENT_NODE && n->type != XML_DTD_NODE &&
                n->type != XML_ENTITY_DECL)
                FUZZ_CHECK("tree", n->doc == doc);
            if (n->type == XML_ELEMENT_NODE) {
                const xmlAttr *prev = nullptr;
                for (const xmlAttr *a = n->properties; a != nullptr; a = a->next) {
                    FUZZ_CHECK("tree", a->parent == n);
                    FUZZ_CHECK("tree", a->prev == prev);
                    FUZZ_CHECK("tree", a->type == XML_ATTRIBUTE_NODE);
                    prev = a;
                    stack.push_back(reinterpret_cast<const xmlNode *>(a));
                }
            }
            if (!entersChildren(n))
                continue;
            const xmlNode *prev = nullptr;
            for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
                FUZZ_CHECK("tree", c->parent == n);
                FUZZ_CHECK("tree", c->prev == prev);
                prev = c;
                stack.push_back(c);
            }
            FUZZ_CHECK("tree", n->last == prev);
        }
    }

    // Every entry of a document's ID and reference tables names a live
    // attribute of that document: freeing or moving one drops its entries.
    struct TableCheck {
        const Script *script;
        const xmlDoc *doc;
    };
    bool live(const void *attr) const {
        for (xmlNodePtr n : nodes)
            if (n == attr)
                return true;
        return false;
    }
    static void checkId(void *payload, void *data, const xmlChar *) {
        auto *id = static_cast<xmlID *>(payload);
        auto *tc = static_cast<TableCheck *>(data);
        if (id->attr == nullptr)
            return;
        FUZZ_CHECK("tree", tc->script->live(id->attr));
        FUZZ_CHECK("tree", id->attr->doc == tc->doc);
    }
    static int checkRef(const void *data, void *user) {
        auto *ref = static_cast<const xmlRef *>(data);
        auto *tc = static_cast<TableCheck *>(user);
        if (ref->attr != nullptr) {
            FUZZ_CHECK("tree", tc->script->live(ref->attr));
            FUZZ_CHECK("tree", ref->attr->doc == tc->doc);
        }
        return 1;
    }
    static void checkRefList(void *payload, void *data, const xmlChar *) {
        xmlListWalk(static_cast<xmlListPtr>(payload), checkRef, data);
    }

    // The link and table checks run after every step; the debug dumps and
    // the tree checker, which cost most of a step, after every eighth step
    // and after the last one.
    void check(bool dump) {
        for (xmlDocPtr d : docs) {
            if (d == nullptr)
                continue;
            checkTree(reinterpret_cast<xmlNodePtr>(d), d);
            TableCheck tc{this, d};
            if (d->ids != nullptr)
                xmlHashScan(static_cast<xmlHashTablePtr>(d->ids), checkId, &tc);
            if (d->refs != nullptr)
                xmlHashScan(static_cast<xmlHashTablePtr>(d->refs), checkRefList, &tc);
        }
        for (xmlNodePtr t : tops) {
            FUZZ_CHECK("tree", t->next == nullptr && t->prev == nullptr);
            checkTree(t, t->doc);
        }
        if (!dump)
            return;
        for (xmlDocPtr d : docs) fuzzutil::dumpAndCheck(d);
        for (xmlNodePtr t : tops) {
            xmlDebugDumpNode(fuzzutil::devNull(), t, 0);
            xmlDebugDumpOneNode(fuzzutil::devNull(), t, 1);
        }
    }

    void freeAll() {
        for (xmlNodePtr t : tops)
            xmlFreeNode(t);
        tops.clear();
        for (xmlDocPtr &d : docs) {
            xmlFreeDoc(d);
            d = nullptr;
        }
    }
};

xmlNodePtr makeNode(xmlDocPtr doc, int kind, const std::string &text) {
    const xmlChar *t = fuzzutil::X(text);
    switch (kind % 9) {
    case 0:
        return xmlNewDocNode(doc, nullptr,
                             fuzzutil::X(text.empty() || (kind & 16) ? "e" : text.substr(0, 8)),
                             nullptr);
    case 1:
        return xmlNewDocText(doc, t);
    case 2:
        return xmlNewDocComment(doc, t);
    case 3:
        return xmlNewCDataBlock(doc, t, static_cast<int>(text.size()));
    case 4:
        return xmlNewDocPI(doc, fuzzutil::X("pi"), t);
    case 5:
        return xmlNewReference(doc, fuzzutil::X(kind & 8 ? "&self;" : "&ent;"));
    case 6:
        return xmlNewDocNode(doc, nullptr, fuzzutil::X("p"), t);  // parsed content
    case 7:
        if (kind & 8) {
            // The parser's compact text: up to seven bytes in the node itself.
            xmlNodePtr n = xmlNewDocText(doc, nullptr);
            if (n != nullptr) {
                auto *inside = reinterpret_cast<xmlChar *>(&n->properties);
                size_t len = text.size() < 7 ? text.size() : 7;
                std::memcpy(inside, text.data(), len);
                inside[len] = 0;
                n->content = inside;
            }
            return n;
        }
        [[fallthrough]];
    default:
        return reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, fuzzutil::X("a"), t));
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput)
        return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    Script s;
    s.docs[0] = xmlNewDoc(nullptr);
    s.docs[1] = xmlNewDoc(nullptr);
    if (s.docs[0] == nullptr || s.docs[1] == nullptr) {
        s.freeAll();
        return 0;
    }
    s.docs[1]->dict = xmlDictCreate();
    for (xmlDocPtr d : s.docs) {
        xmlDtdPtr dtd = xmlCreateIntSubset(d, fuzzutil::X("r"), nullptr, nullptr);
        if (dtd != nullptr) {
            xmlAddAttributeDecl(nullptr, dtd, fuzzutil::X("e"), fuzzutil::X("id"), nullptr,
                                XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
            xmlAddAttributeDecl(nullptr, dtd, fuzzutil::X("e"), fuzzutil::X("ref"), nullptr,
                                XML_ATTRIBUTE_IDREFS, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
            xmlAddDocEntity(d, fuzzutil::X("ent"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                            fuzzutil::X(d == s.docs[0] ? "v&amp;" : "other"));
            xmlAddDocEntity(d, fuzzutil::X("self"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                            nullptr, fuzzutil::X("x&self;y"));
        }
    }

    for (unsigned step = 1; in.left() > 0; step++) {
        s.refresh();
        int op = in.byte() % 20;
        switch (op) {
        case 0: {  // new detached node
            if (s.nodes.size() >= kMaxNodes)
                break;
            xmlDocPtr doc = s.docs[in.byte() & 1];
            int kind = in.byte();
            xmlNodePtr n = makeNode(doc, kind, in.until('\n'));
            s.addTop(n);
            break;
        }
        case 1: {  // new attribute on an element
            xmlNodePtr e = s.pick(in);
            std::string value = in.until('\n');
            // Names from the value; "id" on an element "e" is a declared ID,
            // "ref" a declared IDREFS.
            std::string name = value.empty() ? "a" : value.substr(0, 2);
            if (!value.empty() && value[0] == 'i')
                name = "id";
            else if (!value.empty() && value[0] == 'r')
                name = "ref";
            if (e != nullptr && e->type == XML_ELEMENT_NODE && s.nodes.size() < kMaxNodes) {
                xmlAttrPtr a = xmlNewProp(e, fuzzutil::X(name), fuzzutil::X(value));
                if (a != nullptr && xmlIsRef(e->doc, e, a))
                    xmlAddRef(nullptr, e->doc, fuzzutil::X(value), a);
            }
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5: {  // xmlAddChild, next, prev, sibling
            xmlNodePtr a = s.pick(in);
            xmlNodePtr b = s.pick(in);
            if (a == nullptr || !Script::movable(b) || Script::inside(a, b))
                break;
            // Siblings are added only inside a tree; children never under
            // an entity reference (its children are the declaration's).
            if (op != 2 && (!Script::movable(a) || a->parent == nullptr))
                break;
            if (op == 2 && a->type == XML_ENTITY_REF_NODE)
                break;
            // xmlAddChild takes only detached nodes.
            if (op == 2)
                s.detach(b);
            xmlNodePtr r = nullptr;
            switch (op) {
            case 2:
                r = xmlAddChild(a, b);
                break;
            case 3:
                r = xmlAddNextSibling(a, b);
                break;
            case 4:
                r = xmlAddPrevSibling(a, b);
                break;
            default:
                r = xmlAddSibling(a, b);
                break;
            }
            if (r == nullptr && b->parent == nullptr)
                s.addTop(b);
            s.linked(b, r);
            break;
        }
        case 6: {  // unlink
            xmlNodePtr n = s.pick(in);
            if (Script::movable(n))
                s.detach(n);
            break;
        }
        case 7: {  // replace
            xmlNodePtr old = s.pick(in);
            xmlNodePtr cur = s.pick(in);
            if (!Script::movable(old) || !Script::movable(cur) || old->parent == nullptr ||
                Script::inside(old, cur) || Script::inside(cur, old))
                break;
            s.detach(cur);
            xmlNodePtr r = xmlReplaceNode(old, cur);
            if (r == old && cur->parent != nullptr) {
                s.dropTop(cur);
                s.addTop(old);
            }
            break;
        }
        case 8: {  // move a detached subtree into the other document
            if (s.tops.empty())
                break;
            xmlNodePtr t = s.tops[in.byte() % s.tops.size()];
            xmlDocPtr to = t->doc == s.docs[0] ? s.docs[1] : s.docs[0];
            if (t->type == XML_ATTRIBUTE_NODE)
                t->parent = nullptr;
            xmlSetTreeDoc(t, to);
            break;
        }
        case 9: {  // set content
            xmlNodePtr n = s.pick(in);
            std::string text = in.until('\n');
            if (n != nullptr)
                xmlNodeSetContent(n, fuzzutil::X(text));
            break;
        }
        case 10: {  // append content
            xmlNodePtr n = s.pick(in);
            std::string text = in.until('\n');
            if (n != nullptr)
                xmlNodeAddContentLen(n, fuzzutil::X(text), static_cast<int>(text.size()));
            break;
        }
        case 11: {  // free a subtree
            xmlNodePtr n = s.pick(in);
            if (!Script::movable(n))
                break;
            s.detach(n);
            s.dropTop(n);
            xmlFreeNode(n);
            break;
        }
        case 12: {  // read everything a reader reads
            xmlNodePtr n = s.pick(in);
            if (n == nullptr)
                break;
            xmlFree(xmlNodeGetContent(n));
            xmlChar *path = xmlGetNodePath(n);
            // Every step of an element chain has a path; other kinds on the
            // way (a reference, a text node holding children) may give none.
            bool elementChain = true;
            for (const xmlNode *up = n; up != nullptr; up = up->parent)
                if (up->type != XML_ELEMENT_NODE && up->type != XML_DOCUMENT_NODE)
                    elementChain = false;
            if (elementChain)
                FUZZ_CHECK("tree", path != nullptr);
            xmlFree(path);
            xmlFree(xmlNodeListGetString(n->doc, n->children, in.byte() & 1));
            xmlFree(xmlNodeListGetRawString(n->doc, n, 0));
            xmlGetLineNo(n);
            xmlNextElementSibling(n);
            xmlChildElementCount(n);
            break;
        }
        case 13: {  // document element
            xmlNodePtr n = s.pick(in);
            xmlDocPtr doc = s.docs[in.byte() & 1];
            // A text node could merge into a text of the document, and
            // whether it did (or was refused and stays ours) does not show
            // in the result: only other kinds are set as the root.
            if (!Script::movable(n) || n->type == XML_ATTRIBUTE_NODE ||
                n->type == XML_TEXT_NODE ||
                Script::inside(reinterpret_cast<xmlNodePtr>(doc), n))
                break;
            s.detach(n);
            xmlNodePtr old = xmlDocSetRootElement(doc, n);
            s.dropTop(n);
            if (old != nullptr)
                s.addTop(old);
            break;
        }
        case 14: {  // value strings, bounded and not
            std::string text = in.until('\n');
            xmlDocPtr doc = s.docs[text.size() & 1];
            xmlNodePtr list = xmlStringLenGetNodeList(doc, fuzzutil::X(text),
                                                      static_cast<int>(text.size() / 2));
            xmlFreeNodeList(list);
            list = xmlStringGetNodeList(doc, fuzzutil::X(text));
            xmlChar *back = xmlNodeListGetString(doc, list, 0);
            xmlFree(back);
            xmlFreeNodeList(list);
            break;
        }
        case 16: {  // rename
            xmlNodePtr n = s.pick(in);
            std::string name = in.until('\n');
            if (n != nullptr && !name.empty())
                xmlNodeSetName(n, fuzzutil::X(name));
            break;
        }
        case 17: {  // set content with a length
            xmlNodePtr n = s.pick(in);
            std::string text = in.until('\n');
            if (n != nullptr)
                xmlNodeSetContentLen(n, fuzzutil::X(text), static_cast<int>(text.size() / 2));
            break;
        }
        case 18: {  // extend a text in place
            xmlNodePtr n = s.pick(in);
            std::string text = in.until('\n');
            if (n != nullptr)
                xmlTextConcat(n, fuzzutil::X(text), static_cast<int>(text.size()));
            break;
        }
        case 19: {  // append a detached subtree as a list
            xmlNodePtr parent = s.pick(in);
            if (s.tops.empty() || parent == nullptr || parent->type == XML_ENTITY_REF_NODE)
                break;
            xmlNodePtr t = s.tops[in.byte() % s.tops.size()];
            if (t->type == XML_ATTRIBUTE_NODE || Script::inside(parent, t))
                break;
            s.dropTop(t);
            xmlAddChildList(parent, t);
            break;
        }
        default: {  // merge two text nodes
            xmlNodePtr a = s.pick(in);
            xmlNodePtr b = s.pick(in);
            if (a == nullptr || b == nullptr || a == b || a->type != XML_TEXT_NODE ||
                b->type != XML_TEXT_NODE || Script::inside(a, b) || a->name != b->name)
                break;
            const bool wasTop = s.isTop(b);
            s.dropTop(b);
            // A refused merge keeps both nodes as they were.
            if (xmlTextMerge(a, b) == nullptr && wasTop)
                s.addTop(b);
            break;
        }
        }
        s.refresh();
        s.check(step % 8 == 0 || in.left() == 0);
    }
    s.freeAll();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
