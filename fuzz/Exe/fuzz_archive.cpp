// Opening an archive from arbitrary bytes, read-only and writable (with its repair and
// commit), then reading every listed stream and making a few changes: no input may crash,
// read or write out of bounds, or leave a file that does not open again.
#include <string.h>

#include <deque>
#include <string>

#include "Base/Rtl/EdError.h"
#include "Exe/ExeArchive.h"

namespace {

struct Req {
    u32 kind;
    u64 offset;
    std::string bytes;
};

struct Disk {
    std::string data;
    std::deque<Req> queue;
};

Disk* D(uintptr_t user) { return (Disk*)user; }

void Put(std::string* file, u64 offset, const void* bytes, u32 n) {
    if (file->size() < offset + n) file->resize(offset + n, '\0');
    memcpy(&(*file)[offset], bytes, n);
}

void ReadNow(uintptr_t user, void* buffer, u64 offset, u32 bytes) {
    const std::string& f = D(user)->data;
    memset(buffer, 0, bytes);
    if (offset < f.size()) memcpy(buffer, f.data() + offset, f.size() - offset < bytes ? f.size() - offset : bytes);
}
void Flush(uintptr_t user) { D(user)->queue.push_back({0, 0, {}}); }
void Marker(uintptr_t user) { D(user)->queue.push_back({2, 0, {}}); }
void Write(uintptr_t user, const void* data, u64 offset, u32 bytes) {
    D(user)->queue.push_back({3, offset, std::string((const char*)data, bytes)});
}
void WriteNow(uintptr_t user, const void* data, u64 offset, u32 bytes) { Put(&D(user)->data, offset, data, bytes); }

void Pump(Disk* d, ExeArchive* a) {
    while (!d->queue.empty()) {
        Req r = d->queue.front();
        d->queue.pop_front();
        if (r.kind == 3) Put(&d->data, r.offset, r.bytes.data(), (u32)r.bytes.size());
        ExeArchiveOnIoComplete(a, r.kind, 0, r.offset);
    }
}

void ReadAll(ExeArchive* a) {
    Array<ExeArchiveListing> list;
    ExeArchiveListEntries(a, &list);
    std::string buf;
    for (u32 i = 0; i < list.count && i < 4096; i++) {
        u32 record, size, trailer;
        if (!ExeArchiveGetStreamInfo(a, list.data[i].lowestId, list.data[i].stream, &record, &size, &trailer)) __builtin_trap();
        buf.assign(size, '\0');
        u32 crc;
        ExeArchiveReadStream(a, record, size ? &buf[0] : nullptr, &crc);
        u32 lo, hi;
        if (!ExeArchiveGetIdRange(a, list.data[i].highestId, &lo, &hi)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Disk d;
    d.data.assign((const char*)data, size);
    ExeArchiveCallbacks ro = {nullptr, ReadNow, ReadNow, nullptr, nullptr, nullptr};
    ExeArchive* a = nullptr;
    if (ExeArchiveOpen(0, &ro, d.data.size(), nullptr, (uintptr_t)&d, &a)) {
        ReadAll(a);
        ExeArchiveClose(a, nullptr);
    }
    if (d.data != std::string((const char*)data, size)) __builtin_trap();  // read-only writes nothing

    ExeArchiveCallbacks rw = {Flush, ReadNow, ReadNow, Marker, Write, WriteNow};
    if (!ExeArchiveOpen(1, &rw, d.data.size(), nullptr, (uintptr_t)&d, &a)) __builtin_trap();
    Pump(&d, a);
    ReadAll(a);
    static const char text[] = "fuzz";
    u32 record;
    ExeArchiveWriteStream(a, 0x1234, 1, &record, text, 4, 0);
    ExeArchiveLinkFile(a, 0x99, 0x1234);
    ExeArchiveDeleteFile(a, 1);
    Pump(&d, a);
    u64 end = 0;
    ExeArchiveClose(a, &end);
    d.data.resize(end);  // the owner cuts (or extends) the file at the end mark
    // What was written opens again without repair.
    if (!ExeArchiveOpen(0, &ro, d.data.size(), nullptr, (uintptr_t)&d, &a)) __builtin_trap();
    if (!ExeArchiveFindStream(a, 0x99, 1, &record)) __builtin_trap();
    ExeArchiveClose(a, nullptr);
    return 0;
}
