// The character client as the game-service clients reach it: the least of it until the
// character client is built. It keeps no player records yet, so no player name is known.
#pragma once
#include "Base/Rtl/Types.h"

// Drops the character client's data of the game-server session.
void ChCliReset();
// The name of a player by player number; null when unknown.
const wchar* ChCliPlayerGetName(u32 player);
