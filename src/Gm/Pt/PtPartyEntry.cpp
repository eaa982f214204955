// A whole other party as one row of a roster's request list: its leader's name and
// professions, its size, a selection highlight, and a tooltip that lists every member.
#include <new>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "Gm/Skill/GmSkill.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "PtPartyEntry";

enum : u32 {
    C_NAME = 0,
    C_SELECTION = 1,
    C_COUNT = 2,
    STYLE_INCOMING = 0x8000,
    NOTICE_TARGET = 0x10000020,
    NOTICE_SELECT_PLAYER = 0x100000B1,
};
const u32 kSelectedColour = 0xFFB8EAFF, kPlainColour = 0xFFF0F0F0;

struct Entry {
    HFrame frame;
    u32 party;
    u32 laidOut;  // the form's layout was applied
};

// The roster creates incoming entries with this style bit and outgoing ones without it, so the
// category derived here matches the one the roster counts and selects by.
u32 Category(const Entry* o) { return FrTestStyle(o->frame, STYLE_INCOMING) ? PT_SELECT_INCOMING : PT_SELECT_OUTGOING; }

// Only asks for the selection; nothing is highlighted here. The roster receives the record through
// its list, updates its own selection and answers with message 70, which ends in Selected.
void Report(const Entry* o) {
    PartySelection s{Category(o), 1, o->party};
    FrNotifyParent(o->frame, 7, &s, nullptr);
}

void SetTipText(Entry* o) {
    const GmShellCalls& shell = GmShell();
    const wchar* text = PtPartyEntryTipText(o->party);
    if (!shell.tipText || !text) return;
    // The size is in bytes and includes the terminator: ten characters are passed as eleven times
    // the size of wchar.
    FrSetTip(o->frame, 0, shell.tipText, text, (StrLenW(text) + 1) * sizeof(wchar));
}

// Switches the row between its two forms. A party of one has no count and no tip; from two members
// on, both are filled in anew. The layout is applied again each time because the forms differ, and
// its result decides whether Arrange has to place the children itself.
void RefreshCount(Entry* o) {
    const u32 size = PtGetPartySize(o->party);
    HFrame count = FrGetChild(o->frame, C_COUNT);
    if (size < 2) {
        FrClearTip(o->frame);
        if (count) FrShow(count, 0);
        o->laidOut = FrApplyLayout(o->frame, u"PartyEntry-NoCount");
    } else {
        SetTipText(o);
        if (count) {
            CtlTextSetText(count, TextFormat(1221, 1u, size, 0u));
            FrShow(count, 1);
        }
        o->laidOut = FrApplyLayout(o->frame, u"PartyEntry");
    }
    FrInvalidateLayout(o->frame);
}

// The player at index 0 is taken as the leader. If there is none, the label keeps what it showed
// before.
void ShowLeader(Entry* o) {
    const PyCliPlayerEntry* p = PyCliPartyGetPlayer(o->party, 0);
    HFrame name = FrGetChild(o->frame, C_NAME);
    if (p && name) FrSendMsg(name, 74, (void*)(uintptr_t)p->player, nullptr);
}

// True for any player of the party, not just the leader. Agent 0 and agents without a player
// number give false.
bool HasAgentsPlayer(const Entry* o, u32 agent) {
    const u32 player = agent ? AvGetPlayerNumber(agent) : 0;
    return player && PyCliPartyFindPlayer(o->party, player, nullptr);
}

// The children come first because RefreshCount and ShowLeader look them up by id. The current
// target is checked once by hand, since the notice registered below only reports later changes.
void Create(Entry* o) {
    if (HFrame s = FrCreate(o->frame, 0, C_SELECTION, GmCtlSelectionProc, 0, u"Selection")) FrSetZOrder(s, -1);
    FrCreate(o->frame, 0x8000, C_NAME, GmAgentNameLabelProc, 0, u"NameProf");
    FrCreate(o->frame, 0x88000, C_COUNT, CtlTextProc, 0, u"TxtCount");
    RefreshCount(o);
    ShowLeader(o);
    if (HasAgentsPlayer(o, AvSelectGetEffectiveTarget())) Report(o);
    FrRegisterNotice(o->frame, NOTICE_TARGET);
    PtRegisterPartyNotices(o->frame);
}

void Selected(Entry* o, const PartySelection* s) {
    // The category has to match as well as the id, because the same party id can stand in both the
    // incoming and the outgoing list.
    if (!s || s->id != o->party || s->category != Category(o)) return;
    if (HFrame sel = FrGetChild(o->frame, C_SELECTION)) FrSendMsg(sel, 71, (void*)(uintptr_t)s->selected, nullptr);
    u32 colour = s->selected ? kSelectedColour : kPlainColour;
    if (HFrame name = FrGetChild(o->frame, C_NAME)) FrSendMsg(name, 71, &colour, nullptr);
    if (HFrame count = FrGetChild(o->frame, C_COUNT)) FrSendMsg(count, 74, &colour, nullptr);
}

