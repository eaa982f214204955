// The waveform-audio output over the in-memory waveform devices: formats, opening errors,
// the looping play buffer the mixer fills, and the record ring.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Host/Audio/HostWave.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// In microseconds: the tests step it by 10000 for a 10 ms block. It is atomic because the mixer
// thread reads the device's position while a test moves the clock.
std::atomic<uint64_t> g_now{0};
uint64_t ManualClock() { return g_now.load(); }

const uint8_t kFloatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// Waits for a state another thread brings about; false after five seconds.
template <class F>
bool WaitFor(F done) {
    for (int i = 0; i < 5000; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class WavrWinMM : public ::testing::Test {
protected:
    // The clock stands still from here until a test moves g_now, so the devices play and record
    // only as far as the test lets them.
    void SetUp() override {
        HostWaveReset();
        HostWaveSetDevices({"Speakers (Test Audio)"}, {"Microphone (Test Audio)"});
        HostWaveSetClock(ManualClock);
        g_now = 1000000;
    }
    void TearDown() override {
        // The system goes before the host's reset, as it may still be using the devices. Tests
        // that release it themselves set sys to null, so it is not released twice.
        if (sys) System::release(sys);
        HostWaveReset();
    }
    // A system on the waveform output, not yet initialised.
    void Create() {
        ASSERT_EQ(System_Create(&sys), 0);
        ASSERT_EQ(System::setOutput(sys, OUTPUTTYPE_WINMM), 0);
        ASSERT_EQ(sys->output->description.name, std::string("WAVR WinMM Output"));
    }
    OutputState* State() { return &sys->output->state; }
    const OutputDescription& D() { return sys->output->description; }

    HSystem sys = nullptr;
};

}  // namespace

TEST_F(WavrWinMM, OpenFormatsAndDriverCaps) {
    struct Case {
        int speakerMode;
        int format;
        uint16_t tag, channels, bits, blockAlign;
        const uint8_t* guid;
    };
    const Case cases[] = {
        {SPEAKERMODE_STEREO, FORMAT_PCM16, 1, 2, 16, 4, nullptr},
        {SPEAKERMODE_STEREO, FORMAT_PCM8, 1, 2, 8, 2, nullptr},
        {SPEAKERMODE_5POINT1, FORMAT_PCM16, 0xFFFE, 6, 16, 12, kPcmGuid},
        {SPEAKERMODE_STEREO, FORMAT_PCM24, 0xFFFE, 2, 24, 6, kPcmGuid},
        {SPEAKERMODE_STEREO, FORMAT_PCMFLOAT, 0xFFFE, 2, 32, 8, kFloatGuid},
    };
    // In this table plain tag 1 goes with stereo at 8 or 16 bits, while six channels, 24 bits or
    // float need the extensible form. Block align is channels times bytes per sample: six channels
    // of 16 bits give 12, so 44100 frames make 529200 bytes a second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 100 + c.channels);
        Create();
        ASSERT_EQ(sys->setSoftwareFormat(44100, c.format, 0, 0), 0);
        ASSERT_EQ(System::setSpeakerMode(sys, c.speakerMode), 0);
        ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
        HostWaveFormat f = HostWaveLastFormat();
        EXPECT_EQ(f.tag, c.tag);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.blockAlign, c.blockAlign);
        EXPECT_EQ(f.bytesPerSecond, 44100u * c.blockAlign);
        EXPECT_EQ(f.extraSize, c.guid ? 22 : 0);
        if (c.guid) {
            EXPECT_EQ(f.validBits, c.bits);
            EXPECT_EQ(memcmp(f.subFormat, c.guid, 16), 0);
        }
        System::release(sys);
        sys = nullptr;
    }
    // A device that takes only plain stereo 8- and 16-bit PCM.
    HostWaveSetFormatFilter([](const HostWaveFormat* f) { return f->tag == 1 && f->channels == 2; });
    Create();
    unsigned caps = 0;
    ASSERT_EQ(D().getDriverCaps(State(), 0, &caps), 0);
    // The filter refuses every extensible format, which leaves two of the six bits that 0xFC shows
    // without a filter.
    EXPECT_EQ(caps, 0x8u | 0x10u);
    HostWaveSetFormatFilter(nullptr);
    ASSERT_EQ(D().getDriverCaps(State(), 0, &caps), 0);
    EXPECT_EQ(caps, 0xFCu);
    int count = 0;
    ASSERT_EQ(D().getNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 1);
    char name[8];
    // The filler shows a write past the capacity: after four characters name[4] must still be x.
    // No terminator is expected in that case, so the string is built from a length.
    memset(name, 'x', sizeof name);
    ASSERT_EQ(D().getDriverName(State(), 0, name, 4), 0);
    EXPECT_EQ(std::string(name, 4), "Spea") << "at most capacity characters";
    EXPECT_EQ(name[4], 'x');
    ASSERT_EQ(D().recordGetDriverInfo(State(), 0, name, 5, nullptr), 0);
    EXPECT_STREQ(name, "Micr");
    EXPECT_EQ(D().recordGetNumDrivers(State(), nullptr), ERR_INVALID_PARAM);
}

