// ATTLIST and ELEMENT declarations: attribute types, enumerations and
// defaults (with the defaulted-attributes and attribute-types tables the
// start tags consult), and content models built as particle trees.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/name_index_internal.h"
#include "parser/dtd_internal.h"
#include <ostrel2/valid.h>
#include "parser/grammar_internal.h"
#include "valid/validate_internal.h"

using namespace ostrel2::grammar;
using ostrel2::parser::isHalted;

namespace {

// Handlers are called only when one is installed and events have not been switched off; callers
// still check the single callback they need, since a handler may leave it null.
bool saxOn(const xmlParserCtxt *ctxt) { return ctxt->sax != nullptr && !ctxt->disableSAX; }

// The limit bounds the recursion of childrenWorker. The outermost group has depth 1, so by default
// 128 nested groups are accepted and the 129th is refused.
int maxModelDepth(const xmlParserCtxt *ctxt) {
    return (ctxt->options & XML_PARSE_HUGE) ? 2048 : 128;
}

// Plain walk over the list; an empty list contains nothing. EnumValues uses it both for short
// lists and as the answer when its table cannot be used.
bool enumHas(const xmlEnumeration *list, const xmlChar *name) {
    for (; list != nullptr; list = list->next)
        if (xmlStrEqual(list->name, name)) return true;
    return false;
}

// The values of one enumeration being read, for the duplicate check: a
// scan while the list is short, a hash table over the cells' names past
// kNameIndexLinearLimit of them, so that a list of n values costs linear
// time. The table follows the list: cells appended since the last lookup
// are taken in first. Should the table fail to grow, the scan takes over.
class EnumValues {
public:
    // Must be asked before the cell for name is appended, and must be given the same list on every
    // call: last_ and the slots point into its cells, which therefore have to outlive the lookups.
    bool contains(const xmlEnumeration *list, const xmlChar *name) {
        // Below the limit no table is built at all. The first lookup at or past it finds last_
        // null and so loads the list from its head; later ones load just the cells added since.
        if (count_ < ostrel2::kNameIndexLinearLimit || !table_.ok()) return enumHas(list, name);
        for (const xmlEnumeration *c = last_ != nullptr ? last_->next : list; c != nullptr;
             c = c->next) {
            const size_t h = hash(c->name);
            bool added = false;
            // A slot matches on the full hash first, so strings are compared only when the hashes
            // agree.
            Slot *slot = table_.place(
                h, [&](const Slot &s) { return s.hash == h && xmlStrEqual(s.name, c->name); },
                &added);
            // last_ still names the last cell that went in, so this lookup scans the list and a
            // later one can resume from the cell that failed.
            if (slot == nullptr) return enumHas(list, name);
            if (added) *slot = Slot{c->name, h};
            // Moves on one cell at a time, so the table and last_ agree even if the next cell
            // fails.
            last_ = c;
        }
        // At this point every cell of the list is in the table, so a miss means the name is new.
        const size_t h = hash(name);
        return table_.find(h, [&](const Slot &s) {
                   return s.hash == h && xmlStrEqual(s.name, name);
               }) != nullptr;
    }
    // Called after each cell appended to the list.
    void appended() { count_++; }

private:
    // The name is borrowed from the enumeration cell, not from the token being checked, which the
    // caller may free right after the check.
    struct Slot {
        const xmlChar *name;  // nullptr: empty
        size_t hash;
    };
    // What the open table needs to know about a slot. A null name marks a free one, so the hash
    // value 0 stays usable for a real name.
    struct Traits {
        using Slot = EnumValues::Slot;
        static Slot emptySlot() { return Slot{nullptr, 0}; }
        static bool isEmpty(const Slot &s) { return s.name == nullptr; }
        static size_t hashOf(const Slot &s) { return s.hash; }
    };
    // Each byte is xored in and then multiplied, so the order of characters matters. The last step
    // folds high bits into the low ones, and a null name hashes like an empty one.
    static size_t hash(const xmlChar *name) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (; name != nullptr && *name != 0; name++) h = (h ^ *name) * 0x100000001B3ull;
        return static_cast<size_t>(h ^ (h >> 31));
    }

    ostrel2::OpenTable<Traits> table_;
    // Stays null until the table has taken its first cell.
    const xmlEnumeration *last_ = nullptr;  // the last cell in the table
    int count_ = 0;
};

// Appends a cell; false (and the list freed) on allocation failure.
bool enumAppend(xmlParserCtxt *ctxt, xmlEnumeration **list, xmlEnumeration **last,
                const xmlChar *name) {
    // The caller holds both ends of the list, so appending never walks it. An empty list is
    // recognised by a null last, and then the new cell becomes the head as well.
    xmlEnumeration *cell = xmlCreateEnumeration(name);
    if (cell == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        // The list is gone after this, while last still points at a freed cell. A caller must
        // therefore return at once, and must not free the list again.
        xmlFreeEnumeration(*list);
        *list = nullptr;
        return false;
    }
    if (*last == nullptr)
        *list = cell;
    else
        (*last)->next = cell;
    *last = cell;
    return true;
}

