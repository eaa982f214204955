// The environment: how the world looks at the camera's place. A map has one base environment
// and placed regions (circles or polygons) that override parts of it near them; every frame
// the regions around the camera are weighed and blended with the base into the current
// settings, which drive the fog, the lights, the sky and clouds, the water, the particle wind
// and post-processing. Missions copy settings between tagged regions (EnvFade) and switch to
// a night look for a fireworks show.
#pragma once
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Services/MsPartition.h"
#include "Gr/Gr.h"

struct MapWater;
struct TrnTerrain;
struct FwShow;

// Texture names in settings are interned: one process-wide table of reference-counted wide
// names matched case-insensitively. A name is its id in the table; 0 is no name.
typedef u32 EnvName;
EnvName EnvStringIntern(const wchar* name);  // null or empty gives 0; adds a reference
void EnvStringAddRef(EnvName name);          // 0 is ignored
void EnvStringRelease(EnvName name);         // 0 is ignored; an unknown id is a broken invariant
const wchar* EnvStringGet(EnvName name);     // the spelling of the first use; null for 0
u32 EnvStringCount();                        // live entries (for tests)

enum : u32 {
    ENV_OVERRIDE_CLOUDS = 0x1,
    ENV_OVERRIDE_POSTPROC = 0x2,
    ENV_OVERRIDE_FOG = 0x4,
    ENV_OVERRIDE_LIGHT = 0x8,
    ENV_OVERRIDE_EXTRA = 0x20,
    ENV_OVERRIDE_SKY = 0x40,
    ENV_OVERRIDE_WATER = 0x80,
    ENV_OVERRIDE_WIND = 0x100,
};

// 224 bytes, copied whole between records; colours of three bytes are blue, green, red with
// one byte of padding, those of four bytes blue, green, red, alpha.
struct EnvSettings {
    float centre[2];
    float innerSq, outerSq;  // squared radii
    u32 flags;
    // cloud layer
    float cloudOpacity, cloudBand, cloudAltitude, cloudTexScale, cloudDrift;
    EnvName cloudTexture;
    // post-processing
    float bloom, saturation, tintAmount;
    u8 tint[4];
    // fog
    u8 fogColour[4];
    float fogStart, fogEnd, fogHeight1, fogHeight2;
    // light
    u8 ambient[4];
    float ambientIntensity;
    u8 sun[4];
    float sunIntensity;
    float lightAngle;
    EnvName extraTexture;
    // sky
    float upperDomeScale, hazeOffset, hazeRange;
    EnvName skyLayer[3];
    float cloudScrollX, cloudScrollY;
    float sunSize;
    EnvName sunTexture;
    // water
    u32 waterKind, reflectionFlags;
    float waterAltitude, waveAmplitude, patternScale, rippleScale, patternDrift, baseScale, baseDrift, fresnel,
        shine, glitterSize;
    u8 absorption[4], pattern[4];
    EnvName waterTexture, bumpTexture;
    // wind
    float windAzimuth, windElevation, gust, windSpeed;
};
static_assert(sizeof(EnvSettings) == 224, "EnvSettings is 224 bytes");

// The defaults of an environment made without section data.
void EnvSettingsDefault(EnvSettings* s);
// Reference handling of the eight name fields.
void EnvSettingsAddRef(const EnvSettings* s);
void EnvSettingsRelease(EnvSettings* s);
// Copies every part from the cloud layer to the wind (not position, radii or flags), taking
// references for the source's names after releasing the destination's.
void EnvSettingsCopyLook(EnvSettings* dest, const EnvSettings* source);

struct EnvTag;

struct EnvRegion {
    PartitionLink link;  // first: the partition finds it at offset 0
    EnvSettings settings;
    i32 index = -1;  // in the region list; -1 the base
    EnvTag* tag = nullptr;
    std::vector<Vec2> polygon;  // empty: a circle
};

struct EnvTag {
    u32 tag;
    i32 region;  // -1 the base
    u32 hidden;
};

// A weight list entry of the sky and the cloud layer.
struct EnvWeight {
    i32 region;
    float weight;
};

// Adds a weight under an index (summing with an entry already present); keeps the two
// heaviest (a stable sort, largest first) renormalised to sum 1.
void EnvWeightAdd(std::vector<EnvWeight>* list, i32 region, float weight);
void EnvWeightKeepTwo(std::vector<EnvWeight>* list);

struct EnvInstance;

struct EnvCloudLayer {
    HGrTexture alpha[5] = {};
    float altitude[5] = {};
    u32 alphaCount = 0;
    i32 state = -2;
    float drift[2] = {};
    EnvInstance* env = nullptr;
    HGrGeoset disc = nullptr;
    HGrModel models[2] = {};
    HGrMaterial materials[2] = {};
    u32 alphaStage[2] = {};  // the model fades by a terrain alpha texture in its second stage
    std::vector<EnvWeight> weights;
    std::vector<EnvWeight> kept;  // the entries of the last rebuild
};

