// The world's social side when the service fails it: the unmodified program, on a display,
// against the test service whose party refuses an invitation for a player who has gone offline,
// whose town quest is removed while the quest log shows it and whose game server closes the
// connection under the walking player. Each fault ends at the screen and the words its windows
// give (read from the frame tree the program keeps in Logs/Frames.txt), a later step of the
// road still works, and the program quits with status 0, no sanitizer report and an archive
// that reads back with the town in it. The player logs in to the account's first character.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Exe/ArchiveReader.h"
#include "Service/Service.h"

namespace {

class MainSocialFault : public MainService {
protected:
    // Frames of the game screen's view ("0/2/6"): the error popup (4), the chat (12, its log
    // 4), the quest log (57: its list 3, its abandon button 0) and the party window (89: its
    // roster under 1/8/0, the invite field 1/8/2). At the character selection the error box of
    // a closed game connection (17, its button 0/5).
    inline static const std::string kView = "0/2/6";
    inline static const std::string kErrorPopup = kView + "/4";
    inline static const std::string kChatLog = kView + "/12/4";
    inline static const std::string kQuestLog = kView + "/57";
    inline static const std::string kParty = kView + "/89";
    inline static const std::string kClosedErrorBox = "0/2/17";

    std::vector<std::string> ServiceArgs() override {
        return {"--party", "served", "--party-invite", "gone", "--quest", "removed", "--drop-game", "walk"};
    }

    MainFrameTree Tree() { return MainFrameTree(Dump()); }
    bool TreeShows(const std::function<bool(const MainFrameTree&)>& test, int ms) {
        return HostTestWaitFor([&] { return test(Tree()); }, ms);
    }
    bool Shows(const std::string& path, int ms) {
        return TreeShows([&](const MainFrameTree& t) { return t.Shows(path); }, ms);
    }
    // The paths at and under the path, one a line (for a failure's message).
    static std::string PathsUnder(const MainFrameTree& tree, const std::string& path) {
        std::string out;
        for (const std::string& at : tree.order)
            if (at == path || at.rfind(path + "/", 0) == 0)
                out += at + (tree.frames.at(at).shown ? "" : " hidden") + " \"" + tree.frames.at(at).text + "\"\n";
        return out;
    }
    // Clicks the middle of a shown frame; false when it is not shown.
    bool Click(const std::string& path) {
        const MainFrameTree tree = Tree();
        if (!tree.Shows(path)) return false;
        const MainFrameTree::Frame& f = tree.frames.at(path);
        HostTestClick(d_, device_, (int)(f.x + f.width / 2), 768 - (int)(f.y + f.height / 2));
        return true;
    }
    // Presses a window's key until the window is there, or gone (a press the view has not
    // taken yet is lost; one more would toggle it back).
    bool ToggleByKey(KeySym key, const std::string& path, bool open) {
        return KeyUntil(key, [&] { return Tree().Shows(path) == open; });
    }
    // The back key held until the service hears a walk after `heard` bytes of its journal.
    bool Walk(size_t heard) {
        return HoldKey(
            d_, device_, XK_s,
            [&] {
                const std::string all = service_.Output();
                const std::string since = heard < all.size() ? all.substr(heard) : "";
                return since.find("game: move request") != std::string::npos ||
                       since.find("game: connection dropped at a walk") != std::string::npos;
            },
            30000);
    }
};

TEST_F(MainSocialFault, OnADisplayTheWorldsSocialFaultsEndAtTheirWordsAndTheProgramGoesOn) {
    if (!InTown("socialfault", "game: party 5 and a party-search entry sent")) return;

    // An invitation by name for a player who has gone offline: the party refuses it with its
    // error, whose text the view's error popup shows and the chat's log keeps; the party stays
    // as it was, both players in it.
    const std::string gone = "That player is not online.";
    {
        ASSERT_TRUE(Shows(kParty + "/1/8/0/0/0/0/2", 60000)) << PathsUnder(Tree(), kParty);
        bool invited = false;
        for (int attempt = 0; attempt < 3 && !invited; attempt++) {
            ASSERT_TRUE(Click(kParty + "/1/8/2")) << PathsUnder(Tree(), kParty);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int k = 0; k < 8; k++) PressKey(d_, device_, XK_BackSpace);
            TypeKeys(d_, device_, "Orrin\n");
            invited = service_.WaitFor("game: party invite 0xA8 (Orrin), refused: the player is gone (code " +
                                           std::to_string(dmservice::kPartyGoneCode) + ")",
                                       5000);
        }
        ASSERT_TRUE(invited) << Why();
        EXPECT_TRUE(TreeShows(
            [&](const MainFrameTree& t) { return t.Shows(kErrorPopup) && t.Text(kErrorPopup) == gone; }, 10000))
            << PathsUnder(Tree(), kErrorPopup);
        Screenshot(d_, device_, "socialfault-2-gone");
        EXPECT_TRUE(TreeShows(
            [&](const MainFrameTree& t) { return t.TextsUnder(kChatLog, false).find(gone) != std::string::npos; },
            10000))
            << PathsUnder(Tree(), kChatLog);
        const MainFrameTree tree = Tree();
        EXPECT_TRUE(tree.Shows(kParty + "/1/8/0/0/0/0/1") && tree.Shows(kParty + "/1/8/0/0/0/0/2"))
            << PathsUnder(tree, kParty);
        // The title's words are made after the roster's entries, later still on a busy machine.
        EXPECT_TRUE(HostTestWaitFor(
            [&] {
                return FrameLine(Dump(), {2, 6, 89}).find(" title \"Party 2/") != std::string::npos;
            },
            30000))
            << FrameLine(Dump(), {2, 6, 89});
        EXPECT_TRUE(tree.Shows(kParty + "/1/8/2")) << PathsUnder(tree, kParty);
        EXPECT_EQ("", MainAwaitWords(frames_)) << "socialfault-2-gone";
        PressKey(d_, device_, XK_Escape);  // the keys leave the invite field
    }

