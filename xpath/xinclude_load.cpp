// XInclude loads: XML documents (parsed once per URL, their own includes
// processed, selected by XPointer, their entities merged) and texts, with
// the caches of both and the fallback when a load fails.
#include <cstdint>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/entities.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>
#include <ostrel2/xpath.h>
#include <ostrel2/xpointer.h>

#include "core/chars_internal.h"
#include "core/prelude_internal.h"
#include "xpath/xinclude_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;
using namespace ostrel2::xinclude;

// Number of bytes asked of the input per read while loadText pulls in a text, and so how often
// validity and size are checked.
constexpr int kTextStep = 4096;

// Entry numbers are stored in the hash as pointers shifted by one, because a lookup returns null
// for a missing key: entry 0 becomes word 1 and wordIndex turns it back into 0.
void *indexWord(int i) { return reinterpret_cast<void *>(static_cast<intptr_t>(i) + 1); }
int wordIndex(void *p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)) - 1; }

// Remembers entry number i under url; a failed table only costs a scan.
void indexUrl(xmlHashTablePtr *table, const xmlChar *url, int i) {
    if (*table == nullptr) *table = xmlHashCreate(0);
    // The table holds entry numbers rather than entry pointers, so growTable may move the array
    // without making it stale.
    if (*table != nullptr) xmlHashAddEntry(*table, url, indexWord(i));
}

// Gives the slot of url in ctxt->docs, or -1. A hit only means that a load was tried: the slot may
// hold a null doc or one still being expanded, and loadDoc checks for both.
int findDoc(xmlXIncludeCtxtPtr ctxt, const xmlChar *url) {
    if (ctxt->docIndex != nullptr) {
        void *p = xmlHashLookup(ctxt->docIndex, url);
        if (p != nullptr) return wordIndex(p);
    }
    // The scan also runs when the hash has no answer, since indexUrl may have failed to create the
    // table or add the key. Without it such a document would be parsed and stored a second time.
    for (int i = 0; i < ctxt->docCount; i++)
        if (xmlStrEqual(ctxt->docs[i].url, url)) return i;
    return -1;
}

int findText(xmlXIncludeCtxtPtr ctxt, const xmlChar *url) {
    if (ctxt->textIndex != nullptr) {
        void *p = xmlHashLookup(ctxt->textIndex, url);
        if (p != nullptr) return wordIndex(p);
    }
    // Same safety net as in findDoc, for texts that never made it into the hash.
    for (int i = 0; i < ctxt->textCount; i++)
        if (xmlStrEqual(ctxt->texts[i].url, url)) return i;
    return -1;
}

template <typename Entry>
bool growTable(Entry **table, int *capacity, int count) {
    // Grows only when the table is full, so capacity goes 0, 8, 16, 32. On failure the old table
    // and capacity are left untouched and the entries stay usable.
    if (count < *capacity) return true;
    int cap = *capacity == 0 ? 8 : *capacity * 2;
    if (cap > INT32_MAX / 2) return false;
    // The realloc moves entries as raw bytes, so Entry must stay a plain struct. Any pointer to an
    // entry taken before this call may dangle afterwards, which is why callers keep indexes.
    auto *grown =
        static_cast<Entry *>(xmlRealloc(*table, static_cast<size_t>(cap) * sizeof(Entry)));
    if (grown == nullptr) return false;
    *table = grown;
    *capacity = cap;
    return true;
}

// ---- Parsing an included document --------------------------------------

