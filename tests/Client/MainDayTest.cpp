// A day in the world: the unmodified program, on a display, against the test service with
// every family it serves at once (the unlocks aside). The player logs in, creates a character
// and plays it into the town, takes the townsperson's hits, walks, trades with the second
// player and sees it in the party window, invites it by name, talks to the townsperson, buys
// from its merchant and sells it a stack of its own, opens the inventory, the skill bar, the
// deck builder, the friends and the options from the start menu, the quest log, the compass,
// the guild and the attributes, says a line in the chat that comes back, travels to the second
// map through the world map and opens its local map, logs out and quits. Each step is checked
// on the frame dump and on the requests the service journals; the pictures are kept in the
// build's screenshot folder, the words of each new window's screen checked. Nothing the
// program asks of the content may be missing or refused.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>

#include "Client/MainServiceFixture.h"
#include "Exe/ArchiveReader.h"
#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace {

class MainDay : public MainService {
protected:
    // The game screen (the root's child 2), its view (6) and the view's frames of the day.
    enum : unsigned {
        kGame = 2,
        kView = 6,
        kCompass = 13,
        kAttributes = 26,
        kDeckBuilder = 28,
        kFriends = 31,
        kGuild = 32,
        kStylist = 33,
        kInventory = 35,
        kLocalMap = 41,
        kDialogue = 43,
        kQuestLog = 57,
        kTrade = 71,
        kVendor = 72,
        kParty = 89,
        kSkillBar = 101,
        kStartMenu = 110,
        kWorldMap = 133,
    };
    // The start menu's entries of the day (its list's rows).
    enum : unsigned { kEntryDeck = 2, kEntryFriends = 4, kEntryOptions = 12 };
    // The options window: the root's child 0.
    static constexpr unsigned kOptions = 0;
    // The merchant's page control: its sell tab; the player's stack worth selling.
    static constexpr unsigned kSellTab = 0xFFFFFFFE, kSellable = dmservice::kVendorSellable;
    // The chat (the view's child 12): its message box and its log.
    enum : unsigned { kChat = 12, kChatBox = 1, kChatLog = 4 };

    // What a log line says when the program found a content file missing or refused it.
    static constexpr const char* kMissing[] = {
        "could not be opened",
        "' not found",
        "file not found",
        "failed on file",
        "Failed to load category init file",
        "Failed to load eax init file",
        "failed to open (",
        "refused by the server",
        "data file refused",
        "could not be made",
        "Attempting to re-bloat",
        "failed to bloat",
        "Failed to load message of the day file",
        "missing ui texture",
    };

    // Every family the service serves, but the unlocks (whose key binds Y as the merchant's
    // does); the townsperson talks, sells and hits.
    std::vector<std::string> ServiceArgs() override {
        return {"--free-slot", "yes",     "--townsperson", "talks",    "--townsperson", "attacks",     "--matches",
                "served",      "--party", "served",        "--items",  "served",        "--inventory", "served",
                "--vendor",    "served",  "--books",       "served",   "--guild",       "served",      "--hud",
                "served",      "--looks", "served",        "--skills", "served"};
    }
    static dmservice::Options Served() {
        dmservice::Options o;
        o.matches = o.party = o.items = o.inventory = o.vendor = o.books = o.guild = o.hud = o.looks = o.skills = true;
        return o;
    }

