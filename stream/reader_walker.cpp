// The walker: a reader over a tree the caller already has. It parses
// nothing and frees nothing; reading moves through the tree in document
// order, visiting a node with children at its start (state start) and again
// after its last child (state backtrack), a childless node once.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

#include "core/init_internal.h"
#include "stream/reader_internal.h"

namespace ostrel2::reader {

namespace {

bool isDocumentNode(const xmlNode *n) noexcept {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

bool isMarker(const xmlNode *n) noexcept {
    return n->type == XML_XINCLUDE_START || n->type == XML_XINCLUDE_END;
}

// One step of the walk from the current node; 1, or 0 at the end.
int walkStep(xmlTextReader *r) noexcept {
    if (r->state == kEnd) return 0;
    if (r->node == nullptr) {
        if (r->doc->children == nullptr) {
            r->state = kEnd;
            return 0;
        }
        r->node = r->doc->children;
        r->depth = 0;
        r->state = kStart;
        return 1;
    }
    xmlNodePtr cur = r->node;
    if (r->state != kBacktrack && cur->type != XML_DTD_NODE &&
        cur->type != XML_XINCLUDE_START && cur->type != XML_ENTITY_REF_NODE) {
        if (cur->children != nullptr) {
            r->node = cur->children;
            r->depth++;
            r->state = kStart;
            return 1;
        }
        if (cur->type == XML_ATTRIBUTE_NODE) {
            r->state = kBacktrack;
            return 1;
        }
    }
    if (cur->next != nullptr) {
        r->node = cur->next;
        r->state = kStart;
        return 1;
    }
    if (cur->parent != nullptr) {
        if (isDocumentNode(cur->parent)) {
            r->state = kEnd;
            return 0;
        }
        r->node = cur->parent;
        r->depth--;
        r->state = kBacktrack;
        return 1;
    }
    r->state = kEnd;
    return 1;
}

}  // namespace

int walkerRead(xmlTextReader *r) noexcept {
    int ret;
    // Included content is read; the markers around it are not.
    do {
        ret = walkStep(r);
    } while (ret == 1 && r->state != kEnd && r->node != nullptr && isMarker(r->node));
    return ret;
}

int walkerNext(xmlTextReader *r) noexcept {
    if (r == nullptr) return -1;
    if (r->state == kEnd) return 0;
    if (r->node == nullptr) return walkStep(r);
    if (r->state != kBacktrack) {
        if (r->node->next != nullptr) {
            r->node = r->node->next;
            r->state = kStart;
            return 1;
        }
        r->state = kBacktrack;
        const int ret = walkerRead(r);
        if (ret != 1 || r->state == kEnd) return ret;
    }
    // Climbing: the first ancestor with a next sibling leads there. The
    // climb is a loop, not a recursion, so that deep trees cost no stack.
    for (;;) {
        xmlNodePtr cur = r->node;
        if (cur->next != nullptr) {
            r->node = cur->next;
            r->state = kStart;
            return 1;
        }
        if (cur->parent == nullptr) break;
        if (isDocumentNode(cur->parent)) {
            r->state = kEnd;
            return 0;
        }
        r->node = cur->parent;
        r->depth--;
        r->state = kBacktrack;
    }
    r->state = kEnd;
    return 1;
}

}  // namespace ostrel2::reader

using namespace ostrel2;
using namespace ostrel2::reader;

extern "C" {

xmlTextReaderPtr xmlReaderWalker(xmlDocPtr doc) {
    if (doc == nullptr) return nullptr;
    ostrel2::ensureInitialised();
    auto *r = static_cast<xmlTextReader *>(xmlMalloc(sizeof(xmlTextReader)));
    if (r == nullptr) {
        reportGeneric("xmlNewTextReader : malloc failed\n");
        return nullptr;
    }
    std::memset(r, 0, sizeof(*r));
    r->dict = xmlDictCreate();
    if (r->dict == nullptr) {
        reportGeneric("xmlNewTextReader : malloc failed\n");
        xmlFree(r);
        return nullptr;
    }
    r->doc = doc;
    r->mode = XML_TEXTREADER_MODE_INITIAL;
    r->state = kStart;
    r->allocs = kOwnsParser;
    return r;
}

int xmlReaderNewWalker(xmlTextReaderPtr r, xmlDocPtr doc) {
    if (r == nullptr || doc == nullptr) return -1;
    if (r->input != nullptr && (r->allocs & kOwnsInput) != 0) xmlFreeParserInputBuffer(r->input);
    if (r->ctxt != nullptr) {
        // The fake text node and a document of the parser's go with the
        // reset, unless the caller took the document.
        if (r->faketext != nullptr) {
            freeNode(r, r->faketext);
            r->faketext = nullptr;
        }
        if (r->preserve != 0) {
            r->ctxt->myDoc = nullptr;
            r->preserve = 0;
        }
        xmlCtxtReset(r->ctxt);
    }
    dropInclude(r);
    r->inXinclude = 0;
    r->entNr = 0;
    r->ent = nullptr;
    r->input = nullptr;
    r->mode = XML_TEXTREADER_MODE_INITIAL;
    r->node = nullptr;
    r->curnode = nullptr;
    r->base = 0;
    r->cur = 0;
    r->allocs = kOwnsParser;
    r->doc = doc;
    r->state = kStart;
    r->depth = 0;
    if (r->dict == nullptr) {
        if (r->ctxt != nullptr && r->ctxt->dict != nullptr)
            r->dict = r->ctxt->dict;
        else
            r->dict = xmlDictCreate();
    }
    return 0;
}

int xmlTextReaderNextSibling(xmlTextReaderPtr r) {
    if (r == nullptr || r->doc == nullptr) return -1;
    r->curnode = nullptr;
    if (r->state == kEnd) return 0;
    if (r->node == nullptr) return walkerNext(r);
    if (r->node->next != nullptr) {
        r->node = r->node->next;
        r->state = kStart;
        return 1;
    }
    return 0;
}

}  // extern "C"
