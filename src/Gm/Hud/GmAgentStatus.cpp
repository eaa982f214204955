// The agent status: a strip for one agent with optional health and energy bars (their numbers
// and regeneration pips), the agent's name in the colour of its state, a row of status dots,
// and for a party member a party mark. It selects the agent when clicked. The player's own
// health and energy displays, the target display, the commanders and the party rows use it.
#include <math.h>

#include <new>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Hud/GmHud.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// The strip is a frame whose record holds the followed agent or player and a set of state bits.
// Follow binds it and passes the agent on to the child frames, and notices, mouse messages and the
// parent's messages then change single bits. Highlights, NameColour and the bar refreshes turn
// those bits into what is seen, so they run after the state has changed. The pools are read anew
// on a tick instead of waiting for a notice. The dots and the party mark are separate frame
// classes below, with image lists shared through user counts.
const char kSrc[] = "GmAgentStatus";

enum : u32 {
    STYLE_COMPACT = 0x1000,
    STYLE_THIN = 0x2000,
    STYLE_PORTRAIT = 0x4000,
    STYLE_HIGHLIGHT = 0x8000,
    STYLE_ENERGY = 0x10000,
    STYLE_HEALTH = 0x20000,
    STYLE_TRACK_AVATAR = 0x40000,
    STYLE_NUMBERS = 0x80000,
    STYLE_AVATAR_OVERLAY = 0x100000,
    STYLE_BAR_EXTRA = 0x200000,
    STYLE_ALWAYS_CHARACTER = 0x400000,
    C_PORTRAIT = 0,
    C_PARTY = 1,
    C_NAME = 2,
    C_HEALTH = 3,
    C_ENERGY = 4,
    C_DOTS = 5,
    S_DEAD = 1,
    S_INACTIVE = 2,
    S_MOUSE = 4,
    S_GONE = 8,
    S_TARGET = 16,
    KIND_CHARACTER = 219,
    STATUS_DEAD = 0x10,
    NOTICE_AVATAR = 0x10000007,
    NOTICE_AVATAR_GONE = 0x10000008,
    NOTICE_STATUS = 0x10000009,
    NOTICE_MARK = 0x1000000A,
    NOTICE_TARGETS = 0x10000020,
    NOTICE_PARTY_MEMBER = 0x10000126,
    NOTICE_SELECT_AGENT = 0x100000B0,
    NOTICE_SELECT_PLAYER = 0x100000B1,
    CODE_SELECTED = 6,
};

// The name's colours as the texts take them (0xAARRGGBB): default, inactive, dead, gone, target.
const u32 BAR_MAX = 2048;
// Must stay equal to BAR_MAX: the bars receive that as their range, and the fills are scaled by
// this one.
const float kBarMax = 2048.0f;
const u32 kDefault = 0xFFFFFFFF, kInactive = 0xFF808080, kDead = 0xFFA0A0A0, kGone = 0xFFC0C0C0, kTarget = 0xFF46EBFF;

struct Status {
    HFrame frame;
    u32 agent;
    // Nonzero only when the strip was bound through message 72; a click then selects the player
    // instead of the agent.
    u32 player;
    // The S_ bits. Follow rebuilds them from nothing, so a bit that should outlast a new binding
    // has to be worked out there again.
    u32 state;
};

Status* Of(const FrMsgRecord* r) { return r->param ? (Status*)*r->param : nullptr; }

HFrame Child(const Status* o, u32 id) { return FrGetChild(o->frame, id); }

bool Outpost() { return MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN; }

void ToBar(HFrame bar, u32 message, uintptr_t value) { FrSendMsg(bar, message, (void*)value, nullptr); }

// Sends the mouse and target bits to whichever bars exist. Call it after either bit changes; the
// bars do not look at the state themselves.
void Highlights(const Status* o, u32 style) {
    if (!(style & STYLE_HIGHLIGHT)) return;
    for (u32 id : {(u32)C_HEALTH, (u32)C_ENERGY})
        if (HFrame bar = Child(o, id)) {
            ToBar(bar, 80, (o->state & S_MOUSE) ? 1 : 0);
            ToBar(bar, 83, (o->state & S_TARGET) ? 1 : 0);
        }
}

