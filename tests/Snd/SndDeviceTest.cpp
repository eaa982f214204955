// The output devices: the null device, the mute device's bookkeeping, the DirectSound device
// over the DirectSound stand-in, the sound library's device, and the output choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Host/DSound/HostDSound.h"
#include "Snd/SndTestUtil.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrOpenAL.h"
#include "Support/TestLog.h"

namespace {

using SndTest::Fixture;

// Builds the plain 16-bit PCM format the tests share. The byte rate and the block size follow from
// the arguments: one channel at 22050 gives 44100 bytes per second and blocks of 2 bytes, which
// the play lengths below are reckoned from.
SndFormat Pcm(u16 channels, u32 rate) {
    return SndFormat{1, channels, rate, rate * channels * 2u, (u16)(channels * 2), 16, 0};
}

// The calls go to the null device directly, with no engine started. Handle 1 was never created
// here, so the test also holds the device to answering 0 for a sound it does not know.
TEST(SndNullDevice, AnswersNothingAndFailsToStart) {
    SndDevice* d = SndNullDeviceInstance();
    SndFormat f = Pcm(2, 44100);
    u8 data[16] = {};
    u32 pos = 7;
    void *p1 = nullptr, *p2 = nullptr;
    u32 b1 = 0, b2 = 0;
    EXPECT_EQ(0u, d->CreateSound(0, &f, 16, data));
    EXPECT_EQ(0u, d->DuplicateSound(1));
    EXPECT_EQ(0u, d->HasFailed());
    EXPECT_EQ(0u, d->GetHardwareSoundCount());
    EXPECT_EQ(0u, d->GetEaxLevel());
    EXPECT_EQ(0u, d->Get2dChannelCount());
    EXPECT_EQ(0u, d->Get3dChannelCount());
    EXPECT_EQ(0u, d->GetSpeakerConfig());
    EXPECT_EQ(0u, d->IsPlaying(1));
    EXPECT_EQ(0u, d->GetPlayPosition(1, &pos));
    EXPECT_EQ(0u, d->LockSound(1, 0, 4, &p1, &b1, &p2, &b2));
    EXPECT_EQ(0u, d->Init());
    EXPECT_STREQ("Unknown Device", d->GetDeviceName());
    EXPECT_STREQ("Unknown Vendor", d->GetVendorName());
}

// ---- the mute device ----

class SndMute : public Fixture {};

TEST_F(SndMute, SoundsPlayForTheirLengthAndDuplicatesShareTheirRecord) {
    // The time while sound was off does not count against the sounds of the next start.
    Start(3);
    Frame();
    SndShutdown();
    // Five seconds pass between the two starts. Were they charged to the new sound, it would end
    // far too early for the lower bound below.
    Advance(5000);
    Start(3);
    SndDevice* d = SndGetDevice();
    SndFormat f = Pcm(1, 22050);  // 44100 bytes per second
    // 44100 bytes at 44100 bytes per second last exactly one second.
    SndDeviceSound s = d->CreateSound(0, &f, 44100, nullptr);
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    d->PlaySound(&desc, &f, s);
    // Measured on the engine's clock, which the device follows.
    u32 started = SndGetNow();
    ASSERT_TRUE(FramesUntil([&] { return !d->IsPlaying(s); }, 200));
    u32 played = SndGetNow() - started;
    // The bounds bracket the 1000 ms of the sound. The upper one is wider because the end is
    // noticed at a frame, not at the moment it happens.
    EXPECT_GE(played, 980u);
    EXPECT_LE(played, 1120u);
    u32 pos = 0;
    EXPECT_EQ(1u, d->GetPlayPosition(s, &pos));
    // A finished sound rests on its last byte, length minus one, rather than on the length or back
    // at 0.
    EXPECT_EQ(44099u, pos);

    // 4410 bytes are a tenth of a second, short enough to need wrapping if the loop is to outlast
    // the frames below.
    SndDeviceSound loop = d->CreateSound(SND_LOOP, &f, 4410, nullptr);
    SndDeviceSound dup = d->DuplicateSound(loop);
    // The duplicate is the same handle, not a second sound, so whatever is done through either
    // name reaches both.
    EXPECT_EQ(loop, dup);
    d->PlaySound(&desc, &f, loop);
    for (int i = 0; i < 20; i++) Frame();
    EXPECT_EQ(1u, d->IsPlaying(loop)) << "a loop wraps";
    // The loop is ended through the duplicate and watched through the original, which works
    // because they share one record. The sound then plays out instead of stopping at once.
    d->StopLooping(dup);
    ASSERT_TRUE(FramesUntil([&] { return !d->IsPlaying(loop); }, 50));
    // A release answers the references left: 1 while the other name still holds the record, 0 once
    // it is gone. Both names must therefore be released.
    EXPECT_EQ(1u, d->ReleaseSound(dup));
    EXPECT_EQ(0u, d->ReleaseSound(loop));
    EXPECT_EQ(0u, d->ReleaseSound(s));
    SndPlayDescFree(&desc);
}

TEST_F(SndMute, OneLockAtATime) {
    Start(3);
    SndDevice* d = SndGetDevice();
    SndFormat f = Pcm(2, 44100);
    SndDeviceSound s = d->CreateSound(SND_STREAMED, &f, 8192, nullptr);
    // The second region starts with values that are neither null nor zero, so the checks below
    // prove that the lock itself clears it.
    void *p1 = nullptr, *p2 = (void*)1;
    u32 b1 = 0, b2 = 9;
    // A lock of the whole buffer from offset 0 does not wrap, so it comes back as one region of
    // 8192 bytes and an empty second one.
    ASSERT_EQ(1u, d->LockSound(s, 0, 8192, &p1, &b1, &p2, &b2));
    EXPECT_EQ(8192u, b1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, b2);
    memset(p1, 0x55, b1);  // the room is really there
    // The first lock is still held, so even a small lock of the same sound asserts.
    EXPECT_ED_ASSERT(d->LockSound(s, 0, 16, &p1, &b1, &p2, &b2), "MuteDev", 240);
    d->UnlockSound(s, p1, b1, p2, b2);
    // The lock was given back on the line before; an unlock without a lock asserts as well.
    EXPECT_ED_ASSERT(d->UnlockSound(s, p1, b1, p2, b2), "MuteDev", 325);
    d->ReleaseSound(s);
}

// ---- the DirectSound device ----

// The stand-in reads the clock on the decode thread too.
static std::atomic<u64> s_dsNow{0};
static u64 DsClock() { return s_dsNow; }

class SndDs : public Fixture {
protected:
    HostDs::Test::Config config;

