// The view's notices, row by row as the client modules post them: the overlays it makes and
// ends over agents, the camera's shakes and death request, the post-processing presets, the
// chat lines it posts, and the windows the notices open through the window table.
#include <cstring>
#include <functional>

#include "Base/Rtl/Str.h"
#include "ChCli/ChCliMsg.h"
#include "Gm/GmTestShell.h"
#include "Gm/Notice/NoticeFixture.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"
#include "Text/ConstKey.h"
#include "TrdCli/TrdCli.h"
#include "Ui/Ui.h"
#include "Ui/UiAccountFeature.h"

using namespace noticetest;

namespace noticetabletest {
namespace {

const u32 kGuard = 40, kWren = 41;

u32 F(float f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

class NoticeRows : public NoticeView {
protected:
    i32 Z(HFrame f) {
        return OnGame([&] { return FrResolve(f)->rel.z; });
    }
    void Shake(float* amplitude) {
        float seconds = 0;
        In([&] { GmCamGetShake(amplitude, &seconds); });
    }
};

}  // namespace

TEST_F(NoticeRows, OverlaysAreMadeAndEndedOverTheirAgents) {
    Open(0);
    Character(kGuard, kNpc, 3);
    const wchar* text = Literal(u"Hail");
    const uintptr_t floatText[6] = {kOwn, 0, (uintptr_t)text, 0xFFFFFFFF, 0, 1};
    const uintptr_t number[10] = {kOwn, 0, 0, 0, 0, 0, 0, 0, 0, (uintptr_t)(u32)-12};
    const uintptr_t modelText[10] = {kOwn, 0, (uintptr_t)text, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0};
    struct Case {
        u32 code;
        const void* record;
        u32 child;
        FrProc proc;
    } rows[] = {
        {0x1000000D, floatText, 0x1000000 + kOwn, AtFloatProc},
        {0x1000000F, number, 0x1000000 + kOwn, AtModelNumberProc},
        {0x10000011, modelText, 0x1000000 + kOwn, AtModelTextProc},
    };
    for (const Case& r : rows) {
        Post(r.code, r.record);
        HFrame f = Child(r.child);
        ASSERT_NE(0u, f) << std::hex << r.code;
        EXPECT_EQ(-7, Z(f)) << std::hex << r.code;
        EXPECT_TRUE(OnGame([&] { return FrHasProc(f, r.proc) != 0; })) << std::hex << r.code;
        EXPECT_EQ(1u, Count(r.child)) << std::hex << r.code;
        if (r.code != 0x10000011) In([&] { FrDestroy(f); });
    }
    Post(0x1000000D, floatText);
    Post(0x1000000F, number);
    EXPECT_EQ(3u, Count(0x1000000 + kOwn));
    // Any of the three ends notices ends every float of the agent.
    const u32 own[1] = {kOwn};
    Post(0x10000010, own);
    EXPECT_EQ(0u, Count(0x1000000 + kOwn));

    // A new bubble replaces the old one.
    const uintptr_t bubble[4] = {kGuard, (uintptr_t)Literal(u"One"), 0, 0};
    Post(0x10000017, bubble);
    HFrame first = Child(0x2000000 + kGuard);
    ASSERT_NE(0u, first);
    EXPECT_EQ(-7, Z(first));
    Post(0x10000017, bubble);
    EXPECT_EQ(1u, Count(0x2000000 + kGuard));
    EXPECT_NE(first, Child(0x2000000 + kGuard));
    const u32 guard[1] = {kGuard};
    Post(0x10000018, guard);
    EXPECT_EQ(0u, Count(0x2000000 + kGuard));

    // Plates: made with style 256, updated, told of a status change, ended.
    AtNameDesc plate{kGuard, 1, 1, Literal(u"Guard"), (uintptr_t)-3, 0, 0, 0, nullptr, 0, 0};
    Post(0x10000019, &plate);
    HFrame p = Child(0x3000000 + kGuard);
    ASSERT_NE(0u, p);
    EXPECT_TRUE(OnGame([&] { return FrTestStyle(p, 256) != 0; }));
    AtNameDesc update = plate;
    update.description = Literal(u"Of the gate");
    Post(0x1000001B, &update);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(FrGetChild(p, 1)) != 0; }));
    const u32 status[3] = {kGuard, 0x80000000u, 0x80000000u};
    Post(0x10000009, status);
    EXPECT_NE(0u, State(p).flags & AT_MARK);
    Post(0x1000001A, guard);
    EXPECT_EQ(0u, Count(0x3000000 + kGuard));

    // Two flashes make two children 9 that fade on their own.
    const u32 flash[2] = {0xFFFF8080, 1};
    Post(0x1000001F, flash);
    Post(0x1000001F, flash);
    EXPECT_EQ(2u, Count(9));
    EXPECT_FLOAT_EQ(0.5f, Opacity(Child(9)));
    EXPECT_EQ(1, Z(Child(9)));
}

