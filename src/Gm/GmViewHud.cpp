// The game view's heads-up display: the fixed children made when the view is made (one set
// for a player, another for an observer, and the ones both have), their remembered
// placements, the hiding of the display when the map was entered without a loading screen,
// and the full-screen world map that fades in and out over the view.
#include <string>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/GmShell.h"
#include "Gm/GmTarget.h"
#include "Gm/GmViewHud.h"
#include "Gr/GrDev.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"

namespace {

// The view's own places of the windows its dialog form may leave out.
constexpr const wchar* kDialogPlaces = u"GmView-DialogPlaces";
// The view's own places of its display without its form, and of the mission status in an outpost
// and in a battle (each form is kept once made, so each place has its own).
constexpr const wchar* kHudPlaces = u"GmView-HudPlaces";
constexpr const wchar* kStatusInOutpost = u"GmView-StatusInOutpost";
constexpr const wchar* kStatusBesideInventory = u"GmView-StatusBesideInventory";
constexpr const wchar* kStatusInBattle = u"GmView-StatusInBattle";
// The view placed its mission status itself, in an outpost: the status follows the inventory.
bool g_statusFollows;
// The left edge of the inventory's own place at the right edge of the view.
// The inventory keeps to the right edge, clear of the skill bar's frame (which reaches 727).
constexpr u32 kInventoryWidth = 288, kInventoryLeft = 1024 - 4 - kInventoryWidth;
// The player's three bars under the skill bar, health, energy and the level's progress, top
// down, each tall enough for its words, one unit apart. A bar's frame stands 2 units outside
// the bar: the lowest bar keeps that much above the view's bottom edge, which would cut its
// frame and its label, and the highest as much below the skill bar.
constexpr u32 kBarHeight = 13, kBarGap = 1, kBarFrame = 2;
constexpr u32 kBarTop[3] = {768 - kBarFrame - 3 * kBarHeight - 2 * kBarGap, 768 - kBarFrame - 2 * kBarHeight - kBarGap,
                            768 - kBarFrame - kBarHeight};
constexpr u32 kSkillBarTop = kBarTop[0] - kBarFrame - 50;

enum : u32 {
    CHILD_COUNT = 134,
    CHILD_CINEMATIC = 1,
    CHILD_TRADE = 112,
    CHILD_DISTRICT = 76,
    CHILD_CLOCK = 15,
    CHILD_INVENTORY = 35,
    ROW_INV_AUXILIARY = 20,
    CHILD_WORLD_MAP = 133,
    NO_TITLE = 0,
    FLAG_MATCH_STARTED = 0x10,   // the match's introduction was considered for this view
    FLAG_HUD_WAITS = 0x20,       // entered without a loading screen; waits for the cinematic's end
    FLAG_HUD_SUPPRESSED = 0x40,  // the map's kind keeps the display away
    FLAG_CINEMATIC = 0x40000,
    FLAG_WORLD_MAP = 0x80000,
    WORLD_MAP_OPENING = 0,
    WORLD_MAP_CLOSING = 1,
    WORLD_MAP_OPEN = 2,
    TIMER_WORLD_MAP = 1,
};

// Which views get a child.
enum Set : u32 { PLAYER, OBSERVER, BOTH };

struct HudChild {
    u32 id;
    const char16_t* name;
    u32 title;
    u32 style;
    i32 z;
    Set set;
    u32 agentMessage;  // 70 or 71: sent the player's agent after creation; 0 none
};

// In the order they are made: the observer or the player set, then the common ones.
const HudChild kChildren[] = {
    {86, u"ObserveAuto", 743, 0, 0, OBSERVER, 0},
    {88, u"ObservedPartiesHud", 744, 0, -3, OBSERVER, 0},
    {92, u"NpcDialogue1", 731, 0, 0, PLAYER, 0},
    {93, u"NpcDialogue2", 732, 0, 0, PLAYER, 0},
    {11, u"Bundle", 734, 0, 2, PLAYER, 0},
    {13, u"Compass", 735, 0, -1, PLAYER, 0},
    {75, u"Effects", 737, 0x1000, -2, PLAYER, 70},
    {95, u"Hint", 741, 0, 0, PLAYER, 0},
    {79, u"LevelProgress", 739, 0, 0, PLAYER, 0},
    {84, u"MissionProgress", 742, 0, 0, PLAYER, 0},
    {101, u"SkillBar", 745, 0xC000, 0, PLAYER, 71},
    {104, u"SkillWarmup", 747, 0, 1, PLAYER, 0},
    {103, u"SkillUpkeep", 748, 0x3000, 0, PLAYER, 70},
    {108, u"StatEnergy", 738, 0x92000, 1, PLAYER, 70},
    {109, u"StatHealth", 740, 0xA2000, 1, PLAYER, 70},
    {112, u"BtnTrade", 39368, 0x20000, 0, PLAYER, 0},
    {113, u"WeaponBar", 752, 0, 0, PLAYER, 0},
    {94, u"Blurb", 733, 0, 0, BOTH, 0},
    {12, u"Chat", 845, 0, 0, BOTH, 0},
    {14, u"DamageMonitor", 51742, 0, 1, BOTH, 0},
    {76, u"District", 736, 0x2000, 0, BOTH, 0},
    {77, u"DnStat", 57883, 0, 0, BOTH, 0},
    {15, u"StClock", 78872, 0x800, 9, BOTH, 0},
    {85, u"MissionStatus", 59866, 0, 4, BOTH, 0},
    {96, u"NotifyText", 51771, 0, 0, BOTH, 0},
    {7, u"Perf", NO_TITLE, 0, 8, BOTH, 0},
    {102, u"SkillMonitor", 746, 0, 1, BOTH, 0},
    {110, u"StartMenuBar", 749, 32, 7, BOTH, 0},
    {111, u"Target", 750, 0, 0, BOTH, 0},
};

// {child id, flags (bit 0 always shown), window preference slot}: the first 26 rows while
// playing, the other 9 while observing.
struct Placement {
    u32 child, flags, slot;
};
const Placement kPlacements[] = {
    {11, 1, 3},   {12, 0, 4},   {13, 0, 7},   {14, 0, 8},   {15, 0, 6},   {76, 0, 10},  {77, 0, 11},
    {75, 0, 12},  {79, 0, 29},  {84, 0, 14},  {85, 1, 15},  {92, 0, 0},   {93, 0, 1},   {94, 0, 2},
    {95, 0, 13},  {96, 0, 17},  {101, 0, 20}, {102, 0, 21}, {103, 0, 23}, {104, 0, 24}, {110, 1, 26},
    {108, 0, 28}, {109, 0, 30}, {111, 0, 31}, {112, 0, 33}, {113, 0, 34}, {12, 0, 5},   {14, 0, 9},
    {85, 0, 16},  {86, 0, 18},  {88, 0, 19},  {102, 0, 22}, {104, 0, 25}, {110, 1, 27}, {111, 0, 32},
};
const u32 kPlayingRows = 26;

FrProc g_procs[CHILD_COUNT];
FrProc g_promotion;  // child 270, made on demand beyond the fixed children
void (*g_matchStart)(HFrame view);

void MatchStart(HFrame view) {
    if (GmViewGetFlags() & FLAG_MATCH_STARTED) return;
    GmViewSetFlags(FLAG_MATCH_STARTED, 0);
    if (g_matchStart) g_matchStart(view);
}

const Placement* Rows(u32* count) {
    const bool observing = MsCliIsObserving();
    *count = observing ? (u32)(sizeof kPlacements / sizeof kPlacements[0]) - kPlayingRows : kPlayingRows;
    return observing ? kPlacements + kPlayingRows : kPlacements;
}

// The status icon and the clock are this module's own windows, the trade button and the
// district picker the interface's controls; the others are registered at start-up.
FrProc ProcOf(u32 child) {
    if (g_procs[child]) return g_procs[child];
    switch (child) {
    case 77: return DnStatProc;
    case CHILD_CLOCK: return StClockProc;
    case CHILD_TRADE: return GmShellOr(GmShell().button, CtlBtnProc);
    case CHILD_DISTRICT: return GmShell().district;
    default: return nullptr;
    }
}

// A new child takes the hide reasons its id already has.
void ShowByHide(HFrame frame, u32 child) {
    if (child < CHILD_COUNT && GmViewGetChildHide(child)) FrShow(frame, 0);
}

HFrame Make(HFrame view, const HudChild& c, u32 style) {
    FrProc proc = ProcOf(c.id);
    if (!proc) {
        std::string what = "the view's child ";
        for (const char16_t* p = c.name; *p; p++) what += (char)*p;
        GmLogNoProcedure(what.c_str());
        return 0;
    }
    // The trade button's label is its creation parameter.
    const uintptr_t param = c.id == CHILD_TRADE ? (uintptr_t)TextFromId(1094) : 0;
    HFrame frame = FrCreate(view, style, c.id, proc, param, c.name);
    if (!frame) return 0;
    if (c.title != NO_TITLE) FrSetTitle(frame, TextFromId(c.title));
    if (c.z) FrSetZOrder(frame, c.z);
    ShowByHide(frame, c.id);
    if (c.agentMessage) {
        const u32 agent = AvGetPlayerAgent();
        FrSendMsg(frame, c.agentMessage, (void*)(uintptr_t)agent, nullptr);
    }
    if (c.id == CHILD_DISTRICT) {
        // The district picker starts from the district the player is in.
        u32 district[4] = {MsCliGetMapId(), (u32)GcGetTerritory(), MsCliGetDistrictLanguage(),
                           (u32)MsCliGetDistrictNumber()};
        FrSendMsg(frame, 70, district, nullptr);
    }
    return frame;
}

// The constant row of the current map; none while no map is known.
const ConstMissionRec* MapRow() {
    const u32 id = MsCliGetMapId();
    return id < CONST_MAP_COUNT ? ConstMissionGet(id) : nullptr;
}

bool Wanted(const HudChild& c, bool observing, bool outpost) {
    if (c.set == PLAYER && observing) return false;
    if (c.set == OBSERVER && !observing) return false;
    if (c.id == 113 && MapRow() && MapRow()->values[0] == 5) return false;
    if (c.id == 76 && !(outpost && MsCliGetDistrictNumber() != 0)) return false;
    if (c.id == 7 && !ParamGetFlag(PARAM_PERF)) return false;
    return true;
}

void MakeCinematicFrame(HFrame view, u32 style) {
    if (FrGetChild(view, CHILD_CINEMATIC)) return;
    FrProc proc = ProcOf(CHILD_CINEMATIC);
    if (!proc) {
        GmLogNoProcedure("the cinematic effects frame");
        return;
    }
    if (HFrame f = FrCreate(view, style, CHILD_CINEMATIC, proc, 0, nullptr)) FrSetZOrder(f, 5);
}

void ApplyPlacement(HFrame view, const Placement& row) {
    HFrame frame = FrGetChild(view, row.child);
    if (!frame) return;
    PrWindowRecord r;
    PrGetWindow(row.slot, &r);
    static const u32 kBitOf[6] = {0, 0x1, 0x2, 0x10, 0x8, 0x4};
    FrPlacement p{0, r.x1, r.y2, r.x2, r.y1};
    for (u32 bit = 1; bit <= 5; bit++)
        if (r.flags & (1u << bit)) p.flags |= kBitOf[bit];
    FrSetPlacement(frame, &p);
    const bool hidden = !(row.flags & 1) && !(r.flags & PR_WINDOW_ON);
    GmViewSetChildHide(view, row.child, 3, hidden ? 1 : 0);
}

u32 WorldMapState(HFrame map) { return (u32)FrGetUserData(map); }

// A reminder for a hero in the chat: its name and the text, which names the key of a command
// (the command's number while no key is bound to it).
void Remind(u32 agent, u32 text, u32 command) {
    u32 index = 0, key = 0;
    const CodedString* reminder = FrKeyMapFind(command, &index, &key)
                                      ? TextFormat(text, (u32)TEXT_PARAM_CODED1, ConstKeyGetName(key), 0u)
                                      : TextFormat(text, (u32)TEXT_PARAM_NUM1, command, 0u);
    const wchar* name = ChCliAgentGetName(agent);
    CommCliPostText(11, TextFormat(1643, (u32)TEXT_PARAM_CODED1, name ? name : TextFromId(3), 11u, reminder, 0u));
}

// The heroes that came along: in an explorable area one with an empty skill bar or without a
// weapon is pointed out; hero 16 is told of the map's own rule.
void HeroReminders() {
    const bool explorable = MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE;
    const bool mapRule = MsCliGetMapId() < CONST_MAP_COUNT && (MsCliGetMapFlags() & 0x40000);
    u32 cursor = 0;
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor)) {
        if (!hero->agent) continue;
        if (explorable) {
            u32 used = 0;
            for (u32 slot = 0; slot < 8; slot++) {
                u32 skill = 0, copy = 0;
                ChCliGetSkillbarSlot(hero->agent, slot, &skill, &copy);
                used |= skill;
            }
            if (!used) Remind(hero->agent, 56560, 143);
            // A hero whose inventory is not known yet is not taken for one without a weapon.
            if (const ItCliInvId inventory = GmItemAgentToInventory(hero->agent);
                ItCliHasInventory(inventory) && !ItCliGetEquippedItem(inventory, 0, nullptr))
                Remind(hero->agent, 56561, 139);
        }
        if (hero->hero == 16 && mapRule)
            CommCliPostText(10, TextFormat(82876, (u32)TEXT_PARAM_CODED1, TextFromId(82779), 0u));
    }
}

}  // namespace

