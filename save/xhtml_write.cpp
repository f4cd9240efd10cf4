// The XHTML writer: what the node walker writes for each node kind, the
// XML writer's forms with the rules that let HTML user agents read XHTML 1.0.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/prelude_internal.h"
#include "save/save_internal.h"

namespace ostrel2::save {

namespace {

constexpr const char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";

using ostrel2::asXml;

// A null name matches nothing. The comparison is exact, so "BR" is not "br", and it looks at the
// name alone: where the namespace matters, the caller checks it.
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
    // The first letter has already picked the list, so at most three names are compared; the
    // closing nullptr ends the loop. A new name must go into the list of its own first letter, or
    // it is never found.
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

void writeEndTag(xmlSaveCtxtPtr ctxt, const xmlNode *n) noexcept {
    write(ctxt, "</", 2);
    writeQName(ctxt, n->ns, n->name);
    write(ctxt, ">", 1);
}

// Looks at the first child only. No child, null content and an empty string all count as missing,
// so checked="" is treated like a bare attribute.
bool valueMissing(const xmlAttr *a) noexcept {
    return a->children == nullptr || a->children->content == nullptr || a->children->content[0] == 0;
}

// Gives a bare boolean attribute its own name as value; the change stays in
// the document.
void fillBooleanValue(xmlAttrPtr a) noexcept {
    // The new text is made before the old children are freed: if the allocation fails, the
    // attribute stays as it was and is written with its empty value.
    xmlNodePtr text = xmlNewDocText(a->doc, a->name);
    if (text == nullptr) return;
    if (a->children != nullptr) xmlFreeNodeList(a->children);
    // The new node comes unlinked, so all three links are set by hand; a single child is both
    // first and last.
    text->parent = reinterpret_cast<xmlNodePtr>(a);
    a->children = text;
    a->last = text;
}

// The html element must sit directly under the document, so a head deeper down or in a detached
// tree does not qualify. Without the null test on the grandparent, a detached html whose document
// pointer is also null would match.
bool isHeadOfDocumentRoot(const xmlNode *n) noexcept {
    const xmlNode *p = n->parent;
    return nameIs(n->name, "head") && p != nullptr && nameIs(p->name, "html") && p->parent != nullptr &&
           p->parent == reinterpret_cast<const xmlNode *>(n->doc);
}

bool hasContentTypeMeta(const xmlNode *head) noexcept {
    for (const xmlNode *c = head->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !nameIs(c->name, "meta")) continue;
        // xmlGetProp returns an allocated string, so it is freed on every pass, after the
        // comparison and before the return. The value is compared without regard to case:
        // "content-type" counts too.
        xmlChar *v = xmlGetProp(c, asXml("http-equiv"));
        bool found = v != nullptr && xmlStrcasecmp(v, asXml("Content-Type")) == 0;
        if (v != nullptr) xmlFree(v);
        if (found) return true;
    }
    return false;
}

void writeMeta(xmlSaveCtxtPtr ctxt) noexcept {
    write(ctxt, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
    write(ctxt, ctxt->encoding != nullptr ? ctxt->encoding : "UTF-8");
    write(ctxt, "\" />");
}

// Only direct children count: in <p><b>x</b></p> the b has text but the p does not, so the p can
// still be laid out on lines.
bool hasTextChild(const xmlNode *n) noexcept {
    for (const xmlNode *c = n->children; c != nullptr; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE) return true;
    return false;
}

// "<", the name, declarations and attributes with the XHTML treatment.
void writeStartTag(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    write(ctxt, "<");
    writeQName(ctxt, cur->ns, cur->name);
    for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) writeNsDecl(out, ns, ctxt);
    // Added only when the element has neither a namespace nor declarations of its own; otherwise
    // the tag could end up with two xmlns attributes, which is not well-formed.
    if (nameIs(cur->name, "html") && cur->ns == nullptr && cur->nsDef == nullptr) {
        write(ctxt, " xmlns=\"");
        write(ctxt, kXhtmlNamespace);
        write(ctxt, "\"");
    }
    xmlAttrPtr id = nullptr, name = nullptr, lang = nullptr, xmlLang = nullptr;
    // The attributes are written in document order while id, name and the two language attributes
    // are remembered. The missing counterparts can only be added after the loop, when it is known
    // that none of them came later in the list.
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
        // Comes after the boolean fill, so a bare checked is already written as checked="checked".
        writeAttr(ctxt, a);
    }
    // For example, <a name="x"> gains id="x", while an input with a name does not, as it is not
    // among the listed elements. An id already present is kept and nothing is added.
    if (name != nullptr && id == nullptr && takesIdFromName(cur->name)) {
        write(ctxt, " id=\"");
        writeAttrValue(ctxt, name);
        write(ctxt, "\"");
    }
    // Each language attribute stands in for the other: lang="en" alone gains xml:lang="en", and
    // the reverse. With both or neither present nothing is added, so no attribute is doubled.
    if (lang != nullptr && xmlLang == nullptr) {
        write(ctxt, " xml:lang=\"");
        writeAttrValue(ctxt, lang);
        write(ctxt, "\"");
    } else if (xmlLang != nullptr && lang == nullptr) {
        write(ctxt, " lang=\"");
        writeAttrValue(ctxt, xmlLang);
        write(ctxt, "\"");
    }
}

