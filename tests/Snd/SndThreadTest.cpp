// The decode thread: when sounds stream, the trim header, polling and completion callbacks
// of tasks that are gone, the reaper's pace, fades, trims, and a stream that ends inside its
// first fill (on the DirectSound stand-in, whose mix shows what played).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "Host/DSound/HostDSound.h"
#include "Snd/Mp3/Mp3.h"
#include "Snd/SndTestUtil.h"

namespace {

TEST(SndDecode, WhatStreams) {
    std::vector<u8> data(0x40001, 0);
    EXPECT_FALSE(SndDecodeShouldStream(data.data(), 0x40000, 0));
    EXPECT_TRUE(SndDecodeShouldStream(data.data(), 0x40001, 0));
    // A repeating sound to be trimmed exactly decodes whole; untrimmed it streams.
    std::vector<u8> amp = {'A', 'M', 'P', 5, 0, 0, 0, 0, 0, 0, 0};
    std::copy(amp.begin(), amp.end(), data.begin());
    EXPECT_FALSE(SndDecodeShouldStream(data.data(), 0x40001, SND_LOOP));
    EXPECT_FALSE(SndDecodeShouldStream(data.data(), 0x40001, SND_TIMED));
    EXPECT_TRUE(SndDecodeShouldStream(data.data(), 0x40001, 0));
    data[3] = 0;
    EXPECT_TRUE(SndDecodeShouldStream(data.data(), 0x40001, SND_LOOP));
}

TEST(SndDecode, TrimHeaders) {
    const u8 eleven[11] = {'A', 'M', 'P', 1, 2, 0, 0, 3, 0, 0, 0};
    u32 trim[2] = {9, 9};
    const u8* p = eleven;
    u32 bytes = 10;
    EXPECT_FALSE(Mp3ReadAmpHeader(&p, &bytes, trim)) << "ten bytes hold no header";
    EXPECT_EQ(0u, trim[0]);
    EXPECT_EQ(eleven, p);
    bytes = 11;
    EXPECT_TRUE(Mp3ReadAmpHeader(&p, &bytes, trim));
    EXPECT_EQ(0x201u, trim[0]);
    EXPECT_EQ(3u, trim[1]);
    EXPECT_EQ(eleven + 11, p);
    EXPECT_EQ(0u, bytes);
}

// The stand-in reads the clock on the decode thread too.
static std::atomic<u64> s_threadDsNow{0};
static u64 ThreadDsClock() { return s_threadDsNow; }

class SndThread : public SndTest::Fixture {
protected:
    std::vector<uint8_t> mp3;

