// What the game windows' fuzz targets share: the interface started once per process as the
// client starts it (the subsystems' services installed, every client module's formats on the
// game channel, the device over the runtime stand-in, the frame framework, languages, fonts
// and the window families, the root frame with the game screen), the rows of the map and
// world tables that this build does not carry (a small world of the targets' own, as a test
// run of the program fills them), the frame's steps, and the player's mouse and keys as the
// framework receives them from the event engine.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../tests/Ui/UiTestForms.h"
#include "../FuzzModules.h"
#include "../FuzzSvc.h"
#include "AcctCli/AcctCli.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsg.h"
#include "ChCli/GdCli.h"
#include "ChCli/GdCliInt.h"
#include "Chat/Ct.h"
#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"
#include "Client/Main.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Evt/EvtInternal.h"
#include "Fr/FrInt.h"
#include "Gm/Attrib/Attrib.h"
#include "Gm/Gm.h"
#include "Gr/GrDev.h"
#include "GuCli/GuCli.h"
#include "Host/Window/HostWindow.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "MsCli/MsCliInt.h"
#include "Net/Gc/Gc.h"
#include "PyCli/PyCli.h"
#include "Text/TextInternal.h"
#include "TrdCli/TrdCli.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

// The world of the targets: map 1 a town on world row 0, map 2 beside it with its own
// picture, map 722 an explorable area drawn from its picture, map 5 a battle of another
// world, map 549 a town of a group-5 kind and map 876 the table's last; world row 0 of 4 x 4
// art tiles of 512 map units, 2 x 2 base pictures and one mask; the files the grids name
// (0x30100 ..) are the tile target's, absent otherwise.
constexpr u32 kFuzzGmTileFile = 0x30100, kFuzzGmTiles = 4;
inline std::string FuzzGmTables() {
    std::string out;
    auto row = [&](const char* kind, std::vector<u32> words) {
        out += kind;
        for (u32 w : words) out += " " + std::to_string(w);
        out += "\n";
    };
    // A map record: id, its 29 words, name and description.
    auto map = [&](u32 id, u32 world, u32 type, u32 flags, u32 group, std::vector<u32> rect, u32 picture) {
        std::vector<u32> w(32, 0);
        w[0] = id;
        w[1 + 1] = world;
        w[1 + 3] = type;
        w[1 + 4] = flags;
        w[1 + 11] = 4;
        w[1 + 0] = group;
        w[1 + 15] = 877;
        w[1 + 16] = rect[0] + 40, w[1 + 17] = rect[1] - 10;
        for (u32 k = 0; k < 4; k++) w[1 + 18 + k] = rect[k];
        w[1 + 26] = picture;
        w[30] = 101200 + id % 50, w[31] = 101300 + id % 50;
        row("map", w);
    };
    map(1, 0, 0, 0, 0, {900, 1000, 1028, 1064}, 0);
    map(2, 0, 0, 0, 0, {1150, 840, 1250, 920}, 0x30140);
    map(722, 0, 1, 0x40000, 0, {0, 0, 0, 0}, 0x30140);
    map(5, 1, 1, 0x10000, 0, {1000, 1000, 1200, 1100}, 0);
    map(549, 0, 4, 0, 5, {300, 300, 400, 380}, 0);
    map(876, 2, 19, 0, 0, {10, 10, 20, 20}, 0);
    row("world", {0, 0, kFuzzGmTiles, kFuzzGmTiles, 2, 2, 256, 1, 1, 0, 0, 2048, 2048});
    row("world", {1, 0, 2, 2, 1, 1, 256, 1, 1, 0, 0, 1024, 1024});
    std::vector<u32> tiles = {0}, bases = {0};
    for (u32 i = 0; i < kFuzzGmTiles * kFuzzGmTiles; i++) tiles.push_back(kFuzzGmTileFile + i);
    for (u32 i = 0; i < 4; i++) bases.push_back(0x30120 + i);
    row("grid A", tiles);
    row("grid B", bases);
    row("grid C", {0, 0x30130});
    row("grid A", {1, 0x30110, 0, 0x30111, 0});
    row("grid B", {1, 0x30124});
    row("grid C", {1, 0});
    row("list", {0, 1, 2, 722, 549});
    row("list", {1, 5});
    // Book rows 1-4, one of each presentation (a turning book, a cipher book, an album, a single
    // sheet): three pages, of page kinds 7001 and 7002 and one without an item (the sheet one
    // page); the turning book with its action button (flag 2).
    const u32 kNoText = 100298, kNoItem = 0xFFFFFFFF;
    const std::vector<u32> pages = {7001, 0, 4, 0, 7002, 1, 0, 0, kNoItem, 2, 0, 0};
    for (u32 kind = 0; kind < 4; kind++) {
        std::vector<u32> book = {1 + kind, kind, kind == 0 ? 2u : 0u, kNoText, 0};
        book.insert(book.end(), pages.begin(), kind == 3 ? pages.begin() + 4 : pages.end());
        row("book", book);
    }
    return out;
}

inline std::vector<u32> g_fuzzGmIds;  // every incoming format of the game channel
// Layouts of a target's own that the screens' form file carries too (set before FuzzGmStart).
inline std::u16string g_fuzzGmMoreForms;

