// The roster of one party: its players (each with its heroes), henchmen, pets and other agents,
// and in an outpost the parties with a pending request; it keeps one selection over all of
// them and tells its parent when it changes and when the roster becomes empty or not.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "PtRoster";

// The list ids run from 0 to 5 without a gap, and both Enable and the notify handling test for a
// list with a comparison against LIST_OUTGOING, so a new list has to stay inside that range.
// CODE_EMPTY is what the roster sends to its parent; the code 6 it receives from lists and
// headings means something else.
enum : u32 {
    LIST_PLAYERS = 0,
    LIST_HENCHMEN = 1,
    LIST_INCOMING = 2,
    LIST_PETS = 3,
    LIST_AGENTS = 4,
    LIST_OUTGOING = 5,
    HEAD_AGENTS = 7,
    HEAD_PETS = 8,
    TEAM_NAME = 9,
    STYLE_COMPACT = 0x1000,
    STYLE_DIM_NAME = 0x4000,
    STYLE_REQUESTS = 0x8000,
    STYLE_TEAM_NAME = 0x10000,
    CODE_EMPTY = 6,
    CODE_SELECTION = 7,
    AGENT_MAX = 0xFFFE,
};

struct Roster {
    HFrame frame;
    u32 party;
    // Set whenever items or headings come or go; message 71 reads it and resets it.
    u32 changed;
    PartySelection selection;
    // Indexed by selection category, not by list id. Pets and other agents are never counted, so
    // they don't keep a roster from being reported as empty.
    u32 counts[10];
    u32 total;
};

Roster* Of(const FrMsgRecord* r) { return (Roster*)*r->param; }
HFrame Child(const Roster* o, u32 id) { return FrGetChild(o->frame, id); }
// The style bits handed on to the entries. The mask lets the compact and dim bits through but
// stops below STYLE_REQUESTS and STYLE_TEAM_NAME, which concern only the roster itself.
u32 LowStyle(const Roster* o) { return FrTestStyle(o->frame, 0x7FFF); }

// Keeps a category's count and the total in step, and tells the parent only when the total leaves
// or reaches zero: going from 0 to 1 sends 1, from 1 to 0 sends 0, and from 3 to 2 sends nothing.
void Count(Roster* o, u32 category, i32 delta) {
    const u32 before = o->total;
    if (delta < 0 && o->counts[category] < (u32)-delta) EdAssertFail("count >= removed", kSrc, ED_LINE(60));
    // A negative delta relies on unsigned wrap-around: 3 plus (u32)-1 is 2. The check above keeps
    // the count from going below zero.
    o->counts[category] += (u32)delta;
    o->total += (u32)delta;
    if (before == 0 && o->total != 0) FrNotifyParent(o->frame, CODE_EMPTY, (void*)(uintptr_t)1, nullptr);
    else if (before != 0 && o->total == 0) FrNotifyParent(o->frame, CODE_EMPTY, (void*)(uintptr_t)0, nullptr);
}

// Does nothing when the list was not created, which is how a roster in request mode goes without
// member lists. A new item takes over the roster's enabled state, because Enable only reaches
// items that exist when it runs.
HFrame Add(Roster* o, u32 list, u32 style, u32 id, FrProc proc, uintptr_t param) {
    HFrame l = Child(o, list);
    if (!l) return 0;
    HFrame item = CtlFrameListAddItem(l, style, id, proc, param);
    if (item) FrEnable(item, FrIsEnabled(o->frame));
    o->changed = 1;
    return item;
}

HFrame Item(const Roster* o, u32 list, u32 id) {
    HFrame l = Child(o, list);
    return l ? FrGetChild(l, id) : 0;
}

// The item that shows a selection: the list of its category and, for a hero, its owner's entry.
HFrame SelectionItem(const Roster* o, const PartySelection& s) {
    switch (s.category) {
    case PT_SELECT_HENCHMAN: return Item(o, LIST_HENCHMEN, s.id);
    // A hero has no item of its own in the lists. Its key contains the owner, whose player entry
    // is told about the selection instead.
    case PT_SELECT_HERO: {
        u32 owner = 0;
        PtSplitKey(s.id, &owner, nullptr);
        return Item(o, LIST_PLAYERS, owner);
    }
    case PT_SELECT_INCOMING: return Item(o, LIST_INCOMING, s.id);
    case PT_SELECT_OUTGOING: return Item(o, LIST_OUTGOING, s.id);
    case PT_SELECT_PLAYER: return Item(o, LIST_PLAYERS, s.id);
    default: return 0;
    }
}

