// Skill bars (the player's and its heroes'): each slot's skill, charge and recharge, the
// disabled slots, the slot being cast and the uses the server has not confirmed; and the
// player's known and unlocked skills with the counts of skills unlocked more than once.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCliInt.h"
#include "Const/Const.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"

namespace {

// Keeps one bar per agent in a vector sorted by agent id, and changes it from server messages and
// from the player's own requests. A change typically looks up the bar, does nothing if the agent
// has none, edits the slots and posts a notice. Messages about a skill name it by skill and copy
// number rather than by slot, so the slot is searched for. Each slot has a collected charge and a
// shown one, and the shown one may lag until queued avatar actions are done. Unlocked skills are a
// bit set plus a sorted list of counts, where a set bit without an entry means a count of 1.
const char kSrc[] = "ChCliSkill";

// One past the last slot index, 7. It marks a bar with nothing being cast and must be ruled out
// before casting is used to index the slots.
enum : u32 { NO_SLOT = 8 };

// Each word is converted to u32 by value, so a float has to go through Bits first; passed
// directly, 1.5 would arrive as 1.
template <class... W>
void Post(u32 code, W... words) {
    u32 n[] = {(u32)words...};
    FrPostNotice(code, n, nullptr);
}

u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// Gives the first bar whose agent is not below the one asked for. That is also the place where a
// new bar must be inserted to keep the order the binary search relies on.
std::vector<ChCliSkillBar>::iterator Lower(ChCliContext* c, u32 agent) {
    return std::lower_bound(c->skillBars.begin(), c->skillBars.end(), agent,
                            [](const ChCliSkillBar& b, u32 a) { return b.agent < a; });
}

// The pointer goes straight into the vector, so it must not be kept across an insertion or removal
// of a bar.
ChCliSkillBar* Bar(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, agent);
    return it != c->skillBars.end() && it->agent == agent ? &*it : nullptr;
}

// Used where the slot comes from a caller in the program. Functions fed by server messages drop
// the message instead of asserting.
void CheckSlot(u32 slot) {
    if (slot > 7) EdAssertFail("", kSrc, ED_LINE(50));
}

// Skill 0 marks an empty slot, so asking for skill 0 finds nothing, even on a bar with empty
// slots.
ChCliSkillSlot* SlotOf(ChCliSkillBar* b, u32 skill, u32 copy) {
    for (ChCliSkillSlot& s : b->slots)
        if (s.skill && s.skill == skill && s.copy == copy) return &s;
    return nullptr;
}

// A recharge end never reads as ready (0) or disabled (0xFFFFFFFF).
u32 EndAt(u32 ms) {
    u32 end = TimeGetMs() + ms;
    // The sum may wrap round the 32-bit clock and land on one of the two marker values. Moving it
    // to 1 shifts the end by 2 ms at most.
    if (end == 0 || end == 0xFFFFFFFF) end = 1;
    return end;
}

// Posts only if a nonzero charge was on show, so a slot that already showed none causes no notice.
void ZeroCharge(ChCliSkillSlot* s, u32 noticeAgent) {
    bool shown = s->shownCharge != 0;
    s->charge = s->shownCharge = 0;
    if (shown) Post(0x10000059, noticeAgent);
}

void ShowCharges(ChCliSkillBar* b) {
    for (ChCliSkillSlot& s : b->slots) s.shownCharge = s.charge;
    Post(0x10000059, b->agent);
}

// The shown charges of the first waiting agent catch up with the collected ones. A reset
// empties the queue while its calls still wait in the avatar layer: those find it empty.
void RefreshWaitingCharges() {
    ChCliContext* c = ChCliGetCtx();
    if (c->chargeRefresh.empty()) return;
    u32 agent = c->chargeRefresh.front();
    // Each delayed call takes exactly one entry, even if the agent's bar has gone since, which
    // keeps calls and entries in step.
    c->chargeRefresh.erase(c->chargeRefresh.begin());
    if (ChCliSkillBar* b = Bar(agent)) ShowCharges(b);
}

// Bits past the stored words read as clear. Bit 37 is bit 5 of word 1.
bool TestBit(const std::vector<u32>& set, u32 bit) { return bit / 32 < set.size() && (set[bit / 32] >> (bit % 32) & 1); }

