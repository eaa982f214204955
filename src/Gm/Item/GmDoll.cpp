// The character preview: one character figure (a composite player made from an appearance word
// and equipment, or a ready model) with its own turning camera and lights; and the agent doll,
// a preview bound to one agent that follows its equipment, takes dropped items to equip them
// and storage gold, and reports presses and hovers.
#include <math.h>

#include <new>

#include "Av/AvChar.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliMsg.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"

namespace {

const char kSrcDoll[] = "GmDoll";
const char kSrcAgent[] = "GmAgentDoll";

const float kDefaultFov = 0.90757126f, kDefaultYaw = 1.5707964f, kNarrowFov = 0.17453294f;
const float kCameraDistance = 110;

enum : u32 {
    SLOTS = 9,
    PRESET_FREE = 14,
    PRESETS = 14,
    STYLE_PLATFORM = 0x1000,
    STYLE_TALL = 0x4000,
    STYLE_PLATFORM_FIRST = 0x8000,
    STYLE_NO_EQUIPMENT = 0x20000,
    FLAG_TWO_HANDED = 0x200000,
    NOTICE_EQUIPPED = 0x100000EC,
    NOTICE_UNEQUIPPED = 0x100000EF,
    NOTICE_EQUIP_DROPPED = 0x1000019C,
    NOTICE_AVATAR = 0x10000007,   // {agent}: the agent's figure was rebuilt
    NOTICE_HERO = 0x1000003E,     // {.., agent}: a hero's record changed
    NOTICE_MODE = 0x1000006B,     // the character's mode bits changed
    NOTICE_GUILD_A = 0x100000C8,  // the guild's data changed
    NOTICE_GUILD_B = 0x100000C9,
    NOTICE_GUILD_C = 0x100000DD,
    COMPOSITE_KINDS = 3803,
    HERO_NARROW = 16,  // the hero whose figure is framed narrowly
    DRAG_STORAGE_GOLD = 4,
    DRAG_ITEM = 5,
    C_PANEL = 0,
    C_PREVIEW = 1,
    C_HIGHLIGHT = 2,
};

struct Preset {
    u32 link;
    float offset, fov, height;
    u32 face;
};
const Preset kPresets[PRESETS] = {
    {0x8EBF, 8.7f, 0.22f, 0, 0},
    {0x8EBF, -13.5f, 0.51f, 0, 1},
    {0x9A20, -9.5f, 0.53f, 0, 0},
    {0x9A20, 0.1f, INFINITY, 0, 0},
    {0x9A20, 0, 0.09f, 0, 0},
    {0x9A20, 0.1f, 0.18f, -27.7f, 0},
    {0x2483CC, 34.0f, kDefaultFov, 0, 0},
    {0x5F19EA9B, 3.7f, 0.42f, 0, 0},
    {0x932B878, 3.7f, 0.42f, 0, 0},
    {0x8EBF, 0, 0.33f, 0, 0},
    {0x8EBF, -20.0f, 0.5f, 0, 0},
    {0x9A20, 0, 0.22f, 0, 0},
    {0x932A411, 12.0f, 0.4f, 0, 0},
    {0x932B878, 0, 0.25f, 0, 0},
};

// The two lights, turned with the camera: diffuse and ambient colours as blue, green, red
// bytes, and the light's direction as two angles.
struct Light {
    u8 diffuse[3];
    float intensity;
    u8 ambient[3];
    float ambientIntensity;
    float angles[2];
};
const Light kLights[2] = {
    {{0x86, 0xA4, 0xD1}, 0.347f * 1.5f, {0x70, 0x62, 0x62}, 1.0f, {0.253866f, 0.507732f}},
    {{0xFF, 0xCD, 0x7D}, 0.323232f * 1.5f, {0, 0, 0}, 0, {0, 0}},
};

// The platform: a closed cylinder standing about the origin, seen from a camera of its own,
// with two scrolling texture layers.
const float kPlatformHeight = 131.26253f, kPlatformRadius = 184.36874f;
const u32 kPlatformSegments = 32, kPlatformTextureA = 122669, kPlatformTextureB = 122670;

// One value moving to its goal on a critically damped spring.
struct Spring {
    float current, goal, velocity;
    void Step(float smoothing, float t) {
        const float w = 2 / smoothing, x = w * t;
        const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
        const float c = current - goal, s = (velocity + w * c) * t;
        current = goal + (c + s) * k;
        velocity = (velocity - w * s) * k;
    }
    void Snap() { current = goal, velocity = 0; }
};

struct Preview {
    HFrame frame;
    u32 style;
    u32 appearance;
    u32 items[SLOTS], dyes[SLOTS];
    u32 shown[SLOTS];  // what the figure wears
    u32 hiddenMask;
    u32 visibility;
    HComposite composite;
    HModel model;  // the composite's model
    HModel ready;  // a ready model given by the caller
    u32 narrow;
    Spring yaw, fov, zoom, target[3];
    u32 viewMode, lastPreset, waitingPreset, waitingSnap;
    float heightOffset;
    u32 turning, cursor;
    float hold;
    u32 opacity;
    u32 tabard[7], hasTabard, tabardId;
    u32 cape;                  // what the figure wears of it: 0 none, 1 the design, 2 the id
    Spring platformColour[3];  // red, green, blue, 0-1
    float scroll;
    HGrModel platform;
    HGrLightZone zone;
    HGrLight lights[2];
    float lastX, lastY;
    u32 dragging;
    u32 appliedOpacity;  // the opacity given to the figure last, and that figure
    HModel opacityFigure;
    Array<HGrModel> drawList;
};

Preview* PreviewOf(const FrMsgRecord* r) { return (Preview*)*r->param; }

HModel Figure(const Preview* p) { return p->ready ? p->ready : p->model; }

// What the figure wears in a slot follows from the stored items; the composite (when there is
// one) is given it.
void PutSlot(Preview* p, u32 slot) {
    u32 item = p->items[slot];
    if (p->ready && slot > 1) item = 0;
    if ((slot == 4 && (p->visibility & 0x2)) || (slot == 7 && (p->visibility & 0x4)) ||
        (slot == 8 && (p->visibility & 0x8)))
        item = 0;
    if (slot <= 1) {
        const u32 weapon = p->items[0];
        const bool twoHanded =
            weapon && ItCliItemExists(weapon) && (ItCliGetItemData(weapon)->flags & FLAG_TWO_HANDED) != 0;
        p->shown[0] = weapon;
        p->shown[1] = twoHanded ? 0 : p->items[1];
        if (p->composite) {
            CpsSetSlotItem(p->composite, 0, p->shown[0], p->dyes[0]);
            CpsSetSlotItem(p->composite, 1, p->shown[1], p->dyes[1]);
        }
        return;
    }
    p->shown[slot] = item;
    if (p->composite) CpsSetSlotItem(p->composite, slot, item, p->dyes[slot]);
}

void SetSlot(Preview* p, u32 slot, u32 item, u32 dye) {
    if (slot >= SLOTS || (p->style & STYLE_NO_EQUIPMENT)) return;
    p->items[slot] = item && ItCliItemExists(item) ? item : 0;
    p->dyes[slot] = dye;
    PutSlot(p, slot);
}

// The tabard on the composite figure: the design, else the id, else none; none while
// visibility bit 0 hides it.
void ApplyTabard(Preview* p) {
    p->cape = 0;
    if (!p->composite) return;
    CpsClearEmblem(p->composite);
    if (p->visibility & 0x1) return;
    if (p->hasTabard) {
        const u32* w = p->tabard;
        const CpsCapeDesc cape = {w[0], w[1], w[2], w[3], w[4], w[5], w[6]};
        CpsSetEmblem(p->composite, &cape, 0);
        p->cape = 1;
    } else if (p->tabardId) {
        CpsSetEmblemTeam(p->composite, p->tabardId);
        p->cape = 2;
    }
}

void CreateComposite(Preview* p) {
    if (p->composite) EdAssertFail("!composite", kSrcDoll, ED_LINE(150));
    const f32 origin[3] = {0, 0, 0};
    f32 scale = 1;
    const u32 word = p->appearance ? p->appearance : 1u << 3;
    p->composite = CpsCreatePlayer((p->style & 0x2000) ? 1 : 0, 0, word, origin, &p->model, &scale);
    ApplyTabard(p);
    if (p->composite && p->hiddenMask) CpsSetComponentMasks(p->composite, ~p->hiddenMask, p->hiddenMask, ~0u, 0);
    for (u32 s = 0; s < SLOTS; s++) PutSlot(p, s);
}

void DestroyComposite(Preview* p) {
    HandleCloseSafe(p->model);
    p->model = nullptr;
    if (p->composite) HandleClose(p->composite);
    p->composite = nullptr;
}

void SetAppearance(Preview* p, u32 word) {
    p->appearance = word;
    if (!p->composite) return CreateComposite(p);
    f32 scale = 1;
    if (!CpsSetAppearance(p->composite, word, &scale)) {
        DestroyComposite(p);
        CreateComposite(p);
    }
}

// Where a preset aims on the figure: the first position of its link (the origin without one)
// with the row's offset taken from its z, so raised by a positive offset (up is -z): the
// chest's rows look up at the head and shoulders (0) or down at the legs (10), the foot's row
// at the shins (12). Its field of view and, for a facing row, the yaw that looks against the
// link's direction. Nothing before the figure is built and its bones placed for the frame (the
// links are where the bones put them).
struct Aim {
    float target[3];
    float fov;
    float yaw;
    u32 face;
};

bool Evaluate(const Preview* p, u32 preset, Aim* out) {
    const HModel figure = Figure(p);
    if (!figure || !ModelIsValid(figure) || !ModelIsAnimated(figure)) return false;
    const Preset& row = kPresets[preset];
    Array<GrVec3> positions, directions;
    ModelGetLinkPositions(figure, row.link, &positions, &directions);
    const GrVec3 at = positions.count ? positions.data[0] : GrVec3{0, 0, 0};
    out->target[0] = at.x, out->target[1] = at.y, out->target[2] = at.z - row.offset;
    out->face = row.face && directions.count ? 1 : 0;
    out->yaw = p->yaw.current;
    if (out->face) {
        const GrVec3 d = directions.data[0];
        float yaw = atan2f(-d.y, -d.x);
        const float pi = 3.14159265f;
        while (yaw - p->yaw.current > pi) yaw -= 2 * pi;
        while (yaw - p->yaw.current < -pi) yaw += 2 * pi;
        out->yaw = yaw;
    }
    const float fov = p->narrow ? kNarrowFov : isinf(row.fov) ? 2 * atan2f(0.7f * 72, kCameraDistance) : row.fov;
    out->fov = fov < kNarrowFov ? kNarrowFov : fov;
    return true;
}

void ApplyPreset(Preview* p, u32 preset, u32 snap) {
    if (preset >= PRESETS) return;
    p->lastPreset = preset;
    const u32 m = p->viewMode;
    if (preset == m || preset != 6 || m == PRESET_FREE) {
        Aim aim;
        if (!Evaluate(p, preset, &aim)) {
            // Kept for the first frame with a built figure.
            p->waitingPreset = preset, p->waitingSnap = snap;
            return;
        }
        p->waitingPreset = PRESET_FREE;
        p->zoom.goal = preset == m ? 1.0f : 0.0f;
        p->fov.goal = aim.fov;
        for (u32 i = 0; i < 3; i++) p->target[i].goal = aim.target[i];
        if (aim.face) p->yaw.goal = aim.yaw;
        p->heightOffset = kPresets[preset].height;
    } else if (p->zoom.goal > 0.9f) {
        p->zoom.goal = 0;
    }
    if (snap) {
        p->fov.Snap(), p->yaw.Snap(), p->zoom.Snap();
        for (Spring& t : p->target) t.Snap();
    }
}

void ViewMode(Preview* p) {
    Aim aim;
    if (p->viewMode == PRESET_FREE) {
        // The free view keeps following the whole-figure preset's link.
        if (p->lastPreset == 3 && Evaluate(p, 3, &aim))
            for (u32 i = 0; i < 3; i++) p->target[i].current = p->target[i].goal = aim.target[i];
        return;
    }
    if (!Evaluate(p, p->viewMode, &aim)) return;
    const float d = (p->style & STYLE_TALL) ? 34.0f : 34.0f * 1.18f;
    const float z = p->zoom.current;
    const float from[3] = {0, 0, -d};
    for (u32 i = 0; i < 3; i++) p->target[i].current = p->target[i].goal = from[i] + (aim.target[i] - from[i]) * z;
    p->fov.current = p->fov.goal = kDefaultFov + (aim.fov - kDefaultFov) * z;
}

// The lights follow the camera: their directions are given for the first yaw and turn about
// the vertical with it. They are half as bright when the models use their second material set.
void SetLights(Preview* p) {
    if (!p->zone) {
        p->zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
        for (u32 k = 0; k < 2; k++)
            p->lights[k] = GrLightCreateInZone(p->zone, GR_LIGHT_DIRECTIONAL, kLights[k].diffuse, 0);
    }
    const float factor = ModelGetMaterialSet() == 1 ? 0.5f : 1.0f;
    const float turn = p->yaw.current - kDefaultYaw, cy = cosf(turn), sy = sinf(turn);
    for (u32 k = 0; k < 2; k++) {
        const Light& l = kLights[k];
        const float a = l.angles[0], b = l.angles[1];
        const float x = sinf(a) * cosf(b), y = -cosf(a) * cosf(b);
        const GrVec3 direction = {x * cy - y * sy, x * sy + y * cy, sinf(b)};
        GrLightSetDiffuse(p->lights[k], l.diffuse, l.intensity * factor);
        GrLightSetAmbient(p->lights[k], l.ambient, l.ambientIntensity * factor);
        GrLightSetDirection(p->lights[k], &direction, 0);
    }
}

HGrTexture PlatformTexture(u32 fileId) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    return GrTextureLoad(name, 0);
}

