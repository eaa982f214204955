// The details of the quest log's selected entry: for a quest its objectives (split from its log
// text, completed ones greyed), its location and its description, asked of the server when they
// have not arrived; for the mission entry the current mission's objectives.
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Token.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Quest/QuestInt.h"
#include "Text/Text.h"

namespace {

// Shows the details behind one quest log selection, with one view proc for a quest and one for the
// mission, both building their rows from QuestTaskProc. For a quest, Fill sets the coded log text
// on the view's own frame; the readable text comes back as FR_MSG_TEXT_ARRIVED, and Split turns it
// into rows with QuestSplitLog. Details that are not there yet are requested, and NOTICE_TEXTS
// runs Fill again. The mission view keeps no state of its own: its rows carry the objective's id,
// and notices find them by it.
const char kSrc[] = "QuestView";

enum : u32 {
    CHILD_LINES = 0,
    CHILD_DESCRIPTION = 1,
    CHILD_LOCATION = 2,
    TASK_BULLET = 0,
    TASK_TEXT = 1,
    STYLE_NO_BULLET = 4096,
    MAP_NONE = 877,
    NOTICE_TEXTS = 0x10000149,
    NOTICE_OBJECTIVE_ADDED = 0x10000154,
    NOTICE_OBJECTIVE_DONE = 0x10000155,
    NOTICE_OBJECTIVE_TEXT = 0x10000156,
};
const u32 kLocationColour = 0xFFB8EAFFu, kDoneColour = 0xFFA0A0A0u, kOpenColour = 0xFFF0F0F0u;

// The markers of a log text: "{s}" an objective, "{sc}" a completed objective.
const TokenTable& Markup() {
    static TokenTable table;
    static bool built = false;
    if (!built) {
        // The number in each pair is the token Match hands back; QuestSplitLog relies on 1 meaning
        // completed.
        static const TokenPair kPairs[2] = {{u"{s}", 0}, {u"{sc}", 1}};
        table.Build(2, kPairs);
        built = true;
    }
    return table;
}

// A place without a map (877), or on a map without a name, is named by its location text alone
// (rather than an empty name in brackets).
const wchar* MapName(u32 map) { return map == MAP_NONE ? nullptr : QuestMapName(map); }

bool Empty(const wchar* t) { return !t || !t[0]; }

float LineHeight(HFrame frame) { return CtlDraw().textLineHeight(frame); }

// ---- the quest view ----

struct QuestView {
    HFrame frame = 0;
    u32 quest = 0;
    std::u16string log;  // the coded log text last set, empty when none
};

// The init record lives on this function's stack, so the row has to take its text and state during
// creation, as QuestTaskProc does.
void AddLine(HFrame lines, u32 id, u32 style, const wchar* text, u32 completed) {
    const QuestTaskInit init{text, completed};
    CtlFrameListAddItem(lines, style, id, QuestTaskProc, (uintptr_t)&init);
}

// Fills the view from the quest's texts; 0 when they have not arrived.
u32 Fill(QuestView* v) {
    ChCliQuestDetails d{};
    // Nothing in the view has been changed at this point, so a caller can request the details and
    // call again later.
    if (!ChCliGetQuestDetails(v->quest, &d)) return 0;
    HFrame frame = v->frame;
    const wchar* map = MapName(d.value);
    const wchar* line = nullptr;
    // Map and location text together use text 1127, either one alone uses 1126, and with neither
    // the line stays null and the location is hidden.
    if (map) {
        line = !Empty(d.third) ? TextFormat(1127, (u32)TEXT_PARAM_CODED1, d.third, (u32)TEXT_PARAM_CODED1 + 1, map, 0u)
                               : TextFormat(1126, (u32)TEXT_PARAM_CODED1, map, 0u);
    } else if (!Empty(d.third)) {
        line = TextFormat(1126, (u32)TEXT_PARAM_CODED1, d.third, 0u);
    }
    if (HFrame location = FrGetChild(frame, CHILD_LOCATION)) {
        if (line) CtlTextSetText(location, line);
        // A hidden location also drops out of Layout, together with the gap above it.
        FrShow(location, line != nullptr);
    }
    v->log = Empty(d.log) ? std::u16string() : std::u16string((const char16_t*)d.log);
    // The coded text goes to the frame itself, not to a child, and Split builds the rows when the
    // result arrives. Without a log text nothing would arrive, so the else branch clears the old
    // rows directly.
    if (!v->log.empty()) CtlDraw().setText(frame, (const wchar*)v->log.c_str(), 0);
    else if (HFrame lines = FrGetChild(frame, CHILD_LINES)) FrSendMsg(lines, 70, nullptr, nullptr);
    if (HFrame description = FrGetChild(frame, CHILD_DESCRIPTION)) {
        if (!Empty(d.description)) {
            CtlTextMlSetText(description, d.description);
        } else {
            // A missing description still counts as filled: a stock text is shown and the gap is
            // logged, and no new request is made.
            CtlTextMlSetText(description, TextFromId(1));
            LogPrintf(2, "No description text found for challenge %u", v->quest);
        }
    }
    FrInvalidateLayout(frame);
    // The 1 says that the details existed, even if individual texts in them were empty.
    return 1;
}

void Split(QuestView* v, const wchar* text) {
    HFrame lines = FrGetChild(v->frame, CHILD_LINES);
    if (!lines) return;
    // The old rows are cleared first, because this runs again whenever the text arrives anew, for
    // example after a language change.
    FrSendMsg(lines, 70, nullptr, nullptr);
    for (const QuestLogLine& l : QuestSplitLog(text)) {
        // A piece of the log is a pointer and a length without a terminator, while the formatter
        // takes a terminated string, hence the copy. It has to outlive the AddLine call, and it
        // does, to the end of the iteration.
        const std::u16string copy((const char16_t*)l.start, l.length);
        // Every quest row has the id 0, since the quest view rebuilds its rows as a whole and
        // never looks one up.
        AddLine(lines, 0, 0, TextFormat(8, (u32)TEXT_PARAM_STR1, (const wchar*)copy.c_str(), 0u), l.completed);
    }
    // The number of rows changes the height, and with it the place of the location and the
    // description.
    FrInvalidateLayout(v->frame);
}

// Top to bottom: the objectives, a line's space and the location (when shown), a line's space
// and the description.
void Layout(HFrame frame, float w, float h, FrSize* measured) {
    // One routine measures (measured set) and arranges (measured null), so both follow the same
    // order and gaps. With a line height of 14, rows of 40, a location of 14 and a description of
    // 60, the height is 40 + 14 + 14 + 14 + 60 = 142; with the location hidden it is 40 + 14 + 60
    // = 114.
    const float gap = LineHeight(frame);
    // Measuring ignores the offered height and uses a very tall area, so that the children report
    // their full heights.
    FrRect area{0, 0, w, measured ? 100000.0f : h};
    float used = 0;
    const u32 order[3] = {CHILD_LINES, CHILD_LOCATION, CHILD_DESCRIPTION};
    for (u32 i = 0; i < 3; i++) {
        HFrame child = FrGetChild(frame, order[i]);
        // The skip comes before the gap is added, so a hidden child costs no space.
        if (!child || !FrIsShown(child)) continue;
        if (i > 0) {
            FrRectInset(0x10, &area, gap);
            used += gap;
        }
        FrPlaceSize size{};
        if (measured) {
            FrSize s{0, 0};
            FrLayoutFlowStep(child, 0x130, &area, &s, &size);
            // In this branch the child's height is taken off the area here, so that the next child
            // is measured below it.
            FrRectInset(0x10, &area, size.outH);
        } else {
            FrLayoutPlace(child, 0x130, &area, &size);
        }
        used += size.outH;
    }
    if (measured) *measured = FrSize{w, used};
}

// ---- the mission view ----

HFrame MissionLines(HFrame frame) {
    // The rows sit in a list that is the content of a view, one level deeper than in the quest
    // view. The answer is 0 as long as either is missing, and callers test for it.
    HFrame view = FrGetChild(frame, CHILD_LINES);
    return view ? CtlViewGetContent(view) : 0;
}

void AddObjective(HFrame frame, u32 id) {
    HFrame lines = MissionLines(frame);
    ChCliTextListItem item{};
    // An objective that already has a row is left alone, so a repeated notice for the same id adds
    // no second row.
    if (!lines || !ChCliGetTitledEntry(id, &item) || FrGetChild(lines, id)) return;
    // Bit 0 of the value asks for a bullet and bit 1 marks completion: 1 is an open row with a
    // bullet, 2 a completed row without one, 3 a completed row with one.
    AddLine(lines, id, (item.value & 1) ? 0 : (u32)STYLE_NO_BULLET, item.text ? item.text : TextFromId(1),
            (item.value >> 1) & 1);
}

// ---- the objective line ----

void TaskSetCompleted(HFrame frame, u32 completed) {
    // Both children are optional here; a row without a bullet just has its text recoloured.
    if (HFrame text = FrGetChild(frame, TASK_TEXT)) {
        const u32 colour = completed ? kDoneColour : kOpenColour;
        FrSendMsg(text, 77, (void*)&colour, nullptr);
        FrSendMsg(text, 79, (void*)(uintptr_t)(completed ? 128 : 0), nullptr);
    }
    if (HFrame bullet = FrGetChild(frame, TASK_BULLET)) FrSendMsg(bullet, 74, (void*)(uintptr_t)completed, nullptr);
}

}  // namespace

