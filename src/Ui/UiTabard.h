// Tabards: the pictures of guild cape designs. One shared table gives every distinct design
// an id and keeps the material built for it, so controls showing the same design share it.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

enum : u32 {
    UI_TABARD_NO_FIELDS = 0x1,  // words 2-8 are zero
    UI_TABARD_SMALL = 0x2,      // the small picture variant
    UI_TABARD_MASKED = 0x4,     // combined with the mask texture
    UI_NOTICE_GUILD_CAPE = 0x100000DD,
};

// A design, compared word by word: the painter's colour choice (0 = the cape's own), the
// flags above, then the seven cape fields in the guild client's order.
struct UiTabardDesc {
    u32 colour;
    u32 flags;
    u32 fields[7];
};
static_assert(sizeof(UiTabardDesc) == 36, "a tabard description is 36 bytes");

// The id of an equal design or of a new one; each acquire counts one holder.
u32 UiTabardAcquire(const UiTabardDesc* desc);
// One holder less; the last one frees the id (reused next, last freed first) and the entry.
void UiTabardRelease(u32 id);
const UiTabardDesc* UiTabardGetDesc(u32 id);
// A new handle to the entry's material (the caller closes it), or 0 when none was built.
HGrMaterial UiTabardGetMaterial(u32 id);
// The entry keeps its own handle to the material, replacing an earlier one.
void UiTabardSetMaterial(u32 id, HGrMaterial material);
// The number of holders of an id (tests; 0 for a free id).
u32 UiTabardUsers(u32 id);

// The in record of request 70 of the tabard control.
struct UiTabardShowMsg {
    u32 colour;
    const u32* fields;  // the seven cape fields, or null for none
};
// The tabard control: style 4096 follows the player's guild's cape; otherwise it shows the
// design given at creation (a UiTabardShowMsg) or by request 70. Its held id is request 71's
// answer (tests and drawing).
u32 UiTabardViewProc(const FrMsgRecord* record, void* in, void* out);
// The size of a tabard in an available area: at most 64 wide, twice as high as wide.
FrSize UiTabardMeasure(float w, float h);
