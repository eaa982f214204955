// Map content manifests: the file list encoding, the cache file (archive file 5, a chunk file
// of kind 4) written and read back and its day-long bitmap, the request queue with the game
// server (0x9A map by map, then the 0x99 bitmap), and the skill files of a battle manifest.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;
using namespace std::string_literals;

namespace msclimanifesttest {
namespace {

std::string Le16(u32 v) { return std::string(1, (char)v) + std::string(1, (char)(v >> 8)); }

// A chunk file as its format describes it: "ffqf", the kind byte, then {u32 id, u32 size,
// data} per chunk.
std::string ChunkFile(u8 kind, const std::vector<std::pair<u32, std::string>>& chunks) {
    std::string out = "ffqf" + std::string(1, (char)kind);
    for (const auto& c : chunks) out += Le32(c.first) + Le32((u32)c.second.size()) + c.second;
    return out;
}

std::string CacheFile(u64 start, u32 maps, const std::string& bitmap, const std::vector<u32>& versions) {
    std::string v;
    for (u32 x : versions) v += Le32(x);
    return ChunkFile(4, {{0, Le32((u32)start) + Le32((u32)(start >> 32)) + Le32(maps)}, {1, bitmap}, {2, v}});
}

class MsCliManifest : public SvcFixture {
protected:
    void WriteFile(u32 id, const std::string& bytes) {
        In([&] {
            HFile f = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(nullptr, f);
            FileWrite(f, bytes.data(), (u32)bytes.size());
            HandleClose(f);
        });
    }
    std::string ReadFile(u32 id) {
        std::string out;
        In([&] {
            HFile f = FileOpenId(id, FILE_OPEN_READ, nullptr);
            if (!f) return;
            u32 n = 0;
            const void* d = FileLockData(f, &n);
            if (d) out.assign((const char*)d, n);
            if (d) FileUnlockData(f, d);
            HandleClose(f);
        });
        return out;
    }
    u64 Now() {
        u64 t = 0;
        In([&] { t = TimeGetFileTime(); });
        return t;
    }
    // Drops the cache from memory, as the instance leave does; the next use reads the file.
    void Forget() { MsCliManCacheClear(&Ctx()->manCache); }
    // A manifest from the server: its phases, then the download order.
    void SendManifest(u32 kind, u32 mapId, u32 version, const std::string& files, const std::string& composites = "") {
        ServerSend(0x19A, {0});
        if (!composites.empty()) ServerSend(0x198, {V::Bytes(composites)});
        ServerSend(0x19A, {1});
        ServerSend(0x198, {V::Bytes(files)});
        ServerSend(0x199, {kind, mapId, version});
    }
    std::vector<u32> SentMapIds() {
        std::vector<u32> out;
        for (const Message& m : GameGot())
            if (m.id == 0x9A) out.push_back((u32)m.v[0].n);
        return out;
    }
};

const u64 kDay = 864000000000ull;

}  // namespace

TEST_F(MsCliManifest, FileListEncoding) {
    struct Case {
        std::string bytes;
        bool good;
        std::vector<u32> ids;
    };
    const std::string first = Le16(3) + Le32(16);
    const Case cases[] = {
        {first + "\x00\xFE\x01\x00"s, true, {16, 17, 273}},
        {first, true, {16}},  // the count only sizes the list
        {Le16(1) + Le32(0xFFFFFFF0) + "\xFF" + Le32(0x20), true, {0xFFFFFFF0, 0x10}},
        {Le16(2) + Le32(5) + "\x00\x00\x00\xFD"s, true, {5, 6, 7, 8, 262}},
        {"", true, {}},
        {Le16(0) + "garbage", true, {}},
        {"\x03", false, {}},
        {Le16(1) + "\x10\x00\x00"s, false, {}},
        {first + "\xFE\x01", false, {}},
        {first + "\xFF\x01\x00\x00"s, false, {}},
    };
    for (const Case& c : cases) {
        Array<u32> ids;
        EXPECT_EQ(c.good, MsCliManDecodeList((u32)c.bytes.size(), (const u8*)c.bytes.data(), &ids)) << c.bytes.size();
        EXPECT_EQ(c.ids, std::vector<u32>(ids.data, ids.data + ids.count));
        ids.FreeStorage();
    }
}

TEST_F(MsCliManifest, CacheFileRoundTripAndTheDailyBitmap) {
    StartLocal();
    // A new bitmap starts now (an empty cache's starts at 0, long expired).
    In([] {
        MsCliManCacheReset();
        MsCliManCacheSet(10, 5);
        MsCliManCacheSet(876, 0xA1B2C3D4);
        EXPECT_TRUE(MsCliManCacheSave());
    });
    u64 start = Ctx()->manCache.bitmapStart;
    std::string bitmap(112, '\0');
    bitmap[1] = 0x04;    // map 10
    bitmap[109] = 0x10;  // map 876
    std::vector<u32> versions(877, 0);
    versions[10] = 5;
    versions[876] = 0xA1B2C3D4;
    EXPECT_EQ(CacheFile(start, 877, bitmap, versions), ReadFile(5));

    // Read back: nothing to save until a change.
    Forget();
    In([] {
        EXPECT_TRUE(MsCliManCacheHas(10, 5));
        EXPECT_FALSE(MsCliManCacheHas(10, 6));
        EXPECT_TRUE(MsCliManCacheHas(876, 0xA1B2C3D4));
    });
    EXPECT_EQ(0u, Ctx()->manCache.flags & MSCLI_MAN_CACHE_DIRTY);
    // Marking a map current that already is changes nothing.
    In([] { MsCliManCacheSet(10, 5); });
    EXPECT_EQ(0u, Ctx()->manCache.flags & MSCLI_MAN_CACHE_DIRTY);

    // Written 25 hours ago: the versions stay, the bitmap starts again now.
    u64 now = Now();
    WriteFile(5, CacheFile(now - kDay - 36000000000ull, 877, bitmap, versions));
    Forget();
    In([] { EXPECT_TRUE(MsCliManCacheHas(10, 5)); });
    EXPECT_EQ(std::string(112, '\0'), std::string((const char*)Ctx()->manCache.bitmap, 112));
    EXPECT_EQ(now, Ctx()->manCache.bitmapStart);
    EXPECT_NE(0u, Ctx()->manCache.flags & MSCLI_MAN_CACHE_DIRTY);
    // 23 hours ago: kept as it is.
    WriteFile(5, CacheFile(now - kDay + 36000000000ull, 877, bitmap, versions));
    Forget();
    In([] { MsCliManCacheEnsureLoaded(); });
    EXPECT_EQ(bitmap, std::string((const char*)Ctx()->manCache.bitmap, 112));
    // A start in the future (the clock was set back) counts as older than a day.
    WriteFile(5, CacheFile(now + 10000000ull, 877, bitmap, versions));
    Forget();
    In([] { MsCliManCacheEnsureLoaded(); });
    EXPECT_EQ(std::string(112, '\0'), std::string((const char*)Ctx()->manCache.bitmap, 112));

    // Files that are no cache give an empty one.
    const std::string bad[] = {
        "",
        "garbage",
        CacheFile(now, 876, bitmap, versions),
        CacheFile(now, 877, bitmap.substr(1), versions),
        CacheFile(now, 877, bitmap, std::vector<u32>(876, 1)),
        ChunkFile(3, {{0, Le32(0) + Le32(0) + Le32(877)}}),
        CacheFile(now, 877, bitmap, versions).substr(0, 200),
    };
    for (const std::string& b : bad) {
        WriteFile(5, b);
        Forget();
        In([] { EXPECT_FALSE(MsCliManCacheHas(10, 5)); });
        EXPECT_EQ(0u, Ctx()->manCache.bitmapStart);
    }
}

TEST_F(MsCliManifest, QueueMapByMapThenTheBitmap) {
    StartGame();
    Map(30, 2);
    ServerSend(0x19B, Entry(1, 30, MSCLI_INSTANCE_TOWN));
    In([] { MsCliManCacheSet(10, 5); });
    g_seen.clear();
    // In game in a town: the bitmap goes out (nothing is queued).
    ServerSend(0x190, {});
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x99));
    std::string bitmap(112, '\0');
    bitmap[1] = 0x04;
    EXPECT_EQ("\x99\x80" + Le16(112) + bitmap, Got(game_.get(), 0x99).bytes);

    // Map 10 at version 5 is current; maps 12 and 20 are not: 0x9A for 12 first.
    ServerSend(0x1A1, {3, 10, 5, 12, 1, 20, 2});
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x9A));
    EXPECT_EQ((std::vector<u32>{12}), SentMapIds());
    // Map 12's manifest is downloaded (the test has no downloads outstanding): 0x9A {20}.
    SendManifest(3, 12, 1, Le16(2) + Le32(900) + "\x00"s);
    ASSERT_TRUE(PumpUntil([this] { return SentMapIds().size() == 2; }));
    EXPECT_EQ((std::vector<u32>{12, 20}), SentMapIds());
    In([] { EXPECT_TRUE(MsCliManCacheHas(12, 1)); });
    SendManifest(3, 20, 2, "");
    // Then the bitmap with every map current.
    bitmap[1] |= 0x10;
    bitmap[2] |= 0x10;
    ASSERT_TRUE(PumpUntil([this] { return Count(game_.get(), 0x99) == 2; }));
    auto lock = game_->Lock();
    const Peer& p = *game_->peers[0];
    EXPECT_EQ("\x99\x80" + Le16(112) + bitmap, p.got[p.Find(0x99, p.Find(0x99) + 1)].bytes);
    EXPECT_EQ((u32)MSCLI_MANIFEST_KIND_IDLE, Ctx()->manKind);
}

