// Targeting and interaction in the game view: clicks on the world select and interact, the
// other buttons, the wheel and motion go to the camera and the walking code, the targeting
// requests and the party's targeting commands, the name highlights and the party markers over
// other players in towns.
#include "Gm/GmTarget.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "ChCli/CharMsg.h"
#include "Gm/Gm.h"
#include "Gm/GmCoreAction.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

const char kViewSrc[] = "GmView";

// The child ids address frames under the view, and the notices are posted or registered through
// the Fr calls. The last group holds preference ids, which are handed to PrGetFlag and compared
// with the first word of a preference notice.
enum : u32 {
    kChildParty = 89,
    kChildHint = 95,
    kChildTrade = 112,
    kChildTradeWindow = 71,
    kChildChat = 12,
    kChildWorldMap = 133,
    kMarkerBase = 0x4000000,
    kAgentLimit = 0x1000000,  // agent ids from here on would reach the next base

    kNoticeAvatarCreated = 0x10000007,
    kNoticeTargetChanged = 0x10000020,
    kNoticeGroupChanged = 0x10000048,
    kNoticeTargetAgent = 0x100000B0,
    kNoticeTargetPlayer = 0x100000B1,
    kNoticeTimedHint = 0x100000DE,
    kNoticeHoldHover = 0x10000184,
    kNoticePreference = 0x1000013E,  // {flag id, new value}

    kPickObserving = 0x40026DB,
    kPickPlaying = 0x60026DB,
    kNoClickWalkMap = 467,

    kFlagPrefNoInteract = 21,
    kFlagPrefClickWalk = 23,
    kFlagPrefPlates = 59,
    kFlagPrefAutoScored = 57,
    kFlagPrefAutoNearest = 58,
};

struct State {
    u32 flags = 0;  // the targeting's own bits
    // Grows by 1 for each counted interaction and shrinks by the elapsed seconds, so only quick
    // repetition reaches 5. At two a second the value after each is 1, 1.5, 2 and so on, and the
    // ninth reaches 5.
    float interactions = 0;
    // The mask the last refresh chose. 0 is none of the masks the refresh can choose, so the first
    // refresh after a reset is not skipped as unchanged.
    u32 plateMask = 0;
};
State g_state;
// Kept outside State, so GmViewResetState does not drop the registered procedure.
FrProc g_markerProc;

// Every state bit of the view: the targeting's and the game actions'.
u32 Flags() { return g_state.flags | GmViewGetFlags(); }

bool Observing() { return MsCliIsObserving(); }

// The kind is tested first, so an agent that is not a character never counts as dead.
bool IsDeadChar(u32 agent) {
    return AvGetKind(agent) == AV_KIND_CHARACTER && (AvGetStatusFlags(agent) & AV_CHAR_STATUS_DEAD);
}

// The own character is there and alive.
bool OwnAlive(u32* own) {
    *own = ChCliGetPlayerAgentId();
    return *own && AvIsAgentValid(*own) && !IsDeadChar(*own);
}

bool Cinematic() { return (Flags() & GM_VIEW_CINEMATIC) != 0; }

// The map's frame may exist without counting as open; only user data 2 does. A null view counts as
// closed.
bool WorldMapOpen(HFrame view) {
    HFrame map = view ? FrGetChild(view, kChildWorldMap) : 0;
    return map && FrGetUserData(map) == 2;
}

// Packs the two words that GmViewTargetMessage reads back as w[0] and w[1]. The value is an agent
// id for kNoticeTargetAgent and a player number for kNoticeTargetPlayer, so the code and the value
// must match.
void PostTarget(u32 code, u32 flags, u32 value) {
    u32 record[2] = {flags, value};
    FrPostNotice(code, record, nullptr);
}

// Runs when GmInteract has no core action to start. A forced request ends here without effect; any
// other sends an agent action only while command 148 is held, 0 for a dead character and 10 for
// everything else.
void Fallback(u32 agent, u32 forced) {
    if (forced || !GmIsCommand148Held()) return;
    ChCliSendAgentAction(IsDeadChar(agent) ? 0 : 10, agent);
}

