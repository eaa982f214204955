// WAV files holding MPEG Layer III frames (format tag 0x55), opened by the sound library's WAV
// codec through the engine's MP3 decoder: lame encodes, mpg123 decodes the same frames as the
// reference.
#include <gtest/gtest.h>

#include <cstring>

#include "Snd/SndTestUtil.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* b, uint32_t v) { Mp3Test::Put16(b, v); }
void Put32(Bytes* b, uint32_t v) { Mp3Test::Put32(b, v); }
void Id(Bytes* b, const char* id) { b->insert(b->end(), id, id + 4); }

// A WAV file of MP3 frames as a writer of such files makes it: the format of the frames
// (MPEGLAYER3WAVEFORMAT, 30 bytes), the number of samples and the frames.
Bytes WavOfMp3(const Bytes& mp3, uint32_t rate, uint32_t channels, uint32_t avgBytesPerSec, uint16_t blockAlign,
               uint32_t samples, uint16_t formatChannels = 0) {
    Bytes b;
    Id(&b, "RIFF");
    Put32(&b, 0);
    Id(&b, "WAVE");
    Id(&b, "fmt ");
    Put32(&b, 30);
    Put16(&b, 0x55);
    Put16(&b, formatChannels ? formatChannels : channels);
    Put32(&b, rate);
    Put32(&b, avgBytesPerSec);
    Put16(&b, blockAlign);
    Put16(&b, 0);   // bits per sample
    Put16(&b, 12);  // extra bytes
    Put16(&b, 1);   // MPEG
    Put32(&b, 2);   // padding off
    Put16(&b, blockAlign);
    Put16(&b, 1);     // frames per block
    Put16(&b, 1393);  // codec delay
    Id(&b, "fact");
    Put32(&b, 4);
    Put32(&b, samples);
    Id(&b, "data");
    Put32(&b, (uint32_t)mp3.size());
    b.insert(b.end(), mp3.begin(), mp3.end());
    if (mp3.size() & 1) b.push_back(0);
    uint32_t riff = (uint32_t)b.size() - 8;
    for (int i = 0; i < 4; i++) b[4 + i] = (uint8_t)(riff >> (8 * i));
    return b;
}

uint32_t MaxDiff(const int16_t* a, const int16_t* b, size_t n) {
    uint32_t worst = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t d = (uint32_t)std::abs((int)a[i] - (int)b[i]);
        if (d > worst) worst = d;
    }
    return worst;
}

std::string PathOf(const std::string& name, const Bytes& bytes) {
    std::string path = Mp3Test::TempPath(name);
    Mp3Test::WriteBytes(path, bytes);
    return path;
}

// The PCM of a sound made whole.
std::vector<int16_t> SamplePcm(WAVR::HSound s) {
    unsigned bytes = 0;
    s->getLength(&bytes, WAVR::TIMEUNIT_PCMBYTES);
    std::vector<int16_t> out(bytes / 2);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    if (bytes && WAVR::Sound::lock(s, 0, bytes, &p1, &p2, &l1, &l2) == 0) {
        memcpy(out.data(), p1, l1);
        WAVR::Sound::unlock(s, p1, p2, l1, l2);
    }
    return out;
}

// The engine on the sound library's device: the WAV files are opened by the library's system
// that the device runs, as the device set it up.
class SndWavrMp3 : public SndTest::Fixture {
protected:
    WAVR::HSystem system = nullptr;
    SndDeviceSound held = 0;

    void SetUp() override {
        Fixture::SetUp();
        if (!Mp3Test::HaveTools()) GTEST_SKIP() << "lame and mpg123 are needed";
        SndSetWindow((void*)0x1);
        Start(1);
        ASSERT_EQ(WavrDeviceInstance(), SndGetDevice());
        SndFormat f;
        SndFormatSetPcm16(&f, 1, 22050);
        held = SndGetDevice()->CreateSound(0, &f, 4410, nullptr);
        ASSERT_NE(0u, held);
        system = static_cast<WAVR::SoundI*>(WavrDeviceLibrarySoundOf(held))->system;
    }
    void TearDown() override {
        if (held) SndGetDevice()->ReleaseSound(held);
        Fixture::TearDown();
        SndSetWindow(nullptr);
    }
};

