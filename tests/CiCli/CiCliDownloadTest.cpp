// While a cinematic plays the downloader's tracked requests wait: the unfinished ones are
// cancelled at the file server and asked for again when the cinematic ends.
#include <gtest/gtest.h>

#include "Av/Av.h"
#include "CiCli/CiCli.h"
#include "Net/Dn/DnTestHarness.h"
#include "Net/Msg/MsgChannel.h"

using namespace dntest;

namespace {

// Hands a cinematic message to its stub as the message layer does: {code, words}.
void Deliver(u32 code, std::vector<u32> words) {
    words.insert(words.begin(), code);
    words.resize(words.size() + 4, 0);
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    ASSERT_NE(nullptr, ch);
    const MsgInFormat* f = MsgChannelGetInFormat(ch, code);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1, f->handler(words.data(), nullptr));
    MsgChannelRelease(ch);
}

struct CiCliDownloads : DnFixture {
    FileServer* a = nullptr;

    void TearDown() override {
        if (ctx_) In([] { CiCliReset(); });
        DnFixture::TearDown();
    }
};

}  // namespace

TEST_F(CiCliDownloads, PlaybackPausesTrackedRequestsAndItsEndAsksForThemAgain) {
    std::vector<Record> records;
    std::vector<std::pair<uint32_t, std::string>> files;
    for (u32 i = 1; i <= 3; i++) {
        records.push_back({0x3000 + i, 0x2000 + i, {}});
        files.push_back({0x3000 + i, Bytes(i, 200)});
    }
    a = AddServer(0);
    std::string table = Table(records);
    Serve(a, 0x1101, table, files, kOwnProgramId);
    Write(0x1101, table);
    Start();
    ASSERT_EQ(1u, g_startResult);
    u32 first = 0x2001;
    In([&] { DnApiQueueFiles(1, &first, 0); });
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2001); }));

    // A tracked request that the stalled server holds back.
    a->SetStalled(true);
    In([] {
        u32 id = 0x2003;
        DnApiQueueFiles(1, &id, DN_FLAG_WAIT);
    });
    ASSERT_TRUE(a->WaitFor([&] { return a->Requested(0x3003) == 1; }));

    // An empty cinematic starts playing at once: the request is cancelled at the server and
    // new tracked requests are refused.
    In([] { Deliver(0x103, {0}); });
    EXPECT_EQ(1u, In([] { return CiCliIsRunning(); }));
    EXPECT_EQ(1u, In([] { return AvIsCinematic(); }));
    ASSERT_TRUE(a->WaitFor([&] { return a->conns[0]->got.back().type == 15; }));
    u32 refused = In([] {
        u32 id = 0x2002;
        return DnRequest(1, &id, DN_FLAG_TRACK);
    });
    EXPECT_EQ((u32)DN_REFUSED, refused);

    // Its end asks for the kept request again, and it arrives.
    a->SetStalled(false);
    In([] { CiCliReset(); });
    EXPECT_EQ(0u, In([] { return CiCliIsRunning(); }));
    ASSERT_TRUE(PumpUntil([&] { return Has(0x2003); }));
    auto lock = a->Lock();
    EXPECT_EQ(2u, a->Requested(0x3003));
}
