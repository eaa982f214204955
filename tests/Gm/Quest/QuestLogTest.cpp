// The quest log window: its groups and their order, the entries' order, what it shows and
// selects when it opens, what selecting sends, the abandon button and its confirmation.
#include <gtest/gtest.h>

#include <map>

#include "Base/Rtl/Str.h"
#include "Gm/Quest/QuestFixture.h"
#include "Support/TestLog.h"

using namespace qtest;

namespace {

const u32 kEntry = 0x80000000;

u32 Hash(const char16_t* first) {
    const std::u16string coded = TextFormat(8, 7u, (const wchar*)first, 0u);
    return StrHashW((const wchar*)coded.c_str());
}

// The coded texts the controls were last given, by frame.
std::map<HFrame, std::u16string> g_coded;
void KeepCoded(HFrame frame, const wchar* coded, u32 slot) {
    g_coded[frame] = (const char16_t*)coded;
    DecodeAtOnce(frame, coded, slot);
}

TEST_F(QuestView, EntriesFallIntoGroupsByFlagsAndFirstText) {
    Begin();
    g_coded.clear();
    In([] {
        CtlDrawCalls c = CtlDraw();
        c.setText = KeepCoded;
        CtlSetDrawCalls(c);
    });
    struct Case {
        u32 id, flags;
        const char16_t* first;
        u32 kind;
    } cases[] = {
        {1, 0x10, u"Town", 0}, {2, 0x20, u"Side", 1},  {3, 0x40, u"Story", 2},
        {4, 0, u"Plain", 3},   {5, 0x40, u"Plain", 3},  // the same first text as quest 4: its group, kind and title
    };
    for (const Case& c : cases) FlaggedQuest(c.id, c.flags, c.first, u"Name");
    Objective(7, 1, u"Hold the gate");
    OpenLog();
    const u32 keys[] = {0, 1, Hash(u"Story"), Hash(u"Plain"), Hash(u"Plain")};
    for (u32 i = 0; i < 5; i++) {
        EXPECT_NE(0u, Entry(keys[i], cases[i].id + kEntry)) << cases[i].id;
        u32 kind = 9;
        In([&] { FrSendMsg(GroupOf(keys[i]), 76, nullptr, &kind); });
        EXPECT_EQ(cases[i].kind, kind) << cases[i].id;
    }
    // The mission's objectives are an entry of the current map's group.
    EXPECT_NE(0u, Entry(0, 0));
    // The groups' titles as their headers were given them: the current map's (map 200's row
    // names no text: the blank text takes its place), the side quests', and the first text in
    // the titles of its kind.
    In([&] {
        const std::u16string titles[4] = {
            (const char16_t*)TextFormat(1123, (u32)TEXT_PARAM_CODED1, TextFromId(1), 0u),
            (const char16_t*)TextFromId(1124),
            (const char16_t*)TextFormat(71288, (u32)TEXT_PARAM_CODED1, Literal(u"Story").c_str(), 0u),
            (const char16_t*)TextFormat(1125, (u32)TEXT_PARAM_CODED1, Literal(u"Plain").c_str(), 0u),
        };
        for (u32 i = 0; i < 4; i++) EXPECT_EQ(titles[i], g_coded[FrGetChild(FrGetChild(GroupOf(keys[i]), 0), 1)]) << i;
    });
    // Groups in kind order.
    EXPECT_EQ((std::vector<u32>{0, 1, Hash(u"Story"), Hash(u"Plain")}), Order(Groups()));
    // Removing a group's last entry removes the group.
    In([] { ChCliMsgOnQuestRemove(2); });
    EXPECT_EQ(0u, Group(1));
}

TEST_F(QuestView, EntriesFlaggedFourComeFirstThenByName) {
    Begin();
    FlaggedQuest(1, 0, u"Same", u"Charlie");
    FlaggedQuest(2, 0, u"Same", u"Alpha");
    FlaggedQuest(3, 0x04, u"Same", u"Zulu");
    FlaggedQuest(4, 0, u"Same", u"Bravo");
    OpenLog();
    HFrame entries = OnGame([&] { return FrGetChild(GroupOf(Hash(u"Same")), 1); });
    EXPECT_EQ((std::vector<u32>{3 + kEntry, 2 + kEntry, 4 + kEntry, 1 + kEntry}), Order(entries));
    // A quest added while the log is open takes its place, and is shown and selected at once.
    FlaggedQuest(5, 0, u"Same", u"Baker");
    In([] {
        u32 id = 5;
        FrPostNotice(0x10000148, &id, nullptr);
    });
    EXPECT_EQ((std::vector<u32>{3 + kEntry, 2 + kEntry, 5 + kEntry, 4 + kEntry, 1 + kEntry}), Order(entries));
    EXPECT_EQ(5u, Shown().id);
    EXPECT_EQ(5u, Selected().id);
}

TEST_F(QuestView, ACollapsedGroupStaysCollapsedForTheRun) {
    Begin();
    FlaggedQuest(1, 0, u"Fold", u"One");
    FlaggedQuest(2, 0, u"Open", u"Two");
    OpenLog();
    HFrame fold = Group(Hash(u"Fold"));
    EXPECT_TRUE(OnGame([&] { return FrIsShown(FrGetChild(fold, 1)) != 0; })) << "a new title is expanded";
    // The player closes the group's header.
    In([&] { FrSendMsg(FrGetChild(FrGetChild(fold, 0), 0), 70, nullptr, nullptr); });
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(fold, 1)) != 0; }));
    In([this] { Close(); });
    OpenLog();
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(GroupOf(Hash(u"Fold")), 1)) != 0; }));
    EXPECT_TRUE(OnGame([&] { return FrIsShown(FrGetChild(GroupOf(Hash(u"Open")), 1)) != 0; }));
}

