// The account creation screen: a wizard of a start page, the postal address page and the
// e-mail and password page, walked with Next and Prev. Creating the account sends one request;
// when it succeeds the address is stored with a second one and a box confirms the account.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Engine/Controls/CtlInterfaceState.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiAccount.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiReconnect.h"

namespace {

const char kUiActCreateSrc[] = "UiActCreate";

enum : u32 {
    PAGES = 10,
    // A next state outside the page indices 0 to 9. It differs from -1, so the Create button is
    // enabled, and OnNotify refuses to walk to it.
    FINISHED = 10,
    RESULT_CREATED = 13,
    REQUEST_CREATE = 0,
    ALL_PAGES = 0xFFFFFFFF,
    // The page buttons are text buttons: the game button with its face (without it only the
    // label is drawn); 0x2000 and 0x4000 say on which side of the bottom bar each stands.
    TEXT_BUTTON = 0x20000,
    // This build's art of the account pages: the start page's banner and the two page
    // pictures.
    TEX_BANNER = 226037,
    TEX_PAGE_FIRST = 226038,
};

// One child of the screen. Refresh works from these rows alone, so a new control needs only a row
// here and, if it notifies, a case in OnNotify.
struct Element {
    u32 id;
    const wchar* name;
    FrProc proc;
    u32 text;   // buttons and the start page's choice
    u32 style;
    u32 pages;  // bit n: shown on page n
    i32 z;
    bool focus, enableByNext, background;
};

u32 StartPageProc(const FrMsgRecord* record, void* in, void* out);

// Apart from ALL_PAGES the masks use bits 2, 3 and 5, for the start, address and e-mail pages.
// Next is thus on offer on the first two and Create on the last.
const Element kElements[] = {
    {UI_ACT_ADDRESS, u"Address", UiActCrAddressProc, 0, 0, 1u << 3, 0, true, false, true},
    {1, u"BottomBar", UiArtBottomBarProc, 0, 0, ALL_PAGES, -1, false, false, false},
    {UI_ACT_EMAIL, u"Email", UiActCrEmailProc, 0, 0, 1u << 5, 0, true, false, true},
    {UI_ACT_CANCEL, u"BtnCancel", UiCtlBtnProc, 24, TEXT_BUTTON | 0x2000, 1u << 2, 1, false, false, false},
    {UI_ACT_CREATE, u"BtnCreate", UiCtlBtnProc, 447, TEXT_BUTTON | 0x4000, 1u << 5, 1, false, true, false},
    {UI_ACT_START, u"Login", StartPageProc, 0, 0, 1u << 2, 0, false, false, true},
    {UI_ACT_NEXT, u"BtnNext", UiCtlBtnProc, 28, TEXT_BUTTON | 0x4000, (1u << 2) | (1u << 3), 1, false, true, false},
    {UI_ACT_PREV, u"BtnPrev", UiCtlBtnProc, 27, TEXT_BUTTON | 0x2000, (1u << 3) | (1u << 5), 1, false, false, false},
    {UI_ACT_TITLE, u"TopBarText", CtlTextProc, 0, 0, ALL_PAGES, 1, false, false, false},
};

// One per screen frame, allocated at its creation and freed at its destruction. The next state
// kept in pages is what enables Next and Create.
struct Screen {
    HFrame frame;
    CtlInterfaceState pages{PAGES, (i32)UI_ACT_PAGE_START};
};

// Null until FR_MSG_CREATE has stored the pointer and again after FR_MSG_DESTROY, so handlers have
// to test it.
Screen* Of(const FrMsgRecord* r) { return r->param ? (Screen*)*r->param : nullptr; }
HFrame Child(const Screen* s, u32 id) { return FrGetChild(s->frame, id); }

// ---- the start page ----

u32 StartPageProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame page = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        FrCreate(page, 0, 1, CtlDefProc, 0, u"BorderCreate");
        FrCreate(page, 0x40000, UI_ACT_START_CREATE, UiCtlBtnProc, (uintptr_t)TextFromId(162), u"BtnCreate");
        HFrame header = FrCreate(page, 0, 6, CtlTextProc, (uintptr_t)TextFromId(160), u"Header");
        FrSetTextStyle(header, 8);
        HFrame banner = FrCreate(page, 0, 4, CtlImgProc, 0, u"ImgBanner");
        // If the material cannot be loaded the banner frame stays without a picture and the layout
        // is unaffected.
        if (HGrMaterial material = CtlDraw().loadMaterial(UiIdName(TEX_BANNER), 48, 7, 26, 992)) {
            const FrSize size{512, 64};
            const float scale[2] = {1, 1}, offset[2] = {0, 0};
            CtlImgSetImage(banner, material, &size, scale, offset);
            HandleClose(material);
        }
        FrSetZOrder(banner, 1);
        FrApplyLayout(page, u"ActCreate-CreateLogin");
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The button's press goes up as code 8, the only code that OnNotify accepts from the start
        // page.
        if (n->childId == UI_ACT_START_CREATE && n->code == 6) FrNotifyParent(page, 8, (void*)(uintptr_t)1, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the screen ----

u32 TitleOf(i32 page) { return page == UI_ACT_PAGE_START ? 78 : page == UI_ACT_PAGE_ADDRESS ? 75 : 76; }

// Brings the children in line with the current page. An element is made when its page is first
// shown and later only hidden, never destroyed, so typed text survives going back and forth and
// the address can still be read from the e-mail page.
void Refresh(Screen* s) {
    const i32 page = s->pages.GetCurrent();
    if (!s->pages.IsValid(page)) EdAssertFail("page", kUiActCreateSrc, ED_LINE(100));
    for (const Element& e : kElements) {
        HFrame child = Child(s, e.id);
        // Page 3 tests bit 8: the Next button with mask 12 passes, the Create button with mask 32
        // is hidden.
        if (!(e.pages & (1u << page))) {
            if (child) FrShow(child, 0);
            continue;
        }
        // Style, text and the panel behind a page are set only here; later rounds just show the
        // child again.
        if (!child) {
            const uintptr_t param = e.text ? (uintptr_t)TextFromId(e.text) : 0;
            child = FrCreate(s->frame, e.style, e.id, e.proc, param, e.name);
            if (e.background) FrPushProc(child, UiArtPanelProc, 0);
            FrSetZOrder(child, e.z);
        }
        FrShow(child, 1);
        if (e.focus) {
            HFrame focus = FrGetFocus();
            // The focus moves only if it is outside the page. Refresh also runs on reports sent
            // while the player types, and taking the focus each time would pull it out of the edit
            // in use.
            if (!focus || (focus != child && !FrIsAncestor(child, focus))) FrSetFocus(child);
        }
        // A next state of -1 means the current page is not complete, which disables Next or
        // Create.
        if (e.enableByNext) FrEnable(child, s->pages.GetNextState() != -1);
    }
    // The title is shown on all pages, so the loop above has already made it by the time its text
    // is set.
    CtlTextSetText(Child(s, UI_ACT_TITLE), TextFromId(TitleOf(page)));
    FrApplyLayout(s->frame, u"ActCreate-Base");
}

// Reaches hidden elements too, but not the wait dialog or the message boxes, which are no rows of
// kElements and stay usable while the rest is disabled.
void EnableAll(const Screen* s, u32 on) {
    for (const Element& e : kElements)
        if (HFrame child = Child(s, e.id)) FrEnable(child, on);
}

// Shared end of the screen, for Cancel as well as for the confirmed box after success; the session
// is reset either way.
void Close(Screen* s) {
    FrFade(s->frame, 1, 1.0f, 0.0f, 0.25f);
    FrNotifyParent(s->frame, 6, nullptr, nullptr);
    GcResetSession();
}

void Create(Screen* s) {
    // Disabled before the request is sent, so that a second press cannot send another. OnCreated
    // or the closing of the error box enables the controls again.
    EnableAll(s, 0);
    if (!Child(s, UI_ACT_WAIT)) FrCreate(s->frame, FR_STYLE_POPUP, UI_ACT_WAIT, DlgNetCancelProc, 0, nullptr);
    UiActCredentials c{};
    // Message 70 makes the e-mail page copy its entries into c.
    FrSendMsg(Child(s, UI_ACT_EMAIL), 70, nullptr, &c);
    GcCreateAccount(c.email, c.password);
    memset(&c, 0, sizeof c);
}

void OnCreated(Screen* s, const UiPostedRecord* p) {
    if (HFrame wait = Child(s, UI_ACT_WAIT)) FrDestroy(wait);
    // Starts as a value that is neither 0 nor 1, so an answer too short to hold a code ends in the
    // error branch and is not taken for success.
    u32 code = 0xFFFFFFFFu;
    if (p->data && p->bytes >= 4) memcpy(&code, p->data, 4);
    else LogPrintf(1, "Account creation result of %u bytes", p->bytes);
    if (code == 0) {
        // A box left from before is removed first, so that the id belongs to one child only. The
        // controls stay disabled, as the only step left is the box's confirmation, which closes
        // the screen.
        if (HFrame old = Child(s, UI_ACT_DONE)) FrDestroy(old);
        UiMsgBoxCreate(s->frame, UI_ACT_DONE, TextFromId(298), 1, 0);
        if (s->pages.GetCurrent() == UI_ACT_PAGE_EMAIL) {
            UiActAddress a{};
            // The address page is hidden by now but still exists, and answers from its edits.
            FrSendMsg(Child(s, UI_ACT_ADDRESS), 70, nullptr, &a);
            // The order is fixed by position, with the postal code ahead of the city, unlike in
            // the address page's field table. The pointers lead into a, so they are good only
            // inside this block.
            const wchar* texts[7] = {a.firstName, a.lastName, a.address1, a.address2, a.postal, a.city, a.country};
            GcSetContactDetails(texts);
        }
    } else if (code == 1) {
        // Code 1 brings up no box; the player simply gets the controls back.
        EnableAll(s, 1);
    } else {
        UiErrorReply reply{};
        reply.result = code;
        if (HFrame old = Child(s, UI_ACT_ERROR)) FrDestroy(old);
        // The controls stay disabled behind the error box until its code 6 reaches OnNotify.
        UiErrorShow(s->frame, UI_ACT_ERROR, RESULT_CREATED, &reply);
    }
}

void OnNotify(Screen* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_ACT_START:
        if (n->code == 8) {
            // Choosing to create an account does not turn the page; it gives the start page a next
            // state, and the Refresh after it enables Next.
            s->pages.SetNextStateOf(UI_ACT_PAGE_START, UI_ACT_PAGE_ADDRESS);
            Refresh(s);
        }
        break;
    case UI_ACT_NEXT:
        // FINISHED counts as a next state for enabling buttons but is no page, so it has to be
        // excluded before GoNext.
        if (n->code == 6 && s->pages.GetNextState() != -1 && s->pages.GetNextState() != (i32)FINISHED) {
            s->pages.GoNext();
            Refresh(s);
        }
        break;
    case UI_ACT_PREV:
        if (n->code == 6 && s->pages.GetBackState() != -1) {
            s->pages.GoBack();
            Refresh(s);
        }
        break;
    case UI_ACT_ADDRESS:
    case UI_ACT_EMAIL:
        if (n->code == 6 || n->code == 7) {
            // Only the page on show decides where Next leads.
            const i32 page = n->childId == UI_ACT_ADDRESS ? (i32)UI_ACT_PAGE_ADDRESS : (i32)UI_ACT_PAGE_EMAIL;
            if (s->pages.GetCurrent() != page) break;
            // Code 7 closes the way forward. Code 6 leads from the address page to the e-mail
            // page, and from there to FINISHED, which enables Create.
            const i32 next = n->code == 7 ? -1 : n->childId == UI_ACT_ADDRESS ? (i32)UI_ACT_PAGE_EMAIL : (i32)FINISHED;
            s->pages.SetNextState(next);
            Refresh(s);
        }
        break;
    case UI_ACT_CREATE:
        if (n->code == 6) Create(s);
        break;
    case UI_ACT_CANCEL:
        if (n->code == 6) Close(s);
        break;
    case UI_ACT_DONE:
        if (n->code == 6) Close(s);
        break;
    case UI_ACT_ERROR:
        if (n->code == 6) EnableAll(s, 1);
        break;
    case UI_ACT_WAIT:
        // Only cancels the request. The controls are not enabled here; that is left to the
        // handling of the posted result.
        if (n->code == 7) GcCancelRequest(REQUEST_CREATE);
        break;
    default: break;
    }
}

}  // namespace

