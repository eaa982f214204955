// The art of one world: the low-resolution base picture, the streamed art tiles, the
// explored-area masks, the frontier, the animated overlays, the trail dots, the two quest
// markers and the edge shade, drawn through the view's own orthographic projection of the
// visible rectangle. The world map draws it in world mode, the local map's world art layer in
// local mode.
#include <math.h>

#include <algorithm>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

const char kViewSrc[] = "GmMapView";

// A quad over the whole art, its texture coordinates 0..1 across and 0..ty / tx down.
HGrModel ArtQuad(u32 tx, u32 ty, HGrMaterial material) {
    // Scaling v by the aspect ratio keeps the pattern's proportions: 4 x 2 tiles give vmax 0.5.
    // With no columns the division is avoided.
    const float w = (float)tx * 512, h = (float)ty * 512, vmax = tx ? (float)ty / (float)tx : 1;
    const GmMapVertexT v[4] = {{0, 0, 0, 0, 0}, {w, 0, 0, 1, 0}, {0, -h, 0, 0, vmax}, {w, -h, 0, 1, vmax}};
    static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geo = GrGeosetCreate(4, GM_MAP_FVF_T, v, 6, kQuad, 0);
    HGrModel m = GrModelCreate(1, &geo, &material, nullptr, nullptr);
    GmMapPlaceIdentity(m);
    HandleClose(geo);
    return m;
}

u32 Grey(float value) { return (u32)floorf(std::clamp(value, 0.0f, 1.0f) * 255); }
// Scales colour and alpha alike, whereas WhiteAlpha leaves the colour at full and changes the
// alpha alone.
u32 AllBytes(u32 b) { return b << 24 | b << 16 | b << 8 | b; }
u32 WhiteAlpha(u32 a) { return a << 24 | 0xFFFFFF; }

// Map y grows downwards and drawing y upwards, so the y edges are negated and swapped to keep the
// minimum first: 100..300 becomes -300..-100.
void DrawingRect(const float m[4], float out[4]) {
    out[0] = m[0], out[1] = -m[3], out[2] = m[2], out[3] = -m[1];
}

// Maps the visible rectangle onto 0..w by 0..h: drawing y = -visible[1] lands on h and -visible[3]
// on 0. Each call needs a PopOrtho, or both stacks stay one level too deep.
void PushOrtho(const float visible[4]) {
    const float w = visible[2] - visible[0], h = visible[3] - visible[1];
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    const float rect[4] = {0, 0, w > 0 ? w : 1, h > 0 ? h : 1};
    GrTransPushOrtho(GR_STACK_PROJECTION, rect, 1);
    GrTransIdentity(GR_STACK_CAMERA);
    const GrVec3 t{-visible[0], visible[1] + h, 0};
    GrTransTranslate(GR_STACK_CAMERA, &t);
}

void PopOrtho() {
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

}  // namespace

