// Headless windows, their message queue, timers and pictures.
#include "Host/Window/HostWindow.h"

#include <pthread.h>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Host/Os/OsClock.h"
#include "Host/Os/OsEndian.h"
#include "Host/Window/HostDialog.h"
#include "Host/Window/HostWindowList.h"
#include "Host/Window/HostWindowX11.h"

namespace {

const u32 kScreenWidth = 1024;
const u32 kScreenHeight = 768;
const u32 kTimersPerWindow = 8;
const u32 kMinTimerMs = 10;
const u32 kKeptBoxes = 16;
const u32 kBoxTextBytes = 1024;
const u32 kBoxCaptionBytes = 260;

// One slot of a window's timer table. The due time is in NowMs milliseconds, the monotonic clock,
// and must not be mixed with the message times from ExeTimeGetMs.
struct HostTimer {
    u32 id;  // 0: unused
    u32 periodMs;
    u64 due;
};

}  // namespace

// A window stays linked in s_windows from its creation until HostWindowDestroy frees it. Its
// thread is the one that created it, and only that thread's message loop takes the window's
// messages, paints and timers.
struct HostWindow {
    HostWindow* next;
    pthread_t thread;
    HostWindowProc proc;
    char className[64];
    char title[260];
    u32 style;
    u32 exStyle;
    HostRect rect;
    u32 visible;
    u32 minimized;
    u32 needsPaint;
    // Set once, by HostWindowDestroy. From then on posts, lookups and the message loop pass the
    // window over, while HostWindowSend still reaches it until it leaves the list.
    u32 destroying;
    uintptr_t userData;
    HostTimer timers[kTimersPerWindow];
    // Owned by the window: width * height * 3 bytes with no padding between rows. Both picture
    // sizes are 0 while this is null.
    u8* picture;
    u32 pictureWidth;
    u32 pictureHeight;
    // Not owned: HostCursorDestroy sets it back to null in the windows that use the cursor.
    HostCursor* cursor;  // the window's own cursor, null the system arrow
};

struct HostCursor {
    u32 colour[HOST_CURSOR_SIDE * HOST_CURSOR_SIDE];
    u8 mask[HOST_CURSOR_MASK_BYTES];
    i32 hotX, hotY;
};

namespace {

// Guards the window list, the queue, the capture, the cursor state and the kept boxes. It is not
// recursive, so it must be released before a window procedure runs or another function here that
// locks is called.
pthread_mutex_t s_windowLock = PTHREAD_MUTEX_INITIALIZER;
// One condition serves all message loops, so wakers broadcast: a single signal could wake a thread
// that owns none of the windows concerned.
pthread_cond_t s_wake;
pthread_once_t s_wakeOnce = PTHREAD_ONCE_INIT;
HostWindow* s_windows;  // in creation order
HostMessage* s_queue;
u32 s_queueCount;
u32 s_queueCapacity;
HostWindow* s_capture;
// The cursor counts as shown while this is 0 or more. It starts at 0, shown.
i32 s_cursorCount;
HostCursor* s_currentCursor;
HostRect s_clip;
u32 s_clipped;
// The calling thread's quit request: the exit code once HostWindowPostQuit was called.
thread_local u32 t_quitPosted;
thread_local i32 t_quitCode;
thread_local u32 t_messageTime;  // of the message the thread took last

struct HostBox {
    char text[kBoxTextBytes];
    char caption[kBoxCaptionBytes];
};
// A ring of the last 16 boxes: box number n lies in slot n % 16, so the seventeenth box (n = 16)
// overwrites slot 0.
HostBox s_boxes[kKeptBoxes];
u32 s_boxCount;

// The condition must time its waits on the monotonic clock, because HostWindowGetMessage computes
// its deadline from that clock. The static initializer would give the default realtime clock,
// hence this run-once setup.
void InitWake() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&s_wake, &attr);
    pthread_condattr_destroy(&attr);
}

// The once call comes before the mutex, so whoever holds the lock can wait on or broadcast s_wake
// knowing that it is initialised.
void Lock() {
    pthread_once(&s_wakeOnce, InitWake);
    pthread_mutex_lock(&s_windowLock);
}
void Unlock() { pthread_mutex_unlock(&s_windowLock); }

u64 NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

// Cuts the text to fit and ends it with a zero: "Hello" into 4 bytes becomes "Hel". A null source
// counts as empty, and a size of 0 leaves dst untouched.
void CopyText(char* dst, u32 bytes, const char* src) {
    if (!bytes) return;
    if (!src) src = "";
    size_t n = strlen(src);
    if (n >= bytes) n = bytes - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Under the lock.
bool IsLive(HostWindow* w) {
    // Compares addresses while walking the list and never reads through w itself, so a pointer to
    // a window that has already been freed can be asked about.
    if (!w) return false;
    for (HostWindow* p = s_windows; p; p = p->next)
        if (p == w) return !p->destroying;
    return false;
}

// Also accepts a window whose destruction has begun, so that messages its procedure sends to it
// while handling WM_DESTROY still arrive. The caller holds the lock.
bool IsLiveOrDying(HostWindow* w) {
    if (!w) return false;
    for (HostWindow* p = s_windows; p; p = p->next)
        if (p == w) return true;
    return false;
}

// Reads through w, so w must still be in the list and the lock held.
bool OwnedByCaller(HostWindow* w) { return pthread_equal(w->thread, pthread_self()); }

}  // namespace

// The size is fixed and does not depend on a real display. Either pointer may be null.
void HostScreenGetSize(u32* width, u32* height) {
    if (width) *width = kScreenWidth;
    if (height) *height = kScreenHeight;
}