// Draws a page's picture beneath its content. The variant is the number given to FrPushProc: bit 1
// picks the picture, 4 and 8 its adjustment. The address page's 5 takes the second picture with
// -3.0 and 1.0, the e-mail page's 4 the first picture with the same pair, and the content page's 1
// the second one unchanged.
u32 ActCreatePageArtProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW && in && (((const FrDrawRecord*)in)->layers & 1)) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const u32 variant = record->flags;
        // The picture is a private copy (texture flag 0x40), so that darkening it for one
        // page leaves the other pages' pictures as they are.
        if (HGrTexture texture = GrTextureLoad(UiIdName(TEX_PAGE_FIRST + (variant & 1)), 112)) {
            // Brightness and contrast by the variant's flags 4 and 8.
            static const float kAdjust[2][3][2] = {{{0, 1.0f}, {-3.0f, 1.0f}, {-1.6f, 0.46f}},
                                                   {{0, 1.0f}, {-3.0f, 1.0f}, {-2.5f, 1.0f}}};
            // Flag 4 is tested first and wins if both are set.
            const float* a = kAdjust[variant & 1][(variant & 4) ? 1 : (variant & 8) ? 2 : 0];
            // The pair 0 and 1 changes nothing, so the call is skipped for it.
            if (a[0] != 0 || a[1] != 1) GrTextureAdjustColor(texture, a[0], a[1], 0, 1, 1);
            const u32 op = 7, arg = 410;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 992, 0);
            // Given up before the material is tested, so the texture is released even when no
            // material could be made.
            HandleClose(texture);
            if (material) {
                // 380 units high up to frame[3], and ending 8 short of frame[2]: a frame of 0, 0,
                // 800, 600 gives 0, 220, 792, 600.
                const float rect[4] = {d->frame[0], d->frame[3] - 380, d->frame[2] - 8, d->frame[3]};
                const float extent[2] = {1, 1}, origin[2] = {0, 0};
                CtlDraw().addMaterialQuad(record->frame, rect, material, extent, origin, 0, nullptr);
                HandleClose(material);
            }
        }
    }
    return FrDefProc(record, in, out);
}

