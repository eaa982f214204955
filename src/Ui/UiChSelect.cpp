// The character select screen: the slot list built from the session's characters, the
// selection, the buttons that follow it, and the play and delete requests with their waits.
#include "Ui/UiChSelect.h"

#include <string.h>

#include "Act/Act.h"
#include "Act/UiChList.h"
#include "Act/UiChModel.h"
#include "Act/UiChSummary.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/GmName.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiChInfo.h"
#include "Ui/UiChPurchase.h"
#include "Ui/UiChSelector.h"
#include "Ui/UiError.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiReconnect.h"

namespace {

const char kUiChSelectSrc[] = "UiChSelect";

// One enum serves several separate number spaces. ID_ values are child ids and must differ from
// one another. POSTED_ values are compared with a posted record's code, so a shared number is no
// clash: 20 is both ID_RENAME_DIALOG and POSTED_ACCOUNT.
enum : u32 {
    ID_TITLE = 0,
    ID_ACCOUNT_RESTRICT = 1,
    ID_CHAR_RESTRICT = 2,
    ID_LOGOUT = 6,
    ID_PLAY = 7,
    ID_PLAY_NO_CHAR = 8,
    ID_PURCHASE = 9,
    ID_CREATE = 10,
    ID_CREATE_NO_CHAR = 11,
    ID_DELETE = 12,
    ID_EDIT_ACCOUNT = 13,
    ID_INFO = 14,
    ID_DELETE_DIALOG = 15,
    ID_RENAME = 16,
    ID_STATUS = 17,
    ID_PAID_RENAME_DIALOG = 19,
    ID_RENAME_DIALOG = 20,
    ID_SELECTOR = 21,
    ID_SLOT_COUNT = 22,
    ID_SORT = 23,
    ID_DELETE_WAIT = 24,
    ID_SELECT_WAIT = 25,
    ID_ERROR = 26,

    // Bits of UiChSelect::flags. MakeTitleOrRestriction keeps the first in step with the account,
    // and UpdateRestriction sets the second exactly when restrictionText is not 0.
    FLAG_NO_CAMPAIGN = 1,
    FLAG_RESTRICTED = 2,

    POSTED_ACCOUNT = 20,
    POSTED_MASKS = 26,
    POSTED_DELETED = 33,
    POSTED_SELECTED = 35,
    POSTED_CREATED = 36,
    POSTED_OFFERS = 193,

    NOTICE_CAMPAIGNS = 0x10000006,
    NOTICE_LEAVE_CHAT = 0x10000050,
    NOTICE_PURCHASE_FLAGS = 0x1000017E,

    // Ids handed to GcCancelRequest when the matching wait box notifies 7. They are not the codes
    // under which the replies are posted (33 and 35).
    REQUEST_DELETE = 12,
    REQUEST_SELECT = 17,

