// The archive store against a loopback server: versions with marked ids, deltas, the
// reconciliation with a new table, files set aside over a restart, and files that must be
// bloated on the game thread or held back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "Base/Rtl/Mem.h"
#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcTestHarness.h"
#include "Support/TestLog.h"

using namespace fctest;

namespace {

using FcArchive = FcFixture;

TEST_F(FcArchive, DeltaAgainstTheOlderVersionReplacesIt) {
    std::string oldBytes = Bytes(5, 20000);
    std::string newBytes = oldBytes.substr(0, 15000) + "a few changes" + oldBytes.substr(15000);
    Write(0x3000, oldBytes);
    Link(0x2000, 0x3000);
    // A base whose content carries an id above the one the table names.
    Write(0x3109, "too new");
    Link(0x2100, 0x3109);
    std::string table = Table({{0x3005, 0x2000, {}}, {0x3105, 0x2100, {}}});
    FileServer* a = AddServer(0);
    Serve(a, 0x1101, table, {{0x3105, Bytes(6, 100)}});
    Image delta = Delta(0x3005, newBytes, oldBytes);
    ASSERT_LT(delta.packed.size(), 2000u);
    a->Put(0x3005, 0x3000, delta);
    Write(0x1101, table);
    Start();
    ASSERT_TRUE(WaitDone(Request({0x2000, 0x2100}, 1)));
    EXPECT_EQ(newBytes, Read(0x2000));
    EXPECT_EQ((std::pair<u32, u32>{0x2000, 0x3005}), Range(0x2000));
    EXPECT_EQ((std::pair<u32, u32>{0x2100, 0x3105}), Range(0x2100));
    for (u32 gone : {0x3000u, 0x3109u, 0x80002000u, 0x80003000u, 0x80002100u}) EXPECT_FALSE(Has(gone)) << std::hex << gone;
    // The too new content stays as a reference under the marked base id until the commit.
    auto lock = a->Lock();
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0x3005, 0x3000}, {0x3105, 0x2100}}), a->conns[0]->requested);
}

// A file whose data has not come is never taken for received, not even while the archive's
// timer looks at it: the entry at the head of the queue waits for its data, and each delivery
// behind it makes the timer look at the head again. A look-up that took it for received would
// never ask the server for it, and every file behind it would wait for ever.
TEST_F(FcArchive, AFileNotYetDeliveredIsNeverTakenForReceived) {
    FileServer* a = AddServer(0);
    std::string table = Table({{0x3001, 0x2001, {}}});
    Serve(a, 0x1101, table, {});
    Write(0x1101, table);
    Start();
    FcLookupResult head{};
    In([&] {
        FcArchiveLookup(2, 0x3001, 0x2001, &head);
        return 0u;
    });
    EXPECT_FALSE(head.received);
    std::atomic<bool> stop{false};
    std::atomic<u32> received{0};
    std::thread looker([&] {
        while (!stop) {
            FcLookupResult look{};
            FcArchiveLookup(2, 0x3001, 0x2001, &look);
            if (look.received) received++;
        }
    });
    const char bytes[4] = {'d', 'a', 't', 'a'};
    for (u32 i = 0; i < 400; i++) {
        u32 id = 0x4000 + i;
        FcLookupResult look{};
        FcArchiveLookup(0, id, id, &look);
        u8* data = (u8*)MemAlloc(4, 0, "FcArchiveTest", __LINE__);
        memcpy(data, bytes, 4);
        FcArchiveStore(id, 0, FcArchiveChecksum(id, bytes, 4), 4, 4, data);
        usleep(200);
    }
    stop = true;
    looker.join();
    EXPECT_EQ(0u, received.load());
}

