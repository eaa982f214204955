// Two small controls of the checkout and account pages: the status line (an icon beside one
// line of text, showing a hint or a problem) and the order totals panel (five labelled
// amounts under a cart).
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Store/StoreInt.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

const char kStatusSrc[] = "StoreError.cpp";

HFrameImageList g_statusIcons = nullptr;

// Half a text line is the spacing unit for both controls, so gaps grow and shrink with the frame's
// font.
float HalfScale(HFrame frame) { return FrGetTextLineHeight(frame) * 0.5f; }

FrSize LayoutSize(HFrame f, float w, float h) {
    FrSize s{0, 0};
    // A missing or hidden child counts as zero by zero, so callers can add up sizes without
    // checking each child first.
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

// The icon list is loaded once for the class and shared by every status line. Child 0 is the icon
// and child 1 the text. The text is set at creation; message 70 afterwards changes only the icon.
class StatusLine : public UiCtlInstance {
public:
    static void OnClassStart() {
        // The list must not be loaded yet, since a second load would overwrite the only handle
        // kept to it.
        if (g_statusIcons) EdAssertFail("icons", kStatusSrc, ED_LINE(68));
        const u32 cell[2] = {32, 32}, texture[2] = {64, 64};
        g_statusIcons = FrImageListLoad(17, 7, 26, cell, texture, StoreName(371688), 4);
    }
    static void OnClassEnd() {
        if (!g_statusIcons) EdAssertFail("icons", kStatusSrc, ED_LINE(84));
        HandleClose(g_statusIcons);
        // Back to null, so the check in OnClassStart holds on a later start and
        // StoreStatusSetSevere ignores calls made after the class has ended.
        g_statusIcons = nullptr;
    }
    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        // The message carries the flag itself in the pointer argument, not the address of one.
        StoreStatusSetSevere(frame, (u32)(uintptr_t)in);
        return 0;
    }

    void OnCreate(void* in) override {
        // Here `in` does point at a value: the creation parameter, a text id. Zero or no parameter
        // leaves the line without text.
        const u32 text = in ? (u32) * (const uintptr_t*)in : 0;
        const uintptr_t pair[2] = {(uintptr_t)g_statusIcons, 1};
        FrCreate(frame, 0x300, 0, CtlImageListProc, (uintptr_t)pair, nullptr);
        StoreText(frame, 0x300, 1, text ? TextFromId(text) : nullptr);
    }
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame icon = FrGetChild(frame, 0)) FrLayoutPlace(icon, 148, &area, nullptr);
        // The inset follows the icon's placement, so the half-line gap is cut only from what the
        // text is given. OnMeasure adds the same half line to the width.
        FrRectInset(0x4, &area, HalfScale(frame));
        if (HFrame text = FrGetChild(frame, 1)) FrLayoutPlace(text, 6, &area, nullptr);
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const FrSize icon = LayoutSize(FrGetChild(frame, 0), m->w, m->h);
        const FrSize text = LayoutSize(FrGetChild(frame, 1), m->w, m->h);
        *m->wanted = FrSize{icon.w + text.w + HalfScale(frame), icon.h > text.h ? icon.h : text.h};
    }
};

// Rows top to bottom as {label child, amount child}.
const u32 kRows[5][2] = {{7, 2}, {6, 1}, {5, 0}, {8, 3}, {9, 4}};
// Listed by child id, not by row: kLabels[i] belongs to child 5 + i, so the top row's label, child
// 7, takes kLabels[2].
const u32 kLabels[5] = {34893, 34885, 34880, 34883, 34881};