xmlDocPtr parseDocument(xmlXIncludeCtxtPtr ctxt, const xmlChar *url, int extraOptions) {
    // Parses url with a parser context of its own and returns a document the caller owns, or null
    // when the load fails or the content is not well-formed. It neither looks in the cache nor
    // expands includes; loadDoc does both.
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (pctxt == nullptr) {
        memoryError(ctxt, nullptr, "cannot allocate parser context");
        return nullptr;
    }
    pctxt->_private = ctxt->userData;
    // Both documents intern their names in one dictionary. The context's own dictionary is
    // released before the swap, and the added reference balances the one dropped when the context
    // is freed.
    if (ctxt->doc != nullptr && ctxt->doc->dict != nullptr && pctxt->dict != ctxt->doc->dict) {
        if (pctxt->dict != nullptr) xmlDictFree(pctxt->dict);
        pctxt->dict = ctxt->doc->dict;
        xmlDictReference(pctxt->dict);
    }
    xmlCtxtUseOptions(pctxt, ctxt->parseFlags | extraOptions | XML_PARSE_DTDLOAD);
    // A bare "-" conventionally means standard input to the I/O layer; "./-" makes it an ordinary
    // file name.
    const char *name = xmlStrEqual(url, asXml("-")) ? "./-" : asChars(url);
    xmlParserInputPtr input = xmlLoadExternalEntity(name, nullptr, pctxt);
    if (input == nullptr) {
        xmlFreeParserCtxt(pctxt);
        return nullptr;
    }
    // Until the push succeeds the context does not own the input, so this path must free both.
    // After it, freeing the context is enough.
    if (inputPush(pctxt, input) < 0) {
        xmlFreeInputStream(input);
        xmlFreeParserCtxt(pctxt);
        return nullptr;
    }
    if (pctxt->directory == nullptr && input->directory == nullptr)
        pctxt->directory = xmlParserGetDirectory(name);
    // Has ID attributes recognised during the parse, so that an XPointer naming an ID can find its
    // element.
    pctxt->loadsubset |= XML_DETECT_IDS;
    xmlParseDocument(pctxt);
    xmlDocPtr doc = nullptr;
    // A document with errors is dropped whole; its partial tree is never handed on.
    if (pctxt->wellFormed) {
        doc = pctxt->myDoc;
    } else {
        xmlFreeDoc(pctxt->myDoc);
    }
    // Detaches the tree so that the context no longer refers to a document that was either handed
    // to the caller or just freed.
    pctxt->myDoc = nullptr;
    xmlFreeParserCtxt(pctxt);
    return doc;
}

// ---- Entity merging ---------------------------------------------------------

struct MergeState {
    // xmlHashScan passes one data pointer to its callback, so the context for reports and the
    // receiving document travel together.
    xmlXIncludeCtxtPtr ctxt;
    xmlDocPtr doc;
};

// Two missing identifiers count as equal.
bool sameOrMissing(const xmlChar *a, const xmlChar *b) {
    if (a == nullptr && b == nullptr) return true;
    return xmlStrEqual(a, b);
}

// Hash scan callback that adds one entity of the included document to the receiving one. On a name
// clash the existing definition stays, and only a conflict over an unparsed entity is reported.
void mergeEntity(void *payload, void *data, const xmlChar *) {
    auto *ent = static_cast<xmlEntityPtr>(payload);
    auto *state = static_cast<MergeState *>(data);
    if (ent == nullptr) return;
    switch (ent->etype) {
        // Parameter entities matter only inside a DTD and predefined ones exist in every document,
        // so copied content needs neither.
        case XML_INTERNAL_PARAMETER_ENTITY:
        case XML_EXTERNAL_PARAMETER_ENTITY:
        case XML_INTERNAL_PREDEFINED_ENTITY:
            return;
        default:
            break;
    }
    xmlEntityPtr added = xmlAddDocEntity(state->doc, ent->name, ent->etype, ent->ExternalID,
                                         ent->SystemID, ent->content);
    if (added != nullptr) {
        // xmlAddDocEntity takes no resolved URI, so it is copied over separately. The duplicate
        // belongs to the new entity.
        if (ent->URI != nullptr && added->URI == nullptr) added->URI = xmlStrdup(ent->URI);
        return;
    }
    // A failed add normally means that the name is taken. If no such entity is found, the add
    // failed for another reason and there is nothing to compare.
    xmlEntityPtr prev = xmlGetDocEntity(state->doc, ent->name);
    if (prev == nullptr) return;
    bool mismatch = false;
    // Only the first pair present on both sides decides, in the order type, system identifier,
    // public identifier, content. Two entities with equal system identifiers therefore match even
    // if their content differs.
    if (prev->etype != ent->etype) {
        mismatch = true;
    } else if (prev->SystemID != nullptr && ent->SystemID != nullptr) {
        mismatch = !xmlStrEqual(prev->SystemID, ent->SystemID);
    } else if (prev->ExternalID != nullptr && ent->ExternalID != nullptr) {
        mismatch = !xmlStrEqual(prev->ExternalID, ent->ExternalID);
    } else if (prev->content != nullptr && ent->content != nullptr) {
        mismatch = !xmlStrEqual(prev->content, ent->content);
    }
    // Other mismatches keep the existing definition silently.
    if (mismatch && ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)
        report(state->ctxt, reinterpret_cast<xmlNodePtr>(ent), XML_XINCLUDE_ENTITY_DEF_MISMATCH,
               "mismatch in redefinition of entity %s\n", ent->name);
}

