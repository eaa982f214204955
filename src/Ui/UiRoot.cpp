// The root frame "Root" that holds every screen: the caption buttons and the "Game" frame,
// the cursors and message-box art, the global keys (screenshot, temporary English, hiding the
// interface, the traffic monitor), the per-frame steps of the modules that have no frame of
// their own, web links, chat-log lines, the age-rating and play-time notices, the full disk's
// box, and the display preferences kept in step with the device.
#include <string.h>

#include <string>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "ChCli/ChCli.h"
#include "Chat/Ct.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Evt/Evt.h"
#include "Exe/ExeDiskFull.h"
#include "Exe/ExeThread.h"
#include "Exe/OsWindow.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "Gr/GrDev.h"
#include "Gr/GrPerf.h"
#include "Host/Path/HostPath.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgFlush.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiInt.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiTip.h"
#include "Ui/UiScreen.h"

namespace {

const char kUiRootSrc[] = "UiRoot";

// Notices the root frame handles beside its own.
constexpr u32 NOTICE_WORLD_READY = 0x10000013;
constexpr u32 NOTICE_WORLD_READY_ALT = 0x1000006F;
// First code of the range that ChatState registers in a loop up to UI_NOTICE_CHAT_PLAYER. The chat
// codes must therefore stay consecutive, with this one lowest.
constexpr u32 NOTICE_CHAT_TEXT = 0x1000007E;
// This and the refresh codes below lead to the same call, CtChatEditRefreshNames.
constexpr u32 NOTICE_CHAT_REFRESH_C8 = 0x100000C8;
constexpr u32 NOTICE_CHAT_REFRESH_C9 = 0x100000C9;
constexpr u32 NOTICE_CHAT_REFRESH_D5 = 0x100000D5;
constexpr u32 NOTICE_CHAT_REFRESH_D6 = 0x100000D6;
constexpr u32 NOTICE_CHAT_REFRESH_D7 = 0x100000D7;
constexpr u32 NOTICE_CHAT_REFRESH_111 = 0x10000111;
constexpr u32 NOTICE_CHAT_REFRESH_120 = 0x10000120;
constexpr u32 NOTICE_CHAT_REFRESH_125 = 0x10000125;
// As u32 constants, this and the next can stand in a braced range-for list beside the other codes,
// where the elements must share one type.
constexpr u32 FR_NOTICE_UPDATE_CODE = FR_NOTICE_UPDATE;
constexpr u32 FR_NOTICE_SCREEN_SIZE_CODE = FR_NOTICE_SCREEN_SIZE;

// Timer numbers on the root frame. The handlers of these timers set their own timer again, so a
// handler that returns early must still do that first.
enum : u32 {
    TIMER_RATING = 0,
    TIMER_PLAY_TIME = 1,
    TIMER_DISK_FULL = 2,
};
// How often the root looks whether a write failed for lack of space (seconds).
const float kDiskFullLookSeconds = 1.0f;

// State of the single root frame, also used by the traffic sampler and the query functions at the
// end. The two flags flip between 0 and 1, the graph handles are null while there is no monitor,
// and Destroy puts everything back to its starting value.
struct RootState {
    u32 roots;
    u32 hidden;
    u32 debugDrawing;
    HGrPerfGraph traffic;
    HGrPerfGraph ping;
    HGrPerfGraph cpu;
    uintptr_t leaveValue;
};
RootState g_root;

struct KeyMsg {
    u32 key;
    u32 repeat;
    u32 modifiers;
};

// Frame times in seconds; UiRootUpdate uses the raw one.
struct Update {
    float smoothed;
    float raw;
};

struct ChatLine {
    u32 channel;
    const CodedString* text;
};
struct ChatNamed {
    u32 channel;
    const CodedString* text;
    const CodedString* name;
};
// Here name and tag are plain wide strings, while ChatNamed carries its name as coded text. That
// is why the two are formatted with different parameter kinds.
struct ChatTagged {
    u32 channel;
    const CodedString* text;
    const wchar* name;
    const wchar* tag;
};
struct ChatPlayer {
    u32 channel;
    const CodedString* text;
    u32 player;
};

// ---- the traffic monitor ----

HGrPerfGraph Graph(const wchar* title, u32 lines, const wchar* const names[], const u32 colours[], float top) {
    const f32 range[2] = {0, top};
    return GrPerfGraphCreate(title, lines, names, colours, range, 0, nullptr);
}

// Takes one sample for the graphs that exist and then sets its own timer again, one second ahead.
// The traffic graph must exist whenever this runs, so DestroyTrafficMonitor also removes the
// timer.
void UiTrafficSample(const EvtDispatchInfo*, const void*) {
    if (!g_root.traffic) EdAssertFail("s_trafficGraph", kUiRootSrc, ED_LINE(115));
    // The order must match the line names in CreateTrafficMonitor: rate 0 is drawn as bytes in,
    // rate 1 as bytes out.
    const f32 traffic[2] = {(f32)MsgPerfGetRate(0), (f32)MsgPerfGetRate(1)};
    GrPerfGraphAddSample(g_root.traffic, traffic);
    if (g_root.ping) {
        u32 last = 0, average = 0;
        GcGetLatency(&last, &average);
        const f32 ping[2] = {(f32)last, (f32)average};
        GrPerfGraphAddSample(g_root.ping, ping);
    }
    if (g_root.cpu) {
        u32 load = 0;
        GcGetServerLoad(&load);
        f32 fraction;
        // The load arrives as the bits of a float inside a u32, so the bytes are copied and not
        // converted. For example, the bits 0x3F000000 are 0.5, which is plotted as 50 on the
        // graph's scale of 0 to 100.
        memcpy(&fraction, &load, 4);
        const f32 cpu[1] = {fraction * 100};
        GrPerfGraphAddSample(g_root.cpu, cpu);
    }
    EvtTimerAdd(UiTrafficSample, 0, 1.0f);
}

// The traffic graph is made in every case; ping needs developer mode and the CPU graph needs
// account type 1. The last line starts the sampling with no delay, and UiTrafficSample keeps it
// going from there.
void CreateTrafficMonitor() {
    static const wchar* const kTraffic[2] = {u"Bytes in", u"Bytes out"};
    static const u32 kTrafficColours[2] = {0xFF00CDCDu, 0xFFCDCD00u};
    g_root.traffic = Graph(u"Network Traffic", 2, kTraffic, kTrafficColours, 2000);
    if (MsCliIsDevMode()) {
        static const wchar* const kPing[2] = {u"Current", u"Average"};
        static const u32 kPingColours[2] = {0xFFCDCD00u, 0xFF00FFFFu};
        g_root.ping = Graph(u"Ping (ms)", 2, kPing, kPingColours, 1000);
    }
    if (GcGetAccountType() == 1) {
        static const wchar* const kCpu[1] = {u"Last CPU"};
        static const u32 kCpuColours[1] = {0xFF00CDCDu};
        g_root.cpu = Graph(u"Srv Context Cpu", 1, kCpu, kCpuColours, 100);
    }
    EvtTimerAdd(UiTrafficSample, 0, 0.0f);
}

void DestroyTrafficMonitor() {
    // The traffic graph stands for the whole monitor: the other two are not created without it, so
    // its absence means there is nothing to close and no timer to remove.
    if (!g_root.traffic) return;
    HandleCloseSafe(g_root.traffic);
    HandleCloseSafe(g_root.ping);
    HandleCloseSafe(g_root.cpu);
    g_root.traffic = g_root.ping = g_root.cpu = nullptr;
    EvtTimerRemove(UiTrafficSample, 0);
}

// ---- keys ----

void ToggleHiding() {
    // Flips the flag, then switches the frame cache and the Av side together. Changing the flag
    // alone would leave the two out of step with it, so Destroy also comes through here.
    g_root.hidden ^= 1;
    if (g_root.hidden) {
        FrCacheEnable(0);
        AvHideAll();
    } else {
        FrCacheEnable(1);
        AvShowAll();
    }
}

void OnKeyDown(HFrame root, const KeyMsg* k) {
    // The modifiers are compared as a whole, so an extra modifier makes this key or key 72 do
    // nothing. Key 174 tests a single bit and key 187 ignores modifiers.
    if (k->key == 41 && k->modifiers == 4) {
        g_root.debugDrawing ^= 1;
        GrDeviceSetDebugMode(nullptr, g_root.debugDrawing);
        // The monitor is made the first time debug drawing goes on. Turning debug drawing off
        // leaves it running, and turning it on again finds it there; it goes away in Destroy.
        if (g_root.debugDrawing && !g_root.traffic) CreateTrafficMonitor();
    } else if (k->key == 72 && k->modifiers == 6) {
        ToggleHiding();
    } else if (k->key == 174) {
        // With modifier bit 4 clear the argument is 1 and the interface stays in the picture; with
        // it set the argument is 0 and the interface is hidden.
        UiScreenBegin((k->modifiers & 4) == 0);
        // The picture is not taken here. UiScreenBegin has just changed the settings, and a frame
        // must be drawn with them before FR_NOTICE_DRAWN leads to the save.
        FrRegisterNotice(root, FR_NOTICE_DRAWN);
    } else if (k->key == 187) {
        // Holds while the key is down: the key-up case in UiRootProc reverts it.
        UiLanguageToggleEnglish();
    }
}

// ---- per-frame steps ----

void UiRootUpdate(const Update* update) {
    // These steps run while the root is registered for the update notice: from creation until the
    // world is ready, and again after leaving. In between, the root does not drive them.
    DnPump();
    // Seconds become whole milliseconds, rounded to the nearest: 0.0166 gives 16.6, plus 0.5 is
    // 17.1, which is cut to 17. Without an update the time is 0.
    float ms = update ? update->raw * 1000.0f + 0.5f : 0.0f;
    // The test matters because converting a negative float to an unsigned integer is undefined.
    TextTick(ms > 0 ? (u32)ms : 0);
    GcFlush();
    SndUpdate();
}

// ---- chat lines ----

void ChatWithName(u32 channel, const CodedString* text, u32 nameKind, const void* name) {
    // Channel 11 has its own wording while observing. The format call below takes pairs of a
    // parameter kind and a value, ended by 0. The name's kind comes from the caller and must fit
    // the pointer: 10 goes with coded text, 7 with a plain wide string.
    u32 id = (channel == 11 && MsCliIsObserving()) ? 1644 : 1643;
    CtChatLogAdd(TextFormat(id, nameKind, name, 11u, text, 0u), channel);
}

// ---- web links ----

// The warning preference that asks for a box before an address opens.
u32 WarningFlag(const char* address) {
    // Wiki addresses and other addresses have separate preferences, so silencing the question for
    // one kind leaves it on for the other.
    return UiUrlIsWiki(address) ? PR_FLAG_WARN_ON_URL_LAUNCH_WIKI : PR_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

void OpenAddress(const char* address) {
    // A full-screen window would cover the browser, so it is minimised before the address opens.
    // In other modes the window stays as it is.
    if (GrDeviceHasDefault() && GrDeviceGetMode(nullptr) == UI_MODE_FULLSCREEN)
        OsWindowMinimize((HostWindow*)GrDeviceGetWindow(nullptr));
    UrlOpen(address);
    const char* notice[1] = {address};
    FrPostNotice(UI_NOTICE_URL_OPENED, notice, nullptr);
}

// Keeps at most one box per child id: a new question replaces the one still open. For the address
// box, the old frame's destroyed notification then frees the address it held.
HFrame MessageBox(HFrame root, u32 childId, u32 style, const CodedString* text) {
    HFrame old = FrGetChild(root, childId);
    if (old) FrDestroy(old);
    HFrame box = FrCreate(root, style, childId, DlgMsgProc, (uintptr_t)text, nullptr);
    FrPushProc(box, UiCtlDlgProc, 0);
    return box;
}

void OnOpenUrl(HFrame root, const char* address) {
    if (!address || !address[0]) EdAssertFail("url && *url", kUiRootSrc, ED_LINE(241));
    // With the warning switched off the address opens at once, without a box.
    if (!PrGetFlag(WarningFlag(address))) {
        OpenAddress(address);
        return;
    }
    const CodedString* text = TextFromId(68604);
    if (UiUrlIsWiki(address)) text = TextConcatId(text, 69099);
    HFrame box = MessageBox(root, UI_ROOT_URL_BOX, 0x2B000, text);
    // The box outlives this call, so it keeps its own copy of the address in its user data.
    // OnUrlBox frees that copy when the box reports that it is destroyed.
    FrSetUserData(box, (uintptr_t)StrDupA(address));
    FrSendMsg(box, 74, (void*)(uintptr_t)0, nullptr);
    FrSendMsg(box, 75, (void*)TextFromId(68605), nullptr);
    FrSendMsg(box, 77, (void*)TextFromId(23), nullptr);
    FrSendMsg(box, 73, (void*)TextFromId(24), nullptr);
}

// Handles the three outcomes of the address box: 10 opens the address, 7 reports it as cancelled,
// and the destroyed notification releases the copy made in OnOpenUrl.
void OnUrlBox(HFrame root, const FrNotifyRecord* n) {
    HFrame box = FrGetChild(root, UI_ROOT_URL_BOX);
    const char* address = box ? (const char*)FrGetUserData(box) : nullptr;
    switch (n->code) {
    case FR_NOTIFY_DESTROYED: {
        // Taken from the notifying frame itself and not through the lookup by id above, so the
        // copy that is freed belongs to the very box that is going away.
        char* copy = (char*)FrGetUserData(n->frame);
        if (!copy) EdAssertFail("url", kUiRootSrc, ED_LINE(262));
        // Cleared before the memory is freed, so the frame does not keep a pointer to freed
        // memory.
        FrSetUserData(n->frame, 0);
        MemFree(copy);
        break;
    }
    case 7: {
        const char* notice[1] = {address};
        FrPostNotice(UI_NOTICE_URL_CANCELLED, notice, nullptr);
        break;
    }
    case 10: {
        if (!address) EdAssertFail("url", kUiRootSrc, ED_LINE(273));
        u32 checked = 0;
        FrSendMsg(box, 71, nullptr, &checked);
        // A ticked box clears the warning for this kind of address, so the next OnOpenUrl of that
        // kind goes straight to OpenAddress.
        if (checked) PrSetFlag(WarningFlag(address), 0);
        OpenAddress(address);
        break;
    }
    default: break;
    }
}

// ---- display preferences ----

void OnArrange(HFrame root) {
    // Runs on each arrange of the root and copies the device's current state into the preferences;
    // the device is the source here, not the preferences.
    if (!GrDeviceHasDefault()) return;
    u32 mode = GrDeviceGetMode(nullptr);
    u32 borderless = GrDeviceGetModeSetting(nullptr, mode, UI_SETTING_BORDERLESS);
    // In full screen and in a borderless window the system draws no caption, so the root shows its
    // own exit, restore and minimise buttons. A window with a border hides them.
    u32 show = (mode == UI_MODE_FULLSCREEN || borderless) ? 1 : 0;
    for (u32 id : {UI_ROOT_BTN_EXIT, UI_ROOT_BTN_RESTORE, UI_ROOT_BTN_MIN})
        if (HFrame b = FrGetChild(root, id)) FrShow(b, show);
    u32 windowed = mode == UI_MODE_WINDOWED ? 1 : 0;
    PrSetFlag(PR_FLAG_WINDOWED, windowed);
    PrSetNumber(PR_NUMBER_SCREEN_BORDERLESS, borderless);
    u32 w = GrDeviceGetModeSetting(nullptr, mode, UI_SETTING_WIDTH);
    u32 h = GrDeviceGetModeSetting(nullptr, mode, UI_SETTING_HEIGHT);
    // Window and screen sizes have separate preferences, so changing mode keeps the other mode's
    // last size. A 1280 by 720 window writes the window pair and leaves the screen pair alone.
    if (windowed) {
        PrSetNumber(PR_NUMBER_WINDOW_SIZE_X, w);
        PrSetNumber(PR_NUMBER_WINDOW_SIZE_Y, h);
    } else if (mode == UI_MODE_FULLSCREEN) {
        PrSetNumber(PR_NUMBER_SCREEN_SIZE_X, w);
        PrSetNumber(PR_NUMBER_SCREEN_SIZE_Y, h);
    }
}

void UiOnWindowMoved(const EvtDispatchInfo*, const void*) {
    // In another mode the window's place is not the one the player chose, so the last windowed
    // position stays in the preferences.
    if (!GrDeviceHasDefault() || GrDeviceGetMode(nullptr) != UI_MODE_WINDOWED) return;
    PrSetNumber(PR_NUMBER_WINDOW_POS_X, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_POS_X));
    PrSetNumber(PR_NUMBER_WINDOW_POS_Y, GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_POS_Y));
}

