// The friends window: the player's own status with a drop list to change it, and the friend
// table's entries in five collapsible sections (friends online and offline, ignored players
// and the two types kept on this client), with boxes to add names. While the friend service
// cannot be used the window shows the re-authentication panel instead.
#include <algorithm>
#include <cstring>
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/GmName.h"
#include "Engine/Controls/Ctl.h"
#include "Friend/Friend.h"
#include "Gm/Hud/GmSocialInt.h"
#include "Net/Gc/Gc.h"

namespace {

// Shows the friend table as rows in five sections and turns clicks and typed names into calls on
// the friend service. The window holds one child, the list or the re-authentication panel, and
// rebuilds it when the service's state changes. Requests go up: a section's box notifies the list,
// which adds or retypes the entry. Results come down: the friend notices reach the list, which
// sends the sections messages 70 to 73 to add rows, update limits, remove rows or reset boxes.
// Rows are found by entry id, which is also their child id, and the expanded state outlives the
// window.
enum : u32 {
    SECTIONS = 5,
    NO_SECTION = 5,
    CHILD_LIST = 0,
    CHILD_REAUTH = 1,
    CHILD_VIEW = 0,
    ITEM_STATUS = 1,
    ITEM_FRIEND_BOX = 1,
    ITEM_IGNORE_BOX = 2,
    ITEM_ROWS = 3,
    ITEM_HEADER = 4,
    CHILD_ROW_NAME = 1,
    CHILD_ROW_STATUS = 2,
    CHILD_STATUS_NAME = 0,
    CHILD_STATUS_LABEL = 1,
    CHILD_STATUS_LIST = 2,
    POSTED_FRIEND_SERVICE = 43,
    FRIENDS_MAX = 100,
    IGNORED_MAX = 20,
    N_WHISPER = 0x1000008F,
    FLAG_ACTIVE_NAME = 0x01,
    FLAG_FRIEND_BOX = 0x20,
    FLAG_IGNORE_BOX = 0x40,
};

// Bits 0 to 4 of flags allow the row action of the same number, and bits 5 and 6 give the section
// an add box. 0x2D has bits 0, 2, 3 and 5: whisper, remove, ignore and the friend box.
struct SectionRow {
    u32 flags, label, hint, type;
    u8 colour[4];
};
const SectionRow kSections[SECTIONS] = {
    {0x2D, 486, 497, 1, {184, 234, 255, 255}}, {0x0C, 487, 0, 1, {160, 160, 160, 255}},
    {0x52, 488, 498, 2, {240, 240, 240, 255}}, {0x0B, 59771, 0, 3, {240, 240, 240, 255}},
    {0x0B, 59772, 0, 4, {240, 240, 240, 255}},
};
// Without a remembered placement or the window's form the window opens at this size.
const float kWindowSize[2] = {260, 280};
// The status drop list: entry -> status set, and status -> entry shown.
const u32 kEntryLabel[4] = {494, 491, 492, 493};
// This and the next table are inverses and must be changed together: entry 1 sets status 3, and
// status 3 shows entry 1.
const u32 kEntryStatus[4] = {1, 3, 2, 0};
const u32 kStatusEntry[4] = {3, 0, 2, 1};

// 0x1F has all five bits set, so everything starts open. Collapsing section 2 clears bit 2 and
// leaves 0x1B.
u32 g_expanded = 0x1F;  // one bit per section, for as long as the program runs

HFrame SectionList(HFrame section) { return FrGetChild(section, 0); }
HFrame Rows(HFrame section) { return CtlFrameListGetItem(SectionList(section), ITEM_ROWS); }

// Gives 1 when a belongs after b. If either entry has left the table there is no name to compare,
// and 0 makes no claim about the order.
u32 RowCompare(HFrame a, HFrame b) {
    const FriendEntry* x = FriendGet(FrGetChildId(a));
    const FriendEntry* y = FriendGet(FrGetChildId(b));
    if (!x || !y) return 0;
    return GmFriendsNameCompare(x->name, y->name) > 0;
}

// ---- a row ----

void RowText(HFrame row, const FriendEntry* e, u32 section) {
    HFrame name = FrGetChild(row, CHILD_ROW_NAME);
    if (!name) return;
    std::u16string text = GmSocialLiteral(e->name);
    // Offline and ignored rows show the bare name; the rest may add the current name and the map.
    if (section != 1 && section != 2) {
        // The current name is added when it is known and differs from the entry's own name.
        if (e->currentName[0] && StrCmpW(e->currentName, e->name))
            text = (const char16_t*)TextFormat(489, (u32)TEXT_PARAM_STR1, e->name, 8u, e->currentName, 0u);
        // Location 0 counts as unknown, and the upper bound keeps ConstMissionGet inside its
        // table.
        if (e->location && e->location < CONST_MAP_COUNT)
            text = (const char16_t*)TextConcatFormat((const wchar*)text.c_str(), 2067, (u32)TEXT_PARAM_STR1, u"", 11u,
                                                     TextFromId(ConstMissionGet(e->location)->values[0]), 0u);
    }
    CtlTextSetText(name, (const wchar*)text.c_str());
}

void RowAction(HFrame row, u32 action) {
    // The entry is looked up at the moment of the action, so a row whose entry is already gone
    // does nothing.
    const FriendEntry* e = FriendGet(FrGetChildId(row));
    if (!e) return;
    switch (action) {
    case 0: {
        // The name in use now is preferred as the whisper's target; without one the stored name
        // serves.
        const wchar* name = e->currentName[0] ? e->currentName : e->name;
        FrPostNotice(N_WHISPER, (void*)name, nullptr);
        return;
    }
    // The row itself is not touched here: the list moves it when the change notice comes back.
    case 1: FriendSetType(e->id, FRIEND_TYPE_FRIEND); return;
    case 2:
    case 4: FriendRemove(e->id); return;
    case 3: FriendSetType(e->id, FRIEND_TYPE_IGNORED); return;
    default: return;
    }
}

u32 RowProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame f = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const FriendEntry* e = FriendGet(FrGetChildId(f));
        if (!e) break;
        const u32 section = FriendSection(e->type, e->status);
        const u32 flags = section < SECTIONS ? kSections[section].flags : 0;
        // The section is fixed for the row's life. When an entry changes, the list destroys its
        // row and creates another, so this value need not be updated.
        FrSetUserData(f, section);
        if (HFrame name =
                FrCreate(f, flags & FLAG_ACTIVE_NAME ? 0xA0000 : 0xA0002, CHILD_ROW_NAME, CtlTextProc, 0, nullptr)) {
            const u32 colour = GmSocialColourWord(kSections[section < SECTIONS ? section : 0].colour);
            FrSendMsg(name, 74, (void*)&colour, nullptr);
        }
        RowText(f, e, section);
        const u32 statusText = e->status == 2 ? 496u : e->status == 3 ? 495u : 0u;
        if (statusText)
            if (HFrame s = FrCreate(f, 0xA0000, CHILD_ROW_STATUS, CtlTextProc, 0, nullptr)) {
                const u8 white[4] = {240, 240, 240, 255};
                const u32 colour = GmSocialColourWord(white);
                FrSendMsg(s, 74, (void*)&colour, nullptr);
                CtlTextSetText(s, TextFromId(statusText));
            }
        break;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        const u32 section = (u32)FrGetUserData(f);
        // Bit 0 makes the name active, so a click in such a section is a whisper. Other sections
        // swallow the click as well.
        if (m && m->button == 0 && section < SECTIONS && (kSections[section].flags & 1)) RowAction(f, 0);
        return 1;
    }
    case FR_MSG_MOUSE_OVER: {
        const u32 section = (u32)FrGetUserData(f);
        HFrame name = FrGetChild(f, CHILD_ROW_NAME);
        if (!name || section >= SECTIONS || !(kSections[section].flags & 1)) break;
        const u8 hover[4] = {223, 245, 255, 255};
        // A nonzero in means the mouse has entered; zero restores the section's own colour.
        const u32 colour = GmSocialColourWord(in ? hover : kSections[section].colour);
        FrSendMsg(name, 74, (void*)&colour, nullptr);
        break;
    }
    case 70: {
        // An action of the row's menu (0 whisper, 1 make friend, 2 remove, 3 ignore, 4 remove),
        // offered by the section's flags.
        const u32 action = (u32)(uintptr_t)in, section = (u32)FrGetUserData(f);
        // The flags are checked again here, so an action the section does not offer is dropped
        // even if it is sent.
        if (action < 5 && section < SECTIONS && (kSections[section].flags & (1u << action))) RowAction(f, action);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        FrSize name{};
        if (HFrame n = FrGetChild(f, CHILD_ROW_NAME)) FrGetLayoutSize(&name, n, FrSize{msg->w, msg->h});
        *msg->wanted = FrSize{msg->w, std::max(name.h, 20.0f)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        // The status text takes its own width at the right and the name gets what is left: in 200
        // with a status 50 wide, the name is 150 wide.
        float right = size[0];
        if (HFrame s = FrGetChild(f, CHILD_ROW_STATUS)) {
            FrSize got{};
            FrGetLayoutSize(&got, s, FrSize{size[0], size[1]});
            right -= got.w;
            FrSetRectAnchored(s, FrPoint{right, 0}, FrSize{got.w, size[1]});
        }
        if (HFrame n = FrGetChild(f, CHILD_ROW_NAME)) FrSetRectAnchored(n, FrPoint{0, 0}, FrSize{right, size[1]});
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- a section ----

bool BoxEnabled(HFrame box) { return box && FrIsEnabled(box); }

// Must run after anything that changes the rows, a box's enabled state or the expanded bit, since
// all three decide what shows. The header has no test of its own: it appears and disappears with
// the section.
void ApplyVisibility(HFrame section) {
    const u32 index = (u32)FrGetUserData(section);
    HFrame list = SectionList(section);
    if (!list) return;
    const bool open = (g_expanded >> index) & 1;
    HFrame rows = Rows(section);
    if (rows) FrShow(rows, open);
    bool boxes = false;
    for (u32 item : {(u32)ITEM_FRIEND_BOX, (u32)ITEM_IGNORE_BOX})
        if (HFrame box = CtlFrameListGetItem(list, item)) {
            // Enabled decides whether a box may show at all, open whether it shows now. Keeping
            // the two apart lets a collapsed section remember that its box is usable.
            FrShow(box, open && FrIsEnabled(box));
            boxes |= BoxEnabled(box);
        }
    // Starts as empty, so a section without a row list counts as having no rows.
    u32 empty = 1;
    if (rows) FrSendMsg(rows, 77, nullptr, &empty);
    // An enabled box keeps an empty section visible, even collapsed; otherwise the header for
    // opening it again would be gone too.
    FrShow(section, !empty || boxes);
}

// A row made or gone: the rows keep their place and size, and a new row that sorts last is not
// moved, so they are arranged again here; the section is told of its new height.
void RowsChanged(HFrame rows) {
    if (!FrIsValid(rows)) return;
    // The old layout has to be marked invalid before the update.
    FrInvalidateLayout(rows);
    FrUpdateLayout(rows);
}

u32 SectionProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame f = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const u32 index = in ? (u32) * (const uintptr_t*)in : 0;
        FrSetUserData(f, index);
        HFrame list = FrCreate(f, 0x300, 0, CtlFrameListProc, 0, nullptr);
        if (!list) break;
        const SectionRow& s = kSections[index < SECTIONS ? index : 0];
        const wchar* label = TextFromId(s.label);
        // labelRecord points into this copy, which therefore has to outlive the header's creation
        // below.
        const std::u16string keep(label);
        const wchar* labelRecord[1] = {(const wchar*)keep.c_str()};
        if (HFrame header = CtlFrameListAddItem(list, 0, ITEM_HEADER, GmShellOr(GmShell().groupHeader, CtlBtnProc),
                                                (uintptr_t)labelRecord))
            FrSendMsg(header, 72, (void*)(uintptr_t)((g_expanded >> index) & 1), nullptr);
        for (u32 item : {(u32)ITEM_FRIEND_BOX, (u32)ITEM_IGNORE_BOX}) {
            if (!(s.flags & (item == ITEM_FRIEND_BOX ? FLAG_FRIEND_BOX : FLAG_IGNORE_BOX))) continue;
            if (HFrame box = CtlFrameListAddItem(list, 0x92E000, item, GmSocialEditProc(), 0)) {
                FrSendMsg(box, 74, (void*)(uintptr_t)FRIEND_NAME_CHARS, nullptr);
                FrSendMsg(box, 76, (void*)TextFromId(s.hint), nullptr);
            }
        }
        // Gives the rows their sort function before any are added, so new ones can be placed by
        // name.
        if (HFrame rows = CtlFrameListAddItem(list, 0x300, ITEM_ROWS, CtlFrameListProc, 0))
            FrSendMsg(rows, 84, (void*)RowCompare, nullptr);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The section's frame list wraps what its items report: the outer code is 6 and the item's
        // own record is in n->in.
        if (!n || n->code != 6 || !n->in) return 0;
        const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
        const u32 index = (u32)FrGetUserData(f);
        if (inner->childId == ITEM_HEADER && inner->code == 6) {
            // The header sends its new open state, which becomes this section's bit.
            if (inner->in) g_expanded |= 1u << index;
            else g_expanded &= ~(1u << index);
            ApplyVisibility(f);
        } else if ((inner->childId == ITEM_FRIEND_BOX || inner->childId == ITEM_IGNORE_BOX) && inner->frame) {
            HFrame box = inner->frame;
            if (inner->code == 9) {
                // One unit more than the longest name, for the terminator.
                wchar name[FRIEND_NAME_CHARS + 1] = {};
                CtlEditGetText(box, FRIEND_NAME_CHARS + 1, name);
                if (!name[0]) return 0;
                GmNameNormalize(name);
                // The box stays disabled while the request is under way. Message 73, sent after
                // any friend notice, enables it again within the limits.
                FrEnable(box, 0);
                FrClearModels(box);
                // name is a local buffer, so the list has to finish with it during this call, as
                // AddName does.
                FrNotifyParent(f, 6, name, nullptr);
            } else if (inner->code == 10) {
                CtlEditSetText(box, u"");
                if (FrGetFocus() == box) FrSetFocus(0);
            } else if (inner->code == 11 && FrGetFocus() == box) {
                FrSetFocus(0);
            }
        }
        return 0;
    }
    case 70:
        if (HFrame rows = Rows(f)) {
            const u32 id = (u32)(uintptr_t)in;
            // The entry's id serves as both the item's id and its parameter; RowProc reads the
            // entry through the child id.
            CtlFrameListAddItem(rows, 0, id, RowProc, id);
            RowsChanged(rows);
            // The section may have been hidden for lack of rows, and the new row has to bring it
            // back.
            ApplyVisibility(f);
        }
        return 0;
    case 71:
    case 73:
        for (u32 item : {(u32)ITEM_FRIEND_BOX, (u32)ITEM_IGNORE_BOX})
            if (HFrame box = CtlFrameListGetItem(SectionList(f), item)) {
                // The two messages use in differently: 71 carries the wish to enable, 73 always
                // enables and carries whether to clear the text.
                const u32 on = record->message == 73 ? 1 : (u32)(uintptr_t)in;
                // With 99 friends the box is still enabled, with 100 it is not; ignored names stop
                // at 20 in the same way.
                const u32 limit = item == ITEM_FRIEND_BOX ? FriendGetCount(FRIEND_TYPE_FRIEND) < FRIENDS_MAX
                                                          : FriendGetCount(FRIEND_TYPE_IGNORED) < IGNORED_MAX;
                FrEnable(box, on && limit);
                if (record->message == 73 && in) {
                    CtlEditSetText(box, u"");
                    if (FrGetFocus() == box) FrSetFocus(0);
                }
            }
        ApplyVisibility(f);
        return 0;
    case 72:
        if (in)
            if (HFrame rows = Rows(f))
                if (HFrame row = FrGetChild(rows, *(const u32*)in)) {
                    FrDestroy(row);
                    RowsChanged(rows);
                }
        ApplyVisibility(f);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        FrSize got{};
        if (HFrame list = SectionList(f)) FrGetLayoutSize(&got, list, FrSize{msg->w, msg->h});
        *msg->wanted = FrSize{msg->w, got.h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame list = SectionList(f)) FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{size[0], size[1]});
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the status header ----

