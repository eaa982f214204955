// The promotion popup: its text by kind, feature letter and offer, the countdown that turns to
// seconds in the last minute and stops at 0, its link, and the view showing one at a time.
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Notice/NoticeFixture.h"
#include "Support/TestLog.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

// Checks the promotion text by calling its builder directly, and the popup by posting the notices
// that make the game view open it as child 270. SetUp opens the view and then registers the
// popup's procedure, which has to be there before a test posts an offer. From then on State reads
// the popup's kind, letter, offer and time left, Shown reads the text it displays, and Tick moves
// its countdown without waiting.
class GmPromotion : public noticetest::NoticeView {
protected:
    void SetUp() override {
        NoticeView::SetUp();
        // The view's children registered by an earlier test take the shell's table as they open.
        GmShellInstall(UiShellCalls());
        Open(0);
        In([] {
            gmtest::RegisterDisplayWindows();
            GmViewSetChildProc(GM_VIEW_CHILD_PROMOTION, GmPromotionProc);
        });
    }
    void TearDown() override {
        // The registration outlasts the view, so it is taken back here; otherwise a later test's
        // view would still open this popup.
        if (started_) In([] { GmViewSetChildProc(GM_VIEW_CHILD_PROMOTION, nullptr); });
        NoticeView::TearDown();
    }
    std::string Text(u32 kind, u32 letter, float remaining, u32 enabled = 0) {
        return OnGame([&] { return uitest::Describe(GmPromotionText(kind, letter, 2, remaining, 0, enabled)); });
    }
    GmPromotionState State(HFrame f) {
        GmPromotionState s{};
        In([&] { FrSendMsg(f, GM_HUD_QUERY_STATE, nullptr, &s); });
        return s;
    }
    std::string Shown(HFrame f) {
        return OnGame([&] {
            Array<wchar> text;
            CtlTextMlGetSourceText(FrGetChild(f, 0), &text);
            // An empty source gives an empty string, in which no expected text id can be found, so
            // the test fails instead of describing missing data.
            return text.count ? uitest::Describe(text.data) : std::string();
        });
    }
    void Tick(HFrame f, float elapsed) {
        In([&] {
            FrTimerMsg t{0, elapsed};
            FrMsgSend(FrResolve(f), FR_MSG_TIMER, &t, nullptr);
        });
    }
};

TEST_F(GmPromotion, TheTextFollowsKindLetterAndTime) {
    const u32 none = GM_PROMOTION_NO_LETTER;
    // Kind 0 is plain, 1 ending and 2 timed. The time is cut to whole minutes: 75 s reads 0 hours
    // and 1 minute. Under a minute a timed offer changes to seconds, while an ending one stays at
    // 0 hours.
    const struct {
        const char* what;
        u32 kind, letter;
        float remaining;
        u32 enabled;
        const char* starts;  // the body's text id and first parameter
        const char* has;     // a later part, or ""
        const char* lacks;   // a part that must not be there, or ""
    } cases[] = {
        {"no feature: the other letters' body", 0, none, 0, 0, "81955{1:", "", "82767"},
        {"'N' plain", 0, 'N', 0, 0, "82404{1:", "", "82767"},
        {"'O' plain with its number", 0, 'O', 0, 0, "82405{1:", "+82767{1:345011}", ""},
        {"'Q' plain with its number", 0, 'Q', 0, 0, "82405{1:", "+91505{1:359267}", ""},
        {"timed, 75 s: hours and minutes", 2, none, 75, 0, "81954{1:", "59835{1:0,10:1638,2:1,11:1637}", "1636"},
        {"timed, 59 s: seconds", 2, none, 59, 0, "81954{1:", "1635{1:59,10:1636}", "59835"},
        {"timed, the tail after the body", 2, 'P', 59, 0, "81954{1:", "+82406{10:", ""},
        {"timed 'N' has no tail", 2, 'N', 59, 0, "82800{1:", "", "82406"},
        {"an enabled offer its own text", 2, none, 59, 1, "83571{1:", "", "82406"},
        {"ending, hours and minutes even at 59 s", 1, none, 59, 0, "81953{1:", "59835{1:0", "1635{"},
        {"ending, the other letters' tail", 1, 'P', 59, 0, "81953{1:", "+82406{10:0}+82765", ""},
    };
    for (const auto& c : cases) {
        const std::string text = Text(c.kind, c.letter, c.remaining, c.enabled);
        EXPECT_EQ(0u, text.find(c.starts)) << c.what << ": " << text;
        // An empty part is skipped because a search for "" succeeds at position 0: it would prove
        // nothing for has and would fail every row for lacks.
        if (*c.has) EXPECT_NE(std::string::npos, text.find(c.has)) << c.what << ": " << text;
        if (*c.lacks) EXPECT_EQ(std::string::npos, text.find(c.lacks)) << c.what << ": " << text;
    }
    // Offer 10 has no text at all: the builder returns null, not an empty text.
    EXPECT_EQ("<null>", OnGame([] { return uitest::Describe(GmPromotionText(0, 'N', 10, 0, 0, 0)); }));
}

