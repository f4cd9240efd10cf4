// SGML catalogs: the keyword format of SGML Open catalogs and super
// catalogs, read into a catalog's hash; their lookups, dump and conversion
// to XML entries, and the loaders that tell the two formats apart.
#include <cstdint>
#include <cstring>

#include <ostrel2/catalog.h>
#include <ostrel2/chars.h>
#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "catalog/catalog_internal.h"
#include "core/chars_internal.h"
#include "core/prelude_internal.h"

namespace ostrel2::catalog {

namespace {

using ostrel2::asXml;
using ostrel2::asChars;

// scanName gives up once this many characters are stored, so the longest name it accepts has 99.
constexpr int kMaxName = 100;

bool isBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// A letter of the Latin-1 range.
bool isLetter(xmlChar c) { return (ostrel2::chars::kClass[c] & ostrel2::chars::kLetter) != 0; }
bool isDigit(xmlChar c) { return c >= '0' && c <= '9'; }

// Stops on the terminating NUL too, because isBlank does not count NUL as a blank.
const xmlChar *skipBlanks(const xmlChar *cur) {
    while (isBlank(*cur)) cur++;
    return cur;
}

// The cursor is on "--": returns the position after the closing "--", or
// NULL when the comment does not end.
const xmlChar *skipComment(const xmlChar *cur) {
    // The opening dashes are passed first so they cannot also serve as the closing pair: "----" is
    // an empty comment, while "---" never ends.
    cur += 2;
    while (*cur != 0) {
        if (cur[0] == '-' && cur[1] == '-') return cur + 2;
        cur++;
    }
    return nullptr;
}

// Reads a name into out (at least kMaxName bytes); NULL when there is none
// or it is too long.
const xmlChar *scanName(const xmlChar *cur, xmlChar *out) {
    // Digits, '.' and '-' may follow but not start a name, so a quoted literal or a number found
    // where a name is due is a syntax error.
    if (!isLetter(*cur) && *cur != '_' && *cur != ':') return nullptr;
    int len = 0;
    while (isLetter(*cur) || isDigit(*cur) || *cur == '.' || *cur == '-' || *cur == '_' ||
           *cur == ':') {
        out[len++] = *cur++;
        // Tested after the store, so at most 99 characters are in out when the loop ends normally
        // and the NUL still fits in kMaxName bytes. On failure out is left without a terminator.
        if (len >= kMaxName) return nullptr;
    }
    out[len] = 0;
    return cur;
}

// Reads a literal: quoted with " or ', or unquoted up to a blank that must
// be there. NULL on a syntax error; *id is a new string.
const xmlChar *scanLiteral(const xmlChar *cur, xmlChar **id) {
    *id = nullptr;
    // Zero means unquoted. The loop tests for NUL before it compares with stop, so a zero stop
    // never matches a character of the text.
    xmlChar stop = 0;
    if (*cur == '"' || *cur == '\'') stop = *cur++;
    const xmlChar *start = cur;
    while (*cur != 0) {
        if (*cur == stop) break;
        if (stop == 0 && isBlank(*cur)) break;
        // The same character test applies to system identifiers and file names, since they are
        // read here too; '?' is let through in addition to the public identifier characters.
        if (!xmlIsPubidChar(*cur) && *cur != '?') return nullptr;
        cur++;
    }
    // Reaching the NUL is an error in both forms: a quoted literal lacks its closing quote, and an
    // unquoted one lacks the blank that must follow it.
    if (stop != 0 ? *cur != stop : !isBlank(*cur)) return nullptr;
    size_t len = static_cast<size_t>(cur - start);
    // xmlStrndup takes its length as an int, so a longer literal is refused before the cast.
    if (len > INT32_MAX - 1) return nullptr;
    *id = xmlStrndup(start, static_cast<int>(len));
    if (*id == nullptr) {
        memoryError("allocating public ID");
        return nullptr;
    }
    // A closing quote is consumed, but the blank after an unquoted literal is not: parseSGML looks
    // for that blank before reading a second literal.
    return stop != 0 ? cur + 1 : cur;
}

// The chain holds only files still being parsed, so including one file twice in a row is not
// recursion.
bool inChain(const FileChain *chain, const xmlChar *name) {
    for (; chain != nullptr; chain = chain->outer)
        if (xmlStrEqual(chain->name, name)) return true;
    return false;
}

int chainLength(const FileChain *chain) {
    int n = 0;
    for (; chain != nullptr; chain = chain->outer) n++;
    return n;
}

// The caller keeps key and target and frees them afterwards. The target is stored as both value
// and URL: dumpEntry prints the value, lookups return the URL. If no entry can be made the line is
// dropped and parsing goes on.
void addSGMLEntry(xmlCatalog *catal, int type, const xmlChar *key, const xmlChar *target) {
    xmlCatalogEntry *entry = newEntry(type, key, target, target, XML_CATA_PREFER_NONE, nullptr);
    if (entry == nullptr) return;
    // The first entry of a key wins.
    if (xmlHashAddEntry(catal->sgml, key, entry) < 0) freeEntry(entry);
}

// type is an xmlCatalogEntryType, except for OVERRIDE, which has none and uses -2 to stay apart
// from XML_CATA_REMOVED (-1) and XML_CATA_NONE (0).
struct Keyword {
    const char *name;
    int type;
};

constexpr Keyword kKeywords[] = {
    {"SYSTEM", SGML_CATA_SYSTEM},     {"PUBLIC", SGML_CATA_PUBLIC},
    {"DELEGATE", SGML_CATA_DELEGATE}, {"ENTITY", SGML_CATA_ENTITY},
    {"DOCTYPE", SGML_CATA_DOCTYPE},   {"LINKTYPE", SGML_CATA_LINKTYPE},
    {"NOTATION", SGML_CATA_NOTATION}, {"SGMLDECL", SGML_CATA_SGMLDECL},
    {"DOCUMENT", SGML_CATA_DOCUMENT}, {"CATALOG", SGML_CATA_CATALOG},
    {"BASE", SGML_CATA_BASE},         {"OVERRIDE", -2},
};

// The comparison is case-sensitive, so "system" is an unknown keyword and gives XML_CATA_NONE.
int keywordType(const xmlChar *name) {
    for (const Keyword &k : kKeywords)
        if (std::strcmp(asChars(name), k.name) == 0) return k.type;
    return XML_CATA_NONE;
}

}  // namespace

// Reads content line by line into catal->sgml and returns 0, or -1 on a syntax error. Entries
// stored before the error stay in the hash, so a caller that wants all or nothing must free the
// catalog itself. With super set, CATALOG lines are recorded instead of followed.
int parseSGML(xmlCatalog *catal, const xmlChar *content, const char *filename, bool super,
              const FileChain *outer) noexcept {
    if (catal == nullptr || content == nullptr || catal->sgml == nullptr) return -1;
    // A private copy, because a BASE line frees and replaces it. Until then relative targets
    // resolve against the catalog's own name.
    xmlChar *base = xmlStrdup(asXml(filename));
    if (filename != nullptr && base == nullptr) return -1;
    // This link lives on the stack and is handed to nested appendFile calls, which return before
    // it goes out of scope.
    FileChain self{asXml(filename), outer};
    const xmlChar *cur = content;
    int res = 0;
    xmlChar name[kMaxName + 1];
    while (true) {
        cur = skipBlanks(cur);
        if (*cur == 0) break;
        if (cur[0] == '-' && cur[1] == '-') {
            cur = skipComment(cur);
            if (cur == nullptr) {
                res = -1;
                break;
            }
            continue;
        }
        cur = scanName(cur, name);
        if (cur == nullptr) {
            res = -1;
            break;
        }
        // The end of the text counts as non-blank here, so a lone trailing keyword ends the parse
        // with result 0 rather than -1.
        if (!isBlank(*cur)) break;  // the rest is ignored
        cur = skipBlanks(cur);
        const int type = keywordType(name);
        // Whatever a case leaves in these two is freed after the switch, so a case that passes a
        // string on must reset its variable.
        xmlChar *first = nullptr, *second = nullptr;
        switch (type) {
        case SGML_CATA_SYSTEM:
        case SGML_CATA_PUBLIC:
        case SGML_CATA_DELEGATE:
            cur = scanLiteral(cur, &first);
            if (cur == nullptr) break;
            if (type != SGML_CATA_SYSTEM) {
                // sgmlLookupPublic normalizes its argument the same way, which is what makes the
                // keys match. A NULL result keeps the identifier as written.
                if (xmlChar *norm = normalizePubid(first)) {
                    xmlFree(first);
                    first = norm;
                    // An identifier that normalizes to nothing is not stored, but its second
                    // literal is still read so the cursor ends up past the line.
                    if (*first == 0) {
                        xmlFree(first);
                        first = nullptr;
                    }
                }
            }
            if (isBlank(*cur)) {
                cur = skipBlanks(cur);
                // A line cut short by the end of the text stores nothing.
                if (*cur != 0) cur = scanLiteral(cur, &second);
                if (cur == nullptr) break;
            }
            // DELEGATE lines are checked for syntax only and never enter the hash.
            if (type != SGML_CATA_DELEGATE && first != nullptr && second != nullptr) {
                // With base "/etc/sgml/catalog", the target "x.dtd" is stored as
                // "/etc/sgml/x.dtd".
                if (xmlChar *target = xmlBuildURI(second, base)) {
                    addSGMLEntry(catal, type, first, target);
                    xmlFree(target);
                }
            }
            break;
        case SGML_CATA_ENTITY:
        case SGML_CATA_DOCTYPE:
        case SGML_CATA_LINKTYPE:
        case SGML_CATA_NOTATION:
            // A parameter entity's name follows a '%'; such lines are
            // dropped like the others.
            if (type == SGML_CATA_ENTITY && *cur == '%') cur = skipBlanks(cur + 1);
            // Overwrites the keyword, which is no longer needed now that type is set. The name and
            // the literal after it are read only to move past them.
            cur = scanName(cur, name);
            if (cur == nullptr) break;
            if (isBlank(*cur)) {
                cur = skipBlanks(cur);
                if (*cur != 0) cur = scanLiteral(cur, &first);
            }
            break;
        case SGML_CATA_SGMLDECL:
        case SGML_CATA_DOCUMENT:
            cur = scanLiteral(cur, &first);
            break;
        case SGML_CATA_BASE:
            cur = scanLiteral(cur, &first);
            if (cur != nullptr) {
                xmlFree(base);
                // Ownership moves from first to base, hence the reset below. The new base is taken
                // as written and affects only later lines of this file; an included file starts
                // from its own name.
                base = first;
                first = nullptr;
            }
            break;
        case SGML_CATA_CATALOG:
            cur = scanLiteral(cur, &first);
            if (cur == nullptr) break;
            // A super catalog keeps the name as written and opens nothing. Otherwise the file is
            // read right here into the same hash, so lines above the CATALOG line win over its
            // entries and lines below lose to them. The result is ignored: an include that fails
            // does not fail this file.
            if (super) {
                addSGMLEntry(catal, SGML_CATA_CATALOG, first, first);
            } else if (xmlChar *target = xmlBuildURI(first, base)) {
                appendFile(catal, asChars(target), &self);
                xmlFree(target);
            }
            break;
        case -2:  // OVERRIDE
            cur = scanName(cur, name);
            break;
        // An unknown keyword skips no argument, so what follows is read as the next keyword: FOO
        // "x" fails in scanName at the quote.
        default:
            break;
        }
        xmlFree(first);
        xmlFree(second);
        // Checked after the two frees, so a failed line releases its strings as well.
        if (cur == nullptr) {
            res = -1;
            break;
        }
    }
    xmlFree(base);
    return res;
}

// For an XML catalog the file is not read, only recorded as an entry at the end of the list. For
// an SGML catalog it is read and parsed at once, and entries stored before a syntax error remain.
int appendFile(xmlCatalog *catal, const char *filename, const FileChain *outer) noexcept {
    if (catal == nullptr || filename == nullptr) return -1;
    if (catal->type == XML_XML_CATALOG_TYPE) {
        xmlCatalogEntry *entry =
            newEntry(XML_CATA_CATALOG, nullptr, asXml(filename), nullptr, defaultPrefer(), nullptr);
        if (entry == nullptr) return -1;
        xmlCatalogEntry **list = &catal->xml;
        while (*list != nullptr) list = &(*list)->next;
        *list = entry;
        return 0;
    }
    // A file that includes itself, directly or through others, or a chain
    // of inclusions too deep, fails that inclusion only.
    if (inChain(outer, asXml(filename)) || chainLength(outer) >= kMaxSGMLNesting) {
        // The chain includes the outermost file, so with 50 files open the 51st is refused. This
        // also bounds the stack, as each open file holds a parseSGML frame.
        report(nullptr, XML_CATALOG_RECURSION, "Detected recursion in catalog %s\n", asXml(filename),
               nullptr, nullptr);
        return -1;
    }
    xmlChar *content = readFile(filename);
    if (content == nullptr) return -1;
    int ret = parseSGML(catal, content, filename, false, outer);
    xmlFree(content);
    return ret < 0 ? -1 : 0;
}

// One hash serves both identifier kinds, hence the type test: if PUBLIC "a" was stored first, a
// later SYSTEM "a" was dropped and this returns NULL for "a". The result belongs to the entry and
// must not be freed.
const xmlChar *sgmlLookupSystem(xmlHashTable *sgml, const xmlChar *sysID) noexcept {
    if (sgml == nullptr || sysID == nullptr) return nullptr;
    auto *entry = static_cast<xmlCatalogEntry *>(xmlHashLookup(sgml, sysID));
    return entry != nullptr && entry->type == SGML_CATA_SYSTEM ? entry->URL : nullptr;
}

const xmlChar *sgmlLookupPublic(xmlHashTable *sgml, const xmlChar *pubID) noexcept {
    if (sgml == nullptr || pubID == nullptr) return nullptr;
    xmlChar *norm = normalizePubid(pubID);
    if (norm != nullptr) pubID = norm;
    auto *entry = static_cast<xmlCatalogEntry *>(xmlHashLookup(sgml, pubID));
    // The normalized copy was needed only as the search key; the returned URL belongs to the
    // entry.
    xmlFree(norm);
    return entry != nullptr && entry->type == SGML_CATA_PUBLIC ? entry->URL : nullptr;
}

namespace {

void dumpEntry(void *payload, void *data, const xmlChar *) {
    auto *entry = static_cast<xmlCatalogEntry *>(payload);
    FILE *out = static_cast<FILE *>(data);
    const char *keyword = nullptr;
    bool quoted = true;
    switch (entry->type) {
    case SGML_CATA_ENTITY: keyword = "ENTITY "; quoted = false; break;
    case SGML_CATA_PENTITY: keyword = "ENTITY %"; quoted = false; break;
    case SGML_CATA_DOCTYPE: keyword = "DOCTYPE "; quoted = false; break;
    case SGML_CATA_LINKTYPE: keyword = "LINKTYPE "; quoted = false; break;
    case SGML_CATA_NOTATION: keyword = "NOTATION "; quoted = false; break;
    case SGML_CATA_PUBLIC: keyword = "PUBLIC "; break;
    case SGML_CATA_SYSTEM: keyword = "SYSTEM "; break;
    case SGML_CATA_DELEGATE: keyword = "DELEGATE "; break;
    case SGML_CATA_BASE: keyword = "BASE "; break;
    case SGML_CATA_CATALOG: keyword = "CATALOG "; break;
    case SGML_CATA_DOCUMENT: keyword = "DOCUMENT "; break;
    case SGML_CATA_SGMLDECL: keyword = "SGMLDECL "; break;
    default: return;
    }
    std::fputs(keyword, out);
    const char *name = entry->name != nullptr ? asChars(entry->name) : "";
    if (quoted)
        std::fprintf(out, "\"%s\"", name);
    else
        std::fputs(name, out);
    // Relies on the enum order: the types from SGML_CATA_SYSTEM through SGML_CATA_DELEGATE take a
    // second argument, those after it only one. A type added inside that range would be dumped
    // with two.
    if (entry->type >= SGML_CATA_SYSTEM && entry->type <= SGML_CATA_DELEGATE)
        std::fprintf(out, " \"%s\"", entry->value != nullptr ? asChars(entry->value) : "");
    std::fputc('\n', out);
}

struct Collected {
    xmlCatalogEntry **items;
    int count;
    int room;
};

void collect(void *payload, void *data, const xmlChar *) {
    auto *c = static_cast<Collected *>(data);
    // room is the hash size taken before the scan, and the test keeps writes inside the array.
    if (c->count < c->room) c->items[c->count++] = static_cast<xmlCatalogEntry *>(payload);
}

}  // namespace

void dumpSGML(xmlCatalog *catal, FILE *out) noexcept {
    if (catal->sgml != nullptr) xmlHashScan(catal->sgml, dumpEntry, out);
}

}  // namespace ostrel2::catalog