void GmViewHudPlayerAgent(HFrame view, u32 agent) {
    for (const HudChild& c : kChildren)
        if (c.agentMessage)
            if (HFrame frame = FrGetChild(view, c.id))
                FrSendMsg(frame, c.agentMessage, (void*)(uintptr_t)agent, nullptr);
}

void GmViewSetChildProc(u32 child, FrProc proc) {
    if (child == GM_VIEW_CHILD_PROMOTION) {
        g_promotion = proc;
        return;
    }
    ED_ASSERT(child < CHILD_COUNT, "GmView", ED_LINE(1302));
    g_procs[child] = proc;
}

void GmViewSetMatchStart(void (*start)(HFrame view)) { g_matchStart = start; }

FrProc GmViewGetChildProc(u32 child) {
    if (child == GM_VIEW_CHILD_PROMOTION) return g_promotion;
    return child < CHILD_COUNT ? g_procs[child] : nullptr;
}

void GmViewHudCreate(HFrame view, u32 param) {
    const bool observing = MsCliIsObserving();
    const bool outpost = MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN;
    // The trade button waits for a target that can trade.
    if (!observing) GmViewSetChildHide(view, CHILD_TRADE, 0, 1);
    for (const HudChild& c : kChildren) {
        if (!Wanted(c, observing, outpost)) continue;
        u32 style = c.style;
        if (c.id == 101 && outpost) style = 0xE000;
        Make(view, c, style);
        // After the clock: in an outpost the auxiliary inventory pane opens when the player's
        // inventory holds its bag (index 6).
        if (c.id == CHILD_CLOCK && outpost && ItCliHasPlayerInventory() && ItCliGetBagId(6))
            GmWindowOpen(view, ROW_INV_AUXILIARY, 1, 0);
    }
    // Without the view's form among the loaded forms the clock and the compass, which measure
    // to whatever they are offered, would cover the whole view and take its clicks: the clock
    // then keeps to the bottom right corner, the compass to the right edge a little below the
    // middle. So do the fighting display's panels keep to their places: the bar
    // with its warm-up above it and health, energy and the level's progress below it (in the
    // strip the windows keep clear, each bar tall enough for its words), the chosen target
    // just above the chat and as wide (its name and professions read whole there, clear of the
    // windows that open in the middle and of the inventory, which opens down the right edge
    // beside the skill bar), the effects and upkeeps at the
    // top left, the target's skills at the top, the damage and mission panels at the right,
    // the weapon bar left of the skill bar, the observer's option panel at the top left, the
    // start menu's button at the lower left and the chat above the button and the weapon bar;
    // the trade button under the target's skills, the district picker in the top right corner,
    // as wide and tall as its list may be, which takes its own size from the picker's corner;
    // the book reader, in its own size, right of the party window and above the skill bar; the
    // notify texts (a new quest, a mission's news) in a line above the skill bar's warm-up, clear
    // of the band along the bottom, which is the world's.
    // The mission status stands in a battle in the middle below the target's skills, as wide as
    // the score boxes need; in an outpost, where the player opens the windows that stand in the
    // middle (a merchant, the guild, the party search, the quest log, the skills), it keeps to
    // the lower right, right of them and of the skill bar, in the compass's column above the
    // clock, taller than wide so that its entries stack upwards there. The inventory opens at
    // the right edge as tall as its open bag needs, down over that corner: while it is open the
    // status keeps left of it, above the skill bar and its warm-up, at the same size.
    g_statusFollows = false;
    if (!FrApplyLayout(view, u"GmView")) {
        const FrIntSize design{1024, 768};
        const u32 bottom = 0x1, left = 0x2, right = 0x4, top = 0x8;
        const u32 controls[][8] = {
            {15, 1024 - 100, 768 - 24, 96, 20, right | bottom, 0, 0},
            {101, 312, kSkillBarTop, 400, 50, bottom, 0, 0},
            {104, 312, kSkillBarTop - 36, 400, 32, bottom, 0, 0},
            {111, 4, 768 - 316 - 44, 300, 40, left | bottom, 0, 0},
            {109, 312, kBarTop[0], 400, kBarHeight, bottom, 0, 0},
            {108, 312, kBarTop[1], 400, kBarHeight, bottom, 0, 0},
            {79, 312, kBarTop[2], 400, kBarHeight, bottom, 0, 0},
            {75, 4, 4, 416, 52, top | left, 0, 0},
            {103, 4, 60, 416, 52, top | left, 0, 0},
            {102, 362, 4, 300, 40, top, 0, 0},
            {84, 720, 60, 300, 130, top | right, 0, 0},
            {14, 720, 200, 300, 240, top | right, 0, 0},
            {13, 1024 - 140, 450, 136, 150, right | bottom, 0, 0},
            {12, 4, 768 - 316, 300, 226, left | bottom, 0, 0},
            {110, 4, 768 - 28, 84, 21, left | bottom, 0, 0},
            {113, 100, 690, 200, 50, bottom | left, 0, 0},
            {86, 4, 120, 300, 120, top | left, 0, 0},
            {112, 462, 48, 100, 24, top, 0, 0},
            {76, 1024 - 304, 4, 300, 34, top | right, 0, 0},
            {10, 312, 40, 0, 0, top | left, 0, 0},
            {96, 312, kSkillBarTop - 36 - 76, 400, 24, bottom, 0, 0},
        };
        FrDefineLayout(view, kHudPlaces, &design, sizeof controls / sizeof controls[0], controls);
        const u32 inOutpost[1][8] = {{85, 1024 - 178, 768 - 336, 174, 308, right | bottom, 0, 0}};
        const u32 besideInventory[1][8] = {
            {85, kInventoryLeft - 4 - 174, 768 - 132 - 308, 174, 308, right | bottom, 0, 0}};
        const u32 inBattle[1][8] = {{85, (1024 - 420) / 2, 48, 420, 262, top, 0, 0}};
        if (outpost) FrDefineLayout(view, kStatusBesideInventory, &design, 1, besideInventory);
        FrDefineLayout(view, outpost ? kStatusInOutpost : kStatusInBattle, &design, 1, outpost ? inOutpost : inBattle);
        g_statusFollows = outpost;
    }
    GmViewApplyDialogLayout(view);
    GmViewPlaceHud(view, ~0u);
    // The start menu's shortcut icons the player placed, 16 down to 0.
    for (u32 entry = GM_START_MENU_ENTRIES; entry-- > 0;)
        if (GmStartMenuIsItemVisible(entry) && GmStartMenuHasIcon(entry) && !FrGetChild(view, 114 + entry))
            GmStartMenuRestoreIcon(entry, view, 114 + entry);
    const ConstMissionRec* row = MapRow();
    const bool suppressed = row && (row->values[3] == 4 || row->values[10] != 0);
    GmViewSetFlags(suppressed ? (u32)FLAG_HUD_SUPPRESSED : 0u, suppressed ? 0u : (u32)FLAG_HUD_SUPPRESSED);
    if (param & 1) {
        // No loading screen: the display stays hidden until the opening cinematic ends.
        GmViewSetFlags(FLAG_HUD_WAITS, 0);
        GmViewSetTargetFlags(FLAG_CINEMATIC, 0);
        GmViewSetHudHidden(view, 1, 1);
        MakeCinematicFrame(view, 0x1080);
    } else {
        GmViewSetFlags(0, FLAG_HUD_WAITS);
        MakeCinematicFrame(view, 0x80);
        MatchStart(view);
    }
    // In an outpost the chat tells of the guild invitations waiting: into a guild, into an
    // alliance, as a guest.
    if (outpost) {
        static const u32 kInvitations[3][2] = {{2, 32923}, {0, 32921}, {1, 32922}};
        for (const auto& k : kInvitations)
            if (const u32 count = GuCliInvitationCount(k[0]))
                CommCliPostText(10, TextFormat(k[1], (u32)TEXT_PARAM_NUM1, count, 0u));
    }
    HeroReminders();
    if (!(row && row->values[3] == 14)) HelpGuideRecentMission(MsCliGetMapId(), MsCliGetInstanceType());
}