TEST_F(NoticeRows, AgentIdsThatWouldReachTheNextOverlayKindAreDropped) {
    Open(0);
    TestLogCapture log;
    const uintptr_t bubble[4] = {0x1000000 + kGuard, (uintptr_t)Literal(u"x"), 0, 0};
    Post(0x10000017, bubble);
    const uintptr_t number[10] = {0x1000000, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    Post(0x1000000F, number);
    EXPECT_TRUE(log.Contains("beyond the overlay range"));
    EXPECT_EQ(0u, Count(0x3000000 + kGuard));
    EXPECT_EQ(0u, Count(0x2000000));
}

// The view's own trade button shows for another friendly player as the target, and pressing it
// asks to trade with that player.
TEST_F(NoticeRows, TheTradeButtonAsksToTradeWithTheTarget) {
    Open(0);
    Character(kWren, 0x30000007, 1);
    const HFrame button = Child(112);
    ASSERT_NE(0u, button);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(button) != 0; }));
    const u32 target[2] = {4, kWren};
    Post(0x100000B0, target);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(button) != 0; }));
    Watch(0x1000019F, 1);
    In([&] { FrNotifyParent(button, 6, nullptr, nullptr); });  // as a click reports it
    ASSERT_EQ(1u, Seen(0x1000019F).size());
    EXPECT_EQ(kWren, Seen(0x1000019F)[0].Word(0));
}

TEST_F(NoticeRows, AShakeWeakensWithTheDistanceFromThePlayer) {
    Open(0);
    const Vec3 own = Position(kOwn);
    Character(kGuard, kNpc, 3, own.x + 250, own.y);
    Character(kWren, 0x30000007, 1, own.x + 400, own.y);
    struct Case {
        float amplitude;
        u32 agent;
        float expected;
    } cases[] = {{2.0f, kGuard, 1.2f}, {1.0f, kWren, 0}, {3.0f, kWren, 1.72f}};
    for (const Case& c : cases) {
        In([] { GmCamShakeRandom(0, 0); });
        const u32 record[3] = {F(c.amplitude), F(1.5f), c.agent};
        Post(0x10000072, record);
        float a = -1;
        Shake(&a);
        EXPECT_NEAR(c.expected, a, 0.01f) << c.amplitude << " at agent " << c.agent;
    }
    // The same from a point, in two dimensions.
    In([] { GmCamShakeRandom(0, 0); });
    const u32 point[4] = {F(2.0f), F(1.0f), F(own.x), F(own.y + 250)};
    Post(0x10000073, point);
    float a = -1;
    Shake(&a);
    EXPECT_NEAR(1.2f, a, 0.01f);
    const u32 plain[2] = {F(0.5f), F(2.0f)};
    Post(0x10000070, plain);
    Shake(&a);
    EXPECT_FLOAT_EQ(0.5f, a);
}