// Cuts a log text at its markers. "{s}Find the key{sc}Open the gate" gives "Find the key" as open
// and "Open the gate" as completed. The pieces point into the given text, so they are valid only
// as long as it is, and a null text gives an empty result.
std::vector<QuestLogLine> QuestSplitLog(const wchar* text) {
    std::vector<QuestLogLine> out;
    if (!text) return out;
    const wchar* cursor = text;
    for (;;) {
        u32 completed = 0;
        i32 token = -1;
        // A match moves the cursor past the marker. Text without a marker in front of it is kept
        // as an open line.
        if (Markup().Match(&cursor, &token)) completed = token == 1;
        // A marker at the very end has no text after it and adds no line.
        if (!*cursor) break;
        // The search starts one past the cursor, so an unknown brace is taken as text and the loop
        // still advances: "{x}abc" becomes the single line "{x}abc".
        const wchar* end = cursor + 1;
        while (*end && *end != u'{') end++;
        out.push_back(QuestLogLine{cursor, (u32)(end - cursor), completed});
        cursor = end;
    }
    return out;
}

u32 QuestChallengeViewProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    QuestView* v = (QuestView*)*r->param;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The message input points to the creation parameter, which is itself the address of the
        // selection, hence the double indirection.
        const QuestSelection* s = in ? *(const QuestSelection* const*)in : nullptr;
        ED_ASSERT(s && s->kind == QUEST_KIND_QUEST, kSrc, ED_LINE(120));
        v = new QuestView;
        v->frame = frame;
        v->quest = s->id;
        *r->param = (uintptr_t)v;
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        FrRegisterNotice(frame, NOTICE_TEXTS);
        FrCreate(frame, 768, CHILD_LINES, CtlFrameListProc, 0, nullptr);
        FrCreate(frame, 768, CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        HFrame location = FrCreate(frame, 768, CHILD_LOCATION, CtlTextProc, 0, nullptr);
        FrSendMsg(location, 74, (void*)&kLocationColour, nullptr);
        // The location stays hidden until Fill has a text for it, so it takes no space while the
        // details are awaited.
        FrShow(location, 0);
        // The children must exist before Fill, which writes into them. The request is made only if
        // the details are not already known, and its answer comes in as NOTICE_TEXTS.
        if (!Fill(v)) ChCliQuestRequestDetails(v->quest);
        break;
    }
    case FR_MSG_DESTROY:
        delete v;
        *r->param = 0;
        break;
    case FR_MSG_TEXT_ARRIVED:
        if (v && in) Split(v, ((const FrTextArrived*)in)->text);
        return 0;
    case FR_NOTICE_LANGUAGE:
        // Setting the same coded text again makes it arrive in the new language, and Split then
        // rebuilds the rows. This is why the view keeps the coded form.
        if (v && !v->log.empty()) CtlDraw().setText(frame, (const wchar*)v->log.c_str(), 0);
        break;
    case NOTICE_TEXTS:
        // The notice can concern a different quest, so its id is compared before the view is
        // refilled.
        if (v && in && *(const u32*)in == v->quest && !Fill(v))
            LogPrintf(2, "QuestLog: the texts of quest %u arrived without texts", v->quest);
        return 1;
    case FR_MSG_ARRANGE: Layout(frame, ((const float*)in)[0], ((const float*)in)[1], nullptr); return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        Layout(frame, m->w, m->h, m->wanted);
        return 0;
    }
    case 70:
        // The quest log compares this answer with a new selection to decide whether the content
        // must be rebuilt.
        if (v && out) *(QuestSelection*)out = QuestSelection{QUEST_KIND_QUEST, v->quest};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 QuestMissionViewProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const GmShellCalls& shell = GmShell();
        const CtlViewChildDesc lines{0, CtlFrameListProc, 0};
        FrCreate(frame, 768, CHILD_LINES, GmShellOr(shell.view, CtlViewProc), (uintptr_t)&lines, nullptr);
        u32 cursor = 0;
        // Objectives that already exist get their rows here; later ones come through the notices
        // registered below.
        for (u32 id; (id = ChCliTitledEntryEnum(&cursor)) != 0xFFFFFFFF;) AddObjective(frame, id);
        for (u32 code : {NOTICE_OBJECTIVE_ADDED, NOTICE_OBJECTIVE_DONE, NOTICE_OBJECTIVE_TEXT})
            FrRegisterNotice(frame, code);
        break;
    }
    // The notice carries just the objective's id; AddObjective fetches its text and state.
    case NOTICE_OBJECTIVE_ADDED:
        if (in) AddObjective(frame, *(const u32*)in);
        return 1;
    case NOTICE_OBJECTIVE_DONE:
        if (in)
            if (HFrame line = MissionLines(frame) ? FrGetChild(MissionLines(frame), *(const u32*)in) : 0)
                FrSendMsg(line, 70, (void*)(uintptr_t)1, nullptr);
        return 1;
    case NOTICE_OBJECTIVE_TEXT:
        if (in) {
            ChCliTextListItem item{};
            const u32 id = *(const u32*)in;
            HFrame line = MissionLines(frame) ? FrGetChild(MissionLines(frame), id) : 0;
            // An empty text is held back because the row asserts that message 71 brings a
            // non-empty one.
            if (line && ChCliGetTitledEntry(id, &item) && !Empty(item.text))
                FrSendMsg(line, 71, (void*)item.text, nullptr);
        }
        return 1;
    case FR_MSG_ARRANGE: {
        FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
        if (HFrame view = FrGetChild(frame, CHILD_LINES)) FrLayoutPlace(view, 0x60, &area, nullptr);
        return 0;
    }
    case 70:
        // The id has to be 0xFFFFFFFF, the value the quest log uses for its mission selection, or
        // its comparison with the shown entry would fail.
        if (out) *(QuestSelection*)out = QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 QuestTaskProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const QuestTaskInit* init = in ? *(const QuestTaskInit* const*)in : nullptr;
        FrCreate(frame, 768, TASK_TEXT, CtlTextMlProc, 0, nullptr);
        const GmShellCalls& shell = GmShell();
        // A bullet needs both a style without STYLE_NO_BULLET and a shell that supplies one.
        if (!(r->style & STYLE_NO_BULLET) && shell.bullet) FrCreate(frame, 0, TASK_BULLET, shell.bullet, 0, nullptr);
        // This runs after both children are made, because it looks them up to colour the text and
        // mark the bullet. Without an init record the row starts as open.
        TaskSetCompleted(frame, init ? init->completed : 0);
        if (init && !Empty(init->text)) CtlTextMlSetText(FrGetChild(frame, TASK_TEXT), init->text);
        break;
    }
    case 70: TaskSetCompleted(frame, (u32)(uintptr_t)in); return 1;
    case 71:
        ED_ASSERT(!Empty((const wchar*)in), kSrc, ED_LINE(330));
        CtlTextMlSetText(FrGetChild(frame, TASK_TEXT), (const wchar*)in);
        return 1;
    case FR_MSG_ARRANGE: {
        // Bullet and text share one area, bullet first. FR_MSG_MEASURE steps through them in the
        // same order, and the two have to stay alike for the measured size to fit the arrangement.
        FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
        if (HFrame bullet = FrGetChild(frame, TASK_BULLET)) FrLayoutPlace(bullet, 148, &area, nullptr);
        if (HFrame text = FrGetChild(frame, TASK_TEXT)) FrLayoutPlace(text, 6 | 0x40, &area, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrRect area{0, 0, m->w, m->h};
        FrSize s{0, 0};
        if (HFrame bullet = FrGetChild(frame, TASK_BULLET)) FrLayoutFlowStep(bullet, 148, &area, &s, nullptr);
        if (HFrame text = FrGetChild(frame, TASK_TEXT)) FrLayoutFlowStep(text, 134, &area, &s, nullptr);
        *m->wanted = s;
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
