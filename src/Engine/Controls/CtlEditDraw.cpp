// The edit box's painting and layouts: the default draw kinds, the single line that scrolls
// sideways in steps of 80 units, and the multi-line edit with its wrapped lines, its scroll
// bar, its line and page ranges, and its keys, wheel and caret placement.
#include <cmath>

#include "Engine/Controls/CtlEditInt.h"

using namespace ctledit;

namespace {

// Paints an edit box in its single-line and multi-line forms and turns keys, wheel turns, scroll
// bar events and clicks into caret moves and scrolling. Heights grow upwards, so rectangles run
// left, bottom, right, top. In the multi-line form Compute lays the text out anew for each paint
// or input event and rewrites the ranges in EditMulti. Handlers copy one of those ranges into the
// window range and ask for a refresh, and the next Compute turns the window's start back into a
// first line. Messages sent on the way can end the frame, hence the FrIsValid tests.
const char kFile[] = "CtlEdit";
const float kStep = 80;

// Selection ends, whether the caret bar shows and the layer of the selection.
struct DrawState {
    u32 lo, hi;
    bool caretBar;
    u32 selLayer;
};

// A focused box that shows its hint marks the whole hint and has no caret bar. Outside a
// composition the caret and anchor decide, and equal ends mean nothing is highlighted.
DrawState GetDrawState(HFrame frame, const EditData* d, u32 hintLength) {
    DrawState s{d->Low(), d->High(), d->caret == d->anchor && !d->readOnly, 8};
    if (d->HintShown() && FrGetFocus() == frame) return {0, hintLength, false, 8};
    if (!d->composing) return s;
    if (d->compSelection) return {d->Low(), d->High(), false, 7};
    // The target clauses (attributes 1 and 3) show as the selection.
    u32 first = 0xFFFFFFFFu, last = 0;
    // Clauses are triples, so i + 2 < count skips an incomplete one at the end. The result is one
    // span: target clauses 2 to 4 and 6 to 9 give 2 to 9, with whatever lies between them.
    for (u32 i = 0; i + 2 < d->clauses.count; i += 3) {
        u32 a = d->clauses.data[i + 2];
        if (a != 1 && a != 3) continue;
        first = std::min(first, d->clauses.data[i]);
        last = std::max(last, d->clauses.data[i + 1]);
    }
    if (first != 0xFFFFFFFFu) s.lo = first, s.hi = last;
    return s;
}

float PrefixWidth(HFrame frame, const wchar* text, u32 n) {
    if (n == 0) return 0;
    float rect[4] = {0, 0, 1e9f, 1e9f}, size[2] = {0, 0};
    CtlDraw().measureText(size, frame, text, n, rect, 0x10, -1, 0, nullptr);
    return size[0];
}

void Kind(HFrame frame, u32 kind, float l, float b, float r, float t, u32 layer) {
    float rect[4] = {l, b, r, t};
    CtlDraw().sendDrawText(frame, kind, 0, rect, layer, nullptr);
}

float Margin(HFrame frame, const EditData* d) { return d->imeKind ? 1.2f * CtlDraw().textLineHeight(frame) : 0; }

// ---- multi-line layout ----

struct Lines {
    Array<FrTextLine> lines;
    // Borrowed: the text must outlive this object and stay in place, because Start subtracts this
    // pointer from the line pointers.
    const wchar* base = nullptr;
    u32 length = 0;
    Lines() { lines.Construct(); }
    u32 Count() const { return lines.count; }
    u32 Start(u32 i) const { return (u32)(lines.data[i].start - base); }
    // Counts consumed characters while End counts visible ones, so a line's End can lie before the
    // next line's Start.
    u32 Chars(u32 i) const { return lines.data[i].consumed; }
    u32 End(u32 i) const { return Start(i) + lines.data[i].visible; }
    float Top(u32 i) const { return lines.data[i].rect[3]; }
    float Bottom(u32 i) const { return lines.data[i].rect[1]; }
    // The line that holds character c (the last line starting at or before it).
    u32 LineOf(u32 c) const {
        u32 k = 0;
        for (u32 i = 0; i < Count(); i++)
            if (Start(i) <= c) k = i;
        return k;
    }
};

// Lays the text out with its top at 0 and practically no lower limit, so line heights run from 0
// into the negative until a shift moves them into the box. Empty text gives no lines.
void LayOut(HFrame frame, const wchar* text, u32 length, float left, float right, Lines* out) {
    out->base = text;
    out->length = length;
    out->lines.Truncate(0);
    if (length == 0) return;
    float rect[4] = {left, -1e30f, right, 0}, size[2];
    FrTextOut o{0x4, nullptr, nullptr, &out->lines, nullptr};
    CtlDraw().measureText(size, frame, text, length, rect, 0, -1, 0, &o);
}

void SetRange(u32 r[2], u32 a, u32 b) { r[0] = a, r[1] = b; }

// Highlights characters [lo, hi) on the laid-out lines [first, end), one request per line.
void DrawRange(HFrame frame, const Lines& L, u32 first, u32 end, u32 lo, u32 hi, float shift, u32 kind, u32 layer,
               float grow, float narrow) {
    if (hi <= lo) return;
    for (u32 i = first; i < end; i++) {
        u32 s = L.Start(i), e = L.End(i);
        if (hi <= s || lo > e || (lo == e && e != s)) continue;
        u32 a = std::max(lo, s), b = std::min(hi, e);
        float x0 = L.lines.data[i].rect[0] + PrefixWidth(frame, L.base + s, a - s);
        float x1 = L.lines.data[i].rect[0] + PrefixWidth(frame, L.base + s, b - s);
        Kind(frame, kind, x0 + narrow, L.Bottom(i) + shift - grow, x1 - narrow, L.Top(i) + shift + grow, layer);
        if (!FrIsValid(frame)) return;
    }
}

void DrawMarks(HFrame frame, const EditData* d, const Lines& L, u32 first, u32 end, float shift) {
    u32 n = std::min(d->marks.count, L.length);
    // Equal neighbouring marks become one range and zero draws nothing: marks 0, 0, 1, 1, 1, 0
    // give the range 2 to 5 with kind 3.
    for (u32 i = 0; i < n;) {
        u32 j = i;
        while (j < n && d->marks.data[j] == d->marks.data[i]) j++;
        if (d->marks.data[i]) DrawRange(frame, L, first, end, i, j, shift, d->marks.data[i] + 2, 4, 1, 0);
        i = j;
    }
    // Clause attributes map to kinds from 5 upwards. Pulling both sides in by 1 leaves a gap
    // between clauses that touch.
    for (u32 i = 0; i + 2 < d->clauses.count; i += 3)
        DrawRange(frame, L, first, end, d->clauses.data[i], d->clauses.data[i + 1], shift, d->clauses.data[i + 2] + 5,
                  4, 1, 1);
}

}  // namespace

