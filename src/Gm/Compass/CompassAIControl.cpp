// The flag buttons on the arc below the compass disc: the party flag, the first three heroes'
// flags and the clear button, drawn in their states, picked by a ring test, with a tooltip per
// button.
#include <math.h>

#include "Base/Rtl/Handle.h"
#include "ChCli/ChCli.h"
#include "Gm/Compass/CompassInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// Draws and hit-tests an arc of five buttons under a disc. A point is reduced to a band number by
// a ring test and a cosine, and picking, clicking and hovering all start from that number.
// Hovering stores its result in fields that Draw reads, together with the armed and placed flags,
// to choose the images. Draw ends by refreshing the tooltip, so a changed hover reaches the tip
// with the next draw.
enum : u32 {
    BAND_CLEAR = 4,
    CELL_UNAVAILABLE = 20,
    CELL_CLEAR = 24,
    CELL_CLEAR_HOVER = 25,
    CELL_CLEAR_NONE = 26,
    TIP_CLEAR = 0,
    TIP_PLACED = 1,
    TIP_NONE = 7,
};

// The cosine bounds of the bands: buttons 0-3, then the clear button.
const float kBands[6] = {-0.520667f, -0.251113f, 0.052823f, 0.337979f, 0.619561f, 0.887481f};
// Indexed by tip kind: 0 clear, 1 placed, 2 party flag for a non-leader, 3 party flag for the
// leader, 4 to 6 heroes 1 to 3. Kind 7 has no entry and must not be looked up.
const u32 kTipTexts[7] = {24, 51741, 50495, 51766, 50496, 50496, 50496};

u32 AnyPlaced(HFrame compass, u32 last) {
    for (u32 n = 0; n <= last; n++)
        if (CompassIsPlaced(compass, n)) return 1;
    return 0;
}

}  // namespace

u32 CompassFlagAvailable(u32 n) {
    if (MsCliGetInstanceType() == 0) return 0;
    float x, y;
    if (n >= 1 && n <= 7) return CompassHeroFlag(n, &x, &y);
    if (n != 0) return 0;
    // One active hero is enough for the party flag, leader or not; the checks below matter only
    // without one.
    if (ChCliHeroGetActiveCount() >= 1) return 1;
    if (!PyCliIsLeader()) return 0;
    const u32 party = PyCliGetParty();
    return PyCliPartyGetHenchmanCount(party) > 0 || PyCliPartyGetHeroCount(party) > 0;
}

