// The world frame as a player sees it, alone and with the interface on top.
//
// BM_GameWorldFrame: the game view in the world against the loopback game server, on a
// synthesized map with terrain, a sky, a pond, ground cover and props, the own character
// walking forward with three other characters beside it, drawn at 1024 x 768 on the Host
// device (surfaceless in the tests) through the view's own per-frame steps, the end of the
// frame and the wait for OpenGL's rasterising. Reports milliseconds per frame over 300 frames:
// the median and the 95th percentile.
//
// BM_WorldFrameAlone and BM_WorldFrameInterface: the same town with the own character standing
// before 100 other characters walking to and fro, drawn as the program draws a frame: the frame
// framework's tick and draw (the view's steps, every frame over the view, the end of the
// frame), then the wait for OpenGL to finish rasterising. Both runs read the test service's
// content (its pictures, forms and string files). With the interface, the view's display is
// the interface's own (the skill bar, health and energy, the effects, the target, the start
// menu, the weapon bar ...), with the chat holding a few lines, the compass and the inventory
// window open. Each reports milliseconds per frame over 300 frames (median and 95th
// percentile), the part of the frame outside the rasteriser (the game thread's CPU time: the
// program's own work and the driver's recording of it, "cpu") and the rest, which the thread
// spends waiting for OpenGL's rasterising, within the frame and at its finish ("raster
// wait"); after the table, the interface's cost as the ratios of the two runs: the mean frame,
// the median frame and the median CPU part.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Gm/GmWorldFixture.h"
#include "Service/Service.h"
#include "Text/Text.h"
#include "Ui/Ui.h"
#include "Ui/UiTestForms.h"

// The test fixtures keep their files under the run's data root.
const char* TestDataRoot() {
    static std::string root = getenv("DUSKMERE_ROOT");
    return root.c_str();
}

namespace {

const u32 kFrames = 300;
const float kDt = 1.0f / 60;
const u32 kFirstPlayer = 6, kFirstAgent = 61;
const u32 kRowInventory = 17;
const u32 kTurnFrames = 80;  // a walker turns back every 80 frames (400 units at its speed)
const float kLeg = 400;

// The display's children and windows the interface run must show: the chat, the compass, the
// skill bar, health and the inventory window.
const u32 kShown[] = {12, 13, 101, 109, GM_WINDOW_CHILD_BASE + kRowInventory};

struct Walker {
    u32 agent;
    float x, y;
};

// The own character standing before the walkers, drawn through the frame framework, with or
// without the interface; the fixture driven by hand: set up, the world started, taken down at
// the end.
struct CrowdWorld : gmtest::GmWorldFixture {
    CrowdWorld(bool withInterface, u32 walkers) {
        width_ = 1024;
        height_ = 768;
        scenic_ = true;
        tallFigures_ = true;
        framed_ = true;
        interface_ = withInterface;
        SetUp();
        // The test service's content: the interface's pictures and forms, and the string files.
        static const std::vector<dmservice::ContentFile> content = dmservice::MakeContent("");
        if (!HasFailure())
            for (const dmservice::ContentFile& c : content)
                MapTest::Archive::Put(c.fileId, 0, MapFile::Bytes(c.bytes.begin(), c.bytes.end()));
        if (!HasFailure()) Start();
        // Ten to a row before the own character, rows 100 apart across its view.
        for (u32 i = 0; i < walkers && !HasFailure(); i++) {
            const u32 player = kFirstPlayer + i, agent = kFirstAgent + i;
            const float x = -1250.0f + 80.0f * (float)(i % 10), y = -450.0f + 100.0f * (float)(i / 10);
            name_ = u"Walker " + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10);
            OtherCharacter(player, agent, x, y, i % 2, name_.c_str());
            walkers_.push_back({agent, x, y});
        }
        if (!HasFailure() && withInterface) OpenInterface();
        ok = !HasFailure();
    }
    ~CrowdWorld() override { TearDown(); }
    void TestBody() override {}
    // The texts of the first language and the forms, as the interface's start reads them; with
    // the interface, the game view's window families as its start installs them (their sounds
    // go to the sound system, which has no device here and plays nothing).
    void BeforeView() override {
        TextCacheSetCallback([](u32) {}, 1024);
        TextCacheSetFiles(0, CONST_TEXT_FILES, ConstTextGetFiles(0));
        wchar forms[FILE_ID_NAME_CHARS];
        FileMakeIdName(uitest::kFormsFileId, forms);
        FrLoadForms(forms);
        if (interface_) UiInstallGameFamilies();
    }
    // A few chat lines and the inventory window.
    void OpenInterface() {
        In([this] {
            for (const char16_t* line : {u"Wren: anyone for the ridge?", u"Brannoc: the pond is deep today",
                                         u"Ayla: selling plants by the water", u"Own: on my way"})
                CommCliPostText(10, TextFormat(8, (u32)TEXT_PARAM_STR1, (const wchar*)line, 0u));
            GmWindowOpen(view_, kRowInventory, 1, 0);
        });
    }
    // Whether every frame of kShown is there and shown.
    bool InterfaceShown() {
        bool all = true;
        In([&] {
            for (u32 id : kShown) {
                HFrame f = FrGetChild(view_, id);
                all = all && f && FrIsShown(f);
            }
        });
        return all;
    }
    // What happens between two frames: the server's tick of the frame's time, a turn of the
    // walkers now and then, and the messages and file reads that arrived.
    void Between(u32 frame) {
        AgentMessage(0x1F, {(u32)lroundf(kDt * 1000)});
        if (frame % kTurnFrames == 0) {
            const float to = (frame / kTurnFrames) % 2 ? 0 : kLeg;
            for (const Walker& w : walkers_) AgentMessage(0x2A, {w.agent, agtest::P(w.x + to, w.y), 0, 0});
        }
        Pump();
    }
    // How far the walkers are from where they started, all together.
    float Walked() {
        float sum = 0;
        In([&] {
            for (const Walker& w : walkers_) {
                MapPoint p{};
                AgGetPosition(&p, w.agent);
                sum += fabsf(p.x - w.x) + fabsf(p.y - w.y);
            }
        });
        return sum;
    }
    using gmtest::GmWorldFixture::FramedFrame;
    bool ok = false, interface_ = false;
    std::vector<Walker> walkers_;
    std::u16string name_;
};

