// The deck builder in the running program, on a display, against the test service serving the
// character's skills, professions and attributes: the town's skill bar shows the picture of the
// skill in its first slot, and a click on it opens the deck builder for the player, whose skill
// list shows the pool's skill three times in the open group of the attribute the character
// has ranks in; a copy
// dragged onto the bar reaches the service as 0x62, which answers with a skill to place, whose
// dialog shows the offered skill above the chosen slot, whose Equip sends 0x42 with that slot and
// whose Cancel of a second offer, a slot chosen there too, 0x42 {-1} alone (the offer standing
// clear of the chat, the start menu's button and the bars along the bottom, its slots in front
// of their border);
// an attribute's lower and raise buttons show their faces and the + reaches the service as
// request 0x0F, and a secondary profession picked from the window's list, which shows its
// button, as 0x47.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Client/MainFlatColour.h"
#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

const unsigned kDeckBuilder = 28, kSkillBar = 101, kPlace = 62;

class MainDeck : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--skills", "served"}; }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
};

TEST_F(MainDeck, OnADisplayTheSkillBarOpensTheDeckBuilderWithThePoolAndTheAttributes) {
    // The service's attribute belongs to the primary profession, so that its + shows.
    dmservice::Options served;
    served.skills = true;
    if (!InTown("deck", "game: skills, professions and attributes sent",
                {"DUSKMERE_TEST_FRAMES=texts", TablesEnv(dmservice::ServiceTables(served))}))
        return;

    // The bar's first slot (it holds the served skill) in the town's edit mode: a click opens
    // the deck builder (the view's child 28).
    std::string dump;
    std::vector<float> slot;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return ViewRect(dump, {kSkillBar, 0}, &slot);
        },
        20000))
        << dump;
    // The slot shows the picture of the skill it holds (the bar's skill, as the tables name it),
    // over most of it, not that of an empty slot.
    auto share = [](const std::vector<unsigned>& pixels, const std::vector<float>& r, unsigned colour) {
        long n = 0;
        for (int y = std::max(0, (int)(768 - r[1] - r[3])); y < std::min(768, (int)(768 - r[1])); y++)
            for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++) {
                const unsigned p = pixels.size() == 1024 * 768 ? pixels[(size_t)y * 1024 + (size_t)x] : 0;
                bool near = true;
                for (int shift : {0, 8, 16})
                    near &= std::abs((int)(p >> shift & 255) - (int)(colour >> shift & 255)) <= 12;
                n += near;
            }
        return (double)n / std::max(1.0f, r[2] * r[3]);
    };
    double barSkill = 0;
    HostTestWaitFor(
        [&] {
            barSkill = share(Screenshot(d_, device_, "deck-1-bar"), slot, dmservice::kSkillsBarSkillIconColour);
            return barSkill > 0.33;
        },
        20000);
    EXPECT_GT(barSkill, 0.33) << "the bar's first slot shows no picture of its skill\n"
                              << ViewLine(dump, {kSkillBar, 0});
    if (ViewLine(dump, {kDeckBuilder}).empty())
        ClickUntil(slot, [&] { return !ViewLine(dump = TestReadFile(frames_), {kDeckBuilder}).empty(); }, 20000);
    ASSERT_FALSE(ViewLine(dump, {kDeckBuilder}).empty()) << dump << TestReadFile(root_ + "/Logs/Duskmere.log");

    // The list (deck panel 5, list 3) in the edit view: the toggle (0) switches to it when the
    // bar's descriptions show. The pool's skill is three entries: items 1, 65537 and 131073.
    if (!Visible(ViewLine(dump, {kDeckBuilder, 5, 3}))) {
        std::vector<float> toggle;
        ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 5, 0}, &toggle)) << dump;
        ClickRect(d_, device_, toggle);
    }
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return Visible(ViewLine(dump, {kDeckBuilder, 5, 3})) && dump.find(" 131073 ") != std::string::npos;
        },
        20000))
        << dump;
    // The group (its key the attribute) of the pool's skills is the attribute the character has
    // ranks in: it stands open, its entries listed, without a click on its header.
    const std::vector<unsigned> group = {kDeckBuilder, 5, 3, 0, 0, 0, dmservice::kSkillsAttribute};
    auto entry = [&](unsigned id) {
        std::vector<unsigned> p = group;
        p.push_back(id);
        return p;
    };
    HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            return Visible(ViewLine(dump, entry(131073)));
        },
        20000);
    for (unsigned item : {1u, 65537u, 131073u})
        EXPECT_TRUE(Visible(ViewLine(dump, entry(item)))) << item << "\n" << dump;
    Settled(d_, device_, "deck-2-builder");
    // The builder names the player in its title, counts the attribute points the character has
    // free of those it has earned, and names the attribute it has ranks in, whose group holds
    // the pool's skills (four entries).
    dump = TestReadFile(frames_);
    const std::string points = "Attributes (" + std::to_string(dmservice::kGuildAttributePoints) + " / " +
                               std::to_string(dmservice::kPlayerAttributePoints) + " points)";
    for (const std::string& words : {std::string("title \"Skills: Ayla Dawnstrider\""), "\"" + points + "\"",
                                     std::string("\"Strength\""), std::string("\"Strength (4)\"")})
        EXPECT_NE(std::string::npos, dump.find(words)) << words << "\n" << dump;

    // A copy dragged from the list onto slot 2 of the builder's bar (deck panel 5, bar 2):
    // the service receives 0x62 {the player's agent, slot 2, skill 1, copy 0}.
    std::vector<float> from, onto;
    ASSERT_TRUE(ViewRect(dump, entry(65537), &from)) << dump;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 5, 2, 2}, &onto)) << dump;
    DragFromTo(d_, device_, Middle(from), Middle(onto));
    ASSERT_TRUE(service_.WaitFor("game: skill bar 0x62 (the player's agent, slot 2, skill 1, copy 0)", 60000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");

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
                dump = TestReadFile(frames_);
                return Visible(ViewLine(dump, {kPlace})) && !Visible(ViewLine(dump, {kPlace, 8})) &&
                       ViewRect(dump, {kPlace, 12}, &slot3) && slot3[2] > 0 &&
                       ViewRect(dump, {kPlace, a.button}, &button) && button[2] > 0;
            },
            20000))
            << dump << TestReadFile(root_ + "/Logs/Duskmere.log");
        // The bar's slots show in front of the border around them: slot 3 shows the picture of
        // an icon with no skill (the service's plain colour) over most of it. The window and
        // the icon's picture come in on their own: the settled picture is taken again until
        // the icon shows, or the wait ends.
        long icon = 0;
        HostTestWaitFor(
            [&] {
                const std::vector<unsigned> pixels =
                    Settled(d_, device_, a.button == 5 ? "deck-3-place" : "deck-3-place-again");
                icon = PixelsNear(pixels, slot3, dmservice::kSkillDefaultIconColour, 12);
                return icon > (long)(slot3[2] * slot3[3] / 3);
            },
            20000);
        EXPECT_GT(icon, (long)(slot3[2] * slot3[3] / 3)) << "the slot's picture covered\n" << ViewLine(dump, {kPlace});
        // The offer opens in a place of its own: not at the view's bottom left corner, where a
        // window no form places stands, and clear of the chat (the view's child 12), the start
        // menu's button (110) and the bars along the bottom (the experience, energy and health
        // bars, the skill bar and the weapon sets).
        std::vector<float> place;
        ASSERT_TRUE(ViewRect(dump, {kPlace}, &place)) << dump;
        EXPECT_FALSE(place[0] < 0.5f && place[1] < 0.5f) << "at the corner\n" << ViewLine(dump, {kPlace});
        for (unsigned clear : {12u, 110u, 79u, 101u, 108u, 109u, 113u}) {
            std::vector<float> c;
            if (!ViewRect(dump, {clear}, &c) || !Visible(ViewLine(dump, {clear}))) continue;
            const float w = std::min(place[0] + place[2], c[0] + c[2]) - std::max(place[0], c[0]);
            const float h = std::min(place[1] + place[3], c[1] + c[3]) - std::max(place[1], c[1]);
            EXPECT_FALSE(w > 0 && h > 0) << "the offer over the view's child " << clear << "\n"
                                         << ViewLine(dump, {kPlace}) << "\n"
                                         << ViewLine(dump, {clear});
        }
        const bool chosen = ClickUntil(
            slot3,
            [&] {
                dump = TestReadFile(frames_);
                return Visible(ViewLine(dump, {kPlace, 8})) && ViewRect(dump, {kPlace, 8}, &preview);
            },
            20000);
        ASSERT_TRUE(chosen) << dump;
        EXPECT_EQ(slot3[0], preview[0]) << dump;
        EXPECT_EQ(slot3[2], preview[2]) << dump;
        EXPECT_NEAR(slot3[1] + slot3[3] + 2, preview[1], 0.5f) << dump;
        const bool answered =
            ClickUntil(button, [&] { return service_.Output().find(a.journal) != std::string::npos; }, 20000);
        ASSERT_TRUE(answered) << a.journal << "\n" << service_.Output() << TestReadFile(frames_);
    }
    ASSERT_TRUE(HostTestWaitFor([&] { return ViewLine(dump = TestReadFile(frames_), {kPlace}).empty(); }, 20000))
        << dump;
    // Two answers, one per offer: the second offer's chosen slot never went out.
    const std::string journal = service_.Output();
    EXPECT_EQ(1u, Count(journal, "game: skill place 0x42 (slot 3)")) << journal;
    EXPECT_EQ(2u, Count(journal, "game: skill place 0x42")) << journal;

    // The attribute panel (0): its header (1) opens the attribute list (0), whose row of
    // attribute 1 carries the + (row child 1, its button 0).
    if (!Visible(ViewLine(dump, {kDeckBuilder, 0, 0}))) {
        std::vector<float> attributes;
        ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 0, 1}, &attributes)) << dump;
        ClickRect(d_, device_, attributes);
    }
    std::vector<float> plus;
    const std::vector<std::vector<unsigned>> paths = {
        {kDeckBuilder, 0, 0, 0, 0, 0, 1, 1, 0}, {kDeckBuilder, 0, 0, 0, 0, 1, 1, 0}, {kDeckBuilder, 0, 0, 0, 1, 1, 0}};
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            for (const auto& p : paths)
                if (Visible(ViewLine(dump, p)) && ViewRect(dump, p, &plus)) return true;
            return false;
        },
        20000))
        << dump;
    // The row's lower and raise buttons (its children 0 and 1, each its button 0) show their
    // faces under their figures: a wedge pointing down, and one pointing up. The secondary
    // profession's list (the window's child 1) shows its button, the arrow at its right end.
    // The first path that reads (the later, shorter ones may also match frames of the skill
    // list below it, whose group and entries carry the same ids).
    std::vector<unsigned> path;
    for (const auto& p : paths)
        if (path.empty() && Visible(ViewLine(dump, p)) && ViewRect(dump, p, &plus)) path = p;
    std::vector<unsigned> minusPath = path;
    minusPath[minusPath.size() - 2] = 0;
    std::vector<float> minus, professionList;
    ASSERT_TRUE(ViewRect(dump, minusPath, &minus)) << dump;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 1}, &professionList)) << dump;
    const std::vector<float> listEnd = {professionList[0] + professionList[2] - 40, professionList[1], 40,
                                        professionList[3]};
    const unsigned mark = dmservice::kAttribButtonMarkColour & 0xFFFFFF,
                   arrow = dmservice::kDropListArrowColour & 0xFFFFFF;
    long marks[2] = {0, 0}, arrows = 0;
    HostTestWaitFor(
        [&] {
            const std::vector<unsigned> picture = Screenshot(d_, device_, "deck-3-attributes");
            if (picture.size() != 1024u * 768u) return false;
            marks[0] = MainColourCount(picture, minus, mark), marks[1] = MainColourCount(picture, plus, mark);
            arrows = MainColourCount(picture, listEnd, arrow);
            return marks[0] >= 6 && marks[1] >= 6 && arrows > 20;
        },
        20000);
    EXPECT_GE(marks[0], 6) << "the lower button's face";
    EXPECT_GE(marks[1], 6) << "the raise button's face";
    EXPECT_GT(arrows, 20) << "the professions' list's button";
    ClickRect(d_, device_, plus);
    ASSERT_TRUE(service_.WaitFor("game: attribute raise 0x0F (attribute 1)", 20000))
        << service_.Output() << TestReadFile(frames_);
    Settled(d_, device_, "deck-4-attribute");

    // The secondary profession (the window's child 1, now profession 2): a click opens its list
    // of professions 2 and 5 just below it, a row a text line high; a click on the second row
    // picks 5.
    std::vector<float> professions, label;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 1}, &professions)) << dump;
    ASSERT_TRUE(ViewRect(dump, {kDeckBuilder, 3}, &label)) << dump;
    const float rowHeight = label[3] + 2, below = 768 - professions[1];
    const bool picked = PickFromList(
        professions,
        {(int)std::lround(professions[0] + professions[2] / 2), (int)std::lround(below + 1.5f * rowHeight)},
        [&] { return service_.Output().find("game: secondary profession 0x47 (profession 5)") != std::string::npos; },
        [&] { Settled(d_, device_, "deck-5-professions"); });
    ASSERT_TRUE(picked) << service_.Output() << dump;
    QuitOnDisplay();
}

}  // namespace
