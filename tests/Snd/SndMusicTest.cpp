// Music: one piece at a time, requests collapsing to the latest, pieces that may not be
// interrupted, stop fades, and the external music library found through the registry.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>

#include "Exe/OsReg.h"
#include "Host/DSound/HostDSound.h"
#include "Snd/SndTestUtil.h"
#include "Support/TestLog.h"

namespace {

// These numbers must match what SndMusicStateOf answers. A request waiting behind another piece
// reads OPEN; a handle whose piece was replaced or discarded reads GONE.
enum : u32 { OPEN = 0, PREPARING = 1, PLAYING = 2, STOPPING = 3, ENDED = 4, GONE = 5 };

// SetUp does not call Start: each test does, after preparing whatever the engine must find at that
// moment, such as the registry path or the host clock. The song lasts one second, the tune three.
class SndMusic : public SndTest::Fixture {
protected:
    std::u16string song, tune;

    void SetUp() override {
        Fixture::SetUp();
        std::vector<uint8_t> a = SndTest::Mp3("music_song", 22050, 1, 1.0, "-b 32");
        std::vector<uint8_t> b = SndTest::Mp3("music_tune", 22050, 1, 3.0, "-b 32");
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        song = SndTest::WriteFile("music_song.mp3", a);
        tune = SndTest::WriteFile("music_tune.mp3", b);
    }
    // The music path, host clock and window outlive a test, so they are put back here, after the
    // base has torn down.
    void TearDown() override {
        Fixture::TearDown();
        SetMusicPath(u"");
        HostDs::Test::SetClock(nullptr);
        SndSetWindow(nullptr);
    }

    // The caller must keep the returned handle for as long as the piece should play, and close it
    // afterwards.
    HMusic Request(const std::u16string& name, u32 flags = 0) {
        SndPlayDesc d;
        SndPlayDescInit(&d);
        d.flags = SND_CATEGORY_MUSIC | flags;
        HMusic m = SndMusicRequest(name.c_str(), &d);
        SndPlayDescFree(&d);
        return m;
    }

    static void SetMusicPath(const std::u16string& folder) {
        HKEY key = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Artistry", KEY_ALL_ACCESS);
        OsRegWriteString(key, u"MusicPath", folder.c_str());
        OsRegCloseKey(key);
    }

    // Installs a copy of the library as the music library; its path.
    std::string Install(const char* built, const std::string& folder) {
        // The registry names only the folder, so the copy's fixed file name matters. Each caller
        // passes its own folder, which keeps the working and the broken build apart. A folder left
        // by an earlier run is reused, as the result of mkdir is not checked.
        std::string dir = Mp3Test::TempPath(folder);
        mkdir(dir.c_str(), 0700);
        std::string dll = dir + "/ds_Duskmere.dll";
        EXPECT_TRUE(Mp3Test::Run("cp '" + std::string(built) + "' '" + dll + "'"));
        SetMusicPath(TestClientPath(dir));
        return dll;
    }
};

TEST_F(SndMusic, RequestsCollapseToTheLatestWhileThePieceFadesOut) {
    Start(3);
    HMusic first = Request(song);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(first) == PLAYING; }));
    // No frame runs between these requests, so a and b are superseded before either can start.
    HMusic a = Request(tune), b = Request(tune), c = Request(tune);
    EXPECT_EQ(STOPPING, SndMusicStateOf(first)) << "fades out";
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(c) == PLAYING; }));
    EXPECT_EQ(GONE, SndMusicStateOf(first));
    EXPECT_EQ(GONE, SndMusicStateOf(a)) << "discarded";
    EXPECT_EQ(GONE, SndMusicStateOf(b));
    EXPECT_FALSE(SndMusicIsAlive(a));
    for (HMusic m : {first, a, b, c}) HandleClose(m);
}

TEST_F(SndMusic, APieceThatMayNotBeInterruptedPlaysToItsEnd) {
    Start(3);
    // The flag protects the piece that carries it; the later request needs none to be made to
    // wait.
    HMusic first = Request(song, SND_NO_INTERRUPT);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(first) == PLAYING; }));
    HMusic next = Request(tune);
    for (int i = 0; i < 10; i++) Frame();
    EXPECT_EQ(PLAYING, SndMusicStateOf(first));
    EXPECT_EQ(OPEN, SndMusicStateOf(next)) << "waits";
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(next) == PLAYING; }));
    EXPECT_EQ(GONE, SndMusicStateOf(first));
    // Closing a music handle stops its piece.
    HandleClose(next);
    Frame();
    EXPECT_FALSE(SndIsNullDevice());
    HandleClose(first);
}

TEST_F(SndMusic, AMissingPieceIsReportedAndTheNextTakesOver) {
    TestLogCapture log;
    Start(3);
    HMusic gone = Request(SndTest::Path("music_missing.mp3"));
    // The request still hands out a handle for a missing file; the failure shows after a frame.
    Frame();
    EXPECT_FALSE(SndMusicIsAlive(gone));
    HMusic next = Request(tune);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(next) == PLAYING; }));
    bool said = false;
    for (const TestLogLine& l : log.Lines()) said |= l.text.find("failed to open") != std::string::npos;
    EXPECT_TRUE(said);
    HandleClose(gone);
    HandleClose(next);
}