// Used only when the form's layout was not applied. With w 200 and a count 30 wide, the name runs
// from 4 to 166 and the count from 168 to 198; a count without width is not placed, and the name
// then runs to 196.
void Arrange(Entry* o, float w, float h) {
    if (o->laidOut) return;
    HFrame count = FrGetChild(o->frame, C_COUNT);
    const float cw = PtMeasure(count, 0, 0).w;
    PtPlace(FrGetChild(o->frame, C_SELECTION), 0, 0, w, h);
    PtPlace(FrGetChild(o->frame, C_NAME), 4, 0, w - cw - 4, h);
    if (cw > 0) PtPlace(count, w - cw - 2, 0, w - 2, h);
}

}  // namespace

// One line a member, text 2 between the lines. The lines are the members the tip lists: a hero
// whose owner is not one of the party's players is listed under none, so the breaks follow the
// lines written, not the party's counts.
const wchar* PtPartyEntryTipText(u32 party) {
    const CodedString* text = TextFromId(1);
    u32 line = 0;
    auto add = [&](u32 id, u32 agent, const wchar* name) {
        // The counter is still 0 for the first line, so the break goes in front of every line but
        // the first.
        if (line++) text = TextConcatId(text, 2);
        text = TextConcatFormat(text, id, 10u, GmAgentProfessionText(agent, 1), 7u, name ? name : u"", 0u);
    };
    for (u32 i = 0; const PyCliPlayerEntry* p = PyCliPartyGetPlayer(party, i); i++) {
        add(1222, ChCliPlayerGetAgentId(p->player), ChCliPlayerGetName(p->player));
        // Heroes are kept in one list per party, so it is scanned again for each player to put
        // heroes directly below their owner. Players A and B, a hero X of B and a henchman H give
        // the lines A, B, X, H with three breaks.
        for (u32 k = 0; const PyCliHeroEntry* h = PyCliPartyGetHero(party, k); k++)
            if (h->owner == p->player) add(50540, h->agentId, ChCliAgentGetName(h->agentId));
    }
    for (u32 i = 0; const PyCliHenchmanEntry* h = PyCliPartyGetHenchman(party, i); i++)
        add(1222, h->agentId, ChCliAgentGetName(h->agentId));
    return text;
}

u32 PtPartyEntry(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Entry* o = (Entry*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        // Placement new on MemAlloc storage, released by MemFree without a destructor call. That
        // works because Entry holds plain values only; a member that owns something would need its
        // destructor run on destroy.
        o = new (MemAlloc(sizeof(Entry), 0, kSrc, ED_LINE(120)))
            Entry{r->frame, in ? (u32) * (const uintptr_t*)in : 0, 0};
        *r->param = (uintptr_t)o;
        // The pointer is stored in the frame before this call, so a message sent back to the row
        // while Create reports a selection finds its entry.
        Create(o);
        break;
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case 70:
        if (o) Selected(o, (const PartySelection*)in);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Other buttons go on to the default handling; only button 0 selects.
        if (!o || !m || m->button != 0) break;
        if (const PyCliPlayerEntry* p = PyCliPartyGetPlayer(o->party, 0)) {
            u32 select[2] = {(m->modifiers & 1) ? 3u : 6u, p->player};
            FrPostNotice(NOTICE_SELECT_PLAYER, select, nullptr);
        }
        // Handlers of the notice above may have destroyed this row, and with it the entry, so the
        // frame is checked before the entry is used again.
        if (FrIsValid(r->frame)) Report(o);
        return 0;
    }
    case NOTICE_TARGET:
        if (o && HasAgentsPlayer(o, PtWord(in, 0))) Report(o);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            // Takes the whole width offered and at least 22 units of height: a name 18 high gives
            // 22, one 30 high gives 30.
            const FrSize n = PtMeasure(FrGetChild(r->frame, C_NAME), m->w, 0);
            *m->wanted = FrSize{m->w, n.h > 22 ? n.h : 22};
        }
        return 0;
    default:
        // Any change in this party can alter its size and tip, so the count is always refreshed.
        // The leader is read again only after a removal, when another player may have moved up to
        // index 0.
        if (o && PtIsPartyNotice(r->message) && PtWord(in, 0) == o->party) {
            RefreshCount(o);
            if (r->message == PYCLI_NOTICE_PLAYER_REMOVED) ShowLeader(o);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
