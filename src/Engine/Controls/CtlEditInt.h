// The edit box's object and the operations its drawing and multi-line halves share.
#pragma once
#include <algorithm>
#include <cstring>

#include "Engine/Controls/CtlInt.h"

namespace ctledit {

enum : u32 {
    STYLE_MULTI_LINE = 0x80000,
    STYLE_FOCUSABLE = 0x1000,
    STYLE_LETTERS = 0x2000,
    STYLE_LOWER = 0x4000,
    STYLE_UPPER = 0x8000,
    STYLE_NO_PASTE = 0x10000,
    STYLE_IME = 0x20000,
    STYLE_SINGLE_SPACES = 0x100000,
    STYLE_NO_LINE_FEEDS = 0x200000,
    STYLE_NO_WHITE = 0x400000,
    STYLE_DIGITS = 0x800000,
    STYLE_PASSWORD = 0x1000000,
    STYLE_KEEP_SELECTION = 0x2000000,
    STYLE_FILTERS = 0xF02000,
};
enum : u32 { MOD_ALT = 1, MOD_CTRL = 2, MOD_SHIFT = 4 };

inline bool IsWhite(wchar c) { return (c >= 9 && c <= 13) || c == 32; }

// Multi-line state: nine character ranges {start, end} rewritten by every draw, the first
// line asked for by the scroll bar, the sticky x of Up and Down and the text rectangle.
enum : u32 {
    RANGE_WINDOW,
    RANGE_LINE_UP,
    RANGE_LINE_DOWN,
    RANGE_PAGE_UP,
    RANGE_PAGE_DOWN,
    RANGE_CENTRED,
    RANGE_CARET_LINE,
    RANGE_PREV_LINE,
    RANGE_NEXT_LINE,
    RANGE_COUNT,
};
struct EditMulti {
    u32 ranges[RANGE_COUNT][2] = {};
    i32 requestedFirst = -1;
    float stickyX = 0;
    u32 updateSticky = 0;
    float textRect[4] = {0, 0, 0, 0};
};

struct EditData {
    EditMulti* multi = nullptr;
    HFrame frame = 0;
    u32 caret = 0, anchor = 0;
    float offsetX = 0;
    u32 maxLength = 0xFFFF;
    u32 readOnly = 0;
    Array<wchar> text;
    Array<wchar> hint;
    i32 hintStart = -1;
    Array<u32> marks;
    float pressX = 0, pressY = 0;
    u32 style = 0;
    // Input methods: the mirrored composition's clause runs {start, end, attribute}.
    Array<u32> clauses;
    u32 composing = 0, imeOn = 0, compSelection = 0, imeKind = 0, imeMode = 0;
    float imeAnchor[2] = {0, 0};

    EditData() {
        text.InitGrow128();
        text.Add(0);
        hint.InitGrow128();
        marks.Construct();
        clauses.Construct();
    }
    u32 Length() const { return text.count - 1; }
    u32 Low() const { return std::min(caret, anchor); }
    u32 High() const { return std::max(caret, anchor); }
    bool HintShown() const { return Length() == 0 && !composing && hintStart >= 0; }
    u32 Room() const {
        u32 sel = High() - Low();
        ED_ASSERT(sel < text.count, "CtlEdit", ED_LINE(1210));
        ED_ASSERT(maxLength >= text.count, "CtlEdit", ED_LINE(1211));
        return maxLength + sel - text.count;
    }
    void Insert(u32 at, const wchar* chars, u32 n) {
        u32 old = text.count;
        text.Reserve(old + n, old);
        text.count = old + n;
        memmove(text.data + at + n, text.data + at, (size_t)(old - at) * sizeof(wchar));
        memcpy(text.data + at, chars, (size_t)n * sizeof(wchar));
    }
    void Erase(u32 at, u32 n) {
        memmove(text.data + at, text.data + at + n, (size_t)(text.count - at - n) * sizeof(wchar));
        text.count -= n;
    }
    void DeleteSelection() {
        u32 lo = Low(), hi = High();
        if (hi > lo) Erase(lo, hi - lo);
        caret = anchor = lo;
    }
};

}  // namespace ctledit

using ctledit::EditData;

void CtlEditRefresh(HFrame frame);
void CtlEditGetDisplayText(const EditData* d, Array<wchar>* out);
void CtlEditPlaceImeWindows(HFrame frame, EditData* d);
void CtlEditSyncImeSelection(const EditData* d);
void CtlEditKeyDownSingle(HFrame frame, EditData* d, const CtlKeyMsg* k);
void CtlEditTypeChar(HFrame frame, EditData* d, wchar c);
// Drawing: the default draw kinds, the single-line and multi-line layouts.
void CtlEditDrawKind(HFrame frame, const EditData* d, const CtlDrawPartMsg* p);
void CtlEditDrawSingle(HFrame frame, EditData* d, const CtlDrawMsg* m);
void CtlEditDrawMulti(HFrame frame, EditData* d, const CtlDrawMsg* m);
// The multi-line edit's keys, wheel, scroll bar and caret placement.
void CtlEditOnCreatedMulti(HFrame frame, EditData* d);
bool CtlEditKeyDownMulti(HFrame frame, EditData* d, const CtlKeyMsg* k);
void CtlEditWheelMulti(HFrame frame, EditData* d, i32 delta);
void CtlEditOnScrollNotify(HFrame frame, EditData* d, const FrNotifyRecord* n);
u32 CtlEditCaretFromPoint(HFrame frame, EditData* d, float x, float y);
// Brings the caret into the multi-line edit's view after an edit or a caret move: true when it
// was in view already.
bool CtlEditFollowCaretMulti(HFrame frame, EditData* d);
