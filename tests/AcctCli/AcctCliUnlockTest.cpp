// The account channel: feature counts, the hero, skill and PvP item unlocks with their bit
// arrays, the staged full PvP item list and its commit, the reset, and ids beyond a table.
#include "AcctCli/AcctCli.h"
#include "AcctCli/AcctCliInt.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

const u32 kNotices[][2] = {
    {ACCTCLI_NOTICE_FEATURE, 3},        {ACCTCLI_NOTICE_HERO_CLEARED, 1},  {ACCTCLI_NOTICE_PVP_REMOVED, 1},
    {ACCTCLI_NOTICE_SKILL_CLEARED, 1},  {ACCTCLI_NOTICE_HERO_UNLOCKED, 4}, {ACCTCLI_NOTICE_HEROES, 0},
    {ACCTCLI_NOTICE_SKILL_UNLOCKED, 1}, {ACCTCLI_NOTICE_SKILLS, 0},        {ACCTCLI_NOTICE_PVP_LIST, 0},
};

// The texts of the last PvP unlock notice, copied while the notice lasts.
std::u16string g_pvpName, g_pvpDescription;

std::u16string Copy(const CodedString* s) { return s ? std::u16string((const char16_t*)s) : u"<null>"; }

std::vector<u32> Words(const Array<u32>* a) { return std::vector<u32>(a->data, a->data + a->count); }

std::string WordBytes(std::vector<u32> words) {
    std::string out;
    for (u32 w : words) out += Le32(w);
    return out;
}

class AcctCliUnlock : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        for (const auto& n : kNotices) Watch(n[0], n[1]);
        Watch(ACCTCLI_NOTICE_PVP_UNLOCKED);
        Watch(ACCTCLI_NOTICE_TEXT);
        g_noticeHook = [](u32 code, void* in) {
            if (code == ACCTCLI_NOTICE_PVP_UNLOCKED) {
                const AcctCliPvpNotice* n = (const AcctCliPvpNotice*)in;
                g_seen.back().words = {n->itemId};
                g_pvpName = Copy(n->name);
                g_pvpDescription = Copy(n->description);
            }
            if (code == ACCTCLI_NOTICE_TEXT) g_seen.back().text = Str(*(const wchar* const*)in);
        };
        StartLocal();
    }
    std::vector<u32> PvpWords(u32 id) {
        std::vector<u32> out;
        In([&] {
            const u32* w = nullptr;
            u32 n = AcctCliGetPvpItemWords(id, &w);
            out.assign(w, w + n);
        });
        return out;
    }
};

}  // namespace

TEST_F(AcctCliUnlock, FeatureCounts) {
    Deliver(0x10, {5, 3, 1});
    Deliver(0x10, {2, 1, 0});
    Deliver(0x10, {9, 4, 6});
    In([] {
        EXPECT_EQ(2u, AcctCliGetFeatureAvailable(5));
        EXPECT_EQ(1u, AcctCliGetFeatureAvailable(2));
        EXPECT_EQ(0u, AcctCliGetFeatureAvailable(9));  // used above count
        EXPECT_EQ(0u, AcctCliGetFeatureCount(7));
    });
    Deliver(0x10, {5, 3, 3});
    EXPECT_EQ((std::vector<u32>{5, 3, 3}), Last(ACCTCLI_NOTICE_FEATURE)->words);
    In([] {
        EXPECT_EQ(0u, AcctCliGetFeatureAvailable(5));
        EXPECT_EQ(3u, AcctCliGetFeatureCount(5));
        // Kept sorted by id, one record per id.
        const Array<AcctCliFeature>& f = AcctCliGetCtx()->features;
        ASSERT_EQ(3u, f.count);
        EXPECT_EQ(2u, f.data[0].id);
        EXPECT_EQ(9u, f.data[2].id);
        AcctCliReset();
        EXPECT_EQ(0u, AcctCliGetFeatureCount(5));
    });
}

TEST_F(AcctCliUnlock, HeroAndSkillBits) {
    Deliver(0x18, {3, 7, 0x11, 0x22, 0});
    Deliver(0x18, {100, 0, 0, 0, 1});  // quiet: no notice
    Deliver(0x1D, {40, 0});
    Deliver(0x1D, {4095, 1});
    Deliver(0x17, {u"Server text"});
    EXPECT_EQ((std::vector<u32>{ACCTCLI_NOTICE_HERO_UNLOCKED, ACCTCLI_NOTICE_SKILL_UNLOCKED, ACCTCLI_NOTICE_TEXT}),
              Codes());
    EXPECT_EQ((std::vector<u32>{3, 7, 0x11, 0x22}), g_seen[0].words);
    EXPECT_EQ(std::u16string(u"Server text"), g_seen[2].text);
    In([] {
        const Array<u32>* heroes = &AcctCliGetCtx()->heroBits;
        EXPECT_EQ(4u, heroes->count);
        EXPECT_EQ(1u, AcctCliBitIsSet(heroes, 100));
        EXPECT_EQ(128u, AcctCliGetSkillUnlockBits()->count);
    });
    // Clearing the only bit of the last word drops every trailing zero word.
    Deliver(0x11, {100});
    Deliver(0x11, {200});  // beyond the array: nothing, but told
    In([] { EXPECT_EQ(1u, AcctCliGetCtx()->heroBits.count); });
    Deliver(0x13, {4095});
    In([] { EXPECT_EQ(2u, AcctCliGetSkillUnlockBits()->count); });
    EXPECT_EQ(2u, Seen(ACCTCLI_NOTICE_HERO_CLEARED).size());
    // Whole arrays replaced as received.
    Deliver(0x19, {V::Bytes(WordBytes({1, 0, 4}))});
    Deliver(0x1E, {V::Bytes(WordBytes({0, 0}))});
    In([] {
        EXPECT_EQ((std::vector<u32>{1, 0, 4}), Words(&AcctCliGetCtx()->heroBits));
        EXPECT_EQ((std::vector<u32>{0, 0}), Words(AcctCliGetSkillUnlockBits()));
    });
    TestLogCapture log;
    Deliver(0x1D, {4096, 0});
    EXPECT_TRUE(log.Has(2, "AcctCli: message 0x1D dropped: no such skill 4096"));
}

