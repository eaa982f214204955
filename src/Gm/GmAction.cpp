// Game actions: the game commands the view takes as hot keys, the gates every key press
// passes in order, what each command does on press and on release, and the developer keys.
#include <math.h>

#include <string>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Chat/Ct.h"
#include "CiCli/CiCli.h"
#include "CommCli/CommCli.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Gm/Gm.h"
#include "Gm/GmParty.h"
#include "Gm/GmTarget.h"
#include "Gr/GrCloth.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// The FLAG_ values are bits of ActionState::flags and the PREF_ values are preference numbers for
// PrGetFlag. FLAG_NAMES_FIRST and FLAG_NAMES_SECOND share their values with the 0x4000 and 0x8000
// categories that GmViewNameMask tests, and GmViewRefreshNameHighlight passes them straight in, so
// the two sets must change together.
enum : u32 {
    FLAG_SKILL_TEXTS = 0x4,
    FLAG_NAMES_FIRST = 0x4000,
    FLAG_NAMES_SECOND = 0x8000,
    FLAG_SUSPEND = 0x10000,
    FLAG_QUICK_TOGGLE = 0x20000,
    FLAG_WORLD_MAP_OPEN = 0x80000,
    PREF_NAMES_FIRST = 89,
    PREF_NAMES_SECOND = 90,
    PREF_CONCISE = 50,
    MOD_SHIFT = 4,
    MOD_SECOND = 2,
    DEV_MODIFIERS = 6,
    KEY_CONCISE = 68,
    HOT_ANY = 4,
    HOT_DEV = 0x29,
    HOT_RELEASE = 5,
    CHILD_CHAT = 12,
    CHILD_COMPASS = 13,
    CHILD_DEV_SOUND = 16,
    CHILD_DEV_TEXT = 17,
    CHILD_OBSERVE_CONFIRM = 87,
    CHILD_START_MENU = 110,
    // The icon of start-menu entry e is child 114 + e, and StartMenuNotify subtracts 114 to get
    // the entry back. Child numbers from 114 up to 113 + GM_START_MENU_ENTRIES must therefore stay
    // free for icons.
    CHILD_START_MENU_WINDOWS = 114,
    CHILD_WEAPON_BAR = 113,
    ROW_INVENTORY = 17,
    NOTICE_WINDOW_PLACED = 0x10000083,  // a window's decoration reports it moved or resized
    NOTICE_POST_PRESET = 0x10000034,    // {preset, f32 strength}: the view applies the preset
    POST_PRESETS = 9,
};

struct ActionState {
    // FLAG_ bits, which code outside can also change through GmViewSetFlags.
    u32 flags = 0;
    // The avatar mask last worked out by GmViewRefreshNameHighlight. It depends on the name flags,
    // the instance type and observing, so it goes stale until that function runs again.
    u32 nameMask = 0;
    u32 missionPoint = 0;  // the developer keys' index in mission point list 1
    u32 postPreset = 0;    // the next post-processing preset of the developer key; 9: off
};
// Shared by the key handlers, the skill code and the flag accessors. GmViewResetActions replaces
// the whole record each time the view's windows are created.
ActionState g_act;
FrProc g_devSound, g_devText;
// Stays null until GmViewSetSkillSlotUse supplies it, so Command tests it before the call.
u32 (*g_useBarSlot)(u32 agent, u32 slot);
// The interface's dialog look, pushed on the view's dialogs and table windows.
FrProc g_dialogProc;

u32 Observing() { return MsCliIsObserving() ? 1 : 0; }
u32 Explorable() { return MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE; }

// Passes a plain number in the message's input pointer and asks for no answer. A missing child
// makes it a silent no-op, so callers need not test for the window first.
void Send(HFrame view, u32 child, u32 message, uintptr_t value) {
    HFrame frame = FrGetChild(view, child);
    if (frame) FrSendMsg(frame, message, (void*)value, nullptr);
}

void RegisterList(HFrame view, const u32* list, u32 count) {
    for (u32 i = 0; i < count; i++) FrAddHotKey(view, list[i], HOT_ANY);
}
// Both ends are included: 129 to 132 registers four commands.
void RegisterRange(HFrame view, u32 first, u32 last) {
    for (u32 c = first; c <= last; c++) FrAddHotKey(view, c, HOT_ANY);
}

// Whether an agent's avatar belongs to a selection mask.
u32 Fits(u32 agent, u32 mask) {
    // Agent 0 means no agent, so an empty selection fits no mask.
    if (!agent) return 0;
    AvAgent* av = AvManagerFindAvatar(agent);
    float priority = 0;
    return av && av->Matches(mask, &priority) ? 1 : 0;
}

// Works in two steps because a pet record names its owner by agent, while the commander slots hold
// hero numbers: first hero number to agent, then agent to pet.
void HeroPet(u32 hero) {
    // The pet whose owner is the hero's agent, posted for its commander window.
    u32 cursor = 0, heroAgent = 0;
    while (const ChCliActiveHero* h = ChCliHeroEnumActive(&cursor))
        if (h->hero == hero) heroAgent = h->agent;
    if (!heroAgent) return;
    u32 index = 0;
    ChCliPet pet;
    while (ChCliPetNext(&index, &pet))
        if (pet.owner == heroAgent) {
            // The notice takes an address, so the agent is copied to a local. The return after it
            // means that just the first pet found is posted.
            u32 agent = pet.agent;
            FrPostNotice(0x100001AE, &agent, nullptr);
            return;
        }
}

