// Chat edit: the leading words of a name, the line history and its browse position, the
// saved input lines, the recent whisper partners and the completion names the chat input
// offers (from partners, the party, friends and guild members, never the player's own name).
#include <tuple>

#include "ChCli/ChCliTestHarness.h"
#include "Chat/Ct.h"
#include "Chat/CtInt.h"
#include "Friend/Friend.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCliInt.h"

using namespace chtest;

namespace {

class CtEdit : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        Watch(CT_NOTICE_NAMES);
        g_noticeHook = [](u32 code, void* in) {
            if (code != CT_NOTICE_NAMES) return;
            const Array<wchar>* names = *(const Array<wchar>* const*)in;
            g_seen.back().text = std::u16string(names->data, names->data + names->count);
        };
    }
    void TearDown() override {
        if (ctx_) In([] { CtShutdown(); });
        FriendTableClear();
        CharFixture::TearDown();
    }
    // The completion list as the chat input gets it: the coded strings of the names.
    std::u16string Names() {
        std::u16string out;
        In([&] {
            Array<wchar> names;
            CtChatEditGetNames(&names);
            out.assign(names.data, names.data + names.count);
            names.FreeStorage();
        });
        return out;
    }
    std::u16string Expected(std::vector<std::u16string> names) {
        std::u16string out;
        In([&] {
            for (const std::u16string& n : names) {
                out += Str(TextFormat(8, 7u, n.c_str(), 0u));
                out += u'\0';
            }
        });
        out += u'\0';
        return out;
    }
};

std::string Name20(const std::u16string& s) {
    std::u16string t = s;
    t.resize(20, 0);
    return std::string((const char*)t.data(), 40);
}

}  // namespace

TEST_F(CtEdit, LeadingWords) {
    struct Case {
        const char16_t* text;
        u32 size;
        const char16_t* copied;
        u32 stop;
    };
    const Case cases[] = {
        {u"  Anna Bell [Guild] (note)", 64, u"  Anna Bell", '['},
        {u"  Anna Bell [Guild] (note)", 5, u"  An", 1},
        {u"Anna (away) [x]", 64, u"Anna", '('},
        {u"\tAnna\r\nBell  ", 64, u"\tAnna\r\nBell", 0},
        {u"", 64, u"", 0},
        {u"Anna", 5, u"Anna", 0},
        {u"Anna", 1, u"", 1},
    };
    for (const Case& c : cases) {
        wchar out[64];
        EXPECT_EQ(c.stop, ChatGetLeadingWords(out, c.text, c.size)) << c.size;
        EXPECT_EQ(std::u16string(c.copied), Str(out));
    }
    wchar out[4];
    EXPECT_ED_ASSERT_IN(ChatGetLeadingWords(out, u"x", 0), "CtApi");
    EXPECT_ED_ASSERT_IN(ChatGetLeadingWords(nullptr, u"x", 4), "CtApi");
}

TEST_F(CtEdit, LineHistory) {
    StartLocal();
    In([] {
        CtInit();
        EXPECT_EQ(nullptr, CtChatHistoryOlder());
        CtChatHistoryReset();
        for (const char16_t* line : {u"a", u"b", u"c"}) CtChatHistoryAdd(line);
        EXPECT_EQ(nullptr, CtChatHistoryNewer());  // at rest
        EXPECT_EQ(std::u16string(u"c"), Str(CtChatHistoryOlder()));
        EXPECT_EQ(std::u16string(u"b"), Str(CtChatHistoryOlder()));
        EXPECT_EQ(std::u16string(u"b"), Str(CtChatHistoryNewer()));
        EXPECT_EQ(std::u16string(u"c"), Str(CtChatHistoryNewer()));
        EXPECT_EQ(nullptr, CtChatHistoryNewer());  // past the newest
        EXPECT_EQ(std::u16string(u"c"), Str(CtChatHistoryOlder()));
        EXPECT_EQ(std::u16string(u"b"), Str(CtChatHistoryOlder()));
        EXPECT_EQ(std::u16string(u"a"), Str(CtChatHistoryOlder()));
        EXPECT_EQ(nullptr, CtChatHistoryOlder());  // at the oldest
        // While recalled lines are shown, the line before the position is not added again.
        CtChatHistoryNewer();
        CtChatHistoryAdd(u"a");
        CtChatHistoryAdd(u"d");
        CtChatHistoryReset();
        EXPECT_EQ(std::u16string(u"d"), Str(CtChatHistoryOlder()));
        EXPECT_EQ(std::u16string(u"c"), Str(CtChatHistoryOlder()));
        // Fifty lines at most: the oldest goes.
        CtChatHistoryReset();
        for (int i = 0; i < 60; i++) CtChatHistoryAdd(std::u16string(1, (char16_t)(u'A' + i)).c_str());
        const wchar* line = nullptr;
        u32 n = 0;
        const wchar* oldest = nullptr;
        while ((line = CtChatHistoryOlder()) != nullptr) {
            oldest = line;
            n++;
        }
        EXPECT_EQ(50u, n);
        EXPECT_EQ(std::u16string(1, (char16_t)(u'A' + 10)), Str(oldest));
    });
}

