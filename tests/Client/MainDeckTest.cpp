// The deck builder in the running program, on a display, against the test service serving the
// character's skills, professions and attributes: a click on a slot of the town's skill bar opens
// the deck builder for the player, whose skill list shows the pool's skill three times; a copy
// dragged onto the bar reaches the service as 0x62, which answers with a skill to place, whose
// dialog shows the offered skill above the chosen slot, whose Equip sends 0x42 with that slot and
// whose Cancel of a second offer, a slot chosen there too, 0x42 {-1} alone;
// the + of an attribute in the attribute panel reaches the service as request 0x0F, and a
// secondary profession picked from the window's list as 0x47.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

const unsigned kDeckBuilder = 28, kSkillBar = 101, kPlace = 62;

class MainDeck : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--skills", "served"}; }
    // The line of a frame under the game view by the child ids on the way down; empty when none.
    static std::string Line(const std::string& dump, const std::vector<unsigned>& path) {
        std::istringstream lines(dump);
        std::string line;
        int viewDepth = -1;
        size_t matched = 0;
        while (std::getline(lines, line)) {
            MainDumpLine l;
            if (!MainParseDumpLine(line, &l)) continue;
            if (viewDepth >= 0 && l.depth <= viewDepth) viewDepth = -1;
            if (viewDepth < 0) {
                if (l.id == 6 && l.width == 1024 && l.height == 768) viewDepth = l.depth, matched = 0;
                continue;
            }
            if (l.depth != viewDepth + 1 + (int)matched || l.id != path[matched]) continue;
            if (++matched == path.size()) return line;
        }
        return "";
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    static bool Shown(const std::string& line) { return !line.empty() && line.find(" hidden") == std::string::npos; }
};

