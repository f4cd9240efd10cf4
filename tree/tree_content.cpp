// Node content and text: string values, entity-aware conversions between
// value strings and node lists, content setters and appenders, renaming.
#include <climits>
#include <cstdint>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "tree/tree_internal.h"

namespace {

using namespace ostrel2;

// Entity expansion nesting allowed while reading values, as in the parser.
constexpr int kMaxEntityDepth = 40;

// Content that may not be changed in place: kept in the node itself or
// owned by the document's dictionary.
bool contentIsShared(const xmlNode *n) noexcept {
    // Compact text is tested first because it counts as shared even when the document has no
    // dictionary. Content that is neither compact nor found in the dictionary is taken for a heap
    // string that xmlRealloc may grow.
    if (isCompactText(n))
        return true;
    xmlDictPtr dict = docDict(n->doc);
    return dict != nullptr && n->content != nullptr && xmlDictOwns(dict, n->content);
}

// Drops a node's content by the string rule; an entity reference only
// forgets what it borrowed from its declaration.
void dropContent(xmlNodePtr n) noexcept {
    // Compact content is part of the node itself, so there is no separate block to release; only
    // the pointer is cleared.
    if (n->type != XML_ENTITY_REF_NODE && !isCompactText(n))
        dictFree(docDict(n->doc), n->content);
    n->content = nullptr;
    // In these node types properties is no attribute list, so it is reset together with the
    // content it went with. Elements are left out because their properties are real attributes.
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
        n->type == XML_PI_NODE || n->type == XML_COMMENT_NODE || n->type == XML_ENTITY_REF_NODE)
        n->properties = nullptr;
}

// Frees the children a text-like node may hold; a reference's children are
// its declaration, which is never freed here.
void dropChildren(xmlNodePtr n) noexcept {
    if (n->type != XML_ENTITY_REF_NODE && n->children != nullptr)
        xmlFreeNodeList(n->children);
    n->children = nullptr;
    n->last = nullptr;
}

// Declared ahead because the functions call each other in a ring: appendValue enters appendSubtree
// or appendReference, and appendReference comes back here for each child of the entity. The depth
// argument grows only in appendReference, so it counts nested entities and not tree levels.
int appendValue(xmlBufPtr buf, const xmlNode *cur, int depth) noexcept;

// The value of an entity reference: the values of the declared entity's
// children. An entity being expanded (a reference to itself) or nesting
// beyond the parser's limit adds nothing.
int appendReference(xmlBufPtr buf, const xmlNode *ref, int depth) noexcept {
    // An undeclared entity is the only source of a -1 result. It reaches the caller when the
    // reference is the node asked about; inside an element or attribute the result is ignored and
    // the reference simply adds no text.
    xmlEntityPtr ent = xmlGetDocEntity(ref->doc, ref->name);
    if (ent == nullptr)
        return -1;
    // Nothing to expand: never touch the flags, which for the predefined
    // entities belong to records shared by every thread.
    if (ent->children == nullptr || ent->etype == XML_INTERNAL_PREDEFINED_ENTITY)
        return 0;
    // With a holding "x&b;" and b holding "y&a;", expanding a marks a, enters b, then meets a
    // again with its mark set and stops, so the value is "xy".
    if (depth >= kMaxEntityDepth || (ent->flags & XML_ENT_EXPANDING) != 0)
        return 0;
    ent->flags |= XML_ENT_EXPANDING;
    for (const xmlNode *c = ent->children; c != nullptr; c = c->next)
        appendValue(buf, c, depth + 1);
    // The mark covers only the expansion in progress. Left set, it would make the second reference
    // in "&a;&a;" add nothing.
    ent->flags &= ~XML_ENT_EXPANDING;
    return 0;
}

// Text of the subtree under top in document order, without recursion over
// depth (only entity references recurse, bounded).
void appendSubtree(xmlBufPtr buf, const xmlNode *top, int depth) noexcept {
    // The walk starts at the first child, so content stored in top itself is not added.
    const xmlNode *cur = top->children;
    while (cur != nullptr) {
        if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE)
            xmlBufCat(buf, cur->content);
        else if (cur->type == XML_ENTITY_REF_NODE)
            appendReference(buf, cur, depth);
        // A reference's children belong to its declaration and were already handled by
        // appendReference. Descending into them would leave the subtree, since their parent links
        // lead to the entity and not back to the reference.
        if (cur->children != nullptr && cur->type != XML_ENTITY_REF_NODE &&
            cur->type != XML_DTD_NODE && cur->children->type != XML_ENTITY_DECL) {
            cur = cur->children;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. Under top, for
        // <b><c>x</c></b><d>y</d>, the walk goes from x up through c and b and then on to d. The
        // test against top comes before its next is looked at, so siblings of top are never read
        // as part of its text.
        while (cur != top && cur != nullptr && cur->next == nullptr)
            cur = cur->parent;
        if (cur == top || cur == nullptr)
            break;
        cur = cur->next;
    }
}

