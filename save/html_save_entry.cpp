// The HTML dump and save entry points, and the HTML route of the XML save
// functions.
#include <climits>
#include <cstddef>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/xmlsave.h>

#include "core/error_internal.h"
#include "save/save_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"

namespace {

using ostrel2::asXml;

// The converter for a named output encoding: NULL for UTF-8, and for a name
// without converter (reported, the text then goes out as UTF-8). Without a
// name every non-ASCII character becomes an entity reference.
xmlCharEncodingHandlerPtr encoderFor(const char *name, xmlDocPtr doc) noexcept {
    if (name == nullptr) {
        xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler("HTML");
        // Plain ASCII output is the fallback when no "HTML" converter is registered.
        return handler != nullptr ? handler : xmlFindCharEncodingHandler("ascii");
    }
    // The tree's text is already UTF-8, so no converter is needed; parsing the name also covers
    // aliases such as "utf8".
    if (xmlParseCharEncoding(name) == XML_CHAR_ENCODING_UTF8) return nullptr;
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name);
    if (handler == nullptr)
        __xmlSimpleError(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING, reinterpret_cast<xmlNodePtr>(doc),
                         "unknown encoding %s\n", name);
    return handler;
}

// The converter named by the document's meta declaration; false when the
// name cannot be read for want of memory.
bool metaEncoder(xmlDocPtr doc, xmlCharEncodingHandlerPtr *handler) noexcept {
    xmlChar *name = nullptr;
    // With no declared encoding this still succeeds and leaves name null, and encoderFor then
    // picks the entity-writing converter.
    if (!ostrel2::save::metaEncodingName(doc, &name)) return false;
    *handler = encoderFor(reinterpret_cast<const char *>(name), doc);
    // The copy is needed only for the lookup and for the error message, both done by now.
    if (name != nullptr) xmlFree(name);
    return true;
}

// Holds a document's kind at HTML document while it is written.
class AsHtmlDocument {
public:
    // Remembers the real kind before changing it. The document is borrowed and has to outlive this
    // object.
    explicit AsHtmlDocument(xmlDocPtr doc) noexcept : doc_(doc), type_(doc->type) {
        doc->type = XML_HTML_DOCUMENT_NODE;
    }
    ~AsHtmlDocument() { doc_->type = type_; }
    // A copy would restore the kind a second time, possibly in the middle of another write.
    AsHtmlDocument(const AsHtmlDocument &) = delete;
    AsHtmlDocument &operator=(const AsHtmlDocument &) = delete;

private:
    xmlDocPtr doc_;
    xmlElementType type_;
};

}  // namespace

extern "C" {

// The encoding name is ignored here: any conversion depends on the encoder already attached to
// buf. Callers therefore have to choose it when they create the buffer.
void htmlNodeDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, const char *,
                              int format) {
    ostrel2::ensureInitialised();
    if (buf == nullptr || cur == nullptr) return;
    // A document passed as the node serves as its own doc, which the attribute and text writers
    // need.
    if ((cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) && doc == nullptr)
        doc = reinterpret_cast<xmlDocPtr>(cur);
    xmlSaveCtxt ctxt;
    // Clears only the fields that lie before pending; that member and whatever follows it are not
    // initialised.
    std::memset(&ctxt, 0, offsetof(xmlSaveCtxt, pending));
    ctxt.output = buf;
    ctxt.level = -1;
    ostrel2::save::writeHtmlTree(&ctxt, doc, cur, format);
    // The context lives on this stack frame, so text still held in it has to reach buf before the
    // return.
    ostrel2::save::flushPending(&ctxt);
}

void htmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, const char *encoding) {
    htmlNodeDumpFormatOutput(buf, doc, cur, encoding, 1);
}

void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding, int format) {
    if (buf == nullptr || cur == nullptr) return;
    // The destructor puts the old kind back when the function returns, after the whole tree is
    // written.
    AsHtmlDocument kind(cur);
    htmlNodeDumpFormatOutput(buf, cur, reinterpret_cast<xmlNodePtr>(cur), encoding, format);
}

void htmlDocContentDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding) {
    htmlNodeDumpFormatOutput(buf, cur, reinterpret_cast<xmlNodePtr>(cur), encoding, 1);
}

