// The posse roster: the player's own character and the player's heroes in the party as a row
// of portraits (agent dolls), always eight places; one of them is chosen, and every roster
// shares the choice.
#include <new>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "PyCli/PyCli.h"

namespace {

const char kSrc[] = "GmPosseRoster";

// Portraits and placeholders share one parent, and their ids tell them apart: placeholders use 0
// to 7, and a portrait uses the base plus its agent, so agent 42 is child 0x100002A. AGENT_MAX
// keeps that sum within its own range.
enum : u32 {
    PORTRAIT_BASE = 0x1000000,
    AGENT_MAX = 0xFFFFFF,
    PLACES = 8,
    NOTICE_CHOICE = 0x100001AF,
};
const u8 kPortrait[4] = {96, 0, 16, 255}, kSelected[4] = {80, 208, 240, 255}, kPlaceholder[4] = {0, 0, 0, 255};

struct Roster {
    HFrame frame;
    u32 selected;
};

// Common to all rosters. The count tells the first one to open and the last one to close, which
// set the choice up and clear it.
struct Shared {
    u32 rosters;
    u32 choice;
};
Shared g_shared;

Roster* Of(const FrMsgRecord* r) { return (Roster*)*r->param; }

// The child id is computed from the agent, so no list of portraits has to be kept. The result is 0
// if the agent has none.
HFrame Portrait(const Roster* o, u32 agent) { return FrGetChild(o->frame, PORTRAIT_BASE + agent); }

// The doll takes the four colour bytes and a flag word as one record. New dolls are coloured with
// the flag set, a change of selection without it.
void Colour(HFrame doll, const u8 colour[4], u32 immediate) {
    struct {
        u8 c[4];
        u32 immediate;
    } rec = {{colour[0], colour[1], colour[2], colour[3]}, immediate};
    FrSendMsg(doll, 85, &rec, nullptr);
}

// Accepts a missing doll, so Select can pass on whatever Portrait finds; the chosen agent need not
// have a portrait in this roster.
void Look(HFrame doll, u32 selected) {
    if (!doll) return;
    Colour(doll, selected ? kSelected : kPortrait, 0);
    FrSendMsg(doll, 87, (void*)(uintptr_t)selected, nullptr);
}

void ViewSetUp(HFrame doll) {
    const u32 mode[3] = {0, 0, 14};
    FrSendMsg(doll, 88, (void*)mode, nullptr);
}

void AddPortrait(Roster* o, u32 agent) {
    if (!agent || agent > AGENT_MAX) {
        LogPrintf(1, "PosseRoster: agent %u ignored", agent);
        return;
    }
    if (Portrait(o, agent)) {
        // The party client keeps a hero the server lists twice twice: one portrait serves.
        LogPrintf(2, "PosseRoster: agent %u is listed again; its portrait is kept", agent);
        return;
    }
    HFrame doll = FrCreate(o->frame, 0x7300, PORTRAIT_BASE + agent, GmAgentDollProc, 0, nullptr);
    if (!doll) return;
    FrSendMsg(doll, 84, (void*)(uintptr_t)agent, nullptr);
    ViewSetUp(doll);
    const u32 camera[2] = {3, 1};
    FrSendMsg(doll, 90, (void*)camera, nullptr);
    Colour(doll, kPortrait, 1);
    // The new doll already has the plain colour. If its agent is the chosen one, as after a
    // rebuild, the selected look is put on top.
    if (agent == o->selected) Look(doll, 1);
}

u32 CountPortraits(const Roster* o) {
    u32 n = 0;
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) >= PORTRAIT_BASE) n++;
    return n;
}

