// The party client's reset and queries.
#include "PyCli/PyCli.h"

void PyCliReset() {}

u32 PyCliGetParty() { return 0; }

bool PyCliIsLeader() { return false; }

bool PyCliIsRegistered() { return false; }

bool PyCliIsRegistrationLocked() { return false; }
