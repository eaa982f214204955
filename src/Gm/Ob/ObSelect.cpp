// The observer game selection window: the running games by category (refreshed every 15
// seconds), the button that asks to watch the selected game, and the automatic mode that,
// after a 15-second countdown, picks a game by itself: one never picked before when there is
// one, else the next of a shuffled rotation of games picked before.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Ob/ObInt.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Two window procedures cooperate through messages: the selection window keeps its game list in
// step with the mission client, and the box inside it runs the countdown. A timer requests the
// list, and the notice that follows makes Rebuild update the rows and then the automatic mode's
// memory from them. When the countdown ends the box notifies its parent with code 6, AutoPick
// takes a game from that memory, and message 70 restarts the box if no listed game came out.
// Manual and automatic requests both pass through Observe, which holds the button disabled until
// the answer notice arrives.
enum : u32 {
    CHILD_INTRO = 0,
    CHILD_LIST = 1,
    CHILD_NONE = 2,
    CHILD_CLOSE = 3,
    CHILD_OBSERVE = 4,
    CHILD_AUTO = 5,
    ROW_OBSERVE = 26,
    TIMER_LIST = 0,
    NOTICE_ANSWERED = 0x1000010A,
    NOTICE_LIST = MSCLI_NOTICE_OBSERVE_LIST,
    FLAG_PENDING = 1,
    PREF_AUTO = 26,
    BOX_CHECK = 0,
    BOX_TEXT = 1,
};
const float kListSeconds = 15.0f;
// The clock runs up from this negative value, and the countdown ends when it reaches 0.
const float kCountdown = -15.0f;

// Kept in the frame's param slot from create to destroy; a selected id of 0 means no game.
struct Select {
    HFrame frame;
    u32 flags = 0;
    u32 selected = 0;
};

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// Has to follow each change of the pending flag or the selection, as the button's state is derived
// from both.
void RefreshButton(Select* s) {
    if (HFrame b = Child(s->frame, CHILD_OBSERVE)) FrEnable(b, !(s->flags & FLAG_PENDING) && s->selected != 0);
}

void Choose(Select* s, u32 id) {
    if (id == s->selected) return;
    s->selected = id;
    RefreshButton(s);
}

// Sends the observe request for a game the mission client still lists; a game that has gone
// from the list is not requested.
bool Observe(Select* s, u32 id) {
    if (!MsCliObserveFindGame(id)) {
        LogPrintf(2, "ObserveSelect: game %u is no longer listed", id);
        return false;
    }
    // Set before the request goes out, so the button is already disabled while the answer is
    // awaited; NOTICE_ANSWERED clears it.
    s->flags |= FLAG_PENDING;
    RefreshButton(s);
    MsCliObserveRequestGame(id);
    return true;
}

// Message 72 has the list fill an array with the ids the selector asks for: 1 feeds the hidden
// set, 2 the visible one and 3 the comparison in Rebuild. The ids are copied out before the
// array's storage is released by hand, and a null list gives an empty result.
std::vector<u32> Collect(HFrame list, u32 selector) {
    Array<u32> ids;
    ids.Construct();
    if (list) FrSendMsg(list, 72, (void*)(uintptr_t)selector, &ids);
    std::vector<u32> out(ids.data, ids.data + ids.count);
    ids.FreeStorage();
    return out;
}

// A full refresh follows a changed game list and reshuffles the fresh games. The short one, run on
// the list's code 6, replaces only the hidden set, so the rotation and its index are left
// undisturbed.
void RefreshMemory(Select* s, bool full) {
    HFrame list = Child(s->frame, CHILD_LIST);
    if (full) {
        const std::vector<u32> visible = Collect(list, 2);
        ObMemoryRefresh(ObMemoryGet(), Collect(list, 1), &visible, RandomU32);
    } else {
        ObMemoryRefresh(ObMemoryGet(), Collect(list, 1), nullptr, RandomU32);
    }
}