TEST_F(MsCliManifest, BattleManifestReportsItsSkillFiles) {
    // Skill 7's icons are files 5000 and 5001.
    ConstSkillRec skill = {};
    skill.id = 7;
    skill.iconFileId = 5000;
    skill.regionalIconFileId = 5001;
    ConstSkillTestSet(7, &skill);
    StartGame();
    ConstSkillTestSet(7, nullptr);
    ServerSend(0x19B, Entry(1, 40, MSCLI_INSTANCE_BATTLE));
    // The current map's manifest (kind 0): files 5000, 77 and 5001.
    std::string files = Le16(3) + Le32(77) + "\xFE" + Le16(5000 - 77 - 255) + "\x00"s;
    SendManifest(0, 40, 9, files);
    const SeenNotice* n = Last(MSCLI_NOTICE_SKILL_FILES);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ((std::vector<u32>{5000, 5001}), n->words);
    EXPECT_TRUE(PumpUntilGot(game_.get(), 0x8E));
    In([] { EXPECT_TRUE(MsCliManCacheHas(40, 9)); });
    EXPECT_EQ(0u, Ctx()->manSkillFiles.count);
    // A town manifest of kind 0 reports none and keeps no version.
    ServerSend(0x19B, Entry(1, 41, MSCLI_INSTANCE_TOWN));
    SendManifest(0, 41, 3, files);
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_SKILL_FILES).size());
    EXPECT_TRUE(PumpUntil([this] { return Count(game_.get(), 0x8E) == 2; }));
    In([] { EXPECT_FALSE(MsCliManCacheHas(41, 3)); });
}

