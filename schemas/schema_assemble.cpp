// Schemas assembled while an instance is validated: a validation context
// made without a schema reads the documents its instance names in
// xsi:schemaLocation (namespace and location pairs) and
// xsi:noNamespaceSchemaLocation (locations) into a schema of its own for
// the run. The first document read is the main document of that schema,
// each further one is added as an import of its namespace; every new
// document is parsed and its components fixed up before the element that
// named it is validated, and the identity constraints of the documents an
// assembly step added join the run then (those of earlier steps are there
// already).
//
// Hinted documents are read like every schema document, through the
// external entity loader; relative locations resolve against the base of
// the element in a tree, and in streaming modes against the instance's own
// location (its parser input, else the locator, else the context's file
// name). "-" names a file, never standard input.
#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "core/error_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

constexpr int kMetaXsiSchemaLoc = 3;
constexpr int kMetaXsiNoNsSchemaLoc = 4;

bool isBlank(xmlChar c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

xmlSchemaAttrInfo *hintAttribute(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlSchemaAttrInfo *noNs = nullptr;
    for (int i = 0; i < vctxt->nbAttrInfos; i++) {
        xmlSchemaAttrInfo *ai = vctxt->attrInfos[i];
        if (ai->metaType == kMetaXsiSchemaLoc) return ai;
        if (ai->metaType == kMetaXsiNoNsSchemaLoc && noNs == nullptr) noNs = ai;
    }
    return noNs;
}

// The report goes on the hint attribute.
void hintWarning(xmlSchemaValidCtxtPtr vctxt, xmlSchemaAttrInfo *ai, const char *message,
                 const xmlChar *str) noexcept {
    xmlSchemaNodeInfo *saved = vctxt->inode;
    vctxt->inode = reinterpret_cast<xmlSchemaNodeInfo *>(ai);
    validityError(vctxt, XML_ERR_WARNING, XML_SCHEMAV_MISC, nullptr, message, str);
    vctxt->inode = saved;
}

// The streaming instance's own location, or NULL.
const xmlChar *streamBase(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->parserCtxt != nullptr && vctxt->parserCtxt->input != nullptr &&
        vctxt->parserCtxt->input->filename != nullptr)
        return asXml(vctxt->parserCtxt->input->filename);
    if (vctxt->locFunc != nullptr) {
        const char *file = nullptr;
        unsigned long line = 0;
        if (vctxt->locFunc(vctxt->locCtxt, &file, &line) == 0 && file != nullptr)
            return asXml(file);
    }
    return vctxt->filename;
}

// The location made absolute, interned in dict; NULL when out of memory.
const xmlChar *absoluteLocation(xmlSchemaValidCtxtPtr vctxt, xmlDictPtr dict,
                                const xmlChar *location) noexcept {
    xmlSchemaNodeInfo *ielem = vctxt->inode;
    const xmlChar *resolved;
    if (ielem != nullptr && ielem->node != nullptr && ielem->node->doc != nullptr) {
        resolved = resolveLocation(dict, location, ielem->node);
    } else {
        const xmlChar *base = streamBase(vctxt);
        xmlChar *uri = base != nullptr ? xmlBuildURI(location, base) : xmlStrdup(location);
        resolved = uri != nullptr ? xmlDictLookup(dict, uri, -1) : nullptr;
        xmlFree(uri);
    }
    if (resolved != nullptr && xmlStrEqual(resolved, asXml("-")))
        resolved = xmlDictLookup(dict, asXml("./-"), -1);
    return resolved;
}

bool alreadyRead(xmlSchemaConstructionCtxt *con, const xmlChar *location) noexcept {
    for (int i = 0; i < con->allBuckets->nbItems; i++) {
        auto *b = static_cast<xmlSchemaBucket *>(con->allBuckets->items[i]);
        if (b->location != nullptr && xmlStrEqual(b->location, location)) return true;
    }
    return false;
}

