// The skill icon: a skill's picture inside the frame shape of its kind, with the overlay
// children that show its state (recharge clock, adrenaline, remaining time, key, veils,
// requirement marks ...). The owner drives it only by its requests 70-87. The same file
// holds the module that owns the icon texture cache.
#include <math.h>

#include <new>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Gm/Gm.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"

namespace {

// An icon keeps its skill, agent and dim state, and puts everything drawn over the picture into
// child frames. Requests 70 to 87 go to Request, which changes a field or adds, feeds or removes a
// child. A change of skill or dimming discards the material and model through ReleaseLook, and
// BuildLook makes them again at the next draw or drag. Overlays that compete for the icon are
// settled by Arbitrate, which must run again when one of them comes or goes. All icons share the
// class resources and a texture cache counted by users.
const char kSrc[] = "GmCtlSkImage";

enum : u32 {
    FILE_ATLAS = 265556,
    FILE_DEFAULT = 265559,
    SHAPES = 12,
    STYLE_COMPACT = 0x1000,
    STYLE_LIVE = 0x2000,
    TRIM_LIMIT = 100,
    CODE_CLOCK_DONE = 6,
    MATERIAL_FLAGS = 994,
    STAGE_FLAGS = 410,
};

// Child ids and their drawing order.
enum : u32 {
    C_DISABLED = 0,
    C_ADRENALINE = 1,
    C_CAPTURE = 2,
    C_TIME = 3,
    C_VEIL = 4,
    C_MARK = 5,
    C_KEY = 6,
    C_DOWNLOAD = 7,
    C_HOVER = 8,
    C_ACTIVE = 9,
    C_IN_USE = 10,
    C_READY = 11,
    C_CLOCK = 12,
    C_NEEDS = 13,
    C_DROP = 14,
};
// Indexed by child id. The values 0 to 14 each occur once, so no two children share a place: the
// clock, id 12, gets 4 and the veil, id 4, gets 11.
const i32 kZOrder[15] = {8, 3, 14, 2, 11, 12, 10, 0, 13, 6, 9, 7, 4, 1, 5};

// Notices the live icon follows.
enum : u32 {
    NOTICE_AGENT_STATUS = 0x10000009,
    NOTICE_AGENT_MARK = 0x1000000A,
    NOTICE_TARGETS = 0x10000020,
    NOTICE_EQUIP_A = 0x100000EC,
    NOTICE_EQUIP_B = 0x100000EF,
};

struct Icon {
    HFrame frame;
    // Kept as 0 or 1. It selects the material, so a change has to discard the one already built.
    u32 dimmed;
    HGrMaterial material;
    HGrModel model;
    u32 skill;
    // While this is non-zero the icon holds one cache reference to the file, given back on a
    // change of skill or on destruction.
    u32 iconFile;
    // What the owner asked for; whether the glow child exists is decided by Arbitrate.
    u32 readyWanted;
    u32 agent;
    u32 shape;  // of the model built; GM_SK_KEY_NONE while none is
};

Icon* Of(const FrMsgRecord* r) { return (Icon*)*r->param; }

// ---- the module and the class resources ----

struct Module {
    // Starts not yet matched by an end; the cache exists while this is above zero.
    u32 users;
    GmCtlTextureCache* cache;
};
Module g_module;

struct ClassResources {
    HGrTexture tint;
    HGrTexture atlas;
    HGrMaterial defaults[2];  // plain, dimmed
    HGrGeoset shapes[SHAPES];
};
ClassResources g_class;

// Vertex format 769: position and two texture-coordinate sets.
struct ShapeVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};

HGrGeoset BuildShape(u32 shape) {
    const u32 cell = GmCtlSkImageAtlasCell(shape);
    if (cell >= 16) EdAssertFail("cell < 16", kSrc, ED_LINE(111));
    // The atlas is read as rows of four cells, each 56 wide and high: cell 6 is column 2, row 1,
    // so it begins at 112, 56.
    const float px = (float)(cell % 4 * 56), py = (float)(cell / 4 * 56);
    // Moving in by half a texel keeps filtering from mixing in the neighbouring cell. Cell 6 spans
    // 112.5 to 167.5 across the 256 of the atlas.
    const float left = px / 256 + 0.5f / 256, top = py / 256 + 0.5f / 256;
    const float right = (px + 56) / 256 - 0.5f / 256, bottom = (py + 56) / 256 - 0.5f / 256;
    // The picture loses a sixteenth on each side, which is 4 pixels of a 64-pixel picture.
    const float a = 1.0f / 16, b = 15.0f / 16;
    const ShapeVertex v[4] = {
        {0, 0, 0, a, b, left, bottom},
        {1, 0, 0, b, b, right, bottom},
        {0, 1, 0, a, a, left, top},
        {1, 1, 0, b, a, right, top},
    };
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | 0x300, v, 6, indices, 0);
}

