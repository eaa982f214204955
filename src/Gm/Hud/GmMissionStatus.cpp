// The mission status ("MissionStatus", the game view's child 85): up to three status entries
// about the mission and the party (slot 1 a message of the party service or who leads the
// party, slot 2 the tournament's line with its buttons, slot 3 the mission clock), each a box
// with its text, its clock or countdown and its buttons; while neither slot 1 nor slot 2 holds
// an entry, the match's score boxes (child 0) stand in their place.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Score/Score.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmMissionStatus";

enum : u32 {
    NOTICE_CLOCK_REMOVED = MSCLI_NOTICE_CLOCK_REMOVED,
    NOTICE_CLOCK = MSCLI_NOTICE_CLOCK,
    NOTICE_LOBBY = PYCLI_NOTICE_LOBBY,
    NOTICE_SERVER_TEXT = PYCLI_NOTICE_SERVER_TEXT,
    NOTICE_REGISTERED = PYCLI_NOTICE_REGISTERED,
    NOTICE_TOURNAMENT_LINE = MSCLI_NOTICE_TOURN_HUD,
    NOTICE_TOURNAMENT_WINDOW_QUERY = 0x10000185,
    NOTICE_TOURNAMENT_WINDOW = 0x10000186,
    NOTICE_TOURNAMENT_WINDOW_OPEN = 0x10000187,
    NOTICE_ENTER_TOURNAMENT = 0x100001A1,

    // These ids belong to the panel's children, while CHILD_TIME and CHILD_TEXT belong to an
    // entry's. An entry's ids 0 to 2 are its buttons, which is why its time text starts at 3.
    CHILD_SCORE = 0,
    SLOT_MESSAGE = 1,
    SLOT_BUTTONS = 2,
    SLOT_CLOCK = 3,
    CHILD_TIME = 3,
    CHILD_TEXT = 4,

    TEXT_LEADER = 59834,
    TEXT_UNKNOWN = 3,
    TIMER_CLOCK = 0,
    MAP_TYPE_GUILD_HALL = 4,
    // Centred across, at the bottom of the area, whose bottom then moves up by the height.
    PLACE_STACKED = 0x103,
    // The tooltip look's tint: colour bytes (0, 0, 255, 64).
    TINT = 0x40FF0000,
};

// Button i is described by element i of both tables and has child id i, so the tables must keep
// the same order.
const u32 kButtonFlags[3] = {GM_MISSION_STATUS_BUTTON0, GM_MISSION_STATUS_BUTTON1, GM_MISSION_STATUS_BUTTON2};
const u32 kButtonTexts[3] = {1210, 24, 63139};
const float kTick = 0.25f, kBlinkSeconds = 30, kBlinkPeriod = 0.5f, kTextWidth = 300, kButtonWidth = 100, kEntryGap = 4,
            kSlotGap = 10, kSideGap = 5;

// A missing payload reads as 0. For the lobby and registered notices that is the same as a cleared
// flag.
u32 Word(const void* in) { return in ? *(const u32*)in : 0; }

bool Empty(const wchar* s) { return !s || !s[0]; }

// Server texts are coded strings; a plain one shows literally.
const wchar* Shown(const wchar* text) {
    return TextIsValidCoded(text) ? text : TextFormat(8, TEXT_PARAM_STR1, text, 0u);
}

// ---- an entry ----

enum Look : u32 { LOOK_NONE, LOOK_TIP, LOOK_PLAIN };

struct Entry {
    HFrame frame;
    u32 look;       // which look is pushed
    u32 lookIndex;  // its place on the procedure stack
    u32 flags, value, mode;
    // Seconds: what remains in a countdown, what has passed when counting up, or the mission
    // client's clock.
    double time;
    i64 shown;       // the whole seconds the time text shows, -1 before the first
    // Not cleared during the entry's life, so one entry sends at most one request. Place builds a
    // new entry, which may send again.
    bool requested;  // button 1 sent the party's request
};

// The look without the tooltip: only its insets.
u32 PlainLookProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->frame && record->message == FR_MSG_INSETS && out) {
        float* o = (float*)out;
        o[0] = 7, o[1] = 9, o[2] = 7, o[3] = 9;
        return 0;
    }
    return FrDefProc(record, in, out);
}