int appendValue(xmlBufPtr buf, const xmlNode *cur, int depth) noexcept {
    switch (cur->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        appendSubtree(buf, cur, depth);
        return 0;
    // Text children are copied directly; references and others go through appendValue at the same
    // depth, since an attribute is not an entity level.
    case XML_ATTRIBUTE_NODE:
        for (const xmlNode *c = cur->children; c != nullptr; c = c->next) {
            if (c->type == XML_TEXT_NODE)
                xmlBufCat(buf, c->content);
            else
                appendValue(buf, c, depth);
        }
        return 0;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        xmlBufCat(buf, cur->content);
        return 0;
    case XML_ENTITY_REF_NODE:
        return appendReference(buf, cur, depth);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        // Comments, processing instructions and the DTD at document level are not part of the
        // document's text, so only these three child types are passed on.
        for (const xmlNode *c = cur->children; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE || c->type == XML_TEXT_NODE ||
                c->type == XML_CDATA_SECTION_NODE)
                appendValue(buf, c, depth);
        }
        return 0;
    // A namespace declaration arrives as an xmlNs behind a node pointer, so it has to be cast
    // before anything but its type is used; its value is the URI.
    case XML_NAMESPACE_DECL:
        xmlBufCat(buf, reinterpret_cast<const xmlNs *>(cur)->href);
        return 0;
    default:
        return 0;
    }
}

// The doubling scheme keeps the many small appends of a tree walk cheap, because the text is not
// reallocated for each piece. A null result must be checked by the caller.
xmlBufPtr newTextBuf(size_t size) noexcept {
    xmlBufPtr buf = xmlBufCreateSize(size);
    if (buf != nullptr)
        xmlBufSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
    return buf;
}

// Renders a node list to a buffer (the body of the two list getters).
bool listToBuf(xmlBufPtr buf, const xmlDoc *doc, const xmlNode *list, int inLine, bool raw,
               int depth) noexcept {
    // Decided once from the first node, as the list is a run of siblings with one parent. It
    // matters only for escaped output, where text in an attribute needs a different encoder from
    // text in an element.
    bool inAttr = list->parent != nullptr && list->parent->type == XML_ATTRIBUTE_NODE;
    for (const xmlNode *node = list; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            // A text node without content is skipped here, so that a null from an encoder further
            // down can be read as a failure.
            if (node->content == nullptr)
                continue;
            if (inLine) {
                xmlBufCat(buf, node->content);
                continue;
            }
            // The encoders return a new string that is freed after it has been copied to the
            // buffer. Raw output takes precedence over the attribute rule.
            xmlChar *esc;
            if (raw)
                esc = xmlEncodeSpecialChars(doc, node->content);
            else if (inAttr)
                esc = xmlEncodeAttributeEntities(const_cast<xmlDocPtr>(doc), node->content);
            else
                esc = xmlEncodeEntitiesReentrant(const_cast<xmlDocPtr>(doc), node->content);
            // Stops the whole rendering, so that listGetString returns null instead of a string
            // with a piece missing.
            if (esc == nullptr)
                return false;
            xmlBufCat(buf, esc);
            xmlFree(esc);
        } else if (node->type == XML_ENTITY_REF_NODE) {
            if (inLine) {
                xmlEntityPtr ent = xmlGetDocEntity(doc, node->name);
                // With no declaration to expand, the text held by the reference node itself stands
                // in for the value.
                if (ent == nullptr) {
                    xmlBufCat(buf, node->content);
                } else if (depth < kMaxEntityDepth && ent->children != nullptr &&
                           ent->etype != XML_INTERNAL_PREDEFINED_ENTITY &&
                           (ent->flags & XML_ENT_EXPANDING) == 0) {
                    ent->flags |= XML_ENT_EXPANDING;
                    // Children are rendered with inLine set, so references nested in them are
                    // expanded too. The mark is cleared before the result is tested; otherwise a
                    // failed rendering would leave the entity looking as if it were still being
                    // expanded.
                    bool ok = listToBuf(buf, doc, ent->children, 1, raw, depth + 1);
                    ent->flags &= ~XML_ENT_EXPANDING;
                    if (!ok)
                        return false;
                }
            } else {
                // When not expanding, the reference is written back in its source form, for
                // example "&name;", which parseValue turns into a reference again.
                xmlBufCat(buf, reinterpret_cast<const xmlChar *>("&"));
                xmlBufCat(buf, node->name);
                xmlBufCat(buf, reinterpret_cast<const xmlChar *>(";"));
            }
        }
    }
    return true;
}

