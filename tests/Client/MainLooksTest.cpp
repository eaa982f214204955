// The stylist and the dye window in the running program, on a display, against the test
// service serving the looks: the server's stylist event opens the stylist, whose sex box is a
// change of the second unlock's price that, confirmed, reaches the service as request 0x5B with
// the sex flipped; a dye used on leggings in the inventory opens the dye window, whose Apply
// reaches the service as request 0x70, the leggings first, then the dye.
#include <gtest/gtest.h>

#include <cmath>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainLooks : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--looks", "served"}; }
    static bool Shown(const std::string& dump, const std::vector<unsigned>& path) {
        return Visible(ViewLine(dump, path));
    }
    // The text a frame's line ends with, quoted (empty when none).
    static std::string TextOf(const std::string& dump, const std::vector<unsigned>& path) {
        const std::string line = ViewLine(dump, path);
        const size_t quote = line.find('"');
        return quote == std::string::npos ? "" : line.substr(quote);
    }
    // Waits until the frame under the game view is shown and has a size; its rectangle.
    bool Await(const std::string& frames, const std::vector<unsigned>& path, std::vector<float>* rect, int ms = 20000) {
        return HostTestWaitFor(
            [&] {
                const std::string dump = TestReadFile(frames);
                return ViewRect(dump, path, rect) && (*rect)[2] > 0 && Shown(dump, path);
            },
            ms);
    }
};

enum : unsigned {
    kLooksStylist = 33,
    kLooksStylistApply = 0,
    kLooksStylistInfo = 10,
    kLooksStylistCost = 11,
    kLooksStylistSex = 12,
    kLooksStylistBox = 19,
    kLooksBoxYes = 6,
    kLooksDyeWindow = 29,
    kLooksDyeApply = 0,
    kLooksDyeWarning = 8,
    kLooksInventory = 35,
    kLooksStrip = 6,
};

TEST_F(MainLooks, OnADisplayTheStylistChangesTheSexAndTheDyeWindowDyesLeggings) {
    if (!InTown("looks", "game: dye, armour, unlocks and the stylist sent")) return;

    // The server's stylist event opens the stylist (the view's child 33): nothing changed yet,
    // so no price is shown; the info text counts the changes left.
    std::vector<float> sex, apply, yes;
    ASSERT_TRUE(Await(frames_, {kLooksStylist, kLooksStylistSex}, &sex))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    std::string dump = TestReadFile(frames_);
    EXPECT_FALSE(Shown(dump, {kLooksStylist, kLooksStylistCost})) << dump;
    EXPECT_NE(std::string::npos, TextOf(dump, {kLooksStylist, kLooksStylistInfo}).find("Style changes left: ")) << dump;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Settled(d_, device_, "looks-2-stylist");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "looks-2-stylist";

    // The sex box: a change, at the sex change's price.
    ClickRect(d_, device_, sex);
    ASSERT_TRUE(Await(frames_, {kLooksStylist, kLooksStylistCost}, &apply)) << TestReadFile(frames_);
    dump = TestReadFile(frames_);
    EXPECT_NE(std::string::npos, TextOf(dump, {kLooksStylist, kLooksStylistCost}).find("uses a sex change")) << dump;
    // Apply asks first (the message box, child 19); its Yes sends the change.
    ASSERT_TRUE(ViewRect(dump, {kLooksStylist, kLooksStylistApply}, &apply)) << dump;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, apply);
    ASSERT_TRUE(Await(frames_, {kLooksStylist, kLooksStylistBox, kLooksBoxYes}, &yes)) << TestReadFile(frames_);
    Settled(d_, device_, "looks-3-confirm");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "looks-3-confirm";
    ClickRect(d_, device_, yes);
    const std::string change = "service: game: appearance change 0x5B (word 0x";
    ASSERT_TRUE(HostTestWaitFor([&] { return service_.Output().find(change) != std::string::npos; }, 20000))
        << service_.Output();
    const std::string out = service_.Output();
    const unsigned word = (unsigned)strtoul(out.c_str() + out.find(change) + change.size(), nullptr, 16);
    EXPECT_EQ(dmservice::kLooksAppearance ^ 1u, word) << "the same look of the other sex";
    ASSERT_TRUE(HostTestWaitFor([&] { return !ViewRect(TestReadFile(frames_), {kLooksStylist}, &apply); }, 10000))
        << "the stylist closes\n"
        << TestReadFile(frames_);

    // The inventory (I): bag 0 opened from the strip shows the dye and the leggings.
    PressKey(d_, device_, XK_i);
    std::vector<float> strip;
    ASSERT_TRUE(Await(frames_, {kLooksInventory, kLooksStrip, 0}, &strip)) << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, strip);
    std::vector<float> dye, leggings;
    ASSERT_TRUE(Await(frames_, {kLooksInventory, 0, dmservice::kLooksDyePosition + 2}, &dye)) << TestReadFile(frames_);
    ASSERT_TRUE(Await(frames_, {kLooksInventory, 0, dmservice::kLooksArmourPosition + 2}, &leggings))
        << TestReadFile(frames_);
    // A double click uses the dye; a click on the leggings dyes them: the dye window opens with
    // the dye in its first slot and nothing to warn about.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ClickRect(d_, device_, dye);
    ClickRect(d_, device_, dye);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MoveInSteps(d_, device_, Middle(dye), Middle(leggings), false);
    ClickRect(d_, device_, leggings);
    std::vector<float> dyeApply;
    ASSERT_TRUE(Await(frames_, {kLooksDyeWindow, kLooksDyeApply}, &dyeApply))
        << TestReadFile(frames_) << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");
    dump = TestReadFile(frames_);
    for (unsigned slot = 2; slot <= 6; slot++) {
        std::vector<float> r;
        EXPECT_TRUE(ViewRect(dump, {kLooksDyeWindow, slot}, &r) && r[2] > 0) << "slot or preview " << slot << "\n"
                                                                             << dump;
    }
    EXPECT_EQ("\"\"", TextOf(dump, {kLooksDyeWindow, kLooksDyeWarning})) << dump;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Settled(d_, device_, "looks-4-dye");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "looks-4-dye";
    ClickRect(d_, device_, dyeApply);
    ASSERT_TRUE(service_.WaitFor("game: dye request 0x70 (item " + std::to_string(dmservice::kLooksArmour) + ", dyes " +
                                     std::to_string(dmservice::kLooksDye) + ")",
                                 20000))
        << service_.Output();
    ASSERT_TRUE(HostTestWaitFor([&] { return !ViewRect(TestReadFile(frames_), {kLooksDyeWindow}, &dyeApply); }, 10000))
        << "the dye window closes\n"
        << TestReadFile(frames_);
    Screenshot(d_, device_, "looks-5-done");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "looks-5-done";

    QuitOnDisplay();
}

