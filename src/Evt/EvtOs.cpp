// The bridge from the window's input records to events, the input state it keeps for the
// translation and the state the frames query, which follows the events actually raised.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Evt/EvtInternal.h"
#include "Exe/OsInput.h"
#include "Host/Os/OsClock.h"

// Turns the window's input records into queue entries and answers queries about keys, buttons and
// the client size. EvtOsPump drains the window's messages, then hands each record to
// EvtOsTranslate, whose helpers update the raw state and append entries to the live queue.
// EvtTrackInput folds raised events into a second, dispatched state, which EvtIsKeyDown,
// EvtIsButtonDown and EvtGetClientSize read. The two states differ while entries wait in the
// queue, so these queries reflect the events raised so far and not the newest input.
enum : u32 {
    // Inclusive. Codes up to this bound need at most four words of a key set, since 116 / 32 is 3.
    EVT_KEY_MAX = 116,
    // Inclusive, so the button masks use bits 0 to 4.
    EVT_BUTTON_MAX = 4,
};

namespace {

// A bit set of key codes, trimmed so that its last word is never 0.
void KeySet(Array<u32>* keys, u32 code) {
    if (keys->growStep != 64) keys->growStep = 64;
    // Code 70 needs word 2, so the count becomes 3 and bit 6 of that word is set. Words gained
    // here must read as 0, because ReleaseAllKeys drops the count without clearing them.
    keys->GrowCount(code / 32 + 1, true);
    keys->data[code / 32] |= 1u << (code % 32);
}

// Trimming can drop several words at once: with 5 and 70 set, clearing 70 takes the count from 3
// to 1, as word 1 was already 0.
void KeyClear(Array<u32>* keys, u32 code) {
    if (code / 32 < keys->count) keys->data[code / 32] &= ~(1u << (code % 32));
    while (keys->count && keys->data[keys->count - 1] == 0) keys->count--;
}

// A code beyond the trimmed words reads as up, so the count is tested before the word is indexed.
u32 KeyIsSet(const Array<u32>* keys, u32 code) {
    return code / 32 < keys->count ? (keys->data[code / 32] >> (code % 32)) & 1 : 0;
}

// The raw state, kept for the translation.
Array<u32> s_rawKeys;
// Bit n is set while the key with code n is down, for codes 0 to 2.
u32 s_rawModifiers;
u32 s_rawButtons;
// The last absolute position, normalised to the window with y growing upwards. Relative moves
// leave it alone.
float s_lastX, s_lastY;
u32 s_rawWidth, s_rawHeight;
// A mask of the buttons that hold the capture. Nonzero means that moves arrive as relative ones.
u32 s_captured;
u32 s_imeWord, s_imeKind;

// The dispatched state, kept from the raised events.
Array<u32> s_keys;
u32 s_modifiers;
float s_mouseX, s_mouseY;
u32 s_buttons;
u32 s_width, s_height;

}  // namespace

// Forgets both states without queuing releases for keys or buttons that were held.
void EvtOsReset() {
    s_rawKeys.FreeStorage();
    s_keys.FreeStorage();
    s_rawModifiers = s_rawButtons = s_captured = s_imeWord = s_imeKind = 0;
    s_lastX = s_lastY = 0;
    s_rawWidth = s_rawHeight = 0;
    s_modifiers = s_buttons = s_width = s_height = 0;
    s_mouseX = s_mouseY = 0;
}

// ---- translation ----

