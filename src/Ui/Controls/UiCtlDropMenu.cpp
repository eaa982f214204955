// The drop menu: an opener (usually the toggle) that, switched on, opens a pop-up list whose
// entries the parent adds each time it opens, and reports the chosen entry's value.
//
// The click that closes the open list by landing on the opener must not open it again: the
// list's end marks the opener until the next update notice, and a switch-on while marked only
// switches the opener back off.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

const char kMenuSrc[] = "UiCtlDropMenu";
const char kEntrySrc[] = "UiCtlDropMenuEntry";

// Child id 0 is the opener made at creation and child id 1 the open list. Whether child 1 exists
// is the menu's only record of being open, so both ids are fixed and the lookups below test for
// null.
HFrame Opener(HFrame menu) { return FrGetChild(menu, 0); }
HFrame OpenList(HFrame menu) { return FrGetChild(menu, 1); }

// With a UiCtlToggleProc opener, message 72 with a null word clears the checked bit and redraws
// without a notice to the parent, so this does not come back here as a code 6.
void SwitchOffQuietly(HFrame opener) {
    if (opener) FrSendMsg(opener, 72, nullptr, nullptr);
}

// The list starts empty. It has to exist before the parent gets code 6, because the parent answers
// with messages 70, 71 or 72 and AddEntry asserts when no list is open.
void Open(HFrame menu) {
    if (OpenList(menu)) EdAssertFail("!list", kMenuSrc, ED_LINE(120));
    HFrame list = FrCreate(menu, 0x4028, 1, CtlFrameListProc, 0, nullptr);
    FrPushProc(list, UiCtlTipProc, 0);
    FrSetRectAnchoredFlags(list, FrPoint{0, 0}, FrSize{0, 0}, 18);
    FrNotifyParent(menu, 6, nullptr, nullptr);
}

// Returns the lowest id not in use: entries 0, 1 and 2 give 3, an empty list gives 0, and a gap
// left at 1 would be filled first. Every call scans from 0.
u32 FreeEntryId(HFrame list) {
    u32 id = 0;
    while (FrGetChild(list, id)) id++;
    return id;
}

// Asserts with the caller's line number, so a failure tells which request came while the list was
// closed.
HFrame AddEntry(HFrame menu, FrProc proc, uintptr_t param, u32 line) {
    HFrame list = OpenList(menu);
    if (!list) EdAssertFail("list", kMenuSrc, line);
    return CtlFrameListAddItem(list, 0, FreeEntryId(list), proc, param);
}

// The entry's own copy of the caller's record: the caller's record (and its label) may be
// gone as soon as the request returns.
struct Entry {
    HFrame frame;
    CtlDropMenuEntryRecord record;
    // Backs record.label, so it must live as long as the record does.
    Array<wchar> label;
};

// Null until creation has stored the entry in the slot, and null again after destruction has
// zeroed it.
Entry* EntryOf(const FrMsgRecord* r) { return r->param ? (Entry*)*r->param : nullptr; }

// Disabled outranks hover: a disabled entry stays grey under the mouse, and its icon is told it is
// not hot. The models are cleared too, because the border drawn in FR_MSG_DRAW depends on the same
// two states.
void EntryColours(HFrame frame) {
    const u32 enabled = FrIsEnabled(frame), over = FrIsMouseOver(frame) ? 1 : 0;
    if (HFrame label = FrGetChild(frame, 1)) {
        u32 colour = !enabled ? 0xFFA0A0A0 : over ? 0xFFFFEAB8 : 0xFFF0F0F0;
        FrSendMsg(label, 74, &colour, nullptr);
    }
    // The flag travels as the pointer's own value, not as an address.
    if (HFrame icon = FrGetChild(frame, 0)) FrSendMsg(icon, 70, (void*)(uintptr_t)(enabled && over), nullptr);
    CtlDraw().clearModels(frame);
}

