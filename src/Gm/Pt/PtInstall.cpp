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

// The generic controls stand in until the shell hands its own; decorations fall back to the
// framework's default procedure, which draws nothing of its own.
constexpr PtShellCalls kGeneric = {FrDefProc,   CtlBtnProc, FrDefProc,  CtlDropListProc, FrDefProc,
                                   CtlEditProc, FrDefProc,  DlgMsgProc, CtlPageProc,     FrDefProc,
                                   FrDefProc,   CtlBtnProc, CtlViewProc};
PtShellCalls g_shell = kGeneric;

FrProc Or(FrProc proc, FrProc fallback) { return proc ? proc : fallback; }

}  // namespace

const PtShellCalls& PtShell() { return g_shell; }

void PtInstall(const PtShellCalls* calls) {
    g_shell = kGeneric;
    if (calls) {
        g_shell.border = Or(calls->border, kGeneric.border);
        g_shell.button = Or(calls->button, kGeneric.button);
        g_shell.dialog = Or(calls->dialog, kGeneric.dialog);
        g_shell.dropList = Or(calls->dropList, kGeneric.dropList);
        g_shell.dropMenu = Or(calls->dropMenu, kGeneric.dropMenu);
        g_shell.edit = Or(calls->edit, kGeneric.edit);
        g_shell.groupHeader = Or(calls->groupHeader, kGeneric.groupHeader);
        g_shell.msgBox = Or(calls->msgBox, kGeneric.msgBox);
        g_shell.page = Or(calls->page, kGeneric.page);
        g_shell.separator = Or(calls->separator, kGeneric.separator);
        g_shell.tip = Or(calls->tip, kGeneric.tip);
        g_shell.toggle = Or(calls->toggle, kGeneric.toggle);
        g_shell.view = Or(calls->view, kGeneric.view);
    }
    GmPartySetWindowProc(PtFrame);
    GmViewSetChildProc(CHILD_OBSERVED_PARTIES, PtObservedPartiesHud);
    GmViewSetChildProc(CHILD_REDIRECT, PtRedirect);
    GmWindowSetProc(ROW_PARTY_BATTLE, PartyBattle);
    GmWindowSetProc(ROW_PARTY_MINIONS, PartyMinions);
    GmWindowSetProc(ROW_PARTY_SEARCH, PartySearch);
}
