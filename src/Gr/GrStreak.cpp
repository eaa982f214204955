/*
 * Turns a stream of edge positions into a fading ribbon mesh. Each feed ages and drifts the
 * samples already in the trail's ring, adds new ones at the points where an interval fell due, and
 * ends with a live sample at the current edges. Drawing walks the rings and writes two vertices
 * per sample and two triangles between neighbours. A feed also recounts the points that the vertex
 * count rests on, and rebuilds the box of the fed trail, so GrStreakUpdateBounds belongs after the
 * feeds.
 */
#include "Gr/GrStreak.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrRange.h"

#define GRSTREAK "GrStreak"

namespace {

GrVec3 StreakAdd(const GrVec3& a, const GrVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
GrVec3 StreakMul(const GrVec3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }

void Extend(StreakTrail* t, const GrVec3& p) {
    t->boundsMin = {std::min(t->boundsMin.x, p.x), std::min(t->boundsMin.y, p.y), std::min(t->boundsMin.z, p.z)};
    t->boundsMax = {std::max(t->boundsMax.x, p.x), std::max(t->boundsMax.y, p.y), std::max(t->boundsMax.z, p.z)};
}

// With capacity 4, head 1 and count 4, the head moves to 2, the count drops to 3, and the new
// point lands in slot (2 + 3) % 4 = 1, the one just given up.
void Append(StreakTrail* t, const StreakPoint& p) {
    if (t->count == t->capacity) {  // the oldest gives way
        t->head = (t->head + 1) % t->capacity;
        t->count--;
    }
    t->samples[(t->head + t->count) % t->capacity] = p;
    t->count++;
}

StreakTrail* Trail(CIGrStreak* s, u32 index) {
    if (index >= s->trails.count) EdAssertFail("", GRSTREAK, __LINE__);
    return s->trails.data[index];
}

}  // namespace

CIGrStreak::CIGrStreak(u32 transformIndex) : GrDynGeometry(transformIndex) { trails.growStep = 64; }

CIGrStreak::~CIGrStreak() {
    for (u32 i = 0; i < trails.count; i++) {
        // The samples are reached through the trail, so they go first. The trail was built in
        // place on MemAlloc memory, which is why its destructor is called by hand.
        MemFree(trails.data[i]->samples);
        trails.data[i]->~StreakTrail();
        MemFree(trails.data[i]);
    }
    GrIdUnregister(this);
}

u32 CIGrStreak::IndexCount() {
    u32 n = 0;
    // Five samples make four quads, so 24 indices. The test for an empty trail keeps the unsigned
    // count - 1 from wrapping.
    for (u32 i = 0; i < trails.count; i++)
        if (trails.data[i]->count >= 1) n += 6 * (trails.data[i]->count - 1);
    return n;
}

void CIGrStreak::OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                                const GrMatrix* palette, const GrMatrix* view, u32* outTransformed,
                                u32 renderFlags) {
    if (vertexCount != 2 * pointCount || wanted != Format() || indexCount != IndexCount())
        EdAssertFail("", GRSTREAK, __LINE__);
    *outTransformed = 0;
    u8* out = (u8*)outVertices;
    u32 written = 0, indices = 0, first = 0;
    for (u32 i = 0; i < trails.count; i++) {
        StreakTrail* t = trails.data[i];
        u32 rgb = (u32)t->colour[2] << 16 | (u32)t->colour[1] << 8 | t->colour[0];
        for (u32 k = 0; k < t->count; k++) {
            const StreakPoint& p = t->At(k);
            u32 alpha = (t->flags & GR_STREAK_NO_FADE) ? 255 : MathFloorToUInt(t->colour[3] * p.fade);
            u32 colour = alpha << 24 | rgb;
            // Halves all four channels at once; the mask clears the bit that each byte would
            // otherwise receive from its upper neighbour.
            if (renderFlags & 0x2000) colour = (colour >> 1) & 0x7F7F7F7F;
            // Absolute coordinates stay fixed to the point where a sample was laid. Otherwise they
            // are measured back from the live end, where u is 1: with life 2 and rate 1, a sample
            // one unit behind gets 0.5.
            f32 u = (t->flags & GR_STREAK_ABSOLUTE_TEXTURE)
                        ? t->textureRate * p.texture / t->life
                        : t->textureRate * (p.texture - (t->travelled + t->timer)) / t->life + 1;
            out = GrEffectPutVertex(out, p.a, colour, u, 0);
            out = GrEffectPutVertex(out, p.b, colour, u, 1);
            written += 2;
        }
        for (u32 k = 0; k + 1 < t->count; k++) {
            // Vertices e and e + 1 are the two edges of sample k, e + 2 and e + 3 those of the
            // next. Both triangles share the diagonal from e to e + 3.
            u16 e = (u16)(first + 2 * k);
            const u16 q[6] = {e, (u16)(e + 2), (u16)(e + 3), e, (u16)(e + 3), (u16)(e + 1)};
            memcpy(outIndices + indices, q, sizeof q);
            indices += 6;
        }
        // Moves past this trail's vertices, so that no quad joins two trails.
        first += 2 * t->count;
    }
    if (written != vertexCount || indices != indexCount) EdAssertFail("", GRSTREAK, __LINE__);
}