TEST_F(CtEdit, SavedLines) {
    StartLocal();
    In([] {
        Array<wchar> out;
        u32 value = 0;
        EXPECT_ED_ASSERT_IN(CtChatEditLoadLine(&out, &value), "CtChatEdit");  // before CtInit
        CtInit();
        EXPECT_EQ(0u, CtChatEditLoadLine(&out, &value));
        EXPECT_EQ(std::u16string(), Str(out.data));
        CtChatEditSaveLine(u"/w Anna hello", 7);
        CtChatEditSaveAltLine(u"Anna", 9);
        EXPECT_EQ(7u, CtChatEditLoadLine(&out, &value));
        EXPECT_EQ(std::u16string(u"/w Anna hello"), Str(out.data));
        EXPECT_EQ(9u, CtChatEditLoadAltLine(&out, &value));
        EXPECT_EQ(std::u16string(u"Anna"), Str(out.data));
        EXPECT_ED_ASSERT_IN(CtChatEditSaveLine(nullptr, 0), "CtChatEdit");
        EXPECT_ED_ASSERT_IN(CtChatEditLoadAltLine(nullptr, &value), "CtChatEdit");
        out.FreeStorage();
    });
}

TEST_F(CtEdit, RecentPartnersAndCompletionNames) {
    StartLocal();
    // The player is "Me" of guild 3, which has two members with a status and one without.
    Deliver(0x182, {u"Me"});
    Deliver(0x124, {3, V::Bytes(std::string(16, 'g')), u"Guild", u"G", 45, 1, 1, 2, 3, 4, 5, 6, 7, 1, 1, 0, 0, 0, 0});
    Deliver(0x11B, {3, V::Bytes(std::string(16, 'g')), 5});
    Deliver(0x12A, {u"Gil", u"Gilly", u"", u"", 0, 0, 0, 1, 3});
    Deliver(0x12A, {u"Me", u"Me", u"", u"", 0, 0, 0, 1, 5});
    Deliver(0x12A, {u"Off", u"Off", u"", u"", 0, 0, 0, 0, 3});
    In([] {
        CtInit();
        CtChatEditAddRecent(u"Early");  // not recording yet
        EXPECT_EQ(nullptr, CtChatEditGetLastRecent());
        CtChatEditRecentOn();
    });
    EXPECT_EQ(Expected({u"Gilly"}), Names());
    ASSERT_NE(nullptr, Last(CT_NOTICE_NAMES));
    EXPECT_EQ(Expected({u"Gilly"}), Last(CT_NOTICE_NAMES)->text);
    // A friend with a status (an event of the session refreshes the list); the own name and
    // a friend without a status stay out.
    In([] {
        FriendOnEvent(38, (Le32(0) + Le32(1) + Name20(u"") + Name20(u"Fen")).data(), 88);
        FriendOnEvent(38, (Le32(0) + Le32(1) + Name20(u"") + Name20(u"Quiet")).data(), 88);
        FriendOnEvent(44, (Name20(u"Fen") + Name20(u"Fen") + Le32(1)).data(), 84);
        FriendOnEvent(44, (Name20(u"Quiet") + Name20(u"Quiet") + Le32(0)).data(), 84);
        std::string record = Name20(u"Fen") + Name20(u"Fen") + Le32(1);
        CtOnEvent(44, record.data(), (u32)record.size());
    });
    EXPECT_EQ(Expected({u"Fen", u"Gilly"}), Names());
    // Partners, most recent first, ahead of the others; eight at most, the oldest entry reused.
    g_seen.clear();
    In([] {
        for (const char16_t* n : {u"P1", u"P2", u"Me", u"P3", u"P4", u"P5", u"P6", u"P7"}) CtChatEditAddRecent(n);
        CtChatEditAddRecent(u"P2");  // known: to the front only
        EXPECT_EQ(std::u16string(u"P2"), Str(CtChatEditGetLastRecent()));
        CtChatEditAddRecent(u"P9");  // a ninth: the oldest entry (P1) now holds it
        EXPECT_EQ(std::u16string(u"P9"), Str(CtChatEditGetLastRecent()));
        CtChatEditRefreshNames();
    });
    EXPECT_EQ(Expected({u"P9", u"P2", u"P7", u"P6", u"P5", u"P4", u"P3", u"Fen", u"Gilly"}), Names());
    // An unchanged list is not told again.
    size_t told = Seen(CT_NOTICE_NAMES).size();
    In([] { CtChatEditRefreshNames(); });
    EXPECT_EQ(told, Seen(CT_NOTICE_NAMES).size());
    // The shut-down tells the emptied list.
    In([] { CtShutdown(); });
    EXPECT_EQ(std::u16string(1, u'\0'), Last(CT_NOTICE_NAMES)->text);
    In([] { CtInit(); });
}

// The party's players by the names the character client gives their numbers, the player's
// own entry left out: the servers give the mission client the own agent (60), which is no
// player number, and the own character's agent names its player (5).
TEST_F(CtEdit, ThePartysPlayersAreOfferedButThePlayersOwn) {
    StartLocal();
    StartAgents();
    In([] { MsCliGetCtx()->playerAgent = 60; });
    CreateAgent(60, 0x30000000 | 5, AG_SLOT_CHARACTER);
    AgentMessage(0x23, {60, 3});  // the own character
    In([] { ASSERT_EQ(5u, ChCliGetOwnPlayerNumber()); });
    for (const auto& [player, agent, name] :
         {std::tuple{5u, 60u, u"Me"}, {7u, 61u, u"Pal [Guild]"}, {9u, 62u, u"Away"}})
        Char(0x59, {player, agent, 0, 0, 0, 0, name});
    // Players 5 and 7 are in the party with status bit 0, player 9 without it.
    Deliver(0x1D4, {4});
    for (const auto& [player, bits] : {std::pair{5u, 1u}, {7u, 1u}, {9u, 0u}}) Deliver(0x1CD, {4, player, bits});
    Deliver(0x1D5, {4});
    Deliver(0x1B4, {4, 1});
    In([] {
        CtInit();
        CtChatEditRefreshNames();
    });
    EXPECT_EQ(Expected({u"Pal"}), Names()) << "the name before its bracketed part";
}
