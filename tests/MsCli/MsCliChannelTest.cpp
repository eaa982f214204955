// The game channel as the session and the game-service clients fill it, and the mission
// channel's requests by their bytes and its server messages as the message layer hands them
// over: what the server's own tables say, what a bad message costs (the message, never the
// connection).
#include "Base/Rtl/Log.h"
#include "ChCli/CharMsg.h"
#include "ChCli/GdCli.h"
#include "CiCli/CiCliScript.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

class MsCliChannel : public SvcFixture {};

std::vector<u32> Range(u32 first, u32 last, u32 skip) {
    std::vector<u32> out;
    for (u32 c = first; c <= last; c++)
        if (c != skip) out.push_back(c);
    return out;
}

std::string Le16(u32 v) { return std::string(1, (char)v) + std::string(1, (char)(v >> 8)); }

}  // namespace

TEST_F(MsCliChannel, EveryCodeOnceAndAsTheServerReadsIt) {
    StartSession();
    std::vector<u32> out, in;
    In([&] {
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        ASSERT_NE(nullptr, ch);
        for (u32 c = 0; c < ch->out.count; c++)
            if (ch->out.data[c].count) out.push_back(c);
        for (u32 c = 0; c < ch->in.count; c++)
            if (ch->in.data[c].count) in.push_back(c);
        // Each client format field for field as the server's own table has it.
        for (const auto& e : ClientFormats()) {
            const MsgOutFormat* f = MsgChannelGetOutFormat(ch, e.first);
            EXPECT_EQ(e.second, std::vector<u32>(f->codes + 1, f->codes + f->count)) << std::hex << e.first;
        }
        for (const auto& e : ServerFormats()) {
            const MsgInFormat* f = MsgChannelGetInFormat(ch, e.first);
            ASSERT_NE(nullptr, f) << std::hex << e.first;
            EXPECT_EQ(e.second, std::vector<u32>(f->codes + 1, f->codes + f->count)) << std::hex << e.first;
        }
        MsgChannelRelease(ch);
        // A module registering its formats a second time is refused.
        EXPECT_ED_ASSERT_IN(MsCliMsgRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(CommCliMsgRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(TrdCliRegisterFormats(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(PyCliRegisterFormats(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(GuCliRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(AcctCliRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(ItCliMsgRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(ChCliMsgRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(GdCliMsgRegister(), "MsgChannel");
        EXPECT_ED_ASSERT_IN(CiCliMsgRegister(), "MsgChannel");
    });
    // The trade client's (0-7 out, 0-9 in), the session's own (9 and 11 out, 10-14 in), the
    // agent model's (12 and 13 out, 0x1F-0x30 in), the communication client's, the item
    // client's 34 requests and 56 server messages, the mission client's 15 requests and 64
    // server messages, the party client's 27 and 52, the guild client's 13 and 31, the
    // account client's 12 server messages and the character client's 85 requests (0x0E-0x68
    // but seven, and 0xC7) and 202 server messages (0x31-0xFE but four), and the gadget
    // client's 15 server messages (0x10A-0x118), and the cinematics client's request 0x69 and
    // 8 server messages (0x100-0x107): 188 and 474 codes, none twice.
    std::vector<u32> wantOut = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13};
    for (u32 c = 0x0E; c <= 0x68; c++)
        if (c != 0x11 && c != 0x15 && c != 0x1A && c != 0x1D && c != 0x22 && c != 0x29 && c != 0x33)
            wantOut.push_back(c);
    wantOut.push_back(0x69);  // the cinematics client's skip request
    wantOut.push_back(0x6A);
    for (u32 c : Range(0x6B, 0x8D, 0x7C)) wantOut.push_back(c);
    for (u32 c : Range(0x8E, 0x9D, 0x95)) wantOut.push_back(c);
    for (u32 c : Range(0x9F, 0xC7, 0)) wantOut.push_back(c);
    std::vector<u32> wantIn = {0,  1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,  13,
                               14, 0x10, 0x11, 0x12, 0x13, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    for (u32 c : Range(0x1F, 0x30, 0)) wantIn.push_back(c);
    for (u32 c = 0x31; c <= 0xFE; c++)
        if (c != 0x4F && c != 0x55 && c != 0x7F && c != 0x8E) wantIn.push_back(c);
    for (u32 c = 0x100; c <= 0x107; c++) wantIn.push_back(c);  // the cinematics client's
    for (u32 c = 0x109; c <= 0x118; c++) wantIn.push_back(c);
    for (u32 c : Range(0x119, 0x137, 0)) wantIn.push_back(c);
    for (u32 c : Range(0x138, 0x171, 0x14D))
        if (c != 0x156) wantIn.push_back(c);
    for (u32 c : Range(0x173, 0x1B3, 0x183)) wantIn.push_back(c);
    for (u32 c : Range(0x1B4, 0x1E8, 0x1E3)) wantIn.push_back(c);
    EXPECT_EQ(wantOut, out);
    EXPECT_EQ(wantIn, in);
    EXPECT_EQ(188u, out.size());
    EXPECT_EQ(474u, in.size());
}

TEST_F(MsCliChannel, RequestsByTheirBytes) {
    StartGame();
    u8 value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    In([&] {
        // The name field holds 19 characters.
        MsCliSendNameValue(u"Abcdefghijklmnopqrstuvwxyz", value);
        MsCliFeatRequest(0x1234, 5);
        MsCliSetTextLanguage(3);
        MsCliSetAudioLanguage(11);  // no language: nothing
        MsCliSetAudioLanguage(4);
        MsCliManSendNext();  // an empty queue: the bitmap
    });
    ServerSend(0x18C, {});
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x90));
    std::vector<Message> got = GameGot();
    std::vector<std::string> bytes;
    for (const Message& m : got) bytes.push_back(m.bytes);
    ASSERT_EQ(6u, bytes.size());
    EXPECT_EQ("\x91\x80" + Le16(19) + Utf16(u"Abcdefghijklmnopqrs") + std::string((const char*)value, 8), bytes[0]);
    EXPECT_EQ(std::string("\x93\x80\x34\x12\x05", 5), bytes[1]);
    EXPECT_EQ(std::string("\x9B\x80\x03", 3), bytes[2]);
    EXPECT_EQ(std::string("\x9C\x80\x04", 3), bytes[3]);
    EXPECT_EQ("\x99\x80" + Le16(112) + std::string(112, '\0'), bytes[4]);
    EXPECT_EQ(std::string("\x90\x80", 2), bytes[5]);
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_CREATE_CHARACTER).size());
}

TEST_F(MsCliChannel, BadServerMessagesAreDroppedAndTheConnectionKept) {
    StartGame();
    TestLogCapture log;
    ServerSend(0x1A2, {40, u"", u"", 0, 0, 0, 0, 0});  // no such progress slot
    ServerSend(0x1A3, {3});                            // no such bar
    ServerSend(0x1A4, {3, 0, 0, 0, 0, 0});
    ServerSend(0x19B, Entry(1, 900, MSCLI_INSTANCE_TOWN));  // no such map
    ServerSend(0x19B, Entry(1, 10, 7));                     // no such instance type
    ServerSend(0x193, {877});
    ServerSend(0x175, {});   // no rebuild running
    ServerSend(0x177, {5});  // no such tournament
    ServerSend(0x179, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ServerSend(0x19A, {2});                  // no such phase
    ServerSend(0x198, {V::Bytes("xyz")});    // outside a phase
    ServerSend(0x199, {0, 10, 1});           // not in an instance
    ServerSend(0x1AE, {4, 1, 2, u"Party"});  // no such team
    ServerSend(0x1AF, {4, 9, 1, 2, 3, u"Team"});
    ServerSend(0x1AF, {4, 9, 1, 2, 3, u"Again"});                         // the party's slot is taken
    ServerSend(0x1B0, {4, 1, 2, 3, 4, 5, 6, 7, 8, 9, u"Guild", u"TAG"});  // no guild data flag
    ServerSend(0x197, {0, 0, 0, 0, 0, V::Bytes(std::string(8, '\0'))});   // no map file
    EXPECT_EQ(16u, log.Count("dropped"));
    EXPECT_TRUE(log.Has(2, "MsCli: message 0x19A dropped: Invalid manifest phase"));
    // Nothing changed, and the connection still carries messages.
    ServerSend(0x1B2, {9});
    EXPECT_EQ(9u, Last(MSCLI_NOTICE_DISTRICT)->Word(0));
    In([] {
        EXPECT_NE(nullptr, GcGetGameConn());
        EXPECT_EQ((u32)MSCLI_MAP_NONE, MsCliGetMapId());
        MsCliProgressInfo info;
        EXPECT_FALSE(MsCliProgressGet(3, &info));
        EXPECT_EQ(nullptr, MsCliGetCtx()->teamsByParty.data[4]->party);
        EXPECT_EQ(std::u16string(u"Team"), Str(MsCliGetCtx()->teamsByParty.data[4]->name));
    });
    EXPECT_EQ(nullptr, Last(MSCLI_NOTICE_MAP_LOAD));
}

TEST_F(MsCliChannel, RepeatedGroupsArriveWhole) {
    StartGame();
    // Three manifest versions, a feat with two parts and a game with two teams, each a
    // message with a repeated group.
    In([] { MsCliManCacheSet(12, 3); });
    ServerSend(0x1A1, {3, 10, 5, 12, 3, 14, 7});
    ServerSend(0x194, {0x101, 2, 3, 1, 99, u"Feat", 2, u"one", u"two"});
    ServerSend(0x19F, {77,  15, 300,    1,   2,  3,  2,  0x3, 11, 12, 13,  14, 15,     16,
                       500, 6,  u"Red", 0x0, 21, 22, 23, 24,  25, 26, 600, 7,  u"Blue"});
    ServerSend(0x1A0, {});
    EXPECT_EQ(10u, Got(game_.get(), 0x9A).v[0].n);
    In([] {
        // Map 12 is current; 10 went out at once, 14 waits its turn.
        MsCliCtx* c = MsCliGetCtx();
        ASSERT_EQ(1u, c->manQueue.count);
        EXPECT_EQ(14u, (u32)(uintptr_t)c->manQueue.Pop());
        const MsCliFeatEntry* f = MsCliFeatGet(0x101, 3, 1);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(99u, f->value2);
        EXPECT_EQ(std::u16string(u"two"), Str(f->parts[1]));
        const MsCliObsGame* g = MsCliObserveFindGame(77);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(300u, g->rank);
        EXPECT_EQ(2u, g->teamCount);
        EXPECT_EQ(1u, g->teams[0].flag0);
        EXPECT_EQ(1u, g->teams[0].flag1);
        EXPECT_EQ(11u, g->teams[0].byte1);
        EXPECT_EQ((std::vector<u32>{12, 13, 14, 15, 16}), std::vector<u32>(g->teams[0].bytes, g->teams[0].bytes + 5));
        EXPECT_EQ(500u, g->teams[0].value);
        EXPECT_EQ(6u, g->teams[0].value2);
        EXPECT_EQ(std::u16string(u"Blue"), Str(g->teams[1].name));
        EXPECT_EQ(26u, g->teams[1].bytes[4]);
    });
}

// The message boxes of the mission and party clients show their text as the decoder reads
// it: a text that is no coded string (plain characters, nothing, a literal run first, a
// segment never ended, segments nested past the decoder's limit) is dropped with its log
// line, and the connection carries on; a coded string reaches the box from either client.
TEST_F(MsCliChannel, MessageBoxesTakeOnlyCodedStrings) {
    StartGame();
    auto nested = [](int segments) {
        std::u16string t = {0x105};
        for (int i = 0; i < segments; i++) t += {0x10A, 0x105};
        return t + std::u16string(segments, u'\x0001');
    };
    const std::u16string bad[] = {
        u"Dialog", u"", {3, u'H', u'i', 1}, {0x105, 0x10A, 0x106}, nested(32),
    };
    TestLogCapture log;
    for (const std::u16string& text : bad)
        for (u32 code : {0x19Eu, 0x1D6u}) ServerSend(code, {text});
    EXPECT_EQ(2 * std::size(bad), log.Count("message box text is no coded string"));
    EXPECT_TRUE(log.Has(2, "MsCli: message 0x19E dropped: message box text is no coded string"));
    EXPECT_TRUE(log.Has(2, "PyCli: message 0x1D6 dropped: message box text is no coded string; its first word 68"));
    EXPECT_TRUE(Seen(MSCLI_NOTICE_MESSAGE_BOX).empty());

    const std::u16string good[] = {{0x105, 3, u'H', u'i', 1}, nested(31)};
    for (const std::u16string& text : good)
        for (u32 code : {0x19Eu, 0x1D6u}) ServerSend(code, {text});
    std::vector<SeenNotice> boxes = Seen(MSCLI_NOTICE_MESSAGE_BOX);
    ASSERT_EQ(4u, boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) EXPECT_EQ(good[i / 2], boxes[i].text) << i;
    In([] { EXPECT_NE(nullptr, GcGetGameConn()); });
}
