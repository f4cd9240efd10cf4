// Canonical XML output: the run's context, the walk over the document,
// node and element processing, the node-set visibility test and the four
// entry points.
//
// The walk is iterative: an explicit stack of element frames holds what
// the end of an element needs (its visibility, whether it is the document
// element, the namespace stack's state to go back to), so that no input
// depth reaches the call stack.
#include <ostrel2/c14n.h>
#include <ostrel2/error.h>
#include <ostrel2/io.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>
#include <ostrel2/xpath.h>

#include <climits>
#include <cstring>

#include "core/error_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"
#include "xpath/c14n_internal.h"

namespace ostrel2::c14n {

void errParam(const char *extra) {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_C14N, XML_ERR_INTERNAL_ERROR,
                    XML_ERR_ERROR, nullptr, 0, extra, nullptr, nullptr, 0, 0,
                    "Invalid parameter : %s\n", extra);
}

void errMemory(const char *extra) { ostrel2::errMemory(XML_FROM_C14N, extra, nullptr, XML_ERR_ERROR); }

void errInternal(const char *extra) {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_C14N, XML_ERR_INTERNAL_ERROR,
                    XML_ERR_ERROR, nullptr, 0, extra, nullptr, nullptr, 0, 0,
                    "Internal error : %s\n", extra);
}

// Without a callback everything is visible. The untyped pointer lets attributes and namespace
// declarations be tested as well as nodes; parent is passed because a namespace declaration has no
// link to its element.
int visible(const Context &ctx, const void *node, xmlNodePtr parent) {
    if (ctx.isVisible == nullptr) return 1;
    return ctx.isVisible(ctx.userData, static_cast<xmlNodePtr>(const_cast<void *>(node)), parent);
}

// Hands the staged bytes to the output buffer. With nothing staged it still returns false after an
// earlier failed write, so the last flush of a run cannot hide one.
bool flushStage(Context &ctx) {
    if (ctx.staged == 0) return !ctx.writeFailed;
    int n = ctx.staged;
    // The count is cleared before the write, so a failed block is not sent again by a later flush.
    ctx.staged = 0;
    if (xmlOutputBufferWrite(ctx.output, n, ctx.stage) < 0) {
        ctx.writeFailed = true;
        return false;
    }
    return true;
}

// Gathers small pieces in the stage to save calls to the output buffer. Success may only mean that
// the bytes are staged, so a run has to end with flushStage.
bool put(Context &ctx, const char *bytes, int len) {
    if (len <= 0) return true;
    constexpr int kStage = static_cast<int>(sizeof ctx.stage);
    // If the stage had 100 bytes with 90 used, a piece of 10 would still fit and one of 11 would
    // flush first.
    if (len > kStage - ctx.staged && !flushStage(ctx)) return false;
    // A piece this large is written directly. Anything staged was flushed just above, so the bytes
    // keep their order.
    if (len >= kStage) {
        if (xmlOutputBufferWrite(ctx.output, len, bytes) < 0) {
            ctx.writeFailed = true;
            return false;
        }
        return true;
    }
    std::memcpy(ctx.stage + ctx.staged, bytes, static_cast<size_t>(len));
    ctx.staged += len;
    return true;
}

bool put(Context &ctx, const char *text) { return put(ctx, text, static_cast<int>(std::strlen(text))); }

bool putXml(Context &ctx, const xmlChar *text) {
    if (text == nullptr) return true;
    size_t len = std::strlen(asChars(text));
    // put takes an int length, so a longer string fails the run instead of being cut.
    if (len > static_cast<size_t>(INT_MAX)) {
        ctx.writeFailed = true;
        return false;
    }
    return put(ctx, asChars(text), static_cast<int>(len));
}

namespace {

void errCode(int code, xmlNodePtr node, const char *str1, int int1, const char *format,
             const char *arg) {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, XML_FROM_C14N, code, XML_ERR_ERROR,
                    nullptr, 0, str1, nullptr, nullptr, int1, 0, format, arg);
}

// An element whose end is still to be written.
struct Frame {
    xmlNodePtr node;
    // The rendered-namespace stack as it was before the element; endElement goes back to it so
    // that siblings do not see this element's declarations.
    NsState saved;
    int scopeCount;  // the scope as it was before the node
    int scopeBase;
    bool element;  // false for a document or fragment node inside the tree
    // Decided once at the start tag and reused at the end, so the two tags are written or left out
    // together.
    bool visible;
    // Set on a visible element that found parentIsDocument still set; its end moves the output
    // position to after the document element.
    bool documentElement;
};

