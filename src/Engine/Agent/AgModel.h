// The agent model as the client's shut-down sees it.
#pragma once

// Removes every agent of both agent worlds; with `advance` agent time first moves by 0.
// No agent exists before the agent model of the game is running, so there is nothing to
// remove yet.
void AgRemoveAllAgents(bool advance);