// The first matching state wins: inactive, dead, gone, then target. A dead agent that is also the
// target, state 1 + 16 = 17, is therefore shown in kDead. The target colour needs STYLE_HIGHLIGHT
// as well.
void NameColour(const Status* o, u32 style) {
    HFrame name = Child(o, C_NAME);
    if (!name) return;
    u32 colour = kDefault;
    if (o->state & S_INACTIVE) colour = kInactive;
    else if (o->state & S_DEAD) colour = kDead;
    else if (o->state & S_GONE) colour = kGone;
    else if ((o->state & S_TARGET) && (style & STYLE_HIGHLIGHT)) colour = kTarget;
    FrSendMsg(name, 71, &colour, nullptr);
}

// No fill, number or pips, but a cap at the full 2048. The kind tells the bar why it is empty:
// callers pass 2 for an inactive strip and 8 when there is no character to read.
void EmptyBar(HFrame bar, u32 kind) {
    ToBar(bar, 72, 0);
    ToBar(bar, 76, 0);
    ToBar(bar, 81, BAR_MAX);
    ToBar(bar, 82, 0);
    ToBar(bar, 84, kind);
    ToBar(bar, 85, 8);
}

// The pool read from the avatars, as a dead agent's reads.
AvCharBarInfo Pool(u32 agent, u32 which) {
    // Starts zeroed, so fields that are not filled in read as an empty pool.
    AvCharBarInfo r{};
    AvGetCharBar(agent, which, &r);
    if (r.status & STATUS_DEAD) r.fraction = 0, r.currentRate = 0, r.cap = 1.0f;
    // Fraction and cap are parts of the bar: whatever the avatars hold, the bar shows 0-1
    // (no number reads as 0), so that the cap never falls below the fill.
    auto part = [](float v) { return v >= 0 ? (v <= 1.0f ? v : 1.0f) : 0.0f; };
    r.fraction = part(r.fraction);
    r.cap = part(r.cap);
    // The rate is rounded to a whole number of pips later, and lroundf has no defined result for
    // an infinity or a NaN.
    if (!isfinite(r.currentRate)) r.currentRate = 0;
    return r;
}

// What a bar shows of a pool: its fill and cap out of 2048, its number and its pips.
struct BarShown {
    // value is the fill and second the cap, both out of 2048; number is in points.
    u32 value, second, number;
    i32 pips;
};

// With maximum 480, f 0.5, cap 1, rate 0.0125, divisor 2 and scale 0, the fill is 1024, the cap
// 2048, the number 240 and the pips 480 * 0.0125 / 2 = 3. A scale above 0 shrinks the whole bar
// and sets cap aside: at 0.8 the same pool fills 819 of 1638.
BarShown BarOf(u32 maximum, float f, float cap, float rate, float divisor, float least, float scale, u32 dead) {
    BarShown b{};
    // least keeps a living agent's health from reading 0: 480 * 0.001 is 0.48 points, which shows
    // as 1. Energy passes 0 and may read 0.
    const float points = (float)maximum * f > least ? (float)maximum * f : least;
    // The small addition makes up for float error before rounding down, so 239.9995 reads 240 and
    // not 239.
    b.number = dead ? 0 : (u32)floorf(points + 0.001f);
    b.pips = (i32)lroundf((float)maximum * rate / divisor);
    if (scale > 0) {
        b.value = (u32)lroundf(scale * f * kBarMax);
        b.second = (u32)lroundf(scale * kBarMax);
    } else {
        b.value = (u32)lroundf(f * kBarMax);
        b.second = (u32)lroundf(cap * kBarMax);
        // Holds as long as f is no greater than cap, which ShowPool sees to before calling.
        if (b.second < b.value) EdAssertFail("secondValue >= value", kSrc, ED_LINE(440));
    }
    return b;
}

void ShowPool(HFrame bar, u32 style, const AvCharBarInfo& r, u32 kind, u32 overlay, float divisor, float least,
              float scale) {
    // The fill is held to the cap here, which BarOf relies on.
    const float f = r.fraction < r.cap ? r.fraction : r.cap;
    const BarShown b = BarOf(r.max, f, r.cap, r.currentRate, divisor, least, scale, (r.status & STATUS_DEAD) != 0);
    ToBar(bar, 72, b.value);
    // The number's text is sent only under STYLE_NUMBERS; otherwise a 0 goes out in its place.
    ToBar(bar, 76, (style & STYLE_NUMBERS) ? (uintptr_t)TextFormat(4, (u32)TEXT_PARAM_NUM1, b.number, 0u) : 0);
    ToBar(bar, 81, b.second);
    // Pips can be negative when the pool drains. They travel as the 32-bit pattern of the signed
    // number.
    ToBar(bar, 82, (uintptr_t)(u32)b.pips);
    ToBar(bar, 85, overlay);
    ToBar(bar, 84, kind);
}