namespace {
float g_size[2];  // the view's last layout size
}  // namespace

void GmViewArrange(HFrame view, const float size[2]) {
    const float width = size[0], height = size[1];
    float bottom = height - 95;
    if (GmViewGetTargetFlags() & FLAG_CINEMATIC) bottom -= 100;
    // The score summary stands centred above the bottom edge, at most 0.4 of the width wide.
    if (HFrame score = FrGetChild(view, 100)) {
        FrSize got;
        FrGetLayoutSize(&got, score, FrSize{0.4f * width, height});
        FrSetRectAnchored(score, FrPoint{(width - got.w) * 0.5f, bottom - got.h}, got);
    }
    // Display mode 0 is the full screen; any other (3: none chosen yet) a window.
    const u32 mode = GrDeviceHasDefault() ? GrDeviceGetMode(nullptr) : 3;
    FrApplyLayout(view, mode == 0 ? u"GmView-FullScreen" : u"GmView-Windowed");
    g_size[0] = width;
    g_size[1] = height;
}

void GmViewGetSize(float out[2]) {
    out[0] = g_size[0];
    out[1] = g_size[1];
}

void GmViewForgetSize() { g_size[0] = g_size[1] = 0; }

void GmViewApplyHudLayout(HFrame view) {
    if (!FrApplyLayout(view, u"GmView")) FrApplyLayout(view, kHudPlaces);
}