// Hero number in commander slot 0-6. The result is 0 without a context, for a slot of 7 or more,
// and for an empty slot, so callers need a single test.
u32 CommanderHero(u32 slot) {
    GmContext* ctx = GmContextGet();
    return ctx && slot < 7 ? ctx->commanderSlots[slot] : 0;
}

// Commands 209-213 each work as a toggle: ask whether the window is open, end there with a second
// notice if it is, otherwise post the notice that opens it.
void BuildTemplate(u32 command) {
    if ((command == 209 || command == 212) && !ChCliGetPlayerFlagBit11()) return;
    // Maps commands 209-213 to the window numbers 2-6 used by the query notice. The receiver
    // answers by writing into open, which stays 0 if nobody answers.
    const u32 n = command - 207;
    u32 query = n, open = 0;
    FrPostNotice(0x100001B4, &query, &open);
    if (open) {
        FrPostNotice(0x100001B3, &query, nullptr);
        return;
    }
    const u32 own = AvGetPlayerAgent();
    // The load and save windows take the player's character; before the server has named it
    // there is none (a save record of agent 0 would have to carry the template itself).
    if (!own && command != 211) return;
    // The first word is the variant and the second the player's agent. Commands 209 and 210 share
    // one notice, as do 212 and 213, so the variant alone tells them apart. Variant 1 belongs to
    // the two commands that need player flag bit 11.
    u32 words[2] = {0, own};
    switch (command) {
    case 210: words[0] = 0; FrPostNotice(0x100001B5, words, nullptr); break;
    case 209: words[0] = 1; FrPostNotice(0x100001B5, words, nullptr); break;
    case 211: words[0] = 2; FrPostNotice(0x100001B6, words, nullptr); break;
    case 212: words[0] = 1; FrPostNotice(0x100001B7, words, nullptr); break;
    case 213: words[0] = 0; FrPostNotice(0x100001B7, words, nullptr); break;
    default: break;
    }
}

// Commander slot of a hero skill command, and the skill 0-7; 0 when the command is none.
u32 HeroSkillOf(u32 command, u32* slot, u32* skill) {
    // First command of each commander slot's eight skills. The codes are not contiguous: slot 2
    // ends at 252 and slot 3 starts at 262, with other commands between. Code 265 gives slot 3,
    // skill 3. When no range matches, slot and skill are left unwritten.
    static const u32 kFirst[7] = {229, 237, 245, 262, 270, 278, 286};
    for (u32 s = 0; s < 7; s++)
        if (command >= kFirst[s] && command < kFirst[s] + 8) {
            *slot = s;
            *skill = command - kFirst[s];
            return 1;
        }
    return 0;
}

// Flips the concise preference on press and flips it back on release, so the user's own setting
// returns whichever way it stood. FLAG_QUICK_TOGGLE marks the time between, and both key handlers
// test it to keep the two flips paired.
void QuickToggle(HFrame view, u32 engage) {
    if (engage) {
        LogPrintf(0, "Engaging quick-toggle of concise skill descriptions.");
        g_act.flags |= FLAG_QUICK_TOGGLE;
    } else {
        LogPrintf(0, "Disengaging quick-toggle of concise skill descriptions.");
        g_act.flags &= ~FLAG_QUICK_TOGGLE;
    }
    PrSetFlag(PREF_CONCISE, PrGetFlag(PREF_CONCISE) ? 0 : 1);
    // The key moves from one registration mode to the other, so the removal has to name the mode
    // it was last added with: HOT_DEV when engaging, HOT_RELEASE when disengaging.
    FrRemoveHotKey(view, KEY_CONCISE, engage ? HOT_DEV : HOT_RELEASE);
    FrAddHotKey(view, KEY_CONCISE, engage ? HOT_RELEASE : HOT_DEV);
}

// Does nothing without a loaded map or when list 1 is empty, which also keeps the modulo below
// from dividing by zero.
void MissionPointStep(i32 step) {
    const u32 count = MapIsLoaded() ? MapGetMissionPointCount(1) : 0;
    if (!count) return;
    // The inner modulo brings an index kept from a map with more points back into range. Adding
    // count keeps the sum from going negative, as % keeps the sign in C++: with 5 points, index 0
    // and step -1 give (0 - 1 + 5) % 5 = 4.
    g_act.missionPoint = (u32)(((i32)(g_act.missionPoint % count) + step + (i32)count) % (i32)count);
    GmWalkDevGoToMissionPoint(g_act.missionPoint);
}

// The developer key's post-processing: presets 0-8 in turn at full strength, then off.
void NextPostPreset() {
    // postPreset 9 is the off step and has no preset of its own, so it is sent as preset 0 at
    // strength 0.
    struct {
        u32 preset;
        float strength;
    } record{g_act.postPreset < POST_PRESETS ? g_act.postPreset : 0, g_act.postPreset < POST_PRESETS ? 1.0f : 0.0f};
    FrPostNotice(NOTICE_POST_PRESET, &record, nullptr);
    // Ten steps in the cycle: 0 to 8 are presets, 9 is off, then 0 again.
    g_act.postPreset = (g_act.postPreset + 1) % (POST_PRESETS + 1);
}

