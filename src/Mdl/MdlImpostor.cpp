// Impostors: a distant model drawn as one textured quad showing a picture of it taken from
// one of eight directions. Pictures live in regions of fourteen 256 x 256 texture pages and
// are shared by the instances of one file, facing octant and size class.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureSheet.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// Replaces distant models with quads whose pictures are drawn into shared texture pages.
// Registering an instance joins or creates an entry, which holds one view per viewer octant. The
// update picks the view, moves the fade, obtains a region and a picture on first need and binds it
// to the quad; the transform and opacity calls then place and blend that quad. The frame call
// redraws the pictures when the device's frame number changes and runs the maintenance that moves
// regions to views in use. All of it shares the State behind S().
const u32 kPages = 14;
const u32 kPageSize = 256;
// In units of the caller's clock, as is kMaintenance. Fade runs from 0 for the model alone to this
// value for the quad alone.
const i32 kFadeSpan = 150000;
const i32 kMaintenance = 50000;
const f32 kCos15 = 0.9659258f;
// Horizontal eye offsets 22.5 degrees off the axes, already shortened by kCos15: 0.9239 * 0.9659 =
// 0.8924. Their order must match OctantOf applied to the direction from viewer to instance: from
// pair 0 that direction is (-0.89, 0.37), which is octant 0.
const f32 kPairs[8][2] = {{0.89239901f, -0.36964399f}, {0.36964399f, -0.89239901f}, {-0.36964399f, -0.89239901f},
                          {-0.89239901f, -0.36964399f}, {-0.89239901f, 0.36964399f}, {-0.36964399f, 0.89239901f},
                          {0.36964399f, 0.89239901f},  {0.89239901f, 0.36964399f}};

// While ready is set the view holds a region and State::holders counts it, so the two must change
// together.
struct View {
    f32 eye[3] = {0, 0, 0};
    i64 lastTime = 0;
    // Counts uses at the clock value in lastTime; the first use at a new clock restarts it.
    u32 useCount = 0;
    u32 size[2] = {32, 32};
    HGrMaterial material = nullptr;
    HGrTexture region = nullptr;
    u32 ready = 0;
    // Left, top, right and bottom of the region as fractions of the page.
    f32 uv[4] = {0, 0, 0, 0};
    i32 maxFade = 0;
};

// Shared by refs instances. A released slot keeps its old fields until it is reused, so a search
// must test refs as well as the key.
struct Entry {
    ModelGeometry* geometry = nullptr;
    ModelAnimation* animation = nullptr;
    u32 octant = 0, large = 0, binaryOnly = 0, refs = 0;
    // Pose of the instance that created the entry. The pictures are drawn there, and later sharers
    // reuse them wherever they stand.
    f32 position[3] = {0, 0, 0};
    f32 direction[3] = {0, 1, 0};
    // Bounds of the box's projection on the plane at depth, used for all eight views.
    f32 rect[4] = {0, 0, 0, 0};
    f32 depth = 1;
    View views[8];
};

struct Impostor {
    HGrModel quad = nullptr;
    // Not owned; kept to compare with the material wanted and skip needless rebinding.
    HGrMaterial quadMaterial = nullptr;
    u32 entry = 0;
    f32 position[3] = {0, 0, 0};
    i64 lastTime = -1;
    // Negative until the first update, which jumps to one end of the fade instead of running it.
    i32 fade = -1;
    f32 turnA[4] = {0, 0, 0, 1}, turnB[4] = {0, 0, 0, 1};
    // Starts at a value that no byte opacity yields, so the first split sets the colour.
    u32 alpha = 0xFFFFFFFF;
    bool used = false;
};

struct State {
    u32 enabled = 0;
    // Pages move between the two lists in SortPages; allocation looks at the open list alone.
    std::vector<HGrTextureSheet> open, full;
    std::vector<Impostor> instances = std::vector<Impostor>(1);  // 0 is no id
    std::vector<Entry> entries = std::vector<Entry>(1);
    std::vector<u32> freeInstances, freeEntries;
    u32 maintenanceWanted = 0;
    u32 holders = 0;
    HGrMaterial quadMaterial = nullptr;
    u32 frameNumber = 0;
    i64 lastMaintenance = 0;
};

