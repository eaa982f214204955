// What the game view's window families take from the interface shell, which sits above them:
// one table of the shell's controls and services, handed over once when the interface
// installs the families. A null member leaves its part plain (the generic control, or the
// part left out).
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"
#include "Text/Text.h"

struct GmSkClock;

struct GmShellCalls {
    // ---- the game's controls ----
    FrProc button;        // push button, check box and radio button (creation parameter: the label)
    FrProc edit;          // the edit box
    FrProc labelledEdit;  // an edit box with a label on its left ({u32 edit style, label})
    FrProc nameEdit;      // the name entry with completion
    FrProc view;          // the scrolling view (its content: a child record)
    FrProc scroll;        // the scroll bar, also used as a spinner
    FrProc pages;         // the tabbed pages
    FrProc dropList;      // drop list (notifies 6 with the index)
    FrProc dropMenu;      // drop menu ({opener procedure, parameter}; notifies 6 open, 7 chosen)
    FrProc toggle;        // a toggle drawn by parts 1-5 (request 71 the value of parts 4, 5)
    FrProc groupHeader;   // collapsible group header (creation parameter: pointer to {label}; notifies 6)
    FrProc headerLine;    // a padded header line
    FrProc headerText;    // a group's header text
    FrProc separator;     // a thin line
    FrProc textShy;       // a text that gives way to its neighbours
    FrProc listText;      // a selectable text item (creation parameter: pointer to the text)
    FrProc bullet;        // a list bullet (request 74 its kind)
    FrProc selection;     // the animated selection ring
    FrProc stat;          // a stat line
    FrProc progressBar;   // the progress bar (requests 72-82)
    FrProc flashBar;      // the bar that flashes (80) and takes a colour (81)
    FrProc colourBar;     // the bar that blends its colours (80, 81) in
    FrProc meterBar;      // the meter: kinds (84), overlays (85), pips (82)
    FrProc webLink;       // a link into the web encyclopedia
    FrProc district;      // the district picker: request 70 {map, region, language, district}; code 6
    FrProc messageBox;    // the message box's look (base: the generic one)
    FrProc dialog;        // the dialog look, pushed onto a frame
    FrProc netWait;       // the waiting box of a request (its cancel button notifies 7)
    FrProc reauth;        // the re-authentication panel
    FrProc frameQueue;    // the queue that shows one timed item at a time
    FrProc nameCreator;   // the entry of a new name with its rules (creation parameter: the name kind)
    // ---- decorations ----
    FrProc border;       // a border skin
    FrProc panel;        // the panel background, pushed over a frame
    FrProc bagPanel;     // the panel decoration of a bag (none: the bag stands bare)
    FrProc tipButton;    // a button drawn as a tooltip
    FrProc hintBalloon;  // the balloon the hints are drawn as
    // ---- tooltips ----
    FrProc tip;                               // the tooltip panel's look
    FrProc tipText;                           // a tooltip showing a coded text (data: the text)
    void (*tipClassBase)(FrClassInfo* info);  // makes the tooltip frame the class's base
    FrProc attribTip;                         // tip data {u32 agent, u32 attribute}; the tip's style picks its sections
    // ---- pictures of the game's things ----
    FrProc mapPicture;  // a mission's picture (request 70: the map id)
    FrProc mapIcon;     // a map's location icon (creation parameter: the map id)
    FrProc tabard;      // a guild's tabard (request 70: {0, tabard record})
    FrProc charStat;    // a character's stat (creation parameter: pointer to the u32 stat number)
    // The icon texture of an item (source 0), a PvP upgrade entry (1, with its context) or a
    // PvP item entry (2); null or no texture: the generic icon.
    HGrTexture (*itemIcon)(u32 source, u32 item, u32 context);
    // An item's record or files changed: its icon is dropped, to be built anew, and the windows
    // are told (notice 0x10000171 with the item id).
    void (*itemIconChanged)(u32 item);
    // The archive file of a skill's picture (its regional one where the territory asks).
    u32 (*skillIconFile)(u32 skill);
    // 56 x 56 icon cells (flags bit 0: two planes), a picture file and a skill drawn into a cell.
    HFrameImageList (*iconImageList)(u32 count, u32 flags);
    void (*iconDrawFile)(HFrameImageList list, u32 cell, const wchar* name);
    void (*iconDrawSkill)(HFrameImageList list, u32 cell, u32 skill, u32 flags);
    // The hover and selection border 2 units outside rect; 0 when both flags are clear.
    u32 (*highlightBorder)(HFrame frame, const float rect[4], u32 layer, u32 selected, u32 hovered, HGrModel* out);
    // The recharge clock's sweep over a rectangle: a dark cover that opens like a clock hand.
    GmSkClock* (*clockCreate)(float total);
    void (*clockDestroy)(GmSkClock* clock);
    HGrModel (*clockModel)(GmSkClock* clock, const float rect[4]);
    void (*clockSet)(GmSkClock* clock, float elapsed, float total);
    u32 (*clockAdvance)(GmSkClock* clock, float seconds);  // 0 once the time is up
    // ---- the game view's own windows the shell hands back to other families ----
    FrProc gold;           // the gold amount display (request 70 the amount)
    FrProc templatesMenu;  // the build templates menu (request 70 the agent, 71 the kind)
    FrProc doll;           // the 3-D figure of the equipment pane (84 the agent)
    FrProc posseRoster;    // the posse roster (request 70 the chosen agent, notifies 6)
    FrProc attribList;     // the attribute list with its + and - (request 70 the agent)
    FrProc confirmUse;     // the confirmation of an item's use
    // ---- message boxes, sounds, web links ----
    HFrame (*msgBoxCreate)(HFrame parent, u32 childId, const CodedString* text, u32 plain, u32 checkBox);
    // The error box of a failed request of `kind` with its result and the payment provider's code.
    HFrame (*errorShow)(HFrame parent, u32 childId, u32 kind, u32 result, u32 subCode);
    Handle (*playSound)(const wchar* name, u32 alternate);
    void (*openUrlById)(u32 linkId);
    void (*openUrl)(const char* address);
    // ---- the account, the maps and the languages ----
    u32 (*territoryText)(i32 territory);  // the text naming a territory
    // The account's features: the display kind of a feature, and by display kind 0-4 the
    // amount owned and the name's text id.
    u32 (*featureKind)(u32 feature);
    u32 (*featureOwned)(u32 kind);
    u32 (*featureNameId)(u32 kind);
    u32 (*mapCategory)(u32 map);
    // The default district of a travel (none: region 7, language 18).
    void (*travelDistrict)(u32 map, i32* region, i32* language);
    // The text language; whether a language may be the text language (*reason 3: not in the
    // store's regions); the default languages in place of the player's; the player's again.
    u32 (*textLanguage)();
    u32 (*textLanguageAllowed)(u32 language, u32* reason);
    void (*languageUseDefault)();
    void (*languageRevertAll)();
};

// Hands the families the shell's table (copied; null forgets it: every part plain).
void GmShellInstall(const GmShellCalls* calls);
// The table the families were handed (empty until then).
const GmShellCalls& GmShell();

// The shell's procedure, or the generic one where the shell gave none.
inline FrProc GmShellOr(FrProc proc, FrProc generic) { return proc ? proc : generic; }

// Plays an interface sound by archive file id (nothing without the shell's call).
void GmShellPlaySound(u32 fileId);
// A plain tooltip of one coded text; none without a text or the shell's tooltip procedure.
void GmShellSetTextTip(HFrame frame, const wchar* coded);
