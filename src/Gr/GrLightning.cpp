/*
 * Simulates electric arcs and turns them into ribbon vertices. GrLightningUpdate drives the
 * simulation: it ages bolts, refits the bounds, reshapes bolts when the flicker timer runs out,
 * then advances the source timers, which start new bolts. Drawing goes through OutputVertices,
 * which reads the bolts as the last update left them and must produce exactly the counts that
 * VertexCount and IndexCount announce. Bolts name their source and target by index, so moving
 * either one also moves the bolts attached to it. Offset buffers circulate between live bolts and
 * a free list and are given back to the allocator by the destructor.
 */
#include "Gr/GrLightning.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrMatrix.h"

#define GRLIGHTNING "GrLightning"

namespace {

GrVec3 LightningAdd(const GrVec3& a, const GrVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
GrVec3 LightningSub(const GrVec3& a, const GrVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
GrVec3 LightningMul(const GrVec3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
GrVec3 LightningCross(const GrVec3& a, const GrVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

CIGrLightning* L(HGrLightning h) { return IGrLightningFromHandle(h); }

// Shape 0 draws an angle and a radius in the XY plane and keeps the z of position: a radius of 2
// at a quarter turn gives position + (0, 2, 0). The direction matters to shape 1 alone. An unknown
// shape asserts.
GrVec3 PointAround(u32 shape, const GrVec3& position, const GrRange& range, const GrVec3& direction) {
    switch (shape) {
    case 0: {
        f32 a = (f32)GrRand() / 32767 * 6.2831855f;
        f32 r = GrRangeDraw(range);
        return {position.x + r * cosf(a), position.y + r * sinf(a), position.z};
    }
    case 1:
        return LightningAdd(position, GrRangeRandomVectorAbove(range, direction));
    case 2:
        return LightningAdd(position, GrRangeRandomVector(range));
    default:
        EdAssertFail("", GRLIGHTNING, __LINE__);
    }
}

// Midpoint displacement between two points that already hold their values. The swing shrinks with
// the span: with 7 segments, the first call covers 0 to 8 and displaces point 4 by up to amplitude
// * 8/7, the next calls displace points 2 and 6 by up to amplitude * 4/7. A span below 2 has no
// point between its ends, which stops the recursion.
void ShapeRange(CIGrLightning* o, f32* offsets, u32 a, u32 b) {
    u32 n = b - a;
    if (n < 2) return;
    u32 m = a + n / 2;
    f32 g = (f32)n / (f32)o->segments;
    // Drawn in separate initialisers so that the order of the two random numbers is fixed; the
    // first one goes to y and the second to x.
    u32 r1 = GrRand(), r2 = GrRand();
    offsets[2 * m] = (offsets[2 * a] + offsets[2 * b]) / 2 + o->amplitude * (2 * (f32)r2 / 32767 - 1) * g;
    offsets[2 * m + 1] = (offsets[2 * a + 1] + offsets[2 * b + 1]) / 2 + o->amplitude * (2 * (f32)r1 / 32767 - 1) * g;
    ShapeRange(o, offsets, a, m);
    ShapeRange(o, offsets, m, b);
}

// The two end points are pinned to zero before the recursion, because ShapeRange averages from
// them and the ribbon has to meet the start and end of the bolt. The buffer holds segments + 2
// points, so the last one has index segments + 1. A new texture shift is drawn along with the
// shape.
void Shape(CIGrLightning* o, LightningBolt& b) {
    u32 last = o->segments + 1;
    b.offsets[0] = b.offsets[1] = 0;
    b.offsets[2 * last] = b.offsets[2 * last + 1] = 0;
    ShapeRange(o, b.offsets, 0, last);
    b.random = (f32)GrRand() / 32767;
}

// Starts one bolt from a source to a random target. The caller must have limited targetMask to
// existing targets, since the chosen bit is used as an index without a further check.
void Strike(CIGrLightning* o, u32 sourceIndex, u32 targetMask) {
    LightningSource& s = o->sources.data[sourceIndex];
    u32 eligible = targetMask & s.targetMask;
    if (!eligible) return;  // no target this source may hit
    u32 k = GrRand() % (u32)__builtin_popcount(eligible);
    // Clearing the lowest set bit k times leaves the chosen target as the lowest one: for 0b10110
    // and k = 1 the mask becomes 0b10100 and the target is 2.
    for (u32 i = 0; i < k; i++) eligible &= eligible - 1;
    u32 ti = (u32)__builtin_ctz(eligible);
    LightningTarget& t = o->targets.data[ti];
    LightningBolt b;
    b.end = PointAround(t.shape, t.position, t.range, LightningSub(s.position, t.position));
    b.age = 0;
    // Equal limits use no random number. Otherwise the draw is scaled into the interval: limits 1
    // and 3 with a draw of 32767 give 3.
    b.life = o->life[0] == o->life[1] ? o->life[0] : o->life[0] + (f32)GrRand() * (o->life[1] - o->life[0]) / 32767;
    b.start = PointAround(s.shape, s.position, s.range, LightningSub(t.position, s.position));
    // Buffers are interchangeable because segments is set once at creation. A reused buffer still
    // holds the old shape, which is harmless as Shape writes each of its points.
    if (o->freeOffsets.count) {
        b.offsets = o->freeOffsets.Pop();
    } else {
        b.offsets = (f32*)MemAlloc(8 * (o->segments + 2), MEM_FLAG_ZERO, GRLIGHTNING, __LINE__);
    }
    Shape(o, b);
    b.source = sourceIndex;
    b.target = ti;
    o->bolts.Add(b);
}

}  // namespace

CIGrLightning::CIGrLightning(u32 transformIndex) : GrDynGeometry(transformIndex) {
    bolts.growStep = 5;
    freeOffsets.growStep = 64;
    sources.growStep = 7;
    targets.growStep = 10;
    // OutputVertices reads entry 0 when the table has a single colour, so one must exist before
    // GrLightningSetColorKeys is called.
    colours.Add(0xFFFFFFFF);
}

// A buffer is either in a bolt or in freeOffsets, so walking both lists frees it once.
CIGrLightning::~CIGrLightning() {
    for (u32 i = 0; i < bolts.count; i++) MemFree(bolts.data[i].offsets);
    for (u32 i = 0; i < freeOffsets.count; i++) MemFree(freeOffsets.data[i]);
    GrIdUnregister(this);
}

// A bolt gives one vertex at its start, two per cross-section and one at its end. With 3 segments
// that is 8 vertices and 6 triangles, or 18 indices. Positions stay in the space of the bolts' end
// points, and the palette is not applied.
void CIGrLightning::OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount,
                                   u16* outIndices, const GrMatrix* palette, const GrMatrix* view,
                                   u32* outTransformed, u32 renderFlags) {
    if (wanted != Format() || vertexCount != VertexCount() || indexCount != IndexCount())
        EdAssertFail("", GRLIGHTNING, __LINE__);
    *outTransformed = 0;
    GrVec3 eye = {0, 0, 0}, origin = {0, 0, 0};
    // The inverse of the view applied to its origin gives the eye in the space of the bolts.
    // Without a view the eye stays at the origin.
    if (view) GrMatrixInverseTransformPoint(&eye, view, &origin);
    u8* out = (u8*)outVertices;
    u32 written = 0, indices = 0;
    auto put = [&](const GrVec3& p, u32 colour, f32 u, f32 v) {
        out = GrEffectPutVertex(out, p, colour, u, v);
        written++;
    };
    for (u32 i = 0; i < bolts.count; i++) {
        const LightningBolt& b = bolts.data[i];
        GrVec3 d = LightningSub(b.end, b.start);
        f32 len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        GrVec3 u = len > 0 ? LightningMul(d, 1 / len) : GrVec3{0, 0, 0};
        // At right angles to both the bolt and the line from its start to the eye, which turns the
        // ribbon's flat side to the camera. One side vector serves the whole bolt.
        GrVec3 side = LightningCross(LightningSub(eye, b.start), u);
        f32 s2 = side.x * side.x + side.y * side.y + side.z * side.z;
        MathFastInvSqrt(&s2);
        side = LightningMul(side, s2);
        // p1 is at right angles to u, since u.x * u.y - u.y * u.x is 0, and p2 to both. Offsets
        // along them therefore do not shift a point along the bolt.
        GrVec3 p1 = {u.y, -u.x, 0};
        GrVec3 p2 = LightningCross(u, p1);
        // The remainder keeps the scrolled coordinate within one texture repeat however old the
        // bolt gets. With a rate of 2 and an age of 0.75, fmodf(-0.75, 0.5) is -0.25, which gives
        // a shift of -0.5. A rate of 0 is handled apart because of the division.
        f32 v0 = jitter + (scrollRate == 0 ? 0 : fmodf(-b.age, 1 / scrollRate) * scrollRate);
        if (flags & GR_LIGHTNING_RANDOM_TEXTURE) v0 += b.random;
        // The texture repeats once per textureLength: a bolt of length 10 with 4 segments and a
        // textureLength of 5 steps by 0.4, and 5 steps make 2 repeats.
        f32 dv = len / (f32)(segments + 1) / textureLength;
        // The clamp holds the last colour for a bolt whose age runs past the table.
        u32 index = colours.count > 1 ? std::min(MathRoundToUInt(tableRate * b.age), colours.count - 1) : 0;
        u32 colour = colours.data[index];
        // Halves the four bytes in one go; the mask removes the bit that each byte would otherwise
        // pass to its lower neighbour. 0xFFFFFFFF becomes 0x7F7F7F7F.
        if (renderFlags & 0x2000) colour = (colour >> 1) & 0x7F7F7F7F;
        u32 base = written;
        put(b.start, colour, v0, 0.5f);
        for (u32 k = 1; k <= segments; k++) {
            f32 t = (f32)k / (f32)(segments + 1);
            GrVec3 c = LightningAdd(b.start, LightningMul(u, t * len));
            // Offsets are fractions of the bolt's length, so a long bolt swings wider than a short
            // one with the same amplitude.
            GrVec3 D = LightningMul(LightningAdd(LightningMul(p1, b.offsets[2 * k + 1]), LightningMul(p2, b.offsets[2 * k])), len);
            f32 v = v0 + (f32)k * dv;
            put(LightningAdd(LightningAdd(c, LightningMul(side, halfWidth)), D), colour, v, 0);
            put(LightningAdd(LightningSub(c, LightningMul(side, halfWidth)), D), colour, v, 1);
        }
        put(b.end, colour, v0 + (f32)(segments + 1) * dv, 0.5f);
        auto tri = [&](u32 a, u32 bb, u32 c) {
            outIndices[indices++] = (u16)a;
            outIndices[indices++] = (u16)bb;
            outIndices[indices++] = (u16)c;
        };
        // One triangle closes the start, two join each pair of neighbouring cross-sections and one
        // closes the end. With a single segment the loop does not run and the two end triangles
        // share the only cross-section.
        tri(base, base + 2, base + 1);
        for (u32 j = 0; j + 1 < segments; j++) {
            u32 q = base + 1 + 2 * j;
            tri(q, q + 1, q + 2);
            tri(q + 1, q + 3, q + 2);
        }
        tri(base + 2 * segments - 1, base + 2 * segments, base + 2 * segments + 1);
    }
    if (written != vertexCount || indices != indexCount) EdAssertFail("", GRLIGHTNING, __LINE__);
}

CIGrLightning* IGrLightningFromHandle(HGrLightning lightning) {
    // The registered kind is shared by dynamic geometry in general, so the cast must tell a
    // lightning object from the others.
    auto* o = dynamic_cast<CIGrLightning*>(GrCast<GrDynGeometry>(lightning, GR_KIND_DYNAMIC));
    if (!o) EdAssertFail("", GRLIGHTNING, __LINE__);
    return o;
}

// The comparison of the two life limits is written so that a NaN is refused as well. The segment
// count chosen here sizes the offset buffers and must stay as it is afterwards.
HGrLightning GrLightningCreate(u32 transformIndex, const f32 life[2], f32 flickerRate, u32 segments, f32 scrollRate,
                               f32 textureLength, f32 halfWidth, f32 amplitude, u32 flags) {
    GrCheckInteractive(GRLIGHTNING, __LINE__);
    // A ribbon needs one cross-section: no segment is refused.
    if (!life || !(life[0] <= life[1]) || segments == 0 || segments > 4096) EdAssertFail("", GRLIGHTNING, __LINE__);
    auto* o = new (MemAlloc(sizeof(CIGrLightning), 0, GRLIGHTNING, __LINE__)) CIGrLightning(transformIndex);
    o->life[0] = life[0];
    o->life[1] = life[1];
    o->flickerRate = flickerRate;
    // The first flicker comes after a full interval. With a rate of 0 the timer is 0 too, but
    // GrLightningUpdate also tests the rate and does not flicker.
    o->flickerTimer = flickerRate > 0 ? 1 / flickerRate : 0;
    o->segments = segments;
    o->scrollRate = scrollRate;
    o->textureLength = textureLength;
    o->halfWidth = halfWidth;
    o->amplitude = amplitude;
    o->flags = flags;
    GrIdRegister(o, GR_KIND_DYNAMIC);
    return HandleCreate(o, "HGrLightning", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Returns the index of the source, which is also its bit in the sourceMask of GrLightningUpdate.
u32 GrLightningAddSource(HGrLightning lightning, u32 shape, f32 period, const f32 range[2], const GrVec3* position,
                         u32 targetMask) {
    CIGrLightning* o = L(lightning);
    LightningSource s;
    s.position = *position;
    s.shape = shape;
    s.range = GrRangeMake(range);
    s.period = std::max(period, 0.01f);
    // A random part of the period has already passed, so sources with equal periods do not strike
    // in step.
    s.timer = (f32)GrRand() * s.period / 32767;
    s.targetMask = targetMask;
    o->sources.Add(s);
    return o->sources.count - 1;
}

u32 GrLightningAddTarget(HGrLightning lightning, u32 shape, const f32 range[2], const GrVec3* position) {
    CIGrLightning* o = L(lightning);
    // Targets are chosen through 32-bit masks, so an index must stay below 32.
    if (o->targets.count >= GR_LIGHTNING_MAX_TARGETS) EdAssertFail("", GRLIGHTNING, __LINE__);
    o->targets.Add({*position, shape, GrRangeMake(range)});
    return o->targets.count - 1;
}

void GrLightningSetSource(HGrLightning lightning, u32 index, u32 shape, f32 period, const f32 range[2],
                          const GrVec3* position, u32 targetMask) {
    CIGrLightning* o = L(lightning);
    if (index >= o->sources.count) EdAssertFail("", GRLIGHTNING, __LINE__);
    LightningSource& s = o->sources.data[index];
    s.shape = shape;
    // A period of 0 would strike without end within one update.
    s.period = std::max(period, 0.01f);
    s.range = GrRangeMake(range);
    s.targetMask = targetMask;
    // Taken before the position is overwritten. Living bolts of this source move by the same
    // amount and keep their place relative to it; a changed shape or range affects later bolts.
    GrVec3 delta = LightningSub(*position, s.position);
    s.position = *position;
    for (u32 i = 0; i < o->bolts.count; i++)
        if (o->bolts.data[i].source == index) o->bolts.data[i].start = LightningAdd(o->bolts.data[i].start, delta);
}

void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 shape, const f32 range[2], const GrVec3* position) {
    CIGrLightning* o = L(lightning);
    if (index >= o->targets.count) EdAssertFail("", GRLIGHTNING, __LINE__);
    LightningTarget& t = o->targets.data[index];
    t.shape = shape;
    t.range = GrRangeMake(range);
    // The counterpart of the shift in GrLightningSetSource: here the ends of the living bolts
    // follow.
    GrVec3 delta = LightningSub(*position, t.position);
    t.position = *position;
    for (u32 i = 0; i < o->bolts.count; i++)
        if (o->bolts.data[i].target == index) o->bolts.data[i].end = LightningAdd(o->bolts.data[i].end, delta);
}

void GrLightningSetColorKeys(HGrLightning lightning, u32 count, const f32* times, const u32* colours) {
    CIGrLightning* o = L(lightning);
    // The longest possible life is handed over with the keys; OutputVertices later looks colours
    // up by tableRate times age.
    GrColorTableBuild(&o->colours, &o->tableRate, count, times, colours, 16, o->life[1]);
}

// Returns 1 while a bolt lives, including those started by this call.
u32 GrLightningUpdate(HGrLightning lightning, u32 sourceMask, f32 dt, u32 targetMask) {
    CIGrLightning* o = L(lightning);
    // Limits a long step to 1, and the negated test also catches a NaN. With periods of at least
    // 0.01 this bounds the strikes of one source in one call.
    if (!(dt <= 1)) dt = 1;
    // Walks down from the last bolt so that a removal at i disturbs only slots already aged. The
    // offset buffer must be saved first, as b refers to the slot being removed.
    for (u32 i = o->bolts.count; i-- > 0;) {
        LightningBolt& b = o->bolts.data[i];
        b.age += dt;
        if (b.age > b.life) {
            o->freeOffsets.Add(b.offsets);
            o->bolts.RemoveAtUnordered(i);
        }
    }
    if (o->bolts.count) {
        GrVec3 lo = o->bolts.data[0].start, hi = lo;
        for (u32 i = 0; i < o->bolts.count; i++)
            for (const GrVec3* p : {&o->bolts.data[i].start, &o->bolts.data[i].end}) {
                if (p->x == INFINITY) EdAssertFail("", GRLIGHTNING, __LINE__);
                lo = {std::min(lo.x, p->x), std::min(lo.y, p->y), std::min(lo.z, p->z)};
                hi = {std::max(hi.x, p->x), std::max(hi.y, p->y), std::max(hi.z, p->z)};
            }
        o->SetBounds(&lo, &hi);
    }
    // At most one reshape per call, however long the step: the timer restarts at a full interval.
    // The jitter of -1 to 1 is shared by the bolts and shifts their texture together.
    o->flickerTimer -= dt;
    if (o->flickerTimer <= 0 && o->flickerRate > 0) {
        o->jitter = (f32)GrRand() * 2 / 32767 - 1;
        o->flickerTimer = 1 / o->flickerRate;
        for (u32 i = 0; i < o->bolts.count; i++) Shape(o, o->bolts.data[i]);
    }
    // A shift by 32 is undefined, so a full mask is written out. Three sources give 0b111, which
    // removes bits of sources that do not exist.
    u32 sources = o->sources.count >= 32 ? 0xFFFFFFFF : (1u << o->sources.count) - 1;
    u32 targets = o->targets.count >= 32 ? 0xFFFFFFFF : (1u << o->targets.count) - 1;
    sourceMask &= sources;
    targetMask &= targets;
    for (u32 i = std::min(o->sources.count, 32u); i-- > 0;) {
        if (!(sourceMask & (1u << i))) continue;
        LightningSource& s = o->sources.data[i];
        s.timer += dt;
        // A long step can bring several strikes: a timer at 0.7 with a period of 0.25 strikes
        // twice and keeps 0.2. Without a permitted target the time is still used up, so strikes
        // are not saved for later.
        while (s.timer > s.period) {
            s.timer -= s.period;
            if (targetMask) Strike(o, i, targetMask);
        }
    }
    return o->bolts.count != 0;
}