void OnScreenSize() {
    if (!GrDeviceHasDefault()) return;
    u32 mode = GrDeviceGetMode(nullptr);
    u32 w = GrDeviceGetModeSetting(nullptr, mode, UI_SETTING_WIDTH);
    u32 h = GrDeviceGetModeSetting(nullptr, mode, UI_SETTING_HEIGHT);
    // Either side being small is enough: 1024 by 600 gives -1, whatever the player chose, while
    // 1024 by 768 takes the scale from the preference.
    i32 wanted = (w <= 800 || h <= 600) ? -1 : (i32)PrGetEnum(PR_ENUM_UI_SCALE);
    // Set just when it differs, so a size notice that leaves the scale the same does not apply it
    // again.
    if (FrGetUiScaleSetting() != wanted) FrSetUiScaleSetting(wanted);
}

// ---- timers ----

u32 UiRatingProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        // Counted from creation: after 3.5 seconds the timer case fades the picture out over a
        // quarter of a second.
        FrSetTimer(record->frame, 0, 3.5f);
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
        break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // The draw message can come for other layers; the picture is added when the first layer
        // bit is set, so it is not added for the rest.
        if (!(d->layers & 1)) break;
        const float rect[4] = {d->client[0], d->client[1], d->client[2], d->client[3]};
        const u32 size[2] = {256, 128}, origin[2] = {0, 0};
        FrAddTexture(record->frame, rect, UiIdName(106033), size, origin, size, 7, 0, 0, nullptr);
        break;
    }
    case FR_MSG_TIMER: FrFade(record->frame, 1, 1, 0, 0.25f); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

