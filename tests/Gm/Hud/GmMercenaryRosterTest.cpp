// The mercenary roster: its slots by the account's values, the chatter choice going round,
// making the playing character a mercenary and removing one by its typed name, with what the
// server receives of both, and the slot that refuses a second mercenary of the same character.
#include "AcctCli/AcctCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

enum : u32 { FIRST_HERO = 28, APPLY = 0, RANDOM = 2, SPINNER = 4, COST = 5, INFO = 6, PICKER = 7, CONFIRM = 8 };

class GmMercenaryRoster : public GmAgents {
protected:
    // The account's three slot values, the heroes of the slots {slot, name}, then the roster.
    void Open(u32 instance, std::vector<u32> values, std::vector<std::pair<u32, const wchar*>> made = {}) {
        if (!started_) {
            Start(instance);
            ServerSend(0x147, {kOwn, 0});
            ServerSend(0x142, {kOwn, ITCLI_BAG_EQUIPMENT, 0, 100, 9, 0});
            // The playing character's look, which a new mercenary copies.
            In([this] {
                f32 scale = 1;
                own_ = Create(Appearance(1, 0, 0, 0), &ownModel_, &scale);
                if (defaultComposite_) CpsSetDefaultComposite(own_);
            });
        }
        In([&] {
            if (window_) FrDestroy(window_);
            MsCliGetCtx()->instanceType = instance;
            gmtest::RegisterDisplayWindows();
            Array<AcctCliFeature>& f = AcctCliGetCtx()->features;
            f.SetAlloc(0, 0);
            for (u32 i = 0; i < values.size(); i++) f.Add({119 + i, values[i], 0});
            const u32 models[5] = {0x00050003, 0x00000004, 0, 0, 0x00000FFF}, colours[5] = {};
            for (u32 slot = 0; slot < 8; slot++) {
                const wchar* name = u"";
                for (const auto& m : made)
                    if (m.first == slot) name = m.second;
                ChCliMsgOnHeroDataAdd(FIRST_HERO + slot, 1, 0, 0, 0, 0, 0, 0, name[0] ? 0x1234 : 0, models, colours,
                                      name);
            }
            window_ = FrCreate(0, 0x20, 42, GmMercenaryRosterProc, 0, nullptr);
        });
        ASSERT_NE(0u, window_);
        Orders();
    }
    void TearDown() override {
        if (ctx_ && started_)
            In([this] {
                if (window_ && FrIsValid(window_)) FrDestroy(window_);
                CpsSetDefaultComposite(nullptr);
                HandleCloseSafe(ownModel_);
                if (own_) HandleClose(own_);
            });
        GmAgents::TearDown();
    }
    HFrame Part(u32 id, HFrame in = 0) {
        HFrame f = 0;
        In([&] { f = FrGetChild(in ? in : window_, id); });
        return f;
    }
    GmMercenaryState State() {
        GmMercenaryState s{-2, -2, 99};
        In([&] { FrSendMsg(window_, GM_HUD_QUERY_STATE, nullptr, &s); });
        return s;
    }
    // A part tells the roster what a player's press would.
    void Tell(u32 id, u32 code, uintptr_t value = 0) {
        const HFrame part = Part(id);
        In([&] { FrNotifyParent(part, code, (void*)value, nullptr); });
    }
    std::string Text(u32 id) {
        std::string t;
        const HFrame part = Part(id);
        In([&] {
            Array<wchar> w;
            CtlTextMlGetSourceText(part, &w);
            w.Add(0);
            t = uitest::Describe(w.data);
        });
        return t;
    }
    bool Enabled(u32 id) {
        bool on = false;
        In([&] { on = FrIsEnabled(Part(id)) != 0; });
        return on;
    }
    bool Shown(u32 id) {
        bool on = false;
        In([&] { on = FrIsVisible(Part(id)) != 0; });
        return on;
    }
    HFrame window_ = 0;
    bool defaultComposite_ = true;
    HComposite own_ = nullptr;
    HModel ownModel_ = nullptr;
};

TEST_F(GmMercenaryRoster, TheSlotsAreTheAccountsValuesUpToEight) {
    const struct {
        std::vector<u32> values;
        u32 slots;
    } cases[] = {{{3, 4, 5}, 8}, {{1, 0, 2}, 3}, {{0, 0}, 0}};
    for (const auto& c : cases) {
        Open(0, c.values);
        EXPECT_EQ(c.slots, State().slots);
        u32 portraits = 99;
        const HFrame picker = Part(PICKER);
        In([&] { FrSendMsg(picker, GM_HUD_QUERY_STATE, nullptr, &portraits); });
        EXPECT_EQ(c.slots, portraits);
        EXPECT_EQ(0, State().selected);
    }
}

TEST_F(GmMercenaryRoster, TheChatterGoesRoundBothWays) {
    Open(0, {2});
    EXPECT_EQ("93735", Text(COST));
    Tell(SPINNER, 6);
    EXPECT_EQ(13, State().chatter);
    EXPECT_EQ("93911", Text(COST));
    Tell(SPINNER, 7);
    EXPECT_EQ(0, State().chatter);
    Tell(SPINNER, 7);
    EXPECT_EQ("93751", Text(COST));
    for (int i = 0; i < 10; i++) Tell(SPINNER, 7);
    EXPECT_EQ("93943", Text(COST)) << "index 11";
}