// The window's client area in pixels as the event engine reports a resize. Every input starts
// at 1024 x 768 (the interface's own layout size); an input that changed it gives it back.
inline bool g_fuzzGmResized = false;
// The device's display mode and the window's border as the start left them (the targets' small
// back buffer is the window mode's size: a window that small takes the small interface scale).
inline u32 g_fuzzGmDisplay[2];
inline void FuzzGmResizePixels(u32 w, u32 h) {
    const u32 wh[2] = {w, h};
    EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_RESIZED, 8, nullptr, nullptr};
    FrOnResize(&info, wh);
}
inline void FuzzGmRestoreSize() {
    FuzzGmResizePixels(1024, 768);
    g_fuzzGmResized = false;
}

// The instance's map, loaded as the client loads it when the game server sends the instance's
// entry (0x1A6: the own player 5 in the town, map 1, of a map file the archive does not hold,
// so the empty default map). The game screen keeps one map while the world lasts and refuses
// the loads that come after it: the inputs' entries run without loading the map again, which
// costs seconds.
inline void FuzzGmLoadMap() {
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    const MsgInFormat* f = ch ? MsgChannelGetInFormat(ch, 0x1A6) : nullptr;
    if (!f) abort();
    std::vector<u32> record(MSG_RECORD_MAX_BYTES / 4, 0);
    const u32 head[13] = {0x1A6, 5, 1, 0, 1, 0, 0, 0x30001, 0, 0, 0, 0, 0};
    memcpy(record.data(), head, sizeof head);
    f->handler(record.data(), nullptr);
    MsgChannelRelease(ch);
    if (!MapIsLoaded()) {
        fprintf(stderr, "fuzz target: the instance's map did not load\n");
        abort();
    }
}
// Every preference of every scope as the interface's start left it (the local scope holds the
// chat window's state and tab, among others, which no login resets): each input ends with them
// given back.
struct FuzzGmPrefs {
    u32 enums[PR_ENUM_COUNT], flags[PR_FLAG_COUNT], numbers[PR_NUMBER_COUNT], keys[117];
    std::u16string strings[PR_STRING_COUNT];
    PrWindowRecord windows[PR_WINDOW_COUNT];

    void Take() {
        for (u32 k = 0; k < PR_ENUM_COUNT; k++) enums[k] = PrGetEnum(k);
        for (u32 k = 0; k < PR_FLAG_COUNT; k++) flags[k] = PrGetFlag(k);
        for (u32 k = 0; k < PR_NUMBER_COUNT; k++) numbers[k] = PrGetNumber(k);
        for (u32 k = 0; k < PR_STRING_COUNT; k++) strings[k] = PrGetString(k);
        for (u32 k = 0; k < PR_WINDOW_COUNT; k++) PrGetWindow(k, &windows[k]);
        PrGetBlock(117, keys);
    }
    // Sets back what differs (each change posts its notice, as the player's would).
    void GiveBack() const {
        FuzzGmPrefs now;
        now.Take();
        for (u32 k = 0; k < PR_ENUM_COUNT; k++)
            if (now.enums[k] != enums[k]) PrSetEnum(k, enums[k]);
        for (u32 k = 0; k < PR_FLAG_COUNT; k++)
            if (now.flags[k] != flags[k]) PrSetFlag(k, flags[k]);
        for (u32 k = 0; k < PR_NUMBER_COUNT; k++)
            if (now.numbers[k] != numbers[k]) PrSetNumber(k, numbers[k]);
        for (u32 k = 0; k < PR_STRING_COUNT; k++)
            if (now.strings[k] != strings[k]) PrSetString(k, strings[k].c_str());
        for (u32 k = 0; k < PR_WINDOW_COUNT; k++)
            if (memcmp(&now.windows[k], &windows[k], sizeof windows[k]) != 0) PrSetWindow(k, &windows[k]);
        if (memcmp(now.keys, keys, sizeof keys) != 0) PrSetBlock(117, keys);
    }
};
inline FuzzGmPrefs g_fuzzGmPrefs;

inline HFrame g_fuzzGmUiRoot = 0, g_fuzzGmGame = 0;
// The frames under the framework's root and the interface's root at the start: what an input
// made beside them goes with the input.
inline std::vector<HFrame> g_fuzzGmKeep;

inline void FuzzGmChildren(FrameRecord* r, std::vector<HFrame>* out) {
    for (FrameRecord* c : r->rel.created) out->push_back(c->handle);
}

// With DM_FUZZ_GM_LOG set, the program's log lines go to the standard error as well (to see why
// a seed does not reach what it aims at).
inline void FuzzGmLogLine(LogLevel level, const wchar* text) {
    fprintf(stderr, "log %u: ", level);
    for (const wchar* c = text; *c; c++) fputc(*c < 0x80 ? (int)*c : '?', stderr);
    fputc('\n', stderr);
}

// libFuzzer's options for the game windows' targets, ahead of the command line's (which override
// them): the inputs may grow to the whole of the target's input size at once. Under libFuzzer's
// length control an input grows only after many runs without new coverage, and at a few inputs
// a second an hour's run never grew past the longest seed.
inline void FuzzGmDefaultOptions(int* argc, char*** argv) {
    static char lenControl[] = "-len_control=0";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, lenControl);
    args.push_back(nullptr);
    *argc = (int)args.size() - 1;
    *argv = args.data();
}