State& S() {
    static State s;
    return s;
}

u32 Capabilities() { return GrDeviceHasDefault() ? GrDeviceGetSetting(nullptr, 19) : 0; }

// Index 0 to 7 of the 45 degree sector a direction falls in: (0.9, 0.1) gives 3 and (-0.1, 0.9)
// gives 1. Equal sizes go to the second line, so (0, 0) gives 5.
u32 OctantOf(f32 a, f32 b) {
    if (fabsf(a) > fabsf(b)) return b > 0 ? (a >= 0 ? 3 : 0) : (a >= 0 ? 4 : 7);
    return b > 0 ? (a >= 0 ? 2 : 1) : (a >= 0 ? 5 : 6);
}

// A vertical input has no heading and yields (0, 1, 0) instead of a division by zero.
void Flatten(const f32 in[3], f32 out[3]) {
    f32 l = sqrtf(in[0] * in[0] + in[1] * in[1]);
    out[0] = l > 0 ? in[0] / l : 0;
    out[1] = l > 0 ? in[1] / l : 1;
    out[2] = 0;
}

// Makes two quaternions about the y axis from the tilt of up across (e) and along (c) the heading
// f, squared with the sign kept. Upright, with up at (0, 0, -1), both are (0, 0, 0, -1), which is
// no turn. For f = (1, 0, 0) and up = (0.6, 0, -0.8), c is 0.36 and turnB about (0, 0.34, 0,
// -0.94). One part is -1 before scaling, so neither length can be zero.
void Turns(Impostor& r, const f32 up[3], const f32 f[3]) {
    f32 e = up[0] * f[1] - up[1] * f[0], c = up[0] * f[0] + up[1] * f[1];
    e *= fabsf(e);
    c *= fabsf(c);
    f32 a[2], b[2];
    if (up[2] > 0)
        a[0] = -1, a[1] = e, b[0] = -1, b[1] = c;
    else
        a[0] = e, a[1] = -1, b[0] = c, b[1] = -1;
    f32 la = sqrtf(a[0] * a[0] + a[1] * a[1]), lb = sqrtf(b[0] * b[0] + b[1] * b[1]);
    const f32 ta[4] = {0, a[0] / la, 0, a[1] / la}, tb[4] = {0, b[0] / lb, 0, b[1] / lb};
    memcpy(r.turnA, ta, sizeof ta);
    memcpy(r.turnB, tb, sizeof tb);
}

// e holds radius, top and bottom. Radius 50 and height 20 give 64 by 32, as 2 * 20 < 50; radius 20
// and height 100 give 32 by 64, as 4 * 20 < 100.
void ViewSize(const f32 e[3], u32 size[2]) {
    f32 r = e[0], h = fabsf(e[1] - e[2]);
    size[0] = size[1] = 32;
    if (r > 45 || h > 90) {
        size[0] = size[1] = 64;
        if (2 * h < r)
            size[1] = 32;
        else if (4 * r < h)
            size[0] = 32;
    }
}

f32 Distance(const Entry& e) { return e.animation->impostorDistance; }

// The picture set-up: the box of extent 0 seen from the first eye.
void PictureSetUp(Entry& e) {
    const f32* x = e.animation->extents[0];
    f32 r = x[0], t = x[1], b = x[2], d = Distance(e);
    GrTransPush(GR_STACK_WORLD);
    const GrVec3 eye = {d * kCos15, 0, -205.4f}, target = {0, 0, -76}, up = {0, 0, -1};
    GrTransLookAt(GR_STACK_WORLD, &eye, &target, &up);
    GrVec3 corners[8];
    // Heights are negated because up is -z in world space.
    for (u32 i = 0; i < 8; ++i) corners[i] = {i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? -t : -b};
    GrTransTransformPoints(GR_STACK_WORLD, 0, 8, corners);
    GrTransPop(GR_STACK_WORLD, 1);
    // The farthest corner sets the plane on which the corners are projected: with depth 600, a
    // corner at x 30 and z 400 lands at 45.
    f32 depth = corners[0].z;
    for (const GrVec3& c : corners) depth = fmaxf(depth, c.z);
    e.depth = depth;
    e.rect[0] = e.rect[1] = INFINITY;
    e.rect[2] = e.rect[3] = -INFINITY;
    for (const GrVec3& c : corners) {
        f32 px = c.z != 0 ? c.x * depth / c.z : 0, py = c.z != 0 ? c.y * depth / c.z : 0;
        e.rect[0] = fminf(e.rect[0], px), e.rect[1] = fminf(e.rect[1], py);
        e.rect[2] = fmaxf(e.rect[2], px), e.rect[3] = fmaxf(e.rect[3], py);
    }
}

