// The independent archive reader: header, MFT, chains, overlap, directory, stream CRCs.
#include "ArchiveReader.h"

#include <algorithm>
#include <set>

namespace archive_reader {

uint32_t Crc32(const void* data, size_t bytes, uint32_t crc) {
    const uint8_t* p = (const uint8_t*)data;
    crc = ~crc;
    for (size_t i = 0; i < bytes; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

namespace {

uint32_t U16(const std::string& b, uint64_t at) { return (uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8; }
uint32_t U32(const std::string& b, uint64_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
uint64_t U64(const std::string& b, uint64_t at) { return U32(b, at) | (uint64_t)U32(b, at + 4) << 32; }

struct Rec {
    uint64_t offset;
    uint32_t size;
    uint16_t trailer;
    uint8_t flags;
    uint8_t stream;
    uint32_t next;
    uint32_t crc;
};

bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

std::vector<uint32_t> Archive::chainStreams(uint32_t id) const {
    std::vector<uint32_t> v;
    auto f = files.find(id);
    if (f != files.end())
        for (auto& s : f->second) v.push_back(s.first);
    return v;
}

bool ReadTable(const std::string& b, uint32_t B, uint64_t offset, uint64_t size, Archive* out, std::string* why) {
    const uint64_t len = b.size();
    if (size == 0 || size % 24 || size / 24 < 16) return Fail(why, "MFT size");
    if (offset > len || size > len - offset) return Fail(why, "MFT past the end");
    const uint32_t n = (uint32_t)(size / 24);
    std::vector<Rec> r(n);
    for (uint32_t i = 0; i < n; i++) {
        uint64_t at = offset + 24ull * i;
        r[i] = {U64(b, at), U32(b, at + 8), (uint16_t)U16(b, at + 12), (uint8_t)b[at + 14], (uint8_t)b[at + 15],
                U32(b, at + 16), U32(b, at + 20)};
    }
    if (U32(b, offset) != 0x1A74664Du) return Fail(why, "MFT magic");
    if (U32(b, offset + 8) != 0) return Fail(why, "MFT word 8");
    if (U32(b, offset + 12) != n) return Fail(why, "MFT count");
    auto fixed = [](const Rec& x) { return x.flags == 3 && x.trailer == 0 && x.stream == 0 && x.next == 0; };
    if (!fixed(r[1]) || r[1].offset != 0 || r[1].size != 32 || r[1].crc != 0) return Fail(why, "record 1");
    if (!fixed(r[2])) return Fail(why, "record 2");
    if (!fixed(r[3]) || r[3].offset != offset || r[3].size != size) return Fail(why, "record 3");
    uint32_t crc = Crc32(b.data() + offset, 72);
    crc = Crc32(b.data() + offset + 96, size - 96, crc);
    if (crc != r[3].crc) return Fail(why, "MFT CRC");
    for (uint32_t i = 4; i < 16; i++)
        for (int k = 0; k < 24; k++)
            if (b[offset + 24ull * i + k]) return Fail(why, "reserved record not zero");
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    for (uint32_t i = 1; i < n; i++) {
        if (!r[i].size) continue;
        if (r[i].offset % B) return Fail(why, "extent not on a block boundary");
        if (r[i].offset > len || r[i].size > len - r[i].offset) return Fail(why, "extent past the end");
        if (r[i].trailer > r[i].size) return Fail(why, "trailer longer than the stream");
        extents.push_back({r[i].offset, r[i].offset + (r[i].size + (uint64_t)B - 1) / B * B});
    }
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); i++)
        if (extents[i].first < extents[i - 1].second) return Fail(why, "extents overlap");
    // Chains: tortoise and hare from every record in use.
    for (uint32_t i = 16; i < n; i++) {
        if (!(r[i].flags & 1)) continue;
        uint32_t slow = i, fast = i;
        for (;;) {
            for (int step = 0; step < 2; step++) {
                uint32_t nx = r[fast].next;
                if (!nx) goto chainEnd;
                if (nx < 16 || nx >= n) return Fail(why, "chain leaves the stream records");
                fast = nx;
            }
            slow = r[slow].next;
            if (slow == fast) return Fail(why, "chain loops");
        }
    chainEnd:;
    }
    // The directory.
    bool any = false;
    for (uint32_t i = 16; i < n; i++) any = any || (r[i].flags & 1);
    std::map<uint32_t, uint32_t> dir;
    if (any) {
        const Rec& d = r[2];
        if (!d.size || d.size % 8 || d.trailer) return Fail(why, "directory shape");
        if (Crc32(b.data() + d.offset, d.size) != d.crc) return Fail(why, "directory CRC");
        for (uint32_t k = 0; k < d.size / 8; k++) {
            uint32_t id = U32(b, d.offset + 8ull * k), head = U32(b, d.offset + 8ull * k + 4);
            if (!id) continue;
            if (dir.count(id)) return Fail(why, "file id twice");
            dir[id] = head;
        }
    }
    Archive a;
    a.blockSize = B;
    a.mftOffset = offset;
    a.mftBytes = (uint32_t)size;
    a.generation = U32(b, offset + 4);
    a.records = n;
    for (auto& [id, head] : dir) {
        if (head < 16 || head >= n || r[head].flags != 3) return Fail(why, "directory names no chain head");
        File f;
        for (uint32_t k = head; k; k = r[k].next) {
            if (!(r[k].flags & 1)) return Fail(why, "chain through a free record");
            if (k != head && r[k].flags != 1) return Fail(why, "second head in a chain");
            if (f.count(r[k].stream)) return Fail(why, "stream twice in a chain");
            Stream s;
            s.stored = b.substr(r[k].offset, r[k].size);
            s.trailer = r[k].trailer;
            if (Crc32(s.stored.data(), s.stored.size()) != r[k].crc) return Fail(why, "stream CRC");
            if (!r[k].size && (r[k].offset || r[k].crc)) return Fail(why, "empty stream not zero");
            f[r[k].stream] = s;
        }
        a.files[id] = f;
        a.headOf[id] = head;
    }
    // Every chain head is named.
    std::set<uint32_t> named;
    for (auto& [id, head] : dir) named.insert(head);
    for (uint32_t i = 16; i < n; i++)
        if (r[i].flags == 3 && !named.count(i)) return Fail(why, "chain head without an id");
    *out = a;
    return true;
}

bool Read(const std::string& b, Archive* out, std::string* why) {
    if (b.size() < 32) return Fail(why, "shorter than a header");
    if (U32(b, 0) != 0x1A465133u) return Fail(why, "header magic");
    uint32_t hb = U32(b, 4), B = U32(b, 8);
    if (hb < 32) return Fail(why, "header bytes");
    if (!B || B > 65536 || (B & (B - 1))) return Fail(why, "block size");
    if (Crc32(b.data(), 12) != U32(b, 12)) return Fail(why, "header CRC");
    if (!ReadTable(b, B, U64(b, 16), U32(b, 24), out, why)) return false;
    out->headerBytes = hb;
    out->flags = U32(b, 28);
    return true;
}

bool ReadNewest(const std::string& b, uint32_t B, Archive* out, std::string* why) {
    bool found = false;
    for (uint64_t p = 0; p + 24 <= b.size(); p += B) {
        if (U32(b, p) != 0x1A74664Du || U32(b, p + 8) != 0 || U32(b, p + 12) <= 15) continue;
        Archive a;
        if (!ReadTable(b, B, p, 24ull * U32(b, p + 12), &a, nullptr)) continue;
        if (!found || (int32_t)(a.generation - out->generation) > 0) *out = a;
        found = true;
    }
    return found || Fail(why, "no table");
}

namespace {

void Put32(std::string* b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = (char)(v >> (8 * i));
}
void Put64(std::string* b, uint64_t at, uint64_t v) {
    Put32(b, at, (uint32_t)v);
    Put32(b, at + 4, (uint32_t)(v >> 32));
}
// Appends bytes at the next block boundary; returns where they went.
uint64_t Append(std::string* b, uint32_t B, const std::string& bytes) {
    uint64_t at = (b->size() + B - 1) / B * B;
    b->resize(at);
    b->append(bytes);
    return at;
}
std::string Record(uint64_t offset, uint32_t size, uint16_t trailer, uint8_t flags, uint8_t stream, uint32_t next,
                   uint32_t crc) {
    std::string r(24, '\0');
    Put64(&r, 0, offset);
    Put32(&r, 8, size);
    r[12] = (char)trailer;
    r[13] = (char)(trailer >> 8);
    r[14] = (char)flags;
    r[15] = (char)stream;
    Put32(&r, 16, next);
    Put32(&r, 20, crc);
    return r;
}

}  // namespace

std::string Build(uint32_t B, const std::vector<FileSpec>& files, uint32_t generation) {
    std::string b(32, '\0');
    std::vector<std::string> streamRecs;
    std::string dir;
    uint32_t index = 16;
    for (const FileSpec& f : files) {
        uint32_t head = index;
        for (size_t k = 0; k < f.streams.size(); k++) {
            const Stream& s = f.streams[k].second;
            uint64_t at = s.stored.empty() ? 0 : Append(&b, B, s.stored);
            uint32_t next = k + 1 < f.streams.size() ? index + 1 : 0;
            streamRecs.push_back(Record(at, (uint32_t)s.stored.size(), s.trailer, k ? 1 : 3,
                                        (uint8_t)f.streams[k].first, next,
                                        s.stored.empty() ? 0 : Crc32(s.stored.data(), s.stored.size())));
            index++;
        }
        for (uint32_t id : f.ids) {
            std::string e(8, '\0');
            Put32(&e, 0, id);
            Put32(&e, 4, head);
            dir += e;
        }
    }
    uint64_t dirAt = dir.empty() ? 0 : Append(&b, B, dir);
    uint32_t n = index;
    uint64_t mftAt = (b.size() + B - 1) / B * B;
    std::string mft(24ull * n, '\0');
    Put32(&mft, 0, 0x1A74664Du);
    Put32(&mft, 4, generation);
    Put32(&mft, 12, n);
    mft.replace(24, 24, Record(0, 32, 0, 3, 0, 0, 0));
    mft.replace(48, 24, Record(dirAt, (uint32_t)dir.size(), 0, 3, 0, 0, dir.empty() ? 0 : Crc32(dir.data(), dir.size())));
    for (size_t i = 0; i < streamRecs.size(); i++) mft.replace(24 * (16 + i), 24, streamRecs[i]);
    uint32_t crc = Crc32(mft.data(), 72);
    crc = Crc32(mft.data() + 96, mft.size() - 96, crc);
    mft.replace(72, 24, Record(mftAt, (uint32_t)mft.size(), 0, 3, 0, 0, crc));
    Append(&b, B, mft);
    Put32(&b, 0, 0x1A465133u);
    Put32(&b, 4, 32);
    Put32(&b, 8, B);
    Put32(&b, 12, Crc32(b.data(), 12));
    Put64(&b, 16, mftAt);
    Put32(&b, 24, (uint32_t)mft.size());
    Put32(&b, 28, 0);
    return b;
}

std::map<uint32_t, File> Content(const Archive& a) { return a.files; }

}  // namespace archive_reader
