// The materials of the terrain's chunks. A chunk is drawn with one of three material
// families: the base material (its texture layers lit by its light texture), the shine
// material (the base material plus the environment's reflection, for chunks whose ground
// lies low enough) and the walkable-area overlay material (the texture layers unlit, with
// the overlay texture added). Each family is made, by preference, from vertex and pixel
// programs, from texture stages given record by record (mapped), or from fixed-function
// stages that the graphics core arranges into passes; a way that the device cannot prepare
// is not tried again.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/TrnTex.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"

namespace {

enum Family : u32 { BASE, SHINE, OVERLAY };

// ---- shader tokens ----

enum : u32 {
    R_TEMP = 0,
    R_INPUT = 1,
    R_CONST = 2,
    R_TEXTURE = 3,
    R_RASTOUT = 4,
    R_ATTROUT = 5,
    R_TEXCRDOUT = 6,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_LRP = 18,
    OP_TEX = 66,
    OP_END = 0xFFFF,
    VS_1_1 = 0xFFFE0101,
    PS_1_1 = 0xFFFF0101,
    // Generated code that the back end splices into a vertex program: each is followed by the
    // temporaries the program holds, the haze, world position and world normal also by the
    // register they write.
    MACRO_HAZE = 0xF000,
    MACRO_TEXCOORDS = 0xF001,
    MACRO_WORLD_POSITION = 0xF002,
    MACRO_WORLD_NORMAL = 0xF003,
    XXXX = 0x00,
    YYYY = 0x55,
    ZZZZ = 0xAA,
    WWWW = 0xFF,
    XYZW = 0xE4,
};

constexpr u32 D(u32 type, u32 reg, u32 mask = 0xF) { return 0x80000000u | type << 28 | mask << 16 | reg; }
constexpr u32 S(u32 type, u32 reg, u32 swizzle = XYZW) { return 0x80000000u | type << 28 | swizzle << 16 | reg; }
constexpr u32 N(u32 type, u32 reg, u32 swizzle = XYZW) { return S(type, reg, swizzle) | 1u << 24; }  // negated

// The constants the vertex programs name, in the order of their constant registers.
const char* const kConstantNames[15] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};
enum : u32 { C_WVP = 0, C_SHINY_HEIGHT = 7, C_SHINY_STEP = 8, C_ZHOT = 9, C_STRENGTH = 10, C_CAMERA = 11 };
enum : u32 { C_CONST0 = 13, C_NSCALE = 14 };

// clang-format off
#define POSITION                                                                                      \
    OP_DP4, D(R_RASTOUT, 0, 0x1), S(R_INPUT, 0), S(R_CONST, C_WVP), OP_DP4, D(R_RASTOUT, 0, 0x2),      \
        S(R_INPUT, 0), S(R_CONST, C_WVP + 1), OP_DP4, D(R_RASTOUT, 0, 0x4), S(R_INPUT, 0),             \
        S(R_CONST, C_WVP + 2), OP_DP4, D(R_RASTOUT, 0, 0x8), S(R_INPUT, 0), S(R_CONST, C_WVP + 3)

// Every pass but the reflection: the position, the texture coordinates of the material's
// stages (their sets and transforms), the haze.
const u32 kLayersVertex[] = {VS_1_1, POSITION, MACRO_TEXCOORDS, 0, MACRO_HAZE, 0, D(R_RASTOUT, 1, 0x1), OP_END};