// Takes one reference for the caller, to be given back through LeaveEntry. A new entry may grow
// the vector, so references to entries must be fetched again after the call.
u32 FindOrCreateEntry(ModelGeometry* g, ModelAnimation* a, u32 octant, u32 large, const f32 position[3],
                      const f32 direction[3]) {
    State& s = S();
    for (u32 i = 1; i < s.entries.size(); ++i) {
        Entry& e = s.entries[i];
        if (e.refs && e.geometry == g && e.animation == a && e.octant == octant && e.large == large) {
            ++e.refs;
            return i;
        }
    }
    u32 index;
    if (!s.freeEntries.empty()) {
        index = s.freeEntries.back();
        s.freeEntries.pop_back();
        s.entries[index] = Entry();
    } else {
        index = (u32)s.entries.size();
        s.entries.emplace_back();
    }
    Entry& e = s.entries[index];
    e.geometry = g, e.animation = a, e.octant = octant, e.large = large, e.refs = 1;
    e.binaryOnly = g->materials.empty() ? 1 : 0;
    memcpy(e.position, position, 12);
    memcpy(e.direction, direction, 12);
    PictureSetUp(e);
    u32 size[2];
    ViewSize(a->extents[0], size);
    f32 d = Distance(e);
    for (u32 k = 0; k < 8; ++k) {
        View& v = e.views[k];
        memcpy(v.size, size, sizeof size);
        // The pairs have length kCos15, so the horizontal distance matches the eye in
        // PictureSetUp. The height matches as well: -76 - 129.4 = -205.4.
        v.eye[0] = position[0] + d * kPairs[k][0];
        v.eye[1] = position[1] + d * kPairs[k][1];
        v.eye[2] = position[2] - 76 - 129.4f;
    }
    return index;
}

void FreeRegion(u32 entryIndex, View& v) {
    State& s = S();
    // Quads must let go of the picture before its material closes. Quads showing other views of
    // the entry are switched too; their next update binds the right material again.
    for (Impostor& r : s.instances)
        if (r.quad && r.entry == entryIndex && r.quadMaterial != s.quadMaterial && s.quadMaterial) {
            GrModelSetPartMaterial(r.quad, 0, s.quadMaterial);
            r.quadMaterial = s.quadMaterial;
        }
    ModelCloseHandle(v.material);
    if (v.ready && s.holders) --s.holders;
    ModelCloseHandle(v.region);
    v.ready = 0;
    v.useCount = 0;
}

void LeaveEntry(u32 index) {
    State& s = S();
    Entry& e = s.entries[index];
    if (!e.refs) EdAssertFail("", "MdlImpostor", ED_LINE(300));
    // The last reference releases the regions of all views before the slot is offered for reuse.
    if (--e.refs) return;
    for (View& v : e.views) FreeRegion(index, v);
    s.freeEntries.push_back(index);
}

// Space freed on a page in the full list is not seen until SortPages has run.
bool Room(const u32 size[2]) {
    for (HGrTextureSheet sheet : S().open)
        if (GrTextureSheetCanFit(sheet, size)) return true;
    return false;
}

bool Allocate(View& v) {
    State& s = S();
    if (v.ready) EdAssertFail("", "MdlImpostor", ED_LINE(420));
    for (HGrTextureSheet sheet : s.open) {
        u32 rect[4];
        HGrTexture region = GrTextureSheetCreateTexture(sheet, v.size, rect);
        if (!region) continue;
        // Texel bounds become page fractions: 64 to 128 gives 0.25 to 0.5.
        for (u32 i = 0; i < 4; ++i) v.uv[i] = (f32)rect[i] / kPageSize;
        v.region = region;
        v.ready = 1;
        ++s.holders;
        // This region may have been the last free one, so the next Maintain must look at the pages
        // again.
        s.maintenanceWanted = 1;
        return true;
    }
    return false;
}