// Starts the interface (once per process) and leaves the thread with the game's context.
inline void FuzzGmStart(const char* name) {
    if (getenv("DM_FUZZ_GM_LOG")) LogAddSink(FuzzGmLogLine);
    FuzzSvcInit(name, EVT_FLAG_BOUND);
    PropSetThreadContext(g_fuzzSvcContext->prop);
    MainInstallServices();
    MainInstallWorldServices();
    FuzzModulesEnroll(&g_fuzzGmIds);
    const std::string tables = FuzzGmTables();
    ConstTestTablesApply(tables.data(), tables.size());
    HostWindowSetUnattended(1);
    // The screens' form file as the program tests write it: without it the interface's root
    // has no place on the screen, and no frame under it takes a key or the mouse.
    {
        const std::string forms = uitest::FormFileBytes(uitest::kForms + g_fuzzGmMoreForms);
        u32 error = 0;
        HFile f = FileArchiveOpenId(nullptr, uitest::kFormsFileId, 0, FILE_OPEN_WRITE, &error);
        if (!f) abort();
        FileWrite(f, forms.data(), (u32)forms.size());
        HandleClose(f);
    }
    MainStartRecord record;
    memset(&record, 0, sizeof record);
    record.volMaster = 100;
    record.soundQuality = 2;
    if (!UiStart(&record)) abort();
    // A small back buffer: the frames draw for real, and few pixels keep the draws quick.
    GrDeviceSetSetting(nullptr, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 96);
    GrDeviceSetSetting(nullptr, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 72);
    GrDeviceApplySettings(nullptr);
    UiRootCreate();
    g_fuzzGmDisplay[0] = GrDeviceGetMode(nullptr);
    g_fuzzGmDisplay[1] = GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS);
    FuzzGmRestoreSize();
    FuzzGmLoadMap();
    FrameRecord* root = FrGetRoot();
    FuzzGmChildren(root, &g_fuzzGmKeep);
    g_fuzzGmUiRoot = FrFindChildByName(root, u"Root") ? FrFindChildByName(root, u"Root")->handle : 0;
    if (!g_fuzzGmUiRoot) abort();
    g_fuzzGmGame = FrGetChild(g_fuzzGmUiRoot, UI_ROOT_GAME);
    if (!g_fuzzGmGame) abort();
    FuzzGmChildren(FrResolve(g_fuzzGmUiRoot), &g_fuzzGmKeep);
    g_fuzzGmPrefs.Take();
    FuzzSvcEndWithoutTeardown();
    PropSetThreadContext(nullptr);
}

// ---- the frame's steps ----

// The update, tick and content pass of a displayed frame, without the draw.
inline void FuzzGmStep(float dt = 0.05f) {
    EvtDrawRecord check{0, 0, 16};
    struct {
        float smoothed, raw;
        EvtDrawRecord* record;
    } update{dt, dt, &check};
    FrNoticeBroadcast(FR_NOTICE_UPDATE, &update, nullptr);
    float tick[2] = {dt, dt};
    FrNoticeBroadcast(FR_NOTICE_TICK, tick, nullptr);
    FrTimersAdvance(dt);
    FrLayoutPass();
    FrContentUpdate(dt);
}

// A whole frame as the event engine runs it: the tick (which lets the destroyed frames' handles
// go), then the draw with every frame over the view, ended on the device.
inline void FuzzGmDraw(u32 ms = 50) {
    EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
    FrOnTick(&tick, &ms);
    EvtDrawRecord record{};
    EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
    FrOnDraw(&draw, nullptr);
}

// Runs an input's steps, at most maxSteps: every fourth step the frames update, every
// drawEvery-th they draw as well; the last state is drawn once more.
template <class StepFn>
inline void FuzzGmRunSteps(FuzzSvcBytes& in, u32 maxSteps, u32 drawEvery, StepFn step) {
    for (u32 n = 1; !in.Empty() && n <= maxSteps; n++) {
        step(in);
        if (n % drawEvery == 0) FuzzGmDraw();
        else if (n % 4 == 0) FuzzGmStep();
    }
    FuzzGmDraw();
}

// ---- the player's mouse and keys ----

inline u32 g_fuzzGmHeld = 0;  // the mouse buttons held

// The mouse's events go through the event layer as the window's input does: it keeps the
// buttons held and the pointer's place (which the framework asks it for, as when a press
// captures the mouse), then hands the event to the framework.
inline void FuzzGmMouse(u32 kind, u32 button, float x, float y, u32 doublePress = 0, u32 modifiers = 0) {
    FrMouseEvent e{button, doublePress, x, y, g_fuzzGmHeld, modifiers};
    switch (kind) {
    case EVT_BUTTON_DOWN:
        g_fuzzGmHeld |= 1u << button;
        e.held = g_fuzzGmHeld;
        break;
    case EVT_BUTTON_UP:
        g_fuzzGmHeld &= ~(1u << button);
        e.held = g_fuzzGmHeld;
        break;
    case EVT_WHEEL: break;
    default:
        kind = EVT_MOUSE_MOVE;
        e.button = 5;
        break;
    }
    EvtContext* ctx = EvtGetContext();
    if (!ctx) abort();
    EvtRaise(ctx, kind, sizeof e, &e, 0, 1);
}

// Lets go of every button and ends a drag under way.
inline void FuzzGmLetGo() {
    for (u32 b = 0; b < 3; b++)
        if (g_fuzzGmHeld & (1u << b)) FuzzGmMouse(EVT_BUTTON_UP, b, 0.999f, 0.999f);
    FrDragCancel();
}

// A key pressed and let go, with a character between as typing delivers it.
inline void FuzzGmKey(u32 key, u32 modifiers = 0) {
    FrKeyDown(key, 0, modifiers);
    FrKeyUp(key, 0, modifiers);
}
inline void FuzzGmChar(wchar c) {
    const u32 kTypingKey = 90;  // 'Z', bound to nothing
    FrKeyDown(kTypingKey, 0, 0);
    u8 data[12] = {};
    memcpy(data, &c, 2);
    FrKeyChar(data);
    FrKeyUp(kTypingKey, 0, 0);
}

