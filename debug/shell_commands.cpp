// The shell's command functions: listing, base, dump, serialization,
// loading, writing, saving, DTD validation, the element structure and the
// path of a node. Each takes the shell, its argument and the node it acts
// on; the shell loop and callers of their own call them alike.
#include <cstdio>
#include <cstring>

#include <ostrel2/debug.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>
#include <ostrel2/xpath.h>

#include "core/prelude_internal.h"
#include "debug/debug_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;
using ostrel2::debug::shellOutput;

bool isDocument(const xmlNode *node) {
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

bool isHtml(const xmlShellCtxt *ctxt) {
    return ctxt->doc != nullptr && ctxt->doc->type == XML_HTML_DOCUMENT_NODE;
}

// Two spaces a level, capped as the debug dumps cap theirs: a listing of a
// deep tree stays linear in its size instead of growing with the square of
// its depth.
void indentLevels(FILE *out, int depth) {
    static constexpr char kSpaces[] =
        "                                                  "
        "                                                  ";
    static_assert(sizeof(kSpaces) == 2 * ostrel2::debug::kMaxIndent + 1);
    int levels = depth < ostrel2::debug::kMaxIndent ? depth : ostrel2::debug::kMaxIndent;
    std::fputs(&kSpaces[sizeof(kSpaces) - 1 - 2 * static_cast<size_t>(levels)], out);
}

// The bytes a path keeps in the caller's buffer of 500, before the NUL.
constexpr size_t kPathKept = 498;

}  // namespace