// Pool 0 is energy and pool 1 health. A third of a point is one energy pip, so a maximum of 30 at
// rate 0.033 gives 0.99 / 0.33 = 3.
void RefreshEnergy(const Status* o, u32 style) {
    HFrame bar = Child(o, C_ENERGY);
    if (!bar) return;
    if (o->state & S_INACTIVE) return EmptyBar(bar, 2);
    if (!o->agent || !AvHasCharacter(o->agent)) return EmptyBar(bar, 8);
    ShowPool(bar, style, Pool(o->agent, 0), 3, 8, 0.33f, 0, 0);
}

void RefreshHealth(const Status* o, u32 style) {
    HFrame bar = Child(o, C_HEALTH);
    if (!bar) return;
    if (o->state & S_INACTIVE) return EmptyBar(bar, 2);
    if (!o->agent || !AvHasCharacter(o->agent)) {
        if (!(style & STYLE_ALWAYS_CHARACTER)) return EmptyBar(bar, 8);
        // Under STYLE_ALWAYS_CHARACTER a strip without a readable character shows this fixed pool,
        // not the empty bar.
        AvCharBarInfo full{1, 1, 0, 1, 0};
        return ShowPool(bar, style, full, 5, 8, 2, 1, 0);
    }
    const AvCharBarInfo r = Pool(o->agent, 1);
    if (style & STYLE_AVATAR_OVERLAY) {
        // Overlay 7 stands when the agent is not valid or its team colour is out of range; 0 to 8
        // are passed through.
        u32 overlay = 7;
        if (AvIsAgentValid(o->agent)) {
            overlay = AvGetCharTeamColor(o->agent);
            if (overlay > 8) {
                LogPrintf(2, "GmAgentStatus: agent %u has overlay %u", o->agent, overlay);
                overlay = 7;
            }
        }
        return ShowPool(bar, style, r, 5, overlay, 2, 1, 0);
    }
    // Several status bits may be set at once and the order of the tests decides: 0x40 beats 1,
    // which beats 0x400. A status of 0x41 gives kind 7.
    const u32 kind = (r.status & 0x40) ? 7 : (r.status & 1) ? 0 : (r.status & 0x400) ? 1 : 5;
    // Bit 0x20 draws the bar at four fifths of its length, whatever the kind.
    ShowPool(bar, style, r, kind, 8, 2, 1, (r.status & 0x20) ? 0.8f : 0);
}

void RefreshBars(const Status* o, u32 style) {
    RefreshEnergy(o, style);
    RefreshHealth(o, style);
}

// In a town a new target elsewhere does not clear the bit: the strip stays marked until message 73
// or a new binding clears it. Outside a town the bit follows the target both ways.
void EvaluateTarget(Status* o, u32 style, u32 target) {
    const u32 before = o->state;
    if (o->agent && o->agent == target) {
        o->state |= S_TARGET;
        // Sent even when the bit was set already, as it is when Follow calls, so the parent hears
        // of a strip that is bound to the present target.
        if (Outpost()) FrNotifyParent(o->frame, CODE_SELECTED, (void*)(uintptr_t)1, nullptr);
    } else if (!Outpost()) {
        o->state &= ~(u32)S_TARGET;
    }
    if (before == o->state) return;
    Highlights(o, style);
    NameColour(o, style);
}

// Builds the mark from scratch, so it can be called again after any party change. It exists only
// in a town, for a member of the own party other than the player's own agent, and not while
// observing.
void PartyMark(Status* o) {
    if (HFrame mark = Child(o, C_PARTY)) FrDestroy(mark);
    const u32 party = PyCliGetParty();
    u32 index = 0;
    const u32 agent = ChCliPlayerGetAgentId(o->player);
    if (party && PyCliPartyFindPlayer(party, o->player, &index) && agent != ChCliGetPlayerAgentId() && Outpost() &&
        !MsCliIsObserving()) {
        if (HFrame mark = FrCreate(o->frame, 0, C_PARTY, GmAgentStatusPartyMarkProc, 0, nullptr)) {
            FrSetZOrder(mark, 1);
            // An unmarked member gets a hidden mark, which the party member notice can then show
            // without creating anything.
            FrShow(mark, PyCliPartyIsPlayerMarked(party, o->player) ? 1 : 0);
        }
        FrRegisterNotice(o->frame, NOTICE_PARTY_MEMBER);
    } else {
        FrUnregisterNotice(o->frame, NOTICE_PARTY_MEMBER);
    }
}

