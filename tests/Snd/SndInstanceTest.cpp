// Sound instances and the cache on the mute device: admission and displacement, the voices
// of looping positioned sounds, envelopes, timed and movable sounds, handles, and the cache's
// entries, single plays, budget and muted categories.
#include <gtest/gtest.h>

#include "Snd/SndTestUtil.h"
#include "Support/TestLog.h"

namespace {

class SndInstances : public SndTest::Fixture {
protected:
    std::u16string mono, stereo;

    void SetUp() override {
        Fixture::SetUp();
        std::vector<uint8_t> m = SndTest::Mp3("inst_mono", 22050, 1, 3.0, "-b 32");
        std::vector<uint8_t> s = SndTest::Mp3("inst_stereo", 22050, 2, 1.0, "-b 48");
        ASSERT_FALSE(m.empty());
        ASSERT_FALSE(s.empty());
        mono = SndTest::WriteFile("inst_mono.mp3", m);
        stereo = SndTest::WriteFile("inst_stereo.mp3", s);
        std::string categories =
            "[default]\r\nMinSounds=300\r\nMaxSounds=300\r\n"
            "[amb]\r\nMinSounds=2\r\nMaxSounds=2\r\n";
        SndTest::WriteFile("inst_categories.ini", std::vector<uint8_t>(categories.begin(), categories.end()));
        Start(3);
        SndLoadCategoryFile(SndTest::Path("inst_categories.ini").c_str());
    }

    // Plays the file once and waits until its sound is decoded and playing.
    HSound Decoded(const std::u16string& path, u32 flags = 0) {
        HSound h = SndPlay(path.c_str(), flags);
        EXPECT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
        return h;
    }

    HSound Create(const std::u16string& path, u32 flags, u32 classId, float x) {
        SndPlayDesc d;
        SndPlayDescInit(&d);
        d.flags = flags;
        d.classId = classId;
        d.position[0] = x;
        d.range = 1.0f;
        HSound h = SndCreate(path.c_str(), &d);
        SndPlayDescFree(&d);
        return h;
    }
};

TEST_F(SndInstances, TheEngineAdmits256AndDisplacesTheLeastImportant) {
    std::vector<HSound> plays = {Decoded(mono)};
    // Every start counts itself: starts succeed until 256 instances would be alive.
    for (int i = 0; i < 300; i++) plays.push_back(SndPlay(mono.c_str(), 0));
    size_t alive = 0;
    for (HSound h : plays) alive += SndIsActive(h);
    EXPECT_EQ(255u, alive);
    EXPECT_EQ(255u, SndGetPerfValue(0));

    HSound quiet = SndPlay(mono.c_str(), 0);
    EXPECT_FALSE(SndIsActive(quiet)) << "the least important is as important: refused";
    HSound loud = SndPlay(mono.c_str(), 4);
    EXPECT_TRUE(SndIsActive(loud)) << "displaces a category-0 sound";
    size_t after = 0;
    for (HSound h : plays) after += SndIsActive(h);
    EXPECT_EQ(254u, after);
    for (HSound h : plays) HandleClose(h);
    HandleClose(quiet);
    HandleClose(loud);
}

TEST_F(SndInstances, LoopingPositionedSoundsShareTheirClassesVoicesNearestFirst) {
    // A one-shot long enough to outlast the frames below, however many a loaded machine
    // needs while the positioned sounds decode.
    std::vector<uint8_t> longer = SndTest::Mp3("inst_long", 22050, 1, 60.0, "-b 32");
    ASSERT_FALSE(longer.empty());
    HSound first = Decoded(SndTest::WriteFile("inst_long.mp3", longer));
    u32 amb = SndPackClassName(u"amb");
    u32 flags = SND_LOOP | SND_3D | SND_CLASS | 1;
    HSound far = Create(mono, flags, amb, 300.0f);
    HSound nearest = Create(mono, flags, amb, 100.0f);
    HSound middle = Create(mono, flags, amb, 200.0f);
    // Positioned, they share a second cache entry, decoded for them. Once it is decoded each
    // starts parked and the listener push of the same frame chooses the voices.
    for (HSound h : {far, nearest, middle}) {
        ASSERT_TRUE(SndIsActive(h));
        EXPECT_EQ(0u, SndTest::Imp(h)->sound);
    }
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(nearest)->sound != 0; }));
    EXPECT_NE(0u, SndTest::Imp(nearest)->sound);
    EXPECT_NE(0u, SndTest::Imp(middle)->sound);
    EXPECT_TRUE(SndTest::Imp(far)->parked);
    // The listener moves next to the far one: it takes the voice of the one now farthest.
    listener[0] = 320.0f;
    SndMarkListenerDue();
    Frame(120);
    EXPECT_FALSE(SndTest::Imp(far)->parked);
    EXPECT_FALSE(SndTest::Imp(middle)->parked);
    EXPECT_TRUE(SndTest::Imp(nearest)->parked);
    // Closing the handle of a looping sound ends it; a one-shot plays on.
    HandleClose(far);
    EXPECT_EQ(3u, SndInstanceCount());
    HandleClose(first);
    EXPECT_EQ(3u, SndInstanceCount()) << "the one-shot plays on without its handle";
    HandleClose(nearest);
    HandleClose(middle);
}

