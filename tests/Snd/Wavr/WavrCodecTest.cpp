// The codec chain on files: WAV files made by sox, chunks the WAV codec must walk, ID3 tags
// read by the tag reader, raw PCM, and malformed files.
#include <gtest/gtest.h>

#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrTag.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

class WavrCodec : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(System_Create(&mSystem), 0);
        ASSERT_EQ(System::setOutput(mSystem, OUTPUTTYPE_NOSOUND_NRT), 0);
        ASSERT_EQ(System::init(mSystem, 16, INIT_STREAM_FROM_UPDATE, nullptr), 0);
    }
    void TearDown() override { System::release(mSystem); }

    int open(const std::string& path, HSound* out, unsigned mode = MODE_CREATESAMPLE | MODE_SOFTWARE) {
        return System::createSound(mSystem, path.c_str(), mode, nullptr, out);
    }

    std::vector<uint8_t> data(HSound s) {
        unsigned bytes = 0;
        s->getLength(&bytes, TIMEUNIT_PCMBYTES);
        std::vector<uint8_t> out(bytes);
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        if (bytes && Sound::lock(s, 0, bytes, &p1, &p2, &l1, &l2) == 0) {
            memcpy(out.data(), p1, l1);
            Sound::unlock(s, p1, p2, l1, l2);
        }
        return out;
    }

    HSystem mSystem = nullptr;
};

// The PCM sox reads from a file, as raw little-endian samples of the file's own format.
std::vector<uint8_t> SoxRaw(const std::string& path, const std::string& encoding, int bits) {
    std::string raw = path + ".raw";
    Shell("sox '" + path + "' -t raw -e " + encoding + " -b " + std::to_string(bits) + " '" + raw + "' 2>&1");
    return ReadFile(raw);
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void Put32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; i++) b[o + i] = (uint8_t)(v >> (8 * i));
}

void Append(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body) {
    b.insert(b.end(), id, id + 4);
    uint32_t n = (uint32_t)body.size();
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(n >> (8 * i)));
    b.insert(b.end(), body.begin(), body.end());
    if (n & 1) b.push_back(0);
}

void FixRiff(std::vector<uint8_t>& b) { Put32(b, 4, (uint32_t)b.size() - 8); }

std::vector<uint8_t> Words(std::initializer_list<uint32_t> w) {
    std::vector<uint8_t> b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    return b;
}

// Splits a canonical sox WAV into its chunks after the RIFF header.
struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};
std::vector<Chunk> Chunks(const std::vector<uint8_t>& b) {
    std::vector<Chunk> out;
    size_t p = 12;
    while (p + 8 <= b.size()) {
        uint32_t n = Le32(&b[p + 4]);
        Chunk c{std::string((const char*)&b[p], 4), std::vector<uint8_t>(b.begin() + p + 8, b.begin() + p + 8 + n)};
        out.push_back(c);
        p += 8 + n + (n & 1);
    }
    return out;
}

std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) Append(b, c.id.c_str(), c.body);
    FixRiff(b);
    return b;
}

}  // namespace

struct SoxCase {
    const char* name;
    int channels;
    int bits;
    const char* encoding;
    int format;
};

