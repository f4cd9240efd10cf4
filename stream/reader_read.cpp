// The pull reader's read loop: the input pump that feeds the push parser
// in small chunks, the state machine behind xmlTextReaderRead, subtree
// expansion and skipping, and the reader's end of life. Passed siblings and
// finished subtrees are freed as the reader moves on, so that memory stays
// proportional to the depth of the document plus one input window.
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/pattern.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "stream/reader_internal.h"
#include "tree/ids_internal.h"
#include "valid/validate_internal.h"

namespace ostrel2::reader {

namespace {

// ---- the interposed callbacks ---------------------------------------------

// Marks the element just opened when its tag is an empty-element tag: the
// parser's cursor is still on the "/>".
void flagEmptyTag(xmlParserCtxtPtr ctxt) noexcept {
    if (ctxt->node == nullptr || ctxt->input == nullptr || ctxt->input->cur == nullptr) return;
    const xmlChar *p = ctxt->input->cur;
    // The input's text ends with a NUL: p[1] exists when p[0] is not one.
    if (p[0] == '/' && p[1] == '>') ctxt->node->extra |= NODE_IS_EMPTY;
}

void onStartElement(void *ctx, const xmlChar *fullname, const xmlChar **atts) {
    xmlTextReader *r = fromParser(ctx);
    if (r == nullptr) return;
    if (r->startElement != nullptr) r->startElement(ctx, fullname, atts);
    flagEmptyTag(static_cast<xmlParserCtxtPtr>(ctx));
    r->state = kElement;
}

void onEndElement(void *ctx, const xmlChar *fullname) {
    xmlTextReader *r = fromParser(ctx);
    if (r != nullptr && r->endElement != nullptr) r->endElement(ctx, fullname);
}

void onStartElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                      const xmlChar *URI, int nbNamespaces, const xmlChar **namespaces,
                      int nbAttributes, int nbDefaulted, const xmlChar **attributes) {
    xmlTextReader *r = fromParser(ctx);
    if (r == nullptr) return;
    if (r->startElementNs != nullptr)
        r->startElementNs(ctx, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes,
                          nbDefaulted, attributes);
    flagEmptyTag(static_cast<xmlParserCtxtPtr>(ctx));
    r->state = kElement;
}

void onEndElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                    const xmlChar *URI) {
    xmlTextReader *r = fromParser(ctx);
    if (r != nullptr && r->endElementNs != nullptr) r->endElementNs(ctx, localname, prefix, URI);
}

void onCharacters(void *ctx, const xmlChar *ch, int len) {
    xmlTextReader *r = fromParser(ctx);
    if (r != nullptr && r->characters != nullptr) r->characters(ctx, ch, len);
}

void onCData(void *ctx, const xmlChar *ch, int len) {
    xmlTextReader *r = fromParser(ctx);
    if (r != nullptr && r->cdataBlock != nullptr) r->cdataBlock(ctx, ch, len);
}

// ---- tree helpers -----------------------------------------------------------

// The next sibling of the node or of its nearest ancestor that has one.
xmlNodePtr successor(xmlNodePtr cur) noexcept {
    for (; cur != nullptr; cur = cur->parent)
        if (cur->next != nullptr) return cur->next;
    return nullptr;
}

bool isDocument(const xmlNode *n) noexcept {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// Nodes may be freed behind the reader only while nothing asks to keep them.
bool mayFree(const xmlTextReader *r) noexcept {
    return r->preserves == 0 && r->inXinclude == 0 && r->entNr == 0;
}

void unlinkAndFree(xmlTextReader *r, xmlNodePtr n) noexcept {
    xmlUnlinkNode(n);
    freeNode(r, n);
}

// Leaving an element: a preserved subtree's root lowers the count.
void leaveNode(xmlTextReader *r) noexcept {
    if (r->preserves > 0 && flagged(r->node, NODE_IS_SPRESERVED)) r->preserves--;
}

int fail(xmlTextReader *r) noexcept {
    r->mode = XML_TEXTREADER_MODE_ERROR;
    r->state = kError;
    return -1;
}

// Frees the fake text node and, unless the caller has it, the document.
void dropDocument(xmlTextReader *r) noexcept {
    if (r->faketext != nullptr) {
        freeNode(r, r->faketext);
        r->faketext = nullptr;
    }
    if (r->ctxt != nullptr && r->ctxt->myDoc != nullptr) {
        if (r->preserve == 0) freeDoc(r, r->ctxt->myDoc);
        r->ctxt->myDoc = nullptr;
    }
}

}  // namespace

