// The skill list control and the deck builder as frames: the first skill of an empty list is
// selected and told to the owner, copies of a skill share a group that goes with the last one,
// a grouping chosen in one list regroups every list, the card gives way on a short list; the
// deck builder lists the player's pool with its copies and follows the pool's notices, tells
// which agent it edits, sends the secondary profession, lets a bar skill dropped on it leave the
// bar in an outpost, and its attribute panel's + raises an attribute.
#include <algorithm>
#include <map>
#include <vector>

#include "AcctCli/AcctCliInt.h"
#include "ChCli/ChCliInt.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Fr/FrTestUtil.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"
#include "Pr/Pr.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace sklistwindowtest {
namespace {

enum : u32 { SK = 400 };

std::vector<GmCtlSkListEntryData> g_reports;
u32 g_allowDrag;
std::vector<u32> g_agentNotices;

// An owner window of a list: keeps the selection reports and answers the drag question.
u32 OwnerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 8) g_reports.push_back(n->in ? *(const GmCtlSkListEntryData*)n->in : GmCtlSkListEntryData{});
        if (n->code == 7 && n->out) *(u32*)n->out = g_allowDrag;
        return 1;
    }
    if (r->message == 0x1000018A && in) g_agentNotices.push_back(*(const u32*)in);
    return FrDefProc(r, in, out);
}

class SkWindows : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        In([] { gmtest::RegisterDisplayWindows(); });
        Skill(SK, [](ConstSkillRec& r) { r.nameId = 7000, r.attribute = 1, r.profession = 1; });
        Skill(SK + 1, [](ConstSkillRec& r) { r.nameId = 7001, r.attribute = 2, r.profession = 2; });
        g_reports.clear();
        g_agentNotices.clear();
        g_allowDrag = 0;
    }
    void TearDown() override {
        In([this] {
            for (HFrame f : frames_)
                if (FrIsValid(f)) FrDestroy(f);
            GmCtlSkListPrefSetGrouping(0);
            GmDeckBuilderForget();
            ChCliContext* c = ChCliGetCtx();
            c->professions.clear();
            c->unlockedSkills.clear();
            c->unlockCounts.clear();
        });
        SkFixture::TearDown();
    }
    HFrame Owner(float w, float h) {
        HFrame f = 0;
        In([&] {
            f = FrCreate(0, 0, 90 + (u32)frames_.size(), OwnerProc, 0, nullptr);
            FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{w, h});
            FrRegisterNotice(f, 0x1000018A);
        });
        frames_.push_back(f);
        sizes_[f] = FrSize{w, h};
        return f;
    }
    HFrame MakeList(HFrame owner, u32 style = 0) {
        HFrame l = 0;
        In([&] {
            l = FrCreate(owner, style, 1, GmCtlSkListProc, 0, nullptr);
            FrSetRectAnchored(l, FrPoint{0, 0}, sizes_[owner]);
            FrLayoutPass();
        });
        return l;
    }
    void Add(HFrame list, u32 skill) {
        In([&] {
            GmCtlSkListEntryData d{skill, 0};
            FrSendMsg(list, 71, &d, nullptr);
        });
    }
    // The list's groups: key and the item ids of the group's entry frames, as shown.
    std::string Shown(HFrame list) {
        std::string s;
        In([&] {
            const GmSkListModel* m = nullptr;
            FrSendMsg(list, GM_SK_LIST_QUERY_MODEL, nullptr, &m);
            HFrame content = CtlViewGetContent(FrGetChild(list, 0));
            for (const auto& g : m->Groups()) {
                HFrame gf = FrGetChild(content, g.key);
                s += std::to_string(g.key) + (gf ? ":" : "?:");
                for (const auto& e : g.entries) {
                    const u32 id = e.copy * 65536 + e.skill;
                    s += std::to_string(id) + (gf && FrGetChild(gf, id) ? "," : "?,");
                }
                s += " ";
            }
        });
        return s;
    }
    u32 Ask(HFrame f, u32 message, uintptr_t in = 0) {
        u32 v = 0;
        In([&] { FrSendMsg(f, message, (void*)in, &v); });
        return v;
    }
    std::vector<HFrame> frames_;
    std::map<HFrame, FrSize> sizes_;
};

TEST_F(SkWindows, TheListSelectsItsFirstSkillAndCopiesShareAGroup) {
    HFrame list = MakeList(Owner(300, 400));
    Add(list, SK);
    ASSERT_EQ(1u, g_reports.size()) << "the first skill of an empty list is the selection";
    EXPECT_EQ(SK, g_reports[0].skill);
    Add(list, SK);
    Add(list, SK);
    Add(list, SK + 1);
    EXPECT_EQ(1u, g_reports.size());
    EXPECT_EQ(3u, Ask(list, 75, SK));
    EXPECT_EQ("1:400,65936,131472, 2:401, ", Shown(list)) << "grouped by attribute, one frame an entry";
    In([&] { FrSendMsg(list, 72, (void*)(uintptr_t)(SK + 1), nullptr); });
    EXPECT_EQ("1:400,65936,131472, ", Shown(list)) << "the last copy takes its group along";
    for (int i = 0; i < 3; i++) In([&] { FrSendMsg(list, 72, (void*)(uintptr_t)SK, nullptr); });
    EXPECT_EQ(1u, Ask(list, 73));
    EXPECT_EQ("", Shown(list));
    ASSERT_EQ(2u, g_reports.size());
    EXPECT_EQ(0u, g_reports[1].skill) << "the selection went with its entry";
    In([&] { FrSendMsg(list, 72, (void*)(uintptr_t)SK, nullptr); });
    EXPECT_EQ(1u, Ask(list, 73)) << "removing a skill the list lacks leaves it intact";
}

