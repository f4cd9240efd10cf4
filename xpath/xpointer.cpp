// XPointer: shorthand names, child sequences and the xpointer(), xpath1(),
// element() and xmlns() schemes, evaluated on the XPath value stack of a
// parser context of its own.
#include <climits>
#include <cstdio>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/xpointer.h>

#include "core/error_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;

// Evaluates a pointer string to a node set, or to NULL when it fails or finds nothing to return.
// The text is either a child sequence, a name with an optional child sequence, or a run of scheme
// parts tried in order until one yields nodes. Intermediate results travel on the parser context's
// value stack, and errorCode on the same context decides at the end whether a result survives.
// While a scheme part runs, start and cursor point into an unescaped copy of its body and are put
// back afterwards.
constexpr int kInitialStack = 10;

bool isBlank(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

void skipBlanks(xmlXPathParserContextPtr p) {
    while (isBlank(*p->cursor)) p->cursor++;
}

void memoryError(const char *extra) {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_XPOINTER,
                    XML_ERR_NO_MEMORY, XML_ERR_ERROR, nullptr, 0, extra, nullptr, nullptr, 0, 0,
                    "Memory allocation failed : %s\n", extra);
}

// Records code in the parser context and reports it, through the XPath
// context's structured handler when it has one.
void report(xmlXPathParserContextPtr p, int code, const char *msg, const xmlChar *extra) {
    // Set even for messages worded as warnings, so the final check in xmlXPtrEval drops the result
    // unless a later scheme part resets the code.
    p->errorCode = code;
    // Start and cursor must point into the same buffer. Inside a scheme part the offset therefore
    // counts from the start of the unescaped body.
    int offset = static_cast<int>(p->cursor - p->start);
    xmlXPathContextPtr ctx = p->context;
    if (ctx != nullptr) {
        xmlError &rec = ctx->recordedError;
        xmlResetError(&rec);
        rec.domain = XML_FROM_XPOINTER;
        rec.code = code;
        rec.level = XML_ERR_ERROR;
        char buf[300];
        std::snprintf(buf, sizeof(buf), msg, extra != nullptr ? asChars(extra) : "");
        rec.message = xmlMemStrdup(buf);
        rec.str1 = xmlMemStrdup(asChars(p->start));
        rec.int1 = offset;
        rec.node = ctx->errorNode;
        if (ctx->structuredError != nullptr) {
            ctx->structuredError(ctx->errorData, &rec);
            return;
        }
    }
    const char *arg = extra != nullptr ? asChars(extra) : nullptr;
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, ctx != nullptr ? ctx->errorNode : nullptr,
                    XML_FROM_XPOINTER, code, XML_ERR_ERROR, nullptr, 0, arg, asChars(p->start),
                    nullptr, offset, 0, msg, arg != nullptr ? arg : "");
}

// An empty set rather than nothing, so that the next step of a child sequence still finds a node
// set on the stack.
void pushEmptySet(xmlXPathParserContextPtr p) {
    valuePush(p, ostrel2::xpath::cachedNodeSet(p->context, nullptr));
}

// The n-th child of node counting elements and documents only; NULL when
// there is none.
xmlNodePtr nthElementChild(xmlNodePtr node, int n) {
    // n counts from 1: among the children text, a, b, a call with n = 2 skips the text and returns
    // b.
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_NODE ||
            c->type == XML_HTML_DOCUMENT_NODE) {
            if (--n == 0) return c;
        }
    }
    return nullptr;
}

// A child sequence, after an optional leading name (NULL: the document is
// on the stack already).
void evalChildSeq(xmlXPathParserContextPtr p, xmlChar *name) {
    if (name == nullptr) {
        // Only the first digit is looked at: "/2" is refused, while "/12" passes and is then
        // looked up like any other step.
        if (p->cursor[0] == '/' && p->cursor[1] != '1') {
            report(p, XML_XPTR_CHILDSEQ_START, "warning: ChildSeq not starting by /1\n", nullptr);
            return;
        }
    } else {
        // The name goes into the string object and the callers do not free it afterwards. The id
        // function then replaces the string with the set of elements having that ID.
        valuePush(p, ostrel2::xpath::cachedWrapString(p->context, name));
        xmlXPathIdFunction(p, 1);
        if (p->errorCode != 0) return;
    }
    // For "/1/3" on the document, the first round replaces it with its first element child and the
    // second with that element's third.
    while (p->errorCode == 0 && *p->cursor == '/') {
        p->cursor++;
        long n = 0;
        bool overflow = false;
        while (*p->cursor >= '0' && *p->cursor <= '9') {
            // Digits past INT_MAX are still consumed so the cursor ends behind the number; n then
            // becomes 0, which, like a step without digits, gives an empty set.
            if (!overflow) {
                n = n * 10 + (*p->cursor - '0');
                if (n > INT_MAX) overflow = true;
            }
            p->cursor++;
        }
        if (overflow) n = 0;
        if (p->top == nullptr || p->top->type != XPATH_NODESET) {
            xmlXPathErr(p, XPATH_INVALID_TYPE);
            return;
        }
        xmlXPathObjectPtr obj = valuePop(p);
        xmlNodeSetPtr set = obj->nodeSet;
        if (n <= 0 || set == nullptr || set->count != 1) {
            ostrel2::xpath::recycleObject(p->context, obj);
            pushEmptySet(p);
            continue;
        }
        xmlNodePtr member = set->nodes[0];
        if (member->type != ostrel2::xpath::kNamespaceKind) {
            xmlNodePtr child = nthElementChild(member, static_cast<int>(n));
            if (child == nullptr) {
                ostrel2::xpath::recycleObject(p->context, obj);
                pushEmptySet(p);
                continue;
            }
            // The popped set is reused: the child takes its parent's place, so the count stays 1
            // for the next step.
            set->nodes[0] = child;
        }
        valuePush(p, obj);
    }
}

