// The roster's member entries: a player with its heroes nested under it (and, for the player
// himself in an outpost, the list that adds a hero), a hero, a henchman, and a pet or other
// agent. Each shows its member through a status bar and reports a click as a selection.
#include <new>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "PtMember";

// The commander and ready children can share id 1 because no entry has both: heroes and pets have
// a commander, players a ready menu. A hero's item has the id HERO_BASE plus its agent, so agent 1
// is child 5 and cannot meet the fixed ids 0 to 3.
enum : u32 {
    C_STATUS = 0,
    C_COMMANDER = 1,
    C_READY = 1,
    C_ASSIST = 2,
    C_HERO_ADD = 3,
    HERO_BASE = 4,
    HERO_SLOTS = 7,
    AGENT_MAX = 0xFFFE,
    CODE_SELECTION = 7,
    NOTICE_HERO_DATA = 0x10000039,
    NOTICE_HERO_IN = 0x10000038,
    NOTICE_HERO_OUT = 0x1000003B,
    NOTICE_HERO_LOCKED = 0x1000003C,
    NOTICE_HERO_UNLOCKED = 0x1000003D,
    NOTICE_PET = 0x10000049,
};

template <class T>
T* Make(const FrMsgRecord* r, T init) {
    // The memory comes from MemAlloc and the object is built in place, so it must be released
    // through Free and not with delete. The frame's parameter slot owns it from here on.
    T* o = new (MemAlloc(sizeof(T), 0, kSrc, ED_LINE(40))) T(init);
    *r->param = (uintptr_t)o;
    return o;
}
template <class T>
void Free(const FrMsgRecord* r) {
    // Undoes Make in reverse: destructor, then memory. The slot is cleared afterwards, so a
    // message that still arrives finds null, which the handlers test for.
    if (T* o = (T*)*r->param) {
        o->~T();
        MemFree(o);
    }
    *r->param = 0;
}

// The create message points to the creation parameter, which is itself a pointer, hence the two
// steps. AddHero passes the address of a local, so the result may be used only while the entry is
// being created.
const PtEntryParam* ParamOf(const void* in) { return in ? (const PtEntryParam*)*(const uintptr_t*)in : nullptr; }

// The bits to clear are taken out last and win over both other sources. PtHero uses this in an
// outpost to drop 0x40000, which PtMemberStatusStyle sets for every entry.
HFrame MakeStatus(HFrame entry, u32 extra, u32 agent, u32 clear = 0) {
    const u32 style = (PtMemberStatusStyle(entry) | extra) & ~clear;
    return FrCreate(entry, style, C_STATUS, PtAgentStatusProc, agent, nullptr);
}

// The parent gets the address of a copy that ends with this call, so it has to copy the selection
// if it wants to keep it.
void Report(HFrame entry, PartySelection s) { FrNotifyParent(entry, CODE_SELECTION, &s, nullptr); }

// The status bar is switched along with the entry, because it is the child that reports the
// clicks.
void Enable(HFrame entry, u32 on) {
    FrSetMouseFlags(entry, on ? 17 : 0, on ? 0 : 0xFFFFFFFF);
    if (HFrame s = FrGetChild(entry, C_STATUS)) FrEnable(s, on);
}

void MarkSelected(HFrame entry, u32 selected) {
    if (HFrame s = FrGetChild(entry, C_STATUS)) FrSendMsg(s, 73, (void*)(uintptr_t)selected, nullptr);
}

// The status bar's click (code 6 with 1) selects the entry.
bool StatusClicked(const FrNotifyRecord* n) { return n && n->childId == C_STATUS && n->code == 6 && n->in; }

// Stacks the children from h downwards and returns the height they use. With h 60 and heights 20,
// 0 and 15, the first spans 40 to 60, the second is skipped, the third spans 25 to 40, and the
// result is 35. When only measuring, h does not affect the result.
float StackHeight(HFrame f, float w, const HFrame* children, u32 count, bool place, float h) {
    float y = h, used = 0;
    for (u32 i = 0; i < count; i++) {
        const float ch = PtMeasure(children[i], w, 0).h;
        // PtMeasure gives 0 for missing or hidden children, so they leave no gap.
        if (ch <= 0) continue;
        if (place) PtPlace(children[i], 0, y - ch, w, y);
        y -= ch, used += ch;
    }
    (void)f;
    return used;
}

// ---- hero ----

struct Hero {
    HFrame frame;
    // The hero field holds the agent id, and value holds the entry's valueA, which is what the
    // commander notices of PtHero carry.
    u32 party, hero, value, owner;
    // The place in the player's heroes array, -1 until the player sends it with request 72.
    i32 slot;
};