void GmViewApplyDialogLayout(HFrame view) {
    // The window table's windows open where the view's dialog form puts them. A window the form
    // does not place would stand in the lower left corner over the chat and the start menu's
    // button; the view's own places come first, so the announcement keeps to the top middle,
    // the friends window to the left above the chat, and a person's dialogue, the report window,
    // the trade window and the vendor window to the middle, each at its own size, the inventory
    // (which a trade opens beside it) to the right, as wide as its panes and as tall as they and
    // its open bag need, and the hero commanders (rows 0-6, which have no size of their own)
    // 340 x 100 down the left side, unless the form says otherwise.
    if (!FrApplyLayout(view, kDialogPlaces)) {
        const FrIntSize design{1024, 768};
        const u32 left = 0x2, top = 0x8;
        const u32 controls[][8] = {
            {25, 332, 60, 0, 0, top | left, 0, 0},     {31, 4, 120, 0, 0, top | left, 0, 0},
            {43, 330, 110, 0, 0, top | left, 0, 0},    {74, 362, 240, 0, 0, top | left, 0, 0},
            {71, 309, 200, 0, 0, top | left, 0, 0},    {35, kInventoryLeft, 40, kInventoryWidth, 0, top | left, 0, 0},
            {18, 4, 150, 340, 100, top | left, 0, 0},  {19, 4, 230, 340, 100, top | left, 0, 0},
            {20, 4, 310, 340, 100, top | left, 0, 0},  {21, 24, 170, 340, 100, top | left, 0, 0},
            {22, 24, 250, 340, 100, top | left, 0, 0}, {23, 24, 330, 340, 100, top | left, 0, 0},
            {24, 24, 410, 340, 100, top | left, 0, 0}, {72, 250, 60, 440, 520, top | left, 0, 0},
        };
        FrDefineLayout(view, kDialogPlaces, &design, sizeof controls / sizeof controls[0], controls);
    }
    FrApplyLayout(view, u"GmView-Dialog");
    GmViewPlaceStatus(view);
}