    void SetUp() override {
        Fixture::SetUp();
        config.hardware2d = 32;
        config.hardware3d = 16;
        config.speakerConfig = 6;
        HostDs::Test::DriverEntry primary{HostDs::Guid::Parse("{11111111-2222-3333-4444-555555555555}"),
                                          "Stand-in Audio", "standin.sys", 0x00050001, 0x00020003, 2048, true,
                                          "Stand-in Inc."};
        config.drivers = {primary};
        // The default device names the one driver in the list by the same GUID, so the start finds
        // it.
        config.defaultDevice = primary.guid;
        // The window is never used as a pointer here, but it must not be null: without a window
        // the start falls back to the null device.
        SndSetWindow((void*)0x1);
    }
    // The base teardown runs first, while the clock and the window are still in place; both are
    // global and would otherwise reach the next test.
    void TearDown() override {
        Fixture::TearDown();
        HostDs::Test::SetClock(nullptr);
        SndSetWindow(nullptr);
    }
    void Begin() {
        HostDs::Test::Reset(config);
        s_dsNow = 0;
        HostDs::Test::SetClock(DsClock);
        // The argument picks the output: 0 chooses automatically, 1 is the sound library, 2 is
        // DirectSound and 3 is the mute device.
        Start(2);
        ASSERT_EQ(DsDeviceInstance(), SndGetDevice());
    }
    static bool Logged(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(SndDs, StartsWithTheDriversCapabilities) {
    // These two property sets are what the EAX level of 3 below rests on; with the longer list of
    // a later test the level can reach 5.
    config.propertySets = {HostDs::Guid::Parse("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}"),
                           HostDs::Guid::Parse("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}")};
    Begin();
    SndDevice* d = SndGetDevice();
    EXPECT_EQ(32u, d->Get2dChannelCount());
    EXPECT_EQ(16u, d->Get3dChannelCount());
    EXPECT_TRUE(SndHas3dHardware());
    EXPECT_EQ(3u, d->GetSpeakerConfig());
    EXPECT_EQ(3u, d->GetEaxLevel());
    EXPECT_TRUE(SndHasEax());
    EXPECT_STREQ("Stand-in Audio", d->GetDeviceName());
    EXPECT_STREQ("Stand-in Inc.", d->GetVendorName());
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "SetCooperativeLevel 2"));
    EXPECT_TRUE(Logged(log, "SetFormat 2 44100 16"));
    EXPECT_TRUE(Logged(log, "Play primary looping=1"));
    // The factor is metres per world unit, so 0.0254 makes a unit one inch. It is sent deferred,
    // to take effect with the listener's other pending settings.
    EXPECT_TRUE(Logged(log, "Listener.SetDistanceFactor 0.0254 deferred=1"));
    EXPECT_EQ(1u, HostDs::Test::LiveHardwareBuffers()) << "the counting buffers are gone; the property buffer stays";
}

TEST_F(SndDs, StartFailsWithoutTheLibraryOrAWindow) {
    TestLogCapture log;
    config.absent = true;
    HostDs::Test::Reset(config);
    // Start is called directly because Begin would assert that the DirectSound device took over.
    Start(2);
    EXPECT_TRUE(SndIsNullDevice());
    SndShutdown();
    config.absent = false;
    // The library is back for the second start, so the missing window is the one reason left for
    // it to fail.
    HostDs::Test::Reset(config);
    SndSetWindow(nullptr);
    Start(2);
    EXPECT_TRUE(SndIsNullDevice());
    bool reported = false;
    for (const TestLogLine& l : log.Lines()) reported |= l.text == "Sound failed to init";
    EXPECT_TRUE(reported);
}

TEST_F(SndDs, OlderDescriptionsServeEveryBuffer) {
    config.refuseDesc36 = true;
    Begin();
    SndFormat f = Pcm(1, 22050);
    SndDeviceSound s = SndGetDevice()->CreateSound(0, &f, 1000, nullptr);
    ASSERT_NE(0u, s);
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "CreateSoundBuffer flags=0x8088 bytes=1000 size=20"));
    SndGetDevice()->ReleaseSound(s);
}