void OnRatingTimer(HFrame root) {
    // Set again before the tests below, so the check comes back every hour even when nothing is
    // shown this time. The first run comes one second after UI_NOTICE_SELECTION_SHOWN, and
    // UI_NOTICE_SELECTION_LEFT stops the cycle.
    FrSetTimer(root, TIMER_RATING, 3600);
    if (GcGetAccountTerritory() != 1 || !PrGetFlag(PR_FLAG_AGE_RATING)) return;
    HFrame rating = FrGetChild(root, UI_ROOT_RATING);
    // A rating frame that is still there is used again, which keeps the child id unique under the
    // root.
    if (!rating) rating = FrCreate(root, 32, UI_ROOT_RATING, UiRatingProc, 0, u"RatingKorea");
    FrSetZOrder(rating, 1);
    FrFade(rating, 4, 0, 1, 0.25f);
    FrApplyLayout(root, u"UiRoot");
}

void OnPlayTimeTimer(HFrame root) {
    // Looks every five minutes, though the notice itself comes at most once an hour through the
    // test below.
    FrSetTimer(root, TIMER_PLAY_TIME, 300);
    UiContext* c = UiContextGet();
    u32 now = TimeGetMinutes2001();
    // Both values are in minutes. With the last notice at 1000, a look at 1059 returns and a look
    // at 1060 posts the text.
    if (now - c->lastPlayTimeNotice < 60) return;
    c->lastPlayTimeNotice = now;
    u32 played = now - c->sessionStart;
    // Exactly 120 minutes still gives the first text; the second starts at 121. The duration below
    // is formatted from seconds, hence the multiplication by 60.
    u32 id = played > 120 ? 31477 : 31476;
    CommCliPostText(2, TextFormat(id, 10u, ConstTimeFormatDuration(played * 60), 0u));
}

