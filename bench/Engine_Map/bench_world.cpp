// The world frame: a synthesized map (rolling terrain of two surfaces, an environment with a
// sky and a water basin, a field of ground cover and a grid of props) loaded through MapLoad
// and drawn frame after frame through the map's own road (MapUpdate, MapDraw, the list
// rendered by PostProcRender, the end of the frame) by the Direct3D 9 back end on the Host
// device (surfaceless in the tests), with a camera flying a loop over the map. Reports
// frames per second and milliseconds per frame, split into the update, the making of the
// draws and the wait for their rasterising, and the models a frame draws.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../tests/Engine/Map/MapFileWriter.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "BenchHarness.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Map/PostProc.h"
#include "Exe/Exe.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Host/Gfx/HostGfxInt.h"
#include "Mdl/Mdl.h"

namespace {

const u32 kWidth = 1024, kHeight = 768;
const u32 kMapId = 0x7C00, kGrass = 0x7C01, kRock = 0x7C02, kSkyTex = 0x7C03, kWaterTex = 0x7C04;
// 128 x 128 cells of 96 units; the short run's map is a quarter of it.
const u32 kCells = BenchSize(128u, 64u);
const float kHalf = 48.0f * (float)kCells;
const float kFov = 1.2f;

// No sound hardware: the map's sounds go nowhere.
HSound Play(const wchar*, u32) { return nullptr; }
void Volume(HSound, float) {}
void Stop(HSound, u32) {}
void Release(HSound) {}
void StopAll(u32) {}
void Listener(const float*, const float*) {}
void Update() {}
const MapSoundOps kQuiet = {Play, Volume, Stop, Release, StopAll, Listener, Update};

// Ground height at a sample (z grows downwards): rolling hills, and a basin in the north-east
// quarter that lies under the water.
i32 Height(u32 x, u32 y) {
    float h = 160 * sinf((float)x * 0.21f) * cosf((float)y * 0.17f) + 80 * sinf((float)(x + 2 * y) * 0.09f);
    float bx = (float)x - 0.75f * (float)kCells, by = (float)y - 0.25f * (float)kCells;
    float basin = 600 - 12 * sqrtf(bx * bx + by * by);
    if (basin > 0) h += basin;
    return 16 * (i32)lroundf(h / 16);
}

MapFile::Terrain Hills() {
    MapFile::Terrain t;
    t.cellsX = t.cellsY = kCells;
    for (u32 y = 0; y < kCells; y++)
        for (u32 x = 0; x < kCells; x++) {
            i32 h = Height(x, y);
            t.heights.push_back(h);
            t.surfaces.push_back(h > 120 ? 1 : 0);
        }
    t.priorities = {0, 1};
    t.flags = {0x41, 0x48};
    t.elevation = 127;
    t.ambient = 70;
    t.diffuse = 89;
    return t;
}

std::u16string IdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    return std::u16string((const char16_t*)name);
}

void Put(u32 id, u32 stream, const MapFile::Bytes& bytes) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_WRITE, &error);
    if (!f) return;
    FileWrite(f, bytes.data(), (u32)bytes.size());
    HandleClose(f);
}

// The map and its textures into the default archive.
void WriteMap() {
    MapFile::Riff r;
    r.kind = 3;
    const float rect[4] = {-kHalf, -kHalf, kHalf, kHalf};
    const u32 guid[4] = {1, 2, 3, 4};
    r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guid));
    r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(Hills()));
    r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({IdName(kGrass), IdName(kRock)}, 0x76981124));
    // The environment: a blue sky layer, no fog within sight, water 300 below the hills' mean.
    MapFile::EnvWriter env = MapFile::EnvWriter::Simple();
    env.tables[2][0] = MapFile::EnvWriter::Fog(0, 0, 0, 100000, 200000, 0, 0);
    env.tables[5][0] = MapFile::EnvWriter::Sky(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0, 0);
    env.tables[6][0] = MapFile::EnvWriter::Water(1, 0, -300, 0, 0, 0, 255, 255, 1);
    r.Put(MapFile::ChunkId(MapFile::kEnvironment, 1), env.Write());
    r.Put(MapFile::ChunkId(MapFile::kEnvironment, 1, true),
          MapFile::PathPack({IdName(kSkyTex), IdName(kWaterTex)}, 0x76981124));
    // Ground cover over the western half (clockwise: inside on the front).
    MapFile::ZoneDef d;
    d.id = 1;
    d.name = std::u16string(u"plants");
    d.fade = {0};
    d.radius = {5};
    d.clearance = {0};
    d.density = {1};
    d.spread = {0};
    d.pattern = {4};
    d.files = {1};
    d.thresholds = {1};
    d.flags = {1};
    MapFile::Zone z = {};
    z.def = 1;
    z.seed = 3;
    z.code = 32768;
    const float e = kHalf - 200;
    z.points = {{-e, -e}, {-e, e}, {0, e}, {0, -e}};
    r.Put(MapFile::ChunkId(MapFile::kZones, 1), MapFile::ZonesStripped({d}, MapFile::ZoneClusterList({0}, {4}), {z}));
    r.Put(MapFile::ChunkId(MapFile::kZones, 1, true), MapFile::PathPack({u"plant.mdl"}, 0x76981124));
    // Props on a grid every 8 cells (a model file the archive does not hold: each is drawn as
    // the model module's stand-in).
    std::vector<MapFile::PropSource> props;
    for (u32 y = 4; y < kCells; y += 8)
        for (u32 x = 4; x < kCells; x += 8) {
            MapFile::PropSource p;
            p.position[0] = -kHalf + 96.0f * (float)x;
            p.position[1] = kHalf - 96.0f * (float)y;
            p.position[2] = (float)Height(x, y);
            p.angles[2] = (u8)(x * 7 + y * 3);
            props.push_back(p);
        }
    r.Put(MapFile::ChunkId(MapFile::kProps, 1), MapFile::PropsPacked(props));
    r.Put(MapFile::ChunkId(MapFile::kProps, 1, true), MapFile::PathPack({u"tree.mdl"}, 0x76981124));
    Put(kMapId, 0, r.Write());
    Put(kMapId, 1, {'f', 'f', 'q', 'f', 3});
    Put(kGrass, 0, MapFile::DdsDxt3(0x07E0));     // green
    Put(kRock, 0, MapFile::DdsDxt3(0x8410));      // grey
    Put(kSkyTex, 0, MapFile::DdsDxt3(0x001F));    // blue
    Put(kWaterTex, 0, MapFile::DdsDxt3(0x3A7F));  // water blue
}