// A buffer DirectSound refuses once fails alone, with its log line, and the description
// stays the full one: a positioned sound made next keeps its 3-D algorithm. (The quality
// level changes while that sound decodes; levels 1 and 2 place it alike.)
TEST_F(SndDs, ARefusedBufferFailsAloneAndKeepsTheFullDescription) {
    TestLogCapture log;
    std::vector<uint8_t> mp3 = SndTest::Mp3("ds_refused", 22050, 1, 0.5);
    std::u16string path = SndTest::WriteFile("ds_refused.mp3", mp3);
    Begin();
    // Set after Begin, so that the buffers made during the start do not use up the single failure.
    HostDs::Test::FailNext("CreateSoundBuffer", HostDs::DSERR_OUTOFMEMORY, 1);
    HSound first = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(first); }));
    bool said = false;
    for (const TestLogLine& l : log.Lines()) said |= l.text == "DsDevice::CreateSound() failed 0x8007000e";
    EXPECT_TRUE(said);

    // Empties the log, so that the creation lines searched below belong to the second sound and
    // not to the start or the refused buffer.
    HostDs::Test::TakeLog();
    float at[3] = {10.0f, 0, 0};
    HSound second = SndPlay3d(path.c_str(), 1, at, 0.0f);
    SndSetQualityLevel(1);
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(second) && SndTest::Imp(second)->sound; }));
    // Looks for a creation line with the 36-byte size and an algorithm. Had the one refusal been
    // taken for a driver that knows only the old description, the line would say size=20.
    bool full = false;
    for (const std::string& l : HostDs::Test::TakeLog())
        full |= l.rfind("CreateSoundBuffer flags=", 0) == 0 &&
                l.find("size=36 algorithm={C241333F-1C1B-11D2-94F5-00C04FC28ACA}") != std::string::npos;
    EXPECT_TRUE(full);
    HandleClose(first);
    HandleClose(second);
}

// A driver that throws while the device starts fails the start with its log line; what was
// made before is released, and a later start works.
TEST_F(SndDs, AnExceptionDuringTheStartFailsItAndReleasesWhatWasMade) {
    TestLogCapture log;
    HostDs::Test::Reset(config);
    HostDs::Test::ThrowAt("CreateSoundBuffer", 3);  // the primary buffer and two counting buffers are made
    Start(2);
    EXPECT_TRUE(SndIsNullDevice());
    bool caught = false, failed = false;
    for (const TestLogLine& l : log.Lines()) {
        caught |= l.text == "DirectSound initialization exception caught";
        failed |= l.text == "Sound failed to init";
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(failed);
    // The buffers made before the exception must be gone too, not just the one whose creation
    // threw.
    EXPECT_EQ(0u, HostDs::Test::LiveBuffers());
    std::vector<std::string> ds = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(ds, "CreateSoundBuffer threw"));
    EXPECT_TRUE(Logged(ds, "Release primary"));
    EXPECT_TRUE(Logged(ds, "Release device"));
    SndShutdown();
    // The check of the later start is inside Begin, which asserts that the DirectSound device is
    // the current one.
    Begin();
}

