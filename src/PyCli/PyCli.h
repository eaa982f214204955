// The party client as the mission client reaches it: the least of it until the party client
// is built. Without party data the player has no own party and no tournament registration.
#pragma once
#include "Base/Rtl/Types.h"

// Drops the party data of the game-server session.
void PyCliReset();
// The own party's id, 0 when there is no own party.
u32 PyCliGetParty();
// The player leads the own party.
bool PyCliIsLeader();
// The own party is registered for a tournament.
bool PyCliIsRegistered();
// The own party's registration can no longer change.
bool PyCliIsRegistrationLocked();
