// The chat log: 512 line controls at most (the oldest reused, a scrolled-up view kept still),
// new lines that show 18.5 s and fade, reloaded lines that start hidden, channel 7 never,
// timestamps with each line's own time, and build-template links where the channel has them.
#include <gtest/gtest.h>

#include "Base/Rtl/Time.h"
#include "CommCli/CommCli.h"
#include "Fr/FrInt.h"
#include "Gm/Hud/GmSocialFixture.h"
#include "Gm/Templates/Templates.h"

using namespace soctest;

namespace {

const char16_t kSkillCode[] = u"OQAAAAAAAAAAAAAA";
const char16_t kEquipCode[] = u"PkZUBCOA";

class GmChatLog : public Social {
protected:
    void OpenLog() {
        log_ = Make(4, GmChatLogProc, 0, u"Log", FrSize{400, 300});
        ASSERT_NE(0u, log_);
    }
    HFrame List() {
        return OnGame([&] { return GmChatLogGetList(log_); });
    }
    std::vector<HFrame> Lines() {
        std::vector<HFrame> out;
        HFrame list = List();
        In([&] {
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(f);
        });
        return out;
    }
    void Post(u32 channel, const char16_t* text) {
        In([&] { CommCliPostText(channel, TextFormat(8, (u32)TEXT_PARAM_STR1, (const wchar*)text, 0u)); });
    }
    // The coded source of a line's marked-up text.
    std::string Source(HFrame line) { return SourceOf(ChildOf(line, 0), 73); }
    std::u16string Shown(HFrame line) {
        std::u16string out;
        In([&] {
            Array<wchar> text;
            text.InitGrow128();
            FrSendMsg(FrGetChild(line, 0), 72, nullptr, &text);
            if (text.count && text.data) out = (const char16_t*)text.data;
        });
        return out;
    }
    float Opacity(HFrame f) {
        return OnGame([&] { return FrGetOpacity(f); });
    }
    u32 Aged(HFrame line) {
        u32 aged = 9;
        In([&] { FrSendMsg(line, 71, nullptr, &aged); });
        return aged;
    }
    void Expand(u32 on) {
        In([&] { FrSendMsg(log_, 70, (void*)(uintptr_t)on, nullptr); });
    }
    void TimerOf(HFrame line) {
        In([&] {
            FrTimerMsg t{FrGetChildId(line), 18.5f};
            FrMsgSend(FrResolve(log_), FR_MSG_TIMER, &t, nullptr);
        });
    }
    HFrame log_ = 0;
};

TEST_F(GmChatLog, TheLineAfterTheLastOfFiveHundredTwelveReusesTheOldest) {
    Begin();
    OpenLog();
    for (int i = 0; i < 513; i++) Post(10, (u"line " + std::u16string(1, u'0' + i % 10)).c_str());
    const std::vector<HFrame> lines = Lines();
    ASSERT_EQ(512u, lines.size());
    // The first control made (id 0) now holds the newest line, at the end of the list.
    EXPECT_EQ(0u, OnGame([&] { return FrGetChildId(lines.back()); }));
    EXPECT_EQ(1u, OnGame([&] { return FrGetChildId(lines.front()); }));
    EXPECT_EQ(u"line 2", Shown(lines.back()));  // 512 % 10
}

TEST_F(GmChatLog, AnExpandedLogScrolledUpStaysStillWhenTheOldestLineGoes) {
    Begin();
    OpenLog();
    for (int i = 0; i < 512; i++) Post(10, u"a line");
    Expand(1);
    Layout();
    HFrame view = ChildOf(log_, 0);
    CtlViewScrollInfo v{};
    In([&] {
        CtlViewGetVScrollInfo(view, &v);
        CtlViewSetVScrollPos(view, v.maximum / 2);
        CtlViewGetVScrollInfo(view, &v);
    });
    ASSERT_GT(v.position, 100u);
    FrRect r{};
    In([&] { FrGetFrameRect(&r, Lines().front()); });
    Post(10, u"one more");
    CtlViewScrollInfo after{};
    In([&] { CtlViewGetVScrollInfo(view, &after); });
    EXPECT_EQ(v.position - (u32)lroundf(fabsf(r.y1 - r.y0)), after.position);
}

TEST_F(GmChatLog, ANewLineShowsThenFadesWhileCollapsedAndExpandingShowsItAgain) {
    Begin();
    OpenLog();
    Post(10, u"hello");
    HFrame line = Lines().at(0);
    EXPECT_TRUE(Shown(line).size());
    EXPECT_FLOAT_EQ(1.0f, Opacity(line));
    EXPECT_TRUE(Social::Shown(line));
    TimerOf(line);
    EXPECT_EQ(1u, Aged(line));
    In([] { FrContentUpdate(1.25f); });
    EXPECT_NEAR(0.5f, Opacity(line), 0.01f);
    In([] { FrContentUpdate(1.25f); });
    EXPECT_FLOAT_EQ(0.0f, Opacity(line));
    Expand(1);
    EXPECT_FLOAT_EQ(1.0f, Opacity(line));
    EXPECT_TRUE(Social::Shown(line));
    // Collapsed again, an aged line is not shown.
    Expand(0);
    EXPECT_FALSE(Social::Shown(line));
}

TEST_F(GmChatLog, LinesReloadedFromTheStoreStartHiddenAndChannelSevenNeverShows) {
    Begin();
    In([] {
        CtChatLogAdd(TextFormat(8, (u32)TEXT_PARAM_STR1, u"before the map change", 0u), 10);
        CtChatLogAdd(TextFormat(8, (u32)TEXT_PARAM_STR1, u"a refusal", 0u), 7);
    });
    OpenLog();
    std::vector<HFrame> lines = Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_FALSE(Social::Shown(lines[0]));
    EXPECT_FLOAT_EQ(0.0f, Opacity(lines[0]));
    TimerOf(lines[0]);
    In([] { FrContentUpdate(3); });
    EXPECT_FALSE(Social::Shown(lines[0]));
    Post(7, u"not for the log");
    EXPECT_EQ(1u, Lines().size());
    Expand(1);
    EXPECT_TRUE(Social::Shown(lines[0]));
    EXPECT_FLOAT_EQ(1.0f, Opacity(lines[0]));
}

TEST_F(GmChatLog, TimestampsTakeEachLinesOwnTime) {
    Begin();
    In([] {
        TimeUseEngineClock();
        CtChatLogAdd(TextFormat(8, (u32)TEXT_PARAM_STR1, u"early", 0u), 10);
        TimeEngineAdvance(3600000);  // an hour later
        CtChatLogAdd(TextFormat(8, (u32)TEXT_PARAM_STR1, u"late", 0u), 10);
    });
    OpenLog();
    const std::vector<HFrame> lines = Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string::npos, Source(lines[0]).find("100270"));
    In([] {
        PrSetFlag(86, 1);
        u32 change[2] = {86, 1};
        FrPostNotice(0x1000013E, change, nullptr);
    });
    const std::string early = Source(lines[0]), late = Source(lines[1]);
    EXPECT_NE(std::string::npos, early.find("100270"));
    EXPECT_NE(std::string::npos, early.find("'early'"));
    EXPECT_NE(std::string::npos, late.find("'late'"));
    EXPECT_NE(early.substr(0, early.find("'early'")), late.substr(0, late.find("'late'")));
    In([] {
        PrSetFlag(86, 0);
        TimeUseSystemClock();
    });
    // The locale's time format gives the formatting flags.
    struct Case {
        const char16_t* format;
        u32 flags;
    };
    for (const Case& c : {Case{u"hh:mm:ss tt", 6}, Case{u"HH:mm", 1}, Case{u"h:mm t", 2}, Case{u"hh:mm", 4}})
        EXPECT_EQ(c.flags, GmChatTimeFlags((const wchar*)c.format));
}

