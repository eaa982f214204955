// The game view and the in-game windows as the user interface shell reaches them: the least
// of them until they are built. The contexts exist once each; the camera keeps its field of
// view and rotation speed; the game view and the download status frame are
// frames that hold their place in the screen tree.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "ItCli/ItCliInvId.h"
#include "Text/Text.h"

// ---- the game context: in-game choices kept while one account stays logged in ----
struct GmHeroCmdEntry {
    i32 ordinal;  // among the player's heroes in the party; -1 until known
    u32 slot;     // 0-6: which commander window is the hero's
    u32 heroId;
};
struct GmPersonList;
class GmContext {
public:
    GmContext();
    ~GmContext();
    GmContext(const GmContext&) = delete;
    GmContext& operator=(const GmContext&) = delete;
    // Back to the values of a new account; the arrays keep their storage.
    void Clear();

    u32 deckWords[8];                       // 0 the own character, 1-7 the active heroes
    Array<GmHeroCmdEntry> heroCommanders;   // sorted by hero id
    u32 commanderSlots[7];                  // hero id per slot, 0 free
    GmPersonList* personNotes;              // the person notes' list (GmPersonCreate)
    float mapZoom;                          // 1.0 after a clear
    u32 guideKind;                          // 11 after a clear
    Array<u16> guideTextA;                  // wide strings, zero-terminated
    Array<u16> guideTextB;
    u32 partySearchTab;
};
// Made with the interface's context: the game context, then the tournament, guild, help
// guide (its recent lists), observer and person contexts. Destroying drives those five in the
// same order and is harmless when nothing exists; a reset drives them and the skill lists,
// then clears.
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
GmContext* GmContextGet();
u32 GmContextExists();
// Test seam: every companion context call is named to the trace (null: none).
void GmContextSetTrace(void (*trace)(const char* call));
void AtnContextCreate();
void GuildContextCreate();
void ObContextCreate();
void GmPersonCreate();
void AtnContextDestroy();
void GuildContextDestroy();
void ObContextDestroy();
void GmPersonDestroy();
void AtnContextReset();
// The tournament window's rounds last shown, indexed by tournament id (asserts the context).
Array<u32>* AtnContextGet();
void GuildContextReset();
// The guild window's record, kept while the game runs so that the window reopens as it was
// left: its page (0-3) and the collapsed alliance and member categories (bit n: category n).
// Reading it while it does not exist is a broken rule.
struct GuildContext {
    u32 page;
    u32 collapsedAlliance;
    u32 collapsedMembers;
};
GuildContext* GuildContextGet();
void ObContextReset();
void GmPersonReset();
void GmCtlSkListReset();
// The skill lists' store of open groups is cleared through this call, which the skill
// windows register at start (null: nothing to clear).
void GmSetSkListClearCall(void (*clear)());
// ---- the hero commander registry: which commander window (slot 0-6) belongs to each hero of
// the player in the party, and the hero's ordinal among the player's heroes ----
// The hero's position among the player's own heroes in the party's hero list; -1 when absent.
i32 GmHeroCmdOrdinal(u32 heroId);
// The lowest free slot, or -1.
i32 GmHeroCmdFreeSlot();
GmHeroCmdEntry* GmHeroCmdFind(u32 heroId);
GmHeroCmdEntry* GmHeroCmdAtSlot(u32 slot);
// The entry of the next occupied slot from *cursor (advanced); null once slot 7 is reached.
GmHeroCmdEntry* GmHeroCmdNext(u32* cursor);
// The hero's entry, made in the lowest free slot when missing (null when none is free).
GmHeroCmdEntry* GmHeroCmdFindOrAdd(u32 heroId);
// A hero of the player joined (null when it is not in the party or no slot is free) or left;
// the heroes after a leaving one move up (notice 0x10000183 with each one's agent).
GmHeroCmdEntry* GmHeroCmdAdd(u32 heroId);
void GmHeroCmdRemove(u32 heroId);
// Rebuilds the registry from the party; opens (0x10000197) the commanders whose windows were
// open when last used.
void GmHeroCmdSync();

