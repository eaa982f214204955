// The ASIO output over the stand-in driver: the registered driver list, loading by name,
// the buffer switch that converts the mix into each channel's sample type, and recording.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "Host/Asio/HostAsio.h"
#include "Host/Com/HostCom.h"
#include "Host/Registry/HostReg.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

std::atomic<uint64_t> g_now{0};
uint64_t ManualClock() { return g_now.load(); }

const char16_t kAlpha[] = u"{11111111-2222-3333-4444-555555555501}";
const char16_t kPlain[] = u"{11111111-2222-3333-4444-555555555502}";
const char16_t kLong[] = u"{11111111-2222-3333-4444-555555555503}";
const char16_t kGhost[] = u"{11111111-2222-3333-4444-555555555504}";

void SetText(HKEY key, const char16_t* name, const std::u16string& value) {
    ASSERT_EQ(HostRegSetValue(key, name, REG_SZ, value.c_str(), (u32)(value.size() + 1) * 2), 0u);
}

// A driver key under "software\asio" and its class's server file.
void Register(const char16_t* subkey, const char16_t* clsid, const char16_t* description, bool serverExists) {
    HKEY k = nullptr;
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, (std::u16string(u"SOFTWARE\\ASIO\\") + subkey).c_str(), KEY_ALL_ACCESS, &k),
              0u);
    SetText(k, u"CLSID", clsid);
    if (description) SetText(k, u"Description", description);
    HostRegCloseKey(k);
    // The class key is stored in upper case; the list compares without regard to case.
    std::u16string upper = clsid;
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, (u"Software\\Classes\\CLSID\\" + upper + u"\\InprocServer32").c_str(),
                               KEY_ALL_ACCESS, &k),
              0u);
    std::string path = TempPath("asio_driver.dll");
    if (serverExists) WriteFile(path, {1});
    std::u16string wide(path.begin(), path.end());
    if (!serverExists) wide += u".missing";
    SetText(k, u"", wide);
    HostRegCloseKey(k);
    uint8_t id[16];
    ASSERT_TRUE(HostComClsidFromString(clsid, id));
    HostComRegisterClass(id, HostAsioCreateDriver);
}

class WavrAsio : public ::testing::Test {
protected:
    void SetUp() override {
        HostAsioReset();
        HostAsioSetClock(ManualClock);
        g_now = 1000000;
        Register(u"Alpha", kAlpha, u"Alpha Card", true);
        Register(u"Plain Driver", kPlain, nullptr, true);
        Register(u"Long", kLong, u"A driver whose name is longer than thirty-two", true);
        Register(u"Ghost", kGhost, u"Ghost Card", false);
    }
    void TearDown() override {
        if (sys) System::release(sys);
        HostAsioReset();
        EXPECT_EQ(HostAsioLiveDrivers(), 0);
        EXPECT_EQ(HostComInitCount(), 0);
    }
    void Create() {
        ASSERT_EQ(System_Create(&sys), 0);
        ASSERT_EQ(System::setOutput(sys, OUTPUTTYPE_ASIO), 0);
    }
    OutputState* State() { return &sys->output->state; }
    const OutputDescription& D() { return sys->output->description; }
    // Runs the buffer switches of `halves` more halves of 240 frames at 48000 Hz.
    void Advance(int halves) {
        int target = HostAsioSwitches() + halves;
        g_now += 5000u * (unsigned)halves;
        HostAsioService();
        ASSERT_EQ(HostAsioSwitches(), target);
    }

    HSystem sys = nullptr;
};

}  // namespace

