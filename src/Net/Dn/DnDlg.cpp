// The downloader's dialog: its window, fonts, control list, input handling and focus rules.
#include "Net/Dn/DnDlg.h"

#include "Base/Rtl/EdError.h"
#include "Exe/OsInput.h"

// Keeps the dialog's state in its controls' flags: input changes flags and sets dirty, OnIdle
// turns that into one repaint, and OnDraw paints the controls in list order, later ones over
// earlier ones. Activation takes two steps: Press marks a control, and Click, on release, clears
// the marks and calls OnCommand if its control was marked and has a nonzero id. Controls handed to
// AddControls belong to the dialog, which deletes them in ClearControls.
CDnDialog::CDnDialog(const char* title, u32 width, u32 tall, u32 closable, u32 exStyle)
    : height((tall + 3) & ~3u) {
    // The window is created with tall as passed, while height is rounded up to a multiple of 4:
    // 360 stays 360, 361 becomes 364.
    OsWindowCreate(this, title, width, tall, closable, exStyle);
    static const i32 kHeights[3] = {-15, -18, -22};
    for (u32 size = 0; size < 3; size++) {
        // Three styles per height: slots 0 to 2 have height -15, and slot 4 is height -18 with
        // style 1.
        for (u32 style = 0; style < 3; style++)
            surface.fonts[size * 3 + style] = OsWindowAddFont(this, kHeights[size], style == 1, style == 2);
    }
    surface.dialog = this;
    controls.Construct();
}

CDnDialog::~CDnDialog() {
    // Reads the pointers from the array, so it must run before the array's storage goes.
    ClearControls();
    controls.FreeStorage();
    OsWindowDestroy(this);
}

void CDnDialog::ClearControls() {
    for (u32 i = controls.count; i-- > 0;) delete controls.data[i];
    controls.count = 0;
    // It may point at a control just deleted, which the next mouse move or timer record would
    // touch.
    hovered = nullptr;
}

void CDnDialog::AddControls(std::initializer_list<CDnControl*> list) {
    for (CDnControl* c : list) controls.Add(c);
    // Direction 0 keeps a focus already set and otherwise picks the first tab stop.
    MoveFocus(0);
    dirty = 1;
}

CDnControl* CDnDialog::FindControl(u32 mask, u32 value) {
    if (value & ~mask) EdAssertFail("(value & ~mask) == 0", "DnDlg", __LINE__);
    for (u32 i = 0; i < controls.count; i++) {
        if ((controls.data[i]->flags & mask) == value) return controls.data[i];
    }
    return nullptr;
}

CDnControl* CDnDialog::FindControlById(u32 id) {
    for (u32 i = 0; i < controls.count; i++) {
        if (controls.data[i]->id == id) return controls.data[i];
    }
    return nullptr;
}

void CDnDialog::SetControlData(u32 id, const void* bytes, u32 size) {
    CDnControl* c = FindControlById(id);
    if (!c) EdAssertFail("control", "DnDlg", __LINE__);
    c->SetData(bytes, size);
    dirty = 1;
}

void CDnDialog::SetControlText(u32 id, const char* text) {
    CDnControl* c = FindControlById(id);
    if (!c) EdAssertFail("control", "DnDlg", __LINE__);
    c->SetText(text);
    dirty = 1;
}

// One pass clears the old marks and gathers the possible targets. With tab stops A, B, C and the
// focus on B, 1 gives C and -1 gives A; from C, 1 finds nothing later and wraps to A, and from A,
// -1 wraps to C. Without a focus, -1 takes the last tab stop, otherwise the first is taken.
void CDnDialog::MoveFocus(i32 direction) {
    CDnControl* candidate = nullptr;
    CDnControl* first = nullptr;
    CDnControl* last = nullptr;
    CDnControl* before = nullptr;  // the tab stop before the focused control
    CDnControl* target = nullptr;
    bool seenFocus = false;
    for (u32 i = 0; i < controls.count; i++) {
        CDnControl* c = controls.data[i];
        bool focused = (c->flags & DN_DLG_FOCUSED) != 0;
        c->flags &= ~(DN_DLG_FOCUSED | DN_DLG_DEFAULT);
        if ((c->flags & DN_DLG_DEFAULT_CANDIDATE) && !candidate) candidate = c;
        bool tab = (c->flags & DN_DLG_TAB_STOP) != 0;
        if (focused) {
            seenFocus = true;
            if (direction == 0) target = c;
            if (direction < 0) target = before;
        } else if (tab && seenFocus && direction > 0 && !target) {
            target = c;
        }
        if (tab) {
            if (!first) first = c;
            last = c;
            if (!seenFocus) before = c;
        }
    }
    if (!target) target = direction < 0 ? last : first;
    if (target) {
        target->flags |= DN_DLG_FOCUSED;
        // A focused clickable control is itself the default; otherwise the first candidate in the
        // list is.
        if (target->flags & DN_DLG_CLICKABLE) target->flags |= DN_DLG_DEFAULT;
        else if (candidate) candidate->flags |= DN_DLG_DEFAULT;
    } else if (candidate) {
        candidate->flags |= DN_DLG_DEFAULT;
    }
    dirty = 1;
}