// A looping positioned sound from a file big enough to stream starts parked, before it ever
// played; once the voice selection gives it a voice it plays, on the mute device (whose play
// cursor then moves on) and on the sound library's (where it has a playing channel).
TEST_F(SndInstances, AStreamedLoopingPositionedSoundPlaysOnceItHasAVoice) {
    std::vector<uint8_t> big = SndTest::Mp3("inst_big", 44100, 1, 20.0, "-b 128");
    ASSERT_GT(big.size(), 0x40000u);
    std::u16string path = SndTest::WriteFile("inst_big.mp3", big);
    SndSetWindow((void*)0x1);
    for (u32 choice : {3u, 1u}) {
        SCOPED_TRACE(choice);
        SndShutdown();
        Start(choice);
        float at[3] = {100.0f, 0, 0};
        HSound h = SndPlay3d(path.c_str(), SND_LOOP | 1, at, 0.0f);
        ASSERT_TRUE(FramesUntil([&] {
            CSoundImp* imp = SndTest::Imp(h);
            return imp && imp->sound && !imp->parked;
        }));
        CSoundImp* imp = SndTest::Imp(h);
        EXPECT_TRUE(imp->desc.flags & SND_STREAMED);
        SndDevice* d = SndGetDevice();
        EXPECT_EQ(1u, d->IsPlaying(imp->sound));
        if (choice == 1) {
            EXPECT_NE(0u, WavrDeviceChannelOf(imp->sound));
        } else {
            u32 first = 0, later = 0;
            ASSERT_TRUE(d->GetPlayPosition(imp->sound, &first));
            EXPECT_TRUE(FramesUntil([&] { return d->GetPlayPosition(imp->sound, &later) && later != first; }))
                << "the stream moves on";
        }
        HandleClose(h);
    }
    SndSetWindow(nullptr);
}

// Two metered plays of a streamed sound: each stream starts the sound's level meter anew on
// the decode thread and fills it there, while the game thread reads it every frame. The
// level follows the loud test signal and stays within its range.
TEST_F(SndInstances, MeteredStreamsAreReadWhileTheDecodeThreadFillsThem) {
    std::vector<uint8_t> big = SndTest::Mp3("inst_big", 44100, 1, 20.0, "-b 128");
    ASSERT_GT(big.size(), 0x40000u);
    std::u16string path = SndTest::WriteFile("inst_big.mp3", big);
    HSound a = SndPlay(path.c_str(), SND_METERED | 1);
    HSound b = SndPlay(path.c_str(), SND_METERED | 1);
    float loudest = 0.0f;
    ASSERT_TRUE(FramesUntil([&] {
        for (HSound h : {a, b}) {
            float level = SndGetLevel(h);
            EXPECT_GE(level, 0.0f);
            EXPECT_LE(level, 0.4f);
            if (level > loudest) loudest = level;
        }
        return loudest > 0.05f;
    }));
    EXPECT_TRUE(SndTest::Imp(a)->desc.flags & SND_STREAMED);
    HandleClose(a);
    HandleClose(b);
}

