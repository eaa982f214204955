// Interpolation kernels against numpy, streams played from files, and non-blocking loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

// The script evaluates the linear, cubic and spline formulas in double precision from the same
// samples and the same fixed-point step, and prints one line of 40 values for each. The kernels
// must agree with it value by value.
TEST(WavrResample, KernelsMatchANumpyReference) {
    if (Shell("/usr/bin/python3 -c 'import numpy' 2>&1 && echo yes").find("yes") == std::string::npos)
        GTEST_SKIP() << "numpy is not installed";
    // A 16-bit mono source with guard frames around it, read at 44100 / 48000 from frame 2.
    std::vector<int16_t> src(64);
    // The two waves together stay within ±15000, so the sum fits 16 bits.
    for (size_t i = 0; i < src.size(); i++) src[i] = (int16_t)(12000 * std::sin(i * 0.7) + 3000 * std::cos(i * 2.1));
    const unsigned n = 40;
    // The step is a 32.32 fixed-point number: 0.91875 frames times 2^32, cut to an integer. The
    // script gets this integer rather than the ratio, so both sides visit identical positions.
    const int64_t speed = (int64_t)(44100.0 / 48000.0 * 4294967296.0);
    std::ostringstream samples;
    for (size_t i = 0; i < src.size(); i++) samples << (i ? "," : "") << src[i];
    // w is the whole frame and t the fraction within it. The spline reads from w - 2 to w + 3;
    // with w running from 2 to 37 that is frames 0 to 40, well inside the 64 of the source.
    std::string script =
        "import numpy as np\n"
        "x = np.array([" + samples.str() + "], dtype=np.float64) / 32768\n"
        "sp = " + std::to_string(speed) + "\n"
        "pos = (2 << 32) + np.arange(" + std::to_string(n) + ", dtype=np.int64) * sp\n"
        "w = pos >> 32; t = (pos & 0xFFFFFFFF) / 2.0**32\n"
        "g = lambda k: x[w + k]\n"
        "lin = g(0) * (1 - t) + g(1) * t\n"
        "cub = g(0) + t * ((g(1) - g(-1)) / 2 + t * (g(-1) + 2 * g(1) - (5 * g(0) + g(2)) / 2 + t * (g(2) + 3 * (g(0) - g(1)) - g(-1)) / 2))\n"
        "spl = g(0) + t / 24 * (16 * (g(1) - g(-1)) + 2 * (g(-2) - g(2)) + t * (16 * (g(-1) + g(1)) - g(-2) - 30 * g(0) - g(2) + t * (66 * g(1) - 70 * g(0) - 33 * g(2) + 7 * g(3) + 39 * g(-1) - 9 * g(-2) + t * (126 * g(0) - 124 * g(1) + 61 * g(2) - 64 * g(-1) - 12 * g(3) + 13 * g(-2) + t * (25 * (g(-1) - g(2)) + 50 * (g(1) - g(0)) + 5 * (g(3) - g(-2)))))))\n"
        "for a in (lin, cub, spl): print(' '.join('%.9g' % v for v in a))\n";
    std::string path = TempPath("kernels.py");
    std::vector<uint8_t> bytes(script.begin(), script.end());
    WriteFile(path, bytes);
    std::istringstream in(Shell("/usr/bin/python3 '" + path + "'"));
    // The order has to match the order in which the script prints its lines, because each pass of
    // the loop reads the next one.
    ResampleKernel kernels[3] = {WavrResampleLinear, WavrResampleCubic, WavrResampleSpline};
    for (ResampleKernel kernel : kernels) {
        std::string line;
        ASSERT_TRUE((bool)std::getline(in, line));
        std::istringstream values(line);
        // The fraction comes first and the whole frames second, so this is frame 2 exactly, the
        // script's 2 << 32.
        Fixed64 pos{0, 2}, step{};
        step.set(speed);
        float out[n];
        kernel(out, n, src.data(), FORMAT_PCM16, &pos, &step, 1);
        for (unsigned i = 0; i < n; i++) {
            double expect = 0;
            values >> expect;
            // The tolerance is less than one 16-bit step, which is 1/32768 or about 3.1e-5.
            ASSERT_NEAR(out[i], expect, 2e-5) << i;
        }
        // The kernel leaves the position after the last output frame, n steps on, so that a
        // following call can continue from there.
        EXPECT_EQ(pos.raw(), (2LL << 32) + speed * n);
    }
}

