// Removing every agent; the position warnings' switch.
#include "Engine/Agent/AgModel.h"

#include <atomic>

namespace {

// Read by the agent model's position check once it is built.
std::atomic<bool> s_syncWarningsOff{false};

}  // namespace

void AgRemoveAllAgents(bool) {}

void AgSuppressSyncWarnings() { s_syncWarningsOff = true; }
