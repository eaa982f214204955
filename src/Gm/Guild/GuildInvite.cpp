// The guild's invitations: the incoming view (guest invitations, and for a character without a
// guild the invitations to join), the invitation list of one kind with its Accept and Decline
// buttons, the invitation rows (a guest invitation counts down its eight hours), and the invite
// box through which officers and the leader invite a guild, a guest or a member for a price.
#include <string.h>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/OsTime.h"
#include "Gm/Guild/GuildInt.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "ItCli/ItCli.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GuildInvite";

enum : u32 {
    VIEW_CREATE_TITLE = 0,
    VIEW_CREATE = 1,
    VIEW_MEMBER = 2,
    VIEW_GUEST = 3,
    LIST_HEADER = 0,
    LIST_ROWS = 1,
    LIST_ACCEPT = 2,
    LIST_DECLINE = 3,
    ROW_GUILD = 0,
    ROW_INVITER = 1,
    ROW_TIME = 2,
    ROW_SELECT = 3,
    TIMER_COUNTDOWN = 0,
    NOTICE_TRAVEL_HALL = 0x10000176,
};

const u32 kHeader[3] = {517, 530, 27727};
const u32 kAcceptLabel[3] = {528, 518, 528};
const u32 kAcceptOp[3] = {4, 0, 5};
const u32 kDeclineOp[3] = {7, 0, 8};

// ---- a row ----

struct Row {
    HFrame frame;
    u32 slot;
    u32 hours, minutes;
};

void TimeLeft(Row* o, bool force) {
    const GuCliInvitation* e = GuCliInvitationGet(o->slot);
    HFrame text = FrGetChild(o->frame, ROW_TIME);
    if (!e || !text) return;
    const u32 age = e->value1 + (TimeGetMs() - e->time) / 60000;
    u32 hours = 0, minutes = 0;
    GuildGuestTimeLeft(age, &hours, &minutes);
    if (!force && hours == o->hours && minutes == o->minutes) return;
    o->hours = hours;
    o->minutes = minutes;
    CtlTextSetText(text, hours ? TextFormat(519, 1u, hours, 0u) : TextFormat(520, 1u, minutes, 0u));
}

}  // namespace

