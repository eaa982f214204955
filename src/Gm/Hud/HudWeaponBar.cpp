// The weapon bar: the player's four weapon sets as overlapping square slots, the active one
// full size. A click, a key or a dropped weapon switches sets; the switch shows at once and is
// taken back when the server refuses it.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"

namespace {

const char kSrc[] = "GmWeaponBar";

// Slot child ids, the enable flags 13-16 and the commands 129-132 each run parallel to the set
// numbers 0-3, so each range must stay consecutive. KEY_NONE equals KEYS, one past the last key
// index, and so never matches a real key.
enum : u32 {
    SETS = 4,
    SLOT_CHILD = 0x10000000,
    PREF_FIRST_SET = 13,
    NOTICE_SET = 0x100000E6,
    NOTICE_REFUSED = 0x100000E7,
    NOTICE_SET_ITEMS = 0x100000E8,
    NOTICE_ICON = 0x10000171,
    NOTICE_EQUIP_DROPPED = 0x1000019C,
    DRAG_ITEM = 5,
    KEYS = 117,
    KEY_NONE = 117,
    COMMAND_FIRST_SET = 129,
    FILE_FRAME = 144758,
    FILE_KEYS = 143032,
    NONE = 0xFFFFFFFF,
};

// State of one bar, kept in the frame's param word. A switch goes from Switch through TellSlots to
// Activate in each slot, and stays open until NOTICE_SET or NOTICE_REFUSED clears pending.
struct Bar {
    HFrame frame;
    // The set to go back to on a refusal; it advances only when a NOTICE_SET names the pending
    // set.
    u32 current;
    u32 pending;  // NONE: no switch asked
};

struct Slot {
    // Size the model was last built for; a draw at another size rebuilds it.
    float w, h;
    HFrame frame;
    u32 set;
    u32 active;
    // Smaller side of the arranged size over 52, the edge of the model's large square; the hit
    // test uses it to get from model units to frame units.
    float unit;
    // Between 0.75 (inactive) and 1 (active). Place computes an alpha byte from it, so it must not
    // leave that range.
    float scale;
    HGrModel model;
    // Item ids, 0 for an empty hand. After ReadItems changes them, the material and the tip have
    // to be made again.
    u32 main, offHand;
    u32 key;
    // Set while the tick notice is registered, so that repeated Activate calls register it once.
    u32 ticking;
};

// The slot-frame and key-label textures, loaded with the first bar.
struct Shared {
    // Number of living bars: the textures load when it leaves 0 and close when it returns to 0.
    u32 bars;
    HGrTexture frame, keys;
};
Shared g_shared;

// Null before creation and after destruction, so handlers test the result before using it.
Bar* BarOf(const FrMsgRecord* r) { return (Bar*)*r->param; }
Slot* SlotOf(const FrMsgRecord* r) { return (Slot*)*r->param; }

bool SetEnabled(u32 set) { return PrGetFlag(PREF_FIRST_SET + set) != 0; }

HGrTexture LoadTexture(u32 file) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    return GrTextureLoad(name, 16);
}

// ---- the slot ----

u32 KeyCell(u32 key) {
    // Cell of the label texture, five cells to a row. Keys 49-57 and 96-104 share cells 0-8, so
    // key 51 and key 98 both give 2; 32-43 give 10-21. Any other value, KEY_NONE included, falls
    // to cell 24.
    if (key >= 49 && key <= 57) return key - 49;
    if (key >= 96 && key <= 104) return key - 96;
    if (key == 48 || key == 95) return 9;
    if (key >= 32 && key <= 43) return key - 32 + 10;
    return 24;
}

// Searches the key map for the command of this set, 131 for set 2. If several keys carry it, the
// lowest index wins.
u32 FindKey(u32 set) {
    u32 map[KEYS] = {};
    FrKeyMapGet(KEYS, map);
    for (u32 k = 0; k < KEYS; k++)
        if (map[k] == COMMAND_FIRST_SET + set) return k;
    return KEY_NONE;
}