// The reflection pass: the eye vector from the camera reflected about the world normal (its
// slope scaled by the normal scale) into the cube map's coordinates, and in the colour's
// alpha the strength of the shine, which fades out around the shine height: with
// t = altitude / (2 height) (the height constant holds -1 / (2 height), up is -z) and
// s = clamp((t - 0.472) x 17.857), the shine is strength x (1 - s^2 (3 - 2 s)).
const u32 kReflectionVertex[] = {
    VS_1_1, POSITION, MACRO_TEXCOORDS, 0, MACRO_WORLD_POSITION, 0xF, D(R_TEMP, 0), MACRO_WORLD_NORMAL, 0xF,
    D(R_TEMP, 1, 0x7),
    // n.xy *= normal scale; n = normalise(n)
    OP_MUL, D(R_TEMP, 1, 0x3), S(R_TEMP, 1), S(R_CONST, C_NSCALE, XXXX),  //
    OP_DP3, D(R_TEMP, 1, 0x8), S(R_TEMP, 1), S(R_TEMP, 1),                //
    OP_RSQ, D(R_TEMP, 1, 0x8), S(R_TEMP, 1, WWWW),                        //
    OP_MUL, D(R_TEMP, 1, 0x7), S(R_TEMP, 1), S(R_TEMP, 1, WWWW),
    // e = normalise(p - camera)
    OP_ADD, D(R_TEMP, 2, 0x7), S(R_TEMP, 0), N(R_CONST, C_CAMERA),  //
    OP_DP3, D(R_TEMP, 2, 0x8), S(R_TEMP, 2), S(R_TEMP, 2),          //
    OP_RSQ, D(R_TEMP, 2, 0x8), S(R_TEMP, 2, WWWW),                  //
    OP_MUL, D(R_TEMP, 2, 0x7), S(R_TEMP, 2), S(R_TEMP, 2, WWWW),
    // r = e - 2 (e . n) n
    OP_DP3, D(R_TEMP, 3, 0x1), S(R_TEMP, 2), S(R_TEMP, 1),                   //
    OP_ADD, D(R_TEMP, 3, 0x1), S(R_TEMP, 3, XXXX), S(R_TEMP, 3, XXXX),       //
    OP_MAD, D(R_TEXCRDOUT, 0, 0x7), N(R_TEMP, 3, XXXX), S(R_TEMP, 1), S(R_TEMP, 2),
    // the shine
    OP_MUL, D(R_TEMP, 3, 0x1), S(R_TEMP, 0, ZZZZ), S(R_CONST, C_SHINY_HEIGHT, XXXX),        //
    OP_ADD, D(R_TEMP, 3, 0x1), S(R_TEMP, 3, XXXX), S(R_CONST, C_SHINY_STEP, XXXX),          //
    OP_MUL, D(R_TEMP, 3, 0x1), S(R_TEMP, 3, XXXX), S(R_CONST, C_SHINY_STEP, YYYY),          //
    OP_MAX, D(R_TEMP, 3, 0x1), S(R_TEMP, 3, XXXX), S(R_CONST, C_ZHOT, XXXX),                //
    OP_MIN, D(R_TEMP, 3, 0x1), S(R_TEMP, 3, XXXX), S(R_CONST, C_ZHOT, ZZZZ),                //
    OP_MAD, D(R_TEMP, 3, 0x2), S(R_TEMP, 3, XXXX), S(R_CONST, C_SHINY_STEP, ZZZZ),          //
    S(R_CONST, C_SHINY_STEP, WWWW),                                                         //
    OP_MUL, D(R_TEMP, 3, 0x2), S(R_TEMP, 3, YYYY), S(R_TEMP, 3, XXXX),                      //
    OP_MUL, D(R_TEMP, 3, 0x2), S(R_TEMP, 3, YYYY), S(R_TEMP, 3, XXXX),                      //
    OP_ADD, D(R_TEMP, 3, 0x2), S(R_CONST, C_CONST0, XXXX), N(R_TEMP, 3, YYYY),              //
    OP_MUL, D(R_ATTROUT, 0, 0x8), S(R_TEMP, 3, YYYY), S(R_CONST, C_STRENGTH, XXXX),         //
    OP_MOV, D(R_ATTROUT, 0, 0x7), S(R_CONST, C_CONST0, XXXX),                               //
    MACRO_HAZE, 0xF, D(R_RASTOUT, 1, 0x1), OP_END};

