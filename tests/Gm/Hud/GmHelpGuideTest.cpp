// The help guide: its recent skills keep the newest eighteen and announce each change; the
// window lists its groups in their order, leaves the skills on the bar out of the recent ones
// (at most ten), names missions by their type, and searches the encyclopedia with the text
// escaped so that it reads back the same.
#include <algorithm>

#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkFixture.h"
#include "GuCli/GuCliInt.h"
#include "Support/TestLog.h"
#include "Support/TestPython.h"
#include "Text/TextInternal.h"
#include "Ui/Ui.h"

using namespace sktest;

namespace {

enum : u32 { SK = 700, RECENT_SKILLS = 0x10000194 };

std::vector<std::string> g_opened;

void RecordOpen(const char* address) { g_opened.push_back(address); }

// Adds a line's height to a frame's insets.
u32 HelpGuideLineTallProc(const FrMsgRecord* r, void* in, void* out) {
    const u32 result = FrDefProc(r, in, out);
    if (r->message == FR_MSG_INSETS && out) ((float*)out)[1] += 10, ((float*)out)[3] += 10;
    return result;
}

class GmHelpGuide : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        g_opened.clear();
        Start(1);
        In([] {
            gmtest::RegisterDisplayWindows();
            UrlSetLanguage(0);
            gmtest::InstallShell(gmtest::InterfaceShell(), [](GmShellCalls& c) { c.openUrl = RecordOpen; });
        });
        for (u32 i = 0; i < 20; i++) Skill(SK + i, [i](ConstSkillRec& r) { r.nameId = 7000 + i; });
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (window_) FrDestroy(window_);
                GmShellInstall(UiShellCalls());  // the shell's own calls again
            });
        SkFixture::TearDown();
    }
    void Recent(u32 skill) {
        In([&] { HelpGuideRecentSkill(skill); });
    }
    std::vector<u32> RecentSkills() {
        std::vector<u32> out;
        In([&] {
            u32 s;
            for (u32 i = 0; HelpGuideRecentSkillGet(i, &s); i++) out.push_back(s);
        });
        return out;
    }
    void Open() {
        In([this] {
            window_ = FrCreate(0, 0x20, 34, GmHelpGuideProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{100, 100}, FrSize{400, 500});
            FrLayoutPass();
        });
    }
    // The groups of the content's second list in their order: each its kind and entry texts.
    std::vector<std::pair<u32, std::vector<std::string>>> Groups() {
        std::vector<std::pair<u32, std::vector<std::string>>> out;
        In([&] {
            HFrame content = CtlViewGetContent(FrGetChild(window_, 3));
            HFrame list = FrGetChild(content, 1);
            for (HFrame g = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); g;
                 g = FrGetRelative(list, FR_REL_NEXT_CREATED, g)) {
                uintptr_t kind = 99;
                FrSendMsg(g, GM_HELP_GUIDE_REQUEST_ENTRY, (void*)(uintptr_t)~0u, &kind);
                std::vector<std::string> texts;
                for (u32 i = 0;; i++) {
                    const wchar* text = nullptr;
                    FrSendMsg(g, GM_HELP_GUIDE_REQUEST_ENTRY, (void*)(uintptr_t)i, &text);
                    if (!text) break;
                    texts.push_back(uitest::Describe(text));
                }
                out.push_back({(u32)kind, texts});
            }
        });
        return out;
    }
    HFrame window_ = 0;
};

