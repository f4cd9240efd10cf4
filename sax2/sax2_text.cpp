// The tree builder's character data, references, comments and processing
// instructions, and the document queries. Text is the hot path: the buffer
// of the text node being extended grows by doubling, its length and
// capacity live in the context, short texts are interned and tiny ones can
// live in the node record itself.
#include <climits>
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/dict_internal.h"
#include "sax2/sax2_internal.h"
#include <ostrel2/sax2.h>
#include "tree/tree_internal.h"

namespace ostrel2::sax2 {

namespace {

// The builder's cap on one text node without the huge option.
constexpr int kMaxTextLength = 10000000;

inline bool isBlank(xmlChar c) noexcept { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// The content of a compact text node sits in the two words an element uses
// for its attributes and namespace declarations.
inline xmlChar *inlineRoom(xmlNode *n) noexcept {
    return reinterpret_cast<xmlChar *>(&n->properties);
}
static_assert(sizeof(xmlAttr *) + sizeof(xmlNs *) >= 8, "room for 7 bytes and the NUL");

// Whether the text is worth interning: tiny texts before a quote or a tag,
// and indentation between tags. The byte after the text is looked at only
// when the text lies in the current input's buffer, which holds it and ends
// with a NUL; a text anywhere else (a character reference's local buffer, a
// caller's exact-size copy) is read for its len bytes only and is copied.
bool worthInterning(const xmlParserCtxt *ctxt, const xmlChar *str, int len) noexcept {
    xmlChar next = 0;
    xmlChar after = 0;
    const xmlParserInput *in = ctxt->input;
    if (in != nullptr && in->base != nullptr && in->end != nullptr) {
        const auto at = reinterpret_cast<std::uintptr_t>(str);
        if (at >= reinterpret_cast<std::uintptr_t>(in->base) &&
            at + static_cast<std::uintptr_t>(len) < reinterpret_cast<std::uintptr_t>(in->end)) {
            next = str[len];
            after = str[len + 1];  // str + len + 1 <= end, the NUL at the latest
        }
    }
    const bool beforeTag = next == '<' && after != '!';
    if (len <= 3 && (next == '"' || next == '\'' || beforeTag)) return true;
    if (!beforeTag || len >= 60 || !isBlank(str[0])) return false;
    for (int i = 1; i < len; ++i)
        if (!isBlank(str[i])) return false;
    return true;
}

// Whether the text of new nodes goes into the dictionary's text pools: one
// allocation per pool rather than one per text. Only for nodes of a
// document that shares the context's dictionary (its free paths then know
// the pool strings), and never for the pull reader, which frees the nodes
// it has passed while the pools would keep growing with the document.
bool poolsText(const xmlParserCtxt *ctxt) noexcept {
    return ctxt->dictNames && ctxt->dict != nullptr && ctxt->parseMode != XML_PARSE_READER &&
           ctxt->myDoc != nullptr && ctxt->myDoc->dict == ctxt->dict;
}

}  // namespace

xmlNode *textNode(xmlParserCtxt *ctxt, const xmlChar *str, int len) noexcept {
    return textNodeIn(ctxt, lastParseRecords(ctxt), str, len);
}

xmlNode *textNodeIn(xmlParserCtxt *ctxt, ParseRecords *records, const xmlChar *str,
                    int len) noexcept {
    xmlNode *ret = takeRecycledNode(ctxt);
    if (ret == nullptr) {
        ret = static_cast<xmlNode *>(newRecordIn(records, ctxt, sizeof(xmlNode)));
        if (ret == nullptr) {
            xmlErrMemory(ctxt, "xmlSAX2Characters");
            return nullptr;
        }
    }
    ret->type = XML_TEXT_NODE;
    ret->name = xmlStringText;

    // Interned, inline or in the pools when names are interned (the pools
    // ask for it too); a copy of its own otherwise or when those fail.
    const xmlChar *content = nullptr;
    if (ctxt->dictNames && str != nullptr) {
        if (len < 8 && (ctxt->options & XML_PARSE_COMPACT)) {
            xmlChar *room = inlineRoom(ret);
            std::memcpy(room, str, static_cast<std::size_t>(len));
            room[len] = 0;
            content = room;
        } else if (worthInterning(ctxt, str, len)) {
            const bool keeps = records != nullptr && len > 0 && len <= InternedTexts::kLongest;
            if (keeps) content = records->texts.find(ctxt->dict, str, len);
            if (content == nullptr) {
                content = xmlDictLookup(ctxt->dict, str, len);
                if (keeps && content != nullptr) records->texts.keep(ctxt->dict, content, len);
            }
        }
        if (content == nullptr && poolsText(ctxt))
            content = ostrel2::dict::storeText(ctxt->dict, ctxt->myDoc, str, static_cast<std::size_t>(len));
    }
    if (content == nullptr) {
        content = xmlStrndup(str, len);
        if (content == nullptr) {
            reportNoMemory(ctxt, "xmlSAX2TextNode");
            ostrel2::tree::releaseNodeRecord(ret);
            return nullptr;
        }
    }
    ret->content = const_cast<xmlChar *>(content);
    if (ctxt->linenumbers && ctxt->input != nullptr) {
        const int line = ctxt->input->line;
        if (line < 65535) {
            ret->line = static_cast<unsigned short>(line);
        } else {
            ret->line = 65535;
            if (ctxt->options & XML_PARSE_BIG_LINES)
                ret->psvi = reinterpret_cast<void *>(static_cast<std::ptrdiff_t>(line));
        }
    }
    ostrel2::registerNode(ret);
    return ret;
}

void settleTextSlow(xmlParserCtxt *ctxt) noexcept {
    xmlNode *last = ctxt->node->last;
    if (last == nullptr || (last->type != XML_TEXT_NODE && last->type != XML_CDATA_SECTION_NODE) ||
        last->content == nullptr || ostrel2::isCompactText(last) ||
        last->content[ctxt->nodelen] != 0 || xmlDictOwns(ctxt->dict, last->content))
        return;
    auto *fitted = static_cast<xmlChar *>(
        xmlRealloc(last->content, static_cast<std::size_t>(ctxt->nodelen) + 1));
    // A refused shrink leaves the larger buffer, which is still correct.
    if (fitted != nullptr) last->content = fitted;
    ctxt->nodemem = ctxt->nodelen + 1;
}

namespace {

// A CDATA section of the tree being built, made as xmlNewCDataBlock makes
// it but with its record from the parse's block and its text where the
// parse keeps texts; NULL when the memory is not there.
xmlNode *markupNode(xmlParserCtxt *ctxt, const xmlChar *str, int len, xmlElementType kind,
                    const xmlChar *name) noexcept {
    auto *ret = static_cast<xmlNode *>(newRecord(ctxt, sizeof(xmlNode)));
    if (ret == nullptr) return nullptr;
    ret->type = kind;
    ret->name = name;
    ret->doc = ctxt->myDoc;
    if (str != nullptr) {
        const xmlChar *content = nullptr;
        if (poolsText(ctxt))
            content = ostrel2::dict::storeText(ctxt->dict, ctxt->myDoc, str, static_cast<std::size_t>(len));
        if (content == nullptr) content = xmlStrndup(str, len);
        if (content == nullptr) {
            ostrel2::tree::releaseNodeRecord(ret);
            return nullptr;
        }
        ret->content = const_cast<xmlChar *>(content);
    }
    ostrel2::registerNode(ret);
    return ret;
}

// (Inline: every text of the document is made here.)
inline __attribute__((always_inline)) xmlNode *newDataNode(xmlParserCtxt *ctxt, const xmlChar *ch,
                                                           int len, xmlElementType kind) {
    if (kind == XML_TEXT_NODE) return textNodeIn(ctxt, lastParseRecords(ctxt), ch, len);
    return markupNode(ctxt, ch, len, XML_CDATA_SECTION_NODE, nullptr);
}

// Grows the content of the text being extended so that len more bytes and
// the NUL fit; false after a memory report.
bool growText(xmlParserCtxt *ctxt, xmlNode *last, int len) noexcept {
    if (ctxt->nodelen + len < ctxt->nodemem) return true;
    long long size = static_cast<long long>(ctxt->nodemem) + len;
    if (size > INT_MAX) size = INT_MAX;
    size = size > INT_MAX / 2 ? INT_MAX : size * 2;
    if (size <= ctxt->nodelen + len) {
        reportNoMemory(ctxt, "xmlSAX2Characters overflow prevented");
        return false;
    }
    auto *grown = static_cast<xmlChar *>(xmlRealloc(last->content, static_cast<std::size_t>(size)));
    if (grown == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2Characters");
        return false;
    }
    last->content = grown;
    ctxt->nodemem = static_cast<int>(size);
    return true;
}

// Extends the text or CDATA node being built, whose length and capacity the
// context tracks.
void extendTracked(xmlParserCtxt *ctxt, xmlNode *last, const xmlChar *ch, int len) noexcept {
    if (ctxt->nodelen > INT_MAX - len) {
        reportNoMemory(ctxt, "xmlSAX2Characters overflow prevented");
        return;
    }
    if (ctxt->nodelen + len > kMaxTextLength && !(ctxt->options & XML_PARSE_HUGE)) {
        reportNoMemory(ctxt, "xmlSAX2Characters: huge text node");
        return;
    }
    // A text that was the last one stored in the pools grows where it is.
    if (ctxt->nodemem == ctxt->nodelen + 1 &&
        ostrel2::dict::extendText(ctxt->dict, ctxt->myDoc, last->content,
                                  static_cast<std::size_t>(ctxt->nodelen), ch,
                                  static_cast<std::size_t>(len))) {
        ctxt->nodelen += len;
        ctxt->nodemem = ctxt->nodelen + 1;
        return;
    }
    if (ostrel2::isCompactText(last)) {
        xmlChar *copy = xmlStrdup(last->content);
        last->properties = nullptr;
        last->nsDef = nullptr;
        last->content = copy;
    } else if (ctxt->nodemem == ctxt->nodelen + 1 && xmlDictOwns(ctxt->dict, last->content)) {
        last->content = xmlStrdup(last->content);
    }
    if (last->content == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2Characters: xmlStrdup returned NULL");
        return;
    }
    if (!growText(ctxt, last, len)) return;
    std::memcpy(last->content + ctxt->nodelen, ch, static_cast<std::size_t>(len));
    ctxt->nodelen += len;
    last->content[ctxt->nodelen] = 0;
}

void appendText(xmlParserCtxt *ctxt, const xmlChar *ch, int len, xmlElementType kind) noexcept {
    if (ctxt == nullptr || ctxt->node == nullptr || ch == nullptr || len < 0) return;
    xmlNode *parent = ctxt->node;
    xmlNode *last = parent->last;

    if (last == nullptr) {
        last = newDataNode(ctxt, ch, len, kind);
        if (last == nullptr) {
            reportNoMemory(ctxt, "xmlSAX2Characters");
            return;
        }
        parent->children = last;
        parent->last = last;
        last->parent = parent;
        last->doc = parent->doc;
        ctxt->nodelen = len;
        ctxt->nodemem = len + 1;
        return;
    }

    const bool extensible =
        last->type == kind && (kind != XML_TEXT_NODE || last->name == xmlStringText);
    if (extensible && ctxt->nodemem > 0) {
        extendTracked(ctxt, last, ch, len);
        return;
    }
    if (extensible && ctxt->nodemem == 0) {
        // The text came from elsewhere (an entity's nodes): its length is
        // not tracked, so the tree's concatenation extends it once and the
        // fast path takes over.
        if (xmlTextConcat(last, ch, len) != 0) {
            reportNoMemory(ctxt, "xmlSAX2Characters");
            return;
        }
        if (parent->children != nullptr) {
            ctxt->nodelen = xmlStrlen(last->content);
            ctxt->nodemem = ctxt->nodelen + 1;
        }
        return;
    }

    xmlNode *node = newDataNode(ctxt, ch, len, kind);
    if (node == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2Characters");
        return;
    }
    if (kind == XML_TEXT_NODE) node->doc = ctxt->myDoc;
    xmlNode *added = nullptr;
    if (parent->type == XML_ELEMENT_NODE && last->type == XML_ELEMENT_NODE &&
        node->doc == parent->doc) {
        // Text after a child element (the usual case): nothing to merge
        // with, so it is appended as xmlAddChild would, without its checks.
        node->parent = parent;
        node->prev = last;
        last->next = node;
        parent->last = node;
        added = node;
    } else {
        added = xmlAddChild(parent, node);
    }
    if (added == nullptr) {
        // Refused: a merge into the text before it could not grow that text.
        xmlFreeNode(node);
        reportNoMemory(ctxt, "xmlSAX2Characters");
        return;
    }
    if (parent->children != nullptr) {
        if (added == node) {
            ctxt->nodelen = len;
            ctxt->nodemem = len + 1;
        } else {
            // Merged into a neighbour: its length is no longer len, so the
            // next append must not take the fast path.
            ctxt->nodelen = 0;
            ctxt->nodemem = 0;
        }
    }
}

// Where a comment or PI goes: the subset being read, else under the
// current node (as its child when it is an element, else after it), else
// under the document.
// A comment node of the document being built, its record from the
// builder's blocks rather than an allocation of its own.
xmlNode *commentNode(xmlParserCtxt *ctxt, const xmlChar *value) noexcept {
    if (value == nullptr || !ostrel2::tree::recordBlocksInUse())
        return xmlNewDocComment(ctxt->myDoc, value);
    auto *ret = static_cast<xmlNode *>(newRecord(ctxt, sizeof(xmlNode)));
    if (ret == nullptr) return nullptr;
    ret->content = xmlStrdup(value);
    if (ret->content == nullptr) {
        ostrel2::tree::releaseNodeRecord(ret);
        return nullptr;
    }
    ret->type = XML_COMMENT_NODE;
    ret->name = xmlStringComment;
    ostrel2::registerNode(ret);
    ret->doc = ctxt->myDoc;
    return ret;
}

void placeMisc(xmlParserCtxt *ctxt, xmlNode *node) noexcept {
    if (ctxt->linenumbers && ctxt->input != nullptr) node->line = nodeLine(ctxt);
    xmlNode *added = nullptr;
    if (ctxt->inSubset == 1) {
        if (ctxt->myDoc != nullptr && ctxt->myDoc->intSubset != nullptr)
            added = xmlAddChild(reinterpret_cast<xmlNode *>(ctxt->myDoc->intSubset), node);
    } else if (ctxt->inSubset == 2) {
        if (ctxt->myDoc != nullptr && ctxt->myDoc->extSubset != nullptr)
            added = xmlAddChild(reinterpret_cast<xmlNode *>(ctxt->myDoc->extSubset), node);
    } else if (ctxt->node == nullptr) {
        if (ctxt->myDoc != nullptr) added = xmlAddChild(reinterpret_cast<xmlNode *>(ctxt->myDoc), node);
    } else if (ctxt->node->type == XML_ELEMENT_NODE) {
        added = xmlAddChild(ctxt->node, node);
    } else {
        added = xmlAddSibling(ctxt->node, node);
    }
    // A node that found no place would be lost: free it.
    if (added == nullptr) xmlFreeNode(node);
}

}  // namespace

}  // namespace ostrel2::sax2

using namespace ostrel2::sax2;

extern "C" {

void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len) {
    appendText(static_cast<xmlParserCtxt *>(ctx), ch, len, XML_TEXT_NODE);
}

void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len) {
    appendText(static_cast<xmlParserCtxt *>(ctx), value, len, XML_CDATA_SECTION_NODE);
}