// The platform's material: textures A, B, B; the mapped one (drawn as a batch of its own) only
// where the device takes it.
HGrMaterial PlatformMaterial(const Preview* p) {
    const HGrTexture a = PlatformTexture(kPlatformTextureA), b = PlatformTexture(kPlatformTextureB);
    const HGrTexture textures[3] = {a, b, b};
    const i32 data[3] = {0, 0, 0}, transforms[3] = {-1, 0, 1};
    HGrMaterial material = nullptr;
    if (p->style & STYLE_PLATFORM_FIRST) {
        const u32 kinds[3] = {7, 4, 4}, perPass[3] = {1, 1, 1}, combine[3] = {9, 0x109, 0x312};
        const u32 first[3] = {0, 13, 13}, second[3] = {0, 0, 13}, flags[3] = {0x600, 0xE00, 0xE00};
        material = GrMaterialCreateMapped(3, kinds, perPass, 3, combine, textures, first, second, flags, data,
                                          transforms, 0x3E0, 0);
        if (material && !GrDevicePrepareMaterial(nullptr, material)) {
            HandleClose(material);
            material = nullptr;
        }
    }
    if (!material) {
        const u32 ops[3] = {0, 4, 4}, flags[3] = {0x600, 0xE1A, 0xE1A};
        material = GrMaterialCreate(3, textures, ops, flags, data, transforms, 0x3E0, 1);
    }
    HandleCloseSafe(a);
    HandleCloseSafe(b);
    return material;
}

