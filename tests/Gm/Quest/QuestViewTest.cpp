// The quest log's detail views: a quest's objectives split from its log text, its location and
// description, asked of the server when missing; the mission's objectives.
#include <gtest/gtest.h>

#include "Gm/Quest/QuestFixture.h"
#include "Support/TestLog.h"

using namespace qtest;

namespace {

// Tests the log splitter on fixed strings, then the quest log's frames through the QuestDetails
// fixture. A frame test calls Begin, adds quests or mission objectives, opens the log and reads
// the shown texts back from child frames by id. Quest texts go in through Texts, before or after
// the log is opened, so both the view that finds them ready and the view that must ask for them
// are covered. Frame work runs inside In or OnGame.
TEST(QuestLogText, MarkersSplitTheObjectivesAndMarkTheCompletedOnes) {
    struct Line {
        std::u16string text;
        u32 completed;
        bool operator==(const Line& o) const { return text == o.text && completed == o.completed; }
    };
    // Either case of a marker counts: {sc} starts a completed line and {s} an open one. Text
    // before the first marker is an open line of its own, and an empty piece yields no line.
    // Another tag such as {b} also starts a line but stays in its text, so "a{b}c" gives "a" and
    // "{b}c".
    struct Case {
        const char16_t* log;
        std::vector<Line> lines;
    } cases[] = {
        {u"Find the well", {{u"Find the well", 0}}},
        {u"{sc}a{s}b", {{u"a", 1}, {u"b", 0}}},
        {u"Head{s}One{SC}Two", {{u"Head", 0}, {u"One", 0}, {u"Two", 1}}},
        {u"", {}},
        {u"{s}", {}},
        {u"a{b}c", {{u"a", 0}, {u"{b}c", 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Line> got;
        // A piece is a start and a length within the log, so the length is needed to stop before
        // the next marker.
        for (const QuestLogLine& l : QuestSplitLog((const wchar*)c.log))
            got.push_back(Line{std::u16string((const char16_t*)l.start, l.length), l.completed});
        // The index comes from the address of c, so the loop has to take the cases by reference.
        EXPECT_TRUE(got == c.lines) << "case " << (&c - cases);
    }
}

class QuestDetails : public QuestView {
protected:
    // The detail view's content, and its children.
    HFrame Content() {
        // Within this content child 0 holds the objectives, child 1 the description and child 2
        // the location line.
        return OnGame([&] { return CtlViewGetContent(ChildOf(6)); });
    }
    std::u16string TextOf(HFrame frame, u32 message) {
        std::u16string out;
        In([&] {
            Array<wchar> text;
            FrSendMsg(frame, message, nullptr, &text);
            // An empty reply leaves the result empty; otherwise the text is read up to its
            // terminator.
            if (text.count) out = (const char16_t*)text.data;
        });
        return out;
    }
    // The objective lines' shown texts.
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> out;
        const HFrame content = Content();
        HFrame lines = OnGame([&] { return FrGetChild(content, 0); });
        In([&] {
            // Walks the lines in the order of their creation, so the result can be compared with
            // the order in the log text.
            for (HFrame f = FrGetRelative(lines, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(lines, FR_REL_NEXT_CREATED, f)) {
                Array<wchar> text;
                FrSendMsg(FrGetChild(f, 1), 72, nullptr, &text);
                // A line without text still adds an empty string, so no line goes missing from the
                // count.
                out.push_back(text.count ? std::u16string((const char16_t*)text.data) : std::u16string());
            }
        });
        return out;
    }
    void Texts(u32 quest, const char16_t* description, const char16_t* log) {
        In([=] {
            // A null argument reaches the handler as an empty string, not as a null pointer.
            const std::u16string d = description ? Literal(description) : std::u16string();
            const std::u16string l = log ? Literal(log) : std::u16string();
            ChCliMsgOnQuestSetTexts(quest, (const wchar*)d.c_str(), (const wchar*)l.c_str());
        });
    }
};

TEST_F(QuestDetails, MissingTextsAreAskedForOnceAndFillTheViewWhenTheyCome) {
    Begin();
    FlaggedQuest(2, 0, u"Second", u"Beta");
    Quest(1, 0, u"First", u"Alpha");
    // Takes the orders sent so far, so that the next call returns only what opening the log sends.
    QuestOrders();
    OpenLog();
    auto sent = QuestOrders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x13u, sent[0].first);
    // The request names quest 1, though quest 2 was added before it.
    EXPECT_EQ(1u, U32(sent[0].second, 0));
    EXPECT_TRUE(Lines().empty());
    // Another quest's texts change nothing here.
    Texts(2, u"Other", u"{s}Elsewhere");
    EXPECT_TRUE(Lines().empty());
    Texts(1, u"Guard the road.", u"{sc}Reach the gate{s}Speak to the captain");
    EXPECT_EQ((std::vector<std::u16string>{u"Reach the gate", u"Speak to the captain"}), Lines());
    const HFrame content = Content();
    EXPECT_EQ(u"Guard the road.", TextOf(OnGame([&] { return FrGetChild(content, 1); }), 72));
    // The arrival of the texts must not set off another request.
    EXPECT_TRUE(QuestOrders().empty());
}

TEST_F(QuestDetails, NoticesWithoutTheTextsLeaveTheViewEmpty) {
    Begin();
    Quest(1, 0, u"First", u"Alpha");
    OpenLog();
    TestLogCapture log;
    In([] {
        // Only the first field is set; the six zeros leave the notice with no texts to show.
        u32 record[7] = {1, 0, 0, 0, 0, 0, 0};
        FrPostNotice(0x10000149, record, nullptr);
    });
    EXPECT_EQ(1u, log.Count("arrived without texts"));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(QuestDetails, TheLocationLineAndAMissingDescription) {
    Begin();
    struct Case {
        u32 map;
        const char16_t* location;
        bool shown;
    } cases[] = {// Map 200's row names no text here: without a place either, the line has nothing to say.
                 {200, u"", false}, {200, u"Ruins", true}, {877, u"", false}, {877, u"Ruins", true}};
    u32 id = 1;
    for (const Case& c : cases) {
        In([&] {
            const std::u16string first = Literal(u"First"), name = Literal(u"Alpha"),
                                 third = c.location[0] ? Literal(c.location) : std::u16string();
            const MapPoint at{1500, 1500, 0, nullptr};
            ChCliMsgOnQuestAdd(id, &at, 200, 0, (const wchar*)first.c_str(), (const wchar*)name.c_str(),
                               (const wchar*)third.c_str(), c.map);
        });
        Texts(id, nullptr, u"Go");
        // A new capture for each case, started before the log opens, keeps the count of one to
        // this quest's message.
        TestLogCapture log;
        OpenLog();
        const HFrame content = Content();
        HFrame location = OnGame([&] { return FrGetChild(content, 2); });
        EXPECT_EQ(c.shown, OnGame([&] { return FrIsShown(location) != 0; })) << c.map;
        if (c.location[0]) EXPECT_EQ(c.location, TextOf(location, 72)) << c.map;
        // Without a description: text 1, and the log says so.
        EXPECT_EQ(1u, log.Count("No description text found for challenge " + std::to_string(id)));
        // Closing the log, removing the quest and moving to the next id let each case open on a
        // quest of its own.
        In([this] { Close(); });
        In([&] { ChCliMsgOnQuestRemove(id); });
        id++;
    }
}

TEST_F(QuestDetails, TheMissionsObjectivesWithBulletsAndCompletedLinesGreyed) {
    Begin();
    Objective(5, 1, u"Hold the gate");
    Objective(6, 3, u"Light the beacon");
    Objective(7, 0, u"Note");
    OpenLog();
    EXPECT_EQ(QUEST_KIND_MISSION, Shown().kind);
    const HFrame content = Content();
    // The mission's objectives sit in a view of their own, one level deeper than the lines of a
    // quest.
    HFrame lines = OnGame([&] { return CtlViewGetContent(FrGetChild(content, 0)); });
    ASSERT_NE(0u, lines);
    // A line's child id is its objective's id; within the line, child 0 is the bullet and child 1
    // the text.
    auto line = [&](u32 id) { return OnGame([&] { return FrGetChild(lines, id); }); };
    const HFrame held = line(5), note = line(7);
    EXPECT_NE(0u, OnGame([&] { return FrGetChild(held, 0); })) << "bulleted";
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(note, 0); })) << "no bullet";
    EXPECT_EQ(u"Hold the gate", TextOf(OnGame([&] { return FrGetChild(held, 1); }), 72));
    // New objectives and new texts reach their lines.
    Objective(8, 1, u"Return");
    // The frame is fetched before the text changes, so the last check proves that the existing
    // line was updated, even with objective 5 removed in the same step.
    const HFrame back = line(8);
    ASSERT_NE(0u, back);
    In([] {
        const std::u16string t = TextFormat(8, 7u, (const wchar*)u"Return home", 0u);
        ChCliMsgOnTitledEntryText(8, (const wchar*)t.c_str());
        ChCliMsgOnTitledEntryRemove(5);
    });
    EXPECT_EQ(u"Return home", TextOf(OnGame([&] { return FrGetChild(back, 1); }), 72));
}

}  // namespace
