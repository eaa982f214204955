// The effect monitor's special icons beside the skill effects: the mission counter (two values
// of the character client as a bar and a number, coloured by the current mission's state),
// the agent's value and its morale as a signed percentage. Each tells the monitor with code 6
// when its content is shown again and with code 7 when it has nothing left to show.
#include <math.h>
#include <stdio.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Hud/GmHud.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Runs three small icon frames that share one Icon object, one image list per kind and a few
// common messages. The value and morale icons both go through BadgeProc, which takes their
// differences from a Badge table entry; the counter has its own procedure because it adds a bar
// and a number and hides them while a pop animation runs. Class messages create and close the
// image lists around the life of the icons. After creation, game notices drive the work: content
// is read afresh from the client, then the tip is rebuilt to match.
const char kSrc[] = "GmEffectIcons";

// C_BAR and C_TEXT share id 2: the counter has a bar and no text, the badges a text and no bar.
// Code that looks up id 2 on any icon gets whichever exists.
enum : u32 {
    ICON_COMPACT = 0x1000,
    C_FLOATER = 0,
    C_IMAGE = 1,
    C_BAR = 2,
    C_NUMBER = 3,
    C_TEXT = 2,
    CODE_SHOWN = 6,
    CODE_EMPTY = 7,
    PREF_NO_TIPS = 51,
    FLAG_COUNTING_MAP = 0x10000000,
    NOTICE_VALUE = 0x10000046,
    NOTICE_MORALE = 0x10000047,
    NOTICE_COUNTERS = 0x1000006C,
    NOTICE_PROGRESS_BIT = 0x10000153,
    NOTICE_PREFERENCE = 0x1000013E,
    WORD_TYPE = 3,
    WORD_FLAGS = 4,
    WORD_PROGRESS_KIND = 5,
    NO_CELL = 0xFFFFFFFF,
};

struct Icon {
    HFrame frame;
    u32 agent;
    u32 shownBar;  // the counter bar's last value
};

// Gives null both for a record without a param slot and for a frame whose object is not made yet
// or already freed, so callers test the result.
Icon* Of(const FrMsgRecord* r) { return r->param ? (Icon*)*r->param : nullptr; }

// The class-wide image lists, made on each kind's first use and closed on its last.
HFrameImageList g_counterList, g_valueList, g_moraleList;

// A list already in place would be overwritten and its handle lost, hence the check. Close sets
// the pointer back to null so that a later first use passes it.
void Make(HFrameImageList* list, HFrameImageList made) {
    if (*list) EdAssertFail("!s_imageList", kSrc, ED_LINE(60));
    *list = made;
}

void Close(HFrameImageList* list) {
    if (!*list) EdAssertFail("s_imageList", kSrc, ED_LINE(65));
    HandleClose(*list);
    *list = nullptr;
}

// Picture i goes into cell i, so the order of the files fixes the cell numbers the content
// functions send. Without the shell's list maker the result is null and Image falls back to an
// empty picture.
HFrameImageList IconList(u32 count, const u32* files) {
    const GmShellCalls& s = GmShell();
    if (!s.iconImageList) return nullptr;
    HFrameImageList list = s.iconImageList(count, 1);
    for (u32 i = 0; i < count && list && s.iconDrawFile; i++) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(files[i], name);
        s.iconDrawFile(list, i, name);
    }
    return list;
}

void SetTipText(HFrame frame, const CodedString* text) {
    const GmShellCalls& s = GmShell();
    if (PrGetFlag(PREF_NO_TIPS) || !text || !s.tipText) {
        FrClearTip(frame);
        return;
    }
    // The size passed on counts the terminator: three units of text give 4 * sizeof(wchar) bytes.
    u32 n = 0;
    while (text[n]) n++;
    FrSetTip(frame, 0, s.tipText, text, (n + 1) * sizeof(wchar));
}

const CodedString* AgentName(u32 agent) {
    const wchar* name = ChCliAgentGetName(agent);
    if (!name || !name[0]) return TextFromId(3);
    // A name that is already coded text goes in as it is; a plain one is wrapped as a literal
    // first, since the result is used as a coded parameter of the tips.
    return TextIsValidCoded(name) ? name : TextFormat(8, 7u, name, 0u);
}