TEST(WavrResample, EveryFormatAndChannelCountReadsTheSameFrames) {
    // Three channels of 24-bit data go through the per-channel path of every kernel; at a
    // whole-frame position each kernel reproduces the frames.
    uint8_t src[10 * 3 * 3];
    // The pattern spreads over the whole byte range, so positive and negative samples both occur.
    for (size_t i = 0; i < sizeof src; i++) src[i] = (uint8_t)(i * 37 + 11);
    // The three little-endian bytes go into the upper 24 bits and are shifted down again, which
    // extends the sign. Frame 0, channel 0 has the bytes 11, 48 and 85, that is 5582859, or about
    // 0.6655 after the division by 2^23.
    auto sample = [&](int frame, int c) {
        const uint8_t* p = src + (frame * 3 + c) * 3;
        return (float)((int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8) / 8388608.0f;
    };
    for (ResampleKernel kernel : {WavrResampleNone, WavrResampleLinear, WavrResampleCubic, WavrResampleSpline}) {
        // Starting at frame 2 with a step of one whole frame keeps the fraction at 0. Even the
        // widest kernel, reading from two frames before to three after, stays within the 10
        // frames.
        Fixed64 pos{0, 2}, one{0, 1};
        float out[4 * 3];
        kernel(out, 4, src, FORMAT_PCM24, &pos, &one, 3);
        for (int f = 0; f < 4; f++)
            for (int c = 0; c < 3; c++) EXPECT_NEAR(out[f * 3 + c], sample(2 + f, c), 1e-6) << f << " " << c;
    }
}

namespace {

// When the stream thread's latest pass ended: its passes end under the stream list lock.
uint32_t LastStreamPass(SystemI* system) {
    CriticalScope lock(system->streamListLock);
    return system->streamTimer.stopTime;
}

}  // namespace

TEST(WavrStreams, AFileStreamPlaysAsTheSampleDoes) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    std::string src = TempPath("stream.wav");
    // One second of a 330 Hz sine, mono, 16 bits, at 48000 Hz.
    Shell("sox -n -r 48000 -c 1 -b 16 '" + src + "' synth 1.0 sine 330 vol 0.5 2>&1");
    std::vector<int16_t> pcm;
    {
        std::vector<uint8_t> raw = ReadFile(src);
        // The samples begin after the 44 bytes of the WAV header, two bytes each.
        pcm.resize((raw.size() - 44) / 2);
        memcpy(pcm.data(), raw.data() + 44, pcm.size() * 2);
    }
    // The same playback runs twice, with the stream filled from System::update and then by its own
    // thread; the output has to be identical.
    for (bool ownThread : {false, true}) {
        WriterSystem w(ownThread ? "stream_thread.wav" : "stream_update.wav", 1024, 8,
                       ownThread ? 0u : (unsigned)INIT_STREAM_FROM_UPDATE);
        HSound s = nullptr;
        ASSERT_EQ(System::createSound(w.system, src.c_str(), MODE_CREATESTREAM | MODE_SOFTWARE | MODE_2D, nullptr, &s), 0);
        EXPECT_TRUE(s->isStream());
        HChannel ch = 0;
        // Started paused so that the pan is set before anything is heard. Panned fully left, the
        // left channel carries the samples at their own level and can be compared exactly.
        ASSERT_EQ(System::playSound(w.system, -1, s, true, &ch), 0);
        Channel::setPan(ch, -1.0f);
        Channel::setPaused(ch, false);
        bool playing = true;
        int updates = 0;
        for (; updates < 200 && playing; updates++) {
            ASSERT_EQ(System::update(w.system), 0);
            if (ownThread) {
                // Give the stream thread a whole pass between mixes: two ends of a pass, as
                // the first may end a pass that began before the mix.
                uint32_t seen = LastStreamPass(w.internal());
                uint32_t since = WavrOsClockMs();
                // Without the two-second limit a stream thread that had stopped would hang the
                // test here instead of failing it.
                for (int passes = 0; passes < 2 && WavrOsClockMs() - since < 2000;) {
                    uint32_t end = LastStreamPass(w.internal());
                    if (end != seen) {
                        passes++;
                        seen = end;
                    } else {
                        WavrOsSleep(1);
                    }
                }
            }
            Channel::isPlaying(ch, &playing);
        }
        EXPECT_FALSE(playing) << "the stream ends after its data";
        // 48000 frames at 1024 for each update take 46.9 updates, so an end before the 47th would
        // mean lost data.
        EXPECT_GE(updates, 47);
        Sound::release(s);
        // The system is released before the file is read back, so that its writer has finished
        // with it.
        w.release();
        std::vector<int16_t> out = WavWriterSamples(w.path);
        // The output is stereo, hence two values for each mono source frame.
        ASSERT_GE(out.size(), pcm.size() * 2);
        int mismatches = 0;
        // The first 64 frames are left out because the pan still ramps there.
        for (size_t i = 64; i < pcm.size(); i++)
            if (out[2 * i] != pcm[i]) mismatches++;
        EXPECT_EQ(mismatches, 0) << (ownThread ? "stream thread" : "update");
    }
}

