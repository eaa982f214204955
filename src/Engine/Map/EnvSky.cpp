// The sky dome (two environments' sky layers blended by weight, scrolling clouds, a sun
// billboard) and the flat cloud layers with their terrain fade textures.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapIter.h"
#include "Engine/Map/MapProgram.h"
#include "Engine/Map/TrnQuery.h"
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

const float kTwoPi = 6.2831855f;
const float kDiscRadius = 28072.0f;

// The vertex layout handed to GrGeosetCreate with the format value 0x109; the order and size of
// the fields have to stay in step with that value.
struct ColourVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

// Rings {height factor, radius factor, v} of the dome.
const float kRings[11][3] = {{0, 1, 1.0f},        {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},
                             {0.125f, 1, 0.875f}, {0.25f, 1, 0.75f},       {1, 1, 0.25f},
                             {1, 0.5f, 0.125f},   {1, 0.25f, 0.0625f},     {1, 0.125f, 0.03125f},
                             {1, 0.0625f, 0.015625f}, {1, 0, 0.001953125f}};

// Builds the dome as 11 rings of 24 columns joined by 10 bands of 23 quads. Column 23 repeats the
// position of column 0 but has u = 0 where column 0 has u = 1, so the texture closes at the seam
// instead of running backwards across the last quad. The buffers are static, so two calls must not
// overlap.
HGrGeoset DomeGeoset(float R) {
    static ColourVertex v[11 * 24];
    static u16 ix[10 * 23 * 6];
    for (u32 k = 0; k < 11; k++)
        for (u32 j = 0; j < 24; j++) {
            // The modulo gives column 23 exactly the angle of column 0, so rounding cannot open a
            // crack at the seam.
            float a = kTwoPi * (j % 23) / 23, q = kRings[k][1], vv = kRings[k][2];
            // The vertex grey rises with height: v = 1 at the bottom ring gives 0, which is raised
            // to 1, v = 0.25 gives 143 and the pole gives 254.
            float g = 255 * (1 - vv) * (1 - vv);
            u32 grey = (u32)(g < 1 ? 1 : g);
            // Up is negative z in this world, hence the negated height; the cloud layers are
            // placed at -cloudAltitude for the same reason.
            v[k * 24 + j] = ColourVertex{cosf(a) * R * q, sinf(a) * R * q, -(R * kRings[k][0]),
                                         0xFF000000u | grey << 16 | grey << 8 | grey, j == 23 ? 0 : 1 - j / 23.0f, vv};
        }
    u32 n = 0;
    for (u32 k = 0; k < 10; k++)
        for (u32 j = 0; j < 23; j++) {
            // a and b lie on ring k, c and d above them on ring k + 1; the first quad is 0, 25, 1
            // and 0, 24, 25. No index wraps, because column 23 exists as its own vertex. At the
            // pole c and d coincide, so the second triangle of those quads has no area.
            u16 a = (u16)(k * 24 + j), b = (u16)(a + 1), c = (u16)(a + 24), d = (u16)(c + 1);
            const u16 t[6] = {a, d, b, a, c, d};
            memcpy(ix + n, t, sizeof t);
            n += 6;
        }
    return GrGeosetCreate(11 * 24, 0x109, v, n, ix, 0);
}

// Builds the flat cloud disc around the origin with the same ring and index scheme as DomeGeoset.
// Ring 0 is a single point repeated 24 times. EnvCloudLayerUpdate makes it once and shares it
// between both cloud models.
HGrGeoset DiscGeoset() {
    static ColourVertex v[7 * 24];
    static u16 ix[6 * 23 * 6];
    for (u32 k = 0; k < 7; k++)
        for (u32 j = 0; j < 24; j++) {
            float d = k / 6.0f, a = kTwoPi * (j % 23) / 23;
            // Opacity falls with the square of the distance: 255 at the centre, 191 halfway out
            // and 0 at the rim, so the disc has no visible edge.
            u32 alpha = (u32)((1 - d * d) * 255);
            v[k * 24 + j] = ColourVertex{cosf(a) * d * kDiscRadius, sinf(a) * d * kDiscRadius, 0,
                                         alpha << 24 | 0xFFFFFF, cosf(a) * d * 0.5f, sinf(a) * d * 0.5f};
        }
    u32 n = 0;
    for (u32 k = 0; k < 6; k++)
        for (u32 j = 0; j < 23; j++) {
            u16 a = (u16)(k * 24 + j), b = (u16)(a + 1), c = (u16)(a + 24), d = (u16)(c + 1);
            const u16 t[6] = {a, d, b, a, c, d};
            memcpy(ix + n, t, sizeof t);
            n += 6;
        }
    return GrGeosetCreate(7 * 24, 0x109, v, n, ix, 0);
}