// Fills one part with a flat colour. Apart from part 0, which gets its colour below, a zero in the
// table means that nothing is painted, and parts from 14 up lie outside the table and are dropped.
void CtlEditDrawKind(HFrame frame, const EditData* d, const CtlDrawPartMsg* p) {
    ED_ASSERT(p->part != 2, kFile, ED_LINE(2100));
    static const u32 kColours[14] = {0,          0xFFF0F0F0, 0,          0x80FA3232, 0,
                                     0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8, 0x80FA3232,
                                     0x4032C8C8, 0x40C8C832, 0,          0x60A096DC};
    if (p->part >= 14) return;
    float rect[4] = {p->rect[0], p->rect[1], p->rect[2], p->rect[3]};
    u32 colour = kColours[p->part];
    if (p->part == 0) {
        colour = (FrGetFocus() == frame && !d->readOnly) ? 0xFF555555 : 0xFF464646;
        rect[0] += 1, rect[1] += 1, rect[2] -= 1, rect[3] -= 1;
    }
    if (!colour) return;
    CtlAddColourQuad(frame, rect, colour, p->layer, p->model);
}

void CtlEditDrawSingle(HFrame frame, EditData* d, const CtlDrawMsg* m) {
    Array<wchar> shown;
    shown.InitGrow128();
    CtlEditGetDisplayText(d, &shown);
    u32 n = shown.count - 1;
    DrawState st = GetDrawState(frame, d, n);
    float margin = Margin(frame, d), W = m->width, h = m->height;
    auto x = [&](u32 i) { return PrefixWidth(frame, shown.data, std::min(i, n)); };
    float textWidth = x(n);
    float o = d->offsetX;
    // Text that fits beside the margin goes back to it, which drops any earlier scroll.
    if (W - margin > textWidth) {
        o = margin;
    } else {
        // The high end is brought in first and the low end second, so the low end wins when both
        // cannot show. With W 200 and the high end at 250, ceil(50 / 80) = 1 step lowers the
        // offset by 80 and puts the end at 170.
        float e = x(st.hi) + o;
        if (e > W) o -= std::ceil((e - W) / kStep) * kStep;
        else if (margin - e > 0) o += std::floor((margin - e) / kStep) * kStep;
        // Rounding up here finishes what floor left undone above: without a margin, a bare caret
        // at -50 gets 0 steps there and 1 step here, and lands at 30.
        float s = x(st.lo) + o;
        if (s > W) o -= std::ceil((s - W) / kStep) * kStep;
        else if (margin - s > 0) o += std::ceil((margin - s) / kStep) * kStep;
        // Leaves no gap at either end of the text. With W 200, no margin and a text width of 230,
        // an offset of -80 becomes -30 and the text ends at the right edge. The limits cannot
        // cross, since this branch has W - textWidth <= margin.
        o = std::min(std::max(o, W - textWidth), margin);
    }
    d->offsetX = o;
    FrTextRecord rec{shown.data, n, {o, 0, W, h}, 0x14, 0, 0, nullptr, nullptr};
    FrSendMsg(frame, 79, &rec, nullptr);
    if (!FrIsValid(frame)) return;
    if (st.hi > st.lo) {
        Kind(frame, 13, std::max(x(st.lo) + o, 0.0f), 0, std::min(x(st.hi) + o, W), h, st.selLayer);
        if (!FrIsValid(frame)) return;
    }
    float cx = x(d->caret) + o;
    if (st.caretBar) {
        float u = FrGetPixelUnit();
        float l = cx - u, r = cx + u;
        // A bar that sticks out at an edge moves inwards by one pixel unit: with u 1 and cx 0, -1
        // to 1 becomes 0 to 2.
        if (l < 0) l += u, r += u;
        else if (r > W) l -= u, r -= u;
        Kind(frame, 1, l, 0, r, h, 7);
        if (!FrIsValid(frame)) return;
    }
    if (d->imeKind) {
        float side = std::max(16 * FrGetPixelUnit(), CtlDraw().textLineHeight(frame));
        Kind(frame, 12, 1, (h - side) / 2, 1 + side, (h + side) / 2, 9);
        if (!FrIsValid(frame)) return;
        d->imeAnchor[0] = cx, d->imeAnchor[1] = 0;
        CtlEditPlaceImeWindows(frame, d);
    }
    // Presents the scrolled text as a layout of one line, so that the multi-line mark drawing
    // serves here too. The left edge o puts the marks at the scrolled characters.
    Lines one;
    one.base = shown.data;
    one.length = n;
    one.lines.Add(FrTextLine{shown.data, n, n, {o, 0, o + textWidth, h}});
    DrawMarks(frame, d, one, 0, 1, 0);
}