void Tell(HFrame item, PartySelection s) {
    if (item) FrSendMsg(item, 70, &s, nullptr);
}

// The one path by which a selection is set: the old item is told first, then the new one, then the
// parent. A request to deselect something that isn't selected is ignored, so a late one can't
// clear a newer selection. Items answer message 70 by changing their look; a party entry doesn't
// report back, so the exchange ends there.
void Select(Roster* o, const PartySelection& s) {
    const bool current = s.category == o->selection.category && s.id == o->selection.id && o->selection.category;
    if (!s.selected && !current) return;
    if (o->selection.category) {
        // A copy, so that the old item can be sent a cleared flag while the roster's own record
        // stays intact until it is replaced below.
        PartySelection old = o->selection;
        old.selected = 0;
        Tell(SelectionItem(o, old), old);
    }
    if (s.selected) {
        o->selection = s;
        Tell(SelectionItem(o, s), s);
    } else {
        o->selection = PartySelection{};
    }
    FrNotifyParent(o->frame, CODE_SELECTION, &o->selection, nullptr);
}

// The selected item of a list goes away: in request mode its neighbour takes the selection.
void Released(Roster* o, u32 category, u32 id, u32 list) {
    // Removing an item that isn't selected leaves the selection alone.
    if (o->selection.category != category || o->selection.id != id) return;
    if (FrTestStyle(o->frame, STYLE_REQUESTS)) {
        HFrame l = Child(o, list);
        HFrame item = l ? FrGetChild(l, id) : 0;
        // The next item is preferred, then the previous one. With requests 11, 12 and 13, losing
        // 12 selects 13, losing 13 selects 12, and losing the only one leaves nothing selected.
        // The item must still be in its list to find its neighbours, so this has to run before
        // Remove.
        HFrame to = item ? FrGetRelative(l, FR_REL_NEXT_CREATED, item) : 0;
        if (!to && item) to = FrGetRelative(l, FR_REL_PREV_CREATED, item);
        if (to) {
            Select(o, PartySelection{category, 1, FrGetChildId(to)});
            return;
        }
    }
    o->selection = PartySelection{};
    FrNotifyParent(o->frame, CODE_SELECTION, &o->selection, nullptr);
}

// Takes out the item only. The count and the selection are left to the caller, which has to settle
// the selection first while the item can still be found.
void Remove(Roster* o, u32 list, u32 id) {
    HFrame l = Child(o, list);
    if (!l || !FrGetChild(l, id)) return;
    FrSendMsg(l, 72, (void*)(uintptr_t)id, nullptr);
    o->changed = 1;
    FrInvalidateLayout(o->frame);
}

// A heading is shown exactly while its list has an item, so this has to follow every addition or
// removal in that list. It looks at the items and not at whether the list is visible, so a list
// folded away by its heading keeps that heading.
void ShowHeading(Roster* o, u32 heading, u32 list) {
    HFrame h = Child(o, heading);
    HFrame l = Child(o, list);
    if (!h) return;
    const u32 show = l && FrGetRelative(l, FR_REL_FIRST_CREATED, 0) ? 1 : 0;
    if (FrIsShown(h) != show) {
        FrShow(h, show);
        o->changed = 1;
        FrInvalidateLayout(o->frame);
    }
}

void AddPlayer(Roster* o, const PyCliPlayerEntry* e) {
    if (!e || e->player > AGENT_MAX) {
        LogPrintf(2, "PtRoster: player %u dropped", e ? e->player : 0);
        return;
    }
    // Ignoring a player who is already listed also keeps the count from rising twice for one item.
    if (Item(o, LIST_PLAYERS, e->player)) return;
    // A local whose address is passed as the creation parameter, so it is valid only until this
    // method returns.
    PtEntryParam p{o->party, e};
    Add(o, LIST_PLAYERS, LowStyle(o), e->player, PtPlayer, (uintptr_t)&p);
    Count(o, PT_SELECT_PLAYER, 1);
    FrInvalidateLayout(o->frame);
}

