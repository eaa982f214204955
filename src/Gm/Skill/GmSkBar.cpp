// The skill bar: eight slots of one agent's bar (the player's own on the game view, a hero's in
// its commander, the deck builder's), each a skill icon kept in step with the character
// client's record of that slot. Slots are used by a click, rearranged by dragging them onto
// each other, filled by dropping skills from the lists and emptied by dragging them off.
#include <math.h>

#include <new>

#include "AcctCli/AcctCli.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrBuild.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Two frame procedures carry the bar: the bar's own keeps agent, side and art set and hands them
// to eight child slots by message, and each slot keeps a copy of the character client's record for
// its index. A slot re-reads that record before it acts on a click, a drop or a notice about its
// agent, and shows the result by messages to its icon child. Edits go to the character client, not
// into the slot's fields; the bar notice brings them back. Private message numbers depend on the
// receiver: 70 and 71 mean different things to bar, slot and icon.
const char kSrc[] = "GmSkBar";

// The unknown values lie one past the real ones: sides run 0 to 3 and art sets 0 to 1.
// FROM_OUTSIDE equals SLOTS, so in a drag record 0 to 7 is a place on the bar and 8 a skill from
// elsewhere.
enum : u32 {
    SLOTS = 8,
    SIDE_UNKNOWN = 4,
    ART_UNKNOWN = 2,
    STYLE_TIPS = 0x1000,
    STYLE_EDIT = 0x2000,
    STYLE_USE = 0x4000,
    STYLE_BACKGROUND = 0x8000,
    STYLE_ONE_ROW = 0x10000,
    STYLE_ICON = 0x2080,
    C_DARK = 0,
    C_ICON = 2,
    DRAG_SKILL = 8,
    FROM_OUTSIDE = 8,
    DROP_NOWHERE = 5,
    DROP_ACCEPT = 3,
    // The slots' key actions are consecutive: slot 0 is action 164 and slot 7 is action 171.
    ACTION_FIRST_SLOT = 164,
    PREF_NO_TIPS = 52,
    PREF_SEALED_SEED = 34,
    SKILL_STAND_IN = 3068,
    SKILL_STAND_IN_FOR = 411,
    FLAG_VARIANT = 0x400000,
    FLAG_LIMITED = 0x80000,
    TEXT_LIMITED_REMOVED = 72196,
    CHANNEL_RESULTS = 10,
    CURSOR_ACCEPT = 9075,
    CURSOR_REFUSE = 8957,
    RECHARGE_ENDLESS = 0x7FFFFFFF,
    NOTICE_PREFERENCE = 0x1000013E,
    NOTICE_EDIT_CLICK = 0x1000018C,
    NOTICE_DARK = 0x1000018A,
    NOTICE_DARK_QUERY = 0x1000018B,
    NOTICE_HERO_TOGGLE_QUERY = 0x1000019A,
    NOTICE_POINT_AT_SLOT = 0x10000199,
    // The codes from here to N_BAR must stay consecutive, because a slot registers them with one
    // counting loop and its procedure tests them as a range.
    N_ADRENALINE_TIMER = 0x10000058,
    N_ADRENALINE = 0x10000059,
    N_DISABLED = 0x1000005A,
    N_ACTIVE = 0x1000005B,
    N_IN_USE = 0x1000005C,
    N_RECHARGE = 0x1000005D,
    N_BAR = 0x1000005E,
};

// The seconds the adrenaline timer runs when the agent's charges grew.
const float kAdrenalineSeconds = 25.0f;

