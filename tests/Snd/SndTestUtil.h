// The sound engine's tests: a fixture that runs the engine on a chosen output device with a
// clock the test moves, frames that the decode thread can catch up with, and sound files
// written for the test (MP3 data from lame, scripts, settings files).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Riff.h"
#include "Exe/ExeTime.h"
#include "Snd/Mp3/Mp3TestTools.h"
#include "Snd/SndInternal.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Support/TestAssert.h"
#include "Support/TestFiles.h"

namespace SndTest {

inline std::u16string Path(const std::string& name) { return TestClientPath(Mp3Test::TempPath(name)); }

// Writes bytes under the data root; the client path.
inline std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    Mp3Test::WriteBytes(Mp3Test::TempPath(name), bytes);
    return Path(name);
}

// A short MP3 of the test signal, encoded once per name.
inline std::vector<uint8_t> Mp3(const std::string& name, uint32_t rate, uint32_t channels, double seconds,
                                const std::string& lameArgs = "-b 64") {
    return Mp3Test::Encode(name, rate, channels, seconds, lameArgs);
}

// A chunk file of kind 8: a script with its string table and code.
inline std::vector<uint8_t> Script(const std::vector<std::u16string>& strings, const std::vector<uint8_t>& code) {
    HRiff riff = RiffCreate(8);
    Array<u8>* s = RiffBeginChunk(riff, 1);
    for (const std::u16string& str : strings) {
        for (char16_t ch : str) {
            s->Add((u8)ch);
            s->Add((u8)(ch >> 8));
        }
        s->Add(0);
        s->Add(0);
    }
    RiffEndChunk(riff, 1);
    Array<u8>* c = RiffBeginChunk(riff, 2);
    for (uint8_t b : code) c->Add(b);
    RiffEndChunk(riff, 2);
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::vector<uint8_t>(out.data, out.data + out.count);
}

// Script code helpers.
inline void Push(std::vector<uint8_t>* code, int32_t v) {
    code->push_back(2);
    for (int i = 0; i < 4; i++) code->push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
inline void Op(std::vector<uint8_t>* code, uint8_t op) { code->push_back(op); }

// The instance behind a handle, or null.
inline CSoundImp* Imp(HSound sound) {
    if (!sound) return nullptr;
    CSoundHandle* h = (CSoundHandle*)HandleGetObject(sound, HandleKey("asnd"));
    return h ? h->imp : nullptr;
}

class Fixture : public testing::Test {
protected:
    u32 clock = 0;     // test time, ms
    u32 base = 0;      // the engine clock at the start
    u32 offset = 0;    // the clock hook's offset
    float listener[3] = {0, 0, 0};
    float forward[3] = {0, 1, 0};

    void SetUp() override {
        // The tests need no sound hardware: the sound library's default output is its
        // no-sound output here, never the machine's OpenAL.
        WAVR::g_wavrOpenALAvailable = [] { return false; };
        ExeTimeSetTestOffset(0);
        base = ExeTimeGetMs();
        SndResetOptions();
    }
    void TearDown() override {
        SndShutdown();
        SndSetOutputDevice(0);
        SndResetOptions();
        SndSetAppActive(true);
        SndSetMasterVolume(1.0f);
    }

    void Start(u32 choice) {
        SndSetOutputDevice(choice);
        SndInit(1);
        // The test's time goes on from the engine's start.
        base = ExeTimeGetMs() - clock;
    }

    // The engine clock reads base + clock (real time stands still for the engine, except for
    // the few microseconds until the next read).
    void Advance(u32 ms) {
        clock += ms;
        u32 now = ExeTimeGetMs();
        offset += base + clock - now;
        ExeTimeSetTestOffset(offset);
    }

    // One frame of ms milliseconds.
    void Frame(u32 ms = 20) {
        Advance(ms);
        SndSetListener(listener, forward);
        SndUpdate();
    }

    // Frames until the condition holds; the decode thread gets real time between them. At
    // least `frames` frames, and on a loaded machine, where the decode thread may wait long
    // for a core, as many more as 20 seconds take.
    bool FramesUntil(const std::function<bool()>& done, u32 frames = 2000, u32 ms = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (u32 i = 0; i < frames || std::chrono::steady_clock::now() < until; i++) {
            if (done()) return true;
            Frame(ms);
            if (done()) return true;
            usleep(500);
        }
        return done();
    }
};

}  // namespace SndTest
