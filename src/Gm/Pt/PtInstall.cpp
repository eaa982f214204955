// The party windows' registration with the game view.
#include "Gm/GmParty.h"
#include "Gm/Pt/PtInt.h"

void PtInstall() { GmPartySetWindowProc(PtFrame); }
