// What the deck builder lists for a character: the player's pool (with its copies) or the
// sealed pool of a seed, a hero's unlocked skills, the bar's skills on maps of the fifth
// group, and linked skills in their place where the map asks; the secondary professions it
// offers; and each character's last selected skill.
#include "AcctCli/AcctCli.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstSealedDeck.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"

namespace {

enum : u32 {
    NO_TITLE = 48,
    SEALED_ALL_LIMIT = 1000,
    REMEMBERED = 8,
};

u32 g_remembered[REMEMBERED];
GmDeckSealedSource g_sealed = SealedDeckBuild;

// The skill's linked variant where the map asks for it.
u32 Linked(u32 skill, u32 linkMaps) {
    if (!linkMaps) return skill;
    const ConstSkillRec* s = ConstSkillGet(skill);
    return (s->linkedSkill != CONST_SKILL_NONE && s->linkedSkill <= GM_SKILL_MAX && !(s->flags & 0x400000))
               ? s->linkedSkill
               : skill;
}

// Skills from the server above the table are left out.
bool Known(u32 skill) {
    if (skill <= GM_SKILL_MAX) return true;
    LogPrintf(2, "GmDeckBuilder: skill %u is not in the skill table; left out", skill);
    return false;
}

// The remembered word of an agent: 0 the player, 1 + i the i-th active hero (up to 6).
i32 RememberedIndex(u32 agent) {
    const u32 slot = GmCtlSkListContextSlot(agent);
    return slot < REMEMBERED ? (i32)slot : -1;
}

}  // namespace

void GmDeckBuilderSetSealedSource(GmDeckSealedSource source) { g_sealed = source ? source : SealedDeckBuild; }

u32 GmDeckBuilderLinkMaps() { return (MsCliGetMapFlags() & 0x40000) || MsCliGetMapType() == 4 ? 1 : 0; }

// A skill a notice names (the server's number): 0 when the table has no such skill.
u32 GmDeckBuilderLinked(u32 skill) { return Known(skill) ? Linked(skill, GmDeckBuilderLinkMaps()) : 0; }

void GmDeckBuilderPool(u32 agent, const GmDeckSealed* sealed, std::vector<u32>* out) {
    out->clear();
    if (!agent) return;
    if (MsCliIsMapGroup5()) {
        for (u32 slot = 8; slot-- > 0;) {
            u32 skill = 0, copy = 0;
            ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
            if (skill && Known(skill)) out->push_back(skill);
        }
        return;
    }
    const u32 links = GmDeckBuilderLinkMaps();
    const u32 primary = ChCliAgentGetPrimaryProfession(agent);
    const u32 secondary = ChCliAgentGetSecondaryProfession(agent);
    if (agent == ChCliGetPlayerAgentId()) {
        if (sealed && sealed->seed) {
            Array<u32> pool;
            g_sealed(&pool, sealed->seed, sealed->count, SEALED_ALL_PROFESSIONS, 0);
            const bool all = sealed->allProfessions && pool.count <= SEALED_ALL_LIMIT;
            for (u32 i = 0; i < pool.count; i++) {
                const u32 skill = pool.data[i];
                if (!skill || skill == CONST_SKILL_NONE || !Known(skill)) continue;
                const ConstSkillRec* s = ConstSkillGet(skill);
                if (all || s->profession == 0 || s->profession == primary ||
                    (s->profession == secondary && !(s->flags & 0x4)))
                    out->push_back(Linked(skill, links));
            }
            pool.FreeStorage();
            return;
        }
        u32 cursor = 0, skill = 0, count = 0;
        while (ChCliSkillEnumUnlocked(&cursor, &skill, &count))
            if (Known(skill))
                for (u32 n = 0; n < count; n++) out->push_back(Linked(skill, links));
        return;
    }
    if (!ChCliHeroFindByAgent(agent)) return;
    const Array<u32>* bits = AcctCliGetSkillUnlockBits();
    for (u32 w = 0; bits && w < bits->count; w++)
        for (u32 b = 0; b < 32; b++) {
            if (!(bits->data[w] >> b & 1)) continue;
            const u32 skill = w * 32 + b;
            if (skill == 0 || !Known(skill)) continue;
            const ConstSkillRec* s = ConstSkillGet(skill);
            if (s->profession != 0 && s->profession != primary && s->profession != secondary) continue;
            if (s->title != NO_TITLE || (s->flags & (0x2000000 | 0x80000))) continue;
            out->push_back(Linked(skill, links));
        }
}

u32 GmDeckBuilderProfessions(u32 agent, u32 out[11]) {
    if (!agent) return 0;
    const u32 p = ChCliAgentGetPrimaryProfession(agent), s = ChCliAgentGetSecondaryProfession(agent);
    const u32 mask = ChCliHeroFindByAgent(agent) ? 0x7FF : ChCliAgentGetProfessionBits(agent);
    u32 n = 0;
    for (u32 i = 0; i <= 10; i++)
        if (i == s || (i != 0 && i != p && (mask >> i & 1))) out[n++] = i;
    // Equal professions from the server show their one item (the primary's name).
    return n;
}

void GmDeckBuilderRemember(u32 agent, u32 skill) {
    if (i32 i = RememberedIndex(agent); i >= 0) g_remembered[i] = skill;
}

u32 GmDeckBuilderRemembered(u32 agent) {
    const i32 i = RememberedIndex(agent);
    return i >= 0 ? g_remembered[i] : 0;
}

void GmDeckBuilderForget() {
    for (u32& w : g_remembered) w = 0;
}