// The icon picture framed by the atlas cell (second coordinate set), and in the dimmed form
// covered by the grey tint.
HGrMaterial BuildMaterial(HGrTexture icon, u32 dimmed) {
    const HGrTexture textures[3] = {icon, g_class.atlas, g_class.tint};
    const u32 ops[3] = {0, 7, 7};
    const u32 flags[3] = {STAGE_FLAGS, STAGE_FLAGS, STAGE_FLAGS};
    // The atlas uses the second coordinate set, which selects the shape's cell; picture and tint
    // use the first. An undimmed material takes only the first two entries of each array.
    const i32 sets[3] = {0, 1, 0};
    return GrMaterialCreate(dimmed ? 3 : 2, textures, ops, flags, sets, nullptr, MATERIAL_FLAGS, 0);
}

void ClassStart() {
    // This has to come first because the default picture is taken from the cache below.
    GmCtlSkImageModuleStart();
    const u8 grey[4] = {64, 64, 64, 192};
    g_class.tint = GrBuildColorTexture(grey);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(FILE_ATLAS, 0, name);
    g_class.atlas = GrTextureLoad(name, 0x10);
    HGrTexture picture = nullptr;
    // This gives both a cache reference and a texture handle. The handle is closed after the two
    // materials are made; the reference is kept until ClassEnd.
    g_module.cache->Acquire(FILE_DEFAULT, &picture);
    g_class.defaults[0] = BuildMaterial(picture, 0);
    g_class.defaults[1] = BuildMaterial(picture, 1);
    HandleCloseSafe(picture);
    for (u32 s = 0; s < SHAPES; s++) g_class.shapes[s] = BuildShape(s);
}

void ClassEnd() {
    for (HGrGeoset& g : g_class.shapes) HandleCloseSafe(g);
    for (HGrMaterial& m : g_class.defaults) HandleCloseSafe(m);
    HandleCloseSafe(g_class.atlas);
    HandleCloseSafe(g_class.tint);
    g_class = ClassResources{};
    // The reference goes back before the module ends, since the last user's end destroys the
    // cache.
    if (g_module.cache) g_module.cache->Release(FILE_DEFAULT);
    GmCtlSkImageModuleEnd();
}

// ---- children ----

HFrame Child(const Icon* o, u32 id) { return FrGetChild(o->frame, id); }

HFrame MakeChild(Icon* o, u32 id, FrProc proc, uintptr_t param, u32 style = 128) {
    HFrame c = FrCreate(o->frame, style, id, proc, param, nullptr);
    if (!c) return 0;
    // The overlays take no mouse input, and their drawing order comes from the table, whatever
    // order they were created in.
    FrSetMouseFlags(c, 0, 0xFFFFFFFF);
    FrSetZOrder(c, kZOrder[id]);
    return c;
}

void Remove(Icon* o, u32 id) {
    if (HFrame c = Child(o, id)) FrDestroy(c);
}

void Present(Icon* o, u32 id, FrProc proc, u32 on) {
    if (!on) return Remove(o, id);
    // A child already present is left alone, so repeating a request does not restart it.
    if (!Child(o, id)) MakeChild(o, id, proc, 0);
}

