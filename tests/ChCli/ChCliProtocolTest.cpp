// The character protocol on the wire: requests by the bytes the game server receives, and
// server messages from the loopback game server's bytes to the handlers' arguments.
#include <algorithm>
#include <set>

#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsgInt.h"
#include "ItCli/ItCliServerTables.h"
#include "ChCli/ChCliTestHarness.h"

using namespace chtest;

namespace {

class ChCliProtocol : public CharFixture {};

u32 g_hookPlayer, g_hookAgent;

}  // namespace

TEST_F(ChCliProtocol, RequestsByTheirBytes) {
    StartGame();
    In([] {
        CharMsgSend28(3, 77);
        CharMsgSendC7(u"ab", 1);
        CharMsgSendC7(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 2);  // 40 characters
        CharMsgSendC7(u"", 3);
        u32 first[20], second[20];
        for (u32 i = 0; i < 20; i++) first[i] = i, second[i] = 100 + i;
        CharMsgSend10(9, 20, first, second);
        CharMsgSend10(9, 0, first, second);
        CharMsgSend63(9, 9, first);
        const i32 pairs[1][2] = {{-1, 2}};
        CharMsgSend31(4, 1, pairs);
        const u32 elements[2] = {7, 8}, bytes[2] = {0x1FF, 0x02};
        CharMsgSend50(1, 2, 2, elements, nullptr, 3, 1, elements, nullptr);
        CharMsgSend50(1, 2, 2, elements, nullptr, 3, 2, elements, bytes);
        CharMsgSend52(1, 7, 2, 0, nullptr, 3, 0, nullptr);
        CharMsgSend3A(5, 9, 0, nullptr);
        CharMsgSend46(1.5f, -0.25f);
        MapPoint p{2.0f, -3.0f, 4, nullptr};
        CharMsgSend1E(77, &p);
    });
    Sync();
    std::string list16 = Le16(16), c31(31 * 2, 0);
    for (u32 i = 0; i < 16; i++) list16 += Le32(i);
    std::string second16 = Le16(16);
    for (u32 i = 0; i < 16; i++) second16 += Le32(100 + i);
    std::u16string cut = u"abcdefghijklmnopqrstuvwxyzABCDE";
    std::string eight = Le16(8);
    for (u32 i = 0; i < 8; i++) eight += Le32(i);
    std::vector<std::pair<u32, std::string>> want = {
        {0x28, std::string("\x03\x4D\x00\x00\x00", 5)},
        {0xC7, std::string("\x02\x00\x61\x00\x62\x00\x01", 7)},
        {0xC7, Le16(31) + Utf16(cut) + "\x02"},
        {0xC7, std::string("\x00\x00\x03", 3)},
        {0x10, Le32(9) + list16 + second16},
        {0x10, Le32(9) + Le16(0) + Le16(0)},
        {0x63, Le32(9) + eight},
        {0x31, Le32(4) + Le16(1) + Le32(0x0002FFFF)},
        {0x50, std::string("\x01", 1) + Le32(2) + Le16(2) + Words({7, 8}) + Le32(3) + Le16(1) + Words({7})},
        {0x53, std::string("\x01", 1) + Le32(2) + Le16(2) + Words({7, 8}) + Le16(2) + "\x01\x01" + Le32(3) + Le16(2) +
                   Words({7, 8}) + Le16(2) + "\xFF\x02"},
        {0x52, std::string("\x01\x01", 2) + Le32(2) + Le16(0) + Le32(3) + Le16(0)},
        {0x3A, Le32(9) + "\x05" + Le16(0)},
        {0x46, Le32(Bits(1.5f)) + Le32(Bits(-0.25f))},
        {0x1E, Le32(77) + Le32(Bits(2.0f)) + Le32(Bits(-3.0f)) + Le32(4)},
    };
    EXPECT_EQ(want, Sent());
}

TEST_F(ChCliProtocol, WithoutAGameConnectionNothingIsSent) {
    StartLocal();
    In([] {
        ASSERT_EQ(nullptr, GcGetGameConn());
        CharMsgSend46(0.0f, 1.0f);  // no connection: dropped without a word
    });
}

