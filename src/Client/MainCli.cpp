// The client's start-up sequence, its start callback and event hooks on the game thread,
// and the exit sequence.
#include <string.h>

#include <atomic>

#include "Av/Av.h"
#include "Av/Cps.h"
#include "Base/Rtl/CmdParser.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/GdCli.h"
#include "Client/Main.h"
#include "Const/ConstTxtEmb.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Exe/Exe.h"
#include "Exe/ExeQuit.h"
#include "Exe/ExeThread.h"
#include "Exe/In.h"
#include "Exe/OsInput.h"
#include "Exe/OsPath.h"
#include "Exe/OsSysInfo.h"
#include "Exe/OsWindow.h"
#include "Gr/GrDev.h"
#include "Gr/GrPerf.h"
#include "Host/Window/HostWindow.h"
#include "ItCli/ItCli.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "Net/Diag/Diag.h"
#include "Net/Dn/Dn.h"
#include "Net/Fc/Fc.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "MainCli";

LogHistoryReader* g_logHistory;
u32 g_downloaderStarted;
u32 g_active;
u32 g_rootMade;  // the root frame lives (from the start callback to the shut-down)
// The frames drawn as the last tick saw them, for the tests.
std::atomic<u32> g_framesSeen;
std::atomic<void (*)()> g_tickHook;
std::atomic<u32> g_stopAsked;  // the system asked the program to stop

// The frame rate of the game in the background (drawn for nobody to look at).
const u32 kBackgroundFps = 60;
// The frame rate without a display.
const u32 kUnattendedFps = 4;

// The game's identifier: the instance id of its game-list entry and the key of its
// installation.
const u8 kGameId[16] = {0x5B, 0x2C, 0x91, 0xD4, 0x7E, 0x13, 0x4A, 0x6F, 0xA2, 0x08, 0xC3, 0x55, 0x1D, 0xE9, 0x70, 0x3B};

// What the composite models ask of the item, mission and character clients and the map.
u32 CompositeItemData(u32 item, CpsItemData* out) {
    if (!ItCliItemExists(item)) return 0;
    const ItCliItemData* d = ItCliGetItemData(item);
    *out = CpsItemData{d->modelFileId, d->type, d->byte, d->word, d->value, d->flags};
    return 1;
}

// The composite ids an NPC character shows: all of them counted, at most max kept.
u32 CompositeAgentIds(u32 agent, u32* ids, u32 max) {
    u32 cursor = 0, id = 0, n = 0;
    while (CharCliCharacterEnumCompositeData(agent, &cursor, &id)) {
        if (n < max) ids[n] = id;
        n++;
    }
    return n;
}

void InstallCompositeServices() {
    CpsServices s = {};
    s.getItemData = CompositeItemData;
    s.agentGetTint = ChCliAgentGetTint;
    s.getCharTypeRecord = ChCliGetCharTypeWords;
    s.agentGetCharFlags = ChCliAgentGetCharFlags;
    s.agentEnumCompositeIds = CompositeAgentIds;
    s.getInstanceType = MsCliGetInstanceType;
    s.getCubeMap = MapGetCubeMapById;
    CpsSetServices(&s);
}

// What the avatar layer asks of the mission and character clients.
u32 AvatarMapId() { return MsCliGetMapId(); }
u32 AvatarObserving() { return MsCliIsObserving() ? 1 : 0; }
// The player's own agent: the character client's, else the one the instance entry named (a
// player number would be the wrong key here).
u32 AvatarOwnPlayerAgent() {
    const u32 agent = ChCliGetPlayerAgentId();
    return agent ? agent : MsCliGetPlayerAgentId();
}
u32 AvatarShadowQuality() { return PrGetEnum(PR_ENUM_SHADOW_QUALITY); }
u32 AvatarMarker(u32 id, AvMarker* out) {
    ChCliMarker m = {};
    if (!ChCliGetMarker(id, &m)) return 0;
    *out = AvMarker{m.x, m.y, m.plane, m.last};
    return 1;
}

