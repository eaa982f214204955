// Building 100 player composites from cached parts: each made from the composite data, dressed
// in two items and built once by the frame's composite update, then released; the counter
// ms_per_player is the time of one of them. The part files and the composite data are written
// by the tests' content writers into an archive of the run's own; the first round loads them,
// every later round finds them in the model and texture caches.
//
// One frame of the avatar layer with 500 avatars of moving agents around the camera: the update
// (agent clock, triggers, every avatar's follow, turn and ground, the selection) and the draw
// (visibility, fades and every avatar's model into the draw list); ms_per_frame.
//
// 200 characters' actions and effects presented in one frame; us_per_frame.
//
// One frame of 200 hurt character avatars, each presenting a damage or a healing effect that
// moves its health by 0.01 (so that every overhead bar is built again), then drawn with its
// figure and its bar: the update (the effects shown, the bars advanced, the animation) and the
// draw; us_per_frame.
//
// 1,000 footprints laid on the ground of a map through a device: each one cut along the
// terrain's triangles and stored in its world cell; us_per_footprint.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/Cps.h"
#include "Av/CpsInt.h"
#include "Av/CpsTestFiles.h"
#include "Av/AvInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "BenchHarness.h"
#include "Const/ConstColor.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Map/MapVis.h"
#include "Evt/EvtInternal.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "Host/Gfx/HostGfxInt.h"
#include "Host/Path/HostPath.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Net/Msg/MsgConn.h"

namespace {

const u32 kPlayers = 100;
const u32 kSkeleton = 0x7200, kFace = 0x7201, kHair = 0x7202, kItemGeometry = 0x7207;
const u32 kBody[4] = {0x7203, 0x7204, 0x7205, 0x7206};
const u32 kFigureFile = 13291;  // the model a character type without data is shown with

HArchive g_archive;

void Put(u32 id, const std::vector<u8>& bytes) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, MDL_STREAM_BLOATED, FILE_OPEN_WRITE, &error);
    if (!f) {
        fprintf(stderr, "cannot write file %u (%u)\n", id, error);
        abort();
    }
    FileWrite(f, bytes.data(), (u32)bytes.size());
    HandleClose(f);
}

// A part of n vertices skinned to bone 1: a square at depth x drawn from both sides.
std::vector<u8> Part(u32 n, f32 x, const TestAnim& anim = TestAnim()) {
    TestGeom g;
    TestGeoset gs;
    gs.fvf = 0x7;
    gs.vertices = n;
    gs.groups = {1};
    gs.palette = {1};
    gs.indices.clear();
    for (u32 k = 1; k + 1 < n; k++)
        for (u16 i : {(u16)0, (u16)k, (u16)(k + 1), (u16)0, (u16)(k + 1), (u16)k}) gs.indices.push_back(i);
    const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (u32 v = 0; v < n; ++v) {
        const f32* c = corners[v < 4 ? v : 3];
        for (f32 p : {x, c[0], c[1], 0.0f, -1.0f, 0.0f, 0.0f}) {
            u32 w;
            memcpy(&w, &p, 4);
            gs.raw.push_back(w);
        }
        gs.raw[gs.raw.size() - 4] = 0;  // the palette word
    }
    g.geosets.push_back(gs);
    return MakeModel(g, anim);
}

