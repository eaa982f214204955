// The feats board ("FeatBoard", row 12 of the game view's window table): a ranking board of
// three tabbed categories the server opens; and the credits: the chapter window (child 3 of
// the game view) and the rolling credits (child 2).
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the board with the window table and the credits with the view (`on` false
// removes them).
void FeatInstall(bool on);

u32 FeatBoardProc(const FrMsgRecord* record, void* in, void* out);
// The credits list: with style 0x1000 the chapter window, else the rolling credits; request 70
// shows a chapter (1-5).
u32 CreditsListProc(const FrMsgRecord* record, void* in, void* out);
