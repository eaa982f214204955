// The user interface shell: its start on the game thread (the graphics device and window,
// the frame framework, languages, fonts, text styles and the start settings), the root
// frame, the UI-wide contexts, the frame-rate limit, and the small services every screen
// uses (screen kind, interface sounds, web links, territory texts, district defaults).
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"
#include "Text/Text.h"

// The start record that the client start-up fills on the first thread (MainFillStartRecord)
// and hands to the game's event context; the user interface keeps a copy of all 1140 bytes.
// Texts are UTF-16 and always terminated.
struct MainStartRecord {
    u32 flags;  // 0; bits 0 and 1 reserved
    u32 soundEax;
    u32 soundOptimizeStereo;
    wchar email[256];
    u32 modifiersHeld;  // 1 when Alt, Ctrl and Shift were all down: the safe display
    u32 postProcess;
    u32 soundGlobalFocus;
    u32 soundHardware3d;
    wchar password[256];
    wchar characterName[20];
    u32 reflections;
    u32 shadowQuality;
    u32 terrainQuality;
    u32 textureLod;
    u32 noLod;
    u32 volMaster;
    u32 volMusic;
    u32 volBackground;
    u32 volDialog;
    u32 volEffect;
    u32 volUi;
    u32 soundQuality;
};
static_assert(sizeof(MainStartRecord) == 1140, "the start record is 1140 bytes");

// Notices of the shell and of the screens it holds.
enum : u32 {
    UI_NOTICE_CHAT_STATE = 0x10000050,         // {u32 a, u32 b}: the chat log and edit on (a or b) or off
    UI_NOTICE_CHAT_NAMED = 0x1000007F,         // {u32 channel, text, name}
    UI_NOTICE_CHAT_TAGGED = 0x10000080,        // {u32 channel, text, name, tag}
    UI_NOTICE_CHAT_PLAYER = 0x10000081,        // {u32 channel, text, u32 player number}
    UI_NOTICE_LEAVE_GAME = 0x1000008C,         // no payload
    UI_NOTICE_LEAVE = 0x1000009A,              // {u32 leave, u32 to selection}
    UI_NOTICE_QUESTION = 0x1000013B,           // {u32 value, const CodedString* text}
    UI_NOTICE_SELECTION_SHOWN = 0x10000141,    // no payload: the age-rating cycle starts
    UI_NOTICE_SELECTION_LEFT = 0x10000142,     // no payload
    UI_NOTICE_CREATION_LEFT = 0x10000166,      // out u32: 1 once character creation was left
    UI_NOTICE_CREATION_WAITING = 0x10000167,   // out u32: 1 while a created character awaits its answer
    UI_NOTICE_QUIT_KEY = 0x1000016B,           // no payload: as the quit-question key
    UI_NOTICE_OPTIONS_KEY = 0x1000016C,        // no payload: as the options key
    UI_NOTICE_DISTRICT_COUNTS = 0x1000016D,    // {u32 map id, u32 key}
    UI_NOTICE_ENTER_WORLD = 0x1000016E,        // no payload
    UI_NOTICE_SCREEN_KIND = 0x1000016F,        // out u32: UiScreenKind
    UI_NOTICE_TRAVEL_CANCELLED = 0x10000170,   // no payload
    UI_NOTICE_OPTIONS_CUSTOMISE = 0x10000174,  // in u32: 1 when the customise tab opened
    UI_NOTICE_TRAVEL_549 = 0x10000175,         // no payload
    UI_NOTICE_TRAVEL_GUILD_HALL = 0x10000176,  // {u8 guild identifier[16]}
    UI_NOTICE_TRAVEL_HOME = 0x10000177,        // no payload
    UI_NOTICE_TRAVEL_DEFAULT = 0x10000178,     // no payload
    UI_NOTICE_TRAVEL_DISTRICT = 0x10000179,    // {u32 map id, i32 region, u32 district, i32 language}
    UI_NOTICE_OPEN_URL = 0x1000017A,           // {const char* address} (UTF-8)
    UI_NOTICE_URL_CANCELLED = 0x1000017B,      // {const char* address}
    UI_NOTICE_URL_OPENED = 0x1000017C,         // {const char* address}
    UI_NOTICE_LEAVE_QUESTION = 0x1000017D,     // {uintptr_t value}
    UI_NOTICE_LEAVE_VALUE = 0x1000017F,        // out uintptr_t: the value of the last question
};

// The number by which the active screen answers UI_NOTICE_SCREEN_KIND.
enum : u32 {
    UI_SCREEN_ACCOUNT_EDIT = 0,
    UI_SCREEN_LOGIN = 1,
    UI_SCREEN_CHARACTER_SELECT = 2,
    UI_SCREEN_CARD_SELECT = 3,
    UI_SCREEN_CHARACTER_CREATION = 4,
    UI_SCREEN_PREGAME = 5,
    UI_SCREEN_STORE = 6,
    UI_SCREEN_LOADING = 7,
    UI_SCREEN_GAME = 8,
    UI_SCREEN_GAME_LEAVING = 9,
    UI_SCREEN_NONE = 10,
};

