// The streaming writer's record, its targets, the parser callbacks, the
// common steps of every operation, and xmlFreeTextWriter.
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/buf_internal.h"
#include "core/error_internal.h"
#include "core/init_internal.h"
#include "save/save_internal.h"
#include "stream/writer_internal.h"

namespace ostrel2::writer {

// A NULL w is allowed, for constructors that fail before a writer exists; the error then carries
// no parser context. Otherwise w->parser goes with it, which stays NULL for a writer that does not
// feed a parser.
void report(xmlTextWriterPtr w, int code, const char *msg) noexcept {
    void *ctxt = w != nullptr ? w->parser : nullptr;
    // The message is an argument to "%s", so a percent sign in it is printed as it stands.
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_WRITER, code,
                    XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg);
}

// Fails when the writer has no output. Otherwise the result of the write goes through add, the
// same way in that the results of nested steps take.
bool Out::bytes(const char *s, int len) noexcept {
    if (w_->output == nullptr) return false;
    return add(xmlOutputBufferWrite(w_->output, len, s));
}

// NULL counts as success with nothing written. A length above 0x7fffffff is refused, because the
// output buffer takes its length as an int.
bool Out::str(const char *s) noexcept {
    if (s == nullptr) return true;
    std::size_t len = std::strlen(s);
    if (len > 0x7fffffff) return false;
    return bytes(s, static_cast<int>(len));
}

// The quote character is read again at each call, so both ends of a value match only if the
// setting stays the same while the value is open.
bool Out::quote() noexcept {
    char q = static_cast<char>(w_->quoteChar);
    return bytes(&q, 1);
}

// The address of the link matters as well as its data: pushNs stores it as the owner of a
// declaration, which tells apart two open elements of the same name.
xmlLinkPtr frontLink(xmlTextWriterPtr w) noexcept {
    xmlLinkPtr lk = xmlListFront(w->stack);
    if (lk == nullptr || xmlLinkGetData(lk) == nullptr) return nullptr;
    return lk;
}

// NULL means that no construct is open. The item belongs to the stack, so the pointer must not be
// used after pop.
StackItem *front(xmlTextWriterPtr w) noexcept {
    xmlLinkPtr lk = frontLink(w);
    return lk == nullptr ? nullptr : static_cast<StackItem *>(xmlLinkGetData(lk));
}

// The item holds its own copy of the name, so the caller may free its string at once. A NULL name
// is accepted for constructs without one. On failure the stack is as it was before.
bool push(xmlTextWriterPtr w, const xmlChar *name, int state) noexcept {
    auto *p = static_cast<StackItem *>(xmlMalloc(sizeof(StackItem)));
    if (p == nullptr) return false;
    p->name = nullptr;
    p->state = state;
    p->tail = 0;
    if (name != nullptr) {
        p->name = xmlStrdup(name);
        if (p->name == nullptr) {
            xmlFree(p);
            return false;
        }
    }
    // A result of 0 means the list did not take the item, which is then still owned here.
    if (xmlListPushFront(w->stack, p) == 0) {
        xmlFree(p->name);
        xmlFree(p);
        return false;
    }
    return true;
}

// The list runs freeStackItem on the item, so its name must be written out before this call.
void pop(xmlTextWriterPtr w) noexcept { xmlListPopFront(w->stack); }

// Writes the waiting namespace declarations into the open start tag and empties the list. They
// come out newest first, because pushNs adds at the front. An item with xmlns:a and urn:x becomes
// a space followed by xmlns:a="urn:x". With an empty list nothing is written.
int nsFlush(xmlTextWriterPtr w) noexcept {
    Out o(w);
    while (!xmlListEmpty(w->nsStack)) {
        auto *ns = static_cast<NsItem *>(xmlLinkGetData(xmlListFront(w->nsStack)));
        // Popping the item frees its strings through freeNsItem, so copies are taken first.
        xmlChar *name = xmlStrdup(ns->attrName);
        xmlChar *uri = xmlStrdup(ns->uri);
        xmlListPopFront(w->nsStack);
        bool ok = name != nullptr && uri != nullptr && o.str(" ") && o.str(name) &&
                  o.str("=") && o.quote() && o.add(writeAttrText(w, uri)) && o.quote();
        xmlFree(name);
        xmlFree(uri);
        if (!ok) {
            // The remaining declarations are dropped on failure, or they would turn up in a later
            // start tag.
            xmlListClear(w->nsStack);
            return -1;
        }
    }
    return o.sum();
}