void SetBit(std::vector<u32>* set, u32 bit) {
    if (bit / 32 >= set->size()) set->resize(bit / 32 + 1, 0);
    (*set)[bit / 32] |= 1u << (bit % 32);
}

// Drops zero words from the end after clearing, the same trimmed form in which whole sets are
// stored, so scans stop at the last word in use.
void ClearBit(std::vector<u32>* set, u32 bit) {
    if (bit / 32 >= set->size()) return;
    (*set)[bit / 32] &= ~(1u << (bit % 32));
    while (!set->empty() && !set->back()) set->pop_back();
}

// May return the end or an entry with a larger key, so callers compare the key before using the
// entry. If it differs, the result is the insertion point that keeps the list sorted. Serves both
// the unlock counts and the pending uses.
std::vector<std::pair<u32, u32>>::iterator CountOf(std::vector<std::pair<u32, u32>>& v, u32 key) {
    return std::lower_bound(v.begin(), v.end(), key, [](const std::pair<u32, u32>& e, u32 k) { return e.first < k; });
}

// Besides refusing bad ids, this bounds how far SetBit can grow a set from an id in a message.
bool ValidSkill(u32 code, u32 skill) {
    if (skill < CHCLI_SKILL_LIMIT) return true;
    CharMsgDrop(code, "skill id");
    return false;
}

}  // namespace

// ---- skill bars ----

void ChCliSkillSetBar(u32 agent, u32 count, const u32* skills, const u32* copies, u32 newBar) {
    ChCliContext* c = ChCliGetCtx();
    ChCliSkillBar* b = Bar(agent);
    if (!b) {
        // Only a message that announces a new bar may create one; a plain update for an unknown
        // agent is ignored.
        if (!newBar) return;
        if (c->skillBars.size() >= CHCLI_SKILL_BAR_LIMIT) return (void)CharMsgDrop(0xDB, "too many skill bars");
        b = &*c->skillBars.insert(Lower(c, agent), ChCliSkillBar{agent, {}, 0, {}, NO_SLOT});
    }
    ChCliSkillSlot old[8];
    // The old slots are copied out first because the bar is wiped before the new skills are
    // matched against them.
    memcpy(old, b->slots, sizeof old);
    b->casting = NO_SLOT;
    b->disabledMask = 0;
    memset(b->slots, 0, sizeof b->slots);
    // Entries past the eighth are ignored, and slots past the count stay empty.
    for (u32 i = 0; i < std::min(count, 8u); i++) {
        b->slots[i].skill = skills[i];
        b->slots[i].copy = copies[i];
        // On a new bar all skills start with no charge and no recharge. Otherwise a skill that
        // moves from slot 2 to slot 5 with charge 30 still has 30 there.
        if (newBar) continue;
        // A skill that stays on the bar keeps its charge and recharge, whatever its slot.
        for (const ChCliSkillSlot& o : old)
            if (o.skill && o.skill == skills[i] && o.copy == copies[i]) b->slots[i] = o;
    }
    Post(0x1000005E, agent);
}

void ChCliSkillSetSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    if (slot > 7) return (void)CharMsgDrop(0xDA, "slot beyond 7");
    // Unlike a whole-bar update, this carries nothing over: charge, shown charge and recharge
    // start from zero even if the same skill is placed again.
    b->slots[slot] = ChCliSkillSlot{0, 0, 0, skill, copy};
    Post(0x1000005E, agent);
}

void ChCliSkillRemoveAgent(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, agent);
    if (it != c->skillBars.end() && it->agent == agent) c->skillBars.erase(it);
}

