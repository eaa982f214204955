// The feats board: the board's description over three tabbed categories, each a list of the
// ranked entries the mission client keeps (rank icon or rank text, number and name), with a
// detail tooltip for the entries that have details; refreshed every 30 seconds and on each tab
// change.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Bk/Bk.h"
#include "Gm/Feat/FeatInt.h"
#include "Gm/Gm.h"

namespace {

// The frame's children and its one timer. The timer has an id space of its own, so its 0 does not
// clash with the text child's 0.
enum : u32 { CHILD_TEXT = 0, CHILD_PAGES = 1, TIMER_REFRESH = 0 };

// Kept in the frame's parameter word from create to destroy. FEAT_BOARDS means no board has been
// opened yet; while it stands, Refresh asks for nothing and Fill matches no real board.
struct Board {
    u32 board = FEAT_BOARDS;
};

// Asks the mission client for the shown category and starts the next 30 second wait. It touches no
// list: the old entries stay until the ready notice reaches Fill. Killing the timer first means a
// refresh caused by a tab change restarts the wait, and that a board not yet opened has no timer
// running.
void Refresh(HFrame f, const Board* b) {
    FrKillTimer(f, TIMER_REFRESH);
    if (b->board >= FEAT_BOARDS) return;
    i32 tab = 0;
    // Message 73 has the pages write the selected tab's code, which Create made equal to the
    // category number. Without a pages child the tab stays 0, the first category.
    if (HFrame pages = FrGetChild(f, CHILD_PAGES)) FrSendMsg(pages, 73, nullptr, &tab);
    if (tab >= 0 && tab <= 2) MsCliFeatRequest(b->board, (u32)tab);
    FrSetTimer(f, TIMER_REFRESH, FEAT_REFRESH_SECONDS);
}

// The open notice carries two words: an agent whose name becomes the title, and the board number.
// The number is checked before it is stored, because it then picks a row of the feats table; a bad
// one is logged and leaves the board shown so far in place.
void Open(HFrame f, Board* b, const u32* w) {
    if (w[1] >= FEAT_BOARDS) {
        LogPrintf(2, "FeatBoard: board %u is no board of the feats table", w[1]);
        return;
    }
    b->board = w[1];
    // With no agent, an agent that is no longer valid or one without a name, the title stays as it
    // was.
    if (w[0] && AgIsAgentValid(w[0]))
        if (const wchar* name = ChCliAgentGetName(w[0])) FrSetTitle(f, name);  // a coded name
    if (HFrame text = FrGetChild(f, CHILD_TEXT)) CtlTextMlSetText(text, TextFromId(ConstFeatGet(b->board)->values[2]));
    Refresh(f, b);
}

// Runs when the client reports a ranking as ready. A notice for another board, such as a late
// answer after a new one was opened, is dropped. The list is chosen by the notice's category and
// not by the selected tab, so an answer that comes after a tab change still fills its own page.
void Fill(HFrame f, const Board* b, const MsCliFeatNotice* n) {
    if (n->board != b->board) return;
    HFrame pages = FrGetChild(f, CHILD_PAGES), page = 0;
    // Message 74 turns a tab code into its page frame; the list itself sits in the page's content,
    // one level further down.
    if (pages && n->list <= 2) FrSendMsg(pages, 74, (void*)(uintptr_t)n->list, &page);
    HFrame category = page ? CtlViewGetContent(page) : 0;
    if (!category) {
        LogPrintf(2, "FeatBoard: the notice names category %u, which has no page", n->list);
        return;
    }
    // Emptying comes before adding, or each refresh would append the ranking to the old one.
    FrSendMsg(category, 71, nullptr, nullptr);
    // Ranks are read from 0 up and the first missing one ends the list, so entries after a gap
    // would not be shown.
    for (u32 rank = 0;; rank++) {
        const MsCliFeatEntry* e = MsCliFeatGet(b->board, n->list, rank);
        if (!e) break;
        FrSendMsg(category, 70, (void*)e, nullptr);
    }
}

void Create(HFrame f) {
    FrCreate(f, 0x300, CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    HFrame pages = FrCreate(f, 0x300, CHILD_PAGES, GmShellOr(GmShell().pages, CtlPageProc), 0, nullptr);
    // The category number serves three times: for the tab title, as the page's code that messages
    // 73 and 74 work with, and as the create parameter of the content. The three must stay equal.
    for (u32 c = 0; pages && c < 3; c++)
        if (HFrame page = CtlPageAddPage(pages, TextFromId(FeatTabText(c)), 0x20000, (i32)c,
                                         GmShellOr(GmShell().view, CtlViewProc), 0)) {
            const CtlViewChildDesc content{0, FeatCategoryProc, c};
            CtlViewSetContent(page, &content);
        }
    FrRegisterNotice(f, FEAT_NOTICE_OPEN);
    FrRegisterNotice(f, FEAT_NOTICE_READY);
}

}  // namespace

u32 FeatTabText(u32 category) {
    static const u32 kTabs[3] = {31715, 31843, 58890};
    return category < 3 ? kTabs[category] : TEXT_ID_NONE;
}

u32 FeatHeaderText(u32 category) {
    static const u32 kHeaders[3] = {32232, 32233, 58891};
    return category < 3 ? kHeaders[category] : TEXT_ID_NONE;
}

void FeatInstall(bool on) {
    GmWindowSetProc(FEAT_ROW, on ? FeatBoardProc : nullptr);
    GmViewSetChildProc(CREDITS_CHILD_ROLLING, on ? CreditsListProc : nullptr);
    GmViewSetChildProc(CREDITS_CHILD_WINDOW, on ? CreditsListProc : nullptr);
}

u32 FeatBoardProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    // Null until the create message has stored the state and again after destroy, hence the checks
    // of `b` below.
    Board* b = f ? (Board*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        *r->param = (uintptr_t) new Board();
        Create(f);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY:
        delete b;
        *r->param = 0;
        return FrDefProc(r, in, out);
    case FEAT_NOTICE_OPEN:
        if (b && in) Open(f, b, (const u32*)in);
        return 1;
    case FEAT_NOTICE_READY:
        if (b && in) Fill(f, b, (const MsCliFeatNotice*)in);
        return 1;
    case FR_MSG_NOTIFY:
        // Only code 6 from the pages child counts, which is the tab change; other notifications go
        // on to the default handling.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            b && n && n->frame != f && n->childId == CHILD_PAGES && n->code == 6) {
            Refresh(f, b);
            return 1;
        }
        break;
    case FR_MSG_TIMER:
        if (b && in && ((const FrTimerMsg*)in)->id == TIMER_REFRESH) {
            Refresh(f, b);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            // Heights count up from the bottom edge: the description takes the top and the pages
            // fill the rest, less one text line as a gap. With h 500, a description of 60 and a
            // line of 16, the text sits at y 440 and the pages are 424 high from y 0.
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            HFrame text = FrGetChild(f, CHILD_TEXT);
            FrSize s{0, 0};
            if (text) FeatMeasure(&s, text, FrSize{w, h});
            FeatPlace(text, FrPoint{0, h - s.h}, FrSize{w, s.h});
            const float gap = FrGetTextLineHeight(f);
            FeatPlace(FrGetChild(f, CHILD_PAGES), FrPoint{0, 0}, FrSize{w, h - s.h - gap > 0 ? h - s.h - gap : 0});
        }
        return 1;
    case FR_MSG_MEASURE:
        // Takes the offered width up to 420 and the whole offered height: 600 x 300 gives 420 x
        // 300.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) *m->wanted = FrSize{m->w < 420 ? m->w : 420, m->h};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a category page ----

u32 FeatCategoryProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    if (!f) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The create input points at the parameter word, here the category from Create. Without
        // one, 3 is outside the table and the header gets the "no text" id.
        const u32 category = in ? (u32) * (const uintptr_t*)in : 3;
        if (HFrame header = FrCreate(f, 0x24300, 0, GmShellOr(GmShell().groupHeader, CtlTextProc), 0, nullptr))
            CtlTextSetText(header, TextFromId(FeatHeaderText(category)));
        FrCreate(f, 0x4300, 1, CtlFrameListProc, 0, nullptr);
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    }
    // Adds one ranked entry, keyed by its rank index. The client's record is handed over by
    // pointer; the entry reads it in its create message and keeps only the rank.
    case 70:
        if (const MsCliFeatEntry* e = (const MsCliFeatEntry*)in)
            if (HFrame list = FrGetChild(f, 1)) CtlFrameListAddItem(list, 0, e->index, FeatEntryProc, (uintptr_t)e);
        return 1;
    case 71:
        // This 70 is the list control's own message, which empties it, and not the 70 handled
        // above.
        if (HFrame list = FrGetChild(f, 1)) FrSendMsg(list, 70, nullptr, nullptr);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            HFrame header = FrGetChild(f, 0), list = FrGetChild(f, 1);
            FrSize hs{0, 0}, ls{0, 0};
            FeatMeasure(&hs, header, FrSize{w, h});
            FeatMeasure(&ls, list, FrSize{w, h});
            // The header sits at the top and the list directly below it at its full measured
            // height. With h 300, a header of 20 and a list of 200, they go to y 280 and y 80.
            FeatPlace(header, FrPoint{0, h - hs.h}, FrSize{w, hs.h});
            FeatPlace(list, FrPoint{0, h - hs.h - ls.h}, FrSize{w, ls.h});
        }
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            FrSize hs{0, 0}, ls{0, 0};
            FeatMeasure(&hs, FrGetChild(f, 0), FrSize{m->w, m->h});
            FeatMeasure(&ls, FrGetChild(f, 1), FrSize{m->w, m->h});
            *m->wanted = FrSize{m->w, hs.h + ls.h};
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- an entry ----

