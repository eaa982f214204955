// The gadget client: the gadget-kind table the server fills, an extension object for every
// gadget agent, and the server's messages about gadgets, props and long texts. Its state is
// the kind table in property slot 14; it owns agent extension slots 2 and 3 and sends nothing.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

enum : u32 {
    GDCLI_KIND_LIMIT = 4096,              // kinds the table grows to at most
    GDCLI_NOTICE_TEXT = 0x100000A1,       // {0, value, text}
    GDCLI_NOTICE_LONG_TEXT = 0x100000A3,  // {uintptr_t 0, value, text or null}, as the NPC alert
};

struct GdCliKindEntry {
    u32 model;  // archive file id of the kind's model
    u32 flags;  // bit 0: gadgets of the kind have no avatar
    u32 scale;  // percent
    const wchar* name;
};

// Registers the 15 gadget message formats on channel (0, 0), and the creator of property slot
// 14; both before start-up (the character client's static initialiser calls them).
void GdCliMsgRegister();
void GdCliRegisterContextSlot();
// A kind's entry; null beyond the table.
const GdCliKindEntry* GdCliGetKind(u32 kind);
u32 GdCliGetKindCount();
// The gadget's own name, else its kind's (may be null); null for an agent that is no gadget.
const wchar* GdCliGetGadgetName(u32 agent);
// A gadget's state flags; 0 for an agent that is no gadget.
u32 GdCliGetGadgetFlags(u32 agent);

// Paints a prop's texture in the colours of a team (the key of message 0x113), or with its
// guild's cape when the prop shows detail and the guild has one; the prop layer calls it.
void GdCliPropTextureCallback(HGrTexture texture, uintptr_t teamKey, u32 detail);
// The mission team of a key, as the props and the gadgets look it up: 1 with the value of its
// first party and that party's guild cape block (null for none); 0 for a team the mission
// client does not hold.
u32 GdCliTeamByKey(u32 key, u32* value, const u32** cape);
