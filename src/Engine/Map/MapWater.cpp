// The water surface: its level choice and textures, the disc mesh, the surface height and the
// reflection pass.
#include "Engine/Map/MapWater.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapProgram.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Os/OsEndian.h"
#include "Img/Img.h"

namespace {

const char kMapWaterFile[] = "MapWater";
const float kTwoPi = 6.2831855f;

// Process-wide: the surface keeps moving across maps.
float g_phase[3];
const float kPeriod[3] = {21.96f, 6.73f, 2.7f};
float g_offset0[2], g_offset2[2], g_framePhase;

// Which textures a level needs: reflection, colour, frames, bump, fresnel, glitter.
const u8 kNeeds[MAP_WATER_LEVELS][6] = {
    {0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 1},
};

void ReleaseModel(MapWater* w) {
    HandleCloseSafe(w->model);
    w->model = nullptr;
    for (HGrMaterial& m : w->materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    w->level = MAP_WATER_NONE;
}

void Release(HGrTexture* t) {
    HandleCloseSafe(*t);
    *t = nullptr;
}

void ReleaseTextures(MapWater* w, u32 keepLevel) {
    const u8* need = keepLevel < MAP_WATER_LEVELS ? kNeeds[keepLevel] : nullptr;
    if (!need || !need[0]) {
        Release(&w->target);
        w->targetSize[0] = w->targetSize[1] = 0;
    }
    if (!need || !need[1]) Release(&w->colourTexture);
    if (!need || !need[2])
        for (HGrTexture& t : w->frameTextures) Release(&t);
    if (!need || !need[3]) Release(&w->bumpTexture);
    if (!need || !need[4]) Release(&w->fresnel);
    if (!need || !need[5]) Release(&w->glitter);
    if (!need) Release(&w->waterTexture);
}

HGrTexture Solid(u8 b, u8 g, u8 r, u8 a) {
    const u8 c[4] = {b, g, r, a};
    return GrBuildColorTexture(c);
}

HGrTexture FresnelTexture() {
    const u32 size[2] = {256, 4};
    u32 pixels[256 * 4];
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 256; x++) pixels[y * 256 + x] = (u32)MapWaterFresnelTexel(x, 256) << 24 | 0xFFFFFF;
    return EnvTextureFromTexels(IMG_FORMAT_ARGB_8888, size, pixels, 4);
}

HGrTexture GlitterTexture() {
    static u32 pixels[256 * 256];
    for (u32 y = 0; y < 256; y++)
        for (u32 x = 0; x < 256; x++) {
            float dx = (x + 0.5f) / 256 - 0.5f, dy = (y + 0.5f) / 256 - 0.5f;
            float r = sqrtf(dx * dx + dy * dy);
            float v = 1 - 1.6666666f * r;
            v = v < 0 ? 0 : powf(v, 8) * 255;
            u32 g = (u32)(v > 255 ? 255 : v);
            pixels[y * 256 + x] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    const u32 size[2] = {256, 256};
    return EnvTextureFromTexels(IMG_FORMAT_ARGB_8888, size, pixels, 4);
}

// The ripple: signed u and v, every level of the chain worked out at its own size with its
// own strength (0.75 of the level above; the sums stay within -112 .. 112).
HGrTexture BumpPattern() {
    const u32 size[2] = {256, 256};
    const u32 levels = 9;
    void* chain = GrImageAllocate(IMG_FORMAT_VU_88, size, levels, nullptr);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(chain, table);
    float k = 1;
    for (u32 l = 0; l < levels; l++, k *= 0.75f) {
        const u32 n = 256 >> l;
        i8* texels = (i8*)table[l];
        for (u32 y = 0; y < n; y++)
            for (u32 x = 0; x < n; x++) {
                float b = (float)y / (float)n - 0.5f, c = (float)x / (float)n - 0.5f;
                float a1 = (0.85f * c - b) * 150, a2 = (0.85f * b - c) * 80, a3 = (c + b) * 140, a4 = (c + b) * 55;
                texels[2 * (y * n + x)] = (i8)roundf(k * (24 * cosf(a3) + 32 * cosf(a2) + 24 * cosf(a1) + 32 * cosf(a4)));
                texels[2 * (y * n + x) + 1] =
                    (i8)roundf(k * (24 * sinf(a3) + 32 * sinf(a2) + 24 * sinf(a1) + 32 * sinf(a4)));
            }
    }
    HGrTexture t = GrTextureCreate(chain, IMG_FORMAT_VU_88, size, levels, 0);
    GrImageFree(chain);
    return t;
}

HGrTexture Load(const std::u16string& name, u8 grey) {
    HGrTexture t = name.empty() ? nullptr : GrTextureLoad((const wchar*)name.c_str(), 0);
    return t ? t : Solid(grey, grey, grey, 255);
}

// The surface is seen from above and, by a camera under it, from below: both faces (0x80).
// The stage's coordinates go through the model's texture transform of that stage's slot:
// 0 the base texture, 2 the pattern (the animation frames).
HGrMaterial Material(HGrTexture texture, i32 slot) {
    const u32 op = 0, transformed = 0x800;
    const i32 textureSlot = 0;
    return GrMaterialCreate(1, &texture, &op, &transformed, &textureSlot, &slot, 0x80, 0);
}

// The model's texture transforms: 0 the base texture, 1 the reflection's projection, 2 the
// pattern (bump or animation frames), 3 the glitter.
enum : i32 { SLOT_BASE = 0, SLOT_REFLECTION = 1, SLOT_PATTERN = 2, SLOT_GLITTER = 3 };

// A fixed-function stage: its texture, its colour op on the texture (first argument) and
// what the stages before made, and its coordinates (texture set 0, or the camera-space
// position projected) through the model's texture transform of the slot.
struct Stage {
    HGrTexture texture;
    u32 op;
    i32 transform;
    bool projected;
};

// Colour ops of the graphics core's stages.
enum : u32 { STAGE_SELECT = 0, STAGE_ADD = 3, STAGE_BLEND_TEXTURE_ALPHA = 7, STAGE_MODULATE_TWICE = 14, STAGE_BUMP = 23 };

// One pass of the stages, the texture as each stage's first colour argument, the alpha off.
HGrMaterial Stages(u32 n, const Stage* st) {
    HGrTexture t[6];
    u32 combine[6], first[6], second[6], flags[6];
    i32 sets[6], transforms[6];
    for (u32 i = 0; i < n; i++) {
        t[i] = st[i].texture;
        combine[i] = 0x1;
        first[i] = st[i].op;
        second[i] = 16;
        flags[i] = 0x800 | (st[i].projected ? 0x1000u : 0u);
        sets[i] = st[i].projected ? -1 : 0;
        transforms[i] = st[i].transform;
    }
    const u32 kinds[1] = {0}, perPass[1] = {n};
    return GrMaterialCreateMapped(1, kinds, perPass, n, combine, t, first, second, flags, sets, transforms, 0x80, 0);
}

// Level 1: the reflection, the absorption colour over it by its alpha, the water texture
// added and the animation frame over all (grey 128 leaves it as it is).
HGrMaterial LevelOne(MapWater* w, HGrTexture frame) {
    const Stage st[4] = {{w->target, STAGE_SELECT, SLOT_REFLECTION, true},
                         {w->colourTexture, STAGE_BLEND_TEXTURE_ALPHA, SLOT_BASE, false},
                         {w->waterTexture, STAGE_ADD, SLOT_BASE, false},
                         {frame, STAGE_MODULATE_TWICE, SLOT_PATTERN, false}};
    return Stages(4, st);
}

// Level 2: the bump pattern offsets the reflection's coordinates by the bump matrix; the
// absorption colour over it as on level 1; the bump pattern again offsets the water
// texture's coordinates, added over all.
HGrMaterial LevelTwo(MapWater* w) {
    const Stage st[5] = {{w->bumpTexture, STAGE_BUMP, SLOT_PATTERN, false},
                         {w->target, STAGE_SELECT, SLOT_REFLECTION, true},
                         {w->colourTexture, STAGE_BLEND_TEXTURE_ALPHA, SLOT_BASE, false},
                         {w->bumpTexture, STAGE_BUMP, SLOT_PATTERN, false},
                         {w->waterTexture, STAGE_ADD, SLOT_BASE, false}};
    return Stages(5, st);
}

// Levels 3 and 4. The water's pass (level 3's only pass, level 4's first) over bump,
// reflection, fresnel ramp and water texture. Coordinates: t0 the pattern, t1 the
// reflection's projection, t2 the base, t3 the world position (for the fresnel ramp). The
// ripple (the signed bump pattern) moves the reflection's lookup by "waterRipple" (x, y; its z
// the camera's height); the ramp, read at "waterFresnel" x (1 - |cos| of the view angle),
// weighs the water's own colour ("waterAbsorption" plus the water texture) against the
// reflection; the pattern colour covers that by its alpha. The result is premultiplied: its
// alpha is the absorption's alpha over the part the pattern leaves, plus the pattern's.
//
// Level 4's second pass over bump, glitter and fresnel ramp adds the sun's glitter
// ("waterShineColor") where the ramp reflects. Added after the water's pass has been hazed
// (the added pass's haze is black), it brightens the hazed water by the hazed glitter: one
// pass would clamp the water and the glitter together before the haze and lose the water's
// own colour under a bright glitter.

// The ramp's coordinate into r4 (x; y 0.5) and its sample into r4, from the world position in
// texture coordinates `world`, "waterFresnel" in c`fresnel` and the camera's height in
// c`ripple`.z; r5 is overwritten.
void FresnelLookup(MapProgram::Asm& a, u32 world, u32 fresnel, u32 ripple, u32 sampler) {
    using namespace MapProgram;
    // the way from the eye: the world position less the camera's height (the map draws the
    // water under a view moved to the horizontal origin)
    a.Op(OP_MOV, {R(4, 0x7), S(R_TEXTURE, world)});
    a.Op(OP_ADD, {R(4, 0x4), S(R_TEXTURE, world, ZZZZ), c(ripple, ZZZZ) | NEGATE});
    a.Op(OP_DP3, {R(5, 0x1), r(4), r(4)});
    a.Op(OP_RSQ, {R(5, 0x1), r(5, XXXX)});
    a.Op(OP_MUL, {R(4, 0x1), r(5, XXXX), r(4, ZZZZ)});
    a.Op(OP_ABS, {R(4, 0x1), r(4, XXXX)});
    a.Op(OP_ADD, {R(4, 0x1), c(10, WWWW), r(4, XXXX) | NEGATE});
    a.Op(OP_MUL, {R(4, 0x1), r(4, XXXX), c(fresnel, XXXX)});
    a.Op(OP_MOV, {R(4, 0x2), c(10, ZZZZ)});
    a.Tex(4, r(4), sampler);
}

// Coordinate sources of the device's vertex program: texture set 0 through a 2-D transform,
// the camera-space position through a full one with four components out, and the unit vector
// to the eye in world space.
const u32 kSet0 = 0x8000, kProjected = 12 | 2 << 4 | 1 << 8 | 1 << 16, kWorld = 12 | 3 << 4 | 1 << 9;

// Material textures: 0 bump, 1 reflection, 2 fresnel ramp, 3 water texture, 4 glitter.
MapProgram::Pass WaterPass() {
    using namespace MapProgram;
    const u32 sBump = 0, sRefl = 1, sFresnel = 2, sWater = 3;
    Asm a(PS_2_0);
    for (u32 i = 0; i < 4; i++) a.Op(OP_DCL, {0x80000000u, D(R_TEXTURE, i)});
    for (u32 i = 0; i < 4; i++) a.Op(OP_DCL, {0x90000000u, D(R_SAMPLER, i)});
    a.Def(10, 2, -1, 0.5f, 1);
    const u32 T0 = S(R_TEXTURE, 0), T2 = S(R_TEXTURE, 2);
    a.Tex(0, T0, sBump);  // the ripple, signed: -1 .. 1
    a.Op(OP_RCP, {R(1, 0x8), S(R_TEXTURE, 1, WWWW)});
    a.Op(OP_MUL, {R(1, 0x3), S(R_TEXTURE, 1), r(1, WWWW)});
    a.Op(OP_MAD, {R(1, 0x3), r(0), c(3), r(1)});
    a.Tex(2, r(1), sRefl);
    a.Tex(3, T2, sWater);
    FresnelLookup(a, 3, 2, 3, sFresnel);
    a.Op(OP_ADD, {R(5, 0x7), c(0), r(3)});                      // the water's own colour
    a.Op(OP_LRP, {R(6, 0x7), r(4, WWWW), r(5), r(2)});          // against the reflection
    a.Op(OP_ADD, {R(7, 0x8), c(10, WWWW), c(1, WWWW) | NEGATE});
    a.Op(OP_MUL, {R(7, 0x8), r(7, WWWW), c(0, WWWW)});          // what the absorption shows
    a.Op(OP_MUL, {R(8, 0x7), c(1), c(1, WWWW)});
    a.Op(OP_MAD, {R(8, 0x7), r(6), r(7, WWWW), r(8)});
    a.Op(OP_ADD, {R(8, 0x8), r(7, WWWW), c(1, WWWW)});
    a.Op(OP_MOV, {D(R_COLOROUT, 0) | SATURATE, r(8)});
    a.End();
    Pass p;
    p.samplers = 4;
    p.wrapMask = 1u << sBump | 1u << sWater;
    p.pixel = a.t;
    p.pixelNames = {"waterAbsorption", "waterPattern", "waterFresnel", "waterRipple"};
    p.coordSources = {kSet0, kProjected, kSet0, kWorld};
    p.transformSelectors = {SLOT_PATTERN, SLOT_REFLECTION, SLOT_BASE, 0xFFFFFFFFu};
    // premultiplied over the frame: source one (2), destination inverse source alpha (6)
    p.renderStates = {1u << 19 | 1u << 20 | 1u << 27, 0, 2, 6, 1};
    p.passFlags = 0x800;
    return p;
}

// Level 4's glitter pass: samplers bump, glitter, fresnel ramp; coordinates t0 the pattern,
// t1 the world position, t2 the glitter's projection; constants c0 "waterFresnel", c1
// "waterRipple", c2 "waterShineColor".
MapProgram::Pass GlitterPass() {
    using namespace MapProgram;
    const u32 sBump = 0, sGlitter = 1, sFresnel = 2;
    Asm a(PS_2_0);
    for (u32 i = 0; i < 3; i++) a.Op(OP_DCL, {0x80000000u, D(R_TEXTURE, i)});
    for (u32 i = 0; i < 3; i++) a.Op(OP_DCL, {0x90000000u, D(R_SAMPLER, i)});
    a.Def(10, 2, -1, 0.5f, 1);
    a.Tex(0, S(R_TEXTURE, 0), sBump);
    FresnelLookup(a, 1, 0, 1, sFresnel);
    a.Op(OP_RCP, {R(9, 0x8), S(R_TEXTURE, 2, WWWW)});
    a.Op(OP_MUL, {R(9, 0x3), S(R_TEXTURE, 2), r(9, WWWW)});
    a.Op(OP_MAD, {R(9, 0x3), r(0), c(1), r(9)});
    a.Tex(9, r(9), sGlitter);
    a.Op(OP_ADD, {R(10, 0x1), c(10, WWWW), r(4, WWWW) | NEGATE});
    a.Op(OP_MUL, {R(10, 0x1), r(10, XXXX), r(9, XXXX)});
    a.Op(OP_MUL, {R(8, 0x7), c(2), r(10, XXXX)});
    a.Op(OP_MOV, {R(8, 0x8), c(10, ZZZZ) | NEGATE});
    a.Op(OP_ADD, {R(8, 0x8), r(8, WWWW), c(10, ZZZZ)});  // alpha 0: the frame's alpha stays
    a.Op(OP_MOV, {D(R_COLOROUT, 0) | SATURATE, r(8)});
    a.End();
    Pass p;
    p.samplers = 3;
    p.textures = {0, 4, 2};
    p.wrapMask = 1u << sBump;
    p.pixel = a.t;
    p.pixelNames = {"waterFresnel", "waterRipple", "waterShineColor"};
    p.coordSources = {kSet0, kWorld, kProjected};
    p.transformSelectors = {SLOT_PATTERN, 0xFFFFFFFFu, SLOT_GLITTER};
    // added: source one (2), destination one (2)
    p.renderStates = {1u << 19 | 1u << 20 | 1u << 27, 0, 2, 2, 1};
    // drawn where the water's pass drew, without writing depth, hazed to black
    p.passFlags = 0x800 | 0x10 | 0x40 | 0x80;
    return p;
}

HGrMaterial Programmed(MapWater* w, u32 level) {
    std::vector<MapProgram::Pass> passes = {WaterPass()};
    if (level == 4) passes.push_back(GlitterPass());
    std::vector<u8> data = MapProgram::MaterialData(passes);
    const HGrTexture t[5] = {w->bumpTexture, w->target, w->fresnel, w->waterTexture, w->glitter};
    // the transforms the selectors name: 0 .. 2, and 3 (the glitter) at level 4
    const u32 transforms[4] = {0, 1, 2, 3};
    return GrMaterialCreateFromData(data.data(), (u32)data.size(), level == 4 ? 5 : 4, t, level == 4 ? 4 : 3,
                                    transforms, 0x80);
}

// A stage's texture transform: coordinates scaled by s, then offset.
void StageTransform(HGrModel model, u32 stage, float s, float ox, float oy) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 scale = {s, s, 1}, offset = {ox, oy, 0};
    GrTransScaleTranslate(GR_STACK_TEXTURE, &scale, &offset);
    GrModelSetTexTransform(model, stage);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

// A stage's texture transform from its three rows.
void StageRows(HGrModel model, u32 stage, const float rows[3][4]) {
    GrMatrix m;
    memcpy(m.m, rows, sizeof m.m);
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransLoadRaw(GR_STACK_TEXTURE, &m);
    GrModelSetTexTransform(model, stage);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

// The projection's rows taking a camera-space point to (u w, v w, w), the screen position
// (u, v) in texture coordinates (v down) times the clip w.
void ScreenRows(float rows[3][4]) {
    GrVec4 e[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    GrTransProjectVec4(4, e);
    for (u32 j = 0; j < 4; j++) {
        rows[0][j] = 0.5f * e[j].x + 0.5f * e[j].w;
        rows[1][j] = -0.5f * e[j].y + 0.5f * e[j].w;
        rows[2][j] = e[j].w;
    }
}

bool TryLevel(MapWater* w, u32 level) {
    HGrMaterial m = nullptr;
    if (level > 0 && !w->target) return false;  // no reflection on this back buffer
    switch (level) {
        case 0: m = Material(w->waterTexture, SLOT_BASE); break;
        case 1: m = LevelOne(w, w->frameTextures[0]); break;
        case 2: m = LevelTwo(w); break;
        default: m = Programmed(w, level); break;
    }
    if (level > 0 && (!m || !GrDevicePrepareMaterial(nullptr, m))) {
        HandleCloseSafe(m);
        w->available[level] = 0;
        return false;
    }
    w->materials[0] = m;
    if (level == 1)
        for (u32 i = 1; i < MAP_WATER_FRAMES; i++) w->materials[i] = LevelOne(w, w->frameTextures[i]);
    return true;
}

void BuildMesh(MapWater* w) {
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    };
    static V vertices[1 + 16 * 24];
    static u16 indices[15 * 23 * 6];
    vertices[0] = V{0, 0, 0, 0, 0, -1, 0, 0};
    for (u32 i = 0; i < 16; i++)
        for (u32 j = 0; j < 24; j++) {
            float r = (i / 15.0f) * (i / 15.0f) * w->radius, a = kTwoPi * (j % 23) / 23;
            float x = cosf(a) * r, y = sinf(a) * r;
            vertices[1 + i * 24 + j] = V{x, y, 0, 0, 0, -1, x, y};
        }
    u32 n = 0;
    for (u32 i = 0; i < 15; i++)
        for (u32 j = 0; j < 23; j++) {
            u16 a = (u16)(1 + i * 24 + j), b = (u16)(a + 1), c = (u16)(a + 24), d = (u16)(c + 1);
            const u16 q[6] = {a, c, b, b, c, d};
            memcpy(indices + n, q, sizeof q);
            n += 6;
        }
    HGrGeoset geo = GrGeosetCreate(1 + 16 * 24, 0x105, vertices, n, indices, 0);
    w->model = GrModelCreate(1, &geo, &w->materials[0], nullptr, nullptr);
    HandleClose(geo);
    GrModelSetLayer(w->model, 7);
}

bool MakeTarget(MapWater* w) {
    u32 size[2];
    u32 bw = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH), bh = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    if (w->highResolution && GrDeviceGetSetting(nullptr, 25) < 0x4000000u) w->highResolution = 0;
    MapWaterTargetSize(bw, bh, w->highResolution, size);
    if (w->target && size[0] == w->targetSize[0] && size[1] == w->targetSize[1]) return false;
    Release(&w->target);
    w->targetSize[0] = size[0];
    w->targetSize[1] = size[1];
    if (size[0] >= 4 && size[1] >= 4) w->target = GrTextureCreateTarget(size, 1);
    return true;
}

void Build(MapWater* w, u32 wanted, const MapWaterRecord* rec) {
    u32 allowed = MapWaterAllowedLevels(GrDeviceGetSetting(nullptr, 19));
    for (u32 l = 1; l < MAP_WATER_LEVELS; l++)
        if (!(allowed & 1u << l)) w->available[l] = 0;
    memcpy(w->colour, rec->absorption, 4);
    u8 alpha = w->colour[3] < 1 ? 1 : w->colour[3] > 254 ? 254 : w->colour[3];
    if (!w->colourTexture) w->colourTexture = Solid(w->colour[0], w->colour[1], w->colour[2], alpha);
    if (!w->fresnel) w->fresnel = FresnelTexture();
    if (!w->frameTextures[0])
        for (u32 i = 0; i < MAP_WATER_FRAMES; i++)
            w->frameTextures[i] = Load(i < w->frameCount ? w->frames[i] : std::u16string(), 128);
    if (!w->waterTexture) w->waterTexture = Load(w->texture, 0);
    if (!w->bumpTexture) w->bumpTexture = w->bump.empty() ? BumpPattern() : Load(w->bump, 128);
    MakeTarget(w);
    // Without a target (a device that cannot draw into textures, or a back buffer too small)
    // no level with a reflection can be drawn.
    if (!w->target)
        for (u32 l = 1; l < MAP_WATER_LEVELS; l++) w->available[l] = 0;
    if (!w->glitter) w->glitter = GlitterTexture();
    u32 level = wanted;
    while (level > 0 && (!w->available[level] || !TryLevel(w, level))) level--;
    if (level == 0) TryLevel(w, 0);
    w->level = level;
    ReleaseTextures(w, level);
    BuildMesh(w);
}

}  // namespace

u32 MapWaterWantedLevel(const MapWaterRecord* r) {
    if (r->fresnel > 0) return r->shine != 0 ? 4 : 3;
    return r->rippleScale > 0 ? 2 : 1;
}

u32 MapWaterAllowedLevels(u32 caps) {
    u32 mask = 1;
    if (caps & 0x80000) {
        mask |= 0x6;
        if ((caps & 0x8000) && (caps & 0x800000)) mask |= 0x18;
    }
    return mask;
}

void MapWaterTargetSize(u32 w, u32 h, u32 high, u32 out[2]) {
    out[0] = out[1] = 0;
    if (w <= 1 || h <= 1) return;
    u32 lw = 31 - (u32)__builtin_clz(w), lh = 31 - (u32)__builtin_clz(h);
    u32 x, y;
    if (high) {
        x = 1u << lw;
        y = 1u << lh;
        x = x < 1024 ? x : 1024;
        y = y < 512 ? y : 512;
    } else {
        x = 1u << (lw - 1);
        y = 1u << (lh - 1);
        x = x < 512 ? x : 512;
        y = y < 256 ? y : 256;
    }
    if (y > x) y = x;
    if (x > 8 * y) x = 8 * y;
    out[0] = x;
    out[1] = y;
}

u8 MapWaterFresnelTexel(u32 i, u32 width) {
    double k = 1 + (double)i / width;
    return (u8)floor(255 / pow(k, 8));
}

namespace {

MapWater* NewWater() {
    MapWater* w = new MapWater;
    const char* names[MAP_WATER_CONSTANTS] = {"waterAbsorption", "waterPattern", "waterFresnel", "waterRipple",
                                               "waterShineColor"};
    for (u32 i = 0; i < MAP_WATER_CONSTANTS; i++) w->constants[i] = GrMatConstGet(names[i]);
    return w;
}

}  // namespace

MapWater* MapWaterCreate() { return NewWater(); }

MapWater* MapWaterImport(const u8* data, u32 bytes, const wchar* names) {
    MapWater* w = NewWater();
    w->highResolution = !bytes ? 1 : (bytes >= 5 && data && OsLoadLe32(data) == 1 && data[4]) ? 1 : 0;
    u32 n = 0;
    for (const wchar* p = names; p && *p && n < MAP_WATER_FRAMES; p += StrLenW(p) + 1)
        w->frames[n++] = std::u16string((const char16_t*)p);
    // The frame names come with the download: a list that does not name 32 is refused.
    if (names && *names && n < MAP_WATER_FRAMES) {
        LogPrintf(2, "Water section names %u of %u animation frames", n, (u32)MAP_WATER_FRAMES);
        delete w;
        return nullptr;
    }
    w->frameCount = n;
    return w;
}

void MapWaterDestroy(MapWater* w) {
    if (!w) return;
    ReleaseModel(w);
    ReleaseTextures(w, MAP_WATER_NONE);
    delete w;
}

float MapWaterGetHeight(const MapWater* w) { return w->z; }

void MapWaterSetTexture(MapWater* w, const wchar* name) {
    w->texture = name ? std::u16string((const char16_t*)name) : std::u16string();
    ReleaseModel(w);
    ReleaseTextures(w, MAP_WATER_NONE);
}

void MapWaterSetBumpTexture(MapWater* w, const wchar* name) {
    w->bump = name ? std::u16string((const char16_t*)name) : std::u16string();
    ReleaseModel(w);
    ReleaseTextures(w, MAP_WATER_NONE);
}

void MapWaterSetReflectionResolution(MapWater* w, u32 high) {
    high = high ? 1 : 0;
    if (high == w->highResolution) return;
    w->highResolution = high;
    ReleaseModel(w);
    ReleaseTextures(w, MAP_WATER_NONE);
}

void MapWaterUpdate(MapWater* w, const Vec3* camera, float t, const Vec3* sunDirection, const u8* sunColour,
                    const MapWaterRecord* rec, u32* needed) {
    float S = 0;
    const float k[3] = {0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 3; i++) {
        g_phase[i] += t * kTwoPi / kPeriod[i];
        g_phase[i] = fmodf(g_phase[i], kTwoPi);
        S += k[i] * sinf(g_phase[i]);
    }
    w->z = 2 * S * rec->amplitude - rec->altitude;
    u32 wanted = MapWaterWantedLevel(rec);
    bool wantedUsable = wanted != w->level && w->available[wanted];
    if (wantedUsable || rec->radius != w->radius) {
        ReleaseModel(w);
        ReleaseTextures(w, MAP_WATER_NONE);
        w->radius = rec->radius;
    }
    if (GrDeviceHasDefault()) {
        if (w->model) {
            if (kNeeds[w->level][0] && MakeTarget(w)) {
                // a new target: the level's materials are made again around it
                u32 level = w->level;
                for (HGrMaterial& m : w->materials) {
                    HandleCloseSafe(m);
                    m = nullptr;
                }
                while (level > 0 && (!w->available[level] || !TryLevel(w, level))) level--;
                if (level == 0) TryLevel(w, 0);
                w->level = level;
                GrModelSetMaterial(w->model, w->materials[0]);
                w->lastFrame = 0;
            }
        } else {
            Build(w, wanted, rec);
        }
        if (memcmp(w->colour, rec->absorption, 4) && w->colourTexture) {
            memcpy(w->colour, rec->absorption, 4);
        }
    }
    u32 level = w->level == MAP_WATER_NONE ? wanted : w->level;
    w->visible = rec->absorption[3] || rec->pattern[3];
    *needed = kNeeds[level][0] && rec->absorption[3] != 0 && rec->pattern[3] != 255 && w->visible;
    if (!w->visible || !w->model) return;
    const u32 colour = (u32)rec->pattern[3] << 24 | (u32)rec->pattern[2] << 16 | (u32)rec->pattern[1] << 8 |
                       rec->pattern[0];
    GrModelSetColor(w->model, &colour);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const Vec3 at = {0, 0, w->z};
    GrTransTranslate(GR_STACK_WORLD, &at);
    GrModelSetTransform(w->model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    float kb = t * rec->baseDrift * 0.01f;
    g_offset0[0] += rec->wind[0] * kb;
    g_offset0[1] += rec->wind[1] * kb;
    float kp = t * rec->patternDrift * 0.02f;
    g_offset2[0] -= rec->wind[0] * kp;
    g_offset2[1] -= rec->wind[1] * kp;
    // Stage 0, the base texture: scaled by base scale x 0.00025, then offset by the drift.
    StageTransform(w->model, 0, rec->baseScale * 0.00025f, g_offset0[0], g_offset0[1]);
    // Stage 2, the pattern: on level 1 a plain scale, above it the drift then the scale.
    if (w->level == 1) {
        StageTransform(w->model, 2, rec->patternScale * 0.001f, 0, 0);
    } else if (w->level >= 2) {
        float ks = rec->patternScale * 0.0005f;
        StageTransform(w->model, 2, ks, g_offset2[0] * ks, g_offset2[1] * ks);
    }
    if (w->level >= 1) {
        // Stage 1: the reflection target over the screen, seen from the current camera.
        float rows[3][4];
        ScreenRows(rows);
        StageRows(w->model, SLOT_REFLECTION, rows);
    }
    if (w->level >= 2) {
        // the bump matrix: a uniform scale, which may be 0
        const f32 b = rec->rippleScale * 0.04f;
        GrMatrix bump = {{{b, 0, 0, 0}, {0, b, 0, 0}, {0, 0, b, 0}}, GR_MATRIX_SCALE};
        GrTransPush(GR_STACK_BUMP);
        GrTransLoadRaw(GR_STACK_BUMP, &bump);
        if (w->level == 2) {
            GrModelSetBumpTransform(w->model, 2);
        } else {
            GrModelSetBumpTransform(w->model, 1);
            GrModelSetBumpTransform(w->model, 0);
            if (w->level == 4) GrModelSetBumpTransform(w->model, 3);
        }
        GrTransPop(GR_STACK_BUMP, 1);
    }
    if (w->level == 4) {
        // Stage 3: the glitter around the sun mirrored in the surface, where it meets the
        // screen.
        const Vec3* sun = sunDirection;
        const f32 R = w->radius;
        GrVec3 p = {camera->x - R * sun->x, camera->y - R * sun->y, 2 * w->z - (camera->z - R * sun->z)};
        GrTransTransformPoints(GR_STACK_CAMERA, 0, 1, &p);
        float rows[3][4];
        ScreenRows(rows);
        const f32 point[4] = {p.x, p.y, p.z, 1};
        f32 q[3] = {};
        for (u32 i = 0; i < 3; i++)
            for (u32 j = 0; j < 4; j++) q[i] += rows[i][j] * point[j];
        // behind the camera: far off the screen
        f32 su = q[2] > 1e-6f ? q[0] / q[2] : 1e6f, sv = q[2] > 1e-6f ? q[1] / q[2] : 1e6f;
        f32 scale = rec->glitterSize > 0 ? 1 / (2 * rec->glitterSize) : 1e6f;
        float g[3][4];
        for (u32 j = 0; j < 4; j++) {
            g[0][j] = scale * rows[0][j] + (0.5f - scale * su) * rows[2][j];
            g[1][j] = scale * rows[1][j] + (0.5f - scale * sv) * rows[2][j];
            g[2][j] = rows[2][j];
        }
        StageRows(w->model, SLOT_GLITTER, g);
    }
    if (w->level >= 3) {
        const u8* a = rec->absorption;
        const u8* pc = rec->pattern;
        u8 alpha = a[3] < 1 ? 1 : a[3] > 254 ? 254 : a[3];
        const f32 absorption[4] = {a[2] / 255.0f, a[1] / 255.0f, a[0] / 255.0f, alpha / 255.0f};
        const f32 pattern[4] = {pc[2] / 255.0f, pc[1] / 255.0f, pc[0] / 255.0f, pc[3] / 255.0f};
        const f32 fresnel[4] = {rec->fresnel, rec->fresnel, rec->fresnel, rec->fresnel};
        const f32 ripple = rec->rippleScale * 0.04f, rippleV[4] = {ripple, ripple, camera->z, 0};
        GrDeviceSetConstant(nullptr, w->constants[MAP_WATER_ABSORPTION], absorption);
        GrDeviceSetConstant(nullptr, w->constants[MAP_WATER_PATTERN], pattern);
        GrDeviceSetConstant(nullptr, w->constants[MAP_WATER_FRESNEL], fresnel);
        GrDeviceSetConstant(nullptr, w->constants[MAP_WATER_RIPPLE], rippleV);
        if (w->level == 4) {
            const f32 strength = rec->shine / 255.0f;
            const f32 shine[4] = {sunColour[2] * strength, sunColour[1] * strength, sunColour[0] * strength, 1.0f};
            GrDeviceSetConstant(nullptr, w->constants[MAP_WATER_SHINE], shine);
        }
    }
    if (w->level == 1 && rec->patternScale != 0) {
        g_framePhase = fmodf(g_framePhase + t * 10.666667f, 32);
        u32 frame = (u32)floorf(g_framePhase) & 31;
        if (frame != w->lastFrame) {
            if (!w->materials[frame]) EdAssertFail("frame material", kMapWaterFile, __LINE__);
            GrModelSetMaterial(w->model, w->materials[frame]);
            w->lastFrame = frame;
        }
    }
}

void MapWaterDraw(MapWater* w, Array<HGrModel>* list) {
    if (!w->visible || !w->model) return;
    list->Add(w->model);
}

void MapWaterRenderReflection(MapWater* w, u32 count, const HGrModel* models) {
    if (!w->target || !GrDeviceHasDefault()) return;
    // The target with a depth surface of its own: the reflected scene is depth-tested.
    GrDeviceSetRenderTarget(nullptr, w->target, 1);
    const f32 plane[1][4] = {{0, 0, -1, w->z + 1}};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    u32 black = 0;
    GrDeviceClear(nullptr, 2, &black);
    if (count) GrDeviceRenderModels(nullptr, count, models, 0);
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}
