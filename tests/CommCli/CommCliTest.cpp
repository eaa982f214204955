// The communication-text client: chat lines as the game server receives them, the history
// ring the server re-routes from (seen at the authentication server), the result texts and
// the communication texts posted to the chat window.
#include "CommCli/CommCli.h"

#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

class CommCli : public SvcFixture {
protected:
    // The texts the authentication server received as re-routed chat, in order.
    std::vector<std::u16string> Rerouted() {
        auto lock = auth_->Lock();
        std::vector<std::u16string> out;
        for (const Message& m : auth_->peers.at(0)->got)
            if (m.id == 17) out.push_back(m.v[0].text);
        return out;
    }
    void Reroute(u32 index) { ServerSend(COMMCLI_MSG_REROUTE, {index}); }
    bool PumpUntilRerouted(size_t n) {
        return PumpUntil([&] { return Rerouted().size() >= n; });
    }
};

std::u16string Line(int i) { return u"line " + std::u16string(1, (char16_t)(u'a' + i)); }

}  // namespace

TEST_F(CommCli, RingOfSixteenLinesAndTheReroutes) {
    StartGame();
    // Seventeen lines: the seventeenth takes slot 0; the targets go with the lines.
    for (int i = 0; i < 17; i++) In([&] { CommCliSendChat(Line(i).c_str(), (u32)i * 10); });
    ASSERT_TRUE(PumpUntil([this] { return Count(game_.get(), COMMCLI_MSG_CHAT) == 17; }));
    std::vector<Message> got = GameGot();
    ASSERT_EQ(17u, got.size());
    for (int i = 0; i < 17; i++) {
        EXPECT_EQ((u32)i * 10, got[i].v[0].n);
        EXPECT_EQ(Line(i), got[i].v[1].text);
    }
    EXPECT_EQ("\x6A\x80" + Le32(160) + std::string("\x06\x00", 2) + Utf16(Line(16)), got[16].bytes);

    // A line of 200 characters: 137 go to the game server, the re-route sends it whole.
    std::u16string longLine(200, u'x');
    longLine[136] = u'y';
    longLine[199] = u'z';
    In([&] { CommCliSendChat(longLine.c_str(), 0); });  // slot 1
    ASSERT_TRUE(PumpUntil([this] { return Count(game_.get(), COMMCLI_MSG_CHAT) == 18; }));
    EXPECT_EQ(longLine.substr(0, 137), GameGot().back().v[1].text);

    // Index 16 and more, and slots never filled, send nothing; the next re-route shows that
    // nothing went before it.
    Reroute(16);
    Reroute(0xFFFFFFFF);
    Reroute(0);
    Reroute(1);
    Reroute(2);
    ASSERT_TRUE(PumpUntilRerouted(3));
    EXPECT_EQ((std::vector<std::u16string>{Line(16), longLine, Line(2)}), Rerouted());

    // The session's end: the ring starts again at slot 0 and the old lines are gone.
    In([] { CommCliReset(); });
    Reroute(2);
    In([] { CommCliSendChat(u"fresh", 0); });
    Reroute(0);
    ASSERT_TRUE(PumpUntilRerouted(4));
    EXPECT_EQ(u"fresh", Rerouted().back());
    EXPECT_EQ(4u, Rerouted().size());

    // Freeing the history keeps the index: the next line goes to slot 1.
    In([] {
        CommCliFreeHistory();
        CommCliSendChat(u"second", 0);
    });
    Reroute(0);
    Reroute(1);
    ASSERT_TRUE(PumpUntilRerouted(5));
    EXPECT_EQ(u"second", Rerouted().back());
    EXPECT_EQ(5u, Rerouted().size());
}

TEST_F(CommCli, WithoutAGameConnectionNothingIsSentOrKept) {
    StartSession();
    TestLogCapture log;
    In([] { CommCliSendChat(u"nobody hears", 0); });
    EXPECT_TRUE(log.Contains("no game connection"));
    ExeAddress to = GameAddress();
    In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
    In([] { CommCliSendChat(u"heard", 0); });
    Reroute(0);
    ASSERT_TRUE(PumpUntilRerouted(1));
    EXPECT_EQ((std::vector<std::u16string>{u"heard"}), Rerouted());
}

TEST_F(CommCli, ResultCodeTexts) {
    const std::pair<u32, u32> table[] = {{2, 1646},  {23, 501},   {36, 499},   {37, 500},  {44, 1268},
                                         {52, 1922}, {53, 1920},  {54, 1921},  {55, 1918}, {65, 1924},
                                         {91, 502},  {117, 1919}, {118, 1646}, {123, 1294}};
    for (const auto& row : table) EXPECT_EQ(row.second, CommTextGetId(row.first)) << row.first;
    for (u32 code : {0u, 1u, 3u, 22u, 56u, 116u, 119u, 124u, 0xFFFFFFFFu}) EXPECT_EQ(0u, CommTextGetId(code)) << code;
}

TEST_F(CommCli, TextsReachTheChatWindowWithPlayerNames) {
    StartLocal();
    // Player number 5 as parameter 14: no player of that number is known, so the text
    // carries the unknown-value element 0x108 in its place.
    std::u16string sent = Coded(1234, 1u, 77u, 14u, 5u);
    In([&] { CommCliPostText(10, sent.c_str()); });
    const SeenNotice* n = Last(COMMCLI_NOTICE_TEXT);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(10u, n->Word(0));
    size_t at = sent.find(u'\x10E');
    ASSERT_NE(std::u16string::npos, at);
    std::u16string want = sent.substr(0, at) + u"\x108\x01";
    EXPECT_EQ(want, n->text.substr(0, want.size()));
    EXPECT_EQ(std::u16string::npos, n->text.find(u'\x10E'));
    EXPECT_EQ(sent.substr(0, at), n->text.substr(0, at));

    // Anything else is logged and dropped.
    g_seen.clear();
    TestLogCapture log;
    In([] {
        CommCliPostText(3, u"plain text");
        CommCliPostText(3, nullptr);
    });
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(2u, log.Count("invalid communication text"));
}
