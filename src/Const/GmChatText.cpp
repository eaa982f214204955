// The chat text rule per territory.
#include "Const/GmChatText.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Token.h"

namespace {

const char kGmChatTextSrc[] = "GmChatText";

}  // namespace

struct ChatMasks {
    u32 allowedClasses;  // bit per range class
    u32 ideographs;      // NameCjkClass bits of the admitted ideographs
};

namespace {

const ChatMasks s_chatMasks[8] = {
    {0x1E, 0},           {0x17C76, 0x3},  {0x1E, 0},           {0x16A76, 0x10},
    {0x1E9FE, 0xC},      {0x16856, 0xC0}, {0x16856, 0xC0},     {0xFFFFFFFFu, 0xFFFFFFFFu},
};

}  // namespace

enum : i32 { RANGE_CONTROL = 0, RANGE_IDEOGRAPH = 11 };

namespace {

// The last character classified and its range class; the game thread alone filters chat.
thread_local wchar t_lastChar = 0;
thread_local i32 t_lastRange = RANGE_CONTROL;

i32 RangeOf(wchar ch) {
    if (ch != t_lastChar) {
        t_lastChar = ch;
        t_lastRange = NameCharRange(ch);
    }
    return t_lastRange;
}

}  // namespace

u32 GmChatTextFilter(wchar* out, const wchar* input, u32 outChars, u32 territory,
                     u32 unrestricted, u32* problems) {
    if (!out || !input || !problems) EdAssertFail("", kGmChatTextSrc, __LINE__);
    if (outChars == 0) EdAssertFail("outChars", kGmChatTextSrc, __LINE__);
    ChatMasks masks = s_chatMasks[territory < 8 ? territory : 0];
    if (unrestricted) masks = {0xFFFFFFFFu, 0xFFFFFFFFu};
    u32 bits = 0;
    u32 i = 0;
    for (; i < outChars; ++i) {
        wchar ch = input[i];
        out[i] = ch;
        if (ch == 0) break;
        i32 range = RangeOf(ch);
        u32 problem = 0;
        if (range == RANGE_CONTROL || range < 0) problem = CHAT_PROBLEM_CONTROL;
        else if (range == RANGE_IDEOGRAPH) {
            if (!(masks.ideographs & NameCjkClass(ch))) problem = CHAT_PROBLEM_NOT_ALLOWED;
        } else if (!((masks.allowedClasses >> range) & 1)) {
            problem = CHAT_PROBLEM_NOT_ALLOWED;
        }
        if (problem) {
            bits |= problem;
            out[i] = '#';
        }
    }
    if (i == outChars) {
        out[outChars - 1] = 0;
        bits |= CHAT_PROBLEM_TOO_LONG;
    }
    *problems = bits;
    return bits ? (u32)CHAT_RESULT_REFUSED : 0u;
}
