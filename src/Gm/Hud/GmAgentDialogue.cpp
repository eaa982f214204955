// The speech balloon: a line an agent speaks, under the speaker's name, shown one at a time
// among the timed items; it stays as long as its text takes to read, cut to 4 s when another
// balloon waits, and is echoed to the chat when it shows.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"

namespace {

const char kSrc[] = "GmAgentDialogue";

enum : u32 {
    C_HEADING = 0,
    C_TEXT = 1,
    CODE_TEXT_LAID_OUT = 9,
    CODE_WAITING = 11,
    TIMER_SHOW = 0,
    STYLE_PORTRAIT_RIGHT = 0x1000,
    NOTICE_CHAT_AGENT = 0x1000007F,
    CHANNEL_SPEECH = 11,
    SOUND_BALLOON = 175322,
    ECHO_CHARS = 128,
};

struct Balloon {
    HFrame frame;
    u32 shownAt;  // the millisecond clock when shown
    u32 speaker;
    GmHudItemTimes times;
};

Balloon* Of(const FrMsgRecord* r) { return r->param ? (Balloon*)*r->param : nullptr; }

u32 Ask(HFrame frame, u32 code) {
    u32 answer = 1;
    FrNotifyParent(frame, code, nullptr, &answer);
    return answer;
}

// A child's source text, at most 128 characters.
void SourceText(HFrame child, wchar* out) {
    out[0] = 0;
    if (!child) return;
    Array<wchar> text;
    CtlTextMlGetSourceText(child, &text);
    u32 n = 0;
    for (; n + 1 < ECHO_CHARS && n < text.count && text.data[n]; n++) out[n] = text.data[n];
    out[n] = 0;
}

void Echo(Balloon* o) {
    wchar text[ECHO_CHARS], heading[ECHO_CHARS];
    SourceText(FrGetChild(o->frame, C_TEXT), text);
    SourceText(FrGetChild(o->frame, C_HEADING), heading);
    struct Line {
        u32 channel;
        const wchar* text;
        const wchar* tag;
        u32 agent, flag;
    } line{CHANNEL_SPEECH, text, heading, o->speaker, 1};
    if (text[0]) FrPostNotice(NOTICE_CHAT_AGENT, &line, nullptr);
}

void Show(void* item) {
    Balloon* o = (Balloon*)item;
    const float seconds = o->times.seconds;
    GmHudItemStart(o->frame, &o->times, Ask(o->frame, CODE_WAITING) && seconds > 4 ? 4 : seconds + 1);
    GmShellPlaySound(SOUND_BALLOON);
    Echo(o);
    o->shownAt = TimeGetMs();
}

// Another balloon waits: the one shown gives way once it has shown for 4 s. A balloon whose
// turn came before its text was read has not shown at all: it starts with the 4 s a waiting
// balloon leaves it.
void Waiting(Balloon* o) {
    if (!GmHudItemIsCurrent(o->frame) || o->times.shown == 0) return;
    const float shown = (float)(TimeGetMs() - o->shownAt) * 0.001f;
    if (shown >= 4) {
        GmHudItemFinish(o->frame, 1);
    } else if (o->times.shown > 4) {
        o->times.shown = 4 - shown;
        FrSetTimer(o->frame, TIMER_SHOW, o->times.shown);
    }
}

const GmHudItemKind kTimed{C_TEXT, CODE_TEXT_LAID_OUT, CtlTextMlGetText, 0, Show, &GmShellCalls::tip, 0};

void Layout(Balloon* o, float w, float h, FrSize* measured) {
    HFrame heading = FrGetChild(o->frame, C_HEADING), text = FrGetChild(o->frame, C_TEXT);
    FrSize hs{0, 0}, ts{0, 0};
    if (heading) FrGetLayoutSize(&hs, heading, FrSize{w, 10000});
    if (text) FrGetLayoutSize(&ts, text, FrSize{w, 10000});
    if (measured) {
        *measured = FrSize{hs.w > ts.w ? hs.w : ts.w, hs.h + ts.h};
        return;
    }
    if (heading) FrSetRectAnchored(heading, FrPoint{0, h - hs.h}, FrSize{w, hs.h});
    if (text) FrSetRectAnchored(text, FrPoint{0, 0}, FrSize{w, h - hs.h > 0 ? h - hs.h : 0});
}

}  // namespace

u32 GmAgentDialogueProc(const FrMsgRecord* record, void* in, void* out) {
    Balloon* o = Of(record);
    HFrame frame = record->frame;
    if (GmHudItemMsg(record, in, out, kTimed, o, o ? &o->times : nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const GmSpeechNotice* n = in ? *(const GmSpeechNotice* const*)in : nullptr;
        if (!n) EdAssertFail("record", kSrc, ED_LINE(121));
        o = new (MemAlloc(sizeof(Balloon), 0, kSrc, ED_LINE(122))) Balloon{frame, 0, 0, {0, 0}};
        *record->param = (uintptr_t)o;
        FrSetOpacity(frame, 0);
        if (!n) break;
        o->speaker = (u32)n->agent;
        o->times.seconds = (float)n->ms * 0.001f;
        const struct {
            u32 id, textStyle;
            const wchar* text;
        } kids[] = {{C_HEADING, 8, n->name}, {C_TEXT, 7, n->text}};
        for (const auto& k : kids)
            if (HFrame t = FrCreate(frame, 0x300, k.id, CtlTextMlProc, 0, nullptr)) {
                FrSetMouseFlags(t, 0, 0xFFFFFFFF);
                FrSetTextStyle(t, k.textStyle);
                if (k.text) FrSendMsg(t, 81, (void*)k.text, nullptr);
            }
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_MOUSE_OVER: return 0;
    case 72:
        if (o) Waiting(o);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) Layout(o, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            Layout(o, m->w, m->h, m->wanted);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
