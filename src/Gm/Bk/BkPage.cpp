// The turning book's pages: the page frame that shows one spread (the contents or a page) and
// squeezes its halves while it turns, the page container, the page's left half (title,
// picture, take-out and action buttons) and right half (title, text and number, or the
// missing-page mark with the bind button).
#include <algorithm>

#include "Gm/Bk/BkInt.h"
#include "MsCli/MsCli.h"

namespace {

// The first six values are child ids of the page frame; CREATE_CONTENT is a message number that
// happens to share the enum. The strip ids must stay adjacent, because the strips are created and
// found as STRIP_LEFT + s.
enum : u32 {
    PAGE_LEFT = 0,
    PAGE_RIGHT = 1,
    STRIP_LEFT = 2,
    STRIP_RIGHT = 3,
    TOC_LEFT = 4,
    TOC_RIGHT = 5,
    CREATE_CONTENT = 0x7FFFFFFF,
};

// -1 means that no spread is shown, 0 is the contents, and a positive number is a page of the
// book. The same value decides which pair of child ids Geometry moves.
struct PageFrame {
    i32 page = -1;
};

// A view that already exists is kept with its content, so going from one page to another refills
// the halves instead of rebuilding them. The description lives on this stack frame, so the view
// has to use it during the send, as BkPageViewProc does.
void CreateView(HFrame f, u32 id, FrProc content) {
    if (FrGetChild(f, id)) return;
    if (HFrame view = FrCreate(f, 0, id, BkPageViewProc, 0, nullptr)) {
        CtlViewChildDesc desc{0, content, 0};
        FrSendMsg(view, CREATE_CONTENT, &desc, nullptr);
    }
}

void DestroyChild(HFrame f, u32 id) {
    if (HFrame c = FrGetChild(f, id)) FrDestroy(c);
}

// The two tests overlap on purpose: page 0 removes the page halves, a positive page removes the
// contents halves, and a negative page removes both and leaves the frame empty. Old halves go
// before new ones are made, so the two kinds never stand together.
void ShowSpread(HFrame f, PageFrame* p, i32 page) {
    p->page = page;
    if (page <= 0) {
        DestroyChild(f, PAGE_LEFT);
        DestroyChild(f, PAGE_RIGHT);
    }
    if (page != 0) {
        DestroyChild(f, TOC_LEFT);
        DestroyChild(f, TOC_RIGHT);
    }
    if (page == 0) {
        CreateView(f, TOC_LEFT, BkTocPageProc);
        CreateView(f, TOC_RIGHT, BkTocPageProc);
        const u32 n = BkContextGet()->pageCount;
        auto min = [](u32 a, u32 b) { return a < b ? a : b; };
        // Each list is a first number, an end number and the side, capped by the page count, which
        // includes the contents as page 0. With n = 13 the left gets 1, 10, 0 and the right 10,
        // 13, 1; with n = 5 the right gets 5, 5, 1.
        u32 left[3] = {min(1, n), min(10, n), 0}, right[3] = {min(10, n), min(19, n), 1};
        // The message is addressed to the view, which passes it on to the content inside it. The
        // arrays are locals, so their pointers are good just for the duration of the send.
        FrSendMsg(FrGetChild(f, TOC_LEFT), 72, left, nullptr);
        FrSendMsg(FrGetChild(f, TOC_RIGHT), 72, right, nullptr);
    } else if (page > 0) {
        CreateView(f, PAGE_LEFT, BkPageDetailProc);
        CreateView(f, PAGE_RIGHT, BkPageTextProc);
        // The page number itself travels in the pointer argument; the receiver casts it back and
        // must not dereference it.
        FrSendMsg(FrGetChild(f, PAGE_LEFT), 72, (void*)(intptr_t)page, nullptr);
        FrSendMsg(FrGetChild(f, PAGE_RIGHT), 72, (void*)(intptr_t)page, nullptr);
    }
    FrInvalidateLayout(f);
}

// A hidden half keeps its last place and offset, since both are set again when it is next shown.
// The width narrows the view alone: its content stays 256 wide and is shifted by the offset.
void PlaceHalf(HFrame half, const BkHalfPlace& h) {
    if (!half) return;
    BkShowIf(half, h.shown);
    if (!h.shown) return;
    BkPlace(half, h.x, 0, h.width, 450);
    const FrPoint offset{h.offset, 0};
    FrSetChildOffset(half, &offset);
}

// The sender's record must match this local struct field for field: a float edge, then the mode
// and the direction. Before a spread is shown there are no halves to move, so a page of -1 is
// ignored.
void Geometry(HFrame f, const PageFrame* p, const void* in) {
    if (p->page < 0 || !in) return;
    struct Msg {
        float edge;
        u32 mode, direction;
    };
    const Msg* m = (const Msg*)in;
    const BkFrameGeometry g = BkPageFrameGeometry(m->edge, m->mode, m->direction);
    PlaceHalf(FrGetChild(f, p->page > 0 ? PAGE_LEFT : TOC_LEFT), g.left);
    PlaceHalf(FrGetChild(f, p->page > 0 ? PAGE_RIGHT : TOC_RIGHT), g.right);
    // The geometry may ask for the strips, but they appear just in mode 0; in other modes both are
    // hidden here, including any left visible by an earlier message.
    const bool strips = g.strips && m->mode == 0;
    for (u32 s = 0; s < 2; s++) {
        HFrame strip = FrGetChild(f, STRIP_LEFT + s);
        if (!strip) continue;
        BkShowIf(strip, strips);
        if (!strips) continue;
        // Turning backward, the strips swap roles.
        const u32 at = m->direction == 1 ? s : 1 - s;
        BkPlace(strip, g.stripX[at], 0, g.stripWidth, 450);
        FrSendMsg(strip, 70, (void*)(uintptr_t)g.mirror, nullptr);
        FrSetOpacity(strip, g.opacity);
    }
}

}  // namespace

