// Two-line banners in the middle of the screen: the name of the map just entered with the
// kind of place under it, and the titles of the notices and cinematics. A banner fades in
// line by line, stays, and fades out; a new one fades the others out.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Notice/Notice.h"
#include "Gm/Notice/NoticeInt.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmLabel";

enum : u32 {
    TIMER_LINE1 = 0,
    TIMER_LINE2 = 1,
    TIMER_FADE_OUT = 2,
    NEVER_MAP = 646,
};

std::vector<HFrame> g_live;  // sorted by handle

u32 Round(float v) { return v <= 0 ? 0u : (u32)std::lround(v); }

float Hold(HFrame f) { return (float)(FrGetUserData(f) >> 16); }
float Fade(HFrame f) { return (float)(FrGetUserData(f) & 0xFFFF); }

HFrame Line(HFrame banner, u32 id, const wchar* text, u32 style, u32 colour) {
    HFrame f = FrCreate(banner, 0x24100, id, CtlTextProc, (uintptr_t)text, nullptr);
    if (!f) return 0;
    FrSetTextStyle(f, style);
    FrSendMsg(f, 74, &colour, nullptr);
    FrSetOpacity(f, 0);
    return f;
}

void Create(HFrame frame, const GmLabelBanner* b) {
    FrSetMouseFlags(frame, 0, ~0u);
    g_live.insert(std::lower_bound(g_live.begin(), g_live.end(), frame), frame);
    if (!b) EdAssertFail("record", kSrc, ED_LINE(135));
    Line(frame, 0, b->line1, 10, b->colour);
    Line(frame, 1, b->line2, b->style2, b->colour);
    FrSetUserData(frame, ((uintptr_t)Round(b->hold) << 16) | (Round(b->fade) & 0xFFFF));
    FrSetTimer(frame, TIMER_LINE1, b->delay);
}

void Arrange(HFrame frame, const float* size) {
    const float w = size[0], h = size[1];
    HFrame one = FrGetChild(frame, 0), two = FrGetChild(frame, 1);
    if (!one) EdAssertFail("child 0", kSrc, ED_LINE(179));
    if (!two) EdAssertFail("child 1", kSrc, ED_LINE(183));
    FrSize s0, s1;
    FrGetLayoutSize(&s0, one, FrSize{w, h});
    FrGetLayoutSize(&s1, two, FrSize{w, h});
    // Line 2 stands above line 1 with 12 units between them.
    const float y = h / 2 - (s0.h + s1.h + 12) / 2;
    FrSetRectAnchored(two, FrPoint{(w - s1.w) / 2, y}, s1);
    FrSetRectAnchored(one, FrPoint{(w - s0.w) / 2, y + s1.h + 12}, s0);
}

void Timer(HFrame frame, u32 id) {
    switch (id) {
    case TIMER_LINE1:
        FrKillTimer(frame, TIMER_LINE1);
        if (HFrame one = FrGetChild(frame, 0)) FrFade(one, 0, 0, 1, Fade(frame));
        FrSetTimer(frame, TIMER_LINE2, 1.0f);
        FrSetTimer(frame, TIMER_FADE_OUT, Hold(frame));
        break;
    case TIMER_LINE2:
        FrKillTimer(frame, TIMER_LINE2);
        if (HFrame two = FrGetChild(frame, 1)) FrFade(two, 0, 0, 1, Fade(frame));
        break;
    case TIMER_FADE_OUT:
        FrKillTimer(frame, TIMER_FADE_OUT);
        FrFade(frame, FR_FADE_DESTROY, 1, 0, Fade(frame));
        break;
    default: break;
    }
}

const wchar* SecondLine(u32 category) {
    switch (category) {
    case 0: return TextFromId(819);
    case 1:
    case 12:
    case 15: return TextFromId(23682);
    case 2:
    case 14: return TextFromId(23681);
    case 5:
    case 6: return TextFromId(31435);
    case 7: return TextFromId(818);
    case 8: return TextFromId(1213);
    case 9: return TextFromId(820);
    case 10: return TextFromId(32240);
    case 11: return TextFromId(31434);
    case 13: return TextFromId(32241);
    case 18: return TextFromId(71287);
    case 19: return TextFromId(77605);
    default: return nullptr;
    }
}