u32 GuildInvitationRowProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Row* o = (Row*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const GuCliInvitation* e = in ? *(const GuCliInvitation* const*)in : nullptr;
        if (!e) EdAssertFail("invitation", kSrc, ED_LINE(70));
        o = new (MemAlloc(sizeof(Row), 0, kSrc, ED_LINE(71))) Row{r->frame, e ? e->slot : 0, 0xFFFFFFFF, 0xFFFFFFFF};
        *r->param = (uintptr_t)o;
        if (!e) break;
        if (HFrame guild = FrCreate(r->frame, 0x80000, ROW_GUILD, CtlTextProc, 0, u"TxtGuild")) {
            CtlTextSetText(guild, TextFormat(510, 7u, e->guildName, 8u, e->tag, 0u));
            FrSendMsg(guild, 75, (void*)(uintptr_t)16, nullptr);
        }
        if (HFrame inviter = FrCreate(r->frame, 0x80000, ROW_INVITER, CtlTextProc, 0, u"TxtInviter")) {
            CtlTextSetText(inviter, TextFormat(522, 7u, e->inviter, 11u,
                                               ConstTimeFormatDate(1, OsTimeDayMinuteToFileTime(e->value2)), 0u));
            FrSetTextStyle(inviter, 2);
        }
        if (e->kind == GUCLI_INVITE_GUEST) {
            if (HFrame time = FrCreate(r->frame, 0x88000, ROW_TIME, CtlTextProc, 0, u"TxtTime"))
                FrSetTextStyle(time, 2);
            TimeLeft(o, true);
            FrSetTimer(r->frame, TIMER_COUNTDOWN, 30);
        }
        if (HFrame select = FrCreate(r->frame, 0, ROW_SELECT, GmCtlSelectionProc, 0, u"Select"))
            FrSetZOrder(select, -1);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case FR_MSG_TIMER:
        if (o && ((const FrTimerMsg*)in)->id == TIMER_COUNTDOWN) {
            TimeLeft(o, false);
            FrSetTimer(r->frame, TIMER_COUNTDOWN, 30);
        }
        return 0;
    case 70:
    case 71:
        GuildColour(FrGetChild(r->frame, ROW_GUILD), r->message == 71 ? 0xFFFFEAB8 : 0xFFF0F0F0);
        if (HFrame select = FrGetChild(r->frame, ROW_SELECT))
            FrSendMsg(select, 71, (void*)(uintptr_t)(r->message == 71 ? 1 : 0), nullptr);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        // A press selects the row (the selectable list takes code 7); a second one in quick
        // succession accepts it (code 8).
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button != 0) return 0;
        const HFrame frame = r->frame;
        FrNotifyParent(frame, 7, nullptr, nullptr);
        if (m && (m->doublePress & 1) && FrIsValid(frame)) FrNotifyParent(frame, 8, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const u32 ids[3] = {ROW_GUILD, ROW_INVITER, ROW_TIME};
        *m->wanted = FrSize{m->w, GuildStackHeight(r->frame, ids, 3, m->w)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const u32 ids[3] = {ROW_GUILD, ROW_INVITER, ROW_TIME};
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        GuildStack(r->frame, ids, 3, w, h, false);
        GuildPlace(FrGetChild(r->frame, ROW_SELECT), 0, 0, w, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the list ----

namespace {

struct InviteList {
    HFrame frame;
    u32 pendingAccept;
    u32 kind;
};

HFrame Rows(HFrame list) { return CtlViewGetContent(FrGetChild(list, LIST_ROWS)); }

u32 Selected(HFrame list, HFrame* row) {
    HFrame rows = Rows(list);
    u32 sel[2] = {0, 0};
    if (rows) FrSendMsg(rows, 87, nullptr, sel);
    *row = sel[0] && rows ? CtlFrameListGetItem(rows, sel[1]) : 0;
    return *row ? sel[1] : 0;
}

void UpdateButtons(InviteList* l) {
    const u32 rank = GuCliGetPlayerRank();
    bool acceptShown = false, declineShown = false;
    switch (l->kind) {
    case GUCLI_INVITE_ALLIANCE: acceptShown = declineShown = rank == 5; break;
    case GUCLI_INVITE_GUEST: acceptShown = GuildTravelAllowed(); break;
    default: acceptShown = declineShown = true; break;
    }
    HFrame row = 0;
    Selected(l->frame, &row);
    const bool rowFree = row && FrGetUserData(row) == 0;
    if (HFrame accept = FrGetChild(l->frame, LIST_ACCEPT)) {
        FrShow(accept, acceptShown);
        FrEnable(accept, acceptShown && rowFree && l->pendingAccept == 0);
    }
    if (HFrame decline = FrGetChild(l->frame, LIST_DECLINE)) {
        FrShow(decline, declineShown);
        FrEnable(decline, declineShown && rowFree);
    }
    FrInvalidateLayout(l->frame);
}

void AddRow(InviteList* l, const GuCliInvitation* e) {
    HFrame rows = Rows(l->frame);
    if (!rows || !e || e->kind != l->kind || CtlFrameListGetItem(rows, e->slot)) return;
    CtlFrameListAddItem(rows, 0, e->slot, GuildInvitationRowProc, (uintptr_t)e);
}

void Accept(InviteList* l) {
    HFrame row = 0;
    const u32 slot = Selected(l->frame, &row);
    // One accept at a time: the button stays disabled while one is pending.
    if (!row || l->pendingAccept) return;
    const GuCliInvitation* e = GuCliInvitationGet(slot);
    if (!e) return;
    if (l->kind == GUCLI_INVITE_GUEST) {
        if (const u8* hall = GuCliInvitationGetGuid(slot)) {
            u8 guid[16];
            memcpy(guid, hall, sizeof guid);
            FrPostNotice(NOTICE_TRAVEL_HALL, guid, nullptr);
        }
    } else {
        wchar name[GUCLI_NAME_CHARS];
        memcpy(name, e->guildName, sizeof name);
        const u32 id = GuildTransactionStart(kAcceptOp[l->kind], slot, name);
        l->pendingAccept = id;
        if (FrIsValid(row)) FrSetUserData(row, id);
    }
    UpdateButtons(l);
}

void Decline(InviteList* l) {
    HFrame row = 0;
    const u32 slot = Selected(l->frame, &row);
    const GuCliInvitation* e = row ? GuCliInvitationGet(slot) : nullptr;
    if (!e || l->kind == GUCLI_INVITE_GUEST) return;
    wchar name[GUCLI_NAME_CHARS];
    memcpy(name, e->guildName, sizeof name);
    const u32 id = GuildTransactionStart(kDeclineOp[l->kind], slot, name);
    if (FrIsValid(row)) FrSetUserData(row, id);
    UpdateButtons(l);
}

}  // namespace

u32 GuildInvitationListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    InviteList* l = (InviteList*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 kind = in ? (u32) * (const uintptr_t*)in : 3;
        if (kind >= GUCLI_INVITE_KINDS) EdAssertFail("kind <= 2", kSrc, ED_LINE(230));
        l = new (MemAlloc(sizeof(InviteList), 0, kSrc, ED_LINE(231))) InviteList{r->frame, 0, kind < 3 ? kind : 2};
        *r->param = (uintptr_t)l;
        if (HFrame header =
                FrCreate(r->frame, 0xA0000, LIST_HEADER, GmShellOr(GmShell().headerLine, CtlTextProc), 0, u"TxtHeader"))
            CtlTextSetText(header, TextFromId(kHeader[l->kind]));
        GuildButton(r->frame, 0x20000, LIST_ACCEPT, kAcceptLabel[l->kind], u"BtnAccept");
        GuildButton(r->frame, 0x20000, LIST_DECLINE, 529, u"BtnDecline");
        GuildMakeList(r->frame, LIST_ROWS, 0x20000, CtlFrameListSelectProc, 0x18000);
        for (u32 code : {(u32)GUCLI_NOTICE_RANK, (u32)GUCLI_NOTICE_INVITATION, (u32)GUCLI_NOTICE_INVITATION_GONE,
                         (u32)GUCLI_NOTICE_RESULT})
            FrRegisterNotice(r->frame, code);
        u32 cursor = 0;
        while (const GuCliInvitation* e = GuCliInvitationNext(&cursor)) AddRow(l, e);
        UpdateButtons(l);
        break;
    }
    case FR_MSG_DESTROY:
        if (l) MemFree(l);
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!l) return 0;
        if (n->childId == LIST_ACCEPT && n->code == 6) Accept(l);
        else if (n->childId == LIST_DECLINE && n->code == 6) Decline(l);
        else if (n->childId == LIST_ROWS && (n->code == 7 || n->code == 8)) UpdateButtons(l);
        else if (n->childId == LIST_ROWS && n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
            // A row's double press accepts it, as the button would while it can.
            HFrame accept = FrGetChild(r->frame, LIST_ACCEPT);
            if (accept && FrIsShown(accept) && FrIsEnabled(accept)) FrSendMsg(accept, 70, nullptr, nullptr);
        }
        return 0;
    }
    case GUCLI_NOTICE_RANK:
        if (l) UpdateButtons(l);
        return 1;
    case GUCLI_NOTICE_INVITATION:
        if (l && in) {
            AddRow(l, *(const GuCliInvitation* const*)in);
            UpdateButtons(l);
        }
        return 1;
    case GUCLI_NOTICE_INVITATION_GONE: {
        HFrame rows = Rows(r->frame);
        const u32 slot = in ? *(const u32*)in : 0;
        if (l && rows && CtlFrameListGetItem(rows, slot)) {
            FrSendMsg(rows, 72, (void*)(uintptr_t)slot, nullptr);
            UpdateButtons(l);
        }
        return 1;
    }
    case GUCLI_NOTICE_RESULT: {
        const GuCliResultNotice* n = (const GuCliResultNotice*)in;
        if (!l || !n || n->result == 0 || n->transaction == 0) return 1;
        if (l->pendingAccept == n->transaction) l->pendingAccept = 0;
        HFrame rows = Rows(r->frame);
        for (HFrame f = rows ? FrGetRelative(rows, FR_REL_FIRST_CREATED, 0) : 0; f;
             f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f))
            if (FrGetUserData(f) == n->transaction) FrSetUserData(f, 0);
        UpdateButtons(l);
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float line = FrGetTextLineHeight(r->frame);
        *m->wanted = FrSize{m->w, GuildMeasure(FrGetChild(r->frame, LIST_HEADER), m->w, 0).h + 6 * line + 28};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame header = FrGetChild(r->frame, LIST_HEADER);
        const float hh = GuildMeasure(header, w, h).h;
        GuildPlace(header, 0, h - hh, w, h);
        const float bh = 24;
        GuildPlace(FrGetChild(r->frame, LIST_ACCEPT), 0, 0, w / 2, bh);
        GuildPlace(FrGetChild(r->frame, LIST_DECLINE), w / 2, 0, w, bh);
        GuildPlace(FrGetChild(r->frame, LIST_ROWS), 0, bh + 2, w, h - hh);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GuildIncomingPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        FrCreate(r->frame, 0, VIEW_GUEST, GuildInvitationListProc, GUCLI_INVITE_GUEST, u"InviteGuest");
        if (!GuCliGetPlayerGuildId()) {
            if (HFrame title = FrCreate(r->frame, 0x80000, VIEW_CREATE_TITLE, CtlTextProc, 0, u"TxtCreateTitle")) {
                CtlTextSetText(title, TextFromId(526));
                FrSetTextStyle(title, 8);
                GuildColour(title, 0xFFFFEAB8);
            }
            if (HFrame text = FrCreate(r->frame, 0, VIEW_CREATE, CtlTextProc, 0, u"TxtCreate"))
                CtlTextSetText(text, TextFromId(527));
            FrCreate(r->frame, 0, VIEW_MEMBER, GuildInvitationListProc, GUCLI_INVITE_MEMBER, u"InviteMember");
        }
        break;
    case FR_MSG_ARRANGE: {
        const u32 ids[4] = {VIEW_CREATE_TITLE, VIEW_CREATE, VIEW_MEMBER, VIEW_GUEST};
        GuildStack(r->frame, ids, 4, ((const float*)in)[0], ((const float*)in)[1], false);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the invite box ----

namespace {

enum : u32 {
    BOX_INVITE = 0,
    BOX_EDIT = 1,
    BOX_GOLD = 2,
    BOX_GOLD_NOTICE = 3,
    BOX_CONFIRM = 4,
};

struct Mode {
    u32 price, lowGold, length, hint, operation, confirm;
};
const Mode kModes[3] = {
    {1000, 28231, 32, GUILD_TEXT_NONE, 6, 523},
    {100, 28232, 20, GUILD_TEXT_NONE, 9, 524},
    {100, 28233, 20, GUILD_TEXT_NONE, 10, 525},
};

u32 ModeOf(HFrame box) { return (u32)FrGetUserData(box) < 3 ? (u32)FrGetUserData(box) : 2; }

void Typed(HFrame box, wchar* name) {
    name[0] = 0;
    if (HFrame edit = FrGetChild(box, BOX_EDIT)) CtlEditGetText(edit, kModes[ModeOf(box)].length + 1, name);
}

void SendInvite(HFrame box) {
    const Mode& m = kModes[ModeOf(box)];
    wchar name[GUILD_NAME_CHARS + 1];
    Typed(box, name);
    GuildTransactionStart(m.operation, (uintptr_t)name, name);
    if (!FrIsValid(box)) return;
    if (HFrame edit = FrGetChild(box, BOX_EDIT)) CtlEditSetText(edit, u"");
    if (HFrame invite = FrGetChild(box, BOX_INVITE)) FrEnable(invite, 0);
}

void Invite(HFrame box) {
    for (u32 id : {(u32)BOX_GOLD_NOTICE, (u32)BOX_CONFIRM})
        if (HFrame old = FrGetChild(box, id)) FrDestroy(old);
    const Mode& m = kModes[ModeOf(box)];
    wchar name[GUILD_NAME_CHARS + 1];
    Typed(box, name);
    const u32 gold = ItCliGetGoldCharacter();
    if (gold < m.price) {
        const CodedString* text = TextFormat(m.lowGold, 10u, ItCliFormatMoney(m.price - gold, 0), 8u, name, 0u);
        if (GmShell().msgBoxCreate) GmShell().msgBoxCreate(box, BOX_GOLD_NOTICE, text, 0, 0);
        return;
    }
    if (m.price == 0 || m.confirm == GUILD_TEXT_NONE) {
        SendInvite(box);
        return;
    }
    GuildConfirm(box, BOX_CONFIRM, 0x254030, TextFormat(m.confirm, 10u, ItCliFormatMoney(m.price, 0), 8u, name, 0u),
                 m.operation);
}

}  // namespace

u32 GuildInviteEditProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 mode = in ? (u32) * (const uintptr_t*)in : 3;
        if (mode > 2) EdAssertFail("mode <= 2", kSrc, ED_LINE(400));
        FrSetUserData(r->frame, mode);
        const Mode& m = kModes[mode < 3 ? mode : 2];
        if (HFrame invite =
                FrCreate(r->frame, 0x20000, BOX_INVITE, GmShellOr(GmShell().button, CtlBtnProc), 0, u"BtnInvite")) {
            CtlBtnSetText(invite, TextFormat(8, 7u, u"+", 0u));
            FrEnable(invite, 0);
        }
        if (HFrame edit =
                FrCreate(r->frame, 0, BOX_EDIT, GmShellOr(GmShell().nameEdit, CtlEditProc), 0, u"EditInvite")) {
            FrSendMsg(edit, 74, (void*)(uintptr_t)m.length, nullptr);
            if (m.hint != GUILD_TEXT_NONE) FrSendMsg(edit, 76, (void*)TextFromId(m.hint), nullptr);
        }
        if (m.price)
            if (HFrame gold = FrCreate(r->frame, GM_GOLD_LEFT | GM_GOLD_RED_CARRIED, BOX_GOLD, GmGoldProc, 0, u"Gold"))
                FrSendMsg(gold, 70, (void*)(uintptr_t)m.price, nullptr);
        FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == BOX_EDIT && n->code == 6) {
            wchar name[GUILD_NAME_CHARS + 1];
            Typed(r->frame, name);
            if (HFrame invite = FrGetChild(r->frame, BOX_INVITE)) FrEnable(invite, name[0] != 0);
        } else if (n->childId == BOX_EDIT && n->code == 9) {
            if (HFrame invite = FrGetChild(r->frame, BOX_INVITE))
                if (FrIsEnabled(invite)) FrSendMsg(invite, 70, nullptr, nullptr);
        } else if (n->childId == BOX_INVITE && n->code == 6) {
            Invite(r->frame);
        } else if (n->childId == BOX_CONFIRM && n->code == 11) {
            SendInvite(r->frame);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, 24};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        // The price stands apart from the line, right of a gap, and the button at the right end.
        HFrame gold = FrGetChild(r->frame, BOX_GOLD);
        const float gw = gold ? 70 : 0, gap = gold ? 8 : 0;
        GuildPlace(FrGetChild(r->frame, BOX_EDIT), 0, 0, w - 40 - gw - gap, h);
        GuildPlace(gold, w - 40 - gw, 0, w - 40, h);
        GuildPlace(FrGetChild(r->frame, BOX_INVITE), w - 36, 0, w, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
