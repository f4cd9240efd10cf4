// A small map keyed by addresses, for the module's own bookkeeping: which
// states the module made, which parser contexts carry a Python SAX handler
// object. Keys are compared, never followed, so a key may name a record that
// is gone.
//
// The slots come from the interpreter's raw allocator, not the library's:
// the bookkeeping lives as long as the module and must not show in the
// library's memory counts that xmlDebugMemory measures.
#ifndef OSTREL2_PYTHON_POINTER_MAP_INTERNAL_H
#define OSTREL2_PYTHON_POINTER_MAP_INTERNAL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

template <typename V>
class PointerMap {
public:
    // The value kept for key, or NULL.
    V *find(const void *key) {
        if (key == nullptr || used_ == 0) return nullptr;
        Slot *s = lookup(key);
        return s != nullptr && s->state == kUsed ? &s->value : nullptr;
    }

    // Keeps value for key, replacing an earlier one; false when the table
    // cannot grow (nothing changed then).
    bool put(const void *key, const V &value) {
        if (key == nullptr) return false;
        if (V *v = find(key)) {
            *v = value;
            return true;
        }
        if ((used_ + tombs_ + 1) * 4 >= capacity_ * 3 && !grow()) return false;
        Slot *s = lookup(key);
        if (s->state == kDeleted) --tombs_;
        s->key = key;
        s->value = value;
        s->state = kUsed;
        ++used_;
        return true;
    }

    // Removes key; its value goes to *out when out is given. False when the
    // key was not there.
    bool erase(const void *key, V *out = nullptr) {
        if (key == nullptr || used_ == 0) return false;
        Slot *s = lookup(key);
        if (s == nullptr || s->state != kUsed) return false;
        if (out != nullptr) *out = s->value;
        s->state = kDeleted;
        --used_;
        ++tombs_;
        return true;
    }

    // Calls f(key, value&) for each entry until it answers true; the key of
    // that entry, or NULL. f must not change the map.
    template <typename F>
    const void *findIf(F f) {
        for (std::size_t i = 0; i < capacity_; ++i)
            if (slots_[i].state == kUsed && f(slots_[i].key, slots_[i].value)) return slots_[i].key;
        return nullptr;
    }

    std::size_t size() const { return used_; }

private:
    enum : unsigned char { kEmpty = 0, kUsed = 1, kDeleted = 2 };
    struct Slot {
        const void *key;
        V value;
        unsigned char state;
    };

    static std::size_t hashOf(const void *key) {
        auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

    // The slot of key, or the first free slot on its probe path (a deleted
    // one before an empty one). NULL only for an empty table.
    Slot *lookup(const void *key) {
        if (capacity_ == 0) return nullptr;
        std::size_t mask = capacity_ - 1;
        Slot *firstFree = nullptr;
        for (std::size_t i = hashOf(key) & mask, n = 0; n < capacity_; i = (i + 1) & mask, ++n) {
            Slot *s = &slots_[i];
            if (s->state == kEmpty) return firstFree != nullptr ? firstFree : s;
            if (s->state == kDeleted) {
                if (firstFree == nullptr) firstFree = s;
            } else if (s->key == key) {
                return s;
            }
        }
        return firstFree;
    }

    bool grow() {
        std::size_t capacity = capacity_ == 0 ? 16 : (used_ * 4 >= capacity_ ? capacity_ * 2 : capacity_);
        auto *slots = static_cast<Slot *>(PyMem_RawCalloc(capacity, sizeof(Slot)));
        if (slots == nullptr) return false;
        Slot *old = slots_;
        std::size_t oldCapacity = capacity_;
        slots_ = slots;
        capacity_ = capacity;
        used_ = 0;
        tombs_ = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].state != kUsed) continue;
            Slot *s = lookup(old[i].key);
            s->key = old[i].key;
            s->value = old[i].value;
            s->state = kUsed;
            ++used_;
        }
        PyMem_RawFree(old);
        return true;
    }

    Slot *slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t tombs_ = 0;
};

#endif  // OSTREL2_PYTHON_POINTER_MAP_INTERNAL_H