void AddHenchman(Roster* o, const PyCliHenchmanEntry* e) {
    if (!e || !e->agentId || e->agentId > AGENT_MAX) {
        LogPrintf(2, "PtRoster: henchman %u dropped", e ? e->agentId : 0);
        return;
    }
    // The party client lists an agent once per party, but a roster that outlives its party's
    // id (the own party set anew) may already show it.
    if (Item(o, LIST_HENCHMEN, e->agentId)) {
        LogPrintf(2, "PtRoster: henchman %u is listed already", e->agentId);
        return;
    }
    PtEntryParam p{o->party, e};
    Add(o, LIST_HENCHMEN, LowStyle(o), e->agentId, PtHenchman, (uintptr_t)&p);
    Count(o, PT_SELECT_HENCHMAN, 1);
    FrInvalidateLayout(o->frame);
}

// Sorts an agent into the pets or the other agents by whether pet information is available for it.
// A compact roster takes only agents with flag 0x400; without pet information, flag 0x100 or
// 0x4000 keeps an agent out altogether.
void AddAgent(Roster* o, u32 agent) {
    if (!agent || agent > AGENT_MAX) return;
    const u32 flags = ChCliAgentGetCharFlags(agent);
    if (FrTestStyle(o->frame, STYLE_COMPACT) && !(flags & 0x400)) return;
    ChCliPet pet;
    u32 list = LIST_PETS, heading = HEAD_PETS;
    if (!ChCliPetGetInfo(agent, &pet)) {
        if (flags & (0x100 | 0x4000)) return;
        list = LIST_AGENTS, heading = HEAD_AGENTS;
    }
    if (Item(o, list, agent)) return;
    // Here the second member is the agent id itself in a pointer's clothing, not an address as it
    // is for players and henchmen.
    PtEntryParam p{o->party, (const void*)(uintptr_t)agent};
    Add(o, list, LowStyle(o), agent, PtTeamAgent, (uintptr_t)&p);
    ShowHeading(o, heading, list);
    FrInvalidateLayout(o->frame);
}

// Looks in both lists, because an agent may have moved to the pets since it was added.
void RemoveAgent(Roster* o, u32 agent) {
    if (Item(o, LIST_AGENTS, agent)) {
        Remove(o, LIST_AGENTS, agent);
        ShowHeading(o, HEAD_AGENTS, LIST_AGENTS);
    } else if (Item(o, LIST_PETS, agent)) {
        Remove(o, LIST_PETS, agent);
        ShowHeading(o, HEAD_PETS, LIST_PETS);
    }
}

void AddRequest(Roster* o, u32 list, u32 party) {
    if (!party || Item(o, list, party)) return;
    const bool incoming = list == LIST_INCOMING;
    Add(o, list, incoming ? 0x8000 : 0, party, PtPartyEntry, party);
    Count(o, incoming ? PT_SELECT_INCOMING : PT_SELECT_OUTGOING, 1);
    // The first incoming request is selected at once, so a leader's request list starts with
    // something chosen. The item already exists here, so it can be told.
    if (incoming && o->counts[PT_SELECT_INCOMING] == 1) Select(o, PartySelection{PT_SELECT_INCOMING, 1, party});
    FrInvalidateLayout(o->frame);
}

void RemoveRequest(Roster* o, u32 party, u32 kind) {
    // Kinds 0 and 2 concern incoming requests; every other value is treated as outgoing.
    const bool incoming = kind == 0 || kind == 2;
    const u32 list = incoming ? LIST_INCOMING : LIST_OUTGOING;
    if (!Item(o, list, party)) return;
    // The order matters: Released needs the item to find its neighbour, and the count drops only
    // once the item is gone.
    Released(o, incoming ? PT_SELECT_INCOMING : PT_SELECT_OUTGOING, party, list);
    Remove(o, list, party);
    Count(o, incoming ? PT_SELECT_INCOMING : PT_SELECT_OUTGOING, -1);
}

HFrame MakeList(Roster* o, u32 id) {
    HFrame l = FrCreate(o->frame, 0x300, id, CtlFrameListProc, 0, nullptr);
    return l;
}

