// Crash safety on a real file: a child process runs a batch of changes through the file back
// end and ends abruptly at one write or flush; the parent then reads what is on disk. Every
// point of the batch is tried.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveReader.h"
#include "ArchiveSim.h"
#include "Exe/Exe.h"
#include "Exe/ExeArchive.h"
#include "Exe/W9xWorker.h"
#include "Host/Registry/HostPath.h"
#include "Support/TestEnv.h"

extern char** environ;

namespace ar = archive_reader;

namespace {

std::string Bytes(u32 n, u32 seed) {
    std::string s(n, '\0');
    u32 x = seed * 2654435761u + 7;
    for (u32 i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// The batch: one commit for several changes, then two more commits.
std::vector<std::string> g_data = {Bytes(5000, 20), Bytes(700, 21), Bytes(64, 22)};
void RunBatch(ExeArchive* a, const std::function<void()>& pump) {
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
    for (u32 id = 1; id <= 4; id++) keep.push_back(Bytes(900 * id, id));
    u32 r;
    for (u32 id = 1; id <= 4; id++)
        ExeArchiveWriteStream(sim.archive, id, 0, &r, keep[id - 1].data(), (u32)keep[id - 1].size(), 0);
    sim.Pump();
    sim.Close();
    return sim.data;
}

// ---- the child's owner over the file back end ----

std::mutex g_lock;
ExeArchive* g_archive;
ExeFile* g_file;
std::atomic<int> g_points{0};
int g_killAt = -1;
int g_failAt = -1;
std::atomic<int> g_writes{0};
std::atomic<bool> g_failed{false};
// Queued requests whose completion has not reached the archive yet (under g_lock).
int g_inFlight;

void Point() {
    if (g_points++ == g_killAt) _exit(0);
}

ssize_t KillingWrite(int fd, const void* data, size_t bytes, off_t offset) {
    Point();
    if (g_writes++ == g_failAt) {
        g_failed = true;
        errno = EIO;
        return -1;
    }
    return pwrite(fd, data, bytes, offset);
}

u32 Notify(ExeFile*, u32 kind, ExeFileRequestInfo* info, uintptr_t*) {
    u32 result = 0;
    u64 offset = 0;
    if (kind == EXE_FILE_FLUSH) {
        Point();
        result = info->offsetLow;
    } else if (kind == EXE_FILE_WRITE) {
        result = info->result;
        offset = (u64)info->offsetHigh << 32 | info->offsetLow;
        free(info->buffer);
    }
    std::lock_guard<std::mutex> lock(g_lock);
    ExeArchiveOnIoComplete(g_archive, kind, result, offset);
    g_inFlight--;
    return 0;
}

void CbFlush(uintptr_t) {
    g_inFlight++;
    ExeFileFlush(g_file, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
}
void CbMarker(uintptr_t) {
    g_inFlight++;
    ExeFileMarker(g_file, 1, 0);
}
void CbRead(uintptr_t, void* buffer, u64 offset, u32 bytes) {
    ExeFileRead(g_file, buffer, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
}
void CbWrite(uintptr_t, const void* data, u64 offset, u32 bytes) {
    void* copy = malloc(bytes);
    memcpy(copy, data, bytes);
    g_inFlight++;
    ExeFileWrite(g_file, copy, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_NOTIFY, 0);
}
void CbWriteNow(uintptr_t, const void* data, u64 offset, u32 bytes) {
    ExeFileWrite(g_file, (void*)data, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
}

void WaitIdle() {
    for (int i = 0; i < 120000; i++) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            ExeArchiveState st;
            ExeArchiveGetState(g_archive, &st);
            // The archive may be idle while a write it queued last (the header's) is still on
            // its way: its completion, a failure perhaps, is part of the outcome.
            if (g_inFlight == 0 && st.phase == 0 && (st.failed || (!st.dirty && !(st.headerFlags & 1)))) return;
        }
        usleep(500);
    }
}

}  // namespace

// The child's side: runs only when the parent sets the variables.
TEST(ExeArchiveKillChild, RunBatchUntilKilled) {
    const char* path = getenv("DM_ARCHIVE_KILL_PATH");
    const char* at = getenv("DM_ARCHIVE_KILL_AT");
    const char* failAt = getenv("DM_ARCHIVE_FAIL_AT");
    if (!path || (!at && !failAt)) GTEST_SKIP() << "run by ExeArchiveKill";
    g_killAt = at ? atoi(at) : -1;
    g_failAt = failAt ? atoi(failAt) : -1;
    wchar wide[1024];
    HostPathFromPosix(path, wide, 1024);
    u32 error = 0;
    u64 size = 0;
    g_file = ExeFileOpen(wide, Notify, &error, EXE_FILE_OPEN_WRITE, 0, 0, &size, nullptr);
    if (!g_file) _exit(4);
    W9xFileSetWriteProc(KillingWrite);
    ExeArchiveCallbacks cb = {CbFlush, CbRead, CbRead, CbMarker, CbWrite, CbWriteNow};
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!ExeArchiveOpen(1, &cb, size, nullptr, 0, &g_archive)) _exit(5);
    }
    WaitIdle();
    {
        std::unique_lock<std::mutex> lock(g_lock);
        RunBatch(g_archive, [&] {
            lock.unlock();
            WaitIdle();
            lock.lock();
        });
    }
    WaitIdle();
    if (g_failAt >= 0) {
        std::lock_guard<std::mutex> lock(g_lock);
        ExeArchiveState st;
        ExeArchiveGetState(g_archive, &st);
        if (!g_failed) _exit(6);           // fewer writes than the fail point
        if (!st.failed) _exit(7);          // the failure went unnoticed
    }
    _exit(3);  // the batch finished before the kill point
}

// Runs the child on a fresh copy of the base with one variable set; returns its exit code
// and the file it left.
int RunChild(const std::string& path, const std::string& base, const std::string& variable, std::string* image) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(base.data(), 1, base.size(), f);
    fclose(f);
    std::string pathText = "DM_ARCHIVE_KILL_PATH=" + path;
    std::vector<char*> envp;
    for (char** e = environ; *e; e++) envp.push_back(*e);
    envp.push_back((char*)variable.c_str());
    envp.push_back((char*)pathText.c_str());
    envp.push_back(nullptr);
    const char* argv[] = {"test_Exe", "--gtest_filter=ExeArchiveKillChild.*", nullptr};
    pid_t pid;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, (char* const*)argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    image->clear();
    f = fopen(path.c_str(), "rb");
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) image->append(buf, n);
    fclose(f);
    return WEXITSTATUS(status);
}