struct Case {
    const char* name;
    uint32_t rate;
    uint32_t channels;
    const char* lameArgs;
};

}  // namespace

// Constant and variable bit rates, MPEG-1 and the lower sampling frequencies, mono and stereo:
// the sound is 16-bit PCM of the frames' rate and channels, and holds what mpg123 makes of the
// same frames (lame's tag frame is left out, so both decode every frame), within a few LSB.
// The length comes from the format's byte rate: exact for a constant rate.
TEST_F(SndWavrMp3, AWavOfMp3FramesHoldsTheirPcm) {
    const Case cases[] = {
        {"wavmp3_s44", 44100, 2, "-t -b 128 -m j"},
        {"wavmp3_m22", 22050, 1, "-t -b 32"},
        {"wavmp3_vbr", 44100, 2, "-t -V 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes mp3 = Mp3Test::Encode(c.name, c.rate, c.channels, 1.5, c.lameArgs);
        ASSERT_FALSE(mp3.empty());
        std::vector<int16_t> ref = Mp3Test::Mpg123Decode(c.name, mp3);
        ASSERT_FALSE(ref.empty());
        uint32_t samples = (uint32_t)(ref.size() / c.channels);
        // The byte rate a writer states: the frames' average.
        uint32_t avg = (uint32_t)((uint64_t)mp3.size() * c.rate / samples);
        std::string path = PathOf(std::string(c.name) + ".wav", WavOfMp3(mp3, c.rate, c.channels, avg, 1, samples));
        WAVR::HSound s = nullptr;
        ASSERT_EQ(0, WAVR::System::createSound(system, path.c_str(), WAVR::MODE_CREATESAMPLE | WAVR::MODE_SOFTWARE,
                                               nullptr, &s));
        int type = 0, format = 0, channels = 0, bits = 0;
        s->getFormat(&type, &format, &channels, &bits);
        EXPECT_EQ(WAVR::CODEC_WAV, type);
        EXPECT_EQ(WAVR::FORMAT_PCM16, format);
        EXPECT_EQ((int)c.channels, channels);
        EXPECT_EQ((float)c.rate, s->defaultFrequency);
        std::vector<int16_t> pcm = SamplePcm(s);
        const uint32_t frame = (c.rate >= 32000 ? 1152 : 576) * c.channels;
        if (strstr(c.lameArgs, "-b")) EXPECT_EQ(ref.size(), pcm.size());
        else EXPECT_NEAR((double)ref.size(), (double)pcm.size(), frame);
        size_t n = std::min(ref.size(), pcm.size());
        EXPECT_LE(MaxDiff(pcm.data(), ref.data(), n), 2u);
        WAVR::Sound::release(s);
    }

    // Frames whose channels disagree with the file's format are not read as the format says.
    Bytes mono = Mp3Test::Encode("wavmp3_m22", 22050, 1, 1.5, "-t -b 32");
    std::string liar = PathOf("wavmp3_liar.wav", WavOfMp3(mono, 22050, 1, 4000, 1, 33000, 2));
    WAVR::HSound s = nullptr;
    if (WAVR::System::createSound(system, liar.c_str(), WAVR::MODE_CREATESAMPLE | WAVR::MODE_SOFTWARE, nullptr, &s) ==
        0) {
        std::vector<int16_t> pcm = SamplePcm(s);
        EXPECT_EQ(0u, MaxDiff(pcm.data(), std::vector<int16_t>(pcm.size()).data(), pcm.size())) << "silence, not noise";
        WAVR::Sound::release(s);
    }
    // A byte rate below the frames' lowest bit rate would make room for more PCM than the
    // data can hold: the length is that of frames of the lowest rate (8 kbit/s here).
    std::string slow = PathOf("wavmp3_slow.wav", WavOfMp3(mono, 22050, 1, 1, 1, 33000));
    ASSERT_EQ(0, WAVR::System::createSound(system, slow.c_str(), WAVR::MODE_CREATESAMPLE | WAVR::MODE_SOFTWARE,
                                           nullptr, &s));
    unsigned length = 0;
    s->getLength(&length, WAVR::TIMEUNIT_PCM);
    EXPECT_NEAR(mono.size() / 1000.0 * 22050, (double)length, 576);
    WAVR::Sound::release(s);
    // A format the decoder does not take is not this codec's.
    std::string odd = PathOf("wavmp3_odd.wav", WavOfMp3(mono, 12345, 1, 4000, 1, 33000));
    EXPECT_EQ(WAVR::ERR_FORMAT, WAVR::System::createSound(system, odd.c_str(),
                                                          WAVR::MODE_CREATESAMPLE | WAVR::MODE_SOFTWARE, nullptr, &s));
}

// A stream of a WAV of MP3 frames, sought to its start, reads the frames' PCM (the decoder
// starts anew on the data from there); a seek into a block (the format's block
// is one 384-byte frame here, the frames made without the bit reservoir so that each decodes
// on its own) decodes that block, throws away the samples before the position and goes on:
// from the next frame on, the PCM is the whole sound's at that position.
TEST_F(SndWavrMp3, AStreamSeeksThroughTheDecoder) {
    Bytes mp3 = Mp3Test::Encode("wavmp3_s48", 48000, 2, 2.0, "-t -b 128 --nores");
    ASSERT_FALSE(mp3.empty());
    ASSERT_EQ(0u, mp3.size() % 384) << "constant 384-byte frames";
    std::vector<int16_t> ref = Mp3Test::Mpg123Decode("wavmp3_s48", mp3);
    uint32_t samples = (uint32_t)(ref.size() / 2);
    ASSERT_EQ(mp3.size() / 384 * 1152, samples);
    std::string path = PathOf("wavmp3_s48.wav", WavOfMp3(mp3, 48000, 2, 16000, 384, samples));

    WAVR::HSound s = nullptr;
    ASSERT_EQ(0, WAVR::System::createSound(system, path.c_str(), WAVR::MODE_CREATESTREAM | WAVR::MODE_SOFTWARE, nullptr,
                                           &s));
    WAVR::Codec* codec = s->codec;
    ASSERT_NE(nullptr, codec);
    auto read = [&](size_t count) {
        std::vector<int16_t> out(count);
        size_t done = 0;
        while (done < count) {
            unsigned want = (unsigned)std::min<size_t>(1000, (count - done) * 2), got = 0;
            int r = codec->read((uint8_t*)out.data() + done * 2, want, &got);
            done += got / 2;
            if (r != 0 || got == 0) break;
        }
        out.resize(done);
        return out;
    };
    // The stream's first fill has read on already: its start is sought again.
    ASSERT_EQ(0, codec->setPosition(0, 0, WAVR::TIMEUNIT_PCM));
    std::vector<int16_t> whole = read(ref.size() + 1000);
    ASSERT_EQ(ref.size(), whole.size()) << "every frame once, then the end";
    EXPECT_LE(MaxDiff(whole.data(), ref.data(), ref.size()), 2u);

    const uint32_t frame = 1152, k = 40, inside = 500;
    ASSERT_EQ(0, codec->setPosition(0, k * frame + inside, WAVR::TIMEUNIT_PCM));
    std::vector<int16_t> tail = read(20000);
    ASSERT_EQ(20000u, tail.size());
    size_t next = (frame - inside) * 2;  // where the next frame starts in what was read
    EXPECT_EQ(0u, MaxDiff(tail.data() + next, whole.data() + (size_t)(k + 1) * frame * 2, tail.size() - next));
    WAVR::Sound::release(s);
}
