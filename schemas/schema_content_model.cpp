// Content models: the particle of every complex type with element-only or
// mixed content is translated into an automaton over (local name,
// namespace) tokens, compiled and checked for determinism. Occurrence
// bounds become counters, never unrolled copies. Building is bounded: a
// model past kMaxContentModelStates states (or ten times as many particle
// visits, or nested past kMaxContentModelDepth groups) is given up with
// 3069 on its type, so that groups referenced twice at each of many levels
// cannot make the load exponential.
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>
#include <ostrel2/globals.h>

#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Walks a particle tree recursively and threads one automaton through ctxt->currentState: a
// builder starts at that state, adds its transitions, and leaves the state from which the next
// particle continues. build picks the builder by the int stored first in the term, so items given
// to it must begin with their kind; model groups call build again for their children. A result of
// 1 reports a particle that may be empty, which lets an enclosing repeated group bypass its
// counter. buildTypeModel sets up and frees the automaton of one type, and buildContentModels runs
// it over the pending types that have none yet.
int kindOf(const void *item) noexcept { return *static_cast<const int *>(item); }

const xmlChar *const kStar = asXml("*");

// The automaton calls of one model, each counted against the budget. Once
// the budget is spent every call does nothing and returns NULL, and the
// builders unwind without building more.
class Builder {
public:
    // The automaton pointer is copied here, so ctxt->automaton must be set before a Builder is
    // made. The current state is read through ctxt on each use and may change later.
    Builder(xmlSchemaParserCtxtPtr ctxt) noexcept : ctxt_(ctxt), am_(ctxt->automaton) {}

    bool spent() const noexcept { return spent_; }
    // Visits have their own limit because some particles make no automaton call: a sequence with
    // bounds 1 and 1 only walks its children, so nested groups of that sort would never use up
    // states_.
    bool visit() noexcept {
        if (++visits_ > 10L * kMaxContentModelStates) spent_ = true;
        return !spent_;
    }
    // Bounds the recursion of build. The depth rises only when this returns true, so a refused
    // enter must not be followed by leave.
    bool enter() noexcept {
        if (depth_ >= kMaxContentModelDepth) spent_ = true;
        if (spent_) return false;
        depth_++;
        return true;
    }
    void leave() noexcept { depth_--; }

    xmlAutomataStatePtr cur() const noexcept { return ctxt_->currentState; }
    void setCur(xmlAutomataStatePtr s) noexcept { ctxt_->currentState = s; }

    xmlAutomataStatePtr state() noexcept {
        return count() ? xmlAutomataNewState(am_) : nullptr;
    }
    xmlAutomataStatePtr trans(xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                              const xmlChar *a, const xmlChar *b, void *data) noexcept {
        return count() ? xmlAutomataNewTransition2(am_, from, to, a, b, data) : nullptr;
    }
    xmlAutomataStatePtr neg(xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                            const xmlChar *a, const xmlChar *b, void *data) noexcept {
        return count() ? xmlAutomataNewNegTrans(am_, from, to, a, b, data) : nullptr;
    }
    xmlAutomataStatePtr eps(xmlAutomataStatePtr from, xmlAutomataStatePtr to) noexcept {
        return count() ? xmlAutomataNewEpsilon(am_, from, to) : nullptr;
    }
    // When the budget is spent the result is -1, which buildSubstGroup also takes as the mark for
    // no counter. The path chosen then does not matter, because its automaton calls do nothing
    // either.
    int counter(int min, int max) noexcept {
        return count() ? xmlAutomataNewCounter(am_, min, max) : -1;
    }
    // Following this transition adds one to counter k. It is the step back to the start of a
    // round.
    xmlAutomataStatePtr counted(xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                                int k) noexcept {
        return count() ? xmlAutomataNewCountedTrans(am_, from, to, k) : nullptr;
    }
    // This transition leaves the counter as it is and can be followed only while its value lies
    // within the bounds given to counter(). It is the way out of a repetition.
    xmlAutomataStatePtr counterTrans(xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                                     int k) noexcept {
        return count() ? xmlAutomataNewCounterTrans(am_, from, to, k) : nullptr;
    }
    xmlAutomataStatePtr once(xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                             const xmlChar *a, const xmlChar *b, int min, int max,
                             void *data) noexcept {
        return count() ? xmlAutomataNewOnceTrans2(am_, from, to, a, b, min, max, data) : nullptr;
    }
    xmlAutomataStatePtr countTrans(xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                                   const xmlChar *a, const xmlChar *b, int min, int max,
                                   void *data) noexcept {
        return count() ? xmlAutomataNewCountTrans2(am_, from, to, a, b, min, max, data)
                       : nullptr;
    }
    xmlAutomataStatePtr all(xmlAutomataStatePtr from, xmlAutomataStatePtr to) noexcept {
        return count() ? xmlAutomataNewAllTrans(am_, from, to, 0) : nullptr;
    }

