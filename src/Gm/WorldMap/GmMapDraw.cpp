// The drawing routines the maps share: the edge shade that darkens what lies outside a map's
// rectangle, the grid of tiles a picture is cut into, one-stage materials, unit quads and
// model placement.
#include <math.h>

#include <cstring>

#include "Base/Rtl/File.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

// Builds textures, geometry, materials and models for the maps and places them by way of the
// transform stacks. The builders create their parts, join them in a model and close their own
// handles, so the caller owns just the returned model. The placement functions push a stack, set
// up a transform, copy it into the model and pop, which leaves the caller's stack as it was. The
// ramp made here falls row by row from 255, with row 15 at 255 - 123 = 132, and gives the edge
// shade its soft border.
HGrTexture RampTexture() {
    u8 pixels[32 * 32];
    for (u32 i = 0; i < 32; i++)
        for (u32 j = 0; j < 32; j++) pixels[i * 32 + j] = (u8)(255 - (u32)floorf((float)i * (1.0f / 31) * 255));
    return GmMapTextureFromLevel(IMG_FORMAT_L_8, 32, 32, pixels, 0);
}

// A and B hold left, bottom, right and top. Vertices 0 to 11 form four strips of width w along the
// inside of A, from t0 at its edge to t1 further in. Vertices 12 to 15 are B's corners and use t0
// throughout, so the area between A and B has the ramp's first value everywhere.
HGrGeoset ShadeGeometry(const float A[4], const float B[4], float w) {
    // Both are texel centres, 0.5 / 32 and 31.5 / 32, so filtering at the ends does not mix in the
    // opposite edge of the ramp.
    const float t0 = 0.5f / 32, t1 = (32 - 0.5f) / 32;
    const GmMapVertexT v[16] = {
        {A[0], A[3], 0, t0, t0},     {A[0] + w, A[3], 0, t1, t1}, {A[0], A[1], 0, t0, t0},
        {A[0] + w, A[1], 0, t1, t1}, {A[2] - w, A[3], 0, t1, t1}, {A[2], A[3], 0, t0, t0},
        {A[2] - w, A[1], 0, t1, t1}, {A[2], A[1], 0, t0, t0},     {A[0], A[3] - w, 0, t1, t1},
        {A[2], A[3] - w, 0, t1, t1}, {A[0], A[1] + w, 0, t1, t1}, {A[2], A[1] + w, 0, t1, t1},
        {B[0], B[3], 0, t0, t0},     {B[2], B[3], 0, t0, t0},     {B[0], B[1], 0, t0, t0},
        {B[2], B[1], 0, t0, t0},
    };
    // The first 24 indices draw the four inner strips, the last 24 the four pieces between A and
    // B.
    static const u16 kIndices[48] = {0,  1, 3, 0, 3,  2,  4,  5, 7,  4, 7,  6,  0,  5,  9,  0,
                                     9,  8, 10, 11, 7, 10, 7,  2, 12, 0, 2,  12, 2,  14, 13, 15,
                                     5,  5, 15, 7, 12, 13, 5, 12, 5,  0, 14, 2,  15, 2,  7,  15};
    return GrGeosetCreate(16, GM_MAP_FVF_T, v, 48, kIndices, 0);
}

}  // namespace