// The prop under the stored mouse point: the ray through it meets the terrain or a prop
// within 25000 units; a prop nearer than the ground is named by its file.
void PropTest() {
    float x, y;
    Vec3 origin{}, direction{};
    bool ray = false;
    // The pick camera has to be in place while the point is unprojected, and each successful push
    // needs its pop. If the push fails, the branch is skipped and nothing is popped.
    if (GmViewGetMousePoint(&x, &y) && GmViewPushPickCamera()) {
        GrVec3 a, b;
        // The same screen point is unprojected at depth 0 and at depth 1, and the difference of
        // the two gives the ray's direction.
        GrTransUnproject(&a, 0, x, y);
        GrTransUnproject(&b, 1, x, y);
        GmViewPopCamera();
        direction = Vec3{b.x - a.x, b.y - a.y, b.z - a.z};
        const float l = sqrtf(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // A zero or non-finite length would spoil the division below, so such a ray is dropped and
        // the test ends with the "no prop" message.
        if (l > 0 && isfinite(l)) {
            origin = Vec3{a.x, a.y, a.z};
            direction = Vec3{direction.x / l, direction.y / l, direction.z / l};
            ray = true;
        }
    }
    float reach = 25000, ground = 25000;
    u32 prop = 0;
    if (ray && MapIsLoaded()) {
        // The terrain hit shortens the reach before props are tried, so a prop hidden behind the
        // ground is not reported.
        if (MapIntersectTerrainRay(&origin, &direction, &ground) && ground < reach) reach = ground;
        if (MapPickProp(&origin, &direction, &reach, &prop)) {
            const wchar* name = MapGetPropName(prop);
            // A prop without a name, or whose name gives no file id, takes the text branch. The
            // loop there accepts null and then logs an empty name.
            if (const u32 id = name ? FileNameToId(name) : 0) {
                LogPrintf(0, "Intersection with prop file 0x%x found", id);
            } else {
                std::string narrow;
                // The log takes narrow text, so characters outside ASCII become question marks.
                for (const wchar* c = name; c && *c; c++) narrow += *c < 0x80 ? (char)*c : '?';
                LogPrintf(0, "Intersection with prop file \"%s\" found", narrow.c_str());
            }
            return;
        }
    }
    LogPrintf(0, "No prop intersection found");
}

// The developer walk: the own character goes to the ground under the stored mouse point.
void WalkToCursor() {
    float x, y;
    // The tests run in order, so the camera is not pushed without a mouse point, and both early
    // exits leave nothing to pop.
    if (!GmViewGetMousePoint(&x, &y) || !GmViewPushPickCamera()) return;
    GmWalkDevGoToCursor(x, y);
    GmViewPopCamera();
}

// The developer keys: raw key codes with exactly the second modifier and Shift held.
u32 DevKey(HFrame view, u32 code, u32 modifiers) {
    // Equality, not a bit test: 6 is Shift (4) plus the second modifier (2), and one more modifier
    // bit makes the press fall through. A result of 0 lets GmViewOnKeyDown try the same code at
    // its later gates.
    if (modifiers != DEV_MODIFIERS) return 0;
    switch (code) {
    case 26: MissionPointStep(-1); return 1;
    case 27: MissionPointStep(1); return 1;
    case 33: MapToggleVisDebug(); return 1;
    case 34: {
        // Kept in a static and not in g_act, so this switch outlives GmViewResetActions. Both
        // model settings take the same value and so change together.
        static u32 s_full = 0;
        s_full ^= 1;
        ModelForceFullDetail(s_full != 0);
        ModelSuppressImpostors(s_full != 0);
        return 1;
    }
    case 35: ModelToggleDebug(); return 1;
    case 36:
        if (!g_devSound) GmLogNoProcedure("the developer sound dialog");
        else if (!FrGetChild(view, CHILD_DEV_SOUND)) {
            HFrame dlg = FrCreate(view, 0x20, CHILD_DEV_SOUND, g_devSound, 0, nullptr);
            if (dlg) GmViewPushDialogProc(dlg, 65);
        }
        return 1;
    case 37:
        if (!g_devText) GmLogNoProcedure("the developer text-style dialog");
        else if (!FrGetChild(view, CHILD_DEV_TEXT) && FrCreate(view, 0, CHILD_DEV_TEXT, g_devText, 0, u"DevText"))
            GmViewApplyDialogLayout(view);
        return 1;
    case 38: NextPostPreset(); return 1;
    case 39: MapCyclePropDebugMode(); return 1;
    case 40:
        // The graphics core's developer switch: cloth stops (and draws nothing) or goes on.
        GrClothEnable(GrClothIsEnabled() ? 0 : 1);
        return 1;
    case 41: CommCliSendChat(u"/.write", 0); return 1;
    case 42: PropTest(); return 1;
    case 65: AvLogSaved(); return 1;
    case KEY_CONCISE:
        // Further presses while the key is held are taken but do nothing; otherwise each would
        // flip the preference again.
        if (!(g_act.flags & FLAG_QUICK_TOGGLE)) QuickToggle(view, 1);
        return 1;
    case 69: return 1;
    case 70:
        // The request has to change before the keys are rebuilt, because GmViewRegisterHotKeys
        // reads it to decide whether the free camera's keys are added. Clearing all keys first
        // keeps the old set from being registered twice.
        GmCamSetRequest(2, GmCamGetRequest(2) ? 0 : 1);
        FrRemoveAllHotKeys(view);
        GmViewRegisterHotKeys(view);
        return 1;
    case 75: MapToggleTerrainDebug(); return 1;
    case 76: {
        const bool on = !(g_act.flags & FLAG_SKILL_TEXTS);
        // The view listens to these five notices just while FLAG_SKILL_TEXTS is set, so the flag
        // and the registrations must change together.
        for (u32 n = 0x10000023; n <= 0x10000027; n++) {
            if (on) FrRegisterNotice(view, n);
            else FrUnregisterNotice(view, n);
        }
        g_act.flags = on ? g_act.flags | FLAG_SKILL_TEXTS : g_act.flags & ~FLAG_SKILL_TEXTS;
        return 1;
    }
    case 79: MapTogglePathOverlay(); return 1;
    case 80: MapDrawPathDebug(); return 1;
    case 83: AgResyncClientWorld(); return 1;
    case 84: WalkToCursor(); return 1;
    case 86:
        MapSetPref(0, MapGetPref(0) ? 0 : 1);
        MapToggleOcclusionPlanes();
        return 1;
    case 90: CommCliSendChat(u"/.hotkey 1 4", 0); return 1;
    default: return 0;
    }
}

// The 1 drops the 0x600 bits that the 0x4000 category would otherwise add, so target selection is
// narrower than the name display.
void SelectNearest(u32 flags) { AvSelectTargetNearest(GmViewNameMask(flags, 1)); }
void SelectStep(u32 flags, u32 modifiers, u32 forward) {
    const u32 mask = GmViewNameMask(flags, 1);
    // Shift reverses the direction: forward with Shift compares true with true, which is unequal
    // to neither, and so steps backwards.
    if (((modifiers & MOD_SHIFT) != 0) != (forward != 0)) AvSelectTargetNext(mask);
    else AvSelectTargetPrevious(mask);
}

// The command table; the command was not taken by any earlier gate.
void Command(HFrame view, u32 code, u32 modifiers) {
    // Commands that act for the player are tried just while not observing. Codes that the playing
    // block does not return from go on to the common switch below.
    const u32 playing = !Observing();
    u32 slot, skill;
    if (playing && HeroSkillOf(code, &slot, &skill)) {
        GmHeroUseSkill(slot, skill);
        return;
    }
    // The party slots use two code ranges: 150-157 are slots 0-7 and 198-201 are slots 8-11.
    if (code >= 150 && code <= 157) return GmTargetPartySlot(code - 150);
    if (code >= 198 && code <= 201) return GmTargetPartySlot(code - 198 + 8);
    if (code >= 209 && code <= 213) return BuildTemplate(code);
    // The compass gets one running number from two ranges: 214-217 give 0-3 and 258-261 give 4-7.
    // Command 175 sends 8 through the same message.
    if (code >= 214 && code <= 217) return Send(view, CHILD_COMPASS, 74, code - 214);
    if (code >= 258 && code <= 261) return Send(view, CHILD_COMPASS, 74, code - 258 + 4);
    if ((code >= 220 && code <= 222) || (code >= 294 && code <= 297)) {
        // Commander slots 0-2 come from 220-222 and slots 3-6 from 294-297, so 296 is slot 5. An
        // empty slot gives hero 0 and nothing is posted.
        u32 hero = CommanderHero(code <= 222 ? code - 220 : code - 294 + 3);
        if (hero) FrPostNotice(0x10000198, &hero, nullptr);
        return;
    }
    if ((code >= 224 && code <= 226) || (code >= 254 && code <= 257)) {
        // Same split as above with other codes: 224-226 are slots 0-2 and 254-257 are slots 3-6.
        u32 hero = CommanderHero(code <= 226 ? code - 224 : code - 254 + 3);
        if (hero) HeroPet(hero);
        return;
    }
    if (playing) {
        if (code >= 129 && code <= 132) return Send(view, CHILD_WEAPON_BAR, 70, code - 129);
        if (code >= 164 && code <= 171) {
            const u32 agent = ChCliGetPlayerAgentId();
            if (!g_useBarSlot) GmLogNoProcedure("using a skill of the skill bar");
            else if (agent) g_useBarSlot(agent, code - 164);
            return;
        }
        if (code >= 178 && code <= 181) {
            // Acts just when the inventory window does not exist yet: it is opened and then told
            // which of the four choices, 0-3, was asked for.
            if (FrGetChild(view, (u32)ROW_INVENTORY + GM_WINDOW_CHILD_BASE)) return;
            if (MsCliIsMapGroup5()) return;
            HFrame inv = GmWindowOpen(view, ROW_INVENTORY, 1, 0);
            if (inv) FrSendMsg(inv, 72, (void*)(uintptr_t)(code - 178), nullptr);
            return;
        }
        switch (code) {
        case 134: return Send(view, CHILD_WEAPON_BAR, 71, (modifiers & MOD_SHIFT) ? 0 : 1);
        case 138: GmWindowToggle(view, 8); return;
        case 139: GmWindowToggle(view, ROW_INVENTORY); return;
        case 142: GmWindowToggle(view, 39); return;
        case 143: GmWindowToggle(view, 10); return;
        case 175: {
            // No message of the character service is known that cancels the current action.
            GmLogNotBuilt("cancelling the current action");
            ChCliReportPosition();
            GmWalkFlush();
            return Send(view, CHILD_COMPASS, 74, 8);
        }
        case 184: GmWindowToggle(view, 19); return;
        case 202:
        // The two commands cycle in opposite directions and Shift swaps them, so 203 with Shift
        // goes the same way as 202 without it.
        case 203: return GmTargetPartyCycle((code == 202) != ((modifiers & MOD_SHIFT) != 0));
        case 204: return GmInteract(AvSelectGetEffectiveTarget(), 1, 0);
        case 205: ChCliDropHeldItem(); return;
        case 253: GmWindowToggle(view, 28); return;
        case 301: {
            // Without a selected target the pending one (the automatic secondary) is taken.
            u32 target = AvSelectGetTarget();
            if (!target) {
                target = AvSelectGetSecondaryTarget();
                if (target) AvSelectSetTarget(target);
            }
            if (target) GmCamSetFocusAgent(target);
            return;
        }
        default: break;
        }
    }
    switch (code) {
    case 128: return GmInteract(AvSelectGetEffectiveTarget(), 0, 0);
    case 133: return GmWindowCloseAll(view);
    case 136:
        if (modifiers & MOD_SECOND) return GmWhisperTarget(view);
        Send(view, CHILD_CHAT, 74, 0);
        return Send(view, CHILD_CHAT, 71, 0);
    case 137:
        // While the key is held the flag is the opposite of the preference: names set to show are
        // hidden, and hidden ones show. GmViewOnKeyUp puts the flag back to the preference, and
        // the preference itself is not touched.
        g_act.flags = PrGetFlag(PREF_NAMES_FIRST) ? g_act.flags & ~FLAG_NAMES_FIRST : g_act.flags | FLAG_NAMES_FIRST;
        return GmViewRefreshNameHighlight();
    case 144: return GmCamSetRearView(1);
    case 147: return SelectNearest(0x8000);
    case 148:
        g_act.flags = PrGetFlag(PREF_NAMES_SECOND) ? g_act.flags & ~FLAG_NAMES_SECOND : g_act.flags | FLAG_NAMES_SECOND;
        return GmViewRefreshNameHighlight();
    case 149: return SelectStep(0x8000, modifiers, 1);
    case 158: return SelectStep(0x8000, modifiers, 0);
    case 159: return GmTargetCalled();
    case 160: {
        u32 own = AvGetPlayerAgent();
        // The own agent may be known before its avatar exists, so the avatar is looked up before
        // it is selected.
        if (own && AvManagerFindAvatar(own)) AvSelectSetTarget(own);
        return;
    }
    case 161: {
        HFrame chat = FrGetChild(view, CHILD_CHAT);
        if (!chat) return;
        u32 active = 0;
        // The chat window writes its state into active, and that answer picks which of the two
        // messages follows.
        FrSendMsg(chat, 72, nullptr, &active);
        FrSendMsg(chat, active ? 73 : 70, nullptr, nullptr);
        return;
    }
    case 176: return GmCamSetFreeLook(1);
    case 182: GmWindowToggle(view, 23); return;
    case 185: GmWindowToggle(view, 13); return;
    case 186: GmWindowToggle(view, 14); return;
    case 188: return SelectNearest(0x4000);
    case 189: GmWindowToggle(view, 41); return;
    case 190:
        Send(view, CHILD_CHAT, 74, 0);
        return Send(view, CHILD_CHAT, 75, (uintptr_t)CtChatEditGetLastRecent());
    case 191:
        if (MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN) GmWindowToggle(view, 29);
        else GmPartyWindowToggle(view);
        return;
    case 194:
        if (!Observing()) GmWindowToggle(view, 26);
        else GmViewObserveConfirm(view);
        return;
    case 195: return SelectNearest(0x2000);
    case 196: return SelectStep(0x2000, modifiers, 1);
    case 197: return SelectStep(0x2000, modifiers, 0);
    case 206: return GmCamWheel(1);
    case 207: return GmCamWheel(-1);
    // Holds as long as the key is down; GmViewOnKeyUp clears it. Meanwhile GmHeroUseSkill sends
    // its other request instead of using the skill.
    case 208: g_act.flags |= FLAG_SUSPEND; return;
    case 218:
        if (MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN && ChCliGetPlayerFlagBit11()) GmWindowToggle(view, 38);
        return;
    case 219: return Send(view, CHILD_COMPASS, 75, 0);
    case 223: {
        u32 own = AvGetPlayerAgent(), index = 0;
        ChCliPet pet;
        while (ChCliPetNext(&index, &pet))
            if (pet.owner == own) {
                u32 agent = pet.agent;
                FrPostNotice(0x100001AE, &agent, nullptr);
                return;
            }
        return;
    }
    case 227: return AvSelectSetTarget(0);
    case 228: GmWindowToggle(view, 16); return;
    case 300: {
        const u32 mask = GmViewNameMask(0x8000, 1);
        const u32 pending = AvSelectGetSecondaryTarget();
        // Three choices in order: a current target that fits the mask steps to the next one, else
        // a fitting pending target is taken, else the nearest. Repeated presses therefore walk
        // through the matching targets.
        if (Fits(AvSelectGetTarget(), mask)) AvSelectTargetNext(mask);
        else if (Fits(pending, mask)) AvSelectSetTarget(pending);
        else AvSelectTargetNearest(mask);
        return;
    }
    case 302:
        // Works in two stages: with a target selected the press resets the target, and the windows
        // are closed by a press made without one.
        if (AvSelectGetTarget()) AvSelectTargetReset();
        else GmWindowCloseAll(view);
        return;
    case 303: return Send(view, CHILD_START_MENU, 81, 0);
    case 304:
        // Shows both name groups whatever the preferences say. On release just the groups whose
        // preference is off are cleared again.
        g_act.flags |= FLAG_NAMES_FIRST | FLAG_NAMES_SECOND;
        return GmViewRefreshNameHighlight();
    case 305: AvSelectTargetRight(GmViewNameMask(0x8000, 1)); return;
    case 306: AvSelectTargetLeft(GmViewNameMask(0x8000, 1)); return;
    default: return;
    }
}

// Keeps where a shortcut icon stands in its entry's window record.
void SaveIcon(u32 entry, HFrame icon) {
    FrPlacement p{};
    FrGetPlacement(icon, &p);
    const PrFramePlacement placement{p.flags, {p.x1, p.y1, p.x2, p.y2}};
    PrWindowRecord record;
    PrGetWindowForFrame(GmStartMenuIconSlot(entry), &placement, &record);
    // Without the default bit the stored record counts as a placement of its own. PrResetWindow in
    // StartMenuNotify undoes this when the shortcut is removed.
    record.flags &= ~(u32)PR_WINDOW_DEFAULT_BIT;
    PrSetWindow(GmStartMenuIconSlot(entry), &record);
}

// A shortcut icon of an entry made at a point of the view (its top-left corner).
void PlaceIcon(HFrame view, u32 entry, const float* point) {
    HFrame icon = GmStartMenuCreateIcon(entry, view, CHILD_START_MENU_WINDOWS + entry);
    if (!icon) return;
    // The given y is the icon's top edge while the rectangle starts one icon height lower, so a y
    // of 100 becomes 76 for the 24-unit icon.
    FrSetRectAnchored(icon, FrPoint{point[0], point[1] - 24}, FrSize{24, 24});
    // Must follow the positioning, since SaveIcon reads the placement back from the frame.
    SaveIcon(entry, icon);
}

// Notifications of the start menu bar (child 110) and of its entries' shortcut icons
// (children 114-130, entry = child id - 114).
u32 StartMenuNotify(HFrame view, const FrNotifyRecord* n) {
    if (n->childId == CHILD_START_MENU) {
        if (n->code == 10 && n->in) GmStartMenuOpen(view, *(const u32*)n->in);
        else if (n->code == 9 && n->in) {
            const u32 entry = *(const u32*)n->in;
            // The payload is an entry number followed by two floats, the point. The entry is
            // checked because it becomes both a child number and a window record slot.
            if (entry < GM_START_MENU_ENTRIES) PlaceIcon(view, entry, (const float*)n->in + 1);
        }
        return n->code == 9 || n->code == 10;
    }
    if (n->childId < CHILD_START_MENU_WINDOWS || n->childId >= (u32)CHILD_START_MENU_WINDOWS + GM_START_MENU_ENTRIES)
        return 0;
    const u32 entry = n->childId - CHILD_START_MENU_WINDOWS;
    if (n->code == 6) {
        GmStartMenuOpen(view, entry);
    } else if (n->code == 9) {
        // Dropped on the start button: the shortcut goes, and is not made again at the next
        // start.
        if (n->frame && FrIsValid(n->frame)) FrDestroy(n->frame);
        PrResetWindow(GmStartMenuIconSlot(entry));
    } else if (n->code == 11) {
        // The old icon goes first because PlaceIcon creates the new one under the same child
        // number.
        if (n->frame && FrIsValid(n->frame)) FrDestroy(n->frame);
        if (n->in) PlaceIcon(view, entry, (const float*)n->in);
    } else {
        return 0;
    }
    return 1;
}

}  // namespace

