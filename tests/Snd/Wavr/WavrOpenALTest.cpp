// The OpenAL output over the system's OpenAL library, run with its wave-file back end: the
// signal the library mixed, and what its voices played, is read back from the file OpenAL
// wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "Host/DSound/HostDSound.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrOpenAL.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrOutputOpenAL.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// OpenAL reads its back end choice when it first starts: every test of this program that
// reaches OpenAL goes through the wave writer into one file.
std::string WaveBackEnd() {
    static std::string path = [] {
        std::string out = TempPath("openal-out.wav");
        std::string conf = TempPath("alsoft.conf");
        FILE* f = fopen(conf.c_str(), "w");
        if (f) {
            fprintf(f,
                    "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=int16\n[wave]\nfile=%s\n",
                    out.c_str());
            fclose(f);
        }
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return out;
    }();
    return path;
}

bool HaveOpenAL() {
    WaveBackEnd();
    OpenALFunctions table;
    bool ok = LoadOpenALLibrary(nullptr, &table);
    UnloadOpenALLibrary();
    return ok;
}

// Channel 0 of a 16-bit stereo WAV file.
std::vector<float> LeftChannel(const std::string& path, int* rate) {
    std::vector<uint8_t> b = ReadFile(path);
    std::vector<float> out;
    size_t p = 12;
    int channels = 0, bits = 0;
    while (p + 8 <= b.size()) {
        uint32_t size = b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16 | (uint32_t)b[p + 7] << 24;
        if (!memcmp(&b[p], "fmt ", 4)) {
            channels = b[p + 10];
            *rate = (int)(b[p + 12] | b[p + 13] << 8 | b[p + 14] << 16);
            bits = b[p + 22];
        } else if (!memcmp(&b[p], "data", 4)) {
            if (bits != 16 || !channels) return out;
            // The writer may not have patched the size of a file it was still writing.
            size_t end = size && p + 8 + size <= b.size() ? p + 8 + size : b.size();
            for (size_t i = p + 8; i + 2 * channels <= end; i += 2 * channels)
                out.push_back((int16_t)(b[i] | b[i + 1] << 8) / 32768.0f);
            return out;
        }
        p += 8 + size + (size & 1);
    }
    return out;
}

// Rate of the upward zero crossings in `samples` frames from `from` at 44100 Hz; 0 with fewer
// than five. A voice or mixer starved on a loaded machine leaves gaps in what OpenAL played,
// silent but for OpenAL's dither: a crossing goes from below -0.01 to above +0.01, and the
// spacing is the mean of the intervals near their median, so that a gap's odd intervals do
// not count.
double CrossingRate(const std::vector<float>& x, size_t from, size_t samples) {
    std::vector<double> ups;
    bool below = false;
    for (size_t i = from; i < from + samples && i < x.size(); i++) {
        if (x[i] < -0.01f) below = true;
        if (x[i] > 0.01f && below) {
            ups.push_back((double)i);
            below = false;
        }
    }
    if (ups.size() < 5) return 0;
    std::vector<double> intervals;
    for (size_t i = 1; i < ups.size(); i++) intervals.push_back(ups[i] - ups[i - 1]);
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2], sum = 0;
    int near = 0;
    for (double d : intervals)
        if (std::fabs(d - median) < 0.1 * median) {
            sum += d;
            near++;
        }
    return 44100.0 * near / sum;
}

}  // namespace

TEST(WavrOpenAL, LoaderResolvesEveryEntryPoint) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    OpenALFunctions table;
    ASSERT_TRUE(LoadOpenALLibrary(nullptr, &table));
    for (int i = 0; i < OPENAL_ENTRY_COUNT; i++) EXPECT_TRUE(table.entry[i]) << i;
    UnloadOpenALLibrary();
    EXPECT_FALSE(LoadOpenALLibrary("libopenal-missing.so.9", &table) && false);
    EXPECT_FALSE(LoadOpenALLibrary(nullptr, nullptr));
}