// Draws the model into the view's region and makes the view's material.
void Render(const Entry& e, View& v) {
    // Callers allocate first. A repeated call redraws into the same region and replaces the
    // material.
    if (!v.region) EdAssertFail("", "MdlImpostor", ED_LINE(500));
    ModelCloseHandle(v.material);
    const f32 origin[3] = {0, 0, 0};
    HModel model = ModelCreate(e.geometry->name.empty() ? e.animation->name.c_str() : e.geometry->name.c_str(), origin,
                               e.large ? 118 : 54, nullptr);
    const f32 up[3] = {0, 0, -1};
    // Model and eyes use the entry's stored pose, so the picture does not depend on which instance
    // asked for it.
    ModelSetPosition(model, e.position, e.direction, up);
    ModelPlaySequence(model, 0x8985FC36, 2);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransPushProjection(GR_STACK_PROJECTION, e.rect, e.depth);
    const GrVec3 eye = {v.eye[0], v.eye[1], v.eye[2]}, target = {e.position[0], e.position[1], e.position[2] - 76},
                 upv = {0, 0, -1};
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &upv);
    Array<HGrModel> draw;
    ModelUpdate(model, &draw, 0, 0);
    if (draw.count) {
        GrModelsSetTransformCurrent(draw.count, draw.data);
        GrDeviceSetRenderTarget(nullptr, v.region, 1);  // with a depth buffer
        GrDevicePushHaze(nullptr);
        const u32 black = 0;
        GrDeviceSetHaze(nullptr, &black, 0, 0);
        u32 debug = GrDeviceGetDebugMode(nullptr);
        if (debug != 1) GrDeviceSetDebugMode(nullptr, 0);
        // Confines the picture to the view's rectangle, as the page is shared with other pictures.
        GrDeviceSetViewport(nullptr, v.uv);
        GrDeviceClear(nullptr, 3, &black);
        // With this capability, geometry that has materials is drawn normally and then again with
        // effect 2; geometry without them has the effect on for its single draw.
        bool twice = Capabilities() & 0x8000;
        if (twice && e.binaryOnly) ModelAddEffect(model, 2);
        GrDeviceRenderModels(nullptr, draw.count, draw.data, 0);
        GrDeviceFlush(nullptr);
        if (twice && !e.binaryOnly) {
            ModelAddEffect(model, 2);
            GrDeviceRenderModels(nullptr, draw.count, draw.data, 0);
            GrDeviceFlush(nullptr);
        }
        // Target and viewport return to the defaults and the debug mode to the value read above,
        // or later drawing would still go to the page.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        const f32 whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, whole);
        GrDevicePopHaze(nullptr);
        GrDeviceSetDebugMode(nullptr, debug);
    }
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    HandleClose(model);
    const u32 op = 0, arg = 0x12;
    const i32 data = 0;
    // Made even when nothing was drawn, since ModelImpostorUpdate requires a ready view to have a
    // material.
    v.material = GrMaterialCreate(1, &v.region, &op, &arg, &data, nullptr, 64, 0);
}

// The caller must close the returned material.
HGrMaterial QuadMaterial() {
    HGrTexture white = ModelCreateWhiteTexture(0);
    const u32 op = 0, arg = 0x12;
    const i32 data = 0;
    HGrMaterial h = GrMaterialCreate(1, &white, &op, &arg, &data, nullptr, 0, 0);
    HandleClose(white);
    return h;
}