// The background art by side + 4 x art set: picture, the margins by which the bar's rectangle
// grows (x0, y0, x1, y1 sides), the mirror flags and the tooltip placement.
struct Art {
    u32 file;
    float margins[4];
    u32 mirror;  // 1 swaps the x sides, 2 the y sides
    u32 tipMode, tipAnchor;
    float tipOffset[2];
};
// Opposite sides share a picture and mirror it. Side 2 with art set 1 is entry 2 + 4 x 1 = 6,
// picture 143024 with its x sides swapped.
const Art kArt[8] = {
    {143021, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},   {143022, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
    {143022, {7, 16, 11, 16}, 1, 10, 12, {-18, 0}}, {143021, {16, 7, 16, 11}, 2, 3, 10, {0, -18}},
    {143023, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},   {143024, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
    {143024, {7, 16, 11, 16}, 1, 10, 12, {-18, 0}}, {143023, {16, 7, 16, 11}, 2, 3, 10, {0, -18}},
};

// Lives in the frame's own word from create to destroy. Side and art set start as unknown, so the
// first SetLook differs from them and reaches the slots.
struct Bar {
    HFrame frame;
    u32 agent;
    u32 side;
    u32 artSet;
};

// Skill and copy are a cached reading of the client's record and are both 0 for an empty slot. The
// dark field is 0 or 1 and goes with the presence of the C_DARK child.
struct Slot {
    HFrame frame;
    u32 agent;
    u32 index;
    u32 dark;
    u32 skill;
    u32 copy;
    u32 tipSide;
    u32 tipArtSet;
};

// The result is null before create has stored an object and after destroy has cleared the word, so
// the procedures test it before use.
template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

u32 InstanceType() { return MsCliGetInstanceType(); }

// ---- the slot ----

HFrame Icon(const Slot* o) { return FrGetChild(o->frame, C_ICON); }

void ToIcon(const Slot* o, u32 request, const void* in) {
    if (HFrame icon = Icon(o)) FrSendMsg(icon, request, (void*)in, nullptr);
}
// The value travels in the pointer itself. Callers write 0u because a plain 0 would fit both
// overloads equally and not compile; nullptr picks the pointer one.
void ToIcon(const Slot* o, u32 request, u32 value) { ToIcon(o, request, (const void*)(uintptr_t)value); }

// The slot's skill and copy as the character client holds them; a skill the tables do not
// know is shown as an empty slot.
void ReadSlot(Slot* o) {
    u32 skill = 0, copy = 0;
    // Without an agent both stay 0 and the slot reads as empty.
    if (o->agent) ChCliGetSkillbarSlot(o->agent, o->index, &skill, &copy);
    // This bound lets the rest of the slot code look up o->skill in the skill table without
    // testing it again.
    if (skill > GM_SKILL_MAX) {
        LogPrintf(2, "GmSkBar: agent %u holds unknown skill %u in slot %u; shown empty", o->agent, skill, o->index);
        skill = copy = 0;
    }
    o->skill = skill;
    o->copy = copy;
}

// The record may have changed under a notice that has not reached the slot yet: it is read
// again instead of trusted.
void Resync(Slot* o) {
    // Only the fields change here; nothing is sent to the icon. The redraw comes from
    // OnBarChanged.
    const u32 skill = o->skill, copy = o->copy;
    ReadSlot(o);
    if (skill != o->skill || copy != o->copy)
        LogPrintf(3, "GmSkBar: slot %u of agent %u read again (%u/%u, was %u/%u)", o->index, o->agent, o->skill,
                  o->copy, skill, copy);
}

void SetTip(Slot* o, u32 style) {
    // STYLE_TIPS shows the tooltip even when the preference turns tooltips off.
    if (!o->skill || (!(style & STYLE_TIPS) && PrGetFlag(PREF_NO_TIPS))) {
        FrClearTip(o->frame);
        return;
    }
    // 0 means not a hero, 1 a hero's enabled slot, 2 a hero's disabled slot. The state is part of
    // the tooltip's parameters, so the tip must be set again when the slot is enabled or disabled.
    u32 heroState = 0;
    if (ChCliHeroFindByAgent(o->agent)) heroState = ChCliSkillIsSlotDisabledOf(o->agent, o->index) ? 2 : 1;
    const GmTipSkillParam tip{o->skill, heroState, 0, o->agent, 0};
    FrSetTip(o->frame, 0, GmTipSkillProc, &tip, sizeof tip);
}

void SetTipPlacement(const Slot* o) {
    // Until the bar has sent its side and art set, the index would be 4 + 4 x 2 = 12, outside the
    // eight entries.
    if (o->tipSide == SIDE_UNKNOWN || o->tipArtSet == ART_UNKNOWN) return;
    const Art& a = kArt[o->tipSide + 4 * o->tipArtSet];
    FrSetTipPlacement(o->frame, a.tipAnchor, a.tipMode, a.tipOffset);
}

void SetKeyLabel(const Slot* o, u32 style) {
    // This value stays when the bar is not the player's usable one or no key is bound, and sending
    // it takes an earlier label off.
    u32 key = GM_SK_KEY_NONE;
    if ((style & STYLE_USE) && o->agent && o->agent == ChCliGetPlayerAgentId()) {
        u32 map[GM_SK_KEY_NONE];
        FrKeyMapGet(GM_SK_KEY_NONE, map);
        // The map goes from key to action, so it is searched backwards; with several keys bound to
        // one slot the lowest key index gives the label.
        for (u32 k = 0; k < GM_SK_KEY_NONE; k++)
            if (map[k] == ACTION_FIRST_SLOT + o->index) {
                key = k;
                break;
            }
    }
    ToIcon(o, 80, key);
}

// The remaining recharge as the clock shows it: {remaining, total} seconds.
void RechargeOf(const Slot* o, float out[2]) {
    // Milliseconds, while the skill table's recharge time is in seconds.
    const u32 left = o->agent && o->skill ? ChCliSkillGetRechargeLeftOf(o->agent, o->index) : 0;
    if (!left) {
        out[0] = out[1] = 0;
        return;
    }
    if (left == RECHARGE_ENDLESS) {
        out[0] = out[1] = INFINITY;
        return;
    }
    const float remaining = (float)left * 0.001f;
    const u32 total = ConstSkillGet(o->skill)->rechargeTime;
    out[0] = remaining;
    // The total is never below what remains, as a recharge can outlast the table's time. 3500 ms
    // left of 8 s gives {3.5, 8}; 12000 ms left of 8 s gives {12, 12}.
    out[1] = total == RECHARGE_ENDLESS || remaining > (float)total ? remaining : (float)total;
}

// Sends the icon its whole state again from the client's current values, with zeros for an empty
// slot, so nothing of the previous skill stays. Adrenaline and the usable mark need a battle
// instance.
void Refresh(Slot* o, u32 style) {
    const u32 explorable = InstanceType() == MSCLI_INSTANCE_BATTLE;
    ToIcon(o, 87, o->skill);
    if (o->skill && explorable) {
        const u32 adrenaline[2] = {ChCliSkillGetSlotCharge(o->agent, o->index),
                                   (u32)ConstSkillGet(o->skill)->adrenalineCost};
        ToIcon(o, 73, adrenaline);
    } else {
        ToIcon(o, 73, nullptr);
    }
    ToIcon(o, 75, o->skill ? ChCliSkillIsSlotDisabledOf(o->agent, o->index) : 0u);
    ToIcon(o, 82, o->skill ? ChCliSkillIsSlotPendingOf(o->agent, o->index) : 0u);
    ToIcon(o, 83, o->skill ? ChCliSkillIsCastingSlotOf(o->agent, o->index) : 0u);
    float recharge[2];
    RechargeOf(o, recharge);
    ToIcon(o, 84, recharge);
    // The icon is told the opposite of the answer: 1 marks a skill the map does not allow.
    ToIcon(o, 78, GmSkIsAllowedOnMap(o->skill) ? 0u : 1u);
    ToIcon(o, 86, (style & STYLE_USE) && o->skill && explorable ? 1u : 0u);
    SetTip(o, style);
}

void SetDark(Slot* o, u32 style, u32 flag) {
    // Without the edit style the flag counts as 0, so such a slot gets no veil.
    const u32 dark = (style & STYLE_EDIT) && flag ? 1 : 0;
    if (dark == o->dark) return;
    o->dark = dark;
    ToIcon(o, 76, dark);
    HFrame veil = FrGetChild(o->frame, C_DARK);
    if (!dark) {
        if (!veil) EdAssertFail("darkFrame", kSrc, ED_LINE(229));
        FrDestroy(veil);
        return;
    }
    if (veil) EdAssertFail("!darkFrame", kSrc, ED_LINE(233));
    veil = FrCreate(o->frame, 128, C_DARK, CtlImgProc, 0, nullptr);
    if (!veil) return;
    // The icon lies at 0, so the veil covers it.
    FrSetZOrder(veil, 2);
    FrSetMouseFlags(veil, 0, 0xFFFFFFFF);
    const u8 shade[4] = {0, 0, 0, 160};
    HGrMaterial material = GrBuildColorMaterial(shade, 992, 0);
    const FrSize size{1, 1};
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(veil, material, &size, scale, offset);
    HandleCloseSafe(material);
}

void SetAgent(Slot* o, u32 style, u32 agent) {
    // Message 70 with the same agent changes nothing; record changes under one agent come through
    // the bar notice instead.
    if (agent == o->agent) return;
    o->agent = agent;
    ToIcon(o, 72, agent);
    // Must follow the new agent and precede Refresh, which sends what was read here.
    ReadSlot(o);
    Refresh(o, style);
    SetKeyLabel(o, style);
    u32 dark = 0;
    // The dark notice may have gone out before this agent was set, so the current state is asked
    // for; without an answer it stays 0.
    FrPostNotice(NOTICE_DARK_QUERY, nullptr, &dark);
    SetDark(o, style, dark);
}

// ---- placing a skill ----

void PostLimitedRemoved(u32 skill) {
    CommCliPostText(CHANNEL_RESULTS, TextFormat(TEXT_LIMITED_REMOVED, (u32)TEXT_PARAM_CODED1,
                                                TextFromId(ConstSkillGet(skill)->nameId), 0u));
}

// How often the agent may carry the skill; 0 refuses it.
u32 Allowance(const Slot* o, u32 skill) {
    const ConstSkillRec* s = ConstSkillGet(skill);
    if (o->agent == ChCliGetPlayerAgentId()) {
        // The unlock count is also the number of copies the player may carry.
        u32 allowance = ChCliIsSkillUnlocked(skill);
        const u32 map = MsCliGetMapId();
        if (ConstSealedDeckIsMap(map)) {
            const u32 seed = PrGetNumber(PREF_SEALED_SEED);
            const u32 elite = (s->flags & 0x4) ? 1 : 0;
            // On such a map a skill of the seed's deck counts as carried once even if the player
            // has not unlocked it. It is looked up under its own profession and then under 0.
            if (seed &&
                (SealedDeckContains(skill, seed, s->profession, elite) || SealedDeckContains(skill, seed, 0, elite)))
                allowance = allowance ? allowance : 1;
        } else if (ConstSealedDeckIsMapB(map)) {
            // On these maps a locked skill may be placed once, whatever the seed.
            allowance = allowance ? allowance : 1;
        }
        return allowance;
    }
    if (ChCliHeroFindByAgent(o->agent)) {
        // A hero's skills come from the account's unlocks; the server should not offer others.
        if (!AcctCliBitIsSet(AcctCliGetSkillUnlockBits(), skill)) {
            LogPrintf(2, "GmSkBar: skill %u is not unlocked for heroes; not placed", skill);
            return 0;
        }
        return 1;
    }
    // A hero the character client has let go of while its bar was shown takes nothing.
    LogPrintf(2, "GmSkBar: agent %u is neither the player nor a hero; skill %u not placed", o->agent, skill);
    return 0;
}

// The skill must be nonzero and differ from the slot's present one. Finds a free copy number, or
// takes the skill from its old slot when the allowance is used up, then clears conflicting slots
// and fills this one last.
void Place(Slot* o, u32 skill) {
    if (!skill || skill == o->skill) EdAssertFail("skillId && skillId != m_skillId", kSrc, ED_LINE(305));
    const ConstSkillRec* rec = ConstSkillGet(skill);
    // The deck builder's lists may show a linked variant; the bar stores the skill it is linked
    // to. This comes before the allowance and copy search so that both work on the number that is
    // placed.
    if ((rec->flags & FLAG_VARIANT) && rec->linkedSkill != CONST_SKILL_NONE) skill = rec->linkedSkill;
    if (skill == SKILL_STAND_IN) skill = SKILL_STAND_IN_FOR;
    const u32 allowance = Allowance(o, skill);
    if (!allowance) return;
    u32 bar[SLOTS], copies[SLOTS];
    // The conflict and copy checks need the whole bar, and a slot holds only its own part, so all
    // eight are read from the client.
    for (u32 i = 0; i < SLOTS; i++) ChCliGetSkillbarSlot(o->agent, i, &bar[i], &copies[i]);
    u32 used = 0, firstCopySlot = SLOTS;
    // Running downwards leaves the lowest slot holding copy 0 in firstCopySlot. The mask collects
    // the copy numbers in use; the test against 32 keeps the shift within the word.
    for (u32 i = SLOTS; i-- > 0;) {
        if (bar[i] != skill) continue;
        if (copies[i] < 32) used |= 1u << copies[i];
        if (copies[i] == 0) firstCopySlot = i;
    }
    // The lowest free number: with copies 0 and 2 on the bar the mask is 101 in binary and the new
    // copy is 1.
    u32 copy = 0;
    while (copy < 32 && (used >> copy & 1)) copy++;
    // Copies 0 up to the allowance are all taken. With an allowance of 1 and copy 0 in slot 5,
    // slot 5 is emptied and the skill goes into this slot as copy 0 again.
    if (copy == allowance) {
        // On the bar as often as allowed: the skill moves.
        if (firstCopySlot < SLOTS) ChCliSkillPlace(o->agent, firstCopySlot, 0, 0);
        copy = 0;
    } else {
        u32 known[SLOTS];
        // Empty slots and numbers above the table become CONST_SKILL_NONE before the conflict
        // check sees them.
        for (u32 i = 0; i < SLOTS; i++) known[i] = bar[i] && bar[i] <= GM_SKILL_MAX ? bar[i] : (u32)CONST_SKILL_NONE;
        const u32 conflicts = ConstSkillBarConflicts(skill, known, o->index);
        for (u32 i = SLOTS; i-- > 0;) {
            if (!(conflicts >> i & 1)) continue;
            ChCliSkillPlace(o->agent, i, 0, 0);
            // The array was filled before the slot was emptied, so it still names the skill that
            // was removed.
            if (ConstSkillGet(known[i])->flags & FLAG_LIMITED) PostLimitedRemoved(known[i]);
        }
    }
    ChCliSkillPlace(o->agent, o->index, skill, copy);
}

// ---- the mouse ----

void StartDrag(Slot* o, u32 button) {
    HFrame icon = Icon(o);
    FrPoint at;
    // Used when there is no icon to measure. The picture is held by its middle.
    FrSize size{56, 56};
    if (icon) FrGetGeometry(icon, &at, &size, nullptr, nullptr);
    if (HFrame cursor = FrCursorAttachFrame(128, GmCtlSkImageProc, 0, size, FrPoint{size.w / 2, size.h / 2}))
        FrSendMsg(cursor, 87, (void*)(uintptr_t)o->skill, nullptr);
    // The skill goes along with the slot number so that Drop can tell whether the slot still holds
    // what was picked up.
    const GmSkDragRecord payload{o->skill, o->agent, o->index};
    FrDragBegin(o->frame, button, 0, DRAG_SKILL, &payload, sizeof payload);
}

// The order of the cases decides: a hero's slot toggle, the held command in town, the edit notice,
// use in battle, and last the start of a drag. Each earlier case returns, so a slot with the edit
// style neither uses nor drags its skill here.
void Click(Slot* o, u32 style, const FrMouseMsg* m) {
    if (!m || m->button != 0) return;
    const u32 type = InstanceType();
    const u32 hero = o->agent && ChCliHeroFindByAgent(o->agent) ? 1 : 0;
    if (hero && o->skill) {
        // Stays 0 unless a listener to the notice sets it.
        u32 toggles = 0;
        FrPostNotice(NOTICE_HERO_TOGGLE_QUERY, nullptr, &toggles);
        if (toggles) {
            ChCliSend1C(o->agent, o->index);
            return;
        }
    }
    if (GmIsCommand148Held() && type == MSCLI_INSTANCE_TOWN) {
        ChCliSendAgentAction(9, o->agent);
        return;
    }
    if (style & STYLE_EDIT) {
        u32 agent = o->agent;
        FrPostNotice(NOTICE_EDIT_CLICK, &agent, nullptr);
        return;
    }
    if ((style & STYLE_USE) && o->skill && type == MSCLI_INSTANCE_BATTLE) {
        if (o->agent == ChCliGetPlayerAgentId()) {
            GmSkUseBarSlot(o->agent, o->index);
        } else if (!hero) {
            // A hero the character client has let go of while its bar was shown.
            LogPrintf(2, "GmSkBar: agent %u is neither the player nor a hero; slot %u not used", o->agent, o->index);
        } else if (ChCliSkillIsCastingSlotOf(o->agent, o->index)) {
            ChCliSkillCancelSlotOf(o->agent, o->index);
        } else {
            ChCliSkillUseSlotOn(o->agent, o->index, AvSelectGetEffectiveTarget());
        }
        return;
    }
    // Reached outside battle, or in battle on a bar without the use style.
    if (o->skill) StartDrag(o, m->button);
}

void CursorFile(HFrame frame, u32 file) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    FrSetCursorImage(frame, name, FrPoint{0, 0});
}

void DragEnded(Slot* o, const FrDragMsg* m) {
    if (m->value != DRAG_SKILL) EdAssertFail("dragData->kind == 8", kSrc, ED_LINE(397));
    // Here the field holds the result itself, not a pointer as in DragOver. Only a release over
    // nothing empties the slot; after an accepted drop the target has already done its work.
    if ((u32)m->accepted == DROP_NOWHERE && o->agent) ChCliSkillPlace(o->agent, o->index, 0, 0);
    FrResetCursor(o->frame);
    // Takes down the picture that StartDrag attached to the cursor.
    FrCursorDetachFrame();
}

void DragFeedback(Slot* o, const FrDragMsg* m) {
    if (m->value != DRAG_SKILL) EdAssertFail("dragData->kind == 8", kSrc, ED_LINE(405));
    CursorFile(o->frame, m->accepted ? CURSOR_ACCEPT : CURSOR_REFUSE);
}

void DragOver(Slot* o, const FrDragMsg* m) {
    if (m->value != DRAG_SKILL) return;
    const GmSkDragRecord* p = (const GmSkDragRecord*)m->payload;
    // The record must be of this slot's own agent, so skills do not pass between characters, and a
    // skill from outside the bar is taken only in town. The same skill is refused because dropping
    // it would change nothing.
    const u32 ok = o->agent && p && p->agent == o->agent && p->skill != o->skill &&
                   !(InstanceType() != MSCLI_INSTANCE_TOWN && p->slot == FROM_OUTSIDE);
    ToIcon(o, 85, ok);
    // For this message the field points to the answer: 3 accepts and 0 refuses.
    if (m->accepted) *(i32*)m->accepted = ok ? (i32)DROP_ACCEPT : 0;
}

void Drop(Slot* o, const FrDragMsg* m) {
    if (m->value != DRAG_SKILL) EdAssertFail("dragData->kind == 8", kSrc, ED_LINE(420));
    const GmSkDragRecord* p = (const GmSkDragRecord*)m->payload;
    if (!o->agent) EdAssertFail("m_agentId", kSrc, ED_LINE(422));
    if (!p || !p->skill || !p->agent || p->slot > FROM_OUTSIDE)
        EdAssertFail("skillDrag->skillId && skillDrag->agentId && skillDrag->slot <= 8", kSrc, ED_LINE(424));
    if (p->slot == FROM_OUTSIDE) {
        // The slot was read again just before, so it may have come to hold this very skill since
        // the drag passed over it, and Place does not take that.
        if (p->skill != o->skill) Place(o, p->skill);
    } else {
        u32 skill = 0, copy = 0;
        ChCliGetSkillbarSlot(o->agent, p->slot, &skill, &copy);
        // The swap goes ahead only if the source slot still holds the dragged skill; if the bar
        // changed during the drag, nothing moves.
        if (skill == p->skill) ChCliSkillSwap(o->agent, p->slot, o->index);
    }
    // Ends the mark that DragOver set on the icon.
    ToIcon(o, 85, 0u);
}

// ---- notices ----

u32 Word(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }
// Like Word, a missing payload reads as 0.
float Float(const void* in, u32 i) { return in ? ((const float*)in)[i] : 0; }

// Handles first the notices that concern no agent, whose first word has a meaning of its own, then
// those whose first word is the agent. The latter are dropped unless they name this slot's agent.
void OnNotice(Slot* o, u32 style, u32 code, const void* in) {
    const u32 agent = Word(in, 0);
    switch (code) {
    case FR_NOTICE_KEY_MAP: SetKeyLabel(o, style); return;
    case FR_NOTICE_HOVER: {
        const HFrame hovered = (HFrame)Word(in, 0);
        // The test uses the slot's parent, so pointing at one slot marks the icons of the whole
        // bar.
        ToIcon(o, 81, hovered && FrIsAncestor(FrGetParent(o->frame), hovered) ? 1u : 0u);
        return;
    }
    case NOTICE_PREFERENCE:
        if (agent == PREF_NO_TIPS) SetTip(o, style);
        return;
    case NOTICE_DARK: SetDark(o, style, agent); return;
    case NOTICE_POINT_AT_SLOT:
        // The notice counts slots from 6: slot 0 answers to 6 and slot 7 to 13.
        if (agent == o->index + 6 && o->agent && o->agent == ChCliGetPlayerAgentId()) ToIcon(o, 70, nullptr);
        return;
    default: break;
    }
    if (!o->agent || agent != o->agent) return;
    // The cases below compare the notice with the slot's skill and copy, which must therefore be
    // current.
    Resync(o);
    switch (code) {
    case N_ADRENALINE_TIMER: ToIcon(o, 74, &kAdrenalineSeconds); return;
    case N_ADRENALINE:
        if (o->skill && InstanceType() == MSCLI_INSTANCE_BATTLE) {
            const u32 adrenaline[2] = {ChCliSkillGetSlotCharge(o->agent, o->index),
                                       (u32)ConstSkillGet(o->skill)->adrenalineCost};
            ToIcon(o, 73, adrenaline);
        } else {
            ToIcon(o, 73, nullptr);
        }
        return;
    case N_DISABLED:
        // This notice names the slot by its index, while the three below name the skill and its
        // copy.
        if (Word(in, 1) != o->index) return;
        ToIcon(o, 75, o->skill ? Word(in, 2) : 0u);
        SetTip(o, style);
        return;
    case N_ACTIVE:
    case N_IN_USE:
    case N_RECHARGE: {
        // The copy number tells two slots with the same skill apart.
        if (!o->skill || Word(in, 1) != o->skill || Word(in, 2) != o->copy) return;
        if (code == N_RECHARGE) {
            // Remaining and total seconds, the same pair RechargeOf makes.
            const float clock[2] = {Float(in, 3), Float(in, 4)};
            ToIcon(o, 84, clock);
        } else {
            ToIcon(o, code == N_ACTIVE ? 82 : 83, Word(in, 3));
        }
        return;
    }
    default: return;
    }
}

void OnBarChanged(Slot* o, u32 style) {
    const u32 before = o->skill;
    ReadSlot(o);
    // A newly arrived skill in battle gets the same icon message as a slot that is pointed at. A
    // slot that was emptied or kept its skill does not.
    if (o->skill && o->skill != before && InstanceType() == MSCLI_INSTANCE_BATTLE) ToIcon(o, 70, nullptr);
    Refresh(o, style);
}

void CreateSlot(const FrMsgRecord* r, const void* in) {
    if (Of<Slot>(r)) EdAssertFail("!obj", kSrc, ED_LINE(480));
    // The creation parameter is the slot's index, passed through a pointer to a word.
    const u32 index = in ? (u32) * (const uintptr_t*)in : 0;
    if (index >= SLOTS) EdAssertFail("slot < 8", kSrc, ED_LINE(482));
    // The memory is given back by MemFree with no destructor call, so Slot must keep to plain
    // fields.
    Slot* o = new (MemAlloc(sizeof(Slot), 0, kSrc, ED_LINE(483)))
        Slot{r->frame, 0, index, 0, 0, 0, SIDE_UNKNOWN, ART_UNKNOWN};
    *r->param = (uintptr_t)o;
    if (HFrame icon = FrCreate(r->frame, STYLE_ICON, C_ICON, GmCtlSkImageProc, 0, nullptr)) {
        FrSetZOrder(icon, 0);
        FrSetMouseFlags(icon, 0, 0xFFFFFFFF);
    }
    // No agent is set yet, so this draws an empty slot; message 70 brings the agent later.
    Refresh(o, r->style);
    SetTipPlacement(o);
    SetKeyLabel(o, r->style);
    FrSetMouseFlags(r->frame, 8, 0);
    FrRegisterNotice(r->frame, FR_NOTICE_KEY_MAP);
    // Slots without the edit style mark only themselves, through the mouse-over message.
    if (r->style & STYLE_EDIT) FrRegisterNotice(r->frame, FR_NOTICE_HOVER);
    for (u32 code = N_ADRENALINE_TIMER; code <= N_BAR; code++) FrRegisterNotice(r->frame, code);
    for (u32 code : {(u32)NOTICE_PREFERENCE, (u32)NOTICE_DARK, (u32)NOTICE_POINT_AT_SLOT})
        FrRegisterNotice(r->frame, code);
}

// ---- the bar ----

// The side the bar lies on from its rectangle {x, y, width, height, parent width, parent height}:
// 0 bottom, 1 left, 2 right, 3 top.
u32 SideOf(const float* m) {
    // A bar taller than wide lies left or right, any other at the bottom or top, by which half of
    // the parent holds its centre. With y upwards, x 1500 and width 60 in a parent 1600 wide puts
    // the centre at 1530, past 800: side 2.
    if (m[3] > m[2]) return m[0] + m[2] / 2 > m[4] / 2 ? 2 : 1;
    return m[1] + m[3] / 2 > m[5] / 2 ? 3 : 0;
}

void SetLook(Bar* o, u32 side, u32 artSet) {
    if (side == o->side && artSet == o->artSet) return;
    o->side = side;
    o->artSet = artSet;
    u32 pair[2] = {side, artSet};
    // The slots need the pair for their tooltip placement and assert that it is within range.
    for (u32 i = 0; i < SLOTS; i++)
        if (HFrame slot = FrGetChild(o->frame, i)) FrSendMsg(slot, 71, pair, nullptr);
    // The background depends on side and art set, so what was drawn for the old pair is dropped.
    FrClearModels(o->frame);
}

void DrawBackground(const Bar* o, const FrDrawRecord* d) {
    if (o->side > 3 || o->artSet > 1) return;
    const Art& a = kArt[o->side + 4 * o->artSet];
    float rect[4] = {-a.margins[0], -a.margins[1], d->width + a.margins[2], d->height + a.margins[3]};
    // Swapping two ends of the rectangle mirrors the picture. On side 2 x runs from width + 11 to
    // -7.
    if (a.mirror & 1) {
        const float x = rect[0];
        rect[0] = rect[2], rect[2] = x;
    }
    if (a.mirror & 2) {
        const float y = rect[1];
        rect[1] = rect[3], rect[3] = y;
    }
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(a.file, name);
    const u32 size[2] = {64, 64};
    FrAddNineSliceThirds(o->frame, rect, name, size, 7, 26, 0, nullptr);
}

void Layout(const Bar* o, u32 style, float w, float h, FrSize* measured) {
    const GmSkBarGrid g = GmSkBarGridFor(style, w, h);
    // A measure request only reports the grid's size and moves no slot.
    if (measured) {
        *measured = FrSize{g.columns * g.cell, g.rows * g.cell};
        return;
    }
    // Slot 0 starts the top row and y falls from row to row. At 200 by 100 the grid is 4 by 2 with
    // cells of 50: slot 0 is at (0, 50) and slot 4 at (0, 0).
    float x = 0, y = h - g.cell;
    for (u32 i = 0; i < SLOTS; i++) {
        if (HFrame slot = FrGetChild(o->frame, i)) FrSetRectAnchored(slot, FrPoint{x, y}, FrSize{g.cell, g.cell});
        x += g.cell;
        if ((i + 1) % g.columns == 0) {
            x = 0;
            y -= g.cell;
        }
    }
}

void CreateBar(const FrMsgRecord* r) {
    if (Of<Bar>(r)) EdAssertFail("!obj", kSrc, ED_LINE(560));
    Bar* o = new (MemAlloc(sizeof(Bar), 0, kSrc, ED_LINE(561))) Bar{r->frame, 0, SIDE_UNKNOWN, ART_UNKNOWN};
    *r->param = (uintptr_t)o;
    // Background and single row concern only the bar, so the slots do not get those bits.
    const u32 slotStyle = r->style & (STYLE_TIPS | STYLE_EDIT | STYLE_USE);
    // The child id equals the slot index; the bar finds its slots by it when it lays them out or
    // sends to them.
    for (u32 i = 0; i < SLOTS; i++) FrCreate(r->frame, slotStyle, i, GmSkBarSlotProc, i, nullptr);
    // Comes after the slots exist, as it sends them the look. Side 0 holds until the first
    // rectangle arrives.
    SetLook(o, 0, InstanceType() == MSCLI_INSTANCE_TOWN ? 1 : 0);
}

}  // namespace

