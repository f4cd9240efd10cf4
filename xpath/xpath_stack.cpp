// Parser contexts, the value stack and its typed pops, error reports, the
// memory reporter, the operation limit and the compiled-expression record.
#include <cstdio>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/pattern.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using ostrel2::xpath::memoryError;
using ostrel2::xpath::recycleObject;

// Upper bound on slots in the value stack. valuePush starts at 10 and doubles: 10, 20, and so on
// to 655360, where the next doubling (1310720) is clamped to 1000000. The clamp also keeps the
// doubling far from int overflow.
constexpr int kStackLimit = 1000000;
constexpr int kInitialSteps = 10;

// Indexed directly by the XPath error number, so the order must match the XPATH_* codes: index 10
// is the operand error and index 11 the type error. The last entry must stay last, because numbers
// out of range are mapped onto it.
const char *const kMessages[] = {
    "Ok\n",
    "Number encoding\n",
    "Unfinished literal\n",
    "Start of literal\n",
    "Expected $ for variable reference\n",
    "Undefined variable\n",
    "Invalid predicate\n",
    "Invalid expression\n",
    "Missing closing curly brace\n",
    "Unregistered function\n",
    "Invalid operand\n",
    "Invalid type\n",
    "Invalid number of arguments\n",
    "Invalid context size\n",
    "Invalid context position\n",
    "Memory allocation error\n",
    "Syntax error\n",
    "Resource error\n",
    "Sub resource error\n",
    "Undefined namespace prefix\n",
    "Encoding error\n",
    "Char out of XML range\n",
    "Invalid or incomplete context\n",
    "Stack usage error\n",
    "Forbidden variable\n",
    "Operation limit exceeded\n",
    "Recursion limit exceeded\n",
    "?? Unknown error ??\n",
};
// Index of the fallback entry, derived from the array size: 28 messages give 27. A message
// inserted before the fallback moves this along by itself.
constexpr unsigned kLastError = sizeof(kMessages) / sizeof(kMessages[0]) - 1;

// Lets the typed pops hand a context to recycleObject even though popOrReport tolerates a null
// parser context.
xmlXPathContextPtr contextOf(xmlXPathParserContextPtr ctxt) {
    return ctxt == nullptr ? nullptr : ctxt->context;
}

// Pops the top for a typed pop; reports error 10 on an empty stack.
xmlXPathObjectPtr popOrReport(xmlXPathParserContextPtr ctxt) {
    xmlXPathObjectPtr obj = valuePop(ctxt);
    if (obj == nullptr) {
        xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
        // xmlXPathErr returns early when an error is already recorded, so this assignment makes
        // the empty-stack code win over an earlier one.
        if (ctxt != nullptr) ctxt->errorCode = XPATH_INVALID_OPERAND;
    }
    return obj;
}

// The top if it exists and has one of the types, else NULL after the
// error (10 for an empty stack, 11 for a wrong type).
xmlXPathObjectPtr checkTop(xmlXPathParserContextPtr ctxt, int type1, int type2) {
    // Dereferences ctxt without a test, so callers must reject null first, as both callers here
    // do.
    if (ctxt->top == nullptr) {
        xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
        ctxt->errorCode = XPATH_INVALID_OPERAND;
        return nullptr;
    }
    // A caller that accepts a single type passes it twice. On a mismatch the value stays on the
    // stack, still owned by it, and is released with the parser context unless something pops it.
    if (ctxt->top->type != type1 && ctxt->top->type != type2) {
        xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
        ctxt->errorCode = XPATH_INVALID_TYPE;
        return nullptr;
    }
    return valuePop(ctxt);
}

}  // namespace

