// The guild window "Guild" (row 14 of the game view's window table): for a character without a
// guild the invitations it holds; for a member the guild's name and tag, its status line, the
// travel button for the guild hall and four pages: the roster by rank with each member's
// actions, the message of the day with the history, the guest invitations and the alliance.
// Every guild request made from it goes through its list of pending operations and is answered
// in a chat line or a message box.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// Registers the window with the window table (done at the shell's start; `on` false removes it).
void GuildInstall(bool on);

u32 GuildFrameProc(const FrMsgRecord* record, void* in, void* out);
