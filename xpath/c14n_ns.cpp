// The namespace side of canonical output: the stack of declarations in
// force in the output, whether a declaration is already in force there,
// and the namespace axis of the inclusive modes (every declaration in scope
// that the output does not yet have) and of the exclusive mode (only the
// declarations the element and its attributes use, and the inclusive
// prefixes).
#include <ostrel2/buf.h>
#include <ostrel2/io.h>
#include <ostrel2/strings.h>

#include "core/prelude_internal.h"
#include "xpath/c14n_internal.h"

namespace ostrel2::c14n {

namespace {

constexpr int kInitialStack = 16;

const xmlChar *orEmpty(const xmlChar *s) { return s != nullptr ? s : asXml(""); }

bool samePrefix(const xmlNs *a, const xmlChar *prefix) {
    const xmlChar *p = a->prefix;
    bool emptyA = p == nullptr || p[0] == 0;
    bool emptyB = prefix == nullptr || prefix[0] == 0;
    if (emptyA || emptyB) return emptyA == emptyB;
    return xmlStrEqual(p, prefix) != 0;
}

bool hasEmptyPrefix(const xmlNs *ns) { return ns->prefix == nullptr || ns->prefix[0] == 0; }

// The declaration xmlns="" that undeclares the default namespace.
xmlNs emptyDefault() {
    xmlNs ns{};
    ns.type = XML_NAMESPACE_DECL;
    ns.href = asXml("");
    return ns;
}

bool isEmptyDefault(const xmlNs *ns) { return hasEmptyPrefix(ns) && orEmpty(ns->href)[0] == 0; }

// The index of the newest entry from start on that binds prefix, or -1.
int newest(const NsStack &stack, const xmlChar *prefix, int start) {
    if (stack.curEnd == 0) return -1;
    if (prefix[0] == 0) {
        int found = stack.defaults[stack.curEnd - 1];
        return found >= start ? found : -1;
    }
    for (int i = stack.curEnd - 1; i >= start; i--)
        if (samePrefix(stack.namespaces[i], prefix)) return i;
    return -1;
}

bool push(NsStack &stack, xmlNsPtr ns, xmlNodePtr owner) {
    if (stack.curEnd >= stack.capacity) {
        int capacity = stack.capacity == 0 ? kInitialStack : stack.capacity;
        if (stack.capacity != 0) {
            if (capacity > (1 << 28)) {
                errMemory("adding node to stack");
                return false;
            }
            capacity *= 2;
        }
        size_t bytes = static_cast<size_t>(capacity) * sizeof(xmlNsPtr);
        auto *namespaces = static_cast<xmlNsPtr *>(xmlRealloc(stack.namespaces, bytes));
        if (namespaces == nullptr) {
            errMemory("adding node to stack");
            return false;
        }
        stack.namespaces = namespaces;
        auto *owners = static_cast<xmlNodePtr *>(
            xmlRealloc(stack.owners, static_cast<size_t>(capacity) * sizeof(xmlNodePtr)));
        if (owners == nullptr) {
            errMemory("adding node to stack");
            return false;
        }
        stack.owners = owners;
        auto *defaults = static_cast<int *>(
            xmlRealloc(stack.defaults, static_cast<size_t>(capacity) * sizeof(int)));
        if (defaults == nullptr) {
            errMemory("adding node to stack");
            return false;
        }
        stack.defaults = defaults;
        stack.capacity = capacity;
    }
    int at = stack.curEnd;
    stack.namespaces[at] = ns;
    stack.owners[at] = owner;
    stack.defaults[at] = hasEmptyPrefix(ns) ? at : (at > 0 ? stack.defaults[at - 1] : -1);
    stack.curEnd++;
    return true;
}

// In force for the inclusive modes: the newest declaration of the prefix
// binds the same URI. The empty default is in force unless something
// decides otherwise and is looked for over the whole stack; any other
// declaration only among those of the output parent and the element.
bool inForceInclusive(const NsStack &stack, const xmlNs *ns) {
    const xmlChar *prefix = orEmpty(ns->prefix);
    const xmlChar *href = orEmpty(ns->href);
    bool empty = isEmptyDefault(ns);
    int start = empty ? 0 : stack.prevStart;
    int found = newest(stack, prefix, start);
    if (found >= 0) return xmlStrEqual(orEmpty(stack.namespaces[found]->href), href) != 0;
    return empty;
}

// In force for the exclusive mode: the newest declaration of the prefix
// binds the same URI and was visible where it was pushed.
bool inForceExclusive(const Context &ctx, const xmlNs *ns) {
    const NsStack &stack = *ctx.nsRendered;
    const xmlChar *prefix = orEmpty(ns->prefix);
    const xmlChar *href = orEmpty(ns->href);
    int found = newest(stack, prefix, 0);
    if (found < 0) return isEmptyDefault(ns);
    const xmlNs *entry = stack.namespaces[found];
    if (!xmlStrEqual(orEmpty(entry->href), href)) return false;
    return visible(ctx, entry, stack.owners[found]) != 0;
}

bool writeDeclaration(Context &ctx, const xmlNs *ns) {
    if (!hasEmptyPrefix(ns)) {
        if (!put(ctx, " xmlns:") || !putXml(ctx, ns->prefix) || !put(ctx, "=")) return false;
    } else if (!put(ctx, " xmlns=")) {
        return false;
    }
    if (ns->href == nullptr) return put(ctx, "\"\"");
    // A namespace URI is written as an attribute value is: quoted as it
    // stands, a URI holding '&' or '<' would make output that does not
    // parse again.
    return put(ctx, "\"") && writeEscaped(ctx, ns->href, Escape::Attribute) && put(ctx, "\"");
}

int comparePrefixes(const xmlNsPtr &a, const xmlNsPtr &b) {
    if (a == b) return 0;
    bool ea = hasEmptyPrefix(a), eb = hasEmptyPrefix(b);
    if (ea || eb) return ea == eb ? 0 : (ea ? -1 : 1);
    return xmlStrcmp(a->prefix, b->prefix);
}

bool addToList(Context &ctx, xmlNsPtr ns, const char *failure) {
    if (!reserveOne(ctx.nsList, failure)) return false;
    ctx.nsList.items[ctx.nsList.count++] = ns;
    return true;
}

// Sorts the collected declarations and writes them, each prefix once.
bool writeList(Context &ctx, const char *failure) {
    Scratch<xmlNsPtr> &list = ctx.nsList;
    mergeSort(list.items, list.spare, list.count, comparePrefixes);
    for (int i = 0; i < list.count; i++) {
        if (i > 0 && comparePrefixes(list.items[i - 1], list.items[i]) == 0) continue;
        if (!writeDeclaration(ctx, list.items[i])) {
            errInternal(failure);
            return false;
        }
    }
    return true;
}

bool writeEmptyDefault(Context &ctx) {
    xmlNs empty = emptyDefault();
    return writeDeclaration(ctx, &empty);
}

// Whether a declaration of prefix was met nearer to the element.
bool shadowed(const Context &ctx, const xmlNs *ns) {
    const Scratch<xmlNsPtr> &seen = ctx.nsSeen;
    const xmlChar *prefix = orEmpty(ns->prefix);
    for (int i = 0; i < seen.count; i++)
        if (samePrefix(seen.items[i], prefix)) return true;
    return false;
}

// The innermost default namespace declaration of the element being
// written and its ancestors, NULL when there is none.
xmlNsPtr defaultInScope(const Context &ctx) {
    const Scratch<xmlNsPtr> &scope = ctx.scope;
    for (int i = scope.count - 1; i >= ctx.scopeBase; i--) {
        xmlNsPtr ns = scope.items[i];
        if (ns->href != nullptr && ns->prefix == nullptr) return ns;
    }
    return nullptr;
}

bool inclusiveAxis(Context &ctx, xmlNodePtr element, bool elementVisible) {
    const char *listFailure = "creating namespaces list (c14n)";
    ctx.nsList.count = 0;
    ctx.nsSeen.count = 0;
    bool foundDefault = false;
    // Nearest declarations first: a declaration is in scope on the element
    // when no nearer one binds its prefix. The scope holds what the
    // element and its element ancestors declare, so this is the walk up
    // the ancestors without visiting those that declare nothing.
    const Scratch<xmlNsPtr> &scope = ctx.scope;
    for (int i = scope.count - 1; i >= ctx.scopeBase; i--) {
        xmlNsPtr ns = scope.items[i];
        // The prefix xml is bound once and for all and never written.
        if (xmlStrEqual(ns->prefix, asXml("xml"))) continue;
        if (shadowed(ctx, ns)) continue;
        if (!reserveOne(ctx.nsSeen, listFailure)) return false;
        ctx.nsSeen.items[ctx.nsSeen.count++] = ns;
        if (!visible(ctx, ns, element)) continue;
        bool inForce = inForceInclusive(*ctx.nsRendered, ns);
        if (elementVisible && !push(*ctx.nsRendered, ns, element)) return false;
        if (!inForce && !addToList(ctx, ns, listFailure)) return false;
        if (hasEmptyPrefix(ns)) foundDefault = true;
    }
    if (elementVisible && !foundDefault) {
        xmlNs empty = emptyDefault();
        if (!inForceInclusive(*ctx.nsRendered, &empty) && !writeEmptyDefault(ctx)) {
            errInternal("processing namespaces axis (c14n)");
            return false;
        }
    }
    return writeList(ctx, "writing namespaces");
}

bool exclusiveAxis(Context &ctx, xmlNodePtr element, bool elementVisible) {
    const char *listFailure = "creating namespaces list (exc c14n)";
    NsStack &stack = *ctx.nsRendered;
    ctx.nsList.count = 0;
    bool hasEmpty = false;
    bool usesEmptyDefault = false;
    bool defaultInclusive = false;

    // The prefixes the caller wants treated inclusively.
    for (xmlChar **p = ctx.inclusivePrefixes; p != nullptr && *p != nullptr; p++) {
        const xmlChar *prefix = *p;
        if (xmlStrEqual(prefix, asXml("#default")) || prefix[0] == 0) {
            prefix = nullptr;
            defaultInclusive = true;
        }
        xmlNsPtr ns = xmlSearchNs(ctx.doc, element, prefix);
        if (ns == nullptr || isXmlNs(ns) || !visible(ctx, ns, element)) continue;
        bool inForce = inForceInclusive(stack, ns);
        if (elementVisible && !push(stack, ns, element)) return false;
        if (!inForce && !addToList(ctx, ns, listFailure)) return false;
        if (hasEmptyPrefix(ns)) hasEmpty = true;
    }

    // The element's own namespace, or the default one in scope.
    xmlNsPtr ns = element->ns;
    if (ns == nullptr) {
        ns = defaultInScope(ctx);
        usesEmptyDefault = true;
    }
    if (ns != nullptr && !isXmlNs(ns)) {
        bool inForce = inForceExclusive(ctx, ns);
        if (elementVisible && visible(ctx, ns, element) && !inForce &&
            !addToList(ctx, ns, listFailure))
            return false;
        if (elementVisible && !push(stack, ns, element)) return false;
        if (hasEmptyPrefix(ns)) hasEmpty = true;
    }

    // The namespaces the visible attributes use. An invisible element puts
    // nothing in force in the output, so it pushes nothing either.
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        xmlNsPtr ans = attr->ns;
        if (ans != nullptr && !isXmlNs(ans) && visible(ctx, attr, element)) {
            bool inForce = inForceExclusive(ctx, ans);
            if (elementVisible && !push(stack, ans, element)) return false;
            if (elementVisible && !inForce && !addToList(ctx, ans, listFailure)) return false;
            if (hasEmptyPrefix(ans)) hasEmpty = true;
        } else if (ans != nullptr && isEmptyDefault(ans)) {
            usesEmptyDefault = true;
        }
    }

