// The skill tome: the skills a tome can teach (its profession, elite exactly when the tome is,
// of a campaign the account has), those already known dimmed and tagged, and the window in
// which the player picks the skill the tome is used for.
#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkInt.h"
#include "Gm/Skill/GmSkill.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

// Walks the account's unlock bits in rising order, so the result is sorted by skill id. Without
// the bits the list comes back empty; what it held before is dropped either way.
void GmSkTomeSkills(u32 profession, u32 tomeFlag, std::vector<GmCtlSkListEntryData>* out) {
    out->clear();
    const Array<u32>* bits = AcctCliGetSkillUnlockBits();
    const u32 campaigns = MsCliGetCampaignMask();
    for (u32 w = 0; bits && w < bits->count; w++)
        for (u32 b = 0; b < 32; b++) {
            // Bit b of word w stands for skill w * 32 + b: bit 6 of word 2 is skill 70. Skill 0
            // means no skill throughout and is passed over.
            const u32 skill = w * 32 + b;
            if (!(bits->data[w] >> b & 1) || skill == 0) continue;
            // This check must come before ConstSkillGet, as the words may have bits for ids past
            // the table.
            if (skill > GM_SKILL_MAX) {
                LogPrintf(2, "GmSkTome: unlocked skill %u is not in the skill table; left out", skill);
                continue;
            }
            const ConstSkillRec* s = ConstSkillGet(skill);
            // Both sides are reduced to true or false first, since the flag bit gives 4 and the
            // tome's flag may be any nonzero value.
            if (s->profession != profession || ((s->flags & 0x4) != 0) != (tomeFlag != 0)) continue;
            // The remainder keeps the shift below 32, the width of the mask; a wider shift is
            // undefined.
            if (!(campaigns >> (s->campaign % 32) & 1)) continue;
            // A known skill stays in the list with flags 3. Bit 2 of that is what GmSkTomeCanLearn
            // tests to refuse it.
            out->push_back({skill, ChCliIsSkillUnlocked(skill) ? 3u : 0u});
        }
}

// An empty selection has skill 0, so it gives 0 here just as a known skill does.
u32 GmSkTomeCanLearn(GmCtlSkListEntryData selected) { return selected.skill && !(selected.flags & 2) ? 1 : 0; }

// ---- the slot icon: a skill icon with its skill's tooltip that rises over its neighbours ----

u32 GmSkTomeSlotIconProc(const FrMsgRecord* r, void* in, void* out) {
    // Without a frame the message concerns the class: the skill image procedure is named as base,
    // so what this one passes to FrDefProc is handled there.
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_QUERY && in) *((FrClassInfo*)in)->base = GmCtlSkImageProc;
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_CREATE: {
        const float offset[2] = {-4, -4};
        FrSetTipPlacement(r->frame, 12, 3, offset);
        break;
    }
    case FR_MSG_MOUSE_OVER:
        FrSetZOrder(r->frame, in ? 1 : 0);
        // FR_MSG_DRAW gives a different picture with and without the mouse, so what was drawn for
        // the former state is cleared.
        FrClearLayers(r->frame, 0x20);
        break;
    case FR_MSG_DRAW:
        // Under the mouse the picture reaches a tenth of the icon's width and height beyond
        // each side (the icon does not clip to its own rectangle).
        if (in && FrIsMouseOver(r->frame)) {
            // A copy is enlarged and the caller's record stays as it was. An icon 40 wide has dx
            // 4, so its client edges go from 0 and 40 to -4 and 44 and its width becomes 48.
            FrDrawRecord grown = *(const FrDrawRecord*)in;
            const float dx = grown.width / 10, dy = grown.height / 10;
            grown.client[0] -= dx, grown.client[1] -= dy, grown.client[2] += dx, grown.client[3] += dy;
            grown.width += 2 * dx, grown.height += 2 * dy;
            return FrDefProc(r, &grown, out);
        }
        break;
    case 87:
        // The skill's tooltip at the player's rank (its ranges while there is no character);
        // none for an empty slot or a skill the table does not know (the icon shows it empty).
        if (const u32 skill = (u32)(uintptr_t)in; skill && skill <= GM_SKILL_MAX) {
            const u32 own = ChCliGetPlayerAgentId();
            const GmTipSkillParam tip{skill, 0, own ? 0u : 1u, own, 0};
            FrSetTip(r->frame, 0, GmTipSkillProc, &tip, sizeof tip);
        } else {
            FrClearTip(r->frame);
        }
        // The message goes on to the base, which takes the same skill for the picture.
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the window ----

