// The blurb box: the short texts the server keeps for the player (header lines and bulleted
// lines) in a tooltip-styled box that shows for 21 s when a text arrives and then fades; the
// first text of a fresh list plays a sound.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"

namespace {

// Collects short texts into a child list and runs the cycle in which the box appears, waits and
// fades. Texts held at creation and texts brought later by a notice both go through Add, which
// decides whether the old lines go first and whether a sound is due. Show and Hide then drive
// opacity and two timers: the end of the show timer starts the fade, and the end of the fade timer
// is reported to the parent. The parent learns each stage by a code and can hold back the showing
// of a new text. The state lives in one Box hung on the frame's parameter from create to destroy.
const char kSrc[] = "GmBlurbList";

// The STATE bits live in Box::state, the FLAG bits come in an item's value, and the CODE values go
// to the parent. C_LIST and C_LINE_TEXT are both 0 without clashing, since one is a child of the
// box and the other of a line.
enum : u32 {
    C_LIST = 0,
    C_LINE_TEXT = 0,
    C_LINE_BULLET = 1,
    NOTICE_TEXT = 0x10000146,
    NOTICE_CLEARED = 0x10000147,
    STATE_NEW_LIST = 1,
    STATE_SOUND = 2,
    FLAG_HEADER = 1,
    FLAG_NEW_LIST = 2,
    CODE_HIDDEN = 6,
    CODE_FADING = 7,
    CODE_FADED = 8,
    CODE_SHOW_ME = 9,
    CODE_MAY_SHOW = 10,
    TIMER_SHOW = 0,
    TIMER_FADE = 1,
    SOUND_NEW_LIST = 144773,
};

constexpr float kMaxWidth = 500;

struct Box {
    HFrame frame;
    // STATE_NEW_LIST makes the next Add empty the list first; STATE_SOUND makes the next Show that
    // has lines play the sound.
    u32 state;
    u32 lines;  // the child id of the next line
};

// Gives null before creation has stored the Box and after destruction has cleared it, so the
// handlers test the result.
Box* Of(const FrMsgRecord* r) { return r->param ? (Box*)*r->param : nullptr; }

// A line: the text, and (not for a header) a bullet shown by request 70.
u32 LineProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The creation argument arrives by address, hence the second dereference. The item may be
        // a local of the caller, so the line uses it during creation alone.
        const ChCliTextListItem* item = in ? *(const ChCliTextListItem* const*)in : nullptr;
        if (!item) break;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        const bool header = item->value & FLAG_HEADER;
        if (HFrame t = FrCreate(frame, 0x200, C_LINE_TEXT, CtlTextMlProc, (uintptr_t)item->text, nullptr)) {
            FrSetMouseFlags(t, 0, 0xFFFFFFFF);
            FrSetTextStyle(t, header ? 8 : 7);
            if (header) {
                const u32 colour = 0xFFFFEAB8;  // (184, 234, 255, 255)
                FrSendMsg(t, 77, (void*)&colour, nullptr);
            }
        }
        const GmShellCalls& shell = GmShell();
        // Without a shell bullet the child is missing, so request 70 and the layout code test for
        // it.
        if (!header && shell.bullet)
            if (HFrame b = FrCreate(frame, 0x300, C_LINE_BULLET, shell.bullet, 0, nullptr))
                FrSendMsg(b, 74, nullptr, nullptr);
        break;
    }
    case 70:
        if (HFrame b = FrGetChild(frame, C_LINE_BULLET)) FrShow(b, in ? 1 : 0);
        return 0;
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        float left = 0;
        HFrame b = FrGetChild(frame, C_LINE_BULLET);
        if (b && FrIsShown(b)) {
            FrSize s{0, 0};
            FrGetLayoutSize(&s, b, FrSize{w, h});
            // Heights count up from the bottom edge, so h - s.h sets the bullet against the top,
            // beside the first row of a wrapped text.
            FrSetRectAnchored(b, FrPoint{0, h - s.h}, s);
            left = s.w;
        }
        if (HFrame t = FrGetChild(frame, C_LINE_TEXT))
            FrSetRectAnchored(t, FrPoint{left, 0}, FrSize{w > left ? w - left : 0, h});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize bs{0, 0}, ts{0, 0};
        HFrame b = FrGetChild(frame, C_LINE_BULLET);
        if (b && FrIsShown(b)) FrGetLayoutSize(&bs, b, FrSize{m->w, m->h});
        // The text is measured at the width the bullet leaves, as it is arranged later, and 10000
        // stands for no height limit. A 12 by 12 bullet and a 180 by 30 text give 192 by 34.
        if (HFrame t = FrGetChild(frame, C_LINE_TEXT))
            FrGetLayoutSize(&ts, t, FrSize{m->w > bs.w ? m->w - bs.w : 0, 10000});
        *m->wanted = FrSize{bs.w + ts.w, (bs.h > ts.h ? bs.h : ts.h) + 4};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 LineCount(HFrame list) {
    u32 n = 0;
    for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
        n += FrIsDestroying(f) ? 0 : 1;
    return n;
}

