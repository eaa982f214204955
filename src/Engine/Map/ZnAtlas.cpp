// Ground-cover clusters and their atlas: every level-0 plant texture in one texture, every
// block of 4 x 4 level-0 cells one graphics model of all its instances.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapProgram.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/Zn.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

const char kZnAtlasFile[] = "ZnAtlas";

u32 Width(u32 c) { return 8u << ((c + 1) / 2); }
u32 Height(u32 c) { return 8u << (c / 2); }

u32 ClassOf(u32 w, u32 h) {
    u32 area = w * h, c = 0;
    while ((64u << c) < area) c++;
    return c;
}

// The stand-in geometry of a file without cluster geometry: two upright unit quads crossed
// at the foot (up is -z), facing every way.
HGrGeoset PlantGeoset() {
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    };
    const V v[8] = {{-0.5f, 0, 0, 0, 1, 0, 0, 1},  {0.5f, 0, 0, 0, 1, 0, 1, 1}, {0.5f, 0, -1, 0, 1, 0, 1, 0},
                    {-0.5f, 0, -1, 0, 1, 0, 0, 0}, {0, -0.5f, 0, 1, 0, 0, 0, 1}, {0, 0.5f, 0, 1, 0, 0, 1, 1},
                    {0, 0.5f, -1, 1, 0, 0, 1, 0},  {0, -0.5f, -1, 1, 0, 0, 0, 0}};
    const u16 ix[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    return GrGeosetCreate(8, 0x105, v, 12, ix, 0);
}

// The sway both cluster vertex programs share: the position moved sideways as the programs'
// comments say, weighted by the height above the foot, then projected. Constants from c(k):
// znConst1, znConst2, znConst3, znAfs, znLight, znGround; c0 .. c3 the projection rows; the
// instance's origin in input register `origin`. Leaves the moved position in r3.
void EmitClusterSway(MapProgram::Asm& v, u32 origin, u32 k) {
    using namespace MapProgram;
    v.Op(OP_ADD, {R(0, 0x1), S(R_INPUT, origin, XXXX), S(R_INPUT, origin, YYYY)});
    v.Op(OP_MAD, {R(0, 0x1), r(0, XXXX), c(k + 2, ZZZZ), c(k + 3, WWWW)});  // the angle
    v.Op(OP_MAD, {R(0, 0x1), r(0, XXXX), c(k + 2, XXXX), c(k + 2, YYYY)});  // in turns, a quarter on
    v.Op(OP_FRC, {R(0, 0x1), r(0, XXXX)});
    v.Op(OP_MAD, {R(0, 0x1), r(0, XXXX), c(k, XXXX), c(k, YYYY)});  // -pi .. pi
    v.Op(OP_MUL, {R(0, 0x2), r(0, XXXX), r(0, XXXX)});
    v.Op(OP_MAD, {R(1, 0x1), r(0, YYYY), c(k + 1, XXXX), c(k + 1, YYYY)});
    v.Op(OP_MAD, {R(1, 0x1), r(0, YYYY), r(1, XXXX), c(k + 1, ZZZZ)});
    v.Op(OP_MAD, {R(1, 0x1), r(0, YYYY), r(1, XXXX), c(k + 1, WWWW)});
    v.Op(OP_MAD, {R(1, 0x1), r(0, YYYY), r(1, XXXX), c(k, WWWW)});
    v.Op(OP_MAD, {R(1, 0x1), r(0, YYYY), r(1, XXXX), c(k, ZZZZ)});  // the sine
    v.Op(OP_ADD, {R(2, 0x1), c(k + 5, XXXX), S(R_INPUT, 0, ZZZZ) | NEGATE});
    v.Op(OP_MUL, {R(2, 0x1), r(2, XXXX), c(k + 5, YYYY)});
    v.Op(OP_MAX, {R(2, 0x1), r(2, XXXX), c(k + 2, WWWW)});
    v.Op(OP_MIN, {R(2, 0x1), r(2, XXXX), c(k, ZZZZ)});  // the height weight
    v.Op(OP_MUL, {R(1, 0x1), r(1, XXXX), r(2, XXXX)});
    v.Op(OP_MUL, {R(1, 0x1), r(1, XXXX), c(k + 3, XXXX)});
    v.Op(OP_MUL, {R(1, 0x1), r(1, XXXX), c(k + 3, YYYY)});
    v.Op(OP_MOV, {R(3), S(R_INPUT, 0)});
    v.Op(OP_ADD, {R(3, 0x3), r(3), r(1, XXXX)});
    v.Op(OP_MOV, {R(3, 0x8), c(k, ZZZZ)});
    for (u32 i = 0; i < 4; i++) v.Op(OP_DP4, {D(R_RASTOUT, 0, 1u << i), r(3), c(i)});
}

