// The current map: loading by name with one re-bloat, the default map, the downloader's
// bloat, unloading.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"
#include "Evt/Evt.h"

namespace {

const char kMapApiFile[] = "MapApi";

MapInstance* CreateDefault(u32 type, MsProgress* progress) {
    const float extent[2] = {MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
    MapInstance* map = MapDataCreate(type, extent, progress);
    if (!map) EdAssertFail("map", kMapApiFile, __LINE__);
    return map;
}

// Loads a whole file's bytes: stream 1 of an id name, else the file by path.
MapInstance* LoadOnce(const wchar* name, u32 id, u32 type, Array<u8>* bytes, MsProgress* progress) {
    // The data pointer is good only between FileLockData and FileUnlockData, so the copy and the
    // whole parse happen inside that span. A missing, empty or unparsable file gives null, and the
    // handle is closed on each of the paths past the open.
    u32 error = 0;
    HFile file =
        id ? FileArchiveOpenId(nullptr, id, 1, FILE_OPEN_READ, &error) : FileOpen(name, FILE_OPEN_READ, &error);
    if (!file) return nullptr;
    MapInstance* map = nullptr;
    u32 size = 0;
    const void* data = FileLockData(file, &size);
    if (data && size) {
        // The copy comes before the parse, so the caller gets the raw bytes even when the parse
        // fails. Zeroing the count first lets a second pass replace the bytes of the first one.
        if (bytes) {
            bytes->count = 0;
            bytes->GrowCount(size, false);
            memcpy(bytes->data, data, size);
        }
        map = MapDataLoad(type, name, data, size, progress);
    }
    if (data) FileUnlockData(file, data);
    HandleClose(file);
    return map;
}

// Bloats stream 0 of the id into stream 1 again.
bool Rebloat(u32 id, u32 type) {
    u32 error = 0;
    HFile packed = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_READ, &error);
    if (!packed) return false;
    bool ok = false;
    u32 size = 0;
    const void* data = FileLockData(packed, &size);
    if (data && size) {
        // The re-bloat counts on a progress of its own without a callback, so the progress of the
        // load that asked for it does not move. The packed stream stays locked until MapBloatFile
        // has written stream 1.
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        Array<u8> scratch;
        scratch.growStep = 256;
        ok = MapBloatFile(id, type, data, size, &scratch, &progress);
    }
    if (data) FileUnlockData(packed, data);
    HandleClose(packed);
    return ok;
}

}  // namespace

MapInstance* MapGetCurrent() { return (MapInstance*)PropGet(PROP_SLOT_MAP); }

// Takes ownership of the map. The old map is destroyed while it still sits in the slot, so code
// that runs during its teardown still gets it from MapGetCurrent. Setting the map that is already
// current destroys nothing, and null unloads.
void MapSetCurrent(MapInstance* map) {
    MapInstance* old = MapGetCurrent();
    if (old && old != map) MapDataDestroy(old);
    PropSet(PROP_SLOT_MAP, map);
}

// Tries bytes the caller already holds first and falls through to the file when they do not parse.
// The name "(null)" asks for the default map and touches no file. The result is not made current
// here.
MapInstance* MapLoadFile(const wchar* name, u32 type, Array<u8>* bytes, MsProgress* progress) {
    if (bytes && bytes->count) {
        if (MapInstance* map = MapDataLoad(type, name, bytes->data, bytes->count, progress)) return map;
    }
    if (StrCmpW(name, u"(null)", -1) == 0) return CreateDefault(type, progress);
    u32 id = FileNameToId(name);
    MapInstance* map = nullptr;
    // At most two loads. With an id, a failed pass 0 leads to Rebloat, and pass 1 then reads the
    // fresh stream 1. A failure in pass 1 ends the loop, as does a failed re-bloat. A name with id
    // 0 is a plain path with no packed stream to go back to, so it gets one pass.
    for (u32 pass = 0; pass < 2 && !map; pass++) {
        map = LoadOnce(name, id, type, bytes, progress);
        if (map || pass || !id) break;
        LogPrintf(1, "Map file '%#08x' failed to load.  Attempting to re-bloat.", id);
        if (!Rebloat(id, type)) break;
    }
    if (!map && !EvtIsPlayback()) {
        char text[1024];
        MsNameText(name, text, sizeof text);
        LogPrintf(2, "Map '%s' failed to load", text);
    }
    return map;
}

