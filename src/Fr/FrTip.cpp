// Tooltips: the frame under the pointer shows its tip at once, as the root's child with id -1.
#include <cstring>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
// One frame at a time owns the tip, and g_owner holds it. FrTipSetOwner hides the old tip,
// switches the owner and lets Show create and place the new one. The setters write to a record
// hung on the frame and rebuild the tip only if that frame is the current owner. The record is
// made on first use and deleted with its frame.
#define FR_FAIL() EdAssertFail("", "FrTip", __LINE__)

struct FrTipRecord {
    u32 style = 0;
    // Null means the frame has no tip, though the record may still hold a placement.
    FrProc proc = nullptr;
    // Either the caller's pointer, when size is 0, or the start of copy.
    const void* param = nullptr;
    u32 size = 0;
    std::vector<u8> copy;
    // Bits 1, 2, 4 and 8 stand for low y, low x, high x and high y; an axis with no bit is
    // centred. The defaults, 12 and 3, put the tip's lower left corner on the owner's upper right
    // corner.
    u32 anchor = 12;
    u32 placement = 3;
    float offsetX = 0, offsetY = 0;
};

namespace {

FrameRecord* g_owner = nullptr;  // the frame whose tip is current

HFrame TipFrame() { return FrHasRoot() ? FrGetChild(0, 0xFFFFFFFFu) : 0; }

void Hide() {
    HFrame tip = TipFrame();
    if (tip) FrDestroy(tip);
}

void PlaceTip() {
    HFrame tip = TipFrame();
    if (!tip || !g_owner || !g_owner->tip) return;
    const FrTipRecord& t = *g_owner->tip;
    FrSize s;
    FrGetLayoutSize(&s, tip, FrSize{0, 0});
    if (!FrIsValid(tip) || !g_owner) return;
    const FrRect& R = g_owner->rect.frame;
    float x = (t.anchor & 0x2) ? R.x0 : (t.anchor & 0x4) ? R.x1 : (R.x0 + R.x1) / 2;
    float y = (t.anchor & 0x1) ? R.y0 : (t.anchor & 0x8) ? R.y1 : (R.y0 + R.y1) / 2;
    // For x 110 and a tip 40 wide, left is 110 with bit 2, 70 with bit 4 and 90 with neither.
    float left = (t.placement & 0x2) ? x : (t.placement & 0x4) ? x - s.w : x - s.w / 2;
    float bottom = (t.placement & 0x1) ? y : (t.placement & 0x8) ? y - s.h : y - s.h / 2;
    // The tip is the root's child: its position is in screen units.
    FrSetRectAnchored(tip, FrPoint{left + t.offsetX, bottom + t.offsetY}, s);
}

void Show() {
    if (!g_owner || !g_owner->tip || !g_owner->tip->proc) return;
    const FrTipRecord& t = *g_owner->tip;
    FrameRecord* r =
        FrFrameCreate(FrGetRoot(), t.style | FR_STYLE_POPUP, 0xFFFFFFFFu, t.proc, (uintptr_t)t.param, nullptr);
    if (!r) FR_FAIL();
    r->mouse.options = 0;
    PlaceTip();
}

void Recreate(FrameRecord* r) {
    if (g_owner != r) return;
    Hide();
    Show();
}

FrTipRecord* Record(FrameRecord* r) {
    if (!r->tip) r->tip = new FrTipRecord;
    return r->tip;
}

}  // namespace

void FrTipSetOwner(FrameRecord* frame) {
    if (frame == g_owner) return;
    HFrame tip = TipFrame();
    // A pointer that moves onto the tip itself must not replace the owner, or the tip would vanish
    // under it.
    if (tip && frame && FrIsAncestor(tip, frame->handle)) return;
    Hide();
    g_owner = frame;
    if (!frame) return;
    if (!FrIsValid(frame->handle)) FR_FAIL();
    Show();
}

void FrTipFollow(FrameRecord* frame) { FrTipSetOwner(frame); }

void FrTipFrameDestroyed(FrameRecord* r) {
    // Comes before the delete, because the tip on screen may have been given a pointer into the
    // record's copy.
    if (g_owner == r) FrTipSetOwner(nullptr);
    delete r->tip;
    r->tip = nullptr;
}

// Only forgets the owner; a tip frame still standing is not destroyed here.
void FrTipReset() { g_owner = nullptr; }

void FrSetTip(HFrame frame, u32 style, FrProc proc, const void* data, u32 size) {
    if (!frame || !proc || (size && !data)) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    FrTipRecord* t = Record(r);
    t->style = style;
    t->proc = proc;
    t->size = size;
    if (size) {
        t->copy.assign((const u8*)data, (const u8*)data + size);
        // Taken after the assign, which can move the buffer. Without a size the caller's data is
        // not copied and must stay alive as long as the tip can be shown.
        t->param = t->copy.data();
    } else {
        t->param = data;
    }
    Recreate(r);
}

void FrSetTipPlacement(HFrame frame, u32 anchor, u32 placement, const float offset[2]) {
    FrameRecord* r = FrResolve(frame);
    FrTipRecord* t = Record(r);
    t->anchor = anchor;
    t->placement = placement;
    t->offsetX = offset[0];
    t->offsetY = offset[1];
    Recreate(r);
}

void FrClearTip(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    if (!r->tip) return;
    r->tip->style = 0;
    r->tip->proc = nullptr;
    r->tip->param = nullptr;
    r->tip->size = 0;
    r->tip->copy.clear();
    // The frame stays the owner and keeps its placement, so a later FrSetTip shows a tip at once.
    if (g_owner == r) Hide();
}

u32 FrHasTip(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    return r->tip && r->tip->proc ? 1 : 0;
}
