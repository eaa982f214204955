// The character service's words about agents that need no avatar: listed agents, agent
// values, alert and speech texts, agent events, an agent's reset, and the preferences the
// server sets for a new character.
#include <math.h>

#include "ChCli/ChCliTestHarness.h"
#include "ChCli/CharPool.h"
#include "Pr/Pr.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

class ChCliAgentList : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        g_noticeHook = [this](u32 code, void* in) {
            const uintptr_t* w = (const uintptr_t*)in;
            if (code == 0x100000A3) texts_.push_back({(u32)w[1], Str((const wchar*)w[2])});
            if (code == 0x1000000C) texts_.push_back({(u32)w[0], Str((const wchar*)w[1]) + u":" + Str((const wchar*)w[2])});
            if (code == 0x10000017) texts_.push_back({(u32)w[0], Str((const wchar*)w[1])});
        };
        for (u32 code : {0x100000A3u, 0x1000000Cu, 0x10000017u}) Watch(code);
    }
    u32 Query(std::function<u32()> f) {
        u32 v = 0;
        In([&] { v = f(); });
        return v;
    }
    std::vector<std::pair<u32, std::u16string>> texts_;
};

}  // namespace

TEST_F(ChCliAgentList, ListedAgentsValuesAndAResetAgent) {
    StartLocal();
    Watch(0x10000036, 1);
    Watch(0x10000046, 2);
    Char(0x71, {62});
    Char(0x71, {61});
    Char(0x71, {61});  // listed already: no notice
    EXPECT_EQ(2u, Seen(0x10000036).size());
    In([] {
        u32 cursor = 0;
        EXPECT_EQ(61u, ChCliListedAgentEnum(&cursor));
        EXPECT_EQ(62u, ChCliListedAgentEnum(&cursor));
        EXPECT_EQ(0u, ChCliListedAgentEnum(&cursor));
    });
    Char(0x94, {61, 5});
    Char(0x94, {62, 7});
    Char(0x94, {61, 9});
    EXPECT_EQ((std::vector<u32>{61, 9}), Last(0x10000046)->words);
    EXPECT_EQ(9u, Query([] { return ChCliAgentGetPairValue(61); }));
    // The reset drops the agent from every model table and its value; others keep theirs.
    Char(0x38, {61, 10, 0});
    Char(0xB8, {61, 5, 2, 0});
    Char(0xDB, {61, V::Bytes(Words({301})), V::Bytes(Words({0})), 1});
    Char(0x9D, {61, 4});
    Char(0xF9, {61});
    EXPECT_EQ(0u, Query([] { return ChCliAgentGetPairValue(61); }));
    EXPECT_EQ(7u, Query([] { return ChCliAgentGetPairValue(62); }));
    EXPECT_EQ(0u, Query([] { return ChCliGetAttributePoints(61); }));
    EXPECT_EQ(11u, Query([] { return ChCliAgentGetPrimaryProfession(61); }));
    EXPECT_EQ(0u, Query([] {
        u32 skill, copy;
        ChCliSkillGetSlot(61, 0, &skill, &copy);
        return skill;
    }));
}

