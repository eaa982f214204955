// The texturing state of a terrain: preferences, lighting values and shader constants, the
// texture list with its atlas of 256 x 256 tiles, and the chunk textures and materials that
// the last texture step installs.
#include "Engine/Map/TrnTex.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/TrnUpdate.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"

namespace {

// Keeps the lighting and texture settings of a terrain and turns finished images into chunk
// materials. A setter stores its value and then, where chunks depend on it, asks the update to
// refresh the visible rectangle. TrnSetTextures resolves names through a cache that owns the
// textures, then packs their tiles into one new atlas behind a transparent tile. TrnTextureStep is
// the end of the line: it wraps the light and blend images held in the state as textures, hands
// them with a material to the chunk and frees the images. The detail preferences are shared by all
// terrains and reach one only through TrnPrefsApply.
const char kTrnTexFile[] = "TrnTex";

// Indexed directly by preference type; TrnPrefGet accepts types 1 and 2 only.
u32 s_prefs[3] = {0, 1, 2};

// kBlock is the bytes of one DXT3 block of 4 x 4 texels. At the last of the 6 atlas levels a tile
// is 256 >> 5 = 8 texels wide, still whole blocks, so tiles can be copied without decoding.
enum : u32 { kTile = 256, kAtlasLevels = 6, kBlock = 16 };

void CheckTerrain(const TrnTerrain* terrain) {
    if (!terrain || terrain->reserved) EdAssertFail("terrain && !terrain->reserved", kTrnTexFile, __LINE__);
}

// Lighting changes: every visible chunk lights its vertices and textures again.
void MarkLighting(TrnTerrain* terrain) {
    const u32* v = terrain->update.visible;
    // The rectangle is half-open, so equal bounds mean that nothing is visible and there is
    // nothing to refresh.
    if (v[0] < v[2] && v[1] < v[3]) TrnUpdateRefresh(terrain, v, 2);
}

void MarkTextures(TrnTerrain* terrain) {
    const u32* v = terrain->update.visible;
    if (v[0] < v[2] && v[1] < v[3]) TrnUpdateRefresh(terrain, v, 0);
}

// Does nothing without a default device, so settings can be changed before one exists.
void SetConstant(const char* name, const float v[4]) {
    if (GrDeviceHasDefault()) GrDeviceSetConstant(nullptr, GrMatConstGet(name), v);
}

// Textures are destroyed through the cache alone: the list's entries are the same pointers, and a
// texture may stand there twice.
void FreeAtlas(TrnAtlas* a) {
    if (a->texture) HandleClose(a->texture);
    a->texture = nullptr;
    for (u32 i = 0; i < a->cache.count; i++) TrnTextureDestroy(a->cache.data[i]);
    a->cache.FreeStorage();
    a->list.FreeStorage();
}

// Returns the cache's own pointer, which the caller must not destroy, or null.
TrnTexture* FindCached(TrnAtlas* a, const wchar* name) {
    for (u32 i = 0; i < a->cache.count; i++)
        if (StrCmpW(a->cache.data[i]->name, name, -1) == 0) return a->cache.data[i];
    return nullptr;
}

// Copies the first levels of a texture's large image into the atlas chain at a tile.
void PutTile(void* atlas, u32 atlasW, u32 atlasH, const void* chain, u32 tx, u32 ty) {
    void* dst[IMG_MAX_LEVELS];
    void* src[IMG_MAX_LEVELS];
    ImgChainLevels(atlas, dst);
    ImgChainLevels((void*)chain, src);
    for (u32 l = 0; l < kAtlasLevels; l++) {
        // Counted in blocks. In an atlas 1024 wide, level 1 has 32 blocks to a tile row and 128 to
        // an atlas row, so tile (1, 0) starts at block 32 and each further row lies 128 on.
        u32 side = kTile >> l, rowBlocks = side / 4, atlasRow = (atlasW >> l) / 4;
        (void)atlasH;
        for (u32 by = 0; by < rowBlocks; by++)
            memcpy((u8*)dst[l] + kBlock * ((ty * rowBlocks + by) * atlasRow + tx * rowBlocks),
                   (const u8*)src[l] + kBlock * by * rowBlocks, kBlock * rowBlocks);
    }
}

// The same addressing as PutTile, with one block repeated over the tile at each level.
void FillTile(void* atlas, u32 atlasW, const u8 block[kBlock], u32 tx, u32 ty) {
    void* dst[IMG_MAX_LEVELS];
    ImgChainLevels(atlas, dst);
    for (u32 l = 0; l < kAtlasLevels; l++) {
        u32 rowBlocks = (kTile >> l) / 4, atlasRow = (atlasW >> l) / 4;
        for (u32 by = 0; by < rowBlocks; by++)
            for (u32 bx = 0; bx < rowBlocks; bx++)
                memcpy((u8*)dst[l] + kBlock * ((ty * rowBlocks + by) * atlasRow + tx * rowBlocks + bx), block, kBlock);
    }
}

// A texture of a whole DXT chain.
HGrTexture TextureOf(void* chain, ImgFormat format, u32 side) {
    // The chain stays the caller's to free, and the caller must close the returned handle.
    const u32 size[2] = {side, side};
    void* levels[IMG_MAX_LEVELS];
    return GrTextureCreate(chain, format, size, ImgChainLevels(chain, levels), 0);
}

}  // namespace

