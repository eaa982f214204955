// A member row of the roster: the character's name, its online state or how long ago it was
// seen, the action menu that the player's and the member's ranks decide, the confirmations
// and the operations they start, and the member's tip.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/OsTime.h"
#include "Gm/Guild/GuildInt.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GuildMember";

enum : u32 {
    ROW_MENU = 0,
    ROW_NAME = 1,
    ROW_STATUS = 2,
    ROW_CONFIRM = 3,
    ENTRY_WHISPER = 19,
    NOTICE_WHISPER = 0x1000008F,
    GROUP_NONE = 4,
    TIMER_TIP = 0,
    TIP_SECONDS = 30,
};

const u32 kStatusTexts[4] = {493, 494, 492, 491};

struct Row {
    HFrame frame;
    TimeDuration shown;
    u32 slot;
    u32 lastGroup;
    u32 online;
    u32 chosen;
    wchar name[GUCLI_PERSON_CHARS];     // the character name
    wchar address[GUCLI_PERSON_CHARS];  // the name the member is addressed by
    u32 rank;
};

const GuCliMemberData* Member(const Row* o) { return GuCliMemberGet(o->slot); }

bool IsSelf(const Row* o) {
    const wchar* own = GuCliGetGuildCharacterName();
    return own && StrCmpW(own, o->name) == 0;
}

void EnableMenu(Row* o) {
    if (HFrame menu = FrGetChild(o->frame, ROW_MENU))
        FrEnable(menu, GuildMemberMenuEnabled(GuCliGetPlayerRank(), o->rank, o->online != 0, IsSelf(o)));
}

void Tip(Row* o, const GuCliMemberData* m) {
    if (!GmShell().tipText) return;
    const CodedString* text = TextFormat(8, 7u, m->displayName, 0u);
    if (StrCmpW(m->displayName, m->name) != 0) text = TextConcatFormat(text, 559, 7u, m->name, 0u);
    const CodedString* date = ConstTimeFormatDate(1, OsTimeDayMinuteToFileTime(m->date));
    text = TextConcatFormat(text, m->kind <= 2 ? 553 : 554, 10u, date, 0u);
    text = TextConcatFormat(text, 555, 7u, m->sponsor, 0u);
    if (m->kind > 2) {
        // The note is the member's own plain text, no coded string.
        if (m->note[0]) text = TextConcatFormat(text, 8, 7u, m->note, 0u);
        const CodedString* state = TextFromId(kStatusTexts[m->status < 4 ? m->status : 0]);
        if (m->valueA) {
            text = TextConcatFormat(text, 38395, 10u, state, 11u,
                                    ConstTimeFormatDuration(GuildSecondsOffline(m, TimeGetMs())), 0u);
        } else {
            text = TextConcatFormat(text, 557, 10u, state, 0u);
        }
    }
    FrSetTip(o->frame, 0, GmShell().tipText, text, (StrLenW(text) + 1) * (u32)sizeof(wchar));
    // The time offline in the tip moves on: it is written again every 30 seconds (one timer,
    // restarted by every refresh).
    FrKillTimer(o->frame, TIMER_TIP);
    FrSetTimer(o->frame, TIMER_TIP, TIP_SECONDS);
}

void Status(Row* o, u32 now, bool forced) {
    const GuCliMemberData* m = Member(o);
    if (!m) return;
    bool changed = forced || m->status != o->online;
    o->online = m->status;
    TimeDuration value{1, 0};
    if (m->valueA) TimeSplitDuration(GuildSecondsOffline(m, now), &value);
    if (forced || value.unit != o->shown.unit || value.count != o->shown.count) {
        o->shown = value;
        if (!o->online) changed = true;
    }
    if (!changed) return;
    const u32 colour = o->online ? 0xFFFFEAB8 : 0xFFA0A0A0;
    if (HFrame status = FrGetChild(o->frame, ROW_STATUS)) {
        CtlTextSetText(status, GuildMemberStatusText(o->online, o->shown.unit, o->shown.count));
        GuildColour(status, colour);
    }
    GuildColour(FrGetChild(o->frame, ROW_NAME), colour);
    EnableMenu(o);
}

void Fill(Row* o, const GuCliMemberData* m) {
    o->slot = m->slot;
    o->rank = m->kind;
    StrCopyW(o->name, m->displayName, GUCLI_PERSON_CHARS);
    StrCopyW(o->address, m->name, GUCLI_PERSON_CHARS);
    if (HFrame name = FrGetChild(o->frame, ROW_NAME)) CtlTextSetRawText(name, m->displayName);
    Status(o, TimeGetMs(), true);
    EnableMenu(o);
    Tip(o, m);
}

void AddEntry(Row* o, HFrame menu, const GuildMenuEntry& e) {
    if (o->lastGroup != GROUP_NONE && o->lastGroup != e.group) {
        FrProc none = nullptr;
        FrSendMsg(menu, 72, nullptr, &none);
    }
    o->lastGroup = e.group;
    const CodedString* text;
    if (e.id == 3 && e.text != 567) {
        const wchar* guild = GuCliGuildGetName(0);
        text = TextFormat(e.text, 7u, guild ? guild : u"", 0u);
    } else if (e.id == 15 || e.id == 3) {
        text = TextFromId(e.text);
    } else {
        text = TextFormat(e.text, 7u, o->name, 0u);
    }
    CtlDropMenuEntryRecord record{e.id, nullptr, nullptr, 0, text};
    FrSendMsg(menu, e.selectable ? 70 : 71, &record, nullptr);
}

