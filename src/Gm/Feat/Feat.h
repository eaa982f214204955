// The feats board ("FeatBoard", row 12 of the game view's window table): a ranking board of
// three tabbed categories the server opens; and the credits: the chapter window (child 3 of
// the game view) and the rolling credits (child 2).
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// What the windows take from the interface shell, which sits above the game view: its
// scrolling view, tabbed pages, group header, drop list and the tooltip decoration (class
// base); a null procedure leaves the generic control (or, for the tooltip, none).
struct FeatShellCalls {
    FrProc view;
    FrProc pages;
    FrProc groupHeader;
    FrProc dropList;
    void (*tipClassBase)(FrClassInfo* info);
};
// Registers the calls, the board with the window table and the credits with the view (null
// removes them).
void FeatInstall(const FeatShellCalls* calls);

u32 FeatBoardProc(const FrMsgRecord* record, void* in, void* out);
// The credits list: with style 0x1000 the chapter window, else the rolling credits; request 70
// shows a chapter (1-5).
u32 CreditsListProc(const FrMsgRecord* record, void* in, void* out);