// ---- preferences ----

u32 TrnPrefGet(u32 type) {
    if (type != TRN_PREF_SECOND_DETAIL && type != TRN_PREF_DETAIL) EdAssertFail("type 1 or 2", kTrnTexFile, __LINE__);
    return s_prefs[type];
}

// Asserts on a value out of range but ignores an unknown type. Terrains do not change until
// TrnPrefsApply runs.
void TrnPrefSet(u32 type, u32 value) {
    if (type == TRN_PREF_SECOND_DETAIL) {
        if (value > 3) EdAssertFail("value <= 3", kTrnTexFile, __LINE__);
    } else if (type == TRN_PREF_DETAIL) {
        if (value > 4) EdAssertFail("value <= 4", kTrnTexFile, __LINE__);
    } else {
        return;
    }
    s_prefs[type] = value;
}

void TrnPrefsApply(TrnTerrain* terrain) {
    CheckTerrain(terrain);
    TrnTex& tex = terrain->tex;
    u32 detail = s_prefs[TRN_PREF_DETAIL];
    // An unchanged detail ends here, so repeated calls are cheap.
    if (detail == tex.detail) return;
    tex.detail = detail;
    tex.materialFlags = detail < 3 ? 0x180 : 0x2180;
    const u32* v = terrain->update.visible;
    // A copy, so that changes to the update's rectangle during the call cannot alter the argument.
    u32 visible[4] = {v[0], v[1], v[2], v[3]};
    TrnUpdateRebuildRect(terrain, visible, 0);
    // Set before the tasks are run, so the flag is already up while they work.
    terrain->update.flags |= TRN_UPDATE_REEVALUATE;
    TrnRunAllTasks(terrain);
}

// ---- state ----

void TrnTexInit(TrnTex* tex) {
    // Nulls handles and image pointers without releasing them, so it is for fresh state only; a
    // used one goes through TrnTexFree first.
    tex->displayMode = 0;
    tex->alternate = 0;
    tex->overlay = nullptr;
    tex->black = nullptr;
    tex->detail = 5;  // none yet: the first apply takes the preference
    tex->materialFlags = 0x180;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->shadowColour = 0;
    tex->elevation = 0.6981317f;
    // Cosine and sine of the elevation above, 40 degrees; the two must agree, as TrnSetElevation
    // is not called here.
    tex->light[0] = 0.7660444f;
    tex->light[1] = 0;
    tex->light[2] = 0.6427876f;
    tex->light[3] = 0;
    tex->colours.count = 0;
    tex->atlas.texture = nullptr;
    tex->atlas.tilesX = tex->atlas.tilesY = 0;
    tex->atlas.column = tex->atlas.row = 0;
    tex->atlas.tileU = tex->atlas.tileV = tex->atlas.texelU = tex->atlas.texelV = 0;
    tex->atlas.transparent[0] = tex->atlas.transparent[1] = 0;
    tex->random.Seed(0);
    tex->cachedChunk[0] = tex->cachedChunk[1] = -1;
    tex->work = (u8*)MemAlloc(65536, MEM_FLAG_ZERO, kTrnTexFile, __LINE__);
    tex->lightImage = tex->blendImage = nullptr;
    tex->lightSize = tex->blendSize = 0;
    tex->normalScale = 1.0f;
    tex->shineHeight = tex->shineScale = tex->shineStrength = 0;
    tex->shine = nullptr;
    tex->shineFallback[0] = tex->shineFallback[1] = nullptr;
    // Bit 0 alone: the path has not been tried yet and nothing is prepared on the device.
    for (u32& state : tex->programState) state = 1;
    for (HGrMaterialProgram& p : tex->programs) p = nullptr;
}