// The archive, the part files, the composite data of profession 1 in race 0 and the colours.
void MakeWorld() {
    const char* root = getenv("DUSKMERE_ROOT");
    std::string posix = std::string(root && *root ? root : "/tmp") + "/bench_av.dat";
    unlink(posix.c_str());
    wchar path[1024];
    HostPathFromPosix(posix.c_str(), path, 1024);
    u32 error = 0;
    g_archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!g_archive) {
        fprintf(stderr, "cannot open the archive (%u)\n", error);
        abort();
    }
    FileArchiveSetDefault(g_archive);

    TestAnim skeleton;
    skeleton.bones.resize(2);
    skeleton.bones[1].flags = 1;
    Put(kSkeleton, MakeModel(TestGeom(), skeleton));
    Put(kFace, Part(3, 0.01f));
    Put(kHair, Part(4, 0.02f));
    Put(kItemGeometry, Part(9, 0.07f));
    for (u32 i = 0; i < 4; i++) Put(kBody[i], Part(5 + i, 0.03f + 0.01f * (f32)i));
    TestAnim figure;
    figure.seqs = {{1, 0, 100000}};
    figure.extents = {{0, 30, 100, 0}, {1, 30, 100, 0}};
    Put(kFigureFile, Part(4, 0.0f, figure));

    CpsTestData data;
    u32 skel = data.Add(CpsTestWord(1, 1), {{1, kSkeleton}, {6, kSkeleton}});
    u32 face = data.Add(CpsTestWord(11, 1), {{1, kFace}, {6, kFace}});
    u32 hair = data.Add(CpsTestWord(13, 1), {{1, kHair}, {6, kHair}});
    u32 body[4];
    for (u32 i = 0; i < 4; i++) body[i] = data.Add(CpsTestWord(3 + i, 1), {{1, kBody[i]}, {6, kBody[i]}});
    for (u32 kind : {1u, 2u}) data.List(0, 1, kind, {(u16)skel});
    for (u32 kind : {10u, 11u}) data.List(0, 1, kind, {(u16)face});
    for (u32 kind : {12u, 13u}) data.List(0, 1, kind, {(u16)hair});
    data.List(0, 1, 3, {(u16)body[0]});
    data.List(0, 1, 5, {(u16)body[1]});
    data.List(0, 1, 6, {(u16)body[2]});
    data.List(0, 1, 4, {(u16)body[3]});
    data.List(0, 1, 9, {(u16)data.Add(CpsTestWord(9, 1))});
    // Two items: a torso (component 3) and gloves (component 4).
    data.Add(CpsTestWord(15, 1), {{1, kItemGeometry}, {6, kItemGeometry}});
    data.Add(CpsTestWord(16, 1), {{1, kItemGeometry}, {6, kItemGeometry}});
    std::vector<u8> bytes = data.Bytes();
    if (!CpsDataParse(bytes.data(), (u32)bytes.size())) {
        fprintf(stderr, "the composite data was refused\n");
        abort();
    }
    const ConstDyeRec skin[1] = {{{128, 64, 0, 64, 128}}};
    const ConstDyeRec hairColour[1] = {{{160, 64, 0, 64, 128}}};
    for (u32 sex = 0; sex < 2; sex++) {
        ConstColorTestSetList(0, 0, sex, 1, 1, skin);
        ConstColorTestSetList(1, 0, sex, 1, 1, hairColour);
    }
}