// Appends to buf and returns the number of bytes added, or -1. Text written before a failure stays
// in buf.
int htmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur) {
    ostrel2::ensureInitialised();
    if (buf == nullptr || cur == nullptr) return -1;
    // From here on every way out has to hand the view back through xmlBufBackToBuffer, or buf
    // would not get its content back.
    xmlBufPtr view = xmlBufFromBuffer(buf);
    if (view == nullptr) return -1;
    auto *out = static_cast<xmlOutputBufferPtr>(xmlMalloc(sizeof(xmlOutputBuffer)));
    if (out == nullptr) {
        ostrel2::errMemory(XML_FROM_OUTPUT, "allocating HTML output buffer");
        xmlBufBackToBuffer(view);
        return -1;
    }
    // The zeroed output has no encoder and no write callback, so the text collects in the view as
    // UTF-8.
    std::memset(out, 0, sizeof(*out));
    out->buffer = view;
    // Earlier content of buf must not count: with 10 bytes before and 25 after, the result is 15.
    size_t before = xmlBufUse(view);
    htmlNodeDumpFormatOutput(out, doc, cur, nullptr, 1);
    size_t after = xmlBufUse(view);
    int error = out->error;
    // Frees only the wrapper. Closing it as a normal output buffer would also free the view, which
    // still belongs to buf.
    xmlFree(out);
    xmlBufBackToBuffer(view);
    if (error != 0 || after < before || after - before > static_cast<size_t>(INT_MAX)) return -1;
    return static_cast<int>(after - before);
}

// Returns 0 when the output buffer cannot be created, otherwise the result of closing it.
int htmlNodeDumpFileFormat(FILE *out, xmlDocPtr doc, xmlNodePtr cur, const char *encoding, int format) {
    ostrel2::ensureInitialised();
    xmlCharEncodingHandlerPtr handler = encoderFor(encoding, doc);
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFile(out, handler);
    if (buf == nullptr) {
        // A created buffer takes over the converter and releases it on close; when creation fails,
        // it is still ours to close. The other save functions follow the same rule.
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return 0;
    }
    htmlNodeDumpFormatOutput(buf, doc, cur, encoding, format);
    return xmlOutputBufferClose(buf);
}

void htmlNodeDumpFile(FILE *out, xmlDocPtr doc, xmlNodePtr cur) {
    htmlNodeDumpFileFormat(out, doc, cur, nullptr, 1);
}

int htmlDocDump(FILE *f, xmlDocPtr cur) {
    ostrel2::ensureInitialised();
    if (f == nullptr || cur == nullptr) return -1;
    xmlCharEncodingHandlerPtr handler = nullptr;
    // Stops before anything is written if the meta name cannot be read, rather than guessing an
    // encoding.
    if (!metaEncoder(cur, &handler)) return -1;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFile(f, handler);
    if (buf == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return -1;
    }
    htmlDocContentDumpOutput(buf, cur, nullptr);
    return xmlOutputBufferClose(buf);
}

void htmlDocDumpMemoryFormat(xmlDocPtr cur, xmlChar **mem, int *size, int format) {
    ostrel2::ensureInitialised();
    // Both results are cleared right after this check, so every later early return leaves a null
    // text of size 0.
    if (mem == nullptr || size == nullptr) return;
    *mem = nullptr;
    *size = 0;
    if (cur == nullptr) return;
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (!metaEncoder(cur, &handler)) return;
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(handler);
    if (buf == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return;
    }
    htmlDocContentDumpFormatOutput(buf, cur, nullptr, format);
    // Pushes the remaining text through the converter; without this, conv could lack the end of
    // the document.
    xmlOutputBufferFlush(buf);
    // With a converter the finished bytes are in conv, without one in buffer.
    xmlBufPtr text = buf->conv != nullptr ? buf->conv : buf->buffer;
    size_t len = xmlBufUse(text);
    // A text cut short by a failed write or conversion is not handed out as
    // the document.
    if (buf->error == 0 && len <= static_cast<size_t>(INT_MAX)) {
        *mem = xmlStrndup(xmlBufContent(text), static_cast<int>(len));
        if (*mem != nullptr)
            *size = static_cast<int>(len);
        else
            ostrel2::errMemory(XML_FROM_OUTPUT, "copying HTML output");
    }
    xmlOutputBufferClose(buf);
}

void htmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size) { htmlDocDumpMemoryFormat(cur, mem, size, 1); }

