// The timed items through their queues: one item shows at a time across every queue, each for
// its reading time (notify texts at least 4 s, hints their own time, balloons cut to 4 s when
// another waits), the balloon echoed to the chat, and the blurb box's lists and sound.
#include <vector>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Support/TestLog.h"
#include "Ui/Ui.h"
#include "Ui/UiFrameQueue.h"

using namespace gmtest;

namespace {

std::vector<u32> g_sounds;
Handle RecordSound(const wchar* name, u32) {
    g_sounds.push_back(FileNameToId(name));
    return nullptr;
}

// Texts held back from the controls until a test lets them arrive, as the string files' texts
// arrive some frames after they are set.
struct HeldText {
    HFrame frame;
    std::u16string coded;
    u32 slot;
};
std::vector<HeldText> g_held;
void HoldText(HFrame frame, const wchar* coded, u32 slot) { g_held.push_back({frame, coded, slot}); }

std::u16string Chars(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; i++) s.push_back(u'a' + (char16_t)(i % 26));
    return s;
}

class GmTimedItems : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeTextAtOnce;
        saved_ = CtlSetDrawCalls(c);
        Start(1);
        g_sounds.clear();
        In([this] {
            gmtest::RegisterDisplayWindows();
            InstallShell(CurrentShell(), [](GmShellCalls& c) { c.playSound = RecordSound; });
            TimeUseEngineClock();
            host_ = FrCreate(0, 0, 6, FrSolidProc, 0, nullptr);
            for (u32 child = 92; child <= 96; child++) FrCreate(host_, 0, child, GmHudQueueProc(child), 0, nullptr);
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
    HFrame Queue(u32 child) {
        HFrame q = 0;
        In([&] { q = FrGetChild(host_, child); });
        return q;
    }
    // Adds an item the way the game view does: no procedure, the queue knows its own.
    HFrame Add(u32 child, u32 style, u32 id, const void* record) {
        HFrame item = 0;
        In([&] {
            struct {
                u32 style, id;
                FrProc proc;
                const void* record;
            } m{style, id, nullptr, record};
            FrSendMsg(FrGetChild(host_, child), 75, &m, &item);
        });
        return item;
    }
    HFrame Notify(const std::u16string& text) {
        HFrame item = 0;
        In([&] {
            const wchar* coded = TextFormat(8, 7u, (const wchar*)text.c_str(), 0u);
            item = Add(96, 0, 0, &coded);
        });
        return item;
    }
    HFrame Hint(u32 flags, const std::u16string& text, u32 ms, u32 picture = 0) {
        HFrame item = 0;
        In([&] {
            GmHintNotice n{flags, TextFormat(8, 7u, (const wchar*)text.c_str(), 0u), picture, ms, 18};
            item = Add(95, 0, flags, &n);
        });
        return item;
    }
    HFrame Speech(u32 agent, const std::u16string& text, u32 ms, u32 route) {
        HFrame item = 0;
        In([&] {
            std::u16string name = u"Guard";
            const wchar* codedName = TextFormat(8, 7u, (const wchar*)name.c_str(), 0u);
            std::u16string nameCopy(codedName);
            GmSpeechNotice n{agent, (const wchar*)nameCopy.c_str(), TextFormat(8, 7u, (const wchar*)text.c_str(), 0u),
                             ms, route};
            item = Add(route ? 92 : 93, route ? 0 : 0x1000, agent, &n);
        });
        return item;
    }
    // {reading seconds, timer length}.
    std::pair<float, float> Times(HFrame item) {
        float t[2] = {-1, -1};
        In([&] { FrSendMsg(item, GM_HUD_ITEM_QUERY, nullptr, t); });
        return {t[0], t[1]};
    }
    bool Shown(HFrame item) {
        u32 shown = 0;
        In([&] { shown = FrIsValid(item) && FrIsShown(item); });
        return shown;
    }
    void Expire(HFrame item) {
        In([&] {
            FrTimerMsg t{0, 0};
            FrMsgSend(FrResolve(item), FR_MSG_TIMER, &t, nullptr);
        });
    }
    HFrame Current() {
        HFrame f = 0;
        In([&] { f = UiFrameQueueCurrent(); });
        return f;
    }
    // From here on the controls' texts wait until ReleaseTexts lets them arrive.
    void HoldTexts() {
        g_held.clear();
        In([] {
            CtlDrawCalls c = CtlDraw();
            c.setText = HoldText;
            CtlSetDrawCalls(c);
        });
    }
    void ReleaseTexts() {
        In([] {
            std::vector<HeldText> held;
            held.swap(g_held);
            for (const HeldText& t : held)
                if (FrIsValid(t.frame)) DecodeTextAtOnce(t.frame, (const wchar*)t.coded.c_str(), t.slot);
        });
    }
    CtlDrawCalls saved_{};
    HFrame host_ = 0;
};

TEST_F(GmTimedItems, EachItemShowsForItsReadingTime) {
    const struct {
        const char* what;
        u32 kind;  // 0 notify text, 1 hint, 2 balloon
        size_t chars;
        u32 ms;
        float reading, timer;
    } cases[] = {
        {"a short notify text stays the least 4 s", 0, 20, 0, 2.5f, 4},
        {"a long notify text its reading time and 1 s", 0, 60, 0, 5.5f, 6.5f},
        {"a hint without a time its text's time and 1 s", 1, 40, 0, 4, 5},
        {"a hint of 2000 ms 3 s whatever its text", 1, 40, 2000, 2, 3},
        {"a balloon without a duration its text's time and 1 s", 2, 40, 0, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string text = Chars(c.chars);
        HFrame item = c.kind == 0 ? Notify(text) : c.kind == 1 ? Hint(7, text, c.ms) : Speech(41, text, c.ms, 1);
        ASSERT_NE(0u, item);
        EXPECT_EQ(item, Current());
        EXPECT_TRUE(Shown(item));
        const auto t = Times(item);
        if (c.kind != 2) EXPECT_FLOAT_EQ(c.reading, t.first);
        EXPECT_FLOAT_EQ(c.timer, t.second);
        Expire(item);
        EXPECT_EQ(0u, Current());
        In([&] { FrDestroy(item); });
    }
}

TEST_F(GmTimedItems, OnlyOneItemOfAllQueuesShowsAtATime) {
    HFrame text = Notify(Chars(20));
    HFrame hint = Hint(3, Chars(40), 0);
    HFrame speech = Speech(41, Chars(10), 0, 0);
    ASSERT_NE(0u, text);
    ASSERT_NE(0u, hint);
    ASSERT_NE(0u, speech);
    EXPECT_TRUE(Shown(text));
    EXPECT_FALSE(Shown(hint));
    EXPECT_FALSE(Shown(speech));
    EXPECT_EQ(0.0f, Times(hint).second) << "a waiting hint has not started its timer";
    // Done, the notify text hands over to the highest queue that waits: the balloon.
    Expire(text);
    EXPECT_EQ(speech, Current());
    EXPECT_TRUE(Shown(speech));
    Expire(speech);
    EXPECT_EQ(hint, Current());
    EXPECT_FLOAT_EQ(5, Times(hint).second);
}

// A hint's picture is a 96 square beside its text, on the side nearer the screen's edge; a
// hint without one has none, and a picture word that names no file shows none, with a line.
TEST_F(GmTimedItems, AHintsPictureStandsBesideItsText) {
    TestLogCapture log;
    HFrame pictured = Hint(3, Chars(40), 2000, 0x7400);
    HFrame plain = Hint(4, Chars(40), 2000);
    HFrame broken = Hint(5, Chars(40), 2000, 0xFFFFFFF0);
    EXPECT_EQ(1u, log.Count("Hint: the picture 4294967280 is no file"));
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(plain, 1); }));
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(broken, 1); }));
    // Arranged in 400 x 120: the picture at one edge, the text 4 units past it (their places
    // as the hint sets them: left and right edges); measured, both side by side.
    In([&] {
        const float area[6] = {400, 120, 0, 0, 400, 120};
        FrMsgSend(FrResolve(pictured), FR_MSG_ARRANGE, (void*)area, nullptr);
    });
    struct Placed {
        FrPlacement picture, text;
    };
    const Placed p = OnGame([&] {
        return Placed{FrResolve(FrGetChild(pictured, 1))->rect.placement,
                      FrResolve(FrGetChild(pictured, 0))->rect.placement};
    });
    EXPECT_FLOAT_EQ(96, p.picture.x2 - p.picture.x1);
    EXPECT_FLOAT_EQ(96, p.picture.y2 - p.picture.y1);
    const float gap = p.picture.x1 == 0 ? p.text.x1 - p.picture.x2 : p.picture.x1 - p.text.x2;
    EXPECT_FLOAT_EQ(4, gap) << "the text starts 4 units past the picture";
    EXPECT_FLOAT_EQ(400 - 100, p.text.x2 - p.text.x1);
    FrSize wanted{0, 0};
    In([&] {
        CtlMeasureMsg m{400, 1000, &wanted};
        FrMsgSend(FrResolve(pictured), FR_MSG_MEASURE, &m, nullptr);
    });
    EXPECT_GE(wanted.h, 96.0f);
    EXPECT_GT(wanted.w, 100.0f);
}

