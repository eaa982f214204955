// What the item windows' files share among themselves.
#pragma once
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gm/Item/GmItem.h"

enum : u32 {
    // Tests read a dialog's or control's state through this request (out: u32 words).
    GM_ITEM_QUERY_STATE = 0x7FFFFF10,
};

// Message 4 of the dialogs: the generic container as the base, style bits 0x30 added.
void GmItemDialogClass(FrClassInfo* info);
// Places the children 0 .. count-1 from the top as rows of one column (layout only).
void GmItemLayoutColumn(HFrame frame, u32 count);
// The coin picture list (cell 0 platinum, cell 1 gold): a handle of its own for the caller to
// close.
HFrameImageList GmGoldCoinList();
