// The contents of a book: a contents page lists the pages of a range, one line each (a bind
// button, the page's title and its number after a dotted leader); an empty contents page shows
// the book's picture and subtitle.
#include "Base/Rtl/EdError.h"
#include "Gm/Bk/BkInt.h"

namespace {

// Two frame procedures work as a pair. The page procedure creates its child frames once and fills
// them each time message 72 brings a page range, adding a line frame to the list for each page in
// it. A line receives its page number through message 70, looks the page up itself and sets its
// own children. Clicks travel the other way: a line reports code 6 or 7, the list wraps that
// notice in its own, and the page procedure unwraps it and tells its parent which line was meant.
const char kSrc[] = "BkToc";

// The values are child ids: the create case and the later FrGetChild lookups must use the same
// ones.
enum : u32 { TOC_DIVIDER = 0, TOC_PICTURE = 1, TOC_LIST = 2, TOC_SUBTITLE = 3, TOC_TITLE = 4 };

// `empty` is derived from the range in message 72; `side` comes with it and decides whether the
// corner is drawn.
struct TocPage {
    BkBackground bg;
    u32 empty = 0, side = 2;
};

// The range is half open: first 3 and last 6 add lines for pages 3, 4 and 5. `t->empty` must
// already be set, because the picture and the subtitle depend on it.
void Refresh(HFrame f, TocPage* t, u32 first, u32 last) {
    // Equal ends pass, since they are how an empty page is asked for.
    if (last < first) EdAssertFail("last >= first", kSrc, ED_LINE(20));
    const BkContext* c = BkContextGet();
    HFrame picture = FrGetChild(f, TOC_PICTURE);
    // An empty page still hides the picture when the book has no picture file.
    const bool pictureShown = t->empty && c->pictureFileId;
    if (pictureShown) {
        BkPictureRequest req{1, c->pictureFileId, 1, 0};
        FrSendMsg(picture, 70, &req, nullptr);
    }
    BkShowIf(picture, pictureShown);
    HFrame view = FrGetChild(f, TOC_LIST);
    // Lines are added to the content inside the scroll view, while showing and hiding acts on the
    // view around it.
    HFrame list = BkScrollContent(view);
    if (list) {
        FrSendMsg(list, 70, nullptr, nullptr);
        // The page number travels as the pointer value itself, so nothing has to stay alive for
        // the message.
        for (u32 i = first; i < last; i++)
            if (HFrame line = CtlFrameListAddItem(list, 0, i, BkTocEntryProc, 0))
                FrSendMsg(line, 70, (void*)(uintptr_t)i, nullptr);
    }
    BkShowIf(view, last > first);
    HFrame subtitle = FrGetChild(f, TOC_SUBTITLE);
    const bool subtitleShown = t->empty && c->subtitleTextId != TEXT_ID_NONE;
    if (subtitleShown) BkSetText(subtitle, TextFromId(c->subtitleTextId));
    BkShowIf(subtitle, subtitleShown);
    BkSetText(FrGetChild(f, TOC_TITLE), BkGetBookTitle());
    // Children were shown or hidden above, and Arrange gives space by what is visible, so the
    // layout has to run again.
    FrInvalidateLayout(f);
}

// From the top: the title, the divider, half a line; the lines after 32 units more; the
// picture and half a line; the subtitle.
void Arrange(HFrame f, float w, float h) {
    const float line = BkLineHeight(f);
    FrRect area{0, 0, w, h};
    BkLayHeading(FrGetChild(f, TOC_TITLE), FrGetChild(f, TOC_DIVIDER), &area);
    FrRectInset(0x10, &area, line / 2);
    // A hidden list must not use up the 32 units, or the picture and subtitle of an empty page
    // would start too low.
    if (HFrame list = FrGetChild(f, TOC_LIST); list && FrIsShown(list)) {
        FrRectInset(0x10, &area, 32);
        FrPlaceSize most{0x10, 0, area.y1 - area.y0};
        BkLay(list, 0x30, &area, &most);
    }
    // The half line is taken away only when BkLay reports that it placed the picture.
    if (BkLay(FrGetChild(f, TOC_PICTURE), 0x112, &area)) FrRectInset(0x10, &area, line / 2);
    // The height is worked out again here because the picture may have used part of the area since
    // the list was laid.
    FrPlaceSize most{0x10, 0, area.y1 - area.y0};
    BkLay(FrGetChild(f, TOC_SUBTITLE), 0x30, &area, &most);
}

}  // namespace

