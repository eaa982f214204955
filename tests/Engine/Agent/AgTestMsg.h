// The agent model's tests' messages: extension slots that record every notification, the
// server's messages written by the loopback game server's own encoder and decoded by the
// client's message layer into the agent handlers, as a game connection does, and a flat map
// loaded through the map module (support/AgTestMap.cpp). The fixture of the agent model's own
// tests is in AgTestUtil.h.
#pragma once
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "Engine/Agent/AgInternal.h"
#include "Net/Gc/GcTestServer.h"
#include "Net/Msg/MsgConn.h"

namespace agtest {

using gctest::V;
using gctest::Values;

// What a callback heard.
struct Heard {
    u32 kind, agent, slot;
    void* object;
    u32 other, otherSlot;
    void* otherObject;
    u32 value;
};
inline std::vector<Heard> g_heard;
// Called for every notification after it is recorded (tests that act inside callbacks).
inline void (*g_onHeard)(const Heard&) = nullptr;
// Each slot's agents share one object: the slot's entry here.
inline int g_objects[AG_SLOT_COUNT];
inline std::vector<u32> g_factoryCalls;

inline void Callback(const AgNotifyRecord* r, i32) {
    Heard h = {r->kind, r->agent, r->slot, r->object, r->other, r->otherSlot, r->otherObject, r->value};
    g_heard.push_back(h);
    if (g_onHeard) g_onHeard(h);
}
template <u32 Slot>
void Factory(u32 agent, u32, u32 reserved, AgNotifyCallback* callback, void** object, float floats[3], u32 words[3]) {
    EXPECT_EQ(0u, reserved);
    EXPECT_EQ(0.0f, floats[0]);
    EXPECT_EQ(0u, words[0]);
    g_factoryCalls.push_back(agent);
    *callback = Callback;
    *object = Slot == AG_SLOT_CINEMATIC ? nullptr : &g_objects[Slot];
}

// Float fields travel as their bits; a pair as x in the low and y in the high word.
inline V F(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return V(v);
}
inline V P(float x, float y) { return V((u64)F(x).n | (u64)F(y).n << 32); }

// Message 0x21's fields, with a standing solid agent of slot 1 as the default.
struct Create {
    u32 id = 1;
    u32 type = 0x20000001;
    u32 slot = 1;
    u32 flags = 1;
    float x = 1000, y = 1000;
    u32 plane = 0;
    float dx = 1, dy = 0;
    u32 mode = 1;
    float speed = 100, factor = 1, radius = 10;
    u32 team = 0;
    float teamRadius = 5;
    u32 moveEnd = 0, turnEnd = 0, referenceTime = 0, detour = 0;
    float vx = 0, vy = 0;
    float gx = 0, gy = 0;
    u32 goalPlane = 0, goalAgent = 0;
    float lx = 0, ly = 0;
    u32 legPlane = 0;

    Values Fields() const {
        return {id,       type,      slot,      flags,     P(x, y),       plane,     P(dx, dy), mode,
                F(speed), F(factor), F(radius), team,      F(teamRadius), moveEnd,   turnEnd,   referenceTime,
                detour,   P(vx, vy), P(gx, gy), goalPlane, goalAgent,     P(lx, ly), legPlane};
    }
};

inline std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A flat map of the rectangle, loaded through the map module into the calling thread's context,
// and its bounds given to the agent model.
void LoadFlatMap(float x0, float y0, float x1, float y1);

// One server message, encoded as the game server does and decoded by the message layer on the
// reader (a connection without a socket) into the handlers.
inline void SendServerMessage(MsgConn* reader, u32 id, const Values& values) {
    std::string bytes = gctest::Encode(gctest::Table::GameServer, id, values);
    reader->reader.pos = (const u8*)bytes.data();
    reader->reader.end = (const u8*)bytes.data() + bytes.size();
    ASSERT_EQ(1, MsgConnDecode(reader, nullptr)) << "message " << id;
    ASSERT_EQ(reader->reader.end, reader->reader.pos);
}

}  // namespace agtest
