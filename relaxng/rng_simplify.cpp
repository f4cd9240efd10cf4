// Simplification of the pattern graph and the restriction checks of a
// schema: notAllowed and empty propagation, dissolving single-member
// groups, moving attribute-only content to the element's attribute list,
// nullability, the forbidden patterns with their content types, and the
// determinism check of choices.
//
// Every pass here follows reference chains as deep as the schema's defines
// go, so each one keeps its own explicit stack instead of recursing.
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/name_index_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// A growable stack of plain records through the allocator hooks.
template <typename T>
class Stack {
public:
    // The stack owns one raw block and is not copyable, since a copy would free the same block
    // twice. Records are moved by realloc and dropped without running destructors, so T must be a
    // plain record.
    Stack() = default;
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;
    ~Stack() {
        if (items_ != nullptr) xmlFree(items_);
    }
    // Returns false when the block cannot grow; the old block and its records stay valid and the
    // new item is not stored. The capacity starts at 32 and doubles. Growing may move the block,
    // so a reference from top() must not be used after a push.
    bool push(const T &item) noexcept {
        if (nr_ >= max_) {
            int cap = max_ == 0 ? 32 : max_ * 2;
            if (cap < max_ || static_cast<size_t>(cap) > SIZE_MAX / sizeof(T)) return false;
            auto *grown = static_cast<T *>(xmlRealloc(items_, static_cast<size_t>(cap) * sizeof(T)));
            if (grown == nullptr) return false;
            items_ = grown;
            max_ = cap;
        }
        items_[nr_++] = item;
        return true;
    }
    // The caller must have checked empty() first. The reference holds only until the next push.
    T &top() noexcept { return items_[nr_ - 1]; }
    // Leaves the record's bytes in place, so the next push overwrites them.
    void pop() noexcept { nr_--; }
    bool empty() const noexcept { return nr_ == 0; }

private:
    T *items_ = nullptr;
    int nr_ = 0;
    int max_ = 0;
};

// These kinds have no answer of their own in attributesOnly: it follows from their members.
bool isContainer(int type) noexcept {
    switch (type) {
        case kDef: case kRef: case kExternalRef: case kParentRef: case kOptional:
        case kZeroOrMore: case kOneOrMore: case kChoice: case kGroup: case kInterleave:
            return true;
        default:
            return false;
    }
}

// Whether a pattern can only generate attributes (1) or also something
// else (0). Answers are kept per pattern for the whole pass, so shared
// defines are searched once however often they are referenced.
int attributesOnly(NameIndex &memo, Define *root) noexcept {
    // Gives 0 or 1 when the kind alone decides and -1 when the members must be searched. A kind
    // named neither here nor in isContainer, such as kAttribute or kNotAllowed, counts as 1.
    auto leaf = [](Define *def) -> int {
        switch (def->type) {
            case kEmpty: case kText: case kElement: case kData: case kParam: case kValue:
            case kList:
                return 0;
            default:
                return isContainer(def->type) ? -1 : 1;
        }
    };
    int direct = leaf(root);
    if (direct >= 0) return direct;
    struct Frame {
        Define *def;
        Define *child;
    };
    // Depth-first walk with two memo entries per container: (def, nullptr) holds 2 from the moment
    // its search starts, and (def, def) holds the final 0 or 1.
    Stack<Frame> stack;
    // Out of memory the answer is "something else": nothing moves.
    if (memo.addFirst(root, nullptr, 2) == -2 || !stack.push(Frame{root, root->content})) return 0;
    int result = 1;  // the answer of the frame popped last
    while (!stack.empty()) {
        // A 0 ends this frame at once, and because result stays 0, the frames below it end the
        // same way. A container with no members ends with the initial 1.
        Frame &f = stack.top();
        if (result == 0 || f.child == nullptr) {
            // All members only attributes, or one that is not.
            Define *done = f.def;
            stack.pop();
            // Overwrite the in-progress mark: the table keeps a first value,
            // so the final one goes under a second key.
            memo.addFirst(done, done, result);
            continue;
        }
        Define *child = f.child;
        // Step to the next sibling before any push, because a push may move the frame that f
        // refers to.
        f.child = child->next;
        int v = leaf(child);
        if (v < 0) {
            // The final answer is looked up before the in-progress mark, since the mark stays in
            // the table after the search has ended.
            int seen = memo.find(child, child);
            if (seen >= 0) {
                v = seen;
            } else if (memo.find(child, nullptr) == 2) {
                v = 1;  // being searched: adds nothing
            } else {
                if (memo.addFirst(child, nullptr, 2) == -2 || !stack.push(Frame{child, child->content}))
                    return 0;
                result = 1;
                continue;
            }
        }
        result = v;
    }
    return result;
}