HGrTexture GmMapTextureFromLevel(u32 format, u32 w, u32 h, const void* level, u32 flags) {
    const ImgSize size{w, h};
    void* chain = ImgChainAlloc((ImgFormat)format, &size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    memcpy(levels[0], level, (size_t)ImgLevelSize((ImgFormat)format, &size, 0));
    const u32 dims[2] = {w, h};
    // The adopt flag is masked out because the chain is freed right after; the texture must not
    // take it over.
    HGrTexture t = GrTextureCreate(chain, format, dims, 1, flags & ~GR_TEXTURE_ADOPT);
    ImgChainFree(chain);
    return t;
}

HGrModel GmMapEdgeShade(const float inner[4], const float outer[4], float band) {
    HGrTexture ramp = RampTexture();
    HGrMaterial material = GmMapStageMaterial(ramp, 15, 154);
    HGrGeoset geo = ShadeGeometry(inner, outer, band);
    HGrModel model = GrModelCreate(1, &geo, &material, nullptr, nullptr);
    GmMapPlaceIdentity(model);
    HandleClose(geo);
    HandleClose(material);
    HandleClose(ramp);
    return model;
}

// Replaces only the geometry of part 0, so the material and ramp made by GmMapEdgeShade stay in
// use when the rectangles change.
void GmMapEdgeShadeUpdate(HGrModel model, const float inner[4], const float outer[4], float band) {
    HGrGeoset geo = ShadeGeometry(inner, outer, band);
    GrModelSetPartGeoset(model, 0, geo);
    HandleClose(geo);
}

HGrModel GmMapTileGridModel(const float R[4], u32 cols, u32 rows, float cw, float ch, u32 overlap,
                            const HGrMaterial* materials) {
    const u32 count = cols * rows;
    // An empty grid gives null, which the caller has to expect.
    if (!count) return nullptr;
    // One scale serves both directions and comes from the width alone: a width of 1000 over 4
    // columns of 256 gives 0.977, and a column step of 250 without overlap. The rows go down from
    // the top, R[3], at that scale; the bottom, R[1], is not read.
    const float k = (R[2] - R[0]) / ((float)cols * cw);
    const float colStep = k * (cw - (float)overlap), rowStep = -k * (ch - (float)overlap);
    // Half a texel is cut from each side of a tile, so filtering stays inside its picture and no
    // seams appear.
    const float hu = 0.5f / cw, hv = 0.5f / ch;
    Array<HGrGeoset> geos;
    static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
    for (u32 r = 0; r < rows; r++)
        for (u32 c = 0; c < cols; c++) {
            const float x0 = R[0] + (float)c * colStep, y0 = R[3] + (float)r * rowStep;
            const float x1 = x0 + colStep, y1 = y0 + rowStep;
            const GmMapVertexT v[4] = {{x0, y0, 0, hu, hv},
                                       {x1, y0, 0, 1 - hu, hv},
                                       {x0, y1, 0, hu, 1 - hv},
                                       {x1, y1, 0, 1 - hu, 1 - hv}};
            // Tiles are added row by row, so the tile at row r and column c uses materials[r *
            // cols + c], and the array needs cols * rows entries.
            geos.Add(GrGeosetCreate(4, GM_MAP_FVF_T, v, 6, kQuad, 0));
        }
    HGrModel model = GrModelCreate(count, geos.data, materials, nullptr, nullptr);
    GmMapPlaceIdentity(model);
    for (u32 i = 0; i < geos.count; i++) HandleClose(geos.data[i]);
    return model;
}

HGrMaterial GmMapStageMaterial(HGrTexture texture, u32 op, u32 argument, u32 flags, u32 sortOrder) {
    const i32 slot = 0;
    // Flags of 0 stand for the usual 992, so a material with no flags at all cannot be asked for
    // here.
    return GrMaterialCreate(1, &texture, &op, &argument, nullptr, &slot, flags ? flags : 992, sortOrder);
}

// The quad has side 1 and its middle at the origin, so scale gives its size directly and rotation
// turns it about its centre.
HGrGeoset GmMapUnitQuad() {
    const GmMapVertexT v[4] = {{-0.5f, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 0}, {-0.5f, -0.5f, 0, 0, 1}, {0.5f, -0.5f, 0, 1, 1}};
    static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GM_MAP_FVF_T, v, 6, kQuad, 0);
}

namespace {

// The transform on the world stack becomes every source transform of the model.
void SetAllSources(HGrModel model) {
    const u32 n = IGrModelGetSourceCount(IGrModelFromHandle(model));
    // A model that reports no sources still gets transform 0.
    for (u32 i = 0; i < (n ? n : 1); i++) GrModelSetTransform(model, i);
}

}  // namespace

HGrTexture GmMapLoadTexture(u32 fileId, u32 flags) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    return GrTextureLoad(name, flags);
}

// The model comes back without a transform; the caller places it with one of the placement
// functions.
HGrModel GmMapUnitQuadModel(u32 fileId, u32 textureFlags, u32 op, u32 argument) {
    HGrTexture t = GmMapLoadTexture(fileId, textureFlags);
    HGrMaterial m = GmMapStageMaterial(t, op, argument);
    HGrGeoset g = GmMapUnitQuad();
    HGrModel model = GrModelCreate(1, &g, &m, nullptr, nullptr);
    GrModelSetLayer(model, 6);
    HandleClose(g);
    HandleClose(m);
    HandleClose(t);
    return model;
}