// Among veil, clock and active mark, the first one present in that order is shown and the others
// are hidden but kept. They can therefore return on a later call without being made again. The
// adrenaline fill and the ready glow are then decided from the result.
void Arbitrate(Icon* o) {
    // Zero stands for none, which works because child id 0 is not among the candidates.
    u32 shown = 0;
    if (HFrame veil = Child(o, C_VEIL)) {
        FrShow(veil, 1);
        shown = C_VEIL;
    }
    for (u32 id : {(u32)C_CLOCK, (u32)C_ACTIVE})
        if (HFrame c = Child(o, id)) {
            FrShow(c, shown ? 0 : 1);
            if (!shown) shown = id;
        }
    u32 adrenalineShown = 0;
    if (HFrame fill = Child(o, C_ADRENALINE)) {
        // The fill gives way to the veil and the active mark, but stays visible together with the
        // clock.
        adrenalineShown = shown == C_VEIL || shown == C_ACTIVE ? 0 : 1;
        FrShow(fill, adrenalineShown);
    }
    u32 needsShown = 0;
    // The requirement child reports through the output whether it counts as shown; without that
    // child the value stays 0.
    if (HFrame needs = Child(o, C_NEEDS)) FrSendMsg(needs, 70, nullptr, &needsShown);
    // The glow needs the icon free of the other overlays. If it is wanted while a clock runs, it
    // is absent, and the Arbitrate call after the clock's removal creates it.
    const u32 glow = o->readyWanted && !shown && !adrenalineShown && !needsShown;
    Present(o, C_READY, GmCtlSkImageReadyProc, glow);
}

// Both handles are dropped together because the model is built from the material. The cleared
// layer value, 32, is the bit the draw message tests before it calls Draw.
void ReleaseLook(Icon* o) {
    HandleCloseSafe(o->model);
    HandleCloseSafe(o->material);
    o->model = nullptr;
    o->material = nullptr;
    o->shape = GM_SK_KEY_NONE;
    FrClearLayers(o->frame, 32);
}

// ---- the requirement marks ----

u32 KindOf(const ConstSkillRec* s) {
    if (!s) return 6;
    switch (s->special) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: break;
    }
    switch (s->type) {
    case 4: return 4;
    case 6: return 3;
    case 25: return 5;
    default: return 6;
    }
}

// The two full groups are tested before the smaller ones they contain: 0x46 gives 5, while 0x02
// alone gives 1. The result 9 means no weapon mark.
u32 WeaponStateOf(u32 w) {
    if ((w & 0xB9) == 0xB9) return 4;
    if ((w & 0x46) == 0x46) return 5;
    if (w & 0x3) return (w & 0x1) ? 0 : 1;
    if (w & 0x8) return 2;
    if (w & 0x30) return (w & 0x10) ? 3 : 6;
    if (w & 0xC0) return (w & 0x40) ? 7 : 8;
    return 9;
}

// Each known item type maps to one bit of a skill's weapon mask, with 22 and 26 sharing a bit. An
// unknown type gives 0 and so meets no requirement.
u32 WeaponBitOfItemType(u32 type) {
    switch (type) {
    case 2: return 0x01;
    case 5: return 0x02;
    case 15: return 0x10;
    case 22:
    case 26: return 0x04;
    case 27: return 0x80;
    case 32: return 0x08;
    case 35: return 0x20;
    case 36: return 0x40;
    default: return 0;
    }
}

// The inventory of the player's own or an active hero's agent while the item client holds it,
// else none.
ItCliInvId InventoryOf(u32 agent) {
    const ItCliInvId inventory = GmItemAgentToInventory(agent);
    return ItCliHasInventory(inventory) ? inventory : ItCliInvId{0};
}

