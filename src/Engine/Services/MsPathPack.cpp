/*
 * Converts lists of file names between the stored path-pack chunk and the packed list used in
 * memory, and indexes the latter. Reading and writing both pass each name through
 * MapPathCheckName, so the same length limit holds in both directions; a bad name fails a read but
 * asserts in a write.
 */
#include "Engine/Services/MsPathPack.h"

#include <stdio.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsEndian.h"

namespace {
const char kFile[] = "MsPathPack";
}  // namespace

void MsNameText(const wchar* name, char* out, u32 bytes) {
    if (!bytes) return;
    out[0] = 0;
    if (!name) return;
    u32 id = FileNameToId(name);
    // The width of 8 includes the 0x, so id 0x1234 prints as 0x001234.
    if (id) snprintf(out, bytes, "%#08x", id);
    else StrUtf8FromW(out, name, bytes);
}

bool MapPathCheckName(const wchar* name, u32* length) {
    u32 n = 0;
    while (n < MAP_PATH_MAX_CHARS && name[n]) n++;
    // The scan stops after 260 characters even without a NUL, so 259 is the longest length that
    // passes.
    if (n == 0 || n >= MAP_PATH_MAX_CHARS) {
        char text[1024];
        MsNameText(name, text, sizeof text);
        LogPrintf(2, "MapPath: Invalid filename '%s'", text);
        return false;
    }
    if (length) *length = n;
    return true;
}

// Two NULs in a row form an empty name, which fails the whole read, so a chunk must not hold the
// empty name that ends a list in memory.
bool MapPathRead(u32 bytes, const void* data, Array<wchar>* out) {
    if (!bytes || !data || !out) EdAssertFail("bytes && data && out", kFile, __LINE__);
    const u8* p = (const u8*)data;
    if (bytes < MAP_PATH_HEADER_BYTES) {
        LogPrintf(2, "MapPath: Invalid size");
        return false;
    }
    u32 signature = OsLoadLe32(p);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogPrintf(2, "MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return false;
    }
    if (p[4] != MAP_PATH_VERSION) {
        LogPrintf(2, "MapPath: Invalid version (found %u, expected %u)", (u32)p[4], MAP_PATH_VERSION);
        return false;
    }
    // The names start at an odd offset: they are read unit by unit into the output.
    u32 before = out->count;
    u32 units = (bytes - MAP_PATH_HEADER_BYTES) / 2;
    const u8* names = p + MAP_PATH_HEADER_BYTES;
    u32 start = 0;
    for (u32 i = 0; i < units; i++) {
        wchar c = (wchar)OsLoadLe16(names + 2 * i);
        out->Add(c);
        if (c) continue;
        // A whole name with its NUL lies in out from before + start.
        if (!MapPathCheckName(out->data + before + start, nullptr)) {
            out->Truncate(before);
            return false;
        }
        start = i + 1;
    }
    out->Truncate(before + start);  // a trailing fragment without its NUL is dropped
    return true;
}

void MapPathWrite(const wchar* list, Array<u8>* out) {
    if (!list || !out) EdAssertFail("list && out", kFile, __LINE__);
    u32 at = out->count;
    out->GrowCount(at + MAP_PATH_HEADER_BYTES, false);
    OsStoreLe32(out->data + at, MAP_PATH_SIGNATURE);
    out->data[at + 4] = MAP_PATH_VERSION;
    for (const wchar* name = list; *name;) {
        u32 n = 0;
        if (!MapPathCheckName(name, &n)) EdAssertFail("MapPathCheckName", kFile, __LINE__);
        // Runs to n inclusive to store the NUL too, low byte first as MapPathRead expects. The
        // name ab takes 6 bytes after the header.
        for (u32 i = 0; i <= n; i++) {
            out->Add((u8)name[i]);
            out->Add((u8)(name[i] >> 8));
        }
        name += n + 1;
    }
}

// For ab, c and the ending empty name the offsets are 0 and 3.
void MsPathPackIndex(const wchar* list, Array<u32>* offsets) {
    offsets->count = 0;
    if (!list) return;
    for (u32 at = 0; list[at];) {
        offsets->Add(at);
        while (list[at]) at++;
        at++;
    }
}
