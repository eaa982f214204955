// The key-binding page: the list of game actions, the keys bound to the chosen one, a field
// that captures the next key pressed, and assign, remove, defaults and undo. The bindings
// are the preferences' key block; every change is stored at once.
#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiOptions.h"

namespace {

const char kUiOptKeysSrc[] = "DlgKey";

enum : u32 {
    ID_HEADER = 0,
    ID_ACTIONS_LABEL = 1,
    ID_ACTIONS = 2,
    ID_ACTION_NAME = 3,
    ID_KEYS_LABEL = 4,
    ID_KEYS = 5,
    ID_CAPTURE_LABEL = 6,
    ID_STATUS = 7,
    ID_CAPTURE = 8,
    ID_ASSIGN = 9,
    ID_REMOVE = 10,
    ID_DEFAULTS = 11,
    ID_UNDO = 12,
    CODE_CAPTURED = 12,
    DLG_KEY_CAPTURE_CLEAR = 0x7FFFFF00,  // the page empties the field
};

DlgKeyTable g_keys{{}, -1, 0, {}};

HFrame Child(HFrame page, u32 id) { return FrGetChild(page, id); }
// The selectable list of the action or key list: the content of its scrolling view.
HFrame List(HFrame page, u32 id) {
    HFrame view = Child(page, id);
    return view ? CtlViewGetContent(view) : 0;
}

u32 SelectedAction(HFrame page) {
    u32 sel[2] = {0, 0};
    FrSendMsg(List(page, ID_ACTIONS), 87, nullptr, sel);
    if (!sel[0]) EdAssertFail("selection", kUiOptKeysSrc, ED_LINE(43));
    return sel[0] ? sel[1] : 0;
}

void Store() { PrSetBlock(DLG_KEY_CODES, g_keys.bindings); }

void AddKeyItem(HFrame page, u32 key) {
    HFrame list = List(page, ID_KEYS);
    if (list && !CtlFrameListGetItem(list, key))
        CtlFrameListAddItem(list, 0x4000, key, CtlTextSelectableProc, (uintptr_t)ConstKeyGetName(key));
}

void RebuildKeys(HFrame page, u32 action) {
    FrEnable(Child(page, ID_REMOVE), 0);
    HFrame list = List(page, ID_KEYS);
    FrSendMsg(list, 70, nullptr, nullptr);
    for (u32 k = 0; k < DLG_KEY_CODES; k++)
        if (g_keys.bindings[k] == action) AddKeyItem(page, k);
}

void ShowStatus(HFrame page, i32 key, bool refreshButtons) {
    g_keys.captured = key;
    if (refreshButtons) {
        FrEnable(Child(page, ID_DEFAULTS), memcmp(g_keys.bindings, ConstKeyGetTable(), sizeof g_keys.bindings) != 0);
        FrEnable(Child(page, ID_UNDO), memcmp(g_keys.bindings, g_keys.snapshot, sizeof g_keys.bindings) != 0);
    }
    u32 action = SelectedAction(page);
    FrEnable(Child(page, ID_ASSIGN),
             key != -1 && key != (i32)DLG_KEY_NEVER && key < (i32)DLG_KEY_CODES && g_keys.bindings[key] != action);
    const CodedString* text;
    if (key < 0 || key >= (i32)DLG_KEY_CODES) {
        text = TextFromId(1);
    } else {
        // A binding that names nothing binds the key to nothing the player could choose.
        u32 binding = g_keys.bindings[key];
        bool unbound = binding == (u32)key || !ConstKeyHasName(binding);
        text = TextFormat(164, 10u, unbound ? TextFromId(165) : ConstKeyGetName(binding), 0u);
    }
    CtlTextSetText(Child(page, ID_STATUS), text);
}

void SelectAction(HFrame page, u32 action) {
    CtlTextSetText(Child(page, ID_ACTION_NAME), ConstKeyGetName(action));
    RebuildKeys(page, action);
    ShowStatus(page, g_keys.captured, false);
}

void ClearCapture(HFrame page) {
    HFrame field = Child(page, ID_CAPTURE);
    CtlEditSetText(field, u"");
    FrSendMsg(field, DLG_KEY_CAPTURE_CLEAR, nullptr, nullptr);
}

void Build(HFrame page) {
    FrCreate(page, 0, ID_HEADER, UiCtlHeaderTextProc, (uintptr_t)TextFromId(38703), nullptr);
    FrCreate(page, 0, ID_ACTIONS_LABEL, CtlTextProc, (uintptr_t)TextFromId(167), nullptr);
    g_keys.captured = -1;
    PrGetBlock(DLG_KEY_CODES, g_keys.bindings);
    memcpy(g_keys.snapshot, g_keys.bindings, sizeof g_keys.bindings);
    // Both lists scroll: every action has a row, and a key list may outgrow its place.
    const CtlViewChildDesc content{0, CtlFrameListSelectProc, 0};
    FrCreate(page, 0x20000, ID_ACTIONS, UiCtlViewProc, (uintptr_t)&content, nullptr);
    HFrame actions = List(page, ID_ACTIONS);
    FrCreate(page, 0x40100, ID_ACTION_NAME, CtlTextProc, 0, nullptr);
    FrCreate(page, 0, ID_KEYS_LABEL, CtlTextProc, (uintptr_t)TextFromId(169), nullptr);
    FrCreate(page, 0x20000, ID_KEYS, UiCtlViewProc, (uintptr_t)&content, nullptr);
    FrCreate(page, 0, ID_CAPTURE_LABEL, CtlTextProc, (uintptr_t)TextFromId(168), nullptr);
    FrCreate(page, 0, ID_CAPTURE, DlgKeyCaptureProc, 0, nullptr);
    FrCreate(page, 0x40100, ID_STATUS, CtlTextProc, 0, nullptr);
    FrCreate(page, 0x224102, ID_ASSIGN, UiCtlBtnProc, (uintptr_t)TextFromId(20), nullptr);
    FrCreate(page, 0x220102, ID_REMOVE, UiCtlBtnProc, (uintptr_t)TextFromId(21), nullptr);
    FrCreate(page, 0x220100, ID_DEFAULTS, UiCtlBtnProc, (uintptr_t)TextFromId(41930), nullptr);
    HFrame undo = FrCreate(page, 0x220100, ID_UNDO, UiCtlBtnProc, (uintptr_t)TextFromId(41982), nullptr);
    FrEnable(undo, 0);
    // The actions are listed once the column beside them stands: an item whose name is already
    // decoded reports it at once (notification 9), which selects its action and fills the
    // column, so that an item made earlier would reach a column not yet made.
    for (u32 a = DLG_KEY_ACTION_FIRST; a <= DLG_KEY_ACTION_LAST; a++)
        CtlFrameListAddItem(actions, 0x4000, a, CtlTextSelectableProc, (uintptr_t)ConstKeyGetName(a));
    // Selecting the first action reports it (notification 8), which fills the key list.
    FrSendMsg(actions, 88, (void*)(uintptr_t)DLG_KEY_ACTION_FIRST, nullptr);
    ShowStatus(page, -1, true);
}

// The action list beside a column of the action's name, its keys, the capture field with its
// status and the buttons.
void Arrange(HFrame page, const float* size) {
    float w = size[0], h = size[1];
    float left = w * 0.5f < 162 ? 162 : w * 0.5f;
    float col = w - left - 10 < 130 ? 130 : w - left - 10;
    float x = left + 10, top = h;
    auto place = [&](u32 id, float height) {
        if (HFrame f = Child(page, id)) FrSetRectAnchored(f, FrPoint{x, top - height}, FrSize{col, height});
        top -= height + 4;
    };
    // The header is as tall as its banner, or as its words with their insets if they need more.
    HFrame header = Child(page, ID_HEADER);
    FrSize need{};
    if (header) FrGetLayoutSize(&need, header, FrSize{w, 0});
    const float head = need.h > 32 ? need.h : 32;
    FrSetRectAnchored(header, FrPoint{0, h - head}, FrSize{w, head});
    FrSetRectAnchored(Child(page, ID_ACTIONS_LABEL), FrPoint{0, h - head - 24}, FrSize{left, 20});
    FrSetRectAnchored(Child(page, ID_ACTIONS), FrPoint{0, 0}, FrSize{left, h - head - 28 > 0 ? h - head - 28 : 0});
    top = h - head - 4;
    for (u32 id : {(u32)ID_ACTION_NAME, (u32)ID_KEYS_LABEL}) place(id, 20);
    place(ID_KEYS, 80);
    for (u32 id : {(u32)ID_CAPTURE_LABEL, (u32)ID_CAPTURE, (u32)ID_STATUS}) place(id, 22);
    for (u32 id : {(u32)ID_ASSIGN, (u32)ID_REMOVE, (u32)ID_DEFAULTS, (u32)ID_UNDO}) place(id, 24);
}

void OnNotify(HFrame page, const FrNotifyRecord* n) {
    switch (n->childId) {
    case ID_ACTIONS:
        if (n->code == 8) {
            SelectAction(page, (u32)(uintptr_t)n->in);
        } else if (n->code == 6 && n->in) {
            // An item passed on by the list: code 9, its name arrived. The chosen action's name
            // shows again; another item's is no reason to change the choice, or the page would
            // end on whichever name came last.
            const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
            u32 sel[2] = {0, 0};
            FrSendMsg(List(page, ID_ACTIONS), 87, nullptr, sel);
            if (inner->code == 9 && inner->childId >= DLG_KEY_ACTION_FIRST && inner->childId <= DLG_KEY_ACTION_LAST &&
                sel[0] && sel[1] == inner->childId)
                FrSendMsg(List(page, ID_ACTIONS), 88, (void*)(uintptr_t)inner->childId, nullptr);
        }
        break;
    case ID_KEYS:
        // A key chosen in the list can be removed; a cleared choice cannot.
        if (n->code == 8) FrEnable(Child(page, ID_REMOVE), 1);
        else if (n->code == 7) FrEnable(Child(page, ID_REMOVE), 0);
        break;
    case ID_CAPTURE:
        if (n->code == CODE_CAPTURED) ShowStatus(page, (i32)(intptr_t)n->in, false);
        break;
    case ID_ASSIGN: {
        if (n->code != 6) break;
        i32 key = g_keys.captured;
        if (key < 0 || key >= (i32)DLG_KEY_CODES || key == (i32)DLG_KEY_NEVER) break;
        g_keys.bindings[key] = SelectedAction(page);
        AddKeyItem(page, (u32)key);
        ClearCapture(page);
        ShowStatus(page, -1, true);
        Store();
        break;
    }
    case ID_REMOVE: {
        if (n->code != 6) break;
        u32 sel[2] = {0, 0};
        FrSendMsg(List(page, ID_KEYS), 87, nullptr, sel);
        if (!sel[0] || sel[1] >= DLG_KEY_CODES) {
            EdAssertFail("key", kUiOptKeysSrc, ED_LINE(157));
            break;
        }
        g_keys.bindings[sel[1]] = sel[1];
        FrSendMsg(List(page, ID_KEYS), 72, (void*)(uintptr_t)sel[1], nullptr);
        FrEnable(Child(page, ID_REMOVE), 0);
        ShowStatus(page, g_keys.captured, true);
        Store();
        break;
    }
    case ID_DEFAULTS:
    case ID_UNDO:
        if (n->code != 6) break;
        memcpy(g_keys.bindings, n->childId == ID_DEFAULTS ? ConstKeyGetTable() : g_keys.snapshot,
               sizeof g_keys.bindings);
        RebuildKeys(page, SelectedAction(page));
        ShowStatus(page, g_keys.captured, true);
        Store();
        break;
    default: break;
    }
}

}  // namespace