// A guild as the banner names it: text 510 with its name and its tag (both plain texts from
// the server).
const wchar* GuildLine(const wchar* name, const wchar* tag) {
    return TextFormat(510, (u32)TEXT_PARAM_STR1, name, (u32)TEXT_PARAM_STR1 + 1, tag ? tag : u"", 0u);
}

// The second line of a guild hall: the guild whose hall it is. The guild client learns it
// from the server; a hall whose guild it has not described has no second line.
const wchar* HallLine() {
    const u32 guild = GuCliGetMarkedGuildId();
    const wchar* name = guild ? GuCliGuildGetName(guild) : nullptr;
    if (!name || !name[0]) {
        LogPrintf(2, "GmLabel: the guild of guild hall %u is not known, its banner names none", MsCliGetMapId());
        return nullptr;
    }
    return GuildLine(name, GuCliGuildGetTag(guild));
}

}  // namespace

void GmLabelShowMapName(HFrame parent) {
    const u32 m = MsCliGetMapId();
    if (m >= CONST_MAP_COUNT || m == NEVER_MAP) return;
    const GmShellCalls& shell = GmShell();
    const u32 c = shell.mapCategory ? shell.mapCategory(m) : MsCliGetMapType();
    if (!(c == 2 || c == 14 || c == 18 || MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN)) return;
    const ConstMissionRec* row = ConstMissionGet(m);
    // A row that names no text (0, or the tables' no-text id) gives the banner nothing to
    // say: text 0 is some other string, never the map's name.
    if (!row || !row->nameId || row->nameId == TEXT_ID_NONE) return;
    const wchar* line2 = c == 4 ? HallLine() : SecondLine(c);
    u32 style2 = c == 4 && line2 ? 8 : 9;
    // A map a guild holds: its kind of place and the holding guild.
    if (row->values[10])
        if (const GuCliLocationEntry* holder = GuCliLocationGet(m)) {
            const wchar* kind = line2 ? line2 : TextFormat(8, (u32)TEXT_PARAM_STR1, u"", 0u);
            line2 = TextFormat(33061, (u32)TEXT_PARAM_CODED1, kind, (u32)TEXT_PARAM_CODED1 + 1,
                               GuildLine(holder->name, holder->tag), 0u);
            style2 = 8;
        }
    GmLabelHideAll();
    const wchar* line1 = TextFromId(row->nameId);
    GmLabelBanner b{line1, line2, style2, 0, 3.0f, 6.0f, 2.0f};
    FrCreate(parent, 0, 0, GmLabelProc, (uintptr_t)&b, nullptr);
}

HFrame GmLabelShow(HFrame parent, u32 childId, const GmLabelRecord* r) {
    GmLabelHideAll();
    const bool composed = r->line2 && r->line2[0] && r->composed;
    GmLabelBanner b{r->line1, r->line2, composed ? 8u : 9u, r->colour, 0, r->hold > 0 ? r->hold : 4.0f, 2.0f};
    return FrCreate(parent, 0, childId, GmLabelProc, (uintptr_t)&b, nullptr);
}

void GmLabelHideAll() {
    std::vector<HFrame> live;
    live.swap(g_live);
    for (HFrame f : live) {
        if (!FrIsValid(f)) continue;
        FrKillTimer(f, TIMER_LINE1);
        FrKillTimer(f, TIMER_LINE2);
        FrKillTimer(f, TIMER_FADE_OUT);
        FrFade(f, FR_FADE_DESTROY, 1, 0, 1);
    }
}

u32 GmLabelCount() { return (u32)g_live.size(); }

u32 GmLabelProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->style |= 0x80;
        break;
    case FR_MSG_CREATE: Create(r->frame, in ? (const GmLabelBanner*)*(const uintptr_t*)in : nullptr); break;
    case FR_MSG_DESTROY: {
        auto it = std::lower_bound(g_live.begin(), g_live.end(), r->frame);
        if (it != g_live.end() && *it == r->frame) g_live.erase(it);
        break;
    }
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, (const float*)in);
        break;
    case FR_MSG_TIMER:
        if (in) Timer(r->frame, ((const FrTimerMsg*)in)->id);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