void ChCliSkillAddCharge(u32 agent, u32 amount) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    bool changed = false;
    for (ChCliSkillSlot& s : b->slots) {
        // A nonzero recharge end covers both a running recharge and a disabled skill; neither
        // gains charge. The id is tested before it is used to look up the skill record.
        if (!s.skill || s.rechargeEnd || s.skill >= CONST_SKILL_COUNT) continue;
        u32 max = ConstSkillGet(s.skill)->chargeMax;
        // Added in 64 bits so a large amount cannot wrap: 90 plus 25 with a maximum of 100 gives
        // 100. A charge set above the maximum beforehand is brought down to it.
        u32 charge = (u64)s.charge + amount < max ? s.charge + amount : max;
        if (charge == s.charge) continue;
        s.charge = charge;
        changed = true;
    }
    if (!changed) return;
    Post(0x10000058, agent);
    // The bar shows the new charges once the avatars have shown the actions before them.
    ChCliContext* c = ChCliGetCtx();
    // With the queue full, the charges skip the wait, so the display is early rather than missing
    // an update.
    if (c->chargeRefresh.size() >= CHCLI_CHARGE_REFRESH_LIMIT) {
        LogPrintf(2, "ChCli: too many charge refreshes waiting; charges shown at once");
        ShowCharges(b);
        return;
    }
    // The agent is queued before the call is registered, because the call carries no agent and
    // takes the one at the front of the queue.
    c->chargeRefresh.push_back(agent);
    AvCallAfterCharActions(RefreshWaitingCharges);
}

void ChCliSkillClearCharges(u32 agent) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    for (ChCliSkillSlot& s : b->slots) s.charge = s.shownCharge = 0;
    Post(0x10000059, agent);
}

void ChCliSkillSetCharge(u32 agent, u32 skill, u32 copy, u32 value) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    if (!skill) return (void)CharMsgDrop(0xD2, "skill 0");
    // The value is stored as given, without a limit from the skill's maximum. The shown charge
    // follows at once, without waiting for the avatars.
    if (ChCliSkillSlot* s = SlotOf(b, skill, copy)) s->charge = s->shownCharge = value;
    Post(0x10000059, agent);
}

void ChCliSkillSpendCharge(u32 agent, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    if (!skill) return (void)CharMsgDrop(0xD3, "skill 0");
    // May be null when the skill is not on the bar; then every filled slot takes the reduction
    // below.
    ChCliSkillSlot* spent = SlotOf(b, skill, copy);
    for (ChCliSkillSlot& s : b->slots) {
        if (&s == spent) {
            s.charge = s.shownCharge = 0;
        } else if (s.skill) {
            // The other skills lose 25, stopping at 0 since the values are unsigned: 60 becomes 35
            // and 20 becomes 0. The collected and shown charges are reduced separately because
            // they can differ while a refresh is waiting.
            s.charge = s.charge > 25 ? s.charge - 25 : 0;
            s.shownCharge = s.shownCharge > 25 ? s.shownCharge - 25 : 0;
        }
    }
    Post(0x10000059, agent);
}

void ChCliSkillRechargeTimed(u32 agent, u32 skill, u32 copy, u32 seconds) {
    ChCliSkillBar* b = Bar(agent);
    ChCliSkillSlot* s = b ? SlotOf(b, skill, copy) : nullptr;
    if (!s) return;
    ZeroCharge(s, ChCliGetPlayerAgentId());
    // Zero seconds makes the skill ready at once. Otherwise 8 seconds at clock 100000 gives an end
    // of 108000.
    s->rechargeEnd = seconds ? EndAt(seconds * 1000) : 0;
    float f = (float)seconds;
    Post(0x1000005D, agent, skill, copy, Bits(f), Bits(f));
}

void ChCliSkillRechargeFloat(u32 agent, u32 skill, u32 copy, u32 total, float seconds) {
    ChCliSkillBar* b = Bar(agent);
    ChCliSkillSlot* s = b ? SlotOf(b, skill, copy) : nullptr;
    if (!s) return;
    // A time no recharge could take (negative, not a number, or beyond the clock's reach).
    if (!(seconds >= 0.0f && seconds < 4000000.0f)) return (void)CharMsgDrop(0xE9, "recharge time");
    // Only an exact zero means ready; 1.5 seconds becomes 1500 ms. The range check above keeps the
    // product under 2^32. Charges are left alone here, unlike in the timed form.
    s->rechargeEnd = seconds == 0.0f ? 0 : EndAt((u32)lround((double)seconds * 1000.0));
    Post(0x1000005D, agent, skill, copy, Bits(seconds), Bits((float)total));
}

