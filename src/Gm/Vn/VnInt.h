// What the vendor window's files share among themselves.
#pragma once
#include "Base/Rtl/Mem.h"
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gm/Vn/Vn.h"

FrProc VnButtonProc();
FrProc VnEditProc();
FrProc VnSpinProc();
// A word of a notice's payload (0 without one).
inline u32 VnWord(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }
// Children the pages share: a button or a text with a text id, a list in a scrolling view (its
// selectable list of `listStyle` is the content) and the list of such a view.
HFrame VnButton(HFrame parent, u32 style, u32 id, u32 textId, const wchar* name);
HFrame VnText(HFrame parent, FrProc proc, u32 style, u32 id, u32 textId, const wchar* name);
HFrame VnListView(HFrame parent, u32 id, FrProc listProc, u32 listStyle, const wchar* name);
HFrame VnListOf(HFrame parent, u32 id);
// Replaces child `id` of a page with a message box of the text of a service result.
void VnResultBox(HFrame page, u32 id, u32 kind, u32 result);
// A page's answer to a service result or done notice (VN_NOTICE_RESULT / VN_NOTICE_DONE) of its
// kind while its request is pending: the request ends, the result shows its text in a message
// box as child `box`, the done notice plays `sound`. False for any other message.
bool VnPendingAnswer(HFrame page, u32 message, const void* in, u32 kind, u32* pending, u32 box, u32 sound);
// An entry of a selectable list acted on at once (the list's 6 carrying the entry's 8) presses
// `button` when it is enabled; false for other notifications.
bool VnListActedOn(HFrame page, const FrNotifyRecord* n, u32 button);
// A detail entry following a selectable list in a view: the selection cleared (7) empties and
// hides it and disables `button`, a selection (8) shows the entry's item; an entry acted on at
// once (6 carrying its 8) presses `button` when it is enabled. False for other notifications.
bool VnDetailFollowsList(HFrame page, const FrNotifyRecord* n, u32 list, u32 detail, u32 button);
// Adds a service record's items (its word 5 counts them) to a list, each once, as entries of
// `entry` with `style`. A count the record cannot hold is the server's mistake: nothing is
// added and "<page>: a <list> of <count> <things> dropped" is logged.
void VnAddRecordItems(HFrame list, const VnOpenRecord* rec, u32 style, FrProc entry, const char* page,
                      const char* listWord, const char* things);
// The creation parameter of a page: the service record.
inline const VnOpenRecord* VnRecordOf(const void* in) { return in ? *(const VnOpenRecord* const*)in : nullptr; }
// Replaces child `id` of a page with a message box of a text.
void VnMessageBox(HFrame page, u32 id, const CodedString* text);
// Shows a colour on a text control (0xAARRGGBB).
void VnSetColor(HFrame text, u32 argb);
// An image list of the archive's texture file `file` (cells of cellW x cellH in a texture of
// textureW x textureH).
HFrameImageList VnImageListLoad(u32 format, u32 op, u32 usage, u32 cellW, u32 cellH, u32 textureW, u32 textureH,
                                u32 file, u32 cells);
// An image control (child `id`) showing the archive's texture file `file` at size x size.
HFrame VnImage(HFrame parent, u32 style, u32 id, u32 file, float size);
// The item facts the entries and pages ask: whether it is the player's, its data's flags and
// base value (0 for an unknown item), whether it is equipped and whether it waits for a
// confirmation.
bool VnKnown(u32 item);
bool VnInInventory(u32 item);
u32 VnFlags(u32 item);
u32 VnBaseValue(u32 item);
bool VnEquipped(u32 item);
bool VnDeferred(u32 item);
// Quantities travel as one byte.
inline u32 VnByteQuantity(u32 q) { return q > 255 ? 255 : q; }
// The default arrangement of a page whose form has no layout: the buttons along the bottom,
// the rest stacked from the top, the list (or panel) taking the height that remains. When
// `placed` is given, it receives each row's place in the frame ({0, 0, 0, 0} for a row not
// shown), as the arrangement sets it: the children's own places follow only with the layout
// pass.
struct VnPlace {
    u32 id;
    float height;  // 0: what remains
};
void VnArrangeColumn(HFrame frame, float w, float h, const u32* bottomButtons, u32 buttons, const VnPlace* rows,
                     u32 count, FrRect* placed = nullptr);

// A frame's text line height (16 when it has none yet).
float VnLineHeight(HFrame frame);
// The arrangement of a page with a help text and a row of buttons: the help text along one
// edge of {0, 0, w, h}, the buttons (each at least `buttonWidth` wide) along the next; `rest` is
// what remains for the page's other children.
void VnArrangeHelpAndButtons(HFrame page, u32 help, const u32* buttons, u32 count, float buttonWidth, float w, float h,
                             FrRect* rest);