// ---- multi-line ----

namespace {

// Lays the displayed text out and recomputes the nine ranges; fills the lines and the first
// and end visible lines.
struct MultiLayout {
    // L points into this text, so it must not change while L is in use.
    Array<wchar> shown;
    Lines L;
    // Visible lines run from first up to, but not including, end. Adding shift to a laid-out
    // height gives the height in the box.
    u32 first = 0, end = 0;
    float H = 0, shift = 0;
    MultiLayout() { shown.InitGrow128(); }
};

// Besides filling ml, this writes the text rectangle and ranges of d->multi and updates the scroll
// bar, so it has effects outside a paint too. It needs d->multi and child 0, the bar. The scroll
// position is kept as the window's first character rather than a line number, so it still has a
// meaning after the text wraps differently.
void Compute(HFrame frame, EditData* d, float width, float height, MultiLayout* ml) {
    EditMulti* mu = d->multi;
    ED_ASSERT(mu, kFile, ED_LINE(2200));
    HFrame bar = FrGetChild(frame, 0);
    ED_ASSERT(bar, kFile, ED_LINE(2201));
    float line = CtlDraw().textLineHeight(frame);
    float* tr = mu->textRect;
    tr[0] = std::min(Margin(frame, d), width), tr[1] = 0, tr[2] = width, tr[3] = height;
    if (FrIsShown(bar)) {
        FrSize size;
        FrGetLayoutSize(&size, bar, FrSize{width, height});
        // A quarter line separates text and bar, and the right edge stops at the left one. Width
        // 300, bar width 16 and line height 20 leave 279.
        tr[2] = std::max(tr[2] - size.w - line / 4, tr[0]);
    }
    CtlEditGetDisplayText(d, &ml->shown);
    u32 len = ml->shown.count - 1;
    Lines& L = ml->L;
    LayOut(frame, ml->shown.data, len, tr[0], tr[2], &L);
    float H = tr[3] - tr[1];
    ml->H = H;
    u32 count = L.Count();
    auto whole = [&](u32 r[2]) { SetRange(r, 0, len); };
    // When everything fits, the scrolling ranges all cover the whole text, so choosing one as the
    // window moves nothing.
    if (count == 0 || L.Top(0) - L.Bottom(count - 1) <= H) {
        u32 page = std::max(count, 1u), range[2] = {0, count ? count - 1 : 0};
        FrSendMsg(bar, 77, (void*)(uintptr_t)page, nullptr);
        FrSendMsg(bar, 79, range, nullptr);
        for (u32 i = 0; i < RANGE_COUNT; i++) whole(mu->ranges[i]);
        ml->first = 0, ml->end = count;
    } else {
        // The last page starts at the highest line whose top lies within the box height of
        // the last line's bottom, so that the last line shows whole even when the box is not
        // a whole number of lines high.
        u32 last = count - 1, j = last;
        while (j > 0 && L.Top(j - 1) - L.Bottom(last) <= H) j--;
        u32 lastPage = j;
        u32 range[2] = {0, lastPage};
        FrSendMsg(bar, 77, (void*)(uintptr_t)1, nullptr);
        FrSendMsg(bar, 79, range, nullptr);
        u32 F;
        // A line asked for by the scroll bar is used once and then cleared. Otherwise the line
        // that holds the old window start stays first, and both are held to the last page.
        if (mu->requestedFirst >= 0) {
            F = std::min((u32)mu->requestedFirst, last);
            mu->requestedFirst = -1;
        } else {
            F = L.LineOf(mu->ranges[RANGE_WINDOW][0]);
        }
        F = std::min(F, lastPage);
        FrSendMsg(bar, 78, (void*)(uintptr_t)F, nullptr);
        u32 E = F;
        while (E < count && L.Top(F) - L.Bottom(E) <= H) E++;
        // A line taller than the box still counts as visible, which keeps E above F for the E - 1
        // lookups below.
        if (E == F) E = F + 1;
        u32 S = L.Start(F), X = E < count ? L.Start(E) : len;
        u32 window[2] = {S, X};
        SetRange(mu->ranges[RANGE_WINDOW], S, X);
        if (F == 0) SetRange(mu->ranges[RANGE_LINE_UP], S, X);
        else SetRange(mu->ranges[RANGE_LINE_UP], L.Start(F - 1) + 1, X - L.Chars(E - 1));
        if (E < count) SetRange(mu->ranges[RANGE_LINE_DOWN], L.Start(F + 1) + 1, X + L.Chars(E));
        else SetRange(mu->ranges[RANGE_LINE_DOWN], window[0], window[1]);
        if (F == 0) {
            SetRange(mu->ranges[RANGE_PAGE_UP], S, X);
        } else {
            u32 k = F;
            while (k > 0 && L.Bottom(k - 1) - L.Bottom(F) <= H) k--;
            SetRange(mu->ranges[RANGE_PAGE_UP], std::min(L.Start(k) + 1, L.End(k)), S);
        }
        if (E + 1 < count) {
            u32 start = X + L.Chars(E + 1) + 1, k = E + 1;
            while (k < count && L.Top(E) - L.Top(k) <= H) k++;
            SetRange(mu->ranges[RANGE_PAGE_DOWN], std::min(start, len), k < count ? L.Start(k) : len);
        } else {
            SetRange(mu->ranges[RANGE_PAGE_DOWN], S, X);
        }
        u32 c = L.LineOf(d->caret), k = 0;
        while (c >= k + 1 && c + k + 1 < count && L.Top(c - k - 1) - L.Bottom(c + k + 1) <= H) k++;
        SetRange(mu->ranges[RANGE_CENTRED], L.Start(c - k), L.End(c + k));
        ml->first = F, ml->end = E;
    }
    // Caret line and its neighbours among the visible lines.
    if (count) {
        u32 c = L.LineOf(d->caret);
        // With the caret scrolled out of view the last visible line stands in, so plain Home and
        // End act on that line.
        if (c < ml->first || c >= ml->end) c = ml->end - 1;
        u32 p = c > ml->first ? c - 1 : c, n = c + 1 < ml->end ? c + 1 : c;
        SetRange(mu->ranges[RANGE_CARET_LINE], L.Start(c), L.End(c));
        SetRange(mu->ranges[RANGE_PREV_LINE], L.Start(p), L.End(p));
        SetRange(mu->ranges[RANGE_NEXT_LINE], L.Start(n), L.End(n));
        // Moves the top of the first visible line to the top of the box: a top at -40 in a box of
        // 70 gives a shift of 110.
        ml->shift = tr[3] - L.Top(ml->first);
    } else {
        for (u32 r = RANGE_CARET_LINE; r <= RANGE_NEXT_LINE; r++) SetRange(mu->ranges[r], 0, 0);
        ml->shift = tr[3];
    }
}

bool CaretVisible(const MultiLayout& ml, u32 caret) {
    const Lines& L = ml.L;
    if (L.Count() == 0) return true;
    u32 c = L.LineOf(caret);
    return c >= ml.first && c < ml.end;
}

// The index of the character nearest x in line i.
u32 HitLine(HFrame frame, const Lines& L, u32 i, float x) {
    // Goes through the line until a character reaches x and takes its nearer side, the right one
    // on a tie: for a character from 10 to 20, x 14 gives the left side and 15 the right. Beyond
    // the line the answer is its visible end.
    u32 s = L.Start(i), n = L.lines.data[i].visible;
    float left = L.lines.data[i].rect[0];
    u32 best = 0;
    for (u32 k = 1; k <= n; k++) {
        float a = left + PrefixWidth(frame, L.base + s, k - 1), b = left + PrefixWidth(frame, L.base + s, k);
        if (x < a) break;
        best = x - a < b - x ? k - 1 : k;
        if (x <= b) break;
    }
    return s + best;
}

void Rect(HFrame frame, float* w, float* h) {
    FrRect client;
    FrGetClientRect(&client, frame);
    *w = client.x1 - client.x0;
    *h = client.y1 - client.y0;
}

void Relay(HFrame frame, EditData* d, MultiLayout* ml) {
    float w, h;
    Rect(frame, &w, &h);
    // The text, caret or size may have changed since the last paint, so handlers compute fresh
    // ranges before they use one.
    Compute(frame, d, w, h, ml);
}

bool SetWindow(EditData* d, const u32 range[2]) {
    // This just stores the range; the view moves when the next Compute reads it. The result lets
    // callers skip a needless refresh.
    u32* win = d->multi->ranges[RANGE_WINDOW];
    bool changed = win[0] != range[0] || win[1] != range[1];
    win[0] = range[0], win[1] = range[1];
    return changed;
}

}  // namespace

