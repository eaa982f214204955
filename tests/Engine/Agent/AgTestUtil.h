// The agent model's tests: a game-thread context of their own over a flat map loaded through
// the map module, with the recorders and the server's messages of AgTestMsg.h.
#pragma once
#include <vector>

#include "Engine/Agent/AgTestMsg.h"
#include "Engine/Map/MapTestUtil.h"

namespace agtest {

class Fixture : public MapTest::Fixture {
protected:
    MsgConn* reader = nullptr;

    // A flat map of (0, 0) - (4096, 4096) unless a test loads another.
    void SetUp() override {
        MapTest::Fixture::SetUp();
        g_heard.clear();
        g_factoryCalls.clear();
        g_onHeard = nullptr;
        LoadMap(0, 0, 4096, 4096);
        AgRegisterExtension(AG_SLOT_CHARACTER, Factory<AG_SLOT_CHARACTER>);
        AgRegisterExtension(AG_SLOT_GADGET, Factory<AG_SLOT_GADGET>);
        AgRegisterExtension(AG_SLOT_CINEMATIC, Factory<AG_SLOT_CINEMATIC>);
        AgMsgRegister();
        reader = MsgConnAlloc(nullptr, 0);
        ASSERT_NE(nullptr, reader);
        reader->state = MSG_STATE_ESTABLISHED;
    }
    void TearDown() override {
        g_onHeard = nullptr;
        AgRemoveAllAgents(true);
        if (reader) MsgConnDestroy(reader, 0, 0);
        MapTest::Fixture::TearDown();
    }

    void LoadMap(float x0, float y0, float x1, float y1) { LoadFlatMap(x0, y0, x1, y1); }

    // One server message, encoded as the game server does and decoded by the message layer.
    void Send(u32 id, const Values& values) { SendServerMessage(reader, id, values); }
    void SendCreate(const Create& c) { Send(0x21, c.Fields()); }
    void Tick(u32 ms) { Send(0x1F, {ms}); }
    // Frames in step with the server: the client world runs as far as the server's tick that
    // follows, in frames of at most half a second (the client world runs at its plain rate).
    void Frame(u32 ms) {
        while (ms) {
            u32 step = ms < 500 ? ms : 500;
            AgAdvanceTime((i32)step);
            Tick(step);
            ms -= step;
        }
    }

    static AgContext* Ctx() { return AgGetContext(); }
    static AgAgent* Server(u32 id) { return AgFind(AG_WORLD_SERVER, id); }
    static AgAgent* Client(u32 id) { return AgFind(AG_WORLD_CLIENT, id); }
    static u32 ClientTime() { return Ctx()->worlds[AG_WORLD_CLIENT].timer.time; }
    static u32 ServerTime() { return Ctx()->worlds[AG_WORLD_SERVER].timer.time; }
    static MapPoint Position(u32 id) {
        MapPoint p;
        AgGetPosition(&p, id);
        return p;
    }
    static std::vector<Heard> Take() {
        std::vector<Heard> out;
        out.swap(g_heard);
        return out;
    }
    static std::vector<u32> Kinds(const std::vector<Heard>& heard) {
        std::vector<u32> out;
        for (const Heard& h : heard) out.push_back(h.kind);
        return out;
    }
};

}  // namespace agtest
