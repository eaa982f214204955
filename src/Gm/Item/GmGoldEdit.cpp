// The gold edit: one amount of gold between a minimum and a maximum, entered as platinum and
// gold with a spinner each. With a style bit its maximum follows the gold the player may
// deposit, withdraw or carry.
#include <stdio.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Keeps one total amount in an Edit stored in the frame's param and shows it as two text fields,
// 1000 gold to the platinum. Typing, spinner presses, parent requests and gold notices all enter
// through GmGoldEditProc. Accepted changes go through Set, which clamps the amount, updates the
// fields and tells the parent with code 6. The maximum starts at 0, so an edit that follows no
// gold limit needs request 75 before a value can be set.
const char kSrc[] = "GmGoldEdit";

enum : u32 {
    C_GOLD = 0,
    C_PLAT = 1,
    C_ICON_GOLD = 2,
    C_ICON_PLAT = 3,
    C_SPIN_GOLD = 4,
    C_SPIN_PLAT = 5,
    FOLLOW = GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW | GM_GOLD_EDIT_CARRIED,
    TEXT_GOLD_TIP = 765,
    TEXT_PLAT_TIP = 766,
    CELL_PLAT = 0,
    CELL_GOLD = 1,
    // No field can show this number: with a u32 amount the gold part is at most 999 and the
    // platinum part at most 4294967.
    SHOWN_NONE = 0xFFFFFFFF,
};

struct Edit {
    HFrame frame;
    u32 style;
    // The value is the whole amount in gold, so 12345 means 12 platinum and 345 gold.
    u32 value, maximum, minimum;
    u32 writing;
};

Edit* Of(const FrMsgRecord* r) { return (Edit*)*r->param; }

// The minimum is applied last and wins when the maximum is below it: maximum 50 and minimum 100
// give 100 for every input.
u32 Clamp(const Edit* e, u32 v) {
    if (v > e->maximum) v = e->maximum;
    return v < e->minimum ? e->minimum : v;
}

// A field shows its number; the frame's user word keeps it so that an unchanged field stays.
void WriteField(Edit* e, u32 id, u32 number, bool force) {
    HFrame field = FrGetChild(e->frame, id);
    if (!field) return;
    // The user word holds the last number written, not what the player has typed since, so putting
    // the old text back needs force.
    if (!force && FrGetUserData(field) == number) return;
    FrSetUserData(field, number);
    // A u32 has at most ten digits, so twelve characters hold them and the terminator.
    char narrow[12];
    const int n = snprintf(narrow, sizeof narrow, "%u", number);
    if (n <= 0) EdAssertFail("formatted", kSrc, ED_LINE(58));
    wchar text[12] = {0};
    for (int i = 0; i < n && i < 11; i++) text[i] = (wchar)narrow[i];
    // OnTyped returns at once while this is set, so a notification raised by CtlEditSetText is not
    // taken for typing.
    e->writing = 1;
    CtlEditSetText(field, text);
    e->writing = 0;
}

void WriteFields(Edit* e, bool force) {
    WriteField(e, C_GOLD, e->value % 1000, force);
    WriteField(e, C_PLAT, e->value / 1000, force);
}

// The parent is told only if the clamped result differs from the old value: asking for 900 when
// value and maximum are both 500 sends nothing.
void Set(Edit* e, u32 v, bool rewrite, bool notify) {
    const u32 old = e->value;
    e->value = Clamp(e, v);
    WriteFields(e, rewrite);
    if (notify && e->value != old) FrNotifyParent(e->frame, 6, (void*)(uintptr_t)e->value, nullptr);
}

// Deposit wins over withdraw if both bits are set; any other style gets the carried gold, or 0
// without a player inventory.
u32 FollowedMaximum(u32 style) {
    if (style & GM_GOLD_EDIT_DEPOSIT) return GmGoldMaxDeposit();
    if (style & GM_GOLD_EDIT_WITHDRAW) return GmGoldMaxWithdraw();
    return ItCliHasPlayerInventory() ? ItCliGetGoldCharacter() : 0;
}

// The new maximum is stored before Set so that the value is clamped to it. If it drops from 8000
// to 3200 while the value is 5000, the parent gets code 6 with 3200, then code 7 with 3200.
void Follow(Edit* e) {
    const u32 maximum = FollowedMaximum(e->style);
    if (maximum == e->maximum) return;
    e->maximum = maximum;
    Set(e, e->value, false, true);
    if (!FrIsValid(e->frame)) return;
    FrNotifyParent(e->frame, 7, (void*)(uintptr_t)maximum, nullptr);
    if (FrIsValid(e->frame) && maximum < e->minimum) FrNotifyParent(e->frame, 8, nullptr, nullptr);
}

