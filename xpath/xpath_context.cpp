// XPath contexts, the registries of functions, variables and namespaces,
// and the library's special doubles.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>

#include "core/init_internal.h"
#include "xpath/xpath_internal.h"

namespace {

// Answer of xmlXPathNsLookup for the prefix "xml", which therefore resolves without being
// registered. It is static storage, so a caller must not free what that lookup returns.
const xmlChar kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Deallocator passed to the variable table for removal, replacement and final cleanup. The unnamed
// second parameter is there only to fit the hash table's callback signature.
void freeVariable(void *payload, const xmlChar *) {
    xmlXPathFreeObject(static_cast<xmlXPathObjectPtr>(payload));
}

// Hash entries of the function table are code pointers kept in a data
// word; the cast through an integer keeps both compilers quiet.
void *functionWord(xmlXPathFunction f) {
    // The table holds data pointers, so a function goes in through this cast and comes out through
    // wordFunction. The word points at code, not at heap memory, so it must not be freed.
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(f));
}
// Inverse of functionWord. A missed lookup arrives as a null word and leaves as a null function
// pointer, which is what the callers test for.
xmlXPathFunction wordFunction(void *p) {
    return reinterpret_cast<xmlXPathFunction>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

extern "C" {

// These three read as 0.0 until xmlInitXPathInternal has run, so code that can run before
// initialisation must not rely on them.
OSTREL2_API double xmlXPathNAN = 0.0;
OSTREL2_API double xmlXPathPINF = 0.0;
OSTREL2_API double xmlXPathNINF = 0.0;

// Last step of xmlInitParser; takes no lock and may run again.
void xmlInitXPathInternal(void) {
    xmlXPathNAN = std::numeric_limits<double>::quiet_NaN();
    xmlXPathPINF = std::numeric_limits<double>::infinity();
    xmlXPathNINF = -std::numeric_limits<double>::infinity();
}

// Brings up the whole library through ensureInitialised, not just the XPath constants.
void xmlXPathInit(void) { ostrel2::ensureInitialised(); }

int xmlXPathIsNaN(double val) { return std::isnan(val) ? 1 : 0; }

int xmlXPathIsInf(double val) {
    // The sign of the result gives the direction: negative infinity yields -1, while NaN and
    // finite values fall through to 0.
    if (std::isinf(val)) return val > 0 ? 1 : -1;
    return 0;
}

// ---- Contexts ---------------------------------------------------------------

xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc) {
    auto *ctxt = static_cast<xmlXPathContextPtr>(xmlMalloc(sizeof(xmlXPathContext)));
    if (ctxt == nullptr) {
        ostrel2::xpath::memoryError(nullptr, "creating context\n");
        return nullptr;
    }
    // Zeroing gives the hooks, the variable and namespace tables and the object cache a null
    // start. The lookups test for null, and the register functions create a missing table on first
    // use.
    std::memset(ctxt, 0, sizeof(xmlXPathContext));
    // Only the pointer is kept. xmlXPathFreeContext does not free the document, so it has to
    // outlive its use through this context.
    ctxt->doc = doc;
    ctxt->functions = xmlHashCreate(0);
    if (ctxt->functions == nullptr) {
        // The zeroed struct owns nothing yet, so a plain free is enough here.
        xmlFree(ctxt);
        ostrel2::xpath::memoryError(nullptr, "creating context\n");
        return nullptr;
    }
    // Size and position start as -1 because no node is being tested yet; predicateResult compares
    // numeric predicates with contextPosition.
    ctxt->contextSize = -1;
    ctxt->contextPosition = -1;
    xmlXPathRegisterAllFunctions(ctxt);
    return ctxt;
}

void xmlXPathFreeContext(xmlXPathContextPtr ctxt) {
    if (ctxt == nullptr) return;
    // Everything the context owns goes before the struct itself. The document, the context node
    // and the data words of the lookup hooks belong to the caller and are left alone.
    if (ctxt->objectCache != nullptr) ostrel2::xpath::freeObjectCache(ctxt->objectCache);
    xmlXPathRegisteredNsCleanup(ctxt);
    xmlXPathRegisteredFuncsCleanup(ctxt);
    xmlXPathRegisteredVariablesCleanup(ctxt);
    // A namespace-axis walk abandoned by an evaluation that stopped early
    // still holds its in-scope list.
    xmlFree(ctxt->axisNamespaces);
    ctxt->axisNamespaces = nullptr;
    xmlResetError(&ctxt->recordedError);
    xmlFree(ctxt);
}

int xmlXPathSetContextNode(xmlNodePtr node, xmlXPathContextPtr ctx) {
    if (node == nullptr || ctx == nullptr) return -1;
    // The node must belong to the context's own document, otherwise the current context node stays
    // unchanged and -1 is returned.
    if (node->doc != ctx->doc) return -1;
    ctx->node = node;
    return 0;
}

// ---- Functions --------------------------------------------------------------

int xmlXPathRegisterFunc(xmlXPathContextPtr ctxt, const xmlChar *name, xmlXPathFunction f) {
    // A null URI is the key for a name without a namespace, so both register functions share one
    // table.
    return xmlXPathRegisterFuncNS(ctxt, name, nullptr, f);
}

int xmlXPathRegisterFuncNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *nsURI,
                           xmlXPathFunction f) {
    if (ctxt == nullptr || name == nullptr) return -1;
    // The table can be missing after xmlXPathRegisteredFuncsCleanup; registering then starts a
    // new, empty one.
    if (ctxt->functions == nullptr) {
        ctxt->functions = xmlHashCreate(0);
        if (ctxt->functions == nullptr) return -1;
    }
    // A null function means removal. No deallocator is passed because the entry is a code pointer.
    if (f == nullptr) return xmlHashRemoveEntry2(ctxt->functions, name, nsURI, nullptr);
    return xmlHashAddEntry2(ctxt->functions, name, nsURI, functionWord(f)) < 0 ? -1 : 0;
}

