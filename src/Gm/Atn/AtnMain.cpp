// The automated tournament window: the list page and the party view over the same area; it
// chooses the page, the tournament and round the party view shows (remembering the round per
// tournament while the game context lasts), and asks for the shown round every 5 seconds.
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Atn/AtnInt.h"
#include "Gm/Gm.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "AtnMain";

enum : u32 {
    CHILD_VIEW = 0,
    CHILD_LIST = 1,
    PAGE_VIEW = 0,
    PAGE_LIST = 1,
    PAGE_NONE = 2,
    ROW_AUTO_TOURN = 9,
    TIMER_POLL = 0,
    NOTICE_ENTRIES = MSCLI_NOTICE_TOURN_ENTRIES,
    NOTICE_TABLE = MSCLI_NOTICE_TOURN_TABLE,
    NOTICE_MATCH = MSCLI_NOTICE_TOURN_MATCH,
    NOTICE_QUERY = 0x10000185,
    NOTICE_OPEN = 0x10000187,
    PREF_SORT = 0,
};
const float kPollSeconds = 5.0f;

struct Window {
    HFrame frame;
    u32 round = 0;
    u32 tournament = 0;
    u32 page = PAGE_NONE;
};

// A missing child swallows the message, so callers need not check that the page exists. The value
// travels in the pointer itself, not behind it.
void Send(HFrame f, u32 child, u32 message, uintptr_t in) {
    if (HFrame c = FrGetChild(f, child)) FrSendMsg(c, message, (void*)in, nullptr);
}

// The timer is killed and set again, so the next poll comes a full five seconds after the latest
// answer or page change instead of at the old deadline.
void Restart(Window* w) {
    if (w->page == PAGE_VIEW) Send(w->frame, CHILD_VIEW, 71, 0);
    FrKillTimer(w->frame, TIMER_POLL);
    FrSetTimer(w->frame, TIMER_POLL, kPollSeconds);
}

// The request goes out only with a tournament and round on the party view, but the timer is armed
// on either page, so polling goes on by itself once the view is shown.
void Poll(Window* w) {
    if (w->page == PAGE_VIEW && w->tournament && w->round) MsCliTournRequestMatch(w->tournament, w->round);
    FrKillTimer(w->frame, TIMER_POLL);
    FrSetTimer(w->frame, TIMER_POLL, kPollSeconds);
}

void Refresh(Window* w) {
    if (w->page == PAGE_VIEW) {
        Send(w->frame, CHILD_VIEW, 74, 0);
    } else if (w->page == PAGE_LIST) {
        Send(w->frame, CHILD_LIST, 70, 0);
        Send(w->frame, CHILD_LIST, 71, 0);
    }
}

// The page is stored first because Poll, Refresh and Restart all branch on it. Poll sends a
// request at once, so a newly opened round does not wait for the first timer tick.
void SetPage(Window* w, u32 page) {
    w->page = page;
    if (HFrame v = FrGetChild(w->frame, CHILD_VIEW)) FrShow(v, page != PAGE_LIST);
    if (HFrame l = FrGetChild(w->frame, CHILD_LIST)) FrShow(l, page == PAGE_LIST);
    Poll(w);
    Refresh(w);
    Restart(w);
}

void Open(Window* w, u32 tournament, u32 round) {
    if (tournament == 0) {
        SetPage(w, PAGE_LIST);
        return;
    }
    const MsCliTournRec* r = MsCliTournGet(tournament);
    // The tournament may have gone between the choice and now: the list stays.
    if (!r) {
        SetPage(w, PAGE_LIST);
        return;
    }
    w->tournament = tournament;
    Send(w->frame, CHILD_VIEW, 75, tournament);
    Array<u32>* rounds = AtnContextGet();
    // The array is indexed by tournament id, so id 5 needs six elements.
    if (rounds->count < tournament + 1) rounds->GrowCount(tournament + 1, true);
    // Zero asks for a choice by AtnChooseRound. A round passed in, as when the view reports one
    // with code 8, wins over the remembered one and replaces it below.
    if (round == 0)
        round = AtnChooseRound(rounds->data[tournament], AtnTournOf(r).roundCount, MsCliTournGetEntryValue(tournament));
    w->round = round;
    rounds->data[tournament] = round;
    // The view gets its tournament, round and sort mode before SetPage, whose Refresh sends it
    // message 74.
    Send(w->frame, CHILD_VIEW, 72, round);
    Send(w->frame, CHILD_VIEW, 73, PrGetNumber(PREF_SORT));
    SetPage(w, PAGE_VIEW);
}