// ---- person notes: names the game view reports about other players, kept 2 seconds ----
struct GmPersonNote;
// The first note of the kind (0 or 1) whose name matches without regard to case; null.
GmPersonNote* GmPersonFind(u32 kind, const wchar* name);
// The note, made (2 seconds to live) when missing.
GmPersonNote* GmPersonGet(u32 kind, const wchar* name);
void GmPersonSetSecond(u32 kind, const wchar* text, const wchar* name);
void GmPersonSetThird(u32 kind, const wchar* text, const wchar* name);
// Ages every note; a note whose time is up goes.
void GmPersonTick(float seconds);
// What a note holds (for the windows and tests): its kind, time left and its three names.
u32 GmPersonNoteKind(const GmPersonNote* note);
float GmPersonNoteTimeLeft(const GmPersonNote* note);
const wchar* GmPersonNoteName(const GmPersonNote* note, u32 which);  // 0 name, 1 second, 2 third
u32 GmPersonCount();

// ---- the help guide's recent lists, newest first: the maps entered (at most 5; a change
// posts 0x10000193) and the skills seen in use (at most 18; a change posts 0x10000194) ----
// The record lives from the game context's creation to its destruction (one of each).
void HelpGuideRecentInit();
void HelpGuideRecentClear();
void HelpGuideRecentFree();
u32 HelpGuideRecentExists();
// A pair or skill the tables do not know (map above 876, instance type above 1, skill above
// 3421) is logged and left out.
void HelpGuideRecentMission(u32 mapId, u32 instanceType);
void HelpGuideRecentSkill(u32 skillId);
u32 HelpGuideRecentMissionGet(u32 index, u32* mapId, u32* instanceType);  // 0 past the end
u32 HelpGuideRecentSkillGet(u32 index, u32* skillId);                     // 0 past the end

// ---- shared queries ----
// Seconds a text stays on screen: 1 + 0.075 per character.
float GmTextReadSeconds(const wchar* text);
// The use hint of an item kind (100298: none); flags 0x10000 and 0x100000 pick the hint.
u32 GmItemUseHintTextId(u32 kind, u32 flags);
// Whether a player or an agent counts as the player's own group: the own character, every
// one while observing, and the party's members while the own character is dead.
u32 GmIsPlayerInOwnGroup(u32 player);
u32 GmIsAgentInOwnGroup(u32 agent);
// The inventory of the player's character or of an active hero, as the item client keys it
// (none for any other agent, for an agent of 0, and before the player's inventory has come);
// and the agent whose inventory it is (0 for none). Whether the item client holds the
// inventory yet is ItCliHasInventory's to say.
ItCliInvId GmItemAgentToInventory(u32 agent);
u32 GmItemInventoryToAgent(ItCliInvId inventory);

