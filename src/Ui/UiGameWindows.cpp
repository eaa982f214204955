// What the game windows' families take from the interface shell: the skill icon's picture
// file, the selection border, the progress bars, the tooltips, the recharge clock, the
// controls and icons the display's windows are made of; the game view's use of a skill bar
// slot, and the windows of the display that the view makes.
#include "Base/Rtl/File.h"
#include "Gm/Attrib/AttribList.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Templates/TemplatesMenu.h"
#include "Gm/WorldMap/WorldMap.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/GmClock.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiIcon.h"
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
                               ClockAdvance,
                               UiCtlBtnProc,
                               UiCtlViewProc,
                               UiArtPanelProc,
                               UiCtlDropListProc,
                               UiCtlGroupHeaderProc,
                               GmPosseRosterProc,
                               TemplatesStorageMenuProc,
                               AttribListProc,
                               UiCtlDropMenuProc,
                               UiCtlToggleProc};
void PlaySoundFile(u32 fileId) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    UiPlaySound(name, 0);
}

const GmHudShellCalls kHud = {UiCtlTipClassBase,
                              UiTipTextProc,
                              UiCtlProgressFlashProc,
                              UiCtlProgressColorProc,
                              UiCtlProgressMeterProc,
                              UiCtlTipButtonProc,
                              UiCtlBtnProc,
                              UiCtlEditProc,
                              UiCtlSeparatorProc,
                              UiCtlViewProc,
                              UiCtlGroupHeaderProc,
                              UiCtlWebLinkProc,
                              UiIconCreateImageList,
                              UiIconDrawFile,
                              UiIconDrawSkill,
                              UiOpenUrl,
                              UiFrameQueueProc,
                              UiCtlBulletProc,
                              PlaySoundFile,
                              UiCtlHintProc,
                              UiCtlTipProc,
                              UiArtPanelProc,
                              GmMapLocationIconProc,
                              UiTerritoryTextId};

}  // namespace

void UiRegisterGameWindows() {
    GmSkSetShellCalls(&kSkill);
    GmSkInstall();
    GmHudSetShellCalls(&kHud);
    GmViewSetSkillSlotUse(GmSkUseBarSlot);
    // The view's fighting display: the bar and its warm-up, the target's skills, the effects
    // and upkeeps, health and energy, the skills that hurt, the level and mission bars, and the
    // mission status.
    static const struct {
        u32 child;
        FrProc proc;
    } kChildren[] = {
        {101, GmSkBarProc},        {104, GmSkWarmupProc},       {102, GmSkMonitorProc},    {75, GmEffectProc},
        {103, GmEffectProc},       {108, GmAgentStatusProc},    {109, GmAgentStatusProc},  {14, GmDmgMonitorProc},
        {79, GmLevelProgressProc}, {84, GmMissionProgressProc}, {85, GmMissionStatusProc},
    };
    for (const auto& c : kChildren) GmViewSetChildProc(c.child, c.proc);
    // The timed items' queues: speech balloons, the blurb box, hints, notify texts and unlocks.
    for (u32 child = 92; child <= 97; child++) GmViewSetChildProc(child, GmHudQueueProc(child));
    GmViewSetChildProc(8, GmQuestCompleteProc);  // the completion overlay
    GmViewSetChildProc(GM_VIEW_CHILD_PROMOTION, GmPromotionProc);
    GmViewSetMatchStart(MatchOverlayCreate);
    GmWindowSetProc(GM_WINDOW_ROW_HELP_GUIDE, GmHelpGuideProc);
    GmWindowSetProc(42, SelectMissionProc);  // "SelectMission"
    for (u32 row = 0; row < 7; row++) GmWindowSetProc(row, GmAgentCommanderProc);
    for (u32 row = 30; row <= 37; row++) GmWindowSetProc(row, GmPetCommanderProc);
    GmWindowSetProc(24, GmMercenaryRosterProc);  // "MercenaryRoster"
}