// With the engine full, starting the waiting instances of a sound just decoded may displace
// the least important instance alive, which can be the next one waiting on that sound: it
// is gone, nothing of it starts, and the engine shuts down cleanly.
TEST_F(SndInstances, AStartThatDisplacesTheNextWaitingInstanceLeavesItGone) {
    std::vector<uint8_t> longer = SndTest::Mp3("inst_long", 22050, 1, 60.0, "-b 32");
    ASSERT_FALSE(longer.empty());
    std::u16string longPath = SndTest::WriteFile("inst_long.mp3", longer);
    std::vector<HSound> plays = {Decoded(longPath, 1)};
    while (plays.size() < 254) plays.push_back(SndPlay(longPath.c_str(), 1));
    for (HSound h : plays) ASSERT_TRUE(SndIsActive(h));
    // Two plays of a sound not decoded yet: an important one first, then the least
    // important of all.
    HSound loud = SndPlay(mono.c_str(), 4);
    HSound quiet = SndPlay(mono.c_str(), 0);
    ASSERT_TRUE(SndIsActive(loud));
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(loud) && SndTest::Imp(loud)->sound; }));
    EXPECT_FALSE(SndIsActive(quiet));
    EXPECT_EQ(255u, SndInstanceCount());
    EXPECT_EQ(255u, SndPlayingCount()) << "only live instances are on the playing list";
    for (HSound h : plays) HandleClose(h);
    HandleClose(loud);
    HandleClose(quiet);
    SndShutdown();
    EXPECT_EQ(0u, SndPlayingCount());
}

