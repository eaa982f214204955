// The skill capture dialog's rules: the offered skills (known ones dimmed and tagged), the
// note over the list, and whether the selected skill may be captured.
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"

u32 GmSkCaptureEntries(u32 count, const u32* skills, std::vector<GmCtlSkListEntryData>* out) {
    out->clear();
    u32 fresh = 0;
    for (u32 i = 0; skills && i < count; i++) {
        const u32 skill = skills[i];
        if (skill == 0 || skill > GM_SKILL_MAX) {
            LogPrintf(2, "GmSkCapture: offered skill %u is not in the skill table; left out", skill);
            continue;
        }
        const u32 known = ChCliIsSkillUnlocked(skill) ? 1 : 0;
        out->push_back({skill, known ? 3u : 0u});
        fresh += !known;
    }
    return out->empty() ? 867 : fresh == 0 ? 866 : 865;
}

u32 GmSkCaptureCanCapture(GmCtlSkListEntryData selected, u32* missingCampaign) {
    *missingCampaign = 0;
    if (!selected.skill || (selected.flags & 1)) return 0;
    const ConstSkillRec* s = ConstSkillGet(selected.skill);
    if (!(MsCliGetCampaignMask() >> (s->campaign % 32) & 1)) {
        *missingCampaign = 1;
        return 0;
    }
    return 1;
}
