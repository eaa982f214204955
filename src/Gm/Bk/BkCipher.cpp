// The cipher book: a 3-D book beside a page area that holds one page at a time. Without a
// page the area shows the contents, where an item dropped on the book lists the pages it can
// be; choosing one binds it. With a page the area shows it with its take-out button. Every
// change closes the book and opens it again once the server's page bits show the change (or,
// when the server refused it, after five seconds on what the page bits give).
#include <algorithm>
#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Gm/Bk/BkInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"

namespace {

// Codes 9 and 10 have these meanings just when they come from CHILD_CONTENTS. From CHILD_PAGE,
// code 9 is the take-out request, so a code has to be read together with the child id.
// NO_CANDIDATE differs from 0: it matches no page, while 0 matches every page.
enum : u32 {
    CHILD_CLOSE = 0,
    CHILD_MODEL = 1,
    CHILD_CONTENTS = 2,
    CHILD_PAGE = 3,
    CHILD_EDGE = 4,
    NO_CANDIDATE = 0xFFFFFFFF,
    MODEL_FILE = 329762,
    CLOSE_ANIMATION = 0x30502BC2,
    CREATE_CONTENT = 0x7FFFFFFF,
    CODE_ASK_CANDIDATE = 9,
    CODE_FORGET_CANDIDATE = 10,
};
const float kWidth = 512, kHeight = 490, kRefusedSeconds = 5;

// State 1 means open or opening, 0 means closing and waiting. In shown, 0 stands for the contents
// and any other value is a page. It is set as soon as a change is asked for, so it can run ahead
// of the page bits. Openness follows target, from 0 for closed to 1 for fully open.
struct Cipher {
    u32 state = 1;
    u32 candidate = NO_CANDIDATE;
    u32 shown = 0;
    float smoothing = 1, openness = 1, target = 1, velocity = 0;
    float closedFor = 0;  // seconds closed without the wanted content
};

// Read afresh from the context at each call and not kept, since a server change can arrive between
// two ticks.
u32 Bits() { return BkContextGet()->pageBits; }

// The page is recorded even when the view is absent, because Tick compares the record with the
// page bits to decide when to open again.
void ShowPage(HFrame f, Cipher* c, u32 page) {
    c->shown = page;
    if (HFrame view = FrGetChild(f, CHILD_PAGE)) FrSendMsg(view, 72, (void*)(uintptr_t)page, nullptr);
}

// Rebuilds the contents for the current candidate; the page the book shows or waits for stays.
void RefreshContents(HFrame f) {
    // The words are first page, last page and background side. The last page is included, and
    // BuildLines cuts the range to the pages the book has.
    u32 range[3] = {1, 9, 1};
    if (HFrame view = FrGetChild(f, CHILD_CONTENTS)) FrSendMsg(view, 72, range, nullptr);
}

// Setting shown to 0 tells Tick to wait until the page bits are empty. Callers that must keep a
// pending page use RefreshContents instead.
void ShowContents(HFrame f, Cipher* c) {
    c->shown = 0;
    RefreshContents(f);
}

// The page view shows exactly while the book holds a page, the contents while it holds none.
void ShowArea(HFrame f) {
    BkShowIf(FrGetChild(f, CHILD_PAGE), Bits() != 0);
    BkShowIf(FrGetChild(f, CHILD_CONTENTS), Bits() == 0);
}

// Bit p - 1 stands for page p, so the highest set bit plus one is the page: bits 0x4 give bit 2
// and page 3. The test for zero comes first because an empty word has no highest bit.
void ShowWhatTheBitsGive(HFrame f, Cipher* c) {
    if (Bits()) ShowPage(f, c, MathHighBit(Bits()) + 1);
    else ShowContents(f, c);
}

// Starts the change and returns at once; Tick does the motion and the opening. The take-out button
// and the contents are disabled so that no second request can be made from them until Tick enables
// them again.
void StartClosing(HFrame f, Cipher* c) {
    if (HFrame model = FrGetChild(f, CHILD_MODEL)) Ctl3dModelPlaySequence(model, 4, CLOSE_ANIMATION);
    c->target = 0;
    // State 0 makes Tick compare the wanted content with the page bits, so the caller must set
    // shown in the same call, through ShowPage or ShowContents.
    c->state = 0;
    c->closedFor = 0;
    if (HFrame page = FrGetChild(f, CHILD_PAGE)) FrSendMsg(page, 73, (void*)0, nullptr);
    if (HFrame contents = FrGetChild(f, CHILD_CONTENTS)) FrEnable(contents, 0);
}

// Applies the geometry of the current openness to the edge, the page area and the close button. It
// runs on arranging and at each tick, so it must not depend on an earlier placement.
void Place(HFrame f, const Cipher* c) {
    const BkCipherGeometry g = BkCipherPlace(c->openness);
    if (HFrame edge = FrGetChild(f, CHILD_EDGE)) {
        BkShowIf(edge, g.edgeShown);
        BkPlace(edge, kWidth / 4, 20, g.edgeWidth, kHeight - 40);
        const FrPoint offset{g.edgeOffset, 0};
        FrSetChildOffset(edge, &offset);
    }
    HFrame area = FrGetChild(f, Bits() ? CHILD_PAGE : CHILD_CONTENTS);
    BkPlace(area, g.areaX, 20, g.areaWidth, kHeight - 40);
    if (area) {
        const FrPoint offset{g.areaOffset, 0};
        FrSetChildOffset(area, &offset);
    }
    BkPlace(FrGetChild(f, CHILD_CLOSE), g.closeX, 400, 64, 36);
}

// Moves the openness on, then, while closing, decides whether to keep waiting, give up or open
// again. In state 1 just the motion and the placement remain.
void Tick(HFrame f, Cipher* c, float dt) {
    BkSmooth(c->smoothing, dt, &c->openness, c->target, &c->velocity, false);
    if (c->state == 0) {
        // Compares whether a page is held, not which one: shown 3 with any bit set counts as
        // arrived, as does shown 0 with no bits.
        const bool arrived = (c->shown != 0 && Bits() != 0) || (c->shown == 0 && Bits() == 0);
        if (!arrived) {
            // The server refused the change: what the page bits give is shown after a while.
            c->closedFor += dt;
            // ShowWhatTheBitsGive makes shown agree with the bits, so the next tick finds the
            // content arrived and takes the opening branch. The time counts from the start of
            // closing and stops growing once the content has arrived.
            if (c->closedFor >= kRefusedSeconds) {
                LogPrintf(1, "BkCipher: the page bits did not change; the book shows what they hold");
                ShowWhatTheBitsGive(f, c);
            }
        } else if (c->openness < 0.1f) {
            // The smoothing is told not to snap, so openness merely nears 0; a threshold of 0.1
            // ends the closing instead of an exact 0. Opening starts from that same value.
            c->target = 1;
            c->openness = 0.1f;
            c->state = 1;
            // The views are swapped at openness 0.1, where the area is about 51 of its full 384
            // units wide, so the exchange takes place in a nearly closed book.
            ShowArea(f);
            if (HFrame page = FrGetChild(f, CHILD_PAGE)) FrSendMsg(page, 73, (void*)1, nullptr);
            if (HFrame contents = FrGetChild(f, CHILD_CONTENTS)) FrEnable(contents, 1);
        }
    }
    Place(f, c);
}

void OnNotify(HFrame f, Cipher* c, const FrNotifyRecord* n) {
    // The pointer carries a page number by value. This reading has a meaning just for the bind
    // codes below; other notifications may put something else there.
    const u32 page = (u32)(uintptr_t)n->in;
    if (n->childId == CHILD_CLOSE && n->code == 6) {
        FrNotifyParent(f, BK_CODE_CLOSE, nullptr, nullptr);
    } else if (n->childId == CHILD_PAGE && n->code == 9) {
        StartClosing(f, c);
        // The parent is told the page before ShowContents sets shown to 0; in the other order it
        // would be asked to take out page 0.
        FrNotifyParent(f, BK_CODE_TAKE_OUT, (void*)(uintptr_t)c->shown, nullptr);
        // Cleared before the contents are rebuilt, because BuildLines asks for the candidate while
        // it runs and would otherwise list pages for the old item.
        c->candidate = NO_CANDIDATE;
        ShowContents(f, c);
    } else if (n->childId == CHILD_CONTENTS) {
        switch (n->code) {
        case 6:
        case 7:
            // Closing starts before the parent is told. If the parent answers at once with
            // BK_REOPEN, state is already 0 and the view swap is left to Tick.
            StartClosing(f, c);
            FrNotifyParent(f, BK_CODE_BIND, n->in, nullptr);
            ShowPage(f, c, page);
            break;
        case CODE_ASK_CANDIDATE:
            // The answer is written during the notification, so the asker can read its own
            // variable as soon as the call returns.
            if (n->out) *(u32*)n->out = c->candidate;
            break;
        case CODE_FORGET_CANDIDATE: c->candidate = NO_CANDIDATE; break;
        default: break;
        }
    }
}

// Builds the children and registers the notices. Both views start hidden; BK_OPEN fills one and
// shows it according to the page bits.
void Create(HFrame f) {
    // Has to come first: the edge below and the item slot draw rows of the loaded set.
    BkArtLoadSet(1);
    if (HFrame close = FrCreate(f, 0x800000, CHILD_CLOSE, BkTabButtonProc, 0, nullptr)) FrSetZOrder(close, 2);
    if (HFrame model = FrCreate(f, 0x140, CHILD_MODEL, Ctl3dModelProc, 0, nullptr)) {
        FrSetZOrder(model, 3);
        const GrVec3 eye{0, 39.5f, 0};
        Ctl3dModelSetEye(model, &eye);
        Ctl3dModelLight light{{255, 255, 255}, 0.75f, {1, -1, -1}, {255, 255, 255}, 0.1f};
        Ctl3dModelSetLight(model, &light);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(MODEL_FILE, name);
        Ctl3dModelSetModel(model, name);
    }
    for (u32 id : {CHILD_CONTENTS, CHILD_PAGE})
        if (HFrame view = FrCreate(f, FR_STYLE_HIDDEN, id, BkPageViewProc, 0, nullptr)) {
            // The same view procedure wraps both contents; the descriptor names the procedure that
            // fills it.
            CtlViewChildDesc desc{0, id == CHILD_CONTENTS ? BkCipherContentsProc : BkCipherPageProc, 0};
            FrSendMsg(view, CREATE_CONTENT, &desc, nullptr);
        }
    if (HFrame edge = FrCreate(f, 0, CHILD_EDGE, CtlImgProc, 0, nullptr)) {
        FrSetZOrder(edge, 1);
        if (BkArtHasRow(1)) {
            const FrSize s = BkArtGetSize(1), size{128, 450};
            // The scale is the drawn size over the texture size, which maps one unit to one texel.
            // A texture 256 wide gives 128 / 256 = 0.5, so the edge shows its left half.
            const float scale[2] = {128 / s.w, 450 / s.h}, offset[2] = {0, 0};
            HGrMaterial m = BkArtGetMaterial(1);
            CtlImgSetImage(edge, m, &size, scale, offset);
            HandleClose(m);
        }
    }
    // Tick runs from this notice; without it the openness would not move and a closed book would
    // stay closed.
    FrRegisterNotice(f, FR_NOTICE_TICK);
    FrRegisterNotice(f, BK_NOTICE_ITEM_TAKEN);
    FrSetMouseFlags(f, 8, 0);
    FrFade(f, 4, 0, 1, 0.5f);
}

}  // namespace

