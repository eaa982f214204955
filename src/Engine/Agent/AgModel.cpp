// Removing every agent.
#include "Engine/Agent/AgModel.h"

void AgRemoveAllAgents(bool) {}
