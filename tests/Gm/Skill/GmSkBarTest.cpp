// The skill bar keeps each slot's icon in step with the character client's record of the bar:
// the notices of the slot's agent reach the icon as its requests, the recharge as remaining
// over total seconds, the key bound to the slot as its label. Skills dropped from the lists are
// placed by the rules of copies and conflicts, a slot dragged where nothing takes it empties,
// slots swap, and the slots lie in the grid the bar's shape asks for.
#include <math.h>

#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "CommCli/CommCli.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skbartest {
namespace {

enum : u32 {
    SK = 401,
    CHILD_BAR = 101,
    STYLE_PLAYER = 0xC000,
    STYLE_OUTPOST = 0xE000,
};

// The requests the icons received: icon frame, request, and what came with it.
struct Request {
    HFrame icon;
    u32 message;
    uintptr_t value;
    float f[2];
    u32 w[2];
};
std::vector<Request> g_requests;

u32 SpyProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message >= 70 && r->message <= 87) {
        Request q{r->frame, r->message, (uintptr_t)in, {NAN, NAN}, {0, 0}};
        if (in && (r->message == 84 || r->message == 74)) memcpy(q.f, in, r->message == 84 ? 8 : 4);
        if (in && r->message == 73) memcpy(q.w, in, 8);
        g_requests.push_back(q);
    }
    return FrDefProc(r, in, out);
}

// A framework message (below the requests) as the framework delivers it.
void ToFrame(HFrame frame, u32 message, void* in) { FrMsgSend(FrGetFrameRecord(frame), message, in, nullptr); }

class GmSkBar : public SkFixture {
protected:
    void TearDown() override {
        if (ctx_ && bar_) In([this] { FrDestroy(bar_); });
        g_requests.clear();
        SkFixture::TearDown();
    }
    // The bar of the own character in an instance of the type, its icons watched.
    void MakeBar(u32 instance, u32 style, float w = 400, float h = 50) {
        Start(instance);
        In([] { gmtest::RegisterDisplayWindows(); });
        for (u32 s = 1; s <= 12; s++) Skill(SK + s - 1, [](ConstSkillRec& r) { r.nameId = 7000; });
        In([&] {
            bar_ = FrCreate(0, style, CHILD_BAR, GmSkBarProc, 0, nullptr);
            FrSetRectAnchored(bar_, FrPoint{100, 100}, FrSize{w, h});
            for (u32 i = 0; i < 8; i++) FrPushProc(Icon(i), SpyProc, 0);
            FrSendMsg(bar_, 71, (void*)(uintptr_t)kOwn, nullptr);
            FrLayoutPass();
        });
    }
    HFrame Slot(u32 i) { return FrGetChild(bar_, i); }
    HFrame Icon(u32 i) { return FrGetChild(Slot(i), 2); }
    // The last request of a kind that an icon received.
    const Request* LastTo(u32 slot, u32 message) {
        HFrame icon = 0;
        In([&] { icon = Icon(slot); });
        for (size_t i = g_requests.size(); i-- > 0;)
            if (g_requests[i].icon == icon && g_requests[i].message == message) return &g_requests[i];
        return nullptr;
    }
    // A skill dragged onto slot `slot` from slot `from` (8: from a list): answered, then dropped.
    i32 Drop(u32 slot, u32 skill, u32 from, bool drop = true) {
        i32 accepted = -1;
        In([&] {
            const GmSkDragRecord payload{skill, kOwn, from};
            FrDragMsg m{0, 0, 8, &payload, (uintptr_t)&accepted, 0, 0};
            ToFrame(Slot(slot), 40, &m);
            if (drop && accepted) ToFrame(Slot(slot), 38, &m);
        });
        return accepted;
    }
    // The bar's placing requests since the last call: {slot, skill, copy}.
    std::vector<std::vector<u32>> Placed() {
        std::vector<std::vector<u32>> out;
        for (const auto& o : Orders())
            if (o.first == 0x62) {
                const std::string& b = o.second;
                auto word = [&](size_t at) {
                    u32 v = 0;
                    memcpy(&v, b.data() + at, 4);
                    return v;
                };
                EXPECT_EQ(kOwn, word(0));
                out.push_back({word(4), word(8), word(12)});
            }
        return out;
    }
    // The own character's bar with the copy of each slot.
    void BarOf(std::vector<u32> skills, std::vector<u32> copies) {
        skills.resize(8, 0);
        copies.resize(8, 0);
        std::string ids, numbers;
        for (u32 i = 0; i < 8; i++) ids += Le32(skills[i]), numbers += Le32(copies[i]);
        Char(0xDB, {kOwn, V::Bytes(ids), V::Bytes(numbers), 1});
    }
    void Unlock(u32 skill, u32 count = 1) {
        In([&] { ChCliMsgOnSkillUnlockAdd(skill, count); });
    }
    HFrame bar_ = 0;
};

