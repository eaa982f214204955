// The archive engine over a simulated file: the layout of a new archive, streams, links and
// deletes checked by the independent reader, the allocator, interrupted and failing commits
// at every write and flush, damaged archives and the repair scan.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ArchiveReader.h"
#include "ArchiveSim.h"
#include "Exe/ExeArchive.h"
#include "Support/TestAssert.h"

namespace ar = archive_reader;
typedef std::map<u32, ar::File> Model;

namespace {

u32 Le32(const std::string& b, size_t at) {
    return (u8)b[at] | (u32)(u8)b[at + 1] << 8 | (u32)(u8)b[at + 2] << 16 | (u32)(u8)b[at + 3] << 24;
}
u64 Le64(const std::string& b, size_t at) { return Le32(b, at) | (u64)Le32(b, at + 4) << 32; }
void SetLe32(std::string* b, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = (char)(v >> (8 * i));
}
void SetLe64(std::string* b, size_t at, u64 v) {
    SetLe32(b, at, (u32)v);
    SetLe32(b, at + 4, (u32)(v >> 32));
}

std::string ArchiveBytes(u32 n, u32 seed) {
    std::string s(n, '\0');
    u32 x = seed * 2654435761u + 1;
    for (u32 i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// Reads the archive with the independent reader; fails the test when it does not read.
Model ReadModel(const std::string& image) {
    ar::Archive a;
    std::string why;
    EXPECT_TRUE(ar::Read(image, &a, &why)) << why;
    return a.files;
}

// Engine and model changed together.
struct Store {
    ArchiveSim sim;
    Model model;
    std::vector<Model> history;  // every state that a commit may have made durable
    bool mayRefuse = false;      // changes may be refused (after a failed write or flush)

    void Create() {
        ASSERT_TRUE(sim.Open(true));
        history.push_back(model);
    }
    void Put(u32 id, u32 stream, const std::string& bytes, u32 trailer = 0) {
        u32 record = 0;
        u32 stored = ExeArchiveWriteStream(sim.archive, id, stream, &record, Keep(bytes), (u32)bytes.size(), trailer);
        if (!stored && mayRefuse) return;
        ASSERT_NE(0u, stored);
        ar::Stream s;
        s.stored = bytes;
        s.trailer = (u16)trailer;
        // Every id naming the same file sees the change.
        u32 lo = 0, hi = 0;
        ExeArchiveGetIdRange(sim.archive, id, &lo, &hi);
        bool linked = false;
        for (auto& [other, f] : model)
            if (other != id && model.count(id) && SameFile(other, id)) {
                f[stream] = s;
                linked = true;
            }
        (void)linked;
        model[id][stream] = s;
        history.push_back(model);
    }
    void Delete(u32 id) {
        if (!ExeArchiveDeleteFile(sim.archive, id) && mayRefuse && model.count(id)) return;
        model.erase(id);
        history.push_back(model);
    }
    void Link(u32 newId, u32 existing) {
        u32 linked = ExeArchiveLinkFile(sim.archive, newId, existing);
        if (!linked && mayRefuse) return;
        ASSERT_EQ(1u, linked);
        model[newId] = model[existing];
        history.push_back(model);
    }
    bool SameFile(u32 a, u32 b) {
        u32 ra = 0, rb = 0;
        return ExeArchiveFindStream(sim.archive, a, FirstStream(a), &ra) &&
               ExeArchiveFindStream(sim.archive, b, FirstStream(b), &rb) && ra == rb;
    }
    u32 FirstStream(u32 id) { return model[id].empty() ? 0 : model[id].begin()->first; }
    // Stream data must outlive its asynchronous write.
    std::vector<std::string*> kept;
    const char* Keep(const std::string& s) {
        kept.push_back(new std::string(s));
        return kept.back()->data();
    }
    ~Store() {
        sim.Close();
        for (auto* s : kept) delete s;
    }
};

bool InHistory(const Model& m, const std::vector<Model>& history) {
    for (const Model& h : history)
        if (h == m) return true;
    return false;
}

// Patches the current MFT through the header and puts its CRC right.
void PatchMft(std::string* image, const std::function<void(std::string*, u64 mft)>& patch) {
    u64 mft = Le64(*image, 16);
    u32 bytes = Le32(*image, 24);
    patch(image, mft);
    u32 crc = ar::Crc32(image->data() + mft, 72);
    crc = ar::Crc32(image->data() + mft + 96, bytes - 96, crc);
    SetLe32(image, mft + 72 + 20, crc);
}

u32 RecordOf(ArchiveSim& sim, u32 id, u32 stream) {
    u32 r = 0;
    EXPECT_TRUE(ExeArchiveFindStream(sim.archive, id, stream, &r));
    return r;
}

}  // namespace

TEST(ExeArchive, NewArchiveLayoutIsByteExact) {
    ArchiveSim sim;
    ASSERT_TRUE(sim.Open(true));
    EXPECT_EQ(1u, sim.writeNowCalls);
    const std::string& b = sim.data;
    ASSERT_EQ(512u + 384u, b.size());
    EXPECT_EQ(0x1A465133u, Le32(b, 0));
    EXPECT_EQ(std::string("\x33QF\x1A", 4), b.substr(0, 4));
    EXPECT_EQ(32u, Le32(b, 4));
    EXPECT_EQ(512u, Le32(b, 8));
    EXPECT_EQ(ar::Crc32(b.data(), 12), Le32(b, 12));
    EXPECT_EQ(512u, Le64(b, 16));
    EXPECT_EQ(384u, Le32(b, 24));
    EXPECT_EQ(0u, Le32(b, 28)) << "the changed flag is cleared once the commit completed";
    ar::Archive a;
    std::string why;
    ASSERT_TRUE(ar::Read(b, &a, &why)) << why;
    EXPECT_EQ(1u, a.generation);
    EXPECT_EQ(16u, a.records);
    EXPECT_TRUE(a.files.empty());
    // Record 0: magic, generation, 0, N, zeros; record 1 the header; record 2 empty.
    EXPECT_EQ(std::string("Mft\x1A", 4), b.substr(512, 4));
    EXPECT_EQ(16u, Le32(b, 512 + 12));
    EXPECT_EQ(std::string(8, '\0'), b.substr(512 + 16, 8));
    EXPECT_EQ(0u, Le64(b, 512 + 24));
    EXPECT_EQ(32u, Le32(b, 512 + 24 + 8));
    EXPECT_EQ(3, b[512 + 24 + 14]);
    EXPECT_EQ(0u, Le32(b, 512 + 48 + 8)) << "empty directory owns no extent";
    EXPECT_EQ(3, b[512 + 48 + 14]);
    ExeArchiveState st;
    ExeArchiveGetState(sim.archive, &st);
    EXPECT_EQ(0u, st.phase);
    EXPECT_EQ(0u, st.dirty);
    sim.Close();

    // Reopened, it loads without repair or writes.
    sim.queue.clear();
    ASSERT_TRUE(sim.Open(false, false));
    EXPECT_TRUE(sim.progress.empty());
    sim.Close();
}

TEST(ExeArchive, StreamsLinksAndDeletesReadBackIndependently) {
    Store s;
    s.Create();
    s.Put(5, 0, ArchiveBytes(1000, 1));
    s.Put(5, 3, ArchiveBytes(10, 2));
    s.Put(5, 255, "");
    s.Put(9, 0, ArchiveBytes(600, 3), 8);
    s.Put(20, 1, ArchiveBytes(1, 4));
    s.sim.Pump();
    EXPECT_EQ(s.model, ReadModel(s.sim.data));

    // Chain order: a new stream goes right after the head.
    Array<ExeArchiveListing> list;
    ExeArchiveListEntries(s.sim.archive, &list);
    std::vector<std::pair<u32, u32>> fiveStreams;
    for (u32 i = 0; i < list.count; i++)
        if (list.data[i].lowestId == 5) fiveStreams.push_back({list.data[i].stream, list.data[i].bytes});
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0, 1000}, {255, 0}, {3, 10}}), fiveStreams);
    for (u32 i = 0; i < list.count; i++)
        if (list.data[i].lowestId == 9) {
            EXPECT_EQ(600u + 8u, list.data[i].bytes) << "stored size plus trailer";
        }

    // Replacing a stream, reading it through the engine.
    s.Put(5, 3, ArchiveBytes(2000, 5));
    s.sim.Pump();
    u32 record = 0, size = 0, trailer = 9;
    ASSERT_EQ(1u, ExeArchiveGetStreamInfo(s.sim.archive, 5, 3, &record, &size, &trailer));
    EXPECT_EQ(2000u, size);
    EXPECT_EQ(0u, trailer);
    std::string buf(2000, '\0');
    u32 crc = 0;
    ExeArchiveReadStream(s.sim.archive, record, &buf[0], &crc);
    EXPECT_EQ(ArchiveBytes(2000, 5), buf);
    EXPECT_EQ(ar::Crc32(buf.data(), buf.size()), crc);
    EXPECT_EQ(0u, ExeArchiveFindStream(s.sim.archive, 5, 4, &record));
    EXPECT_EQ(0u, ExeArchiveFindStream(s.sim.archive, 6, 0, &record));

    // Links: 7 names 5's file; deleting 5 leaves 7; deleting 7 frees the chain.
    s.Link(7, 5);
    s.Link(3, 5);
    u32 lo = 0, hi = 0;
    EXPECT_EQ(1u, ExeArchiveGetIdRange(s.sim.archive, 5, &lo, &hi));
    EXPECT_EQ(3u, lo);
    EXPECT_EQ(7u, hi);
    EXPECT_EQ(0u, ExeArchiveGetIdRange(s.sim.archive, 4, &lo, &hi));
    EXPECT_EQ(1u, ExeArchiveLinkFile(s.sim.archive, 7, 7)) << "equal ids change nothing";
    EXPECT_EQ(0u, ExeArchiveLinkFile(s.sim.archive, 8, 4)) << "absent existing id";
    s.sim.Pump();
    ar::Archive a;
    std::string why;
    ASSERT_TRUE(ar::Read(s.sim.data, &a, &why)) << why;
    EXPECT_EQ(a.headOf[5], a.headOf[7]);
    EXPECT_EQ(s.model, a.files);
    s.Delete(5);
    s.Delete(3);
    s.sim.Pump();
    EXPECT_EQ(s.model, ReadModel(s.sim.data));
    EXPECT_EQ(0u, ExeArchiveDeleteFile(s.sim.archive, 5));
    // Linking over a file drops what the id named before.
    s.Link(20, 7);
    s.Delete(7);
    s.sim.Pump();
    EXPECT_EQ(s.model, ReadModel(s.sim.data));
    ExeArchiveState st;
    ExeArchiveGetState(s.sim.archive, &st);
    u32 records = st.records;

    // Reopening gives the same content through the engine.
    s.sim.Close();
    ASSERT_TRUE(s.sim.Open(true));
    ExeArchiveGetState(s.sim.archive, &st);
    EXPECT_EQ(records, st.records);
    for (auto& [id, file] : s.model)
        for (auto& [stream, data] : file) {
            ASSERT_EQ(1u, ExeArchiveGetStreamInfo(s.sim.archive, id, stream, &record, &size, &trailer));
            std::string got(size, '\0');
            ExeArchiveReadStream(s.sim.archive, record, size ? &got[0] : nullptr, &crc);
            EXPECT_EQ(data.stored, got);
            EXPECT_EQ(data.trailer, trailer);
        }
}