HFrame Text(HFrame icon, u32 style, u32 textStyle) {
    HFrame t = FrCreate(icon, style, C_TEXT, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    FrSetZOrder(t, 1);
    FrSetMouseFlags(t, 0, 0xFFFFFFFF);
    FrSetTextStyle(t, textStyle);
    return t;
}

// The icon's picture: a cell of the kind's image list (NO_CELL shows none until the content
// picks one); without the list, an empty image.
HFrame Image(HFrame icon, u32 style, HFrameImageList list, u32 cell) {
    // The pair lives on this stack frame, so its address is good only while FrCreate runs.
    uintptr_t pair[2] = {(uintptr_t)list, cell};
    HFrame image = FrCreate(icon, style, C_IMAGE, CtlImageListProc, list ? (uintptr_t)pair : 0, nullptr);
    if (image) FrSetZOrder(image, 0);
    return image;
}

void Click(const Icon* o, const FrMouseMsg* m, u32 kind) {
    // A plain click does nothing: the command must be held too. The kind sent on is 4 for the
    // counter, 6 for the value and 7 for the morale.
    if (m && m->button == 0 && m->held && GmIsCommand148Held()) ChCliSendAgentAction(kind, o->agent);
}

void FillChildren(HFrame icon, float w, float h) {
    for (u32 id : {(u32)C_FLOATER, (u32)C_IMAGE, (u32)C_TEXT})
        if (HFrame c = FrGetChild(icon, id)) FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{w, h});
}

// ---- the counter ----

struct MissionState {
    u32 counting, progress, kind, complete;
};

MissionState StateOf(u32 second) {
    // Complete is the starting answer, so a map id outside the table reads as a finished mission
    // with nothing to count.
    MissionState s{0, 0, 0, 1};
    const u32 map = MsCliGetMapId();
    if (map >= CONST_MAP_COUNT) return s;
    const ConstMissionRec* r = ConstMissionGet(map);
    s.counting = (r->values[WORD_FLAGS] & FLAG_COUNTING_MAP) ? 1 : 0;
    s.progress = r->values[WORD_TYPE] == 5 || r->values[WORD_TYPE] == 6;
    // Stays true on maps without progress, so that such maps are judged by the counter alone.
    bool done = true;
    if (s.progress) {
        s.kind = r->values[WORD_PROGRESS_KIND];
        if (s.kind != 0 && s.kind != 2 && (s.kind < 4 || s.kind > 6))
            EdAssertFail("progress kind 0, 2, 4, 5 or 6", kSrc, ED_LINE(146));
        // Both the hard mode's bits of the map.
        done = ChCliTestProgressBitP23(map) == 3;
    }
    // Either open task makes the mission incomplete. A counting map with second = 3 gives 0; with
    // second = 0 it gives 1, unless the map also has progress and its bits are not both set.
    s.complete = !((s.counting && second) || (s.progress && !done));
    return s;
}

void CounterTip(const Icon* o) {
    const u32 first = ChCliGetPairValueA(), second = ChCliGetPairValueB();
    const MissionState s = StateOf(second);
    // Counting is tested before progress, so on a map with both the tip speaks of the counter. The
    // first value goes into whichever text is chosen.
    u32 id = 64878;
    if (s.counting) id = second ? 64880 : 64879;
    else if (s.progress) id = s.complete ? 64875 : s.kind == 0 ? 64877 : 64876;
    SetTipText(o->frame, TextFormat(id, (u32)TEXT_PARAM_NUM1, first, 0u));
}