// Turns an open start tag into open content: the value of a pending attribute is closed first,
// then the declarations follow as further attributes, and only then ">". The item stays on the
// stack, since the element itself is still open.
int closeStartTag(xmlTextWriterPtr w, StackItem *p) noexcept {
    Out o(w);
    if (p->state == kAttribute) {
        if (!o.quote()) return -1;
        p->state = kName;
    }
    if (!o.add(nsFlush(w)) || !o.str(">")) return -1;
    p->state = kText;
    return o.sum();
}

// Writes one indentString for each open construct but the front one. The front item must therefore
// be on the stack: a start tag calls this after push, an end tag before pop, so both get the same
// depth. With three open elements the innermost gets two copies. An empty stack gives -1.
int writeIndent(xmlTextWriterPtr w) noexcept {
    int n = xmlListSize(w->stack);
    if (n < 1) return -1;
    Out o(w);
    for (int i = 0; i < n - 1; i++)
        if (!o.str(w->indentString)) return -1;
    return o.sum();
}

// Writes whatever must stand between the opening of the front construct and its first content,
// then moves the state on so that a second write adds nothing. After <a the first text brings ">"
// and the state kText; the next text finds kText and goes out alone. An empty stack, an open
// attribute and the states already holding content need no prelude.
int contentPrelude(xmlTextWriterPtr w) noexcept {
    StackItem *p = front(w);
    if (p == nullptr) return 0;
    Out o(w);
    switch (p->state) {
    case kName:
        if (!o.add(nsFlush(w)) || !o.str(">")) return -1;
        p->state = kText;
        break;
    case kPI:
        if (!o.str(" ")) return -1;
        p->state = kPIText;
        break;
    case kDTD:
        if (!o.str(" [")) return -1;
        p->state = kDTDText;
        break;
    case kDTDElem:
        if (!o.str(" ")) return -1;
        p->state = kDTDElemText;
        break;
    case kDTDAttl:
        if (!o.str(" ")) return -1;
        p->state = kDTDAttlText;
        break;
    // An entity's value is a quoted literal, so its opening quote is written here, before the
    // first piece of the value.
    case kDTDEnty:
    case kDTDPEnt:
        if (!o.str(" ") || !o.quote()) return -1;
        p->state = kDTDEntyText;
        break;
    default:
        break;
    }
    return o.sum();
}

// Tells whether text can be written without escaping, and if so its length. Control characters,
// tab and newline included, bytes from 0x7f up, markup characters and the double quote all refuse
// it. An apostrophe does so only in an attribute value quoted with apostrophes. *len is set only
// when the scan reaches the end.
bool plainAscii(const xmlChar *text, bool attr, xmlChar quote, std::size_t *len) noexcept {
    std::size_t i = 0;
    for (; text[i] != 0; i++) {
        xmlChar c = text[i];
        if (c < 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '&' || c == '"') return false;
        if (attr && c == '\'' && quote == '\'') return false;
    }
    *len = i;
    // Callers cast the length to int, so a longer text is refused here.
    return i <= 0x7fffffff;
}