HostWindow* HostWindowCreate(const char* className, const char* title, u32 style, u32 exStyle, i32 x,
                             i32 y, u32 width, u32 height, HostWindowProc proc, intptr_t createParam) {
    HostWindow* w = (HostWindow*)calloc(1, sizeof(HostWindow));
    if (!w) return nullptr;
    w->thread = pthread_self();
    w->proc = proc;
    CopyText(w->className, sizeof w->className, className);
    CopyText(w->title, sizeof w->title, title);
    w->style = style;
    w->exStyle = exStyle;
    w->rect = {x, y, x + (i32)width, y + (i32)height};
    w->visible = (style & WS_VISIBLE) ? 1 : 0;
    w->minimized = (style & WS_MINIMIZE) ? 1 : 0;
    // Makes the first message loop pass deliver a WM_PAINT without an explicit invalidate.
    w->needsPaint = 1;
    Lock();
    // Appending at the tail keeps creation order, which decides which window HostWindowFind
    // returns and whose paint or timer TakeMessage serves first.
    HostWindow** tail = &s_windows;
    while (*tail) tail = &(*tail)->next;
    *tail = w;
    Unlock();
    // The window is already linked and the lock released, so the procedure can post to it or set
    // timers during WM_CREATE. Its answer is not looked at, and creation goes on whatever it
    // returns.
    if (proc) proc(w, WM_CREATE, 0, createParam);
    if (w->visible) HostWindowX11Show(w);
    if (!(style & WS_CHILD)) HostWindowListChanged();
    return w;
}

// Runs in three stages: mark the window, let its procedure handle WM_DESTROY without the lock,
// then unlink and free it. Answers 0 for a null or unknown window, or one already being destroyed.
u32 HostWindowDestroy(HostWindow* window) {
    Lock();
    if (!IsLive(window)) {
        Unlock();
        return 0;
    }
    // Marking under the lock makes a second HostWindowDestroy, for example from inside the
    // WM_DESTROY handler, return 0 instead of freeing the window twice.
    window->destroying = 1;
    Unlock();
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    Lock();
    for (HostWindow** p = &s_windows; *p; p = &(*p)->next) {
        if (*p == window) {
            *p = window->next;
            break;
        }
    }
    // Compacts the queue in place, keeping the order of the other messages. TakeMessage reads the
    // window of each queued message, so none may still name this one when it is freed.
    u32 kept = 0;
    for (u32 i = 0; i < s_queueCount; i++)
        if (s_queue[i].window != window) s_queue[kept++] = s_queue[i];
    s_queueCount = kept;
    if (s_capture == window) s_capture = nullptr;
    // A waiting loop looks again, and if its thread has no window left it returns 0 instead of
    // sleeping on.
    pthread_cond_broadcast(&s_wake);
    Unlock();
    HostWindowX11Detach(window);
    // Read before the free, because the list notice is sent only after the window is gone.
    bool topLevel = !(window->style & WS_CHILD);
    free(window->picture);
    free(window);
    if (topLevel) HostWindowListChanged();
    return 1;
}

u32 HostWindowIsWindow(HostWindow* window) {
    Lock();
    u32 live = IsLive(window) ? 1 : 0;
    Unlock();
    return live;
}

// Returns the full number of top-level windows even when it exceeds max, while at most max entries
// are written. A caller can thus tell that its array was too small and by how much.
u32 HostWindowListTopLevel(HostWindowListEntry* out, u32 max) {
    Lock();
    u32 count = 0;
    for (HostWindow* p = s_windows; p; p = p->next) {
        if (p->destroying || (p->style & WS_CHILD)) continue;
        if (count < max) {
            out[count].window = p;
            memcpy(out[count].className, p->className, sizeof p->className);
            memcpy(out[count].title, p->title, sizeof p->title);
        }
        count++;
    }
    Unlock();
    return count;
}

// Answers the oldest window of that exact, case-sensitive class name, or null. Windows under
// destruction do not count.
HostWindow* HostWindowFind(const char* className) {
    Lock();
    HostWindow* found = nullptr;
    for (HostWindow* p = s_windows; p && !found; p = p->next)
        if (!p->destroying && strcmp(p->className, className) == 0) found = p;
    Unlock();
    return found;
}

// Calls the procedure directly on the calling thread, whichever thread owns the window, and
// without queueing. The lock is released first, since the procedure will usually call back into
// functions that take it.
intptr_t HostWindowSend(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    Lock();
    bool live = IsLiveOrDying(window);
    Unlock();
    if (!live || !window->proc) return 0;
    return window->proc(window, message, wParam, lParam);
}

// The default close path runs in steps: SC_CLOSE sends WM_CLOSE, and WM_CLOSE destroys the window.
// A procedure can stop it at either step by handling that message and not passing it on here.
intptr_t HostWindowDefProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    (void)lParam;
    switch (message) {
        // Alt with a character becomes the keyboard menu command, the character in lParam. The
        // procedure sees it as WM_SYSCOMMAND; if it comes back here, it is answered 0 with no
        // effect.
        case WM_SYSCHAR:
            return HostWindowSend(window, WM_SYSCOMMAND, SC_KEYMENU, (intptr_t)wParam);
        case WM_CLOSE:
            HostWindowDestroy(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are not part of its code, so they are masked
            // off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) return HostWindowSend(window, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_MINIMIZE) HostWindowMinimize(window);
            return 0;
        default:
            return 0;
    }
}

u32 HostWindowPost(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    return HostWindowPostAt(window, message, wParam, lParam, ExeTimeGetMs());
}