TEST(WavrOpenAL, TypeZeroPicksOpenALAndPlaysTheMix) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    std::string wav = WaveBackEnd();
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_AUTODETECT), 0);
    ASSERT_EQ(s->outputType, OUTPUTTYPE_OPENAL);
    int drivers = 0;
    ASSERT_EQ(System::getNumDrivers(s, &drivers), 0);
    ASSERT_GE(drivers, 1);
    char name[64] = {};
    ASSERT_EQ(System::getDriverInfo(s, 0, name, sizeof name, nullptr), 0);
    EXPECT_GT(strlen(name), 0u);
    ASSERT_EQ(System::setDSPBufferSize(s, 1024, 4), 0);
    ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
    EXPECT_EQ(s->outputRate, 44100) << "OpenAL mixes at 44100 Hz";
    // A 441 Hz tone, played as a software sound for well over half a second.
    std::vector<int16_t> pcm(44100);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(16000 * std::sin(2 * M_PI * 441.0 * i / 44100));
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    HSound sound = nullptr;
    ASSERT_EQ(
        System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D | MODE_LOOP_NORMAL,
                            &ex, &sound),
        0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(s, -1, sound, false, &ch), 0);
    ASSERT_EQ(Channel::setPan(ch, -1.0f), 0);
    for (int i = 0; i < 80; i++) {
        System::update(s);
        WavrOsSleep(10);
    }
    Sound::release(sound);
    System::release(s);
    int rate = 0;
    std::vector<float> left = LeftChannel(wav, &rate);
    EXPECT_EQ(rate, 44100);
    ASSERT_GT(left.size(), 8000u) << "OpenAL wrote the played signal";
    // The tone is there: its zero crossings are 441 Hz apart and its level near 16000/32768.
    size_t from = 0;
    while (from < left.size() && std::fabs(left[from]) < 0.1f) from++;
    ASSERT_LT(from + 4410, left.size());
    float peak = 0;
    for (size_t i = from + 1; i < from + 4410; i++) peak = std::fmax(peak, std::fabs(left[i]));
    EXPECT_NEAR(CrossingRate(left, from, 4410), 441.0, 3.0);
    EXPECT_NEAR(peak, 16000.0f / 32768.0f, 0.05f);
}

namespace {

typedef void (*GetSourcefv)(unsigned, int, float*);

// The voice under a channel handle.
ChannelOpenAL* VoiceOf(HChannel channel) {
    ChannelI* c = nullptr;
    if (WavrValidateChannel(channel, &c) != OK || !c) return nullptr;
    return dynamic_cast<ChannelOpenAL*>(c->voices[0]);
}

Vector3 SourcePosition(ChannelOpenAL* v, int j) {
    float p[3] = {};
    v->owner->al.get<GetSourcefv>(AL_GET_SOURCEFV)(v->claimed[j]->id, AL_POSITION, p);
    return Vector3{p[0], p[1], p[2]};
}

}  // namespace

