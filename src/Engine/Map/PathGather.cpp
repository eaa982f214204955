// The path section's bloat: the inputs of the path build gathered from the terrain, the
// collision outlines and the props, the path maps built one after the other in map-index order,
// and the Bloated section written around them with its checksum of the built data.
#include <math.h>
#include <string.h>

#include <cmath>
#include <map>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapIter.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/Zn.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"

namespace {

// Expands a stripped path section into a Bloated one. PathBloat reads the input through one
// forward cursor and appends to the output, so chunks must be handled in their stored order. For
// the maps, GatherInputs turns terrain, collision outlines and prop shapes into segments, portal
// descriptors and seeds, and PathBuildMaps cuts those lists into one run per map index. Both
// depend on the lists being in ascending map order. A failure returns false and leaves what was
// already appended in the output.
const char kPathGatherFile[] = "PathGather";

// Seeds beyond this lie outside every map the stored seed grid can hold.
const float kSeedLimit = 131071;

// The ground cover's instances that stand in the way of walkers: circles of their collision
// radius (the model's width times the instance's scale) from level 2 on. Instances whose model
// has no width stand in nobody's way.
void GroundCoverObstacles(const MapBloatContext* inputs, std::vector<PathObstacle>* out) {
    // Without ground cover the list stays empty, and PathBloat still writes an obstacle chunk with
    // no circles in it.
    if (!inputs->groundCover) return;
    Array<ZnShape> shapes;
    ZnGetShapes(inputs->groundCover, 2, 1, &shapes);
    for (u32 i = 0; i < shapes.count; i++) {
        const ZnShape& s = shapes.data[i];
        if (s.size == 0) continue;
        out->push_back({s.position[0], s.position[1], s.size});
    }
}

// A null progress is allowed throughout the bloat; each push must be matched by a pop, also when
// the step between them fails.
void PushProgress(MsProgress* progress, float share) {
    if (progress) MsProgressPush(progress, share);
}
void PopProgress(MsProgress* progress) {
    if (progress) MsProgressPop(progress);
}

}  // namespace

// Rounds to the nearest integer, then drops to a multiple of 4 towards zero: 10.6 becomes 11, then
// 2 * 4 = 8, and -7 becomes -4. The quotient passes through 16 bits, so the input has to stay
// below kSeedLimit in size: 131071 / 4 gives 32767, the largest value that fits.
float PathSnapSeed(float v) {
    i32 rounded = (i32)nearbyintf(v);
    return (float)((i16)(rounded / 4) * 4);
}

// Turns the edge from a to b into a segment that runs from its upper to its lower end, so dy is
// never positive. Map, flags and portal data are taken from a; b gives only its coordinates.
// Returns false for an edge without length, and then the portal is left unset.
bool PathShapeSegment(const PathShape& a, const PathShape& b, u32 portalIndex, PathBuildSegment* s,
                      PathPortalDesc* portal) {
    // At equal height the end with the larger x counts as upper, which gives horizontal edges one
    // fixed direction too. For a = (0, 0) and b = (0, 10) the edge is reversed: it starts at b,
    // with dx = 0 and dy = -10.
    bool reversed = b.y > a.y || (b.y == a.y && b.x > a.x);
    const PathShape& upper = reversed ? b : a;
    const PathShape& lower = reversed ? a : b;
    *s = {upper.x, upper.y, lower.x, lower.y, (double)lower.x - upper.x, (double)lower.y - upper.y, (u16)a.map, -1};
    // The differences are taken in double, so they are both zero only when the two points
    // coincide.
    if (s->dx == 0 && s->dy == 0) {
        LogPrintf(0, "Degenerate pathing segment at (%g, %g)", (double)a.x, (double)a.y);
        return false;
    }
    if (a.flags & 4) {
        s->portal = (i16)portalIndex;
        // Flags 8 and 0x10 name the two sides relative to the direction from a to b. When the
        // segment was turned round the sides swap with it: flag 8 gives bit 1 normally and bit 2
        // when reversed.
        u8 sides = (u8)(((a.flags & 8) ? (reversed ? 2 : 1) : 0) | ((a.flags & 0x10) ? (reversed ? 1 : 2) : 0));
        *portal = {(u16)a.map, a.target, a.portal, sides, {0, 0}};
    }
    return true;
}