void MakeHeading(Roster* o, u32 id, u32 text) {
    const wchar* label = TextFromId(text);
    const wchar* rec[1] = {label};
    if (HFrame h = FrCreate(o->frame, 0x2300, id, PtProc(&GmShellCalls::groupHeader), (uintptr_t)rec, nullptr)) {
        FrSendMsg(h, 72, (void*)(uintptr_t)1, nullptr);
        // Starts hidden; ShowHeading brings it up with the first item of its list.
        FrShow(h, 0);
    }
}

void FillRequests(Roster* o, bool incoming) {
    Array<u32> ids;
    // The array is set up and released by hand, so a return added in between would have to free
    // its storage too.
    ids.Construct();
    if (incoming) PyCliListIncomingParties(&ids);
    else PyCliListOutgoingParties(&ids);
    for (u32 i = 0; i < ids.count; i++) AddRequest(o, incoming ? LIST_INCOMING : LIST_OUTGOING, ids.data[i]);
    ids.FreeStorage();
}

// Builds one of two rosters. In request mode it has only the incoming list; otherwise it has the
// members and, in an outpost, the outgoing requests. The lists are made before they are filled,
// since Add drops an item whose list doesn't exist, and the notices for later changes are
// registered after the matching entries are read.
void Create(Roster* o, u32 party) {
    o->party = party;
    const bool requests = FrTestStyle(o->frame, STYLE_REQUESTS) != 0;
    if (!requests) {
        for (u32 id : {(u32)LIST_PLAYERS, (u32)LIST_HENCHMEN, (u32)LIST_PETS, (u32)LIST_AGENTS}) MakeList(o, id);
        MakeHeading(o, HEAD_PETS, 51862);
        MakeHeading(o, HEAD_AGENTS, 56559);
    }
    if (FrTestStyle(o->frame, STYLE_TEAM_NAME)) {
        if (HFrame t = FrCreate(o->frame, 0x2300, TEAM_NAME, CtlTextMlProc, 0, nullptr)) {
            const wchar* name = PtGetTeamName(party);
            CtlTextMlSetText(t, name ? name : TextFromId(1207));
            if (FrTestStyle(o->frame, STYLE_DIM_NAME)) FrSetOpacity(t, 0.7f);
        }
    }
    if (MsCliGetInstanceType() == 0) {
        MakeList(o, requests ? LIST_INCOMING : LIST_OUTGOING);
        FillRequests(o, requests);
        FrRegisterNotice(o->frame, requests ? PYCLI_NOTICE_INCOMING_ADDED : PYCLI_NOTICE_OUTGOING_ADDED);
        FrRegisterNotice(o->frame, PYCLI_NOTICE_LIST_REMOVED);
    }
    // A request roster shows no members, so it neither reads them nor listens for their notices.
    if (requests) return;
    for (u32 i = 0; const PyCliPlayerEntry* e = PyCliPartyGetPlayer(party, i); i++) AddPlayer(o, e);
    for (u32 i = 0; const PyCliHenchmanEntry* e = PyCliPartyGetHenchman(party, i); i++) AddHenchman(o, e);
    for (u32 i = 0; const u32* a = PyCliPartyGetMinion(party, i); i++) AddAgent(o, *a);
    for (u32 code : {PYCLI_NOTICE_HENCHMAN_ADDED, PYCLI_NOTICE_HENCHMAN_REMOVED, PYCLI_NOTICE_HENCHMEN_CLEARED,
                     PYCLI_NOTICE_PLAYER_ADDED, PYCLI_NOTICE_PLAYER_REMOVED, PYCLI_NOTICE_MINION_ADDED,
                     PYCLI_NOTICE_MINION_REMOVED})
        FrRegisterNotice(o->frame, code);
}

