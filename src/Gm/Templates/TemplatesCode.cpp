// The template code windows: the code of a character's set-up or of a handed-over template,
// read back from what the player types or pastes; a valid code can be put on the player, saved,
// or sent to the chat as "[name;code]".
#include <algorithm>
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "ItCli/ItCli.h"
#include "PyCli/PyCli.h"

namespace {

// The window keeps one template in binary form beside its text. Text typed, pasted or handed over
// goes through ReadCode, which parses it; a template taken from a character goes through ShowCode,
// which writes the text. Both end by refreshing the buttons and the summary, so these follow the
// same valid flag. A character's skills are there at creation, but its equipment is requested and
// comes with a later notice. Loading checks the fit again at the press, while saving and sending
// need only a valid code.
const char kSrc[] = "TemplatesCode";

enum : u32 {
    C_CLOSE = 0,
    C_LOAD = 1,
    C_SAVE = 2,
    C_SEND = 3,
    C_CODE = 4,
    C_NAME = 5,
    C_SUMMARY = 6,
    C_CODE_LABEL = 8,
    C_NAME_LABEL = 9,
    NOTICE_SAVE = 0x100001B7,
    CODE_CHARS = 1024,
};

struct Code {
    HFrame frame;
    EquipTemplate equip;
    SkillTemplate skill;
    u32 agent;
    // Set once a template has been read from a character or a text has been parsed, even if the
    // parse failed; equipment that arrives afterwards is then ignored.
    u32 hasTemplate;
    // The template of the current kind is usable; loading, saving and sending do nothing without
    // it.
    u32 valid;
    u32 kind;
};

// The record of notice 0x100001B8.
struct CodeRecord {
    u32 agent;
    u32 kind;
    // Read only when agent is 0. The data of both arrays is used as a string, so it must end in a
    // zero.
    const Array<wchar>* code;
    const Array<wchar>* name;
};

Code* Of(const FrMsgRecord* r) { return (Code*)*r->param; }
HFrame Child(const Code* c, u32 id) { return FrGetChild(c->frame, id); }

void Text(const Code* c, u32 id, wchar* out, u32 size) {
    // A missing field reads as an empty string, so callers can use the buffer without a test.
    out[0] = 0;
    if (HFrame f = Child(c, id)) CtlEditGetText(f, size, out);
}

void Buttons(Code* c) {
    wchar name[TEMPLATE_PATH_CHARS];
    Text(c, C_NAME, name, TEMPLATE_PATH_CHARS);
    const u32 player = ChCliGetPlayerAgentId();
    bool fits = false;
    if (c->valid && player) {
        // Skills can be loaded only while the player is not busy; equipment has no such condition.
        if (c->kind == TEMPLATE_KIND_SKILL) fits = TemplateSkillFits(player, &c->skill, nullptr) && !PyCliIsBusy();
        else fits = TemplateEquipFits(player, &c->equip, nullptr, nullptr) != 0;
    }
    // Drops whatever a failed parse may have left, so that no partly filled template stays in the
    // window.
    if (!c->valid) c->skill = SkillTemplate{}, c->equip = EquipTemplate{};
    if (HFrame f = Child(c, C_LOAD)) FrEnable(f, fits ? 1 : 0);
    if (HFrame f = Child(c, C_SAVE)) FrEnable(f, c->valid);
    // The chat link needs a name between its brackets, so sending asks for one where saving does
    // not.
    if (HFrame f = Child(c, C_SEND)) FrEnable(f, c->valid && name[0] ? 1 : 0);
}

// The summary names the character and shows the window's template, nothing without one.
void Summary(const Code* c) {
    HFrame f = Child(c, C_SUMMARY);
    if (!f) return;
    // Without an agent or a known name, the summary's heading is left as it is.
    if (const wchar* name = c->agent ? ChCliAgentGetName(c->agent) : nullptr)
        FrSendMsg(f, 70,
                  (void*)TextFormat(c->kind == TEMPLATE_KIND_EQUIP ? 58903 : 58904, (u32)TEXT_PARAM_CODED1, name, 0u),
                  nullptr);
    if (!c->hasTemplate || !c->valid) FrSendMsg(f, 74, nullptr, nullptr);
    else if (c->kind == TEMPLATE_KIND_SKILL) FrSendMsg(f, 75, (void*)&c->skill, nullptr);
    else FrSendMsg(f, 73, (void*)&c->equip, nullptr);
}

void ReadCode(Code* c) {
    wchar code[CODE_CHARS];
    Text(c, C_CODE, code, CODE_CHARS);
    u32 status = ACCT_TEMPLATE_STATUS_DONE;
    // Only the member for the window's kind is filled; the kind is fixed at creation.
    c->valid = c->kind == TEMPLATE_KIND_SKILL ? AcctTemplateSkillFromCode(code, &c->skill, &status)
                                              : AcctTemplateEquipFromCode(code, &c->equip, &status);
    c->hasTemplate = 1;
    // Buttons runs first because it clears the templates after a failed parse.
    Buttons(c);
    Summary(c);
}

void ShowCode(Code* c) {
    // Equipment that has been requested but not received leaves nothing to write yet.
    if (!c->hasTemplate) return;
    Array<wchar> code;
    if (c->kind == TEMPLATE_KIND_SKILL) AcctTemplateSkillToCode(&c->skill, &code);
    else AcctTemplateEquipToCode(&c->equip, &code);
    if (HFrame f = Child(c, C_CODE)) CtlEditSetText(f, code.count ? code.data : u"");
    code.FreeStorage();
    // The template came from a character, not from text, so it counts as valid without being
    // parsed.
    c->valid = 1;
    Buttons(c);
    Summary(c);
}

void Send(Code* c) {
    if (!c->valid) return;
    // Worked on as a copy, so that replacing skills for the link does not change what the window
    // shows, loads or saves.
    SkillTemplate skill = c->skill;
    Array<wchar> code, link;
    if (c->kind == TEMPLATE_KIND_SKILL) {
        for (u32& s : skill.skills) s = TemplateBaseSkill(s);
        AcctTemplateSkillToCode(&skill, &code);
    } else {
        AcctTemplateEquipToCode(&c->equip, &code);
    }
    wchar name[TEMPLATE_PATH_CHARS];
    Text(c, C_NAME, name, TEMPLATE_PATH_CHARS);
    // The link is built from a freshly written code, not from the typed text. An empty name makes
    // TemplateChatLink fail, and nothing is posted.
    if (code.count && TemplateChatLink(name, code.data, &link))
        FrPostNotice(TEMPLATE_NOTICE_CHAT_INSERT, link.data, nullptr);
    // Both arrays are released whether or not a link was posted; the notice has had its use of the
    // data by then.
    code.FreeStorage();
    link.FreeStorage();
}

void SaveOpen(Code* c) {
    if (!c->valid) return;
    // Word 0 is the kind, word 1 is 0, and the template's bytes start at word 2. Either struct
    // must fit in the 50 words, since memcpy does not check.
    u32 record[2 + 50] = {c->kind, 0};
    if (c->kind == TEMPLATE_KIND_SKILL) memcpy(record + 2, &c->skill, sizeof c->skill);
    else memcpy(record + 2, &c->equip, sizeof c->equip);
    FrPostNotice(NOTICE_SAVE, record, nullptr);
}

// The summary at the top; below it the name line and the code line, each a label and a field 300
// wide, inset by half a text line; the buttons in one row along the bottom (close, save, load,
// send). Places them when `place` is set; answers the size the rows take, the widest row's width.
FrSize Layout(const Code* c, float w, float h, bool place) {
    static const u32 kRow[] = {C_CLOSE, C_SAVE, C_LOAD, C_SEND};
    constexpr float kField = 300;
    // Measuring and placing share this one calculation, so the size asked for matches the rows
    // laid out.
    const float half = FrGetTextLineHeight(c->frame) / 2;
    const FrSize row = TemplatesButtonRow(c->frame, kRow, 4, nullptr, 0, w, 100, place);
    const FrSize summary = TemplatesWanted(c->frame, C_SUMMARY, w, h);
    float top = h - summary.h;
    if (place)
        if (HFrame f = Child(c, C_SUMMARY)) FrSetRectAnchored(f, FrPoint{0, std::max(0.0f, top)}, FrSize{w, summary.h});
    const FrSize labels[2] = {TemplatesWanted(c->frame, C_NAME_LABEL, w, h),
                              TemplatesWanted(c->frame, C_CODE_LABEL, w, h)};
    // Both fields start right of the wider label. With half 8 and labels 40 and 60 wide, fieldLeft
    // is 76 and the rows need 76 + 300 + 8 = 384.
    const float fieldLeft = half + std::max(labels[0].w, labels[1].w) + half;
    float lines = 0;
    const u32 kLines[2][2] = {{C_NAME_LABEL, C_NAME}, {C_CODE_LABEL, C_CODE}};
    for (u32 i = 0; i < 2; i++) {
        const FrSize field = TemplatesWanted(c->frame, kLines[i][1], kField, h);
        const float line = std::max(labels[i].h, field.h);
        // Positions count from the bottom, so top moves down by a gap and a line. From 400 with
        // half 8 and lines of 24, the name sits at 368 and the code at 336.
        top -= half + line;
        lines += half + line;
        if (!place) continue;
        // Label and field are each centred on the taller of the two.
        if (HFrame f = Child(c, kLines[i][0]))
            FrSetRectAnchored(f, FrPoint{half, top + (line - labels[i].h) / 2}, labels[i]);
        if (HFrame f = Child(c, kLines[i][1]))
            FrSetRectAnchored(f, FrPoint{fieldLeft, top + (line - field.h) / 2}, FrSize{kField, field.h});
    }
    const float width = std::max({row.w, summary.w, fieldLeft + kField + half});
    return FrSize{width, summary.h + lines + half + row.h};
}

}  // namespace

