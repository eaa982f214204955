// The feats board over the loopback mission server (the entries of a category, their rank
// icons and texts, the tooltips, the refreshes and the 60-second cache, notices of another
// board and boards the table does not have, the title its opener's name), its detail tooltip,
// and the credits: the names' split and columns, a shorter text replacing a longer one, the
// chapter window and the rolling credits that close once they have passed.
#include <unistd.h>

#include <map>

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Feat/FeatInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmShell.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Text/TextFileWriter.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

std::map<HFrame, std::string> g_shown;
void RecordText(HFrame frame, const wchar* coded, u32 slot) {
    if (slot == 0) g_shown[frame] = uitest::Describe(coded);
    DecodeTextAtOnce(frame, coded, slot);
}

TEST(CreditsNames, SplitAtSemicolonsKeepingQuotedOnes) {
    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u"Ann;Bo;Cy", {u"Ann", u"Bo", u"Cy"}},
        {u";;Ann;;Bo;", {u"Ann", u"Bo"}},
        {u"\"Ann;Bo\";Cy", {u"Ann;Bo", u"Cy"}},
        {u"", {}},
        {u"Solo", {u"Solo"}},
    };
    for (const auto& [text, names] : cases) EXPECT_EQ(names, CreditsSplitNames(text.c_str()));
}

class FeatWindows : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        GmShellInstall(nullptr);
        FeatInstall(true);
        CtlDrawCalls c = CtlDraw();
        c.setText = RecordText;
        saved_ = CtlSetDrawCalls(c);
        g_shown.clear();
        Start(0);
        In([] { FrSetScreenSize(1000, 800); });
    }
    void TearDown() override {
        In([this] {
            for (HFrame f : frames_)
                if (FrIsValid(f)) FrDestroy(f);
        });
        for (u32 i = 0; i < 4; i++) ConstWorldMapTestSet(i, nullptr);
        FeatInstall(false);
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
    }
    HFrame Make(u32 style, FrProc proc, uintptr_t param, FrSize size) {
        HFrame f = OnGame([&] {
            HFrame made = FrCreate(0, style, 900 + (u32)frames_.size(), proc, param, nullptr);
            FrSetRectAnchored(made, FrPoint{0, 0}, size);
            FrLayoutPass();
            return made;
        });
        frames_.push_back(f);
        return f;
    }
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    std::string TextOf(HFrame f) {
        return OnGame([&] { return g_shown.count(f) ? g_shown[f] : std::string(); });
    }
    // Feat requests (message 147) the server received since the last call: {board, category}.
    std::vector<std::pair<u32, u32>> FeatRequests() {
        Sync();
        std::vector<std::pair<u32, u32>> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == 0x93) out.push_back({(u32)got[i].v[0].n, (u32)got[i].v[1].n});
        seen_ = got.size();
        return out;
    }
    // The entries of a category page in order.
    std::vector<HFrame> Entries(HFrame board, u32 category) {
        return OnGame([&] {
            std::vector<HFrame> out;
            HFrame page = 0;
            FrSendMsg(FrGetChild(board, 1), 74, (void*)(uintptr_t)category, &page);
            HFrame list = FrGetChild(CtlViewGetContent(page), 1);
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(f);
            return out;
        });
    }
    void Serve(u32 board, u32 category, u32 count) {
        for (u32 rank = 0; rank < count; rank++)
            ServerSend(0x194, {board, rank == 1 ? 1u : 0u, category, rank, 100 - rank, u"Name", 1, u"detail"});
        ServerSend(0x195, {board, category});
        Sync();
    }
    void Notice(HFrame f, u32 code, u32 a, u32 b) {
        In([&] {
            u32 words[2] = {a, b};
            FrSendMsg(f, code, words, nullptr);
        });
    }
    CtlDrawCalls saved_{};
    std::vector<HFrame> frames_;
};

TEST_F(FeatWindows, ACategoryShowsRanksAsIconsThenTextAndTipsOnlyWithDetails) {
    HFrame board = Make(0x20, FeatBoardProc, 0, FrSize{420, 500});
    FeatRequests();
    Notice(board, FEAT_NOTICE_OPEN, 0, 2);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{2, 0}}), FeatRequests());
    Serve(2, 0, 4);
    const std::vector<HFrame> entries = Entries(board, 0);
    ASSERT_EQ(4u, entries.size());
    for (u32 rank = 0; rank < 4; rank++) {
        EXPECT_EQ(rank < 3, Child(entries[rank], 3) != 0) << "the rank icon of rank " << rank;
        EXPECT_EQ(rank >= 3, Child(entries[rank], 0) != 0) << "the rank text of rank " << rank;
        EXPECT_EQ(rank == 1, OnGame([&] { return FrHasTip(entries[rank]) != 0; })) << rank;
    }
    EXPECT_NE(std::string::npos, TextOf(Child(entries[3], 0)).find("27505"));
    EXPECT_NE(std::string::npos, TextOf(Child(entries[3], 0)).find("4"));
    // The headers and tabs of the categories.
    EXPECT_EQ((std::vector<u32>{31715, 31843, 58890}),
              (std::vector<u32>{FeatTabText(0), FeatTabText(1), FeatTabText(2)}));
    EXPECT_EQ((std::vector<u32>{32232, 32233, 58891}),
              (std::vector<u32>{FeatHeaderText(0), FeatHeaderText(1), FeatHeaderText(2)}));
}