// The frames the mouse may reach now, in drawing order, with the screen rectangle where
// each takes the mouse (its frame within its parent's clip); a kind narrows them to buttons
// (1), lists, tabs, scroll bars and sliders (2) or edit boxes (3).
struct FuzzGmTarget {
    HFrame frame;
    FrRect rect;
};
inline bool FuzzGmIsKind(HFrame h, u32 kind) {
    switch (kind) {
    case 1: return FrHasProc(h, CtlBtnProc) || FrHasProc(h, CtlTextBtnProc);
    case 2:
        return FrHasProc(h, CtlListProc) || FrHasProc(h, CtlFrameListProc) || FrHasProc(h, CtlFrameListSelectProc) ||
               FrHasProc(h, CtlDropListProc) || FrHasProc(h, CtlDropListPopupProc) || FrHasProc(h, CtlPageProc) ||
               FrHasProc(h, CtlScrollProc) || FrHasProc(h, CtlSliderProc);
    case 3: return FrHasProc(h, CtlEditProc);
    default: return true;
    }
}
inline std::vector<FuzzGmTarget> FuzzGmTargets(u32 kind) {
    FrLayoutPass();
    FrSize ext;
    FrGetScreenExtent(&ext);
    std::vector<FuzzGmTarget> out;
    std::shared_ptr<const std::vector<HFrame>> handles = FrCacheGetDrawHandles();
    for (HFrame h : *handles) {
        if (!FrIsValid(h) || !FrIsEnabledInTree(h)) continue;
        FrameRecord* r = FrResolve(h);
        if (!r->rel.parent) continue;
        const FrRect& f = r->rect.frame;
        const FrRect& c = r->rel.parent->rect.clip;
        FrRect a{std::max({f.x0, c.x0, 0.0f}), std::max({f.y0, c.y0, 0.0f}), std::min({f.x1, c.x1, ext.w}),
                 std::min({f.y1, c.y1, ext.h})};
        if (!(a.x1 - a.x0 >= 0.5f && a.y1 - a.y0 >= 0.5f)) continue;
        if (!FuzzGmIsKind(h, kind)) continue;
        out.push_back(FuzzGmTarget{h, a});
    }
    return out;
}
// A point of a target's rectangle, normalised to the screen as the mouse events carry it:
// the byte picks one of 16 x 16 places (0x88 about the middle).
inline void FuzzGmPoint(const FuzzGmTarget& t, u32 place, float* x, float* y) {
    FrSize ext;
    FrGetScreenExtent(&ext);
    const float fx = ((place & 15) + 0.5f) / 16, fy = ((place >> 4) + 0.5f) / 16;
    *x = (t.rect.x0 + (t.rect.x1 - t.rect.x0) * fx) / ext.w;
    *y = (t.rect.y0 + (t.rect.y1 - t.rect.y0) * fy) / ext.h;
}

// ---- the steps an input decodes ----

// Shift (bit 0) and Ctrl (bit 1) as the key records carry them.
inline u32 FuzzGmModifiers(u32 bits) { return ((bits & 1) ? 4u : 0u) | ((bits & 2) ? 2u : 0u); }

// A server message: u16 code (a code without a format picks among all of them), then its
// fields.
inline void FuzzGmMessage(FuzzSvcBytes& in) {
    const u32 code = in.Bytes(2);
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    if (!ch) return;
    const MsgInFormat* f = MsgChannelGetInFormat(ch, code);
    u32 id = code;
    if (!f) {
        id = g_fuzzGmIds[code % g_fuzzGmIds.size()];
        f = MsgChannelGetInFormat(ch, id);
    }
    if (f) FuzzSvcDeliverOne(id, f, in);
    MsgChannelRelease(ch);
}

// A reply of the store's session as the event engine hands a posted record to the framework:
// u8 kind (55 the account, 56 the catalogue, 59 and 201 a purchase, 60 a quote, 190 the phone
// method), u8 n, then n times a u16 word index and the word's value, over a record of zeros;
// bit 7 of n cuts the record after the last word given.
inline void FuzzGmStoreReply(FuzzSvcBytes& in) {
    static const u32 kKinds[6] = {55, 56, 59, 60, 190, 201};
    const u32 kind = kKinds[in.Byte() % 6];
    const u32 n = in.Byte();
    constexpr u32 kWords = 1024;
    std::vector<u32> data(3 + kWords, 0);
    u32 last = 0;
    for (u32 k = 0; k < (n & 0x7F); k++) {
        const u32 at = in.Bytes(2) % kWords;
        data[3 + at] = in.Word();
        last = std::max(last, at + 1);
    }
    const u32 words = (n & 0x80) ? last : kWords;
    data[0] = kind;
    data[1] = 0;
    data[2] = 4 * words;
    EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_POSTED, 12 + 4 * words, nullptr, nullptr};
    FrOnPosted(&info, data.data());
}

inline bool FuzzGmPick(u32 kind, u32 index, FuzzGmTarget* out) {
    std::vector<FuzzGmTarget> targets = FuzzGmTargets(kind);
    if (targets.empty() && kind) targets = FuzzGmTargets(0);
    if (targets.empty()) return false;
    *out = targets[index % targets.size()];
    return true;
}

