// The "Book" host: the current book (BkContext) and its page model, the book's opening,
// closing and refreshing on the item client's notices, and the requests a book sends.
#include <bit>

#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Bk/BkInt.h"
#include "Gm/Gm.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"

namespace {

const char kSrc[] = "BkMain";

BkContext* g_context = nullptr;
HFrame g_host = 0;

const ConstItemSubRec* Row() { return ConstItemGetSubTable(BkContextGet()->bookId); }

void CloseKey(HFrame host) {
    if (PrGetFlag(BK_PREF_NO_CLOSE_KEY)) FrRemoveHotKey(host, BK_KEY_CLOSE, 0);
    else FrAddHotKey(host, BK_KEY_CLOSE, 0);
}

void SendToKind(HFrame host, u32 message) {
    if (HFrame kind = FrGetChild(host, 0)) FrSendMsg(kind, message, nullptr, nullptr);
}

// Opens the book of an item: toggle 1 for the server's open (the same book again closes it),
// 0 to show the item's changed copy in place.
// The server's sound for a book opened or closed (0: none): a file id past the names files can
// have is logged and nothing plays.
void PlaySound(u32 file) {
    if (!file) return;
    if (file > FILE_ID_NAME_MAX_ID) {
        LogPrintf(2, "BkMain: book sound file %u is no file id; nothing plays", file);
        return;
    }
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    if (Handle h = AvPlayCharSound(ChCliGetPlayerAgentId(), name, 4)) HandleClose(h);
}

void OpenBook(HFrame host, u32 item, u32 toggle, u32 sound) {
    BkContext* c = BkContextGet();
    const char* why = nullptr;
    u32 bookId = BK_NO_BOOK;
    if (!ItCliItemIsComplete(item)) why = "the item is unknown";
    else if ((bookId = ItCliItemGetContentRow(item)) >= BK_NO_BOOK) why = "the item is no book";
    else BkRowUsable(bookId, &why);
    const ConstItemSubRec* row = why ? nullptr : ConstItemGetSubTable(bookId);
    const u32 count = row ? (u32)(row->end - row->first) + 1 : 0;
    const u32 bits = row ? ItCliItemGetContentValue(item) : 0;
    if (row && !BkBitsUsable(bits, count)) why = "its page bits name pages the book does not have";
    if (why) {
        LogPrintf(2, "BkMain: book item %u refused: %s (book %u)", item, why, bookId);
        // A host that never showed a book goes again.
        if (c->bookId == BK_NO_BOOK) FrDestroyRequest(host);
        return;
    }
    if (toggle && item == c->bookItem) {
        FrDestroyRequest(host);
        return;
    }
    PlaySound(sound);
    const bool first = c->bookId == BK_NO_BOOK;
    *c = BkContext{item, bookId, row->values[2], row->values[4], row->values[3], row->values[1], count, bits};
    FrProc proc = BkKindProc(c->kind);
    const u32 message = toggle ? BK_OPEN : BK_REOPEN;
    HFrame kind = FrGetChild(host, 0);
    if (!kind || !FrHasProc(kind, proc)) {
        if (kind) FrDestroy(kind);
        kind = FrCreate(host, 0x200, 0, proc, 0, nullptr);
        FrInvalidateLayout(host);
    }
    if (kind) FrSendMsg(kind, message, nullptr, nullptr);
    // A host the view's layout does not place stands in the middle of the view.
    FrPlacement placement{};
    FrGetPlacement(host, &placement);
    if (kind && first && !(placement.flags & 1)) {
        FrSize screen{};
        FrGetScreenExtent(&screen);
        const FrSize book = BkMeasure(kind, screen.w, screen.h);
        BkPlace(host, (screen.w - book.w) / 2, (screen.h - book.h) / 2, book.w, book.h);
    }
}

// Whether the book's item is still held: a server message can destroy it while the book is
// open (the host then closes, but a press may come first); the book then sends nothing.
bool BookHeld(HFrame host, const BkContext* c) {
    if (ItCliItemExists(c->bookItem)) return true;
    LogPrintf(2, "BkMain: book item %u is gone; the book closes", c->bookItem);
    FrDestroyRequest(host);
    return false;
}

void OnKindNotify(HFrame host, const FrNotifyRecord* n) {
    const BkContext* c = BkContextGet();
    const u32 page = (u32)(uintptr_t)n->in;
    if (n->code != BK_CODE_CLOSE && !BookHeld(host, c)) return;
    switch (n->code) {
    case BK_CODE_CLOSE: FrDestroyRequest(host); break;
    case BK_CODE_ACTION: ItCliItemAction(c->bookItem); break;
    case BK_CODE_TAKE_OUT:
        if (!(page >= 1 && page < c->pageCount)) LogPrintf(2, "BkMain: page %u is no page of the book", page);
        // A page taken out goes to the player's bags, which the server may not have sent yet.
        else if (!ItCliHasPlayerInventory()) LogPrintf(2, "BkMain: no bags to take page %u out to", page);
        else ItCliItemActionTo(c->bookItem, BkPageSlot(page), -1, (u32)-1);
        break;
    case BK_CODE_BIND:
        if (page >= 1 && page < c->pageCount) {
            if (const u32 held = BkHeldItemOfPage(page)) ItCliItemActionWith(c->bookItem, held, BkPageSlot(page));
        }
        break;
    default: break;
    }
}

}  // namespace

