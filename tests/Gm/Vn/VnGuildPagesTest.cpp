// The vendor's guild pages: the cape designer with its pickers, guild registration and the
// faction donation, through the vendor window's frame tree and the bytes the game server gets.
#include <gtest/gtest.h>

#include <cstring>

#include "ChCli/ChCli.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmRearrangeCheck.h"
#include "Gm/Item/GmItemInt.h"
#include "Gm/Vn/VnFixture.h"
#include "GuCli/GuCli.h"
#include "GuCli/GuCliInt.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiNameCreator.h"

namespace vntest {
namespace {

const u8 kGuid[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

// The message boxes the pages made: {child id, text}.
std::vector<std::pair<u32, std::string>> g_boxes;
HFrame RecordBox(HFrame, u32 id, const CodedString* text, u32, u32) {
    g_boxes.push_back({id, Describe(text)});
    return 0;
}

class VnGuild : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        g_boxes.clear();
        InstallShell(CurrentShell(), [](GmShellCalls& c) {
            c.msgBoxCreate = RecordBox;
            c.nameCreator = UiNameCreatorProc;
            c.nameEdit = UiCtlNameEditProc;
        });
        StartWithInventory();
    }
    void TearDown() override {
        if (ctx_) In([] { GuCliLeaveGuild(GuCliGetCtx()); });
        VnFixture::TearDown();
    }
    // The player in guild 3 at a rank, the guild at a level (the cape counts from 20), with a
    // cape and an allegiance.
    void Join(u32 rank, u32 level, const u32 cape[7], u32 allegiance = 4, u32 score = 0) {
        In([&] {
            GuCliCtx* c = GuCliGetCtx();
            GuCliGuildSetFull(c, 3, kGuid, u"Own Guild", u"OWN", level, 2, cape, allegiance, score, 0, 0, 0, 0);
            c->playerGuildId = 3;
            memcpy(c->playerGuid, kGuid, 16);
            c->rank = rank;
            GuCliAllianceSetOwn(c, 3);
            FrPostNotice(GUCLI_NOTICE_JOINED, nullptr, nullptr);
        });
    }
    void Leave() {
        In([] {
            GuCliLeaveGuild(GuCliGetCtx());
            FrPostNotice(GUCLI_NOTICE_CLEARED, nullptr, nullptr);
        });
    }
    HFrame Open(VnOpenRecord record) {
        window_ = Window();
        Send(window_, record);
        return Page(window_, 0);
    }
    // The messages of an id the game server received since the last call.
    std::vector<Message> Received(u32 id) {
        Sync();
        std::vector<Message> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == id) out.push_back(got[i]);
        seen_ = got.size();
        return out;
    }
    // Their bodies, after the id.
    std::vector<std::string> Sent(u32 id) {
        std::vector<std::string> out;
        for (const Message& m : Received(id)) out.push_back(m.bytes.substr(2));
        return out;
    }
    static std::string Le32(u32 v) { return std::string((const char*)&v, 4); }
    HFrame window_ = 0;
};

// ---- the cape designer ----

const u32 kCape[7] = {0x12, 0x34, 0x56, 4, 5, 6, 7};

class VnCape : public VnGuild {
protected:
    HFrame Designer(u32 price = 1000) { return Open(VnOpenRecord{9, 0, price, 0, 0, 0, nullptr, nullptr, 0}); }
    std::vector<u32> Design(HFrame page) {
        std::vector<u32> words(7, 0xEEEEEEEE);
        In([&] {
            for (u32 id : {2u, 3u, 4u}) FrSendMsg(FrGetChild(page, id), 71, nullptr, words.data());
        });
        return words;
    }
    GmDollLook Figure(HFrame page) {
        GmDollLook l{};
        In([&] { FrSendMsg(FrGetChild(FrGetChild(page, 1), 1), GM_ITEM_QUERY_STATE, nullptr, &l); });
        return l;
    }
};

