// The match's introduction (the game view's child 0): on entering a battle of several teams,
// every team shows as a panel with its name, territory, rank and rating and its cape, the
// panels on a circle around the screen's centre, fading in one after another and out again
// after ten seconds. It takes no input.
#include <math.h>

#include <algorithm>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Shows the teams of a battle as timed panels and removes itself once they are gone.
// MatchOverlayCreate picks one party per team and passes the list to MatchOverlayProc, whose
// create message sorts the teams by rank and creates a MatchTeamProc panel for each. From there
// the panels run on their own timers: fade in, stay, fade out and be destroyed. Their destroy
// notifications lead the overlay to destroy itself in turn. The list and the panel parameters are
// locals of the creating functions, so the create messages must finish reading them before
// FrCreate returns.
const char kSrc[] = "GmMatchOverlay";

enum : u32 {
    CHILD_OVERLAY = 0,
    C_NAME = 0,
    C_TERRITORY = 1,
    C_RANK = 2,
    C_DOLL = 3,
    TIMER_FADE_IN = 0,
    TIMER_FADE_OUT = 1,
    MAP_TYPE_TOURNAMENT = 16,
};
// kColumn is where the texts begin; it leaves 4 units beside the square cape, whose side is
// kPanelH.
constexpr float kPanelW = 300, kPanelH = 96, kColumn = 100, kGap = 4, kShown = 10, kFadeIn = 1, kFadeOut = 0.5f;
constexpr float kFirstDelay = 2, kDelayStep = 0.2f;

struct Overlay {
    HFrame frame;
    float step;  // the angle between panels
    float radius;
};

struct Panel {
    HFrame frame;
    // party and delay are kept for the state query; the display itself is set up from the creation
    // parameters.
    u32 party;
    float delay;
};

struct PanelParam {
    u32 party;
    float delay;
};

template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

// ---- a team's panel ----

HFrame Text(HFrame panel, u32 child, u32 style, u32 textStyle, const CodedString* text) {
    HFrame f = FrCreate(panel, style, child, CtlTextProc, 0, nullptr);
    if (!f) return 0;
    FrSetMouseFlags(f, 0, ~0u);
    FrSetTextStyle(f, textStyle);
    CtlTextSetText(f, text);
    return f;
}

void CreatePanel(Panel* o, const PanelParam* p) {
    HFrame f = o->frame;
    o->party = p->party;
    o->delay = p->delay;
    FrSetMouseFlags(f, 0, ~0u);
    Text(f, C_NAME, 0x100, 8, MsCliTeamGetName(p->party));
    const GmShellCalls& shell = GmShell();
    const i32 territory = (i32)MsCliTeamGetTerritory(p->party);
    const u32 territoryText = shell.territoryText ? shell.territoryText(territory) : TEXT_ID_NONE;
    Text(f, C_TERRITORY, 0x80100, 7, TextFromId(territoryText));
    const u32 rank = MsCliTeamGetRank(p->party), rating = MsCliTeamGetRating(p->party);
    // Rank 0 means unranked and is replaced by text 537; a rating of 0 is shown as 1000.
    const CodedString* place = rank ? TextFormat(4, TEXT_PARAM_NUM1, rank, 0u) : TextFromId(537);
    Text(f, C_RANK, 0x100, 0,
         TextFormat(MsCliGetMapType() == MAP_TYPE_TOURNAMENT ? 61746 : 531, TEXT_PARAM_CODED1, place, TEXT_PARAM_NUM1,
                    rating ? rating : 1000, 0u));
    if (HFrame doll = FrCreate(f, 0xF100, C_DOLL, GmDollProc, 0, nullptr)) {
        if (shell.panel) FrPushProc(doll, shell.panel, 0);
        FrSetMouseFlags(doll, 0, ~0u);
        FrSetRectAnchored(doll, FrPoint{0, 0}, FrSize{kPanelH, kPanelH});
        FrSendMsg(doll, 73, (void*)(uintptr_t)(u32)-129, nullptr);
        // A team without a colour keeps the platform's own.
        const u32 team = MsCliTeamGetValue(p->party);
        if (team) {
            const u32 colour[2] = {ConstColorGetTeam(team), 1};
            FrSendMsg(doll, 72, (void*)colour, nullptr);
        }
        FrSendMsg(doll, 79, (void*)MsCliTeamGetGuild(p->party), nullptr);
        FrSendMsg(doll, 80, (void*)(uintptr_t)team, nullptr);
        const u32 preset[2] = {1, 1};
        FrSendMsg(doll, 82, (void*)preset, nullptr);
        // The doll takes its opacity by message, apart from the panel's own, so both start at 0;
        // otherwise the cape could show before the fade begins.
        float opacity = 0;
        FrSendMsg(doll, 78, &opacity, nullptr);
    }
    FrSetOpacity(f, 0);
    // The tick notice copies the panel's opacity to the doll during the fades, and the timer
    // starts the first fade after this team's delay.
    FrRegisterNotice(f, FR_NOTICE_TICK);
    FrSetTimer(f, TIMER_FADE_IN, p->delay);
}

