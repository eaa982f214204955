// Downloads from a loopback file server into a fresh data archive: 10,000 small files, and
// 100 MiB in large files, each from the request to the last commit (files per second and
// bytes per second of wire data). Beside them the floor: the same wire bytes copied over a
// plain loopback socket into memory, without protocol, verification or archive.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeLookup.h"
#include "Exe/W9xSock.h"
#include "Net/Fc/Fc.h"
#include "Net/Fc/server/FcTestServer.h"

namespace {

using fctest::FileServer;
using fctest::Image;

// Times file downloads from a loopback server into a new archive, and the same packed bytes sent
// over a bare socket for comparison. MakeSet prepares the compressed images and the table that
// maps file ids to base ids; Small and Large build their sets once and share them between both
// measurements. Download sets up the server, archive, profile and event context in that order,
// since OnStart needs the archive's file system when the context is first dispatched. It then
// pumps events by hand until the requests finish. The benchmarks report the seconds returned, so
// setup and teardown stay out of the results.
struct Set {
    // Runs parallel to images: bases[i] belongs to images[i].
    std::vector<uint32_t> bases;
    std::vector<Image> images;  // file id = base id + 0x100000
    std::string table;
    // The sum of the packed sizes, which SocketCopy uses as the exact number of bytes to expect.
    uint64_t wireBytes = 0;
};

// The same seed gives the same text. A step picks one of 14 characters and varies its low two
// bits, so there is repetition for the compressor to work on.
std::string Content(uint32_t seed, size_t n) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)("etaoin shrdlu\n"[(x >> 16) % 14] ^ ((x >> 29) & 3));
    }
    return s;
}

Set MakeSet(uint32_t count, size_t smallest, size_t largest) {
    Set set;
    set.table = fctest::Le32(0);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t base = 0x10000 + i;
        uint32_t fileId = base + 0x100000;
        // Spreads sizes over smallest up to but not including largest: file 1 of the small set has
        // 200 + 7919 % 1800 = 919 bytes. Equal bounds skip the modulo, which would divide by zero,
        // and give a fixed size.
        size_t size = smallest + (largest > smallest ? (size_t)(i * 7919u) % (largest - smallest) : 0);
        std::string bytes = Content(i, size);
        Image image;
        image.unpacked = (uint32_t)bytes.size();
        image.checksum = fctest::Checksum(fileId, bytes);
        std::string packed(bytes.size(), '\0');
        u32 packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, bytes.data(), (u32)bytes.size(), nullptr, 0, 0);
        image.packed = packed.substr(0, packedBytes);
        set.wireBytes += packedBytes;
        set.bases.push_back(base);
        set.images.push_back(std::move(image));
        // One table row is three words: file id, base id and a zero. Base 0x10000 pairs with file
        // 0x110000, the same offset Download uses when it fills the server.
        set.table += fctest::Le32(fileId) + fctest::Le32(base) + fctest::Le32(0);
    }
    return set;
}

const Set& Small() {
    static Set s = MakeSet(BenchSize(10000u, 40u), 200, 2000);
    return s;
}
// The full run has 25 files of 4 MiB, 100 MiB before compression.
const Set& Large() {
    static Set s =
        MakeSet(BenchSize(25u, 2u), BenchSize<size_t>(4u << 20, 64u << 10), BenchSize<size_t>(4u << 20, 64u << 10));
    return s;
}

// Simulated clocks for the event system: the pumping loops add one millisecond per pass, and the
// microsecond clock moves on with every read, so two reads differ.
u32 g_ms = 1000;
u64 g_us = 1000000;
u32 FakeMs() { return g_ms; }
u64 FakeUs() { return g_us++; }
bool g_started;
ExeFileSystem* g_fs;
// Runs inside the new context. Download must set g_fs before scheduling it, and waits on
// g_started.
void OnStart(const EvtDispatchInfo*, const void*) {
    FcStart(g_fs, 0);
    g_started = true;
}