void xmlXPathRegisterFuncLookup(xmlXPathContextPtr ctxt, xmlXPathFuncLookupFunc f,
                                void *funcCtxt) {
    if (ctxt == nullptr) return;
    // A context holds one hook, so a second call replaces the first. The data word is handed back
    // to the hook as its first argument.
    ctxt->functionLookup = f;
    ctxt->functionLookupData = funcCtxt;
}

xmlXPathFunction xmlXPathFunctionLookup(xmlXPathContextPtr ctxt, const xmlChar *name) {
    if (ctxt == nullptr) return nullptr;
    // A hook that returns null here is asked again with the same arguments by
    // xmlXPathFunctionLookupNS, so it has to tolerate repeated calls.
    if (ctxt->functionLookup != nullptr) {
        xmlXPathFunction f = ctxt->functionLookup(ctxt->functionLookupData, name, nullptr);
        if (f != nullptr) return f;
    }
    return xmlXPathFunctionLookupNS(ctxt, name, nullptr);
}

xmlXPathFunction xmlXPathFunctionLookupNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                          const xmlChar *nsURI) {
    if (ctxt == nullptr || name == nullptr) return nullptr;
    // The hook comes before the table, so it can override a registered function of the same name;
    // returning null lets the table answer.
    if (ctxt->functionLookup != nullptr) {
        xmlXPathFunction f = ctxt->functionLookup(ctxt->functionLookupData, name, nsURI);
        if (f != nullptr) return f;
    }
    if (ctxt->functions == nullptr) return nullptr;
    return wordFunction(xmlHashLookup2(ctxt->functions, name, nsURI));
}

void xmlXPathRegisteredFuncsCleanup(xmlXPathContextPtr ctxt) {
    if (ctxt == nullptr) return;
    // The entries are code pointers, so only the table is freed. The null stored afterwards lets
    // lookups miss and a later registration rebuild it.
    xmlHashFree(ctxt->functions, nullptr);
    ctxt->functions = nullptr;
}

// ---- Variables --------------------------------------------------------------

int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name,
                             xmlXPathObjectPtr value) {
    return xmlXPathRegisterVariableNS(ctxt, name, nullptr, value);
}

// On success the table takes over the value and frees it with freeVariable when it is replaced,
// removed or cleaned up. On a -1 return the value has not been freed here and stays with the
// caller.
int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                               const xmlChar *nsURI, xmlXPathObjectPtr value) {
    if (ctxt == nullptr || name == nullptr) return -1;
    if (ctxt->variables == nullptr) {
        ctxt->variables = xmlHashCreate(0);
        if (ctxt->variables == nullptr) return -1;
    }
    if (value == nullptr) return xmlHashRemoveEntry2(ctxt->variables, name, nsURI, freeVariable);
    return xmlHashUpdateEntry2(ctxt->variables, name, nsURI, value, freeVariable) < 0 ? -1 : 0;
}

