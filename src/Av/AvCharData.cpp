// What the server last reported about each character, kept by agent id whether or not the
// character has an avatar, and the bar arithmetic shared with the avatars' presented copies.
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Fr/Fr.h"

#include <memory>

namespace {

// Agent ids index the records; the table grows no further than the agent model's ids reach.
const u32 kAgentLimit = 0x10000;

// The records are owned here: those still kept when the process ends go with it.
std::vector<std::unique_ptr<IAgentView::CCharData>> g_records;

// clamp(x): at most 1.0, at least min(old, 0): a negative value may stay negative, a
// non-negative one stops at 0.
float Clamp(float x, float old) {
    // The floor comes from the old value, so a change never pushes a negative bar further down.
    // From -0.2, a result of -0.5 is held at -0.2; from 0.3 it is held at 0.
    float low = old < 0 ? old : 0;
    if (x > 1.0f) return 1.0f;
    return x < low ? low : x;
}

// Rescales one fraction and its rate to a new maximum: the absolute value moves with the
// maximum (up to the new maximum, never below 0).
void Rescale(float* fraction, float* rate, u32 oldMax, u32 newMax) {
    // Half of 100 going to 150 becomes 50 + 50 = 100 points, a fraction of 0.667; going to 40
    // gives 50 - 60 = -10, held at 0. The rate keeps its points per second: 0.1 of 100 becomes
    // 0.067 of 150. newMax must not be 0, since both results divide by it.
    float value = *fraction * (float)oldMax + ((float)newMax - (float)oldMax);
    if (value > (float)newMax) value = (float)newMax;
    if (value < 0) value = 0;
    *fraction = value / (float)newMax;
    *rate *= (float)oldMax / (float)newMax;
}

void Post(u32 code, u32* words) { FrPostNotice(code, words, nullptr); }

// The maximum, the cap and the cap's rate stay, so the bar still has its scale after the death.
void ClearBarsForDeath(IAgentView::CCharData* d) {
    for (AvCharBar& b : d->bars) {
        b.current = 0;
        b.currentRate = 0;
    }
}

}  // namespace

void AvCharBarReset(AvCharBar* bar) { *bar = AvCharBar(); }

// Rates are fractions per second. The current value is not held to the cap here;
// AvCharBarApplyDelta and AvCharBarShown take the lower of the two when they read it.
void AvCharBarAdvance(AvCharBar* bar, float seconds) {
    if (bar->currentRate != 0) bar->current = Clamp(bar->current + bar->currentRate * seconds, bar->current);
    if (bar->capRate != 0) bar->cap = Clamp(bar->cap + bar->capRate * seconds, bar->cap);
}

// Starts from the value as limited by the cap and returns the change that really took place. With
// current 0.9, cap 0.6 and delta -0.2 the bar goes to 0.4 and -0.2 comes back; from 0.8 under a
// full cap, +0.5 stops at 1.0 and returns 0.2.
float AvCharBarApplyDelta(AvCharBar* bar, float delta) {
    float base = bar->current < bar->cap ? bar->current : bar->cap;
    bar->current = Clamp(base + delta, base);
    return bar->current - base;
}

void AvCharBarSetMax(AvCharBar* bar, u32 max) {
    if (!max) {
        AvCharBarReset(bar);
        return;
    }
    // A bar without a maximum has no scale to convert from: its fractions are kept as they are and
    // only take on the new maximum. Rescaling needs the old maximum, so bar->max is written last.
    if (bar->max) {
        Rescale(&bar->current, &bar->currentRate, bar->max, max);
        Rescale(&bar->cap, &bar->capRate, bar->max, max);
    }
    bar->max = max;
}

float AvCharBarShown(const AvCharBar* bar) {
    float f = bar->current < bar->cap ? bar->current : bar->cap;
    if (f < 0) return 0;
    return f > 1.0f ? 1.0f : f;
}

// Null both past the end of the table and for a gap inside it, so callers have to check.
IAgentView::CCharData* AvCharDataFind(u32 agent) { return agent < g_records.size() ? g_records[agent].get() : nullptr; }

IAgentView::CCharData* AvCharDataGetOrCreate(u32 agent) {
    if (agent >= kAgentLimit) return nullptr;
    // Growing the table moves only the owning pointers. The records keep their addresses, and a
    // pointer handed out earlier stays good until AvCharDataShutdown.
    if (agent >= g_records.size()) g_records.resize(agent + 1);
    if (!g_records[agent]) g_records[agent] = std::make_unique<IAgentView::CCharData>();
    return g_records[agent].get();
}

void AvCharDataAdvanceAll(float seconds) {
    for (const std::unique_ptr<IAgentView::CCharData>& d : g_records)
        if (d)
            for (AvCharBar& b : d->bars) AvCharBarAdvance(&b, seconds);
}

void AvCharDataShutdown() {
    g_records.clear();
    g_records.shrink_to_fit();
}

u8 AvCharDataGetLevel(u32 agent) {
    IAgentView::CCharData* d = AvCharDataFind(agent);
    return d ? d->level : 255;
}