// ---- a full disk ----

// A write failed for lack of space (said in the log where it failed): the player hears it
// once, in a box over whatever screen shows, in the program's own words (no string of the
// game's files says this).
void OnDiskFullTimer(HFrame root) {
    FrSetTimer(root, TIMER_DISK_FULL, kDiskFullLookSeconds);
    if (!ExeDiskFullTake()) return;
    char folder[HOST_PATH_BYTES];
    // Without a data folder the path is made empty, and the message then says "its data folder"
    // where the path would stand.
    if (!HostDataRoot(folder, sizeof folder)) folder[0] = 0;
    wchar shown[HOST_PATH_BYTES];
    StrWFromUtf8(shown, folder, HOST_PATH_BYTES);
    std::u16string text = u"The disk is full.\n\nDuskmere cannot save what it downloads or what you change in ";
    text += shown[0] ? (const char16_t*)shown : u"its data folder";
    text += u" until space is freed on that disk. What it saved before is kept. Free some space, then start the "
            u"game again.";
    // The box takes coded text, so the plain string is wrapped as the first string parameter of
    // text 8.
    UiMsgBoxCreate(root, UI_ROOT_DISK_FULL_BOX, TextFormat(8, (u32)TEXT_PARAM_STR1, (const wchar*)text.c_str(), 0u),
                   0, 0);
}

