// The game view in the world against the loopback game server: a synthesized map with the
// own character (player 5, agent 60) and its avatar on it, other characters beside it, and the
// view drawing them through its own per-frame steps on the Direct3D 9 back end over the
// runtime stand-in. The world tests, the world's message run and the world frame benchmarks
// share it. With framed_ a frame is drawn as the program draws it, through the frame
// framework started on the device, and what the view shows over the world is drawn with it.
#pragma once
#include <math.h>

#include <string>
#include <vector>

#include "Av/Av.h"
#include "Av/CpsPlayerFixture.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Agent/Ag.h"
#include "Evt/Evt.h"
#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/GmTestWorld.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "ItCli/ItCliServerTables.h"

namespace gmtest {

using namespace chtest;

// The client area the frame framework sees: the device's size.
inline EvtClientSize g_worldClientSize;

class GmWorldFixture : public CharFixture, public CpsPlayerWorld {
protected:
    static constexpr u32 kOwn = 60, kOwnPlayer = 5, kForwardKey = 40;

    void SetUp() override {
        CharFixture::SetUp();
        AddItemFormats();  // the server describes what its characters wear
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        archive_ = new MapTest::Archive("GmWorld.dat");
        sound_ = new MapTest::SoundRecorder();
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (view_ && FrIsValid(view_)) FrDestroy(view_);
                GmContextDestroy();
                if (AvApiIsRunning()) AvApiShutdown();
                if (world_) TearDownWorld();
                if (framework_) {
                    FrShutdown();
                    FrSetCycleCalls(oldCycle_);
                }
            });
        CharFixture::TearDown();
        // The map goes once the session and the agents on it are gone, then the device.
        if (MapIsLoaded()) MapUnload();
        ModelFileCacheFlush();  // the files of the map's models, released with the map
        MapResetSectionHooks();
        if (dev_) HandleClose(dev_);
        delete sound_;
        delete archive_;
        Dx9DevSetClockForTests(nullptr, nullptr);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    // The session, the device (width_ x height_) and the map on the game's thread, the game
    // connection, and the own character standing at (-1500, 0) facing +x; the forward key
    // walks it. With scenic_, the map also has a sky, water, props and ground cover.
    void Start() {
        StartSession();
        In([this] {
            dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
            ASSERT_NE(nullptr, dev_);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, width_);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, height_);
            ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
            GrDeviceSetDefault(dev_);
            MapResetSectionHooks();
            wchar name[FILE_ID_NAME_CHARS];
            std::u16string path;
            if (scenic_) {
                GmTestScenicWorldPut(name);
                path = name;
            } else {
                GmTestWorldPut(Ridge(), true, name, &path);
            }
            ASSERT_TRUE(MapLoad(path.c_str(), nullptr, nullptr));
            float bounds[4];
            AgSetMapBounds(MapGetRect(bounds));
            SetUpWorld();
            if (tallFigures_) TallFigures();
            world_ = true;
            AvApiInit();
            AgMsgRegister();
            reader_ = MsgConnAlloc(nullptr, 0);
            ASSERT_NE(nullptr, reader_);
            reader_->state = MSG_STATE_ESTABLISHED;
        });
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        ServerSend(0x59, {kOwnPlayer, 41, Appearance(1, 0, 0, 0), 2, 0, 0, u"Own"});
        const u32 block[8] = {};
        In([&] {
            MsCliGetCtx()->playerAgent = kOwn;  // the servers' instance entry names the own agent
            ChCliMsgOnPlayerJoin(kOwnPlayer, kOwn, block, u"Own");
        });
        Character(kOwn, kOwnPlayer, -1500, 0);
        AgentMessage(0x23, {kOwn, 1});
        In([this] {
            ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
            u32 map[117];
            for (u32 i = 0; i < 117; i++) map[i] = i;
            map[kForwardKey] = 173;  // walk forward
            FrKeyMapSet(117, map);
            if (!GmContextExists()) GmContextCreate();
            if (framed_) StartFramework();
            BeforeView();
            view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
            ASSERT_NE(0u, view_);
        });
    }
    // The figures' parts as tall as a person (their rectangles 60 wide and 180 high standing on
    // the ground), in place of the composite tests' two-unit ones.
    void TallFigures() {
        for (u32 g : {kGeomFace, kGeomHair, kGeomBody[0], kGeomBody[1], kGeomBody[2], kGeomBody[3]})
            PutStream(g, MDL_STREAM_BLOATED, CpsPartFile(g, PartVertices(g), -30, 30, -180, 0));
    }
    // The agent of a player's character at (x, y) facing +x, or along (dx, dy).
    void Character(u32 agent, u32 player, float x, float y, float dx = 1, float dy = 0) {
        agtest::Create c;
        c.id = agent;
        c.type = 0x30000000 | player;
        c.slot = AG_SLOT_CHARACTER;
        c.flags = 0;
        c.x = x;
        c.y = y;
        c.dx = dx;
        c.dy = dy;
        c.speed = 300;
        AgentMessage(0x21, c.Fields());
    }
    // Another player's character: the server announces the player, then its agent.
    void OtherCharacter(u32 player, u32 agent, float x, float y, u32 sex, const char16_t* name, float dx = 1,
                        float dy = 0) {
        ServerSend(0x59, {player, agent, Appearance(1, 0, sex, 0), 2, 0, 0, name});
        Character(agent, player, x, y, dx, dy);
    }
    // The steps of one displayed frame of dt seconds as the framework runs them for the view:
    // update, tick (the agent model advanced with it), draw and the post pass.
    void Steps(float dt) {
        EvtDrawRecord check{0, 0, 16};
        struct {
            float smoothed, raw;
            EvtDrawRecord* record;
        } update{dt, dt, &check};
        FrNoticeBroadcast(FR_NOTICE_UPDATE, &update, nullptr);
        float tick[2] = {dt, dt};
        FrNoticeBroadcast(FR_NOTICE_TICK, tick, nullptr);
        FrNoticeBroadcast(FR_NOTICE_DRAW_STEP, &dt, nullptr);
        float cache[5] = {dt, 0, 0, 1, 1};
        FrMsgSend(FrResolve(view_), FR_MSG_CACHE_DRAW, cache, nullptr);
    }
    // One displayed frame and its picture.
    std::vector<u32> Frame(float dt) {
        std::vector<u32> px(width_ * height_, 0);
        In([&] {
            Steps(dt);
            const u32 size[2] = {width_, height_};
            GrDeviceCaptureScreen(dev_, IMG_FORMAT_ARGB_8888, size, px.data());
        });
        Pump();  // the file service's completions (the terrain's textures) between frames
        return px;
    }
    // One frame shown as the program shows it: the steps and the end of the frame (which also
    // lets the back end reuse the frame's dynamic buffers); no picture is read back.
    void ShowFrame(float dt) {
        In([&] {
            Steps(dt);
            GrDeviceEndFrame(dev_);
        });
    }
    // What a user of the fixture does on the game thread just before the view is made (such
    // as registering the windows of the view's display).
    virtual void BeforeView() {}
    // One frame through the frame framework (framed_): its tick and its draw, which runs the
    // view's steps, draws every frame over the view in its order and ends the frame.
    void FramedFrame(float dt) {
        In([&] {
            u32 ms = (u32)lroundf(dt * 1000);
            EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
            FrOnTick(&tick, &ms);
            EvtDrawRecord record{};
            EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
            FrOnDraw(&draw, nullptr);
        });
    }
    // The frame framework started on the device in place of the fixture's bare root, with the
    // program's frame ends and the device's size as the client area.
    void StartFramework() {
        g_worldClientSize = EvtClientSize{width_, height_};
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        oldCycle_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = [] { return g_worldClientSize; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.isPlayback = [] { return 0u; };
        calls.setCursor = [](HGrDevice, HGrTexture, const i32*) {};
        FrSetCycleCalls(calls);
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrStartup(dev_);
        framework_ = true;
        // The notices' recorder went with the bare root.
        recorder_ = FrCreate(0, 0, 0, RecorderProc, 0, nullptr);
        for (u32 code : kNoticeCodes) FrRegisterNotice(recorder_, code);
    }
    MapPoint Where() {
        MapPoint p{};
        In([&] { AgGetPosition(&p, kOwn); });
        return p;
    }
    Vec3 Eye() {
        Vec3 e, t;
        float f;
        In([&] { GmViewGetCamera(&e, &t, &f); });
        return e;
    }

    u32 width_ = 64, height_ = 48;
    bool scenic_ = false, tallFigures_ = false;
    bool framed_ = false;  // set before Start
    bool framework_ = false;
    FrCycleCalls oldCycle_{};
    MapTest::Archive* archive_ = nullptr;
    MapTest::SoundRecorder* sound_ = nullptr;
    HGrDevice dev_ = nullptr;
    HFrame view_ = 0;
    bool world_ = false;
};

}  // namespace gmtest