// Owns the frame array and frees it in the destructor, so the early returns of processList need no
// cleanup.
struct FrameStack {
    Frame *frames = nullptr;
    int count = 0;
    int capacity = 0;
    ~FrameStack() { xmlFree(frames); }
    bool push(const Frame &f) {
        if (count == capacity) {
            // Capacities are 64 times a power of two; stopping above 2^28 keeps the doubled value
            // within int.
            if (capacity > (1 << 28)) {
                errMemory("adding node to stack");
                return false;
            }
            int n = capacity == 0 ? 64 : capacity * 2;
            // Growth moves the frames as raw bytes, so Frame must stay a plain struct with no
            // members that own or point into themselves.
            auto *grown = static_cast<Frame *>(xmlRealloc(frames, static_cast<size_t>(n) * sizeof(Frame)));
            if (grown == nullptr) {
                errMemory("adding node to stack");
                return false;
            }
            frames = grown;
            capacity = n;
        }
        frames[count++] = f;
        return true;
    }
};

// Shared by start and end tags so that both spell the name alike. A null or empty prefix is
// written without the colon.
bool prefixedName(Context &ctx, xmlNodePtr element) {
    if (element->ns != nullptr && element->ns->prefix != nullptr && element->ns->prefix[0] != 0) {
        if (!putXml(ctx, element->ns->prefix) || !put(ctx, ":")) return false;
    }
    return putXml(ctx, element->name);
}

// Every namespace an element declares with a non-empty URI must be an
// absolute URI.
bool checkNamespaces(xmlNodePtr element) {
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
        // An empty URI only undeclares the default namespace, so there is nothing to judge.
        if (ns->href == nullptr || ns->href[0] == 0) continue;
        xmlURIPtr uri = xmlParseURI(asChars(ns->href));
        if (uri == nullptr) {
            errInternal("parsing namespace uri");
            errInternal("checking for relative namespaces");
            return false;
        }
        // Having a scheme is what counts as absolute: urn:x passes, while ns/a is refused and ends
        // the run.
        bool relative = uri->scheme == nullptr;
        xmlFreeURI(uri);
        if (relative) {
            errCode(XML_C14N_RELATIVE_NAMESPACE, nullptr, asChars(ns->href), 0,
                    "Relative namespace UR is invalid here : %s\n", asChars(ns->href));
            errInternal("checking for relative namespaces");
            return false;
        }
    }
    return true;
}

// Steps 1 to 7 of an element: up to and with its start tag.
bool startElement(Context &ctx, xmlNodePtr element, Frame &frame) {
    // Runs before anything of the element is written, and for invisible elements too, so a
    // relative namespace URI stops the run even where it would not be output.
    if (!checkNamespaces(element)) return false;
    frame.node = element;
    frame.element = true;
    frame.visible = visible(ctx, element, element->parent) != 0;
    frame.documentElement = false;
    // The scope and the rendered stack are recorded before enterScope and processNamespaces can
    // change them; otherwise endElement would restore the wrong state.
    frame.scopeCount = ctx.scope.count;
    frame.scopeBase = ctx.scopeBase;
    nsStackSave(*ctx.nsRendered, frame.saved);
    if (!enterScope(ctx, element)) return false;
    if (frame.visible) {
        // The flag is still set when no visible element is open below the document. The document
        // element of the output may therefore lie deep in the tree, under ancestors that are left
        // out.
        if (ctx.parentIsDocument) {
            ctx.parentIsDocument = 0;
            ctx.position = 1;
            frame.documentElement = true;
        }
        if (!put(ctx, "<") || !prefixedName(ctx, element)) return false;
    }
    // Namespaces are handled before attributes because canonical output puts them first in the
    // tag. Invisible elements go through both calls as well, since single namespaces or attributes
    // of theirs may be visible.
    if (!processNamespaces(ctx, element, frame.visible)) return false;
    if (frame.visible) nsStackShift(*ctx.nsRendered);
    if (!processAttributes(ctx, element, frame.visible)) return false;
    if (frame.visible && !put(ctx, ">")) return false;
    return true;
}

// Undoes what startElement did. Childless elements come here straight from processList, so they
// too get a separate end tag and not the short empty form.
bool endElement(Context &ctx, const Frame &frame) {
    ctx.scope.count = frame.scopeCount;
    ctx.scopeBase = frame.scopeBase;
    // A document or fragment frame never saved the rendered stack, so returning here keeps its
    // blank saved state from being restored.
    if (!frame.element) return true;
    if (frame.visible) {
        if (!put(ctx, "</") || !prefixedName(ctx, frame.node) || !put(ctx, ">")) return false;
        // From here comments and PIs count as following the document element. The flag is set
        // again, so another visible element after this one would be treated as a document element
        // too.
        if (frame.documentElement) {
            ctx.parentIsDocument = 1;
            ctx.position = 2;
        }
    }
    nsStackRestore(*ctx.nsRendered, frame.saved);
    return true;
}

