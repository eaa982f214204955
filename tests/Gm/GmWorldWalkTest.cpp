// The game view in the world against the loopback game server: a synthesized map with the
// own character and its avatar on it, the view drawing them through its own per-frame steps,
// and the walk-forward key held: the character walks, the server hears the movement, the
// camera follows and the picture changes.
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Av/Av.h"
#include "Av/CpsPlayerFixture.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Agent/Ag.h"
#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/GmTestWorld.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "ItCli/ItCliServerTables.h"

using namespace chtest;

namespace {

std::vector<std::string> g_steps;
void Record(const char* step) { g_steps.push_back(step); }

const u32 kOwn = 60, kKey = 40;
const u32 W = 64, H = 48;

class GmWorldWalk : public CharFixture, public CpsPlayerWorld {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        AddItemFormats();  // the server describes what its characters wear
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        archive_ = new MapTest::Archive("GmWorldWalkTest.dat");
        sound_ = new MapTest::SoundRecorder();
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (view_ && FrIsValid(view_)) FrDestroy(view_);
                if (AvApiIsRunning()) AvApiShutdown();
                if (world_) TearDownWorld();
            });
        CharFixture::TearDown();
        // The map goes once the session and the agents on it are gone, then the device.
        if (MapIsLoaded()) MapUnload();
        MapResetSectionHooks();
        if (dev_) HandleClose(dev_);
        delete sound_;
        delete archive_;
        Dx9DevSetClockForTests(nullptr, nullptr);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    // The session, the device and the map on the game's thread, the game connection, and the
    // own character (player 5, agent 60) standing at (-1500, 0) facing +x.
    void Start() {
        StartSession();
        In([this] {
            dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
            ASSERT_NE(nullptr, dev_);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, W);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, H);
            ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
            GrDeviceSetDefault(dev_);
            MapResetSectionHooks();
            wchar name[FILE_ID_NAME_CHARS];
            std::u16string path;
            gmtest::GmTestWorldPut(gmtest::Ridge(), true, name, &path);
            ASSERT_TRUE(MapLoad(path.c_str(), nullptr, nullptr));
            float bounds[4];
            AgSetMapBounds(MapGetRect(bounds));
            SetUpWorld();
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
        ServerSend(0x59, {5, 41, Appearance(1, 0, 0, 0), 2, 0, 0, u"Own"});
        const u32 block[8] = {};
        In([&] {
            MsCliGetCtx()->playerAgent = 5;
            ChCliMsgOnPlayerJoin(5, kOwn, block, u"Own");
        });
        agtest::Create c;
        c.id = kOwn;
        c.type = 0x30000005;
        c.slot = AG_SLOT_CHARACTER;
        c.flags = 0;
        c.x = -1500;
        c.y = 0;
        c.speed = 300;
        AgentMessage(0x21, c.Fields());
        AgentMessage(0x23, {kOwn, 1});
        In([this] {
            ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
            u32 map[117];
            for (u32 i = 0; i < 117; i++) map[i] = i;
            map[kKey] = 173;  // walk forward
            FrKeyMapSet(117, map);
            view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
            ASSERT_NE(0u, view_);
        });
    }
    // One displayed frame of dt seconds as the framework runs it for the view: update, tick
    // (the agent model advanced with it), draw and the post pass; the picture.
    std::vector<u32> Frame(float dt) {
        std::vector<u32> px(W * H, 0);
        In([&] {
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
            const u32 size[2] = {W, H};
            GrDeviceCaptureScreen(dev_, IMG_FORMAT_ARGB_8888, size, px.data());
        });
        Pump();  // the file service's completions (the terrain's textures) between frames
        return px;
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

    MapTest::Archive* archive_ = nullptr;
    MapTest::SoundRecorder* sound_ = nullptr;
    HGrDevice dev_ = nullptr;
    HFrame view_ = 0;
    bool world_ = false;
};

}  // namespace

TEST_F(GmWorldWalk, HoldingForwardWalksTheCharacterTheServerHearsItAndTheCameraFollows) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    // The view follows the player's avatar by itself and draws the avatars with the map.
    u32 followed = 0;
    In([&] {
        followed = GmCamGetAgent();
        GmViewSetTrace(Record);
    });
    EXPECT_EQ(kOwn, followed);
    std::vector<u32> before;
    for (int i = 0; i < 5; i++) before = Frame(0.05f);
    In([] { GmViewSetTrace(nullptr); });
    EXPECT_EQ(5, std::count(g_steps.begin(), g_steps.end(), std::string("avatars draw")));
    const MapPoint start = Where();
    const Vec3 eye0 = Eye();
    // The ground is drawn: green grass at the bottom of the picture.
    const u32 ground = before[(H - 2) * W + W / 2] & 0xFFFFFF;
    EXPECT_GT(ground >> 8 & 255, (ground >> 16 & 255) + 40) << std::hex << ground;

    In([] { FrKeyDown(kKey, 0, 0); });
    std::vector<u32> after;
    for (int i = 0; i < 20; i++) after = Frame(0.1f);
    In([] { FrKeyUp(kKey, 0, 0); });
    Frame(0.05f);

    const MapPoint end = Where();
    EXPECT_GT(end.x - start.x, 200) << "walked along its facing, +x";
    EXPECT_NEAR(start.y, end.y, 5);
    EXPECT_GT(Eye().x - eye0.x, 200) << "the camera follows";
    // The server heard the walk: walk orders (message 0x43) toward +x.
    Sync();
    u32 walks = 0;
    for (const auto& m : GameGot()) walks += m.id == 0x43;
    EXPECT_GT(walks, 0u) << "the server hears the walk";
    // Walking toward the ridge, the picture changed.
    u32 changed = 0;
    for (u32 i = 0; i < W * H; i++) changed += (before[i] & 0xFFFFFF) != (after[i] & 0xFFFFFF);
    EXPECT_GT(changed, W * H / 20);
}
