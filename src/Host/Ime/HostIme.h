// The input method of the current keyboard layout, as the input-method layer of the platform
// sees it: the layout, the open state and conversion mode, the composition strings, the
// candidate list, the reading string and the input method's identity, and the commands it
// takes. A back end is a table of these calls. The program runs the null back end (a layout
// without an input method, never a composition); tests install a scripted one.
#pragma once
#include "Host/Os/OsTypes.h"

// One item of the composition, as the input method reports it.
enum : u32 {
    HOST_IME_COMP_ATTR = 0x10,    // one attribute byte per character
    HOST_IME_COMP_CLAUSE = 0x20,  // u32 clause offsets, the last one the length
    HOST_IME_CURSOR_POS = 0x80,   // the answer is the cursor itself
    HOST_IME_COMP_STR = 0x8,      // UTF-16 characters
    HOST_IME_RESULT_STR = 0x800,  // UTF-16 characters
};

// The candidate list of the input context: the strings of the whole list.
struct HostImeCandidateList {
    u32 count;
    u32 selection;
    u32 pageStart;
    u32 pageSize;
    const wchar* const* strings;  // count strings, each terminated
};

struct HostImeBackEnd {
    // The keyboard layout handle (language in the low 16 bits; 0x2000xxxx and up: an input
    // method of the classic kind).
    u32 (*layout)();
    // 1 when the text services framework is usable on this system.
    u32 (*textServices)();
    u32 (*openStatus)();
    u32 (*conversionMode)();
    // An item of the composition (bytes written, at most bytes), or the cursor position for
    // HOST_IME_CURSOR_POS; 0 when none.
    u32 (*composition)(u32 item, void* buffer, u32 bytes);
    // The candidate list -> 1, 0 when there is none.
    u32 (*candidates)(HostImeCandidateList* out);
    // A notification to the input method (action, index, value) -> 1 when taken.
    u32 (*notify)(u32 action, u32 index, u32 value);
    // The client's own input context is associated with the window (1) or none is (0).
    void (*associate)(u32 own);
    // The input method's file name ("" when none) -> its length.
    u32 (*fileName)(char* out, u32 size);
    // The file version of the input method -> 1, 0 without a version resource.
    u32 (*version)(u32* major, u32* minor);
    // The input method's own reading-string call: characters written (at most capacity),
    // the selection and the vertical flag; 0xFFFFFFFF when the input method has none.
    u32 (*readingString)(wchar* out, u32 capacity, u32* selection, u32* vertical);
    // The real key behind the input method's processing key.
    u32 (*virtualKey)();
    // A virtual key's state: 0x8000 held, bit 0 toggled.
    u32 (*keyState)(u32 virtualKey);
    // The text service's keystrokes (down: 1 key down, 0 key up, with the key message's
    // wParam and lParam): whether a service wants the key, and the key handed to it -> 1
    // when the service ate it.
    u32 (*keyWanted)(u32 down, u32 wParam, u32 lParam);
    u32 (*keyTaken)(u32 down, u32 wParam, u32 lParam);
};

// The back end in use (never null).
const HostImeBackEnd* HostIme();
// Installs a back end (null: the null back end); answers the previous one.
const HostImeBackEnd* HostImeSetBackEnd(const HostImeBackEnd* backEnd);
// The null back end: an English layout without an input method.
const HostImeBackEnd* HostImeNullBackEnd();
