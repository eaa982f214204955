// The occluders' tree, built before the first query after a load: 1,000, 10,000 and 65,535
// occluders scattered over a map, all at one spot, and along a line (the layouts that would
// chain the tree built by insertion). Time per build; the query that runs it looks from far
// off the map and finds nothing, so that the build is what is measured.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../../tests/Engine/Map/MapFileWriter.h"
#include "BenchHarness.h"
#include "Engine/Map/MapOccluders.h"

namespace {

enum Layout { kScattered, kOneSpot, kLine };

Occluders* Make(Layout layout, u32 n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-90000.0f, 90000.0f);
    std::vector<MapFile::OccluderRecord> records;
    records.reserve(n);
    for (u32 i = 0; i < n; i++) {
        float x = 500, y = 500;
        if (layout == kScattered) {
            x = across(rng);
            y = across(rng);
        } else if (layout == kLine) {
            x = (float)i * 2.5f - 80000;
        }
        records.push_back(MapFile::Quad(x, y, -200, i));
    }
    MapFile::Bytes b = MapFile::Occluders(records);
    return OccludersImport((u32)b.size(), b.data());
}

void BM_OccluderTreeBuild(benchmark::State& state, Layout layout) {
    const u32 n = (u32)state.range(0);
    Occluders* o = Make(layout, n);
    if (!o) {
        state.SkipWithError("the occluders did not import");
        return;
    }
    const Vec3 camera = {1e7f, 1e7f, -1000};
    Array<Vec3> points;
    u32 found = 0;
    for (auto _ : state) {
        o->dirty = 1;
        points.count = 0;
        OccludersQuery(o, &camera, &points, &found);
        benchmark::DoNotOptimize(found);
    }
    state.counters["occluders"] = (double)n;
    OccludersDestroy(o);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000);
    if (!BenchShort()) b->Arg(10000)->Arg(65535);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_OccluderTreeBuild, scattered, kScattered)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OccluderTreeBuild, one_spot, kOneSpot)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OccluderTreeBuild, line, kLine)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    BenchRatio("one spot / scattered at 65,535", "BM_OccluderTreeBuild/one_spot/65535",
               "BM_OccluderTreeBuild/scattered/65535");
    BenchRatio("line / scattered at 65,535", "BM_OccluderTreeBuild/line/65535", "BM_OccluderTreeBuild/scattered/65535");
    return BenchMain(argc, argv);
}
