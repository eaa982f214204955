// The shore object: its window of cells around the camera, the cells' strip models, the wash
// animation, the lighting and the draw.
#include <math.h>
#include <string.h>

#include <utility>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shr.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

// Keeps the strips around a moving camera ready to draw. ShrUpdate first moves the window, freeing
// the cells that leave and building those that enter, then sets the placement, texture offset and
// colour of the strips; ShrDraw hands on the models of the visible chunks. A cell's strips exist
// as two copies of one model, washed half a period apart. A strip's number ties its geoset,
// material, texture transform and period together, so these are filled in the same order. Colours
// from ShrSetLighting reach the models at the next ShrUpdate.
const char kShrApiFile[] = "ShrApi";
const float kChunk = 3072;
const float kPi = 3.1415927f;

// Incremented before use, so the first cell built gets 1 and 0 keeps meaning not built.
u32 g_serial = 0;

// ShrCell does not close its handles itself, so they are closed here before the reset drops them.
void FreeCell(ShrCell* c) {
    HandleCloseSafe(c->a);
    HandleCloseSafe(c->b);
    *c = ShrCell{};
}

void TextureSize(ShrChain* c) {
    // A width of 0 means not asked yet. The fallback is stored too, so an unreadable texture is
    // tried and logged once per chain.
    if (c->textureSize[0]) return;
    u32 size[2] = {0, 0};
    if (!GrImageLoadFile((const wchar*)c->texture.c_str(), nullptr, nullptr, nullptr, size, nullptr) || !size[0]) {
        size[0] = size[1] = 128;
        LogPrintf(2, "Could not get texture dimensions for shore texture.\n");
    }
    c->textureSize[0] = size[0];
    c->textureSize[1] = size[1] ? size[1] : 128;
}

HGrMaterial StripMaterial(MapShore* s, const std::u16string& name, u32 k) {
    HGrTexture t = GrTextureLoad((const wchar*)name.c_str(), 0);
    if (!t) {
        const u32 size[2] = {4, 4};
        t = GrTextureCreateBlank(0, size, 1, 0);
    }
    const u32 op = 7, arg = 0x2962;
    // The texture transform carries the strip's number, which lets SetStrip move strip k without
    // moving the others.
    const i32 slot = 0, transform = (i32)k;
    HGrMaterial m = GrMaterialCreate(1, &t, &op, &arg, &slot, &transform, 64, 6);
    // Bit 0 stays set until the first material is tested. The result then replaces the whole state
    // with 2 or 0, so the test runs once per shore.
    if (s->materialState & 1) {
        s->materialState = GrDevicePrepareMaterial(nullptr, m) ? 2 : 0;
    }
    HandleClose(t);
    return m;
}

// Bounds meet a cell with positive extent; a chain straight along an axis (no extent across
// it) meets the cells its line runs through, else a straight shore line would never draw.
bool Overlaps(const float b[4], const float r[4], int axis) {
    if (b[axis] == b[axis + 2]) return b[axis] >= r[axis] && b[axis] < r[axis + 2];
    // Touching is not enough: bounds that end at 3072 and a cell that starts there compare 3072 >
    // 3072, which is false.
    return fminf(b[axis + 2], r[axis + 2]) > fmaxf(b[axis], r[axis]);
}

void BuildCell(MapShore* s, i32 cx, i32 cy, ShrCell* cell) {
    const float r[4] = {s->rect[0] + kChunk * cx, s->rect[1] + kChunk * cy, s->rect[0] + kChunk * cx + kChunk,
                        s->rect[1] + kChunk * cy + kChunk};
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<ShrVertex> v;
    std::vector<u16> ix;
    bool graphics = GrDeviceHasDefault() != 0;
    for (ShrChain& c : s->chains) {
        if (!Overlaps(c.bounds, r, 0) || !Overlaps(c.bounds, r, 1)) continue;
        // The size has to be known before the strip is built, because it scales the strip's width
        // and its texture coordinates.
        TextureSize(&c);
        if (!ShrBuildStrip(&c, r, &v, &ix)) continue;
        u32 k = cell->strips++;
        // A frequency of 0.25 gives a period of 4. Period 0 marks a still strip, which ShrUpdate
        // holds at phase 0.5.
        cell->periods.push_back(c.frequency != 0 ? 1 / c.frequency : 0);
        // Without a device the strips are still counted, but the cell gets no models and ShrUpdate
        // passes over it.
        if (!graphics) continue;
        geosets.push_back(GrGeosetCreate((u32)v.size(), 0x109, v.data(), (u32)ix.size(), ix.data(), 0));
        materials.push_back(StripMaterial(s, c.texture, k));
    }
    cell->built = ++g_serial;
    if (!geosets.empty()) {
        cell->a = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr);
        cell->b = GrModelClone(cell->a);
        for (HGrGeoset g : geosets) HandleClose(g);
        for (HGrMaterial m : materials) HandleClose(m);
    }
}