// Game code holds the current version open by its base id while a newer one is fetched
// against it and committed: the reader keeps its bytes and closes; the next open of the
// base id reads the new version.
TEST_F(FcArchive, ReaderHoldingTheBaseIdSurvivesTheNewVersion) {
    std::string oldBytes = Bytes(7, 20000);
    std::string newBytes = oldBytes.substr(0, 9000) + "the next version" + oldBytes.substr(9000);
    Write(0x3000, oldBytes);
    Link(0x2000, 0x3000);
    std::string table = Table({{0x3005, 0x2000, {}}});
    FileServer* a = AddServer(0);
    Serve(a, 0x1101, table, {});
    a->Put(0x3005, 0x3000, Delta(0x3005, newBytes, oldBytes));
    Write(0x1101, table);

    u32 error = 0;
    HFile held = FileOpenId(0x2000, FILE_OPEN_READ, &error);
    ASSERT_NE(nullptr, held);
    auto heldBytes = [&] {
        u32 bytes = 0;
        const void* data = FileLockData(held, &bytes);
        std::string s((const char*)data, bytes);
        FileUnlockData(held, data);
        return s;
    };
    EXPECT_EQ(oldBytes, heldBytes());
    Start();
    ASSERT_TRUE(WaitDone(Request({0x2000}, 1)));
    EXPECT_EQ((std::pair<u32, u32>{0x2000, 0x3005}), Range(0x2000));
    EXPECT_FALSE(Has(0x80002000u));
    EXPECT_EQ(oldBytes, heldBytes());
    HandleClose(held);
    EXPECT_EQ(newBytes, Read(0x2000));
}

TEST_F(FcArchive, NewTableMarksOlderVersionsAndDropsWhatItNoLongerLists) {
    // Version 0x3200 of base 0x2200 is stored; the new table names 0x3201. Base 0x2300 is
    // in the old table only.
    Write(0x3200, "version one");
    Link(0x2200, 0x3200);
    Write(0x2300, "gone soon");
    std::string oldTable = Table({{0x3200, 0x2200, {}}, {0x2300, 0x2300, {}}});
    std::string newTable = Table({{0x3201, 0x2200, {}}});
    Write(0x1100, oldTable);
    Link(0x1001, 0x1100);
    FileServer* a = AddServer(0);
    a->SetInfo(1, 0x1101, 0x1106);
    a->Put(0x1101, 0x1100, Delta(0x1101, newTable, oldTable));
    Start();
    // Any request loads the table. This one names no base, so it completes once the new
    // table is committed and the archive reconciled with it; the ids are read after that,
    // never while the store may still move them.
    ASSERT_TRUE(WaitDone(Request({0x7777}, 1)));
    EXPECT_EQ(newTable, Read(0x1001));
    // The old version stays as a reference, under marked ids only.
    EXPECT_FALSE(Has(0x2200));
    EXPECT_EQ((std::pair<u32, u32>{0x80002200, 0x80003200}), Range(0x80002200));
    // What the new table lacks went with the old table.
    EXPECT_FALSE(Has(0x2300));
    auto lock = a->Lock();
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0x1101, 0x1100}}), a->conns[0]->requested);
}

TEST_F(FcArchive, FilesSetAsideAreUsedAfterARestartWithoutDownload) {
    std::vector<std::pair<uint32_t, std::string>> files = {
        {0x3001, Bytes(1, 100)}, {0x3002, Bytes(2, 100)}, {0x3003, Bytes(3, 60000)}};
    std::string table = Table({{0x3001, 0x2001, {}}, {0x3002, 0x2002, {}}, {0x3003, 0x2003, {}}});
    FileServer* a = AddServer(0);
    Serve(a, 0x1101, table, files);
    Write(0x1101, table);
    a->SetStepped(true);
    Start();
    In([] { FcSetMode(2); });  // priority 1 is below the threshold: arrivals are set aside
    Request({0x2001, 0x2002, 0x2003}, 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->requested.size() == 3; }));
    a->Step();  // two files and the first window of the third
    ASSERT_TRUE(PumpUntil([&] { return ExeFileHasStream(g_fs, 0x3001, 0xFF) && ExeFileHasStream(g_fs, 0x3002, 0xFF); }));
    // Stalled before it stops stepping: otherwise it may send the rest of the third file
    // before the restart.
    a->SetStalled(true);
    a->SetStepped(false);
    Restart();
    In([] { FcSetMode(0); });
    a->SetStalled(false);
    u32 id = Request({0x2001, 0x2002, 0x2003}, 1);
    ASSERT_TRUE(WaitDone(id));
    for (auto& f : files) EXPECT_EQ(f.second, Read(f.first));
    EXPECT_FALSE(ExeFileHasStream(g_fs, 0x3001, 0xFF));
    FcStats stats;
    In([&] { FcGetStats(&stats); });
    EXPECT_EQ(2u, stats.filesFinishedWithoutDownload);
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3001));
    EXPECT_EQ(2u, a->Requested(0x3003));
}