TEST_F(GmSkBar, TheRechargeReachesTheClockAsRemainingOverTotalSeconds) {
    MakeBar(1, STYLE_PLAYER);
    Skill(SK, [](ConstSkillRec& r) { r.rechargeTime = 8; });
    Skill(SK + 1, [](ConstSkillRec& r) { r.rechargeTime = 0x7FFFFFFF; });
    BarOf({SK, SK + 1, SK, SK + 2}, {0, 0, 1, 0});
    const struct {
        u32 slot;
        std::function<void()> set;
        float remaining, total;
        const char* what;
    } cases[] = {
        {3, [] {}, 0, 0, "ready: no clock"},
        {0, [] { ChCliMsgOnSkillRechargeTimed(kOwn, SK, 0, 2); }, 2, 8, "two of the skill's eight seconds"},
        {2, [] { ChCliMsgOnSkillRechargeTimed(kOwn, SK, 1, 10); }, 10, 10, "longer than the record: its own total"},
        {1, [] { ChCliMsgOnSkillRechargeTimed(kOwn, SK + 1, 0, 3); }, 3, 3, "a record without end"},
        {3, [] { ChCliMsgOnSkillDisabled(kOwn, SK + 2, 0); }, INFINITY, INFINITY, "recharging without end"},
    };
    for (const auto& c : cases) {
        In([&] { c.set(); });
        // A new agent and back: the slots read everything again.
        In([this] {
            FrSendMsg(bar_, 71, nullptr, nullptr);
            FrSendMsg(bar_, 71, (void*)(uintptr_t)kOwn, nullptr);
        });
        const Request* r = LastTo(c.slot, 84);
        ASSERT_NE(nullptr, r) << c.what;
        if (isinf(c.remaining)) {
            EXPECT_TRUE(isinf(r->f[0]) && isinf(r->f[1])) << c.what;
        } else {
            EXPECT_NEAR(c.remaining, r->f[0], 0.1) << c.what;
            EXPECT_NEAR(c.total, r->f[1], 0.1) << c.what;
        }
    }
}

