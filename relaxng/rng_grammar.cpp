// The reader of RELAX NG documents and grammars: starts, defines, includes,
// the combination of same-named definitions, reference resolution and the
// reference cycle check.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// The record is cleared after allocation, so start, startTail, defs, refs and children begin as
// null, which the functions below test to tell a first entry from a later one. If the allocation
// fails, the error goes to the parser context and null comes back.
Grammar *newGrammar(ParserCtxt *ctxt) noexcept {
    auto *grammar = static_cast<Grammar *>(xmlMalloc(sizeof(Grammar)));
    if (grammar == nullptr) {
        parserMemoryError(ctxt, nullptr);
        return nullptr;
    }
    std::memset(grammar, 0, sizeof(*grammar));
    return grammar;
}

// Links a new grammar under the current one. The children list only owns
// the grammars (nothing reads its order), so the new one goes in front:
// a grammar with very many nested grammars links in linear time.
void linkGrammar(ParserCtxt *ctxt, Grammar *grammar) noexcept {
    grammar->parent = ctxt->grammar;
    // Without a current grammar the new one has a null parent and enters no children list.
    if (ctxt->grammar == nullptr) return;
    grammar->next = ctxt->grammar->children;
    ctxt->grammar->children = grammar;
}

// Appends the pattern of one start, keeping the order in which starts are read. startTail
// remembers where the last addition began, so the walk begins there and not at the head of the
// list. A null def, as left by a failed read, is ignored.
void appendStart(Grammar *grammar, Define *def) noexcept {
    if (def == nullptr) return;
    if (grammar->start == nullptr) {
        grammar->start = def;
    } else {
        // The remembered entry may be followed by further linked patterns, so the walk goes on to
        // the real end. Linking straight behind startTail would cut those off.
        Define *tail = grammar->startTail != nullptr ? grammar->startTail : grammar->start;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = def;
    }
    grammar->startTail = def;
}

// The content of a start element; single: read that node only (the root
// of a schema that is a plain pattern).
int readStart(ParserCtxt *ctxt, xmlNodePtr nodes, bool single) noexcept {
    if (nodes == nullptr) return -1;
    Define *def;
    // Content under empty or notAllowed is reported, but the definition is still made and added,
    // so the grammar has a start and reading goes on.
    if (isRng(nodes, "empty")) {
        def = newDefine(ctxt, nodes);
        if (def == nullptr) return -1;
        def->type = kEmpty;
        if (nodes->children != nullptr)
            parserError(ctxt, nodes, XML_RNGP_EMPTY_CONTENT, "element empty is not empty\n");
    } else if (isRng(nodes, "notAllowed")) {
        def = newDefine(ctxt, nodes);
        if (def == nullptr) return -1;
        def->type = kNotAllowed;
        if (nodes->children != nullptr)
            parserError(ctxt, nodes, XML_RNGP_NOTALLOWED_NOT_EMPTY,
                        "element notAllowed is not empty\n");
    } else if (single) {
        // The sibling link is cut while readPatterns runs, so that nodes after the root are not
        // read as further patterns. It has to be put back at once, since the tree is the
        // document's own.
        xmlNodePtr next = nodes->next;
        nodes->next = nullptr;
        def = readPatterns(ctxt, nodes, 1);
        nodes->next = next;
    } else {
        def = readPatterns(ctxt, nodes, 1);
    }
    if (ctxt->grammar != nullptr) appendStart(ctxt->grammar, def);
    // The pattern has already been added as a start by now, so the grammar keeps it although the
    // result is -1.
    if (!single && nodes->next != nullptr) {
        parserError(ctxt, nodes, XML_RNGP_START_CONTENT, "start more than one children\n");
        return -1;
    }
    return 0;
}

