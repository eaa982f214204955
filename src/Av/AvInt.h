// The avatar layer's parts as they call each other.
#pragma once
#include "Av/Av.h"

// Releases every item avatar (the avatar layer's end).
void AvItemsRelease();
// The services the client installs (zeroed entries answer 0).
const AvServices* AvGetServices();
