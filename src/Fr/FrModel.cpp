// Frame models: quads of a material, of an image-list cell or of a region of a named
// texture, nine-slices and dashed outlines, added to a frame's content layers; and the
// process's textures loaded by name.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Fr/FrInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

#undef FR_FAIL  // defined by each file with its own name
// Turns rectangles into models made of textured triangles and hands them to a frame's content
// layer. The adding functions check the frame and layer, take or make a material, have Build
// create the model and pass it on through Add. Materials and textures they made on the way are
// closed again, while a material passed in stays with the caller. Textures loaded by name are
// shared through one table for the process and stay open until FrReleaseTextures runs.
#define FR_FAIL() EdAssertFail("", "FrModel", __LINE__)

namespace {

struct Vertex {
    float x, y, z, u, v;
};

struct NamedTexture {
    std::u16string name;
    HGrTexture texture;
};
// A multimap, because two different names can have the same hash; the stored name then decides.
std::unordered_multimap<u32, NamedTexture> g_textures;

// The returned handle still belongs to the table, so callers must not close it.
HGrTexture NamedLoad(const wchar* name) {
    u32 hash = StrHashIW(name);
    auto range = g_textures.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (StrCmpIW((const wchar*)it->second.name.c_str(), name) == 0) return it->second.texture;
    HGrTexture t = GrTextureLoad(name, 0x30);
    if (!t) FR_FAIL();
    g_textures.emplace(hash, NamedTexture{(const char16_t*)name, t});
    return t;
}

// The geoset handle is closed once the model has been made from it; the material remains the
// caller's to close.
HGrModel Build(u32 vertexCount, const Vertex* v, u32 indexCount, const u16* idx, HGrMaterial material) {
    HGrGeoset geo = GrGeosetCreate(vertexCount, GR_FVF_POSITION | GR_FVF_TEX0, v, indexCount, idx, 0);
    if (!geo) FR_FAIL();
    HGrModel m = GrModelCreate(1, &geo, &material, nullptr, nullptr);
    HandleClose(geo);
    if (!m) FR_FAIL();
    GrModelSetTag(m, HandleKey("frme"));
    GrModelSetLayer(m, 6);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(m, 0);
    return m;
}

// Each edge is rounded by itself, so two rectangles with a common edge still meet afterwards.
void Snap(const float in[4], float out[4]) {
    for (int i = 0; i < 4; i++) out[i] = FrRoundCoord(in[i]);
}

// Hands a new model to the layer: the caller asked for a reference or the layer keeps the only one.
void Add(FrameRecord* f, HGrModel m, u32 layer, HGrModel* out) {
    FrContentAddModels(f, 1, &m, layer, out ? 0 : 1);
    if (out) *out = m;
}

FrameRecord* Check(HFrame frame, u32 layer) {
    if (!frame || layer >= 10) FR_FAIL();
    return FrResolve(frame);
}

bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

void CheckTexture(const wchar* name, const u32 size[2]) {
    if (!name || !size || !PowerOfTwo(size[0]) || !PowerOfTwo(size[1]) || size[0] < size[1]) FR_FAIL();
}

}  // namespace

HGrModel FrModelQuad(const float rect[4], HGrMaterial material, const float a[2], const float b[2]) {
    float r[4];
    Snap(rect, r);
    return FrModelQuadExact(r, material, a, b);
}

// The texture's v runs against y: the r[1] edge takes b[1] and the r[3] edge a[1]. The two
// triangles share the diagonal from vertex 1 to 2 and wind the same way.
HGrModel FrModelQuadExact(const float r[4], HGrMaterial material, const float a[2], const float b[2]) {
    const Vertex v[4] = {{r[0], r[1], 0, a[0], b[1]},
                         {r[2], r[1], 0, b[0], b[1]},
                         {r[0], r[3], 0, a[0], a[1]},
                         {r[2], r[3], 0, b[0], a[1]}};
    static const u16 idx[6] = {0, 2, 1, 1, 2, 3};
    return Build(4, v, 6, idx, material);
}

// The argb array must hold w * h pixels in unpadded rows. The chain is only a staging buffer,
// freed once the texture has been created.
HGrTexture FrPixelTexture(const u32* argb, u32 w, u32 h, u32 flags) {
    const ImgSize size{w, h};
    void* chain = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    void* levels[16];
    ImgChainLevels(chain, levels);
    memcpy(levels[0], argb, (size_t)w * h * 4);
    const u32 dims[2] = {w, h};
    HGrTexture t = GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, dims, 1, flags);
    ImgChainFree(chain);
    return t;
}

HGrMaterial FrColourMaterial(u32 argb, u32 op, u32 arg, u32 flags, u32 sortOrder) {
    u32 pixels[16];
    for (u32& p : pixels) p = argb;
    HGrTexture t = FrPixelTexture(pixels, 4, 4, 0);
    HGrMaterial m = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, flags, sortOrder);
    HandleClose(t);
    return m;
}

