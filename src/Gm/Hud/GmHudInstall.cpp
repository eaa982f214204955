// The display's part in the game view and its overlays: the weapon bar the view makes as its
// child, and the member control a party marker shows over a player who leads a group alone
// (the agent name label, laid out as the party roster shows a member).
#include "Gm/At/At.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"

void GmHudInstall() {
    GmViewSetChildProc(113, GmWeaponBarProc);
    AtSetPartyMemberProc(GmAgentNameLabelProc);
}
