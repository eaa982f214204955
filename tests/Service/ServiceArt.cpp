// The interface's own pictures that the screens and windows draw and no family's content brings:
// the windows' frames and title bands, the chat's tabs, the progress bars (the player's health, energy and
// experience among them) with their frames and pulses, the check boxes' marks, the
// separators' line, the buttons' hover glow, the caption buttons, the chat's state button, the expand toggles,
// the edit boxes' language indicator, the flat buttons' faces, the highlight borders, the tips'
// panels, the sliders' tracks and thumbs, the weapon sets' slots, the header banner, the guild cape's mask, and
// character creation's cards, step bar, panels and pictures. Each is a plain picture in the form its caller cuts it
// (a strip, a sheet of cells, a nine-slice with its border a third of the side), so that a window shows where it
// stands and its words lie on a panel of their own.
// The pictures are small: the program fetches them all before its login screen.
#include <cstdlib>

#include "Av/CpsContentWriter.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

std::string ArtChars(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

template <class F>
void ArtAdd(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, F texel) {
    for (const ContentFile& c : out)
        if (c.fileId == id) return;  // a family's own picture of the same file stays
    out.push_back({id, id, ArtChars(CpsTestDds(w, h, texel)), {}});
}

// A panel: an opaque fill inside a rim `edge` texels wide.
void ArtPanel(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, uint32_t edge, uint32_t fill,
              uint32_t rim) {
    ArtAdd(out, id, w, h,
           [=](uint32_t x, uint32_t y) { return x < edge || y < edge || x >= w - edge || y >= h - edge ? rim : fill; });
}

// A rim alone, clear inside: drawn around what lies under it (a bar's frame, a highlight).
void ArtRim(std::vector<ContentFile>& out, uint32_t id, uint32_t side, uint32_t edge, uint32_t rim) {
    ArtAdd(out, id, side, side, [=](uint32_t x, uint32_t y) {
        return x < edge || y < edge || x >= side - edge || y >= side - edge ? rim : 0x00000000u;
    });
}

// A sheet of cells w x h, each a panel whose fill brightens from cell to cell (a control's
// states: normal, under the mouse, pressed).
void ArtCells(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, uint32_t cw, uint32_t ch,
              uint32_t fill, uint32_t rim) {
    ArtAdd(out, id, w, h, [=](uint32_t x, uint32_t y) {
        const uint32_t cx = x % cw, cy = y % ch, step = 0x18 * ((y / ch * (w / cw) + x / cw) % 4);
        if (cx < 2 || cy < 2 || cx >= cw - 2 || cy >= ch - 2) return rim;
        return fill + (step << 16 | step << 8 | step);
    });
}

// A bar's fill, as the bars cut it: from left to right the filled look, the tip (the columns
// between `tip0` and `tip1`, the fill's moving end) and the empty look. The bar stretches the
// first column over its filled part and the last over its empty part.
template <class F>
void ArtStrip(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, uint32_t tip0, uint32_t tip1,
              F look) {
    const uint32_t tipLeft = tip0 < tip1 ? tip0 : tip1, tipRight = tip0 < tip1 ? tip1 : tip0;
    ArtAdd(out, id, w, h, [=](uint32_t x, uint32_t y) { return look(x < tipLeft ? 0 : x < tipRight ? 1 : 2, y); });
}

// The empty look of a fill: the fill's colour at a quarter of its brightness.
constexpr uint32_t ArtDimmed(uint32_t colour) { return 0xFF000000u | (colour & 0xFCFCFCu) >> 2; }

// A card's picture: a field of the card's colour, so that the cards tell apart at a glance,
// darker along its lower part and its right side, in a dark frame: the white captions that
// the card rows hang over a card's lower or right edge read on it.
void ArtCard(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, uint32_t colour) {
    ArtAdd(out, id, w, h, [=](uint32_t x, uint32_t y) {
        if (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) return 0xFF4A3820u;
        return y > h * 2 / 3 || x > w * 3 / 4 ? ArtDimmed(colour) : colour;
    });
}

// The window decoration's frames (without a title, plain, titled and thin), the tinted window's
// frame (a rim around the window's own colour), its title band.
constexpr uint32_t kWindowFrames[] = {134710, 134711, 134712, 293020, 293021};
constexpr uint32_t kTintedFrame = 158484, kTitleBand = 134731;
// The rim of panels.
constexpr uint32_t kWindowRim = 0xFF8C96B4u;
// The chat's tab face.
constexpr uint32_t kChatTab = 134756;
// The progress bars: the meter's fills by art (0-9) and the team fill, its frames (wide and
// thin), its highlight rims, the pips; the art bar's four fills; the colour bar's fill, shine
// and frame.
constexpr uint32_t kMeterFills[11] = {205426, 205427, 205428, 205429, 205430, 205431,
                                      205432, 205433, 205434, 205436, 205435};
constexpr uint32_t kMeterFillColours[11] = {0xFF3C9A3Cu,           0xFF9A2A2Au,       0xFF707070u, kEnergyFillColour,
                                            kExperienceFillColour, kHealthFillColour, 0xFF8040A0u, 0xFF505050u,
                                            0xFF306030u,           0xFF202020u,       0xFFFFFFFFu};
constexpr uint32_t kMeterFrameWide = 205437, kMeterFrameThin = 205438, kMeterMarkers[3] = {205439, 205440, 205441};
constexpr uint32_t kPips = 31522;
constexpr uint32_t kBarFills[4] = {205419, 205420, 205421, 205422};
constexpr uint32_t kColourFill = 198581, kColourShine = 198582, kColourFrame = 198583;
// A weapon set's slot: the frame on the left half, the active set's highlight on the right.
constexpr uint32_t kWeaponSlot = 144758;
// The header text's banner.
constexpr uint32_t kBanner = 164469;
// The guild cape's shading mask, which the tabards multiply their cape by: white, so that the
// cape keeps its guild's colours, shaded a little down its folds (every eighth column).
constexpr uint32_t kCapeMask = 107270;
// Character creation: the camera help's picture, the doll's download icons, the step bar's
// strip and cells, the chapters' cards and advertisements, the fixed sex portraits, the
// appearance page's panel, underline and cell frame, the height slider's strip and marker, the
// kinds of character's cards, and the professions' cards (1-10).
constexpr uint32_t kHelpPicture = 164441, kDollIcons = 164442, kStepStrip = 164443, kStepCells = 164444;
constexpr uint32_t kChapterCards = 164445, kChapterAdverts = 164448, kSexPortraits = 164461;
constexpr uint32_t kAppearancePanel = 164455, kUnderline = 164456, kCellFrame = 164457;
constexpr uint32_t kHeightStrip = 164458, kHeightMarker = 164459;
constexpr uint32_t kKindCards[2] = {164471, 164473};
constexpr uint32_t kProfessionCards = 164484;
// The art bar's frame and its pulse glows (styles 0 and 1), rims for a nine-slice with borders
// of 16 around the bar.
constexpr uint32_t kBarFrame = 205424, kBarPulses[2] = {205423, 205425};
// The edit box's input-language indicator: cells of 17, seven to a row, 24 of them.
constexpr uint32_t kLanguageIndicator = 8959;
// The flat buttons' and bordered panels' faces (under the pointer, and the second border), the
// highlight borders (hovered, selected, both: rims around what they mark), the name entry's
// completion pop-up, the tip's panel and the tinted tip's rim (its tint shows inside).
constexpr uint32_t kHoverFace = 134696, kBorderFace = 134697;
constexpr uint32_t kHighlights[3] = {122679, 122681, 122683};
constexpr uint32_t kHighlightColours[3] = {0xFFE0E0A0u, 0xFFE0B040u, 0xFFFFE080u};
constexpr uint32_t kCompletionPanel = 142998, kTipPanel = 143005, kTintedTip = 284000;
constexpr uint32_t kCardColours[10] = {0xFF8A3A2Au, 0xFF3A7A3Au, 0xFF3A5A9Au, 0xFF5A3A6Au, 0xFF8A3A8Au,
                                       0xFF3A8A8Au, 0xFF5A5A5Au, 0xFF2A6A5Au, 0xFF9A7A2Au, 0xFF9A5A2Au};

}  // namespace

