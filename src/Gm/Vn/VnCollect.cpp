// The collector's page: the item the collector wants and how many are still missing, the
// player's matching stacks kept sorted from the inventory's notices, the rewards to choose
// from, and the exchange naming exactly which stacks, and how much of each, go (smallest
// stacks first).
#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnCollect";

// NEEDED to BTN_EXIT are child ids. ENOUGH and FLAGGED are bits of Page::flags. CARRIED_MAX and
// GIVEN_MAX are array sizes that bound the loops in Rebuild and Exchange.
enum : u32 {
    KIND = 2,
    NEEDED = 0,
    MISSING = 1,
    TEXT = 2,
    IMAGE = 3,
    LIST = 4,
    DETAIL = 5,
    BTN_EXCHANGE = 6,
    BTN_EXIT = 7,
    RESULT = 8,
    ENOUGH = 0x1,
    FLAGGED = 0x4,
    N_ICON_REBUILT = 0x10000171,
    CARRIED_MAX = 54,
    GIVEN_MAX = 16,
};

struct Page {
    HFrame frame;
    u32 flags;
    u32 pending;
    // The count asked for, taken from the wanted item's own quantity.
    u32 needed;
    // The reference that a carried stack must share with the wanted item, read by the getter that
    // FLAGGED selects.
    u32 key;
    // Zero when the page asks for nothing. Then no stacks are collected and an exchange names only
    // the reward.
    u32 wanted;
    std::vector<u32>* matches;  // item ids, ascending
};

// Tells whether a stack is of the wanted kind. The wanted item itself is left out, as it is the
// collector's sample and not something the player can give.
bool Matches(const Page* p, u32 item) {
    if (!p->wanted || !item || item == p->wanted || !ItCliItemIsComplete(item)) return false;
    u32 key = 0;
    // Must use the same getter as Create did for the page's key, or the two keys could not be
    // compared.
    const bool ok = (p->flags & FLAGGED) ? ItCliItemGetFlaggedReference(item, &key) : ItCliItemGetReference(item, &key);
    return ok && key == p->key;
}

// Items that no longer exist count as 0, so an id still in the list adds nothing.
u32 Quantity(u32 item) { return item && ItCliItemExists(item) ? ItCliItemGetQuantity(item) : 0; }

// Takes each stack off the needed count and stops at 0. With 5 needed and stacks of 3 and 4, it
// goes 5, 2, 0, without an unsigned underflow.
u32 Remaining(const Page* p) {
    u32 r = p->needed;
    for (u32 item : *p->matches) {
        if (!r) break;
        const u32 q = Quantity(item);
        r = q < r ? r - q : 0;
    }
    return r;
}

// Brings the page in line with the stacks and the chosen reward: the ENOUGH bit, the missing text
// and the exchange button. It must run after a change to either of them.
void Update(Page* p) {
    HFrame f = p->frame;
    const u32 r = Remaining(p);
    p->flags = r == 0 ? (p->flags | ENOUGH) : (p->flags & ~ENOUGH);
    if (HFrame missing = FrGetChild(f, MISSING)) {
        // Read before FrShow, so the layout is redone only when the line appears or disappears.
        // Arrange gives a hidden line no space.
        const bool was = FrIsShown(missing);
        if (r > 0)
            CtlTextSetText(missing,
                           TextFormat(969, (u32)TEXT_PARAM_NUM1, r, (u32)TEXT_PARAM_CODED1,
                                      VnKnown(p->wanted) ? ItCliItemGetName(p->wanted, 0, 1) : TextFromId(3), 0u));
        FrShow(missing, r > 0);
        if (was != (r > 0)) FrInvalidateLayout(f);
    }
    // Message 74 asks the detail entry which item it shows. It stays 0 when no reward is chosen.
    u32 reward = 0;
    if (HFrame detail = FrGetChild(f, DETAIL)) FrSendMsg(detail, 74, nullptr, &reward);
    if (HFrame b = FrGetChild(f, BTN_EXCHANGE)) FrEnable(b, reward && (p->flags & ENOUGH));
}

