// What every benchmark program shares: the start (the platform layer registered, a data root
// of its own under the temporary folder), a failed benchmark failing the program, ratios of
// two benchmarks printed after the run, and the short run that CI makes of every program.
//
// In the short run (the environment variable DM_BENCH_SHORT is set, as CTest does) each
// benchmark runs one iteration on its smallest input: the run checks that it works, not how
// fast. Benchmarks that set their own iteration count or minimum time, or whose inputs take
// long to make, ask this header for them.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

// True in the short run.
bool BenchShort();
// An iteration count, a minimum time in seconds, or an input size: the full figure, or the
// short run's.
benchmark::IterationCount BenchIterations(benchmark::IterationCount full);
double BenchMinTime(double seconds);
template <class T>
T BenchSize(T full, T shortRun) {
    return BenchShort() ? shortRun : full;
}
// After the run, prints "<label>: <ratio>", the real time per iteration of the benchmark named
// `numerator` over that of `denominator` (names as reported, "BM_Name/arg").
void BenchRatio(const char* label, const char* numerator, const char* denominator);
// The start of every program: the platform layer registered, a data root of the run's own
// (DUSKMERE_ROOT; removed at exit). For a program that sets up before BenchMain; once only.
void BenchStart();
// Runs the benchmarks the command line selects (after BenchStart): 0, or 1 when any reported
// an error (a benchmark that crashes or asserts ends the program with its own status).
int BenchMain(int argc, char** argv);