TEST_F(SndDs, PansAndVolumesAsDirectSoundTakesThem) {
    Begin();
    SndDevice* d = SndGetDevice();
    SndFormat f = Pcm(1, 22050);
    SndDeviceSound s = d->CreateSound(SND_PAN | SND_FREQUENCY, &f, 4410, nullptr);
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    desc.flags = SND_PAN | SND_FREQUENCY;
    desc.pan = -1.0f;
    desc.frequency = 1.5f;
    desc.resultVolume = -300;
    HostDs::Test::TakeLog();
    d->PlaySound(&desc, &f, s);
    d->SetPan(s, 0.5f);
    d->SetVolume(s, -12000);
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "SetVolume -300"));
    // Pan is scaled by 10000: -1.0 becomes -10000 here, and the later 0.5 becomes 5000.
    EXPECT_TRUE(Logged(log, "SetPan -10000"));
    // The frequency in the description is a factor on the format's rate: 22050 * 1.5 = 33075.
    EXPECT_TRUE(Logged(log, "SetFrequency 33075"));
    EXPECT_TRUE(Logged(log, "Play buffer looping=0"));
    EXPECT_TRUE(Logged(log, "SetPan 5000"));
    // -12000 lies below DirectSound's range and is cut to -10000.
    EXPECT_TRUE(Logged(log, "SetVolume -10000"));
    // The other end is not cut: a volume above 0 asserts here, whereas the sound library's device
    // clamps it.
    EXPECT_ED_ASSERT(d->SetVolume(s, 1), "DsDev", 1845);
    d->ReleaseSound(s);
    SndPlayDescFree(&desc);
}

TEST_F(SndDs, EaxFiveIsReportedButLevelThreeIsWritten) {
    for (const char* g : {"{57E13437-B932-4AB2-B8BD-5266C1A887EE}", "{91F9590F-C388-407A-84B0-1BAE0EF71ABC}",
                          "{8F5F7ACA-9608-4965-8137-8213C7B9D9DE}", "{3C0F5252-9834-46F0-A1D8-5B95C4A00A30}",
                          "{E2EB0EAA-E806-45E7-9F86-06C1571A6FA3}", "{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}",
                          "{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}", "{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}"})
        config.propertySets.push_back(HostDs::Guid::Parse(g));
    Begin();
    SndDevice* d = SndGetDevice();
    // The limit is raised before the restart, and the level is checked on the device that the
    // restart leaves in place.
    d->SetMaxEaxLevel(5);
    SndReinit();
    d = SndGetDevice();
    EXPECT_EQ(5u, d->GetEaxLevel());
    SndEnvironment env{};
    env.room = -1234;
    env.decayTime = 2.5f;
    d->SetEnvironment(&env);
    std::vector<uint8_t> written =
        HostDs::Test::LastProperty(HostDs::Guid::Parse("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}"), 1);
    // 112 bytes is the size of the EAX 3 listener block, although the device reports level 5.
    ASSERT_EQ(112u, written.size());
    i32 room;
    // The block is made of 4-byte fields. The room level is the fourth, at byte 12, and the decay
    // time the seventh, at byte 24.
    memcpy(&room, written.data() + 12, 4);
    EXPECT_EQ(-1234, room);
    float decay;
    memcpy(&decay, written.data() + 24, 4);
    EXPECT_FLOAT_EQ(2.5f, decay);
}

