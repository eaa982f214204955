// Chunk images from arbitrary bytes: the first byte picks the open flags, the rest is the
// image. Opening never reads outside the image, every chunk reads back as the last chunk of
// its id in the bytes, and a written image opens again and writes back identically.
#include <cstdlib>
#include <cstring>

#include <map>
#include <vector>

#include "Base/Rtl/Riff.h"

namespace {

struct Seen {
    const u8* data;
    u32 size;
};

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    u32 flags = data[0] & (RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE);
    // An exact-size copy, so that a read beyond the image is caught.
    u32 bytes = (u32)(size - 1);
    u8* block = (u8*)malloc(bytes ? bytes : 1);
    if (bytes) memcpy(block, data + 1, bytes);

    u32 kind = RiffGetKind(bytes, block);
    bool valid = bytes >= 5 && memcmp(block, "ffqf", 4) == 0 && block[4] <= 8;
    Check(kind == (valid ? block[4] : 0u));

    HRiff h = RiffOpen(flags, bytes, block);
    Check((h != nullptr) == valid);
    if (!h) {
        free(block);
        return 0;
    }

    // What the chunks should read back as: the last non-empty chunk of each id.
    std::map<u32, Seen> last;
    std::vector<u32> order;
    u64 expectTotal = 5;
    const u8* cursor = block + 5;
    u32 id, n;
    while (const u8* p = RiffNextChunk(&cursor, block + bytes, &id, &n)) {
        Check(p >= block + 5 && p + n <= block + bytes);
        if (n == 0) continue;
        auto it = last.find(id);
        if (it == last.end()) {
            order.push_back(id);
        } else {
            expectTotal -= 8 + it->second.size;
        }
        last[id] = Seen{p, n};
        expectTotal += 8 + n;
    }
    for (u32 chunkId : order) {
        u32 got = 0;
        const void* p = RiffLockChunk(h, chunkId, &got);
        Check(p && got == last[chunkId].size && memcmp(p, last[chunkId].data, got) == 0);
        RiffUnlockChunk(h, chunkId);
    }

    Array<u8> out;
    RiffWrite(h, &out);
    Check(out.count == expectTotal);
    if (flags & RIFF_FLAG_WRITABLE && !order.empty()) {
        Array<u8>* buf = RiffBeginChunk(h, order[0]);
        buf->Add(0x5A);
        RiffEndChunk(h, order[0]);
        Array<u8> rewritten;
        RiffWrite(h, &rewritten);
        Check(rewritten.count == expectTotal - last[order[0]].size + 1);
    }
    HandleClose(h);
    free(block);

    HRiff again = RiffOpen(0, out.count, out.data);
    Check(again != nullptr);
    Array<u8> out2;
    RiffWrite(again, &out2);
    Check(out2.count == out.count && memcmp(out2.data, out.data, out.count) == 0);
    HandleClose(again);
    return 0;
}