void AddInterfaceArt(std::vector<ContentFile>& out) {
    for (uint32_t id : kWindowFrames) ArtPanel(out, id, 128, 128, 3, kWindowFillColour, kWindowRim);
    ArtRim(out, kTintedFrame, 128, 3, kWindowRim);
    ArtPanel(out, kTitleBand, 128, 32, 2, 0xFF343C58u, kWindowRim);
    ArtPanel(out, kChatTab, 32, 32, 2, 0xC0283048u, 0xFF6A7494u);
    // The meter's fills (tip between columns 4 and 5): a lighter band along the top of the filled
    // look, a light tip, the empty look dark. The cap's fill (art 7) lies over the others: clear
    // where they show, grey over the share of the bar past the cap.
    for (uint32_t i = 0; i < 11; i++)
        ArtStrip(out, kMeterFills[i], 16, 16, 5, 4, [=](uint32_t part, uint32_t y) {
            const uint32_t fill = kMeterFillColours[i];
            if (i == 7) return part == 2 ? fill : 0u;
            if (part == 2) return ArtDimmed(fill);
            return part == 1 || y < 4 ? (fill | 0x00303030u) : fill;
        });
    ArtRim(out, kMeterFrameWide, 32, 3, 0xFF8C96B4u);
    ArtRim(out, kMeterFrameThin, 16, 2, 0xFF8C96B4u);
    for (uint32_t i = 0; i < 3; i++) ArtRim(out, kMeterMarkers[i], 16, 2, i == 0 ? 0xFFFFFFFFu : 0xFF46EBFFu);
    // Pips: cells of 10 x 16, an arrow up (regeneration) and one down.
    ArtAdd(out, kPips, 32, 16, [](uint32_t x, uint32_t y) {
        const uint32_t cx = x % 10, cell = x / 10, row = cell == 0 ? 15 - y : y;
        return cell < 2 && row >= 4 && row < 12 && cx + 1 >= (row - 4) / 2 && cx <= 9 - (row - 4) / 2 ? 0xFFF0F0F0u
                                                                                                      : 0u;
    });
    // The art bar's fills (tip columns 180 to 186), with a dark rim along the top and the foot.
    // The tip is the fill in shade, a darker edge: the bar's light words, which stand in its
    // middle, read over it as it passes under them.
    for (uint32_t i = 0; i < 4; i++)
        ArtStrip(out, kBarFills[i], 256, 16, 180, 186, [=](uint32_t part, uint32_t y) {
            const uint32_t fill = kMeterFillColours[i + 3];
            if (y == 0 || y == 15) return 0xFF202020u;
            return part == 0 ? fill : part == 1 ? (0xFF000000u | (fill & 0xFEFEFEu) >> 1) : ArtDimmed(fill);
        });
    // The colour bar's fill (white, for its colour to tint; tip between columns 5 and 6) and its
    // shine over the filled look alone.
    ArtStrip(out, kColourFill, 16, 16, 6, 5, [](uint32_t part, uint32_t y) {
        if (y == 0 || y == 15) return 0xFFC0C0C0u;
        return part == 2 ? 0xFF404040u : 0xFFFFFFFFu;
    });
    ArtStrip(out, kColourShine, 16, 16, 6, 5,
             [](uint32_t part, uint32_t y) { return part == 0 && y < 6 ? 0x60FFFFFFu : 0u; });
    ArtRim(out, kColourFrame, 16, 2, 0xFF8C96B4u);
    ArtAdd(out, kWeaponSlot, 128, 64, [](uint32_t x, uint32_t y) {
        const uint32_t cx = x % 64;
        const bool rim = cx < 4 || y < 4 || cx >= 60 || y >= 60;
        if (x < 64) return rim ? 0xFFC8A064u : 0xC0202430u;
        return rim ? 0xFFFFE08Cu : 0u;
    });
    ArtPanel(out, kBanner, 512, 32, 2, 0xC0303850u, 0xFFC8A064u);
    ArtAdd(out, kCapeMask, 64, 128, [](uint32_t x, uint32_t) {
        const uint32_t fold = x % 16 < 8 ? x % 8 : 7 - x % 8, shade = 0xFF - 6 * fold;
        return 0xFF000000u | shade << 16 | shade << 8 | shade;
    });
    ArtCard(out, kHelpPicture, 64, 32, 0xFF304060u);
    ArtCells(out, kDollIcons, 128, 64, 32, 32, 0xFF405070u, 0xFFC8A064u);
    ArtPanel(out, kStepStrip, 64, 64, 3, 0xFF404870u, 0xFFC8A064u);
    ArtCells(out, kStepCells, 64, 64, 32, 32, 0xFF303850u, 0xFFC8A064u);
    for (uint32_t i = 0; i < 3; i++) {
        ArtCard(out, kChapterCards + i, 64, 64, kCardColours[i]);
        ArtCard(out, kChapterAdverts + i, 64, 32, kCardColours[i + 3]);
    }
    for (uint32_t i = 0; i < 2; i++) {
        ArtCard(out, kSexPortraits + i, 64, 64, kCardColours[i + 6]);
        ArtCard(out, kKindCards[i], 64, 64, kCardColours[i * 4]);
    }
    ArtPanel(out, kAppearancePanel, 32, 32, 2, 0xE0232838u, kWindowRim);
    // The underline: drawn over its label from a quarter of its height below the label's foot
    // to three quarters above it, so its line lies at the foot and the rest is clear.
    ArtAdd(out, kUnderline, 64, 16, [](uint32_t, uint32_t y) { return y == 12 || y == 13 ? 0xFFC8A064u : 0u; });
    ArtRim(out, kCellFrame, 64, 3, 0xFFC8A064u);
    ArtPanel(out, kHeightStrip, 64, 16, 2, 0xFF404870u, kWindowRim);
    ArtPanel(out, kHeightMarker, 16, 16, 2, 0xFFC8A064u, 0xFFFFE08Cu);
    for (uint32_t p = 0; p < 10; p++) ArtCard(out, kProfessionCards + p, 64, 64, kCardColours[p]);
    // The check boxes' marks: six boxes of 21 along the sheet's top. A box without a tick is
    // filled with its cell's colour; a ticked one (cells 2-4) shows the fill of its box without
    // the tick (cells 0, 1 and 5) and a tick of its cell's colour on it.
    ArtAdd(out, kCheckMarksFileId, 128, 32, [](uint32_t x, uint32_t y) {
        const uint32_t cell = x / 21, cx = x % 21;
        if (cell >= 6 || y >= 21) return 0u;
        if (cx < 2 || y < 2 || cx >= 19 || y >= 19) return 0xFFC8D0E0u;
        static constexpr uint32_t kBox[6] = {0, 1, 0, 1, 5, 5};
        if (kBox[cell] == cell) return kCheckMarkColours[cell];
        // The tick: a short stroke down to (8, 15) and a long one up from there to (16, 5),
        // rows counted from the top, each about three texels thick.
        const int px = (int)cx, py = (int)y;
        const bool shortStroke = px >= 4 && px <= 8 && std::abs((py - 15) - (px - 8)) <= 1;
        const bool longStroke = px >= 8 && px <= 16 && std::abs(4 * (py - 15) + 5 * (px - 8)) <= 6;
        return shortStroke || longStroke ? kCheckMarkColours[cell] : kCheckMarkColours[kBox[cell]];
    });
    ArtAdd(out, kSeparatorFileId, 32, 4, [](uint32_t, uint32_t y) { return y == 0 ? kSeparatorColour : 0xFF303030u; });
    // The buttons' hover glow: drawn doubling what lies under it, so its grey of 0x80 leaves the
    // face as it is and its rim brightens the face's edge.
    ArtAdd(out, kButtonGlowFileId, 32, 32, [](uint32_t x, uint32_t y) {
        return x < 3 || y < 3 || x >= 29 || y >= 29 ? kButtonGlowRimColour : 0xFF808080u;
    });
    // The caption buttons: exit (a cross), restore (a square) and minimise (a bar along the
    // foot), each up (cell 2 b) and held (2 b + 1, a lighter face).
    ArtAdd(out, kCaptionButtonsFileId, 128, 32, [](uint32_t x, uint32_t y) {
        const uint32_t cell = x / 21;
        const int cx = (int)(x % 21), cy = (int)y;
        if (cell >= 6 || y >= 21) return 0u;
        if (cx < 2 || cy < 2 || cx >= 19 || cy >= 19) return kWindowRim;
        bool sign = false;
        if (cell / 2 == 0) sign = cx >= 5 && cx <= 15 && cy >= 5 && cy <= 15 && (std::abs(cx - cy) <= 1 || std::abs(cx + cy - 20) <= 1);
        if (cell / 2 == 1) sign = cx >= 5 && cx <= 15 && cy >= 5 && cy <= 15 && (cx <= 6 || cx >= 14 || cy <= 7 || cy >= 14);
        if (cell / 2 == 2) sign = cx >= 5 && cx <= 15 && cy >= 13 && cy <= 15;
        return sign ? kCaptionSignColour : kCaptionFaceColours[cell % 2];
    });
    // The chat's state button: closed (cell 0, the upper one) a filled speech bubble, open (cell
    // 1) its outline.
    ArtAdd(out, kChatStateFileId, 64, 64, [](uint32_t x, uint32_t y) {
        const uint32_t cell = y / 32;
        const int cx = (int)x, cy = (int)(y % 32);
        if (x >= 40) return 0u;
        if (cx < 2 || cy < 2 || cx >= 38 || cy >= 30) return kWindowRim;
        // The bubble: an ellipse round (20, 14) 12 across and 7 high, its tail down to the left.
        const int dx = cx - 20, dy = cy - 14;
        const int inside = 49 * dx * dx + 144 * dy * dy;  // against 144 * 49 on the rim
        const bool tail = cy >= 19 && cy <= 25 && cx >= 11 && cx <= 14 && cx - 11 <= 25 - cy;
        const bool filled = inside <= 144 * 49 || tail;
        const bool rim = filled && (inside >= 100 * 30 || tail);
        return (cell == 0 ? filled : rim) ? kChatStateSignColour : kChatStateFaceColour;
    });
    // The expand toggles: a wedge pointing right (closed, cells 0 and 1) or down (open, cells 2
    // and 3), lighter under the pointer (cells 1 and 3).
    ArtAdd(out, kExpandFileId, 32, 32, [](uint32_t x, uint32_t y) {
        const uint32_t cell = y / 16 * 2 + x / 16;
        const int along = cell < 2 ? (int)(x % 16) : (int)(y % 16), across = cell < 2 ? (int)(y % 16) : (int)(x % 16);
        const bool wedge = along >= 4 && along <= 11 && std::abs(2 * across - 15) <= 2 * (11 - along) + 1;
        return wedge ? kExpandSignColours[cell % 2] : 0u;
    });
    ArtRim(out, kBarFrame, 32, 3, kWindowRim);
    ArtRim(out, kBarPulses[0], 32, 4, 0xC0FFE08Cu);
    ArtRim(out, kBarPulses[1], 32, 4, 0xC08CE0FFu);
    ArtCells(out, kLanguageIndicator, 128, 128, 17, 17, 0xFF304060u, 0xFFC8A064u);
    ArtPanel(out, kHoverFace, 32, 32, 2, 0xFF3A4458u, kWindowRim);
    ArtPanel(out, kBorderFace, 32, 32, 2, 0xFF2E3648u, kWindowRim);
    for (uint32_t i = 0; i < 3; i++) ArtRim(out, kHighlights[i], 16, 2, kHighlightColours[i]);
    ArtPanel(out, kCompletionPanel, 32, 32, 2, 0xF0182030u, kWindowRim);
    ArtPanel(out, kTipPanel, 32, 32, 2, 0xE8181E2Au, kWindowRim);
    ArtRim(out, kTintedTip, 32, 2, kWindowRim);
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t h = i == 0 ? 16 : 32;
        ArtPanel(out, kSliderFileIds[i], 32, h, 2, kSliderColours[i], kWindowRim);
        ArtPanel(out, kSliderDisabledFileIds[i], 32, h, 2, 0xFF303438u, 0xFF505458u);
    }
    // The loading screen: the art of each region kind (a sky of the kind's own colour over
    // darker ground; the first kind's sky is kLoadingArtColour), its header picture (a dark
    // band between two rims) and its lower band (a rim along its top edge over a dark fill).
    for (uint32_t kind = 0; kind < 27; kind++) {
        const uint32_t sky = kind == 0 ? kLoadingArtColour : 0xFF000000u | (0x203040u + kind * 0x050301u);
        ArtAdd(out, kLoadingArtFileIds[kind], 64, 32,
               [=](uint32_t, uint32_t y) { return y < 22 ? sky : 0xFF000000u | ((sky & 0xFEFEFEu) >> 1); });
    }
    ArtAdd(out, kLoadingHeaderFileId, 8, 32,
           [](uint32_t, uint32_t y) { return y < 2 || y >= 30 ? 0xFFC8A064u : 0xE0141A26u; });
    // The rim lies a texel below the band's first row: the band's top edge samples its first
    // row together with its last.
    ArtAdd(out, kLoadingBandFileId, 64, 16,
           [](uint32_t, uint32_t y) { return y == 1 || y == 2 ? 0xFFC8A064u : 0xE0141A26u; });
}

}  // namespace dmservice