// Made with the preview, not while it is drawn: the device prepares the material's shaders
// only outside a scene, and the views drawn before the preview have begun one.
void MakePlatform(Preview* p) {
    if (!(p->style & STYLE_PLATFORM) || !GrDeviceHasDefault()) return;
    const float centre[2] = {0, 0}, heights[2] = {-kPlatformHeight, kPlatformHeight};
    const HGrMaterial material = PlatformMaterial(p);
    p->platform = GrBuildCylinderModel(centre, heights, kPlatformRadius, kPlatformSegments, material);
    HandleCloseSafe(material);
}

// The platform's colour follows its target; its layers scroll.
void StepPlatform(Preview* p, float t) {
    for (Spring& c : p->platformColour) c.Step(0.25f, t);
    p->scroll = fmodf(p->scroll + 0.1f * t, 4096.0f);
}

// The platform in its own view: from beside the cylinder towards its axis, whatever the
// figure's camera does; its colour with the preview's opacity as alpha.
void PlacePlatform(Preview* p) {
    u32 colour = (p->opacity & 0xFF) << 24;
    for (u32 i = 0; i < 3; i++) {
        const float c = p->platformColour[i].current;
        const float v = (c < 0 ? 0 : c > 1 ? 1 : c) * 255;
        colour |= (u32)lroundf(v) << (16 - 8 * i);
    }
    GrModelSetColor(p->platform, &colour);
    const GrVec3 eye = {0, 220.22021f, 0}, origin = {0, 0, 0}, up = {0, 0, -1};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransPush(GR_STACK_WORLD);
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspectiveForDevice(GR_STACK_PROJECTION, 0, kDefaultFov, 48000);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &origin, &up);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(p->platform, 0);
    GrModelSetTransformCurrent(p->platform);
    const float layers[2][2] = {{0.4f, 6.141414f}, {-0.6f, 3.878788f}};
    for (u32 k = 0; k < 2; k++) {
        const GrVec3 offset = {layers[k][0] * p->scroll, 0, 0};
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransTranslate(GR_STACK_TEXTURE, &offset);
        GrTransScaleUniform(GR_STACK_TEXTURE, layers[k][1]);
        GrModelSetTexTransform(p->platform, k);
    }
    GrTransPop(GR_STACK_TEXTURE, 1);
    GrTransPop(GR_STACK_WORLD, 1);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

