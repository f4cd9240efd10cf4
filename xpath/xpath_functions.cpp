// The core function library of XPath 1.0 and escape-uri: each function
// pops its arguments (the last on top), converts them and pushes one
// result taken from the context's cache.
#include <climits>
#include <cmath>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/chars_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2::xpath;

// Stands in wherever a function has no text to give, so that null is not handed on as a string.
const xmlChar kEmpty[] = "";

bool isBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Shorthand for the context whose cache supplies the result objects and takes back the recycled
// arguments.
xmlXPathContextPtr ctx(xmlXPathParserContextPtr p) { return p->context; }

// The arity and stack checks; false after error 12 or 23.
bool checkArity(xmlXPathParserContextPtr p, int nargs, int want) {
    // The argument count is tested before the stack, so a wrong count is reported as an arity
    // error even when values are missing as well.
    if (nargs != want) {
        xmlXPathErr(p, XPATH_INVALID_ARITY);
        return false;
    }
    // Values below stackFrame don't count as arguments of this call. With valueCount 5, stackFrame
    // 4 and want 2, 5 < 6 fails the check although five values are on the stack.
    if (p->valueCount < p->stackFrame + want) {
        xmlXPathErr(p, XPATH_STACK_ERROR);
        return false;
    }
    return true;
}

// An XSLT tree counts as a node-set here, so count, sum, id and the name functions read its
// nodeSet the same way.
bool isSet(const xmlXPathObject *o) {
    return o != nullptr && (o->type == XPATH_NODESET || o->type == XPATH_XSLT_TREE);
}

// Makes the top a string / number / boolean through its conversion
// function; false after error 11.
template <xmlXPathObjectType Type, void (*Convert)(xmlXPathParserContextPtr, int)>
bool topTo(xmlXPathParserContextPtr p) {
    // The conversion functions are the public XPath functions called with one argument: they pop
    // the top and push the converted object. A value already of the right type is left alone, and
    // an empty stack falls through to the type error below.
    if (p->top != nullptr && p->top->type != Type) Convert(p, 1);
    // An error set before this call also ends it here, so a true result means that no error is
    // pending and the top has the wanted type.
    if (p->errorCode != 0) return false;
    if (p->top == nullptr || p->top->type != Type) {
        xmlXPathErr(p, XPATH_INVALID_TYPE);
        return false;
    }
    return true;
}

bool topToString(xmlXPathParserContextPtr p) { return topTo<XPATH_STRING, xmlXPathStringFunction>(p); }
bool topToNumber(xmlXPathParserContextPtr p) { return topTo<XPATH_NUMBER, xmlXPathNumberFunction>(p); }
bool topToBoolean(xmlXPathParserContextPtr p) {
    return topTo<XPATH_BOOLEAN, xmlXPathBooleanFunction>(p);
}

// Unlike the topTo helpers this one converts nothing: a string, number or boolean on top is an
// error, since none of them can become a node-set.
bool topIsSet(xmlXPathParserContextPtr p) {
    if (!isSet(p->top)) {
        xmlXPathErr(p, XPATH_INVALID_TYPE);
        return false;
    }
    return true;
}

// Pushes a result (error 15 when the constructor failed).
void push(xmlXPathParserContextPtr p, xmlXPathObjectPtr obj) { valuePush(p, obj); }

// Pushes the text built in buf as a string (buf is freed); a memory error
// when it cannot be taken out.
void pushBuffer(xmlXPathParserContextPtr p, xmlBufPtr buf) {
    // The text is detached first, so freeing the buffer afterwards releases just the container.
    // The string then goes to the new string object and is not freed here.
    xmlChar *out = xmlBufDetach(buf);
    xmlBufFree(buf);
    if (out != nullptr)
        push(p, cachedWrapString(ctx(p), out));
    else
        p->errorCode = XPATH_MEMORY_ERROR;
}

// Null is accepted and pushed as an empty string, which lets callers pass on a name that may be
// missing.
void pushString(xmlXPathParserContextPtr p, const xmlChar *s) {
    push(p, cachedString(ctx(p), s != nullptr ? s : kEmpty));
}

// Without argument, the context node is pushed as a one-node set.
bool contextNodeArgument(xmlXPathParserContextPtr p, int &nargs) {
    if (nargs != 0) return true;
    if (valuePush(p, cachedNodeSet(ctx(p), ctx(p)->node)) < 0) return false;
    nargs = 1;
    return true;
}