TEST_F(WavrCodec, OpensEverySoxFormatWithTheSamePcm) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const SoxCase cases[] = {
        {"u8", 1, 8, "unsigned-integer", FORMAT_PCM8},  {"s16", 2, 16, "signed-integer", FORMAT_PCM16},
        {"s24", 1, 24, "signed-integer", FORMAT_PCM24}, {"s32", 2, 32, "signed-integer", FORMAT_PCM32},
        {"f32", 2, 32, "floating-point", FORMAT_PCMFLOAT}, {"ext4", 4, 16, "signed-integer", FORMAT_PCM16},
    };
    for (const SoxCase& c : cases) {
        std::string path = TempPath(std::string("sox_") + c.name + ".wav");
        Shell("sox -n -r 22050 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) + " -e " + c.encoding +
              " '" + path + "' synth 0.05 sine 440 sine 1000 sine 300 sine 90 2>&1");
        HSound s = nullptr;
        ASSERT_EQ(open(path, &s), 0) << c.name;
        int type = 0, format = 0, channels = 0, bits = 0;
        s->getFormat(&type, &format, &channels, &bits);
        EXPECT_EQ(type, CODEC_WAV) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ(channels, c.channels) << c.name;
        EXPECT_EQ(s->defaultFrequency, 22050.0f) << c.name;
        unsigned length = 0;
        s->getLength(&length, TIMEUNIT_PCM);
        EXPECT_EQ(length, 1103u) << c.name;
        // 8-bit data is made signed; every other format is kept as it is in the file.
        std::vector<uint8_t> expect =
            c.bits == 8 ? SoxRaw(path, "signed-integer", 8) : SoxRaw(path, c.encoding, c.bits);
        EXPECT_EQ(data(s), expect) << c.name;
        char name[256];
        s->getName(name, sizeof name);
        EXPECT_EQ(std::string(name), std::string("sox_") + c.name + ".wav");
        Sound::release(s);
    }
}

TEST_F(WavrCodec, WalksChunksInAnyOrder) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    std::string src = TempPath("chunks_src.wav");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + src + "' synth 0.1 sine 440 2>&1");
    std::vector<Chunk> chunks = Chunks(ReadFile(src));
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<uint8_t> expect = SoxRaw(src, "signed-integer", 16);
    // An odd-sized chunk (with its pad byte) before the format, data before the format, a
    // list with labels, a sampler chunk and cue points after the data.
    Chunk odd{"junk", {1, 2, 3}};
    Chunk cue{"cue ", Words({2, 7, 0, 0x61746164, 0, 0, 100, 9, 0, 0x61746164, 0, 0, 500})};
    std::vector<uint8_t> label = Words({7});
    const char* text = "intro";
    label.insert(label.end(), text, text + 6);
    std::vector<uint8_t> list = {'a', 'd', 't', 'l'};
    Append(list, "labl", label);
    // Standard layout: the loop count is the eighth word, the first loop's start and end the
    // twelfth and thirteenth.
    Chunk smpl{"smpl", Words({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 200, 599, 0, 0})};
    std::vector<uint8_t> file = Riff({odd, chunks[1], chunks[0], smpl, cue, Chunk{"LIST", list}});
    std::string path = TempPath("chunks.wav");
    WriteFile(path, file);
    HSound s = nullptr;
    ASSERT_EQ(open(path, &s), 0);
    EXPECT_EQ(data(s), expect);
    unsigned start = 0, end = 0;
    s->getLoopPoints(&start, TIMEUNIT_PCM, &end, TIMEUNIT_PCM);
    EXPECT_EQ(start, 200u);
    EXPECT_EQ(end, 599u);
    int points = 0;
    s->getNumSyncPoints(&points);
    ASSERT_EQ(points, 2);
    SyncPoint* p = nullptr;
    char name[256];
    unsigned offset = 0;
    s->getSyncPoint(0, &p);
    s->getSyncPointInfo(p, name, sizeof name, &offset, TIMEUNIT_PCM);
    EXPECT_EQ(offset, 100u);
    EXPECT_STREQ(name, "intro");
    s->getSyncPoint(1, &p);
    s->getSyncPointInfo(p, name, sizeof name, &offset, TIMEUNIT_PCM);
    EXPECT_EQ(offset, 500u);
    EXPECT_STREQ(name, "");
    Sound::release(s);
}