// Applies only the differences, so rows of games that are still running stay untouched. With 3 and
// 5 in the list and 5 and 9 at the client, 3 is removed, 9 is added and 5 gets no message.
void Rebuild(Select* s) {
    HFrame list = Child(s->frame, CHILD_LIST);
    if (!list) return;
    std::vector<u32> current = Collect(list, 3);
    std::sort(current.begin(), current.end());
    // Reduces an id reported more than once to one entry, so a game that has gone gets a single
    // removal message.
    current.erase(std::unique(current.begin(), current.end()), current.end());
    std::vector<u32> games;
    for (u32 i = 0; i < MsCliObserveGetCount(); i++)
        if (const MsCliObsGame* g = MsCliObserveGetGame(i)) games.push_back(g->gameId);
    std::sort(games.begin(), games.end());
    for (u32 id : current)
        if (!std::binary_search(games.begin(), games.end(), id)) FrSendMsg(list, 73, (void*)(uintptr_t)id, nullptr);
    if (!FrIsValid(s->frame)) return;
    for (u32 id : games)
        if (!std::binary_search(current.begin(), current.end(), id))
            FrSendMsg(list, 70, (void*)MsCliObserveFindGame(id), nullptr);
    // Has to come after the removals and additions, because it reads the ids back from the list
    // itself.
    RefreshMemory(s, true);
    // An existing choice survives the refresh; the list is asked for a first game only when
    // nothing is selected, and first stays 0 if it supplies none.
    if (!s->selected) {
        u32 first = 0;
        FrSendMsg(list, 74, nullptr, &first);
        Choose(s, first);
    }
    // The list and the empty-list text share one rectangle in Arrange, so exactly one of them is
    // shown.
    FrShow(list, !games.empty());
    if (HFrame none = Child(s->frame, CHILD_NONE)) FrShow(none, games.empty());
    FrInvalidateLayout(s->frame);
}

void AutoPick(Select* s) {
    const u32 id = ObAutoPick(ObMemoryGet(), RandomU32);
    // The memory may name a game that has ended since the last refresh, so the id is checked
    // against the client. Message 70 then starts the box on another countdown.
    if (!id || !MsCliObserveFindGame(id)) {
        if (HFrame box = Child(s->frame, CHILD_AUTO)) FrSendMsg(box, 70, nullptr, nullptr);
        return;
    }
    Choose(s, id);
    Observe(s, id);
}

void Create(Select* s) {
    HFrame f = s->frame;
    const GmShellCalls& shell = GmShell();
    if (HFrame intro = FrCreate(f, 0x100, CHILD_INTRO, CtlTextProc, 0, nullptr)) CtlTextSetText(intro, TextFromId(831));
    if (HFrame none = FrCreate(f, 0x20000, CHILD_NONE, CtlViewProc, 0, nullptr)) {
        if (shell.border) FrPushProc(none, shell.border, 0);
        const CtlViewChildDesc content{0, CtlTextProc, 0};
        CtlViewSetContent(none, &content);
        if (HFrame text = CtlViewGetContent(none)) CtlTextSetText(text, TextFromId(832));
    }
    FrCreate(f, 0x100, CHILD_AUTO, ObAutoObserveBoxProc, 0, nullptr);
    FrCreate(f, 0x1, CHILD_LIST, ObGameListProc, 0, nullptr);
    HFrame close = FrCreate(f, 0x20100, CHILD_CLOSE, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
    HFrame observe = FrCreate(f, 0x20100, CHILD_OBSERVE, GmShellOr(shell.button, CtlBtnProc), 0, nullptr);
    if (close) CtlBtnSetText(close, TextFromId(40));
    if (observe) CtlBtnSetText(observe, TextFromId(827));
    // Both notices are registered before the first list request below, so its answer finds the
    // window listening.
    FrRegisterNotice(f, NOTICE_ANSWERED);
    FrRegisterNotice(f, NOTICE_LIST);
    s->selected = 0;
    RefreshButton(s);
    FrSetTimer(f, TIMER_LIST, kListSeconds);
    // Fills the window at once instead of after the first 15 seconds.
    MsCliObserveRequestList();
}

// Stacks from y = h towards 0, with the buttons at 0 and the list in what remains. With h 520, a
// line of 16, an intro of 32 and a box of 20, the intro takes 488 to 520, the box 452 to 472, and
// the list ends at 436.
void Arrange(HFrame f, float w, float h) {
    const float line = FrGetTextLineHeight(f);
    float top = h;
    HFrame intro = Child(f, CHILD_INTRO), box = Child(f, CHILD_AUTO);
    const float ih = ObMeasure(intro, w, h).h;
    ObPlace(intro, 0, top - ih, w, top);
    top -= ih + line;
    const float bh = ObMeasure(box, w, h).h;
    ObPlace(box, 0, top - bh, w, top);
    top -= bh + line;
    HFrame close = Child(f, CHILD_CLOSE), observe = Child(f, CHILD_OBSERVE);
    const FrSize cs = ObMeasure(close, 120, h), os = ObMeasure(observe, 120, h);
    // Both buttons share the taller height and are at least 120 wide, growing for longer texts.
    const float row = fmaxf(cs.h, os.h), cw = fmaxf(120, cs.w), ow = fmaxf(120, os.w);
    ObPlace(close, w - cw, 0, w, row);
    ObPlace(observe, w - cw - ow, 0, w - cw, row);
    ObPlace(Child(f, CHILD_LIST), 0, row, w, top);
    ObPlace(Child(f, CHILD_NONE), 0, row, w, top);
}

}  // namespace

