// Loading, creating, unloading and bloating map data by the section table.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/Zn.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Services/MsPathPack.h"
#include "Mdl/Mdl.h"

namespace {

const char kMapDataFile[] = "MapData";
const char* const kLevelNames[3] = {"Raw", "Stripped", "Bloated"};

void Report(const wchar* name, const char* problem, u32 section, u32 level, bool dependencies) {
    char text[1024];
    MsNameText(name, text, sizeof text);
    LogPrintf(2, "Map '%s' %s chunk '%S %s %s'", text, problem, g_mapSections[section].name,
              level < 3 ? kLevelNames[level] : "?", dependencies ? "Dependencies" : "Data");
}

// The first archive file of a dependency list (its names one after another, an empty name at
// the end) that the archive does not hold yet; 0 when it holds every one.
u32 FirstMissingFile(const wchar* names) {
    // Steps from name to name by length plus the ending 0. A name that gives no archive id is
    // passed over, and only stream 0, the packed file, is looked for.
    for (const wchar* n = names; n && *n; n += StrLenW(n) + 1)
        if (u32 id = FileNameToId(n); id && !FileArchiveHasIdStream(nullptr, id, 0)) return id;
    return 0;
}

bool KindOk(const wchar* name, u32 count, const void* bytes) {
    u32 kind = RiffGetKind(count, bytes);
    if (kind == 1 || kind == 3) return true;
    char text[1024];
    MsNameText(name, text, sizeof text);
    LogPrintf(2, "Map '%s' is not a valid riff type", text);
    return false;
}

// Reads a section's dependency list into names (with the list's ending empty name); false
// when the chunk is there and does not parse. *found says whether there was one.
bool ReadDependencies(HRiff riff, u32 id, Array<wchar>* names, bool* found) {
    u32 size = 0;
    const void* data = RiffLockChunk(riff, id, &size);
    *found = data != nullptr;
    // No list is a normal case and not a failure, so callers must look at *found as well as the
    // result. Names are appended, which is why callers zero the count before each call.
    if (!data) return true;
    bool ok = MapPathRead(size, data, names);
    RiffUnlockChunk(riff, id);
    // This extra 0 is the empty name at which the walks over the list stop. A list without names
    // therefore holds just one character.
    if (ok) names->Add(0);
    return ok;
}

// Where a walk started, so that a failed walk leaves the progress as it found it.
struct Mark {
    u32 depth;
    float current, reported;
};
Mark Remember(const MsProgress* progress) { return {progress->ranges.count, progress->current, progress->reported}; }
// A failing section breaks out between MsProgressPush and MsProgressPop, so its range is still on
// the stack. Cutting back to the remembered depth also removes ranges that the section itself left
// there.
void Unwind(MsProgress* progress, const Mark& mark) {
    if (progress->ranges.count > mark.depth) progress->ranges.Truncate(mark.depth);
    progress->current = mark.current;
    progress->reported = mark.reported;
}

}  // namespace

MapInstance* MapInstanceNew() {
    auto* map = new (MemAlloc(sizeof(MapInstance), MEM_FLAG_ZERO, kMapDataFile, __LINE__)) MapInstance();
    for (Array<MapMissionPoint>& list : map->mission.points) list.growStep = 64;
    map->scratch.growStep = 64;
    map->intersectLine = MapSectionsLineTest;
    return map;
}

void MapInstanceFree(MapInstance* map) {
    // The overlays go while the instance is still whole, before its destructor runs.
    MapOverlaysFree(map);
    map->~MapInstance();
    MemFree(map);
}

