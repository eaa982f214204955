// The control in which the player types a new name (a character name, a guild name or a
// guild tag) and sees, live, which naming rules it satisfies. The parent reads the name, its
// length and whether it is valid through requests 70 (buffer size in, buffer out), 71 (out
// length) and 72 (out 1 when valid); it hears code 6 whenever the text or the name type
// changed and was checked again.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

enum : u32 {
    UI_NAME_CHARACTER = 0,
    UI_NAME_GUILD = 1,
    UI_NAME_GUILD_TAG = 2,
};

// Created (style 768) with the kind as its creation parameter.
u32 UiNameCreatorProc(const FrMsgRecord* record, void* in, void* out);
// One hint row: created with {hint row 0-5, kind}; request 70 sets the name type (5 = not
// known yet), request 71 whether the rule holds.
u32 UiNameCreatorRuleProc(const FrMsgRecord* record, void* in, void* out);

// The rule mask of a kind and name type, the hint row of the first rule group in a mask and
// that group's bits (row 6 and no bits when none matches), and a hint row's text id.
u32 UiNameCreatorRuleMask(u32 kind, u32 nameType);
u32 UiNameCreatorRuleRow(u32 mask, u32* bits);
u32 UiNameCreatorRuleTextId(u32 row, u32 kind, u32 nameType, u32 passed);