u32 ObserveSelectProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Select* s = (Select*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        s = new Select{r->frame};
        *r->param = (uintptr_t)s;
        Create(s);
        break;
    case FR_MSG_DESTROY:
        delete s;
        *r->param = 0;
        break;
    case FR_MSG_TIMER:
        if (((const FrTimerMsg*)in)->id == TIMER_LIST) {
            MsCliObserveRequestList();
            // Armed again on each firing, which keeps the requests going for as long as the window
            // exists.
            FrSetTimer(r->frame, TIMER_LIST, kListSeconds);
        }
        return 0;
    case NOTICE_ANSWERED:
        if (s) {
            s->flags &= ~FLAG_PENDING;
            RefreshButton(s);
        }
        return 1;
    case NOTICE_LIST:
        if (s) Rebuild(s);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!s) return 0;
        if (n->childId == CHILD_OBSERVE && n->code == 6) {
            if (s->selected && !(s->flags & FLAG_PENDING)) Observe(s, s->selected);
        } else if (n->childId == CHILD_CLOSE && n->code == 6) {
            FrDestroyRequest(r->frame);
        } else if (n->childId == CHILD_LIST) {
            if (n->code == 6) RefreshMemory(s, false);
            else if (n->code == 7) {
                // Goes through the button instead of calling Observe, so a pending request or an
                // empty selection, which disable it, block this path too.
                if (HFrame b = Child(r->frame, CHILD_OBSERVE))
                    if (FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
            } else if (n->code == 8) Choose(s, (u32)(uintptr_t)n->in);
        } else if (n->childId == CHILD_AUTO && n->code == 6) {
            AutoPick(s);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]); return 0;
    case FR_MSG_MEASURE: {
        // Without a remembered placement the window takes a size that shows the list and its card.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{fminf(m->w, 420), fminf(m->h, 520)};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the auto-observe box ----

namespace {

// The countdown's state: shown is the whole second last written to the text, and running stays
// true after the clock has run out, until the box is unchecked.
struct AutoBox {
    HFrame frame;
    float clock = kCountdown;
    i32 shown = 0;
    bool running = false;
};

// Rounds down, not towards zero: -0.5 gives -1, where a plain cast would give 0 and end the
// countdown almost a second early.
i32 Whole(float clock) { return (i32)floorf(clock); }

void ClockText(AutoBox* b) {
    HFrame text = Child(b->frame, BOX_TEXT);
    if (!text) return;
    const i32 whole = Whole(b->clock);
    // The sign is dropped for display, so a clock of -14.2 floors to -15 and shows as 0 minutes
    // and 15 seconds.
    const u32 a = (u32)(whole < 0 ? -whole : whole);
    const CodedString* clock = TextFormat(1130, 1u, a / 60, 2u, a % 60, 0u);
    CtlTextSetText(text, TextFormat(50511, 10u, clock, 0u));
    b->shown = whole;
}

void Start(AutoBox* b) {
    b->clock = kCountdown;
    b->running = true;
    FrRegisterNotice(b->frame, FR_NOTICE_TICK);
    // An existing text is reused, so starting again does not create a second child with the same
    // id.
    if (!Child(b->frame, BOX_TEXT))
        if (HFrame text = FrCreate(b->frame, 0x24300, BOX_TEXT, CtlTextProc, 0, nullptr)) FrSetTextStyle(text, 7);
    ClockText(b);
    FrInvalidateLayout(b->frame);
}

void Stop(AutoBox* b) {
    b->running = false;
    // Without the text child, measuring and arranging fall back to the check button alone.
    if (HFrame text = Child(b->frame, BOX_TEXT)) FrDestroy(text);
    FrUnregisterNotice(b->frame, FR_NOTICE_TICK);
    FrInvalidateLayout(b->frame);
}

}  // namespace

u32 ObAutoObserveBoxProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    AutoBox* b = (AutoBox*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        b = new AutoBox{r->frame};
        *r->param = (uintptr_t)b;
        HFrame check = FrCreate(r->frame, 0x8300, BOX_CHECK, GmShellOr(GmShell().button, CtlBtnProc), 0, nullptr);
        if (check) CtlBtnSetText(check, TextFromId(50512));
        // The stored preference carries the automatic mode over to a new window, whose countdown
        // then starts on creation.
        if (PrGetFlag(PREF_AUTO)) {
            if (check) FrSendMsg(check, 71, (void*)(uintptr_t)1, nullptr);
            Start(b);
        }
        break;
    }
    case FR_MSG_DESTROY:
        delete b;
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (b && n->childId == BOX_CHECK && (n->code == 7 || n->code == 8)) {
            const u32 on = n->code == 7;
            PrSetFlag(PREF_AUTO, on);
            // The running test keeps a repeated notification from resetting a countdown under way.
            if (on && !b->running) Start(b);
            else if (!on && b->running) Stop(b);
        }
        return 0;
    }
    case FR_NOTICE_TICK:
        if (b && b->running && in) {
            b->clock += ((const float*)in)[0];
            const i32 whole = Whole(b->clock);
            // Ticks add fractions of a second, so the text is rebuilt only when the whole second
            // changes.
            if (whole != b->shown) ClockText(b);
            if (whole >= 0) {
                // Unregistered before the parent is told, because a failed pick answers with
                // message 70, which registers the tick again; the reverse order could cancel that.
                FrUnregisterNotice(r->frame, FR_NOTICE_TICK);
                FrNotifyParent(r->frame, 6, nullptr, nullptr);
            }
        }
        return 1;
    // Sent by AutoPick when it has nothing to request; a box that is not running ignores it.
    case 70:
        if (b && b->running) {
            b->clock = kCountdown;
            FrRegisterNotice(r->frame, FR_NOTICE_TICK);
            ClockText(b);
        }
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float line = FrGetTextLineHeight(r->frame);
        float h = ObMeasure(Child(r->frame, BOX_CHECK), m->w, m->h).h;
        // The one-line gap has to match the one used when arranging, or the text would not fit the
        // height asked for.
        if (HFrame text = Child(r->frame, BOX_TEXT)) h += line + ObMeasure(text, m->w, m->h).h;
        *m->wanted = FrSize{m->w, h};
        return 0;
    }
    // The check button sits at the upper edge with the text a line below: with h 60, a button of
    // 20 and a line and text of 16 each, they take 40 to 60 and 8 to 24.
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame check = Child(r->frame, BOX_CHECK);
        const float ch = ObMeasure(check, w, h).h;
        ObPlace(check, 0, h - ch, w, h);
        if (HFrame text = Child(r->frame, BOX_TEXT)) {
            const float top = h - ch - FrGetTextLineHeight(r->frame);
            const float th = ObMeasure(text, w, h).h;
            ObPlace(text, 0, top - th, w, top);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