TEST_F(GmHelpGuide, TheRecentSkillsKeepTheNewestEighteen) {
    Watch(RECENT_SKILLS);
    for (u32 i = 0; i < 20; i++) Recent(SK + i);
    std::vector<u32> want;
    for (u32 i = 20; i-- > 2;) want.push_back(SK + i);
    EXPECT_EQ(want, RecentSkills()) << "the two oldest gave way";
    EXPECT_EQ(20u, Seen(RECENT_SKILLS).size());
    g_seen.clear();
    Recent(SK + 19);
    EXPECT_TRUE(Seen(RECENT_SKILLS).empty()) << "already the newest";
    Recent(SK + 5);
    EXPECT_EQ(1u, Seen(RECENT_SKILLS).size()) << "an older one moves up";
    EXPECT_EQ((u32)SK + 5, RecentSkills()[0]);
    EXPECT_EQ(18u, RecentSkills().size());
    TestLogCapture log;
    Recent(3422);
    EXPECT_EQ((u32)SK + 5, RecentSkills()[0]) << "a skill beyond the table stays out";
    EXPECT_TRUE(log.Contains("skill 3422 is not listed"));
}

TEST_F(GmHelpGuide, TheGroupsComeInOrderAndTheRecentSkillsLeaveTheBarOut) {
    Bar({SK, SK + 1});
    for (u32 i = 0; i < 14; i++) Recent(SK + i);
    In([] {
        HelpGuideRecentMission(kMap, 1);
        ChCliMsgOnProfessions(kOwn, 1, 2, 0);
    });
    Open();
    const auto groups = Groups();
    std::vector<u32> kinds;
    for (const auto& g : groups) kinds.push_back(g.first);
    EXPECT_EQ((std::vector<u32>{0, 4, 3, 2, 1}), kinds);
    // The recent skills, newest first, without the two on the bar, at most ten.
    std::vector<std::string> recent;
    for (u32 i = 13; recent.size() < 10; i--) recent.push_back(std::to_string(7000 + i));
    EXPECT_EQ(recent, groups[2].second);
    // The player's group: the professions, then the bar's skills.
    ASSERT_EQ(4u, groups[1].second.size());
    EXPECT_EQ(0u, groups[1].second[0].rfind("70157{", 0)) << groups[1].second[0];
    EXPECT_EQ("7000", groups[1].second[2]);
    EXPECT_EQ("7001", groups[1].second[3]);
    // A skill that joins the bar leaves the recent ones.
    Bar({SK, SK + 1, SK + 13});
    EXPECT_EQ("7012", Groups()[2].second[0]);
}

// Each group's header and entry rows lie inside the group's place, the rows under the header,
// and the groups one under another: nothing of a group spills over the next.
TEST_F(GmHelpGuide, EachGroupHoldsItsHeaderAndItsRows) {
    Bar({SK, SK + 1});
    for (u32 i = 0; i < 4; i++) Recent(SK + i);
    In([] {
        HelpGuideRecentMission(kMap, 1);
        ChCliMsgOnProfessions(kOwn, 1, 2, 0);
    });
    Open();
    // The headers take a line's height (this fixture draws no words).
    In([&] {
        HFrame list = FrGetChild(CtlViewGetContent(FrGetChild(window_, 3)), 1);
        for (HFrame g = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); g;
             g = FrGetRelative(list, FR_REL_NEXT_CREATED, g)) {
            FrPushProc(FrGetChild(g, 0), HelpGuideLineTallProc, 0);
            FrInvalidateLayout(g);
        }
        FrInvalidateLayout(list);
        FrLayoutPass();
    });
    std::vector<std::string> faults;
    size_t rows = 0;
    In([&] {
        HFrame list = FrGetChild(CtlViewGetContent(FrGetChild(window_, 3)), 1);
        FrRect above{};
        bool first = true;
        for (HFrame g = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); g;
             g = FrGetRelative(list, FR_REL_NEXT_CREATED, g)) {
            if (!FrIsShown(g)) continue;
            FrRect group{}, header{};
            FrGetFrameRect(&group, g);
            FrGetFrameRect(&header, FrGetChild(g, 0));
            const std::string name = "group " + std::to_string(FrGetChildId(g));
            if (!first && group.y1 > above.y0 + 0.5f) faults.push_back(name + " over the one above it");
            above = group, first = false;
            auto inside = [&](const FrRect& r) {
                return r.x0 >= group.x0 - 0.5f && r.y0 >= group.y0 - 0.5f && r.x1 <= group.x1 + 0.5f &&
                       r.y1 <= group.y1 + 0.5f;
            };
            if (!inside(header)) faults.push_back(name + ": its header out of it");
            HFrame entries = FrGetChild(g, 1);
            if (!entries || !FrIsShown(entries)) continue;
            for (HFrame e = FrGetRelative(entries, FR_REL_FIRST_CREATED, 0); e;
                 e = FrGetRelative(entries, FR_REL_NEXT_CREATED, e)) {
                if (!FrIsShown(e)) continue;
                FrRect row{};
                FrGetFrameRect(&row, e);
                rows++;
                if (!inside(row)) faults.push_back(name + ": a row out of it");
                if (row.y1 > header.y0 + 0.5f) faults.push_back(name + ": a row over its header");
            }
        }
    });
    EXPECT_GE(rows, 4u);
    EXPECT_EQ(std::vector<std::string>{}, faults);
}

