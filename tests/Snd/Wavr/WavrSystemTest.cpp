// The public interface, the system object and sound creation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Snd/Wavr/WavrCodec.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace WAVR {
// Declared by hand so that the last test can call the sizing function directly, with no system or
// stream behind it. The parameter list must stay equal to the definition's, or the test program
// fails to link.
void WavrStreamSizes(unsigned blockSamples, unsigned decodeBufferSamples, unsigned* block, unsigned* ringLength);
}

// Indices run from 1 to 15, one for each live system. Releasing systems[6], which holds index 7,
// frees that slot, and the next creation gets 7 again.
TEST(WavrSystemApi, FifteenSystemsAtMostAndIndicesAreReused) {
    std::vector<HSystem> systems;
    for (int i = 0; i < 15; i++) {
        HSystem s = nullptr;
        ASSERT_EQ(System_Create(&s), 0);
        EXPECT_EQ(s->index, i + 1);
        systems.push_back(s);
    }
    // The made-up non-null value shows that a refused creation writes null into the caller's
    // handle.
    HSystem extra = reinterpret_cast<HSystem>(1);
    EXPECT_EQ(System_Create(&extra), ERR_MEMORY);
    EXPECT_EQ(extra, nullptr);
    ASSERT_EQ(System::release(systems[6]), 0);
    HSystem again = nullptr;
    ASSERT_EQ(System_Create(&again), 0);
    EXPECT_EQ(again->index, 7);
    // The new handle takes the place of the released one, so the loop below releases each of the
    // fifteen once and leaves the slots free for the tests that follow in this process.
    systems[6] = again;
    for (HSystem s : systems) System::release(s);
    EXPECT_EQ(System_Create(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(System::update(nullptr), ERR_INVALID_HANDLE);
}

TEST(WavrSystemApi, SetUpBeforeInitOnly) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    EXPECT_EQ(System::update(s), ERR_UNINITIALISED);
    EXPECT_EQ(System::setDSPBufferSize(s, 1024, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(System::setDSPBufferSize(s, 0, 4), ERR_INVALID_PARAM);
    EXPECT_EQ(System::setSoftwareChannels(s, -1), ERR_INVALID_PARAM);
    // The refused init leaves the system uninitialised: setOutput still succeeds on the next line,
    // while after the good init it gives ERR_INITIALISED.
    EXPECT_EQ(System::init(s, 4096, 0, nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
    ASSERT_EQ(System::init(s, 16, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    EXPECT_EQ(System::setDSPBufferSize(s, 512, 4), ERR_INITIALISED);
    // One buffer was a parameter error before init. The same count now gives ERR_INITIALISED, so
    // the state is checked ahead of the arguments.
    EXPECT_EQ(System::setDSPBufferSize(s, 512, 1), ERR_INITIALISED);
    EXPECT_EQ(System::setSoftwareChannels(s, 8), ERR_INITIALISED);
    EXPECT_EQ(System::setSpeakerMode(s, SPEAKERMODE_MONO), ERR_INITIALISED);
    EXPECT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND), ERR_INITIALISED);
    int driver = -1;
    EXPECT_EQ(System::getDriver(s, &driver), 0);
    EXPECT_EQ(driver, 0);
    ASSERT_EQ(System::set3DSettings(s, 2.0f, 3.0f, 4.0f), 0);
    // The zero second value is refused, and reading 3.0 back shows that the refused call did not
    // disturb the settings already stored.
    EXPECT_EQ(System::set3DSettings(s, 1.0f, 0.0f, 1.0f), ERR_INVALID_PARAM);
    float d = 0, f = 0, r = 0;
    s->get3DSettings(&d, &f, &r);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(System::set3DListenerAttributes(s, 4, nullptr, nullptr, nullptr, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(System::update(s), 0);
    System::release(s);
}

// The flag follows changes of position, not calls: a new position sets it, update clears it, and
// setting the same position again leaves it clear.
TEST(WavrSystemApi, ListenerMovesAreFlaggedUntilTheNextUpdate) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
    ASSERT_EQ(System::init(s, 4, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    Vector3 p{1, 2, 3};
    ASSERT_EQ(System::set3DListenerAttributes(s, 0, &p, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(s->listeners[0].moved);
    ASSERT_EQ(System::update(s), 0);
    EXPECT_FALSE(s->listeners[0].moved);
    ASSERT_EQ(System::set3DListenerAttributes(s, 0, &p, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(s->listeners[0].moved) << "the same position again";
    // Right = up x forward.
    Vector3 fwd{0, 0, 1}, up{0, 1, 0};
    // With up (0,1,0) and forward (0,0,1), x is 1*1 - 0*0 = 1 and the other two parts are 0.
    // Swapping the operands would give -1. The null position leaves that attribute out of the
    // call.
    ASSERT_EQ(System::set3DListenerAttributes(s, 0, nullptr, nullptr, &fwd, &up), 0);
    EXPECT_EQ(s->listeners[0].right.x, 1.0f);
    System::release(s);
}

// The 5.1 and 7.1 orders hold one entry fewer than there are channels: speaker 3 has no place in
// them. Code that walks the order must not take its length for the channel count.
TEST(WavrSystemApi, SpeakerModesGiveChannelsAndOrder) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    // Speakers are ordered by angle clockwise from straight ahead (90 is to the right).
    struct Case {
        int mode, channels;
        std::vector<int> order;
    };
    const Case cases[] = {
        {SPEAKERMODE_STEREO, 2, {1, 0}},
        {SPEAKERMODE_QUAD, 4, {1, 5, 4, 0}},
        {SPEAKERMODE_5POINT1, 6, {2, 1, 5, 4, 0}},
        {SPEAKERMODE_7POINT1, 8, {2, 1, 7, 5, 4, 6, 0}},
    };
    for (const Case& c : cases) {
        // The same system goes through all the modes before init, so each call has to rebuild the
        // channel count and the order rather than add to what the last mode left.
        ASSERT_EQ(System::setSpeakerMode(s, c.mode), 0);
        EXPECT_EQ(s->outputChannels, c.channels) << c.mode;
        std::vector<int> order;
        for (Speaker* sp : s->speakerOrder)
            if (sp) order.push_back(sp->speaker);
        EXPECT_EQ(order, c.order) << c.mode;
    }
    System::release(s);
}

// Zero channels is a valid init. Software sounds can still be created, but playing one finds no
// channel, and index 0 is already out of range for getChannel.
TEST(WavrSystemApi, InitWithoutChannelsHasNothingToPlayOn) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
    ASSERT_EQ(System::init(s, 0, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    EXPECT_EQ(s->emulated, nullptr);
    int16_t pcm[100] = {};
    CreateSoundExInfo ex = RawInfo(sizeof pcm, 1, 44100);
    HSound sound = nullptr;
    ASSERT_EQ(System::createSound(s, pcm, MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE, &ex, &sound), 0);
    // Starts at a value other than 0 to show that a failed playSound clears the caller's channel
    // handle.
    HChannel ch = 123;
    EXPECT_EQ(System::playSound(s, -1, sound, false, &ch), ERR_NO_CHANNEL);
    EXPECT_EQ(ch, 0u);
    HChannel byIndex = 0;
    EXPECT_EQ(System::getChannel(s, 0, &byIndex), ERR_INVALID_PARAM);
    Sound::release(sound);
    System::release(s);
}

// With the mixer disabled, init itself succeeds and the software pointer stays null. Creating a
// unit and creating a software sound then both fail with the same error.
TEST(WavrSystemApi, NoSoftwareMixerRefusesUnitsAndSoftwareSounds) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
    ASSERT_EQ(System::init(s, 4, INIT_STREAM_FROM_UPDATE | INIT_DISABLESOFTWARE, nullptr), 0);
    EXPECT_EQ(s->software, nullptr);
    DSPI* unit = nullptr;
    DspDescription d{};
    EXPECT_EQ(s->createDSP(&d, &unit, false), ERR_NEEDS_SOFTWARE);
    int16_t pcm[10] = {};
    CreateSoundExInfo ex = RawInfo(sizeof pcm, 1, 44100);
    HSound sound = nullptr;
    EXPECT_EQ(System::createSound(s, pcm, MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE, &ex, &sound),
              ERR_NEEDS_SOFTWARE);
    System::release(s);
}

// Gives each test a freshly initialised system on the no-sound output, so creation is tested
// without an audio device. TearDown runs after a failed assertion too; sounds are released by the
// tests themselves.
class WavrCreate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(System_Create(&sys), 0);
        ASSERT_EQ(System::setOutput(sys, OUTPUTTYPE_NOSOUND_NRT), 0);
        ASSERT_EQ(System::init(sys, 16, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    }
    void TearDown() override { System::release(sys); }
    HSystem sys = nullptr;
};

TEST_F(WavrCreate, RawPcmFromMemory) {
    std::vector<int16_t> pcm(2000);
    for (int channels : {1, 2}) {
        // The length is in bytes: 4000 bytes of 16-bit samples are 2000 frames in mono and 1000 in
        // stereo. The vector's 2000 samples cover both.
        CreateSoundExInfo ex = RawInfo(4000, channels, 22050);
        HSound s = nullptr;
        ASSERT_EQ(System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D |
                                                           MODE_LOOP_OFF,
                                      &ex, &s),
                  0);
        unsigned length = 0, mode = 0;
        s->getLength(&length, TIMEUNIT_PCM);
        EXPECT_EQ(length, 4000u / (2 * channels));
        s->getMode(&mode);
        EXPECT_TRUE(mode & MODE_LOOP_OFF);
        int state = -1;
        s->getOpenState(&state, nullptr, nullptr);
        EXPECT_EQ(state, OPENSTATE_READY);
        // The start values are the wrong way round on purpose, so a getter that writes nothing
        // fails the checks. The loop end is inclusive, hence length - 1.
        unsigned start = 1, end = 0;
        s->getLoopPoints(&start, TIMEUNIT_PCM, &end, TIMEUNIT_PCM);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, length - 1);
        Sound::release(s);
    }
    // 3-D world-relative looping: the loop covers the whole sound.
    CreateSoundExInfo ex = RawInfo(4000, 1, 22050);
    HSound s = nullptr;
    ASSERT_EQ(System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_3D |
                                                       MODE_3D_WORLDRELATIVE | MODE_LOOP_NORMAL,
                                  &ex, &s),
              0);
    unsigned mode = 0, start = 1, end = 0;
    s->getMode(&mode);
    EXPECT_TRUE(mode & MODE_3D);
    EXPECT_TRUE(mode & MODE_3D_WORLDRELATIVE);
    EXPECT_TRUE(mode & MODE_LOOP_NORMAL);
    s->getLoopPoints(&start, TIMEUNIT_PCM, &end, TIMEUNIT_PCM);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1999u);
    Sound::release(s);
}

TEST_F(WavrCreate, BadRequestsAreRefused) {
    int16_t pcm[100] = {};
    HSound s = nullptr;
    CreateSoundExInfo ex = RawInfo(sizeof pcm, 1, 22050);
    // Raw data carries no header to read a format from, so a format of 0 cannot be made good and
    // is refused.
    ex.format = 0;
    EXPECT_EQ(System::createSound(sys, pcm, MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE, &ex, &s), ERR_INVALID_PARAM);
    ex = RawInfo(sizeof pcm, 1, 22050);
    // A structure size the library does not accept is refused even though the other fields are
    // valid.
    ex.cbsize = 100;
    EXPECT_EQ(System::createSound(sys, pcm, MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE, &ex, &s), ERR_INVALID_PARAM);
    EXPECT_EQ(System::createSound(sys, nullptr, MODE_SOFTWARE, nullptr, &s), ERR_INVALID_PARAM);
    // A URL goes to the network file: an unsupported scheme is refused, a name that does not
    // resolve fails the look-up.
    EXPECT_EQ(System::createSound(sys, "mms://example.invalid/a.wav", MODE_SOFTWARE, nullptr, &s), ERR_UNSUPPORTED);
    EXPECT_EQ(System::createSound(sys, "http://example.invalid/a.wav", MODE_SOFTWARE, nullptr, &s), ERR_NET_LOOKUP);
    // Four frames of 17 channels take 17 * 2 * 4 = 136 bytes, which fit in the 200-byte buffer, so
    // only the channel count is at fault.
    ex = RawInfo(17 * 2 * 4, 17, 22050);
    EXPECT_EQ(System::createSound(sys, pcm, MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE, &ex, &s),
              ERR_TOO_MANY_CHANNELS);
    EXPECT_EQ(s, nullptr);
}

TEST_F(WavrCreate, SoundSettingsAreClampedAndChecked) {
    int16_t pcm[100] = {};
    CreateSoundExInfo ex = RawInfo(sizeof pcm, 1, 22050);
    HSound s = nullptr;
    ASSERT_EQ(System::createSound(sys, pcm, MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE, &ex, &s), 0);
    // Out-of-range defaults are clamped and the call succeeds: volume 1.5 becomes 1, pan -2
    // becomes -1 and priority 300 becomes 256. Loop points and distances below are refused
    // instead.
    ASSERT_EQ(s->setDefaults(8000, 1.5f, -2.0f, 300), 0);
    float f, v, p;
    int pr;
    s->getDefaults(&f, &v, &p, &pr);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, -1.0f);
    EXPECT_EQ(pr, 256);
    // An empty loop, with start equal to end, is a parameter error, while the unknown time unit 99
    // is a format error. Neither call moves the loop, which still covers samples 0 to 99.
    EXPECT_EQ(s->setLoopPoints(50, TIMEUNIT_PCM, 50, TIMEUNIT_PCM), ERR_INVALID_PARAM);
    EXPECT_EQ(s->setLoopPoints(0, 99, 10, TIMEUNIT_PCM), ERR_FORMAT);
    unsigned start = 1, end = 0;
    s->getLoopPoints(&start, TIMEUNIT_PCM, &end, TIMEUNIT_PCM);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 99u);
    Vector3 good[2] = {{1, 1, 0}, {5, 0.5f, 0}};
    ASSERT_EQ(s->set3DCustomRolloff(good, 2), 0);
    // The points must rise in x: 1 then 5 is accepted, 5 then 1 is not, and the refused array does
    // not replace the first.
    Vector3 bad[2] = {{5, 1, 0}, {1, 0.5f, 0}};
    EXPECT_EQ(s->set3DCustomRolloff(bad, 2), ERR_INVALID_PARAM);
    // The sound hands back the caller's own pointer, so it keeps no copy. The array must outlive
    // the sound's use of it, as `good` does here.
    Vector3* kept = nullptr;
    s->get3DCustomRolloff(&kept, nullptr);
    EXPECT_EQ(kept, good);
    EXPECT_EQ(s->set3DMinMaxDistance(5, 1), ERR_INVALID_PARAM);
    // The largest length is passed through as it is, not converted: at 8000 Hz a conversion would
    // give 536870911 ms. The field is set by hand and put back to 100 afterwards.
    s->length = 0xFFFFFFFFu;
    unsigned ms = 0;
    s->getLength(&ms, TIMEUNIT_MS);
    EXPECT_EQ(ms, 0xFFFFFFFFu);
    s->length = 100;
    void *p1, *p2;
    unsigned l1, l2;
    // The loading state is forced to show that lock refuses a sound that is not ready. It is set
    // back before the release.
    s->openState = OPENSTATE_LOADING;
    EXPECT_EQ(Sound::lock(s, 0, 10, &p1, &p2, &l1, &l2), ERR_NOT_READY);
    s->openState = OPENSTATE_READY;
    EXPECT_EQ(Sound::release(s), 0);
}

TEST(WavrStreamSizes, BlocksAndRing) {
    unsigned block = 0, ring = 0;
    // A block of 100 samples and a 400 ms buffer at 44100 Hz.
    WavrStreamSizes(100, 400 * 44100 / 1000, &block, &ring);
    // 300 is the first multiple of 100 to reach 256. The buffer of 17640 samples holds 58 whole
    // blocks of 300, so the ring is 58 * 300 = 17400.
    EXPECT_EQ(block, 300u);
    EXPECT_EQ(ring, 17400u);
    // With no block size given, 256 is used. 1000 samples hold three whole blocks, so the ring is
    // rounded down to 768.
    WavrStreamSizes(0, 1000, &block, &ring);
    EXPECT_EQ(block, 256u);
    EXPECT_EQ(ring, 768u);
    WavrStreamSizes(4096, 1000, &block, &ring);
    EXPECT_EQ(ring, 8192u) << "at least two blocks";
}