// Rewrites number, bar and picture from the client's values. While animating, number and bar are
// hidden but still updated, so showing them again needs no catching up.
void CounterContent(Icon* o, bool animating) {
    const u32 first = ChCliGetPairValueA(), second = ChCliGetPairValueB();
    const MissionState s = StateOf(second);
    HFrame number = FrGetChild(o->frame, C_NUMBER), bar = FrGetChild(o->frame, C_BAR);
    if (number) {
        // The number depends on the second value alone, whereas the bar needs a nonzero sum: with
        // first = 10 and second = 0 the bar shows without a number.
        FrShow(number, second && !animating ? 1 : 0);
        CtlTextSetText(number, TextFormat(4, (u32)TEXT_PARAM_NUM1, first, 0u));
    }
    if (bar) {
        FrShow(bar, first + second && !animating ? 1 : 0);
        // The bar gets the total, then the part: first = 10 and second = 20 send 30 and 10.
        FrSendMsg(bar, 74, (void*)(uintptr_t)(first + second), nullptr);
        FrSendMsg(bar, 72, (void*)(uintptr_t)first, nullptr);
        // Sent when the value rose since the last call. shownBar starts at 0, so an icon created
        // with a nonzero first value sends it as well.
        if (o->shownBar < first) FrSendMsg(bar, 80, nullptr, nullptr);
        o->shownBar = first;
        const u8 colour[4] = {0, (u8)(s.complete ? 170 : 0), 204, 255};
        FrSendMsg(bar, 81, (void*)colour, nullptr);
    }
    if (HFrame image = FrGetChild(o->frame, C_IMAGE))
        FrSendMsg(image, 72, (void*)(uintptr_t)(s.complete ? 1 : 0), nullptr);
}

void CounterArrange(Icon* o, float w, float h) {
    // This must come first. Id 2 is among the children it stretches, and here that is the bar,
    // which gets its real rectangle just below.
    FillChildren(o->frame, w, h);
    if (HFrame bar = FrGetChild(o->frame, C_BAR)) {
        FrSize got;
        FrGetLayoutSize(&got, bar, FrSize{0.85f * w, h});
        // The fallback to 1 avoids dividing by zero when no pixel unit is known.
        const float unit = FrGetPixelUnit() > 0 ? FrGetPixelUnit() : 1;
        // The gap is rounded down to whole pixel units: h = 100 and a unit of 0.75 give 4 / 0.75 =
        // 5.33, so 5 units or 3.75.
        const float top = floorf(0.04f * h / unit) * unit;
        FrSetRectAnchored(bar, FrPoint{(w - 0.85f * w) / 2, h - top - got.h}, FrSize{0.85f * w, got.h});
    }
    if (HFrame number = FrGetChild(o->frame, C_NUMBER)) {
        FrSize got;
        FrGetLayoutSize(&got, number, FrSize{w, h});
        // The number's right edge sits at 0.89 of the width: with w = 100 and a text 20 wide, x is
        // 69.
        FrSetRectAnchored(number, FrPoint{0.89f * w - got.w, h - 0.125f * h - got.h}, got);
    }
}

void CounterCreate(const FrMsgRecord* r, Icon* o) {
    Image(r->frame, 0x100, g_counterList, NO_CELL);
    const GmShellCalls& s = GmShell();
    if (s.flashBar)
        if (HFrame bar = FrCreate(r->frame, 0x100, C_BAR, s.flashBar, 0, nullptr)) FrSetZOrder(bar, 2);
    if (HFrame number = FrCreate(r->frame, 0x100, C_NUMBER, CtlTextProc, 0, nullptr)) {
        FrSetTextStyle(number, 0);
        const u32 white = 0xFFFFFFFF;
        FrSendMsg(number, 74, (void*)&white, nullptr);
        FrSendMsg(number, 75, (void*)(uintptr_t)8, nullptr);
        FrSetZOrder(number, 1);
        FrSetMouseFlags(number, 0, 0xFFFFFFFF);
    }
    // Runs after the children exist, because it finds them by id; it also picks the image's first
    // cell, which was created as NO_CELL.
    CounterContent(o, false);
    CounterTip(o);
    for (u32 code : {(u32)NOTICE_COUNTERS, (u32)NOTICE_PREFERENCE, (u32)NOTICE_PROGRESS_BIT})
        FrRegisterNotice(r->frame, code);
}

// ---- the value ----

void ValueTip(const Icon* o) {
    const u32 value = ChCliAgentGetPairValue(o->agent);
    SetTipText(o->frame, o->agent == ChCliGetPlayerAgentId()
                             ? TextFormat(50499, (u32)TEXT_PARAM_NUM1, value, 0u)
                             : TextFormat(50498, (u32)TEXT_PARAM_NUM1, value, 11u, AgentName(o->agent), 0u));
}

