// The template load windows: a stored template chosen in the browser and put on a character (the
// player or an own hero), only when it fits and, for a skill template, while the party is idle;
// the load button's tooltip says why another template does not fit.
#include <algorithm>
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "ItCli/ItCli.h"
#include "PyCli/PyCli.h"

namespace {

const char kSrc[] = "TemplatesLoad";

enum : u32 {
    C_CANCEL = 0,
    C_LOAD = 1,
    C_OPEN = 2,
    C_REFRESH = 3,
    C_BROWSER = 4,
    C_SUMMARY = 5,
    NOTICE_HERO_LEFT = 0x1000003B,
    CHAT = 10,
};

struct Load {
    HFrame frame;
    u32 kind;
    u32 agent;
    u32 chosen;  // the selected template id, 0 none
};

HFrame Browser(const Load* l) { return FrGetChild(l->frame, C_BROWSER); }

Load* Of(const FrMsgRecord* r) { return (Load*)*r->param; }

// Whether the chosen template loads and fits; the mismatch text of one that does not.
bool Fits(const Load* l, const CodedString** why) {
    *why = nullptr;
    if (!l->chosen || !l->agent) return false;
    u32 status = ACCT_TEMPLATE_STATUS_DONE, flags = 0;
    if (l->kind == TEMPLATE_KIND_SKILL) {
        SkillTemplate t{};
        if (!AcctCliTemplateLoadSkill(l->chosen, &t, &status)) return false;
        if (!TemplateSkillFits(l->agent, &t, &flags)) {
            *why = TemplateMismatchText(l->agent, flags, t.primary, t.secondary);
            return false;
        }
        return !PyCliIsBusy();
    }
    EquipTemplate t{};
    if (!AcctCliTemplateLoadEquip(l->chosen, &t, &status)) return false;
    // Pieces are made in the character's inventory: none before it has come.
    if (!ItCliHasInventory(GmItemAgentToInventory(l->agent))) return false;
    u32 profession = TEMPLATE_PROFESSION_NONE;
    if (!TemplateEquipFits(l->agent, &t, &flags, &profession)) {
        *why = TemplateMismatchText(l->agent, flags, profession, 0);
        return false;
    }
    return true;
}

void Buttons(Load* l) {
    HFrame load = FrGetChild(l->frame, C_LOAD), open = FrGetChild(l->frame, C_OPEN);
    if (!load) return;
    // The browser's selection: {template id, 1}, {folder index, 0} or {0, 1} for none.
    u32 sel[2] = {0, 1};
    if (HFrame b = Browser(l)) FrSendMsg(b, 71, nullptr, sel);
    l->chosen = sel[1] ? sel[0] : 0;
    if (!sel[1]) {
        FrShow(load, 0);
        FrClearTip(load);
        if (open) {
            FrShow(open, 1);
            CtlBtnSetText(open, TextFromId(sel[0] ? 59775 : 27));
        }
        return;
    }
    FrShow(load, 1);
    if (open) FrShow(open, 0);
    const CodedString* why = nullptr;
    FrEnable(load, Fits(l, &why) ? 1 : 0);
    if (why && GmShell().tipText) FrSetTip(load, 0, GmShell().tipText, why, (StrLenW(why) + 1) * 2);
    else FrClearTip(load);
}

void DoLoad(Load* l) {
    const CodedString* why = nullptr;
    if (!Fits(l, &why)) return;
    u32 status = ACCT_TEMPLATE_STATUS_DONE;
    bool loaded;
    if (l->kind == TEMPLATE_KIND_SKILL) {
        SkillTemplate t{};
        loaded = AcctCliTemplateLoadSkill(l->chosen, &t, &status) != 0;
        if (loaded) TemplateApplySkill(l->agent, &t);
    } else {
        EquipTemplate t{};
        loaded = AcctCliTemplateLoadEquip(l->chosen, &t, &status) != 0;
        if (loaded) TemplateApplyEquip(l->agent, &t);
    }
    const u32 id = loaded                                   ? 50524
                   : status == ACCT_TEMPLATE_STATUS_INVALID ? 54096
                   : status == ACCT_TEMPLATE_STATUS_FILE    ? 54097
                                                            : 54098;
    const wchar* agentName = ChCliAgentGetName(l->agent);
    const wchar* name = AcctCliTemplateDisplayName(l->chosen);
    CommCliPostText(
        CHAT, TextFormat(id, (u32)TEXT_PARAM_CODED1, agentName ? agentName : TextFromId(3), (u32)TEXT_PARAM_CODED1 + 1,
                         TemplateKindText(0, l->kind), (u32)TEXT_PARAM_STR1 + 2, name ? name : u"", 0u));
    FrDestroy(l->frame);
}

// The buttons along the bottom (cancel at the left; load or open folder, then refresh, at the
// right), the summary at the top and the browser between them; the window is never lower than
// the button row, the summary and room for the browser.
void Arrange(Load* l, float w, float h) {
    static const u32 kLeft[] = {C_CANCEL}, kRight[] = {C_REFRESH, C_LOAD, C_OPEN};
    const FrSize row = TemplatesButtonRow(l->frame, kLeft, 1, kRight, 3, w, 100, true);
    const FrSize summary = TemplatesWanted(l->frame, C_SUMMARY, w, h);
    if (HFrame f = FrGetChild(l->frame, C_SUMMARY))
        FrSetRectAnchored(f, FrPoint{0, std::max(0.0f, h - summary.h)}, FrSize{w, summary.h});
    if (HFrame f = Browser(l))
        FrSetRectAnchored(f, FrPoint{0, row.h + 2}, FrSize{w, std::max(0.0f, h - summary.h - row.h - 4)});
    const FrIntSize least{0, (i32)MathRoundToUInt(row.h + summary.h + 124)};
    FrSetMinSize(l->frame, &least);
}

}  // namespace