// One download of the set into a fresh archive: returns the seconds from the request to the
// last commit.
double Download(const Set& set) {
    std::string root = getenv("DUSKMERE_ROOT");  // the run's own (the harness made it)
    // Port 0 lets the system choose a free port, which the profile below passes on.
    FileServer server("127.0.0.2", 0);
    server.SetChunk(32768);
    server.SetInfo(1, 0x1101, 0x1106);
    for (size_t i = 0; i < set.images.size(); i++) server.Put(set.bases[i] + 0x100000, 0, set.images[i]);
    std::string path = root + "/bench.dat";
    // Removes an archive left by an earlier run, so that the download starts with none of the
    // files present.
    unlink(path.c_str());
    std::u16string wide(path.begin(), path.end());
    u32 error = 0;
    HArchive archive = FileArchiveOpen((const wchar*)wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    // The table and the profile are written below without naming an archive, so the default has to
    // be set first.
    FileArchiveSetDefault(archive);
    g_fs = (ExeFileSystem*)FileGetObject(archive);
    HFile table = FileOpenId(0x1101, FILE_OPEN_WRITE, &error);
    FileWrite(table, set.table.data(), (u32)set.table.size());
    HandleClose(table);
    HProfile profile = ProfileCreate();
    ProfileSetInt(profile, u"File", u"ClientPort", server.Port(), 0);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(1, name);
    ProfileSave(profile, name);
    HandleClose(profile);
    ExeAddrHostMapClear();
    u32 ip = htonl(0x7F000002);
    ExeAddrHostMapSet("File1.quillfen.com", &ip, 1);
    // The other eleven host names get an empty address list, leaving the first as the one that
    // leads to the server.
    for (u32 n = 2; n <= 12; n++) ExeAddrHostMapSet(("File" + std::to_string(n) + ".quillfen.com").c_str(), nullptr, 0);

    EvtTestUsePool(0);
    EvtTestReset();
    EvtTestSetClocks(FakeMs, FakeUs);
    // Cleared on each call; a value left from the previous download would end the wait below
    // before FcStart had run.
    g_started = false;
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, OnStart, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(ctx);
    while (!g_started) EvtDispatchPass(++g_ms, 1);
    // The Fc calls below are made from outside a dispatch, so this thread takes on the context's
    // properties for them and drops them around each dispatch pass.
    PropSetThreadContext(ctx->prop);
    // Wait for the server, so that only the transfer is timed.
    u32 info = 0;
    while (FcGetInfoFile(&info) != FC_STATUS_DONE) {
        PropSetThreadContext(nullptr);
        EvtDispatchPass(++g_ms, 1);
        usleep(200);
        PropSetThreadContext(ctx->prop);
    }
    // Pumps events until the request is done; there is no timeout. The real sleep of 100 us
    // between passes limits how finely the end of a transfer is seen.
    auto wait = [&](u32 id) {
        while (FcGetRequestStatus(id) != FC_STATUS_DONE) {
            PropSetThreadContext(nullptr);
            EvtDispatchPass(++g_ms, 1);
            usleep(100);
            PropSetThreadContext(ctx->prop);
        }
    };
    // A request of a base the table does not know loads the table.
    u32 unknown = 1;
    // Bases of the set start at 0x10000, so 1 is not among them. Waiting here keeps the table load
    // out of the timed part.
    wait(FcRequestFiles(&unknown, 1, 1));
    // As while the download tracker runs: changes are committed once, at the end.
    FileArchiveSetAutoFlush(archive, 0);
    auto start = std::chrono::steady_clock::now();
    wait(FcRequestFiles(set.bases.data(), (u32)set.bases.size(), 1));
    // Comes before the clock is read, so that the commit counts as part of the download.
    FileArchiveSetAutoFlush(archive, 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PropSetThreadContext(nullptr);
    EvtLoopQuit();
    // Gives the contexts up to 100 passes to wind down before the event system, the file client
    // and the sockets are shut down in turn.
    for (int i = 0; i < 100 && EvtTestUserCount(); i++) EvtDispatchPass(++g_ms, 1);
    EvtTestReset();
    FcShutdown();
    W9xSocketShutdown();
    HandleClose(archive);
    // Waits up to about 5 s for the disk files to be closed before the archive is deleted.
    for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    unlink(path.c_str());
    return seconds;
}

// The same wire bytes over a plain loopback socket into memory.
double SocketCopy(const Set& set) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000002);
    bind(listener, (sockaddr*)&a, sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    // The port was left at zero for bind, so the one chosen is read back for connect.
    getsockname(listener, (sockaddr*)&a, &len);
    // Blocks in accept until the connect below. It uses the locals by reference, so it is joined
    // before they go out of scope.
    std::thread sender([&] {
        int fd = accept(listener, nullptr, nullptr);
        for (const Image& image : set.images) {
            size_t at = 0;
            while (at < image.packed.size()) {
                // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
                // into an error return in place of a SIGPIPE that would end the process.
                ssize_t k = send(fd, image.packed.data() + at, image.packed.size() - at, MSG_NOSIGNAL);
                if (k <= 0) break;
                at += (size_t)k;
            }
        }
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    auto start = std::chrono::steady_clock::now();
    connect(fd, (sockaddr*)&a, sizeof a);
    // Allocated and zeroed after the clock starts, so that cost is part of the measured copy.
    std::vector<char> into(set.wireBytes);
    size_t got = 0;
    for (;;) {
        ssize_t k = recv(fd, into.data() + got, std::min<size_t>(65536, into.size() - got + 1), 0);
        if (k <= 0) break;
        got += (size_t)k;
        // Stops on the byte count, without waiting for the sender to close.
        if (got == into.size()) break;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    sender.join();
    close(listener);
    return seconds;
}

void Report(benchmark::State& state, const Set& set) {
    // With manual time, rates are divided by the seconds the runs returned, not by the time spent
    // in the loop.
    state.counters["files/s"] = benchmark::Counter((double)set.images.size() * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t)set.wireBytes * state.iterations());
}

void BM_FileCacheSmallFiles(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(Download(Small()));
    Report(state, Small());
}
void BM_SocketCopySmallFiles(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(SocketCopy(Small()));
    Report(state, Small());
}
void BM_FileCacheLargeFiles(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(Download(Large()));
    Report(state, Large());
}
void BM_SocketCopyLargeFiles(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(SocketCopy(Large()));
    Report(state, Large());
}

BENCHMARK(BM_FileCacheSmallFiles)->UseManualTime()->Iterations(BenchIterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketCopySmallFiles)->UseManualTime()->Iterations(BenchIterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileCacheLargeFiles)->UseManualTime()->Iterations(BenchIterations(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketCopyLargeFiles)->UseManualTime()->Iterations(BenchIterations(2))->Unit(benchmark::kMillisecond);

// The download's time over the plain copy's, for the same wire bytes.
const bool s_ratios = [] {
    // The library appends these suffixes to the benchmark names, so the iteration counts must stay
    // equal to those in the registrations above or the names won't match.
    std::string small = "/iterations:" + std::to_string(BenchIterations(3)) + "/manual_time",
                large = "/iterations:" + std::to_string(BenchIterations(2)) + "/manual_time";
    BenchRatio("download / plain socket copy, small files", ("BM_FileCacheSmallFiles" + small).c_str(),
               ("BM_SocketCopySmallFiles" + small).c_str());
    BenchRatio("download / plain socket copy, large files", ("BM_FileCacheLargeFiles" + large).c_str(),
               ("BM_SocketCopyLargeFiles" + large).c_str());
    return true;
}();

}  // namespace
