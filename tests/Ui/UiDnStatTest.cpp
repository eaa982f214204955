// The status icon: its icon by the latest latency, the downloaded amount in its tooltip, and
// no icon before the first latency sample.
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/ConstTime.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

class UiDnStatTest : public UiFixture {};

}  // namespace

TEST_F(UiDnStatTest, IconByLatencyAndAmountText) {
    const u32 levels[][2] = {{0, 0}, {249, 0}, {250, 1}, {749, 1}, {750, 2}, {0xFFFFFFFFu, 2}};
    for (const auto& c : levels) EXPECT_EQ(c[1], DnStatLevel(c[0])) << c[0];
    struct Case {
        u32 bytes;
        const char* want;
    } amounts[] = {
        {1023, "47336{1:0}"},
        {1023999, "47336{1:999}"},
        {1024000, "47337{1:1,2:0}"},
        {1536000, "47337{1:1,2:5}"},
        {0xFFFFFFFFu, "47337{1:4194,2:3}"},
    };
    for (const Case& c : amounts) EXPECT_EQ(std::string(c.want), Describe(DnStatAmountText(c.bytes))) << c.bytes;
}

// The pre-game screen's icon draws nothing until a latency is known.
TEST_F(UiDnStatTest, NoIconBeforeTheFirstLatency) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    In([] {
        HFrame icon = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_DNSTAT);
        ASSERT_NE(0u, icon);
        EXPECT_EQ(3u, DnStatGetLevel(icon));
    });
}

namespace {

// The downloader the icon reads in the next test.
u32 g_busy, g_bytes;
std::vector<std::string> g_tracking;
u32 Busy() { return g_busy; }
u32 Bytes() { return g_bytes; }
void Begin(u32 idle, u32 held) { g_tracking.push_back("begin " + std::to_string(idle) + "," + std::to_string(held)); }
void End() { g_tracking.push_back("end"); }

}  // namespace

// The icon's size, and the download indicator: shown once the downloader is busy (tracking begins), kept while it
// is busy and for 3 seconds after the last byte arrived, then hidden (tracking ends); forbidden
// tracking never shows it and ends a tracking under way.
TEST_F(UiDnStatTest, DownloadIndicatorHeldThreeSeconds) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_busy = 0, g_bytes = 0;
    g_tracking.clear();
    const DnStatDownloader fake = {Busy, Bytes, Begin, End};
    DnStatSetDownloaderForTests(&fake);
    ASSERT_EQ(1u, StartUi());
    auto shown = [&] {
        bool on = false;
        In([&] {
            HFrame icon = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_DNSTAT);
            HFrame indicator = icon ? FrGetChild(icon, 0) : 0;
            on = indicator && FrIsShown(indicator);
        });
        return on;
    };
    In([&] {
        // The icon asks for 16 x 16 units.
        HFrame icon = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_DNSTAT);
        FrSize size{0, 0};
        FrGetLayoutSize(&size, icon, FrSize{100, 100});
        EXPECT_EQ(16.0f, size.w);
        EXPECT_EQ(16.0f, size.h);
    });
    Frames(10, 100);
    EXPECT_FALSE(shown()) << "idle";
    EXPECT_TRUE(g_tracking.empty());
    g_busy = 1;
    Frames(2, 100);
    EXPECT_TRUE(shown());
    EXPECT_EQ(std::vector<std::string>{"begin 0,0"}, g_tracking);
    g_bytes = 1536000;
    Frames(2, 100);
    g_busy = 0;
    Frames(25, 100);  // 2.5 s after the last byte
    EXPECT_TRUE(shown()) << "held";
    Frames(10, 100);  // 3.5 s
    EXPECT_FALSE(shown());
    EXPECT_EQ((std::vector<std::string>{"begin 0,0", "end"}), g_tracking);
    // Forbidden: never shown, and a tracking under way ends at once.
    g_busy = 1;
    Frames(2, 100);
    EXPECT_TRUE(shown());
    In([] { DnStatEnableTracking(0); });
    EXPECT_EQ((std::vector<std::string>{"begin 0,0", "end", "begin 0,0", "end"}), g_tracking);
    g_bytes = 2000000;
    Frames(2, 100);
    Frames(40, 100);
    EXPECT_FALSE(shown());
    EXPECT_EQ(4u, g_tracking.size());
    In([] { DnStatEnableTracking(1); });
    DnStatSetDownloaderForTests(nullptr);
}

// The clock by number preference 40, at once when it changes: 0 hides it, 1 shows the local
// time and 2 the server's (already local), both in the user's time format (the C locale's is a
// two-digit 24-hour clock: flags 5).
TEST_F(UiDnStatTest, ClockModes) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const char* saved = getenv("LC_ALL");
    const std::string old = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    ASSERT_EQ(1u, StartUi());
    // Preference changes reach the frames as the client's start-up arranges it.
    static const PrServices services = {[](u32 code, const void* in, void* out) { FrPostNotice(code, (void*)in, out); },
                                        nullptr, nullptr, nullptr, nullptr};
    PrSetServices(&services);
    HFrame clock = 0;
    In([&] {
        PrSetNumber(40, 0);
        clock = FrCreate(Game(), 0x800, 15, StClockProc, 0, u"StClock");
    });
    for (u32 mode : {1u, 2u, 0u, 7u}) {
        SCOPED_TRACE(mode);
        In([&] { PrSetNumber(40, mode); });
        Frames(2);  // well within the second of the regular refresh
        In([&] {
            HFrame text = FrGetChild(clock, 0);
            ASSERT_NE(0u, text);
            EXPECT_EQ(mode == 1 || mode == 2, FrIsShown(text));
            if (mode != 1 && mode != 2) return;
            const u64 time = mode == 1 ? TimeGetFileTime() : MsCliGetServerTime();
            Array<wchar> shown;
            CtlTextGetSourceText(text, &shown);
            std::u16string got((const char16_t*)shown.data, shown.count);
            while (!got.empty() && got.back() == 0) got.pop_back();
            const CodedString* want = ConstTimeFormat(mode == 1 ? 5 : 13, time);
            EXPECT_EQ(std::u16string((const char16_t*)want), got);
        });
    }
    In([&] { FrDestroy(clock); });
    PrSetServices(nullptr);
    if (saved) setenv("LC_ALL", old.c_str(), 1);
    else unsetenv("LC_ALL");
}