void GmMapView::Construct(u32 worldRow, u32 mode) {
    world = worldRow;
    worldMode = mode;
    tiles[0] = GmMapWorldWord(world, 1), tiles[1] = GmMapWorldWord(world, 2);
    base[0] = GmMapWorldWord(world, 3), base[1] = GmMapWorldWord(world, 4);
    masks[0] = GmMapWorldWord(world, 6), masks[1] = GmMapWorldWord(world, 7);
    // A tile has 16 explored cells a side and a cell takes one 4-texel block, so 64 texels a tile:
    // 16 tiles over 2 masks give 512. Zero turns the masks off here, in UpdateMasks and in
    // LoadDetailArea.
    maskSize = masks[0] ? tiles[0] * 64 / masks[0] : 0;
    const u32 dims[2] = {maskSize, maskSize};
    if (maskSize && !GrTextureSizeIsValid(dims)) {
        LogPrintf(2, "GmMapView: world %u has masks of %u texels", world, maskSize);
        maskSize = 0;
    }
    const GmMapRect w = GmMapWorldRectOf(world);
    const float wr[4] = {(float)w.x0, (float)w.y0, (float)w.x1, (float)w.y1};
    DrawingRect(wr, artRect);
    // Rectangles and base counts must be set before ShadeFromArt runs below, as it derives the
    // shade from them.
    memcpy(outer, artRect, sizeof outer);
    cache.Construct(world);
    GmMapFrontierCreate(&frontier, world);
    // The shorter side sets the repeat of the patterns, with one factor for both axes so that they
    // are not stretched.
    const float k = (float)std::min(tiles[0], tiles[1]);
    // These two overlays belong to world mode; Update and Draw test the same flag before touching
    // them.
    if (worldMode) {
        HGrTexture a[2] = {GmMapLoadTexture(78881, 16), GmMapLoadTexture(78880, 16)};
        const u32 ops[2] = {7, 7}, args[2] = {3610, 3610};
        const i32 xf[2] = {0, 1};
        HGrMaterial ma = GrMaterialCreate(2, a, ops, args, nullptr, xf, 992, 0);  // the core's order for its kind
        overlayA = ArtQuad(tiles[0], tiles[1], ma);
        HandleClose(ma);
        HandleClose(a[0]);
        HandleClose(a[1]);
        HGrTexture b = GmMapLoadTexture(72304, 16);
        HGrMaterial mb = GmMapStageMaterial(b, 15, 3610);
        overlayB = ArtQuad(tiles[0], tiles[1], mb);
        HandleClose(mb);
        HandleClose(b);
    }
    HGrTexture c = GmMapLoadTexture(72168, 16);
    HGrMaterial mc = GmMapStageMaterial(c, 15, 3610);
    overlayC = ArtQuad(tiles[0], tiles[1], mc);
    HandleClose(mc);
    HandleClose(c);
    // One repeat for every 192 map units: a shorter side of 12 tiles gives 12 * 512 / 192 = 32
    // repeats.
    GmMapSetTexTransform(overlayC, 0, 0, 0, k * 512 * 0.0052083335f, k * 512 * 0.0052083335f);
    ShadeFromArt();
    // The base picture, black where a cell names no picture.
    if (base[0] && base[1]) {
        Array<HGrMaterial> materials;
        for (u32 j = 0; j < base[1]; j++)
            for (u32 i = 0; i < base[0]; i++) {
                const wchar* name = ConstWorldMapGetTileB(world, i, j);
                HGrTexture t;
                if (name) {
                    t = GrTextureLoad(name, 48);
                } else {
                    const u8 black[4] = {0, 0, 0, 255};
                    t = GrBuildColorTexture(black);
                }
                materials.Add(GmMapStageMaterial(t, 7, 410));
                HandleClose(t);
            }
        const float r[4] = {0, -(float)tiles[1] * 512, (float)tiles[0] * 512, 0};
        basePicture = GmMapTileGridModel(r, base[0], base[1], 512, 512, 1, materials.data);
        for (u32 i = 0; i < materials.count; i++) HandleClose(materials.data[i]);
    }
    // The masks: blank DXT3 textures with the art's own masks copied in, then the explored
    // area over them.
    if (maskSize) {
        Array<HGrMaterial> materials;
        const u32 size[2] = {maskSize, maskSize};
        for (u32 l = 0; l < masks[1]; l++)
            for (u32 cx = 0; cx < masks[0]; cx++) {
                HGrTexture t = GrTextureCreateBlank(IMG_FORMAT_DXT3, size, 1, 368);
                if (const wchar* name = ConstWorldMapGetTileC(world, cx, l)) {
                    HGrTexture art = GrTextureLoad(name, 2);
                    const u32 at[2] = {0, 0};
                    GrTextureBlt(t, at, art, 0);
                    HandleClose(art);
                }
                maskTextures.Add(t);
                // Sort order 16: the masks lie over the base picture and the art tiles drawn in
                // the same call.
                materials.Add(GmMapStageMaterial(t, 7, 410, 0, 16));
            }
        // Has to follow the loop, because UpdateMasks writes into maskTextures by index, row by
        // row in the order they were added.
        UpdateMasks(0, 0, maskSize * masks[0], maskSize * masks[1]);
        const float r[4] = {0, -(float)tiles[1] * 512, (float)tiles[0] * 512, 0};
        maskModel = GmMapTileGridModel(r, masks[0], masks[1], (float)maskSize, (float)maskSize, 0, materials.data);
        for (u32 i = 0; i < materials.count; i++) HandleClose(materials.data[i]);
    }
    GmMapFrontierGetModels(&frontier, &frontierModels);
    // The trail dots and the two quest markers.
    HGrTexture dotTexture = GmMapLoadTexture(66630, 16);
    HGrMaterial dotMaterial = GmMapStageMaterial(dotTexture, 7, 402);
    // The dots start out empty; BuildDots fills them at the first Draw with dots enabled and a
    // trail to show.
    dots = GrDynasetCreate(GM_MAP_FVF_T, 0);
    dotsModel = GrModelCreate(1, &dots, &dotMaterial, nullptr, nullptr);
    GmMapPlaceIdentity(dotsModel);
    GrModelSetLayer(dotsModel, 6);
    HandleClose(dotMaterial);
    HandleClose(dotTexture);
    for (GmMapQuestMarker& m : markers) {
        m.model = GmMapUnitQuadModel(111829, 16, 7, 2458);
        // Hidden until SetQuestMarker receives a point that is set.
        GrModelSetVisible(m.model, 0);
    }
    // A step of zero seconds gives the moving overlays their first texture transforms without
    // advancing the time.
    Update(0);
}