TEST_F(WavrCodec, SamplerChunksWithoutALoopLeaveTheSoundUnlooped) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    std::string src = TempPath("smpl_src.wav");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + src + "' synth 0.05 sine 440 2>&1");
    std::vector<Chunk> chunks = Chunks(ReadFile(src));
    const std::vector<uint8_t> kSamplers[] = {
        Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 0, 0}),     // no loops
        Words({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),       // start 0, end 0
        Words({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 99999, 0, 0}),  // end past the data
    };
    for (const auto& smpl : kSamplers) {
        std::string path = TempPath("smpl.wav");
        WriteFile(path, Riff({chunks[0], Chunk{"smpl", smpl}, chunks[1]}));
        HSound s = nullptr;
        ASSERT_EQ(open(path, &s, MODE_SOFTWARE), 0);
        EXPECT_FALSE(s->isStream());
        unsigned mode = 0, start = 1, end = 0, length = 0;
        s->getMode(&mode);
        EXPECT_FALSE(mode & MODE_LOOP_NORMAL);
        s->getLength(&length, TIMEUNIT_PCM);
        s->getLoopPoints(&start, TIMEUNIT_PCM, &end, TIMEUNIT_PCM);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, length - 1);
        Sound::release(s);
    }
}

namespace {
// Reads a file through the caller's read function only: the file cannot seek.
struct ByteStream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};
ByteStream* g_stream = nullptr;
int StreamRead(void*, void* buffer, unsigned size, unsigned* read, void*) {
    size_t n = std::min<size_t>(size, g_stream->bytes.size() - g_stream->pos);
    memcpy(buffer, g_stream->bytes.data() + g_stream->pos, n);
    g_stream->pos += n;
    *read = (unsigned)n;
    return n < size ? ERR_FILE_EOF : OK;
}
}  // namespace

TEST_F(WavrCodec, DataBeforeFormatNeedsASeekableFile) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    std::string src = TempPath("order_src.wav");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + src + "' synth 0.05 sine 440 2>&1");
    std::vector<Chunk> chunks = Chunks(ReadFile(src));
    ByteStream stream;
    stream.bytes = Riff({chunks[1], chunks[0]});
    g_stream = &stream;
    UserCallbackFile::setDefaults(nullptr, nullptr, StreamRead, nullptr);
    HSound s = nullptr;
    EXPECT_EQ(System::createSound(mSystem, "stream", MODE_CREATESAMPLE | MODE_SOFTWARE, nullptr, &s), ERR_FORMAT);
    EXPECT_EQ(s, nullptr);
    // In canonical order the same stream opens.
    stream.bytes = Riff({chunks[0], chunks[1]});
    stream.pos = 0;
    EXPECT_EQ(System::createSound(mSystem, "stream", MODE_CREATESAMPLE | MODE_SOFTWARE, nullptr, &s), 0);
    UserCallbackFile::setDefaults(nullptr, nullptr, nullptr, nullptr);
    g_stream = nullptr;
    if (s) {
        EXPECT_EQ(data(s), SoxRaw(src, "signed-integer", 16));
        Sound::release(s);
    }
}