TEST_F(ChCliAgentList, TextsAndEventsReachTheWindows) {
    StartLocal();
    Char(0x80, {u"Look "});
    Char(0x80, {u"out"});
    Char(0x81, {61});
    Char(0x81, {62});  // nothing collected since: no text
    std::u16string halt = Coded(100), hm = Coded(101), guard = u"\x0108\x0107Guard\x0001";
    Char(0x9F, {63, guard, 2, halt});
    Char(0xA6, {64, hm});
    // Speech and agent texts, and the speaker's name over a balloon, are shown through the text
    // decoder: a text or name that is no coded string is dropped with its log line.
    TestLogCapture log;
    Char(0x9F, {63, guard, 2, u"Halt"});
    Char(0x9F, {63, u"Guard", 2, halt});
    Char(0x9F, {63, u"\x0108\x0107Gu", 2, halt});  // a literal that does not end
    Char(0xA6, {64, u"Hm"});
    Char(0xA6, {64, u""});
    EXPECT_EQ(5u, log.Count("Invalid coded string received from server"));
    EXPECT_EQ((std::vector<std::pair<u32, std::u16string>>{
                  {61, u"Look out"}, {62, u""}, {63, guard + u":" + halt}, {64, hm}}),
              texts_);
    struct Row {
        u32 kind, flags, code;
        std::vector<u32> words;
    };
    const Row rows[] = {
        {0, 3, 0x10000040, {61, 1, 2}},
        {0, 2, 0x10000040, {61, 0, 2}},
        {1, 9, 0x10000041, {61}},
        {2, 9, 0x10000042, {61, 9}},
    };
    for (const Row& r : rows) {
        Watch(r.code, (u32)r.words.size());
        Char(0x83, {61, r.kind, r.flags});
        ASSERT_NE(nullptr, Last(r.code)) << r.kind;
        EXPECT_EQ(r.words, Last(r.code)->words) << r.kind;
    }
    for (u32 kind : {3u, 4u, 5u}) {
        Watch(0x10000040 + kind);
        Char(0x83, {61, kind, 0});
        EXPECT_NE(nullptr, Last(0x10000040 + kind)) << kind;
    }
    size_t before = g_seen.size();
    Char(0x83, {61, 6, 0});  // no such kind
    EXPECT_EQ(before, g_seen.size());
    // Whether a skill's bit is in the unlocked set.
    Watch(0x100000A2, 3);
    Char(0xDC, {V::Bytes(Words({0x4}))});
    Char(0x82, {61, 2});
    EXPECT_EQ((std::vector<u32>{61, 2, 1}), Last(0x100000A2)->words);
    Char(0x82, {61, 3});
    EXPECT_EQ((std::vector<u32>{61, 3, 0}), Last(0x100000A2)->words);
    Char(0x82, {61, 5000});
    EXPECT_EQ((std::vector<u32>{61, 5000, 0}), Last(0x100000A2)->words);
}

TEST_F(ChCliAgentList, PositionSoundsNeedAMapAndAFile) {
    StartLocal();
    TestLogCapture log;
    Char(0xA9, {agtest::P(10, 10), 0, 5});  // no map loaded
    StartAgents();
    Char(0xA9, {agtest::P(10, 10), 0, 0});  // file id 0 names no file
    EXPECT_EQ(1u, log.Count("no map loaded"));
    EXPECT_EQ(1u, log.Count("no such sound file id"));
}

TEST_F(ChCliAgentList, ANewCharactersPreferences) {
    StartLocal();
    Watch(0x10000061);
    Watch(0x1000005E, 1);
    Char(0xE0, {60, 3});
    In([] {
        EXPECT_EQ(3u, PrGetNumber(34));
        EXPECT_EQ(20u, PrGetNumber(35));
        for (u32 flag = 73; flag <= 77; flag++) EXPECT_EQ(1u, PrGetFlag(flag)) << flag;
    });
    ASSERT_NE(nullptr, Last(0x1000005E));
    EXPECT_EQ(60u, Last(0x1000005E)->Word(0));
    EXPECT_NE(nullptr, Last(0x10000061));
}

// Server values the client's pools and figures cannot take are dropped with a log line: a
// pool maximum of 0, a pool fraction above 1 (or no number), a figure while no composite data
// is loaded.
TEST_F(ChCliAgentList, ValuesThePoolsAndFiguresCannotTakeAreDropped) {
    StartLocal();
    TestLogCapture log;
    Char(0xA0, {42, 61, 500});
    Char(0xA0, {41, 61, 0});
    Char(0xA0, {42, 61, 0});
    Char(0xA4, {33, 61, 0, Bits(1.5f)});
    Char(0xA4, {34, 61, 0, Bits(NAN)});
    Char(0x87, {3, 0x00100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(2u, log.Count("a maximum of 0"));
    EXPECT_EQ(2u, log.Count("a fraction above 1"));
    EXPECT_EQ(1u, log.Count("no composite data for a player figure"));
    In([] {
        const ChCliAgentPools* p = ChCliGetAgentPools(61);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(500.0f, p->pools[2].maximum);
    });
}