TEST(ExeArchive, ManyFilesGrowAndShrinkTheTables) {
    Store s;
    s.Create();
    ExeArchiveSetAutoFlush(s.sim.archive, 0);
    for (u32 id = 1; id <= 700; id++) s.Put(id * 3, id % 4, ArchiveBytes(id % 50, id));
    ExeArchiveSetAutoFlush(s.sim.archive, 1);
    s.sim.Pump();
    EXPECT_EQ(s.model, ReadModel(s.sim.data));
    ExeArchiveSetAutoFlush(s.sim.archive, 0);
    for (u32 id = 1; id <= 700; id += 2) s.Delete(id * 3);
    ExeArchiveSetAutoFlush(s.sim.archive, 1);
    s.sim.Pump();
    EXPECT_EQ(s.model, ReadModel(s.sim.data));
    s.sim.Close();
    ASSERT_TRUE(s.sim.Open(false, false));
    u32 found = 0;
    for (u32 id = 1; id <= 700; id++) found += ExeArchiveFindStream(s.sim.archive, id * 3, id % 4, nullptr);
    EXPECT_EQ(350u, found);
}

TEST(ExeArchive, FreedBlocksWaitForACompletedCommit) {
    Store s;
    s.Create();
    s.Put(1, 0, ArchiveBytes(4096, 1));
    s.sim.Pump();
    u32 record = RecordOf(s.sim, 1, 0);
    Array<ExeArchiveListing> before;
    ExeArchiveListEntries(s.sim.archive, &before);
    u64 oldOffset = before.data[0].offset;
    (void)record;
    // Deleted, and new data written before the next commit completed: the old blocks stay.
    s.Delete(1);
    for (u32 id = 2; id < 6; id++) {
        s.Put(id, 0, ArchiveBytes(4096, id));
        Array<ExeArchiveListing> l;
        ExeArchiveListEntries(s.sim.archive, &l);
        for (u32 i = 0; i < l.count; i++)
            if (l.data[i].bytes) {
                EXPECT_NE(oldOffset, l.data[i].offset);
            }
    }
    s.sim.Pump();
    EXPECT_EQ(s.model, ReadModel(s.sim.data));

    // Freeing what lies at the end lowers the end mark, also past a free extent that ends
    // there; the file cut at the end mark still reads.
    ExeArchiveState st;
    ExeArchiveGetState(s.sim.archive, &st);
    u64 highEnd = st.endMark;
    for (u32 id = 2; id < 6; id++) s.Delete(id);
    s.sim.Pump();
    s.Put(9, 0, "x");  // one more commit releases what the deletions freed
    s.sim.Pump();
    s.Put(9, 0, "y");
    s.sim.Pump();
    ExeArchiveGetState(s.sim.archive, &st);
    EXPECT_LT(st.endMark, highEnd);
    u64 end = 0;
    s.sim.Close(&end);
    std::string cut = s.sim.data.substr(0, end);
    EXPECT_EQ(s.model, ReadModel(cut));
}

