// Helpers shared by the test programs: string casts, an owner for
// documents and their serialisation, a capture of the structured reports and one of the generic
// handler's text, and allocator hooks that count calls and make chosen ones
// fail.
//
// Header-only and independent of the test framework, so that any test file
// (or a plain program) can include it.
#ifndef OSTREL2_TESTS_SUPPORT_TEST_SUPPORT_H
#define OSTREL2_TESTS_SUPPORT_TEST_SUPPORT_H

#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// ---- String casts -----------------------------------------------------------

inline const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
inline const xmlChar *X(const std::string &s) { return X(s.c_str()); }

// The text of a library string; a null one reads as `ifNull`.
inline std::string S(const xmlChar *s, const char *ifNull = "(null)") {
    return s != nullptr ? reinterpret_cast<const char *>(s) : ifNull;
}

// ---- Encodings ----------------------------------------------------------------

// ASCII text as UTF-16 with its byte order mark, little- or big-endian.
inline std::string utf16le(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}
inline std::string utf16be(const std::string &ascii) {
    std::string out = "\xFE\xFF";
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// ---- Documents ----------------------------------------------------------------

struct DocDeleter {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
// A document freed with its owner.
using OwnedDoc = std::unique_ptr<xmlDoc, DocDeleter>;

// The markup of node as xmlNodeDump writes it, without indentation.
inline std::string dump(xmlDoc *doc, xmlNode *node) {
    xmlBuffer *buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, node, 0, 0);
    std::string out = S(xmlBufferContent(buf));
    xmlBufferFree(buf);
    return out;
}

// ---- Handlers ---------------------------------------------------------------

// Installs a handler and its context in the calling thread's slots, and puts
// the previous pair back on destruction.
template <class Handler>
class ScopedHandler {
public:
    ScopedHandler(Handler *slot, void **contextSlot, Handler handler, void *context)
        : slot_(slot), contextSlot_(contextSlot), old_(*slot), oldContext_(*contextSlot) {
        *slot_ = handler;
        *contextSlot_ = context;
    }
    ~ScopedHandler() {
        *slot_ = old_;
        *contextSlot_ = oldContext_;
    }
    ScopedHandler(const ScopedHandler &) = delete;
    ScopedHandler &operator=(const ScopedHandler &) = delete;

private:
    Handler *slot_;
    void **contextSlot_;
    Handler old_;
    void *oldContext_;
};

// ---- Structured reports -----------------------------------------------------

// A copy of every field of one xmlError. A null string reads as "", and the
// has* flags tell a null string from an empty one.
struct Report {
    int domain = 0;
    int code = 0;
    int level = 0;
    std::string message, file, str1, str2, str3;
    bool hasMessage = false, hasFile = false, hasStr1 = false, hasStr2 = false, hasStr3 = false;
    int line = 0;
    int int1 = 0;
    int int2 = 0;
    void *ctxt = nullptr;
    void *node = nullptr;

    explicit Report(const xmlError &e)
        : domain(e.domain), code(e.code), level(e.level),
          message(e.message ? e.message : ""), file(e.file ? e.file : ""),
          str1(e.str1 ? e.str1 : ""), str2(e.str2 ? e.str2 : ""), str3(e.str3 ? e.str3 : ""),
          hasMessage(e.message != nullptr), hasFile(e.file != nullptr),
          hasStr1(e.str1 != nullptr), hasStr2(e.str2 != nullptr), hasStr3(e.str3 != nullptr),
          line(e.line), int1(e.int1), int2(e.int2), ctxt(e.ctxt), node(e.node) {}

    // A file, line, node or context came with the report.
    bool located() const {
        return hasFile || line != 0 || node != nullptr || ctxt != nullptr;
    }
};

// While alive, collects every structured report raised on the constructing
// thread; puts the previous handler and context back on destruction.
class ErrorCapture {
public:
    ErrorCapture()
        : installed_(__xmlStructuredError(), __xmlStructuredErrorContext(),
                     &ErrorCapture::handle, this) {}

    std::vector<Report> reports;

    size_t count() const { return reports.size(); }
    size_t count(int domain, int code) const {
        size_t n = 0;
        for (const Report &r : reports) n += r.domain == domain && r.code == code;
        return n;
    }
    bool empty() const { return reports.empty(); }
    bool has(int domain, int code) const { return find(domain, code) != nullptr; }
    // The first report with this code (and domain), or null.
    const Report *find(int code) const {
        for (const Report &r : reports)
            if (r.code == code) return &r;
        return nullptr;
    }
    const Report *find(int domain, int code) const {
        for (const Report &r : reports)
            if (r.domain == domain && r.code == code) return &r;
        return nullptr;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Report &r : reports) out.push_back(r.message);
        return out;
    }
    void clear() { reports.clear(); }

private:
    static void handle(void *ctx, xmlError *e) {
        if (e != nullptr) static_cast<ErrorCapture *>(ctx)->reports.emplace_back(*e);
    }
    ScopedHandler<xmlStructuredErrorFunc> installed_;
};