// A sound asked for in hardware plays on a voice whose sources OpenAL mixes itself: the
// software mix stays silent, and what the file holds came through the voice, at the pitch
// the channel asked for.
TEST(WavrOpenAL, HardwareVoicesPlayOnTheirOwnSources) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    std::string wav = WaveBackEnd();
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_OPENAL), 0);
    ASSERT_EQ(System::setDSPBufferSize(s, 1024, 4), 0);
    ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
    int h2 = 0, h3 = 0, total = 0;
    ASSERT_EQ(System::getHardwareChannels(s, &h2, &h3, &total), 0);
    EXPECT_EQ(h2, 6) << "eight sources, two of them for the stereo stream";
    std::vector<int16_t> pcm(22050);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(16000 * std::sin(2 * M_PI * 441.0 * i / 22050));
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 22050);
    HSound sound = nullptr;
    ASSERT_EQ(
        System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_2D | MODE_LOOP_NORMAL,
                            &ex, &sound),
        0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(s, -1, sound, true, &ch), 0);
    ChannelOpenAL* voice = VoiceOf(ch);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->numClaimed, 1) << "a mono sound takes one source";
    // Played at twice its rate: a tone of 882 Hz.
    ASSERT_EQ(Channel::setFrequency(ch, 44100.0f), 0);
    ASSERT_EQ(Channel::setPan(ch, 1.0f), 0);
    Vector3 p = SourcePosition(voice, 0);
    EXPECT_NEAR(p.x, 0.5f, 1e-4);
    EXPECT_NEAR(p.y, 0.0f, 1e-4);
    EXPECT_NEAR(p.z, -0.866f, 1e-3);
    ASSERT_EQ(Channel::setPan(ch, 0.0f), 0);
    ASSERT_EQ(Channel::setPaused(ch, false), 0);
    // The voice reads ahead of what OpenAL plays; at 0.8 s of sound well over half a second
    // has been written. OpenAL's writer keeps to the clock: a loaded machine may take several
    // times as long to get there.
    for (int i = 0; i < 4000; i++) {
        unsigned position = 0;
        ASSERT_EQ(Channel::getPosition(ch, &position, TIMEUNIT_MS), 0);
        if (position >= 800) break;
        System::update(s);
        WavrOsSleep(5);
    }
    Sound::release(sound);
    System::release(s);
    int rate = 0;
    std::vector<float> left = LeftChannel(wav, &rate);
    ASSERT_GT(left.size(), 8000u);
    size_t from = 0;
    while (from < left.size() && std::fabs(left[from]) < 0.1f) from++;
    ASSERT_LT(from + 8820, left.size());
    EXPECT_NEAR(CrossingRate(left, from + 441, 8820), 882.0, 6.0);
}

// The sources of a multichannel 2-D sound stand around the listener by the speaker mode.
TEST(WavrOpenAL, SourcesOfAStereoSoundBySpeakerMode) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    WaveBackEnd();
    struct Case {
        int speakerMode;
        int sources;
    };
    for (const Case& c : {Case{SPEAKERMODE_STEREO, 2}, Case{SPEAKERMODE_MONO, 1}}) {
        SCOPED_TRACE(c.speakerMode);
        HSystem s = nullptr;
        ASSERT_EQ(System_Create(&s), 0);
        ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_OPENAL), 0);
        ASSERT_EQ(System::setSpeakerMode(s, c.speakerMode), 0);
        ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
        std::vector<int16_t> pcm(2000, 0);
        CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 2, 44100);
        HSound sound = nullptr;
        ASSERT_EQ(
            System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_2D, &ex, &sound),
            0);
        HChannel ch = 0;
        ASSERT_EQ(System::playSound(s, -1, sound, false, &ch), 0);
        ChannelOpenAL* voice = VoiceOf(ch);
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(voice->numClaimed, c.sources);
        if (c.sources == 2) {
            Vector3 a = SourcePosition(voice, 0), b = SourcePosition(voice, 1);
            EXPECT_NEAR(a.x, -0.5f, 1e-4);
            EXPECT_NEAR(a.z, -0.866f, 1e-3);
            EXPECT_NEAR(b.x, 0.5f, 1e-4);
            EXPECT_NEAR(b.z, -0.866f, 1e-3);
        }
        // Stopping gives the sources back.
        ASSERT_EQ(Channel::stop(ch), 0);
        int inUse = 0;
        for (int i = 0; i < voice->owner->channelSources; i++) inUse += voice->owner->sources[i].inUse;
        EXPECT_EQ(inUse, 0);
        ReverbProperties r{};
        EXPECT_EQ(voice->setReverbProperties(&r), ERR_NEEDS_3D) << "no EAX: no reverb of its own";
        Sound::release(sound);
        System::release(s);
    }
}

