// The reader of the Bloated Path section. The section comes with downloaded maps: every count,
// index, reference and pairing is checked, and data that breaks one fails the import with a
// log line instead of reaching the searches.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/PathData.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"
#include "Host/Os/OsEndian.h"

namespace {

// Turns a Bloated path section into PathMapData and wraps it in a PathContext. PathImportData runs
// seven steps in the fixed order of the chunks, each moving a shared cursor past what it read.
// ImportState carries what outlives a single map: serial counters, the portals waiting for a
// partner and a reusable vertex buffer. Indices in the section become pointers into arrays
// allocated beforehand, so a record may refer to one that has not been read yet. When a step
// fails, the data built so far is deleted and null is returned.
const char kPathImportFile[] = "PathImport";

// The running state of one import.
struct ImportState {
    // Owned by PathImportData until PathContextCreate takes it over.
    PathMapData* data;
    // Runs on across the maps, so a trapezoid's serial is unique within the whole section and the
    // final value is the total.
    u32 trapezoidSerial = 0;
    // Raised before use, so node serials start at 1 and, like the trapezoids', run on across maps.
    u32 nodeSerial = 0;
    std::unordered_map<u32, PathPortal*> portals;  // (portal id | map << 16) -> first portal added
    std::vector<Vec2> vertices;                    // of the map being read
};

// Returns false so that a caller can log and leave in a single statement.
bool Fail(const char* what) {
    LogPrintf(2, "Path: %s", what);
    return false;
}

// A sub-chunk of the tag whose payload holds exactly `bytes`.
bool Sub(const u8** cursor, const u8* end, u32 tag, u64 bytes) {
    u32 length = 0;
    if (!MsChunkRead(MS_LEVEL_BLOATED, cursor, end, tag, &length)) return false;
    return length == bytes;
}

float F32(const u8* p) { return MsLoadF32(p); }

// Reads the three words that PathBloat writes: magic, version and source. The cursor moves only
// when all of them are accepted.
bool ReadHeader(ImportState*, const u8** cursor, const u8* end) {
    if (end - *cursor < 12) return Fail("section header cut short");
    const u8* p = *cursor;
    if (OsLoadLe32(p) != PATH_MAGIC || OsLoadLe32(p + 4) != PATH_VERSION) return Fail("section header not recognised");
    if (OsLoadLe32(p + 8) == 0xFFFFFFFFu) return Fail("section header holds no source word");
    *cursor = p + 12;
    return true;
}

// The seeds in this chunk are not needed here, as each map brings its own in sub-chunk 11.
bool SkipChunk(ImportState*, const u8** cursor, const u8* end) {
    if (!MsChunkSkip(MS_LEVEL_BLOATED, cursor, end)) return Fail("seed list cut short");
    return true;
}

// Turns a stored node reference into a pointer into the line, point or leaf array. PATH_NONE gives
// null and is no error. An index out of range clears ok, which is never set back to true, so one
// flag can collect the result of a whole loop.
PathLocatorNode* FromRef(PathMap* map, u32 ref, bool* ok) {
    if (ref == PATH_NONE) return nullptr;
    u32 n;
    u32 count;
    PathLocatorNode* array;
    if (ref & PATH_REF_LEAF) {
        n = ref - PATH_REF_LEAF;
        count = map->leafCount;
        array = map->leaves;
    } else if (ref < PATH_REF_POINT) {
        n = ref;
        count = map->lineCount;
        array = map->lines;
    } else {
        n = ref - PATH_REF_POINT;
        count = map->pointCount;
        array = map->points;
    }
    // The index is relative to its own array, so each kind is checked against its own count.
    if (n >= count) {
        *ok = false;
        return nullptr;
    }
    return &array[n];
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. This keeps each array in the
// shared block aligned for the pointers in its records.
u64 Align(u64 bytes) { return (bytes + 7) & ~7ull; }

// Reads one path map's ten sub-chunks.
bool ReadMap(ImportState* s, u32 index, const u8** cursor, const u8* end) {
    PathMapData* data = s->data;
    PathMap* map = &data->maps[index];
    // Counts.
    if (!Sub(cursor, end, 0, 32)) return Fail("map counts missing");
    const u8* p = *cursor;
    u32 seeds = OsLoadLe32(p), vertices = OsLoadLe32(p + 4), trapezoids = OsLoadLe32(p + 8), lines = OsLoadLe32(p + 12),
        points = OsLoadLe32(p + 16), leaves = OsLoadLe32(p + 20), portals = OsLoadLe32(p + 24),
        refs = OsLoadLe32(p + 28);
    *cursor = p + 32;
    // Every record is stored: counts that the rest of the section cannot hold are refused
    // before anything is allocated for them.
    u64 need = 8ull * seeds + 8ull * vertices + 44ull * trapezoids + 16ull * lines + 12ull * points + 4ull * leaves +
               4ull * refs + 9ull * portals;
    if (need > (u64)(end - *cursor)) return Fail("map counts exceed the section");
    // Trapezoid records name their portals with 16 bits.
    if (portals > 0xFFFF) return Fail("too many portals in a map");
    u64 offsets[8];
    u64 total = 0;
    const u64 sizes[8] = {8ull * seeds,
                          sizeof(PathTrapezoid) * (u64)trapezoids,
                          sizeof(PathLocatorNode) * (u64)leaves,
                          sizeof(PathLocatorNode) * (u64)lines,
                          sizeof(PathLocatorNode) * (u64)points,
                          sizeof(PathPortal) * (u64)portals,
                          sizeof(PathTrapezoid*) * (u64)refs,
                          0};
    // Lays the arrays one after the other in a single block. With three seeds of 8 bytes each, the
    // trapezoids start at byte 24.
    for (int i = 0; i < 8; i++) {
        offsets[i] = total;
        total += Align(sizes[i]);
    }
    // The check against the section bounds only the stored sizes. Records are larger in memory, a
    // leaf taking just 4 bytes in the section, and the allocation size must fit 32 bits.
    if (total > 0x7FFFFFF0ull) return Fail("map too large");
    // Zeroed memory matters: the portal pairing below relies on partner being null until it is
    // set.
    u8* block = total ? (u8*)MemAlloc((u32)total, MEM_FLAG_ZERO, kPathImportFile, __LINE__) : nullptr;
    // Stored before anything else can fail, so the destructor of PathMapData frees the block of a
    // map that was only half read.
    map->storage = block;
    map->seedCount = seeds;
    map->seeds = (PathSeedPoint*)(block + offsets[0]);
    map->trapezoidCount = trapezoids;
    map->trapezoids = (PathTrapezoid*)(block + offsets[1]);
    map->leafCount = leaves;
    map->leaves = (PathLocatorNode*)(block + offsets[2]);
    map->lineCount = lines;
    map->lines = (PathLocatorNode*)(block + offsets[3]);
    map->pointCount = points;
    map->points = (PathLocatorNode*)(block + offsets[4]);
    map->portalCount = portals;
    map->portals = (PathPortal*)(block + offsets[5]);
    map->refCount = refs;
    map->refs = (PathTrapezoid**)(block + offsets[6]);

    // Seeds: the length field says 16 bytes a seed; 8 follow.
    if (end - *cursor < 5 || **cursor != 11) return Fail("map seeds missing");
    *cursor += 5;
    if ((u64)(end - *cursor) < 8ull * seeds) return Fail("map seeds cut short");
    for (u32 i = 0; i < seeds; i++) map->seeds[i] = {F32(*cursor + 8 * i), F32(*cursor + 8 * i + 4)};
    *cursor += 8ull * seeds;

    // Vertices.
    if (!Sub(cursor, end, 1, 8ull * vertices)) return Fail("map vertices missing");
    // The vertices serve only to fill in the nodes below; the finished map keeps no vertex list.
    s->vertices.resize(vertices);
    for (u32 i = 0; i < vertices; i++) s->vertices[i] = {F32(*cursor + 8 * i), F32(*cursor + 8 * i + 4)};
    *cursor += 8ull * vertices;

    // Trapezoids.
    if (!Sub(cursor, end, 2, 44ull * trapezoids)) return Fail("map trapezoids missing");
    // A record is 44 bytes: four neighbour indices, two 16-bit portal indices and six floats, 16 +
    // 4 + 24.
    for (u32 i = 0; i < trapezoids; i++) {
        const u8* r = *cursor + 44ull * i;
        PathTrapezoid* t = &map->trapezoids[i];
        t->serial = s->trapezoidSerial++;
        for (int k = 0; k < 4; k++) {
            u32 n = OsLoadLe32(r + 4 * k);
            if (n != PATH_NONE && n >= trapezoids) return Fail("trapezoid neighbour out of range");
            // The array already has its full length, so a neighbour further down can be pointed at
            // before its own record is read.
            t->neighbours[k] = n == PATH_NONE ? nullptr : &map->trapezoids[n];
        }
        t->leftPortal = OsLoadLe16(r + 16);
        t->rightPortal = OsLoadLe16(r + 18);
        // PATH_NO_PORTAL marks a side without a portal; other values must index this map's
        // portals.
        if ((t->leftPortal != PATH_NO_PORTAL && t->leftPortal >= portals) ||
            (t->rightPortal != PATH_NO_PORTAL && t->rightPortal >= portals))
            return Fail("trapezoid portal out of range");
        t->topY = F32(r + 20);
        t->bottomY = F32(r + 24);
        t->topLeftX = F32(r + 28);
        t->topRightX = F32(r + 32);
        t->bottomLeftX = F32(r + 36);
        t->bottomRightX = F32(r + 40);
    }
    *cursor += 44ull * trapezoids;

    // Root.
    if (!Sub(cursor, end, 3, 1)) return Fail("map root missing");
    u32 rootKind = **cursor;
    *cursor += 1;
    // Nodes carry their serials in reading order: lines, points, leaves.
    for (u32 i = 0; i < lines; i++) map->lines[i].kind = PATH_NODE_LINE;
    for (u32 i = 0; i < points; i++) map->points[i].kind = PATH_NODE_POINT;
    for (u32 i = 0; i < leaves; i++) map->leaves[i].kind = PATH_NODE_LEAF;
    if (rootKind > 2) return Fail("map root of no known kind");
    // The root is the first node of the array its kind names. That array must not be empty, since
    // its pointer would then mark the place where the next array starts.
    u32 rootCount = rootKind == 0 ? lines : rootKind == 1 ? points : leaves;
    if (!rootCount) return Fail("map root missing");
    map->root = rootKind == 0 ? map->lines : rootKind == 1 ? map->points : map->leaves;

    // Shared by the line and point loops and looked at after each of them. References that are out
    // of range become null, so finishing the loop first does no harm.
    bool ok = true;
    if (!Sub(cursor, end, 4, 16ull * lines)) return Fail("map line nodes missing");
    for (u32 i = 0; i < lines; i++) {
        const u8* r = *cursor + 16ull * i;
        u32 a = OsLoadLe32(r), b = OsLoadLe32(r + 4);
        if (a >= vertices || b >= vertices) return Fail("line node vertex out of range");
        PathLocatorNode* n = &map->lines[i];
        n->serial = ++s->nodeSerial;
        // A line node keeps its start and direction instead of two end points: vertices (2, 3) and
        // (5, 1) give x = 2, y = 3, dx = 3, dy = -2.
        n->x = s->vertices[a].x;
        n->y = s->vertices[a].y;
        n->dx = s->vertices[b].x - s->vertices[a].x;
        n->dy = s->vertices[b].y - s->vertices[a].y;
        n->child[0] = FromRef(map, OsLoadLe32(r + 8), &ok);
        n->child[1] = FromRef(map, OsLoadLe32(r + 12), &ok);
    }
    if (!ok) return Fail("line node child out of range");
    *cursor += 16ull * lines;

    if (!Sub(cursor, end, 5, 12ull * points)) return Fail("map point nodes missing");
    for (u32 i = 0; i < points; i++) {
        const u8* r = *cursor + 12ull * i;
        u32 v = OsLoadLe32(r);
        // Vertex indices are checked at once, unlike child references, because the vertex is read
        // in the next lines.
        if (v >= vertices) return Fail("point node vertex out of range");
        PathLocatorNode* n = &map->points[i];
        n->serial = ++s->nodeSerial;
        n->x = s->vertices[v].x;
        n->y = s->vertices[v].y;
        n->child[0] = FromRef(map, OsLoadLe32(r + 4), &ok);
        n->child[1] = FromRef(map, OsLoadLe32(r + 8), &ok);
    }
    if (!ok) return Fail("point node child out of range");
    *cursor += 12ull * points;

    if (!Sub(cursor, end, 6, 4ull * leaves)) return Fail("map leaves missing");
    for (u32 i = 0; i < leaves; i++) {
        u32 t = OsLoadLe32(*cursor + 4ull * i);
        // A leaf must have a trapezoid; PATH_NONE gets no exception here.
        if (t >= trapezoids) return Fail("leaf trapezoid out of range");
        map->leaves[i].serial = ++s->nodeSerial;
        map->leaves[i].trapezoid = &map->trapezoids[t];
    }
    *cursor += 4ull * leaves;

    // One pool of trapezoid pointers for the whole map. Each portal below takes a run of
    // consecutive entries from it.
    if (!Sub(cursor, end, 10, 4ull * refs)) return Fail("map trapezoid references missing");
    for (u32 i = 0; i < refs; i++) {
        u32 t = OsLoadLe32(*cursor + 4ull * i);
        if (t >= trapezoids) return Fail("trapezoid reference out of range");
        map->refs[i] = &map->trapezoids[t];
    }
    *cursor += 4ull * refs;

    if (!Sub(cursor, end, 9, 9ull * portals)) return Fail("map portals missing");
    u32 mapCount = (u32)data->maps.size();
    for (u32 i = 0; i < portals; i++) {
        const u8* r = *cursor + 9ull * i;
        u32 count = OsLoadLe16(r), first = OsLoadLe16(r + 2), target = OsLoadLe16(r + 4), id = OsLoadLe16(r + 6);
        // Both values come from 16 bits, so the sum cannot wrap. A run of 3 starting at 10 needs
        // at least 13 references.
        if (first + count > refs) return Fail("portal trapezoids out of range");
        // The target may be a map that is still to be read; the map list already has its full size
        // at this point.
        if (target >= mapCount) return Fail("portal target map out of range");
        PathPortal* portal = &map->portals[i];
        portal->ownMap = (u16)index;
        portal->targetMap = (u16)target;
        portal->flags = r[8];
        portal->trapezoidCount = count;
        portal->first = map->refs + first;
        // Looks for a portal with the same id on the target map. If that map has not been read yet
        // nothing is found, and the other portal finds this one later. Portal 5 from map 0 to map
        // 2 is registered first, then portal 5 from map 2 to map 0 looks it up and links both.
        auto found = s->portals.find(id | target << 16);
        if (found != s->portals.end()) {
            // A third portal with the same id and map would otherwise overwrite a finished pair.
            if (found->second->partner) return Fail("portal paired twice");
            found->second->partner = portal;
            portal->partner = found->second;
        }
        // Registered after the lookup so that a portal leading to its own map does not find
        // itself. For two portals with id 5 on map 0 leading to map 0, the second finds the first,
        // and emplace then keeps the first entry.
        s->portals.emplace(id | index << 16, portal);
    }
    *cursor += 9ull * portals;
    return true;
}

// Reads the map count and then the maps, which must fill the chunk exactly.
bool ReadMaps(ImportState* s, const u8** cursor, const u8* end) {
    u32 length = 0;
    if (!MsChunkRead(MS_LEVEL_BLOATED, cursor, end, 8, &length) || length < 4) return Fail("path maps missing");
    const u8* chunkEnd = *cursor + length;
    u32 count = OsLoadLe32(*cursor);
    *cursor += 4;
    // A map takes at least its ten sub-chunk headers and its counts.
    if ((u64)count * 82 > (u64)(chunkEnd - *cursor)) return Fail("path map count exceeds the section");
    // Sized once before any map is read, so the maps stay in place and portal targets can be
    // checked against the full count.
    s->data->maps.assign(count, PathMap{});
    for (u32 i = 0; i < count; i++) {
        if (!ReadMap(s, i, cursor, chunkEnd)) return false;
        s->vertices.clear();
    }
    if (*cursor != chunkEnd) return Fail("path maps leave bytes over");
    // Has to wait for the last map, since a portal's partner may lie in a later one.
    for (PathMap& map : s->data->maps)
        for (u32 i = 0; i < map.portalCount; i++)
            if (!map.portals[i].partner) return Fail("portal without partner");
    s->data->totalTrapezoids = s->trapezoidSerial;
    return true;
}

// Needs the map list from ReadMaps. There may be fewer owners than maps, but not more.
bool ReadOwners(ImportState* s, const u8** cursor, const u8* end) {
    u32 length = 0;
    if (!MsChunkRead(MS_LEVEL_BLOATED, cursor, end, 12, &length) || length < 2) return Fail("owners missing");
    u32 count = OsLoadLe16(*cursor);
    if (length != 2 + 2 * count) return Fail("owners cut short");
    PathMapData* data = s->data;
    u32 maps = (u32)data->maps.size();
    if (maps < 1 || count > maps) return Fail("more owners than path maps");
    const u8* values = *cursor + 2;
    *cursor += length;
    PathMap& first = data->maps[0];
    // Map 0's stored owner is not read. Its fields are set before the loop because map 1 compares
    // its owner with them.
    first.owner = first.block = PATH_NONE;
    for (u32 i = 1; i < count; i++) {
        PathMap& map = data->maps[i];
        map.owner = OsLoadLe16(values + 2 * i);
        const PathMap& previous = data->maps[i - 1];
        // Numbers neighbouring maps of the same owner from 0. If maps 1 to 3 have owners 4, 4 and
        // 9, their blocks are 0, 1 and 0.
        map.block = map.owner != previous.owner ? 0 : previous.block + 1;
        // Finds a map from its owner in the upper 16 bits and its block in the lower. For a
        // repeated key the first map stays.
        data->blocks.emplace(map.owner << 16 | (map.block & 0xFFFF), i);
    }
    return true;
}

bool ReadObstacles(ImportState* s, const u8** cursor, const u8* end) {
    u32 length = 0;
    if (!MsChunkRead(MS_LEVEL_BLOATED, cursor, end, 13, &length)) return Fail("obstacles missing");
    const u8* chunkEnd = *cursor + length;
    // The grid must use up the chunk to the last byte; bytes left over fail the import as well.
    if (!s->data->obstacles.Read(cursor, chunkEnd) || *cursor != chunkEnd) return Fail("obstacles cut short");
    return true;
}

// Reads just the fifth byte, the result PathBloat stored, reduced to 0 or 1. A map that is out of
// sync is still imported.
bool ReadSync(ImportState* s, const u8** cursor, const u8* end) {
    if (!Sub(cursor, end, 14, 5)) return Fail("sync missing");
    s->data->notInSync = (*cursor)[4] ? 1 : 0;
    *cursor += 5;
    return true;
}

bool ReadEnd(ImportState*, const u8** cursor, const u8* end) {
    if (!Sub(cursor, end, 255, 0)) return Fail("end missing");
    return true;
}

}  // namespace

PathMapData::~PathMapData() {
    // The arrays of a map all lie in its storage block, so this one release covers them.
    for (PathMap& map : maps) MemFree(map.storage);
}

PathContext::~PathContext() {
    HandleCloseSafe(debugModel);
    nodes.Destruct();
    // The context owns the map data from PathContextCreate on.
    delete data;
}

// Takes ownership of data. The per-map and per-trapezoid tables are sized from it here, so the
// import must have finished first.
PathContext* PathContextCreate(PathMapData* data) {
    auto* context = new PathContext();
    context->data = data;
    context->states.assign(data->maps.size(), 0);
    // One entry for each trapezoid of all maps together, matching the serials that run on from map
    // to map.
    context->slots.assign(data->totalTrapezoids, nullptr);
    context->visited.Init(512);
    context->open.SetNodeOffset((i32)offsetof(IPath::PathNode, queue));
    context->nodes.Construct();
    context->allocated.reserve(64);
    context->crossings.reserve(10);
    context->stack.reserve(64);
    return context;
}

PathContext* PathImportData(const u32 guid[4], u32 size, const u8* bytes, MsProgress* progress) {
    auto* data = new PathMapData();
    memcpy(data->guid, guid, sizeof data->guid);
    ImportState state;
    state.data = data;
    typedef bool (*Step)(ImportState*, const u8**, const u8*);
    // The order is that of the chunks in the section, and later steps need the results of earlier
    // ones: the owners are checked against the maps already read.
    static const Step kSteps[7] = {ReadHeader, SkipChunk, ReadMaps, ReadOwners, ReadObstacles, ReadSync, ReadEnd};
    // Nearly all the progress goes to the maps; the weights add up to 1.
    static const float kWeights[7] = {0, 0, 0.9f, 0.1f, 0, 0, 0};
    const u8* cursor = bytes;
    const u8* end = bytes + size;
    for (int i = 0; i < 7; i++) {
        if (progress) MsProgressPush(progress, kWeights[i]);
        bool ok = kSteps[i](&state, &cursor, end);
        if (progress) {
            MsProgressPop(progress);
            MsProgressNotify(progress);
        }
        if (!ok) {
            // Also frees the maps read before the failure, through the destructor of PathMapData.
            delete data;
            return nullptr;
        }
    }
    return PathContextCreate(data);
}
