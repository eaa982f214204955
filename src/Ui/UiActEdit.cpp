// The account edit screen: the account's content, or a choice of what to change about the
// account, every change being made on the account web site, which the screen opens. A wizard
// of states over an element table, as the creation screen is.
#include <string.h>

#include <initializer_list>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInterfaceState.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiAccount.h"
#include "Ui/UiArt.h"

namespace {

// The frame procedure creates one EditScreen per frame and keeps its pointer both in the frame's
// parameter slot and in its user data. Start turns the account type into a current state, and
// Refresh makes the child frames, title and layout match that state. Child notifications reach
// OnNotify, where a choice button records a next state through Choose and Next opens the web site
// if that state stands for a change. Refresh has to follow a change of state, because nothing else
// updates the children.
const char kUiActEditSrc[] = "UiActEdit";

// The values are of different kinds: a state count, two link ids for UiOpenUrlById, a child id, a
// state mask and style bits. ALL has one bit for each of the 24 states, so the two must change
// together.
enum : u32 {
    STATES = 24,
    LINK_ACCOUNT_SITE = 17,
    LINK_SERVICE = 34,
    ID_SERVICE = 23,
    ALL = 0xFFFFFF,
    STYLE_AFTER_LOGIN = 0x4000,
    // Cancel and Next are text buttons: the game button with its face (without it only the
    // label is drawn).
    TEXT_BUTTON = 0x20000,
};

// Builds a mask with one bit per state number, which must stay below 32. Bits({15, 17}) gives
// 0x8000 | 0x20000 = 0x28000.
constexpr u32 Bits(std::initializer_list<u32> states) {
    u32 mask = 0;
    for (u32 s : states) mask |= 1u << s;
    return mask;
}
// The states that offer the choice buttons. 16 and 23 are left out because they show the Content
// child instead.
constexpr u32 kTypeStates = Bits({15, 17, 18, 19, 20, 21});

// One child frame of the screen. Refresh creates it in the first state whose bit is set in states,
// and hides it in states whose bit is clear.
struct Element {
    u32 id;
    const wchar* name;
    FrProc proc;
    u32 text, style, states;
    i32 z;
    bool enableByNext, background;
    u32 textStyle;
    i32 pageArt = -1;  // the page art's variant, -1 none
};

// Ids must be unique, since Refresh finds an existing child by its id. The title row needs ALL
// because Refresh sets its text in every state without testing that the child exists.
const Element kElements[] = {
    {3, u"BottomBar", UiArtBottomBarProc, 0, 0, ALL, -1, false, false, 0},
    {UI_EDIT_CANCEL, u"BtnCancel", UiCtlBtnProc, 24, TEXT_BUTTON | 0x2000, kTypeStates | Bits({16, 23}), 1, false, false, 0},
    {UI_EDIT_NEXT, u"BtnNext", UiCtlBtnProc, 28, TEXT_BUTTON | 0x4000, kTypeStates, 1, true, false, 0},
    {UI_EDIT_TITLE, u"TopBarText", CtlTextProc, 0, 0, ALL, 1, false, false, 0},
    {17, u"TypeExplainText", CtlTextProc, 136, 0, kTypeStates, -1, false, true, 8, 8},
    {UI_EDIT_NAME, u"TypeAccountNameBtn", UiCtlBtnProc, 137, 0x40000, Bits({15, 17}), 0, false, false, 0},
    {UI_EDIT_PASSWORD, u"TypePasswordBtn", UiCtlBtnProc, 140, 0x40000, kTypeStates, 0, false, false, 0},
    {UI_EDIT_ADDRESS, u"TypeAddressBtn", UiCtlBtnProc, 138, 0x40000, kTypeStates, 0, false, false, 0},
    {22, u"Border", CtlDefProc, 0, 0, kTypeStates | Bits({16}), 0, false, false, 0},
    {ID_SERVICE, u"TxtService", CtlTextMlProc, 41047, 0, kTypeStates, 1, false, false, 0},
    {UI_EDIT_CONTENT, u"Content", UiActContentProc, 0, 0, Bits({16, 23}), 0, false, true, 0},
};

struct StateLook {
    u32 title;
    const wchar* layout;
};
// States 15 and 17 look the same. The default branch serves 23, which shares the layout of 16 and
// differs only in its title.
StateLook LookOf(i32 state) {
    switch (state) {
    case 15:
    case 17: return {149, u"ActEdit-TypeDefault"};
    case 18: return {151, u"ActEdit-TypeLimited"};
    case 19: return {150, u"ActEdit-TypeTrial"};
    case 20: return {152, u"ActEdit-TypeOther"};
    case 21: return {153, u"ActEdit-TypeThird"};
    case 16: return {47370, u"ActEdit-Base"};
    default: return {154, u"ActEdit-Base"};
    }
}

struct EditScreen {
    HFrame frame;
    CtlInterfaceState states{STATES};
};

// Gives null when the record has no parameter slot or the slot holds 0, as it does after
// FR_MSG_DESTROY, so message handlers test the result.
EditScreen* Of(const FrMsgRecord* r) { return r->param ? (EditScreen*)*r->param : nullptr; }
HFrame Child(const EditScreen* s, u32 id) { return FrGetChild(s->frame, id); }

// Brings the children in line with the current state. It can run any number of times: children are
// created once, then only shown or hidden.
void Refresh(EditScreen* s) {
    const i32 state = s->states.GetCurrent();
    // The check comes before the state is used as a shift count below; a negative state would make
    // that shift undefined.
    if (!s->states.IsValid(state)) EdAssertFail("state", kUiActEditSrc, ED_LINE(100));
    for (const Element& e : kElements) {
        HFrame child = Child(s, e.id);
        if (!(e.states & (1u << state))) {
            if (child) FrShow(child, 0);
            continue;
        }
        if (!child) {
            child = FrCreate(s->frame, e.style, e.id, e.proc, e.text ? (uintptr_t)TextFromId(e.text) : 0, e.name);
            if (e.background) FrPushProc(child, UiArtPanelProc, 0);
            if (e.pageArt >= 0) FrPushProc(child, ActCreatePageArtProc, (u32)e.pageArt);
            if (e.textStyle) FrSetTextStyle(child, e.textStyle);
            FrSetZOrder(child, e.z);
        }
        FrShow(child, 1);
        // Next stays disabled until a next state is recorded; -1 means there is none.
        if (e.enableByNext) FrEnable(child, s->states.GetNextState() != -1);
    }
    // Title and layout come last, since on the first pass the title child exists only after the
    // loop.
    const StateLook look = LookOf(state);
    CtlTextSetText(Child(s, UI_EDIT_TITLE), TextFromId(look.title));
    FrApplyLayout(s->frame, look.layout);
}

// Picks the first state from the account type and the frame's style. Type 9, for example, gives
// state 23 with next 7 after login, and state 18 otherwise.
void Start(EditScreen* s, u32 style) {
    const i32 type = GcGetAccountType();
    if (style & STYLE_AFTER_LOGIN) {
        s->states.SetCurrent(23);
        // The content state has no Next: its next only records the account's kind.
        const i32 next = type == 4 || type == 13 ? 6 : type == 9 ? 7 : type == 10 || type == 12 ? 4 : 1;
        s->states.SetNextState(next);
    } else {
        // Types 10 and 12 go to 16, which shows the content rather than the choices.
        const i32 state = type == 4 || type == 13 ? 19 : type == 8 ? 21 : type == 9 ? 18 : type == 10 || type == 12 ? 16 : 15;
        s->states.SetCurrent(state);
    }
    Refresh(s);
}

// Maps the pressed button and the current state to a next state; any button other than name and
// password is taken as the address. In state 15 name gives 11, password 3 and address 2. Each
// result lies in 2 to 11, the range OnNotify accepts for Next.
void Choose(EditScreen* s, u32 button) {
    const i32 state = s->states.GetCurrent();
    i32 next = -1;
    if (button == UI_EDIT_NAME) next = state == 17 ? 5 : 11;
    else if (button == UI_EDIT_PASSWORD) next = state == 18 ? 7 : state == 19 ? 6 : state == 20 ? 9 : 3;
    else next = state == 18 ? 7 : state == 19 ? 6 : state == 20 ? 8 : state == 21 ? 10 : 2;
    s->states.SetNextState(next);
    Refresh(s);
}

void OnNotify(EditScreen* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_EDIT_NAME:
    case UI_EDIT_PASSWORD:
    case UI_EDIT_ADDRESS:
        if (n->code == 6) Choose(s, n->childId);
        break;
    case UI_EDIT_NEXT: {
        // Every change is made on the account web site; the screen stays where it is.
        const i32 next = s->states.GetNextState();
        // The lower bound keeps out 1, which Start records for account types without a case of
        // their own.
        if (n->code == 6 && next >= 2 && next <= 11) UiOpenUrlById(LINK_ACCOUNT_SITE);
        break;
    }
    case UI_EDIT_CANCEL:
        if (n->code == 6) {
            // The parent hears code 6 for Cancel and code 7 when the content reports, so it can
            // tell the two apart.
            FrFade(s->frame, 1, 1.0f, 0.0f, 0.25f);
            FrNotifyParent(s->frame, 6, nullptr, nullptr);
        }
        break;
    case ID_SERVICE:
        if (n->code == 7 && (uintptr_t)n->in == 1) UiOpenUrlById(LINK_SERVICE);
        break;
    case UI_EDIT_CONTENT:
        if (n->code == 6) FrNotifyParent(s->frame, 7, nullptr, nullptr);
        break;
    default: break;
    }
}

}  // namespace

