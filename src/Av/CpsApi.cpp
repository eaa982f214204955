// The composite-player tables.
#include "Av/Cps.h"

void CpsStartup() {}
void CpsShutdown() {}

void CpsAddAllToManifest(Array<u32>*) {}

void CpsAddToManifest(u32, const u32*, Array<u32>*) {}

void CpsRefreshItem(u32) {}