void Rebuild(Page* p) {
    p->matches->clear();
    if (p->wanted && ItCliHasPlayerInventory()) {
        u32 ids[CARRIED_MAX] = {}, count = 0;
        ItCliListCarriedItems(ItCliGetInventoryAgent(), CARRIED_MAX, ids, &count);
        for (u32 i = 0; i < count && i < CARRIED_MAX; i++)
            if (Matches(p, ids[i])) p->matches->push_back(ids[i]);
        // OnPlaced, OnTaken and the change notice search this list by halves, so it must be
        // ascending. Dropping repeats keeps a stack from being counted twice.
        std::sort(p->matches->begin(), p->matches->end());
        p->matches->erase(std::unique(p->matches->begin(), p->matches->end()), p->matches->end());
    }
    Update(p);
}

void Exchange(Page* p) {
    u32 reward = 0;
    if (HFrame detail = FrGetChild(p->frame, DETAIL)) FrSendMsg(detail, 74, nullptr, &reward);
    if (!reward) return;
    u32 given[GIVEN_MAX], amounts[GIVEN_MAX], count = 0;
    if (p->wanted) {
        // Sorts a copy, since the page's own list must stay ordered by item id.
        std::vector<u32> byQuantity = *p->matches;
        // Small stacks go first, and equal ones keep their id order. With 10 needed and stacks of
        // 7, 2 and 4, it gives 2, then 4, then 4 of the 7.
        std::stable_sort(byQuantity.begin(), byQuantity.end(), [](u32 a, u32 b) { return Quantity(a) < Quantity(b); });
        u32 need = p->needed;
        for (u32 item : byQuantity) {
            if (!need) break;
            // Checked only while something is still needed, so exactly 16 stacks may go. One more
            // means nothing is sent at all.
            if (count == GIVEN_MAX) {
                LogPrintf(2, "VnCollect: more than %u stacks to give; nothing sent", (u32)GIVEN_MAX);
                return;
            }
            const u32 take = VnByteQuantity(std::min(Quantity(item), need));
            // A stack that yields nothing uses up no place in the arrays.
            if (!take) continue;
            given[count] = item;
            amounts[count++] = take;
            need -= take;
        }
        // The loop ran out of stacks before the need was met, so the request is dropped rather
        // than sent short.
        if (need) {
            LogPrintf(2, "VnCollect: %u short of the wanted count; nothing sent", need);
            return;
        }
    }
    const u32 rewards[1] = {reward};
    // When nothing is wanted the count is 0, and null pointers replace the unfilled arrays.
    ChCliMerchantRequest(KIND, 0, count, count ? given : nullptr, count ? amounts : nullptr, 0, 1, rewards, nullptr);
    p->pending = 1;
}

