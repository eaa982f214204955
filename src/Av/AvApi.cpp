// The avatar layer's state. The character avatars are not built yet: there is no avatar
// whose party marking could change.
#include "Av/Av.h"
#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"

namespace {

const char kSrc[] = "AvApi";
u32 g_running;
u32 g_hidden;
u32 g_shadow = 2;

}  // namespace

void AvApiInit() {
    if (g_running) EdAssertFail("", kSrc, ED_LINE(14));
    g_running = 1;
}

void AvApiShutdown() {
    g_running = 0;
    AvItemsRelease();
}
u32 AvApiIsRunning() { return g_running; }

void AvHideAll() { g_hidden++; }

void AvShowAll() {
    if (g_hidden == 0) EdAssertFail("", kSrc, ED_LINE(24));
    g_hidden--;
}

u32 AvGetHideLevel() { return g_hidden; }

void AvPrefsSetShadowLevel(void* reserved, u32 level) {
    if (reserved || level > 4) EdAssertFail("", kSrc, ED_LINE(31));
    g_shadow = level;
}

u32 AvPrefsGetShadowLevel(void* reserved) {
    if (reserved) EdAssertFail("", kSrc, ED_LINE(36));
    return g_shadow;
}

void AvRefreshCharPartyFlag(u32) {}

void AvRefreshAllCharPartyFlags() {}

// The least avatar layer runs no update of its own: a deferred call runs at once.
void AvCallDeferred(void (*call)()) { call(); }