void BM_BuildCompositePlayers(benchmark::State& state) {
    // The two items are the last two records of the data.
    u32 count = 0;
    CpsDataGetTable(&count);
    const u32 items[2] = {count - 2, count - 1};
    const f32 at[3] = {0, 0, 0};
    std::vector<HComposite> players(kPlayers);
    std::vector<HModel> models(kPlayers);
    for (auto _ : state) {
        for (u32 i = 0; i < kPlayers; i++) {
            // Profession 1, race 0, sex by the player's number, height field by its number.
            u32 appearance = 1u << 20 | (i & 1) | (i % 16) << 16;
            players[i] = CpsCreatePlayer(0, i & 1, appearance, at, &models[i], nullptr);
            for (u32 item : items) CpsSetItem(players[i], item, 0, 0);
        }
        CpsUpdate();
        for (u32 i = 0; i < kPlayers; i++) {
            if (!ModelIsValid(models[i])) state.SkipWithError("a player was not built");
            HandleClose(models[i]);
            HandleClose(players[i]);
        }
    }
    state.counters["ms_per_player"] =
        benchmark::Counter((double)state.iterations() * kPlayers,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

BENCHMARK(BM_BuildCompositePlayers)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

// ---- 500 avatars ----

const u32 kFrameMs = 16;
u32 s_avatars = 500;

HSound Play(const wchar*, u32) { return nullptr; }
void Volume(HSound, float) {}
void Stop(HSound, u32) {}
void Release(HSound) {}
void StopAll(u32) {}
void Listener(const float*, const float*) {}
void Update() {}
const MapSoundOps kSilent = {Play, Volume, Stop, Release, StopAll, Listener, Update};

void Callback(const AgNotifyRecord*, i32) {}
int s_object;
void Factory(u32, u32, u32, AgNotifyCallback* callback, void** object, float*, u32*) {
    *callback = Callback;
    *object = &s_object;
}

// Server messages as they arrive: the id, then the fields little-endian.
struct Wire {
    std::string b;
    Wire& U(u32 v, int n = 4) {
        for (int i = 0; i < n; i++) b.push_back((char)(v >> (8 * i)));
        return *this;
    }
    Wire& F(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return U(v);
    }
};

// An avatar that draws its own model.
struct ModelAvatar : AvAgent {
    explicit ModelAvatar(u32 id) : AvAgent(id, AV_KIND_CHARACTER) {}
    u32 Draw(u32 culled, float seconds, Array<HGrModel>* drawn) override {
        if (culled || !model) return 0;
        u32 before = drawn->count;
        ModelUpdate(model, drawn, seconds, 0);
        for (u32 i = before; i < drawn->count; i++) drawn->data[i] = HandleDuplicate(drawn->data[i]);
        flags |= AV_FLAG_DRAWN;
        return drawn->count > before;
    }
};

struct AvatarWorld {
    u32 count;
    PropContext* context = nullptr;
    MsgConn* reader = nullptr;
    u32 rng = 12345;
    float Random() {
        rng = rng * 1664525u + 1013904223u;
        return (float)(rng >> 8) / 16777216.0f;
    }
    void Deliver(const std::string& bytes) {
        reader->reader.pos = (const u8*)bytes.data();
        reader->reader.end = (const u8*)bytes.data() + bytes.size();
        MsgConnDecode(reader, nullptr);
        reader->reader.pos = reader->reader.end = nullptr;
    }

    // Avatars of their own models, or character avatars of a type without data.
    explicit AvatarWorld(u32 n = s_avatars, bool characters = false) : count(n) {
        // No pooled event dispatch: nothing here posts events, and its registration with the
        // platform's timer procedures would outlive the run. The engine clock is set by hand.
        EvtTestUsePool(0);
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
        TimeEngineSet(1, 130000000000000000ull);
        MapSoundsSetOps(&kSilent);
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float extent[2] = {36864, 36864};
        MapSetCurrent(MapDataCreate(MAP_TYPE_CLIENT, extent, &progress));
        float rect[4];
        AgSetMapBounds(MapGetRect(rect));
        AgRegisterExtension(1, Factory);
        AgMsgRegister();
        reader = MsgConnAlloc(nullptr, 0);
        reader->state = MSG_STATE_ESTABLISHED;
        // A lattice 100 units apart in front of the camera.
        std::string all;
        for (u32 id = 1; id <= count; id++) {
            float x = -1250.0f + 100.0f * (float)((id - 1) % 25);
            float y = 100.0f * (float)((id - 1) / 25);
            Wire w;
            w.U(0x21, 2).U(id).U(0x20000001).U(1, 1).U(1, 1).F(x).F(y).U(0, 2).F(1).F(0).U(1, 1).F(100).F(1);
            w.F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0).F(0).F(0).U(0, 2).U(0).F(0).F(0).U(0, 2);
            all += w.b;
        }
        Deliver(all);
        MapVisMarkAllVisible();
        AvApiInit();
        const Vec3 eye = {0, -1500, -600}, target = {0, 1000, 0};
        AvSetCamera(&eye, &target);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kBody[0], name);
        for (u32 id = 1; id <= count; id++) {
            if (characters) {
                AvCreateNpc(id, 0x20000001);
                continue;
            }
            ModelAvatar* av = new ModelAvatar(id);
            const f32 at[3] = {av->position.x, av->position.y, av->position.z};
            HModel m = ModelCreate(name, at, 2, nullptr);
            AvAgentSetModel(av, m);
            HandleClose(m);
            AvManagerAdd(av);
        }
        MoveAll();
    }
    ~AvatarWorld() {
        AvApiShutdown();
        MsgConnDestroy(reader, 0, 0);
        MapSetCurrent(nullptr);
        PropSetThreadContext(nullptr);
        PropContextDestroy(context);
    }
    // Every agent heads 300 units off in its own direction.
    void MoveAll() {
        std::string all;
        for (u32 id = 1; id <= count; id++) {
            MapPoint p;
            AgGetPosition(&p, id);
            float a = Random() * 6.2831853f;
            float x = p.x + 300.0f * __builtin_cosf(a), y = p.y + 300.0f * __builtin_sinf(a);
            all += Wire().U(0x2A, 2).U(id).F(x).F(y).U(0, 2).U(0, 2).b;
        }
        Deliver(all);
    }

    // One frame: the server's tick, the layer's update and draw with the drawn list closed
    // again; every 100th frame (untimed) the agents head off anew. Answers the avatars drawn.
    u32 Frame(benchmark::State& state, Array<Handle>* models, u32* frames) {
        Deliver(Wire().U(0x1F, 2).U(kFrameMs).b);
        AvApiUpdate(kFrameMs / 1000.0f);
        u32 first = 0, drawn = 0;
        AvApiDraw(models, &first, kFrameMs / 1000.0f, &drawn);
        for (u32 i = 0; i < models->count; i++) HandleClose(models->data[i]);
        models->count = 0;
        if (++*frames % 100 == 0) {
            state.PauseTiming();
            MoveAll();
            state.ResumeTiming();
        }
        return drawn;
    }
};

