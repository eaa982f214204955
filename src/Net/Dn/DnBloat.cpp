// The bloat step: a delivered file's kind comes from its first bytes, and the library that
// owns the kind builds the expanded form its reader loads. Those libraries sit above the
// download layer, so their bloaters are registered with it; a kind whose bloater is not
// registered is stored as it arrives.
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Net/Dn/Dn.h"
#include "Net/Fc/Fc.h"

namespace {

const char kBloatSrc[] = "DnBloat";

const DnBloaters* s_bloaters;

}  // namespace

void DnSetBloaters(const DnBloaters* bloaters) { s_bloaters = bloaters; }

u32 DnBloatKind(u32 bytes, const void* data) {
    switch (RiffGetKind(bytes, data)) {
    case 0: break;
    case 1: return DN_BLOAT_SERVER_MAP;
    case 2: return DN_BLOAT_MODEL;
    case 3: return DN_BLOAT_MAP;
    case 5: return DN_BLOAT_MODEL_5;
    case 8: return DN_BLOAT_CHUNK_8;
    default: return DN_BLOAT_INVALID_CHUNK;
    }
    if (bytes >= 4 && memcmp(data, "ATEX", 4) == 0) return DN_BLOAT_IMAGE;
    if (bytes >= 4 && memcmp(data, "ATTX", 4) == 0) return DN_BLOAT_TERRAIN;
    return DN_BLOAT_NONE;
}

u32 DnBloatFlags(u32 bytes, const void* data) { return DnBloatKind(bytes, data) == DN_BLOAT_MAP ? 3 : 0; }

void DnBloat(u32 fileId, u32 bytes, const void* data, u32* failed, Array<u8>* output, void** state) {
    *failed = 0;
    u32 kind = DnBloatKind(bytes, data);
    const DnBloaters* b = s_bloaters;
    u32 ok = 1;
    bool waits = false;
    switch (kind) {
    case DN_BLOAT_NONE:
    case DN_BLOAT_CHUNK_8:
        break;
    case DN_BLOAT_IMAGE:
        if (b && b->imageBloat) ok = b->imageBloat(bytes, data, output, state);
        break;
    case DN_BLOAT_MAP:
        if (b && b->mapBloat) {
            ok = b->mapBloat(fileId, data, bytes, nullptr, nullptr, 0);
            waits = ok == DN_MAP_WAITS;
        }
        break;
    case DN_BLOAT_MODEL:
    case DN_BLOAT_MODEL_5:
        if (b && b->modelBloatFile) ok = b->modelBloatFile(fileId, bytes, data, state);
        break;
    case DN_BLOAT_TERRAIN:
        if (b && b->terrainTextureBloat) b->terrainTextureBloat(data, bytes, output);
        break;
    case DN_BLOAT_SERVER_MAP:
        // Content from the server: logged and stored as it came, never the end of the run.
        LogPrintf(2, "Server map %#x", fileId);
        break;
    case DN_BLOAT_INVALID_CHUNK:
        LogPrintf(2, "Invalid riff type %#x", fileId);
        break;
    default:
        EdAssertFail("kind", kBloatSrc, __LINE__);
    }
    if (state && *state) return;  // it goes on later
    if (!ok) *failed = FC_BLOAT_FAILED;
    else if (waits) *failed = FC_BLOAT_WAITS;
    if (output && output->count && (output->count < bytes || memcmp(output->data, data, bytes) != 0))
        LogPrintf(2, "Bloating mismatch %#x type %u", fileId, kind);
}
