// The skill unlock page: the profession buttons and their requests, the server's two lists,
// the linked pairs, the costs and the account features that cover them, the summary, the
// answers to an unlock.
#include <gtest/gtest.h>

#include <algorithm>

#include "Const/Const.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnUnlockFixture.h"

namespace vntest {
namespace {

enum : u32 { kSummary = 0, kUnlock = 1, kList = 4, kBalance = 5, kCost = 6 };

// Skills of the constant table: plain and elite ones of no pair, and a pair whose first
// member is the server's and whose second, the alternate version, is shown.
struct Skills {
    u32 plain = 1001, elite = 1002, pairServer = 1003, pairShown = 1004;
};

class VnUnlockSkill : public VnUnlock {
protected:
    void SetUp() override {
        VnUnlock::SetUp();
        In([this] {
            // {id, flags, linked skill}
            const u32 rows[4][3] = {{skills_.plain, 0, 3422},
                                    {skills_.elite, 4, 3422},
                                    {skills_.pairServer, 0, skills_.pairShown},
                                    {skills_.pairShown, 0x400000, skills_.pairServer}};
            for (const auto& row : rows) {
                ConstSkillRec r = {};
                r.id = row[0];
                r.flags = row[1];
                r.linkedSkill = row[2];
                r.profession = 1;
                r.listed = 1;
                r.nameId = 70000 + row[0];
                ConstSkillTestSet(row[0], &r);
            }
        });
    }
    void TearDown() override {
        In([this] {
            for (u32 s : {skills_.plain, skills_.elite, skills_.pairServer, skills_.pairShown})
                ConstSkillTestSet(s, nullptr);
        });
        VnUnlock::TearDown();
    }
    // The server's lists: skills the account has, skills it can unlock.
    void Lists(std::initializer_list<u32> unlocked, std::initializer_list<u32> locked, u32 kind = 16) {
        if (unlocked.size()) ServerSend(0xE1, {0u, V::Bytes(Words(unlocked))});
        if (locked.size()) ServerSend(0xE1, {2u, V::Bytes(Words(locked))});  // 2: the second list
        ServerSend(0xE2, {kind});
    }
    std::vector<std::pair<u32, u32>> Entries(HFrame page) {
        std::vector<std::pair<u32, u32>> out;
        In([&] {
            const GmSkListModel* m = nullptr;
            FrSendMsg(FrGetChild(page, kList), GM_SK_LIST_QUERY_MODEL, nullptr, &m);
            std::vector<GmCtlSkListEntryData> e;
            if (m) m->Entries(&e);
            for (const auto& d : e) out.push_back({d.skill, d.flags});
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    void Pick(HFrame page, u32 skill) {
        In([&] { FrSendMsg(FrGetChild(page, kList), 76, (void*)(uintptr_t)skill, nullptr); });
    }
    Skills skills_;
};

TEST_F(VnUnlockSkill, TheOwnProfessionIsCheckedAndAPickedProfessionAsksForItsList) {
    HFrame page = Open(16);
    const u32 professions[10] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    for (u32 i = 0; i < 10; i++) {
        HFrame b = Child(page, 8 + i);
        EXPECT_EQ(professions[i], Msg(b, 81)) << "button " << 8 + i;
        EXPECT_EQ(i == 0, Msg(b, 72) != 0) << "only the own profession (1) is checked: button " << 8 + i;
    }
    EXPECT_TRUE(Asked().empty()) << "the list comes with the server's notice";
    Notify(Child(page, 10), 7);  // profession 3 checked
    EXPECT_EQ(std::vector<u32>{0x10030000}, Asked());
    Notify(Child(page, 16), 7);  // profession 10
    EXPECT_EQ(std::vector<u32>{0x100A0000}, Asked());
}

TEST_F(VnUnlockSkill, TheListsShowTheLinkedMemberAndAnUnlockAsksForTheOther) {
    Points(5000);
    HFrame page = Open(16);
    const Skills& s = skills_;
    Lists({s.plain}, {s.pairServer, s.elite, 3500});
    std::vector<std::pair<u32, u32>> want = {{s.plain, 5}, {s.pairShown, 0}, {s.elite, 0}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, Entries(page)) << "a skill beyond the table is left out";
    Lists({}, {s.elite}, 15);
    EXPECT_EQ(want, Entries(page)) << "another page's lists";

    HFrame unlock = Child(page, kUnlock), cost = Child(page, kCost);
    Pick(page, s.plain);
    EXPECT_FALSE(Shown(cost)) << "an unlocked skill shows no cost";
    EXPECT_FALSE(Enabled(unlock));
    Pick(page, s.elite);
    EXPECT_TRUE(Shown(cost));
    EXPECT_EQ(0u, Text(Child(cost, 0)).rfind("1081{1:3000}", 0)) << Text(Child(cost, 0));
    Pick(page, s.pairShown);
    EXPECT_EQ(0u, Text(Child(cost, 0)).rfind("1081{1:1000}", 0)) << Text(Child(cost, 0));
    ASSERT_TRUE(Enabled(unlock));
    Press(unlock);
    EXPECT_EQ(std::vector<u32>{0x10000000 + s.pairServer}, Asked()) << "the request names the server's member";
    EXPECT_FALSE(Enabled(unlock)) << "while pending";

    // Done re-enables and plays the sound; the entry turns unlocked only on the account's word.
    ServerSend(0xCD, {16});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_BUY)}, g_sounds);
    EXPECT_TRUE(Enabled(unlock));
    auto flagsOf = [&](u32 shown) {
        for (const auto& [skill, flags] : Entries(page))
            if (skill == shown) return flags;
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(0u, flagsOf(s.pairShown));
    Post(0x100000C0, {s.pairServer});
    EXPECT_EQ(5u, flagsOf(s.pairShown));
    EXPECT_FALSE(Enabled(unlock)) << "the selection is unlocked now";
}

// A list that comes after the page was laid out shows in the next drawn frame: its view
// takes the grown content in (it once stayed where the empty content had left it, out of
// sight above the view).
// The profession buttons (children 8-17) share the row at the top: at the window's usual width
// and narrower, every one lies inside the page, none over the next.
TEST_F(VnUnlockSkill, TheProfessionButtonsStayInsideThePage) {
    HFrame page = Open(16);
    for (float width : {440.0f, 360.0f}) {
        SCOPED_TRACE(width);
        Resize(width, 520);
        FrRect area{}, last{};
        In([&] { FrGetFrameRect(&area, page); });
        for (u32 id = 8; id <= 17; id++) {
            FrRect r{};
            In([&] { FrGetFrameRect(&r, FrGetChild(page, id)); });
            EXPECT_GT(r.x1 - r.x0, 20.0f) << "button " << id;
            EXPECT_TRUE(r.x0 >= area.x0 && r.x1 <= area.x1 && r.y0 >= area.y0 && r.y1 <= area.y1)
                << "button " << id << " at " << r.x0 << ".." << r.x1 << ", the page " << area.x0 << ".." << area.x1;
            if (id > 8) EXPECT_GE(r.x0, last.x1) << "button " << id;
            last = r;
        }
    }
}

TEST_F(VnUnlockSkill, AListServedAfterTheLayoutShows) {
    HFrame page = Open(16);
    Resize(440, 520);
    Notify(Child(page, 10), 7);
    Lists({skills_.plain}, {skills_.elite, skills_.pairServer});
    In([] { FrLayoutPass(); });
    std::vector<u32> shown;
    In([&] {
        HFrame content = CtlViewGetContent(FrGetChild(FrGetChild(page, kList), 0));
        for (HFrame g = FrGetRelative(content, FR_REL_FIRST_CREATED, 0); g;
             g = FrGetRelative(content, FR_REL_NEXT_CREATED, g))
            for (HFrame e = FrGetRelative(g, FR_REL_FIRST_CREATED, 0); e; e = FrGetRelative(g, FR_REL_NEXT_CREATED, e))
                if (FrGetChildId(e) != 0 && FrIsVisible(e)) shown.push_back(FrGetChildId(e));
    });
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ((std::vector<u32>{skills_.plain, skills_.elite, skills_.pairShown}), shown);
}

TEST_F(VnUnlockSkill, AFeatureCoversItsClassAndAShortBalanceColoursTheCost) {
    Points(900);
    HFrame page = Open(16);
    Lists({}, {skills_.plain, skills_.elite});
    HFrame unlock = Child(page, kUnlock), cost = Child(page, kCost), text = Child(cost, 0);
    Pick(page, skills_.plain);
    EXPECT_FALSE(Enabled(unlock)) << "900 points for 1000";
    EXPECT_EQ(0xFFFC423Bu, Colour(text));
    Points(1000);
    EXPECT_TRUE(Enabled(unlock));
    EXPECT_EQ(0xFFFFEAB8u, Colour(text));
    EXPECT_EQ(0u, Text(Child(Child(page, kBalance), 0)).rfind("1070{1:1000}", 0));

    // Feature 44 (kind 3) covers plain skills: paid with nothing, the text names it.
    Points(0);
    Feature(44, 1);
    EXPECT_TRUE(Enabled(unlock));
    EXPECT_EQ(0xFFFFEAB8u, Colour(text));
    EXPECT_NE(std::string::npos, Text(text).find("1080{1:1,10:")) << Text(text);
    EXPECT_NE(std::string::npos, Text(text).find("2074")) << Text(text);
    Pick(page, skills_.elite);
    EXPECT_FALSE(Enabled(unlock)) << "it does not cover elite skills";
}

TEST_F(VnUnlockSkill, TheSummaryMarksTheCoveringFeatureAndGivesWayBelow250Units) {
    Points(0);
    HFrame page = Open(16);
    Lists({}, {skills_.plain, skills_.elite});
    HFrame summary = Child(page, kSummary), text = Child(summary, 0);
    Resize(440, 700);
    EXPECT_FALSE(Shown(summary)) << "no feature owned";
    Feature(44, 1);  // kind 3 (text 2074): plain skills
    Feature(5, 2);   // kind 0 (text 2076)
    Resize(440, 701);
    EXPECT_TRUE(Shown(summary));
    Pick(page, skills_.plain);
    const std::string marked = Text(text);
    EXPECT_EQ(0u, marked.rfind("1066{10:1067{", 0)) << marked;
    const size_t mark = marked.find("<c=@Quest>");
    ASSERT_NE(std::string::npos, mark) << marked;
    EXPECT_LT(mark, marked.find("2074")) << "the covering feature is marked";
    EXPECT_GT(marked.find("</c>"), marked.find("2074"));
    EXPECT_GT(marked.find("2076"), marked.find("</c>")) << "the other is not";
    Pick(page, skills_.elite);
    EXPECT_EQ(std::string::npos, Text(text).find("<c=@Quest>")) << "kind 4 covers elite skills, and is not owned";
    Resize(440, 300);
    EXPECT_FALSE(Shown(summary)) << "too little room";
    Resize(440, 700);
    EXPECT_TRUE(Shown(summary));
}

TEST(VnUnlockTables, TheCoveringFeatureOfEachCostKind) {
    // {cost kind, feature kind 0 owned, feature kind 2 owned, covering kind}
    const u32 rows[][4] = {{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 1, 2}, {1, 0, 0, 1},
                           {2, 1, 1, 3}, {3, 0, 0, 4}, {4, 0, 0, 5}};
    for (const auto& row : rows) {
        const u32 owned0 = row[1], owned2 = row[2];
        static u32 s0, s2;
        s0 = owned0, s2 = owned2;
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.featureOwned = [](u32 kind) { return kind == 0 ? s0 : kind == 2 ? s2 : 0u; };
        });
        EXPECT_EQ(row[3], VnUnlockFeatureKind(row[0])) << "cost kind " << row[0];
    }
    GmShellInstall(nullptr);
}

}  // namespace
}  // namespace vntest
