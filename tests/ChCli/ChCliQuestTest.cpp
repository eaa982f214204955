// Quests, markers, the explored map's run-length coded transfer and the progress bits, from
// the character service's messages to the queries the quest log, compass and world map read.
#include <math.h>

#include "ChCli/ChCliTestHarness.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

class ChCliQuests : public CharFixture {
protected:
    // The explored grid as rows of '0' and '1'.
    std::vector<std::string> Grid() {
        std::vector<std::string> rows;
        In([&] {
            const u32* size = ChCliGetExploredSize();
            u32 words = 0;
            const u32* bits = ChCliGetExploredBits(&words);
            for (u32 y = 0; y < size[1]; y++) {
                std::string row;
                for (u32 x = 0; x < size[0]; x++) {
                    size_t j = (size_t)y * size[0] + x;
                    row += j / 32 < words && (bits[j / 32] >> (j % 32) & 1) ? '1' : '0';
                }
                rows.push_back(row);
            }
        });
        return rows;
    }
};

std::string Block(std::initializer_list<u8> runs) {
    std::string s(runs.begin(), runs.end());
    return std::string(1, (char)s.size()) + std::string(1, (char)(s.size() >> 8)) + s;
}

}  // namespace

TEST_F(ChCliQuests, QuestLogAndTheActiveQuest) {
    StartGame();
    // Coded texts that show their literals (text 8 with the literal as its first parameter).
    auto literal = [&](const char16_t* text) { return Coded(8, 7u, (const wchar*)text); };
    Watch(0x1000014C, 1);
    Watch(0x10000149, 7);
    ServerSend(0x49, {5, agtest::P(10, 20), 3, 40, 0x4, literal(u"A"), literal(u"B"), literal(u"C"), 9});
    ServerSend(0x49, {2, agtest::P(1, 2), 0, 41, 0x0, literal(u"X"), u"", u"", 1});
    // Quest 5 again keeps its flags.
    ServerSend(0x49, {5, agtest::P(11, 21), 0, 42, 0x1, literal(u"A2"), literal(u"B2"), literal(u"C2"), 8});
    ServerSend(0x54, {5, literal(u"early log")});  // no texts yet: ignored
    EXPECT_EQ(nullptr, Last(0x10000149));
    ServerSend(0x4C, {5, literal(u"desc"), literal(u"log")});
    ServerSend(0x52, {77});  // unknown: still posted
    ServerSend(0x4A, {2});   // completed: removed from the log
    const std::u16string name = literal(u"A2"), logText = literal(u"log");
    In([&] {
        u32 cursor = 0;
        EXPECT_EQ(5u, ChCliQuestEnum(&cursor));
        EXPECT_EQ(0xFFFFFFFFu, ChCliQuestEnum(&cursor));
        ChCliQuestTexts t{};
        ASSERT_EQ(1u, ChCliGetQuestTexts(5, &t));
        EXPECT_EQ(name, Str(t.name));
        EXPECT_EQ(0x5u, t.flags);
        ChCliQuestDetails d{};
        ASSERT_EQ(1u, ChCliGetQuestDetails(5, &d));
        EXPECT_EQ(logText, Str(d.log));
        EXPECT_EQ(8u, d.value);
        u32 quest = 0, map = 0;
        MapPoint p{};
        EXPECT_EQ(1u, ChCliGetActiveQuest(&quest, &p, &map));
        EXPECT_EQ(5u, quest);
        EXPECT_EQ(11.0f, p.x);
        EXPECT_EQ(42u, map);
        EXPECT_EQ(1u, ChCliTestCompletedQuest(2));
        ChCliQuestClearActive();
        EXPECT_EQ(0u, ChCliGetActiveQuest(&quest, &p, &map));
        EXPECT_TRUE(isinf(p.x));
        EXPECT_EQ(877u, map);
        ChCliQuestSetActive(5);
    });
    Sync();
    EXPECT_EQ((std::vector<u32>{2}), Last(0x1000014C)->words);
    EXPECT_EQ(2u, Seen(0x1000014C).size());
    std::vector<std::pair<u32, std::string>> want = {{0x14, ""}, {0x16, Words({5}) + std::string(1, '\0')}};
    EXPECT_EQ(want, Sent());
}

