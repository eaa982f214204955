// The road a new player takes through the unmodified program against the test service, as the
// road's walk (MainLayoutTest.cpp) takes it on a display: the login screen and its download
// status's tip, the character selection and its quit question, character creation step by step
// and a chapter the account lacks (with a free slot), the loading screen, the town and its quit
// question, every window the run's keys and the start menu open with each of their tabs, the
// item windows a used item opens (the salvage dialog, the dye window, a book), the chat, the person in
// the town with its pages, and the world map. At every stop the test's own check reads the frame
// dump; the pictures are kept in the build's screenshot folder.
#pragma once
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

// A run of the service: its switches as the test gives them, the keys its content binds to
// windows (the key and the view's child the window is), and whether the account has a free
// slot (creation is on the road then).
struct MainRun {
    const char* name;
    std::vector<std::string> switches;
    std::vector<std::pair<KeySym, unsigned>> keys;
    bool freeSlot;
};

// The default run (./build.sh run's switches) and the run with every content switch.
inline std::vector<MainRun> MainRoadRuns() {
    const std::vector<std::string> base = {"--vendor",    "served", "--party",  "served", "--guild",       "served",
                                           "--inventory", "served", "--skills", "served", "--townsperson", "talks",
                                           "--notices",   "served"};
    std::vector<std::string> every = base;
    for (const char* s : {"--free-slot", "yes", "--hud", "served", "--looks", "served", "--items", "served", "--books",
                          "served", "--matches", "served"})
        every.push_back(s);
    // I: inventory, L: quest log, N: attributes, G: guild, P: party search; U: the local map
    // (which the match town of the run with every switch has not); H: the hero's commander, C:
    // score chart, O: the observer's game selection.
    const std::vector<std::pair<KeySym, unsigned>> keys = {{XK_i, 35}, {XK_l, 57}, {XK_n, 26}, {XK_g, 32}, {XK_p, 47}};
    std::vector<std::pair<KeySym, unsigned>> local = keys, more = keys;
    local.push_back({XK_u, 41});
    for (const auto& k : std::vector<std::pair<KeySym, unsigned>>{{XK_h, 18}, {XK_c, 59}, {XK_o, 44}})
        more.push_back(k);
    return {{"DefaultRun", base, local, false}, {"EveryContentSwitch", every, more, true}};
}

class MainRoad : public MainService, public ::testing::WithParamInterface<MainRun> {
protected:
    // The game screen (the root's child 2) and its view (6); the view's windows of the road.
    enum : unsigned {
        kGame = 2,
        kPregame = 5,         // the pre-game screen under the game screen
        kDownloadStatus = 3,  // its download status
        kView = 6,
        kArrivalName = 0,  // the map's name over the view on arrival, which fades by itself
        kAnnouncement = 25,
        kStylist = 33,
        kDialogue = 43,
        kVendor = 72,
        kInventory = 35,  // its bags' strip (6) and the open bag (0) with its positions from 2
        kDye = 29,
        kSalvage = 58,
        kBook = 10,  // the book a used book opens
        kChat = 12,
        kStartMenu = 110,
        kWorldMap = 133,
    };
    // The start menu's entries that open a window no key opens: all bags, the deck builder, the
    // friends, the help guide, the options (the root's child 0), and the window each opens.
    struct Entry {
        unsigned row, child;
        bool root;
    };

    std::vector<std::string> ServiceArgs() override { return GetParam().switches; }

    // The view's windows (the window table's children 18-74, the party window, 89, and the book
    // reader, 10) that stand over the chat (the view's child 12) or the start menu's button
    // (110), or at the view's bottom left corner, where a window that no form places opens; a
    // line each.
    static std::string WindowPlaceFaults(const std::string& dump) {
        std::string out;
        // The notify texts' line (96) too: it has a place of its own, not the view's corner.
        std::vector<unsigned> windows = {89, kBook, 96};
        for (unsigned child = 18; child <= 74; child++) windows.push_back(child);
        for (unsigned window : windows) {
            const std::string line = FrameLine(dump, InView({window}));
            const std::vector<float> r = FrameRect(dump, InView({window}));
            if (!Visible(line) || r.size() != 4 || r[2] <= 0 || r[3] <= 0) continue;
            if (r[0] < 0.5f && r[1] < 0.5f) out += "a window at the view's corner: " + line + "\n";
            for (const unsigned clear : {(unsigned)kChat, (unsigned)kStartMenu}) {
                const std::string under = FrameLine(dump, InView({clear}));
                const std::vector<float> c = FrameRect(dump, InView({clear}));
                if (!Visible(under) || c.size() != 4) continue;
                const float w = std::min(r[0] + r[2], c[0] + c[2]) - std::max(r[0], c[0]);
                const float h = std::min(r[1] + r[3], c[1] + c[3]) - std::max(r[1], c[1]);
                if (w > 0 && h > 0)
                    out += std::string(clear == kChat ? "a window over the chat: " : "a window over the start menu's button: ") +
                           line + "\n    and: " + under + "\n";
            }
        }
        return out;
    }