    bool Click(const std::vector<unsigned>& ids, int ms = 10000) {
        return ClickFrame(d_, device_, frames_, InView(ids), ms);
    }
    // Presses a window's key until the window is there (a press the view has not taken yet is
    // lost; one more while it is open would close it, and a loaded machine takes seconds to
    // answer one: a window left open by that covered the start menu).
    bool OpenByKey(KeySym key, unsigned child) {
        return KeyUntil(
            key, [&] { return ViewShows({child}, 0); }, 3, 15000);
    }
    bool CloseByKey(KeySym key, unsigned child) {
        return KeyUntil(
            key, [&] { return ViewGone({child}, 0); }, 3, 15000);
    }
    // Chooses an entry of the start menu as a player does: its button (the view's child 110)
    // opens the list, whose row is clicked; again until `done` holds, as a busy machine may
    // lose a click.
    bool FromStartMenu(unsigned entry, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 4; attempt++) {
            if (!Visible(FrameLine(Dump(), InView({kStartMenu, 0, entry})))) {
                Click({kStartMenu});
                // A second click before the list shows would close it again: a loaded machine
                // takes seconds.
                if (!ViewShows({kStartMenu, 0, entry}, 15000)) continue;
            }
            Click({kStartMenu, 0, entry});
            if (done()) return true;
        }
        return false;
    }
    // Whether two rectangles {x, y, w, h} share an area.
    static bool Overlap(const std::vector<float>& a, const std::vector<float>& b) {
        return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
    }
    // A turn of the mouse wheel (Button4 up, Button5 down) at a screen point.
    void Wheel(std::pair<int, int> at, unsigned button) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = d_;
            e.xbutton.window = device_;
            e.xbutton.root = DefaultRootWindow(d_);
            e.xbutton.button = button;
            e.xbutton.x = at.first;
            e.xbutton.y = at.second;
            e.xbutton.same_screen = True;
            XSendEvent(d_, device_, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush(d_);
    }
    // The lines of the dump from a frame of the view down through its subtree (for a
    // failure's message).
    std::string Subtree(const std::vector<unsigned>& ids) {
        const std::string dump = Dump(), first = FrameLine(dump, InView(ids));
        const size_t at = first.empty() ? std::string::npos : dump.find(first + "\n");
        if (at == std::string::npos) return "(no frame)\n";
        const size_t indent = first.find_first_not_of(' ');
        std::istringstream lines(dump.substr(at));
        std::string line, out;
        for (bool head = true; std::getline(lines, line); head = false) {
            if (!head && line.find_first_not_of(' ') <= indent) break;
            out += line + "\n";
        }
        return out;
    }
};