// Lets other code ask which page is showing. Gives -1 for an invalid frame and for one whose
// Screen is already gone, since destruction clears the user data.
i32 UiActCreatePage(HFrame screen) {
    const Screen* s = FrIsValid(screen) ? (const Screen*)FrGetUserData(screen) : nullptr;
    return s ? s->pages.GetCurrent() : -1;
}

u32 UiActCreateProc(const FrMsgRecord* record, void* in, void* out) {
    Screen* s = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlDefProc;
        *info->style |= 0x80;
        break;
    }
    case FR_MSG_CREATE:
        // Built by placement new in memory from MemAlloc, so FR_MSG_DESTROY has to call the
        // destructor itself and then MemFree; a plain delete would not match.
        s = new (MemAlloc(sizeof(Screen), 0, kUiActCreateSrc, ED_LINE(230))) Screen{};
        s->frame = record->frame;
        *record->param = (uintptr_t)s;
        // The pointer is kept twice: the record's param serves this procedure, the user data
        // serves UiActCreatePage, which has only the frame.
        FrSetUserData(record->frame, (uintptr_t)s);
        FrRegisterNotice(record->frame, FR_NOTICE_POSTED);
        FrRegisterNotice(record->frame, FR_NOTICE_LANGUAGE);
        // Comes last because it makes children on s->frame, and their notifications need the
        // stored pointer to reach OnNotify.
        Refresh(s);
        break;
    case FR_MSG_DESTROY:
        if (s) {
            // Cleared before the memory is freed, so UiActCreatePage cannot follow a stale
            // pointer.
            FrSetUserData(record->frame, 0);
            s->~Screen();
            MemFree(s);
        }
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY:
        if (s) OnNotify(s, (const FrNotifyRecord*)in);
        return 0;
    case FR_NOTICE_LANGUAGE:
        // Sets the title again and repeats the layout for the new language.
        if (s) Refresh(s);
        break;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        // Posted records of other kinds arrive here too, so the code is checked before the data is
        // read as a creation result.
        if (s && p && p->code == RESULT_CREATED) OnCreated(s, p);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