u32 BkTocPageProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    // Without a frame there is no object, and the cases below that need one test `t` first.
    TocPage* t = f ? BkObj<TocPage>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        t = BkCreateObj<TocPage>(r);
        FrCreate(f, 0x1100, TOC_DIVIDER, GmShellOr(GmShell().separator, FrDefProc), 0, nullptr);
        FrCreate(f, 0x100, TOC_PICTURE, BkPictureSlotProc, 0, nullptr);
        BkScrollViewCreate(f, 0x20100, TOC_LIST, CtlFrameListProc, true);
        FrCreate(f, 0x24000, TOC_SUBTITLE, BkTextStyle13Proc, 0, nullptr);
        // This text stands until the first message 72, when Refresh puts the book's title in its
        // place.
        if (HFrame title = FrCreate(f, 0x100, TOC_TITLE, BkTextStyle14Proc, 0, nullptr))
            BkSetText(title, TextFromId(BK_TEXT_CONTENTS));
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<TocPage>(r); return FrDefProc(r, in, out);
    // The payload is three words: first page, end page and side. The words 5, 5, 1 give an empty
    // page on side 1; 0, 12, 1 list pages 0 to 11.
    case 72:
        if (const u32* w = (const u32*)in; t && w) {
            t->empty = w[0] == w[1];
            t->side = w[2];
            // Message 71 has no case of its own here, so it reaches BkBackgroundMsg at the end of
            // the procedure.
            FrSendMsg(f, 71, (void*)(uintptr_t)w[2], nullptr);
            Refresh(f, t, w[0], w[1]);
        }
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* dr = (const FrDrawRecord*)in; dr && t) {
            // The background goes first so that the corner comes after it.
            BkBackgroundMsg(r, &t->bg, in, out);
            if (t->side == 1 && BkContextGet()->kind != 1) {
                const float rect[4] = {0, 0, dr->width, dr->height};
                BkArtDrawCorner(f, 0, rect);
            }
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; t && n && n->frame != f) {
            // Two notices are nested: the outer one is the list's, and its `in` points to the one
            // the line sent. A click on a line's title arrives as list code 6 around line code 7,
            // and the parent receives 7 with the line's child id.
            if (n->childId == TOC_LIST && n->code == 6 && n->in) {
                const FrNotifyRecord* line = (const FrNotifyRecord*)n->in;
                if (line->code == 6 || line->code == 7)
                    FrNotifyParent(f, line->code, (void*)(uintptr_t)line->childId, nullptr);
            }
            // Other notices from children also stop here; a notice from the page's own frame goes
            // on to the background handling.
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in && t) Arrange(f, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return t ? BkBackgroundMsg(r, &t->bg, in, out) : FrDefProc(r, in, out);
}

// ---- a line of the contents ----

