// The item windows in the running program, on a display, against the test service serving
// them: a second player's trade proposal opens the trade window, whose offer of 100 gold is
// submitted and accepted until the service completes the trade, the window closes and the chat
// shows what each side gave;
// the weapon bar's key switches to the second set; the skill template save window writes the
// bar as a template file whose code reads back.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>

#include "AcctCli/AcctTemplate.h"
#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainItems : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--items", "served"}; }
};

// The files under a folder and its subfolders whose names end with the suffix.
void FindFiles(const std::string& dir, const std::string& suffix, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) FindFiles(path, suffix, out);
        else if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out->push_back(path);
    }
    closedir(d);
}

TEST_F(MainItems, OnADisplayATradeWeaponSetsAndASavedTemplate) {
    if (!InTown("items", "game: items, weapon sets and a trade proposal sent")) return;

    // The proposal opens the trade window (the view's child 71) as an invitation; its view
    // button (14) opens the trading controls, which show the partner's offer.
    // What went on, for a failure: the service's journal and the end of the program's log.
    const auto why = [&] {
        const std::string log = TestReadFile(root_ + "/Logs/Duskmere.log");
        return service_.Output() + "\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    };
    std::vector<float> rect;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(TestReadFile(frames_), {71, 14}, &rect);
        },
        30000))
        << TestReadFile(frames_);
    ASSERT_TRUE(service_.WaitFor("game: trade request 0 (partner 2)", 10000)) << service_.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickRect(d_, device_, rect);
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return ViewRect(dump = TestReadFile(frames_), {71, 0}, &rect);
        },
        10000))
        << dump << why();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return ViewRect(dump, {71, 10, 0}, &rect) &&
                   FrameLine(dump, {2, 6, 71, 7, 0}).find(" Pebbles\"") != std::string::npos;
        },
        20000))
        << dump << why();
    // The partner's cart names its stack (its list text: its quantity and name) and its
    // icon shows the stack's 25 as the digits 2 and 5; the gold edit takes 100 and the offer is
    // submitted.
    std::vector<float> slot;
    EXPECT_TRUE(ViewRect(dump, {71, 7, 1, 0}, &slot)) << dump;
    EXPECT_TRUE(HostTestWaitFor(
        [&] { return (dump = TestReadFile(frames_)).find(" digits 25\n") != std::string::npos; }, 10000))
        << dump;
    ClickRect(d_, device_, rect);
    TypeKeys(d_, device_, "100");  // the keys reach the edit box before the next click
    ASSERT_TRUE(ViewRect(dump, {71, 0}, &rect)) << dump;
    ClickRect(d_, device_, rect);
    ASSERT_TRUE(service_.WaitFor("game: trade request 3 {100}", 20000)) << service_.Output();
    // Accepting (2) is possible once the submission is answered: pressed until the request
    // goes out; the service then completes the trade.
    ASSERT_TRUE(ViewRect(TestReadFile(frames_), {71, 2}, &rect));
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            ClickRect(d_, device_, rect);
            return service_.WaitFor("game: trade request 7, the trade completed", 500);
        },
        20000))
        << service_.Output();
    // The completed trade closes the window; the chat log shows what each side gave, texts 1100
    // and 1101.
    ASSERT_TRUE(HostTestWaitFor([&] { return !ViewRect(dump = TestReadFile(frames_), {71}, &rect); }, 20000)) << dump;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return dump.find(" gave: ") != std::string::npos && dump.find("\"You gave to ") != std::string::npos;
        },
        20000))
        << dump;
    Screenshot(d_, device_, "items-2-traded");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "items-2-traded";

    // The weapon bar (113) shows the served sets; J (command 130) asks for the second set.
    ASSERT_TRUE(ViewRect(dump, {113}, &rect)) << dump;
    PressKey(d_, device_, XK_j);
    ASSERT_TRUE(service_.WaitFor("game: weapon set request 0x38 {1}", 20000)) << service_.Output();

    // K (command 213) opens the skill template save window (70); a name and Enter save the
    // bar, skills 1-8, under the data root's template folder.
    PressKey(d_, device_, XK_k);
    ASSERT_TRUE(HostTestWaitFor([&] { return ViewRect(TestReadFile(frames_), {70}, &rect); }, 20000))
        << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TypeKeys(d_, device_, "Road\n");
    std::vector<std::string> files;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            files.clear();
            FindFiles(root_, "Road.txt", &files);
            // The file is made before its code is written into it.
            return !files.empty() && !TestReadFile(files[0]).empty();
        },
        20000))
        << TestReadFile(root_ + ".out");
    std::string code = TestReadFile(files[0]);
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r' || code.back() == 0)) code.pop_back();
    // The code is the codec's writing of the player's bar (no professions or attributes are
    // served; this client's skill table lists no skill yet, so the codec's validity check,
    // which wants listed skills, is the unit tests' part).
    AcctSkillTemplate bar{};
    for (u32 i = 0; i < 8; i++) bar.skills[i] = i + 1;
    Array<wchar> expected;
    expected.InitGrow32();
    AcctTemplateSkillToCode(&bar, &expected);
    const std::string want(expected.data, expected.data + (expected.count ? expected.count - 1 : 0));
    expected.FreeStorage();
    EXPECT_EQ(want, code);
    Screenshot(d_, device_, "items-3-saved");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "items-3-saved";

    QuitOnDisplay();
}

}  // namespace