// Does nothing when the quad exists, so a change of entry must close the old quad first, as
// ModelImpostorPlace does.
void BuildQuad(Impostor& r) {
    if (r.quad) return;
    State& s = S();
    const Entry& e = s.entries[r.entry];
    const f32* x = e.animation->extents[0];
    // rect lies on the plane at depth; this brings it to the quad, which stands at the eye's
    // horizontal distance. With distance 500 and depth 600 the scale is 500 * 0.9659 / 600 =
    // 0.805.
    f32 scale = Distance(e) * kCos15 / e.depth;
    f32 left = scale * e.rect[0], right = scale * e.rect[2];
    f32 half = scale * (e.rect[3] - e.rect[1]) / 2, centre = -(x[1] + x[2]) / 2;
    // The quad lies in the x-z plane, with texture row 0 at the smaller z, which is the upper
    // edge.
    f32 vertices[4][5] = {{left, 0, centre - half, 0, 0},
                          {right, 0, centre - half, 1, 0},
                          {left, 0, centre + half, 0, 1},
                          {right, 0, centre + half, 1, 1}};
    // Extents and distances come from the file: a quad they would place out of all reason
    // (or at no number at all) shrinks to a point.
    for (auto& v : vertices)
        for (u32 i = 0; i < 3; ++i)
            if (!(fabsf(v[i]) < 1e6f))
                for (auto& w : vertices) w[0] = w[1] = w[2] = 0;
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, 257, vertices, 6, indices, 0);
    HGrMaterial material = s.quadMaterial ? s.quadMaterial : QuadMaterial();
    // Alpha starts at 0 and gets its value from ModelImpostorSplitOpacity.
    const u32 colour = 0x00FFFFFF;
    r.quad = GrModelCreate(1, &geoset, &material, nullptr, &colour);
    if (!r.quad) EdAssertFail("", "MdlImpostor", ED_LINE(640));
    r.quadMaterial = material;
    // A material made just for this quad is released once the model is built; the shared one stays
    // with State.
    if (!s.quadMaterial) HandleClose(material);
    HandleClose(geoset);
    GrModelSetLayer(r.quad, 3);
    GrModelSetTag(r.quad, FileNameToId(e.animation->name.c_str()) | 0xC0000000u);
}

// The reference lasts until the next registration, which may grow the vector.
Impostor& Record(u32 id) {
    State& s = S();
    if (id == 0 || id >= s.instances.size()) EdAssertFail("", "MdlImpostor", ED_LINE(700));
    return s.instances[id];
}

void MakePages() {
    State& s = S();
    const u32 size[2] = {kPageSize, kPageSize};
    std::vector<HGrTexture> whole;
    for (u32 i = 0; i < kPages; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(size);
        s.open.push_back(sheet);
        whole.push_back(GrTextureSheetGetTexture(sheet));
    }
    GrDeviceSetResidentTextures(nullptr, (u32)whole.size(), whole.data());
    for (HGrTexture t : whole) ModelCloseHandle(t);
}

// Pages sorted again: full ones to the full list, those with free area back to the open one.
void SortPages() {
    State& s = S();
    // Copied first, because both lists are cleared and refilled from it.
    std::vector<HGrTextureSheet> all = s.open;
    all.insert(all.end(), s.full.begin(), s.full.end());
    s.open.clear();
    s.full.clear();
    for (HGrTextureSheet sheet : all) (GrTextureSheetIsFull(sheet) ? s.full : s.open).push_back(sheet);
}

// When no page has room: views are ranked by their use this frame. Unused views ranked past
// the number of regions give theirs up; when a used view remains past that number, the
// better-ranked views without a region take regions from the worst-ranked holders.
void Redistribute(i64 clock) {
    State& s = S();
    struct Ranked {
        u32 entry, view, score;
    };
    std::vector<Ranked> ranked;
    u32 n = 0;
    for (u32 i = 1; i < s.entries.size(); ++i) {
        const Entry& e = s.entries[i];
        for (u32 k = 0; k < 8; ++k) {
            const View& v = e.views[k];
            // Uses counted at another clock value score 0, so clock must be the value the updates
            // were given.
            ranked.push_back({i, k, v.lastTime == clock && e.refs ? v.useCount : 0});
            if (v.ready) ++n;
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) { return x.score > y.score; });
    auto view = [&](const Ranked& r) -> View& { return s.entries[r.entry].views[r.view]; };
    i64 rank = (i64)ranked.size() - 1;
    // With 3 regions and scores 9, 7, 5, 2, 0 the last view loses any region it has and rank stops
    // at 3, past n - 1 = 2, so regions are shared out below. Were the 2 a 0, rank would reach 2
    // and the function would return.
    for (; rank > (i64)n - 1 && ranked[(size_t)rank].score == 0; --rank)
        if (view(ranked[(size_t)rank]).ready) FreeRegion(ranked[(size_t)rank].entry, view(ranked[(size_t)rank]));
    SortPages();
    if (rank <= (i64)n - 1 || n < 2) return;
    i64 holder = (i64)ranked.size() - 1;
    // In the same example ranks 0 and 1 may receive a region, taken from holders at rank 4 or 3.
    for (u32 r = 0; r + 1 < n; ++r) {
        View& v = view(ranked[r]);
        if (v.ready) continue;
        // One freed region may be too small, so holders are freed until the view fits or none is
        // left past n - 1. The pages are sorted after each release, or Allocate would miss space
        // on a page in the full list.
        while (!Allocate(v)) {
            while (holder > (i64)n - 1 && !view(ranked[(size_t)holder]).ready) --holder;
            if (holder <= (i64)n - 1) return;
            FreeRegion(ranked[(size_t)holder].entry, view(ranked[(size_t)holder]));
            SortPages();
        }
        Render(s.entries[ranked[r].entry], v);
        SortPages();
    }
}