    // The test's look at one stop of the road, with the dump as it stands.
    virtual void Check(const std::string& stop) = 0;
    // The test's look at a screen the road passes (kind `screen`) until kind `next` shows.
    virtual void Passing(const std::string& stop, int screen, int next) = 0;

    // The service's journal has a line that begins with `begun`.
    bool Journals(const std::string& begun, int ms) {
        return HostTestWaitFor([&] { return service_.Output().find("service: " + begun) != std::string::npos; }, ms);
    }
    bool Shows(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor([&] { return Visible(FrameLine(Dump(), ids)); }, ms);
    }
    bool Gone(const std::vector<unsigned>& ids, int ms) {
        return HostTestWaitFor([&] { return !Visible(FrameLine(Dump(), ids)); }, ms);
    }
    // A stop: its picture (kept as pixels_ for the check), then the test's check.
    std::vector<unsigned> pixels_;
    void Stop(const std::string& stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pixels_ = Screenshot(d_, device_, std::string(GetParam().name) + "-" + stop);
        SCOPED_TRACE(stop);
        Check(stop);
    }
    // A key pressed until the frame shows (a press the program has not taken yet is lost; a
    // loaded machine takes seconds to answer one).
    bool KeyUntil(KeySym key, const std::vector<unsigned>& ids, bool shown) {
        return MainService::KeyUntil(
            key, [&] { return Visible(FrameLine(Dump(), ids)) == shown; }, 3, 15000);
    }
    // Each tab of a window (the frames whose ids count down from 0xFFFFFFFF), chosen in turn
    // and looked at.
    void EachTab(const std::vector<unsigned>& window, const std::string& stop) {
        for (unsigned tab = 0xFFFFFFFFu; tab > 0xFFFFFFF0u; tab--) {
            std::string dump = Dump();
            std::vector<unsigned> found;
            // The tab bar lies anywhere under the window: the first tab of that id found.
            std::istringstream lines(dump);
            const std::string head = FrameLine(dump, window);
            if (head.empty()) return;
            bool inside = false;
            size_t depth = 0;
            std::vector<unsigned> path;
            for (std::string line; std::getline(lines, line);) {
                MainDumpLine l;
                if (!MainParseDumpLine(line, &l)) continue;
                path.resize((size_t)l.depth);
                path.push_back(l.id);
                if (line == head) {
                    inside = true, depth = (size_t)l.depth;
                    continue;
                }
                if (!inside) continue;
                if ((size_t)l.depth <= depth) break;
                if (l.id == tab && !l.hidden) {
                    found.assign(path.begin() + 1, path.end());
                    break;
                }
            }
            if (found.empty()) return;
            ClickFrame(d_, device_, frames_, found, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Stop(stop + "-tab" + std::to_string(0xFFFFFFFFu - tab));
        }
    }
    // A window of the view by its key: opened, looked at with its tabs, closed by the key.
    void WindowByKey(KeySym key, unsigned child) {
        const std::string stop = "key-" + std::string(XKeysymToString(key));
        if (!KeyUntil(key, InView({child}), true)) {
            ADD_FAILURE() << stop << ": the view's child " << child << " did not show\n" << Dump() << Why();
            return;
        }
        Stop(stop);
        EachTab(InView({child}), stop);
        EXPECT_TRUE(KeyUntil(key, InView({child}), false)) << stop << " stays\n" << Dump();
    }
    // A start menu entry (its list's row) that opens a window; chosen again, it closes.
    void WindowByMenu(const Entry& e) {
        const std::string stop = "menu-" + std::to_string(e.row);
        const std::vector<unsigned> window = e.root ? std::vector<unsigned>{e.child} : InView({e.child});
        auto choose = [&](bool open) {
            for (int attempt = 0; attempt < 4; attempt++) {
                if (!Visible(FrameLine(Dump(), InView({kStartMenu, 0, e.row})))) {
                    ClickFrame(d_, device_, frames_, InView({kStartMenu}), 10000);
                    if (!Shows(InView({kStartMenu, 0, e.row}), 15000)) continue;
                }
                ClickFrame(d_, device_, frames_, InView({kStartMenu, 0, e.row}), 5000);
                if (open ? Shows(window, 10000) : Gone(window, 10000)) return true;
            }
            return false;
        };
        if (!choose(true)) {
            ADD_FAILURE() << stop << " did not open its window\n" << Dump() << Why();
            return;
        }
        Stop(stop);
        EachTab(window, stop);
        // The options' last tab (the customise page) lays placement handles over the display's
        // windows, the start menu's button among them: the options close as a player who
        // customises closes them, by Escape.
        if (e.root)
            EXPECT_TRUE(MainService::KeyUntil(
                XK_Escape, [&] { return !Visible(FrameLine(Dump(), window)); }, 4, 5000))
                << stop << " stays\n"
                << Dump();
        else EXPECT_TRUE(choose(false)) << stop << " stays\n" << Dump();
    }
    // F10's question (the root's child 1), looked at and answered No (its last button).
    void QuitQuestion(const std::string& stop) {
        if (!KeyUntil(XK_F10, {1}, true)) {
            ADD_FAILURE() << stop << ": F10 shows no question\n" << Dump();
            return;
        }
        Stop(stop);
        PressKey(d_, device_, XK_Escape);
        EXPECT_TRUE(Gone({1}, 15000)) << stop << ": the question stays\n" << Dump();
    }

    // The item windows that a used item opens beside the inventory (I, bag 0 opened from its
    // strip): the salvage dialog (the kit used on the item it salvages), with the looks served
    // the dye window (the dye used on the leggings) and with the books served the book (used);
    // each looked at and closed by Escape, as a player closes it, then the inventory by its key.
    void ItemWindows(bool looks, bool books) {
        if (!KeyUntil(XK_i, InView({kInventory}), true)) {
            ADD_FAILURE() << "I shows no inventory\n" << Dump();
            return;
        }
        if (!Shows(InView({kInventory, 6, 0}), 20000)) {
            ADD_FAILURE() << "the inventory shows no bag strip\n" << Dump();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ClickFrame(d_, device_, frames_, InView({kInventory, 6, 0}), 5000);
        // An item used (a double click) and, unless `onto` is the item itself, a click on the
        // item it is used on; the window it opens looked at and closed by Escape.
        auto use = [&](uint32_t item, uint32_t onto, unsigned window, const std::string& stop, bool alone) {
            std::vector<float> from, to;
            if (!HostTestWaitFor(
                    [&] {
                        const std::string dump = Dump();
                        from = FrameRect(dump, InView({kInventory, 0, item + 2}));
                        to = FrameRect(dump, InView({kInventory, 0, onto + 2}));
                        return from.size() == 4 && to.size() == 4 && from[2] > 0 && to[2] > 0;
                    },
                    20000)) {
                ADD_FAILURE() << stop << ": bag 0 shows no positions " << item << " and " << onto << "\n" << Dump();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            ClickRect(d_, device_, from);
            ClickRect(d_, device_, from);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (onto != item) {
                MoveInSteps(d_, device_, Middle(from), Middle(to), false);
                ClickRect(d_, device_, to);
            }
            // The pointer off the item (whose tip would stand over the window looked at).
            Motion(d_, device_, {512, 100}, false);
            if (!Shows(InView({window}), 20000)) {
                ADD_FAILURE() << stop << ": the view's child " << window << " did not show\n" << Dump() << Why();
                return;
            }
            if (alone) EXPECT_TRUE(KeyUntil(XK_i, InView({kInventory}), false)) << "the inventory stays\n" << Dump();
            Stop(stop);
            EXPECT_TRUE(MainService::KeyUntil(
                XK_Escape, [&] { return !Visible(FrameLine(Dump(), InView({window}))); }, 4, 5000))
                << stop << " stays\n"
                << Dump();
        };
        use(dmservice::kInventorySalvageKitPosition, dmservice::kInventorySalvageTargetPosition, kSalvage, "salvage",
            false);
        if (looks) use(dmservice::kLooksDyePosition, dmservice::kLooksArmourPosition, kDye, "dye", false);
        // The book, as wide as the room between the party window and the inventory and more, is
        // looked at once the inventory is closed (it stands over the inventory's column).
        if (books) use(dmservice::kBooksBookPosition, dmservice::kBooksBookPosition, kBook, "book", true);
        else EXPECT_TRUE(KeyUntil(XK_i, InView({kInventory}), false)) << "the inventory stays\n" << Dump();
    }

    // Character creation from the selection's create button to the town: the kind of character,
    // each step (and the advertisement of a chapter the account lacks), the name and creation.
    void Create() {
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 1, 10})) << Dump();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 3\n", 0) == 0; }, 60000)) << Dump();
        // The cards rise one after the other, the last half a second after the first: the page
        // is looked at once both stand, as the steps after it are.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Stop("creation-kind");
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 2, 4})) << Dump();
        ASSERT_TRUE(service_.WaitFor("game: creation screen up", 60000)) << Why();
        ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), {2, 3, 12}).size() == 4; }, 60000)) << Dump();
        Stop("creation-campaign");
        // The middle card is the second chapter, which the account lacks: its advertisement.
        HostTestClick(d_, device_, 512, 364);
        if (Shows({2, 3, 3, 1}, 10000)) {
            Stop("creation-campaign-advert");
            ClickFrame(d_, device_, frames_, {2, 3, 3, 1, 2}, 5000);
            EXPECT_TRUE(Gone({2, 3, 3, 1}, 10000)) << Dump();
        } else {
            ADD_FAILURE() << "no advertisement for the second chapter\n" << Dump();
        }
        // Each step looked at once its title shows (a loaded machine takes seconds to build a
        // step's pages) and its cards have risen.
        const std::vector<std::pair<const char*, const char*>> steps = {{"profession", "Choose a profession"},
                                                                        {"sex", "Choose a sex"},
                                                                        {"appearance", "Choose an appearance"},
                                                                        {"body", "Choose a height and colours"},
                                                                        {"name", "Choose a name"}};
        for (const auto& [step, title] : steps) {
            ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 3, 12})) << Dump();
            const std::string quoted = "\"" + std::string(title) + "\"";
            EXPECT_TRUE(HostTestWaitFor([&] { return FrameLine(Dump(), {2, 3, 14}).find(quoted) != std::string::npos; },
                                        30000))
                << step << "\n"
                << Dump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Stop(std::string("creation-") + step);
        }
        TypeKeys(d_, device_, "Rowan Ash");
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 3, 11})) << Dump();
        ASSERT_TRUE(service_.WaitFor("game: character \"Rowan Ash\" created", 30000)) << Why();
    }

    // The whole road; a fatal failure ends it. The program's tables are the ones the service
    // gives for the run's switches, as ./build.sh run's are.
    void Walk() {
        const std::vector<std::string>& on = GetParam().switches;
        auto serves = [&](const char* what) {
            for (size_t k = 0; k + 1 < on.size(); k++)
                if (on[k] == what && on[k + 1] == "served") return true;
            return false;
        };
        dmservice::Options served;
        served.matches = serves("--matches"), served.books = serves("--books"), served.skills = serves("--skills");
        if (!OnDisplay("road", {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::ServiceTables(served))})) return;
        WalkOnDisplay();
        if (!HasFatalFailure()) QuitOnDisplay();
    }

    void WalkOnDisplay() {
        const MainRun& run = GetParam();
        // The login screen with its dialog, then the selection.
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().find("\n        11 ") != std::string::npos; }, 60000))
            << Dump();
        ASSERT_TRUE(Journals("auth: hello (build", 90000)) << service_.Output();
        Stop("login");
        // The download status in its corner, and its tip (the frame rate and the server) while
        // the pointer rests on it; then the pointer moves off again.
        const std::vector<float> status = FrameRect(Dump(), {kGame, kPregame, kDownloadStatus});
        if (status.size() == 4 && status[2] > 0 && status[3] > 0) {
            Motion(d_, device_, {(int)(status[0] + status[2] / 2), (int)(768 - (status[1] + status[3] / 2))}, false);
            if (HostTestWaitFor([&] { return Dump().find("\"Frame rate: ") != std::string::npos; }, 15000))
                Stop("login-status-tip");
            else
                ADD_FAILURE() << "the download status's tip does not read \"Frame rate\"\n" << Dump();
            Motion(d_, device_, {512, 100}, false);
        } else {
            ADD_FAILURE() << "no download status on the login screen\n" << Dump();
        }
        LogInToSelection(d_, device_, root_, run.name);
        if (HasFatalFailure()) return;
        Stop("select");
        QuitQuestion("select-quit");
        if (run.freeSlot) {
            Create();
            if (HasFatalFailure()) return;
        } else {
            HostTestClick(d_, device_, 934, 728);
            ASSERT_TRUE(Journals("auth: play (map", 60000)) << Why();
        }
        Passing("loading", 7, 8);
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 8\n", 0) == 0; }, 240000)) << Dump() << Why();
        ASSERT_TRUE(service_.WaitFor("game: the player's health, energy and experience sent", 60000)) << Why();
        EXPECT_TRUE(Gone({kGame, 0}, 30000)) << "the loading screen stays over the town\n" << Dump();
        // The town, once the announcement stands.
        EXPECT_TRUE(Shows(InView({kAnnouncement}), 30000)) << Dump();
        Stop("town");
        QuitQuestion("town-quit");
        // The stylist the town opens on arrival (with the looks served) closed by its Cancel
        // button, as a player who wants no new looks closes it.
        if (Visible(FrameLine(Dump(), InView({kStylist})))) {
            const std::vector<float> cancel = FrameRect(Dump(), InView({kStylist, 1}));
            ASSERT_EQ(4u, cancel.size()) << Dump();
            EXPECT_TRUE(ClickUntil(
                cancel, [&] { return !Visible(FrameLine(Dump(), InView({kStylist}))); }, 20000))
                << "the stylist stays\n"
                << Dump();
        }
        // The announcement closed as a player closes it, before the windows: Escape closes the
        // window in front, so with a trade proposal in front of it the first press declines that.
        EXPECT_TRUE(MainService::KeyUntil(
            XK_Escape, [&] { return !Visible(FrameLine(Dump(), InView({kAnnouncement}))); }, 4, 5000))
            << "Escape leaves the announcement up\n"
            << Dump();
        // The map's name fades by itself a few seconds after arrival; the windows come after it,
        // as a player's would (on a fast road they opened while it still faded over them).
        EXPECT_TRUE(Gone(InView({kArrivalName}), 30000)) << "the map's name stays\n" << Dump();
        for (const auto& [key, child] : run.keys) WindowByKey(key, child);
        for (const Entry& e :
             {Entry{0, 37, false}, Entry{2, 28, false}, Entry{4, 31, false}, Entry{6, 34, false}, Entry{12, 0, true}})
            WindowByMenu(e);
        ItemWindows(std::find(run.switches.begin(), run.switches.end(), "--looks") != run.switches.end(),
                    std::find(run.switches.begin(), run.switches.end(), "--books") != run.switches.end());
        // The chat: its box, then a line said and come back.
        PressKey(d_, device_, XK_Return);
        if (Shows(InView({kChat, 1}), 10000)) {
            // The chat lays its tabs' row out above the box a frame or more after the box shows:
            // the look waits for that (the layout check says so if it never comes).
            HostTestWaitFor(
                [&] {
                    const std::string dump = Dump();
                    const std::vector<float> row = FrameRect(dump, InView({kChat, 5}));
                    const std::vector<float> box = FrameRect(dump, InView({kChat, 1}));
                    return row.size() == 4 && box.size() == 4 && row[1] >= box[1] + box[3] - 0.5f;
                },
                10000);
            Stop("chat-box");
            TypeKeys(d_, device_, "good day\n");
            EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find("good day\"") != std::string::npos; }, 20000))
                << Dump();
            Stop("chat-line");
        } else {
            ADD_FAILURE() << "Enter shows no chat box\n" << Dump();
        }
        // The townsperson: its dialogue, then its merchant's pages (the option).
        InteractWithTownsperson(d_, device_, root_);
        if (HasFatalFailure()) return;
        if (Shows(InView({kDialogue}), 30000)) {
            Stop("dialogue");
            const std::string dump = Dump();
            std::vector<float> option;
            for (unsigned clip = 0; clip < 4 && option.empty(); clip++)
                for (unsigned content = 0; content < 3 && option.empty(); content++) {
                    option = FrameRect(dump, InView({kDialogue, 2, clip, content, 1}));
                    if (option.size() == 4 && (option[2] <= 0 || option[3] <= 0)) option.clear();
                }
            if (option.size() == 4) ClickRect(d_, device_, option);
            if (Shows(InView({kVendor}), 30000)) {
                Stop("vendor");
                EachTab(InView({kVendor}), "vendor");
                PressKey(d_, device_, XK_Escape);
                EXPECT_TRUE(Gone(InView({kVendor}), 30000)) << Dump();
            } else {
                ADD_FAILURE() << "the dialogue's option opens no merchant\n" << Dump() << Why();
            }
        } else {
            ADD_FAILURE() << "talking opens no dialogue\n" << Dump() << Why();
        }
        // The world map.
        if (KeyUntil(XK_m, InView({kWorldMap}), true)) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            Stop("world-map");
            KeyUntil(XK_m, InView({kWorldMap}), false);
        } else {
            ADD_FAILURE() << "M opens no world map\n" << Dump();
        }
    }
};
