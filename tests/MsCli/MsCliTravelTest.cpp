// Travel between instances against the loopback servers: the travel request, the connect,
// the instance entry and the one ready message, the map load, the travel file written on a
// close without reason and resumed within ten minutes, the deferred connect, the redirect
// fallbacks, and the instance leave.
#include <zlib.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

const u8 kCharacter[16] = {0xC1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xCF};
const u32 kTarget = 21, kMap = 22, kConnectWord = 23;

std::string Block(u32 ip) {
    return std::string("\x02\x00\x00\x00", 4) + std::string(1, (char)(ip >> 24)) + std::string(1, (char)(ip >> 16)) +
           std::string(1, (char)(ip >> 8)) + std::string(1, (char)ip) + std::string(16, '\0');
}

// The authentication server names the loopback game server for every plain travel request.
void AnswerTravel(Peer& p, const Message& m) {
    if (m.id == 41) p.Send(9, {m.v[0].n, kTarget, kMap, V::Bytes(Block(0x7F000002)), kConnectWord});
}

std::string ReadTravelFile() {
    std::string out;
    HFile f = FileOpenId(MSCLI_TRAVEL_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!f) return out;
    u32 bytes = 0;
    const void* data = FileLockData(f, &bytes);
    if (data) out.assign((const char*)data, bytes);
    if (data) FileUnlockData(f, data);
    HandleClose(f);
    return out;
}

u32 Le32At(const std::string& s, size_t at) {
    u32 v = 0;
    for (int k = 0; k < 4; k++) v |= (u32)(u8)s[at + k] << (8 * k);
    return v;
}

class MsCliTravel : public SvcFixture {
protected:
    // Travels to the outpost map: the connect, the connect reply and the instance entry.
    void TravelAndEnter() {
        Map(kMap, 2);
        StartSession(AnswerTravel);
        In([] {
            PrSetNumber(PR_NUMBER_LANGUAGE, 7);  // no text language: sent as 0
            PrSetNumber(PR_NUMBER_LANGUAGE_AUDIO, 3);
            MsCliSetCharacterId(kCharacter);
            MsCliTravelStart(0);
            EXPECT_TRUE(MsCliIsTravelPending());
        });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        ASSERT_TRUE(PumpUntil([this] {
            auto lock = game_->Lock();
            return !game_->peers.empty() && game_->peers[0]->established;
        }));
    }

    // Minutes since 2001 and the milliseconds into the current minute, on the game's clock.
    u64 NowMs2001() {
        u64 ms = 0;
        In([&] { ms = TimeGetFileTime() / 10000 - 210379680ull * 60000; });
        return ms;
    }
};

}  // namespace