// Names the known kinds that are refused; null sends processLeaf on to its unknown-type message.
const char *invalidKindName(int type) {
    switch (type) {
    case XML_ATTRIBUTE_NODE:
        return "XML_ATTRIBUTE_NODE";
    case XML_NAMESPACE_DECL:
        return "XML_NAMESPACE_DECL";
    case XML_ENTITY_REF_NODE:
        return "XML_ENTITY_REF_NODE";
    case XML_ENTITY_NODE:
        return "XML_ENTITY_NODE";
    default:
        return nullptr;
    }
}

// A node without children in the output: text, PI, comment, the kinds
// written as nothing and the kinds refused.
bool processLeaf(Context &ctx, xmlNodePtr node) {
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        // Visibility is asked only when there is content to write.
        if (node->content != nullptr && visible(ctx, node, node->parent))
            return writeEscaped(ctx, node->content, Escape::Text);
        return true;
    case XML_PI_NODE:
        if (!visible(ctx, node, node->parent)) return true;
        // position is 0 before the document element, 1 inside it and 2 after it. The line break
        // follows a PI at 0 and comes before it at 2, so that each one stands on a line of its own
        // without a trailing break at the end of the output.
        if (!put(ctx, ctx.position == 2 ? "\n<?" : "<?") || !putXml(ctx, node->name)) return false;
        // Empty content also drops the space after the target.
        if (node->content != nullptr && node->content[0] != 0) {
            if (!put(ctx, " ") || !writeEscaped(ctx, node->content, Escape::PI)) return false;
        }
        return put(ctx, ctx.position == 0 ? "?>\n" : "?>");
    case XML_COMMENT_NODE:
        // With comments off the visibility callback is not asked at all. The line breaks follow
        // the same rule as for a PI.
        if (!ctx.withComments || !visible(ctx, node, node->parent)) return true;
        if (!put(ctx, ctx.position == 2 ? "\n<!--" : "<!--")) return false;
        if (node->content != nullptr && !writeEscaped(ctx, node->content, Escape::Comment))
            return false;
        return put(ctx, ctx.position == 0 ? "-->\n" : "-->");
    case XML_DOCUMENT_TYPE_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return true;
    default:
        break;
    }
    // Both refusals below return false, which ends the whole run and not just this node.
    if (const char *name = invalidKindName(node->type)) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_C14N,
                        XML_C14N_INVALID_NODE, XML_ERR_ERROR, nullptr, 0, name, "processing node",
                        nullptr, 0, 0, "Node %s is invalid here : %s\n", name, "processing node");
        return false;
    }
    int type = static_cast<int>(node->type);
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_C14N, XML_C14N_UNKNOW_NODE,
                    XML_ERR_ERROR, nullptr, 0, "processing node", nullptr, nullptr, type, 0,
                    "Unknown node type %d found : %s\n", type, "processing node");
    return false;
}

// Document-like nodes inside the list get a frame like an element but write nothing themselves.
bool isContainer(int type) {
    return type == XML_DOCUMENT_NODE || type == XML_DOCUMENT_FRAG_NODE ||
           type == XML_HTML_DOCUMENT_NODE;
}

// Processes the list of nodes starting at first, and everything below.
bool processList(Context &ctx, xmlNodePtr first) {
    // Walks depth first. For a with child b and next sibling c, a is started and stacked, b is
    // started and ended, the list runs out, a is popped and ended, and c follows. Returning false
    // anywhere ends the run, with the open frames dropped unwritten.
    FrameStack stack;
    xmlNodePtr node = first;
    for (;;) {
        while (node != nullptr) {
            if (node->type == XML_ELEMENT_NODE || isContainer(node->type)) {
                Frame frame{};
                if (node->type == XML_ELEMENT_NODE) {
                    if (!startElement(ctx, node, frame)) return false;
                } else {
                    frame.node = node;
                    frame.element = false;
                    frame.scopeCount = ctx.scope.count;
                    frame.scopeBase = ctx.scopeBase;
                    // The ancestors' declarations end at a document node.
                    ctx.scopeBase = ctx.scope.count;
                    // Content below a nested document starts over as if at the top: comments
                    // before its first visible element get a line break after them.
                    ctx.position = 0;
                    ctx.parentIsDocument = 1;
                }
                // A node with children is stacked and its end waits until they are done; one
                // without is ended at once.
                if (node->children != nullptr) {
                    if (!stack.push(frame)) return false;
                    node = node->children;
                    continue;
                }
                if (!endElement(ctx, frame)) return false;
            } else if (!processLeaf(ctx, node)) {
                return false;
            }
            // A failed write shows in this flag, so the walk stops early instead of going over the
            // rest of the tree.
            if (ctx.writeFailed) return false;
            node = node->next;
        }
        if (stack.count == 0) return true;
        // The reference points at a slot already popped. It stays valid because nothing is pushed
        // before its last use below.
        const Frame &frame = stack.frames[--stack.count];
        if (!endElement(ctx, frame)) return false;
        if (ctx.writeFailed) return false;
        node = frame.node->next;
    }
}

