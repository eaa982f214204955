// The timed items of the display and their queues: across every queue only one item shows at
// a time; an item asks its queue whether it is the one shown, starts when told (request 70),
// ends early when told (71) and says when it is done (code 7).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"

namespace {

// The REQ_ values arrive as messages, 70 and 71 at an item and 75 at a queue. The CODE_ values go
// the other way, from an item up to its parent through FrNotifyParent.
enum : u32 {
    REQ_SHOWN = 70,
    REQ_WITHDRAW = 71,
    REQ_QUEUE_CREATE = 75,
    CODE_CURRENT = 10,
    CODE_DONE = 7,
    CHILD_DIALOGUE_1 = 92,
    CHILD_DIALOGUE_2 = 93,
    CHILD_BLURB = 94,
    CHILD_HINT = 95,
    CHILD_NOTIFY_TEXT = 96,
    CHILD_UNLOCK = 97,
    KIND_LAST_UNLOCK = 3,
    TIMER_SHOW = 0,
};

// The in record of request 75.
struct QueueItem {
    // These fields must keep the order and widths of the first four in GmUnlockQueueItem, because
    // request 75 reads the same record through either type.
    u32 style, id;
    FrProc proc;
    uintptr_t param;
};

FrProc ItemProcOf(u32 child) {
    switch (child) {
    case CHILD_DIALOGUE_1:
    case CHILD_DIALOGUE_2: return GmAgentDialogueProc;
    case CHILD_BLURB: return GmBlurbListProc;
    case CHILD_HINT: return GmHintProc;
    case CHILD_NOTIFY_TEXT: return GmNotifyTextProc;
    case CHILD_UNLOCK: return GmUnlockBlurbProc;
    default: return nullptr;
    }
}

// The queues' priorities: speech first, then hints, then notify texts and the blurb box.
template <i32 Priority>
u32 QueueProc(const FrMsgRecord* record, void* in, void* out) {
    // The base class receives the address of this value, so it has to be static to outlive the
    // call; each instantiation has its own.
    static const i32 priority = Priority;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        const GmShellCalls& shell = GmShell();
        FrClassInfo* info = (FrClassInfo*)in;
        if (shell.frameQueue) {
            *info->base = shell.frameQueue;
            *info->baseParam = (uintptr_t)&priority;
        }
        break;
    }
    case FR_MSG_CREATED:
        // The blurb box lives in its queue from the start.
        if (FrGetChildId(record->frame) == CHILD_BLURB) {
            // With its procedure already filled in, this request passes through the case below
            // unchanged to the default procedure.
            QueueItem item{0, 0, GmBlurbListProc, 0};
            FrSendMsg(record->frame, REQ_QUEUE_CREATE, &item, nullptr);
        }
        break;
    case REQ_QUEUE_CREATE: {
        const QueueItem* given = (const QueueItem*)in;
        if (!given || given->proc) break;
        // The caller's record is const, so the procedure is filled into a copy. The copy ends at
        // `param`; an unlock's kind must be read from the original record.
        QueueItem item = *given;
        item.proc = ItemProcOf(FrGetChildId(record->frame));
        if (!item.proc) {
            LogPrintf(2, "GmHudItem: no item for queue %u", FrGetChildId(record->frame));
            // Returning here keeps the request from the default procedure, so no item is made.
            return 1;
        }
        if (item.proc == GmUnlockBlurbProc) {
            // The unlocks carry their kind after the record; the blurb reads both at creation.
            const GmUnlockQueueItem* unlock = (const GmUnlockQueueItem*)in;
            if (!unlock->record || unlock->kind > KIND_LAST_UNLOCK) {
                LogPrintf(2, "GmHudItem: an unlock of kind %u without its record dropped", unlock->kind);
                return 1;
            }
            // This lives on the stack, so the pointer stored in the item holds only until
            // FrDefProc returns. An unlock blurb must not keep it past its creation.
            const GmUnlockBlurbParam param{unlock->kind, unlock->record};
            item.param = (uintptr_t)&param;
            return FrDefProc(record, &item, out);
        }
        return FrDefProc(record, &item, out);
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

}  // namespace

FrProc GmHudQueueProc(u32 child) {
    switch (child) {
    case CHILD_DIALOGUE_1:
    case CHILD_DIALOGUE_2: return QueueProc<3>;
    case CHILD_HINT: return QueueProc<2>;
    case CHILD_UNLOCK: return QueueProc<1>;
    case CHILD_BLURB:
    case CHILD_NOTIFY_TEXT: return QueueProc<0>;
    default: return nullptr;
    }
}

u32 GmHudItemIsCurrent(HFrame item) {
    u32 answer = 1;
    FrNotifyParent(item, CODE_CURRENT, nullptr, &answer);
    return answer;
}

void GmHudItemFinish(HFrame item, u32 report) {
    // Stopping the timer first keeps it from firing during the fade, which would finish the item
    // again and report a withdrawn one as done.
    FrKillTimer(item, TIMER_SHOW);
    FrFade(item, FR_FADE_DESTROY, 1, 0, 1);
    if (report) FrNotifyParent(item, CODE_DONE, nullptr, nullptr);
}

void GmHudItemStart(HFrame item, GmHudItemTimes* times, float length) {
    FrKillTimer(item, TIMER_SHOW);
    FrFade(item, 0, 0, 1, 1);
    times->shown = length;
    FrSetTimer(item, TIMER_SHOW, length);
}

// Reading time and turn may come in either order. A hint with 0 ms that gets request 70 first does
// not start; it starts when its text is laid out, if it is still current. Laid out first, it only
// stores its time and waits for 70. A hint with 5000 ms has 5 seconds from creation and starts on
// 70 at once.
u32 GmHudItemMsg(const FrMsgRecord* record, void* in, void* out, const GmHudItemKind& kind, void* item,
                 GmHudItemTimes* times) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        if (!kind.base || !in) return 0;
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= kind.classStyle;
        const GmShellCalls& shell = GmShell();
        // The style is added even when the shell has no such panel; only the base then stays as it
        // was.
        if (shell.*kind.base) {
            *info->base = shell.*kind.base;
            *info->baseParam = 1;
        }
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // A nonzero time was given by the record or measured earlier, so a later layout of the
        // text neither changes it nor restarts the item.
        if (!times || !n || n->childId != kind.textChild || n->code != kind.laidOutCode || times->seconds != 0)
            return 0;
        Array<wchar> text;
        kind.getText(n->frame, &text);
        const float reading = GmTextReadSeconds(text.count ? text.data : u"");
        // The larger of the two wins: with a least time of 3, a reading time of 2 gives 3 and one
        // of 5 gives 5.
        times->seconds = reading > kind.leastSeconds ? reading : kind.leastSeconds;
        if (GmHudItemIsCurrent(frame)) kind.start(item);
        return 0;
    }
    case REQ_SHOWN:
        if (times && times->seconds != 0) kind.start(item);
        return 1;
    case REQ_WITHDRAW:
        if (out) *(u32*)out = 0;
        if (times) GmHudItemFinish(frame, 0);
        return 1;
    case FR_MSG_TIMER:
        // Other timer ids end nothing, yet the message still counts as taken and does not reach
        // the item's own procedure.
        if (times && in && ((const FrTimerMsg*)in)->id == TIMER_SHOW) GmHudItemFinish(frame, 1);
        return 1;
    case GM_HUD_ITEM_QUERY:
        if (times && out) ((float*)out)[0] = times->seconds, ((float*)out)[1] = times->shown;
        return 1;
    default: return 0;
    }
}