// 1 when there is a value to show.
u32 ValueContent(Icon* o) {
    const u32 value = ChCliAgentGetPairValue(o->agent);
    // The old text stays in place; the caller turns this 0 into CODE_EMPTY for the monitor.
    if (!value) return 0;
    if (HFrame t = FrGetChild(o->frame, C_TEXT)) CtlTextSetText(t, TextFormat(4, (u32)TEXT_PARAM_NUM1, value, 0u));
    return 1;
}

// ---- the morale ----

void MoraleTip(const Icon* o) {
    const i32 m = ChCliMoraleGetOf(o->agent);
    const bool own = o->agent == ChCliGetPlayerAgentId();
    if (own) SetTipText(o->frame, TextFromId(m <= 100 ? 50503 : 50501));
    else SetTipText(o->frame, TextFormat(m <= 100 ? 50502 : 50500, 10u, AgentName(o->agent), 0u));
}

u32 MoraleContent(Icon* o) {
    const i32 m = ChCliMoraleGetOf(o->agent);
    // Leaves picture and text as they were when the morale is not one to show.
    if (!GmEffectMoraleShown(m)) return 0;
    // Cell 1 is the picture for morale below 100, cell 0 the one for 100 and above; the cells
    // follow the file order in kMorale.
    if (HFrame image = FrGetChild(o->frame, C_IMAGE))
        FrSendMsg(image, 72, (void*)(uintptr_t)(m < 100 ? 1 : 0), nullptr);
    if (HFrame t = FrGetChild(o->frame, C_TEXT)) {
        // The server's morale is any 32-bit value: the difference is taken in 64 bits and the
        // text has room for its widest form, "-2147483748%".
        char text[16];
        // Morale 85 reads "-15%" and 110 reads "+10%".
        snprintf(text, sizeof text, "%+lld%%", (long long)m - 100);
        wchar wide[16];
        u32 i = 0;
        // Stopping at 15 keeps the last slot for the terminator. Widening unit by unit works
        // because the text holds nothing but ASCII.
        for (; text[i] && i < 15; i++) wide[i] = (wchar)text[i];
        wide[i] = 0;
        CtlTextSetRawText(t, wide);
    }
    return 1;
}

Icon* Create(const FrMsgRecord* r, const void* in) {
    if (Of(r)) EdAssertFail("!obj", kSrc, ED_LINE(250));
    // On create, in points at the parameter given to FrCreate, which here is the agent id itself.
    const u32 agent = in ? (u32) * (const uintptr_t*)in : 0;
    if (!agent) EdAssertFail("agentId", kSrc, ED_LINE(252));
    Icon* o = new (MemAlloc(sizeof(Icon), 0, kSrc, ED_LINE(253))) Icon{r->frame, agent, 0};
    *r->param = (uintptr_t)o;
    return o;
}

void Destroy(const FrMsgRecord* r) {
    if (Icon* o = Of(r)) {
        // Freed without a destructor call, which suits Icon's plain fields; a member that owns
        // something would need one here.
        MemFree(o);
        *r->param = 0;
    }
}

u32 TextStyleOf(const FrMsgRecord* r) { return (r->style & ICON_COMPACT) ? 0 : 8; }

// The notice carries the agent in its first word, so icons of other agents ignore it.
bool ForAgent(const Icon* o, const void* in) { return o && in && ((const u32*)in)[0] == o->agent; }

bool TipsChanged(const void* in) { return in && ((const u32*)in)[0] == PREF_NO_TIPS; }

// The messages every special icon takes alike; 1 when taken.
u32 Common(const FrMsgRecord* r, void* in, i32 floaterZ, u32* result) {
    switch (r->message) {
    case 70: GmEffectIconPop(r->frame, C_IMAGE, C_FLOATER, floaterZ); break;
    case 71: GmEffectIconPlaceTip(r->frame, (u32)(uintptr_t)in); break;
    default: return 0;
    }
    *result = 1;
    return 1;
}

// ---- the value and the morale: a picture with a text over it, shown while there is content ----

// What tells the value's icon from the morale's.
struct Badge {
    HFrameImageList* list;  // the class-wide image list
    u32 fileCount;
    u32 files[2];  // the list's pictures
    u32 cell;      // the picture at creation
    u32 notice;    // the agent's content changed
    u32 action;    // the agent action a click sends
    u32 (*content)(Icon* o);
    void (*tip)(const Icon* o);
};

