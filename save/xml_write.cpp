// The XML writer: what the node walker writes on entering and leaving each
// node kind, the leaf writers shared with the XHTML writer, and the DTD and
// document writers.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "core/init_internal.h"
#include "save/save_internal.h"

namespace ostrel2::save {

namespace {

// Declaration text built in a temporary doubling buffer and appended to the
// staging buffer.
template <typename Dump>
void dumpThroughBuffer(xmlSaveCtxtPtr ctxt, Dump dump) noexcept {
    // The declaration dumps write to an xmlBuffer and not to the save context, hence the detour.
    // If the buffer cannot be had, the error is recorded on the output and the declaration is left
    // out.
    xmlBufferPtr tmp = xmlBufferCreate();
    if (tmp == nullptr) {
        failNoMemory(ctxt->output, nullptr, "creating buffer");
        return;
    }
    xmlBufferSetAllocationScheme(tmp, XML_BUFFER_ALLOC_DOUBLEIT);
    dump(tmp);
    write(ctxt, reinterpret_cast<const char *>(xmlBufferContent(tmp)), static_cast<size_t>(xmlBufferLength(tmp)));
    xmlBufferFree(tmp);
}

// A text node: through the escaping, unless it is marked as needing none.
inline void writeTextNode(xmlSaveCtxtPtr ctxt, const xmlNode *cur) noexcept {
    if (cur->content == nullptr) return;
    // The mark is the address of the shared name string, not its letters: a name with the same
    // text stored elsewhere does not switch the escaping off.
    if (cur->name == xmlStringTextNoenc)
        write(ctxt, cur->content);
    else
        writeText(ctxt, cur->content);
}

// These marker nodes produce no output, as writeFlatNode has no case for them, so the callers use
// this test to leave out the line break that would follow.
bool isXInclude(const xmlNode *n) noexcept {
    return n->type == XML_XINCLUDE_START || n->type == XML_XINCLUDE_END;
}

// The declaration dumps of DTD children, appended to the staging buffer.
void writeDeclNode(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept {
    switch (node->type) {
    case XML_ELEMENT_DECL:
        dumpThroughBuffer(ctxt, [node](xmlBufferPtr b) { xmlDumpElementDecl(b, reinterpret_cast<xmlElementPtr>(node)); });
        break;
    case XML_ATTRIBUTE_DECL:
        dumpThroughBuffer(ctxt, [node](xmlBufferPtr b) { xmlDumpAttributeDecl(b, reinterpret_cast<xmlAttributePtr>(node)); });
        break;
    case XML_ENTITY_DECL:
        dumpThroughBuffer(ctxt, [node](xmlBufferPtr b) { xmlDumpEntityDecl(b, reinterpret_cast<xmlEntityPtr>(node)); });
        break;
    default: break;
    }
}

void writeDtd(xmlSaveCtxtPtr ctxt, xmlDtdPtr dtd) noexcept {
    if (dtd == nullptr) return;
    write(ctxt, "<!DOCTYPE ", 10);
    writeName(ctxt, dtd->name);
    checkLiterals(ctxt, dtd);
    // After PUBLIC the system identifier follows without a keyword of its own; SYSTEM is written
    // only when there is no public identifier.
    if (dtd->ExternalID != nullptr) {
        write(ctxt, " PUBLIC ", 8);
        writeQuoted(ctxt, dtd->ExternalID);
        write(ctxt, " ", 1);
        writeQuoted(ctxt, dtd->SystemID);
    } else if (dtd->SystemID != nullptr) {
        write(ctxt, " SYSTEM ", 8);
        writeQuoted(ctxt, dtd->SystemID);
    }
    // A subset holding only comments or processing instructions keeps them:
    // the tables alone would say it is empty.
    if (dtd->entities == nullptr && dtd->elements == nullptr && dtd->attributes == nullptr &&
        dtd->notations == nullptr && dtd->pentities == nullptr && dtd->children == nullptr) {
        // Nothing to put in an internal subset: the declaration closes without brackets.
        write(ctxt, ">", 1);
        return;
    }
    write(ctxt, " [\n", 3);
    // Notations are taken from their table because writeDeclNode has no case for them among the
    // children. They are written for the document's internal subset or for a DTD that belongs to
    // no document.
    if (dtd->notations != nullptr && (dtd->doc == nullptr || dtd->doc->intSubset == dtd)) {
        dumpThroughBuffer(ctxt, [dtd](xmlBufferPtr b) {
            xmlDumpNotationTable(b, static_cast<xmlNotationTablePtr>(dtd->notations));
        });
    }
    int level = ctxt->level;
    int format = ctxt->format;
    // The children are written with formatting off, and a level of -1 stays put because
    // startElement only raises levels from 0 up. Both values belong to the shared context, so they
    // are put back afterwards; otherwise the rest of the document would lose its layout.
    ctxt->level = -1;
    ctxt->format = 0;
    for (xmlNodePtr child = dtd->children; child != nullptr; child = child->next) writeNodeTree(ctxt, child);
    ctxt->level = level;
    ctxt->format = format;
    write(ctxt, "]>", 2);
}

// What the XML writer writes around each node. The state is one walk's: a
// subtree walked apart has its own.
class XmlWriter : IndentingWriter {
public:
    explicit XmlWriter(xmlSaveCtxtPtr ctxt) noexcept : IndentingWriter(ctxt) {}

    // The result steers the walker: Descend for a node whose children come next, Leaf for one that
    // is finished, Apart for an element whose subtree needs a walk of its own.
    Step enter(xmlNodePtr cur, bool linked, bool isRoot) noexcept {
        switch (cur->type) {
        case XML_DOCUMENT_FRAG_NODE:
            return linked && cur->children != nullptr ? Step::Descend : Step::Leaf;
        case XML_ELEMENT_NODE:
            indentBefore(isRoot);
            // Returns before startElement, so nothing of the tag itself has been written yet.
            if (!linked && cur->children != nullptr) return Step::Apart;
            return startElement(cur);
        case XML_PI_NODE:
            indentBefore(isRoot);
            writePi(cur);
            return Step::Leaf;
        // No indentation before text: the added blanks would become part of the content.
        case XML_TEXT_NODE:
            writeTextNode(ctxt_, cur);
            return Step::Leaf;
        case XML_COMMENT_NODE:
            // writeComment writes nothing for null content; at the root the indentation is skipped
            // as well.
            if (isRoot && cur->content == nullptr) return Step::Leaf;
            indentBefore(isRoot);
            writeComment(ctxt_, cur->content);
            return Step::Leaf;
        default:
            writeFlatNode(ctxt_, cur);
            return Step::Leaf;
        }
    }

    void after(xmlNodePtr cur) noexcept {
        if (ctxt_->format == 1 && !isXInclude(cur)) write(ctxt_, "\n", 1);
    }

    void leave(xmlNodePtr cur) noexcept {
        if (cur->type == XML_ELEMENT_NODE) leaveElement(cur, true);
    }

    bool stopped() const noexcept { return false; }

private:
    // Writes namespace declarations before attributes and keeps the tag open until the children
    // have been looked at. An element without children is completed here and returns Leaf;
    // otherwise only the start tag is written and the level goes up for the children.
    Step startElement(xmlNodePtr cur) noexcept {
        write(ctxt_, "<", 1);
        writeQName(ctxt_, cur->ns, cur->name);
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) writeNsDecl(ctxt_->output, ns, ctxt_);
        for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) writeAttr(ctxt_, a);
        if (cur->children == nullptr) {
            if (ctxt_->options & XML_SAVE_NO_EMPTY) {
                // Format 2 breaks lines only inside the markup, where white space is not content.
                // With XML_SAVE_NO_EMPTY an empty a has one break before the ">" of its start tag
                // and another before the ">" of its end tag.
                if (ctxt_->format == 2) writeNewlineIndent(ctxt_, 1);
                write(ctxt_, "></", 3);
                writeQName(ctxt_, cur->ns, cur->name);
                if (ctxt_->format == 2) writeNewlineIndent(ctxt_, 0);
                write(ctxt_, ">", 1);
            } else {
                if (ctxt_->format == 2) writeNewlineIndent(ctxt_, 0);
                write(ctxt_, "/>", 2);
            }
            return Step::Leaf;
        }
        if (ctxt_->format == 1) {
            // A single text, CDATA or entity reference child is enough to stop the line layout,
            // since added white space would change mixed content. One call per element will do,
            // hence the break.
            for (xmlNodePtr c = cur->children; c != nullptr; c = c->next) {
                if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE) {
                    unformat(cur);
                    break;
                }
            }
        } else if (ctxt_->format == 2) {
            writeNewlineIndent(ctxt_, 1);
        }
        write(ctxt_, ">", 1);
        // The format is tested again because unformat may have been called since the first test.
        if (ctxt_->format == 1) write(ctxt_, "\n", 1);
        if (ctxt_->level >= 0) ctxt_->level++;
        return Step::Descend;
    }

