// The trade and the deck builder in the running program, on a display, when the test service
// answers out of order. The trading partner refuses the player's addition after the item has
// moved to another position of its bag: the cart lets the item go, no removal is asked for, and
// the item stays the player's. The partner then changes its offer while the player's acceptance
// waits and offers again: the window warns of the change and takes a second acceptance, which
// completes the trade. A hero's skill bar opens the deck builder for the hero, whose list shows
// the skills the account has unlocked for heroes. Each run logs out or quits with status 0 and
// no sanitizer report or assertion.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

// The program on a display against the service, played into the town.
class MainItemFaultRun : public MainService {
protected:
    bool Click(const std::vector<unsigned>& ids, int ms = 20000) {
        return ClickFrame(d_, device_, frames_, InView(ids), ms);
    }
    // The frame's rectangle under the view once it shows with an area.
    bool RectOf(const std::vector<unsigned>& ids, std::vector<float>* r, int ms = 20000) {
        return HostTestWaitFor([&] { return ViewRect(Dump(), ids, r) && (*r)[2] > 0 && (*r)[3] > 0; }, ms);
    }
    // The texts shown at and under a frame of the view, one a line.
    std::string TextsUnder(const std::vector<unsigned>& ids) {
        std::string path = "0/2/6";
        for (unsigned id : ids) path += "/" + std::to_string(id);
        return MainFrameTree(Dump()).TextsUnder(path);
    }
};

class MainItemFault : public MainItemFaultRun {
protected:
    // The trade proposal with the inventory of --inventory served, and the partner's faults.
    std::vector<std::string> ServiceArgs() override {
        return {"--items",         "served",  "--inventory",     "served",
                "--trade-partner", "refuses", "--trade-partner", "changes"};
    }
    // The view's windows and parts of the test: the inventory (35) with its strip (6) and open
    // bag (0, positions from child 2); the trade window (71) with its modify (0), accept (2) and
    // warning (5) controls and the player's cart (8), its list text (0) and slot row (1).
    enum : unsigned {
        kFaultInventory = 35,
        kFaultStrip = 6,
        kFaultTrade = 71,
        kFaultModify = 0,
        kFaultAccept = 2,
        kFaultWarning = 5,
        kFaultCart = 8
    };

    // Clicks a button until the service journals the line: a click the busy program has not
    // taken within a while is clicked again (once taken, the button waits for the answer).
    bool PressUntil(const std::vector<float>& button, const std::string& line) {
        for (int attempt = 0; attempt < 4; attempt++) {
            ClickRect(d_, device_, button);
            if (service_.WaitFor(line, 15000)) return true;
        }
        return false;
    }
};

