// The templates menu: its entries are asked for each time it opens, disabled while their
// window is open (and the load entry in an explorable instance), and a chosen entry posts the
// notice that opens its window. It refreshes when a template window of its kind opens or
// closes.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "Gm/Templates/TemplatesMenu.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "TemplatesStorageMenu";

// The VALUE_ numbers go to the drop menu with an entry and come back in its code 7 notification,
// where Chosen switches on them. The ICON_ numbers are the low byte of IconProc's parameter. The
// two sets don't line up: the manage entry has value 2 but icon 3.
enum : u32 {
    C_MENU = 0,
    TYPE_MANAGE = 4,
    VALUE_CODE = 0,
    VALUE_LOAD = 1,
    VALUE_MANAGE = 2,
    VALUE_SAVE = 3,
    ICON_LOAD = 1,
    ICON_SAVE = 2,
    ICON_MANAGE = 3,
    ICON_CODE = 4,
};

// Made on FR_MSG_CREATE and freed on FR_MSG_DESTROY, with its address kept in the frame's
// parameter. An agent of 0 means no character, and a kind of TEMPLATE_KIND_NONE means no kind has
// been set.
struct Menu {
    HFrame frame;
    u32 agent;
    u32 kind;
};

Menu* Of(const FrMsgRecord* r) { return (Menu*)*r->param; }

// ---- the entries' icons: three picture lists kept while any icon exists ----
HFrameImageList g_lists[3];
// Number of live icon frames. The lists are loaded when it leaves 0 and closed when it returns
// there, so each IconsStart needs one IconsEnd.
u32 g_icons;

HFrameImageList LoadList(u32 file, u32 format, u32 op, u32 usage, u32 cell, u32 tw, u32 th, u32 cells) {
    const u32 size[2] = {cell, cell}, texture[2] = {tw, th};
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    return FrImageListLoad(format, op, usage, size, texture, name, cells);
}

// The test reads the count before the increment, so only the first icon loads the lists and later
// ones share them.
void IconsStart() {
    if (g_icons++) return;
    g_lists[0] = LoadList(265577, 17, 7, 18, 24, 64, 32, 2);
    g_lists[1] = LoadList(265579, 19, 7, 18, 24, 128, 64, 10);
    g_lists[2] = LoadList(152636, 21, 14, 0x100000, 32, 32, 32, 1);
}

// A count already at 0 is left alone, since decrementing it would wrap the unsigned number. The
// handles are nulled after closing because IconProc tests them before drawing.
void IconsEnd() {
    if (!g_icons || --g_icons) return;
    for (HFrameImageList& l : g_lists) {
        HandleCloseSafe(l);
        l = nullptr;
    }
}

// The icon's parameter: the icon kind in the low byte, the state word above it.
u32 IconProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        // The creation parameter is reached through a pointer. Without one the word is 0, which is
        // no ICON_ value and draws cell 0 of the first list.
        FrSetUserData(record->frame, in ? (u32) * (const uintptr_t*)in : 0);
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        IconsStart();
        break;
    case FR_MSG_DESTROY: IconsEnd(); break;
    case FR_MSG_DRAW:
        // Only the pass that has layer 5 in its mask adds the quad, which is put on that same
        // layer.
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && (d->layers & (1u << 5))) {
            // For example the word 0x104 splits into kind 4 (code) and state 1, which picks cell 2
            // * 1 + 1 = 3 of the second list. AddEntry passes the bare icon kind, so its code icon
            // has state 0 and shows cell 1.
            const u32 word = (u32)FrGetUserData(record->frame), kind = word & 0xFF, state = word >> 8;
            HFrameImageList list = kind == ICON_CODE ? g_lists[1] : kind == ICON_MANAGE ? g_lists[2] : g_lists[0];
            const u32 cell = kind == ICON_CODE ? 2 * state + 1 : kind == ICON_LOAD ? 1 : 0;
            const float rect[4] = {0, 0, d->width, d->height};
            if (list) FrAddImageListQuad(record->frame, rect, list, cell, 5, nullptr);
        }
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        // The default procedure measures first and its answer is then overwritten, so the icon
        // asks for 23 by 23 whatever its picture list holds.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{23, 23};
        return r;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the menu ----

u32 WindowOpen(u32 type) {
    u32 query = type, open = 0;
    FrPostNotice(TEMPLATES_NOTICE_QUERY, &query, &open);
    return open;
}

