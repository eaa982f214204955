// The template save windows: a character's skill set-up or PvP equipment, or a template handed
// over by the code window, stored under a typed name in the browser's current template folder.
// Typing a folder name with a backslash picks that folder in the browser ("..\" the one above);
// typing an existing name picks that template, which saving then replaces.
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
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "ItCli/ItCli.h"

namespace {

const char kSrc[] = "TemplatesSave";

// The C_ numbers are child ids. NONE marks "no folder" because 0 is already a folder index, the
// entry that leads up.
enum : u32 {
    C_CANCEL = 0,
    C_OPEN = 1,
    C_SAVE = 2,
    C_REFRESH = 3,
    C_NAME = 4,
    C_BROWSER = 5,
    C_SUMMARY = 6,
    C_LABEL = 8,
    NOTICE_HERO_LEFT = 0x1000003B,
    NONE = 0xFFFFFFFF,
    CHAT = 10,
};

// The kind decides which of the two templates is in use, and neither means anything until
// hasTemplate is set. The window holds its own copy, so what is saved does not follow later
// changes to the character.
struct Save {
    HFrame frame;
    u32 agent;
    u32 kind;
    u32 hasTemplate;
    EquipTemplate equip;
    SkillTemplate skill;
    u32 writing;  // the window itself writes the name field
};

Save* Of(const FrMsgRecord* r) { return (Save*)*r->param; }
HFrame Child(const Save* s, u32 id) { return FrGetChild(s->frame, id); }

// The buffer is made empty first, so a missing name field reads as no name. The size is in
// characters.
void NameText(const Save* s, wchar* out, u32 size) {
    out[0] = 0;
    if (HFrame f = Child(s, C_NAME)) CtlEditGetText(f, size, out);
}

// The browser's selection: {template id, 1}, {folder index, 0} (0 the entry that leads up), or
// {0, 1} for none.
void Selection(const Save* s, u32 sel[2]) {
    sel[0] = 0, sel[1] = 1;
    if (HFrame b = Child(s, C_BROWSER)) FrSendMsg(b, 71, nullptr, sel);
}
// The browser's current folder: "\" at the root, ending with "\".
void Path(const Save* s, wchar out[TEMPLATE_PATH_CHARS]) {
    out[0] = '\\', out[1] = 0;
    if (HFrame b = Child(s, C_BROWSER)) FrSendMsg(b, 70, nullptr, out);
}
// Takes the same pair that Selection returns, so id 0 with isTemplate 1 clears the selection.
void Select(const Save* s, u32 id, u32 isTemplate) {
    const u32 sel[2] = {id, isTemplate};
    if (HFrame b = Child(s, C_BROWSER)) FrSendMsg(b, 74, (void*)sel, nullptr);
}
// While the flag is up, Typed returns at once. Without it, text the window sets itself could be
// taken for typing and start another search and selection.
void SetName(Save* s, const wchar* text) {
    s->writing = 1;
    if (HFrame f = Child(s, C_NAME)) CtlEditSetText(f, text);
    s->writing = 0;
}

// The relative folder path of the kind's folders is matched against the current path.
const wchar* LastComponent(const wchar* path) {
    // A backslash starts a new component only if something follows it, so "A\B" gives "B", and a
    // text with no backslash comes back whole.
    const wchar* last = path;
    for (const wchar* c = path; *c; c++)
        if (*c == '\\' && c[1]) last = c + 1;
    return last;
}

// Save and open share one place at the bottom right, so one is shown and the other hidden. Without
// a template, save is shown disabled; with a folder selected, open is shown; otherwise save is
// shown and enabled once a name is typed.
void Buttons(Save* s) {
    wchar name[TEMPLATE_PATH_CHARS];
    NameText(s, name, TEMPLATE_PATH_CHARS);
    HFrame save = Child(s, C_SAVE), open = Child(s, C_OPEN);
    u32 sel[2];
    Selection(s, sel);
    if (!s->hasTemplate) {
        if (save) FrShow(save, 1), FrEnable(save, 0);
        if (open) FrShow(open, 0);
    } else if (!sel[1]) {
        if (save) FrShow(save, 0);
        if (open) {
            FrShow(open, 1);
            // Index 0 is the entry that leads up and gets a different caption from a real folder.
            CtlBtnSetText(open, TextFromId(sel[0] ? 59775 : 27));
        }
    } else {
        if (save) FrShow(save, 1), FrEnable(save, name[0] ? 1 : 0);
        if (open) FrShow(open, 0);
    }
}

// The summary panel shows what will be saved under the typed name, else the character's.
void Summary(const Save* s) {
    HFrame panel = Child(s, C_SUMMARY);
    if (!panel) return;
    wchar typed[TEMPLATE_PATH_CHARS];
    NameText(s, typed, TEMPLATE_PATH_CHARS);
    // The name is chosen in steps: the typed one, else a text built round the character's name,
    // else the fixed text 3 when there is no character or its name is not known.
    const wchar* agentName = s->agent ? ChCliAgentGetName(s->agent) : nullptr;
    const CodedString* name =
        typed[0]    ? TextFormat(8, (u32)TEXT_PARAM_STR1, typed, 0u)
        : agentName ? TextFormat(s->kind == TEMPLATE_KIND_EQUIP ? 58903 : 58904, (u32)TEXT_PARAM_CODED1, agentName, 0u)
                    : TextFromId(3);
    // Message 70 sets the panel's override text, which takes precedence over any template name. It
    // refreshes the panel only when the text differs from the last one.
    FrSendMsg(panel, 70, (void*)name, nullptr);
    // The panel copies the template it is given, so a change to the window's copy shows only after
    // this runs again. Message 74 with 0 stands for no template.
    if (!s->hasTemplate) FrSendMsg(panel, 74, nullptr, nullptr);
    else if (s->kind == TEMPLATE_KIND_EQUIP) FrSendMsg(panel, 73, (void*)&s->equip, nullptr);
    else FrSendMsg(panel, 75, (void*)&s->skill, nullptr);
}

// To be called after any change of the name, the selection or the template, since both halves read
// these afresh.
void Update(Save* s) {
    Buttons(s);
    Summary(s);
}

void OpenFolder(Save* s) {
    u32 sel[2];
    Selection(s, sel);
    // The second word is 1 for a template and for no selection alike, so only a folder gets past
    // here.
    if (sel[1]) return;
    if (HFrame b = Child(s, C_BROWSER)) FrSendMsg(b, 72, nullptr, nullptr);
}

// Runs when the name field changes. Text ending in a backslash is looked up among the folders,
// other text among the templates of the current folder, and a match becomes the browser's
// selection. Both lookups ignore case.
void Typed(Save* s) {
    if (s->writing) return;
    wchar t[TEMPLATE_PATH_CHARS], path[TEMPLATE_PATH_CHARS];
    NameText(s, t, TEMPLATE_PATH_CHARS);
    Path(s, path);
    const u32 n = StrLenW(t);
    // The store's walks take the path without its leading backslash: a current folder of "\A\" is
    // passed as "A\".
    const wchar* prefix = path[1] ? path + 1 : u"";
    if (n && t[n - 1] == '\\') {
        // The backslash is cut off so that the rest can be compared with a folder's last
        // component: "Monk\" is looked up as "Monk".
        t[n - 1] = 0;
        u32 cursor = 0, match = NONE;
        // The store's walk answers whether it found one; the id is the cursor.
        while (AcctCliTemplateNextFolder(s->kind, prefix, &cursor))
            if (const wchar* rel = AcctCliTemplateFolderName(cursor); rel && StrCmpIW(LastComponent(rel), t) == 0) {
                match = cursor;
                break;
            }
        // Two dots mean the folder above only if no folder matched and the browser is not at the
        // root, where there is nothing above. Index 0 is the browser's entry for going up.
        if (match == NONE && StrCmpW(t, u"..") == 0 && path[1]) match = 0;
        // An unknown folder leaves the text, the selection and the buttons as they were, so the
        // user can go on editing.
        if (match == NONE) return;
        Select(s, match, 0);
        SetName(s, u"");
    } else {
        // If no template has this name, chosen stays 0 and the Select below clears the selection,
        // which lets Buttons offer save for a new name.
        u32 cursor = 0, chosen = 0;
        while (AcctCliTemplateNextInFolder(s->kind, prefix, &cursor))
            if (const wchar* name = AcctCliTemplateDisplayName(cursor); name && StrCmpIW(name, t) == 0) {
                chosen = cursor;
                break;
            }
        // The browser's selection then puts the stored name, in its own case, into the field.
        Select(s, chosen, 1);
    }
    Update(s);
}

// With no name or no template it returns and the window stays. Past that point the window closes
// whatever the store answers, and the outcome is told only in the chat.
void DoSave(Save* s) {
    wchar typed[TEMPLATE_PATH_CHARS], name[TEMPLATE_PATH_CHARS], path[TEMPLATE_PATH_CHARS];
    NameText(s, typed, TEMPLATE_PATH_CHARS);
    if (!typed[0] || !s->hasTemplate) return;
    Path(s, path);
    u32 status = ACCT_TEMPLATE_STATUS_DONE;
    // Joining puts the current folder before the typed name and fails when the result does not
    // fit.
    if (!TemplateJoinName(path, typed, name)) {
        // A folder and name past the bound is refused whole, never cut.
        status = ACCT_TEMPLATE_STATUS_NAME;
        // The chat message needs some name, so the typed one is used when no joined one could be
        // made.
        name[0] = 0;
        StrCopyW(name, typed, TEMPLATE_PATH_CHARS);
    } else if (s->kind == TEMPLATE_KIND_EQUIP) {
        AcctCliTemplateSaveEquip(name, &s->equip, &status);
    } else {
        AcctCliTemplateSaveSkill(name, &s->skill, &status);
    }
    // Three outcomes have texts: saved, a file error, and one for any other status, which includes
    // the refused name.
    const u32 id = status == ACCT_TEMPLATE_STATUS_DONE ? 50529 : status == ACCT_TEMPLATE_STATUS_FILE ? 54103 : 54104;
    CommCliPostText(
        CHAT, TextFormat(id, (u32)TEXT_PARAM_CODED1, TemplateKindText(0, s->kind), (u32)TEXT_PARAM_STR1 + 1, name, 0u));
    // Destroying the window leads to FR_MSG_DESTROY, which frees s. Nothing may use s after this
    // call, and callers have to return without touching it.
    FrDestroy(s->frame);
}

// Copies the character's equipment if the client has it. Otherwise hasTemplate stays 0, save stays
// disabled, and the ITCLI_NOTICE_TEMPLATE handler tries again when the data arrives.
void TakeEquipment(Save* s) {
    EquipTemplate held{};
    const ItCliInvId owner = GmItemAgentToInventory(s->agent);
    if (!ItCliHasInventory(owner) || !ItCliGetEquipTemplate(owner, &held)) return;
    s->equip = GmTemplatesDropHiddenSlots(held);
    s->hasTemplate = 1;
    Update(s);
}

// Returns 1 when the child is one the window answers for, even if the code is ignored, and 0 to
// let the default procedure have it.
u32 OnNotify(Save* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_CANCEL:
        if (n->code == 6) FrDestroy(s->frame);
        return 1;
    case C_OPEN:
        if (n->code == 6) {
            OpenFolder(s);
            // Opening a folder changes the current path and may change the selection, so the
            // buttons are worked out again.
            Update(s);
        }
        return 1;
    case C_REFRESH:
        if (n->code == 6)
            if (HFrame b = Child(s, C_BROWSER)) FrSendMsg(b, 73, nullptr, nullptr);
        return 1;
    case C_BROWSER:
        if (n->code == 7) {
            // The browser's code 7 saves only when the save button could be used itself, so it
            // does nothing while a folder is selected or no template has come.
            if (HFrame save = Child(s, C_SAVE); save && FrIsShown(save) && FrIsEnabled(save)) DoSave(s);
            return 1;
        }
        if (n->code == 8 && n->in) {
            const u32* sel = (const u32*)n->in;
            // A selected template puts its stored name into the field through SetName, so that
            // this does not count as typing. The entry that leads up, {0, 0}, matches neither
            // branch and leaves the typed text alone.
            if (sel[1]) {
                const wchar* name = AcctCliTemplateDisplayName(sel[0]);
                SetName(s, name ? name : u"");
            } else if (sel[0]) {
                SetName(s, u"");
            }
        }
        if (n->code == 6 || n->code == 8) Update(s);
        return 1;
    case C_SAVE:
        if (n->code == 6) DoSave(s);
        return 1;
    case C_NAME:
        if (n->code == 6) Typed(s);
        else if (n->code == 9) {
            HFrame save = Child(s, C_SAVE);
            // Code 9 from the name field does what the visible button would: save if it is
            // enabled, or open the selected folder if save is hidden. When save is shown but
            // disabled nothing happens.
            if (save && FrIsShown(save) && FrIsEnabled(save)) DoSave(s);
            else if (!save || !FrIsShown(save)) OpenFolder(s), Update(s);
        } else if (n->code == 10) FrSetFocus(0);
        return 1;
    default: return 0;
    }
}