void Listen(Edit* e, u32 on) {
    if (!(e->style & FOLLOW)) return;
    u32 codes[2] = {ITCLI_NOTICE_GOLD, ITCLI_NOTICE_STORAGE_GOLD};
    // Deposit and withdraw limits are computed from both carried and stored gold, so they need
    // both notices; the carried limit needs only the first.
    const u32 count = (e->style & (GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW)) ? 2 : 1;
    for (u32 i = 0; i < count; i++) {
        if (on) FrRegisterNotice(e->frame, codes[i]);
        else FrUnregisterNotice(e->frame, codes[i]);
    }
}

void OnTyped(Edit* e, u32 id) {
    if (e->writing) return;
    wchar text[16] = {0};
    CtlEditGetText(FrGetChild(e->frame, id), 16, text);
    const u64 d = GmItemSplitParse(text);
    // The typed number replaces one part and the other part is kept: with 12345, a 7 in the
    // platinum field gives 7345. The sum is done in 64 bits because a large platinum number times
    // 1000 would wrap in 32.
    const u64 candidate = id == C_PLAT ? e->value % 1000 + d * 1000 : (u64)(e->value / 1000) * 1000 + d;
    // Typing outside the range is refused, not clamped: both fields get their old numbers back and
    // the parent hears nothing.
    if (candidate > 0xFFFFFFFFu || Clamp(e, (u32)candidate) != candidate) return WriteFields(e, true);
    Set(e, (u32)candidate, false, true);
}

// The step is 1 or 1000 on the whole amount, so gold carries into platinum: 999 plus 1 shows as 1
// platinum and 0 gold.
void OnSpin(Edit* e, u32 step, u32 code) {
    u32 next;
    if (code == 7) {
        // A sum that wraps past 32 bits counts as the maximum; a plain overshoot is cut by the
        // clamp in Set.
        next = e->value + step < e->value ? e->maximum : e->value + step;
    } else {
        // A step down that would pass zero does nothing, so the platinum spinner leaves 750 as it
        // is.
        if (e->value < step) return;
        next = e->value - step;
    }
    Set(e, next, false, true);
}

void Build(Edit* e) {
    const GmShellCalls& shell = GmShell();
    const FrProc edit = GmShellOr(shell.edit, CtlEditProc);
    const FrProc spin = GmShellOr(shell.scroll, CtlScrollProc);
    if (HFrame f = FrCreate(e->frame, 0x800000, C_GOLD, edit, 0, u"EditGold")) {
        FrSetUserData(f, SHOWN_NONE);
        FrSendMsg(f, 74, (void*)(uintptr_t)5, nullptr);
    }
    if (HFrame f = FrCreate(e->frame, 0x800000, C_PLAT, edit, 0, u"EditPlat")) {
        FrSetUserData(f, SHOWN_NONE);
        FrSendMsg(f, 74, (void*)(uintptr_t)6, nullptr);
    }
    // The coins are pictures: an image control lets the mouse through, and the hover bit
    // given back shows the coin's tooltip.
    const struct {
        u32 id, cell, tip;
        const wchar* name;
    } icons[] = {{C_ICON_GOLD, CELL_GOLD, TEXT_GOLD_TIP, u"IconGold"},
                 {C_ICON_PLAT, CELL_PLAT, TEXT_PLAT_TIP, u"IconPlat"}};
    HFrameImageList coins = GmGoldCoinList();
    for (const auto& i : icons) {
        const uintptr_t pair[2] = {(uintptr_t)coins, i.cell};
        if (HFrame f = FrCreate(e->frame, 0, i.id, CtlImageListProc, coins ? (uintptr_t)pair : 0, i.name)) {
            FrSetMouseFlags(f, 16, 0);
            GmShellSetTextTip(f, TextFromId(i.tip));
        }
    }
    // Closed only after both icons are created, since the pair given to each carries this handle.
    HandleCloseSafe(coins);
    const u32 range[2] = {0, 1};
    if (HFrame f = FrCreate(e->frame, 0x8000, C_SPIN_GOLD, spin, 0, u"SpinGold"))
        FrSendMsg(f, 79, (void*)range, nullptr);
    if (HFrame f = FrCreate(e->frame, 0x8000, C_SPIN_PLAT, spin, 0, u"SpinPlat"))
        FrSendMsg(f, 79, (void*)range, nullptr);
}

// One row: the platinum field, coin and spinner, a gap, the gold field, coin and spinner.
FrSize EditLayout(Edit* e, float w, float h, bool place) {
    const struct {
        u32 id;
        float w;
    } parts[] = {{C_PLAT, 40}, {C_ICON_PLAT, 16}, {C_SPIN_PLAT, 12},
                 {C_GOLD, 32}, {C_ICON_GOLD, 16}, {C_SPIN_GOLD, 12}};
    const float row = 20, gap = 4;
    float x = 0;
    // The same walk serves measuring and placing, so both agree: the widths and the gap add up to
    // 132. A missing child still takes up its width. A height of 30 puts the row at y 5.
    for (const auto& p : parts) {
        if (p.id == C_GOLD) x += gap;
        if (HFrame f = FrGetChild(e->frame, p.id); f && place)
            FrSetRectAnchored(f, FrPoint{x, h > row ? (h - row) / 2 : 0}, FrSize{p.w, row});
        x += p.w;
    }
    return FrSize{x, row};
}

}  // namespace