// ---- camera ----
void GmCamSetFov(float degrees);
float GmCamGetFov();
void GmCamSetRotationSpeed(float speed);  // below 0.001 becomes 0.001
float GmCamGetRotationSpeed();
// Back to no followed agent, no requests, no controller; the rig's smoothed points unset so
// that the next frame snaps to the computed camera.
void GmCamReset();
void GmCamSetAgent(u32 agent);
void GmCamClearAgent(u32 agent);
u32 GmCamGetAgent();
void GmCamSetFocusAgent(u32 agent);
// Camera requests 0-10 (0 cinematic, 1 death, 2 free, 3 follow-loose, 4 auto-zoom, 6 slow,
// 7 observer, 8 overview, 10 encounter): the first one on, in a fixed priority, picks the mode.
void GmCamSetRequest(u32 slot, u32 value);
u32 GmCamGetRequest(u32 slot);
u32 GmCamGetMode();
u32 GmCamHasController();
void GmCamSetRearView(u32 on);
void GmCamSetFreeLook(u32 on);
u32 GmCamIsFreeLook();
void GmCamSetInvertY(u32 on);
// Mouse input flags: 4 rotate, 2 zoom drag. Wheel in notches (delta / 120).
void GmCamMouseMove(u32 input, float dx, float dy);
void GmCamWheel(i32 notches);
void GmCamSetRotateRate(float x, float y);
void GmCamNoteKeyTurn();
void GmCamNoteClickTarget();
void GmCamNoteCommandTarget();
// Camera effects on the player (2504 wide view, 3401 raised view), keyed by effect key.
void GmCamAddEffect(u32 skill, u32 second, u32 key);
void GmCamRemoveEffect(u32 key);
void GmCamShakeRandom(float amplitude, float seconds);
// The random shake under way: its amplitude and the seconds left.
void GmCamGetShake(float* amplitude, float* seconds);
// A smooth shake: a curve through random points, one every period seconds.
void GmCamShakeSmooth(float amplitude, float period, float seconds);
// The observer cameras watch a map marker in place of an agent.
void GmCamSetPoint(u32 marker);
// The frame's camera; 0 (outputs untouched) when no controller could place it.
u32 GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov);
void GmCamGetCamera(Vec3* eye, Vec3* target, float* fov);
void GmCamGetViewVector(Vec3* out, u32 rearView);
// The followed character's opacity at an eye-target distance: opaque from 65, gone at 55.
u8 GmCamFadeAlpha(float distance);
// How the camera sees agents: valid, and position, facing and height. Null: the avatars.
struct GmCamAgentView {
    u32 (*valid)(u32 agent);
    u32 (*pose)(u32 agent, Vec3* position, Vec2* facing, float* height);
    // The agents of the avatar kinds in the filter (within the rectangle when one is given),
    // and an agent's team; null: the avatars' own.
    void (*collect)(const float rect[4], u32 filter, Array<u32>* out);
    u32 (*team)(u32 agent);
};
void GmCamSetAgentView(const GmCamAgentView* view);
struct CamRig;
CamRig* GmCamGetRig();
// The standard view of a map point: the target 80 units above the ground there, the eye 400
// units back from it along the yaw (looking along (cos yaw, sin yaw)) and above it at a pitch
// of 0.224 radians, as the game camera stands behind a character facing that way.
void GmCamStandardView(const Vec3* point, float yaw, Vec3* eye, Vec3* target);

// ---- player movement by the movement commands (173 forward, 172 back, 145/146 strafe,
// 162/163 turn, 177 turn around, 183 auto-run) ----
// The movement kind of a walk from the signs of forward and strafe.
u32 GmWalkKind(i32 forward, i32 strafe);
// Whether an unchanged walk is sent again: from 250 ms on a large drift, from 500 ms a small.
u32 GmWalkShouldResend(u32 elapsedMs, float dx, float dy);
void GmWalkSetDoubleTap(u32 on);
void GmWalkSetPlayer(u32 player);
void GmWalkReset();
void GmWalkShutdown();
// 1 when the command is a movement command (handled).
u32 GmWalkCommandDown(u32 command);
u32 GmWalkCommandUp(u32 command);
void GmWalkStopAutoRun();
u32 GmWalkIsAutoRun();
void GmWalkStep(float dt);
void GmWalkFlush();
// The mouse: steering while the left button is held on the ground (the cursor's normalised
// point of the view), the other buttons' state bits 2 and 4, a click that walks to the ground
// under the cursor, and a walk to a map point.
struct MapPoint;
void GmWalkSteerStart();
void GmWalkSteerEnd();
void GmWalkMouseMoved(float x, float y);
void GmWalkButtonsChanged(u32 state, u32 force);
void GmWalkClickToMove(float x, float y);
void GmWalkToPoint(const MapPoint* point);
// The analog move direction relative to the camera's view ((0, 0): at rest).
void GmWalkSetAnalog(float x, float y);
// The same movement as the HUD drives it: enabled (the double-tap option) or not; a passive
// refresh ended by any input; a movement action's key going down (handled: 1 for the eight
// movement actions); the frame's update and an immediate passive one; and a stop that the
// server hears (request 0x4D) with the last goal forgotten.
void GmWalkEnable(u32 on);
void GmWalkClearPassive();
void GmWalkKeyDown(u32 action, u32* handled);
void GmWalkUpdate(float seconds);
void GmWalkUpdatePassive();
void GmWalkStop();

