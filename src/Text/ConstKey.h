// Key names by the program's key codes, and the default key map.
#pragma once
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    KEY_CODES_A = 117,       // codes 0-116
    KEY_CODE_B_FIRST = 128,  // codes 128-297
    KEY_CODE_B_LAST = 297,
    KEY_TABLE_ENTRIES = 117,
    KEY_NAME_CHAR_STRING = 8,  // string of a key named by its character
};

// Whether a code has a name: a key (0-116) or a game action (128-297).
inline bool ConstKeyHasName(u32 code) {
    return code < KEY_CODES_A || (code >= KEY_CODE_B_FIRST && code <= KEY_CODE_B_LAST);
}
// Coded string naming a key (codes 0-116 and 128-297).
const CodedString* ConstKeyGetName(u32 code);
// Coded string of a key's second name (codes 128-297).
const CodedString* ConstKeyGetAltName(u32 code);
// The default key map of 117 values.
const u32* ConstKeyGetTable();

// The text ids of the key-name tables: table A for codes 0-116, table B's pair for 128-297.
u32 ConstKeyGetTextIdA(u32 code);
u32 ConstKeyGetTextIdB(u32 code, u32 second);
