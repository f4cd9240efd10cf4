// Fragment parses share one way of borrowing from a parent and giving back:
// see subparse_internal.h.
#include "parser/subparse_internal.h"

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/parserinternals.h>

#include "core/prelude_internal.h"
#include "parser/grammar_internal.h"

namespace ostrel2::subparse {

using ostrel2::grammar::cur;
using ostrel2::grammar::nxt;

namespace {
using ostrel2::asXml;
}  // namespace

// A recorded error does not by itself mean failure: with wellFormed still set, any errNo other
// than XML_ERR_NO_MEMORY gives 0.
int fragmentResult(const xmlParserCtxt *sub) noexcept {
    if (sub->wellFormed && sub->errNo != XML_ERR_NO_MEMORY) return 0;
    return sub->errNo != 0 ? sub->errNo : 1;
}

void checkFragmentEnd(xmlParserCtxt *sub, const xmlNode *expected) noexcept {
    if (sub->input == nullptr) return;
    const xmlParserInput *in = sub->input;
    if (cur(sub) == '<' && nxt(sub, 1) == '/')
        parser::reportFatal(sub, XML_ERR_NOT_WELL_BALANCED, nullptr);
    else if (cur(sub) != 0 || (in->end != nullptr && in->cur < in->end))
        // A NUL byte before the end of the input is left-over content too.
        parser::reportFatal(sub, XML_ERR_EXTRA_CONTENT, nullptr);
    // Runs whatever the cursor check found, so one fragment can report both. A null current node
    // passes.
    if (sub->node != nullptr && sub->node != expected) {
        parser::reportFatal(sub, XML_ERR_NOT_WELL_BALANCED, nullptr);
        sub->wellFormed = 0;
    }
}

void useDict(xmlParserCtxt *sub, xmlDict *dict, bool reference) noexcept {
    if (dict == nullptr) return;
    if (sub->dict != dict) {
        // Strings interned only in the old dictionary go with it, so the swap belongs before any
        // parsing.
        if (sub->dict != nullptr) xmlDictFree(sub->dict);
        sub->dict = dict;
        if (reference) xmlDictReference(dict);
    }
    // Outside the branch above, so the names are interned even when sub already uses dict. The
    // lengths leave out the terminating NUL.
    sub->str_xml = xmlDictLookup(dict, asXml("xml"), 3);
    sub->str_xmlns = xmlDictLookup(dict, asXml("xmlns"), 5);
    sub->str_xml_ns = xmlDictLookup(dict, XML_XML_NAMESPACE, 36);
}

void returnDict(xmlParserCtxt *sub, const xmlDict *dict) noexcept {
    // The comparison leaves a dictionary of the sub-context's own attached, to be freed with it.
    if (dict != nullptr && sub->dict == dict) sub->dict = nullptr;
}

xmlDoc *newTempDoc(xmlDoc *real, xmlDict *dict, bool shareNs) noexcept {
    xmlDoc *tmp = xmlNewDoc(asXml("1.0"));
    if (tmp == nullptr) return nullptr;
    tmp->properties = XML_DOC_INTERNAL;
    if (real != nullptr) {
        // Only pointers are shared, so the document has to end in releaseTempDoc, not in a bare
        // xmlFreeDoc.
        tmp->intSubset = real->intSubset;
        tmp->extSubset = real->extSubset;
        if (shareNs) tmp->oldNs = real->oldNs;
    }
    if (dict != nullptr) {
        tmp->dict = dict;
        xmlDictReference(dict);
    }
    return tmp;
}

void releaseTempDoc(xmlDoc *tmp) noexcept {
    if (tmp == nullptr) return;
    // xmlFreeDoc would otherwise free subsets and namespaces that still belong to the real
    // document.
    tmp->intSubset = nullptr;
    tmp->extSubset = nullptr;
    tmp->oldNs = nullptr;
    xmlFreeDoc(tmp);
}

xmlNode *addPseudoRoot(xmlParserCtxt *sub, xmlDoc *holder, xmlDoc *owner) noexcept {
    xmlNode *root = xmlNewDocNode(holder, nullptr, asXml("pseudoroot"), nullptr);
    if (root == nullptr) return nullptr;
    xmlAddChild(reinterpret_cast<xmlNode *>(holder), root);
    if (nodePush(sub, root) < 0) {
        // The root is already linked into holder here, so it must be unlinked as well as freed.
        dropPseudoRoot(root);
        return nullptr;
    }
    // Comes after linking: root stays among holder's children while its doc names owner.
    if (owner != nullptr) root->doc = owner;
    return root;
}

xmlNode *takeFragment(xmlNode *root) noexcept {
    xmlNode *first = root->children;
    // Sibling and document links stay as they are. An empty root gives a null list.
    for (xmlNode *n = first; n != nullptr; n = n->next) n->parent = nullptr;
    // Without this, dropPseudoRoot would free the nodes just handed out.
    root->children = nullptr;
    root->last = nullptr;
    return first;
}

void dropPseudoRoot(xmlNode *root) noexcept {
    if (root == nullptr) return;
    xmlUnlinkNode(root);
    xmlFreeNode(root);
}

void passFailure(xmlParserCtxt *parent, xmlParserCtxt *sub) noexcept {
    parent->wellFormed = 0;
    parent->errNo = sub->errNo;
    // With no error recorded in sub, the parent keeps its earlier lastError, though errNo is
    // overwritten regardless.
    if (sub->lastError.code != 0) xmlCopyError(&sub->lastError, &parent->lastError);
}

}  // namespace ostrel2::subparse