    STATUS_RENAME = 107,
    SOUND_BUTTON = 175328,
    NAME_CHARS = 64,
};

const wchar kLayout[] = u"UiCharSelect";

// The on-line status entries in drop-list order: text and value.
const u32 kStatus[4][2] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

// The replies' records as the session posts them.
struct NamedReply {
    // 0 is success, 1 ends the wait without a message, and any other value is shown as an error.
    i32 result;
    wchar name[GC_NAME_CHARS];
};

// Sent up with code 7, once per slot; both pointers are null for an empty slot. The entry lives on
// AddSlot's stack, so it is good only during the notification.
struct SlotNotice {
    const ActCharacterEntry* entry;
    UiChModel* model;
};

// The text of the account restriction.
u32 AccountRestrictText() {
    // The tests run in order of precedence: an account of type 10 that also has feature 68 gets
    // text 59770, not 82857. Text 123 is left for an account that matches none of them.
    i32 type = GcGetAccountType();
    if (type == 10 || type == 12) return 59770;
    if (GcGetAccountFeature(68)) return 82857;
    if (GcGetAccountFeature(70)) return 91381;
    return 123;
}

// One campaign of either kind is enough: the two masks are tested separately and neither has to be
// set along with the other.
bool HasPlayableCampaign() { return MsCliGetCampaignMask() || MsCliGetPvpCampaignMask(); }

// ---- the dialogs' layout ----

// Places a child in the area (width 0: its own), taking the room it needs.
void PlaceChild(HFrame dialog, u32 id, u32 flags, FrRect* area, float width) {
    // A missing or hidden child is skipped before the area is touched, so it takes no room and the
    // next child moves into its place.
    HFrame c = FrGetChild(dialog, id);
    if (!c || !FrIsVisible(c)) return;
    FrPlaceSize size{};
    size.mode = 1;
    size.w = width;
    FrLayoutPlace(c, flags, area, width > 0 ? &size : nullptr);
}

// The height a child needs at the width (0 for a missing child).
float ChildHeight(HFrame dialog, u32 id, float width) {
    // Visibility is not looked at here, unlike in PlaceChild: a hidden child still counts towards
    // a measured height.
    HFrame c = FrGetChild(dialog, id);
    if (!c) return 0;
    FrSize size{};
    FrGetLayoutSize(&size, c, FrSize{width, 0});
    return size.h;
}

float ChildWidth(HFrame dialog, u32 id, float width) {
    HFrame c = FrGetChild(dialog, id);
    if (!c) return 0;
    FrSize size{};
    FrGetLayoutSize(&size, c, FrSize{width, 0});
    return size.w;
}

enum : u32 {
    PLACE_COLUMN = 276,   // along the top, the area shrinking below it
    PLACE_ENTRY = 304,
    PLACE_BUTTONS = 137,  // along the bottom, from the right
};

// ---- the delete confirmation ----

enum : u32 {
    DEL_TEXT = 0,
    DEL_NAME = 1,
    DEL_BUTTON = 2,
    DEL_CANCEL = 3,
};

// Whether the typed text, normalised as names are, is the character's name.
bool TypedNameMatches(HFrame dialog, const wchar* name) {
    // Only the typed text is normalised. The name is compared as it stands, so the caller must
    // hand in the form in which names are stored.
    wchar typed[64] = {};
    CtlEditGetText(FrGetChild(dialog, DEL_NAME), 64, typed);
    GmNameNormalize(typed);
    return StrCmpW(typed, name, GC_NAME_CHARS) == 0;
}

// The delete dialog: the name must be typed before its delete button works. Its parameter
// word holds a copy of the name from creation to destruction. Notifies 6 {name} when the
// player confirmed, 7 when cancelled, and destroys itself.
u32 UiChDeleteProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame f = record->frame;
    // Valid only between the create and destroy branches. Those two work on the parameter word
    // themselves and do not use this variable.
    const wchar* name = (const wchar*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The creation value points to a pointer to the name.
        const wchar* const* given = in ? *(const wchar* const* const*)in : nullptr;
        // The creation value leads to the caller's own buffer (OpenDialog passes its selection),
        // which can change while the dialog is open. The private copy fixes which character is to
        // be deleted.
        wchar* copy = (wchar*)MemAlloc(GC_NAME_CHARS * sizeof(wchar), 0, kUiChSelectSrc, ED_LINE(120));
        StrCopyW(copy, given && *given ? *given : u"", GC_NAME_CHARS);
        *record->param = (uintptr_t)copy;
        u32 result = FrDefProc(record, in, out);
        FrSetTextStyle(f, 8);
        // The arguments after the text id are pairs of a tag and a value, closed by a 0; the other
        // TextFormat calls here follow the same pattern.
        FrCreate(f, 0x300, DEL_TEXT, CtlTextProc, (uintptr_t)TextFormat(469, 7u, copy, 0u), nullptr);
        HFrame edit = FrCreate(f, 0x2C300, DEL_NAME, UiCtlEditProc, 0, nullptr);
        FrSendMsg(edit, 74, (void*)(uintptr_t)GC_NAME_CHARS, nullptr);
        HFrame button = FrCreate(f, 0x24300, DEL_BUTTON, UiCtlBtnProc, (uintptr_t)TextFromId(448), nullptr);
        // Starts disabled because nothing has been typed yet. The entry's notifications with code
        // 6 switch it on and off from then on.
        FrEnable(button, 0);
        FrCreate(f, 0x22300, DEL_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), nullptr);
        FrPushProc(f, UiCtlDlgProc, 0);
        FrSetFocus(edit);
        return result;
    }
    case FR_MSG_DESTROY: {
        // The default handling runs while the word still points to live memory. Only then is the
        // copy freed and the word cleared, so that no freed pointer stays behind.
        u32 result = FrDefProc(record, in, out);
        MemFree((void*)*record->param);
        *record->param = 0;
        return result;
    }
    case FR_MSG_ARRANGE: {
        // The question, the name entry, and the cancel and delete buttons in a row below.
        const float line = FrGetTextLineHeight(f);
        FrRect area, buttons;
        FrGetClientRect(&area, f);
        // The button row works on its own copy of the client area, so the column above does not
        // push it. The two stay apart only because the measured height leaves room for both.
        buttons = area;
        PlaceChild(f, DEL_TEXT, PLACE_COLUMN, &area, 0);
        FrRectInset(0x10, &area, line);
        PlaceChild(f, DEL_NAME, PLACE_ENTRY, &area, 0);
        // Buttons are placed from the right, so the first one placed stands rightmost: delete at
        // the edge, cancel to its left.
        PlaceChild(f, DEL_BUTTON, PLACE_BUTTONS, &buttons, 120);
        PlaceChild(f, DEL_CANCEL, PLACE_BUTTONS, &buttons, 120);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return 0;
        const float line = FrGetTextLineHeight(f);
        // The wider of text and entry wins, but never less than 240: widths 280 and 200 give 280,
        // widths 150 and 200 give 240. The heights below are still measured at 300, whatever width
        // comes out.
        float w = ChildWidth(f, DEL_TEXT, 300), entry = ChildWidth(f, DEL_NAME, 300);
        w = w > entry ? w : entry;
        w = w > 240 ? w : 240;
        float buttons = ChildHeight(f, DEL_BUTTON, 120), cancel = ChildHeight(f, DEL_CANCEL, 120);
        // Mirrors the arrange branch. With a line of 16, a text of 32, an entry of 24 and buttons
        // of 28 and 26, the height is 32 + 16 + 24 + 16 + 28 = 116.
        float h = ChildHeight(f, DEL_TEXT, 300) + line + ChildHeight(f, DEL_NAME, 300) + line +
                  (buttons > cancel ? buttons : cancel);
        *m->wanted = FrSize{w, h};
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Only code 6 is treated here; the children's other notifications go on to the default
        // handling.
        if (n->code != 6) break;
        if (n->childId == DEL_NAME) {
            if (HFrame button = FrGetChild(f, DEL_BUTTON)) FrEnable(button, TypedNameMatches(f, name) ? 1 : 0);
        } else if (n->childId == DEL_BUTTON) {
            // Checked again here: the button is the only way, but a stale enable must not delete.
            if (!TypedNameMatches(f, name)) return 0;
            // Taken onto the stack because the parent may destroy the dialog while it handles the
            // notification, which frees the name held in the parameter word.
            wchar copy[GC_NAME_CHARS];
            StrCopyW(copy, name, GC_NAME_CHARS);
            FrNotifyParent(f, 6, copy, nullptr);
            // The parent may already have destroyed the dialog from inside the notification, so
            // the handle is tested before it is used again.
            if (FrIsValid(f)) FrDestroy(f);
        } else if (n->childId == DEL_CANCEL) {
            FrNotifyParent(f, 7, nullptr, nullptr);
            if (FrIsValid(f)) FrDestroy(f);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the required rename ----

enum : u32 {
    REN_CANCEL = 0,
    REN_BUTTON = 1,
    REN_WAIT = 2,
    REN_ERROR = 3,
    REN_NAME = 4,
    REN_TEXT = 5,
    POSTED_RENAMED = 37,
    POSTED_PAID_RENAMED = 203,
};

// The reply of a rename and the record of the dialog's notification 6.
struct RenameReply {
    // Read as in NamedReply: 0 renamed, 1 nothing to report, anything else an error to show.
    i32 result;
    wchar newName[GC_NAME_CHARS];
    wchar oldName[GC_NAME_CHARS];
};
// The names stand in the opposite order to RenameReply, so the two records must be converted name
// by name and never copied as one block.
struct RenamePair {
    wchar oldName[GC_NAME_CHARS];
    wchar newName[GC_NAME_CHARS];
};

// The dialog a character whose status asks for a new name must pass before it is played:
// the new name is sent with the session's rename request, which uses no rename allowance.
// Notifies 6 {old, new} once renamed, 7 when cancelled, and destroys itself.
class UiChRename : public CtlVirtualInstance {
public:
    // The character's present name, fixed at creation. Replies are matched against it, and a new
    // name equal to it is refused.
    wchar name[GC_NAME_CHARS] = {};
    wchar sent[GC_NAME_CHARS] = {};  // the new name of the request under way

    void OnCreate(void* in) override {
        const wchar* const* given = in ? *(const wchar* const* const*)in : nullptr;
        StrCopyW(name, given && *given ? *given : u"", GC_NAME_CHARS);
        // The ids given here are how the other methods find the controls again; no handles are
        // kept in the object.
        FrCreate(frame, 0x222300, REN_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(444), nullptr);
        FrCreate(frame, 0x224300, REN_BUTTON, UiCtlBtnProc, (uintptr_t)TextFromId(445), nullptr);
        HFrame entry = FrCreate(frame, 0x300, REN_NAME, UiNameCreatorProc, UI_NAME_CHARACTER, nullptr);
        FrCreate(frame, 0x300, REN_TEXT, CtlTextProc, (uintptr_t)TextFormat(446, 7u, name, 0u), nullptr);
        FrPushProc(frame, UiCtlDlgProc, 0);
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        FrSetFocus(entry);
        // Runs last because it looks up the entry and both buttons, which must exist before their
        // state can be set.
        Validate();
    }
    void OnDestroy() override { FrUnregisterNotice(frame, FR_NOTICE_POSTED); }
    // Works out the buttons again from the frame's new enabled state, which turns both off while a
    // request is under way and back as needed after the reply.
    void OnEnable(void*) override { Validate(); }

    // The column above the buttons: the header, then the new-name entry.
    virtual void Column(FrRect* area, float line) {
        PlaceChild(frame, REN_TEXT, PLACE_COLUMN, area, 0);
        FrRectInset(0x10, area, line);
        PlaceChild(frame, REN_NAME, PLACE_COLUMN, area, 0);
    }
    // Has to add up the same children and gaps that Column places. If the two differ, the column
    // and the button row overlap or drift apart.
    virtual float ColumnHeight(float width, float line) {
        return ChildHeight(frame, REN_TEXT, width) + line + ChildHeight(frame, REN_NAME, width);
    }

    void OnArrange(void*) override {
        const float line = FrGetTextLineHeight(frame);
        FrRect area, buttons;
        FrGetClientRect(&area, frame);
        buttons = area;
        Column(&area, line);
        PlaceChild(frame, REN_BUTTON, PLACE_BUTTONS, &buttons, 100);
        PlaceChild(frame, REN_CANCEL, PLACE_BUTTONS, &buttons, 100);
    }
    // At most 450 units wide; as tall as the column, a line and the buttons.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return;
        const float line = FrGetTextLineHeight(frame);
        // An offered width of 300 is used as it is; 600 is cut to 450, and 0 or less also gives
        // 450.
        float w = m->w > 0 && m->w < 450 ? m->w : 450;
        float buttons = ChildHeight(frame, REN_BUTTON, 100);
        *m->wanted = FrSize{w, ColumnHeight(w, line) + line + buttons};
    }

    // The typed name when the entry holds a valid one, else empty.
    void NewName(wchar out[GC_NAME_CHARS]) const {
        // Cleared first, so a missing entry or an invalid name leaves an empty string, which the
        // callers take as "no usable name". Message 72 asks the entry whether its text is valid
        // and message 70 fetches it.
        out[0] = 0;
        HFrame entry = FrGetChild(frame, REN_NAME);
        u32 valid = 0;
        if (entry) FrSendMsg(entry, 72, nullptr, &valid);
        if (valid) FrSendMsg(entry, 70, (void*)(uintptr_t)GC_NAME_CHARS, out);
        // Ends the string whatever the entry wrote into the buffer.
        out[GC_NAME_CHARS - 1] = 0;
    }

    // Neither Validate nor NewName is virtual. UiChPaidRename declares its own, and calls made in
    // this class still reach these versions, so it also overrides OnCreate, OnEnable and OnNotify,
    // the places that call them.
    void Validate() {
        bool e = FrIsEnabled(frame);
        if (HFrame b = FrGetChild(frame, REN_CANCEL)) FrEnable(b, e ? 1 : 0);
        wchar typed[GC_NAME_CHARS];
        NewName(typed);
        // Needs an enabled dialog, a valid name and a real change: for "Ann Lee", typing "Ann Lee"
        // again keeps the button off.
        bool ok = e && typed[0] && StrCmpW(typed, name, GC_NAME_CHARS) != 0;
        if (HFrame b = FrGetChild(frame, REN_BUTTON)) FrEnable(b, ok ? 1 : 0);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == REN_NAME && n->code == 6) {
            Validate();
        } else if (n->childId == REN_CANCEL && n->code == 6) {
            // The handle is copied out of the object first, because the notification may destroy
            // the frame and this object with it. After that only the local may be touched.
            HFrame f = frame;
            FrNotifyParent(f, 7, nullptr, nullptr);
            if (FrIsValid(f)) FrDestroy(f);
        } else if (n->childId == REN_BUTTON && n->code == 6) {
            wchar typed[GC_NAME_CHARS];
            NewName(typed);
            // The same test as in Validate, repeated on the text as it is at the moment of the
            // press.
            if (!typed[0] || StrCmpW(typed, name, GC_NAME_CHARS) == 0) return;
            SendRename(typed, false);
        } else if (n->childId == REN_WAIT && n->code == 7) {
            // Only withdraws the request. The wait box and the disabled state are dealt with in
            // OnRenameReply, not here.
            GcCancelRequest(19);
        }
    }

    // Asks the session for the rename; the dialog waits, disabled, for the reply.
    void SendRename(const wchar* typed, bool paid) {
        // Remembered before the request goes out, so that the reply can be checked against the
        // name that was asked for.
        StrCopyW(sent, typed, GC_NAME_CHARS);
        FrEnable(frame, 0);
        FrCreate(frame, 0, REN_WAIT, DlgNetCancelProc, 0, nullptr);
        if (paid) GcPaidRenameCharacter(name, typed);
        else GcRenameCharacter(name, typed);
    }

    void OnReply(const UiPostedRecord* p) {
        if (p && p->code == POSTED_RENAMED) OnRenameReply(p, POSTED_RENAMED);
    }

    void OnRenameReply(const UiPostedRecord* p, u32 kind) {
        if (!p || !p->data) return;
        RenameReply r{};
        // Copies no more than the record holds, over a zeroed reply. A record of 4 bytes gives a
        // result and two empty names, and the name test below then drops it for a character that
        // has a name.
        memcpy(&r, p->data, p->bytes < sizeof r ? p->bytes : sizeof r);
        r.newName[GC_NAME_CHARS - 1] = r.oldName[GC_NAME_CHARS - 1] = 0;
        // Tested before the wait is ended: a reply about another character must not close the wait
        // box or enable the dialog while this one's request is still open.
        if (StrCmpW(r.oldName, name, GC_NAME_CHARS) != 0) {
            LogPrintf(2, "UiChRename: a rename reply for another character dropped");
            return;
        }
        if (HFrame wait = FrGetChild(frame, REN_WAIT)) FrDestroy(wait);
        FrEnable(frame, 1);
        if (r.result == 0 && StrCmpW(r.newName, sent, GC_NAME_CHARS) != 0) {
            // Renamed to a name the player did not ask for: not taken, the old name stays.
            LogPrintfW(2, u"UiChRename: a rename of '%s' to '%s' refused: '%s' was asked for", r.oldName, r.newName,
                       sent);
            return;
        }
        // The wait is over and the dialog is usable again, but the player is told nothing and may
        // try once more.
        if (r.result == 1) return;
        if (r.result != 0) {
            UiErrorReply reply{};
            reply.result = (u32)r.result;
            reply.name = r.newName;
            // At most one error box exists: an earlier one under the same id goes before the new
            // one is shown.
            if (HFrame old = FrGetChild(frame, REN_ERROR)) FrDestroy(old);
            UiErrorShow(frame, REN_ERROR, kind, &reply);
            return;
        }
        // Only the paid rename uses up the allowance. The count is raised before the parent is
        // told, so whatever it asks during the notification sees the new number.
        if (kind == POSTED_PAID_RENAMED) GcAddRename();
        // Lives on the stack, so a receiver that needs the names after the notification has to
        // copy them, as the select screen does.
        RenamePair pair{};
        StrCopyW(pair.oldName, r.oldName, GC_NAME_CHARS);
        StrCopyW(pair.newName, r.newName, GC_NAME_CHARS);
        HFrame f = frame;
        FrNotifyParent(f, 6, &pair, nullptr);
        if (FrIsValid(f)) FrDestroy(f);
    }

    static bool HookMessage(u32 m) { return m == FR_NOTICE_POSTED; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        OnReply((const UiPostedRecord*)in);
        return 0;
    }
};