// Leaves the handles and image pointers null. The chunks are not touched; they hold their own
// references.
void TrnTexFree(TrnTex* tex) {
    for (HGrTexture* h :
         {&tex->overlay, &tex->black, &tex->shine, &tex->shineFallback[0], &tex->shineFallback[1]}) {
        if (*h) HandleClose(*h);
        *h = nullptr;
    }
    MemFree(tex->work);
    tex->work = nullptr;
    ImgChainFree(tex->lightImage);
    ImgChainFree(tex->blendImage);
    tex->lightImage = tex->blendImage = nullptr;
    FreeAtlas(&tex->atlas);
    tex->colours.FreeStorage();
    TrnTexMaterialsFree(tex);
}

void TrnSetAmbient(TrnTerrain* terrain, float ambient) {
    terrain->tex.ambient = ambient;
    MarkLighting(terrain);
}

void TrnSetDiffuse(TrnTerrain* terrain, float diffuse) {
    terrain->tex.diffuse = diffuse;
    MarkLighting(terrain);
}

// Keeps the light vector in step with the angle: cosine in x, sine in z, y at 0. The visible
// chunks are lit again afterwards.
void TrnSetElevation(TrnTerrain* terrain, float radians) {
    TrnTex& t = terrain->tex;
    t.elevation = radians;
    t.light[0] = cosf(radians);
    t.light[1] = 0;
    t.light[2] = sinf(radians);
    MarkLighting(terrain);
}

void TrnSetShadowColor(TrnTerrain* terrain, u32 rgb565) {
    // The colour is repeated in both halves and higher input bits are dropped: 0x1234 is stored as
    // 0x12341234.
    terrain->tex.shadowColour = (rgb565 & 0xFFFF) | (rgb565 & 0xFFFF) << 16;
    MarkLighting(terrain);
}

// Darkens a colour until its largest channel is at most 38.25, scaling all three alike to keep the
// hue, then packs it as 565. Red 255, green 128, blue 0 become 38, 19, 0, then 5, 5, 0 in 565
// steps, which gives 0x28A0.
u32 TrnShadowColorFromBytes(const u8 bgr[3]) {
    float c[3] = {(float)bgr[2], (float)bgr[1], (float)bgr[0]};  // red, green, blue
    float top = c[0] > c[1] ? c[0] : c[1];
    if (c[2] > top) top = c[2];
    const float limit = 0.15f * 255.0f;
    u32 v[3];
    // The division is reached only when top exceeds the limit, so black cannot divide by zero.
    for (u32 i = 0; i < 3; i++) v[i] = (u32)lrintf(top > limit ? c[i] * limit / top : c[i]);
    // Adding 128, about half of 255, makes the integer division round to nearest.
    u32 r = (v[0] * 31 + 128) / 255, g = (v[1] * 63 + 128) / 255, b = (v[2] * 31 + 128) / 255;
    return r << 11 | g << 5 | b;
}

void TrnShowPathOverlay(TrnTerrain* terrain, u32 mode) {
    CheckTerrain(terrain);
    if (mode == terrain->tex.displayMode) return;
    // A nonzero mode is stored as 1.
    terrain->tex.displayMode = mode ? 1 : 0;
    MarkTextures(terrain);
}