namespace {

// The age of the record under translation (how long before now its window received it);
// aged 0 when it has no time.
u32 s_recordAge;
u32 s_recordAged;

// An input event, after the entry that gives it its age.
void PutInput(EvtQueue* live, u32 kind, u32 size, const void* data) {
    if (s_recordAged) EvtQueuePutMarked(live, EVT_INPUT_AGE, 4, &s_recordAge);
    EvtQueuePutMarked(live, kind, size, data);
}

// Flips y so that 0 is the bottom row: in an 800 by 600 window, (400, 599) gives 0.5 and 0. A size
// of 0, as before the first resize record, gives 0 instead of a division by zero.
void NormalisedPosition(i32 a, i32 b, float* x, float* y) {
    *x = s_rawWidth ? (float)a / (float)s_rawWidth : 0.0f;
    *y = s_rawHeight ? 1.0f - (float)(b + 1) / (float)s_rawHeight : 0.0f;
}

// The word order is a contract with EvtTrackInput, which reads the position from words 2 and 3 and
// the held buttons from word 4. The floats travel as raw bits.
void PutMouse(EvtQueue* live, u32 kind, u32 word0, u32 word1, float x, float y, u32 held) {
    u32 data[6];
    data[0] = word0;
    data[1] = word1;
    memcpy(&data[2], &x, 4);
    memcpy(&data[3], &y, 4);
    data[4] = held;
    data[5] = s_rawModifiers;
    PutInput(live, kind, 24, data);
}

void PutWords(EvtQueue* live, u32 kind, u32 a, u32 b, u32 c) {
    u32 data[3] = {a, b, c};
    EvtQueuePutMarked(live, kind, 12, data);
}

void PutWord(EvtQueue* live, u32 kind, u32 value) { EvtQueuePutMarked(live, kind, 4, &value); }

void PutChar(EvtQueue* live, u32 kind, const OsInputRecord* r) {
    u32 data[3] = {r->a & 0xFFFF, r->b, s_rawModifiers};
    PutInput(live, kind, 12, data);
}

// A block of u32 header words, then `extra` bytes after them.
void PutBlock(EvtQueue* live, u32 kind, const OsInputRecord* r, u32 headerWords, u32 extraWord) {
    const u32* block = (const u32*)r->c;
    if (!block) return;
    u32 extra = block[extraWord];
    EvtQueuePutMarked(live, kind, headerWords * 4, block, extra, (const u8*)block + headerWords * 4);
}

// The state changes before the entry is built, so a modifier's own press already carries its bit.
void KeyDown(EvtQueue* live, u32 code, u32 repeat) {
    KeySet(&s_rawKeys, code);
    if (code <= 2) s_rawModifiers |= 1u << code;
    const u32 data[3] = {code, repeat, s_rawModifiers};
    PutInput(live, EVT_KEY_DOWN, 12, data);
}

void KeyUp(EvtQueue* live, u32 code, u32 repeat) {
    // A release without a known press is dropped, such as the real one that follows
    // ReleaseAllKeys.
    if (!KeyIsSet(&s_rawKeys, code)) {
        if (code != 16) return;
        KeyDown(live, code, 0);  // Print Screen is reported only on release
    }
    KeyClear(&s_rawKeys, code);
    if (code <= 2) s_rawModifiers &= ~(1u << code);
    const u32 data[3] = {code, repeat, s_rawModifiers};
    PutInput(live, EVT_KEY_UP, 12, data);
}

// Makes up a release for each key still down, with the code rebuilt from its place: word 2, bit 6
// is 70. These entries carry no age and report no modifiers.
void ReleaseAllKeys(EvtQueue* live) {
    for (u32 w = 0; w < s_rawKeys.count; w++)
        for (u32 bit = 0; bit < 32; bit++)
            if (s_rawKeys.data[w] & (1u << bit)) PutWords(live, EVT_KEY_UP, w * 32 + bit, 0, 0);
    s_rawKeys.count = 0;
    s_rawModifiers = 0;
}

void ButtonDown(EvtQueue* live, const OsInputRecord* r) {
    u32 button = r->a;
    // The range test has to come first, as it also bounds the shift. A second press of a held
    // button is ignored.
    if (button > EVT_BUTTON_MAX || (s_rawButtons & (1u << button))) return;
    float x, y;
    if (s_captured) {
        // s_lastX keeps its value here, so later releases can still report the place where the
        // pointer was.
        x = INFINITY;  // no frame lies under this point
        y = s_lastY;
    } else {
        NormalisedPosition(r->x, r->y, &x, &y);
        s_lastX = x;
        s_lastY = y;
    }
    s_rawButtons |= 1u << button;
    PutMouse(live, EVT_BUTTON_DOWN, button, r->b, x, y, s_rawButtons);
}

void ButtonUp(EvtQueue* live, const OsInputRecord* r) {
    u32 button = r->a;
    if (button > EVT_BUTTON_MAX || !(s_rawButtons & (1u << button))) return;
    // A capturing button goes up at the kept position; the record's own coordinates are not used.
    // The relative mode ends only when no other button still holds the capture.
    if (s_captured & (1u << button)) {
        s_captured &= ~(1u << button);
        if (!s_captured)
            EvtReleaseMouse(live);
        else
            PutWord(live, EVT_CURSOR, 1);
    } else {
        NormalisedPosition(r->x, r->y, &s_lastX, &s_lastY);
    }
    s_rawButtons &= ~(1u << button);
    PutMouse(live, EVT_BUTTON_UP, button, 0, s_lastX, s_lastY, s_rawButtons);
}

void ReleaseAllButtons(EvtQueue* live) {
    // The capture ends first, so the cursor entry precedes the button releases.
    if (s_captured) EvtReleaseMouse(live);
    for (u32 button = 0; button <= EVT_BUTTON_MAX; button++)
        if (s_rawButtons & (1u << button)) PutMouse(live, EVT_BUTTON_UP, button, 0, s_lastX, s_lastY, 0);
    s_rawButtons = 0;
}

void Move(EvtQueue* live, const OsInputRecord* r) {
    if (s_captured) {
        // While captured, the record's x and y are offsets, not a position. Six pixels down in a
        // window 600 high become -0.01, in line with the upward y.
        float dx = s_rawWidth ? (float)r->x / (float)s_rawWidth : 0.0f;
        float dy = s_rawHeight ? -(float)r->y / (float)s_rawHeight : 0.0f;
        PutMouse(live, EVT_MOUSE_RELATIVE, 5, 0, dx, dy, s_rawButtons);
        return;
    }
    float x, y;
    NormalisedPosition(r->x, r->y, &x, &y);
    // A move that leaves the normalised position unchanged queues nothing.
    if (x == s_lastX && y == s_lastY) return;
    s_lastX = x;
    s_lastY = y;
    PutMouse(live, EVT_MOUSE_MOVE, 5, 0, x, y, s_rawButtons);
}

void Wheel(EvtQueue* live, const OsInputRecord* r) {
    // Returning here keeps s_lastX and s_lastY at the place where the capture began.
    if (s_captured) return;
    NormalisedPosition(r->x, r->y, &s_lastX, &s_lastY);
    PutMouse(live, EVT_WHEEL, r->a, 0, s_lastX, s_lastY, s_rawButtons);
}

}  // namespace