TEST_F(FeatWindows, RefreshesAskTheServerOnlyOnceAMinute) {
    HFrame board = Make(0x20, FeatBoardProc, 0, FrSize{420, 500});
    Notice(board, FEAT_NOTICE_OPEN, 0, 2);
    Serve(2, 0, 2);
    FeatRequests();
    // Another tab: asked for; back to the first within 60 s: refilled from the cache.
    In([&] { CtlPageSelect(FrGetChild(board, 1), 1, 1); });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{2, 1}}), FeatRequests());
    Serve(2, 1, 1);
    In([&] { CtlPageSelect(FrGetChild(board, 1), 0, 1); });
    EXPECT_TRUE(FeatRequests().empty());
    EXPECT_EQ(2u, Entries(board, 0).size());
    auto timerAfter = [&](u32 ms) {
        In([&] {
            TimeEngineAdvance(ms);
            FrTimerMsg timer{0, 30};
            FrMsgSend(FrResolve(board), FR_MSG_TIMER, &timer, nullptr);
        });
    };
    // The 30-second timer within the minute: answered from the cache.
    timerAfter(30000);
    EXPECT_TRUE(FeatRequests().empty());
    EXPECT_EQ(2u, Entries(board, 0).size());
    // Once the answer is older than a minute: asked again.
    timerAfter(31000);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{2, 0}}), FeatRequests());
    // A notice for another board leaves the page as it is.
    Serve(5, 0, 3);
    EXPECT_EQ(2u, Entries(board, 0).size());
}

// The board is titled with the name of the character who opens it, a coded string as the
// server sends it (here a literal name): decoded, the title reads the name, not the name's
// coded words quoted as text.
TEST_F(FeatWindows, TheTitleReadsTheNameOfTheCharacterWhoOpensTheBoard) {
    In([] {
        // Text 8 of this test's string file shows its text parameter alone.
        std::vector<std::u16string> texts(4096);
        texts[8] = u"%str1%";
        const std::string path = std::string(TestDataRoot()) + "/feat_strings.dat";
        TestWriteFile(path, textfile::StringFile(texts));
        static std::u16string name;
        name = TestClientPath(path);
        static const wchar* names[1];
        names[0] = (const wchar*)name.c_str();
        TextCacheSetCallback([](u32) {}, 4096);
        TextCacheSetFiles(TextGetLanguage(), 1, names);
    });
    ServerSend(0x56, {13, 501, 502, 0x00FF0000, 0, 0x10, 3, 14, u"\x0108\x0107Mira\x0001"});
    Character(300, 0x2000000D, 0);
    HFrame board = Make(0x20, FeatBoardProc, 0, FrSize{420, 500});
    Notice(board, FEAT_NOTICE_OPEN, 300, 2);
    auto title = [&] {
        return OnGame([&] {
            TextTick(128);
            return std::u16string(FrGetTitle(board));
        });
    };
    std::u16string shown;
    for (int i = 0; i < 5000 && (shown = title()).empty(); i++) usleep(1000);
    EXPECT_EQ(u"Mira", shown);
    // An agent that is gone leaves the title as it is.
    Notice(board, FEAT_NOTICE_OPEN, 301, 3);
    EXPECT_EQ(u"Mira", title());
}

TEST_F(FeatWindows, ABoardTheTableDoesNotHaveIsRefused) {
    TestLogCapture log;
    HFrame board = Make(0x20, FeatBoardProc, 0, FrSize{420, 500});
    FeatRequests();
    Notice(board, FEAT_NOTICE_OPEN, 0, 13);
    EXPECT_TRUE(FeatRequests().empty());
    EXPECT_TRUE(log.Contains("FeatBoard: board 13"));
}

TEST_F(FeatWindows, TheDetailTipPutsBulletsOnlyBetweenDetails) {
    ServerSend(0x194, {3, 1, 0, 0, 7, u"One", 1, u"alone"});
    ServerSend(0x194, {3, 1, 0, 1, 7, u"Three", 3, u"a", u"b", u"c"});
    ServerSend(0x195, {3, 0});
    Sync();
    FeatTipData one{3, 0, 0}, three{3, 0, 1}, missing{3, 0, 9};
    HFrame a = Make(0, FeatDetailProc, (uintptr_t)&one, FrSize{300, 120});
    HFrame b = Make(0, FeatDetailProc, (uintptr_t)&three, FrSize{300, 120});
    HFrame c = Make(0, FeatDetailProc, (uintptr_t)&missing, FrSize{300, 120});
    EXPECT_NE(0u, Child(a, 3));
    EXPECT_EQ(0u, Child(a, 11)) << "one detail, no bullet";
    for (u32 id : {3u, 4u, 5u, 11u, 12u}) EXPECT_NE(0u, Child(b, id)) << id;
    EXPECT_EQ(0u, Child(b, 13));
    EXPECT_EQ(0u, Child(c, 1)) << "no record, an empty tip";
}

