// World flags: up to eight endless ghosts standing at points the user chose, by number.
#include <math.h>

#include "Av/AvAgent.h"
#include "Av/AvGhost.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"

namespace {

const char kAvFlagSrc[] = "AvFlag";
const u32 kFlags = 8;
const u32 kModels[kFlags] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};

// Indexed by flag number and grown on demand, so a number at or past the count means no flag, just
// as a null entry does.
Array<AvGhost*> g_flags;

}  // namespace

u32 AvFlagPlace(u32 n, const MapPoint* point) {
    if (n >= kFlags) {
        EdAssertFail("", kAvFlagSrc, ED_LINE(1));
        return 0;
    }
    // Runs before the checks below, so a refused or failed placement still takes the old flag
    // away.
    AvFlagRemove(n);
    if (!AvHidingEnabled()) return 0;
    // Placing flag 5 first makes the count 6; entries 0 to 4 must read null, as removal and the
    // placed test rely on it.
    if (n >= g_flags.count) g_flags.GrowCount(n + 1, true);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kModels[n], name);
    Vec3 at;
    const Vec2 xy = {point->x, point->y};
    AvMapPointOnGround(&at, &xy, point->plane);
    AvGhost* g = AvGhostCreate(name, 0, INFINITY, &at, AV_GHOST_NO_PRELOAD);
    if (!g) {
        EdAssertFail("", kAvFlagSrc, ED_LINE(2));
        return 0;
    }
    g_flags.data[n] = g;
    return 1;
}

void AvFlagRemove(u32 n) {
    if (n >= g_flags.count || !g_flags.data[n]) return;
    AvGhostDestroy(g_flags.data[n]);
    // Cleared so that a repeated removal returns early.
    g_flags.data[n] = nullptr;
}

u32 AvFlagIsPlaced(u32 n) { return n < g_flags.count && g_flags.data[n] ? 1 : 0; }

void AvFlagShutdown() { g_flags.FreeStorage(); }