void Render(Preview* p, float t) {
    HModel figure = Figure(p);
    if (!figure) return;
    p->yaw.Step(0.25f, t), p->fov.Step(0.25f, t), p->zoom.Step(0.5f, t);
    for (Spring& s : p->target) s.Step(0.25f, t);
    StepPlatform(p, t);
    float step = t;
    if (p->hold > 0) {
        p->hold -= t;
        step = 0;
    }
    if (p->hiddenMask == 0xFFFFFFFF) step = 0;
    // The model layer lends its graphics models for the frame: they are not the preview's to close.
    // A model takes its opacity once built.
    if ((p->opacity != p->appliedOpacity || figure != p->opacityFigure) && ModelIsValid(figure)) {
        ModelSetOpacity(figure, p->opacity);
        p->appliedOpacity = p->opacity, p->opacityFigure = figure;
    }
    p->drawList.Truncate(0);
    ModelUpdate(figure, &p->drawList, step, 0);
    // The links are placed now: a preset kept for the built figure, then the view mode.
    if (p->waitingPreset != PRESET_FREE) ApplyPreset(p, p->waitingPreset, p->waitingSnap);
    ViewMode(p);
    if (!GrDeviceHasDefault() || !p->drawList.count) return;
    const GrVec3 target = {p->target[0].current, p->target[1].current, p->target[2].current};
    const float cy = cosf(p->yaw.current), sy = sinf(p->yaw.current), z = p->zoom.current;
    const GrVec3 o = {target.x + kCameraDistance * cy, target.y + kCameraDistance * sy, target.z + p->heightOffset};
    const GrVec3 v = {target.x + 109.18008f * cy, target.y + 109.18008f * sy, target.z - 13.405627f};
    const GrVec3 eye = {v.x + (o.x - v.x) * z, v.y + (o.y - v.y) * z, v.z + (o.z - v.z) * z};
    const GrVec3 up = {0, 0, -1};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    FrSetViewProjection(p->frame, 0, p->fov.current, 250);
    GrModelsSetTransformCurrent(p->drawList.count, p->drawList.data);
    SetLights(p);
    GrModelsSetLightZone(p->drawList.count, p->drawList.data, p->zone);
    const bool platform = p->platform && !GrDeviceGetDebugMode(nullptr);
    if (platform) PlacePlatform(p);
    const u32 black = 0xFF000000, none = 0;
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, &none, 0, 0);
    GrDeviceClear(nullptr, 2, &black);
    if (platform && (p->style & STYLE_PLATFORM_FIRST)) {
        GrDeviceRenderModels(nullptr, 1, &p->platform, 0);
    } else if (platform) {
        p->drawList.Add(p->platform);
    }
    GrDeviceRenderModels(nullptr, p->drawList.count, p->drawList.data, 0);
    GrDevicePopHaze(nullptr);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// A vertical drag or a wheel step closes in or backs off, in a view mode only.
void Zoom(Preview* p, float dy) {
    if (p->viewMode == PRESET_FREE) return;
    float z = p->zoom.current + 2 * 0.001f * dy;
    z = z < 0 ? 0 : z > 1 ? 1 : z;
    p->zoom.current = p->zoom.goal = z;
    ViewMode(p);
}

void MouseFlags(Preview* p) {
    FrSetMouseFlags(p->frame, 0, 0xFFFFFFFF);
    FrSetMouseFlags(p->frame, (p->turning ? 21u : 17u) | (p->viewMode != PRESET_FREE ? 0x22u : 0u), 0);
}