TEST_F(FcArchive, DamagedSetAsideFileIsFetchedAgain) {
    TestLogCapture log;
    std::string table = Table({{0x3001, 0x2001, {}}});
    FileServer* a = AddServer(0);
    Serve(a, 0x1101, table, {{0x3001, Bytes(1, 100)}});
    Write(0x1101, table);
    // Set aside by an earlier run, with a trailer that announces more bytes than it holds.
    std::string aside = "abcd" + Le32(0) + Le32(100) + Le32(50);
    u32 handle = 0;
    ExeFileWriteStream(g_fs, 0x3001, 0xFF, aside.data(), (u32)aside.size(), 0, &handle);
    ExeFileCloseStream(g_fs, 0x3001, 0xFF, &handle);
    Start();
    ASSERT_TRUE(WaitDone(Request({0x2001}, 1)));
    EXPECT_EQ(Bytes(1, 100), Read(0x2001));
    EXPECT_TRUE(log.Contains("set-aside file 0x3001 is unreadable"));
}

TEST_F(FcArchive, PackedLargerThanUnpackedIsCorrupt) {
    TestLogCapture log;
    std::string table = Table({{0x3001, 0x2001, {}}});
    FileServer* a = AddServer(0);
    Serve(a, 0x1101, table, {});
    Write(0x1101, table);
    Image odd = Whole(0x3001, "tiny");
    odd.packed = "tiny plus more bytes";
    a->Put(0x3001, 0, odd);
    Start();
    u32 id = Request({0x2001}, 1);
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("0x3001 failed verification"); }));
    a->Put(0x3001, 0, Whole(0x3001, "tiny"));
    ASSERT_TRUE(AdvanceUntil(10001, [&] { return PumpUntil([&] { return Status(id) == FC_STATUS_DONE; }, 1500); }));
    EXPECT_EQ("tiny", Read(0x2001));
}

// Bloat services of the tests: files starting with "MAP!" are maps (bloated on the game
// thread, held back while the hold switch is on); bloating appends "+bloated", in two steps
// for files starting with "STEP"; files listed in g_failOnce fail the first time.
std::atomic<PropContext*> g_gameProp;
std::atomic<int> g_offGameThread;
std::atomic<int> g_bloats;
std::set<u32> g_failOnce;

// What a bloat that misses a file says: failed, or that it waits.
std::atomic<u32> g_missResult{FC_BLOAT_FAILED};

u32 TestKind(u32 bytes, const void* data) { return bytes >= 4 && memcmp(data, "MAP!", 4) == 0 ? 3 : 0; }
u32 TestFlags(u32 bytes, const void* data) { return TestKind(bytes, data) == 3 ? 3 : 0; }
void TestBloat(u32 fileId, u32 bytes, const void* data, u32* failed, Array<u8>* output, void** state) {
    *failed = 0;
    g_bloats++;
    if (TestKind(bytes, data) == 3 && PropGetThreadContext() != g_gameProp.load()) g_offGameThread++;
    if (g_failOnce.erase(fileId)) {
        *failed = 1;
        return;
    }
    if (bytes >= 4 && memcmp(data, "STEP", 4) == 0 && !*state) {
        *state = (void*)1;
        return;
    }
    *state = nullptr;
    const char tail[] = "+bloated";
    output->count = 0;
    for (u32 i = 0; i < bytes; i++) output->Add(((const u8*)data)[i]);
    for (u32 i = 0; i < 8; i++) output->Add((u8)tail[i]);
}
const FcBloatServices kTestBloat = {TestKind, TestFlags, TestBloat};

struct FcArchiveBloat : FcFixture {
    FileServer* a = nullptr;
    void SetUp() override {
        FcFixture::SetUp();
        g_offGameThread = 0;
        g_bloats = 0;
        g_failOnce.clear();
        g_missResult = FC_BLOAT_FAILED;
        FcSetBloatServices(&kTestBloat);
    }
    void Go(const std::vector<std::pair<uint32_t, std::string>>& files) {
        std::vector<Record> records;
        for (auto& f : files) records.push_back({f.first, f.first - 0x1000, {}});
        std::string table = Table(records);
        a = AddServer(0);
        Serve(a, 0x1101, table, files);
        Write(0x1101, table);
        Start();
        g_gameProp = ctx_->prop;
    }
};