// Seen from inside the dome and from under the clouds: drawn on both faces (flag 0x80).
HGrMaterial OneStage(HGrTexture t, u32 flags, u32 sortOrder) {
    const u32 op = 0;
    return GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, flags | 0x80, sortOrder);
}

// The dome's stage 0 takes the model's texture transform 0 (the cloud scroll without shaders).
HGrMaterial DomeStage(HGrTexture t) {
    const u32 op = 0, transformed = 0x800;
    const i32 textureSlot = 0, transformSlot = 0;
    return GrMaterialCreate(1, &t, &op, &transformed, &textureSlot, &transformSlot, 0x80, 0);
}

// The dome without programs, for two environments: the first's layer, then the second's
// blended over it by the alpha the first stage takes from the model's colour (the texture
// factor), which holds 1 - the first's weight. Both through the model's texture transform 0.
HGrMaterial DomeTwoStages(const HGrTexture textures[2]) {
    enum : u32 { COLOUR_TEXTURE = 0x1, ALPHA_FACTOR = 0x8, SELECT = 0, BLEND_CURRENT_ALPHA = 21, OFF = 16 };
    const u32 kinds[1] = {0}, perPass[1] = {2};
    // The second stage replaces the colour and leaves alpha alone. With a first weight of 0.75,
    // EnvSkyUpdate sets the factor to 64, so about a quarter of the second texture is mixed over
    // three quarters of the first.
    const u32 combine[2] = {COLOUR_TEXTURE | ALPHA_FACTOR, COLOUR_TEXTURE}, first[2] = {SELECT, BLEND_CURRENT_ALPHA},
              second[2] = {SELECT, OFF}, flags[2] = {0x800, 0x800};
    const i32 sets[2] = {0, 0}, transforms[2] = {0, 0};
    return GrMaterialCreateMapped(1, kinds, perPass, 2, combine, textures, first, second, flags, sets, transforms,
                                  0x80, 0);
}

// The programmed domes: the dome shows the first sky layer of one or two environments, the
// upper dome their third layers, blended over the dome by the layer's alpha. The layer is
// scrolled along u by "skyCloudScroll1" (the upper dome "skyCloudScroll2"), and with two
// environments weighted by "skyBlendWeights0" and "skyBlendWeights1" (their w). A height
// haze of the device's haze colour covers both: at the height y = 1 - v of the dome's rings,
// haze = 1 - (y - offset)^2 / range^2 (clamped to 0 .. 1), from "skyHazeScale" =
// (1 / range^2, -offset). Where the device cannot draw it, the material's stage draws the
// first texture.
HGrMaterial DomeProgrammed(u32 sets, const HGrTexture* textures, bool upper) {
    using namespace MapProgram;
    Asm a(PS_2_0);
    a.PixelInputs(1, sets);
    a.Def(10, 1, 0, 0, 0);
    // Only u is scrolled; v goes through unchanged because it stands for the height on the dome.
    // The sum is built in register 2, as the haze below needs the original v.
    a.Op(OP_ADD, {R(2, 0x1), S(R_TEXTURE, 0, XXXX), c(2, XXXX)});
    a.Op(OP_MOV, {R(2, 0x2), S(R_TEXTURE, 0, YYYY)});
    a.Tex(0, r(2), 0);
    // Both layers are weighted in all four channels, so the upper dome's alpha is blended between
    // the environments too. With one environment the weights are not read, which matters because
    // EnvSkyUpdate sets these constants for two entries only.
    if (sets == 2) {
        a.Tex(1, r(2), 1);
        a.Op(OP_MUL, {R(0), r(0), c(0, WWWW)});
        a.Op(OP_MAD, {R(0), r(1), c(1, WWWW), r(0)});
    }
    a.Op(OP_ADD, {R(3, 0x1), c(10, XXXX), S(R_TEXTURE, 0, YYYY) | NEGATE});  // y = 1 - v
    a.Op(OP_ADD, {R(3, 0x1), r(3, XXXX), c(3, YYYY)});                      // less the offset
    a.Op(OP_MUL, {R(3, 0x1), r(3, XXXX), r(3, XXXX)});
    // The saturate keeps the haze at zero beyond the range instead of letting it go negative. With
    // range 0.5 and offset 0 the scale is 4: y = 0 gives full haze, y = 0.25 gives 0.75, and y =
    // 0.5 and above give none.
    a.Op(OP_MAD, {R(3, 0x1) | SATURATE, r(3, XXXX) | NEGATE, c(3, XXXX), c(10, XXXX)});
    // The mask leaves alpha out, so haze tints the upper dome without changing how much of the
    // lower dome shows through it.
    a.Op(OP_LRP, {R(0, 0x7), r(3, XXXX), c(4), r(0)});
    a.Op(OP_MOV, {D(R_COLOROUT, 0), r(0)});
    a.End();
    Pass p;
    p.samplers = sets;
    p.clamp = false;  // the layers wrap around the dome
    p.pixel = a.t;
    // The position in this list is the constant register the program reads: weights in 0 and 1,
    // scroll in 2, haze scale in 3, haze colour in 4. Reordering the names means renumbering the
    // c() operands above. Register 10, defined in the program, stays clear of them.
    p.pixelNames = {"skyBlendWeights0", "skyBlendWeights1", upper ? "skyCloudScroll2" : "skyCloudScroll1",
                    "skyHazeScale", "grHazeColor"};
    p.coordSources = {0};
    // the upper dome over the dome by its alpha: source alpha (5), inverse source alpha (6)
    if (upper) p.renderStates = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
    std::vector<u8> data = MaterialData(p);
    return GrMaterialCreateFromData(data.data(), (u32)data.size(), sets, textures, 0, nullptr, 0x80);
}

