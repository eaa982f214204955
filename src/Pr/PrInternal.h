// The preference tables and the store's state, shared by the store, the table and the
// stored forms.
#pragma once
#include "Base/Rtl/Types.h"
#include "Pr/Pr.h"

// ---- the tables ----
struct PrEnumRow {
    const wchar* name;
    u32 count;
    u32 values[5];
    u32 key;
    u32 defaultIndex;  // PR_DEFAULT_SUGGESTED for the suggested ones
};

struct PrFlagRow {
    const wchar* name;  // null: read and written by id only
    u32 key;
    u32 scope;
    u32 defaultValue;  // PR_DEFAULT_SUGGESTED for the suggested one
};

struct PrStringRow {
    const wchar* name;
    u32 caseSensitive;
    u32 key;
    u32 scope;
};

// Range rules of the numbers.
enum : u32 {
    PR_RULE_NONE = 0,
    PR_RULE_RANGE = 1,     // below the minimum or above the maximum: the minimum
    PR_RULE_LANGUAGE = 2,
    PR_RULE_AUDIO = 3,
    PR_RULE_LIST = 4,      // a value list of {value, code} pairs
};

// Defaults that are not a fixed value.
enum : u32 {
    PR_DEFAULT_SUGGESTED = 0xFFFFFFF0u,
    PR_DEFAULT_SYSTEM_LANGUAGE = 0xFFFFFFF1u,
    PR_DEFAULT_FIRST_LISTED = 0xFFFFFFF2u,
};

struct PrNumberRow {
    const wchar* name;
    u32 checked;
    u32 key;
    u32 scope;
    u32 rule;
    u32 minimum;
    u32 maximum;
    u32 defaultValue;
};

struct PrWindowRow {
    u32 key;
    u32 scope;
    u32 defaultFlags;
};

struct PrListPair {
    u32 value;
    u32 code;
};

extern const PrEnumRow g_prEnums[PR_ENUM_COUNT];
extern const PrFlagRow g_prFlags[PR_FLAG_COUNT];
extern const PrStringRow g_prStrings[PR_STRING_COUNT];
extern const PrNumberRow g_prNumbers[PR_NUMBER_COUNT];
extern const PrWindowRow g_prWindows[PR_WINDOW_COUNT];

// Storage keys: the highest of each kind, and the row of a key (-1 when none).
enum : u32 {
    PR_FLAG_KEY_LIMIT = 102,    // flag keys are below this
    PR_NUMBER_KEY_LIMIT = 41,
    PR_WINDOW_KEY_LIMIT = 104,
};
i32 PrFlagByKey(u32 key);
i32 PrNumberByKey(u32 key);
i32 PrWindowByKey(u32 key);

// The value list of a number (null and 0 for a number without one).
const PrListPair* PrValueList(u32 id, u32* count);
// The number's range rule applied to a value (value-list numbers unchanged).
u32 PrApplyRange(u32 id, u32 value);
// Stored form of a number: the code of its value in its list (the number itself for the
// others), and back: the value of the pair with the code, else the first pair's value.
u32 PrNumberToCode(u32 id, u32 value);
u32 PrNumberFromCode(u32 id, u32 code);
// The default value of a number (not the suggested one).
u32 PrNumberDefault(u32 id);
// The default window record.
void PrWindowDefault(u32 id, PrWindowRecord* out);

// ---- the store ----
struct PrSaveState {
    u32 dirty;
    u32 firstChange;  // ms
    u32 dueAfter;     // ms after the first change when the save is due; ~0 when none
};

struct PrStore {
    u32 loaded;
    u32 enumIndex[PR_ENUM_COUNT];
    wchar strings[PR_STRING_COUNT][PR_STRING_CHARS];
    u32 flags[PR_FLAG_COUNT];
    u32 numbers[PR_NUMBER_COUNT];
    PrWindowRecord windows[PR_WINDOW_COUNT];
    u32 keyMap[PR_KEY_MAP_WORDS];
    PrSaveState save[PR_SCOPE_COUNT];
    PrServices services;
};
extern PrStore g_pr;

// How a value is stored: by the program (a save follows) or from loading (no save).
enum : u32 {
    PR_CHANGE_USER = 0,
    PR_CHANGE_LOAD = 1,
};
void PrStoreEnumIndex(u32 id, u32 index, u32 how);
void PrStoreFlag(u32 id, u32 value, u32 how);
void PrStoreString(u32 id, const wchar* text, u32 how);
void PrStoreNumber(u32 id, u32 value, u32 how);  // the value after its range rule
void PrStoreWindow(u32 id, const PrWindowRecord* record, u32 how);
// true when the key map changed (and was handed to the frame framework).
bool PrStoreKeyMap(const u32* words, u32 how);

// The built-in default key map.
const u32* PrDefaultKeyMap();
