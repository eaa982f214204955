// The game view's display as the view's windows come and go.
#pragma once
#include "Fr/Fr.h"

// Places the mission status for the windows open now: in an outpost, where the view places the
// status itself, it stands left of the inventory while that is open (the inventory stands at
// the right edge, as tall as its bag needs) and at the lower right otherwise.
void GmViewPlaceStatus(HFrame view);