void CtlEditDrawMulti(HFrame frame, EditData* d, const CtlDrawMsg* m) {
    MultiLayout ml;
    Compute(frame, d, m->width, m->height, &ml);
    EditMulti* mu = d->multi;
    const float* tr = mu->textRect;
    const Lines& L = ml.L;
    u32 len = ml.shown.count - 1;
    DrawState st = GetDrawState(frame, d, len);
    const u32* win = mu->ranges[RANGE_WINDOW];
    FrTextRecord rec{ml.shown.data + std::min(win[0], len),
                      std::min(win[1], len) - std::min(win[0], len),
                      {tr[0], tr[1], tr[2], tr[3]},
                      0,
                      0,
                      0,
                      nullptr,
                      nullptr};
    FrSendMsg(frame, 79, &rec, nullptr);
    if (!FrIsValid(frame)) return;
    DrawRange(frame, L, ml.first, ml.end, st.lo, st.hi, ml.shift, 13, st.selLayer, 0, 0);
    if (!FrIsValid(frame)) return;
    float line = CtlDraw().textLineHeight(frame);
    float cx = 0, caretTop = tr[3], caretBottom = tr[3] - line;
    bool visible = CaretVisible(ml, d->caret);
    if (L.Count()) {
        u32 c = L.LineOf(d->caret);
        // A caret among consumed but undrawn characters shows at the line's visible end. cx is
        // relative to the left edge of the text.
        cx = PrefixWidth(frame, L.base + L.Start(c), std::min(d->caret, L.End(c)) - L.Start(c));
        caretTop = L.Top(c) + ml.shift, caretBottom = L.Bottom(c) + ml.shift;
    }
    if (st.caretBar && visible) {
        Kind(frame, 1, tr[0] + cx - 1, caretBottom, tr[0] + cx + 1, caretTop, 7);
        if (!FrIsValid(frame)) return;
    }
    if (d->imeKind) {
        float side = std::max(16 * FrGetPixelUnit(), line);
        Kind(frame, 12, 0, m->height - side, side, m->height, 9);
        if (!FrIsValid(frame)) return;
        d->imeAnchor[0] = tr[0] + cx;
        d->imeAnchor[1] = visible ? caretTop - line : tr[1];
        CtlEditPlaceImeWindows(frame, d);
        if (!FrIsValid(frame)) return;
    }
    DrawMarks(frame, d, L, ml.first, ml.end, ml.shift);
    // Handlers set the flag and leave the measuring to the paint. Up and Down do not set it, so
    // they keep aiming at the same x while they cross shorter lines.
    if (mu->updateSticky) {
        mu->updateSticky = 0;
        mu->stickyX = cx;
    }
}

