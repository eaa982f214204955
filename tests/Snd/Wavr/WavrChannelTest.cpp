// Channels: handles, virtual voices, the 3-D model, emulated voices, groups, loops, sync
// points and timing, rendered through the WAV writer where the signal matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Host/Thread/HostThread.h"
#include "Snd/Wavr/WavrChannelGroup.h"
#include "Snd/Wavr/WavrChannelSoftware.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// Exercises channels both through the public handle-based calls and through the internal objects
// behind them. Tests build a WAV writer system with start(), make 16-bit sounds with raw(), play
// them to get handles, and step the mix with System::update; one block is mixed per update. Some
// tests reach inside with internal() and read voice, group or connection state directly, or drive
// a wave table or an emulated voice by hand. Tests that check the signal finish with output(),
// which closes the system and returns the samples written. Sounds belong to the fixture's list and
// go before the system that made them.
class WavrChannels : public ::testing::Test {
protected:
    // Must run before raw() or play(), as sys is null until then. The file takes the running
    // test's name, so tests do not write over each other's output. Mind the order: here software
    // channels come before the block size and channels last, while WriterSystem takes block,
    // channels, flags, software channels. The channel count limits how many handles can play; the
    // software count limits how many of them get a real voice.
    void start(unsigned flags = INIT_STREAM_FROM_UPDATE, int softwareChannels = 64, unsigned block = 256,
               int channels = 32) {
        w = std::make_unique<WriterSystem>(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                               ".wav",
                                           block, channels, flags, softwareChannels);
        sys = w->system;
    }
    void TearDown() override {
        // Sounds are released while their system still exists. After output() the list is already
        // empty, so no sound is released twice.
        for (HSound s : sounds) Sound::release(s);
        w.reset();
    }
    // Takes interleaved samples, so pcm.size() counts samples and not frames: 2000 samples with
    // two channels are 1000 frames. The size passed on is in bytes, hence the factor of two for
    // 16-bit data. The sound joins the fixture's list, so tests do not release it themselves.
    HSound raw(const std::vector<int16_t>& pcm, unsigned mode = MODE_2D | MODE_LOOP_OFF, int channels = 1,
               int rate = 48000) {
        CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, channels, rate);
        HSound s = nullptr;
        // EXPECT and not ASSERT, because the gtest ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | mode, &ex, &s), 0);
        sounds.push_back(s);
        return s;
    }
    // Pass paused = true when pan, position, loops or delays must be in place before the first
    // frame is mixed, then unpause the channel.
    HChannel play(HSound s, bool paused = false) {
        HChannel ch = 0;
        EXPECT_EQ(System::playSound(sys, -1, s, paused, &ch), 0);
        return ch;
    }
    // Callers dereference the result at once, so the handle must still be current. For a channel
    // that may have ended or been stolen, ask through the public calls, which report an error.
    ChannelI* internal(HChannel h) {
        ChannelI* c = nullptr;
        WavrValidateChannel(h, &c);
        return c;
    }
    // Ends the test's use of the system: after it, sys and every handle are dead. Samples come
    // back interleaved, so in stereo the left sample of frame i is at 2 * i and the right one at 2
    // * i + 1.
    std::vector<int16_t> output() {
        for (HSound s : sounds) Sound::release(s);
        sounds.clear();
        // The system is released before the file is read back. The WriterSystem object itself
        // stays, since its path is still needed.
        w->release();
        return WavWriterSamples(w->path);
    }

    // Owns the system; sys below is a plain copy of its pointer and must not be used once this has
    // been released.
    std::unique_ptr<WriterSystem> w;
    HSystem sys = nullptr;
    std::vector<HSound> sounds;
};

// A sawtooth from -8000 up to at most 7999. With the step of 7, frame 2285 is 7995 and frame 2286
// wraps to 2 - 8000 = -7998. Another step gives a sound with different content.
std::vector<int16_t> Ramp(size_t n, int step = 7) {
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; i++) pcm[i] = (int16_t)((int)(i * step) % 16000 - 8000);
    return pcm;
}

}  // namespace

