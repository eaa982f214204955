// The character client's reset, player names, attributes and stats.
#include <map>
#include <utility>

#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Fr/Fr.h"

namespace {

const char kSrc[] = "ChCliApi";

// Keyed by agent and then attribute; a missing pair is not an error and reads as zeros.
std::map<std::pair<u32, u32>, ChCliAttribute> g_attributes;
std::map<u32, u32> g_points;
u32 g_stats[CHCLI_STATS];

}  // namespace

void ChCliReset() {
    g_attributes.clear();
    g_points.clear();
}

const wchar* ChCliPlayerGetName(u32) { return nullptr; }

u32 ChCliPlayerGetAgentId(u32) { return 0; }

const wchar* ChCliPlayerFindAccountName(u32) { return nullptr; }

u32 ChCliPlayerFindByName(const wchar*) { return 0; }

ChCliAttribute ChCliGetAttribute(u32 agent, u32 attribute) {
    if (attribute >= CHCLI_ATTRIBUTES) EdAssertFail("attribute <= 50", kSrc, ED_LINE(27));
    // Uses find instead of the index operator, so asking about an unknown agent adds no entry. The
    // answer then carries the attribute's id with all other fields 0.
    auto it = g_attributes.find({agent, attribute});
    if (it != g_attributes.end()) return it->second;
    return ChCliAttribute{attribute, 0, 0, 0, 0};
}

u32 ChCliGetAttributePoints(u32 agent) {
    auto it = g_points.find(agent);
    return it == g_points.end() ? 0 : it->second;
}

void ChCliSetAttribute(u32 agent, const ChCliAttribute* record) {
    if (record->attribute >= CHCLI_ATTRIBUTES) EdAssertFail("attribute <= 50", kSrc, ED_LINE(39));
    // The record is copied, replacing any earlier one, before either notice goes out, so a
    // receiver that asks back gets the new values.
    g_attributes[{agent, record->attribute}] = *record;
    // Here the agent number itself travels in the pointer argument, while the second notice passes
    // the address of a struct whose attribute pointer leads into the caller's record.
    FrPostNotice(CHCLI_NOTICE_ATTRIBUTES, (void*)(uintptr_t)agent, nullptr);
    struct {
        u32 agent;
        const u32* attribute;
    } changed{agent, &record->attribute};
    FrPostNotice(CHCLI_NOTICE_ATTRIBUTE, &changed, nullptr);
}

void ChCliSetAttributePoints(u32 agent, u32 points) {
    g_points[agent] = points;
    FrPostNotice(CHCLI_NOTICE_ATTRIBUTES, (void*)(uintptr_t)agent, nullptr);
}

u32 ChCliGetStat(u32 stat) {
    if (stat >= CHCLI_STATS) EdAssertFail("stat <= 14", kSrc, ED_LINE(55));
    return g_stats[stat];
}

void ChCliSetStat(u32 stat, u32 value) {
    if (stat >= CHCLI_STATS) EdAssertFail("stat <= 14", kSrc, ED_LINE(60));
    // Stored before posting because the notice names just the stat; receivers fetch the value with
    // ChCliGetStat.
    g_stats[stat] = value;
    FrPostNotice(CHCLI_NOTICE_STAT, (void*)(uintptr_t)stat, nullptr);
}