namespace ostrel2::xpath {

void memoryError(xmlXPathContextPtr ctxt, const char *extra) {
    // Without a context there is no record to fill, so the failure goes to the library-wide memory
    // reporter.
    if (ctxt == nullptr) {
        ostrel2::errMemory(XML_FROM_XPATH, extra);
        return;
    }
    // Releases the strings of the previous error before the fields are overwritten; otherwise they
    // would leak.
    xmlResetError(&ctxt->recordedError);
    ctxt->recordedError.domain = XML_FROM_XPATH;
    ctxt->recordedError.code = XML_ERR_NO_MEMORY;
    if (extra != nullptr) {
        // snprintf cuts a long text to 199 characters plus the terminator, so extra may have any
        // length.
        char buf[200];
        std::snprintf(buf, sizeof(buf), "Memory allocation failed : %s\n", extra);
        // The copy itself needs memory and can come back null, so a handler has to cope with a
        // record that has no message.
        ctxt->recordedError.message = xmlMemStrdup(buf);
    } else {
        ctxt->recordedError.message = xmlMemStrdup("Memory allocation failed\n");
    }
    // The record stays in the context whether or not a handler is installed, so the failure can
    // still be read afterwards.
    if (ctxt->structuredError != nullptr)
        ctxt->structuredError(ctxt->errorData, &ctxt->recordedError);
}

// Charges units against the budget of the XPath context and returns 0, or -1 once the budget is
// spent. A limit of 0 is not treated as unlimited here: any positive charge would fail, so callers
// test for 0 first, as collectStep does.
int checkOperationLimit(xmlXPathParserContextPtr ctxt, unsigned long units) {
    xmlXPathContextPtr xctxt = ctxt->context;
    unsigned long limit = xctxt->operationLimit;
    // Written as a subtraction so that no sum can wrap. With limit 100 and count 95, a charge of 5
    // passes (95 >= 95) and brings the count to 100; a charge of 6 fails (94 < 95).
    if (limit >= units && limit - units >= xctxt->operationCount) {
        xctxt->operationCount += static_cast<unsigned int>(units);
        return 0;
    }
    // Pinning the count to the limit makes every later nonzero charge fail too.
    xctxt->operationCount = xctxt->operationLimit;
    xmlXPathErr(ctxt, XPATH_OP_LIMIT_EXCEEDED);
    return -1;
}

xmlXPathCompExprPtr compExprCreate() {
    auto *comp = static_cast<xmlXPathCompExprPtr>(xmlMalloc(sizeof(xmlXPathCompExpr)));
    if (comp == nullptr) {
        memoryError(nullptr, "allocating component\n");
        return nullptr;
    }
    // Zeroing matters for cleanup as well: xmlXPathFreeCompExpr reads stepCount and tests the
    // pointers, so a half-built record must hold zeros.
    std::memset(comp, 0, sizeof(xmlXPathCompExpr));
    comp->stepArray = static_cast<xmlXPathStep *>(xmlMalloc(kInitialSteps * sizeof(xmlXPathStep)));
    if (comp->stepArray == nullptr) {
        xmlFree(comp);
        memoryError(nullptr, "allocating steps\n");
        return nullptr;
    }
    std::memset(comp->stepArray, 0, kInitialSteps * sizeof(xmlXPathStep));
    comp->stepCapacity = kInitialSteps;
    // Step indices start at 0, so -1 stands for "no step yet".
    comp->lastStep = -1;
    return comp;
}

}  // namespace ostrel2::xpath

extern "C" {

void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp) {
    if (comp == nullptr) return;
    if (comp->stepArray != nullptr) {
        for (int i = 0; i < comp->stepCount; i++) {
            xmlXPathStep &step = comp->stepArray[i];
            // The op decides what data points to: a value step owns an XPath object, while other
            // steps hold strings in data and data2. A new op that keeps something else there needs
            // its own branch.
            if (step.op == ostrel2::xpath::kOpValue) {
                xmlXPathFreeObject(static_cast<xmlXPathObjectPtr>(step.data));
            } else if (comp->dictionary == nullptr) {
                // Names are interned when the expression has a dictionary.
                xmlFree(step.data);
                xmlFree(step.data2);
            }
        }
        xmlFree(comp->stepArray);
    }
    // Has to come after the loop, which tests the dictionary to decide who owns the names. This
    // gives up the reference taken in xmlXPathNewParserContext.
    if (comp->dictionary != nullptr) xmlDictFree(comp->dictionary);
    if (comp->streamForm != nullptr) xmlFreePatternList(comp->streamForm);
    xmlFree(comp->expression);
    xmlFree(comp);
}

// ---- Parser contexts ----------------------------------------------------------