TEST_F(MsCliTravel, TravelConnectEnterLoadPlayAndLeave) {
    TravelAndEnter();
    // The travel request, then the connect to the server it named.
    EXPECT_EQ(11u, Got(auth_.get(), 41).v[1].n);
    const SeenNotice* connect = Last(MSCLI_NOTICE_CONNECT);
    ASSERT_NE(nullptr, connect);
    EXPECT_EQ((std::vector<u32>{kMap, 0, 1}), connect->words);
    EXPECT_EQ(0u, Last(MSCLI_NOTICE_TRAVEL_RESULT)->Word(0));
    {
        auto lock = game_->Lock();
        const std::string& h = game_->peers.at(0)->header;
        EXPECT_EQ(Le32(kTarget) + Le32(kMap) + Le32(kConnectWord), h.substr(12, 12));
        EXPECT_EQ(Le32(0) + Le32(0), h.substr(56, 8));  // guild word and entry word
    }
    In([] {
        EXPECT_TRUE(MsCliIsInInstance());
        EXPECT_FALSE(MsCliIsTravelPending());
    });

    // The instance entry: one ready message with the languages (7 is no text language).
    ServerSend(0x19B, Entry(1001, kMap, MSCLI_INSTANCE_TOWN, 3, 2));
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x98));
    EXPECT_EQ(std::string("\x98\x80\x00\x03", 4), Got(game_.get(), 0x98).bytes);
    In([] {
        EXPECT_EQ(kMap, MsCliGetMapId());
        EXPECT_EQ(kMap, MsCliGetHomeMapId());
        EXPECT_EQ(1001u, MsCliGetPlayerAgentId());
        EXPECT_EQ(3, MsCliGetDistrictNumber());
        EXPECT_EQ(2u, MsCliGetDistrictLanguage());
    });

    // The map load: the loader answers through the notice; 0x97 carries the client id.
    g_noticeHook = [](u32 code, void* in) {
        if (code == MSCLI_NOTICE_MAP_LOAD) { EXPECT_EQ(1u, ((MsCliMapLoadNotice*)in)->answer->loaded); }
    };
    u64 clock = 0x01DA000000000000ull;
    ServerSend(0x197,
               {12345, (uint64_t)0x0000020000000100ull, 7, 64, 1, V::Bytes(std::string((const char*)&clock, 8))});
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x97));
    u8 clientId[16];
    In([&] { GcGetClientId(clientId); });
    EXPECT_EQ(std::string((const char*)clientId, 16), Got(game_.get(), 0x97).v[0].bytes);
    const SeenNotice* load = Last(MSCLI_NOTICE_MAP_LOAD);
    ASSERT_NE(nullptr, load);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(12345, name);
    EXPECT_EQ(Str(name), load->text);
    EXPECT_EQ(kMap, load->Word(0));
    EXPECT_EQ(0x100u, load->Word(2));
    EXPECT_EQ(0x200u, load->Word(3));
    EXPECT_FLOAT_EQ(128 * 0.012319972f, FloatOf(load->Word(4)));
    EXPECT_EQ(1u, load->Word(9));
    In([&] {
        // The server's clock: the offset holds while the local clock runs on.
        u64 t = MsCliGetServerTime();
        EXPECT_LE(clock, t);
        EXPECT_GT(clock + 10000000ull, t);
    });

    // In game: the travel file, rewritten every 60 s.
    ServerSend(0x190, {});
    std::string file = ReadTravelFile();
    ASSERT_EQ(73u, file.size());
    EXPECT_EQ(1, file[0]);
    EXPECT_EQ(36853u, Le32At(file, 1));
    EXPECT_EQ(kTarget, Le32At(file, 5));
    EXPECT_EQ(kMap, Le32At(file, 9));
    EXPECT_EQ(1u, Le32At(file, 13));
    EXPECT_EQ(Block(0x7F000002).substr(4, 4), file.substr(21, 4));
    EXPECT_EQ(kConnectWord, Le32At(file, 41));
    EXPECT_EQ(0u, Le32At(file, 45));
    EXPECT_EQ(std::string((const char*)kCharacter, 16), file.substr(49, 16));
    // The minutes since 2001 run on the wall clock, which may pass a minute's end between the
    // file's writing and a check: each reading allows for one such step.
    u32 minute = Le32At(file, 65);
    In([&] {
        u32 now = TimeGetMinutes2001();
        EXPECT_TRUE(now == minute || now == minute + 1) << now << " " << minute;
    });
    EXPECT_EQ((u32)crc32(0, (const Bytef*)file.data(), 69), Le32At(file, 69));
    Advance(61000);
    u32 rewritten = Le32At(ReadTravelFile(), 65);
    EXPECT_TRUE(rewritten == minute + 1 || rewritten == minute + 2) << rewritten << " " << minute;

    // The server closes without a reason: the file stays for a resume, the instance is left
    // and every module reset.
    In([] { CommCliSendChat(u"before the close", 0); });
    {
        auto lock = game_->Lock();
        game_->peers[0]->Close();
    }
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_GAME_CLOSED) != nullptr; }));
    EXPECT_EQ(7u, Last(MSCLI_NOTICE_GAME_CLOSED)->Word(0));
    In([] {
        EXPECT_FALSE(MsCliIsInInstance());
        EXPECT_EQ((u32)MSCLI_MAP_NONE, MsCliGetMapId());
        EXPECT_EQ(kMap, MsCliGetHomeMapId());
        EXPECT_EQ(-1, MsCliGetDistrictNumber());
        EXPECT_EQ(0u, MsCliGetCtx()->travelFlags);
        EXPECT_TRUE(MsCliSavedTravelMatches(kCharacter));
    });
    file = ReadTravelFile();
    ASSERT_EQ(73u, file.size());

    // Valid up to ten minutes after it was written, ignored at eleven.
    u32 written = Le32At(file, 65);
    u64 now = NowMs2001();
    Advance((u32)((u64)(written + 10) * 60000 + 1000 - now));
    In([] {
        u8 block[24];
        MsCliGetSavedServerBlock(block);
        EXPECT_EQ(0x0200007Fu, Le32At(std::string((const char*)block, 24), 4));
        EXPECT_TRUE(MsCliSavedTravelMatches(kCharacter));
        u8 other[16] = {};
        EXPECT_FALSE(MsCliSavedTravelMatches(other));
    });
    Advance(60000);
    In([] {
        EXPECT_FALSE(MsCliSavedTravelMatches(kCharacter));
        EXPECT_FALSE(MsCliResumeTravel());
        u8 block[24];
        MsCliGetSavedServerBlock(block);
        EXPECT_EQ(std::string(24, '\0'), std::string((const char*)block, 24));
    });
}

