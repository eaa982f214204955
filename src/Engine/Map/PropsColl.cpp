// The props' collision build at bloat time: each prop's model obstacle data (read once per model
// file) merged along straight runs and placed in the world as path shape points, the walkable
// planes a prop adds numbered over all props as path maps with their owners, portal ids
// numbered likewise, and the radius of every prop record filled in.
#include <math.h>
#include <string.h>

#include <string>
#include <unordered_map>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Props.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"
#include "Engine/Services/MsProgress.h"
#include "Host/Os/OsEndian.h"

namespace {

// A model obstacle point in model space.
struct ModelPoint {
    // Numbers for map, portal and target count from 1 within one model, and 0 means none.
    // ProcessProp adds the running bases to turn them into numbers over the whole map.
    u8 map, flags, portal, target;
    float x, y, z;
};

// A range in Builder::cache, held as first index and count because the vector's storage moves as
// models are added. A model whose collision data does not open keeps count 0 and radius 0.
struct ModelEntry {
    u32 count = 0, first = 0;
    float radius = 0;
};

// State carried from prop to prop. mapBase and portalBase are the highest numbers handed out so
// far, so the props must be processed in record order. Points without a map go to terrain and the
// others to planes, since the two are written out one after the other.
struct Builder {
    u32 mapBase = 0;
    u32 portalBase = 0;
    std::vector<u16> owners;
    std::vector<PropObstacle> terrain, planes;
    std::vector<ModelPoint> cache;
    std::unordered_map<std::u16string, ModelEntry> models;
    std::vector<ModelPoint> work;
};

// Folds ASCII letters to upper case, so names that differ only in case share one cache entry and
// the file is read once.
std::u16string Key(const wchar* name) {
    std::u16string key = name;
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
    return key;
}

// The model's obstacle data; false (logged) when the model is an archive file the archive lacks.
bool ModelData(Builder* b, const wchar* name, ModelEntry* out) {
    std::u16string key = Key(name);
    auto found = b->models.find(key);
    if (found != b->models.end()) {
        *out = found->second;
        return true;
    }
    u32 id = FileNameToId(name);
    // A name with id 0 skips the archive check and goes straight to the open below.
    if (id && !FileArchiveHasIdStream(nullptr, id, 0)) {
        LogPrintf(2, "Prop FileExists: %08x", id);
        return false;
    }
    ModelEntry entry;
    entry.first = (u32)b->cache.size();
    u32 error = 0;
    if (HFile file = ModelOpenCollisionData(name, &error)) {
        Array<ModelRecord16> points, properties;
        ModelReadObstacles(file, nullptr, nullptr, &points, &properties);
        HandleClose(file);
        for (u32 i = 0; i < points.count; i++) {
            const u8* w = (const u8*)points.data[i].words;
            ModelPoint p = {w[0], w[1], w[2], w[3], MsLoadF32(w + 4), MsLoadF32(w + 8), MsLoadF32(w + 12)};
            b->cache.push_back(p);
        }
        entry.count = points.count;
        // The first property whose leading word is 0 gives the radius. If there is none, the last
        // property's second word stands in.
        for (u32 i = 0; i < properties.count; i++) {
            bool radius = properties.data[i].words[0] == 0;
            if (radius || i + 1 == properties.count) {
                memcpy(&entry.radius, &properties.data[i].words[1], 4);
                if (radius) break;
            }
        }
    }
    // Stored even when the open failed, so later props with this model do not try the file again.
    b->models.emplace(key, entry);
    *out = entry;
    return true;
}

// The distance of m from the line through p and n, in x and y.
float LineDistance(const ModelPoint& p, const ModelPoint& m, const ModelPoint& n) {
    // When p and n share the same x and y this divides 0 by 0. The NaN then fails the "< 2" test
    // in ProcessProp, so the middle point is kept.
    float len = sqrtf((n.x - p.x) * (n.x - p.x) + (n.y - p.y) * (n.y - p.y));
    return fabsf((n.y - p.y) * (m.x - p.x) + (p.x - n.x) * (m.y - p.y)) / len;
}

// In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
float RoundEven(float v) { return (float)nearbyint(v); }

// Adds one prop's outline and model points to the builder and writes its radius into the record.
// The byte offsets are those of WriteRecord in PropsData.cpp: position at 2, forward at 26, scale
// at 38, radius at 42, flags at 46, outline count at 47.
void ProcessProp(Builder* b, u32 index, u8* record, const u8* outline, const ModelEntry& model) {
    float x = MsLoadF32(record + 2), y = MsLoadF32(record + 6), z = MsLoadF32(record + 10);
    Vec3 f = {MsLoadF32(record + 26), MsLoadF32(record + 30), MsLoadF32(record + 34)};
    float s = MsLoadF32(record + 38);
    u8 flags = record[46], n = record[47];
    for (u32 k = 0; k < n; k++) {
        // Flag 2 closes a run, so an outline of three points gets flags 0, 0, 2.
        PropObstacle o = {MsLoadF32(outline + 8 * k), MsLoadF32(outline + 8 * k + 4), 0, 0, k + 1 == n ? 2u : 0u, 0, 0};
        b->terrain.push_back(o);
    }
    // Stored before the early return, so props without path data still get their radius.
    MsStoreF32(record + 42, model.radius * s);
    if (!model.count || (flags & PROP_NO_PATH)) return;
    // Merge: points that lie within 2 units of a straight run of like points go.
    const ModelPoint* pts = b->cache.data() + model.first;
    std::vector<ModelPoint>& work = b->work;
    work.clear();
    for (u32 i = 0; i < model.count;) {
        const ModelPoint& p = pts[i++];
        work.push_back(p);
        // A point with either low flag set starts no merge, and the point after it is kept.
        if (p.flags & 3) continue;
        // Drops points between the kept point p and the one after the candidate. With p (0,0), m
        // (10,1) and next (20,0) the distance is 20/20 = 1, so m goes if its flags, map and portal
        // match. The model's last point is never a candidate, so a run keeps its far end.
        while (i + 1 < model.count) {
            const ModelPoint& m = pts[i];
            const ModelPoint& next = pts[i + 1];
            if (!(m.flags & 2) && m.flags == p.flags && m.map == p.map && m.portal == p.portal &&
                LineDistance(p, m, next) < 2) {
                i++;
                continue;
            }
            break;
        }
    }
    // Into the world, emitted without repeats.
    bool emitted = false;
    PropObstacle last = {};
    u32 lastMapByte = 0;
    u32 highestPortal = 0, highestMap = 0;
    for (const ModelPoint& p : work) {
        PropObstacle o;
        // Turns by the forward vector's x and y, scales, then moves. With forward (1,0), scale 2
        // and the prop at (100,50), point (3,4) lands at (108,44). Rounding comes before the
        // repeat test, so points that fall on the same whole x and y can be recognised as repeats.
        o.x = RoundEven((p.x * f.y + p.y * f.x) * s + x);
        o.y = RoundEven((p.y * f.y - p.x * f.x) * s + y);
        o.z = s * p.z + z;
        if (emitted && o.x == last.x && o.y == last.y && o.z == last.z && p.map == lastMapByte && !(last.flags & 2))
            continue;
        // With mapBase 5, the model's maps 1 to 3 become 6 to 8. Zero has to stay zero, as it
        // means no map.
        o.map = p.map ? b->mapBase + p.map : 0;
        o.flags = p.flags | (p.portal ? 4u : 0u);
        o.portal = (i16)(p.portal ? b->portalBase + p.portal : 0);
        o.target = (i16)(p.target ? b->mapBase + p.target : 0);
        (p.map ? b->planes : b->terrain).push_back(o);
        if (p.portal > highestPortal) highestPortal = p.portal;
        if (p.map > highestMap) highestMap = p.map;
        last = o;
        lastMapByte = p.map;
        emitted = true;
    }
    work.clear();
    // The bases move on after the loop, because all points of this prop must be numbered from the
    // same start.
    b->portalBase += highestPortal;
    if (highestMap) {
        // owners is indexed by map number. With mapBase 5 and highestMap 3 it grows to 9 entries
        // and slots 6 to 8 take this prop's index. Slot 0 belongs to no map and stays 0.
        b->owners.resize(b->mapBase + highestMap + 1, 0);
        for (u32 m = b->mapBase + 1; m < b->owners.size(); m++) b->owners[m] = (u16)index;
        b->mapBase += highestMap;
    }
}

}  // namespace