// ---- the status icon ----
// Allows or forbids the icon's tracking of downloads; forbidding ends a tracking under way.
void DnStatEnableTracking(u32 on);
u32 DnStatIsTracking();
// The downloader as the icon reads it: busy (requests under way), the tracker's byte counter,
// and the tracking's begin (idle, held) and end. Tests put their own; null restores the
// downloader's.
struct DnStatDownloader {
    u32 (*busy)();
    u32 (*bytes)();
    void (*begin)(u32 idle, u32 held);
    void (*end)();
};
void DnStatSetDownloaderForTests(const DnStatDownloader* calls);
// The status icon "DnStat": the connection quality icon (by the latest latency, read each
// second) with its tooltip, and its child 0, the download indicator. Request 70 (out u32) the
// icon drawn: 0-2, 3 none.
u32 DnStatProc(const FrMsgRecord* record, void* in, void* out);
// The procedure that shows the icon's tooltip (the interface registers it at start).
void DnStatSetTipProc(FrProc proc);
// The icon of a latency: 0 below 250 ms, 1 below 750 ms, 2 from there.
u32 DnStatLevel(u32 latestLatency);
// The downloaded amount: kilobytes below 1,024,000 bytes, megabytes with one decimal from there.
const CodedString* DnStatAmountText(u32 bytes);
u32 DnStatGetLevel(HFrame frame);

// ---- the clock ----
// The clock "StClock": child 0 shows the local time (number preference 40 = 1) or the
// server's time (2) in the user's time format, and is hidden otherwise; refreshed each second
// and at once when the preference changes.
u32 StClockProc(const FrMsgRecord* record, void* in, void* out);

// ---- the game view (child 6 of "Game", created with the connect flags) ----
u32 GmViewProc(const FrMsgRecord* record, void* in, void* out);
// The view's per-frame world steps (the procedure runs them on the framework's update, tick
// and draw notices, and the post-processing pass that renders the lists when the render cache
// asks the view for its own content): the camera placed, the avatars updated, and the map
// drawn with the avatars' models through the camera (0 when no map is loaded or no camera was
// placed yet; GmViewDrawWorld runs the draw and the post pass together).
void GmViewUpdateCamera(float seconds);
void GmViewTick(float seconds);
u32 GmViewDrawWorld(float seconds);
void GmViewGetCamera(Vec3* eye, Vec3* target, float* fov);
// Test seam: each step of the view's update, tick and draw is named to the trace (null: none).
void GmViewSetTrace(void (*trace)(const char* step));
// The view's state bits: set, then cleared.
void GmViewSetFlags(u32 set, u32 clear);