GmSkBarGrid GmSkBarGridFor(u32 style, float w, float h) {
    // Keeps the ratio w / h below from dividing by zero.
    if (h == 0) return GmSkBarGrid{8, 1, 0};
    if (style & STYLE_ONE_ROW) return GmSkBarGrid{8, 1, w / 8 < h ? w / 8 : h};
    u32 columns = 1;
    float best = INFINITY;
    for (u32 c : {1u, 2u, 4u, 8u}) {
        // With c columns and 8 / c rows of square cells the ratio of width to height is c x c / 8:
        // 0.125, 0.5, 2 or 8. A ratio of 3 is nearest to 2, giving 4 columns. On a tie the smaller
        // column count stays.
        const float d = fabsf((float)(c * c) / 8 - w / h);
        if (d < best) best = d, columns = c;
    }
    const u32 rows = SLOTS / columns;
    const float cw = w / columns, ch = h / rows;
    // The smaller measure keeps the cells square and inside the area.
    return GmSkBarGrid{columns, rows, cw < ch ? cw : ch};
}

u32 GmSkBarSlotProc(const FrMsgRecord* record, void* in, void* out) {
    Slot* o = Of<Slot>(record);
    switch (record->message) {
    case FR_MSG_CREATE: CreateSlot(record, in); break;
    // Clearing the word makes later messages to this frame find no object.
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        if (o) {
            if (o->agent) Resync(o);
            Click(o, record->style, (const FrMouseMsg*)in);
        }
        return 0;
    case FR_MSG_MOUSE_OVER:
        if (o && !(record->style & STYLE_EDIT)) ToIcon(o, 81, in && o->skill ? 1u : 0u);
        break;
    // 36 and 37 reach the slot a drag began on, with its end and its feedback; 38 to 40 reach the
    // slot under it, for the drop, leaving and passing over.
    case 36:
        if (o && in) DragEnded(o, (const FrDragMsg*)in);
        return 0;
    case 37:
        if (o && in) DragFeedback(o, (const FrDragMsg*)in);
        return 0;
    case 38:
        if (o && in) {
            Resync(o);
            Drop(o, (const FrDragMsg*)in);
        }
        return 0;
    case 39:
        if (o) ToIcon(o, 85, 0u);
        return 0;
    case 40:
        if (o && in) {
            if (o->agent) Resync(o);
            DragOver(o, (const FrDragMsg*)in);
        }
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in)
            if (HFrame icon = Icon(o)) {
                const float* size = (const float*)in;
                FrSetRectAnchored(icon, FrPoint{0, 0}, FrSize{size[0], size[1]});
            }
        if (o && in)
            if (HFrame veil = FrGetChild(o->frame, C_DARK)) {
                const float* size = (const float*)in;
                FrSetRectAnchored(veil, FrPoint{0, 0}, FrSize{size[0], size[1]});
            }
        return 0;
    // From the bar: the agent's number is in the pointer itself, and 0 empties the slot.
    case 70:
        if (o) SetAgent(o, record->style, (u32)(uintptr_t)in);
        return 1;
    case 71: {
        const u32* pair = (const u32*)in;
        if (!pair || pair[0] > 3 || pair[1] > 1) EdAssertFail("side <= 3 && artSet <= 1", kSrc, ED_LINE(640));
        if (o && (pair[0] != o->tipSide || pair[1] != o->tipArtSet)) {
            o->tipSide = pair[0];
            o->tipArtSet = pair[1];
            SetTipPlacement(o);
        }
        return 1;
    }
    // Kept out of OnNotice because that reads the slot again first, and OnBarChanged needs the old
    // skill to tell whether a new one arrived.
    case N_BAR:
        if (o && Word(in, 0) && Word(in, 0) == o->agent) OnBarChanged(o, record->style);
        return 0;
    default:
        if (o && (record->message == FR_NOTICE_KEY_MAP || record->message == FR_NOTICE_HOVER ||
                  (record->message >= N_ADRENALINE_TIMER && record->message <= N_RECHARGE) ||
                  record->message == NOTICE_PREFERENCE || record->message == NOTICE_DARK ||
                  record->message == NOTICE_POINT_AT_SLOT)) {
            OnNotice(o, record->style, record->message, in);
            return 0;
        }
        break;
    }
    return FrDefProc(record, in, out);
}