void OnNotice(Roster* o, u32 code, const void* in) {
    if (!in) return;
    // The request lists are the own party's: their records name the other party.
    const bool requests =
        code == PYCLI_NOTICE_INCOMING_ADDED || code == PYCLI_NOTICE_OUTGOING_ADDED || code == PYCLI_NOTICE_LIST_REMOVED;
    // Request notices carry the other party's id, so comparing it with this roster's own would
    // reject them. They are accepted by the roster with party 0; all other notices must name this
    // roster's party in their first word.
    if (requests ? o->party != 0 : PtWord(in, 0) != o->party) return;
    switch (code) {
    case PYCLI_NOTICE_PLAYER_ADDED: AddPlayer(o, (const PyCliPlayerEntry*)((const PyCliEntryNotice*)in)->entry); break;
    case PYCLI_NOTICE_PLAYER_REMOVED: {
        const u32 player = PtWord(in, 1);
        if (!Item(o, LIST_PLAYERS, player)) break;
        u32 owner = 0;
        // A selected hero is shown by its owner's entry, so its selection has to go when the owner
        // leaves. If hero 5 of player 3 is selected, removing player 3 clears it while removing
        // player 4 does not.
        if (o->selection.category == PT_SELECT_HERO) PtSplitKey(o->selection.id, &owner, nullptr);
        if ((o->selection.category == PT_SELECT_PLAYER && o->selection.id == player) || owner == player) {
            o->selection = PartySelection{};
            FrNotifyParent(o->frame, CODE_SELECTION, &o->selection, nullptr);
        }
        Remove(o, LIST_PLAYERS, player);
        Count(o, PT_SELECT_PLAYER, -1);
        break;
    }
    case PYCLI_NOTICE_HENCHMAN_ADDED:
        AddHenchman(o, (const PyCliHenchmanEntry*)((const PyCliEntryNotice*)in)->entry);
        break;
    case PYCLI_NOTICE_HENCHMAN_REMOVED: {
        const u32 agent = PtWord(in, 1);
        if (!Item(o, LIST_HENCHMEN, agent)) break;
        // Before the removal, as with requests; outside request mode it simply clears the
        // selection and tells the parent.
        Released(o, PT_SELECT_HENCHMAN, agent, LIST_HENCHMEN);
        Remove(o, LIST_HENCHMEN, agent);
        Count(o, PT_SELECT_HENCHMAN, -1);
        break;
    }
    case PYCLI_NOTICE_HENCHMEN_CLEARED: {
        HFrame l = Child(o, LIST_HENCHMEN);
        if (!l) break;
        if (o->selection.category == PT_SELECT_HENCHMAN) {
            o->selection = PartySelection{};
            FrNotifyParent(o->frame, CODE_SELECTION, &o->selection, nullptr);
        }
        FrSendMsg(l, 70, nullptr, nullptr);
        o->changed = 1;
        // The whole count is taken off in one step, so the parent hears at most once that the
        // roster became empty.
        if (o->counts[PT_SELECT_HENCHMAN]) Count(o, PT_SELECT_HENCHMAN, -(i32)o->counts[PT_SELECT_HENCHMAN]);
        FrInvalidateLayout(o->frame);
        break;
    }
    case PYCLI_NOTICE_MINION_ADDED:
        AddAgent(o, (u32)(uintptr_t) * (const u32*)((const PyCliEntryNotice*)in)->entry);
        break;
    case PYCLI_NOTICE_MINION_REMOVED: RemoveAgent(o, PtWord(in, 1)); break;
    case PYCLI_NOTICE_INCOMING_ADDED: AddRequest(o, LIST_INCOMING, PtWord(in, 0)); break;
    case PYCLI_NOTICE_OUTGOING_ADDED: AddRequest(o, LIST_OUTGOING, PtWord(in, 0)); break;
    case PYCLI_NOTICE_LIST_REMOVED: RemoveRequest(o, PtWord(in, 0), PtWord(in, 1)); break;
    default: break;
    }
}

// A notification forwarded by one of the lists (code 6 carrying the item's own record).
void OnItem(Roster* o, u32 list, const FrNotifyRecord* item) {
    if (!item) return;
    // The code inside the forwarded record decides: 7 is an entry asking to be selected, with its
    // selection as the payload.
    if (item->code == CODE_SELECTION && item->in) {
        Select(o, *(const PartySelection*)item->in);
    } else if (item->code == 6 && list == LIST_AGENTS) {
        // Its pet record arrived: the agent moves to the pets.
        const u32 agent = item->childId;
        if (Item(o, LIST_PETS, agent)) return;
        // The agent is taken out first and then added afresh, because its list is chosen from the
        // pet information available now. The heading is updated in between, so it disappears if
        // this was the last agent under it.
        Remove(o, LIST_AGENTS, agent);
        ShowHeading(o, HEAD_AGENTS, LIST_AGENTS);
        AddAgent(o, agent);
    }
}

