// The file cache's requests against a loopback server: batches and the in-flight limit,
// shared files, the dependency order on the wire, completion, cancelling, corrupt deliveries
// and a damaged dependency table.
#include <gtest/gtest.h>

#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcTestHarness.h"
#include "Support/TestLog.h"

using namespace fctest;

namespace {

struct FcApi : FcFixture {
    FileServer* a = nullptr;
    std::vector<Record> records;
    std::vector<std::pair<uint32_t, std::string>> files;

    // Files 0x3001.. of bases 0x2001.. without dependencies, the table stored in the archive.
    void Flat(u32 n, size_t bytes = 300) {
        for (u32 i = 1; i <= n; i++) {
            records.push_back({0x3000 + i, 0x2000 + i, {}});
            files.push_back({0x3000 + i, Bytes(i, bytes)});
        }
    }
    void Go(bool tableInArchive = true) {
        a = AddServer(0);
        std::string table = Table(records);
        Serve(a, 0x1101, table, files);
        if (tableInArchive) Write(0x1101, table);
        Start();
    }
    std::vector<u32> Bases(u32 first, u32 n) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; i++) v.push_back(0x2000 + first + i);
        return v;
    }
    // Call under the server's lock.
    std::vector<size_t> Batches(size_t conn = 0) { return a->conns.at(conn)->batches; }
    // Call under the server's lock: messages of a type on connection 0.
    size_t Count(uint8_t type) {
        size_t n = 0;
        for (auto& m : a->conns.at(0)->got) n += m.type == type;
        return n;
    }
};

TEST_F(FcApi, BatchesOf16AndAtMost32InFlight) {
    Flat(30);
    Go();
    a->SetStalled(true);
    u32 first = Request(Bases(1, 20), 1);
    ASSERT_TRUE(a->WaitFor([&] { return a->conns.size() == 1 && a->conns[0]->requested.size() == 20; }));
    {
        auto lock = a->Lock();
        EXPECT_EQ((std::vector<size_t>{16, 4}), Batches());
    }
    // 20 in flight: a new batch must wait until 16 more may go.
    u32 second = Request(Bases(21, 10), 1);
    a->SetStalled(false);
    ASSERT_TRUE(WaitDone(first));
    ASSERT_TRUE(WaitDone(second));
    auto lock = a->Lock();
    EXPECT_EQ((std::vector<size_t>{16, 4, 10}), Batches());
    EXPECT_GE(a->conns[0]->sentBeforeBatch[2], 4u);
    for (auto& f : files) EXPECT_EQ(1u, a->Requested(f.first));
}

TEST_F(FcApi, HigherPriorityRequestGoesOutFirst) {
    Flat(45);
    Go();
    a->SetStalled(true);
    u32 low = Request(Bases(1, 40), 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->requested.size() == 32; }));
    u32 high = Request(Bases(41, 5), 2);  // waits: 32 files are in flight
    a->SetStalled(false);
    ASSERT_TRUE(WaitDone(high) && WaitDone(low));
    auto lock = a->Lock();
    EXPECT_EQ((std::vector<size_t>{16, 16, 13}), Batches());
    std::vector<uint32_t> third;
    for (size_t i = 32; i < 45; i++) third.push_back(a->conns[0]->requested[i].first);
    EXPECT_EQ((std::vector<uint32_t>{0x3029, 0x302A, 0x302B, 0x302C, 0x302D, 0x3021, 0x3022, 0x3023, 0x3024, 0x3025,
                                     0x3026, 0x3027, 0x3028}),
              third);
}

TEST_F(FcApi, SharedFileIsFetchedOnceAndCompletesBothRequests) {
    Flat(3);
    Go();
    u32 one = Request({0x2001, 0x2002}, 1 | FC_REQUEST_POST);
    u32 two = Request({0x2002, 0x2003}, 2 | FC_REQUEST_POST);
    ASSERT_TRUE(WaitDone(one) && WaitDone(two));
    ASSERT_TRUE(PumpUntil([&] { return g_posted.size() == 2; }));
    EXPECT_NE(one, two);
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3002));
}

TEST_F(FcApi, DependenciesGoOutFirst) {
    records = {{0x2005, 0x2002, {0x2003, 0x2004}}, {0x2013, 0x2003, {0x2010}}, {0x2014, 0x2004, {0x2011, 0x2012}},
               {0x2010, 0x2010, {}},           {0x2011, 0x2011, {}},           {0x2012, 0x2012, {}}};
    for (auto& r : records) files.push_back({r.fileId, Bytes(r.fileId, 200)});
    Go(false);  // the table is downloaded first
    ASSERT_TRUE(WaitDone(Request({0x2002}, 1)));
    auto lock = a->Lock();
    std::vector<uint32_t> order;
    for (auto& r : a->conns[0]->requested) order.push_back(r.first);
    EXPECT_EQ((std::vector<uint32_t>{0x1101, 0x2012, 0x2011, 0x2014, 0x2010, 0x2013, 0x2005}), order);
    for (auto& f : files) EXPECT_EQ(f.second, Read(f.first));
    EXPECT_EQ(Read(0x2014), Read(0x2004));  // the base names its current file
}

