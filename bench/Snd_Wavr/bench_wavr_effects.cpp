// Each effect unit over 10 s of 48 kHz stereo, in times real time; the pitch shifter's
// transform beside a plain reference transform of the same size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "BenchHarness.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrDspUnits.h"
#include "Snd/Wavr/WavrSystem.h"

using namespace WAVR;

namespace {

// Times single effect units by calling their read callbacks directly, with no channel or mixer
// update involved, and the pitch shifter's transform against a textbook one. The units come from
// one shared system, made on first use and kept for the whole process, as is the cosine table.
// Both transform benchmarks run a forward and an inverse pass over the same starting values, so
// their times compare directly.
constexpr int kRate = 48000;
constexpr unsigned kBlock = 1024;
const int kSeconds = BenchSize(10, 1);

SystemI* EffectSystem() {
    static HSystem sys = [] {
        HSystem s = nullptr;
        System_Create(&s);
        System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT);
        System::setDSPBufferSize(s, kBlock, 4);
        System::init(s, 8, INIT_STREAM_FROM_UPDATE, nullptr);
        return s;
    }();
    return sys;
}

void BM_Effect(benchmark::State& state) {
    int type = (int)state.range(0);
    SystemI* sys = EffectSystem();
    DSPI* unit = nullptr;
    if (sys->createDSPByType(type, &unit) != OK) {
        state.SkipWithError("no unit");
        return;
    }
    char name[32] = {};
    // Only the name is asked for; as the label it tells which unit a bare type number stands for.
    unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    state.SetLabel(name);
    std::vector<float> in(kBlock * 2), out(kBlock * 2);
    for (unsigned i = 0; i < kBlock; i++)
        in[2 * i] = in[2 * i + 1] = 0.5f * std::sin(2 * M_PI * 440.0 * i / kRate);
    // Zero channels in the description falls back to stereo. The buffers hold two channels per
    // frame, so a unit that asks for more would need larger ones.
    int channels = unit->description.channels ? unit->description.channels : 2;
    const int blocks = kSeconds * kRate / (int)kBlock;
    for (auto _ : state) {
        for (int b = 0; b < blocks; b++) {
            // The same input block is fed each time, while the unit's state carries over from
            // block to block and between iterations.
            unit->description.read(&unit->state, in.data(), out.data(), kBlock, channels, channels);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    unit->release(true);
}
BENCHMARK(BM_Effect)
    ->ArgName("type")
    ->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Arg(9)->Arg(10)->Arg(11)->Arg(12)->Arg(13)
    ->Arg(16)->Arg(17)->Arg(18)->Arg(19)
    ->Unit(benchmark::kMillisecond);

const CosineTable& Table() {
    static CosineTable* t = [] {
        CosineTable* c = new CosineTable;
        c->fill();
        return c;
    }();
    return *t;
}

void BM_PitchShiftFft(benchmark::State& state) {
    int n = (int)state.range(0);
    // Smallest power that reaches n: 10 for 1024, 12 for 4096.
    int log2n = 0;
    while ((1 << log2n) < n) log2n++;
    // n complex values as pairs of floats, real part first.
    std::vector<float> data(2 * n);
    for (int i = 0; i < 2 * n; i++) data[i] = std::sin(0.1f * i);
    for (auto _ : state) {
        WavrPitchShiftFft(data.data(), n, log2n, -1, &Table());
        WavrPitchShiftFft(data.data(), n, log2n, 1, &Table());
        for (float& v : data) v *= 1.0f / n;
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_PitchShiftFft)->Arg(1024)->Arg(4096);

// A plain reference: iterative radix-2 with std::complex twiddles from std::polar.
void ReferenceFft(std::vector<std::complex<float>>& a, int sign) {
    int n = (int)a.size();
    // Bit-reversal reordering; n must be a power of two. j counts in reversed bits: for n = 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; i++) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        // Each stage joins halves of len / 2 into transforms of len. u starts at 1 for each group
        // and turns by w at each step.
        std::complex<float> w = std::polar(1.0f, (float)(sign * 2 * M_PI / len));
        for (int i = 0; i < n; i += len) {
            std::complex<float> u(1, 0);
            for (int k = 0; k < len / 2; k++) {
                // Both values are read before either slot is overwritten, since the work is done
                // in place.
                std::complex<float> x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
                u *= w;
            }
        }
    }
}

void BM_ReferenceFft(benchmark::State& state) {
    int n = (int)state.range(0);
    std::vector<std::complex<float>> data(n);
    // The same numbers BM_PitchShiftFft starts from: sin(0.1 * 2i) and sin(0.1 * (2i + 1)).
    for (int i = 0; i < n; i++) data[i] = {std::sin(0.2f * i), std::sin(0.2f * i + 0.1f)};
    for (auto _ : state) {
        ReferenceFft(data, -1);
        ReferenceFft(data, 1);
        // The forward and inverse pair multiplies the data by n; without this the values would
        // grow each iteration until they overflow.
        for (auto& v : data) v *= 1.0f / n;
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_ReferenceFft)->Arg(1024)->Arg(4096);

}  // namespace