FrProc g_header;
u32 g_titles;

// The game's group header, counting the titles it is given.
u32 CountingHeader(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 73) g_titles++;
    return g_header ? g_header(r, in, out) : FrDefProc(r, in, out);
}

TEST_F(SkWindows, AddingASkillTouchesOnlyItsOwnGroup) {
    // A sealed pool fills a list one skill at a time, up to a thousand of them: each add must
    // not renew every group and entry already shown.
    const u32 groups = 30;
    for (u32 i = 0; i < groups; i++) Skill(SK + 10 + i, [i](ConstSkillRec& r) { r.attribute = i + 1; });
    In([] {
        g_header = GmShell().groupHeader;
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.groupHeader = CountingHeader; });
    });
    HFrame list = MakeList(Owner(300, 400));
    g_titles = 0;
    for (u32 i = 0; i < groups; i++) {
        Add(list, SK + 10 + i);
        Add(list, SK + 10 + i);
    }
    const std::string shown = Shown(list);
    EXPECT_EQ(std::string::npos, shown.find('?')) << shown;
    EXPECT_EQ(groups, (u32)std::count(shown.begin(), shown.end(), ' ')) << shown;
    EXPECT_EQ(2 * groups, (u32)std::count(shown.begin(), shown.end(), ',')) << shown;
    EXPECT_GE(g_titles, 2 * groups) << "every group has a titled header";
    EXPECT_LE(g_titles, 2 * 2 * groups) << "a title or two an add, not one for every group each time";
    In([&] {
        FrDestroy(list);
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.groupHeader = g_header; });
    });
}

TEST_F(SkWindows, AGroupingChosenInOneListRegroupsEveryList) {
    HFrame a = MakeList(Owner(300, 400)), b = MakeList(Owner(300, 400));
    for (HFrame l : {a, b}) Add(l, SK), Add(l, SK + 1);
    // The grouping selector of list a: the player opens its menu and picks "profession".
    HFrame selector = OnGame([&] { return FrGetChild(a, 2); });
    HFrame menu = OnGame([&] { return FrGetChild(selector, 0); });
    ASSERT_NE(0u, menu);
    In([&] {
        HFrame face = 0;
        FrSendMsg(menu, 73, nullptr, &face);
        FrMsgNotify(FrGetFrameRecord(face), 7, nullptr, nullptr);
    });
    // The menu lists the groupings in their order, each with its icon and text.
    std::string icons;
    In([&] {
        HFrame list = FrGetChild(menu, 1);
        for (u32 i = 0; list && i < 8; i++)
            icons += std::to_string(FrGetUserData(FrGetChild(FrGetChild(list, i), 0)) & 0xFFFF) + " ";
    });
    EXPECT_EQ("5 8 10 7 11 9 2 6 ", icons);
    In([&] { FrMsgNotify(FrGetFrameRecord(menu), 7, (void*)(uintptr_t)4, nullptr); });
    EXPECT_EQ(5u, OnGame([] { return PrGetNumber(17); })) << "grouping 4 is stored as 5";
    In([] {
        PrNoticeRecord n{17, 0, 5};
        FrPostNotice(0x1000013F, &n, nullptr);
    });
    // Without an agent every professional skill falls in the group named after its profession.
    for (HFrame l : {a, b}) EXPECT_EQ("1:400, 2:401, ", Shown(l));
    u32 shown[2] = {};
    In([&] { FrSendMsg(FrGetChild(b, 2), GM_SK_LIST_QUERY_SELECTOR, nullptr, shown); });
    EXPECT_EQ(3u, shown[0]);
    EXPECT_EQ(4u, shown[1]) << "the other list's selector follows";
}

TEST_F(SkWindows, TheCardGivesWayOnAShortList) {
    // {height, card shown}: below the selectors' row, 145 units of card and a gap of 3 must
    // leave at least 60 for the groups.
    const u32 cases[][2] = {{400, 1}, {233, 1}, {231, 0}};
    for (const auto& c : cases) {
        HFrame list = MakeList(Owner(300, (float)c[0]));
        EXPECT_EQ(c[1], OnGame([&] { return FrIsShown(FrGetChild(list, 4)); })) << c[0];
    }
    HFrame bare = MakeList(Owner(300, 400), 0x1000);
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(bare, 4); })) << "style 0x1000: no card";
}

// The entries of a list's first group: {item id, entry frame}.
std::vector<std::pair<u32, HFrame>> Entries(HFrame list) {
    std::vector<std::pair<u32, HFrame>> out;
    const GmSkListModel* m = nullptr;
    FrSendMsg(list, GM_SK_LIST_QUERY_MODEL, nullptr, &m);
    HFrame content = CtlViewGetContent(FrGetChild(list, 0));
    for (const auto& g : m->Groups())
        for (const auto& e : g.entries)
            out.push_back({e.copy * 65536 + e.skill, FrGetChild(FrGetChild(content, g.key), e.copy * 65536 + e.skill)});
    return out;
}