    xmlSchemaParserCtxtPtr ctxt() const noexcept { return ctxt_; }

private:
    // The call that reaches the limit exactly still runs; the next one sets spent_, and from then
    // on nothing more is counted or built.
    bool count() noexcept {
        if (!spent_ && ++states_ > kMaxContentModelStates) spent_ = true;
        return !spent_;
    }
    xmlSchemaParserCtxtPtr ctxt_;
    xmlAutomataPtr am_;
    // Counts transitions, epsilons and counters as well as states, since each of those calls
    // passes through count().
    long states_ = 0;
    long visits_ = 0;
    int depth_ = 0;
    // Never reset, so a Builder serves one model and a new model needs a new Builder.
    bool spent_ = false;
};

// Counters count the returns to the start of a round, not the rounds, so both bounds drop by one.
// With minOccurs 2 and maxOccurs 5 the counter runs from 1 to 4: three matches make two returns,
// which is in range. A minimum of 0 stays 0, and the empty case gets an epsilon of its own.
int countedMin(int min) noexcept { return min > 0 ? min - 1 : 0; }
// The unbounded value is a marker and not a quantity, so it must pass through without the
// subtraction.
int countedMax(int max) noexcept {
    return max == XML_SCHEMAS_MAX_OCCURS_UNBOUNDED ? max : max - 1;
}

int build(Builder &b, xmlSchemaParticlePtr particle) noexcept;

void wildcardTransitions(Builder &b, xmlSchemaWildcardPtr wild, xmlAutomataStatePtr from,
                         xmlAutomataStatePtr to) noexcept {
    // A NULL second token stands for a name without a namespace, which the pair of stars does not
    // cover, so matching any namespace takes both transitions. Each creates its own target state,
    // joined to the common end by an epsilon.
    if (wild->anyNamespace) {
        b.eps(b.trans(from, nullptr, kStar, kStar, wild), to);
        b.eps(b.trans(from, nullptr, kStar, nullptr, wild), to);
    } else if (wild->namespaces != nullptr) {
        // One transition per listed namespace, each carrying the same wildcard as its data.
        for (xmlSchemaWildcardNsPtr ns = wild->namespaces; ns != nullptr && !b.spent();
             ns = ns->next)
            b.eps(b.trans(from, nullptr, kStar, ns->namespaceName, wild), to);
    } else if (wild->excludedNamespace != nullptr) {
        b.neg(from, to, kStar, wild->excludedNamespace->namespaceName, wild);
    }
}

// The end of a particle's automaton: with minOccurs 0 the start may skip
// to the end, and the end becomes the current state; 1 when the particle
// may match nothing.
int closeParticle(Builder &b, xmlSchemaParticlePtr particle, xmlAutomataStatePtr start,
                  xmlAutomataStatePtr end) noexcept {
    const int empty = particle->minOccurs == 0 ? 1 : 0;
    if (empty) b.eps(start, end);
    b.setCur(end);
    return empty;
}

int buildWildcard(Builder &b, xmlSchemaParticlePtr particle, xmlSchemaWildcardPtr wild) noexcept {
    xmlAutomataStatePtr start = b.cur();
    xmlAutomataStatePtr end = b.state();
    if (particle->maxOccurs == 1) {
        wildcardTransitions(b, wild, start, end);
    } else {
        // Each match arrives at hop, which either counts a return to start or leaves for end if
        // the count is in range. The exit hangs on hop and not on start, so at least one match
        // comes before it.
        int k = b.counter(countedMin(particle->minOccurs), countedMax(particle->maxOccurs));
        xmlAutomataStatePtr hop = b.state();
        wildcardTransitions(b, wild, start, hop);
        b.counted(hop, start, k);
        b.counterTrans(hop, end, k);
    }
    return closeParticle(b, particle, start, end);
}