// Pops the node-set argument of local-name, namespace-uri and name; NULL
// after an error.
xmlXPathObjectPtr popNodeArgument(xmlXPathParserContextPtr p, int nargs) {
    if (!contextNodeArgument(p, nargs)) return nullptr;
    // The order matters: checkArity proves that a value is there before topIsSet looks at its
    // type. The caller owns the popped object and has to recycle it.
    if (!checkArity(p, nargs, 1) || !topIsSet(p)) return nullptr;
    return valuePop(p);
}

const xmlChar *localNameOf(xmlNodePtr n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    // A name that begins with a space is reported as empty. A null name is returned as it is, and
    // pushString turns it into an empty string.
    case XML_PI_NODE: return (n->name != nullptr && n->name[0] == ' ') ? kEmpty : n->name;
    // The node-set holds a namespace as an xmlNsPtr cast to a node pointer, so it must be cast
    // back before its fields are read. Its local name is the prefix, or empty when it has none.
    case kNamespaceKind: {
        const xmlChar *prefix = reinterpret_cast<xmlNsPtr>(n)->prefix;
        return prefix != nullptr ? prefix : kEmpty;
    }
    default: return kEmpty;
    }
}

// The number of the hexadecimal digit c, -1 for another byte.
bool isHex(xmlChar c) {
    // Accepts both letter cases. The terminating zero is not a digit, which lets callers test the
    // next byte without running past the end of the string.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

double roundHalfUp(double x) {
    // Halves go towards positive infinity: -2.5 has floor -3 and a difference of 0.5, giving -2,
    // while 2.4 stays 2. For an infinity the difference is NaN, the comparison fails and the
    // infinity is returned; NaN also stays NaN.
    double r = std::floor(x);
    if (x - r >= 0.5) r += 1.0;
    return r;
}

}  // namespace

namespace ostrel2::xpath {

// Splits ids at blanks and collects the element for each token that is a known ID. An empty set
// means that nothing matched; null means that ids was null or memory ran out. No parser context is
// at hand here, so callers turn null into an errorCode. The caller owns the set.
xmlNodeSetPtr idLookup(xmlDocPtr doc, const xmlChar *ids) {
    if (ids == nullptr) return nullptr;
    xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
    if (ret == nullptr) {
        memoryError(nullptr, "creating nodeset\n");
        return nullptr;
    }
    const xmlChar *cur = ids;
    while (isBlank(*cur)) cur++;
    while (*cur != 0) {
        const xmlChar *start = cur;
        while (*cur != 0 && !isBlank(*cur)) cur++;
        // The token needs its own terminated copy, because in ids it may be followed by a blank
        // and further tokens.
        xmlChar *token = xmlStrndup(start, static_cast<int>(cur - start));
        if (token == nullptr) {
            xmlXPathFreeNodeSet(ret);
            memoryError(nullptr, "creating nodeset\n");
            return nullptr;
        }
        // Without a document no token can match, and the result is an empty set and not an error.
        xmlAttrPtr attr = doc != nullptr ? xmlGetID(doc, token) : nullptr;
        xmlFree(token);
        xmlNodePtr elem = nullptr;
        if (attr != nullptr) {
            // The lookup result is told apart by its type: an attribute leads to the element that
            // carries it, while an element arrives under the attribute pointer type and is cast
            // back. Any other type leaves elem null and the token adds nothing.
            if (attr->type == XML_ATTRIBUTE_NODE)
                elem = attr->parent;
            else if (attr->type == XML_ELEMENT_NODE)
                elem = reinterpret_cast<xmlNodePtr>(attr);
        }
        if (elem != nullptr && xmlXPathNodeSetAdd(ret, elem) < 0) {
            xmlXPathFreeNodeSet(ret);
            memoryError(nullptr, "creating nodeset\n");
            return nullptr;
        }
        while (isBlank(*cur)) cur++;
    }
    return ret;
}

// Handles name(): the prefix and local name joined for elements and attributes, with the other
// node kinds passed on to local-name. Only the first entry of the set is looked at.
void qualifiedNameFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    xmlXPathObjectPtr cur = popNodeArgument(ctxt, nargs);
    if (cur == nullptr) return;
    xmlNodeSetPtr ns = cur->nodeSet;
    if (ns == nullptr || ns->count == 0) {
        pushString(ctxt, kEmpty);
    } else {
        xmlNodePtr n = ns->nodes[0];
        if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
            if (n->name[0] == ' ') {
                pushString(ctxt, kEmpty);
            } else if (n->ns != nullptr && n->ns->prefix != nullptr) {
                // No buffer is supplied, so the joined name is handed to the string object, which
                // takes it over without a free here.
                xmlChar *qname = xmlBuildQName(n->name, n->ns->prefix, nullptr, 0);
                if (qname == nullptr) {
                    ctxt->errorCode = XPATH_MEMORY_ERROR;
                    memoryError(ctxt->context, nullptr);
                } else {
                    push(ctxt, cachedWrapString(ctx(ctxt), qname));
                }
            } else {
                pushString(ctxt, n->name);
            }
        } else {
            // The node is pushed again as a one-node set so that local-name finds its argument on
            // the stack and pushes the result itself. If the push fails there is nothing to pop,
            // so the call is skipped.
            if (valuePush(ctxt, cachedNodeSet(ctx(ctxt), n)) >= 0)
                xmlXPathLocalNameFunction(ctxt, 1);
        }
    }
    // The node n was reached through cur, so cur is given back only after the last use of n.
    recycleObject(ctx(ctxt), cur);
}

void escapeUriFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (!checkArity(ctxt, nargs, 2)) return;
    // The flag is the second argument and therefore on top; it has to be popped before the string
    // below it can be converted.
    int escapeReserved = xmlXPathPopBoolean(ctxt);
    if (ctxt->errorCode != 0 || !topToString(ctxt)) return;
    xmlXPathObjectPtr str = valuePop(ctxt);
    xmlBufPtr buf = xmlBufCreate();
    if (buf == nullptr) {
        recycleObject(ctx(ctxt), str);
        ctxt->errorCode = XPATH_MEMORY_ERROR;
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    // Works byte by byte, so a character beyond ASCII becomes one escape per UTF-8 byte. A null
    // string skips the loop and gives an empty result.
    for (const xmlChar *c = str->stringValue; c != nullptr && *c != 0; c++) {
        xmlChar b = *c;
        // The loop stops at zero, so b is never the terminator, which strchr would find in each
        // list. A percent sign stays only before two hex digits: "%20" is kept, but the sign in
        // "5%" becomes "%25". Reserved characters stay when the flag is false. "#" is in neither
        // list and is escaped either way.
        bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                    std::strchr("-_.!~*'()", b) != nullptr ||
                    (b == '%' && isHex(c[1]) && isHex(c[2])) ||
                    (!escapeReserved && std::strchr(";/?:@&=+$,", b) != nullptr);
        if (keep) {
            xmlBufAdd(buf, c, 1);
        } else {
            // The high four bits give the first digit and the low four the second: byte 0xC3 has
            // 12 and 3, giving "%C3".
            char esc[4] = {'%', kHex[b >> 4], kHex[b & 0xF], 0};
            xmlBufCCat(buf, esc);
        }
    }
    recycleObject(ctx(ctxt), str);
    pushBuffer(ctxt, buf);
}

}  // namespace ostrel2::xpath

extern "C" {

void xmlXPathLastFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 0)) return;
    // A negative size means that there is no usable context size, which is an error and not a
    // count of zero. The position function below treats its value likewise.
    if (ctx(ctxt)->contextSize < 0) {
        xmlXPathErr(ctxt, XPATH_INVALID_CTXT_SIZE);
        return;
    }
    push(ctxt, cachedFloat(ctx(ctxt), ctx(ctxt)->contextSize));
}

void xmlXPathPositionFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 0)) return;
    if (ctx(ctxt)->contextPosition < 0) {
        xmlXPathErr(ctxt, XPATH_INVALID_CTXT_POSITION);
        return;
    }
    push(ctxt, cachedFloat(ctx(ctxt), ctx(ctxt)->contextPosition));
}

void xmlXPathCountFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topIsSet(ctxt)) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    // The count is read before the object is recycled; a missing node table counts as zero.
    int count = cur->nodeSet != nullptr ? cur->nodeSet->count : 0;
    recycleObject(ctx(ctxt), cur);
    push(ctxt, cachedFloat(ctx(ctxt), count));
}