// Builds one material from two to four textures: the frame texture twice, under transforms 0 and
// 1, then the item icons, which share transform 3. Place sets those transforms.
HGrMaterial ItemsMaterial(const Slot* s) {
    HGrTexture textures[4] = {g_shared.frame, g_shared.frame, nullptr, nullptr};
    u32 ops[4] = {7, 7, 7, 7}, args[4] = {2432, 2458, 2432, 2432};
    i32 transforms[4] = {0, 1, 3, 3};
    u32 count = 2;
    const GmShellCalls& shell = GmShell();
    // The off-hand icon takes its stage before the main one. An icon that is not available is
    // skipped without leaving a gap; NOTICE_ICON later triggers RenewItems to add it.
    for (u32 item : {s->offHand, s->main})
        if (item && shell.itemIcon)
            if (HGrTexture t = shell.itemIcon(0, item, 0)) textures[count++] = t;
    HGrMaterial m = GrMaterialCreate(count, textures, ops, args, nullptr, transforms, 992, 11);
    // Only the icon handles were obtained here. Entries 0 and 1 belong to g_shared and must stay
    // open for the other slots.
    for (u32 i = 2; i < count; i++) HandleClose(textures[i]);
    return m;
}

// The slot's items picture, made again from the icons as they are now.
void RenewItems(Slot* s) {
    // Without a model there is nothing to renew, because the next draw builds one from the current
    // items. If the new material fails, the old one stays in place.
    if (!s->model) return;
    if (HGrMaterial m = ItemsMaterial(s)) {
        GrModelSetPartMaterial(s->model, 0, m);
        HandleClose(m);
    }
}

// Two triangles over four corners of x, y, z, u, v. The v coordinate runs against y: it is 1 at y
// = 0 and 0 at y = size.
HGrGeoset Square(float size) {
    const float v[4][5] = {{0, 0, 0, 0, 1}, {size, 0, 0, 1, 1}, {0, size, 0, 0, 0}, {size, size, 0, 1, 0}};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
}

// Part 0 is the 52-unit square with frame and icons, part 1 the 24-unit square with the key label,
// textured through transform 2.
void BuildModel(Slot* s) {
    HandleCloseSafe(s->model);
    s->model = nullptr;
    HGrGeoset geosets[2] = {Square(52), Square(24)};
    const u32 op = 7, arg = 2432;
    const i32 transform = 2;
    HGrMaterial materials[2] = {ItemsMaterial(s),
                                GrMaterialCreate(1, &g_shared.keys, &op, &arg, nullptr, &transform, 992, 15)};
    // All four pieces are needed. On failure the model stays null, which makes the next draw try
    // again, and the loops below release whatever was made.
    if (geosets[0] && geosets[1] && materials[0] && materials[1]) {
        s->model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
        if (s->model) GrModelSetLayer(s->model, 6);
    }
    for (HGrGeoset g : geosets) HandleCloseSafe(g);
    for (HGrMaterial m : materials) HandleCloseSafe(m);
}

// Builds the matrix on the texture stack between a push and a pop, so the caller's stack top is
// left as it was.
void TexTransform(HGrModel model, u32 index, float sx, float sy, float tx, float ty) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 offset = {tx, ty, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &offset);
    const float scale[3] = {sx, sy, 1};
    GrTransScale(GR_STACK_TEXTURE, scale);
    GrModelSetTexTransform(model, index);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