u32 GmSkBarProc(const FrMsgRecord* record, void* in, void* out) {
    Bar* o = Of<Bar>(record);
    switch (record->message) {
    case FR_MSG_CREATE: CreateBar(record); break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_RECT_CHANGED:
        // Only the side follows the rectangle; the art set stays as chosen at creation.
        if (o && in) SetLook(o, SideOf((const float*)in), o->artSet);
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Layout(o, record->style, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            Layout(o, record->style, m->w, m->h, m->wanted);
        }
        return 0;
    case FR_MSG_DRAW:
        if (o && in && (record->style & STYLE_BACKGROUND) && (((const FrDrawRecord*)in)->layers & 1))
            DrawBackground(o, (const FrDrawRecord*)in);
        break;
    case 70: {
        if (!out) EdAssertFail("geometry", kSrc, ED_LINE(700));
        GmSkBarGeometry* g = (GmSkBarGeometry*)out;
        *g = GmSkBarGeometry{};
        // Reports the first slot's geometry; the result stays zeroed if that slot does not exist.
        if (HFrame slot = FrGetChild(record->frame, 0))
            FrGetGeometry(slot, &g->position, &g->size, &g->parentSize, &g->flags);
        return 1;
    }
    case 71: {
        const u32 agent = (u32)(uintptr_t)in;
        // The agent is passed on only when it changes. Each slot then reads its own record, key
        // label and dark state.
        if (o && agent != o->agent) {
            o->agent = agent;
            for (u32 i = 0; i < SLOTS; i++)
                if (HFrame slot = FrGetChild(record->frame, i)) FrSendMsg(slot, 70, (void*)(uintptr_t)agent, nullptr);
        }
        return 1;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