TEST_F(GmTimedItems, AWaitingBalloonCutsTheShownOneToFourSeconds) {
    // Shown 2.5 s when another arrives: 1.5 s are left.
    HFrame first = Speech(41, Chars(10), 10000, 1);
    EXPECT_FLOAT_EQ(11, Times(first).second);
    In([] { TimeEngineAdvance(2500); });
    HFrame second = Speech(42, Chars(10), 10000, 1);
    EXPECT_FLOAT_EQ(1.5f, Times(first).second);
    EXPECT_FALSE(Shown(second));
    // With a third waiting when the second shows, its 10 s become 4 s.
    HFrame third = Speech(43, Chars(10), 3000, 1);
    Expire(first);
    EXPECT_EQ(second, Current());
    EXPECT_FLOAT_EQ(4, Times(second).second);
    // Shown 4 s, the next arrival ends it at once; a 3 s balloon keeps its 3 + 1 s.
    In([] { TimeEngineAdvance(4000); });
    HFrame fourth = Speech(44, Chars(10), 3000, 1);
    EXPECT_EQ(third, Current());
    EXPECT_FLOAT_EQ(4, Times(third).second);
    EXPECT_FALSE(Shown(fourth));
}

// A balloon whose turn came before its text was read has not shown yet: another balloon joining
// its queue does not end it unseen; it shows once read, for the 4 s a waiting balloon leaves.
TEST_F(GmTimedItems, ABalloonNotYetReadStaysWhenAnotherJoinsItsQueue) {
    Watch(0x1000007F, 8);
    HoldTexts();
    In([] { TimeEngineAdvance(5000); });
    HFrame first = Speech(41, Chars(60), 0, 1);
    ASSERT_EQ(first, Current());
    HFrame second = Speech(42, Chars(10), 0, 1);
    EXPECT_EQ(first, Current());
    ReleaseTexts();
    EXPECT_EQ(first, Current());
    EXPECT_TRUE(Shown(first));
    EXPECT_FLOAT_EQ(4, Times(first).second);
    ASSERT_EQ(1u, Seen(0x1000007F).size());
    EXPECT_EQ(41u, Seen(0x1000007F)[0].Word(6)) << "the first balloon's line is echoed";
    Expire(first);
    EXPECT_EQ(second, Current());
}