// Splits a name at its first colon (none at either end) into interned
// parts; the prefix is NULL without one. False on a dictionary failure.
bool splitInterned(xmlParserCtxt *ctxt, const xmlChar *name, const xmlChar **local,
                   const xmlChar **prefix) {
    // Only the first colon counts: "a:b:c" gives the prefix "a" and the local part "b:c". Names
    // such as ":a" and "a:" are kept whole as the local part, with no prefix.
    const xmlChar *colon = xmlStrchr(name, ':');
    *prefix = nullptr;
    if (colon != nullptr && colon != name && colon[1] != 0) {
        *prefix = xmlDictLookup(ctxt->dict, name, static_cast<int>(colon - name));
        *local = xmlDictLookup(ctxt->dict, colon + 1, -1);
        // Either lookup may have failed, so on false the outputs can be half filled and must not
        // be used.
        return *prefix != nullptr && *local != nullptr;
    }
    *local = xmlDictLookup(ctxt->dict, name, -1);
    return *local != nullptr;
}

// Reports the allocation failure itself, so callers just release what they hold and return. The
// particle is made for ctxt->myDoc, the same document that freeParticles passes when it frees the
// tree.
xmlElementContent *newParticle(xmlParserCtxt *ctxt, const xmlChar *name,
                               xmlElementContentType type) {
    xmlElementContent *ret = xmlNewDocElementContent(ctxt->myDoc, name, type);
    if (ret == nullptr) xmlErrMemory(ctxt, nullptr);
    return ret;
}

// Frees a whole tree from its root. Error paths also hand it null for a tree that was not built
// yet.
void freeParticles(xmlParserCtxt *ctxt, xmlElementContent *tree) {
    xmlFreeDocElementContent(ctxt->myDoc, tree);
}

// True for the marks that let a particle match nothing. "+" is not one of them, so flattenChoices
// leaves the a+ in (a+|b)* as it is.
bool optionalOrAny(const xmlElementContent *c) {
    return c != nullptr &&
           (c->ocur == XML_ELEMENT_CONTENT_OPT || c->ocur == XML_ELEMENT_CONTENT_MULT);
}

// Makes the operands of a chain of choices occur once; true when any did
// not already.
bool flattenChoices(xmlElementContent *n) {
    bool changed = false;
    while (n != nullptr && n->type == XML_ELEMENT_CONTENT_OR) {
        if (optionalOrAny(n->c1)) {
            n->c1->ocur = XML_ELEMENT_CONTENT_ONCE;
            changed = true;
        }
        if (optionalOrAny(n->c2)) {
            n->c2->ocur = XML_ELEMENT_CONTENT_ONCE;
            changed = true;
        }
        n = n->c2;
    }
    return changed;
}

// Reads the occurrence suffix of an element particle.
void readSuffix(xmlParserCtxt *ctxt, xmlElementContent *item) {
    switch (cur(ctxt)) {
    case '?':
        item->ocur = XML_ELEMENT_CONTENT_OPT;
        xmlNextChar(ctxt);
        break;
    case '*':
        item->ocur = XML_ELEMENT_CONTENT_MULT;
        xmlNextChar(ctxt);
        break;
    case '+':
        item->ocur = XML_ELEMENT_CONTENT_PLUS;
        xmlNextChar(ctxt);
        break;
    default:
        break;
    }
}

xmlElementContent *childrenWorker(xmlParserCtxt *ctxt, int inputid, int depth);

// One item of a children group: a nested group or a name with its suffix.
xmlElementContent *childItem(xmlParserCtxt *ctxt, int depth) {
    if (cur(ctxt) == '(') {
        // Taken while the cursor is still on the parenthesis, so the group can later check that
        // its closing one comes from the same input.
        const int id = ctxt->input->id;
        xmlNextChar(ctxt);
        skipBlanks(ctxt);
        // The nested call reads the closing parenthesis and the group's suffix too, so readSuffix
        // is needed only for plain names.
        xmlElementContent *ret = childrenWorker(ctxt, id, depth + 1);
        if (ret != nullptr) skipBlanks(ctxt);
        return ret;
    }
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ELEMCONTENT_NOT_STARTED, nullptr);
        return nullptr;
    }
    ostrel2::dtd::checkDeclaredQName(ctxt, name);
    xmlElementContent *ret = newParticle(ctxt, name, XML_ELEMENT_CONTENT_ELEMENT);
    if (ret == nullptr) return nullptr;
    grow(ctxt);
    readSuffix(ctxt, ret);
    return ret;
}

