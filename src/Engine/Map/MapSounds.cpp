/*
 * Turns a listener position into the background sounds that play and their volumes, and imports
 * the regions they come from. Each update gives both lists a new generation, adds the wanted
 * sounds with a weight, then lets Apply stop what was not renewed, start what is new and set the
 * volumes. Playing sounds live in the list entries as handles and reach the engine through a
 * replaceable table of functions. Entries borrow their name pointers from the regions, which hold
 * the references in a shared name table, so the lists must be emptied before the names are
 * released.
 */
#include "Engine/Map/MapSounds.h"

#include <algorithm>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"

namespace {

const char kMapSoundsFile[] = "MapSounds";

// Each text is its own allocation, so the pointers handed out stay valid when the array grows or
// is reordered.
struct Name {
    wchar* text;
    u32 refs;
};
Array<Name> s_names;

void Release(HSound sound) { HandleClose(sound); }
const MapSoundOps kEngine = {SndPlay, SndSetVolume, SndStop, Release, SndStopAll, SndSetListener, SndUpdate};
const MapSoundOps* s_ops = &kEngine;

// A key already in the list keeps its sound handle and its failed mark, so a sound carries on
// across updates with only its weight renewed. A second call for a key within one generation adds
// to the weight instead.
void Add(MapSoundList* list, i32 key, const wchar* name, float w) {
    if (!list->enabled) return;
    for (u32 i = 0; i < list->entries.count; i++) {
        MapSoundEntry& e = list->entries.data[i];
        if (e.key != key) continue;
        if (e.generation == list->generation) {
            e.weight += w;
        } else {
            e.generation = list->generation;
            e.weight = w;
        }
        return;
    }
    list->entries.Add({0, list->generation, key, name, nullptr, w});
}

// Must run after the Add calls of an update, since an entry whose generation is behind the list's
// counts as no longer wanted.
void Apply(MapSoundList* list, u32 flags) {
    Array<MapSoundEntry>& e = list->entries;
    if (!list->enabled || !e.count) return;
    if (e.count >= 2)
        std::stable_sort(e.data, e.data + e.count, [](const MapSoundEntry& a, const MapSoundEntry& b) {
            if (a.generation != b.generation) return a.generation < b.generation;
            return a.weight > b.weight;
        });
    float total = 0;
    for (u32 i = 0; i < e.count;) {
        MapSoundEntry& entry = e.data[i];
        if (entry.generation != list->generation || i >= MAP_SOUNDS_MAX_PLAYING) {
            if (entry.sound) {
                s_ops->stop(entry.sound, MAP_SOUNDS_FADE_MS);
                s_ops->release(entry.sound);
            }
            e.RemoveAtUnordered(i);  // the last entry takes its place and is examined next
            continue;
        }
        // A sound that failed to start still counts here, so its share stays silent and the others
        // do not grow louder.
        total += entry.weight;
        if (!entry.sound && !entry.failed) {
            entry.sound = s_ops->play(entry.name, flags);
            if (!entry.sound) entry.failed = 1;
        }
        i++;
    }
    // Weights are scaled down but not up: two of 1 play at 0.5 each, while a lone 0.4 stays at
    // 0.4.
    if (total < 1) total = 1;
    for (u32 i = 0; i < e.count; i++)
        if (e.data[i].sound) s_ops->setVolume(e.data[i].sound, e.data[i].weight / total);
}

void Empty(MapSoundList* list, u32 fadeMs) {
    for (u32 i = 0; i < list->entries.count; i++) {
        HSound h = list->entries.data[i].sound;
        if (!h) continue;
        if (fadeMs) s_ops->stop(h, fadeMs);
        s_ops->release(h);
    }
    list->entries.count = 0;
}

void InitList(MapSoundList* list) {
    list->enabled = 1;
    list->generation = 0;
    list->entries.growStep = 10;
}

void ReleaseName(const wchar* name) {
    if (name) MapSoundNameRelease(name);
}

// A name of the section's list by index: false for an index past the list; 0xFFFF is none.
bool NameAt(const wchar* names, const Array<u32>& index, u32 i, const wchar** out) {
    *out = nullptr;
    // No name is a valid answer, so the caller gets true with a null pointer; any other success
    // hands over a reference the caller must release.
    if (i == MAP_SOUNDS_NONE) return true;
    if (i >= index.count) return false;
    *out = MapSoundNameIntern(names + index.data[i]);
    return true;
}

// Equal radii leave a band of width zero, which would divide by zero; it counts as full weight.
float Ratio(float a, float b) { return b > 0 ? a / b : 1.0f; }

}  // namespace

