// The files items name, fetched through the downloader from a loopback file server: a model
// file is asked for once however many items name it, composite models go their own way, a
// content item's files come from its content row, and the windows hear that an item's files
// are in only once the downloader has caught up, and only while the file notices are on.
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "ItCli/ItCliInt.h"
#include "Net/Dn/DnTestHarness.h"
#include "Net/Msg/MsgChannel.h"
#include "Text/Text.h"

using namespace dntest;

namespace {

std::vector<std::pair<u32, u32>> g_heard;  // {notice, item}

u32 Recorder(const FrMsgRecord* r, void* in, void* out) {
    if (r->message < 0x10000001) return FrDefProc(r, in, out);
    g_heard.push_back({r->message, *(const u32*)in});
    return 0;
}

class ItCliFiles : public DnFixture {
protected:
    void SetUp() override {
        DnFixture::SetUp();
        g_heard.clear();
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        bool items = ch && MsgChannelGetInFormat(ch, 0x138);
        if (ch) MsgChannelRelease(ch);
        if (!items) ItCliMsgRegister();
        root_ = FrRootCreate()->handle;
        HFrame recorder = FrCreate(0, 0, 0, Recorder, 0, nullptr);
        FrRegisterNotice(recorder, ITCLI_NOTICE_FILES_READY);
        // Files 0x3001-0x3008 under the base ids 0x2001-0x2008.
        std::vector<Record> records;
        std::vector<std::pair<uint32_t, std::string>> files;
        for (u32 i = 1; i <= 8; i++) {
            records.push_back({0x3000 + i, 0x2000 + i, {}});
            files.push_back({0x3000 + i, Bytes(i, 300)});
        }
        server_ = AddServer(0);
        std::string table = Table(records);
        Serve(server_, 0x1101, table, files, kOwnProgramId);
        Write(0x1101, table);
        Start();
        ASSERT_EQ(1u, g_startResult);
        u32 first = 0x2001;
        In([&] { DnApiQueueFiles(1, &first, 0); });
        ASSERT_TRUE(PumpUntil([&] { return Has(0x2001); }));
        ASSERT_TRUE(Caught());
    }
    void TearDown() override {
        if (ctx_) In([] { ItCliReset(); });
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        ConstItemTestSetSubTable(3, nullptr);
        DnFixture::TearDown();
        // The other tests of this program run without a downloader.
        DnEnable(0);
    }

    // Pumps the downloader's progress (which runs its callbacks once it has caught up) until
    // the condition holds.
    bool Progress(const std::function<bool()>& pred, int ms = 20000) {
        return PumpUntil(
            [&] {
                In([] {
                    u32 s, p, ph, b, r;
                    i32 l;
                    DnGetProgress(&s, &p, &ph, &b, &r, &l);
                });
                return pred();
            },
            ms);
    }
    bool Caught() {
        return Progress([&] { return !In([] { return DnWasRequested(); }); });
    }
    // A while of progress in which nothing is expected to happen.
    void Settle() {
        Progress([] { return false; }, 300);
    }
    void Deliver(std::vector<u32> record) {
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            ASSERT_NE(nullptr, ch);
            record.resize(512, 0);
            EXPECT_EQ(1, MsgChannelGetInFormat(ch, record[0])->handler(record.data(), nullptr));
            MsgChannelRelease(ch);
        });
    }
    void Base(u32 item, u32 fileWord, u32 type = 5, u32 flags = 0) {
        Deliver({0x162, item, fileWord, type, 0, 0, 0, 0, flags, 0});
    }
    // Details with the base name of text 40000 and the modifier words.
    void Details(u32 item, std::vector<u32> words) {
        std::vector<u32> r = {0x164, item, 0, 1};
        std::u16string name;
        In([&] { name = TextFromId(40000); });
        name.resize(64, 0);
        for (size_t i = 0; i < 64; i += 2) r.push_back(name[i] | (u32)name[i + 1] << 16);
        r.push_back((u32)words.size());
        for (u32 w : words) r.push_back(w);
        Deliver(r);
    }
    u32 Asked(u32 fileId) {
        auto lock = server_->Lock();
        return server_->Requested(fileId);
    }

    FileServer* server_ = nullptr;
    HFrame root_ = 0;
};

}  // namespace

