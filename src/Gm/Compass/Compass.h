// The compass: the round map disc of the game view (its child 13) centred on the player, with
// the ground around it, the turning face, map markers, agent dots, the active quest's target,
// pings, the strokes party members draw on it, and the flags with which the player commands
// heroes and henchmen; and the short glow that marks a new quest target.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The flags of hero commanding: 0 the party flag, 1-7 the first to seventh active hero, 8 none.
enum : u32 {
    COMPASS_FLAG_PARTY = 0,
    COMPASS_FLAG_NONE = 8,
};

// Registers the compass as the game view's child 13 (done at the shell's start).
void CompassInstall();

// The compass frame (element "Compass"). Requests: 70 drop the armed flag at a point of the
// game view (in: two f32, normalised; out u32 1 when a flag was armed), 71 place it at a world
// point (in: x, y), 72 out 1 while a flag is armed, 73 a route {u32 count, points of four
// words whose first two are world x, y as f32}, 74 a flag key (in: flag 0-8), 75 unplace every
// flag, 76 out the armed flag, 77 in a flag, out 1 when it is placed.
u32 CompassProc(const FrMsgRecord* record, void* in, void* out);
// The glow over a new quest target: the creation parameter points at its size (f32); it grows
// for half a second, shrinks and fades, and destroys itself after one second.
u32 CompassQuestEffectProc(const FrMsgRecord* record, void* in, void* out);

// Whether the whole current map counts as explored: while observing, or in an instance of a
// map with its own picture and map flag 0x40000.
u32 CompassIsAllExplored();

// The agent of active hero n (1-7), 0 when there is no such hero; and the flag number (1-7) of
// a hero's agent among the first seven active heroes, 0 for agent 0, 8 for any other.
u32 CompassHeroAgent(u32 n);
u32 CompassHeroFlagNumber(u32 agent);

// Test seam: the millisecond clock of the pings and strokes (null: TimeGetMs).
void CompassSetClockForTests(u32 (*now)());
