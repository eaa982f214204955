// The quest log window: the grouped list on the left, the details of the selected entry on the
// right, the abandon button under them with its confirmation; selecting a quest in the list
// makes it the active quest, selecting the mission entry clears the active quest.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Gm/Gm.h"
#include "Gm/Quest/QuestInt.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Keeps a list child and a detail child in step: a selection flows through Show into the detail
// view and from there to the state of the abandon button. QuestLogProc owns one Log per window,
// stored in the frame's parameter, and hands creation, notices, child reports and layout to the
// helpers. No helper caches the selection; Selected and Shown ask the children by message instead.
// Create has to fill the list before it selects in it, and Log::selecting marks the stretch in
// which a list report comes from the window itself.
const char kSrc[] = "QuestLog";

enum : u32 {
    ROW_QUEST = 39,
    CHILD_ABANDON = 0,
    CHILD_CONFIRM = 1,
    CHILD_LIST = 3,
    CHILD_HEADING = 4,
    CHILD_HEADING2 = 5,
    CHILD_DETAIL = 6,
    NOTICE_QUEST_ADDED = 0x10000148,
    NOTICE_QUEST_REMOVED = 0x1000014C,
    NOTICE_QUEST_ACTIVE = 0x1000014D,
    NOTICE_OBJECTIVE_ADDED = 0x10000154,
    CODE_CONFIRMED = 10,
};
const u32 kHeadingColour = 0xFFB8EAFFu;

struct Log {
    HFrame frame = 0;
    // Set while the window selects in its list itself: the list's report of that selection is
    // not the player's choice and activates nothing.
    u32 selecting = 0;
};

HFrame Child(HFrame frame, u32 id) { return FrGetChild(frame, id); }

// The preset QUEST_KIND_NONE is the answer when the list child does not exist or leaves the output
// untouched, so callers need no separate failure test.
QuestSelection Selected(HFrame frame) {
    QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
    if (HFrame list = Child(frame, CHILD_LIST)) FrSendMsg(list, 71, nullptr, &s);
    return s;
}

// The quest and mission view procs answer message 70 with the selection they display. With no
// content to answer, the preset QUEST_KIND_NONE stands.
QuestSelection Shown(HFrame frame) {
    QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
    if (HFrame detail = Child(frame, CHILD_DETAIL)) FrSendMsg(detail, 70, nullptr, &s);
    return s;
}

// A text id of 0 removes the tip, as does a shell without a tip proc.
void SetTip(HFrame frame, u32 textId) {
    if (!textId || !GmShell().tipText) {
        FrClearTip(frame);
        return;
    }
    const wchar* text = TextFromId(textId);
    // The size is in bytes and includes the terminator: with a two-byte wchar, a text of 10
    // characters gives (10 + 1) * 2 = 22.
    FrSetTip(frame, 0, GmShell().tipText, text, (StrLenW(text) + 1) * (u32)sizeof(wchar));
    const float zero[2] = {0, 0};
    FrSetTipPlacement(frame, 4, 2, zero);
}

// The abandon button by the list's selection: hidden for the mission entry, nothing and quests
// flagged 0x10; disabled (with its reason as the tip) for quests flagged 0x08 and while the
// mission forbids abandoning.
void UpdateAbandon(HFrame frame) {
    HFrame button = Child(frame, CHILD_ABANDON);
    if (!button) return;
    const QuestSelection s = Selected(frame);
    ChCliQuestTexts texts{};
    // The order of the tests matters: texts.flags is read only after the selection proved to be a
    // quest and its texts were found.
    if (s.kind != QUEST_KIND_QUEST || !ChCliGetQuestTexts(s.id, &texts) || (texts.flags & 0x10)) {
        FrShow(button, 0);
        // Arrange gives a hidden button no height in the heading row, so each change of visibility
        // needs a new layout.
        FrInvalidateLayout(frame);
        return;
    }
    FrShow(button, 1);
    u32 tip = 0;
    // When both reasons apply, the quest's own flag decides the tip, because the mission's mode is
    // asked only in the else branch.
    if (texts.flags & 0x08) tip = 73947;
    // The mission's map-mode bit 1 is the server's instance flag of value 2.
    else if (MsCliIsPrivilegedMode()) tip = 1119;
    FrEnable(button, tip == 0);
    SetTip(button, tip);
    FrInvalidateLayout(frame);
}