CompassAIControl::CompassAIControl(HFrame compass, const float size[2], HFrameImageList images)
    : compass_(compass), images_(images ? HandleDuplicate(images) : nullptr) {
    size_[0] = size[0], size_[1] = size[1];
    HGrTexture texture = CompassLoadTexture(256680, 16);
    HGrMaterial material = CompassMaterial(texture, 7, 2432, 15);
    const float unit[4] = {0, 0, 1, 1};
    ring_ = GrBuildQuadModel(unit, 0, 0, material);
    GrModelSetLayer(ring_, COMPASS_RENDER_LAYER);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    // A quad point (u, v) samples (0.5 + u / 2, 0.5 - v / 2).
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec4 r0{1, 0, 0, 0.5f}, r1{0, -1, 0, 0.5f}, r2{0, 0, 1, 0};
    GrTransMultiply(GR_STACK_TEXTURE, &r0, &r1, &r2);
    GrTransScaleUniform(GR_STACK_TEXTURE, 0.5f);
    GrModelSetTexTransform(ring_, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
    Place();
}

CompassAIControl::~CompassAIControl() {
    HandleCloseSafe(ring_);
    HandleCloseSafe(images_);
}

void CompassAIControl::Place() { CompassPlace(ring_, 0, 0, fminf(size_[0], size_[1])); }

void CompassAIControl::Resize(const float size[2]) {
    size_[0] = size[0], size_[1] = size[1];
    Place();
}

// The squared bounds are the radii 0.359375 and 0.484375, or 92 to 124 units in a frame of 256. y
// runs upward, so dy < 0 is the lower half. An empty size hits nothing, which also avoids the
// division.
u32 CompassAIControl::RingTest(float x, float y) const {
    if (!(size_[0] > 0) || !(size_[1] > 0)) return 0;
    const float dx = x / size_[0] - 0.5f, dy = y / size_[1] - 0.5f, r2 = dx * dx + dy * dy;
    return dy < 0 && r2 > 0.129150390625f && r2 < 0.234619140625f;
}

u32 CompassAIControl::Band(float x, float y) const {
    if (!RingTest(x, y)) return COMPASS_FLAG_NONE;
    // RingTest has passed, so the root is well above zero. Straight below the middle c is 0,
    // between -0.251113 and 0.052823, which gives band 1.
    const float dx = x / size_[0] - 0.5f, dy = y / size_[1] - 0.5f, c = dx / sqrtf(dx * dx + dy * dy);
    for (u32 b = 0; b < 5; b++)
        if (kBands[b] < c && c < kBands[b + 1]) return b;
    return COMPASS_FLAG_NONE;
}

u32 CompassAIControl::HitTest(float x, float y) const {
    // While something is hovered every point is a hit, even off the ring; HoverUpdate resets the
    // hover when given a point in no band.
    if (hover != COMPASS_FLAG_NONE || clearHover) return 1;
    return RingTest(x, y);
}

u32 CompassAIControl::Pick(float x, float y, u32* clear) const {
    const u32 band = Band(x, y);
    if (clear) *clear = band == BAND_CLEAR && AnyPlaced(compass_, 7);
    return band < BAND_CLEAR ? band : (u32)COMPASS_FLAG_NONE;
}

// Unlike Pick, needs both output pointers. An unavailable button still returns its number: button
// 2 without a second hero gives 2 with *unavailable set. The clear band returns 8 and sets exactly
// one of the two.
u32 CompassAIControl::ClickPick(float x, float y, u32* clear, u32* unavailable) const {
    const u32 band = Band(x, y);
    const u32 any = band == BAND_CLEAR ? AnyPlaced(compass_, 7) : 0;
    *clear = band == BAND_CLEAR && any;
    *unavailable = band < BAND_CLEAR ? !CompassFlagAvailable(band) : band == BAND_CLEAR ? !any : 0;
    return band < BAND_CLEAR ? band : (u32)COMPASS_FLAG_NONE;
}

void CompassAIControl::HoverUpdate(float x, float y) {
    const u32 band = Band(x, y);
    // An unavailable button, or the clear band with nothing placed, leaves the earlier hover as it
    // was.
    if (band < BAND_CLEAR && !CompassFlagAvailable(band)) return;
    if (band == BAND_CLEAR && !AnyPlaced(compass_, 7)) return;
    const u32 b = band < BAND_CLEAR ? band : (u32)COMPASS_FLAG_NONE, clear = band == BAND_CLEAR;
    if (b == hover && clear == clearHover) return;
    FrClearModels(compass_);
    hover = b;
    clearHover = clear;
}

void CompassAIControl::MouseLeave() {
    hover = COMPASS_FLAG_NONE;
    clearHover = 0;
    FrClearModels(compass_);
}

void CompassAIControl::Draw(HFrame frame) {
    FrAddModels(frame, 1, &ring_, 4);
    const float e = size_[0] / 256, g = 64 * e;
    const u32 armed = CompassArmed(compass_);
    u32 anyShown = 0;
    for (u32 i = 0; i < 4; i++) {
        const u32 placed = CompassIsPlaced(compass_, i);
        anyShown |= placed;
        // The first matching case wins: unavailable, hovered, armed, placed, plain. Hovering
        // button 2 while its flag is placed gives cell 12 + 2 = 14.
        u32 cell;
        if (!CompassFlagAvailable(i)) cell = CELL_UNAVAILABLE + i;
        else if (i == hover) cell = (placed || armed == i ? 12 : 4) + i;
        else if (armed == i) cell = 16 + i;
        else cell = (placed ? 8 : 0) + i;
        // In a frame 256 wide the images are 64 wide but only 32 apart, so neighbours overlap by
        // half.
        const float left = 32 * e * i + 53 * e, top = -e;
        const float rect[4] = {left, top, left + g, top + g};
        if (images_) FrAddImageListQuad(frame, rect, images_, cell, 5, nullptr);
    }
    const u32 cell = !anyShown ? CELL_CLEAR_NONE : clearHover ? CELL_CLEAR_HOVER : CELL_CLEAR;
    const float rect[4] = {165 * e, 14 * e, 165 * e + g, 14 * e + g};
    if (images_) FrAddImageListQuad(frame, rect, images_, cell, 2, nullptr);
    RefreshTip();
}

void CompassAIControl::RefreshTip() {
    FrPoint origin;
    FrMapPoint(&origin, compass_, FrPoint{0, 0}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    const bool right = origin.x > screen.w / 4;
    const u32 anchor = right ? 3 : 5, mode = right ? 12 : 10;
    const float offset[2] = {(right ? 0.25f : -0.25f) * size_[0], 0.1f * size_[1]};
    u32 kind;
    if (clearHover) {
        kind = TIP_CLEAR;
    } else if (hover == COMPASS_FLAG_NONE) {
        tipKind = TIP_NONE;
        GmShellSetTextTip(compass_, nullptr);
        return;
    } else if (CompassIsPlaced(compass_, hover)) {
        kind = TIP_PLACED;
    } else {
        kind = hover == 0 ? (PyCliIsLeader() ? 3 : 2) : 3 + hover;
    }
    // With the same kind and a tip still present, the text is not formatted and set again on each
    // draw.
    if (kind == tipKind && FrHasTip(compass_)) return;
    tipKind = kind;
    const wchar* text;
    if (kind >= 4 && kind <= 6) {
        const wchar* name = ChCliAgentGetName(CompassHeroAgent(hover));
        text = TextFormat(kTipTexts[kind], (u32)TEXT_PARAM_CODED1, name ? name : TextFromId(3), 0u);
    } else {
        text = TextFromId(kTipTexts[kind]);
    }
    GmShellSetTextTip(compass_, text);
    FrSetTipPlacement(compass_, anchor, mode, offset);
}