// The states the batch's commits make, from the simulated owner: the base first.
static void CommittedStates(const std::string& base, std::vector<std::map<u32, ar::File>>* states) {
    ArchiveSim sim;
    sim.data = base;
    ASSERT_TRUE(sim.Open(true));
    ar::Archive a;
    ASSERT_TRUE(ar::Read(sim.data, &a, nullptr));
    states->push_back(a.files);
    RunBatch(sim.archive, [&] {
        sim.Pump();
        ar::Archive s;
        ASSERT_TRUE(ar::Read(sim.data, &s, nullptr));
        states->push_back(s.files);
    });
    sim.Close();
}

TEST(ExeArchiveKill, FailingWritesNeverPublishUnwrittenData) {
    const std::string base = BaseImage();
    std::vector<std::map<u32, ar::File>> states;
    ASSERT_NO_FATAL_FAILURE(CommittedStates(base, &states));
    std::string path = std::string(TestDataRoot()) + "/fail.dat";
    int k = 0;
    for (; k < 200; k++) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        std::string image;
        int code = RunChild(path, base, "DM_ARCHIVE_FAIL_AT=" + std::to_string(k), &image);
        if (code == 6) break;
        ASSERT_EQ(3, code) << "7: the failure went unnoticed";
        ar::Archive a;
        std::string why;
        ASSERT_TRUE(ar::Read(image, &a, &why)) << why;
        bool known = false;
        for (auto& st : states) known = known || st == a.files;
        ASSERT_TRUE(known) << "a mix of states";
    }
    EXPECT_GT(k, 10);
}

TEST(ExeArchiveKill, EveryPointLeavesACommittedState) {
    const std::string base = BaseImage();
    std::vector<std::map<u32, ar::File>> states;
    ASSERT_NO_FATAL_FAILURE(CommittedStates(base, &states));
    ASSERT_EQ(4u, states.size());
    std::string path = std::string(TestDataRoot()) + "/kill.dat";
    std::vector<bool> seen(states.size());
    int finished = 0;
    int points = 0;
    for (int k = 0; k < 200 && !finished; k++) {
        points = k;
        SCOPED_TRACE("killed at point " + std::to_string(k));
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(base.data(), 1, base.size(), f);
        fclose(f);
        std::string atText = "DM_ARCHIVE_KILL_AT=" + std::to_string(k);
        std::string pathText = "DM_ARCHIVE_KILL_PATH=" + path;
        std::vector<char*> envp;
        for (char** e = environ; *e; e++) envp.push_back(*e);
        envp.push_back((char*)atText.c_str());
        envp.push_back((char*)pathText.c_str());
        envp.push_back(nullptr);
        const char* argv[] = {"test_Exe", "--gtest_filter=ExeArchiveKillChild.*", nullptr};
        pid_t pid;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, (char* const*)argv, envp.data());
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(0, rc);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 3) << "child exit " << code;
        if (code == 3) finished = 1;
        std::string image;
        f = fopen(path.c_str(), "rb");
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) image.append(buf, n);
        fclose(f);
        ar::Archive a;
        std::string why;
        ASSERT_TRUE(ar::Read(image, &a, &why)) << why;
        size_t which = states.size();
        for (size_t i = 0; i < states.size(); i++)
            if (states[i] == a.files) which = i;
        ASSERT_LT(which, states.size()) << "a mix of states";
        seen[which] = true;
        if (finished) EXPECT_EQ(states.size() - 1, which);
        // The engine opens what is left without repair.
        ArchiveSim sim;
        sim.data = image;
        ASSERT_TRUE(sim.Open(true));
        EXPECT_TRUE(sim.progress.empty());
        sim.Close();
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(points, 15) << "writes and flushes of three commits";
    for (size_t i = 0; i < seen.size(); i++) EXPECT_TRUE(seen[i]) << "state " << i << " never seen";
}