// The answer of attributesOnly kept under (def, def) once final.
int attributesOnlyCached(NameIndex &memo, Define *def) noexcept {
    int seen = memo.find(def, def);
    if (seen >= 0) return seen;
    return attributesOnly(memo, def);
}

// In these kinds a member that can't match makes the whole pattern unmatchable. kChoice is left
// out because simplify drops only the failing alternative there.
bool propagatesNotAllowed(int type) noexcept {
    return type == kAttribute || type == kList || type == kGroup || type == kInterleave ||
           type == kOneOrMore || type == kZeroOrMore;
}

// Makes the list that holds def skip it.
void unlink(Define *def, Define *parent, Define *prev) noexcept {
    // def->next is left as it was, so a caller walking the list can still step on from def after
    // it is removed. With no predecessor, def must be the head of one of the parent's three lists.
    if (prev != nullptr) {
        prev->next = def->next;
    } else if (parent != nullptr) {
        if (parent->content == def)
            parent->content = def->next;
        else if (parent->attrs == def)
            parent->attrs = def->next;
        else if (parent->nameClass == def)
            parent->nameClass = def->next;
    } else {
        // With neither predecessor nor parent there is no link to change, so the pattern is
        // neutralised in place.
        def->type = kNoop;
    }
}

// The element's content patterns that can only generate attributes go to
// the front of its attribute list.
void moveAttributeContent(NameIndex &memo, Define *elem) noexcept {
    // First strip the head of the content list until it starts with a pattern that stays. Each
    // move puts the pattern in front, so their order is reversed: content A1, E, A2 with
    // attributes X leaves content E, A2 and attributes A1, X.
    while (elem->content != nullptr && attributesOnlyCached(memo, elem->content) == 1) {
        Define *moved = elem->content;
        elem->content = moved->next;
        moved->next = elem->attrs;
        elem->attrs = moved;
    }
    // The remaining head is known to stay, so prev is set whenever cur is and no later removal has
    // to touch elem->content. Going on with E, A2 from above, A2 is cut out behind E and the
    // attributes become A2, A1, X.
    Define *prev = elem->content;
    Define *cur = prev != nullptr ? prev->next : nullptr;
    while (cur != nullptr) {
        // Read before cur is relinked, since moving cur overwrites its next with the attribute
        // list.
        Define *next = cur->next;
        if (attributesOnlyCached(memo, cur) == 1) {
            prev->next = next;
            cur->next = elem->attrs;
            elem->attrs = cur;
        } else {
            prev = cur;
        }
        cur = next;
    }
}

}  // namespace