// The child id of a dynamic child over an agent; 0 when the agent id would leave its range.
u32 DynamicChild(u32 base, u32 agent) {
    if (agent >= kAgentLimit) {
        LogPrintf(2, "GmView: agent id %u beyond the overlay range dropped", agent);
        return 0;
    }
    // Agent 0x123 gets marker child 0x4000123; agent 0x1000000 would get 0x5000000, which is why
    // the limit is tested first.
    return base + agent;
}

void ClickWorld(HFrame view, const FrMouseMsg* m) {
    if (!isfinite(m->x) || !isfinite(m->y)) return;
    GmWindowCloseInteraction(view);
    FrSetFocus(0);
    const float point[2] = {m->x, m->y};
    u32 agent = AvPickAgent(Observing() ? kPickObserving : kPickPlaying, point);
    if (agent && AvIsAgentValid(agent)) {
        // Modifier bit 1 turns the request from 2 into 3. GmInteract treats 2 as forced and 3 as
        // not forced, so the modifier also decides whether the fallback may act.
        PostTarget(kNoticeTargetAgent, m->modifiers & 1 ? 3 : 2, agent);
        return;
    }
    // Reached only when no valid agent was under the point, so what follows concerns the ground
    // alone.
    if (Observing() || (Flags() & (GM_VIEW_SUSPENDED | GM_VIEW_NO_CLICK_WALK)) ||
        MsCliGetMapId() == kNoClickWalkMap)
        return;
    GmCamNoteClickTarget();
    GmWalkClickToMove(m->x, m->y);
}

void MouseDown(HFrame view, const FrMouseMsg* m) {
    if (WorldMapOpen(view) || Cinematic()) return;
    const bool playing = !Observing();
    if (m->button == 0) {
        // The held mask equals 1 when button 0 is the only one down, which makes this a click on
        // the world. With another button already down, the same press starts steering instead.
        if (m->held == 1) {
            ClickWorld(view, m);
        } else if (playing) {
            GmWindowCloseInteraction(view);
            GmWalkSteerStart();
        }
    } else if ((m->button == 1 && !(m->held & 4)) || (m->button == 2 && !(m->held & 2))) {
        // Buttons 1 and 2 share camera request 5. The held bits 4 and 2 stand for the other button
        // of the pair, so a second press while the first is down neither repeats the request nor
        // moves the capture.
        GmCamSetRequest(5, 1);
        FrCaptureMouse(m->button);
    }
    if (playing) GmWalkButtonsChanged(m->held, 1);
}

// Unlike the press, the release is not blocked by the world map or a cinematic, so steering or a
// camera request begun earlier still ends.
void MouseUp(const FrMouseMsg* m) {
    const bool playing = !Observing();
    if (m->button == 0) {
        if (playing) GmWalkSteerEnd();
    } else if (m->button == 1 || m->button == 2) {
        GmCamSetRequest(5, 0);
    }
    if (playing) GmWalkButtonsChanged(m->held, 0);
}

// Infinity marks that no point is known yet; GmViewGetMousePoint tests for it.
Vec2 g_mousePoint = {INFINITY, INFINITY};

void MouseMoved(const FrMouseMsg* m) {
    // A message that repeats the same point does not raise the moved bit, though the bits below
    // and the walking code are still updated.
    if (m->x != g_mousePoint.x || m->y != g_mousePoint.y) {
        g_mousePoint = Vec2{m->x, m->y};
        g_state.flags |= GM_VIEW_MOUSE_MOVED;
    }
    // The over-world bit is rebuilt from each message, and the agents-only bit is dropped by each
    // one.
    g_state.flags = (g_state.flags & ~(GM_VIEW_OVER_WORLD | GM_VIEW_PICK_AGENTS)) | (m->over ? (u32)GM_VIEW_OVER_WORLD : 0u);
    if (!Observing()) GmWalkMouseMoved(m->x, m->y);
}

void TargetChanged(HFrame view, const u32* w) {
    const u32 target = w[0];
    // The trade button's existence gates both its own refresh and the message to the trade window.
    if (FrGetChild(view, kChildTrade)) {
        GmViewRefreshTradeButton(view, target);
        if (HFrame window = FrGetChild(view, kChildTradeWindow)) FrSendMsg(window, 71, nullptr, nullptr);
    }
    // A nonzero second word moves the highlight to the new target and drops the moved bit, so an
    // earlier mouse point no longer counts as pending.
    if (w[1]) {
        g_state.flags &= ~GM_VIEW_MOUSE_MOVED;
        AvSelectSetHighlight(target);
    }
    if (w[5]) GmCamSetFocusAgent(0);
}

}  // namespace