// ---- start and end (the client start-up) ----
// Brings the interface up: 1, or 0 when it failed (its error is shown and the game's event
// context is stopped).
u32 UiStart(const MainStartRecord* record);
// Creates the root frame "Root" and applies the layout "SCREEN".
void UiRootCreate();
// Undoes UiStart, from the start-up's shut-down hook.
void UiShutdown();
// The frame-rate limit (0 asks for the full rate, 400), capped by the `fps` option or the
// FpsLimit preference, held in 15..400 and given to the event engine.
void UiSetFrameRateLimit(u32 requested);
// The interface's copy of the start record.
const MainStartRecord* UiGetStartRecord();

// ---- small services ----
u32 UiGetScreenKind();
// A 2-D interface sound (flags 0x2042, 0x2062 with `alternate`).
Handle UiPlaySound(const wchar* name, u32 alternate);
// Web links: by link id 1-51, or by address (UTF-8 or UTF-16, never empty). The root frame
// opens them, with a warning box when the preferences ask for one.
void UiOpenUrlById(u32 linkId);
void UiOpenUrl(const char* address);
void UiOpenUrlW(const wchar* address);
u32 UiUrlIsWiki(const char* address);
// The text naming a territory (-2 international; 100298 for none).
u32 UiTerritoryTextId(i32 territory);
// The archive file id of a skill's icon (the regional one for account territories 5 and 6).
u32 UiSkillTextIdRegional(u32 skillId);
// Registers the display's windows with the game view (done at the shell's start).
void UiRegisterGameWindows();
// The shell's table of controls and services the game view's families share (GmShellInstall).
struct GmShellCalls;
const GmShellCalls* UiShellCalls();
// Installs the game view's window families as the shell's start does: hands them the shell's
// table (UiShellCalls), the look of the view's dialogs, the display's windows
// (UiRegisterGameWindows), the overlays and the notices, then every family's windows
// (compass, quests, chat and social windows, maps, items, inventory, looks, vendors, the weapon
// bar, templates, scores, tournaments, observing, party, attributes, guild, books, feats).
// Hooks added to the view stay for the process; installing again replaces the table.
void UiInstallGameFamilies();
// A skill's description in its full or concise form (the text the skill record names).
const CodedString* SkillDescriptionText(u32 skillId, u32 concise);
// The district region and language to travel to a map with, from the last visited district.
void UiDistrictDefaults(u32 mapId, i32* region, i32* language);
// A map's category: its type word, except that a map of type 4 or 5 with flag 0x100 that the
// player has neither played (normal progress 0) nor unlocked (its unlock bit, other than
// 1440) counts as 10, and map 38 counts as 5 once its three progress flags are set, else 10.
u32 UiMapCategory(u32 mapId);

// ---- languages (kind 0 text, 1 audio; codes 0-17) ----
enum : u32 {
    UI_LANGUAGE_TEXT = 0,
    UI_LANGUAGE_AUDIO = 1,
    UI_LANGUAGE_CODES = 18,
    UI_LANGUAGE_RESTRICTED = 7,
};
inline u32 UiLanguageIsValid(u32 value) { return value < UI_LANGUAGE_CODES ? 1 : 0; }
inline u32 UiLanguageIsRestricted(u32 value) { return value == UI_LANGUAGE_RESTRICTED ? 1 : 0; }
u32 UiLanguageGet(u32 kind);
void UiLanguageSet(u32 value, u32 kind);
// 1 when allowed and set; *reason (optional) says why not.
u32 UiLanguageSetChecked(u32 value, u32 kind, u32* reason);
// 1 when allowed; *reason: 0, 1 restricted, 2 no language of the kind, 3 not in the store,
// 4 not in this territory.
u32 UiLanguageIsAllowed(u32 value, u32 kind, u32* reason);
u32 UiLanguageSetTemporary(u32 value, u32 alternative, u32 kind);
void UiLanguageRevert(u32 kind);
void UiLanguageRevertAll();
void UiLanguageToggleEnglish();
void UiLanguageUseDefault();
u32 UiLanguageDefault();
u32 UiLanguageDefaultAudio();
void UiLanguageResetDefaults();
u32 UiLanguageGetEffective(u32 kind);
// Asks the downloader for a string file the text cache misses.
void UiLanguageOnMissingText(u32 fileId);
// Forgets the languages (tests).
void UiLanguageTestReset();

// ---- contexts ----
// The interface-wide context: the logged-in account's identity and the minute stamps of the
// session start and the last play-time notice (whole minutes since 2001-01-01 UTC).
struct UiContext {
    u32 account[4];
    u32 sessionStart;
    u32 lastPlayTimeNotice;
};
void UiContextCreate();
void UiContextDestroy();
UiContext* UiContextGet();
u32 UiContextExists();
void UiContextSetAccount(const u32 identity[4]);

// ---- district counts: the instance counts of outposts, cached per map and key ----
void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
void UiDistrictCountsClear();
void UiDistrictCountsPrune();
void UiDistrictCountsRequest(u32 mapId, u32 key);
// 0 no entry, 1 present (unanswered or fresh), 2 answered more than 30 seconds ago.
u32 UiDistrictCountsState(u32 mapId, u32 key);
u32 UiDistrictCountsGet(u32 mapId, u32 key, u32 index);

// ---- the device (exposed for the tests) ----
// Creates the graphics device in the preferred display mode, falling back to smaller full
// screen modes; null when no device or no mode applies.
HGrDevice UiCreateDevice(u32 safeDisplay);
// 1 when the video card is accepted (after asking the user for a card that is warned about).
u32 UiCheckVideoCard(HGrDevice device);