// Where the townsperson talks, the stylist waits until the player asks for it: the town opens
// no stylist on arrival, and the townsperson's dialogue offers it beside its other option.
class MainLooksAsked : public MainLooks {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--looks", "served", "--townsperson", "talks", "--vendor", "served"};
    }
};

TEST_F(MainLooksAsked, OnADisplayTheTownspersonsDialogueOpensTheStylist) {
    if (!InTown("looks-asked", "game: dye, armour and unlocks sent")) return;
    InteractWithTownsperson(d_, device_, root_);
    if (HasFatalFailure()) return;
    // The dialogue (the view's child 43) with the option; no stylist came with the arrival.
    std::vector<float> option;
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            const size_t at = dump.find(" \"A new look\"");
            if (at == std::string::npos || !Shown(dump, {43})) return false;
            option = LineRect(dump.substr(dump.rfind('\n', at) + 1, dump.find('\n', at) - dump.rfind('\n', at) - 1));
            return option.size() == 4 && option[2] > 0;
        },
        30000))
        << dump << service_.Output();
    EXPECT_FALSE(Shown(dump, {kLooksStylist})) << "the stylist opened unasked\n" << dump;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, option);
    ASSERT_TRUE(service_.WaitFor("game: the stylist sent", 20000)) << service_.Output() << TestReadFile(frames_);
    std::vector<float> sex;
    EXPECT_TRUE(Await(frames_, {kLooksStylist, kLooksStylistSex}, &sex)) << TestReadFile(frames_);
    QuitOnDisplay();
}

// A dye whose colour word holds, beside its colour, codes 14 and 15, which the colour tables do
// not hold: used on the leggings, it opens the dye window in its first slot, whose tip and
// preview leave those codes out (the log says so), and Apply dyes with it.
class MainLooksUnknownDyeCodes : public MainLooks {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--looks", "served", "--townsperson", "talks", "--dye-colours", "unknown"};
    }
};

TEST_F(MainLooksUnknownDyeCodes, OnADisplayADyeWithCodesPastTheColourTablesDyesLeggings) {
    if (!InTown("looks-dye-codes", "game: dye, armour and unlocks sent")) return;
    PressKey(d_, device_, XK_i);
    std::vector<float> strip, dye, leggings, apply;
    ASSERT_TRUE(Await(frames_, {kLooksInventory, kLooksStrip, 0}, &strip)) << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, strip);
    ASSERT_TRUE(Await(frames_, {kLooksInventory, 0, dmservice::kLooksDyePosition + 2}, &dye)) << TestReadFile(frames_);
    ASSERT_TRUE(Await(frames_, {kLooksInventory, 0, dmservice::kLooksArmourPosition + 2}, &leggings))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ClickRect(d_, device_, dye);
    ClickRect(d_, device_, dye);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MoveInSteps(d_, device_, Middle(dye), Middle(leggings), false);
    ClickRect(d_, device_, leggings);
    ASSERT_TRUE(Await(frames_, {kLooksDyeWindow, kLooksDyeApply}, &apply))
        << TestReadFile(frames_) << service_.Output() << Log() << TestReadFile(root_ + ".out");
    const std::string dump = TestReadFile(frames_);
    EXPECT_EQ("\"\"", TextOf(dump, {kLooksDyeWindow, kLooksDyeWarning})) << dump;
    for (unsigned code : {14u, 15u})
        EXPECT_NE(std::string::npos, Log().find("GmDye: dye " + std::to_string(dmservice::kLooksDye) +
                                                " carries colour code " + std::to_string(code)))
            << code << "\n"
            << Log();
    Screenshot(d_, device_, "looks-dye-codes");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, apply);
    EXPECT_TRUE(service_.WaitFor("game: dye request 0x70 (item " + std::to_string(dmservice::kLooksArmour) + ", dyes " +
                                     std::to_string(dmservice::kLooksDye) + ")",
                                 20000))
        << service_.Output();
    QuitOnDisplay(kEveryReport);
}

}  // namespace