// Writes a value, or a piece of one, without the quotes around it; nsFlush and
// xmlTextWriterWriteString both use it. Plain text goes straight out and an empty one returns 0.
// Other text is escaped into a temporary buffer first.
int writeAttrText(xmlTextWriterPtr w, const xmlChar *text) noexcept {
    if (w->output == nullptr) return -1;
    std::size_t plain = 0;
    if (plainAscii(text, true, w->quoteChar, &plain)) {
        if (plain == 0) return 0;
        return xmlOutputBufferWrite(w->output, static_cast<int>(plain), asChars(text));
    }
    xmlBufPtr tmp = xmlBufCreate();
    if (tmp == nullptr) return -1;
    // scratchDoc exists to be handed to the escaper as the document; xmlTextWriterStartDocument
    // records the chosen encoding in it.
    save::escapeAttrValue(tmp, w->scratchDoc, nullptr, text);
    const xmlChar *content = xmlBufContent(tmp);
    std::size_t use = xmlBufUse(tmp);
    // An escaper that could not grow its buffer leaves the text short.
    bool ok = tmp->error == 0 && (content != nullptr || use == 0);
    Out o(w);
    if (ok) {
        const char *s = asChars(content);
        std::size_t start = 0;
        // Copies the escaped text in runs, cut at each apostrophe that would end the value. The
        // loop also visits i == use, which writes the last run. For it's in apostrophe quotes, i =
        // 2 writes "it" and then &apos;, start becomes 3, and i = 4 writes "s".
        for (std::size_t i = 0; ok && i <= use; i++) {
            bool apos = i < use && s[i] == '\'' && w->quoteChar == '\'';
            if (i == use || apos) {
                if (i > start) ok = o.bytes(s + start, static_cast<int>(i - start));
                if (ok && apos) ok = o.str("&apos;");
                start = i + 1;
            }
        }
    }
    xmlBufFree(tmp);
    return ok ? o.sum() : -1;
}

// NULL holds no quote. Only the character in use counts, so a double quote passes while the writer
// quotes with apostrophes.
bool holdsQuote(xmlTextWriterPtr w, const xmlChar *s) noexcept {
    return s != nullptr && std::strchr(asChars(s), w->quoteChar) != nullptr;
}

// Adds the quotes but escapes nothing, so s must not contain the quote character; holdsQuote is
// the matching test.
bool literal(Out &o, const xmlChar *s) noexcept { return o.quote() && o.str(s) && o.quote(); }

}  // namespace ostrel2::writer

using namespace ostrel2;
using namespace ostrel2::writer;

