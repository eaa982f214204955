// The collision side of models: readers of the collision stream (obstacles, extents, shapes)
// and the queries against a model's collision surfaces (altitude, ground geoset, segment).
#include <math.h>
#include <string.h>

#include "Gr/GrGeoset.h"
#include "Gr/GrTrans.h"
#include "Mdl/MdlBloatInternal.h"
#include "Mdl/MdlInt.h"

namespace {

// The chunks of a collision stream image, each handed to fn(id, data, size).
template <class Fn>
void ForChunks(u32 bytes, const void* data, std::initializer_list<u32> ids, Fn fn) {
    // The ids are visited in the order the caller lists them, not in the order the chunks lie in
    // the image. The pointer handed to fn belongs to the lock, so fn has to copy what it wants to
    // keep.
    if (data && RiffGetKind(bytes, data) == 2) {
        if (HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data)) {
            for (u32 id : ids) {
                u32 size = 0;
                const u8* chunk = (const u8*)RiffLockChunk(riff, id, &size);
                // A chunk that is absent is skipped without an error; whatever the caller set up
                // for it beforehand stands.
                if (!chunk) continue;
                fn(id, chunk, size);
                RiffUnlockChunk(riff, id);
            }
            HandleClose(riff);
        }
    }
}

// {version, count, count records of 16 bytes}: the records, or null when the chunk is not one.
const u8* Records(const u8* chunk, u32 size, u32 version, u32* count) {
    MdlReader r(chunk, size);
    if (r.U32() != version) return nullptr;
    *count = r.U32();
    // The reader's ok flag is looked at after the whole run of records has been taken, so a count
    // too large for the chunk gives null. *count is already written by then, so callers test the
    // pointer before they use the count.
    const u8* records = r.Take(*count, 16);
    return r.ok ? records : nullptr;
}

// Adds to what the array already holds and does not clear it. Each record is copied with memcpy
// because the chunk bytes need not be aligned for words, and the 64-bit offset keeps a large index
// from wrapping.
void Append(Array<ModelRecord16>* out, const u8* records, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        ModelRecord16 rec;
        memcpy(rec.words, records + 16ull * i, 16);
        out->Add(rec);
    }
}

// The model's world transform on stack 2, pushed.
void PushWorld(ModelInstance* m) {
    // Whoever calls this owes one GrTransPop(GR_STACK_WORLD, 1) on each way out, or later
    // transforms would build on this model's.
    GrTransPush(GR_STACK_WORLD);
    ModelComputeWorldTransform(m, false);
}

// Collects the triangles a ray hits, in model space.
Array<GrVec3>& GroundVertices() {
    // The buffer outlives the call so that its storage is reused. ModelBuildGroundGeoset resets
    // the count and refills it, so the contents hold only until the next build.
    static Array<GrVec3> vertices;
    return vertices;
}
Array<u16>& GroundIndices() {
    static Array<u16> indices;
    return indices;
}

// The exact bit pattern, for hashing: 1.0 gives 0x3F800000. Going through memcpy avoids reading a
// float through an integer pointer, which the language does not allow.
u32 Bits(f32 f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

}  // namespace

// Each output may be null when it is not wanted. The two flag words are zeroed first, so a missing
// or rejected chunk reads as 0, while the arrays are appended to and keep their earlier records.
void MdlReadObstaclesImage(u32 bytes, const void* data, u32* animationFlags, u32* geometryFlags,
                           Array<ModelRecord16>* obstacles, Array<ModelRecord16>* extents) {
    if (animationFlags) *animationFlags = 0;
    if (geometryFlags) *geometryFlags = 0;
    ForChunks(bytes, data, {MDL_CHUNK_COLLISION_WORDS, MDL_CHUNK_OBSTACLES, MDL_CHUNK_EXTENTS},
              [&](u32 id, const u8* chunk, u32 size) {
                  u32 count = 0;
                  if (id == MDL_CHUNK_COLLISION_WORDS) {
                      // The chunk holds three words: the version, which must be 1, then the
                      // geometry flags at byte 4 and the animation flags at byte 8.
                      if (size < 12 || MdlGet32(chunk) != 1) return;
                      if (animationFlags) *animationFlags = MdlGet32(chunk + 8);
                      if (geometryFlags) *geometryFlags = MdlGet32(chunk + 4);
                  } else if (id == MDL_CHUNK_OBSTACLES) {
                      // Obstacles carry version 2 and extents version 1, though both have the same
                      // layout after the header.
                      const u8* recs = Records(chunk, size, 2, &count);
                      if (recs && obstacles) Append(obstacles, recs, count);
                  } else {
                      const u8* recs = Records(chunk, size, 1, &count);
                      if (recs && count && extents) Append(extents, recs, count);
                  }
              });
}

