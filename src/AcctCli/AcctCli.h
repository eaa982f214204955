// The account client as the mission client reaches it: the least of it until the account
// client is built (it holds no per-session data yet).
#pragma once

// Drops the feature counts and the staged PvP lists of the game-server session.
void AcctCliReset();
