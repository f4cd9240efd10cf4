// The declaration lookups of a DTD's element, attribute and notation tables.
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

// Looks a declaration up by its already split name. A missing DTD, a table not created yet and a
// NULL name give NULL, the same answer as an undeclared element.
xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar *name, const xmlChar *prefix) {
    if (dtd == nullptr || dtd->elements == nullptr || name == nullptr)
        return nullptr;
    return static_cast<xmlElementPtr>(
        xmlHashLookup2(static_cast<xmlHashTablePtr>(dtd->elements), name, prefix));
}

xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar *name) {
    if (dtd == nullptr || dtd->elements == nullptr || name == nullptr)
        return nullptr;
    xmlChar *prefix = nullptr;
    // The table is keyed by local name and prefix apart. "a:b" splits into "b" and "a"; a name
    // without a prefix, such as "b", gives NULL, so name itself is then the key, with a NULL
    // prefix. Both split strings are owned here and freed after the lookup.
    xmlChar *local = xmlSplitQName2(name, &prefix);
    xmlElementPtr ret = xmlGetDtdQElementDesc(dtd, local != nullptr ? local : name, prefix);
    xmlFree(local);
    xmlFree(prefix);
    return ret;
}

xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name,
                                   const xmlChar *prefix) {
    if (dtd == nullptr || dtd->attributes == nullptr || name == nullptr)
        return nullptr;
    // The key order is local name, prefix, element, not the order of this function's parameters.
    return static_cast<xmlAttributePtr>(
        xmlHashLookup3(static_cast<xmlHashTablePtr>(dtd->attributes), name, prefix, elem));
}

xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name) {
    if (dtd == nullptr || dtd->attributes == nullptr || name == nullptr)
        return nullptr;
    xmlChar *prefix = nullptr;
    xmlChar *local = xmlSplitQName2(name, &prefix);
    xmlAttributePtr ret = xmlGetDtdQAttrDesc(dtd, elem, local != nullptr ? local : name, prefix);
    xmlFree(local);
    xmlFree(prefix);
    return ret;
}

xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar *name) {
    if (dtd == nullptr || dtd->notations == nullptr || name == nullptr)
        return nullptr;
    // A notation name is one whole key: it is not split at a colon.
    return static_cast<xmlNotationPtr>(
        xmlHashLookup(static_cast<xmlHashTablePtr>(dtd->notations), name));
}

}  // extern "C"