u8 AvCharDataGetProfession(u32 agent, u32 which) {
    IAgentView::CCharData* d = AvCharDataFind(agent);
    if (!d) return 0;
    return which ? d->secondary : d->primary;
}

u32 AvCharDataGetStatus(u32 agent) {
    IAgentView::CCharData* d = AvCharDataFind(agent);
    return d ? d->status : 0;
}

u32 AvCharDataHasLevel(u32 agent) {
    IAgentView::CCharData* d = AvCharDataFind(agent);
    // Level 255 stands for "not reported", the same value AvCharDataGetLevel returns for an agent
    // without a record.
    return d && d->level != 255 ? 1 : 0;
}

void AvCharBarInfoOf(const AvCharBar* b, u32 status, AvCharBarInfo* out) {
    out->max = b->max;
    out->status = status;
    // A dead character reads as an empty, still bar under a full cap, whatever the stored bar
    // holds.
    if (status & AV_CHAR_STATUS_DEAD) {
        out->fraction = 0;
        out->currentRate = 0;
        out->cap = 1.0f;
        return;
    }
    out->fraction = AvCharBarShown(b);
    out->currentRate = b->currentRate;
    out->cap = b->cap < 0 ? 0 : b->cap;
}

void AvCharDataGetBar(u32 agent, u32 bar, AvCharBarInfo* out) {
    IAgentView::CCharData* d = AvCharDataFind(agent);
    // There are two bars, 0 and 1. An unknown agent or another index still gets a filled answer,
    // with 1.0 in its first member and zeros after it.
    if (!d || bar > 1) {
        *out = AvCharBarInfo{1.0f, 0, 0, 0, 0};
        return;
    }
    AvCharBarInfoOf(&d->bars[bar], d->status, out);
}

void AvCharDataSetGuild(u32 agent, u32 guild) {
    if (IAgentView::CCharData* d = AvCharDataGetOrCreate(agent)) d->guild = (u16)guild;
}

void AvCharDataSetProfessions(u32 agent, u32 primary, u32 secondary) {
    IAgentView::CCharData* d = AvCharDataGetOrCreate(agent);
    if (!d) return;
    d->primary = (u8)primary;
    d->secondary = (u8)secondary;
    // The notice carries the values as narrowed to a byte, so a listener gets what the record
    // holds.
    u32 w[3] = {agent, (u8)primary, (u8)secondary};
    Post(0x1000001D, w);
}

void AvCharDataSetLevel(u32 agent, u32 level) {
    IAgentView::CCharData* d = AvCharDataGetOrCreate(agent);
    if (!d) return;
    d->level = (u8)level;
    u32 w[2] = {agent, (u8)level};
    Post(0x10000014, w);
}

void AvCharDataSetTeamColour(u32 agent, u32 colour) {
    IAgentView::CCharData* d = AvCharDataGetOrCreate(agent);
    if (!d) return;
    d->teamColour = (u8)colour;
    AvSelectRefresh(agent);
}

void AvCharDataSetPose(u32 agent, u32 pose) {
    if (IAgentView::CCharData* d = AvCharDataGetOrCreate(agent)) d->pose = (u8)pose;
}

// Takes the status as a fresh statement: the notice goes out on each call and its mask names all
// reported bits as changed, even when the bits are the same as before.
void AvCharDataSetStatus(u32 agent, u32 bits) {
    IAgentView::CCharData* d = AvCharDataGetOrCreate(agent);
    if (!d) return;
    d->status = bits;
    if (bits & AV_CHAR_STATUS_DEAD) ClearBarsForDeath(d);
    u32 w[3] = {agent, bits & AV_CHAR_STATUS_REPORTED, AV_CHAR_STATUS_REPORTED};
    Post(0x10000009, w);
}

void AvCharDataUpdateStatus(u32 agent, u32 bits) {
    IAgentView::CCharData* d = AvCharDataGetOrCreate(agent);
    if (!d) return;
    u32 old = d->status;
    // Only the step from alive to dead empties the bars; a repeated dead status leaves them alone.
    if ((bits & AV_CHAR_STATUS_DEAD) && !(old & AV_CHAR_STATUS_DEAD)) ClearBarsForDeath(d);
    d->status = bits;
    // The exclusive or keeps the bits that differ: old 0110 and new 0011 give 0101. A change
    // outside AV_CHAR_STATUS_REPORTED is stored but not announced.
    u32 changed = (bits ^ old) & AV_CHAR_STATUS_REPORTED;
    if (!changed) return;
    u32 w[3] = {agent, bits & AV_CHAR_STATUS_REPORTED, changed};
    Post(0x10000009, w);
}

void AvCharDataReset(u32 agent) {
    IAgentView::CCharData* d = AvCharDataFind(agent);
    if (!d) return;
    // The pose outlives the reset, so it is saved before the record is overwritten with defaults.
    // No record is created and no notice is posted.
    u8 pose = d->pose;
    *d = IAgentView::CCharData();
    d->pose = pose;
}
