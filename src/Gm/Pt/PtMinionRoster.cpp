// The minion roster ("PartyMinions"): the own party's minions in two groups, one per kind,
// each under a heading that shows while its group has a row and folds it away.
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "Gm/Pt/PtInt.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// Builds and maintains the minion list of one party, and hosts it in a window that resizes to fit.
// The roster control creates two list frames with headings, fills them from PyCli by index, then
// follows the added and removed notices for its party. An agent's character flags decide which
// list takes it. Adding, removing and folding set the control's user data to 1; the window reads
// and clears that mark with message 71 when its view reports code 0x7FFFFFFF, and resizes only if
// it was set.
enum : u32 {
    L_FIRST = 1,
    L_SECOND = 2,
    H_FIRST = 4,
    H_SECOND = 5,
    STYLE_COMPACT = 0x1000,
    STYLE_NONE = 0x8000,
};

// A result of 0 means the agent belongs in neither list, and Add and Remove then return without
// touching anything.
u32 ListOf(HFrame control, u32 agent) {
    return PtMinionList(ChCliAgentGetCharFlags(agent), FrTestStyle(control, STYLE_COMPACT) != 0);
}

u32 HeadingOf(u32 list) { return list == L_FIRST ? H_FIRST : H_SECOND; }

void Changed(HFrame control) { FrSetUserData(control, 1); }

// A row's child id is the agent id, so the lookup in the list also rejects a second add of the
// same agent.
void Add(HFrame control, u32 party, u32 agent) {
    const u32 id = ListOf(control, agent);
    HFrame list = id ? FrGetChild(control, id) : 0;
    if (!list || FrGetChild(list, agent)) return;
    PtEntryParam p{party, (const void*)(uintptr_t)agent};
    // The mask 0x7FFF covers STYLE_COMPACT but leaves out STYLE_NONE.
    if (HFrame row = CtlFrameListAddItem(list, FrTestStyle(control, 0x7FFF), agent, PtTeamAgent, (uintptr_t)&p))
        FrEnable(row, FrIsEnabled(control));
    if (HFrame h = FrGetChild(control, HeadingOf(id))) FrShow(h, 1);
    Changed(control);
    FrInvalidateLayout(control);
}

void Remove(HFrame control, u32 agent) {
    const u32 id = ListOf(control, agent);
    HFrame list = id ? FrGetChild(control, id) : 0;
    if (!list) return;
    if (FrGetChild(list, agent)) FrSendMsg(list, 72, (void*)(uintptr_t)agent, nullptr);
    // No first child means the last row is gone, so the heading goes too.
    if (!FrGetRelative(list, FR_REL_FIRST_CREATED, 0))
        if (HFrame h = FrGetChild(control, HeadingOf(id))) FrShow(h, 0);
    Changed(control);
    FrInvalidateLayout(control);
}

// Stacks the shown parts from the top edge h downwards, with y growing upwards, and returns the
// height used. With h = 100, a heading of 20 and a list of 30, the heading spans 80 to 100, the
// list 50 to 80, and the result is 50. Measuring passes h = 0 and place = false, since only the
// sum matters then.
float Stack(HFrame control, float w, float h, bool place) {
    float y = h, used = 0;
    for (u32 id : {(u32)H_FIRST, (u32)L_FIRST, (u32)H_SECOND, (u32)L_SECOND}) {
        HFrame c = FrGetChild(control, id);
        // Hidden parts take no room, which is how a folded list closes up.
        if (!c || !FrIsShown(c)) continue;
        const float ch = PtMeasure(c, w, 0).h;
        if (place) PtPlace(c, 0, y - ch, w, y);
        y -= ch, used += ch;
    }
    return used;
}

// The party a control shows is its creation parameter, kept beside the changed flag.
struct MinionState {
    u32 party;
    PartySelection selection;
};

}  // namespace

// Bit 0x4000 is tested before 0x100, so flags 0x4100 give the second list. In compact mode bit
// 0x400 is required first: 0x100 alone gives 0, while 0x500 gives the first list.
u32 PtMinionList(u32 flags, bool compact) {
    if (compact && !(flags & 0x400)) return 0;
    return (flags & 0x4000) ? (u32)L_SECOND : (flags & 0x100) ? (u32)L_FIRST : 0;
}

