// The gold display: an amount as platinum and gold with their coins, red when the player lacks
// it; the coins of a display of the carried or stored gold are where that gold is dragged from.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Shows a gold amount through a display frame that owns text fields and coin frames. GmGoldProc
// builds the children on create, and Show is the path every new amount takes: it sets the numbers,
// hides or shows platinum, recolors and asks for a new layout, which Arrange then answers for both
// measuring and placing. Each coin runs CoinProc, which starts the drag and reports its end to the
// display, which passes it to its own parent. The coins share one picture list, counted by
// g_coinFrames. Display and Coin objects live in their frame's param slot from create to destroy.
const char kSrc[] = "GmGold";
const float kGap = 4, kRowMax = 32;

// The C_ values are child ids and the CELL_ values picture cells; they run in opposite order
// (platinum coin is child 1 but cell 0), so one can't stand in for the other.
enum : u32 {
    C_GOLD_COIN = 0,
    C_PLAT_COIN = 1,
    C_GOLD = 2,
    C_PLAT = 3,
    C_LABEL = 4,
    CELL_PLAT = 0,
    CELL_GOLD = 1,
    COIN_CARRIED = 0x1000,
    COIN_STORAGE = 0x2000,
    DRAG_CARRIED = 3,
    DRAG_STORAGE = 4,
    TEXT_GOLD_TIP = 765,
    TEXT_PLAT_TIP = 766,
    TEXT_LABEL = 31685,
    TEXT_NUMBER = 4,
    TEXTURE_COINS = 122674,
    CURSOR_GRAB = 134684,
    CURSOR_ACCEPT = 9075,
    CURSOR_REFUSE = 8957,
    CURSOR_REFUSE_STD = 89820,
    LAYER_COIN = 5,
};

// The coin picture list, shared by every coin while any exists.
HFrameImageList g_coins;
// Counts live coin frames, drag models included, since they run CoinProc too. The list is released
// when this returns to zero.
u32 g_coinFrames;

HFrameImageList LoadCoins() {
    // A 64 by 32 texture holds two 32 by 32 cells side by side, matching CELL_PLAT and CELL_GOLD.
    const u32 cell[2] = {32, 32}, texture[2] = {64, 32};
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(TEXTURE_COINS, name);
    return FrImageListLoad(17, 7, 0, cell, texture, name, 2);
}

// The handle returned stays owned by g_coins; callers must not close it.
HFrameImageList CoinList() {
    if (!g_coins) g_coins = LoadCoins();
    return g_coins;
}

void CursorFile(HFrame frame, u32 file, FrPoint hot) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    FrSetCursorImage(frame, name, hot);
}

// ---- coins ----

struct CoinParam {
    u32 cell;
    u32 source;  // COIN_CARRIED, COIN_STORAGE or 0
};

// dragModel is set from the mouse press until message 36 ends the drag, and so doubles as the
// "drag in progress" flag.
struct Coin {
    HFrame frame;
    u32 cell, source;
    HFrame dragModel;
};

// Null before create and after destroy, which is why the handlers test the result.
Coin* CoinOf(const FrMsgRecord* r) { return (Coin*)*r->param; }

// Zero also stands for "nothing to drag": no source, no inventory or no gold all give the same
// answer to the cursor and press checks.
u32 SourceGold(u32 source) {
    if (!source || !ItCliHasPlayerInventory()) return 0;
    return source == COIN_CARRIED ? ItCliGetGoldCharacter() : ItCliGetGoldStorage();
}

void CoinCursor(Coin* c) {
    if (SourceGold(c->source)) CursorFile(c->frame, CURSOR_GRAB, FrPoint{7, 14});
    else FrSetStdCursor(c->frame, 0);
}