// Builds the set of elements named by the IDs in the argument. A node-set contributes the string
// value of each of its nodes, with the results merged; any other type is converted to one string
// first.
void xmlXPathIdFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1)) return;
    xmlXPathObjectPtr obj = valuePop(ctxt);
    if (obj == nullptr) {
        xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
        return;
    }
    xmlDocPtr doc = ctx(ctxt)->doc;
    if (isSet(obj)) {
        xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
        if (ret == nullptr) memoryError(ctx(ctxt), "creating nodeset\n");
        for (int i = 0; ret != nullptr && obj->nodeSet != nullptr && i < obj->nodeSet->count;
             i++) {
            xmlChar *tokens = xmlXPathCastNodeToString(obj->nodeSet->nodes[i]);
            // A null text is replaced by an empty one because idLookup returns null for null
            // input, which the test below would take for a memory failure.
            xmlNodeSetPtr ns = idLookup(doc, tokens != nullptr ? tokens : kEmpty);
            xmlFree(tokens);
            if (ns == nullptr) {
                xmlXPathFreeNodeSet(ret);
                ret = nullptr;
                break;
            }
            // The merge result replaces ret, and a null ends the loop through its condition. The
            // partial set ns still belongs to this function and is freed after the merge.
            ret = xmlXPathNodeSetMerge(ret, ns);
            xmlXPathFreeNodeSet(ns);
        }
        recycleObject(ctx(ctxt), obj);
        if (ret == nullptr) {
            ctxt->errorCode = XPATH_MEMORY_ERROR;
            return;
        }
        push(ctxt, cachedWrapNodeSet(ctx(ctxt), ret));
        return;
    }
    // The conversion takes over obj, so from here on only str has to be recycled.
    xmlXPathObjectPtr str = cachedConvertString(ctx(ctxt), obj);
    if (str == nullptr) {
        ctxt->errorCode = XPATH_MEMORY_ERROR;
        return;
    }
    xmlNodeSetPtr ret = idLookup(doc, str->stringValue);
    recycleObject(ctx(ctxt), str);
    if (ret == nullptr) {
        ctxt->errorCode = XPATH_MEMORY_ERROR;
        return;
    }
    push(ctxt, cachedWrapNodeSet(ctx(ctxt), ret));
}

void xmlXPathLocalNameFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    xmlXPathObjectPtr cur = popNodeArgument(ctxt, nargs);
    if (cur == nullptr) return;
    xmlNodeSetPtr ns = cur->nodeSet;
    // The name is reached through the set, so the push comes before the recycling of cur.
    pushString(ctxt, (ns == nullptr || ns->count == 0) ? kEmpty : localNameOf(ns->nodes[0]));
    recycleObject(ctx(ctxt), cur);
}

void xmlXPathNamespaceURIFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    xmlXPathObjectPtr cur = popNodeArgument(ctxt, nargs);
    if (cur == nullptr) return;
    xmlNodeSetPtr ns = cur->nodeSet;
    const xmlChar *uri = kEmpty;
    if (ns != nullptr && ns->count > 0) {
        xmlNodePtr n = ns->nodes[0];
        // Other node kinds, and namespaces stored as xmlNsPtr, must not have n->ns read, so the
        // type is tested first. They keep the empty URI.
        if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr &&
            n->ns->href != nullptr)
            uri = n->ns->href;
    }
    pushString(ctxt, uri);
    recycleObject(ctx(ctxt), cur);
}

// Serves the string() call and is also the converter behind topToString. Without arguments it
// takes the context node directly and leaves the stack below untouched.
void xmlXPathStringFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (nargs == 0) {
        xmlChar *s = xmlXPathCastNodeToString(ctx(ctxt)->node);
        if (s == nullptr) {
            pushString(ctxt, kEmpty);
            return;
        }
        push(ctxt, cachedWrapString(ctx(ctxt), s));
        return;
    }
    if (!checkArity(ctxt, nargs, 1)) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    if (cur == nullptr) {
        xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
        return;
    }
    // The conversion takes over cur, so it is not recycled here.
    push(ctxt, cachedConvertString(ctx(ctxt), cur));
}

void xmlXPathStringLengthFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (nargs == 0) {
        if (ctx(ctxt)->node == nullptr) {
            push(ctxt, cachedFloat(ctx(ctxt), 0));
            return;
        }
        xmlChar *content = xmlXPathCastNodeToString(ctx(ctxt)->node);
        int length = xmlUTF8Strlen(content);
        xmlFree(content);
        // A negative length, which signals text that can't be counted, is reported as 0. The
        // length is in characters and not bytes.
        push(ctxt, cachedFloat(ctx(ctxt), length < 0 ? 0 : length));
        return;
    }
    if (!checkArity(ctxt, nargs, 1) || !topToString(ctxt)) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    int length = xmlUTF8Strlen(cur->stringValue);
    recycleObject(ctx(ctxt), cur);
    push(ctxt, cachedFloat(ctx(ctxt), length < 0 ? 0 : length));
}

void xmlXPathConcatFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (nargs < 2) {
        xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
        return;
    }
    if (ctxt->top != nullptr && ctxt->top->type != XPATH_STRING) xmlXPathStringFunction(ctxt, 1);
    if (ctxt->errorCode != 0) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    if (cur == nullptr || cur->type != XPATH_STRING) {
        recycleObject(ctx(ctxt), cur);
        return;
    }
    // Works from the last argument to the first, since the last is on top. For concat("a", "b",
    // "c") cur is "c", then "bc", then "abc". Each round pops one value, so the function owns cur
    // in between and must recycle it on every early return.
    for (nargs--; nargs > 0; nargs--) {
        if (!topToString(ctxt)) {
            recycleObject(ctx(ctxt), cur);
            return;
        }
        xmlXPathObjectPtr prev = valuePop(ctxt);
        xmlBufPtr buf = xmlBufCreate();
        xmlChar *joined = nullptr;
        if (buf != nullptr) {
            // The popped value stands to the left of the text gathered so far, so it is written
            // first.
            if (xmlBufCat(buf, prev->stringValue) == 0 && xmlBufCat(buf, cur->stringValue) == 0)
                joined = xmlBufDetach(buf);
            xmlBufFree(buf);
        }
        recycleObject(ctx(ctxt), cur);
        if (joined == nullptr) {
            recycleObject(ctx(ctxt), prev);
            ctxt->errorCode = XPATH_MEMORY_ERROR;
            return;
        }
        // The object of the left argument is reused for the joined text, so its old string has to
        // be freed before the pointer is replaced.
        xmlFree(prev->stringValue);
        prev->stringValue = joined;
        cur = prev;
    }
    push(ctxt, cur);
}

void xmlXPathContainsFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 2) || !topToString(ctxt)) return;
    xmlXPathObjectPtr needle = valuePop(ctxt);
    if (!topToString(ctxt)) {
        recycleObject(ctx(ctxt), needle);
        return;
    }
    xmlXPathObjectPtr hay = valuePop(ctxt);
    // An empty or null search string is contained in any string, so it is settled before the
    // search.
    bool found = needle->stringValue == nullptr || needle->stringValue[0] == 0 ||
                 xmlStrstr(hay->stringValue, needle->stringValue) != nullptr;
    recycleObject(ctx(ctxt), hay);
    recycleObject(ctx(ctxt), needle);
    push(ctxt, cachedBoolean(ctx(ctxt), found));
}

void xmlXPathStartsWithFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 2) || !topToString(ctxt)) return;
    xmlXPathObjectPtr needle = valuePop(ctxt);
    if (!topToString(ctxt)) {
        recycleObject(ctx(ctxt), needle);
        return;
    }
    xmlXPathObjectPtr hay = valuePop(ctxt);
    int n = xmlStrlen(needle->stringValue);
    // Zero length covers both an empty and a null prefix, and either one matches any string.
    // Otherwise the first n bytes have to be equal.
    bool found = n == 0 || xmlStrncmp(hay->stringValue, needle->stringValue, n) == 0;
    recycleObject(ctx(ctxt), hay);
    recycleObject(ctx(ctxt), needle);
    push(ctxt, cachedBoolean(ctx(ctxt), found));
}

// Turns the position and length into a range of characters from i up to but not including j,
// counted from 1. For ("12345", 1.5, 2.6) i is 2 and the end is 2 + 3 = 5, so "234" is pushed.
void xmlXPathSubstringFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (nargs < 2 || nargs > 3) {
        xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
        return;
    }
    double le = 0;
    if (nargs == 3) {
        if (!topToNumber(ctxt)) return;
        xmlXPathObjectPtr o = valuePop(ctxt);
        le = o->numberValue;
        recycleObject(ctx(ctxt), o);
    }
    if (!topToNumber(ctxt)) return;
    xmlXPathObjectPtr o = valuePop(ctxt);
    double in = o->numberValue;
    recycleObject(ctx(ctxt), o);
    if (!topToString(ctxt)) return;
    xmlXPathObjectPtr str = valuePop(ctxt);
    int i;
    // The negated test also catches NaN, for which each comparison is false. i then is INT_MAX, no
    // j can be greater, and the result is empty. Values that don't fit an int never reach the
    // cast.
    if (!(in < 2147483647.0))  // NaN included
        i = INT_MAX;
    else if (in < 1.0)
        i = 1;
    else
        i = static_cast<int>(in) + ((in - std::trunc(in)) >= 0.5 ? 1 : 0);
    // Without a third argument the range is open and reaches the end of the string.
    int j = INT_MAX;
    if (nargs == 3) {
        // The end is computed from the rounded start before it is raised to 1, so positions before
        // the string use up length: ("12345", 0, 3) ends at 3 and gives "12".
        double end = roundHalfUp(in) + roundHalfUp(le);
        // Negated so that NaN gives an empty range, as with a start of negative infinity and an
        // infinite length.
        if (!(end >= 1.0))
            j = 1;
        else if (end < 2147483647.0)
            j = static_cast<int>(end);
        else
            j = INT_MAX;
    }
    xmlChar *ret = nullptr;
    // The substring call counts from 0, hence i - 1. An empty or reversed range skips it and leads
    // to the empty string.
    if (i < j) ret = xmlUTF8Strsub(str->stringValue, i - 1, j - i);
    recycleObject(ctx(ctxt), str);
    if (ret == nullptr)
        pushString(ctxt, kEmpty);
    else
        push(ctxt, cachedWrapString(ctx(ctxt), ret));
}

void xmlXPathSubstringBeforeFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 2) || !topToString(ctxt)) return;
    xmlXPathObjectPtr find = valuePop(ctxt);
    if (!topToString(ctxt)) {
        recycleObject(ctx(ctxt), find);
        return;
    }
    xmlXPathObjectPtr str = valuePop(ctxt);
    xmlBufPtr target = xmlBufCreate();
    if (target != nullptr) {
        const xmlChar *point = xmlStrstr(str->stringValue, find->stringValue);
        // The search string is looked at only after a match was found. The pointer difference is
        // the length in bytes: for "1999/04/01" and "/" it is 4, giving "1999".
        if (point != nullptr && find->stringValue[0] != 0)
            xmlBufAdd(target, str->stringValue, static_cast<int>(point - str->stringValue));
        pushBuffer(ctxt, target);
    }
    recycleObject(ctx(ctxt), str);
    recycleObject(ctx(ctxt), find);
}

void xmlXPathSubstringAfterFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 2) || !topToString(ctxt)) return;
    xmlXPathObjectPtr find = valuePop(ctxt);
    if (!topToString(ctxt)) {
        recycleObject(ctx(ctxt), find);
        return;
    }
    xmlXPathObjectPtr str = valuePop(ctxt);
    xmlBufPtr target = xmlBufCreate();
    if (target != nullptr) {
        const xmlChar *s = str->stringValue != nullptr ? str->stringValue : kEmpty;
        const xmlChar *f = find->stringValue != nullptr ? find->stringValue : kEmpty;
        // An empty search string matches at the very start, so the whole string is the result.
        // With no match point is null and the buffer stays empty.
        const xmlChar *point = f[0] == 0 ? s : xmlStrstr(s, f);
        if (point != nullptr) {
            // Skips the match itself: in "1999/04/01" the "/" is at offset 4, so the copy starts
            // at 5 and gives "04/01".
            const xmlChar *after = point + xmlStrlen(f);
            xmlBufAdd(target, after, xmlStrlen(after));
        }
        pushBuffer(ctxt, target);
    }
    recycleObject(ctx(ctxt), str);
    recycleObject(ctx(ctxt), find);
}

void xmlXPathNormalizeFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (nargs == 0) {
        // The implied argument is pushed as a string, and from there on both forms share the same
        // path.
        xmlChar *s = xmlXPathCastNodeToString(ctx(ctxt)->node);
        if (valuePush(ctxt, s != nullptr ? cachedWrapString(ctx(ctxt), s)
                                         : cachedString(ctx(ctxt), kEmpty)) < 0)
            return;
        nargs = 1;
    }
    if (!checkArity(ctxt, nargs, 1) || !topToString(ctxt)) return;
    // The string is rewritten in place while its object stays on the stack, so there is no pop or
    // push. This works because the result is never longer than the input.
    xmlChar *source = ctxt->top->stringValue;
    if (source == nullptr) return;
    xmlChar *target = source;
    const xmlChar *in = source;
    while (isBlank(*in)) in++;
    // Remembers a run of blanks without writing it. The single space is written when a further
    // character follows, so a run at the end is dropped and target never overtakes in: "a \t b "
    // becomes "a b".
    bool blank = false;
    for (; *in != 0; in++) {
        if (isBlank(*in)) {
            blank = true;
            continue;
        }
        if (blank) {
            *target++ = ' ';
            blank = false;
        }
        *target++ = *in;
    }
    *target = 0;
}