// ---- notifications ----

void OnNotify(HFrame root, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_ROOT_BTN_EXIT:
        if (n->code == FR_NOTIFY_FIRST_CONTROL) EvtLoopQuit();
        break;
    case UI_ROOT_BTN_RESTORE:
        if (n->code != FR_NOTIFY_FIRST_CONTROL) break;
        // The restore button shows in full screen or in a borderless window. In windowed mode it
        // therefore removes the borderless setting; otherwise it switches to windowed mode.
        // Applying the settings afterwards serves both cases.
        if (GrDeviceGetMode(nullptr) == UI_MODE_WINDOWED) {
            GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS, 0);
        } else {
            GrDeviceSetMode(nullptr, UI_MODE_WINDOWED, 0);
        }
        GrDeviceApplySettings(nullptr);
        break;
    case UI_ROOT_BTN_MIN:
        if (n->code == FR_NOTIFY_FIRST_CONTROL) OsWindowMinimize((HostWindow*)GrDeviceGetWindow(nullptr));
        break;
    case UI_ROOT_URL_BOX: OnUrlBox(root, n); break;
    case UI_ROOT_LEAVE_BOX:
        // The player agreed to leave. The value is set to 1 before the notice goes out, so whoever
        // asks with UI_NOTICE_LEAVE_VALUE reads 1. The root listens to UI_NOTICE_LEAVE too, and
        // its own case there leaves the game.
        if (n->code == 10) {
            g_root.leaveValue = 1;
            MsCliInvalidateCampaignMasks();
            u32 leave[2] = {1, 1};
            FrPostNotice(UI_NOTICE_LEAVE, leave, nullptr);
        }
        break;
    default: break;
    }
}

