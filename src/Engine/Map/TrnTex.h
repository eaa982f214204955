// Terrain texturing: the preferences, the lighting values and shader constants, the texture
// files with their in-place bloat, the texture list and atlas, the per-cell layers of near
// chunks, the far blend images, the light textures from intensities and shadows, and the
// chunk materials. The texture and light work runs as paid steps of the task queues.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/TrnTerrain.h"
#include "Gr/Gr.h"

// ---- preferences ----
enum : u32 {
    TRN_PREF_SECOND_DETAIL = 1,  // 0..3, default 1
    TRN_PREF_DETAIL = 2,         // 0..4, default 2
};
u32 TrnPrefGet(u32 type);
void TrnPrefSet(u32 type, u32 value);
void TrnPrefsApply(TrnTerrain* terrain);

// ---- state ----
void TrnTexInit(TrnTex* tex);
void TrnTexFree(TrnTex* tex);
void TrnSetAmbient(TrnTerrain* terrain, float ambient);
void TrnSetDiffuse(TrnTerrain* terrain, float diffuse);
void TrnSetElevation(TrnTerrain* terrain, float radians);
void TrnSetShadowColor(TrnTerrain* terrain, u32 rgb565);
// The creation path's colour: bytes blue, green, red; a colour brighter than 0.15 x 255 in
// its largest channel is scaled down to it.
u32 TrnShadowColorFromBytes(const u8 bgr[3]);
void TrnShowPathOverlay(TrnTerrain* terrain, u32 mode);
void TrnSetPathOverlay(TrnTerrain* terrain, HGrTexture texture);
void TrnSetSpecular(TrnTerrain* terrain, const wchar* name, float normalScale, float height, float scale,
                    float strength);
// Colours as bytes blue, green, red.
void TrnSetLightConstants(const u8 diffuse[3], float diffuseIntensity, const u8 ambient[3], float ambientIntensity,
                          const Vec3* direction);
const u16* TrnGetTextureColors(const TrnTerrain* terrain, u32* count);
// A new reference to the light texture of the chunk holding the cell, or null (level 0).
HGrTexture TrnGetLightTexture(const TrnTerrain* terrain, u32 x, u32 y, u32* level);

// ---- texture files ----
enum : u32 { TRN_TEXTURE_TRAILER = 0x41545458u };
TrnTexture* TrnTextureCreate(const wchar* name, HFile file);
TrnTexture* TrnTextureCreateSolid();
void TrnTextureDestroy(TrnTexture* texture);
bool TrnTextureLoad(TrnTexture* texture, HFile file);
void TrnTextureMakeSolid(TrnTexture* texture);
// Builds the bloated file of an unbloated 256 x 256 DXT3 texture file.
bool TrnBloatTexture(const void* bytes, u32 size, Array<u8>* out);
// Whether a file's bytes end with the bloated trailer.
bool TrnTextureIsBloated(const void* bytes, u32 size);
// Names: NUL after each name; count of them.
void TrnSetTextures(TrnTerrain* terrain, u32 count, const wchar* const* names);

// ---- cells ----
// Prepares the corner-order bytes of a chunk's cells (cached per chunk).
void TrnCornerOrder(TrnTerrain* terrain, i32 cx, i32 cy);
// The three layer UV pairs of a near cell's four vertices (vertex v's pair n at
// out[v * 6 + 2 n]): corner surface indices, corner-order byte, the cell's variant value.
void TrnCellLayers(TrnTerrain* terrain, const u8 surfaces[4], u8 order, u32 variant, float out[24]);
u32 TrnCellVariant(const TrnTerrain* terrain, u32 x, u32 y);

// ---- task steps (each pays its cost from the budget; false when it cannot) ----
bool TrnShadowStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget);
bool TrnLightStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget);
bool TrnBlendLoStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget);
bool TrnBlendLoFinish(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget);
bool TrnTextureStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget);
// Drops the images of a texture task that stops between its steps.
void TrnTexAbort(TrnTerrain* terrain);

// ---- chunk materials ----
// Whether a chunk takes the shine material: a shine strength is set and the chunk's
// lowest ground lies at or below the shine height.
bool TrnChunkIsShine(const TrnTerrain* terrain, const TrnChunk* chunk);
// The material of a chunk's textures (near: the atlas layers; far: the blend texture) by the
// display mode and the shine rule, made by the first of the programmed, mapped and
// fixed-function ways that the default device takes.
HGrMaterial TrnChunkMaterial(TrnTerrain* terrain, const TrnChunk* chunk, bool near, HGrTexture layers,
                             HGrTexture light);
void TrnTexMaterialsFree(TrnTex* tex);
// The alpha of a chunk model's colour: the shine of the shine materials (the strength,
// 0..1, as a byte; the materials of the details that halve the colour double it).
u8 TrnShineAlpha(const TrnTerrain* terrain);