// Appends to the one queue that all threads share. Answers 0 when the window is not live or the
// queue cannot grow, and the message is then dropped.
u32 HostWindowPostAt(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam, u32 time) {
    Lock();
    if (!IsLive(window)) {
        Unlock();
        return 0;
    }
    // Capacity goes 64, 128, 256 and so on. The result of realloc is kept apart until checked, so
    // a failure leaves the old queue and its messages in place.
    if (s_queueCount == s_queueCapacity) {
        u32 capacity = s_queueCapacity ? s_queueCapacity * 2 : 64;
        HostMessage* grown = (HostMessage*)realloc(s_queue, capacity * sizeof(HostMessage));
        if (!grown) {
            Unlock();
            return 0;
        }
        s_queue = grown;
        s_queueCapacity = capacity;
    }
    s_queue[s_queueCount++] = {window, message, wParam, lParam, time};
    pthread_cond_broadcast(&s_wake);
    Unlock();
    return 1;
}

namespace {

// Under the lock: the next message for the calling thread, and the time of its next
// timer (UINT64_MAX when it has none) when there is no message.
bool TakeMessage(HostMessage* out, u64* nextDue, bool* hasWindow) {
    *nextDue = UINT64_MAX;
    *hasWindow = false;
    // The sources are tried in a fixed order: queued messages, the quit request, paints, then
    // timers. Here the oldest message for a window of this thread is taken, and the rest move down
    // so that their order holds.
    for (u32 i = 0; i < s_queueCount; i++) {
        if (OwnedByCaller(s_queue[i].window)) {
            *out = s_queue[i];
            memmove(s_queue + i, s_queue + i + 1, (s_queueCount - i - 1) * sizeof(HostMessage));
            s_queueCount--;
            return true;
        }
    }
    // Reached only when nothing is queued for this thread, so messages posted before the quit are
    // still handled. Clearing the flag makes WM_QUIT arrive once per request; it has no window.
    if (t_quitPosted) {
        t_quitPosted = 0;
        *out = {nullptr, WM_QUIT, (uintptr_t)(intptr_t)t_quitCode, 0, ExeTimeGetMs()};
        return true;
    }
    for (HostWindow* w = s_windows; w; w = w->next) {
        if (w->destroying || !OwnedByCaller(w)) continue;
        *hasWindow = true;
        // Several invalidations before this point give a single WM_PAINT. The flag is cleared as
        // the message is taken, so an invalidate made during painting leads to another one.
        if (w->needsPaint) {
            w->needsPaint = 0;
            *out = {w, WM_PAINT, 0, 0, ExeTimeGetMs()};
            return true;
        }
    }
    u64 now = NowMs();
    for (HostWindow* w = s_windows; w; w = w->next) {
        if (w->destroying || !OwnedByCaller(w)) continue;
        for (HostTimer& t : w->timers) {
            if (!t.id) continue;
            if (t.due <= now) {
                // Counts from now, not from the missed time, so periods that passed unserved are
                // dropped. With a period of 100, a timer due at 1000 but taken at 1350 is next due
                // at 1450, after one WM_TIMER.
                t.due = now + t.periodMs;
                *out = {w, WM_TIMER, t.id, 0, ExeTimeGetMs()};
                return true;
            }
            // Nothing was due so far; remember the earliest time so that the caller sleeps no
            // longer than that.
            if (t.due < *nextDue) *nextDue = t.due;
        }
    }
    return false;
}

}  // namespace

// Answers 1 with a message, WM_QUIT included, so the caller's loop must look for WM_QUIT itself.
// Answers 0 when nothing is there and wait is 0, or when the thread has no live window.
u32 HostWindowGetMessage(HostMessage* out, u32 wait) {
    // Pumped before the lock is taken, so that display events already waiting can be turned into
    // messages before the first look at the queue.
    u32 display = HostWindowX11Pump();
    Lock();
    for (;;) {
        u64 nextDue;
        bool hasWindow;
        if (TakeMessage(out, &nextDue, &hasWindow)) {
            Unlock();
            t_messageTime = out->time;
            return 1;
        }
        if (!wait || !hasWindow) {
            Unlock();
            return 0;
        }
        // Sleep until a post, or the next timer; never longer than 50 ms so that the
        // window's end is noticed, nor 10 ms while the display may send events.
        u64 now = NowMs();
        u64 until = now + (display ? 10 : 50);
        if (nextDue < until) until = nextDue;
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The sum can pass one second and must be carried, as tv_nsec has to stay below
        // 1000000000: 980000000 ns plus 50 ms gives 1030000000, which is one more second and
        // 30000000 ns.
        u64 ns = (u64)ts.tv_nsec + (until > now ? until - now : 0) * 1000000ull;
        ts.tv_sec += (time_t)(ns / 1000000000ull);
        ts.tv_nsec = (long)(ns % 1000000000ull);
        // Gives up the lock while asleep and holds it again on return. Why it woke does not
        // matter: the loop calls TakeMessage again, which also covers wakeups meant for other
        // threads.
        pthread_cond_timedwait(&s_wake, &s_windowLock, &ts);
        // The pump runs with the lock released, because posting a message from it would block on
        // the lock this thread holds.
        if (display) {
            Unlock();
            HostWindowX11Pump();
            Lock();
        }
    }
}

// Tells whether HostWindowGetMessage would find something now, without taking it: the quit flag,
// paint flags and timer due times stay as they are.
u32 HostWindowPeekMessage() {
    HostWindowX11Pump();
    Lock();
    bool found = t_quitPosted != 0;
    for (u32 i = 0; i < s_queueCount && !found; i++) found = OwnedByCaller(s_queue[i].window);
    u64 now = NowMs();
    for (HostWindow* w = s_windows; w && !found; w = w->next) {
        if (w->destroying || !OwnedByCaller(w)) continue;
        if (w->needsPaint) found = true;
        for (HostTimer& t : w->timers)
            if (t.id && t.due <= now) found = true;
    }
    Unlock();
    return found ? 1 : 0;
}

// Kept per thread and set by HostWindowGetMessage; 0 until the thread has taken its first message.
u32 HostWindowGetMessageTime() { return t_messageTime; }

