// Compilation of element contents (and the start) made only of named
// elements, text, empty, groups, choices and repetitions into automata,
// kept when the compiled expression is deterministic.
//
// Inlined references and oneOrMore compiled twice can double the automaton
// per level, so each automaton has a budget of states: a define whose
// automaton outgrows it simply keeps no compiled model.
#include <climits>
#include <cstdio>

#include <ostrel2/automata.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>

#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

constexpr long kMaxAutomatonStates = 100000;
constexpr int kMarkTesting = -20;
constexpr int kMarkCompiled = -25;
constexpr int kMarkWalked = -30;
// Work of the compilability test over one schema.
constexpr long kMaxTests = 1000000;

// References under test carry kMarkTestingFrom - (their level among the
// references under test), so that a cycle back to one knows which.
constexpr int kMarkTestingFrom = -1000000;
constexpr int kNoAssumption = INT_MAX;

struct Compiler {
    ParserCtxt *ctxt;
    long states;   // states made in the current automaton
    bool over;     // the current automaton outgrew its budget
    int depth;     // nesting of the recursive walks
    long tests;    // compilability tests made
    int testing = 0;                // references under test
    int assumed = kNoAssumption;    // lowest level whose "compilable" was assumed
};

// 1 compilable, 0 not, -1 undecided.
//
// A reference met again while under test counts as compilable. A result
// resting on that assumption is only cached once the reference's own
// test has confirmed it: otherwise a cycle whose other branches fail (a
// notAllowed among them) would leave "compilable" on patterns that are
// not, and their automata would pass over the notAllowed as if it were
// empty.
int isCompilable(Compiler *c, Define *def) noexcept {
    if (def == nullptr) return -1;
    if (def->type != kElement) {
        if (def->dflags & kFlagCompilable) return 1;
        if (def->dflags & kFlagNotCompilable) return 0;
    }
    if (++c->tests > kMaxTests) return 0;
    if (++c->depth > kMaxDepth) {
        c->depth--;
        return 0;
    }
    int outerAssumed = c->assumed;
    c->assumed = kNoAssumption;
    int ret = -1;
    auto all = [&](Define *list) {
        int r = -1;
        for (Define *cur = list; cur != nullptr; cur = cur->next) {
            r = isCompilable(c, cur);
            if (r != 1) return r;
        }
        return r;
    };
    switch (def->type) {
    case kElement:
        if (!(def->dflags & (kFlagCompilable | kFlagNotCompilable))) {
            int r = 1;
            for (Define *cur = def->content; cur != nullptr; cur = cur->next) {
                r = isCompilable(c, cur);
                if (r != 1) break;
            }
            if (r == 1 && c->assumed == kNoAssumption && !(def->dflags & kFlagNotCompilable))
                def->dflags |= kFlagCompilable;
            if (r == 0) def->dflags |= kFlagNotCompilable;
        }
        // The element's own value rests on its name alone.
        c->assumed = outerAssumed;
        c->depth--;
        // A name class cannot be one transition.
        return def->name != nullptr && def->nameClass == nullptr ? 1 : 0;
    case kText:
    case kEmpty:
        ret = 1;
        break;
    case kNoop:
        ret = isCompilable(c, def->content);
        break;
    case kRef:
    case kExternalRef:
    case kParentRef:
        if (def->depth <= kMarkTestingFrom) {
            c->assumed = kMarkTestingFrom - def->depth;
            ret = 1;
        } else if (def->depth == kMarkTesting) {
            ret = 1;
        } else {
            int level = c->testing++;
            def->depth = kMarkTestingFrom - level;
            ret = all(def->content);
            c->testing--;
            def->depth = kMarkTesting;
            // Assumptions about this reference are settled now.
            if (c->assumed >= level) c->assumed = kNoAssumption;
        }
        break;
    case kDef:
    case kOptional:
    case kZeroOrMore:
    case kOneOrMore:
    case kChoice:
    case kGroup:
    case kStart:
        ret = all(def->content);
        break;
    default:
        ret = 0;
        break;
    }
    if (ret == 1 && c->assumed == kNoAssumption) def->dflags |= kFlagCompilable;
    if (ret == 0) def->dflags |= kFlagNotCompilable;
    if (outerAssumed < c->assumed) c->assumed = outerAssumed;
    c->depth--;
    return ret;
}