// Returns a string the caller must free with xmlFree. An empty list and a failed rendering both
// give null, so the two cannot be told apart from the result.
xmlChar *listGetString(const xmlDoc *doc, const xmlNode *list, int inLine, bool raw) noexcept {
    if (list == nullptr)
        return nullptr;
    xmlBufPtr buf = newTextBuf(64);
    if (buf == nullptr)
        return nullptr;
    if (!listToBuf(buf, doc, list, inLine, raw, 0)) {
        xmlBufFree(buf);
        return nullptr;
    }
    // Detaching hands the text over to ret, so freeing the buffer afterwards does not touch it.
    xmlChar *ret = xmlBufDetach(buf);
    xmlBufFree(buf);
    return ret;
}

// ---- value strings to node lists ----

// Nesting of entity children built while parsing values; entities nested
// deeper are left for a later expansion.
thread_local int valueParseDepth = 0;

// Links nodes as siblings only. Setting parent and the parent's last pointer is left to whoever
// takes the list, and nothing is freed when a Chain goes out of scope, so each exit must return or
// free head.
struct Chain {
    xmlNodePtr head = nullptr;
    xmlNodePtr last = nullptr;
    void add(xmlNodePtr n) noexcept {
        if (head == nullptr) {
            head = n;
        } else {
            last->next = n;
            n->prev = last;
        }
        last = n;
    }
};

// Moves the buffer's text into a new text node at the end of the chain.
bool flushText(xmlBufPtr buf, const xmlDoc *doc, Chain &chain) noexcept {
    // No text means no node, so two references in a row are not separated by an empty text node.
    if (xmlBufIsEmpty(buf))
        return true;
    xmlNodePtr text = xmlNewText(nullptr);
    if (text == nullptr)
        return false;
    text->doc = const_cast<xmlDocPtr>(doc);
    // The text is handed over without a copy, and the same buffer then collects the text that
    // follows the next reference.
    text->content = xmlBufDetach(buf);
    if (text->content == nullptr) {
        xmlFreeNode(text);
        return false;
    }
    chain.add(text);
    return true;
}

void treeError(const xmlDoc *doc, int code, const char *msg, const char *extra) noexcept {
    __xmlSimpleError(XML_FROM_TREE, code,
                     reinterpret_cast<xmlNodePtr>(const_cast<xmlDocPtr>(doc)), msg, extra);
}

