// Frame timers: one-shot timers counted in drawn time, firing as message 55.
#include <cmath>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrTimer", __LINE__)

namespace {

std::list<FrameRecord*> g_timed;  // frames that have at least one timer

bool IsCursor(const FrTimerNode& n) { return std::isinf(n.period); }

void Join(FrameRecord* r, std::list<FrameRecord*>* list) {
    r->timerOwner = list;
    r->timerAt = list->insert(list->end(), r);
}

void Leave(FrameRecord* r) {
    if (!r->timerOwner) return;
    r->timerOwner->erase(r->timerAt);
    r->timerOwner = nullptr;
}

// Removes a node; the frame leaves the list of timed frames with its last node.
void RemoveNode(FrameRecord* r, std::list<FrTimerNode>::iterator it) {
    r->timers.erase(it);
    if (r->timers.empty()) Leave(r);
}

}  // namespace

void FrSetTimer(HFrame frame, u32 id, float seconds) {
    if (!frame) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    if (seconds < 0 || std::isinf(seconds)) FR_FAIL();
    r->timers.push_back(FrTimerNode{id, seconds, 0});
    if (!r->timerOwner) Join(r, &g_timed);
}

void FrKillTimer(HFrame frame, u32 id) {
    if (!frame) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    for (auto it = r->timers.begin(); it != r->timers.end();) {
        auto next = std::next(it);
        if (!IsCursor(*it) && it->id == id) RemoveNode(r, it);
        it = next;
    }
}

void FrTimersRelease(FrameRecord* frame) {
    frame->timers.clear();
    Leave(frame);
}

void FrTimersAdvance(float dt) {
    std::list<FrameRecord*> local;
    local.splice(local.end(), g_timed);
    for (FrameRecord* r : local) r->timerOwner = &local;
    while (!local.empty()) {
        FrameRecord* r = local.front();
        g_timed.splice(g_timed.end(), local, local.begin());
        r->timerOwner = &g_timed;
        HFrame h = r->handle;
        auto cursor = r->timers.insert(r->timers.begin(), FrTimerNode{0, INFINITY, 0});
        // Timers set while the pass runs go after this mark: they fire in the same pass when
        // they are due at once, but the pass's time does not count for them, so that a handler
        // that sets its timer again is not called again and again within one long frame.
        auto mark = r->timers.insert(r->timers.end(), FrTimerNode{1, INFINITY, 0});
        bool added = false;
        for (;;) {
            auto node = std::next(cursor);
            if (node == r->timers.end()) break;
            r->timers.splice(std::next(node), r->timers, cursor);
            if (node == mark) {
                added = true;
                continue;
            }
            if (!added) node->elapsed += dt;
            if (node->elapsed < node->period) continue;
            FrTimerMsg msg{node->id, node->elapsed};
            r->timers.erase(node);
            FrMsgSend(r, FR_MSG_TIMER, &msg, nullptr);
            if (!FrIsValid(h)) break;
        }
        if (FrIsValid(h)) {
            r->timers.erase(mark);
            RemoveNode(r, cursor);
        }
    }
}