// ---- the families of the view's windows ----
// A family (the overlays on agents, the notices and prompts ...) hooks into the view at
// start-up. start runs when a view is being made, before it makes any child, and create when
// it is made, after the view's own set-up, both in the order the families were added; update
// runs on every update notice after the camera and the avatars, with the view's camera on the
// transform stacks; destroy runs when the view goes, in reverse order; message sees the
// view's notices, child notifications, timers and drags before the view does, and answers 1
// when it took the message. Any of them may be null.
struct GmViewHooks {
    void (*start)(HFrame view);
    void (*create)(HFrame view);
    void (*update)(HFrame view, float seconds);
    void (*destroy)(HFrame view);
    u32 (*message)(const FrMsgRecord* record, void* in, void* out);
};
// At most eight families; a table added twice is kept once.
void GmViewAddHooks(const GmViewHooks* hooks);
void GmViewRemoveHooks(const GmViewHooks* hooks);
// The live game view, 0 when there is none.
HFrame GmViewGetFrame();
// The view's camera on the transform stacks (projection and camera) for the families' work
// outside the view's own steps, such as placing a new overlay; 0 when nothing was pushed (no
// view, no camera placed yet, or the camera is on the stacks already); every push that
// answered 1 is undone by GmViewPopCamera.
u32 GmViewPushCamera();
void GmViewPopCamera();
// The camera the view's mouse picks go through (the view's own extent, the camera's eye and
// target), pushed for a pick outside the view's mouse messages; 0 when nothing was pushed (no
// view, no camera placed yet, or a camera on the stacks already). Undone by GmViewPopCamera.
u32 GmViewPushPickCamera();

// ---- the heads-up display: the view's fixed children ----
// The windows of the display register their procedures at start-up (child ids 0-133; the
// cinematic effects frame is child 1, the world map child 133, and the promotion popup, made
// on demand, child 270); a child without one is not made and logs once.
enum : u32 { GM_VIEW_CHILD_PROMOTION = 270 };
void GmViewSetChildProc(u32 child, FrProc proc);
// The procedure registered for a child, null when none.
FrProc GmViewGetChildProc(u32 child);
// The match's introduction, started once per view at the display's first showing (after the
// view's creation, or after the opening cinematic when there was no loading screen).
void GmViewSetMatchStart(void (*start)(HFrame view));
// Makes the player's or the observer's children, places them and, for an entry without a
// loading screen (parameter bit 0), hides children 10-133 until the cinematic ends.
void GmViewHudCreate(HFrame view, u32 param);
// The player's agent became known (or changed) after the display was made: the children that
// follow it are told.
void GmViewHudPlayerAgent(HFrame view, u32 agent);
// The view's layout for its size {width, height}: the score summary placed above the bottom
// edge, the full-screen or windowed layout; the size is kept for the overlays (GmViewGetSize,
// 0 x 0 once the view is gone).
void GmViewArrange(HFrame view, const float size[2]);
void GmViewGetSize(float out[2]);
void GmViewForgetSize();
// Applies the remembered placements of the display's children (slot ~0: all of them).
void GmViewPlaceHud(HFrame view, u32 slot);
// The display's children whose placements are remembered, as the current list holds them
// (the player's or the observer's): each child's id, its flags (bit 0: always shown) and its
// window preference slot, `count` of each.
struct GmHudPlacements {
    u32 count;
    const u32* childIds;
    const u32* flags;
    const u32* slots;
};
GmHudPlacements GmViewHudPlacements();
// Places the window table's windows: the view's own places, then the view's dialog form.
// The view's form again (a child made since takes its place from it), or the view's own places
// of its display when the content has no form for the view.
void GmViewApplyHudLayout(HFrame view);
void GmViewApplyDialogLayout(HFrame view);
// Hide group 1 (children 10-133, cinematics) or 2 (children 11-131, the world map).
void GmViewSetHudHidden(HFrame view, u32 group, u32 on);
// A cinematic starts (the cinematic camera takes over, the display hides) and ends.
void GmViewCinematicStarted(HFrame view);
void GmViewCinematicEnded(HFrame view);
// The world map over the view: fades in over 0.3 s (open 1) and out (0); open once the fade-in
// is done (the view's timer 1).
void GmWorldMapShow(HFrame view, u32 open);
void GmWorldMapToggle(HFrame view);
u32 GmWorldMapIsOpen(HFrame view);
void GmViewWorldMapOpened(HFrame view);