// The rows ask for their labels while the window is open; once it is gone no label is awaited
// any more: one arriving later would go to whatever frame took a row's handle meanwhile.
TEST_F(GmHelpGuide, NoRowLabelIsAwaitedOnceTheWindowIsGone) {
    auto awaited = [] {
        u32 n = 0;
        const TextLink* head = &TextGetContext()->activeRequests;
        for (const TextLink* l = head->next; l != head; l = l->next) n++;
        return n;
    };
    for (u32 i = 0; i < 4; i++) Recent(SK + i);
    u32 before = 0, open = 0, after = 0;
    In([&] {
        // The strings come from a file that is not there yet: the labels stay awaited.
        static const wchar* const kFiles[] = {u"help-guide-strings-to-come"};
        TextCacheSetCallback([](u32) {}, 0x10000);
        TextCacheSetFiles(TextGetLanguage(), 1, kFiles);
        before = awaited();
    });
    Open();
    In([&] {
        open = awaited();
        FrDestroy(window_);
        window_ = 0;
        after = awaited();
    });
    EXPECT_GT(open, before);
    EXPECT_EQ(before, after);
}

TEST_F(GmHelpGuide, MissionsAreNamedByTheirType) {
    const struct {
        u32 type, instance;
        u32 text;
    } cases[] = {{1, 1, 70150}, {1, 0, 70151}, {12, 1, 70150}, {16, 0, 70141}, {2, 0, 3}};
    u32 map = 300;
    for (const auto& c : cases) {
        Map(map, c.type);
        In([&] { HelpGuideRecentMission(map, c.instance); });
        map++;
    }
    TestLogCapture log;
    Open();
    const auto groups = Groups();
    ASSERT_EQ(5u, groups[3].second.size());
    for (u32 i = 0; i < 5; i++) {
        const auto& c = cases[4 - i];  // newest first
        const std::string& text = groups[3].second[i];
        EXPECT_NE(std::string::npos, text.find("11:" + std::to_string(c.text) + "}"))
            << "type " << c.type << " instance " << c.instance << ": " << text;
    }
    EXPECT_TRUE(log.Contains("There's no type string for missionId 304 and missionMap (0)"));
}