// Takes the encoding from the meta declaration and the compression level from the document.
// Returns -1 for null arguments but 0 when the encoding cannot be read or the file cannot be
// opened.
int htmlSaveFile(const char *filename, xmlDocPtr cur) {
    ostrel2::ensureInitialised();
    if (filename == nullptr || cur == nullptr) return -1;
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (!metaEncoder(cur, &handler)) return 0;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFilename(filename, handler, cur->compression);
    if (buf == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return 0;
    }
    htmlDocContentDumpOutput(buf, cur, nullptr);
    return xmlOutputBufferClose(buf);
}

int htmlSaveFileFormat(const char *filename, xmlDocPtr cur, const char *encoding, int format) {
    ostrel2::ensureInitialised();
    if (filename == nullptr || cur == nullptr) return -1;
    // Done before writing so that the file declares its own encoding; the change stays in the
    // document. Without a name the converter writes ASCII with entity references, which agrees
    // with the declared UTF-8. The result is not checked, so a document without a head is still
    // saved.
    htmlSetMetaEncoding(cur, asXml(encoding != nullptr ? encoding : "UTF-8"));
    xmlCharEncodingHandlerPtr handler = encoderFor(encoding, cur);
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFilename(filename, handler, 0);
    if (buf == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return 0;
    }
    htmlDocContentDumpFormatOutput(buf, cur, encoding, format);
    return xmlOutputBufferClose(buf);
}

int htmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding) {
    return htmlSaveFileFormat(filename, cur, encoding, 1);
}

}  // extern "C"

namespace ostrel2::save {

// The XML save functions' route for HTML: the output encoding comes from
// the context, else the document's declared encoding, else its meta
// declaration ("HTML" without one), and the meta declaration is brought in
// line with it. An encoder installed here serves this call only.
int saveAsHtml(xmlSaveCtxtPtr ctxt, xmlNodePtr node, bool wholeDocument) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    // The dump functions write through a context of their own, so text held in this one has to go
    // out first to keep its place.
    flushPending(ctxt);
    xmlDocPtr doc = wholeDocument ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
    if (doc == nullptr && (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE))
        doc = reinterpret_cast<xmlDocPtr>(node);
    const xmlChar *oldEnc = doc != nullptr ? doc->encoding : nullptr;
    // The document writer has already put the context's name in the
    // document; the declared name is the one it had before.
    const xmlChar *declared = ctxt->encoding != nullptr ? nullptr : oldEnc;
    // Holds for this call only: each return from here on puts oldEnc back.
    if (doc != nullptr && ctxt->encoding != nullptr) doc->encoding = asXml(ctxt->encoding);

    xmlChar *metaName = nullptr;
    const char *enc = nullptr;
    if (ctxt->encoding != nullptr) {
        enc = ctxt->encoding;
        if (doc != nullptr) htmlSetMetaEncoding(doc, asXml(enc));
    } else if (declared != nullptr) {
        // A declared name can only come from a document, so doc is not null in this branch.
        enc = reinterpret_cast<const char *>(declared);
        htmlSetMetaEncoding(doc, declared);
    } else {
        // Only here is the meta declaration a source; in the other branches it is rewritten to
        // match the chosen name.
        if (doc != nullptr && !metaEncodingName(doc, &metaName)) {
            doc->encoding = oldEnc;
            return -1;
        }
        enc = metaName != nullptr ? reinterpret_cast<const char *>(metaName) : "HTML";
    }

    bool installed = false;
    // An output that already converts is left alone, since a second encoder would convert the text
    // twice.
    if (ctxt->encoding == nullptr && out->encoder == nullptr && out->conv == nullptr) {
        if (useEncoding(out, enc) < 0) {
            if (metaName != nullptr) xmlFree(metaName);
            if (doc != nullptr) doc->encoding = oldEnc;
            return -1;
        }
        // For UTF-8 there may be no encoder to install, and then there is nothing to drop
        // afterwards.
        installed = out->encoder != nullptr;
    }
    if (metaName != nullptr) xmlFree(metaName);

    int format = (ctxt->options & XML_SAVE_FORMAT) != 0 ? 1 : 0;
    if (wholeDocument)
        htmlDocContentDumpFormatOutput(out, doc, enc, format);
    else
        htmlNodeDumpFormatOutput(out, doc, node, enc, format);
    // Has to follow the dump, which still writes through this encoder; what the caller writes
    // later goes out as before.
    if (installed) dropEncoding(out);
    // Only the encoding field is restored; a rewritten meta declaration stays in the tree.
    if (doc != nullptr) doc->encoding = oldEnc;
    return 0;
}

}  // namespace ostrel2::save
