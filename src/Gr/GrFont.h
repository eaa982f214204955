// Fonts and text models.
#pragma once
#include "Gr/GrInt.h"

// Per-frame housekeeping of the fonts: the device's frame end and a device's destruction.
void GrFontEndFrame();