u32 AvatarGadgetKind(u32 kind, u32 out[3]) {
    const GdCliKindEntry* k = GdCliGetKind(kind);
    if (!k) return 0;
    out[0] = k->model;
    out[1] = k->flags;
    out[2] = k->scale;
    return 1;
}

const wchar* AvatarItemName(u32 item, u32 flags) {
    return ItCliItemIsComplete(item) ? ItCliItemGetName(item, flags, 0) : nullptr;
}
const wchar* AvatarItemDescription(u32 item) {
    return ItCliItemIsComplete(item) ? ItCliItemGetDescription(item, 0xFF, 0) : nullptr;
}

void InstallAvatarServices() {
    AvServices s = {};
    s.getInstanceType = MsCliGetInstanceType;
    s.getMapId = AvatarMapId;
    s.isObserving = AvatarObserving;
    s.getOwnPlayerAgent = AvatarOwnPlayerAgent;
    s.agentGetAllegiance = ChCliAgentGetAllegiance;
    s.agentGetCharRecordFlags = ChCliAgentGetCharFlags;
    s.getMarker = AvatarMarker;
    s.getShadowQuality = AvatarShadowQuality;
    s.getGadgetKind = AvatarGadgetKind;
    s.getGadgetName = GdCliGetGadgetName;
    s.itemGetName = AvatarItemName;
    s.itemGetDescription = AvatarItemDescription;
    s.getAccountTerritory = GcGetAccountTerritory;
    s.teamByKey = GdCliTeamByKey;
    AvSetServices(&s);
}

// The crash report's ten texts.
void MainSetReportTexts() {
    for (u32 i = 0; i < 10; i++) EdSetReportText(i, ConstTxtEmbGet(42 + i));
}

void MainOpenLogHistory() { g_logHistory = LogHistoryOpen(0); }

void MainCloseLogHistory() {
    if (g_logHistory) LogHistoryClose(g_logHistory);
    g_logHistory = nullptr;
}

u32 MainParseCommandLine() { return ParamParse(); }

// The installer's fifteen texts and the game's identifier.
void MainInstallStep() {
    const char* texts[IN_TEXT_COUNT];
    for (u32 i = 0; i < IN_TEXT_COUNT; i++) texts[i] = ConstTxtEmbGet(27 + i);
    InInit(texts, kGameId);
}

// In front the game draws as fast as its settings let it; in the background at the
// background rate. Without a display nobody sees a frame at all: the game runs at a few frames
// a second, enough for its timers and the session, at a small share of a core (-fps sets
// another rate).
void ApplyFrameRateLimit() {
    if (HostWindowIsUnattended()) {
        u32 fps = ParamGetNumber(PARAM_FPS);
        EvtSetFpsLimit(fps ? (fps < 400 ? fps : 400) : kUnattendedFps);
        return;
    }
    UiSetFrameRateLimit(g_active ? 0 : kBackgroundFps);
}

// Copies a command-line text, or the preference when it is empty, bounded and terminated.
void CopyText(wchar* out, u32 chars, const wchar* option, u32 prefString, u32 lineBefore, u32 lineAfter) {
    const wchar* text = option;
    if (!text) EdAssertFail("", kSrc, lineBefore);
    if (!text[0]) {
        text = PrGetString(prefString);
        if (!text) EdAssertFail("", kSrc, lineAfter);
    }
    StrCopyW(out, text, chars);
}

// Whether the text is an address the authsrv option takes: four decimal parts of 0-255
// joined by dots, then optionally a colon and a port of 1-65535, and nothing else.
bool AuthServerReadable(const wchar* text) {
    const wchar* p = text;
    for (u32 part = 0; part < 4; part++) {
        if (part && *p++ != '.') return false;
        u32 value = 0, digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 3; p++, digits++) value = value * 10 + (u32)(*p - '0');
        if (!digits || value > 255) return false;
    }
    if (*p == ':') {
        p++;
        u32 port = 0, digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 5; p++, digits++) port = port * 10 + (u32)(*p - '0');
        if (!digits || port == 0 || port > 0xFFFF) return false;
    }
    return *p == 0;
}

}  // namespace