// ---- Generic handler text ---------------------------------------------------

// While alive, collects the text printed through the constructing thread's
// generic handler; puts the previous handler and context back on destruction.
class GenericCapture {
public:
    GenericCapture()
        : installed_(__xmlGenericError(), __xmlGenericErrorContext(), &GenericCapture::print,
                     this) {}

    std::string text;

    // What was printed since the last take, which empties it.
    std::string take() {
        std::string out;
        out.swap(text);
        return out;
    }
    void clear() { text.clear(); }

private:
    static void print(void *ctx, const char *fmt, ...) {
        va_list ap, again;
        va_start(ap, fmt);
        va_copy(again, ap);
        char small[256];
        const int n = std::vsnprintf(small, sizeof small, fmt, ap);
        va_end(ap);
        std::string &text = static_cast<GenericCapture *>(ctx)->text;
        if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
            text += small;
        } else if (n >= 0) {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), fmt, again);
            big.resize(static_cast<size_t>(n));
            text += big;
        }
        va_end(again);
    }
    ScopedHandler<xmlGenericErrorFunc> installed_;
};

// ---- Allocator hooks --------------------------------------------------------

// The five allocator hooks.
struct AllocatorHooks {
    xmlFreeFunc f;
    xmlMallocFunc m, ma;
    xmlReallocFunc r;
    xmlStrdupFunc s;
    static AllocatorHooks current() {
        AllocatorHooks h;
        xmlGcMemGet(&h.f, &h.m, &h.ma, &h.r, &h.s);
        return h;
    }
    void install() const { xmlGcMemSetup(f, m, ma, r, s); }
};

// The hooks as they were at construction, put back on destruction.
struct SavedHooks {
    const AllocatorHooks saved = AllocatorHooks::current();
    SavedHooks() = default;
    ~SavedHooks() { saved.install(); }
    SavedHooks(const SavedHooks &) = delete;
    SavedHooks &operator=(const SavedHooks &) = delete;
};

// The allocation entry points, as bits of FailPolicy::hooks.
enum AllocHook : unsigned {
    kMallocHook = 1u,
    kAtomicHook = 2u,
    kReallocHook = 4u,
    kStrdupHook = 8u,
    kAllHooks = 15u,
};

// Which calls fail. Calls are numbered from 0 in the order they arrive;
// a call fails when any of the conditions set holds.
struct FailPolicy {
    long failAt = -1;             // the call with this number fails (-1: none)
    long failFrom = -1;           // the calls from this number on fail (-1: none)...
    long failCount = -1;          // ...this many of them (-1: all)
    size_t failAbove = SIZE_MAX;  // requests of more bytes than this fail
    size_t failSize = 0;          // requests of exactly this many bytes fail (0: none)
    // The entry points whose calls are counted and may fail; calls of the
    // others are served as they come. A copy through xmlMemStrdup that is not
    // counted itself is seen through the allocation it makes, if that is.
    unsigned hooks = kAllHooks;
    // Called on every counted call before it is served, with its entry point.
    void (*onCall)(AllocHook) = nullptr;
};

