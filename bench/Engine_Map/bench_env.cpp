// The environment and the ground cover per frame: ZnUpdate + ZnDraw for a camera crossing a
// covered map of 16 x 16 terrain chunks (the time column in ms per frame, the cells it
// populates and releases included), and the environment's blend of 64 regions around the
// camera (in µs per update).
#include <benchmark/benchmark.h>

#include <vector>

#include "../../tests/Engine/Map/MapFileWriter.h"
#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Zn.h"
#include "Exe/Exe.h"

namespace {

const float kSide = 16 * 3072.0f;
const float kRect[4] = {0, 0, kSide, kSide};

// One zone over the whole map with a group at every level (radii 5 .. 150), pattern 4.
ZnGroundCover* CoveredMap() {
    ZnGroundCover* gc = ZnCreate(kRect, 0);
    const u32 n = 5;
    const u32 fade[n] = {1, 1, 1, 1, 1}, files[n] = {1, 1, 1, 1, 1};
    const float radius[n] = {5, 15, 30, 60, 150}, clearance[n] = {0, 5, 10, 20, 40}, density[n] = {1, 0.8f, 0.6f, 0.5f, 0.4f},
                spread[n] = {0, 0.2f, 0.2f, 0.3f, 0.5f};
    const u8 pattern[n] = {4, 0, 1, 2, 3};
    const float thresholds[n] = {1, 1, 1, 1, 1};
    const u32 flags[n] = {1, 1, 1, 1, 1};
    const wchar* names[n] = {u"grass.mdl", u"fern.mdl", u"bush.mdl", u"rock.mdl", u"tree.mdl"};
    ZnDef* def = ZnDefAdd(&gc->defs, 0, n, fade, radius, clearance, density, spread, pattern, files, thresholds, flags,
                          names, 1);
    const Vec2 poly[4] = {{10, 10}, {10, kSide - 10}, {kSide - 10, kSide - 10}, {kSide - 10, 10}};
    ZnZone* z = ZnZoneCreate(&gc->zones, def, 4, poly, 7, 0, nullptr, 0);
    ZnZoneBuildCoverage(&gc->zones, z, kRect);
    return gc;
}

void BM_GroundCoverFrame(benchmark::State& state) {
    ZnGroundCover* gc = CoveredMap();
    Array<HGrModel> list;
    list.Construct();
    float t = 0;
    u32 frame = 0;
    // A crossing at 40 units per frame (a fast run) along the diagonal, back and forth.
    for (auto _ : state) {
        t += 40;
        float along = fmodf(t, 2 * (kSide - 2000));
        if (along > kSide - 2000) along = 2 * (kSide - 2000) - along;
        const Vec3 eye = {1000 + along, 1000 + along, -800}, target = {eye.x + 300, eye.y + 300, 0};
        ZnUpdate(gc, &eye, &target);
        list.count = 0;
        ZnDraw(gc, 0, 1.0f / 60, 0.01f, frame++, &list);
        benchmark::DoNotOptimize(list.count);
    }
    list.SetAlloc(0, 0);
    ZnDestroy(gc);
}

void BM_EnvironmentBlend64(benchmark::State& state) {
    MapFile::EnvWriter w = MapFile::EnvWriter::Simple();
    for (int t = 0; t < 8; t++) w.tables[t].push_back(w.tables[t][0]);
    for (u32 i = 0; i < 64; i++) {
        MapFile::EnvWriter::Region r = {{1, 1, 1, 1, 1, 1, 1, 1}, (i32)(i % 8) * 100, (i32)(i / 8) * 100, 500, 3000};
        w.regions.push_back(r);
    }
    MapFile::Bytes b = w.Write();
    EnvInstance* env = EnvImport(b.data(), (u32)b.size(), (const wchar*)u"");
    const float rect[4] = {-20000, -20000, 20000, 20000};
    EnvInit(env, rect, nullptr, nullptr);
    float x = 0;
    for (auto _ : state) {
        x = x > 800 ? 0 : x + 7;
        const EnvFrame frame = {1.0f / 60, {x, 400 - x / 2, -500}, {1, 0, 0}};
        benchmark::DoNotOptimize(EnvUpdate(env, nullptr, &frame));
    }
    EnvDestroy(env);
}

BENCHMARK(BM_GroundCoverFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2000));
BENCHMARK(BM_EnvironmentBlend64)->Unit(benchmark::kMicrosecond)->Iterations(BenchIterations(20000));

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    PropContext* context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(context);
    int rc = BenchMain(argc, argv);
    PropSetThreadContext(nullptr);
    PropContextDestroy(context);
    return rc;
}
