// The chat log: the 512-entry ring, hidden channels, whispers (queued while the log is on
// hold, the whisper preference, the three-minute alert) and the session's chat results as
// chat texts, chat dumps with their numbering and bytes, and a whisper that arrives through
// the authentication channel.
#include <filesystem>

#include "Base/Rtl/Path.h"
#include "Chat/Ct.h"
#include "Chat/CtInt.h"
#include "Exe/In.h"
#include "Friend/Friend.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestFiles.h"
#include "TrdCli/TrdCli.h"

using namespace svctest;

namespace {

std::string LogName20(const std::u16string& s) {
    std::u16string t = s;
    t.resize(20, 0);
    return std::string((const char*)t.data(), 40);
}
std::string Text(const std::u16string& s, size_t chars) {
    std::u16string t = s;
    t.resize(chars, 0);
    return std::string((const char*)t.data(), 2 * chars);
}
// Event 45 as the session posts it: a value, the sender, the text with its terminator.
std::string Whisper(const std::u16string& sender, const std::u16string& message) {
    return Le32(0) + LogName20(sender) + Text(message, message.size() + 1);
}
std::string ChatResult(u32 code, u32 number, const std::u16string& name, const std::u16string& message) {
    return Le32(code) + Le32(number) + Text(name, 512) + Text(message, 512);
}

class CtLog : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        CtFilterReset();
    }
    void TearDown() override {
        if (ctx_) In([] { CtShutdown(); });
        FriendTableClear();
        SvcFixture::TearDown();
    }
    void Start() {
        StartLocal();
        In([] {
            CtInit();
            CtChatLogSetReady(1);
        });
    }
    void Event(u32 code, const std::string& record) {
        In([&] { CtOnEvent(code, record.data(), (u32)record.size()); });
    }
    std::vector<std::u16string> Texts(u32 channel) {
        std::vector<std::u16string> out;
        for (const SeenNotice& n : Seen(COMMCLI_NOTICE_TEXT))
            if (n.Word(0) == channel) out.push_back(n.text);
        return out;
    }
    std::string DumpFolder() {
        wchar user[260];
        In([&] { InGetUserDataDir(user, 260); });
        return TestPosixPath(user) + "/ChatDumps";
    }
};

// The file's content once it reads as expected, or after five seconds (the file layer
// writes on its own threads).
std::string ReadBack(const std::string& posix, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 5000 && (got = TestReadFile(posix)) != expected; i++) usleep(1000);
    return got;
}

}  // namespace

TEST_F(CtLog, TheRingKeepsTheLast512) {
    Start();
    In([] {
        EXPECT_EQ(0u, CtChatLogAdd(TextFromId(5), 7));  // channel 7 never enters
        for (u32 i = 0; i < 513; i++) CtChatLogAdd(TextFormat(100, 1u, i, 0u), i % 7 == 6 ? 6 : 1);
        u32 cursor = 0, channel = 0, count = 0;
        u64 time = 0;
        const CodedString* first = CtChatLogNext(&cursor, &channel, &time);
        EXPECT_EQ(Str(TextFormat(100, 1u, 1u, 0u)), Str(first));  // the first entry was replaced
        EXPECT_NE(0u, time);
        for (count = 1; CtChatLogNext(&cursor, &channel, &time); count++) {
        }
        EXPECT_EQ(512u, count);
        EXPECT_EQ(15u, channel);
        EXPECT_EQ(0u, time);
        // Hidden channels follow the flag preferences.
        EXPECT_EQ(0u, CtChatLogChannelHidden(11));
        PrSetFlag(9, 1);
        EXPECT_EQ(1u, CtChatLogChannelHidden(11));
        EXPECT_EQ(1u, CtChatLogChannelHidden(1));
        EXPECT_EQ(0u, CtChatLogChannelHidden(2));
        PrSetFlag(6, 1);
        // The dump's text leaves hidden channels out.
        TextArray text;
        text.InitGrow128();
        EXPECT_TRUE(CtChatLogDumpText(&text));
        EXPECT_EQ(0u, text.count);
        PrSetFlag(9, 0);
        EXPECT_TRUE(CtChatLogDumpText(&text));
        TextArray expected;
        expected.InitGrow128();
        for (u32 i = 1; i < 513; i++) {
            if (i % 7 == 6) continue;
            TextAppendString(&expected, TextFormat(100, 1u, i, 0u));
            TextAppendId(&expected, 2);
            TextAppendId(&expected, 2);
        }
        EXPECT_EQ(std::u16string(expected.data, expected.count), std::u16string(text.data, text.count));
        text.FreeStorage();
        expected.FreeStorage();
        EXPECT_ED_ASSERT_IN(CtChatLogChannelHidden(15), "CtChatLog");
    });
}

TEST_F(CtLog, WhispersWaitForTheLogAndAlertOnceInThreeMinutes) {
    StartLocal();
    In([] {
        CtInit();
        CtChatEditRecentOn();
    });
    Event(45, Whisper(u"Anna", u"hello"));
    Event(45, Whisper(u"Bell", u"hi"));
    EXPECT_TRUE(Texts(14).empty());  // on hold
    In([] { CtChatLogSetReady(1); });
    EXPECT_EQ(
        (std::vector<std::u16string>{Coded(1645, 7u, u"Anna", 8u, u"hello"), Coded(1645, 7u, u"Bell", 8u, u"hi")}),
        Texts(14));
    In([] {
        EXPECT_EQ(2u, CtChatLogAlerts());
        EXPECT_EQ(std::u16string(u"Bell"), Str(CtChatEditGetLastRecent()));
    });
    Advance(120000);
    Event(45, Whisper(u"Anna", u"again"));
    In([] { EXPECT_EQ(2u, CtChatLogAlerts()); });  // heard two minutes ago
    Advance(180000);
    Event(45, Whisper(u"Anna", u"later"));
    In([] { EXPECT_EQ(3u, CtChatLogAlerts()); });
    // A record too short for its sender carries nothing; an empty message is dropped.
    Event(45, Le32(0));
    Event(45, Whisper(u"Cara", u""));
    EXPECT_EQ(4u, Texts(14).size());
}