// The spelling stored first is the one returned for later matches, and each call must be paid back
// with one MapSoundNameRelease.
const wchar* MapSoundNameIntern(const wchar* name) {
    for (u32 i = 0; i < s_names.count; i++)
        if (StrCmpIW(s_names.data[i].text, name) == 0) {
            s_names.data[i].refs++;
            return s_names.data[i].text;
        }
    s_names.Add({StrDupW(name), 1});
    return s_names.Last()->text;
}

// Looks for the pointer, not the text, so a copy of the name will not do.
void MapSoundNameRelease(const wchar* name) {
    for (u32 i = 0; i < s_names.count; i++) {
        if (s_names.data[i].text != name) continue;
        if (--s_names.data[i].refs == 0) {
            MemFree(s_names.data[i].text);
            s_names.RemoveAtUnordered(i);
            if (!s_names.count) s_names.FreeStorage();
        }
        return;
    }
    EdAssertFail("known name", kMapSoundsFile, __LINE__);
}

u32 MapSoundNameCount() { return s_names.count; }

// Handles already held are later stopped and released through the new table, so switch while the
// lists are empty.
void MapSoundsSetOps(const MapSoundOps* ops) { s_ops = ops ? ops : &kEngine; }
const MapSoundOps* MapSoundsGetOps() { return s_ops; }

MapSounds* MapSoundsCreate() {
    auto* s = new (MemAlloc(sizeof(MapSounds), MEM_FLAG_ZERO, kMapSoundsFile, __LINE__)) MapSounds();
    s->regions.growStep = 9;
    InitList(&s->mixed);
    InitList(&s->dominant);
    return s;
}

// Also clears up after an import that failed halfway: names not read yet are null and are passed
// over.
void MapSoundsDestroy(MapSounds* sounds) {
    if (!sounds) return;
    Empty(&sounds->mixed, 0);
    Empty(&sounds->dominant, 0);
    ReleaseName(sounds->map.mixed);
    ReleaseName(sounds->map.dominant);
    for (u32 i = 0; i < sounds->regions.count; i++) {
        ReleaseName(sounds->regions.data[i].mixed);
        ReleaseName(sounds->regions.data[i].dominant);
    }
    sounds->~MapSounds();
    MemFree(sounds);
}

MapSounds* MapSoundsImport(const u8* data, u32 bytes, const wchar* names) {
    if (!data || bytes < 8 || OsLoadLe32(data) != MAP_SOUNDS_SIGNATURE || OsLoadLe32(data + 4) != MAP_SOUNDS_VERSION)
        return nullptr;
    MapSounds* s = MapSoundsCreate();
    Array<u32> index;
    MsPathPackIndex(names, &index);
    const u8* p = data + 8;
    const u8* end = data + bytes;
    // Chunk 0 holds two 16-bit name indices, the map's own pair. If the second is bad, the first
    // is released by MapSoundsDestroy below.
    bool ok = MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 0, nullptr) && end - p >= 4 &&
              NameAt(names, index, OsLoadLe16(p), &s->map.mixed) &&
              NameAt(names, index, OsLoadLe16(p + 2), &s->map.dominant);
    if (ok) {
        p += 4;
        ok = MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 1, nullptr) && end - p >= 2;
    }
    if (ok) {
        u32 count = OsLoadLe16(p);
        p += 2;
        // Checked once for all records, since the loop reads them without a further bounds test.
        ok = (size_t)(end - p) >= (size_t)count * MAP_SOUNDS_REGION_BYTES;
        u32 want = 2 * s->regions.count + count;
        if (ok) s->regions.Reserve(want > s->regions.capacity ? want : s->regions.capacity, s->regions.count);
        for (u32 i = 0; ok && i < count; i++, p += MAP_SOUNDS_REGION_BYTES) {
            // The file stores the radii as inner, outer, middle. A region whose radii are zero or
            // out of order is dropped alone and the import goes on.
            u32 inner = OsLoadLe32(p + 12), outer = OsLoadLe32(p + 16), middle = OsLoadLe32(p + 20);
            if (inner == 0 || inner > middle || middle > outer) continue;
            MapSoundRegion r = {};
            r.x = (float)(i32)OsLoadLe32(p + 4);
            r.y = (float)(i32)OsLoadLe32(p + 8);
            r.inner2 = (float)inner * (float)inner;
            r.middle2 = (float)middle * (float)middle;
            r.outer2 = (float)outer * (float)outer;
            ok = NameAt(names, index, OsLoadLe16(p), &r.mixed);
            // The region is not in the array yet, so MapSoundsDestroy would miss its first name.
            if (ok && !NameAt(names, index, OsLoadLe16(p + 2), &r.dominant)) {
                ok = false;
                ReleaseName(r.mixed);
            }
            if (ok) s->regions.Add(r);
        }
    }
    if (ok) ok = MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 255, nullptr);
    if (!ok) {
        MapSoundsDestroy(s);
        return nullptr;
    }
    return s;
}