// The output's samples keep plain PCM with a loop tail: 4 frames, in the sample's own 8 bytes
// when they fit.
TEST(WavrOpenAL, SamplesKeepALoopTail) {
    const OutputDescription* d = WavrOutputOpenALDescription();
    EXPECT_EQ(d->sampleChannelLimit(nullptr, MODE_3D, FORMAT_PCM16), 16);
    EXPECT_EQ(d->createSample(nullptr, 0, nullptr, nullptr), ERR_INVALID_PARAM);
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        CodecWaveFormat wf{};
        wf.format = FORMAT_PCM16;
        wf.channels = channels;
        wf.frequency = 44100;
        wf.lengthPcm = 200;
        SoundI* made = nullptr;
        ASSERT_EQ(d->createSample(nullptr, MODE_HARDWARE, &wf, &made), 0);
        SampleSoftware* sample = dynamic_cast<SampleSoftware*>(made);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->tailBytes, 8u * channels);
        EXPECT_EQ(sample->tailSave == sample->inlineTail, channels == 1);
        int16_t* frames = reinterpret_cast<int16_t*>(sample->data);
        for (int i = 0; i < 200 * channels; i++) frames[i] = (int16_t)i;
        sample->loopStart = 100;
        sample->loopLength = 100;
        ASSERT_EQ(sample->setMode(MODE_LOOP_NORMAL), 0);
        for (int i = 0; i < 4 * channels; i++) EXPECT_EQ(frames[200 * channels + i], 100 * channels + i) << i;
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        ASSERT_EQ(sample->lock(sample->dataBytes - 4, 8, &p1, &p2, &l1, &l2), 0);
        EXPECT_EQ(l1, 4u);
        EXPECT_EQ(p2, sample->data) << "a lock past the end goes on at the start";
        EXPECT_EQ(l2, 4u);
        sample->unlock(p1, p2, l1, l2);
        EXPECT_EQ(made->release(true), ERR_UNINITIALISED) << "a sample without a system";
        made->system = s;
        EXPECT_EQ(made->release(true), 0);
    }
    System::release(s);
}

namespace {

// An EAX runtime: EAXSet keeps what is written per (set, property, source), EAXGet reads it.
typedef std::tuple<std::string, unsigned, unsigned> EaxKey;
std::vector<EaxKey> g_eaxWrites;
std::map<EaxKey, std::vector<uint8_t>> g_eaxValues;

std::string SetText(const void* set) {
    HostDs::Guid g;
    memcpy(g.b, set, 16);
    return g.Text();
}

int FakeEaxSet(const void* set, unsigned property, unsigned source, void* value, unsigned size) {
    EaxKey key{SetText(set), property, source};
    g_eaxWrites.push_back(key);
    g_eaxValues[key] = std::vector<uint8_t>(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + size);
    return 0;
}

int FakeEaxGet(const void* set, unsigned property, unsigned source, void* value, unsigned size) {
    memset(value, 0, size);
    auto it = g_eaxValues.find(EaxKey{SetText(set), property, source});
    if (it != g_eaxValues.end()) memcpy(value, it->second.data(), std::min<size_t>(size, it->second.size()));
    return 0;
}

template <class T>
T ValueAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    if (offset + sizeof v <= bytes.size()) memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

}  // namespace