// The CPU time of the calling thread (the game's: the frame runs on it), in milliseconds.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t k = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
}

// The own character walking with three others beside it, drawn through the view's own steps.
struct WalkingWorld : gmtest::GmWorldFixture {
    WalkingWorld() {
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
    ~WalkingWorld() override { TearDown(); }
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

void BM_GameWorldFrame(benchmark::State& state) {
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    WalkingWorld w;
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

// Each run's medians: the whole frame and its CPU part.
struct Medians {
    double frame = 0, cpu = 0;
};
std::map<bool, Medians>& Results() {
    static std::map<bool, Medians> results;
    return results;
}

void RunWorldFrame(benchmark::State& state, bool withInterface) {
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    CrowdWorld w(withInterface, BenchSize(100u, 10u));
    if (!w.ok) {
        state.SkipWithError("the world did not start");
        return;
    }
    // The first frames load the textures and make the figures and the windows.
    u32 frame = 0;
    for (u32 i = 0; i < BenchSize(60u, 3u); i++) {
        w.FramedFrame(kDt);
        glFinish();
        w.Between(frame++);
    }
    if (withInterface && !w.InterfaceShown()) {
        state.SkipWithError("the interface is not shown");
        return;
    }
    const float walkedBefore = w.Walked();
    std::vector<double> ms, cpu, wait;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        w.FramedFrame(kDt);
        glFinish();
        const double c1 = ThreadCpuMs();
        const double frameMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ms.push_back(frameMs);
        cpu.push_back(c1 - c0);
        wait.push_back(frameMs - (c1 - c0));
        state.PauseTiming();
        w.Between(frame++);
        state.ResumeTiming();
    }
    if (ms.empty()) return;
    if (!BenchShort() && fabsf(w.Walked() - walkedBefore) < 100) {
        state.SkipWithError("the characters did not walk");
        return;
    }
    state.counters["median ms"] = Percentile(ms, 0.5);
    state.counters["p95 ms"] = Percentile(ms, 0.95);
    state.counters["cpu median ms"] = Percentile(cpu, 0.5);
    state.counters["cpu p95 ms"] = Percentile(cpu, 0.95);
    state.counters["raster wait median ms"] = Percentile(wait, 0.5);
    state.counters["walkers"] = (double)w.walkers_.size();
    Results()[withInterface] = {Percentile(ms, 0.5), Percentile(cpu, 0.5)};
}

void BM_WorldFrameAlone(benchmark::State& state) { RunWorldFrame(state, false); }
void BM_WorldFrameInterface(benchmark::State& state) { RunWorldFrame(state, true); }

// The interface last: its window families, once installed, stay with the game view for the
// process, as in the program.
BENCHMARK(BM_WorldFrameAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(kFrames));
BENCHMARK(BM_WorldFrameInterface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(kFrames));

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    const std::string iterations = "/iterations:" + std::to_string(BenchIterations(kFrames)) + "/real_time";
    const std::string with = "BM_WorldFrameInterface" + iterations, alone = "BM_WorldFrameAlone" + iterations;
    BenchRatio("interface over world alone, mean frame", with.c_str(), alone.c_str());
    const int rc = BenchMain(argc, argv);
    auto& r = Results();
    if (r.count(true) && r.count(false) && r[false].frame > 0 && r[false].cpu > 0) {
        printf("interface over world alone, median frame: %.2f\n", r[true].frame / r[false].frame);
        printf("interface over world alone, median cpu part: %.2f\n", r[true].cpu / r[false].cpu);
    }
    return rc;
}
