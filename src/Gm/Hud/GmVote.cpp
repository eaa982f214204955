// The report-a-player window: the name, six reasons as radio buttons with the description of
// the chosen one, cancel and send. The reason chosen last is kept in a preference.
#include <algorithm>
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmSocialInt.h"
#include "Pr/Pr.h"

namespace {

// The radio buttons use child ids 0 to 5, the same numbers as their rows in kReasons, and cancel
// follows directly at 6. A seventh reason would need the later ids moved. The REASON values are
// stored codes, not buttons.
enum : u32 {
    REASONS = 6,
    CHILD_CANCEL = 6,
    CHILD_SEND = 7,
    CHILD_ICON = 8,
    CHILD_DESCRIPTION = 9,
    CHILD_NAME = 10,
    PREF_REASON = 29,
    REASON_FALLBACK = 2,
    REASON_RESTRICTED = 3,
};

// By button: {stored reason, label, description}.
struct Reason {
    u32 code, label, description;
};
// The rows stand in the order of the buttons on screen, while the codes are what the preference
// and the report use. Button 0 carries code 2, and code 3 sits on button 5.
const Reason kReasons[REASONS] = {{2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618},
                                  {0, 77608, 77609}, {5, 83740, 83741}, {3, 77615, 77616}};

// One image list for all vote windows, loaded with the class's first message and released with its
// last.
HFrameImageList g_icons;

// The name is copied from the record, since it is sent only when the player presses send, long
// after the create message.
struct Vote {
    HFrame frame = 0;
    std::u16string name;
    u32 shown = REASON_FALLBACK;  // the reason whose button is checked: the one a report sends
};

// Turns a stored code into its button: 3 gives 5, and 2 gives 0. REASONS means not found, which
// cannot happen for codes 0 to 5, as each has a row.
u32 ButtonOf(u32 reason) {
    for (u32 b = 0; b < REASONS; b++)
        if (kReasons[b].code == reason) return b;
    return REASONS;
}

// Brings buttons, description and shown in line with the preference. It runs at creation and after
// each choice, so both take the same path.
void SelectStored(Vote* v) {
    u32 reason = PrGetNumber(PREF_REASON);
    if (reason >= REASONS) {
        LogPrintf(1, "GmVote: stored reason %u is out of range", reason);
        reason = REASON_FALLBACK;
    }
    u32 button = ButtonOf(reason);
    HFrame b = FrGetChild(v->frame, button);
    // A reason that is disabled in this window cannot stay chosen. With 3 stored and button 5
    // disabled, button 0 is checked and shown becomes 2; the preference itself keeps its 3.
    if (!b || !FrIsEnabled(b)) button = ButtonOf(REASON_FALLBACK);
    v->shown = kReasons[button].code;
    // Every button is told its state, 1 or 0, which is how the previous choice gets cleared.
    for (u32 i = 0; i < REASONS; i++)
        if (HFrame r = FrGetChild(v->frame, i)) FrSendMsg(r, 71, (void*)(uintptr_t)(i == button ? 1 : 0), nullptr);
    if (HFrame d = FrGetChild(v->frame, CHILD_DESCRIPTION))
        CtlTextMlSetText(d, TextFromId(kReasons[button].description));
}

void Create(Vote* v, const GmVoteRecord* record) {
    ED_ASSERT(record && record->name, "GmVote", ED_LINE(120));
    v->name = record && record->name ? (const char16_t*)record->name : u"";
    HFrame f = v->frame;
    if (g_icons) {
        const uintptr_t cell[2] = {(uintptr_t)g_icons, 1};
        FrCreate(f, 0, CHILD_ICON, CtlImageListProc, (uintptr_t)cell, nullptr);
    }
    HFrame name = FrCreate(f, 0x300, CHILD_NAME, CtlTextMlProc, 0, nullptr);
    if (name) CtlTextMlSetText(name, TextFormat(77607, (u32)TEXT_PARAM_STR1, (const wchar*)v->name.c_str(), 0u));
    for (u32 i = 0; i < REASONS; i++)
        if (HFrame b = FrCreate(f, 0x40300, i, GmSocialBtnProc(), 0, nullptr))
            CtlBtnSetText(b, TextFromId(kReasons[i].label));
    FrCreate(f, 0x300, CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
    if (HFrame cancel = FrCreate(f, 0x22300, CHILD_CANCEL, GmSocialBtnProc(), 0, nullptr))
        CtlBtnSetText(cancel, TextFromId(24));
    if (HFrame send = FrCreate(f, 0x20300, CHILD_SEND, GmSocialBtnProc(), 0, nullptr))
        CtlBtnSetText(send, TextFromId(77606));
    // Comes after the buttons exist and before SelectStored, which asks whether the stored
    // reason's button is enabled. The tip on the disabled button is given with its size in bytes,
    // terminator included.
    if (record && !record->allowAll) {
        HFrame restricted = FrGetChild(f, ButtonOf(REASON_RESTRICTED));
        if (restricted) {
            FrEnable(restricted, 0);
            if (GmShell().tipText) {
                const CodedString* tip = TextFromId(77612);
                FrSetTip(restricted, 0, GmShell().tipText, tip, (StrLenW(tip) + 1) * sizeof(wchar));
                const float offset[2] = {0, 0};
                FrSetTipPlacement(restricted, 10, 5, offset);
            }
        }
    }
    SelectStored(v);
}

void OnNotify(Vote* v, const FrNotifyRecord* n) {
    // The choice goes to the preference at once and is read back from there, so it is kept even if
    // the window is then cancelled.
    if (n->childId < REASONS && n->code == 6) {
        PrSetNumber(PREF_REASON, kReasons[n->childId].code);
        SelectStored(v);
    } else if (n->childId == CHILD_CANCEL && n->code == 6) {
        FrDestroy(v->frame);
    } else if (n->childId == CHILD_SEND && n->code == 6) {
        // The report is sent before the window is destroyed, because the destroy message deletes v
        // and the name with it.
        ChCliSendC7((const wchar*)v->name.c_str(), v->shown);
        FrDestroy(v->frame);
    }
}

void Arrange(HFrame f, float width, float height) {
    const float h = FrGetTextLineHeight(f);
    // Works downward from the top edge, as coordinates grow upward: y is lowered by each child's
    // height and half a line before the child is placed there.
    float y = height;
    if (HFrame icon = FrGetChild(f, CHILD_ICON)) FrSetRectAnchored(icon, FrPoint{0, height - 64}, FrSize{64, 64});
    // The column begins right of the 64 wide icon and one line height. With h = 16 and a width of
    // 450, x is 80 and w is 450 - 80 - 8 = 362.
    const float x = 64 + h, w = std::max(0.0f, width - x - h / 2);
    const u32 order[] = {CHILD_NAME, 0, 1, 2, 3, 4, 5, CHILD_DESCRIPTION};
    for (u32 id : order) {
        HFrame c = FrGetChild(f, id);
        if (!c) continue;
        FrSize got{};
        FrGetLayoutSize(&got, c, FrSize{w, height});
        // Measure applies the same least height of 80, so a short description still gets the room
        // that was counted for it.
        if (id == CHILD_DESCRIPTION) got.h = std::max(got.h, 80.0f);
        y -= h / 2 + got.h;
        FrSetRectAnchored(c, FrPoint{x, y}, FrSize{w, got.h});
    }
    // The two buttons are set from the right edge inward, send first, with half a line between
    // them.
    float right = width;
    for (u32 id : {(u32)CHILD_SEND, (u32)CHILD_CANCEL}) {
        HFrame c = FrGetChild(f, id);
        if (!c) continue;
        FrSize got{};
        FrGetLayoutSize(&got, c, FrSize{width, height});
        right -= got.w;
        FrSetRectAnchored(c, FrPoint{right, h / 2}, got);
        right -= h / 2;
    }
}

void Measure(HFrame f, const CtlMeasureMsg* m) {
    const float h = FrGetTextLineHeight(f);
    // Height adds up the column, while buttons and bottom gather the width and the greatest height
    // of the row with cancel and send. The icon is left out of the loop; it stands beside the
    // column.
    float width = 450, height = 0, bottom = 0, buttons = h / 2;
    for (u32 id = 0; id <= CHILD_NAME; id++) {
        HFrame c = FrGetChild(f, id);
        if (!c || id == CHILD_ICON) continue;
        FrSize got{};
        FrGetLayoutSize(&got, c, FrSize{m->w, m->h});
        // Both statements belong to the condition, joined by the comma. With h = 16, a reason
        // button 500 wide raises the width from 450 to 532.
        if (id < REASONS) width = std::max(width, got.w + 2 * h), height += h / 2 + got.h;
        else if (id == CHILD_DESCRIPTION) height += std::max(got.h, 80.0f);
        else if (id == CHILD_NAME) height += got.h + h / 2;
        else buttons += got.w, bottom = std::max(bottom, got.h);
    }
    width = std::max(width, buttons);
    *m->wanted = FrSize{width + h / 2 + 56, height + bottom + h};
}

}  // namespace

u32 VoteWindowProc(const FrMsgRecord* record, void* in, void* out) {
    // The two class messages are handled before the frame and its param slot are looked at, since
    // they concern the shared image list and no single window.
    if (record->message == FR_MSG_CLASS_FIRST) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(144535, name);
        const u32 cell[2] = {64, 64}, texture[2] = {256, 64};
        if (!g_icons) g_icons = FrImageListLoad(0, 7, 0, cell, texture, name, 3);
        return FrDefProc(record, in, out);
    }
    if (record->message == FR_MSG_CLASS_END) {
        HandleCloseSafe(g_icons);
        // Set back to null so that the next first message of the class loads the list again; the
        // load is skipped while the handle is set.
        g_icons = nullptr;
        return FrDefProc(record, in, out);
    }
    if (!record->frame) return FrDefProc(record, in, out);
    Vote* v = (Vote*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        v = new Vote;
        v->frame = record->frame;
        *record->param = (uintptr_t)v;
        Create(v, in ? *(const GmVoteRecord* const*)in : nullptr);
        return FrDefProc(record, in, out);
    case FR_MSG_DESTROY:
        delete v;
        *record->param = 0;
        return FrDefProc(record, in, out);
    case FR_MSG_NOTIFY:
        if (v && in) OnNotify(v, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        Arrange(record->frame, size[0], size[1]);
        return 0;
    }
    case FR_MSG_MEASURE: Measure(record->frame, (const CtlMeasureMsg*)in); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