// Message 71 shows a spread, 70 moves its halves for one step of a turn, and 0x7FFFFF41 reads back
// the page. A spread has to be shown before 70 has an effect, because the halves are looked up by
// the stored page.
u32 BkPageFrameProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    PageFrame* p = f ? BkObj<PageFrame>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<PageFrame>(r);
        // The strips are made once and hidden, outlive every change of spread, and are shown by
        // Geometry.
        for (u32 s = 0; s < 2; s++)
            if (!FrGetChild(f, STRIP_LEFT + s))
                if (HFrame strip = FrCreate(f, FR_STYLE_HIDDEN, STRIP_LEFT + s,
                                            s ? BkTurnShadeRightProc : BkTurnShadeLeftProc, 0, nullptr))
                    FrSetZOrder(strip, 1);
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<PageFrame>(r); return FrDefProc(r, in, out);
    case 70:
        if (p) Geometry(f, p, in);
        return 1;
    case 71:
        if (p) ShowSpread(f, p, (i32)(intptr_t)in);
        return 1;
    case 0x7FFFFF41:
        if (p && out) *(i32*)out = p->page;
        return 1;
    case FR_MSG_NOTIFY:
        // Codes of the halves are renumbered for the parent. On a page, 6 (bind) becomes 9, 7
        // (action) becomes 6 and 8 (take out) becomes 10; on the contents, 6 becomes 12 and 7
        // becomes 13. The two page halves can share one table because the left sends 7 and 8 and
        // the right sends 6. Other codes from 6 up are swallowed.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != f && n->code >= 6) {
            u32 code = 0;
            if (n->childId == PAGE_LEFT || n->childId == PAGE_RIGHT)
                code = n->code == 6 ? 9 : n->code == 7 ? 6 : n->code == 8 ? 10 : 0;
            else if (n->childId == TOC_LEFT || n->childId == TOC_RIGHT)
                code = n->code == 6 ? 12 : n->code == 7 ? 13 : 0;
            if (code) FrNotifyParent(f, code, n->in, nullptr);
            return 1;
        }
        break;
    case FR_MSG_MEASURE:
        // The size is fixed whatever room is offered: two halves of 256 side by side, 450 high.
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{512, 450};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// A thin container around one content frame, child 0. Requests go down to the content and notices
// go up with code and payload unchanged, so the page frame can treat the view as the page itself
// and tell the halves apart by the view's child id.
u32 BkPageViewProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    if (!f) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        const FrPoint zero{0, 0};
        FrSetChildOffset(f, &zero);
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    }
    case CREATE_CONTENT:
        if (const CtlViewChildDesc* d = (const CtlViewChildDesc*)in) {
            // Child id 0 is taken by the earlier content, so that one is destroyed before the new
            // one is created under the same id.
            DestroyChild(f, 0);
            FrCreate(f, d->style, 0, d->proc, d->param, nullptr);
        }
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != f && n->code > 5) {
            FrNotifyParent(f, n->code, n->in, n->out);
            return 1;
        }
        break;
    // The content gets its full size even while a turn has narrowed the view, so its text and
    // buttons are not laid out again at each step.
    case FR_MSG_ARRANGE: BkPlace(FrGetChild(f, 0), 0, 0, 256, 450); return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{256, 450};
        return 1;
    default:
        // The upper bound keeps high message numbers such as CREATE_CONTENT out of the forwarding.
        // Without a content frame a request is answered with 0.
        if (r->message >= FR_MSG_FIRST_REQUEST && r->message < 0x10000000) {
            HFrame content = FrGetChild(f, 0);
            return content ? FrSendMsg(content, r->message, in, out) : 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}