u32 GmViewGetFlags() { return g_act.flags; }
// Clearing comes before setting, so a bit named in both arguments ends up set.
void GmViewSetFlags(u32 set, u32 clear) { g_act.flags = (g_act.flags & ~clear) | set; }

void GmViewSetSkillSlotUse(u32 (*use)(u32 agent, u32 slot)) { g_useBarSlot = use; }

void GmViewSetDevDialogs(FrProc sound, FrProc text) {
    g_devSound = sound;
    g_devText = text;
}

void GmViewSetDialogProc(FrProc proc) { g_dialogProc = proc; }

// Without a registered procedure the frame is left as it is, so callers may call this before
// GmViewSetDialogProc.
void GmViewPushDialogProc(HFrame frame, uintptr_t param) {
    if (g_dialogProc) FrPushProc(frame, g_dialogProc, param);
}

void GmViewResetActions() {
    // Wipes held-key state too. The name flags are then seeded from the preferences, and the
    // refresh comes last because it works from those flags.
    g_act = ActionState{};
    if (PrGetFlag(PREF_NAMES_FIRST)) g_act.flags |= FLAG_NAMES_FIRST;
    if (PrGetFlag(PREF_NAMES_SECOND)) g_act.flags |= FLAG_NAMES_SECOND;
    GmViewRefreshNameHighlight();
}