// Post-order walk in which each frame steps through one sibling list. A pattern's content, attrs
// and nameClass lists are finished before the pattern itself is judged, so a change to a member is
// already visible when its parent is looked at. Lists are edited in place; running out of memory
// reports an error and leaves the graph partly simplified.
void simplify(ParserCtxt *ctxt, Define *start) noexcept {
    enum Stage { kBegin, kAfterContent, kAfterAttrs, kAfterNameClass };
    struct Frame {
        Define *parent;
        Define *cur;
        // The last sibling that stayed in the list, or null while cur is the head; unlink needs it
        // to close the gap.
        Define *prev;
        // Where to go on with cur once the list pushed above this frame has ended.
        int stage;
        bool original;  // cur was read as empty or notAllowed
    };
    Stack<Frame> stack;
    NameIndex memo;
    if (!stack.push(Frame{nullptr, start, nullptr, kBegin, false})) {
        parserMemoryError(ctxt, nullptr);
        return;
    }
    // A child list ended early: its parent turned notAllowed or empty.
    while (!stack.empty()) {
        Frame &f = stack.top();
        Define *cur = f.cur;
        // End of a list: the frame below goes on at the stage that descend stored in it.
        if (cur == nullptr) {
            stack.pop();
            continue;
        }
        Define *parent = f.parent;
        bool abandon = false;
        bool keep = true;
        // The stage is stored before the push, since the push may move the frame behind f. After a
        // successful call the loop must start over with the new top frame.
        auto descend = [&](Define *list, int next) {
            f.stage = next;
            if (!stack.push(Frame{cur, list, nullptr, kBegin, false})) {
                parserMemoryError(ctxt, nullptr);
                return false;
            }
            return true;
        };
        if (f.stage == kBegin) {
            if (cur->type == kRef || cur->type == kParentRef) {
                cur->parent = parent;
                // A depth of -3 marks a reference whose content has been entered already. It is
                // set before descending, so a define that refers back to itself ends here instead
                // of looping.
                if (cur->depth != -3) {
                    cur->depth = -3;
                    if (cur->content != nullptr) {
                        // A reference has only its content walked; with this stage it skips the
                        // other lists and the judging when it resumes.
                        if (!descend(cur->content, kAfterNameClass)) return;
                        continue;
                    }
                }
                f.prev = cur;
                f.cur = cur->next;
                continue;
            }
            // Written as empty or notAllowed, it has no lists worth walking and goes straight to
            // judging. The original flag lets a choice keep such an empty as an alternative, while
            // one that came from simplification is dropped.
            if (cur->type == kNotAllowed || cur->type == kEmpty) {
                cur->parent = parent;
                f.original = true;
                f.stage = kAfterNameClass;
            } else {
                cur->parent = parent;
                if (cur->content != nullptr) {
                    if (!descend(cur->content, kAfterContent)) return;
                    continue;
                }
                f.stage = kAfterContent;
            }
        }
        if (f.stage == kAfterContent) {
            // The attrs of a kValue are not walked as a pattern list.
            if (cur->type != kValue && cur->attrs != nullptr) {
                if (!descend(cur->attrs, kAfterAttrs)) return;
                continue;
            }
            f.stage = kAfterAttrs;
        }
        if (f.stage == kAfterAttrs) {
            if (cur->nameClass != nullptr) {
                if (!descend(cur->nameClass, kAfterNameClass)) return;
                continue;
            }
            f.stage = kAfterNameClass;
        }
        // The pattern's lists are simplified; judge the pattern itself.
        if (cur->type == kRef || cur->type == kParentRef) {
            f.prev = cur;
            f.cur = cur->next;
            f.stage = kBegin;
            continue;
        }
        // Done once the content is simplified, so patterns that were dropped or replaced are no
        // longer in the list being sorted.
        if (cur->type == kElement && ctxt->nbErrors == 0) moveAttributeContent(memo, cur);
        if (cur->type == kGroup || cur->type == kInterleave) {
            // Unlinking empty members can leave the list bare. The group then becomes kEmpty
            // itself and is judged below as such, which may carry the change further up.
            if (cur->content == nullptr) {
                cur->type = kEmpty;
            } else if (cur->content->next == nullptr) {
                Define *member = cur->content;
                // At the head of the top list no link exists that could be pointed at the member,
                // so the group stays as a kNoop wrapper; isNullable looks through that kind to its
                // first member.
                if (parent == nullptr && f.prev == nullptr) {
                    cur->type = kNoop;
                } else {
                    // The member takes the group's place: it gets the group's parent and
                    // successor, and whichever link led to the group now leads to it.
                    member->parent = parent;
                    member->next = cur->next;
                    if (f.prev != nullptr) {
                        f.prev->next = member;
                    } else if (parent->content == cur) {
                        parent->content = member;
                    } else if (parent->attrs == cur) {
                        parent->attrs = member;
                    } else if (parent->nameClass == cur) {
                        parent->nameClass = member;
                    }
                    // From here on the member stands for the group. It must become f.prev below,
                    // or removing the next sibling would edit the next pointer of the dissolved
                    // group and leave the live list unchanged.
                    cur = member;
                    f.cur = member;
                }
            }
        }
        // An except whose content can't match excludes nothing, so it is removed.
        if (!f.original && cur->type == kExcept && cur->content != nullptr &&
            cur->content->type == kNotAllowed) {
            unlink(cur, parent, f.prev);
            keep = false;
        } else if (cur->type == kNotAllowed) {
            if (parent != nullptr && propagatesNotAllowed(parent->type)) {
                // The parent changes kind here and is judged under its new kind when its own frame
                // resumes, so the change climbs level by level. In a choice of group(a,
                // notAllowed) and b, the group becomes notAllowed and is then unlinked, leaving b.
                parent->type = kNotAllowed;
                abandon = true;
            } else if (parent != nullptr && parent->type == kChoice) {
                unlink(cur, parent, f.prev);
                keep = false;
            }
        } else if (cur->type == kEmpty && parent != nullptr) {
            // A pattern that became empty leaves a choice too; an empty
            // written as such stays among the alternatives.
            if (parent->type == kOneOrMore || parent->type == kZeroOrMore) {
                // Repeating nothing still yields nothing, so the repeat becomes empty and its
                // other members no longer matter.
                parent->type = kEmpty;
                abandon = true;
            } else if (parent->type == kGroup || parent->type == kInterleave ||
                       (!f.original && parent->type == kChoice)) {
                // Empty adds nothing to a sequence or an interleave, so it can go without changing
                // what the parent matches.
                unlink(cur, parent, f.prev);
                keep = false;
            }
        }
        if (abandon) {
            // Drops the rest of this list; the parent's frame below resumes at its next stage.
            stack.pop();
            continue;
        }
        // A removed pattern must not become prev, or the next removal would be applied to a
        // pattern no longer in the list.
        if (keep) f.prev = cur;
        f.cur = cur->next;
        f.stage = kBegin;
        f.original = false;
    }
}