// Binds the strip to an agent, or to a player and that player's agent. The fields and state bits
// are set first because the steps after them read both.
void Follow(Status* o, u32 style, u32 agent, u32 player, bool byPlayer) {
    if (agent != o->agent)
        for (u32 id : {(u32)C_HEALTH, (u32)C_ENERGY})
            if (HFrame bar = Child(o, id)) {
                // A bar that changes agents is reset before it gets the new pool. Binding to the
                // same agent again skips this.
                ToBar(bar, 85, 8);
                ToBar(bar, 84, 9);
            }
    o->agent = agent;
    o->player = byPlayer ? player : 0;
    // This also ends an inactive spell. The rest of the function undoes what SetActive did: the
    // label's own binding lifts its suspension, the dots are shown and the mouse flags are
    // restored.
    o->state = 0;
    if (agent && AvHasCharacter(agent) && (AvGetStatusFlags(agent) & STATUS_DEAD)) o->state |= S_DEAD;
    if (agent && agent == AvSelectGetTarget()) o->state |= S_TARGET;
    if (FrIsMouseOver(o->frame)) o->state |= S_MOUSE;
    // Without STYLE_TRACK_AVATAR a strip does not take on the gone state, here or through the
    // avatar notices.
    if ((style & STYLE_TRACK_AVATAR) && !AvIsAgentValid(agent)) o->state |= S_GONE;
    Highlights(o, style);
    NameColour(o, style);
    if (HFrame portrait = Child(o, C_PORTRAIT)) FrSendMsg(portrait, 70, (void*)(uintptr_t)agent, nullptr);
    if (HFrame name = Child(o, C_NAME)) {
        if (byPlayer) FrSendMsg(name, 74, (void*)(uintptr_t)player, nullptr);
        else FrSendMsg(name, 70, (void*)(uintptr_t)agent, nullptr);
    }
    if (HFrame dots = Child(o, C_DOTS)) {
        FrSendMsg(dots, 70, (void*)(uintptr_t)agent, nullptr);
        FrShow(dots, 1);
    }
    if (byPlayer) PartyMark(o);
    // The party mark follows the player into and out of the own party (a description of the
    // party anew tells its changes the same way) and the own party set anew.
    for (u32 code : {(u32)PYCLI_NOTICE_PLAYER_ADDED, (u32)PYCLI_NOTICE_PLAYER_REMOVED, (u32)PYCLI_NOTICE_OWN_PARTY})
        if (byPlayer) FrRegisterNotice(o->frame, code);
        else FrUnregisterNotice(o->frame, code);
    FrSetMouseFlags(o->frame, 0x11, 0);
    // The target bit is already right by now; this call is for telling the parent in a town.
    EvaluateTarget(o, style, AvSelectGetTarget());
    RefreshBars(o, style);
    FrInvalidateLayout(o->frame);
}

// Switches the strip between live and greyed. The early return keeps a repeated call from redoing
// the children, and the bars and the name come last because they read the new bit.
void SetActive(Status* o, u32 style, u32 active) {
    const u32 inactive = active ? 0 : (u32)S_INACTIVE;
    if ((o->state & S_INACTIVE) == inactive) return;
    o->state = (o->state & ~(u32)S_INACTIVE) | inactive;
    if (HFrame dots = Child(o, C_DOTS)) FrShow(dots, active ? 1 : 0);
    // The label suspends itself on 0 and, on 1, redoes its texts to catch up on what it missed.
    if (HFrame name = Child(o, C_NAME)) FrSendMsg(name, 72, (void*)(uintptr_t)active, nullptr);
    // In a town an inactive strip can still be clicked.
    if (active || Outpost()) FrSetMouseFlags(o->frame, 0x11, 0);
    else FrSetMouseFlags(o->frame, 0, 0xFFFFFFFF);
    RefreshBars(o, style);
    NameColour(o, style);
}