// Reports the text after '&' up to end (NULL: to the NUL); a bounded value
// need not be terminated, so the text is copied before it is formatted.
void reportUnterminated(const xmlDoc *doc, const xmlChar *after, const xmlChar *end) noexcept {
    // The position is compared with end before the byte is read, so a bounded value is never read
    // past its limit.
    int len = 0;
    while ((end == nullptr || after + len < end) && after[len] != 0)
        len++;
    xmlChar *text = xmlStrndup(after, len);
    treeError(doc, XML_TREE_UNTERMINATED_ENTITY, "unterminated entity reference %15s\n",
              text != nullptr ? reinterpret_cast<const char *>(text) : "");
    xmlFree(text);
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; 'f' gives 102 - 97 + 10 = 15.
int hexValue(xmlChar c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Builds the children of a declared entity from its content, once.
void buildEntityChildren(const xmlDoc *doc, xmlEntityPtr ent, const xmlChar *content) noexcept {
    // An entity skipped because of the depth limit is not marked as parsed, so a later call at a
    // smaller depth can still build it. The depth counter is needed because xmlStringGetNodeList
    // leads through parseValue back to this function.
    if ((ent->flags & (XML_ENT_PARSED | XML_ENT_EXPANDING)) != 0 ||
        valueParseDepth >= kMaxEntityDepth)
        return;
    // The mark must be set before parsing, because the content may refer to this same entity;
    // parseValue sees it and leaves that inner reference without children.
    ent->flags |= XML_ENT_EXPANDING;
    valueParseDepth++;
    xmlNodePtr children = xmlStringGetNodeList(doc, content);
    valueParseDepth--;
    ent->owner = 1;
    ent->flags &= ~XML_ENT_EXPANDING;
    // Set even when the parse gave no nodes, so empty or malformed content is not parsed and
    // reported again at every reference.
    ent->flags |= XML_ENT_PARSED;
    ent->children = children;
    xmlNodePtr last = nullptr;
    for (xmlNodePtr c = children; c != nullptr; c = c->next) {
        // The parser returns a list without parents, so each child is tied to the entity here, and
        // the last one is remembered for ent->last.
        c->parent = reinterpret_cast<xmlNodePtr>(ent);
        last = c;
    }
    ent->last = last;
}

// The parser of value strings. limit < 0: up to the NUL. *okOut tells
// whether the whole value was read.
xmlNodePtr parseValue(const xmlDoc *doc, const xmlChar *value, int limit,
                      bool *okOut = nullptr) noexcept {
    // Set to false first, so the early returns for a null value or a missing buffer count as
    // failures.
    if (okOut != nullptr)
        *okOut = false;
    if (value == nullptr)
        return nullptr;
    const bool bounded = limit >= 0;
    const xmlChar *end = bounded ? value + limit : nullptr;
    // The limit is tested before the byte is read, since the byte at end may not be readable. A
    // NUL ends a bounded value early as well.
    auto atEnd = [&](const xmlChar *p) { return (bounded && p >= end) || *p == 0; };

    xmlBufPtr buf = newTextBuf(0);
    if (buf == nullptr)
        return nullptr;
    Chain chain;
    bool failed = false;
    const xmlChar *cur = value;
    // Literal text from run up to cur has not been copied yet. It goes to the buffer at the next
    // '&' or at the end. For "a&lt;b", "a" is copied, "<" is appended, run moves to "b", and the
    // result is one text node "a<b".
    const xmlChar *run = cur;
    while (!atEnd(cur)) {
        if (*cur != '&') {
            cur++;
            continue;
        }
        if (cur > run && xmlBufAdd(buf, run, static_cast<int>(cur - run)) != 0) {
            failed = true;
            break;
        }
        cur++;
        if (atEnd(cur)) {
            reportUnterminated(doc, cur, end);
            failed = true;
            break;
        }
        if (*cur == '#') {
            cur++;
            // Only a small x starts a hexadecimal reference, as in XML. In "&#X41;" the X is taken
            // as a bad decimal digit.
            bool hex = !atEnd(cur) && *cur == 'x';
            if (hex)
                cur++;
            unsigned int val = 0;
            for (;;) {
                if (!atEnd(cur) && *cur == ';') {
                    cur++;
                    break;
                }
                int d = atEnd(cur) ? -1 : (hex ? hexValue(*cur) : (*cur >= '0' && *cur <= '9' ? *cur - '0' : -1));
                if (d < 0) {
                    if (hex)
                        treeError(doc, XML_TREE_INVALID_HEX, "invalid hexadecimal character value\n", nullptr);
                    else
                        treeError(doc, XML_TREE_INVALID_DEC, "invalid decimal character value\n", nullptr);
                    // A bad digit spoils only this reference, not the whole value. The character
                    // is not consumed: after the error in "&#6z;" reading goes on at "z;", which
                    // becomes plain text.
                    val = 0;
                    break;
                }
                // "&#x41;" goes 4, then 4 * 16 + 1 = 65. The clamp below holds val at 0x110000 or
                // less before each step, so the product stays far within 32 bits and a long run of
                // digits cannot wrap round to a valid character.
                val = val * (hex ? 16 : 10) + static_cast<unsigned int>(d);
                if (val > 0x110000)
                    val = 0x110000;  // out of range; stays rejected
                cur++;
            }
            xmlChar bytes[4];
            int n = utf8Encode(val, bytes);
            // When the value has no encoding, no bytes are added and parsing continues behind the
            // reference.
            if (n > 0 && xmlBufAdd(buf, bytes, n) != 0) {
                failed = true;
                break;
            }
            run = cur;
            continue;
        }
        // "&;" has an empty name; it is dropped without an error.
        if (*cur == ';') {
            cur++;
            run = cur;
            continue;
        }
        // Everything up to the semicolon is taken as the name, with no check of its characters.
        const xmlChar *nameStart = cur;
        while (!atEnd(cur) && *cur != ';')
            cur++;
        if (atEnd(cur)) {
            reportUnterminated(doc, nameStart, end);
            failed = true;
            break;
        }
        xmlChar *name = xmlStrndup(nameStart, static_cast<int>(cur - nameStart));
        cur++;
        run = cur;
        if (name == nullptr) {
            treeReportNoMemory("building node list");
            failed = true;
            break;
        }
        xmlEntityPtr ent = xmlGetDocEntity(doc, name);
        // A predefined entity becomes plain text in the current buffer, so it does not split the
        // surrounding text into several nodes.
        if (ent != nullptr && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
            bool ok = xmlBufCat(buf, ent->content) == 0;
            xmlFree(name);
            if (!ok) {
                failed = true;
                break;
            }
            continue;
        }
        // Text collected so far must enter the chain before the reference does, or the two would
        // change places.
        if (!flushText(buf, doc, chain)) {
            xmlFree(name);
            failed = true;
            break;
        }
        // The reference node is made even when ent is null, so an undeclared name survives in the
        // tree.
        xmlNodePtr ref = xmlNewReference(doc, name);
        xmlFree(name);
        if (ref == nullptr) {
            failed = true;
            break;
        }
        chain.add(ref);
        if (ent != nullptr && (ent->flags & XML_ENT_EXPANDING) != 0) {
            // A reference met while its own entity is being expanded is not
            // linked back to it: walkers following children would loop.
            ref->children = nullptr;
            ref->last = nullptr;
        } else if (ent != nullptr) {
            // Children are built when an entity is first referenced, not when it is declared;
            // further references find it marked as parsed and cost nothing.
            buildEntityChildren(doc, ent, ref->content);
        }
    }
    if (!failed) {
        if (cur > run && xmlBufAdd(buf, run, static_cast<int>(cur - run)) != 0)
            failed = true;
        else if (!flushText(buf, doc, chain))
            failed = true;
    }
    xmlBufFree(buf);
    if (okOut != nullptr)
        *okOut = !failed;
    if (failed) {
        // A bounded parse returns what was already in the chain. For "a&b;c&d" with length 7 that
        // is the text "a" and the reference b; "c" was still in the buffer and is lost. An
        // unbounded parse is all or nothing.
        if (bounded)
            return chain.head;
        xmlFreeNodeList(chain.head);
        return nullptr;
    }
    // A bounded value that yields no nodes still gives one empty text node, while an unbounded
    // empty value gives null.
    if (bounded && chain.head == nullptr) {
        xmlNodePtr text = xmlNewText(reinterpret_cast<const xmlChar *>(""));
        if (text != nullptr)
            text->doc = const_cast<xmlDocPtr>(doc);
        return text;
    }
    return chain.head;
}

// Replaces the children of an element, attribute or fragment by the nodes
// parsed from content. The old children go only once the parse succeeded.
void replaceParsedChildren(xmlNodePtr cur, xmlNodePtr list, bool parsedOk) noexcept {
    // The nodes of a partial parse are freed and cur keeps its old children.
    if (!parsedOk) {
        xmlFreeNodeList(list);
        return;
    }
    xmlFreeNodeList(cur->children);
    cur->children = list;
    cur->last = nullptr;
    for (xmlNodePtr c = list; c != nullptr; c = c->next) {
        c->parent = cur;
        cur->last = c;
    }
}

// The content setters: len < 0 takes the whole of content. Markup nodes get
// the parsed children; text-like nodes (a notation only when notationIsText)
// a copy of the text.
void setContent(xmlNodePtr cur, const xmlChar *content, int len, bool notationIsText) {
    if (cur == nullptr)
        return;
    switch (cur->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
        // Stays true when content is null, so that setting null content removes the children and
        // does not count as a failed parse.
        bool ok = true;
        xmlNodePtr list = content != nullptr ? parseValue(cur->doc, content, len, &ok) : nullptr;
        replaceParsedChildren(cur, list, ok);
        return;
    }
    case XML_NOTATION_NODE:
        if (!notationIsText)
            return;
        [[fallthrough]];
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE: {
        xmlChar *copy = nullptr;
        // The copy is made before the old content is released. A failed allocation then leaves the
        // node unchanged, and content may even point into the node's own text. A reference gets no
        // copy, so it ends with neither content nor children.
        if (content != nullptr && cur->type != XML_ENTITY_REF_NODE) {
            copy = len < 0 ? xmlStrdup(content) : xmlStrndup(content, len);
            if (copy == nullptr)
                return;
        }
        dropContent(cur);
        dropChildren(cur);
        cur->content = copy;
        return;
    }
    default:
        return;
    }
}

// Appends len bytes of add to the text a node holds (a heap string grown in
// place, or a new heap string when the content is shared or missing); false
// when growing fails, the content then left exactly as it was.
bool appendBytes(xmlNodePtr node, const xmlChar *add, int len) noexcept {
    if (add == nullptr || len <= 0)
        return true;
    xmlChar *old = node->content;
    const std::size_t size = old != nullptr ? std::strlen(reinterpret_cast<const char *>(old)) : 0;
    const auto extra = static_cast<std::size_t>(len);
    // Keeps the joined length within int, the type in which string lengths are passed around here.
    // Written as a subtraction so that the test itself cannot overflow.
    if (size > static_cast<std::size_t>(INT_MAX) - extra)
        return false;
    const bool shared = old != nullptr && contentIsShared(node);
    // Shared content is copied and not freed, as its storage belongs to the node or the
    // dictionary.
    if (old == nullptr || shared) {
        auto *fresh = static_cast<xmlChar *>(xmlMalloc(size + extra + 1));
        if (fresh == nullptr)
            return false;
        if (size > 0)
            std::memcpy(fresh, old, size);
        std::memcpy(fresh + size, add, extra);
        fresh[size + extra] = 0;
        node->content = fresh;
        // Compact storage is given up, so its leftover bytes must not stay behind as a properties
        // pointer.
        if (shared)
            node->properties = nullptr;
        return true;
    }
    // add may lie inside the content itself; the reallocation can move it.
    const auto oldAddr = reinterpret_cast<std::uintptr_t>(old);
    const auto addAddr = reinterpret_cast<std::uintptr_t>(add);
    // Compared as integers, because ordering pointers into unrelated blocks is not defined. With
    // "abc" at 1000 and add at 1001, offset is 1; if the block moves to 2000, add becomes 2001 and
    // appending 2 bytes gives "abcbc".
    const bool inside = addAddr >= oldAddr && addAddr - oldAddr <= size;
    const std::size_t offset = inside ? addAddr - oldAddr : 0;
    auto *grown = static_cast<xmlChar *>(xmlRealloc(old, size + extra + 1));
    if (grown == nullptr)
        return false;
    if (inside)
        add = grown + offset;
    std::memmove(grown + size, add, extra);
    grown[size + extra] = 0;
    node->content = grown;
    return true;
}

}  // namespace