TEST_F(SndInstances, StereoSoundsAskedForAsPositionedPlayUnpositioned) {
    float at[3] = {50, 0, 0};
    HSound h = SndPlay3d(stereo.c_str(), 1, at, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
    EXPECT_EQ(0u, SndTest::Imp(h)->desc.flags & (SND_3D | SND_MOVABLE));
    EXPECT_EQ(0u, SndTest::Imp(h)->desc.flags & SND_RANGE) << "a range of 0 gives the default range";
    HandleClose(h);
}

TEST_F(SndInstances, MovesBelowTheThresholdAreIgnored) {
    float at[3] = {0, 0, 0};
    HSound h = SndPlay3d(mono.c_str(), SND_MOVABLE | 1, at, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
    float small[3] = {23.0f, 0, 0}, big[3] = {25.0f, 0, 0};
    EXPECT_TRUE(SndSetPosition(h, small));
    EXPECT_EQ(0.0f, SndTest::Imp(h)->desc.position[0]);
    EXPECT_TRUE(SndSetPosition(h, big));
    EXPECT_EQ(25.0f, SndTest::Imp(h)->desc.position[0]);
    SndStop(h, 0);
    EXPECT_FALSE(SndSetPosition(h, big)) << "the instance is gone";
    HandleClose(h);
}

TEST_F(SndInstances, EnvelopesAndTimedSounds) {
    HSound warm = Decoded(mono);
    // A one-point envelope sets its value at once and ends on the first tick.
    SndPlayDesc d;
    SndPlayDescInit(&d);
    d.flags = SND_ENV_VOLUME | 1;
    SndEnvelopePoint p;
    p.mb = -1000;
    p.time = 0;
    d.envelopes[SND_ENV_VOLUME_INDEX].points.Add(p);
    HSound env = SndCreate(mono.c_str(), &d);
    EXPECT_EQ(-1000, SndTest::Imp(env)->desc.volumeOffset);
    Frame(50);
    EXPECT_EQ(0u, SndTest::Imp(env)->desc.flags & SND_ENV_VOLUME);
    // A two-point volume envelope moves between its points.
    SndPlayDesc ramp;
    SndPlayDescInit(&ramp);
    ramp.flags = SND_ENV_VOLUME | 1;
    SndEnvelopePoint a{{0}, 0}, b{{0}, 400};
    a.mb = 0;
    b.mb = -4000;
    ramp.envelopes[SND_ENV_VOLUME_INDEX].points.Add(a);
    ramp.envelopes[SND_ENV_VOLUME_INDEX].points.Add(b);
    HSound r = SndCreate(mono.c_str(), &ramp);
    for (int i = 0; i < 5; i++) Frame(40);  // 200 ms
    EXPECT_NEAR(-2000, SndTest::Imp(r)->desc.volumeOffset, 250);
    for (int i = 0; i < 6; i++) Frame(40);
    EXPECT_EQ(-4000, SndTest::Imp(r)->desc.volumeOffset);
    EXPECT_EQ(0u, SndTest::Imp(r)->desc.flags & SND_ENV_VOLUME);

    // A timed sound counts as playing for its duration, not for its sound's length.
    SndPlayDesc t;
    SndPlayDescInit(&t);
    t.flags = SND_TIMED | 1;
    t.duration = 300;
    HSound timed = SndCreate(mono.c_str(), &t);
    ASSERT_NE(0u, SndTest::Imp(timed)->sound);
    SndDeviceSound s = SndTest::Imp(timed)->sound;
    SndGetDevice()->AddRefSound(s);
    for (int i = 0; i < 5; i++) Frame(40);
    EXPECT_TRUE(SndIsActive(timed));
    for (int i = 0; i < 5; i++) Frame(40);
    EXPECT_FALSE(SndIsActive(timed)) << "reaped after 300 ms";
    EXPECT_EQ(1u, SndGetDevice()->IsPlaying(s)) << "while its 3-second sound would play on";
    SndGetDevice()->ReleaseSound(s);
    for (HSound h : {warm, env, r, timed}) HandleClose(h);
    SndPlayDescFree(&d);
    SndPlayDescFree(&ramp);
    SndPlayDescFree(&t);
}

// ---- the cache ----

TEST_F(SndInstances, CacheEntriesByNameCaseAndCapabilities) {
    HSound a = Decoded(mono, 1);
    u32 one = SndCacheCharged();
    EXPECT_GT(one, 0u);
    // The same name in other letter case: the same entry.
    std::u16string upper = mono;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
    HSound b = SndPlay(upper.c_str(), 1);
    EXPECT_NE(0u, SndTest::Imp(b)->sound) << "started at once from the decoded entry";
    EXPECT_EQ(one, SndCacheCharged());
    // As a positioned sound: a second entry, decoded again.
    float at[3] = {10, 0, 0};
    HSound c = SndPlay3d(mono.c_str(), 1, at, 0.0f);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(c) && SndTest::Imp(c)->sound; }));
    EXPECT_EQ(2 * one, SndCacheCharged());
    for (HSound h : {a, b, c}) HandleClose(h);
}

TEST_F(SndInstances, SingleSoundsWaitForTheirEarlierPlay) {
    std::vector<uint8_t> shortMp3 = SndTest::Mp3("inst_short", 22050, 1, 0.3, "-b 32");
    std::u16string path = SndTest::WriteFile("inst_short.mp3", shortMp3);
    HSound first = Decoded(path, SND_SINGLE | 1);
    HSound second = SndPlay(path.c_str(), SND_SINGLE | 1);
    EXPECT_FALSE(SndIsActive(second)) << "ignored while the first plays";
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(first); }));
    HSound third = SndPlay(path.c_str(), SND_SINGLE | 1);
    EXPECT_TRUE(SndIsActive(third));
    for (HSound h : {first, second, third}) HandleClose(h);
}

TEST_F(SndInstances, TheBudgetEvictsOnlyIdleEntries) {
    HSound h = Decoded(mono, 1);
    SndCacheSetBudget(1);
    Frame();
    EXPECT_GT(SndCacheCharged(), 0u) << "in use: kept";
    SndStop(h, 0);
    Frame();
    EXPECT_EQ(0u, SndCacheCharged()) << "idle: evicted";
    HandleClose(h);
    SndCacheInit();
}