void MainInstallWorldServices() {
    InstallCompositeServices();
    InstallAvatarServices();
}

void MainFillStartRecord(MainStartRecord* r) {
    memset(r, 0, sizeof *r);
    r->flags = 0;
    CopyText(r->email, 256, ParamGetText(PARAM_EMAIL), PR_STRING_EMAIL, ED_LINE(144), ED_LINE(147));
    StrCopyW(r->password, ParamGetText(PARAM_PASSWORD), 256);
    CopyText(r->characterName, 20, ParamGetText(PARAM_CHARACTER), PR_STRING_SECURITY_CHARACTER_NAME, ED_LINE(159),
             ED_LINE(162));
    r->postProcess = PrGetFlag(PR_FLAG_POST_PROCESS);
    r->reflections = PrGetEnum(PR_ENUM_REFLECTIONS);
    r->shadowQuality = PrGetEnum(PR_ENUM_SHADOW_QUALITY);
    r->terrainQuality = PrGetEnum(PR_ENUM_TERRAIN_QUALITY);
    r->textureLod = PrGetNumber(PR_NUMBER_TEXTURE_LOD);
    r->noLod = PrGetFlag(PR_FLAG_NO_LOD);
    r->volMaster = PrGetNumber(PR_NUMBER_VOL_MASTER);
    r->volMusic = PrGetNumber(PR_NUMBER_VOL_MUSIC);
    r->volBackground = PrGetNumber(PR_NUMBER_VOL_BACKGROUND);
    r->volEffect = PrGetNumber(PR_NUMBER_VOL_EFFECT);
    r->volDialog = PrGetNumber(PR_NUMBER_VOL_DIALOG);
    r->volUi = PrGetNumber(PR_NUMBER_VOL_UI);
    r->soundQuality = PrGetNumber(PR_NUMBER_SOUND_QUALITY);
    r->soundEax = PrGetFlag(PR_FLAG_SOUND_EAX);
    r->soundGlobalFocus = PrGetFlag(PR_FLAG_SOUND_GLOBAL_FOCUS);
    r->soundHardware3d = PrGetFlag(PR_FLAG_SOUND_HARDWARE_3D);
    r->soundOptimizeStereo = PrGetFlag(PR_FLAG_SOUND_OPTIMIZE_STEREO);
    r->modifiersHeld = (OsKeyIsDownNow(0) && OsKeyIsDownNow(1) && OsKeyIsDownNow(2)) ? 1 : 0;
}