    if (elementVisible && !hasEmpty) {
        xmlNs empty = emptyDefault();
        bool write = defaultInclusive ? !inForceInclusive(stack, &empty)
                                      : usesEmptyDefault && !inForceExclusive(ctx, &empty);
        if (write && !writeEmptyDefault(ctx)) {
            errInternal("processing namespaces axis (exc c14n)");
            return false;
        }
    }
    return writeList(ctx, "writing namespaces");
}

}  // namespace

NsStack *nsStackCreate() {
    auto *stack = static_cast<NsStack *>(xmlMalloc(sizeof(NsStack)));
    if (stack == nullptr) {
        errMemory("creating namespaces stack");
        return nullptr;
    }
    *stack = NsStack();
    return stack;
}

void nsStackFree(NsStack *stack) {
    if (stack == nullptr) return;
    xmlFree(stack->namespaces);
    xmlFree(stack->owners);
    xmlFree(stack->defaults);
    xmlFree(stack);
}

void nsStackSave(const NsStack &stack, NsState &state) {
    state.curEnd = stack.curEnd;
    state.prevStart = stack.prevStart;
    state.prevEnd = stack.prevEnd;
}

void nsStackRestore(NsStack &stack, const NsState &state) {
    stack.curEnd = state.curEnd;
    stack.prevStart = state.prevStart;
    stack.prevEnd = state.prevEnd;
}