TEST_F(WavrCodec, MalformedFilesFailWithoutReadingPastTheirData) {
    std::vector<uint8_t> fmt = Words({0x00010001, 8000, 16000, 0x00100002});  // PCM, mono, 16-bit
    std::vector<uint8_t> pcm(64, 0x11);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    auto riff = [&](std::vector<Chunk> c) { return Riff(c); };
    std::vector<uint8_t> hugeData = riff({Chunk{"fmt ", fmt}, Chunk{"data", pcm}});
    Put32(hugeData, 12 + 8 + 16 + 4, 0x7FFFFFF0);  // a data size far past the end: cut to the file
    std::vector<uint8_t> hugeFmt = riff({Chunk{"fmt ", fmt}, Chunk{"data", pcm}});
    Put32(hugeFmt, 16, 0xFFFFFFF0);
    const Case cases[] = {
        {"empty", {}, ERR_FORMAT},
        {"not RIFF", std::vector<uint8_t>(64, 'x'), ERR_FORMAT},
        {"no format", riff({Chunk{"data", pcm}}), ERR_FORMAT},
        {"no data", riff({Chunk{"fmt ", fmt}}), ERR_FORMAT},
        {"short format", riff({Chunk{"fmt ", std::vector<uint8_t>(fmt.begin(), fmt.begin() + 8)}, Chunk{"data", pcm}}),
         ERR_FORMAT},
        {"zero channels", riff({Chunk{"fmt ", Words({0x00000001, 8000, 16000, 0x00100002})}, Chunk{"data", pcm}}),
         ERR_FORMAT},
        {"12-bit", riff({Chunk{"fmt ", Words({0x00010001, 8000, 16000, 0x000C0002})}, Chunk{"data", pcm}}), ERR_FORMAT},
        {"16-bit float", riff({Chunk{"fmt ", Words({0x00010003, 8000, 16000, 0x00100002})}, Chunk{"data", pcm}}),
         ERR_FORMAT},
        {"MPEG", riff({Chunk{"fmt ", Words({0x00010055, 8000, 16000, 0x00100002})}, Chunk{"data", pcm}}), ERR_FORMAT},
        {"format chunk past the end", hugeFmt, ERR_FORMAT},
        {"data past the end", hugeData, OK},
    };
    for (const Case& c : cases) {
        std::string path = TempPath("bad.wav");
        WriteFile(path, c.bytes);
        HSound s = nullptr;
        int r = open(path, &s);
        EXPECT_EQ(r, c.result) << c.what;
        if (r == OK) {
            unsigned length = 0;
            s->getLength(&length, TIMEUNIT_PCM);
            EXPECT_EQ(length, 32u) << c.what;
            Sound::release(s);
        } else {
            EXPECT_EQ(s, nullptr) << c.what;
        }
    }
}

namespace {
std::vector<uint8_t> Id3v1(const char* title, const char* comment, int track, int genre) {
    std::vector<uint8_t> t(128, 0);
    memcpy(t.data(), "TAG", 3);
    strncpy((char*)t.data() + 3, title, 30);
    strncpy((char*)t.data() + 3 + 90 + 4, comment, 28);
    if (track >= 0) t[3 + 90 + 4 + 29] = (uint8_t)track;
    t[127] = (uint8_t)genre;
    return t;
}

std::vector<uint8_t> Syncsafe(uint32_t n) {
    return {(uint8_t)(n >> 21 & 0x7F), (uint8_t)(n >> 14 & 0x7F), (uint8_t)(n >> 7 & 0x7F), (uint8_t)(n & 0x7F)};
}

std::vector<uint8_t> Id3v2(int major, const std::vector<std::pair<std::string, std::string>>& frames, bool footer) {
    std::vector<uint8_t> body;
    for (const auto& f : frames) {
        uint32_t n = (uint32_t)f.second.size() + 1;
        body.insert(body.end(), f.first.begin(), f.first.end());
        if (major >= 3) {
            for (int i = 3; i >= 0; i--) body.push_back((uint8_t)(n >> (8 * i)));
            body.push_back(0);
            body.push_back(0);
        } else {
            for (int i = 2; i >= 0; i--) body.push_back((uint8_t)(n >> (8 * i)));
        }
        body.push_back(0);  // encoding: 8-bit text
        body.insert(body.end(), f.second.begin(), f.second.end());
    }
    std::vector<uint8_t> tag = {'I', 'D', '3', (uint8_t)major, 0, (uint8_t)(footer ? 0x10 : 0)};
    std::vector<uint8_t> size = Syncsafe((uint32_t)body.size());
    tag.insert(tag.end(), size.begin(), size.end());
    tag.insert(tag.end(), body.begin(), body.end());
    if (footer) {
        std::vector<uint8_t> f = {'3', 'D', 'I', (uint8_t)major, 0, 0x10};
        f.insert(f.end(), size.begin(), size.end());
        tag.insert(tag.end(), f.begin(), f.end());
    }
    return tag;
}

std::string TagText(HSound s, const char* name, int index = 0) {
    Tag t;
    if (s->getTag(name, index, &t) != OK) return "<none>";
    return std::string(static_cast<const char*>(t.data));
}
}  // namespace

