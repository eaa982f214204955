// The alliance page: the guilds of the player's alliance by category (the leading guild, the
// allied guilds, the invited ones), the leading guild's cape, the alliance actions (operation
// 12 on a guild, leaving the alliance, cancelling an invitation, leaving the own hall, travel),
// the leader's status line with the guild invite box, and the alliance invitations.
#include <string.h>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/OsTime.h"
#include "Gm/Guild/GuildInt.h"
#include "MsCli/MsCli.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GuildAlliance";

enum : u32 {
    PAGE_LIST = 0,
    PAGE_TABARD = 1,
    PAGE_INVITES = 2,
    BTN_OP12 = 3,
    BTN_LEAVE = 4,
    BTN_LEAVE_HALL = 5,
    BTN_CANCEL = 6,
    BTN_TRAVEL = 7,
    PAGE_CONFIRM = 8,
    PAGE_STATUS = 9,
    PAGE_INVITE_BOX = 10,
    HEADER_BASE = 0x10000,
    NOTICE_TRAVEL_HALL = 0x10000176,
    NOTICE_LEAVE_HALL = 0x10000178,
};

struct Page {
    HFrame frame;
    u32 selected;
    u32 pending;
};

HFrame GuildList(HFrame page) { return CtlViewGetContent(FrGetChild(page, PAGE_LIST)); }

// The list's order: categories 3, 2, 1, each header first, then its guilds by name.
u32 Category(HFrame item) {
    const u32 id = FrGetChildId(item);
    return id >= HEADER_BASE ? id - HEADER_BASE : GuCliAllianceGetRelation(id);
}

u32 Compare(HFrame a, HFrame b) {
    const u32 ca = Category(a), cb = Category(b);
    if (ca != cb) return ca < cb;
    const bool ha = FrGetChildId(a) >= HEADER_BASE, hb = FrGetChildId(b) >= HEADER_BASE;
    if (ha != hb) return hb;
    const wchar* na = GuCliGuildGetName(FrGetChildId(a));
    const wchar* nb = GuCliGuildGetName(FrGetChildId(b));
    if (!na || !nb) return 0;
    return StrCmpW(na, nb) > 0;
}

u32 CategoryHeader(u32 category) { return category == 1 ? 506 : category == 2 ? 505 : 504; }

void Headers(HFrame page) {
    HFrame list = GuildList(page);
    if (!list) return;
    u32 counts[4] = {};
    for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
        if (FrGetChildId(f) < HEADER_BASE && Category(f) < 4) counts[Category(f)]++;
    for (u32 c = 1; c <= 3; c++) {
        HFrame header = CtlFrameListGetItem(list, HEADER_BASE + c);
        if (!counts[c]) {
            if (header) FrSendMsg(list, 72, (void*)(uintptr_t)(HEADER_BASE + c), nullptr);
            continue;
        }
        if (!header)
            header = CtlFrameListAddItem(list, 0, HEADER_BASE + c, GuildOr(GuildShell()->headerLine, CtlTextProc), 0);
        if (header)
            CtlTextSetText(header, counts[c] > 1
                                       ? TextFormat(33692, 10u, TextFromId(CategoryHeader(c)), 1u, counts[c], 0u)
                                       : TextFromId(CategoryHeader(c)));
    }
}

}  // namespace