// Near layers: the base texture, the two layers over it by their alpha, the light (the
// shadow colour by 255 - light).
const u32 kNearPixel[] = {PS_1_1,
                          OP_TEX, D(R_TEXTURE, 0), OP_TEX, D(R_TEXTURE, 1), OP_TEX, D(R_TEXTURE, 2), OP_TEX,
                          D(R_TEXTURE, 3),  //
                          OP_LRP, D(R_TEMP, 0), S(R_TEXTURE, 1, WWWW), S(R_TEXTURE, 1), S(R_TEXTURE, 0),
                          OP_LRP, D(R_TEMP, 0), S(R_TEXTURE, 2, WWWW), S(R_TEXTURE, 2), S(R_TEMP, 0),
                          OP_LRP, D(R_TEMP, 0), S(R_TEXTURE, 3, WWWW), S(R_TEXTURE, 3), S(R_TEMP, 0),
                          OP_END};
// Far: the blend texture under the light.
const u32 kFarPixel[] = {PS_1_1,
                         OP_TEX, D(R_TEXTURE, 0), OP_TEX, D(R_TEXTURE, 1),
                         OP_LRP, D(R_TEMP, 0), S(R_TEXTURE, 1, WWWW), S(R_TEXTURE, 1), S(R_TEXTURE, 0),
                         OP_END};
// The overlay added to the unlit layers.
const u32 kNearOverlayPixel[] = {PS_1_1,
                                 OP_TEX, D(R_TEXTURE, 0), OP_TEX, D(R_TEXTURE, 1), OP_TEX, D(R_TEXTURE, 2), OP_TEX,
                                 D(R_TEXTURE, 3),  //
                                 OP_LRP, D(R_TEMP, 0), S(R_TEXTURE, 1, WWWW), S(R_TEXTURE, 1), S(R_TEXTURE, 0),
                                 OP_LRP, D(R_TEMP, 0), S(R_TEXTURE, 2, WWWW), S(R_TEXTURE, 2), S(R_TEMP, 0),
                                 OP_ADD, D(R_TEMP, 0), S(R_TEMP, 0), S(R_TEXTURE, 3),
                                 OP_END};
const u32 kFarOverlayPixel[] = {PS_1_1, OP_TEX, D(R_TEXTURE, 0), OP_TEX, D(R_TEXTURE, 1),
                                OP_ADD, D(R_TEMP, 0), S(R_TEXTURE, 0), S(R_TEXTURE, 1), OP_END};
// The reflection: the cube map's colour, its strength in alpha masked by the shine
// texture's alpha.
const u32 kReflectionPixel[] = {PS_1_1,
                                OP_TEX, D(R_TEXTURE, 0), OP_TEX, D(R_TEXTURE, 1),
                                OP_MOV, D(R_TEMP, 0, 0x7), S(R_TEXTURE, 0),
                                OP_MUL, D(R_TEMP, 0, 0x8), S(R_INPUT, 0, WWWW), S(R_TEXTURE, 1, WWWW),
                                OP_END};
// clang-format on
#undef POSITION

enum : u32 {
    PROGRAM_LAYERS_VERTEX,
    PROGRAM_REFLECTION_VERTEX,
    PROGRAM_NEAR,
    PROGRAM_FAR,
    PROGRAM_NEAR_OVERLAY,
    PROGRAM_FAR_OVERLAY,
    PROGRAM_REFLECTION,
};

HGrMaterialProgram Program(TrnTex* t, u32 which) {
    static_assert((u32)PROGRAM_REFLECTION < (u32)TRN_PROGRAMS);
    if (t->programs[which]) return t->programs[which];
    struct Source {
        const u32* tokens;
        u32 bytes;
        bool vertex;
    };
    static const Source kSources[] = {{kLayersVertex, sizeof kLayersVertex, true},
                                      {kReflectionVertex, sizeof kReflectionVertex, true},
                                      {kNearPixel, sizeof kNearPixel, false},
                                      {kFarPixel, sizeof kFarPixel, false},
                                      {kNearOverlayPixel, sizeof kNearOverlayPixel, false},
                                      {kFarOverlayPixel, sizeof kFarOverlayPixel, false},
                                      {kReflectionPixel, sizeof kReflectionPixel, false}};
    const Source& s = kSources[which];
    const char* names[15];
    for (u32 i = 0; i < 15; i++) names[i] = kConstantNames[i];
    t->programs[which] = GrMaterialProgramCreate(s.vertex ? 1 : 0, s.bytes, s.tokens, s.vertex ? 15 : 0, names);
    return t->programs[which];
}