void GmMapView::Destruct() {
    for (HGrModel* m : {&overlayA, &overlayB, &overlayC, &shade, &dotsModel, &basePicture, &maskModel}) {
        HandleCloseSafe(*m);
        *m = nullptr;
    }
    HandleCloseSafe(dots);
    dots = nullptr;
    for (GmMapQuestMarker& m : markers) {
        HandleCloseSafe(m.model);
        m.model = nullptr;
    }
    for (u32 i = 0; i < frontierModels.count; i++) HandleClose(frontierModels.data[i]);
    frontierModels.FreeStorage();
    for (u32 i = 0; i < maskTextures.count; i++) HandleClose(maskTextures.data[i]);
    maskTextures.FreeStorage();
    renderList.FreeStorage();
    groups.FreeStorage();
    GmMapFrontierDestroy(&frontier);
    cache.Destroy();
}

// The handles from the last GetModels call are closed before the list is emptied and filled again;
// otherwise they would be lost.
void GmMapView::RefreshFrontier() {
    for (u32 i = 0; i < frontierModels.count; i++) HandleClose(frontierModels.data[i]);
    frontierModels.Truncate(0);
    GmMapFrontierRefresh(&frontier);
    GmMapFrontierGetModels(&frontier, &frontierModels);
}

void GmMapView::ShadeFromArt() {
    // The shade's inner edge moves in by 4 units for each base picture beyond the first on the
    // longer side: 3 x 2 pictures give 8 units.
    const float in = 4.0f * (float)(std::max(base[0], base[1]) > 0 ? std::max(base[0], base[1]) - 1 : 0);
    const float inner[4] = {artRect[0] + in, artRect[1] + in, artRect[2] - in, artRect[3] - in};
    const GmMapRect w = GmMapWorldRectOf(world);
    const float wd[4] = {(float)w.x0, -(float)w.y1, (float)w.x1, -(float)w.y0};
    const bool overlap = wd[0] < artRect[2] && artRect[0] < wd[2] && wd[1] < artRect[3] && artRect[1] < wd[3];
    // The band is wide while the art rectangle overlaps the world's own rectangle and narrow when
    // it lies elsewhere.
    const float band = overlap ? 85.0f : 16.0f;
    if (shade) GmMapEdgeShadeUpdate(shade, inner, outer, band);
    else shade = GmMapEdgeShade(inner, outer, band);
}

void GmMapView::SetArtRect(const float m[4]) {
    float r[4];
    DrawingRect(m, r);
    // Both rectangles are compared because SetViewRect may have grown outer while artRect stayed
    // the same; in that case outer has to be reset.
    if (!memcmp(r, artRect, sizeof r) && !memcmp(r, outer, sizeof r)) return;
    memcpy(artRect, r, sizeof r);
    memcpy(outer, r, sizeof r);
    ShadeFromArt();
}

void GmMapView::SetViewRect(const float m[4]) {
    memcpy(visible, m, sizeof visible);
    float r[4];
    DrawingRect(m, r);
    // outer only grows here, so the shade keeps reaching the edge of the widest view so far and is
    // rebuilt just when a view passes it. SetArtRect shrinks it back.
    bool grew = false;
    if (r[0] < outer[0]) outer[0] = r[0], grew = true;
    if (r[1] < outer[1]) outer[1] = r[1], grew = true;
    if (r[2] > outer[2]) outer[2] = r[2], grew = true;
    if (r[3] > outer[3]) outer[3] = r[3], grew = true;
    if (grew) ShadeFromArt();
}

// 1 shows the art tiles alone, 0 the explored masks alone, and values between blend the two in
// Draw.
void GmMapView::SetFade(float f) {
    // Written as a negated range test so that a NaN fails it as well.
    if (!(f >= 0 && f <= 1)) EdAssertFail("0 <= fade <= 1", kViewSrc, ED_LINE(301));
    fade = f;
}