inline void FuzzGmClick(const FuzzGmTarget& t, u32 place, u32 button, u32 twice) {
    float x, y;
    FuzzGmPoint(t, place, &x, &y);
    FuzzGmMouse(EVT_MOUSE_MOVE, 5, x, y);
    FuzzGmMouse(EVT_BUTTON_DOWN, button, x, y);
    FuzzGmMouse(EVT_BUTTON_UP, button, x, y);
    if (twice) {
        FuzzGmMouse(EVT_BUTTON_DOWN, button, x, y, 1);
        FuzzGmMouse(EVT_BUTTON_UP, button, x, y, 1);
    }
}

// A typed character: 0x00-0x5E printable ASCII, 0x5F-0x6F words that break texts, from 0x70
// the u16 that follows.
inline wchar FuzzGmTypedChar(FuzzSvcBytes& in) {
    static const wchar kSpecial[17] = {0x08,   0x0D,   0x0A, 0x09,   0x7F,  0x01,   0x02,   0x03, 0xFFFF,
                                       0xD800, 0xDC00, 0xE9, 0x4E2D, 0x100, 0x8000, 0x200B, 0x25};
    const u32 c = in.Byte();
    if (c < 0x5F) return (wchar)(0x20 + c);
    if (c < 0x70) return kSpecial[c - 0x5F];
    return (wchar)in.Bytes(2);
}

// The window's client area as the event engine reports a resize: a side byte below 16 is that
// many pixels (0: minimised), else eight times the byte.
inline void FuzzGmResize(u32 w, u32 h) {
    auto side = [](u32 b) { return b < 16 ? b : b * 8; };
    FuzzGmResizePixels(side(w), side(h));
    g_fuzzGmResized = true;
}

// The player's steps, ops 0x80-0xB7:
//   0x80-0x9F   the mouse on a frame: u8 index, u8 place; bits 2-3 the kind of frame (any,
//               button, list or tab, edit box), bits 0-1 a click, a right click, a double
//               click, or a wheel turn (then i8 notches)
//   0xA0-0xA7   typed text: u8 index of an edit box (clicked first), u8 length, characters
//               (FuzzGmTypedChar); bit 0 Enter after it, bit 1 Escape after it
//   0xA8-0xAF   a drag: u8 index, u8 place of the frame it starts on (bits 0-1 its kind),
//               u8 index, u8 place of the frame it ends on
//   0xB0-0xB3   the window's size: u8 w, u8 h (FuzzGmResize)
//   0xB4        a frame's update, tick and content; 0xB5 a whole frame drawn; 0xB6 u8 tenths
//               of a second passing in one tick; 0xB7 u8 index, u8 place: the mouse moves there
inline void FuzzGmPlayerStep(u32 op, FuzzSvcBytes& in) {
    FuzzGmTarget t;
    float x, y;
    if (op < 0xA0) {
        const u32 index = in.Byte(), place = in.Byte();
        if (!FuzzGmPick((op >> 2) & 3, index, &t)) return;
        switch (op & 3) {
        case 0: return FuzzGmClick(t, place, 0, 0);
        case 1: return FuzzGmClick(t, place, 1, 0);
        case 2: return FuzzGmClick(t, place, 0, 1);
        default: {
            FuzzGmPoint(t, place, &x, &y);
            FuzzGmMouse(EVT_MOUSE_MOVE, 5, x, y);
            const i32 notches = (i32)(i8)in.Byte();
            return FuzzGmMouse(EVT_WHEEL, (u32)(notches * 120), x, y);
        }
        }
    }
    if (op < 0xA8) {
        const bool picked = FuzzGmPick(3, in.Byte(), &t);
        if (picked) FuzzGmClick(t, 0x88, 0, 0);
        const u32 length = in.Byte() % 32;
        for (u32 k = 0; k < length; k++) {
            const wchar c = FuzzGmTypedChar(in);
            if (picked) FuzzGmChar(c);
        }
        if (op & 1) FuzzGmKey(20);
        if (op & 2) FuzzGmKey(9);
        return;
    }
    if (op < 0xB0) {
        const u32 fromIndex = in.Byte(), fromPlace = in.Byte(), toIndex = in.Byte(), toPlace = in.Byte();
        if (!FuzzGmPick(op & 3, fromIndex, &t)) return;
        FuzzGmPoint(t, fromPlace, &x, &y);
        FuzzGmMouse(EVT_MOUSE_MOVE, 5, x, y);
        FuzzGmMouse(EVT_BUTTON_DOWN, 0, x, y);
        FuzzGmMouse(EVT_MOUSE_MOVE, 5, x + 0.01f, y + 0.01f);
        if (FuzzGmPick(0, toIndex, &t)) {
            FuzzGmPoint(t, toPlace, &x, &y);
            FuzzGmMouse(EVT_MOUSE_MOVE, 5, x, y);
        }
        return FuzzGmMouse(EVT_BUTTON_UP, 0, x, y);
    }
    if (op < 0xB4) {
        const u32 w = in.Byte(), h = in.Byte();
        return FuzzGmResize(w, h);
    }
    switch (op) {
    case 0xB4: return FuzzGmStep();
    case 0xB5: return FuzzGmDraw();
    case 0xB6: return FuzzGmDraw(100 * (in.Byte() % 64));
    default: {
        const u32 index = in.Byte(), place = in.Byte();
        if (!FuzzGmPick(0, index, &t)) return;
        FuzzGmPoint(t, place, &x, &y);
        return FuzzGmMouse(EVT_MOUSE_MOVE, 5, x, y);
    }
    }
}

// ---- what an input leaves on the screen ----