// WM_QUIT carries a null window, which HostWindowSend answers with 0 without calling a procedure.
intptr_t HostWindowDispatch(const HostMessage* message) {
    return HostWindowSend(message->window, message->message, message->wParam, message->lParam);
}

void HostWindowSetUserData(HostWindow* window, uintptr_t value) { window->userData = value; }
uintptr_t HostWindowGetUserData(HostWindow* window) { return window->userData; }

const char* HostWindowGetClass(HostWindow* window) { return window->className; }

// The title is cut to 259 characters. The display and list calls come after the unlock.
void HostWindowSetTitle(HostWindow* window, const char* title) {
    Lock();
    CopyText(window->title, sizeof window->title, title);
    Unlock();
    HostWindowX11Changed(window);
    if (!(window->style & WS_CHILD)) HostWindowListChanged();
}

// Returns the length of what was copied, not of the full title, so a result of bytes - 1 may mean
// that it was cut. With bytes 0 nothing is written.
u32 HostWindowGetTitle(HostWindow* window, char* out, u32 bytes) {
    Lock();
    CopyText(out, bytes, window->title);
    Unlock();
    return bytes ? (u32)strlen(out) : 0;
}

u32 HostWindowGetStyle(HostWindow* window) { return window->style; }

// Replaces the style bits only. The visible and minimized flags were taken from the style at
// creation and do not follow a later change here.
void HostWindowSetStyle(HostWindow* window, u32 style) {
    window->style = style;
    HostWindowX11Changed(window);
}
u32 HostWindowGetExStyle(HostWindow* window) { return window->exStyle; }
void HostWindowSetExStyle(HostWindow* window, u32 exStyle) {
    window->exStyle = exStyle;
    HostWindowX11Changed(window);
}

void HostWindowGetRect(HostWindow* window, HostRect* out) {
    Lock();
    *out = window->rect;
    Unlock();
}

namespace {

// A window learns its client size as on the system the program was made for: a size message
// when it is shown, and whenever its size changes while shown. A display's window learns the
// changes from the display's own events, which say nothing when the window is shown at the
// size it was made with, so its first showing posts the size as well.
void PostSize(HostWindow* window, bool display) {
    if (!display && HostWindowX11Id(window)) return;
    Lock();
    // The size message packs two 16-bit values, the height in the high half: 1024 x 768 becomes
    // 0x03000400. Masking the width keeps it from spilling into the height.
    u32 width = (u32)(window->rect.right - window->rect.left) & 0xFFFF;
    u32 height = (u32)(window->rect.bottom - window->rect.top) & 0xFFFF;
    Unlock();
    HostWindowPost(window, WM_SIZE, 0, (intptr_t)(height << 16 | width));
}

}  // namespace

void HostWindowSetRect(HostWindow* window, const HostRect* rect) {
    Lock();
    // Must be worked out before the rectangle is overwritten. A pure move, or a change while
    // hidden or minimized, repaints but posts no size message.
    bool resized = window->visible && !window->minimized &&
                   (rect->right - rect->left != window->rect.right - window->rect.left ||
                    rect->bottom - rect->top != window->rect.bottom - window->rect.top);
    window->rect = *rect;
    window->needsPaint = 1;
    pthread_cond_broadcast(&s_wake);
    Unlock();
    HostWindowX11Changed(window);
    if (resized) PostSize(window, false);
}

void HostWindowShow(HostWindow* window, u32 visible) {
    Lock();
    // Only the step from hidden to visible posts a size; showing a window that is already visible
    // does not.
    bool shown = visible && !window->visible;
    window->visible = visible ? 1 : 0;
    Unlock();
    if (visible) HostWindowX11Show(window);
    HostWindowX11Changed(window);
    if (visible && !(window->style & WS_CHILD)) HostWindowListChanged();  // its X11 window may be new
    if (shown) PostSize(window, true);
}

u32 HostWindowHasDisplay() { return HostX11Display() ? 1 : 0; }

namespace {
// An atomic, so it is read and set without the window lock.
std::atomic<u32> g_unattended{0};
}  // namespace

void HostWindowSetUnattended(u32 on) { g_unattended.store(on ? 1 : 0); }
u32 HostWindowIsUnattended() { return g_unattended.load(); }

u32 HostWindowIsVisible(HostWindow* window) {
    Lock();
    u32 v = window->visible;
    Unlock();
    return v;
}

void HostWindowMinimize(HostWindow* window) {
    Lock();
    window->minimized = 1;
    Unlock();
    HostWindowX11Changed(window);
}

// Asks for a repaint only if the window really was minimized; restoring a normal window does not
// cause a WM_PAINT.
void HostWindowRestore(HostWindow* window) {
    Lock();
    if (window->minimized) window->needsPaint = 1;
    window->minimized = 0;
    pthread_cond_broadcast(&s_wake);
    Unlock();
    HostWindowX11Changed(window);
}

u32 HostWindowIsMinimized(HostWindow* window) {
    Lock();
    u32 m = window->minimized;
    Unlock();
    return m;
}

void HostWindowInvalidate(HostWindow* window) {
    Lock();
    window->needsPaint = 1;
    pthread_cond_broadcast(&s_wake);
    Unlock();
}

// An id already in use restarts that timer with the new period instead of adding a second. Periods
// below 10 ms are raised to 10. Answers 0 for id 0, which marks unused slots, and when all eight
// slots are taken.
u32 HostWindowSetTimer(HostWindow* window, u32 id, u32 ms) {
    if (!id) return 0;
    if (ms < kMinTimerMs) ms = kMinTimerMs;
    Lock();
    HostTimer* slot = nullptr;
    for (HostTimer& t : window->timers)
        if (t.id == id) slot = &t;
    // Takes the first free slot only if the id was not found above; otherwise the same id could
    // end up in two slots.
    for (HostTimer& t : window->timers)
        if (!slot && !t.id) slot = &t;
    if (slot) {
        slot->id = id;
        slot->periodMs = ms;
        slot->due = NowMs() + ms;
        pthread_cond_broadcast(&s_wake);
    }
    Unlock();
    return slot ? 1 : 0;
}