// The quest group links the current mission while it has objectives; the guild group names the
// alliance's guilds and the guilds whose invitations the player holds, each name once.
TEST_F(GmHelpGuide, TheMissionAndTheInvitingGuildsJoinTheirGroups) {
    Open();
    auto group = [this](u32 kind) {
        for (const auto& g : Groups())
            if (g.first == kind) return g.second;
        return std::vector<std::string>{};
    };
    EXPECT_TRUE(group(0).empty()) << "no quest and no objective";
    In([] { ChCliMsgOnTitledEntryAdd(4, 0, u"\x0105"); });
    const auto quests = group(0);
    ASSERT_EQ(1u, quests.size());
    EXPECT_EQ(0u, quests[0].rfind("70139{", 0)) << quests[0];
    EXPECT_NE(std::string::npos, quests[0].find("11:70145}")) << "map " << kMap << " explorable: " << quests[0];
    In([] {
        GuCliCtx* c = GuCliGetCtx();
        const u8 own[16] = {0x31}, far[16] = {0x32}, again[16] = {0x33};
        const u32 cape[7] = {};
        GuCliGuildSetFull(c, 3, own, u"Own Guild", u"OWN", 45, 2, cape, 1, 70, 30, 20, 10, 0);
        c->playerGuildId = 3;
        GuCliAllianceSetOwn(c, 3);
        GuCliPost(GUCLI_NOTICE_INFO_COMPLETE, nullptr);
        GuCliInvitationAdd(c, far, GUCLI_INVITE_MEMBER, 0, 0, TimeGetMs(), u"Inviter", u"Far Guild", u"FAR");
        GuCliInvitationAdd(c, again, GUCLI_INVITE_GUEST, 0, 0, TimeGetMs(), u"Inviter", u"Own Guild", u"OWN");
    });
    // In the order they were gathered (the list shows them by name): the alliance's, then the
    // inviting guild not named yet.
    EXPECT_EQ((std::vector<std::string>{"8{7:'Own Guild'}", "8{7:'Far Guild'}"}), group(1));
}

// A quest's second text names its link; one that came as plain words (kept empty on arrival)
// makes no link, while a quest with a coded one still does, with the guide open.
TEST_F(GmHelpGuide, AQuestWhoseTextCameAsPlainWordsHasNoLink) {
    Open();
    In([] {
        ChCliMsgOnQuestAddFlagged(7, 0, u"\x0108\x0107Odd\x0001", u"Plain words", u"", 0);
        ChCliMsgOnQuestAddFlagged(8, 0, u"\x0108\x0107Ward\x0001", u"\x0108\x0107Wall\x0001", u"", 0);
    });
    std::vector<std::string> quests;
    for (const auto& g : Groups())
        if (g.first == 0) quests = g.second;
    EXPECT_EQ((std::vector<std::string>{"8{7:'Wall'}"}), quests);
}

TEST_F(GmHelpGuide, ASearchOpensTheEncyclopediaWithTheTextEscaped) {
    Open();
    auto search = [this](const std::u16string& text) {
        In([&] {
            CtlEditSetText(FrGetChild(window_, 1), text.c_str());
            FrSendMsg(FrGetChild(window_, 0), 70, nullptr, nullptr);
        });
    };
    const std::u16string texts[] = {u"\u00fc 1&2", u"\ub3c4\uc6c0"};
    for (const auto& text : texts) {
        g_opened.clear();
        search(text);
        ASSERT_EQ(1u, g_opened.size());
        const std::string& address = g_opened[0];
        const size_t at = address.find("?search=");
        ASSERT_NE(std::string::npos, at) << address;
        bool ok = false;
        const std::string back =
            dmtest::RunPython("import sys, urllib.parse; sys.stdout.write(urllib.parse.unquote_plus(sys.argv[1]))",
                              {address.substr(at + 8)}, &ok);
        ASSERT_TRUE(ok) << back;
        std::string utf8;
        for (char16_t c : text) {
            if (c < 0x80) utf8 += (char)c;
            else if (c < 0x800) utf8 += (char)(0xC0 | c >> 6), utf8 += (char)(0x80 | (c & 0x3F));
            else
                utf8 += (char)(0xE0 | c >> 12), utf8 += (char)(0x80 | (c >> 6 & 0x3F)),
                    utf8 += (char)(0x80 | (c & 0x3F));
        }
        EXPECT_EQ(utf8, back) << address;
    }
    g_opened.clear();
    search(u"");
    char plain[URL_OPEN_BYTES];
    In([&] { UrlBuildId(URL_LINK_WIKI_SEARCH, sizeof plain, plain); });
    EXPECT_EQ((std::vector<std::string>{plain}), g_opened) << "no text: the encyclopedia's start page";
}

}  // namespace