// The node-set visibility test: namespace declarations as the XPath
// namespace node of their prefix on the element being written.
int nodeSetVisible(void *userData, xmlNodePtr node, xmlNodePtr parent) {
    // The callback behind a node set. Everything is visible without a set; otherwise membership
    // decides.
    auto *set = static_cast<xmlNodeSetPtr>(userData);
    if (set == nullptr || node == nullptr) return 1;
    if (node->type == XML_NAMESPACE_DECL) {
        // A namespace declaration arrives cast to a node pointer, so it is cast back before its
        // fields are read.
        const xmlNs *decl = reinterpret_cast<const xmlNs *>(node);
        // In the tree, next links to the following declaration, while an XPath namespace node
        // keeps its owner there. A local copy can carry the owner without changing the tree; href
        // and prefix are only borrowed for the lookup.
        xmlNs probe{};
        probe.type = XML_NAMESPACE_DECL;
        probe.href = decl->href;
        probe.prefix = decl->prefix;
        xmlNodePtr owner = parent;
        // When the parent given is an attribute, the owner to compare with is the element that
        // carries it.
        if (owner != nullptr && owner->type == XML_ATTRIBUTE_NODE) owner = owner->parent;
        // An XPath namespace node keeps its owner element in its next word.
        probe.next = reinterpret_cast<xmlNsPtr>(owner);
        return xmlXPathNodeSetContains(set, reinterpret_cast<xmlNodePtr>(&probe));
    }
    return xmlXPathNodeSetContains(set, node);
}

// Builds the state of one run. The document, prefix list and output buffer are only borrowed; the
// rendered-namespace stack belongs to the context and goes with freeContext. Null comes back after
// the failure was reported.
Context *newContext(xmlDocPtr doc, xmlC14NIsVisibleCallback isVisible, void *userData, int mode,
                    xmlChar **prefixes, int withComments, xmlOutputBufferPtr output) {
    auto *ctx = static_cast<Context *>(xmlMalloc(sizeof(Context)));
    if (ctx == nullptr) {
        errMemory("creating context");
        return nullptr;
    }
    *ctx = Context{};
    ctx->doc = doc;
    ctx->isVisible = isVisible;
    ctx->userData = userData;
    ctx->withComments = withComments;
    ctx->output = output;
    ctx->position = 0;
    // Together with position 0 this is the state before the document element.
    ctx->parentIsDocument = 1;
    ctx->mode = mode;
    // The prefix list has a meaning only in exclusive mode, so the other modes drop it here.
    ctx->inclusivePrefixes = mode == XML_C14N_EXCLUSIVE_1_0 ? prefixes : nullptr;
    ctx->nsRendered = nsStackCreate();
    if (ctx->nsRendered == nullptr) {
        errCode(XML_C14N_CREATE_STACK, nullptr, nullptr, 0, "%s",
                "xmlC14NNewCtx: xmlC14NVisibleNsStackCreate failed\n");
        xmlFree(ctx);
        return nullptr;
    }
    return ctx;
}

// Leaves the output buffer alone, since the caller opened it and closes it.
void freeContext(Context *ctx) {
    nsStackFree(ctx->nsRendered);
    freeScratch(*ctx);
    xmlFree(ctx);
}

}  // namespace

}  // namespace ostrel2::c14n

using namespace ostrel2::c14n;