// Takes its own reference before closing the old one, so setting the same texture again is
// harmless. Null removes the overlay.
void TrnSetPathOverlay(TrnTerrain* terrain, HGrTexture texture) {
    CheckTerrain(terrain);
    HGrTexture old = terrain->tex.overlay;
    terrain->tex.overlay = texture ? HandleDuplicate(texture) : nullptr;
    if (old) HandleClose(old);
    MarkTextures(terrain);
}

void TrnSetSpecular(TrnTerrain* terrain, const wchar* name, float normalScale, float height, float scale,
                    float strength) {
    TrnTex& t = terrain->tex;
    HGrTexture old = t.shine;
    // A null or empty name leaves the terrain without a shine texture.
    t.shine = name && *name ? GrTextureLoad(name, 0) : nullptr;
    if (old) HandleClose(old);
    t.normalScale = normalScale;
    t.shineHeight = height;
    t.shineScale = scale;
    t.shineStrength = strength;
    // The fields above are stored even without a device; only the constants are skipped.
    if (!GrDeviceHasDefault()) return;
    // A scale of 0 yields 0 instead of an infinite reciprocal; the height below is guarded the
    // same way. A height of 4 gives -0.125.
    float inv = scale != 0 ? 1.0f / scale : 0;
    const float shinyScale[4] = {inv, inv, inv, inv}, shinyStrength[4] = {strength, strength, strength, strength};
    const float shinyHeight[4] = {height != 0 ? -1.0f / (2.0f * height) : 0, 0, 0, 0};
    const float nScale[4] = {normalScale, 0, 0, 0}, const0[4] = {1, 0, 0, 0}, step[4] = {-0.472f, 17.857141f, -2, 3};
    SetConstant("trnShinyScale", shinyScale);
    SetConstant("trnShinyStrength", shinyStrength);
    SetConstant("trnShinyHeight", shinyHeight);
    SetConstant("trnNScale", nScale);
    SetConstant("trnConst0", const0);
    SetConstant("trnShinyStep", step);
}

void TrnSetLightConstants(const u8 diffuse[3], float diffuseIntensity, const u8 ambient[3], float ambientIntensity,
                          const Vec3* direction) {
    if (!GrDeviceHasDefault()) return;
    // Looked up once, on the first call that gets past the device check, and reused after that.
    static u32 s_ambient = GrMatConstGet("lightAmbient"), s_sum = GrMatConstGet("lightDiffusePlusAmbient");
    // The colours arrive as blue, green, red bytes and leave as red, green, blue, hence the
    // reversed indices here and in the loop.
    const float a[4] = {ambient[2] * ambientIntensity / 255.0f, ambient[1] * ambientIntensity / 255.0f,
                        ambient[0] * ambientIntensity / 255.0f, 1};
    float z = direction->z;
    float d[4];
    for (u32 i = 0; i < 3; i++) {
        // The diffuse part is weighted by the direction's z: 200 at intensity 1 and z 0.5 gives
        // 0.392, and an ambient of 100 adds 0.392 for 0.784. Only sums above 1 are clamped.
        float v = diffuse[2 - i] * diffuseIntensity * z / 255.0f + a[i];
        d[i] = v > 1 ? 1 : v;
    }
    d[3] = 1;
    GrDeviceSetConstant(nullptr, s_ambient, a);
    GrDeviceSetConstant(nullptr, s_sum, d);
}

// Clamps before converting, so strengths outside 0..1 cannot wrap in the byte; 0.25 gives 64.
u8 TrnShineAlpha(const TrnTerrain* terrain) {
    float s = terrain->tex.shineStrength;
    return s <= 0 ? 0 : s >= 1 ? 255 : (u8)lrintf(s * 255.0f);
}

// Entry i is the average colour of texture i on the list. TrnSetTextures refills the array, so the
// pointer should not be kept across it.
const u16* TrnGetTextureColors(const TrnTerrain* terrain, u32* count) {
    CheckTerrain(terrain);
    *count = terrain->tex.colours.count;
    return terrain->tex.colours.data;
}

