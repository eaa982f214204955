// The preference store: the player's settings by numeric id (8 enumerated values, 93 flags,
// 3 strings, 41 numbers, 102 window records and the 117-word key map), with their ranges,
// defaults and suggested graphics values. Each key lives in one scope: the account and the
// character scopes travel to and from the servers as compact binary blocks, the local scope
// is a profile in the data archive. A change is told to the user interface by a notice and
// saved a few seconds later.
//
// The store is used on the start-up's first thread during PrLoad and on the game thread
// afterwards; it has no lock.
#pragma once
#include <stdint.h>

#include "Base/Rtl/Types.h"

enum : u32 {
    PR_ENUM_COUNT = 8,
    PR_FLAG_COUNT = 93,
    PR_STRING_COUNT = 3,
    PR_NUMBER_COUNT = 41,
    PR_WINDOW_COUNT = 102,
    PR_KEY_MAP_WORDS = 117,
    PR_STRING_CHARS = 256,  // room of a stored string, terminator included
};

// Scopes: where a key is stored.
enum : u32 {
    PR_SCOPE_ACCOUNT = 0,
    PR_SCOPE_CHARACTER = 1,
    PR_SCOPE_LOCAL = 2,
    PR_SCOPE_COUNT = 3,
};

// Enumerated values.
enum : u32 {
    PR_ENUM_CHAR_SORT_ORDER = 0,
    PR_ENUM_MULTI_SAMPLE = 1,
    PR_ENUM_REFLECTIONS = 2,
    PR_ENUM_SHADER_QUALITY = 3,
    PR_ENUM_SHADOW_QUALITY = 4,
    PR_ENUM_TERRAIN_QUALITY = 5,
    PR_ENUM_UI_SCALE = 6,
    PR_ENUM_FPS_LIMIT = 7,
};

// Strings.
enum : u32 {
    PR_STRING_EMAIL = 0,
    PR_STRING_SLOT_ORDER = 1,
    PR_STRING_SECURITY_CHARACTER_NAME = 2,
};

// Numbers named by callers of this module.
enum : u32 {
    PR_NUMBER_AUTO_TOURN_PARTY_SORT = 0,
    PR_NUMBER_DISTRICT_LANGUAGE = 3,  // last visited district
    PR_NUMBER_DISTRICT_REGION = 4,
    PR_NUMBER_DISTRICT_LANGUAGE_NATIONAL = 5,  // last visited district that is not international
    PR_NUMBER_DISTRICT_REGION_NATIONAL = 6,
    PR_NUMBER_FULLSCREEN_GAMMA = 8,
    PR_NUMBER_LANGUAGE = 10,
    PR_NUMBER_LANGUAGE_AUDIO = 11,
    PR_NUMBER_LAST_DEVICE = 12,
    PR_NUMBER_REFRESH = 13,
    PR_NUMBER_SCREEN_SIZE_X = 14,
    PR_NUMBER_SCREEN_SIZE_Y = 15,
    PR_NUMBER_SKILL_LIST_FILTER_RARITY = 16,
    PR_NUMBER_SKILL_LIST_SORT_METHOD = 17,
    PR_NUMBER_SKILL_LIST_VIEW_MODE = 18,
    PR_NUMBER_SOUND_QUALITY = 19,
    PR_NUMBER_TERRITORY = 21,
    PR_NUMBER_TEXTURE_LOD = 22,
    PR_NUMBER_TEX_FILTER_MODE = 23,
    PR_NUMBER_VOL_BACKGROUND = 24,
    PR_NUMBER_VOL_DIALOG = 25,
    PR_NUMBER_VOL_EFFECT = 26,
    PR_NUMBER_VOL_MUSIC = 27,
    PR_NUMBER_VOL_UI = 28,
    PR_NUMBER_WINDOW_POS_X = 30,
    PR_NUMBER_WINDOW_POS_Y = 31,
    PR_NUMBER_WINDOW_SIZE_X = 32,
    PR_NUMBER_WINDOW_SIZE_Y = 33,
    PR_NUMBER_CAMERA_FOV = 36,
    PR_NUMBER_CAMERA_ROTATION_SPEED = 37,
    PR_NUMBER_SCREEN_BORDERLESS = 38,
    PR_NUMBER_VOL_MASTER = 39,
};