u32 UiChRenameProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiChRename>(record, in, out);
}

// ---- the paid rename ----

enum : u32 {
    // Ids 0 to 3 are shared with the base dialog, whose SendRename and OnRenameReply look for the
    // wait and error boxes under them. 4 and 5 reuse the numbers of REN_NAME and REN_TEXT for
    // other controls, so the base versions of Column, NewName and Validate do not fit this dialog.
    PAID_CURRENT = 4,
    PAID_NEW = 5,
    PAID_HEADER = 6,
    PAID_LABEL_CURRENT = 7,
    PAID_LABEL_NEW = 8,
    PAID_ALLOWANCE_ICON = 9,
    PAID_ALLOWANCE = 10,
    PAID_CONFIRMED_ICON = 11,
    PAID_CONFIRMED = 12,
    PAID_QUESTION = 13,
    ICON_FILE = 157942,
    CELL_MET = 1,
    CELL_UNMET = 3,
};

// The met and unmet icons of the paid rename, held while such a dialog exists.
HFrameImageList g_renameIcons;
// Counts the paid rename dialogs alive: going from 0 to 1 loads the icons, from 2 to 1 keeps them,
// and from 1 to 0 closes them.
u32 g_renameDialogs;

// The cell is stored as the icon's user data even when no image list was loaded; only the message
// that shows the picture depends on the list.
void SetIcon(HFrame icon, u32 cell) {
    if (!icon) return;
    FrSetUserData(icon, cell);
    if (g_renameIcons) {
        const uintptr_t pair[2] = {(uintptr_t)g_renameIcons, cell};
        FrSendMsg(icon, 73, (void*)pair, nullptr);
    }
}

u32 RenamesLeft() {
    // Stops at 0 because the values are unsigned: 2 granted and 1 used leave 1, while 2 granted
    // and 3 used would otherwise wrap to 4294967295.
    u32 granted = GcGetAccountFeature(89), used = GcGetRenameCount();
    return granted > used ? granted - used : 0;
}