// Callers pass selectInList 1 when the window changes the selection itself, and 0 when the list
// has just reported it. With 1, the list's report can come back through OnChild and call Show
// again with 0, so the details may already be filled when the outer call goes on; the comparison
// with Shown then ends it.
void Show(Log* log, QuestSelection s, u32 selectInList) {
    HFrame frame = log->frame;
    // The details show only what the list can hold.
    if (s.kind == QUEST_KIND_QUEST && s.id > QUEST_ID_LIMIT) return;
    if (selectInList) {
        if (HFrame list = Child(frame, CHILD_LIST)) {
            // A counter rather than a flag lets selections nest: an inner one ending leaves the
            // value above zero until the outermost is done.
            log->selecting++;
            FrSendMsg(list, 73, &s, nullptr);
            log->selecting--;
        }
        if (!FrIsValid(frame)) return;
    }
    const QuestSelection shown = Shown(frame);
    // Rebuilding equal content is avoided. This exit does not refresh the abandon button, so a
    // caller that depends on its state runs UpdateAbandon itself, as Create does.
    if (shown.kind == s.kind && shown.id == s.id) return;
    HFrame detail = Child(frame, CHILD_DETAIL);
    if (!detail) return;
    ED_ASSERT(s.kind <= QUEST_KIND_NONE, kSrc, ED_LINE(160));
    if (s.kind == QUEST_KIND_NONE) {
        if (HFrame content = CtlViewGetContent(detail)) FrDestroy(content);
    } else {
        // The content proc receives the address of this function's own parameter, which is gone
        // after the return. It must copy what it needs while it is being created, as the quest
        // view does with the id.
        const CtlViewChildDesc desc{0, s.kind == QUEST_KIND_QUEST ? QuestChallengeViewProc : QuestMissionViewProc,
                                    (uintptr_t)&s};
        CtlViewSetContent(detail, &desc);
    }
    UpdateAbandon(frame);
}

// Whether the log can hold the quest: entries are keyed by quest id + 0x80000000, so an id past
// the limit would name another entry (0x80000000 the mission's objectives).
bool InRange(u32 id) {
    if (id <= QUEST_ID_LIMIT) return true;
    LogPrintf(2, "QuestLog: quest id %u is beyond the log's range", id);
    return false;
}

// Answers 0 just for a quest id out of range; a missing list still gives 1. Mission selections
// skip the range test because they carry 0xFFFFFFFF as their id.
u32 Add(HFrame frame, QuestSelection s) {
    if (s.kind == QUEST_KIND_QUEST && !InRange(s.id)) return 0;
    if (HFrame list = Child(frame, CHILD_LIST)) FrSendMsg(list, 70, &s, nullptr);
    return 1;
}

u32 HasObjectives() {
    u32 cursor = 0;
    // One step of the enumeration is enough: 0xFFFFFFFF on the first call means there are no
    // entries.
    return ChCliTitledEntryEnum(&cursor) != 0xFFFFFFFF;
}

// ---- the abandon confirmation: a message box that keeps the selection it asks about ----

u32 AbandonDialogProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        // The shell's message box is the preferred base class; DlgMsgProc stands in when the shell
        // supplies none.
        if (GmShell().messageBox) *((FrClassInfo*)in)->base = GmShell().messageBox;
        else *((FrClassInfo*)in)->base = DlgMsgProc;
        break;
    case FR_MSG_CREATE: {
        // The box owns this block until FR_MSG_DESTROY frees it. It starts as QUEST_KIND_NONE, so
        // a read before message 81 has stored a selection reports no quest.
        QuestSelection* s = (QuestSelection*)MemAlloc(sizeof(QuestSelection), 0, kSrc, ED_LINE(220));
        *s = QuestSelection{QUEST_KIND_NONE, 0xFFFFFFFF};
        *r->param = (uintptr_t)s;
        break;
    }
    case FR_MSG_DESTROY:
        MemFree((void*)*r->param);
        *r->param = 0;
        break;
    // Message 80 copies the stored selection out and 81 replaces it. Both return without reaching
    // the base class.
    case 80:
        if (out && *r->param) *(QuestSelection*)out = *(const QuestSelection*)*r->param;
        return 1;
    case 81:
        if (in && *r->param) *(QuestSelection*)*r->param = *(const QuestSelection*)in;
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