// One document: 0 (read, or skipped with a warning), a parser error code,
// or -1.
int assembleByLocation(xmlSchemaValidCtxtPtr vctxt, xmlSchemaAttrInfo *ai, const xmlChar *nsName,
                       const xmlChar *location) noexcept {
    xmlSchemaParserCtxtPtr pctxt = vctxt->pctxt;
    if (pctxt == nullptr) {
        internalError(vctxt, "xmlSchemaAssembleByLocation", "no parser context available");
        return -1;
    }
    xmlSchemaConstructionCtxt *con = pctxt->construction;
    if (con == nullptr) {
        internalError(vctxt, "xmlSchemaAssembleByLocation", "no constructor");
        return -1;
    }
    const xmlChar *loc = absoluteLocation(vctxt, pctxt->dict, location);
    if (loc == nullptr) {
        validityErrMemory(vctxt, "resolving a schema location");
        return -1;
    }
    if (alreadyRead(con, loc)) return 0;
    int before = con->allBuckets->nbItems;
    bool first = con->rootBucket == nullptr;
    xmlSchemaBucket *saved = con->currentBucket;
    if (!first) con->currentBucket = con->rootBucket;
    pctxt->errorCount = 0;
    pctxt->lastError = 0;
    // A refused allocation reported on the way (by the URI, automata or
    // list code, which do not count parser errors) leaves the schema unfit
    // like any error, as it does for xmlSchemaParse.
    const unsigned long memoryReports = ostrel2::memoryReportCount();
    xmlSchemaBucket *bucket = nullptr;
    int ret = addSchemaDoc(pctxt, first ? 0 : 1, loc, nullptr, nullptr, 0, nullptr, nullptr,
                           nsName, &bucket);
    con->currentBucket = saved;
    if (ret == 0 && bucket == nullptr) {
        hintWarning(vctxt, ai, "The document at location '%s' could not be acquired", loc);
        return 0;
    }
    if (ret == 0 && bucket != nullptr && bucket->doc != nullptr && !bucket->parsed) {
        xmlSchemaPtr schema = vctxt->schema;
        ret = first ? parseSchemaDoc(pctxt, schema, bucket)
                    : parseNewDoc(pctxt, bucket->schema, bucket);
        con->currentBucket = saved;
        pctxt->schema = schema;
        if (ret != -1 && pctxt->errorCount == 0) {
            if (first) schema->doc = bucket->doc;
            if (fixupComponents(pctxt, bucket) == -1) ret = -1;
        }
        pctxt->schema = nullptr;
    }
    if (ret == -1) return -1;
    if (ostrel2::memoryReportCount() != memoryReports && pctxt->errorCount == 0) {
        pctxt->errorCount = 1;
        pctxt->lastError = XML_ERR_NO_MEMORY;
    }
    if (pctxt->errorCount != 0) {
        // A document with errors leaves the schema unfit: the run stops.
        if (vctxt->err == 0) vctxt->err = pctxt->lastError != 0 ? pctxt->lastError : ret;
        vctxt->nberrors += pctxt->errorCount;
        return pctxt->lastError != 0 ? pctxt->lastError : (ret != 0 ? ret : XML_SCHEMAV_MISC);
    }
    if (ret != 0) return ret;
    return idcAugmentBuckets(vctxt, con, before);
}

}  // namespace

int assembleByXsi(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->nbAttrInfos == 0) return 0;
    xmlSchemaAttrInfo *ai = hintAttribute(vctxt);
    if (ai == nullptr || ai->value == nullptr) return 0;
    bool withNamespace = ai->metaType == kMetaXsiSchemaLoc;
    xmlDictPtr dict = vctxt->schema != nullptr && vctxt->schema->dict != nullptr
                          ? vctxt->schema->dict
                          : vctxt->dict;
    const xmlChar *cur = ai->value;
    while (true) {
        while (isBlank(*cur)) cur++;
        if (*cur == 0) break;
        const xmlChar *nsName = nullptr;
        if (withNamespace) {
            const xmlChar *start = cur;
            while (*cur != 0 && !isBlank(*cur)) cur++;
            nsName = xmlDictLookup(dict, start, static_cast<int>(cur - start));
            if (nsName == nullptr) {
                validityErrMemory(vctxt, "interning a namespace name");
                return -1;
            }
            while (isBlank(*cur)) cur++;
            if (*cur == 0) {
                hintWarning(vctxt, ai,
                            "The value must consist of tuples: the target namespace name and "
                            "the document's URI",
                            nullptr);
                break;
            }
        }
        const xmlChar *start = cur;
        while (*cur != 0 && !isBlank(*cur)) cur++;
        xmlChar *location = xmlStrndup(start, static_cast<int>(cur - start));
        if (location == nullptr) {
            validityErrMemory(vctxt, "copying a schema location");
            return -1;
        }
        int ret = assembleByLocation(vctxt, ai, nsName, location);
        xmlFree(location);
        if (ret != 0) return ret;
    }
    return 0;
}

}  // namespace ostrel2::schemas