// Children 0-4 show the amounts and 5-9 their labels. Message 70 brings the totals, Show fills and
// hides the children, and the following layout runs Rows, which measures and places with the same
// arithmetic.
class TotalsPanel : public UiCtlInstance {
public:
    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        if (in) Show((const StoreTotals*)in);
        return 0;
    }

    void OnCreate(void*) override {
        for (u32 i = 0; i < 5; i++) FrCreate(frame, 768, i, StorePriceLabelProc, 0, nullptr);
        for (u32 i = 0; i < 5; i++) StoreText(frame, 0x8300, 5 + i, TextFromId(kLabels[i]));
    }

    void Show(const StoreTotals* t) {
        // Amounts 1 and 5 always show; 2-4 only above 0.
        for (u32 a = 0; a < 5; a++) {
            const bool optional = a >= 1 && a <= 3;
            const bool shown = !optional || t->amounts[a] > 0;
            StorePriceRecord price{};
            // A currency outside 0-3 becomes 0, which keeps the index into prices within bounds.
            price.currency = t->currency < 4 ? t->currency : 0;
            if (!optional || shown) price.prices[price.currency] = t->amounts[a];
            // Amount k lies in display k - 1 for 2-4 (displays 1, 0, 3); 1 and 5 in displays 2 and 4.
            static const u32 kDisplay[5] = {2, 1, 0, 3, 4};
            // Both tables must agree with kRows: amounts[0] goes to display 2 beside label 7, the
            // first row, and amounts[3] to display 3 beside label 8, the fourth.
            static const u32 kLabel[5] = {7, 6, 5, 8, 9};
            HFrame display = FrGetChild(frame, kDisplay[a]), label = FrGetChild(frame, kLabel[a]);
            if (display) {
                FrSendMsg(display, 78, &price, nullptr);
                FrShow(display, shown ? 1 : 0);
            }
            if (label) FrShow(label, shown ? 1 : 0);
        }
        // Hiding or showing a row moves the ones below it and changes the panel's height, so the
        // layout has to be redone.
        FrInvalidateLayout(frame);
    }

    // The first pass finds the widest label and amount, the second walks the rows downward from
    // area.y1, y growing upward. With y1 100, half 5 and two rows 10 high, the rows sit at y 90
    // and 75 and `used` ends at 25.
    void Rows(FrRect area, FrSize* running, bool apply) {
        const float half = HalfScale(frame);
        float labelW = 0, amountW = 0;
        for (const auto& row : kRows) {
            FrSize l = LayoutSize(FrGetChild(frame, row[0]), area.x1 - area.x0, area.y1 - area.y0);
            FrSize a = LayoutSize(FrGetChild(frame, row[1]), area.x1 - area.x0, area.y1 - area.y0);
            if (l.w > labelW) labelW = l.w;
            if (a.w > amountW) amountW = a.w;
        }
        float y = area.y1, used = 0;
        bool first = true;
        for (const auto& row : kRows) {
            HFrame label = FrGetChild(frame, row[0]), amount = FrGetChild(frame, row[1]);
            // The amount alone decides whether a row exists. A skipped row adds neither height nor
            // gap, because `first` is cleared only by a row that is kept.
            if (!amount || !FrIsShown(amount)) continue;
            FrSize l = LayoutSize(label, labelW, area.y1 - area.y0), a = LayoutSize(amount, amountW, area.y1 - area.y0);
            const float h = l.h > a.h ? l.h : a.h;
            if (!first) {
                y -= half;
                used += half;
            }
            first = false;
            if (apply) {
                // Labels end at a common right edge. With x0 0, half 5 and labelW 60, a label 40
                // wide starts at 25 and ends at 65, and the amounts start at 70.
                if (label) FrSetRectAnchored(label, FrPoint{area.x0 + half + labelW - l.w, y - h}, FrSize{l.w, h});
                FrSetRectAnchored(amount, FrPoint{area.x0 + 2 * half + labelW, y - h}, FrSize{a.w, h});
            }
            y -= h;
            used += h;
        }
        if (running) *running = FrSize{labelW + amountW + 3 * half, used};
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        Rows(FrRect{0, 0, size[0], size[1]}, nullptr, true);
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // With `apply` false nothing is moved; only the size needed is written to `wanted`.
        Rows(FrRect{0, 0, m->w, m->h}, m->wanted, false);
    }
};

}  // namespace

void StoreStatusSetSevere(HFrame line, u32 severe) {
    HFrame icon = line ? FrGetChild(line, 0) : 0;
    if (!icon || !g_statusIcons) return;
    // The same {list, number} pair as in OnCreate: 1 is the state a new line starts in, 3 the
    // severe one.
    const uintptr_t pair[2] = {(uintptr_t)g_statusIcons, severe ? 3u : 1u};
    FrSendMsg(icon, 73, (void*)pair, nullptr);
}

u32 StoreStatusLineProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<StatusLine>(record, in, out);
}

u32 StoreTotalsPanelProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<TotalsPanel>(record, in, out);
}
