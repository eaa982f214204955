// Character models shown outside the game world (character select and creation, the
// equipment doll): the idle stance that suits the weapon in hand, and the pair of preview
// lights shared by every such model.
#pragma once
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

// The shared preview lights: the first acquire builds them, the last release closes them.
void UiCharModelAcquireLights();
void UiCharModelReleaseLights();
void UiCharModelApplyLights(u32 count, const HGrModel* models);
// The number of acquirers (tests).
u32 UiCharModelLightUsers();