// A choice among the head and its members; counter -1 and end NULL outside
// an `all` group.
int buildSubstGroup(Builder &b, xmlSchemaParticlePtr particle, int counter,
                    xmlAutomataStatePtr end) noexcept {
    xmlSchemaParserCtxtPtr ctxt = b.ctxt();
    auto *head = static_cast<xmlSchemaElementPtr>(particle->term);
    xmlSchemaSubstGroup *group = nullptr;
    // The group is looked up by the name and namespace of the head. If it is missing, the error is
    // reported and the current state stays where it was, so the particle adds nothing.
    if (ctxt->construction != nullptr && ctxt->construction->substitutionGroups != nullptr)
        group = static_cast<xmlSchemaSubstGroup *>(xmlHashLookup2(
            ctxt->construction->substitutionGroups, head->name, head->targetNamespace));
    if (group == nullptr) {
        parserError(ctxt, particle->node, XML_SCHEMAP_INTERNAL,
                    "Internal error: xmlSchemaBuildContentModelForSubstGroup, declaration is "
                    "marked having a subst. group but none available.\n",
                    head->name, nullptr);
        return 0;
    }
    xmlAutomataStatePtr start = b.cur();
    if (end == nullptr) end = b.state();
    xmlSchemaItemListPtr members = group->members;
    // Inside an all group the count is taken before the name is read, and head and members share
    // the one counter. With bounds 0 and 1, the head followed by a member counts 2 and is refused,
    // just as the head twice would be.
    if (counter >= 0) {
        xmlAutomataStatePtr tmp = b.counted(start, nullptr, counter);
        b.trans(tmp, end, head->name, head->targetNamespace, head);
        for (int i = 0; i < members->nbItems && !b.spent(); i++) {
            // The member's own declaration is the transition data, so a match leads to the element
            // that occurred and not to the head.
            auto *m = static_cast<xmlSchemaElementPtr>(members->items[i]);
            b.trans(tmp, end, m->name, m->targetNamespace, m);
        }
    } else {
        // Repeated, each name leads to a hop state that counts the round.
        const bool repeated = particle->maxOccurs != 1;
        const int k = repeated ? b.counter(countedMin(particle->minOccurs),
                                           countedMax(particle->maxOccurs))
                               : -1;
        // Without repetition the names lead straight to end and no counter is made; k is then -1
        // and not used.
        xmlAutomataStatePtr to = repeated ? b.state() : end;
        b.eps(b.trans(start, nullptr, head->name, head->targetNamespace, head), to);
        for (int i = 0; i < members->nbItems && !b.spent(); i++) {
            auto *m = static_cast<xmlSchemaElementPtr>(members->items[i]);
            b.eps(b.trans(start, nullptr, m->name, m->targetNamespace, m), to);
        }
        if (repeated) {
            b.counted(to, start, k);
            b.counterTrans(to, end, k);
        }
    }
    return closeParticle(b, particle, start, end);
}

int buildElement(Builder &b, xmlSchemaParticlePtr particle, xmlSchemaElementPtr elem) noexcept {
    if (elem->flags & XML_SCHEMAS_ELEM_SUBST_GROUP_HEAD)
        return buildSubstGroup(b, particle, -1, nullptr);
    // An abstract declaration outside a substitution group never matches.
    // Required, it leaves a state nothing leads to, so that the content
    // after it (and empty content) cannot be accepted either.
    if (elem->flags & XML_SCHEMAS_ELEM_ABSTRACT) {
        if (particle->minOccurs > 0) b.setCur(b.state());
        return 0;
    }
    int min = particle->minOccurs;
    int max = particle->maxOccurs;
    xmlAutomataStatePtr start = b.cur();
    if (max == 1) {
        b.setCur(b.trans(start, nullptr, elem->name, elem->targetNamespace, elem));
    } else if (max == XML_SCHEMAS_MAX_OCCURS_UNBOUNDED && min < 2) {
        xmlAutomataStatePtr t = b.trans(start, nullptr, elem->name, elem->targetNamespace, elem);
        b.trans(t, t, elem->name, elem->targetNamespace, elem);
        b.setCur(t);
    } else {
        // The counted loop returns to a fresh state that belongs to this particle alone. In a
        // choice the incoming state also holds the other alternatives, and a return to it would
        // let a later round switch to one of them.
        start = b.eps(start, nullptr);
        int k = b.counter(countedMin(min), countedMax(max));
        xmlAutomataStatePtr t = b.trans(start, nullptr, elem->name, elem->targetNamespace, elem);
        b.counted(t, start, k);
        b.setCur(b.counterTrans(t, nullptr, k));
    }
    if (min == 0) {
        b.eps(start, b.cur());
        return 1;
    }
    return 0;
}