// Nullability with its flag cache: 1 nullable, 0 not, -1 undecided (not
// cached). Evaluated with an explicit stack over shared defines.
int isNullable(Define *root) noexcept {
    // How a pattern's answer follows from its members: kFirst takes the first member's, kAny needs
    // one nullable member, kAll needs every member nullable.
    enum Combine { kLeafYes, kLeafNo, kFirst, kAny, kAll, kUndecided };
    auto classify = [](Define *def) -> int {
        // Flags come before the kind, so a flag that is already set wins. kOptional and
        // kZeroOrMore have no case below: without a flag they are undecided.
        if (def->dflags & kFlagNullable) return kLeafYes;
        if (def->dflags & kFlagNotNullable) return kLeafNo;
        switch (def->type) {
            case kEmpty: case kText:
                return kLeafYes;
            case kNotAllowed: case kExcept: case kElement: case kData: case kParam:
            case kValue: case kList: case kAttribute:
                return kLeafNo;
            case kNoop: case kDef: case kRef: case kExternalRef: case kParentRef: case kOneOrMore:
                return kFirst;
            case kChoice:
                return kAny;
            case kGroup: case kInterleave: case kStart:
                return kAll;
            default:
                return kUndecided;
        }
    };
    // An undecided answer sets no flag, and neither does a yes from a kAll pattern, which is
    // worked out again in a later call. Within one call the active table keeps both.
    auto store = [](Define *def, int how, int v) {
        if (v == 1 && how != kAll)
            def->dflags |= kFlagNullable;
        else if (v == 0)
            def->dflags |= kFlagNotNullable;
    };
    if (root == nullptr) return -1;
    struct Frame {
        Define *def;
        Define *child;
        int how;
    };
    Stack<Frame> stack;
    // Two entries per pattern: (def, nullptr) marks it as entered, and (def, def) holds its answer
    // plus one, so -1, 0 and 1 are kept as 0, 1 and 2 and a negative lookup can mean absent.
    NameIndex active;
    int result = -1;
    auto enter = [&](Define *def) -> bool {
        // Pushes def when it needs its members; otherwise sets result.
        int how = classify(def);
        if (how == kLeafYes) { result = 1; return false; }
        if (how == kLeafNo) { result = 0; return false; }
        if (how == kUndecided) { result = -1; return false; }
        int known = active.find(def, def);
        if (known >= 0) { result = known - 1; return false; }
        // Entered but not answered means the pattern is reached from within itself, which gives
        // undecided instead of an endless walk.
        if (active.find(def, nullptr) == 1) { result = -1; return false; }
        if (def->content == nullptr) {
            // Without members a reference-like pattern is undecided, a choice has no alternative
            // that could be nullable, and a group has nothing that prevents it.
            result = how == kFirst ? -1 : how == kAny ? 0 : 1;
            if (how == kFirst) return false;
            store(def, how, result);
            return false;
        }
        if (active.addFirst(def, nullptr, 1) == -2 || !stack.push(Frame{def, def->content, how})) {
            result = -1;
            return false;
        }
        return true;
    };
    if (!enter(root)) return result;
    bool fresh = true;  // the top frame has not seen a member's answer yet
    while (!stack.empty()) {
        Frame &f = stack.top();
        bool done = false;
        // A frame just pushed must skip this part, since result may still be left over from an
        // earlier sibling.
        if (!fresh) {
            // result holds the answer of the member just evaluated.
            if (f.how == kFirst) {
                done = true;
            } else if (f.how == kAny) {
                // An undecided member ends a choice just as a nullable one does. For element then
                // text, the 0 goes on to the next alternative and the 1 ends it, flagging the
                // choice as nullable.
                if (result != 0) done = true;
            } else {
                // The first member that is not nullable, or is undecided, settles the whole group.
                if (result != 1) done = true;
            }
            // The list ran out without a deciding member: no alternative was nullable, or every
            // group member was.
            if (!done && f.child == nullptr) {
                result = f.how == kAny ? 0 : 1;
                done = true;
            }
        }
        if (done) {
            store(f.def, f.how, result);
            active.addFirst(f.def, f.def, result + 1);
            stack.pop();
            // The frame below now reads result as the answer of its member.
            fresh = false;
            continue;
        }
        Define *child = f.child;
        // Advance before enter, which may push and so move the frame behind f.
        f.child = child->next;
        if (enter(child)) {
            fresh = true;
            continue;
        }
        fresh = false;
    }
    return result;
}


