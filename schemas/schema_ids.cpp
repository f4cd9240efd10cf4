// The ID and IDREF values of a validation run. Every ID value must be
// unique within the validation root and every IDREF value must name one of
// them. The validator keeps its own tables for this, the same in tree, plug
// and stream runs: a tree run leaves the document's ID table and the
// attribute types as they were, and a stream run has no tree to keep them
// in.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>

#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

struct IdEntry {
    xmlChar *value;  // without surrounding whitespace, owned
    bool isRef;
    // Where an IDREF stands, for its report once the validation root
    // ends: the attribute or element node of a tree run, else the names
    // (interned in the context's dictionary) and the line.
    xmlNodePtr node;
    const xmlChar *elemName;
    const xmlChar *elemNs;
    const xmlChar *attrName;  // NULL for element content
    const xmlChar *attrNs;
    int line;
};

namespace {

constexpr const char *kDanglingRef =
    "The value '%s' does not match any ID value within the validation root";

bool isBlank(xmlChar c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

xmlChar *trimmedCopy(const xmlChar *value) noexcept {
    while (isBlank(*value)) value++;
    size_t len = std::strlen(asChars(value));
    while (len > 0 && isBlank(value[len - 1])) len--;
    return xmlStrndup(value, static_cast<int>(len));
}

bool grow(IdEntry **array, int *size, int needed) noexcept {
    if (needed <= *size) return true;
    int newSize = *size == 0 ? 16 : *size;
    while (newSize < needed) newSize *= 2;
    auto *grown =
        static_cast<IdEntry *>(xmlRealloc(*array, static_cast<size_t>(newSize) * sizeof(IdEntry)));
    if (grown == nullptr) return false;
    *array = grown;
    *size = newSize;
    return true;
}

// Drops the pending values from mark on: their IDs leave the table again.
void dropPending(IdBook &book, int mark) noexcept {
    for (int i = mark; i < book.nbPending; i++) {
        IdEntry &e = book.pending[i];
        if (!e.isRef && book.ids != nullptr) xmlHashRemoveEntry(book.ids, e.value, nullptr);
        xmlFree(e.value);
    }
    if (mark < book.nbPending) book.nbPending = mark;
}

// The pending values of a valid outermost check: its IDs stay bound, its
// IDREFs wait for the end of the validation root.
int commitPending(xmlSchemaValidCtxtPtr vctxt) noexcept {
    IdBook &book = vctxt->ids;
    int nbNewRefs = 0;
    for (int i = 0; i < book.nbPending; i++)
        if (book.pending[i].isRef) nbNewRefs++;
    if (nbNewRefs > 0 && !grow(&book.refs, &book.sizeRefs, book.nbRefs + nbNewRefs)) {
        validityErrMemory(vctxt, "allocating the IDREF list");
        dropPending(book, 0);
        return -1;
    }
    for (int i = 0; i < book.nbPending; i++) {
        IdEntry &e = book.pending[i];
        if (e.isRef)
            book.refs[book.nbRefs++] = e;
        else
            xmlFree(e.value);
    }
    book.nbPending = 0;
    return 0;
}

const xmlChar *interned(xmlSchemaValidCtxtPtr vctxt, const xmlChar *name, bool *failed) noexcept {
    if (name == nullptr) return nullptr;
    const xmlChar *n = xmlDictLookup(vctxt->dict, name, -1);
    if (n == nullptr) *failed = true;
    return n;
}

// Fills where the current record stands: false when out of memory.
bool placeRef(xmlSchemaValidCtxtPtr vctxt, IdEntry &e) noexcept {
    xmlSchemaNodeInfo *rec = vctxt->inode;
    if (rec == nullptr) return true;
    xmlSchemaNodeInfo *elem = rec;
    if (rec->nodeType == XML_ATTRIBUTE_NODE) {
        elem = vctxt->depth >= 0 && vctxt->elemInfos != nullptr ? vctxt->elemInfos[vctxt->depth]
                                                                : nullptr;
    }
    e.node = rec->node;
    e.line = rec->nodeLine;
    if (e.node != nullptr) return true;
    // Under a plug the validator knows no parser: the caller's locator
    // tells where the value was met, as it does for the other reports.
    if (e.line == 0 && vctxt->locFunc != nullptr) {
        const char *file = nullptr;
        unsigned long line = 0;
        if (vctxt->locFunc(vctxt->locCtxt, &file, &line) == 0) e.line = static_cast<int>(line);
    }
    bool failed = false;
    if (rec->nodeType == XML_ATTRIBUTE_NODE) {
        e.attrName = interned(vctxt, rec->localName, &failed);
        e.attrNs = interned(vctxt, rec->nsName, &failed);
    }
    if (elem != nullptr) {
        e.elemName = interned(vctxt, elem->localName, &failed);
        e.elemNs = interned(vctxt, elem->nsName, &failed);
    }
    return !failed;
}

void reportDangling(xmlSchemaValidCtxtPtr vctxt, const IdEntry &e) noexcept {
    if (e.node != nullptr) {
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, e.node, kDanglingRef, e.value);
        return;
    }
    // The same prefix as the reports made while the element was current.
    xmlChar *name = nullptr;
    xmlChar *msg = xmlStrdup(asXml("Element '"));
    msg = xmlStrcat(msg, qnameForReport(&name, e.elemNs, e.elemName));
    if (e.attrName != nullptr) {
        msg = xmlStrcat(msg, asXml("', attribute '"));
        msg = xmlStrcat(msg, qnameForReport(&name, e.attrNs, e.attrName));
    }
    if (name != nullptr) xmlFree(name);
    msg = xmlStrcat(msg, asXml("': "));
    msg = xmlEscapeFormatString(&msg);
    msg = xmlStrcat(msg, asXml(kDanglingRef));
    msg = xmlStrcat(msg, asXml(".\n"));
    reportError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr, e.line, asChars(msg),
                e.value, nullptr, nullptr, nullptr);
    if (msg != nullptr) xmlFree(msg);
}