u32 HostWindowKillTimer(HostWindow* window, u32 id) {
    Lock();
    u32 found = 0;
    for (HostTimer& t : window->timers) {
        // The test for a nonzero id matters: unused slots hold 0, so killing timer 0 would
        // otherwise match them and report success.
        if (id && t.id == id) {
            t.id = 0;
            found = 1;
        }
    }
    Unlock();
    return found;
}

// There is one capture for the whole process, not one per thread. HostWindowDestroy clears it when
// the capturing window goes away.
void HostWindowSetCapture(HostWindow* window) {
    Lock();
    s_capture = window;
    Unlock();
}

void HostWindowReleaseCapture() {
    Lock();
    s_capture = nullptr;
    Unlock();
}

HostWindow* HostWindowGetCapture() {
    Lock();
    HostWindow* w = s_capture;
    Unlock();
    return w;
}

// Calls nest, and the display is told only when the count crosses between -1 and 0. After two
// hides (-1, -2) the first show gives -1 and changes nothing; the second gives 0 and shows the
// cursor.
i32 HostCursorShow(u32 show) {
    Lock();
    i32 c = show ? ++s_cursorCount : --s_cursorCount;
    Unlock();
    if (c == (show ? 0 : -1)) HostWindowX11CursorShown(show);
    return c;
}

u32 HostCursorSetPos(i32 x, i32 y) {
    HostWindowX11WarpPointer(x, y);
    return 1;
}

// The hot spot must lie inside the square image, otherwise the answer is null. Image and mask are
// copied, so the caller may release its own buffers at once.
HostCursor* HostCursorCreate(const u32* colour, const u8* andMask, i32 hotX, i32 hotY) {
    if (hotX < 0 || hotY < 0 || hotX >= (i32)HOST_CURSOR_SIDE || hotY >= (i32)HOST_CURSOR_SIDE) return nullptr;
    auto* c = (HostCursor*)calloc(1, sizeof(HostCursor));
    if (!c) return nullptr;
    memcpy(c->colour, colour, sizeof c->colour);
    memcpy(c->mask, andMask, sizeof c->mask);
    c->hotX = hotX;
    c->hotY = hotY;
    return c;
}

// Takes the cursor out of every place that holds it before freeing it. The affected windows are
// collected under the lock and the display is told after the unlock. Null is accepted.
void HostCursorDestroy(HostCursor* cursor) {
    if (!cursor) return;
    Lock();
    if (s_currentCursor == cursor) s_currentCursor = nullptr;
    HostWindow* users[64];
    u32 count = 0;
    for (HostWindow* w = s_windows; w; w = w->next) {
        if (w->cursor != cursor) continue;
        w->cursor = nullptr;
        if (count < 64) users[count++] = w;
    }
    Unlock();
    for (u32 i = 0; i < count; i++) HostWindowX11CursorChanged(users[i]);
    free(cursor);
}

// The two image pointers lead into the cursor itself and end with HostCursorDestroy. All four
// outputs are written, so none may be null.
void HostCursorGetImage(const HostCursor* cursor, const u32** colour, const u8** andMask, i32* hotX, i32* hotY) {
    *colour = cursor->colour;
    *andMask = cursor->mask;
    *hotX = cursor->hotX;
    *hotY = cursor->hotY;
}

// Swaps the current cursor and hands back the previous one, which may be null, so that a caller
// can restore it later. Ownership does not move.
HostCursor* HostCursorSet(HostCursor* cursor) {
    Lock();
    HostCursor* previous = s_currentCursor;
    s_currentCursor = cursor;
    Unlock();
    return previous;
}

HostCursor* HostCursorGetCurrent() {
    Lock();
    HostCursor* c = s_currentCursor;
    Unlock();
    return c;
}

void HostWindowSetCursor(HostWindow* window, HostCursor* cursor) {
    Lock();
    window->cursor = cursor;
    Unlock();
    HostWindowX11CursorChanged(window);
}

HostCursor* HostWindowGetCursor(HostWindow* window) {
    Lock();
    HostCursor* c = window->cursor;
    Unlock();
    return c;
}

// Null lifts the confinement. The rectangle is copied, so it need not outlive the call.
void HostCursorClip(const HostRect* rect) {
    Lock();
    s_clipped = rect ? 1 : 0;
    s_clip = rect ? *rect : HostRect{};
    Unlock();
    HostWindowX11Confine(rect);
}

// Answers 0 and leaves out untouched when no clip is set.
u32 HostCursorGetClip(HostRect* out) {
    Lock();
    u32 clipped = s_clipped;
    if (clipped) *out = s_clip;
    Unlock();
    return clipped;
}

// Drops a quit request of the calling thread that no message loop has taken yet, so that it does
// not end a loop started later.
void HostWindowClearQuit() { t_quitPosted = 0; }

// The request belongs to the calling thread, so it must be made on the thread whose loop should
// end. A second call before WM_QUIT is taken replaces the exit code.
void HostWindowPostQuit(i32 exitCode) {
    t_quitPosted = 1;
    t_quitCode = exitCode;
    Lock();
    pthread_cond_broadcast(&s_wake);
    Unlock();
}

