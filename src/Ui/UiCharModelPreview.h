// Character models shown outside the game world (character select and creation, the
// equipment doll): the idle stance that suits the weapon in hand, and the pair of preview
// lights shared by every such model.
#pragma once
#include "Av/Cps.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

// The stance class of an item type (0 for every type without a stance of its own).
u32 UiCharModelStanceClass(u32 itemType);
// The stance letters of a class, tried in order (12 bytes, zero padded).
const char* UiCharModelStanceLetters(u32 stanceClass);
// The sequence id that a stance letter names (a zero byte names the padding id).
u32 UiCharModelStanceSequenceId(u8 letter);
// Plays the idle sequence that suits the item (0 = none) on the model; `hold` keeps it.
void UiCharModelPlayStance(HModel model, u32 itemId, u32 hold);

// Flags of UiCharModelSetSlot: slots 4, 7 and 8 shown empty whatever they hold, and the hold
// flag of the stance played.
enum : u32 {
    UI_CHAR_MODEL_HIDE_4 = 0x1,
    UI_CHAR_MODEL_HOLD = 0x2,
    UI_CHAR_MODEL_HIDE_7 = 0x4,
    UI_CHAR_MODEL_HIDE_8 = 0x8,
};
// Dresses one equipment slot of a preview: the slot's item (from items, indexed by slot, with
// the dye word of dyes when given) goes on the composite model; an item the item client does
// not know counts as none. The weapon slots 0 (main hand) and 1 (off hand) are set together: a
// two-handed main-hand item empties the off hand, and the weapon in hand picks the idle stance
// of the model, the main hand deciding.
void UiCharModelSetSlot(HComposite composite, HModel model, const u32* items, const u32* dyes, u32 slot, u32 flags);

// The shared preview lights: the first acquire builds them, the last release closes them.
void UiCharModelAcquireLights();
void UiCharModelReleaseLights();
void UiCharModelApplyLights(u32 count, const HGrModel* models);
// The number of acquirers (tests).
u32 UiCharModelLightUsers();
