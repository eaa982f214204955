// The common message box and its two siblings.
#include "Ui/UiMsgBox.h"

#include "Engine/Controls/Ctl.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiLogin.h"

namespace {

// The web link of each link number of a message text (1-9).
const u32 kLinks[10] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12};

// Counts by walking the children in creation order. A null frame gives 0, so the caller can pass
// the result of a child lookup unchecked.
u32 ChildCount(HFrame frame) {
    u32 n = 0;
    if (!frame) return 0;
    for (HFrame c = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(frame, FR_REL_NEXT_CREATED, c))
        n++;
    return n;
}

// Tells the parent and closes the box unless the parent already did.
void Answer(HFrame box, u32 code) {
    // The notification must go out before the destroy, while the box still exists to send it.
    FrNotifyParent(box, code, nullptr, nullptr);
    // The parent's handler may have destroyed the box already, so the handle is tested for
    // validity first, and only a valid one is asked whether it is being destroyed.
    if (FrIsValid(box) && !FrIsDestroying(box)) FrDestroy(box);
}

}  // namespace

HFrame UiMsgBoxCreate(HFrame parent, u32 childId, const CodedString* text, u32 plain, u32 checkBox) {
    // With both options on, the style is 0xA0 + 0x1000 + 0x2000 = 0x30A0. UiMsgBoxProc reads the
    // two option bits back from it on creation.
    u32 style = 0xA0 | (plain ? 0x1000 : 0) | (checkBox ? 0x2000 : 0);
    return FrCreate(parent, style, childId, UiMsgBoxProc, (uintptr_t)text, nullptr);
}

u32 UiMsgBoxProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame box = record->frame;
    switch (record->message) {
    case FR_MSG_ACTIVATE:
        // Answers with the number of children in the message control (child 0). When in is null
        // the default procedure handles the message.
        if (in) return ChildCount(FrGetChild(box, 0));
        break;
    case FR_MSG_CREATE: {
        // The in pointer leads to the creation parameter, which is itself the text pointer, hence
        // the double indirection.
        const CodedString* text = in ? *(const CodedString* const*)in : nullptr;
        u32 style = (record->style & 0x1000) ? 0x108000 : 0x188000;
        // The check box bit is added to either base style: a box that is not plain gets 0x188000 +
        // 0x400000 = 0x588000.
        if (record->style & 0x2000) style |= 0x400000;
        HFrame control = FrCreate(box, style, 0, DlgMsgProc, (uintptr_t)text, nullptr);
        FrPushProc(control, UiCtlDlgProc, 0);
        FrSendMsg(control, 77, (void*)TextFromId(23), nullptr);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId != 0) break;
        if (n->code == 6) {
            // Here n->in carries the link number itself, not a pointer. The 1-9 test keeps the
            // index inside kLinks: link 3 opens id 37, and 0 or 10 opens nothing.
            u32 link = (u32)(uintptr_t)n->in;
            if (link >= 1 && link <= 9) UiOpenUrlById(kLinks[link]);
        } else if (n->code == 10) {
            Answer(box, 6);
            // Returns at once because Answer may have destroyed the box, so the default procedure
            // must not run on it.
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiMsgBoxProcYesNo(const FrMsgRecord* record, void* in, void* out) {
    HFrame box = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        HFrame dialog = FrCreate(box, 48, 0, UiDlgAuthProc, 0, nullptr);
        FrPushProc(dialog, UiCtlDlgProc, 0);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == 0 && (n->code == 6 || n->code == 7)) {
            // The codes are swapped for the parent: the dialog's 6 goes out as 7 and its 7 as 6.
            Answer(box, n->code == 6 ? 7 : 6);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiMsgBoxProcOkCancel(const FrMsgRecord* record, void* in, void* out) {
    HFrame box = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const CodedString* text = in ? *(const CodedString* const*)in : nullptr;
        HFrame control = FrCreate(box, 0x49000, 0, DlgMsgProc, (uintptr_t)text, nullptr);
        FrPushProc(control, UiCtlDlgProc, 0);
        FrSendMsg(control, 77, (void*)TextFromId(23), nullptr);
        FrSendMsg(control, 73, (void*)TextFromId(24), nullptr);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == 0 && (n->code == 10 || n->code == 7)) {
            // The control's 10 becomes 7 and its 7 becomes 6, so the parent reads the same two
            // answers as from UiMsgBoxProcYesNo.
            Answer(box, n->code == 10 ? 7 : 6);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