void mergeEntities(xmlXIncludeCtxtPtr ctxt, xmlDocPtr doc, xmlDocPtr from) {
    if (doc == nullptr || from == nullptr) return;
    xmlDtdPtr target = doc->intSubset;
    // Entities need a DTD to live in, so a document without an internal subset gets an empty one
    // named after its root element. Without a root there is no name to give it, and nothing is
    // merged.
    if (target == nullptr) {
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if (root == nullptr) return;
        target = xmlCreateIntSubset(doc, root->name, nullptr, nullptr);
        if (target == nullptr) return;
    }
    MergeState state{ctxt, doc};
    xmlDtdPtr source = from->intSubset;
    if (source != nullptr && source->entities != nullptr)
        xmlHashScan(static_cast<xmlHashTablePtr>(source->entities), mergeEntity, &state);
    source = from->extSubset;
    if (source != nullptr && source->entities != nullptr) {
        // The external subset is scanned only if both its public and its system identifier differ
        // from the target's; a match in either is taken as the same DTD.
        if (!sameOrMissing(target->ExternalID, source->ExternalID) &&
            !sameOrMissing(target->SystemID, source->SystemID))
            xmlHashScan(static_cast<xmlHashTablePtr>(source->entities), mergeEntity, &state);
    }
}

// ---- XML inclusion ------------------------------------------------------------

// Whether the node may be copied out of an XPointer result; reports the
// kinds that may not.
bool selectable(xmlXIncludeCtxtPtr ctxt, Item *item, xmlNodePtr node) {
    switch (node->type) {
        case XML_ATTRIBUTE_NODE:
            report(ctxt, item->element, XML_XINCLUDE_XPTR_RESULT,
                   "XPointer selects an attribute: #%s\n", item->fragment);
            return false;
        case XML_NAMESPACE_DECL:
            report(ctxt, item->element, XML_XINCLUDE_XPTR_RESULT,
                   "XPointer selects a namespace: #%s\n", item->fragment);
            return false;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_NOTATION_NODE:
        case XML_DTD_NODE:
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            report(ctxt, item->element, XML_XINCLUDE_XPTR_RESULT,
                   "XPointer selects unexpected nodes: #%s\n", item->fragment);
            return false;
        default:
            return true;
    }
}

// The copies of the nodes the fragment selects in doc; false when the
// load fails.
bool copySelection(xmlXIncludeCtxtPtr ctxt, Item *item, xmlDocPtr doc, bool local) {
    // Only the including document is barred here. Separately loaded documents are parsed whole
    // before they are searched, so XPointer still works on them when streaming.
    if (ctxt->streaming && local) {
        report(ctxt, item->element, XML_XINCLUDE_XPTR_FAILED,
               "XPointer expressions not allowed in streaming mode\n", nullptr);
        return false;
    }
    xmlXPathContextPtr xptr = xmlXPtrNewContext(doc, nullptr, nullptr);
    if (xptr == nullptr) {
        report(ctxt, item->element, XML_XINCLUDE_XPTR_FAILED,
               "could not create XPointer context\n", nullptr);
        return false;
    }
    xmlXPathObjectPtr res = xmlXPtrEval(item->fragment, xptr);
    if (res == nullptr) {
        report(ctxt, item->element, XML_XINCLUDE_XPTR_FAILED, "XPointer evaluation failed: #%s\n",
               item->fragment);
        xmlXPathFreeContext(xptr);
        return false;
    }
    bool ok = true;
    xmlNodePtr first = nullptr;
    xmlNodePtr last = nullptr;
    if (res->type != XPATH_NODESET) {
        report(ctxt, item->element, XML_XINCLUDE_XPTR_RESULT, "XPointer is not a range: #%s\n",
               item->fragment);
        ok = false;
    } else if (res->nodeSet == nullptr || res->nodeSet->count == 0) {
        // An empty selection fails without a report of its own; loadItem then tries the fallback.
        ok = false;
    } else {
        xmlNodeSetPtr set = res->nodeSet;
        for (int i = 0; ok && i < set->count; i++) {
            xmlNodePtr node = set->nodes[i];
            // A node that may not be copied is reported and skipped, and the remaining nodes of
            // the set are still copied.
            if (node == nullptr || !selectable(ctxt, item, node)) continue;
            switch (node->type) {
                case XML_DOCUMENT_NODE:
                case XML_HTML_DOCUMENT_NODE:
                    // A document node cannot be placed inside another tree, so its root element
                    // stands in for it.
                    node = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node));
                    if (node == nullptr) {
                        report(ctxt, item->element, XML_ERR_INTERNAL_ERROR,
                               "document without root\n", nullptr);
                        continue;
                    }
                    break;
                case XML_ELEMENT_NODE:
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                case XML_PI_NODE:
                case XML_COMMENT_NODE:
                    break;
                default:
                    report(ctxt, item->element, XML_XINCLUDE_XPTR_RESULT,
                           "invalid node type in XPtr result\n", nullptr);
                    continue;
            }
            bool failed = false;
            xmlNodePtr copy = copyNode(ctxt, node, false, &failed);
            if (failed) {
                ok = false;
                break;
            }
            // The copy may come out empty without having failed; then there is nothing to link.
            if (copy == nullptr) continue;
            if (last == nullptr) {
                first = copy;
            } else {
                last->next = copy;
                copy->prev = last;
            }
            // One selected node may give a list of several copies, so last moves to the end of
            // that list before the next copy is attached. Otherwise the following link would cut
            // off the rest.
            last = copy;
            while (last->next != nullptr) last = last->next;
        }
    }
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(xptr);
    // Nodes copied before a failure are freed here; item->copy is set only on success and then
    // owns the list.
    if (!ok) {
        xmlFreeNodeList(first);
        return false;
    }
    item->copy = first;
    return true;
}

