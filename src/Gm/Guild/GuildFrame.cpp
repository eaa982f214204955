// The guild window and its guild view: empty until the guild client has its data, then the
// invitations for a character without a guild or, for a member, the guild's name and tag, its
// status line, the travel button and the four pages. The window owns the pending operations
// and hands them the answers of notice 0x100000DC.
#include <string.h>

#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Guild/GuildInt.h"
#include "MsCli/MsCli.h"

namespace {

enum : u32 {
    CHILD_CONTENT = 0,
    VIEW_NAME = 0,
    VIEW_STATUS = 1,
    VIEW_TRAVEL = 2,
    VIEW_PAGES = 3,
    NOTICE_TRAVEL_HALL = 0x10000176,
    NOTICE_LEAVE_HALL = 0x10000178,
};

void Build(HFrame f) {
    if (HFrame old = FrGetChild(f, CHILD_CONTENT)) FrDestroy(old);
    if (!GuCliIsGuildInfoComplete()) return;
    FrCreate(f, 0x80, CHILD_CONTENT, GuCliGetPlayerGuildId() ? GuildPageProc : GuildIncomingPageProc, 0, nullptr);
    FrInvalidateLayout(f);
}

// ---- the guild view ----

void TravelButton(HFrame page, u32 status) {
    if (HFrame travel = FrGetChild(page, VIEW_TRAVEL)) {
        FrShow(travel, GuildTravelAllowed() && status >= GUILD_STATUS_HALL);
        FrInvalidateLayout(page);
    }
}

void StatusLine(HFrame page) {
    HFrame line = FrGetChild(page, VIEW_STATUS);
    if (!line) return;
    u32 faction = GUCLI_ALLEGIANCE_NONE, points = 0;
    GuCliGetAllianceAllegiance(&faction, &points);
    // The guild record's numbers as the line shows them: A the first figure, B the rating and
    // C the third figure.
    const u32 rating = GuCliGuildGetNumberB(0);
    const u32 territory =
        GmShell().territoryText ? GmShell().territoryText((i32)GuCliGuildGetTerritory(0)) : GUILD_TEXT_NONE;
    const CodedString* ratingText = rating ? TextFormat(4, 1u, rating, 0u) : TextFromId(537);
    const CodedString* factionText =
        faction >= GUCLI_ALLEGIANCE_NONE ? TextFromId(537) : TextFromId(ConstCharFactionNameId(faction));
    CtlTextMlSetText(line, TextFormat(31242, 1u, GuCliGuildGetNumberA(0), 2u, points, 3u, GuCliGuildGetNumberC(0), 10u,
                                      TextFromId(territory), 11u, ratingText, 12u, factionText, 0u));
    FrInvalidateLayout(page);
}

void UpdateAll(HFrame page) {
    TravelButton(page, GuCliGuildGetLevel(0));
    if (HFrame name = FrGetChild(page, VIEW_NAME)) {
        const wchar* n = GuCliGuildGetName(0);
        const wchar* t = GuCliGuildGetTag(0);
        CtlTextSetText(name, TextFormat(510, 7u, n ? n : u"", 8u, t ? t : u"", 0u));
    }
    StatusLine(page);
}

const u32 kPageNotices[] = {
    GUCLI_NOTICE_FULL_RECORD, GUCLI_NOTICE_SHORT_RECORD, GUCLI_NOTICE_ALLIANCE_ADDED, GUCLI_NOTICE_ALLIANCE_REMOVED,
    GUCLI_NOTICE_NUMBER_C,    GUCLI_NOTICE_ALLEGIANCE,   GUCLI_NOTICE_LEVEL,          GUCLI_NOTICE_NUMBER_A,
    GUCLI_NOTICE_NUMBER_B,    GUCLI_NOTICE_137};

void CreatePage(HFrame f) {
    const GmShellCalls& shell = GmShell();
    FrCreate(f, 0x84000, VIEW_NAME, GmShellOr(shell.headerLine, CtlTextProc), 0, u"TxtGuild");
    if (HFrame travel = GuildButton(f, 0x20000, VIEW_TRAVEL, GuildInOwnHall() ? 512 : 511, u"BtnTravel")) {
        FrSetProcFlags(travel, GmShellOr(shell.button, CtlBtnProc), 1, 0);
        FrSetZOrder(travel, 1);
    }
    if (HFrame status = FrCreate(f, 0, VIEW_STATUS, CtlTextMlProc, 0, u"TxtStatus"))
        FrSetMouseFlags(status, 0, 0xFFFFFFFF);
    if (HFrame pages = FrCreate(f, 0, VIEW_PAGES, CtlPageProc, 0, u"Pages")) {
        static const struct {
            u32 tab;
            FrProc proc;
        } kPages[4] = {{535, GuildRosterPageProc},
                       {536, GuildStatusPageProc},
                       {534, GuildIncomingPageProc},
                       {533, GuildAlliancePageProc}};
        for (u32 i = 0; i < 4; i++) CtlPageAddPage(pages, TextFromId(kPages[i].tab), 0, (i32)i, kPages[i].proc, 0);
        const u32 page = GuildContextGet()->page;
        FrSendMsg(pages, 77, (void*)(uintptr_t)(page < 4 ? page : 0), nullptr);
    }
    for (u32 code : kPageNotices) FrRegisterNotice(f, code);
    UpdateAll(f);
}

void ArrangePage(HFrame f, float w, float h) {
    HFrame name = FrGetChild(f, VIEW_NAME), travel = FrGetChild(f, VIEW_TRAVEL), status = FrGetChild(f, VIEW_STATUS);
    const FrSize tb = GuildMeasure(travel, 160, h);
    const float nh = GuildMeasure(name, w - tb.w, h).h;
    const float top = nh > tb.h ? nh : tb.h;
    GuildPlace(name, 0, h - nh, w - tb.w, h);
    GuildPlace(travel, w - tb.w, h - tb.h, w, h);
    const float sh = GuildMeasure(status, w, h).h;
    GuildPlace(status, 0, h - top - sh, w, h - top);
    GuildPlace(FrGetChild(f, VIEW_PAGES), 0, 0, w, h - top - sh - 4);
}

}  // namespace