TEST(WavrStreams, NonBlockingLoadsRunInQueueOrder) {
    WriterSystem w("nonblocking.wav", 1024, 8);
    // The callback is a lambda converted to a plain function pointer and so cannot capture; what
    // it records has to be static. The clearing below matters when the test is repeated within one
    // process.
    static std::vector<std::string> s_order;
    static std::atomic<int> s_done{0};
    s_order.clear();
    s_done = 0;
    std::vector<int16_t> pcm(4800, 100);
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 48000);
    ex.nonBlockCallback = [](SoundI* s, int result) -> int {
        // Each entry is the result code and the sound's own userData, such as "0:a". The vector is
        // filled before s_done is raised, so once the test has seen the count reach 3 it can read
        // all three entries.
        s_order.push_back(std::to_string(result) + ":" + (s->userData ? static_cast<const char*>(s->userData) : "?"));
        s_done++;
        return 0;
    };
    HSound a = nullptr, b = nullptr, bad = nullptr;
    ex.userData = const_cast<char*>("a");
    ASSERT_EQ(System::createSound(w.system, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_NONBLOCKING,
                                  &ex, &a),
              0);
    ex.userData = const_cast<char*>("b");
    ASSERT_EQ(System::createSound(w.system, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_NONBLOCKING,
                                  &ex, &b),
              0);
    // The file gets an info of its own without the raw format, sharing just the callback.
    CreateSoundExInfo none{};
    none.cbsize = kExInfoSize;
    none.nonBlockCallback = ex.nonBlockCallback;
    none.userData = const_cast<char*>("missing");
    std::string missing = TempPath("missing.wav");
    // Creating the sound succeeds although the file does not exist: the open happens later, and
    // its error arrives through the callback and the open state.
    ASSERT_EQ(System::createSound(w.system, missing.c_str(), MODE_SOFTWARE | MODE_NONBLOCKING, &none, &bad), 0);
    while (s_done < 3) std::this_thread::yield();
    EXPECT_EQ(s_order, (std::vector<std::string>{"0:a", "0:b", "23:missing"}));
    EXPECT_EQ(a->system->mainThreadId() != 0, true);
    int state = -1;
    bad->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, OPENSTATE_ERROR);
    a->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, OPENSTATE_READY);
    unsigned length = 0;
    a->getLength(&length, TIMEUNIT_PCM);
    EXPECT_EQ(length, 4800u);
    Sound::release(a);
    Sound::release(b);
    // A sound whose load failed is still a sound the caller owns and has to release.
    Sound::release(bad);
}

