// What the inventory windows' files share among themselves.
#pragma once
#include "Base/Rtl/File.h"
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gm/Inv/Inv.h"

// The shell's button, or the generic one.
FrProc InvButtonProc();
// An archive file's name by id.
struct InvFileName {
    explicit InvFileName(u32 id) { FileMakeIdName(id, name); }
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
};
bool InvIsDeferred(u32 item);
// Split is asked only of a stack of two or more.
u32 InvSplitFlag(u32 item, u32 flag);
// Notice 0x1000019D: move an item into a bag position (255: the first free one).
void InvPostMove(u32 item, u32 bag, u32 position, u32 split);
// A word of a notice's payload (0 without one).
inline u32 InvWord(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }
// Makes the removal confirmation as child `id` of a frame.
HFrame InvConfirm(HFrame parent, u32 id, u32 item, u32 second, u32 kind);
// The archive file of the slots' background sheet, which follows the player's figure (its
// character field 6).
u32 InvSlotSheetFile();
// Whether a bag or item notice ({owner, ..., bag at `bagWord`, ...}) names a bag of the player's
// own inventory.
bool InvIsOwnBagNotice(u32 bag, const void* in, u32 bagWord);
// The position an item notice {owner, item, bag, position} names, when the bag of `count`
// positions has it; otherwise the notice is dropped with a line.
bool InvNoticePosition(const char* source, u32 bag, u32 count, const void* in, u32* position);
// Lifts an item from its slot: its icon follows the cursor. Answers the drag kind, a bag or an
// item; the caller marks the slot and begins the drag.
u32 InvLiftItem(u32 item);
// The cursor of an item or bag drag over a target that takes it or not.
void InvItemDragCursor(HFrame frame, bool accepted);
// The panel picture behind a bag's positions.
void InvDrawBagBackground(HFrame frame, const FrDrawRecord* d);
// Words of a PvP piece's record (0-339) and of a PvP modifier's record (0-389).
enum : u32 {
    PVP_PIECE_TYPE = 2,
    PVP_PIECE_PROFESSION = 4,
    PVP_PIECE_CAMPAIGN = 5,
    PVP_PIECE_MASK = 6,
    PVP_MOD_CAMPAIGN = 2,
    PVP_MOD_TYPE = 3,
    PVP_MOD_MASK = 4,
    PVP_MOD_FLAGS = 5,
    PVP_MOD_PROFESSION = 6,
    PVP_MOD_SORT = 7,
};