// The frame tree under the framework's root as the player sees it: per frame its child id,
// whether it is shown, its place and size, and the words its drawing puts on the screen, two
// spaces deeper per level. With DM_FUZZ_GM_STATE naming a folder, the targets write it there
// after each input's steps, in files 0, 1, 2 ... in the order of the inputs: an input run after
// others must leave the same tree as run first (the check that the end of an input resets what
// a later one could depend on, fuzz/StandAloneCheck.cmake).
inline void FuzzGmDescribe(HFrame frame, u32 depth, std::string* out) {
    FrRect r;
    FrGetFrameRect(&r, frame);
    char line[160];
    snprintf(line, sizeof line, "%*s%u %g,%g %gx%g%s", (int)(depth * 2), "", FrGetChildId(frame), r.x0, r.y0,
             r.x1 - r.x0, r.y1 - r.y0, FrIsVisible(frame) ? "" : " hidden");
    *out += line;
    Array<const wchar*> drawn;
    FrGetDrawnTexts(frame, &drawn);
    for (u32 k = 0; k < drawn.count; k++) {
        *out += " \"";
        for (const wchar* c = drawn.data[k]; c && *c; c++) {
            if (*c >= 0x20 && *c < 0x7F && *c != '"' && *c != '\\') *out += (char)*c;
            else *out += "\\u" + std::to_string(*c) + ";";
        }
        *out += "\"";
    }
    *out += "\n";
    for (HFrame c = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(frame, FR_REL_NEXT_CREATED, c))
        if (FrIsValid(c) && !FrIsDestroying(c)) FuzzGmDescribe(c, depth + 1, out);
}
inline void FuzzGmRecordState() {
    static const char* dir = getenv("DM_FUZZ_GM_STATE");
    static u32 inputs = 0;
    if (!dir || !dir[0]) return;
    std::string text;
    if (HFrame root = FrGetChild(0, 0)) FuzzGmDescribe(root, 0, &text);
    const std::string path = std::string(dir) + "/" + std::to_string(inputs++);
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// ---- the end of an input ----

// Every frame an input made under the roots goes (the game screen's children with it).
inline void FuzzGmDestroyMade() {
    FuzzGmLetGo();
    if (FrIsValid(g_fuzzGmGame)) FrDestroyChildren(g_fuzzGmGame);
    std::vector<HFrame> now;
    FuzzGmChildren(FrGetRoot(), &now);
    if (FrIsValid(g_fuzzGmUiRoot)) FuzzGmChildren(FrResolve(g_fuzzGmUiRoot), &now);
    for (HFrame h : now)
        if (FrIsValid(h) && std::find(g_fuzzGmKeep.begin(), g_fuzzGmKeep.end(), h) == g_fuzzGmKeep.end()) FrDestroy(h);
}

// The home map, its instance type and the own player's agent as the interface's start left
// them (the instance's map loaded then).
inline u32 g_fuzzGmHome[3];

// The agent worlds' clocks and the lag tracker's pace as the start left them.
struct FuzzGmClocks {
    u32 time[2];
    i32 lag;
    u32 sinceTick;
};
inline FuzzGmClocks g_fuzzGmClocks;
inline void FuzzGmTakeClocks() {
    const AgContext* ag = AgGetContext();
    g_fuzzGmClocks = {{ag->worlds[0].timer.time, ag->worlds[1].timer.time}, ag->lag, ag->sinceTick};
}
// The clocks go back to the start's, as a time reset from the server moves them: the queued
// due times and the agents' own times move along (no agent is left when this runs).
inline void FuzzGmGiveBackClocks() {
    AgContext* ag = AgGetContext();
    for (u32 world : {0u, 1u}) {
        AgTimer* timer = &ag->worlds[world].timer;
        const u32 delta = g_fuzzGmClocks.time[world] - timer->time;
        AgShiftWorldTimes(world, delta);
        ag->track.ShiftTimes(world, delta);
        timer->SetTime(g_fuzzGmClocks.time[world]);
    }
    ag->lag = g_fuzzGmClocks.lag;
    ag->sinceTick = g_fuzzGmClocks.sinceTick;
}

// Whether the chat ran at the start, and the attributes window's page then.
inline bool g_fuzzGmChatOn = false;
inline u32 g_fuzzGmAttribPage = 0;

// The session ends: what the messages made goes, as at a return to the character selection.
inline void FuzzGmEndSession() {
    // The agents the messages made go first, as when the server removes every agent of a world
    // left: their avatars go with them, so none still points at the character data freed below.
    AgRemoveAllAgents(true);
    // The worlds' clocks ran with the input's frames, and its time resets set them anywhere:
    // the next input starts on the start's clocks, as the next server's time reset would set
    // them, so that an input runs alone as it ran among others.
    FuzzGmGiveBackClocks();
    // A chat the messages turned on ends as at a logout, with its log and the lines typed: the
    // next input's chat window shows none of this one's lines.
    if (CtChatLogExists() && !g_fuzzGmChatOn) {
        CtShutdown();
        u32 chat[2] = {0, 0};
        FrPostNotice(UI_NOTICE_CHAT_STATE, chat, nullptr);
    }
    // The attributes window opens on the page it last showed, for as long as the program runs.
    AttribSetRememberedPage(g_fuzzGmAttribPage);
    MsCliLeaveGame();
    // The instance's record goes as at the end of a game server's connection, and with it the
    // district and the map that the messages set (the district picker reads them); the home
    // map and the own agent are the start's again, and the campaigns are computed afresh, as
    // after a login.
    MsCliReset(MsCliGetCtx());
    MsCliGetCtx()->homeMapId = g_fuzzGmHome[0];
    MsCliGetCtx()->homeInstanceType = g_fuzzGmHome[1];
    MsCliGetCtx()->playerAgent = g_fuzzGmHome[2];
    MsCliInvalidateCampaignMasks();
    // The territory a travel's connection named (a region the district picker may not know)
    // is the account's again, as the next login sets it; the district counts the session
    // received go, as at a login.
    GcSetTerritory(GcGetAccountTerritory());
    UiDistrictCountsClear();
    // The gadget kinds the messages described go with the session that described them.
    GdCliGetCtx()->kinds.clear();
    ChCliReset();
    ItCliReset();
    PyCliReset();
    GuCliReset();
    // The guild's records (its history, alliance, members and invitations) go as at the next
    // login.
    GuCliPrepareTravel();
    TrdCliReset();
    AcctCliReset();
    CommCliReset();
    CiCliReset();
    GmContextReset();
    // The avatar layer keeps character data for the agents the messages named, and the figures
    // they placed, even while it is not running; its end frees them, as a session's end does.
    AvCharDataShutdown();
    AvMannequinShutdown();
    // The root's caption button switches the device to a window, or takes the window's border
    // off, which the program keeps past a logout as it keeps the local preferences: the
    // device's mode and border are the start's again, before the preferences that a change of
    // mode sets are given back below.
    if (GrDeviceGetMode(nullptr) != g_fuzzGmDisplay[0] ||
        GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS) != g_fuzzGmDisplay[1]) {
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS, g_fuzzGmDisplay[1]);
        GrDeviceSetMode(nullptr, g_fuzzGmDisplay[0], 0);
        GrDeviceApplySettings(nullptr);
    }
    // The account's and the character's preferences (the windows' places among them) go back
    // to their defaults, as at the next login, and the local ones to the start's.
    PrStart();
    g_fuzzGmPrefs.GiveBack();
    // A screen size seen in the window mode (the small back buffer) or the options' graphics
    // page set the interface's scale, which the preference given back does not apply again:
    // the scale is the preference's, as the interface's start applies it.
    if (FrGetUiScaleSetting() != (i32)PrGetEnum(PR_ENUM_UI_SCALE))
        FrSetUiScaleSetting((i32)PrGetEnum(PR_ENUM_UI_SCALE));
}

