// Loading a synthesized client map of all 19 sections from the archive through MapLoad
// (stream 1 opened, read, every section imported, the map made current), beside reading
// the same stream's bytes alone. Both report milliseconds per map and MB/s of map bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "../../tests/Engine/Map/MapFileWriter.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Exe/Exe.h"

namespace {

const u32 kId = 0x4D41;
size_t g_bytes = 0;

// No sound hardware: the map's sounds go nowhere.
HSound Play(const wchar*, u32) { return nullptr; }
void Volume(HSound, float) {}
void Stop(HSound, u32) {}
void Release(HSound) {}
void StopAll(u32) {}
void Listener(const float*, const float*) {}
void Update() {}
const MapSoundOps kQuiet = {Play, Volume, Stop, Release, StopAll, Listener, Update};

// Every section of the map module well filled (2,000 occluders, 500 sound regions, 300
// lights, 1,000 points of each location list, 64 cube samples), and 256 KiB for each section
// whose code lies elsewhere.
MapFile::Bytes BigMap() {
    // The short run's map is a small one of the same sections.
    const u32 scale = BenchSize(20u, 1u);
    MapFile::Riff r = MapFile::ClientMap(2, BenchSize(256u, 8u) * 1024);
    std::vector<MapFile::OccluderRecord> occluders;
    for (u32 i = 0; i < 100 * scale; i++)
        occluders.push_back(MapFile::Quad((float)(i % 50) * 200, (float)(i / 50) * 200, 0, i));
    r.Put(MapFile::ChunkId(MapFile::kOccluders, 2), MapFile::Occluders(occluders));
    std::vector<MapFile::SoundRegion> regions;
    for (u32 i = 0; i < 25 * scale; i++)
        regions.push_back({(u16)(i % 3), (u16)((i + 1) % 3), (i32)i * 10, 0, 100, 400, 200});
    r.Put(MapFile::ChunkId(MapFile::kSound, 2), MapFile::Sounds(0, 1, regions));
    std::vector<MapFile::LightRecord> lights;
    for (u32 i = 0; i < 15 * scale; i++) lights.push_back({(i32)i, 0, -100, 10, 500, 1, 2, 3, 200});
    r.Put(MapFile::ChunkId(MapFile::kLight, 2), MapFile::Light(lights));
    std::vector<MapFile::Loc> points;
    for (u32 i = 0; i < 50 * scale; i++) points.push_back({(float)i, (float)-i, (float)i, 0.5f});
    r.Put(MapFile::ChunkId(MapFile::kLocations, 2), MapFile::LocationsBloated({{0, points}, {1, points}}));
    const u32 colours[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00};
    std::vector<MapFile::CubeSample> samples;
    for (u32 i = 0; i < BenchSize(64u, 4u); i++)
        samples.push_back({(float)i * 100, 0, 0, 1, MapFile::DdsCube(colours, 16)});
    r.Put(MapFile::ChunkId(MapFile::kCubeMap, 2), MapFile::CubeMap(samples));
    return r.Write();
}

void Report(benchmark::State& state) { state.SetBytesProcessed((int64_t)g_bytes * (int64_t)state.iterations()); }

void BM_MapLoadFromArchive(benchmark::State& state) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kId, name);
    for (auto _ : state) {
        if (!MapLoad(name, nullptr, nullptr)) state.SkipWithError("the map did not load");
        MapSetCurrent(nullptr);
    }
    Report(state);
}

void BM_ReadSameBytes(benchmark::State& state) {
    for (auto _ : state) {
        u32 error = 0, size = 0;
        HFile f = FileArchiveOpenId(nullptr, kId, 1, FILE_OPEN_READ, &error);
        const void* p = FileLockData(f, &size);
        benchmark::DoNotOptimize(p);
        FileUnlockData(f, p);
        HandleClose(f);
    }
    Report(state);
}

BENCHMARK(BM_MapLoadFromArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    std::string path = std::string(getenv("DUSKMERE_ROOT")) + "/map.dat";
    std::u16string wide(path.begin(), path.end());
    u32 error = 0;
    HArchive archive = FileArchiveOpen((const wchar*)wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) return 2;
    FileArchiveSetDefault(archive);
    MapFile::Bytes map = BigMap();
    g_bytes = map.size();
    HFile f = FileArchiveOpenId(nullptr, kId, 1, FILE_OPEN_WRITE, &error);
    FileWrite(f, map.data(), (u32)map.size());
    HandleClose(f);
    PropContext* context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(context);
    MapSoundsSetOps(&kQuiet);
    int rc = BenchMain(argc, argv);
    MapSetCurrent(nullptr);
    PropSetThreadContext(nullptr);
    PropContextDestroy(context);
    HandleClose(archive);
    unlink(path.c_str());
    return rc;
}