// A fresh compiled expression for the next xpointer() or xpath1() part,
// so that parts do not pile their steps into one array.
bool freshCompiled(xmlXPathParserContextPtr p) {
    // The new expression is created before the old one is freed, so a failed allocation leaves
    // p->compiled valid.
    xmlXPathCompExprPtr comp = ostrel2::xpath::compExprCreate();
    if (comp == nullptr) {
        p->errorCode = XPATH_MEMORY_ERROR;
        return false;
    }
    if (p->context->dictionary != nullptr) {
        comp->dictionary = p->context->dictionary;
        xmlDictReference(comp->dictionary);
    }
    xmlXPathFreeCompExpr(p->compiled);
    p->compiled = comp;
    return true;
}

// The body of the part, unescaped, into buffer; false after error 16.
bool copyPartBody(xmlXPathParserContextPtr p, xmlChar *buffer) {
    // Starts at 1 for the parenthesis the caller has consumed. The body a(b)^)c) comes out as
    // a(b))c: the inner pair is counted, the escaped one is copied uncounted, and the last one
    // brings the level to 0.
    int level = 1;
    xmlChar *out = buffer;
    while (*p->cursor != 0) {
        xmlChar c = *p->cursor;
        if (c == ')') {
            if (--level == 0) break;
        } else if (c == '(') {
            level++;
        } else if (c == '^') {
            xmlChar next = p->cursor[1];
            if (next == '(' || next == ')' || next == '^') {
                p->cursor++;
                c = next;
            }
        }
        *out++ = c;
        p->cursor++;
    }
    *out = 0;
    if (*p->cursor != ')') {
        xmlXPathErr(p, XPTR_SYNTAX_ERROR);
        return false;
    }
    p->cursor++;
    return true;
}

void evalXmlnsPart(xmlXPathParserContextPtr p) {
    xmlChar *prefix = xmlXPathParseNCName(p);
    if (prefix == nullptr) {
        xmlXPathErr(p, XPTR_SYNTAX_ERROR);
        return;
    }
    skipBlanks(p);
    if (*p->cursor != '=') {
        xmlFree(prefix);
        xmlXPathErr(p, XPTR_SYNTAX_ERROR);
        return;
    }
    p->cursor++;
    skipBlanks(p);
    // The rest of the body is the URI, trailing blanks included. The binding goes into the shared
    // XPath context, so later parts can use the prefix.
    xmlXPathRegisterNs(p->context, prefix, p->cursor);
    xmlFree(prefix);
}

// One scheme part: name read, cursor on "(". Takes name.
void evalPart(xmlXPathParserContextPtr p, xmlChar *name) {
    if (*p->cursor != '(') {
        xmlFree(name);
        xmlXPathErr(p, XPATH_EXPR_ERROR);
        return;
    }
    p->cursor++;
    // Unescaping only shortens the text, so the length of all that remains is enough for the body.
    size_t len = std::strlen(asChars(p->cursor));
    auto *buffer = static_cast<xmlChar *>(xmlMallocAtomic(len + 1));
    if (buffer == nullptr) {
        memoryError("allocating buffer");
        xmlFree(name);
        return;
    }
    if (!copyPartBody(p, buffer)) {
        xmlFree(buffer);
        xmlFree(name);
        return;
    }
    // Saved after the body was copied, so the cursor is already behind the closing parenthesis,
    // where the next part begins.
    const xmlChar *oldStart = p->start;
    const xmlChar *oldCursor = p->cursor;
    if (xmlStrEqual(name, asXml("xpointer")) || xmlStrEqual(name, asXml("xpath1"))) {
        p->start = p->cursor = buffer;
        xmlXPathContextPtr ctx = p->context;
        // Each such part starts from the document, whatever node the caller had set, and the
        // context keeps these values afterwards.
        ctx->node = reinterpret_cast<xmlNodePtr>(ctx->doc);
        ctx->contextSize = 1;
        ctx->contextPosition = 1;
        if (freshCompiled(p)) xmlXPathEvalExpr(p);
    } else if (xmlStrEqual(name, asXml("element"))) {
        p->start = p->cursor = buffer;
        if (*p->cursor == '/') {
            xmlXPathRoot(p);
            evalChildSeq(p, nullptr);
        } else {
            xmlChar *id = xmlXPathParseName(p);
            if (id == nullptr) {
                xmlXPathErr(p, XPATH_EXPR_ERROR);
            } else {
                evalChildSeq(p, id);
            }
        }
    } else if (xmlStrEqual(name, asXml("xmlns"))) {
        p->start = p->cursor = buffer;
        evalXmlnsPart(p);
    } else {
        report(p, XML_XPTR_UNKNOWN_SCHEME, "unsupported scheme '%s'\n", name);
    }
    // Must come before the buffer is freed, since both pointers may still lead into it.
    p->start = oldStart;
    p->cursor = oldCursor;
    xmlFree(buffer);
    xmlFree(name);
}

