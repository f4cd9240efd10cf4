// Content-model particles: construction, copies, frees and the bounded text
// form used in messages. Nothing here recurses, so models nested as deeply as
// memory allows are handled.
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "tree/tree_internal.h"
#include "tree/valid_internal.h"

namespace {

using ostrel2::validMemory;
using ostrel2::validRaise;
using ostrel2::rawValue;
using ostrel2::isContentGroup;
using ostrel2::occurrenceSuffix;

// A growable stack over the allocator hooks; push reports failure.
template <class T>
class Stack {
public:
    // Copying is deleted because the destructor frees items_, and a second owner of the same array
    // would free it twice.
    Stack() = default;
    ~Stack() {
        if (items_ != nullptr) xmlFree(items_);
    }
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;

    // T must be plain data: growing moves the items as raw bytes through xmlRealloc, and a new
    // item is assigned into memory where no constructor has run. v must not refer to an item of
    // this same stack, since growing may release the old array before v is read.
    bool push(const T &v) {
        if (count_ == capacity_) {
            size_t cap = capacity_ == 0 ? 16 : capacity_ * 2;
            // Capacity runs 16, 32, 64 and so on, and this test keeps the byte count below from
            // wrapping around. On either failure the old array and count stay as they were, so the
            // items remain usable and the destructor still frees them.
            if (cap > SIZE_MAX / sizeof(T)) return false;
            void *p = xmlRealloc(items_, cap * sizeof(T));
            if (p == nullptr) return false;
            items_ = static_cast<T *>(p);
            capacity_ = cap;
        }
        items_[count_++] = v;
        return true;
    }
    bool empty() const { return count_ == 0; }
    // The reference points into the array and goes stale at the next push that grows it. Both top
    // and pop need a non-empty stack, as neither checks.
    T &top() { return items_[count_ - 1]; }
    void pop() { count_--; }

private:
    T *items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// Relies on the particle types being numbered without gaps from PCDATA to OR. The value is tested
// as an int so that a corrupted type can be examined too.
bool validType(int t) { return t >= XML_ELEMENT_CONTENT_PCDATA && t <= XML_ELEMENT_CONTENT_OR; }
bool validType(xmlElementContentType t) { return validType(rawValue(t)); }

void reportBadType() {
    validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, nullptr, nullptr,
               0, "Internal: ELEMENT content corrupted invalid type\n");
}

// One particle copied from src for doc (names interned or copied); no links.
xmlElementContentPtr copyOne(xmlDictPtr dict, const xmlElementContent *src) {
    auto *c = static_cast<xmlElementContentPtr>(xmlMalloc(sizeof(xmlElementContent)));
    if (c == nullptr) return nullptr;
    // Zeroing leaves c1, c2 and parent null, so a copy whose children are not attached yet is
    // already a well-formed leaf.
    memset(c, 0, sizeof(*c));
    c->type = src->type;
    c->ocur = src->ocur;
    if (src->name != nullptr) {
        c->name = ostrel2::dictCopy(dict, src->name);
        if (c->name == nullptr) {
            xmlFree(c);
            return nullptr;
        }
    }
    if (src->prefix != nullptr) {
        c->prefix = ostrel2::dictCopy(dict, src->prefix);
        if (c->prefix == nullptr) {
            ostrel2::dictFree(dict, c->name);
            xmlFree(c);
            return nullptr;
        }
    }
    return c;
}

// ---- Bounded text --------------------------------------------------------------

// Appends to a NUL-terminated buffer of a fixed size, checking the real room
// before every write: nothing is written that would not fit with its NUL.
class Bounded {
public:
    // size must be positive, which the caller checks before the cast. Text already in the buffer
    // is kept and appended to. When no NUL is found within size, len_ equals size_, room() is 0
    // and each put is refused.
    Bounded(char *buf, int size) : buf_(buf), size_(static_cast<size_t>(size)) {
        len_ = strnlen(buf, size_);
    }
    // Bytes still free, counting the one the NUL needs.
    size_t room() const { return len_ < size_ ? size_ - len_ : 0; }
    bool put(const char *s) { return put(s, strlen(s)); }
    bool put(const char *s, size_t n) {
        // Equality is refused as well because the NUL needs a byte: with a room of 5, at most 4
        // characters are taken. A refused string is left out whole, not cut.
        if (n >= room()) return false;
        memcpy(buf_ + len_, s, n);
        len_ += n;
        buf_[len_] = 0;
        return true;
    }
    bool endsWithDot() const { return len_ > 0 && buf_[len_ - 1] == '.'; }
    // The truncation mark, unless there is no room for it or one is there.
    void dots() {
        // The mark is four characters plus the NUL, hence 5. The dot test keeps enclosing groups,
        // which run out of room in their turn as the stack unwinds, from adding a mark each.
        if (room() >= 5 && !endsWithDot()) put(" ...");
    }

private:
    char *buf_;
    size_t size_;
    size_t len_;
};

struct Frame {
    const xmlElementContent *content;
    bool englob;
    int stage;  // 0 start, 1 after the first child, 2 close
};

}  // namespace