xmlXPathParserContextPtr xmlXPathNewParserContext(const xmlChar *str, xmlXPathContextPtr ctxt) {
    auto *pctxt = static_cast<xmlXPathParserContextPtr>(xmlMalloc(sizeof(xmlXPathParserContext)));
    if (pctxt == nullptr) {
        memoryError(ctxt, "creating parser context\n");
        return nullptr;
    }
    std::memset(pctxt, 0, sizeof(xmlXPathParserContext));
    // The expression text is not copied. It must outlive the parser context, since error reports
    // compute their offset as cursor minus start and copy the text from start.
    pctxt->cursor = pctxt->start = str;
    pctxt->context = ctxt;
    pctxt->compiled = ostrel2::xpath::compExprCreate();
    if (pctxt->compiled == nullptr) {
        xmlFree(pctxt);
        return nullptr;
    }
    // The compiled expression takes its own reference, so its interned names stay valid even if
    // the XPath context drops the dictionary first.
    if (ctxt != nullptr && ctxt->dictionary != nullptr) {
        pctxt->compiled->dictionary = ctxt->dictionary;
        xmlDictReference(ctxt->dictionary);
    }
    return pctxt;
}

// Releases the values still on the stack and the compiled expression, but not the XPath context,
// which is borrowed. Code that wants to keep the compiled expression must clear the field before
// calling this.
void xmlXPathFreeParserContext(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr) return;
    if (ctxt->valueStack != nullptr) {
        for (int i = 0; i < ctxt->valueCount; i++) {
            if (ctxt->context != nullptr)
                recycleObject(ctxt->context, ctxt->valueStack[i]);
            else
                xmlXPathFreeObject(ctxt->valueStack[i]);
        }
        xmlFree(ctxt->valueStack);
    }
    if (ctxt->compiled != nullptr) xmlXPathFreeCompExpr(ctxt->compiled);
    xmlFree(ctxt);
}

// Takes ownership of value and returns its index, or -1 on failure. A value that cannot be stored
// is freed here, so the caller must not touch it again; with a null ctxt it is left alone.
int valuePush(xmlXPathParserContextPtr ctxt, xmlXPathObjectPtr value) {
    if (ctxt == nullptr) return -1;
    // A null value is taken as a failed allocation, which lets callers push the result of a
    // constructor without testing it.
    if (value == nullptr) {
        ctxt->errorCode = XPATH_MEMORY_ERROR;
        return -1;
    }
    if (ctxt->valueCount >= ctxt->valueCapacity || ctxt->valueStack == nullptr) {
        const char *failure = nullptr;
        int capacity = ctxt->valueCapacity <= 0 || ctxt->valueStack == nullptr
                           ? 10
                           : ctxt->valueCapacity * 2;
        if (capacity > kStackLimit) capacity = kStackLimit;
        if (ctxt->valueStack != nullptr && ctxt->valueCapacity >= kStackLimit) {
            failure = "XPath stack depth limit reached\n";
        } else {
            // The result goes into a local first, so that a failed realloc leaves the old stack
            // and its values intact.
            auto *stack = static_cast<xmlXPathObjectPtr *>(xmlRealloc(
                ctxt->valueStack, static_cast<size_t>(capacity) * sizeof(xmlXPathObjectPtr)));
            if (stack == nullptr) {
                failure = "pushing value\n";
            } else {
                ctxt->valueStack = stack;
                ctxt->valueCapacity = capacity;
            }
        }
        if (failure != nullptr) {
            ctxt->errorCode = XPATH_MEMORY_ERROR;
            memoryError(ctxt->context, failure);
            xmlXPathFreeObject(value);
            return -1;
        }
    }
    ctxt->valueStack[ctxt->valueCount] = value;
    ctxt->top = value;
    return ctxt->valueCount++;
}

// Hands the object over to the caller, who must recycle or free it. An empty stack gives null
// without recording an error; the typed pops add the report.
xmlXPathObjectPtr valuePop(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr || ctxt->valueCount <= 0 || ctxt->valueStack == nullptr) return nullptr;
    ctxt->valueCount--;
    xmlXPathObjectPtr obj = ctxt->valueStack[ctxt->valueCount];
    ctxt->valueStack[ctxt->valueCount] = nullptr;
    // top mirrors the last used slot and has to be updated together with valueCount, since
    // checkTop reads it directly.
    ctxt->top = ctxt->valueCount > 0 ? ctxt->valueStack[ctxt->valueCount - 1] : nullptr;
    return obj;
}

int xmlXPathPopBoolean(xmlXPathParserContextPtr ctxt) {
    xmlXPathObjectPtr obj = popOrReport(ctxt);
    // An empty stack and a false value both give 0, so callers tell them apart by errorCode.
    if (obj == nullptr) return 0;
    int ret = obj->type == XPATH_BOOLEAN ? obj->boolValue : xmlXPathCastToBoolean(obj);
    recycleObject(contextOf(ctxt), obj);
    return ret;
}