TEST_F(NoticeRows, DeathGreysTheWorldAndRevivalLiftsIt) {
    Open(0);
    Post(0x1000008A, nullptr);
    EXPECT_EQ(1u, OnGame([] { return GmCamGetRequest(1); }));
    ASSERT_EQ((std::vector<std::string>{"begin", "tint"}), Names());
    EXPECT_EQ((std::vector<float>{4.0f}), g_calls[0].values);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0.3f}), g_calls[1].values);
    g_calls.clear();
    Post(0x1000008B, nullptr);
    EXPECT_EQ(0u, OnGame([] { return GmCamGetRequest(1); }));
    ASSERT_EQ((std::vector<std::string>{"end"}), Names());
    EXPECT_EQ((std::vector<float>{1.0f}), g_calls[0].values);
    // An observer's view keeps its picture.
    g_calls.clear();
    In([] { MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING; });
    Post(0x1000008A, nullptr);
    Post(0x1000008B, nullptr);
    EXPECT_TRUE(g_calls.empty());
    In([] { MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_OBSERVING; });
}

TEST_F(NoticeRows, PresetsAreSquaredExceptPresetZero) {
    Open(0);
    struct Case {
        u32 preset;
        float strength;
        std::vector<float> factors;
        float weight;
        std::vector<float> tint;  // R, G, B
    } cases[] = {
        {0, 0.5f, {0.3f, 1.005f}, 0.375f, {0, 92, 255}},
        {4, 0.5f, {0.2f, 1.005f}, 0.25f, {28, 240, 248}},
        {1, 1.0f, {0.8f, 1.02f}, 0, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        const u32 record[2] = {c.preset, F(c.strength)};
        Post(0x10000034, record);
        ASSERT_EQ((std::vector<std::string>{"factors", "tint", "preset", "begin"}), Names()) << c.preset;
        EXPECT_NEAR(c.factors[0], g_calls[0].values[0], 1e-5f) << c.preset;
        EXPECT_NEAR(c.factors[1], g_calls[0].values[1], 1e-5f) << c.preset;
        EXPECT_EQ(c.tint, std::vector<float>(g_calls[1].values.begin(), g_calls[1].values.begin() + 3)) << c.preset;
        EXPECT_NEAR(c.weight, g_calls[1].values[3], 1e-5f) << c.preset;
    }
    g_calls.clear();
    const u32 off[2] = {4, F(0)};
    Post(0x10000034, off);
    EXPECT_EQ((std::vector<std::string>{"end"}), Names());
    g_calls.clear();
    TestLogCapture log;
    const u32 unknown[2] = {9, F(1)};
    Post(0x10000034, unknown);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(log.Contains("preset 9 dropped"));
}

// A guild's invitation, as the guild client keeps it: a guest's or a member's names the guild
// and the inviter; one without an inviter or (beside an alliance's) a guild says nothing.
TEST_F(NoticeRows, AGuildInvitationNamesItsGuildAndInviter) {
    Open(0);
    GuCliInvitation invites[4] = {};
    for (u32 k = 0; k < 4; k++) {
        invites[k].kind = k < 2 ? 1 + k : 1;
        if (k != 2) memcpy(invites[k].inviter, u"Wren", sizeof u"Wren");
        if (k != 3) memcpy(invites[k].guildName, u"Oaks", sizeof u"Oaks");
    }
    for (const GuCliInvitation& i : invites) {
        const GuCliInvitation* record = &i;
        Post(0x100000D2, &record);
    }
    const auto lines = Lines();
    ASSERT_EQ(2u, lines.size());
    for (u32 k = 0; k < 2; k++) {
        const std::u16string line = OnGame([k] {
            return Str(TextFormat(k == 0 ? 1844 : 32920, 10u, TextFormat(8, 7u, u"Oaks", 0u), 11u,
                                  TextFormat(8, 7u, u"Wren", 0u), 0u));
        });
        EXPECT_EQ(10u, lines[k].first);
        EXPECT_EQ(line, lines[k].second);
    }
}

TEST_F(NoticeRows, TheViewPostsItsChatLines) {
    Open(0);
    Character(kGuard, kNpc, 3);
    const wchar* partyText = Literal(u"The party");
    struct PartyText {
        u32 unused;
        const wchar* text;
    } party{0, partyText};
    struct Behaviour {
        u32 hero, agent, unused, behaviour;
    } behaviour{3, kOwn, 0, 2};
    // The guild client's invitations, posted as it posts them: the address of its entry.
    GuCliInvitation alliance{};
    StrCopyW(alliance.inviter, u"Wren", GUCLI_NAME_CHARS);
    alliance.kind = GUCLI_INVITE_ALLIANCE;
    const GuCliInvitation* allianceAt = &alliance;
    Post(0x10000116, &party);
    Post(0x1000003A, &behaviour);
    Post(0x100000D2, &allianceAt);
    const auto lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(7u, lines[0].first);
    EXPECT_EQ(std::u16string(partyText), lines[0].second);
    EXPECT_EQ(11u, lines[1].first);
    EXPECT_EQ(Coded(1643, 10u, OnGame([] { return ChCliAgentGetName(kOwn); }), 11u, TextFromId(56361)),
              lines[1].second);
    EXPECT_EQ(10u, lines[2].first);
    EXPECT_EQ(Coded(32919, 10u, OnGame([] { return TextFormat(8, 7u, u"Wren", 0u); })), lines[2].second);
    // An unlock index beyond the table is server data: dropped. The account client's record
    // is {feature id, count, used}.
    TestLogCapture log;
    const u32 beyond[3] = {132, 1, 0};
    Post(0x10000001, beyond);
    EXPECT_TRUE(log.Contains("unlock index 132 dropped"));
}

// The account client's feature counts, as the server sends them: the chat tells how many the
// account has left of the feature's kind (kinds 3 and 4 add their two features), named by the
// kind; a feature of no kind, or of a kind the account has none left of, says nothing.
TEST_F(NoticeRows, AnAccountFeatureCountTellsWhatTheAccountHasLeftOfItsKind) {
    Open(0);
    In([] {
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) {
            c.mapCategory = UiMapCategory;
            c.featureKind = UiAccountFeatureKind;
            c.featureOwned = UiAccountFeatureOwned;
            c.featureNameId = UiAccountFeatureNameId;
        });
    });
    struct Case {
        u32 feature, count, used;
        u32 owned, nameId;  // owned 0: no line
    } cases[] = {
        {2, 3, 1, 2, 2074},    // kind 3 ...
        {44, 1, 0, 3, 2074},   // ... counts features 2 and 44 together
        {36, 2, 0, 2, 78987},  // kind 1
        {5, 1, 1, 0, 0},       // kind 0, all of it used
        {7, 4, 0, 0, 0},       // a feature of no kind
    };
    for (const Case& c : cases) {
        const size_t before = Lines().size();
        ServerSend(0x10, {c.feature, c.count, c.used});
        Sync();
        const auto lines = Lines();
        if (!c.owned) {
            EXPECT_EQ(before, lines.size()) << "feature " << c.feature;
            continue;
        }
        ASSERT_EQ(before + 1, lines.size()) << "feature " << c.feature;
        EXPECT_EQ(10u, lines.back().first);
        const std::u16string name = OnGame([&] { return std::u16string(TextFromId(c.nameId)); });
        EXPECT_EQ(Coded(1728, 1u, c.owned, 10u, name.c_str()), lines.back().second) << "feature " << c.feature;
    }
}