// Reads the shapes as chains of points. Each point opens an edge to the next entry unless flag 2
// ends the chain there, so A, B, C with flag 2 on C gives AB and BC. An entry with flag 1 is a
// lone seed and opens no edge. Output order follows input order, which keeps the map order that
// PathBuildMaps needs.
void PathShapesToSegments(const std::vector<PathShape>& shapes, std::vector<PathBuildSegment>* segments,
                          std::vector<PathPortalDesc>* portals, std::vector<PathSeed>* seeds) {
    std::map<u32, u32> portalCounts;  // per map: its portal descriptors so far
    for (size_t i = 0; i < shapes.size(); i++) {
        const PathShape& a = shapes[i];
        if (a.flags & 1) {
            seeds->push_back({a.x, a.y, a.map});
            continue;
        }
        // The last entry has no successor, so it opens no edge even when flag 2 is not set.
        if ((a.flags & 2) || i + 1 == shapes.size()) continue;
        const PathShape& b = shapes[i + 1];
        // Checked before the segment is made, since a NaN difference would not compare equal to
        // zero and would pass the test for degenerate edges.
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
            LogPrintf(2, "Path: a shape segment of path map %u has a point that is not a number", a.map);
            continue;
        }
        PathBuildSegment s;
        PathPortalDesc portal;
        // The count starts at zero when a map is first seen. It is the index the next portal
        // segment of this map will carry.
        u32& count = portalCounts[a.map];
        if (!PathShapeSegment(a, shapes[i + 1], count, &s, &portal)) continue;
        segments->push_back(s);
        if (a.flags & 4) {
            portals->push_back(portal);
            // Counted only after the segment was accepted, so a degenerate portal edge leaves no
            // hole: a segment's portal index equals the descriptor's position within its map's
            // run.
            count++;
        }
    }
}