// What the interface keeps from one input to the next beside the frame tree: the session's
// account and place, the instance's record, the text module's decode requests and buffers, the
// frames alive, the display's mode and scale and the preferences, one line each. With
// DM_FUZZ_GM_CHECK set, each input's end compares them with what the warm-up left and ends the
// process on a difference, naming the line: what an input leaves for the next shows where it is
// left, not in a later input's fault (DM_FUZZ_GM_CHECK=report names every difference and goes on
// from the new state).
inline u32 FuzzGmLinks(const TextLink* head) {
    u32 n = 0;
    for (const TextLink* l = head->next; l && l != head; l = l->next) n++;
    return n;
}
inline std::vector<std::string> FuzzGmFingerprint() {
    std::vector<std::string> out;
    auto line = [&](const char* name, std::initializer_list<unsigned long long> values) {
        std::string text = name;
        for (unsigned long long v : values) text += " " + std::to_string(v);
        out.push_back(text);
    };
    line("session territory, account's, account type, language",
         {(u32)GcGetTerritory(), (u32)GcGetAccountTerritory(), (u32)GcGetAccountType(), GcGetLanguage()});
    line("session campaigns",
         {GcGetCampaignMask(0), GcGetCampaignMask(1), GcGetCampaignMask2(0), GcGetCampaignMask2(1)});
    line("instance map, home, type, district, language, agent",
         {MsCliGetMapId(), MsCliGetHomeMapId(), MsCliGetInstanceType(), (u32)MsCliGetDistrictNumber(),
          MsCliGetDistrictLanguage(), MsCliGetPlayerAgentId()});
    line("instance flags", {MsCliIsInInstance(), MsCliIsObserving(), MsCliIsPrivilegedMode(), MsCliIsDevMode(),
                            MsCliIsAltEntry(), MsCliGetSummaryWord()});
    line("instance campaigns", {MsCliGetCampaignMask(), MsCliGetAccountCampaignMask(), MsCliGetPvpCampaignMask()});
    TextContext* text = TextGetContext();
    line("text language, female", {TextGetLanguage(), TextGetPlayerFemale()});
    // The cache keeps the strings (and the strings awaited from files the scratch data root
    // lacks, which keep it from letting go of the others): a string is delivered at the tick of
    // its request either way, from the cache or from its file. Nothing is left to deliver.
    line("text strings ready", {FuzzGmLinks(&text->readyList)});
    line("text requests active, buffers in use", {FuzzGmLinks(&text->activeRequests), text->usedCount});
    line("selection target, secondary, highlight, ground marker",
         {AvSelectGetTarget(), AvSelectGetSecondaryTarget(), AvSelectGetHighlight(), AvSelectHasGroundMarker()});
    line("gadget kinds", {GdCliGetCtx()->kinds.size()});
    {
        u32 cursor = 0, channel = 0, lines = 0;
        u64 time = 0;
        while (CtChatLogNext(&cursor, &channel, &time)) lines++;
        line("chat log exists, lines; attributes page", {CtChatLogExists(), lines, AttribRememberedPage()});
    }
    {
        const AgContext* ag = AgGetContext();
        line("agent clocks server, client, lag, since tick, timers queued server, client",
             {ag->worlds[0].timer.time, ag->worlds[1].timer.time, (u32)ag->lag, ag->sinceTick,
              ag->worlds[0].timer.heap.Count() + 0ull, ag->worlds[1].timer.heap.Count() + 0ull});
    }
    line("frames alive", {FrLiveFrameCount()});
    FrSize extent;
    FrGetScreenExtent(&extent);
    line("display mode, border, interface scale, screen extent",
         {GrDeviceGetMode(nullptr), GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS),
          (u32)FrGetUiScaleSetting(), (u32)extent.w, (u32)extent.h});
    FuzzGmPrefs prefs;
    prefs.Take();
    auto same = [](const auto& a, const auto& b) { return memcmp(&a, &b, sizeof a) == 0; };
    bool strings = true;
    for (u32 k = 0; k < PR_STRING_COUNT; k++) strings = strings && prefs.strings[k] == g_fuzzGmPrefs.strings[k];
    line("preferences enums, flags, numbers, keys, windows, strings",
         {same(prefs.enums, g_fuzzGmPrefs.enums), same(prefs.flags, g_fuzzGmPrefs.flags),
          same(prefs.numbers, g_fuzzGmPrefs.numbers), same(prefs.keys, g_fuzzGmPrefs.keys),
          same(prefs.windows, g_fuzzGmPrefs.windows), strings});
    return out;
}
inline std::vector<std::string> g_fuzzGmFingerprint;
inline void FuzzGmCheckFingerprint() {
    static const bool check = getenv("DM_FUZZ_GM_CHECK") != nullptr;
    if (!check) return;
    const std::vector<std::string> now = FuzzGmFingerprint();
    if (g_fuzzGmFingerprint.empty()) {
        g_fuzzGmFingerprint = now;
        return;
    }
    bool differ = false;
    for (size_t k = 0; k < now.size(); k++) {
        if (now[k] == g_fuzzGmFingerprint[k]) continue;
        fprintf(stderr, "fuzz target: an input left another state: %s (after the warm-up: %s)\n", now[k].c_str(),
                g_fuzzGmFingerprint[k].c_str());
        differ = true;
    }
    if (differ && strcmp(getenv("DM_FUZZ_GM_CHECK"), "report") != 0) abort();
    if (differ) g_fuzzGmFingerprint = now;
}