TEST_F(SkWindows, DetailedRowsShowTheirStatisticsOrTheirTag) {
    // {cost, time, recharge}: 100 adrenaline, 2 quarters, 20 seconds; then recharge and an
    // extra value alone; then nothing at all.
    Skill(SK + 2,
          [](ConstSkillRec& r) { r.nameId = 7002, r.adrenalineCost = 100, r.quarterTime = 2, r.rechargeTime = 20; });
    Skill(SK + 3, [](ConstSkillRec& r) { r.nameId = 7003, r.rechargeTime = 30, r.stat4Value = 5; });
    Skill(SK + 4, [](ConstSkillRec& r) { r.nameId = 7004, r.rechargeTime = 0x7FFFFFFF; });
    In([] { GmCtlSkListPrefSetView(2); });
    HFrame list = MakeList(Owner(400, 400));
    // {skill, entry flags, children 2-5 and 7 (the tag)}
    const struct {
        u32 skill, flags;
        const char* children;
    } cases[] = {
        {SK + 2, 0, "11100"}, {SK + 2, 2, "11100"}, {SK + 2, 3, "00001"}, {SK + 3, 0, "00110"}, {SK + 4, 0, "00000"}};
    for (const auto& c : cases)
        In([&] {
            GmCtlSkListEntryData d{c.skill, c.flags};
            FrSendMsg(list, 71, &d, nullptr);
        });
    In([] { FrLayoutPass(); });
    In([&] {
        const auto entries = Entries(list);
        ASSERT_EQ(5u, entries.size());
        for (const auto& c : cases) {
            const u32 copy = (u32)(&c - cases) == 1 ? 1 : (u32)(&c - cases) == 2 ? 2 : 0;
            HFrame row = 0;
            for (const auto& e : entries)
                if (e.first == copy * 65536 + c.skill) row = e.second;
            ASSERT_NE(0u, row) << c.skill;
            std::string shown;
            for (u32 child : {2u, 3u, 4u, 5u, 7u}) shown += FrGetChild(row, child) ? "1" : "0";
            EXPECT_EQ(c.children, shown) << c.skill << " flags " << c.flags;
        }
        // From the right edge: recharge, activation, cost; a missing cell keeps its place, so
        // the extra cell of SK + 3 lies left of three places.
        HFrame full = 0, sparse = 0;
        for (const auto& e : entries) {
            if (e.first == SK + 2) full = e.second;
            if (e.first == SK + 3) sparse = e.second;
        }
        FrRect row{}, cell[4]{};
        FrGetFrameRect(&row, full);
        for (u32 i = 0; i < 3; i++) FrGetFrameRect(&cell[i], FrGetChild(full, 2 + i));
        EXPECT_LE(cell[2].x1, row.x1 - 2 + 0.5f);
        EXPECT_LE(cell[1].x1, cell[2].x0 + 0.5f);
        EXPECT_LE(cell[0].x1, cell[1].x0 + 0.5f);
        for (u32 i = 0; i < 3; i++) EXPECT_GE(cell[i].x1 - cell[i].x0, 35.0f - 0.5f) << i;
        FrGetFrameRect(&row, sparse);
        FrGetFrameRect(&cell[3], FrGetChild(sparse, 5));
        EXPECT_LE(cell[3].x1, row.x1 - 2 - 3 * 35 + 0.5f);
        // The name ends left of the cells.
        FrRect name{};
        FrGetFrameRect(&name, FrGetChild(sparse, 6));
        EXPECT_LE(name.x1, cell[3].x0);
    });
    In([&] {
        FrDestroy(list);
        GmCtlSkListPrefSetView(0);
    });
}

// Each view's entries by their rectangles: large icons 84 units square, small ones 44, and
// detailed rows 26 high, reaching their group's right edge.
TEST_F(SkWindows, EntriesTakeTheSizeOfTheirView) {
    Skill(SK + 2, [](ConstSkillRec& r) { r.nameId = 7002; });
    const struct {
        u32 view;
        float w, h;  // 0 wide: the row reaches the group's right edge
    } cases[] = {{0, 84, 84}, {1, 44, 44}, {2, 0, 26}};
    for (const auto& c : cases) {
        In([&] { GmCtlSkListPrefSetView(c.view); });
        HFrame list = MakeList(Owner(400, 400));
        Add(list, SK + 2);
        In([&] {
            FrLayoutPass();
            const auto entries = Entries(list);
            ASSERT_EQ(1u, entries.size());
            FrRect entry{}, group{};
            FrGetFrameRect(&entry, entries[0].second);
            FrGetFrameRect(&group, FrGetParent(entries[0].second));
            if (c.w) EXPECT_FLOAT_EQ(c.w, entry.x1 - entry.x0) << "view " << c.view;
            else EXPECT_FLOAT_EQ(group.x1, entry.x1) << "view " << c.view;
            EXPECT_FLOAT_EQ(c.h, entry.y1 - entry.y0) << "view " << c.view;
            FrDestroy(list);
        });
    }
    In([] { GmCtlSkListPrefSetView(0); });
}

