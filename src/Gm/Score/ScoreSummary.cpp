// The score summary over the game view (its child 100): the match's score as one white text,
// or as the two teams' texts side by side in their colours; a team's text that changes glows.
#include <math.h>

#include <string>

#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Compass/Compass.h"
#include "Gm/Score/ScoreInt.h"

namespace {

// Creation and message 70 both pass a score notice to SetUp, which makes or removes the text
// children, and then to Store, which keeps copies of the texts. In the two-text form, message 70
// also updates the layout and compares the new texts with the stored ones in between, so Store has
// to come last. The single text and the pair exclude each other, chosen by whether either team is
// non-zero. Ids 0 and 1 double as side numbers, and a side's glow is the child two above it.
enum : u32 {
    CHILD_LEFT = 0,
    CHILD_RIGHT = 1,
    CHILD_PULSE_LEFT = 2,
    CHILD_SINGLE = 4,
};

struct Summary {
    HFrame frame;
    std::u16string text1, text2;  // the texts last shown; empty = none
};

HFrame Text(HFrame parent, u32 id, u32 style, u32 textStyle) {
    // An existing child is returned as it is, so the styles and message 75 reach only a new one.
    // Because SetUp drops the other form's children, a change of form starts with fresh texts.
    if (HFrame t = FrGetChild(parent, id)) return t;
    HFrame t = FrCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    FrSetTextStyle(t, textStyle);
    FrSendMsg(t, 75, (void*)(uintptr_t)8, nullptr);
    return t;
}

void Drop(HFrame parent, u32 id) {
    if (HFrame f = FrGetChild(parent, id)) FrDestroy(f);
}

bool TwoTexts(const ChCliScoreTextNotice* n) { return n->team1 || n->team2; }

void SetUp(Summary* s, const ChCliScoreTextNotice* n) {
    HFrame f = s->frame;
    if (TwoTexts(n)) {
        // The two teams' texts take the single text's place.
        Drop(f, CHILD_SINGLE);
        HFrame left = Text(f, CHILD_LEFT, 0xA2300, 10);
        HFrame right = Text(f, CHILD_RIGHT, 0xA8300, 10);
        // A null text or a zero team leaves that part of an existing child unchanged.
        if (left && n->text1) CtlTextSetText(left, n->text1);
        if (left && n->team1) ScoreColour(left, ConstColorGetTeamAlt(n->team1));
        if (right && n->text2) CtlTextSetText(right, n->text2);
        if (right && n->team2) ScoreColour(right, ConstColorGetTeamAlt(n->team2));
    } else {
        Drop(f, CHILD_LEFT);
        Drop(f, CHILD_RIGHT);
        HFrame single = Text(f, CHILD_SINGLE, 0xA4300, 8);
        if (single) {
            ScoreColour(single, 0xFFFFFFFFu);
            if (n->text1) CtlTextSetText(single, n->text1);
        }
    }
    FrInvalidateLayout(f);
}

void Pulse(Summary* s, u32 side) {
    HFrame text = FrGetChild(s->frame, side);
    if (!text) return;
    FrPoint pos;
    FrSize size;
    FrGetGeometry(text, &pos, &size, nullptr, nullptr);
    // The glow of an earlier change may still hold this child id, so it goes before the new one is
    // created.
    Drop(s->frame, side + CHILD_PULSE_LEFT);
    // Twice the text height, but at least 48: height 16 gives 48, height 30 gives 60. The address
    // of this local is passed on, so it is valid only during this call of Pulse.
    float extent = 2 * fmaxf(24, size.h);
    HFrame pulse =
        FrCreate(s->frame, 0x20, side + CHILD_PULSE_LEFT, CompassQuestEffectProc, (uintptr_t)&extent, nullptr);
    if (!pulse) return;
    FrSetSize(pulse, FrSize{1, 1});
    // The glow sits 12 units in from the text's outer edge, at half its height: a left text at 0,
    // 40 with height 20 puts it at 12, 50.
    const float x = side == CHILD_LEFT ? pos.x + 12 : pos.x + size.w - 12;
    FrSetPos(pulse, FrPoint{x, pos.y + size.h / 2});
}

bool Differs(const std::u16string& stored, const wchar* text) {
    // An empty stored text means there was nothing to change from, so a first text does not glow;
    // nor does a null one.
    return text && !stored.empty() && StrCmpW((const wchar*)stored.c_str(), text) != 0;
}

void Store(Summary* s, const ChCliScoreTextNotice* n) {
    // The characters are copied, so the later comparison does not depend on how long the notice
    // lives.
    s->text1 = n->text1 ? std::u16string((const char16_t*)n->text1) : std::u16string();
    s->text2 = n->text2 ? std::u16string((const char16_t*)n->text2) : std::u16string();
}

}  // namespace

u32 ScoreSummaryProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Summary* s = (Summary*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        s = new Summary{record->frame, {}, {}};
        *record->param = (uintptr_t)s;
        // At creation the input points to a word that holds the notice's address, while message 70
        // passes the notice itself.
        const ChCliScoreTextNotice* n = in ? (const ChCliScoreTextNotice*)*(const uintptr_t*)in : nullptr;
        if (n) {
            SetUp(s, n);
            Store(s, n);
        }
        FrSetMouseFlags(record->frame, 0, ~0u);
        break;
    }
    case FR_MSG_DESTROY:
        delete s;
        *record->param = 0;
        break;
    case 70: {
        const ChCliScoreTextNotice* n = (const ChCliScoreTextNotice*)in;
        if (!s || !n) return 0;
        SetUp(s, n);
        if (TwoTexts(n)) {
            // The glow sits over the text's place: the layout comes first.
            FrUpdateLayout(record->frame);
            if (Differs(s->text1, n->text1)) Pulse(s, CHILD_LEFT);
            if (Differs(s->text2, n->text2)) Pulse(s, CHILD_RIGHT);
        }
        Store(s, n);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        HFrame f = record->frame;
        // The wanted height is the single text's plus that of the taller team text: 0 with 18 and
        // 20 gives 20.
        const float h4 = ScoreMeasure(FrGetChild(f, CHILD_SINGLE), m->w, m->h).h;
        const float h0 = ScoreMeasure(FrGetChild(f, CHILD_LEFT), m->w, m->h).h;
        // The full offered width is taken.
        const float h1 = ScoreMeasure(FrGetChild(f, CHILD_RIGHT), m->w, m->h).h;
        *m->wanted = FrSize{m->w, h4 + fmaxf(h0, h1)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame f = record->frame;
        HFrame single = FrGetChild(f, CHILD_SINGLE), left = FrGetChild(f, CHILD_LEFT);
        HFrame right = FrGetChild(f, CHILD_RIGHT);
        const float h4 = ScoreMeasure(single, w, h).h;
        const float row = fmaxf(ScoreMeasure(left, w, h).h, ScoreMeasure(right, w, h).h);
        // y grows upward: the single text on top, the two texts under it.
        ScorePlace(single, 0, h - h4, w, h4);
        // With h 60, h4 0 and row 20 both texts start at y 40, each with half the width.
        ScorePlace(left, 0, h - h4 - row, w / 2, row);
        ScorePlace(right, w / 2, h - h4 - row, w / 2, row);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