// Keeps a copy of the picture for HostWindowGetPicture and HostWindowCopyPicture, then passes the
// caller's pixels on to the display, even if the copy could not be allocated.
void HostWindowPresent(HostWindow* window, const u8* pixels, u32 width, u32 height) {
    // Computed in 64 bits, because width * height * 3 can exceed 32 bits.
    u64 bytes = (u64)width * height * 3;
    Lock();
    // The buffer is reused while the size stays the same. If allocation fails the stored sizes
    // become 0, so the next picture differs from them and tries again.
    if (window->pictureWidth != width || window->pictureHeight != height) {
        free(window->picture);
        window->picture = bytes ? (u8*)malloc(bytes) : nullptr;
        window->pictureWidth = window->picture ? width : 0;
        window->pictureHeight = window->picture ? height : 0;
    }
    if (window->picture) memcpy(window->picture, pixels, bytes);
    Unlock();
    HostWindowX11PutPicture(window, pixels, width, height);
}

// Returns the window's own buffer, not a copy. HostWindowPresent rewrites it in place or frees it
// on a change of size, so a reader on another thread should use HostWindowCopyPicture instead.
const u8* HostWindowGetPicture(HostWindow* window, u32* width, u32* height) {
    Lock();
    const u8* p = window->picture;
    if (width) *width = window->pictureWidth;
    if (height) *height = window->pictureHeight;
    Unlock();
    return p;
}

// Copies under the lock, so a picture is never half replaced. If there is none, or it needs more
// than bytes, the answer is 0 and all outputs keep their values.
u32 HostWindowCopyPicture(HostWindow* window, u8* out, u32 bytes, u32* width, u32* height) {
    Lock();
    u64 need = (u64)window->pictureWidth * window->pictureHeight * 3;
    u32 ok = window->picture && need <= bytes;
    if (ok) {
        memcpy(out, window->picture, need);
        if (width) *width = window->pictureWidth;
        if (height) *height = window->pictureHeight;
    }
    Unlock();
    return ok;
}

namespace {


}  // namespace

u32 HostBmpWrite(const char* path, const u8* pixels, u32 width, u32 height) {
    // The limit of 0x8000 a side also keeps the sizes below within 32 bits: 98304 bytes a row
    // times 32768 rows is 3221225472.
    if (!width || !height || width > 0x8000 || height > 0x8000) return 0;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 4 needs 12 and takes 12.
    u32 rowBytes = (width * 3 + 3) & ~3u;
    u32 imageBytes = rowBytes * height;
    u8 header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    OsStoreLe32(header + 2, 54 + imageBytes);
    // The pixels start right after the 14-byte file header and the 40-byte info header.
    OsStoreLe32(header + 10, 54);
    OsStoreLe32(header + 14, 40);
    OsStoreLe32(header + 18, width);
    OsStoreLe32(header + 22, height);  // positive: rows stored bottom-up
    OsStoreLe16(header + 26, 1);
    OsStoreLe16(header + 28, 24);
    OsStoreLe32(header + 34, imageBytes);
    OsStoreLe32(header + 38, 2835);  // 72 dpi
    OsStoreLe32(header + 42, 2835);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(header, 1, sizeof header, f) == sizeof header;
    // Zeroed once; the copies below never reach the padding at the end, so it is written as zeros.
    u8* row = (u8*)calloc(1, rowBytes);
    ok = ok && row;
    // Goes from the last row to the first, since the source is top-down and the file bottom-up.
    // The decrement happens in the test, so the body sees height - 1 down to 0.
    for (u32 y = height; ok && y-- > 0;) {
        memcpy(row, pixels + (u64)y * width * 3, (u64)width * 3);
        ok = fwrite(row, 1, rowBytes, f) == rowBytes;
    }
    free(row);
    // Buffered data may be written only on closing, so an error here counts as a failed write too.
    if (fclose(f) != 0) ok = false;
    return ok ? 1 : 0;
}

