// End to end: an MP3 stored in the data archive is played by its file-id name, decoded on
// the decode thread, played by the sound library into its WAV writer, and reaped; the
// written signal is the decoded one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Base/Rtl/File.h"
#include "Snd/Mp3/Mp3.h"
#include "Snd/SndTestUtil.h"
#include "Snd/Wavr/WavrTypes.h"

namespace {

std::vector<int16_t> Decode(const std::vector<uint8_t>& mp3) {
    Mp3Init();
    auto d = std::make_unique<Mp3Decoder>();
    std::vector<int16_t> pcm;
    if (!Mp3Open(d.get(), mp3.data(), (u32)mp3.size())) return pcm;
    std::vector<u8> room(4608);
    for (;;) {
        u8* p = room.data();
        u32 left = 4608;
        if (Mp3Decode(d.get(), &p, &left) <= 0) break;
        const int16_t* s = (const int16_t*)room.data();
        pcm.insert(pcm.end(), s, s + (4608 - left) / 2);
    }
    return pcm;
}

class SndEndToEnd : public SndTest::Fixture {
protected:
    HArchive archive = nullptr;
    std::string wav;

    void SetUp() override {
        Fixture::SetUp();
        std::string path = Mp3Test::TempPath("e2e.dat");
        unlink(path.c_str());
        u32 error = 0;
        archive = FileArchiveOpen(TestClientPath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, archive);
        FileArchiveSetDefault(archive);
        wav = Mp3Test::TempPath("e2e.wav");
        WavrDeviceSetTestOutput(WAVR::OUTPUTTYPE_WAVWRITER_NRT, wav.c_str());
        SndSetWindow((void*)0x1);
    }
    void TearDown() override {
        Fixture::TearDown();
        WavrDeviceSetTestOutput(-1, nullptr);
        SndSetWindow(nullptr);
        if (archive) HandleClose(archive);
    }
};

TEST_F(SndEndToEnd, ArchiveMp3PlaysThroughTheLibraryIntoItsWavWriter) {
    std::vector<uint8_t> mp3 = SndTest::Mp3("e2e", 48000, 2, 0.6, "-b 160");
    ASSERT_FALSE(mp3.empty());
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x2345, name);
    u32 error = 0;
    HFile w = FileOpen(name, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(1u, FileWrite(w, mp3.data(), (u32)mp3.size()));
    HandleClose(w);

    Start(1);
    ASSERT_EQ(WavrDeviceInstance(), SndGetDevice());
    SndSetCategoryVolume(4, 1.0f);  // 0 mB: the library plays the samples as they are
    HSound h = SndPlay(name, 4);
    ASSERT_TRUE(SndIsActive(h));
    ASSERT_TRUE(FramesUntil([&] { return SndTest::Imp(h) && SndTest::Imp(h)->sound; }));
    ASSERT_TRUE(FramesUntil([&] { return !SndIsActive(h); }, 400)) << "reaped once played";
    HandleClose(h);
    SndShutdown();  // releases the library system, which closes the file

    std::vector<uint8_t> file = Mp3Test::ReadBytes(wav);
    ASSERT_GT(file.size(), 68u);
    std::vector<int16_t> written((file.size() - 68) / 2);
    memcpy(written.data(), file.data() + 68, written.size() * 2);
    std::vector<int16_t> decoded = Decode(mp3);
    // Skip the silent frame of the encoder's tag and the silent start of the written stream.
    size_t d0 = 0;
    while (d0 < decoded.size() && decoded[d0] == 0) d0++;
    size_t w0 = 0;
    while (w0 < written.size() && written[w0] == 0) w0++;
    ASSERT_LT(d0, decoded.size());
    ASSERT_LT(w0, written.size());
    size_t n = decoded.size() - d0;
    ASSERT_GE(written.size() - w0, n) << "all of the sound was written";
    size_t off = 0;
    u32 worst = 0;
    for (size_t i = 0; i < n; i++) {
        u32 diff = (u32)std::abs((int)written[w0 + i] - (int)decoded[d0 + i]);
        if (diff > worst) worst = diff, off = i;
    }
    EXPECT_LE(worst, 2u) << "at sample " << off;
    // And silence after the end.
    for (size_t i = w0 + n; i < written.size(); i++) ASSERT_EQ(0, written[i]) << i;
}

}  // namespace
