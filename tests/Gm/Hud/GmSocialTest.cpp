// The report window (six reasons, the restricted one, the kept choice, the report's bytes),
// the announcement, and the NPC dialogue (tag kinds, the farewell, edge buttons, one answer
// per page, link options, skill options, nothing while dead, the gadget's answer).
#include <gtest/gtest.h>

#include "ChCli/ChCliAgent.h"
#include "Fr/FrInt.h"
#include "Gm/Hud/GmSocialFixture.h"

using namespace soctest;

namespace {

// The helpers run their frame calls inside In or OnGame, so the tests can keep plain frame handles
// and never send to a frame directly from the test body.
class GmSocial : public Social {
protected:
    // Message 70 goes straight to the button, so the press needs no mouse position, hover or
    // layout.
    void Click(HFrame button) {
        In([&] { FrSendMsg(button, 70, nullptr, nullptr); });
    }
    // The answer comes back through the out pointer; on starts at 0, so a frame that writes
    // nothing reads as unchecked.
    u32 Checked(HFrame button) {
        u32 on = 0;
        In([&] { FrSendMsg(button, 72, nullptr, &on); });
        return on;
    }
    bool Valid(HFrame f) {
        return OnGame([&] { return FrIsValid(f) != 0; });
    }
};

// ---- the report window ----

TEST_F(GmSocial, EachReasonButtonReportsItsCode) {
    Begin();
    // Indexed by the button's child id: button 0 sends reason 2, button 5 sends reason 3. Buttons
    // and codes are deliberately not in the same order.
    const u32 reasons[6] = {2, 1, 4, 0, 5, 3};
    for (u32 b = 0; b < 6; b++) {
        const GmVoteRecord record{1, u"Bad Player"};
        // The window receives the record by address, so the record is declared before it and stays
        // alive until the clicks of this round are done.
        HFrame vote = Make(74, VoteWindowProc, (uintptr_t)&record, nullptr);
        Click(ChildOf(vote, b));
        EXPECT_EQ(1u, Checked(ChildOf(vote, b)));
        Click(ChildOf(vote, 7));
        EXPECT_FALSE(Valid(vote));
        const std::vector<Message> sent = Got(0xC7);
        // Got returns the messages of earlier rounds too, so the count grows by one per button: at
        // b = 2 three reports are expected and back() is the newest. ASSERT stops the test before
        // back() could be called on an empty list.
        ASSERT_EQ(b + 1, sent.size());
        EXPECT_EQ(u"Bad Player", sent.back().v[0].text);
        EXPECT_EQ(reasons[b], sent.back().v[1].n);
    }
}

TEST_F(GmSocial, AReportFromTheChatCannotUseTheRestrictedReasonAndCancelKeepsTheChoice) {
    Begin();
    // Number 29 holds the stored reason. 3 belongs to button 5, which a record starting with 0
    // disables, so the window has to fall back to button 0.
    In([] { PrSetNumber(29, 3); });
    const GmVoteRecord record{0, u"Bad Player"};
    HFrame vote = Make(74, VoteWindowProc, (uintptr_t)&record, nullptr);
    HFrame restricted = ChildOf(vote, 5);
    EXPECT_FALSE(OnGame([&] { return FrIsEnabled(restricted) != 0; }));
    EXPECT_TRUE(OnGame([&] { return FrHasTip(restricted) != 0; }));
    EXPECT_EQ(1u, Checked(ChildOf(vote, 0)));  // reason 2
    EXPECT_EQ(0u, Checked(restricted));
    EXPECT_EQ("77614", SourceOf(ChildOf(vote, 9), 73));
    EXPECT_EQ("77607{7:'Bad Player'}", SourceOf(ChildOf(vote, 10), 73));
    // Button 2 stands for reason 4. Button 6 then closes the window without a message, yet 4 must
    // be found in number 29 afterwards.
    Click(ChildOf(vote, 2));
    Click(ChildOf(vote, 6));
    EXPECT_FALSE(Valid(vote));
    EXPECT_TRUE(Got(0xC7).empty());
    In([] { EXPECT_EQ(4u, PrGetNumber(29)); });
    // The next report starts from the kept reason.
    HFrame again = Make(74, VoteWindowProc, (uintptr_t)&record, nullptr);
    EXPECT_EQ(1u, Checked(ChildOf(again, 2)));
}

// A report sends the reason whose button is checked: a stored reason the window cannot offer
// (the restricted one from the chat, or one beyond the six) shows the fallback and sends it.
TEST_F(GmSocial, AReportSendsTheReasonItShows) {
    Begin();
    // Stored 3 appears twice: with allowAll 0 its button 5 is disabled, so button 0 is checked and
    // 2 is sent; with allowAll 1 it is kept and 3 is sent. Stored 7 has no button at all and falls
    // back as well, while 5 is unrestricted and survives allowAll 0.
    const struct {
        u32 stored, allowAll, button, sent;
    } cases[] = {{3, 0, 0, 2}, {7, 1, 0, 2}, {3, 1, 5, 3}, {5, 0, 4, 5}};
    for (const auto& c : cases) {
        // The stored reason must be set before Make, because the first check reads what the window
        // selected on opening.
        In([&] { PrSetNumber(29, c.stored); });
        const GmVoteRecord record{c.allowAll, u"Bad Player"};
        HFrame vote = Make(74, VoteWindowProc, (uintptr_t)&record, nullptr);
        EXPECT_EQ(1u, Checked(ChildOf(vote, c.button))) << c.stored << "/" << c.allowAll;
        // Reports from earlier cases are still in the list, so the case compares against the count
        // taken just before the click.
        const size_t before = Got(0xC7).size();
        Click(ChildOf(vote, 7));
        const std::vector<Message> sent = Got(0xC7);
        ASSERT_EQ(before + 1, sent.size());
        EXPECT_EQ(c.sent, sent.back().v[1].n) << c.stored << "/" << c.allowAll;
    }
}

// ---- the announcement ----

TEST_F(GmSocial, TheAnnouncementShowsTheServersTextLiterally) {
    Begin();
    const wchar* text = u"Servers restart <b>soon</b>";
    HFrame window = Make(25, AnnouncementProc, (uintptr_t)text, nullptr);
    // Child 0 is a scrolling view; the text belongs to the view's content frame, not to the view.
    HFrame content = OnGame([&] { return CtlViewGetContent(FrGetChild(window, 0)); });
    EXPECT_EQ("8{7:'Servers restart <b>soon</b>'}", SourceOf(content, 73));
}

// Without their forms the announcement and the friends window open at a size of their own,
// neither collapsed to their frames nor spread over the whole view.
TEST_F(GmSocial, WithoutFormsTheAnnouncementAndTheFriendsWindowHaveTheirOwnSize) {
    Begin();
    const wchar* text = u"Welcome";
    const HFrame windows[] = {Make(25, AnnouncementProc, (uintptr_t)text, nullptr),
                              Make(31, FriendsWindowProc, 0, u"Friends")};
    for (HFrame window : windows) {
        // got starts at zero, so a layout that writes nothing fails the lower bounds. Filling the
        // offered 1024 x 768 fails the upper ones.
        FrSize got{};
        In([&] { FrGetLayoutSize(&got, window, FrSize{1024, 768}); });
        EXPECT_GE(got.w, 200.0f) << FrGetChildId(window);
        EXPECT_GE(got.h, 120.0f) << FrGetChildId(window);
        EXPECT_LE(got.w, 512.0f) << FrGetChildId(window);
        EXPECT_LE(got.h, 480.0f) << FrGetChildId(window);
    }
}

// ---- the NPC dialogue ----

class GmNpc : public GmSocial {
protected:
    // The record points into text_ and the window is given the record's address, so both are
    // members that outlive this call, and text_ is filled first. A second Open overwrites them and
    // makes window_ and body_ name the new window. The function returns void because the ASSERT
    // macros require it.
    void Open(u32 kind = 1, const char16_t* text = u"Hello there") {
        text_ = GmSocialLiteral((const wchar*)text);
        record_ = GmNpcDialogueRecord{kind, 41, (const wchar*)text_.c_str()};
        window_ = Make(43, GmNpcWndProc, (uintptr_t)&record_, nullptr, FrSize{300, 400});
        ASSERT_NE(0u, window_);
        body_ = OnGame([&] { return CtlViewGetContent(FrGetChild(window_, 2)); });
        ASSERT_NE(0u, body_);
    }
    // The option tags the text's markup found: {value, text}.
    void Tags(std::vector<std::pair<u32, std::u16string>> tags) {
        // Plays the text control's part: a notify with code 6 is sent to the body as if from its
        // child 0, so tests choose tag values without any markup being parsed. The links borrow
        // their text from tags, which is why the loop takes references; a copied pair would leave
        // dangling pointers.
        In([&] {
            std::vector<CtlTextMlLink> links;
            for (auto& t : tags) links.push_back(CtlTextMlLink{t.first, (wchar*)t.second.c_str()});
            CtlTextMlLinkList list{links.data(), (u32)links.size()};
            FrNotifyRecord n{FrGetChild(body_, 0), 0, 6, &list, nullptr};
            FrMsgSend(FrResolve(body_), FR_MSG_NOTIFY, &n, nullptr);
        });
        Layout();
    }
    // Posts the option as a notice, without a network message. The tests use extra as the link for
    // kind 28 and as the skill for kind 27.
    void Server(u32 kind, u32 value, u32 extra = 0, const char16_t* label = u"Yes") {
        In([&] {
            const std::u16string l = GmSocialLiteral((const wchar*)label);
            const GmNpcOptionDesc o{kind, (const wchar*)l.c_str(), value, extra};
            FrPostNotice(GM_NPC_NOTICE_OPTION, (void*)&o, nullptr);
        });
        Layout();
    }
    // Several options share a child id, so looking them up by id would not reach them separately.
    // Walking in creation order keeps them in the order they were added, and the id test skips the
    // text, child 0.
    std::vector<HFrame> Options() {
        std::vector<HFrame> out;
        In([&] {
            for (HFrame f = FrGetRelative(body_, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(body_, FR_REL_NEXT_CREATED, f))
                if (FrGetChildId(f) == 1 || FrGetChildId(f) == 2) out.push_back(f);
        });
        return out;
    }
    void Choose(HFrame option) {
        In([&] {
            const u32 press[2] = {0, 1};
            u32 handled = 0;
            FrMsgSend(FrResolve(option), 15, (void*)press, &handled);
        });
    }
    // {list 1 large / 2 small, cell} of an option's icon; {0, 0} without one.
    std::pair<u32, u32> Icon(HFrame option) {
        std::pair<u32, u32> out{0, 0};
        In([&] {
            HFrame image = FrGetChild(option, 1);
            // This leaves only the lambda; the function still returns the initial {0, 0}.
            if (!image) return;
            HFrameImageList list = nullptr;
            u32 cell = 0;
            CtlImageListGet(image, &list, &cell);
            out = {list == nullptr ? 0u : 1u, cell};
        });
        return out;
    }
    // Collects the first value of each message with this id since the test began, so answers from
    // an earlier dialogue stay in the result.
    std::vector<u32> Answers(u32 id = 0x41) {
        std::vector<u32> out;
        for (const Message& m : Got(id)) out.push_back((u32)m.v[0].n);
        return out;
    }
    std::u16string text_;
    GmNpcDialogueRecord record_{};
    HFrame window_ = 0, body_ = 0;
};

TEST_F(GmNpc, TagValuesPickTheOptionKindsAndTheFarewellClosesWithoutARequest) {
    Begin();
    Open();
    EXPECT_EQ(26u, GmNpcTagKind(127));
    EXPECT_EQ(15u, GmNpcTagKind(128));
    EXPECT_EQ(21u, GmNpcTagKind(130));
    EXPECT_EQ(11u, GmNpcTagKind(5));
    Tags({{127, u"Trade"}, {128, u"Goodbye"}, {130, u"Quest"}, {5, u"Talk"}});
    const std::vector<HFrame> options = Options();
    ASSERT_EQ(4u, options.size());
    const u32 cells[4] = {14, 2, 6, 0};  // small icons of kinds 26, 15, 21, 11
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(cells[i], Icon(options[i]).second) << i;
    // The mouse over an option shows its icon's highlighted form, the odd cell after it.
    auto hover = [&](HFrame under) {
        In([&] {
            const HFrame rec[2] = {under, 0};
            FrNoticeBroadcast(FR_NOTICE_HOVER, (void*)rec, nullptr);
        });
    };
    hover(options[2]);
    EXPECT_EQ(7u, Icon(options[2]).second);
    EXPECT_EQ(14u, Icon(options[0]).second);
    hover(options[0]);
    EXPECT_EQ(6u, Icon(options[2]).second);
    EXPECT_EQ(15u, Icon(options[0]).second);
    hover(0);
    EXPECT_EQ(14u, Icon(options[0]).second);
    // The tags are rebuilt, not added to, when the text reports them again.
    Tags({{128, u"Goodbye"}});
    // Four options stood here before; five would mean the new tag had been appended.
    ASSERT_EQ(1u, Options().size());
    Choose(Options()[0]);
    In([] { FrReplaceAll(); });
    EXPECT_FALSE(Valid(window_));
    EXPECT_TRUE(Answers().empty());
}

TEST_F(GmNpc, ServerOptionsAnswerOncePerPageAndKindTwelveIsAnEdgeButton) {
    Begin();
    Open();
    Server(12, 77, 0, u"Ok");
    // The edge button is a child of the window, not of the body, so Options does not list it and
    // finds just the two kind 3 options below.
    HFrame edge = ChildOf(window_, 1);
    ASSERT_NE(0u, edge);
    FrRect r{};
    In([&] { FrGetFrameRect(&r, edge); });
    EXPECT_GE(r.x1 - r.x0, 100.0f);
    Server(3, 10);
    Server(3, 11);
    const std::vector<HFrame> options = Options();
    ASSERT_EQ(2u, options.size());
    // Three presses on one page: 11 is sent, then 10 and the edge button's 77 are ignored.
    Choose(options[1]);
    Choose(options[0]);
    Click(edge);
    EXPECT_EQ(std::vector<u32>{11}, Answers());
}

TEST_F(GmNpc, TheEdgeButtonAnswersThroughTheBody) {
    Begin();
    Open();
    Server(12, 77, 0, u"Ok");
    Click(ChildOf(window_, 1));
    EXPECT_EQ(std::vector<u32>{77}, Answers());
}

TEST_F(GmNpc, ALinkOptionAnswersWhenItsDialogEndsAndWithoutALinkAtOnce) {
    Begin();
    Open();
    Server(28, 40, 5);
    Choose(Options()[0]);
    // The extra value 5 names the link that opens; the answer 40 is held back until the notice
    // below reports the end.
    EXPECT_EQ(std::vector<std::string>{"link 5"}, g_opened);
    EXPECT_TRUE(Answers().empty());
    In([] { FrPostNotice(0x1000017C, nullptr, nullptr); });
    EXPECT_EQ(std::vector<u32>{40}, Answers());
    // The first page has used up its one answer, so a fresh dialogue is needed. With extra 0
    // nothing opens and 41 follows 40 immediately.
    Open();
    Server(28, 41, 0);
    Choose(Options()[0]);
    EXPECT_EQ((std::vector<u32>{40, 41}), Answers());
}

TEST_F(GmNpc, ASkillOptionShowsItsSkillAndUnknownKindsAndSkillsShowNone) {
    Begin();
    Open();
    Server(27, 1, 120);
    Server(27, 2, 3422);
    Server(29, 3);
    Server(200, 4);
    const std::vector<HFrame> options = Options();
    ASSERT_EQ(4u, options.size());
    HFrame skill = ChildOf(options[0], 2);
    ASSERT_NE(0u, skill);
    EXPECT_TRUE(OnGame([&] { return FrHasTip(skill) != 0; }));
    // 3422 yields no skill, so the option exists but has no child 2, unlike the one for skill 120.
    EXPECT_EQ(0u, ChildOf(options[1], 2));
    for (u32 i = 1; i < 4; i++) EXPECT_EQ(0u, ChildOf(options[i], 1)) << i;
}

TEST_F(GmNpc, NoAnswerWhileDeadAndTheGadgetsAnswerIsItsOwnMessage) {
    Begin();
    Open();
    Server(3, 10);
    In([] { ChCliGetOwnAgentObject()->serverFlags |= CHCLI_SERVER_DEAD; });
    Choose(Options()[0]);
    EXPECT_TRUE(Answers().empty());
    In([] { ChCliGetOwnAgentObject()->serverFlags &= ~(u32)CHCLI_SERVER_DEAD; });
    // Kind 0 makes the dialogue answer with message 0x59 instead of 0x41. The dead flag is cleared
    // first, or this choice would be dropped as well.
    Open(0);
    Server(3, 12);
    Choose(Options()[0]);
    EXPECT_EQ(std::vector<u32>{12}, Answers(0x59));
}

}  // namespace
