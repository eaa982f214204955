// The MP3 decoder against lame-encoded files, with mpg123 as the reference decoder, and on
// streams that are damaged, cut, mixed or in formats it does not decode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Snd/Mp3/Mp3TestTools.h"
#include "Snd/Mp3/Mp3.h"
#include "Snd/SndFormat.h"
#include "Snd/Mp3/Mp3Tables.h"
#include "Support/TestAssert.h"

namespace {

struct Decoded {
    bool opened = false;
    SndFormat format{};
    std::vector<int16_t> pcm;
    std::vector<uint32_t> frameBytes;  // PCM bytes of every frame
    int last = 1;                      // the result that ended decoding
};

Decoded DecodeAll(const std::vector<uint8_t>& data) {
    Mp3Init();
    auto decoder = std::make_unique<Mp3Decoder>();
    Decoded out;
    out.opened = Mp3Open(decoder.get(), data.data(), (u32)data.size());
    if (!out.opened) return out;
    SndFormatSetPcm16(&out.format, decoder->reference.channels, decoder->reference.sampleRate);
    std::vector<uint8_t> room(MP3_MAX_FRAME_SAMPLES * 4);
    for (u32 guard = 0; guard < 100000; guard++) {
        u8* p = room.data();
        u32 left = (u32)room.size();
        out.last = Mp3Decode(decoder.get(), &p, &left);
        if (out.last <= 0) break;
        u32 n = (u32)room.size() - left;
        out.frameBytes.push_back(n);
        const int16_t* s = (const int16_t*)room.data();
        out.pcm.insert(out.pcm.end(), s, s + n / 2);
    }
    return out;
}

uint32_t MaxDiff(const int16_t* a, const int16_t* b, size_t n) {
    uint32_t worst = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t d = (uint32_t)std::abs((int)a[i] - (int)b[i]);
        if (d > worst) worst = d;
    }
    return worst;
}

class Mp3DecoderTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Mp3Test::HaveTools()) GTEST_SKIP() << "lame and mpg123 are needed";
        Mp3Init();
    }
};

struct OracleCase {
    const char* name;
    uint32_t rate;
    uint32_t channels;
    const char* lameArgs;
    uint32_t outRate;      // what lame writes
    uint32_t frameBytes;   // PCM bytes of one frame
};

// Every sampling-frequency family, mono and stereo, joint and simple stereo, constant and
// variable bit rate, and a stream with CRCs: after alignment the PCM matches mpg123's within
// a few LSB. lame writes a tag frame (a valid frame of silence) in front of the audio when
// it fits; the decoder makes one frame of silence of it where mpg123 skips it.
TEST_F(Mp3DecoderTest, MatchesMpg123AcrossFormats) {
    static const OracleCase cases[] = {
        {"s44_joint", 44100, 2, "-b 128 -m j", 44100, 4608},
        {"s44_vbr", 44100, 2, "-V 2", 44100, 4608},
        {"s44_simple", 44100, 2, "-b 192 -m s", 44100, 4608},
        {"s44_crc", 44100, 2, "-b 160 -p", 44100, 4608},
        {"s48_320", 48000, 2, "-b 320", 48000, 4608},
        {"m32", 32000, 1, "-b 64", 32000, 2304},
        {"m22", 22050, 1, "-b 32", 22050, 1152},
        {"s24", 24000, 2, "-b 64", 24000, 2304},
        {"m16", 16000, 1, "-b 48", 16000, 1152},
        {"s11", 11025, 2, "-b 32", 11025, 2304},
        {"m12", 12000, 1, "-b 24", 12000, 1152},
        {"m8", 8000, 1, "-b 16", 8000, 1152},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mp3 = Mp3Test::Encode(c.name, c.rate, c.channels, 3.0, c.lameArgs);
        ASSERT_FALSE(mp3.empty());
        std::vector<int16_t> ref = Mp3Test::Mpg123Decode(c.name, mp3);
        ASSERT_FALSE(ref.empty());
        Decoded ours = DecodeAll(mp3);
        ASSERT_TRUE(ours.opened);
        EXPECT_EQ(0, ours.last);
        EXPECT_EQ(SND_FORMAT_PCM, ours.format.formatTag);
        EXPECT_EQ(c.channels, ours.format.channels);
        EXPECT_EQ(c.outRate, ours.format.samplesPerSec);
        EXPECT_EQ(16, ours.format.bitsPerSample);
        EXPECT_EQ(c.channels * 2, ours.format.blockAlign);
        EXPECT_EQ(c.channels * 2 * c.outRate, ours.format.avgBytesPerSec);
        EXPECT_EQ(c.frameBytes, Mp3FrameBytes(c.outRate, c.channels, 2));
        for (uint32_t n : ours.frameBytes) ASSERT_EQ(c.frameBytes, n);
        size_t frame = c.frameBytes / 2;
        size_t skip = 0;
        if (ours.pcm.size() == ref.size() + frame) {
            skip = frame;  // the tag frame
            EXPECT_EQ(0u, MaxDiff(ours.pcm.data(), std::vector<int16_t>(frame).data(), frame));
        }
        ASSERT_EQ(ref.size(), ours.pcm.size() - skip);
        EXPECT_LE(MaxDiff(ours.pcm.data() + skip, ref.data(), ref.size()), 2u);
    }
}