void Add(Box* o, const ChCliTextListItem* item) {
    HFrame list = FrGetChild(o->frame, C_LIST);
    if (!list || !item->text) return;
    // Either a cleared notice or the item's own flag starts a new list. The state bit is dropped
    // here, so the texts that follow are added to this one.
    if ((o->state & STATE_NEW_LIST) || (item->value & FLAG_NEW_LIST)) {
        o->state &= ~(u32)STATE_NEW_LIST;
        FrDestroyChildren(list);
    }
    // Counted after the clearing, so 0 means this text is the first of a fresh list.
    const u32 before = LineCount(list);
    if (before == 0) o->state |= STATE_SOUND;
    // The id counter is not reset with the list, so a new line never shares an id with one still
    // being destroyed.
    CtlFrameListAddItem(list, 0, o->lines++, LineProc, (uintptr_t)item);
    // A single line has no bullet.
    HFrame first = FrGetRelative(list, FR_REL_FIRST_CREATED, 0);
    while (first && FrIsDestroying(first)) first = FrGetRelative(list, FR_REL_NEXT_CREATED, first);
    // The first line loses its bullet while alone and gets it back when a second line comes; later
    // lines keep theirs from creation.
    if (first) FrSendMsg(first, 70, (void*)(uintptr_t)(before ? 1 : 0), nullptr);
    FrInvalidateLayout(o->frame);
}

void Hide(Box* o, bool atOnce, bool tell);

void Show(Box* o) {
    // Nothing to show (the queue's first turn comes before any text): hidden at once.
    HFrame list = FrGetChild(o->frame, C_LIST);
    if (!list || !LineCount(list)) {
        Hide(o, true, true);
        return;
    }
    // A fade timer left running would report CODE_FADED for a box that is visible again; a new
    // text also restarts the full 21 s.
    FrKillTimer(o->frame, TIMER_SHOW);
    FrKillTimer(o->frame, TIMER_FADE);
    FrFade(o->frame, 0, 0, 1, 1);
    FrSetTimer(o->frame, TIMER_SHOW, 21);
    if (o->state & STATE_SOUND) {
        // Cleared on use, so further texts of the same list stay silent unless the bit is set
        // again.
        o->state &= ~(u32)STATE_SOUND;
        GmShellPlaySound(SOUND_NEW_LIST);
    }
}