// The programmed cluster material: textures {the terrain light texture, the atlas}.
// Vertex program: the instance's vertices sway sideways by znAfs.x x znAfs.y x sin(znAfs.w +
// (origin x + origin y) x znConst3.z) (the origin in texture set 1; in set 2 for clusters of
// models that report flag 1, whose models keep a second set of their own) (the sine from znConst1 .. znConst3: the angle brought
// to -pi .. pi, then the cosine series a quarter turn on), weighted by the height above the
// cluster's lowest foot (znGround: its z and 1 / 48), at most 1; the light texture's
// coordinates from the world position by znLight (scale x, scale y, offset x, offset y); the
// model colour as the vertex colour. Pixel program: the atlas under the light texture by the
// light's alpha (the shadow colour by 255 - light, as on the terrain), the atlas alpha times
// the model colour's (the cluster's fade); blended by alpha, alpha tested. On maps of the
// alternate material set the atlas is minified anisotropically, as the terrain's layers are.
// flag1: the cluster's models report flag 1; alternate: the map's flags word has 0x20.
HGrMaterial ClusterProgrammed(HGrTexture light, HGrTexture atlas, bool flag1, bool alternate) {
    using namespace MapProgram;
    Asm v(VS_1_1);
    v.Op(OP_DCL, {0x80000000u, D(R_INPUT, 0)});  // position
    v.Op(OP_DCL, {0x80000005u, D(R_INPUT, 1)});  // texture coordinates 0: the atlas
    // the instance's origin: texture coordinates 1, or 2
    v.Op(OP_DCL, {flag1 ? 0x80020005u : 0x80010005u, D(R_INPUT, 2)});
    // c0 .. c3 grWorldViewProj, c4 grModelColor, c5 znConst1, c6 znConst2, c7 znConst3, c8
    // znAfs, c9 znLight, c10 znGround
    EmitClusterSway(v, 2, 5);
    v.Op(OP_MOV, {D(R_TEXCRDOUT, 0), S(R_INPUT, 1)});
    v.Op(OP_MAD, {D(R_TEXCRDOUT, 1, 0x3), S(R_INPUT, 0), c(9), c(9, Swz(2, 3, 2, 3))});
    v.Op(OP_MOV, {D(R_ATTROUT, 0), c(4)});
    v.End();
    Asm a(PS_2_0);
    a.Op(OP_DCL, {0x80000000u, D(R_INPUT, 0)});  // the vertex colour
    a.PixelInputs(2, 2);
    a.Tex(0, S(R_TEXTURE, 0), 1);
    a.Tex(1, S(R_TEXTURE, 1), 0);
    a.Op(OP_LRP, {R(0, 0x7), r(1, WWWW), r(1), r(0)});
    a.Op(OP_MUL, {R(0, 0x8), r(0, WWWW), S(R_INPUT, 0, WWWW)});
    a.Op(OP_MOV, {D(R_COLOROUT, 0), r(0)});
    a.End();
    Pass p;
    p.samplers = 2;
    p.pixel = a.t;
    p.vertex = v.t;
    p.vertexNames = {"grWorldViewProj", "grModelColor", "znConst1", "znConst2", "znConst3", "znAfs", "znLight",
                     "znGround"};
    p.vertexRegisters = {4, 1, 1, 1, 1, 1, 1, 1};
    // alpha test (15) from 1 (24) at greater or equal (25: 7); blend (27) by source alpha (19: 5)
    // over inverse source alpha (20: 6)
    p.renderStates = {1u << 15 | 1u << 19 | 1u << 20 | 1u << 24 | 1u << 25 | 1u << 27, 0, 1, 5, 6, 1, 7, 1};
    if (alternate) p.anisotropicMask = 1u << 1;
    std::vector<u8> data = MaterialData(p);
    const HGrTexture textures[2] = {light, atlas};
    return GrMaterialCreateFromData(data.data(), (u32)data.size(), 2, textures, 0, nullptr, 0x80);
}

