// The game view's use of a skill bar slot, and the windows of the display that the view makes.
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/WorldMap/WorldMap.h"
#include "Ui/Ui.h"

void UiRegisterGameWindows() {
    GmSkInstall();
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
