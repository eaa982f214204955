// The interface shell's test fixture: the session tests' fixture (a data archive, the game's
// event context run by hand on a fake clock, the loopback servers) with the preferences
// loaded and the interface started inside the context as the client's start callback starts
// it: the graphics device over the Direct3D 9 back end and the runtime stand-in (surfaceless),
// the frame framework, languages and fonts, and the root frame. Each drawn frame is read back
// so that tests can look at its pixels. Frames and notices are recorded as they pass.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Param.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Evt/Evt.h"
#include "Exe/OsInput.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Host/Window/HostWindow.h"
#include "Img/Img.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/GcTestHarness.h"
#include "Net/Gc/portal/GcTestPortal.h"
#include "Pr/Pr.h"
#include "Support/TestAssert.h"
#include "Ui/Ui.h"
#include "Ui/UiGame.h"
#include "Ui/UiInt.h"
#include "Ui/UiTestForms.h"

namespace uitest {

using namespace gctest;

// ---- notices the tests look at ----

struct Seen {
    u32 code;
    std::vector<u32> words;
};
inline std::vector<Seen> g_seen;
inline std::vector<u32> g_watched;
// Called with every watched notice (a test may answer its out word).
inline std::function<void(u32 code, void* in, void* out)> g_onNotice;

inline u32 WatcherProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message < 0x10000001) return FrDefProc(r, in, out);
    Seen s{r->message, {}};
    if ((r->message == UI_NOTICE_LEAVE || r->message == UI_NOTICE_DISTRICT_COUNTS) && in)
        s.words = {((const u32*)in)[0], ((const u32*)in)[1]};
    g_seen.push_back(s);
    if (g_onNotice) g_onNotice(r->message, in, out);
    return FrDefProc(r, in, out);
}

// ---- the picture of each drawn frame ----

inline std::vector<u32> g_pixels;  // ARGB, bottom row first as the device captures
inline u32 g_width, g_height;
inline u32 g_frames;

inline u32 CaptureProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_NOTICE_DRAWN && GrDeviceHasDefault()) {
        g_width = GrDeviceGetSetting(nullptr, UI_SETTING_WIDTH);
        g_height = GrDeviceGetSetting(nullptr, UI_SETTING_HEIGHT);
        // Cleared by memset: this code is not optimised, and a frame is a million pixels.
        g_pixels.resize((size_t)g_width * g_height);
        memset(g_pixels.data(), 0, g_pixels.size() * sizeof(u32));
        const u32 size[2] = {g_width, g_height};
        GrDeviceCaptureScreen(nullptr, IMG_FORMAT_ARGB_8888, size, g_pixels.data());
        g_frames++;
        return 0;
    }
    return FrDefProc(r, in, out);
}

// The pixel at (x, y) counted from the top left, as 0xRRGGBB.
inline u32 Pixel(u32 x, u32 y) {
    if (x >= g_width || y >= g_height || g_pixels.empty()) return 0xFFFFFFFF;
    return g_pixels[(size_t)y * g_width + x] & 0xFFFFFF;
}

// A modal frame's shade darkens what lies under it by at most a fifth: every channel of got
// is at most under's and at least four fifths of it, and some channel is darker.
inline bool UnderModalShade(u32 got, u32 under) {
    bool darker = false;
    for (u32 shift : {0u, 8u, 16u}) {
        u32 g = (got >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        if (g > u || g * 5 < u * 4) return false;
        darker |= g < u;
    }
    return darker;
}

inline bool Near(u32 got, u32 want, u32 slack) {
    for (u32 shift : {0u, 8u, 16u}) {
        int a = (int)(got >> shift & 0xFF), b = (int)(want >> shift & 0xFF);
        if ((u32)abs(a - b) > slack) return false;
    }
    return true;
}

// ---- the forms ----

// Forms a test adds to the screens' own (UiTestForms.h).
inline std::u16string g_extraForms;

// Writes the form file into the archive (file 96337).
inline void PutForms() {
    std::string bytes = FormFileBytes(std::u16string(kForms) + g_extraForms);
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, kFormsFileId, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, bytes.data(), (u32)bytes.size());
    HandleClose(f);
}

