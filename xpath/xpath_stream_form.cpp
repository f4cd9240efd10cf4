// The streaming shortcut of the compiler: a simple location path becomes a
// streaming pattern that the evaluator runs without node sets.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/pattern.h>

#include "xpath/xpath_internal.h"

namespace ostrel2::xpath {

xmlXPathCompExprPtr compileStreamForm(xmlXPathContextPtr ctxt, const xmlChar *str) {
    const char *text = reinterpret_cast<const char *>(str);
    if (std::strpbrk(text, "[(@") != nullptr) return nullptr;
    // A "." or ".." step after a slash (names never start with "."): the
    // streaming form drops such a step after "//" and so loses the node
    // itself (.//. would miss the context node, /.//. everything below the
    // root); the step-by-step evaluation gets them right.
    if (std::strstr(text, "/.") != nullptr) return nullptr;
    const char *colon = std::strchr(text, ':');
    if (colon != nullptr &&
        (ctxt == nullptr || ctxt->namespaceCount <= 0 || colon[1] == ':'))
        return nullptr;
    const xmlChar **namespaces = nullptr;
    if (ctxt != nullptr && ctxt->namespaceCount > 0 && ctxt->namespaceList != nullptr) {
        size_t count = static_cast<size_t>(ctxt->namespaceCount);
        namespaces = static_cast<const xmlChar **>(
            xmlMalloc((count + 1) * 2 * sizeof(const xmlChar *)));
        if (namespaces == nullptr) {
            memoryError(ctxt, "allocating namespaces array\n");
            return nullptr;
        }
        for (size_t i = 0; i < count; i++) {
            xmlNsPtr ns = ctxt->namespaceList[i];
            namespaces[2 * i] = ns != nullptr ? ns->href : nullptr;
            namespaces[2 * i + 1] = ns != nullptr ? ns->prefix : nullptr;
        }
        namespaces[2 * count] = nullptr;
        namespaces[2 * count + 1] = nullptr;
    }
    xmlPatternPtr pattern = xmlPatterncompile(str, ctxt != nullptr ? ctxt->dictionary : nullptr,
                                              XML_PATTERN_XPATH, namespaces);
    xmlFree(namespaces);
    if (pattern == nullptr) return nullptr;
    if (xmlPatternStreamable(pattern) != 1) {
        xmlFreePatternList(pattern);
        return nullptr;
    }
    xmlXPathCompExprPtr comp = compExprCreate();
    if (comp == nullptr) {
        memoryError(ctxt, "allocating streamable expression\n");
        xmlFreePatternList(pattern);
        return nullptr;
    }
    comp->streamForm = pattern;
    if (ctxt != nullptr && ctxt->dictionary != nullptr) {
        comp->dictionary = ctxt->dictionary;
        xmlDictReference(comp->dictionary);
    }
    return comp;
}

}  // namespace ostrel2::xpath