TEST_F(ChCliProtocol, ServerMessagesReachTheirHandlers) {
    StartGame();
    In([] {
        ChCliSetPartyAgentHook([](u32 player, u32 agent) {
            g_hookPlayer = player;
            g_hookAgent = agent;
        });
    });
    g_hookPlayer = g_hookAgent = 0;
    // 0x35's fields arrive as 05 00 4D 00 00 00.
    EXPECT_EQ(std::string("\x05\x00\x4D\x00\x00\x00", 6), Encode(Table::GameServer, 0x35, {5, 77}).substr(2));
    ServerSend(0x35, {5, 77});
    EXPECT_EQ(5u, g_hookPlayer);
    EXPECT_EQ(77u, g_hookAgent);

    // Pairs of signed 16-bit halves: low 3, high -2.
    std::vector<std::vector<i32>> pairs;
    Watch(0x1000009B);
    Watch(0x1000009C, 3);
    g_noticeHook = [&](u32 code, void* in) {
        if (code != 0x1000009B) return;
        struct N {
            u32 a, b, count;
            const i32 (*pairs)[2];
        };
        const N* n = (const N*)in;
        pairs.push_back({(i32)n->a, (i32)n->b, (i32)n->count});
        for (u32 i = 0; i < n->count; i++) pairs.push_back({n->pairs[i][0], n->pairs[i][1]});
    };
    ServerSend(0x92, {6, 7, V::Bytes(Words({0xFFFE0003, 0x7FFF8000}))});
    ServerSend(0x93, {0xFFFE0003, 9});
    EXPECT_EQ((std::vector<std::vector<i32>>{{6, 7, 2}, {3, -2}, {-32768, 32767}}), pairs);
    ASSERT_NE(nullptr, Last(0x1000009C));
    EXPECT_EQ((std::vector<u32>{3, (u32)-2, 9}), Last(0x1000009C)->words);

    // Three parallel lists of a count of 7: n = 2, the seventh value unused.
    ServerSend(0x38, {40, 10, 0});
    ServerSend(0x3B, {40, V::Bytes(Words({1, 2, 3, 4, 5, 6, 99}))});
    In([] {
        u32 index = 0;
        const ChCliAttribute* a = ChCliAttribNextOwn(40, &index);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(1u, a->attribute);
        EXPECT_EQ(3u, a->rank);
        EXPECT_EQ(5, a->effectiveRank);
        a = ChCliAttribNextOwn(40, &index);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(2u, a->attribute);
        EXPECT_EQ(4u, a->rank);
        EXPECT_EQ(6, a->effectiveRank);
        EXPECT_EQ(nullptr, ChCliAttribNextOwn(40, &index));
    });

    // A string of 31 characters arrives whole and zero-terminated.
    std::u16string name(31, u'x');
    ServerSend(0x31, {name, 1, 2, 3, 4, 5, 6});
    In([&] {
        const ChCliOwnInfo* info = ChCliGetOwnCharacterInfo();
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(name, Str(info->name));
        EXPECT_EQ(6u, info->values[5]);
    });
    In([] { EXPECT_NE(nullptr, GcGetGameConn()); });
}

// The game channel as the session holds it: every character request and server message code
// is registered once with the character client's own format and handler (none taken over by
// the agent, gadget, cinematic or service clients' codes), every code the channel holds is one
// some client's table names with the same fields, and the larger request records have the
// sizes their fields give.
namespace {

class ChCliChannel : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        AddItemFormats();
    }
};

}  // namespace

TEST_F(ChCliChannel, EveryCodeOfTheGameChannelHasOneOwner) {
    StartGame();
    In([] {
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        ASSERT_NE(nullptr, ch);
        std::set<u32> in, out;
        for (u32 id = 0; id < ch->in.count; id++)
            if (ch->in.data[id].count) in.insert(id);
        for (u32 id = 0; id < ch->out.count; id++)
            if (ch->out.data[id].count) out.insert(id);

        u32 ownIn = 0, ownOut = 0;
        for (const MsgInFormat& f : g_charMsgIn) {
            const MsgInFormat* got = MsgChannelGetInFormat(ch, f.codes[0]);
            ASSERT_NE(nullptr, got) << std::hex << f.codes[0];
            EXPECT_EQ(f.handler, got->handler) << std::hex << f.codes[0];
            EXPECT_EQ(CharServerFormats().at(f.codes[0]), std::vector<u32>(got->codes + 1, got->codes + got->count))
                << std::hex << f.codes[0];
            ownIn++;
        }
        for (const CharMsgOutRow& r : g_charMsgOut) {
            const MsgOutFormat* got = MsgChannelGetOutFormat(ch, r.codes[0]);
            EXPECT_EQ(r.codes, got->codes) << std::hex << r.codes[0];
            EXPECT_EQ(CharClientFormats().at(r.codes[0]), std::vector<u32>(got->codes + 1, got->codes + got->count))
                << std::hex << r.codes[0];
            ownOut++;
        }
        EXPECT_EQ(202u, ownIn);
        EXPECT_EQ(85u, ownOut);
        EXPECT_EQ(CharServerFormats().size() + GadgetServerFormats().size(),
                  (size_t)std::count_if(in.begin(), in.end(), [](u32 id) {
                      return CharServerFormats().count(id) || GadgetServerFormats().count(id);
                  }));

        // Every code on the channel is one a client's table names, with that table's fields.
        std::set<u32> untabled;
        for (u32 id : in) {
            const std::vector<u32>* table = Format(Table::GameServer, id);
            if (!table) {
                untabled.insert(id);
                continue;
            }
            EXPECT_EQ(*table, std::vector<u32>(ch->in.data[id].codes + 1, ch->in.data[id].codes + ch->in.data[id].count))
                << std::hex << id;
        }
        std::set<u32> untabledOut;
        for (u32 id : out) {
            const std::vector<u32>* table = Format(Table::GameClient, id);
            if (!table) {
                untabledOut.insert(id);
                continue;
            }
            EXPECT_EQ(*table, std::vector<u32>(ch->out.data[id].codes + 1, ch->out.data[id].codes + ch->out.data[id].count))
                << std::hex << id;
        }

        // The cinematic client's messages (its server messages and its skip request) are the
        // only ones without a table here.
        EXPECT_EQ((std::set<u32>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}), untabled);
        EXPECT_EQ((std::set<u32>{0x69}), untabledOut);

        for (auto [id, size] : {std::pair<u32, u32>{0x10, 144}, {0x53, 192}, {0x54, 252}}) {
            const MsgOutFormat* f = MsgChannelGetOutFormat(ch, id);
            EXPECT_EQ(size, MsgFormatGetSize(f->codes, f->count, MSG_FIELD_LIMIT_CLIENT)) << std::hex << id;
        }
        MsgChannelRelease(ch);
    });
}
