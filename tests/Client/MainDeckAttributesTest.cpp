// A character's attribute record in the running program, on a display, against the test
// service: it comes with a message of its own, later than the character, and goes with the
// character's reset. The hero's record comes only when the player first picks the hero's
// secondary profession: before it, the deck builder's skill template load window offers no Load
// and a press on it does nothing; after it, Load puts the template on the hero. The player's
// first attribute raise is answered by the reset of the player's agent: the deck builder's
// attribute row goes, and a press where its raise button stood sends nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

// The view's deck builder, the town's skill bar and the skill template load window.
const unsigned kDeckWindow = 28, kTownBar = 101, kTemplateLoadWindow = 67;
// The deck builder's children: the attribute panel, the secondary profession's list, the label
// beside it, the posse roster (a portrait's id is its agent above kRosterPortrait) and the
// templates menu (its opener and its list, whose first entry loads a template).
const unsigned kBuilderAttributes = 0, kBuilderProfession = 1, kBuilderLabel = 3, kBuilderRoster = 4,
               kBuilderTemplates = 6, kRosterPortrait = 0x1000000;
// The load window's load button and summary.
const unsigned kLoadButton = 1, kLoadSummary = 5;

class MainDeckAttributes : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--skills", "served", "--hud", "served", "--attributes", "late", "--attributes", "reset"};
    }
    bool InTownWithSkills(const std::string& name) {
        dmservice::Options served;
        served.skills = served.hud = true;
        return InTown(name, "game: skills, professions and attributes sent",
                      {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::ServiceTables(served))});
    }
    // A click on the first slot of the town's skill bar opens the deck builder. A second click
    // there would close it again: one more is made only when a click has shown nothing for a
    // long while, and the window must stay open a moment after it shows.
    void OpenDeckBuilder() {
        bool open = false;
        for (int click = 0; click < 3 && !open; click++) {
            std::vector<float> slot;
            ASSERT_TRUE(HostTestWaitFor([&] { return ViewRect(Dump(), {kTownBar, 0}, &slot); }, 20000)) << Dump();
            ClickRect(d_, device_, slot);
            if (!ViewShows({kDeckWindow}, 30000)) continue;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            open = ViewShows({kDeckWindow}, 1000);
        }
        ASSERT_TRUE(open) << Dump() << Why();
    }
    // Whether the load button reads as offered on the screen: its label is drawn near white
    // while it is enabled and mid grey while it is not (its neutral pixels within its place:
    // above 0xE0, and 0x90-0xB0).
    bool LoadOffered(bool offered) {
        long white = 0, grey = 0;
        const bool seen = HostTestWaitFor(
            [&] {
                std::vector<float> r;
                if (!ViewRect(Dump(), {kTemplateLoadWindow, kLoadButton}, &r)) return false;
                const std::vector<unsigned> pixels = Screenshot(d_, device_, "deck-hero-load");
                if (pixels.size() != 1024u * 768u) return false;
                white = grey = 0;
                for (int y = std::max(0, 768 - (int)(r[1] + r[3])); y < std::min(768, 768 - (int)r[1]); y++)
                    for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++) {
                        const unsigned p = pixels[(size_t)y * 1024 + (size_t)x], c = p & 0xFF;
                        if ((p >> 8 & 0xFF) != c || (p >> 16 & 0xFF) != c) continue;
                        white += c >= 0xE0, grey += c >= 0x90 && c <= 0xB0;
                    }
                return offered ? white >= 10 && grey < 10 : grey >= 10 && white < 10;
            },
            20000);
        EXPECT_TRUE(seen) << (offered ? "offered" : "not offered") << ": " << white << " white and " << grey
                          << " grey label pixels\n"
                          << Why();
        return seen;
    }
    // The rectangle of the first frame of the dump whose words are `words` (quoted), inside the
    // view's frame `window`; empty when none.
    static std::vector<float> RectOfWords(const std::string& dump, unsigned window, const std::string& words) {
        const std::string head = ViewLine(dump, {window});
        const size_t at = head.empty() ? std::string::npos : dump.find(head);
        if (at == std::string::npos) return {};
        MainDumpLine w;
        MainParseDumpLine(head, &w);
        std::istringstream lines(dump.substr(at + head.size()));
        for (std::string line; std::getline(lines, line);) {
            MainDumpLine l;
            if (!MainParseDumpLine(line, &l)) continue;
            if (l.depth <= w.depth) break;
            if (l.rest.find("\"" + words + "\"") != std::string::npos && l.width > 0 && l.height > 0)
                return {l.x, l.y, l.width, l.height};
        }
        return {};
    }
    // Opens the skill template load window from the deck builder's templates menu and chooses
    // the stored template `name` in its browser (its summary then shows it).
    void OpenLoadAndChoose(const std::string& name) {
        ASSERT_TRUE(OpenFromMenu({kDeckWindow, kBuilderTemplates, 0, 0}, {kDeckWindow, kBuilderTemplates, 0, 1, 0},
                                 {kTemplateLoadWindow}))
            << "no load window\n"
            << Dump() << Why();
        ASSERT_TRUE(ClickUntil([&] { return RectOfWords(Dump(), kTemplateLoadWindow, name); },
                               [&] { return !ViewLine(Dump(), {kTemplateLoadWindow, kLoadSummary, 1}).empty(); }, 20000))
            << "the template " << name << " not chosen\n"
            << Dump();
    }
    void CloseLoad() {
        ASSERT_TRUE(CloseByBox({kTemplateLoadWindow})) << Dump();
    }
};