namespace ostrel2 {

// Builds the joined string in a new block before touching the node, so false means the node is
// unchanged. Since add is copied before the old content goes, it may point into that content.
bool textPrepend(xmlNodePtr node, const xmlChar *add) noexcept {
    const std::size_t extra = add != nullptr ? std::strlen(reinterpret_cast<const char *>(add)) : 0;
    if (extra == 0)
        return true;
    const std::size_t size =
        node->content != nullptr ? std::strlen(reinterpret_cast<const char *>(node->content)) : 0;
    if (size > static_cast<std::size_t>(INT_MAX) - extra)
        return false;
    auto *joined = static_cast<xmlChar *>(xmlMalloc(size + extra + 1));
    if (joined == nullptr)
        return false;
    std::memcpy(joined, add, extra);
    if (size > 0)
        std::memcpy(joined + extra, node->content, size);
    joined[size + extra] = 0;
    dropContent(node);
    node->properties = nullptr;
    node->content = joined;
    return true;
}

// For repeated appends to one node: the caller keeps the text length in *size and the allocated
// bytes, terminator included, in *room, so no strlen is needed. Both must match the node at each
// call, though *size is ignored when there is no content. add must not point into node->content,
// which may move before the copy.
bool textAppendTracked(xmlNodePtr node, int *size, int *room, const xmlChar *add,
                       int len) noexcept {
    if (add == nullptr || len <= 0)
        return true;
    const int have = node->content != nullptr ? *size : 0;
    // The extra 1 leaves space for the terminator, so need below cannot overflow.
    if (have < 0 || have > INT_MAX - 1 - len)
        return false;
    const int need = have + len + 1;
    // Allocates twice the need: 10 bytes present and 5 added need 16 and get 32, so following
    // appends often fit without another allocation. Above INT_MAX / 2 the doubling would overflow,
    // so the size is capped.
    const int grown = need > INT_MAX / 2 ? INT_MAX : need * 2;
    if (node->content == nullptr || contentIsShared(node)) {
        auto *fresh = static_cast<xmlChar *>(xmlMalloc(static_cast<std::size_t>(grown)));
        if (fresh == nullptr)
            return false;
        if (have > 0)
            std::memcpy(fresh, node->content, static_cast<std::size_t>(have));
        // Must come after the copy, because compact text is kept inside the node and clearing
        // these fields can wipe it, and before content is replaced, while the node is still
        // recognisable as compact.
        if (isCompactText(node)) {
            node->properties = nullptr;
            node->nsDef = nullptr;
        }
        node->content = fresh;
        *room = grown;
    } else if (need > *room) {
        auto *bigger = static_cast<xmlChar *>(
            xmlRealloc(node->content, static_cast<std::size_t>(grown)));
        if (bigger == nullptr)
            return false;
        node->content = bigger;
        *room = grown;
    }
    std::memcpy(node->content + have, add, static_cast<std::size_t>(len));
    node->content[have + len] = 0;
    *size = have + len;
    return true;
}

// Returns false only when the text could not be added. Node types that hold no text, and requests
// with nothing to add, count as success.
bool textAppend(xmlNodePtr node, const xmlChar *content, int len) noexcept {
    if (node == nullptr || len <= 0)
        return true;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
        // Read before the insertion, which changes node->last.
        xmlNodePtr last = node->last;
        xmlNodePtr text = xmlNewDocTextLen(node->doc, content, len);
        if (text == nullptr)
            return false;
        xmlNodePtr added = xmlAddChild(node, text);
        if (added == nullptr) {
            xmlFreeNode(text);
            return false;
        }
        // xmlAddChild may merge the text into its neighbour itself and return that node instead.
        // If text was linked as a separate node, the merge is tried here; a neighbour that is not
        // text comes back unchanged from xmlTextMerge, so only a failed append gives false.
        if (added == text && last != nullptr && last->next == text)
            return xmlTextMerge(last, text) != nullptr;
        return true;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_NOTATION_NODE: {
        if (content == nullptr)
            return true;
        if (node->type == XML_ENTITY_REF_NODE) {
            // The content is the declaration's: never extended in place.
            return true;
        }
        return appendBytes(node, content, len);
    }
    default:
        return true;
    }
}