// ---- the textures of a material ----

struct Inputs {
    bool near;
    Family family;
    u32 flags;            // the material flags word
    HGrTexture layers;    // near: the atlas; far: the blend texture
    HGrTexture light;     // the light texture
    HGrTexture overlay;   // the overlay texture (or the clear stand-in)
    HGrTexture cube;      // the environment's cube map
    HGrTexture shine;  // the shine texture (or its stand-in)
};

// Transform slot of the overlay's stage: the chunk model's texture transform 0 takes the
// chunk's coordinates to the whole terrain's.
const i32 kOverlayTransform = 0;
const u32 kTransformed = 0x800;

// ---- programmed ----

HGrMaterial Programmed(TrnTerrain* terrain, const Inputs& in) {
    TrnTex& t = terrain->tex;
    HGrTexture textures[8];
    u32 stageFlags[8] = {}, perPass[2], kinds[2] = {0, 4};
    i32 data[8] = {}, transforms[8] = {};
    HGrMaterialProgram pixel[2], vertex[2];
    u32 n = 0;
    if (in.near) {
        for (u32 i = 0; i < 3; i++) textures[n] = in.layers, data[n++] = (i32)i;
        textures[n] = in.family == OVERLAY ? in.overlay : in.light, data[n] = 3;
        if (in.family == OVERLAY) stageFlags[n] = kTransformed, transforms[n] = kOverlayTransform;
        n++;
    } else {
        textures[n++] = in.layers;
        textures[n] = in.family == OVERLAY ? in.overlay : in.light;
        if (in.family == OVERLAY) stageFlags[n] = kTransformed, transforms[n] = kOverlayTransform;
        n++;
    }
    perPass[0] = n;
    vertex[0] = Program(&t, PROGRAM_LAYERS_VERTEX);
    pixel[0] = Program(&t, in.family == OVERLAY ? (in.near ? PROGRAM_NEAR_OVERLAY : PROGRAM_FAR_OVERLAY)
                                                : (in.near ? PROGRAM_NEAR : PROGRAM_FAR));
    u32 passes = 1;
    if (in.family == SHINE) {
        textures[n] = in.cube, data[n++] = -3;
        textures[n] = in.shine, data[n++] = in.near ? 3 : 0;
        perPass[1] = 2;
        vertex[1] = Program(&t, PROGRAM_REFLECTION_VERTEX);
        pixel[1] = Program(&t, PROGRAM_REFLECTION);
        passes = 2;
    }
    return GrMaterialCreateProgrammed(passes, pixel, vertex, perPass, textures, stageFlags, data, transforms, kinds,
                                      in.flags, 0);
}

// ---- mapped ----

// Combine words: the texture as the first argument of the colour and of the alpha, the
// texture factor (the chunk model's colour, whose alpha holds the shine) as the first or the
// second argument of the alpha.
enum : u32 { COLOUR_TEXTURE = 0x1, ALPHA_TEXTURE = 0x2, ALPHA_FACTOR = 0x8, SECOND_ALPHA_FACTOR = 0x200 };
enum : u32 {
    SELECT_FIRST = 0,
    ADD = 3,
    BLEND_TEXTURE_ALPHA = 7,
    MODULATE = 13,
    MODULATE_TWICE = 14,
    SELECT_SECOND = 16,
    OFF = 16
};
// Material flag 0x2000 (the higher details) halves the model's colour on its way to the
// device, the shine in its alpha included.
const u32 kHalvedColour = 0x2000;