void MapSoundsUpdate(MapSounds* sounds, const float listener[2]) {
    if (!sounds) return;
    sounds->mixed.generation++;
    sounds->dominant.generation++;
    float total = 0;
    i32 candidate = -1;
    u32 bestClass = 0;
    float bestD2 = 0;
    for (u32 i = 0; i < sounds->regions.count; i++) {
        const MapSoundRegion& r = sounds->regions.data[i];
        float dx = listener[0] - r.x, dy = listener[1] - r.y;
        float d2 = dx * dx + dy * dy;
        // Inside the outer radius the weight falls from 1 at the inner radius to 0 at the outer,
        // linear in the squared distance: radii 100 and 200 at distance 150 give (40000 - 22500) /
        // 30000 = 0.58.
        if (d2 > r.outer2) continue;
        // An empty band between the inner and outer radius is all inside.
        float w = d2 < r.inner2 ? 1.0f : Ratio(r.outer2 - d2, r.outer2 - r.inner2);
        if (r.mixed) {
            Add(&sounds->mixed, (i32)i, r.mixed, w);
            total += w;
        }
        if (r.dominant) {
            u32 cls = d2 <= r.inner2 ? 0 : d2 <= r.middle2 ? 1 : 2;
            // An inner band beats a shorter distance; within one band the nearest centre wins, and
            // on a tie the later region.
            if (candidate < 0 || cls < bestClass || (cls == bestClass && d2 <= bestD2)) {
                candidate = (i32)i;
                bestClass = cls;
                bestD2 = d2;
            }
        }
    }
    // The map's own sound fills what the regions leave: a total of 0.4 gives it 0.6.
    if (total < 1 && sounds->map.mixed) Add(&sounds->mixed, -1, sounds->map.mixed, 1 - total);
    if (candidate < 0) {
        if (sounds->map.dominant) Add(&sounds->dominant, -1, sounds->map.dominant, 1.0f);
    } else {
        const MapSoundRegion& r = sounds->regions.data[candidate];
        // The region's sound falls from 1 at the inner radius to 0 at the middle one; beyond that
        // only the map's sound is added, rising from 0 to 1 at the outer radius.
        if (bestClass == 2) {
            if (sounds->map.dominant)
                Add(&sounds->dominant, -1, sounds->map.dominant, Ratio(bestD2 - r.middle2, r.outer2 - r.middle2));
        } else {
            float w = bestClass == 0 ? 1.0f : Ratio(r.middle2 - bestD2, r.middle2 - r.inner2);
            Add(&sounds->dominant, candidate, r.dominant, w);
        }
    }
    Apply(&sounds->mixed, MAP_SOUNDS_MIXED_FLAGS);
    Apply(&sounds->dominant, MAP_SOUNDS_DOMINANT_FLAGS);
}

// Emptying a list also forgets its failed marks, so sounds that could not start are tried again
// once it is back on. Nothing plays until the next update adds entries.
void MapSoundsSetEnabled(MapSounds* sounds, bool dominant, bool mixed) {
    if (!sounds) return;
    MapSoundList* lists[2] = {&sounds->dominant, &sounds->mixed};
    bool on[2] = {dominant, mixed};
    for (u32 k = 0; k < 2; k++) {
        if (!on[k] && lists[k]->enabled) Empty(lists[k], MAP_SOUNDS_OFF_FADE_MS);
        lists[k]->enabled = on[k] ? 1 : 0;
    }
}
