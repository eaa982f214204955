// Rules applied to text a player types before it goes to the servers: character names,
// guild names and guild tags in five scripts, e-mail style account names (chat text: GmChatText.h).
// Every check copies the input into an output buffer, replacing each offending character
// by '#', and reports what is wrong as a bit set or a code.
#pragma once
#include "Base/Rtl/Types.h"

// Kinds of names.
enum : u32 {
    NAME_KIND_CHARACTER = 0,
    NAME_KIND_GUILD = 1,
    NAME_KIND_GUILD_TAG = 2,
};

// Scripts (which character checker applies).
enum : u32 {
    NAME_SCRIPT_IDEO_GB = 0,    // ideographs of class bit 0x40
    NAME_SCRIPT_IDEO_BIG5 = 1,  // ideographs of class bit 0x10
    NAME_SCRIPT_LATIN = 2,
    NAME_SCRIPT_JAPANESE = 3,
    NAME_SCRIPT_KOREAN = 4,
    NAME_SCRIPT_COUNT = 5,
};

// Rule and result bits.
enum : u32 {
    NAME_RULE_MAX_LENGTH = 0x01,
    NAME_RULE_MIN_LENGTH = 0x02,
    NAME_RULE_SCRIPT_CHAR = 0x04,
    NAME_RULE_TWO_WORDS = 0x08,
    NAME_RULE_VALID_CHARS = 0x10,
    NAME_RULE_NO_DIGITS = 0x20,
    NAME_RULE_NO_SPACES = 0x40,
};

// Check mode bits.
enum : u32 {
    NAME_MODE_SINGLE_WORD = 0x1,   // Latin: one word is enough
    NAME_MODE_ANY_CASE = 0x2,      // upper case anywhere, lower-case first letter allowed
    NAME_MODE_COUNT_ONCE = 0x4,    // ideographs and kana count once towards the length
};

// Results of the normalising and the e-mail check.
enum : u32 {
    NAME_RESULT_OK = 0,
    NAME_RESULT_FORMAT = 27,
    NAME_RESULT_BAD_CHAR = 28,
    NAME_RESULT_TOO_LONG = 30,
};

// E-mail check flags.
enum : u32 {
    EMAIL_FLAG_NO_DOT = 0x2,        // pattern "*@*" instead of "*@*.*"
    EMAIL_FLAG_BACKSLASH = 0x4,     // a backslash counts as an at sign; ';' and '\' allowed
};

// Collapses white space, trims and capitalises each word in place: 0, or 27 when fewer
// than two non-space characters remain.
u32 GmNameNormalize(wchar* name);

// The kind's rules, lengths and mode for the script, then the script's checker.
void GmNameCheck(wchar* out, const wchar* input, u32 outChars, u32 script, u32* result,
                 u32* charsLeft);
void GmGuildNameCheck(wchar* out, const wchar* input, u32 outChars, u32 script, u32* result,
                      u32* charsLeft);
void GmGuildTagCheck(wchar* out, const wchar* input, u32 outChars, u32 script, u32* result,
                     u32* charsLeft);

// Scripts offered in a territory (any territory above 6 reads as 0), in order.
const u32* GmNameScripts(u32 territory, u32* count);      // kinds 0 and 1
const u32* GmGuildTagScripts(u32 territory, u32* count);  // kind 2

// Table values per script; a script above 4 gives rules 0 and lengths 0, 0.
u32 GmNameRules(u32 script);
void GmNameLengths(u32 script, u32* minChars, u32* maxChars);
void GmGuildNameLengths(u32 script, u32* minChars, u32* maxChars);
void GmGuildTagLengths(u32 script, u32* minChars, u32* maxChars);

// One script's checker with explicit rules, lengths and mode (the kinds' checks call it).
void GmNameCheckScript(wchar* out, const wchar* input, u32 outChars, u32 script, u32 rules,
                       u32 minChars, u32 maxChars, u32 mode, u32* result, u32* charsLeft);

// Account names: 0, 27 (pattern), 28 (character) or 30 (too long).
u32 GmEmailCheck(wchar* out, const wchar* input, u32 outChars, u32 flags);
u32 GmEmailCheckLower(wchar* out, const wchar* input, u32 outChars, u32 flags);