CDnControl* CDnDialog::HitTest(i32 x, i32 y) {
    // Backwards, so the control painted on top wins. Right and bottom edges are outside: a
    // rectangle from 388 to 468 takes x from 388 to 467.
    for (u32 i = controls.count; i-- > 0;) {
        const OsWindowRect& r = controls.data[i]->rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return controls.data[i];
    }
    return nullptr;
}

void CDnDialog::Press(CDnControl* c) {
    if (!c) return;
    c->flags |= DN_DLG_PRESSED;
    dirty = 1;
}

void CDnDialog::Click(CDnControl* c) {
    // The command may replace the controls: every control is released first.
    bool command = c && (c->flags & DN_DLG_PRESSED) && c->id;
    u32 id = c ? c->id : 0;
    // Runs for a null control too, so letting go of the button away from the pressed control
    // cancels the press.
    for (u32 i = 0; i < controls.count; i++) controls.data[i]->flags &= ~DN_DLG_PRESSED;
    dirty = 1;
    if (command) OnCommand(id);
}

void CDnDialog::OnIdle() {
    if (!dirty) return;
    // Cleared before the repaint, so a change marked during it brings another.
    dirty = 0;
    OsWindowRepaint(this);
}

void CDnDialog::OnInput(const OsInputRecord* r) {
    switch (r->kind) {
        case OS_INPUT_DEVICE_CHANGE:
            if (r->a) OnDeviceArrival();
            break;
        case OS_INPUT_KEY_DOWN:
            if (r->a == DN_KEY_RETURN) {
                // Keeps a pending hover from moving the focus once a key is used.
                OsWindowStopTimer(this);
                CDnControl* c = FindControl(DN_DLG_FOCUSED | DN_DLG_CLICKABLE, DN_DLG_FOCUSED | DN_DLG_CLICKABLE);
                if (!c) c = FindControl(DN_DLG_DEFAULT | DN_DLG_CLICKABLE, DN_DLG_DEFAULT | DN_DLG_CLICKABLE);
                Press(c);
            } else if (r->a == DN_KEY_SPACE) {
                OsWindowStopTimer(this);
                Press(FindControl(DN_DLG_FOCUSED | DN_DLG_CLICKABLE, DN_DLG_FOCUSED | DN_DLG_CLICKABLE));
            } else if (r->a == DN_KEY_TAB || (r->a >= DN_KEY_DOWN && r->a <= DN_KEY_UP)) {
                OsWindowStopTimer(this);
                if (FindControl(DN_DLG_PRESSED, DN_DLG_PRESSED)) break;
                bool back = r->a == DN_KEY_LEFT || r->a == DN_KEY_UP || (r->a == DN_KEY_TAB && OsKeyIsDown(2));
                MoveFocus(back ? -1 : 1);
            }
            break;
        case OS_INPUT_KEY_UP:
            if (r->a == DN_KEY_RETURN || r->a == DN_KEY_SPACE) {
                // Looks for the pressed control, not the focused one, since Return may have
                // pressed the default.
                CDnControl* c = FindControl(DN_DLG_PRESSED | DN_DLG_CLICKABLE, DN_DLG_PRESSED | DN_DLG_CLICKABLE);
                if (c) Click(c);
            }
            break;
        case OS_INPUT_BUTTON_DOWN:
            OsWindowStopTimer(this);
            Press(HitTest(r->x, r->y));
            break;
        case OS_INPUT_MOUSE_MOVE: {
            CDnControl* c = HitTest(r->x, r->y);
            if (c && !(c->flags & DN_DLG_HOVER_FOCUS)) c = nullptr;
            // Movement within one control leaves the timer running instead of restarting it.
            if (c == hovered) break;
            if (hovered) hovered->flags &= ~DN_DLG_HOVERED;
            hovered = c;
            if (c) {
                c->flags |= DN_DLG_HOVERED;
                OsWindowStartTimer(this, 500);
            } else {
                OsWindowStopTimer(this);
            }
            dirty = 1;
            break;
        }
        case OS_INPUT_BUTTON_UP:
            Click(HitTest(r->x, r->y));
            break;
        case OS_INPUT_TIMER:
            if (hovered && !(hovered->flags & DN_DLG_FOCUSED)) {
                for (u32 i = 0; i < controls.count; i++) controls.data[i]->flags &= ~DN_DLG_FOCUSED;
                hovered->flags |= DN_DLG_FOCUSED;
                dirty = 1;
            }
            break;
        default:
            break;
    }
}

void CDnDialog::OnDraw(u8* pixels, u32 width) {
    if (!pixels) EdAssertFail("pixels", "DnDlg", __LINE__);
    surface.pixels = pixels;
    surface.width = width;
    surface.height = height;
    for (u32 i = 0; i < controls.count; i++) controls.data[i]->Draw(&surface);
    surface.pixels = nullptr;
}
