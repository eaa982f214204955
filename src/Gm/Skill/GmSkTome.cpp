// The skill tome's choice: the skills a tome can teach (its profession, elite exactly when
// the tome is, of a campaign the account has), those already known dimmed and tagged.
#include "AcctCli/AcctCli.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"

void GmSkTomeSkills(u32 profession, u32 tomeFlag, std::vector<GmCtlSkListEntryData>* out) {
    out->clear();
    const Array<u32>* bits = AcctCliGetSkillUnlockBits();
    const u32 campaigns = MsCliGetCampaignMask();
    for (u32 w = 0; bits && w < bits->count; w++)
        for (u32 b = 0; b < 32; b++) {
            const u32 skill = w * 32 + b;
            if (!(bits->data[w] >> b & 1) || skill == 0) continue;
            if (skill > GM_SKILL_MAX) {
                LogPrintf(2, "GmSkTome: unlocked skill %u is not in the skill table; left out", skill);
                continue;
            }
            const ConstSkillRec* s = ConstSkillGet(skill);
            if (s->profession != profession || ((s->flags & 0x4) != 0) != (tomeFlag != 0)) continue;
            if (!(campaigns >> (s->campaign % 32) & 1)) continue;
            out->push_back({skill, ChCliIsSkillUnlocked(skill) ? 3u : 0u});
        }
}

u32 GmSkTomeCanLearn(GmCtlSkListEntryData selected) { return selected.skill && !(selected.flags & 2) ? 1 : 0; }
