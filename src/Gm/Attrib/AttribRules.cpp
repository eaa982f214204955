// The attributes window's rules: the experience bar, the rank colours, when the row buttons
// show and work, the titles' progress and order, the factions' table and which rows show, and
// the window's registration.
#include <set>

#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Gm/Attrib/AttribInt.h"
#include "Gm/Gm.h"
#include "MsCli/MsCli.h"

namespace {

// Turns the character client's raw numbers into what the rows show: bar fractions, colours, button
// states and the order of titles. The helpers remember nothing but which titles were already
// logged and read the rest afresh at each call, so a caller must ask again after a notice. A
// faction kind indexes this table and also picks the case in AttribFactionMax, so the two must
// keep the same order.
const AttribFactionKind kFactions[ATTRIB_FACTIONS] = {
    {27709, 191406, 1, 2, 0x10000067, 695},
    {27710, 191408, 3, 4, 0x10000068, 696},
    {27711, 191412, 11, 12, 0x10000069, 27708},
    {95122, 369945, 5, 6, 0x1000006A, 95124},
};

// Sort group, lowest first: 2 for a rank entry of value 0 whatever its flags, otherwise flag bit 0
// decides between 0 and 1.
u32 Group(const u32* w) {
    if (AttribRankEntryValue(w[TITLE_RANK]) == 0) return 2;
    return w[TITLE_FLAGS] & 1;
}

}  // namespace

void AttribInstall(bool on) { GmWindowSetProc(8, on ? AttribFrameProc : nullptr); }

// With xp 1500 in a level running from 1000 to 3000 the bar gets 500 of 2000. A next of 0xFFFFFFFF
// is a sentinel, not a distance, so it yields a full bar of 1 of 1.
void AttribXpBar(u32 xp, u32 start, u32 next, u32* value, u32* maximum) {
    if (next == 0xFFFFFFFF) {
        *value = *maximum = 1;
        return;
    }
    *maximum = next - start;
    *value = xp - start;
}

u32 AttribRankColour(i32 effective, u32 base) {
    // Widening to i64 keeps negative ranks below base; compared as u32, -1 would become 4294967295
    // and take the colour for ranks above base.
    if (effective < (i64)base) return 0xFFE65046;
    if (effective > (i64)base) return 0xFF4BB3F6;
    return 0xFFF0F0F0;
}

u32 AttribRankShown(i32 effective) { return effective < 0 ? 0 : (u32)effective; }

bool AttribDecShown(const ChCliAttribute& a) { return a.rank != 0; }
bool AttribIncShown(const ChCliAttribute& a) { return a.raiseCost != ATTRIB_CANNOT_RAISE; }

bool AttribDecEnabled(u32 instanceType, bool altEntry) { return instanceType == 0 || altEntry; }

bool AttribIncEnabled(u32 points, u32 cost, u32 mapFlags, u32 instanceType) {
    return points >= cost && !((mapFlags & 0x40000) && instanceType != 0);
}

void AttribTitleProgress(const u32* w, u32* value, u32* maximum) {
    if (w[TITLE_FLAGS] & 1) {
        *maximum = 1000;
        *value = w[TITLE_POINTS] > 1000 ? 1000 : w[TITLE_POINTS];
    } else if (w[TITLE_NEXT_POINTS] == ATTRIB_TITLE_TOP) {
        *value = *maximum = 1;
    } else {
        *maximum = w[TITLE_NEXT_POINTS] - w[TITLE_RANK_START];
        *value = w[TITLE_POINTS] - w[TITLE_RANK_START];
    }
}

u32 AttribRankEntryValue(u32 entry) {
    u32 value = 0, flags = 0;
    return ChCliGetTitleTrack(entry, &value, &flags) ? value : 0;
}

const u32* AttribTitle(u32 title) {
    const u32* w = ChCliGetTitle(title);
    if (!w) {
        static std::set<u32> s_logged;
        if (s_logged.insert(title).second) LogPrintf(2, "Attributes: title %u has no record", title);
    }
    return w;
}

// True when a belongs below b. A title without a record sinks below one that has it, and each
// later test runs only when the earlier ones tie.
bool AttribTitleAfter(u32 a, u32 b) {
    const u32* wa = ChCliGetTitle(a);
    const u32* wb = ChCliGetTitle(b);
    if (!wa || !wb) return !wa && wb;
    const bool topA = wa[TITLE_NEXT_POINTS] == ATTRIB_TITLE_TOP, topB = wb[TITLE_NEXT_POINTS] == ATTRIB_TITLE_TOP;
    if (topA != topB) return topB;
    const u32 ga = Group(wa), gb = Group(wb);
    if (ga != gb) return ga > gb;
    const u32 ra = AttribRankEntryValue(wa[TITLE_RANK]), rb = AttribRankEntryValue(wb[TITLE_RANK]);
    if (ra != rb) return ra < rb;
    u32 va, ma, vb, mb;
    AttribTitleProgress(wa, &va, &ma);
    AttribTitleProgress(wb, &vb, &mb);
    // va / ma against vb / mb without division; an empty maximum counts as no progress.
    const u64 left = ma ? (u64)va * (mb ? mb : 1) : 0, right = mb ? (u64)vb * (ma ? ma : 1) : 0;
    if (left != right) return left < right;
    return true;  // equal fractions put b first
}

const AttribFactionKind* AttribFaction(u32 kind) { return kind < ATTRIB_FACTIONS ? &kFactions[kind] : nullptr; }

u32 AttribFactionMax(u32 kind) {
    switch (kind) {
    case 0: return ChCliGetStatValue67();
    case 1: return ChCliGetStatValue68();
    case 2: return ChCliGetStatValue69();
    case 3: return ChCliGetStatValue6A();
    default: return 0;
    }
}

bool AttribFactionsAllShown() {
    const u32 map = MsCliGetMapId();
    // The range test must come first, as it guards the lookup by map id.
    if (map < CONST_MAP_COUNT && ConstMissionGet(map)->values[1] == 2) return true;
    return ChCliGetStat(2) || ChCliGetStat(4) || ChCliGetStat(6);
}