// Builds a map by walking the type's section table in order. Each section is imported from its
// chunk, or created empty when the file has neither its data nor its dependency list and the row
// can create one. The caller owns the result. A failure gives null, with the finished sections
// undone and the progress put back.
MapInstance* MapDataLoad(u32 type, const wchar* name, const void* bytes, u32 count, MsProgress* progress) {
    if (type >= MAP_TYPE_COUNT || !name || !bytes || !count) EdAssertFail("", kMapDataFile, __LINE__);
    if (!KindOk(name, count, bytes)) return nullptr;
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, count, bytes);
    if (!riff) return nullptr;
    const MapTypeDesc& t = g_mapTypes[type];
    MapInstance* map = MapInstanceNew();
    // MapDataDestroy picks the section table by this field, so it has to match the table used
    // here.
    map->type = type;
    Mark mark = Remember(progress);
    // Counts the finished sections. Each failure leaves by break before the increment, so a
    // failure at index 5 leaves done at 5, and the cleanup below destroys 4 down to 0.
    u32 done = 0;
    bool ok = true;
    Array<wchar> names;
    for (; done < t.count && ok; done++) {
        u32 section = t.entries[done].section;
        if (section >= MAP_SECTION_COUNT || !g_mapSections[section].import) EdAssertFail("", kMapDataFile, __LINE__);
        const MapSectionDesc& row = g_mapSections[section];
        // Each section gets an equal share of the progress: with 20 entries, 0.05 each.
        MsProgressPush(progress, 1.0f / (float)t.count);
        names.count = 0;
        bool listed = false;
        if (!ReadDependencies(riff, MapChunkId(section, t.level, 1), &names, &listed)) {
            Report(name, "corrupt", section, t.level, true);
            ok = false;
            break;
        }
        u32 id = MapChunkId(section, t.level, 0);
        u32 size = 0;
        const u8* data = (const u8*)RiffLockChunk(riff, id, &size);
        if (!data && !listed) {
            if (row.create) {
                // The extent comes from the map rectangle as the earlier rows left it, so the row
                // that sets the rectangle has to stand before the rows created from it.
                const float extent[2] = {map->params.rect[2] - map->params.rect[0],
                                         map->params.rect[3] - map->params.rect[1]};
                row.create(extent, type, t.level, progress, map);
            } else {
                Report(name, "missing", section, t.level, false);
                ok = false;
                break;
            }
        } else {
            // A section may have only a dependency list. Its import then gets null data with size
            // 0, so each import has to accept that.
            ok = row.import(t.level, name, type, data ? size : 0, data, listed ? names.data : nullptr, progress, map);
            if (data) RiffUnlockChunk(riff, id);
            if (!ok) {
                Report(name, "corrupt", section, t.level, false);
                break;
            }
        }
        MsProgressPop(progress);
        MsProgressNotify(progress);
    }
    HandleClose(riff);
    if (!ok) {
        // The sections made so far go, newest first; the failing one cleaned up after itself.
        for (u32 i = done; i-- > 0;) {
            const MapSectionDesc& row = g_mapSections[t.entries[i].section];
            if (row.destroy) row.destroy(t.level, map);
        }
        MapInstanceFree(map);
        Unwind(progress, mark);
        return nullptr;
    }
    // The top byte of the flags decides: 0x03000000 gives 3 and picks set 1, 0x02FFFFFF gives 2
    // and picks set 0.
    ModelSetMaterialSet((map->params.flags >> 24) >= 3 ? 1 : 0);
    return map;
}

MapInstance* MapDataCreate(u32 type, const float extent[2], MsProgress* progress) {
    if (type >= MAP_TYPE_COUNT) EdAssertFail("", kMapDataFile, __LINE__);
    const MapTypeDesc& t = g_mapTypes[type];
    MapInstance* map = MapInstanceNew();
    map->type = type;
    for (u32 i = 0; i < t.count; i++) {
        MsProgressPush(progress, 1.0f / (float)t.count);
        const MapSectionDesc& row = g_mapSections[t.entries[i].section];
        // Rows without a create function are passed over, so the map lacks those sections.
        // MapDataDestroy still calls their destroy, which therefore has to cope with a section
        // that was never made.
        if (row.create) row.create(extent, type, t.level, progress, map);
        MsProgressPop(progress);
        MsProgressNotify(progress);
    }
    return map;
}

