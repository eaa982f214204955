// The world frame as a player sees it: the game view in the world against the loopback game
// server, on a synthesized map with terrain, a sky, a pond, ground cover and props, the own
// character walking forward with three other characters beside it, drawn at 1024 x 768 on the
// Host device (surfaceless in the tests) through the view's own per-frame steps, the end of
// the frame and the wait for OpenGL's rasterising. Reports milliseconds per frame over 300
// frames: the median and the 95th percentile.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "Gm/GmWorldFixture.h"

// The test fixtures keep their files under the run's data root.
const char* TestDataRoot() {
    static std::string root = getenv("DUSKMERE_ROOT");
    return root.c_str();
}

namespace {

const u32 kFrames = 300;
const float kDt = 1.0f / 60;

// The fixture driven by hand: set up, the world started, taken down at the end.
struct World : gmtest::GmWorldFixture {
    World() {
        width_ = 1024;
        height_ = 768;
        scenic_ = true;
        tallFigures_ = true;
        SetUp();
        if (!HasFailure()) Start();
        if (!HasFailure()) {
            OtherCharacter(6, 61, -1150, 250, 1, u"Wren");
            OtherCharacter(7, 62, -1000, -300, 0, u"Brannoc");
            OtherCharacter(8, 63, -700, 120, 1, u"Ayla");
        }
        ok = !HasFailure();
    }
    ~World() override { TearDown(); }
    void TestBody() override {}
    // One frame as the program shows it; what the server sent is handled between frames.
    void Frame() {
        ShowFrame(kDt);
        glFinish();
    }
    void Between() { Pump(); }
    void Forward(bool down) {
        In([down] { down ? FrKeyDown(kForwardKey, 0, 0) : FrKeyUp(kForwardKey, 0, 0); });
    }
    using gmtest::GmWorldFixture::Where;
    bool ok = false;
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t k = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
}

void BM_GameWorldFrame(benchmark::State& state) {
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    World w;
    if (!w.ok) {
        state.SkipWithError("the world did not start");
        return;
    }
    // The first frames load the textures and make the figures.
    for (u32 i = 0; i < BenchSize(60u, 3u); i++) {
        w.Frame();
        w.Between();
    }
    const MapPoint from = w.Where();
    w.Forward(true);
    std::vector<double> ms;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        w.Frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        state.PauseTiming();
        w.Between();
        state.ResumeTiming();
    }
    w.Forward(false);
    if (ms.empty()) return;
    if (!BenchShort() && w.Where().x - from.x < 100) state.SkipWithError("the character did not walk");
    state.counters["median ms"] = Percentile(ms, 0.5);
    state.counters["p95 ms"] = Percentile(ms, 0.95);
    state.counters["walked"] = w.Where().x - from.x;
}

BENCHMARK(BM_GameWorldFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(kFrames));

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    return BenchMain(argc, argv);
}
