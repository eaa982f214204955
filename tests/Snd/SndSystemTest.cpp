// The sound system: output choice, millibels, the frame clock, quality levels, categories
// and their fades, the listener, variables and handlers.
#include <gtest/gtest.h>

#include "Base/Rtl/Param.h"
#include "Snd/SndTestUtil.h"
#include "Support/TestLog.h"

namespace {

using SndTest::Fixture;

class SndSystem : public Fixture {};

TEST(SndMillibels, Conversions) {
    struct Row {
        float linear;
        i32 mb;
    } rows[] = {{1.0f, 0}, {0.5f, -602}, {0.1f, -2000}, {0.01f, -4000}, {0.0099f, -10000}, {0.0f, -10000}};
    for (const Row& r : rows) EXPECT_EQ(r.mb, SndLinearToMillibels(r.linear)) << r.linear;
    EXPECT_NEAR(0.5f, SndMillibelsToLinear(-602), 0.001f);
    EXPECT_NEAR(1.0f, SndMillibelsToLinear(0), 1e-6f);
    EXPECT_ED_ASSERT_IN(SndLinearToMillibels(1.5f), "SndSystem");
}

TEST_F(SndSystem, NoOutputGivesHandlesThatNeverPlay) {
    TestLogCapture log;
    Start(4);
    EXPECT_TRUE(SndIsNullDevice());
    HSound h = SndPlay(u"C:\\missing\\sound.mp3", 0);
    ASSERT_NE(nullptr, h);
    EXPECT_FALSE(SndIsActive(h));
    Frame();
    EXPECT_FALSE(SndIsActive(h));
    for (const TestLogLine& l : log.Lines()) EXPECT_EQ(std::string::npos, l.text.find("not found")) << l.text;
    HandleClose(h);
}

TEST_F(SndSystem, MuteDevicePlaysASoundToItsEnd) {
    std::vector<uint8_t> mp3 = SndTest::Mp3("sys_one", 22050, 1, 0.5);
    ASSERT_FALSE(mp3.empty());
    std::u16string path = SndTest::WriteFile("sys_one.mp3", mp3);
    Start(3);
    EXPECT_FALSE(SndIsNullDevice());
    HSound h = SndPlay(path.c_str(), 1);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(SndIsActive(h));
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound != 0; }));
    u32 started = clock;
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(h); }));
    u32 played = clock - started;
    EXPECT_GE(played, 450u);
    EXPECT_LE(played, 800u);
    HandleClose(h);
}

// Under software mixing the listener is pushed to the mute device at least at its interval at
// every quality level: the push moves the device's sounds on, so a 0.3 s sound ends, and
// chooses the voices, so a looping positioned sound gets one.
TEST_F(SndSystem, TheListenerIsPushedAtItsIntervalAtEveryQualityLevel) {
    std::vector<uint8_t> mp3 = SndTest::Mp3("sys_short", 22050, 1, 0.3);
    ASSERT_FALSE(mp3.empty());
    std::u16string path = SndTest::WriteFile("sys_short.mp3", mp3);
    Start(3);
    ASSERT_EQ(2u, SndGetMixingMode());
    for (i32 level : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(level);
        SndSetQualityLevel(level);
        HSound h = SndPlay(path.c_str(), 1);
        ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound != 0; }));
        u32 started = clock;
        ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(h); }, 100));
        EXPECT_LE(clock - started, 700u) << "0.3 s and the encoder's padding, pushed every 200 ms at most";
        HandleClose(h);

        float at[3] = {100.0f, 0, 0};
        HSound loop = SndPlay3d(path.c_str(), SND_LOOP | 1, at, 0.0f);
        ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(loop)->sound != 0; }, 100));
        EXPECT_FALSE(SndTest::Imp(loop)->parked);
        EXPECT_EQ(1u, SndGetDevice()->IsPlaying(SndTest::Imp(loop)->sound));
        HandleClose(loop);
    }
}

TEST_F(SndSystem, ElapsedFrameTimeIsCappedAt200) {
    Start(3);
    for (u32 ms : {199u, 200u, 500u, 20u}) {
        Frame(ms);
        if (ms >= 200)
            EXPECT_EQ(200u, SndGetElapsedMs());
        else
            EXPECT_NEAR(ms, SndGetElapsedMs(), 1);  // a millisecond may tick between two reads
    }
}

TEST_F(SndSystem, QualityLevelsClamp) {
    struct Row {
        i32 asked, level;
        u32 tick;
    } rows[] = {{7, 4, 20}, {-3, 0, 80}, {2, 2, 40}, {3, 3, 30}, {1, 1, 60}};
    for (const Row& r : rows) {
        SndSetQualityLevel(r.asked);
        EXPECT_EQ(r.level, SndGetQualityLevel());
        EXPECT_EQ(r.tick, SndGetPreset()->tickMs);
    }
}