namespace {

u64 OffsetOf(ArchiveSim& sim, u32 id) {
    Array<ExeArchiveListing> list;
    ExeArchiveListEntries(sim.archive, &list);
    u64 offset = ~0ull;
    for (u32 i = 0; i < list.count; i++)
        if (list.data[i].lowestId == id) offset = list.data[i].offset;
    list.FreeStorage();
    return offset;
}

// Steps the simulated owner until the state satisfies done.
void StepUntil(ArchiveSim& sim, const std::function<bool(const ExeArchiveState&)>& done) {
    for (;;) {
        ExeArchiveState st;
        ExeArchiveGetState(sim.archive, &st);
        if (done(st)) return;
        ASSERT_TRUE(sim.Step()) << "nothing left to run";
    }
}

}  // namespace

// The second flush of a commit fails and its report arrives after the marker's (two
// workers report in either order). The blocks the commit released stay taken until then: a
// write made in between goes elsewhere, so the old header, which may be all the disk kept,
// still describes intact data.
TEST(ExeArchive, ReleasedBlocksWaitForTheSecondFlushToSucceed) {
    Store s;
    s.Create();
    s.Put(1, 0, ArchiveBytes(4096, 1));
    s.sim.Pump();
    const u64 released = OffsetOf(s.sim, 1);
    s.Delete(1);
    ASSERT_NO_FATAL_FAILURE(StepUntil(s.sim, [](const ExeArchiveState& st) { return st.phase == 2; }));
    ASSERT_EQ(3u, s.sim.queue.size()) << "header write, second flush, marker";
    ASSERT_TRUE(s.sim.Step());  // the header write
    ASSERT_EQ((u32)ARCHIVE_IO_FLUSH, s.sim.queue.front().kind);
    s.sim.queue.pop_front();    // the second flush fails (made nothing durable); reported below
    ASSERT_EQ((u32)ARCHIVE_IO_MARKER, s.sim.queue.front().kind);
    ASSERT_TRUE(s.sim.Step());  // the marker reports first
    const std::string two = ArchiveBytes(4096, 2);
    u32 record = 0;
    ASSERT_NE(0u, ExeArchiveWriteStream(s.sim.archive, 2, 0, &record, two.data(), 4096, 0));
    const u64 at = OffsetOf(s.sim, 2);
    EXPECT_TRUE(at >= released + 4096 || at + 4096 <= released) << "blocks reused before the commit completed";
    // The disk may hold the old header with the new stream written over whatever it pleased.
    std::string image = s.sim.durable;
    if (image.size() < at + 4096) image.resize(at + 4096);
    image.replace(at, 4096, two);
    ar::Archive a;
    std::string why;
    EXPECT_TRUE(ar::Read(image, &a, &why)) << why;
    ExeArchiveOnIoComplete(s.sim.archive, ARCHIVE_IO_FLUSH, 5, 0);
    ExeArchiveState st;
    ExeArchiveGetState(s.sim.archive, &st);
    EXPECT_EQ(1u, st.failed);
    EXPECT_EQ(0u, ExeArchiveWriteStream(s.sim.archive, 3, 0, &record, two.data(), 4096, 0));
    s.sim.Pump();
}