void ChCliSkillDisable(u32 agent, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    ChCliSkillSlot* s = b ? SlotOf(b, skill, copy) : nullptr;
    if (!s) return;
    ZeroCharge(s, agent);
    // This marker is not a time and does not run out. It stays until another recharge call
    // overwrites it or the slot is filled afresh. The infinite times in the notice tell listeners
    // the same.
    s->rechargeEnd = 0xFFFFFFFF;
    Post(0x1000005D, agent, skill, copy, Bits(INFINITY), Bits(INFINITY));
}

void ChCliSkillRechargeEnd(u32 agent, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    if (ChCliSkillSlot* s = b ? SlotOf(b, skill, copy) : nullptr) s->rechargeEnd = 0;
}

void ChCliSkillSetSlotDisabled(u32 agent, u32 slot, u32 flag) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    if (slot > 7) return (void)CharMsgDrop(0x64, "slot beyond 7");
    // This mask is separate from the disabled marker in the recharge end: it belongs to the slot,
    // not to the skill in it.
    b->disabledMask = flag ? b->disabledMask | 1u << slot : b->disabledMask & ~(1u << slot);
    Post(0x1000005A, agent, slot, flag ? 1 : 0);
}

void ChCliSkillSetDisabledMask(u32 agent, u32 mask) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    // Only slots whose bit differs get a notice. Going from mask 3 to mask 6 changes bits 0 and 2:
    // slot 0 is reported enabled, slot 2 disabled, and slot 1 is not mentioned.
    u32 changed = (b->disabledMask ^ mask) & 0xFF;
    b->disabledMask = mask;
    for (u32 i = 0; i < 8; i++)
        if (changed >> i & 1) Post(0x1000005A, agent, i, mask >> i & 1);
}

void ChCliSkillActivate(u32 agent, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    ChCliSkillSlot* s = b ? SlotOf(b, skill, copy) : nullptr;
    if (!s) return;
    u32 slot = (u32)(s - b->slots);
    // A repeated activation of the slot already being cast is silent.
    if (slot == b->casting) return;
    u32 old = b->casting;
    b->casting = slot;
    // One cast at a time: the previous slot is reported as ended before the new one starts. The
    // new slot is stored before either notice, so a query made from a listener already sees it.
    if (old != NO_SLOT) Post(0x1000005C, agent, b->slots[old].skill, b->slots[old].copy, 0);
    Post(0x1000005C, agent, skill, copy, 1);
}

void ChCliSkillEnd(u32 agent) {
    ChCliSkillBar* b = Bar(agent);
    if (!b || b->casting == NO_SLOT) return;
    // Has to come before the reset, since the casting slot is what names the skill in the notice.
    Post(0x1000005C, agent, b->slots[b->casting].skill, b->slots[b->casting].copy, 0);
    b->casting = NO_SLOT;
}

void ChCliSkillPendingAdd(u32 agent, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    // Skill in the high 16 bits, copy in the low 16: skill 5 copy 2 gives 0x00050002. Adding,
    // confirming and querying must build the key alike.
    u32 key = skill << 16 | (copy & 0xFFFF);
    auto it = CountOf(b->pending, key);
    // Further uses of a pending skill only raise its count. Notices mark just the change between
    // not pending and pending.
    if (it != b->pending.end() && it->first == key) {
        it->second++;
        return;
    }
    // The limit is on different skill and copy pairs, not on the number of uses.
    if (b->pending.size() >= 64) return (void)CharMsgDrop(0xE5, "too many pending skills");
    b->pending.insert(it, {key, 1});
    Post(0x1000005B, agent, skill, copy, 1);
}

void ChCliSkillPendingDone(u32 agent, u32 skill, u32 copy) {
    ChCliSkillBar* b = Bar(agent);
    if (!b) return;
    u32 key = skill << 16 | (copy & 0xFFFF);
    auto it = CountOf(b->pending, key);
    if (it == b->pending.end() || it->first != key) return LogPrintf(2, "Pending skill %u copy %d not found", skill, copy);
    // An entry exists only while its count is at least 1, so the query can test for the entry
    // alone. After two uses, the first confirmation is silent and the second removes it.
    if (--it->second) return;
    b->pending.erase(it);
    Post(0x1000005B, agent, skill, copy, 0);
}

// ---- unlocked skills ----