// ---- creation and destruction ----

void Create(HFrame root) {
    // The state in g_root serves one root frame, so a second root must not be created before
    // Destroy has run for the first.
    if (g_root.roots != 0) EdAssertFail("!s_rootCount", kUiRootSrc, ED_LINE(414));
    g_root.roots++;
    EvtSubscribe(EVT_WINDOW_MOVED, UiOnWindowMoved, 0);
    ExeSetReportInfo("Duskmere", FileArchiveHasIdStream(nullptr, 4, 0));
    const u32 cell[2] = {64, 64}, texture[2] = {256, 64};
    HFrameImageList art = FrImageListLoad(0, 7, 0, cell, texture, UiIdName(144535), 3);
    DlgMsgSetIconImageList(art);
    // The list has been handed to the message boxes by now; the root keeps no handle of its own to
    // close later.
    HandleClose(art);
    FrSetStdCursorImage(0, UiIdName(8957), FrPoint{0, 0});
    FrSetStdCursorImage(1, UiIdName(134682), FrPoint{8, 0});
    const u32 kCursors[4] = {134688, 134690, 134692, 134694};
    // Fills cursor slots 2 to 5, after slots 0 and 1 above, with the hot spot at 16, 16.
    for (u32 i = 0; i < 4; i++) FrSetStdCursorImage(2 + i, UiIdName(kCursors[i]), FrPoint{16, 16});
    // These four keys are the ones OnKeyDown acts on; a new key there needs its line here as well.
    FrAddHotKey(root, 174, 5);
    FrAddHotKey(root, 187, 5);
    FrAddHotKey(root, 72, 41);
    FrAddHotKey(root, 41, 33);
    // Neither this list nor the later one holds the chat line codes or FR_NOTICE_DRAWN. ChatState
    // registers the first when the chat goes on, and the screenshot key registers the second for a
    // single picture.
    const u32 kCodes[] = {NOTICE_WORLD_READY,       NOTICE_WORLD_READY_ALT,    UI_NOTICE_CHAT_STATE,
                          UI_NOTICE_LEAVE,          UI_NOTICE_SELECTION_SHOWN, UI_NOTICE_SELECTION_LEFT,
                          UI_NOTICE_LEAVE_QUESTION, UI_NOTICE_LEAVE_VALUE,     FR_NOTICE_UPDATE_CODE};
    for (u32 code : kCodes) FrRegisterNotice(root, code);
    DnStatEnableTracking(1);
    DnStatSetTipProc(UiTipTextProc);
    FrCreate(root, 0x20000, UI_ROOT_BTN_EXIT, UiArtCaptionButtonProc, 0, u"BtnExit");
    FrCreate(root, 0x1020000, UI_ROOT_BTN_RESTORE, UiArtCaptionButtonProc, 0, u"BtnRestore");
    FrCreate(root, 0x820000, UI_ROOT_BTN_MIN, UiArtCaptionButtonProc, 0, u"BtnMin");
    HFrame game = FrCreate(root, 0, UI_ROOT_GAME, UiGameProc, 0, u"Game");
    FrSetZOrder(game, -1);
    FrPushProc(root, UiOptionsEntryProc, 0);
    FrApplyLayout(root, u"UiRoot");
    FrSetTimer(root, TIMER_DISK_FULL, kDiskFullLookSeconds);
    const u32 kLater[] = {NOTICE_CHAT_REFRESH_C8,    NOTICE_CHAT_REFRESH_C9,  NOTICE_CHAT_REFRESH_D5,
                          NOTICE_CHAT_REFRESH_D6,    NOTICE_CHAT_REFRESH_D7,  NOTICE_CHAT_REFRESH_111,
                          NOTICE_CHAT_REFRESH_120,   NOTICE_CHAT_REFRESH_125, UI_NOTICE_OPEN_URL,
                          FR_NOTICE_SCREEN_SIZE_CODE};
    for (u32 code : kLater) FrRegisterNotice(root, code);
}