TEST_F(GmSkBar, TheAgentsNoticesReachItsSlotsIcons) {
    MakeBar(1, STYLE_PLAYER);
    Skill(SK, [](ConstSkillRec& r) { r.adrenalineCost = 100, r.chargeMax = 200; });
    BarOf({SK, SK + 1, SK, 0}, {0, 0, 1, 0});
    g_requests.clear();
    In([] {
        ChCliMsgOnSkillChargeAdd(kOwn, 30);  // the adrenaline timer starts
        ChCliMsgOnSkillSlotDisable(kOwn, 1, 1);
        ChCliMsgOnSkillActivate(kOwn, SK, 1);  // in use: the second copy
        u32 active[4] = {kOwn, SK, 0, 1};      // active: the first copy
        FrPostNotice(0x1000005B, active, nullptr);
        ChCliMsgOnSkillRechargeTimed(kOwn, SK + 1, 0, 4);
    });
    const Request* timer = LastTo(0, 74);
    ASSERT_NE(nullptr, timer) << "0x10000058 starts the adrenaline timer";
    EXPECT_EQ(25.0f, timer->f[0]);
    ASSERT_NE(nullptr, LastTo(1, 75));
    EXPECT_EQ(1u, LastTo(1, 75)->value) << "the disabled mark of slot 1 only";
    EXPECT_EQ(nullptr, LastTo(0, 75));
    ASSERT_NE(nullptr, LastTo(2, 83));
    EXPECT_EQ(1u, LastTo(2, 83)->value) << "in use: the slot of the copy";
    EXPECT_EQ(nullptr, LastTo(0, 83));
    ASSERT_NE(nullptr, LastTo(0, 82));
    EXPECT_EQ(1u, LastTo(0, 82)->value);
    EXPECT_EQ(nullptr, LastTo(2, 82));
    ASSERT_NE(nullptr, LastTo(1, 84));
    EXPECT_FLOAT_EQ(4.0f, LastTo(1, 84)->f[0]);
    // Another agent's notices leave the bar alone.
    g_requests.clear();
    In([] {
        u32 other[3] = {kOwn + 1, 1, 1};
        FrPostNotice(0x1000005A, other, nullptr);
        u32 timerOther[1] = {kOwn + 1};
        FrPostNotice(0x10000058, timerOther, nullptr);
    });
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(GmSkBar, AChangedBarFlashesNewSkillsAndReadsTheRecordAgain) {
    MakeBar(1, STYLE_PLAYER);
    Bar({SK, SK + 1});
    g_requests.clear();
    Bar({SK, SK + 2});
    EXPECT_EQ(nullptr, LastTo(0, 70)) << "the same skill: no flash";
    ASSERT_NE(nullptr, LastTo(1, 70)) << "a new skill in an explorable area flashes";
    ASSERT_NE(nullptr, LastTo(1, 87));
    EXPECT_EQ((uintptr_t)SK + 2, LastTo(1, 87)->value);
    // A skill the tables do not know is shown as an empty slot.
    Bar({SK, 5000});
    ASSERT_NE(nullptr, LastTo(1, 87));
    EXPECT_EQ(0u, LastTo(1, 87)->value);
}

TEST_F(GmSkBar, SkillsArePlacedByTheirCopiesAndConflicts) {
    MakeBar(0, STYLE_OUTPOST);
    const u32 variant = SK + 8, standIn = 3068, elite1 = SK + 2, elite2 = SK + 3, limited = SK + 4;
    Skill(SK + 1, [&](ConstSkillRec& r) { r.flags = 0x400000, r.linkedSkill = variant; });
    Skill(elite1, [](ConstSkillRec& r) { r.flags = 0x4; });
    Skill(elite2, [](ConstSkillRec& r) { r.flags = 0x4; });
    for (u32 i = 0; i < 4; i++) Skill(limited + i, [](ConstSkillRec& r) { r.flags = 0x80000, r.nameId = 7100; });
    const u32 title5 = SK + 9, title6 = SK + 11;
    Skill(SK, [](ConstSkillRec& r) { r.flags = 0x10; });  // may stand twice on a bar
    Skill(title5, [](ConstSkillRec& r) { r.category = 5; });
    Skill(title6, [](ConstSkillRec& r) { r.category = 6; });
    Skill(standIn, [](ConstSkillRec&) {});
    Skill(411, [](ConstSkillRec&) {});
    for (u32 s : {variant, elite1, elite2, limited, limited + 1, limited + 2, limited + 3, title5, title6, 411u})
        Unlock(s);
    Unlock(SK, 2);
    Watch(COMMCLI_NOTICE_TEXT);
    Orders();

    const struct {
        std::vector<u32> bar;
        u32 slot, skill;
        std::vector<std::vector<u32>> placed;
        const char* what;
    } cases[] = {
        {{}, 0, SK + 1, {{0, variant, 0}}, "a skill with a variant is placed as the variant"},
        {{}, 0, standIn, {{0, 411, 0}}, "3068 is placed as 411"},
        {{SK, 0, SK}, 5, SK, {{0, 0, 0}, {5, SK, 0}}, "both copies on the bar: the first copy moves"},
        {{0, SK}, 3, SK, {{3, SK, 1}}, "allowed twice: the second copy"},
        {{elite1}, 4, elite2, {{0, 0, 0}, {4, elite2, 0}}, "one skill of flag 4 on a bar"},
        {{limited, 0, limited + 1}, 7, limited + 2, {{7, limited + 2, 0}}, "a third limited skill may come"},
        {{0, limited, 0, limited + 1, 0, limited + 2},
         6,
         limited + 3,
         {{1, 0, 0}, {6, limited + 3, 0}},
         "a fourth empties the third met from slot 7 down"},
        {{title6}, 2, title5, {{0, 0, 0}, {2, title5, 0}}, "titles 5 and 6 exclude each other"},
    };
    for (const auto& c : cases) {
        std::vector<u32> copies(c.bar.size(), 0);
        for (size_t i = 0; i < c.bar.size(); i++)
            for (size_t j = 0; j < i; j++) copies[i] += c.bar[j] && c.bar[j] == c.bar[i];
        BarOf(c.bar, copies);
        EXPECT_EQ(3, Drop(c.slot, c.skill, 8)) << c.what;
        EXPECT_EQ(c.placed, Placed()) << c.what;
    }
    // The limited skill that had to go is named on the results channel.
    const std::vector<SeenNotice> lines = Seen(COMMCLI_NOTICE_TEXT);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(10u, lines[0].Word(0));
    EXPECT_EQ(Coded(72196, 10u, Coded(7100).c_str()), lines[0].text);

    // A skill not unlocked stays off the bar.
    Skill(SK + 12, [](ConstSkillRec&) {});
    Bar({});
    Drop(0, SK + 12, 8);
    EXPECT_TRUE(Placed().empty());
}

TEST_F(GmSkBar, ASlotDroppedWhereNothingTakesItEmpties) {
    MakeBar(0, STYLE_OUTPOST);
    Bar({SK, SK + 1});
    Orders();
    In([this] {
        const GmSkDragRecord payload{SK + 1, kOwn, 1};
        for (u32 result : {0u, 5u}) {
            FrDragMsg m{0, 0, 8, &payload, result, 0, 0};
            ToFrame(Slot(1), 36, &m);
        }
    });
    EXPECT_EQ((std::vector<std::vector<u32>>{{1, 0, 0}}), Placed()) << "only drop result 5 empties the slot";
}

TEST_F(GmSkBar, InAnExplorableAreaListSkillsAreRefusedButSlotsStillSwap) {
    MakeBar(1, STYLE_PLAYER);
    Unlock(SK + 5);
    Bar({SK, SK + 1});
    Orders();
    EXPECT_EQ(0, Drop(2, SK + 5, 8)) << "from a list";
    EXPECT_EQ(0u, LastTo(2, 85)->value) << "no drop highlight";
    EXPECT_EQ(0, Drop(1, SK + 1, 0, false)) << "the same skill";
    EXPECT_EQ(3, Drop(1, SK, 0)) << "from slot 0";
    u32 swaps = 0;
    for (const auto& o : Orders()) swaps += o.first == 0x64 || o.first == 0x65;
    EXPECT_EQ(1u, swaps);
}

TEST_F(GmSkBar, TheBarsShapePicksItsGrid) {
    MakeBar(1, STYLE_PLAYER);
    const struct {
        float w, h;
        u32 columns;
        float cell;
    } cases[] = {{400, 50, 8, 50}, {50, 400, 1, 50}, {200, 100, 4, 50}, {200, 50, 4, 25}};
    for (const auto& c : cases) {
        In([&] {
            FrSetRectAnchored(bar_, FrPoint{100, 100}, FrSize{c.w, c.h});
            FrLayoutPass();
            for (u32 i = 0; i < 8; i++) {
                FrPoint at;
                FrSize size;
                FrGetGeometry(Slot(i), &at, &size, nullptr, nullptr);
                const u32 column = i % c.columns, row = i / c.columns;
                EXPECT_FLOAT_EQ(c.cell, size.w) << c.w << "x" << c.h;
                EXPECT_FLOAT_EQ(column * c.cell, at.x) << c.w << "x" << c.h << " slot " << i;
                // Slot 0 in the top row; y grows upward.
                EXPECT_FLOAT_EQ(c.h - (row + 1) * c.cell, at.y) << c.w << "x" << c.h << " slot " << i;
            }
        });
    }
}

TEST_F(GmSkBar, EachSlotShowsTheKeyOfItsAction) {
    MakeBar(1, STYLE_PLAYER);
    Bar({SK, SK + 1});
    In([] {
        u32 map[117] = {};
        map[49] = 164;  // "1" uses slot 0
        map[52] = 167;  // "4" uses slot 3
        FrKeyMapSet(117, map);
        FrNoticeBroadcast(FR_NOTICE_KEY_MAP, nullptr, nullptr);
    });
    EXPECT_EQ(49u, LastTo(0, 80)->value);
    EXPECT_EQ(52u, LastTo(3, 80)->value);
    EXPECT_EQ((uintptr_t)GM_SK_KEY_NONE, LastTo(1, 80)->value) << "117: no key bound";
    In([this] { EXPECT_NE(0u, FrGetChild(Icon(0), 6)) << "the icon's key label"; });
    In([this] { EXPECT_EQ(0u, FrGetChild(Icon(1), 6)); });
}

TEST_F(GmSkBar, ClickingASlotInAnExplorableAreaUsesItsSkill) {
    MakeBar(1, STYLE_PLAYER);
    Skill(SK + 1, [](ConstSkillRec& r) { r.type = 5; });  // a spell without a target
    In([] { MsCliGetCtx()->mapId = 722; });               // a map without the campaign test
    Bar({SK, SK + 1});
    Orders();
    In([this] {
        FrMouseMsg m{0, 0, 0, 0, 1, 1, 0};
        ToFrame(Slot(1), FR_MSG_MOUSE_DOWN, &m);
    });
    u32 uses = 0;
    for (const auto& o : Orders())
        if (o.first == 0x4C) {
            u32 skill = 0;
            memcpy(&skill, o.second.data(), 4);
            EXPECT_EQ((u32)SK + 1, skill);
            uses++;
        }
    EXPECT_EQ(1u, uses);
}

// A hero's bar whose hero the character client has let go of (the bar is still shown, as in
// its commander or the deck builder): a click in an explorable area uses nothing, and a skill
// dropped from a list in an outpost is not placed.
class GmSkBarOfALostHero : public GmSkBar {
protected:
    static constexpr u32 kHero = 71;
    void LoseHero(u32 instance, u32 style) {
        MakeBar(instance, style);
        In([] { ChCliGetCtx()->activeHeroes.push_back(ChCliActiveHero{3, kHero, {0}, 0, 0, 0, 0, 0, 0}); });
        std::string ids = Le32(SK) + Le32(SK + 1), copies = Le32(0) + Le32(0);
        for (u32 i = 2; i < 8; i++) ids += Le32(0), copies += Le32(0);
        Char(0xDB, {kHero, V::Bytes(ids), V::Bytes(copies), 1});
        In([this] { FrSendMsg(bar_, 71, (void*)(uintptr_t)kHero, nullptr); });
        Char(0x75, {kHero});
        Orders();
    }
    void TearDown() override {
        if (ctx_) In([] { ChCliGetCtx()->activeHeroes.clear(); });
        GmSkBar::TearDown();
    }
};

TEST_F(GmSkBarOfALostHero, AClickUsesNothing) {
    LoseHero(1, STYLE_PLAYER);
    TestLogCapture log;
    In([this] {
        FrMouseMsg m{0, 0, 0, 0, 1, 1, 0};
        ToFrame(Slot(1), FR_MSG_MOUSE_DOWN, &m);
    });
    EXPECT_TRUE(Orders().empty());
    EXPECT_TRUE(log.Contains("neither the player nor a hero"));
}

TEST_F(GmSkBarOfALostHero, AListSkillIsNotPlaced) {
    LoseHero(0, STYLE_OUTPOST);
    TestLogCapture log;
    i32 accepted = -1;
    In([&] {
        const GmSkDragRecord payload{SK + 2, kHero, 8};
        FrDragMsg m{0, 0, 8, &payload, (uintptr_t)&accepted, 0, 0};
        ToFrame(Slot(2), 40, &m);
        if (accepted) ToFrame(Slot(2), 38, &m);
    });
    EXPECT_EQ(3, accepted);
    EXPECT_TRUE(Orders().empty());
    EXPECT_TRUE(log.Contains("neither the player nor a hero"));
}

}  // namespace
}  // namespace skbartest