void BkInstall(bool on) { GmViewSetChildProc(BK_CHILD_HOST, on ? BkMainProc : nullptr); }

FrProc BkKindProc(u32 kind) {
    static const FrProc kProcs[4] = {BkTurningBookProc, BkCipherBookProc, BkAlbumBookProc, BkSheetBookProc};
    return kind < 4 ? kProcs[kind] : nullptr;
}

bool BkRowUsable(u32 bookId, const char** why) {
    if (bookId >= BK_NO_BOOK) {
        *why = "no book row";
        return false;
    }
    const ConstItemSubRec* row = ConstItemGetSubTable(bookId);
    const u32 entries = row->first && row->end > row->first ? (u32)(row->end - row->first) : 0;
    if (row->values[1] > 3) *why = "the row's kind is no presentation";
    else if (entries > BK_PAGES_MAX) *why = "the row has more pages than page slots";
    else
        for (u32 e = 0; e < entries; e++)
            if (row->first[e].values[BK_ENTRY_PAGE] >= BK_PAGES_MAX) *why = "a page lies beyond the page slots";
    return *why == nullptr;
}

bool BkBitsUsable(u32 bits, u32 pageCount) {
    // Bit p - 1 is page p; the pages are 1 .. pageCount - 1.
    return pageCount >= 1 && (pageCount - 1 >= 32 || (bits >> (pageCount - 1)) == 0);
}

// ---- the page model ----

BkContext* BkContextGet() {
    if (!g_context) EdAssertFail("context", kSrc, ED_LINE(130));
    return g_context;
}
u32 BkContextExists() { return g_context != nullptr; }

u32 BkIsPageAvailable(u32 index) {
    const BkContext* c = BkContextGet();
    if (index == 0) return c->pageCount != 0;
    return index <= 32 && (c->pageBits >> (index - 1) & 1);
}

u32 BkGetPageEntryCount() {
    const ConstItemSubRec* r = Row();
    return r->first && r->end > r->first ? (u32)(r->end - r->first) : 0;
}

const ConstItemSubEntry* BkGetPageEntry(u32 index) {
    if (index == 0) return nullptr;
    if (index - 1 >= BkGetPageEntryCount()) EdAssertFail("index - 1 < entries", kSrc, ED_LINE(148));
    return &Row()->first[index - 1];
}

void BkGetPageText(u32 index, BookPageText* out) {
    *out = BookPageText{};
    if (index == 0) return;
    const wchar* cells[4] = {};
    // The book's item can go (or be replaced and not yet complete) while the book still shows.
    const u32 item = BkContextGet()->bookItem;
    if (ItCliItemIsComplete(item) && ItCliItemGetTextCell(item, index - 1, cells))
        *out = BookPageText{cells[0], cells[1], cells[2], cells[3]};
    // An empty cell is no text.
    for (const CodedString** t : {&out->title, &out->missingTitle, &out->body, &out->contentsText})
        if (*t && !**t) *t = nullptr;
}

u32 BkHeldItemOfPage(u32 index) {
    const ConstItemSubEntry* e = BkGetPageEntry(index);
    if (!e || e->values[BK_ENTRY_KIND] == BK_PAGE_NO_ITEM) return 0;
    return BkFindHeldItem(e->values[BK_ENTRY_KIND], 0);
}

u32 BkFindHeldItem(u32 reference, u32 after) {
    if (!ItCliHasPlayerInventory()) return 0;
    return ItCliFindItemByReference(reference, after);
}

void BkGetPageInfo(u32 index, BookPageInfo* out) {
    *out = BookPageInfo{};
    out->pageIndex = index;
    out->entry = BkGetPageEntry(index);
    out->heldItem = BkHeldItemOfPage(index);
    out->available = BkIsPageAvailable(index);
    BkGetPageText(index, &out->text);
}

bool BkItemPageMissing(u32 item) {
    const i32 page = BkPageOfItem(item);
    return page > 0 && (u32)page < BkContextGet()->pageCount && !BkIsPageAvailable((u32)page);
}

i32 BkPageOfItem(u32 item) {
    u32 key = 0;
    if (!ItCliItemGetReference(item, &key)) return -1;
    const u32 n = BkGetPageEntryCount();
    for (u32 e = 0; e < n; e++) {
        const ConstItemSubEntry& entry = Row()->first[e];
        if (entry.values[BK_ENTRY_KIND] != BK_PAGE_NO_ITEM && entry.values[BK_ENTRY_KIND] == key)
            return (i32)entry.values[BK_ENTRY_PAGE] + 1;
    }
    return -1;
}

