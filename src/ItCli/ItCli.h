// The item client as the mission client reaches it: the least of it until the item client
// is built (it keeps no item records yet).
#pragma once

// Brings the item client back to its state right after creation.
void ItCliReset();
// Switches on the notices that tell the windows an item's files are ready.
void ItCliEnableFileNotices();
