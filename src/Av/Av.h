// The avatar layer as the game-service clients call it.
#pragma once
#include "Base/Rtl/Types.h"

// Plays the music of an area (cue index 0-22; any other index does nothing).
void AvPlayAreaMusic(u32 index);

// Re-evaluates whether a character avatar belongs to the player's party (one agent, or every
// character avatar) and redraws its marking; the party client calls them when its members
// change. Only while the current instance type is non-zero.
void AvRefreshCharPartyFlag(u32 agentId);
void AvRefreshAllCharPartyFlags();