namespace {

// Deallocator of the construct stack, run on pop and when the list is deleted. The name may be
// NULL, as push allows.
void freeStackItem(xmlLinkPtr lk) {
    auto *p = static_cast<StackItem *>(xmlLinkGetData(lk));
    if (p == nullptr) return;
    xmlFree(p->name);
    xmlFree(p);
}

// Orders by name alone, with a NULL item first, so two open elements of one name compare equal.
int compareStackItems(const void *a, const void *b) {
    auto *x = static_cast<const StackItem *>(a);
    auto *y = static_cast<const StackItem *>(b);
    if (x == y) return 0;
    if (x == nullptr) return -1;
    if (y == nullptr) return 1;
    return xmlStrcmp(x->name, y->name);
}

// Frees both strings with the item: a declaration on the list owns its attribute name and its URI.
void freeNsItem(xmlLinkPtr lk) {
    auto *p = static_cast<NsItem *>(xmlLinkGetData(lk));
    if (p == nullptr) return;
    xmlFree(p->attrName);
    xmlFree(p->uri);
    xmlFree(p);
}

// Equal for one attribute name on one owner; no ordering otherwise.
int compareNsItems(const void *a, const void *b) {
    auto *x = static_cast<const NsItem *>(a);
    auto *y = static_cast<const NsItem *>(b);
    if (x == y) return 0;
    if (x == nullptr || y == nullptr) return -1;
    if (xmlStrEqual(x->attrName, y->attrName) && x->owner == y->owner) return 0;
    return -1;
}

// Start-of-document handler that keeps a document already set in the context. The document and
// tree constructors set one beforehand, and the caller may already hold a pointer to it, so a new
// one is made only when there is none.
void writerStartDocument(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (ctxt == nullptr) return;
    if (ctxt->html) {
        if (ctxt->myDoc == nullptr) ctxt->myDoc = htmlNewDocNoDtD(nullptr, nullptr);
    } else {
        if (ctxt->myDoc == nullptr) ctxt->myDoc = xmlNewDoc(ctxt->version);
        // Encoding and standalone are taken over only while the document is empty; a tree that
        // already has content keeps its own.
        if (ctxt->myDoc != nullptr && ctxt->myDoc->children == nullptr) {
            xmlDocPtr doc = ctxt->myDoc;
            xmlFree(const_cast<xmlChar *>(doc->encoding));
            doc->encoding = ctxt->encoding != nullptr ? xmlStrdup(ctxt->encoding) : nullptr;
            doc->standalone = ctxt->standalone;
        }
    }
    if (ctxt->myDoc == nullptr) {
        if (ctxt->sax != nullptr && ctxt->sax->error != nullptr)
            ctxt->sax->error(ctxt->userData, "SAX.startDocument(): out of memory\n");
        // These three settings stop the parser, so no later callback runs without a document.
        ctxt->errNo = XML_ERR_NO_MEMORY;
        ctxt->instate = XML_PARSER_EOF;
        ctxt->disableSAX = 1;
        return;
    }
    xmlDocPtr doc = ctxt->myDoc;
    if (doc->URL == nullptr && ctxt->input != nullptr && ctxt->input->filename != nullptr) {
        xmlChar *url = xmlCanonicPath(asXml(ctxt->input->filename));
        // If no canonical form can be made, the file name is used as given.
        if (url == nullptr) url = xmlStrdup(asXml(ctxt->input->filename));
        doc->URL = url;
    }
}

// The parser context the document and tree targets feed; NULL on failure.
xmlParserCtxtPtr newTreeParser() noexcept {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof(sax));
    xmlSAXVersion(&sax, 2);
    sax.startDocument = writerStartDocument;
    sax.startElement = xmlSAX2StartElement;
    sax.endElement = xmlSAX2EndElement;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    // The tree is built in a document that need not hold this parser's dictionary. Names interned
    // there could not be told from heap strings when the tree is freed, so they are kept out of
    // it.
    if (ctxt != nullptr) ctxt->dictNames = 0;
    return ctxt;
}

}  // namespace

// Write side of the parser target: text produced by the writer is parsed at once as the next
// chunk. A nonzero parser code is reported and becomes -1, which the output buffer sees as a
// failed write; otherwise the whole chunk counts as taken.
int xmlTextWriterWriteDocCallback(void *context, const char *str, int len) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(context);
    int rc = xmlParseChunk(ctxt, str, len, 0);
    if (rc != 0) {
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_WRITER,
                        XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                        nullptr, rc, 0, "xmlTextWriterWriteDocCallback : XML error %d !\n", rc);
        return -1;
    }
    return len;
}

// Runs when the output buffer is closed. The empty chunk with the terminate flag set ends the
// parse, so input that stops too early is reported here.
int xmlTextWriterCloseDocCallback(void *context) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(context);
    int rc = xmlParseChunk(ctxt, nullptr, 0, 1);
    if (rc != 0) {
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_WRITER,
                        XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                        nullptr, rc, 0, "xmlTextWriterCloseDocCallback : XML error %d !\n", rc);
        return -1;
    }
    return 0;
}