// Builds a chain leaning to the right: for (a,b,c) the root is a sequence with a in c1 and a
// second sequence in c2, which holds b and c. A group of one item gets no operator node, and the
// item itself is returned. The cursor is past the opening parenthesis on entry and past the
// closing one and its suffix on return; null means an error was reported or the parser halted,
// with nothing left to free.
xmlElementContent *childrenWorker(xmlParserCtxt *ctxt, int inputid, int depth) {
    if (depth > maxModelDepth(ctxt)) {
        ostrel2::parser::reportFatalInt(
            ctxt, XML_ERR_ELEMCONTENT_NOT_FINISHED,
            "xmlParseElementChildrenContentDecl : depth %d too deep, use XML_PARSE_HUGE\n", depth);
        return nullptr;
    }
    skipBlanks(ctxt);
    grow(ctxt);
    // The most recent item is held back in last until it is known whether a separator follows:
    // before one it becomes the c1 of a new operator, before the closing parenthesis the c2 of the
    // final one.
    xmlElementContent *last = childItem(ctxt, depth);
    if (last == nullptr) return nullptr;
    xmlElementContent *root = nullptr;  // the first operator node
    xmlElementContent *op = nullptr;    // the last operator node
    int sep = 0;
    // root and last are freed separately, so last must never be reachable from root when this
    // runs. Either may be null.
    auto fail = [&]() -> xmlElementContent * {
        freeParticles(ctxt, root);
        freeParticles(ctxt, last);
        return nullptr;
    };
    skipBlanks(ctxt);
    grow(ctxt);
    while (cur(ctxt) != ')') {
        // A halted parser may never present a closing parenthesis, so the loop has to test for it
        // on each turn.
        if (isHalted(ctxt)) return fail();
        const int c = cur(ctxt);
        if (c != ',' && c != '|') {
            ostrel2::parser::reportFatal(ctxt, XML_ERR_ELEMCONTENT_NOT_FINISHED, nullptr);
            return fail();
        }
        // The first separator settles the kind of the whole group. In (a,b|c) the comma is stored,
        // and the bar then ends the parse with an error; mixing needs inner parentheses, as in
        // (a,(b|c)).
        if (sep == 0) {
            sep = c;
        } else if (c != sep) {
            ostrel2::parser::reportFatalInt(
                ctxt, XML_ERR_SEPARATOR_REQUIRED,
                "xmlParseElementChildrenContentDecl : '%c' expected\n", sep);
            return fail();
        }
        xmlElementContent *n = newParticle(
            ctxt, nullptr, sep == ',' ? XML_ELEMENT_CONTENT_SEQ : XML_ELEMENT_CONTENT_OR);
        // last is not linked into the chain yet here, so fail() frees it on its own.
        if (n == nullptr) return fail();
        n->c1 = last;
        last->parent = n;
        if (op == nullptr) {
            // The first operator stays the root for good; each later one hangs from the c2 of the
            // one before.
            root = n;
        } else {
            op->c2 = n;
            n->parent = op;
        }
        op = n;
        // The item now belongs to n. Were last left set, a failure in the next childItem would
        // free it twice.
        last = nullptr;
        xmlNextChar(ctxt);
        skipBlanks(ctxt);
        grow(ctxt);
        last = childItem(ctxt, depth);
        if (last == nullptr) return fail();
        skipBlanks(ctxt);
        grow(ctxt);
    }
    // At least one separator was seen, so the last operator still lacks its right side.
    if (op != nullptr) {
        op->c2 = last;
        last->parent = op;
    } else {
        root = last;
    }
    // Ownership has passed to root.
    last = nullptr;
    // The mismatch is reported but the group is still finished, so the cursor moves past the
    // parenthesis either way.
    if (ctxt->input->id != inputid)
        ostrel2::parser::reportEntityBoundary(ctxt, inputid, true,
                                                 "Element content declaration doesn't start and stop in the same entity\n");
    xmlNextChar(ctxt);

    // The group's own suffix; a repeated choice makes the optional and
    // repeated marks of its operands redundant.
    switch (cur(ctxt)) {
    case '?':
        // root can already carry a mark when the group holds a single item. In (a+)? the root is a
        // itself, marked "+", and optional plus repeated gives "*".
        root->ocur = (root->ocur == XML_ELEMENT_CONTENT_MULT ||
                      root->ocur == XML_ELEMENT_CONTENT_PLUS)
                         ? XML_ELEMENT_CONTENT_MULT
                         : XML_ELEMENT_CONTENT_OPT;
        xmlNextChar(ctxt);
        break;
    case '*':
        // "*" absorbs whatever mark was there before. In (a?|b)* the "?" on a adds nothing, so it
        // is reset to once.
        root->ocur = XML_ELEMENT_CONTENT_MULT;
        flattenChoices(root);
        xmlNextChar(ctxt);
        break;
    case '+':
        // The counterpart of the "?" case: (a?)+ may match nothing or repeat, so it becomes "*",
        // while (a+)+ stays "+".
        root->ocur = (root->ocur == XML_ELEMENT_CONTENT_OPT ||
                      root->ocur == XML_ELEMENT_CONTENT_MULT)
                         ? XML_ELEMENT_CONTENT_MULT
                         : XML_ELEMENT_CONTENT_PLUS;
        // In (a|b?)+ the "?" on b is dropped, but through it the group could match nothing. To
        // keep that meaning the group itself changes from "+" to "*".
        if (flattenChoices(op != nullptr ? op : root)) root->ocur = XML_ELEMENT_CONTENT_MULT;
        xmlNextChar(ctxt);
        break;
    default:
        break;
    }
    return root;
}

}  // namespace