TEST_F(GmMercenaryRoster, MakingAndRemovingTellTheServerTheHeroAndTheChatter) {
    // The hero request goes out only in an outpost or town; the chatter always.
    for (u32 instance : {0u, 1u}) {
        Open(instance, {2});
        Tell(PICKER, 8, 1);
        EXPECT_EQ(1, State().selected);
        EXPECT_EQ("93734", Text(INFO));
        EXPECT_TRUE(Enabled(RANDOM));
        EXPECT_FALSE(Enabled(APPLY));
        Tell(SPINNER, 7);
        Tell(SPINNER, 7);
        Tell(RANDOM, 6);
        auto got = Orders();
        std::vector<std::pair<u32, std::string>> want;
        if (instance == 0) want.push_back({0x24, Le16(FIRST_HERO + 1)});
        want.push_back({0x5C, Le16(FIRST_HERO + 1) + Le32(3)});
        EXPECT_EQ(want, got) << instance;
        EXPECT_TRUE(Enabled(APPLY)) << "the slot now holds the mercenary";
        EXPECT_FALSE(Enabled(RANDOM));
        EXPECT_FALSE(Shown(SPINNER));

        // Removal asks for the name: only the name itself, however it is spaced or written.
        Tell(APPLY, 6);
        const HFrame dialog = Part(CONFIRM);
        ASSERT_NE(0u, dialog);
        const HFrame edit = Part(1, dialog), ok = Part(2, dialog);
        const wchar* name = nullptr;
        In([&] { name = ChCliHeroFindData(FIRST_HERO + 1)->name; });
        const std::u16string own(name);
        EXPECT_EQ(u"Own", own) << "the mercenary carries the playing character's name";
        const struct {
            std::u16string typed;
            bool ok;
        } typed[] = {{u"x" + own, false}, {u"  " + own + u" ", true}};
        for (const auto& t : typed) {
            In([&] {
                CtlEditSetText(edit, (const wchar*)t.typed.c_str());
                FrNotifyParent(edit, 6, nullptr, nullptr);
            });
            EXPECT_EQ(t.ok, OnGame([&] { return FrIsEnabled(ok) != 0; }));
        }
        In([&] { FrNotifyParent(ok, 6, nullptr, nullptr); });
        EXPECT_FALSE(OnGame([&] { return FrIsValid(dialog) != 0; }));
        got = Orders();
        want.clear();
        if (instance == 0) want.push_back({0x24, Le16(FIRST_HERO + 1)});
        want.push_back({0x5C, Le16(FIRST_HERO + 1) + Le32(0)});
        EXPECT_EQ(want, got) << instance;
        EXPECT_TRUE(Enabled(RANDOM)) << "the slot is empty again";
    }
}

// In the world the avatar layer may keep no default composite: the mercenary still takes the
// own character's look, from its character record.
TEST_F(GmMercenaryRoster, WithoutADefaultCompositeTheMercenaryTakesTheOwnLook) {
    defaultComposite_ = false;
    Open(0, {2});
    u32 word = 0;
    In([&] { word = ChCliAgentGetBaseCharRecord(kOwn)->words[3]; });
    ASSERT_NE(0u, word);
    Tell(PICKER, 8, 1);
    Tell(RANDOM, 6);
    EXPECT_EQ(2u, Orders().size());
    const ChCliHeroData* made = nullptr;
    In([&] { made = ChCliHeroFindData(FIRST_HERO + 1); });
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(word, OnGame([&] { return made->hasAppearance; }));
    EXPECT_TRUE(Enabled(APPLY)) << "the slot shows its mercenary";
    EXPECT_FALSE(Enabled(RANDOM));
    EXPECT_NE(std::string::npos, Text(INFO).find("Own")) << Text(INFO);
}

TEST_F(GmMercenaryRoster, ACharacterBecomesOneMercenaryOnly) {
    TestLogCapture log;
    Open(0, {3}, {{1, u"Own"}});
    EXPECT_LE(1u, log.Count("part 4 of kind 4095 left out")) << "a model kind past the table is not drawn";
    // Slot 0 is empty, but slot 1 already holds the playing character.
    EXPECT_EQ(0, State().selected);
    EXPECT_EQ("93733", Text(INFO));
    EXPECT_FALSE(Enabled(RANDOM));
    EXPECT_FALSE(Enabled(APPLY));
    EXPECT_FALSE(Shown(SPINNER));
    EXPECT_FALSE(Shown(COST));
    Tell(RANDOM, 6);
    EXPECT_TRUE(Orders().empty()) << "no mercenary made";
    // Slot 1 shows its mercenary's name; a pick past the last slot goes round to the first.
    Tell(PICKER, 8, 1);
    EXPECT_NE(std::string::npos, Text(INFO).find("Own")) << Text(INFO);
    EXPECT_TRUE(Enabled(APPLY));
    Tell(PICKER, 8, 3);
    EXPECT_EQ(0, State().selected);
}

}  // namespace
