// The template save windows: a character's skill set-up or PvP equipment, or a template handed
// over by the code window, stored under a typed name in the current template folder. Typing a
// folder name with a backslash picks that folder ("..\" the one above); typing an existing
// name picks that template, which saving then replaces.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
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

enum : u32 {
    C_CANCEL = 0,
    C_OPEN = 1,
    C_SAVE = 2,
    C_REFRESH = 3,
    C_NAME = 4,
    C_LABEL = 8,
    NOTICE_HERO_LEFT = 0x1000003B,
    NONE = 0xFFFFFFFF,
    CHAT = 10,
};

struct Save {
    HFrame frame;
    u32 agent;
    u32 kind;
    u32 hasTemplate;
    EquipTemplate equip;
    SkillTemplate skill;
    wchar path[TEMPLATE_PATH_CHARS];  // the current folder, "\" at the root, ends with "\"
    u32 folder;                       // the selected folder id (0 the entry that leads up), NONE none
    u32 chosen;                       // the selected template id, 0 none
};

Save* Of(const FrMsgRecord* r) { return (Save*)*r->param; }
HFrame Child(const Save* s, u32 id) { return FrGetChild(s->frame, id); }

void NameText(const Save* s, wchar* out, u32 size) {
    out[0] = 0;
    if (HFrame f = Child(s, C_NAME)) CtlEditGetText(f, size, out);
}

// The relative folder path of the kind's folders is matched against the current path.
const wchar* LastComponent(const wchar* path) {
    const wchar* last = path;
    for (const wchar* c = path; *c; c++)
        if (*c == '\\' && c[1]) last = c + 1;
    return last;
}

void Buttons(Save* s) {
    wchar name[TEMPLATE_PATH_CHARS];
    NameText(s, name, TEMPLATE_PATH_CHARS);
    HFrame save = Child(s, C_SAVE), open = Child(s, C_OPEN);
    if (!s->hasTemplate) {
        if (save) FrShow(save, 1), FrEnable(save, 0);
        if (open) FrShow(open, 0);
    } else if (s->folder != NONE) {
        if (save) FrShow(save, 0);
        if (open) {
            FrShow(open, 1);
            CtlBtnSetText(open, TextFromId(s->folder ? 59775 : 27));
        }
    } else {
        if (save) FrShow(save, 1), FrEnable(save, name[0] ? 1 : 0);
        if (open) FrShow(open, 0);
    }
}

void OpenFolder(Save* s) {
    if (s->folder == NONE) return;
    if (s->folder == 0) {
        // Up: drop the last component.
        u32 n = StrLenW(s->path);
        if (n > 1) {
            s->path[--n] = 0;
            while (n && s->path[n - 1] != '\\') s->path[--n] = 0;
        }
    } else if (const wchar* rel = AcctCliTemplateFolderName(s->folder)) {
        wchar next[TEMPLATE_PATH_CHARS];
        if (!TemplateJoinName(u"\\", rel, next) || StrLenW(next) + 2 > TEMPLATE_PATH_CHARS) return;
        s->path[0] = '\\';
        StrCopyW(s->path + 1, next, TEMPLATE_PATH_CHARS - 2);
        const u32 n = StrLenW(s->path);
        if (s->path[n - 1] != '\\') s->path[n] = '\\', s->path[n + 1] = 0;
    }
    s->folder = NONE;
    s->chosen = 0;
}

void Typed(Save* s) {
    wchar t[TEMPLATE_PATH_CHARS];
    NameText(s, t, TEMPLATE_PATH_CHARS);
    const u32 n = StrLenW(t);
    const wchar* prefix = s->path[1] ? s->path + 1 : u"";
    if (n && t[n - 1] == '\\') {
        t[n - 1] = 0;
        u32 cursor = 0, match = NONE;
        // The store's walk answers whether it found one; the id is the cursor.
        while (AcctCliTemplateNextFolder(s->kind, prefix, &cursor))
            if (const wchar* rel = AcctCliTemplateFolderName(cursor); rel && StrCmpIW(LastComponent(rel), t) == 0) {
                match = cursor;
                break;
            }
        if (match == NONE && StrCmpW(t, u"..") == 0 && s->path[1]) match = 0;
        if (match == NONE) return;
        s->folder = match;
        s->chosen = 0;
        if (HFrame f = Child(s, C_NAME)) CtlEditSetText(f, u"");
    } else {
        s->folder = NONE;
        s->chosen = 0;
        u32 cursor = 0;
        while (AcctCliTemplateNextInFolder(s->kind, prefix, &cursor))
            if (const wchar* name = AcctCliTemplateDisplayName(cursor); name && StrCmpIW(name, t) == 0) {
                s->chosen = cursor;
                break;
            }
    }
    Buttons(s);
}

void DoSave(Save* s) {
    wchar typed[TEMPLATE_PATH_CHARS], name[TEMPLATE_PATH_CHARS];
    NameText(s, typed, TEMPLATE_PATH_CHARS);
    if (!typed[0] || !s->hasTemplate) return;
    u32 status = ACCT_TEMPLATE_STATUS_DONE;
    if (!TemplateJoinName(s->path, typed, name)) {
        // A folder and name past the bound is refused whole, never cut.
        status = ACCT_TEMPLATE_STATUS_NAME;
        name[0] = 0;
        StrCopyW(name, typed, TEMPLATE_PATH_CHARS);
    } else if (s->kind == TEMPLATE_KIND_EQUIP) {
        AcctCliTemplateSaveEquip(name, &s->equip, &status);
    } else {
        AcctCliTemplateSaveSkill(name, &s->skill, &status);
    }
    const u32 id = status == ACCT_TEMPLATE_STATUS_DONE ? 50529 : status == ACCT_TEMPLATE_STATUS_FILE ? 54103 : 54104;
    CommCliPostText(
        CHAT, TextFormat(id, (u32)TEXT_PARAM_CODED1, TemplateKindText(0, s->kind), (u32)TEXT_PARAM_STR1 + 1, name, 0u));
    FrDestroy(s->frame);
}