void nsStackShift(NsStack &stack) {
    stack.prevStart = stack.prevEnd;
    stack.prevEnd = stack.curEnd;
}

bool isXmlNs(const xmlNs *ns) {
    return ns != nullptr && xmlStrEqual(ns->prefix, asXml("xml")) &&
           xmlStrEqual(ns->href, XML_XML_NAMESPACE);
}

bool processNamespaces(Context &ctx, xmlNodePtr element, bool elementVisible) {
    bool ok = ctx.mode == XML_C14N_EXCLUSIVE_1_0 ? exclusiveAxis(ctx, element, elementVisible)
                                                 : inclusiveAxis(ctx, element, elementVisible);
    if (!ok) errInternal("processing namespaces axis");
    return ok;
}

bool enterScope(Context &ctx, xmlNodePtr element) {
    Scratch<xmlNsPtr> &scope = ctx.scope;
    int first = scope.count;
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
        if (!reserveOne(scope, "processing namespaces axis")) return false;
        scope.items[scope.count++] = ns;
    }
    // Reversed, so that walking down from the top meets them in order.
    for (int i = first, j = scope.count - 1; i < j; i++, j--) {
        xmlNsPtr t = scope.items[i];
        scope.items[i] = scope.items[j];
        scope.items[j] = t;
    }
    return true;
}

void freeScratch(Context &ctx) {
    freeList(ctx.scope);
    freeList(ctx.nsList);
    freeList(ctx.nsSeen);
    for (int i = 0; i < ctx.attrList.count; i++) xmlFree(ctx.attrList.items[i].value);
    freeList(ctx.attrList);
}

}  // namespace ostrel2::c14n