// Labels count from 1, so slot 0 shows 1. Only the own heroes have a button; for others this does
// nothing.
void HeroLabel(Hero* o) {
    if (HFrame b = FrGetChild(o->frame, C_COMMANDER)) CtlBtnSetText(b, TextFormat(4, 1u, (u32)(o->slot + 1), 0u));
}

// Serves both passes: with a measured pointer it only computes the size, without one it places the
// children. Lacking a button the status bar is indented by 20 + 2, so in a width of 200 it spans
// 22 to 200; beside a button 18 wide it starts at 20.
void HeroArrange(Hero* o, float w, float h, FrSize* measured) {
    float x = 20;
    HFrame b = FrGetChild(o->frame, C_COMMANDER);
    float bh = 0;
    if (b) {
        const FrSize bs = PtMeasure(b, 0, 0);
        if (!measured) PtPlace(b, 0, h - bs.h, bs.w, h);
        x = bs.w, bh = bs.h;
    }
    x += 2;
    HFrame s = FrGetChild(o->frame, C_STATUS);
    const FrSize ss = PtMeasure(s, w - x, 0);
    // The button may be taller than the status bar, so the entry takes the larger of the two
    // heights.
    if (measured) *measured = FrSize{w, ss.h > bh ? ss.h : bh};
    else PtPlace(s, x, 0, w, h);
}

// ---- player ----

struct Player {
    HFrame frame;
    u32 party, player;
    // Agent ids packed from the front, with 0 for a free slot. The index is the hero's number less
    // one, so RemoveHero has to close gaps.
    u32 heroes[HERO_SLOTS];
    // The agent id of the hero selected under this player, 0 for none; RemoveHero needs it to
    // withdraw the selection.
    u32 selectedHero;
    u32 assist;  // the target the player called, 0 none
};

// Agent 0 marks an empty slot and must not be looked up as child HERO_BASE.
HFrame HeroItem(const Player* o, u32 agent) { return agent ? FrGetChild(o->frame, HERO_BASE + agent) : 0; }

bool IsSelf(const Player* o) {
    const u32 agent = ChCliPlayerGetAgentId(o->player);
    // The agents are compared only when the player has one; otherwise two missing agents, both 0,
    // would count as the same player.
    return o->player == ChCliGetOwnPlayerNumber() || (agent && agent == ChCliGetPlayerAgentId());
}

// Serves both the first filling and the added notice. All checks come before the item is created,
// so a refused hero leaves nothing behind, and one already shown is skipped.
void AddHero(Player* o, const PyCliHeroEntry* e) {
    if (!e || e->owner != o->player) return;
    // Agent 0 would look like a free slot, and the upper bound limits the child ids formed from
    // the agent.
    if (!e->agentId || e->agentId > AGENT_MAX) {
        LogPrintf(2, "PtPlayer: hero agent %u dropped", e->agentId);
        return;
    }
    if (HeroItem(o, e->agentId)) return;
    u32 slot = 0;
    while (slot < HERO_SLOTS && o->heroes[slot]) slot++;
    if (slot == HERO_SLOTS) {
        LogPrintf(2, "PtPlayer: player %u has no free hero slot for hero %u", o->player, e->agentId);
        return;
    }
    PtEntryParam p{o->party, e};
    // The player's lower 15 style bits pass to the hero, so PtMemberStatusStyle finds the same
    // settings on the nested entry.
    HFrame item = FrCreate(o->frame, FrTestStyle(o->frame, 0x7FFF) | 0x300, HERO_BASE + e->agentId, PtHero,
                           (uintptr_t)&p, nullptr);
    if (!item) return;
    // The slot is taken only once the item exists, so the array never names a hero that failed to
    // be created.
    o->heroes[slot] = e->agentId;
    // The new entry does not know its slot until it is told, and its commander label depends on
    // it.
    FrSendMsg(item, 72, (void*)(uintptr_t)slot, nullptr);
    FrInvalidateLayout(o->frame);
}