// ---- the credits ----

ConstWorldMapRec Row(u32 chapter, u32 header, u32 one, u32 two) { return {chapter, {header, TEXT_ID_NONE, one, two}}; }

TEST_F(FeatWindows, TwoColumnNamesAlternateAndAShorterTextRemovesLines) {
    const ConstWorldMapRec row = Row(2, 500, TEXT_ID_NONE, 501);
    HFrame category = Make(0, CreditsCategoryProc, (uintptr_t)&row, FrSize{400, 400});
    auto deliver = [&](const std::u16string& text) {
        In([&] {
            FrTextArrived arrived{0x1000003, text.c_str()};
            FrMsgSend(FrResolve(category), FR_MSG_TEXT_ARRIVED, &arrived, nullptr);
            FrLayoutPass();
        });
    };
    auto x = [&](u32 id) {
        return OnGame([&] {
            FrPoint p{};
            FrSize s{}, parent{};
            u32 flags = 0;
            FrGetGeometry(FrGetChild(category, id), &p, &s, &parent, &flags);
            return p.x;
        });
    };
    deliver(u"Ann;Bo;Cy");
    EXPECT_EQ(0.0f, x(0x1000003));
    EXPECT_EQ(200.0f, x(0x1000004));
    EXPECT_EQ(0.0f, x(0x1000005));
    deliver(u"Ann;Bo");
    EXPECT_EQ(0u, Child(category, 0x1000005)) << "the surplus line goes";
    EXPECT_NE(0u, Child(category, 0x1000004));
    // A lone name of a category without one-column names takes the full width.
    deliver(u"Solo");
    EXPECT_NE(0u, Child(category, 2));
    EXPECT_EQ(0u, Child(category, 0x1000003));
}

TEST_F(FeatWindows, TheChapterWindowListsItsRowsAndRollingCreditsPass) {
    const ConstWorldMapRec rows[3] = {Row(3, 600, 601, TEXT_ID_NONE), Row(2, 602, 603, TEXT_ID_NONE),
                                      Row(3, 604, 605, TEXT_ID_NONE)};
    for (u32 i = 0; i < 3; i++) ConstWorldMapTestSet(i, &rows[i]);
    HFrame window = Make(0x1000, CreditsListProc, 0, FrSize{300, 300});
    In([&] { FrSendMsg(window, 70, (void*)3, nullptr); });
    auto items = [&](HFrame list) {
        return OnGame([&] {
            std::vector<u32> out;
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f));
            return out;
        });
    };
    HFrame list = OnGame([&] { return CtlViewGetContent(FrGetChild(window, 0)); });
    EXPECT_EQ((std::vector<u32>{0, 2}), items(list)) << "chapter 3's rows in table order";
    // Choosing chapter 2 in the drop list.
    In([&] { FrNotifyParent(FrGetChild(window, 1), 6, (void*)1, nullptr); });
    EXPECT_EQ((std::vector<u32>{1}), items(list));
    In([&] { FrSendMsg(window, 70, (void*)5, nullptr); });
    EXPECT_TRUE(items(list).empty()) << "chapter 5 has no rows";

    // Rolling credits of an empty chapter close once the visible height has scrolled by.
    HFrame rolling = Make(0x80, CreditsListProc, 0, FrSize{400, 160});
    In([&] {
        FrSendMsg(rolling, 70, (void*)1, nullptr);
        FrLayoutPass();
    });
    // Nothing to list: they end once their own height has scrolled by.
    const float height = OnGame([&] {
        FrRect r{};
        FrGetFrameRect(&r, rolling);
        return r.y1 - r.y0;
    });
    const float end = OnGame([&] { return CreditsGetRoll(rolling).end; });
    EXPECT_EQ(height, end);
    auto tick = [&](u32 ms) {
        In([&] {
            TimeEngineAdvance(ms);
            float dt = 0;
            FrMsgSend(FrResolve(rolling), FR_NOTICE_TICK, &dt, nullptr);
        });
    };
    tick(5000);
    EXPECT_NEAR(80.0f, OnGame([&] { return CreditsGetRoll(rolling).offset; }), 1.0f) << "16 units a second";
    tick((u32)(end / 0.016f) - 5000 + 100);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(rolling) != 0; }));
}

}  // namespace
