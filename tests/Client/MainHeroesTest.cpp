// A PvP character's heroes in the running program, on a display, against the test service:
// the first hero's activation names an inventory other than its agent, the second hero's
// inventory comes only after the first has been given an item. The inventory window shows
// each hero in turn: the equipment template windows (save, code, load) open for the hero whose
// inventory has not come and ask nothing, its figure takes no weapon; for the first hero the
// save window asks for the equipment of its own inventory and its figure takes the weapon,
// which brings the second hero's inventory, whose save window then asks for it; the PvP item
// window asks for the chosen hero's equipment by the same inventory. Each of these windows stands
// in a place of its own with its controls inside it, in words.
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainHeroes : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--inventory", "served", "--hud", "served", "--pvp", "served"};
    }

    // The inventory window (the view's child 35): its bag strip, open bag, equipment pane with
    // the figure, the templates menu and the PvP item button, and its roster of portraits.
    static constexpr unsigned kWindow = 35, kStrip = 6, kPane = 7, kRoster = 9;
    static constexpr unsigned kEquipSets = 1, kDoll = 2, kPvpButton = 14, kTemplates = 16, kMenu = 0, kOpener = 0,
                              kList = 1;
    // The templates menu's entries for a character, in the order it adds them.
    static constexpr unsigned kLoadEntry = 0, kSaveEntry = 1, kManageEntry = 2, kCodeEntry = 3;
    // The equipment template windows, the PvP item window with its roster and the equipment sets
    // window.
    static constexpr unsigned kCodeWindow = 64, kLoadWindow = 66, kManageWindow = 68, kSaveWindow = 69, kPvpWindow = 56,
                              kEquipSetsWindow = 39;
    static constexpr unsigned kPortrait = 0x1000000;
    // The PvP item window's roster and its pages.
    static constexpr unsigned kPvpRoster = 0, kPvpPages = 3;

    // Whether the equipment pane shows a hero: the player's own buttons are hidden.
    bool PaneShowsHero() {
        const std::string line = FrameLine(Dump(), InView({kWindow, kPane, kEquipSets}));
        return !line.empty() && !Visible(line);
    }
    bool ClickPortrait(unsigned agent, bool hero) {
        return ClickUntil(
            [&] {
                return FrameRect(Dump(), InView({kWindow, kRoster, kPortrait + agent}));
            },
            [&] { return PaneShowsHero() == hero; }, 20000);
    }
    // Chooses a hero in the inventory's roster: the player first, then the hero, each until the
    // pane shows it.
    void Choose(unsigned agent) {
        const std::string journal = service_.Output();
        const size_t at = journal.find("agents announced (player ");
        ASSERT_NE(std::string::npos, at) << journal;
        const unsigned player = (unsigned)std::stoul(journal.substr(at + 25));
        if (PaneShowsHero()) ASSERT_TRUE(ClickPortrait(player, false)) << Dump();
        ASSERT_TRUE(ClickPortrait(agent, true)) << "no portrait of agent " << agent << "\n" << Dump();
    }
    // Whether a window of the view stands in a place of its own (not the view's corner, where a
    // window stands that no place is given) and holds its controls: each shown child lies inside the window and shows
    // words, not text ids; one that shows words has room for them. What is wrong, empty when nothing.
    std::string NotWhole(const std::string& dump, unsigned window) {
        MainDumpLine w;
        const std::string head = FrameLine(dump, InView({window}));
        if (!MainParseDumpLine(head, &w)) return "no window";
        std::string wrong;
        if (w.x == 0 && w.y == 0) wrong += "the window stands in the view's corner: " + head + "\n";
        if (MainTextHasId(w.rest)) wrong += "the window's title is a text id: " + head + "\n";
        std::istringstream lines(dump);
        bool inside = false;
        size_t children = 0;
        for (std::string line; std::getline(lines, line);) {
            MainDumpLine c;
            if (line == head) {
                inside = true;
                continue;
            }
            if (!inside || !MainParseDumpLine(line, &c)) continue;
            if (c.depth <= w.depth) break;
            if (c.depth != w.depth + 1 || c.hidden) continue;
            children++;
            // A part with nothing to show (a summary of no template) may take no room.
            if ((c.width <= 0 || c.height <= 0) && c.rest.find('"') != std::string::npos)
                wrong += "a child has no room for its words: " + line + "\n";
            if (c.x < w.x - 1 || c.y < w.y - 1 || c.x + c.width > w.x + w.width + 1 ||
                c.y + c.height > w.y + w.height + 1)
                wrong += "a child lies outside the window: " + line + "\n";
            if (MainTextHasId(c.rest)) wrong += "a child shows a text id: " + line + "\n";
        }
        if (children == 0) wrong += "the window shows no child\n";
        return wrong;
    }
    void ExpectWhole(unsigned window) {
        std::string dump, wrong;
        HostTestWaitFor(
            [&] {
                dump = Dump();
                wrong = NotWhole(dump, window);
                return wrong.empty();
            },
            10000);
        EXPECT_EQ("", wrong) << "window " << window << "\n" << dump;
        Screenshot(d_, device_, "heroes-window-" + std::to_string(window));
    }
    // What a part of a window shows: its ids from the window, and a piece of its dump line (its
    // text, or the words its drawing puts on the screen).
    struct Shows {
        std::vector<unsigned> path;
        std::string words;
    };
    // The words each part of a window shows (they come with the string files the program asks
    // for on the way, within a moment): what is wrong, empty when nothing.
    std::string Missing(const std::string& dump, unsigned window, const std::vector<Shows>& parts) {
        std::string wrong;
        for (const Shows& part : parts) {
            std::vector<unsigned> ids = {window};
            ids.insert(ids.end(), part.path.begin(), part.path.end());
            const std::string line = FrameLine(dump, InView(ids));
            if (line.find(part.words) == std::string::npos) wrong += "not " + part.words + ": " + line + "\n";
        }
        return wrong;
    }
    void ExpectShows(unsigned window, const std::vector<Shows>& parts) {
        std::string dump, wrong;
        HostTestWaitFor(
            [&] {
                dump = Dump();
                wrong = Missing(dump, window, parts);
                return wrong.empty();
            },
            10000);
        EXPECT_EQ("", wrong) << "window " << window << "\n" << dump;
    }
    // The open templates menu's entries each read their words, whole, and the load, save and
    // code entries show their icons: pixels of its colour within the entry.
    void ExpectMenuIcons() {
        const unsigned colours[4] = {dmservice::kTemplateLoadColour, dmservice::kTemplateSaveColour,
                                     dmservice::kTemplateManageColour, dmservice::kTemplateCodeColour};
        const char* words[4] = {"\"Load Template\"", "\"Save Template\"", "\"Manage Templates\"",
                                "\"Template Code\""};
        std::string wrong, dump;
        HostTestWaitFor(
            [&] {
                dump = Dump();
                const std::vector<unsigned> pixels = Screenshot(d_, device_, "heroes-templates-menu");
                wrong.clear();
                for (unsigned entry = 0; entry < 4; entry++) {
                    const std::string line = FrameLine(dump, InView({kWindow, kPane, kTemplates, kMenu, kList, entry, 1}));
                    if (line.find(words[entry]) == std::string::npos || line.find(" needs ") != std::string::npos)
                        wrong += "entry " + std::to_string(entry) + " reads: " + line + "\n";
                    if (entry == kManageEntry) continue;
                    const std::vector<float> r =
                        FrameRect(dump, InView({kWindow, kPane, kTemplates, kMenu, kList, entry}));
                    long n = 0;
                    for (int y = r.size() == 4 ? 768 - (int)(r[1] + r[3]) : 0; r.size() == 4 && y < 768 - (int)r[1]; y++)
                        for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++)
                            if (x >= 0 && y >= 0 && x < 1024 && y < 768 && pixels.size() == 1024u * 768u)
                                n += Near(pixels[(size_t)y * 1024 + (size_t)x], colours[entry]);
                    if (n < 20) wrong += "entry " + std::to_string(entry) + ": " + std::to_string(n) + " pixels of its icon\n";
                }
                return wrong.empty();
            },
            10000);
        EXPECT_EQ("", wrong) << dump;
    }
    static bool Near(unsigned a, unsigned b) {
        for (int shift : {0, 8, 16})
            if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 40) return false;
        return true;
    }
    // Opens an equipment template window from the templates menu's entry, checks the words its
    // parts show, then closes it.
    void OpenAndClose(unsigned entry, unsigned window, const std::vector<Shows>& parts = {}) {
        ASSERT_TRUE(OpenFromMenu({kWindow, kPane, kTemplates, kMenu, kOpener},
                                 {kWindow, kPane, kTemplates, kMenu, kList, entry}, {window},
                                 [&] { ExpectMenuIcons(); }))
            << "no window " << window << "\n"
            << Dump() << Why();
        ExpectShows(window, parts);
        ExpectWhole(window);
        ASSERT_TRUE(CloseByBox({window})) << Dump();
    }
    // Drags the item at the open bag's first position onto the shown character's figure, round
    // the bag strip.
    void DragToFigure() {
        std::vector<float> window, from, to;
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                const std::string dump = Dump();
                return ViewRect(dump, {kWindow}, &window) && ViewRect(dump, {kWindow, 0, 2}, &from) &&
                       ViewRect(dump, {kWindow, kPane, kDoll}, &to) && from[2] > 0 && to[2] > 0;
            },
            20000))
            << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        DragFromTo(d_, device_, Middle(from), Middle(to), RoundTheStrip(window, Middle(from), Middle(to)));
    }
    // The equipment template windows' parts that show words, for a hero of that name: the
    // browser's path line names the template folder as it stands under the program's data (not
    // the host's path to it), the summary names the hero, tabs and disabled buttons read their
    // labels.
    static std::vector<Shows> SaveWords(const std::string& hero) {
        return {{{5, 1}, kFolderLine}, {{6, 5}, "\"Equipment of " + hero + "\""}, {{2}, "drawn \"Save\""}};
    }
    static std::vector<Shows> CodeWords() { return {{{1}, "drawn \"Load\""}, {{2}, "drawn \"Save\""}}; }
    static std::vector<Shows> LoadWords() { return {{{4, 1}, kFolderLine}, {{1}, "drawn \"Load\""}}; }
    static std::vector<Shows> ManagerWords() {
        return {{{0, kFirstTab}, "drawn \"Skills\""},
                {{0, kFirstTab - 1}, "drawn \"Equipment\""},
                {{0, 1, 1}, "drawn \"Delete\""},
                {{0, 1, 5, 1}, kFolderLine}};
    }
    static constexpr const char* kFolderLine = R"("Templates\\Equipment\\")";
    static constexpr unsigned kFirstTab = 0xFFFFFFFFu;  // a page control's tabs: -1, -2, ...
    static std::string Name(const char16_t* name) { return std::string(name, name + std::char_traits<char16_t>::length(name)); }

    // The share of a frame's rectangle (its dump line) on the screen whose pixels are the
    // figure's: its crimson body or its face's skin (under the roster's translucent panel).
    static double Crimson(const std::vector<unsigned>& pixels, const std::vector<float>& r) {
        if (pixels.size() != 1024u * 768u || r.size() != 4) return -1;
        long n = 0, all = 0;
        for (int y = 768 - (int)(r[1] + r[3]); y < 768 - (int)r[1]; y++)
            for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
                if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
                const unsigned c = pixels[(size_t)y * 1024 + (size_t)x];
                const unsigned red = c >> 16 & 0xFF, green = c >> 8 & 0xFF, blue = c & 0xFF;
                const bool body = red > 0x60 && red > 2 * green && red > 2 * blue;
                const bool skin = red > 0xA0 && red > green + 0x18 && green > blue + 0x18 && red > blue + 0x40;
                n += body || skin;
                all++;
            }
        return all ? (double)n / (double)all : -1;
    }
    // Whether the chosen one's ring (three units wide, ending a unit outside the frame) stands
    // above a frame's rectangle: the middle of the row three pixels above its top edge.
    static bool Ringed(const std::vector<unsigned>& pixels, const std::vector<float>& r) {
        if (pixels.size() != 1024u * 768u || r.size() != 4) return false;
        const int y = 768 - (int)(r[1] + r[3]) - 3;
        long n = 0;
        for (int x = (int)(r[0] + r[2] / 4); x < (int)(r[0] + 3 * r[2] / 4); x++)
            if (x >= 0 && y >= 0 && x < 1024 && y < 768)
                n += (pixels[(size_t)y * 1024 + (size_t)x] & 0xFFFFFF) == (dmservice::kDollChosenColour & 0xFFFFFF);
        return n > r[2] / 4;
    }
    static std::string TemplateAsked(uint32_t inventory) {
        return "game: equipment template request 0x8B (inventory " + std::to_string(inventory) + ")";
    }
};

