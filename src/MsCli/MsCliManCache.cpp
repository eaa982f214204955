// The map content manifest cache: per map the manifest version last completed, and the
// up-to-date bitmap of the maps found current since the bitmap started (it lasts 24 hours).
// Kept as archive file 5, a chunk file of kind 4: chunk 0 {u32 bitmap start low, high, 877},
// chunk 1 the 112-byte bitmap, chunk 2 the 877 versions. The file is untrusted: anything
// that does not read back whole gives an empty cache.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Host/Os/OsEndian.h"
#include "MsCli/MsCliInt.h"

namespace {

const char kSrc[] = "MsCli";
const u64 kBitmapLifetime = 864000000000ull;  // 24 hours in 100-ns units

enum : u32 {
    CHUNK_HEADER = 0,
    CHUNK_BITMAP = 1,
    CHUNK_VERSIONS = 2,
    HEADER_BYTES = 12,
    VERSIONS_BYTES = 4 * MSCLI_MAP_COUNT,
};

MsCliManCache* Cache() {
    MsCliManCache* cache = &MsCliGetCtx()->manCache;
    if (!(cache->flags & MSCLI_MAN_CACHE_LOADED)) MsCliManCacheLoad(MsCliGetCtx());
    return cache;
}

// Copies a chunk of exactly the expected size; false when it is absent or of another size.
bool ReadChunk(HRiff riff, u32 id, u32 bytes, void* out) {
    u32 size = 0;
    const void* data = RiffLockChunk(riff, id, &size);
    if (!data) return false;
    bool good = size == bytes;
    if (good) memcpy(out, data, bytes);
    RiffUnlockChunk(riff, id);
    return good;
}

bool ReadFile(MsCliManCache* cache) {
    HFile file = FileOpenId(MSCLI_MANIFEST_CACHE_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    bool good = data && MsCliManCacheParse(bytes, data, cache);
    if (data) FileUnlockData(file, data);
    HandleClose(file);
    return good;
}

void CheckMap(u32 mapId) { ED_ASSERT(mapId < MSCLI_MAP_COUNT, kSrc, __LINE__); }

}  // namespace

bool MsCliManCacheParse(u32 bytes, const void* data, MsCliManCache* cache) {
    if (RiffGetKind(bytes, data) != MSCLI_MANIFEST_CACHE_KIND) return false;
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data);
    if (!riff) return false;
    u8 header[HEADER_BYTES];
    u8 versions[VERSIONS_BYTES];
    u8 bitmap[MSCLI_MANIFEST_BITMAP_BYTES];
    bool good = ReadChunk(riff, CHUNK_HEADER, HEADER_BYTES, header) && OsLoadLe32(header + 8) == MSCLI_MAP_COUNT &&
                ReadChunk(riff, CHUNK_BITMAP, MSCLI_MANIFEST_BITMAP_BYTES, bitmap) &&
                ReadChunk(riff, CHUNK_VERSIONS, VERSIONS_BYTES, versions);
    HandleClose(riff);
    if (!good) return false;
    cache->bitmapStart = OsLoadLe64(header);
    memcpy(cache->bitmap, bitmap, sizeof bitmap);
    for (u32 i = 0; i < MSCLI_MAP_COUNT; i++) cache->versions[i] = OsLoadLe32(versions + 4 * i);
    return true;
}

void MsCliManCacheClear(MsCliManCache* cache) {
    memset(cache->versions, 0, sizeof cache->versions);
    memset(cache->bitmap, 0, sizeof cache->bitmap);
    cache->bitmapStart = 0;
    cache->flags = MSCLI_MAN_CACHE_DIRTY;
}

void MsCliManCacheLoad(MsCliCtx* c) {
    MsCliManCache* cache = &c->manCache;
    if (ReadFile(cache)) {
        u64 now = TimeGetFileTime();
        // A start in the future (the clock was set back) counts as older than a day.
        if (now - cache->bitmapStart <= kBitmapLifetime) {
            cache->flags &= ~MSCLI_MAN_CACHE_DIRTY;
        } else {
            memset(cache->bitmap, 0, sizeof cache->bitmap);
            cache->bitmapStart = now;
            cache->flags |= MSCLI_MAN_CACHE_DIRTY;
        }
    } else {
        MsCliManCacheClear(cache);
    }
    cache->flags |= MSCLI_MAN_CACHE_LOADED;
}

void MsCliManCacheEnsureLoaded() { Cache(); }

bool MsCliManCacheHas(u32 mapId, u32 version) {
    MsCliManCache* cache = Cache();
    CheckMap(mapId);
    return cache->versions[mapId] == version;
}

void MsCliManCacheSet(u32 mapId, u32 version) {
    MsCliManCache* cache = Cache();
    CheckMap(mapId);
    u8 bit = (u8)(1u << (mapId & 7));
    if ((cache->bitmap[mapId / 8] & bit) && cache->versions[mapId] == version) return;
    cache->bitmap[mapId / 8] |= bit;
    cache->versions[mapId] = version;
    cache->flags |= MSCLI_MAN_CACHE_DIRTY;
}

void MsCliManCacheReset() {
    MsCliManCache* cache = Cache();
    memset(cache->bitmap, 0, sizeof cache->bitmap);
    cache->bitmapStart = TimeGetFileTime();
    cache->flags |= MSCLI_MAN_CACHE_DIRTY;
    MsCliManCacheSave();
}

bool MsCliManCacheSave() {
    MsCliManCache* cache = &MsCliGetCtx()->manCache;
    const u32 both = MSCLI_MAN_CACHE_LOADED | MSCLI_MAN_CACHE_DIRTY;
    if ((cache->flags & both) != both) return true;
    cache->flags &= ~MSCLI_MAN_CACHE_DIRTY;

    HRiff riff = RiffCreate(MSCLI_MANIFEST_CACHE_KIND);
    Array<u8>* chunk = RiffBeginChunk(riff, CHUNK_HEADER);
    u8 header[HEADER_BYTES];
    OsStoreLe64(header, cache->bitmapStart);
    OsStoreLe32(header + 8, MSCLI_MAP_COUNT);
    for (u8 b : header) chunk->Add(b);
    RiffEndChunk(riff, CHUNK_HEADER);
    chunk = RiffBeginChunk(riff, CHUNK_BITMAP);
    for (u8 b : cache->bitmap) chunk->Add(b);
    RiffEndChunk(riff, CHUNK_BITMAP);
    chunk = RiffBeginChunk(riff, CHUNK_VERSIONS);
    chunk->Reserve(VERSIONS_BYTES, 0);
    for (u32 v : cache->versions) {
        u8 w[4];
        OsStoreLe32(w, v);
        for (u8 b : w) chunk->Add(b);
    }
    RiffEndChunk(riff, CHUNK_VERSIONS);
    Array<u8> image;
    RiffWrite(riff, &image);
    HandleClose(riff);

    HFile file = FileOpenId(MSCLI_MANIFEST_CACHE_FILE_ID, FILE_OPEN_WRITE, nullptr);
    if (!file) return false;
    u32 written = FileWrite(file, image.data, image.count);
    HandleClose(file);
    return written != 0;
}
