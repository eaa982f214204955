// Items, gold and flags dragged onto the world: the view's answer to the drag query, the drop
// (at once or after a prompt), and the item client's moves, salvage and upgrade prompts with
// the answers of their small dialogs.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "CiCli/CiCli.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/GmTarget.h"
#include "Gm/Notice/Notice.h"
#include "Gm/Notice/NoticeInt.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

enum : u32 {
    N_SALVAGE = 0x100000FA,
    N_SALVAGE_CLOSE = 0x100000FB,
    N_SALVAGE_B1 = 0x100000FD,
    N_SALVAGE_B2 = 0x100000FE,
    N_SALVAGE_PAIR = 0x100000FF,
    N_UPGRADE_TARGET = 0x10000105,
    N_UPGRADE_OPEN = 0x10000106,
    N_UPGRADE_CLOSE = 0x10000107,
    N_EQUIP = 0x1000019C,
    N_MOVE = 0x1000019D,
    N_UPGRADE_CHECK = 0x100001A0,

    CHILD_COMPASS = 13,
    CHILD_TRADE = 71,
    CHILD_DROP_BOX = 91,
    CHILD_SALVAGE_A = 98,
    CHILD_SALVAGE_B = 99,
    CHILD_GOLD_AMOUNT = 105,
    CHILD_DROP_AMOUNT = 106,
    CHILD_MOVE_AMOUNT = 107,
    ROW_UPGRADE = 22,
    ROW_SALVAGE = 40,
    KIND_NONE = 1498,
    DATA_PROTECTED = 0x100 | 0x1000,
    DATA_SALVAGE_ANY = 0x4110000,
    DATA_RARE = 0x800000,
    DATA_ASK = 0x420000,
    FLAG_OVER_WORLD = 0x100,
    FLAG_PICK_AGENTS = 0x200,
};

// An upgrade under way: the item, the class of its sound and the component applied to it.
struct PendingUpgrade {
    u32 soundClass = 0, item = 0, component = 0;
};

struct State {
    u32 kit = 0, salvageItem = 0;  // the pending salvage pair
    PendingUpgrade upgrade;
    u32 upgradePreview = 0;  // the item as it will be
};
State g_state;
GmAmountPromptCalls g_prompts = {nullptr, nullptr};

void LogDrop(u32 item) {
    (void)item;
    GmLogNotBuilt("the character client's item drops");
}
void LogDropAmount(u32, u32) { GmLogNotBuilt("the character client's item drops"); }
void LogDropGold(u32) { GmLogNotBuilt("the character client's gold drops"); }
void LogUseOnAgent(u32, u32) { GmLogNotBuilt("using an item on an agent"); }
void LogEquip(u32, u32) { GmNoticeLogUninstalled("the item windows' equip request"); }
// Moves a whole stack or a part of it into a bag slot.
void MoveItem(u32 item, u32 quantity, u32 bag, u32 slot) {
    if (!ItCliItemExists(item)) return;
    if (quantity >= ItCliItemGetQuantity(item)) ItCliMoveItem(item, (i32)bag, slot);
    else ItCliMoveItemPart(item, quantity, (i32)bag, slot);
}

GmItemCalls g_calls = {LogDrop, LogDropAmount, LogDropGold, LogUseOnAgent, MoveItem, LogEquip};

// The preview request for an item: the item client asks for it as its bag's owner holds it.
// The inventory's word names the item; one the item client no longer holds (or holds in no
// agent's bags) is not asked for.
void UpgradeCheck(u32 item) {
    const ItCliInvId owner = ItCliItemExists(item) ? ItCliItemGetOwnerAgent(item) : ItCliInvId{0};
    if (!ItCliHasInventory(owner)) {
        LogPrintf(2, "GmView: an upgrade of item %u, which no inventory holds, dropped", item);
        return;
    }
    ItCliViewItemRequest(owner, item);
}

// The upgrade's next step: the class of the component and the component itself.
void UpgradeApply(const PendingUpgrade& u) {
    if (!ItCliItemExists(u.component) || u.soundClass > 0xFF) {
        LogPrintf(2, "GmView: an upgrade preview without its component (item %u) dropped", u.component);
        return;
    }
    ItCliViewItemAnswer(u.soundClass, u.component);
}

u32 DataFlags(u32 item) {
    const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItemData(item) : nullptr;
    return d ? d->flags : 0;
}

bool MayDropHere() { return MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE && !CiCliIsRunning(); }

