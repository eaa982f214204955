// The heads-up display's shared pieces: the effect floater that makes an effect icon pop,
// and the upkeep icon's tooltip.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

// ---- what the display's windows use of the interface shell (registered at its start) ----
struct GmHudShellCalls {
    void (*tipClassBase)(FrClassInfo* info);  // makes the tooltip frame the class's base
};
void GmHudSetShellCalls(const GmHudShellCalls* calls);

// ---- the effect floater ----
// Key times are deltas from the previous key; interpolation 1 linear, 2 cubic, 3 cube root,
// any other holds the earlier value.
struct GmFloaterKey {
    float time;
    u32 interpolation;
    float value;
};
struct GmFloaterVecKey {
    float time;
    u32 interpolation;
    float x, y;
};
// The creation parameter: the model of the icon image (the floater keeps its own handle), its
// rectangle {left, top, right, bottom} in model units, the factors of the scale track and the
// three tracks. Style 0x1000 makes position and size fractions of the parent's size.
struct GmEffectFloaterParam {
    HGrModel model;
    float rect[4];
    float widthFactor, heightFactor;
    const GmFloaterKey* opacity;
    u32 opacityCount;
    const GmFloaterVecKey* position;
    u32 positionCount;
    const GmFloaterKey* scale;
    u32 scaleCount;
};
// Notifies its parent with code 6 once, when the animation has reached its end.
u32 GmEffectFloaterProc(const FrMsgRecord* record, void* in, void* out);
// The effect monitor's pop: fade in within 0.2 s while swelling from a quarter to 4 (compact
// icons 1.6) times the size, settling at the own size at 0.5 s.
void GmEffectFloaterMonitorParam(HGrModel model, const float rect[4], u32 compact, GmEffectFloaterParam* out);
// The floater's time and current values.
struct GmEffectFloaterState {
    float time, duration;
    float opacity, x, y, scale;
};
u32 GmEffectFloaterGetState(HFrame floater, GmEffectFloaterState* out);

// ---- the upkeep icon's tooltip: the skill, who carries the buff, and a line of explanation ----
struct GmUpkeepInfoRecord {
    u32 buff;
    u32 skill;
    u32 target;
};
u32 GmUpkeepInfoProc(const FrMsgRecord* record, void* in, void* out);

// ---- the weapon bar (the game view's child 113, "WeaponBar") ----
// Requests: 70 switch to a set (0-3), 71 switch to the next enabled set up (1) or down (0).
// Its slots are children 0x10000000 + set for each set whose flag preference 13 + set is on.
u32 GmWeaponBarProc(const FrMsgRecord* record, void* in, void* out);
u32 GmWeaponBarSlotProc(const FrMsgRecord* record, void* in, void* out);
enum : u32 {
    // Tests read a control's state through this request: the bar {current set, pending set or
    // -1}, a slot a GmWeaponSlotState.
    GM_HUD_QUERY_STATE = 0x7FFFFF20,
};
struct GmWeaponSlotState {
    u32 set, active;
    float scale;
    u32 main, offHand;
    u32 key;
};
// Registers the display's windows that the game view makes as its children.
void GmHudInstall();

// ---- the posse roster: the player's character and own heroes as portraits, one chosen ----
// Requests: 70 out the chosen agent, 71 in an agent to choose. Tells its parent 6 with the new
// agent when the choice moves; every roster shares the choice (notice 0x100001AF).
u32 GmPosseRosterProc(const FrMsgRecord* record, void* in, void* out);
