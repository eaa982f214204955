// The game window's message queue: messages queued by the window procedure, read back as
// input records with layout-independent key codes, mouse capture while buttons are held,
// relative mouse mode, key-state queries and key labels.
#include "Exe/OsInput.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Exe/Exe.h"
#include "Exe/Ime.h"
#include "Host/Window/HostWindowX11.h"

// ---- key codes ----

struct KeyPair {
    u32 vk;  // virtual key, bit 31 extended
    u32 code;
};

namespace {

// Marks the extended twin of a key, such as the arrow keys as opposed to the numeric pad's, so
// both can have their own code.
const u32 kExt = 0x80000000u;

// The 111 keys with a code (where several keys share a code, the first listed labels it).
const KeyPair s_keyTable[] = {
    {0x12, 0}, {0x11, 1}, {0x10, 2}, {0xDE, 3}, {0xDC, 4}, {0x14, 5}, {0xBC, 6}, {0xBD, 7}, {0xBB, 8},
    {0x1B, 9}, {0xDB, 10}, {0x90 | kExt, 11}, {0xBE, 12}, {0xDD, 13}, {0xBA, 14}, {0xBF, 15}, {0xC0, 17},
    {0x08, 18}, {0x2E | kExt, 19}, {0x0D, 20}, {0x20, 21}, {0x09, 22}, {0x23 | kExt, 23}, {0x24 | kExt, 24},
    {0x2D | kExt, 25}, {0x22 | kExt, 26}, {0x21 | kExt, 27}, {0x28 | kExt, 28}, {0x25 | kExt, 29},
    {0x27 | kExt, 30}, {0x26 | kExt, 31}, {0x6B, 91}, {0x6E, 92}, {0x2E, 92}, {0x6F, 93}, {0xBF | kExt, 93},
    {0x6A, 94}, {0x60, 95}, {0x61, 96}, {0x62, 97}, {0x63, 98}, {0x64, 99}, {0x65, 100}, {0x66, 101},
    {0x67, 102}, {0x68, 103}, {0x69, 104}, {0x2D, 95}, {0x23, 96}, {0x28, 97}, {0x22, 98}, {0x25, 99},
    {0x0C, 100}, {0x27, 101}, {0x24, 102}, {0x26, 103}, {0x21, 104}, {0x0D | kExt, 105}, {0x6D, 106},
    {0x15, 112}, {0x19, 113}, {0x12 | kExt, 114}, {0x11 | kExt, 115},
    // letters, digits and F1-F12 follow
};

}  // namespace

// The 63 listed pairs plus 26 letters, 10 digits and 12 function keys. A key added to the table
// needs this raised too, since the constructor aborts when the totals differ.
enum : u32 { KEY_TABLE_SIZE = 111 };

