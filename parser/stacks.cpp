// The input, node and name stacks of a context, the guarded push and pop of
// entity inputs, and the context for an external entity.
#include <climits>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "parser/parser_internal.h"

namespace ostrel2::parser {

namespace {

// Makes room for one more entry: doubles a full array. False after a
// memory report (the stack is unchanged).
template <class T>
bool reserveOne(xmlParserCtxt *ctxt, T **tab, int *max, int count, int initial) {
    // A null table needs an allocation even when the count is below the maximum.
    if (*tab != nullptr && count < *max) return true;
    int newMax = *max <= 0 ? initial : *max;
    if (*tab != nullptr && count >= *max) {
        // Tested before doubling, because a signed overflow would be undefined. A full table of 5
        // entries grows to 10, then 20.
        if (newMax > INT_MAX / 2) {
            xmlErrMemory(ctxt, nullptr);
            return false;
        }
        newMax *= 2;
    }
    // A null table makes this a plain allocation. The result is kept apart from *tab until it is
    // checked, so a failure loses neither the old table nor its size.
    auto *grown = static_cast<T *>(xmlRealloc(*tab, static_cast<size_t>(newMax) * sizeof(T)));
    if (grown == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return false;
    }
    *tab = grown;
    *max = newMax;
    return true;
}

// Takes the top entry off and makes the one below it current. With A and B stacked, B is returned,
// the count falls to 1 and A is current; popping A leaves current null. An empty stack returns
// null and changes nothing.
template <class T>
T popEntry(T *tab, int *count, T *current) {
    if (*count <= 0) return nullptr;
    (*count)--;
    T ret = tab[*count];
    tab[*count] = nullptr;
    *current = *count > 0 ? tab[*count - 1] : nullptr;
    return ret;
}

// Reads more of an input that is not stacked yet.
int growUnstacked(xmlParserCtxt *ctxt, xmlParserInput *input) {
    xmlParserInputBuffer *buf = input->buf;
    // Returns 0, meaning nothing to do, when the input has no buffer, is fed in pieces, or has
    // neither an encoder nor a read callback to supply more.
    if (buf == nullptr || ctxt->progressive != 0 ||
        (buf->encoder == nullptr && buf->readcallback == nullptr))
        return 0;
    if (bytesAhead(input) >= kInputChunk) return 0;
    // Growing can move the buffer's memory, so the position is kept as an offset and the input's
    // pointers are rebuilt from it, after a failed read as well.
    size_t behind = static_cast<size_t>(input->cur - input->base);
    int ret = xmlParserInputBufferGrow(buf, kInputChunk);
    xmlBufSetInputBaseCur(buf->buffer, input, 0, behind);
    return ret;
}

}  // namespace

}  // namespace ostrel2::parser

using namespace ostrel2::parser;

extern "C" {

// Stacks an input and makes it current; returns its index, so the first push gives 0. On -1 the
// input has not been taken over and the caller must free it.
int inputPush(xmlParserCtxtPtr ctxt, xmlParserInputPtr value) {
    if (ctxt == nullptr || value == nullptr) return -1;
    if (!reserveOne(ctxt, &ctxt->inputTab, &ctxt->inputMax, ctxt->inputNr, 5)) return -1;
    ctxt->inputTab[ctxt->inputNr] = value;
    ctxt->input = value;
    return ctxt->inputNr++;
}

xmlParserInputPtr inputPop(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->inputTab == nullptr) return nullptr;
    return popEntry(ctxt->inputTab, &ctxt->inputNr, &ctxt->input);
}

// Stacks an open element. A null ctxt returns 0 here, where inputPush and namePush return -1.
int nodePush(xmlParserCtxtPtr ctxt, xmlNodePtr value) {
    if (ctxt == nullptr) return 0;
    if (!reserveOne(ctxt, &ctxt->nodeTab, &ctxt->nodeMax, ctxt->nodeNr, 10)) return -1;
    // nodeNr is the depth before this push, so an entry is refused only once the stack already
    // holds more than the limit. The huge option lifts the check.
    if (static_cast<unsigned int>(ctxt->nodeNr) > xmlParserMaxDepth &&
        (ctxt->options & XML_PARSE_HUGE) == 0) {
        ostrel2::parser::reportFatalInt(
            ctxt, XML_ERR_INTERNAL_ERROR,
            "Excessive depth in document: %d use XML_PARSE_HUGE option\n",
            static_cast<int>(xmlParserMaxDepth));
        // Stops the whole parse, since refusing a single node would leave the stack out of step
        // with the open elements.
        xmlHaltParser(ctxt);
        return -1;
    }
    ctxt->nodeTab[ctxt->nodeNr] = value;
    ctxt->node = value;
    return ctxt->nodeNr++;
}

xmlNodePtr nodePop(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->nodeTab == nullptr) return nullptr;
    return popEntry(ctxt->nodeTab, &ctxt->nodeNr, &ctxt->node);
}

// Only the pointer is stored, so the name must outlive its stay on the stack.
int namePush(xmlParserCtxtPtr ctxt, const xmlChar *value) {
    if (ctxt == nullptr) return -1;
    if (!reserveOne(ctxt, &ctxt->nameTab, &ctxt->nameMax, ctxt->nameNr, 10)) return -1;
    ctxt->nameTab[ctxt->nameNr] = value;
    ctxt->name = value;
    return ctxt->nameNr++;
}

