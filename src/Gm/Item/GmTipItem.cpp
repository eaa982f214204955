// The content procedures of the item tooltips: an item type, an item of the item client (with
// its own or a given quantity), a PvP upgrade or PvP item entry, a pair of items, and an item
// with the line that tells how many groups of a size its stack makes.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Builds and refreshes the text of item tooltips. Each exported procedure calls TipProc with its
// Kind and the number of data words to copy. Creation stores them in a Tip and calls Fill, which
// picks the texts by kind and writes them into title and description children. A change notice for
// a shown item runs Fill again. Arrange serves both the arrange and the measure message, so the
// measured size follows the same steps as the placing.
const char kSrc[] = "GmTipItem";

// The kind decides how Tip::words is read. K_TYPE has a type; K_ITEM an item and name flags;
// K_QUANTITY an item, a quantity and flags; K_PAIR two items and flags; K_GROUP an item, a group
// size and flags. K_UPGRADE and K_PVP start with an index that Fill checks against a limit.
enum Kind : u32 { K_TYPE, K_ITEM, K_UPGRADE, K_PVP, K_PAIR, K_QUANTITY, K_GROUP };

enum : u32 {
    C_DESC = 0,
    C_TITLE = 1,
    C_DESC2 = 2,
    C_TITLE2 = 3,
    TEXT_STYLE_TITLE = 7,
};
const float MAX_WIDTH = 400, GAP = 5;

struct Tip {
    HFrame frame;
    Kind kind;
    u32 style;     // the tooltip frame's style
    u32 words[3];  // the data record
};

Tip* Of(const FrMsgRecord* r) { return (Tip*)*r->param; }

HFrame Text(HFrame frame, u32 id) {
    // Reusing an existing child lets Fill run again on a change without stacking up text controls.
    HFrame t = FrGetChild(frame, id);
    if (t) return t;
    t = FrCreate(frame, 0x300, id, CtlTextMlProc, 0, nullptr);
    if (t) FrSetMouseFlags(t, 0, 0xFFFFFFFF);
    return t;
}

void Put(HFrame frame, u32 titleId, u32 descId, const CodedString* name, const CodedString* desc) {
    if (HFrame t = Text(frame, titleId)) {
        FrSetTextStyle(t, TEXT_STYLE_TITLE);
        CtlTextMlSetText(t, name ? name : TextFromId(1));
    }
    // The description falls back to text 1 when it is empty as well as when it is null.
    if (HFrame d = Text(frame, descId)) CtlTextMlSetText(d, desc && *desc ? desc : TextFromId(1));
}

// The level of the character that owns an item, when the tooltip frame asks for it.
u32 OwnerLevel(const Tip* o, u32 item) {
    if (!(o->style & 0x1000)) return 0;
    const u32 agent = GmItemInventoryToAgent(ItCliItemGetOwnerAgent(item));
    // An owner without an agent, or an agent without a character, counts as level 0.
    return agent && AvHasCharacter(agent) ? AvGetLevel(agent) : 0;
}

// An item the server has announced but not yet described shows the "no text" lines until its
// texts come (the item's change fills the tooltip again).
void FillItem(Tip* o, u32 item, u32 flags, u32 quantity, u32 titleId, u32 descId) {
    const CodedString *name = nullptr, *desc = nullptr;
    if (ItCliItemIsComplete(item)) ItCliItemGetNameAndDesc(item, flags, quantity, OwnerLevel(o, item), &name, &desc);
    Put(o->frame, titleId, descId, name, desc);
}

void Fill(Tip* o) {
    const u32* w = o->words;
    const CodedString *name = nullptr, *desc = nullptr;
    switch (o->kind) {
    case K_TYPE: {
        // Larger types share record 40, so 57 is looked up as 40. A missing record shows text 1 as
        // the name and 2457 as the description.
        const u32 type = w[0] > 40 ? 40 : w[0];
        const ConstItemTypeRec* t = ConstItemGetType(type);
        Put(o->frame, C_TITLE, C_DESC, TextFromId(t ? t->nameId : 1),
            TextFromId(t && (t->values[0] & 1) ? 2458 : 2457));
        return;
    }
    case K_ITEM: return FillItem(o, w[0], w[1], 0, C_TITLE, C_DESC);
    case K_QUANTITY: return FillItem(o, w[0], w[2], w[1], C_TITLE, C_DESC);
    case K_UPGRADE:
        // An index of 340 or more skips the lookup and leaves both pointers null, so Put shows
        // text 1 twice.
        if (w[0] < 340) ItCliPvpItemGetTexts(w[0], w[1], &name, &desc);
        return Put(o->frame, C_TITLE, C_DESC, name, desc);
    case K_PVP:
        if (w[0] < 390) AcctCliGetPvpItemText(w[0], w[1], &name, &desc);
        return Put(o->frame, C_TITLE, C_DESC, name, desc);
    case K_PAIR: FillItem(o, w[0], w[2], 0, C_TITLE, C_DESC); return FillItem(o, w[1], w[2], 0, C_TITLE2, C_DESC2);
    case K_GROUP: {
        FillItem(o, w[0], w[2], 0, C_TITLE, C_DESC);
        // The group line needs the item's name, so it waits for the change notice that runs Fill
        // again.
        if (!ItCliItemIsComplete(w[0])) return;
        // The size is nonzero because TipProc asserts it at creation. A stack of 7 in groups of 3
        // gives n = 2 and text 1060; a stack of 2 gives n = 0 and text 1061, which takes only the
        // size.
        const u32 n = ItCliItemGetQuantity(w[0]) / w[1];
        const CodedString* itemName = ItCliItemGetName(w[0], w[2], 0);
        const CodedString* line = n ? TextFormat(1060, (u32)TEXT_PARAM_CODED1, itemName, 1u, n, 2u, w[1], 0u)
                                    : TextFormat(1061, (u32)TEXT_PARAM_CODED1, itemName, 1u, w[1], 0u);
        if (HFrame g = Text(o->frame, C_DESC2)) CtlTextMlSetText(g, line);
        return;
    }
    }
}