xmlChar *attrValueString(const xmlNode *node) noexcept {
    if (node == nullptr)
        return nullptr;
    if (node->type == XML_ATTRIBUTE_DECL)
        return xmlStrdup(reinterpret_cast<const xmlAttribute *>(node)->defaultValue);
    if (node->type != XML_ATTRIBUTE_NODE)
        return nullptr;
    const xmlNode *c = node->children;
    // The usual attribute has a single text child, which can be copied without building a buffer.
    if (c != nullptr && c->next == nullptr &&
        (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
        return xmlStrdup(c->content != nullptr ? c->content : reinterpret_cast<const xmlChar *>(""));
    xmlChar *ret = nullptr;
    if (c != nullptr)
        ret = xmlNodeListGetString(node->doc, c, 1);
    // An attribute without children has the value "", not null, so callers can tell it from a
    // missing attribute.
    if (ret == nullptr)
        ret = xmlStrdup(reinterpret_cast<const xmlChar *>(""));
    return ret;
}

}  // namespace ostrel2

extern "C" {

int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode *cur) {
    if (buf == nullptr || cur == nullptr)
        return -1;
    return appendValue(buf, cur, 0);
}

// The caller must free the result with xmlFree. Simple nodes are copied directly, with missing
// content giving null; containers and references leave the switch to be collected in a buffer.
xmlChar *xmlNodeGetContent(const xmlNode *cur) {
    if (cur == nullptr)
        return nullptr;
    switch (cur->type) {
    case XML_ATTRIBUTE_NODE:
        return attrValueString(cur);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return cur->content != nullptr ? xmlStrdup(cur->content) : nullptr;
    case XML_NAMESPACE_DECL:
        return xmlStrdup(reinterpret_cast<const xmlNs *>(cur)->href);
    case XML_ENTITY_REF_NODE:
        // Checked up front so an undeclared entity gives null, since the result of appendValue
        // below is not looked at.
        if (xmlGetDocEntity(cur->doc, cur->name) == nullptr)
            return nullptr;
        break;
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        break;
    default:
        return nullptr;
    }
    xmlBufPtr buf = newTextBuf(64);
    if (buf == nullptr)
        return nullptr;
    appendValue(buf, cur, 0);
    xmlChar *ret = xmlBufDetach(buf);
    xmlBufFree(buf);
    return ret;
}

int xmlNodeBufGetContent(xmlBufferPtr buffer, const xmlNode *cur) {
    if (buffer == nullptr || cur == nullptr)
        return -1;
    xmlBufPtr buf = xmlBufFromBuffer(buffer);
    if (buf == nullptr)
        return -1;
    int ret = xmlBufGetNodeContent(buf, cur);
    // The conversion back stands first in the condition, so the caller's buffer is restored even
    // when reading the content failed.
    if (xmlBufBackToBuffer(buf) == nullptr || ret < 0)
        return -1;
    return 0;
}

xmlChar *xmlNodeListGetString(xmlDocPtr doc, const xmlNode *list, int inLine) {
    return listGetString(doc, list, inLine, false);
}

xmlChar *xmlNodeListGetRawString(const xmlDoc *doc, const xmlNode *list, int inLine) {
    return listGetString(doc, list, inLine, true);
}

xmlNodePtr xmlStringGetNodeList(const xmlDoc *doc, const xmlChar *value) {
    return parseValue(doc, value, -1);
}

// A negative length is turned into 0, because parseValue would take it as "up to the NUL". The
// result is then an empty text node.
xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *doc, const xmlChar *value, int len) {
    if (value == nullptr)
        return nullptr;
    return parseValue(doc, value, len < 0 ? 0 : len);
}