    // XML requires white space between the target and the content. At format 2 the line break
    // takes the place of the blank; without content it goes before the closing "?>".
    void writePi(xmlNodePtr cur) noexcept {
        write(ctxt_, "<?", 2);
        writeName(ctxt_, cur->name);
        if (cur->content != nullptr) {
            if (ctxt_->format == 2)
                writeNewlineIndent(ctxt_, 0);
            else
                write(ctxt_, " ", 1);
            writeChecked(ctxt_, cur->content);
        } else if (ctxt_->format == 2) {
            writeNewlineIndent(ctxt_, 0);
        }
        write(ctxt_, "?>", 2);
    }
};

}  // namespace

// Writes the reference itself and not what it stands for, so an entity left unexpanded in the tree
// stays a reference in the output.
void writeEntityRef(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept {
    write(ctxt, "&", 1);
    writeName(ctxt, node->name);
    write(ctxt, ";", 1);
}

void writeNsDecl(xmlOutputBufferPtr out, xmlNsPtr ns, xmlSaveCtxtPtr ctxt) noexcept {
    // A declaration without an href is skipped, but an empty href passes and gives xmlns="", which
    // cancels an inherited default namespace.
    if (ns == nullptr || out == nullptr || ns->type != XML_NAMESPACE_DECL || ns->href == nullptr) return;
    // The xml prefix is bound by the Namespaces standard itself and needs no declaration.
    if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar *>("xml"))) return;
    if (ctxt == nullptr) {
        // On its own: through a context of its own, emptied at once.
        xmlSaveCtxt local;
        // Zeroing gives format 0, so the declaration is preceded by a plain blank. The call below
        // passes a non-null context and so recurses just once; the flush must come before the
        // local context goes out of scope.
        std::memset(&local, 0, sizeof(local));
        local.output = out;
        writeNsDecl(out, ns, &local);
        flushPending(&local);
        return;
    }
    if (ctxt->format == 2)
        writeNewlineIndent(ctxt, 2);
    else
        write(ctxt, " ", 1);
    if (ns->prefix != nullptr) {
        write(ctxt, "xmlns:", 6);
        writeName(ctxt, ns->prefix);
    } else {
        write(ctxt, "xmlns", 5);
    }
    write(ctxt, "=", 1);
    writeQuoted(ctxt, ns->href);
}