void xmlSAX2IgnorableWhitespace(void *, const xmlChar *, int) {}

void xmlSAX2Reference(void *ctx, const xmlChar *name) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || name == nullptr) return;
    xmlNode *ret = name[0] == '#' ? xmlNewCharRef(ctxt->myDoc, name)
                                  : xmlNewReference(ctxt->myDoc, name);
    if (ret == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2Reference");
        return;
    }
    if (ctxt->node == nullptr || xmlAddChild(ctxt->node, ret) == nullptr) xmlFreeNode(ret);
}

void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    xmlNode *ret = xmlNewDocPI(ctxt->myDoc, target, data);
    if (ret == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2ProcessingInstruction");
        return;
    }
    placeMisc(ctxt, ret);
}

void xmlSAX2Comment(void *ctx, const xmlChar *value) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    xmlNode *ret = commentNode(ctxt, value);
    if (ret == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2Comment");
        return;
    }
    placeMisc(ctxt, ret);
}

void xmlSAX2SetDocumentLocator(void *, xmlSAXLocatorPtr) {}

int xmlSAX2IsStandalone(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    return ctxt != nullptr && ctxt->myDoc != nullptr && ctxt->myDoc->standalone == 1;
}

int xmlSAX2HasInternalSubset(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    return ctxt != nullptr && ctxt->myDoc != nullptr && ctxt->myDoc->intSubset != nullptr;
}

int xmlSAX2HasExternalSubset(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    return ctxt != nullptr && ctxt->myDoc != nullptr && ctxt->myDoc->extSubset != nullptr;
}

}  // extern "C"