// Works out three marks, for kind, target and weapon, with 6, 6 and 9 meaning none, and hands them
// to one child. It reads the skill, the agent and the current game state anew, so callers only
// have to run it after one of these changes.
void RefreshNeeds(Icon* o, u32 style) {
    const ConstSkillRec* s = o->skill ? ConstSkillGet(o->skill) : nullptr;
    const u32 kind = KindOf(s);
    u32 target = 6, targetUnmet = 0;
    const u32 bits = s ? (s->targetBits & 0x1F) : 0;
    // Target requirements are judged only for the player's own agent, because the effective target
    // belongs to the player.
    if (o->agent && o->agent == ChCliGetPlayerAgentId() && bits) {
        // One mark stands for all the bits, chosen by a fixed order: 0x9 contains 0x1 and 0x8 and
        // gives 0, not 3.
        target = (bits & 0x2) ? 1 : (bits & 0x4) ? 2 : (bits & 0x1) ? 0 : (bits & 0x8) ? 3 : 4;
        u32 met = 0;
        const u32 effective = AvSelectGetEffectiveTarget();
        // With no valid target nothing is met, so any required bit counts as unmet.
        if (effective && AvIsAgentValid(effective)) {
            const u32 allegiance = AvGetAllegiance(effective);
            if (allegiance == 2 || allegiance == 3) {
                const u32 mark = AvGetCharActivity(effective), flags = AvGetStatusFlags(effective);
                if (mark == 3) met |= 0x1;
                if (mark == 1) met |= 0x2;
                if (mark == 2) met |= 0x4;
                if (flags & 0x80) met |= 0x8;
                if (flags & 0x800) met |= 0x10;
            }
        }
        // Every required bit must be met: bits 0x3 with met 0x1 leaves 0x2, which is unmet.
        targetUnmet = (bits & ~met) != 0;
    }
    u32 weapon = 9, weaponUnmet = 0;
    if (o->agent && s && s->weaponReq) {
        weapon = WeaponStateOf(s->weaponReq);
        // The equipped item is not looked up while observing. In that case, or when no item is
        // found, the weapon is not marked unmet.
        if (weapon != 9 && !MsCliIsObserving()) {
            const ItCliInvId owner = InventoryOf(o->agent);
            const u32 item = owner ? ItCliGetEquippedItem(owner, 0, nullptr) : 0;
            if (item && ItCliItemExists(item)) {
                const ItCliItemData* data = ItCliGetItemData(item);
                // A mask of 0x30 accepts item type 15, whose bit is 0x10, but not type 27, whose
                // bit is 0x80.
                weaponUnmet = (s->weaponReq & WeaponBitOfItemType(data ? data->type : 0)) == 0;
            }
        }
    }
    u32 combined;
    // An icon that is not live shows the target a skill asks for, met or not, and no weapon mark.
    // A live one keeps only the marks that are unmet.
    if (!(style & STYLE_LIVE)) {
        weapon = 9;
        combined = 0;
    } else {
        if (!targetUnmet) target = 6;
        if (!weaponUnmet) weapon = 9;
        combined = targetUnmet || weaponUnmet;
    }
    // With nothing to mark, the child is removed. Arbitrate runs only if there was one, since its
    // going may allow the ready glow.
    if (kind == 6 && target == 6 && weapon == 9) {
        if (Child(o, C_NEEDS)) {
            Remove(o, C_NEEDS);
            Arbitrate(o);
        }
        return;
    }
    HFrame needs = Child(o, C_NEEDS);
    if (!needs) needs = MakeChild(o, C_NEEDS, GmCtlSkImageNeedsProc, 0);
    u32 state[4] = {kind, target, weapon, combined}, changed = 0;
    // The child reports whether the state differs from what it had, so an unchanged refresh does
    // not disturb the overlays.
    FrSendMsg(needs, 71, state, &changed);
    if (changed) Arbitrate(o);
}

// ---- the skill ----

u32 IconFileOf(u32 skill) {
    // A shell that supplies its own lookup takes precedence over the skill table.
    if (GmShell().skillIconFile) return GmShell().skillIconFile(skill);
    return ConstSkillGet(skill)->iconFileId;
}

void SetSkill(Icon* o, u32 style, u32 skill) {
    // A skill the table does not know (from the server, a bar record or a template code) shows as
    // an empty icon.
    if (skill > GM_SKILL_MAX) {
        LogPrintf(2, "GmCtlSkImage: unknown skill %u shown as none", skill);
        skill = 0;
    }
    // The comparison follows the range test, so two different unknown ids in a row both count as 0
    // and the second does nothing.
    if (skill == o->skill) return;
    o->skill = skill;
    ReleaseLook(o);
    Remove(o, C_DOWNLOAD);
    // The reference must be released while the field still holds the old file id; after that the
    // field can take the new one.
    if (o->iconFile) g_module.cache->Release(o->iconFile);
    o->iconFile = 0;
    if (skill) {
        o->iconFile = IconFileOf(skill);
        // The skill table of this build names no picture for most skills: those show the
        // default picture.
        if (o->iconFile) g_module.cache->Acquire(o->iconFile, nullptr);
    }
    // The remaining-time bar takes its colour from the skill, so an existing bar is recoloured.
    if (HFrame bar = Child(o, C_TIME)) {
        u8 colour[4];
        GmCtlSkImageColour(skill, style, colour);
        FrSendMsg(bar, 70, colour, nullptr);
    }
    // This comes after the skill field is set, because the marks are worked out from it.
    RefreshNeeds(o, style);
}

