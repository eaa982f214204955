// Geometry builders (quad, box, disc, capped cylinder), single-colour textures and
// materials, and the reach of a set of models around a point.
#pragma once
#include "Gr/Gr.h"

HGrGeoset GrBuildQuadGeoset(const f32 rect[4], u32 flipV, f32 z);
HGrModel GrBuildQuadModel(const f32 rect[4], u32 flipV, f32 z, HGrMaterial material);
HGrGeoset GrBuildBoxGeoset(const GrVec3* min, const GrVec3* max);
HGrModel GrBuildDiscModel(const GrVec3* centre, u32 segments, f32 radius, u32 uvMode, HGrMaterial material);
HGrGeoset GrBuildCylinderGeoset(const f32 centre[2], const f32 heights[2], f32 radius, u32 segments);
HGrModel GrBuildCylinderModel(const f32 centre[2], const f32 heights[2], f32 radius, u32 segments,
                              HGrMaterial material);

// Colours are ARGB 8888 in memory order: blue, green, red, alpha.
// One 4 x 4 compressed block of the colour: DXT1 when alpha is 0 or 255 (all 0xFF bytes for
// alpha 0), else DXT5; answers the format and writes 8 or 16 bytes.
u32 GrBuildColorBlock(const u8 colour[4], u8 block[16]);
HGrTexture GrBuildColorTexture(const u8 colour[4]);
HGrTexture GrBuildColorTextureEx(const u8 colour[4], u32 textureFlags);
HGrTextureCube GrBuildColorTextureCube(const u8 colour[4], u32 textureFlags);
HGrMaterial GrBuildColorMaterialDefault(const u8 colour[4]);
HGrMaterial GrBuildColorMaterial(const u8 colour[4], u32 materialFlags, u32 textureFlags);

// The radius of the vertical cylinder about the point that holds every part sphere of the
// models, and its vertical extent; parts with radius 0 are left out.
void GrBoundModelsRange(u32 count, const HGrModel* models, const f32 point[2], f32* outReach, f32 outZ[2]);
// The vertical extent of the models' part boxes {lowest z, highest z}: a figure's own height,
// where the part spheres of GrBoundModelsRange also count its width and depth.
void GrBoundModelsHeightRange(u32 count, const HGrModel* models, f32 outZ[2]);
