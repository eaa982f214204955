// The non-client part: a frame's title texts, and moving, resizing and closing a frame
// through the border and title-bar parts its hit test reports.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"
#include "Text/Text.h"

#undef FR_FAIL  // defined by each file with its own name
// Holds the title texts of frames and runs one border interaction at a time on the current frame.
// FrNonclientSetCurrent names that frame; presses, moves and releases then come with the part code
// under the mouse. Parts 4 to 11 resize, 12 moves and 2 asks for the frame's destruction. The
// press saves the starting point, position and size, each move works from those saved values, and
// the release ends it. Titles are kept by frame record; their decoded text arrives through
// callbacks and is appended to the coded text.
#define FR_FAIL() EdAssertFail("", "FrNonclient", __LINE__)

namespace {

struct Title {
    FrameRecord* owner;
    std::vector<wchar> key;  // coded text, terminator, then the display text once it arrives
    std::vector<wchar> title;
};
// Find searches by halves, so a new entry must go in at its lower_bound place. The list owns the
// entries.
std::vector<Title*> g_titles;  // sorted by owner

struct Interaction {
    FrameRecord* current = nullptr;
    u32 pressed = 0, hot = 0;
    float startX = 0, startY = 0;
    float w0 = 0, h0 = 0;
    FrPoint anchor{0, 0};
    u32 moved = 0;
    u32 cursor = 0;
};
Interaction s_nonclient;

// Indexed by part code; opposite corners and opposite edges share a cursor, as 4 and 6 do. Part 4
// is top left, 5 top right, 6 bottom right, 7 bottom left, then 8 top, 9 right, 10 bottom and 11
// left.
const u32 kCursor[13] = {0, 0, 0, 0, 5, 4, 5, 4, 3, 2, 3, 2, 0};

Title* Find(FrameRecord* r) {
    auto it =
        std::lower_bound(g_titles.begin(), g_titles.end(), r, [](Title* t, FrameRecord* o) { return t->owner < o; });
    return it != g_titles.end() && (*it)->owner == r ? *it : nullptr;
}

Title* FindOrAdd(FrameRecord* r) {
    auto it =
        std::lower_bound(g_titles.begin(), g_titles.end(), r, [](Title* t, FrameRecord* o) { return t->owner < o; });
    if (it != g_titles.end() && (*it)->owner == r) return *it;
    return *g_titles.insert(it, new Title{r, {}, {}});
}

void NonclientArrived(std::vector<wchar>& array, const wchar* text) {
    while (*text) array.push_back(*text++);
    array.push_back(0);
}

// The frame's drawing shows its title and title key: once one of them arrives, which may be
// long after the frame was drawn (its string file comes in later), every layer of the frame
// is drawn again with it.
void TitleArrived(void* user, const wchar* text) {
    FrameRecord* r = (FrameRecord*)user;
    Title* t = Find(r);
    if (!t) return;
    NonclientArrived(t->title, text);
    FrContentInvalidate(r, 4, 0xFFFFFFFFu);
}

void KeyArrived(void* user, const wchar* text) {
    FrameRecord* r = (FrameRecord*)user;
    Title* t = Find(r);
    if (!t) return;
    NonclientArrived(t->key, text);
    FrContentInvalidate(r, 4, 0xFFFFFFFFu);
}

void NonclientAssign(std::vector<wchar>& array, const wchar* coded) {
    array.clear();
    while (*coded) array.push_back(*coded++);
    array.push_back(0);
}

const wchar* Display(const std::vector<wchar>& array) {
    // The coded text ends at the first zero and the display text follows: a b 0 c d 0 gives c d.
    // Until a decoded text arrives the result is empty.
    auto end = std::find(array.begin(), array.end(), (wchar)0);
    if (end == array.end() || end + 1 == array.end()) return u"";
    return &*(end + 1);
}

void SetParts(u32 pressed, u32 hot, u32 doublePress) {
    if (!s_nonclient.current || (pressed == s_nonclient.pressed && hot == s_nonclient.hot)) return;
    u32 changed = 0;
    // Marks both the part left and the part entered: going from 0 to 4 gives 0x11.
    if (pressed != s_nonclient.pressed) changed |= (1u << (s_nonclient.pressed & 31)) | (1u << (pressed & 31));
    if (hot != s_nonclient.hot) changed |= (1u << (s_nonclient.hot & 31)) | (1u << (hot & 31));
    s_nonclient.pressed = pressed;
    s_nonclient.hot = hot;
    u32 msg[4] = {doublePress, changed, pressed, hot};
    FrMsgSend(s_nonclient.current, 41, msg, nullptr);
}

void Cursor(u32 code) {
    u32 index = code < 13 ? kCursor[code] : 0;
    if (index == s_nonclient.cursor) return;
    FrSelectStdCursor(index);
    s_nonclient.cursor = index;
}

FrPoint Position(FrameRecord* r) {
    if (!r->rel.parent) return FrPoint{0, 0};
    const FrRect& pc = r->rel.parent->rect.client;
    // Rectangles count y upward, positions count down from the parent's top: a parent top of 600
    // and a frame top of 500 give 100.
    return FrPoint{r->rect.frame.x0 - pc.x0, pc.y1 - r->rect.frame.y1};
}

// The drag from the press, in frame units; false below the threshold before the first step.
bool Delta(const FrMouseEvent& e, float* dx, float* dy) {
    FrSize ext;
    FrGetScreenExtent(&ext);
    float x = std::clamp(e.x, 0.0f, 1.0f), y = std::clamp(e.y, 0.0f, 1.0f);
    *dx = (x - s_nonclient.startX) * ext.w;
    *dy = (y - s_nonclient.startY) * ext.h;
    // The drag must pass 4 units: (3, 3) gives 18 and starts it, (4, 0) gives 16 and doesn't.
    // After the first step each distance counts, even back to zero.
    return s_nonclient.moved || *dx * *dx + *dy * *dy > 16.0f;
}

void Move(const FrMouseEvent& e) {
    float dx, dy;
    if (!Delta(e, &dx, &dy)) return;
    HFrame h = s_nonclient.current->handle;
    if (!s_nonclient.moved) {
        s_nonclient.moved = 1;
        FrSetStateFlags(s_nonclient.current, FR_STATE_NC_MOVE, 0, 0);
        FrMsgSend(s_nonclient.current, 56, nullptr, nullptr);
        if (!FrIsValid(h) || !s_nonclient.current) return;
    }
    // Reckoned from the press and not from the last step, so rounding doesn't build up. The sign
    // of dy flips because positions count downward.
    FrSetPosTopLeft(h, FrPoint{s_nonclient.anchor.x + dx, s_nonclient.anchor.y - dy});
}

void Resize(const FrMouseEvent& e, u32 code) {
    float dx, dy;
    if (!Delta(e, &dx, &dy)) return;
    FrameRecord* r = s_nonclient.current;
    float w = s_nonclient.w0, h = s_nonclient.h0;
    if (code == 4 || code == 7 || code == 11) w = s_nonclient.w0 - dx;
    if (code == 5 || code == 6 || code == 9) w = s_nonclient.w0 + dx;
    // A pure top or bottom drag skips the floor of 10, since its width may be 0, which leaves the
    // width to be measured.
    if (code != 8 && code != 10 && w <= 10) w = 10;
    if (code == 6 || code == 7 || code == 10) h = s_nonclient.h0 - dy;
    if (code == 4 || code == 5 || code == 8) h = s_nonclient.h0 + dy;
    if (code != 9 && code != 11 && h <= 10) h = 10;
    FrIntSize min;
    FrGetMinSize(&min, r->handle);
    if (min.w && w <= min.w) w = (float)min.w;
    if (min.h && h <= min.h) h = (float)min.h;
    // The extra extent is an upper limit, 0 for none. It comes after the minimum and so wins over
    // it.
    if (r->rect.extraW && w >= r->rect.extraW) w = r->rect.extraW;
    if (r->rect.extraH && h >= r->rect.extraH) h = r->rect.extraH;
    FrPoint pos = s_nonclient.anchor;
    // Uses the limited width, so the right edge stays in place: from 200 down to a floor of 10, x
    // moves by 190.
    if (code == 4 || code == 7 || code == 11) pos.x = s_nonclient.anchor.x - (w - s_nonclient.w0);
    if (code == 4 || code == 5 || code == 8) pos.y = s_nonclient.anchor.y + s_nonclient.h0 - h;
    HFrame handle = r->handle;
    if (!s_nonclient.moved) {
        s_nonclient.moved = 1;
        FrSetStateFlags(r, FR_STATE_NC_RESIZE, 0, 0);
        FrMsgSend(r, 58, nullptr, nullptr);
        if (!FrIsValid(handle)) return;
    }
    FrSetPosTopLeft(handle, pos);
    FrSetSize(handle, FrSize{w, h});
}

}  // namespace

