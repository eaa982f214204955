// The guild client as the mission client reaches it: the least of it until the guild client
// is built. Without guild data the player belongs to no guild.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    GUCLI_NOTICE_CLEARED = 0x100000C9,  // the player's guild state was cleared; no payload
};

// At every instance start and at the end of a game-server session.
void GuCliInstanceBegin();
void GuCliReset();
// The word the session sends with a game connect (0 without a guild).
u32 GuCliGetTravelWord();
// Before a resumed travel: clears the guild state and posts GUCLI_NOTICE_CLEARED.
void GuCliPrepareTravel();
