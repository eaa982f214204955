// The game view's answers to the client modules' notices (overlays, camera shakes, the death
// grey-out, post-processing presets, chat lines, popups, windows and item prompts), and the
// small frames of the view: the performance monitor, the character action button, the agent
// selection frame, the cinematic effects, the map name banner, the animation monitor and the
// screen flash. GmNoticeInstall hooks it all into the view.
#pragma once
#include <cstdint>

#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Hooks the family into the game view: the notices, the child procedures of children 1
// (cinematic effects), 7 (performance monitor) and 111 (agent selection). Once at start-up.
void GmNoticeInstall();

// The post-processing calls of the presets and the death grey-out (the map's post-processing
// by default; tests put recording ones).
struct GmPostProcCalls {
    u32 (*ready)();
    void (*begin)(float seconds);
    void (*end)(float seconds);
    void (*factors)(float first, float second);
    void (*tint)(const u8 colour[4], float weight, float time);
    void (*preset)(float c, float d, float e);
};
void GmNoticeSetPostProcCalls(const GmPostProcCalls* calls);
// Applies post-processing preset 0-8 at a strength (0 ends post-processing).
void GmViewApplyPostProcPreset(u32 preset, float strength);
// The speech bubble over an agent for a time, replacing the agent's older one.
void GmViewSpeechBubble(HFrame view, u32 agent, const wchar* text, u32 ms, u32 truncate);

// ---- the item prompts ----
// The item actions the prompts end in. No message of the character client carries a drop or
// the use of an item on an agent, so the program logs those; tests record them.
struct GmItemCalls {
    void (*dropItem)(u32 item);
    void (*dropItemAmount)(u32 item, u32 amount);
    void (*dropGold)(u32 amount);
    void (*useItemOnAgent)(u32 agent, u32 item);
    void (*moveItem)(u32 item, u32 quantity, u32 bag, u32 slot);
    void (*equip)(u32 item, u32 agent);
};
// Null: all the defaults; a null entry keeps its default (a move goes to the item client).
void GmNoticeSetItemCalls(const GmItemCalls* calls);
// Notice 0x1000019C {item, agent} equips the item on that agent, the player or one of its active
// heroes (any other agent is dropped with a line): the item windows register the equip request
// here (it replaces only the table's equip call; null: logged again).
void GmNoticeSetEquipCall(void (*equip)(u32 item, u32 agent));
// The amount prompts are the item windows' split dialogs, which the item windows hand over
// here: they make the dialog as a child of the view with its decoration, and it answers with
// notification code 6 ({item, amount} for an item, the amount itself for gold). Without them
// the view logs the prompt it could not show.
struct GmAmountPromptCalls {
    HFrame (*item)(HFrame parent, u32 style, u32 child, u32 item, const wchar* okText, const wchar* prompt);
    HFrame (*gold)(HFrame parent, u32 style, u32 child, const wchar* prompt, const wchar* okText);
};
void GmNoticeSetAmountPrompts(const GmAmountPromptCalls* calls);
// The drag query's answer for a drag kind (message 40), and the drop (message 38).
u32 GmViewDragQuery(HFrame view, const FrDragMsg* drag);
void GmViewDrop(HFrame view, const FrDragMsg* drag);
// The item drop: a prompt for a stack or near a trade, else at once.
void GmDropItem(HFrame view, u32 item);

// ---- the map name banner ----
struct GmLabelRecord {
    const wchar* line1;
    const wchar* line2;
    u32 composed;  // line 2 is a composed text (style 8)
    float hold;    // seconds; 4 when not above 0
    u32 colour;    // the texts' colour parameter
};
// The map's entry banner as child 0 of the parent (only where the map shows one).
void GmLabelShowMapName(HFrame parent);
HFrame GmLabelShow(HFrame parent, u32 childId, const GmLabelRecord* record);
void GmLabelHideAll();
u32 GmLabelCount();
u32 GmLabelProc(const FrMsgRecord* record, void* in, void* out);
// A banner's own record: the lines, line 2's style, the colour, the delay, hold and fade.
struct GmLabelBanner {
    const wchar* line1;
    const wchar* line2;
    u32 style2;
    u32 colour;
    float delay, hold, fade;
};

// ---- the small frames ----
u32 GmPerfProc(const FrMsgRecord* record, void* in, void* out);
// The performance text of a second: text 1115 with the numbers, then " SrvCpu" and the load.
const wchar* GmPerfText(u32 counter1, u32 counter2, u32 rate, float serverLoad);
u32 GmPerfCount();
// The text a monitor frame shows (decoded), null for a frame that is no monitor.
const wchar* GmPerfGetShown(HFrame frame);
u32 GmCharActionButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 GmCharActionItemProc(const FrMsgRecord* record, void* in, void* out);
// The creation record of the action button: the offered choices (bits 0-4) and the name.
struct GmCharActionDesc {
    u32 mask;
    const wchar* name;
};
u32 GmAgentSelectionProc(const FrMsgRecord* record, void* in, void* out);
u32 GmAgentSelectionCloseProc(const FrMsgRecord* record, void* in, void* out);
// The backing colour of a selected agent (0xAARRGGBB; 0 transparent).
u32 GmAgentSelectionTint(u32 agent);
u32 GmCinematicEffectsProc(const FrMsgRecord* record, void* in, void* out);
// The letterbox bars' height on a screen of the size.
float GmCinematicBarHeight(float width, float height);
u32 GmAnimMonitorProc(const FrMsgRecord* record, void* in, void* out);
u32 GmAnimRowProc(const FrMsgRecord* record, void* in, void* out);
struct GmAnimRowDesc {
    uintptr_t agent;
    const wchar* name;
    const wchar* sequence;
    const wchar* animation;
};
u32 GmOverlayProc(const FrMsgRecord* record, void* in, void* out);
