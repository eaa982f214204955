// Overlap avoidance of the name plates, speech bubbles and party markers: once per update
// every participant is placed over its agent, the visible ones are ordered by their vertical
// centre, and each is pushed up above any lower one it overlaps.
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Gm/At/AtInt.h"

namespace {

const char kSrc[] = "AtAvoid.cpp";

struct Registry {
    bool set = false;
    u32 count = 0;
    std::vector<AtAvoid*> all;  // in insertion order
    std::vector<AtAvoid*> order;
};
Registry g_reg;

float Centre(const AtAvoid* a) { return a->box[1] + (a->box[3] - a->box[1]) / 2; }

bool Overlap(const AtAvoid* e, const AtAvoid* p) {
    const float left = e->box[0] > p->box[0] ? e->box[0] : p->box[0];
    const float right = e->box[2] < p->box[2] ? e->box[2] : p->box[2];
    const float low = e->box[1] > p->box[1] ? e->box[1] : p->box[1];
    const float high = e->box[3] < p->box[3] ? e->box[3] : p->box[3];
    return left < right && low < high;
}

}  // namespace

AtAvoid::AtAvoid(HFrame f) : AtBase(f) {
    g_reg.all.push_back(this);
    g_reg.count++;
}

AtAvoid::~AtAvoid() {
    if (g_reg.count == 0) EdAssertFail("count > 0", kSrc, ED_LINE(80));
    g_reg.count--;
    for (size_t i = 0; i < g_reg.order.size(); i++)
        if (g_reg.order[i] == this) g_reg.order.erase(g_reg.order.begin() + (long)i);
    for (size_t i = 0; i < g_reg.all.size(); i++)
        if (g_reg.all[i] == this) {
            g_reg.all.erase(g_reg.all.begin() + (long)i);
            break;
        }
}

void AtAvoidInit() {
    if (g_reg.set) return;
    if (g_reg.count != 0) EdAssertFail("count == 0", kSrc, ED_LINE(40));
    g_reg.all.reserve(64);
    g_reg.order.reserve(64);
    g_reg.set = true;
}

void AtAvoidExit() {
    // Each overlay's frame goes with it: the frame's destruction deletes the object.
    while (!g_reg.all.empty()) {
        AtAvoid* first = g_reg.all.front();
        const HFrame frame = first->frame;
        if (FrIsValid(frame) && !FrIsDestroying(frame)) FrDestroy(frame);
        if (!g_reg.all.empty() && g_reg.all.front() == first) delete first;
    }
}

u32 AtAvoidCount() { return g_reg.count; }

void AtAvoidUpdate() {
    std::vector<AtAvoid*>& order = g_reg.order;
    order.clear();
    // Repositioning may not create or destroy participants; walk a stable copy of the count.
    for (size_t i = 0; i < g_reg.all.size(); i++) {
        AtAvoid* a = g_reg.all[i];
        a->Reposition();
        if (a->flags & AT_HIDDEN) continue;
        // Before the first entry whose centre is strictly higher: equal centres keep their
        // insertion order.
        const float c = Centre(a);
        size_t at = order.size();
        for (size_t k = 0; k < order.size(); k++)
            if (Centre(order[k]) > c) {
                at = k;
                break;
            }
        order.insert(order.begin() + (long)at, a);
    }
    if (order.empty()) return;
    order[0]->ApplyPosition();
    for (size_t i = 1; i < order.size(); i++) {
        AtAvoid* e = order[i];
        // Each push leaves the entry on the upper edge of the one it overlapped; it is tested
        // again against every lower entry from its nearest neighbour down.
        for (size_t k = i; k-- > 0;) {
            AtAvoid* p = order[k];
            if (!Overlap(e, p)) continue;
            const float d = p->box[3] - e->box[1];
            e->box[1] += d;
            e->box[3] += d;
            e->pos[1] += d;
            k = i;
        }
        e->ApplyPosition();
    }
}