    // The quest log lists the town's quest; the player chooses it, which asks the server to
    // make it the active quest, and the server removes the quest instead: the log lists
    // nothing, shows none of its texts and offers no abandon.
    {
        ASSERT_TRUE(ToggleByKey(XK_l, kQuestLog, true)) << Why();
        std::string entry;
        ASSERT_TRUE(TreeShows(
            [&](const MainFrameTree& t) {
                for (const std::string& at : t.order)
                    if (at.rfind(kQuestLog + "/3/", 0) == 0 && t.Shows(at) && t.frames.at(at).text == "Ward")
                        entry = at;
                return !entry.empty();
            },
            20000))
            << PathsUnder(Tree(), kQuestLog);
        Screenshot(d_, device_, "socialfault-3-quest-log");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "socialfault-3-quest-log";
        ASSERT_TRUE(Click(entry)) << PathsUnder(Tree(), kQuestLog);
        ASSERT_TRUE(service_.WaitFor("game: active quest request 0x16 (quest 1), the quest removed", 20000)) << Why();
        auto removed = [&](const MainFrameTree& t) {
            const std::string texts = t.TextsUnder(kQuestLog, false);
            for (const char* word : {"Ward", "Stand by the gate", "Reach the town", "Keep watch over the town gate."})
                if (texts.find(word) != std::string::npos) return false;
            return t.Shows(kQuestLog) && !t.Shows(kQuestLog + "/0");
        };
        EXPECT_TRUE(TreeShows(removed, 10000)) << PathsUnder(Tree(), kQuestLog);
        Screenshot(d_, device_, "socialfault-4-quest-removed");
        EXPECT_EQ("", MainAwaitWords(frames_)) << "socialfault-4-quest-removed";
        // Closed and opened again, the log is as empty.
        ASSERT_TRUE(ToggleByKey(XK_l, kQuestLog, false)) << Why();
        ASSERT_TRUE(ToggleByKey(XK_l, kQuestLog, true)) << Why();
        EXPECT_TRUE(TreeShows(removed, 10000)) << PathsUnder(Tree(), kQuestLog);
        ASSERT_TRUE(ToggleByKey(XK_l, kQuestLog, false)) << Why();
    }