// Turns the categories 0x8000, 0x4000 and 0x2000 into one avatar mask, joined by OR. The bits
// depend on the instance type and, for 0x4000, on observing, so the mask has to be worked out anew
// when these change.
u32 GmViewNameMask(u32 flags, u32 drop) {
    u32 mask = 0;
    const u32 explorable = Explorable();
    if (flags & 0x8000) mask |= explorable ? 0x2008 : 0x2000001;
    if (flags & 0x4000) {
        mask |= !explorable ? 0x6A0 : Observing() ? 0x8000693 : 0xA000693;
        // Outside a battle instance this turns 0x6A0 into 0x0A0. It runs before the 0x2000
        // category is added, so that category keeps its own 0x600 bits even with drop set.
        if (drop) mask &= ~0x600u;
    }
    if (flags & 0x2000) mask |= 0x1000600;
    return mask;
}

void GmViewRefreshNameHighlight() {
    // Unlike target selection this passes drop as 0, so the 0x600 bits stay and those avatars can
    // show names. The mask is stored even when the avatar system is not running.
    g_act.nameMask = GmViewNameMask(g_act.flags & (FLAG_NAMES_FIRST | FLAG_NAMES_SECOND), 0);
    // The avatars that match get their name shown (a changed mask only).
    if (AvApiIsRunning()) AvManagerSetNameFilter(g_act.nameMask);
}