namespace {

// The content type of a pattern in the restriction checks. checkRestrictions also packs these
// values into a reference's depth, so their range of -1 to 2 matters.
enum ContentType { kCtError = -1, kCtEmpty = 0, kCtSimple = 1, kCtComplex = 2 };

// Bits for the ancestors of a pattern, passed down from list to list. An element starts its own
// lists with 0, so these contexts end at an element boundary.
enum CheckFlag {
    kInAttr = 1,
    kInOneOrMore = 2,
    kInList = 4,
    kInDataExcept = 8,
    kInStart = 16,
    kInOoMGroup = 32,
    kInOoMInterleave = 64
};

// Types of members that follow each other. Empty is neutral and complex goes with complex, but
// simple goes with neither simple nor complex: groupRule(1, 1) and groupRule(1, 2) both give -1.
int groupRule(int a, int b) noexcept {
    if (a == kCtError || b == kCtError) return kCtError;
    if (a == kCtEmpty) return b;
    if (b == kCtEmpty) return a;
    if (a == kCtComplex && b == kCtComplex) return kCtComplex;
    return kCtError;
}

// For alternatives, of which only one applies, so simple and complex may stand side by side. The
// order is that of the tests and not of the enum's numbers: maxRule(1, 2) gives 1.
int maxRule(int a, int b) noexcept {
    if (a == kCtError || b == kCtError) return kCtError;
    if (a == kCtSimple || b == kCtSimple) return kCtSimple;
    if (a == kCtComplex || b == kCtComplex) return kCtComplex;
    return kCtEmpty;
}

// Accumulates a member's type into its list's type by the rule of the
// list's parent kind.
int accumulate(int ptype, int ret, int val) noexcept {
    // An error sticks: no later member can turn the list's type back into a valid one.
    if (ret == kCtError) return kCtError;
    switch (ptype) {
        case kChoice: return maxRule(ret, val);
        case kList: return kCtSimple;
        case kExcept: return val == kCtError ? kCtError : kCtSimple;
        case kInterleave: return ret;
        default: return groupRule(ret, val);
    }
}

void report(ParserCtxt *ctxt, Define *def, int code, const char *msg,
            const xmlChar *str = nullptr) noexcept {
    parserError(ctxt, def->node, code, msg, str);
}

// The determinism check of a choice: first-element lists of its
// alternatives, the triage hash, and the overlap between alternatives.
void checkChoice(ParserCtxt *ctxt, Define *def) noexcept {
    int count = 0;
    for (Define *alt = def->content; alt != nullptr; alt = alt->next) count++;
    xmlHashTablePtr triage = nullptr;
    bool triable = false;
    // The triage hash finds the alternative from the first node, which can't work when the choice
    // may match nothing at all. An undecided answer still lets it be tried.
    if (isNullable(def) != 1) {
        triage = xmlHashCreate(10);
        // The hash is only a shortcut, so failing to create it is no error; the choice just goes
        // without the triable flag.
        triable = triage != nullptr;
    }
    Define ***lists = nullptr;
    if (count > 0) {
        lists = static_cast<Define ***>(xmlMalloc(static_cast<size_t>(count) * sizeof(Define **)));
        if (lists == nullptr) {
            parserMemoryError(ctxt, "building choice\n");
            if (triage != nullptr) xmlHashFree(triage, nullptr);
            return;
        }
    }
    int i = 0;
    for (Define *alt = def->content; alt != nullptr; alt = alt->next, i++) {
        bool repeat = false;
        // The returned array ends with a null entry and is freed below, while the patterns it
        // points to are left alone. All lists are built even after triable is lost, because the
        // overlap test needs them.
        lists[i] = elementList(ctxt, alt, kListElements, &repeat);
        // An alternative without a known first element, or one reported as repeat, can't be looked
        // up by its first node, so the whole choice loses the shortcut.
        if (lists[i] == nullptr || lists[i][0] == nullptr || repeat) {
            triable = false;
        } else if (triable) {
            for (int k = 0; lists[i][k] != nullptr && triable; k++) {
                Define *m = lists[i][k];
                int res;
                if (m->type == kText) {
                    // The alternative is the payload, not the first element found in it. The #
                    // keeps these keys apart from element names, which can't contain that
                    // character.
                    res = xmlHashAddEntry2(triage, asXml("#text"), nullptr, alt);
                } else if (m->type == kElement) {
                    // An empty namespace string is treated as no namespace, so both forms share
                    // one key.
                    const xmlChar *ns = m->ns != nullptr && m->ns[0] != 0 ? m->ns : nullptr;
                    res = xmlHashAddEntry2(triage, m->name != nullptr ? m->name : asXml("#any"),
                                           ns, alt);
                } else {
                    res = -1;
                }
                // xmlHashAddEntry2 refuses a key that exists already. Two alternatives that both
                // start with element a therefore end the triage, as one lookup could not tell them
                // apart.
                if (res != 0) triable = false;
            }
        }
    }
    // Each pair is compared once: four alternatives give six comparisons. A result of 0 marks the
    // choice as indeterminist.
    for (int a = 0; a < count; a++) {
        for (int b = a + 1; b < count; b++) {
            if (compareElementLists(lists[a], lists[b]) == 0) def->dflags |= kFlagIndeterminist;
        }
    }
    for (int a = 0; a < count; a++)
        if (lists[a] != nullptr) xmlFree(lists[a]);
    if (lists != nullptr) xmlFree(lists);
    if (triable) {
        // The choice keeps the hash from here on; otherwise it is freed without touching its
        // payloads, which are patterns of the schema.
        def->data = triage;
        def->dflags |= kFlagTriable;
    } else if (triage != nullptr) {
        xmlHashFree(triage, nullptr);
    }
    // The same choice can be reached through several references; this flag makes checkRestrictions
    // skip the work on later visits.
    def->dflags |= kFlagProcessed;
}

}  // namespace