// Element-like records carry the flags word; DTDs and declarations do not
// share that part of the layout.
bool flagged(const xmlNode *n, unsigned short bit) noexcept {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return (n->extra & bit) != 0;
    default:
        return false;
    }
}

// ---- the entity stack -------------------------------------------------------

bool entPush(xmlTextReader *r, xmlNodePtr value) noexcept {
    if (r->entNr >= r->entMax) {
        const int max = r->entMax > 0 ? r->entMax * 2 : 10;
        auto *tab = static_cast<xmlNodePtr *>(
            xmlRealloc(r->entTab, static_cast<std::size_t>(max) * sizeof(xmlNodePtr)));
        if (tab == nullptr) {
            reportGeneric("xmlRealloc failed !\n");
            return false;
        }
        r->entTab = tab;
        r->entMax = max;
    }
    r->entTab[r->entNr++] = value;
    r->ent = value;
    return true;
}

xmlNodePtr entPop(xmlTextReader *r) noexcept {
    if (r->entNr <= 0) return nullptr;
    r->entNr--;
    xmlNodePtr ret = r->entTab[r->entNr];
    r->entTab[r->entNr] = nullptr;
    r->ent = r->entNr > 0 ? r->entTab[r->entNr - 1] : nullptr;
    return ret;
}

void reportGeneric(const char *msg) noexcept {
    xmlGenericError(xmlGenericErrorContext, "%s", msg);
}

void interposeCallbacks(xmlTextReader *r) noexcept {
    xmlSAXHandlerPtr sax = r->sax;
    r->startElement = sax->startElement;
    sax->startElement = onStartElement;
    r->endElement = sax->endElement;
    sax->endElement = onEndElement;
    if (sax->initialized == XML_SAX2_MAGIC) {
        r->startElementNs = sax->startElementNs;
        sax->startElementNs = onStartElementNs;
        r->endElementNs = sax->endElementNs;
        sax->endElementNs = onEndElementNs;
    } else {
        r->startElementNs = nullptr;
        r->endElementNs = nullptr;
    }
    r->characters = sax->characters;
    sax->characters = onCharacters;
    sax->ignorableWhitespace = onCharacters;
    r->cdataBlock = sax->cdataBlock;
    sax->cdataBlock = onCData;
}

int pump(xmlTextReader *r) noexcept {
    if (r->input == nullptr || r->input->buffer == nullptr || r->ctxt == nullptr) return -1;
    xmlParserCtxtPtr ctxt = r->ctxt;
    xmlBufPtr inbuf = r->input->buffer;
    const int oldstate = r->state;
    r->state = kPumping;

    while (r->state == kPumping) {
        if (xmlBufUse(inbuf) < r->cur + kChunkSize) {
            if (r->mode == XML_TEXTREADER_MODE_EOF) break;
            const int val = xmlParserInputBufferRead(r->input, kRefillSize);
            if (val == 0 && r->input->readcallback == nullptr) {
                // Memory: everything is buffered already.
                if (xmlBufUse(inbuf) == r->cur) {
                    r->mode = XML_TEXTREADER_MODE_EOF;
                    r->state = oldstate;
                }
            } else if (val < 0) {
                r->mode = XML_TEXTREADER_MODE_EOF;
                r->state = oldstate;
                if (oldstate != kStart || ctxt->myDoc != nullptr) return val;
            } else if (val == 0) {
                r->mode = XML_TEXTREADER_MODE_EOF;
                break;
            }
        }
        const xmlChar *content = xmlBufContent(inbuf);
        if (xmlBufUse(inbuf) >= r->cur + kChunkSize) {
            const int val = xmlParseChunk(ctxt, reinterpret_cast<const char *>(content + r->cur),
                                          kChunkSize, 0);
            r->cur += kChunkSize;
            if (val != 0) ctxt->wellFormed = 0;
            if (ctxt->wellFormed == 0) break;
        } else {
            const std::size_t s = xmlBufUse(inbuf) - r->cur;
            const int val = xmlParseChunk(ctxt, reinterpret_cast<const char *>(content + r->cur),
                                          static_cast<int>(s), 0);
            r->cur += s;
            if (val != 0) ctxt->wellFormed = 0;
            break;
        }
    }

    // Discard what was pushed once a window's worth is behind: the input
    // buffer stays within a few kilobytes however long the document.
    if (r->mode == XML_TEXTREADER_MODE_INTERACTIVE && r->input->readcallback != nullptr &&
        r->cur >= static_cast<std::size_t>(kRefillSize) &&
        xmlBufUse(inbuf) - r->cur <= static_cast<std::size_t>(kChunkSize)) {
        const std::size_t removed = xmlBufShrink(inbuf, r->cur);
        r->cur -= removed;
    }

    // The input is exhausted: the rest goes with the final flag, once. A
    // parser that has finished (or halted) is not pushed again.
    if (r->mode == XML_TEXTREADER_MODE_EOF && r->state != kDone &&
        ctxt->instate != XML_PARSER_EOF) {
        const std::size_t s = xmlBufUse(inbuf) - r->cur;
        const int val = xmlParseChunk(
            ctxt, reinterpret_cast<const char *>(xmlBufContent(inbuf) + r->cur),
            static_cast<int>(s), 1);
        r->cur = xmlBufUse(inbuf);
        r->state = kDone;
        if (val != 0) {
            if (ctxt->wellFormed == 0) return -1;
            ctxt->wellFormed = 0;
            r->state = oldstate;
            r->mode = XML_TEXTREADER_MODE_EOF;
            return -1;
        }
    }
    r->state = oldstate;
    if (ctxt->wellFormed == 0) {
        r->mode = XML_TEXTREADER_MODE_EOF;
        return -1;
    }
    return 0;
}