// The buttons along the bottom (cancel at the left; save or open folder, then refresh, at the
// right); above them the name line, its label 2 from the left edge and the field 5 after it to
// the right edge, both centred in the line; the summary at the top and the browser between; the
// window is never lower than these with room for the browser.
void Arrange(Save* s, float w, float h) {
    static const u32 kLeft[] = {C_CANCEL}, kRight[] = {C_REFRESH, C_SAVE, C_OPEN};
    // Heights are counted upwards from the bottom edge, so the row returned here is the base on
    // which the name line and then the browser are stacked.
    const FrSize row = TemplatesButtonRow(s->frame, kLeft, 1, kRight, 3, w, 100, true);
    const FrSize label = TemplatesWanted(s->frame, C_LABEL, w, h);
    const float fieldLeft = 2 + label.w + 5;
    // The width to measure with is kept at 1 or more, as a window narrower than its label would
    // otherwise give a negative one.
    const FrSize field = TemplatesWanted(s->frame, C_NAME, std::max(1.0f, w - fieldLeft), h);
    // The line is as high as the taller of label and field, and each is centred by half of what it
    // lacks: a label of 14 in a line of 20 is raised by 3.
    const float line = std::max(label.h, field.h), lineBottom = row.h + 3;
    if (HFrame f = Child(s, C_LABEL))
        FrSetRectAnchored(f, FrPoint{2, lineBottom + (line - label.h) / 2}, FrSize{label.w, label.h});
    if (HFrame f = Child(s, C_NAME))
        FrSetRectAnchored(f, FrPoint{fieldLeft, lineBottom + (line - field.h) / 2},
                          FrSize{std::max(0.0f, w - fieldLeft), field.h});
    const FrSize summary = TemplatesWanted(s->frame, C_SUMMARY, w, h);
    if (HFrame f = Child(s, C_SUMMARY))
        FrSetRectAnchored(f, FrPoint{0, std::max(0.0f, h - summary.h)}, FrSize{w, summary.h});
    // Example: with a row of 20, a line of 18, a summary of 100 and a height of 400, the line
    // starts at 23, the browser at 44, and the browser gets 400 - 100 - 3 - 44 = 253.
    const float browserBottom = lineBottom + line + 3;
    if (HFrame f = Child(s, C_BROWSER))
        FrSetRectAnchored(f, FrPoint{0, browserBottom}, FrSize{w, std::max(0.0f, h - summary.h - 3 - browserBottom)});
    // The 129 is the three gaps of 3 plus 120 for the browser. With the same row, line and summary
    // the least height is 267, which leaves the browser 267 - 100 - 3 - 44 = 120. A width of 0
    // sets no bound of its own.
    const FrIntSize least{0, (i32)MathRoundToUInt(row.h + line + summary.h + 129)};
    FrSetMinSize(s->frame, &least);
}

}  // namespace

