// The visibility debug display: the height grid around the camera as coloured quads at the
// tops and bottoms of its entries (visible green, hidden red, the camera's entry blue), and
// an overview texture of the whole window in the same colours, laid over the window's area
// 100 units above its highest top.
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnTerrain.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

enum : u32 { kReach = 16, kOverview = 256, kVertexBytes = 24 };
enum Kind : u32 { VISIBLE, HIDDEN, CAMERA, KINDS };
// Colour bytes in blue, green, red, alpha order; the overview's the same in RGB 565.
const u8 kColours[KINDS][4] = {{0, 255, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}};
const u16 kColours565[KINDS] = {0x07E0, 0xF800, 0x001F};
const float kOutside = -3.4028235e38f;

struct Debug {
    HGrModel grid = nullptr, overview = nullptr;
};
Debug s_debug;

void Release() {
    if (s_debug.grid) HandleClose(s_debug.grid);
    if (s_debug.overview) HandleClose(s_debug.overview);
    s_debug = Debug();
}

Kind KindAt(const u32* level0, const u32 camera[2], u32 column, u32 row) {
    if (column == camera[0] && row == camera[1]) return CAMERA;
    u32 words = (MAP_VIS_ENTRIES + 31) / 32;
    return (level0[row * words + column / 32] >> (column % 32) & 1) ? VISIBLE : HIDDEN;
}

void AddQuad(Array<u8>* vertices, Array<u16>* indices, const float rect[4], float z) {
    u16 base = (u16)(vertices->count / kVertexBytes);
    const float corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}};
    for (const auto& c : corners) {
        u32 at = vertices->count;
        vertices->GrowCount(at + kVertexBytes, false);
        const float v[6] = {c[0], c[1], z, 0, 0, 0};
        memcpy(vertices->data + at, v, kVertexBytes);
    }
    const u16 tri[6] = {0, 2, 1, 1, 2, 3};
    for (u16 i : tri) indices->Add((u16)(base + i));
}

void SetWorldIdentity(HGrModel model) {
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

// The quads of the entries within reach of the camera's, one model part a colour.
HGrModel GridModel(const float rect[4], const u32 origin[2], const u32 camera[2], const u32* level0) {
    Array<u8> vertices[KINDS];
    Array<u16> indices[KINDS];
    u32 first[2], last[2];
    for (u32 i = 0; i < 2; i++) {
        first[i] = camera[i] > kReach ? camera[i] - kReach : 0;
        last[i] = camera[i] + kReach < MAP_VIS_ENTRIES ? camera[i] + kReach : MAP_VIS_ENTRIES - 1;
    }
    for (u32 row = first[1]; row <= last[1]; row++)
        for (u32 column = first[0]; column <= last[0]; column++) {
            float e[2];
            MapVisGetEntry(column, row, e);
            if (!(e[0] > kOutside) || !(e[1] > kOutside)) continue;  // beyond the map, or the frame
            // An entry covers 2 x 2 cells: columns run with x from the origin, rows down y.
            float x0 = rect[0] + 96.0f * (float)(origin[0] + 2 * column);
            float y0 = rect[3] - 96.0f * (float)(origin[1] + 2 * row);
            const float quad[4] = {x0, y0 - 192.0f, x0 + 192.0f, y0};
            Kind k = KindAt(level0, camera, column, row);
            AddQuad(&vertices[k], &indices[k], quad, e[0]);
            AddQuad(&vertices[k], &indices[k], quad, e[1]);
        }
    HGrGeoset geosets[KINDS] = {};
    HGrMaterial materials[KINDS] = {};
    u32 parts = 0;
    for (u32 k = 0; k < KINDS; k++) {
        if (!indices[k].count) continue;
        geosets[parts] = GrGeosetCreate(vertices[k].count / kVertexBytes, 0x1 | 0x4, vertices[k].data, indices[k].count,
                                        indices[k].data, 0);
        HGrTexture t = GrBuildColorTexture(kColours[k]);
        const u32 op = 0;
        materials[parts] = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
        HandleClose(t);
        parts++;
    }
    HGrModel model = parts ? GrModelCreate(parts, geosets, materials, nullptr, nullptr) : nullptr;
    for (u32 i = 0; i < parts; i++) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    if (model) SetWorldIdentity(model);
    return model;
}

// The whole window in kOverview x kOverview texels over its area, above the highest ground.
HGrModel OverviewModel(const float rect[4], const u32 origin[2], const u32 camera[2], const u32* level0) {
    const u32 size[2] = {kOverview, kOverview};
    void* chain = GrImageAllocate(IMG_FORMAT_RGB_565, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    u16* texels = (u16*)levels[0];
    for (u32 j = 0; j < kOverview; j++)
        for (u32 i = 0; i < kOverview; i++) {
            u32 column = i * MAP_VIS_ENTRIES / kOverview, row = j * MAP_VIS_ENTRIES / kOverview;
            float e[2];
            MapVisGetEntry(column, row, e);
            bool inside = e[0] > kOutside && e[1] > kOutside;
            texels[j * kOverview + i] = inside ? kColours565[KindAt(level0, camera, column, row)] : 0;
        }
    // The camera's entry is smaller than a texel: mark the texel it falls in.
    texels[(camera[1] * kOverview / MAP_VIS_ENTRIES) * kOverview + camera[0] * kOverview / MAP_VIS_ENTRIES] =
        kColours565[CAMERA];
    HGrTexture texture = GrTextureCreate(chain, IMG_FORMAT_RGB_565, size, 1, 0);
    GrImageFree(chain);
    const u32 op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    float x0 = rect[0] + 96.0f * (float)origin[0], y0 = rect[3] - 96.0f * (float)origin[1];
    const float span = 192.0f * (float)MAP_VIS_ENTRIES;
    const float area[4] = {x0, y0 - span, x0 + span, y0};
    HGrModel model = GrBuildQuadModel(area, 1, MapVisGetHighest() - 100.0f, material);
    HandleClose(material);
    if (model) SetWorldIdentity(model);
    return model;
}

}  // namespace

void MapVisDebugUpdate(const TrnTerrain* terrain, const float rect[4]) {
    Release();
    u32 origin[2], camera[2];
    MapVisGetOrigin(origin);
    MapVisGetCameraEntry(camera);
    if (origin[0] == 0xFFFFFFFFu || camera[0] >= MAP_VIS_ENTRIES || camera[1] >= MAP_VIS_ENTRIES) return;
    const float* r = terrain ? terrain->rect : rect;
    const u32* level0 = MapVisGetTable(0, 0, nullptr);
    s_debug.grid = GridModel(r, origin, camera, level0);
    s_debug.overview = OverviewModel(r, origin, camera, level0);
}

void MapVisDebugAddModels(Array<HGrModel>* list) {
    if (!list) EdAssertFail("list", "MapVisDebug", __LINE__);
    if (s_debug.grid) list->Add(s_debug.grid);
}

void MapVisDebugAddLists(Array<HGrModel>* list) {
    if (!list) EdAssertFail("list", "MapVisDebug", __LINE__);
    if (!s_debug.overview) return;
    // Added after the map draw made its lists' transforms current.
    list->Add(s_debug.overview);
    GrModelsSetTransformCurrent(1, &s_debug.overview);
}

void MapVisReleaseDebug() { Release(); }