// Flags with 0x100000 set are used unchanged; otherwise 0x12 is added, so 0x180 becomes 0x192. The
// texture is not closed here because the table keeps it.
HGrMaterial FrTextureMaterial(const wchar* name, u32 op, u32 flags) {
    HGrTexture t = NamedLoad(name);
    u32 arg = (flags & 0x100000) ? flags : flags | 0x12;
    return GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 0x3E0, op < 13 ? 0 : 12);
}

// The table is emptied too, so that a later load of the same name cannot find a closed handle.
void FrReleaseTextures() {
    for (auto& kv : g_textures) HandleClose(kv.second.texture);
    g_textures.clear();
}

u32 FrNamedTextureCount() { return (u32)g_textures.size(); }

void FrAddMaterialQuad(HFrame frame, const float rect[4], HGrMaterial material, const float uvExtent[2],
                       const float uvOrigin[2], u32 layer, HGrModel* out) {
    FrameRecord* f = Check(frame, layer);
    const float b[2] = {uvOrigin[0] + uvExtent[0], uvOrigin[1] + uvExtent[1]};
    Add(f, FrModelQuad(rect, material, uvOrigin, b), layer, out);
}

// Answers a paint message with one quad and leaves other messages to FrDefProc. Layer 1, for
// example, gets grey 32 at full alpha.
u32 FrSolidProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message != FR_MSG_PAINT) return FrDefProc(record, in, out);
    // The stock colour of each content layer: grey level and alpha.
    static const u8 kSolid[10][2] = {{0, 255},   {32, 255},  {128, 255}, {255, 255}, {128, 255},
                                     {128, 255}, {255, 255}, {255, 255}, {0, 32},    {0, 32}};
    const FrBackgroundRecord* rec = (const FrBackgroundRecord*)in;
    if (!rec || rec->layer >= 10) FR_FAIL();
    const u8 colour[4] = {kSolid[rec->layer][0], kSolid[rec->layer][0], kSolid[rec->layer][0], kSolid[rec->layer][1]};
    HGrMaterial m = GrBuildColorMaterial(colour, 0x3E0, 0);
    static const float kOrigin[2] = {0, 0}, kExtent[2] = {1, 1};
    FrAddMaterialQuad(record->frame, rec->rect, m, kExtent, kOrigin, rec->layer, rec->model);
    HandleClose(m);
    return 0;
}

void FrAddImageListQuad(HFrame frame, const float rect[4], HFrameImageList list, u32 cell, u32 layer, HGrModel* out) {
    FrameRecord* f = Check(frame, layer);
    float extent[2], origin[2];
    HGrMaterial material = FrImageListGetCellUv(list, cell, extent, origin);
    if (!material) FR_FAIL();
    const float b[2] = {origin[0] + extent[0], origin[1] + extent[1]};
    HGrModel m = FrModelQuad(rect, material, origin, b);
    HandleClose(material);
    Add(f, m, layer, out);
}

void FrAddTexture(HFrame frame, const float rect[4], const wchar* name, const u32 size[2], const u32 uvOrigin[2],
                  const u32 uvExtent[2], u32 op, u32 flags, u32 layer, HGrModel* out) {
    FrameRecord* f = Check(frame, layer);
    CheckTexture(name, size);
    // Cleared before the size test, so a caller whose rectangle is empty or inverted gets null.
    if (out) *out = nullptr;
    if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    float W = (float)size[0], H = (float)size[1], hx = 0.5f / W, hy = 0.5f / H;
    // Half a texel is taken off each side to keep filtering from pulling in neighbouring texels.
    // In a width of 256, a region of 32 starting at 64 runs from 64.5 / 256 to 95.5 / 256.
    const float a[2] = {uvOrigin[0] / W + hx, uvOrigin[1] / H + hy};
    const float b[2] = {(uvOrigin[0] + uvExtent[0]) / W - hx, (uvOrigin[1] + uvExtent[1]) / H - hy};
    HGrMaterial material = FrTextureMaterial(name, op, flags | 0x180);
    HGrModel m = FrModelQuad(rect, material, a, b);
    HandleClose(material);
    Add(f, m, layer, out);
}