TEST_F(ChCliQuests, ExploredMapInRuns) {
    StartGame();
    // A grid of 64 x 32: two blocks of 16 rows (1024 bits each). Block 0: 3 zeros, a later
    // run of 255 + 255 + 3 + 1 = 514 ones (bits 3-516), 41 zeros. Block 1: a first run of
    // 255 + 255 + 3 = 513 zeros, 2 ones (bits 513-514), 41 zeros; the bits of a word the
    // data does not complete are not stored (block 0's last 6 zeros would not show alone).
    std::string blocks = Block({3, 255, 255, 3, 40}) + Block({255, 255, 3, 1, 40});
    std::string data = blocks;
    while (data.size() % 4) data += '\0';
    ServerSend(0x8B, {64, 32, (u32)blocks.size()});
    ServerSend(0x8A, {V::Bytes(data + std::string(8, '\xFF'))});  // more than announced: cut
    std::vector<std::string> g = Grid();
    ASSERT_EQ(32u, g.size());
    EXPECT_EQ("000" + std::string(61, '1'), g[0]);
    for (u32 y = 1; y < 8; y++) EXPECT_EQ(std::string(64, '1'), g[y]) << y;
    EXPECT_EQ(std::string(5, '1') + std::string(59, '0'), g[8]);
    EXPECT_EQ(std::string(64, '0'), g[9]);
    EXPECT_EQ(std::string(64, '0'), g[16]);
    EXPECT_EQ("011" + std::string(61, '0'), g[24]);
    EXPECT_EQ(std::string(64, '0'), g[25]);
    // A transfer of size 0: an all-zero grid at once; progress marks a 3 x 3 patch.
    ServerSend(0x8B, {64, 16, 0});
    ServerSend(0x8C, {0, 0});
    ServerSend(0x8C, {63, 15});
    g = Grid();
    ASSERT_EQ(16u, g.size());
    EXPECT_EQ("11" + std::string(62, '0'), g[0]);
    EXPECT_EQ("11" + std::string(62, '0'), g[1]);
    EXPECT_EQ(std::string(64, '0'), g[2]);
    EXPECT_EQ(std::string(62, '0') + "11", g[14]);
    EXPECT_EQ(std::string(62, '0') + "11", g[15]);
    TestLogCapture log;
    ServerSend(0x8B, {33, 16, 0});       // width not a multiple of 32
    ServerSend(0x8B, {1 << 20, 16, 0});  // far too wide
    ServerSend(0x8C, {64, 0});           // outside the grid
    ServerSend(0x8A, {V::Bytes("abcd")});  // nothing outstanding
    EXPECT_EQ(4u, log.Count("dropped"));
    EXPECT_EQ(16u, Grid().size());
}

TEST_F(ChCliQuests, MarkersAndProgressBits) {
    StartGame();
    ServerSend(0x8D, {3, agtest::P(1, 2), 4, 7, 8, 9, u"M"});
    ServerSend(0x8D, {0, agtest::P(1, 2), 4, 7, 8, 9, u"zero"});  // never present
    ServerSend(0x91, {3, 10});
    ServerSend(0x90, {3, 5});
    ServerSend(0x95, {V::Bytes(Words({0x4})), V::Bytes(Words({0x6})), V::Bytes(""), V::Bytes(Words({0x1})),
                      V::Bytes(Words({0, 0}))});
    ServerSend(0x96, {33, 0x4 | 0x1});  // P2 bit 33 set, P3 bit 33 cleared
    ServerSend(0x96, {0, 0x4 | 0x2});   // P2 bit 0 stays clear, P3 bit 0 set
    ServerSend(0x9A, {70, 1});
    In([] {
        ChCliMarker m{};
        ASSERT_EQ(1u, ChCliGetMarker(3, &m));
        // The byte is the team (0x90 changes it), the first word the flags, the second word
        // the icon (0x91 changes it).
        EXPECT_EQ(5u, m.team);
        EXPECT_EQ(8u, m.flags);
        EXPECT_EQ(10u, m.icon);
        EXPECT_EQ(4u, m.plane);
        EXPECT_EQ(std::u16string(u"M"), Str(m.name));
        EXPECT_EQ(0u, ChCliGetMarker(0, &m));
        EXPECT_EQ(0u, ChCliGetMarker(500, &m));
        EXPECT_EQ(0u, m.id);
        EXPECT_EQ(3u, ChCliTestProgressBitP01(2));
        EXPECT_EQ(1u, ChCliTestProgressBitP01(1));
        EXPECT_EQ(2u, ChCliTestProgressBitP23(33));
        EXPECT_EQ(1u, ChCliTestProgressBitP23(0));
        EXPECT_EQ(1u, ChCliTestProgressBit(4, 70));
        EXPECT_EQ(0u, ChCliTestProgressBit(4, 1000));
    });
}

