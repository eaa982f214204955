// The party windows in the running program, on a display, against the test service that puts
// the player (leader) and a second player in a party in the town and lists a party-search
// entry: the party window shows both players and counts them in its title, its context button
// kicks the second one, a typed name goes out as an invitation, and the party command lists the
// entry, whose request button asks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace {

class MainParty : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--party", "served"}; }

    // A frame under the game view (child 6 of the interface, the root's child 2) by the child
    // ids on the way down.
    static std::vector<float> Under(const std::string& dump, std::vector<unsigned> path) {
        path.insert(path.begin(), {2u, 6u});
        return FrameRect(dump, path);
    }
    // Whether the dump shows the frame, visible.
    static bool Visible(const std::string& dump, const std::vector<unsigned>& path) {
        std::vector<unsigned> full = path;
        full.insert(full.begin(), {2u, 6u});
        const std::string line = FrameLine(dump, full);
        return !line.empty() && line.find(" hidden") == std::string::npos;
    }
    // Clicks the middle of a frame given as {x, y, w, h} with y upwards.
    static void ClickAt(Display* d, Window w, const std::vector<float>& r) {
        HostTestClick(d, w, (int)std::lround(r[0] + r[2] / 2), (int)std::lround(768 - (r[1] + r[3] / 2)));
    }
};

TEST_F(MainParty, OnADisplayThePartyWindowAndThePartySearchActOnTheServedParty) {
    // The service's map rows give the town its party size.
    if (!InTown("party", "game: party 5 and a party-search entry sent",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::MapTables())}))
        return;

    // The party window (the view's child 89) forms the party: its roster (formation 1, invite
    // panel 8, view 0, the roster, players list 0) shows both players.
    std::string dump;
    std::vector<float> second;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            second = Under(dump, {89, 1, 8, 0, 0, 0, 0, 2});
            return !second.empty() && !Under(dump, {89, 1, 8, 0, 0, 0, 0, 1}).empty() && second[3] > 0;
        },
        30000))
        << dump;
    Screenshot(d_, device_, "party-2-window");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "party-2-window";
    // Its title counts the party against the town's maximum (the service's text 52068, "Party
    // %num1%/%num2%"): two members of the map's party size. Each member's row names its level
    // as the service gives it, the player's own and the second player's.
    const std::string title = "Party 2/" + std::to_string(dmservice::kMapPartySize);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return FrameLine(dump, {2, 6, 89}).find(" title \"" + title + "\"") != std::string::npos;
        },
        10000))
        << FrameLine(dump, {2, 6, 89});
    const std::string rows = MainFrameTree(dump).TextsUnder("0/2/6/89");
    for (unsigned level : {dmservice::kPlayerLevel, dmservice::kPartyMateLevel})
        EXPECT_NE(std::string::npos, rows.find("Level " + std::to_string(level) + "\n")) << level << "\n" << rows;
    // The player's own row carries the ready menu left of its bar (the entry's child 1), and
    // the invite panel its invite button left of the name's field (the panel's child 1): each
    // shows its picture, where the window's plain panel would show through otherwise.
    const std::pair<const char*, std::vector<unsigned>> controls[] = {{"the ready menu", {89, 1, 8, 0, 0, 0, 0, 1, 1}},
                                                                      {"the invite button", {89, 1, 8, 1}}};
    for (const auto& [name, control] : controls) {
        const std::vector<float> r = Under(dump, control);
        ASSERT_EQ(4u, r.size()) << dump;
        long drawn = 0;
        HostTestWaitFor(
            [&] {
                const std::vector<unsigned> shot = Screenshot(d_, device_, "party-2-controls");
                drawn = 0;
                for (int y = 768 - (int)(r[1] + r[3]); y < 768 - (int)r[1]; y++)
                    for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
                        const unsigned c = shot.size() == 1024 * 768 ? shot[(size_t)y * 1024 + (size_t)x] : 0;
                        drawn += std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) >= 110;
                    }
                return drawn >= 20;
            },
            15000);
        EXPECT_GE(drawn, 20) << name << " shows no picture\n" << dump;
    }

    // The second player selected, the context button kicks it.
    ClickAt(d_, device_, second);
    std::vector<float> context;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            context = Under(dump, {89, 1, 1});
            return !context.empty() && Visible(dump, {89, 1, 1});
        },
        10000))
        << dump;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickAt(d_, device_, context);
    ASSERT_TRUE(service_.WaitFor("game: party kick 0xAF (player 2)", 20000)) << service_.Output();

    // A name typed into the invite field goes out as an invitation.
    std::vector<float> field = Under(TestReadFile(frames_), {89, 1, 8, 2});
    ASSERT_FALSE(field.empty()) << TestReadFile(frames_);
    ClickAt(d_, device_, field);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TypeKeys(d_, device_, "Quill\n");
    ASSERT_TRUE(service_.WaitFor("game: party invite 0xA8 (Quill)", 20000)) << service_.Output();

    // The party command (P) in a town opens the party search (row 29, the view's child 47): its
    // party page lists the served entry in category 1 and selects the first shown one.
    PressKey(d_, device_, XK_Escape);
    PressKey(d_, device_, XK_p);
    std::vector<float> row;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            row = Under(dump, {47, 13, 0, 1, 0, 0, 1, 1, 3});
            return !row.empty() && row[3] > 0;
        },
        20000))
        << dump;
    ClickAt(d_, device_, row);
    std::vector<float> request;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            request = Under(dump, {47, 5});
            return !request.empty() && Visible(dump, {47, 5});
        },
        10000))
        << dump;
    // Each entry counts its party against the town's party size: the other party's three
    // members, the own party's two (their words come as the texts decode).
    auto sizes = [&](std::string* out) {
        const MainFrameTree search(TestReadFile(frames_));
        out->clear();
        for (const std::string& path : search.order)
            if (path.rfind("0/2/6/47/", 0) == 0 && search.frames.at(path).shown)
                for (const std::string& words : search.frames.at(path).quoted) *out += words + "\n";
        for (unsigned members : {3u, 2u})
            if (out->find(std::to_string(members) + "/" + std::to_string(dmservice::kMapPartySize) + "\n") ==
                std::string::npos)
                return false;
        return true;
    };
    std::string entries;
    EXPECT_TRUE(HostTestWaitFor([&] { return sizes(&entries); }, 10000)) << entries;
    Screenshot(d_, device_, "party-3-search");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "party-3-search";
    ClickAt(d_, device_, request);
    ASSERT_TRUE(service_.WaitFor("game: party search request 0xB3 (entry 3)", 20000)) << service_.Output();

    QuitOnDisplay();
}