TEST_F(SndInstances, ASilentCategoryKeepsUnimportantSoundsFromDecoding) {
    SndSetCategoryVolume(1, 0.0f);
    HSound h = SndPlay(mono.c_str(), 1);
    for (int i = 0; i < 30; i++) {
        Frame();
        usleep(500);
    }
    EXPECT_TRUE(SndIsActive(h));
    EXPECT_EQ(0u, SndTest::Imp(h)->sound) << "not decoded";
    EXPECT_EQ(0u, SndDecodesInFlight());
    HSound music = SndPlay(stereo.c_str(), 4);
    EXPECT_TRUE(FramesUntil([&] { return SndTest::Imp(music) && SndTest::Imp(music)->sound; }))
        << "important sounds decode regardless";
    SndSetCategoryVolume(1, 0.5f);
    EXPECT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
    HandleClose(h);
    HandleClose(music);
}

TEST_F(SndInstances, AMissingSoundIsReportedOnce) {
    TestLogCapture log;
    std::u16string missing = SndTest::Path("nowhere.mp3");
    HSound a = SndPlay(missing.c_str(), 1);
    Frame();
    HSound b = SndPlay(missing.c_str(), 1);
    Frame();
    EXPECT_FALSE(SndIsActive(a));
    EXPECT_FALSE(SndIsActive(b));
    u32 lines = 0;
    for (const TestLogLine& l : log.Lines()) lines += l.text.find("not found") != std::string::npos;
    EXPECT_EQ(1u, lines);
    wchar id[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x123456, id);
    HSound c = SndPlay(id, 1);
    bool idForm = false;
    for (const TestLogLine& l : log.Lines()) idForm |= l.text == "Sound '0x123456' not found";
    EXPECT_TRUE(idForm);
    for (HSound h : {a, b, c}) HandleClose(h);
}

// The play time is the part of the sound's data the device has played: it follows the mute
// device's play cursor through a 3-second sound, and through a streamed one by what its
// stream has played; it is 0 before the sound has a device sound, after a stop and for no
// sound at all.
TEST_F(SndInstances, ThePlayTimeIsThePartOfTheDataPlayed) {
    EXPECT_EQ(0.0f, SndGetPlayTime(nullptr));
    HSound h = SndPlay(mono.c_str(), 1);
    EXPECT_EQ(0.0f, SndGetPlayTime(h)) << "nothing decoded yet";
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }, 0, 1));
    float start = SndGetPlayTime(h);
    EXPECT_LT(start, 0.05f);
    float last = start;
    for (float expected : {1.0f / 3, 2.0f / 3}) {
        for (int i = 0; i < 10; i++) Frame(100);
        float t = SndGetPlayTime(h);
        EXPECT_NEAR(expected, t, 0.06f);
        EXPECT_GT(t, last);
        last = t;
    }
    for (int i = 0; i < 20 && SndIsActive(h); i++) Frame(100);
    EXPECT_FALSE(SndIsActive(h)) << "the sound has played to its end";
    EXPECT_EQ(0.0f, SndGetPlayTime(h));
    HandleClose(h);

    HSound again = Decoded(mono);
    for (int i = 0; i < 5; i++) Frame(100);
    EXPECT_GT(SndGetPlayTime(again), 0.1f);
    SndStop(again, 0);
    EXPECT_EQ(0.0f, SndGetPlayTime(again));
    HandleClose(again);

    std::vector<uint8_t> big = SndTest::Mp3("inst_big", 44100, 1, 20.0, "-b 128");
    std::u16string path = SndTest::WriteFile("inst_big.mp3", big);
    HSound streamed = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(streamed) && SndTest::Imp(streamed)->sound; }));
    float before = SndGetPlayTime(streamed);
    for (int i = 0; i < 5; i++) Frame(100);
    EXPECT_TRUE(SndIsActive(streamed));
    EXPECT_NEAR(before + 0.5f / 20.0f, SndGetPlayTime(streamed), 0.005f) << "half a second of twenty";
    HandleClose(streamed);
}

}  // namespace