u32 Payload(const FrDragMsg* d, u32 i) { return d->payload ? ((const u32*)d->payload)[i] : 0; }

// The agent under the drag's point, picked among agents only.
u32 HoverAgent(HFrame view, const FrDragMsg* d) {
    GmViewSetTargetFlags(FLAG_OVER_WORLD | FLAG_PICK_AGENTS, 0);
    const float point[2] = {d->x, d->y};
    const u32 pushed = GmViewPushCamera();
    const u32 agent = AvPickAgent(0x200, point);
    if (pushed) GmViewPopCamera();
    (void)view;
    return agent && AvIsAgentValid(agent) ? agent : 0;
}

// An amount prompt of the view: the old one of that child goes first.
HFrame ItemPrompt(HFrame view, u32 style, u32 child, u32 item, u32 okText, u32 prompt) {
    if (HFrame old = FrGetChild(view, child)) FrDestroy(old);
    if (!g_prompts.item) {
        GmNoticeLogUninstalled("the item amount prompt");
        return 0;
    }
    return g_prompts.item(view, style, child, item, TextFromId(okText), TextFromId(prompt));
}

HFrame Confirm(HFrame view, u32 child, u32 style, u32 textId, u32 item) {
    if (HFrame old = FrGetChild(view, child)) FrDestroy(old);
    const CodedString* name = ItCliItemIsComplete(item) ? ItCliItemGetName(item, 255, 0) : TextFromId(3);
    HFrame box = FrCreate(view, style, child, DlgMsgProc,
                          (uintptr_t)TextFormat(textId, (u32)TEXT_PARAM_CODED1, name, 0u), nullptr);
    if (!box) return 0;
    GmViewPushDialogProc(box, 0);
    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
    FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
    FrSetUserData(box, item);
    return box;
}

void Salvage(HFrame view, const u32* w) {
    const u32 item = w[1];
    if (!ItCliItemExists(item)) return;
    const u32 flags = DataFlags(item), kind = ItCliItemGetKind(item);
    const bool protectedItem = kind == KIND_NONE || (flags & DATA_PROTECTED);
    if (protectedItem && !(flags & DATA_SALVAGE_ANY)) {
        CommCliPostText(7, TextFromId(2516));
        ItCliSalvageCancel();
        return;
    }
    const u32 k = ItCliItemIsComplete(g_state.salvageItem) ? ItCliItemGetUsage(g_state.salvageItem) : 10;
    if (k == 3) {
        if (!(flags & DATA_ASK)) ItCliSalvageConfirm();
        else Confirm(view, CHILD_SALVAGE_A, 0x254030, 31618, item);
        return;
    }
    if (protectedItem || (flags & (DATA_SALVAGE_ANY | DATA_RARE | DATA_ASK))) {
        if (flags & DATA_RARE) {
            Confirm(view, CHILD_SALVAGE_B, 0x254030, 44178, item);
        } else {
            const u32 record[6] = {item, w[2], w[3], w[4], g_state.kit, g_state.salvageItem};
            GmWindowOpen(view, ROW_SALVAGE, 1, (uintptr_t)record);
        }
        return;
    }
    ItCliSalvageConfirm();
}

}  // namespace

void GmNoticeSetItemCalls(const GmItemCalls* calls) {
    const GmItemCalls defaults = {LogDrop, LogDropAmount, LogDropGold, LogUseOnAgent, MoveItem, LogEquip};
    g_calls = calls ? *calls : defaults;
    // A null entry keeps its default.
    if (!g_calls.dropItem) g_calls.dropItem = defaults.dropItem;
    if (!g_calls.dropItemAmount) g_calls.dropItemAmount = defaults.dropItemAmount;
    if (!g_calls.dropGold) g_calls.dropGold = defaults.dropGold;
    if (!g_calls.useItemOnAgent) g_calls.useItemOnAgent = defaults.useItemOnAgent;
    if (!g_calls.moveItem) g_calls.moveItem = defaults.moveItem;
    if (!g_calls.equip) g_calls.equip = defaults.equip;
}

void GmNoticeSetEquipCall(void (*equip)(u32 item, u32 agent)) { g_calls.equip = equip ? equip : LogEquip; }

void GmNoticeSetAmountPrompts(const GmAmountPromptCalls* calls) {
    g_prompts = calls ? *calls : GmAmountPromptCalls{nullptr, nullptr};
}

void GmNoticeItemsReset() { g_state = State{}; }