void EvtOsTranslate(OsInputRecord* r, EvtQueue* live) {
    // A record's time (0: none) is on the millisecond clock the window stamps with.
    const i32 age = (i32)(ExeTimeGetMs() - r->time);
    s_recordAged = r->time != 0;
    // The difference is signed, so a stamp later than the clock gives age 0, and a wrapped clock
    // still works: now 5 and time 0xFFFFFFFB give 10.
    s_recordAge = age > 0 ? (u32)age : 0;
    switch (r->kind) {
        case 0: PutChar(live, EVT_CHAR, r); break;
        case 2: EvtQueuePutMarked(live, EVT_DRIVER_ERROR, 0, nullptr); break;
        case 3: EvtQueuePutMarked(live, EVT_PRIVATE_MESSAGE, 0, nullptr); break;
        case 4: PutBlock(live, EVT_IME_CANDIDATES_CHANGED, r, 8, 7); break;
        case 5: PutBlock(live, EVT_IME_CANDIDATES_OPENED, r, 8, 7); break;
        case 6: EvtQueuePutMarked(live, EVT_IME_CANDIDATES_CLOSED, 0, nullptr); break;
        case 7: PutChar(live, EVT_IME_CHAR, r); break;
        case 8:
            s_imeWord = r->a;
            s_imeKind = r->b;
            PutWords(live, EVT_IME_STATE, (u32)r->x, r->a, r->b);
            break;
        case 9: PutBlock(live, EVT_IME_TEXT_NOTICE, r, 4, 3); break;
        case 10: EvtQueuePutMarked(live, EVT_IME_NOTICE, 0, nullptr); break;
        case 11: PutWords(live, EVT_IME_NOTICE_WORDS, (u32)r->x, r->a, r->b); break;
        case 12: {
            const u32* block = (const u32*)r->c;
            if (!block) break;
            u32 head[9];
            memcpy(head, block, 32);
            // Adds a ninth word, the byte count of the tail. With 10 and 4 in words 6 and 7, 14
            // bytes are copied from offset 32 and the entry holds 50.
            head[8] = block[6] + block[7];
            EvtQueuePutMarked(live, EVT_IME_COMPOSITION, 36, head, head[8], (const u8*)block + 32);
            break;
        }
        case 13:
            // Codes above the bound are dropped here, which keeps the key sets small.
            if (r->a <= EVT_KEY_MAX) KeyDown(live, r->a, r->b);
            break;
        case 14:
            if (r->a <= EVT_KEY_MAX) KeyUp(live, r->a, r->b);
            break;
        case 15: EvtQueuePutMarked(live, EVT_FOCUS_LOST, 0, nullptr); break;
        case 16: ButtonDown(live, r); break;
        case 17: EvtQueuePutMarked(live, EVT_MOUSE_LEAVE, 0, nullptr); break;
        case 18: Move(live, r); break;
        case 19: ButtonUp(live, r); break;
        case 20: ReleaseAllButtons(live); break;
        case 21: Wheel(live, r); break;
        case 22: {
            u32 data[2] = {(u32)r->x, (u32)r->y};
            EvtQueuePutMarked(live, EVT_WINDOW_MOVED, 8, data);
            break;
        }
        case 23: PutWord(live, EVT_ACTIVATE_APP, r->a ? 1 : 0); break;
        case 24:
            if (r->a == 0) ReleaseAllKeys(live);
            break;
        case 25: EvtQueuePutMarked(live, EVT_FOCUS_GAINED, 0, nullptr); break;
        case 26: {
            u32 data[2] = {(u32)r->x, (u32)r->y};
            // The new size applies at once, so the positions in the records that follow are scaled
            // by it.
            s_rawWidth = data[0];
            s_rawHeight = data[1];
            EvtQueuePutMarked(live, EVT_RESIZED, 8, data);
            break;
        }
        default:
            break;
    }
    s_recordAged = 0;
    // The records that carry a block hand it over.
    if (r->kind == 4 || r->kind == 5 || r->kind == 9 || r->kind == 12) {
        // The queue holds its own copy, so the block is freed whether or not the put succeeded.
        // Clearing r->c keeps the reused record from pointing at freed memory.
        MemFree((void*)r->c);
        r->c = 0;
    }
}