// Makes a kDef pattern from one define and files it under its name in the current grammar, which
// must be set. A name that is not an NCName or a define without children is reported, yet the
// define is filed all the same, so references to it can still be bound.
int readDefine(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    xmlChar *name = xmlGetProp(node, asXml("name"));
    if (name == nullptr) {
        parserError(ctxt, node, XML_RNGP_DEFINE_NAME_MISSING, "define has no name\n");
        return -1;
    }
    normalizeName(name);
    if (xmlValidateNCName(name, 0) != 0)
        parserError(ctxt, node, XML_RNGP_INVALID_DEFINE_NAME, "define name '%s' is not an NCName\n",
                    name);
    Define *def = newDefine(ctxt, node);
    if (def == nullptr) {
        // Nothing else holds the name yet, so it is freed here. Further down def->name holds it,
        // which is why the later error returns leave it alone.
        xmlFree(name);
        return -1;
    }
    def->type = kDef;
    def->name = name;
    if (node->children == nullptr)
        parserError(ctxt, node, XML_RNGP_DEFINE_EMPTY, "define has no children\n");
    else
        def->content = readPatterns(ctxt, node->children, 0);
    Grammar *grammar = ctxt->grammar;
    if (grammar->defs == nullptr) grammar->defs = xmlHashCreate(10);
    if (grammar->defs == nullptr) {
        parserError(ctxt, node, XML_RNGP_DEFINE_CREATE_FAILED, "Could not create definition hash\n");
        return -1;
    }
    // Adding fails for a name that is already in the table, and the lookup then yields its first
    // define. That one stays the table entry, and so the one checkReference finds.
    if (xmlHashAddEntry(grammar->defs, name, def) < 0) {
        auto *prev = static_cast<Define *>(xmlHashLookup(grammar->defs, name));
        if (prev == nullptr) {
            parserError(ctxt, node, XML_RNGP_DEFINE_CREATE_FAILED,
                        "Internal error on define aggregation of %s\n", name);
            return -1;
        }
        // Later defines of a name wait behind the first in reverse order
        // (constant time each); the combination puts them back in order.
        def->nextHash = prev->nextHash;
        // For defines A, B and C of one name the chain is A, B after the second and A, C, B after
        // the third. combineDefines turns it into A, B, C.
        prev->nextHash = def;
    }
    return 0;
}

// The included document has to be waiting in node->psvi. Its content is read straight into the
// current grammar; no grammar is made for the included root.
int readIncludeNode(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    auto *inc = static_cast<Include *>(node->psvi);
    if (inc == nullptr) {
        parserError(ctxt, node, XML_RNGP_INCLUDE_EMPTY, "Include node has no data\n");
        return -1;
    }
    xmlNodePtr root = xmlDocGetRootElement(inc->doc);
    if (root == nullptr) {
        parserError(ctxt, node, XML_RNGP_EMPTY, "Include document is empty\n");
        return -1;
    }
    if (!xmlStrEqual(root->name, asXml("grammar"))) {
        parserError(ctxt, node, XML_RNGP_GRAMMAR_MISSING, "Include document root is not a grammar\n");
        return -1;
    }
    int ret = 0;
    // Both reads fill the same ctxt->grammar, so defines of one name from the two places share a
    // chain, the included ones first. A failure in the first read does not stop the second, so
    // errors of both are reported.
    if (root->children != nullptr && readGrammarContent(ctxt, root->children) != 0) ret = -1;
    if (node->children != nullptr && readGrammarContent(ctxt, node->children) != 0) ret = -1;
    return ret;
}

// Several starts become one choice or interleave, after their combine
// attributes.
void combineStarts(ParserCtxt *ctxt, Grammar *grammar) noexcept {
    Define *starts = grammar->start;
    if (starts == nullptr || starts->next == nullptr) return;
    // -1 stands for no method named yet, 1 for choice and 0 for interleave. The first valid
    // combine value decides; a later, different one is reported and changes nothing.
    int choiceOrInterleave = -1;
    bool missing = false;
    for (Define *cur = starts; cur != nullptr; cur = cur->next) {
        // The definitions were made for the children of the start elements, so the combine
        // attribute has to be read one level up.
        xmlNodePtr node = cur->node != nullptr ? cur->node->parent : nullptr;
        if (node == nullptr || !isRng(node, "start")) {
            parserError(ctxt, cur->node, XML_RNGP_START_MISSING,
                        "Internal error: start element not found\n");
            continue;
        }
        xmlChar *combine = xmlGetProp(node, asXml("combine"));
        if (combine != nullptr) {
            if (xmlStrEqual(combine, asXml("choice"))) {
                if (choiceOrInterleave == -1)
                    choiceOrInterleave = 1;
                else if (choiceOrInterleave == 0)
                    parserError(ctxt, node, XML_RNGP_START_CHOICE_AND_INTERLEAVE,
                                "<start> use both 'choice' and 'interleave'\n");
            } else if (xmlStrEqual(combine, asXml("interleave"))) {
                if (choiceOrInterleave == -1)
                    choiceOrInterleave = 0;
                else if (choiceOrInterleave == 1)
                    parserError(ctxt, node, XML_RNGP_START_CHOICE_AND_INTERLEAVE,
                                "<start> use both 'choice' and 'interleave'\n");
            } else {
                parserError(ctxt, node, XML_RNGP_UNKNOWN_COMBINE,
                            "<start> uses unknown combine value '%s''\n", combine);
            }
            xmlFree(combine);
        } else if (!missing) {
            // One start may lack the attribute. With three starts of which only the first has it,
            // the second passes and the third is reported.
            missing = true;
        } else {
            parserError(ctxt, node, XML_RNGP_NEED_COMBINE,
                        "Some <start> element miss the combine attribute\n");
        }
    }
    Define *def = newDefine(ctxt, starts->node);
    if (def == nullptr) return;
    // Without any usable combine value the result falls back to an interleave. At least two starts
    // got this far, so an error has been reported in that case.
    def->type = choiceOrInterleave == 1 ? kChoice : kInterleave;
    def->content = starts;
    grammar->start = def;
    if (def->type == kInterleave) addInterleave(ctxt, def, XML_RNGP_INTERLEAVE_CREATE_FAILED);
}

