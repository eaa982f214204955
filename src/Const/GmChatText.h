// The chat text rule: which characters a player may send in a territory.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 { CHAT_RESULT_REFUSED = 138 };

// Problem bits.
enum : u32 {
    CHAT_PROBLEM_TOO_LONG = 0x01,
    CHAT_PROBLEM_CONTROL = 0x02,
    CHAT_PROBLEM_NOT_ALLOWED = 0x08,
};

// Copies the text, replacing each refused character by '#'. Territory 0-7 (others read
// as 0); unrestricted admits every range. Returns 0, or 138 when a problem bit is set.
u32 GmChatTextFilter(wchar* out, const wchar* input, u32 outChars, u32 territory,
                     u32 unrestricted, u32* problems);