u32 StatusProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame f = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (HFrame name = FrCreate(f, 0xA0000, CHILD_STATUS_NAME, CtlTextProc, 0, u"CharName")) {
            const u8 bright[4] = {184, 234, 255, 255};
            const u32 colour = GmSocialColourWord(bright);
            FrSendMsg(name, 74, (void*)&colour, nullptr);
            FrSetTextStyle(name, 8);
            if (const wchar* own = ChCliPlayerGetName(ChCliGetOwnPlayerNumber())) CtlTextSetText(name, own);
        }
        if (HFrame label = FrCreate(f, 0, CHILD_STATUS_LABEL, CtlTextProc, 0, u"StatusLabel"))
            CtlTextSetText(label, TextFromId(490));
        const FrProc drop = GmShellOr(GmShell().dropList, CtlDropListProc);
        if (HFrame list = FrCreate(f, 0, CHILD_STATUS_LIST, drop, 0, u"StatusList")) {
            // Each item's value is its index, so the notification below returns an index into
            // kEntryStatus.
            for (u32 i = 0; i < 4; i++) CtlDropListAddItem(list, TextFromId(kEntryLabel[i]), i);
            const u32 status = FriendGetStatus();
            // A status outside the table is shown like status 0, which is entry 3.
            FrSendMsg(list, 81, (void*)(uintptr_t)kStatusEntry[status < 4 ? status : 0], nullptr);
        }
        // The children were created with names and without rectangles; the named layout is applied
        // once all of them exist.
        FrApplyLayout(f, u"FriendsListStatus");
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId == CHILD_STATUS_LIST && n->code == 6) {
            const u32 entry = (u32)(uintptr_t)n->in;
            if (entry < 4) FriendSetStatus(kEntryStatus[entry]);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the list ----

HFrame Section(HFrame list, u32 section) {
    HFrame view = FrGetChild(list, CHILD_VIEW);
    HFrame content = view ? CtlViewGetContent(view) : 0;
    // Item 1 is the status header, so section s is item 2 + s, from 2 to 6. Gives 0 while the view
    // or its content is missing.
    return content ? CtlFrameListGetItem(content, 2 + section) : 0;
}

// Besides the limits, message 71 makes each section work out its visibility again.
void UpdateLimits(HFrame list) {
    for (u32 s = 0; s < SECTIONS; s++)
        if (HFrame section = Section(list, s)) FrSendMsg(section, 71, (void*)(uintptr_t)1, nullptr);
}

void ResetBoxes(HFrame list, u32 clear) {
    for (u32 s = 0; s < SECTIONS; s++)
        if (HFrame section = Section(list, s)) FrSendMsg(section, 73, (void*)(uintptr_t)clear, nullptr);
}

void AddEntry(HFrame list, const FriendEntry* e) {
    const u32 section = FriendSection(e->type, e->status);
    // An entry whose type belongs to no section gets no row.
    if (HFrame s = section < SECTIONS ? Section(list, section) : 0) FrSendMsg(s, 70, (void*)(uintptr_t)e->id, nullptr);
}

// Asks all sections instead of computing one: a changed entry already carries its new type and
// status, which no longer tell where its old row is.
void RemoveEverywhere(HFrame list, u32 id) {
    for (u32 s = 0; s < SECTIONS; s++)
        if (HFrame section = Section(list, s)) FrSendMsg(section, 72, &id, nullptr);
}

void AddName(u32 section, const wchar* name) {
    // Friends online and offline are both type 1; from section 2 on, the type equals the section
    // number.
    const u32 type = section <= 1 ? 1 : section;
    // A name already in the table is retyped instead of added twice: typing an ignored player into
    // the friend box turns that entry into a friend.
    if (const FriendEntry* e = FriendFind(name)) FriendSetType(e->id, type);
    else FriendAdd(name, name, type);
}

u32 ListProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame f = record->frame;
    const u32 m = record->message;
    switch (m) {
    case FR_MSG_CREATE: {
        HFrame view = FrCreate(f, 0x20080, CHILD_VIEW, GmSocialViewProc(), 0, nullptr);
        if (!view) break;
        const CtlViewChildDesc desc{0, CtlFrameListProc, 0};
        CtlViewSetContent(view, &desc);
        HFrame content = CtlViewGetContent(view);
        if (!content) break;
        CtlFrameListAddItem(content, 0, ITEM_STATUS, StatusProc, 0);
        for (u32 s = 0; s < SECTIONS; s++) CtlFrameListAddItem(content, 0, 2 + s, SectionProc, s);
        // Entries known before the window opened send no notice, so they are added here; the
        // notices registered next bring later changes.
        u32 cursor = 0;
        while (const FriendEntry* e = FriendNext(&cursor)) AddEntry(f, e);
        for (u32 code : {(u32)FRIEND_NOTICE_ADDED, (u32)FRIEND_NOTICE_REFUSED, (u32)FRIEND_NOTICE_REMOVED,
                         (u32)FRIEND_NOTICE_CHANGED})
            FrRegisterNotice(f, code);
        // Comes after the rows, so that sections with neither rows nor a usable box are hidden
        // from the start.
        UpdateLimits(f);
        break;
    }
    case FRIEND_NOTICE_ADDED:
        if (in) AddEntry(f, *(const FriendEntry* const*)in);
        UpdateLimits(f);
        ResetBoxes(f, 1);
        break;
    // A refusal enables the boxes again but keeps the typed name, so it can be corrected; the
    // other notices clear it.
    case FRIEND_NOTICE_REFUSED: ResetBoxes(f, 0); break;
    case FRIEND_NOTICE_REMOVED:
        if (in) RemoveEverywhere(f, *(const u32*)in);
        UpdateLimits(f);
        ResetBoxes(f, 1);
        break;
    case FRIEND_NOTICE_CHANGED: {
        const FriendChangedNotice* n = (const FriendChangedNotice*)in;
        if (n && n->entry) {
            // Removing before adding rebuilds the row even when the section is the same, which
            // refreshes its text and sort place. The other order would find and destroy the new
            // row as well.
            RemoveEverywhere(f, n->entry->id);
            AddEntry(f, n->entry);
        }
        UpdateLimits(f);
        ResetBoxes(f, 1);
        break;
    }
    case FR_MSG_NOTIFY: {
        // A section's add box: {section item} -> {name}, wrapped by the frame lists.
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6 || !n->in) return 0;
        const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
        // The range check keeps out the status header, item 1, whose id would wrap around in the
        // subtraction.
        if (inner->childId >= 2 && inner->childId < 2 + SECTIONS && inner->code == 6 && inner->in)
            AddName(inner->childId - 2, (const wchar*)inner->in);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame view = FrGetChild(f, CHILD_VIEW)) FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{size[0], size[1]});
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