// Serves both the coins in the row and the picture under the cursor during a drag. The latter is
// created with source 0, so it is disabled, hears no gold notices and can't start a drag itself.
u32 CoinProc(const FrMsgRecord* record, void* in, void* out) {
    Coin* c = CoinOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (c) EdAssertFail("!obj", kSrc, ED_LINE(93));
        // The create message points at a slot holding the CoinParam pointer. The fields are copied
        // here and the pointer isn't kept, so callers can pass a local.
        const CoinParam* p = in ? *(const CoinParam* const*)in : nullptr;
        c = new (MemAlloc(sizeof(Coin), MEM_FLAG_ZERO, kSrc, ED_LINE(95))) Coin{};
        c->frame = record->frame;
        c->cell = p ? p->cell : CELL_GOLD;
        c->source = p ? p->source : 0;
        *record->param = (uintptr_t)c;
        CoinList();
        g_coinFrames++;
        if (c->source) {
            FrRegisterNotice(c->frame, ITCLI_NOTICE_GOLD);
            FrRegisterNotice(c->frame, ITCLI_NOTICE_STORAGE_GOLD);
            CoinCursor(c);
        } else {
            FrEnable(c->frame, 0);
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (c) {
            // Covers a coin destroyed in mid-drag, whose model would otherwise outlive it.
            if (c->dragModel && FrIsValid(c->dragModel)) FrDestroy(c->dragModel);
            MemFree(c);
            *record->param = 0;
            if (--g_coinFrames == 0) {
                HandleCloseSafe(g_coins);
                g_coins = nullptr;
            }
        }
        break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; c && d && (d->layers & (1u << LAYER_COIN)) && g_coins) {
            const float rect[4] = {0, 0, d->width, d->height};
            FrAddImageListQuad(c->frame, rect, g_coins, c->cell, LAYER_COIN, nullptr);
        }
        break;
    case ITCLI_NOTICE_GOLD:
    case ITCLI_NOTICE_STORAGE_GOLD:
        // During a drag, message 37 chooses the cursor, so a change of gold must not reset it.
        if (c && !c->dragModel) CoinCursor(c);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; c && m && m->button == 0 && SourceGold(c->source)) {
            if (c->dragModel) EdAssertFail("!dragModel", kSrc, ED_LINE(131));
            const CoinParam model = {c->cell, 0};
            // The model shows the same cell as the pressed coin.
            c->dragModel = FrCursorAttachFrame(0, CoinProc, (uintptr_t)&model, FrSize{32, 32}, FrPoint{0, 0});
            FrDragBegin(c->frame, 0, 0, c->source == COIN_CARRIED ? DRAG_CARRIED : DRAG_STORAGE, nullptr, 0);
            return 1;
        }
        break;
    case 36:
        if (c) {
            if (!c->dragModel) EdAssertFail("dragModel", kSrc, ED_LINE(140));
            // Gold may have changed during the drag, so the cursor is chosen afresh from the
            // current amount.
            CoinCursor(c);
            if (c->dragModel && FrIsValid(c->dragModel)) FrDestroy(c->dragModel);
            c->dragModel = 0;
            // GmGoldProc catches code 6 from either coin and forwards the same payload.
            FrNotifyParent(c->frame, 6, in, nullptr);
            return 1;
        }
        break;
    case 37:
        if (const FrDragMsg* d = (const FrDragMsg*)in; c && d) {
            if (d->accepted) CursorFile(c->frame, CURSOR_ACCEPT, FrPoint{0, 0});
            else {
                CursorFile(c->frame, CURSOR_REFUSE, FrPoint{0, 0});
                wchar name[FILE_ID_NAME_CHARS];
                FileMakeIdName(CURSOR_REFUSE_STD, name);
                FrSetCursor(c->frame, name);
            }
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the display ----

struct Display {
    HFrame frame;
    u32 style;
    u32 amount;
};

Display* Of(const FrMsgRecord* r) { return (Display*)*r->param; }
HFrame Child(const Display* d, u32 id) { return FrGetChild(d->frame, id); }

// The total is added in 64 bits and capped, because two u32 amounts can wrap: 4,000,000,000
// carried plus 1,000,000,000 stored would otherwise come out as 705,032,704 and color the amount
// red.
u32 Available(const Display* d) {
    if (!ItCliHasPlayerInventory()) return 0;
    const u64 carried = ItCliGetGoldCharacter();
    if (d->style & GM_GOLD_RED_CARRIED) return (u32)carried;
    const u64 all = carried + ItCliGetGoldStorage();
    return all > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)all;
}

void SetColor(Display* d, u32 color) {
    for (u32 id : {(u32)C_PLAT, (u32)C_GOLD, (u32)C_LABEL})
        if (HFrame f = Child(d, id)) FrSendMsg(f, 74, &color, nullptr);
}

// Call only with one of the red styles set. Having exactly the amount counts as enough; without an
// inventory any amount above zero is red.
void Recolor(Display* d) {
    const u32 checks = d->style & (GM_GOLD_RED_CARRIED | GM_GOLD_RED_ALL);
    if (!checks) EdAssertFail("red check", kSrc, ED_LINE(187));
    SetColor(d, Available(d) < d->amount ? GM_GOLD_COLOR_SHORT : GM_GOLD_COLOR);
}

