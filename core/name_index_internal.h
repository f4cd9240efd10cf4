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

// An open-addressing map from a pair of pointers (either may be null) to a
// non-negative int; the first value stored for a key stays. Allocation goes
// through the hooks; a failed allocation leaves the table unusable (ok()
// false) and the caller falls back to its scan.
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex &) = delete;
    NameIndex &operator=(const NameIndex &) = delete;
    ~NameIndex() { xmlFree(slots_); }

    bool ok() const { return !broken_; }
    bool empty() const { return count_ == 0; }

    // The value stored for (a, b), or -1.
    int find(const void *a, const void *b) const {
        if (slots_ == nullptr) return -1;
        size_t mask = cap_ - 1;
        for (size_t i = hash(a, b) & mask;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (s.value < 0) return -1;
            if (s.a == a && s.b == b) return s.value;
        }
    }

    // Stores value for (a, b) unless the key is there already. Returns the
    // value the key had before (-1 when it was new), or -2 when the table
    // could not grow (it is then unusable).
    int addFirst(const void *a, const void *b, int value) {
        if (broken_) return -2;
        if (slots_ == nullptr || (count_ + 1) * 2 > cap_) {
            if (!grow()) {
                broken_ = true;
                return -2;
            }
        }
        size_t mask = cap_ - 1;
        for (size_t i = hash(a, b) & mask;; i = (i + 1) & mask) {
            Slot &s = slots_[i];
            if (s.value < 0) {
                s.a = a;
                s.b = b;
                s.value = value;
                count_++;
                return -1;
            }
            if (s.a == a && s.b == b) return s.value;
        }
    }

private:
    struct Slot {
        const void *a;
        const void *b;
        int value;  // -1: empty
    };

    static size_t mix(uintptr_t v) {
        v ^= v >> 17;
        v *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
        return static_cast<size_t>(v ^ (v >> 29));
    }
    static size_t hash(const void *a, const void *b) {
        return mix(reinterpret_cast<uintptr_t>(a) ^ (mix(reinterpret_cast<uintptr_t>(b)) << 1));
    }

    bool grow() {
        size_t cap = cap_ == 0 ? 64 : cap_;
        while ((count_ + 1) * 2 > cap) {
            if (cap > SIZE_MAX / 2 / sizeof(Slot)) return false;
            cap *= 2;
        }
        if (cap == cap_) return true;
        auto *slots = static_cast<Slot *>(xmlMalloc(cap * sizeof(Slot)));
        if (slots == nullptr) return false;
        for (size_t i = 0; i < cap; i++) slots[i] = Slot{nullptr, nullptr, -1};
        size_t mask = cap - 1;
        for (size_t k = 0; k < cap_; k++) {
            const Slot &old = slots_[k];
            if (old.value < 0) continue;
            size_t i = hash(old.a, old.b) & mask;
            while (slots[i].value >= 0) i = (i + 1) & mask;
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