struct World {
    HGrDevice dev = nullptr;
    Array<HGrModel> list;
    u32 frame = 0;
    bool loaded = false;

    World() {
        HostGfxResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kWidth);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kHeight);
        GrDeviceApplySettings(dev);
        GrDeviceSetDefault(dev);
        list.Construct();
        GrTransPush(GR_STACK_CAMERA);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 60000, (f32)kWidth / kHeight);
        MapResetSectionHooks();
        MapSetTerrainUpdateMode(2);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kMapId, name);
        loaded = MapLoad(name, nullptr, nullptr);
    }
    ~World() {
        MapSetCurrent(nullptr);
        MapResetSectionHooks();
        ModelShutdown();
        ModelTexturesShutdown();
        list.SetAlloc(0, 0);
        GrTransPop(GR_STACK_PROJECTION, 1);
        GrTransPop(GR_STACK_CAMERA, 1);
        HandleClose(dev);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        HostGfxResetForTests();
    }
    // The camera of frame n: a loop around the map's middle, 700 above the hills' mean, looking
    // ahead and a little down, 25 units a frame.
    void Camera(u32 n, Vec3* eye, Vec3* target) const {
        float radius = 0.5f * kHalf, a = (float)n * 25.0f / radius;
        eye->x = radius * cosf(a);
        eye->y = radius * sinf(a);
        eye->z = -700;
        target->x = eye->x - 3000 * sinf(a);
        target->y = eye->y + 3000 * cosf(a);
        target->z = 100;
    }
    void Update() {
        Vec3 eye, target, dir;
        const Vec3 up = {0, 0, -1};
        Camera(frame++, &eye, &target);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        MapUpdate(&eye, &target, 1.0f / 60, &up, &dir);
    }
    // Makes the frame's draws (their rasterising is waited for apart).
    void Draw() {
        list.count = 0;
        u32 water = 0, colour = 0;
        MapDraw(&list, nullptr, 1.0f / 60, &water, &colour);
        PostProcRender(&list, nullptr, 1, water ? &colour : nullptr);
        GrDeviceEndFrame(dev);
    }
};

void BM_WorldFrame(benchmark::State& state) {
    World w;
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    if (!w.loaded) {
        state.SkipWithError("the map did not load");
        return;
    }
    // Texture files load a little every frame: the first frames load them.
    for (u32 i = 0; i < BenchSize(60u, 3u); i++) {
        w.Update();
        w.Draw();
        glFinish();
    }
    double update = 0, draw = 0, wait = 0;
    u64 models = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        w.Update();
        auto t1 = Clock::now();
        w.Draw();
        auto t2 = Clock::now();
        glFinish();
        auto t3 = Clock::now();
        update += std::chrono::duration<double, std::milli>(t1 - t0).count();
        draw += std::chrono::duration<double, std::milli>(t2 - t1).count();
        wait += std::chrono::duration<double, std::milli>(t3 - t2).count();
        models += w.list.count;
    }
    double n = (double)state.iterations();
    if (models == 0) state.SkipWithError("no model was drawn");
    state.counters["frames/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["update ms"] = update / n;
    state.counters["draw ms"] = draw / n;
    state.counters["wait ms"] = wait / n;
    state.counters["models"] = (double)models / n;
}

BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchMinTime(3.0));

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    std::string path = std::string(getenv("DUSKMERE_ROOT")) + "/world.dat";
    std::u16string wide(path.begin(), path.end());
    u32 error = 0;
    HArchive archive = FileArchiveOpen((const wchar*)wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) return 2;
    FileArchiveSetDefault(archive);
    PropContext* context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(context);
    TimeEngineSet(1000, 0x01D0000000000000ull);  // the frame's end reads the engine clock
    MapSoundsSetOps(&kQuiet);
    WriteMap();
    int rc = BenchMain(argc, argv);
    MapSetCurrent(nullptr);
    MapSoundsSetOps(nullptr);
    PropSetThreadContext(nullptr);
    PropContextDestroy(context);
    HandleClose(archive);
    unlink(path.c_str());
    return rc;
}