// Brings the model's transforms and colour in line with scale, size and key. Call it after any of
// these change; it touches neither the geometry nor the material.
void Place(Slot* s) {
    if (!s->model) return;
    const float side = s->w < s->h ? s->w : s->h;
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    // Centres the scaled picture: with w = 52 and scale 0.75 the offset is 6.5 and the picture 39
    // wide, leaving 6.5 on the far side.
    const GrVec3 offset = {(1 - s->scale) * s->w / 2, (1 - s->scale) * s->h / 2, 0};
    GrTransTranslate(GR_STACK_WORLD, &offset);
    GrTransScaleUniform(GR_STACK_WORLD, s->scale * side / 52);
    GrModelSetTransform(s->model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    // Maps the scale to the top byte: 0.75 gives 0, 0.875 gives 128 and 1 gives 255.
    const u32 colour = 0x00FFFFFFu | ((u32)lroundf((s->scale - 0.75f) * 4 * 255) << 24);
    GrModelSetPartColor(s->model, 0, &colour);
    // The frame texture holds two pictures side by side; transform 0 selects the left half and
    // transform 1 the right.
    TexTransform(s->model, 0, 0.5f, 1, 0, 0);
    TexTransform(s->model, 1, 0.5f, 1, 0.5f, 0);
    const u32 g = KeyCell(s->key);
    // Cells are 0.1875 of the texture wide, read with a small inset. Cell 7 is column 2, row 1, so
    // its offsets are about 0.382 and 0.195.
    TexTransform(s->model, 2, 0.1875f, 0.1875f, ((float)(g % 5) + 0.0390625f) * 0.1875f,
                 ((float)(g / 5) + 0.0390625f) * 0.1875f);
    // Transform 3 is used by the icon stages alone, which an empty slot's material lacks.
    if (s->main || s->offHand) TexTransform(s->model, 3, 1, 1, -0.09375f, 0);
}

// Two items need the pair tip, one item the single tip from whichever hand holds it, and an empty
// set must clear the tip left by earlier items.
void SetTip(Slot* s) {
    if (s->main && s->offHand) {
        const u32 data[3] = {s->main, s->offHand, 0xFF};
        FrSetTip(s->frame, 0, GmTipItemPairProc, data, sizeof data);
    } else if (s->main || s->offHand) {
        const u32 data[2] = {s->main ? s->main : s->offHand, 0xFF};
        FrSetTip(s->frame, 0, GmTipItemProc, data, sizeof data);
    } else {
        FrClearTip(s->frame);
    }
}

void ReadItems(Slot* s) {
    ItCliWeaponPair pair{};
    // The pair starts zeroed, so a player without an inventory yields two empty hands.
    if (ItCliHasPlayerInventory()) ItCliGetWeaponSet(s->set, &pair);
    s->main = pair.weapon, s->offHand = pair.offHand;
}

// Sets the target state only; Tick then moves the scale there step by step.
void Activate(Slot* s, u32 set) {
    s->active = set == s->set ? 1 : 0;
    FrSetZOrder(s->frame, s->active ? 1 : 0);
    if (!s->ticking) {
        FrRegisterNotice(s->frame, FR_NOTICE_TICK);
        s->ticking = 1;
    }
}

// Moves the scale by 2 per unit of dt towards its end value. From 0.75 with dt 0.05 it goes 0.85,
// 0.95, then 1.05, which is cut to 1.
void Tick(Slot* s, float dt) {
    const float limit = s->active ? 1.0f : 0.75f;
    s->scale += s->active ? 2 * dt : -2 * dt;
    // Clamping comes before Place, which keeps the alpha in its byte, and the notice is dropped
    // here so that a resting slot gets no ticks.
    if ((s->active && s->scale >= limit) || (!s->active && s->scale <= limit)) {
        s->scale = limit;
        FrUnregisterNotice(s->frame, FR_NOTICE_TICK);
        s->ticking = 0;
    }
    Place(s);
}

bool Equippable(u32 item) {
    if (!item || !ItCliItemIsComplete(item) || !ItCliItemCanEquip(item)) return false;
    return GmItemMaskHasWeaponSlot(ItCliItemGetEquipSlotMask(item) & 0x1FF) != 0;
}

u32 SlotProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The creation parameter is the set number, reached through a pointer.
        const u32 set = in ? (u32) * (const uintptr_t*)in : 0;
        Slot* s = new (MemAlloc(sizeof(Slot), MEM_FLAG_ZERO, kSrc, ED_LINE(230))) Slot{};
        s->frame = r->frame;
        s->set = set;
        s->scale = 0.75f;
        s->key = NONE;
        *r->param = (uintptr_t)s;
        FrSetMouseFlags(r->frame, 8, 0);
        const float offset[2] = {0, 0};
        ReadItems(s);
        SetTip(s);
        FrSetTipPlacement(r->frame, 10, 3, offset);
        FrRegisterNotice(r->frame, NOTICE_ICON);
        FrRegisterNotice(r->frame, NOTICE_SET_ITEMS);
        FrRegisterNotice(r->frame, FR_NOTICE_KEY_MAP);
        s->key = FindKey(set);
        break;
    }
    case FR_MSG_DESTROY:
        if (Slot* s = SlotOf(r)) {
            HandleCloseSafe(s->model);
            MemFree(s);
            *r->param = 0;
        }
        break;
    case FR_MSG_DRAW: {
        Slot* s = SlotOf(r);
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!s || !d || !(d->layers & 0x10)) break;
        if (!(d->width > 0) || !(d->height > 0)) break;
        // The first draw always lands here, since the model is still null. Items are read again so
        // that the new material matches the current set.
        if (d->width != s->w || d->height != s->h || !s->model) {
            s->w = d->width, s->h = d->height;
            ReadItems(s);
            BuildModel(s);
        }
        // A draw takes the active state from the item client and puts the scale straight at its
        // end value, without the gradual steps of Tick.
        s->active = s->set == ItCliGetActiveWeaponSet() ? 1 : 0;
        s->scale = s->active ? 1.0f : 0.75f;
        FrSetZOrder(s->frame, s->active ? 1 : 0);
        Place(s);
        SetTip(s);
        if (s->model) FrAddModels(s->frame, 1, &s->model, 4);
        break;
    }
    case FR_MSG_HIT_CLIENT: {
        struct Hit {
            float x, y, w, h;
            u32* result;
        };
        Slot* s = SlotOf(r);
        const Hit* hit = (const Hit*)in;
        if (!s || !hit || !hit->result) break;
        // Uses the same centring as Place, so only the visible picture takes the mouse. At unit 1
        // and scale 0.75 that is 6.5 to 45.5 on both axes. Neighbouring cells overlap, so the full
        // cell would be too large.
        const float margin = (1 - s->scale) * 26 * s->unit, size = s->scale * 52 * s->unit;
        const float x = hit->x - margin, y = hit->y - margin;
        *hit->result = x > 0 && x < size && y > 0 && y < size ? 1 : 0;
        return 1;
    }
    case FR_MSG_MOUSE_DOWN:
        // The slot does not switch by itself: code 6 with its set number makes the bar call
        // Switch.
        if (Slot* s = SlotOf(r); s && in && ((const FrMouseMsg*)in)->button == 0)
            FrNotifyParent(r->frame, 6, (void*)(uintptr_t)s->set, nullptr);
        break;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in;
            d && d->value == DRAG_ITEM && d->payload && Equippable(*(const u32*)d->payload)) {
            // Answer 6 is the value Inv.h names INV_ACCEPT_EQUIP.
            if (d->accepted) *(i32*)d->accepted = 6;
            return 1;
        }
        break;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->value == DRAG_ITEM && d->payload) {
            Slot* s = SlotOf(r);
            // Copied before the parent is notified, so the payload is not read afterwards.
            const u32 item = *(const u32*)d->payload;
            if (!s || !Equippable(item)) break;
            const HFrame frame = r->frame;
            if (!s->active) FrNotifyParent(frame, 6, (void*)(uintptr_t)s->set, nullptr);
            // The notification runs Switch, and through TellSlots also Activate on this slot,
            // before it returns. If active is still 0, the switch was not taken and the item is
            // not equipped. The validity test comes first because a destroyed slot has no state to
            // read.
            if (FrIsValid(frame) && SlotOf(r)->active) {
                u32 words[2] = {item, ChCliGetPlayerAgentId()};
                FrPostNotice(NOTICE_EQUIP_DROPPED, words, nullptr);
            }
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (Slot* s = SlotOf(r); s && in) {
            const float* size = (const float*)in;
            s->unit = (size[0] < size[1] ? size[0] : size[1]) / 52;
        }
        break;
    case FR_NOTICE_TICK:
        if (Slot* s = SlotOf(r); s && in) Tick(s, *(const float*)in);
        break;
    case FR_NOTICE_KEY_MAP:
        if (Slot* s = SlotOf(r)) {
            const u32 key = FindKey(s->set);
            if (key != s->key) {
                s->key = key;
                // The label is chosen by a texture transform alone, so a new key needs no new
                // material.
                Place(s);
            }
        }
        break;
    case NOTICE_SET:
        if (Slot* s = SlotOf(r); s && in) Activate(s, ((const u32*)in)[1]);
        break;
    case NOTICE_SET_ITEMS:
        // ReadItems must run first, as the material and the tip are both built from main and
        // offHand.
        if (Slot* s = SlotOf(r); s && in && ((const u32*)in)[1] == s->set) {
            ReadItems(s);
            RenewItems(s);
            SetTip(s);
            FrClearModels(s->frame);
        }
        break;
    case NOTICE_ICON:
        if (Slot* s = SlotOf(r); s && s->model) {
            // The item id travels in the pointer value itself, so it must not be dereferenced.
            const u32 item = (u32)(uintptr_t)in;
            if (item && (item == s->main || item == s->offHand)) {
                RenewItems(s);
                FrClearModels(s->frame);
            }
        }
        break;
    case GM_HUD_QUERY_STATE:
        if (Slot* s = SlotOf(r); s && out) {
            GmWeaponSlotState* o = (GmWeaponSlotState*)out;
            *o = GmWeaponSlotState{s->set, s->active, s->scale, s->main, s->offHand, s->key};
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the bar ----

void TellSlots(Bar* b, u32 set) {
    // Same layout as the words of NOTICE_SET, with the set in word 1. Each slot compares it with
    // its own number, so one round activates one slot and deactivates the rest; sets without a
    // slot are skipped.
    u32 words[2] = {0, set};
    for (u32 i = 0; i < SETS; i++)
        if (HFrame slot = FrGetChild(b->frame, SLOT_CHILD + i)) FrSendMsg(slot, NOTICE_SET, words, nullptr);
}

void Switch(Bar* b, u32 set) {
    if (set >= SETS) {
        LogPrintf(1, "WeaponBar: weapon set %u ignored", set);
        return;
    }
    // One switch at a time: until the pending one is answered, further requests are dropped, as
    // are those for disabled sets.
    if (b->pending != NONE || !SetEnabled(set)) return;
    if (set != b->current) {
        // The slots change before the request goes out, and current keeps the old set for a
        // refusal.
        TellSlots(b, set);
        b->pending = set;
        ChCliSend38(set);
    } else {
        const u32 own = ChCliGetPlayerAgentId();
        if (own && ChCliAgentGetHeldItem(own)) ChCliDropHeldItem();
    }
    // Applies to a new set and to the current one alike, but an empty set sends nothing.
    if (GmIsCommand148Held() && ItCliHasPlayerInventory()) {
        ItCliWeaponPair pair{};
        ItCliGetWeaponSet(set, &pair);
        if (pair.weapon || pair.offHand) ChCliSend2B(ChCliGetPlayerAgentId(), pair.weapon, pair.offHand);
    }
}

void Cycle(Bar* b, u32 up) {
    const u32 start = b->current < SETS ? b->current : ItCliGetActiveWeaponSet();
    u32 next = start;
    for (u32 i = 1; i < SETS; i++) {
        // Adding SETS before subtracting avoids unsigned wrap: down from 0 gives 3, then 2, then
        // 1. If no other set is enabled, next stays at start.
        const u32 candidate = up ? (start + i) % SETS : (start + SETS - i) % SETS;
        if (SetEnabled(candidate)) {
            next = candidate;
            break;
        }
    }
    Switch(b, next);
}

// Creates or destroys the slot to match its flag. Repeating it changes nothing, so creation and
// every flag notice can both call it.
void FollowPreference(Bar* b, u32 set) {
    const u32 id = SLOT_CHILD + set;
    HFrame slot = FrGetChild(b->frame, id);
    if (SetEnabled(set) && !slot) {
        char name[8] = "Slot0";
        // Names count from one: set 0 becomes "Slot1".
        name[4] = (char)('1' + set);
        wchar wide[8] = {0};
        for (u32 i = 0; name[i]; i++) wide[i] = (wchar)name[i];
        FrCreate(b->frame, 0, id, SlotProc, (uintptr_t)set, wide);
    } else if (!SetEnabled(set) && slot) {
        FrDestroy(slot);
    }
}

// Serves both measuring and arranging: with measured given it only reports the size and moves
// nothing. A height of 0 leaves the cell at 0.
void Layout(Bar* b, float w, float h, FrSize* measured) {
    u32 columns = 4;
    float cell = 0;
    if (h > 0) {
        float best = 1e30f;
        for (u32 c : {1u, 2u, 4u}) {
            // Compares the shape with 0.25, 1 and 4, the ratios of one, two and four columns. At
            // 325 by 100 the ratio 3.25 is nearest to 4, giving four columns.
            const float d = fabsf(w / h - (float)(c * c) / 4);
            if (d < best) best = d, columns = c;
        }
        const u32 rows = SETS / columns;
        // Each further cell adds only three quarters of its size, so four columns span 3.25 cells.
        // A width of 325 gives a cell of 100 and slots at x 0, 75, 150 and 225.
        const float a = w / ((float)columns - (float)(columns - 1) * 0.25f);
        const float bb = h / ((float)rows - (float)(rows - 1) * 0.25f);
        cell = a < bb ? a : bb;
    }
    const u32 rows = SETS / columns;
    if (measured) {
        *measured = FrSize{(float)columns * cell - (float)(columns - 1) * cell / 4,
                           (float)rows * cell - (float)(rows - 1) * cell / 4};
        return;
    }
    for (u32 i = 0; i < SETS; i++)
        if (HFrame slot = FrGetChild(b->frame, SLOT_CHILD + i)) {
            const float x = (float)(i % columns) * 0.75f * cell;
            // Row 0 gets the highest y. Two rows of 100 in a height of 175 lie at 75 and 0.
            const float y = h - 0.75f * cell * (float)(i / columns) - cell;
            FrSetRectAnchored(slot, FrPoint{x, y}, FrSize{cell, cell});
        }
}

}  // namespace

u32 GmWeaponBarProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (BarOf(record)) EdAssertFail("!obj", kSrc, ED_LINE(420));
        Bar* b = new (MemAlloc(sizeof(Bar), MEM_FLAG_ZERO, kSrc, ED_LINE(421))) Bar{};
        b->frame = record->frame;
        b->current = ItCliGetActiveWeaponSet();
        b->pending = NONE;
        *record->param = (uintptr_t)b;
        if (g_shared.bars++ == 0) {
            g_shared.frame = LoadTexture(FILE_FRAME);
            g_shared.keys = LoadTexture(FILE_KEYS);
        }
        for (u32 set = 0; set < SETS; set++) FollowPreference(b, set);
        FrRegisterNotice(record->frame, NOTICE_SET);
        FrRegisterNotice(record->frame, NOTICE_REFUSED);
        FrRegisterNotice(record->frame, PR_NOTICE_FLAG);
        break;
    }
    case FR_MSG_DESTROY:
        if (Bar* b = BarOf(record)) {
            if (--g_shared.bars == 0) {
                HandleCloseSafe(g_shared.frame);
                HandleCloseSafe(g_shared.keys);
                g_shared = Shared{};
            }
            MemFree(b);
            *record->param = 0;
        }
        break;
    case 70:
        if (Bar* b = BarOf(record)) Switch(b, (u32)(uintptr_t)in);
        return 1;
    case 71:
        if (Bar* b = BarOf(record)) Cycle(b, (u32)(uintptr_t)in);
        return 1;
    case FR_MSG_NOTIFY:
        if (Bar* b = BarOf(record); b && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            // Only code 6 from one of the slot ids counts; other notifications go on to the
            // default procedure.
            if (n->childId >= SLOT_CHILD && n->childId < SLOT_CHILD + SETS && n->code == 6) {
                Switch(b, (u32)(uintptr_t)n->in);
                return 1;
            }
        }
        break;
    case NOTICE_SET:
        if (Bar* b = BarOf(record); b && in) {
            const u32 set = ((const u32*)in)[1];
            if (set >= SETS) {
                LogPrintf(1, "WeaponBar: weapon set %u ignored", set);
                break;
            }
            if (set == b->pending) {
                b->current = set;
                TellSlots(b, set);
            }
            b->pending = NONE;
        }
        break;
    case NOTICE_REFUSED:
        if (Bar* b = BarOf(record)) {
            b->pending = NONE;
            // Sends the old set through the same path as a switch, so the slots move back
            // gradually.
            TellSlots(b, b->current);
        }
        break;
    case PR_NOTICE_FLAG:
        if (Bar* b = BarOf(record); b && in) {
            const u32 id = ((const u32*)in)[0];
            // Flags 13-16 stand for sets 0-3; other flags do not concern the bar.
            if (id >= PREF_FIRST_SET && id < PREF_FIRST_SET + SETS) {
                FollowPreference(b, id - PREF_FIRST_SET);
                // The bar keeps its size, so a slot made now is placed only by arranging the
                // bar again.
                FrInvalidateLayout(b->frame);
                FrUpdateLayout(b->frame);
            }
        }
        break;
    case FR_MSG_ARRANGE:
        if (Bar* b = BarOf(record); b && in) Layout(b, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        break;
    case FR_MSG_MEASURE: {
        // The default procedure runs first so that Layout's answer is the one left in wanted.
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (Bar* b = BarOf(record); b && m && m->wanted) Layout(b, m->w, m->h, m->wanted);
        return r;
    }
    case GM_HUD_QUERY_STATE:
        if (Bar* b = BarOf(record); b && out) ((u32*)out)[0] = b->current, ((u32*)out)[1] = b->pending;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Gives code outside this file access to the slot procedure, which sits in the unnamed namespace.
u32 GmWeaponBarSlotProc(const FrMsgRecord* record, void* in, void* out) { return SlotProc(record, in, out); }