int doExpand(xmlTextReader *r) noexcept {
    if (r == nullptr || r->node == nullptr || r->ctxt == nullptr) return -1;
    do {
        if (r->ctxt->instate == XML_PARSER_EOF) return 1;
        if (successor(r->node) != nullptr) return 1;
        if (r->ctxt->nodeNr < r->depth) return 1;
        if (r->mode == XML_TEXTREADER_MODE_EOF) return 1;
        if (pump(r) < 0) {
            r->mode = XML_TEXTREADER_MODE_ERROR;
            return -1;
        }
    } while (r->mode != XML_TEXTREADER_MODE_EOF);
    return 1;
}

}  // namespace ostrel2::reader

using namespace ostrel2::reader;

extern "C" {

int xmlTextReaderRead(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    r->curnode = nullptr;
    if (r->doc != nullptr) return walkerRead(r);
    xmlParserCtxtPtr ctxt = r->ctxt;
    if (ctxt == nullptr) return -1;

    int oldstate;
    int olddepth;
    xmlNodePtr oldnode;

    if (r->mode == XML_TEXTREADER_MODE_INITIAL) {
        r->mode = XML_TEXTREADER_MODE_INTERACTIVE;
        do {
            if (pump(r) < 0) return fail(r);
        } while (ctxt->node == nullptr && r->mode != XML_TEXTREADER_MODE_EOF &&
                 r->state != kDone);
        // Everything that registers IDs while the reader validates must
        // name attributes, not point at them: the reader frees them.
        if (ctxt->myDoc != nullptr) ctxt->myDoc->properties |= ostrel2::kDocReaderBuilt;
        r->node = ctxt->myDoc != nullptr ? ctxt->myDoc->children : nullptr;
        if (r->node == nullptr && ctxt->node != nullptr && ctxt->nodeNr > 0)
            r->node = ctxt->nodeTab[0];
        if (r->node == nullptr) return fail(r);
        r->state = kElement;
        r->depth = 0;
        ctxt->parseMode = XML_PARSE_READER;
        oldstate = kStart;
        olddepth = ctxt->nodeNr;
        oldnode = nullptr;
        goto node_found;
    }

    oldstate = r->state;
    olddepth = ctxt->nodeNr;
    oldnode = r->node;

get_next_node:
    if (r->node == nullptr) {
        if (r->mode != XML_TEXTREADER_MODE_EOF) return -1;
        sampleSchemaVerdict(r);
        return 0;
    }

    // Wait for the parser while the node's successor or content is unknown.
    while (r->node->next == nullptr && ctxt->nodeNr == olddepth &&
           (oldstate == kBacktrack || r->node->children == nullptr ||
            r->node->type == XML_ENTITY_REF_NODE ||
            (r->node->children != nullptr && r->node->children->type == XML_TEXT_NODE &&
             r->node->children->next == nullptr) ||
            r->node->type == XML_DTD_NODE || isDocument(r->node)) &&
           (ctxt->node == nullptr || ctxt->node == r->node || ctxt->node == r->node->parent) &&
           ctxt->instate != XML_PARSER_EOF) {
        if (pump(r) < 0) return fail(r);
        if (r->node == nullptr) goto node_end;
        // Nothing more can come: the parser has been given everything.
        if (r->mode == XML_TEXTREADER_MODE_EOF && ctxt->instate != XML_PARSER_EOF &&
            r->cur >= xmlBufUse(r->input->buffer))
            break;
    }

    if (oldstate != kBacktrack) {
        if (r->node->children != nullptr && r->node->type != XML_ENTITY_REF_NODE &&
            r->node->type != XML_XINCLUDE_START && r->node->type != XML_DTD_NODE) {
            r->node = r->node->children;
            r->depth++;
            r->state = kElement;
            goto node_found;
        }
    }

    if (r->node->next != nullptr) {
        if (oldstate == kElement && r->node->type == XML_ELEMENT_NODE &&
            r->node->children == nullptr && (r->node->extra & NODE_IS_EMPTY) == 0 &&
            r->inXinclude <= 0) {
            r->state = kEnd;
            goto node_found;
        }
        if (r->validate != 0 && r->node->type == XML_ELEMENT_NODE) validatePop(r, r->node);
        leaveNode(r);
        r->node = r->node->next;
        r->state = kElement;
        if (mayFree(r) && r->node->prev != nullptr && r->node->prev->type != XML_DTD_NODE &&
            !flagged(r->node->prev, NODE_IS_PRESERVED)) {
            xmlNodePtr tmp = r->node->prev;
            if (tmp == oldnode) oldnode = nullptr;
            unlinkAndFree(r, tmp);
        }
        goto node_found;
    }

    if (oldstate == kElement && r->node->type == XML_ELEMENT_NODE &&
        r->node->children == nullptr && (r->node->extra & NODE_IS_EMPTY) == 0) {
        r->state = kEnd;
        goto node_found;
    }
    if (r->validate != 0 && r->node->type == XML_ELEMENT_NODE) validatePop(r, r->node);
    leaveNode(r);
    r->node = r->node->parent;
    if (r->node == nullptr || isDocument(r->node)) {
        if (r->mode != XML_TEXTREADER_MODE_EOF && ctxt->instate != XML_PARSER_EOF) {
            const int val = xmlParseChunk(ctxt, "", 0, 1);
            r->state = kDone;
            if (val != 0) {
                r->node = nullptr;
                return -1;
            }
        }
        r->node = nullptr;
        r->depth = -1;
        if (oldnode != nullptr && mayFree(r) && oldnode->type != XML_DTD_NODE &&
            !flagged(oldnode, NODE_IS_PRESERVED))
            unlinkAndFree(r, oldnode);
        goto node_end;
    }
    if (mayFree(r) && r->node->last != nullptr && !flagged(r->node->last, NODE_IS_PRESERVED))
        unlinkAndFree(r, r->node->last);
    r->depth--;
    r->state = kBacktrack;

node_found:
    // Text is reported whole: the parser may still be adding to it.
    if ((r->node->type == XML_TEXT_NODE || r->node->type == XML_CDATA_SECTION_NODE) &&
        r->node->next == nullptr) {
        if (doExpand(r) < 0) return -1;
    }

    if (r->xinclude != 0 && r->inXinclude == 0 && processInclude(r) < 0) return fail(r);

    // Markers of included content are never reported.
    if (r->node->type == XML_XINCLUDE_START) {
        r->inXinclude++;
        goto get_next_node;
    }
    if (r->node->type == XML_XINCLUDE_END) {
        r->inXinclude--;
        goto get_next_node;
    }

    // A reference the parser would have substituted is read through.
    if (r->node->type == XML_ENTITY_REF_NODE && ctxt->replaceEntities == 1) {
        xmlNodePtr decl = r->node->children;
        if (decl != nullptr && decl->type == XML_ENTITY_DECL && decl->children != nullptr) {
            if (!entPush(r, r->node)) goto get_next_node;
            r->node = decl->children;
        }
    } else if (r->node->type == XML_ENTITY_REF_NODE && r->validate != 0) {
        validateEntity(r);
    }
    // Back at the declaration above the entity's content: resume after the
    // reference.
    if (r->node != nullptr && r->node->type == XML_ENTITY_DECL && r->ent != nullptr &&
        r->ent->children == r->node) {
        r->node = entPop(r);
        r->depth++;
        goto get_next_node;
    }
    onNodeReached(r);
    return 1;

node_end:
    r->state = kDone;
    // The final chunk may have raised what the last node did not show.
    sampleSchemaVerdict(r);
    return 0;
}

int xmlTextReaderReadState(xmlTextReaderPtr r) {
    return r != nullptr ? r->mode : -1;
}

xmlNodePtr xmlTextReaderExpand(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    if (r->doc != nullptr) return r->node;
    if (r->ctxt == nullptr) return nullptr;
    if (doExpand(r) < 0) return nullptr;
    return r->node;
}

int xmlTextReaderNext(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    if (r->doc != nullptr) {
        r->curnode = nullptr;
        return walkerNext(r);
    }
    xmlNodePtr cur = r->node;
    if (cur == nullptr || cur->type != XML_ELEMENT_NODE || r->state == kEnd ||
        r->state == kBacktrack || (cur->extra & NODE_IS_EMPTY) != 0)
        return xmlTextReaderRead(r);
    int ret;
    do {
        ret = xmlTextReaderRead(r);
        if (ret != 1) return ret;
    } while (r->node != cur);
    return xmlTextReaderRead(r);
}

int xmlTextReaderClose(xmlTextReaderPtr r) {
    if (r == nullptr) return -1;
    r->node = nullptr;
    r->curnode = nullptr;
    r->mode = XML_TEXTREADER_MODE_CLOSED;
    if (r->ctxt != nullptr) {
        // Elements still open leave push validation as if they ended here.
        ostrel2::validCloseStates(&r->ctxt->vctxt);
        xmlStopParser(r->ctxt);
    }
    dropDocument(r);
    if (r->input != nullptr && (r->allocs & kOwnsInput) != 0) {
        xmlFreeParserInputBuffer(r->input);
        r->input = nullptr;
        r->allocs &= ~kOwnsInput;
    }
    return 0;
}

void xmlFreeTextReader(xmlTextReaderPtr r) {
    if (r == nullptr) return;
    dropInclude(r);
    dropRelaxNG(r);
    // The plug comes out before the parser context that holds it goes.
    dropSchema(r);
    if (r->patternTab != nullptr) {
        for (int i = 0; i < r->patternNr; i++) xmlFreePattern(r->patternTab[i]);
        xmlFree(r->patternTab);
    }
    if (r->mode != XML_TEXTREADER_MODE_CLOSED) xmlTextReaderClose(r);
    if (r->ctxt != nullptr) {
        if (r->dict == r->ctxt->dict) r->dict = nullptr;
        if ((r->allocs & kOwnsParser) != 0) xmlFreeParserCtxt(r->ctxt);
        r->ctxt = nullptr;
    }
    xmlFree(r->sax);
    if (r->buffer != nullptr) xmlBufFree(r->buffer);
    xmlFree(r->entTab);
    if (r->dict != nullptr) xmlDictFree(r->dict);
    xmlFree(r);
}

xmlParserInputBufferPtr xmlTextReaderGetRemainder(xmlTextReaderPtr r) {
    if (r == nullptr || r->node == nullptr) return nullptr;
    r->node = nullptr;
    r->curnode = nullptr;
    r->mode = XML_TEXTREADER_MODE_EOF;
    if (r->ctxt != nullptr) xmlStopParser(r->ctxt);
    dropDocument(r);
    if ((r->allocs & kOwnsInput) == 0) {
        xmlGenericError(xmlGenericErrorContext, "Unimplemented block at %s:%d\n", "xmlreader",
                        __LINE__);
        return nullptr;
    }
    xmlParserInputBufferPtr ret = r->input;
    r->input = nullptr;
    r->allocs &= ~kOwnsInput;
    // What the parser was given is not part of the remainder.
    if (ret != nullptr && ret->buffer != nullptr && r->cur > 0) xmlBufShrink(ret->buffer, r->cur);
    r->cur = 0;
    return ret;
}

}  // extern "C"