// A hero (or the player) activated with many unspent attribute points, more than half of the
// record's second count, is reminded of the attributes' key; while no key is bound to the
// command the command's number stands in for it.
TEST_F(NoticeRows, AnActivatedHeroWithManyUnspentPointsIsRemindedOfTheAttributes) {
    Open(0);
    const std::u16string name = OnGame([] { return std::u16string(ChCliAgentGetName(kOwn)); });
    ServerSend(0x38, {kOwn, 0, 0});
    struct Case {
        u32 points, extra;
        bool reminded;
    } cases[] = {{9, 0, false}, {10, 0, true}, {30, 60, false}, {31, 60, true}};
    const u32 activated[4] = {3, kOwn, 0, 0};
    for (const Case& c : cases) {
        ServerSend(0x39, {kOwn, c.points});
        ServerSend(0x3A, {kOwn, c.extra});
        Sync();
        const size_t before = Lines().size();
        Post(0x10000038, activated);
        const auto lines = Lines();
        ASSERT_EQ(before + (c.reminded ? 1 : 0), lines.size()) << c.points << " of " << c.extra;
        if (!c.reminded) continue;
        EXPECT_EQ(11u, lines.back().first);
        const std::u16string reminder = OnGame(
            [&] { return std::u16string(TextFormat(56362, 1u, c.points, 10u, TextFormat(8, 7u, u"143", 0u), 0u)); });
        EXPECT_EQ(Coded(1643, 10u, name.c_str(), 11u, reminder.c_str()), lines.back().second);
    }
    // With a key bound to the attributes' command (143), the key is named.
    In([] {
        u32 map[117];
        for (u32 i = 0; i < 117; i++) map[i] = i;
        map[78] = 143;
        FrKeyMapSet(117, map);
    });
    Post(0x10000038, activated);
    const std::u16string keyed =
        OnGame([] { return std::u16string(TextFormat(56362, 1u, 31u, 10u, ConstKeyGetName(78), 0u)); });
    EXPECT_EQ(Coded(1643, 10u, name.c_str(), 11u, keyed.c_str()), Lines().back().second);
}

