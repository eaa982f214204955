// Motion trails: a ribbon following two link points of a model, laid down as a chain of quads
// that fade out behind the motion. A streak adds its segments at an even rate over its
// lifetime; each segment then fades on its own at the rate of the streak's type.
#include <math.h>
#include <string.h>

#include <vector>

#include "Av/AvInt.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Const/Const.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrDyn.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"

namespace {

const char kAvStreakSrc[] = "AvStreak";
const u32 kStreakKey = HandleKey("strk");
const u32 kLinkKey = 0x5D820664;  // the two edge points a streak follows
const f32 kTwoPi = 6.2831853f;

// Copied byte for byte into the dynaset by Update, so field order and size must stay in step with
// the layout number passed to GrDynasetCreate.
struct Vertex {
    f32 x, y, z;
    u32 colour;  // 0xAARRGGBB
    f32 u, v;
};
static_assert(sizeof(Vertex) == 24, "vertex layout 0x109");

// State of one trail. The current pair holds the link points at the last time segments were added,
// not at the last frame, and the previous pair those of the time before; together they shape the
// curve. The object lives as long as a handle refers to it, so it can outlast its place in the
// active list.
struct Streak : HandleObject {
    const ConstRec4* row = nullptr;
    u8 alpha = 0;
    f32 segmentRate = 0, fadeRate = 0, age = 0, lifetime = 0;
    // A duplicated handle owned by the streak, so the model's points can be queried for as long as
    // the trail runs.
    HModel model = nullptr;
    GrVec3 previous[2] = {}, current[2] = {};
    GrVec3 boundMin = {}, boundMax = {};
    bool boundsEmpty = true;
    HGrDynaset geoset = nullptr;
    HGrModel ribbon = nullptr;
    std::vector<Vertex> vertices;  // six per segment slot
    // Slots allocated so far, which never shrinks, against segments laid down over the streak's
    // life. They differ as soon as a faded slot is reused.
    u32 segments = 0, added = 0;
    // Slot of the newest segment, whose far edge the next one joins; -1 before the first segment
    // and once the newest has faded out.
    i32 last = -1;
    Handle self = nullptr;  // the active list's reference
    u32 indexCount = 0;
    Streak* next = nullptr;
    Streak* prev = nullptr;