CIGrStreak* IGrStreakFromHandle(HGrStreak streak) {
    auto* s = dynamic_cast<CIGrStreak*>(GrCast<GrDynGeometry>(streak, GR_KIND_DYNAMIC));
    if (!s) EdAssertFail("", GRSTREAK, __LINE__);
    return s;
}

HGrStreak GrStreakCreate(u32 transformIndex) {
    GrCheckInteractive(GRSTREAK, __LINE__);
    auto* s = new (MemAlloc(sizeof(CIGrStreak), 0, GRSTREAK, __LINE__)) CIGrStreak(transformIndex);
    GrIdRegister(s, GR_KIND_DYNAMIC);
    return HandleCreate(s, "HGrStreak", GR_KEY_GEOMETRY, nullptr, nullptr);
}

u32 GrStreakAddTrail(HGrStreak streak, u32 flags, f32 life, f32 interval, f32 textureRate) {
    CIGrStreak* s = IGrStreakFromHandle(streak);
    // The negated comparisons also refuse NaN, and the cap on the ratio bounds the size of the
    // ring.
    if (!(life > 0) || !(interval > 0) || life / interval > 1e6f) EdAssertFail("", GRSTREAK, __LINE__);
    auto* t = new (MemAlloc(sizeof(StreakTrail), 0, GRSTREAK, __LINE__)) StreakTrail();
    t->flags = flags;
    t->life = life;
    t->interval = interval;
    t->textureRate = textureRate;
    // A life of 1 at an interval of 0.25 gives 4 + 3 = 7 slots, leaving room for the live sample
    // beside the timed ones.
    t->capacity = MathCeilToUInt(life / interval) + 3;
    t->samples = (StreakPoint*)MemAlloc(t->capacity * sizeof(StreakPoint), MEM_FLAG_ZERO, GRSTREAK, __LINE__);
    s->trails.Add(t);
    return s->trails.count - 1;
}

void GrStreakSetTrailColor(HGrStreak streak, u32 trail, const u32* colour) {
    StreakTrail* t = Trail(IGrStreakFromHandle(streak), trail);
    memcpy(t->colour, colour, 4);
}