// ---- the left half ----

namespace {

enum : u32 { DETAIL_TAKE_OUT = 0, DETAIL_ACTION = 1, DETAIL_DIVIDER = 2, DETAIL_PICTURE = 3, DETAIL_TITLE = 4 };

struct Detail {
    BkBackground bg;
    i32 page = -1;
};

HFrame Button(HFrame f, u32 id, u32 text) {
    HFrame b = FrCreate(f, 0x20100, id, GmShellOr(GmShell().button, CtlBtnProc), 0, nullptr);
    if (b) CtlBtnSetText(b, TextFromId(text));
    return b;
}

// The page must have an entry in the book's row, since BkGetPageEntry asserts on an index past the
// entries. Everything shown here is derived anew from the page info, so sending the same page
// again serves as a refresh.
void FillDetail(HFrame f, Detail* d, i32 page) {
    d->page = page;
    BookPageInfo info;
    BkGetPageInfo((u32)page, &info);
    // The left half is headed by the book's name; the page's own title stands on the right half.
    BkSetText(FrGetChild(f, DETAIL_TITLE), BkGetBookTitle());
    HFrame picture = FrGetChild(f, DETAIL_PICTURE);
    const u32 file = info.entry ? info.entry->values[BK_ENTRY_PICTURE] : 0;
    // The picture needs both a page that is in the book and a file; a missing page or a file of 0
    // hides the slot, and the previous picture request is left as it was.
    const bool shown = info.available && file;
    if (shown) {
        const u32 flags = info.entry->values[BK_ENTRY_FLAGS];
        // Both flags are inverted in the request: an entry with neither flag sends 1, file, 1, 0,
        // and one with just the model flag sends 0, file, 1, 0.
        BkPictureRequest req{(flags & BK_ENTRY_MODEL) ? 0u : 1u, file, (flags & BK_ENTRY_ICON) ? 0u : 1u, 0};
        FrSendMsg(picture, 70, &req, nullptr);
    }
    BkShowIf(picture, shown);
    // This proc has no case for 70, so the message ends up in BkBackgroundMsg, with 1 when no
    // picture is shown.
    FrSendMsg(f, 70, (void*)(uintptr_t)(shown ? 0 : 1), nullptr);
    const u32 entryFlags = info.entry ? info.entry->values[BK_ENTRY_FLAGS] : 0;
    BkShowIf(FrGetChild(f, DETAIL_TAKE_OUT), info.available && (entryFlags & BK_ENTRY_TAKE_OUT));
    HFrame action = FrGetChild(f, DETAIL_ACTION);
    // The action belongs to the whole book, so its button depends on the book's flags and not on
    // the page. It stays visible but disabled when the instance type is not 0.
    BkShowIf(action, (BkContextGet()->bookFlags & 2) != 0);
    if (action) FrEnable(action, MsCliGetInstanceType() == 0);
    FrInvalidateLayout(f);
}

// The title and the divider at the top; the action and take-out buttons at the bottom; the
// picture in the middle of what is left.
void ArrangeDetail(HFrame f, float w, float h) {
    FrRect area{0, 0, w, h};
    BkLayHeading(FrGetChild(f, DETAIL_TITLE), FrGetChild(f, DETAIL_DIVIDER), &area);
    for (u32 id : {DETAIL_ACTION, DETAIL_TAKE_OUT}) {
        // FrPlaceSize also carries results back, as ArrangeText reads from outW and outH, so each
        // button starts with a fresh one. BkLay skips a hidden button, which leaves its room to
        // the picture.
        FrPlaceSize button{0x10, 0, 100};
        BkLay(FrGetChild(f, id), 0x103, &area, &button);
    }
    BkLay(FrGetChild(f, DETAIL_PICTURE), 0x02, &area);
}

}  // namespace