// Exchanges the pushed procedure when the wanted look differs. The old one is popped by its
// remembered index before the new one is pushed, so one look at a time is on the stack. Without a
// tooltip procedure in the shell the entry falls back to the plain look.
void SetLook(Entry* e) {
    const FrProc tip = GmShell().tip;
    const u32 want = (e->flags & GM_MISSION_STATUS_TIP) && tip ? LOOK_TIP : LOOK_PLAIN;
    if (e->look != want) {
        if (e->look != LOOK_NONE) FrPopProc(e->frame, e->lookIndex);
        e->lookIndex = FrPushProc(e->frame, want == LOOK_TIP ? tip : PlainLookProc, 0);
        e->look = want;
    }
    if (want == LOOK_TIP && (e->flags & GM_MISSION_STATUS_TINT))
        FrSendMsg(e->frame, 0x7FFFFFFF, (void*)(uintptr_t)TINT, nullptr);
}

HFrame MakeText(HFrame parent, u32 id, u32 style) {
    HFrame t = FrCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    FrSetTextStyle(t, 8);
    FrSendMsg(t, 75, (void*)(uintptr_t)8, nullptr);
    return t;
}

// Builds the buttons anew from the flags. The old ones go first because the new ones take the same
// child ids, and the state a fresh button lacks, blinking or being disabled, is applied again.
void Buttons(Entry* e) {
    for (u32 i = 0; i < 3; i++)
        if (HFrame b = FrGetChild(e->frame, i)) FrDestroy(b);
    const FrProc proc = GmShell().button;
    for (u32 i = 0; i < 3; i++) {
        if (!(e->flags & kButtonFlags[i])) continue;
        HFrame b = FrCreate(e->frame, 0x20300, i, proc ? proc : CtlBtnProc, 0, nullptr);
        if (!b) continue;
        CtlBtnSetText(b, TextFromId(kButtonTexts[i]));
        if (i == 0 && (e->flags & GM_MISSION_STATUS_BLINK)) {
            float period = kBlinkPeriod;
            FrSendMsg(b, 77, &period, nullptr);
        }
        // Keeps the button disabled when a rebuild, such as the start of blinking, follows a
        // request.
        if (i == 1 && e->requested) FrEnable(b, 0);
        if (i == 2) {
            // While a tournament window is open the button has nothing to open.
            u32 open = 0;
            // The answer is written to `open` during the call. If nobody answers it stays 0 and
            // the button remains usable. Later changes come through NOTICE_TOURNAMENT_WINDOW_OPEN.
            FrPostNotice(NOTICE_TOURNAMENT_WINDOW_QUERY, nullptr, &open);
            if (open) FrEnable(b, 0);
        }
    }
    FrInvalidateLayout(e->frame);
}

// 12500 milliseconds give 12.5.
double ClockSeconds() {
    u32 ms = 0;
    MsCliClockGetRemaining(&ms);
    return ms * 0.001;
}

// Shows the time when its whole seconds changed (or `force`): a countdown with button 0 blinks
// that button through its last 30 seconds. Then waits for the next tick.
void Refresh(Entry* e, bool force, bool rebuild) {
    // Rounds to the nearest second, so 30.6 shows as 31 and 30.4 as 30. Ticks come four times a
    // second, and comparing whole seconds avoids setting the same text again.
    const i64 whole = llround(e->time);
    if (force || whole != e->shown) {
        e->shown = whole;
        if ((e->flags & GM_MISSION_STATUS_BUTTON0) && e->mode == GM_MISSION_STATUS_COUNTDOWN) {
            const u32 flags =
                whole <= kBlinkSeconds ? e->flags | GM_MISSION_STATUS_BLINK : e->flags & ~(u32)GM_MISSION_STATUS_BLINK;
            if (flags != e->flags) {
                e->flags = flags;
                // SetUp passes `rebuild` as false because it builds the buttons itself once the
                // flags are final.
                if (rebuild) Buttons(e);
            }
        }
        if (HFrame t = FrGetChild(e->frame, CHILD_TIME)) CtlTextSetText(t, ConstTimeFormatClock((u32)whole));
    }
    // Done even when the text did not change, since the next tick depends on it.
    FrSetTimer(e->frame, TIMER_CLOCK, kTick);
}

// Counts by the time that really elapsed, not by kTick. A countdown stops at 0: with 0.1 left and
// 0.25 elapsed it becomes 0. The mission clock is read again each time, so it cannot drift. An
// entry without a timer returns before Refresh and so sets no new timer.
void Tick(Entry* e, float elapsed) {
    switch (e->mode) {
    case GM_MISSION_STATUS_COUNTDOWN: e->time = e->time > elapsed ? e->time - elapsed : 0; break;
    case GM_MISSION_STATUS_COUNT_UP: e->time += elapsed; break;
    case GM_MISSION_STATUS_MISSION_CLOCK: e->time = ClockSeconds(); break;
    default: return;
    }
    Refresh(e, false, true);
}

