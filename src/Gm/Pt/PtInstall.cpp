// The party windows' registration with the game view.
#include "Engine/Controls/Ctl.h"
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

// The generic controls stand in where the shell gives none of its own; decorations fall back
// to the framework's default procedure, which draws nothing of its own.
constexpr GmShellCalls kGeneric = [] {
    GmShellCalls c{};
    c.border = FrDefProc;
    c.button = CtlBtnProc;
    c.dialog = FrDefProc;
    c.dropList = CtlDropListProc;
    c.dropMenu = FrDefProc;
    c.edit = CtlEditProc;
    c.groupHeader = FrDefProc;
    c.messageBox = DlgMsgProc;
    c.pages = CtlPageProc;
    c.separator = FrDefProc;
    c.tip = FrDefProc;
    c.toggle = CtlBtnProc;
    c.view = CtlViewProc;
    return c;
}();

}  // namespace

FrProc PtProc(FrProc GmShellCalls::*control) { return GmShellOr(GmShell().*control, kGeneric.*control); }

void PtInstall() {
    GmPartySetWindowProc(PtFrame);
    GmViewSetChildProc(CHILD_OBSERVED_PARTIES, PtObservedPartiesHud);
    GmViewSetChildProc(CHILD_REDIRECT, PtRedirect);
    GmWindowSetProc(ROW_PARTY_BATTLE, PartyBattle);
    GmWindowSetProc(ROW_PARTY_MINIONS, PartyMinions);
    GmWindowSetProc(ROW_PARTY_SEARCH, PartySearch);
}