extern "C" {

// ---- attribute types ----------------------------------------------------------

// The cursor is on '(' of an enumeration.
OSTREL2_API xmlEnumeration *xmlParseEnumerationType(xmlParserCtxt *ctxt) {
    // Returns a list the caller must free, or null. A syntax error after the first value still
    // yields the values read so far, so a non-null result does not mean the enumeration was well
    // formed.
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    if (cur(ctxt) != '(') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ATTLIST_NOT_STARTED, nullptr);
        return nullptr;
    }
    xmlEnumeration *list = nullptr;
    xmlEnumeration *last = nullptr;
    EnumValues seen;
    do {
        // Steps over the opening parenthesis on the first turn and over a bar on the later ones.
        xmlNextChar(ctxt);
        skipBlanks(ctxt);
        xmlChar *token = xmlParseNmtoken(ctxt);
        if (token == nullptr) {
            ostrel2::parser::reportFatal(ctxt, XML_ERR_NMTOKEN_REQUIRED, nullptr);
            // For "(a|)" this hands back the list holding a; for "()" it is null, which
            // xmlParseEnumeratedType turns into type 0.
            return list;
        }
        // A repeated value is a validity error, not a fatal one: it is reported, left out of the
        // list, and reading goes on.
        if (seen.contains(list, token)) {
            ostrel2::parser::reportValidity(ctxt, XML_DTD_DUP_TOKEN,
                              "standalone: attribute enumeration value token %s duplicated\n",
                              token, nullptr);
        } else if (!enumAppend(ctxt, &list, &last, token)) {
            // enumAppend has already freed the list, so only the token remains to be released.
            xmlFree(token);
            return nullptr;
        } else {
            seen.appended();
        }
        xmlFree(token);
        skipBlanks(ctxt);
    } while (cur(ctxt) == '|');
    if (cur(ctxt) == ')')
        xmlNextChar(ctxt);
    else
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ATTLIST_NOT_FINISHED, nullptr);
    return list;
}

// The cursor is on '(' after "NOTATION".
OSTREL2_API xmlEnumeration *xmlParseNotationType(xmlParserCtxt *ctxt) {
    // Unlike xmlParseEnumerationType, this gives up the whole list on a syntax error, so a
    // non-null result means the closing parenthesis was read.
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    if (cur(ctxt) != '(') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_NOTATION_NOT_STARTED, nullptr);
        return nullptr;
    }
    xmlEnumeration *list = nullptr;
    xmlEnumeration *last = nullptr;
    EnumValues seen;
    do {
        xmlNextChar(ctxt);
        skipBlanks(ctxt);
        // Unlike the token of an enumeration, this name is not freed here on any path.
        const xmlChar *name = xmlParseName(ctxt);
        if (name == nullptr) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                            "Name expected in NOTATION declaration\n");
            xmlFreeEnumeration(list);
            return nullptr;
        }
        if (seen.contains(list, name)) {
            ostrel2::parser::reportValidity(ctxt, XML_DTD_DUP_TOKEN,
                              "standalone: attribute notation value token %s duplicated\n", name,
                              nullptr);
        } else if (!enumAppend(ctxt, &list, &last, name)) {
            // The list was already freed by enumAppend.
            return nullptr;
        } else {
            seen.appended();
        }
        skipBlanks(ctxt);
    } while (cur(ctxt) == '|');
    // Anything but a bar or a closing parenthesis after a name ends up here, including the end of
    // the input.
    if (cur(ctxt) != ')') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_NOTATION_NOT_FINISHED, nullptr);
        xmlFreeEnumeration(list);
        return nullptr;
    }
    xmlNextChar(ctxt);
    return list;
}

// Returns the attribute type, or 0 when no list came back. So 0 and a null *tree go together, and
// a caller that gets 0 has no tree to free.
OSTREL2_API int xmlParseEnumeratedType(xmlParserCtxt *ctxt, xmlEnumeration **tree) {
    if (ctxt == nullptr || ctxt->input == nullptr || tree == nullptr) return 0;
    *tree = nullptr;
    if (startsWith(ctxt, "NOTATION")) {
        skipBytes(ctxt, 8);
        // The blank is required: in "NOTATION(a)" the parenthesis follows directly, which is an
        // error and gives 0.
        if (skipBlanks(ctxt) == 0) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after 'NOTATION'\n");
            return 0;
        }
        *tree = xmlParseNotationType(ctxt);
        return *tree == nullptr ? 0 : XML_ATTRIBUTE_NOTATION;
    }
    *tree = xmlParseEnumerationType(ctxt);
    return *tree == nullptr ? 0 : XML_ATTRIBUTE_ENUMERATION;
}

// Returns a positive type or 0. *tree is filled only for enumerations and notations, and stays
// null for the keywords in the table.
OSTREL2_API int xmlParseAttributeType(xmlParserCtxt *ctxt, xmlEnumeration **tree) {
    if (ctxt == nullptr || ctxt->input == nullptr || tree == nullptr) return 0;
    *tree = nullptr;
    grow(ctxt);
    // Longer keywords before their prefixes.
    static const struct {
        const char *word;
        int type;
    } kTypes[] = {
        {"CDATA", XML_ATTRIBUTE_CDATA},       {"IDREFS", XML_ATTRIBUTE_IDREFS},
        {"IDREF", XML_ATTRIBUTE_IDREF},       {"ID", XML_ATTRIBUTE_ID},
        {"ENTITY", XML_ATTRIBUTE_ENTITY},     {"ENTITIES", XML_ATTRIBUTE_ENTITIES},
        {"NMTOKENS", XML_ATTRIBUTE_NMTOKENS}, {"NMTOKEN", XML_ATTRIBUTE_NMTOKEN},
    };
    // startsWith looks at the beginning alone. Were IDREF tried before IDREFS, it would match and
    // leave an "S" behind; a word with extra letters, such as CDATAX, is caught by the blank that
    // xmlParseAttributeListDecl requires after the type.
    for (const auto &t : kTypes) {
        if (startsWith(ctxt, t.word)) {
            skipBytes(ctxt, static_cast<int>(std::strlen(t.word)));
            return t.type;
        }
    }
    return xmlParseEnumeratedType(ctxt, tree);
}