// The data stays locked only while it is parsed. That is enough because the records are copied
// into the arrays.
void ModelReadObstacles(HFile file, u32* animationFlags, u32* geometryFlags, Array<ModelRecord16>* obstacles,
                        Array<ModelRecord16>* extents) {
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    MdlReadObstaclesImage(bytes, data, animationFlags, geometryFlags, obstacles, extents);
    FileUnlockData(file, data);
}

void ModelReadCollisionShapes(HFile file, Array<u32>* kinds, Array<u32>* counts, Array<ModelRecord16>* records) {
    if (!kinds) EdAssertFail("", "MdlApi", ED_LINE(1428));
    if (!counts) EdAssertFail("", "MdlApi", ED_LINE(1429));
    if (!records) EdAssertFail("", "MdlApi", ED_LINE(1430));
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    MdlReadShapesImage(bytes, data, kinds, counts, records);
    FileUnlockData(file, data);
}

// Fills kinds and counts in step, one entry a group, and puts the records of all groups one after
// another. With counts {2, 3}, records 0 and 1 belong to the first group and 2 to 4 to the second.
void MdlReadShapesImage(u32 bytes, const void* data, Array<u32>* kinds, Array<u32>* counts,
                        Array<ModelRecord16>* records) {
    // Indexed by the kind stored in the chunk, 0 to 4, so a stored 3 is reported as 4.
    static const u32 kKinds[5] = {12, 13, 14, 4, 8};
    ForChunks(bytes, data, {MDL_CHUNK_SHAPES}, [&](u32, const u8* chunk, u32 size) {
        // The whole chunk is checked before anything is taken from it.
        MdlReader r(chunk, size);
        if (r.U32() != 1) return;
        u32 groups = r.U32();
        // The copy walks ahead over the groups while r stays at the first one, ready for the
        // second pass. A bad last group therefore leaves the three arrays untouched.
        MdlReader check = r;
        for (u32 g = 0; g < groups && check.ok; ++g) {
            // A kind above 4 would index past kKinds, so it fails the chunk. The loop condition
            // then ends the walk at once, however large the group count is.
            if (check.U32() > 4) check.Fail();
            check.Take(check.U32(), 16);
        }
        if (!check.ok) return;
        for (u32 g = 0; g < groups; ++g) {
            u32 kind = r.U32(), n = r.U32();
            kinds->Add(kKinds[kind]);
            counts->Add(n);
            Append(records, r.Take(n, 16), n);
        }
    });
}

// Finds where a vertical line through the point meets one hull, with surface counted from 1.
// Returns false and leaves *altitude alone when the model has no such surface or the line misses
// it.
bool ModelQueryAltitude(HModel model, const f32 point[3], u32 surface, u32 flags, f32* altitude) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1321);
    if (surface < 1) EdAssertFail("", "MdlApi", ED_LINE(1322));
    if (!altitude) EdAssertFail("", "MdlApi", ED_LINE(1323));
    if (surface - 1 >= m->geometry->hulls.size()) return false;
    PushWorld(m);
    // Down is +z here, so the line starts 12000 units above the point.
    const GrVec3 origin = {point[0], point[1], point[2] - 12000}, down = {0, 0, 1};
    f32 distance = INFINITY;
    bool hit = GrGeosetIntersectCone(m->geometry->hulls[surface - 1], &origin, &down, 0, &distance) != 0;
    GrTransPop(GR_STACK_WORLD, 1);
    // The direction has unit length, so the distance adds straight onto the start height. With
    // point z 100 the line starts at -11900, and a hit at 11850 gives -50, which is 50 above the
    // point.
    if (hit) *altitude = point[2] - 12000 + distance;
    return hit;
}

