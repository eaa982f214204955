// The loading screen: its download texts, its art by the map's region kind, the device
// setting it holds while open, and its closing fade.
#include <string>

#include "Const/Const.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFileWriter.h"
#include "MsCli/MsCli.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Gr/GrDev.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoad.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

constexpr u32 kConnect = 0x1000010E;

class UiLoadTest : public UiFixture {};

}  // namespace

// Kilobytes below 1,024,000 bytes, megabytes with one decimal from there; the rate rounded
// to the nearest kilobyte; the other states their own texts.
TEST_F(UiLoadTest, DownloadTexts) {
    struct Case {
        u32 state, bytes, rate;
        const char* want;
    } cases[] = {
        {0, 5000, 0, "680"},
        {2, 0, 511, "681{1:0,2:0}"},
        {2, 1023999, 512, "681{1:999,2:1}"},
        {2, 1024000, 1535, "682{1:1,2:0,3:1}"},
        {2, 1536000, 1536, "682{1:1,2:5,3:2}"},
        {2, 0xFFFFFFFFu, 0xFFFFFFFFu, "682{1:4194,2:3,3:4194304}"},
        {3, 0, 0, "683"},
        {4, 0, 0, "684"},
        {5, 0, 0, "685"},
        {9, 0, 0, "680"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(std::string(c.want), Describe(LdFrameStateText(c.state, c.bytes, c.rate)));
    }
}

TEST_F(UiLoadTest, ArtByRegionKind) {
    const u32 cases[][2] = {{0, 134761}, {1, 134767}, {8, 164522}, {17, 283969}, {26, 369352}, {27, 134761},
                            {0xFFFFFFFFu, 134761}};
    for (const auto& c : cases) EXPECT_EQ(c[1], LdFrameArtFile(c[0])) << c[0];
}

// Opened by the connection with a map of kind 12: that map's art; the device's setting 3 is
// 60 while it is open and back to what it was once the close fade (1.5 s) has ended, when the
// frame is gone. The shell's own records (none) open it on no map.
TEST_F(UiLoadTest, OpensOnTheMapAndRestoresTheSettingAfterItsFade) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    ConstMissionRec rec{};
    rec.values[2] = 12;
    ConstMissionTestSet(40, &rec);
    u32 before = 0;
    In([&] {
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, 3, 7);
        before = GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, 3);
        HFrame game = FrGetChild(Root(), UI_ROOT_GAME);
        FrDestroyChildren(game);
        const u32 record[3] = {40, 0, 0};
        FrCreate(game, 128, UI_GAME_LOADING, LdFrameProc, (uintptr_t)record, nullptr);
        LdFrameState s{};
        ASSERT_EQ(1u, LdFrameGetState(&s));
        EXPECT_EQ(40u, s.mapId);
        EXPECT_EQ(205497u, s.artFile);
        EXPECT_EQ(60u, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, 3));
        EXPECT_EQ(60u, GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, 3));
        FrSendMsg(s.frame, 70, nullptr, nullptr);
        ASSERT_EQ(1u, LdFrameGetState(&s));
        EXPECT_EQ(3u, s.flags);
    });
    EXPECT_EQ(7u, before);
    Frames(60);  // about a second: still fading
    In([] {
        LdFrameState s{};
        EXPECT_EQ(1u, LdFrameGetState(&s));
    });
    Frames(40);
    In([] {
        LdFrameState s{};
        EXPECT_EQ(0u, LdFrameGetState(&s));
        EXPECT_EQ(0u, FrGetChild(FrGetChild(Root(), UI_ROOT_GAME), UI_GAME_LOADING));
        EXPECT_EQ(7u, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, 3));
        EXPECT_EQ(7u, GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, 3));
    });
    // The connection's notice without a record: a screen on no map, with the default art.
    In([] { FrPostNotice(kConnect, nullptr, nullptr); });
    In([] {
        LdFrameState s{};
        ASSERT_EQ(1u, LdFrameGetState(&s));
        EXPECT_EQ(877u, s.mapId);
        EXPECT_EQ(134761u, s.artFile);
    });
    ConstMissionTestSet(40, nullptr);
}

// The rendered backdrop's texture: each side of the screen rounded up to a power of two, at
// most 1024.
TEST_F(UiLoadTest, BackdropTextureSize) {
    const u32 cases[][4] = {{1280, 720, 1024, 1024}, {800, 600, 1024, 1024}, {640, 480, 1024, 512},
                            {1024, 512, 1024, 512},  {1, 3, 1, 4},           {4000, 129, 1024, 256}};
    for (const auto& c : cases) {
        const u32 screen[2] = {c[0], c[1]};
        u32 size[2] = {0, 0};
        LdFrameBackdropSize(screen, size);
        EXPECT_EQ(c[2], size[0]) << c[0] << "x" << c[1];
        EXPECT_EQ(c[3], size[1]) << c[0] << "x" << c[1];
    }
}