void GmViewPlaceStatus(HFrame view) {
    if (!g_statusFollows || !view || FrIsDestroying(view)) return;
    const HFrame inventory = FrGetChild(view, CHILD_INVENTORY);
    FrApplyLayout(view, inventory && !FrIsDestroying(inventory) ? kStatusBesideInventory : kStatusInOutpost);
}

void GmViewPlaceHud(HFrame view, u32 slot) {
    u32 count;
    const Placement* rows = Rows(&count);
    if (slot == ~0u) {
        for (u32 i = 0; i < count; i++) ApplyPlacement(view, rows[i]);
        return;
    }
    // A changed preference re-places the last row that keeps its placement there.
    for (u32 i = count; i-- > 0;) {
        if (rows[i].slot != slot) continue;
        ApplyPlacement(view, rows[i]);
        return;
    }
}

void GmViewSetHudHidden(HFrame view, u32 group, u32 on) {
    ED_ASSERT(group == 1 || group == 2, "GmView", ED_LINE(1362));
    // Group 1 (cinematics) reaches from child 10, group 2 (the world map) from 11 to 131.
    const u32 first = group == 1 ? 10 : 11, last = group == 1 ? 133 : 131;
    for (u32 child = first; child <= last; child++) GmViewSetChildHide(view, child, group, on);
}

