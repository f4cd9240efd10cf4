// The HTML writer: what the node walker writes for each node kind; and the
// meta declaration that names a document's output encoding.
#include <cstdio>
#include <cstring>

#include <ostrel2/entities.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>
#include <ostrel2/xmlsave.h>

#include "core/prelude_internal.h"
#include "save/save_internal.h"

namespace ostrel2::save {

namespace {

using ostrel2::asXml;

// Serialises a node tree as HTML text, and reads or edits the meta element that declares a
// document's charset. writeHtmlTree lets walkTree drive an HtmlWriter, whose enter writes a node's
// opening part and answers with a Step, and whose leave closes elements and documents. Start and
// end tags consult the same element table entry for line breaks, so changes to one side have to be
// matched on the other. The meta functions share metaLevel to find the place, findContentTypeMeta
// to find the element and charsetIn to read its value.
bool isTextLike(const xmlNode *node) noexcept {
    return node->type == XML_TEXT_NODE || node->type == XML_ENTITY_REF_NODE;
}

// HTML names compare without case, so "HREF" matches "href"; a null name matches nothing.
bool nameIs(const xmlChar *name, const char *what) noexcept {
    return name != nullptr && xmlStrcasecmp(name, asXml(what)) == 0;
}

bool startsWithP(const xmlChar *name) noexcept { return name != nullptr && name[0] == 'p'; }

// Line breaks go only between block elements, and never inside an element
// whose name starts with 'p' (p, pre, param...), where they would be content.
bool parentTakesBreaks(const xmlNode *node) noexcept {
    return node->parent != nullptr && node->parent->name != nullptr && !startsWithP(node->parent->name);
}

// A break needs formatting on, a known block element and a following sibling that is not text:
// next to text the newline would become part of that text. The last child gets none here, since
// the parent's end tag decides about the break before itself.
bool breakAfter(const xmlNode *node, const htmlElementInfo *info, int format) noexcept {
    return format != 0 && info != nullptr && info->isinline == 0 && node->next != nullptr &&
           !isTextLike(node->next) && parentTakesBreaks(node);
}

// An element in a namespace is not looked up even if its local name is an HTML one. The null
// result then means no void handling, no omitted end tag and no added line breaks.
const htmlElementInfo *infoOf(const xmlNode *node) noexcept {
    return node->ns == nullptr ? htmlTagLookup(node->name) : nullptr;
}

// Characters that stay as they are in a URI attribute beside those the
// escaper always keeps: an author's query strings and fragments survive.
const xmlChar kUriKeep[] = "\"#$%&+,/:;<=>?@[\\]^`{|}";

// Only plain HTML attributes on plain HTML elements count; a namespace on either side rules the
// attribute out. The name attribute is a URI only on an a element, where it is a link anchor, so
// an input's name is written unescaped.
bool isUriAttr(const xmlAttr *attr) noexcept {
    const xmlNode *elem = attr->parent;
    if (attr->ns != nullptr || elem == nullptr || elem->ns != nullptr) return false;
    return nameIs(attr->name, "href") || nameIs(attr->name, "action") || nameIs(attr->name, "src") ||
           (nameIs(attr->name, "name") && nameIs(elem->name, "a"));
}

void writeAttr(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlAttrPtr attr) noexcept {
    if (attr->name == nullptr) return;
    write(ctxt, " ", 1);
    if (attr->ns != nullptr && attr->ns->prefix != nullptr) {
        writeName(ctxt, attr->ns->prefix);
        write(ctxt, ":", 1);
    }
    writeName(ctxt, attr->name);
    // Without a value, or for a boolean attribute whatever its value, the bare name is the whole
    // output: selected="selected" becomes just selected.
    if (attr->children == nullptr || htmlIsBooleanAttr(attr->name)) return;
    xmlChar *value = xmlNodeListGetString(doc, attr->children, 0);
    if (value == nullptr) {
        // A value that exists but could not be gathered is lost output, not "".
        if (attr->children->type == XML_TEXT_NODE && attr->children->content != nullptr &&
            attr->children->content[0] != 0) {
            // Raises the error on the output, which stopped() then sees, so the walk does not go
            // on as if the attribute had been complete.
            failNoMemory(ctxt->output, reinterpret_cast<xmlNodePtr>(attr),
                         "serializing attribute");
            return;
        }
        // Children exist but hold no text, such as one empty text node, so an explicit empty value
        // is written rather than a bare name.
        write(ctxt, "=\"\"", 3);
        return;
    }
    write(ctxt, "=", 1);
    if (isUriAttr(attr)) {
        // Leading blanks are skipped through a second pointer, because value itself must stay at
        // the start of the allocation for xmlFree.
        const xmlChar *start = value;
        while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
        // A blank inside the URI is escaped while the kept characters pass: " /a b?x=1&y=2"
        // becomes "/a%20b?x=1&y=2" before quoting. As '%' is kept, an existing %20 is not escaped
        // twice.
        xmlChar *escaped = xmlURIEscapeStr(start, kUriKeep);
        if (escaped != nullptr) {
            writeQuoted(ctxt, escaped);
            xmlFree(escaped);
        } else {
            writeQuoted(ctxt, value);
        }
    } else {
        writeQuoted(ctxt, value);
    }
    xmlFree(value);
}

void writeDoctype(xmlSaveCtxtPtr ctxt, xmlDtdPtr dtd) noexcept {
    write(ctxt, "<!DOCTYPE ", 10);
    writeName(ctxt, dtd->name);
    checkLiterals(ctxt, dtd);
    if (dtd->ExternalID != nullptr) {
        write(ctxt, " PUBLIC ", 8);
        writeQuoted(ctxt, dtd->ExternalID);
        // After a public identifier the system identifier follows without a keyword of its own;
        // SYSTEM is written only when it stands alone.
        if (dtd->SystemID != nullptr) {
            write(ctxt, " ", 1);
            writeQuoted(ctxt, dtd->SystemID);
        }
    } else if (dtd->SystemID != nullptr && !xmlStrEqual(dtd->SystemID, asXml("about:legacy-compat"))) {
        write(ctxt, " SYSTEM ", 8);
        writeQuoted(ctxt, dtd->SystemID);
    }
    // A document type with neither identifier, or with only the about:legacy-compat one, ends up
    // as the short form, for example <!DOCTYPE html>.
    write(ctxt, ">\n", 2);
}

void writeTextNode(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node) noexcept {
    if (node->content == nullptr) return;
    const xmlNode *parent = node->parent;
    // The pointer comparison is the quick test for the shared marker name; the string comparison
    // catches an equal name stored elsewhere. Script and style content is raw text in HTML, where
    // a reference such as &lt; would not be decoded, so it skips the escaping too.
    bool raw = node->name == xmlStringTextNoenc || xmlStrEqual(node->name, xmlStringTextNoenc) ||
               (parent != nullptr && (nameIs(parent->name, "script") || nameIs(parent->name, "style")));
    if (raw)
        writeChecked(ctxt, node->content);
    else
        writeHtmlText(ctxt, doc, node);
}

// After the element's start tag: its children are next (true), or it was
// written whole (false).
bool writeStartTag(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr cur, int format) noexcept {
    const htmlElementInfo *info = infoOf(cur);
    write(ctxt, "<", 1);
    writeQName(ctxt, cur->ns, cur->name);
    for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) writeNsDecl(ctxt->output, ns, ctxt);
    for (xmlAttrPtr attr = cur->properties; attr != nullptr; attr = attr->next) writeAttr(ctxt, doc, attr);