void SetNumber(HFrame f, u32 n) {
    if (f) CtlTextSetText(f, TextFormat(TEXT_NUMBER, (u32)TEXT_PARAM_NUM1, n, 0u));
}

// 12345 shows as 12 platinum and 345 gold; 999 hides the platinum pair unless GM_GOLD_PLAT_ALWAYS
// is set. With GM_GOLD_ONE_FIELD the gold field takes the whole 12345.
void Show(Display* d, u32 amount) {
    d->amount = amount;
    if (d->style & GM_GOLD_ONE_FIELD) {
        for (u32 id : {(u32)C_PLAT, (u32)C_PLAT_COIN})
            if (HFrame f = Child(d, id)) FrShow(f, 0);
        SetNumber(Child(d, C_GOLD), amount);
    } else {
        const u32 plat = amount >= 1000 || (d->style & GM_GOLD_PLAT_ALWAYS) ? 1 : 0;
        for (u32 id : {(u32)C_PLAT, (u32)C_PLAT_COIN})
            if (HFrame f = Child(d, id)) FrShow(f, plat);
        SetNumber(Child(d, C_GOLD), amount % 1000);
        SetNumber(Child(d, C_PLAT), amount / 1000);
    }
    if (d->style & (GM_GOLD_RED_CARRIED | GM_GOLD_RED_ALL)) Recolor(d);
    // New digits or a hidden platinum pair change the row's width, which moves every child of a
    // right-aligned row.
    FrInvalidateLayout(d->frame);
}

// A missing or hidden child measures zero, which Arrange takes as "leave it out".
FrSize SizeOf(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

// The row from the right edge (or the left one): platinum amount and coin, a gap, gold amount
// and coin, the label. Coins are squares as high as the row, at most 32 units.
FrSize Arrange(Display* d, float w, float h, bool place) {
    // A height of zero or less, or above 32, gives the full 32.
    const float row = h > 0 && h < kRowMax ? h : kRowMax;
    const u32 order[5] = {C_PLAT, C_PLAT_COIN, C_GOLD, C_GOLD_COIN, C_LABEL};
    FrSize sizes[5];
    float width = 0, textHeight = 0;
    bool platShown = false;
    for (u32 i = 0; i < 5; i++) {
        HFrame f = Child(d, order[i]);
        const bool coin = order[i] == C_PLAT_COIN || order[i] == C_GOLD_COIN;
        sizes[i] = coin ? (f && FrIsShown(f) ? FrSize{row, row} : FrSize{0, 0}) : SizeOf(f, w, h);
        if (!coin && sizes[i].h > textHeight) textHeight = sizes[i].h;
        width += sizes[i].w;
        if (order[i] == C_PLAT_COIN && sizes[i].w > 0) platShown = true;
    }
    if (platShown) width += kGap;
    if (!place) return FrSize{width, textHeight > row ? textHeight : row};
    // With w 200, h 20, platinum text 12 wide and gold text 24, the width is 12+20+24+20+4 = 80,
    // so x starts at 120: the platinum coin lands at 132, gold text at 156 and its coin ends at
    // 200.
    float x = (d->style & GM_GOLD_LEFT) ? 0 : w - width;
    for (u32 i = 0; i < 5; i++) {
        if (HFrame f = Child(d, order[i]); f && sizes[i].w > 0) {
            FrSetRectAnchored(f, FrPoint{x, (h - sizes[i].h) / 2}, sizes[i]);
            x += sizes[i].w;
        }
        if (order[i] == C_PLAT_COIN && platShown) x += kGap;
    }
    return FrSize{width, row};
}

void Build(Display* d) {
    FrSetMouseFlags(d->frame, 0, 0xFFFFFFFF);
    const u32 normal = GM_GOLD_COLOR;
    for (u32 id : {(u32)C_PLAT, (u32)C_GOLD})
        if (HFrame f = FrCreate(d->frame, 0xA8300, id, CtlTextProc, 0, id == C_PLAT ? u"Plat" : u"Gold"))
            FrSendMsg(f, 75, (void*)(uintptr_t)16, nullptr);
    if (d->style & GM_GOLD_ONE_FIELD)
        if (HFrame f = FrCreate(d->frame, 0xA8300, C_LABEL, CtlTextProc, 0, u"Label")) {
            FrSendMsg(f, 75, (void*)(uintptr_t)16, nullptr);
            CtlTextSetText(f, TextFromId(TEXT_LABEL));
        }
    SetColor(d, normal);
    // GM_GOLD_NO_DRAG overrides the rest. Source 0 makes CoinProc disable the coin.
    const u32 source = (d->style & GM_GOLD_NO_DRAG)   ? 0
                       : (d->style & GM_GOLD_CARRIED) ? (u32)COIN_CARRIED
                       : (d->style & GM_GOLD_STORAGE) ? (u32)COIN_STORAGE
                                                      : 0;
    const struct {
        u32 id, cell, tip;
        const wchar* name;
    } coins[] = {{C_PLAT_COIN, CELL_PLAT, TEXT_PLAT_TIP, u"CoinPlat"},
                 {C_GOLD_COIN, CELL_GOLD, TEXT_GOLD_TIP, u"CoinGold"}};
    for (const auto& k : coins) {
        const CoinParam p = {k.cell, source};
        if (HFrame f = FrCreate(d->frame, source, k.id, CoinProc, (uintptr_t)&p, k.name))
            GmShellSetTextTip(f, TextFromId(k.tip));
    }
}

}  // namespace