namespace {

// The buttons of a message box kind, by the low four bits of its flags.
enum : u32 { kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };
// The ids stand in the order the buttons appear from left to right, which is also how BoxDefault
// numbers them.
struct HostBoxKind {
    u32 count;
    u32 ids[3];
    u32 escape;  // the answer of Escape and the close command, 0 none
};
// Indexed by the kind number itself, so the order of the rows must not change.
const HostBoxKind kBoxKinds[] = {
    {1, {IDOK}, IDOK},
    {2, {IDOK, IDCANCEL}, IDCANCEL},
    {3, {kIdAbort, kIdRetry, kIdIgnore}, 0},
    {3, {kIdYes, kIdNo, IDCANCEL}, IDCANCEL},
    {2, {kIdYes, kIdNo}, 0},
    {2, {kIdRetry, IDCANCEL}, IDCANCEL},
};
// Indexed by command id, from IDOK = 1 to kIdNo = 7; entry 0 only fills the place of the unused
// id.
const char* const kButtonLabels[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

// An unknown kind falls back to row 0, the box with a single OK button.
const HostBoxKind& BoxKind(u32 flags) {
    u32 kind = flags & 0xF;
    return kBoxKinds[kind < sizeof kBoxKinds / sizeof kBoxKinds[0] ? kind : 0];
}

// Bits 8 and 9 choose the default button by position. Flags 0x0104 mean kind 4 (Yes, No) and
// position 1, so No; with 0x0204 position 2 does not exist and the first button, Yes, is used.
u32 BoxDefault(u32 flags) {
    const HostBoxKind& k = BoxKind(flags);
    u32 which = (flags >> 8) & 3;
    return k.ids[which < k.count ? which : 0];
}

// Layout of the box in pixels of the dialog font (fixed pitch).
const u32 kBoxFontHeight = 11;
const u32 kBoxLineChars = 60;  // longer lines wrap at their last blank that fits
const u32 kBoxMargin = 12;
const u32 kBoxButtonWidth = 75, kBoxButtonHeight = 23, kBoxButtonGap = 6;
const u32 kBoxMinWidth = 180;
const u32 kBoxMaxLines = 40;
const u32 kBoxTextId = 0xFFFF;
const u32 kBoxIconId = 0xFFFE;
const u32 kBoxIconSize = 32, kBoxIconFontHeight = 28;

// The icon of the flags (bits 4-7) as a large bold mark beside the text, null for none.
const char* BoxIconMark(u32 flags) {
    switch ((flags >> 4) & 0xF) {
    case 1: return "X";  // error
    case 2: return "?";  // question
    case 3: return "!";  // warning
    case 4: return "i";  // information
    default: return nullptr;
    }
}

// The text broken into lines of at most kBoxLineChars characters (at the last blank that
// fits, or inside a word longer than a line), joined by '\n', with '&' doubled so that it
// shows as itself; at most kBoxMaxLines lines.
void WrapBoxText(const char* text, char* out, u32 bytes, u32* lines, u32* longest) {
    u32 n = 0;
    *lines = 0;
    *longest = 0;
    const char* p = text ? text : "";
    while (*p && *lines < kBoxMaxLines) {
        u32 len = 0;
        while (p[len] && p[len] != '\r' && p[len] != '\n') len++;
        u32 take = len, skip = 0;
        if (len > kBoxLineChars) {
            take = kBoxLineChars;
            // Starts at index 60, so a line of exactly 60 characters followed by a blank stays
            // whole. Index 0 is not tried, so each pass takes at least one character. Without a
            // blank the word is cut at 60.
            for (u32 k = kBoxLineChars; k > 0; k--) {
                if (p[k] == ' ') {
                    take = k;
                    break;
                }
            }
            while (p[take + skip] == ' ') skip++;
        } else {
            // Steps over one line end, whether "\r\n", "\r" or "\n". Two in a row give an empty
            // line, which still counts towards the number of lines.
            if (p[len] == '\r') skip++;
            if (p[len + skip] == '\n') skip++;
        }
        if (*lines && n + 1 < bytes) out[n++] = '\n';
        // Two free bytes plus the terminator are required for each character, because '&' is
        // written twice. Text that does not fit is left out of the output.
        for (u32 i = 0; i < take && n + 2 < bytes; i++) {
            if (p[i] == '&') out[n++] = '&';
            out[n++] = p[i];
        }
        // Counts source characters, not the doubled '&', as the width is for the text as it shows.
        if (take > *longest) *longest = take;
        ++*lines;
        p += take + skip;
    }
    // Empty text still takes up one line, so the box keeps a text height.
    if (!*lines) *lines = 1;
    out[n] = 0;
}

// Lives on the stack of HostMessageBoxRun, which stays there until the dialog ends. BoxProc reads
// it during WM_INITDIALOG only.
struct HostBoxRun {
    HostWindow* owner;
    u32 flags;
    const char* text;  // wrapped
};

intptr_t BoxProc(HostWindow* dialog, u32 message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_INITDIALOG) {
        const HostBoxRun* run = (const HostBoxRun*)lParam;
        // Later messages do not carry the run, so the flags are kept with the dialog to find the
        // box kind and default button again.
        HostDialogSetUserData(dialog, run->flags);
        HostWindowX11SetModal(dialog, run->owner);
        // Template items have no text field, so the message, the mark and the button labels are
        // filled in here.
        HostDialogSetItemText(dialog, kBoxTextId, run->text);
        if (const char* mark = BoxIconMark(run->flags)) {
            HostFont big = HostFontMake(-(i32)kBoxIconFontHeight, 700, 0);
            HostDialogSetItemFont(dialog, kBoxIconId, &big);
            HostDialogSetItemText(dialog, kBoxIconId, mark);
        }
        const HostBoxKind& k = BoxKind(run->flags);
        for (u32 i = 0; i < k.count; i++) HostDialogSetItemText(dialog, k.ids[i], kButtonLabels[k.ids[i]]);
        return 1;
    }
    u32 flags = (u32)HostDialogGetUserData(dialog);
    const HostBoxKind& k = BoxKind(flags);
    u32 answer = 0;
    if (message == WM_COMMAND) {
        u32 id = (u32)wParam & 0xFFFF;
        for (u32 i = 0; i < k.count; i++)
            if (k.ids[i] == id) answer = id;
        // The kind has no Cancel button but the box was asked to close. An OK box then answers
        // IDOK; a Yes/No box has escape 0 and gives no answer.
        if (!answer && id == IDCANCEL) answer = k.escape;  // the close command
    } else if (message == WM_KEYDOWN) {
        // Enter (0x0D) and Space (0x20) give the default button chosen by the flags; Escape (0x1B)
        // gives the kind's escape answer.
        if (wParam == 0x0D || wParam == 0x20) answer = BoxDefault(flags);
        else if (wParam == 0x1B) answer = k.escape;
        else return 0;
    } else {
        return 0;  // WM_CLOSE among them: it becomes the command IDCANCEL
    }
    // With no answer the message is still reported as handled, so the box stays open until a real
    // choice is made.
    if (answer) HostDialogEnd(dialog, answer);
    return 1;
}

// Pixels to dialog units (4 x 8 units are 6 x 13 pixels), rounded up.
i16 UnitsX(u32 px) { return (i16)((px * 4 + 5) / 6); }
// A button 23 pixels high gives (184 + 12) / 13 = 15 units, about 24 pixels. Rounding down would
// give 14 units and cut it short.
i16 UnitsY(u32 px) { return (i16)((px * 8 + 12) / 13); }

}  // namespace