// A steady writer: a new stream write is asked for at every completion, so some write is
// always in flight. Commits still complete, each waiting only for the writes made before
// its first flush.
TEST(ExeArchive, CommitsCompleteUnderASteadyWriter) {
    Store s;
    s.Create();
    const std::string data = ArchiveBytes(300, 7);
    for (u32 i = 0; i < 10000; i++) {
        u32 record = 0;
        ASSERT_NE(0u, ExeArchiveWriteStream(s.sim.archive, 1 + i % 64, 0, &record, data.data(), 300, 0));
        ASSERT_TRUE(s.sim.Step());
    }
    ar::Archive a;
    std::string why;
    ASSERT_TRUE(ar::Read(s.sim.durable, &a, &why)) << why;
    EXPECT_GT(a.generation, 20u) << "commits held back by later writes";
    s.sim.Pump();
    EXPECT_EQ(64u, ReadModel(s.sim.data).size());
}

// A commit ends with one more header write after the engine is idle again. The state shows
// it in flight, and closing before it reported is refused rather than leaving its
// completion to reach a freed engine.
TEST(ExeArchive, CloseWaitsForEveryRequestToReport) {
    Store s;
    s.Create();
    s.Put(1, 0, "data");
    ASSERT_NO_FATAL_FAILURE(StepUntil(s.sim, [](const ExeArchiveState& st) {
        return st.phase == 0 && !st.dirty && !(st.headerFlags & ARCHIVE_FLAG_CHANGED);
    }));
    ExeArchiveState st;
    ExeArchiveGetState(s.sim.archive, &st);
    ASSERT_EQ(1u, s.sim.queue.size());
    EXPECT_EQ(1u, st.outstanding);
    EXPECT_ED_ASSERT_IN(ExeArchiveClose(s.sim.archive, nullptr), "ExeArchive");
    s.sim.Pump();
    ExeArchiveGetState(s.sim.archive, &st);
    EXPECT_EQ(0u, st.outstanding);
}

