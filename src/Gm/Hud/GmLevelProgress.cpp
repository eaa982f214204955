// The level progress panel: how far the player's character has come from the start of its
// level towards the next, with the character's level as its label, and a small hint pointing
// at the attribute points a new level brings while flag preference 49 is set.
#include <new>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Hud/GmHud.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Keeps one meter bar and an optional hint button in step with the player's experience and level.
// The create message allocates the panel's state, builds the children and registers three notices;
// from then on a stat notice recalculates the bar, while a points or preference notice concerns
// flag 49, whose value makes Hint add or remove the button. The state hangs on the frame's param
// slot, which is zeroed again on destruction. Rect changes record where on the screen the panel
// lies, and Arrange uses that to place the hint.
const char kSrc[] = "GmLevelProgress";

enum : u32 {
    C_HINT = 0,
    C_BAR = 1,
    PREF_HINT = 49,
    STAT_EXPERIENCE = 0,
    STAT_LEVEL = 9,
    TEXT_LEVEL = 821,
    TEXT_HINT = 822,
    NOTICE_POINTS = 0x1000002E,
    NOTICE_STAT = 0x10000066,
    NOTICE_PREFERENCE = 0x1000013E,
    CODE_ACTIVATED = 6,
};

struct Panel {
    HFrame frame;
    // Placement as 0 or 1. Creation stores 2, a value no comparison yields, so the first rect
    // change finds a difference and asks for a layout.
    u32 vertical, upper, right;
};

Panel* Of(const FrMsgRecord* r) { return r->param ? (Panel*)*r->param : nullptr; }

// The bar's maximum and value: the experience past the level's start out of the level's span.
struct LevelBar {
    u32 maximum, value;
};

// Turns total experience into the bar's share of the current level. With a level running from 2000
// to 4600, 2500 gives maximum 2600 and value 500; 5000 is clamped to 4600 and gives 2600 of 2600.
LevelBar LevelBarOf(u32 experience) {
    u32 start = 0, next = 0;
    ChCliLevelFromExperience(experience, &start, &next);
    // Without a usable next level the result is 1 of 1, a full bar. Testing next <= start also
    // keeps the unsigned subtraction below from wrapping and the maximum from being 0.
    if (next == 0xFFFFFFFF || next <= start) return LevelBar{1, 1};
    // The server's experience outside its own level shows the nearer end.
    u32 xp = experience;
    if (xp < start || xp > next) {
        LogPrintf(2, "GmLevelProgress: experience %u outside %u-%u", experience, start, next);
        xp = xp < start ? start : next;
    }
    return LevelBar{next - start, xp - start};
}

void Refresh(Panel* o, bool label) {
    HFrame bar = FrGetChild(o->frame, C_BAR);
    if (!bar) return;
    const LevelBar b = LevelBarOf(ChCliGetStat(STAT_EXPERIENCE));
    FrSendMsg(bar, 74, (void*)(uintptr_t)b.maximum, nullptr);
    FrSendMsg(bar, 72, (void*)(uintptr_t)b.value, nullptr);
    if (label) FrSendMsg(bar, 76, (void*)TextFormat(TEXT_LEVEL, 1u, ChCliGetStat(STAT_LEVEL), 0u), nullptr);
}

// Repeated calls change nothing: an existing hint is not created twice. Without a tipButton in the
// shell no hint appears.
void Hint(Panel* o, u32 on) {
    HFrame hint = FrGetChild(o->frame, C_HINT);
    if (!on) {
        if (hint) FrDestroy(hint);
        return;
    }
    const GmShellCalls& shell = GmShell();
    if (hint || !shell.tipButton) return;
    FrCreate(o->frame, 0x20120, C_HINT, shell.tipButton, (uintptr_t)TextFromId(TEXT_HINT), nullptr);
    FrInvalidateLayout(o->frame);
}

void Arrange(Panel* o, float w, float h) {
    HFrame bar = FrGetChild(o->frame, C_BAR);
    if (bar) FrSetRectAnchored(bar, FrPoint{0, 0}, FrSize{w, h});
    HFrame hint = FrGetChild(o->frame, C_HINT);
    if (!hint) return;
    FrSize s;
    FrGetLayoutSize(&s, hint, FrSize{w, h});
    float x;
    if (o->vertical) {
        x = (w - s.w) / 2;
    } else {
        // A hint wider than the panel keeps its width and, in the right half, is lined up with the
        // panel's right edge so that it grows inward: w 200 and s.w 260 give x -60.
        if (s.w < w) s.w = w;
        x = o->right ? w - s.w : 0;
    }
    // y grows upwards, so a panel in the upper half gets its hint one unit below it, and one in
    // the lower half one unit above.
    const float y = o->upper ? -1 - s.h : h + 1;
    FrSetRectAnchored(hint, FrPoint{x, y}, s);
}