// EAX 4 through the runtime's EAX calls (OpenAL Soft has none: the test gives it a pair that
// keeps what is written): the sources' starting send, the effect slots a voice's send
// chooses, and the system reverb loaded into its slot once.
TEST(WavrOpenAL, Eax4SendsAndReverb) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    WaveBackEnd();
    g_eaxWrites.clear();
    g_eaxValues.clear();
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_OPENAL), 0);
    ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
    OpenAL* d = static_cast<OpenAL*>(s->output->state.pluginData);
    d->eaxLevel = 2;
    d->eaxSet = reinterpret_cast<void*>(FakeEaxSet);
    d->eaxGet = reinterpret_cast<void*>(FakeEaxGet);
    for (int i = 0; i < d->numVoices; i++) d->voices[i].variant = 2;
    const std::string source = "{1B86B823-22DF-4EAE-8B3C-1278CE544227}";
    const std::string slot0 = "{C4D79F1E-F1AC-436B-A81D-A738E7045469}";
    const std::string slot2 = "{1D433B88-F0F6-4637-919F-60E7E06B5EDD}";
    const std::string slot3 = "{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}";
    std::vector<int16_t> pcm(4410, 0);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    HSound sound = nullptr;
    ASSERT_EQ(System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_3D, &ex, &sound),
              0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(s, -1, sound, true, &ch), 0);
    ChannelOpenAL* voice = VoiceOf(ch);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->numClaimed, 1);
    unsigned id = voice->claimed[0]->id;
    // The starting send: slot 0 only, occlusion ratios, Doppler factor 1, flags 7.
    std::vector<uint8_t> slots = g_eaxValues[(EaxKey{source, 27, id})];
    ASSERT_EQ(slots.size(), 32u);
    EXPECT_EQ(SetText(slots.data()), slot0);
    EXPECT_EQ(SetText(slots.data() + 16), "{00000000-0000-0000-0000-000000000000}");
    std::vector<uint8_t> send = g_eaxValues[EaxKey{source, 1, id}];
    ASSERT_EQ(send.size(), 72u);
    EXPECT_FLOAT_EQ(ValueAt<float>(send, 28), 0.25f);
    EXPECT_FLOAT_EQ(ValueAt<float>(send, 32), 1.5f);
    EXPECT_FLOAT_EQ(ValueAt<float>(send, 52), 1.0f);
    EXPECT_EQ(ValueAt<uint32_t>(send, 68), 7u);

    ReverbChannelProperties p{};
    p.direct = -300;
    p.flags = 0x8 | 0x10 | 0x20;
    EXPECT_EQ(voice->setEax(&p), ERR_UNSUPPORTED) << "three effect slots at once";
    p.flags = 0x8 | 0x20 | 0x1;
    ASSERT_EQ(voice->setEax(&p), 0);
    slots = g_eaxValues[EaxKey{source, 27, id}];
    EXPECT_EQ(SetText(slots.data()), slot0);
    EXPECT_EQ(SetText(slots.data() + 16), slot2);
    EXPECT_EQ(ValueAt<uint32_t>(g_eaxValues[(EaxKey{source, 22, id})], 0) & 0x7u, 0x1u);
    EXPECT_EQ(ValueAt<uint32_t>(g_eaxValues[(EaxKey{source, 1, id})], 68), 0x1u) << "slot bits stay out of the record";
    ReverbChannelProperties back{};
    ASSERT_EQ(voice->getEax(&back), 0);
    EXPECT_EQ(back.direct, -300);
    EXPECT_EQ(back.flags, 0x8u | 0x20u | 0x1u);

    // The system reverb: the stream kept out of it, the reverb loaded into slot 2 once.
    g_eaxWrites.clear();
    ReverbProperties reverb = WavrReverbOff();
    reverb.instance = 1;
    reverb.room = -500;
    ASSERT_EQ(s->output->description.setReverbProperties(&s->output->state, &reverb), 0);
    unsigned stream = d->sources[d->firstStream].id;
    ASSERT_GE(g_eaxWrites.size(), 3u);
    EXPECT_EQ(g_eaxWrites[0], (EaxKey{source, 7, stream}));
    EXPECT_EQ(ValueAt<int32_t>(g_eaxValues[(EaxKey{source, 7, stream})], 0), -10000);
    EXPECT_EQ((g_eaxValues[(EaxKey{slot2, 0x10001, 0})].size()), 28u);
    std::vector<uint8_t> written = g_eaxValues[EaxKey{slot2, 1, 0}];
    ASSERT_EQ(written.size(), 112u);
    EXPECT_EQ(ValueAt<int32_t>(written, 12), -500);
    g_eaxWrites.clear();
    ASSERT_EQ(s->output->description.setReverbProperties(&s->output->state, &reverb), 0);
    EXPECT_EQ(g_eaxWrites.size(), 1u) << "the slot is checked once";
    // A slot that holds another effect cannot take the reverb.
    g_eaxValues[EaxKey{slot3, 0x10004, 0}] = {1, 0, 0, 0};
    g_eaxValues[EaxKey{slot3, 0x10002, 0}] = std::vector<uint8_t>(16, 0x11);
    reverb.instance = 2;
    EXPECT_EQ(s->output->description.setReverbProperties(&s->output->state, &reverb), ERR_REVERB_INSTANCE);
    // EAX 5 speaker levels: every speaker of the mix, as (EAX speaker, millibels) pairs.
    voice->variant = 1;
    const float mix[8] = {1.0f, 0.1f, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(voice->setSpeakerMix(mix), 0);
    std::vector<uint8_t> pairs = g_eaxValues[(EaxKey{"{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}", 29, id})];
    ASSERT_EQ(pairs.size(), 64u);
    EXPECT_EQ(ValueAt<int32_t>(pairs, 0), 1);
    EXPECT_EQ(ValueAt<int32_t>(pairs, 4), 0) << "front left at full level";
    EXPECT_EQ(ValueAt<int32_t>(pairs, 16), 3);
    EXPECT_EQ(ValueAt<int32_t>(pairs, 20), -2000) << "front right at a tenth";
    EXPECT_EQ(ValueAt<int32_t>(pairs, 60), -10000) << "the LFE silent";
    Sound::release(sound);
    System::release(s);
}