// ---- the entry's shared part: derived entries keep theirs in `extra` ----
struct VnItemData {
    HFrame frame;
    u32 item;
    u32 nameQuantity;
    u32 reported;  // the last affordability told to the page (2: none yet)
    u32 extra[4];
};
VnItemData* VnItemOf(HFrame entry);
// The base refresh (icon, name and description) and the request the base sends its frame to
// refresh it, which a derived entry answers with its own refresh (in: 1 for a new item). The
// base refresh asks its frame for the name line's flags (VN_MSG_NAME_FLAGS, in: pointer to the
// flags), which a derived entry may change; the description keeps the flags as they were.
void VnItemRefreshBase(HFrame entry);
enum : u32 {
    VN_MSG_REFRESH = 0x7FFFFF30,
    VN_MSG_GET_DATA = 0x7FFFFF31,
    VN_MSG_SET_TIP = 0x7FFFFF32,
    VN_MSG_ARRANGE_BASE = 0x7FFFFF33,
    VN_MSG_NAME_FLAGS = 0x7FFFFF34
};
// A derived entry's arrangement where no form lays it out: the base's children left, its gold
// (and a text below it) right, a label before the gold; the bottom child along a detail
// entry's bottom, on a row's line below the name (ids that the entry lacks are skipped). Every
// picture stays inside the entry.
void VnArrangeEntry(HFrame entry, float w, float h, u32 gold, u32 side, u32 bottom, u32 label = 0xFFFFFFFF);
// A derived entry's arrangement (in = its size): its form (`detailForm` for a detail entry),
// else VnArrangeEntry.
void VnArrangeEntryForm(HFrame entry, const void* in, const wchar* form, const wchar* detailForm, u32 gold, u32 side,
                        u32 bottom);
// Children of the entry.
enum : u32 { VN_ITEM_IMAGE = 0, VN_ITEM_SELECTION = 1, VN_ITEM_DESC = 2, VN_ITEM_NAME = 3 };

// ---- the icon check buttons (profession and unlock category) ----
// A check button drawn from a class-wide icon sheet: the value's cell (+1 while pressed) with
// the checked and hover marks over it; its tooltip names the value. Requests: 81 out the value,
// 82 in a value.
struct VnIconButtonClass {
    const char* src;
    u32 iconFile, iconCells, hoverFile;
    u32 initial;  // the value at creation
    u32 (*cell)(u32 value);
    void (*setTip)(HFrame button, u32 value);
    HFrameImageList icons, checked, hover;
};
u32 VnIconButtonProc(VnIconButtonClass* button, const FrMsgRecord* record, void* in, void* out);

// The skill a request names for a skill the list shows: the other member of a linked pair
// when the shown one is the alternate version.
u32 VnSkillRequestId(u32 shown);
// Placement in a page's work rectangle with the layouts' top-down flags (0x01 top, 0x10
// bottom); the framework's y grows upward, so the two trade places here.
void VnLayoutPlace(HFrame frame, u32 flags, FrRect* area, FrPlaceSize* size);
void VnRectInset(u32 flags, FrRect* rect, float amount);

// ---- the item and skill unlock pages' shared frame ----
// The two pages share their children but for the list and what shows beside it: the features
// summary, the unlock and done buttons, the reward-point balance and cost, the help text and a
// row of choice buttons; their ids, the page kind and the result box's id.
struct VnUnlockIds {
    u32 kind, summary, unlock, done, result, balance, cost, help, firstChoice, lastChoice;
};
struct VnUnlockPage {
    HFrame frame;
    u32 pending;
};
// The summary (hidden until the arrangement finds room) and the two buttons (`unlockText` on
// the unlock button); then, after the page's list, the balance, the cost and the help text.
void VnUnlockCreateTop(HFrame page, const VnUnlockIds& ids, u32 unlockText);
void VnUnlockCreateBottom(HFrame page, const VnUnlockIds& ids, u32 helpText);
// Shows a cost of a kind (VN_COST_NONE: none) in the cost text and tells the summary the kind.
void VnUnlockShowCost(HFrame page, const VnUnlockIds& ids, u32 costKind, u32 cost);
// The unlock button is on while nothing is pending, something is `chosen` and the points pay
// for it.
void VnUnlockRefreshButton(const VnUnlockPage* page, const VnUnlockIds& ids, bool chosen);
// Places the help, the balance, the row of choices, the buttons and the cost from the top of
// w x h down; the rest of the page is left in `rest`.
void VnUnlockArrangeTop(HFrame page, const VnUnlockIds& ids, float w, float h, FrRect* rest);
// What a page does for itself: its children made from the service record, the unlock
// button's state, its arrangement, the unlock request, and the notifications of its list and
// choices.
struct VnUnlockCalls {
    void (*create)(VnUnlockPage* page, const VnOpenRecord* record);
    void (*refresh)(VnUnlockPage* page);
    void (*arrange)(VnUnlockPage* page, float w, float h);
    void (*unlock)(VnUnlockPage* page);
    void (*notified)(VnUnlockPage* page, const FrNotifyRecord* n);
};
// The messages the pages answer alike: the page object made and freed, its notifications
// (the unlock and done buttons; the others go to the page), its arrangement, the features
// and the balance changing, and the answers to a pending unlock. False for any other message
// (and for the destruction, which the framework goes on with).
bool VnUnlockPageMessage(const VnUnlockIds& ids, const VnUnlockCalls& calls, const FrMsgRecord* record, void* in);