u32 GmGoldMaxDeposit() {
    if (!ItCliHasPlayerInventory()) return 0;
    const u32 stored = ItCliGetGoldStorage(), carried = ItCliGetGoldCharacter();
    // Checked before the subtraction, which would wrap for a full storage. With 999500 stored and
    // 2000 carried, the room and the result are 500.
    if (stored >= GM_GOLD_STORAGE_MAX) return 0;
    const u32 room = GM_GOLD_STORAGE_MAX - stored;
    return carried < room ? carried : room;
}

u32 GmGoldMaxWithdraw() {
    if (!ItCliHasPlayerInventory()) return 0;
    const u32 stored = ItCliGetGoldStorage(), carried = ItCliGetGoldCharacter();
    // The same guard for the carried limit: with 99000 carried and 5000 stored, only 1000 can be
    // taken.
    if (carried >= GM_GOLD_CARRIED_MAX) return 0;
    const u32 room = GM_GOLD_CARRIED_MAX - carried;
    return stored < room ? stored : room;
}

u32 GmGoldEditProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(170));
        Edit* e = new (MemAlloc(sizeof(Edit), MEM_FLAG_ZERO, kSrc, ED_LINE(171))) Edit{};
        e->frame = record->frame;
        e->style = record->style;
        *record->param = (uintptr_t)e;
        // The param is already set here, so messages that reach this procedure while the children
        // are being made find the Edit.
        Build(e);
        if (e->style & FOLLOW) {
            Listen(e, 1);
            e->maximum = FollowedMaximum(e->style);
        }
        // Shows the starting 0 without notifying the parent.
        WriteFields(e, true);
        break;
    }
    case FR_MSG_DESTROY:
        if (Edit* e = Of(record)) {
            MemFree(e);
            *record->param = 0;
        }
        break;
    case FR_MSG_ENABLED:
        // When the edit is disabled, a field that has the keyboard focus gives it up.
        if (Edit* e = Of(record); e && !(uintptr_t)in)
            for (u32 id : {(u32)C_GOLD, (u32)C_PLAT})
                if (HFrame f = FrGetChild(e->frame, id); f && FrHasFocus(f)) FrSetFocus(0);
        break;
    case FR_MSG_NOTIFY: {
        Edit* e = Of(record);
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!e || !n) break;
        if (n->childId == C_GOLD || n->childId == C_PLAT) {
            if (n->code == 6) OnTyped(e, n->childId);
            else if (n->code == 9 || n->code == 10) FrSetFocus(0);
            return 1;
        }
        if ((n->childId == C_SPIN_GOLD || n->childId == C_SPIN_PLAT) && (n->code == 6 || n->code == 7)) {
            // Both spinners change the one total, so they differ only in step.
            OnSpin(e, n->childId == C_SPIN_GOLD ? 1 : 1000, n->code);
            return 1;
        }
        break;
    }
    case ITCLI_NOTICE_GOLD:
    case ITCLI_NOTICE_STORAGE_GOLD:
        if (Edit* e = Of(record)) Follow(e);
        break;
    case FR_MSG_ARRANGE:
        if (Edit* e = Of(record); e && in) EditLayout(e, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        // The default handling runs first so that the row's own size, written afterwards, is the
        // one that stands.
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (Edit* e = Of(record); e && m && m->wanted) *m->wanted = EditLayout(e, m->w, m->h, false);
        return r;
    }
    default:
        if (record->message >= 70 && record->message <= 76) {
            Edit* e = Of(record);
            if (!e) break;
            const u32 v = (u32)(uintptr_t)in;
            switch (record->message) {
            case 70: Listen(e, v); break;
            case 71:
                if (out) *(u32*)out = e->value;
                break;
            case 72:
                if (out) *(u32*)out = e->maximum;
                break;
            case 73: Set(e, v, false, true); break;
            case 74: Set(e, e->maximum, false, true); break;
            case 75:
                // Lowering the maximum may pull the value down and send code 6; code 7 comes only
                // from Follow.
                e->maximum = v;
                Set(e, e->value, false, true);
                break;
            case 76:
                e->minimum = v;
                // Raising the minimum above the value lifts the value to it, even past the
                // maximum.
                Set(e, e->value, false, true);
                break;
            }
            return 1;
        }
        break;
    }
    return FrDefProc(record, in, out);
}
