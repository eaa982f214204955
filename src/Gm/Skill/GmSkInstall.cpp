// The skill windows hook themselves into the game view at start: the reset of the skill
// lists' store and of the deck builder's remembered selections with the game context, and
// the windows of the view's window table.
#include "Gm/Gm.h"
#include "Gm/Skill/GmSkill.h"

namespace {

void ResetLists() {
    GmCtlSkListContextClear();
    GmDeckBuilderForget();
}

}  // namespace

void GmSkInstall() {
    GmSetSkListClearCall(ResetLists);
    GmWindowSetProc(10, GmDeckBuilderProc);  // "DeckBuilder"
    GmWindowSetProc(43, GmSkCaptureProc);    // "DlgSkillCapture"
    GmWindowSetProc(44, GmSkPlaceProc);      // "DlgSkillPlace"
    GmWindowSetProc(45, GmSkTomeProc);       // "SkillTome"
}