void MainEntry() {
    MainTakeEnvironment();
    OsSetDirToExe();
    UrlSetLanguage(OsGetDefaultLanguage());
    MainSetReportTexts();
    MainOpenLogHistory();
    ExeWatchdogStart(1, 0);
    // The command line is the user's: one that cannot be read whole ends the start-up
    // with its own status instead of starting with part of it.
    if (!MainParseCommandLine()) {
        char argument[CMD_FAILURE_CHARS];
        OsStrToAnsi(argument, ParamGetStoppedAt(), sizeof argument);
        ExeSetExitFailure(EXE_EXIT_COMMAND_LINE, "the command line cannot be read from \"%s\" on", argument);
        EvtLoopQuit();
        return;
    }
    // A server address that cannot be read would leave the login to fail later with a bare
    // code: it is the command line's fault, named now.
    const wchar* authServer = ParamGetText(PARAM_AUTHSRV);
    if (ParamGetUnfinished() == PARAM_AUTHSRV) {
        ExeSetExitFailure(EXE_EXIT_COMMAND_LINE,
                          "the command line cannot be read: -authsrv names no address a.b.c.d[:port]");
        EvtLoopQuit();
        return;
    }
    if (authServer[0] && !AuthServerReadable(authServer)) {
        char value[CMD_FAILURE_CHARS];
        OsStrToAnsi(value, authServer, sizeof value);
        ExeSetExitFailure(EXE_EXIT_COMMAND_LINE,
                          "the command line cannot be read: -authsrv \"%s\" is no address a.b.c.d[:port]", value);
        EvtLoopQuit();
        return;
    }
    if (ParamGetFlag(PARAM_EXIT)) {
        EvtLoopQuit();
        return;
    }
    MainTestTablesLoad();
    MainInstallStep();
    wchar userData[260];
    InGetUserDataDir(userData, 260);
    ExeSetReportDir(userData);
    // The servers' key and addresses come before anything talks to a server, the
    // diagnostic's look-ups included.
    if (!MainApplyEnvironment()) {
        EvtLoopQuit();
        return;
    }
    if (ParamGetFlag(PARAM_DIAG)) {
        wchar log[260];
        PathJoin(log, userData, DiagLogFileName(), 260);
        DiagRun(log);
        if (!OsIsFile(log)) {
            char shown[260];
            OsPathShowA(shown, log, sizeof shown);
            ExeSetExitFailure(EXE_EXIT_START, "the network diagnostic could not write its report to %s", shown);
        }
        EvtLoopQuit();
        return;
    }
    if (!MainInstCheck(0)) {
        EvtLoopQuit();
        return;
    }
    if (authServer[0]) GcConnSetAuthServer(authServer);
    g_downloaderStarted = 1;
    DnEnable(1);
    if (!DnCheckStart()) {
        EvtLoopQuit();
        return;
    }
    PrLoad();
    MainStartRecord record;
    MainFillStartRecord(&record);
    EvtRun(MainStartCallback, sizeof record, &record, nullptr);
}

void MainStartCallback(const EvtDispatchInfo* info, const void* data) {
    EvtSubscribe(EVT_SHUTDOWN, MainOnShutdown, 0);
    EvtSubscribe(EVT_ACTIVATE_APP, MainOnActivate, 0);
    EvtSubscribe(EVT_FOCUS_GAINED, MainOnRestore, 0);
    EvtSubscribe(EVT_FOCUS_LOST, MainOnMinimise, 0);
    EvtSubscribe(EVT_TICK, MainOnFrameKind1, 0);
    EvtSetFpsLimit(60);

    u64 t = TimeGetFileTime();
    u32 lo = (u32)t, hi = (u32)(t >> 32);
    u32 a = (u32)(t >> 10) ^ ~lo;
    u32 b = lo ^ ~hi;
    RandomSeed(HashBase::HashU32(a), HashBase::HashU32(b));

    TextSetEncryptedIds(100298, TextBuiltInTable());
    ModelSetKeepCachedFiles(1);
    if (EvtIsPlayback()) ModelSuppressImpostors(true);
    i32 territory = InGetTerritory();
    if (territory < 0 || territory >= 7) InSetTerritory(PrGetNumber(PR_NUMBER_TERRITORY));

    u32 updating = (ParamGetFlag(PARAM_UPDATE) || ParamGetFlag(PARAM_REPAIR)) ? 1 : 0;
    if (!DnStart(MainIsInstalledCopy() ? 0 : 1, ParamGetFlag(PARAM_IMAGE), updating, 0, ParamGetFlag(PARAM_FQDN))) {
        EvtLoopQuit();
        return;
    }
    MainInstallWorldServices();
    CpsInit();
    if (!GcStart(FcGetServerPort())) {
        ExeSetExitFailure(EXE_EXIT_START,
                          "the session could not start: the portal login library needs rights this user lacks");
        EvtLoopQuit();
        return;
    }
    // The record follows the start event's header.
    const MainStartRecord* record = nullptr;
    if (info && info->size >= EVT_START_HEADER_BYTES + sizeof(MainStartRecord))
        record = (const MainStartRecord*)((const u8*)data + EVT_START_HEADER_BYTES);
    if (!record) EdAssertFail("", kSrc, ED_LINE(300));
    if (!UiStart(record)) {
        // A stop asked while the start waited for the player (the video card's question) ends
        // the program as asked, not as a failed start.
        if (!g_stopAsked.load())
            ExeSetExitFailure(EXE_EXIT_START,
                              "the user interface could not start: no graphics device fit for the game");
        return;
    }
    SndStartFromCommandLine();
    UiRootCreate();
    g_rootMade = 1;
    if (HostWindowIsUnattended())
        LogPrintf(2,
                  "without a display nobody sees the game: it waits at its login screen (to show it, set DISPLAY "
                  "to an X display, or start the program under xvfb-run)");
    if (ParamGetFlag(PARAM_LODFULL)) {
        ModelForceFullDetail(true);
        ModelSuppressImpostors(true);
    }
    DnCloseSplash();
}

