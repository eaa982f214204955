// The avatar layer's parts as they call each other.
#pragma once

// Releases every item avatar (the avatar layer's end).
void AvItemsRelease();