void GrStreakFeedTrail(HGrStreak streak, u32 trail, f32 dt, const GrVec3* A, const GrVec3* vA, const GrVec3* B,
                       const GrVec3* vB) {
    CIGrStreak* s = IGrStreakFromHandle(streak);
    StreakTrail* t = Trail(s, trail);
    // An inverted box: the first point passed to Extend sets both corners.
    t->boundsMax = {-INFINITY, -INFINITY, -INFINITY};
    t->boundsMin = {INFINITY, INFINITY, INFINITY};
    // On the first feed all curve points coincide, so the trail starts at A and B and a step by
    // distance is 0.
    if (t->fresh) {
        t->previousA = t->currentA = *A;
        t->previousB = t->currentB = *B;
        t->fresh = 0;
    }
    // A lone sample is kept, so the first live sample turns into the start of the ribbon.
    if (t->count > 1) t->count--;  // the live sample of the last feed
    f32 step = dt;
    // Only edge A is measured. Life, interval and the velocities then count per unit of distance
    // instead of time.
    if (t->flags & GR_STREAK_BY_DISTANCE) {
        GrVec3 d = {A->x - t->currentA.x, A->y - t->currentA.y, A->z - t->currentA.z};
        step = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    f32 fadeStep = step / t->life;
    // Only the oldest samples go: each stays while the one after it is still visible.
    while (t->count > 1 && t->At(1).fade <= fadeStep) {
        t->head = (t->head + 1) % t->capacity;
        t->count--;
    }
    for (u32 k = 0; k < t->count; k++) {
        StreakPoint& p = t->At(k);
        p.fade = p.fade > fadeStep ? p.fade - fadeStep : 0;
        p.a = StreakAdd(p.a, StreakMul(p.velocityA, step));
        p.b = StreakAdd(p.b, StreakMul(p.velocityB, step));
        Extend(t, p.a);
        Extend(t, p.b);
    }
    t->timer += step;
    if (t->timer > t->life) {
        // Skip the samples that would already be dead. A step by distance may span more
        // intervals than the rounding helper holds, and a float timer far above its interval
        // would never come down by it: reduce in double and settle a lost remainder at life.
        double over = ((double)t->timer - t->life) / t->interval;
        t->timer = (f32)((double)t->timer - nearbyint(over) * t->interval);
        if (!(t->timer <= t->life + t->interval)) t->timer = t->life;
    }
    // After the subtraction the timer holds how long ago the sample fell due. The previous feed
    // left it below the interval, so only a positive step leads here.
    while (t->timer >= t->interval) {
        t->travelled += t->interval;
        t->timer -= t->interval;
        // The sample's place within this step: a step of 0.5 with 0.1 left on the timer gives 0.8.
        f32 u = (step - t->timer) / step;
        f32 c = 0.75f * u * u - 0.25f * u * u * u;
        // The weights sum to 1. At u = 0 they are 0, 1, 0 (the last feed), at u = 1 they are 0, 0,
        // 1 (this feed), and at u = 0.5 they are -0.09375, 0.6875, 0.40625, which bends the path
        // through the feeds.
        f32 w0 = c - 0.5f * u, w1 = 1 - 2 * c, w2 = 0.5f * u + c;
        StreakPoint p;
        p.a = StreakAdd(StreakAdd(StreakMul(t->previousA, w0), StreakMul(t->currentA, w1)), StreakMul(*A, w2));
        p.b = StreakAdd(StreakAdd(StreakMul(t->previousB, w0), StreakMul(t->currentB, w1)), StreakMul(*B, w2));
        p.velocityA = *vA;
        p.velocityB = *vB;
        p.texture = t->travelled;
        // The sample is already as old as the timer says, so it starts faded by that much and is
        // moved along by its drift below.
        p.fade = 1 - t->timer / t->life;
        p.a = StreakAdd(p.a, StreakMul(*vA, t->timer));
        p.b = StreakAdd(p.b, StreakMul(*vB, t->timer));
        Append(t, p);
    }
    t->previousA = t->currentA;
    t->currentA = *A;
    t->previousB = t->currentB;
    t->currentB = *B;
    StreakPoint live = {*A, *B, *vA, *vB, 1, t->travelled + t->timer};
    Append(t, live);
    Extend(t, *A);
    Extend(t, *B);
    u32 n = 0;
    for (u32 i = 0; i < s->trails.count; i++) n += s->trails.data[i]->count;
    s->pointCount = n;
}

void GrStreakUpdateBounds(HGrStreak streak) {
    CIGrStreak* s = IGrStreakFromHandle(streak);
    // A streak without trails gets an empty box at the origin. The first trail replaces these
    // zeros, so that they don't stretch the box.
    GrVec3 lo = {0, 0, 0}, hi = {0, 0, 0};
    for (u32 i = 0; i < s->trails.count; i++) {
        StreakTrail* t = s->trails.data[i];
        if (i == 0) {
            lo = t->boundsMin;
            hi = t->boundsMax;
            continue;
        }
        lo = {std::min(lo.x, t->boundsMin.x), std::min(lo.y, t->boundsMin.y), std::min(lo.z, t->boundsMin.z)};
        hi = {std::max(hi.x, t->boundsMax.x), std::max(hi.y, t->boundsMax.y), std::max(hi.z, t->boundsMax.z)};
    }
    s->SetBounds(&lo, &hi);
}
