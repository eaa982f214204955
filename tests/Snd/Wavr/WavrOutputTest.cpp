// Outputs without a device and the plug-in factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// The top byte is widened to unsigned before the shift, because shifting a promoted int by 24
// could reach the sign bit. There is no bounds check, so callers assert the file's size before
// they read a field.
uint32_t OutLe32(const std::vector<uint8_t>& b, size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t o) { return (uint16_t)(b[o] | b[o + 1] << 8); }

}  // namespace

TEST(WavrWavWriter, ThreeStereo16BitUpdatesMakeAValidFile) {
    std::string path = TempPath("three.wav");
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_WAVWRITER_NRT), 0);
    ASSERT_EQ(System::setDSPBufferSize(s, 1024, 4), 0);
    // With INIT_STREAM_FROM_UPDATE the mix advances inside System::update, so the test decides how
    // many blocks are written. The last argument hands the output its file path.
    ASSERT_EQ(System::init(s, 8, INIT_STREAM_FROM_UPDATE, const_cast<char*>(path.c_str())), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(System::update(s), 0);
    // Stop the output without the closing update, as the system's output stop does.
    SystemI* sys = s;
    // The file is read while the system still exists, so stopping must already leave complete
    // sizes in the header. A full release would mix one more block and break the exact count
    // below.
    sys->output->description.stop(&sys->output->state);
    std::vector<uint8_t> b = ReadFile(path);
    // The header is 12 bytes of RIFF and WAVE, 8 + 40 of the fmt chunk and 8 of the data chunk's
    // head, 68 in all. The data is 3 blocks of 1024 frames at 4 bytes, 12288.
    ASSERT_EQ(b.size(), 68u + 12288u);
    EXPECT_EQ(memcmp(b.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own 8-byte head: 68 + 12288 - 8 = 12348.
    EXPECT_EQ(OutLe32(b, 4), 12348u);
    EXPECT_EQ(memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    // The fmt chunk has the 40-byte extensible length even though the tag below is plain PCM,
    // which is why "data" starts at 60 and not at 36.
    EXPECT_EQ(OutLe32(b, 16), 40u);
    EXPECT_EQ(Le16(b, 20), 1);
    EXPECT_EQ(Le16(b, 22), 2);
    EXPECT_EQ(OutLe32(b, 24), 48000u);
    EXPECT_EQ(OutLe32(b, 28), 48000u * 4);
    EXPECT_EQ(Le16(b, 32), 4);
    EXPECT_EQ(Le16(b, 34), 16);
    EXPECT_EQ(memcmp(b.data() + 60, "data", 4), 0);
    EXPECT_EQ(OutLe32(b, 64), 12288u);
    if (HaveTool("sox")) {
        std::string info = Shell("sox --i '" + path + "' 2>&1");
        EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
        EXPECT_NE(info.find("16-bit Signed Integer PCM"), std::string::npos) << info;
        // sox counts samples per channel: 12288 bytes / 4 bytes a frame = 3072.
        EXPECT_EQ(Shell("sox --i -s '" + path + "' 2>&1"), "3072\n");
    }
    std::string py = Shell("/usr/bin/python3 -c \"import wave; w = wave.open('" + path +
                         "'); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" 2>&1");
    EXPECT_EQ(py, "2 2 48000 3072\n");
    System::release(s);
}

// One speaker mode with the channel count and the format tag its float file must carry.
struct FloatCase {
    int mode;
    int channels;
    unsigned tag;
};

TEST(WavrWavWriter, FloatMixesChooseTheFormatTag) {
    // Six channels need the extensible tag 0xFFFE; stereo keeps the plain IEEE float tag 3.
    const FloatCase cases[] = {{SPEAKERMODE_5POINT1, 6, 0xFFFE}, {SPEAKERMODE_STEREO, 2, 3}};
    for (const FloatCase& c : cases) {
        std::string path = TempPath("float" + std::to_string(c.channels) + ".wav");
        HSystem s = nullptr;
        ASSERT_EQ(System_Create(&s), 0);
        SystemI* sys = s;
        ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_WAVWRITER_NRT), 0);
        // The third argument stays 6 for both cases, yet the stereo file must have 2 channels: the
        // file's count follows the speaker mode, not this value. Both calls come before init,
        // which opens the output with the chosen format.
        ASSERT_EQ(sys->setSoftwareFormat(48000, FORMAT_PCMFLOAT, 6, 1), 0);
        ASSERT_EQ(System::setSpeakerMode(s, c.mode), 0);
        ASSERT_EQ(System::init(s, 8, INIT_STREAM_FROM_UPDATE, const_cast<char*>(path.c_str())), 0);
        ASSERT_EQ(System::update(s), 0);
        // Releasing first finishes the file. The closing block it adds does not matter here, since
        // only header fields are checked.
        System::release(s);
        std::vector<uint8_t> b = ReadFile(path);
        ASSERT_GE(b.size(), 68u);
        EXPECT_EQ(Le16(b, 20), c.tag) << c.channels;
        EXPECT_EQ(Le16(b, 22), c.channels);
        EXPECT_EQ(Le16(b, 34), 32);
        static const uint8_t kFloatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        static const uint8_t kZero[16] = {};
        // An extensible header declares 22 extra bytes, 32 valid bits and, 24 bytes into the
        // chunk, the sub-format GUID. The plain tag must leave the extra size and the GUID's place
        // zero.
        if (c.tag == 0xFFFE) {
            EXPECT_EQ(Le16(b, 36), 22);
            EXPECT_EQ(Le16(b, 38), 32);
            EXPECT_EQ(memcmp(b.data() + 44, kFloatGuid, 16), 0);
        } else {
            EXPECT_EQ(Le16(b, 36), 0);
            EXPECT_EQ(memcmp(b.data() + 44, kZero, 16), 0);
        }
        if (HaveTool("sox")) {
            std::string info = Shell("sox --i '" + path + "' 2>&1");
            EXPECT_NE(info.find("Channels       : " + std::to_string(c.channels)), std::string::npos) << info;
            EXPECT_NE(info.find("32-bit Floating Point PCM"), std::string::npos) << info;
        }
    }
}

// An 8-bit mix is written as WAV files hold 8-bit samples, unsigned with silence at 0x80: a
// half-scale tone panned left reads back as that tone in the library and in sox, and the right
// channel as silence.
TEST(WavrWavWriter, EightBitMixesAreWrittenUnsigned) {
    std::string path = TempPath("eight.wav");
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    SystemI* sys = s;
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_WAVWRITER_NRT), 0);
    ASSERT_EQ(sys->setSoftwareFormat(48000, FORMAT_PCM8, 2, 1), 0);
    ASSERT_EQ(System::setDSPBufferSize(s, 1024, 4), 0);
    ASSERT_EQ(System::init(s, 8, INIT_STREAM_FROM_UPDATE, const_cast<char*>(path.c_str())), 0);
    std::vector<int16_t> pcm(48000);
    // The period is 48 frames, 1000 Hz at 48000 Hz. The peak of 16384 falls exactly on a frame, at
    // i = 12, so the 8-bit peak can be checked without tolerance.
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)std::lround(16384 * std::sin(i * 2 * M_PI / 48));
    HSound tone = PlayLeft(s, pcm);
    // A fatal assertion inside PlayLeft returns only from the helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < 8; i++) ASSERT_EQ(System::update(s), 0);
    Sound::release(tone);  // the closing update mixes silence
    System::release(s);

    std::vector<uint8_t> b = ReadFile(path);
    ASSERT_GE(b.size(), 68u + 8 * 1024 * 2) << "the release mixes one more block";
    // An 8-bit stereo frame takes 2 bytes. The count comes from the file and so includes the
    // closing block.
    const unsigned frames = (unsigned)(b.size() - 68) / 2;
    EXPECT_EQ(Le16(b, 20), 1);
    EXPECT_EQ(Le16(b, 32), 2);
    EXPECT_EQ(Le16(b, 34), 8);
    // The mixer's 8-bit sample of the tone: half of 16-bit's scale, cut towards zero.
    auto expected = [&](unsigned i) { return pcm[i] / 256; };
    // The integer division above cuts towards zero: -100 / 256 is 0, where an arithmetic shift
    // would give -1.
    const unsigned settled = 128;  // past the fade-in of the start and of the pan
    int peak = 0;
    for (unsigned i = 0; i < frames; i++) {
        ASSERT_EQ(b[68 + 2 * i + 1], 0x80) << "right channel silent at " << i;
        // Taking off 128 turns the stored byte back into a signed sample: 0x80 becomes 0 and 192
        // becomes 64.
        int left = b[68 + 2 * i] - 128;
        // Only the eight updated blocks are compared with the tone; frames from 8192 on belong to
        // the closing block, mixed after the sound was released.
        if (i >= settled && i < 8 * 1024) { ASSERT_NEAR(left, expected(i), 1) << i; }
        peak = std::max(peak, std::abs(left));
    }
    // 16384 / 256 = 64, half of the 8-bit range.
    EXPECT_EQ(peak, 64);

    // The library reads its own file back as the same signed samples.
    HSystem reader = nullptr;
    ASSERT_EQ(System_Create(&reader), 0);
    ASSERT_EQ(System::setOutput(reader, OUTPUTTYPE_NOSOUND_NRT), 0);
    ASSERT_EQ(System::init(reader, 4, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    HSound back = nullptr;
    // MODE_CREATESAMPLE decodes the whole file into memory, so that a single lock below can reach
    // every frame.
    ASSERT_EQ(System::createSound(reader, path.c_str(), MODE_SOFTWARE | MODE_2D | MODE_CREATESAMPLE, nullptr, &back),
              0);
    EXPECT_EQ(back->format, FORMAT_PCM8);
    ASSERT_EQ(back->length, frames);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    ASSERT_EQ(Sound::lock(back, 0, frames * 2, &p1, &p2, &l1, &l2), 0);
    ASSERT_EQ(l1, frames * 2);
    // The samples are copied out because the locked pointers are given back at once, while the sox
    // comparison still needs the values after the sound and its system are gone.
    std::vector<int8_t> read(static_cast<int8_t*>(p1), static_cast<int8_t*>(p1) + l1);
    Sound::unlock(back, p1, p2, l1, l2);
    for (unsigned i = 0; i < frames; i++) {
        // The codec must undo the writer's offset: a byte of 192 in the file is read as 64.
        ASSERT_EQ(read[2 * i], b[68 + 2 * i] - 128) << i;
        ASSERT_EQ(read[2 * i + 1], 0) << i;
    }
    Sound::release(back);
    System::release(reader);

    // sox takes the file the same way: each 8-bit sample becomes its 16-bit value.
    if (HaveTool("sox")) {
        std::string raw = TempPath("eight.raw");
        Shell("sox '" + path + "' -t raw -e signed-integer -b 16 '" + raw + "' 2>&1");
        std::vector<uint8_t> r = ReadFile(raw);
        // Two channels of 16-bit samples make 4 bytes a frame.
        ASSERT_EQ(r.size(), frames * 4u);
        for (unsigned i = 0; i < frames * 2; i++) {
            int16_t v = (int16_t)(r[2 * i] | r[2 * i + 1] << 8);
            // Widening multiplies by 256, so an 8-bit 64 must come out as 16384.
            ASSERT_EQ(v, read[i] * 256) << i;
        }
    }
}

TEST(WavrWavWriter, DefaultFileNameAndDriverName) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_WAVWRITER_NRT), 0);
    int count = -1;
    ASSERT_EQ(System::getNumDrivers(s, &count), 0);
    EXPECT_EQ(count, 1);
    char name[64] = {};
    ASSERT_EQ(System::getDriverInfo(s, 0, name, sizeof name, nullptr), 0);
    // No file name was given and init has not run, so the driver's name is the default file name.
    EXPECT_STREQ(name, "wavroutput.wav");
    // Cut to the caller's capacity without a terminator.
    char cut[4];
    // The filler shows which bytes the call touched: with a capacity of 3 it writes "wav" and must
    // leave the fourth byte as 'x'.
    memset(cut, 'x', sizeof cut);
    ASSERT_EQ(System::getDriverInfo(s, 0, cut, 3, nullptr), 0);
    EXPECT_EQ(memcmp(cut, "wavx", 4), 0);
    System::release(s);
}

