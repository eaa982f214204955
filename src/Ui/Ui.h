// The user interface shell: its start on the game thread (the graphics device and window,
// the frame framework, languages, fonts, text styles and the start settings), the root
// frame, the frame-rate limit and its shut-down.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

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
void UiContextSetAccount(const u32 identity[4]);

// ---- the device (exposed for the tests) ----
// Creates the graphics device in the preferred display mode, falling back to smaller full
// screen modes; null when no device or no mode applies.
HGrDevice UiCreateDevice(u32 safeDisplay);
// 1 when the video card is accepted (after asking the user for a card that is warned about).
u32 UiCheckVideoCard(HGrDevice device);
