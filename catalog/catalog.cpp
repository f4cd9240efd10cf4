// XML catalogs: entry records, catalog files read lazily into a shared
// loaded-file table, resolution of identifiers and URIs, the default
// catalog built from the environment, document catalogs, and the API over
// both. The SGML text format lives in catalog_sgml.cpp.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostrel2/catalog.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/threads.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "core/error_internal.h"
#include "core/platform.h"
#include "core/threads_internal.h"
#include "io/io_internal.h"
#include "catalog/catalog_internal.h"
#include "core/prelude_internal.h"
#include "parser/create_internal.h"

#ifndef OSTREL2_DEFAULT_CATALOG
// Used when XML_CATALOG_FILES is not set. A build can define its own value beforehand, and like
// the variable it may hold several names separated by blanks.
#define OSTREL2_DEFAULT_CATALOG "file:///etc/xml/catalog"
#endif

namespace ostrel2::catalog {

namespace {

using ostrel2::asXml;
using ostrel2::asChars;

// ---- process-wide state ----------------------------------------------------

std::atomic<int> gInitialized{0};
// Set once the default catalog is settled (built from the environment, or
// made by xmlLoadCatalog / xmlCatalogAdd): lookups read it after this.
std::atomic<int> gSettled{0};
// Whether the environment list may still be read (cleared by the first
// call that decides the default catalog).
bool gDecided = false;
// Serialises file loading and changes to the default catalog. It has to be recursive:
// xmlCatalogRemove, for one, holds it while xmlACatalogRemove calls loadEntryFile, which takes it
// again.
xmlRMutex *gLock = nullptr;
// Statically initialised because gLock cannot protect its own creation.
xmlMutex gInitGuard = {PTHREAD_MUTEX_INITIALIZER};
// Stored with release order once the catalog behind it is built, so a thread that loads the
// pointer without the lock sees complete contents.
std::atomic<xmlCatalog *> gDefault{nullptr};
// Maps a file's URL to the head of its parsed list and owns both. Catalog, next-catalog and
// delegate entries that name the same file share one list, which lives until xmlCatalogCleanup.
xmlHashTable *gFiles = nullptr;
std::atomic<int> gDebug{0};
// Kept for callers to read through xmlCatalogGetDefaults; the resolve functions here do not
// consult it.
std::atomic<int> gPolicy{XML_CATA_ALLOW_ALL};
// Copied into entries as they are made, so a later change leaves existing entries as they were.
std::atomic<int> gPrefer{XML_CATA_PREFER_PUBLIC};

// Per thread, so a lookup that forbids the network does not restrict lookups running in other
// threads.
thread_local bool tNoNetwork = false;

// A distinct non-NULL result: a delegate matched but gave nothing.
xmlChar gBreakMarker[1];
// It is compared by address and must not reach xmlFree or a caller; publicResult turns it into
// NULL at the outer edge.
xmlChar *const kBreak = gBreakMarker;

// Holds the catalog lock for a scope. initData must have run first, since it creates the mutex
// that is locked here.
class RLock {
public:
    RLock() noexcept : m_(gLock) { xmlRMutexLock(m_); }
    ~RLock() { xmlRMutexUnlock(m_); }
    RLock(const RLock &) = delete;
    RLock &operator=(const RLock &) = delete;

private:
    // A copy of the pointer, so the unlock reaches the mutex that was locked even if gLock changes
    // in between.
    xmlRMutex *m_;
};

// Pairs with the release store in publishChildren. Lookups walk lists without the lock, so whoever
// sees the pointer must also see the finished entries behind it.
xmlCatalogEntry *loadChildren(const xmlCatalogEntry *e) {
    return __atomic_load_n(&e->children, __ATOMIC_ACQUIRE);
}
void publishChildren(xmlCatalogEntry *e, xmlCatalogEntry *children) {
    __atomic_store_n(&e->children, children, __ATOMIC_RELEASE);
}
// The type can change under a running lookup, when a file proves broken or an entry is removed,
// hence the atomic access.
int typeOf(const xmlCatalogEntry *e) { return __atomic_load_n(&e->type, __ATOMIC_ACQUIRE); }
void setType(xmlCatalogEntry *e, int type) { __atomic_store_n(&e->type, type, __ATOMIC_RELEASE); }

// Double-checked start: the fast path takes no lock, and the second test stops a thread that
// waited on the guard from making another mutex.
void initData() {
    if (gInitialized.load(std::memory_order_acquire) != 0) return;
    threads::MutexGuard guard(&gInitGuard);
    if (gInitialized.load(std::memory_order_relaxed) != 0) return;
    if (std::getenv("XML_DEBUG_CATALOG") != nullptr) gDebug = 1;
    gLock = xmlNewRMutex();
    // Stored last, so a thread that reads 1 also sees gLock set.
    gInitialized.store(1, std::memory_order_release);
}

bool isBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNetworkName(const xmlChar *s) {
    return s != nullptr && (xmlStrncasecmp(s, asXml("http://"), 7) == 0 ||
                            xmlStrncasecmp(s, asXml("ftp://"), 6) == 0);
}

// The next pointer is read before the entry goes. Entries whose dealloc is 1 are passed over by
// freeEntry.
void freeList(xmlCatalogEntry *list) {
    while (list != nullptr) {
        xmlCatalogEntry *next = list->next;
        freeEntry(list);
        list = next;
    }
}

// Frees a file's list and its head, as the loaded-file table owns them.
void freeFileHead(void *payload, const xmlChar *) {
    auto *head = static_cast<xmlCatalogEntry *>(payload);
    freeList(head->children);
    // loadEntryFile set this mark to 1 so that other owners leave the head alone; freeEntry would
    // refuse the head until it is cleared.
    head->dealloc = 0;
    freeEntry(head);
}

// Works on the link and not on the entry, so an empty list needs no special case: the entry is
// written to the first NULL link found.
void appendEntry(xmlCatalogEntry **list, xmlCatalogEntry *entry) {
    while (*list != nullptr) list = &(*list)->next;
    *list = entry;
}

xmlChar *concat(const xmlChar *a, const xmlChar *b) {
    size_t la = std::strlen(asChars(a)), lb = std::strlen(asChars(b));
    // With both lengths at most half of SIZE_MAX, the sum plus the terminator cannot wrap around.
    if (la > SIZE_MAX / 2 || lb > SIZE_MAX / 2) return nullptr;
    auto *out = static_cast<xmlChar *>(xmlMallocAtomic(la + lb + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb + 1);
    return out;
}

}  // namespace

int debugLevel() noexcept { return gDebug.load(std::memory_order_relaxed); }

// Formats into a fixed buffer, so a message is cut at 2047 characters. The text is then passed on
// as an argument of "%s", which keeps percent signs in names from being read as formats.
void debug(const char *fmt, ...) noexcept {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    xmlGenericError(xmlGenericErrorContext, "%s", text);
}

void report(void *node, int code, const char *msg, const xmlChar *s1, const xmlChar *s2,
            const xmlChar *s3) noexcept {
    // The strings go in twice: first as the fields stored in the error record, then as arguments
    // for the message format.
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, XML_FROM_CATALOG, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(s1), asChars(s2), asChars(s3), 0, 0, msg, asChars(s1), asChars(s2),
                    asChars(s3));
}

void memoryError(const char *what) noexcept {
    ostrel2::errMemory(XML_FROM_CATALOG, what, nullptr, XML_ERR_ERROR);
}

int defaultPrefer() noexcept { return gPrefer.load(std::memory_order_relaxed); }

// Passing false keeps the current setting instead of clearing it, so an inner scope cannot lift a
// ban set by an outer one. The destructor restores what was there before.
NoNetworkScope::NoNetworkScope(bool on) noexcept : previous_(tNoNetwork) {
    if (on) tNoNetwork = true;
}
NoNetworkScope::~NoNetworkScope() { tNoNetwork = previous_; }

// Unlike the scope class this can also clear the flag, and the caller restores it with the
// returned value.
bool setNoNetwork(bool on) noexcept {
    bool previous = tNoNetwork;
    tNoNetwork = on;
    return previous;
}

// Collapses blank runs and trims both ends, so " A  B " becomes "A B". NULL means that the input
// is already normal, but also that memory ran out; callers then go on with the original string. A
// non-NULL result is theirs to free.
xmlChar *normalizePubid(const xmlChar *pubID) noexcept {
    if (pubID == nullptr) return nullptr;
    bool ok = true;
    const xmlChar *p = pubID;
    if (*p == ' ') ok = false;
    for (; ok && *p != 0; p++) {
        if (*p == '\t' || *p == '\n' || *p == '\r') ok = false;
        else if (*p == ' ' && (p[1] == ' ' || p[1] == 0)) ok = false;
    }
    if (ok) return nullptr;
    // The result is never longer than the input, so a duplicate is a large enough buffer to write
    // into.
    auto *out = xmlStrdup(pubID);
    if (out == nullptr) return nullptr;
    xmlChar *w = out;
    bool white = false;
    for (p = pubID; *p != 0; p++) {
        if (isBlank(*p)) {
            // A blank is only noted here and written before the next visible character. Leading
            // blanks are therefore not noted, and trailing ones are not written.
            if (w != out) white = true;
            continue;
        }
        if (white) *w++ = ' ';
        white = false;
        *w++ = *p;
    }
    *w = 0;
    return out;
}

// Copies the strings, so the caller keeps its own. Public identifiers are stored normalized,
// because lookups compare them after the same normalization. Without a URL, the value serves as
// the URL too.
xmlCatalogEntry *newEntry(int type, const xmlChar *name, const xmlChar *value,
                          const xmlChar *URL, int prefer, xmlCatalogEntry *group) noexcept {
    xmlChar *normid = nullptr;
    if (type == XML_CATA_PUBLIC || type == XML_CATA_DELEGATE_PUBLIC) {
        normid = normalizePubid(name);
        // An identifier made of blanks alone normalizes to nothing and is stored as no name.
        if (normid != nullptr) name = *normid != 0 ? normid : nullptr;
    }
    auto *ret = static_cast<xmlCatalogEntry *>(xmlMalloc(sizeof(xmlCatalogEntry)));
    if (ret == nullptr) {
        xmlFree(normid);
        memoryError("allocating catalog entry");
        return nullptr;
    }
    std::memset(ret, 0, sizeof *ret);
    ret->type = type;
    ret->prefer = prefer;
    ret->group = group;
    bool failed = false;
    // The record was zeroed, so after a failed copy freeEntry can release whatever was already
    // duplicated.
    if (name != nullptr) failed |= (ret->name = xmlStrdup(name)) == nullptr;
    if (value != nullptr) failed |= (ret->value = xmlStrdup(value)) == nullptr;
    if (URL == nullptr) URL = value;
    if (URL != nullptr) failed |= (ret->URL = xmlStrdup(URL)) == nullptr;
    xmlFree(normid);
    if (failed) {
        freeEntry(ret);
        memoryError("allocating catalog entry");
        return nullptr;
    }
    return ret;
}

// A dealloc of 1 marks a head owned by the loaded-file table, which this leaves untouched.
// Children are not followed; their release is up to the caller.
void freeEntry(xmlCatalogEntry *entry) noexcept {
    if (entry == nullptr || entry->dealloc == 1) return;
    if (debugLevel() != 0) {
        if (entry->name != nullptr)
            debug("Free catalog entry %s\n", asChars(entry->name));
        else
            debug("Free catalog entry\n");
    }
    xmlFree(entry->name);
    xmlFree(entry->value);
    xmlFree(entry->URL);
    xmlFree(entry);
}

void freeSGMLEntry(void *payload, const xmlChar *) noexcept {
    freeEntry(static_cast<xmlCatalogEntry *>(payload));
}

// An SGML catalog keeps its entries in a hash table, made at once. An XML catalog starts with an
// empty list, and the sgml field stays NULL.
xmlCatalog *create(int type, int prefer) noexcept {
    auto *ret = static_cast<xmlCatalog *>(xmlMalloc(sizeof(xmlCatalog)));
    if (ret == nullptr) {
        memoryError("allocating catalog");
        return nullptr;
    }
    std::memset(ret, 0, sizeof *ret);
    ret->type = type;
    ret->prefer = prefer;
    if (type == XML_SGML_CATALOG_TYPE) {
        ret->sgml = xmlHashCreate(10);
        if (ret->sgml == nullptr) {
            xmlFree(ret);
            memoryError("allocating catalog");
            return nullptr;
        }
    }
    return ret;
}

// Returns the whole file with a terminating zero, for the caller to free, or NULL when it is
// missing, not a regular file or unreadable.
xmlChar *readFile(const char *filename) noexcept {
    if (filename == nullptr) return nullptr;
    const char *path = io::localPath(filename);
    struct stat st;
    // Tested before opening, since opening a FIFO that has no writer would block.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Asked again on the open descriptor, because the name may refer to another file by now. The
    // bound keeps the size + 10 below from wrapping.
    if (fstat(fd, &st) != 0 || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > SIZE_MAX - 11) {
        close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    auto *content = static_cast<xmlChar *>(xmlMallocAtomic(size + 10));
    if (content == nullptr) {
        close(fd);
        memoryError("allocating catalog data");
        return nullptr;
    }
    size_t got = 0;
    // A read may deliver less than requested or be interrupted, so it is repeated. If the file
    // shrank meanwhile, the loop ends early and the shorter content is kept.
    while (got < size) {
        ssize_t n = read(fd, content + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            xmlFree(content);
            return nullptr;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    content[got] = 0;
    return content;
}

namespace {

// ---- reading XML catalog files ---------------------------------------------

struct ElementRule {
    const char *element;
    int type;
    const char *key;     // NULL: no key attribute
    const char *target;  // NULL: xml:base (groups)
};

// The table serves both directions: readEntries searches it by element name, dumpEntries by type.
// A row added here is therefore both read and written.
constexpr ElementRule kRules[] = {
    {"public", XML_CATA_PUBLIC, "publicId", "uri"},
    {"system", XML_CATA_SYSTEM, "systemId", "uri"},
    {"rewriteSystem", XML_CATA_REWRITE_SYSTEM, "systemIdStartString", "rewritePrefix"},
    {"delegatePublic", XML_CATA_DELEGATE_PUBLIC, "publicIdStartString", "catalog"},
    {"delegateSystem", XML_CATA_DELEGATE_SYSTEM, "systemIdStartString", "catalog"},
    {"uri", XML_CATA_URI, "name", "uri"},
    {"rewriteURI", XML_CATA_REWRITE_URI, "uriStartString", "rewritePrefix"},
    {"delegateURI", XML_CATA_DELEGATE_URI, "uriStartString", "catalog"},
    {"nextCatalog", XML_CATA_NEXT_CATALOG, nullptr, "catalog"},
};

const ElementRule *ruleForType(int type) {
    for (const ElementRule &r : kRules)
        if (r.type == type) return &r;
    return nullptr;
}

bool inCatalogNamespace(const xmlNode *node) {
    return node->ns != nullptr && xmlStrEqual(node->ns->href, XML_CATALOGS_NAMESPACE);
}

// An unknown value is reported and the inherited preference stays in force, so the surrounding
// entries are still read.
int preferValue(const xmlChar *prop, const xmlNode *node, int current) {
    if (xmlStrEqual(prop, asXml("system"))) return XML_CATA_PREFER_SYSTEM;
    if (xmlStrEqual(prop, asXml("public"))) return XML_CATA_PREFER_PUBLIC;
    report(const_cast<xmlNode *>(node), XML_CATALOG_PREFER_VALUE,
           "Invalid value for prefer: '%s'\n", prop, nullptr, nullptr);
    return current;
}

// Keeps the target twice: as written in value and resolved in URL. With base "/cat/main.xml" and
// uri "dtd/a.dtd", value stays "dtd/a.dtd" and URL becomes "/cat/dtd/a.dtd". A missing attribute
// is reported and costs this one entry, not the file.
xmlCatalogEntry *readEntry(xmlNode *node, const ElementRule &rule, int prefer,
                           xmlCatalogEntry *group) {
    xmlChar *name = nullptr;
    if (rule.key != nullptr) {
        name = xmlGetProp(node, asXml(rule.key));
        if (name == nullptr) {
            report(node, XML_CATALOG_MISSING_ATTR, "%s entry lacks '%s'\n", asXml(rule.element),
                   asXml(rule.key), nullptr);
            return nullptr;
        }
    }
    xmlChar *target = xmlGetProp(node, asXml(rule.target));
    if (target == nullptr) {
        report(node, XML_CATALOG_MISSING_ATTR, "%s entry lacks '%s'\n", asXml(rule.element),
               asXml(rule.target), nullptr);
        xmlFree(name);
        return nullptr;
    }
    // The base takes in xml:base attributes on enclosing elements, so entries inside a group
    // resolve against the group's base.
    xmlChar *base = xmlNodeGetBase(node->doc, node);
    xmlChar *url = xmlBuildURI(target, base);
    xmlCatalogEntry *entry = nullptr;
    if (url == nullptr) {
        report(node, XML_CATALOG_ENTRY_BROKEN, "%s entry '%s' broken ?: %s\n", asXml(rule.element),
               name != nullptr ? name : target, target);
    } else {
        if (debugLevel() > 1) {
            if (name != nullptr)
                debug("Found %s: '%s' '%s'\n", rule.element, asChars(name), asChars(url));
            else
                debug("Found %s: '%s'\n", rule.element, asChars(url));
        }
        entry = newEntry(rule.type, name, target, url, prefer, group);
    }
    xmlFree(url);
    xmlFree(base);
    xmlFree(target);
    xmlFree(name);
    return entry;
}

// Flattens the tree: a group's own entry comes first, then its members follow in the same list
// with a pointer back to it. Lookups can then scan one list, and dumpEntries rebuilds the nesting
// from the pointers.
void readEntries(xmlNode *cur, int prefer, xmlCatalogEntry *group, xmlCatalogEntry **list) {
    for (; cur != nullptr; cur = cur->next) {
        if (cur->type != XML_ELEMENT_NODE || !inCatalogNamespace(cur)) continue;
        if (xmlStrEqual(cur->name, asXml("group"))) {
            int groupPrefer = prefer;
            if (xmlChar *prop = xmlGetProp(cur, asXml("prefer"))) {
                groupPrefer = preferValue(prop, cur, prefer);
                xmlFree(prop);
            }
            xmlChar *id = xmlGetProp(cur, asXml("id"));
            xmlChar *base = xmlGetNsProp(cur, asXml("base"), XML_XML_NAMESPACE);
            xmlCatalogEntry *entry = newEntry(XML_CATA_GROUP, id, base, nullptr, groupPrefer, group);
            xmlFree(id);
            xmlFree(base);
            // Without the group's record its members have nothing to point to, so the whole group
            // is skipped.
            if (entry == nullptr) continue;
            appendEntry(list, entry);
            readEntries(cur->children, groupPrefer, entry, list);
            continue;
        }
        for (const ElementRule &rule : kRules) {
            if (!xmlStrEqual(cur->name, asXml(rule.element))) continue;
            if (xmlCatalogEntry *entry = readEntry(cur, rule, prefer, group))
                appendEntry(list, entry);
            break;
        }
    }
}

// Parses the file into a new catalog-type head whose children are its
// entries, or NULL.
xmlCatalogEntry *parseXMLFile(int prefer, const xmlChar *filename) {
    if (debugLevel() != 0)
        debug("%d Parsing catalog %s\n", platform::threadId(), asChars(filename));
    xmlDoc *doc = xmlParseCatalogFile(asChars(filename));
    if (doc == nullptr) {
        if (debugLevel() != 0) debug("Failed to parse catalog %s\n", asChars(filename));
        return nullptr;
    }
    xmlNode *root = xmlDocGetRootElement(doc);
    if (root == nullptr || !xmlStrEqual(root->name, asXml("catalog")) || !inCatalogNamespace(root)) {
        // A document without a root has no element to blame, so the report is attached to the
        // document node.
        report(root != nullptr ? root : reinterpret_cast<xmlNode *>(doc),
               XML_CATALOG_NOT_CATALOG, "File %s is not an XML Catalog\n", filename, nullptr,
               nullptr);
        xmlFreeDoc(doc);
        return nullptr;
    }
    xmlCatalogEntry *head = newEntry(XML_CATA_CATALOG, nullptr, filename, nullptr, prefer, nullptr);
    if (head == nullptr) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    // Read after the head was made, so the head keeps the caller's preference while the entries
    // below take the one declared by the file.
    if (xmlChar *prop = xmlGetProp(root, asXml("prefer"))) {
        prefer = preferValue(prop, root, prefer);
        xmlFree(prop);
    }
    readEntries(root->children, prefer, nullptr, &head->children);
    xmlFreeDoc(doc);
    return head;
}

// Loads the file behind a catalog, next-catalog or delegate entry (0 or -1).
int loadEntryFile(xmlCatalogEntry *entry) {
    // Fills in an entry's children on first use, from the shared table when the file was read
    // before and by parsing it otherwise. The children are published last, since lookups treat a
    // non-NULL pointer as loaded.
    if (entry == nullptr || entry->URL == nullptr) return -1;
    initData();
    // Held across parsing, so threads that want the same file wait and then find it loaded by the
    // test below instead of parsing it again.
    RLock lock;
    if (loadChildren(entry) != nullptr) return 0;
    if (gFiles != nullptr) {
        auto *head = static_cast<xmlCatalogEntry *>(xmlHashLookup(gFiles, entry->URL));
        if (head != nullptr) {
            if (debugLevel() != 0) debug("Found %s in file hash\n", asChars(entry->URL));
            entry->dealloc = 0;
            // A catalog entry receives the file's entries themselves. A next-catalog or delegate
            // entry receives the file's head instead, because resolveInList expects a list of
            // catalog entries and opens their children in turn.
            publishChildren(entry, typeOf(entry) == XML_CATA_CATALOG ? head->children : head);
            return 0;
        }
    }
    if (debugLevel() != 0) debug("%s not found in file hash\n", asChars(entry->URL));
    if (typeOf(entry) == XML_CATA_BROKEN_CATALOG) return -1;  // never retried
    if (tNoNetwork && isNetworkName(entry->URL)) {
        // Refused for this lookup only: the entry is not marked broken.
        io::ioError(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT, asChars(entry->URL));
        return -1;
    }
    xmlCatalogEntry *head = parseXMLFile(entry->prefer, entry->URL);
    if (head == nullptr) {
        // The new type matches none of the searches, so later lookups pass over this entry without
        // touching the file again.
        setType(entry, XML_CATA_BROKEN_CATALOG);
        return -1;
    }
    if (gFiles == nullptr) gFiles = xmlHashCreate(10);
    if (gFiles == nullptr || xmlHashAddEntry(gFiles, entry->URL, head) != 0) {
        // Without the table nothing could own the list: give it up for this
        // lookup, without marking the file broken.
        memoryError("allocating catalog");
        freeFileHead(head, nullptr);
        return -1;
    }
    // Set once the table owns the head; from here on freeEntry ignores it until freeFileHead
    // clears the mark.
    head->dealloc = 1;
    if (debugLevel() != 0) debug("%s added to file hash\n", asChars(entry->URL));
    // The children belong to the table, so xmlFreeCatalog must not find kOwnsChildren here.
    entry->dealloc = 0;
    publishChildren(entry, typeOf(entry) == XML_CATA_CATALOG ? head->children : head);
    return 0;
}

// ---- resolution --------------------------------------------------------------

// The state of one lookup: how many entry lists are open and how many were
// entered, so that a chain of catalogs naming each other ends, concurrent
// lookups share no counter, and every return restores the depth.
struct Lookup {
    // depth falls again when a list is left, while visits only grows. stopped, once set, makes
    // every remaining step of this lookup give up.
    int depth = 0;
    long visits = 0;
    bool stopped = false;
};

// Every lookup visits at most this many entry lists, so that a few catalogs
// naming each other several times each cannot make the search exponential.
constexpr long kMaxVisits = 10000;

class Nesting {
public:
    // file: the catalog whose entries are entered, named in the report.
    Nesting(Lookup &lk, const xmlChar *file) : lk_(lk) {
        if (lk.stopped) return;
        // The depth limit ends cycles; the visit limit ends searches that stay shallow but branch
        // widely.
        if (lk.depth >= kMaxDepth || ++lk.visits > kMaxVisits) {
            report(nullptr, XML_CATALOG_RECURSION, "Detected recursion in catalog %s\n", file,
                   nullptr, nullptr);
            // Later attempts return at the test above, so one lookup reports recursion at most
            // once.
            lk.stopped = true;
            return;
        }
        lk.depth++;
        entered_ = true;
    }
    ~Nesting() {
        // An object that was refused entry did not raise the depth and must not lower it.
        if (entered_) lk_.depth--;
    }
    bool entered() const { return entered_; }

private:
    Lookup &lk_;
    bool entered_ = false;
};

// The lookup is mutually recursive: this opens each catalog in a list, resolveInEntries searches
// its entries, and delegates and next catalogs lead back here. A result is a new string, NULL for
// no answer so far, or kBreak to end the search without one.
xmlChar *resolveInList(Lookup &lk, xmlCatalogEntry *catal, const xmlChar *pubID,
                       const xmlChar *sysID);
xmlChar *resolveURIInList(Lookup &lk, xmlCatalogEntry *catal, const xmlChar *URI);

// A missing prefix matches nothing, whereas an empty one matches any string.
bool hasPrefix(const xmlChar *s, const xmlChar *prefix) {
    return prefix != nullptr && xmlStrncmp(s, prefix, xmlStrlen(prefix)) == 0;
}

// Delegate catalogs already tried in one list.
struct Tried {
    // Borrows the entries' URL strings. When the array is full, further URLs are still reported as
    // new but not remembered.
    const xmlChar *urls[kMaxDepth];
    int count = 0;
    bool seen(const xmlChar *url) {
        for (int i = 0; i < count; i++)
            if (xmlStrEqual(urls[i], url)) return true;
        if (count < kMaxDepth) urls[count++] = url;
        return false;
    }
};

// NULL means that the file could not be loaded or that it has no entries; callers handle both by
// moving on.
xmlCatalogEntry *childrenOf(xmlCatalogEntry *e) {
    xmlCatalogEntry *c = loadChildren(e);
    if (c == nullptr) {
        loadEntryFile(e);
        c = loadChildren(e);
    }
    return c;
}

// Swaps the matched prefix for the rule's URL: with name "old/" and URL "new/", "old/x.dtd"
// becomes "new/x.dtd". The rule must have matched already, since the name's length is skipped
// without a test.
xmlChar *rewrite(const xmlCatalogEntry *rule, const xmlChar *id) {
    if (debugLevel() != 0) debug("Using rewriting rule %s\n", asChars(rule->name));
    return concat(rule->URL, id + xmlStrlen(rule->name));
}

// What one pass over an entry list found for an identifier: the entry
// naming it whole, the rewrite entry with the longest matching prefix, and
// how many delegate and next-catalog entries may take it further.
struct Scan {
    xmlCatalogEntry *exact = nullptr;
    const xmlCatalogEntry *rewrite = nullptr;
    int delegates = 0;
    int nexts = 0;
};

// The pass shared by system identifiers and URIs, which differ only in the
// entry types that serve them. It stops at the first whole match.
Scan scanIdentifier(xmlCatalogEntry *list, const xmlChar *id, int exactType, int rewriteType,
                    int delegateType) {
    Scan scan;
    // Starting at 0 with a strict comparison rules out empty prefixes and lets the earlier of two
    // equally long rules win.
    int bestLen = 0;
    for (xmlCatalogEntry *cur = list; cur != nullptr; cur = cur->next) {
        int t = typeOf(cur);
        if (t == exactType) {
            if (xmlStrEqual(id, cur->name)) {
                scan.exact = cur;
                return scan;
            }
        } else if (t == rewriteType) {
            int len = xmlStrlen(cur->name);
            if (len > bestLen && hasPrefix(id, cur->name)) {
                bestLen = len;
                scan.rewrite = cur;
            }
        } else if (t == delegateType) {
            // Delegates and next catalogs are merely counted here. They are followed in a second
            // walk, after the whole list has been searched for better matches.
            if (hasPrefix(id, cur->name)) scan.delegates++;
        } else if (t == XML_CATA_NEXT_CATALOG) {
            scan.nexts++;
        }
    }
    return scan;
}

// Resolves in the catalogs of the delegate entries that accept the
// identifier, each distinct catalog once; when none of them answers, the
// search ends here with the break marker.
template <class Accept, class Resolve>
xmlChar *tryDelegates(Lookup &lk, xmlCatalogEntry *list, const char *kind, Accept accept,
                      Resolve resolve) {
    // accept picks the entries and resolve searches the catalog behind each of them, which lets
    // system, public and URI lookups share the walk.
    Tried tried;
    for (xmlCatalogEntry *cur = list; cur != nullptr; cur = cur->next) {
        if (!accept(cur)) continue;
        if (tried.seen(cur->URL)) continue;
        if (debugLevel() != 0) debug("Trying %s delegate %s\n", kind, asChars(cur->URL));
        if (xmlCatalogEntry *c = childrenOf(cur)) {
            xmlChar *ret = resolve(c);
            // This includes a break marker from a nested catalog, so an exhausted delegate further
            // down ends the search at this level too.
            if (ret != nullptr) return ret;
        }
        // Hitting the recursion limit is no verdict of the delegates, so it yields NULL and not
        // the marker.
        if (lk.stopped) return nullptr;
    }
    // Returned even when the delegate files failed to load: once a delegate matches, next catalogs
    // are no longer consulted.
    return kBreak;
}

// Resolves in the children of each entry of one type (next catalogs, or the
// catalogs of a top list) in order; the first answer ends the walk.
template <class Resolve>
xmlChar *tryEach(Lookup &lk, xmlCatalogEntry *list, int type, Resolve resolve) {
    // Takes entries in list order and without the duplicate check of tryDelegates. A break marker
    // counts as an answer here and ends the walk as well.
    for (xmlCatalogEntry *cur = list; cur != nullptr; cur = cur->next) {
        if (typeOf(cur) != type) continue;
        if (xmlCatalogEntry *c = childrenOf(cur)) {
            xmlChar *ret = resolve(cur, c);
            if (ret != nullptr) return ret;
        }
        if (lk.stopped) break;
    }
    return nullptr;
}

// Order decides the answer: a whole system match, then the longest system rewrite, then system
// delegates, then a whole public match, public delegates, and finally next catalogs. When system
// delegates match, they decide alone and the public identifier is not tried.
xmlChar *resolveInEntries(Lookup &lk, const xmlChar *file, xmlCatalogEntry *list,
                          const xmlChar *pubID, const xmlChar *sysID) {
    Nesting nest(lk, file);
    if (!nest.entered()) return nullptr;
    int haveNext = 0;
    if (sysID != nullptr) {
        Scan scan = scanIdentifier(list, sysID, XML_CATA_SYSTEM, XML_CATA_REWRITE_SYSTEM,
                                   XML_CATA_DELEGATE_SYSTEM);
        if (const xmlCatalogEntry *e = scan.exact) {
            if (debugLevel() != 0)
                debug("Found system match %s, using %s\n", asChars(e->name), asChars(e->URL));
            return xmlStrdup(e->URL);
        }
        // The system pass has counted the next catalogs already; the public pass below counts them
        // only when there was no system identifier, so they are not counted twice.
        haveNext = scan.nexts;
        if (scan.rewrite != nullptr) return rewrite(scan.rewrite, sysID);
        if (scan.delegates != 0)
            return tryDelegates(
                lk, list, "system",
                [&](const xmlCatalogEntry *cur) {
                    return typeOf(cur) == XML_CATA_DELEGATE_SYSTEM && hasPrefix(sysID, cur->name);
                },
                [&](xmlCatalogEntry *c) { return resolveInList(lk, c, nullptr, sysID); });
    }
    if (pubID != nullptr) {
        // Public identifiers have no rewrite rules, and only delegates
        // preferring public identifiers take them.
        auto delegates = [&](const xmlCatalogEntry *cur) {
            return typeOf(cur) == XML_CATA_DELEGATE_PUBLIC &&
                   cur->prefer == XML_CATA_PREFER_PUBLIC && hasPrefix(pubID, cur->name);
        };
        int haveDelegate = 0;
        for (xmlCatalogEntry *cur = list; cur != nullptr; cur = cur->next) {
            int t = typeOf(cur);
            // A whole match returns at once, even if a matching delegate stood earlier in the
            // list, because delegates are followed after this loop.
            if (t == XML_CATA_PUBLIC && xmlStrEqual(pubID, cur->name)) {
                if (debugLevel() != 0) debug("Found public match %s\n", asChars(cur->name));
                return xmlStrdup(cur->URL);
            }
            if (delegates(cur)) haveDelegate++;
            if (t == XML_CATA_NEXT_CATALOG && sysID == nullptr) haveNext++;
        }
        if (haveDelegate != 0)
            return tryDelegates(lk, list, "public", delegates, [&](xmlCatalogEntry *c) {
                return resolveInList(lk, c, pubID, nullptr);
            });
    }
    if (haveNext == 0) return nullptr;
    // Next catalogs receive both identifiers and so go through the full order again.
    return tryEach(lk, list, XML_CATA_NEXT_CATALOG, [&](xmlCatalogEntry *, xmlCatalogEntry *c) {
        return resolveInList(lk, c, pubID, sysID);
    });
}

// Follows the system half of resolveInEntries with the URI entry types: whole match, longest
// rewrite, delegates, next catalogs.
xmlChar *resolveURIInEntries(Lookup &lk, const xmlChar *file, xmlCatalogEntry *list,
                             const xmlChar *URI) {
    Nesting nest(lk, file);
    if (!nest.entered()) return nullptr;
    Scan scan =
        scanIdentifier(list, URI, XML_CATA_URI, XML_CATA_REWRITE_URI, XML_CATA_DELEGATE_URI);
    if (const xmlCatalogEntry *e = scan.exact) {
        if (debugLevel() != 0) debug("Found URI match %s\n", asChars(e->name));
        return xmlStrdup(e->URL);
    }
    if (scan.rewrite != nullptr) return rewrite(scan.rewrite, URI);
    if (scan.delegates != 0)
        // Only delegate-URI entries are counted, but delegate-system entries
        // are walked as well.
        return tryDelegates(
            lk, list, "URI",
            [&](const xmlCatalogEntry *cur) {
                int t = typeOf(cur);
                return (t == XML_CATA_DELEGATE_SYSTEM || t == XML_CATA_DELEGATE_URI) &&
                       hasPrefix(URI, cur->name);
            },
            [&](xmlCatalogEntry *c) { return resolveURIInList(lk, c, URI); });
    if (scan.nexts == 0) return nullptr;
    return tryEach(lk, list, XML_CATA_NEXT_CATALOG, [&](xmlCatalogEntry *, xmlCatalogEntry *c) {
        return resolveURIInList(lk, c, URI);
    });
}

constexpr const char kURNPrefix[] = "urn:publicid:";
// Must equal the length of kURNPrefix; unwrapURN uses it to skip the prefix.
constexpr int kURNPrefixLen = 13;
// One step writes at most two characters after the length test, so the index ends at 1998 at most,
// inside the buffer of 2004. Longer identifiers are cut.
constexpr size_t kMaxUnwrapped = 1996;

bool isURN(const xmlChar *s) { return s != nullptr && xmlStrncmp(s, asXml(kURNPrefix), kURNPrefixLen) == 0; }

// Turns the URN form back into a public identifier: "urn:publicid:-:X:DTD+Y%2B;Z" gives "-//X//DTD
// Y+::Z". NULL means that the input was no such URN or that memory ran out.
xmlChar *unwrapURN(const xmlChar *urn) {
    if (!isURN(urn)) return nullptr;
    xmlChar result[kMaxUnwrapped + 8];
    size_t i = 0;
    const xmlChar *p = urn + kURNPrefixLen;
    while (*p != 0 && i <= kMaxUnwrapped) {
        if (*p == '+') {
            result[i++] = ' ';
            p++;
        } else if (*p == ':') {
            result[i++] = '/';
            result[i++] = '/';
            p++;
        } else if (*p == ';') {
            result[i++] = ':';
            result[i++] = ':';
            p++;
        } else if (*p == '%') {
            static constexpr struct {
                char a, b, out;
            } kEscapes[] = {{'2', 'B', '+'}, {'3', 'A', ':'}, {'2', 'F', '/'}, {'3', 'B', ';'},
                            {'2', '7', '\''}, {'3', 'F', '?'}, {'2', '3', '#'}, {'2', '5', '%'}};
            char out = 0;
            // p[2] is read only after p[1] has matched, so a percent sign at the very end does not
            // lead past the terminator. Sequences not in the table keep their percent sign as it
            // is.
            for (const auto &e : kEscapes)
                if (p[1] == e.a && p[1] != 0 && p[2] == e.b) out = e.out;
            if (out != 0) {
                result[i++] = static_cast<xmlChar>(out);
                p += 3;
            } else {
                result[i++] = *p++;
            }
        } else {
            result[i++] = *p++;
        }
    }
    result[i] = 0;
    return xmlStrdup(result);
}

// Says what an urn:publicid: identifier unwrapped to; kind names the
// identifier ("Public ", "System ", or nothing for a URI).
void debugURN(const char *kind, const xmlChar *urn, const xmlChar *unwrapped) {
    if (debugLevel() == 0) return;
    if (unwrapped == nullptr)
        debug("%sURN ID %s expanded to NULL\n", kind, asChars(urn));
    else
        debug("%sURN ID expanded to %s\n", kind, asChars(unwrapped));
}

// Expects a list of catalog entries, as in a top list or behind a delegate. Normalizes the public
// identifier and unwraps URNs first, calling itself with the plain form, and then searches each
// catalog in turn.
xmlChar *resolveInList(Lookup &lk, xmlCatalogEntry *catal, const xmlChar *pubID,
                       const xmlChar *sysID) {
    if (catal == nullptr || (pubID == nullptr && sysID == nullptr) || lk.stopped) return nullptr;
    xmlChar *normid = normalizePubid(pubID);
    // pubID now points into normid, which must therefore live until the search is over.
    if (normid != nullptr) pubID = *normid != 0 ? normid : nullptr;
    xmlChar *ret = nullptr;
    if (isURN(pubID)) {
        xmlChar *urnID = unwrapURN(pubID);
        debugURN("Public ", pubID, urnID);
        ret = urnID != nullptr ? resolveInList(lk, catal, urnID, sysID) : nullptr;
        xmlFree(urnID);
    } else if (isURN(sysID)) {
        // An unwrapped system identifier really is a public one. Without a public identifier it
        // takes that place, and when both are equal the system one is dropped. When they differ,
        // the given public identifier stays and the unwrapped form is passed as the system one.
        xmlChar *urnID = unwrapURN(sysID);
        debugURN("System ", sysID, urnID);
        if (urnID == nullptr)
            ret = nullptr;
        else if (pubID == nullptr)
            ret = resolveInList(lk, catal, urnID, nullptr);
        else if (xmlStrEqual(pubID, urnID))
            ret = resolveInList(lk, catal, pubID, nullptr);
        else
            ret = resolveInList(lk, catal, pubID, urnID);
        xmlFree(urnID);
    } else if (pubID != nullptr || sysID != nullptr) {
        // Entries marked as broken have another type and are skipped here.
        ret = tryEach(lk, catal, XML_CATA_CATALOG, [&](xmlCatalogEntry *cur, xmlCatalogEntry *c) {
            return resolveInEntries(lk, cur->URL, c, pubID, sysID);
        });
    }
    xmlFree(normid);
    return ret;
}

xmlChar *resolveURIInList(Lookup &lk, xmlCatalogEntry *catal, const xmlChar *URI) {
    if (catal == nullptr || URI == nullptr || lk.stopped) return nullptr;
    // A URN carries a public identifier, so the search switches to the public entries and does not
    // look at URI entries.
    if (isURN(URI)) {
        xmlChar *urnID = unwrapURN(URI);
        debugURN("", URI, urnID);
        xmlChar *ret = urnID != nullptr ? resolveInList(lk, catal, urnID, nullptr) : nullptr;
        xmlFree(urnID);
        return ret;
    }
    return tryEach(lk, catal, XML_CATA_CATALOG, [&](xmlCatalogEntry *cur, xmlCatalogEntry *c) {
        return resolveURIInEntries(lk, cur->URL, c, URI);
    });
}

// The break marker matters only inside the search; to callers it is the same as no match.
xmlChar *publicResult(xmlChar *ret) { return ret == kBreak ? nullptr : ret; }

xmlChar *resolveList(xmlCatalogEntry *list, const xmlChar *pubID, const xmlChar *sysID) {
    // A fresh state per call, so the limits of one lookup do not carry over to the next.
    Lookup lk;
    return publicResult(resolveInList(lk, list, pubID, sysID));
}

xmlChar *resolveURIList(xmlCatalogEntry *list, const xmlChar *URI) {
    Lookup lk;
    return publicResult(resolveURIInList(lk, list, URI));
}

// ---- the XML dump --------------------------------------------------------------

void dumpEntries(xmlCatalogEntry *list, xmlNode *parent, xmlDoc *doc, xmlNs *ns,
                 const xmlCatalogEntry *group) {
    xmlCatalogEntry *cur = list;
    // A top list starts with the file's entry, so its children are dumped. This does not load
    // them; xmlACatalogDump has done so for the first entry.
    if (cur != nullptr && (cur->type == XML_CATA_CATALOG || cur->type == XML_CATA_BROKEN_CATALOG))
        cur = loadChildren(cur);
    for (; cur != nullptr; cur = cur->next) {
        // Each call writes the members of one group, NULL being the top level, and skips the
        // others. That undoes the flattening done by readEntries.
        if (cur->group != group) continue;
        xmlNode *node = nullptr;
        switch (cur->type) {
        // Removed entries stay linked in memory but leave no trace in the output.
        case XML_CATA_REMOVED:
        case XML_CATA_NONE:
        case XML_CATA_CATALOG:
        case XML_CATA_BROKEN_CATALOG:
            break;
        case XML_CATA_GROUP:
            node = xmlNewDocNode(doc, ns, asXml("group"), nullptr);
            if (node == nullptr) break;
            if (cur->name != nullptr) xmlSetProp(node, asXml("id"), cur->name);
            if (cur->value != nullptr) {
                xmlNs *xns = xmlSearchNsByHref(doc, node, XML_XML_NAMESPACE);
                if (xns != nullptr) xmlSetNsProp(node, xns, asXml("base"), cur->value);
            }
            if (cur->prefer == XML_CATA_PREFER_PUBLIC)
                xmlSetProp(node, asXml("prefer"), asXml("public"));
            else if (cur->prefer == XML_CATA_PREFER_SYSTEM)
                xmlSetProp(node, asXml("prefer"), asXml("system"));
            // Starting behind the group suffices, because its members come later in the same list.
            dumpEntries(cur->next, node, doc, ns, cur);
            break;
        default:
            if (const ElementRule *rule = ruleForType(cur->type)) {
                node = xmlNewDocNode(doc, ns, asXml(rule->element), nullptr);
                if (node == nullptr) break;
                if (rule->key != nullptr) xmlSetProp(node, asXml(rule->key), cur->name);
                // Writes the target as it was given and not the resolved URL, so relative
                // references stay relative.
                xmlSetProp(node, asXml(rule->target), cur->value);
            }
            break;
        }
        if (node != nullptr) xmlAddChild(parent, node);
    }
}

void dumpXML(xmlCatalogEntry *catal, FILE *out) {
    xmlDoc *doc = xmlNewDoc(nullptr);
    if (doc == nullptr) return;
    xmlDtd *dtd = xmlCreateIntSubset(doc, asXml("catalog"),
                                     asXml("-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN"),
                                     asXml("http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd"));
    (void)dtd;
    // Created without an owner, because the root that will carry it does not exist yet. Until it
    // is hung on the root, it has to be freed by hand on failure.
    xmlNs *ns = xmlNewNs(nullptr, XML_CATALOGS_NAMESPACE, nullptr);
    if (ns == nullptr) {
        xmlFreeDoc(doc);
        return;
    }
    xmlNode *root = xmlNewDocNode(doc, ns, asXml("catalog"), nullptr);
    if (root == nullptr) {
        xmlFreeNs(ns);
        xmlFreeDoc(doc);
        return;
    }
    root->nsDef = ns;
    xmlAddChild(reinterpret_cast<xmlNode *>(doc), root);
    dumpEntries(catal, root, doc, ns, nullptr);
    xmlOutputBuffer *buf = xmlOutputBufferCreateFile(out, nullptr);
    // Saving also closes the output buffer, so there is no separate close.
    if (buf != nullptr) xmlSaveFormatFileTo(buf, doc, nullptr, 1);
    xmlFreeDoc(doc);
}

void initialize();

xmlCatalog *defaultCatalog() { return gDefault.load(std::memory_order_acquire); }

// Needed before the default catalog is read. Once things are settled it costs a single atomic load
// and no lock.
void ensureSettled() {
    if (gSettled.load(std::memory_order_acquire) == 0) initialize();
}

void initialize() {
    if (gSettled.load(std::memory_order_acquire) != 0) return;
    initData();
    RLock lock;
    if (std::getenv("XML_DEBUG_CATALOG") != nullptr) gDebug = 1;
    // The environment is read only if no earlier call has chosen the default catalog; an explicit
    // load or add takes its place.
    if (!gDecided && defaultCatalog() == nullptr) {
        gDecided = true;
        const char *paths = std::getenv("XML_CATALOG_FILES");
        if (paths == nullptr) paths = OSTREL2_DEFAULT_CATALOG;
        xmlCatalog *catal = create(XML_XML_CATALOG_TYPE, defaultPrefer());
        if (catal != nullptr) {
            const char *cur = paths;
            // The names are separated by blanks, and each becomes an unloaded entry. The files are
            // opened when a lookup first reaches them, so a missing file costs nothing here. A
            // blank value gives a default catalog without entries.
            while (*cur != 0) {
                while (isBlank(static_cast<xmlChar>(*cur))) cur++;
                if (*cur == 0) break;
                const char *start = cur;
                while (*cur != 0 && !isBlank(static_cast<xmlChar>(*cur))) cur++;
                xmlChar *path = xmlStrndup(asXml(start), static_cast<int>(cur - start));
                if (path == nullptr) {
                    memoryError("allocating catalog");
                    break;
                }
                xmlCatalogEntry *entry =
                    newEntry(XML_CATA_CATALOG, nullptr, path, nullptr, defaultPrefer(), nullptr);
                xmlFree(path);
                if (entry != nullptr) appendEntry(&catal->xml, entry);
            }
            // Stored after all entries are linked, because other threads may use the catalog from
            // this point on.
            gDefault.store(catal, std::memory_order_release);
        }
    }
    gDecided = true;
    // Set even if no catalog could be made, so the attempt is not repeated before a cleanup.
    gSettled.store(1, std::memory_order_release);
}

int addToXML(xmlCatalog *catal, const xmlChar *type, const xmlChar *orig,
             const xmlChar *replace) {
    // Additions go into the first file of the catalog. Without such an entry there is no place for
    // them and the call fails.
    xmlCatalogEntry *top = catal->xml;
    if (top == nullptr || (top->type != XML_CATA_CATALOG && top->type != XML_CATA_BROKEN_CATALOG))
        return -1;
    static constexpr struct {
        const char *name;
        int type;
    } kTypes[] = {{"system", XML_CATA_SYSTEM},
                  {"public", XML_CATA_PUBLIC},
                  {"rewriteSystem", XML_CATA_REWRITE_SYSTEM},
                  {"delegatePublic", XML_CATA_DELEGATE_PUBLIC},
                  {"delegateSystem", XML_CATA_DELEGATE_SYSTEM},
                  {"uri", XML_CATA_URI},
                  {"rewriteURI", XML_CATA_REWRITE_URI},
                  {"delegateURI", XML_CATA_DELEGATE_URI},
                  {"nextCatalog", XML_CATA_NEXT_CATALOG},
                  {"catalog", XML_CATA_CATALOG}};
    int etype = XML_CATA_NONE;
    for (const auto &t : kTypes)
        if (xmlStrEqual(type, asXml(t.name))) etype = t.type;
    // The file is loaded before anything is added: once children exist, loadEntryFile takes the
    // entry as loaded and would not read the file's own entries any more.
    if (loadChildren(top) == nullptr) loadEntryFile(top);
    if (etype == XML_CATA_NONE) {
        if (debugLevel() != 0) debug("Failed to add unknown element %s to catalog\n", asChars(type));
        return -1;
    }
    xmlCatalogEntry *children = loadChildren(top);
    if (orig != nullptr) {
        for (xmlCatalogEntry *cur = children; cur != nullptr; cur = cur->next) {
            if (cur->type != etype || !xmlStrEqual(orig, cur->name)) continue;
            if (debugLevel() != 0) debug("Updating element %s to catalog\n", asChars(type));
            // Both copies are made before the old strings go, so running out of memory leaves the
            // entry unchanged. The replacement also serves as the URL, without being resolved
            // against a base.
            xmlChar *value = replace != nullptr ? xmlStrdup(replace) : nullptr;
            xmlChar *url = replace != nullptr ? xmlStrdup(replace) : nullptr;
            if (replace != nullptr && (value == nullptr || url == nullptr)) {
                xmlFree(value);
                xmlFree(url);
                memoryError("allocating catalog entry");
                return -1;
            }
            xmlFree(cur->value);
            xmlFree(cur->URL);
            cur->value = value;
            cur->URL = url;
            return 0;
        }
    }
    if (debugLevel() != 0) debug("Adding element %s to catalog\n", asChars(type));
    xmlCatalogEntry *entry = newEntry(etype, orig, replace, nullptr, top->prefer, nullptr);
    if (entry == nullptr) return -1;
    if (children == nullptr) {
        // If the file was broken, lookups were skipping this entry; with a child to offer it has
        // to be searched again.
        setType(top, XML_CATA_CATALOG);
        xmlCatalogEntry *head = nullptr;
        // Decides who owns the new list. If the file is in the table but had no entries, the list
        // joins the table's head; otherwise the top entry is marked so that xmlFreeCatalog frees
        // it.
        if (gFiles != nullptr && top->URL != nullptr)
            head = static_cast<xmlCatalogEntry *>(xmlHashLookup(gFiles, top->URL));
        if (head != nullptr)
            head->children = entry;  // the table's list, freed with it
        else
            top->dealloc = kOwnsChildren;
        publishChildren(top, entry);
    } else {
        // If the file came from the table, this list is shared, so the addition shows in other
        // catalogs that use the same file.
        appendEntry(&top->children, entry);
    }
    return 0;
}

// Copies a result into a module buffer of 1000 bytes.
const xmlChar *intoBuffer(xmlChar *buffer, xmlChar *ret) {
    // Takes over ret and frees it. At most 998 bytes are kept, plus the terminator, so longer
    // results arrive cut.
    size_t len = std::strlen(asChars(ret));
    if (len > 998) len = 998;
    std::memcpy(buffer, ret, len);
    buffer[len] = 0;
    xmlFree(ret);
    return buffer;
}

}  // namespace

}  // namespace ostrel2::catalog

using namespace ostrel2::catalog;

extern "C" {

// ---- records -------------------------------------------------------------------

void xmlFreeCatalog(xmlCatalog *catal) {
    // Frees the catalog's own entries. Lists read from files stay in the loaded-file table for
    // other catalogs; the exception is a list marked kOwnsChildren, built by additions without a
    // file in the table.
    if (catal == nullptr) return;
    xmlCatalogEntry *cur = catal->xml;
    while (cur != nullptr) {
        xmlCatalogEntry *next = cur->next;
        if (cur->dealloc == kOwnsChildren) {
            freeList(cur->children);
            cur->children = nullptr;
        }
        freeEntry(cur);
        cur = next;
    }
    if (catal->sgml != nullptr) xmlHashFree(catal->sgml, freeSGMLEntry);
    xmlFree(catal);
}

// Returns a document for the caller to free, or NULL if the file cannot be read or is not
// well-formed.
xmlDoc *xmlParseCatalogFile(const char *filename) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        memoryError("allocating parser context");
        return nullptr;
    }
    ctxt = ostrel2::parser::contextReading(
        ctxt, xmlParserInputBufferCreateFilename(filename, XML_CHAR_ENCODING_NONE));
    if (ctxt == nullptr) return nullptr;
    ctxt->input->filename = asChars(xmlCanonicPath(asXml(filename)));
    if (ctxt->directory == nullptr) ctxt->directory = xmlParserGetDirectory(filename);
    // Validation and loading of the external subset are off, so a catalog's own DOCTYPE does not
    // cause another fetch while the catalog is being read.
    ctxt->valid = 0;
    ctxt->validate = 0;
    ctxt->loadsubset = 0;
    ctxt->pedantic = 0;
    ctxt->dictNames = 1;
    xmlParseDocument(ctxt);
    xmlDoc *ret = ctxt->myDoc;
    if (ctxt->wellFormed == 0 && ret != nullptr) {
        xmlFreeDoc(ret);
        ret = nullptr;
    }
    // The document is detached first, so that ownership passes to the caller before the context
    // goes.
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ret;
}

xmlCatalog *xmlNewCatalog(int sgml) {
    return create(sgml != 0 ? XML_SGML_CATALOG_TYPE : XML_XML_CATALOG_TYPE, defaultPrefer());
}

// Returns 1 for empty, 0 for not empty and -1 for an unusable catalog. It looks at what is loaded
// in the first entry and loads nothing itself, so a file not read so far counts as empty.
int xmlCatalogIsEmpty(xmlCatalog *catal) {
    if (catal == nullptr) return -1;
    if (catal->type == XML_XML_CATALOG_TYPE) {
        if (catal->xml == nullptr) return 1;
        int t = typeOf(catal->xml);
        if (t != XML_CATA_CATALOG && t != XML_CATA_BROKEN_CATALOG) return -1;
        return loadChildren(catal->xml) == nullptr ? 1 : 0;
    }
    if (catal->sgml == nullptr) return 1;
    int size = xmlHashSize(catal->sgml);
    if (size < 0) return -1;
    return size == 0 ? 1 : 0;
}

// ---- lookups on a catalog ---------------------------------------------------------

xmlChar *xmlACatalogResolve(xmlCatalog *catal, const xmlChar *pubID, const xmlChar *sysID) {
    // An XML catalog weighs both identifiers together in its entries. An SGML catalog tries the
    // public one first and then the system one, and its result is copied so that the caller can
    // free it in both cases.
    if (catal == nullptr || (pubID == nullptr && sysID == nullptr)) return nullptr;
    if (debugLevel() != 0) {
        if (pubID != nullptr && sysID != nullptr)
            debug("Resolve: pubID %s sysID %s\n", asChars(pubID), asChars(sysID));
        else if (pubID != nullptr)
            debug("Resolve: pubID %s\n", asChars(pubID));
        else
            debug("Resolve: sysID %s\n", asChars(sysID));
    }
    if (catal->type == XML_XML_CATALOG_TYPE) return resolveList(catal->xml, pubID, sysID);
    const xmlChar *ret = sgmlLookupPublic(catal->sgml, pubID);
    if (ret == nullptr) ret = sgmlLookupSystem(catal->sgml, sysID);
    return ret != nullptr ? xmlStrdup(ret) : nullptr;
}

xmlChar *xmlACatalogResolveSystem(xmlCatalog *catal, const xmlChar *sysID) {
    if (catal == nullptr || sysID == nullptr) return nullptr;
    if (debugLevel() != 0) debug("Resolve sysID %s\n", asChars(sysID));
    if (catal->type == XML_XML_CATALOG_TYPE) return resolveList(catal->xml, nullptr, sysID);
    const xmlChar *ret = sgmlLookupSystem(catal->sgml, sysID);
    return ret != nullptr ? xmlStrdup(ret) : nullptr;
}

xmlChar *xmlACatalogResolvePublic(xmlCatalog *catal, const xmlChar *pubID) {
    if (catal == nullptr || pubID == nullptr) return nullptr;
    if (debugLevel() != 0) debug("Resolve pubID %s\n", asChars(pubID));
    if (catal->type == XML_XML_CATALOG_TYPE) return resolveList(catal->xml, pubID, nullptr);
    const xmlChar *ret = sgmlLookupPublic(catal->sgml, pubID);
    return ret != nullptr ? xmlStrdup(ret) : nullptr;
}

xmlChar *xmlACatalogResolveURI(xmlCatalog *catal, const xmlChar *URI) {
    if (catal == nullptr || URI == nullptr) return nullptr;
    if (debugLevel() != 0) debug("Resolve URI %s\n", asChars(URI));
    if (catal->type == XML_XML_CATALOG_TYPE) return resolveURIList(catal->xml, URI);
    // SGML catalogs have no entries for URIs, so the URI is looked up as a system identifier.
    const xmlChar *ret = sgmlLookupSystem(catal->sgml, URI);
    return ret != nullptr ? xmlStrdup(ret) : nullptr;
}

void xmlACatalogDump(xmlCatalog *catal, FILE *out) {
    if (catal == nullptr || out == nullptr) return;
    if (catal->type == XML_SGML_CATALOG_TYPE) {
        dumpSGML(catal, out);
        return;
    }
    // A catalog read lazily shows its file's entries, not an empty list.
    if (catal->xml != nullptr && typeOf(catal->xml) == XML_CATA_CATALOG &&
        loadChildren(catal->xml) == nullptr)
        loadEntryFile(catal->xml);
    dumpXML(catal->xml, out);
}

int xmlACatalogAdd(xmlCatalog *catal, const xmlChar *type, const xmlChar *orig,
                   const xmlChar *replace) {
    if (catal == nullptr) return -1;
    // SGML keywords are upper case here, while the XML types in addToXML are the element names.
    // orig is required, because it becomes the key in the table.
    if (catal->type == XML_SGML_CATALOG_TYPE) {
        static constexpr struct {
            const char *name;
            int type;
        } kKeywords[] = {{"SYSTEM", SGML_CATA_SYSTEM},     {"PUBLIC", SGML_CATA_PUBLIC},
                         {"DELEGATE", SGML_CATA_DELEGATE}, {"ENTITY", SGML_CATA_ENTITY},
                         {"DOCTYPE", SGML_CATA_DOCTYPE},   {"LINKTYPE", SGML_CATA_LINKTYPE},
                         {"NOTATION", SGML_CATA_NOTATION}, {"SGMLDECL", SGML_CATA_SGMLDECL},
                         {"DOCUMENT", SGML_CATA_DOCUMENT}, {"CATALOG", SGML_CATA_CATALOG},
                         {"BASE", SGML_CATA_BASE}};
        int etype = XML_CATA_NONE;
        for (const auto &k : kKeywords)
            if (xmlStrEqual(type, asXml(k.name))) etype = k.type;
        if (etype == XML_CATA_NONE || orig == nullptr) return -1;
        if (catal->sgml == nullptr) {
            catal->sgml = xmlHashCreate(10);
            if (catal->sgml == nullptr) {
                memoryError("allocating catalog");
                return -1;
            }
        }
        xmlCatalogEntry *entry = newEntry(etype, orig, replace, nullptr, XML_CATA_PREFER_NONE, nullptr);
        if (entry == nullptr) return -1;
        // A key that is already present makes the addition fail and the new entry is freed; the
        // XML side updates the existing entry instead.
        int res = xmlHashAddEntry(catal->sgml, orig, entry);
        if (res < 0) freeEntry(entry);
        return res < 0 ? -1 : 0;
    }
    return addToXML(catal, type, orig, replace);
}

// The results differ by kind: an SGML catalog returns 1 for a removal and -1 if the key is absent,
// while an XML catalog returns 0 even when nothing matched.
int xmlACatalogRemove(xmlCatalog *catal, const xmlChar *value) {
    if (catal == nullptr || value == nullptr) return -1;
    if (catal->type == XML_SGML_CATALOG_TYPE) {
        if (catal->sgml == nullptr) return -1;
        return xmlHashRemoveEntry(catal->sgml, value, freeSGMLEntry) == 0 ? 1 : -1;
    }
    xmlCatalogEntry *top = catal->xml;
    if (top == nullptr) return -1;
    int t = typeOf(top);
    if (t != XML_CATA_CATALOG && t != XML_CATA_BROKEN_CATALOG) return -1;
    if (loadChildren(top) == nullptr) loadEntryFile(top);
    for (xmlCatalogEntry *cur = loadChildren(top); cur != nullptr; cur = cur->next) {
        // Matches the identifier or the target as written, and goes on to the end, so all matching
        // entries are removed.
        if (!xmlStrEqual(cur->name, value) && !xmlStrEqual(cur->value, value)) continue;
        if (debugLevel() != 0)
            debug("Removing element %s from catalog\n",
                  asChars(cur->name != nullptr ? cur->name : cur->value));
        // The entry is marked and stays linked, because a lookup in another thread may be standing
        // on it. No search or dump accepts this type.
        setType(cur, XML_CATA_REMOVED);
    }
    return 0;
}

// ---- the default catalog -------------------------------------------------------------

void xmlInitializeCatalog(void) { initialize(); }

int xmlLoadCatalog(const char *filename) {
    initData();
    RLock lock;
    int ret;
    // From here on the environment list is not read, even if this load fails.
    gDecided = true;
    xmlCatalog *catal = defaultCatalog();
    // The first file loaded becomes the default catalog; later ones are appended to it.
    if (catal == nullptr) {
        catal = xmlLoadACatalog(filename);
        if (catal == nullptr) {
            ret = -1;
        } else {
            gDefault.store(catal, std::memory_order_release);
            ret = 0;
        }
    } else {
        ret = appendFile(catal, filename, nullptr);
    }
    gSettled.store(1, std::memory_order_release);
    return ret;
}

// Splits on blanks and semicolons, so "a.xml;b.xml c.xml" loads three files in that order. Each
// goes through xmlLoadCatalog, and a failure does not stop the rest.
void xmlLoadCatalogs(const char *pathss) {
    if (pathss == nullptr) return;
    const char *cur = pathss;
    while (*cur != 0) {
        while (*cur == ' ' || *cur == '\t' || *cur == '\n' || *cur == '\r') cur++;
        if (*cur == 0) break;
        const char *start = cur;
        while (*cur != 0 && *cur != ';' && *cur != ' ' && *cur != '\t' && *cur != '\n' &&
               *cur != '\r')
            cur++;
        xmlChar *path = xmlStrndup(asXml(start), static_cast<int>(cur - start));
        if (path != nullptr) {
            // Backslashes become slashes in the copy, which leaves the caller's string untouched.
            for (xmlChar *p = path; *p != 0; p++)
                if (*p == '\\') *p = '/';
            xmlLoadCatalog(asChars(path));
            xmlFree(path);
        }
        while (*cur == ';') cur++;
    }
}

// Returns the module to its state before initData, so a later call can start again and read the
// environment anew. Lookups walk entries without the lock, so none may be running in another
// thread.
void xmlCatalogCleanup(void) {
    if (gInitialized.load(std::memory_order_acquire) == 0) return;
    // Kept locally, because gLock is cleared below while this mutex is still held and has yet to
    // be freed.
    xmlRMutex *lock = gLock;
    xmlRMutexLock(lock);
    if (debugLevel() != 0) debug("Catalogs cleanup\n");
    if (xmlCatalog *catal = defaultCatalog()) {
        gDefault.store(nullptr, std::memory_order_release);
        // The catalog goes before the table: its entries merely point at the shared lists, which
        // the table then frees once each.
        xmlFreeCatalog(catal);
    }
    if (gFiles != nullptr) xmlHashFree(gFiles, freeFileHead);
    gFiles = nullptr;
    gDebug = 0;
    gDecided = false;
    gSettled.store(0, std::memory_order_release);
    gLock = nullptr;
    gInitialized.store(0, std::memory_order_release);
    xmlRMutexUnlock(lock);
    xmlFreeRMutex(lock);
}

xmlChar *xmlCatalogResolveSystem(const xmlChar *sysID) {
    // The lookups on the default catalog share this pattern: settle first, then call the variant
    // that takes a catalog, which returns NULL if there is none. They hold no lock while walking;
    // loadEntryFile takes it when a file has to be read.
    ensureSettled();
    return xmlACatalogResolveSystem(defaultCatalog(), sysID);
}

xmlChar *xmlCatalogResolvePublic(const xmlChar *pubID) {
    ensureSettled();
    return xmlACatalogResolvePublic(defaultCatalog(), pubID);
}

xmlChar *xmlCatalogResolve(const xmlChar *pubID, const xmlChar *sysID) {
    ensureSettled();
    return xmlACatalogResolve(defaultCatalog(), pubID, sysID);
}

xmlChar *xmlCatalogResolveURI(const xmlChar *URI) {
    ensureSettled();
    return xmlACatalogResolveURI(defaultCatalog(), URI);
}

void xmlCatalogDump(FILE *out) {
    if (out == nullptr) return;
    ensureSettled();
    xmlACatalogDump(defaultCatalog(), out);
}

int xmlCatalogAdd(const xmlChar *type, const xmlChar *orig, const xmlChar *replace) {
    initData();
    RLock lock;
    gDecided = true;
    int ret;
    xmlCatalog *catal = defaultCatalog();
    // Adding a "catalog" when there is no default makes one whose first file is orig, left unread
    // for now. Any other type needs an existing catalog and gives -1 without one.
    if (catal == nullptr && xmlStrEqual(type, asXml("catalog"))) {
        catal = create(XML_XML_CATALOG_TYPE, defaultPrefer());
        ret = -1;
        if (catal != nullptr) {
            catal->xml = newEntry(XML_CATA_CATALOG, nullptr, orig, nullptr, defaultPrefer(), nullptr);
            if (catal->xml == nullptr) {
                xmlFreeCatalog(catal);
            } else {
                gDefault.store(catal, std::memory_order_release);
                ret = 0;
            }
        }
    } else {
        ret = xmlACatalogAdd(catal, type, orig, replace);
    }
    gSettled.store(1, std::memory_order_release);
    return ret;
}

int xmlCatalogRemove(const xmlChar *value) {
    ensureSettled();
    // xmlACatalogRemove takes no lock of its own, so changes to the shared default are serialised
    // here.
    RLock lock;
    return xmlACatalogRemove(defaultCatalog(), value);
}

int xmlCatalogConvert(void) {
    ensureSettled();
    RLock lock;
    return xmlConvertSGMLCatalog(defaultCatalog());
}

// ---- document catalogs -----------------------------------------------------------------

void xmlCatalogFreeLocal(void *catalogs) {
    auto *cur = static_cast<xmlCatalogEntry *>(catalogs);
    while (cur != nullptr) {
        xmlCatalogEntry *next = cur->next;
        freeEntry(cur);
        cur = next;
    }
}

// Returns the head of the list, which the caller must keep, since the first addition creates it.
// On a NULL URL or a failed allocation the old list comes back unchanged. The file is not opened
// here.
void *xmlCatalogAddLocal(void *catalogs, const xmlChar *URL) {
    ensureSettled();
    if (URL == nullptr) return catalogs;
    if (debugLevel() != 0) debug("Adding document catalog %s\n", asChars(URL));
    xmlCatalogEntry *add = newEntry(XML_CATA_CATALOG, nullptr, URL, nullptr, defaultPrefer(), nullptr);
    if (add == nullptr) return catalogs;
    auto *list = static_cast<xmlCatalogEntry *>(catalogs);
    if (list == nullptr) return add;
    appendEntry(&list, add);
    return catalogs;
}

xmlChar *xmlCatalogLocalResolve(void *catalogs, const xmlChar *pubID, const xmlChar *sysID) {
    ensureSettled();
    if (pubID == nullptr && sysID == nullptr) return nullptr;
    if (debugLevel() != 0) {
        if (pubID != nullptr && sysID != nullptr)
            debug("Local Resolve: pubID %s sysID %s\n", asChars(pubID), asChars(sysID));
        else if (pubID != nullptr)
            debug("Local Resolve: pubID %s\n", asChars(pubID));
        else
            debug("Local Resolve: sysID %s\n", asChars(sysID));
    }
    if (catalogs == nullptr) return nullptr;
    // A document's list has the same shape as a catalog's top list, so the same search and limits
    // apply.
    return resolveList(static_cast<xmlCatalogEntry *>(catalogs), pubID, sysID);
}

xmlChar *xmlCatalogLocalResolveURI(void *catalogs, const xmlChar *URI) {
    ensureSettled();
    if (URI == nullptr) return nullptr;
    if (debugLevel() != 0) debug("Resolve URI %s\n", asChars(URI));
    if (catalogs == nullptr) return nullptr;
    return resolveURIList(static_cast<xmlCatalogEntry *>(catalogs), URI);
}

// ---- configuration -------------------------------------------------------------------

int xmlCatalogSetDebug(int level) {
    // Returns the old level so that it can be restored. Negative values count as 0, and levels
    // above 1 also print each entry as it is read.
    int old = gDebug.load();
    gDebug = level < 0 ? 0 : level;
    return old;
}

xmlCatalogPrefer xmlCatalogSetDefaultPrefer(xmlCatalogPrefer prefer) {
    auto old = static_cast<xmlCatalogPrefer>(gPrefer.load());
    // NONE changes nothing, so passing it is a way to read the current preference.
    if (prefer == XML_CATA_PREFER_NONE) return old;
    if (debugLevel() != 0) {
        if (prefer == XML_CATA_PREFER_PUBLIC)
            debug("Setting catalog preference to PUBLIC\n");
        else if (prefer == XML_CATA_PREFER_SYSTEM)
            debug("Setting catalog preference to SYSTEM\n");
        else
            return old;
    }
    gPrefer = prefer;
    return old;
}

void xmlCatalogSetDefaults(xmlCatalogAllow allow) {
    if (debugLevel() != 0) {
        switch (allow) {
        case XML_CATA_ALLOW_NONE: debug("Disabling catalog usage\n"); break;
        case XML_CATA_ALLOW_GLOBAL: debug("Allowing only global catalogs\n"); break;
        case XML_CATA_ALLOW_DOCUMENT: debug("Allowing only catalogs from the document\n"); break;
        case XML_CATA_ALLOW_ALL: debug("Allowing all catalogs\n"); break;
        }
    }
    // Recorded only; whoever starts a lookup has to ask for it and act on it.
    gPolicy = allow;
}

xmlCatalogAllow xmlCatalogGetDefaults(void) { return static_cast<xmlCatalogAllow>(gPolicy.load()); }

const xmlChar *xmlCatalogGetSystem(const xmlChar *sysID) {
    static std::atomic<int> warned{0};
    static xmlChar result[1000];
    ensureSettled();
    // The exchange lets exactly one caller see 0, so the warning is printed once per process even
    // with several threads.
    if (warned.exchange(1) == 0)
        xmlGenericError(xmlGenericErrorContext, "Use of deprecated xmlCatalogGetSystem() call\n");
    xmlCatalog *catal = defaultCatalog();
    if (sysID == nullptr || catal == nullptr) return nullptr;
    if (catal->xml != nullptr) {
        xmlChar *ret = resolveList(catal->xml, nullptr, sysID);
        // An XML result is copied into the static buffer and is valid until the next call that
        // fills it. The SGML result below points into the catalog instead. The caller frees
        // neither.
        if (ret != nullptr) return intoBuffer(result, ret);
    }
    return catal->sgml != nullptr ? sgmlLookupSystem(catal->sgml, sysID) : nullptr;
}

const xmlChar *xmlCatalogGetPublic(const xmlChar *pubID) {
    static std::atomic<int> warned{0};
    // Separate from the buffer of xmlCatalogGetSystem, so a system and a public result can be held
    // at the same time.
    static xmlChar result[1000];
    ensureSettled();
    if (warned.exchange(1) == 0)
        xmlGenericError(xmlGenericErrorContext, "Use of deprecated xmlCatalogGetPublic() call\n");
    xmlCatalog *catal = defaultCatalog();
    if (pubID == nullptr || catal == nullptr) return nullptr;
    if (catal->xml != nullptr) {
        xmlChar *ret = resolveList(catal->xml, pubID, nullptr);
        if (ret != nullptr) return intoBuffer(result, ret);
    }
    return catal->sgml != nullptr ? sgmlLookupPublic(catal->sgml, pubID) : nullptr;
}

}  // extern "C"
