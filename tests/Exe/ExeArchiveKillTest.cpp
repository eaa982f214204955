// Crash safety on a real file through the file back end. A batch of changes runs once with
// the file's content captured before every write, so each state a crash could leave behind
// (the content when the process ends before that write) is checked; a few of those points
// are also reached by ending a child process for real. Failing writes are tried one at a
// time: the archive stops, later changes are refused, and the file keeps a committed state.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveReader.h"
#include "ArchiveSim.h"
#include "Exe/Exe.h"
#include "Exe/ExeArchive.h"
#include "Exe/W9xWorker.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestProcess.h"

namespace ar = archive_reader;
typedef std::map<u32, ar::File> Model;

namespace {

std::string KillBytes(u32 n, u32 seed) {
    std::string s(n, '\0');
    u32 x = seed * 2654435761u + 7;
    for (u32 i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// The batch: one commit for several changes, then two more commits.
std::vector<std::string> g_data = {KillBytes(5000, 20), KillBytes(700, 21), KillBytes(64, 22)};
void KillRunBatch(ExeArchive* a, const std::function<void()>& pump) {
    u32 r;
    ExeArchiveSetAutoFlush(a, 0);
    ExeArchiveWriteStream(a, 2, 0, &r, g_data[0].data(), (u32)g_data[0].size(), 0);
    ExeArchiveWriteStream(a, 6, 4, &r, g_data[1].data(), (u32)g_data[1].size(), 0);
    ExeArchiveDeleteFile(a, 3);
    ExeArchiveLinkFile(a, 7, 1);
    ExeArchiveSetAutoFlush(a, 1);
    pump();
    ExeArchiveWriteStream(a, 8, 0, &r, g_data[2].data(), (u32)g_data[2].size(), 0);
    pump();
    ExeArchiveDeleteFile(a, 1);
    pump();
}

std::string BaseImage() {
    ArchiveSim sim;
    sim.Open(true);
    std::vector<std::string> keep;
    for (u32 id = 1; id <= 4; id++) keep.push_back(KillBytes(900 * id, id));
    u32 r;
    for (u32 id = 1; id <= 4; id++)
        ExeArchiveWriteStream(sim.archive, id, 0, &r, keep[id - 1].data(), (u32)keep[id - 1].size(), 0);
    sim.Pump();
    sim.Close();
    return sim.data;
}

// The states the batch's commits make, from the simulated owner: the base first.
void CommittedStates(const std::string& base, std::vector<Model>* states) {
    ArchiveSim sim;
    sim.data = base;
    ASSERT_TRUE(sim.Open(true));
    ar::Archive a;
    ASSERT_TRUE(ar::Read(sim.data, &a, nullptr));
    states->push_back(a.files);
    KillRunBatch(sim.archive, [&] {
        sim.Pump();
        ar::Archive s;
        ASSERT_TRUE(ar::Read(sim.data, &s, nullptr));
        states->push_back(s.files);
    });
    sim.Close();
}

// Which committed state the image holds; states.size() when it holds none.
size_t StateOf(const std::string& image, const std::vector<Model>& states, std::string* why) {
    ar::Archive a;
    if (!ar::Read(image, &a, why)) return states.size();
    for (size_t i = 0; i < states.size(); i++)
        if (states[i] == a.files) return i;
    *why = "a mix of states";
    return states.size();
}

// Whether the engine opens the image writable without a repair.
bool OpensWithoutRepair(const std::string& image) {
    ArchiveSim sim;
    sim.data = image;
    bool ok = sim.Open(true) && sim.progress.empty();
    sim.Close();
    return ok;
}

// ---- an owner of the engine over the file back end ----

struct Owner {
    std::mutex lock;
    std::condition_variable changed;
    ExeArchive* archive = nullptr;
    ExeFile* file = nullptr;
};
Owner* g_owner;

u32 KillNotify(ExeFile*, u32 kind, ExeFileRequestInfo* info, uintptr_t*) {
    u32 result = 0;
    u64 offset = 0;
    if (kind == EXE_FILE_FLUSH) {
        result = info->offsetLow;
    } else if (kind == EXE_FILE_WRITE) {
        result = info->result;
        offset = (u64)info->offsetHigh << 32 | info->offsetLow;
        free(info->buffer);
    }
    std::lock_guard<std::mutex> hold(g_owner->lock);
    ExeArchiveOnIoComplete(g_owner->archive, kind, result, offset);
    g_owner->changed.notify_all();
    return 0;
}

void CbFlush(uintptr_t) { ExeFileFlush(g_owner->file, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0); }
void CbMarker(uintptr_t) { ExeFileMarker(g_owner->file, 1, 0); }
void CbRead(uintptr_t, void* buffer, u64 offset, u32 bytes) {
    ExeFileRead(g_owner->file, buffer, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
}
void CbWrite(uintptr_t, const void* data, u64 offset, u32 bytes) {
    void* copy = malloc(bytes);
    memcpy(copy, data, bytes);
    ExeFileWrite(g_owner->file, copy, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_NOTIFY, 0);
}
void CbWriteNow(uintptr_t, const void* data, u64 offset, u32 bytes) {
    ExeFileWrite(g_owner->file, (void*)data, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
}

// Waits until everything asked of the back end has reported and the archive has nothing
// left to commit (or has stopped after a failure).
void WaitIdle(std::unique_lock<std::mutex>& hold) {
    g_owner->changed.wait(hold, [] {
        ExeArchiveState st;
        ExeArchiveGetState(g_owner->archive, &st);
        return st.outstanding == 0 && st.phase == 0 && (st.failed || (!st.dirty && !(st.headerFlags & 1)));
    });
}

// Opens the archive at path over the back end, runs the batch and closes it again. after
// runs, under the owner's lock, once everything has reported.
void RunOnFile(const std::string& path, const std::function<void(ExeArchive*)>& after) {
    Owner owner;
    g_owner = &owner;
    u32 error = 0;
    u64 size = 0;
    owner.file = ExeFileOpen(TestClientPath(path).c_str(), KillNotify, &error, EXE_FILE_OPEN_WRITE, 0, 0, &size, nullptr);
    ASSERT_NE(nullptr, owner.file) << error;
    ExeArchiveCallbacks cb = {CbFlush, CbRead, CbRead, CbMarker, CbWrite, CbWriteNow};
    std::unique_lock<std::mutex> hold(owner.lock);
    ASSERT_TRUE(ExeArchiveOpen(1, &cb, size, nullptr, 0, &owner.archive));
    WaitIdle(hold);
    KillRunBatch(owner.archive, [&] { WaitIdle(hold); });
    WaitIdle(hold);
    after(owner.archive);
    ExeArchiveClose(owner.archive, nullptr);
    owner.archive = nullptr;
    hold.unlock();
    ExeFileClose(owner.file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    g_owner = nullptr;
}

// Write hooks of the back end (they run on a worker, with the file's requests held).
std::vector<std::string> g_images;
ssize_t CapturingWrite(int fd, const void* data, size_t bytes, off_t offset) {
    struct stat st;
    std::string image;
    if (fstat(fd, &st) == 0) {
        image.resize((size_t)st.st_size);
        if (pread(fd, &image[0], image.size(), 0) != (ssize_t)image.size()) image = "<unreadable>";
    }
    g_images.push_back(image);
    return pwrite(fd, data, bytes, offset);
}

int g_failAt = -1;
int g_killWrites = 0;
ssize_t KillFailingWrite(int fd, const void* data, size_t bytes, off_t offset) {
    if (g_killWrites++ == g_failAt) {
        errno = EIO;
        return -1;
    }
    return pwrite(fd, data, bytes, offset);
}

// ---- ending a child process at a write ----

ssize_t KillingWrite(int fd, const void* data, size_t bytes, off_t offset) {
    if (g_killWrites++ == g_failAt) _exit(0);
    return pwrite(fd, data, bytes, offset);
}

// Runs the child on the file (already holding the base) until its write k; returns the
// child's exit code: 0 killed, 3 the batch finished first.
int KillRunChild(const std::string& path, int k) {
    return TestRunSelf({"--gtest_filter=ExeArchiveKillChild.*"},
                       {"DM_ARCHIVE_KILL_AT=" + std::to_string(k), "DM_ARCHIVE_KILL_PATH=" + path});
}

}  // namespace

// The child's side: runs only when the parent sets the variables.
TEST(ExeArchiveKillChild, RunBatchUntilKilled) {
    const char* path = getenv("DM_ARCHIVE_KILL_PATH");
    const char* at = getenv("DM_ARCHIVE_KILL_AT");
    if (!path || !at) GTEST_SKIP() << "run by ExeArchiveKill";
    g_failAt = atoi(at);
    g_killWrites = 0;
    W9xFileSetWriteProc(KillingWrite);
    RunOnFile(path, [](ExeArchive*) {});
    _exit(3);  // the batch finished before the kill point
}

TEST(ExeArchiveKill, EveryPointLeavesACommittedState) {
    const std::string base = BaseImage();
    std::vector<Model> states;
    ASSERT_NO_FATAL_FAILURE(CommittedStates(base, &states));
    ASSERT_EQ(4u, states.size());
    std::string path = std::string(TestDataRoot()) + "/kill.dat";

    // The content before every write, and at the end.
    TestWriteFile(path, base);
    g_images.clear();
    W9xFileSetWriteProc(CapturingWrite);
    RunOnFile(path, [](ExeArchive*) {});
    W9xFileSetWriteProc(nullptr);
    std::vector<std::string> images = g_images;
    images.push_back(TestReadFile(path));
    ASSERT_GT(images.size(), 12u) << "writes of three commits";
    std::vector<bool> seen(states.size());
    for (size_t k = 0; k < images.size(); k++) {
        SCOPED_TRACE("ended before write " + std::to_string(k));
        std::string why;
        size_t which = StateOf(images[k], states, &why);
        ASSERT_LT(which, states.size()) << why;
        seen[which] = true;
        EXPECT_TRUE(OpensWithoutRepair(images[k]));
    }
    std::string why;
    EXPECT_EQ(states.size() - 1, StateOf(images.back(), states, &why)) << "the batch ends in its last state";
    for (size_t i = 0; i < seen.size(); i++) EXPECT_TRUE(seen[i]) << "state " << i << " never seen";

    // A process that really ends there leaves the same: the first write, one in the middle
    // and the last.
    for (size_t k : {(size_t)0, (images.size() - 1) / 2, images.size() - 2}) {
        SCOPED_TRACE("child ended at write " + std::to_string(k));
        TestWriteFile(path, base);
        ASSERT_EQ(0, KillRunChild(path, (int)k));
        EXPECT_EQ(images[k], TestReadFile(path));
    }
}

TEST(ExeArchiveKill, FailingWritesNeverPublishUnwrittenData) {
    const std::string base = BaseImage();
    std::vector<Model> states;
    ASSERT_NO_FATAL_FAILURE(CommittedStates(base, &states));
    std::string path = std::string(TestDataRoot()) + "/fail.dat";
    W9xFileSetWriteProc(KillFailingWrite);
    int k = 0;
    for (; k < 200; k++) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        TestWriteFile(path, base);
        g_failAt = k;
        g_killWrites = 0;
        bool failed = false, refused = false;
        RunOnFile(path, [&](ExeArchive* a) {
            ExeArchiveState st;
            ExeArchiveGetState(a, &st);
            failed = st.failed != 0;
            if (!failed) return;
            u32 r;
            refused = !ExeArchiveWriteStream(a, 9, 0, &r, g_data[2].data(), (u32)g_data[2].size(), 0) &&
                      !ExeArchiveDeleteFile(a, 2) && !ExeArchiveLinkFile(a, 10, 2);
        });
        if (g_killWrites <= k) break;  // the batch has fewer writes
        EXPECT_TRUE(failed) << "the failure went unnoticed";
        EXPECT_TRUE(refused) << "later changes were accepted";
        std::string image = TestReadFile(path);
        std::string why;
        ASSERT_LT(StateOf(image, states, &why), states.size()) << why;
        EXPECT_TRUE(OpensWithoutRepair(image));
    }
    W9xFileSetWriteProc(nullptr);
    g_failAt = -1;
    EXPECT_GT(k, 10);
}