TEST_F(MsCliTravel, ResumeConnectsFromTheFileWithoutATravelRequest) {
    TravelAndEnter();
    ServerSend(0x19B, Entry(1001, kMap, MSCLI_INSTANCE_TOWN));
    ServerSend(0x190, {});
    In([] { CommCliSendChat(u"said before the close", 0); });
    {
        auto lock = game_->Lock();
        game_->peers[0]->Close();
    }
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_GAME_CLOSED) != nullptr; }));
    size_t travels = Count(auth_.get(), 41);
    g_seen.clear();
    In([] { EXPECT_TRUE(MsCliResumeTravel()); });
    // The guild state is cleared first, then the connect starts with notice word 0.
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ((u32)GUCLI_NOTICE_CLEARED, g_seen[0].code);
    EXPECT_EQ((std::vector<u32>{kMap, 0, 0}), Last(MSCLI_NOTICE_CONNECT)->words);
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
    EXPECT_EQ(0u, Last(MSCLI_NOTICE_TRAVEL_RESULT)->Word(0));
    EXPECT_EQ(travels, Count(auth_.get(), 41));
    {
        auto lock = game_->Lock();
        ASSERT_EQ(2u, game_->peers.size());
        EXPECT_EQ(Le32(kTarget) + Le32(kMap) + Le32(kConnectWord), game_->peers[1]->header.substr(12, 12));
    }
    // Leaving the instance reset the chat ring: the old line cannot be re-routed, and the
    // first line of the new session takes slot 0.
    ServerSend(0x109, {0});
    In([] { CommCliSendChat(u"said after", 0); });
    ServerSend(0x109, {0});
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 17));
    Sync();
    EXPECT_EQ(1u, Count(auth_.get(), 17));
    EXPECT_EQ(u"said after", Got(auth_.get(), 17).v[0].text);
}

// Each instance entry answers once: the entry messages a server repeats on one connection
// (0x19B, and an alternative entry after it) send no further ready message; the next
// connection's entry answers again.
TEST_F(MsCliTravel, EachInstanceEntryAnswersOnce) {
    TravelAndEnter();
    for (int i = 0; i < 3; i++) ServerSend(0x19B, Entry(1001, kMap, MSCLI_INSTANCE_TOWN));
    EXPECT_EQ(1u, Count(game_.get(), 0x98));
    ServerSend(0x190, {});
    {
        auto lock = game_->Lock();
        game_->peers[0]->Close();
    }
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_GAME_CLOSED) != nullptr; }));
    g_seen.clear();
    In([] { EXPECT_TRUE(MsCliResumeTravel()); });
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
    for (int i = 0; i < 2; i++) ServerSend(0x19B, Entry(1001, kMap, MSCLI_INSTANCE_TOWN));
    ServerSend(0x18B, {});
    EXPECT_EQ(1u, Count(game_.get(), 0x98, 1));
    EXPECT_EQ(0u, Count(game_.get(), 0x8F, 1));
}

TEST_F(MsCliTravel, CloseWithAReasonOrOutOfGameDeletesTheFile) {
    TravelAndEnter();
    ServerSend(0x19B, Entry(1001, kMap, MSCLI_INSTANCE_TOWN));
    ServerSend(0x190, {});
    ASSERT_EQ(73u, ReadTravelFile().size());
    // The client leaves: the close carries reason 1.
    In([] { MsCliLeaveGame(); });
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_GAME_CLOSED) != nullptr; }));
    EXPECT_EQ(1u, Last(MSCLI_NOTICE_GAME_CLOSED)->Word(0));
    EXPECT_EQ("", ReadTravelFile());
    In([] { EXPECT_FALSE(MsCliResumeTravel()); });
}

TEST_F(MsCliTravel, AlternativeEntryAnswersWith8FAndKeepsNoFile) {
    TravelAndEnter();
    ServerSend(0x18B, {});
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x8F));
    ServerSend(0x18B, {});  // repeated: no second answer
    EXPECT_EQ(1u, Count(game_.get(), 0x8F));
    EXPECT_EQ(0u, Count(game_.get(), 0x98));
    In([] { EXPECT_TRUE(MsCliIsAltEntry()); });
    ServerSend(0x190, {});
    EXPECT_EQ("", ReadTravelFile());
}