// Returns the kind of default and, for a plain or #FIXED one, the value in *value, which the
// caller frees. #REQUIRED and #IMPLIED leave *value null.
OSTREL2_API int xmlParseDefaultDecl(xmlParserCtxt *ctxt, xmlChar **value) {
    if (ctxt == nullptr || ctxt->input == nullptr || value == nullptr) return 0;
    *value = nullptr;
    if (startsWith(ctxt, "#REQUIRED")) {
        skipBytes(ctxt, 9);
        return XML_ATTRIBUTE_REQUIRED;
    }
    if (startsWith(ctxt, "#IMPLIED")) {
        skipBytes(ctxt, 8);
        return XML_ATTRIBUTE_IMPLIED;
    }
    int kind = XML_ATTRIBUTE_NONE;
    if (startsWith(ctxt, "#FIXED")) {
        skipBytes(ctxt, 6);
        // A missing blank is reported, yet the value is still read.
        if (skipBlanks(ctxt) == 0)
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after '#FIXED'\n");
        kind = XML_ATTRIBUTE_FIXED;
    }
    xmlChar *ret = ostrel2::grammar::parseAttValueWorker(ctxt, nullptr, nullptr, 0);
    // The state is set to the DTD again after the value has been read, but a halted parser's state
    // is left alone.
    if (!isHalted(ctxt)) ctxt->instate = XML_PARSER_DTD;
    // The kind is still returned when the value could not be read, so callers have to test *value
    // rather than rely on the kind.
    if (ret == nullptr)
        ostrel2::parser::reportFatalMsg(ctxt, ctxt->errNo,
                                        "Attribute default value declaration error\n");
    *value = ret;
    return kind;
}

}  // extern "C"

// ---- the two tables of the start tags ---------------------------------------------