TEST_F(GmTimedItems, AShownBalloonIsEchoedToTheChatWithItsSpeaker) {
    Watch(0x1000007F, 8);
    HFrame balloon = Speech(41, u"Halt", 0, 0);
    ASSERT_TRUE(Shown(balloon));
    u32 style = 0;
    In([&] { style = FrTestStyle(balloon, 0x1000); });
    EXPECT_NE(0u, style) << "route 0 puts the portrait on the right";
    ASSERT_EQ(1u, Seen(0x1000007F).size());
    const SeenNotice echo = Seen(0x1000007F)[0];
    EXPECT_EQ(11u, echo.Word(0));
    EXPECT_EQ(41u, echo.Word(6));
    EXPECT_EQ(1u, echo.Word(7));
    EXPECT_EQ((std::vector<u32>{175322}), g_sounds);
}

// A balloon's heading is the speaker's name from the server's speech message; the balloon
// shows it and echoes it to the chat as a coded string. A speech whose name is no coded string
// is dropped with its log line where it arrives, before any balloon or chat line is made of it.
TEST_F(GmTimedItems, ASpeechWhoseSpeakerNameIsNoCodedStringMakesNoBalloon) {
    std::vector<std::u16string> names;
    g_noticeHook = [&names](u32 code, void* in) {
        if (code == 0x1000000C && in) names.push_back(Str(((const wchar* const*)in)[1]));
    };
    Watch(0x1000000C);
    const std::u16string guard = u"\x0108\x0107Guard\x0001", halt = u"\x0108\x0107Halt\x0001";
    TestLogCapture log;
    for (const std::u16string& name : {std::u16string(u"Guard"), std::u16string(u"\x0108\x0107Gu"), guard})
        ServerSend(0x9F, {41, name, 1, halt});
    Sync();
    g_noticeHook = nullptr;
    EXPECT_EQ(2u, log.Count("Invalid coded string received from server"));
    EXPECT_EQ(std::vector<std::u16string>{guard}, names);
}

