// System-wide settings the game window changes while it runs: the sticky-keys accessibility
// settings (kept here; the desktop has no counterpart) and the process's priority.
#pragma once
#include "Host/Os/OsTypes.h"

// Sticky-keys flags.
enum : u32 {
    HOST_SKF_STICKYKEYSON = 0x0001,
    HOST_SKF_AVAILABLE = 0x0002,
    HOST_SKF_HOTKEYACTIVE = 0x0004,  // five presses of Shift switch sticky keys on
    HOST_SKF_DEFAULT = 0x01FE,       // the system's initial flags
};

// The sticky-keys flags, HOST_SKF_DEFAULT until set.
u32 HostStickyKeysGet();
void HostStickyKeysSet(u32 flags);

// Process priority classes.
enum : i32 {
    HOST_PRIORITY_BELOW_NORMAL = -1,
    HOST_PRIORITY_NORMAL = 0,
    HOST_PRIORITY_ABOVE_NORMAL = 1,
    HOST_PRIORITY_HIGH = 2,
};
// Sets the process's priority class -> 1 when the system took it; the class is remembered
// either way. The classes are steps from the priority the program was started with, as the
// threads' are (HostPriorityNiceOf): below normal is lower, normal and above run at the start's
// priority, never above it.
u32 HostProcessSetPriority(i32 priorityClass);
i32 HostProcessGetPriority();
