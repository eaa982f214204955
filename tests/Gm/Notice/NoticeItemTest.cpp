// Items, gold and flags dragged onto the world: the view's answer to the drag query by kind
// and place, the drop at once or after a prompt near a trade, the salvage branches with what
// the item client sends, and the prompts' answers.
#include <cstring>

#include "Base/Rtl/Time.h"
#include "Gm/GmTestShell.h"
#include "Gm/Inv/Inv.h"
#include "Gm/Notice/NoticeFixture.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"

using namespace noticetest;

namespace {

const u32 kPlain = 20, kMarked = 21, kRare = 22, kSalvageAny = 23;

class NoticeItems : public NoticeView {
protected:
    void Items() {
        // The player's inventory (no gold), and items without a kind modifier: kind 1498 (none).
        ServerSend(0x147, {kOwn, 0});
        ServerSend(0x162, {kPlain, 0x1000, 2, 0, 0, 0, 0, 0, 0});
        ServerSend(0x162, {kMarked, 0x1000, 2, 0, 0, 0, 0, 0x100, 0});
        ServerSend(0x162, {kRare, 0x1000, 2, 0, 0, 0, 0, 0x800000 | 0x4000000, 0});
        ServerSend(0x162, {kSalvageAny, 0x1000, 2, 0, 0, 0, 0, 0x4000000, 0});
        for (u32 item : {kPlain, kMarked, kRare, kSalvageAny}) ServerSend(0x164, {item, 0, 1, Coded(40000 + item), 0});
        Sync();
    }
    u32 Query(u32 kind, u32 item = 0) {
        i32 answer = 77;
        const u32 payload[3] = {item, 0, 0};
        In([&] {
            FrDragMsg d{0, 0, kind, payload, (uintptr_t)&answer, 0, 0};
            FrMsgSend(FrResolve(view_), 40, &d, nullptr);
        });
        return (u32)answer;
    }
    void Drop(u32 kind, i32 answer, u32 item = 0) {
        const u32 payload[3] = {item, 0, 0};
        In([&] {
            FrDragMsg d{0, 0, kind, payload, (uintptr_t)&answer, 0, 0};
            FrMsgSend(FrResolve(view_), 38, &d, nullptr);
        });
    }
    // The salvage requests the game server received since the last call.
    std::vector<u32> Salvage() {
        Sync();
        std::vector<u32> out;
        const auto got = GameGot();
        for (size_t i = seenGame_; i < got.size(); i++)
            if (got[i].id >= 0x7E && got[i].id <= 0x80) out.push_back(got[i].id);
        seenGame_ = got.size();
        return out;
    }
    void Answer(u32 child, u32 code) {
        In([&] {
            HFrame f = FrGetChild(view_, child);
            if (!f) f = FrCreate(view_, 0, child, FrDefProc, 0, nullptr);
            FrNotifyParent(f, code, nullptr, nullptr);
        });
    }
    size_t seenGame_ = 0;
};

// The upgrade dialog as far as the view fills it: the record it was opened with, read as the
// dialog reads it.
UpgradeOpenRecord g_upgradeOpened;
u32 g_upgradeWindows = 0;
u32 UpgradeWindow(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_CREATE && in) {
        g_upgradeOpened = **(const UpgradeOpenRecord* const*)in;
        g_upgradeWindows++;
    }
    return FrDefProc(r, in, out);
}

// The compass as far as a flag dropped on the world reaches it: the screen point of request 70,
// read as the compass reads it.
std::vector<std::pair<float, float>> g_flagPoints;
u32 g_flagDrops = 0;
u32 FlagCompass(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 70) {
        g_flagDrops++;
        if (in) g_flagPoints.push_back({((const float*)in)[0], ((const float*)in)[1]});
        return 1;
    }
    return FrDefProc(r, in, out);
}

// The items whose icons the view had built anew.
std::vector<u32> g_iconsRenewed;

}  // namespace

// An item whose record the server sends again, changed, has its icon built anew, so that the
// windows showing it draw the new one.
TEST_F(NoticeItems, AChangedItemHasItsIconBuiltAnew) {
    Open(0);
    Items();
    g_iconsRenewed.clear();
    In([] {
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) {
            c.itemIconChanged = [](u32 item) { g_iconsRenewed.push_back(item); };
        });
    });
    ServerSend(0x162, {kPlain, 0x1000, 2, 0, 0, 0, 0, 0x200, 0});
    Sync();
    EXPECT_EQ(std::vector<u32>{kPlain}, g_iconsRenewed);
    In([] { gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.itemIconChanged = nullptr; }); });
}