// The question before a paid rename: accept answers 11.
u32 UiChPaidRenameQuestionProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    // The style is extended with |=, so bits already set in the class information stay set.
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x254000;
        *info->base = DlgMsgProc;
        break;
    }
    case FR_MSG_CREATE: {
        u32 result = FrDefProc(record, in, out);
        FrSendMsg(record->frame, 78, (void*)TextFromId(25), nullptr);
        FrSendMsg(record->frame, 76, (void*)TextFromId(26), nullptr);
        FrPushProc(record->frame, UiCtlDlgProc, 0);
        return result;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The rename that uses the account's rename allowance: the current name must be typed (as
// names are normalised) and a valid new name given while renames are left; a question
// confirms it. Notifies 6 {old, new} once renamed, 7 when cancelled, and destroys itself.
class UiChPaidRename : public UiChRename {
public:
    // Builds everything itself instead of calling the base version, because the controls differ
    // and two of the ids mean something else here.
    void OnCreate(void* in) override {
        const wchar* const* given = in ? *(const wchar* const* const*)in : nullptr;
        StrCopyW(name, given && *given ? *given : u"", GC_NAME_CHARS);
        // Taken once for the header and the allowance row. The rename button does not rely on it:
        // MayRename asks for the number again each time.
        u32 left = RenamesLeft();
        // The old value is tested, so only the first dialog loads the list; later ones share it.
        if (g_renameDialogs++ == 0) {
            const u32 cell[2] = {32, 32}, texture[2] = {64, 64};
            g_renameIcons = FrImageListLoad(0, 7, 26, cell, texture, UiIdName(ICON_FILE), 4);
        }
        FrCreate(frame, 0x222300, REN_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(444), nullptr);
        FrCreate(frame, 0x224300, REN_BUTTON, UiCtlBtnProc, (uintptr_t)TextFromId(445), nullptr);
        HFrame current = FrCreate(frame, 0x2C300, PAID_CURRENT, UiCtlEditProc, 0, nullptr);
        FrSendMsg(current, 74, (void*)(uintptr_t)GC_NAME_CHARS, nullptr);
        FrCreate(frame, 0x300, PAID_NEW, UiNameCreatorProc, UI_NAME_CHARACTER, nullptr);
        FrCreate(frame, 0x300, PAID_HEADER, CtlTextProc, (uintptr_t)TextFormat(87530, 7u, name, 1u, left, 0u), nullptr);
        FrCreate(frame, 0x300, PAID_LABEL_CURRENT, CtlTextProc, (uintptr_t)TextFromId(87531), nullptr);
        FrCreate(frame, 0x300, PAID_LABEL_NEW, CtlTextProc, (uintptr_t)TextFromId(87532), nullptr);
        FrCreate(frame, 0x20300, PAID_ALLOWANCE, CtlTextProc, (uintptr_t)TextFromId(left ? 87734 : 87733), nullptr);
        // The text given here does not last: Validate at the end of OnCreate replaces it with
        // 87735 or 87736 as long as the dialog is enabled.
        FrCreate(frame, 0x20300, PAID_CONFIRMED, CtlTextProc, (uintptr_t)TextFromId(87532), nullptr);
        SetIcon(FrCreate(frame, 0x300, PAID_ALLOWANCE_ICON, CtlImageListProc, 0, nullptr), left ? CELL_MET : CELL_UNMET);
        SetIcon(FrCreate(frame, 0x300, PAID_CONFIRMED_ICON, CtlImageListProc, 0, nullptr), CELL_UNMET);
        FrPushProc(frame, UiCtlDlgProc, 0);
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        FrSetFocus(current);
        Validate();
    }

    bool CurrentConfirmed() const {
        wchar typed[64] = {};
        if (HFrame current = FrGetChild(frame, PAID_CURRENT)) CtlEditGetText(current, 64, typed);
        GmNameNormalize(typed);
        return StrCmpW(typed, name, GC_NAME_CHARS) == 0;
    }

    // Does what the base version does with the entry PAID_NEW. The base one would read id 4, which
    // in this dialog is the entry for the current name.
    void NewName(wchar out[GC_NAME_CHARS]) const {
        out[0] = 0;
        HFrame entry = FrGetChild(frame, PAID_NEW);
        u32 valid = 0;
        if (entry) FrSendMsg(entry, 72, nullptr, &valid);
        if (valid) FrSendMsg(entry, 70, (void*)(uintptr_t)GC_NAME_CHARS, out);
        out[GC_NAME_CHARS - 1] = 0;
    }

    bool MayRename() const {
        wchar typed[GC_NAME_CHARS];
        NewName(typed);
        // All four must hold: the old name typed correctly, a valid new name, a real change, and a
        // rename left. Validate uses this for the button, and OnNotify asks again before the
        // question and before the request.
        return CurrentConfirmed() && typed[0] && StrCmpW(typed, name, GC_NAME_CHARS) != 0 && RenamesLeft() > 0;
    }

    void Validate() {
        bool e = FrIsEnabled(frame);
        if (HFrame b = FrGetChild(frame, REN_CANCEL)) FrEnable(b, e ? 1 : 0);
        // While the dialog is disabled only the cancel button is changed; the rest keeps its state
        // until the dialog is enabled and this runs again.
        if (!e) return;
        bool confirmed = CurrentConfirmed();
        if (HFrame t = FrGetChild(frame, PAID_CONFIRMED)) FrSetText(t, TextFromId(confirmed ? 87736 : 87735), 0);
        SetIcon(FrGetChild(frame, PAID_CONFIRMED_ICON), confirmed ? CELL_MET : CELL_UNMET);
        if (HFrame b = FrGetChild(frame, REN_BUTTON)) FrEnable(b, MayRename() ? 1 : 0);
    }

    void OnEnable(void*) override {
        Validate();
        // The entry for the new name is not covered by Validate, so it is made to follow the
        // dialog's state here.
        if (HFrame entry = FrGetChild(frame, PAID_NEW)) FrEnable(entry, FrIsEnabled(frame));
    }

    void OnDestroy() override {
        // The base part takes back the notice registration made in OnCreate; the shared icons are
        // this class's own matter.
        UiChRename::OnDestroy();
        if (g_renameDialogs && --g_renameDialogs == 0) {
            HandleCloseSafe(g_renameIcons);
            // Cleared because SetIcon takes a null list to mean that there is no picture to show.
            g_renameIcons = nullptr;
        }
    }

    // A row of an icon at the left and its text 32 units in from the left, 8 from the right.
    void Row(u32 icon, u32 text, FrRect* area) {
        // Each part gets its own copy of the area. For an area from x 0 to 400 the icon has 0 to
        // 32 and the text 32 to 392, a width of 360.
        FrRect textArea = *area, iconArea = *area;
        FrRectInset(0x4, &textArea, 32);
        FrRectInset(0x8, &textArea, 8);
        iconArea.x1 = iconArea.x0 + 32;
        // Placing lowers y1 of the copy, since room is taken from the top. From 300, a text 20
        // high leaves 280 and an icon 32 high leaves 268; the smaller value, 268, becomes the
        // row's lower edge.
        PlaceChild(frame, text, PLACE_COLUMN, &textArea, 0);
        PlaceChild(frame, icon, PLACE_COLUMN, &iconArea, 32);
        // The row takes the room of the taller of the two.
        area->y1 = textArea.y1 < iconArea.y1 ? textArea.y1 : iconArea.y1;
    }
    float RowHeight(u32 icon, u32 text, float width) {
        // The 40 is the 32 on the left and the 8 on the right that Row takes off the text, so the
        // text is measured at the width it will get.
        float t = ChildHeight(frame, text, width - 40), i = ChildHeight(frame, icon, 32);
        return t > i ? t : i;
    }

    // The header, the allowance row, the current name's label and entry, the confirmation row,
    // the new name's label and entry, a line apart.
    void Column(FrRect* area, float line) override {
        PlaceChild(frame, PAID_HEADER, PLACE_COLUMN, area, 0);
        FrRectInset(0x10, area, line);
        Row(PAID_ALLOWANCE_ICON, PAID_ALLOWANCE, area);
        FrRectInset(0x10, area, line);
        PlaceChild(frame, PAID_LABEL_CURRENT, PLACE_COLUMN, area, 0);
        FrRectInset(0x10, area, line);
        // The fixed width of 250 is also the one ColumnHeight measures this entry at; change both
        // together.
        PlaceChild(frame, PAID_CURRENT, PLACE_COLUMN, area, 250);
        FrRectInset(0x10, area, line);
        Row(PAID_CONFIRMED_ICON, PAID_CONFIRMED, area);
        FrRectInset(0x10, area, line);
        PlaceChild(frame, PAID_LABEL_NEW, PLACE_COLUMN, area, 0);
        FrRectInset(0x10, area, line);
        PlaceChild(frame, PAID_NEW, PLACE_COLUMN, area, 0);
    }
    float ColumnHeight(float width, float line) override {
        // Seven items with six gaps, hence 6 * line: one for each inset in Column. A new row needs
        // its height and its gap added here as well.
        return ChildHeight(frame, PAID_HEADER, width) + RowHeight(PAID_ALLOWANCE_ICON, PAID_ALLOWANCE, width) +
               ChildHeight(frame, PAID_LABEL_CURRENT, width) + ChildHeight(frame, PAID_CURRENT, 250) +
               RowHeight(PAID_CONFIRMED_ICON, PAID_CONFIRMED, width) + ChildHeight(frame, PAID_LABEL_NEW, width) +
               ChildHeight(frame, PAID_NEW, width) + 6 * line;
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Either entry can change the outcome, because the button depends on the old name as well
        // as the new one.
        if ((n->childId == PAID_CURRENT || n->childId == PAID_NEW) && n->code == 6) {
            Validate();
        } else if (n->childId == REN_CANCEL && n->code == 6) {
            HFrame f = frame;
            FrNotifyParent(f, 7, nullptr, nullptr);
            if (FrIsValid(f)) FrDestroy(f);
        } else if (n->childId == REN_BUTTON && n->code == 6) {
            if (!MayRename()) return;
            if (HFrame old = FrGetChild(frame, PAID_QUESTION)) FrDestroy(old);
            // Nothing is sent yet: the request goes out only when this question answers with code
            // 11.
            FrCreate(frame, 0, PAID_QUESTION, UiChPaidRenameQuestionProc, (uintptr_t)TextFromId(87755), nullptr);
        } else if (n->childId == PAID_QUESTION && n->code == 11) {
            wchar typed[GC_NAME_CHARS];
            NewName(typed);
            // Asked again because the entries or the allowance may have changed while the question
            // was open.
            if (!typed[0] || !MayRename()) return;
            SendRename(typed, true);
        } else if (n->childId == REN_WAIT && n->code == 7) {
            GcCancelRequest(19);
        }
    }

    static bool HookMessage(u32 m) { return m == FR_NOTICE_POSTED; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        // Listens for the paid reply alone; the plain rename's code 37 is ignored here, though
        // both kinds are worked through by the same OnRenameReply.
        if (p && p->code == POSTED_PAID_RENAMED) OnRenameReply(p, POSTED_PAID_RENAMED);
        return 0;
    }
};

u32 UiChPaidRenameProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiChPaidRename>(record, in, out);
}

// ---- the sort chooser ----