void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content) {
    setContent(cur, content, -1, false);
}

void xmlNodeSetContentLen(xmlNodePtr cur, const xmlChar *content, int len) {
    // Only this setter takes a notation for a text-like node.
    setContent(cur, content, len < 0 ? 0 : len, true);
}

// Unlike the setters, the appenders do not parse entities: adding "&lt;" to an element appends
// those four characters literally.
void xmlNodeAddContentLen(xmlNodePtr cur, const xmlChar *content, int len) {
    if (cur == nullptr || len <= 0)
        return;
    textAppend(cur, content, len);
}

void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content) {
    if (cur == nullptr || content == nullptr)
        return;
    int len = xmlStrlen(content);
    if (len > 0)
        textAppend(cur, content, len);
}

int xmlTextConcat(xmlNodePtr node, const xmlChar *content, int len) {
    if (node == nullptr)
        return -1;
    if (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE &&
        node->type != XML_PI_NODE && node->type != XML_COMMENT_NODE)
        return -1;
    if (len < 0)
        return -1;
    // A failed growth leaves the content as it was and says so.
    if (!appendBytes(node, content, len))
        return -1;
    // Adding nothing to a node that has no content also gives -1, because there is still no text
    // to speak of.
    return node->content == nullptr ? -1 : 0;
}