// Undoes Create and whatever was switched on since: the window subscription, the chat, the traffic
// monitor and the hidden interface.
void Destroy() {
    if (g_root.roots != 1) EdAssertFail("s_rootCount == 1", kUiRootSrc, ED_LINE(448));
    g_root.roots--;
    EvtUnsubscribe(EVT_WINDOW_MOVED, UiOnWindowMoved);
    CtShutdown();
    DestroyTrafficMonitor();
    // Goes through the toggle and does not just clear the flag, since the frame cache and the Av
    // side have to be switched back too.
    if (g_root.hidden) ToggleHiding();
    g_root.debugDrawing = 0;
    g_root.leaveValue = 0;
}

// Starts from a clean state on every call: history freed and the play-time timer stopped. Two zero
// words mean the chat stays off and nothing more happens. Otherwise the chat is set up, its line
// notices are registered and the play-time check starts.
void ChatState(HFrame root, const u32* words) {
    CommCliFreeHistory();
    FrKillTimer(root, TIMER_PLAY_TIME);
    if (!words[0] && !words[1]) return;
    CtInit();
    for (u32 code = NOTICE_CHAT_TEXT; code <= UI_NOTICE_CHAT_PLAYER; code++) FrRegisterNotice(root, code);
    FrSetTimer(root, TIMER_PLAY_TIME, 300);
}

}  // namespace

// Writes the name made from the file number into the object's own text. Used as a temporary
// argument, as in Create, the object lives until the end of the full expression, so a pointer into
// it must not be kept beyond that.
UiIdName::UiIdName(u32 fileId) { FileMakeIdName(fileId, text); }

