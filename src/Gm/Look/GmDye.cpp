// The dye window: four dye slots, a preview of the character wearing the item to dye in the
// mixed colour, a warning line that says why a mix cannot be applied, and Apply, which asks the
// item client to dye the item and closes the window.
#include <new>

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Token.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Look/LookInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Keeps the window, each dye slot and the preview as a heap object whose pointer sits in its
// frame's param word. A slot or the preview changes its own item first and then notifies the
// window, whose OnNotify stores the item and refreshes the warning, and for a slot also the mix,
// which goes down to the preview. What the window asks of a child is carried out without a
// notification, so the two directions do not feed each other. DyeMix and GmDyeWarning hold the
// rules and touch no frame. Mix and Warn look children up by id, so they run after the children
// are created.
const char kSrc[] = "GmDye";

// Slot children take the ids C_SLOT + i, 2 to 5, so a fifth slot would collide with C_PREVIEW at
// 6. The value 6 is also the code of a slot change, a button press and an accepted question;
// OnNotify tells them apart by child id.
enum : u32 {
    C_APPLY = 0,
    C_CANCEL = 1,
    C_SLOT = 2,
    C_PREVIEW = 6,
    C_CONFIRM = 7,
    C_WARNING = 8,
    SLOTS = 4,
    TEXT_APPLY = 56283,
    TEXT_CANCEL = 24,
    TEXT_NONE = 1,
    TEXT_SEPARATOR = 9,
    SOUND_APPLY = 91632,
    WARNING_COLOUR = 0xFFFC423B,  // {59, 66, 252, 255}
    CODE_SLOT = 6,
    CODE_PREVIEW = 8,
    CODE_ACCEPTED = 6,
    CONFIRM_DYE = 6,
    REQ_MIX = 84,
    REQ_EMPTY = 77,
    NOTICE_ITEM_GONE = 0x100000EE,
    ITEM_FLAG_NO_DYE = 0x200,
    ITEM_FLAG_DYED = 0x20000000,
    TYPE_DYE = 10,
    DRAG_SLOT = 2,
    DRAG_ITEM = 5,
    ACCEPT = 3,
    ICON_STYLE = 0x400,
    ICON_DROP = 0x800,
    EQUIP_SLOTS = 9,
    NO_SLOT = 9,
    MODE_SLOT_7 = 0x20,
    MODE_SLOT_8 = 0x80,
    ICON_SET = 75,
    ICON_STYLE_SET = 73,
};

// ---- the rules ----

// The colour word of a dye item; 0 when it carries none.
u32 DyeColours(u32 item) {
    // An item that is gone or not yet complete gives 0, which the callers read as an empty slot.
    // The existence test has to come before the other queries on the id.
    if (!item || !ItCliItemExists(item) || !ItCliItemIsComplete(item)) return 0;
    u32 colours = 0;
    const u32 result = ItCliItemGetColor(item, &colours);
    // The word counts only when the returned value and the one written through the pointer agree;
    // otherwise the item is treated as having no colour.
    return result == colours ? colours : 0;
}

// The codes of a word: its nibbles from the lowest up to the highest non-zero one, counted by
// colour.
void CountCodes(u32 word, u32 counts[16]) {
    for (u32 i = 0; i < 16; i++) counts[i] = 0;
    // For 0x3A0 this counts codes 0, 10 and 3 once each. Zeros above the highest non-zero nibble
    // are not counted, because the loop ends when the word runs out.
    for (; word; word >>= 4) counts[word & 15]++;
}

bool IsDye(u32 item) { return item && ItCliItemExists(item) && ItCliGetItemData(item)->type == TYPE_DYE; }

}  // namespace

// Joins the codes of all colour words into one word of at most four nibbles. An empty slot's 0
// adds nothing, so gaps between slots do not matter: {3, 0, 5, 0} gives 0x35, the earlier slot
// ending up in the higher nibble.
u32 DyeMix(u32 count, const u32* colours) {
    u32 mix = 0;
    for (u32 i = 0; i < count; i++) {
        u32 codes[4], n = 0;
        // Codes are taken from the low nibble up, so a word with several comes out reversed:
        // 0x1234 yields 4, 3, 2, 1 and a mix of 0x4321.
        for (u32 c = colours[i]; c && n < 4; c >>= 4) codes[n++] = c & 15;
        for (u32 k = 0; k < n; k++) mix = (mix << 4) | codes[k];
    }
    // With more than four codes the last four win, since earlier ones have been shifted above bit
    // 15. {0x12, 0x34, 0x56} builds 0x214365 and returns 0x4365. Tint asserts on anything wider.
    return mix & 0xFFFF;
}

