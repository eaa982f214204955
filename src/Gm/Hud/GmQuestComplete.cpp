// The completion overlay (the game view's child 8): when a quest, mission or bonus is done, an
// animated model plays, the title shows above the lower letterbox bar and the rewards below
// the upper one, and the same lines go to the chat. The overlay goes once all has faded.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// Shows a completion from the notice that reports it until its last part is gone. OnNotice starts
// the model through Play, which picks it with GmQuestCompleteLook, then shows the reward text and
// posts lines to the chat. The model and each text have a timer of their own that ends them. A
// further timer looks every second for a model or text still present and destroys the overlay when
// it finds none, so a notice has to arrive before the first check. A new notice replaces what the
// previous one left.
const char kSrc[] = "GmQuestComplete";

enum : u32 {
    N_FIRST = 0x1000014F,
    N_MISSION = 0x10000150,
    N_BONUS = 0x10000151,
    N_FLAGGED = 0x10000152,
    N_LAST = 0x10000153,
    C_TITLE = 0,
    C_REWARDS = 1,
    C_MODEL = 2,
    TIMER_MODEL = 0,
    TIMER_TITLE = 1,
    TIMER_REWARDS = 2,
    TIMER_CHECK = 3,
    CHANNEL = 10,
    KIND_COMBINED = 4,
    SEQ_A = 0x35E6AE29,
    SEQ_B = 0xEED59343,
    SEQ_C = 0x36375250,
    SEQ_D = 0x3000A470,
    SEQ_E = 0x31E4DA33,
    SEQ_F = 0xEFFC3528,
    SEQ_G = 0xCB8A2E7F,
    SEQ_H = 0xB23844D1,
    SEQ_I = 0xD08981E2,
};
constexpr float kShownSeconds = 7, kFadeSeconds = 1;

struct Overlay {
    HFrame frame;
    // Owned handle, null when no model plays; it also keeps the overlay alive in the TIMER_CHECK
    // test.
    HModel model;
};

Overlay* Of(const FrMsgRecord* r) { return r->param ? (Overlay*)*r->param : nullptr; }

// An unknown map gives ~0, which matches none of the kinds GmQuestCompleteLook tests for.
u32 MapKind() {
    const u32 map = MsCliGetMapId();
    const ConstMissionRec* row = map < CONST_MAP_COUNT ? ConstMissionGet(map) : nullptr;
    return row ? row->values[1] : ~0u;
}

// Can be called with nothing playing, as Play and FR_MSG_DESTROY do. The view goes before the
// handle it draws from is closed, and the null lets TIMER_CHECK end the overlay.
void ReleaseModel(Overlay* o) {
    FrKillTimer(o->frame, TIMER_MODEL);
    if (HFrame view = FrGetChild(o->frame, C_MODEL)) FrDestroy(view);
    if (o->model) HandleClose(o->model);
    o->model = nullptr;
}

// The model is drawn by a model view that fills the overlay beneath the texts: its own wide
// view from above and behind the origin, its own white light.
void ShowModel(Overlay* o) {
    // Style 0x100: the overlay arranges again, which places the view.
    HFrame view = FrCreate(o->frame, FR_STYLE_OWN_DRAW | 0x100, C_MODEL, Ctl3dModelProc, 0, nullptr);
    // Without a view the model is still held until TIMER_MODEL releases it.
    if (!view) return;
    FrSetMouseFlags(view, 0, ~0u);
    FrSetZOrder(view, 0);
    const Ctl3dModelLight light{{255, 255, 255}, 1.0f, {1, -1, 1}, {255, 255, 255}, 0.5f};
    Ctl3dModelSetLight(view, &light);
    const GrVec3 eye{0, 250, -35}, target{0, 0, 0};
    Ctl3dModelSetEye(view, &eye);
    FrSendMsg(view, 75, (void*)&target, nullptr);
    Ctl3dModelSetFieldOfView(view, 1.309f, 1000);
    Ctl3dModelHoldModel(view, o->model);
    FrUpdateLayout(view);
}

