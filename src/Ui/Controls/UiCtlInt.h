// Shared pieces of the game's controls: art names, notices and the decoration geometry.
#pragma once
#include "Base/Rtl/File.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Ui/Controls/UiCtl.h"

enum : u32 {
    // A decorated window was moved or resized (in: pointer to its HFrame).
    UI_CTL_NOTICE_WINDOW_PLACED = 0x10000083,
    // The options window shows another page (in: pointer to u32, 1 for the customisation page).
    UI_CTL_NOTICE_CUSTOMISE_PAGE = 0x10000174,
    // Customising the interface ended: the placement handles go.
    UI_CTL_NOTICE_CUSTOMISE_END = 0x10000173,
};

// The archive file id's name.
struct UiCtlArtName {
    wchar text[FILE_ID_NAME_CHARS + 4];
    explicit UiCtlArtName(u32 fileId);
    operator const wchar*() const { return text; }
};

// Window decoration geometry from its entry flags.
u32 UiCtlDlgHasTitle(u32 flags);
u32 UiCtlDlgFrameArt(u32 flags, u32 tint);
void UiCtlDlgInsets(u32 flags, float out[4]);
// The hit code of a point of the frame (x, y from its lower left), or current when nothing hits.
u32 UiCtlDlgHitTest(u32 flags, float x, float y, float w, float h, u32 current);

// Button art and geometry.
u32 UiCtlBtnFaceArt(u32 variant1, u32 defaultKey, u32 enabled, u32 pressed);
u32 UiCtlBtnMarkCell(u32 enabled, u32 held, u32 checked);
void UiCtlBtnInsets(u32 variant1, u32 pressed, float out[4]);
u32 UiCtlUrlLinkId(u32 index);

// A text request drawn on layer 6 in the frame's own style with flags added and a colour.
void UiCtlDrawTextAs(HFrame frame, const FrTextRecord* rec, u32 addLayout, u32 addRender, u32 colour);

// The options window's remembered page, and its reset (tests).
u32 UiCtlOptionsRememberedPage();
void UiCtlOptionsResetPage();

// The input-language indicator's cell for the input method's open-and-conversion word and
// input kind, or -1 when the pair names no cell of the 24.
i32 UiCtlEditIndicatorCell(u32 word, u32 kind);

// The shell's link calls (each may be null until the shell registers them).
const UiCtlLinkCalls& UiCtlLinks();
// The address of a web link's target into 256 bytes; false when the target has none.
bool UiCtlWebLinkAddress(u32 kind, const wchar* guild, u32 value, u32 mapFlag, char address[256]);
