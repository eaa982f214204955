// Shared pieces of the game's controls: art names, notices and the decoration geometry.
#pragma once
#include "Base/Rtl/Array.h"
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

// ---- the game's progress bars ----
// A fill art: its material, texture coordinates {u0, v0, u1, v1}, cell size in texels and the
// texel columns that hold the moving end of the fill (filled look, tip, empty look).
struct ProgressArt {
    HGrMaterial material;
    float uv[4];
    u32 cell[2];
    u32 tip[2];
};
// 1 for a span <= 0; else 3b^2 - 2b^3 with b = 1 - t / span, held in [0, 1].
float ProgressSmoothStep(float t, float span);
// The colour half a second of blending from `from` to `to` shows with t seconds left.
u32 ProgressColorBlend(float t, u32 from, u32 to);
// The fill of value / maximum over rect: the art's tip at the fill's end, its first and last
// columns stretched to the bar's edges (at most three quads, kept in out).
void ProgressFillStrip(HFrame frame, const float rect[4], const ProgressArt& art, u32 value, u32 maximum, u32 layer,
                       Array<HGrModel>* out);
// The fill without art: the filled part magenta, the rest dark magenta.
void ProgressPlainFill(HFrame frame, const float rect[4], u32 value, u32 maximum, u32 layer, Array<HGrModel>* out);
// |count| rate pips of the given height beside the centre (cell 0 stepping left for a negative
// count, cell 1 stepping right for a positive one), a gap left for the text between them.
void ProgressPips(HFrame frame, u32 layer, const float rect[4], i32 count, float height, float gap,
                  HFrameImageList list, const float cell[2], Array<HGrModel>* out);

// The selection ring's ten vertices {x, y, u, 0} in the unit square: the outer loop at the
// corners, the inner loop inset by the ring's thickness (10/77 with style 0x1000, else 4/77).
void UiCtlRingVertices(u32 style, float out[10][4]);
// The ring's texture offset moved on by elapsed seconds at speed lengths per second, in [0, 1).
float UiCtlRingAdvance(float offset, float elapsed, float speed);

// District regions and their groups: the group of a region (0-6, -2), a group's text, the
// region a group and a language name, and the number of districts the counts know (at least 1).
i32 UiCtlDistrictGroup(i32 region);
u32 UiCtlDistrictGroupText(i32 group);
i32 UiCtlDistrictRegion(i32 group, u32 language);
u32 UiCtlDistrictCount(u32 map, i32 region, u32 language);