    void SetUp() override {
        Fixture::SetUp();
        mp3 = SndTest::Mp3("thread_tone", 44100, 2, 0.5, "-b 128");
        ASSERT_FALSE(mp3.empty());
        HostDs::Test::Config config;
        HostDs::Test::Reset(config);
        s_threadDsNow = 0;
        HostDs::Test::SetClock(ThreadDsClock);
        SndSetWindow((void*)0x1);
        Start(2);
        ASSERT_EQ(DsDeviceInstance(), SndGetDevice());
    }
    void TearDown() override {
        Fixture::TearDown();
        HostDs::Test::SetClock(nullptr);
        SndSetWindow(nullptr);
    }
    // Frames with the stand-in's clock moving along.
    void DsFrame(u32 ms = 20) {
        Frame(ms);
        s_threadDsNow += ms;
    }
    std::vector<int16_t> Decoded() {
        auto d = std::make_unique<Mp3Decoder>();
        std::vector<int16_t> pcm;
        Mp3Open(d.get(), mp3.data(), (u32)mp3.size());
        std::vector<u8> room(4608);
        for (;;) {
            u8* p = room.data();
            u32 left = 4608;
            if (Mp3Decode(d.get(), &p, &left) <= 0) break;
            pcm.insert(pcm.end(), (int16_t*)room.data(), (int16_t*)room.data() + (4608 - left) / 2);
        }
        return pcm;
    }
};

static u32 s_calls;
static void Count(uintptr_t add) { s_calls += (u32)add; }

TEST_F(SndThread, GoneTasksAnswerPollsAndCallbacksAtOnceAndTheReaperKeepsItsPace) {
    HDecodeTask task = SndDecodeStart(nullptr, mp3.data(), (u32)mp3.size(), 0, nullptr);
    HDecodeTask other = SndDecodeStart(nullptr, mp3.data(), (u32)mp3.size(), 0, nullptr);
    HDecodeTask keep = HandleDuplicate(task);
    SndDeviceSound sound = 0;
    u32 bytes = 0;
    SndFormat format;
    s_calls = 0;
    // Waiting for the end through a callback lets the reaper take the task while the handle lives.
    SndDecodeOnFinished(task, Count, 1);
    ASSERT_TRUE(FramesUntil([&] { return s_calls == 1; }));
    ASSERT_TRUE(SndDecodePoll(&keep, &sound, &bytes, &format));
    EXPECT_EQ(nullptr, keep) << "the handle of a gone task is closed";
    EXPECT_EQ(0u, sound);
    SndDecodeOnFinished(task, Count, 10);
    EXPECT_EQ(11u, s_calls) << "a gone task calls back at once";
    HandleClose(task);

    // The reaper runs at most every 166 ms.
    SndDecodeOnFinished(other, Count, 100);
    for (int i = 0; i < 2000 && SndDecodesInFlight(); i++) usleep(1000);
    usleep(2000);  // the finished tasks reach the finished list
    Advance(200);
    SndDecodeReap();
    u32 after = s_calls;
    HDecodeTask third = SndDecodeStart(nullptr, mp3.data(), (u32)mp3.size(), 0, nullptr);
    SndDecodeOnFinished(third, Count, 1000);
    for (int i = 0; i < 2000 && SndDecodesInFlight(); i++) usleep(1000);
    usleep(2000);
    Advance(100);
    SndDecodeReap();
    EXPECT_EQ(after, s_calls) << "100 ms after the last reap: nothing is freed";
    Advance(70);
    SndDecodeReap();
    EXPECT_EQ(after + 1000, s_calls);
    HandleClose(other);
    HandleClose(third);
}

TEST_F(SndThread, AFadePastItsDurationLeavesTheQuietestVolume) {
    SndFormat f{1, 1, 22050, 44100, 2, 16, 0};
    SndDeviceSound s = SndGetDevice()->CreateSound(0, &f, 4410, nullptr);
    HostDs::Test::TakeLog();
    SndDecodeFadeOut(s, 200, -500);
    SndGetDevice()->ReleaseSound(s);  // the fade holds its own reference
    Advance(250);
    bool done = false;
    for (int i = 0; i < 2000 && !done; i++) {
        for (const std::string& l : HostDs::Test::TakeLog()) done |= l == "SetVolume -10000";
        if (!done) usleep(1000);
    }
    EXPECT_TRUE(done) << "-500 - 10000 is clamped to -10000";
    // The ended task is freed by the next reap, which releases its sound.
    EXPECT_TRUE(FramesUntil([] { return HostDs::Test::LiveBuffers() == 0; }, 200, 170))
        << "the fade ended and released the sound";
}

// A whole decode keeps (length - trims) samples from the trim start on; trims larger than
// the sound leave nothing.
TEST_F(SndThread, TrimHeadersCutTheDecodedSound) {
    std::vector<int16_t> full = Decoded();
    struct Row {
        u32 start, end;
    } rows[] = {{0, 0}, {1152 * 2, 300}, {5, 0}, {0x7FFFFFFF, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.start);
        std::vector<u8> amp = {'A', 'M', 'P'};
        for (u32 v : {r.start, r.end})
            for (int i = 0; i < 4; i++) amp.push_back((u8)(v >> (8 * i)));
        amp.insert(amp.end(), mp3.begin(), mp3.end());
        HDecodeTask t = SndDecodeStart(nullptr, amp.data(), (u32)amp.size(), 0, nullptr);
        SndDeviceSound sound = 0;
        u32 bytes = 0;
        SndFormat format;
        ASSERT_TRUE(FramesUntil([&] { return SndDecodePoll(&t, &sound, &bytes, &format); }));
        size_t want = (u64)r.start + r.end >= full.size() ? 0 : full.size() - r.start - r.end;
        EXPECT_EQ(want * 2, bytes);
        if (sound) {
            void *p1, *p2;
            u32 b1, b2;
            ASSERT_EQ(1u, SndGetDevice()->LockSound(sound, 0, bytes, &p1, &b1, &p2, &b2));
            EXPECT_TRUE(std::equal(full.begin() + r.start, full.begin() + r.start + want, (int16_t*)p1));
            SndGetDevice()->UnlockSound(sound, p1, b1, p2, b2);
            SndGetDevice()->ReleaseSound(sound);
        }
        HandleCloseSafe(t);
    }
}

// A file that goes on at 48 kHz, with bytes like a header of its 44.1 kHz frames inside the
// later frames, decodes on the decode thread to the samples of its first part alone.
TEST_F(SndThread, AFileThatChangesRateDecodesToItsFirstPartAlone) {
    std::vector<int16_t> full = Decoded();
    std::vector<uint8_t> other = SndTest::Mp3("thread_other", 48000, 2, 0.5, "-b 128");
    ASSERT_GT(other.size(), 384u * 10);
    static const u8 header[4] = {0xFF, 0xFB, 0x90, 0x44};  // 128 kbps, 44.1 kHz, joint stereo
    for (size_t frame = 1; frame < 10; frame++) memcpy(other.data() + frame * 384 + 100, header, 4);
    std::vector<uint8_t> file = mp3;
    file.insert(file.end(), other.begin(), other.end());
    HDecodeTask t = SndDecodeStart(nullptr, file.data(), (u32)file.size(), 0, nullptr);
    SndDeviceSound sound = 0;
    u32 bytes = 0;
    SndFormat format;
    ASSERT_TRUE(FramesUntil([&] { return SndDecodePoll(&t, &sound, &bytes, &format); }));
    ASSERT_NE(0u, sound);
    EXPECT_EQ(44100u, format.samplesPerSec);
    ASSERT_EQ(full.size() * 2, bytes);
    void *p1, *p2;
    u32 b1, b2;
    ASSERT_EQ(1u, SndGetDevice()->LockSound(sound, 0, bytes, &p1, &b1, &p2, &b2));
    EXPECT_TRUE(std::equal(full.begin(), full.end(), (int16_t*)p1));
    SndGetDevice()->UnlockSound(sound, p1, b1, p2, b2);
    SndGetDevice()->ReleaseSound(sound);
    HandleCloseSafe(t);
}

// A stream whose source ends inside the first fill plays what there is, then silence to the
// end of its buffer, once.
// A stream longer than its buffer tells the part of its sound played: what the device has
// mixed of it (to a frame of 20 ms), up to all of it at its end, never going back while the
// writer goes round the buffer and makes its last fill.
TEST_F(SndThread, AStreamTellsThePartOfItsSoundPlayed) {
    mp3 = SndTest::Mp3("thread_long", 22050, 1, 7.0, "-b 32");
    ASSERT_FALSE(mp3.empty());
    size_t whole = Decoded().size();
    HDecodeTask t = SndDecodeStart(nullptr, mp3.data(), (u32)mp3.size(), SND_STREAMED, nullptr);
    SndDeviceSound sound = 0;
    u32 bytes = 0;
    SndFormat format;
    ASSERT_TRUE(FramesUntil([&] { return SndDecodePoll(&t, &sound, &bytes, &format); }));
    ASSERT_NE(0u, sound);
    ASSERT_LT(bytes / 2, whole) << "the sound is longer than the buffer";
    EXPECT_EQ(0.0f, SndDecodeGetPlayTime(t));
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    desc.flags = SND_STREAMED;
    HostDs::Test::TakeMix();
    SndGetDevice()->PlaySound(&desc, &format, sound);
    size_t mixed = 0;
    bool stopped = false;
    float last = 0.0f;
    for (int i = 0; i < 800 && !stopped; i++) {
        DsFrame(20);
        usleep(5000);
        mixed += HostDs::Test::TakeMix().size() / 4;  // the device mixes in stereo at 44.1 kHz
        float played = SndDecodeGetPlayTime(t);
        EXPECT_NEAR(std::min(1.0, (double)mixed / whole), played, 0.01) << i;
        EXPECT_GE(played, last) << i;
        last = played;
        stopped = !SndGetDevice()->IsPlaying(sound);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(1.0f, last);
    SndGetDevice()->ReleaseSound(sound);
    HandleClose(t);
    SndPlayDescFree(&desc);
}

TEST_F(SndThread, AShortStreamPlaysOnceThenStops) {
    std::vector<int16_t> full = Decoded();
    SndSetCategoryVolume(1, 1.0f);
    HDecodeTask t = SndDecodeStart(nullptr, mp3.data(), (u32)mp3.size(), SND_STREAMED, nullptr);
    SndDeviceSound sound = 0;
    u32 bytes = 0;
    SndFormat format;
    ASSERT_TRUE(FramesUntil([&] { return SndDecodePoll(&t, &sound, &bytes, &format); }));
    ASSERT_NE(0u, sound);
    ASSERT_NE(nullptr, t) << "a stream keeps its handle";
    EXPECT_EQ(152u * 4608, bytes);
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    desc.flags = SND_STREAMED;
    HostDs::Test::TakeMix();
    HostDs::Test::TakeLog();
    SndGetDevice()->PlaySound(&desc, &format, sound);
    std::vector<int16_t> mix;
    bool stopped = false;
    // The buffer holds 152 frames of 1152 samples: about 4 s at 44.1 kHz. The decode thread
    // refills every 166 ms of real time: the stand-in's clock moves 20 ms each 5 ms.
    for (int i = 0; i < 400 && !stopped; i++) {
        DsFrame(20);
        usleep(5000);
        std::vector<int16_t> m = HostDs::Test::TakeMix();
        mix.insert(mix.end(), m.begin(), m.end());
        stopped = !SndGetDevice()->IsPlaying(sound);
    }
    EXPECT_TRUE(stopped);
    bool toldToStop = false;
    for (const std::string& l : HostDs::Test::TakeLog()) toldToStop |= l == "Play buffer looping=0";
    EXPECT_TRUE(toldToStop) << "the last fill stopped the loop";
    ASSERT_GE(mix.size(), full.size());
    EXPECT_TRUE(std::equal(full.begin(), full.end(), mix.begin())) << "the sound, sample for sample";
    EXPECT_TRUE(std::all_of(mix.begin() + full.size(), mix.end(), [](int16_t v) { return v == 0; }))
        << "then silence";
    // The writer trails the play cursor: the last fill reaches the buffer's end in the second
    // pass, which is silent and ends the sound.
    EXPECT_LE(mix.size(), (size_t)2 * 152 * 2304 + 44100 * 2);
    SndGetDevice()->ReleaseSound(sound);
    HandleClose(t);
    SndPlayDescFree(&desc);
}

}  // namespace
