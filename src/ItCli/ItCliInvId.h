// An inventory's id: what the item client keys an inventory by and what the server's inventory
// messages, the item requests and the item client's notices name it with. The player's
// inventory and each active hero's have one (a hero's comes with its activation). It is no
// agent id, though a server may give an inventory its agent's number: a window finds an
// agent's inventory with GmItemAgentToInventory. A type of its own keeps the two apart.
#pragma once
#include "Base/Rtl/Types.h"

struct ItCliInvId {
    u32 value;  // 0: none

    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(ItCliInvId a, ItCliInvId b) { return a.value == b.value; }
};

// The inventory a notice's first payload word names (none without a payload).
inline ItCliInvId ItCliNoticeInventory(const void* in) { return ItCliInvId{in ? *(const u32*)in : 0u}; }
