// The overlays pinned to agents: name plates, speech bubbles, floating texts and numbers,
// model texts and party markers. Each is a child frame of the game view that follows its
// agent's projected point; plates, bubbles and markers keep off each other. The game view
// runs the module's start, per-frame step and stop through the hooks AtInstall registers.
#pragma once
#include <cstdint>

#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The overlay child ids of the view: base + the agent (or key).
enum : u32 {
    AT_CHILD_FLOAT = 0x1000000,   // floating text, number or model text
    AT_CHILD_BUBBLE = 0x2000000,  // speech bubble
    AT_CHILD_NAME = 0x3000000,    // name plate
    AT_CHILD_PARTY = 0x4000000,   // party marker
    AT_KEY_LIMIT = 0x1000000,     // keys from here on would reach the next base
};

// Hooks the module into the game view (start, per-frame step, stop, the party markers'
// procedure); called once at start-up.
void AtInstall();
void AtInit();
void AtExit();
void AtUpdateFrame();
// 1 between AtInit and AtExit.
u32 AtIsRunning();

// ---- the creation records (the notices' records, pointer-wide words) ----
// Name plate (notices 0x10000019 and 0x1000001C).
struct AtNameDesc {
    uintptr_t agent;
    uintptr_t background;   // non-zero: translucent background
    uintptr_t interactive;  // non-zero: clicks and hover target the agent
    const wchar* name;      // coded text of the name line, never null
    uintptr_t zOrder;       // i32; -2 and above: the darker background
    uintptr_t nameColour;   // 0xAARRGGBB, applied when its alpha is non-zero
    uintptr_t nameStyle;
    uintptr_t nameOptions;
    const wchar* description;  // null or empty: no second line
    uintptr_t descColour;
    uintptr_t descStyle;
};
// Speech bubble (notice 0x10000017).
struct AtMonologDesc {
    uintptr_t agent;
    const wchar* text;
    uintptr_t ms;        // lifetime; 0: the reading time of the text
    uintptr_t truncate;  // non-zero: long texts are shortened
};
// Floating text (notice 0x1000000D).
struct AtFloatDesc {
    uintptr_t agent;
    uintptr_t kind;
    const wchar* text;
    uintptr_t colour;  // 0xAARRGGBB
    uintptr_t style;
    uintptr_t fast;  // non-zero: the fast motion
};
// Model text (notice 0x10000011).
struct AtModelTextDesc {
    uintptr_t agent;
    uintptr_t kind;
    const wchar* text;
    uintptr_t colour;
    uintptr_t style;
    uintptr_t unused[3];
    uintptr_t source;
};
// Floating number (notice 0x1000000F).
struct AtModelNumberDesc {
    uintptr_t agent;
    uintptr_t kind;
    const wchar* caption;
    uintptr_t unused3;
    uintptr_t captionStyle;
    uintptr_t unused5;
    uintptr_t icon;      // skill id, 0 none
    uintptr_t iconMode;  // 1 icon quad, 2 caption below the digits
    uintptr_t source;
    uintptr_t value;  // i32
};

// ---- the overlay procedures ----
u32 AtBaseProc(const FrMsgRecord* record, void* in, void* out);
u32 AtNameProc(const FrMsgRecord* record, void* in, void* out);
u32 AtMonologProc(const FrMsgRecord* record, void* in, void* out);
u32 AtFloatProc(const FrMsgRecord* record, void* in, void* out);
u32 AtModelProc(const FrMsgRecord* record, void* in, void* out);
u32 AtModelTextProc(const FrMsgRecord* record, void* in, void* out);
u32 AtModelNumberProc(const FrMsgRecord* record, void* in, void* out);
// Party marker: created with an AtPartyDesc (Gm/GmTarget.h) by the view.
u32 AtPartyProc(const FrMsgRecord* record, void* in, void* out);
// The party roster's member control that a marker of a player alone shows (registered by the
// roster's family; without it the marker shows none).
void AtSetPartyMemberProc(FrProc proc);

// The interface's skill icons, which the numbers' icon quads show (registered at start-up;
// without them no icon is drawn).
struct AtIconCalls {
    HFrameImageList (*createList)(u32 count, u32 flags);
    void (*drawSkill)(HFrameImageList list, u32 cell, u32 skill, u32 flags);
};
void AtSetIconCalls(const AtIconCalls* calls);

// ---- what the tests and the view's notices read ----
// A speech bubble's text cleaned of link data and paragraph tags, filtered at the level and,
// with truncate, cut to 28 characters and "..." from 32 on; in place, never longer.
void AtMonologFilter(wchar* text, u32 level, u32 truncate);
// A floating number's glyphs (0-9 digits, 10 minus, 11 plus) for a value; the count.
u32 AtNumberGlyphs(i32 value, u32 glyphs[6]);
// The state of an overlay frame, for tests: its box {x0, y0, x1, y1}, flags and opacity
// field; 0 when the frame is no overlay.
struct AtState {
    float box[4];
    float pos[2];
    float offset[2];
    u32 flags;
    u32 agent;
    float scale;  // model floats
    float width, height;
    u32 curveSet;
    u32 material;   // numbers: 0 gain, 1 kind two, 2 other kind, 3 loss hostile or none, 4 loss other
    float span[2];  // numbers: the left edge of the first digit quad and the right edge of the last
};
u32 AtGetState(HFrame frame, AtState* out);
// Evaluation of a model float's curve set (0-2) at a time: {size, opacity, rise}.
void AtModelCurves(u32 set, float time, float out[3]);

// AtFlags.
enum : u32 {
    AT_BACKGROUND = 0x01,
    AT_DARK_BACKGROUND = 0x02,
    AT_HIDDEN = 0x04,
    AT_TRUNCATE = 0x08,
    AT_INTERACTIVE = 0x10,
    AT_ABOVE_HEAD = 0x20,
    AT_CHEST = 0x40,
    AT_MARK = 0x80,
};
