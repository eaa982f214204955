// The unlock blurbs through their queue: each kind's picture, heading and name, how long each
// stays (at least 6 s of reading, 1 s more shown), the chat line written when a blurb starts
// rather than when it arrives, the press that puts one away, and the view making the queue on
// the first unlock.
#include <string>
#include <vector>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Notice/NoticeFixture.h"
#include "Support/TestLog.h"
#include "Ui/Ui.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

const CodedString* Literal(const std::u16string& text) { return TextFormat(8, 7u, (const wchar*)text.c_str(), 0u); }

class GmUnlockBlurb : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeTextAtOnce;
        saved_ = CtlSetDrawCalls(c);
        Start(1);
        Watch(0x1000007E);
        In([this] {
            gmtest::RegisterDisplayWindows();
            TimeUseEngineClock();
            host_ = FrCreate(0, 0, 6, FrSolidProc, 0, nullptr);
            for (u32 child = 92; child <= 97; child++) FrCreate(host_, 0, child, GmHudQueueProc(child), 0, nullptr);
        });
    }
    void TearDown() override {
        if (ctx_ && host_)
            In([this] {
                FrDestroy(host_);
                TimeUseSystemClock();
            });
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
    }
    // Queues an unlock the way the view does: no procedure, the record and its kind.
    HFrame Add(u32 kind, const void* record) {
        HFrame item = 0;
        In([&] {
            GmUnlockQueueItem m{0, 0, nullptr, record, kind};
            FrSendMsg(FrGetChild(host_, 97), 75, &m, &item);
        });
        return item;
    }
    HFrame Skill(u32 skill) {
        const u32 record[1] = {skill};
        return Add(3, record);
    }
    std::pair<float, float> Times(HFrame item) {
        float t[2] = {-1, -1};
        In([&] { FrSendMsg(item, GM_HUD_ITEM_QUERY, nullptr, t); });
        return {t[0], t[1]};
    }
    HFrame Current() {
        return OnGame([] { return UiFrameQueueCurrent(); });
    }
    void Expire(HFrame item) {
        In([&] {
            FrTimerMsg t{0, 0};
            FrMsgSend(FrResolve(item), FR_MSG_TIMER, &t, nullptr);
            FrDestroy(item);  // as the fade's end does
        });
    }
    std::string Source(HFrame item, u32 child) {
        return OnGame([&] {
            Array<wchar> text;
            if (HFrame f = FrGetChild(item, child)) CtlTextMlGetSourceText(f, &text);
            return text.count ? uitest::Describe(text.data) : std::string();
        });
    }
    std::vector<std::string> ChatLines() {
        std::vector<std::string> out;
        for (const auto& n : Seen(0x1000007E)) out.push_back(uitest::Describe((const wchar*)n.text.c_str()));
        return out;
    }
    CtlDrawCalls saved_{};
    HFrame host_ = 0;
};

TEST_F(GmUnlockBlurb, EachKindShowsItsPictureAndHeadingAndStaysUntilRead) {
    const std::u16string sword = u"Sword", longer(100, u'x');
    struct Case {
        const char* what;
        u32 kind;
        u32 words[4];
        const std::u16string* description;  // the item's, else none
        u32 picture;                        // the picture child, ~0 none
        std::string heading, chat;
        float timer;  // 0: at least 7
    };
    const Case cases[] = {
        {"an item without a description stays 6 + 1 s", 1, {}, nullptr, 0, "1154", "1157{10:8{7:'Sword'}}", 7},
        {"an item with a long description its reading time", 1, {}, &longer, 0, "1154", "1157{10:8{7:'Sword'}}", 9.5f},
        {"a skill with a short description still 7 s", 3, {5}, nullptr, 2, "1156", "1159{10:", 0},
        {"a hero shows its figure", 0, {1, 0, 0, 0}, nullptr, 1, "55785", "55786{10:", 0},
        {"a map without an icon control shows no picture", 2, {7, 1}, nullptr, ~0u, "1155", "1158{10:", 0},
    };
    // The map icon control is the world map's: without it a map shows no picture. The shell's
    // other calls stay as an earlier test in this program left them.
    GmShellCalls saved{};
    In([&] {
        saved = GmShell();
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.mapIcon = nullptr; });
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = ChatLines().size();
        HFrame item = 0;
        if (c.kind == 1) {
            AcctCliPvpNotice n{3, nullptr, nullptr, 0};
            In([&] {
                n.name = Literal(sword);
                std::u16string name(n.name);
                n.name = (const wchar*)name.c_str();
                std::u16string description(c.description ? Literal(*c.description) : u"");
                n.description = (const wchar*)description.c_str();
                item = Add(1, &n);
            });
        } else {
            item = Add(c.kind, c.words);
        }
        ASSERT_NE(0u, item);
        EXPECT_EQ(item, Current());
        EXPECT_EQ(c.heading, Source(item, 4));
        for (u32 child = 0; child <= 3; child++)
            EXPECT_EQ(child == c.picture, OnGame([&] { return FrGetChild(item, child) != 0; })) << "child " << child;
        const auto t = Times(item);
        if (c.timer) EXPECT_FLOAT_EQ(c.timer, t.second);
        else EXPECT_GE(t.second, 7.0f);
        const auto lines = ChatLines();
        ASSERT_EQ(before + 1, lines.size());
        EXPECT_EQ(0u, lines.back().find(c.chat)) << lines.back();
        Expire(item);
    }
    In([&] { GmShellInstall(&saved); });
}

