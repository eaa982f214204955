// The native alert: a message, a web link and OK (or Yes and No) in a small window that
// needs no graphics device, for when the user interface cannot start.
#pragma once
#include "Base/Rtl/Types.h"

// Shows text with the address of web link linkId and an OK button; returns when OK is
// pressed or the window goes away.
void AlertShow(const char* text, u32 linkId);
// Asks with two texts and the link -> 1 for Yes, 0 for No or when the window went away.
u32 AlertAsk(const char* text, const char* second, u32 linkId);