TEST_F(MainDeck, OnADisplayTheSkillBarOpensTheDeckBuilderWithThePoolAndTheAttributes) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string root = FreshRoot("deck");
    const std::string frames = root + "/Logs/Frames.txt";
    // The service's attribute belongs to the primary profession, so that its + shows.
    const std::string tables = dir_ + "/tables.txt";
    dmservice::Options served;
    served.skills = true;
    TestWriteFile(tables, dmservice::ServiceTables(served));
    pid_t pid = Start(root, {"-windowed"}, true, server.Display(),
                      {"DUSKMERE_TEST_FRAMES=texts", "DUSKMERE_TEST_TABLES=" + tables});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    Window device = MainTestAwaitDeviceWindow(d, 1024, 768, 120000);
    ASSERT_NE(0u, device) << TestReadFile(root + ".out");
    PlayIntoTown(d, device, root, "deck", "game: skills, professions and attributes sent");
    if (HasFatalFailure()) return;

    // The bar's first slot (it holds the served skill) in the town's edit mode: a click opens
    // the deck builder (the view's child 28).
    std::string dump;
    std::vector<float> slot;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            return ViewRect(dump, {kSkillBar, 0}, &slot);
        },
        20000))
        << dump;
    for (int attempt = 0; attempt < 5 && Line(dump, {kDeckBuilder}).empty(); attempt++) {
        ClickRect(d, device, slot);
        HostTestWaitFor([&] { return !Line(dump = TestReadFile(frames), {kDeckBuilder}).empty(); }, 4000);
    }
    ASSERT_FALSE(Line(dump, {kDeckBuilder}).empty()) << dump << TestReadFile(root + "/Logs/Duskmere.log");

    // The list (deck panel 5, list 3) in the edit view: the toggle (0) switches to it when the
    // bar's descriptions show. The pool's skill is three entries: items 1, 65537 and 131073.
    if (!Shown(Line(dump, {kDeckBuilder, 5, 3}))) {
        std::vector<float> toggle;
        ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 5, 0}, &toggle)) << dump;
        ClickRect(d, device, toggle);
    }
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            return Shown(Line(dump, {kDeckBuilder, 5, 3})) && dump.find(" 131073 ") != std::string::npos;
        },
        20000))
        << dump;
    // The group (key 0) of the pool's skill is an attribute group the character has no points in:
    // it starts closed; its header's toggle (0 of 0) opens it.
    const std::vector<unsigned> group = {kDeckBuilder, 5, 3, 0, 0, 0, 0};
    auto entry = [&](unsigned id) {
        std::vector<unsigned> p = group;
        p.push_back(id);
        return p;
    };
    std::vector<float> header;
    std::vector<unsigned> toggle = entry(0);
    toggle.push_back(0);
    ASSERT_TRUE(ViewRect(dump, toggle, &header)) << dump;
    ClickRect(d, device, header);
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            return Shown(Line(dump, entry(131073)));
        },
        20000))
        << dump;
    for (unsigned item : {1u, 65537u, 131073u}) EXPECT_TRUE(Shown(Line(dump, entry(item)))) << item << "\n" << dump;
    Settled(d, device, "deck-2-builder");

    // A copy dragged from the list onto slot 2 of the builder's bar (deck panel 5, bar 2):
    // the service receives 0x62 {the player's agent, slot 2, skill 1, copy 0}.
    std::vector<float> from, onto;
    ASSERT_TRUE(ViewRect(dump, entry(65537), &from)) << dump;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 5, 2, 2}, &onto)) << dump;
    DragFromTo(d, device, Middle(from), Middle(onto));
    ASSERT_TRUE(service_.WaitFor("game: skill bar 0x62 (the player's agent, slot 2, skill 1, copy 0)", 60000))
        << service_.Output() << TestReadFile(root + "/Logs/Duskmere.log");

    // The service offers the pool's skill to place: the dialog (the view's child 62) shows the
    // bar's eight slots (9-16). In each offer slot 3 (12) is chosen: the offered skill's picture
    // (8) shows 2 units above it. In the first offer Equip (5) answers 0x42 {3}; the service's
    // second offer, with a slot chosen as well, is turned down with Cancel (6): 0x42 {-1}, and
    // the chosen slot never reaches the service.
    const struct {
        unsigned button;
        const char* journal;
    } answers[] = {{5, "game: skill place 0x42 (slot 3)"}, {6, "game: skill place 0x42 (slot -1)"}};
    for (const auto& a : answers) {
        std::vector<float> slot3, button, preview;
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                dump = TestReadFile(frames);
                return Shown(Line(dump, {kPlace})) && !Shown(Line(dump, {kPlace, 8})) &&
                       ViewRect(dump, {kPlace, 12}, &slot3) && slot3[2] > 0 &&
                       ViewRect(dump, {kPlace, a.button}, &button) && button[2] > 0;
            },
            20000))
            << dump << TestReadFile(root + "/Logs/Duskmere.log");
        Settled(d, device, a.button == 5 ? "deck-3-place" : "deck-3-place-again");
        bool chosen = false;
        for (int attempt = 0; attempt < 5 && !chosen; attempt++) {
            ClickRect(d, device, slot3);
            chosen = HostTestWaitFor(
                [&] {
                    dump = TestReadFile(frames);
                    return Shown(Line(dump, {kPlace, 8})) && ViewRect(dump, {kPlace, 8}, &preview);
                },
                4000);
        }
        ASSERT_TRUE(chosen) << dump;
        EXPECT_EQ(slot3[0], preview[0]) << dump;
        EXPECT_EQ(slot3[2], preview[2]) << dump;
        EXPECT_NEAR(slot3[1] + slot3[3] + 2, preview[1], 0.5f) << dump;
        bool answered = false;
        for (int attempt = 0; attempt < 5 && !answered; attempt++) {
            ClickRect(d, device, button);
            answered = service_.WaitFor(a.journal, 4000);
        }
        ASSERT_TRUE(answered) << a.journal << "\n" << service_.Output() << TestReadFile(frames);
    }
    ASSERT_TRUE(HostTestWaitFor([&] { return Line(dump = TestReadFile(frames), {kPlace}).empty(); }, 20000)) << dump;
    // Two answers, one per offer: the second offer's chosen slot never went out.
    const std::string journal = service_.Output();
    EXPECT_EQ(1u, Count(journal, "game: skill place 0x42 (slot 3)")) << journal;
    EXPECT_EQ(2u, Count(journal, "game: skill place 0x42")) << journal;

    // The attribute panel (0): its header (1) opens the attribute list (0), whose row of
    // attribute 1 carries the + (row child 1, its button 0).
    if (!Shown(Line(dump, {kDeckBuilder, 0, 0}))) {
        std::vector<float> attributes;
        ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 0, 1}, &attributes)) << dump;
        ClickRect(d, device, attributes);
    }
    std::vector<float> plus;
    const std::vector<std::vector<unsigned>> paths = {
        {kDeckBuilder, 0, 0, 0, 0, 0, 1, 1, 0}, {kDeckBuilder, 0, 0, 0, 0, 1, 1, 0}, {kDeckBuilder, 0, 0, 0, 1, 1, 0}};
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames);
            for (const auto& p : paths)
                if (Shown(Line(dump, p)) && ViewRect(dump, p, &plus)) return true;
            return false;
        },
        20000))
        << dump;
    ClickRect(d, device, plus);
    ASSERT_TRUE(service_.WaitFor("game: attribute raise 0x0F (attribute 1)", 20000))
        << service_.Output() << TestReadFile(frames);
    Settled(d, device, "deck-4-attribute");

    // The secondary profession (the window's child 1, now profession 2): a click opens its list
    // of professions 2 and 5 just below it, a row a text line high; a click on the second row
    // picks 5.
    std::vector<float> professions, label;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 1}, &professions)) << dump;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 3}, &label)) << dump;
    const float rowHeight = label[3] + 2, below = 768 - professions[1];
    bool picked = false;
    for (int attempt = 0; attempt < 5 && !picked; attempt++) {
        ClickRect(d, device, professions);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (attempt == 0) Settled(d, device, "deck-5-professions");
        HostTestClick(d, device, (int)std::lround(professions[0] + professions[2] / 2),
                      (int)std::lround(below + 1.5f * rowHeight));
        picked = service_.WaitFor("game: secondary profession 0x47 (profession 5)", 4000);
    }
    ASSERT_TRUE(picked) << service_.Output() << dump;
    HostTestAskToClose(d, device);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer")) << TestReadFile(root + ".out");
    XCloseDisplay(d);
}

}  // namespace
