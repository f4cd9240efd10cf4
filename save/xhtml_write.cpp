// The XHTML node writer: the XML node writer's walk with the compatibility
// rules that let HTML user agents read XHTML 1.0.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "save/save_internal.h"

namespace ostrel2 {

namespace {

constexpr const char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";

const xmlChar *U(const char *s) noexcept { return reinterpret_cast<const xmlChar *>(s); }

bool nameIs(const xmlChar *name, const char *s) noexcept {
    return name != nullptr && std::strcmp(reinterpret_cast<const char *>(name), s) == 0;
}

// Elements of the HTML vocabulary that are always empty, by first letter.
bool isEmptyElement(const xmlChar *name) noexcept {
    if (name == nullptr) return false;
    static constexpr const char *kA[] = {"area", nullptr};
    static constexpr const char *kB[] = {"br", "base", "basefont", nullptr};
    static constexpr const char *kC[] = {"col", nullptr};
    static constexpr const char *kF[] = {"frame", nullptr};
    static constexpr const char *kH[] = {"hr", nullptr};
    static constexpr const char *kI[] = {"img", "input", "isindex", nullptr};
    static constexpr const char *kL[] = {"link", nullptr};
    static constexpr const char *kM[] = {"meta", nullptr};
    static constexpr const char *kP[] = {"param", nullptr};
    const char *const *list = nullptr;
    switch (name[0]) {
    case 'a': list = kA; break;
    case 'b': list = kB; break;
    case 'c': list = kC; break;
    case 'f': list = kF; break;
    case 'h': list = kH; break;
    case 'i': list = kI; break;
    case 'l': list = kL; break;
    case 'm': list = kM; break;
    case 'p': list = kP; break;
    default: return false;
    }
    for (; *list != nullptr; ++list)
        if (nameIs(name, *list)) return true;
    return false;
}

// Elements that get an id copied from their name attribute.
bool takesIdFromName(const xmlChar *name) noexcept {
    static constexpr const char *kNames[] = {"a", "p", "div", "img", "map", "applet", "form", "frame", "iframe"};
    for (const char *n : kNames)
        if (nameIs(name, n)) return true;
    return false;
}

void writeQName(xmlSaveCtxtPtr ctxt, const xmlNode *n) noexcept {
    if (n->ns != nullptr && n->ns->prefix != nullptr) {
        saveWriteName(ctxt, n->ns->prefix);
        saveWrite(ctxt, ":", 1);
    }
    saveWriteName(ctxt, n->name);
}

void writeEndTag(xmlSaveCtxtPtr ctxt, const xmlNode *n) noexcept {
    saveWrite(ctxt, "</", 2);
    writeQName(ctxt, n);
    saveWrite(ctxt, ">", 1);
}

bool valueMissing(const xmlAttr *a) noexcept {
    return a->children == nullptr || a->children->content == nullptr || a->children->content[0] == 0;
}

// Gives a bare boolean attribute its own name as value; the change stays in
// the document.
void fillBooleanValue(xmlAttrPtr a) noexcept {
    xmlNodePtr text = xmlNewDocText(a->doc, a->name);
    if (text == nullptr) return;
    if (a->children != nullptr) xmlFreeNodeList(a->children);
    text->parent = reinterpret_cast<xmlNodePtr>(a);
    a->children = text;
    a->last = text;
}

bool isHeadOfDocumentRoot(const xmlNode *n) noexcept {
    const xmlNode *p = n->parent;
    return nameIs(n->name, "head") && p != nullptr && nameIs(p->name, "html") && p->parent != nullptr &&
           p->parent == reinterpret_cast<const xmlNode *>(n->doc);
}

bool hasContentTypeMeta(const xmlNode *head) noexcept {
    for (const xmlNode *c = head->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !nameIs(c->name, "meta")) continue;
        xmlChar *v = xmlGetProp(c, U("http-equiv"));
        bool found = v != nullptr && xmlStrcasecmp(v, U("Content-Type")) == 0;
        if (v != nullptr) xmlFree(v);
        if (found) return true;
    }
    return false;
}

void writeMeta(xmlSaveCtxtPtr ctxt) noexcept {
    saveWrite(ctxt, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
    saveWrite(ctxt, ctxt->encoding != nullptr ? ctxt->encoding : "UTF-8");
    saveWrite(ctxt, "\" />");
}

bool hasTextChild(const xmlNode *n) noexcept {
    for (const xmlNode *c = n->children; c != nullptr; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE) return true;
    return false;
}

// "<", the name, declarations and attributes with the XHTML treatment.
void writeStartTag(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    saveWrite(ctxt, "<");
    writeQName(ctxt, cur);
    for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) xmlSaveNsDecl(out, ns, ctxt);
    if (nameIs(cur->name, "html") && cur->ns == nullptr && cur->nsDef == nullptr) {
        saveWrite(ctxt, " xmlns=\"");
        saveWrite(ctxt, kXhtmlNamespace);
        saveWrite(ctxt, "\"");
    }
    xmlAttrPtr id = nullptr, name = nullptr, lang = nullptr, xmlLang = nullptr;
    for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr) {
            if (nameIs(a->name, "id"))
                id = a;
            else if (nameIs(a->name, "name"))
                name = a;
            else if (nameIs(a->name, "lang"))
                lang = a;
            else if (valueMissing(a) && htmlIsBooleanAttr(a->name))
                fillBooleanValue(a);
        } else if (a->ns->prefix != nullptr && nameIs(a->ns->prefix, "xml") && nameIs(a->name, "lang")) {
            xmlLang = a;
        }
        xmlSaveAttr(ctxt, a);
    }
    if (name != nullptr && id == nullptr && takesIdFromName(cur->name)) {
        saveWrite(ctxt, " id=\"");
        xmlSaveAttrValue(ctxt, name);
        saveWrite(ctxt, "\"");
    }
    if (lang != nullptr && xmlLang == nullptr) {
        saveWrite(ctxt, " xml:lang=\"");
        xmlSaveAttrValue(ctxt, lang);
        saveWrite(ctxt, "\"");
    } else if (xmlLang != nullptr && lang == nullptr) {
        saveWrite(ctxt, " lang=\"");
        xmlSaveAttrValue(ctxt, xmlLang);
        saveWrite(ctxt, "\"");
    }
}

}  // namespace