void GmViewRefreshTradeButton(HFrame view, u32 target) {
    if (!FrGetChild(view, kChildTrade)) return;
    // An invalid target yields player 0, which hides the button.
    const u32 player = AvIsAgentValid(target) ? AvGetPlayerNumber(target) : 0;
    const u32 shown = player && player != ChCliGetOwnPlayerNumber() && AvGetAllegiance(target) != 3;
    GmViewSetChildHide(view, kChildTrade, 0, !shown);
}

u32 GmViewGetMousePoint(float* x, float* y) {
    // The outputs are left untouched when no point is known, so callers must test the result
    // before using them.
    if (!isfinite(g_mousePoint.x) || !isfinite(g_mousePoint.y)) return 0;
    *x = g_mousePoint.x;
    *y = g_mousePoint.y;
    return 1;
}

// ---- the view's state ----

u32 GmViewGetTargetFlags() { return g_state.flags; }
// Clearing comes before setting, so a bit in both masks ends up set: clear 0x101 with set 0x1
// leaves 0x1 on and 0x100 off.
void GmViewSetTargetFlags(u32 set, u32 clear) { g_state.flags = (g_state.flags & ~clear) | set; }

// The whole state is replaced first, since the preference bits added afterwards would otherwise be
// lost. Both bits are refusals, so each is set when its preference is off.
void GmViewResetState() {
    g_state = State{};
    g_mousePoint = Vec2{INFINITY, INFINITY};
    if (!PrGetFlag(kFlagPrefClickWalk)) g_state.flags |= GM_VIEW_NO_CLICK_WALK;
    if (!PrGetFlag(kFlagPrefNoInteract)) g_state.flags |= GM_VIEW_NO_INTERACT;
    AvSelectSetAutoScored(PrGetFlag(kFlagPrefAutoScored));
    AvSelectSetAutoNearest(PrGetFlag(kFlagPrefAutoNearest));
}

void GmViewDecayInteractions(float seconds) {
    g_state.interactions -= seconds;
    if (g_state.interactions < 0) g_state.interactions = 0;
}

// ---- interaction ----

void GmInteract(u32 agent, u32 call, u32 flags) {
    if (flags & 4) EdAssertFail("!(flags & 4)", kViewSrc, ED_LINE(2020));
    if ((flags & 1) && !(flags & 2)) EdAssertFail("!(flags & 1) || (flags & 2)", kViewSrc, ED_LINE(2025));
    // Of the permitted flags, 2 gives forced 1, while 0 and 3 give 0.
    const u32 forced = (flags & 2) && !(flags & 1) ? 1 : 0;
    if (!AvIsAgentValid(agent) || Observing()) return;
    u32 own = 0;
    // These cases skip the core action altogether. The refusal preference stops only forced
    // requests, so a queued one (flags 3) still passes it.
    bool fallback = (Flags() & GM_VIEW_SUSPENDED) || (forced && (Flags() & GM_VIEW_NO_INTERACT)) ||
                    !OwnAlive(&own) || agent == own;
    // A forced request on a character with one of these allegiances gets no default action, and
    // since Fallback ignores forced requests, it ends as a selection only.
    if (!fallback && forced && AvGetKind(agent) == AV_KIND_CHARACTER) {
        u32 a = AvGetAllegiance(agent);
        fallback = a == 1 || a == 2 || a == 4 || a == 5;
    }
    u32 action = GM_CORE_ACTION_NONE;
    if (!fallback) {
        action = GmCoreActionDefault(agent);
        // A call replaces default actions 0, 2, 3 and 5 with 1; other defaults stay as they are.
        // Such an interaction no longer has action 0 and so is not counted below.
        if (call && (action == 0 || action == 2 || action == 3 || action == 5)) action = 1;
        fallback = action == GM_CORE_ACTION_NONE;
    }
    if (fallback) {
        Fallback(agent, forced);
        return;
    }
    u32 type = MsCliGetMapType();
    if (action == 0 && !(MsCliGetMapFlags() & 0x40000) && (type == 7 || type == 11)) {
        g_state.interactions += 1;
        if (g_state.interactions >= 5) {
            // The count restarts even when the hint is suppressed by hide bit 8, so the next
            // attempt needs a full new run.
            g_state.interactions = 0;
            if (!(GmViewGetChildHide(kChildHint) & 8)) {
                // The hint record as the character client posts it: {flags, coded text,
                // picture, milliseconds, kind}.
                struct {
                    u32 flags;
                    const wchar* text;
                    u32 picture, ms, kind;
                } hint{0x10000000, TextFromId(2243), 0, 15000, 18};
                FrPostNotice(kNoticeTimedHint, &hint, nullptr);
            }
        }
    }
    // Both forced and queued commands carry flag 2, so both reach the camera.
    if (flags & 2) GmCamNoteClickTarget();
    GmCoreActionDo(action, agent, forced);
}

