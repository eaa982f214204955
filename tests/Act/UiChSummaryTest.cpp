// The character summary as the select screen reads it: the blob forms it accepts and refuses,
// the live state it stores and whether storing changed it, and the packed appearance word.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Act/UiChSummary.h"
#include "ChCli/CharData.h"
#include "Const/Const.h"


namespace {

const u32 kBwen = 'b' | 'w' << 8 | 'e' << 16 | (u32)'n' << 24;

std::string Le16(u32 v) { return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; }
std::string Le32(u32 v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A version 6 blob: map, location, word, key, bits, the announced count and the items given.
std::string Blob(u32 version, u32 map, u32 bits, u32 count, std::vector<std::array<u32, 3>> items = {}) {
    std::string b = Le16(version) + Le16(map) + Le32(0x0A0B0C0D) + Le32(0x8571889F);
    for (u32 k : {1u, 2u, 3u, 4u}) b += Le32(k);
    b += Le32(bits) + std::string(1, (char)count) + std::string(4, '\0');
    for (auto& it : items) b += Le16(it[0]) + Le16(it[1]) + std::string(1, (char)it[2]);
    return b;
}

u32 Decode(UiChSummary* s, const std::string& b, u32* converted = nullptr) {
    return s->Decode((u32)b.size(), b.data(), converted);
}

// A summary left holding something, so that a failed decode shows it resets.
void Dirty(UiChSummary* s) {
    ASSERT_EQ(1u, Decode(s, Blob(6, 12, 3 | 9 << 4, 0)));
    ASSERT_EQ(12u, s->mapId);
}

}  // namespace

// A full blob: every field where the layout puts it, the items in order, and the reserved
// bits and bytes ignored.
TEST(UiChSummary, AFullBlobGivesEveryField) {
    UiChSummary s;
    u32 bits = 5 | 20 << 4 | 1 << 9 | 10 << 10 | 1 << 14 | 0xFFFF8000u;
    std::string b = Blob(6, 876, bits, 2, {{{0xFFFF, 0x1234, 7}}, {{42, 0, 0xFF}}});
    ASSERT_EQ(37u + 10u, b.size());
    u32 converted = 9;
    ASSERT_EQ(1u, Decode(&s, b, &converted));
    EXPECT_EQ(0u, converted);
    EXPECT_EQ(0x8571889Fu, s.appearance);
    EXPECT_EQ(5u, s.campaign);
    EXPECT_EQ(20u, s.level);
    EXPECT_EQ(1u, s.pvp);
    EXPECT_EQ(10u, s.secondProfession);
    EXPECT_EQ(1u, s.showAll);
    EXPECT_EQ(876u, s.mapId);
    EXPECT_EQ(0x0A0B0C0Du, s.locationCode);
    EXPECT_TRUE(s.HasInstanceKey());
    EXPECT_EQ(4u, s.instanceKey[3]);
    EXPECT_EQ(7u, s.GetProfession());
    ASSERT_EQ(2u, s.GetItemCount());
    u32 id, colour, extra;
    ASSERT_EQ(1u, s.GetItem(0, &id, &colour, &extra));
    EXPECT_EQ((std::array<u32, 3>{0xFFFF, 0x1234, 7}), (std::array<u32, 3>{id, colour, extra}));
    ASSERT_EQ(1u, s.GetItem(1, &id, &colour, &extra));
    EXPECT_EQ((std::array<u32, 3>{42, 0, 0xFF}), (std::array<u32, 3>{id, colour, extra}));
    EXPECT_EQ(0u, s.GetItem(2, &id, &colour, &extra));
    EXPECT_EQ((std::array<u32, 3>{0, 0, 0}), (std::array<u32, 3>{id, colour, extra}));

    // Encoded again, the record gives the same bytes but for the reserved ones.
    Array<u8> out;
    s.Encode(&out);
    std::string again((const char*)out.data, out.count);
    ASSERT_EQ(b.size(), again.size());
    EXPECT_EQ(b.substr(0, 28), again.substr(0, 28));
    EXPECT_EQ(bits & 0x7FFF, (u32)((u8)again[28] | (u8)again[29] << 8));
    EXPECT_EQ(b.substr(32, 1), again.substr(32, 1));
    EXPECT_EQ(b.substr(37), again.substr(37));
}

// The short forms, and the blobs refused: each refusal leaves the record reset.
TEST(UiChSummary, ShortFormsAndRefusedBlobs) {
    struct Case {
        const char* what;
        std::string blob;
        u32 ok;
        u32 word;
    } cases[] = {
        {"the word only", Le32(0x8571889F) + Le32(0xFFFFFFFF), 1, 0x8571889F},
        {"empty", std::string(1, '\0'), 1, 0},
        {"one non-zero byte", std::string(1, '\x06'), 0, 0},
        {"nothing", std::string(), 0, 0},
        {"36 bytes", Blob(6, 5, 0, 0).substr(0, 36), 0, 0},
        {"six items", Blob(6, 5, 0, 6, std::vector<std::array<u32, 3>>(6, {{1, 1, 1}})), 0, 0},
        {"items cut short", Blob(6, 5, 0, 2, {{{1, 1, 1}}}), 0, 0},
        {"version 7", Blob(7, 5, 0, 0), 0, 0},
        {"longer than a character record holds", Blob(6, 5, 0, 5, std::vector<std::array<u32, 3>>(5, {{1, 1, 1}})) +
                                                    std::string(3, '\0'),
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiChSummary s;
        Dirty(&s);
        EXPECT_EQ(c.ok, Decode(&s, c.blob));
        EXPECT_EQ(c.word, s.appearance);
        EXPECT_EQ(0u, s.mapId);
        EXPECT_EQ(kBwen, s.locationCode);
        EXPECT_FALSE(s.HasInstanceKey());
        EXPECT_EQ(1u, s.campaign) << "nothing of the previous character stays";
    }
}

// A map id beyond the last map is read as no map rather than kept as a number that indexes
// nothing.
TEST(UiChSummary, AMapBeyondTheLastReadsAsNone) {
    UiChSummary s;
    ASSERT_EQ(1u, Decode(&s, Blob(6, 0xFFFF, 0, 0)));
    EXPECT_EQ(877u, s.mapId);
    ASSERT_EQ(1u, Decode(&s, Blob(6, 877, 0, 0)));
    EXPECT_EQ(877u, s.mapId);
}

namespace {

struct Live {
    u32 pvp = 0, updateLocation = 1, map = 3, location = 0x11223344;
    u32 key[4] = {0, 0, 0, 0};
    u32 word = 0x8571889F, campaign = 2;
    std::vector<u32> ids{100, 200}, colours{1, 2}, extras{0, 1};
    u32 profession2 = 4, level = 20, showAll = 1;
    u32 Store(UiChSummary* s) const {
        return s->Set(pvp, updateLocation, map, location, key, word, campaign, (u32)ids.size(), ids.data(),
                      colours.data(), extras.data(), profession2, level, showAll);
    }
};

class UiChSummarySet : public ::testing::Test {
protected:
    void TearDown() override {
        ConstMissionTestSet(3, nullptr);
        ConstMissionTestSet(4, nullptr);
    }
};

}  // namespace

// The same state twice is a change and then none; each field that counts makes a change, the
// hideable flag and the location without its update flag do not.
TEST_F(UiChSummarySet, ReportsAChangeOnlyWhenTheStateDiffers) {
    struct Case {
        const char* what;
        void (*edit)(Live*);
        u32 changed;
    } cases[] = {
        {"nothing", [](Live*) {}, 0},
        {"pvp", [](Live* l) { l->pvp = 1; }, 1},
        {"word", [](Live* l) { l->word ^= 1; }, 1},
        {"level", [](Live* l) { l->level = 21; }, 1},
        {"campaign", [](Live* l) { l->campaign = 3; }, 1},
        {"second profession", [](Live* l) { l->profession2 = 5; }, 1},
        {"an item's colour", [](Live* l) { l->colours[1] = 9; }, 1},
        {"an item's extra", [](Live* l) { l->extras[0] = 9; }, 1},
        {"an item fewer", [](Live* l) { l->ids.pop_back(); }, 1},
        {"the map", [](Live* l) { l->map = 4; }, 1},
        {"the key", [](Live* l) { l->key[2] = 1; }, 1},
        {"the location code", [](Live* l) { l->location = 1; }, 1},
        {"the map, not updating the location", [](Live* l) { l->map = 4, l->updateLocation = 0; }, 0},
        {"the hideable flag", [](Live* l) { l->showAll = 0; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiChSummary s;
        Live live;
        live.extras.resize(live.ids.size());
        ASSERT_EQ(1u, live.Store(&s));
        ASSERT_EQ(0u, live.Store(&s));
        Live changed = live;
        c.edit(&changed);
        changed.colours.resize(changed.ids.size());
        changed.extras.resize(changed.ids.size());
        EXPECT_EQ(c.changed, changed.Store(&s));
    }
}

// A player-versus-player character of campaign 1 keeps campaign 0, and giving that same state
// again is no change (it was reported as one on every call, uploading the summary each time).
TEST_F(UiChSummarySet, PvpCampaignOneIsKeptAsZeroAndIsNoChangeTheSecondTime) {
    UiChSummary s;
    Live live;
    live.pvp = 1;
    live.campaign = 1;
    EXPECT_EQ(1u, live.Store(&s));
    EXPECT_EQ(0u, s.campaign);
    EXPECT_EQ(0u, live.Store(&s));
    live.pvp = 0;
    EXPECT_EQ(1u, live.Store(&s));
    EXPECT_EQ(1u, s.campaign);
}

// A map carrying flag 0x400 keeps the previous location; the rest of the state is stored.
TEST_F(UiChSummarySet, AMapWithTheKeepFlagKeepsThePreviousLocation) {
    ConstMissionRec keep{};
    keep.values[4] = 0x400;
    ConstMissionTestSet(4, &keep);
    UiChSummary s;
    Live live;
    ASSERT_EQ(1u, live.Store(&s));
    live.map = 4;
    live.location = 0x55;
    live.key[0] = 9;
    live.level = 22;
    EXPECT_EQ(1u, live.Store(&s));
    EXPECT_EQ(3u, s.mapId);
    EXPECT_EQ(0x11223344u, s.locationCode);
    EXPECT_FALSE(s.HasInstanceKey());
    EXPECT_EQ(22u, s.level);
    // No map (877 and above) is stored without asking the map table.
    live.map = 900;
    EXPECT_EQ(1u, live.Store(&s));
    EXPECT_EQ(900u, s.mapId);
}

// More items than a blob holds keep the first five; an item id beyond 16 bits is dropped
// instead of being encoded as another item.
TEST_F(UiChSummarySet, ItemsBeyondWhatTheBlobHoldsAreNotStored) {
    UiChSummary s;
    Live live;
    live.ids = {1, 2, 3, 4, 5, 6, 7};
    live.colours.assign(7, 0);
    live.extras.assign(7, 0);
    ASSERT_EQ(1u, live.Store(&s));
    EXPECT_EQ(5u, s.GetItemCount());
    EXPECT_EQ(0u, live.Store(&s));

    live.ids = {0x10001, 8};
    live.colours.assign(2, 0);
    live.extras.assign(2, 0);
    ASSERT_EQ(1u, live.Store(&s));
    ASSERT_EQ(1u, s.GetItemCount());
    u32 id, colour, extra;
    s.GetItem(0, &id, &colour, &extra);
    EXPECT_EQ(8u, id);
    Array<u8> out;
    s.Encode(&out);
    EXPECT_EQ(37u + 5u, out.count);
}

// The packed appearance word: each field at its place, the height as a signed nibble.
TEST(UiChSummary, TheAppearanceWordPacksEachField) {
    const u32 fields[8] = {3, 2, 5, 7, 2, (u32)-1, 1, 4};  // face, hair colour, style, profession,
                                                            // campaign, height, sex, skin
    u32 word = 0;
    for (u32 f = 0; f < 8; f++) word |= CharDataPackField(f, fields[f]);
    EXPECT_EQ(0x8571889Fu, word);
    for (u32 f = 0; f < 8; f++) EXPECT_EQ(fields[f] & (f == 5 ? 15u : 0xFFu), CharDataUnpackField(f, word)) << f;
    UiChSummary s;
    s.appearance = word;
    EXPECT_EQ(7u, s.GetProfession());
}