// Rebuilds the caller's geoset of world-space ground triangles only when they differ from last
// time. The caller keeps *geoset and *hash between calls, since together they are the memory of
// the previous build.
void ModelBuildGroundGeoset(HModel model, const f32 point[3], u32 surface, u32 flags, HGrGeoset* geoset, u32* hash,
                            bool* changed) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1347);
    if (surface < 1 || surface - 1 >= m->geometry->hulls.size()) EdAssertFail("", "MdlApi", ED_LINE(491));
    if (!geoset || !hash || !changed) EdAssertFail("", "MdlApi", ED_LINE(1351));
    Array<GrVec3>& vertices = GroundVertices();
    Array<u16>& indices = GroundIndices();
    vertices.count = 0;
    indices.count = 0;
    PushWorld(m);
    const GrVec3 origin = {point[0], point[1], point[2] - 12000}, down = {0, 0, 1};
    GrGeosetCollectHits(m->geometry->hulls[surface - 1], &origin, &down, 0, &vertices);
    // The collected vertices are in model space and need the model's transform, so this must come
    // before the pop.
    if (vertices.count) GrTransTransformPoints(GR_STACK_WORLD, 0, vertices.count, vertices.data);
    GrTransPop(GR_STACK_WORLD, 1);
    // Indices are 16 bits wide, so 65,536 vertices, numbered 0 to 65535, is the most one geoset
    // can take. With none or too many the old geoset is closed, and *changed is true even if there
    // was none.
    if (!vertices.count || vertices.count > 0x10000) {
        *hash = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
        *changed = true;
        return;
    }
    // The count seeds the hash and the shift makes the order of vertices matter. With 3 vertices,
    // a first one of (0, 0, 1.0) gives 0x3F800000 ^ 0x30 = 0x3F800030.
    u32 h = vertices.count;
    for (u32 i = 0; i < vertices.count; ++i) {
        const GrVec3& v = vertices.data[i];
        h = Bits(v.z) ^ (h << 4) ^ Bits(v.x) ^ Bits(v.y);
    }
    // A matching hash is not enough by itself: without a geoset from an earlier call there is
    // nothing to keep.
    if (h == *hash && *geoset) {
        *changed = false;
        return;
    }
    // Vertices are not shared between triangles, so the index list simply counts up.
    for (u32 i = 0; i < vertices.count; ++i) indices.Add((u16)i);
    HandleCloseSafe(*geoset);
    *geoset = GrGeosetCreate(vertices.count, GR_FVF_POSITION, vertices.data, indices.count, indices.data, 0);
    *hash = h;
    *changed = true;
}

// *distance is read as well as written: its value on entry seeds the test of each hull, and it
// changes only on a hit. hit->surface is 0 on a miss, otherwise the hull's number from 1, as
// ModelQueryAltitude takes it.
bool ModelIntersectSegment(HModel model, const f32 from[3], const f32 to[3], u32 flags, f32* distance,
                           ModelSegmentHit* hit) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1408);
    if (!distance) EdAssertFail("", "MdlApi", ED_LINE(1409));
    if (!hit) EdAssertFail("", "MdlApi", ED_LINE(1410));
    GrVec3 origin = {from[0], from[1], from[2]}, dir = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    f32 length = sqrtf(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    hit->surface = 0;
    // Written as a negated test so that a NaN length is turned away along with zero, before the
    // division below.
    if (!(length > 0)) return false;
    dir.x /= length, dir.y /= length, dir.z /= length;
    f32 start = *distance;
    PushWorld(m);
    bool found = false;
    for (u32 i = 0; i < m->geometry->hulls.size() && !found; ++i) {
        // Each hull starts from the caller's distance, so nothing a missed hull wrote to d carries
        // over. The loop ends at the first hull in list order that reports a hit.
        f32 d = start;
        if (GrGeosetIntersectCone(m->geometry->hulls[i], &origin, &dir, 0, &d)) {
            *distance = d;
            hit->surface = i + 1;
            found = true;
        }
    }
    GrTransPop(GR_STACK_WORLD, 1);
    return found;
}

// Builds three rows from the cross product of f and u, then f, then u, each scaled by s with its
// first and third columns negated; p fills the last column. The first row has length s only if f
// and u are perpendicular unit vectors.
void ModelPlacementRows(const f32 p[3], const f32 f[3], const f32 u[3], f32 s, f32 rows[3][4]) {
    const f32 c[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const f32* axes[3] = {c, f, u};
    for (int r = 0; r < 3; r++) {
        // For f = (1, 0, 0), u = (0, 0, 1) and s = 2, c is (0, -1, 0), so the rows begin {0, -2,
        // 0}, {-2, 0, 0} and {0, 0, -2}.
        rows[r][0] = -s * axes[r][0];
        rows[r][1] = s * axes[r][1];
        rows[r][2] = -s * axes[r][2];
        rows[r][3] = p[r];
    }
}
