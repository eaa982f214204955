// The unlock and guild registration road in the running program, on a display, against the
// test service whose townsperson offers them (and talks, so that its words over its head show
// where to click): talking to it (a click on it, then Y) opens one big "Vendor" window for its
// two records; a screenshot shows the window; profession 3 on the skill unlock page asks for
// its list, whose skills show; one of them is unlocked and shows as unlocked; on the
// registration page a typed guild name and tag found the guild, which closes the window.
// Served beside the vendor, Y trades with the merchant and the service's talk key unlocks.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sstream>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainUnlocks : public MainService {
protected:
    // The game's frame and its view; the vendor window (row 54's child) and the target frame.
    static constexpr unsigned kGame = 2, kView = 6, kVendorWindow = 72, kPages = 0, kTarget = 111;
    // The skill unlock page's children (its Unlock button, cost, list and first profession
    // button), a list group's header and an entry's tag; the second tab; the registration
    // page's Accept button and form.
    static constexpr unsigned kUnlock = 1, kCost = 6, kList = 4, kFirstProfession = 8, kGroupHeader = 0, kEntryTag = 7,
                              kSecondTab = 0xFFFFFFFE, kAccept = 0, kForm = 2;
    std::vector<std::string> ServiceArgs() override { return {"--unlocks", "served", "--townsperson", "talks"}; }
    std::vector<float> Rect(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGame, kView});
        return FrameRect(Dump(), ids);
    }
    // The direct children of a frame of the dump (by the child ids under the game view): each
    // child's id and line.
    struct Child {
        unsigned id;
        std::string line;
    };
    std::vector<Child> Children(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGame, kView});
        std::istringstream lines(Dump());
        std::string line;
        std::vector<Child> out;
        size_t depth = 0;  // the level the next id is looked for at (FrameLine's walk)
        bool inside = false;
        while (std::getline(lines, line)) {
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos || indent % 2 || line.compare(0, 6, "screen") == 0) continue;
            const size_t level = indent / 2;
            unsigned id = 0;
            if (sscanf(line.c_str() + indent, "%u", &id) != 1) continue;
            if (inside) {
                if (level <= ids.size()) break;
                if (level == ids.size() + 1) out.push_back({id, line});
                continue;
            }
            if (level == 0) {
                depth = 1;
                continue;
            }
            if (level < depth) break;
            if (level > depth || id != ids[level - 1]) continue;
            if (level == ids.size()) inside = true;
            depth = level + 1;
        }
        return out;
    }
    static bool Visible(const std::string& line) { return line.find(" hidden") == std::string::npos; }
    // A click below the words over the townsperson's head selects it.
    void Target(Display* d, Window device) {
        const unsigned words = 0x2000000 + dmservice::kTownspersonAgent;
        ASSERT_TRUE(Shows({words}, 20000)) << Dump();
        const std::vector<float> bubble = Rect({words});
        ASSERT_EQ(4u, bubble.size()) << Dump();
        const int cx = (int)(bubble[0] + bubble[2] / 2), top = (int)(768 - bubble[1]);
        bool targeted = false;
        for (int dy = 20; dy <= 240 && !targeted; dy += 20) {
            HostTestClick(d, device, cx, top + dy);
            targeted = Shows({kTarget, 2}, 2000);
        }
        ASSERT_TRUE(targeted) << "the target frame's close button\n" << Dump();
    }
    bool Shows(std::vector<unsigned> ids, int ms) {
        ids.insert(ids.begin(), {kGame, kView});
        return HostTestWaitFor(
            [&] {
                const std::string l = FrameLine(Dump(), ids);
                return !l.empty() && l.find(" hidden") == std::string::npos;
            },
            ms);
    }
};