TEST_F(GmChatLog, TemplateLinksAreQuotedRunsWhereTheChannelHasThem) {
    Begin();
    const std::u16string labels[2] = {u"Skills: ", u"Equipment: "};
    std::vector<GmChatLink> links;
    const std::u16string text =
        std::u16string(u"<a=1>Wren</a>: <quote>see [Rush;") + kSkillCode + u"] and [<b>;" + kEquipCode + u"]!";
    std::u16string out;
    In([&] { out = GmChatLineRewrite(0, text, labels, &links); });
    ASSERT_EQ(2u, links.size());
    EXPECT_EQ(2u, links[0].id);
    EXPECT_EQ(u"Rush", links[0].name);
    EXPECT_EQ(kSkillCode, links[0].code);
    EXPECT_EQ(0u, links[0].type);
    EXPECT_EQ(3u, links[1].id);
    EXPECT_EQ(1u, links[1].type);
    // The head stays markup; everything of the player's is a quoted run of its exact length.
    const std::u16string colour = u"4292927712";  // 224, 224, 224, 255 as the controls' word
    const std::u16string want = u"<a=1>Wren</a>: <quote=4>see <a=2 color=@Quest>[Skills: </a><a=2 color=" + colour +
                                u"><quote=4>Rush</a><a=2 color=@Quest>]</a><quote=5> and <a=3 color=@Quest>[Equipment: "
                                u"</a><a=3 color=" +
                                colour + u"><quote=3><b></a><a=3 color=@Quest>]</a><quote=1>!";
    EXPECT_EQ(want, out);
    // No links on channels 3 and 12; a code that does not decode ends the scan.
    for (u32 channel : {3u, 12u}) {
        In([&] { out = GmChatLineRewrite(channel, text, labels, &links); });
        EXPECT_TRUE(links.empty());
        EXPECT_EQ(text, out);
    }
    const std::u16string bad = std::u16string(u"x: <quote>[A;nocode] [B;") + kSkillCode + u"]";
    In([&] { out = GmChatLineRewrite(0, bad, labels, &links); });
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(u"x: <quote=", out.substr(0, 10));
    for (const char16_t* broken : {u"x: <quote>[;OQAAAAAAAAAAAAAA]", u"x: <quote>[A;]", u"x: <quote>[A OQAA]"}) {
        In([&] { out = GmChatLineRewrite(0, broken, labels, &links); });
        EXPECT_TRUE(links.empty());
    }
    // Paragraph marks on channel 11 become quoted runs.
    In([&] { out = GmChatLineRewrite(11, u"h<quote>ab<p>c", labels, &links); });
    EXPECT_EQ(u"h<quote=2>ab<quote=1>c", out);
    // The player's own "<quote>" in a paragraph is words in its run, not the markup's quote:
    // the links are looked for after the markup's own.
    In([&] {
        out = GmChatLineRewrite(11, std::u16string(u"h<quote>a<quote>b<p>[Rush;") + kSkillCode + u"]", labels, &links);
    });
    EXPECT_EQ(0u, out.find(u"h<quote=9>a<quote>b<quote=0><a=2 ")) << std::string(out.begin(), out.end());
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(u"Rush", links[0].name);
}