TEST_F(QuestView, WhatTheLogShowsWhenItOpens) {
    Begin();
    // Nothing at all: nothing shown, no abandon button.
    OpenLog();
    EXPECT_EQ(QUEST_KIND_NONE, Shown().kind);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(ChildOf(0)) != 0; }));
    In([this] { Close(); });
    // An active quest without a marker while the mission has objectives: the mission's entry,
    // and the active quest stays active (nothing is sent).
    Objective(7, 1, u"Hold the gate");
    Quest(1, 0, u"First", u"Alpha", INFINITY, INFINITY);
    QuestOrders();
    OpenLog();
    EXPECT_EQ(QUEST_KIND_MISSION, Shown().kind);
    EXPECT_EQ(QUEST_KIND_MISSION, Selected().kind);
    EXPECT_TRUE(QuestOrders().empty());
    In([this] { Close(); });
    // With a marker the active quest is shown.
    Quest(1, 0, u"First", u"Alpha", 1500, 1500);
    OpenLog();
    EXPECT_EQ(QUEST_KIND_QUEST, Shown().kind);
    EXPECT_EQ(1u, Shown().id);
}

TEST_F(QuestView, SelectingMakesTheQuestActiveAndTheMissionClearsIt) {
    Begin();
    Objective(7, 1, u"Hold the gate");
    FlaggedQuest(2, 0, u"Other", u"Beta");
    Quest(1, 0, u"First", u"Alpha");
    OpenLog();
    QuestOrders();
    Press(Hash(u"First"), 1 + kEntry);
    EXPECT_TRUE(QuestOrders().empty()) << "the active quest is selected already";
    Press(Hash(u"Other"), 2 + kEntry);
    // The quest becomes the active one; its details are asked for (its texts did not come).
    auto sent = QuestOrders();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0x13u, sent[0].first);
    EXPECT_EQ(0x16u, sent[1].first);
    EXPECT_EQ(2u, U32(sent[1].second, 0));
    EXPECT_EQ(2u, Shown().id);
    Press(0, 0);
    sent = QuestOrders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x14u, sent[0].first);
    EXPECT_EQ(QUEST_KIND_MISSION, Shown().kind);
}