namespace {

enum : u32 { LINE_BIND = 0, LINE_TITLE = 1, LINE_LEADER = 2, LINE_NUMBER = 3 };

struct TocEntry {
    i32 page = -1;
};

void FillLine(HFrame f, TocEntry* e, u32 page) {
    e->page = (i32)page;
    BookPageInfo info;
    BkGetPageInfo(page, &info);
    const bool cipher = BkContextGet()->kind == 1;
    HFrame bind = FrGetChild(f, LINE_BIND);
    // These defaults suit an available page: variant 3, state 0 and a button that can't be
    // pressed.
    u32 variant = 3, state = 0;
    bool enabled = false;
    // A page that is not available can be bound only if an item for it is held: variant 2 for a
    // book of kind 1, variant 4 for other kinds. With no item held the variant is 5 and the button
    // stays disabled.
    if (!info.available) {
        state = 3;
        enabled = info.heldItem != 0;
        variant = enabled ? (cipher ? 2 : 4) : 5;
    }
    FrSendMsg(bind, 82, (void*)(uintptr_t)variant, nullptr);
    FrSendMsg(bind, 81, (void*)(uintptr_t)state, nullptr);
    FrEnable(bind, enabled);
    if (enabled) FrSetMouseFlags(bind, 17, 0);
    else FrSetMouseFlags(bind, 0, 0xFFFFFFFF);
    BkSetText(FrGetChild(f, LINE_NUMBER), TextFormat(4, 1u, page, 0u));
    // With the number hidden, LayLine gives neither the number nor the leader any space.
    BkShowIf(FrGetChild(f, LINE_NUMBER), !cipher);
    BkShowIf(FrGetChild(f, LINE_LEADER), !cipher);
    HFrame title = FrGetChild(f, LINE_TITLE);
    const CodedString* text = BkDisplayTitle(&info);
    if (text && title) CtlTextBtnSetText(title, text);
    BkShowIf(title, text != nullptr);
    FrInvalidateLayout(f);
}

// Left to right: the bind button, 2 units, the title button (at least two lines high); the page
// number at the right after half a line, and the dotted leader between them, after half a line
// more, when there is room for it. Measuring (`measured`) flows the same steps.
void LayLine(HFrame f, float w, float h, FrSize* measured) {
    const float line = BkLineHeight(f);
    FrRect area{0, 0, w, h};
    FrSize running{0, 0};
    // Hidden children return false and use no space in either pass, so measuring and placing
    // agree.
    auto lay = [&](HFrame child, u32 flags, FrPlaceSize* size) {
        if (!child || !FrIsShown(child)) return false;
        if (!measured) return BkLay(child, flags, &area, size);
        FrLayoutFlowStep(child, flags, &area, &running, size);
        return true;
    };
    auto space = [&](u32 side, float amount) {
        if (measured) FrLayoutInsetStep(side, &area, amount, &running);
        else FrRectInset(side, &area, amount);
    };
    lay(FrGetChild(f, LINE_BIND), 0x86, nullptr);
    space(0x04, 2);
    HFrame number = FrGetChild(f, LINE_NUMBER);
    const bool numbered = number && FrIsShown(number);
    if (numbered) {
        // The number is measured first, then laid with 4 units of extra width: a probe of 18 gives
        // 22.
        FrPlaceSize probe{};
        FrPlaceRect(number, 0x0A, &area, &probe, 0);
        FrPlaceSize size{0x1 | 0x8, probe.outW + 4, probe.outH};
        lay(number, 0x8A, &size);
        space(0x08, line / 2);
    }
    FrPlaceSize title{0x20, 0, 2 * line};
    lay(FrGetChild(f, LINE_TITLE), 0x86, &title);
    HFrame leader = FrGetChild(f, LINE_LEADER);
    // With a line height of 16, more than 8 + 32 = 40 units must remain: 41 leaves room for the
    // leader, 40 does not.
    const bool room = numbered && area.x1 - area.x0 - line / 2 > 2 * line;
    // Visibility is settled before `lay`, which skips hidden frames. The measuring pass leaves it
    // untouched.
    if (!measured) BkShowIf(leader, room);
    if (room) {
        space(0x04, line / 2);
        lay(leader, 0x22, nullptr);
    }
    if (measured) *measured = running;
}

}  // namespace

u32 BkTocEntryProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    TocEntry* e = f ? BkObj<TocEntry>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE: {
        e = BkCreateObj<TocEntry>(r);
        FrCreate(f, 0x20300, LINE_BIND, BkCornerButtonProc, 0, nullptr);
        if (HFrame title = FrCreate(f, 0x300, LINE_TITLE, CtlTextBtnProc, 0, nullptr)) {
            u8 normal[4] = {80, 75, 5, 255}, hot[4] = {139, 130, 9, 255};
            FrSendMsg(title, 75, normal, nullptr);
            FrSendMsg(title, 77, hot, nullptr);
        }
        if (HFrame leader = FrCreate(f, 0x80000, LINE_LEADER, BkTextStyle12Proc, 0, nullptr))
            BkSetText(leader,
                      TextFormat(8, 7u, u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .", 0u));
        FrCreate(f, 0x300, LINE_NUMBER, BkTextStyle12Proc, 0, nullptr);
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY: BkDestroyObj<TocEntry>(r); return FrDefProc(r, in, out);
    // `in` is the page number and not an address, so zero is a valid value and is not tested for.
    case 70:
        if (e) FillLine(f, e, (u32)(uintptr_t)in);
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != f) {
            // Both buttons report code 6 to the line; the line sends 6 for binding and 7 for the
            // title, so its parent can tell them apart.
            if (n->childId == LINE_BIND && n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
            else if (n->childId == LINE_TITLE && n->code == 6) FrNotifyParent(f, 7, nullptr, nullptr);
            return 1;
        }
        break;
    case FR_MSG_INSETS:
        if (out) *(FrRect*)out = FrRect{0, 4, 0, 4};
        return 1;
    case FR_MSG_ARRANGE:
        if (in) LayLine(f, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 1;
    case FR_MSG_MEASURE:
        // The width offered is returned unchanged, and only the height comes from the flow.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            FrSize s{0, 0};
            LayLine(f, m->w, m->h, &s);
            *m->wanted = FrSize{m->w, s.h};
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