void SetUp(Entry* e, const GmMissionStatusRecord* r) {
    // A start time without a timer is a contradiction, and the check below demands a start above 0
    // for a countdown. TimerMode picks modes that satisfy both.
    ED_ASSERT(!(r->start && r->mode == GM_MISSION_STATUS_NO_TIMER), kSrc, ED_LINE(60));
    ED_ASSERT(r->mode <= GM_MISSION_STATUS_MISSION_CLOCK, kSrc, ED_LINE(61));
    e->flags = r->flags;
    e->value = r->value;
    e->mode = r->mode;
    // Reads e->flags, so it follows the copying above.
    SetLook(e);
    // Stops a tick left over from an earlier set-up before the mode's new time is stored.
    FrKillTimer(e->frame, TIMER_CLOCK);
    if (e->mode == GM_MISSION_STATUS_NO_TIMER) {
        if (HFrame t = FrGetChild(e->frame, CHILD_TIME)) FrDestroy(t);
    } else {
        ED_ASSERT(e->mode != GM_MISSION_STATUS_COUNTDOWN || r->start > 0, kSrc, ED_LINE(62));
        // The start time counts for a countdown alone. Counting up begins at 0 and the mission
        // clock comes from the client.
        e->time = e->mode == GM_MISSION_STATUS_COUNTDOWN       ? r->start
                  : e->mode == GM_MISSION_STATUS_MISSION_CLOCK ? ClockSeconds()
                                                               : 0;
        // The time text must exist before Refresh, which writes into it and skips it when absent.
        if (!FrGetChild(e->frame, CHILD_TIME)) MakeText(e->frame, CHILD_TIME, 0x80300);
        Refresh(e, true, false);
    }
    if (!Empty(r->text)) {
        HFrame t = FrGetChild(e->frame, CHILD_TEXT);
        if (!t) t = MakeText(e->frame, CHILD_TEXT, 0x4300);
        if (t) CtlTextSetText(t, r->text);
    } else if (HFrame t = FrGetChild(e->frame, CHILD_TEXT)) {
        FrDestroy(t);
    }
    // Comes last because Refresh may have set or cleared the blink flag that Buttons reads.
    Buttons(e);
}

void Clicked(Entry* e, const FrNotifyRecord* n) {
    if (n->code != 6) return;
    u32 value = e->value;
    switch (n->childId) {
    case 0: FrPostNotice(NOTICE_ENTER_TOURNAMENT, &value, nullptr); break;
    case 1:
        if (e->requested) break;
        // The flag and the disabled button are set before the request goes out, and the entry is
        // not touched after it.
        e->requested = true;
        if (HFrame b = FrGetChild(e->frame, 1)) FrEnable(b, 0);
        PyCliRegister(1);
        break;
    // `value` is what the entry was placed with: for the tournament line, the tournament's id.
    case 2: FrPostNotice(NOTICE_TOURNAMENT_WINDOW, &value, nullptr); break;
    default: break;
    }
}

// The text at the bottom, the time above it, then buttons 2, 0 and 1: placed (`running`
// null) or measured.
void LayEntry(HFrame f, float w, float h, FrSize* running) {
    FrRect area{0, 0, w, h};
    auto step = [&](HFrame child, FrPlaceSize* size) {
        if (!child) return;
        if (running) FrLayoutFlowStep(child, PLACE_STACKED, &area, running, size);
        else FrLayoutPlace(child, PLACE_STACKED, &area, size);
    };
    auto inset = [&](float amount) {
        if (running) FrLayoutInsetStep(0x1, &area, amount, running);
        else FrRectInset(0x1, &area, amount);
    };
    if (HFrame text = FrGetChild(f, CHILD_TEXT)) {
        // The text may be up to 300 wide, or as wide as the area if that is less.
        FrPlaceSize width{0x1, fminf(kTextWidth, w), 0, 0, 0, 0, 0};
        step(text, &width);
        // The gap is added when the text exists, so an entry without one has no empty strip at its
        // bottom.
        inset(kEntryGap);
    }
    if (HFrame time = FrGetChild(f, CHILD_TIME)) {
        step(time, nullptr);
        inset(kEntryGap);
    }
    for (u32 button : {2u, 0u, 1u}) {
        FrPlaceSize least{0x4, kButtonWidth, 0, 0, 0, 0, 0};
        step(FrGetChild(f, button), &least);
    }
}

