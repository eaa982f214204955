// The library's threads meeting the caller's: the mixer thread of a polling output, the
// stream thread and the waveform device stand-in's driver, each driven while the caller
// updates, queries, stops and releases. These tests show their faults under the thread
// sanitizer (a build with -DDM_SANITIZE=thread); the other builds check what they can see.
#include <gtest/gtest.h>

#include <atomic>

#include "Host/Audio/HostWave.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSystem.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// An output type of the tests' own: the real-time no-sound output with an update entry point,
// which the system's update calls while the mixer thread mixes.
const int kPolledWithUpdate = 77;

int NothingToUpdate(OutputState*) { return OK; }

// A system on a polling output, whose mixer thread pulls the mix every few milliseconds;
// initialised. With `withUpdate`, the output has an update entry point.
HSystem PolledSystem(bool withUpdate = false) {
    HSystem s = nullptr;
    EXPECT_EQ(System_Create(&s), 0);
    EXPECT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND), 0);
    SystemI* sys = s;
    if (withUpdate) {
        OutputDescription d = sys->output->description;
        d.name = "Polled test output";
        d.type = kPolledWithUpdate;
        d.update = NothingToUpdate;
        EXPECT_EQ(sys->factory->registerOutput(&d, nullptr, nullptr), 0);
        EXPECT_EQ(System::setOutput(s, kPolledWithUpdate), 0);
    }
    EXPECT_EQ(System::setDSPBufferSize(s, 256, 4), 0);
    EXPECT_EQ(System::init(s, 8, 0, nullptr), 0);
    EXPECT_TRUE(sys->output && sys->output->description.polling);
    return s;
}

}  // namespace

// The mixer thread of a polling output runs its passes until the output stops it.
TEST(WavrConcurrency, TheMixerThreadStopsOnRequest) {
    for (int round = 0; round < 3; round++) {
        HSystem s = PolledSystem();
        WavrOsSleep(20);
        EXPECT_EQ(System::release(s), 0);
    }
}

// The caller's updates run while the mixer thread mixes: neither writes what the other uses.
TEST(WavrConcurrency, UpdatesRunBesideTheMixerThread) {
    HSystem s = PolledSystem(true);
    SystemI* sys = s;
    ASSERT_EQ(sys->outputType, kPolledWithUpdate);
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(System::update(s), 0);
        WavrOsSleep(1);
    }
    EXPECT_EQ(System::release(s), 0);
}

// Two systems mix at once, each on its own mixer thread.
TEST(WavrConcurrency, TwoSystemsMixAtOnce) {
    HSystem a = PolledSystem();
    HSystem b = PolledSystem(true);
    WavrOsSleep(30);
    EXPECT_EQ(System::release(b), 0);
    EXPECT_EQ(System::release(a), 0);
}

// A playing channel is asked whether it plays and where, and is stopped, while the mixer
// thread plays it; its sound is released while another channel plays it.
TEST(WavrConcurrency, ChannelsAreQueriedAndStoppedWhileTheyPlay) {
    HSystem s = PolledSystem();
    std::vector<int16_t> pcm(48000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(i * 37);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 48000);
    HSound sound = nullptr;
    ASSERT_EQ(System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D, &ex, &sound),
              0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(s, -1, sound, false, &ch), 0);
    unsigned last = 0;
    bool moved = false;
    for (int i = 0; i < 60; i++) {
        bool playing = false;
        ASSERT_EQ(Channel::isPlaying(ch, &playing), 0);
        EXPECT_TRUE(playing);
        unsigned position = 0;
        ASSERT_EQ(Channel::getPosition(ch, &position, TIMEUNIT_PCM), 0);
        EXPECT_GE(position, last);
        moved |= position > last;
        last = position;
        ASSERT_EQ(System::update(s), 0);
        WavrOsSleep(1);
    }
    EXPECT_TRUE(moved) << "the mixer thread plays the channel";
    EXPECT_EQ(Channel::stop(ch), 0);
    bool playing = true;
    Channel::isPlaying(ch, &playing);
    EXPECT_FALSE(playing);
    ASSERT_EQ(System::playSound(s, -1, sound, false, &ch), 0);
    WavrOsSleep(10);
    EXPECT_EQ(Sound::release(sound), 0);
    EXPECT_EQ(System::release(s), 0);
}