TEST_F(MainDay, OnADisplayADayInTheWorldReachesEveryWindowFamily) {
    if (!OnDisplay("day", {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::ServiceTables(Served()))})) return;

    // Log in by the dialog's keys; the account has a free slot, whose create button (the
    // selection's child 10) leads through the card page (its next button, child 4 of page 2)
    // to the creation screen.
    LogInToSelection(d_, device_, root_, "day");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 1, 10})) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 3\n", 0) == 0; }, 60000)) << Dump();
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 5, 2, 4})) << Dump();
    ASSERT_TRUE(service_.WaitFor("game: creation screen up", 60000)) << Why();
    // The creation screen's next button (child 12) walks its steps to the name; the name typed,
    // its create button (child 11) creates the character, which is played into the town.
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameRect(Dump(), {2, 3, 12}).size() == 4; }, 60000)) << Dump();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Screenshot(d_, device_, "day-2-creation");
    for (int step = 0; step < 5; step++) {
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 3, 12})) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    Screenshot(d_, device_, "day-3-name");
    TypeKeys(d_, device_, "Rowan Ash");
    ASSERT_TRUE(ClickFrame(d_, device_, frames_, {2, 3, 11})) << Dump();
    ASSERT_TRUE(service_.WaitFor("game: character \"Rowan Ash\" created", 30000)) << Why();
    ASSERT_TRUE(service_.WaitFor("auth: character Rowan Ash", 30000)) << Why();
    ASSERT_TRUE(service_.WaitFor("game: skills, professions and attributes sent", 180000)) << Why();
    // The first frames of the town compile their shaders on the software rasteriser.
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 8\n", 0) == 0; }, 240000)) << Dump() << Why();
    unsigned agent = 0;
    {
        const std::string journal = service_.Output();
        const size_t entry = journal.rfind("game: instance entry (agent ");
        ASSERT_NE(std::string::npos, entry) << journal;
        agent = (unsigned)std::stoul(journal.substr(entry + 28));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Screenshot(d_, device_, "day-4-town");

    // The townsperson hits: a number stands over the player's character.
    ASSERT_TRUE(service_.WaitFor("game: the townsperson attacks the player " + std::to_string(agent), 20000)) << Why();
    EXPECT_TRUE(ViewShows({0x1000000 + agent}, 30000)) << Dump();
    Screenshot(d_, device_, "day-5-hit");

    // The back key held walks the character (back, so that the townsperson ahead stays in
    // sight): the client asks the server to move it.
    {
        const size_t heard = service_.Output().size();
        // Held until the server hears the walk (a loaded machine draws a frame a second).
        EXPECT_TRUE(HoldKey(
            d_, device_, XK_s, [&] { return Heard(heard).find("game: move request") != std::string::npos; }, 30000,
            800))
            << Heard(heard) << Dump();
        Screenshot(d_, device_, "day-6-walked");
    }

    // The second player's trade proposal shows as an invitation (its view button, child 14):
    // viewed, 100 gold offered and submitted, then accepted until the service completes the
    // trade and the window closes.
    {
        ASSERT_TRUE(Click({kTrade, 14}, 30000)) << Dump();
        ASSERT_TRUE(ViewShows({kTrade, 10, 0}, 20000)) << Dump() << Why();
        Screenshot(d_, device_, "day-7-trade");
        ASSERT_TRUE(Click({kTrade, 10, 0})) << Dump();
        TypeKeys(d_, device_, "100");
        ASSERT_TRUE(Click({kTrade, 0})) << Dump();
        ASSERT_TRUE(service_.WaitFor("game: trade request 3 {100}", 20000)) << Why();
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                Click({kTrade, 2}, 1000);
                return service_.WaitFor("game: trade request 7, the trade completed", 500);
            },
            20000))
            << Why();
        EXPECT_TRUE(ViewGone({kTrade}, 20000)) << Dump();
    }

    // The party window shows the player and the second player; the second player's name typed
    // into its invite field goes out as an invitation.
    {
        ASSERT_TRUE(ViewShows({kParty, 1, 8, 0, 0, 0, 0, 2}, 20000)) << Dump();
        // Three members: the player, the second player and the hero.
        // (The title's words are made after the roster's entries.)
        EXPECT_TRUE(HostTestWaitFor(
            [&] { return FrameLine(Dump(), InView({kParty})).find(" title \"Party 3/") != std::string::npos; }, 30000))
            << Subtree({kParty});
        // It stands where the view's layout puts it, clear of the chat, the skill bar and the
        // start menu's button along the bottom.
        {
            const std::string dump = Dump();
            const std::vector<float> party = FrameRect(dump, InView({kParty}));
            ASSERT_EQ(4u, party.size()) << Subtree({kParty});
            for (unsigned other : {(unsigned)kChat, (unsigned)kSkillBar, (unsigned)kStartMenu}) {
                const std::vector<float> r = FrameRect(dump, InView({other}));
                ASSERT_EQ(4u, r.size()) << other << "\n" << dump;
                EXPECT_FALSE(Overlap(party, r)) << "the party window over child " << other << "\n"
                                                << FrameLine(dump, InView({kParty})) << "\n"
                                                << FrameLine(dump, InView({other}));
            }
        }
        // The field spans the window: clicked near its left end, again with the name typed
        // afresh when the program took the click and the keys and no invitation came.
        const std::vector<float> field = FrameRect(Dump(), InView({kParty, 1, 8, 2}));
        ASSERT_EQ(4u, field.size()) << Subtree({kParty});
        bool invited = false;
        for (int attempt = 0; attempt < 3 && !invited; attempt++) {
            HostTestClick(d_, device_, (int)field[0] + 40, (int)(768 - field[1] - field[3] / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int k = 0; k < 8; k++) PressKey(d_, device_, XK_BackSpace);
            TypeKeys(d_, device_, "Wren\n");
            const std::pair<int, int> typed = MarkInput({(int)field[0] + 40, (int)(768 - field[1] - field[3] / 2)});
            HostTestWaitFor([&] { return InputTaken(typed); }, 20000);  // the click and the keys
            invited = service_.WaitFor("game: party invite 0xA8 (Wren)", 5000);
        }
        ASSERT_TRUE(invited) << Subtree({kParty}) << Why();
        Screenshot(d_, device_, "day-8-party");
    }

    // The keys leave the invite field. The inventory the trade opened goes: it stands over the
    // stylist's buttons.
    PressKey(d_, device_, XK_Escape);
    if (Visible(FrameLine(Dump(), InView({kInventory})))) ASSERT_TRUE(CloseByKey(XK_i, kInventory)) << Dump();
    // The stylist the service opened at entry would stand over the merchant's pages, its
    // turning heads over their detail: the player cancels it (its child 1) before talking to
    // the townsperson, while no other window covers its buttons.
    const bool cancelled = HostTestWaitFor(
        [&] {
            Click({kStylist, 1}, 1000);
            return ViewGone({kStylist}, 10000);
        },
        60000);
    if (!cancelled) Screenshot(d_, device_, "day-8-stylist-stays");
    ASSERT_TRUE(cancelled) << Subtree({kStylist}) << Dump() << Why();

    // Talking to the townsperson (T targets the nearest one to talk to, Y interacts): it
    // greets the player with its dialogue, whose option opens its merchant's pages.
    {
        InteractWithTownsperson(d_, device_, root_);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(service_.WaitFor("game: dialogue sent", 30000)) << Why();
        ASSERT_TRUE(ViewShows({kDialogue}, 30000)) << Dump();
        Screenshot(d_, device_, "day-9-dialogue");
        // The option: the dialogue body's child 1, inside the view's scrolled content.
        const std::string dump = Dump();
        std::vector<float> option;
        for (unsigned clip = 0; clip < 4 && option.empty(); clip++)
            for (unsigned content = 0; content < 3 && option.empty(); content++) {
                option = FrameRect(dump, InView({kDialogue, 2, clip, content, 1}));
                if (option.size() == 4 && (option[2] <= 0 || option[3] <= 0)) option.clear();
            }
        ASSERT_EQ(4u, option.size()) << dump;
        ClickRect(d_, device_, option);
        ASSERT_TRUE(service_.WaitFor("game: dialogue answer 0x41 (value 7)", 30000)) << Why();
        ASSERT_TRUE(service_.WaitFor("game: the townsperson's buy and sell pages sent", 30000)) << Why();
    }

    // The merchant: one of its ware bought, the player's stack sold.
    {
        ASSERT_TRUE(ViewShows({kVendor, 0, 0, 4, 5, 0}, 30000)) << Dump();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Screenshot(d_, device_, "day-10-buy");
        ASSERT_TRUE(Click({kVendor, 0, 0, 0})) << Dump();
        ASSERT_TRUE(service_.WaitFor(
            "game: merchant request 0x53 (kind 1, gold " + std::to_string(2 * dmservice::kVendorWareValue) +
                ", given none, value 0, requested " + std::to_string(dmservice::kVendorWare) + " x 1)",
            20000))
            << Why();
        // The sell page (the page control's second tab) lists the player's items, three rows
        // at a time: the wheel turned over the list brings the stack worth selling into view,
        // whose row chosen shows it in the page's detail with its value; Sell sells it whole.
        const std::vector<unsigned> list = {kVendor, 0, 1, 3, 2}, pelt = {kVendor, 0, 1, 3, 2, 0, 0, 8, kSellable};
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                Click({kVendor, 0, kSellTab}, 1000);
                return ViewShows({kVendor, 0, 1, 4}, 3000);
            },
            30000))
            << Subtree({kVendor});
        ASSERT_TRUE(HostTestWaitFor([&] { return !FrameLine(Dump(), InView(pelt)).empty(); }, 20000))
            << Subtree({kVendor});
        // Every item the page shows is worth something to the merchant: no row's price (the
        // rows' number texts) reads 0, in the first rows and in those the wheel brings.
        auto worthSomething = [&](const char* where) {
            const std::string prices =
                MainFrameTree(Dump()).TextsUnder("0/2/6/" + std::to_string(kVendor) + "/0/1/3/2");
            std::istringstream rows(prices);
            for (std::string row; std::getline(rows, row);) EXPECT_NE("0", row) << where << "\n" << Subtree(list);
        };
        worthSomething("the first rows");
        // The rows show through the list's clip (its child 0).
        const std::vector<float> clip = FrameRect(Dump(), InView({kVendor, 0, 1, 3, 2, 0}));
        ASSERT_EQ(4u, clip.size()) << Subtree({kVendor});
        auto inView = [&] {
            const std::vector<float> r = FrameRect(Dump(), InView(pelt));
            return Visible(FrameLine(Dump(), InView(pelt))) && r.size() == 4 && r[1] >= clip[1] &&
                   r[1] + r[3] <= clip[1] + clip[3];
        };
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                if (!inView()) Wheel(Middle(clip), Button5);
                return HostTestWaitFor(inView, 1500);
            },
            30000))
            << Subtree(list);
        const std::string value = std::to_string(dmservice::kVendorSellableCount * dmservice::kVendorSellableValue);
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                Click(pelt, 1000);
                return HostTestWaitFor(
                    [&] {
                        const std::string detail = Subtree({kVendor, 0, 1, 2});
                        return Visible(FrameLine(Dump(), InView({kVendor, 0, 1, 2}))) &&
                               detail.find("\"Wolf Pelt\"") != std::string::npos &&
                               detail.find("\"" + value + "\"") != std::string::npos;
                    },
                    5000);
            },
            30000))
            << Subtree({kVendor});
        worthSomething("the rows about the stack");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(d_, device_, "day-11-sell");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "day-11-sell";
        // The gold carried, as the page's display shows it in platinum and gold (children 3
        // and 2): the sale adds the stack's value.
        auto carried = [&] {
            const std::string dump = Dump();
            unsigned total = 0;
            for (unsigned unit : {3u, 2u}) {
                const std::string line = FrameLine(dump, InView({kVendor, 0, 1, 3, 1, unit}));
                const size_t open = line.find('"');
                total = total * 1000 + (open == std::string::npos ? 0 : (unsigned)atoi(line.c_str() + open + 1));
            }
            return total;
        };
        const unsigned before = carried();
        const size_t heard = service_.Output().size();
        ASSERT_TRUE(Click({kVendor, 0, 1, 1})) << Subtree({kVendor});
        ASSERT_TRUE(HeardSince(heard,
                               "game: merchant request 0x50 (kind 11, gold 0, given " + std::to_string(kSellable) +
                                   ", value " + value + ", requested none)",
                               20000))
            << Heard(heard) << Subtree({kVendor});
        // The service takes the stack: it leaves the sell page's list.
        EXPECT_TRUE(ViewGone(pelt, 20000)) << Subtree(list);
        EXPECT_TRUE(HostTestWaitFor([&] { return carried() == before + std::stoul(value); }, 20000))
            << before << "\n"
            << Subtree({kVendor, 0, 1, 3, 1});
        PressKey(d_, device_, XK_Escape);
        EXPECT_TRUE(ViewGone({kVendor}, 30000)) << Dump();
    }

    // Each window of the day is a step of its own: a step that fails ends itself, and the day
    // goes on to the next window.

    // The inventory (I) with its equipment pane.
    [&] {
        ASSERT_TRUE(OpenByKey(XK_i, kInventory)) << Dump();
        EXPECT_TRUE(ViewShows({kInventory, 7}, 30000)) << Dump();
        EXPECT_TRUE(ViewShows({kInventory, 6, 0}, 30000)) << Dump();
        Screenshot(d_, device_, "day-12-inventory");
        ASSERT_TRUE(CloseByKey(XK_i, kInventory)) << Dump();
    }();

    // The skill bar shows the served skills.
    EXPECT_TRUE(ViewShows({kSkillBar, 0}, 30000)) << Subtree({kSkillBar});

    // The deck builder from the start menu's deck entry, with its deck panel (child 5) and the
    // builder's own bar (the panel's child 2); Escape closes it.
    [&] {
        ASSERT_TRUE(FromStartMenu(kEntryDeck, [&] { return ViewShows({kDeckBuilder}, 10000); })) << Dump();
        EXPECT_TRUE(ViewShows({kDeckBuilder, 5, 2}, 20000)) << Subtree({kDeckBuilder});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(d_, device_, "day-13-deck-builder");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "day-13-deck-builder";
        ASSERT_TRUE(CloseByKey(XK_Escape, kDeckBuilder)) << Subtree({kDeckBuilder});
    }();

    // The quest log (L) lists the served quest.
    [&] {
        ASSERT_TRUE(OpenByKey(XK_l, kQuestLog)) << Dump();
        EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find("\"Stand by the gate\"") != std::string::npos; }, 30000))
            << Dump();
        Screenshot(d_, device_, "day-14-quest-log");
        ASSERT_TRUE(CloseByKey(XK_l, kQuestLog)) << Dump();
    }();

    // The compass stands at the right edge.
    EXPECT_TRUE(ViewShows({kCompass}, 30000)) << Subtree({kCompass});

    // The guild (G) and the attributes (N).
    [&] {
        ASSERT_TRUE(OpenByKey(XK_g, kGuild)) << Dump();
        EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find("\"Wanderer\"") != std::string::npos; }, 20000)) << Dump();
        Screenshot(d_, device_, "day-15-guild");
        ASSERT_TRUE(CloseByKey(XK_g, kGuild)) << Dump();
        ASSERT_TRUE(OpenByKey(XK_n, kAttributes)) << Dump();
        Screenshot(d_, device_, "day-16-attributes");
        ASSERT_TRUE(CloseByKey(XK_n, kAttributes)) << Dump();
    }();

    // The friends window from the start menu's friends entry; chosen again, it closes.
    [&] {
        ASSERT_TRUE(FromStartMenu(kEntryFriends, [&] { return ViewShows({kFriends}, 10000); })) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(d_, device_, "day-17-friends");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "day-17-friends";
        ASSERT_TRUE(FromStartMenu(kEntryFriends, [&] { return ViewGone({kFriends}, 10000); })) << Dump();
    }();

    // The chat: Enter puts the keyboard in its message box, a line typed and Enter send it to
    // the service, which says it back, and the line shows in the chat's log.
    [&] {
        const size_t heard = service_.Output().size();
        PressKey(d_, device_, XK_Return);
        ASSERT_TRUE(ViewShows({kChat, kChatBox}, 10000)) << Subtree({kChat});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        TypeKeys(d_, device_, "good day\n");
        ASSERT_TRUE(HeardSince(heard, "game: chat 0x6A \"!good day\"", 20000)) << Heard(heard);
        EXPECT_TRUE(HostTestWaitFor(
            [&] {
                return Subtree({kChat, kChatLog}).find("good day\"") != std::string::npos;
            },
            10000))
            << Subtree({kChat});
        Screenshot(d_, device_, "day-18-chat");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "day-18-chat";
    }();

    // The options window (the root's child 0) from the start menu's options entry; chosen
    // again, it closes.
    [&] {
        auto options = [&] { return FrameLine(Dump(), {kOptions}); };
        ASSERT_TRUE(
            FromStartMenu(kEntryOptions, [&] { return HostTestWaitFor([&] { return Visible(options()); }, 10000); }))
            << Dump() << Why();
        // It stands on the screen, where its layout puts it (right of the party window).
        const std::vector<float> window = FrameRect(Dump(), {kOptions});
        ASSERT_EQ(4u, window.size()) << options();
        EXPECT_TRUE(window[2] > 100 && window[3] > 100 && window[0] >= 0 && window[1] >= 0 &&
                    window[0] + window[2] <= 1024 && window[1] + window[3] <= 768)
            << options();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(d_, device_, "day-19-options");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "day-19-options";
        ASSERT_TRUE(FromStartMenu(kEntryOptions, [&] {
            return HostTestWaitFor([&] { return options().empty(); }, 10000);
        })) << options();
    }();

    // The world map (M): the second map's tag opens its popup, whose Travel button sends the
    // player there.
    {
        ASSERT_TRUE(OpenByKey(XK_m, kWorldMap)) << Dump();
        const unsigned second = 8 + 2;
        ASSERT_TRUE(ViewShows({kWorldMap, second}, 30000)) << Dump();
        Screenshot(d_, device_, "day-20-world-map");
        const size_t heard = service_.Output().size();
        ASSERT_TRUE(Click({kWorldMap, second})) << Dump();
        ASSERT_TRUE(ViewShows({kWorldMap, 5, 2}, 30000)) << Dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(Click({kWorldMap, 5, 2})) << Dump();
        ASSERT_TRUE(HeardSince(heard, "game: travel request 0xB8 (map 2), sent on to the authentication server", 15000))
            << Heard(heard);
        ASSERT_TRUE(HeardSince(heard, "auth: play (map 2)", 15000)) << Heard(heard);
        ASSERT_TRUE(HeardSince(heard, "game: instance entry (agent " + std::to_string(agent) + ", map 2)", 30000))
            << Heard(heard);
        ASSERT_TRUE(HeardSince(heard, "game: map loaded, in game", 120000)) << Heard(heard) << Why();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 8\n", 0) == 0; }, 60000)) << Dump();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Screenshot(d_, device_, "day-21-second-map");
    }

    // The local map (U) on the second map, where the view's layout puts it (the town, which the
    // matches make a map of type 4, has no local map to open).
    [&] {
        ASSERT_TRUE(OpenByKey(XK_u, kLocalMap)) << Dump() << Why();
        const std::vector<float> local = FrameRect(Dump(), InView({kLocalMap}));
        ASSERT_EQ(4u, local.size()) << Subtree({kLocalMap});
        EXPECT_FLOAT_EQ(dmservice::kLocalMapRect[2], local[2]);
        EXPECT_FLOAT_EQ(dmservice::kLocalMapRect[3], local[3]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(d_, device_, "day-22-local-map");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "day-22-local-map";
        ASSERT_TRUE(CloseByKey(XK_u, kLocalMap)) << Dump();
    }();

    // The game menu's key (F10): its middle answer logs out to the character selection.
    {
        PressKey(d_, device_, XK_F10);
        ASSERT_TRUE(ClickFrame(d_, device_, frames_, {1, 4}, 30000)) << Dump();
        ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 2\n", 0) == 0; }, 60000)) << Dump() << Why();
        Settled(d_, device_, "day-23-logged-out");
    }

    QuitOnDisplay();
    archive_reader::Archive archive;
    std::string why;
    EXPECT_TRUE(archive_reader::Read(TestReadFile(root_ + "/Dm.dat"), &archive, &why)) << why;
    // Nothing the start-up, the screens and the windows of the day asked for was missing or
    // refused.
    const std::string log = Log();
    for (const char* missing : kMissing) EXPECT_EQ(std::string::npos, log.find(missing)) << missing << "\n" << log;
}

}  // namespace