void ChCliSkillSetKnown(u32 bytes, const u32* words) {
    std::vector<u32>& v = ChCliGetCtx()->knownSkills;
    // The length is in bytes here, unlike the word count for the unlocked set; bytes that do not
    // fill a word are left out.
    v.assign(words, words + bytes / 4);
    while (!v.empty() && !v.back()) v.pop_back();
}

void ChCliSkillSetUnlocked(u32 count, const u32* words) {
    std::vector<u32>& v = ChCliGetCtx()->unlockedSkills;
    v.assign(words, words + count);
    while (!v.empty() && !v.back()) v.pop_back();
    FrPostNotice(0x1000005F, nullptr, nullptr);
}

void ChCliSkillUnlockAdd(u32 skill, u32 count) {
    ChCliContext* c = ChCliGetCtx();
    if (!ValidSkill(0xDD, skill)) return;
    if (!count) return (void)CharMsgDrop(0xDD, "unlock count 0");
    if (count > CHCLI_UNLOCK_COUNT_LIMIT) return (void)CharMsgDrop(0xDD, "unlock count beyond the limit");
    SetBit(&c->unlockedSkills, skill);
    auto it = CountOf(c->unlockCounts, skill);
    // An entry is kept here even for a count of 1, so code reading the list must accept entries
    // with that count.
    if (it == c->unlockCounts.end() || it->first != skill) it = c->unlockCounts.insert(it, {skill, 0});
    it->second = count;
    // Copies are numbered from 0, so a count of 3 announces copy 2.
    Post(0x10000051, skill, count - 1, 0xFFFFFFFF);
}

void ChCliSkillUnlockSet(u32 skill, u32 count) {
    ChCliContext* c = ChCliGetCtx();
    if (!ValidSkill(0xDE, skill)) return;
    if (count > CHCLI_UNLOCK_COUNT_LIMIT) return (void)CharMsgDrop(0xDE, "unlock count beyond the limit");
    auto it = CountOf(c->unlockCounts, skill);
    bool has = it != c->unlockCounts.end() && it->first == skill;
    if (count == 0)
        ClearBit(&c->unlockedSkills, skill);
    else
        SetBit(&c->unlockedSkills, skill);
    // Counts 0 and 1 need no entry, because the bit alone tells them apart: clear for 0, set for
    // 1. From 2 on the entry is updated or inserted in order.
    if (count <= 1) {
        if (has) c->unlockCounts.erase(it);
    } else if (has) {
        it->second = count;
    } else {
        c->unlockCounts.insert(it, {skill, count});
    }
}

void ChCliSkillUnlockRemove(u32 skill) {
    ChCliContext* c = ChCliGetCtx();
    if (!ValidSkill(0xDF, skill)) return;
    ClearBit(&c->unlockedSkills, skill);
    // A skill without an entry is taken as a single copy.
    u32 n = 1;
    auto it = CountOf(c->unlockCounts, skill);
    if (it != c->unlockCounts.end() && it->first == skill) {
        n = it->second;
        c->unlockCounts.erase(it);
    }
    // One notice per copy, highest first: a count of 3 posts copies 2, 1, 0. The test comes before
    // the decrement, so the unsigned counter ends the loop properly at zero.
    for (u32 k = n; k-- > 0;) Post(0x10000060, skill, k);
}