TEST_F(GmPromotion, TheViewShowsOneAtATimeAndIgnoresAnOfferBeyondTheTable) {
    const u32 plain[1] = {3};
    Post(0x10000143, plain);
    const HFrame first = Child(270);
    ASSERT_NE(0u, first);
    const GmPromotionState s = State(first);
    EXPECT_EQ(0u, s.kind);
    EXPECT_EQ((u32)GM_PROMOTION_NO_LETTER, s.letter) << "no account feature is set";
    EXPECT_EQ(3u, s.offer);
    EXPECT_EQ(0u, Shown(first).find("81955{1:"));
    // The offer comes first, then the seconds left. The new popup replaces the plain one, so the
    // old frame must be gone and not merely hidden behind a second child 270.
    const u32 timed[3] = {4, 75, 0};
    Post(0x10000145, timed);
    const HFrame second = Child(270);
    EXPECT_NE(first, second);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(first) != 0; }));
    EXPECT_EQ(1u, Count(270));
    EXPECT_EQ(2u, State(second).kind);
    TestLogCapture log;
    // An offer outside the table has to be refused before the shown popup is closed; otherwise a
    // bad notice would leave the player with none.
    const u32 beyond[3] = {12, 75, 0};
    Post(0x10000145, beyond);
    EXPECT_EQ(second, Child(270)) << "the shown one stays";
    EXPECT_EQ(1u, log.Count("a promotion of offer 12 ignored"));
}

TEST_F(GmPromotion, TheCountdownTurnsToSecondsAndStopsAtZero) {
    const u32 timed[3] = {1, 61, 0};
    Post(0x10000145, timed);
    const HFrame f = Child(270);
    ASSERT_NE(0u, f);
    EXPECT_NE(std::string::npos, Shown(f).find("59835{1:0,10:1638,2:1,"));
    // 61 s less 2 s is 59 s, which crosses the minute, so the shown text must be rebuilt in its
    // seconds form and not only given a new number.
    Tick(f, 2);
    EXPECT_FLOAT_EQ(59, State(f).remaining);
    EXPECT_NE(std::string::npos, Shown(f).find("1635{1:59,10:1636}"));
    // 100 s is more than the 59 s left; the time is held at 0 and does not run on to -41.
    Tick(f, 100);
    EXPECT_FLOAT_EQ(0, State(f).remaining);
    EXPECT_NE(std::string::npos, Shown(f).find("1635{1:0,10:1636}"));
}

TEST_F(GmPromotion, TheLinkAsksTheShellToContinueAndCloses) {
    // The watch is set before anything is posted, so that the popup's own notice is caught.
    Watch(0x1000017D, 1);
    const u32 plain[1] = {0};
    Post(0x10000143, plain);
    const HFrame f = Child(270);
    ASSERT_NE(0u, f);
    In([&] {
        HFrame text = FrGetChild(f, 0);
        // Stands in for a click on the link: the popup receives the notification as if its text,
        // child 0, had sent it with code 7. It must answer with one notice whose first word is 1
        // and then close itself.
        FrNotifyRecord n{text, 0, 7, nullptr, nullptr};
        FrMsgSend(FrResolve(f), FR_MSG_NOTIFY, &n, nullptr);
    });
    ASSERT_EQ(1u, Seen(0x1000017D).size());
    EXPECT_EQ(1u, Seen(0x1000017D)[0].Word(0));
    EXPECT_EQ(0u, Child(270));
}

}  // namespace
