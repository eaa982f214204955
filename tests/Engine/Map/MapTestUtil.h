// The map's tests: a game-thread context of their own, an archive in the test data root,
// a sound engine that records what the map asks of it, and the map files of MapFileWriter.h.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Exe/ExeDiskFile.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace MapTest {

// What the map asked of the sound engine, in order.
struct SoundCall {
    std::string what;  // "play", "volume", "stop", "release", "stopAll", "listener", "update"
    std::u16string name;
    u32 value;  // play flags, fade milliseconds
    float volume;
    Handle sound;
    float position[3];
};

struct SoundRecorder {
    std::vector<SoundCall> calls;
    u32 next = 1;
    bool refuse = false;  // play gives no sound
    static SoundRecorder*& Active() {
        static SoundRecorder* active = nullptr;
        return active;
    }
    static HSound Play(const wchar* name, u32 flags) {
        SoundRecorder* r = Active();
        HSound h = r->refuse ? nullptr : (HSound)(uintptr_t)(0x1000 + r->next++);
        r->calls.push_back({"play", name, flags, 0, h, {}});
        return h;
    }
    static void Volume(HSound s, float v) { Active()->calls.push_back({"volume", u"", 0, v, s, {}}); }
    static void Stop(HSound s, u32 fade) { Active()->calls.push_back({"stop", u"", fade, 0, s, {}}); }
    static void Release(HSound s) { Active()->calls.push_back({"release", u"", 0, 0, s, {}}); }
    static void StopAll(u32 fade) { Active()->calls.push_back({"stopAll", u"", fade, 0, nullptr, {}}); }
    static void Listener(const float p[3], const float f[3]) {
        Active()->calls.push_back({"listener", u"", 0, 0, nullptr, {p[0], p[1], p[2]}});
    }
    static void Update() { Active()->calls.push_back({"update", u"", 0, 0, nullptr, {}}); }

    MapSoundOps ops = {Play, Volume, Stop, Release, StopAll, Listener, Update};
    SoundRecorder() {
        Active() = this;
        MapSoundsSetOps(&ops);
    }
    ~SoundRecorder() {
        MapSoundsSetOps(nullptr);
        Active() = nullptr;
    }
    std::vector<SoundCall> Take() {
        std::vector<SoundCall> out;
        out.swap(calls);
        return out;
    }
};

// A fresh archive in the test data root, made the default one (with no property context on
// the thread, as at start-up).
struct Archive {
    HArchive archive = nullptr;
    explicit Archive(const char* name) {
        std::string posix = std::string(TestDataRoot()) + "/" + name;
        unlink(posix.c_str());
        u32 error = 0;
        archive = FileArchiveOpen(TestClientPath(posix).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(nullptr, archive);
        if (archive) FileArchiveSetDefault(archive);
    }
    ~Archive() {
        if (archive) HandleClose(archive);
        for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    }
    static void Put(u32 id, u32 stream, const MapFile::Bytes& bytes) {
        u32 error = 0;
        HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        FileWrite(f, bytes.data(), (u32)bytes.size());
        HandleClose(f);
    }
    static MapFile::Bytes Get(u32 id, u32 stream) {
        u32 error = 0;
        HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_READ, &error);
        if (!f) return {};
        u32 n = 0;
        const u8* p = (const u8*)FileLockData(f, &n);
        MapFile::Bytes v(p, p + n);
        if (p) FileUnlockData(f, p);
        HandleClose(f);
        return v;
    }
};

// Pictures of ground at height 0 without the water. A map without an environment section has
// the default water, whose surface lies at height 0 and rises and falls with waves whose
// phases run on for the whole process: which of ground and water is on top then depends on
// the tests run before. Pictures of the ground leave the water's draw steps out.
inline void LeaveOutWater() {
    MapSectionHooks* h = MapGetSectionHooks();
    h->waterDraw = nullptr;
    h->waterReflection = nullptr;
}

// The game thread's surroundings: a default archive, an interactive context of its own (the
// current map lives in it), the map module's own section steps and no map at the end.
class Fixture : public testing::Test {
protected:
    Archive* archive = nullptr;
    PropContext* saved = nullptr;
    PropContext* context = nullptr;
    SoundRecorder sound;

    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        archive = new Archive((std::string(info->test_suite_name()) + "." + info->name() + ".dat").c_str());
        saved = PropGetThreadContext();
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
        MapResetSectionHooks();
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        MapResetSectionHooks();
        PropSetThreadContext(saved);
        PropContextDestroy(context);
        delete archive;
    }
};

}  // namespace MapTest