FrSize Measure(float w, float h) {
    const bool vertical = h > w;
    const float length = vertical ? h : w, room = vertical ? w : h;
    float thickness = 0.08f * length;
    // The cap comes before the floor, so the minimum of 4 wins even in a smaller room. 500 by 100
    // gives 40, 500 by 20 gives 20, and a length of 30 gives 2.4, raised to 4.
    if (thickness > room) thickness = room;
    if (thickness < 4) thickness = 4;
    return vertical ? FrSize{thickness, length} : FrSize{length, thickness};
}

void Clicked(Panel* o, const FrNotifyRecord* n) {
    if (n->childId == C_HINT && n->code == CODE_ACTIVATED) {
        FrNotifyParent(o->frame, CODE_ACTIVATED, nullptr, nullptr);
        // The hint is not destroyed here; Hint removes it when a preference notice reports value
        // 0.
        PrSetFlag(PREF_HINT, 0);
        return;
    }
    const FrMouseMsg* m = (const FrMouseMsg*)n->in;
    if (n->childId != C_BAR || n->code != FR_NOTIFY_PRESSED || !m || m->button != 0) return;
    const u32 own = ChCliGetPlayerAgentId();
    if (!own || !AvIsAgentValid(own)) return;
    AvSelectSetTarget(own);
    if (GmIsCommand148Held()) ChCliSendAgentAction(2, own);
}

}  // namespace

u32 GmLevelProgressProc(const FrMsgRecord* record, void* in, void* out) {
    Panel* o = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(130));
        o = new (MemAlloc(sizeof(Panel), 0, kSrc, ED_LINE(131))) Panel{record->frame, 2, 2, 2};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        const GmShellCalls& shell = GmShell();
        if (shell.meterBar)
            if (HFrame bar = FrCreate(record->frame, 0x10080, C_BAR, shell.meterBar, 0, nullptr)) {
                FrSetMouseFlags(bar, 17, 0);
                FrSendMsg(bar, 84, (void*)(uintptr_t)4, nullptr);
            }
        if (PrGetFlag(PREF_HINT)) Hint(o, 1);
        Refresh(o, true);
        for (u32 code : {(u32)NOTICE_POINTS, (u32)NOTICE_STAT, (u32)NOTICE_PREFERENCE})
            FrRegisterNotice(record->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_STAT:
        // The stat id travels in the pointer itself, so a null in means STAT_EXPERIENCE and must
        // not be rejected.
        if (o && (uintptr_t)in == STAT_EXPERIENCE) Refresh(o, false);
        if (o && (uintptr_t)in == STAT_LEVEL) {
            Refresh(o, true);
            PrSetFlag(PREF_HINT, 1);
        }
        return 0;
    case NOTICE_POINTS:
        if (in && ((const u32*)in)[1] == 0) PrSetFlag(PREF_HINT, 0);
        return 0;
    case NOTICE_PREFERENCE: {
        const PrNoticeRecord* p = (const PrNoticeRecord*)in;
        if (o && p && p->id == PREF_HINT) Hint(o, p->value ? 1 : 0);
        return 0;
    }
    case FR_MSG_NOTIFY:
        if (o && in) Clicked(o, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_RECT_CHANGED:
        if (o && in) {
            const float* m = (const float*)in;
            // m holds x, y, width and height, then the surrounding width and height; the panel's
            // centre is compared with the middle. {10, 900, 400, 40, 1920, 1080} gives upper 1
            // (540 < 920) and right 0 (210 is not above 960).
            const u32 vertical = m[3] > m[2], upper = m[5] / 2 < m[1] + m[3] / 2, right = m[0] + m[2] / 2 > m[4] / 2;
            if (vertical != o->vertical || upper != o->upper || right != o->right) {
                o->vertical = vertical, o->upper = upper, o->right = right;
                FrInvalidateLayout(record->frame);
            }
        }
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(m->w, m->h);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