    ~Streak() override {
        HandleCloseSafe(ribbon);
        HandleCloseSafe(geoset);
        HandleCloseSafe(model);
    }
    // Bit 0 of the argument also frees the memory; without it only the destructor runs.
    void DeletingDestroy(u32 how) override {
        if (how & 1)
            delete this;
        else
            this->~Streak();
    }
    // The box only grows: faded segments don't shrink it.
    void Widen(const GrVec3& p) {
        if (boundsEmpty) {
            boundMin = boundMax = p;
            boundsEmpty = false;
            return;
        }
        boundMin = {fminf(boundMin.x, p.x), fminf(boundMin.y, p.y), fminf(boundMin.z, p.z)};
        boundMax = {fmaxf(boundMax.x, p.x), fmaxf(boundMax.y, p.y), fmaxf(boundMax.z, p.z)};
    }
};

Streak* g_head = nullptr;
Streak* g_tail = nullptr;
// Shared by all streaks, so its contents hold only within one Update call, which empties it before
// use.
Array<u32> g_free;            // free segment slots, gathered anew every update
Array<GrVec3> g_linkScratch;  // one link query's positions

void Link(Streak* s) {
    s->prev = g_tail;
    s->next = nullptr;
    (g_tail ? g_tail->next : g_head) = s;
    g_tail = s;
}

void Unlink(Streak* s) {
    (s->prev ? s->prev->next : g_head) = s->next;
    (s->next ? s->next->prev : g_tail) = s->prev;
    s->next = s->prev = nullptr;
}

// The model's two streak points now; false without two of them.
bool LinkPair(HModel model, GrVec3 out[2]) {
    g_linkScratch.count = 0;
    ModelGetLinkPositions(model, kLinkKey, &g_linkScratch, nullptr);
    if (g_linkScratch.count < 2) return false;
    out[0] = g_linkScratch.data[0];
    out[1] = g_linkScratch.data[1];
    return true;
}

f32 AsFloat(u32 bits) {
    f32 f;
    memcpy(&f, &bits, 4);
    return f;
}

u32 AlphaOf(const Vertex& v) { return v.colour >> 24; }
// The colour is plain white, so only alpha varies per vertex and the tint comes from the texture.
u32 WithAlpha(u32 alpha) { return alpha << 24 | 0xFFFFFF; }

// Without a device the geoset and ribbon stay null; the streak still ages and fades, but uploads
// and submits nothing.
void BuildGraphics(Streak* s) {
    if (!GrDeviceHasDefault()) return;
    s->geoset = GrDynasetCreate(0x109, 0);
    HGrTexture texture = nullptr;
    if (u32 file = s->row->values[2]) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(file, name);
        texture = GrTextureLoad(name, 0x40);
    }
    if (!texture) {
        const u8 colour[4] = {64, 64, 192, 255};
        texture = GrBuildColorTextureEx(colour, 0x40);
    }
    // The low three bytes are signed percentages for hue, saturation and lightness; the top byte
    // is the alpha, read in AvStreakCreate.
    u32 dye = s->row->values[3];
    i32 hueByte = (i8)(dye & 0xFF);
    // Brings a negative hue round to the same angle on the circle: byte 0xE7 is -25, becomes 75,
    // and gives three quarters of a turn.
    if (hueByte < 0) hueByte += 100;
    f32 hue = (f32)hueByte * kTwoPi / 100;
    f32 saturation = 1 + (f32)(i8)(dye >> 8 & 0xFF) / 100;
    f32 lightness = 1 + (f32)(i8)(dye >> 16 & 0xFF) / 100;
    GrTextureAdjustColor(texture, 0, 1.0f, hue, saturation, lightness);
    const u32 op = 7, argument = 0x42;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0xC2, 0);
    HandleClose(texture);
    HGrGeoset geometry = s->geoset;
    s->ribbon = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(material);
    GrModelSetLayer(s->ribbon, 2);
    GrTransPush(GR_STACK_WORLD);
    // The vertices are written from the link positions as they are, so the ribbon gets an identity
    // transform; push and pop keep the caller's world matrix.
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(s->ribbon, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

// The blend weights of the new, current and previous edges at d.
GrVec3 Blend(const GrVec3& n, const GrVec3& c, const GrVec3& p, f32 d) {
    f32 d2 = d * d, d3 = d2 * d;
    f32 wn = 0.5f * d + 0.75f * d2 - 0.25f * d3;
    f32 wc = 1 - 1.5f * d2 + 0.5f * d3;
    f32 wp = -0.5f * d + 0.75f * d2 - 0.25f * d3;
    return {wn * n.x + wc * c.x + wp * p.x, wn * n.y + wc * c.y + wp * p.y, wn * n.z + wc * c.z + wp * p.z};
}

// Divides the way from the last edge to the new pair into n segments. Each pass sets last, so the
// next one starts from the edge just written. A free slot is used before the array grows.
void AddSegments(Streak* s, const GrVec3 pair[2], u32 n) {
    for (u32 i = 1; i <= n; i++) {
        f32 d = (f32)i / (f32)n;
        u32 slot;
        if (g_free.count) {
            slot = g_free.data[--g_free.count];
        } else {
            slot = s->segments++;
            s->vertices.resize((size_t)s->segments * 6);
        }
        // With no live segment to join, the ribbon starts again from the current pair at full
        // alpha.
        GrVec3 old0 = s->current[0], old1 = s->current[1];
        u32 oldAlpha = s->alpha;
        if (s->last >= 0) {
            const Vertex* l = &s->vertices[(size_t)s->last * 6];
            old0 = {l[5].x, l[5].y, l[5].z};
            old1 = {l[2].x, l[2].y, l[2].z};
            oldAlpha = AlphaOf(l[2]);
        }
        GrVec3 new0 = d >= 1 ? pair[0] : Blend(pair[0], s->current[0], s->previous[0], d);
        GrVec3 new1 = d >= 1 ? pair[1] : Blend(pair[1], s->current[1], s->previous[1], d);
        // Ramps from the faded edge up to full alpha: from 100 towards 200 with n = 2, the new
        // edges get 150 and 200.
        u32 newAlpha = (u32)lroundf((f32)oldAlpha + ((f32)s->alpha - (f32)oldAlpha) * d);
        s->Widen(new0);
        s->Widen(new1);
        // Counting by added rather than by slot keeps the texture running on across reused slots:
        // the fourth segment spans 0.3 to 0.4.
        f32 u0 = 0.1f * (f32)s->added, u1 = u0 + 0.1f;
        Vertex* v = &s->vertices[(size_t)slot * 6];
        // Two triangles, 0-1-2 and 3-4-5. Corners 2 and 5 are the far edge, which AddSegments, the
        // fade test and AvStreakGetState all rely on.
        v[0] = {old0.x, old0.y, old0.z, WithAlpha(oldAlpha), u0, 0};
        v[1] = {old1.x, old1.y, old1.z, WithAlpha(oldAlpha), u0, 1};
        v[2] = {new1.x, new1.y, new1.z, WithAlpha(newAlpha), u1, 1};
        v[3] = v[0];
        v[4] = v[2];
        v[5] = {new0.x, new0.y, new0.z, WithAlpha(newAlpha), u1, 0};
        s->last = (i32)slot;
        s->added++;
    }
}

// One frame of one streak; true when it has finished.
bool Update(Streak* s, f32 dt) {
    bool finished = true;
    g_free.count = 0;
    if (s->segments) {
        u32 fade = (u32)lroundf(dt * s->fadeRate);
        for (u32 slot = 0; slot < s->segments; slot++) {
            Vertex* v = &s->vertices[(size_t)slot * 6];
            for (u32 k : {0u, 1u, 2u, 5u}) {
                u32 a = AlphaOf(v[k]);
                v[k].colour = WithAlpha(a > fade ? a - fade : 0);
            }
            v[3] = v[0];
            v[4] = v[2];
            // Testing the far edge is enough: the near edge never starts with more alpha and fades
            // by the same amount.
            if (AlphaOf(v[2]) == 0 && AlphaOf(v[5]) == 0) {
                g_free.Add(slot);
                // The slot may now be overwritten, so nothing may join to it any more.
                if ((i32)slot == s->last) s->last = -1;
            } else {
                finished = false;
            }
        }
    }
    if (!(s->age >= 0) || !(s->segmentRate >= 0)) EdAssertFail("", kAvStreakSrc, ED_LINE(190));
    s->age += dt;
    // One that has added nothing yet waits for its points, but no longer than its lifetime:
    // a model that never shows them again would otherwise keep the streak for good.
    if (!s->added && s->age < s->lifetime) finished = false;
    // Total due by this age, capped at the type's count: 10 segments over 0.5 s is 20 a second, so
    // 2 are due at 0.12 s. If the points are missing, the shortfall is made up when they return,
    // provided the streak still lives.
    u32 wanted = (u32)floorf(fminf((f32)s->row->values[0], s->segmentRate * s->age));
    if (wanted > s->added) {
        GrVec3 pair[2];
        // A model rebuilt without its streak points adds nothing, as one whose second point
        // stands nowhere.
        if (LinkPair(s->model, pair) && !isinf(pair[1].x)) {
            if (!s->added) {
                s->Widen(pair[0]);
                s->Widen(pair[1]);
            }
            AddSegments(s, pair, wanted - s->added);
            // Must follow AddSegments, which still blends from the old pairs.
            s->previous[0] = s->current[0];
            s->previous[1] = s->current[1];
            s->current[0] = pair[0];
            s->current[1] = pair[1];
            finished = false;
        }
    }
    if (s->geoset) {
        u32 count = s->segments * 6;
        // The indices just count upwards, so they change only with the slot count. Being 16-bit,
        // they can number at most 10922 slots.
        if (s->indexCount != count) {
            u16* ix = GrDynasetLockIndices(s->geoset, count);
            for (u32 i = 0; i < count; i++) ix[i] = (u16)i;
            GrDynasetUnlockIndices(s->geoset);
            s->indexCount = count;
        }
        // Sent every frame, since fading alters the vertices even when nothing is added.
        void* out = GrDynasetLockVertices(s->geoset, count);
        if (count) memcpy(out, s->vertices.data(), (size_t)count * sizeof(Vertex));
        if (s->boundsEmpty)
            GrDynasetUnlockVertices(s->geoset, nullptr, nullptr);
        else
            GrDynasetUnlockVertices(s->geoset, &s->boundMin, &s->boundMax);
    }
    return finished;
}

// Unlinks the streak and drops the active list's reference.
void Release(Streak* s) {
    Unlink(s);
    // Cleared before the close, which may destroy the streak; s must not be used afterwards. If a
    // caller still holds a handle, the null self marks the streak as inactive.
    Handle self = s->self;
    s->self = nullptr;
    HandleClose(self);
}

Streak* StreakFrom(HStreak handle) { return static_cast<Streak*>(HandleGetObject(handle, kStreakKey)); }

}  // namespace