TEST_F(MsCliTravel, EntryBeforeConnectReplyWaitsForIt) {
    Map(kMap, 2);
    StartSession(AnswerTravel);
    In([] { MsCliTravelStart(1); });
    // The connect has started: the instance entry that comes before its reply waits.
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_CONNECT) != nullptr; }));
    Deliver(0x19B, Entry(7, kMap, MSCLI_INSTANCE_TOWN));
    EXPECT_EQ(MSCLI_TRAVEL_ENTERED | MSCLI_TRAVEL_CONNECT_PENDING, Ctx()->travelFlags);
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x98));
    Sync();
    EXPECT_EQ(1u, Count(game_.get(), 0x98));
    // The first-entry flag went with the connect as its entry word.
    auto lock = game_->Lock();
    EXPECT_EQ(Le32(0) + Le32(1), game_->peers[0]->header.substr(56, 8));
}

TEST_F(MsCliTravel, ConnectMessageWhileAConnectIsPendingWaitsForItsReply) {
    Map(kMap, 2);
    StartSession(AnswerTravel);
    In([] { MsCliTravelStart(0); });
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_CONNECT) != nullptr; }));
    // A game server names another game server while the first connect is still pending.
    Deliver(0x1A7, {V::Bytes(Block(0x7F000002)), 31, 0xFD /* -3 */, 23, 0, 33});
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_CONNECT).size());
    EXPECT_NE(0u, Ctx()->travelFlags & MSCLI_TRAVEL_DEFERRED);
    // After the first connect's reply the stored connect starts; nothing is ready yet.
    ASSERT_TRUE(PumpUntil([this] { return Seen(MSCLI_NOTICE_CONNECT).size() == 2; }));
    std::vector<u32> codes = Codes();
    auto first = std::find(codes.begin(), codes.end(), (u32)MSCLI_NOTICE_TRAVEL_RESULT);
    auto second = std::find(first, codes.end(), (u32)MSCLI_NOTICE_CONNECT);
    EXPECT_NE(codes.end(), second);
    EXPECT_EQ((std::vector<u32>{23, 0, 1}), Last(MSCLI_NOTICE_CONNECT)->words);
    EXPECT_EQ(0u, Ctx()->travelFlags & MSCLI_TRAVEL_DEFERRED);
    EXPECT_EQ(0u, Ctx()->travelFlags & MSCLI_TRAVEL_CONNECTED);
    EXPECT_EQ(0u, Count(game_.get(), 0x98));
}

TEST_F(MsCliTravel, FailedTravelFallsBackOrReports) {
    // Guild-hall travel (a target word of kind 2) refused with 20: a redirect to target 1
    // follows, nothing is shown.
    StartSession([](Peer& p, const Message& m) {
        if (m.id == 37 || m.id == 41) p.Send(3, {m.v[0].n, 20});
    });
    const u8 guild[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    In([&] {
        MsCliSetCharacterName(u"Ayla");
        MsCliTravelGuildHall(2, guild);
    });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 37));
    EXPECT_EQ(2u, Got(auth_.get(), 37).v[1].n);
    EXPECT_EQ(std::string((const char*)guild, 16), Got(auth_.get(), 37).v[5].bytes);
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 41));
    Message redirect = Got(auth_.get(), 41);
    EXPECT_EQ(1u, redirect.v[1].n);             // target word
    EXPECT_EQ(0u, redirect.v[2].n);             // no map
    EXPECT_EQ(0u, redirect.v[3].n);             // any district
    EXPECT_EQ(0xFFFFFFFFull, redirect.v[5].n);  // any language
    // That redirect (no map) refused with 20 too: the result is shown.
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
    EXPECT_EQ(20u, Last(MSCLI_NOTICE_TRAVEL_RESULT)->Word(0));
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_TRAVEL_RESULT).size());
    EXPECT_EQ(1u, Count(auth_.get(), 41));
    In([] { EXPECT_FALSE(MsCliIsTravelPending()); });
}