// Handles button 0 alone. The click selects in either style; the agent actions are an extra for
// strips with numbers while the command is held.
void Click(Status* o, u32 style, const FrMouseMsg* m) {
    if (!m || m->button != 0) return;
    u32 flags;
    if (style & STYLE_NUMBERS) {
        if (GmIsCommand148Held() && o->agent && AvHasCharacter(o->agent)) {
            // A dead agent gets one action. A living one gets an action for each bar the strip
            // has, so a strip with both bars sends two.
            if (o->state & S_DEAD) {
                ChCliSendAgentAction(0, o->agent);
            } else {
                if (Child(o, C_HEALTH)) ChCliSendAgentAction(5, o->agent);
                if (Child(o, C_ENERGY)) ChCliSendAgentAction(1, o->agent);
            }
        }
        flags = (m->modifiers & 1) ? 7 : 6;
    } else {
        flags = (m->modifiers & 1) ? 3 : 6;
    }
    // The id is a player's or an agent's, and the notice posted next must match: both choices test
    // the same field.
    u32 select[2] = {flags, o->player ? o->player : o->agent};
    FrPostNotice(o->player ? NOTICE_SELECT_PLAYER : NOTICE_SELECT_AGENT, select, nullptr);
    if (Outpost()) FrNotifyParent(o->frame, CODE_SELECTED, (void*)(uintptr_t)1, nullptr);
}

// One area passes from call to call, so the order of placement is the order in which the children
// claim room. The name comes last and gets the remainder.
void Arrange(const Status* o, u32 style, float w, float h) {
    if (w == 0 || h == 0) return;
    FrRect area{0, 0, w, h};
    if (HFrame portrait = Child(o, C_PORTRAIT)) {
        FrLayoutPlace(portrait, 134, &area, nullptr);
        FrRectInset(4, &area, 3);
    }
    HFrame energy = Child(o, C_ENERGY), health = Child(o, C_HEALTH);
    if (energy) {
        if (health) {
            // With both bars present the energy bar gets a strip 12 high, the same 12 that Measure
            // adds for it.
            FrPlaceSize size{8, 0, 12};
            FrLayoutPlace(energy, 289, &area, &size);
        } else {
            FrLayoutPlace(energy, 96, &area, nullptr);
        }
    }
    if (health) FrLayoutPlace(health, 96, &area, nullptr);
    FrRectInset(4, &area, 3);
    FrRectInset(8, &area, 4);
    if (HFrame mark = Child(o, C_PARTY)) FrLayoutPlace(mark, 134, &area, nullptr);
    // Hidden dots are passed over, so an inactive strip leaves their room to the name.
    if (HFrame dots = Child(o, C_DOTS); dots && FrIsShown(dots)) {
        FrLayoutPlace(dots, 138, &area, nullptr);
        FrRectInset(8, &area, 4);
    }
    if (HFrame name = Child(o, C_NAME)) {
        if ((style & STYLE_ALWAYS_CHARACTER) || (o->agent && AvGetKind(o->agent) == KIND_CHARACTER)) {
            FrRectInset(4, &area, 2);
            FrLayoutPlace(name, 6, &area, nullptr);
        } else {
            FrLayoutPlace(name, 2, &area, nullptr);
        }
    }
}

// A thin strip is 8 % of its long side, at least 4 and otherwise no more than the room offered:
// 200 by 50 gives a height of 16, and 30 by 20 gives 2.4, raised to 4. When it is taller than
// wide, the width is worked out the same way.
FrSize Measure(const Status* o, u32 style, float w, float h) {
    FrSize size{w, 22};
    if (style & STYLE_THIN) {
        if (h <= w) {
            const float t = 0.08f * w < h ? 0.08f * w : h;
            size = FrSize{w, t > 4 ? t : 4};
        } else {
            const float t = 0.08f * h < w ? 0.08f * h : w;
            size = FrSize{t > 4 ? t : 4, h};
        }
    }
    if (Child(o, C_HEALTH) && Child(o, C_ENERGY)) size.h += 12;
    return size;
}