void GmViewCinematicStarted(HFrame view) {
    GmViewSetTargetFlags(0, FLAG_CINEMATIC);
    GmCamSetRequest(0, 1);
    GmWalkStopAutoRun();
    GmViewSetHudHidden(view, 1, 1);
}

void GmViewCinematicEnded(HFrame view) {
    GmCamSetRequest(0, 0);
    GmViewSetHudHidden(view, 1, 0);
    if (GmViewGetFlags() & FLAG_HUD_WAITS) {
        GmViewSetFlags(0, FLAG_HUD_WAITS);
        GmViewSetTargetFlags(0, FLAG_CINEMATIC);
    }
    MatchStart(view);
}

void GmWorldMapShow(HFrame view, u32 open) {
    HFrame map = FrGetChild(view, CHILD_WORLD_MAP);
    if (open) {
        if (map && WorldMapState(map) != WORLD_MAP_CLOSING) return;
        if (!map) {
            FrProc proc = ProcOf(CHILD_WORLD_MAP);
            if (!proc) {
                GmLogNoProcedure("the world map");
                return;
            }
            // The world of the player's own map (no home map yet: the first world).
            const u32 home = MsCliGetHomeMapId();
            const u32 world = home < CONST_MAP_COUNT ? ConstMissionGet(home)->values[1] : 0;
            map = FrCreate(view, 160, CHILD_WORLD_MAP, proc, world, nullptr);
            if (!map) return;
            FrSetOpacity(map, 0);
        }
        FrSetUserData(map, WORLD_MAP_OPENING);
        FrFade(map, 0, 0, 1, 0.3f);
        FrSetTimer(view, TIMER_WORLD_MAP, 0.3f);
        u32 on = 1;
        FrSendMsg(map, 70, &on, nullptr);
        return;
    }
    if (!map) return;
    const u32 state = WorldMapState(map);
    ED_ASSERT(state <= WORLD_MAP_OPEN, "GmView", ED_LINE(3755));
    if (state == WORLD_MAP_OPENING) FrKillTimer(view, TIMER_WORLD_MAP);
    if (state == WORLD_MAP_OPEN) {
        GmViewSetFlags(0, FLAG_WORLD_MAP);
        GmViewSetHudHidden(view, 2, 0);
    }
    u32 off = 0;
    FrSendMsg(map, 70, &off, nullptr);
    FrSetUserData(map, WORLD_MAP_CLOSING);
    // Fade mode 1: the framework destroys the map when the fade ends.
    FrFade(map, 1, 1, 0, 0.3f);
}