TEST_F(MainItemFault, OnADisplayARefusedAdditionAndAChangedOfferUnderTheAcceptance) {
    if (!InTown("itemfault", "game: items, weapon sets and a trade proposal sent")) return;

    // The partner's proposal, viewed: the trading controls and the player's cart.
    ASSERT_TRUE(service_.WaitFor("game: trade request 0 (partner 2)", 30000)) << Why();
    ASSERT_TRUE(ViewShows({kFaultTrade, 14}, 30000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Click({kFaultTrade, 14})) << Dump();
    std::vector<float> slot;
    ASSERT_TRUE(RectOf({kFaultTrade, kFaultCart, 1, 0}, &slot)) << Dump() << Why();

    // The inventory with its first bag open: the plain item at position 2.
    // Pressed only while the window is not there: a press would close a window already open.
    if (!ViewShows({kFaultInventory}, 0))
        ASSERT_TRUE(KeyUntil(
            XK_i, [&] { return ViewShows({kFaultInventory}, 0); }, 6, 10000))
            << Dump();
    std::vector<float> strip, plain;
    ASSERT_TRUE(RectOf({kFaultInventory, kFaultStrip, 0}, &strip)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, strip);
    ASSERT_TRUE(RectOf({kFaultInventory, 0, 2 + 2}, &plain)) << Dump();
    // The cart's slot where it stands now that the bag has laid the view out.
    ASSERT_TRUE(RectOf({kFaultTrade, kFaultCart, 1, 0}, &slot)) << Dump();
    std::vector<float> inventory;
    ASSERT_TRUE(RectOf({kFaultInventory}, &inventory)) << Dump();

    // Dragged into the cart: the addition goes out, the item moves to another position and the
    // partner refuses. The cart lets the item go and asks for no removal of what the offer never
    // held; the cart shows no item.
    const std::string added = "game: trade request 2 {" + std::to_string(dmservice::kInventoryPlain) + ", 1}";
    DragFromTo(d_, device_, Middle(plain), Middle(slot), RoundTheStrip(inventory, Middle(plain), Middle(slot)));
    ASSERT_TRUE(service_.WaitFor(added + ", the item moved and the addition refused", 20000)) << Why();
    ASSERT_TRUE(LogHas(root_, "removal of item " + std::to_string(dmservice::kInventoryPlain) + " dropped", 20000))
        << Why();
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return TextsUnder({kFaultTrade, kFaultCart}).find("Plain Stone") == std::string::npos;
        },
        20000))
        << Dump();
    EXPECT_EQ(std::string::npos, service_.Output().find("game: trade request 5")) << Why();
    Screenshot(d_, device_, "itemfault-1-refused");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "itemfault-1-refused";

    // The offer submitted and accepted: the partner changes its offer before the acceptance is
    // done and offers again. The window warns of the change and accepting is possible once more;
    // the second acceptance completes the trade and the window closes.
    ASSERT_TRUE(Click({kFaultTrade, kFaultModify})) << Dump();
    ASSERT_TRUE(service_.WaitFor("game: trade request 3 {0}", 20000)) << Why();
    std::vector<float> accept;
    ASSERT_TRUE(RectOf({kFaultTrade, kFaultAccept}, &accept)) << Dump();
    ASSERT_TRUE(PressUntil(accept, "game: trade request 7, the partner changed its offer")) << Why();
    ASSERT_TRUE(ViewShows({kFaultTrade, kFaultWarning}, 20000)) << Dump() << Why();
    EXPECT_NE(std::string::npos, TextsUnder({kFaultTrade, kFaultWarning}).find("The offer has changed.")) << Dump();
    Screenshot(d_, device_, "itemfault-2-changed");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "itemfault-2-changed";
    ASSERT_TRUE(PressUntil(accept, "game: trade request 7, the trade completed")) << Why();
    EXPECT_TRUE(ViewGone({kFaultTrade}, 20000)) << Dump();
    EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find(" gave: ") != std::string::npos; }, 20000)) << Dump();
    Screenshot(d_, device_, "itemfault-3-traded");
    QuitOnDisplay(kEveryReport);
}

// The hero of --hud served with the account's skill unlocks of --skills served.
class MainHeroDeck : public MainItemFaultRun {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--hud", "served", "--skills", "served"}; }
    // The view's hero commander (18) with its skill bar (5), and the deck builder (28) with its
    // deck panel (5), whose skill list (3) holds its groups under view 0, content 0, groups 0.
    enum : unsigned { kHeroCommander = 18, kHeroBar = 5, kHeroDeckBuilder = 28 };
};

TEST_F(MainHeroDeck, OnADisplayTheHerosSkillBarOpensTheDeckBuilderWithTheHerosSkills) {
    if (!InTown("herodeck", "game: skills, professions and attributes sent")) return;

    // H opens the hero's commander; a press the view has not taken yet is lost, one more
    // closes it again.
    std::vector<float> first;
    ASSERT_TRUE(KeyUntil(
        XK_h,
        [&] {
            return RectOf({kHeroCommander, kHeroBar, 0}, &first, 0);
        },
        10, 10000))
        << Dump() << Why();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RectOf({kHeroCommander, kHeroBar, 0}, &first);

    // A click on the bar's first slot in the town opens the deck builder for the hero.
    if (!Visible(FrameLine(Dump(), InView({kHeroDeckBuilder}))))
        ClickUntil(first, [&] { return ViewShows({kHeroDeckBuilder}, 0); }, 20000);
    ASSERT_TRUE(Visible(FrameLine(Dump(), InView({kHeroDeckBuilder})))) << Dump() << Why();

    // The list holds the hero's skills, 5 and 6, in the group of skills without attribute (0),
    // and none of the player's own pool (skill 1, three times).
    const std::vector<unsigned> group = {kHeroDeckBuilder, 5, 3, 0, 0, 0, 0};
    auto entry = [&](unsigned id) {
        std::vector<unsigned> p = InView(group);
        p.push_back(id);
        return p;
    };
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = Dump();
            return !FrameLine(dump, entry(dmservice::kSkillsHeroSkills[0])).empty() &&
                   !FrameLine(dump, entry(dmservice::kSkillsHeroSkills[1])).empty();
        },
        20000))
        << dump << Why();
    EXPECT_TRUE(FrameLine(dump, entry(dmservice::kSkillsPoolSkill)).empty()) << dump;
    EXPECT_TRUE(FrameLine(dump, InView({kHeroDeckBuilder, 5, 4})).empty()) << "no empty-list note\n" << dump;
    Screenshot(d_, device_, "herodeck-1-list");
    QuitOnDisplay(kEveryReport);
}

}  // namespace