TEST_F(FcApi, FilesHeldBackInTheStoreCompleteTheirRequestsOnceCommitted) {
    Flat(100);
    Go();
    In([] { FcSetMode(2); });  // priority 1 is below the threshold: arrivals wait in the store
    u32 all = Request(Bases(1, 100), 1 | FC_REQUEST_POST);
    ASSERT_TRUE(PumpUntil([&] {
        for (u32 i = 1; i <= 100; i++)
            if (!ExeFileHasStream(g_fs, 0x3000 + i, 0xFF)) return false;
        return true;
    }));
    // A second request for files that wait in the store takes them as they are.
    u32 some = Request(Bases(40, 20), 1 | FC_REQUEST_POST);
    PumpUntil([] { return false; }, 200);
    EXPECT_NE(FC_STATUS_DONE, Status(all));
    EXPECT_NE(FC_STATUS_DONE, Status(some));
    EXPECT_TRUE(g_posted.empty());
    In([] { FcSetMode(0); });
    ASSERT_TRUE(WaitDone(all) && WaitDone(some));
    ASSERT_TRUE(PumpUntil([&] { return g_posted.size() == 2; }));
    for (auto& f : files) EXPECT_EQ(f.second, Read(f.first));
    auto lock = a->Lock();
    for (auto& f : files) EXPECT_EQ(1u, a->Requested(f.first));
}

TEST_F(FcApi, CompleteAndUnknownFilesCompleteAtOnce) {
    Flat(2);
    Go();
    ASSERT_TRUE(WaitDone(Request({0x2001, 0x2002}, 1)));
    // Everything in the archive, or unknown to the table: complete at the first check.
    u32 again = Request({0x2001, 0x2002, 0x7777}, 1 | FC_REQUEST_POST);
    u32 unknown = Request({0x7777}, 1 | FC_REQUEST_POST);
    ASSERT_TRUE(PumpUntil([&] { return g_posted.size() == 2; }));
    EXPECT_EQ(FC_STATUS_DONE, Status(again));
    EXPECT_EQ(FC_STATUS_DONE, Status(unknown));
    EXPECT_EQ(FC_STATUS_DONE, Status(0));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3001));
}

TEST_F(FcApi, RequestWaitsForAServer) {
    Flat(1);
    a = AddServer(0);
    Serve(a, 0x1101, Table(records), files);
    a->HoldInfo(true);
    Start();
    u32 id = Request({0x2001}, 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->helloSeen; }));
    EXPECT_EQ(FC_STATUS_CONNECTING, Status(id));
    u32 info = 0;
    EXPECT_EQ(FC_STATUS_CONNECTING, In([&] { return FcGetInfoFile(&info); }));
    FcStats stats;
    In([&] { FcGetStats(&stats); });
    EXPECT_EQ(1u, stats.busy);
    a->ReleaseInfo();
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(FC_STATUS_DONE, In([&] { return FcGetInfoFile(&info); }));
    EXPECT_EQ(0x1106u, info);
    // The info file the server announced, fetched on its own.
    a->Put(0x1106, 0, Whole(0x1106, "info"));
    ASSERT_TRUE(WaitDone(In([] { return FcRequestInfoFile(); })));
    EXPECT_EQ("info", Read(0x1006));
}

TEST_F(FcApi, CancelWhileTheFirstFileIsBeingSent) {
    Flat(3);
    files[0].second = Bytes(1, 60000);  // several windows
    Go();
    a->SetStepped(true);
    u32 id = Request(Bases(1, 3), 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->requested.size() == 3; }));
    a->Step();  // the header and the first window of file 1
    ASSERT_TRUE(a->WaitFor([&] { return a->conns[0]->dataSent > 0; }));
    In([&] { FcCancelRequest(id); });
    EXPECT_EQ(FC_STATUS_DONE, Status(id));
    ASSERT_TRUE(a->WaitFor([&] { return Count(15) == 1; }));
    a->SetStepped(false);
    // The file under way still arrives and is stored; the other two are not asked again.
    ASSERT_TRUE(PumpUntil([&] { return Has(0x3001); }));
    EXPECT_EQ(files[0].second, Read(0x3001));
    FcStats stats;
    ASSERT_TRUE(PumpUntil([&] { return In([&] { return FcGetStats(&stats); }) == FC_STATUS_DONE; }));
    EXPECT_EQ(stats.filesCreated, stats.filesFinished);
    EXPECT_EQ(stats.filesCreated, stats.filesReleased);
    EXPECT_FALSE(Has(0x3002));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->Requested(0x3002));
    EXPECT_EQ(1u, a->Requested(0x3003));
}