TEST_F(WavrCodec, TagReaderReadsId3TagsAtBothEnds) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    std::string src = TempPath("tags_src.wav");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + src + "' synth 0.05 sine 440 2>&1");
    std::vector<uint8_t> wav = ReadFile(src);
    std::vector<uint8_t> pcm = SoxRaw(src, "signed-integer", 16);
    struct Case {
        const char* what;
        std::vector<uint8_t> front, back;
        std::vector<std::pair<const char*, const char*>> tags;
        const char* name;
    };
    const Case cases[] = {
        {"v2.3 at the start", Id3v2(3, {{"TIT2", "Dawn"}, {"TPE1", "Band"}}, false), {},
         {{"TIT2", "Dawn"}, {"TPE1", "Band"}}, "tagged.wav"},
        {"v2.2 TT2", Id3v2(2, {{"TT2", "Old"}}, false), {}, {{"TT2", "Old"}}, "Old"},
        {"v2.4 with a footer at the start", Id3v2(4, {{"TALB", "Record"}}, true), {}, {{"TALB", "Record"}}, "tagged.wav"},
        {"v1 with a track byte", {}, Id3v1("Song", "Nice", 7, 12),
         {{"TITLE", "Song"}, {"COMMENT", "Nice"}, {"TRACK", "7"}, {"GENRE", "12"}}, "Song"},
        {"two stacked v1 tags", {}, [] {
             std::vector<uint8_t> a = Id3v1("First", "", -1, 1), b = Id3v1("Second", "", -1, 2);
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }(),
         {{"TITLE", "Second"}, {"GENRE", "2"}}, "Second"},
        {"v2.4 found by its footer at the end", {}, Id3v2(4, {{"TCON", "Jazz"}}, true), {{"TCON", "Jazz"}}, "tagged.wav"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = c.front;
        file.insert(file.end(), wav.begin(), wav.end());
        file.insert(file.end(), c.back.begin(), c.back.end());
        std::string path = TempPath("tagged.wav");
        WriteFile(path, file);
        HSound s = nullptr;
        ASSERT_EQ(open(path, &s), 0) << c.what;
        EXPECT_EQ(data(s), pcm) << c.what;
        for (const auto& t : c.tags) EXPECT_EQ(TagText(s, t.first), t.second) << c.what << " " << t.first;
        char name[256];
        s->getName(name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.what;
        Sound::release(s);
    }
}

TEST_F(WavrCodec, RawDataKeepsItsBytesAndSeeksWholeFrames) {
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7);
    std::string path = TempPath("raw.bin");
    WriteFile(path, bytes);
    // 8-bit data is not made signed by the raw codec.
    CreateSoundExInfo ex = RawInfo(0, 1, 8000, FORMAT_PCM8);
    HSound s = nullptr;
    ASSERT_EQ(System::createSound(mSystem, path.c_str(), MODE_OPENRAW | MODE_CREATESAMPLE | MODE_SOFTWARE, &ex, &s), 0);
    EXPECT_EQ(data(s), bytes);
    Sound::release(s);
    // 24-bit stereo: a seek to sample 3 lands on byte 18, a whole frame.
    ex = RawInfo(0, 2, 8000, FORMAT_PCM24);
    ASSERT_EQ(System::createSound(mSystem, path.c_str(), MODE_OPENRAW | MODE_CREATESTREAM | MODE_SOFTWARE, &ex, &s), 0);
    ASSERT_EQ(s->codec->setPosition(0, 3, TIMEUNIT_PCM), 0);
    unsigned raw = 0;
    s->codec->getPosition(&raw, TIMEUNIT_RAWBYTES);
    EXPECT_EQ(raw, 18u);
    Sound::release(s);
}