// ---- the panel ----

struct Panel {
    HFrame frame;
    bool crowded;  // all three slots were filled: logged once
};

HFrame Slot(const Panel* p, u32 slot) { return FrGetChild(p->frame, slot); }

// Has to run after each change to the slots, as Place and Remove do: it works out the score box's
// visibility from the children now present and asks for a new layout.
void ShowScore(Panel* p) {
    if (HFrame score = FrGetChild(p->frame, CHILD_SCORE))
        FrShow(score, !Slot(p, SLOT_MESSAGE) && !Slot(p, SLOT_BUTTONS) ? 1 : 0);
    FrInvalidateLayout(p->frame);
}

void Remove(Panel* p, u32 slot) {
    if (HFrame e = Slot(p, slot)) FrDestroy(e);
    ShowScore(p);
}

// Puts a new entry in `slot` in place of the old one; the message slots always wear the
// tooltip look.
void Place(Panel* p, u32 slot, const wchar* text, u32 seconds, u32 mode, u32 flags, u32 value) {
    // The new entry takes the same child id, so the old one must go first. Its elapsed time and
    // its sent request go with it.
    if (HFrame old = Slot(p, slot)) FrDestroy(old);
    HFrame e = FrCreate(p->frame, 0x300, slot, GmMissionStatusEntryProc, 0, nullptr);
    if (!e) return;
    GmMissionStatusRecord r{seconds, 0, flags, text, mode, value};
    // Creation leaves the entry without look, text or timer; this message fills it through SetUp.
    // The record lives on the stack and is valid just for this call.
    FrSendMsg(e, 70, &r, nullptr);
    if (Slot(p, SLOT_MESSAGE) && Slot(p, SLOT_BUTTONS) && Slot(p, SLOT_CLOCK) && !p->crowded) {
        p->crowded = true;
        LogPrintf(2, "GmMissionStatus: all three status slots are filled; the second stands beside the clock");
    }
    ShowScore(p);
}

// Zero seconds mean no timer, which keeps SetUp from being given a countdown that starts at 0.
u32 TimerMode(u32 seconds) { return seconds ? GM_MISSION_STATUS_COUNTDOWN : GM_MISSION_STATUS_NO_TIMER; }

void ServerText(Panel* p, const PyCliTextNotice* n) {
    // An empty text is the way a message is withdrawn. With a text, a `value` of 90 starts a
    // countdown from 90 and a value of 0 shows no time.
    if (!n || Empty(n->text)) {
        Remove(p, SLOT_MESSAGE);
        return;
    }
    const u32 flags = GM_MISSION_STATUS_TIP | (n->flag ? GM_MISSION_STATUS_BUTTON1 : 0u);
    Place(p, SLOT_MESSAGE, Shown(n->text), n->value, TimerMode(n->value), flags, 0);
}

void TournamentLine(Panel* p, const MsCliTournHudNotice* n) {
    if (!n || Empty(n->line)) {
        Remove(p, SLOT_BUTTONS);
        return;
    }
    u32 flags = GM_MISSION_STATUS_TIP;
    // Each style bit adds its own buttons: style 5 gives the tint with button 0, and button 2.
    if (n->style & 1) flags |= GM_MISSION_STATUS_TINT | GM_MISSION_STATUS_BUTTON0;
    if (n->style & 2) flags |= GM_MISSION_STATUS_BUTTON1;
    if (n->style & 4) flags |= GM_MISSION_STATUS_BUTTON2;
    Place(p, SLOT_BUTTONS, n->line, n->secondsRemaining, TimerMode(n->secondsRemaining), flags, n->tournamentId);
}

// Who leads the party, for a player who does not lead it.
void Leader(Panel* p, u32 flag) {
    // For the leader this changes nothing, so whatever stands in slot 1 stays.
    if (PyCliIsLeader()) return;
    if (!flag) {
        Remove(p, SLOT_MESSAGE);
        return;
    }
    const PyCliPlayerEntry* first = PyCliPartyGetPlayer(0, 0);
    const wchar* name = first ? ChCliPlayerGetName(first->player) : nullptr;
    // The text is inserted as a coded parameter, so the name has to be coded as well: Shown wraps
    // a plain one, and a missing one becomes the TEXT_UNKNOWN string.
    const wchar* coded = Empty(name) ? TextFromId(TEXT_UNKNOWN) : Shown(name);
    Place(p, SLOT_MESSAGE, TextFormat(TEXT_LEADER, TEXT_PARAM_CODED1, coded, 0u), 0, GM_MISSION_STATUS_NO_TIMER,
          GM_MISSION_STATUS_TIP, 0);
}