// The quest and marker notices with their words: a quest's {id, x, y, plane, 0, map, flags}
// when it is added, its marker set or moved, made active or no longer active; the list records
// {0, count, entry {4, a, c, b}} and their tails; progress bits, the map ping and markers.
TEST_F(ChCliQuests, QuestAndMarkerNoticesCarryTheirWords) {
    StartGame();
    const std::vector<u32> quest = {0x10000148, 0x1000014A, 0x1000014B, 0x1000014D, 0x1000014E};
    const std::vector<u32> lists = {0x1000014F, 0x10000150, 0x10000152, 0x10000153};
    std::vector<std::vector<u32>> got;
    g_noticeHook = [&](u32 code, void* in) {
        const u32* w = (const u32*)in;
        if (std::find(quest.begin(), quest.end(), code) != quest.end()) {
            std::vector<u32> v = {code};
            if (in) v.insert(v.end(), w, w + 7);
            got.push_back(v);
        } else if (std::find(lists.begin(), lists.end(), code) != lists.end()) {
            struct N {
                u32 zero, count;
                const u32* entry;
                u32 tail[2];
            };
            const N* n = (const N*)in;
            std::vector<u32> v = {code, n->zero, n->count};
            if (n->count) v.insert(v.end(), n->entry, n->entry + 4);
            if (code == 0x10000152) v.insert(v.end(), n->tail, n->tail + 2);
            got.push_back(v);
        } else if (code == 0x100000BF) {
            got.push_back({code, w[0], w[1]});
        } else if (code == 0x1000009E) {
            got.push_back({code, w[0], w[1], w[2], w[3]});
        } else if (code == 0x1000008E) {
            got.push_back({code, (u32)(uintptr_t)in});
        } else if (code == 0x100000C4) {
            got.push_back({code});
        }
    };
    for (u32 code : quest) Watch(code);
    for (u32 code : lists) Watch(code);
    for (u32 code : {0x100000BFu, 0x1000009Eu, 0x1000008Eu, 0x100000C4u}) Watch(code);
    const u32 x10 = Bits(10), y20 = Bits(20), x30 = Bits(30), y40 = Bits(40), x31 = Bits(31), y41 = Bits(41);
    struct Step {
        u32 code;
        Values values;
        std::vector<std::vector<u32>> want;
    };
    const Step steps[] = {
        {0x49, {5, agtest::P(10, 20), 3, 40, 0x4, u"A", u"B", u"C", 9}, {{0x10000148, 5, x10, y20, 3, 0, 40, 4}}},
        {0x4D, {5, agtest::P(30, 40), 1, 44}, {{0x1000014E, 5, x30, y40, 1, 0, 44, 6}}},  // a marker sets flag bit 1
        {0x53, {5, agtest::P(30, 40), 1, 44}, {{0x1000014D, 5, x30, y40, 1, 0, 44, 6}}},
        {0x51, {5, agtest::P(31, 41), 1, 45}, {{0x1000014B, 5, x31, y41, 1, 0, 45, 6}}},
        {0x4E, {1, 2, 3}, {{0x1000014F, 0, 1, 4, 1, 3, 2}}},
        {0x6C, {0, 0, 0}, {{0x10000150, 0, 0}}},
        {0x97, {5, 6, 1, 2, 3}, {{0x10000152, 0, 1, 4, 1, 3, 2, 2, 1}}},
        {0xFC, {3, 7, 8}, {{0x10000153, 0, 1, 4, 7, 0, 8}}},
        {0x9A, {4, 1}, {{0x100000BF, 4, 1}}},
        {0x67, {agtest::P(1, 2), 3}, {{0x1000009E, Bits(1), Bits(2), 3, 0}}},
        {0x8D, {9, agtest::P(1, 2), 0, 1, 2, 3, u"Well"}, {{0x1000008E, 9}}},
        {0x90, {9, 1}, {{0x1000008E, 9}}},
        {0x91, {9, 2}, {{0x1000008E, 9}}},
        {0x8F, {9}, {{0x1000008E, 9}}},
    };
    for (const Step& s : steps) {
        got.clear();
        ServerSend(s.code, s.values);
        EXPECT_EQ(s.want, got) << std::hex << s.code;
    }
    got.clear();
    In([] { ChCliQuestClearActive(); });
    EXPECT_EQ((std::vector<std::vector<u32>>{{0x1000014A}}), got);
}