TEST_F(CtLog, TheWhisperPreferenceLetsFriendsAndTheTradePartnerThrough) {
    Start();
    In([] {
        PrSetFlag(85, 1);
        FriendAdd(u"Lena", u"Lena", FRIEND_TYPE_LOCAL3);
        FriendAdd(u"Tess", u"Tess", FRIEND_TYPE_LOCAL4);
        FriendAdd(u"Omar", u"Omar", FRIEND_TYPE_LOCAL4);
        TrdCliSetPartnerName(u"Tess");
    });
    for (const char16_t* sender : {u"Stranger", u"Lena", u"Tess", u"Omar"}) Event(45, Whisper(sender, u"psst"));
    EXPECT_EQ(
        (std::vector<std::u16string>{Coded(1645, 7u, u"Lena", 8u, u"psst"), Coded(1645, 7u, u"Tess", 8u, u"psst")}),
        Texts(14));
    In([] { TrdCliSetPartnerName(nullptr); });
}

TEST_F(CtLog, ChatResultsBecomeTexts) {
    Start();
    In([] { CtChatEditRecentOn(); });
    Event(46, ChatResult(118, 4, u"Anna", u"msg"));
    Event(46, ChatResult(2, 5, u"Bell", u"msg2"));
    Event(46, ChatResult(3, 5, u"Nobody", u"none"));  // no text for code 3
    Event(46, ChatResult(23, 6, u"Cara", u"m"));
    Event(46, ChatResult(2, 0, u"Short", u"").substr(0, 100));
    Event(47, Le32(1));
    Event(47, Le32(0));
    Event(49, Le32(0) + LogName20(u"Dara"));
    Event(49, Le32(3) + LogName20(u"Dara"));
    Event(49, Le32(36) + LogName20(u"Dara"));
    Event(50, Le32(29));
    Event(50, Le32(30));
    Event(48, std::string(16, 'k'));  // no stored message for the key: nothing
    EXPECT_EQ(
        (std::vector<std::u16string>{Coded(1917, 7u, u"Anna"), Coded(1646, 1u, 4u, 7u, u"Anna", 8u, u"msg"),
                                     Coded(1646, 1u, 5u, 7u, u"Bell", 8u, u"msg2"),
                                     Coded(501, 1u, 6u, 7u, u"Cara", 8u, u"m"), Coded(1890, 7u, u"Dara"),
                                     Coded(499, 7u, u"Dara"), Coded(1892, 1u, 29u), Coded(1892, 1u, 30u), Coded(1926)}),
        Texts(10));
    EXPECT_EQ((std::vector<std::u16string>{Coded(1925)}), Texts(13));
    In([] { EXPECT_EQ(std::u16string(u"Bell"), Str(CtChatEditGetLastRecent())); });
}

TEST_F(CtLog, DumpsTakeTheNextFreeNumber) {
    Start();
    std::string folder = DumpFolder();
    std::filesystem::remove_all(folder);
    auto dump = [&](const std::u16string& display) { In([&] { CtChatLogWriteDump(display.c_str()); }); };
    // An empty folder gives 001; the text's line feeds become CR LF and the terminating zero
    // is part of the file.
    dump(u"one\ntwo");
    EXPECT_EQ(Text(u"one\r\ntwo", 9), ReadBack(folder + "/dm001.txt", Text(u"one\r\ntwo", 9)));
    ASSERT_FALSE(Texts(10).empty());
    for (const char* n : {"002", "003", "004"}) TestWriteFile(folder + "/dm" + n + ".txt", "x");
    dump(u"five");
    EXPECT_EQ(Text(u"five", 5), ReadBack(folder + "/dm005.txt", Text(u"five", 5)));
    // 000, 005 and 999: the highest plus one is past 999, so the lowest free number.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* n : {"000", "005", "999"}) TestWriteFile(folder + "/dm" + n + ".txt", "x");
    dump(u"wrap");
    EXPECT_EQ(Text(u"wrap", 5), ReadBack(folder + "/dm001.txt", Text(u"wrap", 5)));
    // Every number taken: a text says so and nothing is written.
    for (int n = 1; n <= 999; n++) {
        char name[16];
        snprintf(name, sizeof name, "/dm%03d.txt", n);
        TestWriteFile(folder + name, "x");
    }
    g_seen.clear();
    dump(u"full");
    wchar path[260];
    In([&] {
        wchar user[260];
        InGetUserDataDir(user, 260);
        PathJoin(path, user, u"ChatDumps", 260);
    });
    EXPECT_EQ((std::vector<std::u16string>{Coded(37651, 7u, path)}), Texts(10));
    EXPECT_EQ("x", TestReadFile(folder + "/dm001.txt"));
    std::filesystem::remove_all(folder);
}

TEST_F(CtLog, AWhisperThroughTheAuthenticationChannel) {
    StartSession();
    In([] {
        CtInit();
        CtChatLogSetReady(1);
    });
    AuthPeer(LastPeer(auth_.get()))->Send(12, {V(0), V(u"Anna"), V(u"Are you there?")});
    ASSERT_TRUE(PumpUntil([this] { return !Texts(14).empty(); }));
    EXPECT_EQ(Coded(1645, 7u, u"Anna", 8u, u"Are you there?"), Texts(14)[0]);
}
