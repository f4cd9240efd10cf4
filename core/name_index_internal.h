// Small lookup tables over interned names for the start-tag checks of the
// XML and HTML parsers. Names interned in one dictionary compare by
// pointer, so a key is one or two pointers and never a string. A tag with
// a handful of attributes is checked by a plain scan; past kLinearLimit
// names the checks switch to these tables, so that a tag with very many
// attributes or namespace declarations costs linear time, not quadratic.
#ifndef OSTREL2_CORE_NAME_INDEX_INTERNAL_H
#define OSTREL2_CORE_NAME_INDEX_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/forward.h>

namespace ostrel2 {

// Below this many names a scan is cheaper than building a table.
inline constexpr int kNameIndexLinearLimit = 32;

// Open addressing with linear probing, kept at most half full; the first
// entry stored for a key stays. Traits gives the slot type, its empty
// value and the hash of a stored slot. Allocation goes through the hooks;
// a failed allocation leaves the table unusable (ok() false) and its user
// falls back to a scan.
template <typename Traits>
class OpenTable {
public:
    using Slot = typename Traits::Slot;

    OpenTable() = default;
    OpenTable(const OpenTable &) = delete;
    OpenTable &operator=(const OpenTable &) = delete;
    // Most tables never allocate: no call of the free hook for them (the
    // parser makes several per start tag).
    ~OpenTable() {
        if (slots_ != nullptr) xmlFree(slots_);
    }

    bool ok() const { return !broken_; }
    bool empty() const { return count_ == 0; }

    // The stored slot that matches, or nullptr.
    template <typename Match>
    const Slot *find(size_t h, Match match) const {
        if (slots_ == nullptr) return nullptr;
        size_t mask = cap_ - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (Traits::isEmpty(s)) return nullptr;
            if (match(s)) return &s;
        }
    }

    // The stored slot that matches (*added false) or the empty one to fill
    // (*added true, counted as used); nullptr when the table could not grow
    // (it is then unusable).
    template <typename Match>
    Slot *place(size_t h, Match match, bool *added) {
        *added = false;
        if (broken_) return nullptr;
        if ((slots_ == nullptr || (count_ + 1) * 2 > cap_) && !grow()) {
            broken_ = true;
            return nullptr;
        }
        size_t mask = cap_ - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot &s = slots_[i];
            if (Traits::isEmpty(s)) {
                count_++;
                *added = true;
                return &s;
            }
            if (match(s)) return &s;
        }
    }

private:
    bool grow() {
        size_t cap = cap_ == 0 ? 64 : cap_;
        while ((count_ + 1) * 2 > cap) {
            if (cap > SIZE_MAX / 2 / sizeof(Slot)) return false;
            cap *= 2;
        }
        if (cap == cap_) return true;
        auto *slots = static_cast<Slot *>(xmlMalloc(cap * sizeof(Slot)));
        if (slots == nullptr) return false;
        for (size_t i = 0; i < cap; i++) slots[i] = Traits::emptySlot();
        size_t mask = cap - 1;
        for (size_t k = 0; k < cap_; k++) {
            const Slot &old = slots_[k];
            if (Traits::isEmpty(old)) continue;
            size_t i = Traits::hashOf(old) & mask;
            while (!Traits::isEmpty(slots[i])) i = (i + 1) & mask;
            slots[i] = old;
        }
        xmlFree(slots_);
        slots_ = slots;
        cap_ = cap;
        return true;
    }

    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t count_ = 0;
    bool broken_ = false;
};

// A map from a pair of pointers (either may be null) to a non-negative int.
class NameIndex {
public:
    bool ok() const { return table_.ok(); }
    bool empty() const { return table_.empty(); }

    // The value stored for (a, b), or -1.
    int find(const void *a, const void *b) const {
        const Slot *s = table_.find(hash(a, b), [&](const Slot &t) { return t.a == a && t.b == b; });
        return s == nullptr ? -1 : s->value;
    }

    // Stores value for (a, b) unless the key is there already. Returns the
    // value the key had before (-1 when it was new), or -2 when the table
    // could not grow (it is then unusable).
    int addFirst(const void *a, const void *b, int value) {
        bool added = false;
        Slot *s = table_.place(hash(a, b), [&](const Slot &t) { return t.a == a && t.b == b; },
                               &added);
        if (s == nullptr) return -2;
        if (!added) return s->value;
        *s = Slot{a, b, value};
        return -1;
    }

private:
    struct Slot {
        const void *a;
        const void *b;
        int value;  // -1: empty
    };
    struct Traits {
        using Slot = NameIndex::Slot;
        static Slot emptySlot() { return Slot{nullptr, nullptr, -1}; }
        static bool isEmpty(const Slot &s) { return s.value < 0; }
        static size_t hashOf(const Slot &s) { return hash(s.a, s.b); }
    };

    static size_t mix(uintptr_t v) {
        v ^= v >> 17;
        v *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
        return static_cast<size_t>(v ^ (v >> 29));
    }
    static size_t hash(const void *a, const void *b) {
        return mix(reinterpret_cast<uintptr_t>(a) ^ (mix(reinterpret_cast<uintptr_t>(b)) << 1));
    }

    OpenTable<Traits> table_;
};

// Duplicate detection over the names of one tag kept in an array of
// (name, value) pairs, as the older start-tag forms of both parsers keep
// them: a scan for a few names, a table past kNameIndexLinearLimit.
class PairNameSet {
public:
    // True when name is among the first nbatts / 2 pairs of atts. The table
    // follows the array: whatever the caller appended since the last call
    // is taken in first, so a name never appended is never seen.
    bool contains(const xmlChar **atts, int nbatts, const xmlChar *name) {
        int count = nbatts / 2;
        if (count < kNameIndexLinearLimit || !index_.ok()) return linear(atts, nbatts, name);
        for (; indexed_ < count; indexed_++) {
            if (index_.addFirst(atts[2 * indexed_], nullptr, indexed_) == -2)
                return linear(atts, nbatts, name);
        }
        return index_.find(name, nullptr) >= 0;
    }

private:
    static bool linear(const xmlChar **atts, int nbatts, const xmlChar *name) {
        for (int i = 0; i < nbatts; i += 2)
            if (atts[i] == name) return true;
        return false;
    }
    NameIndex index_;
    int indexed_ = 0;
};

}  // namespace ostrel2

#endif