namespace {

// The same pairs twice: sorted by virtual key for CodeOfVk and by code for VkOfCode.
KeyPair s_byVk[KEY_TABLE_SIZE];
KeyPair s_byCode[KEY_TABLE_SIZE];

int CompareVk(const void* a, const void* b) {
    // Compared rather than subtracted, because keys with bit 31 set would overflow a signed
    // difference.
    u32 x = ((const KeyPair*)a)->vk, y = ((const KeyPair*)b)->vk;
    return x < y ? -1 : x > y;
}
int CompareCode(const void* a, const void* b) {
    const KeyPair* x = (const KeyPair*)a;
    const KeyPair* y = (const KeyPair*)b;
    if (x->code != y->code) return x->code < y->code ? -1 : 1;
    return 0;
}

// Fills both tables during static initialization, so the look-ups below work only after this
// constructor has run.
struct KeyTablesInit {
    KeyTablesInit() {
        u32 n = 0;
        for (const KeyPair& p : s_keyTable) s_byVk[n++] = p;
        for (u32 c = 0; c < 26; c++) s_byVk[n++] = {0x41 + c, 65 + c};
        for (u32 c = 0; c < 10; c++) s_byVk[n++] = {0x30 + c, 48 + c};
        for (u32 c = 0; c < 12; c++) s_byVk[n++] = {0x70 + c, 32 + c};
        if (n != KEY_TABLE_SIZE) abort();
        memcpy(s_byCode, s_byVk, sizeof s_byVk);
        // Stable order by code: insertion sort keeps the first listed key of a shared code first.
        for (u32 i = 1; i < n; i++) {
            KeyPair k = s_byCode[i];
            u32 j = i;
            // Strictly greater, so equal codes are not swapped. Code 95 is listed for 0x60 and
            // later for 0x2D, and VkOfCode(95) therefore gives 0x60.
            while (j > 0 && CompareCode(&s_byCode[j - 1], &k) > 0) {
                s_byCode[j] = s_byCode[j - 1];
                j--;
            }
            s_byCode[j] = k;
        }
        // The sort need not be stable here, because no virtual key occurs twice.
        qsort(s_byVk, n, sizeof(KeyPair), CompareVk);
    }
} s_keyTablesInit;

u32 CodeOfVk(u32 vk) {
    KeyPair key = {vk, 0};
    const KeyPair* hit = (const KeyPair*)bsearch(&key, s_byVk, KEY_TABLE_SIZE, sizeof(KeyPair), CompareVk);
    return hit ? hit->code : OS_KEY_UNKNOWN;
}

// A binary search for the lower bound, since a plain bsearch could land on any of the keys sharing
// a code. The result may carry the extended bit, and it is 0 when no key has the code.
u32 VkOfCode(u32 code) {
    u32 lo = 0, hi = KEY_TABLE_SIZE;
    while (lo < hi) {  // the first entry with this code
        u32 mid = (lo + hi) / 2;
        if (s_byCode[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < KEY_TABLE_SIZE && s_byCode[lo].code == code ? s_byCode[lo].vk : 0;
}

// The US English layout: set-1 scan codes 0x01-0x58 to virtual keys.
const u8 s_usScanToVk[0x59] = {
    0,    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,  // 00-0F
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,  // 10-1F
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,  // 20-2F
    0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 30-3F
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,  // 40-4F
    0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A, 0x7B,                                            // 50-58
};

u32 UsScanToVk(u32 scan) { return scan < sizeof s_usScanToVk ? s_usScanToVk[scan] : 0; }

u32 UsVkToScan(u32 vk) {
    // Drops the extended bit, as the scan table knows only the low byte.
    vk &= 0xFF;
    // The numeric pad's digits and operators sit on the navigation keys' scan codes.
    static const u8 pad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (vk >= 0x60 && vk <= 0x69) return pad[vk - 0x60];
    if (vk == 0x6E) return 0x53;
    if (vk == 0x6F) return 0x35;
    // The lowest scan code wins where two keys share a virtual key: Shift (0x10) gives 0x2A, not
    // 0x36.
    for (u32 s = 1; s < sizeof s_usScanToVk; s++)
        if (s_usScanToVk[s] == vk) return s;
    return 0;
}

// The character a virtual key types on the US layout (0 for none), without or with Shift.
wchar UsVkToChar(u32 vk, bool shift) {
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    // The virtual keys of letters equal their capitals, so 0x41 is 'A' and adding 0x20 gives 'a'.
    // Caps Lock is not considered here; KeyDownChar folds it into the shift argument.
    if (vk >= 0x41 && vk <= 0x5A) return (wchar)(shift ? vk : vk + 0x20);
    if (vk >= 0x30 && vk <= 0x39) return (wchar)(shift ? kShiftedDigits[vk - 0x30] : vk);
    if (vk >= 0x60 && vk <= 0x69) return (wchar)('0' + vk - 0x60);
    static const struct {
        u8 vk;
        char plain, shifted;
    } kKeys[] = {
        {0x08, 8, 8},       {0x09, 9, 9},       {0x0D, 13, 13},     {0x1B, 27, 27},     {0x20, ' ', ' '},
        {0x6A, '*', '*'},   {0x6B, '+', '+'},   {0x6D, '-', '-'},   {0x6E, '.', '.'},   {0x6F, '/', '/'},
        {0xBA, ';', ':'},   {0xBB, '=', '+'},   {0xBC, ',', '<'},   {0xBD, '-', '_'},   {0xBE, '.', '>'},
        {0xBF, '/', '?'},   {0xC0, '`', '~'},   {0xDB, '[', '{'},   {0xDC, '\\', '|'}, {0xDD, ']', '}'},
        {0xDE, '\'', '"'},
    };
    for (const auto& k : kKeys)
        if (k.vk == vk) return (wchar)(shift ? k.shifted : k.plain);
    return 0;
}

}  // namespace

// Works from the key's position: bits 16-23 of lParam hold the scan code, and wParam counts only
// when the US table has no entry for it. Scan code 0x48 with the extended bit is the up arrow,
// code 31; without it the key is the numeric pad's 8, code 103, whatever Num Lock made of wParam.
u32 OsInputKeyCodeFromMessage(u32 wParam, u32 lParam) {
    if (wParam == 0x2C) return 16;  // Print Screen
    u32 vk = UsScanToVk((lParam >> 16) & 0xFF);
    if (!vk) vk = wParam & 0xFF;
    if (lParam & 0x01000000u) vk |= kExt;
    return CodeOfVk(vk);
}

// Goes from code to virtual key to scan code and back through the layout, so a different layout
// would only change the last look-up. Code 65 becomes 0x41, scan code 0x1E and 'A'; code 6 becomes
// 0xBC, scan code 0x33 and ','. Keys without a character give 0.
wchar OsKeyCodeToChar(u32 code) {
    u32 vk = VkOfCode(code);
    if (!vk) return 0;
    u32 scan = UsVkToScan(vk);
    // This display's current layout is the US layout.
    u32 current = scan ? UsScanToVk(scan) : 0;
    if (current >= 0x41 && current <= 0x5A) return (wchar)current;  // letters are labelled in capitals
    return current ? UsVkToChar(current, false) : 0;
}

// ---- key state ----

namespace {

// Indexed by key code, not by virtual key. The entries are atomic so that OsKeyIsHeldAsync can be
// called from another thread.
std::atomic<u8> s_keyDown[OS_INPUT_KEY_COUNT];
u32 s_capsToggled;

// Called both when a message is dispatched and when it is queued, so seeing one press twice must
// not change the outcome.
void TrackKey(u32 message, u32 wParam, u32 lParam) {
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    if ((!down && !up) || wParam == 229) return;
    u32 code = OsInputKeyCodeFromMessage(wParam, lParam);
    // A code outside the array is dropped before it can be used as an index.
    if (code >= OS_INPUT_KEY_COUNT) return;
    // Toggles only on the change from up to down. Auto-repeat and a second sight of the same press
    // find the entry already set, which is why this test comes before the store.
    if (down && code == 5 && !s_keyDown[5]) s_capsToggled ^= 1;
    s_keyDown[code] = down ? 1 : 0;
    // The right-hand Alt and Control keys count as Alt and Control.
    if (code == 114) s_keyDown[0] = s_keyDown[114].load();
    if (code == 115) s_keyDown[1] = s_keyDown[115].load();
}

}  // namespace

// Answers for Shift alone, as the assertion demands.
u32 OsKeyIsDown(u32 code) {
    ED_ASSERT(code == 2, "OsInput", __LINE__);
    return s_keyDown[2];
}

// Answers for Caps Lock alone. The state counts presses seen since the last reset, starting from
// off.
u32 OsKeyIsToggled(u32 code) {
    ED_ASSERT(code == 5, "OsInput", __LINE__);
    return s_capsToggled;
}

// Out-of-range codes read as not held instead of tripping an assertion.
u32 OsKeyIsHeldAsync(u32 code) { return code < OS_INPUT_KEY_COUNT ? s_keyDown[code].load(std::memory_order_relaxed) : 0; }

u32 OsKeyIsDownNow(u32 code) {
    // The accepted codes are Alt, Control, Shift, Space and the right arrow.
    ED_ASSERT(code == 0 || code == 1 || code == 2 || code == 21 || code == 30, "OsInput", __LINE__);
    return s_keyDown[code];
}

// ---- the message queue ----

namespace {

// Records of one size laid end to end as bytes; the read position, frame marks and close mark are
// byte offsets into it.
Array<u8> s_inputQueue;
u32 s_recordSize;
// Offset of the latest queued WM_CLOSE, or -1 for none. It lets OsInputEndFrame act on a close
// that nobody read.
i32 s_closeMark = -1;
u32 s_readPos;
// Where the queue ended at the last two frame ends, used in turn through s_frameIndex.
u32 s_framePos[2];
u32 s_frameIndex;
u32 s_quitPosted;

// Mouse state.
u32 s_buttons;
u32 s_tracking;
u32 s_relative;
i32 s_cursorX, s_cursorY;  // screen
// The cursor position before relative mode, put back when the mode ends.
i32 s_savedX, s_savedY;
i32 s_centreX, s_centreY;

void QueueEmpty() {
    s_inputQueue.count = 0;
    s_readPos = 0;
    s_framePos[0] = s_framePos[1] = 0;
    s_closeMark = -1;
}

void Append(const void* record, u32 bytes) {
    if (s_inputQueue.growStep != 4096) s_inputQueue.growStep = 4096;
    // The first record fixes the size for the queue until OsInputReset, because OsInputNext steps
    // by it.
    if (s_recordSize == 0) s_recordSize = bytes;
    ED_ASSERT(bytes == s_recordSize, "OsInput", __LINE__);
    u32 at = s_inputQueue.count;
    s_inputQueue.Reserve(at + bytes, at);
    memcpy(s_inputQueue.data + at, record, bytes);
    s_inputQueue.count = at + bytes;
}

}  // namespace

u32 OsInputQueueMessage(HostWindow* window, u32 message, u32 wParam, u32 lParam) {
    TrackKey(message, wParam, lParam);
    OsInputMessage record = {window, message, wParam, lParam, 0, HostWindowGetMessageTime()};
    // Runs before the append and receives the record itself, so whatever the input method leaves
    // in it is what gets queued. An eaten message is queued as well; the caller learns of it from
    // the result.
    u32 eaten = ImeFilterMessage(&record);
    // Taken before the append, so the mark is the offset at which the close record will start.
    if (message == WM_CLOSE) s_closeMark = (i32)s_inputQueue.count;
    Append(&record, sizeof record);
    return eaten;
}

// Skips key tracking, the input method filter and the close mark; the record takes effect only
// when it is read.
void OsInputQueueRecord(const OsInputMessage* record) { Append(record, sizeof *record); }

namespace {

// The window quits: it is destroyed and the pump reports the quit.
void WindowQuit(HostWindow* window) {
    // The window may already be gone if a close was handled before, hence the check before
    // destroying it.
    if (window && HostWindowIsWindow(window)) HostWindowDestroy(window);
    s_quitPosted = 1;
}

void WindowOrigin(HostWindow* window, i32* x, i32* y) {
    // Stays at 0, 0 when the window no longer exists.
    HostRect r = {};
    if (window && HostWindowIsWindow(window)) HostWindowGetRect(window, &r);
    *x = r.left;
    *y = r.top;
}

// A button message -> 1 with the button and the step (0 down, 1 up, 2 double click).
u32 ButtonMessage(u32 message, u32 wParam, u32* button, u32* step) {
    // The wheel message lies inside the numeric range of the button messages and has to be
    // excluded by name. Within a button, the three messages follow one another, so WM_RBUTTONUP
    // minus WM_RBUTTONDOWN gives step 1.
    if (message < WM_LBUTTONDOWN || message > WM_XBUTTONDBLCLK || message == WM_MOUSEWHEEL) return 0;
    if (message <= WM_LBUTTONDBLCLK)
        *button = 0, *step = message - WM_LBUTTONDOWN;
    else if (message <= WM_RBUTTONDBLCLK)
        *button = 2, *step = message - WM_RBUTTONDOWN;
    else if (message <= WM_MBUTTONDBLCLK)
        *button = 1, *step = message - WM_MBUTTONDOWN;
    else
        *button = (wParam >> 16) == 1 ? 3 : 4, *step = message - WM_XBUTTONDOWN;
    return 1;
}

// One message -> 1 with a record, 0 when it makes none.
u32 Translate(const OsInputMessage* m, OsInputRecord* out) {
    *out = OsInputRecord{};
    switch (m->message) {
        case WM_CLOSE:
            WindowQuit(m->window);
            return 0;
        case WM_CAPTURECHANGED:
            // Releasing the last button clears s_buttons before letting go of the capture, so the
            // notice that follows makes no record. Only a capture taken away while a button is
            // held is reported.
            if (!s_buttons) return 0;
            s_buttons = 0;
            out->kind = OS_INPUT_CAPTURE_LOST;
            return 1;
        case WM_MOUSELEAVE:
            s_tracking = 0;
            break;
        case WM_MOUSEMOVE: {
            s_tracking = 1;  // the next leave is reported
            // Sign-extended, because a captured mouse can be left of or above the window and so
            // have negative coordinates.
            i32 x = (i16)(m->lParam & 0xFFFF), y = (i16)(m->lParam >> 16);
            i32 ox, oy;
            WindowOrigin(m->window, &ox, &oy);
            // Relative moves are distances from the screen centre. With the centre at 960, 540 and
            // the window at 100, 50, a move to 870, 495 is reported as 10, 5.
            if (s_relative) {
                *out = {OS_INPUT_MOUSE_MOVE, x + ox - s_centreX, y + oy - s_centreY, 0, 0, 0};
                // Putting the cursor back causes another move message, this time with no distance.
                // Not moving it again for that one keeps the messages from feeding themselves
                // endlessly.
                if (out->x || out->y) HostCursorSetPos(s_centreX, s_centreY);
                s_cursorX = s_centreX;
                s_cursorY = s_centreY;
                return 1;
            }
            s_cursorX = x + ox;
            s_cursorY = y + oy;
            break;
        }
        default:
            break;
    }
    u32 button, step;
    if (ButtonMessage(m->message, m->wParam, &button, &step)) {
        // A double click arrives in place of the second press, so it counts as a press too.
        if (step != 1) {
            // Captured at the first press only, so that a release outside the window still reaches
            // it.
            if (!s_buttons && m->window && HostWindowIsWindow(m->window)) HostWindowSetCapture(m->window);
            s_buttons |= 1u << button;
        } else {
            u32 had = s_buttons;
            s_buttons &= ~(1u << button);
            // The capture is held until the last button is up, so a drag survives the release of
            // another button.
            if (had && !s_buttons) HostWindowReleaseCapture();
        }
    }
    return OsInputTranslate(m, out);
}

}  // namespace

u32 OsInputTranslate(const OsInputMessage* m, OsInputRecord* out) {
    *out = OsInputRecord{};
    i32 lx = (i16)(m->lParam & 0xFFFF);
    i32 ly = (i16)(m->lParam >> 16);
    // Bit 30 of lParam says the key was already down, which marks auto-repeat.
    u32 repeat = (m->lParam & 0x40000000u) ? 0x4000 : 0;
    switch (m->message) {
        case WM_CHAR:
            // Control characters are not text: Backspace and Return reach the program through
            // their key records instead.
            if (m->wParam < 32 || m->wParam == 127) return 0;
            *out = {OS_INPUT_CHAR, 0, 0, m->wParam & 0xFFFF, repeat, 0};
            return 1;
        case WM_DEVICECHANGE:
            if (m->wParam != 0x8000 && m->wParam != 0x8004) return 0;
            *out = {OS_INPUT_DEVICE_CHANGE, 0, 0, m->wParam == 0x8000 ? 1u : 0u, 0, 0};
            return 1;
        // Here 0x8000 is a message number, unrelated to the wParam value tested under
        // WM_DEVICECHANGE.
        case 0x8000:
            out->kind = OS_INPUT_RENDER_TARGET_LOST;
            return 1;
        case 0x8001:
            out->kind = OS_INPUT_DEVICE_RESET;
            return 1;
        case 0x8003:
            if (m->wParam < 32 || m->wParam == 127) return 0;
            *out = {OS_INPUT_IME_CHAR, 0, 0, m->wParam, repeat, 0};
            return 1;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            if (m->wParam == 229) return 0;  // the input method's own key
            u32 code = OsInputKeyCodeFromMessage(m->wParam, m->lParam);
            // Only the presses of Alt+Return and Alt+F4 are withheld; their releases still make
            // records.
            if (m->message == WM_SYSKEYDOWN && (code == OS_KEY_RETURN || code == OS_KEY_F4)) return 0;
            bool down = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
            *out = {down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP, 0, 0, code, repeat, 0};
            return 1;
        }
        case WM_KILLFOCUS:
            ImeFocusLost();
            out->kind = OS_INPUT_FOCUS_LOST;
            return 1;
        case WM_SETFOCUS:
            ImeFocusGained();
            out->kind = OS_INPUT_FOCUS_GAINED;
            return 1;
        case WM_MOUSELEAVE:
            out->kind = OS_INPUT_MOUSE_LEAVE;
            return 1;
        case WM_MOUSEMOVE:
            *out = {OS_INPUT_MOUSE_MOVE, lx, ly, 0, 0, 0};
            return 1;
        case WM_MOUSEWHEEL: {
            i32 ox, oy;
            // The wheel message carries screen coordinates, unlike the other mouse messages, so
            // the window's origin is subtracted. The high word of wParam is a signed step: 0xFF88
            // becomes -120, stored in an unsigned field, and the reader must cast it back.
            WindowOrigin(m->window, &ox, &oy);
            *out = {OS_INPUT_WHEEL, lx - ox, ly - oy, (u32)(i32)(i16)(m->wParam >> 16), 0, 0};
            return 1;
        }
        case WM_MOVE:
            *out = {OS_INPUT_MOVE, lx, ly, 0, 0, 0};
            return 1;
        case WM_ACTIVATEAPP:
            *out = {OS_INPUT_ACTIVATE_APP, 0, 0, m->wParam, 0, 0};
            return 1;
        case WM_ACTIVATE:
            *out = {OS_INPUT_ACTIVATE, 0, 0, (m->wParam & 0xFFFF) ? 1u : 0u, 0, 0};
            return 1;
        case WM_SIZE:
            *out = {OS_INPUT_SIZE, lx, ly, 0, 0, 0};
            return 1;
        case WM_TIMER:
            out->kind = OS_INPUT_TIMER;
            return 1;
        default:
            break;
    }
    u32 button, step;
    // Whatever is neither listed above nor a button is offered to the input method, which decides
    // whether there is a record.
    if (!ButtonMessage(m->message, m->wParam, &button, &step)) return ImeTranslateMessage(m, out);
    if (step != 1)
        *out = {OS_INPUT_BUTTON_DOWN, lx, ly, button, step == 2 ? 1u : 0u, 0};
    else
        *out = {OS_INPUT_BUTTON_UP, lx, ly, button, 0, 0};
    return 1;
}

u32 OsInputNext(OsInputRecord* out) {
    ED_ASSERT(out, "OsInput", __LINE__);
    // The size is 0 until something is queued, and without that test an empty queue would satisfy
    // the comparison. Messages that make no record are passed over within the same call.
    while (s_recordSize && s_inputQueue.count - s_readPos >= s_recordSize) {
        OsInputMessage m;
        memcpy(&m, s_inputQueue.data + s_readPos, sizeof m);
        s_readPos += s_recordSize;
        // The message has been copied out, so the queue can start again from offset 0 before it is
        // translated. A close mark is cleared with it, but Translate still handles the close from
        // the copy.
        if (s_readPos >= s_inputQueue.count) QueueEmpty();
        if (Translate(&m, out)) {
            // Set after Translate, which overwrites the whole record.
            out->time = m.time;
            return 1;
        }
    }
    return 0;
}

u32 OsInputPumpOne(OsInputPumpState* state) {
    HostMessage m;
    if (!HostWindowGetMessage(&m, 0)) {
        // A quit from WindowQuit is reported once, and only when no messages are waiting. The quit
        // field is only ever set here, so the caller has to clear it beforehand.
        if (!s_quitPosted) return 0;
        s_quitPosted = 0;
        state->quit = 1;
        return 1;
    }
    if (m.message == OS_INPUT_QUIT_MESSAGE) {
        state->quit = 1;
        return 1;
    }
    // A key the input method keeps for itself is neither translated nor dispatched; every
    // other message is left to the system.
    state->unhandled = ImeKeyEaten(m.message, (u32)m.wParam, (u32)m.lParam) ? 0 : 1;
    if (!state->unhandled) return 1;
    // Window procedures may change the floating-point precision, so it is saved and restored
    // around the dispatch.
    u32 precision = ExeFpuGetPrecision();
    OsInputDispatchMessage(&m);
    ExeFpuSetPrecision(precision);
    return 1;
}

namespace {

// The character a key-down message types on this display's keyboard layout (the US
// layout) with the key state the queue has seen, 0 for none. Control with a letter types
// the letter's control character; the Alt chords are left to the system's menu keys.
wchar KeyDownChar(const HostMessage* m) {
    if (m->message != WM_KEYDOWN) return 0;
    if (HostWindowX11TypesChars(m->window)) return 0;  // the display sends the characters of its layout
    u32 vk = (u32)m->wParam & 0xFF;
    // Control+C (0x43) types character 3. With Alt held as well, the key falls through and types
    // its ordinary character.
    if (s_keyDown[OS_KEY_CTRL] && !s_keyDown[OS_KEY_ALT]) return vk >= 0x41 && vk <= 0x5A ? (wchar)(vk - 0x40) : 0;
    bool shift = s_keyDown[OS_KEY_SHIFT] != 0;
    // Caps Lock reverses Shift for letters only, so the two together type a small letter.
    if (vk >= 0x41 && vk <= 0x5A && s_capsToggled) shift = !shift;
    return UsVkToChar(vk, shift);
}

}  // namespace

void OsInputDispatchMessage(const HostMessage* m) {
    // The key state follows the messages as they are taken, as the system's does.
    TrackKey(m->message, (u32)m->wParam, (u32)m->lParam);
    // Worked out after the key state is updated, so Shift is current, but before the dispatch,
    // whose handlers could alter that state.
    wchar ch = KeyDownChar(m);
    HostWindowDispatch(m);
    if (ch) {
        // Sent after the key press so that handlers see the key first. It keeps the same lParam,
        // so a repeated key also gives a repeated character.
        HostMessage typed = {m->window, WM_CHAR, ch, m->lParam};
        HostWindowDispatch(&typed);
    }
}

void OsInputEndFrame(HostWindow* window) {
    s_frameIndex ^= 1;
    // This mark was set two calls ago, so an unread record survives at least one whole frame. If
    // nothing is read and the queue holds 2 records at the first call and 5 at the second, the
    // third call cuts 2 and the other mark moves from 5 to 3.
    u32 cut = s_framePos[s_frameIndex];
    // Records already read go at once, without waiting for their mark.
    if (s_readPos > cut) cut = s_readPos;
    if (cut > s_inputQueue.count) cut = s_inputQueue.count;
    s_framePos[s_frameIndex] = s_inputQueue.count;
    if (!cut) return;
    memmove(s_inputQueue.data, s_inputQueue.data + cut, s_inputQueue.count - cut);
    s_inputQueue.count -= cut;
    s_readPos = s_readPos > cut ? s_readPos - cut : 0;  // unread records before the cut are dropped
    for (u32& pos : s_framePos) pos = pos > cut ? pos - cut : 0;
    if (s_closeMark >= 0) {
        // A close that falls to the cut still quits the window, so closing works even while the
        // program reads no input.
        if ((u32)s_closeMark < cut) {
            s_closeMark = -1;
            WindowQuit(window);
        } else {
            s_closeMark -= (i32)cut;
        }
    }
}

// ---- relative mode ----

u32 OsMouseBeginRelative() {
    // A second begin must not run on, or the centre would replace the saved cursor position.
    if (s_relative) return 1;
    u32 w, h;
    HostScreenGetSize(&w, &h);
    if (!w || !h) return 0;
    s_savedX = s_cursorX;
    s_savedY = s_cursorY;
    s_centreX = (i32)(w / 2);
    s_centreY = (i32)(h / 2);
    // On failure the mode stays off and the cursor remains visible.
    if (!HostCursorSetPos(s_centreX, s_centreY)) return 0;
    s_cursorX = s_centreX;
    s_cursorY = s_centreY;
    HostCursorShow(0);
    // Set last, once the centre is known and the cursor stands on it, because Translate measures
    // from there.
    s_relative = 1;
    return 1;
}

void OsMouseEndRelative() {
    // Without a matching begin there is no saved position to return to.
    if (!s_relative) return;
    s_cursorX = s_savedX;
    s_cursorY = s_savedY;
    HostCursorSetPos(s_cursorX, s_cursorY);
    s_relative = 0;
    HostCursorShow(1);
}

void OsInputReset() {
    s_inputQueue.FreeStorage();
    // Lets the next record choose the size afresh.
    s_recordSize = 0;
    QueueEmpty();
    s_frameIndex = 0;
    s_quitPosted = 0;
    HostWindowClearQuit();
    s_buttons = 0;
    s_tracking = 0;
    // Done before the positions are zeroed, so the cursor returns to where the user left it and is
    // shown again.
    if (s_relative) OsMouseEndRelative();
    s_cursorX = s_cursorY = 0;
    for (auto& key : s_keyDown) key.store(0);
    s_capsToggled = 0;
}

// Media Center exists only on Windows, so there is nothing to restart here.
void OsRestartMediaCenter() {}