TEST_F(SndDs, DuplicatesFallBackOrFailWhenHardwareRunsOut) {
    // With hardware mixing asked for, 8 hardware channels lead to mixing mode 1 and 32 to mode 0.
    // A duplicate that finds no hardware room is still made in mode 1, but refused in mode 0.
    struct Row {
        u32 hardware2d;
        u32 mode;
        bool answered;
    } rows[] = {{8, 1, true}, {32, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        config.hardware2d = r.hardware2d;
        Begin();
        SndSetHardwareMixing(true);
        ASSERT_EQ(r.mode, SndGetMixingMode());
        SndDevice* d = SndGetDevice();
        // With a limit of 0 no further hardware sound may be made, yet the CreateSound below must
        // still succeed, or there would be nothing to duplicate.
        d->SetMaxHardwareSounds(0);  // as when 256 are already made
        SndFormat f = Pcm(1, 22050);
        SndDeviceSound s = d->CreateSound(SND_3D, &f, 4410, nullptr);
        ASSERT_NE(0u, s);
        HostDs::Test::TakeLog();
        SndDeviceSound dup = d->DuplicateSound(s);
        EXPECT_EQ(r.answered, dup != 0);
        std::vector<std::string> log = HostDs::Test::TakeLog();
        // In the refused row the request must not even reach DirectSound.
        EXPECT_EQ(r.answered, Logged(log, "DuplicateSoundBuffer"));
        if (dup) d->ReleaseSound(dup);
        d->ReleaseSound(s);
        SndShutdown();
        SndSetHardwareMixing(false);
        // The device object outlives the shutdown, and so does its limit, so 256 is put back for
        // the next row and for later tests.
        d->SetMaxHardwareSounds(256);
    }
}

TEST_F(SndDs, ALostDriverTurnsSoundOff) {
    TestLogCapture log;
    std::vector<uint8_t> mp3 = SndTest::Mp3("ds_lost", 22050, 1, 1.0);
    std::u16string path = SndTest::WriteFile("ds_lost.mp3", mp3);
    Begin();
    HSound h = SndPlay(path.c_str(), 1);
    // Waits until the sound has its buffer, so that the failing status queries below meet a sound
    // that is playing.
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
    // The count of 1000 keeps the failure up for as long as the test waits, like a driver that is
    // really gone.
    HostDs::Test::FailNext("GetStatus", HostDs::DSERR_NODRIVER, 1000);
    ASSERT_TRUE(FramesUntil([] { return SndIsNullDevice(); }, 20));
    EXPECT_FALSE(SndIsActive(h));
    bool said = false;
    for (const TestLogLine& l : log.Lines()) said |= l.text == "A serious sound error occurred, turning off sound.";
    EXPECT_TRUE(said);
    HandleClose(h);
}

// Played through DirectSound, the decoded sound reaches the mix.
TEST_F(SndDs, PlayedSoundsReachTheMix) {
    std::vector<uint8_t> mp3 = SndTest::Mp3("ds_mix", 44100, 2, 0.5, "-b 128");
    std::u16string path = SndTest::WriteFile("ds_mix.mp3", mp3);
    Begin();
    SndSetCategoryVolume(1, 1.0f);
    HostDs::Test::TakeMix();
    HSound h = SndPlay(path.c_str(), 1);
    // The stand-in's clock stands still until the sound plays, however long its decoding takes.
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
    // Throws away what was mixed while waiting, so that the next TakeMix covers just the ten
    // frames below.
    HostDs::Test::TakeMix();
    for (int i = 0; i < 10; i++) {
        Frame(20);
        s_dsNow += 20;
    }
    std::vector<int16_t> mix = HostDs::Test::TakeMix();
    // Ten steps of 20 ms are 200 ms; at 44100 per second that is 8820 frames, or 17640 samples for
    // two channels.
    ASSERT_EQ(200u * 441 / 10 * 2, mix.size());
    i64 energy = 0;
    // The sum needs 64 bits: a few loud 16-bit samples squared already overflow 32.
    for (int16_t v : mix) energy += (i64)v * v;
    // A mean square above 1000000 means an RMS above 1000, which silence or faint noise does not
    // reach.
    EXPECT_GT(energy / (i64)mix.size(), 1000000) << "the test signal is loud";
    HandleClose(h);
}

// ---- the sound library's device ----

class SndLibrary : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        SndSetWindow((void*)0x1);
    }
    void TearDown() override {
        Fixture::TearDown();
        SndSetWindow(nullptr);
    }
};

