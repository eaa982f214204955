// The attributes and guild windows in the running program, on a display, against the test
// service serving the player's attributes, titles and guild: N opens the attributes window on
// its factions page, its summary naming the character's level, skill points and experience and
// showing the level's tip under the pointer, G the guild window with the roster's categories
// and counts, and a message of the day edited on its status page reaches the service as
// request 0xC5.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Client/MainFlatColour.h"
#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainGuild : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--guild", "served"}; }
    // Presses the key of a window's command until the window is there and stays there (an
    // earlier press that a busy program took late closes it again).
    bool OpenWindow(KeySym key, unsigned child) {
        return KeyUntil(
            key, [&] { return !ViewLine(TestReadFile(frames_), {child}).empty(); }, 4, 15000, 3000);
    }
};

const unsigned kAttributesWindow = 26, kGuildWindow = 32;
const unsigned kGuildStatusTab = ~1u;  // the pages control's tab of page 1

TEST_F(MainGuild, OnADisplayTheAttributesAndGuildWindowsShowTheServedCharacterAndGuild) {
    if (!InTown("guild", "game: attributes, titles and guild sent")) return;

    std::string dump;
    // G (command 186): the guild window's roster shows the categories of ranks 5, 4 and 3 and,
    // for its leader, the invited and guest ones, each header with its text.
    ASSERT_TRUE(OpenWindow(XK_g, kGuildWindow)) << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The roster's categories: under the pages (3), the roster page (0), its member list (0)
    // and its scrolling view (0, 0, 0).
    auto category = [&](unsigned rank) { return ViewLine(dump, {kGuildWindow, 0, 3, 0, 0, 0, 0, 0, rank}); };
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return !category(3).empty() && dump.find("\"Wanderer\"") != std::string::npos;
        },
        20000))
        << dump;
    std::vector<float> previous;
    for (unsigned rank : {5u, 4u, 3u, 1u, 2u}) {
        const std::vector<float> r = LineRect(category(rank));
        ASSERT_FALSE(r.empty()) << rank << "\n" << dump;
        if (!previous.empty()) EXPECT_LT(r[1], previous[1]) << "rank " << rank << " follows below";
        previous = r;
    }
    // The member seen two days ago shows how long ago (text 1635); the leader's invited and
    // guest categories carry their status lines.
    EXPECT_NE(std::string::npos, dump.find("\"Wanderer\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"2 days\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Invite a new member:\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Invite a guest:\"")) << dump;
    // Their invite boxes (each category's child 1) show the invitation's price apart from the
    // name's line: the price (2) starts a gap right of the line (1).
    for (unsigned rank : {1u, 2u}) {
        const std::vector<float> line = LineRect(ViewLine(dump, {kGuildWindow, 0, 3, 0, 0, 0, 0, 0, rank, 1, 1}));
        const std::vector<float> price = LineRect(ViewLine(dump, {kGuildWindow, 0, 3, 0, 0, 0, 0, 0, rank, 1, 2}));
        ASSERT_EQ(4u, line.size()) << rank << "\n" << dump;
        ASSERT_EQ(4u, price.size()) << rank << "\n" << dump;
        EXPECT_GE(price[0], line[0] + line[2] + 4) << "rank " << rank << ": the price stands against the line";
    }
    // The roster's tabard shows the guild's cape in its colours: the served blue cloth (palette
    // hue 8), multiplied by the served shading mask. The cape is painted when its pictures have
    // come, so pictures are taken until it shows.
    std::vector<float> tabard;
    ASSERT_TRUE(ViewRect(dump, {kGuildWindow, 0, 3, 0, 1}, &tabard)) << dump;
    const auto middle = Middle(tabard);
    unsigned cape = 0;
    const bool blue = HostTestWaitFor(
        [&] {
            const std::vector<unsigned> picture = Screenshot(d_, device_, "guild-2-roster");
            if (picture.empty()) return false;
            cape = picture[(size_t)middle.second * 1024 + (size_t)middle.first];
            const int r = (int)(cape >> 16 & 0xFF), g = (int)(cape >> 8 & 0xFF), b = (int)(cape & 0xFF);
            return b > r + 60 && b > g + 60;
        },
        20000);
    EXPECT_TRUE(blue) << std::hex << cape << " at the tabard's middle";
    EXPECT_EQ("", MainAwaitWords(frames_)) << "guild-2-roster";
    dump = TestReadFile(frames_);  // the tabs where the window's words have laid them out

    // The status page: Edit, then Submit; the service receives request 0xC5 with the message.
    ASSERT_FALSE(LineRect(ViewLine(dump, {kGuildWindow, 0, 3, kGuildStatusTab})).empty()) << dump;
    std::vector<float> edit;
    ASSERT_TRUE(ClickUntil(
        [&] {
            return LineRect(ViewLine(TestReadFile(frames_), {kGuildWindow, 0, 3, kGuildStatusTab}));
        },
        [&] {
            dump = TestReadFile(frames_);
            const std::string line = ViewLine(dump, {kGuildWindow, 0, 3, 1, 0, 3});
            edit = LineRect(line);
            return Visible(line);
        },
        60000))
        << dump;
    // Its two panels under their own headings: the message of the day (0) and the history (1),
    // whose events (items of one child id, so read from the dump's own lines) stand newest
    // first, each with its date (the year a plain number) and its words.
    {
        const std::string page = "0/2/6/" + std::to_string(kGuildWindow) + "/0/3/1";
        auto event = [](int i) { return "/2023: " + dmservice::Narrow(dmservice::kGuildEvents[i]) + "\""; };
        EXPECT_TRUE(
            HostTestWaitFor([&] { return (dump = TestReadFile(frames_)).find(event(0)) != std::string::npos; }, 10000))
            << dump;
        const MainFrameTree status(dump);
        EXPECT_EQ("Message of the Day", status.Text(page + "/0/0")) << dump;
        EXPECT_EQ("History", status.Text(page + "/1/0")) << dump;
        EXPECT_NE(std::string::npos, dump.find(event(1))) << dump;
        EXPECT_GT(dump.find(event(0)), dump.find(event(1))) << dump;
    }
    ClickRect(d_, device_, edit);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return Visible(ViewLine(TestReadFile(frames_), {kGuildWindow, 0, 3, 1, 0, 5}));
        },
        10000));
    // What is typed goes into the line, never to the view's key commands: G (the guild window)
    // and N (the attributes) among the letters leave both windows as they were.
    TypeKeys(d_, device_, "guards up at dusk");
    const std::vector<float> line = LineRect(ViewLine(TestReadFile(frames_), {kGuildWindow, 0, 3, 1, 0, 2}));
    ASSERT_FALSE(line.empty());
    ClickRect(d_, device_, {line[0] + line[2] - 20, line[1], 20, line[3]});
    PressKey(d_, device_, XK_End);
    TypeKeys(d_, device_, " gun\n");  // Enter submits
    ASSERT_TRUE(service_.WaitFor("game: message of the day 0xC5 \"guards up at dusk gun\"", 20000))
        << service_.Output() << TestReadFile(frames_);
    dump = TestReadFile(frames_);
    EXPECT_FALSE(ViewLine(dump, {kGuildWindow}).empty()) << dump;
    EXPECT_TRUE(ViewLine(dump, {kAttributesWindow}).empty()) << dump;
    Settled(d_, device_, "guild-3-status");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "guild-3-status";
    // G again closes the window.
    PressKey(d_, device_, XK_g);
    ASSERT_TRUE(HostTestWaitFor([&] { return ViewLine(TestReadFile(frames_), {kGuildWindow}).empty(); }, 10000))
        << TestReadFile(frames_);

    // N (command 138): the attributes window opens on its factions page (page 1 shown, the
    // summary page 0 hidden).
    ASSERT_TRUE(OpenWindow(XK_n, kAttributesWindow)) << TestReadFile(frames_);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return Visible(ViewLine(dump, {kAttributesWindow, 2, 1}));
        },
        20000))
        << dump;
    EXPECT_FALSE(Visible(ViewLine(dump, {kAttributesWindow, 2, 0}))) << dump;
    EXPECT_FALSE(Visible(ViewLine(dump, {kAttributesWindow, 2, 2}))) << dump;
    // Its bars are the game's meters in their art: the experience bar (the summary's child 0)
    // in the experience fill, and no bar in the plain fill that stands for art it lacks. The art
    // comes in on its own, after the window's frames: the picture is taken again until the
    // experience fill shows, or the wait ends.
    std::vector<float> window, xp;
    ASSERT_TRUE(ViewRect(dump, {kAttributesWindow}, &window) && ViewRect(dump, {kAttributesWindow, 0, 0}, &xp)) << dump;
    std::vector<unsigned> attributes;
    HostTestWaitFor(
        [&] {
            attributes = Screenshot(d_, device_, "guild-4-attributes");
            return attributes.size() == 1024u * 768u &&
                   MainColourCount(attributes, xp, dmservice::kExperienceFillColour & 0xFFFFFF) >
                       (long)(xp[2] * xp[3] / 4);
        },
        20000);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "guild-4-attributes";
    ASSERT_EQ(1024u * 768u, attributes.size());
    EXPECT_GT(MainColourCount(attributes, xp, dmservice::kExperienceFillColour & 0xFFFFFF), (long)(xp[2] * xp[3] / 4));
    for (unsigned plain : {0xFF00FFu, 0x800080u})
        EXPECT_EQ(0, MainColourCount(attributes, window, plain)) << std::hex << plain;
    // The figure box (the window's child 1) shows the character's figure over its panel once
    // the figure is built: a portrait, its head (the face's skin, in whichever skin colour: a
    // light, warm tone) over the top of its chest (the served figure's crimson), not one colour
    // over the box.
    std::vector<float> doll;
    ASSERT_TRUE(ViewRect(dump, {kAttributesWindow, 1}, &doll)) << dump;
    const long area = (long)(doll[2] * doll[3]);
    long chest = 0, skin = 0;
    double chestRow = 0, skinRow = 0, flat = 1;  // the rows' means, from the top
    HostTestWaitFor(
        [&] {
            const std::vector<unsigned> p = Screenshot(d_, device_, "guild-4-figure");
            if (p.size() != 1024u * 768u) return false;
            chest = skin = 0;
            chestRow = skinRow = 0;
            for (int y = std::max(0, 768 - (int)(doll[1] + doll[3])); y < std::min(768, 768 - (int)doll[1]); y++)
                for (int x = std::max(0, (int)doll[0]); x < std::min(1024, (int)(doll[0] + doll[2])); x++) {
                    const unsigned c = p[(size_t)y * 1024 + (size_t)x];
                    const int r = (int)(c >> 16 & 255), g = (int)(c >> 8 & 255), b = (int)(c & 255);
                    if (r > 120 && r > g + 60 && r > b + 60) chest++, chestRow += y;
                    else if (r >= 120 && r >= g && g >= b && r - b >= 15 && r - b <= 90) skin++, skinRow += y;
                }
            flat = MainFlatShare(p, doll[0] + 1, doll[1] + 1, doll[2] - 2, doll[3] - 2);
            return chest + skin > area / 8 && skin > area / 16 && chest > 0 && flat < 0.8;
        },
        20000);
    EXPECT_GT(chest + skin, area / 8) << "the figure in its box";
    EXPECT_GT(skin, area / 16) << "the figure's face in its box";
    EXPECT_GT(chest, 0) << "the figure's chest in its box";
    EXPECT_LT(flat, 0.8) << "the figure's box is one colour";
    if (chest && skin) EXPECT_LT(skinRow / (double)skin, chestRow / (double)chest) << "the head over the chest";
    // The titles page (its tab, the pages' child ~2): each title's bar reads its points towards
    // its next rank in the served label's words.
    ASSERT_TRUE(ClickUntil(
        [&] {
            return LineRect(ViewLine(TestReadFile(frames_), {kAttributesWindow, 2, ~2u}));
        },
        [&] {
            return Visible(ViewLine(TestReadFile(frames_), {kAttributesWindow, 2, 2}));
        },
        20000))
        << TestReadFile(frames_);
    for (const char* label : {"\"150 / 300 points\"", "\"900 / 1,000 points\""})
        EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).find(label) != std::string::npos; }, 10000))
            << label << "\n"
            << TestReadFile(frames_);
    Screenshot(d_, device_, "guild-4-titles");
    // Back to the factions page, where the window opened.
    ASSERT_TRUE(ClickUntil(
        [&] {
            return LineRect(ViewLine(TestReadFile(frames_), {kAttributesWindow, 2, ~1u}));
        },
        [&] {
            return Visible(ViewLine(TestReadFile(frames_), {kAttributesWindow, 2, 1}));
        },
        20000))
        << TestReadFile(frames_);
    // Its summary (child 0) names its figures as the character has them: the level (its child
    // 1), the skill points (2) and the experience on the bar (0), the same the rest of the
    // display gives.
    const MainFrameTree tree(dump = TestReadFile(frames_));
    const std::string summary = "0/2/6/" + std::to_string(kAttributesWindow) + "/0";
    EXPECT_EQ("Level", tree.Text(summary + "/1/0/0")) << dump;
    EXPECT_EQ(std::to_string(dmservice::kPlayerLevel), tree.Text(summary + "/1/0/1")) << dump;
    EXPECT_EQ("Skill Points", tree.Text(summary + "/2/0/0")) << dump;
    const auto bar = tree.frames.find(summary + "/0");
    ASSERT_NE(tree.frames.end(), bar) << dump;
    EXPECT_EQ(std::vector<std::string>{"1,400 XP"}, bar->second.quoted) << dump;
    // The pointer over the level shows its tip, which the dump lists as the root's child -1,
    // its words resolved.
    std::vector<float> level;
    ASSERT_TRUE(ViewRect(dump, {kAttributesWindow, 0, 1, 0, 0}, &level)) << dump;
    std::string tip;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            Motion(d_, device_, Middle(level), false);
            tip = MainFrameTree(TestReadFile(frames_)).TextsUnder("4294967295");
            return tip.find("level") != std::string::npos;
        },
        20000))
        << tip << TestReadFile(frames_);
    Screenshot(d_, device_, "guild-5-level-tip");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "guild-5-level-tip";
    QuitOnDisplay();
}

}  // namespace