// Writes the value without quotes, so that the XHTML writer can reuse it under another attribute
// name. A value such as x&e;y is held as text, reference, text and comes out in that order, the
// reference kept as &e;. Without children nothing is written.
void writeAttrValue(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    for (xmlNodePtr child = attr->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            if (child->content != nullptr) writeAttrText(ctxt, attr->doc, attr, child->content);
        } else if (child->type == XML_ENTITY_REF_NODE) {
            writeEntityRef(ctxt, child);
        }
    }
}

// An attribute without children still gets its quotes and comes out as a="", because XML does not
// allow an attribute without a value.
void writeAttr(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    if (attr == nullptr || ctxt->output == nullptr) return;
    if (ctxt->format == 2)
        writeNewlineIndent(ctxt, 2);
    else
        write(ctxt, " ", 1);
    writeQName(ctxt, attr->ns, attr->name);
    write(ctxt, "=\"", 2);
    writeAttrValue(ctxt, attr);
    write(ctxt, "\"", 1);
}

// Null content writes nothing at all, while an empty string gives <!---->.
void writeComment(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept {
    if (content == nullptr) return;
    write(ctxt, "<!--", 4);
    writeChecked(ctxt, content);
    write(ctxt, "-->", 3);
}

// Takes the node kinds that are written in one go, without the walker entering their children. A
// kind not listed here writes nothing. The result of writeDocument is dropped, so a failure in a
// document reached this way is not reported through this function.
void writeFlatNode(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept {
    switch (cur->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        writeDocument(ctxt, reinterpret_cast<xmlDocPtr>(cur));
        break;
    case XML_DTD_NODE:
        writeDtd(ctxt, reinterpret_cast<xmlDtdPtr>(cur));
        break;
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
        writeDeclNode(ctxt, cur);
        break;
    case XML_NAMESPACE_DECL:
        writeNsDecl(ctxt->output, reinterpret_cast<xmlNsPtr>(cur), ctxt);
        break;
    case XML_ATTRIBUTE_NODE:
        writeAttr(ctxt, reinterpret_cast<xmlAttrPtr>(cur));
        break;
    case XML_TEXT_NODE:
        writeTextNode(ctxt, cur);
        break;
    case XML_CDATA_SECTION_NODE:
        writeCdata(ctxt, cur->content);
        break;
    case XML_ENTITY_REF_NODE:
        writeEntityRef(ctxt, cur);
        break;
    default:
        break;
    }
}

int writeDocument(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) noexcept {
    ostrel2::ensureInitialised();
    if (doc == nullptr || (doc->type != XML_DOCUMENT_NODE && doc->type != XML_HTML_DOCUMENT_NODE)) return -1;
    xmlOutputBufferPtr out = ctxt->output;
    // The document's encoding is replaced for the length of the save by a pointer borrowed from
    // the context. Each return after the replacement puts the old one back, and a new return must
    // do the same, or the document would keep a pointer it does not own.
    const xmlChar *oldEnc = doc->encoding;
    xmlSaveCharEscapeFunc oldEscape = ctxt->escape;
    xmlSaveCharEscapeFunc oldEscapeAttr = ctxt->escapeAttr;
    if (ctxt->encoding != nullptr) doc->encoding = reinterpret_cast<const xmlChar *>(ctxt->encoding);
    // The context's encoding comes first, then the document's own; null means that neither names
    // one.
    const char *enc = ctxt->encoding != nullptr ? ctxt->encoding : reinterpret_cast<const char *>(oldEnc);

    // An HTML document goes to the HTML saver unless XHTML or XML output is asked for;
    // XML_SAVE_AS_HTML sends any document there and wins over the other two. Pending text is
    // flushed first to keep the output in order.
    if ((doc->type == XML_HTML_DOCUMENT_NODE && (ctxt->options & (XML_SAVE_XHTML | XML_SAVE_AS_XML)) == 0) ||
        (ctxt->options & XML_SAVE_AS_HTML) != 0) {
        flushPending(ctxt);
        int ret = saveAsHtml(ctxt, reinterpret_cast<xmlNodePtr>(doc), true);
        doc->encoding = oldEnc;
        return ret;
    }

    bool installed = false;
    // Reached when only the document names an encoding and the output has no converter yet.
    // Without a declaration to name the encoding, none is installed.
    if (ctxt->encoding == nullptr && enc != nullptr && out->encoder == nullptr && out->conv == nullptr &&
        (ctxt->options & XML_SAVE_NO_DECL) == 0) {
        // ASCII gets its encoder too: without one, the default escaping would
        // copy non-ASCII bytes into a document that says it holds none.
        xmlCharEncoding e = xmlParseCharEncoding(enc);
        if (e != XML_CHAR_ENCODING_NONE && e != XML_CHAR_ENCODING_UTF8) {
            // Text staged so far must leave before the switch, or it would go through the new
            // encoder as well. UTF-8 needs no encoder, since the tree already holds its text in
            // UTF-8.
            flushPending(ctxt);
            if (useEncoding(out, enc) < 0) {
                doc->encoding = oldEnc;
                return -1;
            }
            installed = true;
        }
        // Only the default escaping is cleared; any other function set in the context stays in
        // use.
        if (ctxt->escape == escapeEntities) ctxt->escape = nullptr;
        if (ctxt->escapeAttr == escapeEntities) ctxt->escapeAttr = nullptr;
    }

    if ((ctxt->options & XML_SAVE_NO_DECL) == 0) {
        write(ctxt, "<?xml version=", 14);
        if (doc->version != nullptr)
            writeQuoted(ctxt, doc->version);
        else
            write(ctxt, "\"1.0\"", 5);
        if (enc != nullptr) {
            write(ctxt, " encoding=", 10);
            writeQuoted(ctxt, reinterpret_cast<const xmlChar *>(enc));
        }
        // Any value other than 0 or 1 leaves the standalone part out.
        if (doc->standalone == 0)
            write(ctxt, " standalone=\"no\"", 16);
        else if (doc->standalone == 1)
            write(ctxt, " standalone=\"yes\"", 17);
        write(ctxt, "?>\n", 3);
    }

    bool xhtml = false;
    // With XML_SAVE_NO_XHTML the document type is not consulted, but an explicit XML_SAVE_XHTML
    // still counts. Otherwise an internal subset decides alone, even against the option: a
    // document with some other DTD is written as plain XML though XML_SAVE_XHTML is set. Without a
    // subset the option decides. The test for > 0 keeps an error result from counting as XHTML.
    if (ctxt->options & XML_SAVE_NO_XHTML) {
        xhtml = (ctxt->options & XML_SAVE_XHTML) != 0;
    } else if (xmlDtdPtr dtd = xmlGetIntSubset(doc); dtd != nullptr) {
        xhtml = xmlIsXHTML(dtd->SystemID, dtd->ExternalID) > 0;
    } else {
        xhtml = (ctxt->options & XML_SAVE_XHTML) != 0;
    }

    for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
        // Each top-level node starts from level 0, whatever the walk before it left behind.
        ctxt->level = 0;
        if (xhtml)
            writeXhtmlNodeTree(ctxt, child);
        else
            writeNodeTree(ctxt, child);
        if (!isXInclude(child)) write(ctxt, "\n", 1);
    }

    // The last staged text must go out while the encoder is still in place, so the flush comes
    // before dropEncoding. Only an encoder installed above is removed; one that was on the output
    // beforehand stays.
    flushPending(ctxt);
    checkStaging(out);
    if (installed) {
        dropEncoding(out);
        ctxt->escape = oldEscape;
        ctxt->escapeAttr = oldEscapeAttr;
    }
    doc->encoding = oldEnc;
    return 0;
}

// Can run inside another walk, as writeDtd does for its children: the walk's state lives in its
// own XmlWriter. Level and format are shared through the context, so a caller that changes them
// must restore them.
void writeNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept {
    if (root == nullptr) return;
    walkTree<XmlWriter>(ctxt, root);
    flushPending(ctxt);
}

}  // namespace ostrel2::save