TEST_F(AcctCliUnlock, LivePvpUnlocks) {
    Deliver(0x1A, {20, 0, 2, 0xC0000001, 0xC0000002});
    Deliver(0x1A, {10, 1, 1, 0xA});
    Deliver(0x1A, {30, 1, 0});
    EXPECT_EQ(std::vector<u32>{ACCTCLI_NOTICE_PVP_UNLOCKED}, Codes());
    EXPECT_EQ(20u, g_seen[0].Word(0));
    EXPECT_EQ((std::vector<u32>{0xC0000001, 0xC0000002}), PvpWords(20));
    EXPECT_EQ((std::vector<u32>{0xA}), PvpWords(10));
    // Same count: in place; another count: appended to the pool.
    Deliver(0x1A, {20, 1, 2, 5, 6});
    In([] { EXPECT_EQ(3u, AcctCliGetCtx()->pvp.pool.count); });
    Deliver(0x1A, {20, 1, 3, 7, 8, 9});
    In([] { EXPECT_EQ(6u, AcctCliGetCtx()->pvp.pool.count); });
    EXPECT_EQ((std::vector<u32>{7, 8, 9}), PvpWords(20));
    EXPECT_EQ((std::vector<u32>{0xA}), PvpWords(10));
    // An item that is not unlocked is described without words of its own.
    EXPECT_TRUE(PvpWords(11).empty());
    g_seen.clear();
    Deliver(0x12, {20});
    Deliver(0x12, {21});  // not unlocked: nothing
    EXPECT_EQ(std::vector<u32>{ACCTCLI_NOTICE_PVP_REMOVED}, Codes());
    EXPECT_TRUE(PvpWords(20).empty());
    In([] {
        EXPECT_EQ(0u, AcctCliBitIsSet(AcctCliGetPvpUnlockBits(), 20));
        EXPECT_EQ(1u, AcctCliBitIsSet(AcctCliGetPvpUnlockBits(), 30));
        EXPECT_EQ(0u, AcctCliPvpUnlocksReceived());
    });
    TestLogCapture log;
    Deliver(0x1A, {390, 0, 0});
    Deliver(0x1B, {500, 0});
    EXPECT_EQ(2u, log.Count("no such PvP item"));
}

// The unlock popup's texts are the item client's description of the upgrade with the words the
// item was unlocked with; an item that is not unlocked is described without modifiers.
TEST_F(AcctCliUnlock, PvpItemTextsCarryTheUnlockWords) {
    const u32 words[1] = {0x25B << 20 | 2 << 8};
    Deliver(0x1A, {3, 0, 1, words[0]});
    ASSERT_EQ(std::vector<u32>{ACCTCLI_NOTICE_PVP_UNLOCKED}, Codes());
    std::u16string name, withWords, without, viaAccount;
    In([&] {
        const CodedString *n = nullptr, *d = nullptr;
        ItCliPvpUpgradeGetTexts(3, 1, 1, words, &n, &d);
        name = Copy(n);
        withWords = Copy(d);
        ItCliPvpUpgradeGetTexts(4, 1, 0, nullptr, &n, &d);
        without = Copy(d);
        AcctCliGetPvpItemText(4, 1, &n, &d);
        viaAccount = Copy(d);
    });
    EXPECT_EQ(name, g_pvpName);
    EXPECT_EQ(withWords, g_pvpDescription);
    EXPECT_NE(without, withWords);
    EXPECT_EQ(without, viaAccount);
}

TEST_F(AcctCliUnlock, AFullListIsStagedAndCommitted) {
    Deliver(0x1A, {5, 1, 1, 55});
    // Out of order: the commit sorts, so every unlocked item is found.
    Deliver(0x1B, {30, 1, 300});
    Deliver(0x1B, {12, 2, 120, 121});
    Deliver(0x1B, {7, 0});
    In([] { EXPECT_EQ(1u, AcctCliBitIsSet(AcctCliGetPvpUnlockBits(), 5)); });  // live until the commit
    Deliver(0x1C, {});
    EXPECT_EQ(ACCTCLI_NOTICE_PVP_LIST, g_seen.back().code);
    EXPECT_EQ((std::vector<u32>{120, 121}), PvpWords(12));
    EXPECT_EQ((std::vector<u32>{300}), PvpWords(30));
    EXPECT_TRUE(PvpWords(7).empty());
    In([] {
        EXPECT_EQ(0u, AcctCliBitIsSet(AcctCliGetPvpUnlockBits(), 5));
        EXPECT_EQ(1u, AcctCliPvpUnlocksReceived());
        EXPECT_EQ(0u, AcctCliGetCtx()->staging.entries.count);
    });
    Deliver(0x12, {12});
    In([] { EXPECT_EQ(0u, AcctCliBitIsSet(AcctCliGetPvpUnlockBits(), 12)); });
    // A list left unfinished at the end of a session is dropped; a commit without one empties
    // the live unlocks and still marks the list received.
    Deliver(0x1B, {40, 0});
    In([] { AcctCliReset(); });
    Deliver(0x1C, {});
    In([] {
        EXPECT_EQ(0u, AcctCliGetPvpUnlockBits()->count);
        EXPECT_EQ(1u, AcctCliPvpUnlocksReceived());
    });
}