HStreak AvStreakCreate(u32 type, HModel model, f32 lifetime, u32 flags) {
    // Written as a negated comparison so that a NaN lifetime fails too.
    if (type > 11 || !(lifetime < 60)) EdAssertFail("", kAvStreakSrc, ED_LINE(60));
    if (!model || !(lifetime > 0)) return nullptr;
    GrVec3 pair[2];
    // A type without segments could never finish: it would stay in the active list for good.
    const ConstRec4* row = ConstStreakGet(type);
    if (!row->values[0]) return nullptr;
    if (!LinkPair(model, pair) || isinf(pair[1].x)) return nullptr;
    Streak* s = new Streak;
    s->row = row;
    u32 segments = row->values[0];
    f32 fadeTime = AsFloat(s->row->values[1]);
    s->alpha = (u8)(s->row->values[3] >> 24);
    s->lifetime = lifetime;
    s->segmentRate = (f32)segments / lifetime;
    // Alpha units per second: alpha 128 over 0.5 s gives 256. A fade time of zero or less gets a
    // huge rate, so a segment vanishes at the next update that has any time in it.
    s->fadeRate = fadeTime > 0 ? (f32)s->alpha / fadeTime : (f32)s->alpha * 1e6f;
    s->model = HandleDuplicate(model);
    // With both pairs equal, the first blend runs along a straight line.
    s->previous[0] = s->current[0] = pair[0];
    s->previous[1] = s->current[1] = pair[1];
    BuildGraphics(s);
    s->self = HandleCreate(s, "HStreak", kStreakKey, nullptr, nullptr);
    Link(s);
    // The caller gets a handle of its own to close. With flag bit 0 the result is null even on
    // success, and the active list alone keeps the streak.
    return flags & 1 ? nullptr : HandleDuplicate(s->self);
}