// Returns 0 when the mix can be applied, otherwise the first rule that fails; the value doubles as
// the id of the text Warn shows. The order matters: the item is checked before its data is read,
// and an empty mix is ruled out before the rules that compare dyes.
u32 GmDyeWarning(const u32 colours[4], u32 item) {
    if (!item || !ItCliItemExists(item)) return DYE_WARN_NO_ITEM;
    const u32 mix = DyeMix(SLOTS, colours);
    if (!mix) return DYE_WARN_NO_DYE;
    bool single = false, multi = false;
    // A word below 16 holds a single code and a larger one holds several. The two kinds cannot be
    // combined in one mix.
    for (u32 i = 0; i < SLOTS; i++)
        if (colours[i]) (colours[i] < 16 ? single : multi) = true;
    if (single && multi) return DYE_WARN_MIXED_KINDS;
    // A lone code passes, but repeating it does not: 0x3 is accepted while 0x33 gives
    // DYE_WARN_ONE_COLOUR.
    if (mix > 15) {
        bool differ = false;
        // Compares each nibble with the one above it and stops at the first pair that differs. For
        // 0x335 the pair 3 and 5 differs at once; 0x333 runs to its last nibble without a
        // difference. A zero in the upper place does not count as a difference.
        for (u32 m = mix; m > 15 && !differ; m >>= 4) {
            const u32 low = m & 15, high = (m >> 4) & 15;
            differ = high != 0 && high != low;
        }
        if (!differ) return DYE_WARN_ONE_COLOUR;
    }
    const ItCliItemData* data = ItCliGetItemData(item);
    // An item that is already dyed is compared by how often each code occurs, not by order: with
    // 0x35 on the item, a mix of 0x53 is refused as the same colours, while 0x335 is allowed.
    if (data->flags & ITEM_FLAG_DYED) {
        u32 now[16], wanted[16];
        CountCodes(data->word, now);
        CountCodes(mix, wanted);
        bool same = true;
        for (u32 i = 0; i < 16; i++) same = same && now[i] == wanted[i];
        if (same) return DYE_WARN_SAME_COLOURS;
    }
    return 0;
}

// Decides whether an item may be dropped on the preview. It must lie in a bag, belong to the
// player's own agent, lack the no-dye flag and not be a dye itself.
bool GmDyeCanTarget(u32 item) {
    if (!item || !ItCliItemExists(item)) return false;
    const ItCliItemData* data = ItCliGetItemData(item);
    if ((data->flags & ITEM_FLAG_NO_DYE) || data->type == TYPE_DYE) return false;
    if (ItCliItemGetBagIndex(item) == ITCLI_PLACE_NONE) return false;
    const u32 agent = GmItemInventoryToAgent(ItCliItemGetOwnerAgent(item));
    // Agent 0 is rejected on its own, so an item without an owner cannot match a player agent id
    // that is also 0.
    return agent && agent == ChCliGetPlayerAgentId();
}