void GmNoticeItemsRegister(HFrame view) {
    for (u32 code : {N_SALVAGE, N_SALVAGE_CLOSE, N_SALVAGE_B1, N_SALVAGE_B2, N_SALVAGE_PAIR, N_UPGRADE_TARGET,
                     N_UPGRADE_OPEN, N_UPGRADE_CLOSE, N_EQUIP, N_MOVE, N_UPGRADE_CHECK})
        FrRegisterNotice(view, code);
}

u32 GmViewDragQuery(HFrame view, const FrDragMsg* d) {
    switch (d->value) {
    case 0: return 1;
    case 7: return 5;
    case 9: return 9;
    case 10: return 10;
    case 3: return MayDropHere() ? 5 : 0;
    case 5: return MayDropHere() && !(DataFlags(Payload(d, 0)) & 0x100) ? 5 : 0;
    case 6: {
        if (!MayDropHere() || !ItCliItemExists(Payload(d, 0))) return 0;
        u32 place = 0, used = 0;
        ItCliItemGetBagInfo(Payload(d, 0), &place, &used);
        return place != ITCLI_PLACE_NONE && used == 0 ? 5 : 0;
    }
    case 8: return Payload(d, 2) != 8 && MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN ? 5 : 0;
    case 15: {
        const u32 agent = HoverAgent(view, d);
        if (!agent) return 0;
        return AvGetKind(agent) == AV_KIND_GADGET && (AvGadgetGetFlags(agent) & 0x4) ? 15 : 0;
    }
    default: return ~0u;  // the answer stays as it was
    }
}

void GmViewDrop(HFrame view, const FrDragMsg* d) {
    const i32 answer = d->accepted ? *(const i32*)d->accepted : 0;
    switch (d->value) {
    case 0:
        // A flag dragged from the compass carries no object: the compass drops its armed flag
        // at the drop's screen point, the record's first two words.
        if (HFrame compass = FrGetChild(view, CHILD_COMPASS)) FrSendMsg(compass, 70, (void*)d, nullptr);
        return;
    case 3:
        if (answer != 5 || !ItCliHasPlayerInventory()) return;
        if (ItCliGetGoldCharacter() < 2) {
            g_calls.dropGold(1);
        } else {
            if (HFrame old = FrGetChild(view, CHILD_GOLD_AMOUNT)) FrDestroy(old);
            if (g_prompts.gold) g_prompts.gold(view, 0, CHILD_GOLD_AMOUNT, TextFromId(809), TextFromId(808));
            else GmNoticeLogUninstalled("the gold amount prompt");
        }
        return;
    case 5:
    case 6:
        if (answer == 5) GmDropItem(view, Payload(d, 0));
        return;
    case 15:
        if (answer != 15) return;
        if (const u32 agent = HoverAgent(view, d)) g_calls.useItemOnAgent(agent, Payload(d, 0));
        return;
    default: return;
    }
}

void GmDropItem(HFrame view, u32 item) {
    if (!ItCliItemExists(item)) return;
    if (ItCliItemGetQuantity(item) > 1) {
        ItemPrompt(view, 0x30, CHILD_DROP_AMOUNT, item, 806, 807);
        return;
    }
    u32 text = 0;
    u32 trading = 0;
    if (HFrame trade = FrGetChild(view, CHILD_TRADE)) FrSendMsg(trade, 71, nullptr, &trading);
    if (trading) {
        text = 1111;
    } else if ((TimeGetMs() - GmViewGetTradeActivityTime()) / 1000 >= 60) {
        g_calls.dropItem(item);
        return;
    } else {
        text = 1112;
    }
    Confirm(view, CHILD_DROP_BOX, 0x94000, text, item);
}

