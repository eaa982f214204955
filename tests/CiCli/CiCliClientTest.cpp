// The cinematics client on the game connection: script blocks, playback begin and end with
// their notices, triggers, the end request waiting for queued commands, the flush, reset and
// the skip request by the bytes the loopback game server receives.
#include "Av/Av.h"
#include "CiCli/CiCliTestUtil.h"
#include "ChCli/ChCliTestHarness.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

class CiCli : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        gctest::AddFormat(gctest::Table::GameClient, 0x69, {});
        const std::pair<u32, std::vector<u32>> server[] = {
            {0x100, {}},       {0x101, {0x104, 0x104}}, {0x102, {0x104}}, {0x103, {0x104}},
            {0x104, {0x404, 0x204, 0x5017}}, {0x105, {}}, {0x106, {0x4000B, 0x6}}, {0x107, {}},
        };
        for (auto& [id, codes] : server) gctest::AddFormat(gctest::Table::GameServer, id, codes);
    }
    void TearDown() override {
        if (ctx_) In([] { CiCliReset(); });
        watch_.reset();
        SvcFixture::TearDown();
    }
    void Start() {
        StartGame();
        In([this] { watch_ = std::make_unique<citest::Watch>(); });
    }
    // The script sent as the server sends it: blocks of at most 1024 bytes, then an empty one.
    void SendScript(const std::vector<u8>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            size_t n = std::min<size_t>(1024, bytes.size() - at);
            ServerSend(0x106, {V::Bytes(std::string((const char*)bytes.data() + at, n))});
        }
        ServerSend(0x106, {V::Bytes("")});
    }
    std::vector<u32> NoticeCodes() {
        std::vector<u32> out;
        In([&] {
            for (const citest::Notice& n : citest::g_notices) out.push_back(n.code);
        });
        return out;
    }
    u32 Frame(float seconds) {
        u32 flags = 0;
        In([&] {
            float cam[3], look[3], fov;
            CiCliUpdate(cam, look, seconds, &fov, &flags);
        });
        return flags;
    }
    std::vector<Message> Skips() {
        std::vector<Message> out;
        for (const Message& m : GameGot())
            if (m.id == 0x69) out.push_back(m);
        return out;
    }
    std::unique_ptr<citest::Watch> watch_;
};

}  // namespace

TEST_F(CiCli, BlocksMakeOneScriptThatPlaysUntilItsQueuedCommandsAreDone) {
    Start();
    citest::Script b;
    b.Head(10, 1, 0).U16(100);
    b.Head(10, 1, 500).U16(200);
    b.Head(1, 1, 0).U32(0);
    while (b.bytes.size() < 1224) b.Head(1, 2, 0).U32(0);  // padding commands of trigger 2
    b.bytes.resize(1224);  // the last one cut short: parsing stops there
    SendScript(b.bytes);
    In([] {
        EXPECT_EQ(1u, CiCliIsRunning());
        EXPECT_EQ(0u, AvIsCinematic());  // loaded, not playing
    });
    ServerSend(0x101, {1, 2});  // not playing yet: nothing
    EXPECT_TRUE(NoticeCodes().empty());
    ServerSend(0x105, {});
    ServerSend(0x101, {1, 2});
    In([] {
        EXPECT_EQ(1u, AvIsCinematic());
        EXPECT_EQ(2u, citest::g_notices.size());
        EXPECT_EQ((std::vector<u32>{1}), citest::g_notices[0].words);  // started, notify 1
        EXPECT_EQ((std::vector<u32>{1, 2}), citest::g_notices[1].words);
    });
    ServerSend(0x102, {1});
    ServerSend(0x107, {});
    EXPECT_EQ(0u, Frame(0.25f));  // the command at 0.5 s is still queued
    In([] { EXPECT_EQ(1u, CiCliIsRunning()); });
    EXPECT_EQ(u32(CICLI_UPDATE_ENDED), Frame(0.5f));
    In([] {
        EXPECT_EQ(0u, CiCliIsRunning());
        EXPECT_EQ(0u, AvIsCinematic());
        EXPECT_EQ(0u, AvGetHideLevel());
    });
    EXPECT_EQ((std::vector<u32>{CICLI_NOTICE_STARTED, CICLI_NOTICE_SERVER_PAIR, CICLI_NOTICE_FADE_IN,
                                CICLI_NOTICE_FADE_IN, CICLI_NOTICE_ENDED}),
              NoticeCodes());
}