extern "C" {

xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc, const xmlChar *name,
                                             xmlElementContentType type) {
    switch (rawValue(type)) {
        case XML_ELEMENT_CONTENT_ELEMENT:
            // A name that does not suit the type is reported, yet the particle is still built and
            // returned. Only an unknown type makes this switch return null.
            if (name == nullptr)
                validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr,
                           nullptr, nullptr, 0, "xmlNewElementContent : name == NULL !\n");
            break;
        case XML_ELEMENT_CONTENT_PCDATA:
        case XML_ELEMENT_CONTENT_SEQ:
        case XML_ELEMENT_CONTENT_OR:
            if (name != nullptr)
                validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr,
                           nullptr, nullptr, 0, "xmlNewElementContent : name != NULL !\n");
            break;
        default:
            reportBadType();
            return nullptr;
    }
    auto *ret = static_cast<xmlElementContentPtr>(xmlMalloc(sizeof(xmlElementContent)));
    if (ret == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    memset(ret, 0, sizeof(*ret));
    ret->type = type;
    ret->ocur = XML_ELEMENT_CONTENT_ONCE;
    if (name != nullptr) {
        xmlDictPtr dict = ostrel2::docDict(doc);
        int plen = 0;
        // For "svg:rect" this yields "rect" with plen 3, so the prefix is the first three bytes of
        // name. A null result means there is nothing to split, and the whole name becomes the
        // local name.
        const xmlChar *local = xmlSplitQName3(name, &plen);
        if (local != nullptr) {
            ret->prefix = dict != nullptr ? xmlDictLookup(dict, name, plen)
                                          : xmlStrndup(name, plen);
            ret->name = ostrel2::dictCopy(dict, local);
            if (ret->prefix == nullptr) {
                // ret has no children and a valid type at this point, so the ordinary free
                // function can release whichever of the two strings was obtained.
                xmlFreeDocElementContent(doc, ret);
                validMemory(nullptr, "malloc failed");
                return nullptr;
            }
        } else {
            ret->name = ostrel2::dictCopy(dict, name);
        }
        if (ret->name == nullptr) {
            xmlFreeDocElementContent(doc, ret);
            validMemory(nullptr, "malloc failed");
            return nullptr;
        }
    }
    return ret;
}

xmlElementContentPtr xmlNewElementContent(const xmlChar *name, xmlElementContentType type) {
    return xmlNewDocElementContent(nullptr, name, type);
}

xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur) {
    if (cur == nullptr) return nullptr;
    xmlDictPtr dict = ostrel2::docDict(doc);
    struct Pending {
        const xmlElementContent *src;
        xmlElementContentPtr parent;  // the copy to hang the new one on
        bool second;                  // as its second child
    };
    xmlElementContentPtr root = copyOne(dict, cur);
    if (root == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    Stack<Pending> todo;
    bool ok = true;
    // The second child is pushed first so that the first child is popped and copied first. The
    // root copy keeps a null parent even when cur sits inside a larger model.
    if (cur->c2 != nullptr) ok = todo.push({cur->c2, root, true});
    if (ok && cur->c1 != nullptr) ok = todo.push({cur->c1, root, false});
    while (ok && !todo.empty()) {
        // Taken by value, because the pushes further down reuse the slot that pop gives up.
        Pending p = todo.top();
        todo.pop();
        xmlElementContentPtr c = copyOne(dict, p.src);
        if (c == nullptr) {
            ok = false;
            break;
        }
        c->parent = p.parent;
        if (p.second) p.parent->c2 = c;
        else p.parent->c1 = c;
        if (p.src->c2 != nullptr && !todo.push({p.src->c2, c, true})) ok = false;
        if (ok && p.src->c1 != nullptr && !todo.push({p.src->c1, c, false})) ok = false;
    }
    // On failure the part already copied is returned.
    if (!ok) validMemory(nullptr, "malloc failed");
    return root;
}

xmlElementContentPtr xmlCopyElementContent(xmlElementContentPtr cur) {
    return xmlCopyDocElementContent(nullptr, cur);
}

void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur) {
    if (cur == nullptr) return;
    xmlDictPtr dict = ostrel2::docDict(doc);
    // Counts the levels below the starting particle. Moving from a first child to its sibling
    // leaves it unchanged, and climbing lowers it by one. For a sequence of a and b, a is freed at
    // depth 1, b at depth 1, then the sequence at 0.
    size_t depth = 0;
    while (true) {
        // Down to a leaf; the parent links are set on the way, so a model
        // whose links were never filled in is still freed whole.
        while (cur->c1 != nullptr || cur->c2 != nullptr) {
            xmlElementContentPtr child = cur->c1 != nullptr ? cur->c1 : cur->c2;
            child->parent = cur;
            cur = child;
            depth++;
        }
        if (!validType(cur->type)) {
            reportBadType();
            return;
        }
        ostrel2::dictFree(dict, cur->name);
        ostrel2::dictFree(dict, cur->prefix);
        xmlElementContentPtr parent = cur->parent;
        // Depth is tested before the parent link is used. The starting particle may belong to a
        // larger model, or carry the marker value that xmlAddElementDecl stores in parent, so its
        // link must not be followed.
        if (depth == 0 || parent == nullptr) {
            xmlFree(cur);
            return;
        }
        // The freed child is detached from its parent, so that when the walk returns there the
        // parent looks like a leaf and is freed in turn.
        if (cur == parent->c1) parent->c1 = nullptr;
        else parent->c2 = nullptr;
        xmlFree(cur);
        if (parent->c2 != nullptr) {
            parent->c2->parent = parent;
            cur = parent->c2;
        } else {
            cur = parent;
            depth--;
        }
    }
}

