// The titles page: one row per title in which the character has points, kept in the titles'
// order (tracks at their top first, then by kind, rank and progress). A row shows the current
// rank's name, a bar towards the next rank, and a check box that makes the title's current rank
// the one the character displays (request 0x5E) or displays none (0x5F).
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Attrib/AttribInt.h"
#include "Text/Text.h"

namespace {

// Keeps a sorted list of title rows in step with the character client. The page fills the list
// once and later adds a row when a title notice names one that is missing; rows that exist refresh
// themselves from the same notice and then notify upwards, which lets the page move them. A row's
// child id is its title index, and sorting, lookup and notices all rest on that. A click only
// sends a request: the row reads the displayed rank again when the player notice arrives.
const char kSrc[] = "AttribTitles";

enum : u32 {
    PAGE_LIST = 0,
    ROW_CHECK = 0,
    ROW_DIVIDER = 1,
    ROW_BAR = 2,
    ROW_RANK = 3,
};

const AttribRowLayout kRow = {ROW_CHECK, ROW_RANK, ROW_BAR, ROW_DIVIDER, 24, false, 32};

// Works on frames alone because each row was added with its title index as its child id.
u32 Compare(HFrame a, HFrame b) { return AttribTitleAfter(FrGetChildId(a), FrGetChildId(b)) ? 1 : 0; }

// The grammatical variant of the player's texts: field 6 of the packed character word.
u32 Variant() {
    const ChCliCharTypeRecord* info = ChCliPlayerGetInfo(ChCliGetOwnPlayerNumber());
    return info ? ChCliUnpackCharField(6, info->words[3]) : 0;
}

// The rank entry the player's character displays (0: none).
u32 Displayed() { return ChCliPlayerGetValue(ChCliGetOwnPlayerNumber()); }

// The flags start at 0, neither first nor last, which agrees with the divider AttribRowCreated
// makes; AttribMarkRows then sends the real ones.
struct Row {
    HFrame frame;
    u32 flags;
    u32 title;
};

// Rewrites the whole row from the current record, so it can be called after any change. Without a
// record it leaves the row as it was, and a child that could not be created is skipped.
void Fill(Row* o) {
    const u32* w = AttribTitle(o->title);
    if (!w) return;
    if (HFrame check = FrGetChild(o->frame, ROW_CHECK)) {
        FrSendMsg(check, 71, (void*)(uintptr_t)(Displayed() == w[TITLE_RANK] ? 1 : 0), nullptr);
        // A rank entry below the lowest shown one cannot be displayed, so its box is hidden and
        // disabled; the row's mouse handler tests both before it passes a press on.
        const bool shown = w[TITLE_RANK] >= w[TITLE_LOWEST_SHOWN];
        FrShow(check, shown);
        FrEnable(check, shown);
    }
    if (HFrame bar = FrGetChild(o->frame, ROW_BAR)) {
        u32 value = 0, maximum = 0;
        AttribTitleProgress(w, &value, &maximum);
        FrSendMsg(bar, 74, (void*)(uintptr_t)maximum, nullptr);
        FrSendMsg(bar, 72, (void*)(uintptr_t)value, nullptr);
        const u32 flags = w[TITLE_FLAGS];
        const CodedString* points;
        // Only flag bit 1 without bit 0 gives a pair of numbers; the other combinations show the
        // points alone, worded by the client.
        if (!(flags & 2) || (flags & 1)) {
            points = ChCliTitleRankText(flags, w[TITLE_POINTS]);
        } else {
            // At the top there is no next threshold, so the start of the present rank stands in
            // for it. With 120 points and 200 next the pair is 120 and 200; at a top rank that
            // started at 500, 730 points give 730 and 500.
            const u32 next = w[TITLE_NEXT_POINTS] == ATTRIB_TITLE_TOP ? w[TITLE_RANK_START] : w[TITLE_NEXT_POINTS];
            points = TextFormat(32924, 1u, w[TITLE_POINTS], 2u, next, 0u);
        }
        const wchar* label = ChCliGetTitleText1(o->title);
        if (label && *label) FrSendMsg(bar, 76, (void*)TextFormatFromCoded(label, 10u, points, 0u), nullptr);
        else FrSendMsg(bar, 76, (void*)points, nullptr);
    }
    if (HFrame rank = FrGetChild(o->frame, ROW_RANK)) {
        // An entry of value 0 means no rank has been earned yet, so the row falls back to the
        // title's own name below.
        const wchar* name =
            AttribRankEntryValue(w[TITLE_RANK]) ? ChCliGetNamedEntryName(w[TITLE_RANK], Variant(), 1) : nullptr;
        if (name) {
            CtlTextSetText(rank, name);
        } else {
            const ConstTitleRec* rec = o->title < 48 ? ConstTitleGet(o->title) : nullptr;
            CtlTextSetText(rank, TextFormat(30909, 10u, TextFromId(rec ? rec->textId : TEXT_ID_NONE), 0u));
        }
    }
}

}  // namespace