void ostrel2::dtd::recordDefaultAttr(xmlParserCtxt *ctxt, const xmlChar *fullname,
                                     const xmlChar *fullattr,
                                     const xmlChar *value) {
    // The first declaration of an attribute wins.
    if (ctxt->attsSpecial != nullptr &&
        xmlHashLookup2(ctxt->attsSpecial, fullname, fullattr) != nullptr)
        return;
    // The table is created with the first default, so a document without defaults has none.
    if (ctxt->attsDefault == nullptr) {
        ctxt->attsDefault = xmlHashCreateDict(10, ctxt->dict);
        if (ctxt->attsDefault == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
    }
    const xmlChar *name = nullptr;
    const xmlChar *prefix = nullptr;
    // This table is keyed by local name and prefix, whereas attsSpecial is keyed by the full names
    // as they were declared.
    if (!splitInterned(ctxt, fullname, &name, &prefix)) {
        xmlErrMemory(ctxt, nullptr);
        return;
    }
    auto *defaults = static_cast<xmlDefAttrs *>(xmlHashLookup2(ctxt->attsDefault, name, prefix));
    if (defaults == nullptr) {
        // The entries live in the same block as the record, right after it, and values points at
        // them. A new record has room for four attributes.
        defaults = static_cast<xmlDefAttrs *>(xmlMalloc(grammar::defAttrsSize(4)));
        if (defaults == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        defaults->nbAttrs = 0;
        defaults->maxAttrs = 4;
        defaults->values = grammar::defAttrsEntries(defaults);
        if (xmlHashUpdateEntry2(ctxt->attsDefault, name, prefix, defaults, nullptr) < 0) {
            // The record never got into the table, so it is still ours to free.
            xmlFree(defaults);
            xmlErrMemory(ctxt, nullptr);
            return;
        }
    } else if (defaults->nbAttrs >= defaults->maxAttrs) {
        // Doubling goes 4, 8, 16 and so on. A capacity that would overflow an int when doubled
        // gives 0 bytes, which is treated like a failed allocation.
        const size_t bytes =
            defaults->maxAttrs > INT_MAX / 2
                ? 0
                : grammar::defAttrsSize(static_cast<size_t>(defaults->maxAttrs) * 2);
        if (bytes == 0) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        const int newMax = defaults->maxAttrs * 2;
        auto *tmp = static_cast<xmlDefAttrs *>(xmlRealloc(defaults, bytes));
        // After a failed realloc the old block is intact and still in the table, so the defaults
        // recorded earlier remain valid.
        if (tmp == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        tmp->maxAttrs = newMax;
        tmp->values = grammar::defAttrsEntries(tmp);  // the entries moved with the record
        // The table still holds the old address, which may no longer be valid. The null
        // deallocator makes the update replace it without trying to free it.
        if (xmlHashUpdateEntry2(ctxt->attsDefault, name, prefix, tmp, nullptr) < 0) {
            // The table must not keep the moved record.
            xmlHashRemoveEntry2(ctxt->attsDefault, name, prefix, nullptr);
            xmlFree(tmp);
            xmlErrMemory(ctxt, nullptr);
            return;
        }
        defaults = tmp;
    }

    const xmlChar *attName = nullptr;
    const xmlChar *attPrefix = nullptr;
    if (!splitInterned(ctxt, fullattr, &attName, &attPrefix)) {
        xmlErrMemory(ctxt, nullptr);
        return;
    }
    const int len = xmlStrlen(value);
    // Interning keeps the value alive after the caller frees its own copy, since the entry stores
    // only pointers.
    const xmlChar *interned = xmlDictLookup(ctxt->dict, value, len);
    if (interned == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return;
    }
    // Each attribute takes five pointers, so with two attributes recorded the next starts at index
    // 10.
    const xmlChar **entry = defaults->values + 5 * static_cast<size_t>(defaults->nbAttrs);
    entry[0] = attName;
    entry[1] = attPrefix;
    entry[2] = interned;
    // Points just past the last byte, so the length is the difference between the two pointers: 3
    // for "abc", 0 for an empty value.
    entry[3] = interned + len;
    entry[4] = ostrel2::parser::inExternalMarkup(ctxt) ? reinterpret_cast<const xmlChar *>("external")
                                                       : nullptr;
    // Raised last, once all five pointers are set, so an earlier return never leaves a half-filled
    // entry counted.
    defaults->nbAttrs++;
}

extern "C" {

// The cursor is on "<!ATTLIST".
OSTREL2_API void xmlParseAttributeListDecl(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr || !startsWith(ctxt, "<!ATTLIST")) return;
    skipBytes(ctxt, 9);
    // Remembered before blanks and names are read, to be compared with the input that supplies the
    // closing ">".
    const int id = ctxt->input->id;
    if (skipBlanks(ctxt) == 0)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after '<!ATTLIST'\n");
    const xmlChar *elemName = xmlParseName(ctxt);
    if (elemName == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "ATTLIST: no name for Element\n");
        return;
    }
    ostrel2::dtd::checkDeclaredQName(ctxt, elemName);
    skipBlanks(ctxt);
    grow(ctxt);
    // Each turn reads one attribute: name, type, default. A syntax error breaks out after freeing
    // what that turn owns; attributes announced on earlier turns stand.
    while (cur(ctxt) != '>' && !isHalted(ctxt)) {
        const xmlChar *attrName = xmlParseName(ctxt);
        if (attrName == nullptr) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                            "ATTLIST: no name for Attribute\n");
            break;
        }
        ostrel2::dtd::checkDeclaredQName(ctxt, attrName);
        grow(ctxt);
        if (skipBlanks(ctxt) == 0) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after the attribute name\n");
            break;
        }
        xmlEnumeration *tree = nullptr;
        const int type = xmlParseAttributeType(ctxt, &tree);
        // Type 0 comes with a null tree, so there is nothing to free.
        if (type <= 0) break;
        grow(ctxt);
        if (skipBlanks(ctxt) == 0) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after the attribute type\n");
            xmlFreeEnumeration(tree);
            break;
        }
        xmlChar *defaultValue = nullptr;
        const int def = xmlParseDefaultDecl(ctxt, &defaultValue);
        if (def <= 0) {
            xmlFree(defaultValue);
            xmlFreeEnumeration(tree);
            break;
        }
        // For types other than CDATA the spaces are collapsed in place, before the value reaches
        // the handler or the defaults table, so both see the same text.
        if (type != XML_ATTRIBUTE_CDATA && defaultValue != nullptr)
            ostrel2::collapseAttrSpaces(defaultValue);
        grow(ctxt);
        // The blank separates two attributes and may be missing right before ">".
        if (cur(ctxt) != '>' && skipBlanks(ctxt) == 0) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                            "Space required after the attribute default value\n");
            xmlFree(defaultValue);
            xmlFreeEnumeration(tree);
            break;
        }
        // The enumeration tree passes to the handler when there is one and is freed here
        // otherwise, so it must not be touched afterwards. The default value stays ours and is
        // freed at the end of the turn.
        if (saxOn(ctxt) && ctxt->sax->attributeDecl != nullptr)
            ctxt->sax->attributeDecl(ctxt->userData, elemName, attrName, type, def, defaultValue,
                                     tree);
        else
            xmlFreeEnumeration(tree);
        if (ctxt->sax2) {
            // This must come before the type is stored below: recordDefaultAttr takes an entry in
            // attsSpecial as proof of an earlier declaration and would skip the value.
            if (defaultValue != nullptr && def != XML_ATTRIBUTE_REQUIRED &&
                def != XML_ATTRIBUTE_IMPLIED)
                ostrel2::dtd::recordDefaultAttr(ctxt, elemName, attrName, defaultValue);
            if (!isHalted(ctxt)) {
                // The type is stored in the pointer itself, with kExternalMarkup added for
                // declarations in external markup. Types start at 1, so a stored entry is never
                // null and a lookup can tell declared from undeclared. A repeated declaration
                // finds the entry and leaves it as it is.
                if (ctxt->attsSpecial == nullptr)
                    ctxt->attsSpecial = xmlHashCreateDict(10, ctxt->dict);
                if (ctxt->attsSpecial == nullptr) {
                    xmlErrMemory(ctxt, nullptr);
                } else if (xmlHashLookup2(ctxt->attsSpecial, elemName, attrName) == nullptr &&
                           xmlHashAddEntry2(
                               ctxt->attsSpecial, elemName, attrName,
                               reinterpret_cast<void *>(
                                   static_cast<intptr_t>(type) +
                                   (ostrel2::parser::inExternalMarkup(ctxt)
                                        ? ostrel2::parser::kExternalMarkup
                                        : 0))) < 0) {
                    xmlErrMemory(ctxt, nullptr);
                }
            }
        }
        xmlFree(defaultValue);
        grow(ctxt);
    }
    // After an error the cursor is usually not on ">", and it is left where it stopped for the
    // caller.
    if (cur(ctxt) == '>' && !isHalted(ctxt)) {
        if (ctxt->input->id != id)
            ostrel2::parser::reportEntityBoundary(ctxt, id, false,
                                                 "Attribute list declaration doesn't start and stop in the same entity\n");
        xmlNextChar(ctxt);
    }
}