void FrAddNineSlice(HFrame frame, const float rect[4], const float insets[4], const wchar* name, const u32 size[2],
                    u32 op, u32 flags, u32 layer, HGrModel* out) {
    FrameRecord* f = Check(frame, layer);
    CheckTexture(name, size);
    float r[4];
    Snap(rect, r);
    const float x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
    const float l = insets[0], bo = insets[1], rt = insets[2], t = insets[3];
    const float W = (float)size[0], H = (float)size[1], hx = 0.5f / W, hy = 0.5f / H;
    // A mirrored rectangle, with x0 greater than x1, has its insets taken in the opposite
    // direction.
    float xa = x0 < x1 ? x0 + l : x0 - l, xb = x0 < x1 ? x1 - rt : x1 + rt;
    float ya = y0 < y1 ? y0 + bo : y0 - bo, yb = y0 < y1 ? y1 - t : y1 + t;
    float uA, uB, vA, vB;  // u at xa and xb, v at ya and yb
    // Holds while the insets leave a middle. For x from 0 to 10 with both insets 16, xa = 16
    // passes xb = -6, so the other branch splits at 5 and crops each border to its outer 5 texels.
    // There l + rt cannot be zero, since the insets had to reach across the width.
    if ((xa >= xb) == (x0 >= x1)) {
        uA = hx + (1 - 2 * hx) * l / W;
        uB = hx + (1 - 2 * hx) * (1 - rt / W);
    } else {
        float s = x0 + l / (l + rt) * (x1 - x0);
        xa = xb = s;
        uA = std::fabs(s - x0) / W;
        uB = 1 - std::fabs(x1 - s) / W;
    }
    if ((ya >= yb) == (y0 >= y1)) {
        vA = hy + (1 - 2 * hy) * (1 - t / H);
        vB = hy + (1 - 2 * hy) * bo / H;
    } else {
        float s = y0 + bo / (bo + t) * (y1 - y0);
        ya = yb = s;
        vA = 1 - std::fabs(y1 - s) / H;
        vB = std::fabs(s - y0) / H;
    }
    const float xs[4] = {x0, xa, xb, x1}, us[4] = {hx, uA, uB, 1 - hx};
    const float ys[4] = {y0, ya, yb, y1}, vs[4] = {1 - hy, vA, vB, hy};
    Vertex v[16];
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) v[j * 4 + i] = Vertex{xs[i], ys[j], 0, us[i], vs[j]};
    u16 idx[54];
    int n = 0;
    // Nine cells of six indices make 54. The cell at j = 1, i = 2 starts at vertex 6 and uses 6,
    // 10, 7 and 7, 10, 11. A collapsed middle keeps its indices but has no area.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            u16 p = (u16)(j * 4 + i);
            const u16 q[6] = {p, (u16)(p + 4), (u16)(p + 1), (u16)(p + 1), (u16)(p + 4), (u16)(p + 5)};
            for (u16 k : q) idx[n++] = k;
        }
    HGrMaterial material = FrTextureMaterial(name, op, flags | 0x180);
    HGrModel m = Build(16, v, 54, idx, material);
    HandleClose(material);
    Add(f, m, layer, out);
}

void FrAddNineSliceThirds(HFrame frame, const float rect[4], const wchar* name, const u32 size[2], u32 op, u32 flags,
                          u32 layer, HGrModel* out) {
    // Checked here as well, because size is read before FrAddNineSlice can test it.
    CheckTexture(name, size);
    const float w3 = (float)size[0] / 3, h3 = (float)size[1] / 3;
    const float insets[4] = {w3, h3, w3, h3};
    FrAddNineSlice(frame, rect, insets, name, size, op, flags, layer, out);
}

void FrAddOutline(HFrame frame, const float rect[4], u32 colour, u32 pattern, u32 layer, HGrModel* out) {
    FrameRecord* f = Check(frame, layer);
    std::vector<u32> pixels(32 * 32);
    // Bit x of the pattern decides column x in each row, so v can stay 0 along the outline. The
    // pattern 0xFFFF colours columns 0 to 15 and leaves the rest transparent.
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++) pixels[y * 32 + x] = (pattern >> x) & 1 ? colour : 0;
    HGrTexture tex = FrPixelTexture(pixels.data(), 32, 32, 0x30);
    const u32 op = 7, arg = 0x400312;
    HGrMaterial material = GrMaterialCreate(1, &tex, &op, &arg, nullptr, nullptr, 0x3E0, 0);
    HandleClose(tex);
    float r[4];
    Snap(rect, r);
    const float x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
    // One pattern bit covers one frame unit: a side 80 long runs u from 0 to 2.5.
    const float uw = (x1 - x0) / 32, uh = (y1 - y0) / 32;
    // Each corner appears twice, because u follows x on the horizontal sides and y on the vertical
    // ones.
    const Vertex v[8] = {{x0, y0, 0, 0, 0}, {x1, y0, 0, uw, 0}, {x0, y1, 0, 0, 0}, {x1, y1, 0, uw, 0},
                         {x0, y0, 0, 0, 0}, {x0, y1, 0, uh, 0}, {x1, y0, 0, 0, 0}, {x1, y1, 0, uh, 0}};
    // Each triangle repeats its last vertex and so is a line without area: 0-1 and 2-3 are the
    // horizontal sides, 4-5 and 6-7 the vertical ones.
    static const u16 idx[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HGrModel m = Build(8, v, 12, idx, material);
    HandleClose(material);
    Add(f, m, layer, out);
}