void Create(const FrMsgRecord* r, const void* in) {
    if (Of(r)) EdAssertFail("!obj", kSrc, ED_LINE(330));
    Status* o = new (MemAlloc(sizeof(Status), 0, kSrc, ED_LINE(331))) Status{r->frame, 0, 0, 0};
    *r->param = (uintptr_t)o;
    const u32 style = r->style;
    // From here on the numbers are the children's own style bits, not the STYLE_ values above.
    u32 barStyle = (style & STYLE_THIN) ? 0x18100 : 0x8100;
    if (style & STYLE_BAR_EXTRA) barStyle |= 0x20000;
    const GmShellCalls& shell = GmShell();
    for (u32 id : {(u32)C_ENERGY, (u32)C_HEALTH}) {
        if (!(style & (id == C_ENERGY ? STYLE_ENERGY : STYLE_HEALTH))) continue;
        // The meter's procedure comes from the shell's table, so it has to be registered before a
        // strip with bars is created.
        if (!shell.meterBar) EdAssertFail("the meter is registered", kSrc, ED_LINE(340));
        if (HFrame bar = FrCreate(r->frame, barStyle, id, shell.meterBar, 0, nullptr)) {
            // Sets the bar's range; the fills sent later are parts of this number.
            ToBar(bar, 74, BAR_MAX);
            FrSetZOrder(bar, -1);
        }
    }
    // A strip with numbers consists of its bars alone, without dots or name.
    if (!(style & STYLE_NUMBERS)) {
        if (!(style & STYLE_COMPACT)) FrCreate(r->frame, 0x100, C_DOTS, GmAgentStatusDotProc, 0, nullptr);
        // These are the name label's styles: 0x1000 drops the level, 0x4000 makes it faint and
        // 0x8000 treats the agent as a character.
        u32 labelStyle = (style & STYLE_COMPACT) ? 0x1100 : 0x100;
        if (style & STYLE_BAR_EXTRA) labelStyle |= 0x4000;
        if (style & STYLE_ALWAYS_CHARACTER) labelStyle |= 0x8000;
        if (HFrame name = FrCreate(r->frame, labelStyle, C_NAME, GmAgentNameLabelProc, 0, nullptr))
            FrSendMsg(name, 73, (void*)(uintptr_t)16, nullptr);
    }
    // The creation data points to a word with the agent's id. Without it the strip starts unbound
    // and waits for message 70 or 72. The children must exist already, since this hands them the
    // agent.
    Follow(o, style, in ? (u32) * (const uintptr_t*)in : 0, 0, false);
    // The tick serves to redraw the pools, so a strip without bars goes without it.
    if (Child(o, C_HEALTH) || Child(o, C_ENERGY)) FrRegisterNotice(r->frame, FR_NOTICE_TICK);
    for (u32 code : {(u32)NOTICE_AVATAR, (u32)NOTICE_AVATAR_GONE, (u32)NOTICE_STATUS, (u32)NOTICE_TARGETS})
        FrRegisterNotice(r->frame, code);
}

// A notice without data reads as zeros. Callers that compare ids therefore first check that their
// own is not 0, or an unbound strip would match.
u32 Word(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }

// ---- the status dots and the party mark ----

struct ListRecipe {
    // cells counts the images used, which may be fewer than the texture holds: 32 by 32 in cells
    // of 16 by 16 has room for 4, and kMarks uses 3.
    u32 file, format, cells;
    u32 cell[2], texture[2];
};
const ListRecipe kBits = {143004, 2, 4, {16, 16}, {32, 32}};
const ListRecipe kMarks = {164481, 15, 3, {16, 16}, {32, 32}};
const ListRecipe kParty = {301080, 2, 3, {32, 32}, {128, 32}};

// Shared by all frames of their class. The counts below decide when they are loaded and closed.
HFrameImageList g_bits, g_marks, g_party;
u32 g_dotUsers, g_partyUsers;

HFrameImageList Load(const ListRecipe& r) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(r.file, name);
    return FrImageListLoad(r.format, 7, 18, r.cell, r.texture, name, r.cells);
}

// Entry i belongs to child 1 + i and cell i of g_bits; child 0 is the activity mark. A status of
// 0x82 shows children 1 and 2. The mask 0x8882 in the status notice is these four bits together
// and must change with them.
const u32 kDotBits[4] = {0x80, 0x2, 0x800, 0x8000};

struct Dots {
    HFrame frame;
    u32 agent;
};

void DotsShowBits(const Dots* d, u32 status) {
    for (u32 i = 0; i < 4; i++)
        if (HFrame c = FrGetChild(d->frame, 1 + i)) FrShow(c, (status & kDotBits[i]) ? 1 : 0);
    FrInvalidateLayout(d->frame);
}

// Marks 1 to 3 pick cells 0 to 2, and 0 hides the dot. A greater mark is logged and what was shown
// stays.
void DotsShowMark(const Dots* d, u32 mark) {
    HFrame c = FrGetChild(d->frame, 0);
    if (!c) return;
    if (mark > 3) {
        LogPrintf(2, "GmAgentStatusDot: agent %u has unknown status mark %u", d->agent, mark);
        return;
    }
    if (mark) FrSendMsg(c, 72, (void*)(uintptr_t)(mark - 1), nullptr);
    FrShow(c, mark ? 1 : 0);
    FrInvalidateLayout(d->frame);
}