namespace {

void xhtmlWalk(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept {
    // Read once: the setting is per thread and each read looks the thread up.
    const bool indentTree = xmlIndentTreeOutput != 0;
    const int formatAtEntry = ctxt->format;
    xmlNodePtr unformatted = nullptr;
    xmlNodePtr cur = root;

    for (;;) {
        bool descended = false;
        switch (cur->type) {
        case XML_DOCUMENT_FRAG_NODE:
            if (cur->children != nullptr) {
                cur = cur->children;
                descended = true;
            }
            break;
        case XML_ELEMENT_NODE: {
            if (cur != root && ctxt->format == 1 && indentTree) xmlSaveIndent(ctxt, ctxt->level);
            writeStartTag(ctxt, cur);
            bool addMeta = isHeadOfDocumentRoot(cur) && !hasContentTypeMeta(cur);
            if (addMeta) {
                saveWrite(ctxt, ">");
                if (ctxt->format == 1) {
                    saveWrite(ctxt, "\n");
                    if (indentTree) xmlSaveIndent(ctxt, ctxt->level + 1);
                }
                writeMeta(ctxt);
                if (cur->children == nullptr) {
                    if (ctxt->format == 1) saveWrite(ctxt, "\n");
                    writeEndTag(ctxt, cur);
                    break;
                }
            } else if (cur->children == nullptr) {
                bool xhtmlNs = cur->ns == nullptr ||
                               (cur->ns->prefix == nullptr && nameIs(cur->ns->href, kXhtmlNamespace));
                if (xhtmlNs && isEmptyElement(cur->name)) {
                    saveWrite(ctxt, " />");
                } else {
                    saveWrite(ctxt, ">");
                    writeEndTag(ctxt, cur);
                }
                break;
            } else {
                saveWrite(ctxt, ">");
            }
            if (ctxt->format == 1) {
                if (hasTextChild(cur)) {
                    ctxt->format = 0;
                    unformatted = cur;
                } else {
                    saveWrite(ctxt, "\n");
                }
            }
            if (ctxt->level >= 0) ctxt->level++;
            cur = cur->children;
            descended = true;
            break;
        }
        case XML_PI_NODE:
            saveWrite(ctxt, "<?");
            saveWriteName(ctxt, cur->name);
            if (cur->content != nullptr) {
                saveWrite(ctxt, " ");
                saveWrite(ctxt, cur->content);
            }
            saveWrite(ctxt, "?>");
            break;
        case XML_COMMENT_NODE:
            xmlSaveComment(ctxt, cur->content);
            break;
        default:
            xmlSaveFlatNode(ctxt, cur);
            break;
        }
        if (descended) continue;

        for (;;) {
            if (cur == root) return;
            if (ctxt->format == 1) saveWrite(ctxt, "\n");
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            cur = cur->parent;
            if (cur == nullptr) return;
            if (cur->type == XML_ELEMENT_NODE) {
                if (ctxt->level > 0) ctxt->level--;
                if (ctxt->format == 1 && indentTree) xmlSaveIndent(ctxt, ctxt->level);
                writeEndTag(ctxt, cur);
                if (cur == unformatted) {
                    ctxt->format = formatAtEntry;
                    unformatted = nullptr;
                }
            }
        }
    }
}

}  // namespace

void xmlSaveXhtmlNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept {
    if (root == nullptr) return;
    xhtmlWalk(ctxt, root);
    xmlSaveFlushPending(ctxt);
}

}  // namespace ostrel2