u32 TempltCodeProc(const FrMsgRecord* record, void* in, void* out) {
    Code* c = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        const CodeRecord* p = in ? *(const CodeRecord* const*)in : nullptr;
        if (!p || p->kind > 1) EdAssertFail("kind 0-1", kSrc, ED_LINE(125));
        c = new (MemAlloc(sizeof(Code), MEM_FLAG_ZERO, kSrc, ED_LINE(126))) Code{};
        c->frame = record->frame;
        c->kind = p->kind;
        c->agent = p->agent;
        *record->param = (uintptr_t)c;
        const GmShellCalls& shell = GmShell();
        const FrProc button = GmShellOr(shell.button, CtlBtnProc);
        const FrProc edit = GmShellOr(shell.edit, CtlEditProc);
        const struct {
            u32 id, text;
            const wchar* name;
        } buttons[] = {{C_CLOSE, 24, u"BtnClose"},
                       {C_LOAD, 50491, u"BtnLoad"},
                       {C_SAVE, 50492, u"BtnSave"},
                       {C_SEND, 59954, u"BtnSend"}};
        for (const auto& b : buttons)
            if (HFrame f = FrCreate(c->frame, 0, b.id, button, 0, b.name)) CtlBtnSetText(f, TextFromId(b.text));
        // CODE_CHARS is also the size of the buffer ReadCode reads this field into, so the two
        // must change together.
        if (HFrame f = FrCreate(c->frame, 0x300, C_CODE, edit, 0, u"EditCode"))
            FrSendMsg(f, 74, (void*)(uintptr_t)CODE_CHARS, nullptr);
        if (HFrame f = FrCreate(c->frame, 0x20300, C_NAME, edit, 0, u"EditName"))
            FrSendMsg(f, 74, (void*)(uintptr_t)TEMPLATE_PATH_CHARS, nullptr);
        if (HFrame f = FrCreate(c->frame, 0x300, C_SUMMARY, TemplatesSummaryProc, 0, u"Summary"))
            FrSendMsg(f, 72, (void*)(uintptr_t)c->agent, nullptr);
        if (HFrame f = FrCreate(c->frame, 0, C_CODE_LABEL, CtlTextProc, 0, u"TxtCode"))
            CtlTextSetText(f, TextFromId(59956));
        if (HFrame f = FrCreate(c->frame, 0, C_NAME_LABEL, CtlTextProc, 0, u"TxtName"))
            CtlTextSetText(f, TextFromId(50801));
        if (c->agent) {
            if (c->kind == TEMPLATE_KIND_EQUIP) {
                // A character whose inventory has not come has no equipment to write.
                const ItCliInvId inventory = GmItemAgentToInventory(c->agent);
                // The answer comes as ITCLI_NOTICE_TEMPLATE; until then the window has no
                // template.
                if (ItCliHasInventory(inventory)) ItCliRequestEquipTemplate(inventory);
            } else {
                TemplateSkillFromAgent(c->agent, &c->skill);
                c->hasTemplate = 1;
            }
            ShowCode(c);
        } else {
            if (p->name && p->name->count) CtlEditSetText(Child(c, C_NAME), p->name->data);
            if (p->code && p->code->count) CtlEditSetText(Child(c, C_CODE), p->code->data);
            // Runs even without a code, so that the buttons and the summary start from a parsed
            // state.
            ReadCode(c);
        }
        // ShowCode returns early while equipment is awaited, so the buttons get their first state
        // here.
        Buttons(c);
        FrRegisterNotice(c->frame, ITCLI_NOTICE_TEMPLATE);
        FrRegisterNotice(c->frame, PYCLI_NOTICE_BUSY);
        FrRegisterNotice(c->frame, CHCLI_NOTICE_ATTRIBUTES);
        break;
    }
    case FR_MSG_DESTROY:
        if (c) {
            MemFree(c);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (c && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            // A change of the name comes here as well, because it decides whether sending is
            // enabled.
            if ((n->childId == C_CODE || n->childId == C_NAME) && n->code == 6) ReadCode(c);
            else if (n->code != 6) break;
            else if (n->childId == C_CLOSE) FrDestroy(c->frame);
            else if (n->childId == C_LOAD && c->valid) {
                // The fit may have changed since the button was enabled, and the apply functions
                // assert on a template that does not fit.
                const u32 player = ChCliGetPlayerAgentId();
                if (c->kind == TEMPLATE_KIND_SKILL && TemplateSkillFits(player, &c->skill, nullptr))
                    TemplateApplySkill(player, &c->skill);
                else if (c->kind == TEMPLATE_KIND_EQUIP && TemplateEquipFits(player, &c->equip, nullptr, nullptr))
                    TemplateApplyEquip(player, &c->equip);
            } else if (n->childId == C_SAVE) SaveOpen(c);
            else if (n->childId == C_SEND) Send(c);
            return 1;
        }
        break;
    case ITCLI_NOTICE_TEMPLATE:
        // Takes the answer only while the window still has no template, so a late one does not
        // replace a code typed meanwhile. The inventory must be the one this window's character
        // has now.
        if (const ItCliInvId inventory = ItCliNoticeInventory(in);
            c && !c->hasTemplate && c->agent && c->kind == TEMPLATE_KIND_EQUIP && inventory &&
            inventory == GmItemAgentToInventory(c->agent) && ItCliHasInventory(inventory)) {
            EquipTemplate held{};
            if (ItCliGetEquipTemplate(inventory, &held)) {
                c->equip = GmTemplatesDropHiddenSlots(held);
                c->hasTemplate = 1;
                ShowCode(c);
            }
        }
        break;
    case PYCLI_NOTICE_BUSY:
        // The skill fit depends on the busy state, and ReadCode ends by setting the buttons anew.
        if (c) ReadCode(c);
        break;
    case CHCLI_NOTICE_ATTRIBUTES:
        // The player's attribute record came or went: a skill template loads only with one.
        if (c && in && *(const u32*)in == ChCliGetPlayerAgentId()) Buttons(c);
        break;
    case FR_MSG_ARRANGE:
        if (c && in) Layout(c, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // With no height given, 1000 stands in, so the rows are measured without being squeezed.
        if (c && m && m->wanted) *m->wanted = Layout(c, m->w, m->h > 0 ? m->h : 1000, false);
        return r;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