void GmMapView::SetOpacity(float o) {
    if (!(o >= 0 && o <= 1)) EdAssertFail("0 <= opacity <= 1", kViewSrc, ED_LINE(312));
    opacity = o;
}

void GmMapView::SetPlayerPos(Vec2 p) {
    // A position of exactly (0, 0) counts as not set yet. The first real one recomputes the
    // marker's angle, which depends on where the player is.
    const bool first = player.x == 0 && player.y == 0;
    player = p;
    if (first) SetQuestMarker(questKey, markers[0].point, markers[1].point);
}

void GmMapView::SetQuestMarker(i32 key, Vec2 first, Vec2 second) {
    questKey = key;
    markers[0].point = first;
    markers[1].point = second;
    markers[0].angle = 0;
    if (GmMapPointIsSet(first) && GmMapRectIsValid(bounds)) {
        // The arrow points from the middle of the bounds towards the goal, unless the player is
        // beyond it. With middle (100, 100) and goal (150, 100) it points right; for a player at
        // (200, 100) the dot product is -2500 and it points left, from player to goal.
        Vec2 v{first.x - ((float)bounds.x0 + (float)bounds.x1) / 2, first.y - ((float)bounds.y0 + (float)bounds.y1) / 2};
        const Vec2 w = first.Sub(player);
        if (w.x * v.x + w.y * v.y < 0) v = w;
        // y is negated because the marker is drawn with y upwards.
        markers[0].angle = atan2f(-v.y, v.x);
    }
    for (u32 i = 0; i < 2; i++) {
        const bool shown = GmMapPointIsSet(markers[i].point);
        GrModelSetVisible(markers[i].model, shown);
        // Both markers share one picture and each shows half of its width, the first starting at
        // 0.5 and the second at 0.
        if (shown) GmMapSetTexTransform(markers[i].model, 0, i == 0 ? 0.5f : 0, 0, 0.5f, 1);
    }
}

void GmMapView::ClearQuestMarker() { SetQuestMarker(-1, GmMapNoPoint(), GmMapNoPoint()); }

// The order matters: the requests renew the last use of the tiles in the span before Evict looks
// at it, so tiles in view are kept however long they have been loaded.
void GmMapView::Update(float dt) {
    time += dt;
    cache.Update(dt);
    for (u32 row = 0; row < span[1]; row++)
        for (u32 col = 0; col < span[0]; col++) {
            const i64 x = (i64)spanOrigin[0] + col, y = (i64)spanOrigin[1] + row;
            if (x >= 0 && y >= 0 && x < tiles[0] && y < tiles[1]) cache.Request((u32)x, (u32)y, time, 0);
        }
    cache.Evict(time);
    const float k = (float)std::min(tiles[0], tiles[1]) * 0.083333336f;
    if (worldMode) {
        // The patterns drift with the total time, and the two stages of overlayA differ in speed
        // and scale, so their combination keeps changing.
        GmMapSetTexTransform(overlayA, 0, -0.01f * time, 0.01f * time, k, k);
        GmMapSetTexTransform(overlayB, 0, -0.01f * time, 0.01f * time, 3 * k, 3 * k);
        GmMapSetTexTransform(overlayA, 1, -0.005f * time, 0.005f * time, 1.5f * k, 1.5f * k);
    }
    if (GmMapPointIsSet(markers[1].point)) {
        // An eighth of pi a second, a full turn in 16 seconds. One correction by a full turn is
        // enough for steps up to that length.
        markers[1].angle -= dt * 0.3926991f;
        if (markers[1].angle < 0) markers[1].angle += 6.2831855f;
    }
}

// Absent models are skipped here, so Draw need not ask whether a world has a base picture or
// masks.
void GmMapView::QueueModel(HGrModel model, u32 colour) {
    if (!model) return;
    GrModelSetColor(model, &colour);
    renderList.Add(model);
}

// Stores the end of the group as an index into renderList: 5 models and then 3 give 5 and 8. A
// later group that added nothing gets no entry.
void GmMapView::EndGroup() {
    if (!groups.count || groups.data[groups.count - 1] != renderList.count) groups.Add(renderList.count);
}

