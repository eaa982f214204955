// The item icon: a frame background, the item's picture, a state cover, up to two marks, a
// key label and the stack quantity in digits, with the item tooltip; a waiting picture shows
// until the item's content file is in the local archive. The owner drives it by requests
// 70-76; every part is a graphics-core model added to the frame's content layers.
#include <new>

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"

namespace {

// Draws an icon as a stack of textured quads. Textures, fixed materials and geosets are loaded
// once for the class and shared; each icon owns its models and the material of its picture.
// Requests change the icon's state and most clear the frame's models, and the next content draw
// runs Rebuild, which makes them again from that state. While the picture's file is absent a child
// frame polls for it, then notifies the icon, which clears itself to be rebuilt. The class start
// must come before any icon is drawn.
const char kSrc[] = "GmCtlItemImage";

enum : u32 {
    M_BACKGROUND = 0,
    M_LABEL = 1,
    M_ICON = 2,
    M_COVER = 3,
    M_MARK_A = 4,
    M_MARK_B = 5,
    // The first of four consecutive digit places, 6 to 9, which is why MODELS is 10.
    M_DIGIT = 6,
    MODELS = 10,
    PREF_SHOW_RARITY = 88,
    CODE_ARRIVED = 6,
    WHITE = 0xFFFFFFFF,
    NOT_SHOWN = 0xFFFFFFFF,
};

// Textures and materials: background, mark A, label, generic icon, mark B, cover, digits.
enum : u32 { T_BACKGROUND, T_MARK_A, T_LABEL, T_GENERIC, T_MARK_B, T_COVER, T_DIGITS, TEXTURES };
// Indexed by the T_ values. Mark A and the digits load the same file but get separate materials,
// since only the digits are moved by a texture transform.
const u32 kTextureFile[TEXTURES] = {108152, 107278, 143031, 197730, 337391, 108154, 107278};
const u32 kStageArg[TEXTURES] = {0x99A, 0x19A, 0x99A, 0x19A, 0x19A, 0x99A, 0x99A};

struct Quad {
    float x0, y0, x1, y1;  // position, units of 64 texels
    float u0, v0, du, dv;  // texture rectangle
};
// The ten geosets: background, label, icon, cover, mark A, mark B, four digit places. The
// sheets' quads carry one cell's size and are moved onto their cell by the texture transform.
// The icon's picture (52 x 64 texels) spans 0.8125 x 1; the background and cover cells, of
// that size too, span the same, so that they frame the picture.
constexpr float kPictureWidth = 0.8125f;
// Indexed by the M_ values. Digit quads are 0.3125 wide (20 texels) but start 0.1875 apart (12
// texels), so neighbours overlap. The cell quads take 51 of 52 texels: with the half-texel shift
// they run from the centre of the first texel to that of the last.
const Quad kQuads[MODELS] = {
    {0, 0, kPictureWidth, 1, 0, 0, 51.0f / 128, 63.0f / 128},
    {0.34375f, -0.03125f, 0.84375f, 0.46875f, 0, 0, 24.0f / 128, 24.0f / 128},
    {0, 0, kPictureWidth, 1, 0, 0, kPictureWidth, 1},
    {0, 0, kPictureWidth, 1, 0, 0, 51.0f / 128, 63.0f / 128},
    {0.4375f, 0.0625f, 0.75f, 0.375f, 20.0f * 3 / 128, 20.0f * 1 / 64, 20.0f / 128, 20.0f / 64},
    {0.3125f, 0, 0.8125f, 0.5f, 0, 0, 1, 1},
    {0, 0.625f, 0.3125f, 0.9375f, 0, 0, 20.0f / 128, 20.0f / 64},
    {0.1875f, 0.625f, 0.5f, 0.9375f, 0, 0, 20.0f / 128, 20.0f / 64},
    {0.375f, 0.625f, 0.6875f, 0.9375f, 0, 0, 20.0f / 128, 20.0f / 64},
    {0.5625f, 0.625f, 0.875f, 0.9375f, 0, 0, 20.0f / 128, 20.0f / 64},
};
// The material of each model (the icon's own is made per rebuild).
const u32 kModelMaterial[MODELS] = {T_BACKGROUND, T_LABEL,  TEXTURES, T_COVER,  T_MARK_A,
                                    T_MARK_B,     T_DIGITS, T_DIGITS, T_DIGITS, T_DIGITS};
// Parallel to the M_ values. The numbers rise from background through icon and cover to label and
// marks, with the digits last.
const u32 kModelLayer[MODELS] = {1, 5, 2, 4, 5, 5, 6, 6, 6, 6};

// One set for all icons. The built flag guards the pairing of class start and class end.
struct ClassResources {
    HGrTexture textures[TEXTURES];
    HGrMaterial materials[TEXTURES];
    HGrGeoset geosets[MODELS];
    u32 built;
};
ClassResources g_class;
HFrameImageList g_waitImages;

struct Icon {
    HFrame frame;
    u32 style;
    u32 label;
    // Owned by the icon and replaced on each rebuild, together with the icon model made from it.
    HGrMaterial iconMaterial;
    // Owned handles. All but the icon model are kept from one rebuild to the next and only moved
    // or recoloured.
    HGrModel models[MODELS];
    u32 item;
    float size[2];
    u32 context;
    // A quantity to show in place of the item's own; -1 means none, so 0 is a real count.
    i32 override;
    u32 source;
    // A record of what the last rebuild chose, handed out on the state query.
    GmItemImageLook look;
};

// Holds its own material handle, so the icon may close and replace its own while the child lives.
struct Waiting {
    HFrame frame;
    u32 item;
    HGrMaterial material;
    u32 source;
};

Icon* Of(const FrMsgRecord* r) { return (Icon*)*r->param; }

// The lower corners take the larger v: y runs up while the texture's v runs down, and without the
// swap pictures would stand on their heads.
HGrGeoset BuildQuad(const Quad& q) {
    const float v[4][5] = {
        {q.x0, q.y0, 0, q.u0, q.v0 + q.dv},
        {q.x1, q.y0, 0, q.u0 + q.du, q.v0 + q.dv},
        {q.x0, q.y1, 0, q.u0, q.v0},
        {q.x1, q.y1, 0, q.u0 + q.du, q.v0},
    };
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
}

// The last argument is 0 for a material whose texture is moved by a transform and -1 for one with
// fixed coordinates.
HGrMaterial BuildMaterial(HGrTexture texture, u32 stageArg, i32 transform) {
    const u32 op = 7;
    return GrMaterialCreate(1, &texture, &op, &stageArg, nullptr, &transform, 0x3E2, 0);
}

void ClassStart() {
    if (g_class.built) EdAssertFail("!built", kSrc, ED_LINE(124));
    for (u32 t = 0; t < TEXTURES; t++) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdStreamName(kTextureFile[t], 0, name);
        g_class.textures[t] = GrTextureLoad(name, 0x30);
        // These four are the textures whose models go through MoveToCell; the list must follow if
        // another model is to pick cells.
        const bool sheet = t == T_BACKGROUND || t == T_LABEL || t == T_COVER || t == T_DIGITS;
        g_class.materials[t] = BuildMaterial(g_class.textures[t], kStageArg[t], sheet ? 0 : -1);
    }
    for (u32 m = 0; m < MODELS; m++) g_class.geosets[m] = BuildQuad(kQuads[m]);
    const u32 cell[2] = {56, 56}, texture[2] = {64, 64};
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(257172, name);
    g_waitImages = FrImageListLoad(19, 7, 0x19A, cell, texture, name, 1);
    g_class.built = 1;
}

