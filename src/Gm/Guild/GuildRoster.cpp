// The roster page: the guild's cape and its members grouped by rank, each rank a collapsible
// category (5, 4, 3, then invited and guests) with its counts; members online first, then by
// how long ago they were seen, then by name. The invited and guest categories carry a status
// line and, for officers and the leader, the invite box; they stay even when empty for them.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Guild/GuildInt.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GuildRoster";

enum : u32 {
    PAGE_MEMBERS = 0,
    PAGE_TABARD = 1,
    CAT_HEADER = 0,
    CAT_INVITE = 1,
    CAT_ROWS = 2,
    CAT_STATUS = 3,
    TIMER_TIMES = 0,
};

// ---- member lookups ----

u32 SlotOfName(const wchar* name) {
    if (!name) return 0;
    u32 cursor = 0;
    while (const GuCliMemberData* m = GuCliMemberNextData(&cursor))
        if (StrCmpW(m->name, name) == 0) return m->slot;
    return 0;
}

GuildMemberKey KeyOf(u32 slot, u32 now) {
    GuildMemberKey k{};
    if (const GuCliMemberData* m = GuCliMemberGet(slot)) {
        k.name = (const char16_t*)m->displayName;
        k.online = m->status;
        k.minutesOffline = m->valueA;
        k.secondsOffline = GuildSecondsOffline(m, now);
    }
    return k;
}

u32 CompareMembers(HFrame a, HFrame b) {
    const u32 now = TimeGetMs();
    return GuildMemberAfter(KeyOf(FrGetChildId(a), now), KeyOf(FrGetChildId(b), now)) ? 1 : 0;
}

u32 CompareCategories(HFrame a, HFrame b) { return FrGetUserData(a) > FrGetUserData(b) ? 1 : 0; }

bool Officer() { return !MsCliIsObserving() && GuCliGetPlayerRank() >= 4; }

// ---- a category ----

struct Category {
    HFrame frame;
    u32 members;
    u32 online;
    u32 rank;
};

HFrame Rows(HFrame category) { return FrGetChild(category, CAT_ROWS); }

void Header(Category* c) {
    HFrame header = FrGetChild(c->frame, CAT_HEADER);
    if (!header) return;
    const u32 text = GuildRankHeader(c->rank);
    const CodedString* label;
    if (!c->members || c->rank == 5) label = TextFromId(text);
    else if (c->rank == 1) label = TextFormat(33692, 10u, TextFromId(text), 1u, c->members, 0u);
    else label = TextFormat(35880, 10u, TextFromId(text), 1u, c->online, 2u, c->members, 0u);
    FrSendMsg(header, 73, (void*)label, nullptr);
}

void StatusAndInvite(Category* c) {
    if (c->rank != GUILD_RANK_INVITED && c->rank != GUILD_RANK_GUEST) return;
    u32 text = 0, mode = 3;
    if (!MsCliIsObserving()) {
        const bool officer = GuCliGetPlayerRank() >= 4;
        if (c->rank == GUILD_RANK_INVITED) {
            text = officer ? 516 : 36693;
            if (officer) mode = 2;
        } else if (officer) {
            const bool hall = GuCliGuildGetLevel(0) >= GUILD_STATUS_HALL;
            text = hall ? 515 : 36695;
            if (hall) mode = 1;
        } else {
            text = 36694;
        }
    }
    HFrame status = FrGetChild(c->frame, CAT_STATUS);
    if (!text) {
        if (status) FrDestroy(status);
    } else {
        if (!status && (status = FrCreate(c->frame, 0x300, CAT_STATUS, CtlTextMlProc, 0, nullptr)))
            FrSendMsg(status, 79, (void*)(uintptr_t)16, nullptr);
        if (status) CtlTextMlSetText(status, TextFromId(text));
    }
    HFrame box = FrGetChild(c->frame, CAT_INVITE);
    if (box && (mode == 3 || (u32)FrGetUserData(box) != mode)) {
        FrDestroy(box);
        box = 0;
    }
    if (!box && mode != 3)
        if ((box = FrCreate(c->frame, 0, CAT_INVITE, GuildInviteEditProc, mode, nullptr))) FrSetUserData(box, mode);
    const bool collapsed = (GuildContextGet()->collapsedMembers >> c->rank) & 1;
    if (collapsed) {
        if (HFrame s = FrGetChild(c->frame, CAT_STATUS)) FrShow(s, 0);
        if (box) FrShow(box, 0);
    }
    FrInvalidateLayout(c->frame);
}