// After a successful merge second has been freed and must not be used. If the two cannot be
// merged, first is returned and second stays alive, so the result alone does not show whether a
// merge took place.
xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second) {
    if (first == nullptr)
        return second;
    // Names are compared as pointers, so text nodes carrying different name constants are kept
    // apart.
    if (second == nullptr || first->type != XML_TEXT_NODE || second->type != XML_TEXT_NODE ||
        first->name != second->name)
        return first;
    int len = xmlStrlen(second->content);
    // A failed append keeps both nodes as they were: no text is lost.
    if (len > 0 && !textAppend(first, second->content, len))
        return nullptr;
    xmlUnlinkNode(second);
    xmlFreeNode(second);
    return first;
}

void xmlNodeSetName(xmlNodePtr cur, const xmlChar *name) {
    if (cur == nullptr || name == nullptr)
        return;
    switch (cur->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_NOTATION_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_NAMESPACE_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return;
    default:
        break;
    }
    xmlDictPtr dict = docDict(cur->doc);
    // The new name is obtained before the old one is released, so a failure keeps the old name and
    // name may be the node's current one. It comes from the dictionary when the document has one,
    // matching how dictFree is called.
    const xmlChar *copy = dict != nullptr ? xmlDictLookup(dict, name, -1) : xmlStrdup(name);
    if (copy == nullptr)
        return;
    dictFree(dict, cur->name);
    cur->name = copy;
}

int xmlNodeIsText(const xmlNode *node) {
    return node != nullptr && node->type == XML_TEXT_NODE ? 1 : 0;
}

// Missing or empty content counts as blank, but a null node or another node type does not. Only
// the four XML white space characters are accepted; a no-break space makes the text non-blank.
int xmlIsBlankNode(const xmlNode *node) {
    if (node == nullptr ||
        (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE))
        return 0;
    if (node->content == nullptr)
        return 1;
    for (const xmlChar *p = node->content; *p != 0; p++) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return 0;
    }
    return 1;
}

}  // extern "C"