u32 AttribTitlesPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        HFrame rows = AttribRowsPageCreate(r->frame);
        if (rows) {
            // The comparison is handed over before the first row goes in, so that the list has it
            // while it is being filled.
            FrSendMsg(rows, 84, (void*)Compare, nullptr);
            u32 cursor = 0;
            for (u32 title = ChCliTitleEnum(&cursor); title != 0xFFFFFFFF; title = ChCliTitleEnum(&cursor))
                CtlFrameListAddItem(rows, 0, title, AttribTitleRowProc, title);
            AttribMarkRows(rows);
        }
        FrRegisterNotice(r->frame, ATTRIB_NOTICE_TITLE);
        break;
    }
    case ATTRIB_NOTICE_TITLE: {
        HFrame rows = AttribPageRows(r->frame);
        const u32 title = (u32)(uintptr_t)in;  // the notice carries the title index itself
        // Adds a row only for a title that has just gained its first points. Existing rows are
        // left alone here, since they handle the same notice themselves.
        if (rows && title != 0xFFFFFFFF && !CtlFrameListGetItem(rows, title) && ChCliGetTitleValue(title)) {
            CtlFrameListAddItem(rows, 0, title, AttribTitleRowProc, title);
            AttribMarkRows(rows);
        }
        return 1;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
        // A row's notification arrives wrapped: the outer record comes from the page's view, the
        // inner one from the row, whose child id is the title. Both must carry code 6.
        if (n->childId == PAGE_LIST && n->code == 6 && inner && inner->code == 6) {
            HFrame rows = AttribPageRows(r->frame);
            if (rows && CtlFrameListGetItem(rows, inner->childId)) {
                FrSendMsg(rows, 81, (void*)(uintptr_t)inner->childId, nullptr);
                // Moving a row can change which one is first or last, and so the gaps and
                // dividers, so all rows are marked again.
                AttribMarkRows(rows);
            }
        }
        return 0;
    }
    default:
        if (AttribRowsPageMessage(r, in)) return 0;
        break;
    }
    return FrDefProc(r, in, out);
}

u32 AttribTitleRowProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Row* o = (Row*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 title = in ? (u32) * (const uintptr_t*)in : 0xFFFFFFFF;
        // The object is stored before any child is made, so messages sent to the row during
        // creation already find it.
        o = new (MemAlloc(sizeof(Row), 0, kSrc, ED_LINE(150))) Row{r->frame, 0, title};
        *r->param = (uintptr_t)o;
        FrCreate(r->frame, 0x18300, ROW_CHECK, GmShellOr(GmShell().button, CtlBtnProc), 0, nullptr);
        if (HFrame bar =
                FrCreate(r->frame, 0x300, ROW_BAR, GmShellOr(GmShell().meterBar, CtlProgressProc), 0, nullptr))
            FrSendMsg(bar, 84, (void*)(uintptr_t)6, nullptr);
        FrCreate(r->frame, 0x80300, ROW_RANK, CtlTextProc, 0, nullptr);
        AttribRowCreated(r->frame, kRow, AttribTipData{ATTRIB_TIP_TITLE, title});
        // Fill comes after the children because it writes only into those that exist.
        Fill(o);
        FrRegisterNotice(r->frame, ATTRIB_NOTICE_PLAYER_VALUE);
        FrRegisterNotice(r->frame, ATTRIB_NOTICE_TITLE);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN:
        // A press of the primary button anywhere on the row clicks the check box.
        if (in && ((const FrMouseMsg*)in)->button == 0)
            if (HFrame check = FrGetChild(r->frame, ROW_CHECK))
                if (FrIsShown(check) && FrIsEnabled(check)) FrSendMsg(check, 70, nullptr, nullptr);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (o && n->childId == ROW_CHECK && n->code == 6) {
            u32 checked = 0;
            // The box is asked for its state after the click: checked requests this title by its
            // index, unchecked requests none.
            FrSendMsg(n->frame, 72, nullptr, &checked);
            if (checked) ChCliSend5E(o->title);
            else ChCliSend5F();
        }
        return 0;
    }
    case ATTRIB_NOTICE_PLAYER_VALUE: {
        // The first word names the player whose record changed: a number or the agent.
        const u32 who = in ? *(const u32*)in : 0;
        // The word may be the player's number or the agent's id, so both are compared. Another
        // player's change is ignored, as the row depends only on the own character's displayed
        // rank.
        if (o && (who == ChCliGetOwnPlayerNumber() || who == ChCliGetPlayerAgentId())) Fill(o);
        return 1;
    }
    case ATTRIB_NOTICE_TITLE:
        if (o && (u32)(uintptr_t)in == o->title) {
            Fill(o);
            // Sent after the refresh, so that the page sorts the row by a record the row already
            // shows.
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
        }
        return 1;
    default:
        // Handles the first and last flags, measuring and arranging. A null flags pointer is
        // allowed there and covers messages that come while the row has no object.
        if (AttribRowMessage(kRow, r, in, o ? &o->flags : nullptr)) return 0;
        break;
    }
    return FrDefProc(r, in, out);
}