// The plain SSE forms of the inner loops (taken where the processor has no AVX2) make the
// same sound as the fused forms, in long blocks and around the test signal's bursts (start,
// short and stop blocks).
TEST_F(Mp3DecoderTest, EveryFormOfTheInnerLoopsDecodesAlike) {
    if (!(g_mp3.features & MP3_CPU_AVX2_FMA)) GTEST_SKIP() << "only one form on this processor";
    std::vector<uint8_t> mp3 = Mp3Test::Encode("forms", 44100, 2, 2.0, "-b 128");
    ASSERT_FALSE(mp3.empty());
    Decoded fused = DecodeAll(mp3);
    const u32 probed = g_mp3.features;
    g_mp3.features &= ~MP3_CPU_AVX2_FMA;
    Decoded plain = DecodeAll(mp3);
    g_mp3.features = probed;
    ASSERT_FALSE(fused.pcm.empty());
    ASSERT_EQ(fused.pcm.size(), plain.pcm.size());
    EXPECT_LE(MaxDiff(fused.pcm.data(), plain.pcm.data(), fused.pcm.size()), 1u);
}

std::vector<uint8_t> WithAmpHeader(const std::vector<uint8_t>& mp3, uint32_t trimStart, uint32_t trimEnd) {
    std::vector<uint8_t> v = {'A', 'M', 'P'};
    Mp3Test::Put32(&v, trimStart);
    Mp3Test::Put32(&v, trimEnd);
    v.insert(v.end(), mp3.begin(), mp3.end());
    return v;
}

// Offsets of the frames of a well-formed stream.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& mp3) {
    std::vector<size_t> at;
    static const u32 kbps[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const u32 rates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    size_t i = 0;
    while (i + 4 <= mp3.size() && mp3[i] == 0xFF && (mp3[i + 1] & 0xE0) == 0xE0) {
        at.push_back(i);
        u32 id = (mp3[i + 1] >> 3) & 1, ext = (mp3[i + 1] >> 4) & 1;
        u32 rate = rates[ext ? 1 + id : 0][(mp3[i + 2] >> 2) & 3];
        u32 bytes = kbps[id][mp3[i + 2] >> 4] * 1000 * (id ? 144 : 72) / rate + ((mp3[i + 2] >> 1) & 1);
        i += bytes;
    }
    return at;
}

TEST_F(Mp3DecoderTest, SkipsTheTrimHeaderAndForeignFramesAndStopsAtAnotherRate) {
    std::vector<uint8_t> a = Mp3Test::Encode("rate_a", 44100, 2, 2.0, "-b 128");
    std::vector<uint8_t> b = Mp3Test::Encode("rate_b", 48000, 2, 2.0, "-b 128");
    std::vector<uint8_t> mono = Mp3Test::Encode("mono_a", 44100, 1, 2.0, "-b 64");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(mono.empty());
    Decoded plain = DecodeAll(a);
    ASSERT_GT(plain.pcm.size(), 0u);

    // The 11-byte trim header is not audio: the same PCM.
    Decoded amp = DecodeAll(WithAmpHeader(a, 0x1234, 0x20));
    EXPECT_EQ(plain.pcm, amp.pcm);
    // Ten bytes beginning with "AMP" are no header: nothing is found in them.
    std::vector<uint8_t> ten = {'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DecodeAll(ten).opened);

    // A Layer II frame between two frames is passed over by the header search.
    std::vector<size_t> frames = FrameOffsets(a);
    ASSERT_GT(frames.size(), 20u);
    std::vector<uint8_t> withLayer2(a.begin(), a.begin() + frames[10]);
    std::vector<uint8_t> layer2 = {0xFF, 0xFD, 0x94, 0x00};  // MPEG-1 Layer II, 128 kbps, 44.1 kHz
    layer2.resize(417, 0);
    withLayer2.insert(withLayer2.end(), layer2.begin(), layer2.end());
    withLayer2.insert(withLayer2.end(), a.begin() + frames[10], a.end());
    EXPECT_EQ(plain.pcm, DecodeAll(withLayer2).pcm);

    // Frames at another sampling frequency are not decoded: decoding ends with the first part.
    std::vector<uint8_t> switched = a;
    switched.insert(switched.end(), b.begin(), b.end());
    Decoded sw = DecodeAll(switched);
    EXPECT_EQ(plain.pcm, sw.pcm);
    EXPECT_EQ(0, sw.last);

    // Nor frames with another channel count: a mono stream stays mono.
    Decoded monoPlain = DecodeAll(mono);
    std::vector<uint8_t> mixed = mono;
    mixed.insert(mixed.end(), a.begin(), a.end());
    Decoded mx = DecodeAll(mixed);
    EXPECT_EQ(1, mx.format.channels);
    EXPECT_EQ(monoPlain.pcm, mx.pcm);
    for (uint32_t n : mx.frameBytes) EXPECT_EQ(2304u, n);
}

// Writes a header of a 128 kbps joint-stereo 44.1 kHz Layer III frame at `at`.
void PlantHeader(std::vector<uint8_t>* v, size_t at) {
    static const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x44};
    ASSERT_LE(at + 4, v->size());
    memcpy(v->data() + at, header, 4);
}

