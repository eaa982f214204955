/*
 * Simulates short-lived particles released by emitters and expands each into a triangle or quad
 * for drawing. Each GrCloudUpdate moves the existing particles with Step, then lets the enabled
 * emitters add new ones through Spawn and Birth, and sets bounds from the box that both stretch.
 * OutputVertices looks up colour and size by particle age in tables that share one index and one
 * rate, a match the key setters maintain. An emitter's transform should be set before the first
 * update, since until then it also sets where the emitter's path starts.
 */
#include "Gr/GrCloud.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrFvf.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTrans.h"

#define GRCLOUD "GrCloud"

namespace {

GrVec3 CloudAdd(const GrVec3& a, const GrVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
GrVec3 CloudSub(const GrVec3& a, const GrVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
GrVec3 CloudMul(const GrVec3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 CloudDot(const GrVec3& a, const GrVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GrVec3 CloudTranslation(const GrMatrix& m) { return {m.m[0][3], m.m[1][3], m.m[2][3]}; }
GrVec3 Row(const GrMatrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Sixteen points on a circle of radius 0.5, 22.5 degrees apart, with y negated so that rising
// indices turn clockwise. Corners of a rotated quad are taken four entries apart, which is 90
// degrees.
struct RotationTable {
    f32 xy[16][2];
    RotationTable() {
        for (u32 k = 0; k < 16; k++) {
            f32 a = (f32)k * 22.5f * 3.14159265f / 180;
            xy[k][0] = 0.5f * cosf(a);
            xy[k][1] = -0.5f * sinf(a);
        }
    }
};
const RotationTable kRotation;

// The upper end of the life range; it sets table lengths, reserved space and how far back a spawn
// needs to reach.
f32 Longest(const CIGrCloud* c) { return c->life.min + c->life.span; }

// One entry per 1/60 s of the longest life plus one for the end, capped at 256: a life of 2 s
// gives 121.
u32 TableEntries(const CIGrCloud* c) {
    f32 n = Longest(c) * 60;
    return n >= 255 ? 256 : (u32)n + 1;
}

CIGrCloud* CloudOf(HGrCloud h) { return IGrCloudFromHandle(h); }

// The particle update of one update or one spawn: positions stretch the box.
struct Box {
    GrVec3 lo = {INFINITY, INFINITY, INFINITY};
    GrVec3 hi = {-INFINITY, -INFINITY, -INFINITY};
    void Extend(const GrVec3& p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
};

// Returns 0 when the particle dies (mode 3).
u32 CloudCollide(CIGrCloud* c, CloudParticle& q, const GrVec3& p0in, const GrVec3& v0in, f32 h) {
    GrVec3 p0 = p0in, v0 = v0in;
    for (u32 i = 0; i < c->planes.count; i++) {
        const CloudPlane& pl = c->planes.data[i];
        GrVec3 n = {pl.plane.x, pl.plane.y, pl.plane.z};
        f32 e = CloudDot(n, q.position) + pl.plane.w, e0 = CloudDot(n, p0) + pl.plane.w;
        // Only a start in front and an end on or behind the plane counts, so particles already
        // behind it pass freely. It also keeps e0 - e positive for the division below.
        if (!(e <= 0 && e0 > 0)) continue;
        if (pl.mode == 3) return 0;
        // The fraction of the step before the hit: distances of 3 before and -1 after give 0.75.
        f32 f = e0 / (e0 - e);
        q.position = CloudAdd(p0, CloudMul(CloudSub(q.position, p0), f));
        q.velocity = CloudAdd(v0, CloudMul(CloudSub(q.velocity, v0), f));
        // The position is now on the plane, so this asks whether the velocity at the hit already
        // points away from it. If so, the parts along the normal are removed.
        if (CloudDot(n, CloudAdd(q.position, q.velocity)) + pl.plane.w > 0) {
            q.velocity = CloudSub(q.velocity, CloudMul(n, CloudDot(q.velocity, n)));
            v0 = CloudSub(v0, CloudMul(n, CloudDot(v0, n)));
            q.acceleration = CloudSub(q.acceleration, CloudMul(n, CloudDot(q.acceleration, n)));
        }
        switch (pl.mode) {
        case 0:
            // Mirrors the velocity about the plane; v0 is turned in the same way.
            q.velocity = CloudSub(q.velocity, CloudMul(n, 2 * CloudDot(q.velocity, n)));
            v0 = CloudSub(v0, CloudMul(n, 2 * CloudDot(v0, n)));
            break;
        case 1:
            break;
        case 2:
            // The particle sticks: with no velocity and no acceleration, later steps leave it in
            // place until its life ends.
            q.velocity = v0 = q.acceleration = {0, 0, 0};
            return 1;
        default:
            EdAssertFail("", GRCLOUD, __LINE__);
        }
        // Damping is the fraction of speed lost at the hit, so 0.25 keeps three quarters. The rest
        // of the step is then travelled at the new velocity.
        q.velocity = CloudSub(q.velocity, CloudMul(q.velocity, pl.damping));
        v0 = CloudSub(v0, CloudMul(v0, pl.damping));
        q.position = CloudAdd(q.position, CloudMul(q.velocity, (1 - f) * h));
        p0 = q.position;
    }
    return 1;
}

// Advances particle i by h; a particle that dies is replaced by the last one. 0 when it died.
u32 Step(CIGrCloud* c, u32 i, f32 h, Box& box) {
    CloudParticle& q = c->particles.data[i];
    q.age += h;
    if (q.age > q.life) {
        c->particles.RemoveAtUnordered(i);
        return 0;
    }
    GrVec3 p0 = q.position, v0 = q.velocity;
    // Drag opposes velocity, and half the velocity change goes into the move, which is exact for
    // constant acceleration: from rest at 10 for 0.1 s the particle moves 0.05.
    GrVec3 dv = CloudMul(CloudSub(q.acceleration, CloudMul(q.velocity, c->drag)), h);
    q.position = CloudAdd(q.position, CloudMul(CloudAdd(q.velocity, CloudMul(dv, 0.5f)), h));
    q.velocity = CloudAdd(q.velocity, dv);
    if (c->planes.count && !CloudCollide(c, q, p0, v0, h)) {
        c->particles.RemoveAtUnordered(i);
        return 0;
    }
    box.Extend(q.position);
    return 1;
}

// The emitter's course over one update as a cubic, with t from 0 to 1. Slope is therefore movement
// per update, and Birth divides it by dt to get a velocity.
struct Path {
    GrVec3 p0, m0, a2, a3;  // H(t) = p0 + m0 t + a2 t^2 + a3 t^3
    GrVec3 At(f32 t) const { return CloudAdd(p0, CloudMul(CloudAdd(m0, CloudMul(CloudAdd(a2, CloudMul(a3, t)), t)), t)); }
    GrVec3 Slope(f32 t) const { return CloudAdd(m0, CloudMul(CloudAdd(CloudMul(a2, 2), CloudMul(a3, 3 * t)), t)); }
};

// ModelPoints converts vertices straight into an array of these, so the layout must remain a
// position followed by a normal and nothing else.
struct SpawnPoint {
    GrVec3 position;
    GrVec3 normal;
};

// Adds one particle at path time t. The emitter type picks the offset o: a disc, a line, a model
// vertex, a rectangle or a random vector. The starting velocity adds up the emitter's own, a share
// of its movement, a part along o and a random part.
void Birth(CIGrCloud* c, CloudEmitter* e, const Path& path, f32 t, f32 dt, const Array<SpawnPoint>& points) {
    GrVec3 R0 = Row(e->transform, 0), R1 = Row(e->transform, 1);
    GrVec3 p = path.At(t), o = {0, 0, 0};
    bool spread = GrRangeIsSet(e->spread);
    switch (e->type) {
    case 0:
        if (spread) {
            f32 a = (f32)GrRand() / 32767 * 6.2831855f;
            f32 r = GrRangeDraw(e->spread);
            o = CloudAdd(CloudMul(R0, r * cosf(a)), CloudMul(R1, r * sinf(a)));
        }
        break;
    case 1:
        if (spread) o = CloudMul(R0, GrRangeDraw(e->spread));
        break;
    case 2:
        // The vertex replaces the path position. Without points, for example with no model set,
        // the particle is born on the path.
        if (points.count) {
            const SpawnPoint& s = points.data[GrRand() % points.count];
            p = s.position;
            if (spread) o = GrRangeRandomVectorAbove(e->spread, s.normal);
        }
        break;
    case 3:
        if (spread) {
            // The spread is read here as two half sizes, not as a range to draw from: min 1 and
            // span 2 give up to 1 either way along row 1 and up to 3 along row 0.
            f32 a = 2 * ((f32)GrRand() / 32767 - 0.5f), b = 2 * ((f32)GrRand() / 32767 - 0.5f);
            o = CloudAdd(CloudMul(R1, b * e->spread.min), CloudMul(R0, a * (e->spread.min + e->spread.span)));
        }
        break;
    case 4:
        o = GrRangeRandomVector(e->spread);
        break;
    default:
        EdAssertFail("", GRCLOUD, __LINE__);
    }
    p = CloudAdd(p, o);
    GrVec3 v = e->velocity;
    if (GrRangeIsSet(e->inherit)) v = CloudAdd(v, CloudMul(path.Slope(t), GrRangeDraw(e->inherit) / dt));
    // o is not normalised, so particles born further out get proportionally more speed.
    if (GrRangeIsSet(e->radial)) v = CloudAdd(v, CloudMul(o, GrRangeDraw(e->radial)));
    if (GrRangeIsSet(e->random)) v = CloudAdd(v, GrRangeRandomVector(e->random));
    CloudParticle q;
    q.position = p;
    q.velocity = v;
    q.inverseMass = 1 / GrRangeDraw(e->mass);
    q.age = 0;
    q.life = GrRangeDraw(c->life);
    // Force is divided by mass while gravity is not: force 10 on mass 2 adds 5. The result is
    // stored with the particle, so later changes of force would not reach it.
    q.acceleration = CloudAdd(CloudMul(c->force, q.inverseMass), c->gravity);
    q.rotation = GrRand() & 15;
    c->particles.Add(q);
}

// The vertices of one part of the emitter's model, skinned, as spawn points.
void ModelPoints(CloudEmitter* e, Array<SpawnPoint>* out) {
    if (!e->model || !e->parts.count) return;
    u32 k = GrRand() % e->parts.count;
    if (k >= e->model->parts.count) return;
    GrModelPart& part = e->model->parts.data[k];
    if (!part.geoset) return;
    GrVertexData* vd = part.geoset->vertexData;
    u32 count, n = vd->vertexCount;
    const GrMatrix* palette;
    IGrModelGetPartTransforms(e->model, k, &count, &palette);
    out->GrowCount(n, true);
    if (n) GrFvfConvert(out->data, GR_FVF_POSITION | GR_FVF_NORMAL, vd->bytes.data, vd->format, n, palette);
}

// Releases every particle that came due during dt, each at its own moment and place along the
// path, so the stream does not depend on the frame rate. dt must not be 0, as it is a divisor.
void Spawn(CIGrCloud* c, CloudEmitter* e, f32 dt, Box& box) {
    // Not enough time for a birth yet: it is saved up for the next call.
    if (e->timer + dt < e->interval) {
        e->timer += dt;
        return;
    }
    GrVec3 T = CloudTranslation(e->transform);
    GrVec3 u = CloudMul(CloudSub(T, e->pathStart), 1 / dt);
    Array<SpawnPoint> points;
    if (e->type == 2) ModelPoints(e, &points);
    GrVec3 m0 = CloudMul(e->pathVelocity, dt), m1 = CloudMul(u, dt);
    Path path;
    // These coefficients make the curve start at pathStart with the previous velocity and end at T
    // with the average velocity of this update. Since that velocity is saved below, successive
    // curves join without a kink.
    path.p0 = e->pathStart;
    path.m0 = m0;
    path.a2 = CloudSub(CloudSub(CloudSub(CloudMul(T, 3), CloudMul(e->pathStart, 3)), CloudMul(m0, 2)), m1);
    path.a3 = CloudAdd(CloudAdd(CloudSub(CloudMul(e->pathStart, 2), CloudMul(T, 2)), m0), m1);
    e->timer += dt;
    f32 longest = Longest(c);
    // With a longest life of 1 s, an interval of 0.1 s and 5 s saved up, q is 40 and 1 s of births
    // remains.
    if (e->timer > longest) {
        // After a long step more particles than a count can hold would have died: only the
        // time left over from whole intervals matters then.
        f32 q = (e->timer - longest) / e->interval;
        e->timer -= q <= 4194303.0f ? (f32)MathRoundToUInt(q) * e->interval : (f32)(nearbyint(q) * e->interval);
    }
    while (e->timer >= e->interval) {
        e->timer -= e->interval;
        // What remains in the timer is the time since this birth. With dt 0.1, interval 0.05 and
        // 0.02 saved, births fall at t = 0.3 and 0.8 and are advanced by 0.07 and 0.02, leaving
        // 0.02 for the next call.
        f32 t = (dt - e->timer) / dt;
        Birth(c, e, path, t, dt, points);
        // The newborn is the last particle, so if it dies already, its removal moves no other.
        Step(c, c->particles.count - 1, e->timer, box);
    }
    e->pathStart = T;
    e->pathVelocity = u;
}

// Emitters are built in place over MemAlloc memory, so they need an explicit destructor call and
// MemFree instead of delete.
void ReleaseEmitter(CloudEmitter* e) {
    GrReleaseSafe(e->model);
    e->~CloudEmitter();
    MemFree(e);
}

}  // namespace

CIGrCloud::CIGrCloud(u32 transformIndex) : GrDynGeometry(transformIndex) {
    emitters.growStep = 1;
    particles.growStep = 4;
    // There is always at least one colour: OutputVertices subtracts 1 from the count and
    // GrCloudSetSizeKeys reads the first entry.
    colours.Add(0xFFFFFFFF);
}

CIGrCloud::~CIGrCloud() {
    for (u32 i = 0; i < emitters.count; i++) ReleaseEmitter(emitters.data[i]);
    GrReleaseSafe(dynaset);
    if (animation) {
        animation->~CloudAnimation();
        MemFree(animation);
    }
    GrIdUnregister(this);
}

// Expands each particle into a quad or a single triangle, oriented by the view unless it is
// rotated. Nonuniform scale is refused because one row is taken as the scale of the whole matrix.
void CIGrCloud::OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                               const GrMatrix* palette, const GrMatrix* view, u32* outTransformed,
                               u32 renderFlags) {
    if (wanted != Format() || vertexCount != VertexCount() || indexCount != IndexCount() || !palette || !view)
        EdAssertFail("", GRCLOUD, __LINE__);
    if ((palette->flags & GR_MATRIX_NONUNIFORM) || (view->flags & GR_MATRIX_NONUNIFORM))
        EdAssertFail("", GRCLOUD, __LINE__);
    *outTransformed = 1;
    const GrMatrix& P = palette[0];
    const GrMatrix& V = *view;
    // Orders particles by falling depth along the view's third row. Translations are left out, as
    // they shift all depths equally. The sort reorders the live array, which the simulation allows
    // because it does not depend on particle order.
    if ((renderFlags & 0xE0000) && particles.count >= 2) {
        GrVec3 depthRow = Row(V, 2);
        auto depth = [&](const CloudParticle& q) {
            GrVec3 w;
            GrMatrixTransformVector(&w, &P, &q.position);
            return CloudDot(depthRow, w);
        };
        std::sort(particles.data, particles.data + particles.count,
                  [&](const CloudParticle& a, const CloudParticle& b) { return depth(a) > depth(b); });
    }
    GrVec3 row0 = Row(P, 0);
    f32 s = CloudDot(row0, row0);
    MathFastSqrt(&s);
    GrVec3 R = Row(V, 0), U = Row(V, 1);
    // The rows are as long as the view scale and k is its square, so the divided axes have the
    // inverse length. With scale 2 they are 0.5 long and come out as 1 after the view, so the view
    // does not scale particle size.
    if (V.flags & GR_MATRIX_SCALE) {
        f32 k = V.m[0][0] * V.m[0][0] + V.m[1][0] * V.m[1][0] + V.m[2][0] * V.m[2][0];
        R = CloudMul(R, 1 / k);
        U = CloudMul(U, 1 / k);
    }
    u8* out = (u8*)outVertices;
    auto put = [&](const GrVec3& p, u32 colour, f32 u, f32 v) { out = GrEffectPutVertex(out, p, colour, u, v); };
    static const f32 kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (u32 i = 0; i < particles.count; i++) {
        const CloudParticle& q = particles.data[i];
        GrVec3 c;
        GrMatrixTransformPoint(&c, &P, &q.position);
        // Rounds age to the nearest table entry: at 60 entries per second, age 0.5 gives 30. The
        // limit covers ages past the end, and a rate of 0 keeps a single colour at entry 0.
        u32 index = std::min(MathRoundToUInt(tableRate * q.age), colours.count - 1);
        u32 colour = colours.data[index];
        // Halves the four colour channels at once; the mask removes the bit each one passes to its
        // neighbour, so 0xFF804020 becomes 0x7F402010.
        if (renderFlags & 0x2000) colour = (colour >> 1) & 0x7F7F7F7F;
        f32 sz = sizes.count ? sizes.data[std::min(index, sizes.count - 1)] : size;
        if (flags & GR_CLOUD_QUADS) {
            GrVec3 corner[4];
            if (flags & GR_CLOUD_ROTATED) {
                for (u32 k = 0; k < 4; k++) {
                    const f32* xy = kRotation.xy[(q.rotation + 4 * k) & 15];
                    // Rotated corners lie in the output's xy plane and do not use the view axes.
                    // Half the diagonal is 0.5, so such a quad is smaller than an unrotated one of
                    // the same size.
                    corner[k] = {s * xy[0], s * xy[1], 0};
                }
            } else {
                f32 h = 0.5f * s;
                corner[0] = CloudMul(CloudAdd(CloudMul(R, -1), U), h);
                corner[1] = CloudMul(CloudAdd(R, U), h);
                corner[2] = CloudMul(CloudSub(R, U), h);
                corner[3] = CloudMul(CloudSub(CloudMul(R, -1), U), h);
            }
            const f32* uv = &kCorners[0][0];
            if (animation && animation->frameCount) {
                // The remainder makes the frames loop: 10 frames per second at age 0.6 with start
                // 0 and 4 frames gives frame 2. A frame holds eight values, one texture pair per
                // corner.
                u32 frame = (MathRoundToUInt(animation->framesPerSecond * q.age) + animation->start) %
                            animation->frameCount;
                uv = animation->uv.data + 8 * frame;
            }
            for (u32 k = 0; k < 4; k++) put(CloudAdd(c, CloudMul(corner[k], sz)), colour, uv[2 * k], uv[2 * k + 1]);
            // Indices are 16 bits with four vertices per particle, which limits a quad cloud to
            // 16384 particles.
            u16 b = (u16)(4 * i);
            const u16 idx[6] = {b, (u16)(b + 1), (u16)(b + 3), (u16)(b + 3), (u16)(b + 1), (u16)(b + 2)};
            memcpy(outIndices + 6 * i, idx, sizeof idx);
        } else {
            // One triangle drawn around the square a quad would cover. The texture coordinates run
            // past 0 to 1 so that the unit square falls exactly within z / 2 either side of the
            // centre; what shows outside it depends on how the texture is addressed.
            f32 z = s * sz;
            put(CloudAdd(c, CloudMul(U, 1.5f * z)), colour, 0.5f, -1);
            put(CloudSub(CloudAdd(c, CloudMul(R, z)), CloudMul(U, 0.5f * z)), colour, 1.5f, 1);
            put(CloudSub(CloudSub(c, CloudMul(R, z)), CloudMul(U, 0.5f * z)), colour, -0.5f, 1);
        }
    }
}

CIGrCloud* IGrCloudFromHandle(HGrCloud cloud) {
    auto* c = dynamic_cast<CIGrCloud*>(GrCast<GrDynGeometry>(cloud, GR_KIND_DYNAMIC));
    if (!c) EdAssertFail("", GRCLOUD, __LINE__);
    return c;
}

// The shortest life must be above 0, which also keeps later divisions by the longest life valid. A
// nonzero fraction needs a dynaset, of which the cloud holds a reference until it is destroyed.
HGrCloud GrCloudCreate(u32 transformIndex, const GrVec3* force, f32 size, const GrVec3* gravity, f32 drag,
                       const f32 life[2], f32 fraction, HGrDynaset dynaset, u32 flags) {
    GrCheckInteractive(GRCLOUD, __LINE__);
    if (!life || !(life[0] > 0) || (fraction != 0 && !dynaset)) EdAssertFail("", GRCLOUD, __LINE__);
    GrRange lifeRange = GrRangeMake(life);
    GrDynGeometry* d = dynaset ? GrCast<GrDynGeometry>(dynaset, GR_KIND_DYNAMIC) : nullptr;
    auto* c = new (MemAlloc(sizeof(CIGrCloud), 0, GRCLOUD, __LINE__)) CIGrCloud(transformIndex);
    if (force) c->force = *force;
    if (gravity) c->gravity = *gravity;
    c->size = size;
    c->drag = drag;
    c->life = lifeRange;
    if (d) {
        GrRef(d);
        c->dynaset = d;
        // Scaled to the same 32767 that Birth uses as the top of GrRand.
        c->dynasetChance = MathRoundToUInt(fraction * 32767);
    }
    // Rotation is only looked at while drawing quads, so asking for it turns quads on.
    c->flags = flags & GR_CLOUD_ROTATED ? flags | GR_CLOUD_QUADS : flags;
    GrIdRegister(c, GR_KIND_DYNAMIC);
    return HandleCreate(c, "HGrCloud", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Returns the index by which the other emitter calls name this emitter. The interval and lowest
// mass must be above 0, since both are divisors.
u32 GrCloudAddEmitter(HGrCloud cloud, u32 type, f32 interval, const f32 spread[2], const GrVec3* velocity,
                      const f32 inherit[2], const f32 radial[2], const f32 random[2], const f32 mass[2]) {
    CIGrCloud* c = CloudOf(cloud);
    if (!(interval > 0) || !(mass[0] > 0) || type > 4) EdAssertFail("", GRCLOUD, __LINE__);
    auto* e = new (MemAlloc(sizeof(CloudEmitter), MEM_FLAG_ZERO, GRCLOUD, __LINE__)) CloudEmitter();
    e->type = type;
    e->interval = interval;
    // A full timer makes the first birth fall at the very start of the first update that has this
    // emitter enabled.
    e->timer = interval;
    e->spread = GrRangeMake(spread);
    e->velocity = velocity ? *velocity : GrVec3{0, 0, 0};
    e->inherit = GrRangeMake(inherit);
    e->radial = GrRangeMake(radial);
    e->random = GrRangeMake(random);
    e->mass = GrRangeMake(mass);
    GrMatrixIdentity(&e->transform);
    c->emitters.Add(e);
    // Reserves room for the particles each emitter can keep alive, at most 128 apiece: a life of 2
    // s at an interval of 0.1 s adds 21. This saves regrowth and is not a limit on the count.
    u32 capacity = c->particles.count;
    for (u32 i = 0; i < c->emitters.count; i++) {
        f32 n = Longest(c) / c->emitters.data[i]->interval;
        capacity += n >= 127 ? 128 : (u32)n + 1;
    }
    if (capacity > c->particles.capacity) c->particles.Reserve(capacity, c->particles.count);
    return c->emitters.count - 1;
}

void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter) {
    CIGrCloud* c = CloudOf(cloud);
    if (emitter >= c->emitters.count) return;
    CloudEmitter* e = c->emitters.data[emitter];
    e->transform = *GrTransGetTop(GR_STACK_WORLD);
    // Before the first update the path start moves along too, so the first particles are not
    // strewn between the origin and the emitter.
    if (!c->started) e->pathStart = CloudTranslation(e->transform);
}

void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HGrModel model, u32 count, const u32* parts) {
    CIGrCloud* c = CloudOf(cloud);
    if (emitter == 0xFFFFFFFF || !count || !parts) EdAssertFail("", GRCLOUD, __LINE__);
    if (emitter >= c->emitters.count) return;
    CloudEmitter* e = c->emitters.data[emitter];
    CIGrModel* m = model ? GrCast<CIGrModel>(model, GR_KIND_MODEL) : nullptr;
    // The new model is referenced before the old one is released, so setting the same model again
    // cannot free it in between.
    if (m) GrRef(m);
    GrReleaseSafe(e->model);
    e->model = m;
    e->parts.count = 0;
    for (u32 i = 0; i < count; i++) e->parts.Add(parts[i]);
}

void GrCloudSetColorKeys(HGrCloud cloud, u32 count, const f32* times, const u32* colours) {
    CIGrCloud* c = CloudOf(cloud);
    if (!count || !times || !colours) EdAssertFail("", GRCLOUD, __LINE__);
    // A lone colour without a size table needs one entry, and rate 0 sends every age to it. With
    // sizes, the table must keep its full length, because the same index picks the size.
    if (count == 1 && !c->sizes.count) {
        c->colours.count = 0;
        c->colours.Add(colours[0]);
        c->tableRate = 0;
        return;
    }
    u32 n = TableEntries(c);
    if (count == 1) {  // with sizes: one colour for every entry
        c->colours.count = 0;
        for (u32 j = 0; j < n; j++) c->colours.Add(colours[0]);
        // Puts the last entry at the longest life: 121 entries over 2 s give a rate of 60.
        c->tableRate = n > 1 ? (f32)(n - 1) / Longest(c) : 0;
        return;
    }
    GrColorTableBuild(&c->colours, &c->tableRate, count, times, colours, 256, Longest(c));
}

// One key sets a constant size and drops the table. More keys build a table with one size per
// colour entry.
void GrCloudSetSizeKeys(HGrCloud cloud, u32 count, const f32* times, const f32* sizes) {
    CIGrCloud* c = CloudOf(cloud);
    if (!count || !times || !sizes) EdAssertFail("", GRCLOUD, __LINE__);
    if (count == 1) {
        c->sizes.count = 0;
        c->size = sizes[0];
        return;
    }
    u32 n = TableEntries(c);
    c->tableRate = n > 1 ? (f32)(n - 1) / Longest(c) : 0;
    // A colour table of another length cannot share the new rate, so it is refilled with its first
    // colour.
    if (c->colours.count != n) {
        u32 first = c->colours.data[0];
        c->colours.count = 0;
        for (u32 j = 0; j < n; j++) c->colours.Add(first);
    }
    GrValueTableBuild(&c->sizes, n, c->tableRate, count, times, sizes);
    // Keeps the largest key as the cloud's size, from which GrCloudUpdate takes its bounds margin.
    c->size = *std::max_element(sizes, sizes + count);
}

// Precomputes texture corners for each frame from a grid read row by row. With 4 columns and 2
// rows, cell 5 starts at u 0.25, v 0.5. The corner order matches that of the quads, which are
// switched on because the triangle's coordinates reach beyond one cell.
void GrCloudSetTextureAnimation(HGrCloud cloud, u32 columns, u32 rows, u32 start, u32 frameCount,
                                f32 framesPerSecond) {
    CIGrCloud* c = CloudOf(cloud);
    if (!columns || !rows) EdAssertFail("", GRCLOUD, __LINE__);
    if (!c->animation) c->animation = new (MemAlloc(sizeof(CloudAnimation), 0, GRCLOUD, __LINE__)) CloudAnimation();
    CloudAnimation* a = c->animation;
    a->columns = columns;
    a->rows = rows;
    a->start = start;
    a->frameCount = frameCount;
    a->framesPerSecond = framesPerSecond;
    a->uv.count = 0;
    for (u32 i = 0; i < frameCount; i++) {
        u32 cell = start + i;
        f32 u0 = (f32)(cell % columns) / (f32)columns, v0 = (f32)(cell / columns) / (f32)rows;
        f32 du = 1.0f / (f32)columns, dv = 1.0f / (f32)rows;
        const f32 pairs[8] = {u0, v0, u0 + du, v0, u0 + du, v0 + dv, u0, v0 + dv};
        for (f32 f : pairs) a->uv.Add(f);
    }
    c->flags |= GR_CLOUD_QUADS;
}

// Replaces all planes; a count of 0 removes them.
void GrCloudSetPlanes(HGrCloud cloud, u32 count, const GrVec4* planes, const u32* modes, const f32* damping) {
    CIGrCloud* c = CloudOf(cloud);
    if (count && (!planes || !modes || !damping)) EdAssertFail("", GRCLOUD, __LINE__);
    c->planes.count = 0;
    for (u32 i = 0; i < count; i++) {
        if (modes[i] > 3) EdAssertFail("", GRCLOUD, __LINE__);
        c->planes.Add({planes[i], modes[i], damping[i]});
    }
}

// Returns whether any particles remain. Emitters run only when their entry in enabled is nonzero;
// with a null list, or beyond count, they release nothing.
u32 GrCloudUpdate(HGrCloud cloud, f32 dt, const GrVec3* wind, u32 count, const u32* enabled) {
    CIGrCloud* c = CloudOf(cloud);
    c->started = 1;
    IGrPerfAdd(GR_PERF_CLOUD_PARTICLES, c->particles.count);
    // Leaves before Spawn, which divides by dt.
    if (dt == 0) return c->particles.count != 0;
    Box box;
    if (c->particles.count) box.Extend(c->particles.data[0].position);
    // Runs backwards, so the particle that fills a removed slot comes from the end and has already
    // been advanced.
    for (u32 i = c->particles.count; i-- > 0;) Step(c, i, dt, box);
    u32 n = std::min(count, c->emitters.count);
    for (u32 k = n; k-- > 0;)
        if (enabled && enabled[k]) Spawn(c, c->emitters.data[k], dt, box);
    // Infinite values from an empty box and NaN both fail these comparisons, so in either case the
    // bounds are cleared.
    bool inRange = fabsf(box.lo.x) < 1e6f && fabsf(box.lo.y) < 1e6f && fabsf(box.lo.z) < 1e6f &&
                   fabsf(box.hi.x) < 1e6f && fabsf(box.hi.y) < 1e6f && fabsf(box.hi.z) < 1e6f;
    if (inRange) {
        // The drawn triangle reaches 1.5 sizes above its centre, the farthest of its corners.
        f32 m = 1.5f * c->size;
        GrVec3 lo = CloudSub(box.lo, {m, m, m}), hi = CloudAdd(box.hi, {m, m, m});
        c->SetBounds(&lo, &hi);
    } else {
        c->ClearBounds();
    }
    return c->particles.count != 0;
}

// Removes all emitters, so their indices are no longer valid, while living particles carry on.
// Returns the longest time any of them has left, or 0 if there are none, which tells the caller
// how long to keep updating.
f32 GrCloudStop(HGrCloud cloud) {
    CIGrCloud* c = CloudOf(cloud);
    for (u32 i = 0; i < c->emitters.count; i++) ReleaseEmitter(c->emitters.data[i]);
    c->emitters.count = 0;
    f32 left = 0;
    for (u32 i = 0; i < c->particles.count; i++)
        left = std::max(left, c->particles.data[i].life - c->particles.data[i].age);
    return left;
}
