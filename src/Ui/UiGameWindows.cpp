// What the game windows' families take from the interface shell: the skill icon's picture
// file, the selection border, the progress bars, the tooltips and the recharge clock; and the
// game view's use of a skill bar slot.
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/GmClock.h"
#include "Ui/Ui.h"
#include "Ui/UiTip.h"

struct GmSkClock {
    explicit GmSkClock(float total) : sweep(total) {}
    GmClock sweep;
};

namespace {

GmSkClock* ClockCreate(float total) { return new GmSkClock(total); }
void ClockDestroy(GmSkClock* clock) { delete clock; }
HGrModel ClockModel(GmSkClock* clock, const float rect[4]) { return clock->sweep.CreateModel(rect); }
void ClockSet(GmSkClock* clock, float elapsed, float total) { clock->sweep.Set(elapsed, total); }
u32 ClockAdvance(GmSkClock* clock, float seconds) { return clock->sweep.Advance(seconds); }

const GmSkShellCalls kSkill = {UiSkillTextIdRegional,
                               UiArtAddHighlightBorder,
                               UiCtlProgressBarProc,
                               UiCtlProgressFlashProc,
                               UiTipTextProc,
                               UiCtlTipClassBase,
                               ClockCreate,
                               ClockDestroy,
                               ClockModel,
                               ClockSet,
                               ClockAdvance};
const GmHudShellCalls kHud = {UiCtlTipClassBase};

}  // namespace

void UiRegisterGameWindows() {
    GmSkSetShellCalls(&kSkill);
    GmHudSetShellCalls(&kHud);
    GmViewSetSkillSlotUse(GmSkUseBarSlot);
}