// Takes a cell, not a chunk: cell 40 lies in chunk 1. The caller must close the returned handle.
// Null with level 0 means the chunk has no record or no light texture yet.
HGrTexture TrnGetLightTexture(const TrnTerrain* terrain, u32 x, u32 y, u32* level) {
    if (!terrain || x >= terrain->cellsX || y >= terrain->cellsY) EdAssertFail("cell inside", kTrnTexFile, __LINE__);
    const TrnChunk* c = TrnChunkGet(terrain, (i32)(x / 32), (i32)(y / 32));
    if (!c || !c->lightTexture) {
        if (level) *level = 0;
        return nullptr;
    }
    if (level) *level = c->texLevel < 0 ? 0 : (u32)c->texLevel;
    return HandleDuplicate(c->lightTexture);
}

// ---- texture list ----

void TrnSetTextures(TrnTerrain* terrain, u32 count, const wchar* const* names) {
    // Works in three passes: find or make a texture for each name, choose the atlas size and fill
    // its tiles, then swap the atlas in. Textures no longer listed stay in the cache until the
    // state is freed, so listing them again needs no load.
    TrnTex& tex = terrain->tex;
    TrnAtlas& a = tex.atlas;
    if (count > TRN_MAX_TEXTURES) EdAssertFail("count < 64", kTrnTexFile, __LINE__);
    HFile handles[TRN_MAX_TEXTURES] = {};
    TrnTexture* entries[TRN_MAX_TEXTURES + 1] = {};
    for (u32 i = 0; i < count; i++) {
        // A name repeated in the list shares the entry of its first occurrence.
        for (u32 k = 0; k < i && !entries[i]; k++)
            if (StrCmpW(names[k], names[i], -1) == 0) entries[i] = entries[k];
        if (entries[i]) continue;
        if ((entries[i] = FindCached(&a, names[i]))) continue;
        u32 error = 0;
        HFile f = FileOpen(names[i], FILE_OPEN_READ, &error);
        if (f) {
            // Tries for a handle that can also write and falls back on the read-only one.
            // Whichever is kept stays open until the atlas is built.
            HFile rw = FileOpen(names[i], FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
            if (rw) {
                HandleClose(f);
                f = rw;
            }
        }
        handles[i] = f;
        entries[i] = FindCached(&a, names[i]);
        if (!entries[i]) {
            entries[i] = TrnTextureCreate(names[i], f);
            a.cache.Add(entries[i]);
        }
    }
    u32 n = count;
    // An empty list gets the solid texture, so the atlas and the colours have at least one entry.
    if (!n) {
        TrnTexture* solid = FindCached(&a, u"SolidWhite");
        if (!solid) {
            solid = TrnTextureCreateSolid();
            a.cache.Add(solid);
        }
        entries[0] = solid;
        n = 1;
    }
    // The atlas: the transparent tile first, then each texture's tile.
    u32 slots = 1, k = 0;
    while (slots < n + 1) slots *= 2, k++;
    a.tilesX = 1u << (k - k / 2);
    a.tilesY = 1u << (k / 2);
    u32 w = a.tilesX * kTile, h = a.tilesY * kTile;
    const ImgSize size = {w, h};
    void* chain = ImgChainAlloc(IMG_FORMAT_DXT3, &size, kAtlasLevels, nullptr);
    a.tileU = 1.0f / (float)a.tilesX;
    a.tileV = 1.0f / (float)a.tilesY;
    a.texelU = 1.0f / (float)w;
    a.texelV = 1.0f / (float)h;
    u8 clear[kBlock] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    FillTile(chain, w, clear, 0, 0);
    a.transparent[0] = 128.0f * a.texelU;
    a.transparent[1] = 128.0f * a.texelV;
    // Tile 0 is taken by the transparent one, so textures start at column 1. With 4 columns,
    // textures 0 to 2 finish row 0 and texture 3 opens row 1.
    a.column = 1;
    a.row = 0;
    a.list.count = 0;
    tex.colours.count = 0;
    for (u32 i = 0; i < n; i++) {
        if (a.column == a.tilesX) a.column = 0, a.row++;
        TrnTexture* t = entries[i];
        PutTile(chain, w, h, t->large, a.column, a.row);
        // A texture listed twice gets two tiles and keeps the origin of the later; both hold the
        // same image.
        t->atlas[0] = a.column * kTile;
        t->atlas[1] = a.row * kTile;
        // List and colours grow together, so index i means the same texture in both.
        a.list.Add(t);
        tex.colours.Add(t->average);
        a.column++;
    }
    // The tiles past the last texture are cleared too: the atlas's smaller levels and the
    // filtering at a tile's edge read them, and the chain's memory comes uncleared.
    for (u32 i = n + 1; i < a.tilesX * a.tilesY; i++) FillTile(chain, w, clear, i % a.tilesX, i / a.tilesX);
    if (a.texture) HandleClose(a.texture);
    const u32 dims[2] = {w, h};
    a.texture = GrTextureCreate(chain, IMG_FORMAT_DXT3, dims, kAtlasLevels, 0);
    ImgChainFree(chain);
    for (u32 i = 0; i < count; i++)
        if (handles[i]) HandleClose(handles[i]);
    // Tile positions may have moved, so the visible chunks need their textures made again for the
    // new atlas.
    MarkTextures(terrain);
}

// ---- the last texture step ----

void TrnTexAbort(TrnTerrain* terrain) {
    // Besides freeing the images, the null pointers tell TrnTextureStep that there is nothing to
    // install.
    TrnTex& t = terrain->tex;
    ImgChainFree(t.lightImage);
    ImgChainFree(t.blendImage);
    t.lightImage = t.blendImage = nullptr;
}

bool TrnTextureStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget) {
    // Returns false when the budget does not cover the step; no state of the chunk or images has
    // changed by then, so the task can be tried again. True means the task is done.
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    if (!c) EdAssertFail("chunk", kTrnTexFile, __LINE__);
    TrnTex& t = terrain->tex;
    u32 level = c->texLevel < 0 ? 0 : (u32)c->texLevel;
    // A near material needs near geometry at level 0 and no blend image; it draws from the atlas,
    // while the others use the blend image.
    bool near = (c->flags & TRN_CHUNK_NEAR) && level == 0 && !t.blendImage;
    static const u32 kFarCost[4] = {1000, 900, 90, 50};
    // Far costs are looked up by level, so the level must lie in 0..3.
    if (!TrnPay(budget, near ? 500 : kFarCost[level])) return false;
    if (!t.lightImage) {
        // Nothing to install (the images went with an abort).
        return true;
    }
    // Images halve with each level: at level 2 the light is 64 texels wide and the blend 256.
    HGrTexture light = TextureOf(t.lightImage, IMG_FORMAT_DXT5, 256 >> level);
    HGrMaterial material;
    if (near) {
        material = TrnChunkMaterial(terrain, c, true, t.atlas.texture, light);
    } else {
        HGrTexture blend = t.blendImage ? TextureOf(t.blendImage, IMG_FORMAT_DXT1, 1024 >> level) : nullptr;
        // Without a blend image the light texture fills both places.
        material = TrnChunkMaterial(terrain, c, false, blend ? blend : light, light);
        if (blend) HandleClose(blend);
    }
    TrnChunkSetLightTexture(c, light);
    // The material's kind follows the geometry it was made for.
    u32 saved = c->flags;
    // TrnChunkSetMaterial reads the kind from TRN_CHUNK_NEAR, so that flag is made to match this
    // material for the length of the call.
    c->flags = near ? c->flags | TRN_CHUNK_NEAR : c->flags & ~TRN_CHUNK_NEAR;
    TrnChunkSetMaterial(c, material);
    // Restores every flag except TRN_CHUNK_NEAR_MATERIAL, which keeps its new value. A near chunk
    // given a blended material thus stays near while its material is marked as far.
    c->flags = (saved & ~(TRN_CHUNK_NEAR_MATERIAL)) | (c->flags & TRN_CHUNK_NEAR_MATERIAL);
    // The chunk took its own references in the setters, so the ones made here are given up.
    HandleClose(light);
    if (material) HandleClose(material);
    // Frees the images now that the textures exist, leaving the state empty for the next chunk.
    TrnTexAbort(terrain);
    return true;
}