// With atOnce the parent gets CODE_HIDDEN whatever tell says. Otherwise tell decides on
// CODE_FADING, and CODE_FADED follows when the fade timer ends. The frame itself is kept.
void Hide(Box* o, bool atOnce, bool tell) {
    FrKillTimer(o->frame, TIMER_SHOW);
    FrKillTimer(o->frame, TIMER_FADE);
    if (atOnce) {
        FrSetOpacity(o->frame, 0);
        FrNotifyParent(o->frame, CODE_HIDDEN, nullptr, nullptr);
        return;
    }
    FrFade(o->frame, 0, 1, 0, 1);
    FrSetTimer(o->frame, TIMER_FADE, 1);
    if (tell) FrNotifyParent(o->frame, CODE_FADING, nullptr, nullptr);
}

}  // namespace

u32 GmBlurbListProc(const FrMsgRecord* record, void* in, void* out) {
    Box* o = Of(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->style |= 0x20; break;
    case FR_MSG_CREATE: {
        o = new (MemAlloc(sizeof(Box), 0, kSrc, ED_LINE(150))) Box{frame, 0, 0};
        *record->param = (uintptr_t)o;
        if (HFrame list = FrCreate(frame, 0x4280, C_LIST, CtlFrameListProc, 0, nullptr))
            FrSetMouseFlags(list, 0, 0xFFFFFFFF);
        const GmShellCalls& shell = GmShell();
        if (shell.tip) FrPushProc(frame, shell.tip, 0);
        FrRegisterNotice(frame, NOTICE_TEXT);
        FrRegisterNotice(frame, NOTICE_CLEARED);
        u32 cursor = 0;
        ChCliTextListItem item{};
        bool any = false;
        while (ChCliTextListEnum(&cursor, &item)) {
            Add(o, &item);
            any = true;
        }
        // Even with texts at hand the box starts transparent; request 70 or the next text shows
        // it.
        FrSetOpacity(frame, 0);
        if (!any) FrNotifyParent(frame, CODE_HIDDEN, nullptr, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_TEXT: {
        if (!o || !in) return 0;
        const struct Notice {
            const wchar* text;
            u32 value;
        }* n = (const Notice*)in;
        const ChCliTextListItem item{n->text, n->value};
        Add(o, &item);
        // Preset to 1, so a parent that gives no answer lets the box show.
        u32 may = 1;
        FrNotifyParent(frame, CODE_MAY_SHOW, nullptr, &may);
        if (may) {
            Show(o);
        } else {
            // The sound is kept for the moment the parent does show the box by request 70.
            o->state |= STATE_SOUND;
            FrNotifyParent(frame, CODE_SHOW_ME, nullptr, nullptr);
        }
        return 0;
    }
    case NOTICE_CLEARED:
        if (!o) return 0;
        // The old lines stay in place to fade out with the box; the next Add removes them.
        o->state |= STATE_NEW_LIST;
        Hide(o, false, true);
        return 0;
    case 70:
        if (o) Show(o);
        return 0;
    case 71:
        if (out) *(u32*)out = 0;
        // The parent asked for this fade, so CODE_FADING is left out; CODE_FADED still comes at
        // its end.
        if (o) Hide(o, false, false);
        return 0;
    case FR_MSG_CLOSE_QUERY:
        if (out) *(u32*)out = 1;
        if (o) Hide(o, true, true);
        return 1;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (o && m && m->button == 0 && (m->modifiers & 1)) Hide(o, true, true);
        break;
    }
    case FR_MSG_TIMER: {
        // ~0u matches neither timer, so a message without data does nothing.
        const u32 id = in ? ((const FrTimerMsg*)in)->id : ~0u;
        if (!o) return 0;
        if (id == TIMER_SHOW) {
            Hide(o, false, true);
        } else if (id == TIMER_FADE) {
            FrKillTimer(frame, TIMER_FADE);
            FrNotifyParent(frame, CODE_FADED, nullptr, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (HFrame list = FrGetChild(frame, C_LIST))
            FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        if (HFrame list = FrGetChild(frame, C_LIST))
            FrGetLayoutSize(&size, list, FrSize{m->w < kMaxWidth ? m->w : kMaxWidth, 10000});
        *m->wanted = size;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
