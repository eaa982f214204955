// Area music. The music cue table is game content this build does not carry, so no cue has
// music to play yet.
#include "Av/Av.h"

void AvPlayAreaMusic(u32) {}
