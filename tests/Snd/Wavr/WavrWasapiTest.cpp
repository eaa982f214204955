// The core-audio output over the stand-in endpoints: enumeration, the format and period it
// opens with, the timer feeder and its recovery after the endpoint ran dry, and recording.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "Host/Audio/HostTimer.h"
#include "Host/Wasapi/HostWasapi.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// The time in microseconds, moved only by the tests. The endpoints and the timers read this one
// clock, so playback and ticks stay in step and no test depends on real time.
std::atomic<uint64_t> g_now{0};
uint64_t ManualClock() { return g_now.load(); }

// Builds a 48000 Hz mix format whose sizes follow from the channels and sample type: stereo float
// gives 2 * 32 / 8 = 8 bytes a frame and 384000 bytes a second.
HostWaveFormat Mix(int channels, bool isFloat) {
    HostWaveFormat f{};
    f.tag = 0xFFFE;
    f.channels = (uint16_t)channels;
    f.rate = 48000;
    f.bits = isFloat ? 32 : 16;
    f.blockAlign = (uint16_t)(channels * f.bits / 8);
    f.bytesPerSecond = f.rate * f.blockAlign;
    f.extraSize = 22;
    f.validBits = f.bits;
    f.subFormat[0] = isFloat ? 3 : 1;
    return f;
}

// The GUID is passed without braces and becomes the second part of the endpoint id. Device and
// interface together make the listed name, such as "Speakers (Test Audio)".
HostWasapiEndpoint Endpoint(const char16_t* guid, const char16_t* device, const char16_t* face, int flow, bool isDefault,
                            HostWaveFormat mix) {
    HostWasapiEndpoint e;
    e.id = std::u16string(u"{0.0.0.00000000}.{") + guid + u"}";
    e.device = device;
    e.interface = face;
    e.flow = flow;
    e.isDefault = isDefault;
    e.mix = mix;
    return e;
}

// Sets up five endpoints that each bring out a rule: a default, one usable in both directions, a
// second with the default's name, a capture-only default and a six-channel one. Tests call the
// output's functions directly through D() and State(), which need a system made by Create().
class WavrWasapi : public ::testing::Test {
protected:
    void SetUp() override {
        HostWasapiReset();
        HostTimerReset();
        // Set before the clock is handed over, so the endpoints and timers start from a known
        // time.
        g_now = 1000000;
        HostWasapiSetClock(ManualClock);
        HostTimerSetClock(ManualClock);
        HostWasapiSetEndpoints({
            Endpoint(u"12345678-9abc-def0-1122-334455667788", u"Speakers", u"Test Audio", HOST_WASAPI_RENDER, true,
                     Mix(2, true)),
            Endpoint(u"00000002-0000-0000-0000-000000000000", u"Headset", u"USB", HOST_WASAPI_BOTH, false, Mix(2, false)),
            Endpoint(u"00000003-0000-0000-0000-000000000000", u"Speakers", u"Test Audio", HOST_WASAPI_RENDER, false,
                     Mix(2, true)),
            Endpoint(u"00000004-0000-0000-0000-000000000000", u"Microphone", u"Test Audio", HOST_WASAPI_CAPTURE, true,
                     Mix(2, false)),
            Endpoint(u"00000005-0000-0000-0000-000000000000", u"Surround", u"HDMI", HOST_WASAPI_RENDER, false,
                     Mix(6, true)),
        });
    }
    void TearDown() override {
        // The system goes first, so that the count of live clients below catches any client the
        // output failed to give back.
        if (sys) System::release(sys);
        HostTimerReset();
        EXPECT_EQ(HostWasapiLiveClients(), 0);
        HostWasapiReset();
    }
    // Stops short of init, so that a test can enumerate drivers, change the format or arm a
    // failure first.
    void Create() {
        ASSERT_EQ(System_Create(&sys), 0);
        ASSERT_EQ(System::setOutput(sys, OUTPUTTYPE_WASAPI), 0);
    }
    OutputState* State() { return &sys->output->state; }
    const OutputDescription& D() { return sys->output->description; }
    // Moves the clock on and runs the timers' ticks due.
    void Advance(unsigned ms) {
        // The clock jumps by the whole amount before the timers are serviced. Advance(400) is
        // therefore one long stall, not forty steps of 10 ms.
        g_now += ms * 1000u;
        HostTimerService();
    }

    HSystem sys = nullptr;
};

}  // namespace

