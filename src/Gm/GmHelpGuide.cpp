// The help guide's list of the maps entered lately, newest first: the guide offers their
// entries first. A change of the list is announced to the guide's window.
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"

namespace {

enum : u32 {
    RECENT_MISSIONS = 5,
    NOTICE_RECENT_MISSIONS = 0x10000193,
};

struct Recent {
    u32 mapId, instanceType;
};
Recent g_missions[RECENT_MISSIONS];
u32 g_count;

}  // namespace

void HelpGuideRecentMission(u32 mapId, u32 instanceType) {
    // The map comes from the server: one the tables do not know is left out.
    if (mapId >= CONST_MAP_COUNT) {
        LogPrintf(2, "GmHelpGuide: map %u entered is not in the map table", mapId);
        return;
    }
    u32 at = 0;
    while (at < g_count && (g_missions[at].mapId != mapId || g_missions[at].instanceType != instanceType)) at++;
    if (at == 0 && g_count) return;  // already the newest
    if (at == g_count) {
        if (g_count < RECENT_MISSIONS) g_count++;
        at = g_count - 1;  // a full list gives up its oldest
    }
    for (; at > 0; at--) g_missions[at] = g_missions[at - 1];
    g_missions[0] = {mapId, instanceType};
    FrPostNotice(NOTICE_RECENT_MISSIONS, nullptr, nullptr);
}

u32 HelpGuideRecentMissionGet(u32 index, u32* mapId, u32* instanceType) {
    if (index >= g_count) return 0;
    *mapId = g_missions[index].mapId;
    *instanceType = g_missions[index].instanceType;
    return 1;
}

void HelpGuideRecentClear() { g_count = 0; }