// A cloud layer, blended over the sky by alpha: the cloud texture through the model's
// texture transform 0; its alpha times the disc's (which fades the disc's edge), times the
// terrain alpha texture's through transform 1 where the layer has one (faded where the ground
// rises into it), times the model colour's (the texture factor: the layer's opacity and its
// fade near the camera).
HGrMaterial CloudMaterial(HGrTexture cloud, HGrTexture alpha) {
    enum : u32 {
        COLOUR_TEXTURE = 0x1,
        ALPHA_TEXTURE = 0x2,
        ALPHA_FACTOR = 0x8,
        SECOND_ALPHA_DIFFUSE = 0x800,
        SELECT = 0,
        MODULATE = 13,
        SELECT_SECOND = 16,
    };
    const HGrTexture textures[2] = {cloud, alpha};
    // The arrays are laid out for three stages: cloud texture, terrain alpha, factor. The flag
    // 0x800 marks the stages whose coordinates go through a model texture transform.
    u32 combine[3], first[3], second[3], flags[3] = {0x800, 0x800, 0};
    i32 sets[3] = {0, 0, 0}, transforms[3] = {0, 1, 0};
    u32 n = 0;
    combine[n] = COLOUR_TEXTURE | ALPHA_TEXTURE | SECOND_ALPHA_DIFFUSE, first[n] = SELECT, second[n++] = MODULATE;
    if (alpha) combine[n] = ALPHA_TEXTURE, first[n] = SELECT_SECOND, second[n++] = MODULATE;
    // Without a terrain texture the factor stage lands in slot 1, which was initialised for that
    // texture, so its flag and transform are cleared here.
    flags[n] = 0, transforms[n] = 0;
    combine[n] = ALPHA_FACTOR, first[n] = SELECT_SECOND, second[n++] = MODULATE;
    // The number of stages is 2 or 3 while the number of textures is 1 or 2: the factor stage has
    // no texture of its own.
    const u32 kinds[1] = {7}, perPass[1] = {n};
    return GrMaterialCreateMapped(1, kinds, perPass, alpha ? 2 : 1, combine, textures, first, second, flags, sets,
                                  transforms, 0x80, 0);
}

void SetConstant(const char* name, const float v[4]) { GrDeviceSetConstant(nullptr, GrMatConstGet(name), v); }

// Returns a handle the caller must close, on each path. The cache keeps its own handle and its own
// reference to the name until EnvSkyDestroy. An empty name or a failed load yields the transparent
// default texture; a failure is not cached, so the next request tries the load again.
HGrTexture SkyTexture(EnvSky* sky, EnvName name) {
    if (!name) return GrTextureCopyHandle(sky->defaultTexture);
    for (auto& e : sky->cache)
        if (e.first == name) return GrTextureCopyHandle(e.second);
    HGrTexture t = GrTextureLoad(EnvStringGet(name), 0);
    if (!t) return GrTextureCopyHandle(sky->defaultTexture);
    EnvStringAddRef(name);
    sky->cache.push_back({name, t});
    return GrTextureCopyHandle(t);
}

// Identifies which regions are blended and in what order, but not their weights, so moving weights
// do not rebuild materials. Regions 3 and 5 give 3 << 8 ^ 5 = 773, combined with the count 2 in
// the top byte. No entries give -1, which differs from the -2 that marks a layer as dirty.
i32 Key(const std::vector<EnvWeight>& kept) {
    if (kept.empty()) return -1;
    i32 k = kept[0].region << 8;
    if (kept.size() > 1) k ^= kept[1].region & 0xFF;
    return k ^ (i32)(kept.size() << 24);
}

