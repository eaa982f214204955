// The avatar layer as the game-service clients call it.
#pragma once
#include "Base/Rtl/Types.h"

// Plays the music of an area (cue index 0-22; any other index does nothing).
void AvPlayAreaMusic(u32 index);
