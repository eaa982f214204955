// The names under which the windows reach the character client's model operations: each
// passes its arguments on unchanged.
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/CharData.h"

namespace {

const char kSrc[] = "ChCliForward";

// The skill bar reads need an agent unless the server relaxed that (client flags bit 1).
void NeedAgent(u32 agent, int line) {
    // Mask 2 is bit 1, so flags of 2 or 3 let agent 0 through while 1 does not. The line comes
    // from the caller, so that the assertion names the read that failed.
    if (!agent && !(ChCliGetCtx()->clientFlags & 2)) EdAssertFail("", kSrc, line);
}

}  // namespace

// The agent goes through as given in this group; nothing here compares it with the player's own.
void ChCliAttribLowerOwn(u32 agent, u32 attribute) { ChCliAttribLower(agent, attribute); }
void ChCliAttribRaiseOwn(u32 agent, u32 attribute) { ChCliAttribRaise(agent, attribute); }
void ChCliAttribSendSetOwn(u32 agent, u32 count, const u32* first, const u32* second) {
    ChCliAttribSendSet(agent, count, first, second);
}
// Gives 0 both for an agent without an attribute record and for a record whose extra value is 0,
// so callers can't tell the two apart.
u32 ChCliGetAttributeExtra(u32 agent) {
    const ChCliAttribRecord* r = ChCliAttribFind(agent);
    return r ? r->extra : 0;
}

const ChCliBuffSource* ChCliBuffNextSourceOf(u32 agent, u32* cursor) { return ChCliBuffNextSource(agent, cursor); }
const ChCliBuffTarget* ChCliBuffNextTargetOf(u32 agent, u32* cursor) { return ChCliBuffNextTarget(agent, cursor); }

const ChCliActiveHero* ChCliHeroEnumActive(u32* cursor) { return ChCliHeroNextActive(cursor); }
const ChCliHeroData* ChCliHeroEnumData(u32* cursor) { return ChCliHeroNextData(cursor); }
// Counts the heroes present as agents, a subset of the records that ChCliGetHeroMax counts.
u32 ChCliHeroGetActiveCount() { return (u32)ChCliGetCtx()->activeHeroes.size(); }
// The number of records now in the hero pool, not a fixed upper bound; it grows as hero data
// arrives.
u32 ChCliGetHeroMax() { return ChCliHeroGetDataCount(); }
const ChCliHeroData* ChCliHeroFindData(u32 hero) { return ChCliHeroLookupData(hero); }
const ChCliActiveHero* ChCliHeroFindByAgent(u32 agent) { return ChCliHeroFindActive(agent); }
u32 ChCliHeroIsDisabledById(u32 hero) { return ChCliHeroIsDisabled(hero); }

// Reduces the pet copy to its agent. A result of 0 ends the walk, with the cursor left unmoved.
u32 ChCliPetEnum(u32* cursor) {
    ChCliPet pet;
    return ChCliPetNext(cursor, &pet) ? pet.agent : 0;
}
u32 ChCliPetGetInfo(u32 agent, ChCliPet* out) { return ChCliPetFindInfo(agent, out); }

u32 ChCliAgentGetProfessionBits(u32 agent) {
    // Searches the professions from the front and takes the first match; an agent without an entry
    // gives 0, the same as one without secondary bits.
    for (const ChCliProfession& p : ChCliGetCtx()->professions)
        if (p.agent == agent) return p.secondaryBits;
    return 0;
}
i32 ChCliMoraleGetOf(u32 agent) { return ChCliMoraleGet(agent); }

u32 ChCliScoreEnumSeries(u32* cursor) { return ChCliScoreNextSeries(cursor); }
void ChCliScoreGetColumnOf(u32 series, u32 column, std::vector<u32>* out) { ChCliScoreGetColumn(series, column, out); }

u32 ChCliSkillUseSlotOn(u32 agent, u32 slot, u32 target) { return ChCliSkillUseSlot(agent, slot, target); }
u32 ChCliSkillCancelSlotOf(u32 agent, u32 slot) { return ChCliSkillCancelSlot(agent, slot); }
u32 ChCliSkillPlace(u32 agent, u32 slot, u32 skill, u32 copy) { return ChCliSkillPlaceSlot(agent, slot, skill, copy); }
u32 ChCliSkillPlaceWholeBar(u32 agent, u32 count, const u32* skills) { return ChCliSkillPlaceBar(agent, count, skills); }
u32 ChCliSkillSwap(u32 agent, u32 slotA, u32 slotB) { return ChCliSkillSwapSlots(agent, slotA, slotB); }
u32 ChCliSkillEnumUnlocked(u32* cursor, u32* skill, u32* count) { return ChCliSkillNextUnlocked(cursor, skill, count); }
// Answers the unlock count itself, so callers must test for non-zero rather than compare with 1.
u32 ChCliIsSkillUnlocked(u32 skill) { return ChCliSkillGetUnlockCount(skill); }

// As in the five reads below, the agent is tested before the skill model is asked, so a missing
// agent stops here under this function's own line.
void ChCliGetSkillbarSlot(u32 agent, u32 slot, u32* skill, u32* copy) {
    NeedAgent(agent, ED_LINE(60));
    ChCliSkillGetSlot(agent, slot, skill, copy);
}
// Reads the shown charge, as the callee's name tells; the plain slot contents come from
// ChCliGetSkillbarSlot.
u32 ChCliSkillGetSlotCharge(u32 agent, u32 slot) {
    NeedAgent(agent, ED_LINE(65));
    return ChCliSkillGetShownCharge(agent, slot);
}
u32 ChCliSkillIsSlotDisabledOf(u32 agent, u32 slot) {
    NeedAgent(agent, ED_LINE(70));
    return ChCliSkillIsSlotDisabled(agent, slot);
}
u32 ChCliSkillIsSlotPendingOf(u32 agent, u32 slot) {
    NeedAgent(agent, ED_LINE(75));
    return ChCliSkillIsSlotPending(agent, slot);
}
u32 ChCliSkillIsCastingSlotOf(u32 agent, u32 slot) {
    NeedAgent(agent, ED_LINE(80));
    return ChCliSkillIsCastingSlot(agent, slot);
}
u32 ChCliSkillGetRechargeLeftOf(u32 agent, u32 slot) {
    NeedAgent(agent, ED_LINE(85));
    return ChCliSkillGetRechargeLeft(agent, slot);
}

// Packing and unpacking take the same field number; a word packed under one field has to be
// unpacked under that same field.
u32 ChCliPackCharField(u32 field, u32 value) { return CharDataPackField(field, value); }
u32 ChCliUnpackCharField(u32 field, u32 word) { return CharDataUnpackField(field, word); }
// Both ends of the level's range come back through the pointers; there is no return value to test.
void ChCliLevelFromExperience(u32 xp, u32* start, u32* end) { CharDataLevelRange(xp, start, end); }
u32 ChCliGetLevelTableValue(u32 index) { return CharDataLevelValue(index); }
