// The walking code's movement commands, registered as hot keys of the game view.
#include "Gm/Gm.h"

void GmWalkRegisterKeys(HFrame frame) {
    static const u32 kCommands[] = {145, 146, 162, 163, 172, 177, 173, 183};
    for (u32 command : kCommands) FrAddHotKey(frame, command, 4);
}