// The old model goes first, so a notice that has no model of its own also ends the previous
// animation.
void Play(Overlay* o, u32 code, const GmQuestCompleteNotice* n) {
    ReleaseModel(o);
    GmQuestCompleteLookRec look{};
    if (!GmQuestCompleteLook(code, 0, n->flags[0], n->flags[1], MapKind(), PyCliIsHardMode() ? 1 : 0, &look)) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(look.model, name);
    const f32 origin[3] = {0, 0, 0};
    HModel model = ModelCreate(name, origin, 18, nullptr);
    // The count stays 0 for a missing model, an invalid one and one without the sequence, so the
    // single test below covers all three.
    u32 count = 0, first = 0;
    if (model && ModelIsValid(model)) ModelFindSequence(model, look.sequence, &count, &first);
    if (!count) {
        // Content that lacks the model or its sequence leaves the texts alone on the screen.
        LogPrintf(1, "QuestComplete: model %u has no sequence 0x%08X", look.model, look.sequence);
        if (model) HandleClose(model);
        return;
    }
    ModelPlaySequence(model, look.sequence, MDL_PLAY_ONCE);
    u32 info[3] = {};
    ModelGetSequenceInfo(model, first, info);
    float seconds;
    // The duration is a float stored in an integer array, so its bits are copied rather than its
    // value converted.
    memcpy(&seconds, &info[1], 4);
    // Must be set before ShowModel, which hands this handle to the view.
    o->model = model;
    ShowModel(o);
    // A duration of 0 still gets a short timer; without one the model would never be released and
    // the overlay would never go.
    FrSetTimer(o->frame, TIMER_MODEL, seconds > 0 ? seconds : 0.01f);
}

// Puts a text in place of the child's old one; a null text just removes the old one. The timer is
// killed first, because one left from a text shown 6 seconds ago would fade the new text after 1
// second.
HFrame ShowText(Overlay* o, u32 child, u32 style, const CodedString* text, u32 timer) {
    FrKillTimer(o->frame, timer);
    if (HFrame old = FrGetChild(o->frame, child)) FrDestroy(old);
    if (!text) return 0;
    HFrame f = FrCreate(o->frame, style, child, CtlTextMlProc, 0, nullptr);
    if (!f) return 0;
    CtlTextMlSetText(f, text);
    const GmShellCalls& shell = GmShell();
    if (shell.tip) FrPushProc(f, shell.tip, 0);
    FrSetMouseFlags(f, 0, ~0u);
    FrFade(f, 0, 0, 1, kFadeSeconds);
    // The 7 seconds include the fade-in, so a text is full for about 6 and gone after about 8,
    // when FadeOut has run.
    FrSetTimer(o->frame, timer, kShownSeconds);
    FrUpdateLayout(o->frame);
    return f;
}

void OnNotice(Overlay* o, u32 code, const GmQuestCompleteNotice* n) {
    Play(o, code, n);
    // The character client's completions carry no title: an earlier one goes.
    ShowText(o, C_TITLE, 0x80100, nullptr, TIMER_TITLE);
    if (code == N_FLAGGED) {
        // The two bits are independent: a value of 3 posts both lines.
        if (n->flags[1] & 1) CommCliPostText(CHANNEL, TextFromId(1235));
        if (n->flags[1] & 2) CommCliPostText(CHANNEL, TextFromId(1236));
    }
    const CodedString* rewards = n->count ? GmQuestCompleteRewardText(n->count, n->rewards) : nullptr;
    ShowText(o, C_REWARDS, 0x100, rewards, TIMER_REWARDS);
    // N_FIRST shows its rewards on the screen but does not repeat them in the chat.
    if (!rewards || code == N_FIRST) return;
    // A combined reward is one sentence, so the text from the screen is posted as it is.
    if (n->rewards[0] == KIND_COMBINED) {
        CommCliPostText(CHANNEL, rewards);
        return;
    }
    const u32 mapId = MsCliGetMapId();
    const ConstMissionRec* row = mapId < CONST_MAP_COUNT ? ConstMissionGet(mapId) : nullptr;
    // Without a map row an empty coded text fills the slot, as the format below always takes a map
    // name.
    const CodedString* map = row ? TextFromId(row->nameId) : TextFormat(8, TEXT_PARAM_STR1, u"", 0u);
    for (u32 i = 0; i < n->count; i++) {
        // A record is four words, the kind and then three numbers, so record 1 starts at word 4.
        const u32* r = n->rewards + 4 * i;
        CommCliPostText(CHANNEL,
                        TextFormat(33632, TEXT_PARAM_NUM1, r[1], TEXT_PARAM_NUM1 + 1, r[2], TEXT_PARAM_NUM1 + 2, r[3],
                                   TEXT_PARAM_CODED1, GmQuestRewardKindText(r[0]), TEXT_PARAM_CODED1 + 1, map, 0u));
    }
}

