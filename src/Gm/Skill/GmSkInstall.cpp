// The skill windows hook themselves into the game view at start: the reset of the skill
// lists' store with the game context, and the windows of the view's window table.
#include "Gm/Gm.h"
#include "Gm/Skill/GmSkill.h"

void GmSkInstall() { GmSetSkListClearCall(GmCtlSkListContextClear); }