void Maintain(i64 clock) {
    State& s = S();
    if (!s.maintenanceWanted) return;
    // Cleared first, because an Allocate during Redistribute asks for another pass.
    s.maintenanceWanted = 0;
    SortPages();
    const u32 probe[2] = {32, 32};
    if (!Room(probe)) Redistribute(clock);
}

}  // namespace

void ModelImpostorsInit() {
    State& s = S();
    if (!s.open.empty() || !s.full.empty()) EdAssertFail("", "MdlImpostor", ED_LINE(100));
    if (!(Capabilities() & 0x100000)) return;
    s.enabled = 1;
    s.maintenanceWanted = 1;
    MakePages();
    s.quadMaterial = QuadMaterial();
}

// Closes the graphics handles but keeps entries, reference counts and instance records, so ids
// given out earlier can still be unregistered.
void ModelImpostorsShutdown() {
    State& s = S();
    for (u32 i = 1; i < s.entries.size(); ++i)
        for (View& v : s.entries[i].views) {
            ModelCloseHandle(v.material);
            ModelCloseHandle(v.region);
            v.ready = 0;
        }
    for (Impostor& r : s.instances) {
        ModelCloseHandle(r.quad);
        r.quadMaterial = nullptr;
    }
    for (HGrTextureSheet h : s.open) HandleClose(h);
    for (HGrTextureSheet h : s.full) HandleClose(h);
    s.open.clear();
    s.full.clear();
    s.holders = 0;
    s.enabled = 0;
    ModelCloseHandle(s.quadMaterial);
}

u32 ModelImpostorsEnabled() { return S().enabled; }

void ModelImpostorsFrame(i64 clock) {
    State& s = S();
    u32 frame = GrDeviceHasDefault() ? GrDeviceGetFrameNumber(nullptr) : 0;
    if (frame != s.frameNumber) {
        s.frameNumber = frame;
        if (!(Capabilities() & 0x100000)) {
            if (s.enabled) ModelImpostorsShutdown();
        } else if (s.enabled && s.open.empty() && s.full.empty()) {
            MakePages();
        }
        // A redraw gives the view a new material, which the next update of each instance notices
        // and binds.
        for (u32 i = 1; i < s.entries.size(); ++i)
            for (View& v : s.entries[i].views)
                if (v.ready) Render(s.entries[i], v);
    }
    if (clock - s.lastMaintenance > kMaintenance) {
        Maintain(clock);
        s.lastMaintenance = clock;
    }
}

u32 ModelImpostorRegister(ModelGeometry* g, ModelAnimation* a, const f32 position[3], const f32 forward[3],
                          const f32 up[3], u32 viewCount, u32 large) {
    State& s = S();
    f32 f[3];
    Flatten(forward, f);
    u32 id;
    if (!s.freeInstances.empty()) {
        id = s.freeInstances.back();
        s.freeInstances.pop_back();
        s.instances[id] = Impostor();
    } else {
        id = (u32)s.instances.size();
        s.instances.emplace_back();
    }
    // Entry has a fixed set of eight views, in step with OctantOf and kPairs.
    if (!id || viewCount != 8) EdAssertFail("", "MdlImpostor", ED_LINE(200));
    Impostor& r = s.instances[id];
    memcpy(r.position, position, 12);
    Turns(r, up, f);
    // This octant is the model's own heading; the viewer's side picks the view later, in
    // ModelImpostorUpdate.
    r.entry = FindOrCreateEntry(g, a, OctantOf(f[0], f[1]), large, position, f);
    BuildQuad(r);
    return id;
}

