// The game view's party windows: the party window (child 89, "Party") and, while observing a
// match, further windows of other parties side by side (all child 134); opening, closing,
// hiding and placing them, and the remembered choice whether they are shown (flag preference
// 36), which carries over to the next map.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

enum : u32 {
    GM_CHILD_PARTY = 89,
    GM_CHILD_OBSERVED_PARTY = 134,
};

void GmPartyWindowOpen(HFrame view, u32 open);
// The party-window command.
void GmPartyWindowToggle(HFrame view);
// A party window closed or was hidden by its user (its code 6).
void GmObservedPartyNotify(HFrame view, u32 childId);
// The user asked for another party's window next to a source window (its code 7): the
// record begins with the rectangle {x0, y0, x1, y1} in the view's coordinates whose top
// middle the new window's lower edge meets. The new window, or 0.
HFrame GmObservedPartyOpen(HFrame view, HFrame source, const void* record);
// The observed-party windows open now (a new view starts with none).
u32 GmObservedPartyCount();
void GmObservedPartyReset();
// Every observed-party window shown or hidden to match the party window.
void GmObservedPartiesFollow(HFrame view);
// The party client's notices that touch the party windows: the own or observed party
// changed (the window closed and opened again), the party's queue entry (the window hidden in
// outposts of maps flagged 0x80000 while registered). 1 when handled.
void GmPartyRegister(HFrame view);
u32 GmPartyNotice(HFrame view, u32 code, const void* in);
// Notifications of the party windows (message 46 from children 89 and 134): 1 when handled.
u32 GmPartyNotify(HFrame view, const FrNotifyRecord* note);

// The party windows' procedure, registered by their family at start-up (null: the stand-in
// below).
void GmPartySetWindowProc(FrProc proc);

// The stand-in party window procedure: request 72 the party an observed-party window shows (the
// opener's record, its leading rectangle kept), 73 (1 or 0) whether the mission selection
// window is open, 71 {two words} relayed from it. It shows no content yet.
struct PtFrameState {
    float rect[4];
    u32 missionSelect;
    u32 relayed[2];
};
u32 PtFrameProc(const FrMsgRecord* record, void* in, void* out);
// The state a party window was told (null for a frame that is none).
const PtFrameState* PtFrameGetState(HFrame frame);