// Copies of the last shader constants, shared by all skies in the process: EnvSkyUpdate writes the
// weights (in the fourth component) and EnvSkyDraw writes the haze.
float g_haze[4], g_blend[2][4];

}  // namespace

// Creates a texture with a single level. The texels must be tightly packed, size[0] * size[1] *
// bytesPerTexel bytes in all, since they are copied in one block with no row padding.
HGrTexture EnvTextureFromTexels(u32 format, const u32 size[2], const void* texels, u32 bytesPerTexel) {
    void* chain = GrImageAllocate((ImgFormat)format, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    memcpy(levels[0], texels, (size_t)size[0] * size[1] * bytesPerTexel);
    HGrTexture t = GrTextureCreate(chain, format, size, 1, 0);
    GrImageFree(chain);
    return t;
}

// The sky argument is not used: the values are those of whichever sky was updated or drawn last.
void EnvSkyGetConstants(const EnvSky*, float haze[4], float blend0[4], float blend1[4]) {
    memcpy(haze, g_haze, sizeof g_haze);
    memcpy(blend0, g_blend[0], sizeof g_blend[0]);
    memcpy(blend1, g_blend[1], sizeof g_blend[1]);
}

// The radius has to be set before the first EnvSkyUpdate, which builds the domes from it. The
// state -2 matches no key, so that update also installs the materials.
void EnvSkyInit(EnvInstance* env) {
    env->sky.env = env;
    env->sky.radius = 33941.0f;
    env->sky.state = -2;
    env->clouds.env = env;
}

// Forces the next update to rebuild the materials even when the same regions are still blended.
void EnvSkyMarkDirty(EnvSky* sky) { sky->state = -2; }
void EnvCloudLayerMarkDirty(EnvCloudLayer* layer) { layer->state = -2; }

// Loads a texture ahead of use. The returned handle is closed at once because the cache holds its
// own, and the interned name can be released because SkyTexture adds a reference for the entry it
// stores.
void EnvSkyLoadTexture(EnvSky* sky, const wchar* name) {
    EnvName n = EnvStringIntern(name);
    HGrTexture t = GrDeviceHasDefault() ? SkyTexture(sky, n) : nullptr;
    HandleCloseSafe(t);
    EnvStringRelease(n);
}

// Clearing built lets a later EnvSkyUpdate create everything again. The cached names are released
// along with their textures, matching the reference SkyTexture took for each.
void EnvSkyDestroy(EnvSky* sky) {
    HandleCloseSafe(sky->dome);
    HandleCloseSafe(sky->upper);
    sky->upper = nullptr;
    HandleCloseSafe(sky->sunModel);
    HandleCloseSafe(sky->defaultTexture);
    for (auto& e : sky->cache) {
        HandleClose(e.second);
        EnvStringRelease(e.first);
    }
    sky->cache.clear();
    sky->dome = sky->sunModel = nullptr;
    sky->defaultTexture = nullptr;
    sky->built = 0;
}

// Creates the models on first use, rebuilds the sun when its settings change, swaps the dome
// materials when the set of regions changes, then refreshes weights and scroll. The settings in
// env->current are taken as the old ones and compared with next, so the caller must not copy next
// over them before this call.
void EnvSkyUpdate(EnvSky* sky, float t, EnvInstance* env, const EnvSettings* next) {
    const EnvSettings* last = &env->current;
    bool graphics = GrDeviceHasDefault() != 0;
    if (!sky->built && graphics) {
        u32 caps = GrDeviceGetSetting(nullptr, 19);
        // Both capability bits are needed for the programmed domes. Without them there is no upper
        // dome, and two environments are blended through the texture stages instead.
        sky->shaderPath = (caps & 0x800000) && (caps & 0x8000);
        const u8 clear[4] = {0, 0, 0, 0};
        sky->defaultTexture = GrBuildColorTexture(clear);
        HGrGeoset geo = DomeGeoset(sky->radius);
        HGrMaterial m = DomeStage(sky->defaultTexture);
        sky->dome = GrModelCreate(1, &geo, &m, nullptr, nullptr);
        HandleClose(geo);
        HandleClose(m);
        GrModelSetLayer(sky->dome, 4);
        if (sky->shaderPath) {
            HGrGeoset upper = DomeGeoset(sky->radius);
            HGrMaterial um = DomeStage(sky->defaultTexture);
            sky->upper = GrModelCreate(1, &upper, &um, nullptr, nullptr);
            HandleClose(upper);
            HandleClose(um);
            GrModelSetLayer(sky->upper, 4);
        }
        sky->built = 1;
        // The new domes still carry the default texture; the dirty state makes the key test below
        // give them their real materials in this same call.
        sky->state = -2;
    }
    // The last condition covers a sun that is already in the current settings when the models are
    // first built, or after EnvSkyDestroy: no setting differs then, yet the model is missing.
    bool sunChanged = next->sunSize != last->sunSize || next->sunTexture != last->sunTexture ||
                      next->lightAngle != last->lightAngle || (sky->built && !sky->sunModel && next->sunTexture);
    if (sky->built && sunChanged) {
        HandleCloseSafe(sky->sunModel);
        sky->sunModel = nullptr;
        if (next->sunTexture && next->sunSize != 0) {
            // The sun sits on the dome's radius, opposite to the direction d. An angle of a
            // quarter turn gives d = (0, 0, 1) and a centre at z = -33941, straight overhead.
            Vec3 d = {cosf(next->lightAngle), 0, sinf(next->lightAngle)};
            Vec3 c = d.MulScalar(-sky->radius);
            // This is half the edge: a sunSize of 0.1 gives 2500, a square 5000 units wide.
            float h = next->sunSize * 25000;
            Vec3 a = {0, 1, 0};
            // d has no y component, so it is perpendicular to a and the cross product cannot
            // vanish. a and b span the plane across d, which turns the square towards the dome's
            // centre.
            Vec3 b = d.Cross(a);
            MathNormalize3InPlace(&b);
            ColourVertex v[4];
            const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int i = 0; i < 4; i++) {
                Vec3 p = c.Add(a.MulScalar(s[i][0] * h)).Add(b.MulScalar(s[i][1] * h));
                v[i] = ColourVertex{p.x, p.y, p.z, 0xFFFFFFFFu, (s[i][0] + 1) / 2, (s[i][1] + 1) / 2};
            }
            const u16 ix[6] = {0, 1, 2, 0, 2, 3};
            HGrGeoset geo = GrGeosetCreate(4, 0x109, v, 6, ix, 0);
            HGrTexture tex = SkyTexture(sky, next->sunTexture);
            HGrMaterial m = OneStage(tex, 0, 0);
            sky->sunModel = GrModelCreate(1, &geo, &m, nullptr, nullptr);
            GrModelSetLayer(sky->sunModel, 4);
            HandleClose(geo);
            HandleClose(m);
            HandleClose(tex);
        }
    }
    EnvWeightKeepTwo(&sky->weights);
    // Key looks at the first two entries, so the list has to be reduced before this.
    i32 key = Key(sky->weights);
    if (key != sky->state && sky->built) {
        sky->kept = sky->weights;
        sky->hasLayer3 = 0;
        // With no entries one set is still built, from the settings that EnvEntrySettings gives
        // for region -1.
        u32 sets = sky->kept.size() > 1 ? 2 : 1;
        HGrTexture tex[2] = {};
        for (u32 i = 0; i < sets; i++) {
            const EnvSettings* e = EnvEntrySettings(env, sky->kept.empty() ? -1 : sky->kept[i].region);
            tex[i] = SkyTexture(sky, e->skyLayer[0]);
        }
        for (const EnvWeight& e : sky->kept)
            if (EnvEntrySettings(env, e.region)->skyLayer[2]) sky->hasLayer3 = 1;
        HGrMaterial m =
            sky->shaderPath ? DomeProgrammed(sets, tex, false) : sets == 2 ? DomeTwoStages(tex) : DomeStage(tex[0]);
        GrModelSetMaterial(sky->dome, m);
        HandleClose(m);
        for (u32 i = 0; i < sets; i++) HandleClose(tex[i]);
        // When no kept region has a third layer the upper dome keeps its old material; that does
        // not show, since EnvSkyDraw tests hasLayer3 before adding it.
        if (sky->upper && sky->hasLayer3) {
            // the third layers (a missing one the transparent default texture)
            for (u32 i = 0; i < sets; i++) {
                const EnvSettings* e = EnvEntrySettings(env, sky->kept.empty() ? -1 : sky->kept[i].region);
                tex[i] = SkyTexture(sky, e->skyLayer[2]);
            }
            HGrMaterial um = DomeProgrammed(sets, tex, true);
            GrModelSetMaterial(sky->upper, um);
            HandleClose(um);
            for (u32 i = 0; i < sets; i++) HandleClose(tex[i]);
        }
        sky->state = key;
    }
    // Unless two entries are blended, both weights read as zero through EnvSkyGetConstants.
    memset(g_blend, 0, sizeof g_blend);
    if (sky->weights.size() == 2) {
        g_blend[0][3] = sky->weights[0].weight;
        g_blend[1][3] = sky->weights[1].weight;
        // The alpha for DomeTwoStages, the share of the second environment: a first weight of 1
        // gives 0, and 0.5 gives 255 - 127 = 128.
        sky->domeAlpha = (u8)(255 - (u32)floorf(sky->weights[0].weight * 255));
        if (sky->shaderPath && graphics) {
            SetConstant("skyBlendWeights0", g_blend[0]);
            SetConstant("skyBlendWeights1", g_blend[1]);
        }
    } else {
        sky->domeAlpha = 255;
    }
    if (sky->dome && !sky->shaderPath) {
        const u32 c = sky->domeAlpha;
        const u32 colour = c << 24 | c << 16 | c << 8 | c;
        GrModelSetColor(sky->dome, &colour);
    }
    // X drives the dome and Y the upper dome, though both scroll along u. The sums are in radians:
    // at speed 1 a full turn takes 32 * 2 pi, about 201 units of t.
    sky->scroll[0] += t * last->cloudScrollX / 32;
    sky->scroll[1] += t * last->cloudScrollY / 32;
}