// ---- drawing ----

// The material and model, built when first needed after a change.
void BuildLook(Icon* o, u32 style) {
    // Material and model are checked separately, so if the model could not be made, a later call
    // tries again with the same material.
    if (!o->material) {
        if (o->skill && o->iconFile) {
            HGrTexture picture = nullptr;
            g_module.cache->Get(o->iconFile, &picture);
            o->material = BuildMaterial(picture, o->dimmed);
            HandleCloseSafe(picture);
        } else {
            HGrMaterial m = g_class.defaults[o->dimmed ? 1 : 0];
            // The shared default is duplicated so that ReleaseLook can close this handle like that
            // of any other material.
            o->material = m ? (HGrMaterial)HandleDuplicate(m) : nullptr;
        }
    }
    if (!o->model && o->material) {
        const u32 shape = GmCtlSkImageShape(o->skill, style);
        HGrGeoset geoset = g_class.shapes[shape];
        HGrMaterial material = o->material;
        o->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (o->model) {
            GrModelSetLayer(o->model, 6);
            o->shape = shape;
        }
    }
}

void Draw(Icon* o, u32 style, const FrDrawRecord* d) {
    BuildLook(o, style);
    if (o->model) GmCtlSkImageAddStretched(o->frame, o->model, d, 5);
    // A picture the archive does not yet hold gets a download child. The test for an existing one
    // matters because this runs at every draw.
    if (o->iconFile && !FileArchiveHasIdStream(nullptr, o->iconFile, 0) && !Child(o, C_DOWNLOAD))
        MakeChild(o, C_DOWNLOAD, GmCtlSkImageDownloadProc, o->iconFile);
}

// ---- requests ----

void OnAdrenaline(Icon* o, const u32* pair) {
    const u32 current = pair ? pair[0] : 0, required = pair ? pair[1] : 0;
    // A null pair reads as 0 of 0 and removes the fill. Passing this test also means required is
    // above zero, so the division below is valid: 3 of 8 gives 0.375.
    if (current < required) {
        HFrame fill = Child(o, C_ADRENALINE);
        if (!fill) {
            fill = MakeChild(o, C_ADRENALINE, GmCtlSkImageAdrenalineProc, 0);
            // Only the fill's arrival affects the other overlays; later changes of the fraction do
            // not need this call.
            Arbitrate(o);
        }
        float fraction = (float)current / (float)required;
        if (fill) FrSendMsg(fill, 70, &fraction, nullptr);
        return;
    }
    Remove(o, C_ADRENALINE);
    Arbitrate(o);
}

void OnTimeBar(Icon* o, u32 style, const float* pair) {
    // Null, zero, negative and not-a-number values all fail the comparison and remove the bar.
    if (!pair || !(pair[0] > 0)) return Remove(o, C_TIME);
    HFrame bar = Child(o, C_TIME);
    if (!bar) {
        bar = MakeChild(o, C_TIME, GmCtlSkImageTimeBarProc, 0);
        if (!bar) return;
        u8 colour[4];
        GmCtlSkImageColour(o->skill, style, colour);
        // A new bar gets its colour here, before its times; after that SetSkill keeps the colour
        // up to date.
        FrSendMsg(bar, 70, colour, nullptr);
    }
    FrSendMsg(bar, 71, (void*)pair, nullptr);
}

void OnRecharge(Icon* o, const float* pair) {
    if (!pair || !(pair[0] > 0)) {
        Remove(o, C_CLOCK);
        Arbitrate(o);
        return;
    }
    HFrame clock = Child(o, C_CLOCK);
    if (!clock) {
        clock = MakeChild(o, C_CLOCK, GmCtlSkImageClockProc, 0);
        // The new clock may have to yield to the veil, or hide the active mark.
        Arbitrate(o);
    }
    if (clock) FrSendMsg(clock, 70, (void*)pair, nullptr);
}