// Takes ownership of out only on success. When NULL is returned the caller still has to close it,
// as the other constructors do.
xmlTextWriterPtr xmlNewTextWriter(xmlOutputBufferPtr out) {
    ensureInitialised();
    auto *w = static_cast<xmlTextWriterPtr>(xmlMalloc(sizeof(xmlTextWriter)));
    if (w == nullptr) {
        report(nullptr, XML_ERR_NO_MEMORY, "xmlNewTextWriter : out of memory!\n");
        return nullptr;
    }
    // Zeroing gives the defaults: no indentation, no parser, and a document that is not kept.
    std::memset(w, 0, sizeof(*w));
    w->stack = xmlListCreate(freeStackItem, compareStackItems);
    w->nsStack = xmlListCreate(freeNsItem, compareNsItems);
    w->indentString = xmlStrdup(asXml(" "));
    w->scratchDoc = xmlNewDoc(nullptr);
    // Checked together, so any of the four may be NULL while the others need freeing.
    if (w->stack == nullptr || w->nsStack == nullptr || w->indentString == nullptr ||
        w->scratchDoc == nullptr) {
        xmlListDelete(w->stack);
        xmlListDelete(w->nsStack);
        xmlFree(w->indentString);
        if (w->scratchDoc != nullptr) xmlFreeDoc(w->scratchDoc);
        xmlFree(w);
        report(nullptr, XML_ERR_NO_MEMORY, "xmlNewTextWriter : out of memory!\n");
        return nullptr;
    }
    w->output = out;
    w->quoteChar = '"';
    return w;
}

// The file is opened first; if the writer cannot be made, the output is closed again here.
xmlTextWriterPtr xmlNewTextWriterFilename(const char *uri, int compression) {
    ensureInitialised();
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(uri, nullptr, compression);
    if (out == nullptr) {
        report(nullptr, XML_IO_EIO, "xmlNewTextWriterFilename : cannot open uri\n");
        return nullptr;
    }
    xmlTextWriterPtr w = xmlNewTextWriter(out);
    if (w == nullptr) {
        report(nullptr, XML_ERR_NO_MEMORY, "xmlNewTextWriterFilename : out of memory!\n");
        xmlOutputBufferClose(out);
    }
    return w;
}

// Text may wait in the output buffer, so buf is complete only after a flush or xmlFreeTextWriter.
// The second argument is not used.
xmlTextWriterPtr xmlNewTextWriterMemory(xmlBufferPtr buf, int) {
    ensureInitialised();
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, nullptr);
    xmlTextWriterPtr w = out != nullptr ? xmlNewTextWriter(out) : nullptr;
    if (w == nullptr) {
        report(nullptr, XML_ERR_NO_MEMORY, "xmlNewTextWriterMemory : out of memory!\n");
        if (out != nullptr) xmlOutputBufferClose(out);
    }
    return w;
}

// Output goes to the two callbacks with ctxt as their context. On success the writer owns ctxt and
// xmlFreeTextWriter frees it; on failure it stays with the caller. The second argument is not
// used.
xmlTextWriterPtr xmlNewTextWriterPushParser(xmlParserCtxtPtr ctxt, int) {
    ensureInitialised();
    if (ctxt == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlNewTextWriterPushParser : invalid context!\n");
        return nullptr;
    }
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(
        xmlTextWriterWriteDocCallback, xmlTextWriterCloseDocCallback, ctxt, nullptr);
    if (out == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR,
               "xmlNewTextWriterPushParser : error at xmlOutputBufferCreateIO!\n");
        return nullptr;
    }
    xmlTextWriterPtr w = xmlNewTextWriter(out);
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR,
               "xmlNewTextWriterPushParser : error at xmlNewTextWriter!\n");
        xmlOutputBufferClose(out);
        return nullptr;
    }
    w->parser = ctxt;
    return w;
}