void MakeContent(HFrame window, u32 usable) {
    // Everything goes first, so list and panel never exist side by side. Without a panel from the
    // shell, an unusable service leaves the window empty.
    FrDestroyChildren(window);
    if (usable) FrCreate(window, 0x80, CHILD_LIST, ListProc, 0, nullptr);
    else if (GmShell().reauth) FrCreate(window, 0x80, CHILD_REAUTH, GmShell().reauth, 0, nullptr);
}

u32 g_windows;

}  // namespace

// Ignores case for a to z and compares other characters by code value. "anna" equals "ANNA", and
// "Ann" comes before "Anna" because its terminator is the smaller value.
i32 GmFriendsNameCompare(const wchar* a, const wchar* b) {
    for (;; a++, b++) {
        wchar x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x = (wchar)(x - 32);
        if (y >= u'a' && y <= u'z') y = (wchar)(y - 32);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

u32 FriendSection(u32 type, u32 status) {
    switch (type) {
    // Status 0 and the unknown status both count as offline, so a friend is listed there until a
    // real status arrives.
    case FRIEND_TYPE_FRIEND: return status == 0 || status == FRIEND_STATUS_UNKNOWN ? 1u : 0u;
    case FRIEND_TYPE_IGNORED: return 2;
    case FRIEND_TYPE_LOCAL3: return 3;
    case FRIEND_TYPE_LOCAL4: return 4;
    default: return NO_SECTION;
    }
}

u32 FriendsWindowProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame f = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        // One window at a time: the count has to be back at 0, through the destroy message, before
        // another is created.
        ED_ASSERT(g_windows == 0, "GmFriends", ED_LINE(900));
        g_windows++;
        MakeContent(f, GcIsLoggedIn() ? 1 : 0);
        FrRegisterNotice(f, FR_NOTICE_POSTED);
        break;
    case FR_MSG_DESTROY:
        if (g_windows) g_windows--;
        break;
    case FR_NOTICE_POSTED: {
        // Mirrors the layout of the posted record, so the order and size of the fields must stay
        // as the sender has them.
        struct Posted {
            u32 code, channel, bytes;
            const u8* data;
        };
        const Posted* p = (const Posted*)in;
        if (p && p->code == POSTED_FRIEND_SERVICE && p->data && p->bytes >= 4) {
            u32 flag = 0;
            // Copied byte by byte because data need not be aligned for a u32; the length test
            // before it guarantees the four bytes.
            memcpy(&flag, p->data, 4);
            MakeContent(f, flag ? 1 : 0);
        }
        break;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        // One of the two children exists at most, and it fills the whole window.
        for (u32 id : {(u32)CHILD_LIST, (u32)CHILD_REAUTH})
            if (HFrame c = FrGetChild(f, id)) FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{size[0], size[1]});
        return 0;
    }
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{kWindowSize[0], kWindowSize[1]};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
