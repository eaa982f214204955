#include "ArchiveSim.h"

#include <errno.h>
#include <string.h>

ArchiveSim* ArchiveSim::current;

namespace {

ArchiveSim* Sim(uintptr_t user) { return (ArchiveSim*)user; }

void Apply(std::string* file, u64 offset, const std::string& bytes) {
    if (file->size() < offset + bytes.size()) file->resize(offset + bytes.size(), '\0');
    memcpy(&(*file)[offset], bytes.data(), bytes.size());
}

void CopyOut(const std::string& file, void* buffer, u64 offset, u32 bytes) {
    memset(buffer, 0, bytes);
    if (offset < file.size()) {
        u64 n = file.size() - offset < bytes ? file.size() - offset : bytes;
        memcpy(buffer, file.data() + offset, n);
    }
}

void Flush(uintptr_t user) { Sim(user)->queue.push_back({ARCHIVE_IO_FLUSH, 0, {}}); }
void Marker(uintptr_t user) { Sim(user)->queue.push_back({ARCHIVE_IO_MARKER, 0, {}}); }
void SimRead(uintptr_t user, void* buffer, u64 offset, u32 bytes) { CopyOut(Sim(user)->data, buffer, offset, bytes); }
void ReadNow(uintptr_t user, void* buffer, u64 offset, u32 bytes) { CopyOut(Sim(user)->data, buffer, offset, bytes); }
void Write(uintptr_t user, const void* data, u64 offset, u32 bytes) {
    Sim(user)->queue.push_back({ARCHIVE_IO_WRITE, offset, std::string((const char*)data, bytes)});
}
void WriteNow(uintptr_t user, const void* data, u64 offset, u32 bytes) {
    ArchiveSim* s = Sim(user);
    s->writeNowCalls++;
    std::string b((const char*)data, bytes);
    Apply(&s->data, offset, b);
    s->sinceFlush.push_back({ARCHIVE_IO_WRITE, offset, b});
}

void Progress(u32 done, u32 total) {
    if (ArchiveSim::current) ArchiveSim::current->progress.push_back({done, total});
}

}  // namespace

bool ArchiveSim::Open(bool create, bool writable) {
    ExeArchiveCallbacks cb = {};
    cb.read = SimRead;
    cb.readNow = ReadNow;
    if (writable) {
        cb.flush = Flush;
        cb.marker = Marker;
        cb.write = Write;
        cb.writeNow = WriteNow;
    }
    current = this;
    u32 ok = ExeArchiveOpen(create, &cb, data.size(), Progress, (uintptr_t)this, &archive);
    current = nullptr;
    Pump();
    return ok != 0;
}

bool ArchiveSim::Step() {
    if (queue.empty() || stopped) return false;
    if (points == stopAt) {
        stopped = true;
        return false;
    }
    Req r = queue.front();
    queue.pop_front();
    u32 result = 0;
    if (points++ == failAt && r.kind == ARCHIVE_IO_MARKER) {
        failSkipped = true;
    } else if (points - 1 == failAt) {
        result = 3;
    } else if (r.kind == ARCHIVE_IO_WRITE) {
        Apply(&data, r.offset, r.bytes);
        sinceFlush.push_back(r);
    } else if (r.kind == ARCHIVE_IO_FLUSH) {
        durable = data;
        sinceFlush.clear();
    }
    ExeArchiveOnIoComplete(archive, r.kind, result, r.offset);
    return true;
}

void ArchiveSim::Pump() {
    while (Step()) {
    }
}

void ArchiveSim::Close(u64* endMark) {
    u64 end = 0;
    if (archive) {
        while (!queue.empty()) {
            Req r = queue.front();
            queue.pop_front();
            ExeArchiveOnIoComplete(archive, r.kind, 5, r.offset);
        }
        ExeArchiveClose(archive, &end);
    }
    archive = nullptr;
    if (endMark) *endMark = end;
}

std::vector<std::string> ArchiveSim::CrashImages() const {
    std::vector<std::string> images = {data};
    std::string img = durable;
    images.push_back(img);
    for (const Req& r : sinceFlush) {
        Apply(&img, r.offset, r.bytes);
        images.push_back(img);
    }
    // Each write alone, as a disk may keep any one of them.
    for (const Req& r : sinceFlush) {
        std::string one = durable;
        Apply(&one, r.offset, r.bytes);
        images.push_back(one);
    }
    return images;
}