// Leaves out the pieces in slots 7 and 8 and closes the gaps, keeping the order: slots 0, 7, 2
// become two entries, 0 and 2. The input is untouched.
EquipTemplate GmTemplatesDropHiddenSlots(const EquipTemplate& in) {
    EquipTemplate out{};
    // The count is also capped at the array's size, so an oversized itemCount cannot read past the
    // items. The output never outgrows the input, so it needs no check of its own.
    for (u32 i = 0; i < in.itemCount && i < ACCT_TEMPLATE_ITEMS; i++)
        if (in.items[i].slot != 7 && in.items[i].slot != 8) out.items[out.itemCount++] = in.items[i];
    return out;
}

u32 TempltSaveProc(const FrMsgRecord* record, void* in, void* out) {
    Save* s = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The creation parameter points to a pointer to words: the kind, the agent, and, when the
        // agent is 0, the template itself from the third word on.
        const u32* p = in ? *(const u32* const*)in : nullptr;
        if (!p || p[0] > 1) EdAssertFail("kind 0-1", kSrc, ED_LINE(213));
        s = new (MemAlloc(sizeof(Save), MEM_FLAG_ZERO, kSrc, ED_LINE(214))) Save{};
        s->frame = record->frame;
        s->kind = p[0];
        s->agent = p[1];
        *record->param = (uintptr_t)s;
        const GmShellCalls& shell = GmShell();
        const FrProc button = GmShellOr(shell.button, CtlBtnProc);
        const struct {
            u32 id, text;
            const wchar* name;
        } buttons[] = {{C_CANCEL, 24, u"BtnCancel"},
                       {C_OPEN, 59775, u"BtnOpen"},
                       {C_SAVE, 50492, u"BtnSave"},
                       {C_REFRESH, 59046, u"BtnRefresh"}};
        for (const auto& b : buttons)
            if (HFrame f = FrCreate(s->frame, 0, b.id, button, 0, b.name)) CtlBtnSetText(f, TextFromId(b.text));
        // The field is told the same length as the buffers that NameText fills.
        if (HFrame f = FrCreate(s->frame, 0x20100, C_NAME, GmShellOr(shell.edit, CtlEditProc), 0, u"EditName"))
            FrSendMsg(f, 74, (void*)(uintptr_t)TEMPLATE_PATH_CHARS, nullptr);
        if (HFrame f = FrCreate(s->frame, 256, C_LABEL, CtlTextProc, 0, u"TxtName"))
            CtlTextSetText(f, TextFromId(50801));
        // The browser learns the kind before the first Update, which already asks it for its
        // selection.
        if (HFrame b = FrCreate(s->frame, 0, C_BROWSER, TemplatesListProc, 0, u"Browser"))
            FrSendMsg(b, 76, (void*)(uintptr_t)s->kind, nullptr);
        // The 0x1000 in the style is the summary panel's PANEL_BUTTON, so the panel also offers
        // its code button once it shows a template.
        FrCreate(s->frame, 0x1100, C_SUMMARY, TemplatesSummaryProc, 0, u"Summary");
        if (s->kind == TEMPLATE_KIND_EQUIP && s->agent) {
            // A character whose inventory has not come has no equipment to save.
            const ItCliInvId inventory = GmItemAgentToInventory(s->agent);
            // The template is requested and then looked for at once. If it is not there yet, the
            // notice registered below brings it in later.
            if (ItCliHasInventory(inventory)) ItCliRequestEquipTemplate(inventory);
            TakeEquipment(s);
        } else if (s->kind == TEMPLATE_KIND_EQUIP) {
            // No agent means the template was handed over by the opener, directly behind the two
            // leading words, and is copied as it stands.
            memcpy(&s->equip, p + 2, sizeof s->equip);
            s->hasTemplate = 1;
        } else if (s->agent) {
            TemplateSkillFromAgent(s->agent, &s->skill);
            s->hasTemplate = 1;
        } else {
            memcpy(&s->skill, p + 2, sizeof s->skill);
            s->hasTemplate = 1;
        }
        // Comes after all children exist and the template, if any, is in place, as it sets the
        // buttons and fills the summary from them.
        Update(s);
        FrRegisterNotice(s->frame, NOTICE_HERO_LEFT);
        FrRegisterNotice(s->frame, ITCLI_NOTICE_TEMPLATE);
        if (HFrame f = Child(s, C_NAME)) FrSetFocus(f);
        break;
    }
    case FR_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (s && in && OnNotify(s, (const FrNotifyRecord*)in)) return 1;
        break;
    case ITCLI_NOTICE_TEMPLATE:
        // Only a window still waiting for its first template listens. Once it has one, later
        // notices are ignored and what the user sees is what gets saved. The inventory has to be a
        // real one and belong to this character.
        if (const ItCliInvId inventory = ItCliNoticeInventory(in); s && !s->hasTemplate && s->agent &&
                                                                   s->kind == TEMPLATE_KIND_EQUIP && inventory &&
                                                                   inventory == GmItemAgentToInventory(s->agent))
            TakeEquipment(s);
        break;
    case FR_MSG_ARRANGE:
        if (s && in) Arrange(s, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case NOTICE_HERO_LEFT:
        if (s && in && ((const u32*)in)[1] == s->agent) {
            // The character is forgotten but a template already taken stays and can still be
            // saved. With the agent at 0, a window still waiting for equipment no longer reacts to
            // template notices.
            s->agent = 0;
            Buttons(s);
        }
        break;
    case TEMPLATES_QUERY_STATE:
        if (s && out) {
            u32* o = (u32*)out;
            u32 sel[2];
            Selection(s, sel);
            // Three words: whether there is a template, the selected folder or NONE, and the
            // selected template or 0. No selection gives NONE and 0, which differs from the entry
            // that leads up, 0 and 0.
            o[0] = s->hasTemplate, o[1] = sel[1] ? NONE : sel[0], o[2] = sel[1] ? sel[0] : 0;
        }
        return 1;
    case TEMPLATES_QUERY_STATE + 1:
        // The receiver's buffer has to hold TEMPLATE_PATH_CHARS characters.
        if (s && out) Path(s, (wchar*)out);
        return 1;
    case TEMPLATES_QUERY_STATE + 2:
        if (s && out) *(EquipTemplate*)out = s->equip;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