// The notice reaches every player entry, and the owner test lets only one act on it.
void RemoveHero(Player* o, u32 agent, u32 owner) {
    if (owner != o->player) return;
    HFrame item = HeroItem(o, agent);
    if (!item) return;
    if (o->selectedHero == agent) {
        o->selectedHero = 0;
        // The lost selection is reported with selected 0 while the item still exists, so whoever
        // keeps the selection does not hold on to a hero that is gone.
        Report(o->frame, PartySelection{PT_SELECT_HERO, 0, PtMakeKey(o->player, agent)});
    }
    FrDestroy(item);
    u32 slot = 0;
    // Closes the gap and renumbers what moved. Removing 12 from {11, 12, 13} leaves 11 in slot 0
    // and moves 13 to slot 1, where its label becomes 2. The write position never passes the read
    // position, so no id is lost.
    for (u32 i = 0; i < HERO_SLOTS; i++) {
        if (!o->heroes[i] || o->heroes[i] == agent) continue;
        o->heroes[slot] = o->heroes[i];
        if (slot != i)
            if (HFrame moved = HeroItem(o, o->heroes[slot])) FrSendMsg(moved, 72, (void*)(uintptr_t)slot, nullptr);
        slot++;
    }
    while (slot < HERO_SLOTS) o->heroes[slot++] = 0;
    FrInvalidateLayout(o->frame);
}

// Fetching the first record is enough to know that there is one.
bool HasHeroes() {
    u32 cursor = 0;
    return ChCliHeroEnumData(&cursor) != nullptr;
}

// Creates or removes the list as the conditions change and does nothing when it already fits, so
// it can be called on each hero data notice. Whether an existing list is shown is decided
// separately by HeroAddVisibility.
void HeroAddExists(Player* o) {
    const bool wanted = IsSelf(o) && MsCliGetInstanceType() == 0 && !(MsCliGetMapFlags() & 0x4000000) && HasHeroes();
    HFrame add = FrGetChild(o->frame, C_HERO_ADD);
    if (wanted && !add) {
        FrCreate(o->frame, 0, C_HERO_ADD, PtHeroAdd, 0, nullptr);
        FrInvalidateLayout(o->frame);
    } else if (!wanted && add) {
        FrDestroy(add);
        FrInvalidateLayout(o->frame);
    }
}

// Passes a selection down: one of the player marks the own status bar, one of a hero goes on to
// its item. The hero's id is a key of owner and agent, so entries of other players drop out at the
// owner test.
void PlayerSelect(Player* o, const PartySelection* s) {
    if (!s) return;
    if (s->category == PT_SELECT_PLAYER && s->id == o->player) MarkSelected(o->frame, s->selected);
    if (s->category != PT_SELECT_HERO) return;
    u32 owner = 0, hero = 0;
    PtSplitKey(s->id, &owner, &hero);
    if (owner != o->player) return;
    o->selectedHero = s->selected ? hero : 0;
    if (HFrame item = HeroItem(o, hero)) FrSendMsg(item, 70, (void*)s, nullptr);
}

// The ready menu: opened, it offers ready (kind 1) and not ready (kind 2); a choice that
// changes the player's state is sent.
void Ready(Player* o, const FrNotifyRecord* n) {
    // The entries are supplied each time the menu opens, with code 6; code 7 brings the chosen
    // kind.
    if (n->code == 6) {
        for (u32 kind : {1u, 2u}) {
            CtlDropMenuEntryRecord entry{kind, nullptr, PtReadyIcon, kind, TextFromId(kind == 1 ? 65933 : 68603)};
            FrSendMsg(n->frame, 70, &entry, nullptr);
        }
    } else if (n->code == 7) {
        const u32 kind = (u32)(uintptr_t)n->in;
        if (kind != 1 && kind != 2) EdAssertFail("kind 1 or 2", kSrc, ED_LINE(230));
        // The state is read at the moment of the choice, and picking the state the player already
        // has sends nothing.
        const bool ready = PyCliPartyIsPlayerMarked(o->party, o->player) != 0;
        if (kind == 1 && !ready) PyCliSetMarked(1);
        else if (kind == 2 && ready) PyCliSetMarked(0);
    }
}

// The target is stored even without a button. The layout is renewed only if the button appears or
// disappears, not when one target follows another.
void Assist(Player* o, u32 target) {
    o->assist = target;
    HFrame b = FrGetChild(o->frame, C_ASSIST);
    if (!b || (FrIsShown(b) != 0) == (target != 0)) return;
    FrShow(b, target ? 1 : 0);
    FrInvalidateLayout(o->frame);
}

// A player called a target (or stopped): its entry offers assisting and lights the newest.
void Called(Player* o, const PyCliPresentNotice* n) {
    HFrame b = FrGetChild(o->frame, C_ASSIST);
    // Clearing comes before setting, so a notice that names this player in both fields ends with
    // the new target.
    if (n->clearedPlayer == o->player) Assist(o, 0);
    if (n->player == o->player) {
        Assist(o, n->agentId);
        if (b) FrSendMsg(b, 83, (void*)(uintptr_t)1, nullptr);
    } else if (n->player && b) {
        // Another player called last, so this entry's button loses its light but stays usable for
        // its own target.
        FrSendMsg(b, 83, nullptr, nullptr);
    }
}