void AbandonPressed(HFrame frame) {
    // UpdateAbandon disables the button in this mode, but only at the moments it runs, so the mode
    // is tested again at the press. An open confirmation blocks a second one, which keeps one
    // question pending at a time.
    if (MsCliIsPrivilegedMode() || Child(frame, CHILD_CONFIRM)) return;
    const wchar* question = TextFromId(1118);
    HFrame box = FrCreate(frame, 0x89000, CHILD_CONFIRM, AbandonDialogProc, (uintptr_t)question, nullptr);
    if (!box) return;
    GmViewPushDialogProc(box, 0);
    FrSendMsg(box, 77, (void*)TextFromId(23), nullptr);
    FrSendMsg(box, 73, (void*)TextFromId(24), nullptr);
    // The selection is stored in the box now, so moving the list's selection while the question is
    // open does not change which quest is abandoned.
    QuestSelection s = Selected(frame);
    FrSendMsg(box, 81, &s, nullptr);
}

// Takes the quest from the box and sends the request for it. The list is not touched here; its
// entry goes when NOTICE_QUEST_REMOVED arrives. The assertion relies on UpdateAbandon hiding the
// button for every kind but a quest.
void AbandonConfirmed(HFrame box) {
    QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
    FrSendMsg(box, 80, nullptr, &s);
    ED_ASSERT(s.kind == QUEST_KIND_QUEST, kSrc, ED_LINE(250));
    ChCliQuestSend12(s.id);
}

// ---- the window ----

void Create(Log* log) {
    HFrame frame = log->frame;
    FrCreate(frame, 0x20100, CHILD_ABANDON, GmShellOr(GmShell().button, CtlBtnProc), 0, nullptr);
    CtlBtnSetText(Child(frame, CHILD_ABANDON), TextFromId(1117));
    const CtlViewChildDesc list{0, QuestListProc, 0};
    FrCreate(frame, 0x20100, CHILD_LIST, GmShellOr(GmShell().view, CtlViewProc), (uintptr_t)&list, nullptr);
    // Each pair is a child id and the id of its heading text.
    const u32 headings[2][2] = {{CHILD_HEADING, 1120}, {CHILD_HEADING2, 1128}};
    for (const auto& h : headings) {
        HFrame text = FrCreate(frame, 0x90100, h[0], CtlTextProc, (uintptr_t)TextFromId(h[1]), nullptr);
        FrSetTextStyle(text, 8);
        FrSendMsg(text, 74, (void*)&kHeadingColour, nullptr);
    }
    FrCreate(frame, 0x20100, CHILD_DETAIL, GmShellOr(GmShell().view, CtlViewProc), 0, nullptr);
    u32 cursor = 0;
    // The list is filled before the first Show, which needs the entry to exist in order to select
    // it. Add drops ids beyond the limit and logs them.
    for (u32 id; (id = ChCliQuestEnum(&cursor)) != 0xFFFFFFFF;) Add(frame, QuestSelection{QUEST_KIND_QUEST, id});
    const u32 mission = HasObjectives();
    if (mission) Add(frame, QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF});
    u32 active = 0;
    MapPoint at{};
    // An active quest the log does not hold (its id past the limit) is no selection.
    if (ChCliGetActiveQuest(&active, &at, nullptr) && active <= QUEST_ID_LIMIT) {
        // The active quest counts as unmarked when both coordinates are infinite: {inf, inf} with
        // a mission entry present selects the mission, {inf, 12} selects the quest. Without a
        // mission entry the quest is selected either way.
        const bool marked = !(isinf(at.x) && isinf(at.y));
        if (marked || !mission) Show(log, QuestSelection{QUEST_KIND_QUEST, active}, 1);
        else Show(log, QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF}, 1);
    } else if (mission) {
        Show(log, QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF}, 1);
    }
    // Show may not have run at all, with neither an active quest nor a mission, so the button gets
    // its first state here.
    UpdateAbandon(frame);
    for (u32 code : {NOTICE_QUEST_ADDED, NOTICE_QUEST_REMOVED, NOTICE_QUEST_ACTIVE, NOTICE_OBJECTIVE_ADDED})
        FrRegisterNotice(frame, code);
}