TEST_F(SndSystem, CategoryVolumesAndFades) {
    Start(3);
    SndSetCategoryVolume(2, 0.5f);
    EXPECT_NEAR(0.5f, SndGetCategoryVolume(2), 0.001f);
    EXPECT_EQ(-602, SndGetCategoryAttenuation(2));
    SndSetCategoryVolume(2, 7.0f);  // clamped
    EXPECT_EQ(0, SndGetCategoryAttenuation(2));

    // A fade from 1 to 0.1 over 1000 ms passes the middle and ends at the target.
    SndSetCategoryVolume(1, 1.0f);
    SndFadeCategoryVolume(1, 1000, 0.1f);
    u32 fadeStart = SndGetNow();
    Frame(40);
    Frame(460);  // about 500 ms in: 1 + 0.5 (0.1 - 1) = 0.55
    // The engine's clock, which a loaded machine may have moved on a little further.
    float in = (float)(SndGetNow() - fadeStart) / 1000.0f;
    ASSERT_LT(in, 1.0f);
    EXPECT_NEAR(SndLinearToMillibels(1.0f - 0.9f * in), SndGetCategoryAttenuation(1), 60);
    for (int i = 0; i < 20; i++) Frame(40);
    EXPECT_EQ(-2000, SndGetCategoryAttenuation(1));

    // With a master factor below 1, a fade starts from where the category stands.
    SndSetMasterVolume(0.5f);
    Frame(40);
    EXPECT_EQ(SndLinearToMillibels(0.05f), SndGetCategoryAttenuation(1));
    SndFadeCategoryVolume(1, 1000, 1.0f);
    Frame(40);
    i32 early = SndGetCategoryAttenuation(1);
    EXPECT_LT(early, SndLinearToMillibels(0.1f)) << "no jump at the fade's start";
    for (int i = 0; i < 30; i++) Frame(40);
    EXPECT_EQ(SndLinearToMillibels(0.5f), SndGetCategoryAttenuation(1));
    EXPECT_ED_ASSERT_IN(SndFadeCategoryVolume(5, 10, 0.5f), "SndSystem");
    EXPECT_ED_ASSERT_IN(SndFadeCategoryVolume(1, 10, 1.5f), "SndSystem");

    // A restart leaves every category at its target, with the master set while sound was off.
    SndFadeCategoryVolume(1, 1000, 0.1f);
    for (int i = 0; i < 5; i++) Frame(40);
    SndShutdown();
    SndSetMasterVolume(1.0f);
    Start(3);
    EXPECT_EQ(0, SndGetCategoryAttenuation(1));
}

TEST_F(SndSystem, ListenerMovesAndTurnsPastThresholds) {
    Start(3);
    const float* pos = SndGetListenerPosition();
    float here[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
    float small[3] = {23.0f, 0, 0}, big[3] = {25.0f, 0, 0};
    SndSetListener(here, ahead);
    SndSetListener(small, ahead);
    EXPECT_EQ(0.0f, pos[0]) << "a move by less than 24 units is ignored";
    SndSetListener(big, ahead);
    EXPECT_EQ(25.0f, pos[0]);
    float nearby[3] = {30.0f, 0, 0};
    SndSetListener(nearby, ahead);
    EXPECT_EQ(25.0f, pos[0]);
    float turned[3] = {0.2096f, 0.9778f, 0};  // 12.1 degrees: more than the 12 of level 2
    SndSetListener(nearby, turned);
    EXPECT_EQ(30.0f, pos[0]) << "a turn stores the listener";
}

TEST_F(SndSystem, VariablesAndHandlers) {
    Start(3);
    EXPECT_EQ(0u, SndGetVariable(0x1234));
    SndSetVariable(0x1234, 7);
    SndSetVariable(0x1234, 8);
    EXPECT_EQ(8u, SndGetVariable(0x1234));
    SndSetMusicState(3, 9);
    EXPECT_EQ(3u, SndGetMusicMode());
    EXPECT_EQ(9u, SndGetVariable(SND_VAR_MUSIC_TRACK));
    SndSetCurrentMap(44);
    EXPECT_EQ(44u, SndGetVariable(SND_VAR_MAP));
    static u32 fired;
    fired = 0;
    SndRegisterHandler([](uintptr_t p) { fired += (u32)p; }, 77, 5);
    SndFireHandler(77);
    SndFireHandler(78);
    EXPECT_EQ(5u, fired);
    SndUnregisterHandler(77);
    SndFireHandler(77);
    EXPECT_EQ(5u, fired);
    EXPECT_ED_ASSERT_IN(SndRegisterHandler(nullptr, 1, 0), "SndSystem");
}

TEST_F(SndSystem, PlayFlagsThatAreNotTheCallersFailAssertions) {
    Start(3);
    float at[3] = {0, 0, 0};
    EXPECT_ED_ASSERT_IN(SndPlay(u"x", 0x80), "SndSystem");
    EXPECT_ED_ASSERT_IN(SndPlay(u"x", 0x400), "SndSystem");
    EXPECT_ED_ASSERT_IN(SndPlay3d(u"x", 0x100, at, 0), "SndSystem");
    EXPECT_ED_ASSERT_IN(SndPlay(u"x", SND_NO_HANDLE | SND_LOOP), "SndSystem");
}

}  // namespace

namespace {

// The start-up's sound step: the command line picks the output; by default the sound
// library's device, which plays through the library's own output choice.
TEST_F(SndSystem, TheCommandLineChoosesTheOutput) {
    struct Row {
        const char16_t* args;
        SndDevice* (*device)();
        u32 variable;
    } rows[] = {
        {u"-nosound", SndNullDeviceInstance, 0},
        {u"-nosound -mute", SndNullDeviceInstance, 0},
        {u"-mute", MuteDeviceInstance, 0},
        {u"", WavrDeviceInstance, 0},
        {u"-sndfastbuf", WavrDeviceInstance, SND_VAR_FAST_BUFFERS},
        {u"-sndasio", SndNullDeviceInstance, 0},  // no ASIO driver here
    };
    SndSetWindow((void*)0x1);
    for (const Row& r : rows) {
        ParamParseText(r.args);
        SndStartFromCommandLine();
        EXPECT_EQ(r.device(), SndGetDevice());
        if (r.variable) {
            EXPECT_EQ(1u, SndGetVariable(r.variable));
        }
        SndShutdown();
        SndSetOutputDevice(0);
    }
    ParamParseText(u"");
    SndSetWindow(nullptr);
}

}  // namespace