TEST_F(CiCli, ANewCinematicEndsTheRunningOneFirst) {
    Start();
    citest::Script b;
    b.Head(10, 1, 5000).U16(100);
    SendScript(b.bytes);
    ServerSend(0x105, {});
    ServerSend(0x102, {1});
    In([] { citest::g_notices.clear(); });
    TestLogCapture log;
    ServerSend(0x103, {1});
    EXPECT_EQ(1u, log.Count("Cinematic already running (map #"));
    EXPECT_EQ((std::vector<u32>{CICLI_NOTICE_ENDED, CICLI_NOTICE_STARTED, CICLI_NOTICE_EMPTY_STARTED}),
              NoticeCodes());
    In([] {
        EXPECT_EQ((std::vector<u32>{0}), citest::g_notices[1].words);  // notify 0
        EXPECT_EQ(1u, CiCliIsRunning());
        EXPECT_EQ(1u, AvGetHideLevel());  // one hiding level, not two
    });
    // A script while the empty one plays ends it too; the new one only loads.
    SendScript(b.bytes);
    In([] {
        EXPECT_EQ(1u, CiCliIsRunning());
        EXPECT_EQ(0u, AvIsCinematic());
        EXPECT_EQ(0u, AvGetHideLevel());
    });
    // Ending a cinematic that never played leaves the avatars' hiding and the shadow level as
    // they were: the next one to play still hides the avatars.
    In([] { AvPrefsSetShadowLevel(nullptr, 3); });
    SendScript(b.bytes);
    In([] { EXPECT_EQ(3u, AvPrefsGetShadowLevel(nullptr)); });
    ServerSend(0x105, {});
    In([] {
        EXPECT_EQ(1u, AvGetHideLevel());
        EXPECT_EQ(1u, AvPrefsGetShadowLevel(nullptr));
        CiCliReset();
        EXPECT_EQ(0u, AvGetHideLevel());
        EXPECT_EQ(3u, AvPrefsGetShadowLevel(nullptr));
        AvPrefsSetShadowLevel(nullptr, 2);
    });
}

TEST_F(CiCli, AScriptStopsCollectingAt256KiB) {
    Start();
    citest::Script b;
    b.Head(10, 1, 0).U16(100);
    std::string block((const char*)b.bytes.data(), b.bytes.size());
    block.resize(1024, 0);  // then commands 0: no layout, parsing stops there
    auto peer = GamePeer(LastPeer(game_.get()));
    ASSERT_NE(nullptr, peer);
    TestLogCapture log;
    for (int i = 0; i < 257; i++) peer->Send(0x106, {V::Bytes(block)});
    Sync();
    EXPECT_EQ(1u, log.Count("script longer than 256 KiB"));
    ServerSend(0x106, {V::Bytes("")});
    In([] { EXPECT_EQ(1u, CiCliIsRunning()); });
}

TEST_F(CiCli, SkipIsSentOnlyWhileACinematicRuns) {
    Start();
    In([] { CiCliRequestSkip(); });
    ServerSend(0x103, {0});
    In([] { CiCliRequestSkip(); });
    Sync();
    auto skips = Skips();
    ASSERT_EQ(1u, skips.size());
    EXPECT_EQ(2u, skips[0].bytes.size());  // the id alone
    In([] { CiCliReset(); });
    In([] {
        EXPECT_EQ(0u, CiCliIsRunning());
        EXPECT_EQ(0u, AvIsCinematic());
        CiCliRequestSkip();
    });
    Sync();
    EXPECT_EQ(1u, Skips().size());
    EXPECT_EQ((std::vector<u32>{CICLI_NOTICE_STARTED}), NoticeCodes());  // the reset posts nothing
}

TEST_F(CiCli, MessagesWithoutACinematicAreDropped) {
    Start();
    TestLogCapture log;
    ServerSend(0x102, {1});
    ServerSend(0x104, {1, 60, u"Mira"});
    ServerSend(0x105, {});
    ServerSend(0x107, {});
    ServerSend(0x100, {});
    ServerSend(0x101, {1, 2});
    EXPECT_EQ(4u, log.Count("dropped: no cinematic"));
    In([] {
        EXPECT_EQ(0u, CiCliIsRunning());
        u32 flags = 7;
        float cam[3], look[3], fov;
        CiCliUpdate(cam, look, 0.1f, &fov, &flags);  // refused, flags cleared
        EXPECT_EQ(0u, flags);
    });
    EXPECT_TRUE(NoticeCodes().empty());
}

TEST_F(CiCli, AFlushPutsTheCameraBackAndEndsWithoutWaiting) {
    Start();
    citest::Script b;
    b.Head(23, 1, 0).U16(500).U16(90).U8(0).U8(0);
    b.Head(10, 1, 9000).U16(100);
    SendScript(b.bytes);
    ServerSend(0x105, {});
    ServerSend(0x102, {1});
    float cam[3] = {};
    In([&] {
        float look[3], fov;
        u32 flags;
        CiCliUpdate(cam, look, 0.1f, &fov, &flags);
    });
    EXPECT_NEAR(0, cam[0], 1e-2);  // 500 along the y axis
    EXPECT_NEAR(500, cam[1], 1e-2);
    ServerSend(0x100, {});
    In([&] {
        float look[3], fov;
        u32 flags;
        CiCliUpdate(cam, look, 0.1f, &fov, &flags);
        EXPECT_EQ(u32(CICLI_UPDATE_ENDED), flags);
    });
    EXPECT_NEAR(1000, cam[0], 1e-2);  // the captured game camera
    EXPECT_NEAR(0, cam[1], 1e-2);
    In([] { EXPECT_EQ(0u, CiCliIsRunning()); });
}

namespace {

class CiCliAgent : public chtest::CharFixture {};

}  // namespace

TEST_F(CiCliAgent, TheAnnouncedAgentIsKeptWhileItExists) {
    StartLocal();
    StartAgents();
    In([] { EXPECT_EQ(0u, CiCliGetAgent()); });
    CreateAgent(80, 0x20000001, AG_SLOT_CINEMATIC);
    In([] { EXPECT_EQ(80u, CiCliGetAgent()); });
    AgentMessage(0x22, {80});
    In([] { EXPECT_EQ(0u, CiCliGetAgent()); });
}