TEST_F(GmUnlockBlurb, UnlocksInARowWriteTheirLinesAsEachStarts) {
    HFrame items[4];
    for (u32 i = 0; i < 4; i++) items[i] = Skill(10 + i);
    EXPECT_EQ(1u, ChatLines().size()) << "only the first has started";
    for (u32 i = 0; i < 4; i++) {
        EXPECT_EQ(items[i], Current()) << i;
        EXPECT_EQ(i + 1, ChatLines().size()) << i;
        EXPECT_EQ(0.0f, i < 3 ? Times(items[i + 1]).second : 0.0f) << "the next waits with its timer unset";
        Expire(items[i]);
    }
    EXPECT_EQ(0u, Current());
}

// A blurb whose time is up fades out where it stood, the place where the queue's next blurb
// comes up: the next one comes into view when the one fading has gone, so no two are seen over
// each other, whether the next waited behind it or arrived while it faded.
TEST_F(GmUnlockBlurb, TheNextBlurbComesIntoViewWhenTheOneFadingOutHasGone) {
    auto shown = [&](HFrame f) { return OnGame([&] { return FrIsValid(f) && FrIsShown(f); }); };
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "the next waited behind it" : "the next arrived while it faded");
        HFrame first = Skill(10), second = waiting ? Skill(11) : 0;
        In([&] {
            FrTimerMsg t{0, 0};
            FrMsgSend(FrResolve(first), FR_MSG_TIMER, &t, nullptr);
        });
        EXPECT_TRUE(shown(first)) << "fading out";
        if (!waiting) second = Skill(11);
        EXPECT_EQ(second, Current());
        EXPECT_FALSE(shown(second));
        In([&] { FrDestroy(first); });  // as the fade's end does
        EXPECT_TRUE(shown(second));
        Expire(second);
    }
}

TEST_F(GmUnlockBlurb, APressWithTheModifierPutsTheBlurbAwayAtOnce) {
    HFrame first = Skill(10), second = Skill(11);
    auto press = [&](HFrame f, u32 modifiers, u32 held) {
        In([&] {
            FrMouseMsg m{0, 0, 0, 0, 1, held, modifiers};
            FrMsgSend(FrResolve(f), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    };
    press(first, 0, 1);
    press(first, 1, 0);
    EXPECT_EQ(first, Current()) << "a plain press, or one without a held button, leaves it";
    press(first, 1, 1);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(first) != 0; }));
    EXPECT_EQ(second, Current()) << "the queue moves on";
}

TEST_F(GmUnlockBlurb, RecordsOutsideTheTablesShowTheHeadingAlone) {
    TestLogCapture log;
    const u32 hero[4] = {200, 0, 0, 0}, skill[1] = {5000}, map[2] = {9000, 1};
    for (HFrame item : {Add(0, hero), Skill(skill[0]), Add(2, map)}) {
        ASSERT_NE(0u, item);
        EXPECT_EQ("", Source(item, 5)) << "no name";
        // Without a description to read it still starts, or it would hold every timed item.
        EXPECT_EQ(item, Current());
        EXPECT_FLOAT_EQ(7, Times(item).second);
        Expire(item);
    }
    EXPECT_EQ(1u, log.Count("hero 200 is not in the hero table"));
    EXPECT_EQ(1u, log.Count("skill 5000 is not in the skill table"));
    EXPECT_EQ(1u, log.Count("map 9000 is not in the map table"));
    // The queue refuses an unlock without its record.
    EXPECT_EQ(0u, Add(3, nullptr));
}

// The hero's appearance words come from the server: a geometry word that names no archive
// file leaves the figure out with a line, and the blurb runs as any other.
TEST_F(GmUnlockBlurb, AHeroWhoseFilesNameNoArchiveFileShowsNoFigure) {
    TestLogCapture log;
    const u32 hero[4] = {1, 0, 0x7401, 0xFFFFFFFF};
    HFrame item = Add(0, hero);
    ASSERT_NE(0u, item);
    EXPECT_EQ(item, Current());
    EXPECT_EQ(1u, log.Count("hero 1 came without its model"));
    EXPECT_GE(Times(item).second, 7.0f);
    Expire(item);
}

// Through the game view, which makes the unlock queue (child 97) on the first unlock.
class GmUnlockBlurbView : public noticetest::NoticeView {};

TEST_F(GmUnlockBlurbView, TheFirstUnlockMakesTheQueueAndAMapWithoutItsFlagNone) {
    Open(1);
    Watch(0x1000007E);
    In([] {
        gmtest::RegisterDisplayWindows();
        GmViewSetChildProc(97, GmHudQueueProc(97));
    });
    const u32 map[2] = {7, 0};
    Post(0x100000BF, map);
    EXPECT_EQ(0u, Child(97)) << "a map unlock whose flag is 0 shows nothing";
    const u32 skill[1] = {5};
    Post(0x100000C0, skill);
    const HFrame queue = Child(97);
    ASSERT_NE(0u, queue);
    EXPECT_EQ(1u, Lines().size());
    EXPECT_EQ(0u, uitest::Describe((const wchar*)Lines()[0].second.c_str()).find("1159")) << "the skill's line";
    Post(0x100000C0, skill);
    EXPECT_EQ(1u, Count(97)) << "the queue is made once";
    In([&] {
        for (HFrame f; FrIsValid(queue) && (f = FrGetRelative(queue, FR_REL_FIRST_CREATED, 0));) FrDestroy(f);
    });
    EXPECT_EQ(0u, Child(97)) << "the queue goes with its last blurb";
    In([] { GmViewSetChildProc(97, nullptr); });
}

}  // namespace