// Fills the row up to eight with placeholders. With three portraits, children 0 to 4 are made or
// kept and 5 to 7 destroyed; with eight or more portraits no placeholder remains. It has to follow
// each change to the portraits.
void Refill(Roster* o) {
    const u32 portraits = CountPortraits(o);
    u32 remaining = portraits >= PLACES ? 0 : PLACES - portraits;
    for (u32 i = 0; i < PLACES; i++) {
        HFrame c = FrGetChild(o->frame, i);
        if (remaining) {
            remaining--;
            if (!c) {
                c = FrCreate(o->frame, 0x3300, i, GmAgentDollProc, 0, nullptr);
                if (!c) continue;
                ViewSetUp(c);
                Colour(c, kPlaceholder, 1);
            }
            // Done for placeholders that already stood as well: a portrait added later was created
            // after them, and Layout places the children in the order it walks them.
            FrMoveSibling(c, 1, 0);
        } else if (c) {
            FrDestroy(c);
        }
    }
    // The number of places stays, and with it the roster's size: the portraits and
    // placeholders made or moved now are placed only by arranging the roster again.
    FrInvalidateLayout(o->frame);
    FrUpdateLayout(o->frame);
}

void Select(Roster* o, u32 agent) {
    // Also ends the round of notices: the roster that made the choice gets its own notice back and
    // stops here.
    if (agent == o->selected) return;
    const u32 old = o->selected;
    o->selected = agent;
    if (old) {
        FrNotifyParent(o->frame, 6, (void*)(uintptr_t)agent, nullptr);
        if (!FrIsValid(o->frame)) return;
        Look(Portrait(o, old), 0);
    }
    Look(Portrait(o, agent), 1);
    // Only the first roster to change the shared choice posts the notice. If one selects agent 42,
    // the others follow through Select, find the choice already 42 and post nothing.
    if (g_shared.choice != agent) {
        g_shared.choice = agent;
        FrPostNotice(NOTICE_CHOICE, nullptr, nullptr);
    }
}

u32 OwnAgent() { return ChCliGetPlayerAgentId(); }

// A hero's owner is a player number, the player's own as the character client knows it.
bool OwnedByPlayer(u32 owner) { return owner && owner == ChCliGetOwnPlayerNumber(); }

void Rebuild(Roster* o) {
    // The portraits are collected first and destroyed afterwards, since destroying a child during
    // the walk would take away the frame the next step starts from.
    std::vector<HFrame> portraits;
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) >= PORTRAIT_BASE) portraits.push_back(c);
    for (HFrame c : portraits) FrDestroy(c);
    // The player's own character is added before the heroes, which puts it first in the row. While
    // the agent is still 0, AddPortrait only logs and returns.
    AddPortrait(o, OwnAgent());
    const u32 party = PyCliGetParty();
    const u32 heroes = party ? PyCliPartyGetHeroCount(party) : 0;
    for (u32 i = 0; i < heroes; i++) {
        const PyCliHeroEntry* h = PyCliPartyGetHero(party, i);
        if (!h) EdAssertFail("hero entry", kSrc, ED_LINE(140));
        if (OwnedByPlayer(h->owner)) AddPortrait(o, h->agentId);
    }
    // The chosen agent may have left with the old portraits; the choice then returns to the
    // player's character. Before that is known both values are 0, and Select does nothing.
    if (!Portrait(o, o->selected)) Select(o, OwnAgent());
    Refill(o);
}

// Serves measuring and arranging with one calculation. If measured is given, only the size is
// written and no child is moved; otherwise the children are placed from left to right.
void Layout(Roster* o, float w, FrSize* measured) {
    u32 places = 0;
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c))
        places++;
    // The width is shared equally, with a cell of at most 45. Eight places in 400 would get 50
    // each, so they take 45 and measure 360 by 67.5; in 240 they get 30 and measure 240 by 45.
    // Without children the division is avoided.
    float cell = places ? (w > 0 ? w : 0) / (float)places : 0;
    if (cell > 45) cell = 45;
    if (measured) {
        *measured = FrSize{(float)places * cell, 1.5f * cell};
        return;
    }
    float x = 0;
    for (HFrame c = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, c)) {
        FrSetRectAnchored(c, FrPoint{x, 0}, FrSize{cell, 1.5f * cell});
        x += cell;
    }
}

}  // namespace