bool Overlap(const i32 a[4], const i32 b[4]) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }
bool In(const i32 w[4], i32 x, i32 y) { return x >= w[0] && x < w[2] && y >= w[1] && y < w[3]; }

void Follow(MapShore* s, const Vec3* camera) {
    float x = fminf(fmaxf(camera->x, s->rect[0]), s->rect[2]), y = fminf(fmaxf(camera->y, s->rect[1]), s->rect[3]);
    if (x == s->camera.x && y == s->camera.y) return;
    i32 ox = (i32)floorf((s->camera.x - s->rect[0]) / kChunk), oy = (i32)floorf((s->camera.y - s->rect[1]) / kChunk);
    s->camera = Vec3{x, y, camera->z};
    i32 cx = (i32)floorf((x - s->rect[0]) / kChunk), cy = (i32)floorf((y - s->rect[1]) / kChunk);
    if (cx == ox && cy == oy) return;
    i32 w[4] = {cx - 5, cy - 5, cx + 5, cy + 5};
    for (int i = 0; i < 2; i++) {
        w[i] = w[i] < s->bounds[i] ? s->bounds[i] : w[i];
        w[i + 2] = w[i + 2] > s->bounds[i + 2] ? s->bounds[i + 2] : w[i + 2];
    }
    // Near the map's edge the clamped window can stay the same although the camera entered another
    // chunk.
    if (!memcmp(w, s->window, sizeof w)) return;
    ShrCell next[SHR_GRID * SHR_GRID];
    if (Overlap(w, s->window)) {
        for (i32 y0 = s->window[1]; y0 < s->window[3]; y0++)
            for (i32 x0 = s->window[0]; x0 < s->window[2]; x0++) {
                // The window and origin are still the old ones, so this finds the old slot, while
                // next is indexed from the new window. Swapping carries the models over without a
                // rebuild.
                ShrCell* c = ShrGetCell(s, x0, y0);
                if (In(w, x0, y0))
                    std::swap(*c, next[(x0 - w[0]) + (y0 - w[1]) * SHR_GRID]);
                else
                    FreeCell(c);
            }
    } else {
        for (ShrCell& c : s->grid) FreeCell(&c);
    }
    i32 old[4];
    memcpy(old, s->window, sizeof old);
    bool overlap = Overlap(w, old);
    // After this, next holds empty cells: the old ones were freed or swapped against empty ones.
    // It can go out of scope with no handle left to close.
    for (u32 i = 0; i < SHR_GRID * SHR_GRID; i++) std::swap(s->grid[i], next[i]);
    // ShrGetCell below works from the new window and origin, so both are set before the build
    // loop. The saved old window tells which cells have just entered.
    memcpy(s->window, w, sizeof w);
    s->origin[0] = w[0];
    s->origin[1] = w[1];
    for (i32 y0 = w[1]; y0 < w[3]; y0++)
        for (i32 x0 = w[0]; x0 < w[2]; x0++)
            if (!overlap || !In(old, x0, y0)) BuildCell(s, x0, y0, ShrGetCell(s, x0, y0));
}

void SetStrip(HGrModel m, u32 k, float t, float u, const u8 colour[3]) {
    ShrWave w = ShrWaveAt(t);
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const Vec3 offset = {u, w.offset, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &offset);
    // The part takes the offset from the top of the texture stack, so this call must stand between
    // the push and the pop.
    GrModelSetTexTransform(m, k);
    GrTransPop(GR_STACK_TEXTURE, 1);
    float a = floorf(w.alpha * 255);
    u32 alpha = (u32)(a < 0 ? 0 : a > 255 ? 255 : a);
    // Alpha goes in the top byte and colour[0] in the lowest. White at alpha 0.5 gives
    // floor(127.5) = 127, packed as 0x7FFFFFFF.
    const u32 c = alpha << 24 | (u32)colour[2] << 16 | (u32)colour[1] << 8 | colour[0];
    GrModelSetPartColor(m, k, &c);
}

}  // namespace

ShrWave ShrWaveAt(float t) {
    // The wave comes in: the offset runs from -1 at t = 0 to 0.0625 at 0.5. The eighth power keeps
    // alpha near 0.5 (0.5016 at t = 0.25) until it climbs to 0.9 at the end.
    if (t < 0.5f) return {1.0625f * sinf(kPi * t) - 1, 0.4f * powf(2 * t, 8) + 0.5f};
    // The second half starts at the same 0.0625 and 0.9, so there is no jump. It draws back to
    // about -0.25 while alpha falls to 0 at t = 1, which hides the restart.
    return {1.0625f * cosf((t - 0.5f) * kPi / 2) - 1, 0.9f * cosf((t - 0.5f) * kPi)};
}