TEST_F(QuestView, TheAbandonButtonByTheSelectedQuest) {
    Begin();
    struct Case {
        u32 flags, privileged, shown, enabled;
    } cases[] = {{0x10, 0, 0, 0}, {0x08, 0, 1, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        Quest(1, c.flags | 0x01, u"First", u"Alpha");
        In([&] {
            if (c.privileged) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_PRIVILEGED;
            else MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_PRIVILEGED;
        });
        OpenLog();
        HFrame button = Child(0);
        EXPECT_EQ(c.shown, OnGame([&] { return FrIsShown(button); })) << c.flags << c.privileged;
        if (c.shown) EXPECT_EQ(c.enabled, OnGame([&] { return FrIsEnabled(button); })) << c.flags << c.privileged;
        EXPECT_EQ(c.shown && !c.enabled, OnGame([&] { return FrHasTip(button); })) << c.flags << c.privileged;
        In([this] { Close(); });
        In([] { ChCliMsgOnQuestRemove(1); });
    }
    In([] { MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_PRIVILEGED; });
}

TEST_F(QuestView, TheConfirmationAbandonsAndClosesWhenItsQuestGoes) {
    Begin();
    Quest(1, 0, u"First", u"Alpha");
    OpenLog();
    QuestOrders();
    In([&] { FrNotifyParent(ChildOf(0), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr); });
    HFrame box = Child(1);
    ASSERT_NE(0u, box);
    // The confirming button (the box's button 5) sends the abandon request.
    In([&] { FrNotifyParent(FrGetChild(box, 5), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr); });
    auto sent = QuestOrders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x12u, sent[0].first);
    EXPECT_EQ(1u, U32(sent[0].second, 0));
    EXPECT_EQ(0u, Child(1)) << "the box closes itself";
    // Asked again, the quest goes before the answer: the box goes with it.
    In([&] { FrNotifyParent(ChildOf(0), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr); });
    ASSERT_NE(0u, Child(1));
    In([] { ChCliMsgOnQuestRemove(1); });
    EXPECT_EQ(0u, Child(1));
    EXPECT_TRUE(QuestOrders().empty());
}

// The quest the log shows is removed by the server: the details empty, nothing stays
// selected and the abandon button goes; another quest's removal leaves the shown one alone,
// and the quest added again shows afresh.
TEST_F(QuestView, RemovingTheShownQuestEmptiesTheDetails) {
    Begin();
    Quest(2, 0, u"Second", u"Beta");
    Quest(1, 0, u"First", u"Alpha");
    OpenLog();
    ASSERT_EQ(1u, Shown().id);
    ASSERT_TRUE(OnGame([&] { return FrIsShown(ChildOf(0)) != 0; }));
    In([] { ChCliMsgOnQuestRemove(2); });
    EXPECT_EQ(1u, Shown().id);
    EXPECT_EQ(1u, Selected().id);
    In([] { ChCliMsgOnQuestRemove(1); });
    EXPECT_EQ(QUEST_KIND_NONE, Shown().kind);
    EXPECT_EQ(QUEST_KIND_NONE, Selected().kind);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(ChildOf(0)) != 0; }));
    EXPECT_EQ(0u, Entry(Hash(u"First"), 1 + kEntry));
    Quest(1, 0, u"First", u"Alpha");
    EXPECT_EQ(QUEST_KIND_QUEST, Shown().kind);
    EXPECT_EQ(1u, Shown().id);
    EXPECT_EQ(1u, Selected().id);
}

TEST_F(QuestView, QuestIdsThatWouldWrapAreRefused) {
    Begin();
    FlaggedQuest(0x7FFFFFFE, 0, u"Edge", u"Last");
    FlaggedQuest(0x80000001u, 0, u"Edge", u"Beyond");
    TestLogCapture log;
    OpenLog();
    EXPECT_NE(0u, Entry(Hash(u"Edge"), 0xFFFFFFFEu));
    EXPECT_EQ(1u, log.Count("beyond the log's range"));
    EXPECT_EQ((std::vector<u32>{0xFFFFFFFEu}), Order(OnGame([&] { return FrGetChild(GroupOf(Hash(u"Edge")), 1); })));
}