void freeRefs(IdBook &book) noexcept {
    for (int i = 0; i < book.nbRefs; i++) xmlFree(book.refs[i].value);
    book.nbRefs = 0;
}

}  // namespace

int enterValueIds(xmlSchemaValidCtxtPtr vctxt) noexcept {
    vctxt->ids.nesting++;
    return vctxt->ids.nbPending;
}

int leaveValueIds(xmlSchemaValidCtxtPtr vctxt, int mark, bool valid) noexcept {
    IdBook &book = vctxt->ids;
    if (book.nesting > 0) book.nesting--;
    if (book.nbPending == 0) return 0;
    if (!valid) {
        dropPending(book, mark);
        return 0;
    }
    return book.nesting == 0 ? commitPending(vctxt) : 0;
}

int noteIdValue(xmlSchemaValidCtxtPtr vctxt, int builtInNumber, const xmlChar *value) noexcept {
    IdBook &book = vctxt->ids;
    bool isRef = builtInNumber == XML_SCHEMAS_IDREF;
    if (!isRef && builtInNumber != XML_SCHEMAS_ID) return 0;
    if (!grow(&book.pending, &book.sizePending, book.nbPending + 1)) {
        validityErrMemory(vctxt, "allocating the ID list");
        return -1;
    }
    IdEntry e{};
    e.isRef = isRef;
    e.value = trimmedCopy(value != nullptr ? value : asXml(""));
    if (e.value == nullptr) {
        validityErrMemory(vctxt, "copying an ID value");
        return -1;
    }
    if (isRef) {
        if (!placeRef(vctxt, e)) {
            xmlFree(e.value);
            validityErrMemory(vctxt, "noting an IDREF value");
            return -1;
        }
    } else {
        if (book.ids == nullptr) {
            book.ids = xmlHashCreate(64);
            if (book.ids == nullptr) {
                xmlFree(e.value);
                validityErrMemory(vctxt, "allocating the ID table");
                return -1;
            }
        }
        if (xmlHashLookup(book.ids, e.value) != nullptr) {
            xmlFree(e.value);
            return 2;
        }
        // Bound at once, so that a second item of the same value is seen;
        // dropped again when the value proves invalid.
        if (xmlHashAddEntry(book.ids, e.value, vctxt) != 0) {
            xmlFree(e.value);
            validityErrMemory(vctxt, "adding to the ID table");
            return -1;
        }
    }
    book.pending[book.nbPending++] = e;
    return 0;
}

int checkIdRefs(xmlSchemaValidCtxtPtr vctxt) noexcept {
    IdBook &book = vctxt->ids;
    int ret = 0;
    for (int i = 0; i < book.nbRefs; i++) {
        const IdEntry &e = book.refs[i];
        if (book.ids != nullptr && xmlHashLookup(book.ids, e.value) != nullptr) continue;
        reportDangling(vctxt, e);
        ret = XML_SCHEMAV_CVC_IDC;
    }
    freeRefs(book);
    return ret;
}

void resetIdBook(xmlSchemaValidCtxtPtr vctxt) noexcept {
    IdBook &book = vctxt->ids;
    dropPending(book, 0);
    freeRefs(book);
    if (book.ids != nullptr) {
        xmlHashFree(book.ids, nullptr);
        book.ids = nullptr;
    }
    book.nesting = 0;
}

void freeIdBook(xmlSchemaValidCtxtPtr vctxt) noexcept {
    resetIdBook(vctxt);
    xmlFree(vctxt->ids.pending);
    xmlFree(vctxt->ids.refs);
    vctxt->ids.pending = nullptr;
    vctxt->ids.refs = nullptr;
    vctxt->ids.sizePending = 0;
    vctxt->ids.sizeRefs = 0;
}

}  // namespace ostrel2::schemas
