// The avatar layer's interface to the party client. The character avatars are not built
// yet: there is no avatar whose party marking could change.
#include "Av/Av.h"

void AvRefreshCharPartyFlag(u32) {}

void AvRefreshAllCharPartyFlags() {}