void GmSelectAndNotify(u32 agent, u32 player) {
    if (!player && AvIsAgentValid(agent)) player = AvGetPlayerNumber(agent);
    if (AvIsAgentValid(agent)) AvSelectSetTarget(agent);
    // Suspension withholds only the messages to the group; the selection above has already been
    // made.
    if (Flags() & GM_VIEW_SUSPENDED) return;
    // The player test goes first, so the agent message is sent only for agents whose player is not
    // in the own group, such as those without a player number.
    if (GmIsPlayerInOwnGroup(player)) CharMsgSend4A(player);
    else if (GmIsAgentInOwnGroup(agent)) ChCliSend48(agent);
}

// ---- party targeting ----

void GmTargetPartySlot(u32 slot) {
    const PyCliMemberEntry* e = PyCliPartyGetMember(PyCliGetParty(), slot);
    // A slot without a member is ignored. In the posts below, flag 4 keeps the request to a
    // selection, so no interaction follows.
    if (!e) return;
    if (e->kind == PYCLI_MEMBER_AGENT) PostTarget(kNoticeTargetAgent, 4, e->key);
    else if (e->kind == PYCLI_MEMBER_PLAYER) PostTarget(kNoticeTargetPlayer, 4, e->key);
}

// The party's called target: the agent the player who called last (the newest of the players
// the character client reported with an agent) names.
void GmTargetCalled() {
    const PyCliPlayerEntry* newest = PyCliGetPresentPlayer(0);
    if (newest && newest->agentId) PostTarget(kNoticeTargetAgent, 4, newest->agentId);
}

// The own party's members in turn, as its member list lists them: each player followed by its
// heroes, then the henchmen and the minions. A hero whose owner is not one of the party's
// players (its owner left before the hero's removal came, or the hero came before its owner's
// join) is listed under no player and so is passed over until its owner is back.
void GmTargetPartyCycle(u32 forward) {
    const u32 party = PyCliGetParty();
    std::vector<PyCliMemberEntry> members;
    while (const PyCliMemberEntry* e = PyCliPartyGetMember(party, (u32)members.size())) members.push_back(*e);
    // The roster's own counts are compared with the listed entries to find heroes passed over. The
    // difference is only logged; the cycle uses the listed members.
    const u32 held = PyCliPartyGetPlayerCount(party) + PyCliPartyGetHenchmanCount(party) +
                     PyCliPartyGetHeroCount(party) + PyCliPartyGetMinionCount(party);
    if (held > members.size())
        LogPrintf(2, "GmView: the party cycle passes over %u hero entries whose owner is not one of its players",
                  held - (u32)members.size());
    const u32 count = (u32)members.size();
    if (!count) return;
    // A player's key is a player number and must be resolved to an agent; other entries already
    // hold an agent id.
    auto agentOf = [](const PyCliMemberEntry& e) {
        return e.kind == PYCLI_MEMBER_PLAYER ? ChCliPlayerGetAgentId(e.key) : e.key;
    };
    u32 own = 0;
    const u32 from = OwnAlive(&own) ? AvSelectGetEffectiveTarget() : AvGetPlayerAgent();
    // A start equal to count means the current target is not a member. Stepping forward from there
    // lands on entry 0, stepping backward on the last entry.
    u32 start = count;
    for (u32 i = 0; i < count && from; i++)
        if (agentOf(members[i]) == from) {
            start = i;
            break;
        }
    u32 at = start;
    // Takes at most count steps, passing over members without a valid agent. With three members
    // and start 2, forward tries 0, 1, then 2 again, so a lone valid member is selected anew.
    for (u32 step = 0; step < count; step++) {
        if (forward) at = at + 1 >= count ? 0 : at + 1;
        else at = at == 0 || at > count ? count - 1 : at - 1;
        const PyCliMemberEntry& e = members[at];
        if (!AvIsAgentValid(agentOf(e))) continue;
        PostTarget(e.kind == PYCLI_MEMBER_PLAYER ? kNoticeTargetPlayer : kNoticeTargetAgent, 4, e.key);
        return;
    }
}