// Groups taller than the view scroll under a bar on its right, which shows only then: the
// player sees that more lie below and reaches the last row, whole, at the bar's end.
TEST_F(SkWindows, GroupsTallerThanTheViewScrollUnderABar) {
    for (u32 i = 2; i < 12; i++) Skill(SK + i, [i](ConstSkillRec& r) { r.nameId = 7000 + i, r.attribute = 1; });
    In([] { GmCtlSkListPrefSetView(2); });
    struct Bar {
        bool shown = false;
        FrRect bar{}, view{}, last{};
        u32 page = 0, range = 0;
    };
    // A list of style 0x1000 (no card) 300 x 200 with the given skills, scrolled to its end.
    auto look = [&](u32 count) {
        HFrame list = MakeList(Owner(300, 200), 0x1000);
        for (u32 i = 0; i < count; i++) Add(list, SK + i);
        Bar b;
        In([&] {
            FrLayoutPass();
            HFrame view = FrGetChild(list, 0), bar = FrGetChild(view, 3);
            b.shown = bar && FrIsShown(bar);
            if (!b.shown) return;
            CtlViewScrollInfo state{};
            CtlViewGetVScrollInfo(view, &state);
            b.page = state.page, b.range = state.maximum;
            CtlViewSetVScrollPos(view, state.maximum - state.page);
            FrLayoutPass();
            FrGetFrameRect(&b.bar, bar);
            FrGetFrameRect(&b.view, FrGetChild(view, 0));  // the clip
            FrGetFrameRect(&b.last, Entries(list).back().second);
        });
        return b;
    };
    EXPECT_FALSE(look(3).shown) << "three rows and their header fit";
    const Bar b = look(12);
    ASSERT_TRUE(b.shown) << "twelve rows do not";
    EXPECT_EQ(2 * 22u + 12 * 26, b.range) << "two headers (attributes 1 and 2) and every row";
    EXPECT_GT(b.range, b.page);
    EXPECT_NEAR(300 - 16, b.bar.x1, 0.5f) << "on the right, inside the panel's 16-unit border";
    EXPECT_LE(b.view.x1, b.bar.x0 - 4 + 0.5f) << "the groups keep clear of it";
    EXPECT_GE(b.last.y0, b.view.y0 - 0.5f) << "the last row whole at the end";
    EXPECT_LE(b.last.y1, b.view.y1 + 0.5f);
    In([] { GmCtlSkListPrefSetView(0); });
}

// What the card's drags carried when they ended.
std::vector<std::pair<u32, GmSkDragRecord>> g_cardDrags;

u32 DragWatchProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 36 && in) {
        const FrDragMsg* m = (const FrDragMsg*)in;
        if (m->payload) g_cardDrags.push_back({m->value, *(const GmSkDragRecord*)m->payload});
    }
    return FrDefProc(r, in, out);
}

// A press on the list's card drags its skill as a list entry's press does, once the owner
// allows it: the skill's picture on the cursor and a skill drag {skill, agent, 8}.
TEST_F(SkWindows, ThePressedCardDragsItsSkillWhenTheOwnerAllows) {
    HFrame list = MakeList(Owner(300, 400));
    Add(list, SK);
    In([&] { FrSendMsg(list, 77, (void*)(uintptr_t)kOwn, nullptr); });
    HFrame card = OnGame([&] { return FrGetChild(list, 4); });
    ASSERT_NE(0u, card);
    In([&] { FrPushProc(card, DragWatchProc, 0); });
    for (u32 allow : {0u, 1u}) {
        g_allowDrag = allow;
        g_cardDrags.clear();
        u32 attached = 9;
        In([&] {
            FrMouseMsg m{0, 0, 10, 10, 1, 1, 0};
            FrMsgSend(FrResolve(card), FR_MSG_MOUSE_DOWN, &m, nullptr);
            attached = FrCursorDetachFrame();
            FrDragCancel();
        });
        EXPECT_EQ(allow, attached) << "the skill's picture on the cursor";
        ASSERT_EQ(allow, (u32)g_cardDrags.size());
        if (allow) {
            EXPECT_EQ(8u, g_cardDrags[0].first) << "a skill drag";
            EXPECT_EQ(SK, g_cardDrags[0].second.skill);
            EXPECT_EQ(kOwn, g_cardDrags[0].second.agent);
            EXPECT_EQ(8u, g_cardDrags[0].second.slot);
        }
    }
}

// The player's pointer over an entry's children: the icon and the texts let it through, so
// hovering anywhere on the entry lights the entry and a press anywhere selects it and starts
// its drag; a statistic cell keeps the hover for its own tip and passes its presses on.
TEST_F(SkWindows, AnEntryTakesThePointerOverItsIconAndTexts) {
    Skill(SK + 2, [](ConstSkillRec& r) { r.nameId = 7002, r.attribute = 1, r.rechargeTime = 20; });
    g_allowDrag = 1;
    FrSize screen{0, 0};  // the screen the fixture had, given back at the end
    In([&] {
        FrGetScreenExtent(&screen);
        FrSetScreenSize(1024, 768);
    });
    // {view, child of the entry pointed at, whether that child keeps the hover}
    const struct {
        u32 view, child;
        bool hovered;
    } cases[] = {{0, 1, false}, {2, 1, false}, {2, 6, false}, {2, 4, true}};
    for (const auto& c : cases) {
        In([&] { GmCtlSkListPrefSetView(c.view); });
        HFrame list = MakeList(Owner(400, 400), 0x1000);
        Add(list, SK);
        Add(list, SK + 2);
        g_reports.clear();
        HFrame entry = 0, child = 0, hovered = 0;
        u32 dragged = 0;
        In([&] {
            FrLayoutPass();
            for (const auto& e : Entries(list))
                if (e.first == SK + 2) entry = e.second;
            ASSERT_NE(0u, entry);
            child = FrGetChild(entry, c.child);
            ASSERT_NE(0u, child);
            frtest::FrMouseAtCentre(child, EVT_MOUSE_MOVE, 5, 0);
            hovered = FrGetHoverFrame();
            frtest::FrMouseAtCentre(child, EVT_BUTTON_DOWN, 0, 1);
            dragged = FrCursorDetachFrame();
            FrDragCancel();
            frtest::FrMouseAtCentre(child, EVT_BUTTON_UP, 0, 0);
        });
        const std::string where = "view " + std::to_string(c.view) + " child " + std::to_string(c.child);
        EXPECT_EQ(c.hovered ? child : entry, hovered) << where;
        ASSERT_EQ(1u, g_reports.size()) << where;
        EXPECT_EQ(SK + 2, g_reports[0].skill) << where << ": the press selected the entry";
        EXPECT_EQ(1u, dragged) << where << ": and started its drag";
        In([&] { FrDestroy(list); });
    }
    In([&] {
        GmCtlSkListPrefSetView(0);
        FrSetScreenSize((u32)screen.w, (u32)screen.h);
    });
}