    // Void elements such as br end with the start tag. Returning false also keeps the walker from
    // writing any children they have in the tree.
    if (info != nullptr && info->empty != 0) {
        write(ctxt, ">", 1);
    } else if (cur->children == nullptr) {
        // The table allows the end tag of some childless elements to be left out; html and body
        // still get theirs. Unknown and namespaced elements have no info and take the explicit
        // pair, as in <foo></foo>.
        if (info != nullptr && info->saveEndTag != 0 && !nameIs(cur->name, "html") && !nameIs(cur->name, "body")) {
            write(ctxt, ">", 1);
        } else {
            write(ctxt, "></", 3);
            writeQName(ctxt, cur->ns, cur->name);
            write(ctxt, ">", 1);
        }
    } else {
        write(ctxt, ">", 1);
        // The opening break needs at least two children, the first not text. writeEndTag tests the
        // last child in the same way, so a single nested element stays on its parent's line.
        if (format != 0 && info != nullptr && info->isinline == 0 && !isTextLike(cur->children) &&
            cur->children != cur->last && !startsWithP(cur->name))
            write(ctxt, "\n", 1);
        return true;
    }
    if (breakAfter(cur, info, format)) write(ctxt, "\n", 1);
    return false;
}

// Runs for elements whose children were walked; writeStartTag has already finished the void and
// childless ones. With formatting, a div holding two paragraphs gives <div>, newline, <p>a</p>,
// newline, <p>b</p>, newline, </div>: the first and last newlines come from the div's own tags,
// the middle one from breakAfter on the first paragraph.
void writeEndTag(xmlSaveCtxtPtr ctxt, xmlNodePtr cur, int format) noexcept {
    const htmlElementInfo *info = infoOf(cur);
    if (format != 0 && info != nullptr && info->isinline == 0 && cur->last != nullptr &&
        !isTextLike(cur->last) && cur->children != cur->last && !startsWithP(cur->name))
        write(ctxt, "\n", 1);
    write(ctxt, "</", 2);
    writeQName(ctxt, cur->ns, cur->name);
    write(ctxt, ">", 1);
    if (breakAfter(cur, info, format)) write(ctxt, "\n", 1);
}

// What the HTML writer writes around each node.
class HtmlWriter {
public:
    HtmlWriter(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, int format) noexcept : ctxt_(ctxt), doc_(doc), format_(format) {}