void xmlXPathRegisterVariableLookup(xmlXPathContextPtr ctxt, xmlXPathVariableLookupFunc f,
                                    void *data) {
    if (ctxt == nullptr) return;
    ctxt->variableLookup = f;
    ctxt->variableLookupData = data;
}

xmlXPathObjectPtr xmlXPathVariableLookup(xmlXPathContextPtr ctxt, const xmlChar *name) {
    if (ctxt == nullptr) return nullptr;
    // Without a namespace the hook's answer is final, even when null; the table is searched only
    // when no hook is set.
    if (ctxt->variableLookup != nullptr)
        return ctxt->variableLookup(ctxt->variableLookupData, name, nullptr);
    return xmlXPathVariableLookupNS(ctxt, name, nullptr);
}

xmlXPathObjectPtr xmlXPathVariableLookupNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                           const xmlChar *nsURI) {
    if (ctxt == nullptr) return nullptr;
    // Here a null from the hook falls through to the table, unlike in xmlXPathVariableLookup.
    if (ctxt->variableLookup != nullptr) {
        xmlXPathObjectPtr obj = ctxt->variableLookup(ctxt->variableLookupData, name, nsURI);
        if (obj != nullptr) return obj;
    }
    if (ctxt->variables == nullptr || name == nullptr) return nullptr;
    auto *obj = static_cast<xmlXPathObjectPtr>(xmlHashLookup2(ctxt->variables, name, nsURI));
    // The table keeps its own object. Evaluation pops and recycles values, so handing out the
    // stored one would leave a dead pointer in the table.
    return ostrel2::xpath::cachedCopy(ctxt, obj);
}

void xmlXPathRegisteredVariablesCleanup(xmlXPathContextPtr ctxt) {
    if (ctxt == nullptr) return;
    xmlHashFree(ctxt->variables, freeVariable);
    ctxt->variables = nullptr;
}

// ---- Namespaces -------------------------------------------------------------

int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix, const xmlChar *nsURI) {
    // An empty prefix is refused because XPath 1.0 has no default namespace: an unprefixed name is
    // in no namespace.
    if (ctxt == nullptr || prefix == nullptr || prefix[0] == 0) return -1;
    if (ctxt->registeredNamespaces == nullptr) {
        ctxt->registeredNamespaces = xmlHashCreate(10);
        if (ctxt->registeredNamespaces == nullptr) return -1;
    }
    if (nsURI == nullptr)
        return xmlHashRemoveEntry(ctxt->registeredNamespaces, prefix, xmlHashDefaultDeallocator);
    // The table owns a private copy of the URI, so the caller's string may go away after the call.
    xmlChar *copy = xmlStrdup(nsURI);
    if (copy == nullptr) return -1;
    if (xmlHashUpdateEntry(ctxt->registeredNamespaces, prefix, copy, xmlHashDefaultDeallocator) <
        0) {
        // The table did not take the copy, so it is released here.
        xmlFree(copy);
        return -1;
    }
    return 0;
}

// Search order is the built-in "xml", then namespaceList, then the registered table, so a list
// entry hides a registration of the same prefix. The result is borrowed and lasts no longer than
// its source.
const xmlChar *xmlXPathNsLookup(xmlXPathContextPtr ctxt, const xmlChar *prefix) {
    if (ctxt == nullptr || prefix == nullptr) return nullptr;
    if (xmlStrEqual(prefix, reinterpret_cast<const xmlChar *>("xml"))) return kXmlNamespace;
    if (ctxt->namespaceList != nullptr) {
        for (int i = 0; i < ctxt->namespaceCount; i++) {
            xmlNsPtr ns = ctxt->namespaceList[i];
            if (ns != nullptr && xmlStrEqual(ns->prefix, prefix)) return ns->href;
        }
    }
    if (ctxt->registeredNamespaces == nullptr) return nullptr;
    return static_cast<const xmlChar *>(xmlHashLookup(ctxt->registeredNamespaces, prefix));
}

void xmlXPathRegisteredNsCleanup(xmlXPathContextPtr ctxt) {
    if (ctxt == nullptr) return;
    // The stored URIs are the copies made by xmlXPathRegisterNs, hence a real deallocator, where
    // the function table passes none.
    xmlHashFree(ctxt->registeredNamespaces, xmlHashDefaultDeallocator);
    ctxt->registeredNamespaces = nullptr;
}

}  // extern "C"