TEST_F(WavrAsio, RegisteredDriversAndTheirNames) {
    Create();
    int count = 0;
    ASSERT_EQ(D().getNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 3) << "a class without its server file is left out";
    char name[64];
    const char* names[] = {"Alpha Card", "Plain Driver", "A driver whose name is longer than thirty-two"};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(D().getDriverName(State(), i, name, sizeof name), 0);
        EXPECT_STREQ(name, names[i]);
    }
    ASSERT_EQ(D().getDriverName(State(), 0, name, 6), 0);
    EXPECT_STREQ(name, "Al...") << "cut to capacity - 4 and three full stops";
    EXPECT_EQ(D().getDriverCaps(State(), 0, nullptr), 0);
    ASSERT_EQ(D().recordGetNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(D().recordGetDriverInfo(State(), 1, name, sizeof name, nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(D().recordGetDriverInfo(State(), 0, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "Alpha Card");
}

TEST_F(WavrAsio, InitFailures) {
    struct Case {
        int driver;
        const char* refusal;
        bool failCreate;
        int result;
    };
    const Case cases[] = {
        {2, nullptr, false, ERR_OUTPUT_INIT},  // its 32-character name never matches itself
        {0, "Sample clock lost", false, ERR_OUTPUT_INIT},
        {0, nullptr, true, ERR_OUTPUT_BUFFER},
        {-1, nullptr, false, OK},  // driver 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        HostAsioConfig config;
        config.outputTypes = {18, 18};
        if (c.refusal) config.refusal = c.refusal;
        config.failCreateBuffers = c.failCreate;
        HostAsioConfigure(config);
        Create();
        sys->driver = c.driver;
        EXPECT_EQ(System::init(sys, 4, 0, nullptr), c.result);
        if (c.result == OK) {
            EXPECT_EQ(sys->asioChannelNameCount, 2);
            EXPECT_STREQ(sys->asioChannelNames[1], "Out 2");
            EXPECT_EQ(HostAsioLiveDrivers(), 1);
        }
        System::release(sys);
        sys = nullptr;
        EXPECT_EQ(HostAsioLiveDrivers(), 0);
    }
}

// A stereo sound (left 0.25, right -0.5) mixed in 7.1 reaches each output channel through the
// channel map, in that channel's sample type.
TEST_F(WavrAsio, EveryOutputGetsItsMappedChannelInItsSampleType) {
    HostAsioConfig config;
    config.outputTypes = {16, 18, 2, 19, 20, 17, 8, 16, 18, 18};
    config.bufferPreferred = 240;
    HostAsioConfigure(config);
    Create();
    ASSERT_EQ(System::setSpeakerMode(sys, SPEAKERMODE_7POINT1), 0);
    const int map[8] = {0, 1, 0, 1, 0, 8, 1, 12};
    for (int k = 0; k < 8; k++) sys->advanced.speakerMap[k] = map[k];
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    EXPECT_EQ(sys->softwareFormat, FORMAT_PCMFLOAT);
    EXPECT_EQ(sys->outputRate, 48000);
    std::vector<int16_t> pcm(2 * 48000);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        pcm[i] = 8192;
        pcm[i + 1] = -16384;
    }
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 2, 48000);
    HSound sound = nullptr;
    ASSERT_EQ(System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D, &ex, &sound),
              0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(sys, -1, sound, false, &ch), 0);
    ASSERT_NO_FATAL_FAILURE(Advance(4));
    EXPECT_GE(HostAsioOutputReadyCalls(), 4);
    // The last half, well after the start's fade-in.
    auto last = [](int channel, size_t bytes) {
        std::vector<uint8_t> v = HostAsioTakePlayed(channel);
        EXPECT_EQ(v.size(), 4 * 240 * bytes) << channel;
        return std::vector<uint8_t>(v.end() - (std::ptrdiff_t)bytes, v.end());
    };
    auto asI32 = [](const std::vector<uint8_t>& b) {
        int32_t v;
        memcpy(&v, b.data(), 4);
        return v;
    };
    std::vector<uint8_t> b = last(0, 2);
    EXPECT_EQ((int16_t)(b[0] | b[1] << 8), 8192);
    EXPECT_NEAR(asI32(last(1, 4)), -0.5 * 2147483648.0, 256);
    EXPECT_NEAR(asI32(last(2, 4)), 0.25 * 2147483648.0, 256) << "written little-endian all the same";
    float f;
    b = last(3, 4);
    memcpy(&f, b.data(), 4);
    EXPECT_FLOAT_EQ(f, -0.5f);
    double d;
    b = last(4, 8);
    memcpy(&d, b.data(), 8);
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_EQ(last(5, 3), std::vector<uint8_t>(3, 0)) << "mapped to 8: silent";
    EXPECT_EQ(last(6, 4), std::vector<uint8_t>(4, 0)) << "a type without a conversion is zero-filled";
    EXPECT_EQ(last(7, 2), std::vector<uint8_t>(2, 0)) << "a map entry past the mixer's channels is silent";
    EXPECT_EQ(last(8, 4), std::vector<uint8_t>(4, 0)) << "channels past the mixer's count are silent";
    Sound::release(sound);
}