// ---- content models ------------------------------------------------------------

// The cursor is after '(' and blanks.
OSTREL2_API xmlElementContent *xmlParseElementMixedContentDecl(xmlParserCtxt *ctxt, int inputid) {
    // Returns the tree for "#PCDATA" alone or for a choice of it and names, with the cursor past
    // the closing parenthesis and any "*". On failure the result is null and nothing is left to
    // free.
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    grow(ctxt);
    if (!startsWith(ctxt, "#PCDATA")) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_PCDATA_REQUIRED, nullptr);
        return nullptr;
    }
    skipBytes(ctxt, 7);
    skipBlanks(ctxt);
    // The form without names: (#PCDATA) and (#PCDATA)* are both accepted, and the tree is a single
    // particle.
    if (cur(ctxt) == ')') {
        if (ctxt->input->id != inputid)
            ostrel2::parser::reportEntityBoundary(ctxt, inputid, true,
                                                 "Element content declaration doesn't start and stop in the same entity\n");
        xmlNextChar(ctxt);
        xmlElementContent *ret = newParticle(ctxt, nullptr, XML_ELEMENT_CONTENT_PCDATA);
        if (ret != nullptr && cur(ctxt) == '*') {
            ret->ocur = XML_ELEMENT_CONTENT_MULT;
            xmlNextChar(ctxt);
        }
        return ret;
    }
    if (cur(ctxt) != '(' && cur(ctxt) != '|') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_MIXED_NOT_STARTED, nullptr);
        return nullptr;
    }
    xmlElementContent *ret = newParticle(ctxt, nullptr, XML_ELEMENT_CONTENT_PCDATA);
    if (ret == nullptr) return nullptr;
    xmlElementContent *op = nullptr;
    const xmlChar *elem = nullptr;
    // The name read on one turn is placed on the next, because only then is it known whether it is
    // followed by another. For (#PCDATA|a|b)* the first bar makes a choice with the text particle
    // in c1, the second makes a choice with a in c1 and hangs it from the first one's c2, and b
    // fills the last c2 after the loop.
    while (cur(ctxt) == '|' && !isHalted(ctxt)) {
        xmlNextChar(ctxt);
        xmlElementContent *n = newParticle(ctxt, nullptr, XML_ELEMENT_CONTENT_OR);
        if (n == nullptr) {
            freeParticles(ctxt, ret);
            return nullptr;
        }
        // True on the first turn alone, since a missing name returns from the function. The new
        // choice takes over as root.
        if (elem == nullptr) {
            n->c1 = ret;
            ret->parent = n;
            ret = n;
        } else {
            xmlElementContent *item = newParticle(ctxt, elem, XML_ELEMENT_CONTENT_ELEMENT);
            if (item == nullptr) {
                // n is not linked to the chain yet, so it has to be freed apart from ret.
                freeParticles(ctxt, n);
                freeParticles(ctxt, ret);
                return nullptr;
            }
            n->c1 = item;
            item->parent = n;
            op->c2 = n;
            n->parent = op;
        }
        op = n;
        skipBlanks(ctxt);
        elem = xmlParseName(ctxt);
        if (elem == nullptr) {
            ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                            "xmlParseElementMixedContentDecl : Name expected\n");
            freeParticles(ctxt, ret);
            return nullptr;
        }
        ostrel2::dtd::checkDeclaredQName(ctxt, elem);
        skipBlanks(ctxt);
        grow(ctxt);
    }
    // A model with names must end in ")*", as a single token without blanks: (#PCDATA|a) is
    // refused. The tests on op and elem make sure there is a choice whose right side can be
    // filled.
    if (startsWith(ctxt, ")*") && op != nullptr && elem != nullptr) {
        xmlElementContent *item = newParticle(ctxt, elem, XML_ELEMENT_CONTENT_ELEMENT);
        if (item == nullptr) {
            freeParticles(ctxt, ret);
            return nullptr;
        }
        op->c2 = item;
        item->parent = op;
        // The star goes on the outermost choice, so it covers the whole chain.
        ret->ocur = XML_ELEMENT_CONTENT_MULT;
        if (ctxt->input->id != inputid)
            ostrel2::parser::reportEntityBoundary(ctxt, inputid, true,
                                                 "Element content declaration doesn't start and stop in the same entity\n");
        skipBytes(ctxt, 2);
        return ret;
    }
    freeParticles(ctxt, ret);
    ostrel2::parser::reportFatal(ctxt, XML_ERR_MIXED_NOT_STARTED, nullptr);
    return nullptr;
}

