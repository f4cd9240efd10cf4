// One contender's share of an interleaved benchmark: its own clock and its
// own count of user-space instructions, both started and stopped around
// its timed run. stop() first settles the allocator: glibc tidies the small
// blocks freed so far (fastbin consolidation) at the next large malloc, and
// without the settle that work lands in whichever contender runs next. So
// each contender frees what it built and pays for the tidying inside its
// own run.
//
// Beside the time, each contender's allocations (calls to malloc, calloc
// and realloc, counted process-wide by the definitions below, which every
// library of the benchmark calls through) and, where the kernel lets
// perf_event_open count them, its user-space instructions. Include this
// header from one source file of a benchmark program only.
#ifndef OSTREL2_BENCH_CONTENDER_H
#define OSTREL2_BENCH_CONTENDER_H

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace benchrun {
inline std::atomic<long long> gAllocations{0};
}  // namespace benchrun

extern "C" void *malloc(size_t n) noexcept {
    benchrun::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) noexcept {
    benchrun::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n) noexcept {
    benchrun::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace benchrun {

// A large request (in glibc's large-bin range, below the mmap threshold)
// makes malloc consolidate the fastbins now.
inline void settleAllocator() {
    void *p = std::malloc(64u << 10);
    benchmark::DoNotOptimize(p);
    std::free(p);
    benchmark::ClobberMemory();
}

// Instructions retired in user space by this thread since it was opened;
// -1 when counting is not available.
class InstructionCounter {
public:
    static InstructionCounter &instance() {
        static InstructionCounter counter;
        return counter;
    }
    bool available() const { return fd_ >= 0; }
    long long read() const {
        if (fd_ < 0) return -1;
        long long value = 0;
        if (::read(fd_, &value, sizeof(value)) != static_cast<ssize_t>(sizeof(value))) return -1;
        return value;
    }

private:
    InstructionCounter() {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof(attr));
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    int fd_ = -1;
};

class Contender {
public:
    void start() {
        allocs0_ = gAllocations.load(std::memory_order_relaxed);
        instr0_ = InstructionCounter::instance().read();
        t0_ = std::chrono::steady_clock::now();
    }
    // Settles the allocator (unless told not to: a contender that frees
    // nothing in its run), then stops the clock and the counter.
    void stop(bool settle = true) {
        if (settle) settleAllocator();
        auto t1 = std::chrono::steady_clock::now();
        long long instr1 = InstructionCounter::instance().read();
        allocations_ += gAllocations.load(std::memory_order_relaxed) - allocs0_;
        seconds_ += std::chrono::duration<double>(t1 - t0_).count();
        if (instr0_ >= 0 && instr1 >= instr0_) instructions_ += instr1 - instr0_;
        runs_++;
    }
    double seconds() const { return seconds_; }
    long runs() const { return runs_; }
    long long instructions() const { return instructions_; }
    long long allocations() const { return allocations_; }

    // <name>_MB/s, <name>_allocs/MB and, where counted, <name>_Minstr/MB
    // over the runs, for runs of bytesPerRun bytes each.
    void report(benchmark::State &state, const std::string &name, double bytesPerRun) const {
        const double mb = bytesPerRun * static_cast<double>(runs_) / (1024.0 * 1024.0);
        state.counters[name + "_MB/s"] = seconds_ > 0 ? mb / seconds_ : 0;
        state.counters[name + "_allocs/MB"] = mb > 0 ? static_cast<double>(allocations_) / mb : 0;
        if (InstructionCounter::instance().available() && mb > 0)
            state.counters[name + "_Minstr/MB"] = static_cast<double>(instructions_) / 1e6 / mb;
    }

private:
    std::chrono::steady_clock::time_point t0_{};
    long long instr0_ = -1;
    double seconds_ = 0;
    long long instructions_ = 0;
    long long allocs0_ = 0;
    long long allocations_ = 0;
    long runs_ = 0;
};

// The allocation ratio ours/peer and, where counted, the instruction
// ratio ours/peer, beside the time ratio.
inline void reportCountRatios(benchmark::State &state, const Contender &ours,
                                   const Contender &peer) {
    if (peer.allocations() > 0)
        state.counters["allocs_ours/peer"] =
            static_cast<double>(ours.allocations()) / static_cast<double>(peer.allocations());
    if (!InstructionCounter::instance().available() || peer.instructions() <= 0) return;
    state.counters["instr_ours/peer"] =
        static_cast<double>(ours.instructions()) / static_cast<double>(peer.instructions());
}

}  // namespace benchrun

#endif
