// The guild faction page: a member of a guild that (alone or through its alliance) sides with
// one of the two factions gives 5000 of his own points of that faction to it. The page tells
// why he cannot, shows the cost when he may, and takes the donation only once he has typed his
// character's first name exactly.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "GuCli/GuCli.h"
#include "Text/Text.h"

namespace {

// Builds the donation page and, as its child, a confirmation with a procedure of its own. The page
// reads allegiance, guild and points afresh through Facts; from them UpdateStatus picks the text
// and UpdateControls shows and enables the controls. The character's name arrives later as decoded
// text and is handed to the confirmation, which compares it with the typed text and reports a
// change of the match as code 6. Donating needs eligibility, a match and no pending request;
// Donate sets PENDING, and a result or done notice clears it.
const char kSrc[] = "VnFaction";

enum : u32 {
    KIND = 6,
    FACTIONS = 2,
    // Lies above both faction numbers, so it fails every test against FACTIONS. As an allegiance
    // it conflicts with neither faction.
    NONE = 4,
    MATCH = 0x1,
    PENDING = 0x2,
    NAME_CHARS = 20,
    LOW_POINTS = 2500,
    // page children
    C_STATUS = 0,
    C_COST = 1,
    C_DONATE = 2,
    C_CLOSE = 3,
    C_CONFIRM = 4,
    C_RESULT = 5,
    // confirmation children
    K_HEADING = 0,
    K_PROMPT = 1,
    K_ENTRY = 2,
};

// Per faction: the stats of the player's points of it (word 0) and of the other faction's
// (2), the cost text (3), the status texts (4-9), the confirmation's heading (10) and prompt (11).
const u32 kTable[FACTIONS][12] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

const u32 kNotices[6] = {CHCLI_NOTICE_STAT,   VN_NOTICE_RESULT,     VN_NOTICE_DONE,
                         GUCLI_NOTICE_JOINED, GUCLI_NOTICE_CLEARED, GUCLI_NOTICE_ALLEGIANCE};

struct Page {
    HFrame frame;
    // Empty until the decoded name arrives, and an empty name matches nothing, so the donate
    // button stays off until then.
    wchar firstName[NAME_CHARS];
    // NONE when the page was opened without a usable record. Code that indexes kTable with it must
    // be kept from running in that case.
    u32 faction;
    u32 flags;
};

VnFactionFacts Facts(u32 faction) {
    VnFactionFacts f{};
    f.allegiance = ChCliCompareStats13();
    f.guild = GuCliGetPlayerGuildId();
    u32 score = 0;
    GuCliGetAllianceAllegiance(&f.guildFaction, &score);
    // A faction outside the table gives 0 points instead of reading past its rows.
    f.points = faction < FACTIONS ? ChCliGetStat(kTable[faction][0]) : 0;
    return f;
}

u32 AllianceScore() {
    u32 code = NONE, score = 0;
    GuCliGetAllianceAllegiance(&code, &score);
    return score;
}

const wchar* AllianceName() {
    const u32 leader = GuCliAllianceGetLeaderId();
    // Without an alliance leader the player's own guild stands in. The result is not null, so it
    // can go straight into a text parameter.
    const wchar* name = GuCliGuildGetName(leader ? leader : GuCliGetPlayerGuildId());
    return name ? name : u"";
}

// The leading word of a name: after leading blanks, up to a blank, "(" or "[".
void FirstWord(wchar* out, const wchar* text, u32 size) {
    // Keeps at most size - 1 characters, 19 for NAME_CHARS, and ends them with a zero. "  Red Fox"
    // gives "Red"; a null text gives an empty word.
    u32 n = 0;
    if (text) {
        while (*text == u' ' || *text == u'\t') text++;
        while (*text && *text != u' ' && *text != u'\t' && *text != u'(' && *text != u'[' && n + 1 < size)
            out[n++] = *text++;
    }
    out[n] = 0;
}

void Show(HFrame f, u32 id, bool shown, bool* changed) {
    HFrame c = FrGetChild(f, id);
    // A child that is missing or already in the wanted state leaves changed alone. It is not reset
    // to false either, so several calls can share one flag.
    if (!c || (FrIsShown(c) != 0) == shown) return;
    FrShow(c, shown);
    *changed = true;
}

void UpdateStatus(Page* p) {
    HFrame status = FrGetChild(p->frame, C_STATUS);
    if (!status) return;
    const VnFactionFacts facts = Facts(p->faction);
    // The status function returns a column of the faction's row, not a text id. For faction 0, a
    // member of a guild on that side with 2000 points and no opposing allegiance gets column 6,
    // which is text 1014.
    const u32 id = kTable[p->faction][VnFactionStatusWord(facts, p->faction)];
    CtlTextMlSetText(status, TextFormat(id, TEXT_PARAM_NUM1, AllianceScore(), TEXT_PARAM_NUM1 + 1, facts.points,
                                        TEXT_PARAM_NUM1 + 2, (u32)VN_FACTION_DONATION, TEXT_PARAM_STR1, p->firstName,
                                        TEXT_PARAM_STR1 + 1, AllianceName(), TEXT_PARAM_END));
}

// The cost text, the confirmation and the donate button follow the facts and the typed name.
void UpdateControls(Page* p) {
    const VnFactionFacts facts = Facts(p->faction);
    // The cost needs the right guild and allegiance; the confirmation and the button need the
    // points as well. With 3000 points the cost is shown and the other two stay hidden.
    const bool some = VnFactionEligible(facts, p->faction, false);
    const bool enough = VnFactionEligible(facts, p->faction, true);
    const bool idle = !(p->flags & PENDING);
    bool changed = false;
    Show(p->frame, C_COST, some, &changed);
    Show(p->frame, C_CONFIRM, enough, &changed);
    Show(p->frame, C_DONATE, enough, &changed);
    // The match is left out here: the entry must be usable before the name has been typed. A
    // pending request locks it.
    if (HFrame c = FrGetChild(p->frame, C_CONFIRM)) FrEnable(c, enough && idle);
    if (HFrame d = FrGetChild(p->frame, C_DONATE)) FrEnable(d, enough && idle && (p->flags & MATCH));
    // Flow skips hidden children, so a change of visibility moves the others and needs a new
    // layout.
    if (changed) FrInvalidateLayout(p->frame);
}

void UpdateAll(Page* p) {
    UpdateStatus(p);
    UpdateControls(p);
}

void NameArrived(Page* p, const wchar* decoded) {
    FirstWord(p->firstName, decoded, NAME_CHARS);
    UpdateStatus(p);
    if (HFrame c = FrGetChild(p->frame, C_CONFIRM)) {
        // Message 71 compares without notifying the page, so the result is fetched with 70 right
        // after. Text typed before the name arrived is judged in this way too.
        FrSendMsg(c, 71, p->firstName, nullptr);
        u32 match = 0;
        FrSendMsg(c, 70, nullptr, &match);
        p->flags = match ? p->flags | MATCH : p->flags & ~MATCH;
    }
    UpdateControls(p);
}

void Donate(Page* p) {
    if (p->flags & PENDING) return;
    // Set before UpdateControls, which reads it, so the button and the entry are off before the
    // request goes out.
    p->flags |= PENDING;
    UpdateControls(p);
    ChCliSend3B(0, p->faction, VN_FACTION_DONATION);
}

void Create(Page* p, const VnOpenRecord* rec) {
    HFrame f = p->frame;
    // Stays NONE on the early return below. The page then has just its close button, and text and
    // notices that arrive are ignored.
    p->faction = NONE;
    if (!rec || rec->kind != KIND || rec->word4 >= FACTIONS) {
        LogPrintf(2, "VnFaction: a faction page for faction %u, which is none of the two; closed only",
                  rec ? rec->word4 : NONE);
        VnButton(f, 0x20300, C_CLOSE, 967, u"BtnClose");
        return;
    }
    p->faction = rec->word4;
    const u32* row = kTable[p->faction];
    if (HFrame cost = FrCreate(f, 0x8300, C_COST, CtlTextProc, 0, u"TxtCost")) {
        FrSetTextStyle(cost, 3);
        CtlTextSetText(cost, TextFormat(row[3], TEXT_PARAM_NUM1, (u32)VN_FACTION_DONATION, TEXT_PARAM_NUM1 + 1,
                                        (u32)VN_FACTION_DONATION, TEXT_PARAM_END));
    }
    if (HFrame status = FrCreate(f, 0x300, C_STATUS, CtlTextMlProc, 0, u"TxtStatus"))
        FrSetMouseFlags(status, 0, 0xFFFFFFFF);
    if (HFrame confirm = FrCreate(f, 0x300, C_CONFIRM, VnGuildFactionConfirmProc, p->faction, u"Confirm"))
        if (GmShell().border) FrPushProc(confirm, GmShell().border, 4);
    // Starts disabled; UpdateAll below sets its true state from the facts.
    if (HFrame donate = VnButton(f, 0x20300, C_DONATE, 1010, u"BtnDonate")) FrEnable(donate, 0);
    VnButton(f, 0x20300, C_CLOSE, 967, u"BtnClose");
    const wchar* name = ChCliPlayerGetName(ChCliOwnPlayerNumber());
    // The name is set as the page frame's own text, and its decoded form comes back as
    // FR_MSG_TEXT_ARRIVED. The confirmation must exist by now, because NameArrived passes the name
    // on to it.
    FrSetText(f, name ? name : u"", 0);
    UpdateAll(p);
    // Registered last, when the faction is known to be valid and the children that the handlers
    // update are there.
    for (u32 n : kNotices) FrRegisterNotice(f, n);
}

void OnNotice(Page* p, u32 code, const void* in) {
    if (p->faction >= FACTIONS) return;
    switch (code) {
    case CHCLI_NOTICE_STAT: {
        const u32 stat = (u32)(uintptr_t)in;
        // The other faction's points are watched as well as the player's own, because the
        // allegiance in Facts comes from a comparison of stats.
        if (stat == kTable[p->faction][0] || stat == kTable[p->faction][2]) UpdateAll(p);
        break;
    }
    case VN_NOTICE_RESULT:
    case VN_NOTICE_DONE:
        // Other vendor pages listen to these notices too, so an answer counts just while this page
        // has a request pending and when its first word names this kind.
        if (!(p->flags & PENDING) || VnWord(in, 0) != KIND) break;
        p->flags &= ~PENDING;
        UpdateControls(p);
        // A result brings a message box with its code; a done notice ends the wait without one.
        if (code == VN_NOTICE_RESULT) VnResultBox(p->frame, C_RESULT, KIND, VnWord(in, 1));
        break;
    default: UpdateAll(p); break;
    }
}

// The columns: the status, the cost below it, the confirmation, the buttons along the bottom.
FrSize Flow(HFrame f, float w, float h, bool place) {
    // The same steps serve both passes: with place set they position the children, without it they
    // add up the size. A step changed in one branch alone would make the measured size differ from
    // the placed one.
    const float h1 = FrGetFontLineHeight(0);
    FrRect r{0, 0, w, h};
    FrSize running{0, 0};
    auto step = [&](u32 id, u32 flags, float inset) {
        HFrame c = FrGetChild(f, id);
        // Hidden children take no room and leave no gap.
        if (!c || !FrIsShown(c)) return;
        if (place) {
            FrLayoutPlace(c, flags, &r, nullptr);
            if (inset > 0) FrRectInset(0x10, &r, inset);
        } else {
            FrLayoutFlowStep(c, flags, &r, &running, nullptr);
            if (inset > 0) FrLayoutInsetStep(0x10, &r, inset, &running);
        }
    };
    step(C_STATUS, 0x130, h1);
    step(C_COST, 0x130, h1);
    float extent = 0;
    // The buttons are placed in a copy of the remaining area, so that r keeps its full height
    // until the tallest button is known. Heights of 24 and 30 take 30 off the bottom once.
    FrRect row = r;
    for (u32 id : {C_CLOSE, C_DONATE}) {
        HFrame b = FrGetChild(f, id);
        if (!b || !FrIsShown(b)) continue;
        FrPlaceSize size{0x1, 120.0f, 0, 0, 0, 0, 0};
        if (place) FrLayoutPlace(b, 0x89, &row, &size);
        FrSize got{};
        FrGetLayoutSize(&got, b, FrSize{120.0f, r.y1 - r.y0});
        if (got.h > extent) extent = got.h;
    }
    if (place) FrRectInset(0x01, &r, extent);
    else FrLayoutInsetStep(0x01, &r, extent, &running);
    // Placed after the button row has been cut off, so it gets the room between the cost and the
    // buttons.
    step(C_CONFIRM, 0x130, 0);
    return running;
}

// ---- the confirmation ----

struct Confirm {
    HFrame frame;
    u32 faction;
};

// The match is kept as the entry's user data, 0 or 1. Without an entry it counts as no match.
u32 Matching(HFrame c) {
    HFrame e = FrGetChild(c, K_ENTRY);
    return e ? (u32)FrGetUserData(e) : 0;
}

// Compares the typed text with the expected name; an empty name never matches.
void Compare(Confirm* c, const wchar* expected, bool notify) {
    HFrame e = FrGetChild(c->frame, K_ENTRY);
    if (!e) return;
    wchar typed[NAME_CHARS + 1] = {};
    CtlEditGetText(e, NAME_CHARS + 1, typed);
    // The expected name has at most 19 characters, so comparing NAME_CHARS characters reaches its
    // terminator and extra typed ones count: "Redd" does not match "Red".
    const u32 match = expected && expected[0] && StrCmpW(typed, expected, NAME_CHARS) == 0 ? 1 : 0;
    // Most edits leave the match as it was; the page hears just of a change.
    if (match == (u32)FrGetUserData(e)) return;
    FrSetUserData(e, match);
    if (notify) FrNotifyParent(c->frame, 6, (void*)(uintptr_t)match, nullptr);
}

void CreateConfirm(Confirm* c) {
    HFrame f = c->frame;
    const u32* row = kTable[c->faction];
    if (HFrame heading = FrCreate(f, 0x300, K_HEADING, CtlTextMlProc, 0, nullptr)) {
        FrSetMouseFlags(heading, 0, 0xFFFFFFFF);
        FrSetTextStyle(heading, 8);
        CtlTextMlSetText(heading, TextFromId(row[10]));
    }
    // Stays empty until SetExpected fills in the name.
    if (HFrame prompt = FrCreate(f, 0x300, K_PROMPT, CtlTextMlProc, 0, nullptr)) FrSetMouseFlags(prompt, 0, 0xFFFFFFFF);
    const FrProc edit = GmShellOr(GmShell().nameEdit, VnEditProc());
    if (HFrame e = FrCreate(f, 0x92E300, K_ENTRY, edit, 0, u"Name")) {
        FrSendMsg(e, 74, (void*)(uintptr_t)NAME_CHARS, nullptr);
        FrSendMsg(e, 76, (void*)TextFromId(1009), nullptr);
    }
}

void SetExpected(Confirm* c, const wchar* name) {
    if (HFrame prompt = FrGetChild(c->frame, K_PROMPT))
        CtlTextMlSetText(prompt, TextFormat(kTable[c->faction][11], TEXT_PARAM_STR1, name, TEXT_PARAM_STR1 + 1,
                                            AllianceName(), TEXT_PARAM_END));
    // Silent, because NameArrived asks for the match itself directly afterwards.
    Compare(c, name, false);
}

void ArrangeConfirm(HFrame f, float w, float h) {
    const float h1 = FrGetFontLineHeight(0);
    FrRect r{0, 0, w, h};
    // Each child is placed in what the one before left over, so the order of the rows is the order
    // on screen.
    const struct {
        u32 id;
        float inset;
    } steps[3] = {{K_HEADING, h1}, {K_PROMPT, h1}, {K_ENTRY, h1 / 2}};
    for (const auto& s : steps)
        if (HFrame c = FrGetChild(f, s.id)) {
            FrLayoutPlace(c, 0x130, &r, nullptr);
            FrRectInset(0x10, &r, s.inset);
        }
}

}  // namespace