// The children in order from the current state; 1 when all are emptiable.
int buildChildren(Builder &b, xmlSchemaModelGroupPtr group) noexcept {
    int ret = 1;
    for (xmlSchemaParticlePtr p = group->firstParticle; p != nullptr && !b.spent(); p = p->next)
        if (build(b, p) != 1) ret = 0;
    return ret;
}

int buildSequence(Builder &b, xmlSchemaParticlePtr particle,
                  xmlSchemaModelGroupPtr group) noexcept {
    int min = particle->minOccurs;
    int max = particle->maxOccurs;
    xmlAutomataStatePtr start = b.cur();
    // The plain case adds no states of its own; the children hang directly on the incoming state.
    if (min == 1 && max == 1) return buildChildren(b, group);
    if (max == XML_SCHEMAS_MAX_OCCURS_UNBOUNDED && min > 1) {
        xmlAutomataStatePtr loop = b.eps(start, nullptr);
        b.setCur(loop);
        // With minOccurs 3 the counter asks for at least 2 returns to loop, which makes three
        // rounds.
        int k = b.counter(min - 1, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED);
        int ret = buildChildren(b, group);
        xmlAutomataStatePtr last = b.cur();
        b.counted(last, loop, k);
        b.setCur(b.counterTrans(last, nullptr, k));
        // If all children may be empty, empty rounds can make up any minimum, so the group may be
        // left from loop without meeting the counter.
        if (ret == 1) b.eps(loop, b.cur());
        return ret;
    }
    if (max == XML_SCHEMAS_MAX_OCCURS_UNBOUNDED) {
        xmlAutomataStatePtr loop = b.eps(start, nullptr);
        b.setCur(loop);
        int ret = buildChildren(b, group);
        xmlAutomataStatePtr last = b.cur();
        // With a minimum of 0 or 1 the return to loop is a plain epsilon, since there is no number
        // of rounds to check.
        b.eps(last, loop);
        // The end is a new state because last has the way back into the loop; content that follows
        // must hang on a state without it.
        b.setCur(b.eps(last, nullptr));
        if (min == 0) {
            b.eps(loop, b.cur());
            ret = 1;
        }
        return ret;
    }
    if (max > 1 || min > 1) {
        xmlAutomataStatePtr loop = b.eps(start, nullptr);
        b.setCur(loop);
        // For bounds 0 and 3 the counter runs from 0 to 2: one to three rounds make zero to two
        // returns. No round at all is covered by the epsilon from loop to the end.
        int k = b.counter(countedMin(min), max - 1);
        int ret = buildChildren(b, group);
        xmlAutomataStatePtr last = b.cur();
        b.counted(last, loop, k);
        b.setCur(b.counterTrans(last, nullptr, k));
        // Both a minimum of 0 and children that may be empty allow the group to match nothing, so
        // they share the bypass and the result 1.
        if (min == 0 || ret == 1) {
            b.eps(loop, b.cur());
            ret = 1;
        }
        return ret;
    }
    int ret = buildChildren(b, group);
    // What is left here is the optional group that occurs at most once. Its skip must end in a new
    // state: in an optional sequence of b and then one or more a, the last state loops on a, and a
    // skip straight to it would accept a without b.
    b.setCur(b.eps(b.cur(), nullptr));
    if (min == 0) {
        b.eps(start, b.cur());
        ret = 1;
    }
    return ret;
}