// A drop list of the three sort orders (the current one selected) with its label before it; it
// passes its list's notifications from code 6 up to the select screen unchanged.
u32 UiChSortProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame f = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        u32 result = FrDefProc(record, in, out);
        HFrame list = FrCreate(f, 0x300, 0, UiCtlDropListProc, 0, nullptr);
        // The order matters, not the added value, which is 0 for all three. The position in the
        // list is what the preference stores and what Rebuild receives as the sort order.
        for (u32 text : {33901u, 33903u, 34767u}) UiOptDropAdd(list, TextFromId(text), 0);
        UiOptDropSelect(list, (i32)PrGetEnum(PR_ENUM_CHAR_SORT_ORDER));
        HFrame label = FrCreate(f, 0x8300, 1, CtlTextProc, (uintptr_t)TextFromId(36213), nullptr);
        FrSetTextStyle(label, 8);
        return result;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Codes below 6 stay with the default handling, and the list (child 0) is the only child
        // whose notifications are passed on.
        if (n->childId == 0 && n->code >= 6) return FrNotifyParent(f, n->code, n->in, n->out);
        break;
    }
    case FR_MSG_ARRANGE: {
        // The label at the left, half a line of room, the list after it.
        const u32 result = FrDefProc(record, in, out);
        const float* size = (const float*)in;
        HFrame list = FrGetChild(f, 0), label = FrGetChild(f, 1);
        // Tested after the default handling has run, since the frame has to be still alive for the
        // placing that follows.
        if (!size || !list || !label || !FrIsValid(f)) return result;
        FrRect area{0, 0, size[0], size[1]};
        FrLayoutPlace(label, 134, &area, nullptr);
        // Half the label's line height is kept free: a line of 16 leaves a gap of 8 before the
        // list.
        FrRectInset(0x4, &area, FrGetTextLineHeight(label) / 2);
        FrLayoutPlace(list, 148, &area, nullptr);
        return result;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        HFrame list = FrGetChild(f, 0), label = FrGetChild(f, 1);
        if (!m || !m->wanted || !list || !label) break;
        // Walks through the same steps as the arrange branch, with the same flags 134 and 148 and
        // the same gap, and adds up the room they take. A change to one branch has to be made in
        // the other.
        FrRect area{0, 0, m->w, m->h};
        FrSize running{0, 0};
        FrLayoutFlowStep(label, 134, &area, &running, nullptr);
        FrLayoutInsetStep(0x4, &area, FrGetTextLineHeight(label) / 2, &running);
        FrLayoutFlowStep(list, 148, &area, &running, nullptr);
        *m->wanted = running;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

class UiChSelect;
// The screen alive (there is one at a time), for the tests' look at it.
UiChSelect* g_live;

// Keeps the slot list and the selection, and tells the parent what happens through numbered
// notifications. Rebuild fills the slots and passes each one to the parent and the strip, Select
// changes the choice, and UpdateButtons derives the buttons from the state. Play and delete
// disable the frame, open a wait box and send a request; OnReply ends the wait and goes on. The
// parent may destroy the screen inside a notification, so FrIsValid is asked before work continues
// on it.
class UiChSelect : public CtlVirtualInstance {
public:
    // Cleared only if it still points here: a newer screen may have registered itself before this
    // one goes.
    ~UiChSelect() override {
        if (g_live == this) g_live = nullptr;
    }

    // Slots that hold a character, as counted by UiChListBuild; creating needs this to be below
    // slotCount.
    u32 characters = 0;
    u32 flags = 0;
    // The selection is held by name, so it survives a new sort order; empty means that nothing is
    // selected.
    wchar selected[NAME_CHARS] = {};
    // The slot a new character would go to. It is kept at 0 or above and outlives the selection:
    // clearing the selected name does not reset it.
    i32 selectedSlot = 0;
    // Account feature 1 plus 2: a feature value of 2 gives 4 slots.
    u32 slotCount = 0;
    u32 sortOrder = 0;
    // Text id of the selected character's restriction, 0 for none.
    u32 restrictionText = 0;
    // The flags of the last purchase offer, kept to answer NOTICE_PURCHASE_FLAGS.
    u32 purchaseFlags = 0;
    // The slots in display order, as last reported to the parent.
    Array<UiChListEntry> slots;

    HFrame Child(u32 id) const { return FrGetChild(frame, id); }

    void OnCreate(void*) override {
        g_live = this;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        // Comes first because it settles FLAG_NO_CAMPAIGN, which UpdateButtons and the automatic
        // creation further down depend on.
        MakeTitleOrRestriction(HasPlayableCampaign());
        // Play and create exist twice, once for a selected character and once for none.
        // UpdateButtons shows one pair at a time.
        Button(ID_PLAY, 0x620000, 451, u"Play");
        Button(ID_CREATE, 0x220000, 447, u"CharCreate");
        Button(ID_PLAY_NO_CHAR, 0x220000, 451, u"PlayNoChar");
        Button(ID_CREATE_NO_CHAR, 0x620000, 447, u"CharCreateNoChar");
        Button(ID_DELETE, 0x220002, 448, u"CharDelete");
        Button(ID_LOGOUT, 0x222000, 450, u"Logout");
        Button(ID_EDIT_ACCOUNT, 0x220000, 449, u"EditAcct");
        HFrame rename = Button(ID_RENAME, 0x220002, 87533, u"CharRename");
        if (NoRenamesLeft()) {
            // With no renames left the button is both disabled and faded to nothing;
            // OnAccountChanged brings it back when the allowance changes.
            FrEnable(rename, 0);
            FrFade(rename, 0, 0, 0, 0);
        }
        HFrame status = FrCreate(frame, 0, ID_STATUS, UiCtlDropListProc, 0, u"StatusOverride");
        for (const auto& row : kStatus) UiOptDropAdd(status, TextFromId(row[0]), row[1]);
        UiOptDropSelect(status, 0);
        i32 territory = GcGetAccountTerritory();
        if (territory >= 0 && territory <= 3) GcCharacterSelectQuery();
        HFrame strip = FrCreate(frame, 0, ID_SELECTOR, UiChSelectorProc, 0, u"Selector");
        FrSetZOrder(strip, -1);
        HFrame sort = FrCreate(frame, 0x300, ID_SORT, UiChSortProc, 0, u"Sort");
        FrSetZOrder(sort, 2);
        HFrame count = FrCreate(frame, 0x4000, ID_SLOT_COUNT, CtlTextProc, 0, u"SlotCount");
        FrSendMsg(count, 75, (void*)(uintptr_t)8, nullptr);
        selected[0] = 0;
        // Needs the strip and the slot count text to exist, since the rebuild fills both.
        Rebuild(PrGetEnum(PR_ENUM_CHAR_SORT_ORDER));
        FrFade(frame, 4, 0, 1.0f, 0.25f);
        // An account without characters goes straight to creation, but only with a campaign to
        // create one for.
        if (!characters && !(flags & FLAG_NO_CAMPAIGN)) Create();
        FrApplyLayout(frame, kLayout);
        // The notices are registered at the end, once the children that the replies act on have
        // been made.
        FrRegisterNotice(frame, NOTICE_CAMPAIGNS);
        FrRegisterNotice(frame, FR_NOTICE_POSTED);
        FrRegisterNotice(frame, NOTICE_PURCHASE_FLAGS);
    }

    void OnDestroy() override {
        FrUnregisterNotice(frame, NOTICE_PURCHASE_FLAGS);
        FrUnregisterNotice(frame, NOTICE_CAMPAIGNS);
        FrUnregisterNotice(frame, FR_NOTICE_POSTED);
    }

    void OnEnable(void*) override { UpdateButtons(); }

    // The strip goes with the screen.
    void OnShow(void* in) override {
        if (HFrame strip = Child(ID_SELECTOR)) FrShow(strip, (u32)(uintptr_t)in ? 1 : 0);
    }

    // The bottom bar under the buttons.
    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d && (d->layers & 1)) UiArtAddBanner(frame, d->width, 0);
    }

    HFrame Button(u32 id, u32 style, u32 text, const wchar* name) {
        return FrCreate(frame, style, id, UiCtlBtnProc, (uintptr_t)TextFromId(text), name);
    }

    bool NoRenamesLeft() const { return GcGetAccountFeature(89) == GcGetRenameCount(); }

    void MakeTitleOrRestriction(bool campaign) {
        if (campaign) {
            // Title and restriction text exclude each other. A later call must have both removed
            // first, as OnAccountChanged does.
            flags &= ~FLAG_NO_CAMPAIGN;
            FrCreate(frame, 0x24000, ID_TITLE, UiCtlHeaderTextProc, (uintptr_t)TextFromId(452), u"Title");
            return;
        }
        flags |= FLAG_NO_CAMPAIGN;
        HFrame text = FrCreate(frame, 0, ID_ACCOUNT_RESTRICT, CtlTextProc, (uintptr_t)TextFromId(AccountRestrictText()),
                               u"TxtAcctRestrict");
        FrPushProc(text, UiCtlHintProc, 2);
        FrSetZOrder(text, 3);
    }

    // ---- the list ----

    void Rebuild(u32 sort) {
        sortOrder = sort;
        slotCount = GcGetAccountFeature(1) + 2u;
        // Emptied before the build, so nothing of the previous list is carried over.
        slots.Truncate(0);
        characters = UiChListBuild(&slots, slotCount);
        UpdateSlotCount();
        UiChListSort(&slots, sort);
        // Code 9 comes ahead of the code 7 notices that AddSlot sends for the slots; the strip
        // likewise gets message 71 before its series of 70.
        FrNotifyParent(frame, 9, nullptr, nullptr);
        if (!FrIsValid(frame)) return;
        if (HFrame strip = Child(ID_SELECTOR)) FrSendMsg(strip, 71, nullptr, nullptr);
        for (u32 i = 0; i < slots.count; i++) AddSlot(&slots.data[i]);
        // Picks what to select: the present selection if there is one, otherwise the session's
        // current character unless it has a deletion countdown.
        const wchar* keep = nullptr;
        GcCharacterSummary current;
        if (selected[0]) {
            keep = selected;
        } else {
            GcGetCharacterSummary(nullptr, &current);
            current.name[GC_NAME_CHARS - 1] = 0;
            if (current.deletionCountdown == 0 && current.name[0]) keep = current.name;
        }
        // Goes through a local because keep may point to the very buffer that Select overwrites. A
        // name that is no longer in the list leaves this empty, and the selection is then cleared.
        wchar name[NAME_CHARS] = {};
        if (keep && SlotOf(keep) >= 0) StrCopyW(name, keep, NAME_CHARS);
        Select(name, true);
        // Starts from the list's own answer, so the value is usable even with no strip to correct
        // it; a slot below 0 becomes 0.
        i32 slot = SlotOf(selected);
        if (HFrame strip = Child(ID_SELECTOR)) FrSendMsg(strip, 73, nullptr, &slot);
        selectedSlot = slot < 0 ? 0 : slot;
    }

    void AddSlot(const UiChListEntry* e) {
        // An empty name marks an empty slot, which is still reported, with null pointers, so that
        // the positions stay aligned with the list.
        if (!e->summary.name[0]) {
            SlotNotice empty{nullptr, nullptr};
            FrNotifyParent(frame, 7, &empty, nullptr);
            UiChSelectorSlot none{nullptr, nullptr};
            if (HFrame strip = Child(ID_SELECTOR)) FrSendMsg(strip, 70, &none, nullptr);
            return;
        }
        ActCharacterEntry entry{};
        StrCopyW(entry.name, e->summary.name, GC_NAME_CHARS);
        entry.summaryBytes = e->summary.appearanceBytes;
        // Points into the list entry instead of copying it, so it must not be used after the list
        // has changed.
        entry.summary = e->summary.appearance;
        // One model is shared by the parent's notice and the strip's slot. The Release at the end
        // gives up the reference held here, so whoever keeps the model must hold one of its own.
        UiChModel* model = UiChModel::Create();
        SlotNotice n{&entry, model};
        FrNotifyParent(frame, 7, &n, nullptr);
        UiChSelectorSlot slot{&e->summary, model};
        // The parent may have destroyed the screen during the notice above; the strip is skipped
        // then, but the model is still released.
        if (HFrame strip = FrIsValid(frame) ? Child(ID_SELECTOR) : 0) FrSendMsg(strip, 70, &slot, nullptr);
        model->Release();
    }

    i32 SlotOf(const wchar* name) const {
        // A null or empty name ends the loop at once and gives -1, so it can never match an empty
        // slot.
        for (u32 i = 0; name && name[0] && i < slots.count; i++)
            if (StrCmpW(slots.data[i].summary.name, name, GC_NAME_CHARS) == 0) return (i32)i;
        return -1;
    }

    // The pointer leads into the slot array, so a rebuild or an added slot can make it invalid.
    const GcCharacterSummary* Summary(const wchar* name) const {
        i32 slot = SlotOf(name);
        return slot < 0 ? nullptr : &slots.data[slot].summary;
    }

    // ---- the selection ----

    void Select(const wchar* name, bool notify) {
        // Null and an empty string both clear the selection.
        StrCopyW(selected, name ? name : u"", NAME_CHARS);
        if (selected[0]) {
            i32 slot = SlotOf(selected);
            // A name that is not in the list leaves the previous slot number standing.
            if (slot >= 0) selectedSlot = slot;
            ShowInfo(selected);
        } else {
            HideInfo();
            flags &= ~FLAG_RESTRICTED;
        }
        UpdateButtons();
        // Callers pass false when the parent asked for the change itself, in messages 71 and 72,
        // so it is not told about its own request.
        if (notify) FrNotifyParent(frame, 15, selected, nullptr);
        if (HFrame strip = FrIsValid(frame) ? Child(ID_SELECTOR) : 0)
            FrSendMsg(strip, 72, selected[0] ? selected : nullptr, nullptr);
    }

    // The pane of the selected character, made on the first selection.
    void ShowInfo(const wchar* name) {
        HFrame info = Child(ID_INFO);
        u32 mode = 0;
        if (info) {
            FrSendMsg(info, 75, (void*)name, nullptr);
        } else {
            // The pane is given the address of a local pointer, which is gone once this method
            // returns; the pane has to read the name during its creation.
            const wchar* given = name;
            info = FrCreate(frame, 0, ID_INFO, UiChInfoProc, (uintptr_t)&given, u"Info");
            FrApplyLayout(frame, kLayout);
            FrPushProc(info, UiChInfoBackProc, 0);
            FrSetZOrder(info, 1);
            mode = 4;
        }
        FrFade(info, mode, 0, 1, 0.25f);
        // Must follow the pane's creation or change of name, because the restriction is worked out
        // from the pane's answers.
        UpdateRestriction();
    }

    void HideInfo() {
        if (HFrame info = Child(ID_INFO)) FrFade(info, 0, 1, 0, 0.25f);
        HideRestriction();
    }

    // The character restriction, from what the pane knows of the selected character.
    void UpdateRestriction() {
        restrictionText = 0;
        HFrame info = Child(ID_INFO);
        // Defaults for a pane that is missing or does not answer: profession 11 stands for "not
        // known" and skips the check, so no restriction is shown.
        u32 valid = 0, pvp = 0, profession = 11;
        i32 campaignIn = -1;
        if (info) {
            FrSendMsg(info, 74, nullptr, &valid);
            FrSendMsg(info, 71, nullptr, &pvp);
            FrSendMsg(info, 70, nullptr, &campaignIn);
            FrSendMsg(info, 72, nullptr, &profession);
        }
        u32 campaign = 0;
        if (valid && profession != 11) {
            // A PvP character's campaign follows from its profession, with anything above 10
            // looked up as 0. Other characters use the campaign the pane reports.
            campaign = pvp ? ConstCharProfessionCampaign(profession <= 10 ? profession : 0) : (u32)campaignIn;
            u32 mask = pvp ? MsCliGetPvpCampaignMask() : MsCliGetCampaignMask();
            // Tests the campaign's bit in the mask. With mask 5 (bits 0 and 2), campaign 2 passes
            // and campaign 3 gives text 459; a missing campaign 0 gives 85984 and one above 5
            // gives 1260. The & 31 keeps the shift within range when the campaign is still -1.
            if (!(mask >> (campaign & 31) & 1)) restrictionText = campaign == 0 ? 85984 : campaign <= 5 ? 459 : 1260;
        }
        if (restrictionText) flags |= FLAG_RESTRICTED;
        else flags &= ~FLAG_RESTRICTED;
        // An account without a campaign already shows its own restriction, so the character's is
        // recorded but not displayed.
        if (flags & FLAG_NO_CAMPAIGN) return;
        HFrame text = Child(ID_CHAR_RESTRICT);
        if (!restrictionText) {
            if (text) FrFade(text, 0, 1, 0, 0.25f);
            return;
        }
        u32 mode = 0;
        if (!text) {
            text = FrCreate(frame, 0, ID_CHAR_RESTRICT, CtlTextProc, 0, u"TxtCharRestrict");
            FrApplyLayout(frame, kLayout);
            FrPushProc(text, UiCtlHintProc, 2);
            FrSetZOrder(text, 1);
            mode = 4;
        }
        // Text 459 is the only one with a place for the chapter's name; the others are used as
        // they are.
        const CodedString* t = restrictionText == 459
                                   ? TextFormat(459, 10u, TextFromId(ConstChapterGetNameId(campaign)), 0u)
                                   : TextFromId(restrictionText);
        FrSetText(text, t, 0);
        FrFade(text, mode, 0, 1, 0.25f);
    }

    void HideRestriction() {
        if (HFrame text = Child(ID_CHAR_RESTRICT)) FrFade(text, 0, 1, 0, 0.25f);
    }

    // A missing child is skipped, so the callers need not know which children exist at the moment.
    void Enable(u32 id, bool on) {
        if (HFrame f = Child(id)) FrEnable(f, on ? 1 : 0);
    }
    void Show(u32 id, bool on) {
        if (HFrame f = Child(id)) FrShow(f, on ? 1 : 0);
    }

    void UpdateButtons() {
        bool e = FrIsEnabled(frame), s = selected[0] != 0, campaign = !(flags & FLAG_NO_CAMPAIGN);
        Show(ID_PLAY, s);
        Show(ID_CREATE, s);
        Show(ID_PLAY_NO_CHAR, !s);
        Show(ID_CREATE_NO_CHAR, !s);
        // Creating needs a campaign, an enabled screen and a free slot: with 4 slots and 4
        // characters both create buttons are off.
        bool create = campaign && e && characters < slotCount;
        Enable(ID_CREATE, create);
        Enable(ID_CREATE_NO_CHAR, create);
        Enable(ID_DELETE, e && characters > 0 && s);
        Enable(ID_RENAME, e && characters > 0 && s);
        Enable(ID_EDIT_ACCOUNT, e);
        Enable(ID_LOGOUT, e);
        // Play needs a selection, while the no-character play button is shown only without one, so
        // that button is disabled whenever it is visible.
        bool play = campaign && e && s;
        Enable(ID_PLAY, play);
        Enable(ID_PLAY_NO_CHAR, play);
        Enable(ID_STATUS, play);
    }

    void UpdateSlotCount() {
        // Reads the feature again, so the count shown and the limit used for creating come from
        // the same value.
        slotCount = GcGetAccountFeature(1) + 2u;
        if (HFrame text = Child(ID_SLOT_COUNT)) FrSetText(text, TextFormat(41843, 1u, slotCount, 2u, characters, 0u), 0);
    }

    void OnAccountChanged() {
        bool campaign = GcGetCampaignMask(0) != 0;
        // Only one of the two exists at a time; trying both avoids having to know which state the
        // account was in before.
        if (HFrame f = Child(ID_TITLE)) FrDestroy(f);
        if (HFrame f = Child(ID_ACCOUNT_RESTRICT)) FrDestroy(f);
        MakeTitleOrRestriction(campaign);
        FrApplyLayout(frame, kLayout);
        u32 now = GcGetAccountFeature(1) + 2u;
        UiChListEntry empty;
        // All zero gives an empty name, which is what AddSlot recognises as an empty slot.
        memset(&empty, 0, sizeof empty);
        empty.order = -1;
        // Adds the missing slots one at a time. When feature 1 rises from 2 to 3, the count goes
        // from 4 to 5 in one pass; if it has not risen, the loop does nothing.
        for (; slotCount < now; slotCount++) {
            slots.Add(empty);
            AddSlot(&empty);
            if (!FrIsValid(frame)) return;
        }
        HFrame rename = Child(ID_RENAME);
        if (rename) {
            bool none = NoRenamesLeft();
            FrEnable(rename, none ? 0 : 1);
            FrFade(rename, 0, none ? 0.0f : 1.0f, none ? 0.0f : 1.0f, 0);
        }
        UpdateSlotCount();
        UpdateButtons();
    }

    // ---- the buttons ----

    void Create() {
        // The parent receives the slot number itself in the pointer argument, not the address of
        // one.
        u32 slot = selectedSlot < 0 ? 0 : (u32)selectedSlot;
        FrNotifyParent(frame, 8, (void*)(uintptr_t)slot, nullptr);
        if (FrIsValid(frame)) selected[0] = 0;
    }

    void OnPlayPressed() {
        if (!selected[0]) EdAssertFail("selected", kUiChSelectSrc, ED_LINE(330));
        const GcCharacterSummary* c = Summary(selected);
        if (!c) return;
        // A value other than 0 bars the character from being played. 107 can be settled by a new
        // name, so it opens the rename dialog; the rest are shown as error codes.
        if (c->value) {
            if (c->value == STATUS_RENAME) {
                OpenDialog(ID_RENAME_DIALOG, UiChRenameProc);
                return;
            }
            if (HFrame old = Child(ID_ERROR)) FrDestroy(old);
            UiErrorShowCode(frame, ID_ERROR, c->value);
            return;
        }
        GcCharacterSummary current;
        GcGetCharacterSummary(nullptr, &current);
        // The session already has this character as its current one, so no request is needed.
        // Otherwise the screen waits, and the reply with code 35 leads on to Play.
        if (StrCmpW(current.name, selected, GC_NAME_CHARS) == 0) {
            Play(selected);
            return;
        }
        FrEnable(frame, 0);
        FrCreate(frame, 0, ID_SELECT_WAIT, DlgNetCancelProc, 0, nullptr);
        u32 chat[2] = {0, 0};
        FrPostNotice(NOTICE_LEAVE_CHAT, chat, nullptr);
        GcSelectCharacter(selected);
    }

    void Play(const wchar* name) {
        const GcCharacterSummary* c = Summary(name);
        if (!c) EdAssertFail("summary", kUiChSelectSrc, ED_LINE(355));
        // With no entry selected in the list the status falls back to 0; otherwise it is the value
        // from kStatus, not the position.
        i32 index = UiOptDropSelected(Child(ID_STATUS));
        u32 status = index < 0 ? 0 : CtlDropListGetItemValue(Child(ID_STATUS), (u32)index);
        if (status >= 4) EdAssertFail("status < 4", kUiChSelectSrc, ED_LINE(358));
        UiChPlayRecord r;
        // Clears the whole record, so the appearance bytes beyond the copied length are zero.
        memset(&r, 0, sizeof r);
        memcpy(r.key, c->id, 16);
        StrCopyW(r.name, c->name, GC_NAME_CHARS);
        // Never copies more than 64 bytes: a summary that claims 80 is cut to 64.
        r.appearanceBytes = c->appearanceBytes <= 64 ? c->appearanceBytes : 64;
        memcpy(r.appearance, c->appearance, r.appearanceBytes);
        r.statusOverride = status;
        FrNotifyParent(frame, 14, &r, nullptr);
    }

    void OpenDialog(u32 id, FrProc proc) {
        if (HFrame old = Child(id)) FrDestroy(old);
        // The dialog receives the address of this local pointer, so it has to copy the name while
        // it is being created, as the delete and rename dialogs do.
        const wchar* name = selected;
        FrCreate(frame, 48, id, proc, (uintptr_t)&name, nullptr);
        // The screen stays disabled until the dialog's notification is handled in OnNotify.
        FrEnable(frame, 0);
    }

    void OnRenamed(const RenamePair& pair) {
        HideInfo();
        i32 slot = SlotOf(pair.oldName);
        if (slot >= 0) {
            // The entry is changed in place and the list is not sorted again, so the character
            // keeps its slot on screen.
            GcCharacterSummary& c = slots.data[slot].summary;
            StrCopyW(c.name, pair.newName, GC_NAME_CHARS);
            // Clears the status that asked for a new name; otherwise the next press of play would
            // open the rename dialog again.
            c.value = 0;
        }
        StrCopyW(selected, pair.newName, NAME_CHARS);
        // The saved slot order goes by the name-sorted list, in which the new name may stand
        // elsewhere.
        UiChListSaveOrderRenamed(pair.oldName, pair.newName, slotCount);
        ShowInfo(selected);
        FrNotifyParent(frame, 13, (void*)&pair, nullptr);
        if (!FrIsValid(frame)) return;
        if (HFrame strip = Child(ID_SELECTOR)) FrSendMsg(strip, 75, (void*)&pair, nullptr);
        UpdateButtons();
    }

    void ShowPurchase(u32 offerFlags) {
        // Stored before the panel is touched, because NOTICE_PURCHASE_FLAGS is answered from this
        // field.
        purchaseFlags = offerFlags;
        HFrame panel = Child(ID_PURCHASE);
        // The panel is made with the first offer and reused afterwards, receiving the new flags
        // through message 70.
        if (!panel) panel = FrCreate(frame, 0, ID_PURCHASE, UiChPurchaseProc, 0, u"Purchase");
        FrSendMsg(panel, 70, (void*)(uintptr_t)offerFlags, nullptr);
        FrApplyLayout(frame, kLayout);
    }

    void RequestDelete(const wchar* name) {
        // OnReply removes the wait box and enables the screen again, whatever the result is.
        FrEnable(frame, 0);
        FrCreate(frame, 0, ID_DELETE_WAIT, DlgNetCancelProc, 0, nullptr);
        GcDeleteCharacter(name);
    }

    void OnDeleted(const wchar* name) {
        FrNotifyParent(frame, 10, (void*)name, nullptr);
        if (!FrIsValid(frame)) return;
        if (HFrame strip = Child(ID_SELECTOR)) FrSendMsg(strip, 74, (void*)name, nullptr);
        if (!FrIsValid(frame)) return;
        // Emptied before the rebuild further down, which would otherwise try to keep the deleted
        // character selected.
        selected[0] = 0;
        UpdateButtons();
        HideInfo();
        // The positions of the others are kept: the deleted name holds its place while the saved
        // order is applied, then gives it up.
        Array<UiChListEntry> list;
        UiChListEntry gone;
        memset(&gone, 0, sizeof gone);
        gone.order = -1;
        StrCopyW(gone.summary.name, name, GC_NAME_CHARS);
        list.Add(gone);
        characters = UiChListBuild(&list, slotCount);
        UiChListApplySavedOrder(&list);
        for (u32 i = 0; i < list.count; i++)
            if (StrCmpW(list.data[i].summary.name, name, GC_NAME_CHARS) == 0) {
                // The loop ends right after the removal, which shifts the entries behind it.
                list.RemoveAt(i);
                break;
            }
        UiChListSaveOrder(&list);
        if (characters) characters--;
        if (!characters) {
            Select(nullptr, false);
            // With nobody left the parent is sent on to creation at slot 0, and it may destroy the
            // screen in doing so.
            FrNotifyParent(frame, 8, (void*)(uintptr_t)0, nullptr);
            if (!FrIsValid(frame)) return;
        }
        Rebuild(sortOrder);
    }

    // ---- replies and notifications ----

    void OnReply(const UiPostedRecord* p) {
        // A record without data is dropped here, even for the codes whose handling does not read
        // any.
        if (!p || !p->data) return;
        switch (p->code) {
        case POSTED_ACCOUNT:
        case POSTED_MASKS: OnAccountChanged(); return;
        case POSTED_CREATED: Rebuild(sortOrder); return;
        case POSTED_OFFERS: {
            if (p->bytes < 8) {
                LogPrintf(2, "UiChSelect: purchase offers of %u bytes dropped", p->bytes);
                return;
            }
            u32 words[2];
            memcpy(words, p->data, 8);
            // Only the second word, the flags, is used.
            ShowPurchase(words[1]);
            return;
        }
        case POSTED_DELETED:
        case POSTED_SELECTED: {
            if (p->bytes < 4) {
                LogPrintf(2, "UiChSelect: reply %u of %u bytes dropped", p->code, p->bytes);
                return;
            }
            // Zeroed first, so a reply that carries only its 4-byte result yields an empty name.
            NamedReply r{};
            memcpy(&r, p->data, p->bytes < sizeof r ? p->bytes : sizeof r);
            r.name[GC_NAME_CHARS - 1] = 0;
            // The wait is ended before the result is looked at, so the cancelled and failed cases
            // also leave a usable screen.
            if (HFrame wait = Child(p->code == POSTED_DELETED ? ID_DELETE_WAIT : ID_SELECT_WAIT)) FrDestroy(wait);
            FrEnable(frame, 1);
            if (r.result == 1) return;
            if (r.result != 0) {
                UiErrorReply reply{};
                reply.result = (u32)r.result;
                reply.name = r.name;
                if (HFrame old = Child(ID_ERROR)) FrDestroy(old);
                UiErrorShow(frame, ID_ERROR, p->code, &reply);
                return;
            }
            // A deletion goes by the name in the reply, while a selection plays whatever is
            // selected now and does nothing if that has been cleared.
            if (p->code == POSTED_DELETED) OnDeleted(r.name);
            else if (selected[0]) Play(selected);
            return;
        }
        default: return;
        }
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Child 0, the title, makes no sound.
        if (n->code == FR_NOTIFY_FIRST_CONTROL && n->childId) UiPlaySound(UiIdName(SOUND_BUTTON), 0);
        switch (n->childId) {
        case ID_ACCOUNT_RESTRICT:
            if (n->code == 11) FrNotifyParent(frame, 11, nullptr, nullptr);
            return;
        case ID_LOGOUT:
            if (n->code == 6) FrNotifyParent(frame, 11, nullptr, nullptr);
            return;
        case ID_PLAY:
        case ID_PLAY_NO_CHAR:
            if (n->code == 6) OnPlayPressed();
            return;
        case ID_PURCHASE:
            if (n->code == 6) UiOpenUrlById(48);
            return;
        case ID_CREATE:
        case ID_CREATE_NO_CHAR:
            if (n->code == 6) {
                // The strip's own slot comes first. If it reports none, an existing selection
                // keeps selectedSlot as it is, and without a selection the first empty slot is
                // taken.
                i32 slot = -1;
                if (HFrame strip = Child(ID_SELECTOR)) FrSendMsg(strip, 73, nullptr, &slot);
                if (slot >= 0) selectedSlot = slot;
                else if (!selected[0]) selectedSlot = FirstEmptySlot();
                Create();
            }
            return;
        case ID_DELETE:
            if (n->code == 6) {
                if (!selected[0]) EdAssertFail("selected", kUiChSelectSrc, ED_LINE(455));
                OpenDialog(ID_DELETE_DIALOG, UiChDeleteProc);
            }
            return;
        case ID_DELETE_DIALOG:
            if (n->code == 2) FrEnable(frame, 0);
            else if (n->code == 3 || n->code == 7) FrEnable(frame, 1);
            else if (n->code == 6 && n->in) {
                // Enabled to undo the dialog's hold on the screen; RequestDelete disables it again
                // at once for its own wait.
                FrEnable(frame, 1);
                wchar name[GC_NAME_CHARS];
                StrCopyW(name, (const wchar*)n->in, GC_NAME_CHARS);
                RequestDelete(name);
            }
            return;
        case ID_EDIT_ACCOUNT:
            if (n->code == 6) FrNotifyParent(frame, 6, nullptr, nullptr);
            return;
        case ID_RENAME:
            if (n->code == 6) {
                if (!selected[0]) EdAssertFail("selected", kUiChSelectSrc, ED_LINE(700));
                OpenDialog(ID_PAID_RENAME_DIALOG, UiChPaidRenameProc);
            }
            return;
        case ID_PAID_RENAME_DIALOG:
        case ID_RENAME_DIALOG:
            if (n->code == 2) FrEnable(frame, 0);
            else if (n->code == 3 || n->code == 7) FrEnable(frame, 1);
            else if (n->code == 6 && n->in) {
                FrEnable(frame, 1);
                RenamePair pair;
                // Copied because the record belongs to the dialog's stack and OnRenamed sends
                // notifications of its own while using it.
                memcpy(&pair, n->in, sizeof pair);
                OnRenamed(pair);
            }
            return;
        case ID_SELECTOR:
            if (n->code == 7 && n->in) {
                const UiChSelectorNotice* c = (const UiChSelectorNotice*)n->in;
                wchar name[NAME_CHARS] = {};
                if (c->name) StrCopyW(name, c->name, GC_NAME_CHARS);
                Select(name, true);
                if (!FrIsValid(frame)) return;
                // The index is unsigned in the notice; one that is negative when read as signed,
                // such as 0xFFFFFFFF, becomes slot 0.
                selectedSlot = (i32)c->index < 0 ? 0 : (i32)c->index;
                // A plain selection ends here. An activation goes on to play the character or, on
                // an empty slot, to create one, under the same conditions as the buttons.
                if (!c->activated) return;
                if (selected[0]) {
                    if (FrIsEnabled(frame) && !(flags & FLAG_NO_CAMPAIGN)) OnPlayPressed();
                } else if (FrIsEnabled(frame) && !(flags & FLAG_NO_CAMPAIGN) && characters < slotCount) {
                    Create();
                }
            }
            return;
        case ID_SORT:
            if (n->code == 6) {
                // The pointer argument carries the list position itself. It is checked against the
                // number of sort orders before it is stored or used.
                i32 entry = (i32)(intptr_t)n->in;
                if (entry < 0 || entry >= (i32)UI_CH_SORT_COUNT) return;
                PrSetEnum(PR_ENUM_CHAR_SORT_ORDER, (u32)entry);
                Rebuild((u32)entry);
            }
            return;
        case ID_DELETE_WAIT:
            // The screen is not enabled here: that happens when the reply to the request arrives
            // in OnReply.
            if (n->code == 7) GcCancelRequest(REQUEST_DELETE);
            return;
        case ID_SELECT_WAIT:
            if (n->code == 7) GcCancelRequest(REQUEST_SELECT);
            return;
        default: return;
        }
    }

    // Without a strip to ask, a create button pressed with nothing selected takes the first
    // empty slot.
    i32 FirstEmptySlot() const {
        for (u32 i = 0; i < slots.count; i++)
            if (!slots.data[i].summary.name[0]) return (i32)i;
        return 0;
    }

    // Returns 1 when the message has been answered and 0 otherwise, which OnHook turns into 0 and
    // -1.
    u32 Request(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 70:
            if (out) *(i32*)out = selectedSlot;
            return 1;
        case 71:
            Select((const wchar*)in, false);
            // A null or empty name clears the selection and plays nothing, which also keeps
            // OnPlayPressed from hitting its assertion.
            if (selected[0]) OnPlayPressed();
            return 1;
        case 72: Select((const wchar*)in, false); return 1;
        case 73: Rebuild(sortOrder); return 1;
        case NOTICE_CAMPAIGNS: OnAccountChanged(); return 1;
        case NOTICE_PURCHASE_FLAGS:
            if (out) {
                // Three words with the flags in the middle; the buffer behind out must have room
                // for 12 bytes.
                const u32 record[3] = {0, purchaseFlags, 0};
                memcpy(out, record, sizeof record);
            }
            return 1;
        // Returns 0 even after acting on the record, so OnHook reports -1 for a posted record just
        // as for a message it does not know.
        case FR_NOTICE_POSTED: OnReply((const UiPostedRecord*)in); return 0;
        default: return 0;
        }
    }

    static bool HookMessage(u32 m) {
        // Has to name every message that Request handles; a new case there needs its number added
        // here.
        return (m >= 70 && m <= 73) || m == NOTICE_CAMPAIGNS || m == NOTICE_PURCHASE_FLAGS || m == FR_NOTICE_POSTED;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        u32 handled = Request(r, in, out);
        return handled ? 0 : -1;
    }
};

// Null unless the live screen belongs to exactly this frame, so a handle of an earlier screen
// finds nothing.
UiChSelect* From(HFrame frame) { return g_live && g_live->frame == frame ? g_live : nullptr; }

}  // namespace

u32 UiChSelectProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiChSelect>(record, in, out);
}

u32 UiChSelectGetState(HFrame frame, UiChSelectState* out) {
    UiChSelect* s = From(frame);
    // Without a live screen on this frame the result is 0 and the output is left untouched.
    if (!s) return 0;
    out->characters = s->characters;
    out->slotCount = s->slotCount;
    out->flags = s->flags;
    out->selectedSlot = s->selectedSlot;
    StrCopyW(out->selected, s->selected, NAME_CHARS);
    out->restrictionText = s->restrictionText;
    return 1;
}