void OnKey(Icon* o, u32 key) {
    // GM_SK_KEY_NONE is the highest value accepted and removes the label.
    if (key > GM_SK_KEY_NONE) EdAssertFail("key <= 117", kSrc, ED_LINE(417));
    if (key == GM_SK_KEY_NONE) return Remove(o, C_KEY);
    HFrame label = Child(o, C_KEY);
    if (!label) {
        label = MakeChild(o, C_KEY, GmCtlSkImageKeyProc, 0, 256);
        // The icon keeps its size: it arranges again to put the new label in its corner.
        if (label) FrInvalidateLayout(o->frame);
    }
    if (label) FrSendMsg(label, 70, (void*)(uintptr_t)key, nullptr);
}

void OnDragImage(Icon* o, u32 style, GmSkDragImage* out) {
    if (!out) return;
    // A drag can start before the icon has been drawn, so the model is built if needed. The
    // receiver gets a clone, which leaves the icon free to release its own.
    BuildLook(o, style);
    *out = GmSkDragImage{o->model ? GrModelClone(o->model) : nullptr, 0, 0, 1.0f, 1.0f};
}

u32 Request(Icon* o, const FrMsgRecord* r, void* in, void* out) {
    // Several requests carry their value in the pointer itself, while others point to data; each
    // case reads the input in its own way.
    const u32 flag = (u32)(uintptr_t)in;
    switch (r->message) {
    case 70: MakeChild(o, C_CAPTURE, GmCtlSkCaptureProc, 0); return 1;
    case 71: OnDragImage(o, r->style, (GmSkDragImage*)out); return 1;
    case 72:
        if (flag != o->agent) {
            o->agent = flag;
            RefreshNeeds(o, r->style);
        }
        return 1;
    case 73: OnAdrenaline(o, (const u32*)in); return 1;
    case 74: {
        if (!in)
            EdAssertFail("Clearing the adrenaline timer on a skill image is currently not supported.", kSrc,
                         ED_LINE(456));
        // The timer goes to an existing fill only; without one the request has no effect.
        if (HFrame fill = Child(o, C_ADRENALINE)) FrSendMsg(fill, 71, in, nullptr);
        return 1;
    }
    case 75: Present(o, C_DISABLED, GmCtlSkImageDisabledProc, flag); return 1;
    case 76:
        // Any non-zero value counts as 1, so asking for 1 and then 2 does not rebuild the look.
        if ((flag ? 1u : 0u) != o->dimmed) {
            o->dimmed = flag ? 1 : 0;
            ReleaseLook(o);
        }
        return 1;
    case 77: OnTimeBar(o, r->style, (const float*)in); return 1;
    case 78:
        Present(o, C_VEIL, GmCtlSkImageVeilProc, flag);
        Arbitrate(o);
        return 1;
    case 79: Present(o, C_MARK, GmCtlSkImageMarkProc, flag); return 1;
    case 80: OnKey(o, flag); return 1;
    case 81: Present(o, C_HOVER, GmCtlSkImageHoverProc, flag); return 1;
    case 82:
        Present(o, C_ACTIVE, GmCtlSkImageActiveProc, flag);
        Arbitrate(o);
        return 1;
    case 83: Present(o, C_IN_USE, GmCtlSkImageInUseProc, flag); return 1;
    case 84: OnRecharge(o, (const float*)in); return 1;
    case 85: Present(o, C_DROP, GmCtlSkImageDropProc, flag); return 1;
    case 86:
        o->readyWanted = flag ? 1 : 0;
        // The wish is stored even when an overlay blocks the glow, so it can appear later without
        // another request.
        Arbitrate(o);
        return 1;
    case 87: SetSkill(o, r->style, flag); return 1;
    default: return 0;
    }
}

void OnNotice(Icon* o, const FrMsgRecord* r, const void* in) {
    // Only live icons register for these notices, so one arriving at another icon is an error.
    if (!(r->style & STYLE_LIVE)) EdAssertFail("style & 0x2000", kSrc, ED_LINE(492));
    const u32* w = (const u32*)in;
    switch (r->message) {
    case NOTICE_AGENT_STATUS:
        // A status change matters only for the agent the target marks are judged on.
        if (w && w[0] == AvSelectGetEffectiveTarget()) RefreshNeeds(o, r->style);
        return;
    case NOTICE_AGENT_MARK:
    case NOTICE_TARGETS: RefreshNeeds(o, r->style); return;
    case NOTICE_EQUIP_A:
    case NOTICE_EQUIP_B: {
        const ItCliInvId owner = InventoryOf(o->agent);
        // The notice has to be about this agent's inventory and carry 0 in its third word,
        // matching the slot 0 that RefreshNeeds reads.
        if (owner && w && ItCliNoticeInventory(w) == owner && w[2] == 0) RefreshNeeds(o, r->style);
        return;
    }
    default: return;
    }
}

}  // namespace