void MainSetActive(u32 active) {
    u32 on = active ? 1 : 0;
    if (on == g_active) return;
    g_active = on;
    SndSetAppActive(on != 0);
    ApplyFrameRateLimit();
}

void MainOnActivate(const EvtDispatchInfo*, const void* data) {
    if (GrDeviceGetMode(nullptr) != 0) return;
    u32 word = 0;
    if (data) memcpy(&word, data, 4);
    MainSetActive(word);
}

void MainOnRestore(const EvtDispatchInfo*, const void*) { MainSetActive(1); }
void MainOnMinimise(const EvtDispatchInfo*, const void*) { MainSetActive(0); }
void MainOnFrameKind1(const EvtDispatchInfo*, const void*) {
    ApplyFrameRateLimit();
    g_framesSeen.store(GrPerfGetCounter(GR_PERF_FRAMES, 4));
    if (g_rootMade) MainTestFramesRecord();
    if (g_rootMade && g_tickHook.load()) g_tickHook.load()();
}

void MainTestSetTickHook(void (*hook)()) { g_tickHook.store(hook); }

u32 MainTestFramesDrawn() { return g_framesSeen.load(); }

void MainOnStopRequest(u32 signal, const char* name) {
    LogPrintf(1, "Quitting: the system asked the program to stop (signal %u, %s)", signal, name);
    g_stopAsked.store(1);
    EvtLoopQuit();
    // A running network diagnostic (the -diag road's, which holds the first thread before
    // any loop, or the login dialog's) ends as its Cancel ends it.
    DiagCancel();
    // A dialog waiting for an answer (the video card's question, an alert) holds the loop
    // that would end: it closes as its close box does, which answers no.
    OsWindowCloseAll();
}

void MainOnDisplayLost(const char* display) {
    LogPrintf(1, "Quitting: the connection to the display %s was lost", display);
    ExeSetExitFailure(EXE_EXIT_DISPLAY, "the connection to the display %s was lost", display);
    g_stopAsked.store(1);
    EvtLoopQuit();
    DiagCancel();
    // A dialog that waited for an answer closes as its close box does (nobody can answer it).
    OsWindowCloseAll();
}

void MainOnShutdown(const EvtDispatchInfo*, const void*) {
    g_rootMade = 0;
    PrShutdown();
    UiShutdown();
    AgRemoveAllAgents(true);
    GcShutdown();
    CpsShutdown();
    ModelShutdown();
    SndShutdown();
}

void MainExit() {
    if (g_downloaderStarted) {
        g_downloaderStarted = 0;
        DnShutdown();
    }
    MainCloseLogHistory();
    if (ParamGetFlag(PARAM_MCE)) OsRestartMediaCenter();
    if (InGetElevatedRestart()) {
        // This system has no elevation verb for a program: the user starts it again with
        // the rights it asked for.
        ExeSetExitFailure(EXE_EXIT_INSTALL,
                          "administrator rights are needed: start the program again as administrator");
    }
}

void MainTestReset() {
    MainCloseLogHistory();
    g_downloaderStarted = 0;
    g_active = 0;
    g_rootMade = 0;
    g_framesSeen.store(0);
    g_stopAsked.store(0);
}
