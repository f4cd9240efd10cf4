// The string dictionary: every distinct string is stored once, in pools, and
// looking it up again returns the same pointer, so callers compare names by
// pointer. It is the parser's hottest lookup: a lookup hashes once, compares
// bytes only on equal keys and lengths, and costs no allocation in the
// common case.
#include "core/dict_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <ostrel2/memory.h>

#include "core/assert_internal.h"
#include "core/init_internal.h"
#include "core/platform.h"
#include "core/table_growth_internal.h"
#include "core/threads_internal.h"

namespace ostrel2::dict {
namespace {

// Guards every reference count and the random state below. Statically
// initialised and never destroyed: a dictionary may be freed after
// xmlCleanupParser (a document released last), and a destroyed mutex would
// no longer exclude anything.
xmlMutex gDictMutex = {PTHREAD_MUTEX_INITIALIZER};

// The random state shared by every dictionary and hash table.
unsigned int gRandomState = 0;

struct DictLock : ostrel2::threads::MutexGuard {
    DictLock() noexcept : MutexGuard(&gDictMutex) {}
};

// The bytes a lookup is about: one run of bytes, or, for a qualified name,
// prefix ":" name without ever joining them in memory. Both kinds hash and
// compare exactly as the joined text would, so a qualified lookup and a
// lookup of the joined string meet on one entry.
template <bool Qualified>
struct Text {
    const xmlChar *first;
    std::uint32_t firstLen;
    const xmlChar *second;  // the local name; used only when Qualified
    std::uint32_t secondLen;

    std::uint32_t size() const noexcept {
        if constexpr (Qualified)
            return firstLen + 1 + secondLen;
        else
            return firstLen;
    }

    xmlChar at(std::uint32_t i) const noexcept {
        if constexpr (Qualified) {
            if (i < firstLen) return first[i];
            if (i == firstLen) return ':';
            return second[i - firstLen - 1];
        } else {
            return first[i];
        }
    }

    template <class F>
    void each(F &&f) const noexcept {
        for (std::uint32_t i = 0; i < firstLen; i++) f(first[i]);
        if constexpr (Qualified) {
            f(static_cast<xmlChar>(':'));
            for (std::uint32_t i = 0; i < secondLen; i++) f(second[i]);
        }
    }

    // The caller has checked that the lengths agree.
    bool sameBytes(const xmlChar *s) const noexcept {
        if (std::memcmp(s, first, firstLen) != 0) return false;
        if constexpr (Qualified)
            return s[firstLen] == ':' && std::memcmp(s + firstLen + 1, second, secondLen) == 0;
        else
            return true;
    }

