// The skill list control and the deck builder as frames: the first skill of an empty list is
// selected and told to the owner, copies of a skill share a group that goes with the last one,
// a grouping chosen in one list regroups every list, the card gives way on a short list; the
// deck builder lists the player's pool with its copies and follows the pool's notices, tells
// which agent it edits, sends the secondary profession, lets a bar skill dropped on it leave the
// bar in an outpost, and its attribute panel's + raises an attribute.
#include <algorithm>
#include <map>
#include <vector>

#include "ChCli/ChCliInt.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Skill/GmSkFixture.h"
#include "MsCli/MsCliInt.h"
#include "Pr/Pr.h"
#include "Ui/Ui.h"

using namespace sktest;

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
        In([] { UiRegisterGameWindows(); });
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
    GmSkShellCalls shell{};
    In([&] {
        shell = *GmSkGetShellCalls();
        g_header = shell.groupHeader;
        shell.groupHeader = CountingHeader;
        GmSkSetShellCalls(&shell);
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
        shell.groupHeader = g_header;
        GmSkSetShellCalls(&shell);
    });
}

TEST_F(SkWindows, AGroupingChosenInOneListRegroupsEveryList) {
    HFrame a = MakeList(Owner(300, 400)), b = MakeList(Owner(300, 400));
    for (HFrame l : {a, b}) Add(l, SK), Add(l, SK + 1);
    // The grouping selector of list a: the player picks "profession" (menu entry 1 = grouping 4).
    HFrame selector = OnGame([&] { return FrGetChild(a, 2); });
    In([&] { FrMsgNotify(FrGetFrameRecord(FrGetChild(selector, 0)), 6, (void*)(intptr_t)1, nullptr); });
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
