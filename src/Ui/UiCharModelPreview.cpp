// Stances and lights of the character preview models.
#include "Ui/UiCharModelPreview.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Gr/GrLight.h"
#include "Gr/GrModel.h"
#include "ItCli/ItCli.h"

namespace {

// Dresses preview models, picks an idle sequence for the weapon in hand and shares one light zone
// among the previews. UiCharModelSetSlot puts items on the composite and, for the two weapon
// slots, goes on to UiCharModelPlayStance, which turns the item type into a class, the class into
// a row of letters and the letters into sequence ids until the model has one of them. The lights
// are separate: g_lighting counts its users, and UiCharModelApplyLights needs an acquire that has
// not been released.
const char kUiCharModelPreviewSrc[] = "UiCharModel";

// Indexed by stance class, with the letters in order of preference. The zero bytes after the seven
// letters are reached last, so the padding id is tried only when no letter matches.
const char kLetters[12][13] = {
    "usthbcr", "stuhbcr", "wstuhcr", "hbwsucr", "bswuhcr", "tsrcubh",
    "phbuscr", "rswcubh", "crswuhb", "dswtuhc", "yhcwsur", "atrswch",
};

struct Lighting {
    u32 users;
    bool halfBright;
    HGrLightZone zone;
    HGrLight lights[2];
};
Lighting g_lighting;

struct LightDef {
    u8 colour[3];
    f32 intensity;
    GrVec3 direction;
    u8 ambient[3];
};
const LightDef kLights[2] = {
    {{134, 164, 209}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0.0f, -1.0f, 0.0f}, {0, 0, 0}},
};

}  // namespace

u32 UiCharModelStanceClass(u32 itemType) {
    switch (itemType) {
    case 24: return 1;
    case 1:
    case 2:
    case 12:
    case 27: return 2;
    case 15: return 3;
    case 5: return 4;
    case 28: return 5;
    case 6: return 6;
    case 22: return 7;
    case 26: return 8;
    case 32: return 9;
    case 35: return 10;
    case 36: return 11;
    default: return 0;
    }
}

const char* UiCharModelStanceLetters(u32 stanceClass) { return stanceClass < 12 ? kLetters[stanceClass] : kLetters[0]; }

u32 UiCharModelStanceSequenceId(u8 c) {
    const u32 base = 0x30000000u, step = 65302307u;
    if (c < 'a' || c > 'z') return base + step;
    // Letters skip k, v and z in the numbering; v itself falls back four places.
    u32 i = (u32)(c - 'a') - (c >= 'k') - (c >= 'v') - (c == 'z') - (c >= 'z') - 4 * (c == 'v');
    // 'b' gives i = 1 and 'w' gives 22 - 2 = 20. Some letters share an id: 'k' with 'j' (9), 'v'
    // with 'q' (15) and 'z' with 'x' (21).
    return base + 23 * step + i;
}

void UiCharModelPlayStance(HModel model, u32 itemId, u32 hold) {
    if (!model) {
        EdAssertFail("model", kUiCharModelPreviewSrc, ED_LINE(66));
        return;
    }
    u32 stanceClass = 0;
    if (itemId && ItCliItemExists(itemId)) stanceClass = UiCharModelStanceClass(ItCliGetItemData(itemId)->type);
    const char* letters = kLetters[stanceClass];
    // Index 0 is what plays when the model has none of the row's sequences.
    u32 index = 0;
    for (u32 k = 0; k < 12; k++) {
        u32 count = 0, first = 0;
        ModelFindSequence(model, UiCharModelStanceSequenceId((u8)letters[k]), &count, &first);
        if (count) {
            index = first;
            break;
        }
    }
    ModelPlaySequenceIndex(model, index, hold ? 18 : 16);
}

namespace {

u32 Known(u32 item) { return item && ItCliItemExists(item) ? item : 0; }

}  // namespace

void UiCharModelSetSlot(HComposite composite, HModel model, const u32* items, const u32* dyes, u32 slot, u32 flags) {
    if (!items || slot >= 9) {
        EdAssertFail("items && slot < 9", kUiCharModelPreviewSrc, ED_LINE(92));
        return;
    }
    bool hidden = (slot == 4 && (flags & UI_CHAR_MODEL_HIDE_4)) || (slot == 7 && (flags & UI_CHAR_MODEL_HIDE_7)) ||
                  (slot == 8 && (flags & UI_CHAR_MODEL_HIDE_8));
    if (hidden) {
        CpsSetSlotItem(composite, slot, 0, 0);
        return;
    }
    auto dye = [dyes](u32 s) { return dyes ? dyes[s] : 0u; };
    // Slots other than the weapon slots leave the stance alone, and the model is not used for
    // them.
    if (slot != 0 && slot != 1) {
        CpsSetSlotItem(composite, slot, Known(items[slot]), dye(slot));
        return;
    }
    u32 hold = (flags & UI_CHAR_MODEL_HOLD) ? 1 : 0;
    u32 main = Known(items[0]), off = Known(items[1]);
    if (main && (ItCliGetItemData(main)->flags & 0x200000)) {
        // Two-handed: nothing in the off hand.
        CpsSetSlotItem(composite, 1, 0, 0);
        CpsSetSlotItem(composite, 0, main, dye(0));
        UiCharModelPlayStance(model, main, hold);
        return;
    }
    CpsSetSlotItem(composite, 1, off, dye(1));
    CpsSetSlotItem(composite, 0, main, dye(0));
    // With no main-hand item the slot being set decides: slot 1 plays the off-hand item's stance,
    // slot 0 plays class 0. For slot 1 the next line lets a main-hand item override the off hand.
    UiCharModelPlayStance(model, slot == 0 ? main : off, hold);
    if (slot == 1 && main) UiCharModelPlayStance(model, main, hold);
}

void UiCharModelAcquireLights() {
    Lighting& l = g_lighting;
    l.halfBright = ModelGetMaterialSet() == 1;
    // Later acquires only raise the count. The lights keep the brightness chosen by the first one,
    // for example 0.347 * 0.5 = 0.1735 for the first light at half brightness, until the last
    // release and a new acquire.
    if (l.users++) return;
    f32 factor = l.halfBright ? 0.5f : 1.0f;
    l.zone = GrLightZoneCreate(1);
    for (u32 k = 0; k < 2; k++) {
        const LightDef& d = kLights[k];
        l.lights[k] = GrLightCreateInZone(l.zone, GR_LIGHT_DIRECTIONAL, d.colour, d.intensity * factor);
        GrLightSetAmbient(l.lights[k], d.ambient, factor);
        GrLightSetDirection(l.lights[k], &d.direction, 0);
    }
}

void UiCharModelReleaseLights() {
    Lighting& l = g_lighting;
    if (!l.users) {
        EdAssertFail("users", kUiCharModelPreviewSrc, ED_LINE(102));
        return;
    }
    if (--l.users) return;
    for (HGrLight& light : l.lights) {
        HandleClose(light);
        light = 0;
    }
    // Closed after the lights created in it; the zeroed handle makes UiCharModelApplyLights refuse
    // to run until the next acquire.
    HandleClose(l.zone);
    l.zone = 0;
}

void UiCharModelApplyLights(u32 count, const HGrModel* models) {
    if (!g_lighting.zone || !count || !models) {
        EdAssertFail("lights", kUiCharModelPreviewSrc, ED_LINE(116));
        return;
    }
    GrModelsSetLightZone(count, models, g_lighting.zone);
}

u32 UiCharModelLightUsers() { return g_lighting.users; }