u32 ModelImpostorUnregister(u32 id) {
    if (!id) return 0;
    Impostor& r = Record(id);
    // The entry is left first, while r still names it; the reset below would lose the index.
    LeaveEntry(r.entry);
    ModelCloseHandle(r.quad);
    r = Impostor();
    S().freeInstances.push_back(id);
    return 1;
}

void ModelImpostorPlace(u32 id, const f32 position[3], const f32 forward[3], const f32 up[3]) {
    if (!id) return;
    State& s = S();
    Impostor& r = Record(id);
    memcpy(r.position, position, 12);
    f32 f[3];
    Flatten(forward, f);
    u32 octant = OctantOf(f[0], f[1]);
    Entry& e = s.entries[r.entry];
    if (octant != e.octant) {
        // Copied because LeaveEntry may free the slot and FindOrCreateEntry may reset it or move
        // the vector, after which e can no longer be used.
        ModelGeometry* g = e.geometry;
        ModelAnimation* a = e.animation;
        u32 large = e.large;
        LeaveEntry(r.entry);
        r.entry = FindOrCreateEntry(g, a, octant, large, position, f);
        ModelCloseHandle(r.quad);
        BuildQuad(r);
    }
    Turns(r, up, f);
}

// Returns 1 when the quad has its picture bound. Flag 0x1 refuses instances nearer than the switch
// distance; flag 0x2 skips the fade step and the use count.
u32 ModelImpostorUpdate(u32 id, const f32 viewer[3], f32 switchDistance2, i64 clock, u32 flags, u32* used) {
    State& s = S();
    Impostor& r = Record(id);
    Entry& e = s.entries[r.entry];
    f32 v[3] = {r.position[0] - viewer[0], r.position[1] - viewer[1], r.position[2] - viewer[2]};
    f32 r2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    f32 h = sqrtf(v[0] * v[0] + v[1] * v[1]);
    // The direction runs from viewer to instance, as the order of kPairs expects. A viewer
    // straight above or below gets (0, 1), octant 2.
    View& view = e.views[OctantOf(h > 0 ? v[0] / h : 0, h > 0 ? v[1] / h : 1)];
    bool room = Room(view.size), ready = view.ready != 0;
    // With neither a picture nor room for one the model has to stay, so the fade runs back towards
    // it.
    bool far = r2 >= switchDistance2 && (room || ready);
    if (r.fade < 0) {
        r.lastTime = clock;
        r.fade = far ? kFadeSpan : 0;
    }
    if (!(flags & 0x2)) {
        i64 step = clock - r.lastTime;
        // Worked out in 64 bits, so a long gap in the clock cannot overflow: 100000 plus a step of
        // 60000 is held at 150000.
        r.fade = (i32)std::clamp<i64>(far ? r.fade + step : r.fade - step, 0, kFadeSpan);
        r.lastTime = clock;
    }
    if ((flags & 0x1) && r2 < switchDistance2) return 0;
    // Quads still fading count as uses too, or Redistribute could rank their pictures as unused.
    if (!(flags & 0x2) && (r2 >= switchDistance2 || r.fade != 0)) {
        if (view.lastTime != clock) {
            view.lastTime = clock;
            view.useCount = 0;
            view.maxFade = 0;
        }
        ++view.useCount;
        view.maxFade = std::max(view.maxFade, r.fade);
    }
    if (used) *used = 1;
    if (!room && !ready) return 0;
    BuildQuad(r);
    if (!view.ready && Allocate(view)) Render(e, view);
    if (!view.ready || !view.material) EdAssertFail("", "MdlImpostor", ED_LINE(800));
    // Materials are made per view, so an equal handle means the texture transform below is already
    // in place.
    if (r.quadMaterial == view.material) return 1;
    GrModelSetPartMaterial(r.quad, 0, view.material);
    r.quadMaterial = view.material;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    // An inset of 0.006 of the page, about 1.5 texels, keeps sampling off the neighbouring
    // pictures. A region from 0.25 to 0.5 across and 0 to 0.25 down is read from u 0.256 to 0.494
    // and, as v is flipped, from 0.994 to 0.756.
    const GrVec3 offset = {view.uv[0] + 0.006f, 1 - (view.uv[1] + 0.006f), 0};
    GrTransTranslate(GR_STACK_TEXTURE, &offset);
    const f32 scale[3] = {view.uv[2] - view.uv[0] - 0.012f, -(view.uv[3] - view.uv[1] - 0.012f), 1};
    GrTransScale(GR_STACK_TEXTURE, scale);
    GrModelSetTexTransform(r.quad, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
    return 1;
}

void ModelImpostorSetTransform(u32 id, const GrVec4 rows[3], const f32 viewerDirection[2], const f32* scale) {
    Impostor& r = Record(id);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrVec4 placed[3] = {rows[0], rows[1], rows[2]};
    // The stored position replaces whatever translation the rows carry.
    placed[0].w = r.position[0], placed[1].w = r.position[1], placed[2].w = r.position[2];
    GrTransMultiply(GR_STACK_WORLD, &placed[0], &placed[1], &placed[2]);
    // The blend of the two turns by the viewer direction's second component, squared.
    f32 w = viewerDirection[1], weight = w * w;
    f32 a[4], b[4];
    // A w of 0 gives turnB alone and 1 or -1 gives turnA alone. The direction must be no longer
    // than 1 to keep the weight between 0 and 1.
    memcpy(a, r.turnB, sizeof a);
    memcpy(b, r.turnA, sizeof b);
    // From the opposite side the same tilt turns the other way about y.
    if (w > 0) b[1] = -b[1];
    f32 dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so the sign picks the shorter way between the two turns.
    f32 sign = dot < 0 ? -1.0f : 1.0f, q[4], len = 0;
    for (u32 i = 0; i < 4; ++i) q[i] = a[i] * (1 - weight) + sign * b[i] * weight, len += q[i] * q[i];
    len = len > 0 ? 1 / sqrtf(len) : 0;
    for (f32& c : q) c *= len;
    // The quad turns as a bone with that rotation would.
    const f32 none[3] = {0, 0, 0};
    GrVec4 turn[3];
    ModelRotationRows(q, none, turn);
    GrTransMultiply(GR_STACK_WORLD, &turn[0], &turn[1], &turn[2]);
    if (scale && *scale != 1.0f) GrTransScaleUniform(GR_STACK_WORLD, *scale);
    // Builds the quad again if a shutdown closed it.
    BuildQuad(r);
    GrModelSetTransform(r.quad, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

u32 ModelImpostorSplitOpacity(u32 id, u8* modelOpacity, u32 opacity) {
    Impostor& r = Record(id);
    // The factor is 1 / 150000. Opacity 255 at fade 75000 gives 127 to the quad and leaves 128 for
    // the model, so the two add up to the opacity asked for.
    u32 a = (u32)((f32)opacity * (f32)r.fade * 6.6666666e-6f);
    if (a > opacity) a = opacity;
    *modelOpacity = (u8)(opacity - a);
    if (a != r.alpha && r.quad) {
        const u32 colour = 0x00FFFFFF | a << 24;
        GrModelSetPartColor(r.quad, 0, &colour);
        r.alpha = a;
    }
    // Becomes 1 only at the full span, when the quad alone is wanted.
    return r.fade > kFadeSpan - 1;
}

i32 ModelImpostorGetFade(u32 id) { return Record(id).fade; }

HGrModel ModelImpostorGetQuad(u32 id) { return Record(id).quad; }

u32 ModelImpostorEntryOf(u32 id) { return Record(id).entry; }

void ModelImpostorViewSize(u32 id, u32 size[2]) {
    const Entry& e = S().entries[Record(id).entry];
    // The views of an entry are created with one size, so the first stands for all.
    memcpy(size, e.views[0].size, 8);
}

u32 ModelImpostorRegionCount() { return S().holders; }