TEST_F(NoticeRows, AQuestTheCharacterClientAddsIsAnnouncedByItsName) {
    Open(0);
    // The quest notice carries the quest's id and target {id, x, y, plane, word, map, flags};
    // its name is the character client's. The notify line's record is {coded text}.
    const std::u16string name = OnGame([] { return std::u16string(TextFormat(8, 7u, u"Gate", 0u)); });
    In([&] {
        const MapPoint target{1200, 600, 0, nullptr};
        ChCliMsgOnQuestAdd(7, &target, 1, 0x10, name.c_str(), u"", u"", 0);
        ChCliMsgOnQuestAdd(8, &target, 1, 0x10, u"", u"", u"", 0);
    });
    const auto lines = Seen(0x1000009F);
    ASSERT_EQ(1u, lines.size()) << "a quest without a name is not announced";
    EXPECT_EQ(Coded(1735, 10u, name.c_str()), lines[0].text);
}

TEST_F(NoticeRows, ASecondErrorTextReplacesTheFirstAndRestartsItsTime) {
    Open(0);
    const CommCliTextNotice first{7, Literal(u"No")}, other{10, Literal(u"Hello")};
    Post(0x1000007E, &other);
    EXPECT_EQ(0u, Child(4)) << "only channel 7 pops up";
    Post(0x1000007E, &first);
    HFrame one = Child(4);
    ASSERT_NE(0u, one);
    In([] { FrTimersAdvance(1.0f); });
    const CommCliTextNotice second{7, Literal(u"Still no")};
    Post(0x1000007E, &second);
    HFrame two = Child(4);
    ASSERT_NE(0u, two);
    EXPECT_EQ(1u, Count(4));
    In([] {
        FrTimersAdvance(1.0f);
        FrContentUpdate(0.1f);
    });
    EXPECT_FLOAT_EQ(1.0f, Opacity(two)) << "1.0 s of the second text's 1.5 s";
    In([] {
        FrTimersAdvance(0.6f);
        FrContentUpdate(0.75f);
    });
    EXPECT_NEAR(0.5f, Opacity(two), 0.01f) << "fading over 1.5 s";
}