xmlAutomataStatePtr epsilon(Compiler *c, xmlAutomataStatePtr from) noexcept {
    if (++c->states > kMaxAutomatonStates) c->over = true;
    return xmlAutomataNewEpsilon(c->ctxt->am, from, nullptr);
}

int compileDefine(Compiler *c, Define *def) noexcept;
int tryCompile(Compiler *c, Define *def) noexcept;

int compileList(Compiler *c, Define *list) noexcept {
    for (Define *cur = list; cur != nullptr && !c->over; cur = cur->next)
        if (compileDefine(c, cur) != 0) return -1;
    return 0;
}

// Compiles def's content into a new automaton of its own; the model when
// the budget held (and, for elements, when the expression is
// deterministic).
int compileOwnModel(Compiler *c, Define *def) noexcept {
    ParserCtxt *ctxt = c->ctxt;
    xmlAutomataPtr oldam = ctxt->am;
    xmlAutomataStatePtr oldstate = ctxt->state;
    long oldStates = c->states;
    bool oldOver = c->over;
    def->depth = kMarkCompiled;
    ctxt->am = xmlNewAutomata();
    if (ctxt->am == nullptr) {
        ctxt->am = oldam;
        ctxt->state = oldstate;
        return -1;
    }
    xmlAutomataSetFlags(ctxt->am, 1);
    c->states = 0;
    c->over = false;
    ctxt->state = xmlAutomataGetInitState(ctxt->am);
    int ret = compileList(c, def->content);
    if (!c->over && ret == 0) {
        xmlAutomataSetFinalState(ctxt->am, ctxt->state);
        if (def->type == kStart) {
            if (xmlAutomataIsDeterminist(ctxt->am) == 1) def->contModel = xmlAutomataCompile(ctxt->am);
        } else {
            def->contModel = xmlAutomataCompile(ctxt->am);
            if (def->contModel != nullptr && xmlRegexpIsDeterminist(def->contModel) != 1) {
                xmlRegFreeRegexp(def->contModel);
                def->contModel = nullptr;
            }
        }
    }
    xmlFreeAutomata(ctxt->am);
    ctxt->am = oldam;
    ctxt->state = oldstate;
    c->states = oldStates;
    c->over = oldOver;
    return 0;
}

int compileDefine(Compiler *c, Define *def) noexcept {
    ParserCtxt *ctxt = c->ctxt;
    // Every step counts against the budget, so that walks over shared
    // references that make few states stay bounded too.
    if (++c->states > kMaxAutomatonStates) c->over = true;
    if (c->over) return 0;
    if (++c->depth > kMaxDepth) {
        c->depth--;
        c->over = true;
        return 0;
    }
    int ret = 0;
    switch (def->type) {
    case kElement:
        if (ctxt->am != nullptr && def->name != nullptr) {
            const xmlChar *ns = def->ns != nullptr && def->ns[0] != 0 ? def->ns : nullptr;
            if (++c->states > kMaxAutomatonStates) c->over = true;
            ctxt->state = xmlAutomataNewTransition2(ctxt->am, ctxt->state, nullptr, def->name, ns,
                                                    def);
        }
        if ((def->dflags & kFlagCompilable) && def->depth != kMarkCompiled) {
            ret = compileOwnModel(c, def);
        } else if (def->depth != kMarkCompiled) {
            xmlAutomataPtr oldam = ctxt->am;
            ctxt->am = nullptr;
            ret = tryCompile(c, def->content);
            ctxt->am = oldam;
        }
        break;
    case kText: {
        ctxt->state = epsilon(c, ctxt->state);
        xmlAutomataStatePtr loop = ctxt->state;
        if (def->content != nullptr) ret = compileList(c, def->content);
        xmlAutomataNewTransition(ctxt->am, ctxt->state, ctxt->state, asXml("#text"), nullptr);
        ctxt->state = epsilon(c, loop);
        break;
    }
    case kEmpty:
        ctxt->state = epsilon(c, ctxt->state);
        break;
    case kDef:
    case kRef:
    case kExternalRef:
    case kParentRef:
    case kGroup:
        ret = compileList(c, def->content);
        break;
    case kOptional: {
        xmlAutomataStatePtr from = ctxt->state;
        ret = compileList(c, def->content);
        xmlAutomataNewEpsilon(ctxt->am, from, ctxt->state);
        break;
    }
    case kZeroOrMore: {
        xmlAutomataStatePtr loop = epsilon(c, ctxt->state);
        ctxt->state = loop;
        ret = compileList(c, def->content);
        xmlAutomataNewEpsilon(ctxt->am, ctxt->state, loop);
        ctxt->state = epsilon(c, loop);
        break;
    }
    case kOneOrMore: {
        ret = compileList(c, def->content);
        xmlAutomataStatePtr once = ctxt->state;
        if (ret == 0) ret = compileList(c, def->content);
        xmlAutomataNewEpsilon(ctxt->am, ctxt->state, once);
        ctxt->state = epsilon(c, once);
        break;
    }
    case kChoice: {
        xmlAutomataStatePtr from = ctxt->state;
        xmlAutomataStatePtr target = nullptr;
        for (Define *alt = def->content; alt != nullptr && ret == 0 && !c->over; alt = alt->next) {
            ctxt->state = from;
            ret = compileDefine(c, alt);
            if (target == nullptr)
                target = ctxt->state;
            else
                xmlAutomataNewEpsilon(ctxt->am, ctxt->state, target);
        }
        ctxt->state = target != nullptr ? target : from;
        break;
    }
    case kStart:
        if (isCompilable(c, def) == 1 && def->depth != kMarkCompiled) ret = compileOwnModel(c, def);
        break;
    case kNoop:
        if (def->content != nullptr) ret = compileDefine(c, def->content);
        break;
    default:
        std::fprintf(stderr, "RNG internal error trying to compile %s\n", kindName(def->type));
        break;
    }
    c->depth--;
    return ret;
}

