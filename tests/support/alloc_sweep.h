// The allocation-failure sweep of the tests: an operation run again and
// again with the n-th counted allocation refused, n = 0, 1, ..., until a run
// meets no refusal, each run's result checked by the caller.
#ifndef OSTREL2_TESTS_SUPPORT_ALLOC_SWEEP_H
#define OSTREL2_TESTS_SUPPORT_ALLOC_SWEEP_H

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace testsupport {

// What one run of a sweep met.
struct SweepRun {
    long n = 0;              // the number of the refused allocation
    bool triggered = false;  // an allocation was refused: false ends the sweep
    long live = 0;           // blocks the run left allocated
};

// Runs attempt() under a FailingAllocator that refuses allocation n (the
// policy `base` with failAt = n), for n from 0 until a run meets no refusal
// or `limit` runs were made, and hands check each run and the reports it
// raised. The thread's last error is emptied before and inside each run
// (its copies of report strings are not the operation's blocks). Returns
// whether a run met no refusal.
template <class Attempt, class Check>
bool sweepAllocationFailures(long limit, Attempt attempt, Check check, FailPolicy base = {}) {
    for (long n = 0; n < limit; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        ErrorCapture errors;
        SweepRun run;
        run.n = n;
        xmlResetLastError();
        {
            FailPolicy policy = base;
            policy.failAt = n;
            FailingAllocator failing(policy);
            attempt();
            xmlResetLastError();
            run.triggered = failing.triggered();
            run.live = failing.live();
        }
        check(run, errors);
        if (!run.triggered) return true;
    }
    return false;
}

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_ALLOC_SWEEP_H