// Without a payload the id stays 0xFFFFFFFF; the cases that use the id test the payload first.
void OnNotice(Log* log, u32 code, const void* in) {
    HFrame frame = log->frame;
    const u32 id = in ? *(const u32*)in : 0xFFFFFFFF;
    switch (code) {
    case NOTICE_QUEST_ADDED:
        // The new quest is selected and shown at once but not made active, because OnChild
        // activates nothing while Log::selecting is set.
        if (in && Add(frame, QuestSelection{QUEST_KIND_QUEST, id})) Show(log, QuestSelection{QUEST_KIND_QUEST, id}, 1);
        break;
    case NOTICE_QUEST_REMOVED: {
        // An id out of range could match a different entry, and removing that one would be wrong.
        if (!in || !InRange(id)) break;
        QuestSelection s{QUEST_KIND_QUEST, id};
        if (HFrame list = Child(frame, CHILD_LIST)) FrSendMsg(list, 72, &s, nullptr);
        if (HFrame box = Child(frame, CHILD_CONFIRM)) {
            // A confirmation about the removed quest has lost its subject and is closed; one about
            // another quest stays. With 57 asked about, the removal of 57 destroys the box and the
            // removal of 60 does not.
            QuestSelection asked{QUEST_KIND_NONE, 0xFFFFFFFF};
            FrSendMsg(box, 80, nullptr, &asked);
            if (asked.kind == QUEST_KIND_QUEST && asked.id == id) FrDestroy(box);
        }
        // The list message and the box's destruction run other procs, so the frame is tested again
        // before its children are used.
        if (FrIsValid(frame)) UpdateAbandon(frame);
        break;
    }
    case NOTICE_QUEST_ACTIVE:
        if (in && id <= QUEST_ID_LIMIT) Show(log, QuestSelection{QUEST_KIND_QUEST, id}, 1);
        break;
    case NOTICE_OBJECTIVE_ADDED: {
        Add(frame, QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF});
        // A new objective fills the details only when they are empty, so it does not replace a
        // quest the player is reading.
        if (Shown(frame).kind == QUEST_KIND_NONE) Show(log, QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF}, 1);
        break;
    }
    default: break;
    }
}

void OnChild(Log* log, const FrNotifyRecord* n) {
    HFrame frame = log->frame;
    switch (n->childId) {
    case CHILD_ABANDON:
        if (n->code == FR_NOTIFY_FIRST_CONTROL) AbandonPressed(frame);
        break;
    case CHILD_CONFIRM:
        if (n->code == CODE_CONFIRMED) AbandonConfirmed(n->frame);
        break;
    case CHILD_LIST:
        // Other codes are dropped in this state, so a code 6 report during the window's own
        // selection does not empty the details.
        if (log->selecting) {
            if (n->code == 7 && n->in) {
                // The window's own selection: shown, nothing activated.
                Show(log, *(const QuestSelection*)n->in, 0);
            }
            break;
        }
        if (n->code == 6) {
            Show(log, QuestSelection{QUEST_KIND_NONE, 0xFFFFFFFF}, 0);
        } else if (n->code == 7 && n->in) {
            // The copy is needed because the selection is still used after Show, which sends
            // messages and rebuilds content.
            const QuestSelection s = *(const QuestSelection*)n->in;
            Show(log, s, 0);
            if (s.kind == QUEST_KIND_QUEST) {
                u32 active = 0;
                // A request goes out only when the active quest really changes; selecting the
                // quest that is already active sends nothing.
                if (!ChCliGetActiveQuest(&active, nullptr, nullptr) || active != s.id) ChCliQuestSetActive(s.id);
            } else if (s.kind == QUEST_KIND_MISSION) {
                ChCliQuestClearActive();
            }
        }
        break;
    default: break;
    }
}

