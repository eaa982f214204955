// Sound classes from the category file, environments from the environment file and their
// blend over environment zones, and occlusion against a map's line queries.
#include <gtest/gtest.h>

#include <atomic>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Snd/SndTestUtil.h"
#include "Support/TestLog.h"

namespace {

using SndTest::Op;
using SndTest::Push;

// Most expected ids are fixed numbers; the row for "kj" is compared with the function's own answer
// for "jj" to show that the two names collide. The rows also show that a name in upper case packs
// like the empty one.
TEST(SndClasses, PackedNames) {
    struct Row {
        const char16_t* name;
        u32 id;
    } rows[] = {
        {u"music", 0x300A2B5Bu},
        {u"default", 0xD2FA8D3Fu},
        {u"", 0x30000000u},
        {u"MUSIC", 0x30000000u},  // upper case counts as no letter
        {u"ab", 0x30000017u},
        {u"kj", SndPackClassName(u"jj")},  // k and j share a digit
        {u"defaultx", 0xD2FA8D3Fu},        // cut to seven characters
    };
    for (const Row& r : rows) EXPECT_EQ(r.id, SndPackClassName(r.name));
}

class SndEnv : public SndTest::Fixture {
protected:
    std::u16string mono;

    void SetUp() override {
        Fixture::SetUp();
        // Six seconds outlast the longest measured stretch, the 220 frames of 20 ms (4.4 s) in the
        // occlusion test, so its sounds do not end while they are being counted.
        std::vector<uint8_t> m = SndTest::Mp3("env_mono", 22050, 1, 6.0, "-b 32");
        ASSERT_FALSE(m.empty());
        mono = SndTest::WriteFile("env_mono.mp3", m);
    }
    void TearDown() override {
        // The map is a local of the test body and already destroyed here, so the slot is cleared
        // before the base teardown can come across the stale pointer.
        PropSet(PROP_SLOT_MAP, nullptr);
        Fixture::TearDown();
    }
    // Writes the text byte for byte, so the \r\n line ends given by the tests reach the file
    // unchanged.
    std::u16string Text(const std::string& name, const std::string& text) {
        return SndTest::WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(SndEnv, CategoryFileSoloMuteAndLongNames) {
    TestLogCapture log;
    Start(3);
    // The file does not exist: the load logs its failure and the built-in classes stay in force.
    SndLoadCategoryFile(SndTest::Path("env_none.ini").c_str());
    bool failed = false;
    for (const TestLogLine& l : log.Lines()) failed |= l.text.find("Failed to load category init file") != std::string::npos;
    EXPECT_TRUE(failed);
    EXPECT_EQ(8u, SndGetSoundClass(SND_DEFAULT_CLASS)->allowance) << "built-in defaults";
    SndShutdown();

    std::u16string file = Text("env_cat.ini",
                               "[default]\r\nMinSounds=6\r\nMaxSounds=9\r\nVolume=-500\r\nSoundType=2\r\n"
                               "[speech]\r\nSolo=1\r\nMinSounds=1\r\nMaxSounds=3\r\n3DMode=2\r\n"
                               "[quiet]\r\nMute=1\r\n"
                               "[ninechars]\r\nMaxSounds=50\r\n"
                               "[odd]\r\nSoundType=9\r\n3DMode=7\r\n");
    Start(3);
    SndLoadCategoryFile(file.c_str());
    bool skipped = false;
    for (const TestLogLine& l : log.Lines())
        skipped |= l.text == "Sound: Category name 'ninechars' is longer than seven characters";
    EXPECT_TRUE(skipped);
    Frame();  // the allowance step
    SndClass* speech = SndGetSoundClass(SndPackClassName(u"speech"));
    SndClass* def = SndGetSoundClass(SND_DEFAULT_CLASS);
    SndClass* odd = SndGetSoundClass(SndPackClassName(u"odd"));
    // The solo class gets its MaxSounds of 3.
    EXPECT_EQ(3u, speech->allowance);
    EXPECT_EQ(2u, speech->mode3d);
    EXPECT_EQ(0u, def->allowance) << "solo mode: every other class gets nothing";
    // Zero on two counts: the class is muted, and it is not the solo one.
    EXPECT_EQ(0u, SndGetSoundClass(SndPackClassName(u"quiet"))->allowance);
    EXPECT_EQ(-500, def->volume);
    EXPECT_EQ(2u, def->soundType);
    EXPECT_EQ(0u, odd->soundType) << "a category beyond 4 is refused";
    // 3DMode=7 is refused like the sound type and leaves 0, while the 2 given to the speech class
    // was taken.
    EXPECT_EQ(0u, odd->mode3d);
    HSound h = SndPlay(mono.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(h); }));
    // The sound ends without ever having been given a voice, but its handle still has to be
    // closed.
    EXPECT_EQ(nullptr, SndTest::Imp(h)) << "the default class has no voice in solo mode";
    HandleClose(h);
}

// Two zones of weights 1 and 0.5 give min + (A - min) + 0.5 (B - min), clamped.
TEST_F(SndEnv, ZonesBlendTheirPresetsByVolume) {
    TestLogCapture log;
    std::u16string env = Text("env_eax.ini",
                              "[a]\r\nRoomEffect=-6000\r\nDecayTime=2.0\r\nReverb=0\r\nReverbPan=0.5,-0.5,0\r\n"
                              "[b]\r\nRoomEffect=-8000\r\nDecayTime=4.0\r\nReverb=1000\r\nReverbPan=-1,0,0\r\n");
    Start(3);
    SndSetEnvironmentEffects(true);
    ASSERT_TRUE(SndLoadEaxFile(env.c_str()));
    // A zone is played like any sound: its file is a small script that pushes the preset's index,
    // counted from 0 in the order of the file's sections, so 0 is [a] and 1 is [b].
    auto zone = [&](int preset, const std::string& name) {
        std::vector<uint8_t> p;
        Push(&p, preset);
        Op(&p, 29);
        Push(&p, 300000);
        Op(&p, 11);
        return SndTest::WriteFile(name, SndTest::Script({}, p));
    };
    HSound za = SndPlay(zone(0, "env_za.bin").c_str(), 1);
    HSound zb = SndPlay(zone(1, "env_zb.bin").c_str(), 1);
    // This value counts the zones in play; it goes to 3 when the third one starts below.
    ASSERT_TRUE(FramesUntil([] { return SndGetPerfValue(2) == 2; }));
    // The zone's volume is its weight in the blend, so [b] now counts half as much as [a].
    SndSetVolume(zb, 0.5f);
    SndMarkListenerDue();
    Frame();
    Frame();
    const SndEnvironment* e = SndGetCurrentEnvironment();
    // The weight goes to millibels and back instead of being a plain 0.5, so that the rounding of
    // the conversion is part of the expected values.
    float w = SndMillibelsToLinear(SndLinearToMillibels(0.5f));
    // Integers truncated per contribution: -10000 + (-6000 + 10000) + (int)((-8000 + 10000) w).
    EXPECT_EQ(-10000 + 4000 + (i32)(2000 * w), e->room);
    // The minimum is 0.1, [a] adds 2.0 - 0.1 and [b] adds (4.0 - 0.1) w, about 3.95 in all.
    EXPECT_NEAR(0.1f + 1.9f + 3.9f * w, e->decayTime, 1e-4);
    // From the minimum of -1, [a] adds 1.5 and [b], being at the minimum itself, adds nothing,
    // which gives 0.5.
    EXPECT_NEAR(-1.0f + 1.5f + 0.0f * w, e->reverbPan[0], 1e-4);
    // Clamped: -10000 + 10000 + 11000 w and more than 2000 of reverb are cut.
    EXPECT_EQ(2000, e->reverb);
    // A zone naming a preset the file does not have takes no part (and stops nothing).
    HSound zc = SndPlay(zone(7, "env_zc.bin").c_str(), 1);
    ASSERT_TRUE(FramesUntil([] { return SndGetPerfValue(2) == 3; }));
    SndMarkListenerDue();
    Frame();
    // The blend is the same as before, although the unknown zone is counted as playing.
    EXPECT_EQ(-10000 + 4000 + (i32)(2000 * w), e->room);
    bool reported = false;
    for (const TestLogLine& l : log.Lines()) reported |= l.text.find("environment zone names preset 7") != std::string::npos;
    EXPECT_TRUE(reported);
    for (HSound h : {za, zb, zc}) HandleClose(h);
    EXPECT_FALSE(SndLoadEaxFile(SndTest::Path("env_missing.ini").c_str()));
    EXPECT_FALSE(SndLoadEaxFile(nullptr));
}

// A map whose line queries hit at half way, counting them.
struct FakeMap {
    MapInstance map;
    // Puts Test in the map's line query slot, so the queries made through MapSoundOcclusionLine
    // end up in the counter.
    FakeMap() { map.intersectLine = Test; }
    static std::atomic<u32> queries;
    static bool Test(MapInstance*, const float*, const float*, MapLineQuery* q) {
        queries++;
        EXPECT_EQ(28u, q->flags);
        // A hit half way along the line means that something stands between the two ends, so the
        // sound counts as blocked.
        q->hitFraction = 0.5f;
        return true;
    }
};
std::atomic<u32> FakeMap::queries{0};

TEST_F(SndEnv, OcclusionFollowsLineTestsAtMostThreeAFrame) {
    FakeMap fake;
    PropSet(PROP_SLOT_MAP, &fake.map);
    SndSetOcclusionLine(MapSoundOcclusionLine);
    Start(3);
    SndSetQualityLevel(3);
    SndSetEnvironmentEffects(true);
    listener[2] = 120.0f;  // the test point is raised to z 0
    // Plays the file once and waits until its sound exists, before any counting. The far sounds
    // below are checked straight after SndPlay3d, with no frame in between for decoding.
    HSound warm = SndPlay(mono.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(warm) && SndTest::Imp(warm)->sound; }));
    float near[3] = {200, 0, 0};
    FakeMap::queries = 0;
    HSound n = SndPlay3d(mono.c_str(), 1, near, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(n) && SndTest::Imp(n)->sound; }));
    EXPECT_EQ(0u, FakeMap::queries) << "200 units away: never tested";
    EXPECT_EQ(0, SndTest::Imp(n)->occlusion.occlusion);

    std::vector<HSound> far;
    for (int i = 0; i < 5; i++) {
        float at[3] = {1000.0f + i, 0, 0};
        far.push_back(SndPlay3d(mono.c_str(), 1, at, 0.0f));
    }
    // Their first tests all run, whatever the count: each jumps to its blocked target.
    EXPECT_EQ(5u, FakeMap::queries);
    // The blocked level falls slightly with the squared distance: 0.4 - 0.2 * 0.0278 is about
    // 0.3944, or -808 mB. The sounds at 1001 to 1004 differ from it by about a tenth of a millibel
    // at most, so one target serves all five.
    float target = 0.4f - 0.2f * (1000.0f * 1000.0f * 2.7822294e-8f);
    for (HSound h : far) EXPECT_EQ(SndLinearToMillibels(target), SndTest::Imp(h)->occlusion.occlusion);
    // Later tests come 1.5 to 2 s apart, at most three in a frame.
    FakeMap::queries = 0;
    u32 worst = 0;
    // 120 frames of 20 ms are 2.4 s, longer than the 2 s a sound may wait, so all five are tested
    // again at least once.
    for (int i = 0; i < 120; i++) {
        u32 before = FakeMap::queries;
        Frame(20);
        worst = std::max(worst, FakeMap::queries - before);
    }
    EXPECT_GE(FakeMap::queries, 5u);
    EXPECT_LE(worst, 3u);

    // Effects off: room -10000 and no tests.
    SndSetEnvironmentEffects(false);
    FakeMap::queries = 0;
    // Another 2 s, the longest wait between two tests, so a sound still being tested would show up
    // in the count.
    for (int i = 0; i < 100; i++) Frame(20);
    EXPECT_EQ(0u, FakeMap::queries);
    EXPECT_EQ(-10000, SndTest::Imp(far[0])->occlusion.room);
    for (HSound h : far) HandleClose(h);
    HandleClose(n);
    HandleClose(warm);
}

}  // namespace