void MapDataDestroy(MapInstance* map) {
    if (!map) EdAssertFail("map", kMapDataFile, __LINE__);
    ModelSetMaterialSet(0);
    const MapTypeDesc& t = g_mapTypes[map->type];
    // Sections go in the reverse of their table order, so a later one may still use an earlier one
    // while it is torn down.
    for (u32 i = t.count; i-- > 0;) {
        const MapSectionDesc& row = g_mapSections[t.entries[i].section];
        if (row.destroy) row.destroy(t.level, map);
    }
    MapInstanceFree(map);
}

// Turns a map of one level into the next by running each section's bloat function and collecting
// the results in a new riff. Nothing reaches out until all sections have passed. False means a
// corrupt map, or one that waits for a file, and only the second sets *waitingFor to an id.
bool MapDataBloat(const wchar* name, const void* bytes, u32 count, u32 type, u32 level, MsProgress* progress,
                  Array<u8>* out, MapNameMapper mapper, void* user, u32* waitingFor) {
    // Cleared before the first exit, so a failure for another reason reads as 0.
    if (waitingFor) *waitingFor = 0;
    if (!name || !bytes || !count || type >= MAP_TYPE_COUNT || level >= 3 || (type == MAP_TYPE_RAW && level != 0) ||
        !out)
        EdAssertFail("", kMapDataFile, __LINE__);
    out->growStep = 131072;
    if (!KindOk(name, count, bytes)) return false;
    // Chunks are read one level below the one written: level 2 reads level 1. Level 0 has nothing
    // below it and reads its own level.
    u32 source = level ? level - 1 : 0;
    HRiff in = RiffOpen(RIFF_FLAG_CALLER_BUFFER, count, bytes);
    if (!in) return false;
    const MapTypeDesc& t = g_mapTypes[type];
    HRiff result = RiffCreate(t.riffKind);
    // Shared by all rows of this run. A row can leave its terrain, props, ground cover or
    // collision here for later rows, so the table order matters. The objects are destroyed after
    // the loop on success and failure alike.
    MapBloatContext context = {};
    Array<wchar> names, mapped;
    names.growStep = mapped.growStep = 128;
    Mark mark = Remember(progress);
    bool ok = true;
    for (u32 i = 0; i < t.count && ok; i++) {
        u32 section = t.entries[i].section;
        if (section >= MAP_SECTION_COUNT) EdAssertFail("", kMapDataFile, __LINE__);
        const MapSectionDesc& row = g_mapSections[section];
        MsProgressPush(progress, 1.0f / (float)t.count);
        names.count = 0;
        bool listed = false;
        // Entries with flag 1 never have their list read here, so they count as present only when
        // they have data. MapDataFirstMissingFile skips the same entries.
        if (!(t.entries[i].flags & 1) && !ReadDependencies(in, MapChunkId(section, source, 1), &names, &listed)) {
            Report(name, "corrupt", section, source, true);
            ok = false;
            break;
        }
        u32 id = MapChunkId(section, source, 0);
        u32 size = 0;
        const u8* data = (const u8*)RiffLockChunk(in, id, &size);
        if (!data && !listed) {
            if (!row.create) {
                Report(name, "missing", section, source, false);
                ok = false;
                break;
            }
            // The section gets no chunk in the result. MapDataLoad will find none either and call
            // the row's create function then, so leaving it out loses nothing.
            MsProgressPop(progress);
            MsProgressNotify(progress);
            continue;
        }
        u32 outId = MapChunkId(section, level, 0);
        Array<u8>* chunk = RiffBeginChunk(result, outId);
        if (!chunk) EdAssertFail("chunk", kMapDataFile, __LINE__);
        chunk->growStep = 131072;
        bool passed = true;
        if (row.bloat)
            passed =
                row.bloat(level, type, data ? size : 0, data, listed ? names.data : nullptr, &context, progress, chunk);
        // A row without a bloat function, or one that succeeds but writes nothing, has its source
        // bytes passed on unchanged. The source chunk must stay locked until this copy is done.
        if (passed && chunk->count == 0 && data) {
            chunk->GrowCount(size, false);
            memcpy(chunk->data, data, size);
        }
        if (data) RiffUnlockChunk(in, id);
        RiffEndChunk(result, outId);
        if (!passed) {
            // A section that failed while a file it names has not come yet is not corrupt: the
            // map waits for that file.
            if (const u32 missing = listed ? FirstMissingFile(names.data) : 0) {
                char text[1024];
                MsNameText(name, text, sizeof text);
                LogPrintf(1, "Map '%s' waits for file %#x (chunk '%S %s Data')", text, missing, row.name,
                          kLevelNames[source]);
                if (waitingFor) *waitingFor = missing;
            } else {
                Report(name, "corrupt", section, source, false);
            }
            ok = false;
            break;
        }
        // A count of 1 is only the ending empty name, so no dependency chunk is written for an
        // empty list.
        if (listed && names.count > 1) {
            const wchar* list = names.data;
            if (mapper) {
                mapped.count = 0;
                wchar buffer[MAP_PATH_MAX_CHARS];
                for (const wchar* n = names.data; *n; n += StrLenW(n) + 1) {
                    // The mapper may return the shared buffer, so each name is copied out before
                    // the next call. The names "a" and "bc" become a, 0, b, c, 0 and a last 0 that
                    // ends the list.
                    const wchar* m = mapper(n, MAP_PATH_MAX_CHARS, buffer, user);
                    if (!m) EdAssertFail("mapped name", kMapDataFile, __LINE__);
                    for (u32 k = 0; m[k]; k++) mapped.Add(m[k]);
                    mapped.Add(0);
                }
                mapped.Add(0);
                list = mapped.data;
            }
            u32 depsId = MapChunkId(section, level, 1);
            Array<u8>* deps = RiffBeginChunk(result, depsId);
            if (!deps) EdAssertFail("deps", kMapDataFile, __LINE__);
            MapPathWrite(list, deps);
            RiffEndChunk(result, depsId);
        }
        MsProgressPop(progress);
        MsProgressNotify(progress);
    }
    // The objects the rows built for the rows after them.
    if (context.groundCover) ZnDestroy(context.groundCover);
    if (context.terrain) TrnDestroy(context.terrain);
    if (context.props) PropsDestroy(context.props);
    CollDestroy(context.collision);
    // On failure out gets no bytes from here, and the progress goes back to where it stood at the
    // start.
    if (ok) RiffWrite(result, out);
    else Unwind(progress, mark);
    HandleClose(in);
    HandleClose(result);
    return ok;
}

// Scans the lists that MapDataBloat would read for the same level, without bloating anything, and
// stops at the first file not held. Bytes that cannot be opened as a map also give 0, so 0 does
// not prove that the map is sound.
u32 MapDataFirstMissingFile(const void* bytes, u32 count, u32 type, u32 level) {
    if (!bytes || !count || type >= MAP_TYPE_COUNT || level == 0 || level >= 3 || RiffGetKind(count, bytes) == 0)
        return 0;
    HRiff in = RiffOpen(RIFF_FLAG_CALLER_BUFFER, count, bytes);
    if (!in) return 0;
    const MapTypeDesc& t = g_mapTypes[type];
    Array<wchar> names;
    names.growStep = 128;
    u32 missing = 0;
    for (u32 i = 0; i < t.count && !missing; i++) {
        if (t.entries[i].flags & 1 || t.entries[i].section >= MAP_SECTION_COUNT) continue;
        names.count = 0;
        bool listed = false;
        // A list that does not parse is the bloat's to report.
        if (ReadDependencies(in, MapChunkId(t.entries[i].section, level - 1, 1), &names, &listed) && listed)
            missing = FirstMissingFile(names.data);
    }
    HandleClose(in);
    return missing;
}