// The cursor is after '(' and blanks.
OSTREL2_API xmlElementContent *xmlParseElementChildrenContentDecl(xmlParserCtxt *ctxt,
                                                                 int inputid) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    // Depth 1 is the outermost group, the same start that xmlParseElementContentDecl uses.
    return childrenWorker(ctxt, inputid, 1);
}

// The cursor is on '(' of a content model.
OSTREL2_API int xmlParseElementContentDecl(xmlParserCtxt *ctxt, const xmlChar *name,
                                           xmlElementContent **result) {
    // Returns the element type and a tree the caller owns, or -1 with *result null.
    if (ctxt == nullptr || ctxt->input == nullptr || result == nullptr) return -1;
    *result = nullptr;
    // The input of the opening parenthesis, which both readers compare with that of the closing
    // one.
    const int id = ctxt->input->id;
    if (cur(ctxt) != '(') {
        ostrel2::parser::reportFatalStr(ctxt, XML_ERR_ELEMCONTENT_NOT_STARTED,
                                        "xmlParseElementContentDecl : %s '(' expected\n", name);
        return -1;
    }
    xmlNextChar(ctxt);
    grow(ctxt);
    if (isHalted(ctxt)) return -1;
    skipBlanks(ctxt);
    xmlElementContent *tree;
    int res;
    if (startsWith(ctxt, "#PCDATA")) {
        tree = xmlParseElementMixedContentDecl(ctxt, id);
        res = XML_ELEMENT_TYPE_MIXED;
    } else {
        tree = childrenWorker(ctxt, id, 1);
        res = XML_ELEMENT_TYPE_ELEMENT;
    }
    // The reader has already freed its partial tree, so only the failure is passed on.
    if (tree == nullptr) return -1;
    skipBlanks(ctxt);
    *result = tree;
    return res;
}

// The cursor is on "<!ELEMENT".
OSTREL2_API int xmlParseElementDecl(xmlParserCtxt *ctxt) {
    // Returns the element type, or -1. A declaration whose ">" is missing still returns its type,
    // although no handler was told of it, so the result alone does not show that the element was
    // declared.
    if (ctxt == nullptr || ctxt->input == nullptr || !startsWith(ctxt, "<!ELEMENT")) return -1;
    const int id = ctxt->input->id;
    skipBytes(ctxt, 9);
    if (skipBlanks(ctxt) == 0) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after 'ELEMENT'\n");
        return -1;
    }
    const xmlChar *name = xmlParseName(ctxt);
    if (name == nullptr) {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_NAME_REQUIRED,
                                        "xmlParseElementDecl: no name for Element\n");
        return -1;
    }
    ostrel2::dtd::checkDeclaredQName(ctxt, name);
    if (skipBlanks(ctxt) == 0)
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_SPACE_REQUIRED,
                                        "Space required after the element name\n");
    xmlElementContent *content = nullptr;
    int type;
    if (startsWith(ctxt, "EMPTY")) {
        skipBytes(ctxt, 5);
        type = XML_ELEMENT_TYPE_EMPTY;
    } else if (startsWith(ctxt, "ANY")) {
        skipBytes(ctxt, 3);
        type = XML_ELEMENT_TYPE_ANY;
    } else if (cur(ctxt) == '(') {
        // May be -1, and content is then null. The code goes on to look for ">" so that the cursor
        // can still pass the end of the declaration.
        type = xmlParseElementContentDecl(ctxt, name, &content);
    } else if (cur(ctxt) == '%' && ctxt->external == 0 && ctxt->inputNr == 1) {
        ostrel2::parser::reportFatalMsg(
            ctxt, XML_ERR_PEREF_IN_INT_SUBSET,
            "PEReference: forbidden within markup decl in internal subset\n");
        return -1;
    } else {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_ELEMCONTENT_NOT_STARTED,
                                        "xmlParseElementDecl: 'EMPTY', 'ANY' or '(' expected\n");
        return -1;
    }
    skipBlanks(ctxt);
    if (cur(ctxt) != '>') {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_GT_REQUIRED, nullptr);
        freeParticles(ctxt, content);
        return type;
    }
    if (ctxt->input->id != id)
        ostrel2::parser::reportEntityBoundary(ctxt, id, false,
                                                 "Element declaration doesn't start and stop in the same entity\n");
    xmlNextChar(ctxt);
    // The ">" is consumed first, and a failed content model is then not announced to the handler.
    if (type < 0) return type;
    if (saxOn(ctxt) && ctxt->sax->elementDecl != nullptr) {
        // Cleared before the call so that a parent found afterwards can only have been set by the
        // handler.
        if (content != nullptr) content->parent = nullptr;
        ctxt->sax->elementDecl(ctxt->userData, name, type, content);
        // The tables mark a tree they keep through its parent link.
        if (content != nullptr && content->parent == nullptr) freeParticles(ctxt, content);
    } else {
        // No handler took the tree. For EMPTY and ANY there is none, and null is passed.
        freeParticles(ctxt, content);
    }
    return type;
}

}  // extern "C"