TEST_F(WavrWasapi, EndpointsNamesAndGuids) {
    Create();
    int count = 0;
    ASSERT_EQ(D().getNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 3) << "the second endpoint named like the default is left out";
    const char* render[] = {"Speakers (Test Audio)", "Headset (USB)", "Surround (HDMI)"};
    char name[64];
    uint8_t guid[16];
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(D().getDriverInfo(State(), i, name, sizeof name, guid), 0);
        EXPECT_STREQ(name, render[i]);
    }
    // Nine bytes hold the eight letters of "Speakers" and the terminator: a long name is cut to
    // fit and still ends properly.
    ASSERT_EQ(D().getDriverInfo(State(), 0, name, 9, guid), 0);
    EXPECT_STREQ(name, "Speakers");
    // The first three GUID fields are stored low byte first, so 12345678 becomes 78 56 34 12. The
    // last eight bytes stay in the order written.
    const uint8_t expected[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                  0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(memcmp(guid, expected, 16), 0);
    EXPECT_EQ(D().getDriverInfo(State(), 3, name, sizeof name, guid), ERR_INVALID_PARAM);
    ASSERT_EQ(D().recordGetNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(D().recordGetDriverInfo(State(), 0, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "Microphone (Test Audio)") << "the default capture endpoint comes first";
    ASSERT_EQ(D().recordGetDriverInfo(State(), 1, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "Headset (USB)") << "an endpoint of both flows is listed for each";
    unsigned caps = 0;
    int low = 0, high = 0, mode = 0;
    // The lowest and highest rates are both the endpoint's mix rate. The capability bits and the
    // speaker mode differ between the stereo endpoint here and the six-channel one below.
    ASSERT_EQ(D().getDriverCapsEx(State(), 0, &caps, &low, &high, &mode), 0);
    EXPECT_EQ(caps, 0xF8u);
    EXPECT_EQ(low, 48000);
    EXPECT_EQ(high, 48000);
    EXPECT_EQ(mode, 2);
    // Index 2 is the six-channel endpoint, fifth in the fixture's list: the capture-only endpoint
    // and the default's namesake take no render index.
    ASSERT_EQ(D().getDriverCapsEx(State(), 2, &caps, &low, &high, &mode), 0);
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(mode, 5);
    System::release(sys);
    // Cleared so that TearDown does not release the same system a second time.
    sys = nullptr;
    // Failures while enumerating.
    struct Case {
        const char* call;
        int result;
    };
    for (Case c : {Case{"CreateEnumerator", ERR_COM}, Case{"GetName", ERR_OUTPUT_INIT}, Case{"GetId", ERR_OUTPUT_INIT}}) {
        SCOPED_TRACE(c.call);
        Create();
        // Armed after Create so that the failure falls inside getNumDrivers. Failing to make the
        // enumerator is a COM error; failing to read one endpoint's name or id is an output error.
        HostWasapiFailNext(c.call, (int)HOST_E_FAIL);
        EXPECT_EQ(D().getNumDrivers(State(), &count), c.result);
        System::release(sys);
        sys = nullptr;
    }
}

TEST_F(WavrWasapi, OpenFormatDurationAndTimerPeriod) {
    struct Case {
        unsigned blockLength;
        int rate;
        unsigned flags;
        unsigned timerMs;
    };
    // In each case the timer period is shorter than a block, so the feeder wakes at least once
    // before a block has played. The longer blocks both get 10 ms.
    const Case cases[] = {
        {1104, 48000, 0, 10},     // 23 ms blocks
        {288, 48000, 0, 2},       // 6 ms
        {96, 48000, 0x100, 1},    // 2 ms, exclusive
        {1024, 44100, 0, 10},     // refused rate: the mix rate, 21.3 ms blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockLength);
        Create();
        ASSERT_EQ(sys->setSoftwareFormat(c.rate, FORMAT_PCMFLOAT, 0, 0), 0);
        ASSERT_EQ(System::setDSPBufferSize(sys, c.blockLength, 4), 0);
        ASSERT_EQ(System::init(sys, 4, c.flags, nullptr), 0);
        // Read after init, because opening may change the rate: the 44100 Hz request ends up at
        // the endpoint's 48000.
        EXPECT_EQ(sys->outputRate, 48000);
        HostWasapiInitCall call = HostWasapiLastInitialize();
        EXPECT_EQ(call.exclusive, c.flags == 0x100);
        // Times are in units of 100 ns, so 30000 is 3 ms. A shared-mode stream must be opened with
        // a periodicity of 0.
        EXPECT_EQ(call.periodicity, c.flags == 0x100 ? 30000 : 0);
        // The buffer lasts four blocks at the rate really used: 1104 * 4 = 4416 frames are 92 ms,
        // or 920000 units. The 64-bit cast comes first because the product overflows 32 bits.
        EXPECT_EQ(call.duration, (int64_t)c.blockLength * 4 * 10000000 / 48000);
        EXPECT_EQ(call.format.tag, 0xFFFE);
        EXPECT_EQ(call.format.channels, 2);
        EXPECT_EQ(call.format.bits, 32);
        EXPECT_EQ(call.format.subFormat[0], 3) << "float";
        EXPECT_EQ(HostTimerLastPeriod(), c.timerMs);
        System::release(sys);
        sys = nullptr;
    }
    // Refusals.
    struct Failure {
        const char* call;
        int code;
        int result;
    };
    // The same failing call gives two results: a refused format is reported as such, and other
    // failures to open as a general output error.
    const Failure failures[] = {
        {"Initialize", (int)HOST_AUDCLNT_E_UNSUPPORTED_FORMAT, ERR_OUTPUT_FORMAT},
        {"Initialize", (int)HOST_E_FAIL, ERR_OUTPUT_INIT},
        {"Activate", (int)HOST_E_FAIL, ERR_OUTPUT_INIT},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.call);
        Create();
        ASSERT_EQ(sys->setSoftwareFormat(48000, FORMAT_PCMFLOAT, 0, 0), 0);
        HostWasapiFailNext(f.call, f.code);
        EXPECT_EQ(System::init(sys, 4, 0, nullptr), f.result);
        System::release(sys);
        sys = nullptr;
    }
    Create();
    // The system is left for TearDown, whose client count then also shows that an opening
    // abandoned for want of a timer keeps no client alive.
    HostTimerFailNext();
    ASSERT_EQ(sys->setSoftwareFormat(48000, FORMAT_PCMFLOAT, 0, 0), 0);
    EXPECT_EQ(System::init(sys, 4, 0, nullptr), ERR_OUTPUT_INIT) << "no timer";
}

// A ramp panned left plays without a gap or a repeat; after the endpoint ran dry the feeder
// starts one block after the play position and fills the buffer at once.
TEST_F(WavrWasapi, TheFeederKeepsTheEndpointFedAndRecoversWhenItRanDry) {
    Create();
    ASSERT_EQ(sys->setSoftwareFormat(48000, FORMAT_PCMFLOAT, 0, 0), 0);
    // 480 frames are 10 ms, so each Advance(10) plays one block, and the four blocks hold 40 ms.
    ASSERT_EQ(System::setDSPBufferSize(sys, 480, 4), 0);
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    std::vector<int16_t> pcm(48000 * 2);
    // Values run from -12768 to 12768 in steps of 64 and are always 32 away from a multiple of 64,
    // so a zero in the output can only be silence. Two seconds of data outlast the 800 ms the test
    // plays.
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)((int)(i % 400) * 64 - 12800 + 32);  // never 0
    HSound sound = PlayLeft(sys, pcm);
    ASSERT_FALSE(HasFailure());
    // The ramp's frames in the order played, with silence (a dry endpoint) left out.
    auto checkRamp = [](const std::vector<uint8_t>& played, size_t* frames, size_t* silent) {
        std::vector<float> left;
        *silent = 0;
        // A frame is two 32-bit floats, 8 bytes. Silence before the first sound is not counted,
        // only silence after it.
        for (size_t i = 0; i + 8 <= played.size(); i += 8) {
            float l, r;
            memcpy(&l, &played[i], 4);
            memcpy(&r, &played[i + 4], 4);
            ASSERT_EQ(r, 0.0f) << i / 8;
            if (l != 0.0f) left.push_back(l);
            else if (!left.empty()) ++*silent;
        }
        // Past the fade-in every step is one ramp step or its wrap.
        for (size_t i = 65; i + 1 < left.size(); i++) {
            // Scaled back to 16-bit units, a step is 64 within the ramp, or -399 * 64 = -25536
            // where it wraps from 12768 to -12768. A lost or repeated block gives another step.
            float step = (left[i + 1] - left[i]) * 32768.0f;
            ASSERT_TRUE(std::fabs(step - 64.0f) < 1.0f || std::fabs(step + 399 * 64.0f) < 1.0f)
                << i << " " << left[i] << " " << left[i + 1];
        }
        *frames = left.size();
    };
    for (int i = 0; i < 30; i++) Advance(10);
    size_t frames = 0, silent = 0;
    // An ASSERT inside the lambda only leaves the lambda. This wrapper is what ends the test when
    // the ramp is broken.
    ASSERT_NO_FATAL_FAILURE(checkRamp(HostWasapiTakePlayed(), &frames, &silent));
    // 30 ticks play 14400 frames; less the buffer of 1920 and one block of 480, at least 12000
    // must be the ramp.
    EXPECT_GE(frames, 30u * 480 - 4 * 480 - 480) << "at most the buffer and a block behind";
    EXPECT_EQ(silent, 0u) << "no gap once playing";
    // Nothing feeds the endpoint for 400 ms: it runs dry and the feeder's block index is
    // stale. The next tick starts one block after the play position: three blocks at once.
    HostWasapiTakePlayed();
    uint64_t before = sys->mixedSamples;
    Advance(400);
    // One tick mixes three of the buffer's four blocks, 1440 frames, because writing restarts one
    // block past the play position.
    EXPECT_EQ(sys->mixedSamples - before, 3u * 480);
    for (int i = 0; i < 10; i++) Advance(10);
    // Silence is left out of the ramp, so the same step check reaches across the gap: the sound
    // must go on from the very frame where feeding stopped.
    ASSERT_NO_FATAL_FAILURE(checkRamp(HostWasapiTakePlayed(), &frames, &silent));
    EXPECT_GE(frames, 9u * 480);
    // The gap: the 400 ms less what was queued when feeding stopped, nothing after.
    EXPECT_GT(silent, 400u * 48 - 4 * 480);
    // 400 ms are 19200 frames. At most the full buffer of 1920 was still queued, so the silence
    // lies above 17280 and no higher than 19200.
    EXPECT_LE(silent, 400u * 48);
    Sound::release(sound);
}

namespace {

// Frame n of the capture endpoint: n on the first channel, -n on the second.
void Counter(uint8_t* data, uint32_t frames, uint64_t first, const HostWaveFormat* f) {
    for (uint32_t i = 0; i < frames; i++) {
        // Each value is the frame's own number, so a test can tell which frame it got, and the
        // sign tells the channel. Averaging the two channels would give 0.
        int16_t v[2] = {(int16_t)(first + i), (int16_t)-(int16_t)(first + i)};
        memcpy(data + (size_t)i * f->blockAlign, v, 4);
    }
}

}  // namespace

TEST_F(WavrWasapi, MonoRecordingTakesTheFirstChannelOfAStereoEndpoint) {
    HostWasapiSetSignal(Counter);
    Create();
    ASSERT_EQ(sys->setSoftwareFormat(48000, FORMAT_PCMFLOAT, 0, 0), 0);
    ASSERT_EQ(System::setDSPBufferSize(sys, 480, 4), 0);
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    // Recording needs a sound to describe the wanted format, so null is refused before the real
    // start below.
    EXPECT_EQ(D().recordStart(State(), nullptr, false), ERR_INVALID_PARAM);
    SoundI target;
    target.channels = 1;
    target.format = FORMAT_PCM16;
    target.defaultFrequency = 48000.0f;
    ASSERT_EQ(D().recordStart(State(), &target, true), 0);
    // The target is mono, yet the endpoint is opened with its own two channels; the output picks
    // the first one out itself.
    EXPECT_EQ(HostWasapiLastInitialize().format.channels, 2);
    EXPECT_EQ(HostTimerLastPeriod(), 10u) << "the device period";
    EXPECT_EQ(sys->output->recordBufferLength, 1920u);
    unsigned position = 0;
    for (int i = 1; i <= 5; i++) {
        Advance(10);
        ASSERT_EQ(D().recordGetPosition(State(), &position), 0);
        // The position counts frames and wraps at the ring's 1920: the five ticks give 480, 960,
        // 1440, 0 and 480.
        EXPECT_EQ(position, (unsigned)(i * 480) % 1920u);
    }
    std::vector<std::string> tasks = HostTimerTasks();
    EXPECT_NE(std::find(tasks.begin(), tasks.end(), "Pro Audio"), tasks.end());
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // Frames 1920..2399 wrapped onto the ring's start.
    ASSERT_EQ(D().recordLock(State(), 1900 * 2, 40 * 2, &p1, &p2, &l1, &l2), 0);
    // Offsets and lengths are in bytes. The lock starts at 3800 of 3840, so its 80 bytes split
    // into 40 up to the end and 40 from the start, 20 frames each.
    ASSERT_EQ(l1, 40u);
    ASSERT_EQ(l2, 40u);
    const int16_t* a = static_cast<const int16_t*>(p1);
    const int16_t* b = static_cast<const int16_t*>(p2);
    EXPECT_EQ(a[0], 1900);
    EXPECT_EQ(a[19], 1919);
    // The ring's start holds frame 1920, not 0, because the fifth tick has written over the first
    // lap. The positive sign shows it came from the first channel.
    EXPECT_EQ(b[0], 1920);
    EXPECT_EQ(b[19], 1939);
    // 3840 is the first byte past the ring: an offset there is refused rather than wrapped to 0.
    EXPECT_EQ(D().recordLock(State(), 1920 * 2, 2, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
    // Stopped here because the target lives on this test's stack and is gone by the time TearDown
    // releases the system.
    EXPECT_EQ(D().recordStop(State()), 0);
}