TEST_F(NoticeItems, TheDragQueryAnswersByKindAndPlace) {
    Open(0);
    Items();
    struct Case {
        u32 kind, item;
        u32 town, explorable;  // the answers
    } cases[] = {
        {0, 0, 1, 1},      {7, 0, 5, 5},       {9, 0, 9, 9}, {10, 0, 10, 10},   {3, 0, 0, 5},
        {5, kPlain, 0, 5}, {5, kMarked, 0, 0}, {8, 0, 5, 0}, {6, kPlain, 0, 0}, {11, 0, 77, 77},
    };
    auto place = [&](u32 type) { In([=] { MsCliGetCtx()->instanceType = type; }); };
    for (const Case& c : cases) {
        place(0);
        EXPECT_EQ(c.town, Query(c.kind, c.item)) << "kind " << c.kind << " in a town";
        place(1);
        EXPECT_EQ(c.explorable, Query(c.kind, c.item)) << "kind " << c.kind << " in an explorable area";
    }
    place(0);
}

TEST_F(NoticeItems, AFlagDroppedOnTheWorldReachesTheCompassAtTheDropsPoint) {
    Open(1);
    g_flagPoints.clear();
    g_flagDrops = 0;
    In([&] {
        if (HFrame old = FrGetChild(view_, 13)) FrDestroy(old);
        FrCreate(view_, 0, 13, FlagCompass, 0, nullptr);
    });
    // The compass's own drag carries no object.
    i32 answer = 1;
    In([&] {
        FrDragMsg d{321.5f, 87.25f, 0, nullptr, (uintptr_t)&answer, 0, 0};
        FrMsgSend(FrResolve(view_), 38, &d, nullptr);
    });
    EXPECT_EQ(1u, g_flagDrops);
    EXPECT_EQ((std::vector<std::pair<float, float>>{{321.5f, 87.25f}}), g_flagPoints);
}

TEST_F(NoticeItems, AnItemDroppedNearATradeAsksFirst) {
    Open(1);
    Items();
    // 59 s after the trade: the confirmation with text 1112.
    In([] { GmViewSetTradeActivityTime(TimeGetMs() - 59000); });
    Drop(5, 5, kPlain);
    HFrame box = Child(91);
    ASSERT_NE(0u, box);
    EXPECT_EQ(kPlain, OnGame([&] { return (u32)FrGetUserData(box); }));
    EXPECT_TRUE(g_calls.empty());
    // Confirmed in the box: dropped.
    Answer(91, 11);
    EXPECT_EQ((std::vector<std::string>{"dropItem"}), Names());
    EXPECT_EQ(kPlain, (u32)g_calls[0].values[0]);
    // At 60 s it is dropped at once.
    g_calls.clear();
    In([&] {
        FrDestroy(box);
        GmViewSetTradeActivityTime(TimeGetMs() - 60000);
    });
    Drop(5, 5, kPlain);
    EXPECT_EQ((std::vector<std::string>{"dropItem"}), Names());
    EXPECT_EQ(0u, Child(91));
    // A refused drop does nothing; one gold is dropped without a prompt.
    g_calls.clear();
    Drop(5, 0, kPlain);
    Drop(3, 5);
    EXPECT_EQ((std::vector<std::string>{"dropGold"}), Names());
    EXPECT_EQ(1.0f, g_calls[0].values[0]);
}

TEST_F(NoticeItems, SalvageBranchesByTheItemsFlags) {
    Open(1);
    Items();
    Salvage();
    // A kind-less item without any salvage flag: text 2516 on channel 7, and cancelled.
    const u32 plain[5] = {0, kPlain, 0, 0, 0};
    Post(0x100000FA, plain);
    EXPECT_EQ((std::vector<u32>{0x7E}), Salvage());
    ASSERT_EQ(1u, Lines().size());
    EXPECT_EQ(7u, Lines()[0].first);
    EXPECT_EQ(Coded(2516), Lines()[0].second);
    // Rare (0x800000): the confirmation box 99; salvage-any without it: the Salvage window.
    const u32 rare[5] = {0, kRare, 0, 0, 0}, any[5] = {0, kSalvageAny, 0, 0, 0};
    Post(0x100000FA, rare);
    EXPECT_NE(0u, Child(99));
    Post(0x100000FA, any);
    EXPECT_NE(0u, Row(40));
    EXPECT_TRUE(Salvage().empty());
    // The prompts' answers.
    struct Case {
        u32 child, code;
        std::vector<u32> sent;
    } cases[] = {{98, 11, {0x80}}, {99, 11, {0x7F}}, {98, 9, {0x7E}}, {99, 9, {0x7E}}};
    for (const Case& c : cases) {
        Answer(c.child, c.code);
        EXPECT_EQ(c.sent, Salvage()) << c.child << "/" << c.code;
    }
    // The bookkeeping notices 0x100000FD and 0xFE send 0x7F.
    Post(0x100000FD, plain);
    EXPECT_EQ((std::vector<u32>{0x7F}), Salvage());
}