// ---- the game view's per-child hide reasons (children 0-133) ----
// Reasons: 0 the player hid it, 1 cinematic or entry without a loading screen, 2 the world
// map is fully open, 3 the remembered placement says hidden. A child is shown only when it
// has no reason left.
void GmViewResetChildHide();
void GmViewSetChildHide(HFrame view, u32 child, u32 reason, u32 on);
u32 GmViewGetChildHide(u32 child);

// ---- the in-game window table: row r is the view's child r + 18 ----
enum : u32 {
    GM_WINDOW_ROWS = 57,
    GM_WINDOW_CHILD_BASE = 18,
    GM_WINDOW_NO_TITLE = 100298,
    GM_WINDOW_NO_COMMAND = 298,
    GM_WINDOW_NO_SLOT = 102,
    GM_START_MENU_ENTRIES = 17,  // also "no entry"
    GM_WINDOW_ROW_HELP_GUIDE = 16,
};
struct GmWindowRow {
    FrProc procedure;  // null until the window's family registers it
    const wchar* elementName;
    u32 dialogFlags;  // the decoration's parameter; bits 3 and 4 keep the remembered extents
    u32 createStyle;
    u32 persistence;  // bit 0 open state remembered; bit 1 even without a start-menu entry
    u32 titleText;    // GM_WINDOW_NO_TITLE: none
    u32 command;      // whose first bound key the title bar shows; GM_WINDOW_NO_COMMAND: none
    u32 startMenuEntry;
    u32 windowSlot;  // window preference slot; GM_WINDOW_NO_SLOT: none
};
const GmWindowRow* GmWindowGetRow(u32 row);
// The window families register their procedures at start-up (rows that share a procedure
// are registered one by one); a row without one opens nothing and logs once.
void GmWindowSetProc(u32 row, FrProc procedure);
// The procedure registered for a row, null when none.
FrProc GmWindowGetProc(u32 row);
// Opens (open 1) or closes (0) the window of a row; a nonzero parameter forces a fresh
// window. The window's frame, or 0.
HFrame GmWindowOpen(HFrame view, u32 row, u32 open, uintptr_t param);
// The mission selection window's open record, which the view makes from the party client's
// entry data: the map ids (at least one), then the modes (at least one).
struct SelectMissionMode {
    u32 mode, labelText, descriptionText;
};
struct SelectMissionOpen {
    const u32* maps;
    u32 mapCount;
    const SelectMissionMode* modes;
    u32 modeCount;
};
// Opens exactly when the window does not exist.
HFrame GmWindowToggle(HFrame view, u32 row);
void GmWindowCloseInteraction(HFrame view);
// Asks every table window but the trade window to close, then tells the chat (message 70).
void GmWindowCloseAll(HFrame view);
void GmWindowRetitle(HFrame view);
void GmWindowReopen(HFrame view);
// A window of the view was moved or resized (notice 0x10000083, in = the frame).
void GmWindowRememberPlacement(HFrame view, HFrame frame);
void GmWindowOnNotify(HFrame view, u32 row, const FrNotifyRecord* notify);
// What a start-menu entry does, when the entry is available.
void GmStartMenuOpen(HFrame view, u32 entry);
// The start menu's entry table: whether an entry is available now, and the entries a game
// command belongs to (in entry order; the occurrence count is advanced; 17 when no more).
u32 GmStartMenuIsItemEnabled(u32 entry);
u32 GmStartMenuFindItemByCommand(u32 command, u32* occurrence);
// The rules that hide an entry, and those that grey it (tested in the table's order).
u32 GmStartMenuIsItemVisible(u32 entry);
u32 GmStartMenuIsItemAllowed(u32 entry);
// The entry's name (text 78943 for entry 2 on a map of group 5), its game command and the
// first key bound to it (117 when none).
const CodedString* GmStartMenuGetItemText(u32 entry);
void GmStartMenuGetItemKey(u32 entry, u32* command, u32* key);
// The shortcut icon of an entry (child 114 + entry of the view): whether the entry keeps one
// (bit 1 of its window record clear), making it, and making it where the record places it.
u32 GmStartMenuHasIcon(u32 entry);
HFrame GmStartMenuCreateIcon(u32 entry, HFrame parent, u32 childId);
void GmStartMenuRestoreIcon(u32 entry, HFrame parent, u32 childId);
// The window record (preference slot) of an entry's shortcut.
u32 GmStartMenuIconSlot(u32 entry);
// The shortcut icon's procedure, registered by the family that draws it.
void GmStartMenuSetIconProc(FrProc proc);
// Logs, once per process and name, that a game action reached a part of the game view that
// this client does not have yet.
void GmLogNotBuilt(const char* what);
// Logs, once per process and name, that a part of the game view has no procedure installed:
// the interface installs every one at start, so only a view run without its families (a
// test's) comes here.
void GmLogNoProcedure(const char* what);
// When the trade window last reported activity (the millisecond clock); a new view starts
// 60 s in the past.
u32 GmViewGetTradeActivityTime();
void GmViewSetTradeActivityTime(u32 ms);
// The view's window table and game actions: set up at the view's creation, and the view's
// messages they take (key down and up, child notifications, the key map and placement
// notices); 1 when the message was taken.
void GmViewWindowsCreate(HFrame view);
u32 GmViewWindowsProc(const FrMsgRecord* record, void* in, void* out);