void Arrange(HFrame frame, float w, float h) {
    FrRect area{0, 0, w, h};
    if (HFrame heading = Child(frame, CHILD_HEADING)) FrLayoutPlace(heading, 0x130, &area, nullptr);
    area.y1 -= 4;
    area.x0 += 2, area.x1 -= 2;
    // A very small window would turn the area inside out: with a width of 3, x0 is 2 and x1 is 1,
    // and x1 is raised to 2 to give an empty area.
    if (area.x1 < area.x0) area.x1 = area.x0;
    if (area.y1 < area.y0) area.y1 = area.y0;
    // The list takes the left part; right of it, the row of the second heading (left) and the
    // abandon button (right) heads the detail view, which fills the rest below it.
    const float listWidth = (area.x1 - area.x0) * 0.4f;
    // At a width of 560 the area runs from 2 to 558, the list gets 0.4 * 556 = 222.4 and ends at
    // 224.4, and the right part starts 4 further on at 228.4.
    FrRect left{area.x0, area.y0, area.x0 + listWidth, area.y1};
    if (HFrame list = Child(frame, CHILD_LIST)) FrLayoutPlace(list, 0x60, &left, nullptr);
    FrRect rest{fminf(area.x0 + listWidth + 4, area.x1), area.y0, area.x1, area.y1};
    HFrame button = Child(frame, CHILD_ABANDON), heading2 = Child(frame, CHILD_HEADING2);
    float row = 0;
    FrSize got;
    // Only a shown button counts towards the row; otherwise the second heading alone sets its
    // height.
    if (button && FrIsShown(button)) {
        FrGetLayoutSize(&got, button, FrSize{100, rest.y1 - rest.y0});
        row = got.h;
    }
    if (heading2) {
        FrGetLayoutSize(&got, heading2, FrSize{rest.x1 - rest.x0, rest.y1 - rest.y0});
        row = fmaxf(row, got.h);
    }
    // The row is the taller of the two plus 5, so 24 and 18 give 29. The cap keeps the detail
    // view's height from going negative.
    row = fminf(row + 5, rest.y1 - rest.y0);
    // With y growing upward, the row at the top hangs from y1, and the details get what remains
    // below it.
    FrRect top{rest.x0, rest.y1 - row, rest.x1, rest.y1};
    if (heading2) FrLayoutPlace(heading2, 0x94, &top, nullptr);
    if (button && FrIsShown(button)) {
        // The width of 100 matches the one the button was measured with above.
        FrPlaceSize size{0x1, 100, 0, 0, 0, 0, 0};
        FrRect right{top.x0, top.y0, rest.x1, top.y1};
        FrLayoutPlace(button, 0x98 & ~0x80u, &right, &size);
    }
    rest.y1 = rest.y1 - row;
    if (HFrame detail = Child(frame, CHILD_DETAIL)) FrLayoutPlace(detail, 0x60, &rest, nullptr);
}

}  // namespace

// The id matters only for a quest; mission and empty selections pass with whatever id they carry,
// and an unknown kind fails.
u32 QuestSelectionValid(const QuestSelection* s) {
    if (s->kind == QUEST_KIND_QUEST) return s->id <= QUEST_ID_LIMIT;
    return s->kind == QUEST_KIND_MISSION || s->kind == QUEST_KIND_NONE;
}

void QuestInstall() { GmWindowSetProc(ROW_QUEST, QuestLogProc); }

u32 QuestLogProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Log* log = (Log*)*record->param;
    const u32 m = record->message;
    if (m == FR_MSG_CREATE) {
        log = new Log;
        // The frame and the parameter are set before Create runs, since reports from the new
        // children can reach this proc during it and need the log.
        log->frame = record->frame;
        *record->param = (uintptr_t)log;
        Create(log);
        return FrDefProc(record, in, out);
    }
    if (!log) return FrDefProc(record, in, out);
    // The registered notice codes start at 0x10000000, so they are split off before the switch.
    // They still go on to the default proc afterwards.
    if (m >= 0x10000000) {
        OnNotice(log, m, in);
        return FrDefProc(record, in, out);
    }
    switch (m) {
    // The parameter is cleared before the delete, so a message arriving later finds no log and
    // falls through to the default proc.
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete log;
        break;
    case FR_MSG_NOTIFY:
        OnChild(log, (const FrNotifyRecord*)in);
        // Handling a child's report can destroy the window; the record's frame must not reach the
        // default proc then.
        if (!FrIsValid(record->frame)) return 0;
        break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        Arrange(record->frame, size[0], size[1]);
        return 0;
    }
    // The wanted size is capped by what is offered: 800 by 300 gives 560 by 300.
    case FR_MSG_MEASURE: {
        // Without a remembered placement the window takes a size that shows its list and
        // details side by side.
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        *msg->wanted = FrSize{fminf(msg->w, 560), fminf(msg->h, 380)};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