namespace {

// What the path maps are built from, in build order: the terrain's outline first, then the
// collision outlines, then each prop's shapes.
bool GatherInputs(u32 version, const MapBloatContext* inputs, const std::vector<PathSeedPoint>& terrainSeeds,
                  std::vector<PathBuildSegment>* segments, std::vector<PathPortalDesc>* portals,
                  std::vector<PathSeed>* seeds, std::vector<u16>* owners) {
    u32 size[2] = {};
    Array<float> heights;
    TrnCopyHeights(inputs->terrain, size, &heights);
    std::vector<PathShape> shapes;
    std::vector<Vec2> walls;
    Array<CollEdgeVertex> edges;
    Array<Vec2> edgeWalls;
    CollGatherEdges(inputs->collision, &edges, &edgeWalls);
    for (u32 i = 0; i < edges.count; i++) {
        const CollEdgeVertex& e = edges.data[i];
        // Collision outlines belong to map 0 and their portals also lead to map 0, with the edge's
        // id as portal id. They are added before the prop shapes to keep the map indices
        // ascending.
        shapes.push_back({e.x, e.y, 0, 0, e.edgeFlags, e.id, 0});
    }
    for (u32 i = 0; i < edgeWalls.count; i++) walls.push_back(edgeWalls.data[i]);
    std::vector<PropObstacle> propShapes;
    // Props add to the same wall list as the collision outlines, so this has to run before the
    // terrain flood, which takes the walls as input.
    if (inputs->props) PropsGetPathShapes(inputs->props, &propShapes, &walls);
    for (const PropObstacle& p : propShapes)
        shapes.push_back({p.x, p.y, p.z, p.map, p.flags, (u16)p.portal, (u16)p.target});
    // Segments and portal descriptors keep the map index in 16 bits. Without this check map 65536
    // would turn into map 0.
    for (const PathShape& s : shapes)
        if (s.map > 0xFFFF) {
            LogPrintf(2, "Failure: Path shape at (%g, %g) names path map %u", (double)s.x, (double)s.y, s.map);
            return false;
        }

    // Written as a negated comparison so that NaN coordinates fail too. The limit is what keeps
    // PathSnapSeed within its 16-bit quotient.
    for (const PathSeedPoint& s : terrainSeeds)
        if (!(fabsf(s.x) < kSeedLimit && fabsf(s.y) < kSeedLimit)) {
            LogPrintf(2, "Failure: Terrain seed (%g, %g) lies outside the path grid", (double)s.x, (double)s.y);
            return false;
        }
    const float origin[2] = {inputs->terrain->rect[0], inputs->terrain->rect[3]};
    if (!PathFloodTerrain(version, size, heights.data, origin, (inputs->params.flags & 1) != 0,
                          (u32)terrainSeeds.size(), terrainSeeds.data(), (u32)walls.size(), walls.data(), segments))
        return false;
    // Without segments PathBuildMaps would build zero maps, and ReadOwners refuses a section that
    // has none.
    if (segments->empty()) {
        LogPrintf(2, "Failure: The terrain of this map has no walkable outline around its seeds");
        return false;
    }
    // The flood above works with the seeds as stored; the map build gets them snapped, as seeds of
    // map 0. They go in ahead of the shapes' seeds to keep the list in map order.
    for (const PathSeedPoint& s : terrainSeeds) seeds->push_back({PathSnapSeed(s.x), PathSnapSeed(s.y), 0});
    PathShapesToSegments(shapes, segments, portals, seeds);
    if (inputs->props) {
        u32 count = 0;
        const u16* table = PropsGetPathData(inputs->props, &count);
        // The table's length becomes the owner count that PathBuildMaps checks its result against.
        // Without props it stays empty.
        owners->assign(table, table + count);
    }
    return true;
}

// Finds the end of the run of entries for one map. If the entry at the start belongs to another
// map the start itself comes back, which makes an empty range.
template <class T>
size_t RunEnd(const std::vector<T>& list, size_t at, u32 map) {
    while (at < list.size() && list[at].map == map) at++;
    return at;
}

}  // namespace

// Walks the three lists in step, with the segments deciding which maps exist. Appends a 32-bit map
// count followed by the built maps.
bool PathBuildMaps(u32 level, u32 ownerCount, const std::vector<PathBuildSegment>& segments,
                   const std::vector<PathPortalDesc>& portals, const std::vector<PathSeed>& seeds,
                   MsProgress* progress, Array<u8>* out) {
    u32 countAt = out->count;
    // Room for the map count, known only after the loop. Its place is kept as an offset because
    // the array's data may move while the maps are appended.
    out->GrowCount(countAt + 4, true);
    // One object is handed to each build in turn, so the maps have to be built in index order.
    PathPortalExtents extents;
    size_t si = 0, pi = 0, ei = 0;
    u32 built = 0;
    for (u32 map = 0; si < segments.size(); map++) {
        // Catches a skipped index as well as a list that steps back. Runs for maps 0, 1 and 3 fail
        // when map 2 is due, with 3 reported as following 1.
        if (segments[si].map != map) {
            LogPrintf(2, "Failure: Path map index %u follows %u: the map indices have a gap", (u32)segments[si].map,
                      map ? map - 1 : 0);
            return false;
        }
        size_t sEnd = RunEnd(segments, si, map);
        // Portals and seeds of maps without segments belong to no map built here.
        while (pi < portals.size() && portals[pi].map < map) pi++;
        while (ei < seeds.size() && seeds[ei].map < map) ei++;
        size_t pEnd = RunEnd(portals, pi, map), eEnd = RunEnd(seeds, ei, map);
        // All the build's progress is told while map 0 is built.
        PushProgress(progress, map == 0 ? 1.0f : 0.0f);
        bool ok = PathBuildMap(map, segments.data() + si, (u32)(sEnd - si), portals.data() + pi, (u32)(pEnd - pi),
                               seeds.data() + ei, (u32)(eEnd - ei), progress, &extents, level, out);
        PopProgress(progress);
        if (!ok) {
            LogPrintf(2, "Failed to build path map for map index %d", (int)map);
            return false;
        }
        built++;
        si = sEnd;
        pi = pEnd;
        ei = eEnd;
    }
    OsStoreLe32(out->data + countAt, built);
    // Indices missing at the end of the list leave no gap for the loop to notice. With three
    // owners and segments for maps 0 and 1 only, this comparison is what fails the build.
    if (built < ownerCount) {
        LogPrintf(2,
                  "This map has %u pathable props but only %u pathing maps were built. This can happen when there are "
                  "props that have nothing but degenerate pathing segments. Check for props that have been placed in "
                  "ways that would invalidate their pathing.  For example a horizontal walkable plane that has been "
                  "rotated making it vertical would cause this error.Check RorAzad.log for the locations of the "
                  "degenerate pathing data.",
                  ownerCount, built);
        return false;
    }
    return true;
}