// What the XHTML writer writes around each node: the XML writer's forms
// with the compatibility rules. The state is one walk's.
class XhtmlWriter : IndentingWriter {
public:
    explicit XhtmlWriter(xmlSaveCtxtPtr ctxt) noexcept : IndentingWriter(ctxt) {}

    // The parent links are not checked: a subtree is walked as it comes.
    Step enter(xmlNodePtr cur, bool, bool isRoot) noexcept {
        switch (cur->type) {
        case XML_DOCUMENT_FRAG_NODE:
            return cur->children != nullptr ? Step::Descend : Step::Leaf;
        case XML_ELEMENT_NODE:
            indentBefore(isRoot);
            return startElement(cur);
        case XML_PI_NODE:
            write(ctxt_, "<?");
            writeName(ctxt_, cur->name);
            if (cur->content != nullptr) {
                write(ctxt_, " ");
                writeChecked(ctxt_, cur->content);
            }
            write(ctxt_, "?>");
            return Step::Leaf;
        case XML_COMMENT_NODE:
            writeComment(ctxt_, cur->content);
            return Step::Leaf;
        default:
            writeFlatNode(ctxt_, cur);
            return Step::Leaf;
        }
    }

    void after(xmlNodePtr) noexcept {
        if (ctxt_->format == 1) write(ctxt_, "\n");
    }

    void leave(xmlNodePtr cur) noexcept {
        if (cur->type == XML_ELEMENT_NODE) leaveElement(cur, false);
    }

    bool stopped() const noexcept { return false; }

private:
    Step startElement(xmlNodePtr cur) noexcept {
        // The start tag is left open: whether it ends in " />" or ">" depends on the children and
        // the element name, which are looked at below.
        writeStartTag(ctxt_, cur);
        bool addMeta = isHeadOfDocumentRoot(cur) && !hasContentTypeMeta(cur);
        // The meta goes in as the first content of the head. A head without children is finished
        // here, end tag included, and must return Leaf; one with children goes on to the common
        // steps below, its ">" already written.
        if (addMeta) {
            write(ctxt_, ">");
            if (ctxt_->format == 1) {
                write(ctxt_, "\n");
                if (indentTree_) writeIndent(ctxt_, ctxt_->level + 1);
            }
            writeMeta(ctxt_);
            if (cur->children == nullptr) {
                if (ctxt_->format == 1) write(ctxt_, "\n");
                writeEndTag(ctxt_, cur);
                return Step::Leaf;
            }
        } else if (cur->children == nullptr) {
            // Only an empty element of the HTML vocabulary, in no namespace or in the unprefixed
            // XHTML one, gets the short form, as in <br />. An empty p becomes <p></p>, since an
            // HTML parser would take <p/> for an open tag.
            bool xhtmlNs =
                cur->ns == nullptr || (cur->ns->prefix == nullptr && nameIs(cur->ns->href, kXhtmlNamespace));
            if (xhtmlNs && isEmptyElement(cur->name)) {
                write(ctxt_, " />");
            } else {
                write(ctxt_, ">");
                writeEndTag(ctxt_, cur);
            }
            return Step::Leaf;
        } else {
            write(ctxt_, ">");
        }
        if (ctxt_->format == 1) {
            // A line break beside text would become part of the content, so an element with text
            // gets none after its start tag.
            if (hasTextChild(cur)) {
                unformat(cur);
            } else {
                write(ctxt_, "\n");
            }
        }
        if (ctxt_->level >= 0) ctxt_->level++;
        return Step::Descend;
    }
};

}  // namespace

// The walk leaves text staged in the context; the flush passes it on before control returns to the
// caller. A null root writes nothing.
void writeXhtmlNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept {
    if (root == nullptr) return;
    walkTree<XhtmlWriter>(ctxt, root);
    flushPending(ctxt);
}

}  // namespace ostrel2::save