// The band along the screen's lower edge: the band art fills the bottom 128 rows across the
// screen and nothing above. Asked for a rendered view with no map loaded (or for map 855),
// the screen shows the map's art.
TEST_F(UiLoadTest, LowerBandAndTheArtWithoutAMap) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(true, [] { PutBmp(205455, 1024, 256, 0xFF00FF); }));
    for (u32 map : {40u, 855u}) {
        SCOPED_TRACE(map);
        In([&] {
            HFrame game = FrGetChild(Root(), UI_ROOT_GAME);
            FrDestroyChildren(game);
            const u32 record[3] = {map, 1, 0};
            FrCreate(game, 128, UI_GAME_LOADING, LdFrameProc, (uintptr_t)record, nullptr);
            LdFrameState s{};
            ASSERT_EQ(1u, LdFrameGetState(&s));
            EXPECT_EQ(0u, s.backdrop[0]);
            EXPECT_EQ(134761u, s.artFile);
        });
        Frames(3);
        ASSERT_EQ(768u, g_height);
        auto count = [](u32 top, u32 bottom) {
            u32 n = 0;
            for (u32 y = top; y < bottom; y++)
                for (u32 x = 0; x < g_width; x++) n += Near(Pixel(x, y), 0xFF00FF, 8);
            return n;
        };
        EXPECT_GT(count(g_height - 128, g_height), g_width * 128 * 9 / 10);
        EXPECT_EQ(0u, count(0, g_height - 130));
    }
    DropBmps({205455});
}

// With the backdrop flag and a loaded map the screen shows the map rendered from above (not
// the map's art), in a texture of the screen's sides rounded up to powers of two (1024 x 768
// gives 1024 x 1024); without the flag, the art. The rendered view comes after the art: the
// picture it captures is the map just drawn, not the screen last shown (the art).
TEST_F(UiLoadTest, RenderedBackdropOfTheLoadedMap) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(true, [] { PutBmp(134761, 1024, 512, 0xFF00FF); }));
    std::string posix = std::string(TestDataRoot()) + "/loading.map";
    // A map whose loading-screen camera looks down across it from a corner.
    MapFile::Riff map;
    const float rect[4] = {-6144, -3072, 6144, 3072}, eye[3] = {-6000, -3000, -4000}, target[3] = {0, 0, 0};
    const u32 guid[4] = {1, 2, 3, 4};
    map.Put(MapFile::ChunkId(MapFile::kHeader, 2), MapFile::Header());
    map.Put(MapFile::ChunkId(MapFile::kParams, 2), MapFile::Params(rect, 0x03000001, guid));
    map.Put(MapFile::ChunkId(MapFile::kMission, 2), MapFile::Mission(eye, target, {}, {}, {}));
    MapFile::Bytes file = map.Write();
    TestWriteFile(posix, std::string(file.begin(), file.end()));
    std::u16string path = TestClientPath(posix);
    In([&] {
        const u32 on[2] = {1, 0};
        FrPostNotice(UI_NOTICE_CHAT_STATE, (void*)on, nullptr);
        FrPostNotice(kConnect, nullptr, nullptr);
        MsCliMapLoadAnswer answer{7, 0, 0, 1};
        MsCliMapLoadNotice n{(const wchar*)path.c_str(), 55, 0, 0, 0, 0.0f, 0, &answer};
        FrPostNotice(MSCLI_NOTICE_MAP_LOAD, &n, nullptr);
        ASSERT_TRUE(MapIsLoaded());
        ASSERT_NE(0u, GrDeviceGetSetting(nullptr, UI_SETTING_CAPS) & 0x80000) << "renders to textures";
    });
    for (u32 rendered : {0u, 1u}) {
        SCOPED_TRACE(rendered);
        In([&] {
            HFrame game = FrGetChild(Root(), UI_ROOT_GAME);
            FrDestroyChildren(game);
            const u32 record[3] = {55, rendered, 0};
            FrCreate(game, 128, UI_GAME_LOADING, LdFrameProc, (uintptr_t)record, nullptr);
            LdFrameState s{};
            ASSERT_EQ(1u, LdFrameGetState(&s));
            EXPECT_EQ(rendered ? 1024u : 0u, s.backdrop[0]);
            EXPECT_EQ(rendered ? 1024u : 0u, s.backdrop[1]);
        });
        Frames(3);
        u32 art = 0;
        for (u32 y = 0; y < g_height; y += 4)
            for (u32 x = 0; x < g_width; x += 4) art += Near(Pixel(x, y), 0xFF00FF, 8);
        if (rendered) EXPECT_EQ(0u, art);
        else EXPECT_GT(art, (g_width / 4) * (g_height / 4) / 2);
    }
    DropBmps({134761});
}