TEST_F(SkWindows, AnEntrysTipOpensBesideItOnTheRoomierSide) {
    // {view, list's left edge, tip right of the entry}: icons open theirs to the right; a
    // detailed row on the left half of the screen to the right, on the right half to the left.
    const struct {
        u32 view;
        float x;
        bool right;
    } cases[] = {{0, 0, true}, {2, 0, true}, {2, 700, false}};
    // A screen for the tips to stay inside, as large as the program's.
    FrSize screen{0, 0};
    In([&] {
        FrGetScreenExtent(&screen);
        FrSetScreenSize(1024, 768);
    });
    for (const auto& c : cases) {
        In([&] { GmCtlSkListPrefSetView(c.view); });
        HFrame list = MakeList(Owner(300, 400));
        In([&] { FrSetRectAnchored(list, FrPoint{c.x, 0}, FrSize{300, 400}); });
        Add(list, SK);
        FrRect entry{}, tip{};
        In([&] {
            FrLayoutPass();
            HFrame row = Entries(list)[0].second;
            FrGetFrameRect(&entry, row);
            FrTipSetOwner(FrResolve(row));
            FrLayoutPass();
            HFrame shown = FrGetChild(0, 0xFFFFFFFFu);
            ASSERT_NE(0u, shown);
            FrGetFrameRect(&tip, shown);
            FrTipSetOwner(nullptr);
        });
        if (c.right) EXPECT_GE(tip.x0, entry.x1 - 0.5f) << c.view << " " << c.x;
        else EXPECT_LE(tip.x1, entry.x0 + 0.5f) << c.view << " " << c.x;
        In([&] { FrDestroy(list); });
    }
    In([&] {
        GmCtlSkListPrefSetView(0);
        FrSetScreenSize((u32)screen.w, (u32)screen.h);
    });
}

// ---- the deck builder ----

class DeckWindow : public SkWindows {
protected:
    void SetUp() override {
        SkWindows::SetUp();
        const ConstAttribRec rec{1, 1, 0, 0, 0};
        ConstAttribTestSet(1, &rec);
        In([] {
            ChCliContext* c = ChCliGetCtx();
            c->professions.push_back(ChCliProfession{kOwn, 1, 2, (1u << 1) | (1u << 2) | (1u << 5), 0});
            c->unlockedSkills.resize(SK / 32 + 1, 0);
            c->unlockedSkills[SK / 32] |= 1u << (SK % 32);
            c->unlockCounts.push_back({SK, 3});
        });
        ServerSend(0x38, {kOwn, 30, 0});
        ServerSend(0x3C, {kOwn, 1, 5, 5});
        Sync();
    }
    void TearDown() override {
        ConstAttribTestSet(1, nullptr);
        SkWindows::TearDown();
    }
    HFrame Open() {
        HFrame owner = Owner(1024, 768), w = 0;
        In([&] {
            w = FrCreate(owner, 0x20, 28, GmDeckBuilderProc, 0, u"DeckBuilder");
            FrSetRectAnchored(w, FrPoint{100, 50}, FrSize{480, 640});
            FrLayoutPass();
        });
        return w;
    }
    HFrame DeckList(HFrame w) {
        return OnGame([&] { return FrGetChild(FrGetChild(w, 5), 3); });
    }
};

// The divider under the posse roster is a decoration: the pointer passes through it.
TEST_F(DeckWindow, TheDividerLetsThePointerThrough) {
    FrSize screen{0, 0};  // the screen the fixture had, given back at the end
    In([&] {
        FrGetScreenExtent(&screen);
        FrSetScreenSize(1024, 768);
    });
    HFrame w = Open();
    HFrame divider = OnGame([&] { return FrGetChild(w, 2); });
    ASSERT_NE(0u, divider);
    HFrame hovered = 0;
    In([&] {
        frtest::FrMouseAtCentre(divider, EVT_MOUSE_MOVE, 5, 0);
        hovered = FrGetHoverFrame();
    });
    EXPECT_NE(0u, hovered);
    EXPECT_NE(divider, hovered);
    In([&] { FrSetScreenSize((u32)screen.w, (u32)screen.h); });
}

TEST_F(DeckWindow, ThePoolsCopiesAreListedAndFollowTheNotices) {
    HFrame w = Open();
    HFrame list = DeckList(w);
    ASSERT_NE(0u, list);
    EXPECT_EQ(3u, Ask(list, 75, SK)) << "the pool holds the skill three times";
    EXPECT_EQ("1:400,65936,131472, ", Shown(list));
    u32 skill = SK;
    In([&] { FrPostNotice(0x10000060, &skill, nullptr); });
    EXPECT_EQ("1:400,65936, ", Shown(list));
    In([&] { FrPostNotice(0x10000051, &skill, nullptr); });
    EXPECT_EQ("1:400,65936,131472, ", Shown(list));
    // The list's drags: granted in an outpost only.
    g_allowDrag = 9;
    u32 allowed = 7;
    In([&] { FrMsgNotify(FrGetFrameRecord(list), 7, nullptr, &allowed); });
    EXPECT_EQ(1u, allowed);
    In([] { MsCliGetCtx()->instanceType = 1; });
    In([&] { FrMsgNotify(FrGetFrameRecord(list), 7, nullptr, &allowed); });
    EXPECT_EQ(0u, allowed);
    In([] { MsCliGetCtx()->instanceType = 0; });
}