// Called by xmlHashScan once per name, with the first define of that name as payload. A name
// defined once has no nextHash and is left as it is. Otherwise the contents of the chain become
// the members of one choice or interleave, which then serves as content of each define in the
// chain.
void combineDefines(void *payload, void *data, const xmlChar *name) {
    auto *define = static_cast<Define *>(payload);
    auto *ctxt = static_cast<ParserCtxt *>(data);
    if (define->nextHash == nullptr) return;
    // Document order again behind the first define.
    Define *reversed = nullptr;
    // Each step moves one define to the front of reversed, so C, B comes out as B, C. The first
    // define stays out of the loop because the table entry points at it.
    for (Define *cur = define->nextHash; cur != nullptr;) {
        Define *next = cur->nextHash;
        cur->nextHash = reversed;
        reversed = cur;
        cur = next;
    }
    define->nextHash = reversed;
    // The same rules as in combineStarts apply, but the errors are placed at the first define.
    int choiceOrInterleave = -1;
    bool missing = false;
    for (Define *cur = define; cur != nullptr; cur = cur->nextHash) {
        xmlChar *combine = xmlGetProp(cur->node, asXml("combine"));
        if (combine != nullptr) {
            if (xmlStrEqual(combine, asXml("choice"))) {
                if (choiceOrInterleave == -1)
                    choiceOrInterleave = 1;
                else if (choiceOrInterleave == 0)
                    parserError(ctxt, define->node, XML_RNGP_DEF_CHOICE_AND_INTERLEAVE,
                                "Defines for %s use both 'choice' and 'interleave'\n", name);
            } else if (xmlStrEqual(combine, asXml("interleave"))) {
                if (choiceOrInterleave == -1)
                    choiceOrInterleave = 0;
                else if (choiceOrInterleave == 1)
                    parserError(ctxt, define->node, XML_RNGP_DEF_CHOICE_AND_INTERLEAVE,
                                "Defines for %s use both 'choice' and 'interleave'\n", name);
            } else {
                parserError(ctxt, define->node, XML_RNGP_UNKNOWN_COMBINE,
                            "Defines for %s use unknown combine value '%s''\n", name, combine);
            }
            xmlFree(combine);
        } else if (!missing) {
            missing = true;
        } else {
            parserError(ctxt, define->node, XML_RNGP_NEED_COMBINE,
                        "Some defines for %s needs the combine attribute\n", name);
        }
    }
    Define *cur = newDefine(ctxt, define->node);
    if (cur == nullptr) return;
    cur->type = choiceOrInterleave == 1 ? kChoice : kInterleave;
    Define *last = nullptr;
    for (Define *tmp = define; tmp != nullptr; tmp = tmp->nextHash) {
        if (tmp->content != nullptr) {
            Define *member = tmp->content;
            // Several patterns in one define form a sequence, so they are wrapped in a group.
            // Otherwise their next links would turn them into separate members. A define holding a
            // and b, combined by choice with one holding c, gives choice(group(a, b), c).
            if (member->next != nullptr) {
                member = newDefine(ctxt, tmp->content->node);
                if (member != nullptr) {
                    member->type = kGroup;
                    member->content = tmp->content;
                } else {
                    member = tmp->content;
                }
            }
            if (last == nullptr)
                cur->content = member;
            else
                last->next = member;
            last = member;
        }
        // The old content has been taken as a member by now, so it can be replaced. A reference
        // bound to the table's define thus reaches the combined pattern.
        tmp->content = cur;
    }
    if (cur->type == kInterleave) addInterleave(ctxt, cur, XML_RNGP_INTERLEAVE_CREATE_FAILED);
}

