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
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Os/OsEndian.h"
#include "Img/Img.h"

namespace {

const char kFile[] = "MapWater";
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

HGrTexture BumpPattern() {
    static u32 pixels[256 * 256];
    for (u32 y = 0; y < 256; y++)
        for (u32 x = 0; x < 256; x++) {
            float b = y / 256.0f - 0.5f, c = x / 256.0f - 0.5f;
            float a1 = (0.85f * c - b) * 150, a2 = (0.85f * b - c) * 80, a3 = (c + b) * 140, a4 = (c + b) * 55;
            float u = roundf(24 * cosf(a3) + 32 * cosf(a2) + 24 * cosf(a1) + 32 * cosf(a4));
            float v = roundf(24 * sinf(a3) + 32 * sinf(a2) + 24 * sinf(a1) + 32 * sinf(a4));
            // signed u and v as the red and green bytes
            u32 ub = (u8)(i8)(u < -128 ? -128 : u > 127 ? 127 : u), vb = (u8)(i8)(v < -128 ? -128 : v > 127 ? 127 : v);
            pixels[y * 256 + x] = 0xFF000000u | ub << 16 | vb << 8;
        }
    const u32 size[2] = {256, 256};
    return EnvTextureFromTexels(IMG_FORMAT_ARGB_8888, size, pixels, 4);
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

// A stage's texture transform: coordinates scaled by s, then offset.
void StageTransform(HGrModel model, u32 stage, float s, float ox, float oy) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 scale = {s, s, 1}, offset = {ox, oy, 0};
    GrTransScaleTranslate(GR_STACK_TEXTURE, &scale, &offset);
    GrModelSetTexTransform(model, stage);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

bool TryLevel(MapWater* w, u32 level) {
    HGrTexture main = level == 0 ? w->waterTexture : level <= 2 ? w->colourTexture : w->waterTexture;
    if (level == 1) main = w->frameTextures[0] ? w->frameTextures[0] : w->colourTexture;
    HGrMaterial m = Material(main, level == 1 ? 2 : 0);
    if (level > 0 && !GrDevicePrepareMaterial(nullptr, m)) {
        HandleClose(m);
        w->available[level] = 0;
        return false;
    }
    w->materials[0] = m;
    if (level == 1)
        for (u32 i = 1; i < MAP_WATER_FRAMES; i++) w->materials[i] = Material(w->frameTextures[i], 2);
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

MapWater* MapWaterCreate() { return new MapWater; }

MapWater* MapWaterImport(const u8* data, u32 bytes, const wchar* names) {
    MapWater* w = new MapWater;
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

void MapWaterUpdate(MapWater* w, const Vec3* camera, float t, const Vec3*, const u8*, const MapWaterRecord* rec,
                    u32* needed) {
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
                // the level's materials keep their textures; the new target is used by the pass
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
    if (w->level == 1 && rec->patternScale != 0) {
        g_framePhase = fmodf(g_framePhase + t * 10.666667f, 32);
        u32 frame = (u32)floorf(g_framePhase) & 31;
        if (frame != w->lastFrame) {
            if (!w->materials[frame]) EdAssertFail("frame material", kFile, __LINE__);
            GrModelSetMaterial(w->model, w->materials[frame]);
            w->lastFrame = frame;
        }
    }
    (void)camera;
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