// Types come in pairs, equipment first: 0 and 1 code, 2 and 3 load, 5 and 6 save, with 4 the
// manager for both. Both types of a pair give the same value, icon and text; the type itself
// matters for the open-window query.
void AddEntry(Menu* m, u32 type) {
    HFrame menu = FrGetChild(m->frame, C_MENU);
    if (!menu) return;
    u32 value, icon, text;
    switch (type) {
    case 0:
    case 1: value = VALUE_CODE, icon = ICON_CODE, text = 59953; break;
    case 2:
    case 3: value = VALUE_LOAD, icon = ICON_LOAD, text = 54455; break;
    case 4: value = VALUE_MANAGE, icon = ICON_MANAGE, text = 54456; break;
    default: value = VALUE_SAVE, icon = ICON_SAVE, text = 54457; break;
    }
    // An open window blocks its own entry. The load entry is also blocked in a battle instance,
    // whether or not its window is open.
    bool disabled = WindowOpen(type) != 0;
    if ((type == 2 || type == 3) && MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE) disabled = true;
    const CtlDropMenuEntryRecord e = {value, nullptr, IconProc, icon, TextFromId(text)};
    // The drop menu takes an enabled entry with message 70 and a disabled one with 71; the record
    // is the same for both.
    FrSendMsg(menu, disabled ? 71 : 70, (void*)&e, nullptr);
}

// Answers the drop menu's request for entries, in the order load, save, manage, code. Load and
// save need both a kind and a character, code needs only a kind, and manage is added even without
// either. The kind's templates are scanned first.
void Entries(Menu* m) {
    if (m->kind != TEMPLATE_KIND_NONE) AcctCliTemplateScan(m->kind);
    const bool skills = m->kind == TEMPLATE_KIND_SKILL;
    if (m->kind != TEMPLATE_KIND_NONE && m->agent) {
        AddEntry(m, skills ? 3 : 2);
        AddEntry(m, skills ? 6 : 5);
    }
    AddEntry(m, TYPE_MANAGE);
    if (m->kind != TEMPLATE_KIND_NONE) AddEntry(m, skills ? 1 : 0);
}

void Chosen(Menu* m, u32 value) {
    switch (value) {
    // The code window is opened with no template: both arrays hold just a terminator, so a
    // receiver can read them as strings. They are freed as soon as the post returns, so a receiver
    // has to copy what it wants to keep.
    case VALUE_CODE: {
        Array<wchar> code, name;
        code.InitGrow32(), name.InitGrow32();
        code.Add(0), name.Add(0);
        struct {
            u32 agent, kind;
            const Array<wchar>*code, *name;
        } r = {m->agent, m->kind, &code, &name};
        FrPostNotice(TEMPLATES_NOTICE_CODE, &r, nullptr);
        code.FreeStorage(), name.FreeStorage();
        break;
    }
    case VALUE_LOAD: {
        // The load and save notices start with the kind, whereas the code notice starts with the
        // agent. The proc's own handlers for these notices depend on that order.
        u32 w[2] = {m->kind, m->agent};
        FrPostNotice(TEMPLATES_NOTICE_LOAD, w, nullptr);
        break;
    }
    case VALUE_MANAGE: {
        u32 w[1] = {m->kind};
        FrPostNotice(TEMPLATES_NOTICE_MANAGE, w, nullptr);
        break;
    }
    case VALUE_SAVE: {
        u32 w[2] = {m->kind, m->agent};
        FrPostNotice(TEMPLATES_NOTICE_SAVE, w, nullptr);
        break;
    }
    default: EdAssertFail("entry value", kSrc, ED_LINE(164));
    }
}

// Message 74 goes to the drop menu, which is missing when the shell supplies no drop menu
// procedure; then nothing happens.
void Refresh(Menu* m) {
    if (HFrame menu = FrGetChild(m->frame, C_MENU)) FrSendMsg(menu, 74, nullptr, nullptr);
}

// Whether a window type belongs to the menu's kind (the manager to every kind).
bool OfKind(const Menu* m, u32 type) {
    if (type == TYPE_MANAGE) return true;
    // Types 1, 3 and 6 are the skill windows and the rest equipment, so closing type 6 concerns a
    // skill menu and type 5 does not. A menu with no kind matches only the manager.
    const u32 kind = type == 1 || type == 3 || type == 6 ? TEMPLATE_KIND_SKILL : TEMPLATE_KIND_EQUIP;
    return kind == m->kind;
}

}  // namespace

