// The mission selection window's choice: the open record's checks (maps of the mission table,
// at least one map and one mode) and the chosen map and mode, where the random entries are
// resolved on the client before the choice goes to the party window.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Gm/Hud/GmHud.h"

namespace {

enum : u32 { MAP_LAST = 876 };

}  // namespace

u32 SelectMissionCheckOpen(const SelectMissionOpen* open) {
    if (!open || open->mapCount == 0 || !open->maps || open->modeCount == 0 || !open->modes) {
        LogPrintf(2, "SelectMission: a mission list without maps or modes; nothing opens");
        return 0;
    }
    for (u32 i = 0; i < open->mapCount; i++)
        if (open->maps[i] == 0 || open->maps[i] > MAP_LAST) {
            LogPrintf(2, "SelectMission: map id %u is not a mission map; nothing opens", open->maps[i]);
            return 0;
        }
    return 1;
}

void SelectMissionResolve(const SelectMissionOpen* open, u32 selectedMap, u32 modeIndex, u32* map, u32* mode) {
    *map = selectedMap ? selectedMap : open->maps[RandomU32() % open->mapCount];
    const u32 m = modeIndex == 0 || modeIndex > open->modeCount ? RandomU32() % open->modeCount : modeIndex - 1;
    *mode = open->modes[m].mode;
}