void FadeOut(Overlay* o, u32 child) {
    // The fade destroys the child at its end, which is what TIMER_CHECK waits for.
    if (HFrame f = FrGetChild(o->frame, child)) FrFade(f, FR_FADE_DESTROY, 1, 0, kFadeSeconds);
}

void OnTimer(Overlay* o, u32 id) {
    switch (id) {
    case TIMER_MODEL: ReleaseModel(o); return;
    // The timer is killed so that the fade starts only once.
    case TIMER_TITLE: FrKillTimer(o->frame, id), FadeOut(o, C_TITLE); return;
    case TIMER_REWARDS: FrKillTimer(o->frame, id), FadeOut(o, C_REWARDS); return;
    case TIMER_CHECK:
        // A text that is still fading counts as present, so the overlay outlasts the fade.
        if (o->model || FrGetChild(o->frame, C_TITLE) || FrGetChild(o->frame, C_REWARDS)) {
            FrSetTimer(o->frame, TIMER_CHECK, 1);
            return;
        }
        FrDestroy(o->frame);
        return;
    default: return;
    }
}

// The letterbox bar of the view's cinematic framing: half the screen height less 0.5405405 of
// its width, kept between an eighth and a half of the height.
float LetterboxBar(float w, float h) {
    // At 1920 by 1080 the formula gives about -498, so the bar becomes an eighth, 135. It exceeds
    // the eighth only when the height is more than about 1.44 times the width: 1000 by 2000 gives
    // about 459.
    float bar = h / 2 - 0.5405405f * w;
    if (bar < h / 8) bar = h / 8;
    if (bar > h / 2) bar = h / 2;
    return bar;
}

// The y coordinate grows upwards. At 1920 by 1080 with a bar of 135, the title's lower edge is at
// 205 and a reward text 100 high starts at 1080 - 135 - 60 - 100 = 785; both are centred across.
void Arrange(HFrame f, float w, float h) {
    const float bar = LetterboxBar(w, h);
    if (HFrame view = FrGetChild(f, C_MODEL)) FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{w, h});
    if (HFrame title = FrGetChild(f, C_TITLE)) {
        FrSize s{0, 0};
        FrGetLayoutSize(&s, title, FrSize{w, h});
        FrSetRectAnchored(title, FrPoint{(w - s.w) / 2, bar + 70}, s);
    }
    if (HFrame rewards = FrGetChild(f, C_REWARDS)) {
        FrSize s{0, 0};
        FrGetLayoutSize(&s, rewards, FrSize{w, h});
        FrSetRectAnchored(rewards, FrPoint{(w - s.w) / 2, h - bar - 60 - s.h}, s);
    }
}

}  // namespace

// Returns 1 with the model and sequence in out, or 0 with a log line and out untouched when no
// combination fits. Play passes 0 as the kind, which only the N_BONUS case reads.
u32 GmQuestCompleteLook(u32 code, u32 kind, u32 flagsA, u32 flagsB, u32 mapKind, u32 hard,
                        GmQuestCompleteLookRec* out) {
    auto set = [&](u32 model, u32 sequence) {
        out->model = model, out->sequence = sequence;
        return 1u;
    };
    switch (code) {
    case N_FIRST: return set(301094, SEQ_A);
    case N_MISSION: return set(301107, SEQ_A);
    case N_LAST: return set(293044, SEQ_I);
    case N_BONUS: {
        if (kind < 1 || kind > 3) break;
        // The kind, checked to be 1 to 3, picks the sequence, and hard changes only the first.
        // Kind 1 on map kind 4 gives model 293044 with SEQ_B when hard, and 229493 with SEQ_E when
        // not.
        const u32 sequences[3] = {hard ? (u32)SEQ_B : (u32)SEQ_E, SEQ_C, SEQ_D};
        if (hard && (mapKind == 2 || mapKind == 4 || mapKind == 5)) return set(293044, sequences[kind - 1]);
        if (!hard && mapKind == 2) return set(175190, sequences[kind - 1]);
        if (!hard && (mapKind == 4 || mapKind == 5)) return set(229493, sequences[kind - 1]);
        break;
    }
    case N_FLAGGED: {
        if (mapKind > 1) break;
        // Hard looks at the flags of both words together, while the normal case needs a bit in
        // flagsB and uses flagsA to vary the sequence. With flagsA 2 and flagsB 1, hard plays
        // SEQ_C and normal SEQ_G.
        const u32 c = flagsA | flagsB;
        if (hard && (c & 1)) return set(293044, (c & 2) ? SEQ_C : SEQ_B);
        if (hard && (c & 2)) return set(293044, SEQ_F);
        if (hard || !(flagsB & 3)) break;
        if (flagsB & 1) return set(9179, (flagsA & 2) ? SEQ_G : SEQ_B);
        return set(9179, (flagsA & 1) ? SEQ_H : SEQ_F);
    }
    default: break;
    }
    LogPrintf(1, "QuestComplete: no model for notice 0x%08X (kind %u, flags %u/%u, map kind %u, hard %u)", code, kind,
              flagsA, flagsB, mapKind, hard);
    return 0;
}