// ---- pictures in the archive ----

// Writes a w x h 24-bit BMP of one colour (0xRRGGBB) into the archive as file `id` (as its
// stream `stream`: a model file's interface picture is stream 1).
inline void PutBmp(u32 id, u32 w, u32 h, u32 rgb, u32 stream = 0) {
    u32 row = (w * 3 + 3) & ~3u, size = 54 + row * h;
    std::string b(size, '\0');
    auto put = [&](u32 at, u32 v, u32 n) {
        for (u32 k = 0; k < n; k++) b[at + k] = (char)(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4), put(26, 1, 2), put(28, 24, 2);
    put(34, row * h, 4);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) put(54 + y * row + x * 3, rgb, 3);  // blue, green, red
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, b.data(), size);
    HandleClose(f);
}

// Deletes files put with PutBmp.
inline void DropBmps(std::initializer_list<u32> ids) {
    for (u32 id : ids) FileArchiveDeleteId(nullptr, id);
}

// ---- the start ----

inline MainStartRecord g_record;
inline bool g_makeRoot;
inline u32 g_uiStarted;
inline bool g_uiRunning;

// As the client's shut-down hook: the interface (started or not), the session, then the
// models' caches.
inline void OnUiShutdown(const EvtDispatchInfo*, const void*) {
    if (g_uiRunning) UiShutdown();
    g_uiRunning = false;
    ShutSession();
    ModelShutdown();
}