TEST(WavrStreams, LoopSettingsGivenAfterAPausedStartDecideWhatPlays) {
    // A 10000-frame stream started paused, its loops set on the channel, then played to its
    // end: the output is exactly what the loops ask for, then silence.
    std::vector<int16_t> pcm(10000);
    // The values run from 1 to 19999 and then from 2 to 9998 in steps of 3, so none is 0 and no
    // two are alike. Silence and a jump to a wrong frame both show up as mismatches.
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(1 + (int)(i * 3 % 20000));
    // The pieces are the frame ranges expected in the output, each without its end frame. A loop
    // end is itself part of the loop, which is why 1000..1999 gives a first piece up to 2000.
    struct Case {
        int count;
        unsigned loopStart, loopEnd;  // loopEnd 0: the sound's own loop (all of it)
        std::vector<std::pair<unsigned, unsigned>> pieces;
    };
    // The count is the number of repeats after the first play: 2 plays everything three times, 0
    // once. With count 1 and the loop 1000..1999, frames 0 to 1999 play, then the channel goes
    // back to 1000 and runs on to the end, 11000 frames in all.
    const Case cases[] = {
        {2, 0, 0, {{0, 10000}, {0, 10000}, {0, 10000}}},
        {0, 0, 0, {{0, 10000}}},
        {1, 1000, 1999, {{0, 2000}, {1000, 10000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " loop " << c.loopStart << ".." << c.loopEnd);
        WriterSystem w("stream_loops.wav", 1024, 8);
        CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 48000);
        HSound s = nullptr;
        ASSERT_EQ(System::createSound(
                      w.system, pcm.data(),
                      MODE_OPENMEMORY | MODE_OPENRAW | MODE_CREATESTREAM | MODE_SOFTWARE | MODE_2D | MODE_LOOP_NORMAL,
                      &ex, &s),
                  0);
        HChannel ch = 0;
        ASSERT_EQ(System::playSound(w.system, -1, s, true, &ch), 0);
        ASSERT_EQ(Channel::setPan(ch, -1.0f), 0);
        // The loop points are set on the internal channel, which the public handle has to be
        // resolved to first. In the other cases the sound's whole length remains the loop.
        if (c.loopEnd) {
            ChannelI* internal = nullptr;
            ASSERT_EQ(WavrValidateChannel(ch, &internal), 0);
            ASSERT_EQ(internal->setLoopPoints(c.loopStart, TIMEUNIT_PCM, c.loopEnd, TIMEUNIT_PCM), 0);
        }
        ASSERT_EQ(Channel::setLoopCount(ch, c.count), 0);
        ASSERT_EQ(Channel::setPaused(ch, false), 0);
        bool playing = true;
        // The longest case has 30000 frames, about 30 updates of 1024; the limit of 100 ends the
        // loop if playback does not stop.
        for (int updates = 0; updates < 100 && playing; updates++) {
            ASSERT_EQ(System::update(w.system), 0);
            Channel::isPlaying(ch, &playing);
        }
        EXPECT_FALSE(playing) << "the stream ends after its loops";
        // Two more updates write another 2048 frames, so there is output after the end to check
        // for silence.
        for (int i = 0; i < 2; i++) ASSERT_EQ(System::update(w.system), 0);
        Sound::release(s);
        w.release();
        std::vector<int16_t> out = WavWriterSamples(w.path);
        std::vector<int16_t> expect;
        for (auto [from, to] : c.pieces) expect.insert(expect.end(), pcm.begin() + from, pcm.begin() + to);
        ASSERT_GE(out.size(), 2 * (expect.size() + 2048)) << "the output goes on past the end";
        // After the pan's ramp over the first 64 frames the left channel is the data exactly.
        int wrong = 0;
        size_t firstWrong = 0;
        // The second half of the condition runs just for a mismatch: it counts it, and records the
        // frame if it is the first.
        for (size_t i = 64; i < expect.size(); i++)
            if (out[2 * i] != expect[i] && !wrong++) firstWrong = i;
        EXPECT_EQ(wrong, 0) << "first at frame " << firstWrong;
        size_t extra = 0;
        for (size_t i = expect.size(); i < out.size() / 2; i++)
            if (out[2 * i] != 0) extra++;
        EXPECT_EQ(extra, 0u) << "frames after the end";
    }
}

namespace {

// Waits for a state another thread brings about; false after five seconds.
template <class F>
bool WaitUntil(F done) {
    // Polls about once a millisecond. The check after the loop gives the condition a last chance
    // after the final sleep.
    for (int i = 0; i < 5000; i++) {
        if (done()) return true;
        WavrOsSleep(1);
    }
    return done();
}

// A WAV file served by the application's file functions whose reads fail in the middle of
// its data; the start and the end read well, so that the file opens (the tag and chunk scans
// read the end) and the load fails part-way.
struct BrokenFile {
    std::vector<uint8_t> bytes = MonoWav(48000);
    // Reads that start from byte 20000 up to, but not including, 60000 fail.
    unsigned failFrom = 20000, failTo = 60000;
    unsigned position = 0;
    // Atomic because the load runs on another thread than the test that reads them.
    std::atomic<int> opens{0}, closes{0};
};
// The file that the functions below serve. It has to be set before the sound is created and stay
// valid until the sound is released.
BrokenFile* g_broken = nullptr;

int BrokenOpen(const void*, int, unsigned* size, void** handle, void**) {
    g_broken->opens++;
    g_broken->position = 0;
    *size = (unsigned)g_broken->bytes.size();
    *handle = g_broken;
    return OK;
}
int BrokenClose(void*, void*) {
    g_broken->closes++;
    return OK;
}
int BrokenRead(void*, void* buffer, unsigned size, unsigned* read, void*) {
    BrokenFile& f = *g_broken;
    *read = 0;
    if (f.position >= f.bytes.size()) return ERR_FILE_EOF;
    // The starting position decides: a read that begins before failFrom succeeds even if it runs
    // into the bad range, and the next one fails.
    if (f.position >= f.failFrom && f.position < f.failTo) return ERR_FILE_BAD;
    unsigned n = std::min(size, (unsigned)f.bytes.size() - f.position);
    memcpy(buffer, &f.bytes[f.position], n);
    f.position += n;
    *read = n;
    // A read cut short by the end of the file delivers its bytes and reports the end in the same
    // call.
    return n < size && f.position >= f.bytes.size() ? ERR_FILE_EOF : OK;
}
// Any position is accepted; one past the end shows as ERR_FILE_EOF at the next read.
int BrokenSeek(void*, unsigned position, void*) {
    g_broken->position = position;
    return OK;
}

// What a completion callback saw, and what the test asks of it.
struct Completion {
    std::atomic<int> calls{0};
    std::atomic<int> result{-1};
    bool releaseInCallback = false;
    std::atomic<int> releaseResult{-1};
};

// calls is raised last, after both results are stored, so a test that has seen it reach 1 can read
// them. The Completion is fetched from the sound before the release, since the sound must not be
// used afterwards.
int Completed(SoundI* s, int result) {
    Completion* c = static_cast<Completion*>(s->userData);
    c->result = result;
    if (c->releaseInCallback) c->releaseResult = Sound::release(s);
    c->calls++;
    return 0;
}

CreateSoundExInfo CompletionInfo(Completion* c) {
    CreateSoundExInfo ex{};
    ex.cbsize = kExInfoSize;
    ex.nonBlockCallback = Completed;
    ex.userData = c;
    return ex;
}

// A small sound loaded in the background: the loader still works.
void ExpectTheLoaderStillLoads(HSystem system) {
    static std::vector<int16_t> pcm(4800, 100);
    Completion c;
    CreateSoundExInfo ex = CompletionInfo(&c);
    ex.length = (unsigned)pcm.size() * 2;
    ex.numChannels = 1;
    ex.defaultFrequency = 48000;
    ex.format = FORMAT_PCM16;
    HSound s = nullptr;
    ASSERT_EQ(System::createSound(system, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_NONBLOCKING,
                                  &ex, &s),
              0);
    ASSERT_TRUE(WaitUntil([&] { return c.calls == 1; })) << "the loader is stuck";
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(Sound::release(s), 0);
}

}  // namespace

// A background open whose data read fails part-way reports the error through the sound's
// open state and its completion callback, closes the file, and leaves the loader working;
// the caller's release of the failed sound returns. For samples and streams alike.
TEST(WavrStreams, ABackgroundLoadWhoseReadFailsReportsTheError) {
    WriterSystem w("broken_load.wav", 1024, 8);
    for (unsigned kind : {(unsigned)MODE_CREATESAMPLE, (unsigned)MODE_CREATESTREAM}) {
        SCOPED_TRACE(kind == MODE_CREATESAMPLE ? "sample" : "stream");
        // Each pass has its own file, so the open and close counts start from 0.
        BrokenFile file;
        g_broken = &file;
        Completion c;
        CreateSoundExInfo ex = CompletionInfo(&c);
        ex.userOpen = BrokenOpen;
        ex.userClose = BrokenClose;
        ex.userRead = BrokenRead;
        ex.userSeek = BrokenSeek;
        HSound s = nullptr;
        // BrokenOpen ignores the name. The call returns 0 because the load has yet to run; the
        // failing read is reported later.
        ASSERT_EQ(System::createSound(w.system, "broken", MODE_SOFTWARE | MODE_2D | MODE_NONBLOCKING | kind, &ex, &s),
                  0);
        ASSERT_TRUE(WaitUntil([&] { return c.calls == 1; })) << "the loader hangs on the failed read";
        EXPECT_EQ(c.result, ERR_FILE_BAD);
        int state = -1;
        s->getOpenState(&state, nullptr, nullptr);
        EXPECT_EQ(state, OPENSTATE_ERROR);
        // One open and one close: the failed load neither tried the file again nor left it open.
        EXPECT_EQ(file.opens, 1);
        EXPECT_EQ(file.closes, 1) << "the failed load closed its file";
        // Done while the failed sound still exists, which shows that the queue moves on without
        // waiting for its release.
        ExpectTheLoaderStillLoads(w.system);
        EXPECT_EQ(Sound::release(s), 0);
        // Cleared after the release, when the file functions have no more calls to serve, and
        // before the file goes out of scope.
        g_broken = nullptr;
    }
}

// A completion callback may release its own sound, loaded or failed; the release returns and
// the loader goes on with the next sound.
TEST(WavrStreams, ACompletionCallbackMayReleaseItsSound) {
    WriterSystem w("release_in_callback.wav", 1024, 8);
    std::vector<int16_t> pcm(4800, 100);
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed load" : "loaded");
        Completion c;
        c.releaseInCallback = true;
        CreateSoundExInfo ex = CompletionInfo(&c);
        ex.length = (unsigned)pcm.size() * 2;
        ex.numChannels = 1;
        ex.defaultFrequency = 48000;
        ex.format = FORMAT_PCM16;
        HSound s = nullptr;
        if (fails) {
            std::string missing = TempPath("no_such_sound.wav");
            ASSERT_EQ(System::createSound(w.system, missing.c_str(), MODE_SOFTWARE | MODE_NONBLOCKING, &ex, &s), 0);
        } else {
            ASSERT_EQ(System::createSound(w.system, pcm.data(),
                                          MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_NONBLOCKING, &ex, &s),
                      0);
        }
        // The callback counts itself after Sound::release has returned, so a release that waited
        // for its own load to finish would show up as a timeout here.
        ASSERT_TRUE(WaitUntil([&] { return c.calls == 1; })) << "the release in the callback does not return";
        EXPECT_EQ(c.result, fails ? ERR_FILE_NOT_FOUND : OK);
        // The callback's release was the one release of this sound, so the test does not touch s
        // again.
        EXPECT_EQ(c.releaseResult, 0);
        ExpectTheLoaderStillLoads(w.system);
    }
}