// The button sits on the side of the entry towards the screen's middle.
void AssistSide(Player* o) {
    HFrame b = FrGetChild(o->frame, C_ASSIST);
    if (!b) return;
    FrPoint at{}, centre{};
    FrSize size{}, screen{};
    FrGetGeometry(o->frame, &at, &size, nullptr, nullptr);
    // The entry's centre is mapped out of its own coordinates to compare it with half the screen's
    // width. On a screen 800 wide, a centre at 150 lies left of 400, so the button flips to the
    // right side.
    FrMapPoint(&centre, o->frame, FrPoint{size.w / 2, size.h / 2}, 0);
    FrGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    const u32 flip = centre.x < screen.w / 2 ? 1 : 0;
    u32 was = 0;
    FrSendMsg(b, 81, nullptr, &was);
    // This runs whenever the entry's rectangle changes; stopping when the side stays the same
    // avoids a new layout each time.
    if (was == flip) return;
    FrSendMsg(b, 82, (void*)(uintptr_t)flip, nullptr);
    FrInvalidateLayout(o->frame);
}

// Lists the children below the first row in stacking order: heroes by slot, then the list that
// adds one. The caller's array needs room for HERO_SLOTS + 1.
u32 PlayerChildren(const Player* o, HFrame* out) {
    u32 n = 0;
    for (u32 i = 0; i < HERO_SLOTS; i++)
        if (HFrame h = HeroItem(o, o->heroes[i])) out[n++] = h;
    if (HFrame add = FrGetChild(o->frame, C_HERO_ADD)) out[n++] = add;
    return n;
}

}  // namespace

