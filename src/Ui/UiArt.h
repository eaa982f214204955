// Interface art shared by many screens (the highlight border of selected or hovered slots
// lives with the game's controls, Ui/Controls/UiCtl.h): frame procedures that decorate a frame with a fixed texture or an image-list cell (the
// caption buttons among them), a banner strip, the loading screen's backdrop model and a
// flat textured rectangle geoset. Every texture is an archive file addressed by id.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"
#include "Ui/Controls/UiCtl.h"

// The banner (texture 164426) over (0, 0)-(width, 64).
void UiArtAddBanner(HFrame frame, float width, u32 layer);
// A frame that draws that banner across its width (the screens' bottom bar).
u32 UiArtBottomBarProc(const FrMsgRecord* record, void* in, void* out);
// The link marker: a 16 x 16 texture left of the text position.
u32 UiArtLinkMarkerProc(const FrMsgRecord* record, void* in, void* out);
// A 32 x 16 button of image-list cells.
u32 UiArtButtonProc(const FrMsgRecord* record, void* in, void* out);
// The window-caption buttons "BtnExit", "BtnRestore" (style 0x1000000) and "BtnMin" (style
// 0x800000) of the root frame.
u32 UiArtCaptionButtonProc(const FrMsgRecord* record, void* in, void* out);
// A panel background (nine-slice of texture 164437) with its insets.
u32 UiArtPanelProc(const FrMsgRecord* record, void* in, void* out);
// The loading screen's backdrop model along the bottom 128 units of a frame of that size.
void UiArtAddBackdrop(HFrame frame, const float size[2], u32 layer);
// A flat rectangle of size {w, h} in z = 0 with `count` texture-coordinate sets, set i from
// origins[i] {u, v} over extents[i] {du, dv}.
HGrGeoset UiArtBuildQuad(const float size[2], u32 count, const float (*extents)[2], const float (*origins)[2]);