TEST(WavrNoSound, LockSplitsAtTheRingEnd) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND), 0);
    ASSERT_EQ(System::setDSPBufferSize(s, 256, 2), 0);
    ASSERT_EQ(System::init(s, 4, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    SystemI* sys = s;
    OutputState* st = &sys->output->state;
    unsigned size = 256 * 2 * 4;  // two blocks of stereo 16-bit
    void *p1, *p2;
    unsigned l1, l2;
    // The ring is 2048 bytes. A lock of 100 bytes at 2008 has 40 bytes before the end, and the
    // other 60 go on at the start.
    ASSERT_EQ(sys->output->description.lock(st, size - 40, 100, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(l1, 40u);
    EXPECT_EQ(l2, 60u);
    // The first part ends where the ring ends, one ring length past the second part, which proves
    // that p2 is the ring's first byte.
    EXPECT_EQ(static_cast<uint8_t*>(p1) + 40, static_cast<uint8_t*>(p2) + size);
    // Bytes 8 to 107 lie in one piece, so the second part must be null with length 0.
    ASSERT_EQ(sys->output->description.lock(st, 8, 100, &p1, &p2, &l1, &l2), 0);
    EXPECT_EQ(l1, 100u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    System::release(s);
}

TEST(WavrFactory, BuiltinsAreRegisteredInOrder) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    // Choosing an output registers the built-in plug-ins, so this has to come before the counts
    // are read.
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
    PluginFactory* f = s->factory;
    int codecs = 0, dsps = 0, outputs = 0;
    f->getNumCodecs(&codecs);
    f->getNumDSPs(&dsps);
    f->getNumOutputs(&outputs);
    EXPECT_EQ(codecs, 4);
    EXPECT_EQ(dsps, 16);
    EXPECT_EQ(outputs, 8);
    // Positions follow registration, not type numbers, so a changed registration order fails here
    // even when the set of plug-ins is the same.
    const int outputTypes[8] = {6, 7, 9, 10, 8, 5, 2, 4};
    for (int i = 0; i < 8; i++) {
        OutputDescription* d = nullptr;
        ASSERT_EQ(f->getOutput(i, &d), 0);
        EXPECT_EQ(d->type, outputTypes[i]) << i;
    }
    const int codecTypes[4] = {1000, 20, 16, 19};
    for (int i = 0; i < 4; i++) {
        CodecDescription* d = nullptr;
        ASSERT_EQ(f->getCodec(i, &d), 0);
        EXPECT_EQ(d->type, codecTypes[i]) << i;
    }
    const int dspTypes[16] = {2, 3, 4, 19, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18};
    for (int i = 0; i < 16; i++) {
        DspDescription* d = nullptr;
        ASSERT_EQ(f->getDSP(i, &d), 0);
        EXPECT_EQ(d->type, dspTypes[i]) << i;
    }
    CodecDescription* none = nullptr;
    // Valid positions are 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(f->getCodec(4, &none), ERR_PLUGIN_MISSING);
    EXPECT_EQ(f->getNumCodecs(nullptr), ERR_INVALID_PARAM);
    // 255 characters is the longest path accepted; one more is refused.
    std::string path(255, 'p');
    EXPECT_EQ(f->setPluginPath(path.c_str()), 0);
    path += 'p';
    EXPECT_EQ(f->setPluginPath(path.c_str()), ERR_INVALID_PARAM);
    // Unregistering position 0 empties a list in registration order.
    for (int i = 0; i < 4; i++) {
        CodecDescription* d = nullptr;
        ASSERT_EQ(f->getCodec(0, &d), 0);
        EXPECT_EQ(d->type, codecTypes[i]);
        // Removing position 0 moves the rest down by one, so the next round finds the following
        // type at position 0 again.
        ASSERT_EQ(f->unregister(PLUGIN_CODEC, 0), 0);
    }
    // 7 is no plug-in kind, which is a bad parameter rather than a missing plug-in.
    EXPECT_EQ(f->unregister(7, 0), ERR_INVALID_PARAM);
    System::release(s);
}

TEST(WavrOutputChoice, TypeZeroOnLinuxTakesNoSoundWithoutOpenAL) {
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND), 0);  // registers the outputs
    // The availability check is a global function pointer shared by the whole program, so it is
    // saved here and put back for later tests.
    bool (*saved)() = g_wavrOpenALAvailable;
    g_wavrOpenALAvailable = [] { return false; };
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_AUTODETECT), 0);
    EXPECT_EQ(s->outputType, OUTPUTTYPE_NOSOUND);
    g_wavrOpenALAvailable = [] { return true; };
    // The choice is made anew on each call, and outputType holds the output picked, not the
    // autodetect value. The system is never initialised, so the true answer needs no working
    // OpenAL.
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_AUTODETECT), 0);
    EXPECT_EQ(s->outputType, OUTPUTTYPE_OPENAL);
    g_wavrOpenALAvailable = saved;
    EXPECT_EQ(System::setOutput(s, 99), ERR_PLUGIN_MISSING);
    System::release(s);
}

TEST(WavrMixerThread, PollPeriodFollowsTheBlockLength) {
    // 21.3 ms blocks are polled every 10 ms; 11.6 ms blocks every third of a block.
    EXPECT_FLOAT_EQ(Output::pollPeriodMs(1024, 48000), 10.0f);
    // 512 / 44100 is 11.61 ms, and a third of that is 3.87 ms.
    EXPECT_NEAR(Output::pollPeriodMs(512, 44100), 3.87f, 0.005f);
    // 16 frames last 0.33 ms; a third would be 0.11 ms, so the period is held at a floor of 1 ms.
    EXPECT_FLOAT_EQ(Output::pollPeriodMs(16, 48000), 1.0f);
}