void ClassEnd() {
    if (!g_class.built) EdAssertFail("built", kSrc, ED_LINE(140));
    for (HGrGeoset& g : g_class.geosets) HandleCloseSafe(g);
    for (HGrMaterial& m : g_class.materials) HandleCloseSafe(m);
    for (HGrTexture& t : g_class.textures) HandleCloseSafe(t);
    HandleCloseSafe(g_waitImages);
    // Clears the built flag along with the handles, so a later class start can load again.
    g_class = ClassResources{};
}

// The item's content file and flags, by source.
bool ContentOf(u32 item, u32 source, u32* file, u32* flags) {
    // The caller must check for an item and a known source first; breaking that stops the program.
    // Unknown ids return false instead and leave the outputs as they were.
    if (!item || source > 2) EdAssertFail("item && source <= 2", kSrc, ED_LINE(150));
    if (source == 0) {
        if (!ItCliItemExists(item)) return false;
        const ItCliItemData* d = ItCliGetItemData(item);
        *file = d->modelFileId, *flags = d->flags;
    } else if (source == 1) {
        if (item >= 340) return false;
        const ConstPvpUpgradeRec* r = ConstItemPvpGetUpgrade(item);
        *file = r->values[0], *flags = r->values[6];
    } else {
        if (item >= 390) return false;
        const ConstPvpItemRec* r = ConstItemPvpGetItem(item);
        *file = r->values[0], *flags = r->values[4];
    }
    return true;
}

