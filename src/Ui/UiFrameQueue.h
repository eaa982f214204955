// The placement container, which lays out its children by its own place on the screen, and
// the frame queue built on it: across every queue container only one queued frame shows at
// a time, chosen by container priority and then by the order frames were queued.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

enum : u32 {
    UI_NOTICE_QUEUE_SHOWING = 0x10000099,  // in u32: 1 while a queued frame shows, else 0
};

// Anchoring bits of a placement container (no bit on an axis: centred on it).
enum : u32 {
    UI_PLACE_LEFT = 2,
    UI_PLACE_TOP = 4,
    UI_PLACE_RIGHT = 8,
    UI_PLACE_BOTTOM = 16,
};

// The in record of the child-creating requests (70 of the container, 75 of the queue).
struct UiPlacementChildDesc {
    u32 style;
    u32 childId;
    FrProc proc;
    uintptr_t param;
};

// Requests 70 (create a child, out HFrame), 71 (destroy child id), 72 (child id, out HFrame).
u32 UiPlacementContainerProc(const FrMsgRecord* record, void* in, void* out);
// Created with a pointer to its priority (i32). Requests 73 (destroy every child), 74 (remove
// child id), 75 (create a queued child, out HFrame), 77 (child id, out HFrame).
u32 UiFrameQueueProc(const FrMsgRecord* record, void* in, void* out);

// The two small calls other modules reach a container with.
HFrame UiPlacementCreateChild(HFrame container, u32 style, u32 childId, FrProc proc, uintptr_t param);
HFrame UiPlacementGetChild(HFrame container, u32 childId);
// The queued frame now shown (0 when none).
HFrame UiFrameQueueCurrent();
