// The web link: wiki page names of each target kind, the guild name's escapes, the label
// copy and the click, and a label set after the link was drawn.
#include <string>

#include "Base/Rtl/Url.h"
#include "Const/Const.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

std::vector<std::string> g_openedAddresses;

class UiCtlWebLinkTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        UrlSetLanguage(0);
        g_openedAddresses.clear();
        const UiCtlLinkCalls calls = {nullptr, [](const char* a) { g_openedAddresses.push_back(a); }, nullptr,
                                      frtest::ProcQ};
        UiCtlSetLinkCalls(&calls);
    }
    void TearDown() override {
        UiCtlSetLinkCalls(nullptr);
        UiCtlFixture::TearDown();
    }
    static std::string Address(u32 kind, const wchar* guild, u32 value, u32 flag = 0) {
        char address[256];
        EXPECT_TRUE(UiCtlWebLinkAddress(kind, guild, value, flag, address));
        return address;
    }
    static bool EndsWith(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
};

TEST_F(UiCtlWebLinkTest, PageNamesOfEachKind) {
    EXPECT_TRUE(EndsWith(Address(1, u"", 77), "/Game_link:Quest_77"));
    EXPECT_TRUE(EndsWith(Address(2, u"Red  Fox Clan", 0), "/Guild:Red__Fox_Clan"));
    // A character beyond U+FFFF is escaped as its one four-byte UTF-8 sequence.
    EXPECT_TRUE(EndsWith(Address(2, u"Fox \U0001F600", 0), "/Guild:Fox_%F0%9F%98%80"));
    EXPECT_TRUE(EndsWith(Address(4, u"", 3421), "/Game_link:Skill_3421"));
    EXPECT_TRUE(EndsWith(Address(5, u"", 10), "/Game_link:Skills_for_profession_10"));
    EXPECT_TRUE(EndsWith(Address(3, u"", 5, 0), "/Game_link:Outpost_5"));
    bool explorable = ConstMissionGet(5)->values[3] == 2;
    EXPECT_TRUE(EndsWith(Address(3, u"", 5, 1), explorable ? "/Game_link:Explorable_5" : "/Game_link:Mission_5"));
    for (u32 map = 0; map < 877; map++) {
        if (ConstMissionGet(map)->values[3] != 2) continue;
        EXPECT_TRUE(EndsWith(Address(3, u"", map, 1), "/Game_link:Explorable_" + std::to_string(map)));
        break;
    }
    char numbered[256], direct[256];
    EXPECT_TRUE(UiCtlWebLinkAddress(0, u"", 4, 0, numbered));
    UrlBuildId(4, 256, direct);
    EXPECT_STREQ(direct, numbered);
}

TEST_F(UiCtlWebLinkTest, LongGuildNameNeverEndsInPartOfAnEscape) {
    for (u32 length : {40u, 80u, 81u, 82u, 83u, 120u, 300u}) {
        std::u16string name(length, u'\u00E9');  // two UTF-8 bytes: "%C3%A9" each
        name[length / 2] = u'x';
        std::string address = Address(2, name.c_str(), 0);
        EXPECT_LT(address.size(), 256u);
        size_t page = address.find("Guild:");
        ASSERT_NE(std::string::npos, page);
        std::string escaped = address.substr(page + 6);
        // Whole escapes, whole characters: the pieces run in pairs "%C3%A9" around the x.
        size_t x = escaped.find('x');
        std::string tail = x == std::string::npos ? escaped : escaped.substr(x + 1);
        EXPECT_EQ(0u, tail.size() % 6) << length << " " << escaped;
        size_t percent = escaped.rfind('%');
        if (percent != std::string::npos) { EXPECT_EQ(escaped.size(), percent + 3) << length; }
    }
}

TEST_F(UiCtlWebLinkTest, LabelCopyValidWordAndClick) {
    HFrame parent = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    HFrame link = FrCreate(parent, 0, 1, UiCtlWebLinkProc, 0, nullptr);
    Send(link, 78, (void*)u"");
    Array<wchar> copy;
    copy.Construct();
    Send(link, 76, nullptr, &copy);
    ASSERT_EQ(1u, copy.count);
    EXPECT_EQ(0, copy.data[0]);
    u32 valid = 0;
    Send(link, 77, nullptr, &valid);
    EXPECT_EQ(1u, valid);
    Send(link, 71, (void*)(uintptr_t)12);
    HFrame label = FrGetChild(link, 0);
    EXPECT_TRUE(FrHasTip(label));
    FrNotifyRecord click{label, 0, 6, nullptr, nullptr};
    Send(link, FR_MSG_NOTIFY, &click);
    ASSERT_EQ(1u, g_openedAddresses.size());
    EXPECT_TRUE(EndsWith(g_openedAddresses[0], "/Game_link:Quest_12"));
    copy.FreeStorage();
}

// A window sets a link's label once its words are decoded, which for words whose string file
// is not in yet comes after the link was drawn with its first text: each label set is drawn
// (at the next pass) and measured anew, and the parent hears of it (code 7 with 0, as when a
// label's own text arrives) to place the link again in a list ordered by its links' words.
TEST_F(UiCtlWebLinkTest, ALabelSetAfterTheLinkWasDrawnIsDrawnAgainAndReported) {
    HFrame parent = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    FrSetRectAnchored(parent, FrPoint{0, 0}, FrSize{600, 100});
    HFrame link = FrCreate(parent, 0, 1, UiCtlWebLinkProc, 0, nullptr);
    FrSetRectAnchored(link, FrPoint{0, 0}, FrSize{400, 20});
    HFrame label = FrGetChild(link, 0);
    ASSERT_TRUE(label);
    Arrive(label, u"None");  // the label's first text, decoded
    auto pass = [] {
        FrLayoutPass();
        FrContentUpdate(0);
    };
    auto lastDrawn = [&] {
        std::u16string last = u"<nothing>";
        for (const DrawLog::Text& t : g_draw.texts)
            if (t.frame == label) last = t.text;
        return last;
    };
    pass();
    ASSERT_EQ(u"None", lastDrawn());
    WatchNotes();
    const std::u16string words[] = {u"Skills", u"Trading and crafting", u"Quests"};
    for (const std::u16string& w : words) {
        SCOPED_TRACE(std::string(w.begin(), w.end()));
        notes_.clear();
        Send(link, 78, (void*)w.c_str());
        pass();
        EXPECT_EQ(w, lastDrawn());
        FrSize size{};
        FrGetLayoutSize(&size, link, FrSize{600, 0});
        EXPECT_EQ(10.0f * (float)w.size(), size.w);
        ASSERT_EQ(1u, notes_.size());
        EXPECT_EQ(link, notes_[0].child);
        EXPECT_EQ(7u, notes_[0].code);
        EXPECT_EQ(0u, notes_[0].in);
    }
}

}  // namespace