// Answers whether there is nothing left to wait for, so an unknown item or a file id of 0 also
// gives true. Otherwise the waiting child would poll for something that cannot arrive.
bool ContentPresent(u32 item, u32 source) {
    u32 file = 0, flags = 0;
    if (!ContentOf(item, source, &file, &flags) || !file) return true;
    // A composite item has no picture stream under its own id; the file to look for is its default
    // geometry.
    if (flags & ITEM_FLAG_COMPOSITE) file = CpsGetDefaultGeometry(file);
    return !file || FileArchiveHasIdStream(nullptr, file, 0);
}

u32 ItemFlags(const Icon* o) {
    u32 file = 0, flags = 0;
    // Modifiers report no flags, so their background is not tinted.
    if (o->source == 2 || !ContentOf(o->item, o->source, &file, &flags)) return 0;
    return flags;
}

// Takes the models off the frame but keeps their handles in the icon, ready for Rebuild to add
// again.
void ClearContent(Icon* o) { FrClearModels(o->frame); }

void SetTip(Icon* o) {
    if (o->style & (GM_ITEM_IMAGE_GHOST | GM_ITEM_IMAGE_NO_TIP)) return;
    if (!o->item || o->source > 2) return FrClearTip(o->frame);
    // Without an override the tip gets just the item; with one, the next branch uses a different
    // tip procedure that also receives the count.
    if (o->source == 0 && o->override < 0) {
        const u32 data[2] = {o->item, 0xFF};
        FrSetTip(o->frame, 0x1000, GmTipItemProc, data, sizeof data);
    } else if (o->source == 0) {
        const u32 data[3] = {o->item, (u32)o->override, 0xFF};
        FrSetTip(o->frame, 0x1000, GmTipItemQuantityProc, data, sizeof data);
    } else {
        const u32 data[2] = {o->item, 0xFF};
        FrSetTip(o->frame, 0x1000, o->source == 1 ? GmTipItemUpgradeProc : GmTipItemPvpProc, data, sizeof data);
    }
    const float offset[2] = {0, 0};
    if (o->style & GM_ITEM_IMAGE_TIP_SIDE) FrSetTipPlacement(o->frame, 10, 5, offset);
    else FrSetTipPlacement(o->frame, 12, 3, offset);
}

// An override wins, even 0. Otherwise only an existing inventory item has a count; table entries
// give 0.
u32 Quantity(const Icon* o) {
    if (o->override >= 0) return (u32)o->override;
    return o->item && o->source == 0 && ItCliItemExists(o->item) ? ItCliItemGetQuantity(o->item) : 0;
}

// Creates a model on first use and caches it. When a geoset or material is lacking it returns null
// and stores nothing, so the next rebuild tries again. The icon model also needs MakeIconMaterial
// to have run.
HGrModel Model(Icon* o, u32 m) {
    if (o->models[m]) return o->models[m];
    HGrGeoset geoset = g_class.geosets[m];
    HGrMaterial material = m == M_ICON ? o->iconMaterial : g_class.materials[kModelMaterial[m]];
    if (!geoset || !material) return nullptr;
    o->models[m] = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    if (o->models[m]) {
        GrModelSetLayer(o->models[m], 6);
        o->look.models |= 1u << m;
    }
    return o->models[m];
}