void ChCliSkillReplace(u32 skill, u32 old, u32 copy) {
    ChCliContext* c = ChCliGetCtx();
    if (!ValidSkill(0xD7, skill) || !ValidSkill(0xD7, old)) return;
    if (skill == old) return (void)CharMsgDrop(0xD7, "a skill replaced by itself");
    if ((i32)copy < 0) return (void)CharMsgDrop(0xD7, "negative copy");
    auto added = CountOf(c->unlockCounts, skill);
    if (added != c->unlockCounts.end() && added->first == skill)
        return (void)CharMsgDrop(0xD7, "the new skill is unlocked more than once already");
    auto it = CountOf(c->unlockCounts, old);
    bool counted = it != c->unlockCounts.end() && it->first == old;
    u32 count = counted ? it->second : 1;
    // Valid copies run from 0 to count minus 1. This is the last check, and nothing has been
    // changed before it, so a refused message leaves everything as it was.
    if (count <= copy) return (void)CharMsgDrop(0xD7, "copy beyond the old skill's count");
    SetBit(&c->unlockedSkills, skill);
    Post(0x10000051, skill, 0, 0xFFFFFFFF);
    // The old skill loses one copy. Without an entry, or with an entry of 1, that was the last
    // copy, so its bit goes too; otherwise only the count drops.
    if (!counted) {
        ClearBit(&c->unlockedSkills, old);
    } else if (count == 1) {
        c->unlockCounts.erase(it);
        ClearBit(&c->unlockedSkills, old);
    } else {
        it->second--;
    }
    Post(0x10000060, old, copy);
    u32 own = ChCliGetPlayerAgentId();
    ChCliSkillBar* b = own ? Bar(own) : nullptr;
    if (!b) return;
    for (ChCliSkillSlot& s : b->slots) {
        // Copies above the replaced one move down to keep the numbers without a gap. If copy 1 of
        // 0, 1, 2 is replaced, copy 0 stays, copy 1 becomes copy 0 of the new skill, and copy 2
        // becomes 1, keeping its charge and recharge.
        if (s.skill != old) continue;
        if (s.copy == copy)
            s = ChCliSkillSlot{0, 0, 0, skill, 0};
        else if (s.copy > copy)
            s.copy--;
    }
    Post(0x1000005E, own);
}

// ---- queries ----

void ChCliSkillGetSlot(u32 agent, u32 slot, u32* skill, u32* copy) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    *skill = b ? b->slots[slot].skill : 0;
    *copy = b ? b->slots[slot].copy : 0;
}

u32 ChCliSkillGetShownCharge(u32 agent, u32 slot) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    return b ? b->slots[slot].shownCharge : 0;
}

u32 ChCliSkillIsSlotDisabled(u32 agent, u32 slot) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    return b ? b->disabledMask >> slot & 1 : 0;
}

u32 ChCliSkillIsSlotPending(u32 agent, u32 slot) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    if (!b || !b->slots[slot].skill) return 0;
    u32 key = b->slots[slot].skill << 16 | (b->slots[slot].copy & 0xFFFF);
    auto it = CountOf(b->pending, key);
    return it != b->pending.end() && it->first == key;
}

u32 ChCliSkillIsCastingSlot(u32 agent, u32 slot) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    return b && b->casting == slot;
}

u32 ChCliSkillGetRechargeLeft(u32 agent, u32 slot) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    if (!b) return 0;
    u32 end = b->slots[slot].rechargeEnd;
    if (end == 0) return 0;
    if (end == 0xFFFFFFFF) return 0x7FFFFFFF;
    // The signed difference holds across a wrap of the clock: an end of 0x10 at time 0xFFFFFFF0
    // leaves 32 ms. Once the time has passed the result stays 1, so the slot does not read as
    // ready until its recharge end is cleared.
    i32 left = (i32)(end - TimeGetMs());
    return left > 0 ? (u32)left : 1;
}

u32 ChCliSkillGetUnlockCount(u32 skill) {
    ChCliContext* c = ChCliGetCtx();
    // The bit decides whether the skill is unlocked at all; the count list only refines the
    // number.
    if (!TestBit(c->unlockedSkills, skill)) return 0;
    auto it = CountOf(c->unlockCounts, skill);
    return it != c->unlockCounts.end() && it->first == skill ? it->second : 1;
}

u32 ChCliSkillEnumMatching(u32 campaign, u32 profession, u32* cursor, u32* skill) {
    // The cursor holds the last skill returned, so starting from 0 skips skill 0. At the end it is
    // set to the skill count, and further calls keep returning 0.
    for (u32 s = *cursor + 1; s < CONST_SKILL_COUNT; s++) {
        const ConstSkillRec* r = ConstSkillGet(s);
        if (r->listed != 1 || r->campaign != campaign || r->profession != profession) continue;
        *cursor = s;
        *skill = s;
        return 1;
    }
    *cursor = CONST_SKILL_COUNT;
    return 0;
}