void Collapse(Category* c, bool collapsed) {
    for (u32 id : {(u32)CAT_INVITE, (u32)CAT_ROWS, (u32)CAT_STATUS})
        if (HFrame child = FrGetChild(c->frame, id)) FrShow(child, !collapsed);
    FrInvalidateLayout(c->frame);
}

// Adds a member's row; the header follows unless `quiet`.
void AddRow(Category* c, const GuCliMemberData* m, bool quiet) {
    HFrame rows = Rows(c->frame);
    if (!rows || CtlFrameListGetItem(rows, m->slot)) return;
    CtlFrameListAddItem(rows, 0, m->slot, GuildMemberRowProc, (uintptr_t)m);
    c->members++;
    if (m->status) c->online++;
    if (!quiet) Header(c);
}

u32 RowOnline(HFrame row) {
    u32 online = 0;
    FrSendMsg(row, 72, nullptr, &online);
    return online;
}

// Removes a member's row; 1 when the category held it.
u32 RemoveRow(Category* c, u32 slot) {
    HFrame rows = Rows(c->frame);
    HFrame row = rows ? CtlFrameListGetItem(rows, slot) : 0;
    if (!row) return 0;
    const u32 online = RowOnline(row);
    FrSendMsg(rows, 72, (void*)(uintptr_t)slot, nullptr);
    if (c->members) c->members--;
    else LogPrintf(2, "Guild: rank %u's category lost a member it did not count", c->rank);
    if (online) {
        if (c->online) c->online--;
        else LogPrintf(2, "Guild: rank %u's category lost an online member it did not count", c->rank);
    }
    Header(c);
    return 1;
}

u32 UpdateRow(Category* c, const GuCliMemberData* m) {
    HFrame rows = Rows(c->frame);
    HFrame row = rows ? CtlFrameListGetItem(rows, m->slot) : 0;
    if (!row) return 0;
    const u32 was = RowOnline(row);
    FrSendMsg(row, 73, (void*)m, nullptr);
    FrSendMsg(rows, 81, (void*)(uintptr_t)m->slot, nullptr);
    const u32 now = m->status ? 1 : 0;
    if (was && !now && c->online) c->online--;
    if (!was && now) c->online++;
    if (c->online > c->members) {
        LogPrintf(2, "Guild: rank %u's category counts more online than members", c->rank);
        c->online = c->members;
    }
    Header(c);
    return 1;
}

// The header's height: what it measures, at least a line (the header leaves its size to the
// form files' layout, which may name none).
float HeaderHeight(HFrame category, float w) {
    const float measured = GuildMeasure(FrGetChild(category, CAT_HEADER), w, 0).h;
    const float line = FrGetTextLineHeight(category) + 6;
    return measured > line ? measured : line;
}

}  // namespace