const CodedString* BkGetBookTitle() {
    const CodedString* name = nullptr;
    // The book's item can go from the inventory while its book is open: the book then goes
    // without its name (its title line reads as a missing text).
    const u32 item = BkContextGet()->bookItem;
    if (ItCliItemIsComplete(item)) ItCliItemGetNameAndDesc(item, 0, 0, 0, &name, nullptr);
    return name;
}

u32 BkPageSlot(u32 index) {
    if (index == 0 || index >= BkContextGet()->pageCount) EdAssertFail("index in 1 .. pages", kSrc, ED_LINE(200));
    return index - 1;
}

const CodedString* BkDisplayTitle(const BookPageInfo* info) {
    if (info->pageIndex == 0) return TextFromId(BK_TEXT_CONTENTS);
    if (!info->available && info->text.missingTitle) return info->text.missingTitle;
    return info->text.title;
}

// ---- the host ----

u32 BkMainProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame host = r->frame;
    if (!host) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        if (g_context) EdAssertFail("!context", kSrc, ED_LINE(215));
        g_context = new BkContext{0, BK_NO_BOOK, 0, 0, 0, BK_KIND_NONE, 0, 0};
        g_host = host;
        for (u32 code : {BK_NOTICE_ITEM_PLACED, BK_NOTICE_ITEM_TAKEN, BK_NOTICE_CLOSED, BK_NOTICE_ITEM_CHANGED,
                         BK_NOTICE_PREFERENCE, BK_NOTICE_ITEM_DESTROYED})
            FrRegisterNotice(host, code);
        CloseKey(host);
        FrSetMouseFlags(host, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY:
        BkArtFree();
        delete g_context;
        g_context = nullptr;
        if (g_host == host) g_host = 0;
        return FrDefProc(r, in, out);
    case FR_MSG_KEY_DOWN:
        if (in && ((const CtlKeyMsg*)in)->key == BK_KEY_CLOSE && !PrGetFlag(BK_PREF_NO_CLOSE_KEY)) {
            FrDestroyRequest(host);
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->childId == 0 && n->code >= 6) {
            OnKindNotify(host, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame kind = FrGetChild(host, 0); kind && in)
            BkPlace(kind, 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            HFrame kind = FrGetChild(host, 0);
            *m->wanted = kind ? BkMeasure(kind, m->w, m->h) : FrSize{0, 0};
        }
        return 1;
    case BK_OPEN:
        if (const u32* w = (const u32*)in) OpenBook(host, w[0], 1, w[1]);
        return 1;
    case BK_NOTICE_ITEM_PLACED: SendToKind(host, BK_REFRESH); return 1;
    case BK_NOTICE_ITEM_TAKEN:
        if (in && ((const u32*)in)[1] == g_context->bookItem && g_context->bookItem) FrDestroyRequest(host);
        else SendToKind(host, BK_REFRESH);
        return 1;
    case BK_NOTICE_ITEM_DESTROYED:
        // The book's item destroyed where it lay in no bag (its bag's take-out closed the book
        // otherwise).
        if (in && g_context->bookItem && ((const u32*)in)[0] == g_context->bookItem) FrDestroyRequest(host);
        return 1;
    case BK_NOTICE_CLOSED:
        if (in) PlaySound(((const u32*)in)[0]);
        FrDestroyRequest(host);
        return 1;
    case BK_NOTICE_ITEM_CHANGED:
        if (in && g_context->bookItem && ((const u32*)in)[0] == g_context->bookItem)
            OpenBook(host, g_context->bookItem, 0, 0);
        return 1;
    case BK_NOTICE_PREFERENCE:
        if (in && ((const u32*)in)[0] == BK_PREF_NO_CLOSE_KEY) CloseKey(host);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- small helpers ----

void BkPlace(HFrame frame, float x, float y, float w, float h) {
    if (frame) FrSetRectAnchored(frame, FrPoint{x, y}, FrSize{w, h});
}

bool BkLay(HFrame child, u32 flags, FrRect* area, FrPlaceSize* size) {
    if (!child || !FrIsShown(child)) return false;
    FrLayoutPlace(child, flags, area, size);
    return true;
}

void BkLayHeading(HFrame title, HFrame divider, FrRect* area) {
    BkLay(title, 0x130, area);
    BkLay(divider, 0x130, area);
}

float BkLineHeight(HFrame frame) { return CtlDraw().textLineHeight(frame); }

FrSize BkMeasure(HFrame frame, float w, float h) {
    FrSize s{0, 0};
    if (frame) FrGetLayoutSize(&s, frame, FrSize{w, h});
    return s;
}

void BkSetText(HFrame frame, const CodedString* text) {
    if (frame) CtlTextSetText(frame, text ? text : TextFromId(TEXT_ID_NONE));
}

void BkShowIf(HFrame frame, bool shown) {
    if (frame) FrShow(frame, shown ? 1 : 0);
}