TEST_F(WavrChannels, HandlesGoStaleWhenStoppedAndWhenReused) {
    // One channel in all, so each new play has to reuse the same channel and the older handles
    // must go stale.
    start(INIT_STREAM_FROM_UPDATE, 64, 256, 1);
    HSound s = raw(Ramp(20000));
    HChannel first = play(s);
    ASSERT_NE(first, 0u);
    // The top four bits of a handle carry the index of its system.
    EXPECT_EQ(first >> 28, (unsigned)sys->index);
    bool playing = false;
    ASSERT_EQ(Channel::isPlaying(first, &playing), 0);
    EXPECT_TRUE(playing);
    // The generation-0 handle names the channel whatever its generation.
    HChannel any = 0;
    ASSERT_EQ(System::getChannel(sys, 0, &any), 0);
    // The low 16 bits are the generation, which is 0 in a handle got by index.
    EXPECT_EQ(any & 0xFFFF, 0u);
    ASSERT_EQ(Channel::stop(first), 0);
    // Two errors are told apart. The last handle of a channel that was stopped and not yet reused
    // is invalid; a handle whose generation does not match the channel's present one is stolen.
    // The same first handle therefore changes from invalid here to stolen after the next play.
    EXPECT_EQ(Channel::stop(first), ERR_INVALID_HANDLE);
    // Preset to true so that the check below proves the failing call itself wrote false.
    playing = true;
    EXPECT_EQ(Channel::isPlaying(first, &playing), ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    EXPECT_EQ(Channel::isPlaying(any, &playing), ERR_CHANNEL_STOLEN);
    HChannel second = play(s);
    EXPECT_NE(second, first);
    EXPECT_EQ(Channel::setVolume(first, 0.5f), ERR_CHANNEL_STOLEN);
    // 77 is a marker: a failing getPosition must overwrite it with 0 and not leave the caller's
    // old value.
    unsigned pos = 77;
    EXPECT_EQ(Channel::getPosition(first, &pos, TIMEUNIT_PCM), ERR_CHANNEL_STOLEN);
    EXPECT_EQ(pos, 0u);
    // With every channel busy, a new play takes the least important channel.
    HChannel third = play(s);
    EXPECT_EQ(Channel::isPlaying(second, &playing), ERR_CHANNEL_STOLEN);
    EXPECT_EQ(Channel::isPlaying(third, &playing), 0);
    // The top four bits are 15 here, a system index that does not exist, so the handle fails
    // before any channel is looked up.
    EXPECT_EQ(Channel::setVolume(0xF0000001u, 1.0f), ERR_INVALID_HANDLE);
}

TEST_F(WavrChannels, SettingsAreClamped) {
    start();
    HSound s = raw(Ramp(20000));
    HChannel ch = play(s);
    ChannelI* c = internal(ch);
    // Out-of-range values succeed and are pulled to the nearest limit: volume to 0..1, pan to at
    // most 1, frequency to at most 1000000. The stored fields are read directly to see the clamped
    // value.
    ASSERT_EQ(Channel::setVolume(ch, 2.0f), 0);
    EXPECT_EQ(c->volume, 1.0f);
    ASSERT_EQ(Channel::setVolume(ch, -1.0f), 0);
    EXPECT_EQ(c->volume, 0.0f);
    ASSERT_EQ(Channel::setPan(ch, 3.0f), 0);
    EXPECT_EQ(c->pan, 1.0f);
    ASSERT_EQ(Channel::setFrequency(ch, 5e6f), 0);
    EXPECT_EQ(c->frequency, 1000000.0f);
    float levels[2] = {1, 1};
    // Speaker and column limits are refused, not clamped: speaker 3 has no row in this output, and
    // seven input levels are more than are accepted.
    EXPECT_EQ(c->setSpeakerLevels(3, levels, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(c->setSpeakerLevels(1, levels, 7), ERR_TOO_MANY_CHANNELS);
    // The sound is 2-D, and that must be the error reported even though both vectors are null.
    EXPECT_EQ(Channel::set3DAttributes(ch, nullptr, nullptr), ERR_NEEDS_3D);
    EXPECT_EQ(Channel::set3DMinMaxDistance(ch, 1, 2), ERR_NEEDS_3D);
}

TEST_F(WavrChannels, VirtualVoicesTakeRealVoicesWhenTheyFree) {
    // Two software voices for 32 channels: the third play gets a handle but no real voice.
    start(INIT_STREAM_FROM_UPDATE, 2, 256);
    HSound shortSound = raw(Ramp(300));
    HSound longSound = raw(Ramp(48000));
    HChannel a = play(shortSound);
    HChannel b = play(longSound);
    HChannel c = play(longSound);
    bool v = false;
    internal(a)->isVirtual(&v);
    EXPECT_FALSE(v);
    internal(c)->isVirtual(&v);
    EXPECT_TRUE(v) << "no third software voice";
    // The short sound ends; a later update hands its voice to the virtual channel.
    for (int i = 0; i < 4; i++) ASSERT_EQ(System::update(sys), 0);
    bool playing = true;
    Channel::isPlaying(a, &playing);
    EXPECT_FALSE(playing);
    internal(c)->isVirtual(&v);
    EXPECT_FALSE(v);
    internal(b)->isVirtual(&v);
    EXPECT_FALSE(v);
}

TEST_F(WavrChannels, AnImportantSoundStealsTheLeastImportantVoice) {
    start(INIT_STREAM_FROM_UPDATE, 2, 256);
    HSound normal = raw(Ramp(48000));
    HSound important = raw(Ramp(48000, 3));
    // These defaults are what make the sound outrank the normal one when voices are short.
    important->setDefaults(48000, 1.0f, 0, 0);
    HChannel a = play(normal);
    HChannel b = play(normal);
    Channel::setVolume(b, 0.5f);  // the least important
    for (int i = 0; i < 2; i++) ASSERT_EQ(System::update(sys), 0);
    unsigned before = 0;
    ASSERT_EQ(Channel::getPosition(b, &before, TIMEUNIT_PCM), 0);
    // Two updates of 256 frames each.
    EXPECT_EQ(before, 512u);
    HChannel c = play(important);
    bool v = false;
    internal(c)->isVirtual(&v);
    // Playing does not swap voices on the spot. The important channel starts out virtual, the
    // victim gives up its voice during an update, and a later update hands the free voice over.
    EXPECT_TRUE(v);
    ASSERT_EQ(System::update(sys), 0);  // the victim turns virtual and keeps its place
    internal(b)->isVirtual(&v);
    EXPECT_TRUE(v);
    internal(a)->isVirtual(&v);
    EXPECT_FALSE(v);
    for (int i = 0; i < 3; i++) ASSERT_EQ(System::update(sys), 0);
    internal(c)->isVirtual(&v);
    EXPECT_FALSE(v) << "the freed voice goes to the important channel";
    unsigned pos = 0;
    ASSERT_EQ(Channel::getPosition(b, &pos, TIMEUNIT_PCM), 0);
    // The test does not advance the host clock, so it asks only that the position does not fall
    // back. The next test moves the clock and demands real progress.
    EXPECT_GE(pos, before) << "the victim keeps its place";
}

TEST_F(WavrChannels, AStolenVoicePastItsLoopPlaysOnVirtually) {
    // The victim has used up its loop over frames 0..99 and plays on towards its end when a
    // more important sound takes its voice: it turns virtual, keeps its handle and its place,
    // and goes on playing.
    start(INIT_STREAM_FROM_UPDATE, 1, 256);
    HSound looped = raw(Ramp(48000), MODE_2D | MODE_LOOP_NORMAL);
    HSound important = raw(Ramp(48000, 3));
    important->setDefaults(48000, 1.0f, 0, 0);
    // Starts paused so that the loop points and count are set before any frame is mixed.
    HChannel victim = play(looped, true);
    ASSERT_EQ(internal(victim)->setLoopPoints(0, TIMEUNIT_PCM, 99, TIMEUNIT_PCM), 0);
    ASSERT_EQ(Channel::setLoopCount(victim, 1), 0);
    ASSERT_EQ(Channel::setPaused(victim, false), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(System::update(sys), 0);
    unsigned before = 0;
    ASSERT_EQ(Channel::getPosition(victim, &before, TIMEUNIT_PCM), 0);
    // The end point is inclusive, so the loop is 100 frames long, and a count of 1 plays it twice.
    // Of the 768 frames mixed by three updates, 200 go to the loop and 568 follow it, which puts
    // the position near 668.
    EXPECT_GT(before, 300u) << "past the loop, which it played twice";
    HChannel c = play(important);
    bool v = false;
    for (int i = 0; i < 4; i++) {
        // A virtual voice moves by elapsed time and not by mixed blocks, so the clock has to be
        // pushed on. Each 10 ms is worth 480 frames at 48000.
        HostClockAdvanceMs(10);
        ASSERT_EQ(System::update(sys), 0);
    }
    internal(c)->isVirtual(&v);
    EXPECT_FALSE(v) << "the important sound took the voice";
    bool playing = false;
    ASSERT_EQ(Channel::isPlaying(victim, &playing), 0);
    EXPECT_TRUE(playing);
    ASSERT_EQ(internal(victim)->isVirtual(&v), 0);
    EXPECT_TRUE(v);
    unsigned pos = 0;
    ASSERT_EQ(Channel::getPosition(victim, &pos, TIMEUNIT_PCM), 0);
    // Four steps are worth up to 1920 frames; asking for 1000 leaves room for the update in which
    // the voice changes hands. Had the loop started again, the position would have stayed below
    // 100.
    EXPECT_GT(pos, before + 1000) << "it runs on past its loop";
}

TEST_F(WavrChannels, SilentChannelsGoVirtualUnderTheVolumeRule) {
    start(INIT_STREAM_FROM_UPDATE | INIT_VOL0_BECOMES_VIRTUAL, 4, 256);
    HSound s = raw(Ramp(48000));
    HChannel ch = play(s);
    bool v = true;
    internal(ch)->isVirtual(&v);
    EXPECT_FALSE(v);
    // Going silent makes the channel virtual at once, with no update in between. Coming back needs
    // updates, because a real voice has to be found for it again.
    ASSERT_EQ(Channel::setVolume(ch, 0.0f), 0);
    internal(ch)->isVirtual(&v);
    EXPECT_TRUE(v);
    ASSERT_EQ(Channel::setVolume(ch, 1.0f), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(System::update(sys), 0);
    internal(ch)->isVirtual(&v);
    EXPECT_FALSE(v);
}

TEST_F(WavrChannels, OneChannelAtATimeStopsTheFirst) {
    start();
    HSound s = raw(Ramp(48000), MODE_2D | MODE_LOOP_OFF | MODE_UNIQUE);
    HChannel a = play(s);
    HChannel b = play(s);
    bool playing = true;
    // Any error will do: the first handle may be invalid or stolen, depending on whether the
    // second play landed on the same channel.
    EXPECT_NE(Channel::isPlaying(a, &playing), 0);
    EXPECT_FALSE(playing);
    EXPECT_EQ(Channel::isPlaying(b, &playing), 0);
    EXPECT_TRUE(playing);
}

// The result is in whole degrees, starting at the positive second axis and turning towards the
// positive first one. Two zero inputs have no direction and give 0. The last case is a unit vector
// at 45 degrees scaled by 256, since 256 x 0.7071 is about 181, and it may be one degree off.
TEST(WavrAngle, Angle256QuartersAndHalfway) {
    EXPECT_EQ(angle256(0, 256), 0);
    EXPECT_EQ(angle256(256, 0), 90);
    EXPECT_EQ(angle256(0, -256), 180);
    EXPECT_EQ(angle256(-256, 0), 270);
    EXPECT_EQ(angle256(0, 0), 0);
    EXPECT_NEAR(angle256(181, 181), 45, 1);
}

TEST_F(WavrChannels, DistanceConeAndDoppler) {
    start();
    HSound s = raw(Ramp(48000), MODE_3D | MODE_LOOP_NORMAL);
    HChannel ch = play(s);
    ChannelI* c = internal(ch);
    struct Rolloff {
        unsigned mode;
        float min, max, scale, distance, volume;
    };
    // The first three rows fit min / (min + scale x (distance - min)): 1 / (1 + 3) = 0.25 and 1 /
    // (1 + 2 x 2) = 0.2, with full volume inside the minimum distance. The linear rows fit (max -
    // distance) / (max - min): (10 - 5) / 10 = 0.5. With min equal to max that division has no
    // meaning, and the volume is 1.
    const Rolloff cases[] = {
        {0, 1, 10000, 1, 4, 0.25f},
        {0, 1, 10000, 2, 3, 0.2f},
        {0, 1, 10000, 1, 0, 1.0f},
        {MODE_3D_LINEARROLLOFF, 5, 5, 1, 100, 1.0f},
        {MODE_3D_LINEARROLLOFF, 0, 10, 1, 5, 0.5f},
    };
    for (const Rolloff& r : cases) {
        // The rolloff kind is read from the sound, so it is swapped there while the channel keeps
        // playing.
        s->mode = (s->mode & ~MODE_ROLLOFF_BITS) | r.mode;
        ASSERT_EQ(System::set3DSettings(sys, 1.0f, 1.0f, r.scale), 0);
        ASSERT_EQ(Channel::set3DMinMaxDistance(ch, r.min, r.max), 0);
        Vector3 p{0, 0, r.distance}, zero{0, 0, 0};
        ASSERT_EQ(Channel::set3DAttributes(ch, &p, &zero), 0);
        // Writing the mode or the cone fields directly tells the channel nothing, so the flag is
        // raised by hand to make update3D work the volumes out again.
        c->flags |= ChannelI::FLAG_3D_CHANGED;
        ASSERT_EQ(c->update3D(10), 0);
        EXPECT_NEAR(c->distanceVolume, r.volume, 1e-6) << r.distance << " scale " << r.scale;
    }
    // Back to the default rolloff and scale before the cone and doppler checks.
    s->mode &= ~MODE_ROLLOFF_BITS;
    System::set3DSettings(sys, 1.0f, 1.0f, 1.0f);
    // A cone of 90 / 180 with outside volume 0.5: pointing away gives 0.5, at the listener 1.0.
    c->coneInside = 90;
    c->coneOutside = 180;
    c->coneOutsideVolume = 0.5f;
    Vector3 p{0, 0, 10}, zero{0, 0, 0};
    Channel::set3DAttributes(ch, &p, &zero);
    // The source stands at z = 10 with the listener at the origin, so +1 points away from the
    // listener and -1 straight at it.
    for (float dir : {1.0f, -1.0f}) {
        c->coneOrientation = Vector3{0, 0, dir};
        c->flags |= ChannelI::FLAG_3D_CHANGED;
        c->update3D(10);
        EXPECT_FLOAT_EQ(c->coneVolume, dir > 0 ? 0.5f : 1.0f);
    }
    // Approaching at 34 units per second: doppler 1.1.
    Vector3 approach{0, 0, -34};
    Channel::set3DAttributes(ch, &p, &approach);
    c->flags |= ChannelI::FLAG_3D_CHANGED;
    c->update3D(100);
    // The factor fits (340 + 34) / 340 = 1.1, with sound travelling 340 units per second. The
    // other form, 340 / (340 - 34), would give 1.111 and miss the tolerance.
    EXPECT_NEAR(c->dopplerFactor, 1.1f, 1e-5);
    // With two listeners there is no doppler.
    sys->numListeners = 2;
    // Clears the 1.1 left by the previous step, so the check shows that update3D puts no new
    // factor in its place.
    c->dopplerFactor = 1.0f;
    c->flags |= ChannelI::FLAG_3D_CHANGED;
    c->update3D(100);
    EXPECT_EQ(c->dopplerFactor, 1.0f);
    sys->numListeners = 1;
}

TEST_F(WavrChannels, EmulatedVoicesKeepTime) {
    start();
    SystemI* s = sys;
    // The emulated voice is wired up by hand to a local channel and stepped directly, so no mixing
    // and no real clock takes part.
    ChannelEmulated& e = s->emulated->channels[0];
    std::vector<int16_t> pcm(44100);
    HSound sound = raw(pcm, MODE_2D | MODE_LOOP_OFF, 1, 44100);
    ChannelI c;
    c.init(0, s);
    c.frequency = 44100;
    e.parent = &c;
    e.sound = sound;
    e.mode = MODE_LOOP_OFF;
    e.status = CHANNELREAL_PLAYING;
    e.position = 0;
    e.update(10);
    // 10 ms at 44100 frames per second.
    EXPECT_EQ(e.position, 441u);
    // Direction 1 runs backwards. 20 ms are 882 frames, more than the 441 available, so the
    // position is held at 0 and does not wrap below it.
    e.direction = 1;
    e.update(20);
    EXPECT_EQ(e.position, 0u) << "backwards it stops at 0";
    // A loop count of 1 wraps once, then plays on past the loop end to the sound's end.
    e.direction = 0;
    e.mode = MODE_LOOP_NORMAL;
    e.loopStart = 0;
    e.loopLength = 441;
    e.loopCount = 1;
    e.position = 400;
    e.update(1);  // 44 frames: past the loop end, wraps
    // 1 ms is 44.1 frames, taken as 44: 400 + 44 = 444, less the loop length of 441, leaves 3.
    // That wrap uses up the count.
    EXPECT_EQ(e.position, 3u);
    EXPECT_TRUE(e.isPlaying());
    e.update(10);
    // 3 + 441 = 444 lies past the loop end, but no loops are left, so the voice is not pulled
    // back.
    EXPECT_EQ(e.position, 444u);
    EXPECT_TRUE(e.status & CHANNELREAL_PLAYING);
    e.update(1000);
    // A whole second overshoots the sound, so the position stops at its length, one past the last
    // frame, and the playing bit goes.
    EXPECT_EQ(e.position, 44100u);
    EXPECT_FALSE(e.status & CHANNELREAL_PLAYING);
    // The qualified calls run the base class versions whatever the emulated voice overrides. A
    // loop may span the whole sound, but may not start at its length, where there is no frame.
    EXPECT_EQ(e.ChannelReal::setLoopPoints(44100, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(e.ChannelReal::setLoopPoints(0, 44100), 0);
    e.ChannelReal::setMode(MODE_LOOP_OFF | MODE_LOOP_NORMAL);
    // With both loop bits given, off wins, and just one of them is stored.
    EXPECT_EQ(e.mode & MODE_LOOP_BITS, MODE_LOOP_OFF);
    // The voice belongs to the system and outlives the local channel, so its pointers are cleared
    // before that channel goes out of scope.
    e.parent = nullptr;
    e.sound = nullptr;
    e.status = CHANNELREAL_FREE;
}

TEST_F(WavrChannels, EmulatedVoicesLoopAsTheSoftwareVoiceDoes) {
    // The same channel settings on a software voice and on an emulated voice, advanced 480
    // frames (10 ms) at a time: both stand on the same frame and end together, so a channel
    // moved between them keeps its place.
    start(INIT_STREAM_FROM_UPDATE, 8, 1024);
    HSound s = raw(Ramp(10000), MODE_2D | MODE_LOOP_NORMAL);
    // Loop ends are inclusive. Take the loop 100..149 with a count of 7 from frame 0: after one
    // 480-frame step, 380 frames have gone into a 50-frame loop, seven wraps and 30 frames, so the
    // position is 130. The eighth pass ends at frame 500 of the output, and after the second step
    // the position is 150 + 460 = 610.
    struct Case {
        unsigned mode, loopStart, loopEnd;
        int count;
        unsigned from;
        float frequency;
    };
    const Case cases[] = {
        {MODE_LOOP_NORMAL, 0, 999, 1, 0, 48000},        // the count runs out, then on to the end
        {MODE_LOOP_NORMAL, 0, 999, 0, 2000, 48000},     // nothing left, past the loop end
        {MODE_LOOP_NORMAL, 0, 999, 2, 5000, 48000},     // past the loop end with loops left: back into it
        {MODE_LOOP_NORMAL, 100, 599, -1, 50, 48000},    // for ever
        {MODE_LOOP_NORMAL, 100, 149, 7, 0, 48000},      // several wraps in one step
        {MODE_LOOP_OFF, 0, 999, 3, 0, 48000},           // no loop at all
        {MODE_LOOP_NORMAL, 100, 599, 2, 9000, -48000},  // backwards, into the loop and out
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.loopStart << ".." << k.loopEnd << " x" << k.count << " from " << k.from);
        // The channel stays paused and the system is not updated, so both voices move only when
        // the loop below steps them.
        HChannel ch = play(s, true);
        ChannelI* c = internal(ch);
        ASSERT_EQ(c->setMode(k.mode), 0);
        ASSERT_EQ(c->setPosition(k.from, TIMEUNIT_PCM), 0);
        ASSERT_EQ(c->setLoopPoints(k.loopStart, TIMEUNIT_PCM, k.loopEnd, TIMEUNIT_PCM), 0);
        ASSERT_EQ(c->setLoopCount(k.count), 0);
        ASSERT_EQ(c->setFrequency(k.frequency), 0);
        ChannelSoftware* v = static_cast<ChannelSoftware*>(c->voices[0]);
        ChannelEmulated& e = sys->emulated->channels[0];
        e.parent = c;
        e.sound = s;
        e.mode = k.mode;
        e.loopStart = k.loopStart;
        // The emulated voice holds a length where the channel takes an inclusive end: 0..999
        // becomes 1000.
        e.loopLength = k.loopEnd - k.loopStart + 1;
        e.loopCount = k.count;
        e.position = k.from;
        // Left at forwards even in the backwards case, where the parent's negative frequency alone
        // has to turn the voice round.
        e.direction = 0;
        e.status = CHANNELREAL_PLAYING;
        // Enough to see the ends: the first case needs 1000 extra frames plus 10000, and reaches
        // 11000 in the 23rd step of 480.
        for (int step = 0; step < 24; step++) {
            float out[1024];
            float* p = nullptr;
            // 480 output frames are the 10 ms given to the emulated voice below; the two numbers
            // have to change together.
            unsigned length = 480;
            int n = 0;
            v->waveTable->mixBuffer = nullptr;
            ASSERT_EQ(v->waveTable->read(out, &p, &length, 1, &n, SPEAKERMODE_STEREO), 0);
            ASSERT_EQ(e.update(10), 0);
            unsigned real = 0;
            ASSERT_EQ(c->getPosition(&real, TIMEUNIT_PCM), 0);
            bool realPlaying = !(v->waveTable->flags & DSP_FLAG_FINISHED);
            // The two kinds of voice end differently when running backwards, so the comparison
            // stops once the real one has finished.
            if (!realPlaying && k.frequency < 0) break;  // (backwards, an emulated voice waits at 0)
            ASSERT_EQ(e.position, real) << "step " << step;
            ASSERT_EQ((bool)(e.status & CHANNELREAL_PLAYING), realPlaying) << "step " << step;
        }
        // The emulated voice is unhooked before the channel is stopped, so the next case starts
        // from a free one.
        e.parent = nullptr;
        e.sound = nullptr;
        e.status = CHANNELREAL_FREE;
        Channel::stop(ch);
    }
}

TEST_F(WavrChannels, NormalLoopsPlayCountPlusOneTimesThenTheRest) {
    start(INIT_STREAM_FROM_UPDATE, 8, 256);
    // 100 frames of sound, loop over frames 10..29, loop count 2: 10 + 3 x 20 + 70 frames.
    std::vector<int16_t> pcm(100);
    // Every frame has its own value and none is zero, so a repeated, skipped or shifted frame
    // shows up, and so does silence in the wrong place.
    for (int i = 0; i < 100; i++) pcm[i] = (int16_t)(i * 100 + 1);
    HSound s = raw(pcm, MODE_2D | MODE_LOOP_NORMAL);
    ASSERT_EQ(s->setLoopPoints(10, TIMEUNIT_PCM, 29, TIMEUNIT_PCM), 0);
    s->setLoopCount(2);
    HChannel ch = play(s, true);
    // Hard left sends the mono signal to the left output at full level, so samples can be compared
    // without any scaling.
    Channel::setPan(ch, -1.0f);
    internal(ch)->setLoopCount(2);
    Channel::setPaused(ch, false);
    // One block of 256 frames covers the 140 expected frames and the 10 silent ones checked after
    // them.
    ASSERT_EQ(System::update(sys), 0);
    std::vector<int16_t> out = output();
    std::vector<int16_t> expect;
    for (int i = 0; i < 10; i++) expect.push_back(pcm[i]);
    for (int k = 0; k < 3; k++)
        for (int i = 10; i < 30; i++) expect.push_back(pcm[i]);
    for (int i = 30; i < 100; i++) expect.push_back(pcm[i]);
    // Two output samples per frame; this also keeps the indexing below inside the buffer.
    ASSERT_GE(out.size(), 2 * (expect.size() + 10));
    // Skip the pan ramp of the first 64 frames; after it the left channel is exact.
    for (size_t i = 64; i < expect.size(); i++) ASSERT_EQ(out[2 * i], expect[i]) << i;
    // The sound must stop after its last frame and not run on or loop again.
    for (size_t i = expect.size(); i < expect.size() + 10; i++) ASSERT_EQ(out[2 * i], 0) << i;
}

TEST_F(WavrChannels, BackwardsAndBidirectionalPlayBitExactAtSpeedOne) {
    start(INIT_STREAM_FROM_UPDATE, 8, 256);
    std::vector<int16_t> pcm(200);
    for (int i = 0; i < 200; i++) pcm[i] = (int16_t)(i * 50 - 5000);
    // At speed one each output frame falls exactly on a source frame, so all the interpolators
    // must return the source unchanged.
    for (int kind : {RESAMPLER_NONE, RESAMPLER_LINEAR, RESAMPLER_CUBIC, RESAMPLER_SPLINE}) {
        // Set before the play, so that the new voice starts out with this kind.
        sys->resamplerKind = kind;
        HSound s = raw(pcm);
        HChannel ch = play(s, true);
        ChannelI* c = internal(ch);
        c->setPan(-1.0f);
        c->setPosition(150, TIMEUNIT_PCM);
        // The negative sign turns playback round; the magnitude matches the sound's rate, which
        // keeps the step at one frame.
        c->setFrequency(-48000.0f);
        // Read the voice's wave table straight: 100 frames backwards from 150.
        ChannelSoftware* v = static_cast<ChannelSoftware*>(c->voices[0]);
        float out[256];
        float* p = nullptr;
        unsigned length = 100;
        int n = 0;
        v->waveTable->mixBuffer = nullptr;
        ASSERT_EQ(v->waveTable->read(out, &p, &length, 1, &n, SPEAKERMODE_STEREO), 0);
        // The result is read through p, which read() sets, and not from out directly. The frame at
        // the start position comes first, so p[0] is frame 150 and p[99] is frame 51. Dividing a
        // 16-bit value by 32768 is exact in a float, which allows plain equality.
        for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], pcm[150 - i] / 32768.0f) << kind << " " << i;
        Channel::stop(ch);
    }
}

TEST_F(WavrChannels, StartAndEndTimesCutOnTheExactFrame) {
    start(INIT_STREAM_FROM_UPDATE, 8, 256);
    // A constant level makes the start and end stand out as steps.
    std::vector<int16_t> pcm(2000, 1000);
    HSound s = raw(pcm);
    HChannel ch = play(s, true);
    ChannelI* c = internal(ch);
    c->setPan(-1.0f);
    uint64_t now = sys->mixedSamples;
    // Times are absolute counts on the system's 64-bit sample clock, passed as high and low
    // halves. Kind 1 sets the start and kind 2 the end. Frame 512 falls on a block boundary, while
    // 700 is 188 frames into the third block, so the end also shows a cut in the middle of a
    // block.
    c->setDelay(1, (unsigned)((now + 512) >> 32), (unsigned)(now + 512));
    c->setDelay(2, (unsigned)((now + 700) >> 32), (unsigned)(now + 700));
    c->setPaused(false);
    for (int i = 0; i < 4; i++) System::update(sys);
    std::vector<int16_t> out = output();
    for (int i = 0; i < 512; i++) ASSERT_EQ(out[2 * i], 0) << i;
    // The first 64 frames after the start are skipped because the level is still ramping up there.
    // The end has no such allowance: frame 699 is at full level and frame 700 is silent.
    for (int i = 512 + 64; i < 700; i++) ASSERT_EQ(out[2 * i], 1000) << i;
    for (int i = 700; i < 1024; i++) ASSERT_EQ(out[2 * i], 0) << i;
}

TEST_F(WavrChannels, SyncPointsCallBackAsPlaybackPassesThem) {
    start(INIT_STREAM_FROM_UPDATE, 8, 256);
    HSound s = raw(Ramp(2000));
    ASSERT_EQ(s->addSyncPoint(100, TIMEUNIT_PCM, "a", nullptr, 0, false), 0);
    ASSERT_EQ(s->addSyncPoint(700, TIMEUNIT_PCM, "b", nullptr, 0, false), 0);
    ASSERT_EQ(s->addSyncPoint(100, TIMEUNIT_PCM, "c", nullptr, 0, true), 0);
    SyncPoint* p = nullptr;
    // The points are kept in order of offset, with a later one of equal offset placed after the
    // earlier, so the indices are a = 0, c = 1, b = 2. The callback reports these indices and not
    // the order of adding.
    s->getSyncPoint(1, &p);
    EXPECT_STREQ(p->name, "c") << "after the points of equal offset";
    // The callback is a lambda without captures, so it can reach only static storage. The list is
    // cleared because it would otherwise survive a repeated run in the same process.
    static std::vector<int> s_seen;
    s_seen.clear();
    HChannel ch = play(s, true);
    internal(ch)->setCallback(2, [](uint32_t, int type, void*, intptr_t index) -> int {
        EXPECT_EQ(type, 2);
        s_seen.push_back((int)index);
        return 0;
    }, nullptr);
    Channel::setPaused(ch, false);
    System::update(sys);  // mixes frames 0..255 at the end of the update
    System::update(sys);  // the channel sees position 256: points at 100
    EXPECT_EQ(s_seen, (std::vector<int>{0, 1}));
    // An update sees the position left by the one before it. The fourth update in all sees 768,
    // which is past the point at 700; the fifth shows that it is not reported twice.
    for (int i = 0; i < 3; i++) System::update(sys);
    EXPECT_EQ(s_seen, (std::vector<int>{0, 1, 2}));
}

TEST_F(WavrChannels, GroupsScaleVolumeAndPauseChildren) {
    start();
    ChannelGroupI* parent = nullptr;
    ChannelGroupI* child = nullptr;
    ASSERT_EQ(sys->createChannelGroup("parent", &parent), 0);
    ASSERT_EQ(sys->createChannelGroup("child", &child), 0);
    ASSERT_EQ(sys->masterGroup->addGroup(parent), 0);
    ASSERT_EQ(parent->addGroup(child), 0);
    HSound s = raw(Ramp(48000));
    HChannel ch = play(s);
    ChannelI* c = internal(ch);
    ASSERT_EQ(c->setChannelGroup(child), 0);
    // A group's final volume is its own times that of the groups above it: 1 x 0.5 for the child
    // here, then 0.5 x 0.5 = 0.25 once its own volume is halved too.
    parent->setVolume(0.5f);
    EXPECT_FLOAT_EQ(child->finalVolume, 0.5f);
    child->setVolume(0.5f);
    EXPECT_FLOAT_EQ(child->finalVolume, 0.25f);
    parent->setPaused(true);
    bool paused = false;
    // The pause is looked up on the voice itself, to show that it went through the child group to
    // the channel.
    c->voices[0]->getPaused(&paused);
    EXPECT_TRUE(paused);
    // Keeping the inherited pause apart from the child's own flag is what lets the parent's
    // unpause restore the earlier state.
    EXPECT_EQ(child->paused, 0) << "the child's own flag is kept";
    parent->setPaused(false);
    c->voices[0]->getPaused(&paused);
    EXPECT_FALSE(paused);
    ASSERT_EQ(child->release(), 0);
    // Releasing a group does not orphan its channels: they move to the master group, which itself
    // cannot be released.
    EXPECT_EQ(c->group, sys->masterGroup);
    EXPECT_EQ(sys->masterGroup->release(), ERR_INVALID_HANDLE);
}

TEST_F(WavrChannels, PanAndOcclusionReachTheHeadConnection) {
    start();
    // Each buffer holds 1000 frames: 1000, 2000 and 6000 samples for one, two and six channels.
    std::vector<int16_t> stereo(2000), mono(1000), six(6000);
    struct Case {
        HSound sound;
        std::vector<float> row0, row1;  // speaker levels of the head connection, per input channel
    };
    HSound s1 = raw(mono), s2 = raw(stereo, MODE_2D | MODE_LOOP_OFF, 2), s6 = raw(six, MODE_2D | MODE_LOOP_OFF, 6);
    const Case cases[] = {
        {s1, {0.70710677f}, {0.70710677f}},
        {s2, {1, 0}, {0, 1}},
        // Six channels into stereo: centre and the rear speakers fold into the pair.
        {s6, {1, 0, 0.707f, 0, -0.872f, -0.49f}, {0, 1, 0.707f, 0, 0.49f, 0.872f}},
    };
    for (const Case& c : cases) {
        HChannel ch = play(c.sound);
        ASSERT_EQ(Channel::setPan(ch, 0.0f), 0);
        // Connections are made through queued requests, so the queue is run here; without that the
        // head connection could not be examined yet.
        sys->runConnectionRequests(true);
        ChannelSoftware* v = static_cast<ChannelSoftware*>(internal(ch)->voices[0]);
        ASSERT_NE(v->headConnection, nullptr);
        for (size_t k = 0; k < c.row0.size(); k++) {
            // The tolerance is tight enough to tell the mono level 0.70710677, the square root of
            // one half, from the plain 0.707 used for the centre channel.
            EXPECT_NEAR(v->headConnection->targetLevel(0, (int)k), c.row0[k], 1e-6) << c.row0.size() << " " << k;
            EXPECT_NEAR(v->headConnection->targetLevel(1, (int)k), c.row1[k], 1e-6) << c.row0.size() << " " << k;
        }
        Channel::stop(ch);
    }
    // Full direct occlusion without a low-pass unit silences the channel.
    HSound s3 = raw(mono, MODE_3D | MODE_LOOP_OFF);
    HChannel ch = play(s3);
    ChannelI* c = internal(ch);
    sys->runConnectionRequests(true);
    ChannelSoftware* v = static_cast<ChannelSoftware*>(c->voices[0]);
    // Checked first, so that the zero afterwards is known to come from the occlusion.
    EXPECT_GT(v->headConnection->getMix(), 0.0f);
    ASSERT_EQ(c->set3DOcclusion(1.0f, 0.0f), 0);
    EXPECT_EQ(v->headConnection->getMix(), 0.0f);
}

TEST_F(WavrChannels, ThreeDPanningSplitsBetweenNeighbouringSpeakers) {
    start();
    HSound s = raw(std::vector<int16_t>(48000), MODE_3D | MODE_LOOP_NORMAL);
    HChannel ch = play(s);
    ChannelI* c = internal(ch);
    sys->runConnectionRequests(true);
    ChannelSoftware* v = static_cast<ChannelSoftware*>(c->voices[0]);
    struct Case {
        Vector3 position;
        float left, right;
    };
    // The default stereo speakers stand at 315 and 45 degrees: straight ahead lies halfway,
    // a source at a speaker's angle feeds that speaker alone, one at 90 degrees lies a sixth
    // of the way from the right speaker round the back, and a source at the listener feeds
    // every speaker 1.4142135 / 2.
    const Case cases[] = {
        {{0, 0, 5}, 0.70710677f, 0.70710677f},
        {{5, 0, 5}, 0.0f, 1.0f},
        {{-5, 0, 5}, 1.0f, 0.0f},
        {{5, 0, 0}, 0.40824829f, 0.91287093f},
        {{0, 0, 0}, 0.70710677f, 0.70710677f},
    };
    // The levels keep equal power, so the squares of left and right add up to 1. For the source at
    // 90 degrees, the arc from the right speaker round the back to the left one is 270 degrees and
    // the source is 45 into it. That is one sixth, which gives sqrt(5/6) = 0.9129 on the right and
    // sqrt(1/6) = 0.4082 on the left.
    for (const Case& k : cases) {
        Vector3 zero{0, 0, 0};
        ASSERT_EQ(Channel::set3DAttributes(ch, &k.position, &zero), 0);
        // Called on the voice directly, so the new levels are there without mixing a block.
        ASSERT_EQ(v->update3D(), 0);
        EXPECT_NEAR(v->headConnection->targetLevel(0, 0), k.left, 1e-5) << k.position.x << " " << k.position.z;
        EXPECT_NEAR(v->headConnection->targetLevel(1, 0), k.right, 1e-5) << k.position.x << " " << k.position.z;
    }
    // Panned fully in 2-D by its level matrix, the voice takes each speaker's level from that
    // speaker's row of the matrix, which has only the output's rows.
    c->pan3DLevel = 0.0f;
    // Different values per speaker, so a swapped row or one shared by both speakers would show.
    const float left = 0.25f, right = 0.5f;
    ASSERT_EQ(c->setSpeakerLevels(0, &left, 1), 0);
    ASSERT_EQ(c->setSpeakerLevels(1, &right, 1), 0);
    ASSERT_EQ(v->update3D(), 0);
    EXPECT_FLOAT_EQ(v->headConnection->targetLevel(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(v->headConnection->targetLevel(1, 0), 0.5f);
}

TEST_F(WavrChannels, GroupsRefuseToSitBelowThemselves) {
    start();
    ChannelGroupI *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(sys->createChannelGroup("a", &a), 0);
    ASSERT_EQ(sys->createChannelGroup("b", &b), 0);
    ASSERT_EQ(sys->createChannelGroup("c", &c), 0);
    // Builds the chain master, a, b, c, with the channel in the lowest group, so changes at the
    // top have to pass through every level.
    ASSERT_EQ(sys->masterGroup->addGroup(a), 0);
    ASSERT_EQ(a->addGroup(b), 0);
    ASSERT_EQ(b->addGroup(c), 0);
    HSound s = raw(Ramp(48000));
    HChannel ch = play(s);
    ASSERT_EQ(internal(ch)->setChannelGroup(c), 0);
    // The group itself, its parent, a farther ancestor and the master group are refused, and
    // the tree stays as it was.
    struct Case {
        ChannelGroupI *group, *child;
    };
    const Case cycles[] = {{a, a}, {b, a}, {c, a}, {c, b}, {a, sys->masterGroup}, {c, sys->masterGroup}};
    for (const Case& k : cycles)
        EXPECT_EQ(k.group->addGroup(k.child), ERR_INVALID_PARAM) << k.group->name << " " << k.child->name;
    EXPECT_EQ(a->parent, sys->masterGroup);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, b);
    EXPECT_EQ(sys->masterGroup->parent, nullptr);
    // Changes still reach the channel through the unchanged path.
    ASSERT_EQ(a->setVolume(0.5f), 0);
    EXPECT_FLOAT_EQ(c->finalVolume, 0.5f);
    ASSERT_EQ(a->setPaused(true), 0);
    bool paused = false;
    internal(ch)->voices[0]->getPaused(&paused);
    EXPECT_TRUE(paused);
    // Moving a subtree below a group outside it is still allowed.
    ChannelGroupI* d = nullptr;
    ASSERT_EQ(sys->createChannelGroup("d", &d), 0);
    ASSERT_EQ(sys->masterGroup->addGroup(d), 0);
    // b is moved without being detached first, and takes c and the channel along. Its new parent
    // has volume 1 and is not paused, so the 0.5 and the pause set on a no longer reach them.
    ASSERT_EQ(d->addGroup(b), 0);
    EXPECT_EQ(b->parent, d);
    EXPECT_FLOAT_EQ(c->finalVolume, 1.0f);
    internal(ch)->voices[0]->getPaused(&paused);
    EXPECT_FALSE(paused);
}

TEST_F(WavrChannels, SpeakerLevelsReadBackFromTheRowTheSetterWrote) {
    // Each speaker gets its own levels; reading every speaker back gives what was set, and a
    // speaker without a row of its own is refused by both.
    for (int mode : {SPEAKERMODE_MONO, SPEAKERMODE_STEREO, SPEAKERMODE_QUAD, SPEAKERMODE_SURROUND, SPEAKERMODE_5POINT1,
                     SPEAKERMODE_7POINT1, SPEAKERMODE_PROLOGIC}) {
        // Each mode gets its own system without sound output, because the mode is set before init.
        // The fixture's start() is not used, so TearDown finds nothing to release and the loop
        // cleans up for itself.
        HSystem s = nullptr;
        ASSERT_EQ(System_Create(&s), 0);
        ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
        ASSERT_EQ(System::setSpeakerMode(s, mode), 0);
        ASSERT_EQ(System::init(s, 4, INIT_STREAM_FROM_UPDATE, nullptr), 0);
        std::vector<int16_t> pcm(4000);
        CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 2, 48000);
        HSound sound = nullptr;
        ASSERT_EQ(
            System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D, &ex, &sound),
            0);
        HChannel ch = 0;
        ASSERT_EQ(System::playSound(s, -1, sound, true, &ch), 0);
        ChannelI* c = internal(ch);
        // Every speaker of the mode has a row: quad has its back pair, surround its centre.
        const std::vector<int> speakers = mode == SPEAKERMODE_MONO       ? std::vector<int>{0}
                                          : mode == SPEAKERMODE_STEREO   ? std::vector<int>{0, 1}
                                          : mode == SPEAKERMODE_QUAD     ? std::vector<int>{0, 1, 4, 5}
                                          : mode == SPEAKERMODE_SURROUND ? std::vector<int>{0, 1, 2, 4, 5}
                                          : mode == SPEAKERMODE_7POINT1  ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}
                                                                         : std::vector<int>{0, 1, 2, 3, 4, 5};
        auto has = [&](int speaker) { return std::find(speakers.begin(), speakers.end(), speaker) != speakers.end(); };
        // Runs one step past both ends of the speaker numbers 0..7.
        for (int speaker = -1; speaker <= 8; speaker++) {
            // Each speaker has its own pair, 0.1 and 0.05 for speaker 0 up to 0.8 and 0.4 for
            // speaker 7, so a mixed-up row or column cannot pass unnoticed.
            float levels[2] = {0.1f * (float)(speaker + 1), 0.05f * (float)(speaker + 1)};
            int r = c->setSpeakerLevels(speaker, levels, 2);
            if (!has(speaker)) {
                EXPECT_TRUE(r == ERR_INVALID_PARAM || r == ERR_INVALID_SPEAKER) << mode << " " << speaker;
            } else if (mode != SPEAKERMODE_PROLOGIC || speaker < 2) {
                // (A pro logic voice mixes into the front pair and answers 38 for the other
                // speakers; the channel keeps their rows all the same.)
                EXPECT_EQ(r, OK) << mode << " " << speaker;
            }
        }
        // Reading waits until every speaker has been written, so a write that spilled into another
        // speaker's row would be found here.
        for (int speaker = -1; speaker <= 8; speaker++) {
            float got[2] = {-1, -1};
            ASSERT_EQ(c->getSpeakerLevels(speaker, got, 2), has(speaker) ? OK : ERR_INVALID_PARAM)
                << mode << " " << speaker;
            if (!has(speaker)) continue;
            EXPECT_FLOAT_EQ(got[0], 0.1f * (float)(speaker + 1)) << mode << " " << speaker;
            EXPECT_FLOAT_EQ(got[1], 0.05f * (float)(speaker + 1)) << mode << " " << speaker;
        }
        // One column more than the system's maximum of input channels; the buffer really is that
        // long, so only the count is at fault.
        std::vector<float> wide((size_t)s->maxInputChannels + 1);
        EXPECT_EQ(c->getSpeakerLevels(0, wide.data(), (int)wide.size()), ERR_INVALID_PARAM)
            << "more columns than the matrix has";
        Sound::release(sound);
        System::release(s);
    }
}
