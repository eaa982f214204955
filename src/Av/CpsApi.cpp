// The composite-player tables.
#include "Av/Cps.h"

void CpsStartup() {}
void CpsShutdown() {}
