// The effect monitor: for one agent, a grid of square icons for the effects that lie on it (one
// per skill, with up to three special icons: a mission counter, a value and the morale), or in
// its upkeep mode for the buffs the agent maintains on others. Icons keep to sort groups, pop
// when an effect arrives or is renewed, sweep a countdown for timed effects and blink faster
// and faster in their last seconds; clicking one selects the agent concerned.
#include <math.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Pr/Pr.h"

namespace {

// Keeps one child frame per icon and tells the kinds of icon apart by child id, while the order of
// the siblings is the order on screen. Message 70 gives GmEffectProc an agent and builds its icons
// from the character client's lists; after that, notices add more. A skill icon keeps the list of
// its skill's buffs and reports to the monitor: CODE_SHOWN has it moved to the end of its sort
// group, CODE_EMPTY has it destroyed. The monitor sends its icons 70 to pop, 71 for tip placement
// and, to a new skill icon, 72 with the first buff.
const char kSrc[] = "GmEffect";

enum : u32 {
    STYLE_FILL = 0x1000,
    STYLE_UPKEEP = 0x2000,
    STYLE_COMPACT = 0x4000,
    ICON_STYLE = 0x300,
    ICON_COMPACT = 0x1000,
    ID_COUNTER = 1,
    ID_VALUE = 2,
    ID_MORALE = 3,
    ID_SKILL_BASE = 4,
    ID_UPKEEP_BASE = 0x1000004,
    ID_NOT_ICON = 0x2000004,
    // The largest buff id an icon can stand for: 0x1000004 + 0xFFFFFF is 0x2000003, the last id
    // below ID_NOT_ICON. A larger one would leave the icon range, so both arrival functions refuse
    // it.
    ID_LAST = 0xFFFFFF,
    GROUP_UNSORTED = 14,
    SKILL_COUNTER = 1912,
    SKILL_REPORTED_AS_ACTION = 2854,
    TYPE_NOT_LISTED = 8,
    PREF_NO_TIPS = 51,
    CODE_SHOWN = 6,
    CODE_EMPTY = 7,
    NOTICE_VALUE = 0x10000046,
    NOTICE_MORALE = 0x10000047,
    NOTICE_TARGET_ADDED = 0x10000055,
    NOTICE_TARGET_RENEWED = 0x10000056,
    NOTICE_TARGET_REMOVED = 0x10000057,
    NOTICE_SOURCE_ADDED = 0x10000062,
    NOTICE_SOURCE_REMOVED = 0x10000063,
    NOTICE_PREFERENCE = 0x1000013E,
    NOTICE_SELECT_AGENT = 0x100000B0,
};

// ---- the monitor ----

struct Monitor {
    HFrame frame;
    u32 agent;
    float iconSize;
    i32 z;
    u32 quadrant;  // 1 right half, 2 upper half, 4 taller than wide
};

template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

bool IsIcon(HFrame child) { return FrGetChildId(child) < ID_NOT_ICON; }

// The next sibling is read after f returns, so f must not destroy or move the icon it is given;
// ShowAgent therefore collects the frames first.
template <class F>
void EachIcon(HFrame monitor, F f) {
    for (HFrame c = FrGetRelative(monitor, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(monitor, FR_REL_NEXT_CREATED, c))
        if (IsIcon(c)) f(c);
}

// The place in the table sets the order on screen: type 8 gives group 4, type 22 at index 2 gives
// 6. Other types from 1 to 29 share group 13, and anything else is logged and stays unsorted.
u32 GroupOfType(u32 type, u32 skill) {
    static const u32 kTypes[9] = {8, 4, 22, 5, 10, 3, 19, 12, 6};
    for (u32 i = 0; i < 9; i++)
        if (kTypes[i] == type) return 4 + i;
    if (type >= 1 && type <= 29) return 13;
    LogPrintf(2,
              "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: %u) \n "
              "PLEASE REPORT THIS ERROR IN THE FORUMS!",
              type, skill);
    return GROUP_UNSORTED;
}

// Groups do not follow the ids: morale has the highest special id but comes before the value. The
// specials take 0 to 2, upkeep 3 and skills 4 upwards, and an id outside the ranges is a program
// error.
u32 GroupOf(u32 id) {
    if (id == ID_COUNTER) return 0;
    if (id == ID_MORALE) return 1;
    if (id == ID_VALUE) return 2;
    if (id >= ID_SKILL_BASE && id < ID_UPKEEP_BASE) return GroupOfType(ConstSkillGet(id - ID_SKILL_BASE)->type, id - 4);
    if (id >= ID_UPKEEP_BASE && id < ID_NOT_ICON) return 3;
    EdAssertFail("sort id in the table", kSrc, ED_LINE(120));
}

// Puts the icon behind the last one of its group, and pops it if that moved it or sorted it for
// the first time. With groups 0, 4, 4, 13, renewing the first 4 finds the 13 as before, sees the
// other 4 as next sibling and moves the icon between them. Renewing the last 4 changes nothing, so
// it does not pop.
void ActivateEffect(Monitor* o, HFrame icon) {
    u32 group = (u32)FrGetUserData(icon);
    bool changed = false;
    if (group == GROUP_UNSORTED) {
        // The group is stored before the search below, or the icon, still marked 14, could be
        // found as its own successor.
        group = GroupOf(FrGetChildId(icon));
        FrSetUserData(icon, group);
        changed = true;
    }
    HFrame before = 0;
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c))
        if (IsIcon(c) && (u32)FrGetUserData(c) > group) {
            before = c;
            break;
        }
    if (FrGetRelative(o->frame, FR_REL_NEXT_CREATED, icon) != before) {
        FrMoveSibling(icon, 1, before);
        FrInvalidateLayout(o->frame);
        changed = true;
    }
    if (!changed) return;
    FrSendMsg(icon, 70, nullptr, nullptr);
    FrSetZOrder(icon, o->z++);
}

