// The pages of the options window (general, graphics, sound, key bindings), the time-out
// dialog that confirms a new screen mode, and the key table behind the key-binding page.
// Every control applies its change at once and stores the matching preference.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// ---- the time-out dialog ----
// Created with the message text (coded) as the creation parameter on a message-box frame:
// button 4 reports 9, button 6 reports 11, and the count reaching 0 reports 9.
u32 DlgTimeoutProc(const FrMsgRecord* record, void* in, void* out);
void DlgTimeoutStart(HFrame frame, u32 seconds);

// ---- the key-binding page ----
enum : u32 {
    DLG_KEY_CODES = 117,
    DLG_KEY_NEVER = 116,  // a key that is never captured
    DLG_KEY_ACTION_FIRST = 128,
    DLG_KEY_ACTION_LAST = 297,
};
// The bindings: for each key code the action bound to it, or the code itself when unbound.
struct DlgKeyTable {
    u32 bindings[DLG_KEY_CODES];
    i32 captured;
    u32 openCount;
    u32 snapshot[DLG_KEY_CODES];
};
const DlgKeyTable* DlgKeyGetTable();
u32 DlgKeyProc(const FrMsgRecord* record, void* in, void* out);
// The capture field: shows the last key pressed in it and tells its parent (code 12).
u32 DlgKeyCaptureProc(const FrMsgRecord* record, void* in, void* out);

// ---- the general page ----
// Created with a non-zero parameter when the chat filter may not be changed.
u32 DlgOptGeneralProc(const FrMsgRecord* record, void* in, void* out);

// ---- the customise page ----
enum : u32 {
    DLG_CUSTOMIZE_NOTICE_LIST = 0x10000168,  // out DlgCustomizeList: filled by the windows' owner
    DLG_CUSTOMIZE_NOTICE_END = 0x10000173,   // no payload: customising ends
};
// The windows the page customises, as their owner describes them.
struct DlgCustomizeList {
    HFrame host;               // the frame whose children the windows are
    u32 count;
    const u32* childIds;       // each window's child id in the host
    const u32* flags;          // bit 0: left out of the show/hide list
    const u32* windowPrefs;    // each window's window-record preference
    u32 firstPlaceId;          // child id of the first placement overlay
};
u32 DlgCustomizeProc(const FrMsgRecord* record, void* in, void* out);

// ---- the graphics page and its advanced panel ----
u32 DlgOptGrProc(const FrMsgRecord* record, void* in, void* out);
u32 DlgOptGrAdvancedProc(const FrMsgRecord* record, void* in, void* out);
// The gamma word (16.16) for a gamma slider position 0-1000, and back.
u32 DlgOptGrGammaFromSlider(i32 position);
i32 DlgOptGrSliderFromGamma(u32 gamma);

// ---- the sound page ----
u32 DlgOptSoundProc(const FrMsgRecord* record, void* in, void* out);
// The external music library's status icon of the sound page (nothing without the library).
u32 DlgOptSoundStatusProc(const FrMsgRecord* record, void* in, void* out);
