// The preference tests' fixture: an event context on fake clocks (so the save timers run
// when a test says), a default data archive for the local profile, and the services of the
// modules above the store captured.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Evt/EvtTestUtil.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeTime.h"
#include "Pr/Pr.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace prtest {

struct Notice {
    u32 code;
    u32 id;
    uintptr_t value;
};
inline std::vector<Notice> g_notices;
inline std::vector<std::vector<u32>> g_keyMaps;
inline std::vector<std::string> g_characterBlocks;
inline u32 g_caps;
inline u32 g_videoMemory;
inline u32 g_hasAdapter;
inline u32 g_settings[32];

inline void PostNotice(u32 code, const void* in, void*) {
    const PrNoticeRecord* r = (const PrNoticeRecord*)in;
    g_notices.push_back({code, r->id, r->value});
}
inline void KeyMapSet(u32 count, const u32* words) { g_keyMaps.emplace_back(words, words + count); }
inline u32 EnumAdapter(u32, u32, u32, wchar*, u32* caps, u32* memory) {
    *caps = g_caps;
    *memory = g_videoMemory;
    return g_hasAdapter;
}
inline u32 GetSetting(void*, u32 index) { return index < 32 ? g_settings[index] : 0; }
inline void SendCharacter(u32 size, const void* bytes) { g_characterBlocks.emplace_back((const char*)bytes, size); }

inline std::u16string ProfileName() {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(3, name);
    return name;
}

// A value of the local profile in the archive, or def when it is missing.
inline u32 StoredValue(const char16_t* key, u32 def = 0xDEADu) {
    HProfile p = ProfileCreate();
    u32 v = def;
    if (ProfileAddFile(p, ProfileName().c_str())) v = ProfileGetUInt(p, u"Prefs", key, def, 0);
    HandleClose(p);
    return v;
}

class PrFixture : public evttest::EvtFixture {
protected:
    void SetUp() override {
        EvtFixture::SetUp();
        setenv("LC_ALL", "en_US.UTF-8", 1);
        g_notices.clear();
        g_keyMaps.clear();
        g_characterBlocks.clear();
        g_caps = 0x100 | 0x8000 | 0x800000;
        g_videoMemory = 256u << 20;
        g_hasAdapter = 1;
        memset(g_settings, 0, sizeof g_settings);
        PrTestReset();
        PrServices services = {PostNotice, KeyMapSet, EnumAdapter, GetSetting, SendCharacter};
        PrSetServices(&services);
        OpenArchive();
        ctx = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
        Enter(ctx);
        EvtStartData head = {1, 0, 5000, 0};
        EvtRaise(ctx, EVT_START, sizeof head, &head, 0, 1);
        ExeTimeSetTestOffset(offset = 0);
    }
    void TearDown() override {
        Leave();
        EvtContextFinish(ctx);
        CloseArchive();
        PrTestReset();
        ExeTimeSetTestOffset(0);
        unsetenv("LC_ALL");
        EvtFixture::TearDown();
    }
    void OpenArchive() {
        std::string posix = std::string(TestDataRoot()) + "/prefs.dat";
        unlink(posix.c_str());
        u32 error = 99;
        archive = FileArchiveOpen(TestClientPath(posix).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, archive);
        FileArchiveSetDefault(archive);
    }
    void CloseArchive() {
        if (archive) HandleClose(archive);
        archive = nullptr;
        for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    }
    // Lets ms pass on both clocks the store uses: the millisecond clock that dates changes
    // and the engine clock of the save timers.
    void Advance(u32 ms) {
        offset += ms;
        ExeTimeSetTestOffset(offset);
        EvtRaise(ctx, EVT_TICK, 4, &ms, 0, 1);
        EvtRaise(ctx, EVT_DRAW, 4, &ms, 0, 1);  // due timers run with the draw
    }
    // Loads the store with its defaults (no profile yet) and forgets the notices of loading.
    void Load() {
        PrLoad();
        g_notices.clear();
    }
    std::vector<Notice> NoticesOf(u32 code) const {
        std::vector<Notice> out;
        for (const Notice& n : g_notices)
            if (n.code == code) out.push_back(n);
        return out;
    }

    EvtContext* ctx = nullptr;
    HArchive archive = nullptr;
    u32 offset = 0;
};

// Little-endian block assembly for the tests.
struct Bytes {
    std::string b;
    Bytes& u8(u32 v) {
        b.push_back((char)v);
        return *this;
    }
    Bytes& u16(u32 v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
    // A record with its length.
    Bytes& rec(char tag, const Bytes& payload) { return u8((unsigned char)tag).u16((u32)payload.b.size()).raw(payload.b); }
};

inline std::string Built(u32 scope) {
    Array<u8> a;
    PrBlockBuild(scope, &a);
    std::string s((const char*)a.data, a.count);
    a.FreeStorage();
    return s;
}

// The records of a block in the newest version: tag -> payload, in order.
inline std::vector<std::pair<char, std::string>> Records(const std::string& block) {
    std::vector<std::pair<char, std::string>> out;
    size_t at = 2;
    while (at + 3 <= block.size()) {
        char tag = block[at];
        u32 len = (u8)block[at + 1] | (u8)block[at + 2] << 8;
        out.push_back({tag, block.substr(at + 3, len)});
        at += 3 + len;
    }
    return out;
}

inline std::string RecordOf(const std::string& block, char tag) {
    for (auto& r : Records(block))
        if (r.first == tag) return r.second;
    return "<none>";
}

}  // namespace prtest
