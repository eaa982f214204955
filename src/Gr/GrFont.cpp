// Fonts and text models (the least the device needs so far).
#include "Gr/GrFont.h"

void GrFontEndFrame() {}
