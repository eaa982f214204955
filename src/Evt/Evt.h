// The event engine: event contexts scheduled on the worker pool, event kinds with ordered
// subscribers, queues that other threads post into, one-shot timers on the engine clock,
// the bridge from the window's input records and the recording and playback of events.
#pragma once
#include "Base/Rtl/Types.h"

struct EvtContext;

// Event kinds (0-41). Kinds 0-38 can be subscribed; 39 is the kind timer callbacks see;
// 40 and 41 exist only in recordings.
enum : u32 {
    EVT_ACTIVATE_APP = 0,
    EVT_TICK = 1,
    EVT_DRAW = 2,
    EVT_CHAR = 3,
    EVT_START = 4,
    EVT_CURSOR = 5,
    EVT_SHUTDOWN = 6,
    EVT_DRAW_CHECK_DIFFERS = 7,
    EVT_DRIVER_ERROR = 8,
    EVT_PRIVATE_MESSAGE = 9,
    EVT_IME_CANDIDATES_CHANGED = 15,
    EVT_IME_CANDIDATES_CLOSED = 16,
    EVT_IME_CANDIDATES_OPENED = 17,
    EVT_IME_CHAR = 18,
    EVT_IME_STATE = 19,
    EVT_IME_TEXT_NOTICE = 20,
    EVT_IME_NOTICE = 21,
    EVT_IME_NOTICE_WORDS = 22,
    EVT_IME_COMPOSITION = 23,
    EVT_ATTACH = 24,
    EVT_KEY_DOWN = 25,
    EVT_KEY_UP = 26,
    EVT_FOCUS_LOST = 27,
    EVT_MOUSE_RELATIVE = 28,
    EVT_BUTTON_DOWN = 29,
    EVT_MOUSE_LEAVE = 30,
    EVT_MOUSE_MOVE = 31,
    EVT_BUTTON_UP = 32,
    EVT_WHEEL = 33,
    EVT_WINDOW_MOVED = 34,
    EVT_POSTED = 35,
    EVT_FOCUS_GAINED = 36,
    EVT_RESIZED = 37,
    EVT_TIMER = 39,
    EVT_SYNC = 40,
    EVT_DRAW_CHECK = 41,

    EVT_KIND_COUNT = 42,
    EVT_LIST_COUNT = 40,  // kinds with a subscriber list
    EVT_VARIABLE_SIZE = 0xFFFFFFFF,
};

// Origin flags of a dispatch.
enum : u32 {
    EVT_ORIGIN_REPLAYED = 1,
    EVT_ORIGIN_LIVE = 2,
};

// Context flags.
enum : u32 {
    EVT_FLAG_BOUND = 0x1,
    EVT_FLAG_PLAYBACK = 0x4,
    EVT_FLAG_END_WHEN_EXHAUSTED = 0x10,
    EVT_FLAG_CLOCK_SET = 0x40,
    EVT_FLAG_SHUT_DOWN = 0x80,
    EVT_FLAG_DISPATCH_REPLAYED = 0x100,
    EVT_FLAG_DISPATCH_LIVE = 0x200,
};

// The out record of a draw: two check words the draw handlers fill (recorded after every
// draw) and how long an unbound context may sleep.
struct EvtDrawRecord {
    u32 check0;
    u32 check1;
    u32 interval;  // milliseconds
};

// What every handler and timer callback receives.
struct EvtDispatchInfo {
    u32 origin;    // EVT_ORIGIN_*
    u32 kind;
    u32 size;      // data bytes
    u32* handled;  // set it non-zero to end the dispatch (null for timers)
    EvtDrawRecord* out;  // the draw record for kind 2, else null
};

// handler(info, data); data is null for kinds without data.
typedef void (*EvtHandler)(const EvtDispatchInfo* info, const void* data);

// The data of kind 4 (start), followed by the start record's bytes.
struct EvtStartData {
    u32 fileTimeLow;
    u32 fileTimeHigh;
    u32 engineMs;
    u32 recordSize;
};
enum : u32 { EVT_START_HEADER_BYTES = 16 };

// The record a timer callback receives as its data (kind 39).
struct EvtTimerRecord {
    u32 user;
    float seconds;  // elapsed since the timer was added
    u32 ms;
    u32 zero;
};

// ---- contexts ----
// Creates the game's context (bound) and schedules it; the start callback receives kind 4.
void EvtRun(EvtHandler start, u32 recordSize, const void* record, const wchar* recordFileName);
// Creates a bound playback context that replays a recorded event file.
void EvtRunPlayback(EvtHandler start, const wchar* path);
struct EvtPlayer;
EvtContext* EvtContextCreate(u32 flags, EvtHandler start, u32 recordSize, const void* record, EvtPlayer* player,
                             const wchar* recordFileName);
u32 EvtContextSchedule(EvtContext* context);  // 0 while the engine is quitting
EvtContext* EvtGetContext();
u32 EvtIsPlayback();
void EvtContextStop();
void EvtLoopQuit();
void EvtSetFpsLimit(u32 fps);
typedef void (*EvtShutdownHook)();
void EvtSetShutdownHook(EvtShutdownHook hook);
void EvtSetMapId(u32 id);
void EvtContextWakeAt(EvtContext* context, u32 time);
void EvtContextWake(EvtContext* context);
// The worker pool's poll callback: (now in ms, worker id) -> the wait in ms.
u32 EvtDispatchPass(u32 now, u32 worker);

// ---- subscribers ----
void EvtSubscribe(u32 kind, EvtHandler handler, i32 priority);
void EvtUnsubscribe(u32 kind, EvtHandler handler);

// ---- posting (any thread) ----
// 1 when queued (or dropped as a playback's channel-0 post), 0 when the context is closing
// or the data cannot be carried in one entry.
u32 EvtPost(EvtContext* context, u32 channel, u32 code, const void* data, u32 size);
u32 EvtPostMany(EvtContext* context, u32 channel, u32 code, u32 count, const void* const* data, const u32* sizes);
// The largest payload one post can carry.
enum : u32 { EVT_POST_MAX_BYTES = 0xFFFF - 12 };

// ---- timers ----
void EvtTimerAdd(EvtHandler callback, u32 user, float seconds);
void EvtTimerRemove(EvtHandler callback, u32 user);

// ---- window input ----
// When the event under dispatch happened, on the engine clock (TimeGetMs): for live window
// input, the moment the window received it, which on a busy machine comes before the run
// step that reads it (never before the input raised before it); for every other event, and
// outside a dispatch, the engine time. Measure the time between a player's inputs with it.
u32 EvtGetEventTime();
u32 EvtIsKeyDown(u32 keyCode);
u32 EvtIsCapsLockOn(u32 keyCode);
u32 EvtIsButtonDown(u32 button);
struct EvtClientSize {
    u32 width;
    u32 height;
};
EvtClientSize EvtGetClientSize();
struct EvtImeState {
    u32 word;  // open and conversion word
    u32 kind;  // input kind
};
EvtImeState EvtGetImeState();
void EvtSetImeState(u32 word, u32 kind);
void EvtCaptureMouse(u32 button);

// ---- recording ----
// Marks a completion: recorded in a live context, awaited in a playback context.
void EvtSyncSignal(EvtContext* context, u32 id);