void GmWhisperTarget(HFrame view) {
    u32 target = AvSelectGetEffectiveTarget();
    // Only player characters have an account name to whisper to; other targets end here quietly.
    if (!target || AvGetKind(target) != AV_KIND_CHARACTER || !AvIsCharPlayer(target)) return;
    const wchar* name = ChCliPlayerFindAccountName(AvGetPlayerNumber(target));
    if (!name) return;
    if (HFrame chat = FrGetChild(view, kChildChat)) FrSendMsg(chat, 75, (void*)name, nullptr);
}

// ---- name plates ----

void GmViewRefreshNameplateMask() {
    u32 mask = 0x404;
    if (PrGetFlag(kFlagPrefPlates) && MsCliGetInstanceType() == 1 && (MsCliGetMapFlags() & 0x40000))
        mask = Observing() ? 0x800249F : 0xA00249F;
    // An unchanged mask is not sent again, so this can be called on every change of preference.
    if (mask == g_state.plateMask) return;
    g_state.plateMask = mask;
    if (AvApiIsRunning()) AvManagerSetProximityFilter(mask);
}

// ---- party markers in towns ----

void GmViewRefreshTownMarker(HFrame view, u32 player) {
    if (MsCliGetInstanceType() != 0) return;
    u32 type = MsCliGetMapType();
    // The map's world is word 1 of its row.
    if (MsCliGetMapCampaign() == 1 || type == 13 || type == 19 || (MsCliGetMapFlags() & (0x10 | 0x80000))) return;
    u32 agent = ChCliPlayerGetAgentId(player);
    if (!agent) return;
    u32 child = DynamicChild(kMarkerBase, agent);
    if (!child) return;
    // The old marker goes before the tests below, so a player who stopped leading a group loses
    // it, and a changed group size gets a fresh marker under the same child id.
    if (HFrame old = FrGetChild(view, child)) FrDestroy(old);
    // A group link to the player itself marks the group's leader, so followers get no marker.
    if (ChCliPlayerGetGroupLink(player) != player || !AvIsAgentValid(agent) || player == ChCliGetOwnPlayerNumber())
        return;
    const u32* members = nullptr;
    u32 size = ChCliPlayerGetGroupMembers(player, &members);
    // An empty member list counts as a group of one, which also selects the white colour below.
    if (!size) size = 1;
    if (!g_markerProc) {
        GmLogNoProcedure("the party markers");
        return;
    }
    AtPartyDesc info{player, size, size == 1 ? 0xFFFFFFFFu : 0xFFFFFF00u};
    HFrame marker = FrCreate(view, 256, child, g_markerProc, (uintptr_t)&info, nullptr);
    if (marker) FrSetZOrder(marker, -7);
}

void GmViewSetMarkerProc(FrProc proc) { g_markerProc = proc; }

void GmViewCreateTownMarkers(HFrame view) {
    Array<u32> agents;
    agents.Construct();
    AvCollectAgents(Observing() ? 256 : 0x2000100, &agents);
    for (u32 i = 0; i < agents.count; i++)
        if (u32 player = AvGetPlayerNumber(agents.data[i])) GmViewRefreshTownMarker(view, player);
}

// ---- the view's messages ----