TEST_F(DeckWindow, ItTellsItsAgentAndLetsABarSkillLeave) {
    HFrame w = Open();
    ASSERT_FALSE(g_agentNotices.empty());
    EXPECT_EQ(kOwn, g_agentNotices.back());
    u32 answered = 0;
    In([&] { FrPostNotice(0x1000018B, nullptr, &answered); });
    EXPECT_EQ(kOwn, answered);
    // {source slot, instance type, drop result}: a skill from the bar leaves it in an outpost.
    const u32 cases[][3] = {{2, 0, 5}, {8, 0, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        In([&] { MsCliGetCtx()->instanceType = c[1]; });
        GmSkDragRecord rec{SK, kOwn, c[0]};
        i32 accepted = 0;
        FrDragMsg m{0, 0, 8, &rec, (uintptr_t)&accepted, 0, 0};
        In([&] { FrMsgSend(FrGetFrameRecord(w), 40, &m, nullptr); });
        EXPECT_EQ((i32)c[2], accepted) << c[0] << " " << c[1];
    }
    In([] { MsCliGetCtx()->instanceType = 0; });
    In([&] { FrDestroy(w); });
    EXPECT_EQ(0u, g_agentNotices.back()) << "0 when the window closes";
}

TEST_F(DeckWindow, ASecondaryProfessionPickedGoesToTheServer) {
    HFrame w = Open();
    HFrame drop = OnGame([&] { return FrGetChild(w, 1); });
    u32 count = 0;
    In([&] { FrSendMsg(drop, 74, &count, nullptr); });
    EXPECT_EQ(2u, count) << "the mask's professions other than the primary: 2 and 5";
    EXPECT_EQ(1u, OnGame([&] { return FrIsEnabled(drop); }));
    Orders();
    In([&] { FrMsgNotify(FrGetFrameRecord(drop), 6, (void*)(intptr_t)1, nullptr); });
    const auto sent = Orders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x47u, sent[0].first);
    EXPECT_EQ(Le32(kOwn) + std::string(1, '\x05'), sent[0].second) << "{agent, profession}";
}

// The profession list is enabled only in an outpost and only with a choice to make.
TEST_F(DeckWindow, TheProfessionListIsEnabledOnlyInAnOutpostWithAChoice) {
    // {instance type, profession mask, secondary, items, enabled}: the mask's professions other
    // than the primary (1), the current secondary always among them.
    const struct {
        u32 instance, mask, secondary, items, enabled;
    } cases[] = {{0, 0x26, 2, 2, 1}, {1, 0x26, 2, 2, 0}, {0, 0x02, 0, 1, 0}, {0, 0x02, 2, 1, 0}, {0, 0x22, 0, 2, 1}};
    for (const auto& c : cases) {
        In([&] {
            MsCliGetCtx()->instanceType = c.instance;
            ChCliProfession& p = ChCliGetCtx()->professions.back();
            p.secondaryBits = c.mask, p.secondary = c.secondary;
        });
        HFrame w = Open();
        HFrame drop = OnGame([&] { return FrGetChild(w, 1); });
        u32 count = 0;
        In([&] { FrSendMsg(drop, 74, &count, nullptr); });
        EXPECT_EQ(c.items, count) << c.instance << " " << c.mask << " " << c.secondary;
        EXPECT_EQ(c.enabled, OnGame([&] { return FrIsEnabled(drop); })) << c.instance << " " << c.mask;
        In([&] { FrDestroy(w); });
    }
    In([] { MsCliGetCtx()->instanceType = 0; });
}

// Texts that decode at once into their description: id and parameters.
void DescribeAtOnce(HFrame frame, const wchar* coded, u32 slot) {
    const std::string d = Describe(coded);
    const std::u16string text(d.begin(), d.end());
    FrTextArrived arrived{slot, (const wchar*)text.c_str()};
    FrMsgSend(FrResolve(frame), FR_MSG_TEXT_ARRIVED, &arrived, nullptr);
}

TEST_F(DeckWindow, AnUnknownPrimaryProfessionReadsAsNone) {
    In([] { ChCliGetCtx()->professions.back().primary = 12; });
    CtlDrawCalls calls = CtlDraw();
    calls.setText = DescribeAtOnce;
    const CtlDrawCalls saved = CtlSetDrawCalls(calls);
    HFrame w = Open();
    HFrame drop = OnGame([&] { return FrGetChild(w, 1); });
    u32 count = 0;
    In([&] { FrSendMsg(drop, 74, &count, nullptr); });
    ASSERT_EQ(3u, count) << "the mask's professions 1, 2 and 5";
    for (u32 k = 0; k < count; k++) {
        std::u16string shown;
        std::string expected;
        In([&] {
            wchar text[256] = {};
            CtlDropListGetItemText(drop, k, 256, text);
            shown = (const char16_t*)text;
            const u32 secondary = CtlDropListGetItemValue(drop, k);
            expected = Describe(TextFormat(44162, 10u, TextFromId(ConstCharProfessionNameId(0)), 11u,
                                           TextFromId(ConstCharProfessionNameId(secondary)), 0u));
        });
        EXPECT_EQ(std::u16string(expected.begin(), expected.end()), shown) << k;
    }
    In([&] { FrDestroy(w); });
    CtlSetDrawCalls(saved);
}