// ---- game actions: game commands 128-306 as hot keys of the view ----
// The view's state bits (0x4000 / 0x8000 name highlights, 0x10000 interaction suspended,
// 0x20000 the concise-description quick toggle, 0x4 skill-use chat texts, 0x80000 the world
// map fully open).
u32 GmViewGetFlags();
// The action state of a new view: the name highlights from their preferences.
void GmViewResetActions();
void GmViewRegisterHotKeys(HFrame view);
// Key messages 30 and 32 (the record {code, repeat, modifier state}).
u32 GmViewOnKeyDown(HFrame view, const u32* key);
u32 GmViewOnKeyUp(HFrame view, const u32* key);
// The avatar selection mask of name-highlight flags (0x8000, 0x4000, 0x2000).
u32 GmViewNameMask(u32 flags, u32 drop);
void GmViewRefreshNameHighlight();
u32 GmViewGetNameHighlightMask();
// Actions 164-171 use the skill in slot 0-7 of the player's bar: the skill windows register
// how (the view stands below them).
void GmViewSetSkillSlotUse(u32 (*use)(u32 agent, u32 slot));
// The developer sound and text-style dialogs' procedures (registered by the interface).
void GmViewSetDevDialogs(FrProc sound, FrProc text);
// The procedure the view's dialogs and table windows wear over their own, with its parameter:
// the interface's dialog look, registered by the interface at start (none: left out).
void GmViewSetDialogProc(FrProc proc);
void GmViewPushDialogProc(HFrame frame, uintptr_t param);
// The observe-mode confirmation box (child 87), unless it is open.
void GmViewObserveConfirm(HFrame view);
// A hero in a commander slot (0-6) uses a skill (0-7) of its bar.
void GmHeroUseSkill(u32 slot, u32 skill);
void GmWalkRegisterKeys(HFrame frame);
void GmWalkDevGoToMissionPoint(u32 n);
// Developer mode: the own character is sent to the ground under a point of the view
// (normalised, -1 to 1), with the pick camera on the stacks.
void GmWalkDevGoToCursor(float x, float y);
// The free camera's keys (key codes); 1 when the camera took the key.
void GmCamRegisterFreeKeys(HFrame frame);
u32 GmCamFreeKeyDown(u32 key);
u32 GmCamFreeKeyUp(u32 key);
u32 GmCamGetFreeKeys();
float GmCamGetFreeSpeedScale();