TEST_F(MainUnlocks, OnADisplayTalkingToTheTownspersonOpensItsPagesInOneBigWindow) {
    if (!InTown("unlocks", "game: 1000 reward points sent")) return;
    EXPECT_TRUE(Rect({kVendorWindow}).empty()) << "nothing offered before the talk";

    // Y talks to the townsperson.
    Target(d_, device_);
    if (HasFatalFailure()) return;
    PressKey(d_, device_, XK_y);
    ASSERT_TRUE(service_.WaitFor("game: the townsperson's unlock and guild registration pages sent", 20000))
        << service_.Output() << Dump();

    // One window for both records, laid out big (the registration page's).
    std::vector<float> window;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            window = Rect({kVendorWindow});
            return window.size() == 4 && window[2] > 0;
        },
        20000))
        << Dump() << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_GT(window[2], 300);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Screenshot(d_, device_, "unlocks-1-window");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "unlocks-1-window";
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/unlocks-1-window.txt", Dump());

    // The skill unlock page is the first: its profession buttons 8-17 hold professions 1-8, 10
    // and 9, so profession 3 is button 10; choosing it asks for that profession's list.
    std::vector<float> profession;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            profession = Rect({kVendorWindow, kPages, 0, 10});
            return profession.size() == 4 && profession[2] > 0;
        },
        20000))
        << Dump();
    ClickRect(d_, device_, profession);
    ASSERT_TRUE(service_.WaitFor("game: skill unlock 0x41 (profession 3)", 20000)) << service_.Output() << Dump();

    // The profession's list: the skill already unlocked and the two to unlock show in the
    // list's groups (the list's view, its clip, its content, then the groups).
    const std::vector<unsigned> content = {kVendorWindow, kPages, 0, kList, 0, 0, 0};
    std::vector<std::pair<unsigned, unsigned>> entries;  // {group, skill} of the shown entries
    const bool listed = HostTestWaitFor(
        [&] {
            entries.clear();
            for (const Child& g : Children(content)) {
                std::vector<unsigned> group = content;
                group.push_back(g.id);
                for (const Child& e : Children(group))
                    if (e.id != kGroupHeader && Visible(e.line)) entries.push_back({g.id, e.id});
            }
            return entries.size() == 3;
        },
        20000);
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/unlocks-2-profession.txt", Dump());
    ASSERT_TRUE(listed) << entries.size() << " entries shown\n" << Dump();
    Screenshot(d_, device_, "unlocks-2-profession");

    // A skill to unlock (its entry has no unlocked tag) chosen shows its cost; Unlock asks for
    // it, and the entry turns unlocked when the account has it.
    auto entryPath = [&](std::pair<unsigned, unsigned> e, std::vector<unsigned> more = {}) {
        std::vector<unsigned> path = content;
        path.insert(path.end(), {e.first, e.second});
        path.insert(path.end(), more.begin(), more.end());
        return path;
    };
    auto tagged = [&](std::pair<unsigned, unsigned> e) { return Shows(entryPath(e, {kEntryTag}), 0); };
    std::pair<unsigned, unsigned> chosen{0, 0};
    for (const auto& e : entries)
        if (!tagged(e)) chosen = e;
    ASSERT_NE(0u, chosen.second) << "an entry without the unlocked tag\n" << Dump();
    ClickRect(d_, device_, Rect(entryPath(chosen)));
    ASSERT_TRUE(Shows({kVendorWindow, kPages, 0, kCost}, 20000)) << "the cost\n" << Dump();
    ClickRect(d_, device_, Rect({kVendorWindow, kPages, 0, kUnlock}));
    const std::string unlock = "game: skill unlock 0x41 (skill " + std::to_string(chosen.second) + ")";
    ASSERT_TRUE(service_.WaitFor(unlock, 20000)) << service_.Output() << Dump();
    EXPECT_TRUE(HostTestWaitFor([&] { return tagged(chosen); }, 20000)) << "the unlocked tag\n" << Dump();
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/unlocks-3-unlocked.txt", Dump());

    // The registration page: a guild name and a tag typed into their entries, Accept founds
    // the guild, and the window closes.
    ClickRect(d_, device_, Rect({kVendorWindow, kPages, kSecondTab}));
    const std::vector<unsigned> form = {kVendorWindow, kPages, 1, kForm, 0, 0};
    std::vector<unsigned> nameEdit = form, tagEdit = form;
    nameEdit.insert(nameEdit.end(), {0, 1});
    tagEdit.insert(tagEdit.end(), {1, 1});
    ASSERT_TRUE(Shows(nameEdit, 20000)) << "the name entry\n" << Dump();
    ClickRect(d_, device_, Rect(nameEdit));
    TypeKeys(d_, device_, "dusk wardens");
    ClickRect(d_, device_, Rect(tagEdit));
    TypeKeys(d_, device_, "DW");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    TestWriteFile(std::string(DM_SCREENSHOT_DIR) + "/unlocks-4-register.txt", Dump());
    Screenshot(d_, device_, "unlocks-4-register");
    // The name entry begins each word with a capital, as names are written.
    ClickRect(d_, device_, Rect({kVendorWindow, kPages, 1, kAccept}));
    ASSERT_TRUE(service_.WaitFor("game: guild registration 0x3C (price 100, name \"Dusk Wardens\", tag \"DW\")", 20000))
        << service_.Output() << Dump() << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The founded guild closes the window.
    EXPECT_TRUE(HostTestWaitFor([&] { return Rect({kVendorWindow}).empty(); }, 20000)) << Dump();

    QuitOnDisplay();
}

// Served beside the vendor, whose merchant Y interacts with: Y greets the player with the
// merchant's dialogue (its option opens the buy and sell pages, as the day's road shows), and
// the talk key opens the unlock and registration pages.
class MainUnlocksBesideVendor : public MainUnlocks {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--unlocks", "served", "--vendor", "served", "--townsperson", "talks"};
    }
};

TEST_F(MainUnlocksBesideVendor, OnADisplayYGreetsAndTheTalkKeyUnlocks) {
    if (!InTown("unlocks-vendor", "game: 1000 reward points sent")) return;
    Target(d_, device_);
    if (HasFatalFailure()) return;
    PressKey(d_, device_, XK_y);
    ASSERT_TRUE(
        service_.WaitFor("game: interaction 0x3F (agent " + std::to_string(dmservice::kTownspersonAgent) + ")", 20000))
        << service_.Output();
    ASSERT_TRUE(service_.WaitFor("game: dialogue sent", 20000)) << service_.Output();
    EXPECT_FALSE(Shows({kVendorWindow}, 2000)) << Dump();
    static_assert(dmservice::kVendorTalkKey == 'V');
    PressKey(d_, device_, XK_v);
    ASSERT_TRUE(service_.WaitFor("game: the townsperson's unlock and guild registration pages sent", 20000))
        << service_.Output();
    // The window now holds the skill unlock page, its profession buttons among its children.
    EXPECT_TRUE(Shows({kVendorWindow, kPages, 0, kFirstProfession}, 20000)) << Dump();

    QuitOnDisplay();
}

}  // namespace