// While alive, serves the library's allocations through the previous hooks,
// counting the calls and failing those the policy names; puts the previous
// hooks back on destruction. One may be alive at a time.
class FailingAllocator {
public:
    explicit FailingAllocator(FailPolicy policy = {})
        : policy_(policy), saved_(AllocatorHooks::current()) {
        if (active_.load() != nullptr) {
            std::fputs("testsupport::FailingAllocator: one is alive already\n", stderr);
            std::abort();
        }
        active_ = this;
        xmlGcMemSetup(&FailingAllocator::freeHook, &FailingAllocator::mallocHook,
                      &FailingAllocator::atomicHook, &FailingAllocator::reallocHook,
                      &FailingAllocator::strdupHook);
    }
    ~FailingAllocator() {
        saved_.install();
        active_ = nullptr;
    }
    FailingAllocator(const FailingAllocator &) = delete;
    FailingAllocator &operator=(const FailingAllocator &) = delete;

    // Counted calls so far (all, or those of one entry point), and those of
    // them refused.
    long calls() const { return calls_.load(); }
    long calls(AllocHook hook) const { return byHook_[slot(hook)].load(); }
    long failures() const { return failures_.load(); }
    bool triggered() const { return failures_.load() != 0; }
    // Blocks handed out minus non-null blocks freed since construction.
    long live() const { return live_.load(); }

private:
    // Whether a counted call of `size` bytes through `hook` is refused.
    static bool refuse(FailingAllocator *self, AllocHook hook, size_t size) {
        const FailPolicy &p = self->policy_;
        if (p.onCall != nullptr) p.onCall(hook);
        const long n = self->calls_++;
        self->byHook_[slot(hook)]++;
        const bool inRun = p.failFrom >= 0 && n >= p.failFrom &&
                           (p.failCount < 0 || n - p.failFrom < p.failCount);
        const bool fail = n == p.failAt || inRun || size > p.failAbove ||
                          (p.failSize != 0 && size == p.failSize);
        if (fail) self->failures_++;
        return fail;
    }
    static bool counted(FailingAllocator *self, AllocHook hook) {
        return passThrough() == 0 && (self->policy_.hooks & hook) != 0;
    }
    static void *note(FailingAllocator *self, void *block) {
        if (block != nullptr && passThrough() == 0) self->live_++;
        return block;
    }

    static void freeHook(void *p) {
        FailingAllocator *self = active_;
        if (p != nullptr && passThrough() == 0) self->live_--;
        self->saved_.f(p);
    }
    static void *mallocHook(size_t n) {
        FailingAllocator *self = active_;
        if (counted(self, kMallocHook) && refuse(self, kMallocHook, n)) return nullptr;
        return note(self, self->saved_.m(n));
    }
    static void *atomicHook(size_t n) {
        FailingAllocator *self = active_;
        if (counted(self, kAtomicHook) && refuse(self, kAtomicHook, n)) return nullptr;
        return note(self, self->saved_.ma(n));
    }
    static void *reallocHook(void *p, size_t n) {
        FailingAllocator *self = active_;
        if (counted(self, kReallocHook) && refuse(self, kReallocHook, n)) return nullptr;
        void *q = self->saved_.r(p, n);
        return p == nullptr ? note(self, q) : q;
    }
    static char *strdupHook(const char *s) {
        FailingAllocator *self = active_;
        if (s == nullptr || !counted(self, kStrdupHook)) return self->saved_.s(s);
        if (refuse(self, kStrdupHook, std::strlen(s) + 1)) return nullptr;
        // The copy is one call: what the previous hook allocates for it is
        // not counted again.
        passThrough()++;
        char *copy = self->saved_.s(s);
        passThrough()--;
        return static_cast<char *>(note(self, copy));
    }
    static int slot(AllocHook hook) {
        return hook == kMallocHook ? 0 : hook == kAtomicHook ? 1 : hook == kReallocHook ? 2 : 3;
    }
    static int &passThrough() {
        thread_local int depth = 0;
        return depth;
    }

    static inline std::atomic<FailingAllocator *> active_{nullptr};
    const FailPolicy policy_;
    const AllocatorHooks saved_;
    std::atomic<long> calls_{0}, failures_{0}, live_{0};
    std::atomic<long> byHook_[4] = {0, 0, 0, 0};
};

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_TEST_SUPPORT_H
