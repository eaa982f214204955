// The matrix card dialog: an empty 9 x 9 card (columns A-I, rows 1-9) with the three cells the
// server asks for numbered 1-3, an answer field, and a keypad whose digits change places at
// every layout pass so that the typed positions say nothing about the answer.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiLogin.h"

namespace {

const char kSrc[] = "UiMatrixCard";

enum : u32 {
    ID_TITLE = 0,
    ID_CANCEL = 1,
    ID_SUBMIT = 2,
    ID_ANSWER = 3,
    ID_HINT = 4,
    ID_CARD = 5,
    ID_KEYPAD = 6,
    KEY_CLEAR = 10,
    ANSWER_CHARS = 32,
    ANSWER_MAX = 31,
};

HFrame Cell(HFrame card, u32 row, u32 column) {
    if (row > 9 || column > 9) EdAssertFail("row, column <= 9", kSrc, ED_LINE(40));
    return FrGetChild(card, row * 10 + column);
}

void SetCell(HFrame cell, wchar c) {
    const wchar text[2] = {c, 0};
    if (cell) CtlTextSetText(cell, TextFormat(8, 7u, text, 0u));
}

// ---- the card ----

u32 CardProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame card = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: {
        const u32* challenge = in ? *(const u32* const*)in : nullptr;
        for (u32 id = 0; id < 100; id++) FrCreate(card, 0x24080, id, CtlTextProc, 0, nullptr);
        for (u32 k = 1; k <= 9; k++) {
            SetCell(Cell(card, k, 0), (wchar)(u'0' + k));
            SetCell(Cell(card, 0, k), (wchar)(u'A' + k - 1));
        }
        // A cell asked twice shows the later number.
        for (u32 k = 0; challenge && k < 3; k++)
            if (challenge[k] < UI_MATRIX_CELLS) SetCell(Cell(card, challenge[k] / 9 + 1, challenge[k] % 9 + 1), (wchar)(u'1' + k));
        break;
    }
    case FR_MSG_ARRANGE: {
        FrRect r;
        FrGetClientRect(&r, card);
        const float w = (r.x1 - r.x0) * 0.1f, h = (r.y1 - r.y0) * 0.1f;
        for (u32 id = 0; id < 100; id++)
            if (HFrame cell = FrGetChild(card, id))
                FrSetRectAnchored(cell, FrPoint{w * (float)(id % 10), (r.y1 - r.y0) - h * (float)(id / 10 + 1)},
                                  FrSize{w, h});
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the keypad ----

float HalfLine(HFrame frame) { return 8.0f; }

u32 KeypadProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame pad = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        for (u32 digit = 0; digit < 10; digit++) {
            const wchar text[2] = {(wchar)(u'0' + digit), 0};
            FrCreate(pad, 0x20000, digit, UiCtlBtnProc, (uintptr_t)TextFormat(8, 7u, text, 0u), nullptr);
        }
        FrCreate(pad, 0x20000, KEY_CLEAR, UiCtlBtnProc, (uintptr_t)TextFromId(61655), nullptr);
        break;
    case FR_MSG_ARRANGE: {
        FrRect r;
        FrGetClientRect(&r, pad);
        const float height = r.y1 - r.y0, a = HalfLine(pad), step = a + 32;
        u32 slots[10];
        UiMatrixKeypadSlots(slots);
        for (u32 digit = 0; digit < 10; digit++) {
            const u32 s = slots[digit];
            if (HFrame key = FrGetChild(pad, digit))
                FrSetRectAnchored(key, FrPoint{step * (float)(s % 3), height - step * (float)(s / 3 + 1)},
                                  FrSize{32, 32});
        }
        if (HFrame clear = FrGetChild(pad, KEY_CLEAR))
            FrSetRectAnchored(clear, FrPoint{step, height - 4 * step}, FrSize{32 + a + 32, 32});
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code != 6) break;
        if (n->childId < 10) FrNotifyParent(pad, 6, (void*)(uintptr_t)n->childId, nullptr);
        else if (n->childId == KEY_CLEAR) FrNotifyParent(pad, 7, nullptr, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the dialog ----

void RefreshSubmit(HFrame dialog) {
    wchar first[2] = {0, 0};
    CtlEditGetText(FrGetChild(dialog, ID_ANSWER), 2, first);
    FrEnable(FrGetChild(dialog, ID_SUBMIT), first[0] != 0);
}

void OnNotify(HFrame dialog, const FrNotifyRecord* n) {
    HFrame answer = FrGetChild(dialog, ID_ANSWER);
    switch (n->childId) {
    case ID_CANCEL:
        if (n->code == 6) FrNotifyParent(dialog, 6, nullptr, nullptr);
        break;
    case ID_SUBMIT:
        if (n->code == 6) {
            wchar text[ANSWER_CHARS + 1];
            CtlEditGetText(answer, ANSWER_CHARS + 1, text);
            FrNotifyParent(dialog, 7, text, nullptr);
            if (FrIsValid(dialog)) {
                CtlEditSetText(answer, u"");
                RefreshSubmit(dialog);
            }
        }
        break;
    case ID_ANSWER:
        if (n->code == 6) RefreshSubmit(dialog);
        break;
    case ID_KEYPAD:
        if (n->code == 6 && (uintptr_t)n->in < 10) {
            wchar text[ANSWER_CHARS + 2];
            CtlEditGetText(answer, ANSWER_CHARS + 1, text);
            u32 length = StrLenW(text);
            if (length + 1 <= ANSWER_MAX) {
                text[length] = (wchar)(u'0' + (uintptr_t)n->in);
                text[length + 1] = 0;
                CtlEditSetText(answer, text);
            }
            RefreshSubmit(dialog);
        } else if (n->code == 7) {
            CtlEditSetText(answer, u"");
            RefreshSubmit(dialog);
        }
        break;
    default: break;
    }
}

}  // namespace

void UiMatrixKeypadSlots(u32 slots[10]) {
    for (u32 i = 0; i < 10; i++) slots[i] = i;
    for (u32 i = 0; i < 10; i++) {
        u32 j = RandomRange(0, 10);
        u32 t = slots[i];
        slots[i] = slots[j];
        slots[j] = t;
    }
}

u32 UiMatrixCardDlgProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame dialog = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: {
        const u32* challenge = in ? *(const u32* const*)in : nullptr;
        HFrame title = FrCreate(dialog, 256, ID_TITLE, CtlTextProc, (uintptr_t)TextFromId(58760), nullptr);
        FrSetTextStyle(title, 7);
        FrCreate(dialog, 0x20100, ID_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), nullptr);
        HFrame submit = FrCreate(dialog, 0x20100, ID_SUBMIT, UiCtlBtnProc, (uintptr_t)TextFromId(31), nullptr);
        FrEnable(submit, 0);
        HFrame answer = FrCreate(dialog, 0x1000100, ID_ANSWER, UiCtlEditProc, 0, nullptr);
        FrSendMsg(answer, 74, (void*)(uintptr_t)ANSWER_CHARS, nullptr);
        FrCreate(dialog, 256, ID_HINT, CtlTextProc, (uintptr_t)TextFromId(58761), nullptr);
        FrCreate(dialog, 768, ID_CARD, CardProc, (uintptr_t)challenge, nullptr);
        FrCreate(dialog, 768, ID_KEYPAD, KeypadProc, 0, nullptr);
        break;
    }
    case FR_MSG_NOTIFY: OnNotify(dialog, (const FrNotifyRecord*)in); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
