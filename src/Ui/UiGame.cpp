// The "Game" frame: which screen exists (pre-game, account pages, store, character creation,
// loading screen, game view), the travel the user starts, the map load and the game view
// kept in step with the mission connection, the character summary sent when the world is
// left, and the questions and errors of these transitions.
#include <string.h>

#include <vector>

#include "Act/Act.h"
#include "Act/UiChSummary.h"
#include "Av/Av.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "Chat/Ct.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Exe/In.h"
#include "Friend/Friend.h"
#include "Gm/Gm.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrDev.h"
#include "Gr/GrFont.h"
#include "Gr/GrTrans.h"
#include "GuCli/GuCli.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GmLogin.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Snd/Snd.h"
#include "Text/Lang.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiAccount.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoad.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiOptions.h"
#include "Ui/UiPregame.h"
#include "Ui/UiReconnect.h"

namespace {

// Runs the top frame of the program, under which the pre-game, store, creation, loading and game
// screens come and go as numbered children. Notices reach UiGameProc and the children's answers
// reach OnNotify; both lead to the same helpers. A chosen character goes through EnterWorld to
// Travel, the connection brings the loading screen, OnMapLoad sets up the map, OnWorldReady opens
// the view, and OnGameClosed takes it down and decides where the user lands. The state sits in
// g_game, which serves one frame at a time. LeaveWorld has to run between two maps, because
// OnMapLoad refuses a map while one is loaded.
const char kUiGameSrc[] = "UiGame";

// The default procedure stands in until another is set, so opening the store before that gives a
// bare frame and not a call through null.
FrProc g_storeProc = FrDefProc;

// Notices the game screen state handles beside the shell's own.
enum : u32 {
    NOTICE_WORLD_READY = 0x10000013,
    NOTICE_WORLD_READY_ALT = 0x1000006F,
    NOTICE_LOADING_DONE = 0x10000075,
    NOTICE_CREATE_CHARACTER = 0x10000092,
    NOTICE_MAP_LOAD = 0x10000095,
    NOTICE_SUMMARY = 0x10000098,
    NOTICE_TEXT_BOX = 0x100000A7,
    NOTICE_GAME_CLOSED = 0x1000010D,
    NOTICE_CONNECT = 0x1000010E,
    NOTICE_TRAVEL_RESULT = 0x1000010F,
    NOTICE_SKILL_FILES = 0x10000110,
};

// Create registers the game frame for these codes, so a new notice case in UiGameProc also needs
// its code here. The tick is left out on purpose: SetDownloadMode registers it when a mode change
// is pending.
const u32 kNotices[] = {
    NOTICE_WORLD_READY,    NOTICE_WORLD_READY_ALT,   NOTICE_LOADING_DONE,
    UI_NOTICE_LEAVE_GAME,  NOTICE_CREATE_CHARACTER,  NOTICE_MAP_LOAD,
    NOTICE_SUMMARY,        UI_NOTICE_LEAVE,          NOTICE_TEXT_BOX,
    NOTICE_GAME_CLOSED,    NOTICE_CONNECT,           NOTICE_TRAVEL_RESULT,
    NOTICE_SKILL_FILES,    UI_NOTICE_QUESTION,       UI_NOTICE_ENTER_WORLD,
    UI_NOTICE_SCREEN_KIND, UI_NOTICE_TRAVEL_549,     UI_NOTICE_TRAVEL_GUILD_HALL,
    UI_NOTICE_TRAVEL_HOME, UI_NOTICE_TRAVEL_DEFAULT, UI_NOTICE_TRAVEL_DISTRICT,
    DLG_CUSTOMIZE_NOTICE_LIST,
};

// The child id of the customise page's first placement handle in the view, past the view's
// own children.
const u32 kFirstPlaceId = 300;

// The customise page asks for the windows it customises: the view's display, whose children
// keep their placements in window preferences. A child that covers the whole view is a layer
// whose panels take their own places (the conversations, the hints, the blurbs): it is no
// window to move, and a handle over it would lie over the others' and take every click on the
// view. The list lives until the next question.
void ListCustomisable(DlgCustomizeList* list) {
    HFrame view = GmViewGetFrame();
    if (!list || !view) return;
    const GmHudPlacements hud = GmViewHudPlacements();
    static std::vector<u32> ids, flags, slots;
    ids.clear(), flags.clear(), slots.clear();
    FrRect whole;
    FrGetFrameRect(&whole, view);
    for (u32 i = 0; i < hud.count; i++) {
        FrRect r;
        // A window that does not exist at the moment has no rectangle to test and is listed
        // anyway. The half unit of tolerance lets a layer that misses the view's edge by rounding
        // still count as covering it.
        if (HFrame child = FrGetChild(view, hud.childIds[i])) {
            FrGetFrameRect(&r, child);
            if (r.x0 <= whole.x0 + 0.5f && r.y0 <= whole.y0 + 0.5f && r.x1 >= whole.x1 - 0.5f &&
                r.y1 >= whole.y1 - 0.5f)
                continue;
        }
        ids.push_back(hud.childIds[i]), flags.push_back(hud.flags[i]), slots.push_back(hud.slots[i]);
    }
    *list = DlgCustomizeList{view, (u32)ids.size(), ids.data(), flags.data(), slots.data(), kFirstPlaceId};
}

// s_flags
enum : u32 {
    // Set while a character is being created. OnConnect then ignores connections and LeaveWorld
    // sends no summary, so it has to be cleared before the new character travels.
    FLAG_CREATION = 0x1,
    FLAG_CREATION_CARD = 0x2,
    // Makes OnGameClosed log out where it would otherwise go back to the character selection.
    FLAG_LOGOUT_ON_CLOSE = 0x4,
    // Here it only changes the screen kind that is reported while the view exists.
    FLAG_LEAVING = 0x8,
};

enum : u32 {
    TARGET_GUILD_HALL = 0,
    TARGET_MAP = 1,
    TARGET_DEFAULT = 2,
    TARGET_NONE = 3,
    MAP_NONE = 877,
};

// The kind decides which fields count: the guild for a guild hall, the map with region, district
// and language for a map, and none of them for the default target.
struct TravelTarget {
    u8 guild[16];
    u32 district;
    i32 language;
    u32 mapId;
    i32 region;
    u32 kind;
};

// Region -3 and language -1 are the unset values; Travel passes the same two when it redirects to
// the default target.
TravelTarget NoTarget() { return TravelTarget{{}, 0, -1, MAP_NONE, -3, TARGET_NONE}; }
TravelTarget MapTarget(u32 map) {
    TravelTarget t = NoTarget();
    t.kind = TARGET_MAP;
    t.mapId = map;
    return t;
}
TravelTarget GuildTarget(const u8 guild[16]) {
    TravelTarget t = NoTarget();
    t.kind = TARGET_GUILD_HALL;
    memcpy(t.guild, guild, 16);
    return t;
}

// Ids past the table read as type 0, so callers need no range check of their own.
u32 MapType(u32 map) { return map < MSCLI_MAP_COUNT ? ConstMissionGet(map)->values[3] : 0; }

bool IsOutpostTarget(const TravelTarget& t) {
    if (t.kind != TARGET_MAP) return false;
    u32 type = MapType(t.mapId);
    return type == 2 || type == 14 || type == 18;
}

struct GameState {
    HFrame frame;
    u32 flags;
    u32 connectFlags;
    // Kept by Travel, so that a confirmed question can repeat the trip.
    TravelTarget last;
    u32 downloadMode;
    u32 downloadTicks;
};
GameState g_game;

// The summary of the played character.
UiChSummary& Summary() {
    static UiChSummary summary;
    return summary;
}

HFrame Child(u32 id) { return FrGetChild(g_game.frame, id); }

bool Alive(HFrame f) { return f && FrIsValid(f) && !FrIsDestroying(f); }

void DestroyChild(u32 id) {
    if (HFrame f = Child(id)) FrDestroy(f);
}

void EnableScreens(u32 on) {
    // ShowWaiting turns these screens off under its box. Cancelling the box turns them on again,
    // and so does its destruction, which covers a box that is closed from elsewhere.
    for (u32 id : {3u, 5u, 6u})
        if (HFrame f = Child(id)) FrEnable(f, on);
}

// The mode is not applied at once but on the second tick from here. Another call before then
// replaces the pending mode and restarts the count.
void SetDownloadMode(u32 mode) {
    g_game.downloadMode = mode;
    g_game.downloadTicks = 0;
    FrRegisterNotice(g_game.frame, FR_NOTICE_TICK);
}

void OnTick() {
    // The first tick raises the count to 1 and returns; the second raises it to 2, ends the
    // registration and applies the mode.
    if (++g_game.downloadTicks < 2) return;
    FrUnregisterNotice(g_game.frame, FR_NOTICE_TICK);
    DnSetMode(g_game.downloadMode);
    if (g_game.downloadMode == 1) DnCancelList(DN_LIST_WAIT);
}

void SetAccountEmail(const wchar* email) {
    MsCliSetAccountEmail(email);
    EdSetReportSender(email);
}

u32 SendToPregame(u32 request, void* in, void* out) {
    HFrame pregame = Child(UI_GAME_PREGAME);
    return pregame ? FrSendMsg(pregame, request, in, out) : 0;
}

// ---- screens ----

void ShowPregame() {
    g_game.flags = 0;
    SetDownloadMode(1);
    FrDestroyChildren(g_game.frame);
    const wchar* email = MsCliGetAccountEmail();
    FrCreate(g_game.frame, 128, UI_GAME_PREGAME, UiPregameProc, (uintptr_t)email, nullptr);
    const MainStartRecord* r = UiGetStartRecord();
    // The automatic login needs the email, the password and the character name together; with one
    // of them empty the user stays on the page.
    if (email && email[0] && r->password[0] && r->characterName[0]) {
        const wchar* login[3] = {email, r->password, r->characterName};
        SendToPregame(UI_PREGAME_AUTO_LOGIN, login, nullptr);
    }
    FrPostNotice(UI_NOTICE_SELECTION_LEFT, nullptr, nullptr);
}

// Unlike Logout this leaves the chat and the session running, and it creates the pre-game screen
// with 0 in place of the account email.
void BackToSelection() {
    FriendSetStatus(0);
    u32 chat[2] = {0, 0};
    FrPostNotice(UI_NOTICE_CHAT_STATE, chat, nullptr);
    g_game.flags = 0;
    SetDownloadMode(1);
    FrDestroyChildren(g_game.frame);
    FrCreate(g_game.frame, 128, UI_GAME_PREGAME, UiPregameProc, 0, nullptr);
}

void Logout() {
    CtShutdown();
    FriendSetStatus(0);
    GcResetSession();
    u32 chat[2] = {0, 0};
    FrPostNotice(UI_NOTICE_CHAT_STATE, chat, nullptr);
    ShowPregame();
}

// The account screens take the pre-game screen's place: its page (the login or the selection,
// with their titles, buttons and panels where the account screen has its own) is hidden while
// one is open, and shown again when it closes.
void OpenAccountCreation(u32 style, void* value) {
    DestroyChild(UI_GAME_ACCOUNT_CREATE);
    SendToPregame(UI_PREGAME_SHOW_PAGE, (void*)(uintptr_t)0, nullptr);
    FrCreate(g_game.frame, style, UI_GAME_ACCOUNT_CREATE, UiActCreateProc, (uintptr_t)value, nullptr);
}

void OpenAccountEdit(u32 style) {
    DestroyChild(UI_GAME_ACCOUNT_EDIT);
    SendToPregame(UI_PREGAME_SHOW_PAGE, (void*)(uintptr_t)0, nullptr);
    FrCreate(g_game.frame, style, UI_GAME_ACCOUNT_EDIT, UiActEditProc, 0, nullptr);
}

// Account creation, or the web page in place of it where only the web may create one.
void AccountCreationOrLink(u32 style, void* value) {
    i32 territory = InGetTerritory();
    if (UiLanguageGetEffective(UI_LANGUAGE_TEXT) == UI_LANGUAGE_RESTRICTED && (territory == 5 || territory == 6))
        UiOpenUrlById(26);
    else OpenAccountCreation(style, value);
}

void ShowWaiting(u32 id) {
    DestroyChild(id);
    FrCreate(g_game.frame, 0, id, DlgNetCancelProc, 0, nullptr);
    EnableScreens(0);
}

void AskReconnect(u32 id, u32 countdown, u32 text) {
    DestroyChild(id);
    // The record lives on this stack frame, so the procedure has to take what it needs while
    // FrCreate runs.
    const UiReconnectParam param{countdown, TextFromId(text)};
    FrCreate(g_game.frame, 32, id, UiReconnectProc, (uintptr_t)&param, nullptr);
}

// ---- the character summary ----

void SendSummary(u32 mapId, u32 kind, u32 value) {
    CpsCompositeDesc desc;
    if (!CpsGetCompositeData(nullptr, &desc)) return;
    // The profession field of the packed appearance word (bits 20-23).
    u32 profession = (desc.appearance >> 20) & 15;
    // An appearance of 0x00A00000 gives 10, the highest value accepted; 11 to 15 fit the field but
    // are refused.
    if (profession > 10) {
        LogPrintf(2, "Character summary profession invalid (%u)", profession);
        return;
    }
    // Tests the same leading entries, five at most, that are handed to Set below. One id that is
    // no item composite stops the whole summary.
    for (u32 i = 0; i < desc.count && i < 5; i++)
        if (desc.ids[i] && !CpsIsItemComposite(desc.ids[i])) {
            LogPrintf(2, "Character summary item invalid (%u)", desc.ids[i]);
            return;
        }
    u32 outpost = 1;
    // MAP_NONE asks for the current map: the id and the value then come from the mission client,
    // and a battle instance or a map of type 0 clears the outpost mark. A map named by the caller
    // keeps the mark at 1 and its own value.
    if (mapId == MAP_NONE) {
        mapId = MsCliGetMapId();
        if (mapId == MAP_NONE) return;
        if (MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE || MapType(mapId) == 0) outpost = 0;
        value = MsCliGetSummaryWord();
    }
    (void)kind;
    const u32 key[4] = {0, 0, 0, 0};
    UiChSummary& s = Summary();
    // Campaign, second profession and level are read from the object being written, so what
    // EnterWorld decoded earlier carries over into the new summary.
    s.Set(0, 1, mapId, value, key, desc.appearance, s.campaign, desc.count < 5 ? desc.count : 5, desc.ids, desc.colours,
          desc.dyes,
          s.secondProfession, s.level, outpost);
    Array<u8> blob;
    s.Encode(&blob);
    // An encoding longer than 64 bytes is dropped, and nothing is sent.
    if (blob.count > 64) return;
    GcCreateCharacter(MsCliGetCharacterName(), MsCliGetCharacterId(), blob.count, blob.data);
}

// The answer is asked for by notice, so this code needs no hold on the creation screen's state. If
// nobody writes an answer it stays 0, meaning no.
bool CreationWasLeft() {
    u32 answer = 0;
    FrPostNotice(UI_NOTICE_CREATION_LEFT, nullptr, &answer);
    return answer != 0;
}

void LeaveWorld() {
    // Has to come before the default composite is set, because the summary is built from the
    // composite data.
    if (!(g_game.flags & FLAG_CREATION) && !CreationWasLeft()) SendSummary(MAP_NONE, 2, 0);
    CpsSetDefaultComposite(nullptr);
    // Taken down in the reverse order of OnMapLoad: the avatar layer first, then the map under it.
    if (MapIsLoaded()) {
        AvApiShutdown();
        MapUnload();
    }
    // Agent messages that arrive late are refused until the next map's bounds are set.
    AgClearMapBounds();
    GrFontPurgeRanges();
}

// ---- travel ----

void Travel(const TravelTarget& t, u32 option) {
    if (Child(UI_GAME_PREGAME)) FrDragCancel();
    // Stored before the route is chosen, so a question raised by either route can repeat this
    // target.
    g_game.last = t;
    // There are two routes. Outside an instance, while observing, or in an alternate entry, the
    // mission client is redirected and a waiting box covers the screens. Inside an instance the
    // request goes out through the player client with no box. The option counts on the second
    // route only.
    if (!MsCliIsInInstance() || MsCliIsObserving() || MsCliIsAltEntry()) {
        ShowWaiting(UI_GAME_TRAVEL_WAIT);
        switch (t.kind) {
        case TARGET_GUILD_HALL: MsCliTravelGuildHall(2, t.guild); break;
        case TARGET_MAP:
            RedirectMission(MsCliGetRedirectTarget(t.mapId, IsOutpostTarget(t) ? 1 : 0), t.mapId, t.region, t.district,
                            t.language);
            break;
        case TARGET_DEFAULT: RedirectMission(1, 0, -3, 0, -1); break;
        default: break;
        }
        return;
    }
    switch (t.kind) {
    case TARGET_GUILD_HALL: PyCliTravelGuildHall(t.guild, option); break;
    case TARGET_MAP: PyCliTravelMap(t.mapId, t.region, t.district, t.language, option); break;
    case TARGET_DEFAULT: PyCliTravelDefault(option); break;
    default: break;
    }
}

struct WorldDescriptor {
    const u8* guild;  // 16 bytes, or null for none
    u32 mode;
    u32 summaryBytes;
    const void* summary;
};

bool GuildSet(const u8* guild) {
    // Null and sixteen zero bytes both mean no guild, so callers may pass either.
    if (!guild) return false;
    for (u32 i = 0; i < 16; i++)
        if (guild[i]) return true;
    return false;
}

void EnterWorld(u32 mapId, const WorldDescriptor& d) {
    u32 chat[2] = {1, 0};
    FrPostNotice(UI_NOTICE_CHAT_STATE, chat, nullptr);
    // Mode 4 becomes status 1, modes 0 to 3 pass through unchanged, and anything larger becomes 3.
    FriendSetStatus(d.mode == 4 ? 1 : (d.mode > 3 ? 3 : d.mode));
    // Decoded even when the target comes from elsewhere, because SendSummary later reuses the
    // campaign, second profession and level found here.
    u32 decoded = Summary().Decode(d.summaryBytes, d.summary, nullptr);
    TravelTarget t = NoTarget();
    // The first source that yields a target wins: the map argument, the guild, the reset flag, the
    // numeric parameter, then the decoded summary, where a guild hall goes before a map. With none
    // of them the target is map 0.
    if (mapId != MAP_NONE) {
        t = MapTarget(mapId);
    } else if (GuildSet(d.guild)) {
        t = GuildTarget(d.guild);
    } else if (ParamGetFlag(PARAM_RESETMAP)) {
        t = MapTarget(0);
    } else if (u32 param = ParamGetNumber(53); param != 0 && param != MAP_NONE) {
        t = MapTarget(param);
    } else if (decoded) {
        const UiChSummary& s = Summary();
        u8 guild[16];
        memcpy(guild, s.instanceKey, 16);
        if (GuildSet(guild)) {
            t = GuildTarget(guild);
        } else {
            t = MapTarget(s.mapId);
            // The default district for the map is taken only if its region suits the account's
            // territory. Otherwise region and language stay at their unset values.
            if (s.mapId < MSCLI_MAP_COUNT) {
                i32 region, language;
                UiDistrictDefaults(s.mapId, &region, &language);
                if (GmDistrictRegionMatch(GcGetAccountTerritory(), region)) {
                    t.region = region;
                    t.language = language;
                }
            }
        }
    } else {
        t = MapTarget(0);
    }
    // Applies to whichever source won: a summary that holds map 877, or a map of type 21, ends at
    // map 0. The region and language chosen above are dropped along with it.
    if (t.kind == TARGET_MAP && (t.mapId > 876 || MapType(t.mapId) == 21)) t = MapTarget(0);
    Travel(t, 0);
}

// ---- the map and the world ----

void OnMapLoad(const MsCliMapLoadNotice* n) {
    // A second map load before the world was left would start the avatar layer twice and move
    // the agents' grid under the agents already placed: refused as a failed load.
    if (MapIsLoaded()) {
        LogPrintf(2, "A map load arrived while a map is loaded: refused");
        if (n->answer) n->answer->loaded = 0;
        return;
    }
    // Ends a mode change that is still waiting for its ticks; it would otherwise replace mode 4
    // shortly after it is set here.
    FrUnregisterNotice(g_game.frame, FR_NOTICE_TICK);
    DnSetMode(4);
    SndStopAll(500);
    bool loaded = MapLoad(n->fileName, nullptr, nullptr);
    // The sender learns the outcome through the answer record, which may be missing. After a
    // failure none of the map, avatar or camera setup below runs.
    if (n->answer) n->answer->loaded = loaded ? 1 : 0;
    if (!loaded) return;
    // The notice carries no connect flags: the loading screen always closes with the game view.
    g_game.connectFlags = 0;
    MapSetId(n->mapId);
    SndSetCurrentMap(n->mapId);
    SndSetMusicState(n->musicFlag, 0);
    // The agents' grid covers the new map (widened on every side by the agent model).
    float rect[4];
    AgSetMapBounds(MapGetRect(rect));
    AvApiInit();
    float x, y;
    // Takes the four bytes over as the bits of a float, with no numeric conversion.
    memcpy(&x, &n->startX, 4);
    memcpy(&y, &n->startY, 4);
    Vec3 point{x, y, 0}, eye, target, direction;
    GmCamStandardView(&point, n->heading, &eye, &target);
    // Up is the negative z direction in this world, so greater heights have smaller z.
    const Vec3 up{0, 0, -1};
    // The map is updated through the start camera, whatever the last drawn screen left on the
    // transform stacks (a flat screen's projection has no view into the map).
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspectiveForDevice(GR_STACK_PROJECTION, 0, GmCamGetFov() * (3.14159265f / 180), 48000);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    // Holds for this one update only and has to be switched off right after it, or later drawing
    // would go on under the same setting.
    ModelIgnoreTextureLoading(true);
    MapUpdate(&eye, &target, 0, &up, &direction);
    ModelIgnoreTextureLoading(false);
    // Gives back the two entries pushed above, so the last screen finds its transforms as they
    // were.
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrDeviceFlush(nullptr);
}

void OnWorldReady() {
    // One game view at a time: its modules keep their state for the one view.
    if (Child(UI_GAME_VIEW) || GmViewGetFrame()) {
        LogPrintf(2, "UI_MSG_AGENT_INIT_REPORTING was received while the game view exists");
        return;
    }
    for (u32 id = 1; id <= 17; id++) DestroyChild(id);
    HFrame view = FrCreate(g_game.frame, 128, UI_GAME_VIEW, GmViewProc, g_game.connectFlags, nullptr);
    FrSetZOrder(view, -1);
    // With bit 0 clear the loading screen is told to close now; with it set, NOTICE_LOADING_DONE
    // tells it later. Since OnMapLoad stores 0, a map load leads to the first way.
    if (!(g_game.connectFlags & 1)) {
        HFrame loading = Child(UI_GAME_LOADING);
        if (!Alive(loading))
            LogPrintf(2,
                      "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                      "(s_missionConnectFlags = %u)",
                      g_game.flags, g_game.connectFlags);
        else FrSendMsg(loading, 70, nullptr, nullptr);
    }
    DnStatEnableTracking(1);
    u32 type = MapType(MsCliGetMapId());
    // The district is remembered only for towns, and map types 4 and 19 are left out.
    if (MsCliGetInstanceType() != MSCLI_INSTANCE_TOWN || type == 4 || type == 19) return;
    u32 language = MsCliGetDistrictLanguage();
    i32 territory = GcGetTerritory();
    // Accepts languages 0 to 17 and territories -2 to 6. Values outside are logged and not stored,
    // so the preferences keep their last good pair.
    if (language > 17 || (territory > 6 && territory != -2) || territory < -2) {
        LogPrintf(2, "UiGame: district language %u or territory %d out of range, not stored", language, territory);
        return;
    }
    PrSetNumber(PR_NUMBER_DISTRICT_LANGUAGE, language);
    PrSetNumber(PR_NUMBER_DISTRICT_REGION, (u32)territory);
    // Territory -2 updates the general pair alone, so the last national district survives a visit
    // to one with -2.
    if (territory != -2) {
        PrSetNumber(PR_NUMBER_DISTRICT_LANGUAGE_NATIONAL, language);
        PrSetNumber(PR_NUMBER_DISTRICT_REGION_NATIONAL, (u32)territory);
    }
}

void OnConnect(const void* values) {
    // A connection made during character creation must not clear away the screens of that
    // creation.
    if (g_game.flags & FLAG_CREATION) return;
    g_game.flags = 0;
    DnStatEnableTracking(0);
    FrDestroyChildren(g_game.frame);
    HFrame loading = FrCreate(g_game.frame, 128, UI_GAME_LOADING, LdFrameProc, (uintptr_t)values, nullptr);
    FrSetZOrder(loading, 0);
    SetDownloadMode(3);
}

void StartCharacterCreation(u32 card) {
    ShowWaiting(UI_GAME_CREATION_WAIT);
    // Set before the travel starts, so that a connect notice it leads to already finds the flag
    // and is ignored.
    g_game.flags |= FLAG_CREATION;
    if (card) g_game.flags |= FLAG_CREATION_CARD;
    else g_game.flags &= ~FLAG_CREATION_CARD;
    MsCliTravelStart(card);
}

void OnCreateCharacter() {
    DestroyChild(UI_GAME_CREATION_WAIT);
    if (!(g_game.flags & FLAG_CREATION)) return;
    // Creation opens only from the card page and only once, because it is built over the pre-game
    // frame whose handle it receives.
    if (Child(UI_GAME_CREATION) || UiGetScreenKind() != UI_SCREEN_CARD_SELECT) {
        LogPrintf(2, "UiGame: character creation asked for outside the card page; ignored");
        return;
    }
    DnCancelAll();
    SetDownloadMode(2);
    SendToPregame(UI_PREGAME_NEW_SLOT, nullptr, nullptr);
    // Lives only for this call, as in AskReconnect, but the frame handle inside stays good while
    // the pre-game screen exists under the creation.
    const CharCreateParam param{(g_game.flags & FLAG_CREATION_CARD) ? 1u : 0u, (uintptr_t)Child(UI_GAME_PREGAME)};
    HFrame creation = FrCreate(g_game.frame, 128, UI_GAME_CREATION, CharCreateProc, (uintptr_t)&param, nullptr);
    FrSetZOrder(creation, 1);
}

bool SavedTravelMatches() {
    // Compares the saved trip with the character the session reports, so a trip saved for another
    // character is not offered.
    GcCharacterSummary current;
    GcGetCharacterSummary(nullptr, &current);
    return MsCliSavedTravelMatches(current.id);
}

void ShowError(u32 id, u32 kind, const UiErrorReply& reply) {
    DestroyChild(id);
    UiErrorShow(g_game.frame, id, kind, &reply);
}

void OnGameClosed(u32 reason) {
    // The view goes first, while the map and the avatar layer that LeaveWorld removes still exist.
    DestroyChild(UI_GAME_VIEW);
    GmCtlSkImageTrim();
    UiDistrictCountsPrune();
    LeaveWorld();
    u32 waiting = 0;
    FrPostNotice(UI_NOTICE_CREATION_WAITING, nullptr, &waiting);
    if (waiting) return;
    // A trip under way brings its own connection and loading screen, so no landing screen is
    // chosen here.
    if (MsCliIsTravelPending()) return;
    // From here one landing is chosen: back from a creation that was left, the question whether to
    // reconnect, a full logout, or the character selection. The question returns at once and so
    // shows no error box.
    if (CreationWasLeft()) {
        if (HFrame creation = Child(UI_GAME_CREATION)) FrDestroy(creation);
        else LogPrintf(2, "UiGame: character creation was left but does not exist");
        SendToPregame(UI_PREGAME_SELECTION_AGAIN, nullptr, nullptr);
        SetDownloadMode(1);
    } else if (reason == 7 && SavedTravelMatches()) {
        AskReconnect(UI_GAME_RECONNECT, 0, 47342);
        return;
    } else if (g_game.flags & (FLAG_CREATION | FLAG_LOGOUT_ON_CLOSE)) {
        g_game.flags &= ~(FLAG_CREATION | FLAG_LOGOUT_ON_CLOSE);
        Logout();
    } else {
        BackToSelection();
    }
    // Reasons 0 and 1 pass in silence. The box has to come after the landing, since Logout and
    // BackToSelection destroy all children of the game frame and would take it with them. Reason 7
    // without a matching saved trip ends here and shows result 7.
    if (reason != 0 && reason != 1) {
        UiErrorReply reply{};
        reply.result = reason;
        ShowError(UI_GAME_ERROR_CLOSED, 31, reply);
    }
}

void OnTravelResult(const MsCliTravelResultNotice* n) {
    DestroyChild(UI_GAME_TRAVEL_WAIT);
    if (n->result == 0) return;
    // A failed trip also ends the wait for a character creation; a success leaves that box for
    // NOTICE_CREATE_CHARACTER to close.
    DestroyChild(UI_GAME_CREATION_WAIT);
    // Returns before the travel file is deleted below, because resuming needs the saved trip.
    if ((n->result == 5 || n->result == 187) && SavedTravelMatches()) {
        AskReconnect(UI_GAME_RECONNECT, 1, 47343);
        return;
    }
    MsCliDeleteTravelFile();
    // Result 1 logs out without an error text, except during a creation, whose screen stays as it
    // is.
    if (n->result == 1) {
        if (!(g_game.flags & FLAG_CREATION)) Logout();
    } else if (n->result == 106 || n->result == 116) {
        OpenAccountEdit(0x4000);
        DestroyChild(UI_GAME_MESSAGE);
        UiMsgBoxCreate(g_game.frame, UI_GAME_MESSAGE, TextFromId(1260), 0, 0);
    } else {
        UiErrorReply reply{};
        reply.result = n->result;
        // Kind 29 carries the server's address, which decorates the error text.
        memcpy(&reply.address, n->serverBlock, sizeof reply.address);
        ShowError(UI_GAME_ERROR_TRAVEL, 29, reply);
    }
}

// ---- login ----

void LoginFinished(const ActAccountRecord* record) {
    UiContextSetAccount(record->identity);
    // The preferences start before the account's data block is loaded into them, and the pre-game
    // screen is told afterwards, so the page it opens finds them loaded.
    PrStart();
    GuCliPrepareTravel();
    SetAccountEmail(record->email);
    Array<u8> block;
    GcGetAccountData(&block);
    PrLoadAccount(block.count, block.data);
    SendToPregame(UI_PREGAME_LOGIN_DONE, (void*)record, nullptr);
    i32 territory = GcGetAccountTerritory();
    // The edit page opens by itself only for an account that has no territory and none of the four
    // options filled.
    if (territory == -1 && !record->options[0] && !record->options[1] && !record->options[2] && !record->options[3])
        OpenAccountEdit(0x4000);
    // A value outside 0 to 6, such as the -1 tested above, leaves the present territory alone.
    if (territory >= 0 && territory <= 6) {
        InSetTerritory((u32)territory);
        PrSetNumber(PR_NUMBER_TERRITORY, (u32)territory);
    }
    u32 language = UiLanguageGet(UI_LANGUAGE_TEXT), reason = 0;
    if (!UiLanguageIsAllowed(language, UI_LANGUAGE_TEXT, &reason)) {
        UiLanguageResetDefaults();
        // The language was read before the reset, so the message names the one refused and not the
        // new default. Other reasons change the language without a word.
        if (reason == 1) UiMsgBoxCreate(0, 0, TextFormat(1382, 10u, TextFromId(LangGetNameId(language)), 0u), 0, 0);
    }
    if (SavedTravelMatches()) AskReconnect(UI_GAME_RECONNECT_LOGIN, 0, 47344);
    if (PrGetFlag(PR_FLAG_CONCISE_SKILL_OFFER)) {
        DestroyChild(UI_GAME_CONCISE);
        FrCreate(g_game.frame, 0, UI_GAME_CONCISE, UiActConciseOfferProc, 0, nullptr);
    }
}

void StoreCharacter(const u8 id[16], const wchar* name) {
    MsCliSetCharacterId(id);
    MsCliSetCharacterName(name);
}

void ResumeFromQuestion(bool logoutFirst) {
    // True is for the question asked after a lost game or a failed trip, where a character is
    // already stored. The message is created after Logout, which would destroy it otherwise.
    if (logoutFirst) {
        if (!MsCliResumeTravel()) {
            Logout();
            UiMsgBoxCreate(g_game.frame, UI_GAME_ERROR_CLOSED, TextFromId(47358), 0, 0);
        }
        return;
    }
    // After a login nobody has picked a character yet, so the session's own is stored before the
    // trip resumes, and the chat and friend states are set here because EnterWorld is not passed
    // through.
    GcCharacterSummary current;
    GcGetCharacterSummary(nullptr, &current);
    StoreCharacter(current.id, current.name);
    u32 chat[2] = {1, 0};
    FrPostNotice(UI_NOTICE_CHAT_STATE, chat, nullptr);
    FriendSetStatus(1);
    if (!MsCliResumeTravel()) UiMsgBoxCreate(g_game.frame, UI_GAME_ERROR_CLOSED, TextFromId(47358), 0, 0);
}

void OnNotify(const FrNotifyRecord* n) {
    // The codes have no common meaning across children: 7 cancels a waiting box, gives up the trip
    // in a reconnect question, but retries after a travel error. A new child needs its own case.
    u32 code = n->code;
    switch (n->childId) {
    case UI_GAME_ACCOUNT_CREATE:
    case UI_GAME_ACCOUNT_EDIT:
        if (code == 6) SendToPregame(UI_PREGAME_SHOW_PAGE, (void*)(uintptr_t)1, nullptr);
        else if (code == 7 && n->childId == UI_GAME_ACCOUNT_EDIT) UiOpenUrlById(48);
        break;
    case UI_GAME_CREATION:
        if (code == 6) {
            Logout();
        } else if (code == 7) {
            g_game.flags &= ~FLAG_CREATION;
            // The first word 0 means that UiGameProc leaves its flags alone when this notice comes
            // back to it.
            u32 leave[2] = {0, 0};
            FrPostNotice(UI_NOTICE_LEAVE, leave, nullptr);
        } else if (code == 8 && n->in) {
            const UiGameCreatedCharacter* c = (const UiGameCreatedCharacter*)n->in;
            // Cleared before EnterWorld, because OnConnect ignores the coming connection as long
            // as it is set.
            g_game.flags &= ~FLAG_CREATION;
            StoreCharacter(c->id, c->name);
            EnterWorld(c->mapId, WorldDescriptor{nullptr, 4, c->summaryBytes, c->summary});
        }
        break;
    case UI_GAME_STORE:
        if (code == 6) {
            // Undoes what opening the store did under code 10 below: the cache messages are on
            // again, the page is visible, and its contents are refreshed.
            if (HFrame pregame = Child(UI_GAME_PREGAME)) FrEnableCacheMsg(pregame, 1);
            SendToPregame(UI_PREGAME_SHOW_PAGE, (void*)(uintptr_t)1, nullptr);
            SendToPregame(UI_PREGAME_REFRESH, nullptr, nullptr);
        }
        break;
    case UI_GAME_PREGAME:
        switch (code) {
        case 6: AccountCreationOrLink(0, n->in); break;
        case 7: OpenAccountEdit(0); break;
        case 8: AccountCreationOrLink(0x8000, nullptr); break;
        case 9: OpenAccountEdit(0x2000); break;
        case 10: {
            DnCancelAll();
            SetDownloadMode(2);
            if (HFrame pregame = Child(UI_GAME_PREGAME)) FrEnableCacheMsg(pregame, 0);
            SendToPregame(UI_PREGAME_SHOW_PAGE, (void*)(uintptr_t)0, nullptr);
            DestroyChild(UI_GAME_STORE);
            FrCreate(g_game.frame, 64, UI_GAME_STORE, g_storeProc, (uintptr_t)n->in, u"Store");
            break;
        }
        case 11:
            if (n->in) LoginFinished((const ActAccountRecord*)n->in);
            break;
        case 12:
            if (n->in) {
                const UiGameChosenCharacter* c = (const UiGameChosenCharacter*)n->in;
                StoreCharacter(c->id, c->name);
                EnterWorld(MAP_NONE, WorldDescriptor{nullptr, c->mode, c->summaryBytes, c->summary});
            }
            break;
        case 13:
            if (n->in) SetAccountEmail((const wchar*)n->in);
            break;
        // Without a record the card value is 0, which also clears the flag of an earlier card
        // creation.
        case 14: StartCharacterCreation(n->in ? *(const u32*)n->in : 0); break;
        default: break;
        }
        break;
    case UI_GAME_CREATION_WAIT:
        if (code == 7) {
            // The travel is cancelled before the box goes. Destroying the box also raises the
            // destroyed notification, which enables the screens a second time without harm.
            MsCliTravelCancel();
            EnableScreens(1);
            DestroyChild(UI_GAME_CREATION_WAIT);
        } else if (code == FR_NOTIFY_DESTROYED) {
            EnableScreens(1);
        }
        break;
    case UI_GAME_TRAVEL_WAIT:
        if (code == 7) {
            MsCliTravelCancel();
            EnableScreens(1);
            DestroyChild(UI_GAME_TRAVEL_WAIT);
            FrPostNotice(UI_NOTICE_TRAVEL_CANCELLED, nullptr, nullptr);
        } else if (code == FR_NOTIFY_DESTROYED) {
            EnableScreens(1);
        }
        break;
    case UI_GAME_RECONNECT:
        if (code == 7) {
            MsCliDeleteTravelFile();
            Logout();
        } else if (code == 6) {
            DestroyChild(UI_GAME_RECONNECT);
            ResumeFromQuestion(true);
        }
        break;
    case UI_GAME_RECONNECT_LOGIN:
        if (code == 7) {
            DestroyChild(UI_GAME_RECONNECT_LOGIN);
            MsCliDeleteTravelFile();
        } else if (code == 6) {
            DestroyChild(UI_GAME_RECONNECT_LOGIN);
            ResumeFromQuestion(false);
        }
        break;
    case UI_GAME_QUESTION:
        // Code 11 repeats the kept target with option 0. Code 9 is a refusal and tells the
        // listeners that the travel is off.
        if (code == 11) Travel(g_game.last, 0);
        else if (code == 9) FrPostNotice(UI_NOTICE_TRAVEL_CANCELLED, nullptr, nullptr);
        break;
    case 15:
        if (code == 6) Logout();
        else if (code == 7) BackToSelection();
        break;
    case UI_GAME_ERROR_TRAVEL:
        if (code == 6) {
            // Logging out comes before the notice, so listeners hear of the cancelled trip when
            // the pre-game screen is already back.
            Logout();
            FrPostNotice(UI_NOTICE_TRAVEL_CANCELLED, nullptr, nullptr);
        } else if (code == 7) {
            ShowWaiting(UI_GAME_TRAVEL_WAIT);
            MsCliTravelRetry();
        }
        break;
    default: break;
    }
}

// ---- the text box and the question of the mission client ----

u32 UiGameTextBoxProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x288000;
        *info->base = DlgMsgProc;
        break;
    }
    case FR_MSG_CREATE: {
        // The default handling runs first, so the box exists when its text arrives. The dialog
        // procedure is pushed last and takes part only from then on; the result of the base is
        // what the creator gets.
        u32 result = FrDefProc(record, in, out);
        FrSendMsg(record->frame, 77, (void*)TextFromId(23), nullptr);
        FrPushProc(record->frame, UiCtlDlgProc, 0);
        return result;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiGameQuestionProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x294000;
        *info->base = DlgMsgProc;
        break;
    }
    case FR_MSG_CREATE: {
        // Same order as in the text box, with two texts because a question has two answers.
        u32 result = FrDefProc(record, in, out);
        FrSendMsg(record->frame, 78, (void*)TextFromId(26), nullptr);
        FrSendMsg(record->frame, 76, (void*)TextFromId(25), nullptr);
        FrPushProc(record->frame, UiCtlDlgProc, 0);
        return result;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 ScreenKind() {
    // Several of these frames can exist at once. Creation, store and the edit page stand over a
    // pre-game screen that stays alive, and the loading screen may still be closing when the view
    // is there, so the upper screen is tested first.
    if (Alive(Child(UI_GAME_CREATION))) return UI_SCREEN_CHARACTER_CREATION;
    if (Alive(Child(UI_GAME_STORE))) return UI_SCREEN_STORE;
    if (Alive(Child(UI_GAME_VIEW))) return (g_game.flags & FLAG_LEAVING) ? UI_SCREEN_GAME_LEAVING : UI_SCREEN_GAME;
    if (Alive(Child(UI_GAME_LOADING))) return UI_SCREEN_LOADING;
    if (Alive(Child(UI_GAME_ACCOUNT_EDIT))) return UI_SCREEN_ACCOUNT_EDIT;
    HFrame pregame = Child(UI_GAME_PREGAME);
    if (Alive(pregame)) {
        // Stays the answer if the pre-game screen does not fill in the kind of its page.
        u32 kind = UI_SCREEN_PREGAME;
        FrSendMsg(pregame, UI_PREGAME_PAGE_KIND, nullptr, &kind);
        return kind;
    }
    return UI_SCREEN_NONE;
}

void Create(HFrame frame) {
    if (g_game.frame) EdAssertFail("!s_gameFrame", kUiGameSrc, ED_LINE(666));
    g_game = GameState{};
    g_game.frame = frame;
    // The zeroed state would read as a guild hall target, since that kind is 0, so the empty
    // target is set by name.
    g_game.last = NoTarget();
    FriendInit();
    MsCliSubscribeSession();
    if (MapIsLoaded()) EdAssertFail("!MapIsLoaded()", kUiGameSrc, ED_LINE(672));
    for (u32 code : kNotices) FrRegisterNotice(frame, code);
    // Has to come before ShowPregame, which reads the email back from the mission client.
    SetAccountEmail(UiGetStartRecord()->email);
    GmCtlSkImageModuleStart();
    ShowPregame();
}

void Destroy() {
    // Runs while the mission client is still up, because the summary asks it for the map and the
    // character.
    LeaveWorld();
    MsCliShutdown();
    FriendShutdown();
    GmCtlSkImageModuleEnd();
    g_game.frame = 0;
}

}  // namespace