TEST_F(FcArchiveBloat, MapsAreBloatedOnTheGameThreadAndHeldBackOnRequest) {
    Go({{0x3001, "MAP! of the world"}, {0x3002, "a plain file"}, {0x3003, "STEP by step"}});
    In([] { FcSetMode(FC_MODE_HOLD); });
    u32 map = Request({0x2001}, 1);
    u32 rest = Request({0x2002, 0x2003}, 1);
    ASSERT_TRUE(WaitDone(rest));
    EXPECT_EQ("a plain file+bloated", Read(0x2002));
    EXPECT_EQ("STEP by step+bloated", Read(0x2003));
    EXPECT_NE(FC_STATUS_DONE, Status(map));  // held back
    In([] { FcSetMode(0); });
    ASSERT_TRUE(WaitDone(map));
    EXPECT_EQ("MAP! of the world+bloated", Read(0x2001));
    EXPECT_EQ(0, g_offGameThread.load());
    EXPECT_EQ(4, g_bloats.load());  // the stepped bloat took two calls
}

TEST_F(FcArchiveBloat, FailedBloatFetchesTheFileAgain) {
    g_failOnce = {0x3001};
    Go({{0x3001, "some content"}});
    ASSERT_TRUE(WaitDone(Request({0x2001}, 1)));
    EXPECT_EQ("some content+bloated", Read(0x2001));
    auto lock = a->Lock();
    EXPECT_EQ(2u, a->Requested(0x3001));
}

TEST_F(FcArchiveBloat, MapsWaitingForTheGameThreadAreSetAsideAtItsEnd) {
    Go({{0x3001, "MAP! two"}});
    Request({0x2001}, 1);
    // Arrived, unpacked and handed to the game thread, which is not pumped.
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->filesSent == 1; }));
    // Stop without a game-thread pass: the shut-down event sets the map aside.
    Stop();
    EXPECT_FALSE(Has(0x2001));
    EXPECT_TRUE(ExeFileHasStream(g_fs, 0x3001, 0xFF));
    Start();
    g_gameProp = ctx_->prop;
    ASSERT_TRUE(WaitDone(Request({0x2001}, 1)));
    EXPECT_EQ("MAP! two+bloated", Read(0x2001));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3001));
}

// A map's bloat reads the models its props name (their collision data), and fails while one
// of them is not in the archive. A file server that answers with the map first: the map
// keeps its data, waits and is bloated once the model is in, fetched once.
std::atomic<int> g_misses;
void NeedsModelBloat(u32 fileId, u32 bytes, const void* data, u32* failed, Array<u8>* output, void** state) {
    if (TestKind(bytes, data) == 3 && !ExeFileHasStream(g_fs, 0x2002, 0)) {
        *failed = g_missResult;
        g_misses++;
        return;
    }
    TestBloat(fileId, bytes, data, failed, output, state);
}
const FcBloatServices kNeedsModelBloat = {TestKind, TestFlags, NeedsModelBloat};

// Whether the bloat failed for want of the model or said beforehand that it waits for it.
struct FcArchiveBloatMiss : FcArchiveBloat, ::testing::WithParamInterface<u32> {};
INSTANTIATE_TEST_SUITE_P(FailedOrWaits, FcArchiveBloatMiss, ::testing::Values(FC_BLOAT_FAILED, FC_BLOAT_WAITS));

TEST_P(FcArchiveBloatMiss, AMapArrivingBeforeTheModelItReadsWaitsForItAndIsFetchedOnce) {
    TestLogCapture log;
    g_misses = 0;
    g_missResult = GetParam();
    FcSetBloatServices(&kNeedsModelBloat);
    const std::string model = Bytes(2, 60000);
    std::string table = Table({{0x3001, 0x2001, {}}, {0x3002, 0x2002, {}}});
    a = AddServer(0);
    Serve(a, 0x1101, table, {{0x3001, "MAP! of the town"}, {0x3002, model}});
    Write(0x1101, table);
    a->SetStepped(true);
    Start();
    g_gameProp = ctx_->prop;
    u32 id = Request({0x2001, 0x2002}, 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->requested.size() == 2; }));
    a->Step();  // the map and the first window of the model
    ASSERT_TRUE(PumpUntil([&] { return g_misses.load() >= 1; })) << "the map is bloated before the model is in";
    EXPECT_FALSE(Has(0x2001));
    a->SetStepped(false);
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ("MAP! of the town+bloated", Read(0x2001));
    EXPECT_EQ(model + "+bloated", Read(0x2002));
    EXPECT_TRUE(log.Contains("file 0x3001 waits for the files still coming in to bloat"));
    EXPECT_FALSE(log.Contains("failed to bloat"));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3001)) << "the map is not fetched again";
}