u32 GmPosseRosterProc(const FrMsgRecord* record, void* in, void* out) {
    Roster* o = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(170));
        o = new (MemAlloc(sizeof(Roster), MEM_FLAG_ZERO, kSrc, ED_LINE(171))) Roster{};
        o->frame = record->frame;
        *record->param = (uintptr_t)o;
        // Only the first roster sets the choice from the player's character. One opened later
        // joins the choice already made.
        if (g_shared.rosters++ == 0) {
            // Before the server has named the player's character there is nothing to choose
            // yet: the first rebuild that finds it chooses it.
            g_shared.choice = OwnAgent();
            if (!g_shared.choice) LogPrintf(2, "PosseRoster: opened before the player's character is known");
        }
        // Has to be set before Rebuild, because AddPortrait compares each agent with it to mark
        // the chosen portrait.
        o->selected = g_shared.choice;
        Rebuild(o);
        for (u32 code : {(u32)PYCLI_NOTICE_OWN_PARTY, (u32)PYCLI_NOTICE_HERO_ADDED, (u32)PYCLI_NOTICE_HERO_REMOVED,
                         (u32)NOTICE_CHOICE})
            FrRegisterNotice(record->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            if (!g_shared.rosters) EdAssertFail("a live roster", kSrc, ED_LINE(186));
            // With the last roster gone, the choice does not outlive the rosters that showed it.
            if (--g_shared.rosters == 0) g_shared.choice = 0;
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (o && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            // Lets only portraits through; a placeholder's id from 0 to 7 is below the base, so it
            // can never be selected. Taking the base off the id gives back the agent.
            if (n->childId >= PORTRAIT_BASE && n->childId <= PORTRAIT_BASE + AGENT_MAX) {
                if (n->code == 8 && n->in && *(const u32*)n->in == 0) Select(o, n->childId - PORTRAIT_BASE);
                else if (n->code == 9)
                    if (HFrame c = FrGetChild(o->frame, n->childId)) FrSendMsg(c, 86, n->in, nullptr);
                return 1;
            }
        }
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Layout(o, ((const float*)in)[0], nullptr);
        break;
    case FR_MSG_MEASURE: {
        // The default handling runs first, so that the size Layout writes to wanted is the one
        // that stays.
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (o && m && m->wanted) Layout(o, m->w, m->wanted);
        return r;
    }
    case 70:
        // Messages 70 and 71 are the way in from outside: the first writes the chosen agent to
        // out, the second takes a new one as the value of the pointer itself.
        if (o && out) *(u32*)out = o->selected;
        return 1;
    case 71:
        if (o) Select(o, (u32)(uintptr_t)in);
        return 1;
    case PYCLI_NOTICE_OWN_PARTY:
        if (o) Rebuild(o);
        break;
    case PYCLI_NOTICE_HERO_ADDED:
        if (const PyCliEntryNotice* n = (const PyCliEntryNotice*)in; o && n && n->partyId == 0 && n->entry) {
            const PyCliHeroEntry* h = (const PyCliHeroEntry*)n->entry;
            // A notice for a hero already shown changes nothing. Otherwise Refill gives up one
            // placeholder for the new portrait, and the row stays at eight.
            if (OwnedByPlayer(h->owner) && !Portrait(o, h->agentId)) {
                AddPortrait(o, h->agentId);
                Refill(o);
            }
        }
        break;
    case PYCLI_NOTICE_HERO_REMOVED:
        if (const PyCliHeroRemovedNotice* n = (const PyCliHeroRemovedNotice*)in;
            o && n && n->partyId == 0 && OwnedByPlayer(n->owner)) {
            // The agent's range is tested before it is turned into a child id, so 0 or an
            // oversized number counts as having no portrait.
            HFrame p = n->agentId && n->agentId <= AGENT_MAX ? Portrait(o, n->agentId) : 0;
            if (!p) {
                LogPrintf(1, "PosseRoster: removed hero %u has no portrait", n->agentId);
                break;
            }
            // The choice moves to the player's character while the old portrait still exists, so
            // no roster is left pointing at a removed hero.
            if (n->agentId == o->selected) Select(o, OwnAgent());
            // Select can notify the parent, which may act on its frames, so the portrait is tested
            // again before it is destroyed.
            if (!FrIsValid(p)) break;
            FrDestroy(p);
            Refill(o);
        }
        break;
    case NOTICE_CHOICE:
        // Every roster follows the shared choice here, including one that shows no portrait for
        // that agent.
        if (o) Select(o, g_shared.choice);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