u32 GmViewGetNameHighlightMask() { return g_act.nameMask; }

// Only adds keys. The set depends on observing, developer mode and the free camera, so a caller
// that rebuilds it must remove the old keys first, as developer key 70 does.
void GmViewRegisterHotKeys(HFrame view) {
    if (!Observing()) {
        static const u32 kPlaying[] = {175, 204, 205, 134, 143, 138, 139, 194, 253, 142, 202, 203, 184, 301};
        RegisterList(view, kPlaying, sizeof kPlaying / sizeof kPlaying[0]);
        RegisterRange(view, 129, 132);
        RegisterRange(view, 178, 181);
        RegisterRange(view, 164, 171);
        // Hero skills: three slots of eight fill 229-252 and four slots of eight fill 262-293.
        // These ranges must match the table in HeroSkillOf.
        RegisterRange(view, 229, 252);
        RegisterRange(view, 262, 293);
        GmWalkRegisterKeys(view);
    }
    static const u32 kAlways[] = {128, 176, 206, 207, 133, 140, 185, 186, 228, 194, 191, 189, 182, 302, 303,
                                  144, 208, 218, 136, 190, 161, 137, 148, 304, 147, 188, 195, 149, 227, 158,
                                  196, 197, 159, 160, 300, 305, 306};
    RegisterList(view, kAlways, sizeof kAlways / sizeof kAlways[0]);
    RegisterRange(view, 209, 213);
    RegisterRange(view, 150, 157);
    RegisterRange(view, 198, 201);
    RegisterRange(view, 214, 217);
    RegisterRange(view, 258, 261);
    RegisterRange(view, 219, 222);
    RegisterRange(view, 294, 297);
    RegisterRange(view, 223, 226);
    RegisterRange(view, 254, 257);
    if (MsCliIsDevMode()) {
        static const u32 kDev[] = {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90, 26, 27};
        for (u32 key : kDev) FrAddHotKey(view, key, HOT_DEV);
        for (u32 key = 33; key <= 42; key++) FrAddHotKey(view, key, HOT_DEV);
    }
    // Read at registration time, so a later change of camera request 2 needs the keys registered
    // anew.
    if (GmCamGetRequest(2)) GmCamRegisterFreeKeys(view);
}