// Opening has two phases. Up to 0.75, r grows from 0 to 1 and widens the area; from there e grows
// from 0 to 1 and draws out the edge. At 0.5, r is 2/3, the area is 256 wide with offset -128 and
// the edge is hidden. At 0.875, e is 0.5, the edge is 64 wide and the area starts at 191.5.
BkCipherGeometry BkCipherPlace(float o) {
    const float w = kWidth;
    const float e = std::max(0.0f, 4 * (o - 0.75f)), r = o > 0.75f ? 1 : o / 0.75f;
    // The edge appears once e reaches 0.1, at an openness of 0.775. The close button stays 139
    // units left of the area's right end: at openness 1 that is 255.5 + 384 - 139 = 500.5.
    return BkCipherGeometry{e >= 0.1f,
                            e * w / 4,
                            -(1 - o) * w / 4,
                            w / 4 + e * w / 4 - 0.5f,
                            r * 0.75f * w,
                            -(1 - r) * 0.75f * w,
                            r * 0.75f * w + w / 4 + e * w / 4 - 0.5f - 139};
}

u32 BkCipherBookProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    // Read before FR_MSG_CREATE stores the new object, so the create case must not use c.
    Cipher* c = f ? BkObj<Cipher>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<Cipher>(r);
        Create(f);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<Cipher>(r); return FrDefProc(r, in, out);
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; c && d && d->value == BK_DRAG_ITEM && d->payload) {
            const u32 item = *(const u32*)d->payload;
            // Dropping the current candidate again changes nothing, and an item without a page in
            // this book is ignored.
            if (item != c->candidate && BkPageOfItem(item) != -1) {
                c->candidate = item;
                ShowContents(f, c);
            }
        }
        return 1;
    // Answers whether a drop would be taken, through the accepted pointer. A book that holds a
    // page refuses, as it does for the current candidate or an item whose page is not missing.
    // With no payload the item counts as 0.
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; c && d && d->accepted) {
            const u32 item = d->payload ? *(const u32*)d->payload : 0;
            const bool accepted =
                d->value == BK_DRAG_ITEM && Bits() == 0 && item != c->candidate && BkItemPageMissing(item);
            *(i32*)d->accepted = accepted ? (i32)BK_ACCEPT : 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        // Codes below 6 and notifications about this frame itself go on to the default procedure.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; c && n && n->frame != f && n->code >= 6) {
            OnNotify(f, c, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (c && in) {
            // The model beside the page area, half the width; the page area and its edge follow
            // the openness.
            FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
            FrPlaceSize half{0x1, area.x1 / 2, 0};
            BkLay(FrGetChild(f, CHILD_MODEL), 0xC4, &area, &half);
            Place(f, c);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{kWidth, kHeight};
        return 1;
    case FR_NOTICE_TICK:
        // Tick reads the page bits, so it must not run without a context or while no book is set.
        if (c && BkContextExists() && BkContextGet()->bookId != BK_NO_BOOK) Tick(f, c, in ? *(const float*)in : 0);
        return 1;
    case BK_OPEN:
        if (c) {
            ShowWhatTheBitsGive(f, c);
            ShowArea(f);
        }
        return 1;
    case BK_REOPEN:
        if (c) {
            // A reopen gives a change still under way a fresh five seconds.
            c->closedFor = 0;
            // A page already shown or waited for is kept. The highest page in the bits is taken
            // when shown is 0.
            if (Bits()) ShowPage(f, c, c->shown ? c->shown : MathHighBit(Bits()) + 1);
            else ShowContents(f, c);
            // While the book is closing the views are not swapped here; Tick does it once the book
            // is nearly shut.
            if (c->state == 1) ShowArea(f);
        }
        return 1;
    case BK_REFRESH:
        // RefreshContents leaves shown alone, so a refresh that comes while a bind is pending does
        // not cancel the wait for its page.
        if (c && !Bits()) RefreshContents(f);
        return 1;
    case BK_NOTICE_ITEM_TAKEN:
        // The second word of the notice is the item. Once the candidate itself is taken it can no
        // longer be bound, so its lines go too.
        if (c && in && ((const u32*)in)[1] == c->candidate) {
            c->candidate = NO_CANDIDATE;
            RefreshContents(f);
        }
        return 1;
    case 0x7FFFFF43:
        // For tests: {state, candidate, shown page, openness}.
        if (c && out) {
            // The caller must give room for four words; the last receives the bits of a float.
            u32* w = (u32*)out;
            w[0] = c->state, w[1] = c->candidate, w[2] = c->shown;
            *(float*)&w[3] = c->openness;
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the contents ----

namespace {

enum : u32 {
    CONTENTS_TEXT = 0,
    CONTENTS_DIVIDER = 1,
    CONTENTS_SLOT = 2,
    CONTENTS_LIST = 3,
    CONTENTS_TITLE = 4,
    CONTENTS_HINT = 5,
};

// No candidate is kept here. The book owns it and is asked when it is needed, so the list and the
// slot work from the same value.
struct Contents {
    BkBackground bg;
};

// The answer comes back through the out pointer during the call. It stays 0 when nobody writes it,
// which Matches takes as no filter.
u32 AskCandidate(HFrame f, u32 code) {
    u32 candidate = 0;
    FrNotifyParent(f, code, nullptr, &candidate);
    return candidate;
}

bool Matches(u32 candidate, u32 page) {
    if (candidate == 0) return true;
    if (candidate == NO_CANDIDATE) return false;
    const ConstItemSubEntry* e = BkGetPageEntry(page);
    if (!e || e->values[BK_ENTRY_KIND] == BK_PAGE_NO_ITEM) return false;
    // Walks the carried items of the page's kind, each search starting after the last item found,
    // until 0 ends it. An item that is no longer carried therefore matches nothing.
    for (u32 item = BkFindHeldItem(e->values[BK_ENTRY_KIND], 0); item;
         item = BkFindHeldItem(e->values[BK_ENTRY_KIND], item))
        if (item == candidate) return true;
    return false;
}

// Lists the pages the candidate can be, then sets the picture, text and hint to suit. It asks the
// parent for the candidate, so the book must set that before sending 72.
void BuildLines(HFrame f, u32 first, u32 last, u32 side) {
    if (first >= last) return;
    HFrame list = BkScrollContent(FrGetChild(f, CONTENTS_LIST));
    if (list) FrSendMsg(list, 70, nullptr, nullptr);
    const u32 candidate = AskCandidate(f, CODE_ASK_CANDIDATE);
    const u32 n = BkContextGet()->pageCount;
    // The last page is included, hence the plus one. With pageCount 5 the range 1 to 9 becomes
    // from 1 and to 5, which visits pages 1 to 4.
    const u32 from = std::min(first, n), to = std::min(last + 1, n);
    // Ends as the last matching page, or stays at the first page of the range when none matches.
    // With pageCount 1, m is 1 and equals n, so the checks below hide the slot.
    u32 m = from;
    for (u32 page = from; page < to; page++)
        if (Matches(candidate, page)) {
            // The page number is handed over with the line and comes back as the line's child id
            // when it is clicked.
            if (list)
                if (HFrame line = CtlFrameListAddItem(list, 0, page, BkTocEntryProc, 0))
                    FrSendMsg(line, 70, (void*)(uintptr_t)page, nullptr);
            m = page;
        }
    HFrame slot = FrGetChild(f, CONTENTS_SLOT);
    if (slot && m > 0 && m < n) FrSendMsg(slot, 70, (void*)(uintptr_t)m, nullptr);
    BkShowIf(slot, m > 0 && m < n);
    HFrame text = FrGetChild(f, CONTENTS_TEXT);
    // Without a candidate the general text stands here, though the slot still shows the page in m.
    // With one, the text is that page's own, or the empty entry when it has none.
    if (candidate == NO_CANDIDATE) {
        CtlTextMlSetText(text, TextFromId(72194));
    } else if (m > 0 && m < n) {
        BookPageText t;
        BkGetPageText(m, &t);
        CtlTextMlSetText(text, t.contentsText ? t.contentsText : TextFromId(TEXT_ID_NONE));
    }
    BkShowIf(FrGetChild(f, CONTENTS_HINT), candidate != NO_CANDIDATE);
    FrSendMsg(f, 71, (void*)(uintptr_t)side, nullptr);
    BkSetText(FrGetChild(f, CONTENTS_TITLE), BkGetBookTitle());
    FrInvalidateLayout(f);
}

// From the top: the heading, the divider, half a line, the item slot, half a line; then inside
// 32 units more at the top, 20 at the left and 10 at the right: the text, half a line, the hint
// when shown, half a line, and the lines.
void ArrangeContents(HFrame f, float w, float h) {
    // The order of the calls is the layout, since BkLay and the insets cut the same area down. A
    // hidden child makes BkLay return false, so its half line of space is left out as well.
    const float line = BkLineHeight(f);
    FrRect area{0, 0, w, h};
    BkLayHeading(FrGetChild(f, CONTENTS_TITLE), FrGetChild(f, CONTENTS_DIVIDER), &area);
    FrRectInset(0x10, &area, line / 2);
    if (BkLay(FrGetChild(f, CONTENTS_SLOT), 0x112, &area)) FrRectInset(0x10, &area, line / 2);
    FrRectInset(0x10, &area, 32);
    FrRectInset(0x04, &area, 20);
    FrRectInset(0x08, &area, 10);
    if (BkLay(FrGetChild(f, CONTENTS_TEXT), 0x130, &area)) FrRectInset(0x10, &area, line / 2);
    if (BkLay(FrGetChild(f, CONTENTS_HINT), 0x114, &area)) FrRectInset(0x10, &area, line / 2);
    // Taken after the other children are laid, so the list is bounded by the height they leave.
    FrPlaceSize most{0x10, 0, area.y1 - area.y0};
    BkLay(FrGetChild(f, CONTENTS_LIST), 0x30, &area, &most);
}

}  // namespace

u32 BkCipherContentsProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    Contents* c = f ? BkObj<Contents>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<Contents>(r);
        if (HFrame text = FrCreate(f, 0, CONTENTS_TEXT, BkMarkupTextProc, 0, nullptr))
            CtlTextMlSetText(text, TextFromId(72194));
        FrCreate(f, 0x1100, CONTENTS_DIVIDER, GmShellOr(GmShell().separator, FrDefProc), 0, nullptr);
        FrCreate(f, 0x100, CONTENTS_SLOT, BkCipherItemSlotProc, 0, nullptr);
        BkScrollViewCreate(f, 0x20100, CONTENTS_LIST, CtlFrameListProc, false);
        if (HFrame title = FrCreate(f, 0x100, CONTENTS_TITLE, BkTextStyle14Proc, 0, nullptr))
            BkSetText(title, TextFromId(BK_TEXT_CONTENTS));
        if (HFrame hint = FrCreate(f, 0x100, CONTENTS_HINT, BkMarkupTextProc, 0, nullptr))
            CtlTextMlSetText(hint, TextFromId(77603));
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<Contents>(r); return FrDefProc(r, in, out);
    case 72:
        if (c) {
            const u32* w = (const u32*)in;
            // A null input gives the same range that RefreshContents sends.
            BuildLines(f, w ? w[0] : 1, w ? w[1] : 9, w ? w[2] : 1);
        }
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; c && n && n->frame != f) {
            // The list wraps the notification of a line in its own, so the inner record has to be
            // opened to learn which line was used. Its code and page go up to the book, which
            // binds on 6 or 7.
            if (n->childId == CONTENTS_LIST && n->code == 6 && n->in) {
                const FrNotifyRecord* line = (const FrNotifyRecord*)n->in;
                if (line->code == 6 || line->code == 7)
                    FrNotifyParent(f, line->code, (void*)(uintptr_t)line->childId, nullptr);
            } else if (n->childId == CONTENTS_SLOT && n->code == 7) {
                // The slot asks with code 7, which is passed up as CODE_ASK_CANDIDATE; the answer
                // returns the same way through the slot's out pointer.
                const u32 candidate = AskCandidate(f, CODE_ASK_CANDIDATE);
                if (n->out) *(u32*)n->out = candidate;
            } else if (n->childId == CONTENTS_SLOT && n->code == 6) {
                // The slot sends 6 when a drag that began on it was accepted elsewhere, so the
                // book drops its candidate.
                FrNotifyParent(f, CODE_FORGET_CANDIDATE, nullptr, nullptr);
            }
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) ArrangeContents(f, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return c ? BkBackgroundMsg(r, &c->bg, in, out) : FrDefProc(r, in, out);
}

// ---- the item slot ----

namespace {

// The point of the press, kept to measure how far the mouse has moved since, and whether a press
// may still become a drag.
struct ItemSlot {
    float x = 0, y = 0;
    bool pressed = false;
};

u32 AskSlotCandidate(HFrame f) {
    u32 candidate = 0;
    FrNotifyParent(f, 7, nullptr, &candidate);
    return candidate;
}

// Both special values have to be excluded before the number is used as an item, for a drag or for
// the look of the picture.
bool RealCandidate(u32 candidate) { return candidate != 0 && candidate != NO_CANDIDATE; }

enum : u32 { CURSOR_ACCEPTED = 9075, CURSOR_REFUSED_IMAGE = 8957, CURSOR_REFUSED = 89820 };

void CursorImage(HFrame f, u32 file) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    FrSetCursorImage(f, name, FrPoint{0, 0});
}

}  // namespace

// Returns 0 for a null record or another kind of drag and leaves the cursor alone, so a caller can
// tell that the drag was not handled.
u32 BkDragCursor(HFrame f, const FrDragMsg* d, u32 kind) {
    if (!d || d->value != kind) return 0;
    CursorImage(f, d->accepted ? CURSOR_ACCEPTED : CURSOR_REFUSED_IMAGE);
    // A refused drop also shows the standard "no" cursor.
    if (!d->accepted) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(CURSOR_REFUSED, name);
        FrSetCursor(f, name);
    }
    return 1;
}

u32 BkCipherItemSlotProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    ItemSlot* s = f ? BkObj<ItemSlot>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<ItemSlot>(r);
        if (HFrame picture = FrCreate(f, 0x100, 0, BkPictureSlotProc, 0, nullptr))
            FrSetMouseFlags(picture, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<ItemSlot>(r); return FrDefProc(r, in, out);
    case 70: {
        BookPageInfo info;
        BkGetPageInfo((u32)(uintptr_t)in, &info);
        // The contents entry is null, so it counts as a page without a picture and the slot hides
        // its child.
        const u32 file = info.entry ? info.entry->values[BK_ENTRY_PICTURE] : 0;
        HFrame picture = FrGetChild(f, 0);
        BkShowIf(picture, file != 0);
        if (!file) {
            LogPrintf(2, "BkCipher: page %u has no picture", info.pageIndex);
            return 1;
        }
        const u32 candidate = AskSlotCandidate(f);
        // A missing page is greyed at half opacity until a real candidate is there; then it is
        // drawn in full, as the page that item can become.
        const bool greyed = !info.available && !RealCandidate(candidate);
        BkPictureRequest req{(info.entry->values[BK_ENTRY_FLAGS] & BK_ENTRY_MODEL) ? 0u : 1u, file, 0,
                             greyed ? 1u : 0u};
        FrSendMsg(picture, 70, &req, nullptr);
        FrSetOpacity(picture, greyed ? 0.5f : 1);
        return 1;
    }
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in) {
            const float rect[4] = {0, 0, d->width, d->height};
            BkArtDrawRow(f, 2, rect, 64, 64, 0);
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        // A press counts just with button 0 and a real candidate, so an empty slot cannot start a
        // drag.
        if (const FrMouseMsg* m = (const FrMouseMsg*)in;
            s && m && m->button == 0 && RealCandidate(AskSlotCandidate(f))) {
            s->x = m->x, s->y = m->y;
            s->pressed = true;
        }
        return 1;
    case FR_MSG_MOUSE_MOVE:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && s->pressed) {
            const float dx = m->x - s->x, dy = m->y - s->y;
            // Compares squared lengths, so a drag needs 3 units of movement: (2, 2) gives 8 and is
            // ignored, (3, 0) gives 9 and starts it.
            if (dx * dx + dy * dy < 9) return 1;
            // Cleared before the drag begins so that further movement does not begin another from
            // the same press.
            s->pressed = false;
            // Asked again because the candidate may have gone between the press and this movement.
            const u32 candidate = AskSlotCandidate(f);
            if (!RealCandidate(candidate)) return 1;
            u32 image[4] = {10, 0, candidate, 0};
            // The attach point is half of 39 x 48, which puts the pointer in the middle of the
            // picture.
            FrCursorAttachFrame(0, GmCtlItemImageProc, (uintptr_t)image, FrSize{39, 48}, FrPoint{19.5f, 24});
            // The payload is the bare item number, the form that messages 38 and 40 of the book
            // read.
            FrDragBegin(f, 0, 0, BK_DRAG_ITEM, &candidate, sizeof candidate);
        }
        return 1;
    case FR_MSG_MOUSE_UP:
        if (s) s->pressed = false;
        return 1;
    case 36:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->accepted) FrNotifyParent(f, 6, nullptr, nullptr);
        // The picture attached when the drag began is taken off whether or not the drop was
        // accepted.
        FrCursorDetachFrame();
        FrResetCursor(f);
        return 1;
    case 37: return BkDragCursor(f, (const FrDragMsg*)in, BK_DRAG_ITEM);
    case FR_MSG_ARRANGE:
        if (in) {
            FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
            // The picture is 52 wide in a slot of 64, which leaves 12 units across for the slot's
            // own art.
            FrPlaceSize size{0x1 | 0x8, 52, 64};
            BkLay(FrGetChild(f, 0), 0x02, &area, &size);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{64, 64};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

namespace {

enum : u32 { PAGE_TAKE_OUT = 0, PAGE_DIVIDER = 1, PAGE_BODY = 2, PAGE_TITLE = 4 };

struct CipherPage {
    BkBackground bg;
};

// From the top: the title, the divider, a line's space and the body; the take-out button at
// the bottom.
void ArrangePage(HFrame f, float w, float h) {
    FrRect area{0, 0, w, h};
    BkLayHeading(FrGetChild(f, PAGE_TITLE), FrGetChild(f, PAGE_DIVIDER), &area);
    FrRectInset(0x10, &area, BkLineHeight(f));
    // Laid before the body so that it takes its room at the bottom first; the height computed next
    // is what remains for the body.
    BkLay(FrGetChild(f, PAGE_TAKE_OUT), 0x103, &area);
    FrPlaceSize most{0x10, 0, area.y1 - area.y0};
    BkLay(FrGetChild(f, PAGE_BODY), 0x30, &area, &most);
}

}  // namespace

u32 BkCipherPageProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    CipherPage* p = f ? BkObj<CipherPage>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<CipherPage>(r);
        if (HFrame b = FrCreate(f, 0x20100, PAGE_TAKE_OUT, GmShellOr(GmShell().button, CtlBtnProc), 0, nullptr))
            CtlBtnSetText(b, TextFromId(69950));
        FrCreate(f, 0x1100, PAGE_DIVIDER, GmShellOr(GmShell().separator, FrDefProc), 0, nullptr);
        BkScrollViewCreate(f, 0x20100, PAGE_BODY, BkMarkupTextProc, true);
        FrCreate(f, 0x100, PAGE_TITLE, BkTextStyle13Proc, 0, nullptr);
        // Sent after the object is created, since the frame calls this same procedure again and
        // needs the background record to store the side.
        FrSendMsg(f, 71, (void*)1, nullptr);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<CipherPage>(r); return FrDefProc(r, in, out);
    case 72:
        if (p) {
            const u32 page = (u32)(uintptr_t)in;
            // Page 0 is the contents and pageCount is one past the last page: with 5, pages 1 to 4
            // pass. Any other number leaves the view as it was.
            if (page == 0 || page >= BkContextGet()->pageCount) return 1;
            BookPageInfo info;
            BkGetPageInfo(page, &info);
            HFrame body = FrGetChild(f, PAGE_BODY);
            // A page without a body keeps the former text in the control, so the body is hidden
            // below to keep that text from showing under the new title.
            if (info.text.body) CtlTextMlSetText(BkScrollContent(body), info.text.body);
            BkShowIf(body, info.text.body != nullptr);
            const CodedString* title = BkDisplayTitle(&info);
            BkSetText(FrGetChild(f, PAGE_TITLE), title);
            BkShowIf(FrGetChild(f, PAGE_TITLE), title != nullptr);
        }
        return 1;
    case 73:
        // The input is a flag, not a pointer to read: StartClosing sends 0 and Tick sends 1 when
        // the book opens again.
        if (HFrame b = FrGetChild(f, PAGE_TAKE_OUT)) FrEnable(b, in != nullptr);
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->frame != f) {
            if (n->childId == PAGE_TAKE_OUT && n->code == 6) FrNotifyParent(f, 9, nullptr, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) ArrangePage(f, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    // Messages not handled above go to the shared background, which needs the object; without one
    // the default procedure takes them.
    return p ? BkBackgroundMsg(r, &p->bg, in, out) : FrDefProc(r, in, out);
}