u32 GuildFrameProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        GuildTransactionsCreate();
        for (u32 code : {(u32)GUCLI_NOTICE_JOINED, (u32)GUCLI_NOTICE_CLEARED, (u32)GUCLI_NOTICE_INFO_COMPLETE,
                         (u32)GUCLI_NOTICE_RESULT})
            FrRegisterNotice(r->frame, code);
        Build(r->frame);
        break;
    case FR_MSG_DESTROY: GuildTransactionsDestroy(); break;
    case GUCLI_NOTICE_JOINED:
    case GUCLI_NOTICE_CLEARED:
    case GUCLI_NOTICE_INFO_COMPLETE: Build(r->frame); return 1;
    case GUCLI_NOTICE_RESULT: {
        const GuCliResultNotice* n = (const GuCliResultNotice*)in;
        if (n) GuildTransactionReply(n->transaction, n->result);
        return 1;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        GuildPlace(FrGetChild(r->frame, CHILD_CONTENT), 0, 0, size[0], size[1]);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w < 460 ? m->w : 460, m->h < 540 ? m->h : 540};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GuildPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: CreatePage(r->frame); break;
    case GUCLI_NOTICE_LEVEL: {
        const u32* n = (const u32*)in;
        if (n && (n[0] == GuCliGetPlayerGuildId() || n[0] == 0)) TravelButton(r->frame, n[1]);
        return 1;
    }
    case GUCLI_NOTICE_137: UpdateAll(r->frame); return 1;
    case GUCLI_NOTICE_FULL_RECORD:
    case GUCLI_NOTICE_SHORT_RECORD:
    case GUCLI_NOTICE_ALLIANCE_ADDED:
    case GUCLI_NOTICE_ALLIANCE_REMOVED:
    case GUCLI_NOTICE_NUMBER_C:
    case GUCLI_NOTICE_ALLEGIANCE:
    case GUCLI_NOTICE_NUMBER_A:
    case GUCLI_NOTICE_NUMBER_B: StatusLine(r->frame); return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == VIEW_TRAVEL && n->code == 6) {
            if (GuildInOwnHall()) {
                FrPostNotice(NOTICE_LEAVE_HALL, nullptr, nullptr);
            } else {
                u8 guid[16] = {};
                if (const u8* own = GuCliGetPlayerGuildGuid()) memcpy(guid, own, sizeof guid);
                FrPostNotice(NOTICE_TRAVEL_HALL, guid, nullptr);
            }
            // One press: the button comes back with the rebuilt window.
            if (FrIsValid(n->frame)) FrEnable(n->frame, 0);
        } else if (n->childId == VIEW_PAGES && n->code == 6) {
            GuildContextGet()->page = (u32)(uintptr_t)n->in;
        }
        return 0;
    }
    case FR_MSG_ARRANGE: ArrangePage(r->frame, ((const float*)in)[0], ((const float*)in)[1]); return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