// Measures the wrapped text, lays everything out in pixels, converts to dialog units and blocks in
// HostDialogRun until BoxProc ends the dialog.
u32 HostMessageBoxRun(HostWindow* owner, const char* text, const char* caption, u32 flags) {
    // Twice the size of a kept text, which leaves room for '&' characters that are doubled.
    char wrapped[2 * kBoxTextBytes];
    u32 lines, longest;
    WrapBoxText(text, wrapped, sizeof wrapped, &lines, &longest);
    // The same 11-pixel height that the template's point size of 8 selects, so the width measured
    // here agrees with what the dialog draws.
    HostFont font = HostFontMake(-(i32)kBoxFontHeight, 400, 0);
    u32 textWidth = HostFontAdvance(&font) * longest;
    u32 textHeight = lines * (kBoxFontHeight + 1);
    const HostBoxKind& k = BoxKind(flags);
    // Gaps lie only between buttons: three take 3 * 75 + 2 * 6 = 237 pixels.
    u32 buttonsWidth = k.count * kBoxButtonWidth + (k.count - 1) * kBoxButtonGap;
    bool icon = BoxIconMark(flags) != nullptr;
    u32 textLeft = kBoxMargin + (icon ? kBoxIconSize + kBoxMargin : 0);
    u32 width = textLeft + textWidth + kBoxMargin;
    // The box is as wide as the text or the button row needs, whichever is more, and at least 180:
    // a lone OK button needs only 75 + 24 = 99.
    if (width < buttonsWidth + 2 * kBoxMargin) width = buttonsWidth + 2 * kBoxMargin;
    if (width < kBoxMinWidth) width = kBoxMinWidth;
    // The buttons go below the taller of icon and text. One line is 12 pixels high, so with an
    // icon 32 counts: the buttons start at 12 + 32 + 12 = 56 and the box is 56 + 23 + 12 = 91
    // high.
    u32 buttonsTop = kBoxMargin + (icon && textHeight < kBoxIconSize ? kBoxIconSize : textHeight) + kBoxMargin;
    u32 height = buttonsTop + kBoxButtonHeight + kBoxMargin;

    const u32 child = WS_CHILD | WS_VISIBLE;
    // Enough for the largest case: the text, the icon and three buttons.
    HostDialogItem items[5];
    u32 count = 0;
    items[count++] = {kBoxTextId,
                      HOST_CONTROL_STATIC,
                      UnitsX(textLeft),
                      UnitsY(kBoxMargin),
                      (i16)(UnitsX(textWidth) + 2),
                      (i16)(UnitsY(textHeight) + 1),
                      child};
    if (icon)
        items[count++] = {kBoxIconId,
                          HOST_CONTROL_STATIC,
                          UnitsX(kBoxMargin),
                          UnitsY(kBoxMargin),
                          UnitsX(kBoxIconSize),
                          UnitsY(kBoxIconSize),
                          child};
    // The buttons centred below the text.
    u32 left = (width - buttonsWidth) / 2;
    // Each button starts 81 pixels after the one before. In a box 261 wide with three buttons,
    // left is 12 and they start at 12, 93 and 174.
    for (u32 i = 0; i < k.count; i++) {
        u32 x = left + i * (kBoxButtonWidth + kBoxButtonGap);
        u32 style = child | WS_TABSTOP | (k.ids[i] == BoxDefault(flags) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        items[count++] = {k.ids[i],
                          HOST_CONTROL_BUTTON,
                          UnitsX(x),
                          UnitsY(buttonsTop),
                          UnitsX(kBoxButtonWidth),
                          UnitsY(kBoxButtonHeight),
                          style};
    }
    const HostDialogTemplate t = {WS_EX_TOPMOST,
                                  WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                                  0,
                                  0,
                                  UnitsX(width),
                                  UnitsY(height),
                                  caption ? caption : "Error",
                                  8,
                                  "MS Shell Dlg",
                                  count,
                                  items};
    HostBoxRun run = {owner, flags, wrapped};
    intptr_t answer = HostDialogRun(&t, owner, BoxProc, (intptr_t)&run);
    // HostDialogRun answers -1 when the dialog cannot be created; the caller then gets the default
    // button, as if the user had pressed it.
    return answer > 0 ? (u32)answer : BoxDefault(flags);
}

// Records the box first, whatever happens next. Unattended, it prints to stderr and returns the
// default at once; with a display it blocks until answered; without one it returns the default
// silently.
u32 HostMessageBox(HostWindow* owner, const char* text, const char* caption, u32 flags) {
    Lock();
    HostBox& b = s_boxes[s_boxCount % kKeptBoxes];
    CopyText(b.text, sizeof b.text, text);
    CopyText(b.caption, sizeof b.caption, caption);
    s_boxCount++;
    Unlock();
    if (HostWindowIsUnattended()) {
        if (!caption) caption = "";
        fprintf(stderr, "%s%s%s\n", caption, caption[0] ? ": " : "", text ? text : "");
        return BoxDefault(flags);
    }
    if (HostWindowHasDisplay()) return HostMessageBoxRun(owner, text, caption, flags);
    return BoxDefault(flags);
}

// Counts all boxes since the last reset, including those already overwritten in the ring.
u32 HostMessageBoxCount() {
    Lock();
    u32 n = s_boxCount;
    Unlock();
    return n;
}

u32 HostMessageBoxGet(u32 index, char* text, u32 textBytes, char* caption, u32 captionBytes) {
    Lock();
    // Indexes count from the last reset, and only the newest 16 can be read. After 20 boxes, index
    // 4 passes (20 - 4 = 16) and index 3 fails (17).
    u32 ok = index < s_boxCount && s_boxCount - index <= kKeptBoxes;
    if (ok) {
        const HostBox& b = s_boxes[index % kKeptBoxes];
        CopyText(text, textBytes, b.text);
        CopyText(caption, captionBytes, b.caption);
    }
    Unlock();
    return ok;
}

void HostMessageBoxReset() {
    Lock();
    // The texts stay in the ring but cannot be read, as HostMessageBoxGet refuses indexes at or
    // above the count.
    s_boxCount = 0;
    Unlock();
}
