// The render cache's drawing order: every drawn frame with its depth, bottom first, rebuilt
// only after something invalidated it. The hit test and key routing read it too.
#include <algorithm>
#include <memory>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Fr/FrInt.h"
#include "Gr/GrModel.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrCache", __LINE__)

namespace {

std::vector<FrameRecord*> g_order;
// The handles of the drawing order, kept alive by whoever walks them while procedures run.
std::shared_ptr<const std::vector<HFrame>> g_handles;
bool g_orderValid = false;
i32 g_enable = 0;
u32 g_liveParts = 0;

// The command list: runs of models, frames drawing content of their own (message 49), and
// viewport changes to a frame's client (2) or frame (3) viewport.
struct Command {
    u32 op, a, b;
};
std::vector<Command> g_commands;
std::vector<FrameRecord*> g_frameTable;
std::vector<HFrame> g_frameHandles;
std::vector<HGrModel> g_modelTable;
std::vector<std::vector<HGrModel>> g_ranks;
u32 g_commandGeneration = 0;

bool Hidden(const FrameRecord* r) { return (r->state & FR_STATE_HIDING_MASK) != 0; }

bool VisibleInTree(const FrameRecord* r) {
    for (; r; r = r->rel.parent)
        if (Hidden(r)) return false;
    return true;
}

// Adds a shown frame and its subtree in drawing order. A frame's children start a level below
// it; a child starts a new level above everything drawn before it among its siblings (their
// subtrees included) when its z value differs from the child's before it, or when a sibling
// before it at the current level had children of its own: so a frame and all of its children
// draw above the siblings beneath it (one window's children never show through a later
// window), while siblings without children share a level and batch their layers. The subtree is
// walked with a stack of its own, so that no depth of nesting overflows the call stack; deepest
// receives the deepest level used.
void Visit(FrameRecord* f, u32 d, u32& deepest) {
    struct Level {
        FrameRecord* frame;
        std::list<FrameRecord*>::const_iterator next;
        u32 top, childDepth;
        const FrameRecord* before;
    };
    std::vector<Level> stack;
    auto enter = [&stack](FrameRecord* r, u32 depth) {
        if (Hidden(r)) return;
        if (FrCacheIsEnabled() || !(r->state & FR_STATE_CACHEABLE)) {
            g_order.push_back(r);
            r->depth = depth;
        }
        stack.push_back(Level{r, r->rel.drawn.begin(), depth, depth + 1, nullptr});
    };
    enter(f, d);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.frame->rel.drawn.end()) {
            u32 top = level.top;
            stack.pop_back();
            u32& outer = stack.empty() ? deepest : stack.back().top;
            outer = std::max(outer, top);
            continue;
        }
        FrameRecord* c = *level.next++;
        if (level.before && (c->rel.z != level.before->rel.z || level.top > level.childDepth))
            level.childDepth = level.top + 1;
        level.before = c;
        if (c->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY)) continue;
        enter(c, level.childDepth);
    }
}

void CacheBuild() {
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
    if (!g_orderValid || g_order.empty()) {
        CacheBuild();
        FrCacheResetCommands();
    }
}

void Flush() {
    for (auto& list : g_ranks) {
        if (list.empty()) continue;
        g_commands.push_back(Command{0, (u32)g_modelTable.size(), (u32)list.size()});
        g_modelTable.insert(g_modelTable.end(), list.begin(), list.end());
        GrModelsAddCacheRef((u32)list.size(), list.data());
        list.clear();
    }
}

void FrameCommand(u32 op, FrameRecord* f) {
    if (!f) FR_FAIL();
    g_commands.push_back(Command{op, (u32)g_frameTable.size(), 0});
    g_frameTable.push_back(f);
    g_frameHandles.push_back(f->handle);
}