u32 GmNoticeItems(HFrame view, u32 code, void* in) {
    const u32* w = (const u32*)in;
    switch (code) {
    case N_SALVAGE:
        if (w) Salvage(view, w);
        return 1;
    case N_SALVAGE_PAIR:
        if (w) g_state.kit = w[0], g_state.salvageItem = w[1];
        return 1;
    case N_SALVAGE_CLOSE:
        if (HFrame f = FrGetChild(view, (u32)ROW_SALVAGE + GM_WINDOW_CHILD_BASE))
            if (FrIsShown(f)) GmWindowOpen(view, ROW_SALVAGE, 0, 0);
        return 1;
    case N_SALVAGE_B1:
    case N_SALVAGE_B2: ItCliSalvageConfirmAlt(); return 1;
    case N_UPGRADE_CHECK:
        // {-, class, item, component}: the item client previews the item with the component
        // applied, asking the server for the item as its bag's owner holds it.
        if (w) {
            g_state.upgrade = {w[1], w[2], w[3]};
            g_state.upgradePreview = 0;
            UpgradeCheck(w[2]);
        }
        return 1;
    case N_UPGRADE_TARGET:
        // {-, preview item, ...}: the previewed item arrived; the next step names the class and
        // the component.
        if (w) {
            g_state.upgradePreview = w[1];
            UpgradeApply(g_state.upgrade);
        }
        return 1;
    case N_UPGRADE_OPEN: {
        const PendingUpgrade& u = g_state.upgrade;
        const u32 record[4] = {u.item, u.soundClass, g_state.upgradePreview, u.component};
        GmWindowOpen(view, ROW_UPGRADE, 1, (uintptr_t)record);
        return 1;
    }
    case N_UPGRADE_CLOSE:
        if (HFrame f = FrGetChild(view, (u32)ROW_UPGRADE + GM_WINDOW_CHILD_BASE))
            if (FrIsShown(f)) GmWindowOpen(view, ROW_UPGRADE, 0, 0);
        return 1;
    case N_EQUIP:
        if (!w || !w[0] || !w[1]) {
            LogPrintf(2, "GmView: an item use without its item or value dropped");
            return 1;
        }
        // The agent came from whichever window answered; a hero that has left the party since
        // can no longer be equipped.
        if (w[1] != ChCliGetPlayerAgentId() && !ChCliHeroFindByAgent(w[1])) {
            LogPrintf(2, "GmView: equipping item %u on agent %u, neither the player nor an active hero, dropped", w[0],
                      w[1]);
            return 1;
        }
        g_calls.equip(w[0], w[1]);
        return 1;
    case N_MOVE:
        if (!w) return 1;
        if (w[3]) {
            if (!ItCliItemExists(w[0]) || ItCliItemGetQuantity(w[0]) < 2) {
                // The prompt splits a stack; one item moves whole.
                if (ItCliItemExists(w[0])) g_calls.moveItem(w[0], 1, w[1], w[2]);
                return 1;
            }
            if (HFrame prompt = ItemPrompt(view, 0, CHILD_MOVE_AMOUNT, w[0], 32942, 32945)) {
                const u32 place[2] = {w[1], w[2]};
                FrSendMsg(prompt, 71, (void*)place, nullptr);
            }
        } else if (ItCliItemExists(w[0])) {
            g_calls.moveItem(w[0], ItCliItemGetQuantity(w[0]), w[1], w[2]);
        }
        return 1;
    default: return 0;
    }
}

u32 GmNoticeItemNotify(HFrame view, const FrNotifyRecord* n) {
    (void)view;
    switch (n->childId) {
    case CHILD_DROP_BOX:
        if (n->code == 11) g_calls.dropItem((u32)FrGetUserData(n->frame));
        return n->code == 11 || n->code == 9;
    case CHILD_SALVAGE_A:
    case CHILD_SALVAGE_B:
        if (n->code == 11) {
            if (n->childId == CHILD_SALVAGE_A) ItCliSalvageConfirm();
            else ItCliSalvageConfirmAlt();
        } else if (n->code == 9) {
            ItCliSalvageCancel();
        }
        return n->code == 11 || n->code == 9;
    case CHILD_GOLD_AMOUNT:  // the gold dialog's answer is the amount itself
        if (n->code != 6) return 0;
        if (const u32 amount = (u32)(uintptr_t)n->in) g_calls.dropGold(amount);
        else LogPrintf(2, "GmView: a gold amount of 0 dropped");
        return 1;
    case CHILD_DROP_AMOUNT:
    case CHILD_MOVE_AMOUNT: {  // {item, amount}
        if (n->code != 6) return 0;
        const u32* answer = (const u32*)n->in;
        if (!answer) {
            LogPrintf(2, "GmView: an amount prompt answered without its record");
            return 1;
        }
        if (!ItCliItemExists(answer[0])) return 1;
        if (n->childId == CHILD_DROP_AMOUNT) {
            g_calls.dropItemAmount(answer[0], answer[1]);
        } else {
            u32 place[2] = {0, 255};
            FrSendMsg(n->frame, 70, nullptr, place);
            g_calls.moveItem(answer[0], answer[1], place[0], place[1]);
        }
        return 1;
    }
    default: return 0;
    }
}