TEST_F(DeckWindow, AHerosProfessionsSayWhetherTheHeroIsLocked) {
    const u32 hero = 71;
    In([] {
        ChCliContext* c = ChCliGetCtx();
        c->activeHeroes.push_back(ChCliActiveHero{3, hero, {0}, 0, 0, 0, 0, 0, 0});
        ChCliHeroData data{};
        data.hero = 3, data.agent = hero, data.flags = 1;
        c->heroPool.push_back(data);
        c->professions.push_back(ChCliProfession{hero, 3, 0, 0, 0});
    });
    CtlDrawCalls calls = CtlDraw();
    calls.setText = DescribeAtOnce;
    const CtlDrawCalls saved = CtlSetDrawCalls(calls);
    HFrame owner = Owner(1024, 768), w = 0;
    In([&] {
        u32 first = hero;
        w = FrCreate(owner, 0x20, 28, GmDeckBuilderProc, (uintptr_t)&first, u"DeckBuilder");
        FrSetRectAnchored(w, FrPoint{100, 50}, FrSize{480, 640});
        FrLayoutPass();
    });
    HFrame drop = OnGame([&] { return FrGetChild(w, 1); });
    // {hero flag, the text after each item}: 10 while the hero is locked, 11 otherwise.
    for (u32 locked : {1u, 0u}) {
        In([&] {
            ChCliGetCtx()->heroPool.back().flags = locked;
            u32 notice[3] = {hero, 3, 0};
            FrPostNotice(0x1000004E, notice, nullptr);
        });
        u32 count = 0;
        In([&] { FrSendMsg(drop, 74, &count, nullptr); });
        ASSERT_EQ(10u, count) << "a hero may take any secondary profession: none and nine others";
        for (u32 k : {0u, 4u}) {
            std::u16string shown;
            std::string expected;
            In([&] {
                wchar text[256] = {};
                CtlDropListGetItemText(drop, k, 256, text);
                shown = (const char16_t*)text;
                const u32 secondary = CtlDropListGetItemValue(drop, k);
                const CodedString* name = secondary
                                              ? TextFormat(44162, 10u, TextFromId(ConstCharProfessionNameId(3)), 11u,
                                                           TextFromId(ConstCharProfessionNameId(secondary)), 0u)
                                              : TextFromId(ConstCharProfessionNameId(3));
                expected = Describe(TextConcatId(name, locked ? 10 : 11));
            });
            EXPECT_EQ(std::u16string(expected.begin(), expected.end()), shown) << locked << " " << k;
        }
    }
    In([&] {
        FrDestroy(w);
        ChCliContext* c = ChCliGetCtx();
        c->activeHeroes.clear();
        c->heroPool.clear();
    });
    CtlSetDrawCalls(saved);
}

TEST_F(DeckWindow, TheToggleSwitchesBetweenTheBarAndItsDescriptions) {
    Pref(12, 1);
    HFrame w = Open();
    HFrame deck = OnGame([&] { return FrGetChild(w, 5); });
    HFrame toggle = OnGame([&] { return FrGetChild(deck, 0); });
    auto checked = [&] {
        u32 on = 0;
        In([&] { FrSendMsg(toggle, 72, nullptr, &on); });
        return on;
    };
    // Children 1 (the descriptions), 2 (the bar) and 3 (the list) as shown.
    auto views = [&] {
        std::string v;
        In([&] {
            FrLayoutPass();
            for (u32 c : {1u, 2u, 3u}) v += FrIsShown(FrGetChild(deck, c)) ? "1" : "0";
        });
        return v;
    };
    EXPECT_EQ("011", views()) << "the edit view: the bar under the list";
    EXPECT_EQ(0u, checked());
    // The toggle sits centred on the bar's upper edge.
    In([&] {
        FrRect t{}, bar{}, list{};
        FrGetFrameRect(&t, toggle);
        FrGetFrameRect(&bar, FrGetChild(deck, 2));
        FrGetFrameRect(&list, FrGetChild(deck, 3));
        EXPECT_NEAR((bar.x0 + bar.x1) / 2, (t.x0 + t.x1) / 2, 1);
        EXPECT_LT(t.y0, bar.y1);
        EXPECT_GT(t.y1, bar.y1);
        EXPECT_GE(list.y0, bar.y1 + 2 - 0.5f) << "the list above the bar";
    });
    // A click flips the edit flag; the window follows its notice.
    for (u32 edit : {0u, 1u}) {
        In([&] { FrSendMsg(toggle, 70, nullptr, nullptr); });
        EXPECT_EQ(edit, OnGame([] { return PrGetFlag(12); }));
        Pref(12, edit);
        EXPECT_EQ(edit ? "011" : "100", views()) << edit;
        EXPECT_EQ(edit ? 0u : 1u, checked()) << "checked while the descriptions show";
        if (!edit)
            In([&] {
                FrRect t{}, d{}, panel{};
                FrGetFrameRect(&t, toggle);
                FrGetFrameRect(&d, FrGetChild(deck, 1));
                FrGetFrameRect(&panel, deck);
                EXPECT_NEAR(panel.y1, t.y1, 1) << "at the top";
                EXPECT_LE(d.y1, t.y0 - 4 + 0.5f) << "the descriptions below it";
            });
    }
    // A click in the descriptions goes back to the bar.
    Pref(12, 0);
    In([&] {
        FrMouseMsg m{0, 0, 0, 0, 1, 0, 0};
        FrMsgSend(FrResolve(CtlViewGetContent(FrGetChild(deck, 1))), FR_MSG_MOUSE_DOWN, &m, nullptr);
    });
    EXPECT_EQ(1u, OnGame([] { return PrGetFlag(12); }));
    In([&] { FrDestroy(w); });
}

// The sealed pool of the character preferences' seed: skill SK, twice.
void HeroDeckSealedPool(Array<u32>* out, u32, u32, u32, u32) {
    out->Add(SK);
    out->Add(SK);
}