// The state pointer is null before creation and after destruction, so the handlers test it.
// Messages that fall out of the switch still go on to FrDefProc.
u32 TemplatesStorageMenuProc(const FrMsgRecord* record, void* in, void* out) {
    Menu* m = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (m) EdAssertFail("!obj", kSrc, ED_LINE(190));
        m = new (MemAlloc(sizeof(Menu), MEM_FLAG_ZERO, kSrc, ED_LINE(191))) Menu{};
        m->frame = record->frame;
        // Has to be set by hand, because the zero left by the allocation is a real kind.
        m->kind = TEMPLATE_KIND_NONE;
        *record->param = (uintptr_t)m;
        const GmShellCalls& shell = GmShell();
        if (shell.dropMenu) {
            // The drop menu's creation parameter names the procedure for its opener: the shell's
            // toggle if there is one, else the plain button.
            const uintptr_t opener[2] = {(uintptr_t)(GmShellOr(shell.toggle, CtlBtnProc)), 0};
            FrCreate(m->frame, 0x280, C_MENU, shell.dropMenu, (uintptr_t)opener, u"Menu");
        }
        // The menu listens to the notices that open windows, including those it posts itself, and
        // to the closing one, since each can change which entries are disabled.
        for (u32 n : {(u32)TEMPLATES_NOTICE_CLOSE, (u32)TEMPLATES_NOTICE_LOAD, (u32)TEMPLATES_NOTICE_MANAGE,
                      (u32)TEMPLATES_NOTICE_SAVE, (u32)TEMPLATES_NOTICE_CODE})
            FrRegisterNotice(m->frame, n);
        break;
    }
    case FR_MSG_DESTROY:
        if (m) {
            MemFree(m);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; m && n && n->childId == C_MENU) {
            // Code 6 asks for the entries and code 7 reports the chosen value, carried in the
            // pointer itself. Other codes from the drop menu are swallowed as well.
            if (n->code == 6) Entries(m);
            else if (n->code == 7) Chosen(m, (u32)(uintptr_t)n->in);
            return 1;
        }
        break;
    case TEMPLATES_NOTICE_CLOSE:
        // The closing notice carries a window type, not a kind, so it is bounded to 0 to 6 and
        // translated by OfKind.
        if (m && in && *(const u32*)in <= 6 && OfKind(m, *(const u32*)in)) Refresh(m);
        break;
    case TEMPLATES_NOTICE_LOAD:
    case TEMPLATES_NOTICE_SAVE:
        if (m && in && *(const u32*)in == m->kind) Refresh(m);
        break;
    case TEMPLATES_NOTICE_MANAGE:
        // The manage entry is in the menu for each kind, so this one refreshes without comparing
        // kinds.
        if (m) Refresh(m);
        break;
    case TEMPLATES_NOTICE_CODE:
        // The kind is the second word here, as the code notice begins with the agent.
        if (m && in && ((const u32*)in)[1] == m->kind) Refresh(m);
        break;
    case FR_MSG_ARRANGE:
        if (HFrame c = m && in ? FrGetChild(m->frame, C_MENU) : 0)
            FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        // The drop menu's own layout size replaces the default answer; without that child the
        // default stands.
        if (HFrame c = m && msg && msg->wanted ? FrGetChild(m->frame, C_MENU) : 0)
            FrGetLayoutSize(msg->wanted, c, FrSize{msg->w, msg->h});
        return r;
    }
    case 70:
    case 71:
        if (m) {
            const u32 v = (u32)(uintptr_t)in;
            // Only the kind has a bound to check, as both messages share this path and 70 carries
            // an agent number.
            if (record->message == 71 && v > TEMPLATE_KIND_NONE) EdAssertFail("kind <= 2", kSrc, ED_LINE(243));
            u32& field = record->message == 70 ? m->agent : m->kind;
            // Sending the value already held does nothing, so an owner can repeat these requests
            // without causing a refresh.
            if (field != v) {
                field = v;
                Refresh(m);
            }
        }
        return 1;
    case TEMPLATES_QUERY_STATE:
        if (m && out) ((u32*)out)[0] = m->agent, ((u32*)out)[1] = m->kind;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