const DlgKeyTable* DlgKeyGetTable() { return &g_keys; }

u32 DlgKeyProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame page = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        if (g_keys.openCount != 0) EdAssertFail("openCount == 0", kUiOptKeysSrc, ED_LINE(187));
        g_keys.openCount = 1;
        Build(page);
        break;
    case FR_MSG_DESTROY:
        if (g_keys.openCount != 1) EdAssertFail("openCount == 1", kUiOptKeysSrc, ED_LINE(192));
        g_keys.openCount = 0;
        break;
    case FR_MSG_NOTIFY: OnNotify(page, (const FrNotifyRecord*)in); break;
    case FR_MSG_ARRANGE: Arrange(page, (const float*)in); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

namespace {

// The field's parameter word is the key it shows plus one (0: empty), so that its state does
// not wait for the key's name to be decoded.
void Capture(const FrMsgRecord* record, u32 key) {
    *record->param = key + 1;
    FrSetText(record->frame, ConstKeyGetName(key), 0);
    FrNotifyParent(record->frame, CODE_CAPTURED, (void*)(intptr_t)key, nullptr);
}

bool FieldEmpty(const FrMsgRecord* record) { return *record->param == 0; }

}  // namespace

u32 DlgKeyCaptureProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame field = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = UiCtlEditProc; break;
    case FR_MSG_CHAR: return 1;  // typing never shows in the field
    case FR_MSG_FOCUS: {
        bool gained = in != nullptr;
        for (u32 key = 32; key <= 43; key++) {
            if (gained) FrAddHotKey(field, key, 4);
            else FrRemoveHotKey(field, key, 4);
        }
        if (gained) FrAddHotKey(field, 9, 1);
        else FrRemoveHotKey(field, 9, 1);
        break;
    }
    case FR_MSG_KEY_DOWN: {
        u32 key = ((const CtlKeyMsg*)in)->key;
        switch (key) {
        case 9:
        case 20:
        case 22:
            if (!FieldEmpty(record)) break;  // passes on to the default handling
            Capture(record, key);
            return 1;
        case 18:
            if (FieldEmpty(record)) {
                Capture(record, key);
            } else {
                *record->param = 0;
                CtlEditSetText(field, u"");
                FrNotifyParent(field, CODE_CAPTURED, (void*)(intptr_t)-1, nullptr);
            }
            return 1;
        case DLG_KEY_NEVER: return 1;
        default:
            if (key < DLG_KEY_CODES) Capture(record, key);
            return 1;
        }
        break;
    }
    case DLG_KEY_CAPTURE_CLEAR: *record->param = 0; return 1;
    case FR_MSG_TEXT_ARRIVED: {
        const FrTextArrived* t = (const FrTextArrived*)in;
        if (t->slot == 0) {
            CtlEditSetText(field, t->text);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