void Clock(Panel* p, const MsCliClockNotice* n) {
    if (!n) return;
    u32 flags = n->flag0 ? (u32)GM_MISSION_STATUS_TIP : 0u;
    // The leader of a formed party may start from an outpost's clock.
    if (MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN && MsCliGetMapType() != MAP_TYPE_GUILD_HALL && PyCliGetParty() &&
        PyCliIsLeader())
        flags |= GM_MISSION_STATUS_BUTTON1;
    const u32 mode = n->flag1 ? GM_MISSION_STATUS_NO_TIMER : GM_MISSION_STATUS_MISSION_CLOCK;
    // The seconds are 0 because the mission clock is read from the client, not counted from a
    // start.
    Place(p, SLOT_CLOCK, Empty(n->caption) ? nullptr : Shown(n->caption), 0, mode, flags, 0);
}

FrSize Measured(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

// Places (`apply`) or measures the entries and the score box in {w, h}; answers the extent.
FrSize LayPanel(const Panel* p, float w, float h, bool apply) {
    HFrame score = FrGetChild(p->frame, CHILD_SCORE);
    const FrSize scoreSize = Measured(score, w, h);
    HFrame slots[4] = {0, Slot(p, SLOT_MESSAGE), Slot(p, SLOT_BUTTONS), Slot(p, SLOT_CLOCK)};
    float band = 0, width = 0;
    // The score box is measured even while hidden, so its shape picks the layout either way.
    // Without a score box the size is 0 by 0 and the entries are stacked.
    if (scoreSize.w > scoreSize.h) {
        // Side by side along the bottom: slot 1 left of the middle, the clock right of it,
        // slot 2 on the side that is free (beyond the clock when all three stand).
        FrSize s[4] = {};
        u32 count = 0;
        float tallest = 0;
        for (u32 i = 1; i <= 3; i++)
            if (slots[i]) {
                s[i] = Measured(slots[i], w, h);
                tallest = fmaxf(tallest, s[i].h);
                count++;
            }
        const float c = w / 2;
        float x[4] = {};
        if (count == 1) {
            // One entry alone is centred. All three places are filled in, but the loop below uses
            // the occupied slot's.
            for (u32 i = 1; i <= 3; i++) x[i] = c - s[i].w / 2;
        } else {
            // With w 800, the middle is 400: slot 1, 200 wide, starts at 195 and the clock at 405.
            // If the clock is 100 wide, slot 2 starts at 515. Without the clock slot 2 starts at
            // 405; without slot 1, and 120 wide, at 275.
            x[1] = c - kSideGap - s[1].w;
            x[3] = c + kSideGap;
            if (slots[1] && slots[3]) x[2] = x[3] + s[3].w + kSlotGap;
            else x[2] = slots[1] ? c + kSideGap : c - kSideGap - s[2].w;
        }
        // Both start at the middle, so with no entries the width comes out as 0.
        float left = c, right = c;
        for (u32 i = 1; i <= 3; i++) {
            if (!slots[i]) continue;
            if (apply) FrSetRectAnchored(slots[i], FrPoint{x[i], 0}, s[i]);
            left = fminf(left, x[i]);
            right = fmaxf(right, x[i] + s[i].w);
        }
        // With no entries the band stays 0 and the score box sits at the very bottom.
        if (count) band = tallest + kSlotGap;
        width = right - left;
    } else {
        // Stacked upwards from the bottom: slot 1, the clock, slot 2.
        FrRect area{0, 0, w, h};
        for (u32 i : {1u, 3u, 2u}) {
            if (!slots[i]) continue;
            FrPlaceSize size{};
            // The area shrinks in both passes; `apply` decides whether the frame is moved as well.
            FrPlaceRect(slots[i], PLACE_STACKED, &area, &size, apply ? 1 : 0);
            width = fmaxf(width, size.outW);
            FrRectInset(0x1, &area, kSlotGap);
        }
        // The area's bottom has risen past each entry and its gap: entries of 40 and 30 leave it
        // at 40 + 10 + 30 + 10 = 90.
        band = area.y0;
    }
    float top = band;
    if (score && FrIsShown(score)) {
        if (apply) FrSetRectAnchored(score, FrPoint{(w - scoreSize.w) / 2, band}, scoreSize);
        width = fmaxf(width, scoreSize.w);
        top += scoreSize.h;
    }
    return FrSize{width, top};
}

}  // namespace