u32 ChCliSkillNextUnlocked(u32* cursor, u32* skill, u32* count) {
    ChCliContext* c = ChCliGetCtx();
    // Here the cursor is the next id to look at, not the last one returned as in
    // ChCliSkillEnumMatching.
    for (u32 s = *cursor; s < c->unlockedSkills.size() * 32; s++)
        if (s && TestBit(c->unlockedSkills, s)) {
            *skill = s;
            *count = ChCliSkillGetUnlockCount(s);
            *cursor = s + 1;
            return 1;
        }
    *skill = *count = 0;
    return 0;
}

u32 ChCliSkillIsKnown(u32 skill) { return TestBit(ChCliGetCtx()->knownSkills, skill); }
u32 ChCliSkillIsUnlockedBit(u32 skill) { return TestBit(ChCliGetCtx()->unlockedSkills, skill); }

// ---- message handlers ----

void ChCliMsgOnSkillSlotDisable(u32 agent, u32 slot, u32 flag) { ChCliSkillSetSlotDisabled(agent, slot, flag); }
void ChCliMsgOnSkillSlotMask(u32 agent, u32 mask) { ChCliSkillSetDisabledMask(agent, mask); }
void ChCliMsgOnSkillActivate(u32 agent, u32 skill, u32 copy) { ChCliSkillActivate(agent, skill, copy); }
void ChCliMsgOnSkillEnd(u32 agent) { ChCliSkillEnd(agent); }
void ChCliMsgOnSkillChargeAdd(u32 agent, u32 amount) { ChCliSkillAddCharge(agent, amount); }
void ChCliMsgOnSkillChargesClear(u32 agent) { ChCliSkillClearCharges(agent); }
void ChCliMsgOnSkillReplace(u32 skill, u32 old, u32 copy) {
    ChCliSkillReplace(skill, old, copy);
    FrPostNotice(0x10000054, (void*)(uintptr_t)skill, nullptr);
}
void ChCliMsgOnSkillChargeSet(u32 agent, u32 skill, u32 copy, u32 value) { ChCliSkillSetCharge(agent, skill, copy, value); }
void ChCliMsgOnSkillChargeSpend(u32 agent, u32 skill, u32 copy) { ChCliSkillSpendCharge(agent, skill, copy); }
void ChCliMsgOnKnownSkills(u32 bytes, const u32* words) { ChCliSkillSetKnown(bytes, words); }
void ChCliMsgOnSkillbarSlot(u32 agent, u32 slot, u32 skill, u32 copy) { ChCliSkillSetSlot(agent, slot, skill, copy); }
void ChCliMsgOnSkillbar(u32 agent, u32 count, const u32* skills, const u32* copies, u32 newBar) {
    ChCliSkillSetBar(agent, count, skills, copies, newBar);
}
void ChCliMsgOnSkillArray(u32 count, const u32* words) { ChCliSkillSetUnlocked(count, words); }
void ChCliMsgOnSkillUnlockAdd(u32 skill, u32 count) { ChCliSkillUnlockAdd(skill, count); }
void ChCliMsgOnSkillUnlockSet(u32 skill, u32 count) { ChCliSkillUnlockSet(skill, count); }
void ChCliMsgOnSkillUnlockRemove(u32 skill) { ChCliSkillUnlockRemove(skill); }
void ChCliMsgOnSkillPendingDone(u32 agent, u32 skill, u32 copy) { ChCliSkillPendingDone(agent, skill, copy); }

void ChCliMsgOnSkillPendingAdd(u32 agent, u32 skill, u32 copy) {
    // The player's own uses are recorded when the player makes them.
    u32 own = ChCliGetPlayerAgentId();
    // Counting such a use a second time would make it 2, and a single confirmation would leave the
    // slot pending.
    if (own && agent == own) return;
    ChCliSkillPendingAdd(agent, skill, copy);
}

void ChCliMsgOnSkillRechargeTimed(u32 agent, u32 skill, u32 copy, u32 seconds) {
    ChCliSkillRechargeTimed(agent, skill, copy, seconds);
}
void ChCliMsgOnSkillRechargeEnd(u32 agent, u32 skill, u32 copy) { ChCliSkillRechargeEnd(agent, skill, copy); }
void ChCliMsgOnSkillDisabled(u32 agent, u32 skill, u32 copy) { ChCliSkillDisable(agent, skill, copy); }