    // Descend asks for the children and a later leave, while Leaf means that the node is complete.
    Step enter(xmlNodePtr cur, bool linked, bool isRoot) noexcept {
        switch (cur->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: {
            xmlDocPtr d = reinterpret_cast<xmlDocPtr>(cur);
            // The document type is written from intSubset here. When the walker meets the DTD node
            // among the children, it falls to the default case, so the declaration does not come
            // out twice.
            if (d->intSubset != nullptr) writeDoctype(ctxt_, d->intSubset);
            if (cur->children != nullptr) return Step::Descend;
            // A document without children gets its final newline at once; otherwise leave writes
            // it after the last child.
            write(ctxt_, "\n", 1);
            return Step::Leaf;
        }
        case XML_ELEMENT_NODE:
            // Has to come before writeStartTag: nothing of this element may be written yet when it
            // is handed back as Apart.
            if (!isRoot && !linked && cur->children != nullptr) return Step::Apart;
            return writeStartTag(ctxt_, doc_, cur, format_) ? Step::Descend : Step::Leaf;
        case XML_ATTRIBUTE_NODE:
            writeAttr(ctxt_, doc_, reinterpret_cast<xmlAttrPtr>(cur));
            break;
        case XML_TEXT_NODE:
            writeTextNode(ctxt_, doc_, cur);
            break;
        case XML_CDATA_SECTION_NODE:
            // CDATA content goes out without section markers or escaping.
            writeChecked(ctxt_, cur->content);
            break;
        case XML_ENTITY_REF_NODE:
            writeEntityRef(ctxt_, cur);
            break;
        case XML_PI_NODE:
            if (cur->name != nullptr) {
                write(ctxt_, "<?", 2);
                writeName(ctxt_, cur->name);
                if (cur->content != nullptr) {
                    write(ctxt_, " ", 1);
                    writeChecked(ctxt_, cur->content);
                }
                // An HTML processing instruction closes with a plain ">", not with the "?>" of
                // XML.
                write(ctxt_, ">", 1);
            }
            break;
        case XML_COMMENT_NODE:
            writeComment(ctxt_, cur->content);
            break;
        default:
            break;
        }
        return Step::Leaf;
    }

    void after(xmlNodePtr) noexcept {}

    void leave(xmlNodePtr cur) noexcept {
        if (cur->type == XML_ELEMENT_NODE)
            writeEndTag(ctxt_, cur, format_);
        else if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE)
            write(ctxt_, "\n", 1);
    }

    // Once the output has an error, further writing is pointless.
    bool stopped() const noexcept { return ctxt_->output->error != 0; }

private:
    xmlSaveCtxtPtr ctxt_;
    xmlDocPtr doc_;
    int format_;
};

}  // namespace

void writeHtmlTree(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root, int format) noexcept {
    walkTree<HtmlWriter>(ctxt, root, doc, format);
}