TEST_F(VnCape, ALeaderBuysAChangedDesignWithItsPriceAndTheWindowClosesOnSuccess) {
    Gold(5000);
    Join(5, 45, kCape);
    HFrame page = Designer(1000);
    HFrame accept = Child(page, 6);
    EXPECT_EQ(std::vector<u32>(kCape, kCape + 7), Design(page)) << "the pickers start from the guild's cape";
    EXPECT_FALSE(Enabled(accept)) << "the current cape is not bought again";
    EXPECT_EQ(1u, Figure(page).cape) << "the design is on the figure";
    Press(Child(Child(page, 4), 4));  // "BtnRight": variant 5 -> 6
    ASSERT_TRUE(Enabled(accept));
    Press(Child(Child(page, 4), 3));  // "BtnLeft": back to the cape as it is
    EXPECT_FALSE(Enabled(accept));
    Press(Child(Child(page, 4), 4));
    Press(accept);
    Press(accept);
    const auto sent = Sent(0x3E);
    ASSERT_EQ(1u, sent.size()) << "a second press while the purchase is pending sends nothing";
    EXPECT_EQ(Le32(1000) + std::string("\x12\x34\x56\x04\x06\x06\x00\x07", 8), sent[0])
        << "u32 price, five bytes, the emblem as u16, the carried word";
    Gold(6000);
    EXPECT_FALSE(Enabled(accept)) << "pending: gold arriving does not offer a second purchase";
    Post(VN_NOTICE_DONE, {8});
    EXPECT_TRUE(Valid(window_)) << "another page kind's answer";
    Post(VN_NOTICE_DONE, {9});
    EXPECT_FALSE(Valid(window_)) << "the window closes inside the done notice";
}

TEST_F(VnCape, TheAcceptButtonAsksForRankGoldAndAChange) {
    // {rank, gold, guild level, emblem of the cape} -> enabled at opening. Level 10 has no cape
    // yet and an emblem of 200 is out of range: both open with a random design.
    struct Case {
        u32 rank, gold, level, emblem;
        bool enabled;
    } cases[] = {
        {5, 5000, 45, 6, false}, {5, 5000, 10, 6, true}, {5, 5000, 45, 200, true},
        {4, 5000, 10, 6, false}, {5, 999, 10, 6, false},
    };
    for (const Case& c : cases) {
        u32 cape[7];
        memcpy(cape, kCape, sizeof cape);
        cape[5] = c.emblem;
        Gold(c.gold);
        Join(c.rank, c.level, cape);
        HFrame page = Designer(1000);
        EXPECT_EQ(c.enabled, Enabled(Child(page, 6))) << c.rank << " " << c.gold << " " << c.level << " " << c.emblem;
        const std::vector<u32> d = Design(page);
        EXPECT_LT(d[5], 172u) << "a listed emblem";
        EXPECT_EQ(c.level >= 20 && c.emblem < 174 ? 7u : 0u, d[6]) << "the carried word";
        In([&] { FrDestroy(window_); });
    }
}

TEST_F(VnCape, ZoomRefusalAndTheGuildComingAndGoing) {
    Gold(5000);
    Join(5, 10, kCape);
    HFrame page = Designer(1000);
    EXPECT_EQ(1u, Figure(page).preset);
    Press(Child(page, 5));
    EXPECT_EQ(6u, Figure(page).preset) << "the first zoom is the close-up";
    Press(Child(page, 5));
    EXPECT_EQ(1u, Figure(page).preset);
    // A refusal: a message box at a child id of its own, the button back.
    Press(Child(page, 6));
    Post(VN_NOTICE_RESULT, {9, 12});
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("1035", g_boxes[0].second);
    EXPECT_NE(0u, g_boxes[0].first) << "child 0 is the help text";
    EXPECT_TRUE(Enabled(Child(page, 6)));
    // Leaving the guild: the help text 1037 and the cancel button alone; joining: the designer.
    Leave();
    EXPECT_EQ("1037", Text(Child(page, 0)));
    EXPECT_EQ(0u, Child(page, 6));
    EXPECT_NE(0u, Child(page, 8));
    Join(5, 10, kCape);
    EXPECT_EQ("1027", Text(Child(page, 0)));
    EXPECT_NE(0u, Child(page, 6));
    Press(Child(page, 8));
    EXPECT_FALSE(Valid(window_)) << "cancel closes the window";
}

