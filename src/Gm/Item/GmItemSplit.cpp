// The item split dialog: how many of a stack to move. It answers its parent once with
// {item, amount} and destroys itself; it closes silently when the item leaves its slot.
#include <stdio.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Runs a small dialog that picks an amount between 1 and a stack's quantity. GmItemSplitCreate
// passes the parameters to GmItemSplitProc, which allocates the Dialog, keeps it in the frame's
// param and lets Build make the children. Typing, spinner steps and the maximum button all end in
// SetAmount, which keeps the stored amount, the edit text and the OK button in step. Item notices
// lower the limit through SetMaximum or destroy the dialog.
const char kSrc[] = "GmItemSplit";

enum : u32 {
    // These ids double as row numbers: GmItemLayoutColumn places child 0 at the top and child 5 at
    // the bottom, so renumbering them reorders the dialog.
    C_PROMPT = 0,
    C_EDIT = 1,
    C_SPIN = 2,
    C_OK = 3,
    C_MAX = 4,
    C_CANCEL = 5,
    EDIT_CHARS = 7,
    TEXT_MAX = 962,
    TEXT_CANCEL = 24,
    CODE_ANSWER = 6,
    UNSET = 0xFFFFFFFF,
};

struct Dialog {
    HFrame frame;
    u32 item;
    u32 amount;
    u32 maximum;
    u32 words[2];
    u32 writing;  // the edit box is being written by the dialog itself
};

Dialog* Of(const FrMsgRecord* r) { return (Dialog*)*r->param; }
HFrame Child(const Dialog* d, u32 id) { return FrGetChild(d->frame, id); }

void SetAmount(Dialog* d, u32 amount) {
    d->amount = amount;
    wchar text[8] = {0};
    // Amount 0 leaves the box empty instead of showing "0", and the last step then disables OK.
    if (amount) {
        // The amount never exceeds a stack's 16-bit quantity; the buffer still holds any u32.
        char narrow[11];
        snprintf(narrow, sizeof narrow, "%u", amount);
        // At most 7 characters are copied, so the zeroed eighth element always ends the string.
        for (u32 i = 0; narrow[i] && i < 7; i++) text[i] = (wchar)narrow[i];
    }
    if (HFrame edit = Child(d, C_EDIT)) {
        // Should the control notify about this write, OnTyped returns at once instead of calling
        // SetAmount again from inside itself.
        d->writing = 1;
        CtlEditSetText(edit, text);
        d->writing = 0;
    }
    if (HFrame ok = Child(d, C_OK)) FrEnable(ok, amount ? 1 : 0);
}

void SetMaximum(Dialog* d) {
    if (!ItCliItemExists(d->item)) return;
    const u32 quantity = ItCliItemGetQuantity(d->item);
    if (quantity == d->maximum) return;
    d->maximum = quantity;
    if (HFrame max = Child(d, C_MAX)) CtlBtnSetText(max, TextFormat(TEXT_MAX, 1u, quantity, 0u));
    // If 8 of 10 are chosen and the stack shrinks to 5, the amount becomes 5. A growing stack
    // leaves the amount alone.
    if (d->amount > d->maximum) SetAmount(d, d->maximum);
}

void Answer(Dialog* d) {
    // The answer and the frame are copied out first because the parent's handler may destroy the
    // dialog, which frees d. For the same reason the frame is checked before it is destroyed.
    u32 answer[2] = {d->item, d->amount};
    const HFrame frame = d->frame;
    FrNotifyParent(frame, CODE_ANSWER, answer, nullptr);
    if (FrIsValid(frame)) FrDestroy(frame);
}

void OnTyped(Dialog* d) {
    if (d->writing) return;
    wchar text[16] = {0};
    CtlEditGetText(Child(d, C_EDIT), 16, text);
    const u32 value = GmItemSplitParse(text);
    // With a maximum of 20 and an amount of 5, typing 25 writes 5 back into the box. Clearing the
    // box parses as 0, which is accepted and disables OK.
    SetAmount(d, value > d->maximum ? d->amount : value);
}

void OnSpin(Dialog* d, u32 code) {
    if (code != 6 && code != 7) EdAssertFail("step 6 or 7", kSrc, ED_LINE(86));
    const u32 next = code == 7 ? d->amount + 1 : d->amount - 1;
    // Stepping down from 1 gives 0, which is refused. Stepping down from 0 wraps to 0xFFFFFFFF,
    // which the maximum refuses.
    if (next && next <= d->maximum) SetAmount(d, next);
}