// True with a null *name means that no encoding is declared; true with a name hands the caller a
// copy to free; false means only that the copy could not be allocated.
bool metaEncodingName(xmlDocPtr doc, xmlChar **name) noexcept {
    *name = nullptr;
    const xmlChar *value = htmlGetMetaEncoding(doc);
    if (value == nullptr) return true;
    // htmlGetMetaEncoding returns the rest of the attribute, so the name is cut at the first
    // delimiter: "utf-8; x" gives "utf-8". These are the delimiters charsetIs accepts after a
    // name.
    const xmlChar *end = value;
    while (*end != 0 && *end != ';' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r' &&
           *end != '"' && *end != '\'' && *end != ',')
        ++end;
    if (end == value) return true;
    *name = xmlStrndup(value, static_cast<int>(end - value));
    if (*name != nullptr) return true;
    __xmlSimpleError(XML_FROM_OUTPUT, XML_ERR_NO_MEMORY, reinterpret_cast<xmlNodePtr>(doc), nullptr,
                     "copying the meta encoding");
    return false;
}

// ---- the meta declaration ----

namespace {

// htmlGetMetaEncoding asks for the exact lower-case name, htmlSetMetaEncoding for any case.
bool isElementNamed(const xmlNode *node, const char *name, bool anyCase) noexcept {
    if (node->type != XML_ELEMENT_NODE || node->name == nullptr) return false;
    return anyCase ? xmlStrcasecmp(node->name, asXml(name)) == 0 : xmlStrEqual(node->name, asXml(name));
}

// The text of an attribute made of one text node, or NULL.
const xmlChar *singleText(const xmlAttr *attr) noexcept {
    const xmlNode *child = attr->children;
    // A value split into several nodes, for example by an entity reference, counts as no value.
    if (child == nullptr || child->type != XML_TEXT_NODE || child->next != nullptr) return nullptr;
    return child->content;
}

// The first meta element from cur on (cur and its next siblings) that says
// http-equiv="Content-Type" and has a content attribute; *content gets that
// attribute's text.
xmlNodePtr findContentTypeMeta(xmlNodePtr cur, bool anyCase, const xmlChar **content) noexcept {
    for (; cur != nullptr; cur = cur->next) {
        if (!isElementNamed(cur, "meta", anyCase)) continue;
        // Both findings start afresh for each meta, so the content of one element is never paired
        // with the http-equiv of another.
        bool httpEquiv = false;
        const xmlChar *text = nullptr;
        for (xmlAttrPtr attr = cur->properties; attr != nullptr; attr = attr->next) {
            const xmlChar *value = singleText(attr);
            if (value == nullptr || attr->name == nullptr) continue;
            if (nameIs(attr->name, "http-equiv") && xmlStrcasecmp(value, asXml("Content-Type")) == 0)
                httpEquiv = true;
            else if (nameIs(attr->name, "content"))
                text = value;
            // Tested after each attribute, so the two may come in either order.
            if (httpEquiv && text != nullptr) {
                *content = text;
                return cur;
            }
        }
    }
    return nullptr;
}

// The list to search for the meta element: the children of the first head
// (at the top or inside the first html element), or the level of the first
// meta element found before any head. *head gets the head element.
xmlNodePtr metaLevel(xmlDocPtr doc, bool anyCase, xmlNodePtr *head) noexcept {
    *head = nullptr;
    xmlNodePtr cur = doc->children;
    // Depth 0 scans the top level of the document and depth 1 the children of the first html
    // element found there.
    for (int depth = 0; depth < 2; ++depth) {
        for (; cur != nullptr; cur = cur->next) {
            // Leaves cur on the html element, so that the step below goes down into its children.
            if (depth == 0 && isElementNamed(cur, "html", anyCase)) break;
            if (isElementNamed(cur, "head", anyCase)) {
                *head = cur;
                // An empty head returns null with *head set; htmlSetMetaEncoding needs this to
                // tell it from a document without a head.
                return cur->children;
            }
            if (isElementNamed(cur, "meta", anyCase)) return cur;
        }
        if (cur == nullptr) return nullptr;
        cur = cur->children;
    }
    return nullptr;
}

// The charset value in a content attribute: after "charset=" (in one of
// three spellings, then with a blank before '='), past spaces and tabs.
const xmlChar *charsetIn(const xmlChar *content) noexcept {
    static const char *const kKeys[] = {"charset=", "Charset=", "CHARSET=", "charset =", "Charset =", "CHARSET ="};
    // The order of the spellings decides, not the position in the text: a "charset=" further on
    // wins over an earlier "Charset=".
    for (const char *key : kKeys) {
        const xmlChar *at = xmlStrstr(content, asXml(key));
        if (at == nullptr) continue;
        at += std::strlen(key);
        while (*at == ' ' || *at == '\t') ++at;
        return at;
    }
    return nullptr;
}

// True when the content's charset value is the name, whole and without case:
// "ISO-8859-15" is not "ISO-8859-1", nor "UTF-16LE" "UTF-16".
bool charsetIs(const xmlChar *content, const xmlChar *encoding) noexcept {
    const xmlChar *value = charsetIn(content);
    if (value == nullptr) return false;
    int len = xmlStrlen(encoding);
    if (xmlStrncasecmp(value, encoding, len) != 0) return false;
    // The len characters before it matched, so this index is at most the terminating null. For
    // "UTF-8; x" and "utf-8", len is 5 and next is ';', which is a match.
    xmlChar next = value[len];
    return next == 0 || next == ';' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
           next == '"' || next == '\'' || next == ',';
}

}  // namespace

}  // namespace ostrel2::save

