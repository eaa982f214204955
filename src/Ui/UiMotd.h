// The login screen's news: which sections of the message-of-the-day file a player sees (by
// the language and territory flags of each section), the seasonal windows of the built-in
// calendar and the two weekly rotations.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The player's flags: bit `language` and bit 16 + `territory` (a territory of -1 counts as 0).
u32 UiMotdPlayerMask(u32 language, i32 territory);

// The flags of a token list (tokens separated by spaces or tabs, matched without regard to
// case). False when a token is unknown; *unknown (optional) then points at it.
bool UiMotdParseTokens(const wchar* list, u32* mask, const wchar** unknown);

// Whether a section with these flags shows: every "exact" flag is the player's, and at least
// one "partial" flag is when any are given.
bool UiMotdAccepts(u32 playerMask, u32 exact, u32 partial);

// A built-in item: its header and body text ids.
struct UiMotdItem {
    u32 header, body;
};

// The seasonal windows that contain `now` (seconds since 1970-01-01 UTC), in table order;
// returns how many were written (at most `capacity`).
u32 UiMotdSeasonal(i64 now, UiMotdItem* out, u32 capacity);

// `now` as the weekly rotations (ConstWeeklyPickAAt, ConstWeeklyPickBAt) count time: whole
// minutes since 2001-01-01 UTC, in 32 bits as the clock's TimeGetMinutes2001 gives them.
u32 UiMotdMinutes2001(i64 now);
// The item of a rotation's value (rotation 0 is A, 1 is B).
bool UiMotdRotationItem(u32 rotation, u32 value, UiMotdItem* out);

// Whether a link target may be opened: only http and https addresses.
bool UiMotdLinkAllowed(const wchar* target);

// ---- the panel ----
// The login screen's news panel (child 4 of the login frame): the matching sections of the
// message-of-the-day file, then the seasonal items, then the two rotations; each item a
// header that expands to its body. It waits for the server's territory before it fills.
u32 UiMotdPanelProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    UI_MOTD_TITLE = 0,
    UI_MOTD_LIST = 1,  // a view whose content lists the items, child ids 0, 1, ...
    // Children of an item.
    UI_MOTD_ITEM_BUTTON = 0,
    UI_MOTD_ITEM_HEADER = 1,
    UI_MOTD_ITEM_BODY = 2,
};
// Tests may read the file from a path and take the time from a clock of their own (seconds
// since 1970-01-01 UTC; 0 the system's).
void UiMotdSetSourceForTests(const wchar* path, i64 now);
