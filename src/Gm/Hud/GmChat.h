// The chat and social windows of the heads-up display: the chat window with its log, tabs and
// state button, the friends window, the report-a-player window, the announcement, the NPC
// dialogue, and the start menu with its shortcut icons. Each registers with the game view
// (child 12 "Chat", child 110 "StartMenuBar", window-table rows "Friends", "Vote",
// "Announcement" and "NPCInteract") when the family is installed.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// Registers the family's windows with the game view; `on` false takes them away again.
void GmSocialInstall(bool on);

// ---- chat colours: a channel 0-14 (any other takes the default) to RGBA bytes ----
u8* ChatTextColor(u8 out[4], u32 channel);
u8* ChatNameColor(u8 out[4], u32 channel);

// ---- the chat window (child 12 of the game view) ----
enum : u32 {
    GM_CHAT_TABS = 6,
    GM_CHAT_LINE_CHARS = 122,            // a line's buffer, terminator included
    GM_CHAT_INSERT_CHARS = 120,          // what insertion may grow the message box to
    GM_CHAT_NOTICE_INSERT = 0x10000188,  // in: a wide text to append to the message box
    GM_CHAT_NOTICE_REPORT = 0x1000006D,  // GmVoteRecord
    GM_CHAT_NOTICE_HELP = 0x10000195,
    GM_CHAT_NOTICE_TEMPLATE = 0x100001B8,  // GmChatTemplateLink
};
// The record every poster of the template notice shares (the code window reads it): agent 0,
// the type, then the code and the link's name as growable wide texts, each terminated.
struct GmChatTemplateLink {
    u32 zero;
    u32 type;  // 0 skill, 1 equipment
    const Array<wchar>* code;
    const Array<wchar>* name;
};
u32 GmChatProc(const FrMsgRecord* record, void* in, void* out);
u32 GmChatLogProc(const FrMsgRecord* record, void* in, void* out);
// The chat channel and prefix character of a tab 0-5.
u32 GmChatTabChannel(u32 tab);
wchar GmChatTabPrefix(u32 tab);
// Other windows' roads into the chat: a line in the log on a channel (as a communication
// text), text appended to the message box (refused with text 63457 on channel 7 when the box
// would grow past 120 characters), and a build-template link "[name;code]" appended likewise.
void GmChatPostLine(u32 channel, const CodedString* text);
void GmChatInsertText(const wchar* text);
void GmChatInsertLink(const wchar* name, const wchar* code);

// ---- the friends window (window-table row "Friends", child 31) ----
// The section of an entry (0-4), or 5 when it is not shown.
u32 FriendSection(u32 type, u32 status);
u32 FriendsWindowProc(const FrMsgRecord* record, void* in, void* out);
// Names as the rows are sorted: A-Z folded, nothing else.
i32 GmFriendsNameCompare(const wchar* a, const wchar* b);

// ---- the report-a-player window (window-table row "Vote", child 74) ----
struct GmVoteRecord {
    u32 allowAll;
    const wchar* name;
};
u32 VoteWindowProc(const FrMsgRecord* record, void* in, void* out);

// ---- the announcement (window-table row "Announcement", child 25): {const wchar* text} ----
u32 AnnouncementProc(const FrMsgRecord* record, void* in, void* out);

// ---- the NPC dialogue (window-table row "NPCInteract", child 43) ----
struct GmNpcDialogueRecord {
    uintptr_t kind;  // 0 gadget, 1 agent
    uintptr_t agent;
    const CodedString* text;
};
struct GmNpcOptionDesc {
    u32 kind;
    const CodedString* label;
    u32 value;
    u32 extra;  // kind 27: the skill shown; kind 28: the web link opened first
};
enum : u32 {
    GM_NPC_KINDS = 29,
    GM_NPC_FAREWELL = 128,
    GM_NPC_NOTICE_OPTION = 0x100000A0,  // GmNpcOptionDesc
};
u32 GmNpcWndProc(const FrMsgRecord* record, void* in, void* out);
// The option kind of a value in the dialogue's option tags.
u32 GmNpcTagKind(u32 value);

// ---- the start menu (child 110) and its shortcut icons (children 114-130) ----
u32 GmStartMenuButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 GmStartMenuIconProc(const FrMsgRecord* record, void* in, void* out);
// Opens the list, or closes it when it is open.
void GmStartMenuToggle(HFrame button);