// xml:base on the top-level elements of the copy, so that relative
// references inside them keep resolving.
void fixBase(xmlXIncludeCtxtPtr ctxt, Item *item, const xmlChar *url) {
    // An xml:base on the include element itself takes precedence. Otherwise the base is the path
    // from the including element's base to the loaded URL.
    xmlChar *base = xmlGetNsProp(item->element, asXml("base"), XML_XML_NAMESPACE);
    if (base == nullptr) {
        xmlChar *rel = xmlBuildRelativeURI(url, ctxt->base);
        if (rel == nullptr) {
            report(ctxt, item->element, XML_XINCLUDE_HREF_URI,
                   "trying to build relative URI from %s\n", url);
            return;
        }
        // Without a slash the included file is in the same directory, and relative references
        // resolve as before. So "c.xml" needs no xml:base, while "b/c.xml" does.
        if (xmlStrchr(rel, '/') != nullptr) {
            base = rel;
        } else {
            xmlFree(rel);
        }
    }
    if (base == nullptr) return;
    for (xmlNodePtr node = item->copy; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        xmlChar *current = xmlNodeGetBase(node->doc, node);
        // No base beyond the document's own URL means the node brought no xml:base along, so it
        // simply receives the new one.
        if (current == nullptr || xmlStrEqual(current, node->doc->URL)) {
            xmlNodeSetBase(node, base);
        } else {
            xmlChar *own = xmlGetNsProp(node, asXml("base"), XML_XML_NAMESPACE);
            if (own != nullptr) {
                // A node with its own xml:base keeps it, resolved against the new base: "x/" under
                // "b/c.xml" becomes "b/x/".
                xmlChar *rebuilt = xmlBuildURI(own, base);
                if (rebuilt == nullptr) {
                    report(ctxt, item->element, XML_XINCLUDE_HREF_URI,
                           "trying to rebuild base from %s\n", own);
                } else {
                    xmlNodeSetBase(node, rebuilt);
                    xmlFree(rebuilt);
                }
                xmlFree(own);
            }
        }
        xmlFree(current);
    }
    xmlFree(base);
}

// Processes the includes of a freshly loaded document with the state of
// the including run saved around it.
void processLoaded(xmlXIncludeCtxtPtr ctxt, xmlDocPtr doc) {
    xmlDocPtr savedDoc = ctxt->doc;
    ItemList savedItems = ctxt->items;
    int savedStreaming = ctxt->streaming;
    // The nested run starts with an empty item list. The outer list was saved by value, so
    // freeItems below releases only the nested items.
    std::memset(&ctxt->items, 0, sizeof(ItemList));
    ctxt->doc = doc;
    // The loaded document is complete in memory, so the streaming restrictions do not apply to it.
    ctxt->streaming = 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root != nullptr) walk(ctxt, root);
    freeItems(&ctxt->items, 0);
    ctxt->doc = savedDoc;
    ctxt->items = savedItems;
    ctxt->streaming = savedStreaming;
}