void xmlFreeElementContent(xmlElementContentPtr cur) { xmlFreeDocElementContent(nullptr, cur); }

void xmlSnprintfElementContent(char *buf, int size, xmlElementContentPtr content, int englob) {
    if (buf == nullptr || size <= 0 || content == nullptr) return;
    Bounded out(buf, size);
    Stack<Frame> frames;
    if (!frames.push({content, englob != 0, 0})) return;
    while (!frames.empty()) {
        Frame &f = frames.top();
        const xmlElementContent *c = f.content;
        if (f.stage == 0) {
            // Each particle starts with at least 50 bytes free, which covers the short fixed
            // strings. Names have no fixed length and get their own test below.
            if (out.room() < 50) {
                out.dots();
                frames.pop();
                continue;
            }
            if (f.englob) out.put("(");
            if (rawValue(c->type) == XML_ELEMENT_CONTENT_PCDATA) {
                out.put("#PCDATA");
                f.stage = 2;
            } else if (rawValue(c->type) == XML_ELEMENT_CONTENT_ELEMENT) {
                size_t nlen = c->name != nullptr ? strlen(reinterpret_cast<const char *>(c->name)) : 0;
                // The margin leaves at least 10 bytes after the name for closing marks or a
                // truncation mark. An unprefixed name of 45 characters needs 54, so it is written
                // with 55 bytes free and replaced by the mark with 54.
                size_t need = c->prefix != nullptr
                                  ? nlen + strlen(reinterpret_cast<const char *>(c->prefix)) + 10
                                  : nlen + 9;
                if (out.room() <= need) {
                    out.dots();
                    frames.pop();
                    continue;
                }
                if (c->prefix != nullptr) {
                    out.put(reinterpret_cast<const char *>(c->prefix));
                    out.put(":");
                }
                if (c->name != nullptr) out.put(reinterpret_cast<const char *>(c->name));
                f.stage = 2;
            } else if (isContentGroup(c)) {
                // The stage is stored before the push, because push may move the array and leave f
                // dangling. The pointer c is a separate copy and stays usable.
                f.stage = 1;
                if (c->c1 != nullptr) {
                    const xmlElementContent *c1 = c->c1;
                    if (!frames.push({c1, isContentGroup(c1), 0})) return;
                }
            } else {
                f.stage = 2;
            }
            continue;
        }
        if (f.stage == 1) {
            if (out.room() < 50) {
                out.dots();
                frames.pop();
                continue;
            }
            out.put(rawValue(c->type) == XML_ELEMENT_CONTENT_SEQ ? " , " : " | ");
            f.stage = 2;
            const xmlElementContent *c2 = c->c2;
            if (c2 != nullptr) {
                // A group of the same kind repeated once is written flat.
                int t2 = rawValue(c2->type);
                // A sequence of a and a nested once-only sequence of b and c prints as "a , b ,
                // c", while a nested choice gives "a , (b | c)". A single element needs no
                // parentheses, whatever its occurrence.
                bool flat = t2 == XML_ELEMENT_CONTENT_ELEMENT ||
                            (rawValue(c2->ocur) == XML_ELEMENT_CONTENT_ONCE &&
                             !(rawValue(c->type) == XML_ELEMENT_CONTENT_SEQ
                                   ? t2 == XML_ELEMENT_CONTENT_OR
                                   : t2 == XML_ELEMENT_CONTENT_SEQ));
                if (!frames.push({c2, !flat, 0})) return;
            }
            continue;
        }
        // Closing.
        if (out.room() > 2) {
            if (f.englob) out.put(")");
            out.put(occurrenceSuffix(c));
        }
        frames.pop();
    }
}

// Leaves the buffer untouched: it comes without a size, so there is no limit to check writes
// against. xmlSnprintfElementContent is the variant that produces text.
void xmlSprintfElementContent(char *buf, xmlElementContentPtr content, int englob) {
    (void)buf;
    (void)content;
    (void)englob;
}

}  // extern "C"