// Binds every reference of a name to the define of that name. References
// imported from an external grammar were bound there and keep their
// target, wherever they sit in the chain.
void checkReference(void *payload, void *data, const xmlChar *name) {
    auto *ref = static_cast<Define *>(payload);
    auto *ctxt = static_cast<ParserCtxt *>(data);
    if (ref->dflags & kFlagImported) return;
    Grammar *grammar = ctxt->grammar;
    if (grammar == nullptr) {
        parserError(ctxt, ref->node, XML_ERR_INTERNAL_ERROR,
                    "Internal error: no grammar in CheckReference %s\n", name);
        return;
    }
    // A target set earlier would be overwritten below, so finding one is reported as an internal
    // error.
    if (ref->content != nullptr) {
        parserError(ctxt, ref->node, XML_ERR_INTERNAL_ERROR,
                    "Internal error: reference has content in CheckReference %s\n", name);
        return;
    }
    // A grammar without defines has no table, and its references are reported just like a name the
    // table lacks.
    auto *def = grammar->defs != nullptr
                    ? static_cast<Define *>(xmlHashLookup(grammar->defs, name))
                    : nullptr;
    if (def == nullptr) {
        parserError(ctxt, ref->node, XML_RNGP_REF_NO_DEF,
                    "Reference %s has no matching definition\n", name);
        return;
    }
    for (Define *cur = ref; cur != nullptr; cur = cur->nextHash)
        if (!(cur->dflags & kFlagImported)) cur->content = def;
}

}  // namespace

// Nested includes come back here through readIncludeNode, so ctxt->depth counts the nesting and is
// refused at kMaxDepth. A failing child sets the result to -1 and the loop carries on, so one pass
// reports the errors of the later siblings too. The loop has no return, which keeps the counter
// balanced.
int readGrammarContent(ParserCtxt *ctxt, xmlNodePtr nodes) noexcept {
    if (ctxt->depth >= kMaxDepth) {
        depthError(ctxt, nodes);
        return -1;
    }
    ctxt->depth++;
    int ret = 0;
    for (; nodes != nullptr; nodes = nodes->next) {
        if (isRng(nodes, "start")) {
            if (nodes->children == nullptr) {
                parserError(ctxt, nodes, XML_RNGP_START_EMPTY, "start has no children\n");
            } else if (readStart(ctxt, nodes->children, false) != 0) {
                ret = -1;
            }
        } else if (isRng(nodes, "define")) {
            if (readDefine(ctxt, nodes) != 0) ret = -1;
        } else if (isRng(nodes, "include")) {
            if (readIncludeNode(ctxt, nodes) != 0) ret = -1;
        } else {
            parserError(ctxt, nodes, XML_RNGP_GRAMMAR_CONTENT, "grammar has unexpected child %s\n",
                        nodes->name);
            ret = -1;
        }
    }
    ctxt->depth--;
    return ret;
}

// The steps build on each other: the content fills start, defs and refs, then starts and defines
// are combined, and last the references are bound. Errors in the content do not make the result
// null; only a failed allocation does.
Grammar *readGrammar(ParserCtxt *ctxt, xmlNodePtr nodes) noexcept {
    Grammar *ret = newGrammar(ctxt);
    if (ret == nullptr) return nullptr;
    // Linking has to come before ctxt->grammar is switched, as linkGrammar takes the current
    // grammar for the parent.
    linkGrammar(ctxt, ret);
    Grammar *old = ctxt->grammar;
    ctxt->grammar = ret;
    if (nodes == nullptr)
        parserError(ctxt, nullptr, XML_RNGP_GRAMMAR_EMPTY, "grammar has no children\n");
    else
        readGrammarContent(ctxt, nodes);
    if (ret->start == nullptr)
        parserError(ctxt, nodes != nullptr ? nodes->parent : nullptr, XML_RNGP_GRAMMAR_NO_START,
                    "Element <grammar> has no <start>\n");
    else
        combineStarts(ctxt, ret);
    if (ret->defs != nullptr) xmlHashScan(ret->defs, combineDefines, ctxt);
    if (ret->refs != nullptr) resolveReferences(ctxt, ret);
    ctxt->grammar = old;
    // A top grammar belongs to its schema record alone.
    return ret;
}

// checkReference looks names up in ctxt->grammar, so the given grammar is made current for the
// scan and the former one put back.
void resolveReferences(ParserCtxt *ctxt, Grammar *grammar) noexcept {
    Grammar *old = ctxt->grammar;
    ctxt->grammar = grammar;
    xmlHashScan(grammar->refs, checkReference, ctxt);
    ctxt->grammar = old;
}