// Moves a sheet model's texture rectangle onto a cell of the sheet.
void MoveToCell(HGrModel model, u32 cell, float cellW, float cellH, float sheetW, float sheetH, bool halfTexel) {
    // For cell 3 of 52 x 64 in a 128 x 128 sheet there are 2 columns, so it lies in column 1, row
    // 1. With the half texel, u is 52.5 / 128 and v is 64.5 / 128.
    const u32 columns = (u32)(sheetW / cellW);
    const float u = (float)(cell % columns) * cellW / sheetW + (halfTexel ? 0.5f / sheetW : 0);
    const float v = (float)(cell / columns) * cellH / sheetH + (halfTexel ? 0.5f / sheetH : 0);
    const GrVec3 offset = {u, v, 0};
    // The model takes its transform from the top of the stack, so a fresh entry is pushed for it
    // and popped again to leave the shared stack unchanged.
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransTranslate(GR_STACK_TEXTURE, &offset);
    GrModelSetTexTransform(model, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

void Add(Icon* o, HGrModel model, u32 m) {
    if (model) FrAddModels(o->frame, 1, &model, kModelLayer[m]);
}

void MakeIconMaterial(Icon* o) {
    HGrTexture texture = nullptr;
    const GmShellCalls& shell = GmShell();
    if (!(o->style & GM_ITEM_IMAGE_GENERIC) && shell.itemIcon) texture = shell.itemIcon(o->source, o->item, o->context);
    // Duplicated so that the close at the end releases this function's own handle and not the
    // shared generic texture.
    if (!texture && g_class.textures[T_GENERIC]) texture = (HGrTexture)HandleDuplicate(g_class.textures[T_GENERIC]);
    if (!texture) return;
    o->iconMaterial = BuildMaterial(texture, 0x19A, -1);
    HandleClose(texture);
}

// Chooses and adds every part from the icon's current state. It assumes that the frame's models
// were cleared before, and resets the look first so that no value from an earlier item survives.
void Rebuild(Icon* o, const FrDrawRecord* draw) {
    // The picture belongs to the item, which may have changed, so its material and model are
    // dropped here; the other models stay cached.
    HandleCloseSafe(o->iconMaterial);
    HandleCloseSafe(o->models[M_ICON]);
    o->iconMaterial = nullptr;
    o->models[M_ICON] = nullptr;
    GmItemImageLook& look = o->look;
    look.models &= ~(1u << M_ICON);
    look.background = look.cover = -1;
    look.label = GM_ITEM_LABEL_NONE;
    for (i32& d : look.digits) d = -1;
    look.color = WHITE;
    look.alpha = 0;
    look.mark = 0;
    const u32 style = o->style;
    Model(o, M_BACKGROUND);
    // An empty slot still shows its background and cover.
    if (!o->item) {
        Model(o, M_COVER);
    } else {
        MakeIconMaterial(o);
        // Must follow MakeIconMaterial, because this loop also creates the icon model from that
        // material.
        for (u32 m = 1; m < MODELS; m++) Model(o, m);
    }
    // One unit of the quads is the frame's height, or less where the frame is narrower than the
    // picture's proportions: the picture fills the frame and stays inside it, so that pictures
    // in neighbouring frames (a bag's positions, 41 units apart for 39) never overlap.
    const float fit = draw->width > 0 ? draw->width / kPictureWidth : draw->height;
    const float scale = fit < draw->height ? fit : draw->height;
    for (HGrModel model : o->models)
        if (model) {
            GrTransPush(GR_STACK_WORLD);
            GrTransIdentity(GR_STACK_WORLD);
            const float s[3] = {scale, scale, 1};
            GrTransScale(GR_STACK_WORLD, s);
            GrModelSetTransform(model, 0);
            GrTransPop(GR_STACK_WORLD, 1);
        }
    if (!(style & GM_ITEM_IMAGE_NO_BACKGROUND)) {
        // Dragged wins over dark. Only the plain cell 0 can be tinted by rarity, and only if the
        // player's preference is on.
        const u32 cell = (style & GM_ITEM_IMAGE_DRAGGED) ? 2 : (style & GM_ITEM_IMAGE_DARK) ? 3 : 0;
        look.background = (i32)cell;
        if (cell == 0 && o->item && PrGetFlag(PREF_SHOW_RARITY)) look.color = GmCtlItemImageRarityColor(ItemFlags(o));
        if (HGrModel m = o->models[M_BACKGROUND]) {
            MoveToCell(m, cell, 52, 64, 128, 128, true);
            GrModelSetColor(m, &look.color);
            Add(o, m, M_BACKGROUND);
        }
    }
    // When several styles are set, dark wins over ghost and ghost over the first cover; cell 0 is
    // used if none is set.
    const u32 cover = (style & GM_ITEM_IMAGE_DARK)      ? 3
                      : (style & GM_ITEM_IMAGE_GHOST)   ? 2
                      : (style & GM_ITEM_IMAGE_COVER_1) ? 1
                                                        : 0;
    look.cover = (i32)cover;
    if (HGrModel m = o->models[M_COVER]) {
        MoveToCell(m, cover, 52, 64, 128, 128, true);
        Add(o, m, M_COVER);
    }
    // The alpha, mark, label and digits in the look keep their reset values for an empty slot.
    if (!o->item) return;
    look.alpha = (style & GM_ITEM_IMAGE_GHOST) ? 192 : 255;
    if (HGrModel m = o->models[M_ICON]) {
        GrModelSetAlpha(m, (u8)look.alpha);
        Add(o, m, M_ICON);
    }
    // Only one mark is drawn, and B hides A when both styles are set.
    if (style & GM_ITEM_IMAGE_MARK_B) {
        look.mark = 2;
        Add(o, o->models[M_MARK_B], M_MARK_B);
    } else if (style & GM_ITEM_IMAGE_MARK_A) {
        look.mark = 1;
        Add(o, o->models[M_MARK_A], M_MARK_A);
    }
    look.label = GmCtlItemImageLabelCell(o->label);
    if (look.label != GM_ITEM_LABEL_NONE)
        if (HGrModel m = o->models[M_LABEL]) {
            MoveToCell(m, look.label, 24, 24, 128, 128, true);
            Add(o, m, M_LABEL);
        }
    if (style & GM_ITEM_IMAGE_QUANTITY) {
        u32 digits[4];
        // Digits fill the places from the left: 57 uses the first two. A count of 0 or 1 gives
        // none.
        const u32 count = GmCtlItemImageDigits(Quantity(o), digits);
        for (u32 i = 0; i < count; i++) {
            look.digits[i] = (i32)digits[i];
            if (HGrModel m = o->models[M_DIGIT + i]) {
                MoveToCell(m, digits[i], 20, 20, 128, 64, false);
                Add(o, m, M_DIGIT + i);
            }
        }
    }
    // At most one waiting child exists, under child id 0. The material test is needed because the
    // child's create handler stops the program without one.
    if (!ContentPresent(o->item, o->source) && !FrGetChild(o->frame, 0) && o->iconMaterial) {
        const Waiting w = {0, o->item, o->iconMaterial, o->source};
        if (HFrame child = FrCreate(o->frame, 0x80, 0, GmCtlItemImageWaitProc, (uintptr_t)&w, nullptr)) {
            FrSetZOrder(child, 1);
            FrSetMouseFlags(child, 0, 0xFFFFFFFF);
        }
    }
}

void DestroyWaiting(Icon* o) {
    if (HFrame w = FrGetChild(o->frame, 0)) FrDestroy(w);
}

// Handles messages 70 to 76. Requests that alter the picture end in ClearContent rather than
// drawing directly.
u32 Request(Icon* o, const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case 70:
        if (out) *(u32*)out = o->item;
        return 1;
    case 71:
        if (out) *(u32*)out = o->item ? Quantity(o) : 0;
        return 1;
    case 72: {
        // Any count a stack or an offer can hold (a trade carries up to 255); the digits show
        // at most GM_ITEM_QUANTITY_SHOWN_MAX.
        const i32 q = (i32)(intptr_t)in;
        // Sending -1 returns the icon to the item's own count.
        if (q < -1) EdAssertFail("quantity -1 or a count", kSrc, ED_LINE(358));
        o->override = q;
        SetTip(o);
        return 1;
    }
    case 73:
        // The word replaces the whole style, so a caller changing one bit must send the others
        // too.
        o->style = (u32)(uintptr_t)in;
        ClearContent(o);
        return 1;
    case 74:
        o->label = (u32)(uintptr_t)in;
        ClearContent(o);
        return 1;
    case 75: {
        const GmItemImageSet* s = (const GmItemImageSet*)in;
        if (!s) EdAssertFail("record", kSrc, ED_LINE(373));
        o->context = s->context;
        o->item = s->item;
        o->source = s->source;
        // A PvP upgrade entry without a content file shows nothing.
        if (o->source == 1 && o->item && (o->item >= 340 || !ConstItemPvpGetUpgrade(o->item)->values[0])) o->item = 0;
        ClearContent(o);
        // A waiting child is tied to the previous item's file, so it must go; the next rebuild
        // makes another if the new item needs it.
        DestroyWaiting(o);
        SetTip(o);
        return 1;
    }
    case 76: {
        const float* size = (const float*)in;
        if (!size) EdAssertFail("record", kSrc, ED_LINE(386));
        // The size is only stored here; the measure handler reports it when the layout is updated.
        o->size[0] = size[0], o->size[1] = size[1];
        FrUpdateLayout(o->frame);
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

// Maps a key code to a cell of the label sheet. 0x31 to 0x39 and 0x60 to 0x68 both give cells 0 to
// 8, 0x30 and 0x5F give 9, and 0x20 to 0x2B give 10 to 21; 0x25, for example, is cell 15.
u32 GmCtlItemImageLabelCell(u32 code) {
    if (code >= 0x31 && code <= 0x39) return code - 0x31;
    if (code >= 0x60 && code <= 0x68) return code - 0x60;
    if (code == 0x30 || code == 0x5F) return 9;
    if (code >= 0x20 && code <= 0x2B) return code - 0x20 + 10;
    return GM_ITEM_LABEL_NONE;
}

u32 GmCtlItemImageDigits(u32 quantity, u32 out[4]) {
    // Four places: a larger stack shows the largest number they hold.
    const u32 q = quantity > GM_ITEM_QUANTITY_SHOWN_MAX ? (u32)GM_ITEM_QUANTITY_SHOWN_MAX : quantity;
    // Each threshold opens one place, so inner zeros are kept: 250 gives 2, 5, 0 and 10 gives 1,
    // 0. The last test starts at 2, so a single item shows no number.
    u32 n = 0;
    if (q >= 1000) out[n++] = q / 1000;
    if (q >= 100) out[n++] = q / 100 % 10;
    if (q >= 10) out[n++] = q / 10 % 10;
    if (q >= 2) out[n++] = q % 10;
    return n;
}

u32 GmCtlItemImageRarityColor(u32 flags) {
    // The tests run in order of precedence: with bit 0x10 set, the later ones do not count, and
    // 0x10000000 matters only together with it.
    if (flags & 0x10) return (flags & 0x10000000) ? 0xFFED1C24 : 0xFF00FF00;
    if (flags & 0x400000) return 0xFFAF78FF;
    if (flags & 0x20000) return 0xFFFFD232;
    return WHITE;
}

u32 GmCtlItemImageGetLook(HFrame icon, GmItemImageLook* out) {
    // The procedure is checked because other frames answer the same query with another type: the
    // bundle button writes a single u32.
    if (!icon || !out || !FrHasProc(icon, GmCtlItemImageProc)) return 0;
    return FrSendMsg(icon, GM_ITEM_QUERY_STATE, nullptr, out);
}

u32 GmCtlItemImageProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: ClassStart(); break;
    case FR_MSG_CLASS_END: ClassEnd(); break;
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(431));
        Icon* o = new (MemAlloc(sizeof(Icon), MEM_FLAG_ZERO, kSrc, ED_LINE(432))) Icon{};
        o->frame = record->frame;
        o->size[0] = o->size[1] = 1.0f;
        // Must be set before SetTip below, which would read the zeroed field as an override of 0.
        o->override = -1;
        o->source = GM_ITEM_SOURCE_NONE;
        o->look.background = o->look.cover = -1;
        o->look.label = GM_ITEM_LABEL_NONE;
        for (i32& d : o->look.digits) d = -1;
        // The fields are copied, so the creator's record need not outlive the call.
        if (const GmItemImageParam* p = in ? *(const GmItemImageParam* const*)in : nullptr) {
            o->style = p->style;
            o->context = p->context;
            o->item = p->item;
            o->source = p->source;
            SetTip(o);
        }
        *record->param = (uintptr_t)o;
        break;
    }
    case FR_MSG_DESTROY:
        if (Icon* o = Of(record)) {
            HandleCloseSafe(o->iconMaterial);
            for (HGrModel& m : o->models) HandleCloseSafe(m);
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_DRAW: {
        // The default handler runs first and its result is returned; the parts are rebuilt only
        // when the draw asks for the layer with bit 0x20.
        const u32 r = FrDefProc(record, in, out);
        if (Icon* o = Of(record); o && in && (((const FrDrawRecord*)in)->layers & 0x20))
            Rebuild(o, (const FrDrawRecord*)in);
        return r;
    }
    case FR_MSG_NOTIFY:
        if (Icon* o = Of(record); o && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            // The file has arrived, so the models are cleared and the next rebuild can ask for the
            // real picture.
            if (n->childId == 0 && n->code == CODE_ARRIVED) {
                ClearContent(o);
                return 1;
            }
        }
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (Icon* o = Of(record); o && m && m->wanted) *m->wanted = FrSize{o->size[0], o->size[1]};
        return r;
    }
    case GM_ITEM_QUERY_STATE:
        if (Icon* o = Of(record); o && out) *(GmItemImageLook*)out = o->look;
        return 1;
    default:
        if (record->message >= 70 && record->message <= 76)
            if (Icon* o = Of(record)) return Request(o, record, in, out);
        break;
    }
    return FrDefProc(record, in, out);
}

