// The attributes window: the figure of the player's character, its name and professions, the
// experience panel (the bar towards the next level with the level and skill-point fields), and
// the pages control with the factions, titles and summary pages; and the summary page itself.
// The page current when the window closes is the one it opens on next time.
#include <new>

#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Attrib/AttribInt.h"
#include "Gm/Item/GmItem.h"
#include "Text/Text.h"

namespace {

// Builds three kinds of frame by hand: the window, the experience panel inside it, and the content
// of the summary page. Their procedures keep no object of their own: they find their parts again
// by child id and read the values afresh from the character client whenever they fill a part.
// Create makes the children, fills them and registers the notices; a notice then refills just the
// part it concerns. Arrangements measure the parts and place them downwards from h, since y grows
// upwards and 0 is the bottom edge. The one value that outlives the frames is g_page, read when
// the pages are made and written when they are destroyed.
enum : u32 {
    CHILD_STATS = 0,
    CHILD_DOLL = 1,
    CHILD_PAGES = 2,
    CHILD_NAME = 3,
    CHILD_PROFESSIONS = 4,
    STATS_BAR = 0,
    STATS_LEVEL = 1,
    STATS_POINTS = 2,
    NOTIFY_DESTROYED = 3,
    NOTICE_OWN_INFO = CHCLI_NOTICE_OWN_INFO,
    NOTICE_OWN_RENAMED = CHCLI_NOTICE_OWN_RENAMED,
    NOTICE_OWN_VALUES = CHCLI_NOTICE_OWN_VALUES,
    NOTICE_HERO = 0x10000039,
    NOTICE_CONTEXT_BIT = 0x100000BF,
    NOTICE_PROGRESS = 0x100000C4,
    NOTICE_TRAVEL_549 = 0x10000175,
};

// Starts at 1, the number the factions page is added with in Create.
u32 g_page = 1;

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// Called at create and again by both registered notices, so it has to cope with a missing line. A
// secondary profession without a valid primary counts as none: 3 and 0 shows one name, 0 and 5
// shows the text for none.
void FillProfessions(HFrame f) {
    HFrame line = Child(f, CHILD_PROFESSIONS);
    if (!line) return;
    u32 primary = 0, secondary = 0;
    AvGetProfessions(ChCliGetPlayerAgentId(), &primary, &secondary);
    // Valid professions are 1 to 10. Name ids are asked for these numbers alone, so 0 or an
    // unknown value never reaches the name lookup.
    const bool hasPrimary = primary != 0 && primary < 11, hasSecondary = secondary != 0 && secondary < 11;
    // The arguments after the text id run in pairs of a tag and its value, and the 0 ends them;
    // leaving it out would let the reading run past the arguments.
    if (hasPrimary && hasSecondary)
        CtlTextSetText(line, TextFormat(767, 10u, TextFromId(ConstCharProfessionNameId(primary)), 11u,
                                        TextFromId(ConstCharProfessionNameId(secondary)), 0u));
    else if (hasPrimary) CtlTextSetText(line, TextFromId(ConstCharProfessionNameId(primary)));
    else CtlTextSetText(line, TextFromId(TEXT_ID_NONE));
}

void Create(HFrame f) {
    const GmShellCalls& shell = GmShell();
    FrCreate(f, 0x100, CHILD_STATS, AttribStatsProc, 0, nullptr);
    // The figure: the player's character, turning, framed by camera preset 0.
    if (HFrame doll = FrCreate(f, 0x2100, CHILD_DOLL, GmAgentDollProc, 0, nullptr)) {
        FrSendMsg(doll, 84, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        const u32 preset[2] = {0, 1}, mode[3] = {0, 0, 14};
        FrSendMsg(doll, 90, (void*)preset, nullptr);
        FrSendMsg(doll, 88, (void*)mode, nullptr);
    }
    // The shell may supply its own look for the pages; the plain page control stands in when it
    // does not.
    if (HFrame pages = FrCreate(f, 0x100, CHILD_PAGES, GmShellOr(shell.pages, CtlPageProc), 0, nullptr)) {
        CtlPageAddPage(pages, TextFromId(27539), 0, 1, AttribFactionsPageProc, 0);
        CtlPageAddPage(pages, TextFromId(27540), 0, 2, AttribTitlesPageProc, 0);
        // The summary is not a page procedure itself: the page is a view, and the summary is set
        // as that view's content.
        if (HFrame summary =
                CtlPageAddPage(pages, TextFromId(61659), 0x20000, 0, GmShellOr(shell.view, CtlViewProc), 0)) {
            const CtlViewChildDesc content{0, AttribSummaryPageProc, 0};
            CtlViewSetContent(summary, &content);
        }
        // Comes after the pages are added, because the remembered number has to name a page that
        // is already there.
        FrSendMsg(pages, 77, (void*)(uintptr_t)g_page, nullptr);
    }
    if (HFrame line = FrCreate(f, 0x80100, CHILD_PROFESSIONS, CtlTextProc, 0, nullptr)) FrSetTextStyle(line, 7);
    if (HFrame name = FrCreate(f, 0x80100, CHILD_NAME, CtlTextProc, 0, nullptr)) {
        const wchar* own = ChCliPlayerGetName(ChCliGetOwnPlayerNumber());
        if (own) CtlTextSetText(name, own);
        FrSetTextStyle(name, 8);
    }
    // Has to follow the creation of the professions line, which it looks up by child id.
    FillProfessions(f);
    FrRegisterNotice(f, ATTRIB_NOTICE_PROFESSIONS);
    FrRegisterNotice(f, ATTRIB_NOTICE_REBUILT);
}

// The text column and the figure share the top strip, and the taller of the two decides where the
// panel begins. Missing children measure 0 x 0 and are skipped when placed.
void Arrange(HFrame f, float w, float h) {
    // The figure at the top left, the name and professions beside it, the experience panel
    // under them and the pages in the rest.
    const float figure = 52;
    HFrame name = Child(f, CHILD_NAME), professions = Child(f, CHILD_PROFESSIONS);
    AttribPlace(Child(f, CHILD_DOLL), 0, h - figure, figure, h);
    const float nh = AttribMeasure(name, w - figure - 10, h).h;
    const float ph = AttribMeasure(professions, w - figure - 10, h).h;
    AttribPlace(name, figure + 10, h - 8 - nh, w, h - 8);
    AttribPlace(professions, figure + 10, h - 8 - nh - 6 - ph, w, h - 8 - nh - 6);
    // With h = 520, a name 20 high and professions 14 high, the text column needs 8 + 20 + 6 + 14
    // = 48, so the figure's 52 counts and top is 466. A name 30 high makes it 58, and top is 460.
    float top = h - (figure > 8 + nh + 6 + ph ? figure : 8 + nh + 6 + ph) - 2;
    HFrame stats = Child(f, CHILD_STATS);
    const float sh = AttribMeasure(stats, w, top).h;
    AttribPlace(stats, 0, top - sh, w, top);
    top -= sh + 4;
    // If the window is too low and top falls below 0, AttribPlace turns the rectangle into one of
    // no height instead of an inverted one.
    AttribPlace(Child(f, CHILD_PAGES), 0, 0, w, top);
}

}  // namespace

u32 AttribRememberedPage() { return g_page; }
void AttribSetRememberedPage(u32 page) { g_page = page; }

u32 AttribFrameProc(const FrMsgRecord* r, void* in, void* out) {
    // Messages without a frame concern the class as a whole; there is nothing to look up for them,
    // so the default takes them.
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    // Leaves the switch by break, so the default handling of the creation still runs afterwards.
    case FR_MSG_CREATE: Create(r->frame); break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == CHILD_PAGES && n->code == NOTIFY_DESTROYED && n->frame) {
            // Stays -1 if the pages control gives no answer, and the page remembered earlier is
            // then kept.
            i32 page = -1;
            FrSendMsg(n->frame, 73, nullptr, &page);
            if (page >= 0) g_page = (u32)page;
        }
        return 0;
    }
    // Both notices go out for other agents too, so the first word is compared with the player's
    // agent before anything is filled.
    case ATTRIB_NOTICE_PROFESSIONS:
    case ATTRIB_NOTICE_REBUILT:
        // {agent, ...}: the character client tells a change of professions by the second.
        if (in && *(const u32*)in == ChCliGetPlayerAgentId()) FillProfessions(r->frame);
        return 1;
    case FR_MSG_ARRANGE: Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]); return 0;
    case FR_MSG_MEASURE: {
        // Wants at most 360 x 520 and takes less when less is offered: 800 x 400 gives 360 x 400.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w < 360 ? m->w : 360, m->h < 520 ? m->h : 520};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the experience panel ----

namespace {

// The bar measures progress inside the current level, while its label shows the total experience.
// At the top level next is 0xFFFFFFFF and AttribXpBar gives 1 of 1.
void FillBar(HFrame f) {
    HFrame bar = Child(f, STATS_BAR);
    if (!bar) return;
    const u32 xp = ChCliGetStat(0);
    u32 start = 0, next = 0, value = 0, maximum = 0;
    ChCliLevelFromExperience(xp, &start, &next);
    AttribXpBar(xp, start, next, &value, &maximum);
    FrSendMsg(bar, 74, (void*)(uintptr_t)maximum, nullptr);
    FrSendMsg(bar, 72, (void*)(uintptr_t)value, nullptr);
    FrSendMsg(bar, 76, (void*)TextFormat(776, 1u, xp, 0u), nullptr);
}

}  // namespace

u32 AttribStatsProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        // Without the shell's field procedure these two children do not exist. Measure and arrange
        // still work, since a missing child counts as 0 x 0.
        if (shell.charStat) {
            // Handed over by address and gone at the end of this block, so the field has to read
            // its number while it is being created.
            u32 level = 9, points = 13;
            FrCreate(r->frame, 0x300, STATS_LEVEL, shell.charStat, (uintptr_t)&level, nullptr);
            FrCreate(r->frame, 0x300, STATS_POINTS, shell.charStat, (uintptr_t)&points, nullptr);
        }
        if (HFrame bar =
                FrCreate(r->frame, 0x300, STATS_BAR, GmShellOr(shell.meterBar, CtlProgressProc), 0, nullptr)) {
            FrSetMouseFlags(bar, 17, 0);
            FrSendMsg(bar, 84, (void*)(uintptr_t)4, nullptr);
            const AttribTipData tip{ATTRIB_TIP_XP, 0};
            FrSetTip(bar, 0, AttribTipProc, &tip, sizeof tip);
            const float offset[2] = {0, 0};
            FrSetTipPlacement(bar, 8, 1, offset);
        }
        FillBar(r->frame);
        FrRegisterNotice(r->frame, CHCLI_NOTICE_STAT);
        break;
    }
    // The number is the pointer value itself, not something it points to. Stat 0 is the experience
    // that FillBar reads; changes of other stats leave the bar alone.
    case CHCLI_NOTICE_STAT:
        if ((u32)(uintptr_t)in == 0) FillBar(r->frame);  // the notice carries the stat number
        return 1;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float bar = AttribMeasure(Child(r->frame, STATS_BAR), m->w, m->h).h;
        const float level = AttribMeasure(Child(r->frame, STATS_LEVEL), m->w / 2, m->h).h;
        const float points = AttribMeasure(Child(r->frame, STATS_POINTS), m->w / 2, m->h).h;
        *m->wanted = FrSize{m->w, bar + (level > points ? level : points)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame bar = Child(r->frame, STATS_BAR);
        const float bh = AttribMeasure(bar, w, h).h;
        // The bar takes the top at its own height and the two fields split whatever is left under
        // it.
        AttribPlace(bar, 0, h - bh, w, h);
        AttribPlace(Child(r->frame, STATS_LEVEL), 0, 0, w / 2, h - bh);
        AttribPlace(Child(r->frame, STATS_POINTS), w / 2, 0, w, h - bh);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the summary page ----

namespace {

// Ids are counted per parent: the VALUES_ ids belong to children of the SUMMARY_VALUES frame, so
// SUMMARY_NAME and VALUES_STAT can both be 1.
enum : u32 {
    SUMMARY_NAME = 1,
    SUMMARY_TEXT = 2,
    SUMMARY_VALUES = 4,
    VALUES_HEADING = 0,
    VALUES_STAT = 1,
};

void SummaryText(HFrame f) {
    if (HFrame text = Child(f, SUMMARY_TEXT)) CtlTextMlSetText(text, TextFromId(59946));
}

// Without a name the line is hidden and its old words stay in it unseen. A hidden line measures 0
// x 0, so showing or hiding it moves the text below, which is why the layout is invalidated here.
void SummaryName(HFrame f, const ChCliOwnInfo* info) {
    HFrame line = Child(f, SUMMARY_NAME);
    if (!line) return;
    const bool named = info && info->name && *info->name;
    if (named) CtlTextMlSetText(line, TextFormat(59947, 7u, info->name, 0u));
    FrShow(line, named);
    FrInvalidateLayout(f);
}

// The room the value list needs: its heading over its value, each as tall as its words.
float SummaryValuesHeight(HFrame values) {
    if (!values) return 0;
    // The 10000 stands for unlimited height, so the words alone decide. A heading of 20 and a
    // value of 16 give 20 + 4 + 16 + 4 = 44.
    return AttribMeasure(Child(values, VALUES_HEADING), 120, 10000).h + 4 +
           AttribMeasure(Child(values, VALUES_STAT), 120, 10000).h + 4;
}

// Shows 0 while the character's information is missing. The stat field exists only if the shell
// supplied its procedure.
void SummaryValue(HFrame f, const ChCliOwnInfo* info) {
    HFrame values = Child(f, SUMMARY_VALUES);
    HFrame stat = values ? Child(values, VALUES_STAT) : 0;
    if (stat) FrSendMsg(stat, 72, (void*)(uintptr_t)(info ? info->values[5] : 0), nullptr);
}

}  // namespace

u32 AttribSummaryPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    const GmShellCalls& shell = GmShell();
    switch (r->message) {
    case FR_MSG_CREATE: {
        FrCreate(r->frame, 0x300, SUMMARY_TEXT, CtlTextMlProc, 0, nullptr);
        // Hidden until SummaryName has a name to show; if no information has arrived yet, it stays
        // so until a notice brings it.
        if (HFrame name = FrCreate(r->frame, 0x300, SUMMARY_NAME, CtlTextMlProc, 0, nullptr)) FrShow(name, 0);
        if (HFrame values = FrCreate(r->frame, 0x300, SUMMARY_VALUES, CtlDefProc, 0, nullptr)) {
            if (HFrame heading = FrCreate(values, 0x4300, VALUES_HEADING, CtlTextProc, 0, nullptr)) {
                CtlTextSetText(heading, TextFromId(68600));
                FrSetTextStyle(heading, 8);
            }
            if (shell.stat)
                if (HFrame stat = FrCreate(values, 0x300, VALUES_STAT, shell.stat, 0, nullptr)) {
                    FrSendMsg(stat, 70, (void*)TextFromId(68598), nullptr);
                    if (shell.tipText) {
                        const wchar* tip = TextFromId(68599);
                        // The size is in bytes and includes the closing zero: a tip of 5 units
                        // takes (5 + 1) * sizeof(wchar).
                        FrSetTip(stat, 0x1000, shell.tipText, tip, (StrLenW(tip) + 1) * (u32)sizeof(wchar));
                    }
                }
        }
        SummaryText(r->frame);
        const ChCliOwnInfo* info = ChCliGetOwnCharacterInfo();
        if (info) SummaryName(r->frame, info);
        SummaryValue(r->frame, info);
        // Each code here has its case below; a new case needs its code added to this list as well.
        for (u32 code : {(u32)NOTICE_OWN_INFO, (u32)NOTICE_OWN_RENAMED, (u32)NOTICE_OWN_VALUES, (u32)NOTICE_HERO,
                         (u32)NOTICE_CONTEXT_BIT, (u32)NOTICE_PROGRESS})
            FrRegisterNotice(r->frame, code);
        break;
    }
    case NOTICE_OWN_INFO:
    case NOTICE_OWN_RENAMED:
        SummaryName(r->frame, ChCliGetOwnCharacterInfo());
        SummaryValue(r->frame, ChCliGetOwnCharacterInfo());
        return 1;
    // The name is not touched by this one, so the layout need not be redone.
    case NOTICE_OWN_VALUES: SummaryValue(r->frame, ChCliGetOwnCharacterInfo()); return 1;
    case NOTICE_HERO:
    case NOTICE_PROGRESS: SummaryText(r->frame); return 1;
    // The notice points to the number of the bit that changed, and bits other than 549 do not
    // affect the text.
    case NOTICE_CONTEXT_BIT:
        if (in && *(const u32*)in == 549) SummaryText(r->frame);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == SUMMARY_TEXT && n->code == 6) {
            // A link inside the text: used once, then the travel is asked of the game screen.
            FrEnable(n->frame, 0);
            FrPostNotice(NOTICE_TRAVEL_549, nullptr, nullptr);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float text = AttribMeasure(Child(r->frame, SUMMARY_TEXT), m->w - 120, m->h).h;
        const float name = AttribMeasure(Child(r->frame, SUMMARY_NAME), m->w - 120, m->h).h;
        const float values = SummaryValuesHeight(Child(r->frame, SUMMARY_VALUES));
        // Name and text are stacked beside the value list, so the taller column decides. Name 20,
        // text 60 and values 44 give 80, plus one text line as a margin.
        const float h = text + name > values ? text + name : values;
        *m->wanted = FrSize{m->w, h + FrGetTextLineHeight(r->frame)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame values = Child(r->frame, SUMMARY_VALUES);
        AttribPlace(values, 0, 0, 120, h);
        if (values) {
            // The heading in its own (larger) style on top, the value under it: each as tall as
            // its words.
            HFrame heading = Child(values, VALUES_HEADING);
            const float hh = AttribMeasure(heading, 120, h).h;
            AttribPlace(heading, 0, h - hh, 120, h);
            HFrame stat = Child(values, VALUES_STAT);
            const float sh = AttribMeasure(stat, 120, h).h;
            // With h = 100, a heading of 20 and a value of 16, the heading covers 80 to 100 and
            // the value 60 to 76. A missing stat measures 0 and is not placed.
            AttribPlace(stat, 0, h - hh - 4 - sh, 120, h - hh - 4);
        }
        // The right column begins at 124, 4 past the value list. A hidden name has height 0, so
        // the text then starts at the very top.
        HFrame name = Child(r->frame, SUMMARY_NAME), text = Child(r->frame, SUMMARY_TEXT);
        const float nh = AttribMeasure(name, w - 124, h).h;
        AttribPlace(name, 124, h - nh, w, h);
        const float th = AttribMeasure(text, w - 124, h).h;
        AttribPlace(text, 124, h - nh - th, w, h - nh);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