// The restriction checks over the pattern graph from start; each pattern's
// list of members yields a content type. One explicit stack of list frames:
// a pattern with lists of its own pushes a frame and is finished when that
// frame ends.
void checkRestrictions(ParserCtxt *ctxt, Define *start) noexcept {
    struct Frame {
        Define *cur;    // the next member of the list
        int flags;
        int ptype;      // kind of the list's owner
        int ret;        // the type accumulated so far
        Define *owner;  // the pattern whose list this is (NULL at the top)
        int stage;      // for an element: 0 its attrs, 1 its content
    };
    Stack<Frame> stack;
    // The top list has no owner, which is how its end is recognised below. Its kind kNoop makes
    // accumulate use groupRule.
    if (!stack.push(Frame{start, kInStart, kNoop, kCtEmpty, nullptr, 0})) {
        parserMemoryError(ctxt, nullptr);
        return;
    }
    int val = 0;
    bool haveVal = false;  // val holds the type of a finished member
    while (!stack.empty()) {
        Frame &f = stack.top();
        // Must come before the end-of-list test, or the type of the last member would be lost. In
        // an element with text then data, the type goes from 0 to 2 and then, by groupRule(2, 1),
        // to -1.
        if (haveVal) {
            f.ret = accumulate(f.ptype, f.ret, val);
            haveVal = false;
        }
        if (f.cur == nullptr) {
            // The list ended: finish its owner with the list's type.
            Frame done = f;
            stack.pop();
            if (done.owner == nullptr) break;
            Define *o = done.owner;
            int r = done.ret;
            switch (o->type) {
                case kRef: case kParentRef:
                    // Stores the type in depth, shifted below the -4 mark: -1, 0, 1 and 2 become
                    // -16, -15, -14 and -13, and adding 15 gives them back.
                    o->depth = r - 15;
                    val = r;
                    break;
                case kElement:
                    // An element takes two rounds: when its attribute list ends, its content list
                    // is pushed with the same owner, and only the end of that one yields a type.
                    if (done.stage == 0) {
                        if (r == kCtError)
                            report(ctxt, o, XML_RNGP_ELEM_CONTENT_EMPTY,
                                   "Element %s attributes have a content type error\n", o->name);
                        if (!stack.push(Frame{o->content, 0, kElement, kCtEmpty, o, 1})) {
                            parserMemoryError(ctxt, nullptr);
                            return;
                        }
                        continue;
                    }
                    if (r == kCtError)
                        report(ctxt, o, XML_RNGP_ELEM_CONTENT_ERROR,
                               "Element %s has a content type error\n", o->name);
                    // To its parent an element counts as complex whatever its content is, unless
                    // that content had an error.
                    val = r == kCtError ? kCtError : kCtComplex;
                    break;
                case kData: case kValue: case kAttribute:
                    // An attribute adds nothing to the content of its parent, so it can stand
                    // beside data without a type error.
                    val = o->type == kAttribute ? kCtEmpty : kCtSimple;
                    break;
                case kOneOrMore: case kZeroOrMore:
                    // A repeat puts its content next to itself, which simple content doesn't
                    // allow: oneOrMore around data gives -1.
                    val = (r == kCtEmpty || r == kCtComplex) ? r : kCtError;
                    break;
                case kGroup:
                    if (!(o->dflags & kFlagProcessed) && ctxt->nbErrors == 0)
                        checkGroupAttributes(ctxt, o);
                    val = r;
                    break;
                default:
                    val = r;
                    break;
            }
            haveVal = true;
            continue;
        }
        Define *cur = f.cur;
        // Move on and copy what is needed from the frame now, since a push further down may move
        // it.
        f.cur = cur->next;
        int flags = f.flags;
        int ptype = f.ptype;
        int childFlags = flags;
        Define *list = cur->content;
        bool enter = true;
        switch (cur->type) {
            case kRef: case kParentRef:
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_REF,
                           "Found forbidden pattern data/except//ref\n");
                if (cur->content == nullptr) {
                    if (cur->type == kParentRef)
                        report(ctxt, cur, XML_RNGP_REF_NO_DEF,
                               "Internal found no define for parent refs\n");
                    else
                        report(ctxt, cur, XML_RNGP_REF_NO_DEF, "Internal found no define for ref %s\n",
                               cur->name != nullptr ? cur->name : asXml("null"));
                }
                // Marked as in progress before its content is entered. The -3 left by simplify is
                // above -4 and so counts as not checked yet.
                if (cur->depth > -4) {
                    cur->depth = -4;
                } else {
                    // Checked before (or being checked: complex).
                    val = cur->depth == -4 ? kCtComplex : cur->depth + 15;
                    haveVal = true;
                    enter = false;
                }
                break;
            case kEmpty:
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_EMPTY,
                           "Found forbidden pattern data/except//empty\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_EMPTY, "Found forbidden pattern start//empty\n");
                val = kCtEmpty;
                haveVal = true;
                enter = false;
                break;
            case kExcept:
                // Only an except directly in a data pattern sets the context for the data/except
                // checks.
                if (ptype == kData) childFlags |= kInDataExcept;
                break;
            case kText:
                if (flags & kInList)
                    report(ctxt, cur, XML_RNGP_PAT_LIST_TEXT, "Found forbidden pattern list//text\n");
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_TEXT,
                           "Found forbidden pattern data/except//text\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_TEXT, "Found forbidden pattern start//text\n");
                val = kCtComplex;
                haveVal = true;
                enter = false;
                break;
            case kElement:
                if (!(cur->dflags & kFlagProcessed) && ctxt->nbErrors == 0)
                    checkGroupAttributes(ctxt, cur);
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_ELEM,
                           "Found forbidden pattern data/except//element(ref)\n");
                if (flags & kInList)
                    report(ctxt, cur, XML_RNGP_PAT_LIST_ELEM,
                           "Found forbidden pattern list//element(ref)\n");
                if (flags & kInAttr)
                    report(ctxt, cur, XML_RNGP_PAT_ATTR_ELEM,
                           "Found forbidden pattern attribute//element(ref)\n");
                // The attribute list comes first, with cleared flags and stage 0. The push at the
                // end of the loop is bypassed, as it serves patterns with a single list.
                if (!stack.push(Frame{cur->attrs, 0, kElement, kCtEmpty, cur, 0})) {
                    parserMemoryError(ctxt, nullptr);
                    return;
                }
                continue;
            case kData: case kValue:
                if (flags & kInStart) {
                    if (cur->type == kData)
                        report(ctxt, cur, XML_RNGP_PAT_START_DATA,
                               "Found forbidden pattern start//data\n");
                    else
                        report(ctxt, cur, XML_RNGP_PAT_START_VALUE,
                               "Found forbidden pattern start//value\n");
                }
                break;
            case kList:
                if (flags & kInList)
                    report(ctxt, cur, XML_RNGP_PAT_LIST_LIST, "Found forbidden pattern list//list\n");
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_LIST,
                           "Found forbidden pattern data/except//list\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_LIST, "Found forbidden pattern start//list\n");
                childFlags |= kInList;
                break;
            case kAttribute:
                if (flags & kInAttr)
                    report(ctxt, cur, XML_RNGP_PAT_ATTR_ATTR,
                           "Found forbidden pattern attribute//attribute\n");
                if (flags & kInList)
                    report(ctxt, cur, XML_RNGP_PAT_LIST_ATTR, "Found forbidden pattern list//attribute\n");
                if (flags & kInOoMGroup)
                    report(ctxt, cur, XML_RNGP_PAT_ONEMORE_GROUP_ATTR,
                           "Found forbidden pattern oneOrMore//group//attribute\n");
                if (flags & kInOoMInterleave)
                    report(ctxt, cur, XML_RNGP_PAT_ONEMORE_INTERLEAVE_ATTR,
                           "Found forbidden pattern oneOrMore//interleave//attribute\n");
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_ATTR,
                           "Found forbidden pattern data/except//attribute\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_ATTR,
                           "Found forbidden pattern start//attribute\n");
                // Neither a name nor a name class means a wildcard attribute, which must stand in
                // a repeat. Since flags are cleared at an element, a oneOrMore outside the
                // enclosing element doesn't count.
                if (!(flags & kInOneOrMore) && cur->name == nullptr && cur->nameClass == nullptr) {
                    if (cur->ns != nullptr)
                        report(ctxt, cur, XML_RNGP_NSNAME_ATTR_ANCESTOR,
                               "Found nsName attribute without oneOrMore ancestor\n");
                    else
                        report(ctxt, cur, XML_RNGP_ANYNAME_ATTR_ANCESTOR,
                               "Found anyName attribute without oneOrMore ancestor\n");
                }
                childFlags |= kInAttr;
                break;
            case kOneOrMore: case kZeroOrMore:
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_ONEMORE,
                           "Found forbidden pattern data/except//oneOrMore\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_ONEMORE,
                           "Found forbidden pattern start//oneOrMore\n");
                childFlags |= kInOneOrMore;
                break;
            case kGroup:
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_GROUP,
                           "Found forbidden pattern data/except//group\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_GROUP, "Found forbidden pattern start//group\n");
                // Only a group inside a repeat sets this. An attribute in oneOrMore//group is
                // reported, while one in group//oneOrMore is not, because the group was entered
                // before the repeat.
                if (flags & kInOneOrMore) childFlags |= kInOoMGroup;
                break;
            case kInterleave:
                if (flags & kInList)
                    report(ctxt, cur, XML_RNGP_PAT_LIST_INTERLEAVE,
                           "Found forbidden pattern list//interleave\n");
                if (flags & kInDataExcept)
                    report(ctxt, cur, XML_RNGP_PAT_DATA_EXCEPT_INTERLEAVE,
                           "Found forbidden pattern data/except//interleave\n");
                if (flags & kInStart)
                    report(ctxt, cur, XML_RNGP_PAT_START_INTERLEAVE,
                           "Found forbidden pattern start//interleave\n");
                if (flags & kInOneOrMore) childFlags |= kInOoMInterleave;
                break;
            case kChoice:
                if (!(cur->dflags & kFlagProcessed) && ctxt->nbErrors == 0) checkChoice(ctxt, cur);
                break;
            default:
                break;
        }
        // Patterns without members to check, and references already seen, have left their type in
        // val; the next turn adds it to this list.
        if (!enter) continue;
        // The members' list is pushed even when it is null. Its frame then ends at once with
        // kCtEmpty, and the owner is finished in the usual way.
        if (!stack.push(Frame{list, childFlags, cur->type, kCtEmpty, cur, 0})) {
            parserMemoryError(ctxt, nullptr);
            return;
        }
    }
}

}  // namespace ostrel2::relaxng
