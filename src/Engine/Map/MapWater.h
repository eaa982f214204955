// The map's water surface: a disc of triangles at the current surface height, drawn at one of
// five levels (0 a plain texture up to 4 reflective water with fresnel, bump pattern and sun
// glitter), with a reflection render target that the map draws a mirrored view into and a
// gently moving surface. Its look comes from the environment every frame; the section only
// stores the reflection resolution and the names of 32 animation frames.
#pragma once
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

// The water part of the environment's settings, as the environment hands it over.
struct MapWaterRecord {
    float altitude, radius, amplitude, patternScale, rippleScale, patternDrift, baseScale, baseDrift, fresnel,
        shine, glitterSize;
    float wind[2];      // horizontal, normalised
    u8 absorption[4];   // blue, green, red, alpha
    u8 pattern[4];
};

enum : u32 {
    MAP_WATER_LEVELS = 5,
    MAP_WATER_NONE = 5,  // no level built
    MAP_WATER_FRAMES = 32,
};

enum : u32 {
    MAP_WATER_ABSORPTION,  // constant ids, in this order
    MAP_WATER_PATTERN,
    MAP_WATER_FRESNEL,
    MAP_WATER_RIPPLE,
    MAP_WATER_SHINE,
    MAP_WATER_CONSTANTS,
};

struct MapWater {
    u32 constants[MAP_WATER_CONSTANTS] = {};
    u32 available[MAP_WATER_LEVELS] = {1, 1, 1, 1, 1};
    u8 colour[4] = {192, 192, 192, 192};
    float radius = 28072.0f;
    HGrMaterial materials[MAP_WATER_FRAMES] = {};
    HGrModel model = nullptr;
    std::u16string frames[MAP_WATER_FRAMES];
    u32 frameCount = 0;
    std::u16string texture, bump;
    u32 highResolution = 0;
    float z = 0;
    u32 level = MAP_WATER_NONE;
    HGrTexture colourTexture = nullptr, fresnel = nullptr, frameTextures[MAP_WATER_FRAMES] = {},
               waterTexture = nullptr, bumpTexture = nullptr, target = nullptr, glitter = nullptr;
    u32 targetSize[2] = {};
    u32 visible = 1;
    u32 lastFrame = 0;
};

MapWater* MapWaterCreate();
// Section data (version word 1, a resolution byte) and its name list of 32 frame names; null
// when the list names fewer than 32 frames or an empty one.
MapWater* MapWaterImport(const u8* data, u32 bytes, const wchar* names);
void MapWaterDestroy(MapWater* water);
float MapWaterGetHeight(const MapWater* water);
void MapWaterSetTexture(MapWater* water, const wchar* name);
void MapWaterSetBumpTexture(MapWater* water, const wchar* name);
void MapWaterSetReflectionResolution(MapWater* water, u32 high);
void MapWaterUpdate(MapWater* water, const Vec3* camera, float elapsed, const Vec3* sun, const u8 sunColour[3],
                    const MapWaterRecord* record, u32* reflectionNeeded);
void MapWaterDraw(MapWater* water, Array<HGrModel>* list);
void MapWaterRenderReflection(MapWater* water, u32 count, const HGrModel* models);

// The level the record asks for: 4 with fresnel and shine, 3 with fresnel alone, else 2
// with ripples, else 1.
u32 MapWaterWantedLevel(const MapWaterRecord* record);
// The levels the device allows (a mask of bits 0..4) from its capability bits.
u32 MapWaterAllowedLevels(u32 caps);
// The reflection target's size for a back buffer of w x h (0 x 0 when either is 1 or less).
void MapWaterTargetSize(u32 w, u32 h, u32 high, u32 out[2]);
// Texel i of the fresnel ramp of the given width: floor(255 / (1 + i / width)^8).
u8 MapWaterFresnelTexel(u32 i, u32 width);