// Returns -1 for an invalid frame or one without user data. The frame must be this screen's own,
// because the user data is cast without a check of its kind.
i32 UiActEditState(HFrame screen) {
    const EditScreen* s = FrIsValid(screen) ? (const EditScreen*)FrGetUserData(screen) : nullptr;
    return s ? s->states.GetCurrent() : -1;
}

u32 UiActEditProc(const FrMsgRecord* record, void* in, void* out) {
    EditScreen* s = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlDefProc;
        *info->style |= 0x80;
        break;
    }
    case FR_MSG_CREATE:
        // The object is built in memory from MemAlloc, so FR_MSG_DESTROY has to call the
        // destructor and MemFree itself instead of delete.
        s = new (MemAlloc(sizeof(EditScreen), 0, kUiActEditSrc, ED_LINE(200))) EditScreen{};
        s->frame = record->frame;
        *record->param = (uintptr_t)s;
        FrSetUserData(record->frame, (uintptr_t)s);
        FrRegisterNotice(record->frame, FR_NOTICE_LANGUAGE);
        // Start comes after the frame is stored, because Refresh creates the children under
        // s->frame.
        Start(s, record->style);
        break;
    case FR_MSG_DESTROY:
        if (s) {
            // The user data is cleared before the memory goes, so UiActEditState answers -1
            // instead of reading a freed screen.
            FrSetUserData(record->frame, 0);
            s->~EditScreen();
            MemFree(s);
        }
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY:
        if (s) OnNotify(s, (const FrNotifyRecord*)in);
        // Notifications end here and do not reach FrDefProc, unlike the other messages handled
        // above and below.
        return 0;
    case FR_NOTICE_LANGUAGE:
        if (s) Refresh(s);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