MapShore* ShrCreate(const float rect[4]) {
    MapShore* s = new MapShore;
    memcpy(s->rect, rect, sizeof s->rect);
    // The starting camera lies a full map size outside the rectangle, so the first clamped
    // position differs from it and Follow fills the window.
    s->camera = Vec3{rect[0] - (rect[2] - rect[0]), rect[3] + (rect[3] - rect[1]), 0};
    s->bounds[2] = (i32)roundf((rect[2] - rect[0]) / kChunk);
    s->bounds[3] = (i32)roundf((rect[3] - rect[1]) / kChunk);
    s->draw.Construct();
    return s;
}

void ShrDestroy(MapShore* s) {
    if (!s) return;
    for (ShrCell& c : s->grid) FreeCell(&c);
    s->draw.SetAlloc(0, 0);
    delete s;
}

ShrCell* ShrGetCell(MapShore* s, i32 cx, i32 cy) {
    if (!In(s->window, cx, cy)) return nullptr;
    // Slots count from the window's first cell, so a chunk's slot changes whenever the window
    // moves; keep no cell pointer across ShrUpdate.
    i32 dx = cx - s->origin[0], dy = cy - s->origin[1];
    if (dx < 0 || dx >= (i32)SHR_GRID || dy < 0 || dy >= (i32)SHR_GRID)
        EdAssertFail("cell in grid", kShrApiFile, __LINE__);
    return &s->grid[dx + dy * SHR_GRID];
}

void ShrUpdate(MapShore* s, const Vec3* camera, float elapsed, float waterHeight) {
    // Following comes first so that newly built cells get their transforms and colours in this
    // same update.
    Follow(s, camera);
    s->clock += elapsed;
    for (ShrCell& c : s->grid) {
        if (!c.a) continue;
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        const Vec3 at = {0, 0, fminf(waterHeight, 0)};
        GrTransTranslate(GR_STACK_WORLD, &at);
        GrModelSetTransform(c.a, 0);
        GrModelSetTransform(c.b, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        for (u32 k = 0; k < c.strips; k++) {
            float p = c.periods[k];
            // The second copy runs half a period ahead: with period 4 and clock 5 the phases are
            // 0.25 and 0.75.
            float ta = p == 0 ? 0.5f : fmodf(s->clock / p, 1), tb = p == 0 ? 0.5f : fmodf((s->clock + p / 2) / p, 1);
            SetStrip(c.a, k, ta, 0, s->colour);
            SetStrip(c.b, k, tb, -0.65f, s->colour);
        }
    }
}

void ShrSetLighting(MapShore* s, const Vec3* d, const u8 c1[3], float i1, const u8 c2[3], float i2) {
    s->light = *d;
    for (int i = 0; i < 3; i++) {
        // Only the first colour is scaled by the direction's z. With c2 = 255 at 0.5 and c1 = 255
        // at 1 and z = 0.25, v is 0.75 and the stored colour 191.
        float v = c2[i] * i2 / 255 + (c1[i] * i1 / 255) * d->z;
        // A light from below (negative z) would give a negative colour: it is dark, not wrapped.
        float b = floorf(v * 255);
        s->colour[i] = (u8)(b < 0 ? 0 : b > 255 ? 255 : b);
    }
}

void ShrDraw(MapShore* s, Array<HGrModel>* list) {
    s->draw.count = 0;
    i32 rows = s->bounds[3];
    u32 origin[2];
    MapVisGetOrigin(origin);
    const u32* vis = MapVisGetTable(0, 4, nullptr);
    for (i32 cy = s->window[1]; cy < s->window[3]; cy++)
        for (i32 cx = s->window[0]; cx < s->window[2]; cx++) {
            // Table rows run against the chunk rows: of 10 rows, chunk row 2 is row 7, and an
            // origin of 64 takes off 2 more, giving 5. The 64-bit type lets chunks before the
            // origin go negative and be skipped instead of wrapping.
            i64 bx = (i64)cx - origin[0] / 32, by = (i64)(rows - 1 - cy) - origin[1] / 32;
            if (bx < 0 || by < 0 || bx > 24 || by > 24 || !(vis[by] >> bx & 1)) continue;
            ShrCell* c = ShrGetCell(s, cx, cy);
            if (c->a) s->draw.Add(c->a);
            if (c->b) s->draw.Add(c->b);
        }
    for (u32 i = 0; i < s->draw.count; i++) list->Add(s->draw.data[i]);
}
