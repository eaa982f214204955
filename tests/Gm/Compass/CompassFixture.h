// The compass's tests: the session with the loopback game server, the avatar layer on a flat
// map with the own character at (1000, 1000), and a compass frame made as the game view makes
// it (child 13, element "Compass") placed at (100, 100) of the screen; the mouse goes through
// the framework's routing, the per-frame notice and timers are stepped by hand, and the pings'
// and strokes' clock is the test's.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "ChCli/ChCliMsg.h"
#include "Evt/Evt.h"
#include "Fr/FrInt.h"
#include "Gm/Compass/CompassInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmCamRig.h"
#include "Gm/GmTestShell.h"
#include "Gr/GrTrans.h"
#include "Pr/Pr.h"

namespace cptest {

using namespace gmtest;

inline u32 g_now = 1000;
inline u32 Now() { return g_now; }
inline std::vector<std::u16string> g_sounds;
inline Handle PlaySound(const wchar* name, u32) {
    g_sounds.push_back(name);
    return nullptr;
}
inline u32 TipProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }

inline std::u16string IdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(id, name);
    return name;
}

inline float F32(const std::string& bytes, size_t at) {
    float f = 0;
    if (at + 4 <= bytes.size()) memcpy(&f, bytes.data() + at, 4);
    return f;
}
inline u32 U32(const std::string& bytes, size_t at) {
    u32 v = 0;
    if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);
    return v;
}

constexpr float kLeft = 100, kBottom = 100;

class CompassView : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.tipText = TipProc;
            c.playSound = PlaySound;
        });
        CompassInstall();
        CompassSetClockForTests(Now);
        g_now = 1000;
        g_sounds.clear();
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (compass_ && FrIsValid(compass_)) FrDestroy(compass_);
                PrSetFlag(92, 0);
                FrCursorReset();
            });
        CompassSetClockForTests(nullptr);
        GmShellInstall(nullptr);
        GmAgents::TearDown();
        GrTransShutdown();
    }
    // The compass over an instance of the type (0 outpost, 1 explorable), w x h units.
    void Open(u32 instance = 1, float w = 256, float h = 281.6f) {
        Start(instance);
        In([&] {
            FrSetScreenSize(1000, 800);
            compass_ = FrCreate(0, 0, 13, CompassProc, 0, u"Compass");
            ASSERT_NE(0u, compass_);
            FrSetRectAnchored(compass_, FrPoint{kLeft, kBottom}, FrSize{w, h});
            FrLayoutPass();
            FrContentUpdate(0);
        });
    }
    // One frame: the clock, the per-frame notice, timers and a content pass.
    void Step(float dt) {
        In([=] {
            g_now += (u32)lroundf(dt * 1000);
            float seconds = dt;
            FrNoticeBroadcast(FR_NOTICE_DRAW_STEP, &seconds, nullptr);
            FrTimersAdvance(dt);
            FrLayoutPass();
            FrContentUpdate(0);
        });
    }
    CompassParts Parts() {
        CompassParts p{};
        In([&] { EXPECT_EQ(1u, CompassGetParts(compass_, &p)); });
        return p;
    }
    // Mouse events at a point of the compass's content (the frame's lower-left corner is 0, 0).
    void Mouse(u32 kind, u32 button, float x, float y, u32 held) {
        In([=] {
            FrSize ext;
            FrGetScreenExtent(&ext);
            FrMouseEvent e{button, 0, (kLeft + x) / ext.w, (kBottom + y) / ext.h, held, 0};
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, kind, sizeof e, nullptr, nullptr};
            if (kind == EVT_BUTTON_DOWN) FrOnMouseDown(&info, &e);
            else if (kind == EVT_BUTTON_UP) FrOnMouseUp(&info, &e);
            else FrOnMouseMove(&info, &e);
        });
    }
    void MoveTo(float x, float y, u32 held = 0) { Mouse(EVT_MOUSE_MOVE, 5, x, y, held); }
    void Click(float x, float y) {
        MoveTo(x, y);
        Mouse(EVT_BUTTON_DOWN, 0, x, y, 1);
        Mouse(EVT_BUTTON_UP, 0, x, y, 0);
    }
    u32 Request(u32 message, uintptr_t in = 0) {
        u32 out = 0;
        In([&] { FrSendMsg(compass_, message, (void*)in, &out); });
        return out;
    }
    // A hero of the pool made active with its agent.
    void Hero(u32 hero, u32 agent) {
        In([=] {
            const u32 zero[5] = {};
            ChCliMsgOnHeroDataAdd(hero, 10, 0, 0, 0, 0, 0, 0, 0, zero, zero, u"Hero");
            ChCliMsgOnHeroActivate(hero, agent, 0, 0);
        });
    }
    // The party and hero flag requests the server received since the last call.
    std::vector<std::pair<u32, std::string>> Flags() {
        std::vector<std::pair<u32, std::string>> out;
        for (auto& o : Orders())
            if (o.first == 0x1E || o.first == 0x1F) out.push_back(o);
        return out;
    }
    // The camera looking from eye to target.
    void Camera(Vec3 eye, Vec3 target) {
        In([=] {
            CamRig* rig = GmCamGetRig();
            rig->eye.current = eye;
            rig->target.current = target;
        });
    }
    HFrame compass_ = 0;
};

}  // namespace cptest