void EvtOsPump(EvtQueue* live) {
    OsInputPumpState state = {0, 0};
    while (OsInputPumpOne(&state))
        if (state.quit) break;
    OsInputRecord record;
    memset(&record, 0, sizeof record);
    while (OsInputNext(&record)) EvtOsTranslate(&record, live);
    // Queued last, so the input gathered before the quit still comes ahead of the shutdown.
    if (state.quit) EvtQueuePutMarked(live, EVT_SHUTDOWN, 0, nullptr);
}

// ---- the dispatched state ----

void EvtTrackInput(u32 kind, u32 size, const void* data) {
    const u8* p = (const u8*)data;
    u32 w[6] = {};
    // Copies 24 bytes, 12 or none, so a short entry is not read past its end. The cases below
    // check the size again before they use the words.
    if (size >= 12 && data) memcpy(w, p, size >= 24 ? 24 : 12);
    switch (kind) {
        case EVT_KEY_DOWN:
        case EVT_KEY_UP:
            if (size < 12) return;
            // Key codes from a replayed file are not trusted.
            if (w[0] <= EVT_KEY_MAX) {
                if (kind == EVT_KEY_DOWN)
                    KeySet(&s_keys, w[0]);
                else
                    KeyClear(&s_keys, w[0]);
            }
            // Taken as the event states it, even when its key code is out of range.
            s_modifiers = w[2];
            break;
        case EVT_BUTTON_DOWN:
        case EVT_MOUSE_MOVE:
        case EVT_BUTTON_UP:
        case EVT_WHEEL:
            if (size < 24) return;
            memcpy(&s_mouseX, &w[2], 4);
            memcpy(&s_mouseY, &w[3], 4);
            s_buttons = w[4];
            break;
        case EVT_RESIZED:
            if (size < 8) return;
            // A resize entry has only 8 bytes, too few to fill w, so it is read directly.
            memcpy(&s_width, p, 4);
            memcpy(&s_height, p + 4, 4);
            break;
        default:
            break;
    }
}

u32 EvtIsKeyDown(u32 keyCode) {
    ED_ASSERT(keyCode <= EVT_KEY_MAX, "EvtOs", __LINE__);
    return KeyIsSet(&s_keys, keyCode);
}

// Asks the system at the moment of the call, so the answer does not follow the raised events as
// EvtIsKeyDown does.
u32 EvtIsCapsLockOn(u32 keyCode) {
    ED_ASSERT(keyCode <= EVT_KEY_MAX, "EvtOs", __LINE__);
    return OsKeyIsToggled(keyCode);
}

u32 EvtIsButtonDown(u32 button) {
    ED_ASSERT(button <= EVT_BUTTON_MAX, "EvtOs", __LINE__);
    return (s_buttons >> button) & 1;
}

EvtClientSize EvtGetClientSize() { return {s_width, s_height}; }

EvtImeState EvtGetImeState() { return {s_imeWord, s_imeKind}; }

void EvtSetImeState(u32 word, u32 kind) {
    s_imeWord = word;
    s_imeKind = kind;
}

void EvtCaptureMouse(u32 button) {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtOs", __LINE__);
    if (ctx->flags & EVT_FLAG_PLAYBACK) return;
    ED_ASSERT(s_buttons != 0, "EvtOs", __LINE__);
    // The press may have been raised after the button already went up in the raw state. Its
    // release would then never end the capture, so none is begun.
    if (button > EVT_BUTTON_MAX || !(s_rawButtons & (1u << button))) return;
    // When relative mode cannot start, neither the mask nor the cursor changes.
    if (!OsMouseBeginRelative()) return;
    s_captured |= 1u << button;
    PutWord(&ctx->live, EVT_CURSOR, 0);
}

// Drops the capture for all buttons at once but leaves s_rawButtons alone, so their releases are
// still reported.
void EvtReleaseMouse(EvtQueue* live) {
    OsMouseEndRelative();
    s_captured = 0;
    PutWord(live, EVT_CURSOR, 1);
}
