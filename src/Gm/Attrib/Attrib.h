// The attributes window "Attributes" (row 8 of the game view's window table): the player's
// name, professions and turning figure, the experience bar with the level and skill-point
// fields, and three pages: the factions, the titles (with the displayed title's check boxes)
// and the character summary. The attribute list that spends and refunds attribute points has
// a header of its own (Gm/Attrib/AttribList.h).
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the window with the window table (done at the shell's start; `on` false removes it).
void AttribInstall(bool on);

// The window's procedure, and its pages (children of its pages control).
u32 AttribFrameProc(const FrMsgRecord* record, void* in, void* out);
u32 AttribFactionsPageProc(const FrMsgRecord* record, void* in, void* out);
u32 AttribTitlesPageProc(const FrMsgRecord* record, void* in, void* out);
u32 AttribSummaryPageProc(const FrMsgRecord* record, void* in, void* out);
// The page the window opens on: the one current when it last closed (1, the factions, at first).
u32 AttribRememberedPage();
void AttribSetRememberedPage(u32 page);
