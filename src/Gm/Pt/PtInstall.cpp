// The party windows' registration with the game view.
#include "Gm/Gm.h"
#include "Gm/GmParty.h"
#include "Gm/Pt/PtInt.h"

namespace {

enum : u32 {
    ROW_PARTY_BATTLE = 27,
    ROW_PARTY_MINIONS = 28,
    ROW_PARTY_SEARCH = 29,
    CHILD_OBSERVED_PARTIES = 88,
    CHILD_REDIRECT = 90
};

}  // namespace

void PtInstall() {
    GmPartySetWindowProc(PtFrame);
    GmViewSetChildProc(CHILD_OBSERVED_PARTIES, PtObservedPartiesHud);
    GmViewSetChildProc(CHILD_REDIRECT, PtRedirect);
    GmWindowSetProc(ROW_PARTY_BATTLE, PartyBattle);
    GmWindowSetProc(ROW_PARTY_MINIONS, PartyMinions);
    GmWindowSetProc(ROW_PARTY_SEARCH, PartySearch);
}