// Radii are written into records as the loop goes, but shapes, owners and wallLines are touched
// only after the last prop has passed, so a false return leaves those three as they were.
bool PropsCollisionBuild(u32 count, u32 size, u8* records, const wchar* names, MsProgress* progress,
                         std::vector<PropObstacle>* shapes, std::vector<u16>* owners, std::vector<Vec3>* wallLines) {
    if (count && !names) {
        LogPrintf(2, "Props: no model names for %u props", count);
        return false;
    }
    Array<u32> offsets;
    MsPathPackIndex(names, &offsets);
    Builder b;
    float step = count ? 1.0f / (float)count : 0, fraction = 0;
    u32 at = 0;
    for (u32 i = 0; i < count; i++) {
        // The fixed part must be present before the outline count at byte 47 is read. The 64-bit
        // sums keep a large offset from wrapping past the test.
        if ((u64)at + PROPS_RECORD_BYTES > size) return false;
        u8* record = records + at;
        u32 n = record[47];
        u32 name = OsLoadLe16(record);
        if ((u64)at + PROPS_RECORD_BYTES + 8ull * n > size || name >= offsets.count) {
            LogPrintf(2, "Props: prop %u has no model name or its outline is cut short", i);
            return false;
        }
        ModelEntry model;
        if (!ModelData(&b, names + offsets.data[name], &model)) return false;
        ProcessProp(&b, i, record, record + PROPS_RECORD_BYTES, model);
        at += PROPS_RECORD_BYTES + 8 * n;
        fraction += step;
        if (progress && progress->ranges.count) {
            MsProgressRange range = *progress->ranges.Last();
            // Maps the share of props done into the last range: low 0.2, high 0.6 and half the
            // props done give 0.4.
            progress->current = progress->reported = range.low + (range.high - range.low) * fraction;
            MsProgressNotify(progress);
        }
    }
    shapes->insert(shapes->end(), b.terrain.begin(), b.terrain.end());
    shapes->insert(shapes->end(), b.planes.begin(), b.planes.end());
    owners->insert(owners->end(), b.owners.begin(), b.owners.end());
    // Each terrain point with flag 4 gives a line to the point after it, stored as two entries.
    // The bound stops one short because the last point has no successor.
    for (size_t i = 0; i + 1 < b.terrain.size(); i++) {
        if (!(b.terrain[i].flags & 4)) continue;
        wallLines->push_back({b.terrain[i].x, b.terrain[i].y, b.terrain[i].z});
        wallLines->push_back({b.terrain[i + 1].x, b.terrain[i + 1].y, b.terrain[i + 1].z});
    }
    return true;
}