// Quest ids past the log's limit come by every way in: the server adds one (it becomes the
// active quest, with a marker), makes it active again and removes it. The log holds none of
// them and shows none: the mission's objectives entry, whose child id such an id would wrap to,
// stays listed, shown and selected throughout.
TEST_F(QuestView, QuestIdsPastTheLimitLeaveTheMissionsEntryAlone) {
    Begin();
    Objective(7, 1, u"Hold the gate");
    FlaggedQuest(1, 0x10, u"Town", u"Ward");
    ServerSend(0x49, {0x80000000u, agtest::P(1500, 1500), 0, kMap, 0, u"", u"", u"", 0});
    TestLogCapture log;
    OpenLog();
    EXPECT_EQ(QUEST_KIND_MISSION, Shown().kind) << Shown().id;
    EXPECT_EQ(QUEST_KIND_MISSION, Selected().kind);
    const Values moved{0x80000000u, agtest::P(1600, 1600), 0, kMap};
    ServerSend(0x53, moved);
    ServerSend(0x52, {0x80000000u});
    ServerSend(0x49, {0xFFFFFFFFu, agtest::P(1500, 1500), 0, kMap, 0, u"", u"", u"", 0});
    ServerSend(0x52, {0xFFFFFFFFu});
    EXPECT_NE(0u, Entry(0, 0)) << "the mission's objectives stay listed";
    EXPECT_NE(0u, Entry(0, 1 + kEntry));
    EXPECT_EQ(QUEST_KIND_MISSION, Shown().kind) << Shown().id;
    EXPECT_EQ(QUEST_KIND_MISSION, Selected().kind);
    EXPECT_EQ(2u, Order(OnGame([&] { return FrGetChild(GroupOf(0), 1); })).size());
    EXPECT_LE(3u, log.Count("beyond the log's range"));
}

// A quest the server sends again is listed once, as it is now: under a new first text it
// leaves its old group (which goes once empty) for the new one; under the same one it keeps its
// group; either way it shows its new name, in its place by that name.
TEST_F(QuestView, AQuestSentAgainIsListedOnceAsItIsNow) {
    Begin();
    FlaggedQuest(1, 0, u"Old", u"Zulu");
    FlaggedQuest(2, 0, u"Old", u"Bravo");
    FlaggedQuest(3, 0, u"New", u"Delta");
    OpenLog();
    auto name = [&](u32 key, u32 quest) {
        std::u16string out;
        In([&] {
            const HFrame entry = EntryOf(key, quest + kEntry);
            if (!entry) return;
            Array<wchar> text;
            CtlTextMlGetSourceText(FrGetChild(entry, 1), &text);
            out.assign((const char16_t*)text.data, StrLenW(text.data));
        });
        return out;
    };
    auto entries = [&](u32 key) { return Order(OnGame([&] { return FrGetChild(GroupOf(key), 1); })); };
    const u32 oldKey = Hash(u"Old"), newKey = Hash(u"New");
    // Flagged again (0x50) under the new first text, and added again (0x49, which keeps the
    // flags) under it too: each leaves the old group, which goes with its last entry.
    FlaggedQuest(1, 0, u"New", u"Alpha");
    EXPECT_EQ(0u, Entry(oldKey, 1 + kEntry));
    EXPECT_EQ((std::vector<u32>{1 + kEntry, 3 + kEntry}), entries(newKey));
    EXPECT_EQ(Literal(u"Alpha"), name(newKey, 1));
    EXPECT_EQ((std::vector<u32>{2 + kEntry}), entries(oldKey));
    Quest(2, 0, u"New", u"Echo");
    EXPECT_EQ(0u, Group(oldKey));
    EXPECT_EQ((std::vector<u32>{1 + kEntry, 3 + kEntry, 2 + kEntry}), entries(newKey));
    EXPECT_EQ((std::vector<u32>{newKey}), Order(Groups()));
    EXPECT_EQ(2u, Shown().id);
    EXPECT_EQ(2u, Selected().id);
    // Again under the same first text: the same entry, renamed and moved to its new place.
    FlaggedQuest(1, 0, u"New", u"Foxtrot");
    EXPECT_EQ((std::vector<u32>{3 + kEntry, 2 + kEntry, 1 + kEntry}), entries(newKey));
    EXPECT_EQ(Literal(u"Foxtrot"), name(newKey, 1));
}

