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

// What the window takes from the interface shell, which sits above the game view: its button,
// scrolling view, header line, collapsible group header, drop menu, name edit, tabard control,
// message box look, dialog decoration, panel background, separator, the tooltip decoration
// (class base) and the plain-text tip; the common message box, the interface sound and the
// territory names (a null procedure leaves the generic control, or the part out).
struct GuildShellCalls {
    FrProc button;
    FrProc view;
    FrProc headerLine;
    FrProc groupHeader;
    FrProc dropMenu;
    FrProc nameEdit;
    FrProc tabard;
    FrProc msgBoxLook;
    FrProc dialog;
    FrProc panel;
    void (*tipClassBase)(FrClassInfo* info);
    FrProc tipText;
    HFrame (*msgBox)(HFrame parent, u32 childId, const CodedString* text, u32 plain, u32 checkBox);
    Handle (*playSound)(const wchar* name, u32 alternate);
    u32 (*territoryText)(i32 territory);
};
// Registers the window with the window table (done at the shell's start; null removes it).
void GuildInstall(const GuildShellCalls* calls);

u32 GuildFrameProc(const FrMsgRecord* record, void* in, void* out);