HFrame MakeIcon(Monitor* o, u32 id, FrProc proc, uintptr_t param) {
    if (FrGetChild(o->frame, id)) EdAssertFail("!GetChild(childId)", kSrc, ED_LINE(148));
    const u32 style = FrTestStyle(o->frame, STYLE_COMPACT) ? ICON_STYLE | ICON_COMPACT : ICON_STYLE;
    HFrame icon = FrCreate(o->frame, style, id, proc, param, nullptr);
    if (!icon) return 0;
    FrSetZOrder(icon, o->z++);
    FrSendMsg(icon, 71, (void*)(uintptr_t)o->quadrant, nullptr);
    FrSetUserData(icon, GROUP_UNSORTED);
    // The new icon goes to the end, marked unsorted, which makes ActivateEffect place it and pop
    // it. It already has its quadrant by then.
    FrMoveSibling(icon, 1, 0);
    FrInvalidateLayout(o->frame);
    ActivateEffect(o, icon);
    return icon;
}

void MakeValueIcon(Monitor* o) {
    if (!FrGetChild(o->frame, ID_VALUE) && ChCliAgentGetPairValue(o->agent))
        MakeIcon(o, ID_VALUE, GmEffectValueIconProc, o->agent);
}

void MakeMoraleIcon(Monitor* o) {
    if (!FrGetChild(o->frame, ID_MORALE) && GmEffectMoraleShown(ChCliMoraleGetOf(o->agent)))
        MakeIcon(o, ID_MORALE, GmEffectMoraleIconProc, o->agent);
}

// The ids are checked first because the child ids and the skill table lookup are built on them. A
// skill icon already there needs nothing from here: it listens for the same notice and adds the
// buff itself.
void BuffArrived(Monitor* o, const ChCliBuffTarget* buff) {
    if (!buff->skill || buff->skill > GM_SKILL_MAX || buff->buffId > ID_LAST) {
        LogPrintf(2, "GmEffect: buff %u of skill %u on agent %u cannot be shown", buff->buffId, buff->skill, o->agent);
        return;
    }
    const ConstSkillRec* s = ConstSkillGet(buff->skill);
    if (buff->skill == SKILL_COUNTER) {
        if (!FrGetChild(o->frame, ID_COUNTER)) MakeIcon(o, ID_COUNTER, GmEffectCounterIconProc, o->agent);
    } else if (!FrGetChild(o->frame, ID_SKILL_BASE + buff->skill)) {
        const GmEffectSkillIconParam param{o->agent, buff->skill};
        if (HFrame icon = MakeIcon(o, ID_SKILL_BASE + buff->skill, GmEffectSkillIconProc, (uintptr_t)&param))
            FrSendMsg(icon, 72, (void*)buff, nullptr);
    }
    if (s->type != TYPE_NOT_LISTED) HelpGuideRecentSkill(buff->skill);
}