// Bytes that look like a header of the stream, inside the frames of a part at another rate
// or inside junk between frames, are never decoded as a frame: the part at another rate is
// passed over frame by frame, a header found by searching counts only when the next frame's
// header follows it, and frames of the stream after a short part at another rate decode
// again.
TEST_F(Mp3DecoderTest, HeaderLikeBytesInsideOtherFramesAreNoFrames) {
    std::vector<uint8_t> a = Mp3Test::Encode("sync_a", 44100, 2, 2.0, "-b 128");
    std::vector<uint8_t> b = Mp3Test::Encode("sync_b", 48000, 2, 2.0, "-b 128");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    Decoded plain = DecodeAll(a);
    ASSERT_GT(plain.pcm.size(), 0u);
    std::vector<size_t> af = FrameOffsets(a);
    std::vector<size_t> bf = FrameOffsets(b);
    ASSERT_GT(af.size(), 20u);
    ASSERT_GT(bf.size(), 20u);

    // The 48 kHz part carries copies of a 44.1 kHz header inside the main data of its first
    // frames (where any byte pattern may stand).
    std::vector<uint8_t> planted = b;
    for (size_t f = 1; f < 8; f++) PlantHeader(&planted, bf[f] + 4 + 32 + 40 + f * 7);
    std::vector<uint8_t> switched = a;
    switched.insert(switched.end(), planted.begin(), planted.end());
    Decoded sw = DecodeAll(switched);
    EXPECT_EQ(0, sw.last);
    EXPECT_EQ(plain.frameBytes.size(), sw.frameBytes.size());
    EXPECT_EQ(plain.pcm, sw.pcm);

    // Four frames at 48 kHz (with the planted headers) between the two halves of the stream
    // make nothing and disturb nothing: the second half decodes as in the whole stream.
    std::vector<uint8_t> sandwich(a.begin(), a.begin() + af[10]);
    sandwich.insert(sandwich.end(), planted.begin() + bf[1], planted.begin() + bf[5]);
    sandwich.insert(sandwich.end(), a.begin() + af[10], a.end());
    EXPECT_EQ(plain.pcm, DecodeAll(sandwich).pcm);

    // Junk with a header-like pattern between two frames: the pattern is no frame.
    std::vector<uint8_t> junk(a.begin(), a.begin() + af[10]);
    std::vector<uint8_t> noise(300);
    uint32_t seed = 99;
    for (uint8_t& x : noise) x = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
    PlantHeader(&noise, 10);
    PlantHeader(&noise, 150);
    junk.insert(junk.end(), noise.begin(), noise.end());
    junk.insert(junk.end(), a.begin() + af[10], a.end());
    EXPECT_EQ(plain.pcm, DecodeAll(junk).pcm);
}

TEST_F(Mp3DecoderTest, FreeFormatGivesNoPcm) {
    std::vector<uint8_t> a = Mp3Test::Encode("free", 44100, 2, 1.0, "-b 128");
    ASSERT_FALSE(a.empty());
    for (size_t at : FrameOffsets(a)) a[at + 2] &= 0x0F;  // bitrate index 0 in every header
    Decoded d = DecodeAll(a);
    EXPECT_TRUE(d.opened);
    EXPECT_TRUE(d.pcm.empty());
    EXPECT_EQ(0, d.last);
}