// The texts in a column right of the cape: the name at the bottom (at most two lines), the
// territory above it and the rank line above that.
void ArrangePanel(HFrame f, float w) {
    const float column = w > kColumn ? w - kColumn : 0;
    float y = 0;
    for (u32 child : {(u32)C_NAME, (u32)C_TERRITORY, (u32)C_RANK}) {
        HFrame t = FrGetChild(f, child);
        if (!t) continue;
        FrSize s{0, 0};
        // The large height lets the text report what it needs at this column width; just the
        // height is used, after the name's cap.
        FrGetLayoutSize(&s, t, FrSize{column, 10000});
        if (child == C_NAME) {
            const float most = 2 * FrGetTextLineHeight(t);
            if (s.h > most) s.h = most;
        }
        FrSetRectAnchored(t, FrPoint{kColumn, y}, FrSize{column, s.h});
        // The next text starts above this one, so a short name leaves no hole: a height of 20 puts
        // the territory at y 24.
        y += s.h + kGap;
    }
    if (HFrame doll = FrGetChild(f, C_DOLL)) FrSetRectAnchored(doll, FrPoint{0, 0}, FrSize{kPanelH, kPanelH});
}

}  // namespace

u32 MatchTeamProc(const FrMsgRecord* record, void* in, void* out) {
    Panel* o = Of<Panel>(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        const GmShellCalls& shell = GmShell();
        if (shell.tip) *((FrClassInfo*)in)->base = shell.tip;
        break;
    }
    case FR_MSG_CREATE: {
        const PanelParam* p = in ? *(const PanelParam* const*)in : nullptr;
        if (!p) EdAssertFail("param", kSrc, ED_LINE(121));
        o = new (MemAlloc(sizeof(Panel), 0, kSrc, ED_LINE(122))) Panel{frame, 0, 0};
        *record->param = (uintptr_t)o;
        if (p) CreatePanel(o, p);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_NOTICE_TICK:
        // The cape's view fades with the panel.
        if (HFrame doll = FrGetChild(frame, C_DOLL)) {
            float opacity = FrGetOpacity(frame);
            FrSendMsg(doll, 78, &opacity, nullptr);
        }
        return 0;
    case FR_MSG_TIMER: {
        const u32 id = in ? ((const FrTimerMsg*)in)->id : ~0u;
        if (id == TIMER_FADE_IN) {
            FrFade(frame, 0, 0, 1, kFadeIn);
            // The ten seconds run from the start of the fade in, not its end. A panel with delay
            // 2.6 appears at 2.6 s, begins to fade out at 12.6 s and needs another half second for
            // that.
            FrSetTimer(frame, TIMER_FADE_OUT, kShown);
        } else if (id == TIMER_FADE_OUT) {
            FrFade(frame, FR_FADE_DESTROY, 1, 0, kFadeOut);
        }
        return 0;
    }
    case GM_HUD_QUERY_STATE:
        if (o && out) *(GmMatchTeamState*)out = GmMatchTeamState{o->party, o->delay};
        return 1;
    case FR_MSG_ARRANGE:
        if (in) ArrangePanel(frame, ((const float*)in)[0]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{kPanelW, kPanelH};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the overlay ----

namespace {

struct Ranked {
    u32 key;  // the rank, or ~0 for an unranked team: those go last
    u32 party;
};

void CreateOverlay(Overlay* o, const Array<u32>* parties) {
    FrSetMouseFlags(o->frame, 0, ~0u);
    const u32 count = parties ? parties->count : 0;
    // An empty list ends here with no panels and with step and radius at 0. Past this test count
    // is at least 1, so the division below has a divisor.
    if (!count) return EdAssertFail("count", kSrc, ED_LINE(179));
    Array<Ranked> order;
    for (u32 i = 0; i < count; i++) {
        const u32 rank = MsCliTeamGetRank(parties->data[i]);
        // Rank 0 becomes the largest key. Ranks 3, 0, 1 thus come out as 1, 3, unranked.
        order.Add(Ranked{rank ? rank : ~0u, parties->data[i]});
    }
    // Stability keeps teams of equal rank, and all unranked ones, in the order of the list.
    std::stable_sort(order.data, order.data + order.count,
                     [](const Ranked& a, const Ranked& b) { return a.key < b.key; });
    float delay = kFirstDelay;
    // Two teams appear together at 2 s; from three on the delays are 2, 2.2, 2.4 and so forth.
    const float step = count > 2 ? kDelayStep : 0;
    for (u32 k = 0; k < count; k++) {
        const PanelParam p{order.data[k].party, delay};
        // Panels are created in sorted order because ArrangeOverlay walks them in creation order
        // to assign the angles.
        FrCreate(o->frame, 0x100, k, MatchTeamProc, (uintptr_t)&p, nullptr);
        delay += step;
    }
    o->step = 6.2831855f / (float)count;
    o->radius = GmMatchOverlayRadius(count);
}

void ArrangeOverlay(Overlay* o, float w, float h) {
    const float cx = w / 2, cy = h / 2;
    u32 k = 0;
    for (HFrame f = FrGetRelative(o->frame, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(o->frame, FR_REL_NEXT_CREATED, f), k++) {
        FrSize s{0, 0};
        FrGetLayoutSize(&s, f, FrSize{w, h});
        // Sine for x and cosine for y put the first panel at the top and the rest clockwise. Four
        // teams at radius 200 get the offsets (0, 200), (200, 0), (0, -200) and (-200, 0).
        const float x = cx + o->radius * sinf((float)k * o->step), y = cy + o->radius * cosf((float)k * o->step);
        FrSetRectAnchored(f, FrPoint{x - s.w / 2, y - s.h / 2}, s);
    }
}

}  // namespace

float GmMatchOverlayRadius(u32 teams) { return teams <= 2 ? 100.0f : teams <= 4 ? 200.0f : 240.0f; }

u32 MatchOverlayProc(const FrMsgRecord* record, void* in, void* out) {
    Overlay* o = Of<Overlay>(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const Array<u32>* parties = in ? *(const Array<u32>* const*)in : nullptr;
        o = new (MemAlloc(sizeof(Overlay), 0, kSrc, ED_LINE(214))) Overlay{frame, 0, 0};
        *record->param = (uintptr_t)o;
        CreateOverlay(o, parties);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        // The last panel gone, the overlay goes too.
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // First and last are the same when one child is left and also when none is, so it does not
        // matter whether the dying panel is still linked. The FrIsDestroying test keeps a fade
        // from being started on an overlay already on its way out.
        if (n && n->code == FR_NOTIFY_DESTROYED &&
            FrGetRelative(frame, FR_REL_FIRST_CREATED, 0) == FrGetRelative(frame, FR_REL_LAST_CREATED, 0) &&
            !FrIsDestroying(frame))
            FrFade(frame, FR_FADE_DESTROY, FrGetOpacity(frame), 0, 0);
        break;
    }
    case FR_MSG_ARRANGE:
        if (o && in) ArrangeOverlay(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

void MatchOverlayCreate(HFrame view) {
    if (MsCliGetInstanceType() != MSCLI_INSTANCE_BATTLE) return;
    const u32 type = MsCliGetMapType();
    if (type != 3 && type != 12 && type != MAP_TYPE_TOURNAMENT) return;
    // One panel per team: several parties may make up one team; the first speaks for it.
    Array<u32> ids;
    ids.growStep = 64;
    MsCliTeamListIds(&ids);
    Array<u32> parties;
    parties.growStep = 64;
    for (u32 i = 0; i < ids.count; i++) {
        bool seen = false;
        // Compares with the earlier ids, so the first occurrence is kept: 5, 5, 7 leaves two
        // teams.
        for (u32 j = 0; j < i && !seen; j++) seen = ids.data[j] == ids.data[i];
        if (seen) continue;
        if (const u32 party = MsCliTeamFindParty(ids.data[i], 0)) parties.Add(party);
    }
    // The overlay needs two teams or more, which also keeps CreateOverlay's count above 0.
    if (parties.count < 2) return;
    FrCreate(view, 0xA0, CHILD_OVERLAY, MatchOverlayProc, (uintptr_t)&parties, nullptr);
}