void Create(Window* w, uintptr_t param) {
    HFrame f = w->frame;
    FrCreate(f, 0, CHILD_LIST, AtnListPageProc, 0, nullptr);
    FrCreate(f, 0, CHILD_VIEW, AtnViewPartiesProc, 0, nullptr);
    // The agent who offers the tournaments names the window; an agent without a name does not.
    const u32* agent = (const u32*)param;
    const wchar* name = agent && AgIsAgentValid(*agent) ? ChCliAgentGetName(*agent) : nullptr;
    FrSetTitle(f, name ? name : TextFromId(63120));
    FrRegisterNotice(f, NOTICE_ENTRIES);
    FrRegisterNotice(f, NOTICE_TABLE);
    FrRegisterNotice(f, NOTICE_MATCH);
    FrRegisterNotice(f, NOTICE_QUERY);
    u32 open = 1;
    FrPostNotice(NOTICE_OPEN, &open, nullptr);
    // This comes after both children exist, because SetPage looks them up to show one and hide the
    // other. It also arms the timer for the first time.
    Open(w, 0, 0);
}

void Notify(Window* w, const FrNotifyRecord* n) {
    const u32 data = (u32)(uintptr_t)n->in;
    if (n->childId == CHILD_LIST) {
        if (n->code == 6) FrDestroyRequest(w->frame);
        else if (n->code == 7) Open(w, data, 0);
        return;
    }
    if (n->childId != CHILD_VIEW) return;
    switch (n->code) {
    // The view's code 6 leads back to the list; w->tournament keeps its value, but Poll ignores it
    // while the list is shown.
    case 6: Open(w, 0, 0); break;
    case 7: FrDestroyRequest(w->frame); break;
    case 8: Open(w, w->tournament, data); break;
    case 9:
        Send(w->frame, CHILD_VIEW, 73, data);
        Restart(w);
        break;
    default: break;
    }
}

void Arrange(HFrame f, float width, float height) {
    // Both pages get the whole area, the hidden one too, so a page change needs only FrShow.
    for (u32 child : {CHILD_VIEW, CHILD_LIST}) {
        HFrame c = FrGetChild(f, child);
        if (!c) continue;
        FrRect area{0, 0, width, height};
        FrLayoutPlace(c, 0x60, &area, nullptr);
    }
}

}  // namespace

u32 AutoTournProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Window* w = (Window*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        w = new Window{record->frame};
        *record->param = (uintptr_t)w;
        Create(w, in ? *(const uintptr_t*)in : 0);
        break;
    case FR_MSG_DESTROY: {
        u32 open = 0;
        FrPostNotice(NOTICE_OPEN, &open, nullptr);
        delete w;
        *record->param = 0;
        break;
    }
    case FR_MSG_NOTIFY:
        if (w) Notify(w, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE: Arrange(record->frame, ((const float*)in)[0], ((const float*)in)[1]); return 0;
    case FR_MSG_MEASURE: {
        // Without a remembered placement the window takes a size that shows a round's parties.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w < 640 ? m->w : 640, m->h < 520 ? m->h : 520};
        return 0;
    }
    case FR_MSG_TIMER:
        if (w && ((const FrTimerMsg*)in)->id == TIMER_POLL) Poll(w);
        return 0;
    // The input points to a tournament id, and round 0 lets Open choose. The view's own message 70
    // follows once Open has handed it the tournament.
    case 70:
        if (w && in) {
            Open(w, *(const u32*)in, 0);
            Send(record->frame, CHILD_VIEW, 70, 0);
        }
        return 0;
    // Changed entries affect only the markers, so the rows are not refilled.
    case NOTICE_ENTRIES:
        if (w && w->page == PAGE_LIST) Send(record->frame, CHILD_LIST, 71, 0);
        return 1;
    case NOTICE_TABLE:
        if (w) {
            Refresh(w);
            Restart(w);
        }
        return 1;
    case NOTICE_MATCH: {
        const u32* m = (const u32*)in;
        // An answer for another tournament or round is ignored. A matching one makes Restart send
        // 71 to the view and begin a new five-second wait.
        if (w && m && m[0] == w->tournament && m[1] == w->round) Restart(w);
        return 1;
    }
    case NOTICE_QUERY:
        ED_ASSERT(out, kSrc, ED_LINE(230));
        if (out) *(u32*)out = 1;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

void AtnInstall(bool on) { GmWindowSetProc(ROW_AUTO_TOURN, on ? AutoTournProc : nullptr); }