using namespace ostrel2::save;

extern "C" {

// The result points into the attribute's text and runs to its end, so "text/html; charset=utf-8;
// x" gives "utf-8; x". The caller must not free it, and must not use it after the attribute
// changes.
const xmlChar *htmlGetMetaEncoding(htmlDocPtr doc) {
    if (doc == nullptr) return nullptr;
    xmlNodePtr head = nullptr;
    const xmlChar *content = nullptr;
    if (findContentTypeMeta(metaLevel(doc, false, &head), false, &content) == nullptr) return nullptr;
    return charsetIn(content);
}

// A null encoding removes the declaration. The result is -1 for bad arguments, for a document with
// no place to search or for a failed change; 0 also covers the cases with nothing to do.
int htmlSetMetaEncoding(htmlDocPtr doc, const xmlChar *encoding) {
    if (doc == nullptr) return -1;
    // "HTML" names the converter that writes entity references, not a charset that a document
    // could declare.
    if (encoding != nullptr && xmlStrcasecmp(encoding, asXml("html")) == 0) return -1;
    char newContent[100];
    newContent[0] = 0;
    if (encoding != nullptr)
        std::snprintf(newContent, sizeof(newContent), "text/html; charset=%s",
                      reinterpret_cast<const char *>(encoding));

    xmlNodePtr head = nullptr;
    xmlNodePtr level = metaLevel(doc, true, &head);
    // Both must be null to fail: an empty head has no level but can still take a new meta.
    if (level == nullptr && head == nullptr) return -1;
    const xmlChar *content = nullptr;
    xmlNodePtr meta = findContentTypeMeta(level, true, &content);

    if (meta == nullptr) {
        // If metaLevel stopped at a meta outside any head, there is no head to add to, and the
        // document stays as it is.
        if (encoding == nullptr || head == nullptr) return 0;
        meta = xmlNewDocNode(doc, nullptr, asXml("meta"), nullptr);
        if (meta == nullptr) return -1;
        if (xmlNewProp(meta, asXml("http-equiv"), asXml("Content-Type")) == nullptr ||
            xmlNewProp(meta, asXml("content"), asXml(newContent)) == nullptr) {
            // The new element is not linked into the tree yet, so nothing else would free it.
            xmlFreeNode(meta);
            return -1;
        }
        // Placed first in the head, so that a reader meets the charset before any other head
        // content, such as a title, that depends on it.
        xmlNodePtr added = head->children != nullptr ? xmlAddPrevSibling(head->children, meta)
                                                     : xmlAddChild(head, meta);
        if (added == nullptr) {
            xmlFreeNode(meta);
            return -1;
        }
        return 0;
    }
    if (encoding == nullptr) {
        // Unlinking comes first, or the siblings and the parent would keep pointers to freed
        // memory.
        xmlUnlinkNode(meta);
        xmlFreeNode(meta);
        return 0;
    }
    // A declaration that already names the encoding keeps its exact wording; otherwise the whole
    // content value is replaced, along with any other parameters in it.
    if (!charsetIs(content, encoding) && xmlSetProp(meta, asXml("content"), asXml(newContent)) == nullptr) return -1;
    return 0;
}

}  // extern "C"