// ---- interrupted and failing commits ----

namespace {

// A committed base archive and a batch of changes with the states it may leave.
struct Scenario {
    std::string base;
    std::vector<Model> allowed;
    std::function<void(Store&)> batch;
};

Scenario MakeScenario(bool batched) {
    Scenario sc;
    Store s;
    s.Create();
    for (u32 id = 1; id <= 5; id++) s.Put(id, 0, ArchiveBytes(300 * id, id));
    s.Put(2, 1, ArchiveBytes(50, 9));
    s.sim.Pump();
    sc.base = s.sim.data;
    Model m0 = s.model;
    sc.allowed.push_back(m0);
    if (batched) {
        // One commit for all changes.
        sc.batch = [](Store& t) {
            ExeArchiveSetAutoFlush(t.sim.archive, 0);
            t.Put(2, 0, ArchiveBytes(5000, 20));
            t.Put(6, 4, ArchiveBytes(700, 21));
            t.Delete(3);
            t.Link(7, 1);
            t.Put(1, 1, "");
            ExeArchiveSetAutoFlush(t.sim.archive, 1);
        };
    } else {
        // Changes that commit one by one, some made while a commit runs.
        sc.batch = [](Store& t) {
            t.Put(2, 0, ArchiveBytes(5000, 20));
            t.Put(6, 4, ArchiveBytes(700, 21));
            t.sim.Pump();
            t.Delete(3);
            t.Link(7, 1);
        };
    }
    return sc;
}

// Runs the scenario's batch from its base with the sim's points set; returns the store's
// states (through the batch) as allowed results.
std::vector<Model> RunBatch(const Scenario& sc, Store& t) {
    t.sim.data = sc.base;
    t.sim.durable = sc.base;
    EXPECT_TRUE(t.sim.Open(true));
    t.model = ReadModel(sc.base);
    t.history = {t.model};
    sc.batch(t);
    t.sim.Pump();
    return t.history;
}

}  // namespace

TEST(ExeArchive, CrashAtEveryWriteAndFlushLeavesACommittedState) {
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "one commit" : "several commits");
        Scenario sc = MakeScenario(batched);
        int total;
        {
            Store full;
            RunBatch(sc, full);
            total = full.sim.points;
            EXPECT_EQ(full.model, ReadModel(full.sim.data));
        }
        ASSERT_GT(total, 6);
        for (int k = 0; k <= total; k++) {
            SCOPED_TRACE("crash before point " + std::to_string(k));
            Store t;
            t.sim.stopAt = k;
            std::vector<Model> states = RunBatch(sc, t);
            // States that a completed commit made: the batch commits everything at once,
            // so only the base and the end qualify there.
            std::vector<Model> allowed = batched ? std::vector<Model>{states.front(), states.back()} : states;
            for (const std::string& image : t.sim.CrashImages()) {
                ar::Archive a;
                std::string why;
                ASSERT_TRUE(ar::Read(image, &a, &why)) << why;
                ASSERT_TRUE(InHistory(a.files, allowed));
                // The engine opens it to the same content, writable, and leaves a valid file.
                Store r;
                r.sim.data = image;
                r.sim.durable = image;
                ASSERT_TRUE(r.sim.Open(true));
                EXPECT_TRUE(r.sim.progress.empty()) << "no repair needed";
                ASSERT_EQ(a.files, ReadModel(r.sim.data));
            }
        }
    }
}

