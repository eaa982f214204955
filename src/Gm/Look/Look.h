// The looks windows: the colour picker (a grid of colour swatches), the dye window (row "Dye"
// of the game view's window table), which dyes one item with up to four dyes, and the stylist
// (row "HairStyle"), which changes the character's face, hair, skin, height and sex for an
// account unlock.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the dye window and the stylist with the window table (done at the shell's start).
void LookInstall();
// Which items must be confirmed before they are used up (null: the item client's answer);
// tests make an item need it.
void LookSetDeferredQuery(bool (*query)(u32 item));

enum : u32 {
    // Tests read a control's state through this request (out: the record named where it is
    // answered).
    LOOK_QUERY_STATE = 0x7FFFFF20,
};

// ---- the colour picker ----
// Creation parameter (the frame's parameter points at a pointer to it). Colour set 0: the item
// dye colours; otherwise the second colour set. With the first-swatch flag swatch 0 shows only
// its frame (a "no colour" choice). Selected -1: none.
struct ColorPickParam {
    const u32* codes;
    u32 colorSet;
    u32 firstSwatch;
    u32 count;
    u32 rows;
    u32 selected;
};
// The in record of request 72: new codes (the same count) and the selected index.
struct ColorPickRepaint {
    const u32* codes;
    u32 selected;
};
// Requests: 70 out the selected index (-1 none); 71 in an index, selected as if clicked; 72 in
// a ColorPickRepaint. It tells its parent 6 with the chosen index.
u32 GmCtlColorPickProc(const FrMsgRecord* record, void* in, void* out);
// One swatch (child id = index): a radio button; request 81 in {art list, own list, no-colour
// flag}. LOOK_QUERY_STATE answers {current scale, target scale, no-colour flag} as floats.
u32 GmCtlColorSwatchProc(const FrMsgRecord* record, void* in, void* out);
struct ColorSwatchFaces {
    HFrameImageList art;
    HFrameImageList own;
    u32 noColor;
};

// ---- the dye window ----
enum : u32 {
    DYE_WARN_NO_ITEM = 56451,
    DYE_WARN_NO_DYE = 56450,
    DYE_WARN_MIXED_KINDS = 56400,
    DYE_WARN_ONE_COLOUR = 56453,
    DYE_WARN_SAME_COLOURS = 56452,
};
// The mix of dyes' colour words (each up to four 4-bit codes, the first lowest): every code in
// turn shifted in at the bottom, cut to the last four codes.
u32 DyeMix(u32 count, const u32* colours);
// The warning text id of a mix for an item (0 none): the dyes' colour words (0 for an empty
// slot), the item to dye (0 none).
u32 GmDyeWarning(const u32 colours[4], u32 item);
// Whether an item may be dyed: not flagged 0x200, not a dye, in a bag of the player's own.
bool GmDyeCanTarget(u32 item);
// The window: creation parameter a pointer to {dye item, item to dye}. Children 0 Apply, 1
// Cancel, 2-5 the slots, 6 the preview, 7 the confirmation a deferred dye asks, 8 the warning
// line. LOOK_QUERY_STATE answers {mix, slot items 1-4, item to dye, warning}.
u32 GmDyeProc(const FrMsgRecord* record, void* in, void* out);
// A slot: request 77 empties it without notification; LOOK_QUERY_STATE answers {item, icon
// style}. It tells its parent 6 with its new item.
u32 GmDyeSlotProc(const FrMsgRecord* record, void* in, void* out);
// The preview: request 84 in the mix; LOOK_QUERY_STATE answers {item to dye, mix}. It tells its
// parent 8 with a new item to dye.
u32 GmDyePreviewProc(const FrMsgRecord* record, void* in, void* out);

// ---- the stylist ----
enum : u32 {
    HAIR_FIELD_FACE = 0,
    HAIR_FIELD_COLOR = 1,
    HAIR_FIELD_STYLE = 2,
    HAIR_FIELD_PROFESSION = 3,
    HAIR_FIELD_HEIGHT = 5,
    HAIR_FIELD_SEX = 6,
    HAIR_FIELD_SKIN = 7,
    HAIR_UNLOCK_CHANGE = 101,
    HAIR_UNLOCK_SEX = 102,
};
// The current appearance word: the default player composite's, else the own character
// record's.
u32 GmHairStyleCurrentWord();
// The current appearance with the choices set (style below 64, colour, skin and face below 32,
// height below 16 as an index, stored as index - 8) and the sex flipped when asked.
u32 GmHairStyleMakeWord(u32 style, u32 color, u32 skin, u32 face, u32 height, u32 sexChange);
// The height index (0-15) a word stores.
u32 GmHairStyleHeightIndex(u32 word);
// The hair style the hair-colour picker shows a style as, so the colour is visible.
u32 GmHairStyleShownStyle(u32 profession, u32 sex, u32 style);
// The window (no creation parameter). Children 0 Apply, 1 Cancel, 3 Random, 4 preview, 10
// InfoText, 11 CostText, 12 the sex box, 13 the head gear box, 14-17 the pickers, 18 the height
// slider, 19 the message box. LOOK_QUERY_STATE answers {style, colour, skin, face, height, sex
// change, largest style, colour, skin, face, the unlock a change costs}.
u32 GmHairStyleProc(const FrMsgRecord* record, void* in, void* out);
// The preview: requests 85 face, 86 sex change, 87 hair colour, 88 hair style, 89 height, 90
// skin colour, 91 head gear shown; LOOK_QUERY_STATE answers {the word it shows, head gear}.
u32 GmHairStylePreviewProc(const FrMsgRecord* record, void* in, void* out);
// A picker: requests 84 base word, 85 select, 86 largest index (-1 none), 87 feature, 88
// refresh; it tells its parent 8 with the chosen index. LOOK_QUERY_STATE answers {selected,
// largest, feature, base word}.
u32 GmHairStylePickerProc(const FrMsgRecord* record, void* in, void* out);
// An option of a picker (parameter its index): request 84 in the selected flag; a press tells
// the list 8.
u32 GmHairStyleOptionProc(const FrMsgRecord* record, void* in, void* out);