TEST_F(NoticeRows, NoticesOpenTheirWindowsThroughTheTable) {
    Open(0);
    u32 words[4] = {1, 2, 0, 0};
    struct Case {
        u32 code;
        const void* record;
        u32 row;
    } rows[] = {
        {0x10000028, words, 7},    {0x10000040, words, 18},   {0x10000041, words, 9},  {0x10000043, nullptr, 15},
        {0x10000044, nullptr, 24}, {0x10000052, words, 43},   {0x1000006D, words, 56}, {0x100000A2, words, 44},
        {0x1000018F, words, 11},   {0x10000195, nullptr, 16}, {0x100001B6, words, 50},
    };
    for (const Case& r : rows) {
        Post(r.code, r.record);
        EXPECT_NE(0u, Row(r.row)) << std::hex << r.code;
    }
    // The report window takes the notice's record {flag, name} itself: a pointer-sized name
    // does not fit the record's second word.
    EXPECT_EQ((uintptr_t)words, g_created[56 + 18]);
    // The code dialog by the record's second word, the load dialog not in explorable areas.
    const u32 code[2] = {0, 0}, load[2] = {0, kOwn};
    Post(0x100001B8, code);
    EXPECT_NE(0u, Row(47));
    Post(0x100001B5, load);
    EXPECT_NE(0u, Row(49));
    u32 open = 7, query = 47 - 46;
    In([&] { FrPostNotice(0x100001B4, &query, &open); });
    EXPECT_EQ(1u, open);
    Post(0x100001B3, &query);
    EXPECT_EQ(0u, Row(47));
    // The suspended bit is answered through the out word; the customise page's question for its
    // windows is the game screen's to answer, and the view writes nothing into its list.
    u32 out = 7, list[6] = {7, 7, 7, 7, 7, 7};
    In([&] { FrPostNotice(0x1000019A, nullptr, &out); });
    EXPECT_EQ(0u, out);
    In([&] { FrPostNotice(0x10000168, nullptr, list); });
    for (u32 word : list) EXPECT_EQ(7u, word);
}

TEST_F(NoticeRows, TheLoadDialogIsNotOpenedInAnExplorableArea) {
    Open(1);
    const u32 load[2] = {1, kOwn};
    Post(0x100001B5, load);
    EXPECT_EQ(0u, Row(48));
}

TEST_F(NoticeRows, ABigVendorTurnsASmallWindowBig) {
    Open(0);
    const u32 small[4] = {0, kGuard, 0, 0};
    // Before the player's inventory no window opens, not even an empty one.
    TestLogCapture log;
    Post(0x100000B2, small);
    EXPECT_EQ(0u, Row(54));
    EXPECT_TRUE(log.Contains("before the player's inventory"));
    ServerSend(0x147, {kOwn, 0});
    Sync();
    Post(0x100000B2, small);
    HFrame w = Row(54);
    ASSERT_NE(0u, w);
    EXPECT_EQ(0u, OnGame([&] { return (u32)FrGetUserData(w); }));
    const u32 big[4] = {8, kGuard, 0, 0};
    Post(0x100000B2, big);
    ASSERT_NE(0u, Row(54));
    EXPECT_EQ(1u, OnGame([&] { return (u32)FrGetUserData(Row(54)); }));
    // Another small record reaches the big window as it is.
    Post(0x100000B2, small);
    EXPECT_EQ(1u, OnGame([&] { return (u32)FrGetUserData(Row(54)); }));
    // Kind 6 has its own window.
    const u32 six[4] = {6, kGuard, 0, 0};
    Post(0x100000B2, six);
    EXPECT_NE(0u, Row(55));
}

TEST_F(NoticeRows, ATradeRequestWhileATradeWindowIsOpenIsDropped) {
    Open(0);
    const TrdCliOpenedNotice request{1, 7};
    Post(0x1000015F, &request);
    ASSERT_NE(0u, Row(53));
    TestLogCapture log;
    Post(0x1000015F, &request);
    EXPECT_TRUE(log.Contains("trade window is open"));
    EXPECT_EQ(1u, Count(53 + GM_WINDOW_CHILD_BASE));
}