bool loadDoc(xmlXIncludeCtxtPtr ctxt, Item *item) {
    const xmlChar *url = item->uri;
    // An empty URL, a bare fragment or the current document's own URL refers to the tree at hand,
    // which is used directly without parsing or caching.
    bool local = url[0] == 0 || url[0] == '#' || xmlStrEqual(url, ctxt->doc->URL);
    xmlDocPtr doc = nullptr;
    if (local) {
        doc = ctxt->doc;
    } else {
        int i = findDoc(ctxt, url);
        if (i >= 0) {
            // The document is still inside processLoaded further up the call stack, so it includes
            // itself, directly or through others. Going on would recurse without end.
            if (ctxt->docs[i].expanding) {
                report(ctxt, item->element, XML_XINCLUDE_RECURSION, "inclusion loop detected\n",
                       nullptr);
                return false;
            }
            doc = ctxt->docs[i].doc;
            // An earlier load of this URL failed; the null entry spares another attempt.
            if (doc == nullptr) return false;
        } else {
            // With a fragment, entity references are substituted, so the XPointer sees their
            // content as ordinary nodes.
            doc = parseDocument(ctxt, url, item->fragment != nullptr ? XML_PARSE_NOENT : 0);
            xmlChar *copy = xmlStrdup(url);
            if (copy == nullptr ||
                !growTable(&ctxt->docs, &ctxt->docCapacity, ctxt->docCount)) {
                xmlFree(copy);
                xmlFreeDoc(doc);
                memoryError(ctxt, item->element, "growing XInclude URL table");
                return false;
            }
            i = ctxt->docCount++;
            // The entry is stored even when parsing failed, and it owns both the document and the
            // URL copy. It must be in place before processLoaded, or an inclusion loop would go
            // unnoticed.
            ctxt->docs[i] = DocEntry{doc, copy, false};
            indexUrl(&ctxt->docIndex, copy, i);
            if (doc == nullptr) return false;
            // A catalog or a redirection may have mapped the URL.
            if (doc->URL != nullptr && !xmlStrEqual(doc->URL, url)) url = doc->URL;
            mergeEntities(ctxt, ctxt->doc, doc);
            ctxt->docs[i].expanding = true;
            processLoaded(ctxt, doc);
            // The entry is addressed by index again because nested loads may have grown and moved
            // ctxt->docs.
            ctxt->docs[i].expanding = false;
        }
    }
    if (item->fragment == nullptr) {
        // A whole-document include brings in the root element alone; comments and processing
        // instructions outside it are left behind.
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if (root == nullptr) return false;
        // The charge comes before the copy, so a refused subtree is never duplicated.
        if (!chargeCopy(ctxt, root, true, item->element)) return false;
        item->copy = xmlDocCopyNode(root, ctxt->doc, 1);
        if (item->copy == nullptr) return false;
    } else if (!copySelection(ctxt, item, doc, local)) {
        return false;
    }
    // The no-base-fix option counts whether it was set for this run or for the loaded document.
    if (!((ctxt->parseFlags | doc->parseFlags) & XML_PARSE_NOBASEFIX)) fixBase(ctxt, item, url);
    return true;
}

// ---- Text inclusion -------------------------------------------------------------

// Checks the decoded bytes from *checked on: every complete character
// must be an XML character. Leaves *checked on the first byte not yet
// judged (a sequence cut by the end of the chunk); false on a bad one.
bool checkText(const xmlChar *text, size_t len, size_t *checked, bool atEnd) {
    using namespace ostrel2::chars;
    size_t i = *checked;
    while (i < len) {
        // Fast path for printable ASCII. Everything else, control characters included, goes
        // through the decoder.
        if (text[i] >= 0x20 && text[i] < 0x80) {
            i++;
            continue;
        }
        Utf8Decoded d = decodeUtf8<kUtf8Unicode | kUtf8XmlCharOnly>(text + i, len - i);
        // A character cut by the chunk end waits for more bytes: with two of its three bytes
        // present, *checked stays on the first. At the end of input no more can come, so the same
        // state counts as an error.
        if (d.status == Utf8Status::Truncated && !atEnd) break;
        if (d.status != Utf8Status::Ok) {
            *checked = i;
            return false;
        }
        i += static_cast<size_t>(d.length);
    }
    *checked = i;
    return true;
}

