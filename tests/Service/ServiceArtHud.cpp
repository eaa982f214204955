// The pictures of the heads-up display's and the windows' small controls: the windows' close box
// with its cross, the drop lists' boxes with their button, the start menu's panel (clear where
// it lies over its button) and its entries' icons, and the attribute rows' lower and raise
// buttons. Each is drawn in the form its caller cuts it (a sheet of cells, a nine-slice of
// thirds), so that a control reads as what it is: a cross on a box, an arrow on a button.
#include <cstdlib>
#include <functional>

#include "Av/CpsContentWriter.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

void HudAdd(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h,
            const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
    for (const ContentFile& c : out)
        if (c.fileId == id) return;
    const std::vector<u8> dds = CpsTestDds(w, h, texel);
    out.push_back({id, id, std::string(dds.begin(), dds.end()), {}});
}

uint32_t Brighter(uint32_t colour, uint32_t step) {
    uint32_t out = colour & 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t c = ((colour >> shift) & 0xFF) + step;
        out |= (c > 0xFF ? 0xFF : c) << shift;
    }
    return out;
}

// The windows' close box: cells of 16 (normal, under the pointer, pressed), each a box framed in
// gold whose fill brightens from cell to cell, with a cross of kCloseCrossColour corner to corner.
void CloseBox(std::vector<ContentFile>& out) {
    HudAdd(out, kCloseBoxFileId, 64, 16, [](uint32_t x, uint32_t y) {
        const int cx = (int)(x % 16), cy = (int)y;
        if (cx < 2 || cy < 2 || cx >= 14 || cy >= 14) return 0xFFC8A064u;
        const bool cross =
            cx >= 4 && cx <= 11 && cy >= 4 && cy <= 11 && (std::abs(cx - cy) <= 1 || std::abs(cx + cy - 15) <= 1);
        return cross ? kCloseCrossColour : Brighter(0xFF6A3030u, 0x18 * (x / 16));
    });
}

// The drop lists' boxes (closed, open, disabled), 128 x 32 in thirds: a frame of
// kDropListColours[1] around a fill of kDropListColours[0], and in the right third, which the
// box draws unstretched at its right end, the button: a face of kDropListButtonColour framed
// lighter, with an arrow of kDropListArrowColour pointing down.
void DropLists(std::vector<ContentFile>& out) {
    for (uint32_t id : kDropListFileIds)
        HudAdd(out, id, 128, 32, [](uint32_t x, uint32_t y) {
            if (x < 2 || y < 2 || x >= 126 || y >= 30) return kDropListColours[1];
            if (x < 96 || y < 4 || y >= 28) return kDropListColours[0];
            if (x < 98 || x >= 124 || y < 6 || y >= 26) return 0xFFA0AAC0u;
            // The arrow's half width by row: narrowing down the top third, even through the middle
            // third (which a short box leaves out and a tall one stretches), and coming to its point
            // in the bottom third, so that it points down whatever the box's height.
            const int row = (int)y;
            const float half = row <= 10 ? 16.0f - (float)row : row <= 21 ? 5.0f : (25.0f - (float)row) * 5 / 3;
            const float across = std::abs((float)x - 110.5f);
            return half >= 0 && across <= half ? kDropListArrowColour : kDropListButtonColour;
        });
}

// The start menu's panel, 128 x 128 in thirds: a fill of kStartMenuPanelColour inside a rim, and
// along its top the 15 units by which the open list lies over the start button clear, so that
// the button shows through (the list flips the picture when it opens upwards).
void StartMenuPanel(std::vector<ContentFile>& out) {
    HudAdd(out, kStartMenuPanelFileId, 128, 128, [](uint32_t x, uint32_t y) {
        if (y < kStartMenuPanelClear) return 0u;
        const bool rim = x < 4 || x >= 124 || y < kStartMenuPanelClear + 4 || y >= 124;
        return rim ? kPageRimColour : kStartMenuPanelColour;
    });
}

// The start menu's icons: cells of 24, ten to a row of the 256-texel sheet, four to an entry's
// group (normal, under the pointer, pressed, pressed under the pointer): a badge in a rim of
// kStartMenuIconRim around a fill of the group's own colour, brighter under the pointer, with a
// light mark in its middle that differs from group to group.
void StartMenuIcons(std::vector<ContentFile>& out) {
    HudAdd(out, kStartMenuIconsFileId, 256, 256, [](uint32_t x, uint32_t y) {
        const uint32_t column = x / 24, row = y / 24;
        if (column >= 10) return 0u;
        const uint32_t cell = row * 10 + column, group = cell / 4, state = cell % 4;
        const int cx = (int)(x % 24), cy = (int)(y % 24);
        if (cx < 2 || cy < 2 || cx >= 22 || cy >= 22) return kStartMenuIconRim;
        const uint32_t fill =
            Brighter(0xFF203040u + ((group * 0x2A) % 0x90 << 16) + ((group * 0x47) % 0x90), 0x20 * (state & 1));
        // The mark: a bar whose slant and length tell the groups apart.
        const int length = 4 + (int)(group % 4) * 2, slant = (int)(group / 4) % 3 - 1;
        const int ax = cx - 12, ay = cy - 12;
        return std::abs(ax) <= length && std::abs(ay - slant * ax / 2) <= 1 ? 0xFFF0E8D0u : fill;
    });
}

// The attribute rows' buttons, 128 x 64: cells of 32, the lower button's row over the raise
// button's (normal, under the pointer, pressed, disabled), each a face in a gold rim with a wedge
// of kAttribButtonMarkColour at its edge, pointing down on the lower button and up on the raise
// button, along its top, clear of the middle, where the button's figure stands (a little low).
void AttribButtons(std::vector<ContentFile>& out) {
    HudAdd(out, kAttribButtonsFileId, 128, 64, [](uint32_t x, uint32_t y) {
        const uint32_t state = x / 32, raise = y / 32;
        const int cx = (int)(x % 32), cy = (int)(y % 32);
        if (cx < 4 || cy < 4 || cx >= 28 || cy >= 28) return 0u;
        if (cx < 6 || cy < 6 || cx >= 26 || cy >= 26) return state == 3 ? 0xFF707070u : 0xFFC8A064u;
        // The wedge, 5 rows deep under the rim: pointing up (raise) or down (lower).
        const int depth = raise ? cy - 7 : 11 - cy, across = std::abs(2 * cx - 31);
        if (depth >= 0 && depth <= 4 && across <= 2 * depth + 1)
            return state == 3 ? 0xFF909090u : kAttribButtonMarkColour;
        return state == 3 ? 0xFF404040u : Brighter(0xFF5A4628u, 0x18 * state);
    });
}

}  // namespace

void AddHudArt(std::vector<ContentFile>& out) {
    CloseBox(out);
    DropLists(out);
    StartMenuPanel(out);
    StartMenuIcons(out);
    AttribButtons(out);
}

}  // namespace dmservice