void Build(Dialog* d, const GmItemSplitParam* p) {
    const GmShellCalls& shell = GmShell();
    HFrame prompt = FrCreate(d->frame, 0, C_PROMPT, CtlTextProc, 0, u"TxtPrompt");
    if (prompt && p->prompt) CtlTextSetText(prompt, p->prompt);
    HFrame edit = FrCreate(d->frame, 0x800000, C_EDIT, GmShellOr(shell.edit, CtlEditProc), 0, u"EditValue");
    // The value sent is 8, seven characters and a terminator, the same size as the buffer in
    // SetAmount.
    if (edit) FrSendMsg(edit, 74, (void*)(uintptr_t)(EDIT_CHARS + 1), nullptr);
    HFrame spin = FrCreate(d->frame, 0x8000, C_SPIN, GmShellOr(shell.scroll, CtlScrollProc), 0, u"Spinner");
    if (spin) {
        const u32 range[2] = {0, 1};
        FrSendMsg(spin, 79, (void*)range, nullptr);
    }
    const FrProc button = GmShellOr(shell.button, CtlBtnProc);
    const struct {
        u32 id, style;
        const wchar* name;
    } buttons[] = {{C_OK, 0x224000, u"BtnOk"}, {C_MAX, 0x220000, u"BtnMax"}, {C_CANCEL, 0x222000, u"BtnCancel"}};
    for (const auto& b : buttons)
        if (HFrame f = FrCreate(d->frame, b.style, b.id, button, 0, b.name)) FrSetProcFlags(f, button, 1, 0);
    if (HFrame ok = Child(d, C_OK); ok && p->okText) CtlBtnSetText(ok, p->okText);
    if (HFrame cancel = Child(d, C_CANCEL)) CtlBtnSetText(cancel, TextFromId(TEXT_CANCEL));
    GmItemLayoutColumn(d->frame, 6);
}

u32 OnNotify(Dialog* d, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_EDIT:
        if (n->code == 6) OnTyped(d);
        return 1;
    case C_SPIN:
        if (n->code == 6 || n->code == 7) OnSpin(d, n->code);
        return 1;
    case C_OK:
        if (n->code == 6) Answer(d);
        return 1;
    case C_MAX:
        if (n->code == 6) {
            SetAmount(d, d->maximum);
            if (HFrame edit = Child(d, C_EDIT)) FrSetFocus(edit);
        }
        return 1;
    case C_CANCEL:
        // The Dialog may be gone after this call, as after Answer, so nothing may read d on the
        // way out.
        if (n->code == 6) FrDestroy(d->frame);
        return 1;
    default: return 0;
    }
}

}  // namespace

u32 GmItemSplitParse(const wchar* text) {
    u64 value = 0;
    // Parsing stops at the first character that is not a digit: "12a3" gives 12, and null or empty
    // text gives 0.
    for (const wchar* c = text; c && *c >= u'0' && *c <= u'9'; c++) {
        value = value * 10 + (u32)(*c - u'0');
        // Too large a number saturates, so "4294967296" gives 0xFFFFFFFF. Leaving at once also
        // keeps the u64 from ever overflowing.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return (u32)value;
}

HFrame GmItemSplitCreate(HFrame parent, u32 style, u32 child, u32 item, const wchar* okText, const wchar* prompt) {
    // The record lives on this stack frame and its address is handed over, so the dialog must read
    // it during creation and may not keep the pointer.
    const GmItemSplitParam p = {item, okText, prompt};
    HFrame d = FrCreate(parent, style, child, GmItemSplitProc, (uintptr_t)&p, nullptr);
    if (d) GmViewPushDialogProc(d, 0);
    return d;
}

u32 GmItemSplitProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: GmItemDialogClass((FrClassInfo*)in); break;
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(150));
        const GmItemSplitParam* p = in ? *(const GmItemSplitParam* const*)in : nullptr;
        if (!p || !p->item) EdAssertFail("param && item", kSrc, ED_LINE(152));
        Dialog* d = new (MemAlloc(sizeof(Dialog), MEM_FLAG_ZERO, kSrc, ED_LINE(153))) Dialog{};
        d->frame = record->frame;
        d->item = p->item;
        d->amount = 1;
        // UNSET differs from any real quantity, so the first SetMaximum stores and labels it. If
        // the item does not exist, UNSET remains and the check below catches it.
        d->maximum = UNSET;
        *record->param = (uintptr_t)d;
        Build(d, p);
        FrRegisterNotice(d->frame, ITCLI_NOTICE_ITEM_CHANGED);
        FrRegisterNotice(d->frame, ITCLI_NOTICE_ITEM_TAKEN);
        // Needs the children from Build, since it writes the maximum button's label.
        SetMaximum(d);
        if (d->maximum < 2 || d->maximum == UNSET) EdAssertFail("quantity >= 2", kSrc, ED_LINE(163));
        SetAmount(d, 1);
        if (HFrame edit = Child(d, C_EDIT)) FrSetFocus(edit);
        break;
    }
    case FR_MSG_DESTROY:
        if (Dialog* d = Of(record)) {
            d->~Dialog();
            MemFree(d);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (Dialog* d = Of(record); d && in && OnNotify(d, (const FrNotifyRecord*)in)) return 1;
        break;
    case ITCLI_NOTICE_ITEM_CHANGED:
        if (Dialog* d = Of(record); d && in && ((const u32*)in)[0] == d->item) SetMaximum(d);
        break;
    case ITCLI_NOTICE_ITEM_TAKEN:
        // The item is word 1 of this notice but word 0 of the change notice above.
        if (Dialog* d = Of(record); d && in && ((const u32*)in)[1] == d->item) {
            FrDestroy(d->frame);
            return 1;
        }
        break;
    case 70:
        if (Dialog* d = Of(record); d && out) ((u32*)out)[0] = d->words[0], ((u32*)out)[1] = d->words[1];
        return 1;
    case 71:
        if (Dialog* d = Of(record); d && in) d->words[0] = ((const u32*)in)[0], d->words[1] = ((const u32*)in)[1];
        return 1;
    case GM_ITEM_QUERY_STATE:
        if (Dialog* d = Of(record); d && out) ((u32*)out)[0] = d->amount, ((u32*)out)[1] = d->maximum;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