u32 PreviewRequest(Preview* p, u32 message, void* in) {
    const u32* w = (const u32*)in;
    switch (message) {
    case 70: p->hold = in ? *(const float*)in : 0; return 1;
    case 71: SetAppearance(p, (u32)(uintptr_t)in); return 1;
    case 72:
        if (!(p->style & STYLE_PLATFORM)) EdAssertFail("platform", kSrcDoll, ED_LINE(265));
        if (const u32* rec = (const u32*)in) {
            for (u32 i = 0; i < 3; i++) {
                Spring& c = p->platformColour[i];
                c.goal = (float)((rec[0] >> (8 * i)) & 0xFF) / 255;
                if (rec[1]) c.current = c.goal, c.velocity = 0;
            }
        }
        return 1;
    case 73:
        p->hiddenMask = (u32)(uintptr_t)in;
        if (p->composite) CpsSetComponentMasks(p->composite, ~p->hiddenMask, p->hiddenMask, ~0u, 0);
        return 1;
    case 74:
    case 75: {
        HandleCloseSafe(p->ready);
        p->ready = nullptr;
        const HModel* model = (const HModel*)in;
        if (model && *model) p->ready = (HModel)HandleDuplicate(*model);
        p->narrow = message == 75 ? 1 : 0;
        for (u32 s = 0; s < SLOTS; s++) PutSlot(p, s);
        return 1;
    }
    case 76:
        if (w) SetSlot(p, w[1], w[0], w[2]);
        return 1;
    case 77:
        if (w) {
            p->turning = w[0], p->cursor = w[1], p->viewMode = w[2] <= PRESET_FREE ? w[2] : PRESET_FREE;
            MouseFlags(p);
        }
        return 1;
    case 78: p->opacity = in ? (u32)lroundf(*(const float*)in * 255) : 255; return 1;
    case 79:
        p->hasTabard = w ? 1 : 0;
        if (w) memcpy(p->tabard, w, sizeof p->tabard);
        ApplyTabard(p);
        return 1;
    case 80:
        p->tabardId = (u32)(uintptr_t)in;
        ApplyTabard(p);
        return 1;
    case 81:
        if (w) {
            const u32 old = p->visibility;
            p->visibility = (p->visibility & ~w[0]) | w[1];
            const u32 changed = old ^ p->visibility;
            if (changed & 0x1) ApplyTabard(p);
            if (changed & 0x2) PutSlot(p, 4);
            if (changed & 0x4) PutSlot(p, 7);
            if (changed & 0x8) PutSlot(p, 8);
        }
        return 1;
    case 82:
        if (w) ApplyPreset(p, w[0], w[1]);
        return 1;
    case 83:
        if (w && w[0] >= 3803) EdAssertFail("kind < 3803", kSrcDoll, ED_LINE(310));
        if (w && p->composite) CpsSetItem(p->composite, w[0], w[1], w[2]);
        return 1;
    default: return 0;
    }
}

// ---- the agent doll ----

struct AgentDoll {
    HFrame frame;
    u32 style;
    u32 agent;
    u32 tabard[7], hasTabard;
    u32 highlight;
    Handle composite;  // what dresses a figure built here for a hero or another agent
};

AgentDoll* AgentOf(const FrMsgRecord* r) { return (AgentDoll*)*r->param; }
HFrame PreviewFrame(const AgentDoll* d) { return FrGetChild(d->frame, C_PREVIEW); }

// The agent's inventory while the item client holds it (a hero's may come later than the
// hero), else none.
ItCliInvId AgentInventory(u32 agent) {
    const ItCliInvId inventory = GmItemAgentToInventory(agent);
    return ItCliHasInventory(inventory) ? inventory : ItCliInvId{0};
}

// One composite part of a figure as the server describes it: the kind in the low half of the
// part word, the dye in the high half (the plain dye 43 without one), and its colour. A kind
// past the table is left out.
bool PartRecord(u32 agent, u32 part, u32 word, u32 colour, u32 rec[3]) {
    const u32 kind = word & 0xFFFF;
    if (!kind) return false;
    if (kind >= COMPOSITE_KINDS) {
        LogPrintf(1, "GmAgentDoll: agent %u part %u of kind %u left out", agent, part, kind);
        return false;
    }
    rec[0] = kind, rec[1] = word < 0x10000 ? 43u : word >> 16, rec[2] = colour;
    return true;
}

// Whether a pet record names the files of its figure: a model file id, and a geometry file id
// or 0. A record that names none, or an id past the archive's ids, leaves the pet to its
// avatar's figure (the latter with a line).
bool PetFiles(u32 agent, const ChCliPet& pet) {
    if (!pet.valueA) return false;
    if ((i32)pet.valueA < 0 || (i32)pet.valueB < 0) {
        LogPrintf(1, "GmAgentDoll: pet %u names the files 0x%x, 0x%x; its avatar's figure is shown", agent, pet.valueA,
                  pet.valueB);
        return false;
    }
    return true;
}

// A figure built here is shown by the preview, which keeps a handle of its own; the composite
// that dresses it stays with the doll until the next figure.
void ShowBuilt(AgentDoll* d, HFrame p, HModel model, Handle composite, u32 message) {
    if (model) FrSendMsg(p, message, &model, nullptr);
    HandleCloseSafe(model);
    if (model) {
        d->composite = composite;
    } else {
        HandleCloseSafe(composite);
    }
}

void RebuildModel(AgentDoll* d) {
    HFrame p = PreviewFrame(d);
    if (!p) return;
    const u32 agent = d->agent;
    if (agent == ChCliGetPlayerAgentId()) {
        FrSendMsg(p, 74, nullptr, nullptr);
        HandleCloseSafe(d->composite);
        d->composite = nullptr;
        CpsCompositeDesc desc{};
        CpsGetCompositeData(nullptr, &desc);
        FrSendMsg(p, 71, (void*)(uintptr_t)desc.appearance, nullptr);
        return;
    }
    if (const u32 override = ChCliAgentGetModelOverride(agent)) {
        FrSendMsg(p, 74, nullptr, nullptr);
        HandleCloseSafe(d->composite);
        d->composite = nullptr;
        FrSendMsg(p, 71, (void*)(uintptr_t) override, nullptr);
        for (u32 i = 0; i < 5; i++) {
            u32 rec[3];
            if (PartRecord(agent, i, ChCliAgentGetModelPart(agent, i), ChCliAgentGetModelPartColor(agent, i), rec))
                FrSendMsg(p, 83, rec, nullptr);
        }
        return;
    }
    const Handle old = d->composite;
    d->composite = nullptr;
    HModel model = nullptr;
    Handle composite = nullptr;
    u32 message = 74;
    if (const ChCliActiveHero* hero = ChCliHeroFindByAgent(agent)) {
        // The hero's figure from its record: its appearance word and five parts.
        const ChCliHeroData* data = ChCliHeroFindData(hero->hero);
        if (data && data->hasAppearance) {
            const f32 origin[3] = {0, 0, 0};
            f32 scale = 1;
            composite = CpsCreatePlayer(0, 0, data->hasAppearance, origin, &model, &scale);
            for (u32 i = 0; composite && i < 5; i++) {
                u32 rec[3];
                if (PartRecord(agent, i, data->models[i], data->colours[i], rec))
                    CpsSetItem(composite, rec[0], rec[1], rec[2]);
            }
        }
        if (hero->hero == HERO_NARROW) message = 75;
    } else if (ChCliPet pet; ChCliPetGetInfo(agent, &pet) && PetFiles(agent, pet)) {
        // A pet's figure from its record: its model file and the geometry file built into it.
        const f32 origin[3] = {0, 0, 0};
        f32 scale = 1;
        composite = CpsCreateComposite(pet.valueA, pet.valueB, origin, &model, &scale);
    } else {
        // Any other agent: a copy of its avatar's figure.
        AvCloneCharModel(agent, &model, &composite);
    }
    if (model) {
        ShowBuilt(d, p, model, composite, message);
    } else {
        HandleCloseSafe(composite);
        d->composite = old;  // an agent without a figure leaves the preview as it is
        return;
    }
    HandleCloseSafe(old);
}