void TakeEquipment(Save* s) {
    EquipTemplate held{};
    const u32 owner = GmItemAgentToInventory(s->agent);
    if (!owner || !ItCliGetEquipTemplate(owner, &held)) return;
    s->equip = GmTemplatesDropHiddenSlots(held);
    s->hasTemplate = 1;
    Buttons(s);
}

u32 OnNotify(Save* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_CANCEL:
        if (n->code == 6) FrDestroy(s->frame);
        return 1;
    case C_OPEN:
        if (n->code == 6) {
            OpenFolder(s);
            Buttons(s);
        }
        return 1;
    case C_REFRESH:
        if (n->code == 6) {
            AcctCliTemplateForget(s->kind);
            AcctCliTemplateScan(s->kind);
        }
        return 1;
    case C_SAVE:
        if (n->code == 6) DoSave(s);
        return 1;
    case C_NAME:
        if (n->code == 6) Typed(s);
        else if (n->code == 9) {
            HFrame save = Child(s, C_SAVE);
            if (s->folder == NONE && save && FrIsEnabled(save)) DoSave(s);
            else if (s->folder != NONE) OpenFolder(s), Buttons(s);
        } else if (n->code == 10) FrSetFocus(0);
        return 1;
    default: return 0;
    }
}

}  // namespace

EquipTemplate GmTemplatesDropHiddenSlots(const EquipTemplate& in) {
    EquipTemplate out{};
    for (u32 i = 0; i < in.itemCount && i < ACCT_TEMPLATE_ITEMS; i++)
        if (in.items[i].slot != 7 && in.items[i].slot != 8) out.items[out.itemCount++] = in.items[i];
    return out;
}

u32 TempltSaveProc(const FrMsgRecord* record, void* in, void* out) {
    Save* s = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        const u32* p = in ? *(const u32* const*)in : nullptr;
        if (!p || p[0] > 1) EdAssertFail("kind 0-1", kSrc, ED_LINE(213));
        s = new (MemAlloc(sizeof(Save), MEM_FLAG_ZERO, kSrc, ED_LINE(214))) Save{};
        s->frame = record->frame;
        s->kind = p[0];
        s->agent = p[1];
        s->path[0] = '\\';
        s->folder = NONE;
        *record->param = (uintptr_t)s;
        const TemplatesShellCalls* shell = TemplatesShell();
        const FrProc button = shell->button ? shell->button : CtlBtnProc;
        const struct {
            u32 id, text;
            const wchar* name;
        } buttons[] = {{C_CANCEL, 24, u"BtnCancel"},
                       {C_OPEN, 59775, u"BtnOpen"},
                       {C_SAVE, 50492, u"BtnSave"},
                       {C_REFRESH, 59046, u"BtnRefresh"}};
        for (const auto& b : buttons)
            if (HFrame f = FrCreate(s->frame, 0, b.id, button, 0, b.name)) CtlBtnSetText(f, TextFromId(b.text));
        if (HFrame f = FrCreate(s->frame, 0x20100, C_NAME, shell->edit ? shell->edit : CtlEditProc, 0, u"EditName"))
            FrSendMsg(f, 74, (void*)(uintptr_t)TEMPLATE_PATH_CHARS, nullptr);
        if (HFrame f = FrCreate(s->frame, 256, C_LABEL, CtlTextProc, 0, u"TxtName"))
            CtlTextSetText(f, TextFromId(50801));
        if (s->kind == TEMPLATE_KIND_EQUIP && s->agent) {
            ItCliRequestEquipTemplate(GmItemAgentToInventory(s->agent));
            TakeEquipment(s);
        } else if (s->kind == TEMPLATE_KIND_EQUIP) {
            memcpy(&s->equip, p + 2, sizeof s->equip);
            s->hasTemplate = 1;
        } else if (s->agent) {
            TemplateSkillFromAgent(s->agent, &s->skill);
            s->hasTemplate = 1;
        } else {
            memcpy(&s->skill, p + 2, sizeof s->skill);
            s->hasTemplate = 1;
        }
        AcctCliTemplateScan(s->kind);
        Buttons(s);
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
        if (s && in && !s->hasTemplate && s->agent && s->kind == TEMPLATE_KIND_EQUIP &&
            *(const u32*)in == GmItemAgentToInventory(s->agent))
            TakeEquipment(s);
        break;
    case NOTICE_HERO_LEFT:
        if (s && in && ((const u32*)in)[1] == s->agent) {
            s->agent = 0;
            Buttons(s);
        }
        break;
    case TEMPLATES_QUERY_STATE:
        if (s && out) {
            u32* o = (u32*)out;
            o[0] = s->hasTemplate, o[1] = s->folder, o[2] = s->chosen;
        }
        return 1;
    case TEMPLATES_QUERY_STATE + 1:
        if (s && out) StrCopyW((wchar*)out, s->path, TEMPLATE_PATH_CHARS);
        return 1;
    case TEMPLATES_QUERY_STATE + 2:
        if (s && out) *(EquipTemplate*)out = s->equip;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
