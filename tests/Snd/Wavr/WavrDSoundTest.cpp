// The DirectSound output over the DirectSound stand-in: drivers and their capabilities, the
// EAX probes, the mix buffer the mixer fills, hardware samples and voices, the system and
// voice reverb through property sets, and recording from a capture buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Host/DSound/HostDSound.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrOutputDSound.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrPools.h"
#include "Snd/Wavr/WavrSystem.h"
#include "Support/TestFiles.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

std::atomic<uint64_t> g_now{0};
uint64_t ManualClock() { return g_now.load(); }

template <class F>
bool WaitFor(F done) {
    for (int i = 0; i < 5000; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

HostDs::Guid G(const char* text) { return HostDs::Guid::Parse(text); }

const char* kEax4Sets[] = {"{1D4870AD-0DEF-43C0-A40C-523632296342}", "{C4D79F1E-F1AC-436B-A81D-A738E7045469}",
                           "{08C00E96-74BE-4491-93AA-E8AD35A49117}", "{1D433B88-F0F6-4637-919F-60E7E06B5EDD}",
                           "{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}", "{1B86B823-22DF-4EAE-8B3C-1278CE544227}"};
const char* kEax3Listener = "{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}";
const char* kEax3Buffer = "{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}";
const char* kEax2Listener = "{0306A6A8-B224-11D2-99E5-0000E8D8C722}";

bool Logged(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class WavrDSound : public ::testing::Test {
protected:
    void SetUp() override {
        config.drivers = {
            {G("{11111111-2222-3333-4444-555555555555}"), "Primary Sound Driver", "a.sys", 0, 0, 0, false, ""},
            {G("{22222222-2222-3333-4444-555555555555}"), "Stand-in Surround Card", "b.sys", 0, 0, 0, false, ""}};
        config.captureDrivers = {
            {G("{33333333-2222-3333-4444-555555555555}"), "Stand-in Microphone", "c.sys", 0, 0, 0, false, ""}};
        config.hardware2d = 16;
        config.hardware3d = 8;
        g_now = 1000;
    }
    void TearDown() override {
        if (sys) System::release(sys);
        HostDs::Test::SetClock(nullptr);
    }
    void Create() {
        HostDs::Test::Reset(config);
        HostDs::Test::SetClock(ManualClock);
        ASSERT_EQ(System_Create(&sys), 0);
        ASSERT_EQ(System::setOutput(sys, OUTPUTTYPE_DSOUND), 0);
        ASSERT_STREQ(sys->output->description.name, "WAVR DirectSound Output");
    }
    void Init(unsigned flags = 0) {
        Create();
        ASSERT_EQ(System::init(sys, 16, flags, nullptr), 0);
    }
    void Release() {
        System::release(sys);
        sys = nullptr;
    }
    OutputState* State() { return &sys->output->state; }
    const OutputDescription& D() { return sys->output->description; }
    DSound* Data() { return DsData(State()); }

    HostDs::Test::Config config;
    HSystem sys = nullptr;
};

}  // namespace

TEST_F(WavrDSound, DriversAndTheirCapabilities) {
    struct Case {
        uint32_t hardware2d, hardware3d;
        bool emulated;
        unsigned caps;
        int minRate, maxRate, hw2D, hw3D;
    };
    const Case cases[] = {
        {0, 0, false, 0x0, 100, 200000, 32, 0},     // no mixing buffers reported: 32 all the same
        {16, 8, false, 0x1, 100, 100000, 16, 8},    // the driver's own rate limits with 3-D hardware
        {16, 256, false, 0x0, 100, 200000, 16, 0},  // more than 200 3-D buffers is not believed
        {16, 8, true, 0x2, 100, 200000, 16, 0},     // an emulated driver has no 3-D hardware
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware3d * 10 + c.emulated);
        config.hardware2d = c.hardware2d;
        config.hardware3d = c.hardware3d;
        config.emulated = c.emulated;
        config.speakerConfig = 6;
        Create();
        unsigned caps = 0;
        int lo = 0, hi = 0, mode = SPEAKERMODE_STEREO, h2 = 0, h3 = 0, total = 0;
        ASSERT_EQ(D().getDriverCapsEx2(State(), 1, &caps, &lo, &hi, &mode, &h2, &h3, &total), 0);
        EXPECT_EQ(caps, c.caps);
        EXPECT_EQ(lo, c.minRate);
        EXPECT_EQ(hi, c.maxRate);
        EXPECT_EQ(h2, c.hw2D);
        EXPECT_EQ(h3, c.hw3D);
        EXPECT_EQ(total, c.hw2D + c.hw3D);
        EXPECT_EQ(mode, SPEAKERMODE_5POINT1);
        EXPECT_EQ(HostDs::Test::LiveBuffers(), 0u) << "the query releases what it made";
        Release();
    }
    // Names: at most capacity - 1 characters; bad indices; version 9 with d3d9.dll present.
    config.hardware2d = 16;
    config.hardware3d = 8;
    config.emulated = false;
    std::string folder = TempPath("dsound_system");
    std::filesystem::create_directories(folder);
    TestWriteFile(folder + "/d3d9.dll", "MZ");
    config.systemDirectory = folder;
    Create();
    int count = 0;
    ASSERT_EQ(D().getNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 2);
    char name[8];
    uint8_t guid[16] = {};
    ASSERT_EQ(D().getDriverInfo(State(), 1, name, sizeof name, guid), 0);
    EXPECT_STREQ(name, "Stand-i");
    EXPECT_EQ(memcmp(guid, config.drivers[1].guid.b, 16), 0);
    EXPECT_EQ(D().getDriverInfo(State(), 2, name, sizeof name, guid), ERR_INVALID_PARAM);
    EXPECT_EQ(D().getNumDrivers(State(), nullptr), ERR_INVALID_PARAM);
    unsigned caps = 0;
    ASSERT_EQ(D().getDriverCapsEx2(State(), 0, &caps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(caps, 0x1u | 0xFCu);
}

// EAX 4 is tried first, then EAX 3, then EAX 2; a probe that fails is closed before the next.
TEST_F(WavrDSound, EaxProbeOrder) {
    struct Case {
        std::vector<const char*> sets;
        std::vector<std::pair<const char*, uint32_t>> unsupported;
        unsigned capsBit;
        int variant;
        uint32_t mask;
    };
    std::vector<const char*> all4(std::begin(kEax4Sets), std::end(kEax4Sets));
    std::vector<const char*> eax3{kEax3Listener, kEax3Buffer};
    std::vector<const char*> both = all4;
    both.insert(both.end(), eax3.begin(), eax3.end());
    const Case cases[] = {
        {both, {}, 0x400, DSEAX_4, 0},
        {eax3, {}, 0x200, DSEAX_3, (1u << 26) - 1},
        // An EAX 4 set missing one slot falls to EAX 3.
        {both, {{"{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}", 0x10001}}, 0x200, DSEAX_3, (1u << 26) - 1},
        // EAX 2 listener properties 0, 1 and 11 but not 12: the probe stops at 12.
        {{kEax2Listener}, {{kEax2Listener, 12}}, 0x100, DSEAX_2, (1u << 0) | (1u << 1) | (1u << 11)},
        {{}, {}, 0, DSEAX_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capsBit);
        config.propertySets.clear();
        for (const char* s : c.sets) config.propertySets.push_back(G(s));
        config.unsupportedProperties.clear();
        for (const auto& u : c.unsupported) config.unsupportedProperties.push_back({G(u.first), u.second});
        Create();
        unsigned caps = 0;
        ASSERT_EQ(D().getDriverCapsEx2(State(), 0, &caps, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(caps & 0x700, c.capsBit);
        ASSERT_EQ(System::init(sys, 16, 0, nullptr), 0);
        EXPECT_EQ(Data()->eax, c.variant);
        if (c.variant != DSEAX_4) { EXPECT_EQ(Data()->listenerMask, c.mask); }
        std::vector<std::string> log = HostDs::Test::TakeLog();
        // The reverb is silenced through the variant's own property.
        if (c.variant == DSEAX_4) {
            EXPECT_TRUE(Logged(log, "PropertySet {C4D79F1E-F1AC-436B-A81D-A738E7045469} 5 4 bytes"));
        }
        if (c.variant == DSEAX_3) {
            EXPECT_TRUE(Logged(log, std::string("PropertySet ") + kEax3Listener + " 5 4 bytes"));
        }
        if (c.variant == DSEAX_2) { EXPECT_FALSE(Logged(log, std::string("PropertySet ") + kEax2Listener + " 2")); }
        Release();
    }
}

TEST_F(WavrDSound, InitFailuresAndTheOlderInterface) {
    // Only the first DirectSound interface: the primary buffer is described in 20 bytes.
    config.missingEntries = {"DirectSoundCreate8"};
    Init();
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "DirectSoundCreate"));
    EXPECT_TRUE(Logged(log, "CreateSoundBuffer primary flags=0x11 size=20"));
    EXPECT_TRUE(Logged(log, "CreateSoundBuffer flags=0x100E4 bytes=98304 size=20")) << "and so is the mix buffer";
    EXPECT_EQ(Data()->version, 3);
    Release();
    config.missingEntries = {"DirectSoundCreate8", "DirectSoundCreate"};
    Create();
    EXPECT_EQ(System::init(sys, 16, 0, nullptr), ERR_OUTPUT_INIT);
    Release();
    config.missingEntries.clear();

    struct Case {
        const char* what;
        int result;
    };
    const Case cases[] = {{"level", ERR_OUTPUT_ALLOCATED},
                          {"primary", ERR_OUTPUT_BUFFER},
                          {"nodriver", ERR_OUTPUT_INIT},
                          {"absent", ERR_OUTPUT_INIT},
                          {"drivers", ERR_OUTPUT_INIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostDs::Test::Config saved = config;
        std::string what = c.what;
        if (what == "level") config.priorityLevel = false;
        if (what == "absent") config.absent = true;
        if (what == "drivers") config.drivers.clear();
        Create();
        if (what == "primary") HostDs::Test::FailNext("CreateSoundBuffer", HostDs::DSERR_OUTOFMEMORY);
        if (what == "nodriver") HostDs::Test::FailNext("DirectSoundCreate8", HostDs::DSERR_NODRIVER);
        EXPECT_EQ(System::init(sys, 16, 0, nullptr), c.result);
        Release();
        config = saved;
    }
}

// A 10 ms mixer buffer of 4 parts grows to 50 parts (half a second); the mixer fills it as
// the play cursor moves, and a lock across its end comes in two parts.
TEST_F(WavrDSound, TheMixBufferPlaysTheMix) {
    Create();
    ASSERT_EQ(sys->setSoftwareFormat(44100, FORMAT_PCM16, 0, 0), 0);
    ASSERT_EQ(System::setDSPBufferSize(sys, 441, 4), 0);
    ASSERT_EQ(System::init(sys, 16, 0, nullptr), 0);
    EXPECT_EQ(Data()->extraBuffers, 46);
    EXPECT_TRUE(Logged(HostDs::Test::TakeLog(), "CreateSoundBuffer flags=0x100E4 bytes=88200 size=36"))
        << "the mix buffer: direct, in hardware, with volume, frequency and pan";
    const unsigned ring = 88200;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    ASSERT_EQ(D().lock(State(), ring - 400, 1000, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(l1, 400u);
    EXPECT_EQ(l2, 600u);
    ASSERT_EQ(D().unlock(State(), p1, p2, l1, l2), 0);

    std::vector<int16_t> pcm(48000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)((int)(i % 400) * 64 - 12800);
    HostDs::Test::TakeMix();
    HSound sound = PlayLeft(sys, pcm);
    ASSERT_FALSE(HasFailure());
    for (int step = 1; step <= 60; step++) {
        g_now += 10;
        ASSERT_TRUE(WaitFor([&] { return sys->mixedSamples >= 441u * step; })) << step;
    }
    std::vector<int16_t> mix = HostDs::Test::TakeMix();
    ASSERT_EQ(mix.size(), 60u * 441 * 2);
    // The sound (48 kHz resampled to 44.1 kHz) reaches the device on the left, without gaps.
    size_t first = 0;
    while (first < mix.size() / 2 && mix[2 * first] == 0) first++;
    ASSERT_LT(first, 4u * 441 + 200) << "the mix arrives one mixer buffer late";
    // 48 kHz steps of 64 come out as steps of 64 or 128 that average 64 * 48000 / 44100.
    int64_t rise = 0, count = 0;
    for (size_t i = first + 100; i + 1 < mix.size() / 2; i++) {
        int step = mix[2 * i + 2] - mix[2 * i];
        ASSERT_TRUE((step >= -2 && step <= 130) || step < -20000) << i << " " << step;
        ASSERT_EQ(mix[2 * i + 1], 0) << i;
        if (step >= -2) rise += step, count++;
    }
    ASSERT_GT(count, 20000);
    EXPECT_NEAR((double)rise / (double)count, 64.0 * 48000 / 44100, 0.5);
    Sound::release(sound);
}

// Hardware samples get DirectSound buffers; voices play duplicates of them, and what they
// play reaches the device.
TEST_F(WavrDSound, HardwareSamplesAndVoices) {
    Init();
    int h2 = 0, h3 = 0, total = 0;
    ASSERT_EQ(System::getHardwareChannels(sys, &h2, &h3, &total), 0);
    EXPECT_EQ(h2, 16);
    EXPECT_EQ(h3, 8);
    std::vector<int16_t> pcm(4410);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(1000 + i);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    HSound sound = nullptr;
    ASSERT_EQ(
        System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_2D, &ex, &sound), 0);
    int inUse = 0, peak = 0;
    ASSERT_EQ(D().getSampleMemory(State(), &inUse, &peak, nullptr), 0);
    EXPECT_GE(inUse, 8820);
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "CreateSoundBuffer flags=0x500E0 bytes=8820 size=36")) << "deferred, with pan";
    HostDs::Test::TakeMix();
    HChannel channel = 0;
    ASSERT_EQ(System::playSound(sys, -1, sound, false, &channel), 0);
    log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "DuplicateSoundBuffer"));
    EXPECT_TRUE(Logged(log, "Play buffer looping=0"));
    EXPECT_TRUE(Logged(log, "SetVolume 0"));
    EXPECT_TRUE(Logged(log, "SetFrequency 44100"));
    ASSERT_EQ(Channel::setPan(channel, 1.0f), 0);
    ASSERT_EQ(Channel::setPan(channel, 0.0f), 0);
    EXPECT_TRUE(Logged(HostDs::Test::TakeLog(), "SetPan 10000")) << "2000 * log10(1 / 0.00001)";
    g_now += 50;
    std::vector<int16_t> mix = HostDs::Test::TakeMix();
    ASSERT_GE(mix.size(), 2u * 2000);
    // The stand-in mixes the mix buffer (silence) and the voice: the sample, in order.
    for (size_t i = 0; i < 2000; i++) {
        ASSERT_EQ(mix[2 * i], pcm[i]) << i;
        ASSERT_EQ(mix[2 * i + 1], pcm[i]) << i;
    }
    unsigned position = 0;
    ASSERT_EQ(Channel::getPosition(channel, &position, TIMEUNIT_PCM), 0);
    EXPECT_EQ(position, 2205u);
    Sound::release(sound);
    ASSERT_EQ(D().getSampleMemory(State(), &inUse, &peak, nullptr), 0);
    EXPECT_GE(peak, 8820 + inUse);

    // Formats: 24-bit stereo needs version 9 (the extensible form); compressed data is refused.
    struct Case {
        int format, channels;
        bool version9;
        int result;
        uint16_t tag;
    };
    const Case cases[] = {{FORMAT_PCM24, 2, false, ERR_FORMAT, 0},
                          {FORMAT_PCM24, 2, true, OK, 0xFFFE},
                          {FORMAT_PCM16, 2, true, OK, 1},
                          {FORMAT_MPEG, 2, true, ERR_NEEDS_SOFTWARE, 0},
                          {FORMAT_GCADPCM, 1, true, ERR_FORMAT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 10 + c.version9);
        Data()->version = c.version9 ? 9 : 8;
        CodecWaveFormat wf{};
        wf.format = c.format;
        wf.channels = c.channels;
        wf.frequency = 48000;
        wf.lengthPcm = 100;
        SoundI* sample = nullptr;
        EXPECT_EQ(D().createSample(State(), MODE_HARDWARE | MODE_2D, &wf, &sample), c.result);
        if (c.result != OK) continue;
        HostDs::WaveFormatExtensible f = HostDs::Test::LastFormat();
        EXPECT_EQ(f.format.formatTag, c.tag);
        EXPECT_EQ(f.format.samplesPerSec, 44100u) << "the buffer declares 44100 Hz";
        if (c.tag == 0xFFFE) {
            EXPECT_EQ(f.validBits, 24);
            EXPECT_EQ(f.channelMask, 0x3u);
        }
        sample->release(true);
    }
}

// 8-bit samples are unsigned in DirectSound's buffers.
TEST_F(WavrDSound, EightBitSamplesBecomeUnsigned) {
    Init();
    CodecWaveFormat wf{};
    wf.format = FORMAT_PCM8;
    wf.channels = 1;
    wf.frequency = 22050;
    wf.lengthPcm = 16;
    SoundI* sample = nullptr;
    ASSERT_EQ(D().createSample(State(), MODE_HARDWARE | MODE_2D, &wf, &sample), 0);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    ASSERT_EQ(sample->lock(0, 16, &p1, &p2, &l1, &l2), 0);
    static_cast<int8_t*>(p1)[0] = -128;
    static_cast<int8_t*>(p1)[1] = 0;
    static_cast<int8_t*>(p1)[2] = 127;
    ASSERT_EQ(sample->unlock(p1, p2, l1, l2), 0);
    ASSERT_EQ(sample->lock(0, 16, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[1], 128);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[2], 255);
    EXPECT_EQ(sample->lock(16, 4, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM) << "the first lock is still held";
    sample->release(true);
}

namespace {

// A 3-D hardware voice playing a short sample, for the reverb tests.
ChannelDSound* Play3D(HSystem sys, HSound* sound, std::vector<int16_t>& pcm) {
    pcm.assign(4410, 100);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    EXPECT_EQ(
        System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_3D, &ex, sound), 0);
    HChannel channel = 0;
    EXPECT_EQ(System::playSound(sys, -1, *sound, false, &channel), 0);
    ChannelI* c = nullptr;
    EXPECT_EQ(WavrValidateChannel(channel, &c), 0);
    return c ? dynamic_cast<ChannelDSound*>(c->voices[0]) : nullptr;
}

}  // namespace

TEST_F(WavrDSound, Eax4VoiceSendsChooseEffectSlots) {
    for (const char* s : kEax4Sets) config.propertySets.push_back(G(s));
    Init();
    ASSERT_EQ(Data()->eax, DSEAX_4);
    HSound sound = nullptr;
    std::vector<int16_t> pcm;
    ChannelDSound* voice = Play3D(sys, &sound, pcm);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->variant, DSEAX_4);
    const HostDs::Guid source = G(kEax4Sets[5]);
    struct Case {
        unsigned flags;
        int result;
        const char* first;
        const char* second;
        unsigned readBack;
    };
    const char* none = "{00000000-0000-0000-0000-000000000000}";
    const Case cases[] = {
        {0x8 | 0x10 | 0x20, ERR_UNSUPPORTED, nullptr, nullptr, 0},
        {0x8 | 0x20, OK, kEax4Sets[1], kEax4Sets[4], 0x8 | 0x20},
        {0x10 | 0x20, OK, kEax4Sets[3], kEax4Sets[4], 0x10 | 0x20},
        {0x20, OK, kEax4Sets[4], none, 0x20},
        {0x0, OK, kEax4Sets[1], none, 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ReverbChannelProperties p{};
        p.direct = -500;
        p.room = -1200;
        p.airAbsorptionFactor = 0.5f;
        p.flags = c.flags | 0x3;
        EXPECT_EQ(voice->setEax(&p), c.result);
        if (c.result != OK) continue;
        std::vector<uint8_t> pair = HostDs::Test::LastProperty(source, 27);
        ASSERT_EQ(pair.size(), 32u);
        EXPECT_EQ(memcmp(pair.data(), G(c.first).b, 16), 0);
        EXPECT_EQ(memcmp(pair.data() + 16, G(c.second).b, 16), 0);
        std::vector<uint8_t> values = HostDs::Test::LastProperty(source, 1);
        ASSERT_EQ(values.size(), 72u);
        uint32_t flags = 0;
        memcpy(&flags, values.data() + 68, 4);
        EXPECT_EQ(flags, 0x3u) << "the slot bits stay out of the record";
        ReverbChannelProperties back{};
        ASSERT_EQ(voice->getEax(&back), 0);
        EXPECT_EQ(back.direct, -500);
        EXPECT_EQ(back.room, -1200);
        EXPECT_FLOAT_EQ(back.airAbsorptionFactor, 0.5f);
        EXPECT_EQ(back.flags, c.readBack | 0x3);
    }
    EXPECT_EQ(voice->setEax(nullptr), ERR_INVALID_PARAM);
    // Occlusion writes the direct and room levels in millibels.
    ASSERT_EQ(voice->set3DOcclusion(0.9f, 0.0f), 0);
    ReverbChannelProperties back{};
    ASSERT_EQ(voice->getEax(&back), 0);
    EXPECT_EQ(back.direct, -2000);
    EXPECT_EQ(back.room, 0);
    Sound::release(sound);
}

TEST_F(WavrDSound, SystemReverbThroughTheListener) {
    config.propertySets = {G(kEax3Listener), G(kEax3Buffer)};
    Init();
    ASSERT_EQ(Data()->eax, DSEAX_3);
    ReverbProperties p = WavrReverbOff();
    p.environment = -1;
    p.room = -1000;
    p.decayTime = 1.5f;
    p.flags = 0x1234;
    ASSERT_EQ(D().setReverbProperties(State(), &p), 0);
    std::vector<uint8_t> r = HostDs::Test::LastProperty(G(kEax3Listener), 1);
    ASSERT_EQ(r.size(), 112u);
    int32_t environment = -5, room = 0;
    uint32_t flags = 0;
    float decay = 0;
    memcpy(&environment, r.data(), 4);
    memcpy(&room, r.data() + 12, 4);
    memcpy(&decay, r.data() + 24, 4);
    memcpy(&flags, r.data() + 108, 4);
    EXPECT_EQ(environment, 0) << "a negative environment is written as 0";
    EXPECT_EQ(room, -1000);
    EXPECT_FLOAT_EQ(decay, 1.5f);
    EXPECT_EQ(flags, 0x34u);
    HostDs::Test::FailNext("PropertySet", HostDs::E_FAIL);
    EXPECT_EQ(D().setReverbProperties(State(), &p), ERR_INVALID_PARAM);
    // A 2-D voice has no reverb of its own.
    HSound sound = nullptr;
    std::vector<int16_t> pcm(100);
    CreateSoundExInfo ex = RawInfo(200, 1, 44100);
    ASSERT_EQ(
        System::createSound(sys, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_2D, &ex, &sound), 0);
    HChannel channel = 0;
    ASSERT_EQ(System::playSound(sys, -1, sound, true, &channel), 0);
    ChannelI* c = nullptr;
    ASSERT_EQ(WavrValidateChannel(channel, &c), 0);
    EXPECT_EQ(c->voices[0]->setReverbProperties(&p), ERR_NEEDS_3D);
    Sound::release(sound);
}

// Loading the reverb into an EAX 4 effect slot: once, and a slot that refuses the load must
// already hold the reverb.
TEST_F(WavrDSound, Eax4SlotLoad) {
    // The slots stay loaded for the rest of the process: only the first run sees the load.
    static bool ran = false;
    if (ran) GTEST_SKIP();
    ran = true;
    for (const char* s : kEax4Sets) config.propertySets.push_back(G(s));
    Init();
    const HostDs::Guid slot3 = G(kEax4Sets[4]);
    ReverbProperties p = WavrReverbOff();
    p.instance = 2;
    HostDs::Test::FailNext("PropertySet 65537", HostDs::E_FAIL);
    EXPECT_EQ(D().setReverbProperties(State(), &p), ERR_REVERB_INSTANCE) << "nothing in the slot";
    HostDs::Test::FailNext("PropertySet 65537", HostDs::E_FAIL);
    const HostDs::Guid reverb = G("{0CF95C8F-A3CC-4849-B0B6-832ECC1822DF}");
    HostDs::Test::SetProperty(slot3, 0x10002, std::vector<uint8_t>(reverb.b, reverb.b + 16));
    ASSERT_EQ(D().setReverbProperties(State(), &p), 0) << "the slot holds the reverb already";
    EXPECT_EQ(HostDs::Test::LastProperty(slot3, 1).size(), 112u);
    HostDs::Test::TakeLog();
    ASSERT_EQ(D().setReverbProperties(State(), &p), 0);
    EXPECT_FALSE(Logged(HostDs::Test::TakeLog(), "PropertySet " + slot3.Text() + " 65537")) << "loaded once";
}

namespace {

// The captured signal: frame n holds n in every channel (16-bit).
void Counter(uint8_t* data, uint32_t bytes, uint64_t first, const HostDs::WaveFormat* f) {
    for (uint32_t i = 0; i < bytes / f->blockAlign; i++)
        for (int c = 0; c < f->channels; c++) {
            int16_t v = (int16_t)(first + i);
            memcpy(data + i * f->blockAlign + c * 2, &v, 2);
        }
}

}  // namespace

TEST_F(WavrDSound, RecordingFromACaptureRing) {
    config.captureSignal = Counter;
    Init();
    int count = 0;
    ASSERT_EQ(D().recordGetNumDrivers(State(), &count), 0);
    EXPECT_EQ(count, 1);
    char name[16];
    ASSERT_EQ(D().recordGetDriverInfo(State(), 0, name, 6, nullptr), 0);
    EXPECT_STREQ(name, "Stand");
    EXPECT_EQ(D().recordGetDriverInfo(State(), 1, name, 6, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(D().recordStart(State(), nullptr, true), ERR_INVALID_PARAM);

    SoundI target;
    target.channels = 2;
    target.format = FORMAT_PCM16;
    target.defaultFrequency = 44100.0f;
    target.length = 44100;
    ASSERT_EQ(D().recordStart(State(), &target, true), 0);
    EXPECT_TRUE(Logged(HostDs::Test::TakeLog(), "CreateCaptureBuffer bytes=176400 tag=0xFFFE"));
    // A looping ring: 1.25 s later the cursor has wrapped to a quarter of the ring, and the
    // ring's start holds the frames of the second pass.
    g_now += 1250;
    unsigned position = 0;
    ASSERT_EQ(D().recordGetPosition(State(), &position), 0);
    EXPECT_EQ(position, 11025u);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    ASSERT_EQ(D().recordLock(State(), 176400 - 8, 16, &p1, &p2, &l1, &l2), 0);
    ASSERT_EQ(l1, 8u);
    ASSERT_EQ(l2, 8u);
    int16_t last = 0, wrapped = 0;
    memcpy(&last, p1, 2);
    memcpy(&wrapped, p2, 2);
    EXPECT_EQ(last, (int16_t)44098);
    EXPECT_EQ(wrapped, (int16_t)44100);
    EXPECT_EQ(D().recordUnlock(State(), p1, p2, l1, l2), 0);
    EXPECT_EQ(D().recordStop(State()), 0);
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log, "Capture.Stop"));
    EXPECT_TRUE(Logged(log, "CaptureDevice.Release"));

    // One shot into a float sound: the IEEE float sub-format; at the ring's end the position
    // is 0 with a failure.
    target.format = FORMAT_PCMFLOAT;
    target.channels = 1;
    target.length = 4410;
    ASSERT_EQ(D().recordStart(State(), &target, false), 0);
    HostDs::WaveFormatExtensible f = HostDs::Test::LastCaptureFormat();
    EXPECT_EQ(f.format.bitsPerSample, 32);
    EXPECT_EQ(f.subFormat.b[0], 3) << "IEEE float";
    g_now += 200;
    position = 99;
    EXPECT_EQ(D().recordGetPosition(State(), &position), ERR_OUTPUT_DRIVER_CALL);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(D().recordStop(State()), 0);
    // A capture buffer the device cannot make for the format.
    HostDs::Test::FailNext("CreateCaptureBuffer", HostDs::DSERR_BADFORMAT);
    EXPECT_EQ(D().recordStart(State(), &target, false), ERR_FORMAT);
}

TEST_F(WavrDSound, ListenerUpdateFlipsZForTheLeftHand) {
    Init();
    HostDs::Test::TakeLog();
    Vector3 pos{1, 2, 3}, vel{0, 0, 0}, fwd{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(System::set3DListenerAttributes(sys, 0, &pos, &vel, &fwd, &up), 0);
    ASSERT_EQ(System::set3DSettings(sys, 1.0f, 2.0f, 1.0f), 0);
    ASSERT_EQ(System::update(sys), 0);
    std::vector<std::string> log = HostDs::Test::TakeLog();
    EXPECT_TRUE(Logged(log,
                       "Listener.SetAllParameters pos 1.0 2.0 -3.0 vel 0.0 0.0 -0.0 front 0.0 0.0 -1.0 top 0.0 1.0 "
                       "-0.0 distance 0.5000 rolloff 1.00 doppler 1.00 deferred=1"));
    EXPECT_TRUE(Logged(log, "Listener.CommitDeferredSettings"));
    ASSERT_EQ(System::update(sys), 0);
    EXPECT_FALSE(Logged(HostDs::Test::TakeLog(), "Listener.SetAllParameters")) << "nothing changed";
}

TEST(WavrDSoundFactory, OneVoicePer3DSample) {
    const OutputDescription* d = WavrOutputDSoundDescription();
    EXPECT_EQ(d->sampleChannelLimit(nullptr, MODE_3D, FORMAT_PCM16), 1);
    EXPECT_EQ(d->sampleChannelLimit(nullptr, MODE_2D, FORMAT_PCM16), 8);
}

// DirectSound places a 3-D voice itself (z turned for the left-handed system), unless the
// library attenuates it: then the buffer stands one unit from the listener towards the
// channel, with distances of 1.
TEST_F(WavrDSound, ThreeDVoicesArePlacedByDirectSoundOrByDirection) {
    Init();
    std::vector<int16_t> pcm(4410, 100);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    struct Case {
        unsigned rolloff;
        const char* line;
    };
    const Case cases[] = {
        {0, "Set3DAll pos 3.0 4.0 -0.0 vel 0.0 0.0 -0.0 cone 360 360 0 dist 1.0 10000.0 mode 0 deferred=0"},
        {MODE_3D_LINEARROLLOFF,
         "Set3DAll pos 0.6 0.8 -0.0 vel 0.0 0.0 -0.0 cone 360 360 0 dist 1.0 1.0 mode 0 deferred=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rolloff);
        HSound sound = nullptr;
        ASSERT_EQ(
            System::createSound(sys, pcm.data(),
                                MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_3D | MODE_LOOP_NORMAL | c.rolloff,
                                &ex, &sound),
            0);
        HChannel channel = 0;
        ASSERT_EQ(System::playSound(sys, -1, sound, false, &channel), 0);
        HostDs::Test::TakeLog();
        Vector3 position{3, 4, 0}, velocity{0, 0, 0};
        ASSERT_EQ(Channel::set3DAttributes(channel, &position, &velocity), 0);
        EXPECT_TRUE(Logged(HostDs::Test::TakeLog(), c.line));
        ASSERT_EQ(Channel::set3DMinMaxDistance(channel, 2.0f, 50.0f), 0);
        std::vector<std::string> log = HostDs::Test::TakeLog();
        EXPECT_EQ(Logged(log, "SetMinDistance 2.0 deferred=0"), c.rolloff == 0) << "the library keeps the distances";
        ChannelI* held = nullptr;
        ASSERT_EQ(WavrValidateChannel(channel, &held), 0);
        EXPECT_EQ(held->voices[0]->setPan(0.5f, 0), ERR_FORMAT) << "a 3-D voice has no pan";
        Sound::release(sound);
    }
}