// The override, else for the player the guild's cape once the guild has one, else none.
void Tabard(AgentDoll* d) {
    HFrame p = PreviewFrame(d);
    if (!p) return;
    const u32* cape = d->hasTabard ? d->tabard : nullptr;
    if (!cape && d->agent && d->agent == ChCliGetPlayerAgentId() && GuCliGetPlayerGuildId()) {
        cape = GuCliGuildGetCape(0);
        if (cape && !GmCapeIsValid(cape)) cape = nullptr;
    }
    FrSendMsg(p, 79, (void*)cape, nullptr);
}

// What the player's figure hides by the character's mode bits: in a town the odd bits, in an
// explorable or battle instance the even ones (and slots 7 and 8 where the map hides them).
u32 Visibility(const AgentDoll* d) {
    u32 v = 0;
    if (d->agent && d->agent == ChCliGetPlayerAgentId()) {
        const u32 m = ChCliGetModeBits(), type = MsCliGetInstanceType();
        if (type == MSCLI_INSTANCE_TOWN || type == MSCLI_INSTANCE_BATTLE) {
            const u32 shift = type == MSCLI_INSTANCE_TOWN ? 1 : 0;
            for (u32 bit = 0; bit < 4; bit++)
                if (!(m & (1u << (2 * bit + shift)))) v |= 1u << bit;
            const u32 flags = MsCliGetMapFlags();
            if (type == MSCLI_INSTANCE_BATTLE && (flags & 0x40000) && !(flags & 0x40000000)) v |= 0xC;
        }
    }
    if (d->hasTabard) v = (v & ~1u) | 0xC;
    return v;
}

void ApplyVisibility(AgentDoll* d) {
    const u32 rec[2] = {0xFFFFFFFF, Visibility(d)};
    if (HFrame p = PreviewFrame(d)) FrSendMsg(p, 81, (void*)rec, nullptr);
}

void Bind(AgentDoll* d, u32 agent) {
    if (agent == d->agent) return;
    d->agent = agent;
    HFrame p = PreviewFrame(d);
    if (p) FrShow(p, agent ? 1 : 0);
    if (!agent) return FrClearTip(d->frame);
    for (u32 s = 0; s < SLOTS; s++) {
        const u32 empty[3] = {0, s, 0};
        if (p) FrSendMsg(p, 76, (void*)empty, nullptr);
    }
    RebuildModel(d);
    Tabard(d);
    ApplyVisibility(d);
    if (const ItCliInvId inventory = AgentInventory(agent))
        for (u32 s = 0; s < SLOTS; s++) {
            u32 visible = 0;
            const u32 item = ItCliGetEquippedItem(inventory, s, &visible);
            const u32 set[3] = {visible ? item : 0, s, 0};
            if (p) FrSendMsg(p, 76, (void*)set, nullptr);
        }
    if (d->style & 0x4000)
        if (const wchar* name = ChCliAgentGetName(agent)) {
            GmShellSetTextTip(d->frame, name);
            const float offset[2] = {0, 0};
            FrSetTipPlacement(d->frame, 4, 2, offset);
        }
}

// The highlight: nine-slice borders 4 units outside the doll, the selected one (bit 1) under
// the figure's layer, the hovered one (bit 0) over it. Its bits are its parameter word.
u32 HighlightProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CREATE && in) *record->param = *(const uintptr_t*)in;
    if (record->message == 70) {
        *record->param = (uintptr_t)in;
        FrClearModels(record->frame);
        return 1;
    }
    if (record->message == FR_MSG_DRAW)
        if (const FrDrawRecord* r = (const FrDrawRecord*)in) {
            const u32 bits = (u32)*record->param, size[2] = {32, 32};
            const float rect[4] = {r->frame[0] - 4, r->frame[1] - 4, r->frame[2] + 4, r->frame[3] + 4};
            wchar name[FILE_ID_NAME_CHARS];
            if ((bits & 2) && (r->layers & 0x1)) {
                FileMakeIdName(257163, name);
                FrAddNineSliceThirds(record->frame, rect, name, size, 7, 26, 0, nullptr);
            }
            if ((bits & 1) && (r->layers & 0x20)) {
                FileMakeIdName(265544, name);
                FrAddNineSliceThirds(record->frame, rect, name, size, 14, 26, 5, nullptr);
            }
        }
    return FrDefProc(record, in, out);
}

// A highlight change clears the borders so that they are drawn again.
void SetHighlight(AgentDoll* d, u32 bits) {
    if (bits == d->highlight) return;
    d->highlight = bits;
    HFrame h = FrGetChild(d->frame, C_HIGHLIGHT);
    if (!h && (h = FrCreate(d->frame, 0x80, C_HIGHLIGHT, HighlightProc, bits, nullptr))) {
        FrSetZOrder(h, 2);
        FrSetMouseFlags(h, 0, 0xFFFFFFFF);
    }
    if (h) FrSendMsg(h, 70, (void*)(uintptr_t)bits, nullptr);
}