void GmCtlSkImageModuleStart() {
    // The count is raised after the test, so only the first user creates the cache.
    if (!g_module.users++) g_module.cache = GmCtlTextureCache::Create();
}

void GmCtlSkImageModuleEnd() {
    if (!g_module.users) EdAssertFail("s_refCount", kSrc, ED_LINE(521));
    // While other users remain, the cache stays.
    if (--g_module.users) return;
    g_module.cache->Destroy();
    g_module.cache = nullptr;
}

u32 GmCtlSkImageModuleUsers() { return g_module.users; }

void GmCtlSkImagePreload(u32 count, const u32* fileIds) {
    if (!g_module.cache) EdAssertFail("s_textureCache", kSrc, ED_LINE(530));
    for (u32 i = 0; i < count; i++) g_module.cache->Preload(fileIds[i]);
}

void GmCtlSkImageTrim() {
    // Without a module there is nothing to trim, and the call does nothing.
    if (g_module.cache) g_module.cache->Trim(TRIM_LIMIT);
}

GmCtlTextureCache* GmCtlSkImageCache() { return g_module.cache; }

// The rectangle is given as two opposite corners, and the texture part as its origin and size. The
// edge with the larger y gets the smaller v, so the picture stands upright where y grows upward.
// The material stays the caller's, and the returned model, which may be null, is the caller's to
// close.
HGrModel GmCtlSkImageQuadModel(const float rect[4], HGrMaterial material, const float origin[2], const float size[2]) {
    if (!material) EdAssertFail("material", kSrc, ED_LINE(542));
    const float u = origin[0], v = origin[1], du = size[0], dv = size[1];
    const float vertices[4][5] = {
        {rect[0], rect[1], 0, u, v + dv},
        {rect[2], rect[1], 0, u + du, v + dv},
        {rect[0], rect[3], 0, u, v},
        {rect[2], rect[3], 0, u + du, v},
    };
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    if (model) GrModelSetLayer(model, 6);
    return model;
}

// Flag 0x4 selects the second shape of a pair, one above the first: type 4 gives 4 or 5, and type
// 6 with profession 10 gives 10 or 11. Without the compact style only the pair 8 and 9 is used,
// and skill 0 gives 8.
u32 GmCtlSkImageShape(u32 skill, u32 style) {
    if (!skill) return 8;
    const ConstSkillRec* s = ConstSkillGet(skill);
    const u32 bit2 = (s->flags & 0x4) ? 1 : 0;
    if (!(style & STYLE_COMPACT)) return bit2 ? 9 : 8;
    switch (s->type) {
    case 4: return bit2 ? 5 : 4;
    case 6:
        if (s->profession == 10) return bit2 ? 11 : 10;
        return bit2 ? 3 : 2;
    case 8: return bit2 ? 1 : 0;
    default: return bit2 ? 7 : 6;
    }
}

u32 GmCtlSkImageAtlasCell(u32 shape) {
    // The table's twelve cells are all different and below 12, which satisfies the bound of 16 in
    // BuildShape: shape 8 reads cell 0, shape 10 reads cell 10.
    static const u32 kCells[SHAPES] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    if (shape >= SHAPES) EdAssertFail("shape < 12", kSrc, ED_LINE(575));
    return kCells[shape];
}

// The colour follows the same choices of style, type and profession as GmCtlSkImageShape, without
// the flag, so a new case there may need one here. Skill 0 gives white, and alpha is 255
// throughout.
void GmCtlSkImageColour(u32 skill, u32 style, u8 out[4]) {
    u8 r = 255, g = 255, b = 255;
    if (skill) {
        const ConstSkillRec* s = ConstSkillGet(skill);
        if (!(style & STYLE_COMPACT)) {
            r = 187, g = 193, b = 195;
        } else if (s->type == 4) {
            r = 181, g = 61, b = 233;
        } else if (s->type == 6) {
            if (s->profession == 10) r = 73, g = 159, b = 190;
            else r = 56, g = 212, b = 168;
        } else if (s->type == 8) {
            r = 62, g = 177, b = 223;
        } else {
            r = 73, g = 156, b = 78;
        }
    }
    out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
}