void CtlEditOnCreatedMulti(HFrame frame, EditData* d) {
    CtlEditImeProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrSendMsg(frame, 81, nullptr, &procs);
    // Compute looks the bar up by child id 0 and needs it even when it is hidden, so the style
    // below hides it instead of leaving it out.
    HFrame bar = FrCreate(frame, 0, 0, procs.scroll, 0, nullptr);
    if (d->style & 0x40000) FrShow(bar, 0);
    // The bar runs the full height along the right edge.
    FrAddLayoutEntry(frame, 0, 0xA00, (u32)-1);
    FrSetMouseFlags(frame, 32, 0);
}

bool CtlEditKeyDownMulti(HFrame frame, EditData* d, const CtlKeyMsg* k) {
    if (k->modifiers & MOD_ALT) return false;
    EditMulti* mu = d->multi;
    bool ctrl = k->modifiers & MOD_CTRL, shift = k->modifiers & MOD_SHIFT;
    MultiLayout ml;
    Relay(frame, d, &ml);
    const Lines& L = ml.L;
    auto follow = [&] {
        if (!shift) d->anchor = d->caret;
    };
    auto done = [&] {
        CtlEditSyncImeSelection(d);
        CtlEditRefresh(frame);
        return true;
    };
    switch (k->key) {
    case 20:
    case 105:
        CtlEditTypeChar(frame, d, 10);
        if (!FrIsValid(frame)) return true;
        CtlEditFollowCaretMulti(frame, d);
        if (FrIsValid(frame)) FrNotifyParent(frame, 9, nullptr, nullptr);
        return true;
    case 23:
    case 24:
        // End stores the full text width, so later Up and Down moves land at the ends of lines;
        // Home stores 0.
        mu->stickyX = k->key == 23 ? mu->textRect[2] - mu->textRect[0] : 0;
        if (ctrl) {
            // The single-line Home or End, then the view follows the caret.
            CtlEditKeyDownSingle(frame, d, k);
            if (FrIsValid(frame)) CtlEditFollowCaretMulti(frame, d);
            return true;
        }
        d->caret = mu->ranges[RANGE_CARET_LINE][k->key == 23 ? 1 : 0];
        follow();
        return done();
    case 26: {
        u32 range[2] = {mu->ranges[RANGE_PAGE_DOWN][0], mu->ranges[RANGE_PAGE_DOWN][1]};
        // Ranges count displayed characters and the caret counts edited ones, hence the limit. On
        // the last page the caret goes to the end of the text instead.
        d->caret = std::min(range[0], d->Length());
        if (L.Count() == 0 || ml.end >= L.Count()) d->caret = d->Length();
        SetWindow(d, range);
        follow();
        return done();
    }
    case 27: {
        if (d->caret == 0) return true;
        u32 range[2] = {mu->ranges[RANGE_PAGE_UP][0], mu->ranges[RANGE_PAGE_UP][1]};
        d->caret = std::min(range[0], d->Length());
        if (ml.first == 0) d->caret = 0;
        SetWindow(d, range);
        follow();
        return done();
    }
    case 28:
    case 31: {
        bool down = k->key == 28;
        if (L.Count() == 0) return true;
        u32 c = L.LineOf(d->caret);
        if (!down && c == 0 && d->caret == 0) return true;
        u32 target = down ? std::min(c + 1, L.Count() - 1) : (c ? c - 1 : 0);
        d->caret = HitLine(frame, L, target, L.lines.data[target].rect[0] + mu->stickyX);
        if (target < ml.first || target >= ml.end) {
            u32* near = mu->ranges[down ? RANGE_LINE_DOWN : RANGE_LINE_UP];
            u32 nearLine = L.LineOf(near[0]);
            bool inNear = down ? target < nearLine + (ml.end - ml.first) : target >= nearLine;
            if (inNear) {
                u32 r[2] = {near[0], near[1]};
                SetWindow(d, r);
            } else {
                u32 r[2] = {mu->ranges[RANGE_CENTRED][0], mu->ranges[RANGE_CENTRED][1]};
                SetWindow(d, r);
            }
        }
        follow();
        return done();
    }
    default: break;
    }
    CtlEditKeyDownSingle(frame, d, k);
    if (!FrIsValid(frame)) return true;
    if (CtlEditFollowCaretMulti(frame, d)) mu->updateSticky = 1;
    return true;
}