TEST_F(NoticeRows, TheInteractionsEndFlushesTheWalkOnceThoughTheStopAnnouncesItselfAgain) {
    Open(0);
    // The own character walks forward; the end of an interaction flushes the walk, whose stop
    // the character client announces with the same notice.
    In([] { EXPECT_EQ(1u, GmWalkCommandDown(173)); });
    for (int i = 0; i < 3; i++) In([] { GmViewTick(0.1f); });
    In([] { GmWalkCommandUp(173); });
    Post(0x1000004F, nullptr);
    EXPECT_EQ(0u, Row(25)) << "the interaction windows are closed";
}

namespace {

// The shell's side of the offer question: it keeps the notice's value, a pointer-sized word.
uintptr_t g_leaveValue = 0;
u32 LeaveQuestionProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 0x1000017D && in) g_leaveValue = *(const uintptr_t*)in;
    return FrDefProc(r, in, out);
}

}  // namespace

TEST_F(NoticeRows, TheOfferQuestionCarriesAPointerSizedValue) {
    Open(0);
    g_leaveValue = 0;
    HFrame shell = 0;
    In([&] {
        shell = FrCreate(0, 0, 91, LeaveQuestionProc, 0, nullptr);
        FrRegisterNotice(shell, 0x1000017D);
    });
    Post(0x10000045, nullptr);
    EXPECT_EQ(1u, g_leaveValue) << "the whole word is the value 1";
    In([&] { FrDestroy(shell); });
}

namespace {

// The hint queue's stand-in: the ids of the items added (request 75), whether an item of an id
// is queued (request 77, the id as the in word), and the item of an id removed (request 74, the
// id as the in word).
std::vector<u32> g_hintIds;
u32 HintQueueProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 75 && in) g_hintIds.push_back(((const u32*)in)[1]);
    if (r->frame && r->message == 74) {
        const auto at = std::find(g_hintIds.begin(), g_hintIds.end(), (u32)(uintptr_t)in);
        if (at != g_hintIds.end()) g_hintIds.erase(at);
    }
    if (r->frame && r->message == 77 && out) {
        const u32 id = (u32)(uintptr_t)in;
        *(HFrame*)out = std::find(g_hintIds.begin(), g_hintIds.end(), id) != g_hintIds.end() ? r->frame : 0;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

TEST_F(NoticeRows, AHintWhoseFlagsAreQueuedAlreadyIsNotAddedAgain) {
    Open(0);
    g_hintIds.clear();
    In([this] { FrCreate(view_, 0, 95, HintQueueProc, 0, nullptr); });
    const auto hint = [&](u32 flags, u32 kind) {
        In([&] { ChCliMsgOnTimedMessage(flags, TextFormat(8, 7u, u"Tip", 0u), 2, 0, kind); });
    };
    hint(5, 18);
    hint(5, 19);
    hint(6, 18);
    EXPECT_EQ((std::vector<u32>{5, 6}), g_hintIds) << "the flags word, not the kind, is the item's id";
}

TEST_F(NoticeRows, ATimedMessagesEndTakesItsHintFromTheQueue) {
    Open(0);
    g_hintIds.clear();
    In([this] { FrCreate(view_, 0, 95, HintQueueProc, 0, nullptr); });
    In([&] {
        ChCliMsgOnTimedMessage(5, TextFormat(8, 7u, u"Tip", 0u), 2, 0, 18);
        ChCliMsgOnTimedMessage(6, TextFormat(8, 7u, u"Tip", 0u), 2, 0, 18);
    });
    In([] { ChCliMsgOnTimedMessageEnd(5); });
    EXPECT_EQ((std::vector<u32>{6}), g_hintIds);
    // Its id is free again for the next message.
    In([&] { ChCliMsgOnTimedMessage(5, TextFormat(8, 7u, u"Tip", 0u), 2, 0, 18); });
    EXPECT_EQ((std::vector<u32>{6, 5}), g_hintIds);
}

namespace {

u32 g_notifyItems = 0;
u32 NotifyQueueProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 75) g_notifyItems++;
    return FrDefProc(r, in, out);
}

