// The cinematics client as the game-service clients reach it: the least of it until the
// cinematics client is built (no cinematic ever runs yet).
#pragma once

// Ends a running cinematic without notice and drops its data.
void CiCliReset();