// The same material for the Direct3D 8 back end (devices with capability 0x200): one pass of
// a version 1.1 vertex program, one of two by where the instance's origin is (texture set 1,
// or 2 for models that report flag 1), and a version 1.1 pixel program, over the textures
// {the light texture, the atlas}. The vertex program does what the one above does; the back
// end takes its inputs from fixed registers (v0 the position, v7 + i texture set i) and its
// constants by name, and writes the haze where the program asks for it. The cluster's fade
// comes in as znFade (the back end has no model colour for programs).
enum : u32 { MACRO_HAZE = 0xF000 };
const char* const kClusterNames8[11] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                        "grWorldViewProjT3", "znConst1",          "znConst2",
                                        "znConst3",          "znAfs",             "znLight",
                                        "znGround",          "znFade"};

HGrMaterialProgram ClusterVertex8(bool flag1) {
    using namespace MapProgram;
    // c0 .. c3 the rows of grWorldViewProj, c4 znConst1, c5 znConst2, c6 znConst3, c7 znAfs,
    // c8 znLight, c9 znGround, c10 znFade
    const u32 origin = flag1 ? 9 : 8, atlas = 7;
    Asm v(VS_1_1);
    EmitClusterSway(v, origin, 4);
    v.Op(OP_MAD, {D(R_TEXCRDOUT, 0, 0x3), S(R_INPUT, 0), c(8), c(8, Swz(2, 3, 2, 3))});
    v.Op(OP_MOV, {D(R_TEXCRDOUT, 1, 0x3), S(R_INPUT, atlas)});
    v.Op(OP_MOV, {D(R_ATTROUT, 0), c(10)});
    // the haze, no temporaries kept
    v.t.insert(v.t.end(), {MACRO_HAZE, 0, D(R_RASTOUT, 1, 0x1)});
    v.End();
    return GrMaterialProgramCreate(1, (u32)(v.t.size() * 4), v.t.data(), 11, (const char**)kClusterNames8);
}

// The atlas under the light texture by the light's alpha, the atlas alpha times the fade.
HGrMaterialProgram ClusterPixel8() {
    using namespace MapProgram;
    Asm a(0xFFFF0101);
    a.Op(OP_TEX, {D(R_TEXTURE, 0)});
    a.Op(OP_TEX, {D(R_TEXTURE, 1)});
    a.Op(OP_LRP, {R(0), S(R_TEXTURE, 0, WWWW), S(R_TEXTURE, 0), S(R_TEXTURE, 1)});
    a.Op(OP_MUL, {R(0, 0x8), S(R_TEXTURE, 1, WWWW), S(R_INPUT, 0, WWWW)});
    a.End();
    return GrMaterialProgramCreate(0, (u32)(a.t.size() * 4), a.t.data(), 0, nullptr);
}

HGrMaterial ClusterProgrammed8(HGrTexture light, HGrTexture atlas, bool flag1, bool alternate) {
    HGrMaterialProgram pixel = ClusterPixel8(), vertex = ClusterVertex8(flag1);
    const HGrTexture textures[2] = {light, atlas};
    const u32 perPass = 2, kind = 7;  // blended by source alpha, alpha tested
    // stage 1 (the atlas) minified anisotropically on maps of the alternate material set
    const u32 stageFlags[2] = {0, alternate ? 0x2000u : 0u};
    const i32 data[2] = {0, 1};
    HGrMaterial m = nullptr;
    if (pixel && vertex)
        m = GrMaterialCreateProgrammed(1, &pixel, &vertex, &perPass, textures, stageFlags, data, nullptr, &kind, 0x80,
                                       0);
    HandleCloseSafe(pixel);
    HandleCloseSafe(vertex);
    return m;
}

void SetConstant(const char* name, f32 x, f32 y, f32 z, f32 w) {
    const f32 v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrMatConstGet(name), v);
}