bool SameRect(const FrRect& a, const FrRect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

struct Stage {
    u32 first, last;  // layers
    bool client;
};
const Stage kStages[3] = {{0, 3, false}, {4, 8, true}, {9, 9, false}};

void BuildCommands() {
    FrSize screen;
    FrGetScreenExtent(&screen);
    FrRect last{0, 0, 0, 0};
    bool shown = false;
    u32 depth = 0;
    for (FrameRecord* f : g_order) {
        if (f->depth != depth) {
            depth = f->depth;
            Flush();
        }
        bool owes = (f->style & FR_STYLE_OWN_DRAW) != 0;
        u32 rank = 0;
        bool finished = false;
        for (const Stage& st : kStages) {
            if (finished) break;
            FrRect R = st.client ? FrOwnClipOnGrid(f) : FrParentClipOnGrid(f);
            if (!SameRect(R, last)) {
                last = R;
                shown =
                    std::max(R.x0, 0.0f) < std::min(R.x1, screen.w) && std::max(R.y0, 0.0f) < std::min(R.y1, screen.h);
                if (shown) {
                    Flush();
                    FrameCommand(st.client ? 2 : 3, f);
                }
            }
            if (!shown) continue;
            if (st.client && owes) {
                // What is collected so far (the frame's layers 0-3 among it) lies below the
                // frame's own content, also where no viewport command flushed it (a popup's
                // stages share the screen's rectangle).
                Flush();
                FrameCommand(1, f);
                owes = false;
            }
            for (u32 L = st.first; L <= st.last; L++) {
                if (g_ranks.size() <= rank) g_ranks.resize(rank + 1);
                size_t before = g_ranks[rank].size();
                if (!FrContentCollectLayer(f, L, &g_ranks[rank])) {
                    if (!owes) finished = true;
                    break;
                }
                if (g_ranks[rank].size() != before) rank++;
            }
        }
    }
    Flush();
}

void Viewport(u32 op, FrameRecord* f, float v[4]) {
    FrSize screen;
    FrGetScreenExtent(&screen);
    FrRect R = op == 2 ? FrOwnClipOnGrid(f) : FrParentClipOnGrid(f);
    v[0] = std::max(0.0f, R.x0 / screen.w);
    v[1] = std::max(0.0f, R.y0 / screen.h);
    v[2] = std::min(1.0f, R.x1 / screen.w);
    v[3] = std::min(1.0f, R.y1 / screen.h);
    if (v[0] > v[2] || v[1] > v[3]) {
        LogPrintf(1,
                  op == 2 ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                          : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                  (double)v[0], (double)v[1], (double)v[2], (double)v[3]);
        return;
    }
    FrCycleSetViewport(v);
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

void FrCacheResetCommands() {
    if (!g_modelTable.empty()) GrModelsReleaseCacheRef((u32)g_modelTable.size(), g_modelTable.data());
    g_modelTable.clear();
    g_commands.clear();
    g_frameTable.clear();
    g_frameHandles.clear();
    g_commandGeneration++;
}

void FrCacheDraw(float dt) {
    Ensure();
    if (g_commands.empty()) BuildCommands();
    u32 generation = g_commandGeneration;
    FrCacheDrawMsg msg{dt, {0, 0, 0, 0}};
    for (size_t i = 0; i < g_commands.size() && generation == g_commandGeneration; i++) {
        const Command c = g_commands[i];
        if (c.op == 0) {
            FrCycleRenderModels(c.b, &g_modelTable[c.a], 1);
            continue;
        }
        // A frame destroyed by an earlier command's message is skipped.
        if (!FrIsValid(g_frameHandles[c.a]) || FrResolve(g_frameHandles[c.a]) != g_frameTable[c.a]) continue;
        FrameRecord* f = g_frameTable[c.a];
        if (c.op == 1) {
            if (!(f->state & FR_STATE_NO_CACHE_MSG)) FrMsgSend(f, FR_MSG_CACHE_DRAW, &msg, nullptr);
        } else {
            Viewport(c.op, f, msg.viewport);
        }
    }
    const float full[4] = {0, 0, 1, 1};
    FrCycleSetViewport(full);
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
    if (--g_liveParts == 0) {
        FrCacheResetCommands();
        g_order.shrink_to_fit();
    }
}