TEST_F(FcApi, CancelBeforeAnyFileStartedReleasesEverythingUpToTheMarker) {
    Flat(40);
    Go();
    a->SetStalled(true);
    u32 old = Request(Bases(1, 20), 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->requested.size() == 20; }));
    In([&] { FcCancelRequest(old); });
    // The server was sending nothing: its reply names file 0, which is no file.
    u32 id = Request(Bases(21, 20), 1);
    a->SetStalled(false);
    ASSERT_TRUE(WaitDone(id));
    auto lock = a->Lock();
    EXPECT_EQ(1u, Count(15));
    for (u32 i = 1; i <= 40; i++) EXPECT_EQ(1u, a->Requested(0x3000 + i)) << i;
    for (u32 i = 1; i <= 20; i++) EXPECT_FALSE(Has(0x3000 + i)) << i;
}

TEST_F(FcApi, CorruptFileIsFetchedAgainWithoutReferenceThenFromAnotherServer) {
    TestLogCapture log;
    // The archive holds an older version of the base: the first request names it.
    Write(0x3000, "old version");
    Link(0x2001, 0x3000);
    records = {{0x3001, 0x2001, {}}};
    std::string table = Table(records);
    Write(0x1101, table);
    std::string good = Bytes(9, 500);
    Image bad = Whole(0x3001, good);
    bad.checksum ^= 1;
    a = AddServer(0);
    FileServer* b = AddServer(1);
    for (FileServer* s : {a, b}) s->SetInfo(0x5A17, 0x1101, 0x1106);
    FileServer* current = StartWithTwo(a, b);
    ASSERT_NE(nullptr, current);
    FileServer* other = current == a ? b : a;
    current->Put(0x3001, 0, bad);
    other->Put(0x3001, 0, Whole(0x3001, good));
    // The other server was left when the current one was chosen; 5 s later the current one
    // is asked for the file.
    Advance(5000);
    u32 id = Request({0x2001}, 1);
    // Twice corrupt from the current server: it is dropped. The other one may be tried 10 s
    // after it was left, the dropped one only 10 s after the drop: 5 s on, only the other.
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("FcSrv: dropping the current server"); })) << Lines(log);
    Advance(5000);
    ASSERT_TRUE(PumpUntil([&] { return other->RequestedNow(0x3001) == 1; })) << Lines(log);
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(good, Read(0x2001));
    auto lock = current->Lock();
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    for (auto& c : current->conns)
        for (auto& r : c->requested) asked.push_back(r);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0x3001, 0x3000}, {0x3001, 0}}), asked);
    auto lock2 = other->Lock();
    EXPECT_EQ(0u, other->conns.back()->requested.at(0).second);
}

TEST_F(FcApi, DamagedDependencyTableIsFetchedAgain) {
    TestLogCapture log;
    Flat(2);
    a = AddServer(0);
    std::string table = Table(records);
    // A table that names one base twice is refused like any table that does not parse.
    std::string twice = Table({{0x3001, 0x2001, {}}, {0x3002, 0x2001, {}}});
    Serve(a, 0x1101, twice, files);
    Start();
    u32 id = Request({0x2001, 0x2002}, 1);
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("File 0x1101:0x1001 corrupt (6)"); }));
    a->Put(0x1101, 0, Whole(0x1101, table));
    // The second copy may still be the damaged one: that server is then left for a while.
    ASSERT_TRUE(AdvanceUntil(10001, [&] { return PumpUntil([&] { return Status(id) == FC_STATUS_DONE; }, 1500); })) << Lines(log);
    EXPECT_EQ(table, Read(0x1001));
    EXPECT_EQ(files[1].second, Read(0x2002));
}

TEST_F(FcApi, FileSentTwiceIsDropped) {
    TestLogCapture log;
    Flat(2);
    Go();
    In([] { FcSetMode(2); });  // arrivals of priority 1 wait in the archive: the records stay
    a->Repeat(0x3001);
    u32 id = Request({0x2001, 0x2002}, 1);
    ASSERT_TRUE(a->WaitFor([&] { return !a->conns.empty() && a->conns[0]->filesSent == 3; }));
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("0x3001 arrived again"); }));
    In([] { FcSetMode(0); });
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(files[0].second, Read(0x2001));
    auto lock = a->Lock();
    EXPECT_EQ(1u, a->conns.size());
    EXPECT_TRUE(a->conns[0]->open);
}

}  // namespace

namespace {

TEST_F(FcApi, RequestsGoWithTheirPropertyContext) {
    Flat(2);
    Go();
    ASSERT_TRUE(WaitCurrent(a));
    a->SetStalled(true);
    PropContext* other = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropSetThreadContext(other);
    u32 id = FcRequestFiles(std::vector<u32>{0x2001}.data(), 1, 1);
    EXPECT_EQ(1u, id);  // ids count per context
    EXPECT_EQ(FC_STATUS_CONNECTED, FcGetRequestStatus(id));
    PropSetThreadContext(nullptr);
    EXPECT_EQ(FC_STATUS_CONNECTED, Status(0));
    PropContextDestroy(other);
    EXPECT_EQ(FC_STATUS_DONE, Status(0));
}

}  // namespace