bool MapLoadOrCreate(const wchar* name, u32 type, bool allowCreate, MsProgress* progress) {
    MapInstance* map = MapLoadFile(name, type, nullptr, progress);
    if (!map && allowCreate) {
        if (!EvtIsPlayback()) LogPrintf(2, "Creating default map");
        MsProgressToLow(progress);
        MsProgressNotify(progress);
        map = CreateDefault(type, progress);
    }
    // The slot changes only when there is a new map. If the load fails and creating is not
    // allowed, the former map stays current.
    if (map) MapSetCurrent(map);
    return map != nullptr;
}

bool MapLoad(const wchar* name, MapProgressProc callback, void* user) {
    if (!name) EdAssertFail("name", kMapApiFile, __LINE__);
    // The hook is optional, hence the test. It runs while the former map is still current, since
    // that one is replaced only after the new map has loaded.
    if (MapGetSectionHooks()->visibilityResetCache) MapGetSectionHooks()->visibilityResetCache();
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    return MapLoadOrCreate(name, MAP_TYPE_CLIENT, true, &progress);
}

bool MapBloatFile(u32 fileId, u32 type, const void* packed, u32 bytes, Array<u8>* out, MsProgress* progress,
                  u32* waitingFor) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    if (!MapDataBloat(name, packed, bytes, type, MS_LEVEL_BLOATED, progress, out, nullptr, nullptr, waitingFor))
        return false;
    // Stream 1 is opened for writing only after the whole bloat has succeeded, so a map that fails
    // or waits for a file leaves the stored one as it was. When only the open or the write fails,
    // out already holds the bloated bytes although the result is false.
    u32 error = 0;
    HFile file = FileArchiveOpenId(nullptr, fileId, 1, FILE_OPEN_WRITE, &error);
    if (!file) {
        if (!EvtIsPlayback()) LogPrintf(2, "Map '%#08x' could not be opened for writing", fileId);
        return false;
    }
    u32 written = FileWrite(file, out->data, out->count);
    HandleClose(file);
    return written != 0;
}

bool MapBloat(u32 fileId, const void* packed, u32 bytes, Array<u8>* out, MapProgressProc callback, void* user,
              u32* waitingFor) {
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    Array<u8> scratch;
    scratch.growStep = 256;
    return MapBloatFile(fileId, MAP_TYPE_CLIENT, packed, bytes, out ? out : &scratch, &progress, waitingFor);
}

// Uses the same type and level as MapBloat, so it looks at the dependency lists that a bloat of
// these bytes would read.
u32 MapFirstMissingFile(const void* packed, u32 bytes) {
    return MapDataFirstMissingFile(packed, bytes, MAP_TYPE_CLIENT, MS_LEVEL_BLOATED);
}

void MapUnload() {
    // The debug release and the sounds come first, while the map still exists.
    // MapSetCurrent(nullptr) then destroys it.
    if (MapGetSectionHooks()->visibilityReleaseDebug) MapGetSectionHooks()->visibilityReleaseDebug();
    MapSoundsGetOps()->stopAll(500);
    MapSetCurrent(nullptr);
}

bool MapIsLoaded() { return MapGetCurrent() != nullptr; }

u32 MapGetId() {
    MapInstance* map = MapGetCurrent();
    return map ? map->id : 0;
}

void MapSetId(u32 id) {
    if (MapInstance* map = MapGetCurrent()) map->id = id;
}