// The party search's hero and henchman pages with the party, the display's hero and the
// town's henchmen served: the party command opens the search, whose heroes tab (the pages'
// child 0xFFFFFFFE) lists the hero and whose henchmen tab (0xFFFFFFFD) opens and lists both
// henchmen, each row with words, a henchman's with its name. Each page's list is its scrolling
// view's (child 0) clip's (0) content (0), its rows by the hero's id and the henchmen's agents.
class MainPartySearchPages : public MainParty {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--party", "served", "--hud", "served"}; }
};

TEST_F(MainPartySearchPages, OnADisplayTheHeroAndHenchmanPagesListTheServedMembers) {
    if (!InTown("party-pages", "game: henchmen " + std::to_string(dmservice::kHenchmanAgent) + " and " +
                                   std::to_string(dmservice::kHenchmanAgent + 1) + " listed",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::MapTables())}))
        return;
    ASSERT_TRUE(service_.WaitFor("game: hero " + std::to_string(dmservice::kHudHero) + ", speech, a hint and a blurb line sent",
                                 20000)) << service_.Output();
    PressKey(d_, device_, XK_p);
    ASSERT_TRUE(HostTestWaitFor([&] { return Visible(TestReadFile(frames_), {47, 13}); }, 20000))
        << Why();
    struct Page {
        unsigned tab, page;
        std::vector<unsigned> rows;  // the rows' item ids
    };
    const Page kPages[] = {
        {0xFFFFFFFEu, 1, {dmservice::kHudHero}},
        {0xFFFFFFFDu, 2, {dmservice::kHenchmanAgent, dmservice::kHenchmanAgent + 1}},
    };
    // A henchman's row names it (its agent's own name).
    auto named = [](unsigned id, const std::string& texts) {
        if (id < dmservice::kHenchmanAgent || id > dmservice::kHenchmanAgent + 1) return true;
        const std::u16string name = dmservice::kHenchmanNames[id - dmservice::kHenchmanAgent];
        return texts.find(std::string(name.begin(), name.end())) != std::string::npos;
    };
    for (const Page& p : kPages) {
        auto listed = [&](std::string* words) {
            const std::string dump = TestReadFile(frames_);
            const MainFrameTree tree(dump);
            words->clear();
            bool all = true;
            for (unsigned id : p.rows) {
                const std::string path = "0/2/6/47/13/" + std::to_string(p.page) + "/0/0/0/" + std::to_string(id);
                const std::string texts = tree.TextsUnder(path);
                *words += texts;
                all = all && tree.Shows(path) && !texts.empty() && texts.find('#') == std::string::npos &&
                      named(id, texts);
            }
            return all;
        };
        std::string words;
        for (int attempt = 0; attempt < 3 && !listed(&words); attempt++) {
            ClickFrame(d_, device_, frames_, {2, 6, 47, 13, p.tab}, 5000);
            HostTestWaitFor([&] { return listed(&words); }, 8000);
        }
        EXPECT_TRUE(listed(&words)) << "page " << p.page << " lists:\n"
                                    << words << "\n"
                                    << FrameLine(TestReadFile(frames_), {2, 6, 47, 13, p.page});
        Screenshot(d_, device_, "party-pages-" + std::to_string(p.page));
    }
    EXPECT_EQ("", MainAwaitWords(frames_)) << "party-pages";
    QuitOnDisplay();
}

}  // namespace