// The entry point: compiles the models found from def.
int tryCompile(Compiler *c, Define *def) noexcept {
    if (def == nullptr) return 0;
    if (++c->depth > kMaxDepth) {
        c->depth--;
        return 0;
    }
    int ret = 0;
    if (def->type == kElement || def->type == kStart) {
        isCompilable(c, def);
        if ((def->dflags & kFlagCompilable) && def->depth != kMarkCompiled) {
            c->ctxt->am = nullptr;
            ret = compileDefine(c, def);
        } else if (def->type == kElement && def->depth != kMarkCompiled) {
            def->depth = kMarkCompiled;
            for (Define *cur = def->content; cur != nullptr && ret == 0; cur = cur->next)
                ret = tryCompile(c, cur);
        } else if (def->type == kStart) {
            for (Define *cur = def->content; cur != nullptr && ret == 0; cur = cur->next)
                ret = tryCompile(c, cur);
        }
    } else {
        switch (def->type) {
        case kNoop:
            ret = tryCompile(c, def->content);
            break;
        case kRef:
        case kExternalRef:
        case kParentRef:
            // Shared references are walked once.
            if (def->depth == kMarkWalked) break;
            def->depth = kMarkWalked;
            for (Define *cur = def->content; cur != nullptr && ret == 0; cur = cur->next)
                ret = tryCompile(c, cur);
            break;
        case kDef:
        case kOptional:
        case kZeroOrMore:
        case kOneOrMore:
        case kChoice:
        case kGroup:
            for (Define *cur = def->content; cur != nullptr && ret == 0; cur = cur->next)
                ret = tryCompile(c, cur);
            break;
        default:
            break;
        }
    }
    c->depth--;
    return ret;
}

}  // namespace

void compileStart(ParserCtxt *ctxt, Define *start) noexcept {
    if (ctxt->nbErrors != 0 || start == nullptr) return;
    Compiler c{ctxt, 0, false, 0, 0, 0, kNoAssumption};
    tryCompile(&c, start);
    // The validator asks of choice alternatives which plainly named
    // element they come down to; answered once here, the schema stays
    // read-only while documents are validated.
    for (int i = 0; i < ctxt->defNr; i++) {
        Define *def = ctxt->defTab[i];
        def->plainCalls = plainElementOf(def, &def->plainElement);
    }
    settleFailures(ctxt->defTab, ctxt->defNr);
    settleAttributePatterns(ctxt, ctxt->defTab, ctxt->defNr);
    ctxt->am = nullptr;
    ctxt->state = nullptr;
}

}  // namespace ostrel2::relaxng
