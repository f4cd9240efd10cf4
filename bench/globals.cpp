// Cost of reading a per-thread setting, and of the mutexes, which every
// family pays on its hot paths.
#include <benchmark/benchmark.h>

#include <ostrel2/globals.h>
#include <ostrel2/parser.h>
#include <ostrel2/threads.h>

namespace {

// Each read goes through the accessor: an initialised check, the main-thread
// test and, off the main thread, the key lookup.
void BM_SettingRead(benchmark::State &state) {
    xmlInitParser();
    int sum = 0;
    for (auto _ : state) {
        sum += xmlKeepBlanksDefaultValue;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SettingRead);
BENCHMARK(BM_SettingRead)->Threads(4);

void BM_MutexLockUnlock(benchmark::State &state) {
    static xmlMutexPtr m = xmlNewMutex();
    for (auto _ : state) {
        xmlMutexLock(m);
        xmlMutexUnlock(m);
    }
}
BENCHMARK(BM_MutexLockUnlock);
BENCHMARK(BM_MutexLockUnlock)->Threads(4);

void BM_RMutexNested(benchmark::State &state) {
    static xmlRMutexPtr r = xmlNewRMutex();
    for (auto _ : state) {
        xmlRMutexLock(r);
        xmlRMutexLock(r);
        xmlRMutexUnlock(r);
        xmlRMutexUnlock(r);
    }
}
BENCHMARK(BM_RMutexNested);
BENCHMARK(BM_RMutexNested)->Threads(4);

}  // namespace