extern "C" {

int xmlShellList(xmlShellCtxtPtr ctxt, char *, xmlNodePtr node, xmlNodePtr) {
    if (ctxt == nullptr) return 0;
    FILE *out = shellOutput(ctxt);
    if (node == nullptr) {
        std::fputs("NULL\n", out);
        return 0;
    }
    // A namespace declaration has no children word to read.
    if (node->type == XML_NAMESPACE_DECL || (!isDocument(node) && node->children == nullptr)) {
        xmlLsOneNode(out, node);
        return 0;
    }
    for (xmlNodePtr cur = node->children; cur != nullptr; cur = cur->next) xmlLsOneNode(out, cur);
    return 0;
}

int xmlShellBase(xmlShellCtxtPtr ctxt, char *, xmlNodePtr node, xmlNodePtr) {
    if (ctxt == nullptr) return 0;
    FILE *out = shellOutput(ctxt);
    if (node == nullptr) {
        std::fputs("NULL\n", out);
        return 0;
    }
    // A namespace declaration has no document word to read.
    xmlChar *base = node->type == XML_NAMESPACE_DECL ? nullptr : xmlNodeGetBase(node->doc, node);
    if (base == nullptr) {
        std::fputs(" No base found !!!\n", out);
    } else {
        std::fprintf(out, "%s\n", asChars(base));
        xmlFree(base);
    }
    return 0;
}

int xmlShellDir(xmlShellCtxtPtr ctxt, char *, xmlNodePtr node, xmlNodePtr) {
    if (ctxt == nullptr) return 0;
    FILE *out = shellOutput(ctxt);
    if (node == nullptr) {
        std::fputs("NULL\n", out);
        return 0;
    }
    if (isDocument(node))
        xmlDebugDumpDocumentHead(out, reinterpret_cast<xmlDocPtr>(node));
    else if (node->type == XML_ATTRIBUTE_NODE)
        xmlDebugDumpAttr(out, reinterpret_cast<xmlAttrPtr>(node), 0);
    else
        xmlDebugDumpOneNode(out, node, 0);
    return 0;
}

int xmlShellCat(xmlShellCtxtPtr ctxt, char *, xmlNodePtr node, xmlNodePtr) {
    if (ctxt == nullptr) return 0;
    FILE *out = shellOutput(ctxt);
    if (node == nullptr) {
        std::fputs("NULL\n", out);
        return 0;
    }
    if (isHtml(ctxt)) {
        if (node->type == XML_HTML_DOCUMENT_NODE)
            htmlDocDump(out, reinterpret_cast<xmlDocPtr>(node));
        else
            htmlNodeDumpFile(out, ctxt->doc, node);
    } else if (node->type == XML_DOCUMENT_NODE) {
        xmlDocDump(out, reinterpret_cast<xmlDocPtr>(node));
    } else {
        xmlElemDump(out, ctxt->doc, node);
    }
    std::fputc('\n', out);
    return 0;
}

int xmlShellLoad(xmlShellCtxtPtr ctxt, char *filename, xmlNodePtr, xmlNodePtr) {
    if (ctxt == nullptr || filename == nullptr) return -1;
    xmlDocPtr doc = isHtml(ctxt) ? htmlParseFile(filename, nullptr)
                                 : xmlReadFile(filename, nullptr, 0);
    if (doc == nullptr) return -1;
    // Everything the new state needs is made before the old one goes, so a
    // failure leaves the shell as it was.
    xmlXPathContextPtr xpath = xmlXPathNewContext(doc);
    xmlChar *name = xmlCanonicPath(asXml(filename));
    if (xpath == nullptr || name == nullptr) {
        xmlXPathFreeContext(xpath);
        xmlFree(name);
        xmlFreeDoc(doc);
        return -1;
    }
    if (ctxt->loaded != 0 && ctxt->doc != nullptr) xmlFreeDoc(ctxt->doc);
    xmlXPathFreeContext(ctxt->xpathContext);
    xmlFree(ctxt->filename);
    ctxt->doc = doc;
    ctxt->loaded = 1;
    ctxt->xpathContext = xpath;
    ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
    ctxt->filename = asChars(name);
    return 0;
}

int xmlShellWrite(xmlShellCtxtPtr ctxt, char *filename, xmlNodePtr node, xmlNodePtr) {
    if (ctxt == nullptr || node == nullptr || filename == nullptr || filename[0] == 0) return -1;
    bool failed;
    if (node->type == XML_DOCUMENT_NODE) {
        failed = xmlSaveFile(filename, ctxt->doc) < 0;
    } else if (node->type == XML_HTML_DOCUMENT_NODE) {
        failed = htmlSaveFile(filename, ctxt->doc) < 0;
    } else {
        FILE *f = std::fopen(filename, "w");
        failed = f == nullptr;
        if (f != nullptr) {
            xmlElemDump(f, ctxt->doc, node);
            failed = std::fclose(f) != 0;
        }
    }
    if (failed) {
        xmlGenericError(xmlGenericErrorContext, "Failed to write to %s\n", filename);
        return -1;
    }
    return 0;
}

int xmlShellSave(xmlShellCtxtPtr ctxt, char *filename, xmlNodePtr, xmlNodePtr) {
    if (ctxt == nullptr || ctxt->doc == nullptr) return -1;
    const char *name = filename != nullptr && filename[0] != 0 ? filename : ctxt->filename;
    if (name == nullptr) return -1;
    int written;
    if (ctxt->doc->type == XML_DOCUMENT_NODE) {
        written = xmlSaveFile(name, ctxt->doc);
    } else if (ctxt->doc->type == XML_HTML_DOCUMENT_NODE) {
        written = htmlSaveFile(name, ctxt->doc);
    } else {
        xmlGenericError(xmlGenericErrorContext,
                        "To save to subparts of a document use the 'write' command\n");
        return -1;
    }
    if (written < 0) {
        xmlGenericError(xmlGenericErrorContext, "Failed to save to %s\n", name);
        return -1;
    }
    return 0;
}

int xmlShellValidate(xmlShellCtxtPtr ctxt, char *dtd, xmlNodePtr, xmlNodePtr) {
    if (ctxt == nullptr || ctxt->doc == nullptr) return -1;
    xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
    if (vctxt == nullptr) return -1;
    vctxt->userData = nullptr;
    vctxt->error = xmlGenericError;
    vctxt->warning = xmlGenericError;
    int res;
    if (dtd == nullptr || dtd[0] == 0) {
        res = xmlValidateDocument(vctxt, ctxt->doc);
    } else {
        xmlDtdPtr subset = xmlParseDTD(nullptr, asXml(dtd));
        if (subset == nullptr) {
            res = -1;
        } else {
            res = xmlValidateDtd(vctxt, ctxt->doc, subset);
            xmlFreeDtd(subset);
        }
    }
    xmlFreeValidCtxt(vctxt);
    return res;
}

int xmlShellDu(xmlShellCtxtPtr ctxt, char *, xmlNodePtr tree, xmlNodePtr) {
    if (ctxt == nullptr || tree == nullptr) return -1;
    FILE *out = shellOutput(ctxt);
    // Depth first without recursion: down through children, across through
    // siblings, up through parents, never above tree. Every level entered
    // below a node other than the document is one level deeper.
    int depth = 0;
    xmlNodePtr node = tree;
    while (node != nullptr) {
        bool walkChildren;
        if (isDocument(node)) {
            std::fputs("/\n", out);
            walkChildren = true;
        } else if (node->type == XML_ELEMENT_NODE) {
            indentLevels(out, depth);
            if (node->ns != nullptr && node->ns->prefix != nullptr)
                std::fprintf(out, "%s:", asChars(node->ns->prefix));
            std::fprintf(out, "%s\n", node->name != nullptr ? asChars(node->name) : "");
            walkChildren = true;
        } else {
            walkChildren = node->type != XML_ENTITY_REF_NODE && node->type != XML_NAMESPACE_DECL;
        }
        if (walkChildren && node->children != nullptr) {
            if (!isDocument(node)) depth++;
            node = node->children;
            continue;
        }
        while (node != tree && node->next == nullptr) {
            node = node->parent;
            if (node == nullptr) return 0;  // a broken link: stop rather than stray
            if (!isDocument(node)) depth--;
        }
        if (node == tree) break;
        node = node->next;
    }
    return 0;
}

int xmlShellPwd(xmlShellCtxtPtr, char *buffer, xmlNodePtr node, xmlNodePtr) {
    if (node == nullptr || buffer == nullptr) return -1;
    xmlChar *path = xmlGetNodePath(node);
    if (path == nullptr) return -1;
    std::snprintf(buffer, kPathKept + 1, "%s", asChars(path));
    xmlFree(path);
    return 0;
}

}  // extern "C"