void Create(Page* p, const VnOpenRecord* rec) {
    HFrame f = p->frame;
    p->matches = new std::vector<u32>();
    // A record of another kind is treated like none: no wanted item, no text and no rewards.
    const bool ok = rec && rec->kind == KIND;
    p->wanted = ok && rec->wanted && ItCliItemIsComplete(rec->wanted) ? rec->wanted : 0;
    if (p->wanted) {
        p->needed = ItCliItemGetQuantity(p->wanted);
        if (VnFlags(p->wanted) & 0x40) p->flags |= FLAGGED;
        const bool keyed = (p->flags & FLAGGED) ? ItCliItemGetFlaggedReference(p->wanted, &p->key)
                                                : ItCliItemGetReference(p->wanted, &p->key);
        // Without a key no stack could be matched, so the page falls back to one that asks for
        // nothing.
        if (!keyed) {
            LogPrintf(2, "VnCollect: the wanted item %u has no kind key", p->wanted);
            p->wanted = 0, p->needed = 0, p->key = 0;
        }
    }
    if (p->wanted) {
        if (HFrame t = FrCreate(f, 0x28100, NEEDED, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(t, TextFormat(4, (u32)TEXT_PARAM_NUM1, p->needed, 0u));
            FrSetTextStyle(t, 9);
        }
        if (HFrame t = FrCreate(f, 0x18100, MISSING, CtlTextProc, 0, nullptr)) FrSetTextStyle(t, 2);
        const GmItemImageParam image{2, 0, p->wanted, 0};
        FrCreate(f, 0x100, IMAGE, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
    }
    if (HFrame t = FrCreate(f, 0x100, TEXT, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(t, ok && rec->text ? rec->text : u"");
    HFrame list = VnListView(f, LIST, CtlFrameListSelectProc, 0x18100, nullptr);
    // The detail entry starts on item 0, meaning no reward is chosen yet.
    const u32 none[1] = {0};
    FrCreate(f, (u32)VN_ITEM_DETAIL | (u32)VN_ITEM_OWN_LAYOUT | 0x100u, DETAIL, VnItemProc, (uintptr_t)none, nullptr);
    VnButton(f, 0x20100, BTN_EXCHANGE, p->wanted ? 970 : 971, nullptr);
    VnButton(f, 0x20100, BTN_EXIT, 967, nullptr);
    if (ok) VnAddRecordItems(list, rec, VN_ITEM_OWN_LAYOUT, VnItemProc, kSrc, "list", "rewards");
    // Comes after the children are created, because Update looks up the missing text, the detail
    // entry and the button.
    Rebuild(p);
    // Inventory notices matter only when stacks are being counted. The result and done notices are
    // registered in either case.
    if (p->wanted)
        for (u32 code : {(u32)ITCLI_NOTICE_ITEM_PLACED, (u32)ITCLI_NOTICE_ITEM_TAKEN, (u32)ITCLI_NOTICE_ITEM_CHANGED,
                         (u32)N_ICON_REBUILT})
            FrRegisterNotice(f, code);
    FrRegisterNotice(f, VN_NOTICE_RESULT);
    FrRegisterNotice(f, VN_NOTICE_DONE);
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    HFrame detail = FrGetChild(f, DETAIL);
    switch (n->childId) {
    case LIST:
        // Code 7 empties the detail entry and code 8 puts the chosen item in it. Update must
        // follow, as it reads the reward back from there.
        if (n->code == 7 || n->code == 8) {
            if (detail && n->code == 7) FrSendMsg(detail, 72, nullptr, nullptr);
            if (detail && n->code == 8) {
                const u32 item = (u32)(uintptr_t)n->in;
                FrSendMsg(detail, 75, (void*)&item, nullptr);
            }
            Update(p);
        } else if (n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
            // A code 8 from inside the list acts as a press of the exchange button, and only while
            // that button is enabled, so the same conditions hold for both ways.
            if (HFrame b = FrGetChild(f, BTN_EXCHANGE); b && FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
        }
        break;
    case BTN_EXCHANGE:
        if (n->code == 6) Exchange(p);
        break;
    case BTN_EXIT:
        if (n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
        break;
    default: break;
    }
}

// Both item notices are checked with this, so stacks in another inventory are left out of the
// count.
bool Own(const void* in) { return ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent(); }

void OnPlaced(Page* p, const void* in) {
    const u32 item = VnWord(in, 1);
    if (!Own(in) || VnWord(in, 2) >= 5 || !Matches(p, item)) return;
    auto at = std::lower_bound(p->matches->begin(), p->matches->end(), item);
    // lower_bound gives either the item's place or the spot that keeps the list ascending, so it
    // serves both this test and the insert.
    if (at != p->matches->end() && *at == item) return;  // a move inside the bags
    p->matches->insert(at, item);
    // Once there is enough, another stack cannot change what the page shows.
    if (!(p->flags & ENOUGH)) Update(p);
}

// Finds the stack by its id and does not call Matches, since an id in the list was matched when it
// was added. Update always runs here, because losing a stack can end ENOUGH.
void OnTaken(Page* p, const void* in) {
    const u32 item = VnWord(in, 1);
    if (!Own(in) || VnWord(in, 2) >= 5) return;
    auto at = std::lower_bound(p->matches->begin(), p->matches->end(), item);
    if (at == p->matches->end() || *at != item) return;
    p->matches->erase(at);
    Update(p);
}

// y grows upward. Text rows are stacked down from the top edge and the buttons sit at the bottom;
// the detail entry and the list share what is left between them.
void Arrange(HFrame f, float w, float h) {
    const float gap = 6, line = 20, buttonH = 28;
    float top = h - gap;
    // Each call lowers top by the row and a gap, so the order of calls is the order on screen.
    // Hidden or absent children take no space.
    auto row = [&](u32 id, float height, float x = 0) {
        HFrame c = FrGetChild(f, id);
        if (!c || !FrIsShown(c)) return;
        top -= height;
        FrSetRectAnchored(c, FrPoint{gap + x, top}, FrSize{w - 2 * gap - x, height});
        top -= gap;
    };
    if (HFrame image = FrGetChild(f, IMAGE)) {
        FrSetRectAnchored(image, FrPoint{gap, top - 48}, FrSize{39, 48});
        if (HFrame t = FrGetChild(f, NEEDED)) FrSetRectAnchored(t, FrPoint{gap, top - 48}, FrSize{39, 16});
        row(MISSING, line, 48);
        // The text gets 48 - 20 - 6 = 22, so together with the missing line and its gap it is as
        // tall as the image.
        row(TEXT, 48 - line - gap, 48);
        // With the missing line hidden the rows would end above the image's lower edge. This
        // brings top down to h - 60, clear of the image.
        if (top > h - gap - 48 - gap) top = h - gap - 48 - gap;
    } else {
        row(TEXT, 48);
    }
    // Both buttons are set from the right edge: exit spans w - 116 to w - 6 and exchange w - 232
    // to w - 122, which leaves a gap of 6 between them.
    if (HFrame b = FrGetChild(f, BTN_EXIT)) FrSetRectAnchored(b, FrPoint{w - gap - 110, gap}, FrSize{110, buttonH});
    if (HFrame b = FrGetChild(f, BTN_EXCHANGE))
        FrSetRectAnchored(b, FrPoint{w - 2 * gap - 220, gap}, FrSize{110, buttonH});
    const float bottom = gap + buttonH + gap;
    HFrame detail = FrGetChild(f, DETAIL);
    const float room = top - bottom;
    // The detail entry needs 104 units and leaves the list at least 90.
    const bool detailFits = room - 104 - gap >= 90;
    if (detail) FrShow(detail, detailFits);
    // Without the detail entry the list reaches down to the buttons.
    float listBottom = bottom;
    if (detail && detailFits) {
        FrSetRectAnchored(detail, FrPoint{gap, bottom}, FrSize{w - 2 * gap, 104});
        listBottom += 104 + gap;
    }
    if (HFrame list = FrGetChild(f, LIST))
        FrSetRectAnchored(list, FrPoint{gap, listBottom}, FrSize{w - 2 * gap, top > listBottom ? top - listBottom : 0});
}

// Create allocates the vector with new, so it is deleted here.
void Release(Page* p) { delete p->matches; }

// The table through which VnPageMessage reaches this page's functions for the messages that
// VnCollectPageProc does not handle itself.
const VnPageParts<Page> kParts = {kSrc, Create, Release, OnChild, Arrange, nullptr, KIND, RESULT, VN_SOUND_COLLECT};

}  // namespace

u32 VnCollectPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case ITCLI_NOTICE_ITEM_PLACED:
        if (p) OnPlaced(p, in);
        return 1;
    case ITCLI_NOTICE_ITEM_TAKEN:
        if (p) OnTaken(p, in);
        return 1;
    case ITCLI_NOTICE_ITEM_CHANGED:
        // The change notice carries the item id in word 0, unlike the placed and taken notices,
        // which carry it in word 1. Changes to stacks outside the list are ignored.
        if (p && std::binary_search(p->matches->begin(), p->matches->end(), VnWord(in, 0))) Update(p);
        return 1;
    case N_ICON_REBUILT:
        // The item id arrives as the pointer value. Clearing the image's models makes it draw
        // again with the rebuilt icon.
        if (p && (u32)(uintptr_t)in == p->wanted)
            if (HFrame image = FrGetChild(r->frame, IMAGE)) FrClearModels(image);
        return 1;
    default:
        if (VnPageMessage(kParts, r, in)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}