namespace {

const char kSrc[] = "GmSkTome";

enum : u32 {
    C_LEARN = 0,
    C_CANCEL = 1,
    C_LIST = 2,
    C_TEXT = 3,
    NOTICE_ADDED = 0x10000051,
    NOTICE_REMOVED = 0x10000060,
    NOTICE_UNLOCK = 0x100000C0,
    NOTICE_POOL = 0x1000005F,
    NOTICE_UNLOCKS = 0x100000C1,
    NOTICE_PROFESSIONS = 0x1000004E,
    NOTICE_ITEM_TAKEN = 0x100000EE,
};

// The three words of the creation record, kept because later notices are compared with them. A
// flag other than 0 selects elite skills.
struct Tome {
    HFrame frame;
    u32 item, profession, flag;
};

void UpdateButton(Tome* o) {
    if (HFrame b = FrGetChild(o->frame, C_LEARN))
        FrEnable(b, GmSkTomeCanLearn(GmSkListSelection(FrGetChild(o->frame, C_LIST))));
}

// Rebuilds the whole list from the current unlocks. The selected skill is noted before the list is
// emptied and selected again afterwards. The button comes last because the entry's flags may have
// changed: a skill learned meanwhile is now refused.
void Fill(Tome* o) {
    HFrame list = FrGetChild(o->frame, C_LIST);
    if (!list) return;
    const u32 noted = GmSkListSelection(FrGetChild(o->frame, C_LIST)).skill;
    FrSendMsg(list, 70, nullptr, nullptr);
    std::vector<GmCtlSkListEntryData> skills;
    GmSkTomeSkills(o->profession, o->flag, &skills);
    for (GmCtlSkListEntryData& d : skills) FrSendMsg(list, 71, &d, nullptr);
    if (noted) FrSendMsg(list, 76, (void*)(uintptr_t)noted, nullptr);
    UpdateButton(o);
}

void Create(const FrMsgRecord* r, const u32* record) {
    // On a bad record no Tome is made and the frame's param stays null, which is why the handlers
    // test o.
    if (!record || !record[0] || record[1] > 10) {
        EdAssertFail("tome item && profession <= 10", kSrc, ED_LINE(60));
        return;
    }
    Tome* o = new Tome{r->frame, record[0], record[1], record[2]};
    *r->param = (uintptr_t)o;
    FrCreate(r->frame, 0x20100, C_LEARN, GmSkButtonProc(), (uintptr_t)TextFromId(58763), u"BtnLearn");
    FrCreate(r->frame, 0x20100, C_CANCEL, GmSkButtonProc(), (uintptr_t)TextFromId(24), u"BtnCancel");
    // The list and the learn button must both exist before Fill, which looks them up by child id
    // and skips a missing one.
    if (HFrame list = FrCreate(r->frame, 0, C_LIST, GmCtlSkListProc, 0, u"SkillList")) {
        FrSendMsg(list, 78, (void*)(uintptr_t)0xFFFFFFFD, nullptr);
        FrSendMsg(list, 77, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        FrSendMsg(list, 79, (void*)(uintptr_t)2, nullptr);
        FrSendMsg(list, 80,
                  (void*)TextFormat(o->flag ? 58898 : 58899, 10u,
                                    TextFromId(ConstCharProfessionNameIdOrNone(o->profession)), 0u),
                  nullptr);
    }
    FrCreate(r->frame, 256, C_TEXT, CtlTextMlProc, (uintptr_t)TextFromId(58764), u"TxtInfo");
    Fill(o);
    for (u32 code : {(u32)NOTICE_ADDED, (u32)NOTICE_REMOVED, (u32)NOTICE_UNLOCK, (u32)NOTICE_POOL, (u32)NOTICE_UNLOCKS,
                     (u32)NOTICE_PROFESSIONS, (u32)NOTICE_ITEM_TAKEN})
        FrRegisterNotice(r->frame, code);
}

// Buttons lie along the bottom, where y is 0, the text at the top and the list between. At 400 by
// 520 with a text 40 high, the learn button spans x 196 to 296, cancel 300 to 400, and the list y
// 32 to 472. Without the text its height stays 0 and the list grows.
void Arrange(HFrame frame, float w, float h) {
    const float line = 16, bh = 24, bw = 100;
    GmSkPlaceFrame(FrGetChild(frame, C_CANCEL), w - bw, 0, w, bh);
    GmSkPlaceFrame(FrGetChild(frame, C_LEARN), w - 2 * bw - 4, 0, w - bw - 4, bh);
    FrSize t{0, 0};
    if (HFrame text = FrGetChild(frame, C_TEXT)) FrGetLayoutSize(&t, text, FrSize{w, 0});
    GmSkPlaceFrame(FrGetChild(frame, C_TEXT), 0, h - t.h, w, h);
    GmSkPlaceFrame(FrGetChild(frame, C_LIST), 0, bh + line / 2, w, h - t.h - line / 2);
}

}  // namespace

u32 GmSkTomeProc(const FrMsgRecord* r, void* in, void* out) {
    Tome* o = (Tome*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        // The creation message carries a pointer to the parameter, which is itself the pointer to
        // the record, hence the double step.
        if (!o) Create(r, in ? *(const u32* const*)in : nullptr);
        return 0;
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->childId == C_LIST && n->code == 8) {
            UpdateButton(o);
            return 1;
        }
        if (n->childId == C_LEARN && n->code == 6) {
            const GmCtlSkListEntryData d = GmSkListSelection(FrGetChild(r->frame, C_LIST));
            if (!d.skill) EdAssertFail("a selection", kSrc, ED_LINE(130));
            // The tome may have gone before its notice came.
            if (d.skill && ItCliItemExists(o->item)) ItCliUseSkillTome(o->item, d.skill);
            else LogPrintf(2, "GmSkTome: tome %u is gone; nothing used", o->item);
            // The window closes whether or not the tome was used. Its destruction deletes o, so
            // nothing may read o after this.
            FrDestroy(r->frame);
            return 1;
        }
        if (n->childId == C_CANCEL && n->code == 6) {
            FrDestroy(r->frame);
            return 1;
        }
        break;
    }
    case NOTICE_ADDED:
    case NOTICE_REMOVED:
    case NOTICE_UNLOCK:
    case NOTICE_POOL:
    case NOTICE_UNLOCKS:
        if (o) Fill(o);
        return 0;
    case NOTICE_PROFESSIONS:
        // Words 1 and 2 are the character's professions after the change. The window closes when
        // neither is the tome's: for a tome of profession 3, the pair 1 and 3 keeps it open, 1 and
        // 5 closes it.
        if (o && GmSkWord(in, 0) == ChCliGetPlayerAgentId() && GmSkWord(in, 1) != o->profession &&
            GmSkWord(in, 2) != o->profession)
            FrDestroy(r->frame);
        return 0;
    case NOTICE_ITEM_TAKEN:
        if (o && GmSkWord(in, 1) == o->item) FrDestroy(r->frame);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Takes what is offered up to 400 by 520: an offer of 300 by 600 gives 300 by 520.
        if (m && m->wanted) *m->wanted = FrSize{m->w < 400 ? m->w : 400, m->h < 520 ? m->h : 520};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