u32 TempltLoadProc(const FrMsgRecord* record, void* in, void* out) {
    Load* l = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        const u32* p = in ? *(const u32* const*)in : nullptr;
        if (!p || p[0] > 1 || !p[1]) EdAssertFail("kind 0-1 and an agent", kSrc, ED_LINE(98));
        l = new (MemAlloc(sizeof(Load), MEM_FLAG_ZERO, kSrc, ED_LINE(99))) Load{};
        l->frame = record->frame;
        l->kind = p[0];
        l->agent = p[1];
        *record->param = (uintptr_t)l;
        const FrProc button = GmShellOr(GmShell().button, CtlBtnProc);
        const struct {
            u32 id, text;
            const wchar* name;
        } buttons[] = {{C_CANCEL, 24, u"BtnCancel"},
                       {C_LOAD, 50491, u"BtnLoad"},
                       {C_OPEN, 59775, u"BtnOpen"},
                       {C_REFRESH, 59046, u"BtnRefresh"}};
        for (const auto& b : buttons)
            if (HFrame f = FrCreate(l->frame, 0, b.id, button, 0, b.name)) CtlBtnSetText(f, TextFromId(b.text));
        if (HFrame b = FrCreate(l->frame, 0, C_BROWSER, TemplatesListProc, 0, u"Browser")) {
            FrSendMsg(b, 75, (void*)(uintptr_t)l->agent, nullptr);
            FrSendMsg(b, 76, (void*)(uintptr_t)l->kind, nullptr);
        }
        if (HFrame f = FrCreate(l->frame, 0x1100, C_SUMMARY, TemplatesSummaryProc, 0, u"Summary"))
            FrSendMsg(f, 72, (void*)(uintptr_t)l->agent, nullptr);
        Buttons(l);
        FrRegisterNotice(l->frame, NOTICE_HERO_LEFT);
        FrRegisterNotice(l->frame, PYCLI_NOTICE_BUSY);
        FrRegisterNotice(l->frame, CHCLI_NOTICE_ATTRIBUTES);
        if (l->kind == TEMPLATE_KIND_EQUIP) FrRegisterNotice(l->frame, ITCLI_NOTICE_ITEM_EQUIPPED);
        break;
    }
    case FR_MSG_DESTROY:
        if (l) {
            MemFree(l);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (l && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            if (n->childId == C_BROWSER) {
                // 6 and 8: the selection changed; 7: a template double-pressed loads it.
                if (n->code == 7) {
                    if (HFrame load = FrGetChild(l->frame, C_LOAD)) FrSendMsg(load, 70, nullptr, nullptr);
                } else if (n->code == 6 || n->code == 8) {
                    Buttons(l);
                    // The summary shows the chosen template, nothing for a folder.
                    const u32* sel = n->code == 8 ? (const u32*)n->in : nullptr;
                    const u32 shown = sel && sel[1] ? sel[0] : 0;
                    if (HFrame f = FrGetChild(l->frame, C_SUMMARY)) FrSendMsg(f, 74, (void*)(uintptr_t)shown, nullptr);
                }
                return 1;
            }
            if (n->code != 6) break;
            if (n->childId == C_CANCEL) FrDestroy(l->frame);
            else if (n->childId == C_LOAD) DoLoad(l);
            else if (n->childId == C_OPEN) {
                if (HFrame b = Browser(l)) FrSendMsg(b, 72, nullptr, nullptr);
                Buttons(l);
            } else if (n->childId == C_REFRESH) {
                if (HFrame b = Browser(l)) FrSendMsg(b, 73, nullptr, nullptr);
            }
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (l && in) Arrange(l, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case NOTICE_HERO_LEFT:
        if (l && in && ((const u32*)in)[1] == l->agent) {
            l->agent = 0;
            if (HFrame b = Browser(l)) FrSendMsg(b, 75, nullptr, nullptr);
            if (HFrame f = FrGetChild(l->frame, C_SUMMARY)) FrSendMsg(f, 72, nullptr, nullptr);
            Buttons(l);
        }
        break;
    case PYCLI_NOTICE_BUSY:
        if (l) Buttons(l);
        break;
    case CHCLI_NOTICE_ATTRIBUTES:
        // The character's attribute record came or went: a skill template loads only with one.
        if (l && l->agent && in && *(const u32*)in == l->agent) Buttons(l);
        break;
    case ITCLI_NOTICE_ITEM_EQUIPPED:
        // The character's equipment coming (its inventory with it) may let the template load.
        if (l && l->agent && ItCliNoticeInventory(in) == GmItemAgentToInventory(l->agent)) Buttons(l);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
