// Skills the server names in the game view's notices: a timed hint that names a skill-bar slot
// (kinds 6-13) shows the slot's skill beside its text, and shows without a skill while the
// player's record has no agent, as around a map change; a hit by a skill the skill table does
// not know floats its number without the skill's icon.
#include "ChCli/ChCli.h"
#include "Gm/At/At.h"
#include "Gm/GmTestShell.h"
#include "Gm/Notice/NoticeFixture.h"
#include "Support/TestLog.h"
#include "Ui/UiIcon.h"

using namespace noticetest;

namespace {

const u32 kHintQueue = 95, kHintSkill = 2;  // the view's hint queue; a hint's skill icon

class NoticeSkills : public NoticeView {
protected:
    // The view in a town (0) or an explorable area (1) with the display's windows, the hint
    // queue among them, as the interface's start registers them.
    void OpenWithDisplay(u32 instance) {
        Start(instance);
        In([] { gmtest::RegisterDisplayWindows(); });
        OpenView();
    }
    void TearDown() override {
        if (ctx_) In([] { gmtest::GiveBackDisplayWindows(); });
        NoticeView::TearDown();
        AtSetIconCalls(nullptr);
    }
    // The server's timed message: {flags (the hint's id), text (at most 7 characters), seconds,
    // picture, kind}.
    void TimedHint(u32 id, u32 kind) { ServerSend(0x7A, {id, std::u16string(u"\x0108\x0107Go\x0001"), 3u, 0u, kind}); }
    // The hint of the id in the view's queue, 0 when none.
    HFrame Hint(u32 id) {
        return OnGame([&] {
            HFrame queued = 0;
            if (HFrame queue = FrGetChild(view_, kHintQueue)) FrSendMsg(queue, 77, (void*)(uintptr_t)id, &queued);
            return queued;
        });
    }
    bool ShowsSkill(HFrame hint) {
        return OnGame([&] { return hint && FrGetChild(hint, kHintSkill) != 0; });
    }
};

TEST_F(NoticeSkills, ABarSlotsHintShowsItsSkillAndNoneWhileThePlayerHasNoAgent) {
    OpenWithDisplay(0);
    std::string skills, copies;
    for (u32 slot = 0; slot < 8; slot++) skills += gctest::Le32(slot + 1), copies += gctest::Le32(0);
    Char(0xDB, {kOwn, gctest::V::Bytes(skills), gctest::V::Bytes(copies), 1u});

    // Kind 8 names slot 2: its skill shows beside the text.
    TimedHint(1, 8);
    ASSERT_NE(0u, Hint(1));
    EXPECT_TRUE(ShowsSkill(Hint(1)));

    // The own player's record without its agent (0x5A): the hint of slot 0 shows, without a
    // skill, and the log says why.
    TestLogCapture log;
    ServerSend(0x5A, {kOwnPlayer});
    ASSERT_EQ(0u, OnGame([] { return ChCliGetPlayerAgentId(); }));
    TimedHint(2, 6);
    ASSERT_NE(0u, Hint(2));
    EXPECT_FALSE(ShowsSkill(Hint(2)));
    EXPECT_EQ(1u, log.Count("Hint: the player has no agent, the skill of bar slot 0 is not shown"));
}

TEST_F(NoticeSkills, AHitByASkillPastTheTableFloatsItsNumberWithoutAnIcon) {
    // The numbers' skill icons as the interface draws them.
    const AtIconCalls icons = {UiIconCreateImageList, UiIconDrawSkill};
    AtSetIconCalls(&icons);
    OpenWithDisplay(1);
    TestLogCapture log;
    // The avatar layer's notice of a hit on the player's character by the server's skill, a
    // number of -12 with the skill's icon after it (mode 1) as the avatar layer makes it: the
    // skill is one the skill table does not know.
    const uintptr_t number[10] = {kOwn, 0, 0, 0, 7, 0, 100000, 1, 0, (uintptr_t)(u32)-12};
    Post(0x1000000F, number);
    EXPECT_EQ(1u, Count(AT_CHILD_FLOAT + kOwn)) << "the hit's number";
    EXPECT_EQ(1u, log.Count("AtModelNumber: skill 100000 is not in the skill table; no icon"));
}

}  // namespace