TEST_F(MsCliManifest, PrioritiesAndMalformedLists) {
    StartGame();
    ServerSend(0x19B, Entry(1, 40, MSCLI_INSTANCE_TOWN));
    // Kind 2 waits for nothing: it stays the running manifest.
    SendManifest(2, 40, 1, Le16(1) + Le32(5));
    EXPECT_EQ(2u, Ctx()->manKind);
    // Kind 3 ranks lower: dropped, with its phases.
    SendManifest(3, 41, 1, Le16(1) + Le32(6));
    EXPECT_EQ(2u, Ctx()->manKind);
    EXPECT_EQ(40u, Ctx()->manMapId);
    EXPECT_EQ(0u, Ctx()->phaseBuffers[1].count);
    In([] { EXPECT_FALSE(MsCliManCacheHas(41, 1)); });
    // Kind 1 ranks lower too; kind 0 ranks the same and takes over.
    SendManifest(0, 42, 7, Le16(1) + Le32(6));
    EXPECT_EQ((u32)MSCLI_MANIFEST_KIND_IDLE, Ctx()->manKind);
    EXPECT_TRUE(PumpUntilGot(game_.get(), 0x8E));
    // A malformed list is dropped with a log line; the connection stays.
    TestLogCapture log;
    SendManifest(3, 43, 1, Le16(3) + "\x01");
    EXPECT_TRUE(log.Contains("malformed manifest of map 43"));
    In([] { EXPECT_FALSE(MsCliManCacheHas(43, 1)); });
    ServerSend(0x1B2, {2});
    EXPECT_EQ(2u, Last(MSCLI_NOTICE_DISTRICT)->Word(0));
}

}  // namespace msclimanifesttest