    void copyTo(xmlChar *dst) const noexcept {
        std::memcpy(dst, first, firstLen);
        if constexpr (Qualified) {
            dst[firstLen] = ':';
            std::memcpy(dst + firstLen + 1, second, secondLen);
        }
        dst[size()] = 0;
    }
};

using Plain = Text<false>;
using QName = Text<true>;

// The cheap key of a small table: reads at most 11 bytes.
template <bool Q>
std::uint32_t smallKey(const Text<Q> &t, std::uint32_t seed) noexcept {
    std::uint32_t n = t.size();
    if (n == 0) return seed;
    std::uint32_t v = (seed + t.at(0)) << 5;
    if (n > 10) {
        v += t.at(n - 1);
        n = 10;
    }
    for (std::uint32_t i = n - 1; i >= 1; i--) v += t.at(i);
    return v;
}

// The one-at-a-time hash, for tables that have grown.
template <bool Q>
std::uint32_t largeKey(const Text<Q> &t, std::uint32_t seed) noexcept {
    if (t.size() == 0) return 0;
    std::uint32_t h = seed;
    t.each([&h](xmlChar c) {
        h += c;
        h += h << 10;
        h ^= h >> 6;
    });
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

template <bool Q>
std::uint32_t keyFor(unsigned int tableSize, const Text<Q> &t, int seed) noexcept {
    auto s = static_cast<std::uint32_t>(seed);
    return tableSize == kMinSize ? smallKey(t, s) : largeKey(t, s);
}

// The bucket of a key. A table that has not grown (most of them: a
// document's names rarely fill 128 buckets) divides by a constant, which
// compiles to a mask instead of a division.
inline unsigned int bucketOf(const xmlDict *d, std::uint32_t okey) noexcept {
    return d->size == kMinSize ? okey % kMinSize : okey % d->size;
}

struct Found {
    const xmlChar *name;
    unsigned int passed;  // entries walked past on the way to the chain's end
};

template <bool Q>
Found findInChain(const xmlDict *d, std::uint32_t okey, const Text<Q> &t) noexcept {
    const Entry *e = &d->dict[bucketOf(d, okey)];
    unsigned int passed = 0;
    if (!e->valid) return {nullptr, 0};
    const std::uint32_t len = t.size();
    for (;;) {
        if (e->okey == okey && e->len == len && t.sameBytes(e->name)) return {e->name, passed};
        if (e->next == nullptr) break;
        passed++;
        e = e->next;
    }
    return {nullptr, passed};
}

// A short name in the dictionary's own table, compared byte by byte
// instead of through memcmp; NULL when not there (or too long to try).
// Whether a and b agree on their first len bytes (1 to 16), by two loads
// from each that may overlap but never pass the len bytes: no loop whose
// exit depends on the length.
inline bool sameShortBytes(const xmlChar *a, const xmlChar *b, std::uint32_t len) noexcept {
    if (len >= 8) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + len - 8, 8);
        std::memcpy(&b1, b + len - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (len >= 4) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + len - 4, 4);
        std::memcpy(&b1, b + len - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // 1 to 3 bytes: the first, the middle and the last.
    return ((a[0] ^ b[0]) | (a[len / 2] ^ b[len / 2]) | (a[len - 1] ^ b[len - 1])) == 0;
}

// A short name in the dictionary's own table, compared without memcmp;
// NULL when not there (or not short).
inline const xmlChar *findShort(const xmlDict *d, std::uint32_t okey, const xmlChar *name,
                                std::uint32_t len) noexcept {
    if (len == 0 || len > 16) return nullptr;
    const Entry *e = &d->dict[bucketOf(d, okey)];
    if (!e->valid) return nullptr;
    do {
        if (e->okey == okey && e->len == len && sameShortBytes(e->name, name, len)) return e->name;
        e = e->next;
    } while (e != nullptr);
    return nullptr;
}

// The cache of recent short names: a slot per few bits of a cheap mix of
// the name's bytes, holding the interned string whose bytes were last
// looked up there. Strings never leave a dictionary before it goes, so a
// slot is never stale; a wrong guess costs one comparison.
constexpr std::uint32_t kRecentBits = 8;
static_assert((1u << kRecentBits) == sizeof(xmlDict::recent) / sizeof(xmlDict::recent[0]),
              "one slot per value of the mix");
constexpr std::uint32_t kRecentLongest = 16;
constexpr int kRecentLenShift = 48;
constexpr std::uint64_t kRecentAddress = (std::uint64_t{1} << kRecentLenShift) - 1;

inline std::uint32_t load32(const xmlChar *p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Reads only the len bytes (1 to kRecentLongest).
inline std::uint32_t recentSlot(const xmlChar *s, std::uint32_t len) noexcept {
    std::uint32_t v;
    if (len >= 4)
        v = load32(s) ^ (load32(s + len - 4) * 0x9E3779B1u);
    else
        v = s[0] | (static_cast<std::uint32_t>(s[len / 2]) << 8) |
            (static_cast<std::uint32_t>(s[len - 1]) << 16);
    return ((v + len) * 0x85EBCA6Bu) >> (32 - kRecentBits);
}

inline const xmlChar *recentHit(const xmlDict *d, const xmlChar *name, std::uint32_t len) noexcept {
    if (len == 0 || len > kRecentLongest) return nullptr;
    const std::uint64_t w = __atomic_load_n(&d->recent[recentSlot(name, len)], __ATOMIC_RELAXED);
    const auto *stored = reinterpret_cast<const xmlChar *>(static_cast<std::uintptr_t>(w & kRecentAddress));
    if (stored == nullptr || (w >> kRecentLenShift) != len || !sameShortBytes(stored, name, len))
        return nullptr;
    return stored;
}

inline void remember(xmlDict *d, const xmlChar *stored, std::uint32_t len) noexcept {
    const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(stored));
    if (len == 0 || len > kRecentLongest || (at & ~kRecentAddress) != 0) return;
    __atomic_store_n(&d->recent[recentSlot(stored, len)],
                     at | (static_cast<std::uint64_t>(len) << kRecentLenShift), __ATOMIC_RELAXED);
}

// Looks in the dictionary, then in its parent (one level).
template <bool Q>
Found find(const xmlDict *d, std::uint32_t okey, const Text<Q> &t) noexcept {
    Found f = findInChain(d, okey, t);
    if (f.name != nullptr || d->subdict == nullptr) return f;
    const xmlDict *parent = d->subdict;
    std::uint32_t pkey = okey;
    if ((parent->size == kMinSize) != (d->size == kMinSize))
        pkey = keyFor(parent->size, t, parent->seed);
    Found g = findInChain(parent, pkey, t);
    g.passed += f.passed;
    return g;
}

Pool *newPool(xmlDict *d, std::size_t len) noexcept {
    std::size_t total = 0, largest = 0;
    for (const Pool *p = d->strings; p != nullptr; p = p->next) {
        total += p->size;
        if (p->size > largest) largest = p->size;
    }
    if (d->limit != 0 && total > d->limit) return nullptr;
    std::size_t size = 1000;
    if (largest != 0) {
        if (largest > SIZE_MAX / 4) return nullptr;
        size = largest * 4;
    }
    // len < 2^30, so 4 * len cannot overflow.
    if (size < 4 * len) size = 4 * len;
    if (size > SIZE_MAX - sizeof(Pool)) return nullptr;
    auto *pool = static_cast<Pool *>(xmlMalloc(sizeof(Pool) + size));
    if (pool == nullptr) return nullptr;
    pool->size = size;
    pool->nbStrings = 0;
    pool->free = pool->array();
    pool->end = pool->array() + size;
    pool->prefaulted = pool->array();
    pool->next = d->strings;
    d->strings = pool;
    return pool;
}

// Copies the text and its NUL into a pool with room for it.
template <bool Q>
const xmlChar *store(xmlDict *d, const Text<Q> &t) noexcept {
    const std::size_t len = t.size();
    Pool *pool = d->strings;
    while (pool != nullptr && static_cast<std::size_t>(pool->end - pool->free) <= len)
        pool = pool->next;
    if (pool == nullptr) {
        pool = newPool(d, len);
        if (pool == nullptr) return nullptr;
    }
    xmlChar *dst = pool->free;
    // The string and its NUL fit before the pool's end.
    OSTREL2_ASSERT(static_cast<std::size_t>(pool->end - dst) > len);
    t.copyTo(dst);
    pool->free += len + 1;
    pool->nbStrings++;
    return dst;
}

// Links a new entry for a stored string into its bucket.
bool link(xmlDict *d, std::uint32_t okey, const xmlChar *name, unsigned int len) noexcept {
    Entry *head = &d->dict[bucketOf(d, okey)];
    Entry *e = head;
    if (head->valid) {
        e = static_cast<Entry *>(xmlMalloc(sizeof(Entry)));
        if (e == nullptr) return false;
        Entry *last = head;
        while (last->next != nullptr) last = last->next;
        last->next = e;
    }
    e->next = nullptr;
    e->name = name;
    e->len = len;
    e->valid = 1;
    e->okey = okey;
    d->nbElems++;
    return true;
}

// Rehashes into newSize buckets. Every allocation happens before the old
// table is touched, so a failure leaves the dictionary exactly as it was
// (no entry is ever dropped).
int grow(xmlDict *d, unsigned int newSize) noexcept {
    Entry *table = ostrel2::table::allocBuckets<Entry>(newSize);
    if (table == nullptr) return -1;
    // The cheap key of the smallest table gives way to the full one.
    const bool rekey = d->size == kMinSize;
    auto keyOf = [d, rekey, newSize](const Entry &e) {
        return rekey ? keyFor(newSize, Plain{e.name, e.len, nullptr, 0}, d->seed) : e.okey;
    };
    auto setKey = [](Entry &e, std::uint32_t key) { e.okey = key; };
    if (!ostrel2::table::rehash(d->dict, d->size, table, newSize, keyOf, setKey)) return -1;
    xmlFree(d->dict);
    d->dict = table;
    d->size = newSize;
    return 0;
}

// Grows the table after an addition that passed `passed` entries, when the
// growth rule asks for it: 0 when it grew or had no need to, -1 when it
// should have grown and could not.
int growAfterAdding(xmlDict *d, unsigned int passed) noexcept {
    if (!ostrel2::table::shouldGrow(kGrowth, d->size, d->nbElems, passed)) return 0;
    unsigned int newSize = 0;
    if (!ostrel2::table::nextSize<unsigned int, Entry>(kGrowth, d->size, &newSize)) return -1;
    return grow(d, newSize);
}

// Resolves the length argument of the lookup functions; false when the
// string cannot be interned.
bool checkedLength(const xmlDict *d, const xmlChar *name, int len, std::uint32_t *out) noexcept {
    std::size_t l = len < 0 ? std::strlen(reinterpret_cast<const char *>(name))
                            : static_cast<std::size_t>(len);
    if (l >= kMaxLength) return false;
    if (d->limit != 0 && l >= d->limit) return false;
    *out = static_cast<std::uint32_t>(l);
    return true;
}

// Text pools start small (a short document keeps little) and double up to
// a few megabytes: a large document holds a few dozen pools, which keeps
// the walk of xmlDictOwns short.
constexpr std::size_t kFirstTextPool = 1024;
constexpr std::size_t kLargestTextPool = 4u << 20;

Pool *newTextPool(xmlDict *d, std::size_t len) noexcept {
    std::size_t size = kFirstTextPool;
    if (d->texts != nullptr) size = d->texts->size * 2;
    if (size > kLargestTextPool) size = kLargestTextPool;
    if (size < len + 1) size = len + 1;
    auto *pool = static_cast<Pool *>(xmlMalloc(sizeof(Pool) + size));
    if (pool == nullptr) return nullptr;
    pool->size = size;
    pool->nbStrings = 0;
    pool->free = pool->array();
    pool->end = pool->array() + size;
    pool->next = d->texts;
    pool->prefaulted = pool->array();
    d->texts = pool;
    return pool;
}

// Texts fill a pool from start to end: past the first pools (a small
// document's), the room ahead of the texts is prefaulted a window at a
// time, so that a large pool neither faults page by page nor holds pages
// that no text reaches.
constexpr std::size_t kPrefaultFrom = 64u << 10;
constexpr std::size_t kPrefaultWindow = 64u << 10;

inline void prefaultAhead(Pool *pool, const xmlChar *upTo) noexcept {
    if (upTo <= pool->prefaulted) return;
    if (pool->size < kPrefaultFrom) {
        pool->prefaulted = pool->end;
        return;
    }
    xmlChar *from = pool->prefaulted;
    const std::size_t room = static_cast<std::size_t>(pool->end - from);
    std::size_t span = static_cast<std::size_t>(upTo - from) + kPrefaultWindow;
    if (span > room) span = room;
    ostrel2::platform::prefaultPages(from, span);
    pool->prefaulted = from + span;
}

// Copies len bytes, n <= len <= 2n, as two possibly overlapping n-byte
// pieces from either end: loads before stores, in registers.
template <std::size_t N>
inline void copyEnds(xmlChar *dst, const xmlChar *src, std::size_t len) noexcept {
    unsigned char head[N];
    unsigned char tail[N];
    std::memcpy(head, src, N);
    std::memcpy(tail, src + len - N, N);
    std::memcpy(dst, head, N);
    std::memcpy(dst + len - N, tail, N);
}

// Copies a text into a pool. Most texts of a document are a few bytes
// long, where a call of memcpy costs more than the copy: up to 32 bytes go
// by two overlapping loads and stores of a width that fits, reading and
// writing only the len bytes themselves.
inline void copyText(xmlChar *dst, const xmlChar *src, std::size_t len) noexcept {
    if (len >= 16 && len <= 32) {
        copyEnds<16>(dst, src, len);
    } else if (len >= 8 && len < 16) {
        copyEnds<8>(dst, src, len);
    } else if (len >= 4 && len < 8) {
        copyEnds<4>(dst, src, len);
    } else if (len > 0 && len < 4) {
        const xmlChar first = src[0];
        const xmlChar middle = src[len / 2];
        const xmlChar lastByte = src[len - 1];
        dst[0] = first;
        dst[len / 2] = middle;
        dst[len - 1] = lastByte;
    } else if (len > 32) {
        std::memcpy(dst, src, len);
    }
}

bool inPool(const Pool *p, std::uintptr_t addr) noexcept {
    return addr >= reinterpret_cast<std::uintptr_t>(const_cast<Pool *>(p)->array()) &&
           addr <= reinterpret_cast<std::uintptr_t>(p->free);
}

void freePools(Pool *p) noexcept {
    while (p != nullptr) {
        Pool *next = p->next;
        xmlFree(p);
        p = next;
    }
}

}  // namespace
}  // namespace ostrel2::dict

using namespace ostrel2::dict;

namespace {

// A lookup that the recent names did not answer: the table (a hit there
// costs no memcmp), then the parent, then a new entry. Kept out of line so
// that the answered lookups save no registers.
__attribute__((noinline)) const xmlChar *lookupTable(xmlDict *dict, const xmlChar *name,
                                                     std::uint32_t l) noexcept {
    const Plain t{name, l, nullptr, 0};
    const std::uint32_t okey = keyFor(dict->size, t, dict->seed);
    if (const xmlChar *hit = findShort(dict, okey, name, l)) {
        remember(dict, hit, l);
        return hit;
    }
    const Found f = find(dict, okey, t);
    if (f.name != nullptr) {
        remember(dict, f.name, l);
        return f.name;
    }
    const xmlChar *stored = store(dict, t);
    if (stored == nullptr) return nullptr;
    if (!link(dict, okey, stored, l)) return nullptr;
    if (growAfterAdding(dict, f.passed) != 0) return nullptr;
    remember(dict, stored, l);
    return stored;
}

}  // namespace


int ostrel2::dict::initialize(void) {
    DictLock lock;
    gRandomState = static_cast<unsigned int>(std::time(nullptr));
    rand_r(&gRandomState);
    return 1;
}

// The mutex outlives the clean-up on purpose (see gDictMutex).
void ostrel2::dict::cleanupInternal(void) {}

int ostrel2::dict::random(void) {
    DictLock lock;
    return rand_r(&gRandomState);
}

namespace {
// The owner of pools whose document is gone.
const int kRetiredOwner = 0;
}  // namespace

const xmlChar *ostrel2::dict::storeText(xmlDict *d, const void *owner, const xmlChar *str,
                                        std::size_t len) noexcept {
    if (d == nullptr || owner == nullptr || str == nullptr || len > kMaxStoredText) return nullptr;
    if (d->textOwner == nullptr) d->textOwner = owner;
    if (d->textOwner != owner) return nullptr;
    // Only the newest pool takes texts: the tail an older pool kept is too
    // short to be worth a walk.
    Pool *pool = d->texts;
    if (pool == nullptr || static_cast<std::size_t>(pool->end - pool->free) <= len) {
        pool = newTextPool(d, len);
        if (pool == nullptr) return nullptr;
    }
    xmlChar *dst = pool->free;
    prefaultAhead(pool, dst + len + 1);
    copyText(dst, str, len);
    dst[len] = 0;
    pool->free += len + 1;
    pool->nbStrings++;
    return dst;
}

void ostrel2::dict::retireTexts(xmlDict *d, const void *owner) noexcept {
    if (d != nullptr && owner != nullptr && d->textOwner == owner) d->textOwner = &kRetiredOwner;
}

bool ostrel2::dict::extendText(xmlDict *d, const void *owner, const xmlChar *s, std::size_t sLen,
                               const xmlChar *add, std::size_t len) noexcept {
    if (d == nullptr || s == nullptr || d->texts == nullptr || owner == nullptr ||
        d->textOwner != owner)
        return false;
    Pool *pool = d->texts;
    // s must be the pool's last text: its NUL is the last byte used.
    if (s + sLen + 1 != pool->free || !inPool(pool, reinterpret_cast<std::uintptr_t>(s)))
        return false;
    if (sLen + len > kMaxStoredText || static_cast<std::size_t>(pool->end - pool->free) < len)
        return false;
    xmlChar *dst = pool->free - 1;  // the old NUL
    prefaultAhead(pool, dst + len + 1);
    copyText(dst, add, len);
    dst[len] = 0;
    pool->free += len;
    return true;
}

extern "C" {

int xmlInitializeDict(void) {
    ostrel2::ensureInitialised();
    return 0;
}

void xmlDictCleanup(void) {}

xmlDictPtr xmlDictCreate(void) {
    ostrel2::ensureInitialised();
    auto *d = static_cast<xmlDict *>(xmlMalloc(sizeof(xmlDict)));
    if (d == nullptr) return nullptr;
    std::memset(d, 0, sizeof(*d));
    d->dict = ostrel2::table::allocBuckets<Entry>(kMinSize);
    if (d->dict == nullptr) {
        xmlFree(d);
        return nullptr;
    }
    d->ref_counter = 1;
    d->size = kMinSize;
    d->seed = ostrel2::dict::random();
    return d;
}

xmlDictPtr xmlDictCreateSub(xmlDictPtr sub) {
    xmlDictPtr d = xmlDictCreate();
    if (d != nullptr && sub != nullptr) {
        d->seed = sub->seed;
        d->subdict = sub;
        xmlDictReference(sub);
    }
    return d;
}

int xmlDictReference(xmlDictPtr dict) {
    if (dict == nullptr) return -1;
    DictLock lock;
    dict->ref_counter++;
    return 0;
}

void xmlDictFree(xmlDictPtr dict) {
    if (dict == nullptr) return;
    {
        DictLock lock;
        if (--dict->ref_counter > 0) return;
    }
    if (dict->subdict != nullptr) xmlDictFree(dict->subdict);
    if (dict->dict != nullptr) {
        ostrel2::table::freeChains(dict->dict, dict->size);
        xmlFree(dict->dict);
    }
    freePools(dict->strings);
    freePools(dict->texts);
    xmlFree(dict);
}

const xmlChar *xmlDictLookup(xmlDictPtr dict, const xmlChar *name, int len) {
    if (dict == nullptr || name == nullptr) return nullptr;
    std::uint32_t l;
    if (!checkedLength(dict, name, len, &l)) return nullptr;
    // The parser looks up the same few names over and over: a name met
    // lately costs no hash and no call.
    if (const xmlChar *hit = recentHit(dict, name, l)) return hit;
    return lookupTable(dict, name, l);
}

const xmlChar *xmlDictExists(xmlDictPtr dict, const xmlChar *name, int len) {
    if (dict == nullptr || name == nullptr) return nullptr;
    std::uint32_t l;
    if (!checkedLength(dict, name, len, &l)) return nullptr;
    const Plain t{name, l, nullptr, 0};
    return find(dict, keyFor(dict->size, t, dict->seed), t).name;
}

const xmlChar *xmlDictQLookup(xmlDictPtr dict, const xmlChar *prefix, const xmlChar *name) {
    if (dict == nullptr || name == nullptr) return nullptr;
    if (prefix == nullptr) return xmlDictLookup(dict, name, -1);
    const std::size_t p = std::strlen(reinterpret_cast<const char *>(prefix));
    const std::size_t n = std::strlen(reinterpret_cast<const char *>(name));
    // The joined length must fit an entry; no length limit applies here.
    if (p >= kMaxLength || n >= kMaxLength || p + 1 + n >= kMaxLength) return nullptr;
    const QName t{prefix, static_cast<std::uint32_t>(p), name, static_cast<std::uint32_t>(n)};
    const std::uint32_t okey = keyFor(dict->size, t, dict->seed);
    const Found f = find(dict, okey, t);
    if (f.name != nullptr) return f.name;
    const xmlChar *stored = store(dict, t);
    if (stored == nullptr) return nullptr;
    if (!link(dict, okey, stored, t.size())) return nullptr;
    // A failed growth keeps a usable table; the string is interned anyway.
    growAfterAdding(dict, f.passed);
    return stored;
}

int xmlDictOwns(xmlDictPtr dict, const xmlChar *str) {
    if (dict == nullptr || str == nullptr) return -1;
    const auto addr = reinterpret_cast<std::uintptr_t>(str);
    for (const xmlDict *d = dict; d != nullptr; d = d->subdict) {
        for (const Pool *p = d->strings; p != nullptr; p = p->next)
            if (inPool(p, addr)) return 1;
        for (const Pool *p = d->texts; p != nullptr; p = p->next)
            if (inPool(p, addr)) return 1;
    }
    return 0;
}

int xmlDictSize(xmlDictPtr dict) {
    if (dict == nullptr) return -1;
    unsigned int n = dict->nbElems;
    if (dict->subdict != nullptr) n += dict->subdict->nbElems;
    return static_cast<int>(n);
}

size_t xmlDictSetLimit(xmlDictPtr dict, size_t limit) {
    if (dict == nullptr) return 0;
    size_t old = dict->limit;
    dict->limit = limit;
    return old;
}

size_t xmlDictGetUsage(xmlDictPtr dict) {
    if (dict == nullptr) return 0;
    size_t total = 0;
    for (const Pool *p = dict->strings; p != nullptr; p = p->next) total += p->size;
    return total;
}

}  // extern "C"