u32 GuildAllianceRowProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    const u32 guild = FrGetChildId(r->frame);
    switch (r->message) {
    case FR_MSG_CREATE:
    case 72: {
        if (r->message == FR_MSG_CREATE) {
            FrCreate(r->frame, 0x80000, 3, CtlTextProc, 0, u"TxtTitle");
            FrCreate(r->frame, 0x80000, 2, CtlTextProc, 0, u"TxtFaction");
            FrRegisterNotice(r->frame, GUCLI_NOTICE_FULL_RECORD);
            FrRegisterNotice(r->frame, GUCLI_NOTICE_SHORT_RECORD);
        }
        const wchar* name = GuCliGuildGetName(guild);
        const wchar* tag = GuCliGuildGetTag(guild);
        if (HFrame title = FrGetChild(r->frame, 3)) {
            CtlTextSetText(title, TextFormat(510, 7u, name ? name : u"", 8u, tag ? tag : u"", 0u));
            GuildColour(title, 0xFFF0F0F0);
        }
        u32 faction = GUCLI_ALLEGIANCE_NONE, points = 0;
        GuCliGuildGetAllegiance(guild, &faction, &points);
        if (HFrame line = FrGetChild(r->frame, 2)) CtlTextSetText(line, TextFormat(34456, 1u, points, 0u));
        if (r->message == 72) return 0;
        break;
    }
    case GUCLI_NOTICE_FULL_RECORD:
    case GUCLI_NOTICE_SHORT_RECORD:
        if (in && *(const u32*)in == guild) FrSendMsg(r->frame, 72, nullptr, nullptr);
        return 1;
    case 70:
    case 71: GuildColour(FrGetChild(r->frame, 3), r->message == 71 ? 0xFFFFEAB8 : 0xFFF0F0F0); return 0;
    case FR_MSG_MOUSE_DOWN: FrNotifyParent(r->frame, 7, nullptr, nullptr); return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const u32 ids[2] = {3, 2};
        *m->wanted = FrSize{m->w, GuildStackHeight(r->frame, ids, 2, m->w)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const u32 ids[2] = {3, 2};
        GuildStack(r->frame, ids, 2, ((const float*)in)[0], ((const float*)in)[1], false);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

void AddGuild(HFrame page, const GuCliAllianceEntry* e) {
    HFrame list = GuildList(page);
    if (!list || !e || !e->guildId || e->guildId >= HEADER_BASE) return;
    if (CtlFrameListGetItem(list, e->guildId)) {
        FrSendMsg(CtlFrameListGetItem(list, e->guildId), 72, nullptr, nullptr);
        FrSendMsg(list, 81, (void*)(uintptr_t)e->guildId, nullptr);
    } else {
        CtlFrameListAddItem(list, 0, e->guildId, GuildAllianceRowProc, 0);
    }
    Headers(page);
}

void RemoveGuild(Page* p, u32 guild) {
    HFrame list = GuildList(p->frame);
    if (!list || guild >= HEADER_BASE || !CtlFrameListGetItem(list, guild)) return;
    FrSendMsg(list, 72, (void*)(uintptr_t)guild, nullptr);
    if (p->selected == guild) p->selected = 0;
    Headers(p->frame);
}

void Cape(HFrame page) { GuildShowCape(FrGetChild(page, PAGE_TABARD), GuCliGuildGetCape(GuCliAllianceGetLeaderId())); }

bool Leads() { return GuCliIsAllianceLeader() && !MsCliIsObserving(); }

void StatusLine(HFrame page) {
    u32 text = 0;
    if (!MsCliIsObserving()) {
        u32 faction = GUCLI_ALLEGIANCE_NONE, points = 0;
        GuCliGuildGetAllegiance(0, &faction, &points);
        if (!GuCliIsAllianceLeader()) text = 33164;
        else if (GuCliGuildGetLevel(0) < GUCLI_LEVEL_CAPE) text = 33165;
        else text = faction == GUCLI_ALLEGIANCE_NONE ? 33162 : 514;
    }
    HFrame line = FrGetChild(page, PAGE_STATUS);
    if (!text) {
        if (line) FrDestroy(line);
    } else {
        if (!line && (line = FrCreate(page, 0x300, PAGE_STATUS, CtlTextMlProc, 0, nullptr)))
            FrSendMsg(line, 79, (void*)(uintptr_t)16, nullptr);
        if (line) CtlTextMlSetText(line, TextFromId(text));
    }
    HFrame box = FrGetChild(page, PAGE_INVITE_BOX);
    if (text == 514 && !box) FrCreate(page, 0, PAGE_INVITE_BOX, GuildInviteEditProc, 0, nullptr);
    else if (text != 514 && box) FrDestroy(box);
    FrInvalidateLayout(page);
}

void Buttons(Page* p) {
    const bool leader = Leads();
    const bool own = p->selected && p->selected == GuCliGetPlayerGuildId();
    const u32 category = p->selected ? GuCliAllianceGetRelation(p->selected) : 0;
    const u32 status = p->selected ? GuCliGuildGetLevel(p->selected) : 0;
    const u32 rank = GuCliGetPlayerRank();
    const bool free = p->selected && !p->pending;
    HFrame hall = FrGetChild(p->frame, BTN_LEAVE_HALL);
    struct {
        u32 id;
        bool shown, enabled;
    } rows[5] = {
        {BTN_OP12, leader && !own && category != 1, free && leader && !own && category != 1},
        {BTN_LEAVE, own && rank == 5, free && own && rank == 5 && category != 3},
        {BTN_LEAVE_HALL, own, free && own},
        {BTN_CANCEL, leader && category == 1, free && leader && category == 1},
        {BTN_TRAVEL, !(own && hall), free && !(own && hall) && status >= GUILD_STATUS_HALL && category != 1},
    };
    for (const auto& row : rows)
        if (HFrame b = FrGetChild(p->frame, row.id)) {
            FrShow(b, row.shown);
            FrEnable(b, row.shown && row.enabled);
        }
    FrInvalidateLayout(p->frame);
}

void Select(Page* p, u32 guild) {
    HFrame list = GuildList(p->frame);
    if (!list || guild >= HEADER_BASE) return;
    if (guild && CtlFrameListGetItem(list, guild)) FrSendMsg(list, 88, (void*)(uintptr_t)guild, nullptr);
    p->selected = guild;
    Buttons(p);
}

void Invitations(HFrame page) {
    HFrame list = FrGetChild(page, PAGE_INVITES);
    const bool any = GuCliInvitationCount(GUCLI_INVITE_ALLIANCE) != 0;
    if (any && !list) FrCreate(page, 0, PAGE_INVITES, GuildInvitationListProc, GUCLI_INVITE_ALLIANCE, u"InviteList");
    else if (!any && list) FrDestroy(list);
    FrInvalidateLayout(page);
}

void Confirm(Page* p, u32 type) {
    if (!p->selected || p->pending) return;
    const wchar* name = GuCliGuildGetName(p->selected);
    const CodedString* text = type == 14 ? TextFromId(597)
                              : name     ? TextFormat(type == 12 ? 612 : 1850, 7u, name, 0u)
                                         : TextFromId(type == 12 ? 612 : 1850);
    GuildConfirm(p->frame, PAGE_CONFIRM, 0x254030, text, type);
}

void Start(Page* p, u32 type) {
    if (!p->selected) return;
    wchar name[GUILD_NAME_CHARS] = {};
    const wchar* selected = GuCliGuildGetName(p->selected);
    const wchar* leader = GuCliGuildGetName(GuCliAllianceGetLeaderId());
    if (type == 14 && leader) StrCopyW(name, leader, GUILD_NAME_CHARS);
    else if (selected) StrCopyW(name, selected, GUILD_NAME_CHARS);
    uintptr_t target = 0;
    if (type == 12) target = p->selected;
    else if (type == 17) target = (uintptr_t)name;
    p->pending = GuildTransactionStart(type, target, name);
    Buttons(p);
}

void Travel(Page* p) {
    const u8* hall = p->selected ? GuCliAllianceGetGuildGuid(p->selected) : nullptr;
    if (!hall) return;
    u8 guid[16];
    memcpy(guid, hall, sizeof guid);
    FrPostNotice(NOTICE_TRAVEL_HALL, guid, nullptr);
}

}  // namespace

u32 GuildAlliancePageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        p = new (MemAlloc(sizeof(Page), 0, kSrc, ED_LINE(260))) Page{r->frame, 0, 0};
        *r->param = (uintptr_t)p;
        if (HFrame list = GuildMakeList(r->frame, PAGE_LIST, 0x20000, CtlFrameListSelectProc, 0))
            FrSendMsg(list, 84, (void*)Compare, nullptr);
        if (GuildShell()->tabard)
            if (HFrame tabard = FrCreate(r->frame, 0x6100, PAGE_TABARD, GuildShell()->tabard, 0, nullptr))
                FrSetZOrder(tabard, -1);
        GuildButton(r->frame, 0x20100, BTN_CANCEL, 509, nullptr);
        GuildButton(r->frame, 0x20100, BTN_OP12, 507, nullptr);
        GuildButton(r->frame, 0x20100, BTN_LEAVE, 565, nullptr);
        if (GuildInOwnHall()) GuildButton(r->frame, 0x20100, BTN_LEAVE_HALL, 512, nullptr);
        if (GuildTravelAllowed()) GuildButton(r->frame, 0x20100, BTN_TRAVEL, 508, nullptr);
        for (const GuCliAllianceEntry* e = GuCliAllianceNext(nullptr); e; e = GuCliAllianceNext(e))
            AddGuild(r->frame, e);
        StatusLine(r->frame);
        Invitations(r->frame);
        // The first guild of the first category shown.
        if (HFrame list = GuildList(r->frame))
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                if (FrGetChildId(f) < HEADER_BASE) {
                    Select(p, FrGetChildId(f));
                    break;
                }
        Buttons(p);
        Cape(r->frame);
        for (u32 code :
             {(u32)GUCLI_NOTICE_ALLIANCE_ADDED, (u32)GUCLI_NOTICE_ALLIANCE_REMOVED, (u32)GUCLI_NOTICE_ALLIANCE_CLEARED,
              (u32)GUCLI_NOTICE_RANK, (u32)GUCLI_NOTICE_FULL_RECORD, (u32)GUCLI_NOTICE_SHORT_RECORD,
              (u32)GUCLI_NOTICE_INVITATION, (u32)GUCLI_NOTICE_INVITATION_GONE, (u32)GUCLI_NOTICE_RESULT,
              (u32)GUCLI_NOTICE_ALLEGIANCE, (u32)GUCLI_NOTICE_LEVEL})
            FrRegisterNotice(r->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (p) MemFree(p);
        *r->param = 0;
        break;
    case GUCLI_NOTICE_ALLIANCE_ADDED: {
        const GuCliAllianceEntry* e = in ? *(const GuCliAllianceEntry* const*)in : nullptr;
        if (!p || !e) return 1;
        AddGuild(r->frame, e);
        if (e->guildId == GuCliGetPlayerGuildId()) StatusLine(r->frame);
        if (e->relation == 3) Cape(r->frame);
        Buttons(p);
        return 1;
    }
    case GUCLI_NOTICE_ALLIANCE_REMOVED:
        if (p && in) RemoveGuild(p, *(const u32*)in);
        if (p) Buttons(p);
        return 1;
    case GUCLI_NOTICE_ALLIANCE_CLEARED:
        if (p) {
            p->selected = 0;
            if (HFrame list = GuildList(r->frame)) FrSendMsg(list, 70, nullptr, nullptr);
            Buttons(p);
        }
        return 1;
    case GUCLI_NOTICE_RANK:
    case GUCLI_NOTICE_ALLEGIANCE:
    case GUCLI_NOTICE_LEVEL:
        StatusLine(r->frame);
        if (p) Buttons(p);
        return 1;
    case GUCLI_NOTICE_FULL_RECORD:
    case GUCLI_NOTICE_SHORT_RECORD:
        if (in && *(const u32*)in == GuCliAllianceGetLeaderId()) Cape(r->frame);
        return 1;
    case GUCLI_NOTICE_INVITATION:
    case GUCLI_NOTICE_INVITATION_GONE: Invitations(r->frame); return 1;
    case GUCLI_NOTICE_RESULT: {
        const GuCliResultNotice* n = (const GuCliResultNotice*)in;
        if (p && n && p->pending && n->transaction == p->pending) {
            p->pending = 0;
            Buttons(p);
        }
        return 1;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!p) return 0;
        if (n->code == 6 && n->childId == BTN_OP12) Confirm(p, 12);
        else if (n->code == 6 && n->childId == BTN_LEAVE) Confirm(p, 14);
        else if (n->code == 6 && n->childId == BTN_CANCEL) Confirm(p, 17);
        else if (n->code == 6 && n->childId == BTN_LEAVE_HALL) FrPostNotice(NOTICE_LEAVE_HALL, nullptr, nullptr);
        else if (n->code == 6 && n->childId == BTN_TRAVEL) Travel(p);
        else if (n->childId == PAGE_CONFIRM && n->code == 11) Start(p, (u32)FrGetUserData(n->frame));
        else if (n->childId == PAGE_LIST && n->code == 8) Select(p, (u32)(uintptr_t)n->in);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        float top = h;
        for (u32 id : {(u32)PAGE_INVITES, (u32)PAGE_STATUS, (u32)PAGE_INVITE_BOX}) {
            HFrame c = FrGetChild(r->frame, id);
            if (!c) continue;
            const float ch = GuildMeasure(c, w, h).h;
            GuildPlace(c, 0, top - ch, w, top);
            top -= ch;
        }
        float by = top;
        for (u32 id : {(u32)BTN_TRAVEL, (u32)BTN_LEAVE_HALL, (u32)BTN_LEAVE, (u32)BTN_OP12, (u32)BTN_CANCEL}) {
            HFrame b = FrGetChild(r->frame, id);
            if (!b || !FrIsShown(b)) continue;
            GuildPlace(b, w - 150, by - 24, w, by);
            by -= 26;
        }
        HFrame tabard = FrGetChild(r->frame, PAGE_TABARD);
        if (tabard && FrIsShown(tabard)) GuildPlace(tabard, w - 150, 0, w - 86, 128);
        GuildPlace(FrGetChild(r->frame, PAGE_LIST), 0, 0, w - 154, top);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
