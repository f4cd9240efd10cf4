// The table of I/O back-ends that the input and the output buffers share:
// a fixed number of slots filled from the first upwards and searched from
// the newest down, so that what a caller registers goes before the
// built-in back-ends.
#ifndef OSTREL2_IO_BACKEND_TABLE_H
#define OSTREL2_IO_BACKEND_TABLE_H

#include <initializer_list>

namespace ostrel2::io {

// One back-end: match, open, the read or write callback (Transfer), close.
template <class Transfer>
struct Backend {
    int (*match)(const char *name);
    void *(*open)(const char *name);
    Transfer transfer;
    int (*close)(void *context);
};

// Process-wide and unlocked: registration, popping and clean-up happen
// while no other thread opens a name.
template <class Transfer, int Slots = 15>
class BackendTable {
public:
    using Slot = Backend<Transfer>;

    // Appends a back-end; its slot index, or -1 when every slot is used.
    // Registering marks the table initialised, so that registering before
    // the library's initialisation keeps the built-in back-ends out.
    int add(const Slot &slot) noexcept {
        if (count_ >= Slots) return -1;
        slots_[count_] = slot;
        initialised_ = true;
        return count_++;
    }

    // Appends the built-in back-ends (as many as fit) unless the table was
    // initialised already.
    void addDefaults(std::initializer_list<Slot> defaults) noexcept {
        if (initialised_) return;
        for (const Slot &slot : defaults) add(slot);
        initialised_ = true;
    }

    // Removes the newest back-end; the new count, or -1 when the table is
    // not initialised or empty.
    int pop() noexcept {
        if (!initialised_ || count_ <= 0) return -1;
        slots_[--count_] = Slot{};
        return count_;
    }

    // Empties every slot and marks the table not initialised, so that the
    // next initialisation registers the built-ins again.
    void clear() noexcept {
        for (Slot &slot : slots_) slot = Slot{};
        count_ = 0;
        initialised_ = false;
    }

    bool initialised() const noexcept { return initialised_; }

    // Offers name to the back-ends, newest first: the first whose match
    // accepts it and whose open (open(slot, name), so that a caller can
    // open some back-ends its own way) gives a context wins. Returns that
    // slot and stores the context, or NULL when none opened the name.
    template <class Open>
    const Slot *open(const char *name, Open open, void **context) const noexcept {
        for (int i = count_ - 1; i >= 0; --i) {
            const Slot &slot = slots_[i];
            if (slot.match == nullptr || slot.match(name) == 0) continue;
            if (void *ctx = open(slot, name); ctx != nullptr) {
                *context = ctx;
                return &slot;
            }
        }
        return nullptr;
    }

    const Slot *open(const char *name, void **context) const noexcept {
        return open(name, [](const Slot &slot, const char *n) { return slot.open(n); }, context);
    }

private:
    Slot slots_[Slots] = {};
    int count_ = 0;
    bool initialised_ = false;
};

}  // namespace ostrel2::io

#endif  // OSTREL2_IO_BACKEND_TABLE_H