// Leaving or joining the guild while the designer is open makes the page's controls anew; without
// the page's form they stand where the page's own arrangement puts them at once, not unsized at
// the page's corner.
TEST_F(VnCape, ThePageMadeAgainWhileOpenStandsInPlace) {
    Gold(5000);
    Join(5, 10, kCape);
    HFrame page = Designer(1000);
    for (bool join : {false, true}) {
        SCOPED_TRACE(join ? "joining" : "leaving");
        In([] { FrLayoutPass(); });
        if (join) Join(5, 10, kCape);
        else Leave();
        In([&] { EXPECT_NE(0u, gmtest::ExpectChildrenStayWhenRearranged({page})); });
    }
}

TEST(VnCapeRules, PatternStepsWrapAcrossPatterns) {
    // {button, pattern, variant} -> {pattern, variant}; 0 left large, 1 left, 2 right, 3 right large
    const u32 rows[][5] = {{1, 0, 0, 8, 31}, {2, 8, 31, 0, 0}, {1, 3, 5, 3, 4},  {2, 3, 5, 3, 6},
                           {0, 0, 7, 8, 7},  {3, 8, 7, 0, 7},  {1, 4, 0, 3, 31}, {2, 4, 31, 5, 0}};
    for (const auto& r : rows) {
        u32 pattern = r[1], variant = r[2];
        VnTabardPatternStep(r[0], &pattern, &variant);
        EXPECT_EQ(r[3], pattern) << r[0] << " at " << r[1] << "," << r[2];
        EXPECT_EQ(r[4], variant) << r[0] << " at " << r[1] << "," << r[2];
    }
}

class VnCapePickers : public VnGuild {
protected:
    std::vector<u32> Words(HFrame picker) {
        std::vector<u32> w(7, 0xEEEEEEEE);
        In([&] { FrSendMsg(picker, 71, nullptr, w.data()); });
        return w;
    }
};

TEST_F(VnCapePickers, WithoutACapeThePickersStartPlain) {
    HFrame color = Make(0, 1, VnGuildTabardColorProc, nullptr);
    HFrame pattern = Make(0, 2, VnGuildTabardPatternProc, nullptr);
    HFrame emblem = Make(0, 3, VnGuildTabardEmblemProc, nullptr);
    const std::vector<u32> c = Words(color), p = Words(pattern), e = Words(emblem);
    EXPECT_EQ((std::vector<u32>{0x08, 0x08, 0x08}), (std::vector<u32>{c[0], c[1], c[2]}));
    EXPECT_EQ((std::vector<u32>{0, 0, 0}), (std::vector<u32>{p[3], p[4], p[6]}));
    EXPECT_EQ(0u, e[5]);
}