namespace {

// Input frame n of channel c holds n + 1000 c.
void Counter(void* half, long frames, int channel, int32_t type, int64_t first) {
    int16_t* p = static_cast<int16_t*>(half);
    for (long i = 0; i < frames; i++) p[i] = (int16_t)(first + i + 1000 * channel);
}

}  // namespace

TEST_F(WavrAsio, RecordingFillsATwoHalfRing) {
    HostAsioConfig config;
    config.inputTypes = {16, 16, 16};
    config.outputTypes = {19, 19};
    config.bufferPreferred = 240;
    HostAsioConfigure(config);
    HostAsioSetSignal(Counter);
    Create();
    ASSERT_EQ(System::init(sys, 4, 0, nullptr), 0);
    Output* o = sys->output;
    // The record sound: 16-bit, while the driver's ring holds floats; long enough not to end.
    CreateSoundExInfo ex = RawInfo(48000 * 4, 2, 48000);
    HSound sound = nullptr;
    ASSERT_EQ(System::createSound(sys, nullptr, MODE_OPENUSER | MODE_SOFTWARE | MODE_2D, &ex, &sound), 0);
    SoundI& target = *sound;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0, position = 0;
    EXPECT_EQ(D().recordLock(State(), 0, 4, &p1, &p2, &l1, &l2), ERR_INTERNAL) << "no record sound";
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        ASSERT_EQ(D().recordStart(State(), &target, loop), 0);
        EXPECT_EQ(o->recordBufferLength, 480u);
        o->recordSound = &target;
        o->recordPosition = o->recordDevicePosition = 0;
        o->recording = true;
        ASSERT_NO_FATAL_FAILURE(Advance(1));
        ASSERT_EQ(D().recordGetPosition(State(), &position), 0);
        EXPECT_EQ(position, 240u);
        int64_t firstFrame = (int64_t)(HostAsioSwitches() - 1) * 240;
        // Input 2 lies beyond the sound's two channels and is not taken.
        ASSERT_EQ(D().recordLock(State(), 0, 240 * 8, &p1, &p2, &l1, &l2), 0);
        const float* frames = static_cast<const float*>(p1);
        EXPECT_FLOAT_EQ(frames[2 * 7], (float)(firstFrame + 7) / 32768.0f);
        EXPECT_FLOAT_EQ(frames[2 * 7 + 1], (float)(firstFrame + 7 + 1000) / 32768.0f);
        // The mix that followed the switch copied the half into the sound, converted.
        void *s1 = nullptr, *s2 = nullptr;
        unsigned sl1 = 0, sl2 = 0;
        ASSERT_EQ(target.lock(0, 240 * 4, &s1, &s2, &sl1, &sl2), 0);
        ASSERT_EQ(sl1, 240u * 4);
        EXPECT_EQ(static_cast<int16_t*>(s1)[2 * 7], (int16_t)(firstFrame + 7)) << loop;
        EXPECT_EQ(static_cast<int16_t*>(s1)[2 * 239 + 1], (int16_t)(firstFrame + 239 + 1000));
        target.unlock(s1, s2, sl1, sl2);
        ASSERT_NO_FATAL_FAILURE(Advance(1));
        EXPECT_EQ(o->recording, loop) << "without the loop flag recording stops after the ring";
        // Either way the ring's second half reached the sound.
        ASSERT_EQ(target.lock(240 * 4, 240 * 4, &s1, &s2, &sl1, &sl2), 0);
        EXPECT_EQ(static_cast<int16_t*>(s1)[2 * 239], (int16_t)(firstFrame + 240 + 239)) << loop;
        target.unlock(s1, s2, sl1, sl2);
        ASSERT_NO_FATAL_FAILURE(Advance(1));
        ASSERT_EQ(D().recordGetPosition(State(), &position), 0);
        EXPECT_EQ(position, loop ? 240u : 0u);
        EXPECT_EQ(D().recordLock(State(), 480 * 8, 4, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
        ASSERT_EQ(D().recordLock(State(), 479 * 8, 16, &p1, &p2, &l1, &l2), 0);
        EXPECT_EQ(l1, 8u);
        EXPECT_EQ(l2, 8u);
        o->recording = false;
        o->recordSound = nullptr;
        ASSERT_EQ(D().recordStop(State()), 0);
    }
    Sound::release(sound);
}