TEST_F(MsCliTravel, ErrorRedirectByMapType) {
    StartSession([](Peer& p, const Message& m) {
        if (m.id == 41) p.Send(3, {m.v[0].n, 1});  // refused silently
    });
    Map(100, 14);  // an outpost type: target 1
    Map(101, 13);  // row 7 answers before row 13: target 0
    Map(102, 17);  // no row
    Deliver(0x193, {100});
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 41));
    EXPECT_EQ(1u, Got(auth_.get(), 41).v[1].n);
    EXPECT_EQ(100u, Got(auth_.get(), 41).v[2].n);
    {
        TestLogCapture log;
        Deliver(0x193, {102});
        EXPECT_TRUE(log.Has(2, "OnErrorRedirect: ms102 mp0"));
    }
    Deliver(0x193, {101});
    ASSERT_TRUE(PumpUntil([this] { return Count(auth_.get(), 41) == 2; }));
    auto lock = auth_->Lock();
    const Peer& p = *auth_->peers[0];
    int second = p.Find(41, p.Find(41) + 1);
    ASSERT_GE(second, 0);
    EXPECT_EQ(0u, p.got[second].v[1].n);
    EXPECT_EQ(101u, p.got[second].v[2].n);
    // Result 1 posts nothing.
    EXPECT_EQ(nullptr, Last(MSCLI_NOTICE_TRAVEL_RESULT));
}

TEST_F(MsCliTravel, RedirectTableAndBadTargets) {
    StartLocal();
    struct Case {
        u32 type, flag, target;
    };
    const Case cases[] = {{1, 0, 5}, {19, 0, 15}, {13, 0, 0}, {4, 0, 2},  {12, 0, 7},  {20, 1, 16},
                          {2, 1, 1}, {18, 1, 1},  {3, 1, 10}, {12, 1, 8}, {17, 0, 17}, {2, 0, 17}};
    for (const Case& c : cases) {
        Map(200, c.type);
        In([&] { EXPECT_EQ(c.target, MsCliGetRedirectTarget(200, c.flag)) << c.type << "/" << c.flag; });
    }
    TestLogCapture log;
    In([] { EXPECT_ED_ASSERT_IN(RedirectMission(17, 0, -3, 0, -1), "MsCli"); });
    EXPECT_TRUE(log.Has(2, "RedirectMission: 0 00000011"));
}

TEST_F(MsCliTravel, MapLoadFailureDeletesTheMapFilesAndSends92) {
    StartGame();
    // The map's file, stored in the archive.
    In([] {
        HFile f = FileOpenId(4321, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(nullptr, f);
        FileWrite(f, "map", 3);
        HandleClose(f);
    });
    g_noticeHook = [](u32 code, void* in) {
        if (code == MSCLI_NOTICE_MAP_LOAD) ((MsCliMapLoadNotice*)in)->answer->loaded = 0;
    };
    ServerSend(0x197, {4321, 0, 0, 0, 0, V::Bytes(std::string(8, '\0'))});
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x92));
    EXPECT_EQ(0u, Count(game_.get(), 0x97));
    In([] { EXPECT_EQ(0u, FileArchiveHasIdStream(nullptr, 4321, 0)); });
    // 0x1A6 enters and loads in one message, without the 0x97 answer.
    g_noticeHook = nullptr;
    ServerSend(0x1A6, {55, 30, 1, 4, 5, 0, 4321, 0, 0, 0, 0, u"Ayla", V::Bytes(std::string(8, '\0'))});
    EXPECT_EQ(0u, Last(MSCLI_NOTICE_MAP_LOAD)->Word(9));
    EXPECT_EQ(30u, Last(MSCLI_NOTICE_MAP_LOAD)->Word(0));
    EXPECT_EQ(1u, Last(MSCLI_NOTICE_MAP_LOAD)->Word(1));
    EXPECT_EQ(0u, Count(game_.get(), 0x97));
    In([] {
        EXPECT_EQ(std::u16string(u"Ayla"), Str(MsCliGetCharacterName()));
        EXPECT_EQ(30u, MsCliGetMapId());
        EXPECT_EQ(55u, MsCliGetPlayerAgentId());
    });
}

TEST_F(MsCliTravel, CancelMarksOnceAndShutdownForgetsTheFile) {
    Map(kMap, 2);
    // A travel request that is never answered.
    StartSession([](Peer&, const Message&) {});
    In([] {
        MsCliTravelStart(0);
        MsCliTravelCancel();
        EXPECT_EQ(MSCLI_TRAVEL_REQUEST_PENDING | MSCLI_TRAVEL_REQUEST_CANCELLED, MsCliGetCtx()->travelFlags);
        MsCliTravelCancel();
        MsCliShutdown();
    });
    EXPECT_EQ("", ReadTravelFile());
}