// Applies the state to the lists, the team name and the items inside the lists. Headings are left
// out, so their own mouse flags stay as they were. Id 6 belongs to no child and is skipped by the
// null check.
void Enable(Roster* o, u32 on) {
    FrSetMouseFlags(o->frame, on ? 17 : 0, on ? 0 : 0xFFFFFFFF);
    for (u32 id = LIST_PLAYERS; id <= TEAM_NAME; id++) {
        HFrame c = Child(o, id);
        if (!c || id == HEAD_AGENTS || id == HEAD_PETS) continue;
        FrSetMouseFlags(c, on ? 17 : 0, on ? 0 : 0xFFFFFFFF);
        if (id > LIST_OUTGOING) continue;
        for (HFrame i = FrGetRelative(c, FR_REL_FIRST_CREATED, 0); i; i = FrGetRelative(c, FR_REL_NEXT_CREATED, i))
            FrEnable(i, on);
    }
}

// The stack from the top: the team name, 2 units, then each list under its heading.
const u32 kOrder[] = {LIST_PLAYERS, LIST_HENCHMEN, LIST_INCOMING, HEAD_PETS,
                      LIST_PETS,    HEAD_AGENTS,   LIST_AGENTS,   LIST_OUTGOING};

// Measuring and arranging share this walk, so the height asked for is the height used. y runs
// upwards and the stack starts at h. With h 100, a team name 14 high and players 40 high, the name
// takes 86 to 100, the players 44 to 84, and 56 is returned.
float Stack(const Roster* o, float w, float h, bool place) {
    float y = h, used = 0;
    if (HFrame t = Child(o, TEAM_NAME)) {
        const float th = PtMeasure(t, w - 8, 0).h;
        if (place) PtPlace(t, 0, y - th, w - 8, y);
        y -= th + 2, used += th + 2;
    }
    for (u32 id : kOrder) {
        HFrame c = Child(o, id);
        // Headings without items and lists folded away take no room.
        if (!c || !FrIsShown(c)) continue;
        const float ch = PtMeasure(c, w, 0).h;
        if (place) PtPlace(c, 0, y - ch, w, y);
        y -= ch, used += ch;
    }
    return used;
}

}  // namespace

// Besides the frame messages it answers two queries from its owner: 70 copies out the selection
// and 71 the changed flag. Notices go to OnNotice, while reports from lists and headings arrive as
// notify messages.
u32 PtRoster(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Roster* o = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        // The party is still 0 here and is set by Create. The pointer is stored in the frame
        // first, because items made during Create may already report to this roster.
        o = new (MemAlloc(sizeof(Roster), 0, kSrc, ED_LINE(300))) Roster{r->frame, 0, 0, {}, {}, 0};
        *r->param = (uintptr_t)o;
        Create(o, in ? (u32) * (const uintptr_t*)in : 0);
        break;
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case FR_MSG_ENABLED:
        if (o) Enable(o, in ? 1 : 0);
        break;
    case 70:
        if (o && out) *(PartySelection*)out = o->selection;
        return 0;
    case 71:
        if (o && out) *(u32*)out = o->changed;
        // Reading resets the flag, so each change is reported to one reader only, and the reset
        // happens even when no result is asked for.
        if (o) o->changed = 0;
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) return 0;
        if (n->childId <= LIST_OUTGOING && n->code == 6) {
            // The list wraps the item's own record, which is what OnItem expects; the child id of
            // the outer record tells which list it came from.
            OnItem(o, n->childId, (const FrNotifyRecord*)n->in);
        } else if ((n->childId == HEAD_AGENTS || n->childId == HEAD_PETS) && n->code == 6) {
            // A heading was opened or closed: its value shows or hides the list below, and the
            // layout is redone at once because the height of the stack changes.
            if (HFrame l = Child(o, n->childId == HEAD_AGENTS ? LIST_AGENTS : LIST_PETS)) FrShow(l, n->in ? 1 : 0);
            o->changed = 1;
            FrUpdateLayout(r->frame);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (o && in) Stack(o, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = FrSize{m->w, Stack(o, m->w, 0, false)};
        }
        return 0;
    default:
        if (o && r->message >= 0x10000000) {
            OnNotice(o, r->message, in);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