// Nothing here writes this, so the clock given to the host sound library stays at 0.
static u64 s_musicDsNow;
static u64 MusicDsClock() { return s_musicDsNow; }

TEST_F(SndMusic, StopFadesLastAtMost3500Ms) {
    HostDs::Test::Config config;
    HostDs::Test::Reset(config);
    HostDs::Test::SetClock(MusicDsClock);
    SndSetWindow((void*)0x1);
    Start(2);
    HMusic m = Request(tune);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(m) == PLAYING; }));
    // Drops the volumes logged while the piece was starting, so that only the fade's are examined.
    HostDs::Test::TakeLog();
    SndStopMusic(10000);
    // The volumes the fade has set since the last look.
    auto volumes = [] {
        std::vector<int> v;
        // The prefix is 10 characters long, so "SetVolume -1700" yields -1700.
        for (const std::string& line : HostDs::Test::TakeLog())
            if (line.rfind("SetVolume ", 0) == 0) v.push_back(std::stoi(line.substr(10)));
        return v;
    };
    auto sawSilence = [&] {
        std::vector<int> v = volumes();
        // -10000 is DirectSound's lowest volume, in hundredths of a decibel.
        return std::find(v.begin(), v.end(), -10000) != v.end();
    };
    Advance(3000);
    // A step at 3000 ms sets about 1700 mB below the start; until then no step was silent.
    bool quieter = false, silent = false;
    // No frames run here; the loop waits up to about a second of real time for the fade's step.
    // The bound of -1500 tells the two lengths apart: a level falling linearly over 3500 ms has
    // one seventh left at 3000 ms, about -1690 mB, while over 10000 ms it would have seven tenths
    // left, about -310 mB.
    for (int i = 0; i < 1000 && !quieter; i++) {
        for (int mb : volumes()) {
            silent |= mb == -10000;
            quieter |= mb < -1500 && mb > -10000;
        }
        if (!quieter) usleep(1000);
    }
    EXPECT_TRUE(quieter);
    EXPECT_FALSE(silent);
    Advance(600);
    silent = false;
    for (int i = 0; i < 100 && !silent; i++) {
        usleep(10000);
        silent = sawSilence();
    }
    EXPECT_TRUE(silent) << "3600 ms in, the fade has ended";
    HandleClose(m);
}

TEST_F(SndMusic, TheMusicLibraryPlaysRequestedMusicButNotPlayedFiles) {
    std::string dll = Install(SND_TEST_MUSIC_LIBRARY, "musiclib");
    Start(3);
    EXPECT_EQ(2u, SndGetMusicLibraryState());
    // These values are set before the request, so that the library's report can show they reached
    // it.
    SndSetMusicState(5, 0);
    SndSetCurrentMap(77);
    SndMusicSetValues(1, 2, 3);
    HMusic m = Request(song);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(m) == PLAYING; }));
    EXPECT_EQ(3u, SndGetMusicLibraryState());
    // RTLD_NOLOAD succeeds only if the library is already loaded, so the report reads the copy the
    // engine uses. The extra reference also keeps that copy mapped after SndShutdown, when report
    // is called once more.
    void* lib = dlopen(dll.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib);
    auto report = (void (*)(int32_t*, int*, int*, int*, int*))dlsym(lib, "ArtistryTestReport");
    ASSERT_NE(nullptr, report);
    int32_t state[6];
    int starts, stops, initialized, destroyed;
    report(state, &starts, &stops, &initialized, &destroyed);
    EXPECT_EQ(1, starts);
    // 5 is the music state, 77 the map and 1, 2, 3 the values set above.
    const int32_t expected[6] = {1, 5, 77, 1, 2, 3};
    EXPECT_TRUE(std::equal(state, state + 6, expected));
    // A play instruction's music comes from its file.
    HMusic file = Request(tune, SND_MUSIC_FILE);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(file) == PLAYING; }));
    report(state, &starts, &stops, &initialized, &destroyed);
    // The count is still 1, so the second piece did not go through the library.
    EXPECT_EQ(1, starts);
    EXPECT_EQ(1, stops) << "the library's track stopped with its stream";
    SndShutdown();
    report(state, &starts, &stops, &initialized, &destroyed);
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(0u, SndGetMusicLibraryState());
    dlclose(lib);
    HandleClose(m);
    HandleClose(file);
}

TEST_F(SndMusic, AnUnusableLibraryLeavesMusicToFiles) {
    Install(SND_TEST_MUSIC_BROKEN, "musicbroken");
    Start(3);
    EXPECT_EQ(1u, SndGetMusicLibraryState());
    HMusic m = Request(song);
    ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(m) == PLAYING; }));
    SndShutdown();
    // The state stays 1 across a shutdown, whereas a usable library's goes back to 0.
    EXPECT_EQ(1u, SndGetMusicLibraryState());
    HandleClose(m);
}

}  // namespace