// Upkeep icons are keyed by buff id, not by skill: one skill kept up on three agents gives three
// icons.
void UpkeepArrived(Monitor* o, const ChCliBuffSource* buff) {
    if (!buff->buffId || buff->skill > GM_SKILL_MAX || buff->buffId > ID_LAST) {
        LogPrintf(2, "GmEffect: upkeep %u of skill %u by agent %u cannot be shown", buff->buffId, buff->skill,
                  o->agent);
        return;
    }
    if (FrGetChild(o->frame, ID_UPKEEP_BASE + buff->buffId)) return;
    const GmEffectUpkeepIconParam param{o->agent, buff};
    MakeIcon(o, ID_UPKEEP_BASE + buff->buffId, GmEffectUpkeepIconProc, (uintptr_t)&param);
}

// The agent is stored before the icons are made, because the functions that make them read it from
// o. Asking for the agent already shown does nothing; agent 0 just clears the monitor.
void ShowAgent(Monitor* o, u32 style, u32 agent) {
    if (agent == o->agent) return;
    o->agent = agent;
    std::vector<HFrame> icons;
    EachIcon(o->frame, [&](HFrame c) { icons.push_back(c); });
    for (HFrame c : icons) FrDestroy(c);
    if (!agent) return;
    u32 cursor = 0;
    if (style & STYLE_UPKEEP) {
        while (const ChCliBuffSource* b = ChCliBuffNextSourceOf(agent, &cursor)) UpkeepArrived(o, b);
        return;
    }
    MakeValueIcon(o);
    MakeMoraleIcon(o);
    while (const ChCliBuffTarget* b = ChCliBuffNextTargetOf(agent, &cursor)) BuffArrived(o, b);
}