using namespace ostrel2::catalog;

extern "C" {

xmlCatalog *xmlLoadACatalog(const char *filename) {
    xmlChar *content = readFile(filename);
    if (content == nullptr) return nullptr;
    bool xml = false;
    // The first '<', '-' or ASCII letter decides; other characters are skipped. "<?xml" means XML,
    // while "-- <a> --" stops at the dash and is SGML. An empty file becomes an SGML catalog
    // without entries.
    for (const xmlChar *p = content; *p != 0 && *p != '-'; p++) {
        if (*p == '<') {
            xml = true;
            break;
        }
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) break;
    }
    xmlCatalog *catal;
    if (xml) {
        catal = create(XML_XML_CATALOG_TYPE, defaultPrefer());
        // The text served only to detect the format. The catalog gets a single entry naming the
        // file, with no children loaded yet.
        if (catal != nullptr) {
            catal->xml = newEntry(XML_CATA_CATALOG, nullptr,
                                  reinterpret_cast<const xmlChar *>(filename), nullptr,
                                  defaultPrefer(), nullptr);
            if (catal->xml == nullptr) {
                xmlFreeCatalog(catal);
                catal = nullptr;
            }
        }
    } else {
        catal = create(XML_SGML_CATALOG_TYPE, defaultPrefer());
        // Unlike an included file, a syntax error here discards the whole catalog, entries already
        // stored included.
        if (catal != nullptr && parseSGML(catal, content, filename, false, nullptr) < 0) {
            xmlFreeCatalog(catal);
            catal = nullptr;
        }
    }
    xmlFree(content);
    return catal;
}