// Whether a dragged item may be dropped on the doll to be equipped.
bool Accepts(const AgentDoll* d, u32 item) {
    if (!AgentInventory(d->agent) || !item || !ItCliItemIsComplete(item) || !ItCliItemCanEquip(item)) return false;
    const bool hero = ChCliHeroFindByAgent(d->agent) != nullptr;
    return !(hero && GmItemMaskHasArmorSlot(ItCliItemGetEquipSlotMask(item) & 0x1FF));
}

}  // namespace

bool GmCapeIsValid(const u32 cape[7]) {
    if (!cape) return false;
    // Colours are bytes of hue and shade, then the shape, emblem and pattern tables the cape
    // painter reads and its 14 border styles (0 none).
    const u32 limits[7] = {
        256, 256, 256, ConstWorldGetPairCount(), ConstWorldGetValue32Count(), ConstWorldGetMapFileCount(), 14};
    for (u32 i = 0; i < 7; i++)
        if (cape[i] >= limits[i]) {
            LogPrintf(2, "Guild: a cape with word %u = %u (at most %u) is shown as none", i, cape[i], limits[i] - 1);
            return false;
        }
    return true;
}

u32 GmDollProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (in && ((FrClassInfo*)in)->style) *((FrClassInfo*)in)->style |= 0x40;
        break;
    case FR_MSG_CREATE: {
        if (PreviewOf(record)) EdAssertFail("!obj", kSrcDoll, ED_LINE(390));
        Preview* p = new (MemAlloc(sizeof(Preview), MEM_FLAG_ZERO, kSrcDoll, ED_LINE(391))) Preview{};
        p->frame = record->frame;
        p->style = record->style;
        p->yaw = Spring{kDefaultYaw, kDefaultYaw, 0};
        p->fov = Spring{kDefaultFov, kDefaultFov, 0};
        p->target[2] = Spring{-34, -34, 0};
        p->viewMode = p->lastPreset = PRESET_FREE;
        p->waitingPreset = PRESET_FREE;
        p->turning = 1;
        p->opacity = 255;
        p->drawList.InitGrow32();
        *record->param = (uintptr_t)p;
        MouseFlags(p);
        MakePlatform(p);
        FrEnableCacheMsg(p->frame, 1);  // the figure and its camera move every frame
        break;
    }
    case FR_MSG_DESTROY:
        if (Preview* p = PreviewOf(record)) {
            DestroyComposite(p);
            HandleCloseSafe(p->ready);
            HandleCloseSafe(p->platform);
            for (HGrLight l : p->lights) HandleCloseSafe(l);
            HandleCloseSafe(p->zone);
            p->drawList.FreeStorage();
            p->~Preview();
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_CACHE_DRAW:
        if (Preview* p = PreviewOf(record); p && in) Render(p, ((const FrCacheDrawMsg*)in)->dt);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (Preview* p = PreviewOf(record); p && in) {
            const FrMouseMsg* m = (const FrMouseMsg*)in;
            if (m->button <= 2 && p->turning && FrIsButtonDown(m->button)) FrCaptureMouse(m->button);
            p->lastX = m->x, p->lastY = m->y;
            p->dragging = 1;
            FrNotifyParent(record->frame, 6, in, nullptr);
        }
        break;
    case FR_MSG_MOUSE_UP:
        if (Preview* p = PreviewOf(record)) p->dragging = 0;
        break;
    case FR_MSG_MOUSE_MOVE:
        if (Preview* p = PreviewOf(record); p && in) {
            const FrMouseMsg* m = (const FrMouseMsg*)in;
            if (p->dragging && m->held && p->turning && !(m->modifiers & 2)) {
                const float dx = m->x - p->lastX;
                p->yaw.current -= 0.002f * dx;
                p->yaw.goal -= 0.002f * dx;
            }
            if (p->dragging && m->held) Zoom(p, m->y - p->lastY);
            p->lastX = m->x, p->lastY = m->y;
        }
        break;
    case FR_MSG_WHEEL:  // the step in the record's first word
        if (Preview* p = PreviewOf(record); p && in) Zoom(p, (float)*(const i32*)in);
        break;
    case FR_MSG_MOUSE_OVER: FrNotifyParent(record->frame, 7, in, nullptr); break;
    case GM_ITEM_QUERY_STATE:
        if (Preview* p = PreviewOf(record); p && out) {
            GmDollLook* o = (GmDollLook*)out;
            for (u32 s = 0; s < SLOTS; s++) o->shown[s] = p->shown[s];
            o->yaw = p->yaw.current, o->fov = p->fov.current, o->zoom = p->zoom.current;
            o->targetZ = p->target[2].current;
            o->visibility = p->visibility;
            o->hasModel = Figure(p) ? 1 : 0;
            o->preset = p->lastPreset, o->viewMode = p->viewMode;
            o->cape = p->cape;
            o->appearance = p->appearance, o->ready = p->ready ? 1 : 0, o->narrow = p->narrow;
            o->readyFile = 0;
            if (p->ready) {
                wchar name[260];
                ModelGetFileName(p->ready, 260, name);
                o->readyFile = FileNameToId(name);
            }
        }
        return 1;
    default:
        if (record->message >= 70 && record->message <= 83)
            if (Preview* p = PreviewOf(record)) return PreviewRequest(p, record->message, in);
        break;
    }
    return FrDefProc(record, in, out);
}

