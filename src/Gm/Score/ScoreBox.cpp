// The mission score boxes: a host that keeps one box per number the mission client sets and
// arranges boxes 0-5 in one or two rows, and the box with its label, its icon tinted in a
// team's colour, and its title or running timer; a new title glows.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Compass/Compass.h"
#include "Gm/Score/ScoreInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "MsCli/MsCli.h"
#include "Text/ConstTime.h"

namespace {

// Shows mission scores as boxes that come and go with the mission client's notices. The host turns
// a set notice into a child whose id is the box number, or passes the notice on to the child that
// already has it; the box's Update then creates, changes or destroys its parts to match the
// record. Lay serves both measuring and arranging, so the two agree. The boxes share one image
// list, which lives from the class's first message to its last, and a box with a timer refreshes
// itself until an update stops it.
const char kSrc[] = "ScoreBox";
const float kIcon = 52;

enum : u32 {
    NOTICE_SET = MSCLI_NOTICE_SCORE,
    NOTICE_REMOVED = MSCLI_NOTICE_SCORE_REMOVED,
    FLAG_TITLE_STYLE = 1,
    FLAG_TIMER = 2,
    FLAG_TIP = 4,
    CHILD_PULSE = 0,
    CHILD_ICON = 1,
    CHILD_TIMER = 2,
    CHILD_TITLE = 3,
    CHILD_LABEL = 4,
    TIMER_REFRESH = 0,
};

struct Host {
    HFrame frame;
    // The SCORE_HOST_ flags last computed from the host's place on the screen; 0 until the first
    // change of its rectangle.
    u32 layout;
};

struct Box {
    HFrame frame;
    u32 tip;  // the tooltip's stack entry, 0 none
    u32 number;
    u32 shown;  // timer seconds last shown
};

// The class's image list, shared by every box.
HFrameImageList g_icons;

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// A textStyle of 0 leaves the new frame's text style as it is.
HFrame MakeText(HFrame parent, u32 id, u32 style, u32 textStyle) {
    HFrame t = FrCreate(parent, style, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    if (textStyle) FrSetTextStyle(t, textStyle);
    FrSendMsg(t, 75, (void*)(uintptr_t)8, nullptr);
    return t;
}

bool Empty(const wchar* s) { return !s || !s[0]; }

// Needs a title, whose line height sets the size of the effect: a height of 12 gives 24.
void Pulse(Box* b) {
    HFrame title = Child(b->frame, CHILD_TITLE);
    if (!title) return;
    // An effect that is still there is removed first, so the new one starts from the beginning and
    // the child id is free again.
    if (HFrame old = Child(b->frame, CHILD_PULSE)) FrDestroy(old);
    float size = 2 * FrGetTextLineHeight(title);
    HFrame pulse = FrCreate(b->frame, 0x100, CHILD_PULSE, CompassQuestEffectProc, (uintptr_t)&size, nullptr);
    if (pulse) FrSetZOrder(pulse, 1);
}

void RefreshTimer(Box* b, u32 force) {
    // The time is in milliseconds and is cut to whole seconds: 61999 gives 61.
    const u32 t = MsCliScoreGetTime(b->number) / 1000;
    HFrame timer = Child(b->frame, CHILD_TIMER);
    // The text changes only when the second does. The force is needed for the first display, as a
    // timer reading 0 would otherwise equal the reset value of shown and leave the text unset.
    if (timer && (force || t != b->shown)) {
        b->shown = t;
        CtlTextSetText(timer, ConstTimeFormatClock(t));
    }
    // Each refresh sets the next one half a second ahead, so the chain goes on until Update kills
    // the timer.
    FrSetTimer(b->frame, TIMER_REFRESH, 0.5f);
}

void SetIcon(Box* b, const MsnScoreRec* r) {
    const i32 cell = ScoreBoxIconCell(r->byte1);
    HGrMaterial material = nullptr;
    float extent[2] = {1, 1}, half[2] = {0, 0};
    // A negative cell means the record has no icon, and the list is null when the class's images
    // are not loaded. Either way the material stays null and an icon left from an earlier record
    // is removed below.
    if (cell >= 0 && g_icons) {
        if (HGrTexture texture = FrImageListGetCellTexture(g_icons, (u32)cell, extent, half)) {
            // Numbers outside 1 to 7 have no tint here, and the icon keeps the texture's own
            // colours.
            if (r->byte2 >= 1 && r->byte2 <= 7) {
                if (const ConstTeamTint* tint = ConstColorGetTeamTint(r->byte2)) {
                    float v[5];
                    // The bits are copied, not converted: 0x3F800000 becomes 1.0, not a number in
                    // the billions.
                    for (u32 i = 0; i < 5; i++) memcpy(&v[i], &tint->values[i], 4);
                    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
                }
            }
            const u32 op = 7, argument = 18;
            material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0x3E0, 0);
            // Handles obtained in this function are closed in it: the texture once the material is
            // built from it, the material once the image has been set.
            HandleClose(texture);
        }
    }
    if (!material) {
        if (HFrame icon = Child(b->frame, CHILD_ICON)) FrDestroy(icon);
        return;
    }
    HFrame icon = Child(b->frame, CHILD_ICON);
    // The icon frame is reused between updates; only its image is replaced.
    if (!icon) icon = FrCreate(b->frame, 0x300, CHILD_ICON, CtlImgProc, 0, nullptr);
    if (icon) {
        const FrSize size{kIcon, kIcon};
        const float scale[2] = {extent[0], extent[1]}, offset[2] = {half[0], half[1]};
        CtlImgSetImage(icon, material, &size, scale, offset);
    }
    HandleClose(material);
}

void Update(Box* b, const MsnScoreRec* r, bool pulses) {
    HFrame f = b->frame;
    if (r->flags & FLAG_TIP) {
        const FrProc tip = GmShell().tip;
        // The entry is stored plus one so that 0 can mean none: entry 0 is kept as 1 and popped as
        // 0. The test of b->tip prevents a second push when the flag stays set.
        if (!b->tip && tip) b->tip = FrPushProc(f, tip, 0) + 1;
    } else if (b->tip) {
        FrPopProc(f, b->tip - 1);
        b->tip = 0;
    }
    FrInvalidateLayout(f);

    // The timer is stopped first in each case, so a box whose new record lacks FLAG_TIMER no
    // longer refreshes; RefreshTimer starts it again where it is wanted.
    FrKillTimer(f, TIMER_REFRESH);
    if (r->flags & FLAG_TIMER) {
        b->shown = 0;
        if (!Child(f, CHILD_TIMER)) MakeText(f, CHILD_TIMER, 0x80300, 8);
        RefreshTimer(b, 1);
    } else if (HFrame timer = Child(f, CHILD_TIMER)) {
        FrDestroy(timer);
    }

    if (!Empty(r->text2)) {
        // A title created just now counts as changed.
        bool changed = true;
        HFrame title = Child(f, CHILD_TITLE);
        if (title) {
            Array<wchar> now;
            now.Construct();
            CtlTextGetSourceText(title, &now);
            // The comparison has to come before the new text is set. A notice that repeats the
            // same title then causes no glow.
            changed = !now.count || StrCmpW(now.data, r->text2) != 0;
            now.FreeStorage();
        } else {
            title = MakeText(f, CHILD_TITLE, 0x20300, 0);
        }
        if (title) {
            CtlTextSetText(title, r->text2);
            ScoreColour(title, r->value2);
            FrSetTextStyle(title, (r->flags & FLAG_TITLE_STYLE) ? 10 : 0);
            // The caller passes pulses as false at creation, so a box does not glow when it first
            // appears.
            if (pulses && changed) Pulse(b);
        }
    } else if (HFrame title = Child(f, CHILD_TITLE)) {
        FrDestroy(title);
    }

    SetIcon(b, r);

    // The label follows the same pattern as the title, made on demand and destroyed when its text
    // is empty, but it never glows.
    if (!Empty(r->text)) {
        HFrame label = Child(f, CHILD_LABEL);
        if (!label) label = MakeText(f, CHILD_LABEL, 0x4300, 8);
        if (label) {
            CtlTextSetText(label, r->text);
            ScoreColour(label, r->value);
        }
    } else if (HFrame label = Child(f, CHILD_LABEL)) {
        FrDestroy(label);
    }
}

// Places (apply) or measures the box's parts in {w, h}; answers the height they take.
float Lay(Box* b, float w, float h, bool apply) {
    HFrame f = b->frame;
    HFrame label = Child(f, CHILD_LABEL), title = Child(f, CHILD_TITLE), icon = Child(f, CHILD_ICON);
    HFrame pulse = Child(f, CHILD_PULSE);
    // The title takes precedence; the timer is laid out only when there is no title.
    HFrame t = title ? title : Child(f, CHILD_TIMER);
    float used = 0, bottom = 0;
    if (label) {
        const FrSize s = ScoreMeasure(label, w, h);
        if (apply) ScorePlace(label, 0, 0, w, s.h);
        // The label sits at the lower edge and lifts everything else by its height plus 4: a label
        // of 12 puts the next part at 16.
        used += s.h + 4;
        bottom = s.h + 4;
    }
    const float left = h - bottom;
    if (!t) {
        if (icon) {
            // An icon alone is centred; in a width of 150 it starts at (150 - 52) / 2 = 49.
            if (apply) ScorePlace(icon, (w - kIcon) / 2, bottom, kIcon, kIcon);
            used += kIcon;
        }
        return used;
    }
    const bool tip = b->tip != 0;
    if (icon) {
        const FrSize s = tip ? ScoreMeasure(t, fmaxf(0, w - kIcon), left) : ScoreMeasure(t, 0, 0);
        // With a tip, 26 is half the icon's width, which centres text and icon as a pair: for a
        // width of 150 and a text of 60, the text starts at 45 - 26 = 19 and the icon runs from 79
        // to 131, leaving 19 on each side. Without a tip, the text alone is centred and the icon
        // follows it.
        float x = (w - s.w) / 2 - (tip ? 26 : 0);
        if (apply) {
            ScorePlace(t, x, bottom, s.w, s.h);
            // The glow belongs to the title and gets the same rectangle; it is not placed with a
            // timer.
            if (pulse && t == title) ScorePlace(pulse, x, bottom, s.w, s.h);
            ScorePlace(icon, x + s.w, bottom, kIcon, kIcon);
        }
        // Text and icon stand side by side, so the row counts once with the taller of the two: a
        // label of 12 and a text of 20 give 16 + 52 = 68.
        used += fmaxf(s.h, (float)kIcon);
        return used;
    }
    const FrSize s = tip ? ScoreMeasure(t, w, left) : ScoreMeasure(t, 0, 0);
    if (apply) {
        ScorePlace(t, (w - s.w) / 2, bottom, s.w, s.h);
        if (pulse && t == title) ScorePlace(pulse, (w - s.w) / 2, bottom, s.w, s.h);
    }
    return used + s.h;
}

u32 HostLayoutFlags(HFrame f) {
    FrPoint pos;
    FrSize size;
    FrGetGeometry(f, &pos, &size, nullptr, nullptr);
    FrPoint centre;
    // The host's middle is mapped out of its own coordinates, so that it can be compared with the
    // middle of the screen.
    FrMapPoint(&centre, f, FrPoint{size.w / 2, size.h / 2}, 0);
    FrSize screen{0, 0};
    FrGetScreenExtent(&screen);
    u32 flags = 0;
    // On a screen of 1920 by 1080, a centre at (1700, 200) sets SCORE_HOST_RIGHT alone; a host of
    // 308 by 316 at that place adds SCORE_HOST_TALL.
    if (centre.x > screen.w / 2) flags |= SCORE_HOST_RIGHT;
    // y grows upward here: the upper half is above the screen's middle.
    if (centre.y > screen.h / 2) flags |= SCORE_HOST_UPPER;
    if (size.h > size.w) flags |= SCORE_HOST_TALL;
    return flags;
}

void ArrangeHost(Host* host, float w, float h) {
    // Boxes numbered from SCORE_BOX_SLOTS up can exist as children but get no place here.
    for (u32 box = 0; box < SCORE_BOX_SLOTS; box++) {
        HFrame child = Child(host->frame, box);
        if (!child) continue;
        const FrSize s = ScoreMeasure(child, 150, 100);
        const FrPoint at = ScoreBoxSlot(box, host->layout, w, h);
        // The slot is counted from the top with y down; the box sits at its far end.
        const float top = at.y + 100 - s.h;
        // The box's height cancels out, so its lower edge is always at h - at.y - 100: with h 208,
        // at.y 0 and a height of 68, top is 32 and the box starts at y 108.
        ScorePlace(child, at.x, h - top - s.h, 150, s.h);
    }
}

}  // namespace