// ---- the merchant pages' procedure ----
// What a merchant page's procedure does alike, for its page object P (with `frame` and
// `pending`, made zeroed): the object made from the service record (then `create`) and freed
// (after `release`, when given, lets go of what it holds), the children's notifications (to
// `child`), the answers to a pending request (the result box child `result`, `sound` when
// done; a page object without `pending` answers them itself) and the arrangement (the page's
// `form`, else, or without one, `arrange`).
template <class P>
struct VnPageParts {
    const char* src;
    void (*create)(P* page, const VnOpenRecord* record);
    void (*release)(P* page);
    void (*child)(P* page, const FrNotifyRecord* n);
    void (*arrange)(HFrame page, float w, float h);
    const wchar* form;
    u32 kind, result, sound;
};
// False for any other message, and for the destruction, which the framework goes on with.
template <class P>
bool VnPageMessage(const VnPageParts<P>& parts, const FrMsgRecord* r, void* in) {
    P* p = (P*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (P*)MemAlloc(sizeof(P), MEM_FLAG_ZERO, parts.src, 1);
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        parts.create(p, VnRecordOf(in));
        return true;
    case FR_MSG_DESTROY:
        if (p) {
            if (parts.release) parts.release(p);
            MemFree(p);
            *r->param = 0;
        }
        return false;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!p || !n || n->frame == r->frame) return false;
        parts.child(p, n);
        return true;
    }
    case VN_NOTICE_RESULT:
    case VN_NOTICE_DONE:
        // A page that keeps its request otherwise answers these itself.
        if constexpr (requires(P * q) { q->pending; }) {
            if (p) VnPendingAnswer(r->frame, r->message, in, parts.kind, &p->pending, parts.result, parts.sound);
            return true;
        } else {
            return false;
        }
    case FR_MSG_ARRANGE:
        if (in && !(parts.form && FrApplyLayout(r->frame, parts.form)))
            parts.arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return true;
    default: return false;
    }
}

// ---- the pages over the player's inventory panel (sell, customize) ----
// Their children: the exit button 0, the page's button 1 (`button` with `buttonText`), the
// detail entry 2
// and the panel's entries (both of the procedure `entry`), the panel 3 and the help text 4;
// the page's form `form`; the answers to its requests come as VN_NOTICE_RESULT and _DONE.
void VnPanelPageCreate(HFrame page, const wchar* button, u32 buttonText, u32 helpText, FrProc entry,
                       const VnPlayerInventoryParam& panel, const wchar* form);
// The exit button closes the window; the panel's entry of the selected item acted on at once
// presses the page's button when it is enabled. False for the page's other notifications.
bool VnPanelPageNotified(HFrame page, const FrNotifyRecord* n, u32 selected);
// The column without a form: the buttons at the bottom, the help, the panel and the detail.
void VnPanelPageArrange(HFrame page, float w, float h);

// ---- the pages of a list of the merchant's items (buy, craft) ----
// Their children: the page's button 0 (`button` with `buttonText`), the exit button 1, the
// list 2, the carried gold 3, the detail entry 4 (the list's and the detail's entries of
// `entry`), the help text 5 and the gold's label 6 (of `labelStyle`), laid out by `form`.
// Returns the list.
HFrame VnListPageCreate(HFrame page, const wchar* button, u32 buttonText, u32 helpText, FrProc entry, u32 labelStyle,
                        const wchar* form);
// The column of such a page: the exit and page buttons at the bottom; the help, the list, the
// detail entry (`detailHeight` tall) and the gold's row from the top, the label on the row's
// left half and the gold on its right.
void VnListPageArrange(HFrame page, float w, float h, float detailHeight);