// One alternative that may be empty makes the whole choice so. A choice without particles leaves
// end unreached and therefore matches nothing, unless minOccurs is 0.
int buildChoice(Builder &b, xmlSchemaParticlePtr particle, xmlSchemaModelGroupPtr group) noexcept {
    xmlAutomataStatePtr start = b.cur();
    xmlAutomataStatePtr end = b.state();
    int ret = 0;
    if (particle->maxOccurs == 1) {
        for (xmlSchemaParticlePtr p = group->firstParticle; p != nullptr && !b.spent();
             p = p->next) {
            // build moves the current state, so it is put back before each alternative; otherwise
            // the alternatives would follow one another like a sequence.
            b.setCur(start);
            if (build(b, p) == 1) ret = 1;
            b.eps(b.cur(), end);
        }
    } else {
        int k = b.counter(countedMin(particle->minOccurs), countedMax(particle->maxOccurs));
        xmlAutomataStatePtr hop = b.state();
        // Rounds begin at base and end at hop, whichever alternative was taken, so one counter
        // covers them all. With bounds 2 and 4 it runs from 1 to 3, and the content a, b, a makes
        // two returns and may leave.
        xmlAutomataStatePtr base = b.state();
        for (xmlSchemaParticlePtr p = group->firstParticle; p != nullptr && !b.spent();
             p = p->next) {
            b.setCur(base);
            if (build(b, p) == 1) ret = 1;
            b.eps(b.cur(), hop);
        }
        b.eps(start, base);
        b.counted(hop, base, k);
        b.counterTrans(hop, end, k);
        // An alternative that may be empty can fill any number of missing rounds, so the exit may
        // be taken without the counter.
        if (ret == 1) b.eps(base, end);
    }
    if (particle->minOccurs == 0) {
        b.eps(start, end);
        ret = 1;
    }
    b.setCur(end);
    return ret;
}

// Members may come in any order because each one starts and ends at hub, while counters keep track
// of how often it occurred. For a required a and an optional b, the content b, a passes through
// hub twice and then leaves by the closing transition.
int buildAll(Builder &b, xmlSchemaParticlePtr particle, xmlSchemaModelGroupPtr group) noexcept {
    if (group->firstParticle == nullptr) return 1;
    xmlAutomataStatePtr start = b.cur();
    xmlAutomataStatePtr hub = b.state();
    // The loops are put on a fresh state and not on the incoming one, which may carry transitions
    // of other particles.
    b.eps(start, hub);
    for (xmlSchemaParticlePtr p = group->firstParticle; p != nullptr && !b.spent(); p = p->next) {
        if (p->term == nullptr || kindOf(p->term) != XML_SCHEMA_TYPE_ELEMENT) {
            internalError(b.ctxt(), "xmlSchemaBuildAContentModel",
                          "<element> particle has no term");
            return 0;
        }
        auto *elem = static_cast<xmlSchemaElementPtr>(p->term);
        if (elem->flags & XML_SCHEMAS_ELEM_SUBST_GROUP_HEAD) {
            // These bounds are not reduced by one, unlike those of the loops elsewhere: here the
            // first match is counted too.
            int k = b.counter(p->minOccurs, p->maxOccurs);
            // buildSubstGroup takes its start from the current state, so that must be hub, which
            // is also passed as the end.
            b.setCur(hub);
            buildSubstGroup(b, p, k, hub);
        } else if (p->minOccurs == 1 && p->maxOccurs == 1) {
            b.once(hub, hub, elem->name, elem->targetNamespace, 1, 1, elem);
        } else if (p->minOccurs == 0 && p->maxOccurs == 1) {
            b.countTrans(hub, hub, elem->name, elem->targetNamespace, 0, 1, elem);
        }
    }
    // The all transition is the only way out of hub and depends on the counters of the members, so
    // a required element that did not occur keeps the content from ending.
    b.setCur(b.all(hub, nullptr));
    if (particle->minOccurs == 0) {
        b.eps(start, b.cur());
        return 1;
    }
    return 0;
}

// A particle without a term counts as empty: it returns 1, costs no visit and leaves the current
// state alone. When the limits are reached the result is 0, and callers stop because their loops
// test spent().
int build(Builder &b, xmlSchemaParticlePtr particle) noexcept {
    if (particle == nullptr) {
        internalError(b.ctxt(), "xmlSchemaBuildAContentModel", "particle is NULL");
        return 1;
    }
    if (particle->term == nullptr) return 1;
    if (!b.visit() || !b.enter()) return 0;
    int ret = 0;
    switch (kindOf(particle->term)) {
    case XML_SCHEMA_TYPE_ANY:
        ret = buildWildcard(b, particle, static_cast<xmlSchemaWildcardPtr>(particle->term));
        break;
    case XML_SCHEMA_TYPE_ELEMENT:
        ret = buildElement(b, particle, static_cast<xmlSchemaElementPtr>(particle->term));
        break;
    case XML_SCHEMA_TYPE_SEQUENCE:
        ret = buildSequence(b, particle, static_cast<xmlSchemaModelGroupPtr>(particle->term));
        break;
    case XML_SCHEMA_TYPE_CHOICE:
        ret = buildChoice(b, particle, static_cast<xmlSchemaModelGroupPtr>(particle->term));
        break;
    case XML_SCHEMA_TYPE_ALL:
        ret = buildAll(b, particle, static_cast<xmlSchemaModelGroupPtr>(particle->term));
        break;
    // A term of this kind adds no transitions and counts as empty.
    case XML_SCHEMA_TYPE_GROUP:
        ret = 1;
        break;
    default:
        internalError(b.ctxt(), "xmlSchemaBuildAContentModel",
                      "found unexpected term of type '%s' in content model",
                      asXml(componentKindName(kindOf(particle->term))));
        break;
    }
    // Every branch of the switch ends here, so the depth taken by enter is given back exactly
    // once.
    b.leave();
    return ret;
}

