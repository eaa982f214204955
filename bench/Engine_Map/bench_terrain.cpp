// The terrain's hot paths: decoding the coded heights of 1,000 chunks (chunks per second),
// one update and draw of a 16 x 16-chunk terrain from a camera moving across it, with the
// visibility tables the draw reads (time per frame), and the level-of-detail selection of one chunk alone.
#include <benchmark/benchmark.h>

#include <math.h>

#include <random>
#include <vector>

#include "../../tests/Engine/Map/TrnTestCoder.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnCodec.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnUpdate.h"
#include "Exe/Exe.h"
#include "Gr/GrModel.h"

namespace {

// Rolling ground: smooth heights (multiples of 16) with small noise, as maps have.
i32 Ground(u32 x, u32 y, u32 seed) {
    float h = 600 * sinf((float)x * 0.05f + (float)seed) * cosf((float)y * 0.04f) + (float)((x * 31 + y * 17) % 5) * 8;
    return -16 * (i32)lrintf(h / 16);
}

std::vector<u8> CodedChunks(u32 count) {
    TrnCoder::BitWriter w;
    for (u32 c = 0; c < count; c++) {
        std::vector<i32> block(1024);
        for (u32 y = 0; y < 32; y++)
            for (u32 x = 0; x < 32; x++) block[y * 32 + x] = Ground(32 * (c % 40) + x, 32 * (c / 40) + y, c);
        TrnCoder::WriteBlock(w, TrnCoder::FromHeights(block));
    }
    return w.bytes;
}

void BM_TrnHeightDecode1000Chunks(benchmark::State& state) {
    // 1,000 chunks as 40 x 25.
    std::vector<u8> coded = CodedChunks(1000);
    const u32 cells[2] = {32 * 40, 32 * 25};
    Array<u8> out;
    for (auto _ : state) {
        out.count = 0;
        const u8* cursor = coded.data();
        if (!TrnHeightDecode(cells, &cursor, coded.data() + coded.size(), &out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1000);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)coded.size());
}
BENCHMARK(BM_TrnHeightDecode1000Chunks)->Unit(benchmark::kMillisecond);

TrnTerrain* Rolling(u32 chunks) {
    float rect[4] = {0, 0, 3072.0f * (float)chunks, 3072.0f * (float)chunks};
    TrnTerrain* t = TrnCreate(rect, 0);
    for (u32 y = 0; y <= 32 * chunks; y++)
        for (u32 x = 0; x <= 32 * chunks; x++) t->heights.Set(x, y, (float)Ground(x, y, 0));
    TrnRecomputeHeightRanges(t);
    return t;
}

void BM_TrnUpdateAndDraw16x16(benchmark::State& state) {
    ExePlatformInstall();
    TrnTerrain* t = Rolling(16);
    // No camera transform here: the visibility tables come from the horizon rays alone.
    MapVisUseFrustumForTests(false);
    MapVisResetCache();
    bool water = false;
    Array<HGrModel> list;
    // Settle at the start, then every frame moves the camera 40 units along the diagonal.
    Vec3 eye = {2000, 47000, -1500}, target = {2100, 46900, 0};
    TrnUpdateFrame(t, &eye, &target, 1);
    TrnRunAllTasks(t);
    u32 frame = 0;
    for (auto _ : state) {
        float step = 40.0f * (float)(frame++ % 1000);
        Vec3 e = {eye.x + step, eye.y - step, eye.z}, g = {target.x + step, target.y - step, 0};
        MapVisUpdate(t, nullptr, t->rect, e.x, e.y, e.z, 0, &water);
        TrnUpdateFrame(t, &e, &g, 1);
        list.count = 0;
        TrnDraw(t, 0, &list);
        benchmark::DoNotOptimize(list.count);
    }
    state.counters["models"] = (double)list.count;
    TrnDestroy(t);
    MapVisUseFrustumForTests(true);
}
BENCHMARK(BM_TrnUpdateAndDraw16x16)->Unit(benchmark::kMillisecond);

void BM_TrnLodSelect(benchmark::State& state) {
    ExePlatformInstall();
    TrnTerrain* t = Rolling(2);
    TrnChunk* c = TrnChunkAcquire(t, 0, 0);
    TrnChunkSetPosition(t, c, 0, 0);
    TrnBoxErrors(t, c);
    const Vec3 camera = {1500, 4500, -800};
    u32 mask = 0;
    for (auto _ : state) {
        TrnChunkLodSelect(c, &camera, &mask);
        benchmark::DoNotOptimize(c->target.boxCount);
    }
    state.counters["boxes"] = (double)c->target.boxCount;
    TrnDestroy(t);
}
BENCHMARK(BM_TrnLodSelect);

}  // namespace

BENCHMARK_MAIN();