TEST_F(NoticeRows, AHerosCommanderOpensInItsSlotsRowWithTheHerosAgent) {
    Open(0);
    In([] {
        const u32 models[5] = {}, colours[5] = {};
        ChCliMsgOnHeroDataAdd(4, 1, 0, 0, 0, 0, 0, 0, 0, models, colours, u"Hero");
        ChCliMsgOnHeroActivate(4, 77, 0, 0);
        GmHeroCmdFindOrAdd(9);  // takes slot 0
        GmHeroCmdFindOrAdd(4)->ordinal = 1;
    });
    const u32 hero = 4, stranger = 5;
    // Toggled open: row 1 (the second slot) gets the hero's agent; toggled again it closes.
    Post(0x10000198, &hero);
    ASSERT_NE(0u, Row(1));
    EXPECT_EQ(0u, Row(0));
    ASSERT_FALSE(g_ins[1 + 18].empty());
    EXPECT_EQ(77u, g_ins[1 + 18].back());
    Post(0x10000198, &hero);
    EXPECT_EQ(0u, Row(1));
    Post(0x10000197, &hero);
    Post(0x10000197, &hero);
    EXPECT_NE(0u, Row(1)) << "opening an open commander keeps it";
    Post(0x10000196, &hero);
    EXPECT_EQ(0u, Row(1));
    TestLogCapture log;
    Post(0x10000197, &stranger);
    EXPECT_EQ(1u, log.Count("hero 5 has no commander slot"));
}

// The player moves to a party that does not list the hero whose commander is open: the view's
// rebuild of the commander slots closes that commander before the hero loses its slot, as a
// hero leaving the party does, and the hero's next level changes nothing of it.
TEST_F(NoticeRows, ARebuildClosesTheCommanderOfAHeroNoLongerListed) {
    Open(0);
    In([] {
        const u32 models[5] = {}, colours[5] = {};
        ChCliMsgOnHeroDataAdd(4, 1, 0, 0, 0, 0, 0, 0, 0, models, colours, u"Hero");
        ChCliMsgOnHeroActivate(4, 77, 0, 0);
    });
    // The own party: the player with the hero (party 3), or the player alone (party 8).
    auto ownParty = [&](u32 party, bool withHero) {
        ServerSend(0x1D4, {party});
        ServerSend(0x1CD, {party, kOwnPlayer, 0});
        if (withHero) ServerSend(0x1C4, {party, kOwnPlayer, 77, 4, 0});
        ServerSend(0x1D5, {party});
        ServerSend(0x1B4, {party, 1});
    };
    ownParty(3, true);
    const u32 hero = 4;
    Post(0x10000197, &hero);
    ASSERT_NE(0u, Row(0)) << "the hero's commander, slot 0";
    ownParty(8, false);
    EXPECT_EQ(0u, Row(0)) << "the commander of the hero no longer listed is closed";
    EXPECT_EQ(nullptr, OnGame([] { return GmHeroCmdFind(4); }));
}

}  // namespace

// A notify text without text (no pointer, or an empty one) adds no item to its queue; one with
// text does.
TEST_F(NoticeRows, ANotifyTextWithoutTextAddsNothing) {
    Open(0);
    g_notifyItems = 0;
    In([this] { FrCreate(view_, 0, 96, NotifyQueueProc, 0, nullptr); });
    const wchar* none[1] = {nullptr};
    const wchar* empty[1] = {u""};
    Post(0x1000009F, none);
    Post(0x1000009F, empty);
    EXPECT_EQ(0u, g_notifyItems);
    const wchar* text[1] = {u"Well met"};
    Post(0x1000009F, text);
    EXPECT_EQ(1u, g_notifyItems);
}

}  // namespace noticetabletest