// Flags named by callers of this module.
enum : u32 {
    PR_FLAG_AGE_RATING = 18,  // the age-rating notice of territory 1
    PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,
    PR_FLAG_HIDE_UI = 20,  // the login screen's hide-interface toggle
    PR_FLAG_CONCISE_SKILL_OFFER = 37,
    PR_FLAG_POST_PROCESS = 44,
    PR_FLAG_REMEMBER_ACCOUNT = 45,  // keep the account and security texts for the next login
    PR_FLAG_WINDOWED = 46,
    PR_FLAG_SOUND_EAX = 54,
    PR_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PR_FLAG_SOUND_HARDWARE_3D = 56,
    PR_FLAG_VERTICAL_SYNC = 65,
    PR_FLAG_WARN_ON_URL_LAUNCH_GENERIC = 67,
    PR_FLAG_WARN_ON_URL_LAUNCH_WIKI = 68,
    PR_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PR_FLAG_PLAYER_RESOLUTION = 82,
    PR_FLAG_WINDOWED_FULLSCREEN = 83,
    PR_FLAG_NO_LOD = 84,
};

// Notices posted on a change; the record is a PrNoticeRecord.
enum : u32 {
    PR_NOTICE_ENUM = 0x1000013D,    // {enum id, new index}
    PR_NOTICE_FLAG = 0x1000013E,    // {flag id, new value}
    PR_NOTICE_NUMBER = 0x1000013F,  // {number id, new value}
    PR_NOTICE_WINDOW = 0x10000140,  // {window id, address of the stored record}
};

struct PrNoticeRecord {
    u32 id;
    u32 reserved;     // 0
    uintptr_t value;  // the new value, or the record's address
};

// A window record: flags, then four coordinates in user-interface units. Flags: bit 0 the
// window's own on/off bit; bit 1 set in every default record; bits 2-5 anchor the window
// (x: bit 2 at x1 with x2 as the far edge, bit 4 at x2; y: bits 3 and 5 likewise).
struct PrWindowRecord {
    u32 flags;
    float x1, y1, x2, y2;
};
enum : u32 {
    PR_WINDOW_ON = 0x1,
    PR_WINDOW_DEFAULT_BIT = 0x2,
    PR_WINDOW_X_AT_X1 = 0x4,
    PR_WINDOW_Y_AT_Y1 = 0x8,
    PR_WINDOW_X_AT_X2 = 0x10,
    PR_WINDOW_Y_AT_Y2 = 0x20,
};

// A frame's placement: the frame framework's placement flags and four offsets.
struct PrFramePlacement {
    u32 flags;
    float offsets[4];
};

// The suggested graphics values (PrSuggestGraphics).
struct PrGraphicsSuggestion {
    u32 reflections;
    u32 terrainQuality;
    u32 shadowQuality;
    u32 postProcess;
    u32 textureLod;
    u32 sixth;  // answered, not used by the defaults
};

// Services of the modules above the store, registered by the start-up. A missing entry
// does nothing: no notice, no key map, no adapter (no capabilities, no video memory), no
// character block sent.
struct PrServices {
    // Delivers a notice to every frame registered for the code.
    void (*postNotice)(u32 code, const void* in, void* out);
    // Replaces the frame framework's key map.
    void (*keyMapSet)(u32 count, const u32* words);
    // Describes the default adapter (kind 0, adapter 0, flags 0): 1 when it exists.
    u32 (*deviceEnumAdapter)(u32 kind, u32 adapter, u32 flags, wchar* name, u32* caps, u32* videoMemory);
    // A device setting of the default device in its current mode (0 when unset).
    u32 (*deviceGetSetting)(void* device, u32 index);
    // Sends the character block to the game server (at most 256 bytes).
    void (*sendCharacterBlock)(u32 size, const void* bytes);
};
void PrSetServices(const PrServices* services);