void SetPartConstant(HGrModel model, const char* name, f32 x, f32 y, f32 z, f32 w) {
    const f32 v[4] = {x, y, z, w};
    u32 bits[4];
    memcpy(bits, v, sizeof bits);
    GrModelSetPartConstant(model, 0, (const void*)(uintptr_t)GrMatConstGet(name), bits);
}

bool ProgramsOnDevice() {
    const u32 caps = GrDeviceGetSetting(nullptr, 19);
    return (caps & 0x8000) && (caps & 0x800000);
}

ZnCluster* Slot(ZnMap* m, i32 bx, i32 by) {
    i32 side = (i32)(m->levels[0].width / 4 + 1);
    i32 c = ((bx % side) + side) % side, r = ((by % side) + side) % side;
    return &m->clusters[(u32)(c + r * side)];
}

}  // namespace

bool ZnAtlasPack(const std::vector<std::pair<u32, u32>>& tiles, u32* size, std::vector<std::pair<u32, u32>>* at) {
    std::vector<u32> cls;
    u32 count[17] = {};
    for (auto t : tiles) {
        u32 w = t.first, h = t.second;
        bool valid = h >= 8 && h <= w && w <= 512 && w <= 2 * h && !(w & (w - 1)) && !(h & (h - 1));
        u32 c = valid ? ClassOf(w, h) : 0;
        cls.push_back(c);
        count[c]++;
    }
    u32 carried[17] = {};
    u32 carry = 0;
    for (u32 c = 0; c < 17; c++) {
        carried[c] = count[c] + carry;
        carry = (carried[c] + 1) / 2;
    }
    at->assign(tiles.size(), {0, 0});
    if (carried[16] > 1) {
        LogPrintf(2, "Maximum groundcover texture budget exceeded");
        *size = 2048;
        return false;
    }
    u32 A = 16;
    while (A > 0 && carried[A - 1] == 1) A--;
    if (tiles.empty()) A = 0;
    *size = Width(A) > Height(A) ? Width(A) : Height(A);
    std::vector<std::pair<u32, u32>> freeBlocks[17];
    freeBlocks[A].push_back({0, 0});
    std::vector<u32> order(tiles.size());
    for (u32 i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return cls[a] > cls[b]; });
    for (u32 i : order) {
        u32 c = cls[i];
        u32 k = c;
        while (k <= 16 && freeBlocks[k].empty()) k++;
        if (k > 16) EdAssertFail("a free block", kZnAtlasFile, __LINE__);
        while (k > c) {
            auto b = freeBlocks[k].back();
            freeBlocks[k].pop_back();
            // odd classes split into left and right halves, even ones into lower and upper
            std::pair<u32, u32> second = k & 1 ? std::make_pair(b.first + Width(k) / 2, b.second)
                                               : std::make_pair(b.first, b.second + Height(k) / 2);
            freeBlocks[k - 1].push_back(second);
            freeBlocks[k - 1].push_back(b);
            k--;
        }
        (*at)[i] = freeBlocks[c].back();
        freeBlocks[c].pop_back();
    }
    return true;
}