// Each path returns 1, so a press counts as taken even when a gate stops it or no command matches.
u32 GmViewOnKeyDown(HFrame view, const u32* key) {
    const u32 code = key[0], modifiers = key[2];
    // 1. developer keys; 2. the free camera; 3. a cinematic swallows the rest.
    if (MsCliIsDevMode() && DevKey(view, code, modifiers)) return 1;
    if (GmCamGetRequest(2) && GmCamFreeKeyDown(code)) return 1;
    if (CiCliIsRunning()) return 1;
    // 4. a command that belongs to start-menu entries acts only while one of them is enabled.
    u32 occurrence = 0;
    // The occurrence counter lets repeated calls go on from the last match, and
    // GM_START_MENU_ENTRIES marks the end. A command that no entry owns skips this gate.
    u32 entry = GmStartMenuFindItemByCommand(code, &occurrence);
    if (entry != GM_START_MENU_ENTRIES) {
        u32 enabled = 0;
        for (; entry != GM_START_MENU_ENTRIES; entry = GmStartMenuFindItemByCommand(code, &occurrence))
            if (GmStartMenuIsItemEnabled(entry)) enabled = 1;
        if (!enabled) return 1;
    }
    // 5. the world map; 6. while it is fully open nothing else.
    if (code == 140) {
        // Tested before the open-map gate below; the other order would keep the key from closing
        // the map.
        GmWorldMapToggle(view);
        return 1;
    }
    if (g_act.flags & FLAG_WORLD_MAP_OPEN) return 1;
    // 7. movement.
    if (!Observing() && !GmCamGetRequest(2) && GmWalkCommandDown(code)) {
        // A movement command that is taken also closes the interaction windows.
        GmWindowCloseInteraction(view);
        return 1;
    }
    Command(view, code, modifiers);
    return 1;
}