u32 GmMissionStatusEntryProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Entry* e = (Entry*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        // `shown` starts at -1, a value no clock shows, and the frame has no look pushed yet.
        e = new Entry{record->frame, LOOK_NONE, 0, 0, 0, 0, 0, -1, false};
        *record->param = (uintptr_t)e;
        FrSetMouseFlags(record->frame, 0, ~0u);
        FrRegisterNotice(record->frame, NOTICE_TOURNAMENT_WINDOW_OPEN);
        break;
    case FR_MSG_DESTROY:
        delete e;
        *record->param = 0;
        break;
    case 70:
        if (e && in) SetUp(e, (const GmMissionStatusRecord*)in);
        return 0;
    case NOTICE_TOURNAMENT_WINDOW_OPEN:
        // A nonzero word means a window is open, so button 2 is disabled; zero enables it again.
        if (HFrame b = FrGetChild(record->frame, 2)) FrEnable(b, Word(in) == 0 ? 1 : 0);
        return 1;
    case FR_MSG_NOTIFY:
        if (e && in) Clicked(e, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_TIMER:
        if (e && in && ((const FrTimerMsg*)in)->id == TIMER_CLOCK) Tick(e, ((const FrTimerMsg*)in)->elapsed);
        return 0;
    case FR_MSG_ARRANGE: LayEntry(record->frame, ((const float*)in)[0], ((const float*)in)[1], nullptr); return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize running{0, 0};
        // A non-null `running` makes this a pure measurement.
        LayEntry(record->frame, m->w, m->h, &running);
        *m->wanted = running;
        return 0;
    }
    case GM_HUD_QUERY_STATE:
        // Reports the live state: the blink flag as Refresh last set it and the time as of the
        // last tick.
        if (e && out) *(GmMissionStatusState*)out = GmMissionStatusState{e->flags, e->mode, e->value, e->time};
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmMissionStatusProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Panel* p = (Panel*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        p = new Panel{record->frame, false};
        *record->param = (uintptr_t)p;
        FrSetMouseFlags(record->frame, 0, ~0u);
        FrCreate(record->frame, 0x300, CHILD_SCORE, ScoreBoxHostProc, 0, nullptr);
        // Each notice handled below has to be listed here as well.
        for (u32 code : {(u32)NOTICE_CLOCK, (u32)NOTICE_CLOCK_REMOVED, (u32)NOTICE_SERVER_TEXT,
                         (u32)NOTICE_TOURNAMENT_LINE, (u32)NOTICE_LOBBY, (u32)NOTICE_REGISTERED})
            FrRegisterNotice(record->frame, code);
        break;
    case FR_MSG_DESTROY:
        delete p;
        *record->param = 0;
        break;
    case NOTICE_SERVER_TEXT:
        if (p) ServerText(p, (const PyCliTextNotice*)in);
        return 1;
    case NOTICE_TOURNAMENT_LINE:
        if (p) TournamentLine(p, (const MsCliTournHudNotice*)in);
        return 1;
    case NOTICE_LOBBY:
        // The notice points at its flag, while message 70 below carries the flag in the pointer
        // value itself.
        if (p) Leader(p, Word(in));
        return 1;
    case 70:
        if (p) Leader(p, (u32)(uintptr_t)in);
        return 0;
    case NOTICE_REGISTERED:
        // A nonzero word changes nothing. Zero clears slot 1, including an entry whose request
        // button was disabled, and in a lobby the leader's line is put back for players who do not
        // lead.
        if (p && !Word(in)) {
            Remove(p, SLOT_MESSAGE);
            if (PyCliIsInLobby()) Leader(p, 1);
        }
        return 1;
    case NOTICE_CLOCK:
        if (p) Clock(p, (const MsCliClockNotice*)in);
        return 1;
    case NOTICE_CLOCK_REMOVED:
        if (p) Remove(p, SLOT_CLOCK);
        return 1;
    case FR_MSG_ARRANGE:
        if (p) LayPanel(p, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const FrSize need = p ? LayPanel(p, m->w, m->h, false) : FrSize{0, 0};
        *m->wanted = FrSize{fmaxf(m->w, need.w), fmaxf(m->h, need.h)};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