// Opened from a hero's skill bar (its agent as the creation parameter): the posse roster hears
// of the hero before the deck panel exists, and the panel lists the hero's skills all the same
// (the account's unlocks of its profession), not the player's pool. When the character client
// then lets the hero go, the hero's groups still open and close, and when the server's character
// preferences bring a sealed seed, the panel shows the player.
TEST_F(DeckWindow, OpenedForAHeroItListsTheHerosSkillsAndFallsBackToThePlayer) {
    const u32 hero = 71;
    In([] {
        ChCliContext* c = ChCliGetCtx();
        c->activeHeroes.push_back(ChCliActiveHero{3, hero, {0}, 0, 0, 0, 0, 0, 0});
        ChCliHeroData data{};
        data.hero = 3, data.agent = hero;
        c->heroPool.push_back(data);
        c->professions.push_back(ChCliProfession{hero, 2, 0, 0, 0});
        Array<u32>& bits = AcctCliGetCtx()->skillBits;
        while (bits.count <= (SK + 1) / 32) bits.Add(0);
        bits.data[(SK + 1) / 32] |= 1u << ((SK + 1) % 32);
        GmDeckBuilderSetSealedSource(HeroDeckSealedPool);
    });
    HFrame owner = Owner(1024, 768), w = 0;
    In([&] {
        u32 first = hero;
        w = FrCreate(owner, 0x20, 28, GmDeckBuilderProc, (uintptr_t)&first, u"DeckBuilder");
        FrSetRectAnchored(w, FrPoint{100, 50}, FrSize{480, 640});
        FrLayoutPass();
    });
    HFrame list = DeckList(w);
    ASSERT_NE(0u, list);
    EXPECT_EQ("2:401, ", Shown(list)) << "the hero's unlocked skill of its profession";
    ASSERT_FALSE(g_agentNotices.empty());
    EXPECT_EQ(hero, g_agentNotices.back());

    // The hero goes; its group (attribute 2, closed at first) still opens by its header.
    Char(0x75, {hero});
    auto entryShown = [&] {
        return OnGame([&] {
            HFrame group = FrGetChild(CtlViewGetContent(FrGetChild(list, 0)), 2);
            return FrIsShown(FrGetChild(group, SK + 1)) != 0;
        });
    };
    EXPECT_FALSE(entryShown());
    In([&] {
        HFrame group = FrGetChild(CtlViewGetContent(FrGetChild(list, 0)), 2);
        FrMsgNotify(FrGetFrameRecord(FrGetChild(group, 0)), 6, nullptr, nullptr);
    });
    EXPECT_TRUE(entryShown());
    TestLogCapture log;
    Char(0xE0, {kOwn, 77});
    EXPECT_EQ("1:400,65936, ", Shown(list)) << "the player's sealed pool";
    EXPECT_TRUE(log.Contains("neither the player nor a hero"));
    In([&] {
        FrDestroy(w);
        ChCliContext* c = ChCliGetCtx();
        c->activeHeroes.clear();
        c->heroPool.clear();
        AcctCliGetCtx()->skillBits.count = 0;
        GmDeckBuilderSetSealedSource(nullptr);
        PrSetNumber(34, 0);
    });
}

TEST_F(DeckWindow, TheAttributeHeaderOpensAndClosesTheAttributes) {
    Pref(11, 0);
    HFrame w = Open();
    HFrame panel = OnGame([&] { return FrGetChild(w, 0); });
    EXPECT_EQ(0u, OnGame([&] { return FrIsShown(FrGetChild(panel, 0)); }));
    // The header's expand box, pressed: flag 11 on, the list shows and the deck gives way.
    HFrame box = OnGame([&] { return FrGetChild(FrGetChild(panel, 1), 0); });
    ASSERT_NE(0u, box);
    In([&] { FrSendMsg(box, 70, nullptr, nullptr); });
    EXPECT_EQ(1u, OnGame([] { return PrGetFlag(11); }));
    Pref(11, 1);
    EXPECT_EQ(1u, OnGame([&] { return FrIsShown(FrGetChild(panel, 0)); }));
    In([&] { FrSendMsg(box, 70, nullptr, nullptr); });
    EXPECT_EQ(0u, OnGame([] { return PrGetFlag(11); }));
    Pref(11, 0);
    EXPECT_EQ(0u, OnGame([&] { return FrIsShown(FrGetChild(panel, 0)); }));
    In([&] { FrDestroy(w); });
}

TEST_F(DeckWindow, TheAttributePanelsPlusRaisesAnAttribute) {
    Pref(11, 1);
    HFrame w = Open();
    // The panel (0), its attribute list (0), the list's view (0) and its row of attribute 1,
    // whose raise button (1) holds the button (0).
    HFrame plus = OnGame([&] {
        HFrame attributes = FrGetChild(FrGetChild(w, 0), 0);
        HFrame row = CtlFrameListGetItem(CtlViewGetContent(FrGetChild(attributes, 0)), 1);
        return FrGetChild(FrGetChild(row, 1), 0);
    });
    ASSERT_NE(0u, plus);
    EXPECT_EQ(1u, OnGame([&] { return FrIsShown(plus) && FrIsShown(FrGetChild(FrGetChild(w, 0), 0)); }));
    Orders();
    In([&] { FrSendMsg(plus, 70, nullptr, nullptr); });
    const auto sent = Orders();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x0Fu, sent[0].first);
    Pref(11, 0);
    EXPECT_EQ(0u, OnGame([&] { return FrIsShown(FrGetChild(FrGetChild(w, 0), 0)); })) << "the header closes it";
}

}  // namespace
}  // namespace sklistwindowtest
