// The character client as the game-service clients reach it: the least of it until the
// character client is built. It keeps no player records yet, so no player is known.
#pragma once
#include "Base/Rtl/Types.h"

// Drops the character client's data of the game-server session.
void ChCliReset();
// The name of a player by player number; null when unknown.
const wchar* ChCliPlayerGetName(u32 player);
// The agent id of a player's character (player numbers below 0x10000000); 0 when none.
u32 ChCliPlayerGetAgentId(u32 player);
// The name shown for a player (its account name); null when unknown.
const wchar* ChCliPlayerFindAccountName(u32 player);
// The player number of a name; 0 when unknown.
u32 ChCliPlayerFindByName(const wchar* name);