double xmlXPathPopNumber(xmlXPathParserContextPtr ctxt) {
    xmlXPathObjectPtr obj = popOrReport(ctxt);
    if (obj == nullptr) return 0.0;
    double ret = obj->type == XPATH_NUMBER ? obj->numberValue : xmlXPathCastToNumber(obj);
    recycleObject(contextOf(ctxt), obj);
    return ret;
}

xmlChar *xmlXPathPopString(xmlXPathParserContextPtr ctxt) {
    xmlXPathObjectPtr obj = popOrReport(ctxt);
    if (obj == nullptr) return nullptr;
    // The cast yields a separate string that the caller must free; the popped object can therefore
    // be recycled right after.
    xmlChar *ret = xmlXPathCastToString(obj);
    recycleObject(contextOf(ctxt), obj);
    return ret;
}

xmlNodeSetPtr xmlXPathPopNodeSet(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    xmlXPathObjectPtr obj = checkTop(ctxt, XPATH_NODESET, XPATH_XSLT_TREE);
    if (obj == nullptr) return nullptr;
    xmlNodeSetPtr set = obj->nodeSet;
    // Detaching the set before recycling passes it to the caller; otherwise it would be released
    // along with the object.
    obj->nodeSet = nullptr;
    recycleObject(ctxt->context, obj);
    return set;
}

void *xmlXPathPopExternal(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr) {
        xmlXPathErr(nullptr, XPATH_INVALID_OPERAND);
        return nullptr;
    }
    xmlXPathObjectPtr obj = checkTop(ctxt, XPATH_USERS, XPATH_USERS);
    if (obj == nullptr) return nullptr;
    void *ret = obj->payload;
    // The caller receives the payload pointer, and clearing the field keeps the recycled object
    // from holding on to it.
    obj->payload = nullptr;
    recycleObject(ctxt->context, obj);
    return ret;
}

// ---- Errors -------------------------------------------------------------------

void xmlXPathErr(xmlXPathParserContextPtr ctxt, int error) {
    // A negative number becomes a huge unsigned value, so one comparison catches both ends: -1 and
    // 99 both turn into 27.
    unsigned n = static_cast<unsigned>(error);
    if (n > kLastError) n = kLastError;
    const char *msg = kMessages[n];
    // XPath codes are offset into the library's error range: error 10 is raised as
    // XML_XPATH_EXPRESSION_OK + 10.
    int code = XML_XPATH_EXPRESSION_OK + static_cast<int>(n);
    if (ctxt == nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_XPATH, code,
                        XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg);
        return;
    }
    // Only the first error of a parse or evaluation counts.
    if (ctxt->errorCode != 0) return;
    ctxt->errorCode = static_cast<int>(n);
    int offset = 0;
    if (ctxt->start != nullptr && ctxt->cursor != nullptr)
        offset = static_cast<int>(ctxt->cursor - ctxt->start);
    xmlXPathContextPtr xctxt = ctxt->context;
    xmlNodePtr node = nullptr;
    if (xctxt != nullptr) {
        xmlError &rec = xctxt->recordedError;
        xmlResetError(&rec);
        rec.domain = XML_FROM_XPATH;
        rec.code = code;
        rec.level = XML_ERR_ERROR;
        rec.message = xmlMemStrdup(msg);
        if (ctxt->start != nullptr)
            rec.str1 = xmlMemStrdup(reinterpret_cast<const char *>(ctxt->start));
        rec.int1 = offset;
        rec.node = xctxt->errorNode;
        node = xctxt->errorNode;
        // A structured handler on the context replaces the general report below; it gets the
        // record just filled in.
        if (xctxt->structuredError != nullptr) {
            xctxt->structuredError(xctxt->errorData, &rec);
            return;
        }
    }
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, XML_FROM_XPATH, code, XML_ERR_ERROR,
                    nullptr, 0, reinterpret_cast<const char *>(ctxt->start), nullptr, nullptr,
                    offset, 0, "%s", msg);
}

void xmlXPatherror(xmlXPathParserContextPtr ctxt, const char *file, int line, int no) {
    (void)file;
    (void)line;
    xmlXPathErr(ctxt, no);
}

}  // extern "C"
