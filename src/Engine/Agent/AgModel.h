// The agent model as the client's shut-down and the mission client see it.
#pragma once

// Removes every agent of both agent worlds; with `advance` agent time first moves by 0.
// No agent exists before the agent model of the game is running, so there is nothing to
// remove yet.
void AgRemoveAllAgents(bool advance);

// From now on the agent model does not log that an agent's position is out of sync with
// the server (there is no way back); the mission client calls it when the map's path data
// does not match the server's.
void AgSuppressSyncWarnings();