// ---- titles ----

void FrSetTitle(HFrame frame, const wchar* coded) {
    if (!frame || !coded) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    Title* t = FindOrAdd(r);
    // A decode still under way would add the old text to the new title, so it is cancelled before
    // the title is replaced.
    TextDecodeCancel(TitleArrived, r);
    NonclientAssign(t->title, coded);
    TextDecodeString(coded, TitleArrived, r);
}

void FrSetTitleKey(HFrame frame, const wchar* coded) {
    if (!frame || !coded) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    Title* t = FindOrAdd(r);
    TextDecodeCancel(KeyArrived, r);
    NonclientAssign(t->key, coded);
    TextDecodeString(coded, KeyArrived, r);
}

const wchar* FrGetTitle(HFrame frame) {
    Title* t = Find(FrResolve(frame));
    if (!t) return u"";
    // FrSetTitleKey alone makes an entry without a title, and asking for the title then fails
    // here. A frame without an entry gives empty text.
    if (t->title.empty()) FR_FAIL();
    return Display(t->title);
}

const wchar* FrGetTitleKey(HFrame frame) {
    Title* t = Find(FrResolve(frame));
    return t ? Display(t->key) : u"";
}

void FrNonclientRedecode() {
    for (Title* t : g_titles) {
        if (t->title.empty()) continue;
        auto end = std::find(t->title.begin(), t->title.end(), (wchar)0);
        // Cut back to the coded text and its zero, as the new decoded text is appended.
        t->title.erase(end + 1, t->title.end());
        TextDecodeCancel(TitleArrived, t->owner);
        TextDecodeString(t->title.data(), TitleArrived, t->owner);
    }
}