extern "C" {

// Checks the arguments, runs the walk and flushes. It returns the result of the buffer flush, or
// -1 after a reported error, and leaves buf open in each case.
int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback, void *user_data,
                   int mode, xmlChar **inclusive_ns_prefixes, int with_comments,
                   xmlOutputBufferPtr buf) {
    ostrel2::ensureInitialised();
    if (buf == nullptr || doc == nullptr) {
        errParam("executing c14n");
        return -1;
    }
    if (mode < XML_C14N_1_0 || mode > XML_C14N_1_1) {
        errParam("invalid mode for executing c14n");
        return -1;
    }
    // Canonical XML is defined as UTF-8, and an encoder on the buffer would convert what is
    // written.
    if (buf->encoder != nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, reinterpret_cast<xmlNodePtr>(doc),
                        XML_FROM_C14N, XML_C14N_REQUIRES_UTF8, XML_ERR_ERROR, nullptr, 0, nullptr,
                        nullptr, nullptr, 0, 0, "%s",
                        "xmlC14NExecute: output buffer encoder != NULL but C14N requires UTF8 "
                        "output\n");
        return -1;
    }
    Context *ctx = newContext(doc, is_visible_callback, user_data, mode, inclusive_ns_prefixes,
                              with_comments, buf);
    if (ctx == nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_C14N,
                        XML_C14N_CREATE_CTXT, XML_ERR_ERROR, nullptr, 0, nullptr, nullptr,
                        nullptr, 0, 0, "%s", "xmlC14NExecute: unable to create C14N context\n");
        return -1;
    }
    // A document without children succeeds with no output.
    bool ok = doc->children == nullptr || processList(*ctx, doc->children);
    // What was written before a failure still reaches the buffer.
    if (!flushStage(*ctx)) ok = false;
    if (!ok) {
        errInternal("processing docs children list");
        freeContext(ctx);
        return -1;
    }
    int ret = xmlOutputBufferFlush(buf);
    if (ret < 0) errInternal("flushing output buffer");
    freeContext(ctx);
    return ret < 0 ? -1 : ret;
}

// A null node set installs no callback, which makes the whole document visible. It also turns off
// the taking over of xml attributes from ancestors, as no ancestor is left out.
int xmlC14NDocSaveTo(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                     xmlChar **inclusive_ns_prefixes, int with_comments, xmlOutputBufferPtr buf) {
    return xmlC14NExecute(doc, nodes != nullptr ? nodeSetVisible : nullptr, nodes, mode,
                          inclusive_ns_prefixes, with_comments, buf);
}

// On success the caller owns the zero-terminated string and has to free it; the length returned
// does not count the terminator. Once the pointer has been checked, any failure leaves null in it.
int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                         xmlChar **inclusive_ns_prefixes, int with_comments,
                         xmlChar **doc_txt_ptr) {
    ostrel2::ensureInitialised();
    if (doc_txt_ptr == nullptr) {
        errParam("dumping doc to memory");
        return -1;
    }
    *doc_txt_ptr = nullptr;
    // Created without an encoder, as xmlC14NExecute demands.
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (buf == nullptr) {
        errMemory("creating output buffer");
        return -1;
    }
    if (xmlC14NDocSaveTo(doc, nodes, mode, inclusive_ns_prefixes, with_comments, buf) < 0) {
        errInternal("saving doc to output buffer");
        xmlOutputBufferClose(buf);
        return -1;
    }
    size_t size = xmlOutputBufferGetSize(buf);
    // The length is returned as an int, so a larger result is an error and not a wrapped number.
    if (size > static_cast<size_t>(INT_MAX)) {
        errInternal("saving doc to output buffer");
        xmlOutputBufferClose(buf);
        return -1;
    }
    const xmlChar *content = xmlOutputBufferGetContent(buf);
    // The content belongs to the buffer and goes away with it, so it is copied before the close.
    // The extra byte is for the terminator.
    auto *copy = static_cast<xmlChar *>(xmlMallocAtomic(size + 1));
    if (copy == nullptr) {
        errMemory("copying canonicalized document");
        xmlOutputBufferClose(buf);
        return -1;
    }
    if (size > 0) std::memcpy(copy, content, size);
    copy[size] = 0;
    *doc_txt_ptr = copy;
    xmlOutputBufferClose(buf);
    return static_cast<int>(size);
}

int xmlC14NDocSave(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar **inclusive_ns_prefixes,
                   int with_comments, const char *filename, int compression) {
    ostrel2::ensureInitialised();
    if (filename == nullptr) {
        errParam("saving doc");
        return -1;
    }
    // A negative level asks for the library's current default.
    if (compression < 0) compression = xmlGetCompressMode();
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFilename(filename, nullptr, compression);
    if (buf == nullptr) {
        errInternal("creating temporary filename");
        return -1;
    }
    if (xmlC14NDocSaveTo(doc, nodes, mode, inclusive_ns_prefixes, with_comments, buf) < 0) {
        errInternal("canonize document to buffer");
        xmlOutputBufferClose(buf);
        return -1;
    }
    // Closing can still write and fail, so its result is what the caller gets.
    return xmlOutputBufferClose(buf);
}

}  // extern "C"