// Serves both passes: with running set it adds up the wanted size, with null it places the
// children. A change to the padding of one pass has to be matched in the other, or entries are
// placed in a width they did not ask for.
void EntryLayout(HFrame frame, FrRect area, FrSize* running) {
    HFrame icon = FrGetChild(frame, 0), label = FrGetChild(frame, 1);
    if (running) {
        FrRectInset(0x4 | 0x8, &area, 2);
        // The inset above takes 2 from each of two sides, so 2 + 2 = 4 goes back into the wanted
        // width.
        running->w += 4;
        if (icon) FrLayoutFlowStep(icon, 134, &area, running, nullptr);
        FrRectInset(0x4, &area, 4);
        running->w += 4;
        if (label) FrLayoutFlowStep(label, 134, &area, running, nullptr);
        return;
    }
    FrRectInset(0x4 | 0x8, &area, 2);
    if (icon) {
        FrLayoutPlace(icon, 134, &area, nullptr);
        FrRectInset(0x4, &area, 4);
    }
    if (label) FrLayoutPlace(label, 96, &area, nullptr);
}

}  // namespace

// The opener's code 7 opens the list and its code 6 closes it. The parent hears code 6 when
// entries are needed and code 7 with the value of the chosen one.
u32 UiCtlDropMenuProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame menu = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The parameter points to a pair of words, the opener's procedure and that procedure's own
        // parameter; a menu cannot be made without it.
        const uintptr_t* init = in ? *(const uintptr_t* const*)in : nullptr;
        if (!init) EdAssertFail("param", kMenuSrc, ED_LINE(60));
        FrCreate(menu, 0x80, 0, (FrProc)init[0], init[1], nullptr);
        break;
    }
    case FR_MSG_ENABLED: {
        const u32 on = (u32)(uintptr_t)in;
        // Disabling closes an open list, while enabling does not bring it back.
        if (!on)
            if (HFrame list = OpenList(menu)) FrDestroy(list);
        if (HFrame opener = Opener(menu)) FrEnable(opener, on);
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        HFrame opener = Opener(menu);
        if (n->childId == 0 && n->frame == opener) {
            if (n->code == 7) {
                // The opener has already switched itself on by the time this notice comes, so
                // refusing to open also means switching it back.
                if (FrGetUserData(opener) != 0) SwitchOffQuietly(opener);
                else Open(menu);
            } else if (n->code == 6) {
                if (HFrame list = OpenList(menu)) FrDestroy(list);
            }
        } else if (n->childId == 1) {
            // The closing paths only destroy the list. Marking the opener and switching it off
            // happens here for all of them.
            if (n->code == FR_NOTIFY_DESTROYED) {
                if (opener) {
                    FrSetUserData(opener, 1);
                    FrRegisterNotice(menu, FR_NOTICE_UPDATE);
                    SwitchOffQuietly(opener);
                }
            } else if (n->code == 6 && n->in) {
                // The list wraps an entry's notice in its own: the outer code 6 comes from child 1
                // and the inner record names the entry that sent it.
                const FrNotifyRecord* entry = (const FrNotifyRecord*)n->in;
                if (entry->code == 6 && FrIsValid(entry->frame)) {
                    // The value is read before the list is destroyed because the entry is one of
                    // the list's children and goes with it. The parent is told last, after the
                    // list has been closed.
                    const u32 value = (u32)FrGetUserData(entry->frame);
                    if (HFrame list = OpenList(menu)) FrDestroy(list);
                    FrNotifyParent(menu, 7, (void*)(uintptr_t)value, nullptr);
                }
            }
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The menu asks for exactly its opener's size; the pop-up list does not count.
        if (HFrame opener = Opener(menu)) FrGetLayoutSize(m->wanted, opener, FrSize{m->w, m->h});
        return 0;
    }
    case FR_NOTICE_UPDATE:
        // The mark lasts for one update notice, after which the menu stops listening until a list
        // ends again.
        if (HFrame opener = Opener(menu)) FrSetUserData(opener, 0);
        FrUnregisterNotice(menu, FR_NOTICE_UPDATE);
        return 0;
    case 70:
    // Message 71 adds the same entry as 70 but disabled. The caller's record pointer is the
    // creation parameter, so a custom procedure must also take what it needs while it is being
    // created.
    case 71: {
        if (!in) EdAssertFail("record", kMenuSrc, ED_LINE(200));
        const CtlDropMenuEntryRecord* rec = (const CtlDropMenuEntryRecord*)in;
        HFrame entry = AddEntry(menu, rec->proc ? rec->proc : UiCtlDropMenuEntryProc, (uintptr_t)rec, ED_LINE(201));
        if (entry && record->message == 71) FrEnable(entry, 0);
        return 0;
    }
    case 72: {
        // Here out is read, not written: it may point to a procedure that replaces the standard
        // separator.
        const FrProc proc = out ? *(const FrProc*)out : nullptr;
        AddEntry(menu, proc ? proc : UiCtlSeparatorProc, 0, ED_LINE(210));
        return 0;
    }
    case 73:
        if (!out) EdAssertFail("out", kMenuSrc, ED_LINE(220));
        *(HFrame*)out = Opener(menu);
        return 0;
    case 74:
        // Refreshes an open list by sending the parent the same code 6 as on opening, so one fill
        // routine serves both. A closed menu ignores it.
        if (HFrame list = OpenList(menu)) {
            FrSendMsg(list, 70, nullptr, nullptr);
            FrNotifyParent(menu, 6, nullptr, nullptr);
        }
        return 0;
    case 75:
        if (HFrame opener = Opener(menu)) FrSendMsg(opener, 71, in, nullptr);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Each entry owns an Entry through its parameter slot, from creation to destruction. A left
// release over it sends code 6, which the menu turns into the chosen value.
u32 UiCtlDropMenuEntryProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    Entry* e = EntryOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        const CtlDropMenuEntryRecord* rec = in ? *(const CtlDropMenuEntryRecord* const*)in : nullptr;
        if (!rec) EdAssertFail("record", kEntrySrc, ED_LINE(40));
        e = new (MemAlloc(sizeof(Entry), 0, kEntrySrc, ED_LINE(41))) Entry();
        e->frame = frame;
        e->record = *rec;
        if (rec->label) {
            const u32 n = StrLenW(rec->label);
            // One element more than the text for its terminator: "Open" has n = 4 and takes 5
            // elements, of which the loop writes the first 4.
            e->label.GrowCount(n + 1, true);
            for (u32 i = 0; i < n; i++) e->label.data[i] = rec->label[i];
            // Without this the copied record would still point at the caller's text.
            e->record.label = e->label.data;
        }
        *record->param = (uintptr_t)e;
        // The menu reads the chosen value from the user data, so a custom entry procedure has to
        // set it as well.
        FrSetUserData(frame, rec->value);
        // The icon is child 0 and the label child 1 even when the other is absent, which is why
        // layout and colouring test each one.
        if (e->record.iconProc) FrCreate(frame, 0x1300, 0, e->record.iconProc, e->record.iconParam, nullptr);
        if (e->record.label) {
            HFrame label = FrCreate(frame, 0xA0200, 1, CtlTextProc, 0, nullptr);
            CtlSendMsg75Param(label, 64);
            CtlTextSetText(label, e->record.label);
        }
        // Runs after the children are made, since it colours them by looking them up.
        EntryColours(frame);
        break;
    }
    case FR_MSG_DESTROY:
        if (e) {
            // The entry was built with placement new in MemAlloc memory, so the destructor is run
            // by hand before the memory is given back.
            e->~Entry();
            MemFree(e);
        }
        *record->param = 0;
        break;
    case FR_MSG_DRAW: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if ((d->layers & 0x1) && FrIsEnabled(frame)) {
            const float rect[4] = {0, 0, d->width, d->height};
            UiArtAddHighlightBorder(frame, rect, 0, 0, FrIsMouseOver(frame) ? 1 : 0, nullptr);
        }
        break;
    }
    case FR_MSG_ENABLED:
    case FR_MSG_MOUSE_OVER: {
        // The default handling runs first, and the frame is tested afterwards in case it was
        // destroyed meanwhile.
        u32 result = FrDefProc(record, in, out);
        if (FrIsValid(frame)) EntryColours(frame);
        return result;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 0, o[1] = 2, o[2] = 0, o[3] = 2;
        return 0;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Releasing outside the entry chooses nothing, so a press can be cancelled by moving away.
        if (m && m->button == 0 && m->over) FrNotifyParent(frame, 6, nullptr, nullptr);
        break;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        EntryLayout(frame, FrRect{0, 0, size[0], size[1]}, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize running{0, 0};
        EntryLayout(frame, FrRect{0, 0, m->w, m->h}, &running);
        *m->wanted = running;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