    // The game connection dropped under the walking player: back at the character selection
    // with the error of the closed connection; its button takes it away, and the player plays
    // again into the town, where the party is whole and a walk reaches the server.
    {
        const size_t heard = service_.Output().size();
        ASSERT_TRUE(Walk(heard)) << Why();
        ASSERT_TRUE(service_.WaitFor("game: connection dropped at a walk", 10000)) << Why();
        ASSERT_TRUE(TreeShows([](const MainFrameTree& t) { return t.screen == 2 && t.Shows(kClosedErrorBox); }, 60000))
            << Dump() << Why();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Screenshot(d_, device_, "socialfault-5-dropped");
        const MainFrameTree tree = Tree();
        EXPECT_EQ("The connection to the server was lost. (error 007)\n", tree.TextsUnder(kClosedErrorBox)) << Dump();
        EXPECT_FALSE(tree.Has(kParty)) << PathsUnder(tree, kParty);
        EXPECT_EQ("", MainAwaitWords(frames_)) << "socialfault-5-dropped";
        ASSERT_TRUE(Click(kClosedErrorBox + "/0/5")) << Dump();
        ASSERT_TRUE(TreeShows([](const MainFrameTree& t) { return t.screen == 2 && !t.Has(kClosedErrorBox); }, 30000))
            << Dump();

        const size_t replay = service_.Output().size();
        auto entered = [&] {
            const std::string all = service_.Output();
            return all.find("game: party 5 and a party-search entry sent", replay) != std::string::npos;
        };
        for (int i = 0; i < 6 && !(i && HostTestWaitFor(entered, 10000)); i++) HostTestClick(d_, device_, 934, 728);
        ASSERT_TRUE(HostTestWaitFor(entered, 120000)) << Why();
        ASSERT_TRUE(TreeShows([](const MainFrameTree& t) { return t.screen == 8; }, 120000)) << Dump() << Why();
        EXPECT_TRUE(Shows(kParty + "/1/8/0/0/0/0/2", 60000)) << PathsUnder(Tree(), kParty);
        // The title's words are made after the roster's entries, later still on a busy machine.
        EXPECT_TRUE(HostTestWaitFor(
            [&] {
                return FrameLine(Dump(), {2, 6, 89}).find(" title \"Party 2/") != std::string::npos;
            },
            30000))
            << FrameLine(Dump(), {2, 6, 89});
        const size_t walk = service_.Output().size();
        EXPECT_TRUE(Walk(walk)) << Why();
        EXPECT_NE(std::string::npos, service_.Output().find("game: move request", walk)) << Why();
        Screenshot(d_, device_, "socialfault-6-again");
    }

    QuitOnDisplay();
    const std::string out = TestReadFile(root_ + ".out");
    for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "Assertion"})
        EXPECT_EQ(std::string::npos, out.find(report)) << report << "\n" << out;
    // The archive reads back whole, with the town and the dependency table in it.
    archive_reader::Archive archive;
    std::string why;
    ASSERT_TRUE(archive_reader::Read(TestReadFile(root_ + "/Dm.dat"), &archive, &why)) << why;
    EXPECT_EQ(1u, archive.files.count(dmservice::kMapFileId));
    EXPECT_EQ(1u, archive.files.count(dmservice::kTableFileId));
}

// The townsperson's dialogue offers an option of the web-link kind whose link id names no web
// link: clicked, it opens nothing and answers the dialogue at once, as an option without a link
// does, and the program goes on to quit as usual.
class MainDialogueLink : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--vendor", "served", "--townsperson", "talks", "--dialogue-link", "unknown"};
    }
};

TEST_F(MainDialogueLink, OnADisplayAnOptionOfAnUnknownWebLinkAnswersTheDialogue) {
    if (!InTown("dialogue-link", "game: announcement sent")) return;
    InteractWithTownsperson(d_, device_, root_);
    if (HasFatalFailure()) return;
    // The dialogue (the view's child 43) with the option, found by its label.
    const std::string label = " \"" + dmservice::Narrow(dmservice::kDialogueLinkLabel) + "\"";
    std::vector<float> option;
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = Dump();
            const size_t at = dump.find(label);
            if (at == std::string::npos || FrameLine(dump, {2, 6, 43}).empty()) return false;
            const size_t begin = dump.rfind('\n', at) + 1;
            option = LineRect(dump.substr(begin, dump.find('\n', at) - begin));
            return option.size() == 4 && option[2] > 0;
        },
        30000))
        << dump << Why();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, option);
    EXPECT_TRUE(service_.WaitFor(
        "game: dialogue answer 0x41 (value " + std::to_string(dmservice::kDialogueLinkValue) + ")", 20000))
        << Why() << Dump();
    Screenshot(d_, device_, "dialogue-link-answered");
    QuitOnDisplay(kEveryReport);
}

}  // namespace