// The caller owns the returned handle in both cases: a duplicate of the shared list, or a fresh
// load that is not stored in g_coins and so stays outside the coin count.
HFrameImageList GmGoldCoinList() { return g_coins ? (HFrameImageList)HandleDuplicate(g_coins) : LoadCoins(); }

u32 GmGoldProc(const FrMsgRecord* record, void* in, void* out) {
    Display* d = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (d) EdAssertFail("!obj", kSrc, ED_LINE(280));
        if ((record->style & GM_GOLD_RED_CARRIED) && (record->style & GM_GOLD_RED_ALL))
            EdAssertFail("one red check", kSrc, ED_LINE(282));
        d = new (MemAlloc(sizeof(Display), MEM_FLAG_ZERO, kSrc, ED_LINE(283))) Display{};
        d->frame = record->frame;
        d->style = record->style;
        *record->param = (uintptr_t)d;
        // The children must exist before Show, which writes its numbers into them.
        Build(d);
        // A red display listens even when its amount is fixed, since the gold it is compared with
        // can change.
        if (d->style & (GM_GOLD_CARRIED | GM_GOLD_RED_CARRIED | GM_GOLD_RED_ALL))
            FrRegisterNotice(d->frame, ITCLI_NOTICE_GOLD);
        if (d->style & (GM_GOLD_STORAGE | GM_GOLD_RED_ALL)) FrRegisterNotice(d->frame, ITCLI_NOTICE_STORAGE_GOLD);
        u32 amount = 0;
        if (ItCliHasPlayerInventory()) {
            if (d->style & GM_GOLD_CARRIED) amount = ItCliGetGoldCharacter();
            else if (d->style & GM_GOLD_STORAGE) amount = ItCliGetGoldStorage();
        }
        Show(d, amount);
        break;
    }
    case FR_MSG_DESTROY:
        if (d) {
            MemFree(d);
            *record->param = 0;
        }
        break;
    case ITCLI_NOTICE_GOLD:
    case ITCLI_NOTICE_STORAGE_GOLD:
        if (d && in) {
            const u32 amount = ((const u32*)in)[1];
            const bool carried = record->message == ITCLI_NOTICE_GOLD;
            if ((carried && (d->style & GM_GOLD_CARRIED)) || (!carried && (d->style & GM_GOLD_STORAGE)))
                Show(d, amount);
            else if (d->style & (GM_GOLD_RED_CARRIED | GM_GOLD_RED_ALL)) Recolor(d);
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            d && n && (n->childId == C_GOLD_COIN || n->childId == C_PLAT_COIN) && n->code == 6) {
            FrNotifyParent(d->frame, 6, n->in, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (d && in) Arrange(d, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        // The default handler runs first so that the row's size overwrites whatever it put in
        // wanted.
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (d && m && m->wanted) *m->wanted = Arrange(d, m->w, m->h, false);
        return r;
    }
    case 70:
        // The amount travels in the pointer value itself, so in is not dereferenced and null means
        // zero.
        if (d) Show(d, (u32)(uintptr_t)in);
        return 1;
    case GM_ITEM_QUERY_STATE:
        if (d && out) {
            // The caller's buffer must hold three u32: the amount, whether platinum is shown, and
            // the color read back from the gold field.
            u32* o = (u32*)out;
            o[0] = d->amount;
            HFrame plat = Child(d, C_PLAT);
            o[1] = plat && FrIsShown(plat) ? 1 : 0;
            u32 color = 0;
            if (HFrame g = Child(d, C_GOLD)) FrSendMsg(g, 71, nullptr, &color);
            o[2] = color;
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