// Finds the part of the screen the monitor's centre lies in. On 1920 by 1080, a centre at (1500,
// 900) with a size of 300 by 50 gives 1 | 2 = 3. Icons are told only when the value changes; those
// made later get it from MakeIcon.
void Quadrant(Monitor* o) {
    FrPoint at;
    FrSize size;
    FrGetGeometry(o->frame, &at, &size, nullptr, nullptr);
    FrPoint centre;
    FrMapPoint(&centre, o->frame, FrPoint{size.w / 2, size.h / 2}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    u32 q = 0;
    if (centre.x >= screen.w / 2) q |= 1;
    if (centre.y > screen.h / 2) q |= 2;
    if (size.h > size.w) q |= 4;
    if (q == o->quadrant) return;
    o->quadrant = q;
    EachIcon(o->frame, [&](HFrame c) { FrSendMsg(c, 71, (void*)(uintptr_t)q, nullptr); });
    FrInvalidateLayout(o->frame);
}

// Limited by the shorter side and by iconSize: 200 by 40 with iconSize 52 gives 40. The result is
// at least 1, because Arrange and Measure divide by it.
float Cell(const Monitor* o, float w, float h) {
    float e = w < h ? w : h;
    if (o->iconSize < e) e = o->iconSize;
    return e < 1 ? 1 : e;
}

void Arrange(Monitor* o, float w, float h) {
    const float e = Cell(o, w, h);
    const bool right = o->quadrant & 1, upper = o->quadrant & 2;
    const float x0 = right ? w - e : 0, dx = right ? -e : e;
    const float y0 = upper ? h - e : 0, dy = upper ? -e : e;
    const bool columns = h > w;
    const u32 along = (u32)floorf((columns ? h : w) / e);
    const bool wraps = floorf((columns ? w : h) / e) > 1;
    float x = x0, y = y0;
    u32 n = 0;
    EachIcon(o->frame, [&](HFrame c) {
        // At 160 by 110 with e = 52, along is 3 and two rows fit, so icon number 3, counted from
        // 0, opens the second row. Where a single line fits there is no wrapping, and the icons
        // run on past the end.
        if (wraps && n && along && n % along == 0) {
            if (columns) x += dx, y = y0;
            else y += dy, x = x0;
        }
        FrSetRectAnchored(c, FrPoint{x, y}, FrSize{e, e});
        if (columns) y += dy;
        else x += dx;
        n++;
    });
}

// The size wanted is a whole number of cells, with the count along the long side rounded up. For 5
// icons, 300 by 110 and e = 52: r = 2, c = (5 + 1) / 2 = 3, so 156 by 104.
FrSize Measure(Monitor* o, u32 style, float w, float h) {
    if (style & STYLE_FILL) return FrSize{w, h};
    u32 n = 0;
    EachIcon(o->frame, [&](HFrame) { n++; });
    if (!n) return FrSize{0, 0};
    const float e = Cell(o, w, h);
    if (w >= h) {
        u32 r = (u32)floorf(h / e);
        if (!r) r = 1;
        const u32 c = floorf(w / e) > 1 ? (n + r - 1) / r : 1;
        return FrSize{c * e, (r < n ? r : n) * e};
    }
    u32 k = (u32)floorf(w / e);
    if (!k) k = 1;
    const u32 c = floorf(h / e) > 1 ? (n + k - 1) / k : 1;
    return FrSize{(k < n ? k : n) * e, c * e};
}

// ---- the skill effect icon ----

struct Buff {
    u32 buffId, caster, strength;
};

struct SkillIcon {
    HFrame frame;
    u32 agent, skill;
    std::vector<Buff> buffs;  // by strength, weakest first
    u32 level;
    // sweep is the longest countdown so far, elapsed the time since the current one began,
    // countdown its length. nextBlink is on the same clock as elapsed.
    float sweep, elapsed, countdown, nextBlink;
    bool ticking;
};

// The strongest buff is at the back. From 100 on, 100 is taken off: 112 gives level 12, 99 gives
// 99.
u32 LevelOf(const SkillIcon* o) {
    if (o->buffs.empty()) return 0;
    const u32 s = o->buffs.back().strength;
    return s >= 100 ? s - 100 : s;
}

void SkillTip(SkillIcon* o) {
    if (PrGetFlag(PREF_NO_TIPS)) {
        FrClearTip(o->frame);
        return;
    }
    const GmTipSkillParam tip{o->skill, 0, 2, 0, o->level};
    FrSetTip(o->frame, 0, GmTipSkillProc, &tip, sizeof tip);
}

void UpdateLevel(SkillIcon* o) {
    const u32 level = LevelOf(o);
    if (level == o->level) return;
    o->level = level;
    SkillTip(o);
}

// Starts a countdown only if it outlasts the present one: with 10 seconds of which 4 have passed,
// r = 5 is ignored and r = 8 starts over. After expiry the time left is negative, so a positive r
// starts again. !(r > 0) refuses a NaN as well.
void Countdown(SkillIcon* o, float r) {
    if (!(r > 0) || o->countdown - o->elapsed >= r) return;
    if (r > o->sweep) o->sweep = r;
    o->elapsed = 0;
    o->countdown = r;
    HFrame image = FrGetChild(o->frame, 0);
    if (image) FrSetOpacity(image, 1.0f);
    o->nextBlink = GmEffectBlinkStart(r);
    if (image) {
        const float pair[2] = {r, o->sweep};
        FrSendMsg(image, 77, (void*)pair, nullptr);
    }
    if (!o->ticking) {
        o->ticking = true;
        FrRegisterNotice(o->frame, FR_NOTICE_TICK);
    }
}

void Tick(SkillIcon* o, float dt) {
    o->elapsed += dt;
    HFrame image = FrGetChild(o->frame, 0);
    // The end of the countdown does not remove the icon: it stays at a quarter opacity until its
    // buffs are reported gone or a new countdown begins.
    if (o->elapsed > o->countdown) {
        if (image) FrSetOpacity(image, 0.25f);
        FrUnregisterNotice(o->frame, FR_NOTICE_TICK);
        o->ticking = false;
        return;
    }
    if (o->elapsed > o->nextBlink) {
        if (image) FrSetOpacity(image, FrGetOpacity(image) <= 0.25f ? 1.0f : 0.25f);
        o->nextBlink += GmEffectBlinkStep(o->countdown - o->nextBlink);
    }
}

float Seconds(u32 bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void Insert(SkillIcon* o, const ChCliBuffTarget* b) {
    if (b->skill != o->skill) EdAssertFail("buff->skillId == m_skillId", kSrc, ED_LINE(330));
    // Inserting at the lower bound goes by strength and puts a newcomer before its equals, so the
    // earlier buff stays nearer the back, where LevelOf and ClickSkill look first.
    auto at = std::lower_bound(o->buffs.begin(), o->buffs.end(), b->value,
                               [](const Buff& e, u32 s) { return e.strength < s; });
    o->buffs.insert(at, Buff{b->buffId, b->other, b->value});
    const float duration = Seconds(b->duration);
    // The buff may have begun earlier: 20 seconds started 5000 ms ago leave 15. A result of zero
    // or less is ignored by Countdown.
    if (duration > 0) Countdown(o, duration - (float)(TimeGetMs() - b->start) * 0.001f);
    UpdateLevel(o);
    FrNotifyParent(o->frame, CODE_SHOWN, nullptr, nullptr);
}

// w is {buffId, strength, duration bits}. The notice names no agent or skill, so a skill icon
// looks for the id among its buffs and does nothing when it is not there. The duration counts from
// now, with no start time to subtract.
void Renew(SkillIcon* o, const u32* w) {
    for (Buff& b : o->buffs)
        if (b.buffId == w[0]) {
            b.strength = w[1];
            Countdown(o, Seconds(w[2]));
            UpdateLevel(o);
            FrNotifyParent(o->frame, CODE_SHOWN, nullptr, nullptr);
            return;
        }
}

void Remove(SkillIcon* o, u32 buffId) {
    for (size_t i = o->buffs.size(); i-- > 0;)
        if (o->buffs[i].buffId == buffId) {
            o->buffs.erase(o->buffs.begin() + (std::ptrdiff_t)i);
            UpdateLevel(o);
            // CODE_EMPTY makes the monitor destroy this frame and with it o, so nothing may touch
            // o afterwards; the return follows at once.
            if (o->buffs.empty()) FrNotifyParent(o->frame, CODE_EMPTY, nullptr, nullptr);
            return;
        }
}

u32 Pressed(const FrMouseMsg* m) { return m && m->button == 0 && m->held; }

void ClickSkill(SkillIcon* o, const FrMouseMsg* m) {
    // From the back of the list, the first caster that is still a valid agent is selected. Finding
    // none does not stop the command below.
    for (size_t i = o->buffs.size(); i-- > 0;)
        if (o->buffs[i].caster && AvIsAgentValid(o->buffs[i].caster)) {
            u32 select[2] = {(m->modifiers & 1) ? 7u : 6u, o->buffs[i].caster};
            FrPostNotice(NOTICE_SELECT_AGENT, select, nullptr);
            break;
        }
    if (!GmIsCommand148Held()) return;
    if (o->skill == SKILL_REPORTED_AS_ACTION) ChCliSendAgentAction(8, o->agent);
    else ChCliSend27(o->agent, o->skill);
}

// ---- the upkeep icon ----

struct UpkeepIcon {
    HFrame frame;
    u32 owner, skill, buffId, target;
};

void UpkeepTip(UpkeepIcon* o) {
    if (PrGetFlag(PREF_NO_TIPS)) {
        FrClearTip(o->frame);
        return;
    }
    const GmUpkeepInfoRecord tip{o->buffId, o->skill, o->target};
    FrSetTip(o->frame, 0, GmUpkeepInfoProc, &tip, sizeof tip);
}

void ClickUpkeep(UpkeepIcon* o, const FrMouseMsg* m) {
    if (m->modifiers & 1) {
        ChCliSend2F(o->buffId);
        return;
    }
    if (!o->target || !AvIsAgentValid(o->target)) return;
    AvSelectSetTarget(o->target);
    if (GmIsCommand148Held()) ChCliSend26(o->owner, o->buffId);
}

}  // namespace

// ---- shared by every icon of the monitor ----

bool GmEffectMoraleShown(i32 morale) {
    // An agent the character client has no morale for answers 0: nothing to show either.
    return morale != 100 && morale != 0;
}

// The blinking lead is a fifth of r, held between 2 and 4 seconds: r = 15 starts at 12, r = 60 at
// 56, and r = 1.5 at 0, that is at once.
float GmEffectBlinkStart(float r) {
    float lead = 0.2f * r;
    if (lead < 2) lead = 2;
    if (lead > 4) lead = 4;
    return r - lead > 0 ? r - lead : 0;
}

float GmEffectBlinkStep(float left) {
    float step = left / 8;
    if (step < 0.0625f) step = 0.0625f;
    if (step > 0.333f) step = 0.333f;
    return step;
}

// Both codes are a sum of 2 or 4 for the side and 8 or 1 for the height. A wide monitor gives them
// the same side and opposite heights, a tall one the reverse: q = 3 gives 10 and 3, q = 5 gives 3
// and 5.
void GmEffectIconPlaceTip(HFrame icon, u32 q) {
    const bool tall = q & 4, right = q & 1, upper = q & 2;
    u32 anchor, mode;
    if (!tall) {
        anchor = mode = right ? 2 : 4;
    } else if (right) {
        anchor = 2, mode = 4;
    } else {
        anchor = 4, mode = 2;
    }
    anchor += upper ? 8 : 1;
    mode += tall ? (upper ? 8 : 1) : (upper ? 1 : 8);
    const float offset[2] = {0, 0};
    FrSetTipPlacement(icon, anchor, mode, offset);
}

// A floater already running is left to finish. The image is hidden while the floater stands in for
// it, until GmEffectIconPopEnded shows it again.
void GmEffectIconPop(HFrame icon, u32 imageChild, u32 floaterChild, i32 z) {
    if (FrGetChild(icon, floaterChild)) return;
    HFrame image = FrGetChild(icon, imageChild);
    if (!image) return;
    FrShow(image, 0);
    HGrModel model = nullptr;
    float rect[4] = {0, 0, 1, 1};
    // A skill image hands over its finished model and rectangle; for another kind of image a quad
    // is built from its list cell. In both cases the model handle is closed at the end, after the
    // floater has been created.
    if (FrHasProc(image, GmCtlSkImageProc)) {
        GmSkDragImage drag{};
        FrSendMsg(image, 71, nullptr, &drag);
        model = drag.model;
        rect[0] = drag.x, rect[1] = drag.y, rect[2] = drag.x + drag.w, rect[3] = drag.y + drag.h;
    } else {
        HFrameImageList list = nullptr;
        u32 cell = 0;
        CtlImageListGet(image, &list, &cell);
        if (list && cell != ~0u) {
            float extent[2], origin[2];
            if (HGrMaterial material = FrImageListGetCellUv(list, cell, extent, origin)) {
                model = GmCtlSkImageQuadModel(rect, material, origin, extent);
                HandleCloseSafe(material);
            }
        }
        HandleCloseSafe(list);
    }
    GmEffectFloaterParam param;
    GmEffectFloaterMonitorParam(model, rect, FrTestStyle(icon, ICON_COMPACT) ? 1 : 0, &param);
    if (HFrame floater = FrCreate(icon, 0x100, floaterChild, GmEffectFloaterProc, (uintptr_t)&param, nullptr))
        FrSetZOrder(floater, z);
    HandleCloseSafe(model);
}

// The floater reports its end with the same code the icons use towards the monitor, so the child
// id has to match as well.
u32 GmEffectIconPopEnded(HFrame icon, const FrNotifyRecord* n, u32 imageChild, u32 floaterChild) {
    if (!n || n->childId != floaterChild || n->code != CODE_SHOWN) return 0;
    if (HFrame image = FrGetChild(icon, imageChild)) FrShow(image, 1);
    if (HFrame floater = FrGetChild(icon, floaterChild)) FrDestroy(floater);
    return 1;
}

u32 GmEffectProc(const FrMsgRecord* record, void* in, void* out) {
    Monitor* o = Of<Monitor>(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(470));
        o = new (MemAlloc(sizeof(Monitor), 0, kSrc, ED_LINE(471))) Monitor{record->frame, 0, 52.0f, 0, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        for (u32 code : {(u32)NOTICE_VALUE, (u32)NOTICE_MORALE, (u32)NOTICE_TARGET_ADDED, (u32)NOTICE_SOURCE_ADDED})
            FrRegisterNotice(record->frame, code);
        break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70:
        if (o) ShowAgent(o, record->style, (u32)(uintptr_t)in);
        return 1;
    case 71: {
        float size;
        // The size travels as the bits of a float inside the pointer argument, so the bits are
        // copied, not converted.
        const u32 bits = (u32)(uintptr_t)in;
        memcpy(&size, &bits, sizeof size);
        if (o && size != o->iconSize) {
            o->iconSize = size;
            FrInvalidateLayout(record->frame);
            FrUpdateLayout(record->frame);
        }
        return 1;
    }
    case NOTICE_VALUE:
        if (o && o->agent && !(record->style & STYLE_UPKEEP) && in && ((const u32*)in)[0] == o->agent) MakeValueIcon(o);
        return 0;
    case NOTICE_MORALE:
        if (o && o->agent && !(record->style & STYLE_UPKEEP) && in && ((const u32*)in)[0] == o->agent)
            MakeMoraleIcon(o);
        return 0;
    case NOTICE_TARGET_ADDED: {
        const GmEffectBuffNotice* n = (const GmEffectBuffNotice*)in;
        if (o && o->agent && !(record->style & STYLE_UPKEEP) && n && n->agent == o->agent && n->buff)
            BuffArrived(o, (const ChCliBuffTarget*)n->buff);
        return 0;
    }
    case NOTICE_SOURCE_ADDED: {
        const GmEffectBuffNotice* n = (const GmEffectBuffNotice*)in;
        if (o && o->agent && (record->style & STYLE_UPKEEP) && n && n->agent == o->agent && n->buff)
            UpkeepArrived(o, (const ChCliBuffSource*)n->buff);
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n || n->childId >= ID_NOT_ICON || !n->frame) break;
        if (n->code == CODE_SHOWN) {
            ActivateEffect(o, n->frame);
            return 1;
        }
        if (n->code == CODE_EMPTY) {
            FrDestroy(n->frame);
            FrInvalidateLayout(record->frame);
            return 1;
        }
        break;
    }
    case FR_MSG_RECT_CHANGED:
        if (o) Quadrant(o);
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(o, record->style, m->w, m->h);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmEffectSkillIconProc(const FrMsgRecord* record, void* in, void* out) {
    SkillIcon* o = Of<SkillIcon>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(550));
        const GmEffectSkillIconParam* p = in ? *(const GmEffectSkillIconParam* const*)in : nullptr;
        if (!p || !p->agent || !p->skill) EdAssertFail("param && agentId && skillId", kSrc, ED_LINE(552));
        o = new (MemAlloc(sizeof(SkillIcon), 0, kSrc, ED_LINE(553))) SkillIcon{record->frame, p->agent, p->skill};
        *record->param = (uintptr_t)o;
        if (HFrame image = FrCreate(record->frame, 0x1080, 0, GmCtlSkImageProc, 0, nullptr)) {
            FrSetMouseFlags(image, 0, 0xFFFFFFFF);
            FrSendMsg(image, 87, (void*)(uintptr_t)o->skill, nullptr);
        }
        // UpdateLevel sets a tip only when the level changes, so an icon whose first buff has
        // level 0 depends on this call.
        SkillTip(o);
        for (u32 code :
             {(u32)NOTICE_TARGET_ADDED, (u32)NOTICE_TARGET_RENEWED, (u32)NOTICE_TARGET_REMOVED, (u32)NOTICE_PREFERENCE})
            FrRegisterNotice(record->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            // The vector needs its destructor run by hand, because the object was built by
            // placement new and MemFree is given only the memory.
            o->~SkillIcon();
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70: GmEffectIconPop(record->frame, 0, 1, 1); return 1;
    case 71: GmEffectIconPlaceTip(record->frame, (u32)(uintptr_t)in); return 1;
    case 72:
        if (o && in) Insert(o, (const ChCliBuffTarget*)in);
        return 1;
    case GM_EFFECT_REQUEST_LEVEL:
        if (out) *(u32*)out = o ? o->level : 0;
        return 1;
    case NOTICE_TARGET_ADDED: {
        const GmEffectBuffNotice* n = (const GmEffectBuffNotice*)in;
        // The notice can concern another agent or skill, and Insert asserts on a foreign skill, so
        // both are compared here.
        if (o && n && n->buff && n->agent == o->agent && ((const ChCliBuffTarget*)n->buff)->skill == o->skill)
            Insert(o, (const ChCliBuffTarget*)n->buff);
        return 0;
    }
    case NOTICE_TARGET_RENEWED:
        if (o && in) Renew(o, (const u32*)in);
        return 0;
    case NOTICE_TARGET_REMOVED:
        if (o) Remove(o, (u32)(uintptr_t)in);
        return 0;
    case NOTICE_PREFERENCE:
        if (o && in && ((const u32*)in)[0] == PREF_NO_TIPS) SkillTip(o);
        return 0;
    case FR_NOTICE_TICK:
        if (o && in) Tick(o, *(const float*)in);
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (o && Pressed((const FrMouseMsg*)in)) ClickSkill(o, (const FrMouseMsg*)in);
        return 0;
    case FR_MSG_NOTIFY:
        if (GmEffectIconPopEnded(record->frame, (const FrNotifyRecord*)in, 0, 1)) return 1;
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            const float* size = (const float*)in;
            for (u32 id : {0u, 1u})
                if (HFrame c = FrGetChild(record->frame, id))
                    FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{size[0], size[1]});
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmEffectUpkeepIconProc(const FrMsgRecord* record, void* in, void* out) {
    UpkeepIcon* o = Of<UpkeepIcon>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(620));
        const GmEffectUpkeepIconParam* p = in ? *(const GmEffectUpkeepIconParam* const*)in : nullptr;
        if (!p || !p->agent || !p->buff || !p->buff->buffId) EdAssertFail("agentId && buffId", kSrc, ED_LINE(622));
        o = new (MemAlloc(sizeof(UpkeepIcon), 0, kSrc, ED_LINE(623)))
            UpkeepIcon{record->frame, p->agent, p->buff->skill, p->buff->buffId, p->buff->other};
        *record->param = (uintptr_t)o;
        if (HFrame image = FrCreate(record->frame, 0x80, 1, GmCtlSkImageProc, 0, nullptr)) {
            FrSetZOrder(image, 0);
            FrSetMouseFlags(image, 0, 0xFFFFFFFF);
            FrSendMsg(image, 87, (void*)(uintptr_t)o->skill, nullptr);
        }
        UpkeepTip(o);
        FrRegisterNotice(record->frame, NOTICE_SOURCE_REMOVED);
        FrRegisterNotice(record->frame, NOTICE_PREFERENCE);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    // The ids are swapped against the skill icon: here the image is child 1 and the floater child
    // 0, as in the notify case below.
    case 70: GmEffectIconPop(record->frame, 1, 0, 1); return 1;
    case 71: GmEffectIconPlaceTip(record->frame, (u32)(uintptr_t)in); return 1;
    case NOTICE_SOURCE_REMOVED:
        // The notice is {owner, buffId}. The icon only reports itself empty; the monitor destroys
        // it.
        if (o && in && ((const u32*)in)[1] == o->buffId && ((const u32*)in)[0] == o->owner)
            FrNotifyParent(record->frame, CODE_EMPTY, nullptr, nullptr);
        return 0;
    case NOTICE_PREFERENCE:
        if (o && in && ((const u32*)in)[0] == PREF_NO_TIPS) UpkeepTip(o);
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (o && Pressed((const FrMouseMsg*)in)) ClickUpkeep(o, (const FrMouseMsg*)in);
        return 0;
    case FR_MSG_NOTIFY:
        if (GmEffectIconPopEnded(record->frame, (const FrNotifyRecord*)in, 1, 0)) return 1;
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            const float* size = (const float*)in;
            for (u32 id : {0u, 1u})
                if (HFrame c = FrGetChild(record->frame, id))
                    FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{size[0], size[1]});
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
