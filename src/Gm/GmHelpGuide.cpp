// The help guide's two recent lists, newest first: the maps entered lately (with their
// instance type) and the skills seen in use lately. The game view and the monitors feed them;
// the guide's window lists their entries and hears of every change by a notice.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"

namespace {

const char kSrc[] = "GmHelpGuide";

enum : u32 {
    RECENT_MISSIONS = 5,
    RECENT_SKILLS = 18,
    MAP_LAST = 876,
    SKILL_LAST = 3421,
    NOTICE_RECENT_MISSIONS = 0x10000193,
    NOTICE_RECENT_SKILLS = 0x10000194,
};

struct Mission {
    u32 mapId, instanceType;
    bool operator==(const Mission& o) const { return mapId == o.mapId && instanceType == o.instanceType; }
};

// A list of at most N entries, newest first.
template <class T, u32 N>
struct Recent {
    T items[N];
    u32 count;

    // Makes the entry the newest: 1 when the list changed.
    u32 Touch(const T& item) {
        u32 at = 0;
        while (at < count && !(items[at] == item)) at++;
        if (at == 0 && count) return 0;
        if (at == count) {
            if (count < N) count++;
            at = count - 1;  // a full list gives up its oldest
        }
        for (; at > 0; at--) items[at] = items[at - 1];
        items[0] = item;
        return 1;
    }
};

struct Lists {
    Recent<Mission, RECENT_MISSIONS> missions;
    Recent<u32, RECENT_SKILLS> skills;
};
Lists* g_lists;

Lists* Get(int line) {
    if (!g_lists) EdAssertFail("s_recentLists", kSrc, line);
    return g_lists;
}

}  // namespace

void HelpGuideRecentInit() {
    if (g_lists) EdAssertFail("!s_recentLists", kSrc, ED_LINE(60));
    g_lists = new (MemAlloc(sizeof(Lists), 0, kSrc, ED_LINE(61))) Lists{};
}

void HelpGuideRecentClear() {
    Lists* l = Get(ED_LINE(66));
    l->missions.count = 0;
    l->skills.count = 0;
}

void HelpGuideRecentFree() {
    HelpGuideRecentClear();
    MemFree(g_lists);
    g_lists = nullptr;
}

u32 HelpGuideRecentExists() { return g_lists ? 1 : 0; }

void HelpGuideRecentMission(u32 mapId, u32 instanceType) {
    Lists* l = Get(ED_LINE(80));
    // The map and the instance come from the server: a pair the tables do not know stays out.
    if (mapId > MAP_LAST || instanceType > 1) {
        LogPrintf(2, "GmHelpGuide: map %u (instance type %u) is not listed", mapId, instanceType);
        return;
    }
    if (l->missions.Touch(Mission{mapId, instanceType})) FrPostNotice(NOTICE_RECENT_MISSIONS, nullptr, nullptr);
}

void HelpGuideRecentSkill(u32 skillId) {
    Lists* l = Get(ED_LINE(90));
    if (skillId > SKILL_LAST) {
        LogPrintf(2, "GmHelpGuide: skill %u is not listed", skillId);
        return;
    }
    if (l->skills.Touch(skillId)) FrPostNotice(NOTICE_RECENT_SKILLS, nullptr, nullptr);
}

u32 HelpGuideRecentMissionGet(u32 index, u32* mapId, u32* instanceType) {
    const Lists* l = Get(ED_LINE(99));
    if (index >= l->missions.count) return 0;
    *mapId = l->missions.items[index].mapId;
    *instanceType = l->missions.items[index].instanceType;
    return 1;
}

u32 HelpGuideRecentSkillGet(u32 index, u32* skillId) {
    const Lists* l = Get(ED_LINE(107));
    if (index >= l->skills.count) return 0;
    *skillId = l->skills.items[index];
    return 1;
}