// Message and notice entry of the root frame. Cases that return end the handling here, while those
// that break go on to FrDefProc, so creation, destruction, keys, timers and arranging also get
// their default handling.
u32 UiRootProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame root = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: Create(root); break;
    case FR_MSG_DESTROY: Destroy(); break;
    case FR_MSG_KEY_DOWN: OnKeyDown(root, (const KeyMsg*)in); break;
    case FR_MSG_KEY_UP:
        if (((const KeyMsg*)in)->key == 187) UiLanguageRevertAll();
        break;
    case FR_MSG_NOTIFY: OnNotify(root, (const FrNotifyRecord*)in); break;
    case FR_MSG_ARRANGE: OnArrange(root); break;
    case FR_MSG_TIMER: {
        const FrTimerMsg* t = (const FrTimerMsg*)in;
        if (t->id == TIMER_RATING) OnRatingTimer(root);
        else if (t->id == TIMER_PLAY_TIME) OnPlayTimeTimer(root);
        else if (t->id == TIMER_DISK_FULL) OnDiskFullTimer(root);
        break;
    }
    case FR_NOTICE_UPDATE: UiRootUpdate((const Update*)in); return 1;
    case FR_NOTICE_DRAWN:
        UiScreenSaveScreenshot();
        // One picture per key press: without this the next drawn frame would come back here with
        // nothing prepared, and UiScreenSaveScreenshot would assert.
        FrUnregisterNotice(root, FR_NOTICE_DRAWN);
        return 1;
    case FR_NOTICE_SCREEN_SIZE: OnScreenSize(); break;
    case NOTICE_WORLD_READY:
    case NOTICE_WORLD_READY_ALT:
        // The game server's message says when the world is ready: one that comes before the
        // chat is on is logged and passed over, and the root keeps listening.
        if (!CtChatLogExists()) {
            LogPrintf(2, "UiRoot: the world is ready before the chat log exists");
            return 0;
        }
        // From here on the root neither runs its per-frame steps nor listens for readiness. The
        // UI_NOTICE_LEAVE case registers the same three codes again, so the two lists must stay
        // the same.
        for (u32 code : {FR_NOTICE_UPDATE_CODE, NOTICE_WORLD_READY, NOTICE_WORLD_READY_ALT})
            FrUnregisterNotice(root, code);
        CtChatLogSetReady(1);
        return 0;
    case UI_NOTICE_CHAT_STATE: ChatState(root, (const u32*)in); return 0;
    case NOTICE_CHAT_TEXT: {
        const ChatLine* c = (const ChatLine*)in;
        if (!c->text) EdAssertFail("text", kUiRootSrc, ED_LINE(501));
        CtChatLogAdd(c->text, c->channel);
        return 0;
    }
    case UI_NOTICE_CHAT_NAMED: {
        const ChatNamed* c = (const ChatNamed*)in;
        ChatWithName(c->channel, c->text, 10, c->name);
        return 0;
    }
    case UI_NOTICE_CHAT_TAGGED: {
        const ChatTagged* c = (const ChatTagged*)in;
        // Name and tag are first joined into one coded text, so the line takes kind 10. Without a
        // tag, null or empty, the plain name goes in as kind 7, and a null name becomes an empty
        // string.
        if (c->tag && c->tag[0]) ChatWithName(c->channel, c->text, 10, TextFormat(2067, 7u, c->name, 8u, c->tag, 0u));
        else ChatWithName(c->channel, c->text, 7, c->name ? c->name : u"");
        return 0;
    }
    case UI_NOTICE_CHAT_PLAYER: {
        const ChatPlayer* c = (const ChatPlayer*)in;
        const wchar* name = ChCliPlayerGetName(c->player);
        // A player without a name gets an empty one, so the line is still logged.
        ChatWithName(c->channel, c->text, 7, name ? name : u"");
        return 0;
    }
    case UI_NOTICE_LEAVE:
        // The log may not exist if the chat was not switched on. If it does, it is marked not
        // ready before the game is left, and the next world-ready notice marks it ready again.
        if (CtChatLogExists()) CtChatLogSetReady(0);
        MsCliLeaveGame();
        for (u32 code : {FR_NOTICE_UPDATE_CODE, NOTICE_WORLD_READY, NOTICE_WORLD_READY_ALT})
            FrRegisterNotice(root, code);
        return 0;
    case NOTICE_CHAT_REFRESH_C8:
    case NOTICE_CHAT_REFRESH_C9:
    case NOTICE_CHAT_REFRESH_D5:
    case NOTICE_CHAT_REFRESH_D6:
    case NOTICE_CHAT_REFRESH_D7:
    case NOTICE_CHAT_REFRESH_111:
    case NOTICE_CHAT_REFRESH_120:
    case NOTICE_CHAT_REFRESH_125: CtChatEditRefreshNames(); return 0;
    case UI_NOTICE_SELECTION_SHOWN: FrSetTimer(root, TIMER_RATING, 1); return 0;
    case UI_NOTICE_SELECTION_LEFT: FrKillTimer(root, TIMER_RATING); return 0;
    // The notice carries the address of a string pointer. A missing payload becomes null, which
    // OnOpenUrl asserts on.
    case UI_NOTICE_OPEN_URL: OnOpenUrl(root, in ? *(const char* const*)in : nullptr); return 0;
    case UI_NOTICE_LEAVE_QUESTION: {
        // The asker's value is kept while the question is open. Zero just resets it and asks
        // nothing; another value opens the box, and agreeing replaces it with 1 in OnNotify.
        g_root.leaveValue = in ? *(const uintptr_t*)in : 0;
        if (!g_root.leaveValue) return 0;
        HFrame box = MessageBox(root, UI_ROOT_LEAVE_BOX, 0x89000, TextFromId(87737));
        FrSendMsg(box, 77, (void*)TextFromId(23), nullptr);
        FrSendMsg(box, 73, (void*)TextFromId(24), nullptr);
        return 0;
    }
    case UI_NOTICE_LEAVE_VALUE:
        // Answers the asker through the out pointer, and does nothing if there is none.
        if (out) *(uintptr_t*)out = g_root.leaveValue;
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

void UiRootCreate() {
    FrCreate(0, 0, 0, UiRootProc, 0, u"Root");
    FrApplyLayout(0, u"SCREEN");
}

u32 UiRootIsHidingInterface() { return g_root.hidden; }
// Gives 0 to 3. An ordinary account outside developer mode has the traffic graph alone, so 1.
u32 UiRootTrafficGraphs() { return (g_root.traffic ? 1 : 0) + (g_root.ping ? 1 : 0) + (g_root.cpu ? 1 : 0); }