void GmWorldMapToggle(HFrame view) {
    HFrame map = FrGetChild(view, CHILD_WORLD_MAP);
    GmWorldMapShow(view, map && WorldMapState(map) != WORLD_MAP_CLOSING ? 0 : 1);
}

u32 GmWorldMapIsOpen(HFrame view) {
    HFrame map = FrGetChild(view, CHILD_WORLD_MAP);
    return map && WorldMapState(map) == WORLD_MAP_OPEN ? 1 : 0;
}

void GmViewWorldMapOpened(HFrame view) {
    HFrame map = FrGetChild(view, CHILD_WORLD_MAP);
    ED_ASSERT(map != 0, "GmView", ED_LINE(9246));
    FrSetUserData(map, WORLD_MAP_OPEN);
    GmViewSetFlags(FLAG_WORLD_MAP, 0);
    GmViewSetHudHidden(view, 2, 1);
}

GmHudPlacements GmViewHudPlacements() {
    // The table's columns, each a list of its own, made once.
    static const auto columns = [] {
        constexpr u32 n = sizeof kPlacements / sizeof kPlacements[0];
        struct {
            u32 child[n], flags[n], slot[n];
        } c{};
        for (u32 i = 0; i < n; i++)
            c.child[i] = kPlacements[i].child, c.flags[i] = kPlacements[i].flags, c.slot[i] = kPlacements[i].slot;
        return c;
    }();
    u32 count = 0;
    const u32 first = (u32)(Rows(&count) - kPlacements);
    return {count, columns.child + first, columns.flags + first, columns.slot + first};
}