TEST_F(VnCapePickers, TheColourPartsAreWordsZeroTwoAndOne) {
    const u32* cape = kCape;
    HFrame parent = Make(0, 1, ListenerProc, nullptr);
    HFrame color = 0;
    In([&] {
        color = FrCreate(parent, 0, 2, VnGuildTabardColorProc, (uintptr_t)cape, nullptr);
        FrSetRectAnchored(color, FrPoint{0, 0}, FrSize{200, 150});
    });
    HFrame swatches = Child(color, 4), slider = Child(color, 3);
    // The emblem part (word 2 = 0x56) is edited first: hue 5 marked, the slider at shade 6.
    EXPECT_EQ(5u, Msg(swatches, 70));
    EXPECT_EQ(6u, Msg(slider, 72));
    // The background part (word 0 = 0x12).
    Press(Child(color, 0));
    EXPECT_EQ(1u, Msg(swatches, 70));
    EXPECT_EQ(2u, Msg(slider, 72));
    // A swatch and then the slider change only that part, each telling the designer.
    g_heard.clear();
    In([&] { FrSendMsg(swatches, 71, (void*)(uintptr_t)9, nullptr); });
    In([&] { FrSendMsg(slider, 71, (void*)(intptr_t)11, nullptr); });  // the player drags the knob
    Notify(slider, 8, 11);
    EXPECT_EQ(2u, g_heard.size());
    EXPECT_EQ(9u, Msg(swatches, 70)) << "the swatches redrawn at the new shade keep the hue marked";
    const std::vector<u32> w = Words(color);
    EXPECT_EQ((std::vector<u32>{0x9B, 0x34, 0x56}), (std::vector<u32>{w[0], w[1], w[2]}));
    // The pattern part is word 1.
    Press(Child(color, 2));
    EXPECT_EQ(3u, Msg(swatches, 70));
    EXPECT_EQ(4u, Msg(slider, 72));
}

TEST_F(VnCapePickers, ARandomEmblemIsListedAndNeverTheCurrentOne) {
    HFrame parent = Make(0, 1, ListenerProc, nullptr);
    HFrame emblem = 0;
    In([&] { emblem = FrCreate(parent, 0, 3, VnGuildTabardEmblemProc, 0, nullptr); });
    HFrame list = OnGame([&] { return CtlViewGetContent(FrGetChild(emblem, 0)); });
    EXPECT_EQ(0u, Child(list, 172)) << "ids 0-171 are listed";
    EXPECT_NE(0u, Child(list, 171));
    u32 last = Words(emblem)[5];
    for (int i = 0; i < 300; i++) {
        In([&] { FrSendMsg(emblem, 70, nullptr, nullptr); });
        const u32 now = Words(emblem)[5];
        ASSERT_NE(last, now);
        ASSERT_LT(now, 172u);
        last = now;
    }
    // A press on an entry selects it and tells the designer.
    g_heard.clear();
    const u32 press[4] = {0, 0, 0, 0};
    In([&] { FrMsgSend(FrResolve(FrGetChild(list, 40)), FR_MSG_MOUSE_DOWN, (void*)press, nullptr); });
    EXPECT_EQ(40u, Words(emblem)[5]);
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(6u, g_heard[0].code);
}

// ---- guild registration ----

class VnRegister : public VnGuild {
protected:
    HFrame Registrar(u32 price = 100) { return Open(VnOpenRecord{8, 0, price, 0, 0, 0, nullptr, nullptr, 0}); }
    HFrame Form(HFrame page) {
        return OnGame([&] { return CtlViewGetContent(FrGetChild(page, 2)); });
    }
    // Types into the name (0) or tag (1) entry of the form.
    void Enter(HFrame page, u32 entry, const std::u16string& text) { Type(Child(Child(Form(page), entry), 1), text); }
};

TEST_F(VnRegister, AMemberIsToldHisGuildAndLeavingTurnsItIntoTheForm) {
    Join(3, 45, kCape);
    HFrame page = Registrar();
    EXPECT_EQ("1032{7:'Own Guild'}", Text(Child(page, 3)));
    EXPECT_EQ(0u, Child(page, 0)) << "no accept button";
    EXPECT_NE(0u, Child(page, 1));
    Leave();
    EXPECT_EQ(0u, Child(page, 3));
    EXPECT_NE(0u, Form(page));
    EXPECT_NE(0u, Child(page, 0));
}