TEST_F(NoticeItems, MovesAndUsesComeFromTheItemClientsNotices) {
    Open(1);
    Items();
    const u32 move[4] = {kPlain, 3, 255, 0};
    Post(0x1000019D, move);
    ASSERT_EQ((std::vector<std::string>{"move"}), Names());
    EXPECT_EQ((std::vector<float>{(float)kPlain, 1, 3, 255}), g_calls[0].values) << "the whole stack";
    g_calls.clear();
    TestLogCapture log;
    // An equip names the item and the agent: the player's goes through, an agent that is
    // neither the player nor an active hero (one that left the party) is dropped.
    const u32 self = OnGame([] { return ChCliGetPlayerAgentId(); });
    ASSERT_NE(0u, self);
    const u32 zero[2] = {kPlain, 0}, stranger[2] = {kPlain, self + 977}, own[2] = {kPlain, self};
    Post(0x1000019C, zero);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(log.Contains("without its item or value dropped"));
    Post(0x1000019C, stranger);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(log.Contains("neither the player nor an active hero, dropped"));
    Post(0x1000019C, own);
    ASSERT_EQ((std::vector<std::string>{"equip"}), Names());
    EXPECT_EQ((std::vector<float>{(float)kPlain, (float)self}), g_calls[0].values);
}

TEST_F(NoticeItems, ASkillTomeOpensOnlyForAHeldTomeOfAKnownProfession) {
    Open(0);
    Items();
    TestLogCapture log;
    // {tome, profession, flag} from the item client's message 0x158.
    struct Case {
        u32 item, profession;
        bool opens;
    } cases[] = {{kPlain, 11, false}, {kPlain, 255, false}, {99, 3, false}, {0, 3, false}, {kPlain, 10, true}};
    for (const Case& c : cases) {
        ServerSend(0x158, {c.item, c.profession, 0});
        Sync();
        EXPECT_EQ(c.opens, Row(45) != 0) << c.item << " " << c.profession;
        EXPECT_EQ(c.opens ? 0u : 1u, log.Count("skill tome")) << c.item << " " << c.profession;
        log.Clear();
    }
}

// A component dropped on an item (the inventory's notice {-, class, item, component}): the
// view asks the item client for the item as it will be, as its bag's owner holds it (0x86);
// the preview's arrival sends the component with its class (0x85); the server's word opens the
// dialog with the four words in the order the dialog reads them.
TEST_F(NoticeItems, AnUpgradeIsPreviewedThenOfferedThroughTheItemClient) {
    Open(0);
    Items();
    const u32 kPreview = 30;
    ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 0, 300, 4, 0});
    ServerSend(0x141, {kOwn, kPlain, 300, 0});
    ServerSend(0x162, {kPreview, 0x1000, 2, 0, 0, 0, 0, 0, 0});
    Sync();
    In([] { GmWindowSetProc(22, UpgradeWindow); });
    g_upgradeWindows = 0;
    auto sent = [&](u32 id) {
        Sync();
        std::vector<std::vector<u32>> out;
        for (const auto& m : GameGot())
            if (m.id == id) {
                std::vector<u32> words;
                for (const auto& v : m.v) words.push_back((u32)v.n);
                out.push_back(words);
            }
        return out;
    };
    const u32 dropped[4] = {0, 2, kPlain, kMarked};
    Post(0x100001A0, dropped);
    EXPECT_EQ((std::vector<std::vector<u32>>{{kOwn, kPlain}}), sent(0x86));
    EXPECT_TRUE(sent(0x85).empty()) << "the component waits for the preview";
    ServerSend(0x16E, {0, kPreview, gctest::V::Bytes(std::string())});
    EXPECT_EQ((std::vector<std::vector<u32>>{{2, kMarked}}), sent(0x85));
    ServerSend(0x16D, {0, 0});
    Sync();
    ASSERT_EQ(1u, g_upgradeWindows);
    EXPECT_EQ(kPlain, g_upgradeOpened.target);
    EXPECT_EQ(2u, g_upgradeOpened.soundClass);
    EXPECT_EQ(kPreview, g_upgradeOpened.preview);
    EXPECT_EQ(kMarked, g_upgradeOpened.component);
    // An item that lies in no inventory (the server's word named one the client holds loose):
    // nothing is asked, and the line says why.
    TestLogCapture log;
    const u32 loose[4] = {0, 1, kRare, kMarked};
    Post(0x100001A0, loose);
    EXPECT_EQ(1u, sent(0x86).size());
    EXPECT_TRUE(log.Contains("which no inventory holds, dropped"));
}