u32 GmAgentDollProc(const FrMsgRecord* record, void* in, void* out) {
    AgentDoll* d = AgentOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (d) EdAssertFail("!obj", kSrcAgent, ED_LINE(470));
        d = new (MemAlloc(sizeof(AgentDoll), MEM_FLAG_ZERO, kSrcAgent, ED_LINE(471))) AgentDoll{};
        d->frame = record->frame;
        d->style = record->style;
        *record->param = (uintptr_t)d;
        // Items and gold are dropped on the doll itself (the preview over it takes none).
        FrSetMouseFlags(d->frame, 8, 0);
        // The panel background (with style 0x2000) and the preview: the panel is opaque, so it
        // lies behind the preview (a higher order draws over a lower one), which would otherwise
        // stand hidden under it.
        if (d->style & 0x2000) {
            const FrProc proc = GmShellOr(GmShell().panel, FrDefProc);
            if (HFrame panel = FrCreate(d->frame, 0x80, C_PANEL, proc, 0, nullptr)) {
                FrSetZOrder(panel, -1);
                FrSetMouseFlags(panel, 0, 0xFFFFFFFF);
            }
        }
        if (HFrame p = FrCreate(d->frame, (d->style & 0x1000) ? 0x5080 : 0x4080, C_PREVIEW, GmDollProc, 0, nullptr)) {
            FrSetZOrder(p, 0);
            FrShow(p, 0);
        }
        for (u32 n : {(u32)NOTICE_EQUIPPED, (u32)NOTICE_UNEQUIPPED, (u32)NOTICE_AVATAR, (u32)NOTICE_HERO,
                      (u32)NOTICE_MODE, (u32)NOTICE_GUILD_A, (u32)NOTICE_GUILD_B, (u32)NOTICE_GUILD_C})
            FrRegisterNotice(d->frame, n);
        break;
    }
    case FR_MSG_DESTROY:
        if (d) {
            HandleCloseSafe(d->composite);
            MemFree(d);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (d && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            if (n->childId == C_PREVIEW && (n->code == 6 || n->code == 7)) {
                FrNotifyParent(d->frame, n->code + 2, n->in, n->out);
                return 1;
            }
        }
        break;
    case 40:
        if (const FrDragMsg* m = (const FrDragMsg*)in; d && m && m->accepted) {
            if (m->value == DRAG_STORAGE_GOLD && d->agent && d->agent == ChCliGetPlayerAgentId() &&
                GmGoldMaxWithdraw()) {
                *(i32*)m->accepted = 5;
                return 1;
            }
            if (m->value == DRAG_ITEM && m->payload && Accepts(d, *(const u32*)m->payload)) {
                *(i32*)m->accepted = 6;
                return 1;
            }
        }
        break;
    case 38:
        if (const FrDragMsg* m = (const FrDragMsg*)in;
            d && m && m->value == DRAG_ITEM && m->payload && Accepts(d, *(const u32*)m->payload)) {
            u32 words[2] = {*(const u32*)m->payload, d->agent};
            FrPostNotice(NOTICE_EQUIP_DROPPED, words, nullptr);
            return 1;
        }
        break;
    case NOTICE_AVATAR:
    case NOTICE_HERO:
        if (const u32* w = (const u32*)in; d && w && d->agent && w[record->message == NOTICE_HERO ? 1 : 0] == d->agent)
            RebuildModel(d);
        break;
    case NOTICE_MODE:
        if (d && d->agent && d->agent == ChCliGetPlayerAgentId()) ApplyVisibility(d);
        break;
    case NOTICE_GUILD_A:
    case NOTICE_GUILD_B:
    case NOTICE_GUILD_C:
        if (d && d->agent) Tabard(d);
        break;
    case NOTICE_EQUIPPED:
    case NOTICE_UNEQUIPPED:
        if (d && in && d->agent && AgentInventory(d->agent) && ItCliNoticeInventory(in) == AgentInventory(d->agent)) {
            const u32* w = (const u32*)in;
            const u32 item = record->message == NOTICE_EQUIPPED && w[3] ? w[1] : 0;
            const u32 set[3] = {item, w[2], 0};
            if (HFrame p = PreviewFrame(d)) FrSendMsg(p, 76, (void*)set, nullptr);
        }
        break;
    default:
        if (record->message >= 70 && record->message <= 83) EdAssertFail("agent doll request", kSrcAgent, ED_LINE(520));
        if (d && record->message >= 84 && record->message <= 90) {
            HFrame p = PreviewFrame(d);
            switch (record->message) {
            case 84: Bind(d, (u32)(uintptr_t)in); break;
            case 85:
                if (p && (d->style & STYLE_PLATFORM)) FrSendMsg(p, 72, in, nullptr);
                break;
            case 86:
            case 87: {
                const u32 bit = record->message == 86 ? 1 : 2;
                SetHighlight(d, (uintptr_t)in ? d->highlight | bit : d->highlight & ~bit);
                break;
            }
            case 88:
                if (p) FrSendMsg(p, 77, in, nullptr);
                break;
            case 89:
                d->hasTabard = in ? 1 : 0;
                if (in) memcpy(d->tabard, in, sizeof d->tabard);
                Tabard(d);
                ApplyVisibility(d);
                break;
            case 90:
                if (p && in) {
                    const u32* w = (const u32*)in;
                    FrSendMsg(p, 82, in, nullptr);
                    FrSendMsg(p, 73, (void*)(uintptr_t)(w[1] && w[0] == 3 ? 0xFFFFFF70u : 0u), nullptr);
                }
                break;
            }
            return 1;
        }
        if (d && record->message == GM_ITEM_QUERY_STATE && out) {
            ((u32*)out)[0] = d->agent, ((u32*)out)[1] = d->highlight;
            return 1;
        }
        break;
    }
    return FrDefProc(record, in, out);
}
