// The agent model with 10,000 moving agents that the server steers on an open map: one frame
// (the server's tick and the client world's advance, with its reconciliation), and the
// position query the avatars make for every agent every frame.
#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Feeds hand-built server messages to the real message decoder, without a network, and times the
// agent model that they drive. Wire encodes the fields, World::Deliver points the connection's
// reader at the bytes and decodes them, and AgAdvanceTime then moves the client's side on. One
// World, built on first use, serves both benchmarks, so agents keep the positions earlier runs
// left them in. The agent count must be settled before that first use, which main sees to.
const u32 kFrameMs = 16;
// 10,000 agents; the short run makes a hundred.
u32 s_agents = 10000;

HSound Play(const wchar*, u32) { return nullptr; }
void Volume(HSound, float) {}
void Stop(HSound, u32) {}
void Release(HSound) {}
void StopAll(u32) {}
void Listener(const float*, const float*) {}
void Update() {}
// The initialiser is positional, so the functions must stay in the order of MapSoundOps's fields.
const MapSoundOps kSilent = {Play, Volume, Stop, Release, StopAll, Listener, Update};

void Callback(const AgNotifyRecord*, i32) {}
// Every agent gets the address of this one dummy as its object; the empty callback never reads it.
int s_object;
void Factory(u32, u32, u32, AgNotifyCallback* callback, void** object, float*, u32*) {
    *callback = Callback;
    *object = &s_object;
}

// Server messages as they arrive: the id, then the fields little-endian.
struct Wire {
    std::string b;
    // Appends the low n bytes of v, lowest first, and returns the object for chaining: U(0x21, 2)
    // adds 21 00.
    Wire& U(u32 v, int n = 4) {
        for (int i = 0; i < n; i++) b.push_back((char)(v >> (8 * i)));
        return *this;
    }
    Wire& F(float f) {
        // Copies the float's bits unchanged, so 1.0 goes out as 00 00 80 3F.
        u32 v;
        memcpy(&v, &f, 4);
        return U(v);
    }
};

struct World {
    PropContext* context = nullptr;
    MsgConn* reader = nullptr;
    u32 rng = 12345;
    float Random() {
        rng = rng * 1664525u + 1013904223u;
        // The top 24 bits over 2 to the 24th give a value from 0 up to but not including 1, exact
        // in a float. The fixed seed repeats the same sequence in every run.
        return (float)(rng >> 8) / 16777216.0f;
    }

    // The reader borrows the caller's bytes, which must live until decoding returns. The pointers
    // are cleared afterwards so that none is left to a freed string.
    void Deliver(const std::string& bytes) {
        reader->reader.pos = (const u8*)bytes.data();
        reader->reader.end = (const u8*)bytes.data() + bytes.size();
        MsgConnDecode(reader, nullptr);
        reader->reader.pos = reader->reader.end = nullptr;
    }
    void Tick(u32 ms) { Deliver(Wire().U(0x1F, 2).U(ms).b); }

    World() {
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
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
        // No connection is opened here, so the state is set by hand.
        reader->state = MSG_STATE_ESTABLISHED;
        // A lattice 300 units apart, all solid, of one slot.
        std::string all;
        for (u32 id = 1; id <= s_agents; id++) {
            // Ids start at 1 and fill rows of 100: id 101 opens the second row at (-15000,
            // -14700), and id 10,000 stands at (14700, 14700).
            float x = -15000.0f + 300.0f * (float)((id - 1) % 100);
            float y = -15000.0f + 300.0f * (float)((id - 1) / 100);
            Wire w;
            w.U(0x21, 2).U(id).U(0x20000001).U(1, 1).U(1, 1).F(x).F(y).U(0, 2).F(1).F(0).U(1, 1).F(100).F(1);
            w.F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0).F(0).F(0).U(0, 2).U(0).F(0).F(0).U(0, 2);
            all += w.b;
        }
        Deliver(all);
        // Must follow the delivery, since it asks for the position of every agent.
        MoveAll();
    }
    // Takes things down in roughly the reverse order of the constructor: agents go while their map
    // and property context still exist, and the thread lets go of the context before it is
    // destroyed.
    ~World() {
        AgRemoveAllAgents(true);
        MsgConnDestroy(reader, 0, 0);
        MapSetCurrent(nullptr);
        PropSetThreadContext(nullptr);
        PropContextDestroy(context);
    }
    // Every agent heads 1000 units off in its own direction.
    void MoveAll() {
        std::string all;
        for (u32 id = 1; id <= s_agents; id++) {
            MapPoint p;
            AgGetPosition(&p, id);
            float a = Random() * 6.2831853f;
            // The angle covers a full circle, so the goal lies on a circle of radius 1000 about
            // the agent; an angle of 0 adds 1000 to x alone.
            float x = p.x + 1000.0f * __builtin_cosf(a), y = p.y + 1000.0f * __builtin_sinf(a);
            all += Wire().U(0x2A, 2).U(id).F(x).F(y).U(0, 2).U(0, 2).b;
        }
        Deliver(all);
    }
    void Frame() {
        // The server's tick is decoded first, then the client advances by the same 16 ms, so both
        // clocks move in step.
        Tick(kFrameMs);
        AgAdvanceTime((i32)kFrameMs);
    }
};

World* s_world = nullptr;
World* Get() {
    if (!s_world) s_world = new World();
    return s_world;
}

void BM_AgentsFrame(benchmark::State& state) {
    World* w = Get();
    u32 frames = 0;
    for (auto _ : state) {
        w->Frame();
        // 500 frames of 16 ms are 8 seconds, short of the 10 that a goal takes to reach.
        if (++frames % 500 == 0) {
            // New goals before the agents arrive (10 s at 100 a second).
            state.PauseTiming();
            w->MoveAll();
            state.ResumeTiming();
        }
    }
    state.counters["agents"] = s_agents;
}
BENCHMARK(BM_AgentsFrame)->Unit(benchmark::kMicrosecond);

void BM_AgentsGetPosition(benchmark::State& state) {
    World* w = Get();
    w->Frame();
    float sum = 0;
    for (auto _ : state) {
        for (u32 id = 1; id <= s_agents; id++) {
            MapPoint p;
            AgGetPosition(&p, id);
            sum += p.x;
        }
    }
    // Using the sum keeps the compiler from dropping the queries as unused work.
    benchmark::DoNotOptimize(sum);
    // Counts single queries, so the reported rate is per agent rather than per sweep.
    state.SetItemsProcessed((int64_t)state.iterations() * s_agents);
}
BENCHMARK(BM_AgentsGetPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    // Has to come before BenchMain, whose benchmarks build the world from this count.
    s_agents = BenchSize(10000u, 100u);
    int result = BenchMain(argc, argv);
    // Still null if a filter ran neither benchmark, which delete accepts.
    delete s_world;
    return result;
}