u32 PtPlayer(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Player* o = (Player*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const PtEntryParam* p = ParamOf(in);
        const PyCliPlayerEntry* e = p ? (const PyCliPlayerEntry*)p->entry : nullptr;
        // The object has to exist first, since IsSelf, Assist and AddHero below all work on it.
        o = Make(r, Player{r->frame, p ? p->party : 0, e ? e->player : 0, {}, 0});
        if (HFrame s = MakeStatus(r->frame, 0x300, 0)) {
            FrSendMsg(s, 72, (void*)(uintptr_t)o->player, nullptr);
            // A player whose status bit 0 is clear gets the same request here as later from the
            // cleared notice, so both ways lead to the same display.
            if (e && !(e->status & 1)) FrSendMsg(s, 71, (void*)(uintptr_t)0, nullptr);
        }
        // Only the player himself can set his ready state, and only in an outpost while not
        // observing.
        if (IsSelf(o) && MsCliGetInstanceType() == 0 && !MsCliIsObserving()) {
            const uintptr_t face[2] = {(uintptr_t)PtReadyIcon, 0};
            FrCreate(r->frame, 768, C_READY, PtProc(&GmShellCalls::dropMenu), (uintptr_t)face, nullptr);
        }
        if (HFrame b = FrCreate(r->frame, 32, C_ASSIST, PtAssistButton, 0, nullptr)) {
            // Every player entry has the button, but it stays hidden until that player calls a
            // target.
            FrShow(b, 0);
            if (e && e->agentId) {
                // Catches up with a call made before this entry existed; the light is added only
                // if it is the newest one.
                Assist(o, e->agentId);
                const PyCliPlayerEntry* newest = PyCliGetPresentPlayer(0);
                if (newest && newest->player == o->player) FrSendMsg(b, 83, (void*)(uintptr_t)1, nullptr);
            }
        }
        HeroAddExists(o);
        // The party's heroes come in one list for all players; AddHero keeps those this player
        // owns.
        for (u32 i = 0; const PyCliHeroEntry* h = PyCliPartyGetHero(o->party, i); i++) AddHero(o, h);
        for (u32 code : {(u32)NOTICE_HERO_DATA, (u32)PYCLI_NOTICE_HERO_ADDED, (u32)PYCLI_NOTICE_HERO_REMOVED,
                         (u32)PYCLI_NOTICE_PLAYER_STATUS0_SET, (u32)PYCLI_NOTICE_PLAYER_STATUS0_CLEARED,
                         (u32)PYCLI_NOTICE_PRESENT_PLAYER})
            FrRegisterNotice(r->frame, code);
        break;
    }
    case FR_MSG_DESTROY: Free<Player>(r); break;
    case FR_MSG_ENABLED: Enable(r->frame, in ? 1 : 0); break;
    case 70:
        if (o) PlayerSelect(o, (const PartySelection*)in);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) return 0;
        // A click only reports the selection. The mark is set when request 70 comes back, which
        // keeps a single place in charge of what is selected.
        if (StatusClicked(n)) Report(r->frame, PartySelection{PT_SELECT_PLAYER, 1, o->player});
        else if (n->childId == C_ASSIST && n->code == 6 && o->assist && AvIsAgentValid(o->assist))
            AvSelectSetTarget(o->assist);
        else if (n->childId == C_READY) Ready(o, n);
        else if (n->childId >= HERO_BASE && n->code == CODE_SELECTION && n->in)
            FrNotifyParent(r->frame, CODE_SELECTION, n->in, nullptr);
        return 0;
    }
    case PYCLI_NOTICE_HERO_ADDED:
        if (o && PtWord(in, 0) == o->party) AddHero(o, (const PyCliHeroEntry*)((const PyCliEntryNotice*)in)->entry);
        return 0;
    case PYCLI_NOTICE_HERO_REMOVED:
        // The notice's words are the party, the hero's agent and its owner.
        if (o && PtWord(in, 0) == o->party) RemoveHero(o, PtWord(in, 1), PtWord(in, 2));
        return 0;
    case PYCLI_NOTICE_PLAYER_STATUS0_SET:
    case PYCLI_NOTICE_PLAYER_STATUS0_CLEARED: {
        const PyCliEntryNotice* n = (const PyCliEntryNotice*)in;
        const PyCliPlayerEntry* e = n ? (const PyCliPlayerEntry*)n->entry : nullptr;
        if (!o || !e || n->partyId != o->party || e->player != o->player) return 0;
        if (HFrame s = FrGetChild(r->frame, C_STATUS)) {
            // Setting the status names the player to the status bar again, as creation does;
            // clearing it sends request 71 with 0.
            if (r->message == PYCLI_NOTICE_PLAYER_STATUS0_SET) FrSendMsg(s, 72, (void*)(uintptr_t)o->player, nullptr);
            else FrSendMsg(s, 71, (void*)(uintptr_t)0, nullptr);
        }
        // A cleared player can have no target to assist, so the button is hidden too.
        if (r->message == PYCLI_NOTICE_PLAYER_STATUS0_CLEARED) Assist(o, 0);
        return 0;
    }
    case PYCLI_NOTICE_PRESENT_PLAYER:
        if (o && in) Called(o, (const PyCliPresentNotice*)in);
        return 0;
    case FR_MSG_RECT_CHANGED:
        // Leaves the switch instead of returning, so the default procedure also learns of the new
        // rectangle.
        if (o) AssistSide(o);
        break;
    case NOTICE_HERO_DATA:
        if (o) HeroAddExists(o);
        return 0;
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!o || !in) return 0;
        // The first row: the ready menu at the left, the status bar in the rest; then the heroes
        // and the list that adds one.
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        const float h = arrange ? ((const float*)in)[1] : 0;
        HFrame ready = FrGetChild(r->frame, C_READY), status = FrGetChild(r->frame, C_STATUS);
        // The ready menu is measured first because the status bar gets the width it leaves.
        const FrSize rs = PtMeasure(ready, 0, 0), ss = PtMeasure(status, w - rs.w, 0);
        const float row = rs.h > ss.h ? rs.h : ss.h;
        if (arrange) {
            // Centres the menu in the row. With h 40, a row of 20 and a menu 10 high, it spans 25
            // to 35 within the row's 20 to 40.
            if (rs.w > 0) PtPlace(ready, 0, h - (row + rs.h) / 2, rs.w, h - (row - rs.h) / 2);
            PtPlace(status, rs.w, h - row, w, h);
            // Outside the row: past its right end when flipped, else left of it.
            if (HFrame b = FrGetChild(r->frame, C_ASSIST)) {
                const FrSize bs = PtMeasure(b, 0, 0);
                u32 flipped = 0;
                FrSendMsg(b, 81, nullptr, &flipped);
                const float x = flipped ? w : -bs.w;
                PtPlace(b, x, h - (row + bs.h) / 2, x + bs.w, h - (row - bs.h) / 2);
            }
        }
        HFrame kids[HERO_SLOTS + 1];
        const u32 n = PlayerChildren(o, kids);
        // The stack starts where the first row ends. When measuring, only the returned height is
        // used.
        const float rest = StackHeight(r->frame, w, kids, n, arrange, h - row);
        if (!arrange) *((const CtlMeasureMsg*)in)->wanted = FrSize{w, row + rest};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 PtHero(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Hero* o = (Hero*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const PtEntryParam* p = ParamOf(in);
        const PyCliHeroEntry* e = p ? (const PyCliHeroEntry*)p->entry : nullptr;
        // Without an entry the value falls back to 38. The slot stays -1 until request 72, which
        // AddHero sends right after creation.
        o = Make(r, Hero{r->frame, p ? p->party : 0, e ? e->agentId : 0, e ? e->valueA : 38, e ? e->owner : 0, -1});
        MakeStatus(r->frame, 0x300, o->hero, MsCliGetInstanceType() == 0 ? 0x40000 : 0);
        // Only the owner commands a hero, so other players' heroes have neither the button nor its
        // notices.
        if (o->owner == ChCliGetOwnPlayerNumber()) {
            if (HFrame b = FrCreate(r->frame, 768, C_COMMANDER, PtAgentCommanderBtn, 0, nullptr)) {
                // The commander answers for the agent it shows, asked by the agent's value.
                u32 open = 0;
                FrPostNotice(0x10000181, (void*)(uintptr_t)o->hero, &open);
                // The button starts checked if the commander is already open, because no opening
                // notice will follow for it.
                FrSendMsg(b, 71, (void*)(uintptr_t)(open ? 1 : 0), nullptr);
            }
            FrRegisterNotice(r->frame, 0x10000180);
            FrRegisterNotice(r->frame, 0x10000182);
        }
        break;
    }
    case FR_MSG_DESTROY: Free<Hero>(r); break;
    case FR_MSG_ENABLED: Enable(r->frame, in ? 1 : 0); break;
    case 70: {
        const PartySelection* s = (const PartySelection*)in;
        // The id is compared as the whole key, so owner and agent both have to match.
        if (o && s && s->category == PT_SELECT_HERO && s->id == PtMakeKey(o->owner, o->hero))
            MarkSelected(r->frame, s->selected);
        return 0;
    }
    case 72:
        if (o) {
            o->slot = (i32)(uintptr_t)in;
            HeroLabel(o);
        }
        return 0;
    case 0x10000180:
    case 0x10000182:
        // These notices carry the agent: 0x10000182 checks the button and 0x10000180 unchecks it.
        if (o && (u32)(uintptr_t)in == o->hero)
            if (HFrame b = FrGetChild(r->frame, C_COMMANDER))
                FrSendMsg(b, 71, (void*)(uintptr_t)(r->message == 0x10000182 ? 1 : 0), nullptr);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) return 0;
        if (StatusClicked(n)) Report(r->frame, PartySelection{PT_SELECT_HERO, 1, PtMakeKey(o->owner, o->hero)});
        else if (n->childId == C_COMMANDER && (n->code == 7 || n->code == 8)) {
            // Unlike the notices received above, the ones sent name the hero by its value and not
            // by its agent. They carry the address of a local, valid only during the call.
            u32 value = o->value;
            FrPostNotice(n->code == 7 ? 0x10000197 : 0x10000196, &value, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (o && in) HeroArrange(o, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            HeroArrange(o, m->w, 0, m->wanted);
        }
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

struct Henchman {
    HFrame frame;
    u32 agent;
};

struct TeamAgent {
    HFrame frame;
    // The number is the commander's label and stays 0 for an agent that is not a pet.
    u32 party, agent, number;
};

// Decides again whether the agent is a pet, since that can change while the entry exists; only a
// pet shows the commander button.
void TeamAgentRefresh(TeamAgent* o, bool fromNotice) {
    HFrame b = FrGetChild(o->frame, C_COMMANDER);
    ChCliPet pet;
    const bool isPet = ChCliPetGetInfo(o->agent, &pet) != 0;
    if (b) FrShow(b, isPet ? 1 : 0);
    if (isPet) {
        u32 cursor = 0, position = 0;
        for (u32 a; (a = ChCliPetEnum(&cursor)) != 0;) {
            position++;
            if (a == o->agent) break;
        }
        // Pets are numbered after the active heroes: with three heroes, the second pet in the
        // enumeration becomes 3 + 2 = 5.
        o->number = ChCliHeroGetActiveCount() + position;
        if (b) CtlBtnSetText(b, TextFormat(4, 1u, o->number, 0u));
    }
    FrInvalidateLayout(o->frame);
    // The parent is told only of later changes, not during creation.
    if (fromNotice) FrNotifyParent(o->frame, 6, (void*)(uintptr_t)o->agent, nullptr);
}

// Shared by henchmen and team agents. A henchman has no child 1 and a minion's is hidden; both
// measure 0, so the status bar takes the full width.
void SideBySide(HFrame f, float w, float h, FrSize* measured) {
    HFrame b = FrGetChild(f, C_COMMANDER), s = FrGetChild(f, C_STATUS);
    const FrSize bs = PtMeasure(b, 0, 0);
    const FrSize ss = PtMeasure(s, w - bs.w, 0);
    if (measured) {
        *measured = FrSize{w, ss.h > bs.h ? ss.h : bs.h};
        return;
    }
    if (bs.w > 0) PtPlace(b, 0, h - bs.h, bs.w, h);
    PtPlace(s, bs.w, 0, w, h);
}

}  // namespace

u32 PtHenchman(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Henchman* o = (Henchman*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const PtEntryParam* p = ParamOf(in);
        const PyCliHenchmanEntry* e = p ? (const PyCliHenchmanEntry*)p->entry : nullptr;
        o = Make(r, Henchman{r->frame, e ? e->agentId : 0});
        MakeStatus(r->frame, 0x300, o->agent);
        break;
    }
    case FR_MSG_DESTROY: Free<Henchman>(r); break;
    case FR_MSG_ENABLED: Enable(r->frame, in ? 1 : 0); break;
    case 70: {
        const PartySelection* s = (const PartySelection*)in;
        // A henchman's id is the plain agent, not a key, as it has no owner.
        if (o && s && s->category == PT_SELECT_HENCHMAN && s->id == o->agent) MarkSelected(r->frame, s->selected);
        return 0;
    }
    case FR_MSG_NOTIFY:
        if (o && StatusClicked((const FrNotifyRecord*)in))
            Report(r->frame, PartySelection{PT_SELECT_HENCHMAN, 1, o->agent});
        return 0;
    case FR_MSG_ARRANGE:
        if (in) SideBySide(r->frame, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 0;
    case FR_MSG_MEASURE:
        if (in) SideBySide(r->frame, ((const CtlMeasureMsg*)in)->w, 0, ((const CtlMeasureMsg*)in)->wanted);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 PtTeamAgent(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    TeamAgent* o = (TeamAgent*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const PtEntryParam* p = ParamOf(in);
        // Here the entry pointer is the agent id itself and must not be followed as an address.
        o = Make(r, TeamAgent{r->frame, p ? p->party : 0, p ? (u32)(uintptr_t)p->entry : 0, 0});
        MakeStatus(r->frame, 0x300, o->agent);
        FrCreate(r->frame, 768, C_COMMANDER, PtAgentCommanderBtn, 0, nullptr);
        for (u32 code : {(u32)NOTICE_PET, 0x100001A3u, 0x100001AAu, 0x100001ADu}) FrRegisterNotice(r->frame, code);
        TeamAgentRefresh(o, false);
        break;
    }
    case FR_MSG_DESTROY: Free<TeamAgent>(r); break;
    case FR_MSG_ENABLED: Enable(r->frame, in ? 1 : 0); break;
    case NOTICE_PET:
        if (o && PtWord(in, 0) == o->agent) TeamAgentRefresh(o, true);
        return 0;
    case 0x100001A3:
        // Answers whoever asks for this agent's commander number; entries of other agents leave
        // the out value alone.
        if (o && PtWord(in, 0) == o->agent && out) *(u32*)out = o->number;
        return 0;
    case 0x100001AA:
    case 0x100001AD:
        if (o && PtWord(in, 0) == o->agent)
            if (HFrame b = FrGetChild(r->frame, C_COMMANDER))
                FrSendMsg(b, 71, (void*)(uintptr_t)(r->message == 0x100001AD ? 1 : 0), nullptr);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Only the commander button is handled; a click on the status bar is not reported as a
        // selection.
        if (o && n && n->childId == C_COMMANDER && (n->code == 7 || n->code == 8)) {
            u32 agent = o->agent;
            FrPostNotice(n->code == 7 ? 0x100001AC : 0x100001A9, &agent, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) SideBySide(r->frame, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 0;
    case FR_MSG_MEASURE:
        if (in) SideBySide(r->frame, ((const CtlMeasureMsg*)in)->w, 0, ((const CtlMeasureMsg*)in)->wanted);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the list that adds a hero ----

namespace {

void HeroAddFill(HFrame list) {
    // Called again on a filled list, so request 72 has to come before the new items.
    FrSendMsg(list, 72, nullptr, nullptr);
    // The first item has the value 0, which the notification handler ignores, so choosing it adds
    // nobody.
    CtlDropListAddItem(list, TextFromId(50539), 0);
    FrSendMsg(list, 81, (void*)(uintptr_t)0, nullptr);
    // One pass over all heroes per group puts the list in group order without sorting. A hero
    // whose first value lies outside 1 to 10 is not listed.
    for (u32 group = 1; group <= 10; group++) {
        u32 cursor = 0;
        while (const ChCliHeroData* h = ChCliHeroEnumData(&cursor)) {
            // A hero that already has an agent is left out.
            if (h->agent || h->values[0] != group) continue;
            // The hero's own name when it has one, else the name of its row of the hero table.
            const CodedString* profession = GmProfessionText(h->values[0], h->values[1], (i32)h->level);
            const ConstHeroRec* row = h->hero <= 37 ? ConstHeroGet(h->hero) : nullptr;
            const CodedString* name =
                h->name[0] ? TextFormat(1222, 10u, profession, 8u, h->name, 0u)
                           : TextFormat(1222, 10u, profession, 11u, TextFromId(row ? row->nameId : 100298), 0u);
            // A disabled hero stays visible in the list but cannot be chosen.
            if (ChCliHeroIsDisabledById(h->hero)) CtlDropListAddUnselectableItem(list, name, h->hero);
            else CtlDropListAddItem(list, name, h->hero);
        }
    }
}

// The list is shown only while the party has room and another hero may be active. The hero limit
// is capped at 7, matching HERO_SLOTS: with a maximum of 3 and three active heroes the list
// disappears.
void HeroAddVisibility(HFrame f) {
    const u32 active = ChCliHeroGetActiveCount(), most = ChCliGetHeroMax();
    const bool shown = PtBelowLimit(PtGetPartySize(0), PtGetMaxPartySize()) && active < (most < 7 ? most : 7);
    if (FrIsShown(f) != (shown ? 1u : 0u)) {
        FrShow(f, shown ? 1 : 0);
        // The parent has to stack its children anew, since a hidden list takes no height there.
        if (HFrame parent = FrGetParent(f)) FrInvalidateLayout(parent);
    }
}

}  // namespace

u32 PtHeroAdd(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        if (HFrame list = FrCreate(r->frame, 0x2300, 0, PtProc(&GmShellCalls::dropList), 0, nullptr)) {
            const float width = 150.0f;
            FrSendMsg(list, 80, (void*)&width, nullptr);
            HeroAddFill(list);
        }
        HeroAddVisibility(r->frame);
        for (u32 code : {(u32)NOTICE_HERO_IN, (u32)NOTICE_HERO_DATA, (u32)NOTICE_HERO_OUT, (u32)NOTICE_HERO_LOCKED,
                         (u32)NOTICE_HERO_UNLOCKED})
            FrRegisterNotice(r->frame, code);
        PtRegisterPartyNotices(r->frame);
        break;
    }
    case NOTICE_HERO_IN:
    case NOTICE_HERO_DATA:
    case NOTICE_HERO_OUT:
    case NOTICE_HERO_LOCKED:
    case NOTICE_HERO_UNLOCKED:
        if (HFrame list = FrGetChild(r->frame, 0)) HeroAddFill(list);
        // Locking changes which items can be chosen, but neither of the counts the visibility
        // depends on.
        if (r->message != NOTICE_HERO_LOCKED && r->message != NOTICE_HERO_UNLOCKED) HeroAddVisibility(r->frame);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        HFrame list = FrGetChild(r->frame, 0);
        if (n && list && n->childId == 0 && n->code == 6) {
            // The notification brings the item's position, which is turned back into the hero
            // stored as the item's value.
            const u32 hero = CtlDropListGetItemValue(list, (u32)(uintptr_t)n->in);
            if (hero) ChCliHeroSend23(hero);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        // The indent of 20 is also taken off the width offered when measuring, so the measured
        // height fits the width the list really gets.
        if (in) PtPlace(FrGetChild(r->frame, 0), 20, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            const FrSize s = PtMeasure(FrGetChild(r->frame, 0), m->w - 20, 0);
            *m->wanted = FrSize{m->w, s.h};
        }
        return 0;
    default:
        if (PtIsPartyNotice(r->message)) {
            // The limits are checked against party 0, so changes in other parties do not matter
            // here.
            if (PtWord(in, 0) == 0) HeroAddVisibility(r->frame);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
