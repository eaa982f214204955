// The route search over a synthesized path map of about 5,000 trapezoids (a field of 200 rows
// of 30-unit cells, each broken into 25 pieces by pillars laid like bricks): 10,000 MapFindPath
// queries between fixed pseudo-random walkable points, with the points' located trapezoids
// kept from an earlier look-up (warm) and without (cold). Reports microseconds a query. Also the
// bloat-time build of a path map of about that size from its obstacle segments (a room holding
// a field of square pillars), in seconds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../../tests/Engine/Map/MapFileWriter.h"
#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathData.h"
#include "Engine/Services/MsProgress.h"
#include "Exe/Exe.h"

namespace {

const u32 kColumns = 100, kRows = 200;
const float kCell = 30, kLeft = -1500, kTop = 3000;

HSound Play(const wchar*, u32) { return nullptr; }
void Volume(HSound, float) {}
void Stop(HSound, u32) {}
void Release(HSound) {}
void StopAll(u32) {}
void Listener(const float*, const float*) {}
void Update() {}
const MapSoundOps kQuiet = {Play, Volume, Stop, Release, StopAll, Listener, Update};

std::vector<MapPoint> g_cold, g_warm;
u32 g_trapezoids = 0;

MapFile::Bytes Field() {
    std::vector<std::string> rows;
    for (u32 r = 0; r < kRows; r++) {
        // Bricks: a pillar every fourth cell, shifted by two on odd rows, so that each piece
        // meets two pieces above and two below.
        std::string row(kColumns, '.');
        for (u32 c = r % 2 ? 2 : 0; c < kColumns; c += 4) row[c] = '#';
        rows.push_back(row);
    }
    PathFile::Section s;
    s.maps = {PathFile::GridMap(rows, kLeft, kTop, kCell)};
    g_trapezoids = (u32)s.maps[0].traps.size();
    return s.Write();
}

// Points in the middle of open cells, from a fixed linear congruential sequence.
void Points(u32 count) {
    u32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (u32 i = 0; i < count; i++) {
        u32 row = next() % kRows, column = next() % kColumns;
        if (column % 4 == (row % 2 ? 2u : 0u)) column = (column + 1) % kColumns;
        g_cold.push_back({kLeft + kCell * ((float)column + 0.5f), kTop - kCell * ((float)row + 0.5f), 0, nullptr});
    }
    MapInstance* map = MapGetCurrent();
    for (const MapPoint& p : g_cold) {
        MapPoint located = p;
        PathLocatePoint(map->path, &p, &located);
        g_warm.push_back(located);
    }
}

void Run(benchmark::State& state, const std::vector<MapPoint>& points) {
    const u32 queries = BenchSize(10000u, 20u);
    MapPoint out[64];
    u64 total = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < queries; i++) {
            u32 count = 0;
            MapFindPath(&points[i % points.size()], &points[(i * 7 + 1) % points.size()], 100000, 64, &count, out);
            total += count;
        }
    }
    benchmark::DoNotOptimize(total);
    // Seconds over a millionth of the queries: microseconds a query.
    state.counters["us_per_query"] = benchmark::Counter((double)queries * (double)state.iterations() / 1e6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["trapezoids"] = g_trapezoids;
}

void BM_MapFindPathWarm(benchmark::State& state) { Run(state, g_warm); }
void BM_MapFindPathCold(benchmark::State& state) { Run(state, g_cold); }

BENCHMARK(BM_MapFindPathWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFindPathCold)->Unit(benchmark::kMillisecond);

// A room of 3000 x 3000 units with side x side square pillars, every other row shifted by half
// a step so that the pillars' corners lie at many heights; the segments in a fixed shuffled
// order, as the terrain's arrive.
std::vector<PathBuildSegment> PillarField(u32 side) {
    std::vector<PathBuildSegment> out;
    auto add = [&](double ax, double ay, double bx, double by) {
        if (by > ay || (by == ay && bx > ax)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        out.push_back({ax, ay, bx, by, bx - ax, by - ay, 0, -1});
    };
    auto square = [&](double x0, double y0, double x1, double y1) {
        add(x0, y0, x0, y1);
        add(x0, y1, x1, y1);
        add(x1, y1, x1, y0);
        add(x1, y0, x0, y0);
    };
    square(0, 0, 3000, 3000);
    double step = 3000.0 / (side + 1);
    for (u32 r = 0; r < side; r++)
        for (u32 c = 0; c < side; c++) {
            double x = step * (c + 1) + (r % 2 ? step / 4 : 0), y = step * (r + 1) + step * 0.05 * (c % 7);
            square(x - step / 5, y - step / 5, x + step / 5, y + step / 5);
        }
    PathShuffleSegments(&out);
    return out;
}

void BM_PathBuildMap(benchmark::State& state) {
    const u32 side = BenchSize(41u, 4u);
    std::vector<PathBuildSegment> segments = PillarField(side);
    std::vector<PathSeed> seeds = {{1, 1, 0}};
    u32 trapezoids = 0;
    for (auto _ : state) {
        Array<u8> out;
        if (!PathBuildMaps(MS_LEVEL_BLOATED, 0, segments, {}, seeds, nullptr, &out)) state.SkipWithError("build failed");
        // The map's counts follow the map count and the counts sub-chunk's header.
        if (out.count >= 4 + 5 + 12) memcpy(&trapezoids, out.data + 4 + 5 + 8, 4);
    }
    state.counters["trapezoids"] = trapezoids;
    state.counters["segments"] = (double)segments.size();
}

BENCHMARK(BM_PathBuildMap)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    PropContext* context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(context);
    MapSoundsSetOps(&kQuiet);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const float extent[2] = {6144, 6144};
    MapInstance* map = MapDataCreate(MAP_TYPE_CLIENT, extent, &progress);
    MapSetCurrent(map);
    MapFile::Bytes bytes = Field();
    PathDestroy(map->path);
    map->path = PathImport(map->params.guid, (u32)bytes.size(), bytes.data());
    if (!map->path) return 2;
    Points(1000);
    BenchRatio("cold over warm", "BM_MapFindPathCold", "BM_MapFindPathWarm");
    int rc = BenchMain(argc, argv);
    MapSetCurrent(nullptr);
    PropSetThreadContext(nullptr);
    PropContextDestroy(context);
    return rc;
}