// On channel 11 a line whose words spell the markup's quote keeps them in its paragraph's
// quoted run: the markup the line shows quotes every word of the player's.
TEST_F(GmChatLog, APlayersOwnQuoteTagIsShownAsWords) {
    Begin();
    OpenLog();
    Post(11, u"Wren: <quote>one <quote> two<p>three");
    EXPECT_EQ(u"Wren: <quote=15>one <quote> two<quote=5>three", Shown(Lines().at(0)));
}

// The game view's part in a link click: on the template notice it opens the code window with
// the notice's record as the creation parameter.
HFrame g_codeWindow = 0;
u32 OpensTheCodeWindow(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == GM_CHAT_NOTICE_TEMPLATE && in)
        g_codeWindow = FrCreate(0, 0, 65, TempltCodeProc, (uintptr_t)in, u"TempltCodeSkill");
    return FrDefProc(r, in, out);
}

TEST_F(GmChatLog, AClickOnATemplateLinkAsksForItsWindowAndAnUnknownPlayerGetsNoSenderLink) {
    Begin();
    OpenLog();
    Post(0, (std::u16string(u"Wren: <quote>try [Rush;") + kSkillCode + u"]").c_str());
    HFrame line = Lines().at(0);
    In([&] {
        FrNotifyRecord n{FrGetChild(line, 0), 0, 7, (void*)(uintptr_t)2, nullptr};
        FrMsgSend(FrResolve(line), FR_MSG_NOTIFY, &n, nullptr);
        FrNotifyRecord none{FrGetChild(line, 0), 0, 7, (void*)(uintptr_t)9, nullptr};
        FrMsgSend(FrResolve(line), FR_MSG_NOTIFY, &none, nullptr);
    });
    ASSERT_EQ(1u, Posted(GM_CHAT_NOTICE_TEMPLATE));
    EXPECT_EQ(std::u16string(u"0|") + kSkillCode + u"|Rush", g_posted.back().second);
    // A player's line: the sender's name where the player is known, the text alone where not.
    In([] {
        struct {
            u32 channel;
            const CodedString* text;
            u32 player;
        } known{3, TextFormat(8, (u32)TEXT_PARAM_STR1, u"hi", 0u), 7}, unknown{3, known.text, 4000};
        FrPostNotice(0x10000081, &known, nullptr);
        FrPostNotice(0x10000081, &unknown, nullptr);
    });
    const std::vector<HFrame> lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, Source(lines[1]).find("1+1643{10:"));
    EXPECT_EQ("1+8{7:'hi'}", Source(lines[2]));
}

TEST_F(GmChatLog, ATemplateLinkOpensTheCodeWindowWithItsCodeAndName) {
    Begin();
    OpenLog();
    Post(0, (std::u16string(u"Wren: <quote>try [Rush;") + kSkillCode + u"]").c_str());
    HFrame line = Lines().at(0);
    g_codeWindow = 0;
    HFrame view = 0;
    In([&] {
        view = FrCreate(0, 0, 998, OpensTheCodeWindow, 0, nullptr);
        FrRegisterNotice(view, GM_CHAT_NOTICE_TEMPLATE);
        FrNotifyRecord n{FrGetChild(line, 0), 0, 7, (void*)(uintptr_t)2, nullptr};
        FrMsgSend(FrResolve(line), FR_MSG_NOTIFY, &n, nullptr);
    });
    ASSERT_NE(0u, g_codeWindow);
    made_.push_back(g_codeWindow);
    made_.push_back(view);
    // The code window reads the link's code and name as the template menus and the summary
    // panel give them.
    auto edit = [&](u32 id) {
        return OnGame([&] {
            wchar text[1100] = {};
            if (HFrame f = FrGetChild(g_codeWindow, id)) CtlEditGetText(f, 1100, text);
            return std::u16string((const char16_t*)text);
        });
    };
    EXPECT_EQ(kSkillCode, edit(4));
    EXPECT_EQ(u"Rush", edit(5));
}

}  // namespace