void GmViewTargetRegister(HFrame view) {
    // kNoticeTimedHint is absent because this code only posts it and has no case for it.
    for (u32 code : {kNoticeAvatarCreated, kNoticeTargetChanged, kNoticeGroupChanged, kNoticeTargetAgent,
                     kNoticeTargetPlayer, kNoticeHoldHover, kNoticePreference})
        FrRegisterNotice(view, code);
}

u32 GmViewTargetMessage(HFrame view, u32 message, void* in) {
    // Every record these messages read; the group change carries its player as the word itself.
    if (!in && message != kNoticeGroupChanged && message != kNoticeHoldHover) return 0;
    switch (message) {
    case 16: {
        const float* w = (const float*)in;  // {.., move x, move y, rotate x, rotate y}
        GmCamSetRotateRate(w[3], w[4]);
        GmWalkSetAnalog(w[1], w[2]);
        return 1;
    }
    case FR_MSG_MOUSE_DOWN: MouseDown(view, (const FrMouseMsg*)in); return 1;
    case FR_MSG_MOUSE_UP: MouseUp((const FrMouseMsg*)in); return 1;
    case FR_MSG_MOUSE_MOVE: MouseMoved((const FrMouseMsg*)in); return 1;
    case 43: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        GmCamMouseMove(m->held, m->x, m->y);
        return 1;
    }
    case FR_MSG_WHEEL: {
        // The wheel message is still reported as handled here, so it is swallowed instead of
        // passed on.
        if (WorldMapOpen(view) || Cinematic()) return 1;
        // The button field carries the wheel's signed travel, so it is cast before dividing: -240
        // gives -2, and anything short of 120 either way gives 0.
        GmCamWheel((i32)((const FrMouseMsg*)in)->button / 120);
        return 1;
    }
    case kNoticeTargetAgent:
    case kNoticeTargetPlayer: {
        const u32* w = (const u32*)in;
        u32 flags = w[0];
        u32 agent = message == kNoticeTargetPlayer ? ChCliPlayerGetAgentId(w[1]) : w[1];
        // Selection comes before interaction and happens for every request, including select-only
        // ones.
        GmSelectAndNotify(agent, message == kNoticeTargetPlayer ? w[1] : 0);
        if (flags & 2) GmCamNoteCommandTarget();
        if (!(flags & 4)) GmInteract(agent, 0, flags);
        return 1;
    }
    case kNoticeTargetChanged: TargetChanged(view, (const u32*)in); return 1;
    case kNoticeHoldHover: {
        // A null record or agent 0 releases the hold. The highlight itself is not changed by the
        // release.
        u32 agent = in ? *(const u32*)in : 0;
        if (agent) {
            g_state.flags |= GM_VIEW_HOVER_HELD;
            AvSelectSetHighlight(agent);
        } else {
            g_state.flags &= ~GM_VIEW_HOVER_HELD;
        }
        return 1;
    }
    case kNoticeGroupChanged: GmViewRefreshTownMarker(view, (u32)(uintptr_t)in); return 1;
    case kNoticeAvatarCreated: {
        u32 agent = in ? *(const u32*)in : 0;
        if (u32 player = agent && AvIsAgentValid(agent) ? AvGetPlayerNumber(agent) : 0)
            GmViewRefreshTownMarker(view, player);
        return 1;
    }
    case kNoticePreference: {
        // The click and interaction preferences, the name plates' and the automatic choice of
        // the secondary target's, as they are now.
        const u32 id = *(const u32*)in;
        // Only the two refusal preferences map to a state bit; 0 sends the others to the branches
        // below.
        const u32 bit = id == kFlagPrefClickWalk ? (u32)GM_VIEW_NO_CLICK_WALK
                        : id == kFlagPrefNoInteract ? (u32)GM_VIEW_NO_INTERACT
                                                    : 0u;
        if (bit)
            GmViewSetTargetFlags(PrGetFlag(id) ? 0u : bit, PrGetFlag(id) ? bit : 0u);
        else if (id == kFlagPrefPlates)
            GmViewRefreshNameplateMask();
        else if (id == kFlagPrefAutoScored)
            AvSelectSetAutoScored(PrGetFlag(id));
        else if (id == kFlagPrefAutoNearest)
            AvSelectSetAutoNearest(PrGetFlag(id));
        return 0;  // others may want it too
    }
    default: return 0;
    }
}