TEST_F(VnRegister, ValidEntriesAndGoldFoundTheGuildAndARefusalNamesIt) {
    Gold(150);
    HFrame page = Registrar(100);
    HFrame accept = Child(page, 0);
    EXPECT_FALSE(Enabled(accept)) << "empty entries";
    Enter(page, 0, u"Dusk Wardens");
    EXPECT_FALSE(Enabled(accept)) << "no tag yet";
    Enter(page, 1, u"DUSK");
    ASSERT_EQ(1u, Msg(Form(page), 72));
    EXPECT_TRUE(Enabled(accept));
    Gold(99);
    EXPECT_FALSE(Enabled(accept)) << "gold below the price";
    Gold(150);
    EXPECT_TRUE(Enabled(accept));
    Press(accept);
    Gold(200);
    EXPECT_FALSE(Enabled(accept)) << "pending";
    const auto sent = Received(0x3C);
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(3u, sent[0].v.size());
    EXPECT_EQ(100u, sent[0].v[0].n);
    EXPECT_EQ(u"Dusk Wardens", sent[0].v[1].text);
    EXPECT_EQ(u"DUSK", sent[0].v[2].text);
    Post(VN_NOTICE_RESULT, {8, 14});
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(5u, g_boxes[0].first);
    EXPECT_EQ("1034{7:'Dusk Wardens'}", g_boxes[0].second);
    EXPECT_TRUE(Enabled(accept)) << "the refusal ends the request";
}

TEST_F(VnRegister, TheGuildBecomingKnownOrTheFoundingsSuccessClosesTheWindow) {
    Gold(150);
    Registrar(100);
    Join(5, 1, kCape);
    EXPECT_FALSE(Valid(window_)) << "closed inside the guild's notice";

    Leave();
    HFrame page = Registrar(100);
    Enter(page, 0, u"Dusk Wardens");
    Enter(page, 1, u"DUSK");
    Press(Child(page, 0));
    Post(VN_NOTICE_DONE, {8});
    EXPECT_FALSE(Valid(window_)) << "closed inside the done notice";
}

// ---- the faction page ----

TEST(VnFactionRules, TheStatusWordFollowsAllegianceGuildAndPoints) {
    // {allegiance, guild, guild faction, points} on faction 0 -> word, may donate
    struct Case {
        VnFactionFacts facts;
        u32 word;
        bool donate;
    } cases[] = {
        {{1, 3, 0, 9000}, 5, false}, {{4, 0, 0, 9000}, 9, false}, {{0, 3, 1, 9000}, 7, false},
        {{4, 3, 4, 9000}, 7, false}, {{0, 3, 0, 2499}, 6, false}, {{0, 3, 0, 2500}, 8, false},
        {{0, 3, 0, 4999}, 8, false}, {{0, 3, 0, 5000}, 4, true},  {{4, 3, 0, 5000}, 4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.word, VnFactionStatusWord(c.facts, 0)) << c.facts.allegiance << " " << c.facts.points;
        EXPECT_EQ(c.donate, VnFactionEligible(c.facts, 0, true)) << c.facts.allegiance << " " << c.facts.points;
    }
    EXPECT_TRUE(VnFactionEligible({0, 3, 0, 4999}, 0, false)) << "the cost shows below 5000 points";
}

class VnFaction : public VnGuild {
protected:
    void SetUp() override {
        VnGuild::SetUp();
        // The generic edit box: the shell's name entry completes known names as they are typed.
        InstallShell(CurrentShell(), [](GmShellCalls& c) {
            c.nameCreator = nullptr;
            c.nameEdit = nullptr;
        });
    }
    // The player's points of faction 0 (stat 1) and 1 (stat 3).
    void Points(u32 first, u32 second) {
        std::vector<V> v(15, V(0u));
        v[1] = V(first);
        v[3] = V(second);
        ServerSend(0xEA, v);
        Sync();
        In([] { FrPostNotice(CHCLI_NOTICE_STAT, (void*)(uintptr_t)1, nullptr); });
    }
    HFrame Faction(u32 faction) {
        HFrame page = Open(VnOpenRecord{6, 0, 0, 0, faction, 0, nullptr, nullptr, 0});
        // The page shows the player's name as its own text; the decoder hands it back at once.
        In([&] { gmtest::DecodeTextAtOnce(page, ChCliPlayerGetName(ChCliOwnPlayerNumber()), 0); });
        return page;
    }
    HFrame Entry(HFrame page) { return Child(Child(page, 4), 2); }
};