void GmMapAddCallout(HFrame frame, Vec2 parentPoint, const float rect[4]) {
    FrPoint p{0, 0};
    // The point is given in the parent's coordinates and the rectangle in the frame's own, so the
    // point is mapped first.
    if (const HFrame parent = FrGetParent(frame)) FrMapPoint(&p, parent, FrPoint{parentPoint.x, parentPoint.y}, frame);
    Vec2 v[4];
    u16 idx[6];
    const u32 n = GmMapCalloutTriangles(Vec2{p.x, p.y}, rect, v, idx);
    // The count is of indices, and zero means there is no wedge to draw.
    if (!n) return;
    const GrVec3 pos[4] = {{v[0].x, v[0].y, 0}, {v[1].x, v[1].y, 0}, {v[2].x, v[2].y, 0}, {v[3].x, v[3].y, 0}};
    HGrGeoset g = GrGeosetCreate(4, GM_MAP_FVF_P, pos, n, idx, 0);
    u8 black[4];
    GmMapColourBytes(0x60000000, black);  // black at alpha 96
    HGrTexture t = GrBuildColorTexture(black);
    const u32 op = 7, arg = 0;
    // Sort order 0: the graphics core files the see-through wedge with the translucent parts.
    HGrMaterial m = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 0x3E0, 0);
    HGrModel model = GrModelCreate(1, &g, &m, nullptr, nullptr);
    GmMapPlaceIdentity(model);
    FrAddModels(frame, 1, &model, 0);
    // The frame has been given the model by now, so the local handles can be closed.
    HandleClose(model);
    HandleClose(m);
    HandleClose(t);
    HandleClose(g);
}

void GmMapPlaceIdentity(HGrModel model) {
    // A null model is accepted, so builders can pass on a creation result untested.
    if (!model) return;
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    SetAllSources(model);
    GrTransPop(GR_STACK_WORLD, 1);
}

// The scale is applied last on the stack and so acts on the model first: at scale 2 and tx 10, a
// corner at 0.5 lands on 11, and the offset itself is not scaled.
void GmMapPlaceModel(HGrModel model, float tx, float ty, float scale, float angle) {
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const GrVec3 t{tx, ty, 0};
    GrTransTranslate(GR_STACK_WORLD, &t);
    if (angle != 0) {
        // The axis points along negative z, so a positive angle turns the opposite way from one
        // about positive z.
        const GrVec3 axis{0, 0, -1};
        GrTransRotate(GR_STACK_WORLD, &axis, angle);
    }
    GrTransScaleUniform(GR_STACK_WORLD, scale);
    SetAllSources(model);
    GrTransPop(GR_STACK_WORLD, 1);
}

void GmMapPlaceModelRotated(HGrModel model, float tx, float ty, const float r[4], float scale) {
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const GrVec3 t{tx, ty, 0};
    GrTransTranslate(GR_STACK_WORLD, &t);
    // The four numbers are a 2 by 2 matrix given by rows, used in place of an angle; {1, 0, 0, 1}
    // means no rotation.
    const GrVec4 row0{r[0], r[1], 0, 0}, row1{r[2], r[3], 0, 0}, row2{0, 0, 1, 0};
    GrTransMultiply(GR_STACK_WORLD, &row0, &row1, &row2);
    GrTransScaleUniform(GR_STACK_WORLD, scale);
    SetAllSources(model);
    GrTransPop(GR_STACK_WORLD, 1);
}

// Works like the placement functions but on the texture stack, and sets only the one transform
// named by index.
void GmMapSetTexTransform(HGrModel model, u32 index, float u, float v, float su, float sv) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 t{u, v, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &t);
    const float s[3] = {su, sv, 1};
    GrTransScale(GR_STACK_TEXTURE, s);
    GrModelSetTexTransform(model, index);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

void GmMapRender(u32 count, const HGrModel* models) {
    // With a count of zero the array is not touched, so it may be null.
    if (!count) return;
    // The models' transforms are made current before the device draws them.
    GrModelsSetTransformCurrent(count, models);
    GrDeviceRenderModels(nullptr, count, models, 0);
}
