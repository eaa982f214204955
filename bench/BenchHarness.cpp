// The benchmark programs' start, their error check and ratios, and the short run.
#include "BenchHarness.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Exe.h"

namespace {

// Both names must equal a recorded run name exactly, arguments included; otherwise the ratio is
// silently left out.
struct Ratio {
    std::string label, numerator, denominator;
};

// Built on first use, so a ratio can be registered at any point before the run.
std::vector<Ratio>& Ratios() {
    static std::vector<Ratio> ratios;
    return ratios;
}

// Reports as the chosen format does, and keeps each run's time and whether any failed.
template <class Base>
class Recording : public Base {
public:
    using Base::Base;
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
        // The time per iteration of each benchmark; of repeated runs, their median.
        for (const auto& r : runs) {
            // The run name carries no aggregate suffix, so a median lands on the same key as the
            // repetitions it sums up. It replaces their times, and no later single run overwrites
            // it.
            std::string name = r.run_name.str();
            if (r.error_occurred) failed.push_back(r.benchmark_name() + ": " + r.error_message);
            else if (r.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate && r.aggregate_name == "median")
                seconds[name] = {r.GetAdjustedRealTime() * Scale(r.time_unit), true};
            else if (r.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration && !seconds[name].median)
                seconds[name] = {r.GetAdjustedRealTime() * Scale(r.time_unit), false};
        }
        Base::ReportRuns(runs);
    }
    // Brings times to seconds, so that benchmarks reported in different units can be divided: 2 ms
    // over 500 us is 0.002 / 0.0005 = 4.00.
    static double Scale(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        default: return 1;
        }
    }
    struct Time {
        double seconds = 0;
        bool median = false;
    };
    std::vector<std::string> failed;
    std::map<std::string, Time> seconds;
};

template <class R>
int Run(R* reporter, FILE* out) {
    benchmark::RunSpecifiedBenchmarks(reporter);
    for (const Ratio& q : Ratios()) {
        auto n = reporter->seconds.find(q.numerator), d = reporter->seconds.find(q.denominator);
        // A command line filter or a failed run can leave either side without a time; a zero
        // denominator is passed over too.
        if (n == reporter->seconds.end() || d == reporter->seconds.end() || d->second.seconds <= 0) continue;
        fprintf(out, "%s: %.2f\n", q.label.c_str(), n->second.seconds / d->second.seconds);
    }
    for (const std::string& f : reporter->failed) fprintf(stderr, "benchmark failed: %s\n", f.c_str());
    return reporter->failed.empty() ? 0 : 1;
}

}  // namespace

bool BenchShort() {
    // Read once, so later changes to the environment have no effect. Only the first character
    // counts: unset, empty, "0" and "01" all mean a full run.
    static const bool on = [] {
        const char* v = getenv("DM_BENCH_SHORT");
        return v && *v && *v != '0';
    }();
    return on;
}

benchmark::IterationCount BenchIterations(benchmark::IterationCount full) { return BenchShort() ? 1 : full; }

double BenchMinTime(double seconds) { return BenchShort() ? 1e-9 : seconds; }

void BenchRatio(const char* label, const char* numerator, const char* denominator) {
    Ratios().push_back({label, numerator, denominator});
}

void BenchStart() {
    static bool started;
    // BenchMain calls this again after a program's own early call; a second pass would make
    // another folder and move the data root.
    if (started) return;
    started = true;
    ExePlatformInstall();
    // Whatever the code under test writes goes to a data root of this run's own.
    const char* tmp = getenv("TMPDIR");
    // Static because the exit handler, a plain function pointer, cannot capture it. Being
    // constructed before the handler is registered, it is still alive when the handler runs.
    // mkdtemp fills in the X's in place.
    static std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/dmbench.XXXXXX";
    if (!mkdtemp(root.data())) {
        perror("mkdtemp");
        exit(2);
    }
    setenv("DUSKMERE_ROOT", root.c_str(), 1);
    // Runs on a return from main or on exit(), but not on abort(), which leaves the folder behind.
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
}

int BenchMain(int argc, char** argv) {
    BenchStart();

    // The short run: one iteration each (the flag's later occurrences on the command line win).
    std::vector<char*> args(argv, argv + argc);
    static char shortTime[] = "--benchmark_min_time=1e-9";
    if (BenchShort()) args.insert(args.begin() + 1, shortTime);
    int n = (int)args.size();
    // Added after n is taken, so the terminating null is not counted as an argument.
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    std::string format = "console";
    // Initialize strips the flags it knows from the copy only, so the format is still found in
    // argv; the last one given wins.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--benchmark_format=", 0) == 0) format = a.substr(19);
    }
    int rc;
    if (format == "json") {
        Recording<benchmark::JSONReporter> r;
        // Ratios go to stderr here, keeping stdout valid JSON.
        rc = Run(&r, stderr);
    } else {
        // The defaults add colour, which is dropped when the output is piped or redirected.
        Recording<benchmark::ConsoleReporter> r(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                                      : benchmark::ConsoleReporter::OO_Tabular);
        rc = Run(&r, stdout);
    }
    benchmark::Shutdown();
    return rc;
}