namespace {

// ---- the slot ----

struct Slot {
    HFrame frame;
    // The style last sent to the icon. ICON_DROP is added to it while an acceptable drag is
    // offered and removed again on the drop or when message 39 arrives without data.
    u32 iconStyle;
    // Item id of the dye, 0 when the slot is empty. The window keeps its own copy in Dye::slots.
    u32 item;
};

Slot* SlotOf(const FrMsgRecord* r) { return (Slot*)*r->param; }

// Builds the tip from the dye's codes, lowest nibble first, with a separator between names: 0x35
// lists the name of code 5, then that of code 3. An empty slot, or an item without colours, has
// its tip cleared.
void SlotTip(Slot* s) {
    const u32 colours = DyeColours(s->item);
    if (!s->item || !colours) return FrClearTip(s->frame);
    TextArray text;
    TextSetId(&text, TEXT_NONE);
    bool first = true;
    for (u32 c = colours; c; c >>= 4) {
        if (!first) TextAppendId(&text, TEXT_SEPARATOR);
        TextAppendId(&text, ConstItemGetTextId(c & 15));
        first = false;
    }
    GmShellSetTextTip(s->frame, text.data);
    const float offset[2] = {-20, -20};
    FrSetTipPlacement(s->frame, 12, 3, offset);
    text.FreeStorage();
}

void SlotStyle(Slot* s, u32 style) {
    s->iconStyle = style;
    FrSendMsg(s->frame, ICON_STYLE_SET, (void*)(uintptr_t)style, nullptr);
}

// The single way a slot's item changes: it updates the icon, style and tip together. Pass notify
// as false when the window already knows, as on creation and REQ_EMPTY; otherwise Put would be
// entered again from inside its own loop.
void SlotSet(Slot* s, u32 item, bool notify) {
    s->item = item;
    const GmItemImageSet set = {0, item, 0};
    FrSendMsg(s->frame, ICON_SET, (void*)&set, nullptr);
    SlotStyle(s, s->iconStyle);
    SlotTip(s);
    if (notify) FrNotifyParent(s->frame, CODE_SLOT, (void*)(uintptr_t)item, nullptr);
}

// Takes dyes dragged from elsewhere as an item or out of another slot. The payload is read as an
// item id only after the drag kind is known, and a dye whose colours cannot be read is turned
// down.
bool SlotAccepts(const FrDragMsg* d) {
    if (!d || (d->value != DRAG_ITEM && d->value != DRAG_SLOT) || !d->payload) return false;
    const u32 item = *(const u32*)d->payload;
    return IsDye(item) && DyeColours(item) != 0;
}

void SlotDragOut(Slot* s) {
    // Copied before SlotSet clears the field, because both the cursor image and the drag payload
    // need the id.
    const u32 item = s->item;
    const GmItemImageParam p = {10, 0, item, 0};
    FrCursorAttachFrame(0, GmCtlItemImageProc, (uintptr_t)&p, FrSize{52, 64}, FrPoint{26, 32});
    FrDragBegin(s->frame, 0, 0, DRAG_SLOT, &item, sizeof item);
    // The slot is emptied as soon as the drag begins, so the mix and the warning lose this dye at
    // once. Dropping it on another slot thus moves it, and dropping it back on this one sets it
    // again.
    SlotSet(s, 0, true);
}

// ---- the preview ----

struct Preview {
    HFrame frame;
    // The mix last received through REQ_MIX. It stays when the item changes, so a newly dropped
    // item is shown in the current colours.
    u32 mix;
    u32 item;
};

Preview* PreviewOf(const FrMsgRecord* r) { return (Preview*)*r->param; }

// Gives the equipment slot of an item's type, or NO_SLOT for 0 and for an item that is gone.
u32 ItemSlot(u32 item) {
    return item && ItCliItemExists(item) ? ItCliTypeGetEquipSlot(ItCliGetItemData(item)->type) : NO_SLOT;
}

void Dress(Preview* p) {
    if (!ItCliHasPlayerInventory()) return;
    const ItCliInvId inventory = ItCliGetInventoryAgent();
    const u32 mode = ChCliGetModeBits(), own = ItemSlot(p->item);
    for (u32 slot = 0; slot < EQUIP_SLOTS; slot++) {
        // The slot of the previewed item is left out so that the worn piece does not replace it.
        // Without an item, own is NO_SLOT, which matches no slot, and the figure gets its worn
        // pieces back. Slots 7 and 8 also need their mode bit.
        if (slot == own || (slot == 7 && !(mode & MODE_SLOT_7)) || (slot == 8 && !(mode & MODE_SLOT_8))) continue;
        u32 visible = 0;
        const u32 item = ItCliGetEquippedItem(inventory, slot, &visible);
        // An item marked not visible is sent as 0, the same as an empty slot.
        const u32 set[3] = {visible ? item : 0, slot, 0};
        FrSendMsg(p->frame, 76, (void*)set, nullptr);
    }
}

void ShowItem(Preview* p) {
    const u32 slot = ItemSlot(p->item);
    // Only what is worn can be shown on the figure; an item of no equipment slot shows the
    // figure as it is.
    if (!p->item || slot >= NO_SLOT) return;
    // One entry per equipment slot. The test above keeps the index below NO_SLOT, which is also
    // the length of the table.
    static const u32 kZoom[NO_SLOT] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    const u32 set[3] = {p->item, slot, p->mix};
    FrSendMsg(p->frame, 76, (void*)set, nullptr);
    const u32 view[3] = {1, 1, kZoom[slot]}, preset[2] = {kZoom[slot], 0};
    FrSendMsg(p->frame, 77, (void*)view, nullptr);
    FrSendMsg(p->frame, 82, (void*)preset, nullptr);
}

// Colours the preview with the average of the mix's dye colours, or with plain grey when there is
// no mix.
void Tint(Preview* p) {
    u8 tint[4] = {128, 128, 128, 255};
    if (p->mix) {
        u8 triples[12];
        u32 n = 0;
        for (u32 m = p->mix; m && n < 4; m >>= 4, n++) {
            u8 bgr[3] = {0, 0, 0};
            // A code without a record stays black and still takes part in the average. The
            // record's bytes are stored in reverse, bgr[2] first, for the averaging.
            if (const ConstDyeRec* rec = ConstItemGetDyeColor(m & 15, 0)) ConstColorRecordToRgb(rec, bgr);
            triples[3 * n] = bgr[2], triples[3 * n + 1] = bgr[1], triples[3 * n + 2] = bgr[0];
        }
        if (p->mix > 0xFFFF) EdAssertFail("four codes", kSrc, ED_LINE(330));
        ColorAverage(n, triples, tint);
    }
    // Packed with the first byte lowest and the top byte forced to 255, whatever the average left
    // there: the grey default becomes 0xFF808080.
    const u32 words[2] = {(u32)tint[0] | (u32)tint[1] << 8 | (u32)tint[2] << 16 | 0xFF000000u, 0};
    FrSendMsg(p->frame, 72, (void*)words, nullptr);
}

// Dress runs first so that the previous item's slot gets its worn piece back; ShowItem then puts
// the new item on. With item 0, ShowItem does nothing and the worn pieces remain.
void PreviewSet(Preview* p, u32 item, bool notify) {
    p->item = item;
    Dress(p);
    ShowItem(p);
    if (notify) FrNotifyParent(p->frame, CODE_PREVIEW, (void*)(uintptr_t)item, nullptr);
}

// ---- the window ----

struct Dye {
    HFrame frame;
    u32 mix;
    u32 slots[SLOTS];
    u32 item;
    u32 warning;
    // Non-zero when FrApplyLayout placed the children; Arrange is then not used.
    u32 laidOut;
};

Dye* DyeOf(const FrMsgRecord* r) { return (Dye*)*r->param; }

// Recomputes the warning from the slots and the item, shows its text and enables Apply only when
// there is none. Call it after any change to slots or item, since OnNotify relies on the stored
// warning when a question is accepted.
void Warn(Dye* w) {
    u32 colours[SLOTS];
    for (u32 i = 0; i < SLOTS; i++) colours[i] = DyeColours(w->slots[i]);
    w->warning = GmDyeWarning(colours, w->item);
    if (HFrame line = FrGetChild(w->frame, C_WARNING))
        CtlTextSetText(line, TextFromId(w->warning ? w->warning : TEXT_NONE));
    if (HFrame apply = FrGetChild(w->frame, C_APPLY)) FrEnable(apply, w->warning ? 0 : 1);
}

void Mix(Dye* w) {
    u32 colours[SLOTS];
    for (u32 i = 0; i < SLOTS; i++) colours[i] = DyeColours(w->slots[i]);
    w->mix = DyeMix(SLOTS, colours);
    if (HFrame preview = FrGetChild(w->frame, C_PREVIEW))
        FrSendMsg(preview, REQ_MIX, (void*)(uintptr_t)w->mix, nullptr);
}

// A stack never fills more slots than it has dyes: the slots that already hold the item are
// emptied from the one its quantity reaches.
void Put(Dye* w, u32 slot, u32 item) {
    if (slot >= SLOTS) EdAssertFail("slot <= 3", kSrc, ED_LINE(250));
    // Also makes sure that the loop below never meets the target slot, as it does not hold this
    // item yet.
    if (w->slots[slot] == item) return;
    if (item) {
        const u32 quantity = ItCliItemExists(item) ? ItCliItemGetQuantity(item) : 0;
        // Starts at 1 for the slot about to be filled. With a stack of 2 already in slots 0 and 1,
        // putting it in slot 2 keeps slot 0 (n is 1), then empties slot 1 (n is 2). A quantity of
        // 0 empties every other slot holding the item.
        u32 n = 1;
        for (u32 i = 0; i < SLOTS; i++) {
            if (w->slots[i] != item) continue;
            if (n >= quantity) {
                w->slots[i] = 0;
                if (HFrame s = FrGetChild(w->frame, C_SLOT + i)) FrSendMsg(s, REQ_EMPTY, nullptr, nullptr);
            }
            n++;
        }
    }
    w->slots[slot] = item;
    Mix(w);
    Warn(w);
}

// Asks the client to dye the item with the filled slots and closes the window. Both ways here
// depend on a warning of 0, which implies an item, so the assertion guards that rule.
void Apply(Dye* w) {
    if (!w->item) EdAssertFail("item", kSrc, ED_LINE(280));
    u32 dyes[SLOTS] = {0, 0, 0, 0}, count = 0;
    // Packs the filled slots together. An item id stays in the list once for each slot that holds
    // it, so a stack can supply several dyes.
    for (u32 i = 0; i < SLOTS; i++)
        if (w->slots[i]) dyes[count++] = w->slots[i];
    if (!count || !ItCliItemExists(w->item)) return;
    // Items can vanish between the last warning and the press, so each is looked up again; if one
    // is gone, nothing is sent and the window stays open.
    for (u32 i = 0; i < count; i++)
        if (!ItCliItemExists(dyes[i])) return;
    ItCliUseItemOn(w->item, count, dyes);
    GmShellPlaySound(SOUND_APPLY);
    // Has to come last: the destroy message makes GmDyeProc free w.
    FrDestroy(w->frame);
}

// A dye that must be confirmed before it is used up asks first, and the acceptance applies.
void AskOrApply(Dye* w) {
    for (u32 i = 0; i < SLOTS; i++) {
        if (!LookIsDeferred(w->slots[i])) continue;
        const FrProc confirm = GmShell().confirmUse;
        if (!confirm) break;  // no confirmation to ask with: as for any dye
        // An earlier question is removed first so that C_CONFIRM names a single child.
        if (HFrame old = FrGetChild(w->frame, C_CONFIRM)) FrDestroy(old);
        const u32 param[3] = {w->slots[i], 0, CONFIRM_DYE};
        FrCreate(w->frame, 0, C_CONFIRM, confirm, (uintptr_t)param, nullptr);
        // One question covers the whole mix: the loop ends at the first deferred dye, and
        // accepting it applies every slot.
        return;
    }
    Apply(w);
}

// The window's own placement where the forms give none: the slots in a row at the top, the
// preview below them, the warning line and the buttons at the bottom.
void Arrange(Dye* w, float width, float height) {
    const float pad = 8, slot = 64, button = 26;
    for (u32 i = 0; i < SLOTS; i++)
        if (HFrame s = FrGetChild(w->frame, C_SLOT + i))
            FrSetRectAnchored(s, FrPoint{pad + (float)i * (slot + pad), height - pad - slot}, FrSize{slot, slot});
    const float half = (width - 3 * pad) / 2;
    if (HFrame a = FrGetChild(w->frame, C_APPLY)) FrSetRectAnchored(a, FrPoint{pad, pad}, FrSize{half, button});
    if (HFrame c = FrGetChild(w->frame, C_CANCEL))
        FrSetRectAnchored(c, FrPoint{2 * pad + half, pad}, FrSize{half, button});
    const float warningY = 2 * pad + button;
    if (HFrame t = FrGetChild(w->frame, C_WARNING))
        FrSetRectAnchored(t, FrPoint{pad, warningY}, FrSize{width - 2 * pad, 20});
    const float previewY = warningY + 20 + pad, previewH = height - 2 * pad - slot - previewY;
    // In a low window the space left can be zero or negative; the preview then keeps the place it
    // had.
    if (HFrame p = FrGetChild(w->frame, C_PREVIEW); p && previewH > 0)
        FrSetRectAnchored(p, FrPoint{pad, previewY}, FrSize{width - 2 * pad, previewH});
}

void Create(const FrMsgRecord* r, const u32* record) {
    Dye* w = new (MemAlloc(sizeof(Dye), MEM_FLAG_ZERO, kSrc, ED_LINE(300))) Dye{};
    w->frame = r->frame;
    *r->param = (uintptr_t)w;
    // The optional record holds two item ids, the dye for the first slot and the item to dye. An
    // id whose item no longer exists becomes 0 and leaves that place empty.
    const u32 dye = record && ItCliItemExists(record[0]) ? record[0] : 0;
    const u32 item = record && ItCliItemExists(record[1]) ? record[1] : 0;
    w->slots[0] = dye;
    w->item = item;
    const FrProc button = GmShellOr(GmShell().button, CtlBtnProc);
    FrCreate(w->frame, 0x20000, C_APPLY, button, (uintptr_t)TextFromId(TEXT_APPLY), u"Apply");
    FrCreate(w->frame, 0x20000, C_CANCEL, button, (uintptr_t)TextFromId(TEXT_CANCEL), u"Cancel");
    static const wchar* const kSlots[SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
    // Only the first slot starts with a dye. Slots and preview do not notify when created, which
    // is why slots[0] and item are set directly above.
    for (u32 i = 0; i < SLOTS; i++) FrCreate(w->frame, 0, C_SLOT + i, GmDyeSlotProc, i ? 0 : dye, kSlots[i]);
    FrCreate(w->frame, 0x1040, C_PREVIEW, GmDyePreviewProc, item, u"Preview");
    if (HFrame line = FrCreate(w->frame, 0, C_WARNING, CtlTextProc, 0, u"MixWarning")) {
        const u32 colour = WARNING_COLOUR;
        FrSendMsg(line, 74, (void*)&colour, nullptr);
    }
    w->laidOut = FrApplyLayout(w->frame, u"GmView-Dye");
    // Run once the children exist: Mix gives the preview its first tint, and Warn sets the line
    // and the state of Apply.
    Mix(w);
    Warn(w);
}

u32 OnNotify(Dye* w, const FrNotifyRecord* n) {
    if (n->childId >= C_SLOT && n->childId < C_SLOT + SLOTS && n->code == CODE_SLOT) {
        // A slot has already changed itself by now, so Put only has to empty others and refresh
        // the mix and the warning.
        Put(w, n->childId - C_SLOT, (u32)(uintptr_t)n->in);
        return 1;
    }
    if (n->childId == C_PREVIEW && n->code == CODE_PREVIEW) {
        // The mix depends on the slots alone, so a new item calls for a new warning but no new
        // mix.
        w->item = (u32)(uintptr_t)n->in;
        Warn(w);
        return 1;
    }
    if (n->childId == C_CONFIRM) {
        // The slots may have changed while the question was open: what they hold now is
        // applied, and only a mix that still can be.
        if (n->code == CODE_ACCEPTED && !w->warning) Apply(w);
        return 1;
    }
    if (n->code != 6) return 0;
    if (n->childId == C_APPLY) {
        AskOrApply(w);
        return 1;
    }
    if (n->childId == C_CANCEL) {
        FrDestroy(w->frame);
        return 1;
    }
    return 0;
}

}  // namespace

// Creation, destruction and arranging also go on to FrDefProc, while a notification stops here
// when OnNotify has used it.
u32 GmDyeProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        if (DyeOf(record)) EdAssertFail("!obj", kSrc, ED_LINE(340));
        // The creation data is a pointer to the param word, and that word in turn points to the
        // two item ids; hence the double indirection.
        Create(record, in ? *(const u32* const*)in : nullptr);
        break;
    case FR_MSG_DESTROY:
        if (Dye* w = DyeOf(record)) {
            MemFree(w);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (Dye* w = DyeOf(record); w && in && !w->laidOut) Arrange(w, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        // The default handler runs first, so the fixed size replaces whatever it wrote.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{400, 600};
        return r;
    }
    case FR_MSG_NOTIFY:
        if (Dye* w = DyeOf(record); w && in && OnNotify(w, (const FrNotifyRecord*)in)) return 1;
        break;
    case LOOK_QUERY_STATE:
        if (Dye* w = DyeOf(record); w && out) {
            // The caller's buffer needs room for seven words: the mix, the four slots, the item
            // and the warning.
            u32* o = (u32*)out;
            o[0] = w->mix;
            for (u32 i = 0; i < SLOTS; i++) o[1 + i] = w->slots[i];
            o[5] = w->item;
            o[6] = w->warning;
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmDyeSlotProc(const FrMsgRecord* record, void* in, void* out) {
    Slot* s = SlotOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (s) EdAssertFail("!obj", kSrc, ED_LINE(400));
        s = new (MemAlloc(sizeof(Slot), MEM_FLAG_ZERO, kSrc, ED_LINE(401))) Slot{};
        s->frame = record->frame;
        s->iconStyle = ICON_STYLE;
        *record->param = (uintptr_t)s;
        const u32 item = in ? (u32) * (const uintptr_t*)in : 0;
        // The image proc is pushed before SlotSet, which at once sends the icon and style messages
        // that this proc does not handle itself.
        FrPushProc(s->frame, GmCtlItemImageProc, 0);
        SlotSet(s, item && ItCliItemExists(item) ? item : 0, false);
        FrSetMouseFlags(s->frame, 25, 0);
        FrRegisterNotice(s->frame, NOTICE_ITEM_GONE);
        return 0;
    }
    case FR_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *record->param = 0;
        }
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0 && s->item) {
            SlotDragOut(s);
            return 1;
        }
        break;
    case 36: FrCursorDetachFrame(); return 1;
    case 39:
        if (s && !in) SlotStyle(s, s->iconStyle & ~ICON_DROP);
        return 1;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d && SlotAccepts(d)) {
            if (d->accepted) *(i32*)d->accepted = ACCEPT;
            // The style is sent only when the highlight is not on yet, so repeated offers during
            // one drag do not resend it.
            if (!(s->iconStyle & ICON_DROP)) SlotStyle(s, s->iconStyle | ICON_DROP);
            return 1;
        }
        break;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d) {
            SlotStyle(s, s->iconStyle & ~ICON_DROP);
            // The highlight goes on every drop, but the item is taken only if acceptable and
            // different. Notifying the window lets Put check the stack's quantity.
            if (SlotAccepts(d) && *(const u32*)d->payload != s->item) SlotSet(s, *(const u32*)d->payload, true);
            return 1;
        }
        break;
    case REQ_EMPTY:
        if (s) SlotSet(s, 0, false);
        return 1;
    case NOTICE_ITEM_GONE:
        // The second word of the notice is the item that went. Each slot registers for itself, so
        // a stack spread over several slots empties them all, and the window updates for each.
        if (const u32* w = (const u32*)in; s && w && s->item && w[1] == s->item) SlotSet(s, 0, true);
        return 0;
    case LOOK_QUERY_STATE:
        if (s && out) ((u32*)out)[0] = s->item, ((u32*)out)[1] = s->iconStyle;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmDyePreviewProc(const FrMsgRecord* record, void* in, void* out) {
    Preview* p = PreviewOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (p) EdAssertFail("!obj", kSrc, ED_LINE(460));
        p = new (MemAlloc(sizeof(Preview), MEM_FLAG_ZERO, kSrc, ED_LINE(461))) Preview{};
        p->frame = record->frame;
        *record->param = (uintptr_t)p;
        const u32 item = in ? (u32) * (const uintptr_t*)in : 0;
        if (FrProc border = GmShell().border) FrPushProc(p->frame, border, 1);
        FrPushProc(p->frame, GmDollProc, 0);
        // The doll gets the player's appearance word before any clothing. It needs the doll proc
        // pushed just above.
        FrSendMsg(p->frame, 71, (void*)(uintptr_t)GmHairStyleCurrentWord(), nullptr);
        PreviewSet(p, item && ItCliItemExists(item) ? item : 0, false);
        FrSetMouseFlags(p->frame, 9, 0);
        FrRegisterNotice(p->frame, NOTICE_ITEM_GONE);
        return 0;
    }
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *record->param = 0;
        }
        return 0;
    case REQ_MIX:
        if (p) {
            // Stored before the two calls, since ShowItem dyes the piece with p->mix and Tint
            // averages it.
            p->mix = (u32)(uintptr_t)in;
            ShowItem(p);
            Tint(p);
        }
        return 1;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in;
            p && d && d->value == DRAG_ITEM && d->payload && GmDyeCanTarget(*(const u32*)d->payload)) {
            if (d->accepted) *(i32*)d->accepted = ACCEPT;
            return 1;
        }
        break;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in;
            p && d && d->value == DRAG_ITEM && d->payload && GmDyeCanTarget(*(const u32*)d->payload)) {
            PreviewSet(p, *(const u32*)d->payload, true);
            return 1;
        }
        break;
    case NOTICE_ITEM_GONE:
        // Puts the worn pieces back on the figure and tells the window, whose warning becomes
        // DYE_WARN_NO_ITEM and disables Apply.
        if (const u32* w = (const u32*)in; p && w && p->item && w[1] == p->item) PreviewSet(p, 0, true);
        return 0;
    case LOOK_QUERY_STATE:
        if (p && out) ((u32*)out)[0] = p->item, ((u32*)out)[1] = p->mix;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
