// The archive engine on a real file through the file back end: creating 100,000 small files
// and committing; reopening and looking up every id; one 256 MiB stream written, committed
// and read back, beside a plain file given the same CRC, writes and flushes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "BenchHarness.h"
#include "Exe/Exe.h"
#include "Exe/ExeArchive.h"
#include "Host/Path/HostPath.h"

namespace {

const u32 kFiles = BenchSize(100000u, 300u);
const u32 kBig = BenchSize(256u << 20, 1u << 20);

std::string Folder() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp");
}

// An owner of the engine over the back end: immediate reads, queued writes, flushes and
// markers whose completions drive the commit.
struct Owner {
    std::mutex lock;
    std::condition_variable idle;
    ExeFile* file = nullptr;
    ExeArchive* archive = nullptr;
    const void* stable = nullptr;  // data that outlives its write (not copied)

    static Owner* Of(uintptr_t user) { return (Owner*)user; }
    static u32 Notify(ExeFile*, u32 kind, ExeFileRequestInfo* info, uintptr_t* user) {
        Owner* o = (Owner*)*user;
        u32 result = kind == EXE_FILE_FLUSH ? info->offsetLow : kind == EXE_FILE_WRITE ? info->result : 0;
        u64 offset = kind == EXE_FILE_WRITE ? (u64)info->offsetHigh << 32 | info->offsetLow : 0;
        if (kind == EXE_FILE_WRITE && info->user) free(info->buffer);
        std::lock_guard<std::mutex> g(o->lock);
        ExeArchiveOnIoComplete(o->archive, kind, result, offset);
        o->idle.notify_all();
        return 0;
    }
    static void Flush(uintptr_t u) { ExeFileFlush(Of(u)->file, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0); }
    static void Marker(uintptr_t u) { ExeFileMarker(Of(u)->file, 1, 0); }
    static void Read(uintptr_t u, void* buffer, u64 offset, u32 bytes) {
        ExeFileRead(Of(u)->file, buffer, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
    }
    static void Write(uintptr_t u, const void* data, u64 offset, u32 bytes) {
        Owner* o = Of(u);
        void* buffer = (void*)data;
        uintptr_t owned = 0;
        if (data != o->stable) {
            buffer = malloc(bytes);
            memcpy(buffer, data, bytes);
            owned = 1;
        }
        ExeFileWrite(o->file, buffer, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_NOTIFY, owned);
    }
    static void WriteNow(uintptr_t u, const void* data, u64 offset, u32 bytes) {
        ExeFileWrite(Of(u)->file, (void*)data, (u32)offset, (u32)(offset >> 32), bytes, EXE_FILE_IO_IMMEDIATE, 0);
    }

    bool Open(const std::string& posix, bool create) {
        wchar path[1024];
        HostPathFromPosix(posix.c_str(), path, 1024);
        u32 error = 0;
        u64 size = 0;
        file = ExeFileOpen(path, Notify, &error, create ? (u32)EXE_FILE_OPEN_WRITE : 0u, 0, (uintptr_t)this, &size, nullptr);
        if (!file) return false;
        ExeArchiveCallbacks cb = {Flush, Read, Read, Marker, Write, WriteNow};
        ExeArchiveCallbacks ro = {nullptr, Read, Read, nullptr, nullptr, nullptr};
        std::unique_lock<std::mutex> g(lock);
        if (!ExeArchiveOpen(create, create ? &cb : &ro, size, nullptr, (uintptr_t)this, &archive)) return false;
        WaitIdle(g);
        return true;
    }
    // Waits until everything is committed and every request the engine asked for has
    // reported: the last commit ends with a header write that is still on its way.
    void WaitIdle(std::unique_lock<std::mutex>& g) {
        for (;;) {
            ExeArchiveState st;
            ExeArchiveGetState(archive, &st);
            if (st.outstanding == 0 && st.phase == 0 && !st.dirty && !(st.headerFlags & 1)) break;
            idle.wait(g);
        }
    }
    void Close() {
        u64 end = 0;
        {
            std::unique_lock<std::mutex> g(lock);
            WaitIdle(g);
            ExeArchiveClose(archive, &end);
            archive = nullptr;
        }
        ExeFileClose(file, (u32)end, (u32)(end >> 32));
        file = nullptr;
    }
};

std::string SmallFileData(u32 id) {
    std::string s(48 + id % 64, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = (char)(id * 31 + i);
    return s;
}

void CreateSmallFiles(const std::string& path) {
    unlink(path.c_str());
    Owner o;
    o.Open(path, true);
    std::vector<std::string> data(kFiles);
    std::unique_lock<std::mutex> g(o.lock);
    ExeArchiveSetAutoFlush(o.archive, 0);
    for (u32 id = 1; id <= kFiles; id++) {
        data[id - 1] = SmallFileData(id);
        u32 record;
        ExeArchiveWriteStream(o.archive, id, 0, &record, data[id - 1].data(), (u32)data[id - 1].size(), 0);
    }
    ExeArchiveSetAutoFlush(o.archive, 1);
    o.WaitIdle(g);
    g.unlock();
    o.Close();
}

void BM_Create100kFiles(benchmark::State& state) {
    std::string path = Folder() + "/bench_archive_create.dat";
    for (auto _ : state) CreateSmallFiles(path);
    state.SetItemsProcessed(state.iterations() * kFiles);
    unlink(path.c_str());
}
BENCHMARK(BM_Create100kFiles)->Unit(benchmark::kMillisecond);

void BM_Reopen100kLookups(benchmark::State& state) {
    std::string path = Folder() + "/bench_archive_lookup.dat";
    CreateSmallFiles(path);
    for (auto _ : state) {
        Owner o;
        o.Open(path, false);
        u32 found = 0;
        for (u32 id = 1; id <= kFiles; id++) found += ExeArchiveFindStream(o.archive, id, 0, nullptr);
        if (found != kFiles) state.SkipWithError("lookups failed");
        o.Close();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    unlink(path.c_str());
}
BENCHMARK(BM_Reopen100kLookups)->Unit(benchmark::kMillisecond);

std::vector<char>& BigData() {
    static std::vector<char> v;
    if (v.empty()) {
        v.resize(kBig);
        for (u32 i = 0; i < kBig; i += 4096) v[i] = (char)(i >> 12);
    }
    return v;
}

// Where the large stream is read back; shared and touched once, so that neither benchmark
// pays for faulting it in.
std::vector<char>& BackBuffer() {
    static std::vector<char> v(kBig, 1);
    return v;
}

// Pauses the benchmark's timing around set-up and checks; a warm-up pass has none.
struct Untimed {
    benchmark::State* state;
    explicit Untimed(benchmark::State* s) : state(s) {
        if (state) state->PauseTiming();
    }
    ~Untimed() {
        if (state) state->ResumeTiming();
    }
};

// One large stream through the engine on a new archive: its CRC, the write, the commit's
// two flushes (with the small table and header writes around them) and the read back.
// Creating the archive and closing it are not timed.
void ArchiveWriteCommitRead(const std::string& path, benchmark::State* state) {
    std::vector<char>& data = BigData();
    std::vector<char>& back = BackBuffer();
    Owner o;
    {
        Untimed setUp(state);
        unlink(path.c_str());
        o.Open(path, true);
        o.stable = data.data();
    }
    std::unique_lock<std::mutex> g(o.lock);
    u32 record;
    ExeArchiveWriteStream(o.archive, 1, 0, &record, data.data(), kBig, 0);
    o.WaitIdle(g);
    u32 crc;
    ExeArchiveReadStream(o.archive, record, back.data(), &crc);
    g.unlock();
    Untimed check(state);
    o.Close();
    if (memcmp(back.data(), data.data(), kBig) && state) state->SkipWithError("read back differs");
}

// The reference for the stream above: a plain file given the same work with plain calls,
// the same CRC over the bytes, the write, a flush, a 16-byte header write, a second flush,
// and the read back. Creating and closing the file are not timed.
void PlainFileSameCrcTwoFlushesRead(const std::string& path, benchmark::State* state) {
    std::vector<char>& data = BigData();
    std::vector<char>& back = BackBuffer();
    int fd;
    {
        Untimed setUp(state);
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    }
    u32 crc = CrcUpdate(0, data.data(), kBig);
    for (u32 at = 0; at < kBig;) at += (u32)pwrite(fd, data.data() + at, kBig - at, 512 + at);
    fsync(fd);
    u8 header[16] = {};
    memcpy(header, &crc, 4);
    bool headerWritten = pwrite(fd, header, sizeof(header), 16) == (ssize_t)sizeof(header);
    fsync(fd);
    for (u32 at = 0; at < kBig;) at += (u32)pread(fd, back.data() + at, kBig - at, 512 + at);
    Untimed check(state);
    close(fd);
    if (state && !headerWritten) state->SkipWithError("header write");
    if (memcmp(back.data(), data.data(), kBig) && state) state->SkipWithError("read back differs");
}

// Each runs once untimed first: the first 256 MiB a process writes costs the system more
// (page cache to find), whichever benchmark comes first.
void BM_ArchiveWriteCommitRead256MiB(benchmark::State& state) {
    std::string path = Folder() + "/bench_archive_stream.dat";
    ArchiveWriteCommitRead(path, nullptr);
    for (auto _ : state) ArchiveWriteCommitRead(path, &state);
    state.SetBytesProcessed(state.iterations() * 2ll * kBig);
    unlink(path.c_str());
}
BENCHMARK(BM_ArchiveWriteCommitRead256MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchIterations(5))
    ->UseRealTime();

void BM_PlainFileSameCrcTwoFlushesRead256MiB(benchmark::State& state) {
    std::string path = Folder() + "/bench_archive_plain.dat";
    PlainFileSameCrcTwoFlushesRead(path, nullptr);
    for (auto _ : state) PlainFileSameCrcTwoFlushesRead(path, &state);
    state.SetBytesProcessed(state.iterations() * 2ll * kBig);
    unlink(path.c_str());
}
BENCHMARK(BM_PlainFileSameCrcTwoFlushesRead256MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchIterations(5))
    ->UseRealTime();

}  // namespace