TEST_F(SndLibrary, SoundsAreLibrarySoundsAndChannels) {
    Start(1);
    ASSERT_EQ(WavrDeviceInstance(), SndGetDevice());
    SndDevice* d = SndGetDevice();
    SndFormat f = Pcm(2, 44100);
    // Without data the sound is made of the silence block, which bounds its size.
    SndDeviceSound big = d->CreateSound(0, &f, 1411200, nullptr);
    ASSERT_NE(0u, big);
    d->ReleaseSound(big);
    // One byte more than the 1411200 that just worked, which is eight seconds of this format.
    EXPECT_ED_ASSERT(d->CreateSound(0, &f, 1411201, nullptr), "WavrDev", 464);

    // A timed sound loops in the library, but only a loop or a stream sets the loop count.
    SndDeviceSound timed = d->CreateSound(SND_TIMED, &f, 44100, nullptr);
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    desc.flags = SND_TIMED;
    d->PlaySound(&desc, &f, timed);
    WAVR::ChannelI* ch = nullptr;
    // The channel is asked for after PlaySound, since it is the playing sound's channel whose mode
    // and loop count are examined.
    ASSERT_EQ(0, WAVR::WavrValidateChannel(WavrDeviceChannelOf(timed), &ch));
    unsigned mode = 0;
    ch->getMode(&mode);
    EXPECT_TRUE(mode & WAVR::MODE_LOOP_NORMAL);
    // Starts at a value the library would not answer, so a query that writes nothing is noticed.
    int loops = 99;
    ch->getLoopCount(&loops);
    EXPECT_EQ(-1, loops) << "the library's default count, not set by the device";

    // Volumes are clamped to 0 .. -10000 mB.
    float volume = 0;
    d->SetVolume(timed, 300);
    ch->getVolume(&volume);
    // 300 mB is cut to 0 mB, which is a linear volume of 1.
    EXPECT_FLOAT_EQ(1.0f, volume);
    d->SetVolume(timed, -12000);
    ch->getVolume(&volume);
    EXPECT_FLOAT_EQ(SndMillibelsToLinear(-10000), volume);

    // A duplicate's release stops only its own channel; the last release frees the library sound.
    SndDeviceSound dup = d->DuplicateSound(timed);
    d->PlaySound(&desc, &f, dup);
    // The channel's number is kept now, because the duplicate's handle can no longer be asked once
    // it is released.
    u32 dupChannel = WavrDeviceChannelOf(dup);
    // Unlike the mute device, which answers 1 while the other name lives, this one answers 0 here
    // although the original plays on.
    EXPECT_EQ(0u, d->ReleaseSound(dup));
    // Starts true, so a query that leaves it untouched fails the test instead of passing it.
    bool playing = true;
    WAVR::Channel::isPlaying(dupChannel, &playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(1u, d->IsPlaying(timed));
    EXPECT_NE(nullptr, WavrDeviceLibrarySoundOf(timed));
    d->ReleaseSound(timed);
    SndPlayDescFree(&desc);
}

// When the sound library takes its no-sound output by its own choice, the log says why, once
// however often the device starts: an OpenAL library that cannot be loaded is a warning (which
// standard error shows) naming the library and its package; one that loads but opens no
// device is a note of the log alone.
TEST_F(SndLibrary, NoSoundOfTheLibrarysOwnChoiceIsExplainedOnce) {
    // A null library stands for the system's own OpenAL; level 2 is the warning and level 1 the
    // note.
    struct Case {
        const char* library;
        u32 level;
        std::string line;
    } cases[] = {
        {"libopenal-missing.so.9", 2,
         "Sound: the OpenAL library (libopenal-missing.so.9) cannot be loaded, so the game plays no sound; on Debian "
         "it comes with the package libopenal1"},
        {nullptr, 1, "Sound: OpenAL opens no sound device, so the game plays no sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library ? c.library : "the system's library");
        if (!c.library && !WAVR::OpenALLibraryLoads(nullptr)) continue;  // no OpenAL on this machine
        TestLogCapture log;
        WavrDeviceSetTestOpenALLibrary(c.library);
        for (int run = 0; run < 2; run++) {
            Start(1);
            // The choice of no sound is made inside the library: the library's device stays
            // current and the null device does not step in.
            ASSERT_EQ(WavrDeviceInstance(), SndGetDevice());
            SndShutdown();
        }
        // Both texts contain these words, so the count covers two starts and must still be 1.
        EXPECT_EQ(1u, log.Count("plays no sound"));
        EXPECT_TRUE(log.Has(c.level, c.line));
    }
    // The override is global, so the system's library is put back for later tests.
    WavrDeviceSetTestOpenALLibrary(nullptr);
}

TEST_F(SndLibrary, TheAutomaticChoiceFollowsTheHardwareMixingOption) {
    HostDs::Test::Config config;
    HostDs::Test::Reset(config);
    Start(0);
    EXPECT_EQ(WavrDeviceInstance(), SndGetDevice());
    // The output is chosen at the start, so sound is shut down before the option changes and the
    // second start chooses anew.
    SndShutdown();
    SndSetHardwareMixing(true);
    Start(0);
    EXPECT_EQ(DsDeviceInstance(), SndGetDevice());
}

}  // namespace