xmlRelaxNG *readDocument(ParserCtxt *ctxt, xmlNodePtr node) noexcept {
    auto *schema = static_cast<xmlRelaxNG *>(xmlMalloc(sizeof(xmlRelaxNG)));
    if (schema == nullptr) {
        parserMemoryError(ctxt, nullptr);
        return nullptr;
    }
    // Cleared so that xmlRelaxNGFree on the failure paths below meets no stray pointers.
    std::memset(schema, 0, sizeof(*schema));
    if (isRng(node, "grammar")) {
        schema->topgrammar = readGrammar(ctxt, node->children);
        if (schema->topgrammar == nullptr) {
            xmlRelaxNGFree(schema);
            return nullptr;
        }
    } else {
        Grammar *ret = newGrammar(ctxt);
        if (ret == nullptr) {
            xmlRelaxNGFree(schema);
            return nullptr;
        }
        schema->topgrammar = ret;
        // A grammar made for a plain pattern is owned by this schema only,
        // never also by the current grammar's children.
        ret->parent = ctxt->grammar;
        Grammar *old = ctxt->grammar;
        ctxt->grammar = ret;
        readStart(ctxt, node, true);
        // References of a schema without grammar have no define to find:
        // each is reported rather than left unbound.
        if (ret->refs != nullptr) resolveReferences(ctxt, ret);
        ctxt->grammar = old;
    }
    Grammar *top = schema->topgrammar;
    if (top->start != nullptr) {
        checkCycles(ctxt, top->start, 0);
        // With kInExternalRef set, only the cycle check is done here.
        if (!(ctxt->flags & kInExternalRef)) {
            simplify(ctxt, top->start);
            while (top->start->type == kNoop && top->start->next != nullptr)
                top->start = top->start->content;
            checkRestrictions(ctxt, top->start);
        }
    }
    return schema;
}

// The reference cycle check, with an explicit stack: schemas whose
// reference chains run as deep as their number of defines are checked
// without deep recursion.
int checkCycles(ParserCtxt *ctxt, Define *cur, int depth) noexcept {
    struct Frame {
        Define *cur;    // the next pattern of the list
        Define *owner;  // the reference whose target this list is, or NULL
        int depth;
    };
    Frame *stack = nullptr;
    int nr = 0;
    int max = 0;
    int ret = 0;
    auto push = [&](Define *list, Define *owner, int d) {
        if (nr >= max) {
            int cap = max == 0 ? 64 : max * 2;
            if (cap < max || static_cast<size_t>(cap) > SIZE_MAX / sizeof(Frame)) return false;
            auto *grown = static_cast<Frame *>(xmlRealloc(stack, static_cast<size_t>(cap) *
                                                                     sizeof(Frame)));
            // A failed growth leaves the old block in place, so the caller can still free it.
            if (grown == nullptr) return false;
            stack = grown;
            max = cap;
        }
        stack[nr++] = Frame{list, owner, d};
        return true;
    };
    if (!push(cur, nullptr, depth)) {
        parserMemoryError(ctxt, nullptr);
        return -1;
    }
    while (nr > 0) {
        Frame &f = stack[nr - 1];
        // The end of a list closes its frame. If the list was the target of a reference, -2 marks
        // that reference as done, so it is neither followed again nor taken for a cycle.
        if (f.cur == nullptr) {
            if (f.owner != nullptr) f.owner->depth = -2;
            nr--;
            continue;
        }
        // All that is needed from the frame is taken before push is called, because push may move
        // the stack and leave f dangling.
        Define *def = f.cur;
        f.cur = def->next;
        int d = f.depth;
        bool ok = true;
        if (def->type == kRef || def->type == kParentRef) {
            // A depth of -1 means not followed yet, and a depth of 0 or more that its target is
            // still open at that element depth. If a refers to b and b to a, the first reference
            // is met again at depth 0 and reported. With an element in between it is met at depth
            // 1, which differs from its 0, so the recursion is accepted.
            if (def->depth == -1) {
                def->depth = d;
                ok = push(def->content, def, d);
            } else if (def->depth == d) {
                parserError(ctxt, def->node, XML_RNGP_REF_CYCLE,
                            "Detected a cycle in %s references\n", def->name);
                ret = -1;
                break;
            }
        } else if (def->type == kElement) {
            // Attribute patterns live apart from the content until the
            // simplification; references under them are checked as well.
            ok = push(def->content, nullptr, d + 1) && push(def->attrs, nullptr, d + 1);
        } else {
            ok = push(def->content, nullptr, d);
        }
        if (!ok) {
            parserMemoryError(ctxt, nullptr);
            ret = -1;
            break;
        }
    }
    xmlFree(stack);
    return ret;
}

}  // namespace ostrel2::relaxng