TEST_F(MainHeroes, OnADisplayEachHerosWindowsGoByTheInventoryItsActivationNames) {
    if (!InTown("heroes", "game: hero " + std::to_string(dmservice::kLateHero) + " sent, its inventory to come"))
        return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    using dmservice::kHudHeroAgent, dmservice::kHudHeroInventory, dmservice::kLateHeroAgent,
        dmservice::kLateHeroInventory;

    // The inventory, its first bag open (the spare weapon at its first position).
    ASSERT_TRUE(KeyUntil(XK_i, [&] { return ViewShows({kWindow, kStrip, 0}, 0); })) << Dump() << Why();
    ASSERT_TRUE(ClickUntil(
        [&] {
            return FrameRect(Dump(), InView({kWindow, kStrip, 0}));
        },
        [&] {
            return ViewShows({kWindow, 0, 2}, 0);
        },
        20000))
        << Dump();

    // The player's equipment sets window, which the pane's button opens.
    ASSERT_TRUE(ClickUntil(
        [&] {
            return FrameRect(Dump(), InView({kWindow, kPane, kEquipSets}));
        },
        [&] { return ViewShows({kEquipSetsWindow}, 0); }, 20000))
        << Dump();
    ExpectWhole(kEquipSetsWindow);
    ASSERT_TRUE(CloseByBox({kEquipSetsWindow})) << Dump();

    // The second hero, whose inventory has not come: its template windows open and ask
    // nothing, and its figure takes no weapon.
    const size_t before = service_.Output().size();
    const std::string late = Name(dmservice::kLateHeroName), first = Name(dmservice::kHudHeroName);
    Choose(kLateHeroAgent);
    if (HasFatalFailure()) return;
    OpenAndClose(kSaveEntry, kSaveWindow, SaveWords(late));
    if (HasFatalFailure()) return;
    OpenAndClose(kCodeEntry, kCodeWindow, CodeWords());
    if (HasFatalFailure()) return;
    OpenAndClose(kLoadEntry, kLoadWindow, LoadWords());
    if (HasFatalFailure()) return;
    OpenAndClose(kManageEntry, kManageWindow, ManagerWords());
    if (HasFatalFailure()) return;
    DragToFigure();
    if (HasFatalFailure()) return;

    // The first hero: its save window asks for its own inventory's equipment; its figure takes
    // the weapon, asked for by the hero's agent.
    Choose(kHudHeroAgent);
    if (HasFatalFailure()) return;
    OpenAndClose(kSaveEntry, kSaveWindow, SaveWords(first));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HeardSince(before, TemplateAsked(kHudHeroInventory), 20000)) << Heard(before);
    DragToFigure();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HeardSince(before,
                           "game: hero equip request 0x37 (agent " + std::to_string(kHudHeroAgent) + ", item " +
                               std::to_string(dmservice::kInventorySpareWeapon) + ")",
                           20000))
        << Heard(before) << Why();
    EXPECT_EQ(std::string::npos, Heard(before).find("(agent " + std::to_string(kLateHeroAgent)))
        << "the second hero took a weapon without an inventory\n"
        << Heard(before);
    EXPECT_EQ(std::string::npos, Heard(before).find(TemplateAsked(kLateHeroInventory))) << Heard(before);
    EXPECT_EQ(std::string::npos, Heard(before).find(TemplateAsked(kHudHeroAgent))) << Heard(before);

    // The second hero's inventory has come: its save window asks for it.
    ASSERT_TRUE(HeardSince(before, "game: hero " + std::to_string(dmservice::kLateHero) + "'s inventory sent", 20000))
        << Heard(before);
    Choose(kLateHeroAgent);
    if (HasFatalFailure()) return;
    OpenAndClose(kSaveEntry, kSaveWindow);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HeardSince(before, TemplateAsked(kLateHeroInventory), 20000)) << Heard(before);

    // The PvP item window, opened for the second hero, asks for its equipment; choosing the
    // first hero asks for the first hero's.
    const size_t pvp = service_.Output().size();
    ASSERT_TRUE(ClickUntil(
        [&] {
            return FrameRect(Dump(), InView({kWindow, kPane, kPvpButton}));
        },
        [&] { return ViewShows({kPvpWindow}, 0); }, 20000))
        << Dump();
    ASSERT_TRUE(HeardSince(pvp, TemplateAsked(kLateHeroInventory), 20000)) << Heard(pvp);
    // Its eight pages' tabs read their whole labels.
    std::vector<Shows> tabs;
    for (const char* label :
         {"Weapons", "Caster Weapons", "Off-hand", "Chest", "Head", "Legs", "Hands", "Feet"})
        tabs.push_back({{kPvpPages, kFirstTab - (unsigned)tabs.size()}, "drawn \"" + std::string(label) + "\""});
    ExpectShows(kPvpWindow, tabs);
    ExpectWhole(kPvpWindow);
    // Its roster's portraits show the player and the two heroes, each a figure on its panel (its
    // body and face; the hair, which the portrait's framing also takes, is not counted),
    // the chosen one (the second hero, chosen in the inventory) in its ring; the places left
    // over show no figure.
    {
        const std::string journal = service_.Output();
        const size_t at = journal.find("agents announced (player ");
        ASSERT_NE(std::string::npos, at) << journal;
        const unsigned player = (unsigned)std::stoul(journal.substr(at + 25));
        std::string wrong, dump;
        HostTestWaitFor(
            [&] {
                dump = Dump();
                const std::vector<unsigned> pixels = Screenshot(d_, device_, "heroes-pvp-roster");
                wrong.clear();
                for (unsigned agent : {player, (unsigned)kHudHeroAgent, (unsigned)kLateHeroAgent}) {
                    const double share = Crimson(pixels, FrameRect(dump, InView({kPvpWindow, kPvpRoster, kPortrait + agent})));
                    if (share < 0.05) wrong += "agent " + std::to_string(agent) + "'s portrait: " + std::to_string(share) + "\n";
                    if (Ringed(pixels, FrameRect(dump, InView({kPvpWindow, kPvpRoster, kPortrait + agent}))) !=
                        (agent == kLateHeroAgent))
                        wrong += "agent " + std::to_string(agent) + "'s ring\n";
                }
                for (unsigned place = 0; place < 5; place++) {
                    const double share = Crimson(pixels, FrameRect(dump, InView({kPvpWindow, kPvpRoster, place})));
                    if (share != 0) wrong += "place " + std::to_string(place) + ": " + std::to_string(share) + "\n";
                }
                return wrong.empty();
            },
            10000);
        EXPECT_EQ("", wrong) << dump;
    }
    // The rosters share their choice: the first hero chosen in the inventory's is the PvP
    // window's too.
    Choose(kHudHeroAgent);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HeardSince(pvp, TemplateAsked(kHudHeroInventory), 20000)) << Heard(pvp);
    EXPECT_EQ(std::string::npos, Heard(pvp).find(TemplateAsked(kHudHeroAgent))) << Heard(pvp);

    QuitOnDisplay(kEveryReport);
}

}  // namespace