xmlNodePtr textNode(xmlXIncludeCtxtPtr ctxt, Item *item, const xmlChar *text, size_t len) {
    xmlNodePtr node = xmlNewDocTextLen(ctxt->doc, text, static_cast<int>(len));
    if (node == nullptr) memoryError(ctxt, item->element, nullptr);
    return node;
}

// Loads the target as plain text into a single text node, from the cache or by reading, converting
// and checking it. Failures return false, and loadItem then looks for a fallback.
bool loadText(xmlXIncludeCtxtPtr ctxt, Item *item) {
    const xmlChar *url = xmlStrEqual(item->uri, asXml("-")) ? asXml("./-") : item->uri;
    xmlURIPtr uri = xmlParseURI(asChars(url));
    if (uri == nullptr) {
        report(ctxt, item->element, XML_XINCLUDE_HREF_URI, "invalid value URI %s\n", url);
        return false;
    }
    // The URI is parsed only to validate it and to notice a fragment still inside it;
    // item->fragment covers one that was split off earlier.
    bool fragment = uri->fragment != nullptr;
    xmlFreeURI(uri);
    if (fragment || item->fragment != nullptr) {
        report(ctxt, item->element, XML_XINCLUDE_TEXT_FRAGMENT,
               "fragment identifier forbidden for text: %s\n",
               item->fragment != nullptr ? item->fragment : url);
        return false;
    }
    if (url[0] == 0) {
        report(ctxt, item->element, XML_XINCLUDE_TEXT_DOCUMENT,
               "text serialization of document not available\n", nullptr);
        return false;
    }
    int cached = findText(ctxt, url);
    if (cached >= 0) {
        const xmlChar *text = ctxt->texts[cached].text;
        // The stored text is NUL-terminated and cannot contain a NUL, which is no XML character,
        // so strlen gives its full length.
        item->copy = textNode(ctxt, item, text, std::strlen(asChars(text)));
        return item->copy != nullptr;
    }
    xmlCharEncoding enc = XML_CHAR_ENCODING_NONE;
    xmlChar *encoding = xmlGetProp(item->element, XINCLUDE_PARSE_ENCODING);
    if (encoding != nullptr) {
        enc = xmlParseCharEncoding(asChars(encoding));
        if (enc == XML_CHAR_ENCODING_ERROR) {
            report(ctxt, item->element, XML_XINCLUDE_UNKNOWN_ENCODING,
                   "encoding %s not supported\n", encoding);
            xmlFree(encoding);
            return false;
        }
        xmlFree(encoding);
    }
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (pctxt == nullptr) {
        memoryError(ctxt, item->element, "cannot allocate parser context");
        return false;
    }
    // The run's options (no-network above all) hold for texts as for
    // documents.
    xmlCtxtUseOptions(pctxt, ctxt->parseFlags);
    xmlParserInputPtr input = xmlLoadExternalEntity(asChars(url), nullptr, pctxt);
    if (input == nullptr || input->buf == nullptr) {
        if (input != nullptr) xmlFreeInputStream(input);
        xmlFreeParserCtxt(pctxt);
        return false;
    }
    xmlParserInputBufferPtr buf = input->buf;
    // Opening the input may already have attached an encoder; it is closed before the one for the
    // requested encoding takes its place.
    if (buf->encoder != nullptr) xmlCharEncCloseFunc(buf->encoder);
    buf->encoder = xmlGetCharEncodingHandler(enc);
    // The text is judged chunk by chunk as it arrives, so that a device,
    // a pipe or an endless body stops at the first bad character or at
    // the size limit instead of filling memory.
    size_t limit = (ctxt->parseFlags & XML_PARSE_HUGE) ? kMaxHugeTextLength : kMaxTextLength;
    size_t checked = 0;
    bool ok = true;
    bool tooLarge = false;
    while (true) {
        int n = xmlParserInputBufferRead(buf, kTextStep);
        // Length and content are fetched anew each round, since reading may move the buffer.
        size_t len = xmlBufUse(buf->buffer);
        // The final empty read still goes through checkText, which then rejects a character left
        // incomplete at the end.
        bool atEnd = n <= 0;
        if (n < 0) {
            ok = false;
            break;
        }
        if (!checkText(xmlBufContent(buf->buffer), len, &checked, atEnd)) {
            report(ctxt, item->element, XML_XINCLUDE_INVALID_CHAR, "%s contains invalid char\n",
                   url);
            ok = false;
            break;
        }
        if (len > limit) {
            tooLarge = true;
            ok = false;
            break;
        }
        if (atEnd) break;
    }
    if (tooLarge)
        report(ctxt, item->element, XML_ERR_INTERNAL_ERROR,
               "%s is too large for a text inclusion\n", url);
    if (ok) {
        const xmlChar *text = xmlBufContent(buf->buffer);
        size_t len = xmlBufUse(buf->buffer);
        // A UTF-16 byte order mark signs the encoding; it is no part of
        // the text.
        if ((enc == XML_CHAR_ENCODING_UTF16LE || enc == XML_CHAR_ENCODING_UTF16BE) && len >= 3 &&
            text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
            text += 3;
            len -= 3;
        }
        // The node and string functions take int lengths, so a longer text cannot be passed on.
        if (len > INT32_MAX) {
            ok = false;
        } else {
            item->copy = textNode(ctxt, item, text, len);
            ok = item->copy != nullptr;
        }
        if (ok) {
            xmlChar *textCopy = xmlStrndup(text, static_cast<int>(len));
            xmlChar *urlCopy = xmlStrdup(url);
            // Failing to cache does not undo the include: the node already exists, and ok stays
            // true. The URL is merely read again next time.
            if (textCopy == nullptr || urlCopy == nullptr ||
                !growTable(&ctxt->texts, &ctxt->textCapacity, ctxt->textCount)) {
                xmlFree(textCopy);
                xmlFree(urlCopy);
                memoryError(ctxt, item->element, "growing XInclude text table");
            } else {
                int i = ctxt->textCount++;
                ctxt->texts[i] = TextEntry{textCopy, urlCopy};
                indexUrl(&ctxt->textIndex, urlCopy, i);
            }
        }
    }
    // The input was never pushed onto the context, so each is freed on its own. This also releases
    // the buffer that text points into, so the copies have to be made first.
    xmlFreeInputStream(input);
    xmlFreeParserCtxt(pctxt);
    return ok;
}

}  // namespace