void BM_AvatarFrame(benchmark::State& state) {
    AvatarWorld w(s_avatars);
    Array<Handle> models;
    u32 frames = 0, drawn = 0;
    for (auto _ : state) {
        drawn = w.Frame(state, &models, &frames);
    }
    if (!drawn) state.SkipWithError("no avatar was drawn");
    state.counters["avatars"] = s_avatars;
    state.counters["drawn"] = drawn;
    state.counters["ms_per_frame"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    models.FreeStorage();
}

BENCHMARK(BM_AvatarFrame)->Unit(benchmark::kMillisecond);

// Presenting the actions and effects of 200 characters in one frame: each character stops an
// attack, reports an activity, loses some health and gains a level, and the frame shows it all;
// us_per_frame.
void BM_CharacterPresentation(benchmark::State& state) {
    AvatarWorld w;
    const u32 characters = s_avatars < 200 ? s_avatars : 200;
    for (u32 id = 1; id <= characters; id++) {
        AvManagerRemove(AvManagerFindAvatar(id));
        AvCreateNpc(id, 0x20000001);
    }
    AvApiUpdate(kFrameMs / 1000.0f);
    float loss;
    const float delta = -0.001f;
    memcpy(&loss, &delta, 4);
    u32 shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (u32 id = 1; id <= characters; id++) {
            AvCharArgs stop, activity, damage, level;
            AvCharQueueAction(id, 2, stop);
            activity.a = 1 + id % 3;
            AvCharQueueEffect(id, 3, activity);
            damage.a = id % characters + 1;
            memcpy(&damage.b, &loss, 4);
            AvCharQueueEffect(id, 2, damage);
            level.a = 1 + id % 20;
            AvCharQueueEffect(id, 6, level);
        }
        state.ResumeTiming();
        AvApiUpdate(kFrameMs / 1000.0f);
        state.PauseTiming();
        shown = 0;
        for (u32 id = 1; id <= characters; id++)
            if (AvChar* av = AvGetCharacter(id)) shown += av->actions.empty() && av->effects.empty();
        state.ResumeTiming();
    }
    if (shown != characters) state.SkipWithError("not everything was shown in the frame");
    state.counters["characters"] = characters;
    state.counters["us_per_frame"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

BENCHMARK(BM_CharacterPresentation)->Unit(benchmark::kMicrosecond);

// ---- 200 characters ----

u32 s_characters = 200;

void BM_CharacterFrame(benchmark::State& state) {
    AvatarWorld w(s_characters, true);
    for (u32 id = 1; id <= w.count; id++) AvSetCharBarValue(id, 1, 0.5f);  // hurt: every bar shows
    Array<Handle> models;
    u32 frames = 0, drawn = 0, rebuilds = 0;
    for (auto _ : state) {
        // Odd frames hurt every character by 0.01, even frames heal it again.
        const bool hurt = (frames & 1) == 0;
        for (u32 id = 1; id <= w.count; id++) {
            AvCharArgs args;
            if (hurt) {
                args.b = AvCharFloatBits(-0.01f);
                AvCharQueueEffect(id, 2, args);
            } else {
                args.b = 1;
                args.c = AvCharFloatBits(0.01f);
                AvCharQueueEffect(id, 11, args);
            }
        }
        drawn = w.Frame(state, &models, &frames);
    }
    for (u32 id = 1; id <= w.count; id++)
        if (AvChar* av = AvGetCharacter(id)) rebuilds += av->overhead->rebuilds;
    if (!drawn) state.SkipWithError("no character was drawn");
    if (rebuilds < w.count * frames) state.SkipWithError("the overhead bars were not built again each frame");
    state.counters["characters"] = w.count;
    state.counters["drawn"] = drawn;
    state.counters["us_per_frame"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    models.FreeStorage();
}

BENCHMARK(BM_CharacterFrame)->Unit(benchmark::kMicrosecond);

// ---- footprints ----

const u32 kPrints = 1000;

void BM_Footprints(benchmark::State& state) {
    EvtTestUsePool(0);
    PropContext* context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(context);
    TimeEngineSet(1, 130000000000000000ull);
    MapSoundsSetOps(&kSilent);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const float extent[2] = {36864, 36864};
    MapSetCurrent(MapDataCreate(MAP_TYPE_CLIENT, extent, &progress));
    HostGfxResetForTests();
    Dx9SetVersionWordForTests(0x0106);
    Dx9DdiRegister();
    HGrDevice dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 64);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 48);
    GrDeviceApplySettings(dev);
    GrDeviceSetDefault(dev);
    AvFootprintInit();
    // Steps 37 units apart along rows 50 units apart, across the terrain's cells and their
    // diagonals, so that some prints are cut and cells fill up and wrap.
    u32 laid = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kPrints; i++, laid++) {
            f32 x = 100 + 37.0f * (f32)(laid % 900), y = 100 + 50.0f * (f32)(laid / 900 % 600);
            const MapPoint p = {x, y, 0, nullptr};
            const GrVec3 foot = {x, y, 0};
            const f32 facing[2] = {0.6f, 0.8f};
            AvFootprintAdd(&p, &foot, facing, 1, laid & 3);
        }
    }
    if (!AvFootprintCellCount()) state.SkipWithError("no footprint was laid");
    state.counters["cells"] = AvFootprintCellCount();
    state.counters["us_per_footprint"] =
        benchmark::Counter((double)state.iterations() * kPrints,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    AvFootprintShutdown();
    HandleClose(dev);
    GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
    HostGfxResetForTests();
    MapSetCurrent(nullptr);
    PropSetThreadContext(nullptr);
    PropContextDestroy(context);
}

BENCHMARK(BM_Footprints)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    s_avatars = BenchSize(500u, 50u);
    s_characters = BenchSize(200u, 20u);
    MakeWorld();
    int rc = BenchMain(argc, argv);
    CpsShutdown();
    CpsCacheEmpty();
    CpsDataClear();
    ModelFileCacheFlush();
    ModelShutdown();
    HandleClose(g_archive);
    return rc;
}
