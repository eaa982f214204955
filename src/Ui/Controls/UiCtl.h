// The game's own controls as the interface shell reaches them: the least of them until the
// game's looks are built. Each procedure stands on its generic control (button, text, edit
// box) and passes everything on; the window decoration and the tooltip decoration pass
// messages through unchanged.
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/Fr.h"

// A nine-slice border 2 units outside rect {x0, y0, x1, y1} (texture 122683 selected and
// hovered, 122681 selected, 122679 hovered) -> 1; nothing (0) with both flags clear.
u32 UiArtAddHighlightBorder(HFrame frame, const float rect[4], u32 layer, u32 selected, u32 hovered, HGrModel* out);

// The game's push button, check box and radio button (base: the plain button).
u32 UiCtlBtnProc(const FrMsgRecord* record, void* in, void* out);
// The small expand / collapse toggle (a check box drawn as an arrow cell).
u32 UiCtlBtnExpandProc(const FrMsgRecord* record, void* in, void* out);
// A button with art only while held or under the pointer, and a large check mark.
u32 UiCtlFlatBtnProc(const FrMsgRecord* record, void* in, void* out);
// A text link to one of 26 fixed web pages (creation parameter and request 81: the index).
u32 UiCtlUrlProc(const FrMsgRecord* record, void* in, void* out);
// What the links need of the shell, which sits above the controls: opening a numbered link
// or an address, telling a wiki address, and the plain-text tip procedure.
struct UiCtlLinkCalls {
    void (*openById)(u32 linkId);
    void (*openAddress)(const char* address);
    u32 (*isWiki)(const char* address);
    FrProc textTip;
};
void UiCtlSetLinkCalls(const UiCtlLinkCalls* calls);
// A clickable text whose target (requests 70-75: numbered link, quest, guild, map, skill,
// profession) is a web address; request 78 sets its label, 76 copies it.
u32 UiCtlWebLinkProc(const FrMsgRecord* record, void* in, void* out);
// The game's looks of the message box, scrolling view, scroll bar, list, drop list (and its
// open list) and tabbed pages, each with the generic control as its base; the page body and
// tab skins that the pages' metrics name.
u32 UiCtlMsgBoxProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlViewProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlScrollProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlListProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlDropListPopupProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlDropListProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlPageProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlPageBodyProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlPageTabProc(const FrMsgRecord* record, void* in, void* out);
// The game's look of the edit box (pushed by UiCtlEditProc on creation), of its input-method
// reading and candidate windows, the candidate window's page buttons, entries and page
// counter, and of the selectable text.
u32 UiCtlEditBoxProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlImeReadingProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlImeCandProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlImeCandNextProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlImeCandPrevProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlImeCandEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlImeCandPageTextProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlSelectableTextProc(const FrMsgRecord* record, void* in, void* out);
// The hide-interface check box (one at a time) and whether it leaves the interface shown.
u32 UiCtlHideUiProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlHideUiIsShown();
// A panel at 60 % opacity that fades to full while the pointer is over it.
u32 UiCtlHoverFadeProc(const FrMsgRecord* record, void* in, void* out);
// The decoration of windows and dialogs, pushed with the dialog flags.
u32 UiCtlDlgProc(const FrMsgRecord* record, void* in, void* out);
// Registers Escape as the window's hot key when it has a close box, Escape may close it and
// flag preference 69 is off; removes it otherwise.
void UiCtlDlgApplyEscape(HFrame frame, u32 hasCloseBox, u32 escapeAllowed);
// The decoration of hint popups (flag 0x1 close box, 0x2 / 0x4 colour variants).
u32 UiCtlHintProc(const FrMsgRecord* record, void* in, void* out);
// A border skin pushed on popups.
u32 UiCtlBorderProc(const FrMsgRecord* record, void* in, void* out);
// The panel decoration of a bag: a bordered panel with the frame's title (and its key) in a
// band of 20 along its top.
u32 UiPanelFrameProc(const FrMsgRecord* record, void* in, void* out);
// The decoration of tooltips and small panels.
u32 UiCtlTipProc(const FrMsgRecord* record, void* in, void* out);
// A class-query helper: makes the tooltip decoration the class's base procedure.
void UiCtlTipClassBase(FrClassInfo* info);
// A header text (base: the text control) in text style 8.
u32 UiCtlHeaderTextProc(const FrMsgRecord* record, void* in, void* out);
// The game's edit box (base: the edit box).
u32 UiCtlEditProc(const FrMsgRecord* record, void* in, void* out);
// The stat line: child 0 the label (request 70), child 1 the value (request 71 its text,
// request 72 a signed number).
u32 UiCtlStatProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlStatValueProc(const FrMsgRecord* record, void* in, void* out);
// The placement handle laid over one movable window while the interface is customised
// (creation parameter: pointer to {u32 the window's child id in the handle's parent, u32 its
// window preference}); it hides on notice 0x10000174 with 0 and ends itself on 0x10000173.
u32 UiCtlPlaceProc(const FrMsgRecord* record, void* in, void* out);
// The options window (tabs 0-4: general, graphics, sound, key bindings, customisation).
u32 DlgOptionsProc(const FrMsgRecord* record, void* in, void* out);
// The shell's settings pages, by tab (a null page leaves its tab disabled).
void UiCtlOptionsSetPages(const FrProc pages[5]);
// The collapsible group header: child 0 "CheckOpen" the expand toggle, child 1 "TxtName" the
// label (creation parameter: pointer to {label}); notifies code 6 with 1 / 0 when toggled.
u32 UiCtlGroupHeaderProc(const FrMsgRecord* record, void* in, void* out);
// A thin or wide line (style 0x2000 wide, 0x4000 standing, 0x1000 the bright art).
u32 UiCtlSeparatorProc(const FrMsgRecord* record, void* in, void* out);
// A toggle drawn by parts 1-5 (message 1 to its own stack); notifies 7 checked, 6 unchecked.
u32 UiCtlToggleProc(const FrMsgRecord* record, void* in, void* out);
// A text that fades while the pointer is over the sibling named by request 78.
u32 UiCtlTextShyProc(const FrMsgRecord* record, void* in, void* out);
// A bullet image (request 74: on / off).
u32 UiCtlBulletProc(const FrMsgRecord* record, void* in, void* out);
// A button in a tooltip decoration (creation parameter: the label); requests go to the button.
u32 UiCtlTipButtonProc(const FrMsgRecord* record, void* in, void* out);
// The game's progress bars (base: the generic bar): the art bar (80 / 81 pulse, 82 fill kind),
// the colour bar (80 frame colour, 81 fill colour, 82 pips), the flash bar (80 flash, 81
// colour) and the meter (80 / 83 markers, 81 secondary value, 82 pips, 84 kind, 85 team).
u32 UiCtlProgressBarProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlProgressColorProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlProgressFlashProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlProgressMeterProc(const FrMsgRecord* record, void* in, void* out);
// The animated selection ring (style 0x1000 thick and slow).
u32 UiCtlAnimSelectionProc(const FrMsgRecord* record, void* in, void* out);
// An edit box with a label on its left (creation parameter: pointer to {u32 edit style, label});
// requests 70-81 go to the edit box.
u32 UiCtlLabelledEditProc(const FrMsgRecord* record, void* in, void* out);
// The name entry with completion, in the game's edit-box look, and its pop-up's look.
u32 UiCtlNameEditProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlCompletionPopupProc(const FrMsgRecord* record, void* in, void* out);
// Texts in the caption style (3) and in the header style (8, style 0x20000 padded by half a line).
u32 UiCtlCaptionTextProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlPaddedTextProc(const FrMsgRecord* record, void* in, void* out);
// An entry of the drop menu (requests 70 and 71) is a CtlDropMenuEntryRecord (null procedure:
// UiCtlDropMenuEntryProc).
// The drop menu (creation parameter: pointer to {opener procedure, opener parameter}):
// notifies 6 when its list opens (the parent then adds entries with 70-72) and 7 with the
// chosen entry's value.
u32 UiCtlDropMenuProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlDropMenuEntryProc(const FrMsgRecord* record, void* in, void* out);
// Where a district picker points: a map (877 none), a region (0-6, -2 international, 7 not
// chosen), a language (18 not chosen) and a district number (0 any, -1 not chosen).
struct UiCtlDistrictTarget {
    u32 map;
    i32 region;
    u32 language;
    i32 district;
};
enum : u32 {
    // Posted by the interface shell when district counts arrive: {u32 map id, u32 region}.
    UI_CTL_NOTICE_DISTRICT_COUNTS = 0x1000016D,
    // Posted by the picker in the game view: {u32 map id, i32 region, i32 district, u32 language}.
    UI_CTL_NOTICE_TRAVEL = 0x10000179,
};
// What the district picker needs of the shell and the mission client above the controls:
// the district-count cache (state 0 never asked, 1 waiting or fresh, 2 stale), the interface's
// language, and where the player is. Each may be null until the shell registers them.
struct UiCtlDistrictCalls {
    u32 (*countsState)(u32 map, u32 region);
    u32 (*countsGet)(u32 map, u32 region, u32 language);
    void (*countsRequest)(u32 map, u32 region);
    u32 (*languageGet)(u32 kind);
    u32 (*mapId)();
    u32 (*districtLanguage)();
    i32 (*districtNumber)();
};
void UiCtlSetDistrictCalls(const UiCtlDistrictCalls* calls);
// The district picker (request 70: where the player is; style 0x2000 in the game view, where
// a choice travels after a confirmation; otherwise it notifies code 6 with the target) and
// its chooser of region, language and district.
u32 UiCtlDistrictProc(const FrMsgRecord* record, void* in, void* out);
u32 UiCtlDistrictChooserProc(const FrMsgRecord* record, void* in, void* out);