namespace ostrel2::xinclude {

// Loads one include as XML or text and turns to its fallback element on failure. On true,
// item->copy holds the nodes to insert, or may be null, as with an empty fallback.
bool loadItem(xmlXIncludeCtxtPtr ctxt, Item *item) {
    xmlNodePtr element = item->element;
    xmlChar *base = xmlNodeGetBase(element->doc, element);
    xmlChar *savedBase = ctxt->base;
    // Loading a document can process includes nested in it, so the base is set for this load alone
    // and then restored.
    ctxt->base = base;
    bool ok = item->xml ? loadDoc(ctxt, item) : loadText(ctxt, item);
    ctxt->base = savedBase;
    xmlFree(base);
    if (ok) return true;
    xmlFreeNodeList(item->copy);
    item->copy = nullptr;
    xmlNodePtr fallback = nullptr;
    // Only the first fallback child counts.
    for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
        if (isXIncludeElement(c, XINCLUDE_FALLBACK)) {
            fallback = c;
            break;
        }
    }
    if (fallback != nullptr) {
        if (fallback->children != nullptr) {
            int before = ctxt->errorCount;
            bool failed = false;
            xmlNodePtr copy = copyNode(ctxt, fallback, true, &failed);
            // The copy can meet errors of its own without setting failed, so the error count must
            // also be unchanged for the fallback to be accepted.
            if (!failed && ctxt->errorCount == before) {
                ok = true;
                if (copy == nullptr) {
                    // Marks a fallback that succeeded but yielded no nodes, which a null copy
                    // alone could not tell from a failure.
                    item->emptyFallback = true;
                } else {
                    item->copy = copy;
                }
            } else {
                xmlFreeNodeList(copy);
            }
        } else {
            item->emptyFallback = true;
            ok = true;
        }
        // Set whenever a fallback element exists, even if copying it failed; the return value
        // tells whether it worked.
        item->fallback = true;
    }
    if (!ok)
        report(ctxt, element, XML_XINCLUDE_NO_FALLBACK,
               "could not load %s, and no fallback was found\n", item->uri);
    return ok;
}

}  // namespace ostrel2::xinclude