// The first reason that holds is the one shown: an opposing allegiance, then no guild, then a
// guild not on this side, then the points. A player without a guild gets 9 even with 1000 points.
// Below 2500 points the answer is 6, from there up to the donation 8, and from the donation on 4.
u32 VnFactionStatusWord(const VnFactionFacts& f, u32 faction) {
    if (f.allegiance != NONE && f.allegiance != faction) return 5;
    if (!f.guild) return 9;
    if (f.guildFaction != faction) return 7;
    if (f.points < LOW_POINTS) return 6;
    if (f.points >= VN_FACTION_DONATION) return 4;
    return 8;
}

// Must agree with VnFactionStatusWord: with points it is true where that returns 4, without them
// where it returns 4, 6 or 8. A condition changed in one has to change in the other, or the text
// would contradict the controls.
bool VnFactionEligible(const VnFactionFacts& f, u32 faction, bool points) {
    if (!f.guild || (f.allegiance != NONE && f.allegiance != faction) || f.guildFaction != faction) return false;
    return !points || f.points >= VN_FACTION_DONATION;
}

u32 VnGuildAdjustFactionProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (Page*)MemAlloc(sizeof(Page), MEM_FLAG_ZERO, kSrc, ED_LINE(250));
        // The page is stored in the frame's parameter before Create runs, because making children
        // and setting text can send messages back to this procedure.
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        Create(p, VnRecordOf(in));
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            // The parameter is cleared with the page, so a later message finds null and not freed
            // memory.
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_TEXT_ARRIVED:
        if (const FrTextArrived* t = (const FrTextArrived*)in; p && t && t->slot == 0 && p->faction < FACTIONS) {
            NameArrived(p, t->text);
            return 1;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!p || !n || n->frame == r->frame) break;
        if (n->childId == C_CLOSE && n->code == 6) {
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
        } else if (n->childId == C_DONATE && n->code == 6) {
            Donate(p);
        } else if (n->childId == C_CONFIRM) {
            if (n->code == 6) {
                p->flags = n->in ? p->flags | MATCH : p->flags & ~MATCH;
                UpdateControls(p);
            } else if (n->code == 7) {
                // The confirmation sends code 7 just while its text matches, so the match is not
                // tested again here.
                if (HFrame d = FrGetChild(r->frame, C_DONATE)) FrSendMsg(d, 70, nullptr, nullptr);
            } else if (n->code == 8) {
                ED_ASSERT(n->out, kSrc, ED_LINE(290));
                // The child gets a pointer into the page, not a copy; it is good for as long as
                // the page lives.
                if (n->out) *(const wchar**)n->out = p->firstName;
            }
        }
        return 1;
    }
    case CHCLI_NOTICE_STAT:
    case VN_NOTICE_RESULT:
    case VN_NOTICE_DONE:
    case GUCLI_NOTICE_JOINED:
    case GUCLI_NOTICE_CLEARED:
    case GUCLI_NOTICE_ALLEGIANCE:
        if (p) OnNotice(p, r->message, in);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) Flow(r->frame, ((const float*)in)[0], ((const float*)in)[1], true);
        return 1;
    case FR_MSG_MEASURE:
        // Measured at a fixed width of 272, whatever width the request offers; just the height is
        // taken from it.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = Flow(r->frame, 272.0f, m->h, false);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 VnGuildFactionConfirmProc(const FrMsgRecord* r, void* in, void* out) {
    Confirm* c = (Confirm*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        c = (Confirm*)MemAlloc(sizeof(Confirm), MEM_FLAG_ZERO, kSrc, ED_LINE(320));
        c->frame = r->frame;
        c->faction = in ? (u32) * (const uintptr_t*)in : 0;
        ED_ASSERT(c->faction < FACTIONS, kSrc, ED_LINE(323));
        // Falls back to the first row so that later reads of kTable stay within it.
        if (c->faction >= FACTIONS) c->faction = 0;
        *r->param = (uintptr_t)c;
        CreateConfirm(c);
        return 1;
    case FR_MSG_DESTROY:
        if (c) {
            MemFree(c);
            *r->param = 0;
        }
        break;
    case FR_MSG_ENABLED:
        // Passes the state on to the entry, then lets the default procedure handle the message for
        // the frame itself.
        if (HFrame e = FrGetChild(r->frame, K_ENTRY)) FrEnable(e, in != nullptr);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!c || !n || n->frame == r->frame || n->childId != K_ENTRY) break;
        if (n->code == 6) {
            const wchar* expected = nullptr;
            // The name is asked of the page at each edit instead of being kept here. If nothing
            // answers, expected stays null and Compare finds no match.
            FrNotifyParent(r->frame, 8, nullptr, &expected);
            Compare(c, expected, true);
        } else if (n->code == 9 && Matching(r->frame)) {
            FrNotifyParent(r->frame, 7, nullptr, nullptr);
        }
        return 1;
    }
    case 70:
        ED_ASSERT(out, kSrc, ED_LINE(340));
        if (out) *(u32*)out = Matching(r->frame);
        return 1;
    case 71:
        ED_ASSERT(in, kSrc, ED_LINE(344));
        if (c && in) SetExpected(c, (const wchar*)in);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) ArrangeConfirm(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
