// The game view's targeting and interaction: what a click on the world does, what the mouse
// buttons, the wheel and mouse motion hand to the camera and the walking code, interacting
// with an agent through its default core action, party targeting, the name highlights and
// the party markers over other players in towns.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// ---- the view's state (GmViewFlags) ----
enum : u32 {
    GM_VIEW_MOUSE_MOVED = 0x1,      // a new mouse point is pending
    GM_VIEW_HOVER_HELD = 0x2,       // the hover highlight is held by an outside request
    GM_VIEW_EXAMINE = 0x8,          // examine mode (developer)
    GM_VIEW_NO_INTERACT = 0x80,     // interaction by command refused (flag preference 21 off)
    GM_VIEW_OVER_WORLD = 0x100,     // the mouse is over the world at a known point
    GM_VIEW_PICK_AGENTS = 0x200,    // the pointer picks agents only
    GM_VIEW_NO_CLICK_WALK = 0x400,  // clicking the ground does not walk (flag preference 23 off)
    GM_VIEW_NAMES_A = 0x4000,       // name highlight of the first group
    GM_VIEW_NAMES_B = 0x8000,       // name highlight of the second group
    GM_VIEW_SUSPENDED = 0x10000,    // interaction suspended (action 208 held)
    GM_VIEW_CINEMATIC = 0x40000,
    GM_VIEW_WORLD_MAP = 0x80000,    // the world map is fully open
};
// The targeting's own state bits (0x1, 0x2, 0x8, 0x80, 0x100, 0x200, 0x400, 0x40000); the
// game actions keep the others (GmViewGetFlags).
u32 GmViewGetTargetFlags();
void GmViewSetTargetFlags(u32 set, u32 clear);
// Back to a new view's state: no bits but those of flag preferences 21 and 23, the counters
// zeroed.
void GmViewResetState();
// The interaction counter decays by the elapsed seconds of a tick.
void GmViewDecayInteractions(float seconds);

// ---- targeting and interaction ----
// Request flags: 1 queue (only with 2), 2 from a command, 4 select only (never to GmInteract).
void GmInteract(u32 agent, u32 call, u32 flags);
void GmSelectAndNotify(u32 agent, u32 player);
void GmTargetPartySlot(u32 slot);
void GmTargetPartyCycle(u32 forward);
// Targets the agent the party called last, when one is called.
void GmTargetCalled();
void GmWhisperTarget(HFrame view);
// The trade button (child 112) is shown exactly when the target is another player's
// character that is not hostile.
void GmViewRefreshTradeButton(HFrame view, u32 target);
// The mouse's last point over the view (normalised, -1 to 1); 0 while none is known.
u32 GmViewGetMousePoint(float* x, float* y);
void GmViewRefreshNameplateMask();
// The party markers over the leaders of other groups in towns: one player's, and every one.
void GmViewRefreshTownMarker(HFrame view, u32 player);
void GmViewCreateTownMarkers(HFrame view);
// The view's mouse messages (16, 34, 42, 43, 44, 45) and targeting notices (0x10000007,
// 0x10000020, 0x10000048, 0x100000B0, 0x100000B1, 0x10000184): 1 when handled.
u32 GmViewTargetMessage(HFrame view, u32 message, void* in);
// Registers the view for the targeting notices.
void GmViewTargetRegister(HFrame view);

// The party marker over another player in a town (child 0x4000000 + agent), created with
// this record by the view; its procedure is the overlays' (registered at start-up; without one
// no marker is made).
struct AtPartyDesc {
    u32 player;     // the group's leader
    u32 groupSize;  // the group's member count
    u32 colour;     // 0xAARRGGBB: white for one member, yellow for more
};
void GmViewSetMarkerProc(FrProc proc);