struct EnvSky {
    i32 state = -2;
    u32 built = 0;
    u32 shaderPath = 0;
    EnvInstance* env = nullptr;
    float radius = 33941.0f;
    HGrModel dome = nullptr;
    HGrModel upper = nullptr;  // the upper dome (programs only)
    HGrModel sunModel = nullptr;
    HGrTexture defaultTexture = nullptr;
    std::vector<std::pair<EnvName, HGrTexture>> cache;  // first layers, by name
    float scroll[2] = {0, 1.5707964f};
    std::vector<EnvWeight> weights;
    std::vector<EnvWeight> kept;
    u32 hasLayer3 = 0;
    u8 domeAlpha = 255;  // without shaders the dome's colour carries the blend
};

struct EnvLightSet {
    HGrLight fill = nullptr;
    HGrLightZone zone0 = nullptr;
    HGrLight sun = nullptr;
    Vec3 sunDirection = {};
    HGrLightZone zone1 = nullptr;
    HGrLight sun1 = nullptr;
};

struct EnvInstance {
    EnvCloudLayer clouds;
    FwShow* fireworks = nullptr;
    EnvLightSet lights;
    EnvSky sky;
    EnvSettings current;
    u32 waterVisible = 0;
    float appliedFogScale = 1.0f;
    Vec3 windDirection = {1, 0, 0};
    EnvRegion base;
    std::vector<EnvRegion*> regions;
    EnvSettings saved;  // the base while a show runs
    u32 hasSaved = 0;
    Partition partition;
    std::vector<EnvTag*> tags;
    float rect[4] = {};
    MapWater* water = nullptr;
    u32 initialised = 0;
};

// The frame record of EnvUpdate.
struct EnvFrame {
    float elapsed;
    Vec3 camera;
    Vec3 direction;
};

EnvInstance* EnvCreate(const float rect[4]);
// Section data with its name list (a packed list: NUL after every name, an empty name at the
// end); null when the data is invalid.
EnvInstance* EnvImport(const u8* data, u32 bytes, const wchar* names);
void EnvInit(EnvInstance* env, const float rect[4], TrnTerrain* terrain, MapWater* water);
void EnvDestroy(EnvInstance* env);
// The per-frame step; true when a water reflection pass is needed.
bool EnvUpdate(EnvInstance* env, MapWater* water, const EnvFrame* frame);
void EnvDraw(EnvInstance* env, const Vec3* camera, Array<HGrModel>* list);
void EnvFade(EnvInstance* env, u32 target, u32 source, float seconds);
void EnvSetFogScale(float scale);
float EnvGetFogScale();
// Weight 0..1 of a region at a point, or a negative value when the point lies outside.
float EnvRegionWeight(const Vec2& p, const EnvRegion* region);
EnvTag* EnvFindTag(EnvInstance* env, u32 tag);

// Accessors of the last applied settings.
float EnvGetWaterAltitude(const EnvInstance* env);
u32 EnvGetWaterKind(const EnvInstance* env);
u32 EnvGetFogColour(const EnvInstance* env);  // 0x00RRGGBB
float EnvGetWindStrength(const EnvInstance* env);
bool EnvGetReflections(const EnvInstance* env, u32* flags);
// {ambient colour (3 bytes), f32 ambient intensity, sun colour (3 bytes), f32 sun intensity,
// f32 light angle} as 20 bytes; kind 0 the current settings, 1 the base.
void EnvGetLightRecord(const EnvInstance* env, u32 kind, u8 out[20]);
Vec3 EnvGetSunDirection(const EnvInstance* env);
float EnvGetViewDistance(const EnvInstance* env);
void EnvSelectLights(EnvInstance* env, u32 set);

// Fireworks: four particle texture names, the sky texture name, the show's sound name and the
// palette value; ignored while a show runs.
void EnvStartFireworks(EnvInstance* env, const wchar* const textures[4], const wchar* sky, const wchar* sound,
                       u32 palette);
void EnvStopFireworks(EnvInstance* env);

// A one-level texture of the given format from tightly packed texels.
HGrTexture EnvTextureFromTexels(u32 format, const u32 size[2], const void* texels, u32 bytesPerTexel);

// Sky and cloud layer (EnvSky.cpp).
void EnvSkyInit(EnvInstance* env);
void EnvSkyDestroy(EnvSky* sky);
void EnvSkyUpdate(EnvSky* sky, float elapsed, EnvInstance* env, const EnvSettings* next);
void EnvSkyDraw(EnvSky* sky, const EnvSettings* settings, Array<HGrModel>* list);
void EnvSkyMarkDirty(EnvSky* sky);
void EnvSkyLoadTexture(EnvSky* sky, const wchar* name);
void EnvCloudLayerBuildAlpha(EnvInstance* env, TrnTerrain* terrain);
void EnvCloudLayerUpdate(EnvInstance* env, float elapsed, const Vec3* wind);
void EnvCloudLayerDraw(EnvInstance* env, const Vec3* camera, Array<HGrModel>* list);
void EnvCloudLayerDestroy(EnvCloudLayer* layer);
void EnvCloudLayerMarkDirty(EnvCloudLayer* layer);
// The settings of a weight list entry: the base for -1.
const EnvSettings* EnvEntrySettings(const EnvInstance* env, i32 region);
// The sky's shader-constant values of the last draw (for tests): haze scale and blend weights.
void EnvSkyGetConstants(const EnvSky* sky, float haze[4], float blend0[4], float blend1[4]);