// A file stream refilled by the stream thread while the mixer thread plays it is stopped and
// released by the caller. Stopping takes the stream locks in the order the stream thread takes
// them, so the two never wait for each other.
TEST(WavrConcurrency, AStreamIsStoppedAndReleasedWhileTheStreamThreadRefillsIt) {
    std::string path = TempPath("concurrent_stream.wav");
    WriteFile(path, MonoWav(48000 * 4));
    HSystem s = PolledSystem();
    SystemI* sys = s;
    ASSERT_TRUE(sys->streamThreadCreated);
    for (int round = 0; round < 2; round++) {
        HSound stream = nullptr;
        ASSERT_EQ(System::createSound(s, path.c_str(), MODE_CREATESTREAM | MODE_SOFTWARE | MODE_2D, nullptr, &stream),
                  0);
        HChannel ch = 0;
        ASSERT_EQ(System::playSound(s, -1, stream, false, &ch), 0);
        // The stream thread refills the ring as the mixer plays blocks of it.
        unsigned position = 0;
        for (int i = 0; i < 2000 && position < 4800; i++) {
            ASSERT_EQ(System::update(s), 0);
            ASSERT_EQ(Channel::getPosition(ch, &position, TIMEUNIT_PCM), 0);
            bool playing = false;
            ASSERT_EQ(Channel::isPlaying(ch, &playing), 0);
            EXPECT_TRUE(playing);
            int state = -1;
            stream->getOpenState(&state, nullptr, nullptr);
            // A starved ring (the stream thread held off by a loaded machine) reads as buffering.
            EXPECT_TRUE(state == OPENSTATE_READY || state == OPENSTATE_STREAMING || state == OPENSTATE_BUFFERING) << state;
            WavrOsSleep(1);
        }
        EXPECT_GE(position, 4800u) << "the stream plays";
        if (round == 0) { EXPECT_EQ(Channel::stop(ch), 0); }
        EXPECT_EQ(Sound::release(stream), 0);
    }
    // A short stream plays to its end while the caller asks whether it still plays.
    std::string shortPath = TempPath("concurrent_short_stream.wav");
    WriteFile(shortPath, MonoWav(9600));
    HSound stream = nullptr;
    ASSERT_EQ(System::createSound(s, shortPath.c_str(), MODE_CREATESTREAM | MODE_SOFTWARE | MODE_2D, nullptr, &stream),
              0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(s, -1, stream, false, &ch), 0);
    bool playing = true;
    for (int i = 0; i < 5000 && playing; i++) {
        ASSERT_EQ(System::update(s), 0);
        Channel::isPlaying(ch, &playing);
        int state = -1;
        stream->getOpenState(&state, nullptr, nullptr);
        WavrOsSleep(1);
    }
    EXPECT_FALSE(playing) << "the stream ends after its data";
    EXPECT_EQ(Sound::release(stream), 0);
    EXPECT_EQ(System::release(s), 0);
}

namespace {

std::atomic<uint64_t> g_waveClockUs{0};
uint64_t WaveClock() { return g_waveClockUs.load(); }

}  // namespace

// The waveform output's mixer thread fills the device's looping buffer while the device
// plays it on the driver's thread and on the caller's; the clock runs ahead of the mixer by
// whole laps of the buffer, so the play cursor keeps passing the blocks being filled. The
// device never reads a block while it is filled, and the played bytes still reach the test.
TEST(WavrConcurrency, TheWaveDeviceNeverReadsItsBufferWhileTheMixerFillsIt) {
    HostWaveReset();
    HostWaveSetDevices({"Speakers (Test Audio)"}, {});
    HostWaveSetClock(WaveClock);
    g_waveClockUs = 1000000;
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_WINMM), 0);
    ASSERT_EQ(System::setDSPBufferSize(s, 256, 4), 0);
    ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
    std::vector<int16_t> pcm(48000, 1000);
    HSound sound = PlayLeft(s, pcm);
    ASSERT_FALSE(HasFailure());
    size_t played = 0;
    for (int i = 0; i < 100; i++) {
        g_waveClockUs += 1000000u * 1024 / 48000 + 1000;  // a lap of the buffer and a bit
        HostWaveService();
        played += HostWaveOutTakePlayed().size();
        WavrOsSleep(1);
    }
    EXPECT_GT(played, 0u) << "the device played the buffer";
    Sound::release(sound);
    EXPECT_EQ(System::release(s), 0);
    HostWaveReset();
}