// The root frame "Root" among the top-level frames.
inline HFrame Root() {
    HFrame top = FrGetRoot()->handle;
    for (HFrame f = FrGetRelative(top, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(top, FR_REL_NEXT_CREATED, f))
        if (FrHasProc(f, UiRootProc)) return f;
    return 0;
}
inline HFrame Game() { return Root() ? FrGetChild(Root(), UI_ROOT_GAME) : 0; }

inline void OnUiStart(const EvtDispatchInfo*, const void*) {
    g_startResult = GcStart(g_port);
    g_sessionUp = g_startResult;
    g_started = true;
    EvtSubscribe(EVT_POSTED, RecordNotice, 0);
    EvtSubscribe(EVT_DRAW, OnDraw, 0);
    EvtSubscribe(EVT_SHUTDOWN, OnUiShutdown, 0);
    PrLoad();
}

// ---- a login in a territory ----

// The authentication server's answer to the purchase-offer request (message 53) that the
// select screen sends as it opens: no offer flags (message 38), then the end of the request.
inline void AnswerOffers(Peer& p, const Message& m) {
    p.Send(38, {m.v[0].n, 0u});
    p.Send(3, {m.v[0].n, 0});
}

// The territory the authentication server gives the account at the next login.
inline i32 g_loginTerritory;
// The authentication server's answers to a login: a character, the account state and data,
// the login result in g_loginTerritory and the end of the request; no purchase offers.
inline void AnswerTerritoryLogin(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (m.id == 53) {
        AnswerOffers(p, m);
        return;
    }
    if (m.id != 56) return;
    u32 serial = (u32)m.v[0].n;
    std::string characterId(16, '\x11');
    p.Send(7, {serial, V::Bytes(characterId), 9, u"Hero", V::Bytes("look")});
    p.Send(20, {serial, 3});
    p.Send(22, {serial, V::Bytes("prefs")});
    p.Send(17, {serial, (u32)g_loginTerritory, 77, V::Bytes(std::string("\x01\0\0\0\0\0\0\x40", 8)),
                V::Bytes(std::string(8, '\0')), V::Bytes(std::string(16, '\x22')), V::Bytes(characterId), 4,
                V::Bytes(std::string()), 1, 5});
    p.Send(3, {serial, 0});
}

class UiFixture : public GcFixture {
protected:
    bool gl_ = false;

    void SetUp() override {
        GcFixture::SetUp();
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        gl_ = HostGfxHasGl();
        HostWindowSetUnattended(1);
        // A device window closed by an earlier test leaves a quit request behind.
        OsInputReset();
        HostWindowClearQuit();
        UiLanguageTestReset();
        ParamParseText(u"");
        memset(&g_record, 0, sizeof g_record);
        g_record.volMaster = 100;
        g_record.soundQuality = 2;
        g_seen.clear();
        g_watched.clear();
        g_onNotice = nullptr;
        g_extraForms.clear();
        g_pixels.clear();
        g_frames = 0;
        g_uiStarted = 0;
        g_uiRunning = false;
    }

    void TearDown() override {
        if (ctx_) Stop();
        g_onNotice = nullptr;
        PrTestReset();
        GcFixture::TearDown();
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        HostWindowSetUnattended(0);
        OsInputReset();
        HostWindowClearQuit();
        ParamParseText(u"");
    }

    // The game's event context with the session against the loopback servers and the
    // preferences loaded; then `before` (preferences, options, adapters) and UiStart with
    // the record, and the root frame when asked. Returns UiStart's answer.
    u32 StartUi(bool root = true, std::function<void()> before = nullptr) {
        StartServers();
        g_started = false;
        Script auth;
        auth.onMessage = AnswerHello;
        auth_->SetScript(auth);
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, OnUiStart, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(1u, EvtContextSchedule(ctx_));
        EXPECT_TRUE(PumpUntil([] { return g_started; }));
        In([&] {
            // The forms are read once per process; an earlier start's would shadow this one's.
            FrFormsReset();
            PutForms();
            PrSetFlag(PR_FLAG_WINDOWED, 1);
            if (before) before();
            g_uiStarted = UiStart(&g_record);
            g_uiRunning = true;  // the client shuts the interface down after a failed start too
            if (g_uiStarted) {
                HFrame watcher = FrCreate(0, FR_STYLE_HIDDEN, 0, WatcherProc, 0, nullptr);
                for (u32 code : g_watched) FrRegisterNotice(watcher, code);
                HFrame capture = FrCreate(0, FR_STYLE_HIDDEN, 0, CaptureProc, 0, nullptr);
                FrRegisterNotice(capture, FR_NOTICE_DRAWN);
                if (root) UiRootCreate();
            }
        });
        return g_uiStarted;
    }

    // Ends the context (and the interface with it) so that a test can start it again.
    void StopUi() {
        Stop();
        OsInputReset();
        HostWindowClearQuit();
        PrTestReset();
        g_seen.clear();
        g_pixels.clear();
        g_frames = 0;
        g_uiStarted = 0;
    }

    // Starts the interface and logs in through the portal test library with an account of
    // the territory; the account's territory is then the session's.
    void StartLoggedIn(i32 territory) {
        g_loginTerritory = territory;
        StoreLibrary();
        ASSERT_EQ(1u, StartUi());
        Script auth;
        auth.onMessage = AnswerTerritoryLogin;
        auth_->SetScript(auth);
        PortalTestScript account = {};
        account.accountCount = 1;
        for (u32 i = 0; i < 16; i++) account.token[i] = (u8)(0xA0 + i), account.userId[i] = (u8)(0x50 + i);
        SetPortalScript(account);
        g_notices.clear();  // the session's notices of an earlier start
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
        In([] { GcLoginWithPortal(u"Player@Example.com", u"secret", u"Hero", u"Second"); });
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGGED_IN));
        In([&] { ASSERT_EQ(territory, GcGetAccountTerritory()); });
    }

    // Draws n frames of 16 ms.
    void Frames(u32 n, u32 ms = 16) {
        for (u32 i = 0; i < n; i++) Advance(ms);
    }
};

}  // namespace uitest