TEST_F(MainDeckAttributes, OnADisplayASkillTemplateLoadsOntoAHeroOnlyOnceItsAttributesCame) {
    if (!InTownWithSkills("deck-hero")) return;
    // A stored skill template of the hero's profession: no attributes, an empty bar.
    const std::filesystem::path folder = root_ + "/Documents/Duskmere/Templates/Skills";
    std::filesystem::create_directories(folder);
    TestWriteFile((folder / "Fits.txt").string(), "OQAAAAAAAAAAAAAA");

    OpenDeckBuilder();
    if (HasFatalFailure()) return;
    const std::string hero(dmservice::kHudHeroName, dmservice::kHudHeroName + 8);
    ASSERT_TRUE(ClickUntil([&] { return FrameRect(Dump(), InView({kDeckWindow, kBuilderRoster, kRosterPortrait + dmservice::kHudHeroAgent})); },
                           [&] { return ViewLine(Dump(), {kDeckWindow}).find("\"Skills: " + hero + "\"") != std::string::npos; },
                           20000))
        << "the hero not chosen\n"
        << Dump();

    // Before the hero's attributes: the template is chosen, but Load is not offered, and a press
    // on it does nothing.
    const size_t before = service_.Output().size();
    OpenLoadAndChoose("Fits");
    if (HasFatalFailure()) return;
    std::vector<float> load;
    ASSERT_TRUE(ViewRect(Dump(), {kTemplateLoadWindow, kLoadButton}, &load)) << Dump();
    LoadOffered(false);
    Screenshot(d_, device_, "deck-hero-1-no-load");
    ClickRect(d_, device_, load);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(ViewLine(Dump(), {kTemplateLoadWindow}).empty()) << "the window went\n" << Dump() << Why();
    EXPECT_EQ(std::string::npos, Heard(before).find("attribute set 0x10")) << Heard(before);
    CloseLoad();
    if (HasFatalFailure()) return;

    // The hero's secondary profession picked from the builder's list (its second row, profession
    // 2): the service answers with the hero's attributes.
    std::vector<float> professions, label;
    ASSERT_TRUE(ViewRect(Dump(), {kDeckWindow, kBuilderProfession}, &professions)) << Dump();
    ASSERT_TRUE(ViewRect(Dump(), {kDeckWindow, kBuilderLabel}, &label)) << Dump();
    const float rowHeight = label[3] + 2, below = 768 - professions[1];
    const bool picked = PickFromList(
        professions,
        {(int)std::lround(professions[0] + professions[2] / 2), (int)std::lround(below + 1.5f * rowHeight)},
        [&] {
            return Heard(before).find("game: hero " + std::to_string(dmservice::kHudHero) + "'s attributes sent") !=
                   std::string::npos;
        });
    ASSERT_TRUE(picked) << Heard(before) << Dump();

    // Now Load is offered and puts the template on the hero: its attributes and its bar.
    OpenLoadAndChoose("Fits");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(LoadOffered(true));
    Screenshot(d_, device_, "deck-hero-2-load");
    const std::string agent = std::to_string(dmservice::kHudHeroAgent);
    ASSERT_TRUE(ClickUntil([&] { return FrameRect(Dump(), InView({kTemplateLoadWindow, kLoadButton})); },
                           [&] { return Heard(before).find("game: whole bar 0x63 (agent " + agent + ")") != std::string::npos; },
                           20000))
        << Heard(before) << Why();
    EXPECT_NE(std::string::npos, Heard(before).find("game: attribute set 0x10 (agent " + agent + ")")) << Heard(before);
    QuitOnDisplay(kEveryReport);
}