namespace {

bool TileValid(u32 w, u32 h) { return h >= 8 && h <= w && w <= 512 && w <= 2 * h && !(w & (w - 1)) && !(h & (h - 1)); }

// An opaque white DXT3 texture of w x h (one level), the tile of a file without cluster data.
HGrTexture WhiteTile(u32 w, u32 h) {
    const u32 size[2] = {w < 4 ? 4 : w, h < 4 ? 4 : h};
    void* chain = GrImageAllocate(IMG_FORMAT_DXT3, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    u8* block = (u8*)levels[0];
    for (u32 b = 0; b < (size[0] / 4) * (size[1] / 4); b++, block += 16) {
        memset(block, 0xFF, 12);  // alpha 15 everywhere, both colours white
        memset(block + 12, 0, 4);
    }
    HGrTexture t = GrTextureCreate(chain, IMG_FORMAT_DXT3, size, 1, GR_TEXTURE_EXACT_LEVELS);
    GrImageFree(chain);
    return t;
}

}  // namespace

void ZnMapBuildAtlas(ZnGroundCover* gc) {
    ZnMap* m = &gc->map;
    const u32 n = (u32)gc->clusterTextures.size();
    std::vector<std::pair<u32, u32>> tiles;
    for (const ZnClusterTexture& t : gc->clusterTextures) tiles.push_back({t.width, t.height});
    std::vector<std::pair<u32, u32>> at;
    u32 size = 0;
    ZnAtlasPack(tiles, &size, &at);
    m->atlasSize = size;
    // An entry's rectangle is its tile's; a tile whose size is not valid was packed as 8 x 8
    // and keeps to that block.
    m->atlasRects.assign(n + 1, std::vector<float>(4, 0));
    for (u32 i = 0; i < n; i++) {
        float s = (float)size;
        bool valid = TileValid(tiles[i].first, tiles[i].second);
        float w = valid ? (float)tiles[i].first : 8, h = valid ? (float)tiles[i].second : 8;
        m->atlasRects[i + 1] = {at[i].first / s, at[i].second / s, w / s, h / s};
    }
    for (HGrGeoset& g : m->entryGeosets) HandleCloseSafe(g);
    HandleCloseSafe(m->atlas);
    m->atlas = nullptr;
    m->entryGeosets.assign(n + 1, nullptr);
    m->entryFlags.assign(n + 1, 0);
    if (!m->graphics || !GrDeviceHasDefault() || size < 8) return;
    // The cluster geometry and texture of each file from the model library.
    std::vector<const wchar*> names;
    for (const ZnClusterTexture& t : gc->clusterTextures) names.push_back((const wchar*)t.name.c_str());
    std::vector<HGrGeoset> geosets(n, nullptr);
    std::vector<HGrTexture> textures(n, nullptr);
    std::vector<u32> index(n, 0), flags(n, 0);
    u32 distinct = 0;
    if (n) ModelClusterBuild(n, names.data(), geosets.data(), &distinct, index.data(), textures.data(), flags.data());
    const u32 dims[2] = {size, size};
    m->atlas = GrTextureCreateBlank(IMG_FORMAT_DXT3, dims, 1, GR_TEXTURE_EXACT_LEVELS);
    for (u32 i = 0; i < n; i++) {
        // The clusters batch geometry of one bone group only: a file with more is refused, and
        // its plants are not drawn.
        const u32 groups = geosets[i] ? GrGeosetGetGroupCount(geosets[i]) : 1;
        if (groups != 1) {
            LogPrintfW(2, u"Ground cover: '%s' has %u bone groups and is not drawn",
                       gc->clusterTextures[i].name.c_str(), groups);
            HandleClose(geosets[i]);
            geosets[i] = nullptr;
            m->entryFlags[i + 1] = ZN_ENTRY_REFUSED;
            continue;
        }
        u32 w = tiles[i].first, h = tiles[i].second;
        HGrTexture own = nullptr, source = geosets[i] && index[i] < distinct ? textures[index[i]] : nullptr;
        if (!source) source = own = WhiteTile(w < 8 ? 8 : w, h < 8 ? 8 : h);
        const u32 pos[2] = {at[i].first, at[i].second};
        // A tile of a size that is not valid is clipped to its 8 x 8 block.
        const u32 rect[4] = {0, 0, TileValid(w, h) ? w : 8, TileValid(w, h) ? h : 8};
        GrTextureBltRect(m->atlas, pos, source, rect, 0, 0);
        HandleCloseSafe(own);
        m->entryGeosets[i + 1] = geosets[i];
        m->entryFlags[i + 1] = geosets[i] ? flags[i] & ~ZN_ENTRY_REFUSED : 0;
    }
    for (u32 k = 0; k < distinct && k < n; k++) HandleCloseSafe(textures[k]);
}

u8 ZnClusterAlpha(float d, u32 detail) {
    float view = detail > 1 ? detail * 3840.0f : detail * 1920.0f;
    float E0 = (floorf(view / 96) + 3) * 96;
    float a = d > E0 ? 0 : d <= E0 - 768 ? 1 : 1 - (d - (E0 - 768)) / 768;
    if (a < 0) a = 0;
    return (u8)nearbyintf(a * 255);
}

HGrTexture ZnMapClusterLight(ZnGroundCover* gc, const ZnCluster* c) {
    TrnTerrain* t = gc->zones.terrain;
    if (!t || !t->cellsX || !t->cellsY) return nullptr;
    const ZnMap* m = &gc->map;
    f32 fx = floorf((c->centre[0] - m->rect[0]) / 96), fy = floorf((m->rect[3] - c->centre[1]) / 96);
    if (fx < 0 || fy < 0 || fx >= (f32)t->cellsX || fy >= (f32)t->cellsY) return nullptr;
    return TrnGetLightTexture(t, (u32)fx, (u32)fy, nullptr);
}

void ZnMapClusterTexTransform(ZnMap* m, ZnCluster* c) {
    if (!(c->flags & ZN_CLUSTER_PROGRAMMED) || !c->model) EdAssertFail("a programmed cluster", kZnAtlasFile, __LINE__);
    (void)m;
    // ((x + ox) / 3072, 1 - (y + oy) / 3072): the light texture of the cluster's chunk
    SetPartConstant(c->model, "znLight", 1.0f / 3072, -1.0f / 3072, c->offset[0] / 3072, 1 - c->offset[1] / 3072);
}

void ZnMapClusterSetAlpha(ZnCluster* c, u8 alpha) {
    c->alpha = alpha;
    if (!c->model) return;
    const u32 colour = (u32)alpha << 24 | 0xFFFFFF;
    GrModelSetColor(c->model, &colour);
    if (c->flags & ZN_CLUSTER_PROGRAMMED) SetPartConstant(c->model, "znFade", 1, 1, 1, alpha / 255.0f);
}

void ZnMapClusterRelease(ZnMap* m, i32 bx, i32 by) {
    ZnCluster* c = Slot(m, bx, by);
    HandleCloseSafe(c->model);
    *c = ZnCluster{};
}

void ZnMapClusterBuild(ZnGroundCover* gc, i32 bx, i32 by) {
    ZnMap* m = &gc->map;
    ZnCluster* c = Slot(m, bx, by);
    HandleCloseSafe(c->model);
    *c = ZnCluster{};
    c->centre[0] = bx * 4 * 96.0f + 192;
    c->centre[1] = by * 4 * 96.0f + 192;
    float chunkX = floorf((c->centre[0] - m->rect[0]) / 3072), chunkY = floorf((m->rect[3] - c->centre[1]) / 3072);
    c->offset[0] = -(m->rect[0] + chunkX * 3072);
    c->offset[1] = -(m->rect[3] - (chunkY + 1) * 3072);
    c->alpha = 255;
    if (!m->graphics || !GrDeviceHasDefault() || !m->atlas) return;
    std::vector<GrVec4> rows[3];
    std::vector<GrVec3> tex[2];
    std::vector<HGrGeoset> geosets;
    HGrGeoset& quad = m->quad;
    for (i32 y = by * 4; y < by * 4 + 4; y++)
        for (i32 x = bx * 4; x < bx * 4 + 4; x++) {
            ZnInstance* in;
            u32 n = ZnMapGetCell(m, 0, x, y, &in, nullptr);
            for (u32 i = 0; i < n; i++) {
                if (!in[i].model || in[i].model >= m->atlasRects.size()) continue;
                if (in[i].model < m->entryFlags.size() && (m->entryFlags[in[i].model] & ZN_ENTRY_REFUSED)) continue;
                const std::vector<float>& r = m->atlasRects[in[i].model];
                const f32 p[3] = {in[i].position.x, in[i].position.y, in[i].position.z};
                const f32 f[3] = {in[i].forward.x, in[i].forward.y, in[i].forward.z};
                const f32 u[3] = {in[i].up.x, in[i].up.y, in[i].up.z};
                // A file's own geometry stands at its own size (as the nearer levels draw it);
                // the unit stand-in is made 48 units tall.
                HGrGeoset own = in[i].model < m->entryGeosets.size() ? m->entryGeosets[in[i].model] : nullptr;
                f32 rw[3][4];
                ModelPlacementRows(p, f, u, (own ? 1.0f : 48.0f) * in[i].scale, rw);
                for (int k = 0; k < 3; k++) rows[k].push_back(GrVec4{rw[k][0], rw[k][1], rw[k][2], rw[k][3]});
                tex[0].push_back(GrVec3{r[2], 0, r[0]});
                tex[1].push_back(GrVec3{0, r[3], r[1]});
                if (!own && !quad) quad = PlantGeoset();
                geosets.push_back(own ? own : quad);
                if (in[i].model < m->entryFlags.size()) c->flags |= m->entryFlags[in[i].model] & 1;
            }
        }
    if (geosets.empty()) return;
    // The material. S: the device runs vertex and pixel programs; T: the terrain under the
    // block has its light texture; F: the block's models report flag 1; A: the map uses the
    // alternate material set.
    // 1. A device without bit 0x200, S and T: one of the four material descriptions (by F and
    //    A), programmed.
    // 2. Otherwise, while the programs have not failed, S and T: the programmed material (its
    //    vertex program by F); the first time it is prepared on the device, which decides for
    //    the rest of the map whether this path is taken.
    // 3. Otherwise the fixed-function material of the atlas.
    const u32 caps = GrDeviceGetSetting(nullptr, 19);
    const bool flag1 = (c->flags & ZN_CLUSTER_FLAG1) != 0, alternate = (m->flags & 0x20) != 0;
    const bool described = !(caps & 0x200);
    HGrMaterial material = nullptr;
    HGrTexture light =
        ProgramsOnDevice() && (described || m->programState != ZN_PROGRAM_OFF) ? ZnMapClusterLight(gc, c) : nullptr;
    if (light) {
        material = described ? ClusterProgrammed(light, m->atlas, flag1, alternate)
                             : ClusterProgrammed8(light, m->atlas, flag1, alternate);
        if (!described && m->programState == ZN_PROGRAM_UNTRIED) {
            if (material && GrDevicePrepareMaterial(nullptr, material)) {
                m->programState = ZN_PROGRAM_WORKING;
            } else {
                m->programState = ZN_PROGRAM_OFF;
                HandleCloseSafe(material);
                material = nullptr;
            }
        }
        HandleClose(light);
        if (material) {
            c->flags |= ZN_CLUSTER_PROGRAMMED;
            // The programs' constants, once.
            if (!m->programConstants) {
                SetConstant("znConst1", 6.2831855f, -3.1415927f, 1.0f, -0.5f);
                SetConstant("znConst2", -2.5239851e-07f, 2.47609e-05f, -0.0013888397f, 0.041666642f);
                SetConstant("znConst3", 0.15915494f, 0.25f, 0.001f, 0.0f);
                SetConstant("znAfs", 0, 0, 0, 0);
                m->programConstants = 1;
            }
        }
    }
    // Otherwise the fixed-function material of the atlas, both faces of the plants drawn
    // (0x80).
    if (!material) {
        const u32 op = 0;
        material = GrMaterialCreate(1, &m->atlas, &op, nullptr, nullptr, nullptr, 0x80, 0);
    }
    // Texture set 1 of every vertex: its instance's origin (the programmed sway's phase); for
    // models that report flag 1, set 2, their own set 1 kept (zero where they have none).
    c->model = GrModelCreateTransformed((u32)geosets.size(), geosets.data(), material, rows[0].data(), rows[1].data(),
                                        rows[2].data(), tex[0].data(), tex[1].data(), flag1 ? 0x120 : 0x11);
    HandleClose(material);
    if (c->flags & ZN_CLUSTER_PROGRAMMED) {
        // the lowest foot of the block's plants (up is -z): where the sway starts
        f32 ground = -1e30f;
        for (const GrVec4& r : rows[2]) ground = std::max(ground, r.w);
        SetPartConstant(c->model, "znGround", ground, 1.0f / 48, 0, 0);
        SetPartConstant(c->model, "znFade", 1, 1, 1, c->alpha / 255.0f);
        ZnMapClusterTexTransform(m, c);
    }
    const u32 white = 0xFFFFFFFFu;
    GrModelSetColor(c->model, &white);
    GrModelSetLayer(c->model, 8);
    // The instances are placed in world space: the model itself stands at the origin (a model
    // without a transform is not drawn).
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(c->model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}