// An unknown kind gives an empty text, not null, so the callers' formats still have their slot
// filled. KIND_COMBINED is unknown here too.
const CodedString* GmQuestRewardKindText(u32 kind) {
    if (kind < 1 || kind > 3) {
        LogPrintf(1, "QuestComplete: reward kind %u has no name", kind);
        return TextFormat(8, TEXT_PARAM_STR1, u"", 0u);
    }
    return TextFromId(ConstCharRewardKindText(kind));
}

// The first record alone decides the form. Combined picks its format by which numbers are nonzero:
// a = 500, b = 0, c = 2 uses 64899, and a = 0 gives text 3 whatever b and c are.
const CodedString* GmQuestCompleteRewardText(u32 count, const u32* rewards) {
    if (!count || !rewards) return nullptr;
    if (rewards[0] == KIND_COMBINED) {
        if (count > 1) LogPrintf(1, "QuestComplete: %u combined reward records; the first is shown", count);
        const u32 a = rewards[1], b = rewards[2], c = rewards[3];
        if (!a) return TextFromId(3);
        if (b && c) return TextFormat(61803, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM1 + 1, b, TEXT_PARAM_NUM1 + 2, c, 0u);
        if (b) return TextFormat(61802, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM1 + 1, b, 0u);
        if (c) return TextFormat(64899, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM1 + 1, c, 0u);
        return TextFormat(1237, TEXT_PARAM_NUM1, a, 0u);
    }
    const CodedString* text = TextFromId(33631);
    for (u32 i = 0; i < count; i++) {
        const u32* r = rewards + 4 * i;
        const CodedString* line =
            TextFormat(33630, TEXT_PARAM_NUM1, r[1], TEXT_PARAM_NUM1 + 1, r[2], TEXT_PARAM_NUM1 + 2, r[3],
                       TEXT_PARAM_CODED1, GmQuestRewardKindText(r[0]), 0u);
        // Text 2 goes in front of every line, the first one included, which parts it from the
        // heading.
        text = TextConcat(TextConcat(text, TextFromId(2)), line);
    }
    return text;
}

u32 GmQuestCompleteProc(const FrMsgRecord* record, void* in, void* out) {
    Overlay* o = Of(record);
    const u32 m = record->message;
    // Tested before the range below, because this code lies between N_FIRST and N_LAST and would
    // otherwise be read as a completion.
    if (m == N_BONUS) {
        // The character client posts its dialogue choices under this code.
        LogPrintf(1, "QuestComplete: notice 0x%08X carries no completion", m);
        return 1;
    }
    if (m >= N_FIRST && m <= N_LAST) {
        if (o && in) OnNotice(o, m, (const GmQuestCompleteNotice*)in);
        return 1;
    }
    switch (m) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->style |= 0x40;
        return 0;
    case FR_MSG_CREATE:
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(230));
        o = new (MemAlloc(sizeof(Overlay), 0, kSrc, ED_LINE(231))) Overlay{record->frame, nullptr};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, ~0u);
        // N_BONUS is left out of the registration, in line with the test at the top.
        for (u32 code : {(u32)N_FIRST, (u32)N_MISSION, (u32)N_FLAGGED, (u32)N_LAST})
            FrRegisterNotice(record->frame, code);
        FrSetTimer(record->frame, TIMER_CHECK, 1);
        break;
    case FR_MSG_DESTROY:
        if (o) {
            // The model must be released while the object still holds its handle.
            ReleaseModel(o);
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_TIMER:
        if (o && in) OnTimer(o, ((const FrTimerMsg*)in)->id);
        return 0;
    case FR_MSG_ARRANGE:
        if (in) Arrange(record->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case GM_HUD_QUERY_STATE:
        // Reports the model alone: the state is 0 while only texts remain.
        if (o && out) *(u32*)out = o->model ? 1 : 0;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