// Output chunks are written in the order 7, 8, 12, 13, 14, 255, which is the order PathImportData
// reads them in. The input supplies chunks 7, 14 and 255; the others are built here.
bool PathBloat(u32 parameterVersion, const MapBloatContext* inputs, u32 size, const u8* data, Array<u8>* out,
               MsProgress* progress) {
    if ((size && !data) || !out) {
        EdAssertFail("(data || !size) && out", kPathGatherFile, __LINE__);
        return false;
    }
    if (!inputs || !inputs->terrain) {
        LogPrintf(2, "Path: a map without terrain has no path maps to build");
        return false;
    }
    const u8* cursor = data;
    const u8* end = data + size;
    // Header: 9 bytes packed in, 12 out.
    if (size < 9 || OsLoadLe32(cursor) != PATH_MAGIC || cursor[4] != PATH_VERSION) {
        LogPrintf(2, "Path: the section to bloat is not recognised");
        return false;
    }
    u32 source = OsLoadLe32(cursor + 5);
    // ReadHeader refuses this value as well, so a section written with it could not be imported.
    if (source == 0xFFFFFFFFu) {
        LogPrintf(2, "Path: the section to bloat holds no source word");
        return false;
    }
    cursor += 9;
    u32 at = out->count;
    out->GrowCount(at + 12, false);
    OsStoreLe32(out->data + at, PATH_MAGIC);
    OsStoreLe32(out->data + at + 4, PATH_VERSION);
    OsStoreLe32(out->data + at + 8, source);

    // Seeds.
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &cursor, end, 7, nullptr) || end - cursor < 2) {
        LogPrintf(2, "Path: the section to bloat has no seed list");
        return false;
    }
    u32 seedCount = OsLoadLe16(cursor);
    // The payload is a 16-bit count and 8 bytes a seed: three seeds need 24 bytes after the count.
    if ((size_t)(end - cursor - 2) < (size_t)seedCount * 8) {
        LogPrintf(2, "Path: the section's seed list is short");
        return false;
    }
    MsChunkBegin(MS_LEVEL_BLOATED, 7, 2 + 8 * seedCount, nullptr, out);
    at = out->count;
    out->GrowCount(at + 2 + 8 * seedCount, false);
    // Count and coordinates are copied byte for byte, so the output keeps the unsnapped seeds.
    memcpy(out->data + at, cursor, 2 + 8 * seedCount);
    std::vector<PathSeedPoint> terrainSeeds(seedCount);
    for (u32 i = 0; i < seedCount; i++)
        terrainSeeds[i] = {MsLoadF32(cursor + 2 + 8 * i), MsLoadF32(cursor + 6 + 8 * i)};
    cursor += 2 + 8 * seedCount;

    // Maps.
    std::vector<PathBuildSegment> segments;
    std::vector<PathPortalDesc> portals;
    std::vector<PathSeed> seeds;
    std::vector<u16> owners;
    PushProgress(progress, 0.2f);
    bool gathered = GatherInputs(parameterVersion, inputs, terrainSeeds, &segments, &portals, &seeds, &owners);
    PopProgress(progress);
    if (!gathered) return false;
    u32 lengthAt = 0;
    // The length is unknown until the maps are built, so zero is written and MsChunkEnd fills it
    // in through the remembered position.
    MsChunkBegin(MS_LEVEL_BLOATED, 8, 0, &lengthAt, out);
    u32 payloadAt = out->count;
    PushProgress(progress, 0.8f);
    bool built = PathBuildMaps(MS_LEVEL_BLOATED, (u32)owners.size(), segments, portals, seeds, progress, out);
    PopProgress(progress);
    if (!built) return false;
    MsChunkEnd(MS_LEVEL_BLOATED, lengthAt, out);
    // Covers the chunk's payload without its header. The pointer is formed afresh because the
    // output has grown since payloadAt was taken.
    u32 checksum = CrcUpdate(0, out->data + payloadAt, out->count - payloadAt);
    // PathBuildMaps put the map count in the payload's first four bytes.
    u32 maps = OsLoadLe32(out->data + payloadAt);

    // Owners: one per path map, map 0's first.
    MsChunkBegin(MS_LEVEL_BLOATED, 12, 2 + 2 * maps, nullptr, out);
    at = out->count;
    out->GrowCount(at + 2 + 2 * maps, false);
    OsStoreLe16(out->data + at, (u16)maps);
    // PathBuildMaps fails when there are fewer maps than owners, so no owner is lost here. Extra
    // maps get 0: three maps with owners 0 and 7 are written as 0, 7, 0.
    for (u32 i = 0; i < maps; i++) OsStoreLe16(out->data + at + 2 + 2 * i, i < owners.size() ? owners[i] : 0);

    // Obstacles.
    std::vector<PathObstacle> circles;
    GroundCoverObstacles(inputs, &circles);
    PathObstacleBuilder builder;
    builder.Init(inputs->params.rect);
    // A circle that Insert turns down is logged and left out; it does not fail the bloat.
    for (const PathObstacle& c : circles) builder.Insert(c.x, c.y, c.radius);
    PathObstacleGrid grid;
    builder.Compact(&grid);
    MsChunkBegin(MS_LEVEL_BLOATED, 13, 0, &lengthAt, out);
    payloadAt = out->count;
    grid.Write(out);
    MsChunkEnd(MS_LEVEL_BLOATED, lengthAt, out);
    // The two payload checksums are combined by XOR. The owners chunk is not part of the result.
    checksum ^= CrcUpdate(0, out->data + payloadAt, out->count - payloadAt);

    // Sync: whether what was built here is what the source expected.
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &cursor, end, 14, nullptr) || end - cursor < 5) {
        LogPrintf(2, "Path: the section to bloat has no checksum");
        return false;
    }
    u32 expected = OsLoadLe32(cursor);
    cursor += 5;
    MsChunkBegin(MS_LEVEL_BLOATED, 14, 5, nullptr, out);
    at = out->count;
    out->GrowCount(at + 5, false);
    OsStoreLe32(out->data + at, expected);
    // A mismatch is recorded, not treated as an error. ReadSync later turns this byte into
    // notInSync.
    out->data[at + 4] = expected != checksum ? 1 : 0;

    if (!MsChunkRead(MS_LEVEL_STRIPPED, &cursor, end, 255, nullptr)) {
        LogPrintf(2, "Path: the section to bloat has no end");
        return false;
    }
    MsChunkBegin(MS_LEVEL_BLOATED, 255, 0, nullptr, out);
    return true;
}