HGrMaterial Mapped(const Inputs& in) {
    HGrTexture textures[8];
    u32 combine[8], first[8], second[8], stageFlags[8] = {}, perPass[2], kinds[2] = {0, 4};
    i32 data[8], transforms[8] = {};
    u32 n = 0;
    auto stage = [&](HGrTexture texture, u32 c, u32 a1, u32 a2, i32 set) {
        textures[n] = texture;
        combine[n] = c;
        first[n] = a1;
        second[n] = a2;
        data[n++] = set;
    };
    stage(in.layers, COLOUR_TEXTURE, SELECT_FIRST, OFF, 0);
    if (in.near) {
        stage(in.layers, COLOUR_TEXTURE, BLEND_TEXTURE_ALPHA, OFF, 1);
        stage(in.layers, COLOUR_TEXTURE, BLEND_TEXTURE_ALPHA, OFF, 2);
    }
    i32 own = in.near ? 3 : 0;
    if (in.family == OVERLAY) {
        stageFlags[n] = kTransformed;
        transforms[n] = kOverlayTransform;
        stage(in.overlay, COLOUR_TEXTURE, ADD, OFF, own);
    } else {
        stage(in.light, COLOUR_TEXTURE, BLEND_TEXTURE_ALPHA, OFF, own);
    }
    perPass[0] = n;
    u32 passes = 1;
    if (in.family == SHINE) {
        // Added by the shine: the cube map's colour, the shine times the shine texture's
        // alpha (a halved shine taken twice).
        if (in.flags & kHalvedColour)
            stage(in.cube, COLOUR_TEXTURE | ALPHA_TEXTURE | SECOND_ALPHA_FACTOR, SELECT_FIRST, MODULATE_TWICE, -3);
        else stage(in.cube, COLOUR_TEXTURE | ALPHA_FACTOR, SELECT_FIRST, SELECT_FIRST, -3);
        stage(in.shine, ALPHA_TEXTURE, SELECT_SECOND, MODULATE, own);
        perPass[1] = 2;
        passes = 2;
    }
    return GrMaterialCreateMapped(passes, kinds, perPass, n, combine, textures, first, second, stageFlags, data,
                                  transforms, in.flags, 0);
}

// ---- fixed-function ----

// Stage flags of a layer: its texture modulated by the texture factor (the chunk model's
// colour, white), with the texture's alpha as the pass's alpha; the graphics core makes one
// pass of each stage and blends it over the passes before it by the pass op. Material flag
// 0x2000 (the higher details) halves the model's colour: the stages then modulate twice.
// The alternate set (the maps of parameter version 3 on) samples the layers with
// anisotropic minification; both sets give the same colours.
const u32 kLayer = 0x2 | 0x8, kLayerDoubled = 0x4 | 0x8, kAnisotropic = 0x2000;
// The reflection's stage also takes the texture factor's alpha (the shine) as the pass's
// alpha.
const u32 kShineAlpha = 0x10;
// Ops of the stages after the first: how their pass goes over the passes before it.
enum : u32 { PASS_ADD = 3, PASS_ADD_BY_ALPHA = 4, PASS_BLEND_BY_ALPHA = 7 };

HGrMaterial FixedFunction(const TrnTex& t, const Inputs& in) {
    HGrTexture textures[8];
    u32 ops[8], stageFlags[8];
    i32 slots[8], transforms[8];
    u32 n = 0, own = (in.flags & kHalvedColour) ? kLayerDoubled : kLayer;
    u32 layer = own | (t.alternate ? kAnisotropic : 0);
    auto stage = [&](HGrTexture texture, u32 op, u32 f, i32 slot, i32 transform) {
        textures[n] = texture;
        ops[n] = op;
        stageFlags[n] = f;
        slots[n] = slot;
        transforms[n++] = transform;
    };
    stage(in.layers, 0, layer, 0, -1);
    if (in.near) {
        stage(in.layers, PASS_BLEND_BY_ALPHA, layer, 1, -1);
        stage(in.layers, PASS_BLEND_BY_ALPHA, layer, 2, -1);
    }
    i32 set = in.near ? 3 : 0;
    if (in.family == OVERLAY) stage(in.overlay, PASS_ADD, own | kTransformed, set, kOverlayTransform);
    else stage(in.light, PASS_BLEND_BY_ALPHA, own, set, -1);
    if (in.family == SHINE) stage(in.cube, PASS_ADD_BY_ALPHA, own | kShineAlpha, -3, -1);
    return GrMaterialCreate(n, textures, ops, stageFlags, slots, transforms, in.flags, 0);
}