u32 ScoreBoxHostProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Host* host = (Host*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        host = new Host{record->frame, 0};
        *record->param = (uintptr_t)host;
        FrSetMouseFlags(record->frame, 0, ~0u);
        FrRegisterNotice(record->frame, NOTICE_SET);
        FrRegisterNotice(record->frame, NOTICE_REMOVED);
        break;
    case FR_MSG_DESTROY:
        delete host;
        *record->param = 0;
        break;
    case NOTICE_SET: {
        const MsCliScoreNotice* n = (const MsCliScoreNotice*)in;
        if (!host || !n || !n->fields) return 1;
        // A box receives the same notice record either way, as message 70 or as its creation
        // parameter.
        if (HFrame box = Child(record->frame, n->index)) FrSendMsg(box, 70, in, nullptr);
        else FrCreate(record->frame, 0x100, n->index, ScoreBoxProc, (uintptr_t)in, nullptr);
        return 1;
    }
    case NOTICE_REMOVED:
        if (in)
            if (HFrame box = Child(record->frame, *(const u32*)in)) FrDestroy(box);
        return 1;
    case FR_MSG_RECT_CHANGED:
        if (host) {
            const u32 flags = HostLayoutFlags(record->frame);
            // The rectangle can change without crossing the middle of the screen; a new layout is
            // requested only when the flags differ.
            if (flags != host->layout) {
                host->layout = flags;
                FrInvalidateLayout(record->frame);
            }
        }
        break;
    case FR_MSG_ARRANGE:
        if (host) ArrangeHost(host, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    // The host's shape comes from what is offered, by the same taller-than-wide test that sets
    // SCORE_HOST_TALL.
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = ScoreBoxHostSize(m->h > m->w);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 ScoreBoxProc(const FrMsgRecord* record, void* in, void* out) {
    // Messages without a frame concern the class as a whole, so the shared image list is loaded
    // and closed here, once for all the boxes.
    if (!record->frame) {
        if (record->message == FR_MSG_CLASS_FIRST) {
            ED_ASSERT(!g_icons, kSrc, ED_LINE(120));
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(332780, name);
            const u32 cell[2] = {52, 52}, texture[2] = {512, 128};
            g_icons = FrImageListLoad(2, 7, 0, cell, texture, name, 18);
        } else if (record->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_icons);
            // SetIcon tests the list for null, and the assertion at the next load expects it to be
            // cleared.
            g_icons = nullptr;
        }
        return FrDefProc(record, in, out);
    }
    Box* b = (Box*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const MsCliScoreNotice* n = in ? (const MsCliScoreNotice*)*(const uintptr_t*)in : nullptr;
        ED_ASSERT(n && n->fields, kSrc, ED_LINE(200));
        b = new Box{record->frame, 0, n ? n->index : 0, 0};
        *record->param = (uintptr_t)b;
        FrSetMouseFlags(record->frame, 0, ~0u);
        if (n && n->fields) Update(b, n->fields, false);
        break;
    }
    case FR_MSG_DESTROY:
        delete b;
        *record->param = 0;
        break;
    case 70: {
        const MsCliScoreNotice* n = (const MsCliScoreNotice*)in;
        if (b && n && n->fields) {
            // The number is set before Update, because RefreshTimer asks for the time by it.
            b->number = n->index;
            Update(b, n->fields, true);
        }
        return 0;
    }
    case FR_MSG_TIMER:
        if (b && ((const FrTimerMsg*)in)->id == TIMER_REFRESH) RefreshTimer(b, 0);
        return 0;
    case FR_MSG_ARRANGE:
        if (b) Lay(b, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    // The box takes the full width offered and the height Lay computes without placing anything.
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, b ? Lay(b, m->w, m->h, false) : 0};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