// Builds a new document from what is written. With doc set, the caller receives the document at
// once and must free it; with NULL it is freed together with the writer.
xmlTextWriterPtr xmlNewTextWriterDoc(xmlDocPtr *doc, int compression) {
    ensureInitialised();
    xmlParserCtxtPtr ctxt = newTreeParser();
    if (ctxt == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR,
               "xmlNewTextWriterDoc : error at xmlCreatePushParserCtxt!\n");
        return nullptr;
    }
    // The document is made before any parsing, so that its address can be handed out now;
    // writerStartDocument then keeps it.
    ctxt->myDoc = xmlNewDoc(asXml("1.0"));
    if (ctxt->myDoc == nullptr) {
        xmlFreeParserCtxt(ctxt);
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlNewTextWriterDoc : error at xmlNewDoc!\n");
        return nullptr;
    }
    xmlTextWriterPtr w = xmlNewTextWriterPushParser(ctxt, compression);
    if (w == nullptr) {
        // Freeing the parser context does not free its document, so that is done separately.
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
        report(nullptr, XML_ERR_INTERNAL_ERROR,
               "xmlNewTextWriterDoc : error at xmlNewTextWriterPushParser!\n");
        return nullptr;
    }
    xmlSetDocCompressMode(ctxt->myDoc, compression);
    if (doc != nullptr) {
        *doc = ctxt->myDoc;
        w->keepDocument = 1;
    }
    return w;
}

// Adds what is written to a document of the caller, who keeps ownership of it. The node becomes
// the parser's current node, under which new elements are placed.
xmlTextWriterPtr xmlNewTextWriterTree(xmlDocPtr doc, xmlNodePtr node, int compression) {
    ensureInitialised();
    if (doc == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlNewTextWriterTree : invalid document tree!\n");
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = newTreeParser();
    if (ctxt == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "Internal error\n");
        return nullptr;
    }
    xmlTextWriterPtr w = xmlNewTextWriterPushParser(ctxt, compression);
    if (w == nullptr) {
        xmlFreeParserCtxt(ctxt);
        report(nullptr, XML_ERR_INTERNAL_ERROR, "Internal error\n");
        return nullptr;
    }
    ctxt->myDoc = doc;
    ctxt->node = node;
    // Without this flag xmlFreeTextWriter would free the caller's document.
    w->keepDocument = 1;
    xmlSetDocCompressMode(doc, compression);
    return w;
}

// Frees the writer with its output, its parser context and, unless keepDocument is set, the parsed
// document. Open elements are not ended here; xmlTextWriterEndDocument does that.
void xmlFreeTextWriter(xmlTextWriterPtr w) {
    if (w == nullptr) return;
    // The output is closed first, because closing it flushes the remaining text and may call back
    // into the parser, which must still exist.
    if (w->output != nullptr) xmlOutputBufferClose(w->output);
    w->output = nullptr;
    xmlListDelete(w->stack);
    xmlListDelete(w->nsStack);
    if (w->parser != nullptr) {
        if (w->parser->myDoc != nullptr && !w->keepDocument) xmlFreeDoc(w->parser->myDoc);
        w->parser->myDoc = nullptr;
        xmlFreeParserCtxt(w->parser);
    }
    if (w->scratchDoc != nullptr) xmlFreeDoc(w->scratchDoc);
    xmlFree(w->indentString);
    xmlFree(w);
}

// Without an output there is nothing to flush and the result is 0, not an error.
int xmlTextWriterFlush(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    if (w->output == nullptr) return 0;
    return xmlOutputBufferFlush(w->output);
}

// Zero turns indentation off and a positive value turns it on. The width does not come from the
// number: writeIndent repeats indentString by depth.
int xmlTextWriterSetIndent(xmlTextWriterPtr w, int indent) {
    if (w == nullptr || indent < 0) return -1;
    w->indent = indent;
    w->doIndent = 1;
    return 0;
}

// The copy is made before the old string is freed, so a failed allocation leaves the former
// setting in force.
int xmlTextWriterSetIndentString(xmlTextWriterPtr w, const xmlChar *str) {
    if (w == nullptr || str == nullptr) return -1;
    xmlChar *copy = xmlStrdup(str);
    if (copy == nullptr) return -1;
    xmlFree(w->indentString);
    w->indentString = copy;
    return 0;
}

// Only the two quote characters of XML are accepted. Change it between values, not inside one,
// since the closing quote is taken from the same field.
int xmlTextWriterSetQuoteChar(xmlTextWriterPtr w, xmlChar c) {
    if (w == nullptr || (c != '\'' && c != '"')) return -1;
    w->quoteChar = c;
    return 0;
}