TEST_F(GmTimedItems, TheBlurbBoxShowsAListAndPlaysItsSoundOncePerList) {
    HFrame queue = Queue(94);
    HFrame box = 0;
    In([&] { box = FrGetChild(queue, 0); });
    ASSERT_NE(0u, box);
    EXPECT_FALSE(Shown(box)) << "no text yet";
    auto lines = [&] {
        std::vector<std::pair<u32, u32>> out;  // {header text style, bullet shown}
        In([&] {
            HFrame list = FrGetChild(box, 0);
            for (HFrame l = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); l;
                 l = FrGetRelative(list, FR_REL_NEXT_CREATED, l)) {
                if (FrIsDestroying(l)) continue;
                HFrame bullet = FrGetChild(l, 1);
                out.push_back({FrGetTextStyle(FrGetChild(l, 0)), bullet && FrIsShown(bullet) ? 1u : 0u});
            }
        });
        return out;
    };
    In([] { ChCliMsgOnListAddText(TextFormat(8, 7u, u"Head", 0u), 1); });
    EXPECT_TRUE(Shown(box));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{8, 0}}), lines());
    In([] {
        ChCliMsgOnListAddText(TextFormat(8, 7u, u"one", 0u), 0);
        ChCliMsgOnListAddText(TextFormat(8, 7u, u"two", 0u), 0);
    });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{8, 0}, {7, 1}, {7, 1}}), lines());
    EXPECT_EQ((std::vector<u32>{144773}), g_sounds) << "appended lines play no sound";
    // The server clears the list: the next text starts afresh with the sound.
    In([] {
        ChCliMsgOnListNotice();
        ChCliMsgOnListAddText(TextFormat(8, 7u, u"again", 0u), 0);
    });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{7, 0}}), lines()) << "a single line has no bullet";
    EXPECT_EQ((std::vector<u32>{144773, 144773}), g_sounds);
}

