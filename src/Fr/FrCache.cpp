// The render cache's drawing order: every drawn frame with its depth, bottom first, rebuilt
// only after something invalidated it. The hit test and key routing read it too.
#include <algorithm>
#include <memory>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

#define FR_FAIL() EdAssertFail("", "FrCache", __LINE__)

namespace {

std::vector<FrameRecord*> g_order;
// The handles of the drawing order, kept alive by whoever walks them while procedures run.
std::shared_ptr<const std::vector<HFrame>> g_handles;
bool g_orderValid = false;
i32 g_enable = 0;
u32 g_liveParts = 0;

bool Hidden(const FrameRecord* r) { return (r->state & FR_STATE_HIDING_MASK) != 0; }

bool VisibleInTree(const FrameRecord* r) {
    for (; r; r = r->rel.parent)
        if (Hidden(r)) return false;
    return true;
}

void Visit(FrameRecord* f, u32 d, u32& deepest) {
    if (Hidden(f)) return;
    if (FrCacheIsEnabled() || !(f->state & FR_STATE_CACHEABLE)) {
        g_order.push_back(f);
        f->depth = d;
    }
    u32 top = d, next = d + 1;
    const FrameRecord* before = nullptr;
    for (FrameRecord* c : f->rel.drawn) {
        if (before && c->rel.z != before->rel.z) next = top + 1;
        before = c;
        if (c->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY)) continue;
        Visit(c, next, top);
    }
    deepest = std::max(deepest, top);
}

void Build() {
    g_order.clear();
    std::vector<FrameRecord*> popups = FrPopupOrder();
    std::vector<FrameRecord*> overlays = FrOverlaySet();
    u32 deepest = 0;
    if (FrHasRoot()) Visit(FrGetRoot(), 0, deepest);
    for (FrameRecord* p : popups)
        if (VisibleInTree(p)) Visit(p, deepest + 1, deepest);
    std::stable_sort(overlays.begin(), overlays.end(),
                     [](const FrameRecord* a, const FrameRecord* b) { return a->rel.z < b->rel.z; });
    for (FrameRecord* o : overlays)
        if (VisibleInTree(o)) Visit(o, deepest + 1, deepest);
    std::stable_sort(g_order.begin(), g_order.end(),
                     [](const FrameRecord* a, const FrameRecord* b) { return a->depth < b->depth; });
    auto handles = std::make_shared<std::vector<HFrame>>();
    handles->reserve(g_order.size());
    for (FrameRecord* r : g_order) handles->push_back(r->handle);
    g_handles = handles;
    g_orderValid = true;
}

void Ensure() {
    if (!g_orderValid || g_order.empty()) Build();
}

}  // namespace

void FrCacheReset() {
    g_order.clear();
    g_orderValid = false;
    FrMouseReevaluate();
}

const std::vector<FrameRecord*>& FrCacheGetDrawList() {
    Ensure();
    return g_order;
}

std::shared_ptr<const std::vector<HFrame>> FrCacheGetDrawHandles() {
    Ensure();
    return g_handles;
}

u32 FrCacheGetDepth(FrameRecord* frame) {
    Ensure();
    return frame->depth;
}

void FrCacheEnable(u32 on) {
    bool was = FrCacheIsEnabled();
    g_enable += on ? 1 : -1;
    if (was != (bool)FrCacheIsEnabled()) FrCacheReset();
}

u32 FrCacheIsEnabled() { return g_enable >= 0; }

void FrCacheStateChanged(FrameRecord*, u32 state, u32 changed) {
    u32 old = state ^ changed;
    if (((old & FR_STATE_HIDING_MASK) != 0) != ((state & FR_STATE_HIDING_MASK) != 0)) FrCacheReset();
}

void FrCachePartCreated(FrameRecord* frame) {
    frame->depth = 0;
    g_liveParts++;
    g_order.clear();
    g_orderValid = false;
}

void FrCachePartDestroyed(FrameRecord*) {
    if (g_liveParts == 0) FR_FAIL();
    g_order.clear();
    g_orderValid = false;
    if (--g_liveParts == 0) g_order.shrink_to_fit();
}
