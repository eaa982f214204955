// The completion overlay: which model and sequence each completion plays (none, logged, for
// kinds and flags outside the tables), the rewards' text by which values are set, the chat
// lines, and the overlay going once its texts have faded.
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Notice/NoticeFixture.h"
#include "Support/TestLog.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

class GmQuestComplete : public GmAgents {
protected:
    std::string Text(const CodedString* t) { return t ? uitest::Describe(t) : ""; }
};

TEST_F(GmQuestComplete, EachCompletionPlaysItsModelAndSequence) {
    const struct {
        u32 code, kind, a, b, mapKind, hard;
        u32 model, sequence;  // 0: none
    } cases[] = {
        {0x1000014F, 0, 0, 0, 0, 0, 301094, 0x35E6AE29},
        {0x10000150, 0, 0, 0, 7, 1, 301107, 0x35E6AE29},
        {0x10000153, 0, 0, 0, 0, 0, 293044, 0xD08981E2},
        {0x10000151, 1, 0, 0, 2, 1, 293044, 0xEED59343},
        {0x10000151, 1, 0, 0, 5, 0, 229493, 0x31E4DA33},
        {0x10000151, 3, 0, 0, 2, 0, 175190, 0x3000A470},
        {0x10000151, 2, 0, 0, 3, 0, 0, 0},  // no model for map kind 3
        {0x10000151, 4, 0, 0, 2, 0, 0, 0},  // no kind 4
        {0x10000152, 0, 1, 2, 0, 1, 293044, 0x36375250},
        {0x10000152, 0, 2, 0, 1, 1, 293044, 0xEFFC3528},
        {0x10000152, 0, 0, 0, 1, 1, 0, 0},
        {0x10000152, 0, 2, 1, 0, 0, 9179, 0xCB8A2E7F},
        {0x10000152, 0, 1, 2, 0, 0, 9179, 0xB23844D1},
        {0x10000152, 0, 0, 2, 0, 0, 9179, 0xEFFC3528},
        {0x10000152, 0, 3, 0, 0, 0, 0, 0},  // flags B without bits 0 and 1
        {0x10000152, 0, 1, 1, 2, 0, 0, 0},  // map kind 2
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        GmQuestCompleteLookRec got{};
        const u32 found = GmQuestCompleteLook(c.code, c.kind, c.a, c.b, c.mapKind, c.hard, &got);
        EXPECT_EQ(c.model != 0, found != 0) << std::hex << c.code << " " << c.kind << " " << c.a << " " << c.b;
        if (found) {
            EXPECT_EQ(c.model, got.model) << std::hex << c.code;
            EXPECT_EQ(c.sequence, got.sequence) << std::hex << c.code;
        } else {
            EXPECT_EQ(1u, log.Count("QuestComplete: no model"));
        }
    }
}

TEST_F(GmQuestComplete, CombinedRewardsShowWhatIsSet) {
    Start(0);
    const struct {
        u32 a, b, c;
        const char* want;
    } cases[] = {
        {5, 6, 7, "61803{1:5,2:6,3:7}"},
        {5, 6, 0, "61802{1:5,2:6}"},
        {5, 0, 7, "64899{1:5,2:7}"},
        {5, 0, 0, "1237{1:5}"},
        {0, 6, 7, "3"},
    };
    for (const auto& c : cases) {
        const u32 record[4] = {4, c.a, c.b, c.c};
        EXPECT_EQ(c.want, OnGame([&] { return Text(GmQuestCompleteRewardText(1, record)); })) << c.a << c.b << c.c;
    }
    // A list: a heading, then a line per record with the reward kind's name; a kind without a
    // name is logged and shown without one.
    TestLogCapture log;
    const u32 list[8] = {1, 10, 20, 30, 9, 1, 2, 3};
    const std::string text = OnGame([&] { return Text(GmQuestCompleteRewardText(2, list)); });
    EXPECT_EQ(0u, text.find("33631+2+33630{1:10,2:20,3:30,")) << text;
    EXPECT_NE(std::string::npos, text.find("+2+33630{1:1,2:2,3:3,")) << text;
    EXPECT_EQ(1u, log.Count("reward kind 9 has no name"));
}

TEST_F(GmQuestComplete, TheOverlayShowsTheRewardsWritesTheChatAndGoesAfterTheirFade) {
    Start(0);
    Watch(0x1000007E);
    HFrame overlay = 0;
    In([&] {
        gmtest::RegisterDisplayWindows();
        overlay = FrCreate(0, 128, 8, GmQuestCompleteProc, 0, nullptr);
    });
    ASSERT_NE(0u, overlay);
    auto timer = [&](u32 id) {
        In([&] {
            FrTimerMsg t{id, 1};
            FrMsgSend(FrResolve(overlay), FR_MSG_TIMER, &t, nullptr);
        });
    };
    auto rewards = [&] { return OnGame([&] { return FrGetChild(overlay, 1); }); };
    TestLogCapture log;
    const u32 record[4] = {4, 5, 0, 7};
    GmQuestCompleteNotice n{0, 1, record, {0, 0}};
    In([&] { FrPostNotice(0x10000150, &n, nullptr); });
    ASSERT_NE(0u, rewards());
    EXPECT_EQ(1u, log.Count("QuestComplete: model 301107 has no sequence")) << "no content: the text shows alone";
    EXPECT_EQ(0u, OnGame([&] {
                  u32 playing = 7;
                  FrSendMsg(overlay, GM_HUD_QUERY_STATE, nullptr, &playing);
                  return playing;
              }));
    const auto lines = Seen(0x1000007E);
    ASSERT_EQ(1u, lines.size()) << "the rewards go to the chat";
    EXPECT_EQ(0u, uitest::Describe((const wchar*)lines[0].text.c_str()).find("64899{1:5,2:7}"));
    // Notice 0x1000014F writes no rewards to the chat.
    In([&] { FrPostNotice(0x1000014F, &n, nullptr); });
    EXPECT_EQ(1u, Seen(0x1000007E).size());
    // 7 s, a 1 s fade, then the next check ends the overlay.
    timer(3);
    EXPECT_TRUE(OnGame([&] { return FrIsValid(overlay) != 0; }));
    timer(2);
    timer(3);
    EXPECT_TRUE(OnGame([&] { return FrIsValid(overlay) != 0; })) << "the rewards are still fading";
    In([&] { FrDestroy(FrGetChild(overlay, 1)); });  // as the fade ends it
    timer(3);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(overlay) != 0; }));
}

// Through the game view, which makes the overlay as its child 8.
class GmQuestCompleteView : public noticetest::NoticeView {};

// The completion overlay (child 8) is made by the first completion and then hears the rest
// itself: each completion writes its rewards to the chat once. The character client's dialogue
// choices (0x10000151) make no overlay.
TEST_F(GmQuestCompleteView, EachCompletionReachesTheOverlayOnce) {
    Open(0);
    In([] { GmViewSetChildProc(8, GmQuestCompleteProc); });
    const u32 choices[2] = {0, 0};
    Post(0x10000151, choices);
    EXPECT_EQ(0u, Child(8)) << "dialogue choices are no completion";
    const u32 record[4] = {4, 5, 0, 7};
    GmQuestCompleteNotice n{0, 1, record, {0, 0}};
    for (size_t post = 1; post <= 3; post++) {
        Post(0x10000150, &n);
        EXPECT_EQ(post, Lines().size()) << "post " << post;
    }
    EXPECT_EQ(1u, Count(8));
    In([] { GmViewSetChildProc(8, nullptr); });
}

}  // namespace