void EnvSkyDraw(EnvSky* sky, const EnvSettings* s, Array<HGrModel>* list) {
    // A range of zero would divide by zero; 1e8 instead confines the haze to a sliver of about
    // 0.0001 around the offset. The values are stored before the test for a dome, so
    // EnvSkyGetConstants has them even when nothing is drawn.
    g_haze[0] = s->hazeRange == 0 ? 1e8f : 1 / (s->hazeRange * s->hazeRange);
    g_haze[1] = -s->hazeOffset;
    g_haze[2] = g_haze[3] = 0;
    if (!sky->dome) return;
    // Turns radians into turns (the factor is 1 / 2 pi) and keeps the fraction, so the offset
    // stays in 0 to 1 however long the scroll has run. floorf also handles a backward scroll:
    // -0.25 becomes 0.75.
    float phase = sky->scroll[0] * 0.15915494f;
    phase -= floorf(phase);
    if (sky->shaderPath) {
        SetConstant("skyHazeScale", g_haze);
        const float scroll[4] = {phase, 0, 0, 0};
        SetConstant("skyCloudScroll1", scroll);
    }
    // Model transforms are taken from the top of the matrix stack, so each one is built on a
    // pushed identity and popped again, leaving the caller's stack as it was.
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const Vec3 offset = {phase, 0, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &offset);
    GrModelSetTexTransform(sky->dome, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(sky->dome, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    list->Add(sky->dome);
    if (sky->upper && sky->hasLayer3) {
        float upper = sky->scroll[1] * 0.15915494f;
        const float scroll[4] = {upper - floorf(upper), 0, 0, 0};
        SetConstant("skyCloudScroll2", scroll);
        // inside the dome: (min(scale, 0.95) + 1) / 2 of its size
        const float k = (std::min(s->upperDomeScale, 0.95f) + 1) * 0.5f;
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        // A setting of 0.5 gives 0.75, and 1 or more gives 0.975, so the upper dome cannot
        // coincide with the lower one.
        GrTransScaleUniform(GR_STACK_WORLD, k);
        GrModelSetTransform(sky->upper, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        list->Add(sky->upper);
    }
    if (sky->sunModel) {
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(sky->sunModel, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        list->Add(sky->sunModel);
    }
}

// ---- cloud layer ----
void EnvCloudLayerBuildAlpha(EnvInstance* env, TrnTerrain* terrain) {
    // Bakes one terrain fade texture for each distinct cloud altitude, up to five. The base
    // settings come first, so where sources share an altitude the band of the earliest one counts.
    EnvCloudLayer& c = env->clouds;
    for (u32 i = 0; i < c.alphaCount; i++) HandleCloseSafe(c.alpha[i]);
    c.alphaCount = 0;
    std::vector<const EnvSettings*> sources = {&env->base.settings};
    for (EnvRegion* r : env->regions)
        if (r->settings.flags & ENV_OVERRIDE_CLOUDS) sources.push_back(&r->settings);
    u32 rect[4];
    TrnGetVertexRect(rect, terrain);
    u32 W = rect[2] - rect[0], H = rect[3] - rect[1];
    for (const EnvSettings* s : sources) {
        if (!s->cloudTexture || s->cloudBand == 0) continue;
        bool known = false;
        // An exact comparison is right here: EnvCloudLayerUpdate finds the texture by comparing
        // the same stored altitude.
        for (u32 i = 0; i < c.alphaCount; i++) known = known || c.altitude[i] == s->cloudAltitude;
        if (known) continue;
        if (c.alphaCount == 5) {
            LogPrintf(1, "Maps can have a maximum of %d cloud alpha textures.", 5);
            continue;
        }
        // The slot is taken before the checks below, so without a device or terrain the altitude
        // is recorded with a null texture, and the layer is then drawn without the terrain fade.
        u32 slot = c.alphaCount++;
        c.altitude[slot] = s->cloudAltitude;
        c.alpha[slot] = nullptr;
        if (!GrDeviceHasDefault() || W < 1 || H < 1) continue;
        u32 sx = 4, sy = 4;
        while (sx < W) sx <<= 1;
        while (sy < H) sy <<= 1;
        // The loop stops at the first power of two that reaches W, and halving it gives the
        // largest one below W, with a minimum of 4: both 100 and 128 give 64, and 3 gives 4.
        sx = sx / 2 < 4 ? 4 : sx / 2;
        sy = sy / 2 < 4 ? 4 : sy / 2;
        std::vector<u32> pixels(sx * sy);
        // The fade begins at K and ends at the cloud altitude A. With A = 1000 and a band of 0.1,
        // J is 200 and K is 800: ground up to 800 leaves the cloud at 255, ground at 900 gives
        // 127, and ground at 1000 or higher hides it.
        float A = s->cloudAltitude, J = 2 * A * s->cloudBand, K = A - J;
        for (u32 y = 0; y < sy; y++)
            for (u32 x = 0; x < sx; x++) {
                // Since x is below sx, x * W / sx stays below W, so the sampled vertex lies inside
                // the terrain's rectangle.
                u32 vx = rect[0] + x * W / sx, vy = rect[1] + y * H / sy;
                const u32 one[4] = {vx, vy, vx + 1, vy + 1};
                TrnHeightCursor cur;
                TrnIterHeights(&cur, terrain, one);
                // Terrain values are z coordinates, negative upwards, so they are negated to
                // compare with the altitude.
                float L = -cur.Value();
                float alpha = L <= K ? 255 : 255 * (1 - std::min(J != 0 ? (L - K) / J : 1.0f, 1.0f));
                pixels[y * sx + x] = (u32)alpha << 24 | 0xFFFFFF;
            }
        const u32 size[2] = {sx, sy};
        c.alpha[slot] = EnvTextureFromTexels(IMG_FORMAT_ARGB_8888, size, pixels.data(), 4);
    }
    // The cloud models still refer to the previous textures; the dirty state makes the next update
    // rebuild them.
    c.state = -2;
}

// Rebuilds the models when the set of regions changes, otherwise just carries the new weights
// over, then advances the drift. Without a device the rebuild waits, because the state is left
// unchanged.
void EnvCloudLayerUpdate(EnvInstance* env, float t, const Vec3* wind) {
    EnvCloudLayer& c = env->clouds;
    EnvWeightKeepTwo(&c.weights);
    i32 key = Key(c.weights);
    if (key != c.state && GrDeviceHasDefault()) {
        if (!c.disc) c.disc = DiscGeoset();
        for (int i = 0; i < 2; i++) {
            HandleCloseSafe(c.models[i]);
            c.models[i] = nullptr;
            c.alphaStage[i] = 0;
        }
        // models, alphaStage and kept share one index. An entry without a usable texture leaves
        // its model null, and EnvCloudLayerDraw skips it.
        c.kept = c.weights;
        for (size_t i = 0; i < c.kept.size(); i++) {
            const EnvSettings* s = EnvEntrySettings(env, c.kept[i].region);
            if (!s->cloudTexture) continue;
            HGrTexture tex = GrTextureLoad(EnvStringGet(s->cloudTexture), 0);
            if (!tex) continue;
            HGrTexture alpha = nullptr;
            // The handle is borrowed from the layer, so it is not closed below as tex is.
            for (u32 k = 0; k < c.alphaCount; k++)
                if (c.altitude[k] == s->cloudAltitude) alpha = c.alpha[k];
            // the terrain fade when the device takes the second stage, else the clouds alone
            HGrMaterial m = alpha ? CloudMaterial(tex, alpha) : nullptr;
            if (m && !GrDevicePrepareMaterial(nullptr, m)) {
                HandleClose(m);
                m = nullptr;
            }
            // Tells EnvCloudLayerDraw whether the material has a terrain stage that needs texture
            // transform 1.
            c.alphaStage[i] = m != nullptr;
            if (!m) m = CloudMaterial(tex, nullptr);
            c.models[i] = GrModelCreate(1, &c.disc, &m, nullptr, nullptr);
            GrModelSetLayer(c.models[i], 4);
            HandleClose(m);
            HandleClose(tex);
        }
        c.state = key;
    } else {
        // the weights move while the set stays
        for (size_t i = 0; i < c.kept.size() && i < c.weights.size(); i++) c.kept[i].weight = c.weights[i].weight;
    }
    // The drift speed is the weighted sum over the blended regions: 1 at weight 0.75 and 3 at
    // weight 0.25 give 1.5. The drift is kept in disc texture units, before cloudTexScale is
    // applied.
    float S = 0;
    for (const EnvWeight& e : c.weights) S += EnvEntrySettings(env, e.region)->cloudDrift * e.weight;
    c.drift[0] += t * wind->x * 0.01f * S;
    c.drift[1] += t * wind->y * 0.01f * S;
}

void EnvCloudLayerDraw(EnvInstance* env, const Vec3* camera, Array<HGrModel>* list) {
    EnvCloudLayer& c = env->clouds;
    for (size_t i = 0; i < c.kept.size() && i < 2; i++) {
        const EnvSettings* s = EnvEntrySettings(env, c.kept[i].region);
        if (!s->cloudTexture || !c.models[i]) continue;
        // Fades a layer out as the camera nears its altitude, so passing through the flat disc
        // does not show. Full strength is reached 500 units away; at 250 units g is 0.5 and its
        // square 0.25, which with opacity 0.8 and weight 0.5 gives an alpha of 25.
        float g = std::min(fabsf(-camera->z - s->cloudAltitude) * 0.002f, 1.0f);
        u32 alpha = (u32)(g * g * s->cloudOpacity * c.kept[i].weight * 255);
        if (!alpha) continue;
        float sc = s->cloudTexScale;
        const f32 scale[3] = {sc, sc, 1};
        // The disc's own transform has no x or y offset, so the camera position is added to the
        // coordinates to make the clouds pass by as it moves. The offset is multiplied by the same
        // scale as the coordinates, which keeps the two in step.
        const Vec3 offset = {(camera->x / 56144 + c.drift[0]) * sc, (camera->y / 56144 + c.drift[1]) * sc, 0};
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransTranslate(GR_STACK_TEXTURE, &offset);
        GrTransScale(GR_STACK_TEXTURE, scale);
        GrModelSetTexTransform(c.models[i], 0);
        GrTransPop(GR_STACK_TEXTURE, 1);
        if (c.alphaStage[i]) {
            // Stage 1: the map rectangle onto the terrain alpha texture (its rows run from the
            // rectangle's maximum y down).
            float r[4];
            MapGetRect(r);
            const f32 w = r[2] - r[0], h = r[3] - r[1];
            // A disc vertex dx from the centre has u = dx / 56144, so the first row yields (camera
            // x + dx - r[0]) / w. On a map 20000 wide starting at -10000, with the camera at 0, a
            // vertex at 5000 gets 0.75. The second row does the same for y, flipped.
            GrMatrix m = {{{56144 / w, 0, 0, (camera->x - r[0]) / w},
                           {0, -56144 / h, 0, 1 - (camera->y - r[1]) / h},
                           {0, 0, 1, 0}},
                          GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM};
            GrTransPush(GR_STACK_TEXTURE);
            GrTransLoadRaw(GR_STACK_TEXTURE, &m);
            GrModelSetTexTransform(c.models[i], 1);
            GrTransPop(GR_STACK_TEXTURE, 1);
        }
        const u32 colour = alpha << 24 | 0xFFFFFF;
        GrModelSetColor(c.models[i], &colour);
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        const Vec3 at = {0, 0, -s->cloudAltitude};
        GrTransTranslate(GR_STACK_WORLD, &at);
        GrModelSetTransform(c.models[i], 0);
        GrTransPop(GR_STACK_WORLD, 1);
        list->Add(c.models[i]);
    }
}

// The null handles let a second call find nothing to close, and a null disc is what makes
// EnvCloudLayerUpdate create a new one.
void EnvCloudLayerDestroy(EnvCloudLayer* c) {
    for (u32 i = 0; i < 5; i++) {
        HandleCloseSafe(c->alpha[i]);
        c->alpha[i] = nullptr;
    }
    c->alphaCount = 0;
    for (int i = 0; i < 2; i++) {
        HandleCloseSafe(c->models[i]);
        c->models[i] = nullptr;
    }
    HandleCloseSafe(c->disc);
    c->disc = nullptr;
}