// The notices report later changes, so the present status and activity are read once here.
// Anything but a valid character hides all five dots.
void DotsFollow(Dots* d, u32 agent) {
    d->agent = agent;
    if (agent && AvIsAgentValid(agent) && AvGetKind(agent) == KIND_CHARACTER) {
        DotsShowBits(d, AvGetStatusFlags(agent));
        DotsShowMark(d, AvGetCharActivity(agent));
        return;
    }
    for (u32 i = 0; i < 5; i++)
        if (HFrame c = FrGetChild(d->frame, i)) FrShow(c, 0);
    FrInvalidateLayout(d->frame);
}

u32 DotsShown(HFrame frame) {
    u32 n = 0;
    for (u32 i = 0; i < 5; i++)
        if (HFrame c = FrGetChild(frame, i); c && FrIsShown(c)) n++;
    return n;
}

}  // namespace

u32 GmAgentStatusProc(const FrMsgRecord* record, void* in, void* out) {
    Status* o = Of(record);
    const u32 style = record->style;
    switch (record->message) {
    case FR_MSG_CREATE: Create(record, in); break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70:
        if (o) Follow(o, style, (u32)(uintptr_t)in, 0, false);
        return 1;
    case 71:
        if (o) SetActive(o, style, (u32)(uintptr_t)in ? 1 : 0);
        return 1;
    case 72:
        if (o) Follow(o, style, ChCliPlayerGetAgentId((u32)(uintptr_t)in), (u32)(uintptr_t)in, true);
        return 1;
    case 73:
        if (o) {
            const u32 before = o->state;
            // The parent sets or clears the target mark directly, without a look at the selected
            // target. In a town this is how the mark leaves a strip that stays bound.
            o->state = in ? o->state | S_TARGET : o->state & ~(u32)S_TARGET;
            if (before != o->state) {
                Highlights(o, style);
                NameColour(o, style);
            }
        }
        return 1;
    case 74:
        if (o)
            if (HFrame name = Child(o, C_NAME)) FrSendMsg(name, 75, in, nullptr);
        return 1;
    case 75:
        if (o)
            if (HFrame name = Child(o, C_NAME)) FrSendMsg(name, 76, in, nullptr);
        return 1;
    case NOTICE_AVATAR:
    case NOTICE_AVATAR_GONE:
        if (o && (style & STYLE_TRACK_AVATAR) && o->agent && Word(in, 0) == o->agent) {
            o->state = record->message == NOTICE_AVATAR ? o->state & ~(u32)S_GONE : o->state | S_GONE;
            NameColour(o, style);
        }
        return 0;
    case NOTICE_STATUS:
        // Word 2 must include the dead bit for the strip to react, and word 1 then says whether it
        // is set. The bars are redone at once because Pool empties a dead agent's.
        if (o && o->agent && Word(in, 0) == o->agent && (Word(in, 2) & STATUS_DEAD)) {
            o->state = (Word(in, 1) & STATUS_DEAD) ? o->state | S_DEAD : o->state & ~(u32)S_DEAD;
            NameColour(o, style);
            RefreshBars(o, style);
        }
        return 0;
    case NOTICE_TARGETS:
        if (o) EvaluateTarget(o, style, Word(in, 4));
        return 0;
    case NOTICE_PARTY_MEMBER:
        // The entries are pointer-sized: the second points to the player's id, so both the data
        // and that pointer are checked before it is read.
        if (o && !Word(in, 0) && in && ((const uintptr_t*)in)[1] && *(const u32*)((const uintptr_t*)in)[1] == o->player)
            if (HFrame mark = Child(o, C_PARTY))
                FrShow(mark, PyCliPartyIsPlayerMarked(PyCliGetParty(), o->player) ? 1 : 0);
        return 0;
    case PYCLI_NOTICE_PLAYER_ADDED: {
        const PyCliEntryNotice* n = (const PyCliEntryNotice*)in;
        const PyCliPlayerEntry* e = n ? (const PyCliPlayerEntry*)n->entry : nullptr;
        if (o && o->player && e && n->partyId == 0 && e->player == o->player) PartyMark(o);
        return 0;
    }
    case PYCLI_NOTICE_PLAYER_REMOVED:
        if (o && o->player && in && Word(in, 0) == 0 && Word(in, 1) == o->player) PartyMark(o);
        return 0;
    case PYCLI_NOTICE_OWN_PARTY:
        if (o && o->player) PartyMark(o);
        return 0;
    case FR_NOTICE_TICK:
        if (o) RefreshBars(o, style);
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (o) Click(o, style, (const FrMouseMsg*)in);
        return 0;
    case FR_MSG_MOUSE_OVER:
        if (o) {
            o->state = in ? o->state | S_MOUSE : o->state & ~(u32)S_MOUSE;
            Highlights(o, style);
        }
        // Leaves the switch so that the default handling sees the mouse message too.
        break;
    case FR_MSG_ENABLED:
        if (in) FrSetMouseFlags(record->frame, 0x11, 0);
        else FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, style, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(o, style, m->w, m->h);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmAgentStatusDotProc(const FrMsgRecord* record, void* in, void* out) {
    Dots* d = record->param ? (Dots*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
        // Counting users loads the lists for the first and closes them after the last. The test
        // for 0 when counting down keeps the number from wrapping round.
        if (!g_dotUsers++) {
            g_bits = Load(kBits);
            g_marks = Load(kMarks);
        }
        break;
    case FR_MSG_CLASS_END:
        if (g_dotUsers && !--g_dotUsers) {
            HandleCloseSafe(g_bits);
            HandleCloseSafe(g_marks);
            g_bits = g_marks = nullptr;
        }
        break;
    case FR_MSG_CREATE: {
        d = new (MemAlloc(sizeof(Dots), 0, kSrc, ED_LINE(540))) Dots{record->frame, 0};
        *record->param = (uintptr_t)d;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        for (u32 i = 0; i < 5; i++) {
            // The image list and the cell to show. The pair lives for one pass of the loop, so the
            // child has to take its values while it is being created. Without a loaded list the
            // child gets no pair.
            uintptr_t pair[2] = {(uintptr_t)(i ? g_bits : g_marks), i ? i - 1 : 0};
            HFrame c = FrCreate(record->frame, 1, i, CtlImageListProc, pair[0] ? (uintptr_t)pair : 0, nullptr);
            if (c) FrSetMouseFlags(c, 0, 0xFFFFFFFF);
        }
        FrRegisterNotice(record->frame, NOTICE_STATUS);
        FrRegisterNotice(record->frame, NOTICE_MARK);
        break;
    }
    case FR_MSG_DESTROY:
        if (d) {
            MemFree(d);
            *record->param = 0;
        }
        break;
    case 70:
        if (d) DotsFollow(d, (u32)(uintptr_t)in);
        return 1;
    case NOTICE_STATUS:
        // Passes over status changes that touch none of the four dot bits.
        if (d && d->agent && Word(in, 0) == d->agent && (Word(in, 2) & 0x8882)) DotsShowBits(d, Word(in, 1));
        return 0;
    case NOTICE_MARK:
        if (!d) return 0;
        if (d->agent && Word(in, 0) == d->agent) {
            DotsShowMark(d, Word(in, 1));
        } else if (HFrame c = FrGetChild(record->frame, 0)) {
            FrShow(c, 0);
            FrInvalidateLayout(record->frame);
        }
        return 0;
    case FR_MSG_ARRANGE:
        if (in) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            // Dots are square, at most 16, and fill from the right edge: in 80 by 20 the first one
            // shown sits at x 64, y 2 and the next at x 48. Hidden ones leave no hole, which is
            // why showing or hiding a dot invalidates the layout.
            const float s = h < 16 ? h : 16;
            float x = w;
            for (u32 i = 0; i < 5; i++) {
                HFrame c = FrGetChild(record->frame, i);
                if (!c || !FrIsShown(c)) continue;
                x -= s;
                FrSetRectAnchored(c, FrPoint{x, (h - s) / 2}, FrSize{s, s});
            }
        }
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            // Has to match the arranging below the same limit of 16: three dots shown at height 20
            // ask for 48 by 16.
            const float s = m->h < 16 ? m->h : 16;
            *m->wanted = FrSize{DotsShown(record->frame) * s, s};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Keeps no record of its own: the strip creates, shows and hides the mark, and this procedure
// draws it and shares the list by the same counting as the dots.
u32 GmAgentStatusPartyMarkProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
        if (!g_partyUsers++) g_party = Load(kParty);
        break;
    case FR_MSG_CLASS_END:
        if (g_partyUsers && !--g_partyUsers) {
            HandleCloseSafe(g_party);
            g_party = nullptr;
        }
        break;
    case FR_MSG_CREATE: FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF); break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* draw = (const FrDrawRecord*)in;
        // Draws nothing when the list failed to load or the layer bit 0x20 is not among those
        // asked for.
        if (g_party && draw && (draw->layers & 0x20)) {
            const float rect[4] = {0, 0, draw->width, draw->height};
            FrAddImageListQuad(record->frame, rect, g_party, 1, 5, nullptr);
        }
        break;
    }
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{24, 24};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