TEST_F(VnFaction, TheFirstNameTypedExactlyAllowsOneDonation) {
    Points(6000, 100);
    Join(3, 45, kCape, 0, 77000);
    HFrame page = Faction(0);
    EXPECT_EQ(0u, Text(Child(page, 0)).rfind("1011{1:77000,2:6000,3:5000,7:'Own',8:'Own Guild'", 0))
        << Text(Child(page, 0));
    HFrame donate = Child(page, 2);
    EXPECT_TRUE(Shown(donate));
    EXPECT_FALSE(Enabled(donate));
    Type(Entry(page), u"Owen");
    EXPECT_FALSE(Enabled(donate));
    Type(Entry(page), u"Own");
    ASSERT_TRUE(Enabled(donate));
    for (const char16_t* other : {u"Owner", u"Ow", u""}) {
        Type(Entry(page), other);
        EXPECT_FALSE(Enabled(donate));
    }
    Type(Entry(page), u"Own");
    Press(donate);
    Press(donate);
    Notify(Entry(page), 9);  // Enter in the entry
    const auto sent = Sent(0x3B);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Le32(0) + std::string("\0", 1) + Le32(5000), sent[0]);
    EXPECT_FALSE(Enabled(Child(page, 4))) << "the confirmation waits too";
    Post(VN_NOTICE_RESULT, {6, 2});
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("1084", g_boxes[0].second);
    EXPECT_TRUE(Enabled(donate));
}

TEST_F(VnFaction, WhoMayNotDonateSeesWhy) {
    // 4999 points: the cost and status word 8, neither confirmation nor donate button.
    Points(4999, 0);
    Join(3, 45, kCape, 0, 10);
    HFrame page = Faction(0);
    EXPECT_TRUE(Shown(Child(page, 1)));
    EXPECT_EQ(0u, Text(Child(page, 1)).rfind("1012{1:5000,2:5000", 0)) << Text(Child(page, 1));
    EXPECT_EQ(0u, Text(Child(page, 0)).rfind("1016", 0)) << Text(Child(page, 0));
    EXPECT_FALSE(Shown(Child(page, 2)));
    EXPECT_FALSE(Shown(Child(page, 4)));
    // Points arriving bring the donation; the allegiance turning to the other faction takes
    // everything away (faction 1's page: status word 5).
    Points(5000, 0);
    EXPECT_TRUE(Shown(Child(page, 2)));
    // A player whose name comes back empty can never confirm with an empty entry.
    In([&] {
        const FrTextArrived none{0, u""};
        FrMsgSend(FrResolve(page), FR_MSG_TEXT_ARRIVED, (void*)&none, nullptr);
    });
    Type(Entry(page), u"X");
    Type(Entry(page), u"");
    EXPECT_FALSE(Enabled(Child(page, 2)));
    In([&] { FrDestroy(window_); });
    page = Faction(1);
    EXPECT_EQ(0u, Text(Child(page, 0)).rfind("31191", 0)) << Text(Child(page, 0));
    EXPECT_FALSE(Shown(Child(page, 1)));
    EXPECT_FALSE(Shown(Child(page, 2)));
    // A record naming neither faction is logged and leaves only the close button.
    In([&] { FrDestroy(window_); });
    TestLogCapture log;
    page = Faction(7);
    EXPECT_TRUE(log.Contains("faction 7")) << "logged";
    EXPECT_EQ(0u, Child(page, 0));
    EXPECT_EQ(0u, Child(page, 2));
    Press(Child(page, 3));
    EXPECT_FALSE(Valid(window_));
}

}  // namespace
}  // namespace vntest