u32 GuildMemberCategoryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Category* c = (Category*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 rank = in ? (u32) * (const uintptr_t*)in : 6;
        c = new (MemAlloc(sizeof(Category), 0, kSrc, ED_LINE(170))) Category{r->frame, 0, 0, rank};
        *r->param = (uintptr_t)c;
        const wchar* label = TextFromId(GuildRankHeader(rank));
        HFrame header = FrCreate(r->frame, 0x300, CAT_HEADER, GmShellOr(GmShell().groupHeader, CtlDefProc),
                                 (uintptr_t)&label, nullptr);
        if (header && GmShell().groupHeader) FrSendMsg(header, 72, (void*)(uintptr_t)1, nullptr);
        if (HFrame rows = FrCreate(r->frame, 0x200, CAT_ROWS, CtlFrameListProc, 0, nullptr)) {
            FrSetMouseFlags(rows, 0, 0xFFFFFFFF);
            FrSendMsg(rows, 84, (void*)CompareMembers, nullptr);
        }
        Header(c);
        StatusAndInvite(c);
        FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        if (rank == GUILD_RANK_INVITED || rank == GUILD_RANK_GUEST) {
            FrRegisterNotice(r->frame, GUCLI_NOTICE_RANK);
            FrRegisterNotice(r->frame, GUCLI_NOTICE_LEVEL);
        }
        if ((GuildContextGet()->collapsedMembers >> rank) & 1) {
            if (header && GmShell().groupHeader) FrSendMsg(header, 72, (void*)(uintptr_t)0, nullptr);
            Collapse(c, true);
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (c) MemFree(c);
        *r->param = 0;
        break;
    case 72:
        if (out) *(u32*)out = c && c->members == 0;
        return 0;
    case 73:
    case 74:
        if (c && in) AddRow(c, (const GuCliMemberData*)in, r->message == 74);
        return 0;
    case 75:
        if (c) Header(c);
        return 0;
    case 76: {
        const u32 held = c ? RemoveRow(c, (u32)(uintptr_t)in) : 0;
        if (out) *(u32*)out = held;
        return 0;
    }
    case 77: {
        const u32 held = c && in ? UpdateRow(c, (const GuCliMemberData*)in) : 0;
        if (out) *(u32*)out = held;
        return 0;
    }
    case 79: {
        HFrame rows = Rows(r->frame);
        for (HFrame f = rows ? FrGetRelative(rows, FR_REL_FIRST_CREATED, 0) : 0; f;
             f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f))
            FrSendMsg(f, 74, in, nullptr);
        if (rows) FrSendMsg(rows, 80, nullptr, nullptr);
        return 0;
    }
    case GUCLI_NOTICE_RANK:
    case GUCLI_NOTICE_LEVEL:
        if (c) StatusAndInvite(c);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (c && n->childId == CAT_HEADER && n->code == 6) {
            const bool expanded = (uintptr_t)n->in != 0;
            u32& bits = GuildContextGet()->collapsedMembers;
            bits = expanded ? bits & ~(1u << c->rank) : bits | (1u << c->rank);
            Collapse(c, !expanded);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const u32 ids[] = {CAT_STATUS, CAT_INVITE, CAT_ROWS};
        const float header = HeaderHeight(r->frame, m->w);
        *m->wanted =
            FrSize{m->w, header + FrGetTextLineHeight(r->frame) / 2 + GuildStackHeight(r->frame, ids, 3, m->w - 16)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame header = FrGetChild(r->frame, CAT_HEADER);
        const float hh = HeaderHeight(r->frame, w);
        GuildPlace(header, 0, h - hh, w, h);
        float top = h - hh - FrGetTextLineHeight(r->frame) / 2;
        for (u32 id : {(u32)CAT_STATUS, (u32)CAT_INVITE, (u32)CAT_ROWS}) {
            HFrame child = FrGetChild(r->frame, id);
            if (!child || !FrIsShown(child)) continue;
            const float ch = GuildMeasure(child, w - 16, top).h;
            GuildPlace(child, 16, top - ch, w, top);
            top -= ch;
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the member list and the page ----

namespace {

struct MemberList {
    HFrame frame;
    u32 keep;  // categories 1 and 2 kept even when empty
};

HFrame Categories(HFrame list) { return CtlViewGetContent(FrGetChild(list, 0)); }

HFrame CategoryOf(HFrame list, u32 rank, bool make) {
    return GuildCategoryOf(Categories(list), rank, make, GuildMemberCategoryProc, GuildRankPlace(rank));
}

void DropIfEmpty(MemberList* l, HFrame category) {
    const u32 rank = FrGetChildId(category);
    if (l->keep && (rank == GUILD_RANK_INVITED || rank == GUILD_RANK_GUEST)) return;
    u32 empty = 0;
    FrSendMsg(category, 72, nullptr, &empty);
    if (empty) FrSendMsg(Categories(l->frame), 72, (void*)(uintptr_t)rank, nullptr);
}

void Remove(MemberList* l, u32 slot) {
    HFrame cats = Categories(l->frame);
    for (HFrame c = cats ? FrGetRelative(cats, FR_REL_FIRST_CREATED, 0) : 0; c;
         c = FrGetRelative(cats, FR_REL_NEXT_CREATED, c)) {
        u32 held = 0;
        FrSendMsg(c, 76, (void*)(uintptr_t)slot, &held);
        if (held) {
            DropIfEmpty(l, c);
            return;
        }
    }
    LogPrintf(2, "Guild: member slot %u left but the roster did not show it", slot);
}

void Add(MemberList* l, const GuCliMemberData* m, bool quiet) {
    if (HFrame c = CategoryOf(l->frame, m->kind, true)) FrSendMsg(c, quiet ? 74 : 73, (void*)m, nullptr);
}

void Keep(MemberList* l, u32 keep) {
    l->keep = keep;
    for (u32 rank : {(u32)GUILD_RANK_INVITED, (u32)GUILD_RANK_GUEST}) {
        if (keep) CategoryOf(l->frame, rank, true);
        else if (HFrame c = CategoryOf(l->frame, rank, false)) DropIfEmpty(l, c);
    }
}

}  // namespace

u32 GuildMemberListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    MemberList* l = (MemberList*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        l = new (MemAlloc(sizeof(MemberList), 0, kSrc, ED_LINE(300))) MemberList{r->frame, 0};
        *r->param = (uintptr_t)l;
        if (HFrame cats = GuildMakeList(r->frame, 0, 0x20000, CtlFrameListProc, 0))
            FrSendMsg(cats, 84, (void*)CompareCategories, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        if (l) MemFree(l);
        *r->param = 0;
        break;
    case 70:
    case 71:
        if (l && in) Add(l, (const GuCliMemberData*)in, r->message == 71);
        return 0;
    case 72:
    case 78: {
        HFrame cats = Categories(r->frame);
        for (HFrame c = cats ? FrGetRelative(cats, FR_REL_FIRST_CREATED, 0) : 0; c;
             c = FrGetRelative(cats, FR_REL_NEXT_CREATED, c))
            FrSendMsg(c, r->message == 72 ? 75 : 79, in, nullptr);
        return 0;
    }
    case 73:
        if (l) Remove(l, (u32)(uintptr_t)in);
        return 0;
    case 74: {
        const GuCliMemberData* m = (const GuCliMemberData*)in;
        if (!l || !m) return 0;
        u32 held = 0;
        if (HFrame c = CategoryOf(r->frame, m->kind, false)) FrSendMsg(c, 77, (void*)m, &held);
        if (!held) {
            // The rank changed: the member moves to its new rank's category.
            HFrame cats = Categories(r->frame);
            for (HFrame c = cats ? FrGetRelative(cats, FR_REL_FIRST_CREATED, 0) : 0; c;
                 c = FrGetRelative(cats, FR_REL_NEXT_CREATED, c)) {
                u32 was = 0;
                FrSendMsg(c, 76, (void*)(uintptr_t)m->slot, &was);
                if (was) {
                    DropIfEmpty(l, c);
                    break;
                }
            }
            Add(l, m, false);
        }
        return 0;
    }
    case 75:
        if (HFrame cats = Categories(r->frame)) FrSendMsg(cats, 70, nullptr, nullptr);
        return 0;
    case 76:
        if (l) Keep(l, (u32)(uintptr_t)in);
        return 0;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        GuildPlace(FrGetChild(r->frame, 0), 0, 0, size[0], size[1]);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

void RosterKeep(HFrame page) {
    if (HFrame list = FrGetChild(page, PAGE_MEMBERS))
        FrSendMsg(list, 76, (void*)(uintptr_t)(Officer() ? 1 : 0), nullptr);
}

void RosterCape(HFrame page) { GuildShowCape(FrGetChild(page, PAGE_TABARD), GuCliGuildGetCape(0)); }

}  // namespace

u32 GuildRosterPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        HFrame list = FrCreate(r->frame, 0, PAGE_MEMBERS, GuildMemberListProc, 0, u"Members");
        if (GmShell().tabard)
            if (HFrame tabard = FrCreate(r->frame, 0x6000, PAGE_TABARD, GmShell().tabard, 0, u"Tabard"))
                FrSetZOrder(tabard, -1);
        if (list) {
            u32 cursor = 0;
            while (const GuCliMemberData* m = GuCliMemberNextData(&cursor)) FrSendMsg(list, 71, (void*)m, nullptr);
            FrSendMsg(list, 72, nullptr, nullptr);
        }
        RosterKeep(r->frame);
        RosterCape(r->frame);
        for (u32 code : {(u32)GUCLI_NOTICE_MEMBER_ADDED, (u32)GUCLI_NOTICE_MEMBER_REMOVED,
                         (u32)GUCLI_NOTICE_MEMBER_CHANGED, (u32)GUCLI_NOTICE_RANK, (u32)GUCLI_NOTICE_FULL_RECORD})
            FrRegisterNotice(r->frame, code);
        FrSetTimer(r->frame, TIMER_TIMES, 60);
        break;
    }
    case GUCLI_NOTICE_MEMBER_ADDED: {
        const wchar* name = in ? *(const wchar* const*)in : nullptr;
        if (const GuCliMemberData* m = GuCliMemberGet(SlotOfName(name)))
            FrSendMsg(FrGetChild(r->frame, PAGE_MEMBERS), 70, (void*)m, nullptr);
        return 1;
    }
    case GUCLI_NOTICE_MEMBER_REMOVED:
        if (in) FrSendMsg(FrGetChild(r->frame, PAGE_MEMBERS), 73, (void*)(uintptr_t) * (const u32*)in, nullptr);
        return 1;
    case GUCLI_NOTICE_MEMBER_CHANGED: {
        const GuCliMemberChangedNotice* n = (const GuCliMemberChangedNotice*)in;
        if (const GuCliMemberData* m = n ? GuCliMemberGet(SlotOfName(n->name)) : nullptr)
            FrSendMsg(FrGetChild(r->frame, PAGE_MEMBERS), 74, (void*)m, nullptr);
        return 1;
    }
    case GUCLI_NOTICE_RANK: RosterKeep(r->frame); return 1;
    case GUCLI_NOTICE_FULL_RECORD:
        if (in && (*(const u32*)in == GuCliGetPlayerGuildId())) RosterCape(r->frame);
        return 1;
    case FR_MSG_TIMER:
        if (((const FrTimerMsg*)in)->id == TIMER_TIMES) {
            FrSendMsg(FrGetChild(r->frame, PAGE_MEMBERS), 78, (void*)(uintptr_t)TimeGetMs(), nullptr);
            FrSetTimer(r->frame, TIMER_TIMES, 60);
        }
        return 0;
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame tabard = FrGetChild(r->frame, PAGE_TABARD);
        const float tw = tabard && FrIsShown(tabard) ? 64 : 0;
        GuildPlace(tabard, w - tw, h - 2 * tw, w, h);
        GuildPlace(FrGetChild(r->frame, PAGE_MEMBERS), 0, 0, w - tw, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
