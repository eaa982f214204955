// The walking code's movement commands, registered as hot keys of the game view, and the
// developer walk to a mission point.
#include "ChCli/ChCli.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Gm/Gm.h"

void GmWalkRegisterKeys(HFrame frame) {
    static const u32 kCommands[] = {145, 146, 162, 163, 172, 177, 173, 183};
    for (u32 command : kCommands) FrAddHotKey(frame, command, 4);
}

// Developer mode: the own character is sent to point n of the map's mission point list 1
// (the character client ignores points outside the map).
void GmWalkDevGoToMissionPoint(u32 n) {
    const MapMissionPoint* p = MapGetMissionPoint(1, n);
    if (!p) return;
    const MapPoint point{p->x, p->y, 0, nullptr};
    ChCliSendPoint4E(&point);
}