const xmlChar *namePop(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->nameTab == nullptr) return nullptr;
    return popEntry(ctxt->nameTab, &ctxt->nameNr, &ctxt->name);
}

// Stacks an entity's input with guards against a halted parse, excessive nesting and read failure.
// On each -1 the new input is not on the stack and stays with the caller.
int xmlPushInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr input) {
    if (ctxt == nullptr || input == nullptr) return -1;
    // A halted parse takes no input: the caller keeps (and frees) it.
    if (ctxt->instate == XML_PARSER_EOF) return -1;
    if (xmlParserDebugEntities != 0) {
        if (ctxt->input != nullptr && ctxt->input->filename != nullptr)
            xmlGenericError(xmlGenericErrorContext, "%s(%d): ", ctxt->input->filename,
                            ctxt->input->line);
        xmlGenericError(xmlGenericErrorContext, "Pushing input %d : %.30s\n", ctxt->inputNr + 1,
                        input->cur != nullptr ? reinterpret_cast<const char *>(input->cur) : "");
    }
    int limit = (ctxt->options & XML_PARSE_HUGE) != 0 ? kMaxInputDepthHuge : kMaxInputDepth;
    if (ctxt->inputNr > limit) {
        // The error is raised while the nested inputs are still there. They are then freed down to
        // the document's own input, which stays on the stack.
        ostrel2::parser::reportFatal(ctxt, XML_ERR_ENTITY_LOOP, nullptr);
        while (ctxt->inputNr > 1) xmlFreeInputStream(inputPop(ctxt));
        return -1;
    }
    // The new input is filled before it is stacked, so that a read failure
    // halts the parse without the halt freeing the caller's input.
    if (growUnstacked(ctxt, input) < 0) {
        ostrel2::parser::reportInternal(ctxt, "Growing input buffer", nullptr);
        xmlHaltParser(ctxt);
        return -1;
    }
    return inputPush(ctxt, input);
}

}  // extern "C"

// Ends the current input and returns the next character of the one below, or 0 if there is none.
// ctxt must not be null; xmlPopInput checks that for its callers.
xmlChar ostrel2::parser::popInputWorker(xmlParserCtxt *ctxt) {
    if (xmlParserDebugEntities != 0)
        xmlGenericError(xmlGenericErrorContext, "Popping input %d\n", ctxt->inputNr);
    // Only the DTD is expected to end an input this way. In content the result is a fatal report,
    // "internal error: Unfinished entity outside the DTD".
    if (ctxt->inSubset == 0 && ctxt->instate != XML_PARSER_EOF)
        reportFatal(ctxt, XML_ERR_INTERNAL_ERROR, "Unfinished entity outside the DTD");
    xmlParserInput *input = inputPop(ctxt);
    // The entity counts as being expanded while its input is stacked. The mark is cleared so that
    // later references work, and before the input that leads to the entity is freed.
    if (input != nullptr && input->entity != nullptr)
        input->entity->flags &= ~XML_ENT_EXPANDING;
    xmlFreeInputStream(input);
    if (ctxt->input == nullptr) return 0;
    // A zero byte may only be the end of what has been read so far, so more is requested before
    // the character is returned.
    if (*ctxt->input->cur == 0) xmlParserGrow(ctxt);
    // Looked up afresh, because growing can move the buffer or leave the context without an input.
    return ctxt->input != nullptr ? *ctxt->input->cur : 0;
}

extern "C" {

xmlChar xmlPopInput(xmlParserCtxtPtr ctxt) {
    // The bottom input is the document itself and is never popped here.
    if (ctxt == nullptr || ctxt->inputNr <= 1) return 0;
    return ostrel2::parser::popInputWorker(ctxt);
}

}  // extern "C"

// Builds a context with the external entity as its first input. The result belongs to the caller;
// on failure everything made here is freed and null returned.
xmlParserCtxt *ostrel2::parser::createEntityParserCtxtWorker(
    const xmlSAXHandler *sax, void *userData, const xmlChar *URL, const xmlChar *ID,
    const xmlChar *base, xmlParserCtxt *parent) {
    xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(sax, userData);
    if (ctxt == nullptr) return nullptr;
    // Copied before the load, since the loader receives this context and can consult its options.
    if (parent != nullptr) {
        ctxt->options = parent->options;
        ctxt->_private = parent->_private;
        ctxt->input_id = parent->input_id;
    }
    // "-" names the standard input to the back-ends; here it is a file.
    if (URL != nullptr && xmlStrEqual(URL, reinterpret_cast<const xmlChar *>("-")))
        URL = reinterpret_cast<const xmlChar *>("./-");
    xmlChar *uri = xmlBuildURI(URL, base);
    // Falls back to the plain URL if no URI could be built. name may point into uri, so uri is
    // freed only after the last use of name.
    const char *name = reinterpret_cast<const char *>(uri != nullptr ? uri : URL);
    xmlParserInput *input =
        xmlLoadExternalEntity(name, reinterpret_cast<const char *>(ID), ctxt);
    if (input == nullptr) {
        xmlFree(uri);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // An input that was not stacked is unknown to the context, so it has to be freed separately.
    if (inputPush(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        xmlFree(uri);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (ctxt->directory == nullptr) ctxt->directory = xmlParserGetDirectory(name);
    xmlFree(uri);
    return ctxt;
}