// ---- reading and writing by id ----
// Each getter and setter fails an assertion ("PrApi") when the store is not loaded or the
// id is out of range.
u32 PrGetEnum(u32 id);              // the current value
u32 PrSetEnum(u32 id, u32 value);   // 0; a value not in the list selects index 0
u32 PrGetFlag(u32 id);              // 0 or 1
void PrSetFlag(u32 id, u32 value);  // zero or non-zero
const wchar* PrGetString(u32 id);
void PrSetString(u32 id, const wchar* text);  // cut to 255 characters
u32 PrGetNumber(u32 id);
// 0. The number's range rule is applied; a checked number that the rule changes, or a
// value-list number set to a value its list lacks, is logged and stored corrected.
u32 PrSetNumber(u32 id, u32 value);
void PrGetWindow(u32 id, PrWindowRecord* out);
void PrSetWindow(u32 id, const PrWindowRecord* record);
u32 PrGetWindowFlag(u32 id);  // bit 0 of the record's flags
void PrSetWindowFlag(u32 id, u32 on);
void PrResetWindow(u32 id);
u32 PrIsWindowDefault(u32 id);
// 1 when the flags are equal and each coordinate rounds to the same integer.
u32 PrWindowEquals(const PrWindowRecord* a, const PrWindowRecord* b);
// Record <-> frame placement: flag bits 1-5 map to placement flags 0x1, 0x2, 0x10, 0x8,
// 0x4; the coordinates are copied. PrGetWindowForFrame keeps bit 0 of the window's record.
void PrWindowToFrame(const PrWindowRecord* record, PrFramePlacement* out);
void PrGetWindowForFrame(u32 id, const PrFramePlacement* placement, PrWindowRecord* out);
// The key map (count must be 117). Words above 0xFFFF cannot be stored and are logged and
// kept at their defaults.
void PrGetBlock(u32 count, u32* words);
void PrSetBlock(u32 count, const u32* words);
// 3 for territories 5 and 6, else 2 when flag 2 is set, 0 when flag 3 is set, else 1.
u32 PrGetChatFilterLevel();
void PrSetChatFilterLevel(u32 level);
// Suggestions from the default adapter (useDevice 0) or the default device's settings.
void PrSuggestGraphics(u32 useDevice, PrGraphicsSuggestion* out);
// Anchoring bits of a window in its parent: x 2 (near edge) or 8 (far edge), y 4 or 16;
// an axis whose centre is nearer than both edges gets 0 unless noCentre is set.
u32 PrWindowAnchor(const float position[2], const float size[2], const float parentSize[2], u32 noCentre);

// District helpers of the district pickers.
u32 PrDistrictLanguageValid(u32 language, i32 region);
u32 PrDistrictRegionValid(i32 region);

// ---- life cycle ----
// Loads the store once: defaults, suggested graphics values, then the local profile.
void PrLoad();
// At login: the account and character scopes go back to their defaults.
void PrStart();
// Blocks from the servers (untrusted): a block that cannot be read is ignored with a log
// line.
void PrLoadAccount(u32 bytes, const void* block);
void PrLoadCharacter(u32 bytes, const void* block);
// Saves the local scope at once when it has unsaved changes.
void PrShutdown();

// ---- stored forms ----
void PrProfileLoad();
void PrProfileSave();
// Builds the scope's block (account or character) and hands it on.
void PrBlockSave(u32 scope);
// Builds the scope's block into out (replacing its content).
template <typename T>
struct Array;
void PrBlockBuild(u32 scope, Array<u8>* out);
void PrBlockLoad(u32 scope, u32 bytes, const void* block);

// ---- test seams ----
// Returns the store to its state at process start (not loaded, no services).
void PrTestReset();