xmlCatalog *xmlLoadSGMLSuperCatalog(const char *filename) {
    xmlChar *content = readFile(filename);
    if (content == nullptr) return nullptr;
    xmlCatalog *catal = create(XML_SGML_CATALOG_TYPE, defaultPrefer());
    if (catal != nullptr && parseSGML(catal, content, filename, true, nullptr) < 0) {
        xmlFreeCatalog(catal);
        catal = nullptr;
    }
    xmlFree(content);
    return catal;
}

// Moves the hash entries under the catalog's first XML entry, which must already exist or nothing
// is converted. Returns -1 only for NULL or a catalog that is not SGML; an empty hash or a failed
// allocation gives 0.
int xmlConvertSGMLCatalog(xmlCatalog *catal) {
    if (catal == nullptr || catal->type != XML_SGML_CATALOG_TYPE) return -1;
    if (debugLevel() != 0) debug("Converting SGML catalog to XML\n");
    if (catal->xml == nullptr || catal->sgml == nullptr) return 0;
    int size = xmlHashSize(catal->sgml);
    if (size <= 0) return 0;
    Collected c{static_cast<xmlCatalogEntry **>(
                    xmlMalloc(static_cast<size_t>(size) * sizeof(xmlCatalogEntry *))),
                0, size};
    if (c.items == nullptr) {
        memoryError("allocating catalog");
        return 0;
    }
    // The entries are gathered first because the loop below removes them from the hash, which must
    // not happen during a scan.
    xmlHashScan(catal->sgml, collect, &c);
    for (int i = 0; i < c.count; i++) {
        xmlCatalogEntry *entry = c.items[i];
        int type = XML_CATA_NONE;
        switch (entry->type) {
        case SGML_CATA_SYSTEM: type = XML_CATA_SYSTEM; break;
        case SGML_CATA_PUBLIC:
        case SGML_CATA_ENTITY:
        case SGML_CATA_PENTITY:
        case SGML_CATA_DOCTYPE:
        case SGML_CATA_LINKTYPE:
        case SGML_CATA_NOTATION: type = XML_CATA_PUBLIC; break;
        case SGML_CATA_DELEGATE: type = XML_CATA_DELEGATE_PUBLIC; break;
        case SGML_CATA_CATALOG: type = XML_CATA_CATALOG; break;
        default: break;
        }
        // Without a deallocator the entry survives its removal, leaving this loop as its owner
        // until it is freed or linked. This must come before freeEntry, since the key is the
        // entry's own name.
        xmlHashRemoveEntry(catal->sgml, entry->name, nullptr);
        // Types without an XML counterpart, such as BASE, are dropped for good.
        if (type == XML_CATA_NONE) {
            freeEntry(entry);
            continue;
        }
        entry->type = type;
        entry->parent = catal->xml;
        entry->next = nullptr;
        // Must be tested before the append, while an empty list can still be told apart. The mark
        // records that the catalog itself owns these children.
        if (catal->xml->children == nullptr) catal->xml->dealloc = kOwnsChildren;
        xmlCatalogEntry **list = &catal->xml->children;
        while (*list != nullptr) list = &(*list)->next;
        *list = entry;
    }
    xmlFree(c.items);
    return 0;
}

}  // extern "C"
