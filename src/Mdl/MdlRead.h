// The stored material codes of bloated model files as the loader reads them (the
// material-effects data uses the same tables). A code outside its table takes the default.
#pragma once
#include "Base/Rtl/Types.h"

u32 MdlMapSortCode(u32 stored);
u32 MdlMapStageOperation(u32 stored);
// The slot code byte of a stage whose texture reference is texRef.
u32 MdlMapSlotCode(u32 stored, u32 texRef);
u32 MdlMapObstacleType(u32 stored);
u32 MdlMapStageArgument(u32 stored);
// The stored material flag byte as {material flags, second flag word}.
void MdlMapMaterialFlags(u32 stored, u32* flags, u32* second);