TEST_F(WavrWinMM, DeviceFailuresBecomeResults) {
    struct Case {
        const char* call;
        int code;
        int result;
    };
    const Case cases[] = {
        {"waveOutOpen", HOST_MM_BADFORMAT, ERR_FORMAT},
        {"waveOutOpen", HOST_MM_ALLOCATED, ERR_OUTPUT_ALLOCATED},
        {"waveOutOpen", HOST_MM_NODRIVER, ERR_OUTPUT_INIT},
        {"waveOutPrepareHeader", HOST_MM_ERROR, ERR_OUTPUT_BUFFER},
        {"waveOutWrite", HOST_MM_ERROR, ERR_OUTPUT_DRIVER_CALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Create();
        // Armed after Create so that it is init that meets the failure, since init opens the
        // device, prepares its headers and queues them.
        HostWaveFailNext(c.call, c.code);
        EXPECT_EQ(System::init(sys, 4, 0, nullptr), c.result);
        System::release(sys);
        sys = nullptr;
    }
    // No device at all.
    HostWaveSetDevices({}, {});
    Create();
    EXPECT_EQ(System::init(sys, 4, 0, nullptr), ERR_OUTPUT_INIT);
}

TEST_F(WavrWinMM, LockSplitsAtTheEndOfTheLoop) {
    Create();
    ASSERT_EQ(System::setDSPBufferSize(sys, 1024, 4), 0);
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    // Frames per block, blocks, and bytes per stereo 16-bit frame: 16384 bytes.
    const unsigned ring = 1024 * 4 * 4;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // Offset 12288 plus 8192 bytes runs 4096 past the end, so the rest comes from the start of the
    // ring; the pointer difference of 12288 ties p2 to the ring's first byte.
    ASSERT_EQ(D().lock(State(), ring * 3 / 4, ring / 2, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(l1, ring / 4);
    EXPECT_EQ(l2, ring / 4);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), (ptrdiff_t)(ring * 3 / 4));
    // An offset beyond the ring, here 16392, is taken and not refused. The 16 bytes fit in one
    // piece, so the second pointer and length left from the call above must be cleared.
    ASSERT_EQ(D().lock(State(), ring + 8, 16, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(l1, 16u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
}

// A ramp played through the system reaches the device sample for sample, one ring late, and
// the device's play position follows the clock.
TEST_F(WavrWinMM, TheDevicePlaysTheMixAsTheClockAdvances) {
    Create();
    ASSERT_EQ(System::setDSPBufferSize(sys, 480, 4), 0);
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    std::vector<int16_t> pcm(48000);
    // The ramp repeats every 400 samples and a block has 480, so neighbouring blocks start 80
    // samples apart in it and swapping them shows.
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)((int)(i % 400) * 64 - 12800);
    HSound sound = PlayLeft(sys, pcm);
    // A fatal failure inside PlayLeft would end only that helper, so the test stops here itself.
    ASSERT_FALSE(HasFailure());
    // Twenty blocks of 10 ms, each mixed before the clock moves on.
    for (int block = 1; block <= 20; block++) {
        g_now += 10000;
        // Waiting for the mixer before the next step keeps the clock from running ahead of it,
        // which would let the device play ring data not yet refilled.
        ASSERT_TRUE(WaitFor([&] { return sys->mixedSamples >= 480u * block; }))
            << block;
        // The position counts on past the ring's 1920 frames: after block 20 it is 9600.
        ASSERT_TRUE(WaitFor([&] {
            unsigned position = 0;
            return D().getPosition(State(), &position) == OK && position == 480u * block;
        }));
    }
    HostWaveService();
    std::vector<uint8_t> played = HostWaveOutTakePlayed();
    ASSERT_EQ(played.size(), 20u * 480 * 4);
    const size_t latency = 4 * 480;  // the first pass over the ring plays what was there before
    for (size_t i = 0; i < latency; i++) ASSERT_EQ(played[i * 4] | played[i * 4 + 1], 0) << i;
    // Panned hard left: the ramp on the left (after the mixer's 64-frame fade-in), silence on
    // the right, in order.
    for (size_t i = latency; i < played.size() / 4; i++) {
        int16_t left = (int16_t)(played[i * 4] | played[i * 4 + 1] << 8);
        int16_t right = (int16_t)(played[i * 4 + 2] | played[i * 4 + 3] << 8);
        // During the fade-in only an upper bound on the level is checked; after it each sample
        // must match within 2.
        if (i >= latency + 64) ASSERT_NEAR(left, pcm[i - latency], 2) << i;
        else ASSERT_LE(std::abs(left), std::abs(pcm[i - latency])) << i;
        ASSERT_EQ(right, 0) << i;
    }
    Sound::release(sound);
}

namespace {

// The recorded signal: frame n holds n in every channel.
void Counter(uint8_t* data, uint32_t bytes, uint64_t first, const HostWaveFormat* f) {
    for (uint32_t i = 0; i < bytes / f->blockAlign; i++)
        for (int c = 0; c < f->channels; c++) {
            int16_t v = (int16_t)(first + i);
            memcpy(data + i * f->blockAlign + c * 2, &v, 2);
        }
}

}  // namespace

TEST_F(WavrWinMM, RecordRingOfHundredBlocks) {
    HostWaveInSetSignal(Counter);
    Create();
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    EXPECT_EQ(D().recordStart(State(), nullptr, false), ERR_INVALID_PARAM);
    unsigned position = 0;
    EXPECT_EQ(D().recordGetPosition(State(), &position), ERR_INTERNAL) << "no format yet";
    SoundI target;
    target.channels = 2;
    target.format = FORMAT_PCM16;
    target.defaultFrequency = 48000.0f;
    ASSERT_EQ(D().recordStart(State(), &target, true), 0);
    HostWaveFormat f = HostWaveLastFormat();
    EXPECT_EQ(f.tag, 0xFFFE) << "recording always asks for the extensible form";
    EXPECT_EQ(f.extraSize, 22);
    // Half a second at 48000 Hz, in frames: 100 blocks of 240, or 96000 bytes.
    EXPECT_EQ(sys->output->recordBufferLength, 24000u);
    std::vector<std::string> log = HostWaveCallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "waveInAddBuffer"), 99) << "block 99 stays out";
    // A 960-byte block (240 frames) every 5 ms; after 150 blocks the ring wrapped once and the
    // record thread has handed every block back.
    for (int i = 1; i <= 150; i++) {
        g_now += 5000;
        HostWaveService();
        // The position is the frame within the ring: 0 again after block 100 and 12000 after block
        // 150. Waiting for it before the next step lets the record thread deal with one block at a
        // time.
        ASSERT_TRUE(WaitFor([&] { return D().recordGetPosition(State(), &position) == OK && position == i % 100 * 240u; }))
            << i;
    }
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // Blocks 100..149 were recorded into ring blocks 0..49.
    ASSERT_EQ(D().recordLock(State(), 10 * 960, 960, &p1, &p2, &l1, &l2), 0);
    ASSERT_EQ(l1, 960u);
    int16_t first = 0;
    memcpy(&first, p1, 2);
    // Ring block 10 first held block 10, starting at frame 2400, and was then overwritten by block
    // 110, which starts at 26400.
    EXPECT_EQ(first, 110 * 240);
    ASSERT_EQ(D().recordLock(State(), 99 * 960, 2 * 960, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(l1, 960u);
    EXPECT_EQ(l2, 960u);
    // The ring is 96000 bytes, so this offset is the first one outside it. Unlike the play lock,
    // the record lock refuses it, and still clears all four results.
    EXPECT_EQ(D().recordLock(State(), 24000 * 4, 4, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l1 | l2, 0u);
    EXPECT_EQ(D().recordStop(State()), 0);
    // The mixer thread keeps asking for the play position; of the input's calls the close
    // comes last.
    std::vector<std::string> input;
    for (const std::string& call : HostWaveCallLog())
        if (call.rfind("waveIn", 0) == 0) input.push_back(call);
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(input.back(), "waveInClose");
}

TEST_F(WavrWinMM, RecordOpenFailures) {
    struct Case {
        const char* call;
        int code;
        int result;
    };
    const Case cases[] = {
        {"waveInOpen", HOST_MM_ALLOCATED, ERR_OUTPUT_ALLOCATED},
        {"waveInOpen", HOST_MM_BADFORMAT, ERR_OUTPUT_FORMAT},
        {"waveInOpen", HOST_MM_NODRIVER, ERR_OUTPUT_BUFFER},
        {"waveInAddBuffer", HOST_MM_ERROR, ERR_OUTPUT_BUFFER},
        {"waveInStart", HOST_MM_ERROR, ERR_RECORD},
    };
    // One system serves every case, so a failed start that left the input open would upset the
    // next one.
    Create();
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    SoundI target;
    target.channels = 1;
    target.format = FORMAT_PCM16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The last two cases fail after the device has opened, so recordStart has to undo the
        // opening itself.
        HostWaveFailNext(c.call, c.code);
        EXPECT_EQ(D().recordStart(State(), &target, false), c.result);
    }
    // Nothing stayed open: a last start and stop succeed.
    ASSERT_EQ(D().recordStart(State(), &target, false), 0);
    EXPECT_EQ(D().recordStop(State()), 0);
}