bool Concerns(const Tip* o, u32 item) {
    switch (o->kind) {
    case K_TYPE: return false;
    case K_PAIR: return item == o->words[0] || item == o->words[1];
    default: return item == o->words[0];
    }
}

FrSize SizeOf(HFrame child, float w, float h) {
    FrSize s{0, 0};
    // A missing child measures 0 by 0, which Arrange treats as nothing to place.
    if (child) FrGetLayoutSize(&s, child, FrSize{w, h});
    return s;
}

float LineHeight(HFrame frame) {
    const FrSize s = SizeOf(FrGetChild(frame, C_TITLE), MAX_WIDTH, 1000);
    return s.h > 0 ? s.h : 16;
}

// Places the children from the top: the groups, and the pair's second group half a line or
// the group line one line below the first.
void Arrange(Tip* o, float w, float h, FrSize* measured) {
    if (w > MAX_WIDTH) w = MAX_WIDTH;
    float top = h, width = 0, height = 0;
    auto place = [&](u32 id, float gapBefore) {
        HFrame c = FrGetChild(o->frame, id);
        const FrSize s = SizeOf(c, w, h);
        // Returning before the gap is taken keeps an empty text from leaving a hole.
        if (!c || s.h <= 0) return;
        top -= gapBefore;
        if (c && !measured) FrSetRectAnchored(c, FrPoint{0, top - s.h}, FrSize{w, s.h});
        top -= s.h;
        height += gapBefore + s.h;
        if (s.w > width) width = s.w;
    };
    place(C_TITLE, 0);
    place(C_DESC, GAP);
    if (o->kind == K_PAIR) {
        place(C_TITLE2, LineHeight(o->frame) / 2);
        place(C_DESC2, GAP);
    } else if (o->kind == K_GROUP) {
        place(C_DESC2, LineHeight(o->frame));
    }
    // The height is capped at h only when h is positive; otherwise the full height is reported.
    if (measured) *measured = FrSize{width > w ? w : width, height > h && h > 0 ? h : height};
}

u32 TipProc(Kind kind, u32 words, const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (GmShell().tipClassBase && in) GmShell().tipClassBase((FrClassInfo*)in);
        break;
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(168));
        const u32* data = in ? *(const u32* const*)in : nullptr;
        if (!data) EdAssertFail("data", kSrc, ED_LINE(170));
        // Type 0 is allowed, while the other kinds need a nonzero first word.
        if (kind != K_TYPE && !data[0]) EdAssertFail("item", kSrc, ED_LINE(171));
        if (kind == K_GROUP && !data[1]) EdAssertFail("group", kSrc, ED_LINE(172));
        Tip* o = new (MemAlloc(sizeof(Tip), MEM_FLAG_ZERO, kSrc, ED_LINE(173))) Tip{};
        o->frame = record->frame;
        o->kind = kind;
        o->style = record->style;
        // The words are copied, so the caller's record need not outlive creation. Words beyond the
        // count stay zero.
        for (u32 i = 0; i < words; i++) o->words[i] = data[i];
        *record->param = (uintptr_t)o;
        Fill(o);
        // A type tooltip shows no particular item, so no item change can affect it.
        if (kind != K_TYPE) FrRegisterNotice(record->frame, ITCLI_NOTICE_ITEM_CHANGED);
        break;
    }
    case FR_MSG_DESTROY:
        if (Tip* o = Of(record)) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (Tip* o = Of(record); o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        break;
    case FR_MSG_MEASURE: {
        // The default handling runs first so that Arrange's size is the one left in m->wanted.
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (Tip* o = Of(record); o && m && m->wanted) Arrange(o, m->w, m->h, m->wanted);
        return r;
    }
    case ITCLI_NOTICE_ITEM_CHANGED:
        if (Tip* o = Of(record); o && in && Concerns(o, *(const u32*)in)) Fill(o);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

}  // namespace

// The count passed by these procedures may not exceed the 3 entries of Tip::words and must cover
// what Fill reads: K_QUANTITY uses w[2] and so needs 3.
u32 GmTipItemTypeProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_TYPE, 1, r, in, out); }
u32 GmTipItemProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_ITEM, 2, r, in, out); }
u32 GmTipItemUpgradeProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_UPGRADE, 2, r, in, out); }
u32 GmTipItemPvpProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_PVP, 2, r, in, out); }
u32 GmTipItemPairProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_PAIR, 3, r, in, out); }
u32 GmTipItemQuantityProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_QUANTITY, 3, r, in, out); }
u32 GmTipItemGroupProc(const FrMsgRecord* r, void* in, void* out) { return TipProc(K_GROUP, 3, r, in, out); }
