// The default control procedure (Tab navigation, focus on a left press, no face painting)
// and the tab-group procedure (focus enters at the first control and Tab wraps inside).
#include "Base/Rtl/EdError.h"
#include "Engine/Controls/CtlDraw.h"

namespace {

enum : u32 { KEY_TAB = 22, MOD_SHIFT = 4, STYLE_FOCUSABLE = 0x1000, STYLE_KEEP_ENABLE = 0x20 };

// Leaves out STYLE_FOCUSABLE, which CtlDefTryFocus tests, so another test callback can apply its
// own rule.
bool IsFocusable(HFrame f) {
    return FrHasProc(f, CtlDefProc) && FrIsEnabledInTree(f) && FrIsVisible(f);
}

// An empty group has no first child, and CtlDefFocusNext returns at once on null.
void EnterGroup(HFrame group) {
    HFrame first = FrGetRelative(group, FR_REL_FIRST_CREATED, 0);
    CtlDefFocusNext(first, 0, CtlDefTryFocus, 0);
}

}  // namespace

// Returning 1 ends the search; 0 lets it go on to the next candidate.
u32 CtlDefTryFocus(HFrame frame, uintptr_t) {
    if (!FrTestStyle(frame, STYLE_FOCUSABLE)) return 0;
    FrSetFocus(frame);
    return 1;
}

HFrame CtlDefGetGroup(HFrame frame) {
    for (HFrame p = FrGetParent(frame); p; p = FrGetParent(p))
        if (FrHasProc(p, CtlDefGroupProc)) return p;
    return 0;
}

// Searches depth first, testing children before the frame itself. A result of 1 means stop
// searching, not necessarily success: it also covers reaching the stop frame or losing a frame on
// the way.
u32 CtlDefFindFocusable(HFrame frame, HFrame stop, u32 firstKind, u32 nextKind, CtlDefTest test, uintptr_t user) {
    if (!frame) EdAssertFail("", "CtlDef", ED_LINE(68));
    if (frame == stop) return 1;
    for (HFrame c = FrGetRelative(frame, firstKind, 0); c; c = FrGetRelative(frame, nextKind, c)) {
        if (CtlDefFindFocusable(c, stop, firstKind, nextKind, test, user)) return 1;
        // The test callback may destroy frames, and the sibling walk cannot continue from a dead
        // one.
        if (!FrIsValid(frame) || !FrIsValid(c)) return 1;
    }
    if (IsFocusable(frame)) return test(frame, user);
    return 0;
}

// Flag 1 goes backwards and flag 2 skips the start's own subtree, so Tab passes 2 and Shift+Tab 3.
// When siblings run out it climbs to the parent, but at a group it wraps: from the last of A, B,
// C, Tab goes to A. Outside a group it ends at the root.
void CtlDefFocusNext(HFrame start, u32 flags, CtlDefTest test, uintptr_t user) {
    if (!start) return;
    bool back = flags & 1;
    u32 firstKind = back ? FR_REL_LAST_CREATED : FR_REL_FIRST_CREATED;
    u32 nextKind = back ? FR_REL_PREV_CREATED : FR_REL_NEXT_CREATED;
    if (!(flags & 2) && CtlDefFindFocusable(start, 0, firstKind, nextKind, test, user)) return;
    HFrame node = start;
    for (;;) {
        if (!FrIsValid(node) || !FrIsValid(start)) return;
        HFrame parent = FrGetParent(node);
        if (!parent) return;
        HFrame sibling = FrGetRelative(parent, nextKind, node);
        if (!sibling) {
            if (!FrHasProc(parent, CtlDefGroupProc)) {
                node = parent;
                continue;
            }
            sibling = FrGetRelative(parent, firstKind, 0);
        }
        // Passing start as the stop frame ends the walk after one full round when nothing accepts
        // focus.
        if (CtlDefFindFocusable(sibling, start, firstKind, nextKind, test, user)) return;
        node = sibling;
    }
}

void CtlDefEnableChildren(HFrame frame, u32 enable) {
    for (HFrame c = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(frame, FR_REL_NEXT_CREATED, c)) {
        // Skips the child's whole subtree, not just the child.
        if (FrTestStyle(c, STYLE_KEEP_ENABLE)) continue;
        FrEnable(c, enable);
        CtlDefEnableChildren(c, enable);
    }
}

u32 CtlDefProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_PAINT:
        // Returning here keeps the base from painting a face.
        if (((const CtlDrawPartMsg*)in)->part == 0) return 0;
        break;
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDraw().solidProc; break;
    case FR_MSG_CREATE:
        if (!FrHasProc(r->frame, CtlDefProc)) EdAssertFail("", "CtlDef", ED_LINE(259));
        break;
    case FR_MSG_KEY_DOWN: {
        const CtlKeyMsg* key = (const CtlKeyMsg*)in;
        if (key->key == KEY_TAB && CtlDefGetGroup(r->frame)) {
            // Modifiers are compared exactly, so Tab with other combinations does not move the
            // focus.
            if (key->modifiers == MOD_SHIFT) CtlDefFocusNext(r->frame, 3, CtlDefTryFocus, 0);
            else if (key->modifiers == 0) CtlDefFocusNext(r->frame, 2, CtlDefTryFocus, 0);
        }
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        if (((const FrMouseMsg*)in)->button == 0 && (r->style & STYLE_FOCUSABLE)) FrSetFocus(r->frame);
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 CtlDefGroupProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_ACTIVATE:
        // Focus already inside the group is left where it is.
        if (in && !FrIsAncestor(r->frame, FrGetFocus())) EnterGroup(r->frame);
        break;
    case FR_MSG_CREATE:
        if (!FrHasProc(r->frame, CtlDefGroupProc)) EdAssertFail("", "CtlDef", ED_LINE(175));
        break;
    case FR_MSG_ENABLED: CtlDefEnableChildren(r->frame, (u32)(uintptr_t)in); break;
    case FR_MSG_FOCUS:
        if (in) {
            EnterGroup(r->frame);
            // The group does not keep focus itself: if no child took it, focus is cleared.
            if (FrIsValid(r->frame) && FrGetFocus() == r->frame) FrSetFocus(0);
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        if (!FrIsAncestor(r->frame, FrGetFocus())) EnterGroup(r->frame);
        break;
    default: break;
    }
    if (!FrIsValid(r->frame)) return 0;
    return FrDefProc(r, in, out);
}