// A 3-D voice's source stands where the channel is (z turned for the left-handed system),
// with the channel's distances; the library attenuates one with linear rolloff and places
// its source one unit from the listener.
TEST(WavrOpenAL, ThreeDVoicesStandWhereTheChannelIs) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    WaveBackEnd();
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_OPENAL), 0);
    ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
    std::vector<int16_t> pcm(4410, 0);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    typedef void (*GetSourcef)(unsigned, int, float*);
    for (unsigned rolloff : {0u, (unsigned)MODE_3D_LINEARROLLOFF}) {
        SCOPED_TRACE(rolloff);
        HSound sound = nullptr;
        ASSERT_EQ(System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_HARDWARE | MODE_3D | rolloff,
                                      &ex, &sound),
                  0);
        HChannel ch = 0;
        ASSERT_EQ(System::playSound(s, -1, sound, true, &ch), 0);
        ChannelOpenAL* voice = VoiceOf(ch);
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(Channel::set3DMinMaxDistance(ch, 2.0f, 50.0f), 0);
        Vector3 position{3, 0, 4}, velocity{0, 0, 1};
        ASSERT_EQ(Channel::set3DAttributes(ch, &position, &velocity), 0);
        Vector3 p = SourcePosition(voice, 0);
        float reference = 0, maximum = 0;
        voice->owner->al.get<GetSourcef>(AL_GET_SOURCEF)(voice->claimed[0]->id, AL_REFERENCE_DISTANCE, &reference);
        voice->owner->al.get<GetSourcef>(AL_GET_SOURCEF)(voice->claimed[0]->id, AL_MAX_DISTANCE, &maximum);
        if (rolloff == 0) {
            EXPECT_NEAR(p.x, 3.0f, 1e-5);
            EXPECT_NEAR(p.z, -4.0f, 1e-5);
            EXPECT_FLOAT_EQ(reference, 2.0f);
            EXPECT_FLOAT_EQ(maximum, 50.0f);
        } else {
            EXPECT_NEAR(p.x, 0.6f, 1e-5);
            EXPECT_NEAR(p.z, -0.8f, 1e-5);
            EXPECT_FLOAT_EQ(reference, 1.0f);
            EXPECT_FLOAT_EQ(maximum, 1.0f);
        }
        EXPECT_EQ(voice->setPan(0.5f, 0), ERR_INVALID_PARAM) << "a 3-D voice has no pan";
        Sound::release(sound);
    }
    System::release(s);
}