// 0 when built (the model may still be reported), 1 when the budget was
// spent.
int buildTypeModel(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    ctxt->automaton = xmlNewAutomata();
    if (ctxt->automaton == nullptr) {
        xmlGenericError(xmlGenericErrorContext, "Cannot create automata for complex type %s\n",
                        type->name != nullptr ? asChars(type->name) : "(NULL)");
        return 0;
    }
    // The initial state must be current before build runs, since the first particle hangs its
    // transitions on it.
    ctxt->currentState = xmlAutomataGetInitState(ctxt->automaton);
    Builder b(ctxt);
    build(b, static_cast<xmlSchemaParticlePtr>(type->content));
    // A NULL current state means that a call failed to give a state, so there is nothing to mark
    // as final. The type then gets no compiled model.
    if (b.spent() || ctxt->currentState == nullptr) {
        parserCustomError(ctxt, XML_SCHEMAP_INTERNAL, type, type->node,
                          "Failed to compile the content model", nullptr, nullptr, nullptr);
    } else {
        // Only the state reached after the whole particle is final, so content that stops earlier
        // is incomplete.
        xmlAutomataSetFinalState(ctxt->automaton, ctxt->currentState);
        // The automaton is judged before compilation too: compilation
        // merges the targets of equal transitions, which would let two
        // particles of one name in a choice pass as deterministic.
        int determinist = xmlAutomataIsDeterminist(ctxt->automaton);
        type->contentAutomaton = xmlAutomataCompile(ctxt->automaton);
        if (type->contentAutomaton == nullptr) {
            parserCustomError(ctxt, XML_SCHEMAP_INTERNAL, type, type->node,
                              "Failed to compile the content model", nullptr, nullptr, nullptr);
        } else if (determinist == 0 || xmlRegexpIsDeterminist(type->contentAutomaton) != 1) {
            parserCustomError(ctxt, kErrNotDeterminist, type, type->node,
                              "The content model is not determinist", nullptr, nullptr, nullptr);
        }
    }
    // The context is shared by all types of the load, so both fields are cleared and the next
    // model starts from its own automaton.
    ctxt->currentState = nullptr;
    xmlFreeAutomata(ctxt->automaton);
    ctxt->automaton = nullptr;
    return 0;
}

}  // namespace

// The caller must have set ctxt->automaton and ctxt->currentState. The model is added from that
// state, with a budget of its own, and its end is left in ctxt->currentState; marking it final and
// compiling are up to the caller.
int buildContentModel(xmlSchemaParserCtxtPtr ctxt, xmlSchemaParticlePtr particle) noexcept {
    Builder b(ctxt);
    return build(b, particle);
}

void buildContentModels(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending) noexcept {
    for (int i = 0; i < pending->nbItems; i++) {
        if (kindOf(pending->items[i]) != XML_SCHEMA_TYPE_COMPLEX) continue;
        auto *type = static_cast<xmlSchemaTypePtr>(pending->items[i]);
        // A type that already has a model is skipped, so a list can be passed again without
        // building twice. A type whose build failed still has none and is tried again.
        if (type->contentAutomaton != nullptr) continue;
        // Only these two content types have child elements to match; for the others no automaton
        // is built.
        if (type->contentType != XML_SCHEMA_CONTENT_ELEMENTS &&
            type->contentType != XML_SCHEMA_CONTENT_MIXED)
            continue;
        buildTypeModel(ctxt, type);
    }
}

}  // namespace ostrel2::schemas