void FrNonclientFrameDestroyed(FrameRecord* r) {
    // The mouse code must have released the frame before this.
    if (s_nonclient.current == r) FR_FAIL();
    Title* t = Find(r);
    if (!t) return;
    TextDecodeCancel(TitleArrived, r);
    TextDecodeCancel(KeyArrived, r);
    g_titles.erase(std::find(g_titles.begin(), g_titles.end(), t));
    delete t;
}

// ---- interaction ----

void FrNonclientSetCurrent(FrameRecord* r) { s_nonclient.current = r; }

void FrNonclientRelease(FrameRecord* r) {
    if (s_nonclient.current != r || !r) return;
    // Sent while the frame is still current, since SetParts does nothing without one.
    SetParts(0, 0, 0);
    s_nonclient.current = nullptr;
}

void FrNonclientGetParts(FrameRecord* r, u32* pressed, u32* hot) {
    if (!pressed || !hot) FR_FAIL();
    *pressed = s_nonclient.current == r ? s_nonclient.pressed : 0;
    *hot = s_nonclient.current == r ? s_nonclient.hot : 0;
}

void FrNonclientOnDown(const FrMouseEvent& e, u32 code) {
    // Held 1 is button 0 alone; a press with another button down starts nothing.
    if (!s_nonclient.current || e.held != 1) return;
    FrameRecord* r = s_nonclient.current;
    s_nonclient.startX = e.x;
    s_nonclient.startY = e.y;
    s_nonclient.moved = 0;
    if (code >= 4 && code <= 11) {
        s_nonclient.anchor = Position(r);
        const FrRect& f = r->rect.frame;
        if (f.x1 < f.x0 || f.y1 < f.y0) FR_FAIL();
        s_nonclient.w0 = f.x1 - f.x0;
        s_nonclient.h0 = f.y1 - f.y0;
        const FrPlacement& p = r->rect.placement;
        // Equal placement values mean an automatic width. Starting from 0 lets a height drag write
        // 0 back through FrSetSize and keep it automatic.
        if ((code == 8 || code == 10) && p.x1 == p.x2) s_nonclient.w0 = 0;
        if ((code == 9 || code == 11) && p.y1 == p.y2) s_nonclient.h0 = 0;
    } else if (code == 12) {
        s_nonclient.anchor = Position(r);
    } else if (code != 2) {
        return;
    }
    Cursor(code);
    SetParts(code, code, e.doublePress);
}

void FrNonclientOnMove(const FrMouseEvent& e, u32 code) {
    if (!s_nonclient.current) return;
    if (s_nonclient.pressed >= 4 && s_nonclient.pressed <= 11) {
        u32 p = s_nonclient.pressed;
        Resize(e, p);
        SetParts(p, p, 0);
    } else if (s_nonclient.pressed == 2) {
        // The hot part follows the mouse while part 2 stays pressed, and a release away from the
        // part makes no request.
        SetParts(2, code, 0);
    } else if (s_nonclient.pressed == 12) {
        Move(e);
        SetParts(12, 12, 0);
    } else {
        Cursor(code);
        SetParts(s_nonclient.pressed, code, 0);
    }
}

void FrNonclientOnUp(const FrMouseEvent& e, u32 code) {
    FrameRecord* r = s_nonclient.current;
    if (!r) return;
    if (s_nonclient.pressed >= 4 && s_nonclient.pressed <= 11 && s_nonclient.moved) {
        FrSetStateFlags(r, 0, FR_STATE_NC_RESIZE, 0);
        FrMsgSend(r, 59, nullptr, nullptr);
    }
    if (s_nonclient.pressed == 2 && code == 2) {
        HFrame h = r->handle;
        if (FrDestroyRequest(h) || !FrIsValid(h)) return;
    }
    if (s_nonclient.pressed == 12 && s_nonclient.moved) {
        FrSetStateFlags(r, 0, FR_STATE_NC_MOVE, 0);
        FrMsgSend(r, 57, nullptr, nullptr);
    }
    if (!s_nonclient.current) return;
    Cursor(code);
    SetParts(0, code, e.doublePress);
}

void FrNonclientReset() {
    for (Title* t : g_titles) delete t;
    g_titles.clear();
    s_nonclient = Interaction{};
}