void ChCliMsgOnSkillRechargeFloat(u32 agent, u32 skill, u32 copy, u32 total, u32 secondsBits) {
    float seconds;
    // The message carries the float as raw bits, so they are copied, not converted. Any pattern
    // can come out; ChCliSkillRechargeFloat checks the range.
    memcpy(&seconds, &secondsBits, 4);
    ChCliSkillRechargeFloat(agent, skill, copy, total, seconds);
}

// ---- the player's requests ----

u32 ChCliSkillUseSlot(u32 agent, u32 slot, u32 target) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    if (!b || ChCliInstanceType() != 1) return 0;
    // The request names the skill and copy in the slot, not the slot number. Nothing on the bar
    // changes here.
    return CharMsgSend20(agent, b->slots[slot].skill, b->slots[slot].copy, target);
}

u32 ChCliSkillCancelSlot(u32 agent, u32 slot) {
    CheckSlot(slot);
    ChCliSkillBar* b = Bar(agent);
    if (!b || ChCliInstanceType() != 1) return 0;
    return CharMsgSend21(agent, b->slots[slot].skill, b->slots[slot].copy);
}

namespace {

// Placing skills is for outposts, or wherever the server allows it (client flags bit 1).
bool MayPlace() { return ChCliInstanceType() == 0 || (ChCliGetCtx()->clientFlags & 2); }

}  // namespace

u32 ChCliSkillPlaceSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    CheckSlot(slot);
    if (!MayPlace()) return 0;
    u32 sent = CharMsgSend62(agent, slot, skill, copy);
    // The bar is updated right away instead of on a reply. For an agent without a bar the request
    // is still sent.
    if (ChCliSkillBar* b = Bar(agent)) {
        b->slots[slot] = ChCliSkillSlot{0, 0, 0, skill, copy};
        b->disabledMask &= ~(1u << slot);
        Post(0x1000005E, agent);
    }
    return sent;
}

u32 ChCliSkillPlaceBar(u32 agent, u32 count, const u32* skills) {
    if (!MayPlace()) return 0;
    if (count > 8) count = 8;
    u32 sent = CharMsgSend63(agent, count, skills);
    if (ChCliSkillBar* b = Bar(agent)) {
        memset(b->slots, 0, sizeof b->slots);
        for (u32 i = 0; i < count; i++) {
            u32 copy = 0;
            // Equal skills are numbered from left to right: 7, 9, 7 get copies 0, 0, 1.
            for (u32 j = 0; j < i; j++) copy += skills[j] == skills[i];
            b->slots[i].skill = skills[i];
            b->slots[i].copy = copy;
        }
        b->disabledMask = 0;
        Post(0x1000005E, agent);
    }
    return sent;
}

u32 ChCliSkillSwapSlots(u32 agent, u32 slotA, u32 slotB) {
    CheckSlot(slotA);
    CheckSlot(slotB);
    ChCliSkillBar* b = Bar(agent);
    if (!b) return 0;
    ChCliSkillSlot& a = b->slots[slotA];
    ChCliSkillSlot& o = b->slots[slotB];
    u32 sent = 0;
    // Two filled slots go out as an exchange, a single filled one as a move to the other slot, and
    // two empty ones send nothing. This must run before the swap, as both references would then
    // show the other's contents.
    if (a.skill && o.skill)
        sent = CharMsgSend64(agent, a.skill, a.copy, o.skill, o.copy);
    else if (a.skill)
        sent = CharMsgSend65(agent, a.skill, a.copy, slotB);
    else if (o.skill)
        sent = CharMsgSend65(agent, o.skill, o.copy, slotA);
    std::swap(a, o);
    u32 bitA = b->disabledMask >> slotA & 1, bitB = b->disabledMask >> slotB & 1;
    b->disabledMask &= ~(1u << slotA | 1u << slotB);
    // The disabled bits travel with the skills: with slots 1 and 4, a mask of 0x02 becomes 0x10.
    // Swapping a slot with itself leaves the mask unchanged.
    b->disabledMask |= bitA << slotB | bitB << slotA;
    Post(0x1000005E, agent);
    return sent;
}