bool AvStreakUpdateAll(Array<HGrModel>* models, f32 seconds) {
    u32 first = models->count;
    for (Streak* s = g_head; s;) {
        // Read beforehand, because Release may destroy s.
        Streak* next = s->next;
        if (Update(s, seconds)) {
            Release(s);
        } else if (s->ribbon) {
            // Added without duplicating the handle, so the entry relies on the streak staying
            // alive.
            models->Add(s->ribbon);
        }
        s = next;
    }
    if (models->count == first) return false;
    // Touches only the models appended here; entries already in the caller's array keep their
    // transforms.
    GrModelsSetTransformCurrent(models->count - first, models->data + first);
    return true;
}

void AvStreakShutdown() {
    while (Streak* s = g_head) Release(s);
    g_free.FreeStorage();
    g_linkScratch.FreeStorage();
}

void AvStreakGetState(HStreak handle, AvStreakState* out) {
    Streak* s = StreakFrom(handle);
    *out = {};
    out->active = s->self ? 1 : 0;
    out->added = s->added;
    out->slots = s->segments;
    out->age = s->age;
    for (u32 slot = 0; slot < s->segments; slot++) {
        const Vertex* v = &s->vertices[(size_t)slot * 6];
        if (AlphaOf(v[2]) || AlphaOf(v[5])) out->visible++;
    }
    // Stays 0 from the reset above when no newest segment is left.
    if (s->last >= 0) out->newestAlpha = AlphaOf(s->vertices[(size_t)s->last * 6 + 2]);
}