void GmCtlSkImageAddStretched(HFrame frame, HGrModel model, const FrDrawRecord* draw, u32 layer) {
    if (!(draw->width > 0) || !(draw->height > 0)) return;
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    // The client rectangle's corner is the picture's: 0, 0 unless a caller moves it.
    const GrVec3 corner{draw->client[0], draw->client[1], 0};
    // The move is set before the scale so that the corner is not scaled with the unit quad. With
    // corner 0, 0 and a size of 40 by 40, the vertex 1, 1 lands on 40, 40.
    GrTransTranslate(GR_STACK_WORLD, &corner);
    const float scale[3] = {draw->width, draw->height, 1};
    GrTransScale(GR_STACK_WORLD, scale);
    // The model takes its transform from the stack, so this comes before the pop.
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    FrAddModels(frame, 1, &model, layer);
}

u32 GmCtlSkImageDrawnShape(HFrame icon) {
    // The procedure is checked because the message below has its meaning only for skill icons;
    // other frames give the none value.
    if (!icon || !FrHasProc(icon, GmCtlSkImageProc)) return GM_SK_KEY_NONE;
    u32 shape = GM_SK_KEY_NONE;
    FrSendMsg(icon, 0x7FFFFF00, nullptr, &shape);
    return shape;
}

u32 GmCtlSkImageProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: ClassStart(); break;
    case FR_MSG_CLASS_END: ClassEnd(); break;
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(608));
        // Zeroing makes the icon start with no skill, no agent and no cache reference. The shape
        // needs its own none value below because 0 is a real shape.
        Icon* o = new (MemAlloc(sizeof(Icon), 0, kSrc, ED_LINE(609))) Icon{};
        o->frame = record->frame;
        o->shape = GM_SK_KEY_NONE;
        *record->param = (uintptr_t)o;
        RefreshNeeds(o, record->style);
        if (record->style & STYLE_LIVE)
            for (u32 code : {NOTICE_AGENT_STATUS, NOTICE_AGENT_MARK, NOTICE_TARGETS, NOTICE_EQUIP_A, NOTICE_EQUIP_B})
                FrRegisterNotice(record->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (Icon* o = Of(record)) {
            HandleCloseSafe(o->model);
            HandleCloseSafe(o->material);
            // The cache is tested too, so an icon destroyed after the module has ended skips the
            // release.
            if (o->iconFile && g_module.cache) g_module.cache->Release(o->iconFile);
            o->~Icon();
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_DRAW:
        if (Icon* o = Of(record); o && in && (((const FrDrawRecord*)in)->layers & 0x20))
            Draw(o, record->style, (const FrDrawRecord*)in);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        Icon* o = Of(record);
        // The clock child reports here that it has run out. Removing it and arbitrating again lets
        // a hidden active mark or the ready glow appear.
        if (o && n && n->childId == C_CLOCK && n->code == CODE_CLOCK_DONE) {
            Remove(o, C_CLOCK);
            Arbitrate(o);
            return 1;
        }
        break;
    }
    case FR_MSG_ARRANGE: {
        Icon* o = Of(record);
        const float* size = (const float*)in;
        if (o && size)
            if (HFrame label = Child(o, C_KEY)) {
                // The key label is the one child placed here, over the icon's whole area with
                // placement value 9; the default procedure then gets the message as well.
                FrRect area{0, 0, size[0], size[1]};
                FrLayoutPlace(label, 9, &area, nullptr);
            }
        break;
    }
    case NOTICE_AGENT_STATUS:
    case NOTICE_AGENT_MARK:
    case NOTICE_TARGETS:
    case NOTICE_EQUIP_A:
    case NOTICE_EQUIP_B:
        if (Icon* o = Of(record)) OnNotice(o, record, in);
        return 0;
    case 0x7FFFFF00:
        if (Icon* o = Of(record); o && out) *(u32*)out = o->shape;
        return 1;
    default:
        // A request that arrives when no icon object exists falls through to the default
        // procedure.
        if (record->message >= 70 && record->message <= 87)
            if (Icon* o = Of(record)) return Request(o, record, in, out);
        break;
    }
    return FrDefProc(record, in, out);
}