// ---- choosing ----

bool SceneOpen() { return GrDevFromHandle(nullptr)->sceneOpen != 0; }

// A material of a path while the path may work: kept when the device prepares it (the path
// then works for good), dropped when it does not (the path is not tried again).
HGrMaterial Tried(TrnTex* t, u32 path, HGrMaterial material) {
    u32& state = t->programState[path];
    if (!material) {
        state = 0;
        return nullptr;
    }
    if ((state & 2) || SceneOpen()) return material;
    if (GrDevicePrepareMaterial(nullptr, material)) {
        state = 2;
        return material;
    }
    state = 0;
    HandleClose(material);
    return nullptr;
}

HGrTexture ShineTexture(TrnTex* t, bool near) {
    if (t->shine) return t->shine;
    HGrTexture& fallback = t->shineFallback[near ? 0 : 1];
    if (!fallback) {
        const u8 nearColour[4] = {255, 0, 0, 255}, farColour[4] = {255, 128, 128, 255};
        fallback = GrBuildColorTexture(near ? nearColour : farColour);
    }
    return fallback;
}

// The environment's cube map nearest to the chunk's corner at its lowest ground, when the
// terrain is the current map's.
HGrTexture CubeMap(const TrnTerrain* terrain, const TrnChunk* c) {
    MapInstance* map = MapGetCurrent();
    if (!map || map->terrain != terrain) return nullptr;
    const Vec3 at = {c->left, c->top, c->geo[0]};
    return MapGetCubeMapAt(&at);
}

}  // namespace

bool TrnChunkIsShine(const TrnTerrain* terrain, const TrnChunk* chunk) {
    const TrnTex& t = terrain->tex;
    return t.shineStrength != 0 && -chunk->geo[0] <= t.shineHeight;
}

HGrMaterial TrnChunkMaterial(TrnTerrain* terrain, const TrnChunk* chunk, bool near, HGrTexture layers,
                             HGrTexture light) {
    TrnTex& t = terrain->tex;
    Inputs in = {};
    in.near = near;
    in.flags = t.materialFlags;
    in.layers = layers;
    in.light = light;
    in.family = BASE;
    if (t.displayMode == 1) {
        in.family = OVERLAY;
        if (!t.black) {
            const u8 clear[4] = {0, 0, 0, 0};
            t.black = GrBuildColorTexture(clear);
        }
        in.overlay = t.overlay ? t.overlay : t.black;
    } else if (TrnChunkIsShine(terrain, chunk) && (in.cube = CubeMap(terrain, chunk))) {
        in.family = SHINE;
        in.shine = ShineTexture(&t, near);
    }
    u32 caps = GrDeviceHasDefault() ? GrDeviceGetSetting(nullptr, 19) : 0;
    bool programs = t.detail > 2 && (caps & 0x200) && (caps & 0x8000) && (caps & 0x800000);
    u32 programmed = in.family == SHINE ? TRN_PATH_PROGRAMMED_2 : TRN_PATH_PROGRAMMED;
    if (programs && t.programState[programmed])
        if (HGrMaterial m = Tried(&t, programmed, Programmed(terrain, in))) return m;
    if ((caps & 0x400000) && t.programState[TRN_PATH_MAPPED])
        if (HGrMaterial m = Tried(&t, TRN_PATH_MAPPED, Mapped(in))) return m;
    return FixedFunction(t, in);
}

void TrnTexMaterialsFree(TrnTex* tex) {
    for (HGrMaterialProgram& p : tex->programs) {
        if (p) HandleClose(p);
        p = nullptr;
    }
}