const Badge kValue{&g_valueList, 1, {193167, 0}, 0, NOTICE_VALUE, 6, ValueContent, ValueTip};
const Badge kMorale{&g_moraleList, 2, {32745, 32746}, NO_CELL, NOTICE_MORALE, 7, MoraleContent, MoraleTip};

u32 BadgeProc(const FrMsgRecord* record, void* in, void* out, const Badge& b) {
    Icon* o = Of(record);
    u32 result = 0;
    if (record->frame && Common(record, in, 2, &result)) return result;
    // Compared outside the switch because the notice comes from the table and is no compile-time
    // constant.
    if (record->message == b.notice) {
        if (ForAgent(o, in)) {
            const u32 shown = b.content(o);
            b.tip(o);
            FrNotifyParent(record->frame, shown ? CODE_SHOWN : CODE_EMPTY, nullptr, nullptr);
        }
        return 0;
    }
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: Make(b.list, IconList(b.fileCount, b.files)); break;
    case FR_MSG_CLASS_END: Close(b.list); break;
    case FR_MSG_CREATE:
        o = Create(record, in);
        Image(record->frame, 0x80, *b.list, b.cell);
        Text(record->frame, 0x94080, TextStyleOf(record));
        // The result is dropped here: at creation the parent gets no code, and it hears from the
        // icon once a notice arrives.
        b.content(o);
        b.tip(o);
        FrRegisterNotice(record->frame, b.notice);
        FrRegisterNotice(record->frame, NOTICE_PREFERENCE);
        break;
    case FR_MSG_DESTROY: Destroy(record); break;
    case NOTICE_PREFERENCE:
        if (o && TipsChanged(in)) b.tip(o);
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (o) Click(o, (const FrMouseMsg*)in, b.action);
        return 0;
    case FR_MSG_NOTIFY:
        if (GmEffectIconPopEnded(record->frame, (const FrNotifyRecord*)in, C_IMAGE, C_FLOATER)) return 1;
        break;
    case FR_MSG_ARRANGE:
        if (in) FillChildren(record->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

}  // namespace

u32 GmEffectCounterIconProc(const FrMsgRecord* record, void* in, void* out) {
    Icon* o = Of(record);
    u32 result = 0;
    if (record->frame && Common(record, in, 3, &result)) {
        // The pop has just started, so number and bar disappear until its end is reported in
        // FR_MSG_NOTIFY.
        if (record->message == 70 && o) CounterContent(o, true);
        return result;
    }
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(293028, name);
        // Cells of 56 by 56 in a texture 128 wide fit two side by side (112), the 0 and 1 that
        // CounterContent chooses between.
        const u32 cell[2] = {56, 56}, texture[2] = {128, 64};
        Make(&g_counterList, FrImageListLoad(0, 7, 26, cell, texture, name, 2));
        break;
    }
    case FR_MSG_CLASS_END: Close(&g_counterList); break;
    case FR_MSG_CREATE: CounterCreate(record, Create(record, in)); break;
    case FR_MSG_DESTROY: Destroy(record); break;
    case NOTICE_COUNTERS:
    case NOTICE_PROGRESS_BIT:
        if (o) {
            // A floater child means a pop is still running; the new values are stored without
            // bringing the number and bar back early.
            CounterContent(o, FrGetChild(record->frame, C_FLOATER) != 0);
            CounterTip(o);
        }
        return 0;
    case NOTICE_PREFERENCE:
        if (o && TipsChanged(in)) CounterTip(o);
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (o) Click(o, (const FrMouseMsg*)in, 4);
        return 0;
    case FR_MSG_NOTIFY:
        if (GmEffectIconPopEnded(record->frame, (const FrNotifyRecord*)in, C_IMAGE, C_FLOATER)) {
            // The animation is over, so the number and bar may show again, as far as their values
            // allow.
            if (o) CounterContent(o, false);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (o && in) CounterArrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmEffectValueIconProc(const FrMsgRecord* record, void* in, void* out) { return BadgeProc(record, in, out, kValue); }

u32 GmEffectMoraleIconProc(const FrMsgRecord* record, void* in, void* out) {
    return BadgeProc(record, in, out, kMorale);
}