void BuildMenu(Row* o, HFrame menu) {
    o->lastGroup = GROUP_NONE;
    GuildMenuFacts f{GuCliGetPlayerRank(), o->rank, o->online != 0, IsSelf(o), false, 0};
    if (f.self && f.playerRank == 5) {
        f.leadsAllianceWithOthers = false;
        if (GuCliIsAllianceLeader())
            for (const GuCliAllianceEntry* e = GuCliAllianceNext(nullptr); e; e = GuCliAllianceNext(e))
                if (e->guildId != GuCliGetPlayerGuildId()) f.leadsAllianceWithOthers = true;
        u32 cursor = 0;
        while (GuCliMemberNextData(&cursor)) f.memberTotal++;
    }
    for (const GuildMenuEntry& e : GuildMemberMenu(f)) AddEntry(o, menu, e);
}

void Start(Row* o, u32 type) {
    const bool guildNamed = type == 3 || type == 15;
    const wchar* name = guildNamed ? GuCliGuildGetName(0) : o->address;
    GuildTransactionStart(type, guildNamed ? 0 : (uintptr_t)o->address, name);
}

void Choose(Row* o, u32 id) {
    o->chosen = id;
    if (id == ENTRY_WHISPER) {
        if (o->online) FrPostNotice(NOTICE_WHISPER, o->name, nullptr);
        return;
    }
    const u32 confirm = GuildMenuConfirmText(id);
    if (confirm == GUILD_TEXT_NONE) {
        Start(o, id);
        return;
    }
    const CodedString* text = (id == 3 || id == 15) ? TextFromId(confirm) : TextFormat(confirm, 7u, o->name, 0u);
    GuildConfirm(o->frame, ROW_CONFIRM, 0x294030, text, id);
}

}  // namespace

const CodedString* GuildMemberStatusText(u32 online, u32 unit, u32 count) {
    if (online) return TextFromId(kStatusTexts[online < 4 ? online : 1]);
    if (!count) return TextFromId(493);
    const TimeDuration d{unit, count};
    return ConstTimeFormatSplitDuration(&d);
}

u32 GuildMemberRowProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Row* o = (Row*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const GuCliMemberData* m = in ? *(const GuCliMemberData* const*)in : nullptr;
        if (!m) EdAssertFail("member", kSrc, ED_LINE(180));
        o = new (MemAlloc(sizeof(Row), 0, kSrc, ED_LINE(181))) Row{r->frame, {1, 0}, 0, GROUP_NONE, 0, 0, {}, {}, 0};
        *r->param = (uintptr_t)o;
        if (HFrame name = FrCreate(r->frame, 0x80300, ROW_NAME, CtlTextProc, 0, nullptr)) {
            if (m && m->kind != GUILD_RANK_INVITED) GuildColour(name, 0xFFFFEAB8);
            FrSendMsg(name, 75, (void*)(uintptr_t)16, nullptr);
        }
        if (m && m->kind != GUILD_RANK_INVITED)
            if (HFrame status = FrCreate(r->frame, 0x80300, ROW_STATUS, CtlTextProc, 0, nullptr)) {
                GuildColour(status, 0xFFFFEAB8);
                FrSendMsg(status, 75, (void*)(uintptr_t)16, nullptr);
            }
        if (GmShell().dropMenu && GmShell().button) {
            const uintptr_t opener[2] = {(uintptr_t)GmShell().button, 0};
            FrCreate(r->frame, 0x300, ROW_MENU, GmShell().dropMenu, (uintptr_t)opener, nullptr);
        }
        if (m) Fill(o, m);
        FrRegisterNotice(r->frame, GUCLI_NOTICE_RANK);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case 72:
        if (out) *(u32*)out = o ? o->online : 0;
        return 0;
    case 73:
        if (o && in) Fill(o, (const GuCliMemberData*)in);
        return 0;
    case 74:
        if (o) Status(o, (u32)(uintptr_t)in, false);
        return 0;
    case GUCLI_NOTICE_RANK:
        if (o) EnableMenu(o);
        return 1;
    case FR_MSG_TIMER:
        if (const FrTimerMsg* t = (const FrTimerMsg*)in; o && t && t->id == TIMER_TIP) {
            if (const GuCliMemberData* m = Member(o)) Tip(o, m);
            return 1;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o) return 0;
        if (n->childId == ROW_MENU && n->code == 6) BuildMenu(o, n->frame);
        else if (n->childId == ROW_MENU && n->code == 7) Choose(o, (u32)(uintptr_t)n->in);
        else if (n->childId == ROW_CONFIRM && n->code == 11) Start(o, (u32)FrGetUserData(n->frame));
        else if (n->childId == ROW_CONFIRM && n->code == 9) o->chosen = 0;
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float h = GuildMeasure(FrGetChild(r->frame, ROW_NAME), m->w, 0).h;
        *m->wanted = FrSize{m->w, h > 18 ? h : 18};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        GuildPlace(FrGetChild(r->frame, ROW_MENU), 0, 0, 32, h);
        GuildPlace(FrGetChild(r->frame, ROW_NAME), 36, 0, w * 0.6f, h);
        GuildPlace(FrGetChild(r->frame, ROW_STATUS), w * 0.6f, 0, w, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