// Two maps that both read a model nobody asked for: neither waits on the other, which is only
// waiting too; the second failure is a failure and its map is fetched again.
TEST_F(FcArchiveBloat, TwoMapsWaitingForAModelNeverAskedForDoNotWaitOnEachOther) {
    TestLogCapture log;
    g_misses = 0;
    FcSetBloatServices(&kNeedsModelBloat);
    std::string table = Table({{0x3001, 0x2001, {}}, {0x3002, 0x2002, {}}, {0x3003, 0x2003, {}}});
    a = AddServer(0);
    Serve(a, 0x1101, table, {{0x3001, "MAP! of the town"}, {0x3002, "a model"}, {0x3003, "MAP! of the coast"}});
    Write(0x1101, table);
    Start();
    Request({0x2001, 0x2003}, 1);
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("failed to bloat"); })) << "both maps wait for ever";
}

// A map that says it waits for a model nothing brings is no corrupt file: once nothing else is
// coming in it is kept as it came, fetched once, and its load bloats it.
TEST_F(FcArchiveBloat, AMapWaitingForAFileNothingBringsIsKeptAsItCame) {
    TestLogCapture log;
    g_missResult = FC_BLOAT_WAITS;
    FcSetBloatServices(&kNeedsModelBloat);
    Go({{0x3001, "MAP! of the town"}});
    ASSERT_TRUE(WaitDone(Request({0x2001}, 1)));
    EXPECT_EQ("MAP! of the town", Read(0x2001));
    EXPECT_TRUE(log.Contains("file 0x3001 is kept as it came"));
    EXPECT_FALSE(log.Contains("failed to bloat"));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3001));
}

// A map's bloater of the program writes the bloated map itself, as stream 1 of the file id,
// from inside the bloat step, and hands back no output: the archive then stores the packed
// map as stream 0 beside it.
std::string StreamOf(u32 id, u32 stream) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_READ, &error);
    if (!f) return "<missing>";
    u32 bytes = 0;
    const void* data = FileLockData(f, &bytes);
    std::string s((const char*)data, bytes);
    FileUnlockData(f, data);
    HandleClose(f);
    return s;
}
void OwnStreamBloat(u32 fileId, u32 bytes, const void* data, u32* failed, Array<u8>*, void**) {
    *failed = 0;
    g_bloats++;
    if (TestKind(bytes, data) != 3) return;
    if (PropGetThreadContext() != g_gameProp.load()) g_offGameThread++;
    std::string bloated = std::string((const char*)data, bytes) + "+stream 1";
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, fileId, 1, FILE_OPEN_WRITE, &error);
    if (!f || !FileWrite(f, bloated.data(), (u32)bloated.size())) *failed = 1;
    if (f) HandleClose(f);
}
const FcBloatServices kOwnStreamBloat = {TestKind, TestFlags, OwnStreamBloat};

TEST_F(FcArchiveBloat, AMapBloatedIntoItsOwnStreamKeepsBothStreamsAndIsCompleteAtOnce) {
    FcSetBloatServices(&kOwnStreamBloat);
    Go({{0x3001, "MAP! of the town"}, {0x3002, "a plain file"}, {0x3003, "MAP! of the coast"}});
    ASSERT_TRUE(WaitDone(Request({0x2001, 0x2002, 0x2003}, 1)));
    EXPECT_EQ("MAP! of the town", Read(0x2001));
    EXPECT_EQ("MAP! of the town+stream 1", StreamOf(0x2001, 1));
    EXPECT_EQ("a plain file", Read(0x2002));
    EXPECT_EQ("MAP! of the coast", Read(0x2003));
    EXPECT_EQ("MAP! of the coast+stream 1", StreamOf(0x2003, 1));
    EXPECT_EQ(0, g_offGameThread.load());
    {
        auto lock = a->Lock();
        for (u32 id : {0x3001u, 0x3002u, 0x3003u}) EXPECT_EQ(1u, a->Requested(id)) << std::hex << id;
    }
    // Held complete: asking again fetches nothing and the bloated stream stays.
    ASSERT_TRUE(WaitDone(Request({0x2001, 0x2003}, 1)));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3001));
    EXPECT_EQ(1u, a->Requested(0x3003));
    EXPECT_EQ("MAP! of the town+stream 1", StreamOf(0x2001, 1));
}

}  // namespace