// A quest's short texts that are no coded strings (0x49's and 0x50's name, second and location
// texts) are kept empty and logged: the log lists such a quest under the blank text, with the
// blank text as its name.
TEST_F(QuestView, QuestTextsThatAreNoCodedStringsShowTheBlankText) {
    Begin();
    OpenLog();
    TestLogCapture log;
    ServerSend(0x49, {12, agtest::P(1500, 1500), 0, 200, 0, u"Plain", u"Words", u"Here", 0});
    ServerSend(0x50, {13, 0x42, u"Side", u"Tale", u"", 0});
    EXPECT_EQ(5u, log.Count("is no coded string: it is left empty"));
    const u32 blank = StrHashW(u"");
    std::u16string blankText, names[2];
    In([&] {
        const wchar* t = TextFromId(1);
        blankText.assign((const char16_t*)t, StrLenW(t));
        const std::u16string flagged = (const char16_t*)TextFormat(1121, (u32)TEXT_PARAM_CODED1, t, 0u);
        for (u32 i = 0; i < 2; i++) {
            const HFrame entry = EntryOf(blank, 12 + i + kEntry);
            ASSERT_NE(0u, entry) << 12 + i;
            Array<wchar> text;
            CtlTextMlGetSourceText(FrGetChild(entry, 1), &text);
            names[i].assign(text.data, text.data + StrLenW(text.data));
        }
        EXPECT_EQ(flagged, names[1]) << "quest 13 is flagged 0x02";
    });
    EXPECT_EQ(blankText, names[0]);
    EXPECT_EQ((std::vector<u32>{blank}), Order(Groups())) << "one group: both first texts are empty";
    EXPECT_EQ(13u, Shown().id) << "the quest added last";
}

// The selection moving to another group's entry takes it from the first group, whose entries
// stay listed; so does a quest the server adds to a group of its own, which is shown and
// selected at once.
TEST_F(QuestView, SelectingInAnotherGroupKeepsEveryEntryListed) {
    Begin();
    FlaggedQuest(1, 0x10, u"Town", u"Ward");
    FlaggedQuest(2, 0, u"Road", u"Bridge");
    OpenLog();
    Press(0, 1 + kEntry);
    ASSERT_EQ(1u, Selected().id);
    Press(Hash(u"Road"), 2 + kEntry);
    EXPECT_EQ(2u, Selected().id);
    EXPECT_NE(0u, Entry(0, 1 + kEntry));
    Quest(3, 0, u"Hill", u"Cairn");
    EXPECT_EQ(3u, Selected().id);
    EXPECT_EQ(3u, Shown().id);
    EXPECT_NE(0u, Entry(0, 1 + kEntry));
    EXPECT_NE(0u, Entry(Hash(u"Road"), 2 + kEntry));
    EXPECT_EQ((std::vector<u32>{0, Hash(u"Hill"), Hash(u"Road")}), Order(Groups()));
    // Selecting nothing clears the selection and keeps the groups.
    In([&] {
        const QuestSelection none{QUEST_KIND_NONE, 0xFFFFFFFF};
        FrSendMsg(FrGetChild(log_, 3), 73, (void*)&none, nullptr);
    });
    EXPECT_EQ(QUEST_KIND_NONE, Selected().kind);
    EXPECT_EQ(3u, Order(Groups()).size());
}

}  // namespace