// Runs the child that covers the icon while its file is absent: it draws the waiting picture and
// polls ContentPresent by timer.
u32 GmCtlItemImageWaitProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        const Waiting* p = in ? *(const Waiting* const*)in : nullptr;
        if (!p || !p->item || !p->material) EdAssertFail("item && material", kSrc, ED_LINE(491));
        Waiting* w = new (MemAlloc(sizeof(Waiting), 0, kSrc, ED_LINE(492))) Waiting{*p};
        w->frame = record->frame;
        // A handle of its own, closed on destroy. The icon closes its copy at every rebuild.
        w->material = (HGrMaterial)HandleDuplicate(p->material);
        *record->param = (uintptr_t)w;
        FrSetTimer(record->frame, 0, 0.1f);
        break;
    }
    case FR_MSG_DESTROY:
        if (Waiting* w = (Waiting*)*record->param) {
            HandleCloseSafe(w->material);
            MemFree(w);
            *record->param = 0;
        }
        break;
    case FR_MSG_DRAW:
        if (in && (((const FrDrawRecord*)in)->layers & 0x1) && g_waitImages) {
            const FrDrawRecord* d = (const FrDrawRecord*)in;
            const float rect[4] = {0, 0, d->width, d->height};
            FrAddImageListQuad(record->frame, rect, g_waitImages, 0, 0, nullptr);
        }
        break;
    case FR_MSG_TIMER:
        if (Waiting* w = (Waiting*)*record->param; w && in && ((const FrTimerMsg*)in)->id == 0) {
            // Once the file is there the child fades out and reports its arrival without setting
            // the timer again; until then it checks every 0.1 seconds.
            if (ContentPresent(w->item, w->source)) {
                FrFade(record->frame, 1, 1.0f, 0, 0.75f);
                FrNotifyParent(record->frame, CODE_ARRIVED, nullptr, nullptr);
            } else {
                FrSetTimer(record->frame, 0, 0.1f);
            }
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