void GmMapView::Draw() {
    if (dotsEnabled) BuildDots();
    const float w = visible[2] - visible[0], h = visible[3] - visible[1];
    if (!(w > 0 && h > 0)) return;
    renderList.Truncate(0);
    groups.Truncate(0);
    drewMasks = drewTiles = 0;
    const u32 c = Grey(opacity);
    const float f = fade;
    if (f > 0) {
        QueueModel(basePicture, WhiteAlpha(c));
        // The fourth root brings the tiles in early: a fade of 0.0625 already gives half the
        // opacity.
        const float a = powf(f, 0.25f) * opacity;
        for (u32 row = 0; row < span[1]; row++)
            for (u32 col = 0; col < span[0]; col++) {
                const i64 x = (i64)spanOrigin[0] + col, y = (i64)spanOrigin[1] + row;
                if (x < 0 || y < 0 || x >= tiles[0] || y >= tiles[1]) continue;
                const u32 before = renderList.count;
                cache.Draw((u32)x, (u32)y, &renderList, a);
                drewTiles += renderList.count - before;
            }
        // The arrow of marker 0 is chosen at full fade if its point is set; during the blend and
        // on the masks, the turning marker 1 is used.
        direction = GmMapPointIsSet(markers[0].point) ? 0 : 1;
        directionAlpha = Grey(a);
        if (f < 1) {
            // The masks lie over the tiles and lose strength as the fade rises, which uncovers the
            // art gradually.
            QueueModel(maskModel, WhiteAlpha(Grey((1 - f) * opacity)));
            drewMasks = maskModel != nullptr;
            direction = 1;
            directionAlpha = Grey((1 - f) * opacity);
        }
    } else {
        QueueModel(basePicture, WhiteAlpha(c));
        QueueModel(maskModel, WhiteAlpha(Grey(opacity)));
        drewMasks = maskModel != nullptr;
        direction = 1;
        directionAlpha = c;
    }
    EndGroup();
    for (u32 i = 0; i < frontierModels.count; i++) QueueModel(frontierModels.data[i], WhiteAlpha(c));
    EndGroup();
    QueueModel(overlayC, AllBytes(Grey(opacity * f)));
    if (worldMode) {
        QueueModel(overlayB, AllBytes(Grey(opacity * f)));
        // Full up to a fade of 0.75, half at 0.85 and gone from 0.95 on, so overlayA clears away
        // as the detailed art takes over.
        const float g = std::clamp(1 - (f - 0.75f) * 5.0000005f, 0.0f, 1.0f);
        QueueModel(overlayA, WhiteAlpha(Grey(g * opacity)));
    }
    EndGroup();
    if (dotsEnabled && dotCount) QueueModel(dotsModel, AllBytes(Grey(opacity * f)));
    QueueModel(shade, AllBytes(c));
    EndGroup();
    PushOrtho(visible);
    u32 start = 0;
    for (u32 g = 0; g < groups.count; g++) {
        // Groups are rendered one after another, so sort orders matter within a group, while the
        // order between groups is the order of the EndGroup calls.
        GmMapRender(groups.data[g] - start, renderList.data + start);
        start = groups.data[g];
    }
    PopOrtho();
    // The list holds plain handles to tile models, which the cache may close at its next eviction,
    // so none are kept between frames.
    renderList.Truncate(0);
}

// Must come after Draw in a frame, as Draw chooses the marker and its alpha. A view without a
// valid size leaves the earlier choice in place.
void GmMapView::DrawDirection() {
    GmMapQuestMarker& m = markers[direction];
    if (!GmMapPointIsSet(m.point)) return;
    const float w = visible[2] - visible[0], h = visible[3] - visible[1];
    if (!(w > 0 && h > 0)) return;
    GmMapPlaceModel(m.model, m.point.x, -m.point.y, scale * 24, m.angle);
    u32 alpha = directionAlpha;
    const Vec2 d = m.point.Sub(player);
    float d2 = d.x * d.x + d.y * d.y;
    // Near the goal the marker fades with distance, so that it does not cover the player: 1296 is
    // 36 squared, and at 18 units half the alpha is left.
    if (fade == 1 && d2 <= 1296) {
        MathFastSqrt(&d2);
        alpha = (u32)floorf((float)alpha * d2 / 36);
    }
    // The limit keeps the value within one byte before it is shifted into the alpha position.
    const u32 colour = WhiteAlpha(std::min(alpha, 255u));
    GrModelSetColor(m.model, &colour);
    PushOrtho(visible);
    GmMapRender(1, &m.model);
    PopOrtho();
}