// Releases skip the gates for cinematics, menu entries and the world map. A key pressed before one
// of these began still has its held state undone.
u32 GmViewOnKeyUp(HFrame view, const u32* key) {
    const u32 code = key[0];
    // The modifiers are not tested here, so letting go of Shift before the key still ends the
    // toggle.
    if (MsCliIsDevMode() && code == KEY_CONCISE && (g_act.flags & FLAG_QUICK_TOGGLE)) {
        QuickToggle(view, 0);
        return 1;
    }
    switch (code) {
    case 137:
        g_act.flags = PrGetFlag(PREF_NAMES_FIRST) ? g_act.flags | FLAG_NAMES_FIRST : g_act.flags & ~FLAG_NAMES_FIRST;
        GmViewRefreshNameHighlight();
        break;
    case 144: GmCamSetRearView(0); break;
    case 148:
        g_act.flags = PrGetFlag(PREF_NAMES_SECOND) ? g_act.flags | FLAG_NAMES_SECOND : g_act.flags & ~FLAG_NAMES_SECOND;
        GmViewRefreshNameHighlight();
        break;
    case 176: GmCamSetFreeLook(0); break;
    case 208: g_act.flags &= ~FLAG_SUSPEND; break;
    case 304:
        if (!PrGetFlag(PREF_NAMES_FIRST)) g_act.flags &= ~FLAG_NAMES_FIRST;
        if (!PrGetFlag(PREF_NAMES_SECOND)) g_act.flags &= ~FLAG_NAMES_SECOND;
        GmViewRefreshNameHighlight();
        break;
    default: break;
    }
    // Each release not used by the quick toggle reaches the free camera, and the walk too unless
    // observing, including codes already handled in the switch.
    GmCamFreeKeyUp(code);
    if (!Observing()) GmWalkCommandUp(code);
    return 1;
}

void GmViewObserveConfirm(HFrame view) {
    // One confirmation box at a time; a repeated request leaves the open one as it is.
    if (FrGetChild(view, CHILD_OBSERVE_CONFIRM)) return;
    HFrame box = FrCreate(view, 0x254000, CHILD_OBSERVE_CONFIRM, DlgMsgProc, (uintptr_t)TextFromId(830), nullptr);
    if (!box) return;
    GmViewPushDialogProc(box, 0);
    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
    FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
}

// Goes from commander slot to hero, from hero to agent, and from agent to skill bar slot, and
// gives up silently at the first step that yields nothing.
void GmHeroUseSkill(u32 slot, u32 skill) {
    GmContext* ctx = GmContextGet();
    if (!ctx || slot >= 7 || skill >= 8) return;
    const u32 hero = ctx->commanderSlots[slot];
    // Hero number 0 is an empty slot; hero 38 is also left out of skill use.
    if (!hero || hero == 38) return;
    u32 cursor = 0, agent = 0;
    while (const ChCliActiveHero* h = ChCliHeroEnumActive(&cursor))
        if (h->hero == hero) agent = h->agent;
    if (!agent) return;
    u32 id = 0, copy = 0;
    ChCliGetSkillbarSlot(agent, skill, &id, &copy);
    if (!id) return;
    // Stands before the instance test, so with the key of command 208 held the request is sent in
    // any instance type, while using or cancelling a skill needs a battle instance.
    if (g_act.flags & FLAG_SUSPEND) {
        ChCliSend1C(agent, skill);
        return;
    }
    if (!Explorable()) return;
    // A skill the hero is using already is cancelled.
    if (ChCliSkillIsCastingSlotOf(agent, skill)) ChCliSkillCancelSlotOf(agent, skill);
    else ChCliSkillUseSlotOn(agent, skill, AvSelectGetEffectiveTarget());
}

void GmViewWindowsCreate(HFrame view) {
    // Starts the trade activity time one minute in the past instead of at the present moment.
    GmViewSetTradeActivityTime(TimeGetMs() - 60000);
    FrRegisterNotice(view, FR_NOTICE_KEY_MAP);
    FrRegisterNotice(view, NOTICE_WINDOW_PLACED);
    GmViewResetChildHide();
    // Leaves clean flags and a fresh name mask before the hot keys are added and the windows
    // reopened.
    GmViewResetActions();
    GmViewRegisterHotKeys(view);
    GmWindowReopen(view);
}

// Entry point for the view's messages: keys go to the two key handlers, child notifications to the
// windows or the start menu. The two notices handled below arrive because GmViewWindowsCreate
// registers for them.
u32 GmViewWindowsProc(const FrMsgRecord* record, void* in, void* out) {
    (void)out;
    HFrame view = record->frame;
    switch (record->message) {
    case FR_MSG_KEY_DOWN: return in ? GmViewOnKeyDown(view, (const u32*)in) : 0;
    case FR_MSG_KEY_UP: return in ? GmViewOnKeyUp(view, (const u32*)in) : 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        // Table windows are children from GM_WINDOW_CHILD_BASE on, one number per row, so the
        // difference is the row. Other children are offered to StartMenuNotify, whose result says
        // whether it took the notification.
        if (n->childId >= GM_WINDOW_CHILD_BASE && n->childId < GM_WINDOW_CHILD_BASE + GM_WINDOW_ROWS) {
            GmWindowOnNotify(view, n->childId - GM_WINDOW_CHILD_BASE, n);
            return 1;
        }
        return StartMenuNotify(view, n);
    }
    case FR_NOTICE_KEY_MAP: GmWindowRetitle(view); return 0;
    case NOTICE_WINDOW_PLACED:
        // The notice carries the address of a frame handle, hence the extra dereference. Both
        // notices return 0, unlike handled keys.
        if (in) GmWindowRememberPlacement(view, *(const HFrame*)in);
        return 0;
    default: return 0;
    }
}