u32 BkPageDetailProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    Detail* d = f ? BkObj<Detail>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        d = BkCreateObj<Detail>(r);
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);  // the page background never takes the mouse
        Button(f, DETAIL_TAKE_OUT, 69950);
        Button(f, DETAIL_ACTION, 31437);
        FrCreate(f, 0x1100, DETAIL_DIVIDER, GmShellOr(GmShell().separator, FrDefProc), 0, nullptr);
        FrCreate(f, 0x100, DETAIL_PICTURE, BkPictureSlotProc, 0, nullptr);
        FrCreate(f, 0x100, DETAIL_TITLE, BkTextStyle13Proc, 0, nullptr);
        // This has to follow BkCreateObj: message 71 reaches the background through the object,
        // and without one it would fall to FrDefProc. The left half passes 0 and the right half 1.
        FrSendMsg(f, 71, (void*)0, nullptr);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<Detail>(r); return FrDefProc(r, in, out);
    case 72:
        if (d) FillDetail(f, d, (i32)(intptr_t)in);
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* dr = (const FrDrawRecord*)in; dr && d) {
            // The background is drawn first so that the corner lies on top of it.
            BkBackgroundMsg(r, &d->bg, in, out);
            const float rect[4] = {0, 0, dr->width, dr->height};
            BkArtDrawCorner(f, 1, rect);
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        // Both buttons report the same code 6, so the child id decides what goes up: 7 for the
        // action, 8 for the take-out. Neither carries the page number.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != f && n->code == 6) {
            if (n->childId == DETAIL_ACTION) FrNotifyParent(f, 7, nullptr, nullptr);
            else if (n->childId == DETAIL_TAKE_OUT) FrNotifyParent(f, 8, nullptr, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) ArrangeDetail(f, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return d ? BkBackgroundMsg(r, &d->bg, in, out) : FrDefProc(r, in, out);
}

// ---- the right half ----

namespace {

enum : u32 {
    TEXT_BIND = 0,
    TEXT_DIVIDER = 1,
    TEXT_MARK = 2,
    TEXT_BODY = 3,
    TEXT_BIND_LABEL = 4,
    TEXT_TITLE = 5,
    TEXT_MISSING = 6,
    TEXT_NUMBER = 7,
};

// The mark records whether the page is shown as missing; ShowMissing sets it and ArrangeText picks
// its layout by it.
struct PageText {
    BkBackground bg;
    i32 page = -1;
    bool mark = false;
};

void FillText(HFrame f, PageText* t, i32 page) {
    // Compared before the stored page is overwritten: a refresh of the same page keeps the
    // reader's scroll position, while another page starts at the top.
    const bool samePage = page == t->page;
    t->page = page;
    BookPageInfo info;
    BkGetPageInfo((u32)page, &info);
    HFrame body = FrGetChild(f, TEXT_BODY);
    if (info.text.body) {
        CtlTextMlSetText(BkScrollContent(body), info.text.body);
        if (!samePage) CtlViewSetVScrollPos(body, 0);
    }
    BkShowIf(body, info.text.body != nullptr);
    BkSetText(FrGetChild(f, TEXT_NUMBER), TextFormat(4, 1u, (u32)page, 0u));
    const CodedString* title = BkDisplayTitle(&info);
    BkSetText(FrGetChild(f, TEXT_TITLE), title);
    BkShowIf(FrGetChild(f, TEXT_TITLE), title != nullptr);
    // This runs ShowMissing and has to come after the body is shown above, because a missing page
    // hides the body again even when it has text.
    FrSendMsg(f, 70, (void*)(uintptr_t)(info.available ? 0 : 1), nullptr);
}

void ShowMissing(HFrame f, PageText* t, bool missing) {
    // The tests run in this order for a reason: a page of -1 cast to u32 would be 4294967295, and
    // BkHeldItemOfPage would assert on it. The bind button and its label appear just when the
    // player holds the item for this page.
    const bool held = missing && t->page > 0 && BkHeldItemOfPage((u32)t->page) != 0;
    t->mark = missing;
    BkShowIf(FrGetChild(f, TEXT_BIND), held);
    BkShowIf(FrGetChild(f, TEXT_BIND_LABEL), held);
    BkShowIf(FrGetChild(f, TEXT_MISSING), missing);
    BkShowIf(FrGetChild(f, TEXT_MARK), missing);
    for (u32 id : {TEXT_DIVIDER, TEXT_TITLE}) BkShowIf(FrGetChild(f, id), !missing);
    // For a page that is in the book the body is left alone, since FillText has already decided by
    // its text whether it shows.
    if (missing) BkShowIf(FrGetChild(f, TEXT_BODY), false);
    FrInvalidateLayout(f);
}

// A missing page: its number at the bottom; from the top, after 100 units, the missing-page
// mark, the missing text and the bind button beside its text, centred as a pair. A page in
// the book: the title and the divider at the top, half a line, its number at the bottom and
// the body between them.
void ArrangeText(HFrame f, const PageText* t, float w, float h) {
    const float line = BkLineHeight(f);
    FrRect area{0, 0, w, h};
    if (t->mark) {
        BkLay(FrGetChild(f, TEXT_NUMBER), 0x03, &area);
        FrRectInset(0x10, &area, 100);
        BkLay(FrGetChild(f, TEXT_MARK), 0x112, &area);
        FrRectInset(0x10, &area, 20);
        BkLay(FrGetChild(f, TEXT_MISSING), 0x112, &area);
        FrRectInset(0x10, &area, 20);
        HFrame bind = FrGetChild(f, TEXT_BIND), label = FrGetChild(f, TEXT_BIND_LABEL);
        if (!bind || !label || !FrIsShown(bind) || !FrIsShown(label)) return;
        // The pair's own area, as wide as both with their gap and centred; the lower of the two
        // comes down by half the difference so that their middles meet.
        FrPlaceSize b{}, l{};
        // Both frames are measured against a copy, so the real area is still whole when the pair
        // is placed.
        FrRect probe = area;
        FrPlaceRect(bind, 0x94, &probe, &b, 0);
        FrPlaceRect(label, 0x14, &probe, &l, 0);
        // Example: a button 24 by 32 and a label 100 by 20 give a pair 24 + 10 + 100 = 134 wide
        // and 32 high. In an area from 0 to 256 it starts at (256 - 134) / 2 = 61. A pair too wide
        // for the area is cut to its width.
        const float pairW = std::min(b.outW + 10 + l.outW, area.x1 - area.x0), pairH = std::max(b.outH, l.outH);
        const float x0 = area.x0 + (area.x1 - area.x0 - pairW) / 2;
        FrRect pair{x0, area.y0, x0 + pairW, std::max(area.y0, area.y1 - (pairH - b.outH) / 2)};
        BkLay(bind, 0x94, &pair);
        // This gap is the same 10 that is counted in pairW; if one changes without the other, the
        // pair is no longer centred.
        FrRectInset(0x04, &pair, 10);
        // Worked out from area.y1 again, because pair.y1 may already be lowered for the button.
        // With heights 32 and 20 the button stays at area.y1 and the label drops by 6, so both
        // middles lie 16 below it.
        pair.y1 = std::max(pair.y0, area.y1 - (pairH - l.outH) / 2);
        BkLay(label, 0x14, &pair);
        return;
    }
    BkLayHeading(FrGetChild(f, TEXT_TITLE), FrGetChild(f, TEXT_DIVIDER), &area);
    FrRectInset(0x10, &area, line / 2);
    BkLay(FrGetChild(f, TEXT_NUMBER), 0x03, &area);
    FrRectInset(0x01, &area, 32);
    // Taken after the heading, the number and the gaps have used their share, so the height given
    // for the body is what really remains.
    FrPlaceSize most{0x10, 0, area.y1 - area.y0};
    BkLay(FrGetChild(f, TEXT_BODY), 0x30, &area, &most);
}

}  // namespace

u32 BkPageTextProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    PageText* t = f ? BkObj<PageText>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE: {
        t = BkCreateObj<PageText>(r);
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);  // the page background never takes the mouse
        if (HFrame bind = FrCreate(f, 0x100, TEXT_BIND, BkCornerButtonProc, 0, nullptr))
            FrSendMsg(bind, 82, (void*)4, nullptr);
        FrCreate(f, 0x1100, TEXT_DIVIDER, GmShellOr(GmShell().separator, FrDefProc), 0, nullptr);
        if (HFrame mark = FrCreate(f, 0x100, TEXT_MARK, CtlImgProc, 0, nullptr)) {
            if (BkArtHasRow(5)) {
                const FrSize s = BkArtGetSize(5), size{101, 103};
                // The scale is the wanted size over the art's own: art of 202 by 206 gives 0.5 on
                // both axes. The row is checked first because these sizes are divisors.
                const float scale[2] = {101 / s.w, 103 / s.h}, offset[2] = {0, 0};
                HGrMaterial m = BkArtGetMaterial(5);
                CtlImgSetImage(mark, m, &size, scale, offset);
                HandleClose(m);
            }
        }
        BkScrollViewCreate(f, 0x20100, TEXT_BODY, BkMarkupTextProc, true);
        if (HFrame label = FrCreate(f, 0x100, TEXT_BIND_LABEL, BkTextStyle13Proc, 0, nullptr))
            BkSetText(label, TextFromId(69948));
        FrCreate(f, 0x100, TEXT_TITLE, BkTextStyle13Proc, 0, nullptr);
        if (HFrame missing = FrCreate(f, 0x100, TEXT_MISSING, BkTextStyle13Proc, 0, nullptr))
            BkSetText(missing, TextFromId(69949));
        FrCreate(f, 0x100, TEXT_NUMBER, BkTextStyle14Proc, 0, nullptr);
        FrSendMsg(f, 71, (void*)1, nullptr);
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY: BkDestroyObj<PageText>(r); return FrDefProc(r, in, out);
    case 72:
        if (t) FillText(f, t, (i32)(intptr_t)in);
        return 1;
    case 70:
        // Any value other than null means missing; FillText sends 1 or 0 in the pointer.
        if (t) ShowMissing(f, t, in != nullptr);
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* dr = (const FrDrawRecord*)in; dr && t) {
            BkBackgroundMsg(r, &t->bg, in, out);
            // Pages run from 1 to pageCount - 1, so with a count of 8 page 7 is the last and gets
            // no corner, while page 6 does.
            if (BkContextGet()->pageCount != (u32)t->page + 1) {
                const float rect[4] = {0, 0, dr->width, dr->height};
                BkArtDrawCorner(f, 0, rect);
            }
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; t && n && n->frame != f) {
            // The page goes along as the payload, and the view and the page frame pass it on, the
            // latter under code 9.
            if (n->childId == TEXT_BIND && n->code == 6) FrNotifyParent(f, 6, (void*)(intptr_t)t->page, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in && t) ArrangeText(f, t, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return t ? BkBackgroundMsg(r, &t->bg, in, out) : FrDefProc(r, in, out);
}