TEST_F(MainDeckAttributes, OnADisplayTheResetPlayersAttributeRowsGoAndAPressWhereTheyStoodSendsNothing) {
    if (!InTownWithSkills("deck-reset")) return;
    OpenDeckBuilder();
    if (HasFatalFailure()) return;
    // The attribute panel's header opens its list, whose row of the served attribute carries the
    // + (row child 1, its button 0).
    std::string dump = Dump();
    if (!Visible(ViewLine(dump, {kDeckWindow, kBuilderAttributes, 0}))) {
        std::vector<float> header;
        ASSERT_TRUE(ViewRect(dump, {kDeckWindow, kBuilderAttributes, 1}, &header)) << dump;
        ClickRect(d_, device_, header);
    }
    const unsigned attribute = dmservice::kSkillsAttribute;
    const std::vector<std::vector<unsigned>> paths = {{kDeckWindow, kBuilderAttributes, 0, 0, 0, 0, attribute, 1, 0},
                                                      {kDeckWindow, kBuilderAttributes, 0, 0, 0, attribute, 1, 0},
                                                      {kDeckWindow, kBuilderAttributes, 0, 0, attribute, 1, 0}};
    std::vector<float> plus;
    std::vector<unsigned> path;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = Dump();
            for (const auto& p : paths)
                if (Visible(ViewLine(dump, p)) && ViewRect(dump, p, &plus)) return path = p, true;
            return false;
        },
        20000))
        << dump;
    // The first raise: the service answers with the reset of the player's agent. (The list may
    // still be laying its rows out: the + is found again for a click that missed.)
    const size_t before = service_.Output().size();
    const std::string raised = "game: attribute raise 0x0F (attribute " + std::to_string(attribute) + ")";
    ASSERT_TRUE(ClickUntil(
        [&] {
            std::vector<float> r;
            if (ViewRect(Dump(), path, &r)) plus = r;
            return plus;
        },
        [&] { return Heard(before).find(raised) != std::string::npos; }, 20000))
        << Heard(before) << Dump();
    ASSERT_TRUE(HeardSince(before, "reset", 20000)) << Heard(before);
    // The row goes with the record: no raise button is left to press.
    EXPECT_TRUE(HostTestWaitFor([&] { return !Visible(ViewLine(Dump(), path)); }, 20000))
        << ViewLine(Dump(), path) << "\n"
        << Dump();
    Screenshot(d_, device_, "deck-reset-1-no-rows");
    ClickRect(d_, device_, plus);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string heard = Heard(before);
    size_t raises = 0;
    for (size_t at = heard.find("attribute raise 0x0F"); at != std::string::npos;
         at = heard.find("attribute raise 0x0F", at + 1))
        raises++;
    EXPECT_EQ(1u, raises) << heard;
    ASSERT_FALSE(ViewLine(Dump(), {kDeckWindow}).empty()) << "the program went\n" << Why();
    QuitOnDisplay(kEveryReport);
}

}  // namespace