bool CtlEditFollowCaretMulti(HFrame frame, EditData* d) {
    EditMulti* mu = d->multi;
    MultiLayout after;
    // The edit or move has outdated earlier ranges; after this call the centred range surrounds
    // the new caret.
    Relay(frame, d, &after);
    if (CaretVisible(after, d->caret)) return true;
    // The caret on the first line below the window scrolls it one line; anywhere else the
    // window centres on the caret's line.
    u32 c = after.L.LineOf(d->caret);
    u32 which = c == after.end ? RANGE_LINE_DOWN : RANGE_CENTRED;
    u32 r[2] = {mu->ranges[which][0], mu->ranges[which][1]};
    SetWindow(d, r);
    CtlEditRefresh(frame);
    return false;
}

void CtlEditWheelMulti(HFrame frame, EditData* d, i32 delta) {
    MultiLayout ml;
    Relay(frame, d, &ml);
    // Scrolls one line per call, whatever the size of delta; negative values go down.
    const u32* r = d->multi->ranges[delta < 0 ? RANGE_LINE_DOWN : RANGE_LINE_UP];
    u32 range[2] = {r[0], r[1]};
    if (SetWindow(d, range)) CtlEditRefresh(frame);
}

void CtlEditOnScrollNotify(HFrame frame, EditData* d, const FrNotifyRecord* n) {
    if (n->childId != 0) return;
    if (n->code == 10) {
        i32 p = (i32)(u32)(uintptr_t)n->in;
        ED_ASSERT(p >= 0, kFile, ED_LINE(2300));
        // Left for Compute to pick up and limit to the last page. Negative values stand for no
        // request, so p must not be one.
        d->multi->requestedFirst = p;
        CtlEditRefresh(frame);
        return;
    }
    static const u32 kRanges[4] = {RANGE_LINE_DOWN, RANGE_LINE_UP, RANGE_PAGE_DOWN, RANGE_PAGE_UP};
    if (n->code < 6 || n->code > 9) return;
    MultiLayout ml;
    Relay(frame, d, &ml);
    const u32* r = d->multi->ranges[kRanges[n->code - 6]];
    u32 range[2] = {r[0], r[1]};
    if (SetWindow(d, range)) CtlEditRefresh(frame);
}

u32 CtlEditCaretFromPoint(HFrame frame, EditData* d, float x, float y) {
    MultiLayout ml;
    Relay(frame, d, &ml);
    const Lines& L = ml.L;
    for (u32 i = ml.first; i < ml.end; i++) {
        // Stops at the first visible line whose bottom is below y. With a box of 70 and lines of
        // 20 the bottoms are 50, 30 and 10, so y 35 picks the second line. A point above the first
        // line still picks it, and one below the last leaves the caret where it is.
        if (L.Bottom(i) + ml.shift >= y) continue;
        d->caret = std::min(HitLine(frame, L, i, x), d->Length());
        if (d->HintShown()) d->caret = 0;
        d->multi->updateSticky = 1;
        return 1;
    }
    if (L.Count() == 0) d->caret = 0;
    return 1;
}