TEST_F(ItCliFiles, ModelFilesOnceAndTheNoticeAfterTheDownloads) {
    In([] { ItCliEnableFileNotices(); });
    server_->SetStalled(true);
    Base(5, 0x80000000 | 0x2002);
    // A second item of the same model asks for nothing and waits for no notice.
    Base(6, 0x80000000 | 0x2002);
    // Composite models come through the composite layer; a file word without bit 31 asks
    // for nothing.
    Base(7, 0x80000000 | 0x2003, 5, ITEM_FLAG_COMPOSITE);
    Base(8, 0x2004);
    ASSERT_TRUE(server_->WaitFor([&] { return server_->Requested(0x3002) == 1; }));
    EXPECT_TRUE(g_heard.empty());
    server_->SetStalled(false);
    ASSERT_TRUE(Progress([] { return !g_heard.empty(); }));
    EXPECT_TRUE(Has(0x2002));
    Settle();
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{ITCLI_NOTICE_FILES_READY, 5}}), g_heard);
    EXPECT_EQ(1u, Asked(0x3002));
    EXPECT_EQ(0u, Asked(0x3003));
    EXPECT_EQ(0u, Asked(0x3004));
    // A refresh of the item names a known file: nothing more.
    Base(5, 0x80000000 | 0x2002);
    Settle();
    EXPECT_EQ(1u, g_heard.size());
    EXPECT_EQ(1u, Asked(0x3002));
}

TEST_F(ItCliFiles, ContentItemsFetchTheirRowsFiles) {
    In([] { ItCliEnableFileNotices(); });
    const ConstItemSubEntry entries[3] = {{{1, 2, 3, 0x2005}}, {{4, 5, 6, 0}}, {{7, 8, 9, 0x2006}}};
    ConstItemSubRec row = {};
    row.values[4] = 0x2007;
    row.first = entries;
    row.end = entries + 3;
    ConstItemTestSetSubTable(3, &row);
    Base(9, 0x2008, 43);
    Details(9, {0x287u << 20 | 3});
    ASSERT_TRUE(Progress([] { return !g_heard.empty(); }));
    EXPECT_TRUE(Has(0x2005) && Has(0x2006) && Has(0x2007));
    EXPECT_EQ(0u, Asked(0x3008));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{ITCLI_NOTICE_FILES_READY, 9}}), g_heard);
    // Without a content row (33, the default) nothing is asked.
    Base(10, 0x2008, 43);
    Details(10, {});
    Settle();
    EXPECT_EQ(0u, Asked(0x3008));
    EXPECT_EQ(1u, g_heard.size());
}

TEST_F(ItCliFiles, NoNoticesAfterTheSessionsEnd) {
    In([] { ItCliEnableFileNotices(); });
    In([] { ItCliReset(); });
    Base(11, 0x80000000 | 0x2002);
    ASSERT_TRUE(Progress([&] { return Has(0x2002); }));
    Settle();
    EXPECT_TRUE(g_heard.empty());
    // Switched on again, the next new file brings its notice; an item destroyed while its
    // files came in is no news.
    In([] { ItCliEnableFileNotices(); });
    server_->SetStalled(true);
    Base(12, 0x80000000 | 0x2003);
    Base(13, 0x80000000 | 0x2004);
    Deliver({0x161, 0, 13});
    server_->SetStalled(false);
    ASSERT_TRUE(Progress([] { return !g_heard.empty(); }));
    Settle();
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{ITCLI_NOTICE_FILES_READY, 12}}), g_heard);
}