// The protocol every timed item shares, for each of the four kinds: drawn on the shell's panel
// its kind names; an item whose reading time comes from its text waits for the text even when
// its turn has come and starts as soon as the text is read; an item whose text is read while
// another shows starts on its turn; withdrawn by its queue (71) it fades out without reporting
// and the next item shows; only its own timer ends it.
TEST_F(GmTimedItems, EveryKindWaitsForItsTextAndEndsWhenItsQueueOrTimerSays) {
    In([&] { FrCreate(host_, 0, 97, GmHudQueueProc(97), 0, nullptr); });
    HoldTexts();
    const std::u16string description = Chars(20);
    std::u16string name, text;
    In([&] {
        name = TextFormat(8, 7u, u"Sword", 0u);
        text = TextFormat(8, 7u, (const wchar*)description.c_str(), 0u);
    });
    const AcctCliPvpNotice unlock{3, (const wchar*)name.c_str(), (const wchar*)text.c_str(), 0};
    const struct {
        const char* what;
        u32 queue;
        float reading, timer;
        FrProc GmShellCalls::*base;  // null: none of the shell's
        u32 style;
    } cases[] = {
        {"a notify text", 96, 2.5f, 4, nullptr, 0},
        {"a hint", 95, 4, 5, &GmShellCalls::hintBalloon, 0x20},
        {"a balloon", 92, 4, 5, &GmShellCalls::tip, 0},
        {"an unlock, its description read at least 6 s", 97, 6, 7, &GmShellCalls::tip, 0x20},
    };
    // The procedures of the shell's that an item is drawn on.
    auto bases = [this](HFrame item) {
        return OnGame([item] {
            std::vector<FrProc> found;
            const GmShellCalls& shell = GmShell();
            for (const FrProcEntry& e : FrResolve(item)->entries)
                if (e.proc == shell.hintBalloon || e.proc == shell.tip) found.push_back(e.proc);
            return found;
        });
    };
    auto expectTimes = [&](HFrame item, float reading, float timer) {
        const auto t = Times(item);
        EXPECT_FLOAT_EQ(reading, t.first);
        EXPECT_FLOAT_EQ(timer, t.second);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HFrame item = 0;
        switch (c.queue) {
        case 96: item = Notify(Chars(20)); break;
        case 95: item = Hint(7, Chars(40), 0); break;
        case 92: item = Speech(41, Chars(40), 0, 1); break;
        default:
            In([&] {
                GmUnlockQueueItem m{0, 0, nullptr, &unlock, 1};
                FrSendMsg(FrGetChild(host_, 97), 75, &m, &item);
            });
        }
        ASSERT_NE(0u, item);
        EXPECT_EQ(c.base ? std::vector<FrProc>{GmShell().*c.base} : std::vector<FrProc>{}, bases(item));
        EXPECT_EQ(c.style, OnGame([&] { return FrTestStyle(item, c.style); }));
        EXPECT_EQ(item, Current());
        EXPECT_EQ(std::make_pair(0.0f, 0.0f), Times(item)) << "its turn came before its text";
        ReleaseTexts();
        expectTimes(item, c.reading, c.timer);
        // The next item's text is read while this one shows: it starts on its own turn.
        HFrame next = Hint(8, Chars(60), 0);
        ReleaseTexts();
        expectTimes(next, 5.5f, 0);
        // Withdrawn by its queue: it answers 0 (not hidden at once) and fades out to go.
        In([&] { FrSendMsg(FrGetParent(item), 74, (void*)(uintptr_t)FrGetChildId(item), nullptr); });
        EXPECT_TRUE(Shown(item));
        In([&] {
            const FrContentPart& fade = FrResolve(item)->content;
            EXPECT_NE(0u, fade.fadeMode & FR_FADE_DESTROY);
            EXPECT_EQ(0.0f, fade.fadeTo);
        });
        EXPECT_EQ(next, Current());
        expectTimes(next, 5.5f, 6.5f);
        // Another timer of the item leaves it; its timer 0 ends it and the queue moves on.
        In([&] {
            FrTimerMsg other{1, 0};
            FrMsgSend(FrResolve(next), FR_MSG_TIMER, &other, nullptr);
        });
        EXPECT_EQ(next, Current());
        Expire(next);
        EXPECT_EQ(0u, Current());
        In([&] {
            FrDestroy(item);
            FrDestroy(next);
        });
    }
}

}  // namespace