namespace {

// An entry has either the rank text (fourth place on) or the rank icon (first three), not both.
enum : u32 { ENTRY_RANK_TEXT = 0, ENTRY_VALUE = 1, ENTRY_NAME = 2, ENTRY_RANK_ICON = 3 };

// Image lists shared by all entries and all tooltips. The counters follow the class-first and
// class-end messages: the first one loads the list, the last one closes it.
HFrameImageList g_rankIcons = nullptr, g_detailIcons = nullptr;
u32 g_entryFrames = 0, g_detailFrames = 0;

struct Entry {
    u32 rank = 0;
};

// Makes one text child in the common light grey; returns 0 when the frame could not be made.
HFrame Text(HFrame f, u32 id, const CodedString* text, u32 style) {
    HFrame t = FrCreate(f, 0x84300, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    CtlTextSetText(t, text);
    u8 colour[4] = {240, 240, 240, 255};
    FrSendMsg(t, 74, colour, nullptr);
    FrSetTextStyle(t, style);
    return t;
}

// Builds the row from the client's record. Indexes count from 0 while the shown rank counts from
// 1: index 3 has style 0 and shows rank 4, index 0 has style 8, and indexes 1 and 2 have style 7.
void CreateEntry(HFrame f, Entry* e, const MsCliFeatEntry* rec) {
    e->rank = rec->index;
    const u32 style = rec->index == 0 ? 8 : rec->index <= 2 ? 7 : 0;
    if (rec->index > 2) Text(f, ENTRY_RANK_TEXT, TextFormat(FEAT_RANK_TEXT, 1u, rec->index + 1, 0u), style);
    else if (g_rankIcons) {
        // The image list control takes a pair: the list and the number of the picture, here the
        // rank index 0-2.
        uintptr_t pair[2] = {(uintptr_t)g_rankIcons, rec->index};
        FrCreate(f, 0, ENTRY_RANK_ICON, CtlImageListProc, (uintptr_t)pair, nullptr);
    }
    // The arguments of TextFormat are pairs of a tag and a value closed by 0: tag 1 goes before a
    // number, tag 7 before a plain wide string.
    Text(f, ENTRY_VALUE, TextFormat(4, 1u, rec->value2, 0u), style);
    Text(f, ENTRY_NAME, TextFormat(8, 7u, rec->text ? rec->text : u"", 0u), style);
    if (rec->value) {
        // The tooltip gets the entry's three keys and no pointer to the record, so it looks the
        // record up when it is made and copes with one that has gone by then.
        const FeatTipData data{rec->board, rec->list, rec->index};
        FrSetTip(f, 0, FeatDetailProc, &data, sizeof data);
    }
}

}  // namespace

u32 FeatEntryProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    Entry* e = f ? (Entry*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_FIRST:
        if (g_entryFrames++ == 0) g_rankIcons = BkImageListLoad(193161, 32, 32, 128, 32, 3);
        return FrDefProc(r, in, out);
    case FR_MSG_CLASS_END:
        // The test before the decrement keeps an unmatched end message from wrapping the counter
        // below 0.
        if (g_entryFrames && --g_entryFrames == 0 && g_rankIcons) {
            HandleClose(g_rankIcons);
            g_rankIcons = nullptr;
        }
        return FrDefProc(r, in, out);
    case FR_MSG_CREATE: {
        e = new Entry();
        *r->param = (uintptr_t)e;
        const MsCliFeatEntry* rec = in ? (const MsCliFeatEntry*)*(const uintptr_t*)in : nullptr;
        if (rec) CreateEntry(f, e, rec);
        else LogPrintf(2, "FeatEntry: an entry without its record");
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY:
        delete e;
        *r->param = 0;
        return FrDefProc(r, in, out);
    case FR_MSG_DRAW:
        // Shades every second row: indexes 0, 2, 4, which are ranks 1, 3 and 5. The break lets the
        // default drawing follow.
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; e && d && e->rank % 2 == 0) {
            const float rect[4] = {0, 0, d->width, d->height};
            if (HGrMaterial m = CtlDraw().buildColorMaterial(0x20FFFFFF, 992)) {
                const float extent[2] = {1, 1}, origin[2] = {0, 0};
                CtlDraw().addMaterialQuad(f, rect, m, extent, origin, 0, nullptr);
                // The material is made anew on each draw, so its handle must be closed here or
                // every redraw would leave one behind.
                HandleClose(m);
            }
        }
        break;
    case FR_MSG_INSETS:
        if (float* o = (float*)out) o[0] = 20, o[1] = 4, o[2] = 20, o[3] = 4;
        return 1;
    case FR_MSG_RECT_CHANGED: {
        FrRect rect{};
        FrGetFrameRect(&rect, f);
        FrSize screen{0, 0};
        FrGetScreenExtent(&screen);
        // Compares the row's middle with the screen's: a row from 900 to 1300 on a screen 1920
        // wide has its middle at 1100, past 960, so the two placement values swap and the tip goes
        // to the other side. It is worked out again on each move, since the window can be dragged
        // across.
        const bool right = (rect.x0 + rect.x1) / 2 > screen.w / 2;
        const float offset[2] = {0, 0};
        FrSetTipPlacement(f, right ? 2 : 4, right ? 4 : 2, offset);
        break;
    }
    case FR_MSG_ARRANGE:
        if (in && e) {
            const float h = ((const float*)in)[1];
            // The first place's icon is 32 wide and the others 24, each centred in a column of 40:
            // they start at x 4 and x 8.
            const float s = e->rank == 0 ? 32 : 24;
            float x = 0;
            if (HFrame icon = FrGetChild(f, ENTRY_RANK_ICON))
                FeatPlace(icon, FrPoint{(40 - s) / 2, (h - s) / 2}, FrSize{s, s});
            // Both icon sizes give less than 44 (36 and 28), so the numbers begin at x 44 in every
            // row and the columns line up; the names begin at 138.
            x += s + 4 > 44 ? s + 4 : 44;
            if (HFrame rank = FrGetChild(f, ENTRY_RANK_TEXT)) FeatPlace(rank, FrPoint{0, 0}, FrSize{40, h});
            FeatPlace(FrGetChild(f, ENTRY_VALUE), FrPoint{x, 0}, FrSize{90, h});
            x += 94;
            const float w = ((const float*)in)[0];
            FeatPlace(FrGetChild(f, ENTRY_NAME), FrPoint{x, 0}, FrSize{w - x > 0 ? w - x : 0, h});
        }
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            const float line = FrGetFontLineHeight(9);
            *m->wanted = FrSize{m->w, line > 40 ? line : 40};
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the detail tooltip ----

namespace {

// Up to eight details use ids 3-10 and the bullets between them 11-17. Allowing more details means
// moving DETAIL_BULLETS, or the ids would overlap.
enum : u32 { DETAIL_PICTURE = 0, DETAIL_SUMMARY = 1, DETAIL_MAP = 2, DETAIL_FIRST = 3, DETAIL_BULLETS = 11 };

// A bullet has a fixed size of 7 x 7, which ArrangeDetail counts on in its spacing.
u32 BulletProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE && in) {
        *((const CtlMeasureMsg*)in)->wanted = FrSize{7, 7};
        return 1;
    }
    return FrDefProc(r, in, out);
}

// Makes the tooltip's children from the record as the client holds it now; when the record is
// gone, the tooltip stays without children.
void CreateDetail(HFrame f, const FeatTipData* d) {
    const MsCliFeatEntry* rec = MsCliFeatGet(d->board, d->category, d->rank);
    if (!rec) return;
    const u32 count = rec->partCount < 8 ? rec->partCount : 8;
    for (u32 k = 0; k < count; k++) {
        if (HFrame t = FrCreate(f, 0x80300, DETAIL_FIRST + k, CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextFormat(8, 7u, rec->parts[k] ? rec->parts[k] : u"", 0u));
        // There is one bullet fewer than details: three details have ids 3, 4 and 5 with bullets
        // 11 and 12.
        if (k + 1 < count) FrCreate(f, 0, DETAIL_BULLETS + k, BulletProc, 0, nullptr);
    }
    if (g_detailIcons) {
        // The first three ranks have a picture each; picture 3 serves all from the fourth on.
        uintptr_t pair[2] = {(uintptr_t)g_detailIcons, rec->index < 3 ? rec->index : 3};
        FrCreate(f, 0, DETAIL_PICTURE, CtlImageListProc, (uintptr_t)pair, nullptr);
    }
    // The map comes from the mission client's current state, not from the entry; an id outside the
    // table gives the "no text" id.
    const u32 map = MsCliGetMapId();
    if (HFrame t = FrCreate(f, 0, DETAIL_MAP, CtlTextProc, 0, nullptr)) {
        CtlTextSetText(t, TextFromId(map < CONST_MAP_COUNT ? ConstMissionGet(map)->nameId : TEXT_ID_NONE));
        FrSetTextStyle(t, 8);
    }
    if (HFrame t = FrCreate(f, 0, DETAIL_SUMMARY, CtlTextProc, 0, nullptr)) {
        // The summary joins the tab title, the formatted rank and the entry's number. Tags 10 and
        // 11 take coded strings, so the rank text can be nested.
        CtlTextSetText(t, TextFormat(34034, 10u, TextFromId(FeatTabText(rec->list)), 11u,
                                     TextFormat(FEAT_RANK_TEXT, 1u, rec->index + 1, 0u), 1u, rec->value2, 0u));
        FrSetTextStyle(t, 7);
    }
}

// Puts the picture at the top left and a column of texts from x 68 (its 64 plus a gap of 4). `top`
// starts at the upper edge and falls by each text's height: map name, summary, one free line, then
// the details.
void ArrangeDetail(HFrame f, float w, float h) {
    auto size = [&](HFrame c, float aw) {
        FrSize s{0, 0};
        if (c) FeatMeasure(&s, c, FrSize{aw, h});
        return s;
    };
    FeatPlace(FrGetChild(f, DETAIL_PICTURE), FrPoint{0, h - 96}, FrSize{64, 96});
    const float left = 68;
    float top = h;
    for (u32 id : {DETAIL_MAP, DETAIL_SUMMARY}) {
        const FrSize s = size(FrGetChild(f, id), w - left);
        FeatPlace(FrGetChild(f, id), FrPoint{left, top - s.h}, FrSize{w - left, s.h});
        top -= s.h + 2;
    }
    top -= FrGetTextLineHeight(f);
    // The details flow in rows with a bullet between two on one row.
    float x = left;
    for (u32 k = 0; k < 8; k++) {
        HFrame t = FrGetChild(f, DETAIL_FIRST + k);
        // The details' ids have no gaps, so the first missing child ends them.
        if (!t) break;
        const FrSize s = size(t, w - left);
        HFrame bullet = k ? FrGetChild(f, DETAIL_BULLETS + k - 1) : 0;
        // A detail stays on the row if it fits with 2 + 7 + 2 for the bullet. With w 300 and x
        // 150, a detail of 100 ends at 261 and fits, with its bullet at 152 and its text at 161. A
        // further one of 60 would end at 332, so it starts a new row at x 68 and its bullet is
        // hidden.
        if (k && x + 2 + s.w + 9 <= w) {
            if (bullet) {
                // Shown again explicitly, because an earlier layout at a smaller width may have
                // hidden it at a row break.
                FrShow(bullet, 1);
                FeatPlace(bullet, FrPoint{x + 2, top - s.h / 2 - 3.5f}, FrSize{7, 7});
            }
            x += 2 + 9;
        } else if (k) {
            if (bullet) FrShow(bullet, 0);
            x = left;
            top -= s.h;
        }
        FeatPlace(t, FrPoint{x, top - s.h}, FrSize{s.w, s.h});
        x += s.w;
    }
}

}  // namespace

u32 FeatDetailProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        // The shell's tooltip look fills in the class before the default handling sees it; without
        // a shell the class stays plain.
        if (GmShell().tipClassBase && in) GmShell().tipClassBase((FrClassInfo*)in);
        return FrDefProc(r, in, out);
    case FR_MSG_CLASS_FIRST:
        if (g_detailFrames++ == 0) g_detailIcons = BkImageListLoad(193163, 64, 96, 256, 128, 4);
        return FrDefProc(r, in, out);
    case FR_MSG_CLASS_END:
        if (g_detailFrames && --g_detailFrames == 0 && g_detailIcons) {
            HandleClose(g_detailIcons);
            g_detailIcons = nullptr;
        }
        return FrDefProc(r, in, out);
    case FR_MSG_CREATE:
        if (in && *(const uintptr_t*)in) CreateDetail(f, (const FeatTipData*)*(const uintptr_t*)in);
        return FrDefProc(r, in, out);
    case FR_MSG_ARRANGE:
        if (in) ArrangeDetail(f, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            // As wide as the wider of map name and summary, at least 224, plus the 68 of the
            // picture column: a summary of 260 gives 328, short texts 292. The height is the
            // picture's 96, whatever the details need.
            float w = 224;
            for (u32 id : {DETAIL_MAP, DETAIL_SUMMARY})
                if (HFrame c = FrGetChild(f, id)) {
                    FrSize s{0, 0};
                    FeatMeasure(&s, c, FrSize{m->w, m->h});
                    if (s.w > w) w = s.w;
                }
            *m->wanted = FrSize{w + 68, 96};
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