TEST(ExeArchive, FailedWriteOrFlushNeverPublishesUnwrittenData) {
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "one commit" : "several commits");
        Scenario sc = MakeScenario(batched);
        int total;
        {
            Store full;
            RunBatch(sc, full);
            total = full.sim.points;
        }
        for (int k = 0; k < total; k++) {
            SCOPED_TRACE("failure at point " + std::to_string(k));
            Store t;
            t.sim.failAt = k;
            t.mayRefuse = true;
            std::vector<Model> states = RunBatch(sc, t);
            if (t.sim.failSkipped) continue;  // a marker has no result to fail
            ExeArchiveState st;
            ExeArchiveGetState(t.sim.archive, &st);
            EXPECT_EQ(1u, st.failed);
            EXPECT_EQ(0u, st.phase);
            // Later changes are refused, and keep being refused; nothing reaches the file.
            std::string before = t.sim.data;
            const std::string later = ArchiveBytes(100, 40);
            for (int again = 0; again < 2; again++) {
                u32 record = 0;
                EXPECT_EQ(0u, ExeArchiveWriteStream(t.sim.archive, 40, 0, &record, later.data(), 100, 0));
                EXPECT_EQ(0u, ExeArchiveDeleteFile(t.sim.archive, 1));
                EXPECT_EQ(0u, ExeArchiveLinkFile(t.sim.archive, 41, 1));
                EXPECT_EQ(0u, ExeArchiveFindStream(t.sim.archive, 40, 0, &record));
                EXPECT_TRUE(t.sim.queue.empty());
            }
            EXPECT_EQ(before, t.sim.data);
            std::vector<Model> allowed = batched ? std::vector<Model>{states.front(), states.back()} : states;
            for (const std::string& image : t.sim.CrashImages()) {
                ar::Archive a;
                std::string why;
                ASSERT_TRUE(ar::Read(image, &a, &why)) << why;
                ASSERT_TRUE(InHistory(a.files, allowed));
            }
            // Reopened, the archive takes changes again.
            t.sim.Close();
            ASSERT_TRUE(t.sim.Open(true));
            u32 record = 0;
            EXPECT_NE(0u, ExeArchiveWriteStream(t.sim.archive, 40, 0, &record, later.data(), 100, 0));
            t.sim.Pump();
            EXPECT_EQ(later, ReadModel(t.sim.data)[40][0].stored);
        }
    }
}

// ---- damaged archives ----