void clearStack(xmlXPathParserContextPtr p) {
    while (p->valueCount > 0) ostrel2::xpath::recycleObject(p->context, valuePop(p));
}

// Scheme parts one after the other, the first name already read.
void evalSchemeParts(xmlXPathParserContextPtr p, xmlChar *name) {
    while (name != nullptr) {
        // Clears the code of an unknown scheme before the next part, so that it counts only when
        // no part follows.
        p->errorCode = 0;
        evalPart(p, name);
        if (p->errorCode != 0 && p->errorCode != XML_XPTR_UNKNOWN_SCHEME) return;
        xmlXPathObjectPtr top = p->top;
        // The first part with a non-empty node set wins and the text after it is not read. Other
        // values, such as a number or an empty set, are dropped before the next part.
        if (top != nullptr && top->type == XPATH_NODESET && top->nodeSet != nullptr &&
            top->nodeSet->count > 0)
            return;
        clearStack(p);
        skipBlanks(p);
        name = xmlXPathParseName(p);
    }
}

void evalPointer(xmlXPathParserContextPtr p) {
    skipBlanks(p);
    if (*p->cursor == '/') {
        xmlXPathRoot(p);
        evalChildSeq(p, nullptr);
    } else {
        xmlChar *name = xmlXPathParseName(p);
        if (name == nullptr) {
            xmlXPathErr(p, XPATH_EXPR_ERROR);
            return;
        }
        // The parenthesis must follow the name directly; otherwise the name is taken as an ID.
        if (*p->cursor == '(') {
            evalSchemeParts(p, name);
            return;
        }
        evalChildSeq(p, name);
    }
    if (p->errorCode != 0) return;
    skipBlanks(p);
    if (*p->cursor != 0) xmlXPathErr(p, XPATH_EXPR_ERROR);
}

}  // namespace

extern "C" {

// Both here and origin are ignored; the result is a plain XPath context.
xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here, xmlNodePtr origin) {
    (void)here;
    (void)origin;
    return xmlXPathNewContext(doc);
}

// The caller owns the returned object and keeps ctx; only the parser context is freed here.
xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctx) {
    ostrel2::ensureInitialised();
    if (str == nullptr || ctx == nullptr) return nullptr;
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(str, ctx);
    if (p == nullptr) return nullptr;
    if (p->valueStack == nullptr) {
        p->valueStack =
            static_cast<xmlXPathObjectPtr *>(xmlMalloc(kInitialStack * sizeof(xmlXPathObjectPtr)));
        if (p->valueStack == nullptr) {
            memoryError("allocating evaluation context");
            xmlXPathFreeParserContext(p);
            return nullptr;
        }
        p->valueCapacity = kInitialStack;
        p->valueCount = 0;
        p->top = nullptr;
        p->stackFrame = 0;
    }
    evalPointer(p);

    xmlXPathObjectPtr res = nullptr;
    if (p->valueCount > 0) {
        if (p->top->type != XPATH_NODESET) {
            report(p, XML_XPTR_EVAL_FAILED,
                   "xmlXPtrEval: evaluation failed to return a node set\n", nullptr);
        } else {
            res = valuePop(p);
        }
    }
    int leftover = 0;
    while (p->valueCount > 0) {
        xmlXPathObjectPtr obj = valuePop(p);
        // The bare document pushed as a starting point is not counted as a leftover.
        bool onlyDoc = obj->type == XPATH_NODESET && obj->nodeSet != nullptr &&
                       obj->nodeSet->count == 1 &&
                       obj->nodeSet->nodes[0] == reinterpret_cast<xmlNodePtr>(ctx->doc);
        if (!onlyDoc) leftover++;
        ostrel2::xpath::recycleObject(ctx, obj);
    }
    if (leftover > 0)
        report(p, XML_XPTR_EXTRA_OBJECTS, "xmlXPtrEval: object(s) left on the eval stack\n",
               nullptr);
    if (p->errorCode != 0) {
        xmlXPathFreeObject(res);
        res = nullptr;
    }
    xmlXPathFreeParserContext(p);
    return res;
}

}  // extern "C"