u32 PtMinionRoster(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    MinionState* o = (MinionState*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The creation parameter points to a word holding the party; without one the party is 0.
        o = new MinionState{in ? (u32) * (const uintptr_t*)in : 0, {}};
        *r->param = (uintptr_t)o;
        FrSetUserData(f, 0);
        // With this style the control gets no lists and registers for no notices, but its state
        // exists, so message 70 still answers with an empty selection.
        if (FrTestStyle(f, STYLE_NONE)) break;
        for (u32 id : {(u32)L_FIRST, (u32)L_SECOND}) {
            FrCreate(f, 0x300, id, CtlFrameListProc, 0, nullptr);
            const wchar* rec[1] = {TextFromId(id == L_FIRST ? 88052 : 94075)};
            if (HFrame h =
                    FrCreate(f, 0x2300, HeadingOf(id), PtProc(&GmShellCalls::groupHeader), (uintptr_t)rec, nullptr)) {
                FrSendMsg(h, 72, (void*)(uintptr_t)1, nullptr);
                // Headings start hidden; Add shows one when its list gains a row.
                FrShow(h, 0);
            }
        }
        // This must follow the creation of the lists, because Add looks them up and gives up when
        // they are absent. The first null entry ends the loop.
        for (u32 i = 0; const u32* agent = PyCliPartyGetMinion(o->party, i); i++) Add(f, o->party, *agent);
        FrRegisterNotice(f, PYCLI_NOTICE_MINION_ADDED);
        FrRegisterNotice(f, PYCLI_NOTICE_MINION_REMOVED);
        break;
    }
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case FR_MSG_ENABLED: {
        const u32 on = in ? 1 : 0;
        FrSetMouseFlags(f, on ? 17 : 0, on ? 0 : 0xFFFFFFFF);
        for (u32 id : {(u32)L_FIRST, (u32)L_SECOND})
            if (HFrame list = FrGetChild(f, id)) {
                FrSetMouseFlags(list, on ? 17 : 0, on ? 0 : 0xFFFFFFFF);
                // Existing rows are switched one by one; rows added later copy the control's state
                // in Add.
                for (HFrame c = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); c;
                     c = FrGetRelative(list, FR_REL_NEXT_CREATED, c))
                    FrEnable(c, on);
            }
        break;
    }
    case 70:
        if (out && o) *(PartySelection*)out = o->selection;
        return 0;
    // Reading clears the mark, so a second request returns 0 until something changes again.
    case 71:
        if (out) *(u32*)out = (u32)FrGetUserData(f);
        FrSetUserData(f, 0);
        return 0;
    case PYCLI_NOTICE_MINION_ADDED: {
        const PyCliEntryNotice* n = (const PyCliEntryNotice*)in;
        if (o && n && n->partyId == o->party && n->entry) Add(f, o->party, *(const u32*)n->entry);
        return 0;
    }
    case PYCLI_NOTICE_MINION_REMOVED:
        if (o && PtWord(in, 0) == o->party) Remove(f, PtWord(in, 1));
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || !o) return 0;
        if ((n->childId == H_FIRST || n->childId == H_SECOND) && n->code == 6) {
            // The list is only shown or hidden, so its rows survive folding.
            if (HFrame list = FrGetChild(f, n->childId == H_FIRST ? L_FIRST : L_SECOND)) FrShow(list, n->in ? 1 : 0);
            FrUpdateLayout(f);
            Changed(f);
        } else if ((n->childId == L_FIRST || n->childId == L_SECOND) && n->code == 6 && n->in) {
            // The list wraps the row's own notification inside its record, so the row's code and
            // data sit one level deeper.
            const FrNotifyRecord* item = (const FrNotifyRecord*)n->in;
            if (item->code == 7 && item->in) {
                // The selection is copied into the state first, so the parent gets a pointer to
                // the roster's copy and message 70 can return it later.
                o->selection = *(const PartySelection*)item->in;
                FrNotifyParent(f, 7, &o->selection, nullptr);
            }
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) Stack(f, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = FrSize{m->w, Stack(f, m->w, 0, false)};
        }
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

// Keeps the window's width and fits its height to the content, with a floor of 200 by 50. A window
// 260 wide whose content needs a height of 30 becomes 260 by 50.
void Size(HFrame window) {
    const FrIntSize least{200, 50};
    FrSetMinSize(window, &least);
    FrPoint at;
    FrSize size, parent;
    u32 flags;
    FrGetGeometry(window, &at, &size, &parent, &flags);
    // The height is asked for at the current width, so a window without one is left alone.
    if (size.w == 0) return;
    FrSize wanted{0, 0};
    FrGetLayoutSize(&wanted, window, FrSize{size.w, 0});
    FrSetSize(window, FrSize{wanted.w > 200 ? wanted.w : 200, wanted.h > 50 ? wanted.h : 50});
}

}  // namespace

// The window has one child, a view with id 0, whose content is the roster. A close query goes to
// the parent as code 6.
u32 PartyMinions(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CLOSE_QUERY: FrNotifyParent(f, 6, in, out); return 0;
    case FR_MSG_CREATE:
        if (HFrame view = FrCreate(f, 0x20380, 0, PtProc(&GmShellCalls::view), 0, nullptr)) {
            const CtlViewChildDesc content{0, PtMinionRoster, 0};
            CtlViewSetContent(view, &content);
        }
        PtRegisterPartyNotices(f);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId == 0 && n->code == 0x7FFFFFFF) {
            u32 changed = 0;
            if (HFrame roster = CtlViewGetContent(n->frame)) FrSendMsg(roster, 71, nullptr, &changed);
            if (changed) Size(f);
        }
        return 0;
    }
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            HFrame view = FrGetChild(f, 0);
            HFrame roster = view ? CtlViewGetContent(view) : 0;
            const FrSize s = PtMeasure(roster, m->w, 0);
            *m->wanted = FrSize{m->w, s.h};
        }
        return 0;
    case FR_MSG_ARRANGE:
        if (in) PtPlace(FrGetChild(f, 0), 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default:
        // Party notices resize the window directly, without consulting the roster's mark.
        if (PtIsPartyNotice(r->message)) {
            Size(f);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