TEST(ExeArchive, DamagedArchivesOpenToAnIntactStateOrFailCleanly) {
    Store s;
    s.Create();
    for (u32 id = 1; id <= 6; id++) {
        s.Put(id, 0, ArchiveBytes(700 + id, id));
        s.sim.Pump();
    }
    s.Link(10, 2);
    s.sim.Pump();
    const std::string good = s.sim.data;
    const Model latest = s.model;
    const std::vector<Model> history = s.history;

    struct Case {
        const char* name;
        std::function<void(std::string*)> damage;
        int readOnlyOpens;      // a read-only open succeeds (1), fails (0), either (-1)
        bool keepsLatest;       // a writable open keeps the latest state exactly
    };
    const Case cases[] = {
        {"header CRC", [](std::string* b) { (*b)[12] ^= 1; }, false, true},
        {"header magic", [](std::string* b) { (*b)[0] = 0; }, false, true},
        {"header bytes 48 from a later version",
         [](std::string* b) {
             SetLe32(b, 4, 48);
             SetLe32(b, 12, ar::Crc32(b->data(), 12));
         },
         true, true},
        {"MFT bytes 0", [](std::string* b) { SetLe32(b, 24, 0); }, true, true},
        {"MFT past the end", [](std::string* b) { SetLe64(b, 16, 1ull << 40); }, true, true},
        {"MFT CRC", [](std::string* b) { (*b)[Le64(*b, 16) + 4 * 24 + 3] ^= 0x40; }, true, false},
        {"chain loops on itself",
         [](std::string* b) {
             PatchMft(b, [](std::string* x, u64 mft) { SetLe32(x, mft + 24 * 16 + 16, 16); });
         },
         true, false},
        {"chain leaves the stream records",
         [](std::string* b) {
             PatchMft(b, [](std::string* x, u64 mft) { SetLe32(x, mft + 24 * 16 + 16, 3); });
         },
         true, false},
        {"overlapping blocks",
         [](std::string* b) {
             PatchMft(b, [](std::string* x, u64 mft) { SetLe64(x, mft + 24 * 17, Le64(*x, mft + 24 * 16)); });
         },
         true, false},
        {"directory CRC", [](std::string* b) { PatchMft(b, [](std::string* x, u64 mft) { (*x)[mft + 48 + 20] ^= 1; }); },
         true, false},
        {"truncated", [](std::string* b) { b->resize(b->size() / 2); }, -1, false},
        {"stream bytes with the repair flag",
         [](std::string* b) {
             (*b)[Le64(*b, Le64(*b, 16) + 24 * 16)] ^= 1;
             (*b)[28] |= 2;
         },
         true, false},
        {"garbage", [](std::string* b) { *b = std::string(100, 'z'); }, false, false},
        {"shorter than a header", [](std::string* b) { b->resize(20); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = good;
        c.damage(&image);
        {
            ArchiveSim ro;
            ro.data = image;
            bool opened = ro.Open(false, false);
            if (c.readOnlyOpens >= 0) {
                EXPECT_EQ(c.readOnlyOpens == 1, opened);
            }
            EXPECT_EQ(image, ro.data) << "a read-only open writes nothing";
            ro.Close();
        }
        ArchiveSim rw;
        rw.data = image;
        ASSERT_TRUE(rw.Open(true));
        rw.Close();
        ar::Archive a;
        std::string why;
        ASSERT_TRUE(ar::Read(rw.data, &a, &why)) << why;
        EXPECT_EQ(0u, a.flags & 3) << "the repair flag is cleared on disk";
        if (c.keepsLatest) {
            EXPECT_EQ(latest, a.files);
        } else {
            // Every file left is one of a committed state (chains with bad streams drop out).
            bool fits = false;
            for (const Model& h : history) {
                bool all = true;
                for (auto& [id, f] : a.files) all = all && h.count(id) && h.at(id) == f;
                fits = fits || all;
            }
            EXPECT_TRUE(fits);
        }
        // Reopening the repaired file needs no further repair.
        ArchiveSim again;
        again.data = rw.data;
        ASSERT_TRUE(again.Open(false, false));
        EXPECT_TRUE(again.progress.empty());
        again.Close();
    }
}

TEST(ExeArchive, RepairDropsOnlyTheCorruptFileAndReportsProgress) {
    Store s;
    s.Create();
    s.Put(1, 0, ArchiveBytes((3u << 20) - 8192, 1));  // a file of just under 3 MiB
    s.Put(2, 0, ArchiveBytes(100, 2));
    s.Put(2, 1, ArchiveBytes(100, 3));
    s.Link(12, 2);
    s.Put(3, 0, ArchiveBytes(100, 4));
    s.sim.Pump();
    std::string good = s.sim.data;
    ASSERT_GT(good.size(), 2u << 20);
    ASSERT_LE(good.size(), 3u << 20);

    // A corrupt stream of file 2 and the repair flag: files 2 and 12 go, the rest stays.
    std::string image = good;
    ar::Archive a;
    ASSERT_TRUE(ar::Read(image, &a, nullptr));
    u32 head2 = a.headOf[2];
    u64 mft = Le64(image, 16);
    image[Le64(image, mft + 24ull * head2)] ^= 0x55;
    image[28] |= 2;
    ArchiveSim rw;
    rw.data = image;
    ASSERT_TRUE(rw.Open(true));
    ASSERT_FALSE(rw.progress.empty());
    EXPECT_EQ((std::pair<u32, u32>{0, 10}), rw.progress.front()) << "no scan: 0 + 10 steps";
    EXPECT_EQ((std::pair<u32, u32>{10, 10}), rw.progress.back());
    rw.Close();
    Model expect = s.model;
    expect.erase(2);
    expect.erase(12);
    ar::Archive r;
    std::string why;
    ASSERT_TRUE(ar::Read(rw.data, &r, &why)) << why;
    EXPECT_EQ(expect, r.files);
    EXPECT_EQ(0u, r.flags);

    // A damaged MFT: the scan reads 3 MiB pieces first, 3 + 10 steps in all.
    image = good;
    image[mft + 16 * 24 + 8] ^= 1;
    ArchiveSim scan;
    scan.data = image;
    ASSERT_TRUE(scan.Open(true));
    ASSERT_FALSE(scan.progress.empty());
    EXPECT_EQ((std::pair<u32, u32>{0, 13}), scan.progress.front());
    EXPECT_EQ((std::pair<u32, u32>{13, 13}), scan.progress.back());
    for (size_t i = 1; i < scan.progress.size(); i++) EXPECT_LE(scan.progress[i - 1].first, scan.progress[i].first);
    scan.Close();
}

TEST(ExeArchive, ReadOnlyArchiveRefusesChanges) {
    ArchiveSim sim;
    ASSERT_TRUE(sim.Open(true));
    sim.Close();
    std::string before = sim.data;
    ASSERT_TRUE(sim.Open(false, false));
    u32 record = 0;
    EXPECT_EQ(0u, ExeArchiveWriteStream(sim.archive, 1, 0, &record, "abc", 3, 0));
    EXPECT_EQ(0u, ExeArchiveFindStream(sim.archive, 1, 0, &record));
    ExeArchiveSetAutoFlush(sim.archive, 1);
    EXPECT_TRUE(sim.queue.empty());
    EXPECT_EQ(before, sim.data);
    sim.Close();
}

TEST(ExeArchive, RequestedRepairIsStoredInTheHeader) {
    Store s;
    s.Create();
    s.Put(1, 0, "data");
    s.sim.Pump();
    ExeArchiveRequestRepair(s.sim.archive);
    s.sim.Pump();
    EXPECT_EQ(2u, Le32(s.sim.data, 28) & 2);
    s.sim.Close();
    ASSERT_TRUE(s.sim.Open(true));
    EXPECT_FALSE(s.sim.progress.empty()) << "the full check ran";
    EXPECT_EQ(0u, Le32(s.sim.data, 28));
    EXPECT_EQ(s.model, ReadModel(s.sim.data));
}

TEST(ExeArchive, GenerationWrapsToOne) {
    // A table with generation 0xFFFFFFFF commits as generation 1, which counts as newer.
    Store s;
    s.Create();
    s.Put(1, 0, "a");
    s.sim.Pump();
    std::string image = s.sim.data;
    PatchMft(&image, [](std::string* x, u64 mft) { SetLe32(x, mft + 4, 0xFFFFFFFFu); });
    ArchiveSim sim;
    sim.data = image;
    ASSERT_TRUE(sim.Open(true));
    u32 r = 0;
    const char* data = "b";
    ExeArchiveWriteStream(sim.archive, 1, 0, &r, data, 1, 0);
    sim.Pump();
    ar::Archive a;
    ASSERT_TRUE(ar::Read(sim.data, &a, nullptr));
    EXPECT_EQ(1u, a.generation);
    // Without the header, the scan prefers generation 1 over 0xFFFFFFFF.
    std::string noHeader = sim.data;
    SetLe32(&noHeader, 24, 0);
    ar::Archive newest;
    ASSERT_TRUE(ar::ReadNewest(noHeader, 512, &newest, nullptr));
    EXPECT_EQ(1u, newest.generation);
    ArchiveSim scan;
    scan.data = noHeader;
    ASSERT_TRUE(scan.Open(false, false));
    ExeArchiveState st;
    ExeArchiveGetState(scan.archive, &st);
    EXPECT_EQ(1u, st.generation);
    scan.Close();
    sim.Close();
}

// Archives written from the format by the test itself, with other block sizes: the engine
// reads every stream, links share a file, and its changes keep the archive's block size.
TEST(ExeArchive, ReadsAndExtendsArchivesOfAnyBlockSize) {
    for (u32 B : {1u, 64u, 512u, 4096u, 65536u}) {
        SCOPED_TRACE("block size " + std::to_string(B));
        ar::Stream big, small, packed, empty;
        big.stored = ArchiveBytes(3000, B);
        small.stored = "x";
        packed.stored = ArchiveBytes(40, 7) + std::string("\x08\x00\x01\x80\x64\x00\x00\x00", 8);
        packed.trailer = 8;
        std::vector<ar::FileSpec> files = {
            {{5, 77}, {{0, big}, {9, small}, {3, empty}}},
            {{6}, {{1, packed}}},
        };
        std::string image = ar::Build(B, files, 41);
        ar::Archive check;
        std::string why;
        ASSERT_TRUE(ar::Read(image, &check, &why)) << why;

        ArchiveSim sim;
        sim.data = image;
        ASSERT_TRUE(sim.Open(false, false));
        EXPECT_TRUE(sim.progress.empty());
        for (auto& [id, file] : check.files)
            for (auto& [stream, data] : file) {
                u32 record = 0, size = 0, trailer = 0, crc = 0;
                ASSERT_EQ(1u, ExeArchiveGetStreamInfo(sim.archive, id, stream, &record, &size, &trailer));
                std::string got(size, '\0');
                ExeArchiveReadStream(sim.archive, record, size ? &got[0] : nullptr, &crc);
                EXPECT_EQ(data.stored, got);
                EXPECT_EQ(data.trailer, trailer);
            }
        u32 lo = 0, hi = 0;
        EXPECT_EQ(1u, ExeArchiveGetIdRange(sim.archive, 77, &lo, &hi));
        EXPECT_EQ(5u, lo);
        EXPECT_EQ(77u, hi);
        sim.Close();

        ASSERT_TRUE(sim.Open(true));
        const std::string more = ArchiveBytes(5000, 9);
        u32 record;
        ExeArchiveSetAutoFlush(sim.archive, 0);
        ExeArchiveWriteStream(sim.archive, 6, 2, &record, more.data(), (u32)more.size(), 0);
        ExeArchiveDeleteFile(sim.archive, 5);
        ExeArchiveSetAutoFlush(sim.archive, 1);
        sim.Pump();
        ExeArchiveState st;
        ExeArchiveGetState(sim.archive, &st);
        EXPECT_EQ(B, st.blockSize);
        EXPECT_EQ(42u, st.generation);
        sim.Close();
        ar::Archive after;
        ASSERT_TRUE(ar::Read(sim.data, &after, &why)) << why;
        EXPECT_EQ(B, after.blockSize);
        Model expect = check.files;
        expect.erase(5);
        ar::Stream added;
        added.stored = more;
        expect[6][2] = added;
        EXPECT_EQ(expect, after.files);
    }
}