u32 UiGameProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: Create(record->frame); break;
    case FR_MSG_DESTROY: Destroy(); break;
    case FR_MSG_NOTIFY: OnNotify((const FrNotifyRecord*)in); break;
    case FR_NOTICE_TICK: OnTick(); return 0;
    case NOTICE_WORLD_READY: OnWorldReady(); return 0;
    case NOTICE_WORLD_READY_ALT:
        // The second form of the notice may follow the first, so an existing view is passed over
        // here without the log line OnWorldReady would write.
        if (!Child(UI_GAME_VIEW)) OnWorldReady();
        return 0;
    case NOTICE_LOADING_DONE:
        if (g_game.connectFlags & 1)
            if (HFrame loading = Child(UI_GAME_LOADING)) FrSendMsg(loading, 70, nullptr, nullptr);
        return 0;
    case UI_NOTICE_LEAVE_GAME: MsCliLeaveGame(); return 0;
    case DLG_CUSTOMIZE_NOTICE_LIST: ListCustomisable((DlgCustomizeList*)out); return 0;
    case NOTICE_CREATE_CHARACTER: OnCreateCharacter(); return 0;
    case NOTICE_MAP_LOAD:
        if (in) OnMapLoad((const MsCliMapLoadNotice*)in);
        return 0;
    case NOTICE_SUMMARY:
        if (in) {
            const u32* w = (const u32*)in;
            SendSummary(w[0], w[1], w[2]);
        }
        return 0;
    case UI_NOTICE_LEAVE: {
        const u32* w = (const u32*)in;
        // The words {1, 0} mean leaving with a logout and {1, 1} leaving for the selection. A
        // first word of 0, as the creation screen sends it, changes nothing.
        if (w && w[0]) {
            g_game.flags |= FLAG_LEAVING;
            if (w[1] == 0) g_game.flags |= FLAG_LOGOUT_ON_CLOSE;
            else g_game.flags &= ~FLAG_LOGOUT_ON_CLOSE;
        }
        return 0;
    }
    case NOTICE_TEXT_BOX: {
        const CodedString* text = in ? *(const CodedString* const*)in : nullptr;
        if (text) {
            DestroyChild(UI_GAME_TEXT_BOX);
            FrCreate(g_game.frame, 0, UI_GAME_TEXT_BOX, UiGameTextBoxProc, (uintptr_t)text, nullptr);
        }
        return 0;
    }
    // A notice without a reason counts as 7, the reason for which OnGameClosed may offer to
    // reconnect.
    case NOTICE_GAME_CLOSED: OnGameClosed(in ? *(const u32*)in : 7); return 0;
    case NOTICE_CONNECT: OnConnect(in); return 0;
    case NOTICE_TRAVEL_RESULT:
        if (in) OnTravelResult((const MsCliTravelResultNotice*)in);
        return 0;
    case NOTICE_SKILL_FILES:
        if (in) {
            const MsCliSkillFilesNotice* s = (const MsCliSkillFilesNotice*)in;
            GmCtlSkImagePreload(s->count, s->ids);
        }
        return 0;
    case UI_NOTICE_QUESTION: {
        // Describes the notice's record; the value is not used here, and a record without text
        // raises no question.
        struct Question {
            u32 value;
            const CodedString* text;
        };
        const Question* q = (const Question*)in;
        if (q && q->text) {
            DestroyChild(UI_GAME_QUESTION);
            FrCreate(g_game.frame, 0, UI_GAME_QUESTION, UiGameQuestionProc, (uintptr_t)q->text, nullptr);
        }
        return 0;
    }
    case UI_NOTICE_ENTER_WORLD: {
        const MainStartRecord* r = UiGetStartRecord();
        SetAccountEmail(r->email);
        MsCliSetCharacterName(r->characterName);
        EnterWorld(MAP_NONE, WorldDescriptor{nullptr, 4, 0, nullptr});
        return 0;
    }
    case UI_NOTICE_SCREEN_KIND:
        if (out) *(u32*)out = ScreenKind();
        return 0;
    case UI_NOTICE_TRAVEL_549: Travel(MapTarget(549), 1); return 0;
    case UI_NOTICE_TRAVEL_GUILD_HALL:
        if (in) Travel(GuildTarget((const u8*)in), 1);
        return 0;
    case UI_NOTICE_TRAVEL_HOME: {
        u32 home = MsCliGetHomeMapId();
        // A home id outside the map table is ignored, and no travel starts.
        if (home < MSCLI_MAP_COUNT) Travel(MapTarget(home), 0);
        return 0;
    }
    case UI_NOTICE_TRAVEL_DEFAULT: {
        TravelTarget t = NoTarget();
        t.kind = TARGET_DEFAULT;
        Travel(t, 1);
        return 0;
    }
    case UI_NOTICE_TRAVEL_DISTRICT: {
        struct District {
            u32 mapId;
            i32 region;
            u32 district;
            i32 language;
        };
        const District* d = (const District*)in;
        if (d) {
            // Starts from a plain map target and then takes all three district fields from the
            // record, unset values included.
            TravelTarget t = MapTarget(d->mapId);
            t.region = d->region;
            t.district = d->district;
            t.language = d->language;
            Travel(t, 1);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiGameGetFlags() { return g_game.flags; }

// Null puts the default procedure back, so creating the store never receives a null procedure.
void UiGameSetStoreProc(FrProc proc) { g_storeProc = proc ? proc : FrDefProc; }