// Replaces characters of the first string by position: a character found in the second becomes the
// one at the same place in the third, or is dropped if the third is shorter. translate("--aaa--",
// "abc-", "ABC") gives "AAA".
void xmlXPathTranslateFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 3) || !topToString(ctxt)) return;
    xmlXPathObjectPtr to = valuePop(ctxt);
    if (!topToString(ctxt)) {
        recycleObject(ctx(ctxt), to);
        return;
    }
    xmlXPathObjectPtr from = valuePop(ctxt);
    if (!topToString(ctxt)) {
        recycleObject(ctx(ctxt), to);
        recycleObject(ctx(ctxt), from);
        return;
    }
    xmlXPathObjectPtr str = valuePop(ctxt);
    xmlBufPtr target = xmlBufCreate();
    if (target != nullptr) {
        // Counted in characters, like the offset it is compared with; a byte count would be wrong
        // for text beyond ASCII.
        int maxPos = xmlUTF8Strlen(to->stringValue);
        const xmlChar *cptr = str->stringValue != nullptr ? str->stringValue : kEmpty;
        while (*cptr != 0) {
            // The sequence is checked before it is looked up and copied, and its length moves cptr
            // on. After a bad sequence the loop ends, and the text translated up to there is still
            // pushed.
            auto d = ostrel2::chars::decodeUtf8<0>(cptr, ostrel2::chars::kUtf8NulTerminated);
            if (d.status != ostrel2::chars::Utf8Status::Ok || d.length <= 0) {
                xmlGenericError(xmlGenericErrorContext,
                                "xmlXPathTranslateFunction: Invalid UTF8 string\n");
                break;
            }
            int offset = xmlUTF8Strloc(from->stringValue, cptr);
            if (offset >= 0) {
                // A match at or beyond maxPos has no counterpart, so nothing is written and the
                // character disappears.
                if (offset < maxPos) {
                    const xmlChar *point = xmlUTF8Strpos(to->stringValue, offset);
                    if (point != nullptr) xmlBufAdd(target, point, xmlUTF8Size(point));
                }
            } else {
                xmlBufAdd(target, cptr, d.length);
            }
            cptr += d.length;
        }
        pushBuffer(ctxt, target);
    } else {
        ctxt->errorCode = XPATH_MEMORY_ERROR;
    }
    recycleObject(ctx(ctxt), str);
    recycleObject(ctx(ctxt), from);
    recycleObject(ctx(ctxt), to);
}

void xmlXPathNotFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topToBoolean(ctxt)) return;
    // The top is now a boolean and is flipped in place, which leaves the stack depth as it was.
    ctxt->top->boolValue = !ctxt->top->boolValue;
}

void xmlXPathTrueFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 0)) return;
    push(ctxt, cachedBoolean(ctx(ctxt), 1));
}

void xmlXPathFalseFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 0)) return;
    push(ctxt, cachedBoolean(ctx(ctxt), 0));
}

// Tests whether the language of the context node is the given one or a sublanguage of it, ignoring
// ASCII case: "EN" matches "en" and "en-US", but not "eng".
void xmlXPathLangFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topToString(ctxt)) return;
    xmlXPathObjectPtr val = valuePop(ctxt);
    const xmlChar *lang = val->stringValue;
    xmlChar *theLang = xmlNodeGetLang(ctx(ctxt)->node);
    bool ret = false;
    if (theLang != nullptr && lang != nullptr) {
        int i = 0;
        for (; lang[i] != 0; i++) {
            unsigned a = lang[i];
            unsigned b = theLang[i];
            // Moves ASCII lower case letters to upper case in both strings; other bytes are
            // compared as they are.
            if (a >= 'a' && a <= 'z') a -= 32;
            if (b >= 'a' && b <= 'z') b -= 32;
            // Also stops the loop when the node's language is the shorter one, since its
            // terminating zero differs from the nonzero byte of lang. Neither string is read past
            // its end.
            if (a != b) break;
        }
        // All of lang must have been matched, and the node's language must end there or go on with
        // a hyphen.
        ret = lang[i] == 0 && (theLang[i] == 0 || theLang[i] == '-');
    }
    xmlFree(theLang);
    recycleObject(ctx(ctxt), val);
    push(ctxt, cachedBoolean(ctx(ctxt), ret));
}

void xmlXPathNumberFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr) return;
    if (nargs == 0) {
        double value = 0;
        if (ctx(ctxt)->node != nullptr) {
            xmlChar *content = xmlNodeGetContent(ctx(ctxt)->node);
            if (content != nullptr) value = xmlXPathStringEvalNumber(content);
            xmlFree(content);
        }
        push(ctxt, cachedFloat(ctx(ctxt), value));
        return;
    }
    if (!checkArity(ctxt, nargs, 1)) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    // A number needs no conversion, so the same object goes back on the stack.
    if (cur->type == XPATH_NUMBER) {
        push(ctxt, cur);
        return;
    }
    double value = xmlXPathCastToNumber(cur);
    recycleObject(ctx(ctxt), cur);
    push(ctxt, cachedFloat(ctx(ctxt), value));
}

void xmlXPathSumFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topIsSet(ctxt)) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    double sum = 0;
    // A missing or empty set sums to 0. A node whose text is not a number contributes NaN, which
    // makes the whole sum NaN.
    if (cur->nodeSet != nullptr)
        for (int i = 0; i < cur->nodeSet->count; i++)
            sum += xmlXPathCastNodeToNumber(cur->nodeSet->nodes[i]);
    recycleObject(ctx(ctxt), cur);
    push(ctxt, cachedFloat(ctx(ctxt), sum));
}

void xmlXPathFloorFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topToNumber(ctxt)) return;
    ctxt->top->numberValue = std::floor(ctxt->top->numberValue);
}

void xmlXPathCeilingFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topToNumber(ctxt)) return;
    ctxt->top->numberValue = std::ceil(ctxt->top->numberValue);
}

void xmlXPathRoundFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1) || !topToNumber(ctxt)) return;
    double f = ctxt->top->numberValue;
    // Values that round to zero are handled apart to keep the sign: for -0.3 the floor is -1, and
    // adding 1 would give a positive zero.
    if (f >= -0.5 && f < 0.5) {
        // A zero of the value's sign.
        ctxt->top->numberValue = f * 0.0;
    } else if (!std::isnan(f) && !std::isinf(f)) {
        // Halves go up: 2.5 becomes 3 and -2.5 becomes -2. NaN and the infinities don't get here
        // and stay on the stack unchanged.
        double r = std::floor(f);
        if (f - r >= 0.5) r += 1.0;
        ctxt->top->numberValue = r;
    }
}

// Also the converter behind topToBoolean. The conversion takes over the popped object, so it is
// not recycled here.
void xmlXPathBooleanFunction(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || !checkArity(ctxt, nargs, 1)) return;
    xmlXPathObjectPtr cur = valuePop(ctxt);
    if (cur == nullptr) {
        xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
        return;
    }
    push(ctxt, cachedConvertBoolean(ctx(ctxt), cur));
}

void xmlXPathRegisterAllFunctions(xmlXPathContextPtr ctxt) {
    if (ctxt == nullptr) return;
    struct Entry {
        const char *name;
        xmlXPathFunction f;
    };
    // Maps the names used in expressions to their functions. "name" leads to
    // qualifiedNameFunction, which is declared outside this block.
    static const Entry kCore[] = {
        {"boolean", xmlXPathBooleanFunction},
        {"ceiling", xmlXPathCeilingFunction},
        {"count", xmlXPathCountFunction},
        {"concat", xmlXPathConcatFunction},
        {"contains", xmlXPathContainsFunction},
        {"id", xmlXPathIdFunction},
        {"false", xmlXPathFalseFunction},
        {"floor", xmlXPathFloorFunction},
        {"last", xmlXPathLastFunction},
        {"lang", xmlXPathLangFunction},
        {"local-name", xmlXPathLocalNameFunction},
        {"not", xmlXPathNotFunction},
        {"name", qualifiedNameFunction},
        {"namespace-uri", xmlXPathNamespaceURIFunction},
        {"normalize-space", xmlXPathNormalizeFunction},
        {"number", xmlXPathNumberFunction},
        {"position", xmlXPathPositionFunction},
        {"round", xmlXPathRoundFunction},
        {"string", xmlXPathStringFunction},
        {"string-length", xmlXPathStringLengthFunction},
        {"starts-with", xmlXPathStartsWithFunction},
        {"substring", xmlXPathSubstringFunction},
        {"substring-before", xmlXPathSubstringBeforeFunction},
        {"substring-after", xmlXPathSubstringAfterFunction},
        {"sum", xmlXPathSumFunction},
        {"true", xmlXPathTrueFunction},
        {"translate", xmlXPathTranslateFunction},
    };
    for (const Entry &e : kCore) xmlXPathRegisterFunc(ctxt, reinterpret_cast<const xmlChar *>(e.name), e.f);
    // Registered under a namespace, unlike the core functions, so an expression reaches it only
    // through a prefix bound to that URI.
    xmlXPathRegisterFuncNS(ctxt, reinterpret_cast<const xmlChar *>("escape-uri"),
                           reinterpret_cast<const xmlChar *>("http://www.w3.org/2002/08/xquery-functions"),
                           escapeUriFunction);
}

}  // extern "C"