// ---- the world ----

constexpr u32 kFuzzGmOwnPlayer = 5, kFuzzGmOwnAgent = 60;
constexpr u32 kFuzzGmWorldReady = 0x10000013;

inline HFrame FuzzGmView() { return GmViewGetFrame(); }

// The instance the view was made for (~0: none).
inline u32 g_fuzzGmSetup = ~0u;

// The own character in the instance of a setup byte.
inline void FuzzGmJoin(u32 setup) {
    static const u32 kMaps[8] = {1, 2, 722, 5, 549, 876, 1, 2};
    MsCliCtx* c = MsCliGetCtx();
    c->mapId = kMaps[setup & 7];
    c->instanceType = (setup & 8) ? MSCLI_INSTANCE_BATTLE : MSCLI_INSTANCE_TOWN;
    c->instanceFlags = MSCLI_INSTANCE_FLAG_IN_INSTANCE | ((setup & 16) ? MSCLI_INSTANCE_FLAG_OBSERVING : 0);
    c->playerAgent = kFuzzGmOwnPlayer;
    const u32 block[8] = {};
    ChCliMsgOnPlayerJoin(kFuzzGmOwnPlayer, kFuzzGmOwnAgent, block, u"Own");
}

// The world entered: the own character in the instance, and the game view as the game screen
// makes it when the world is ready.
inline void FuzzGmEnter(u32 setup) {
    g_fuzzGmSetup = setup & 0x1F;
    FuzzGmJoin(g_fuzzGmSetup);
    FrPostNotice(kFuzzGmWorldReady, nullptr, nullptr);
}

// The world left: every frame the input made, the view with them, and the session.
inline void FuzzGmLeave() {
    FuzzGmDestroyMade();
    FuzzGmEndSession();
    FuzzGmDraw(16);
    g_fuzzGmSetup = ~0u;
}

// The start of an input: in the town (map 1), with a view made for it.
inline void FuzzGmBeginInput() { FuzzGmEnter(0); }

// The end of an input: the world left, so that nothing the input made or changed reaches the
// next (the client makes a new view for each world it enters as well), and the window's size
// given back.
inline void FuzzGmEndInput() {
    FuzzGmLeave();
    if (g_fuzzGmResized) FuzzGmRestoreSize();
    // The tick's end gives the text module's rotating buffers back.
    TextBufferRecycle();
    FuzzGmCheckFingerprint();
}

// A first world entered, drawn and left before the first input: what the interface makes once,
// on the first world it shows, is there for the first input as for every later one.
inline void FuzzGmWarmUp() {
    PropSetThreadContext(g_fuzzSvcContext->prop);
    g_fuzzGmHome[0] = MsCliGetCtx()->homeMapId;
    g_fuzzGmHome[1] = MsCliGetCtx()->homeInstanceType;
    g_fuzzGmHome[2] = MsCliGetCtx()->playerAgent;
    FuzzGmTakeClocks();
    g_fuzzGmChatOn = CtChatLogExists() != 0;
    g_fuzzGmAttribPage = AttribRememberedPage();
    FuzzGmBeginInput();
    FuzzGmDraw();
    FuzzGmEndInput();
    PropSetThreadContext(nullptr);
}