// A stream cut in the middle starts with frames whose main data lies in frames that are
// gone: they make no PCM, and decoding goes on with the frames after them.
TEST_F(Mp3DecoderTest, StreamCutInTheMiddleDecodesFromTheFirstWholeFrame) {
    std::vector<uint8_t> a = Mp3Test::Encode("cut", 44100, 2, 3.0, "-b 96");
    ASSERT_FALSE(a.empty());
    Decoded whole = DecodeAll(a);
    std::vector<size_t> frames = FrameOffsets(a);
    ASSERT_GT(frames.size(), 60u);
    // Find a frame whose main data begins in an earlier frame.
    size_t cutFrame = 0;
    for (size_t f = 40; f < frames.size() && !cutFrame; f++) {
        size_t at = frames[f] + 4;
        u32 begin = (u32)a[at] << 1 | a[at + 1] >> 7;
        if (begin > 0) cutFrame = f;
    }
    ASSERT_NE(0u, cutFrame);
    std::vector<uint8_t> tail(a.begin() + frames[cutFrame], a.end());
    Decoded part = DecodeAll(tail);
    ASSERT_FALSE(part.pcm.empty());
    size_t frame = 1152 * 2;
    ASSERT_LT(part.pcm.size(), (frames.size() - cutFrame) * frame);
    size_t skipped = (frames.size() - cutFrame) - part.pcm.size() / frame;
    EXPECT_GE(skipped, 1u);
    EXPECT_LE(skipped, 3u);
    // After two frames the filter banks have forgotten the missing past.
    size_t from = (cutFrame + skipped + 2) * frame;
    ASSERT_LT(from, whole.pcm.size());
    size_t n = whole.pcm.size() - from;
    EXPECT_EQ(0u, MaxDiff(whole.pcm.data() + from, part.pcm.data() + 2 * frame, n));
}

TEST_F(Mp3DecoderTest, RoomForLessThanAFrameWritesNothing) {
    std::vector<uint8_t> a = Mp3Test::Encode("room", 44100, 2, 1.0, "-b 128");
    auto d = std::make_unique<Mp3Decoder>();
    ASSERT_TRUE(Mp3Open(d.get(), a.data(), (u32)a.size()));
    std::vector<uint8_t> buf(4608, 0xAB);
    u8* p = buf.data();
    u32 room = 4607;
    EXPECT_EQ(-2, Mp3Decode(d.get(), &p, &room));
    EXPECT_EQ(buf.data(), p);
    EXPECT_EQ(4607u, room);
    EXPECT_EQ(0xAB, buf[0]);
    room = 4608;
    EXPECT_EQ(1, Mp3Decode(d.get(), &p, &room));
    EXPECT_EQ(0u, room);
}

TEST(Mp3DecoderApi, FrameBytesAndMisuse) {
    Mp3Init();
    EXPECT_EQ(4608u, Mp3FrameBytes(44100, 2, 2));
    EXPECT_EQ(2304u, Mp3FrameBytes(32000, 1, 2));
    EXPECT_EQ(2304u, Mp3FrameBytes(24000, 2, 2));
    EXPECT_EQ(1152u, Mp3FrameBytes(22050, 1, 2));
    EXPECT_EQ(1152u, Mp3FrameBytes(8000, 1, 2));
    EXPECT_ED_ASSERT(Mp3FrameBytes(44100, 3, 2), "Mp3Api", 192);
    EXPECT_ED_ASSERT(Mp3FrameBytes(44100, 2, 1), "Mp3Api", 193);
    auto d = std::make_unique<Mp3Decoder>();
    EXPECT_FALSE(Mp3Open(d.get(), nullptr, 0));
    u32 room = 16;
    u8* none = nullptr;
    EXPECT_ED_ASSERT(Mp3Decode(d.get(), &none, &room), "Mp3Api", 119);
    EXPECT_ED_ASSERT(Mp3Decode(nullptr, &none, &room), "Mp3Api", 118);
}

// Damaged data decodes to something or nothing, never past its buffers: truncations at
// every kind of place, flipped bytes, and reservoir pointers and table selections set to
// their largest values.
TEST_F(Mp3DecoderTest, DamagedStreamsStayInsideTheirBuffers) {
    std::vector<uint8_t> a = Mp3Test::Encode("damage", 44100, 2, 1.0, "-b 128");
    std::vector<uint8_t> m = Mp3Test::Encode("damage_m", 22050, 1, 1.0, "-b 32");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(m.empty());
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::vector<uint8_t>* src : {&a, &m}) {
        std::vector<size_t> frames = FrameOffsets(*src);
        for (size_t cut : {size_t(3), size_t(5), size_t(37), frames[3] + 5, frames[3] + 20, src->size() - 1}) {
            std::vector<uint8_t> t(src->begin(), src->begin() + cut);
            DecodeAll(t);
        }
        for (int round = 0; round < 60; round++) {
            std::vector<uint8_t> t = *src;
            for (int k = 0; k < 40; k++) t[next() % t.size()] ^= (uint8_t)(1u << (next() % 8));
            Decoded d = DecodeAll(t);
            EXPECT_LE(d.frameBytes.size(), frames.size() + 1);
        }
        std::vector<uint8_t> t = *src;
        for (size_t at : frames)
            for (size_t i = at + 4; i < at + 21 && i < t.size(); i++) t[i] = 0xFF;  // side information
        DecodeAll(t);
    }
}

}  // namespace
